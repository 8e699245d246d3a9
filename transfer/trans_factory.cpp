#include "transfer/trans_factory.h"

#include "account/sign_in_engine.h"
#include "core/setting.h"
#include "core/task_runner.h"
#include "transfer/db/task_db_manager.h"
#include "transfer/db_read_actions.h"
#include "transfer/trans_block_length.h"
#include "transfer/trans_hash_task.h"
#include "transfer/trans_net_check.h"
#include "transfer/trans_task_manager.h"

namespace {

void StartEngine() { CTransFactory::GetInstance()->Init(); }
void StopEngine() { CTransFactory::GetInstance()->UnInit(); }

// The sign-in completion starts and stops the engine through these.
struct EngineHookRegistrar {
  EngineHookRegistrar() { SetTransferEngineHooks(&StartEngine, &StopEngine); }
  ~EngineHookRegistrar() { SetTransferEngineHooks(nullptr, nullptr); }
};
EngineHookRegistrar g_engineHooks;

}  // namespace

std::shared_ptr<CTransFactory> CTransFactory::GetInstance() {
  static const std::shared_ptr<CTransFactory> instance = [] {
    std::shared_ptr<CTransFactory> factory(new CTransFactory());
    factory->SetRunnerPool(GetTaskRunnerPoolTable().GetPool(kRunnerSlot));
    return factory;
  }();
  return instance;
}

void CTransFactory::Init() {
  {
    std::lock_guard<std::recursive_mutex> life(m_lifeLock);
    if (ITransListSide* side = GetTransListSide()) {
      side->InitListModel();
      std::lock_guard<std::mutex> lock(m_componentLock);
      m_listModelBound = true;
    }
    {
      std::lock_guard<std::mutex> lock(m_componentLock);
      if (!m_taskManager) m_taskManager = CTransTaskManager::New();
    }
    CreateComponents();
    bool bound = false;
    {
      std::lock_guard<std::mutex> lock(m_componentLock);
      bound = m_listModelBound;
    }
    if (ITransListSide* side = GetTransListSide(); side && bound) side->SetListModelFilter(0);
  }
  PostEvent(kStartEvent, 0);
}

void CTransFactory::CreateComponents() {
  std::lock_guard<std::recursive_mutex> life(m_lifeLock);
  // Without a database the engine runs on: every statement reports error 1.
  CTaskDBManager::GetInstance().InitDB();
  ITransListSide* side = GetTransListSide();
  std::shared_ptr<CTransHashTask> newHashTask;
  std::shared_ptr<ITransTaskManager> manager;
  std::shared_ptr<TransUITaskManager> collector;
  bool bound = false;
  {
    std::lock_guard<std::mutex> lock(m_componentLock);
    if (!m_userActionMan && side) m_userActionMan = side->NewUserActionMan();
    if (!m_writeQueue) m_writeQueue = CTransWriteDBManager::New();
    if (!m_readQueue) m_readQueue = CTransReadDBManager::New();
    if (!m_uploadErrChk) m_uploadErrChk = CTransInternetErrChkManager::New();
    if (!m_downloadErrChk) m_downloadErrChk = CTransInternetErrChkManager::New();
    if (!m_hashTask) newHashTask = m_hashTask = CTransHashTask::New();
    if (!m_taskManager) m_taskManager = CTransTaskManager::New();
    manager = m_taskManager;
    m_started = true;
  }
  if (newHashTask) newHashTask->LoadHashLimitSize();
  if (auto engine = std::dynamic_pointer_cast<CTransTaskManager>(manager)) {
    SettingOptionData::Get().Load();
    const SettingOptions settings = SettingOptionData::Get().Snapshot();
    engine->Start(static_cast<uint32_t>(settings.UploadNum), static_cast<uint32_t>(settings.DownloadNum));
    engine->StartReactor();
  }
  {
    std::lock_guard<std::mutex> lock(m_componentLock);
    if (!m_uiTaskManager && side) m_uiTaskManager = side->NewUITaskManager();
    collector = m_uiTaskManager;
    bound = m_listModelBound;
  }
  if (side && manager && collector) manager->AddListener(side->ProgressVisitorOf(collector));
  if (side && collector && bound) side->AttachListModel(collector);
  CTransDataPackageLenghtManager::GetInstance()->Start();
}

std::error_code CTransFactory::Run(uint64_t events) {
  const uint32_t low = LowEvents(events);
  if (low & kStartEvent) {
    std::lock_guard<std::recursive_mutex> life(m_lifeLock);
    // A sign-out that came first leaves nothing to start.
    if (m_started && !m_loaded) {
      m_loaded = true;
      CTaskDBManager::GetInstance().StartRestructure();
      LoadMasterTaskList();
    }
  }
  if (low & kStopEvent) UnInit();
  return {};
}

void CTransFactory::LoadMasterTaskList() {
  std::shared_ptr<TransDBActionMan> reader = GetReadDBManager();
  if (!reader) return;
  reader->AddActions(DBActionList{std::make_shared<CGetMasterTransListDBAction>()});
}

void CTransFactory::UnInit() {
  std::lock_guard<std::recursive_mutex> life(m_lifeLock);
  ITransListSide* side = GetTransListSide();
  std::shared_ptr<TransUserActionMan> actions;
  std::shared_ptr<CTransReadDBManager> reader;
  std::shared_ptr<CTransWriteDBManager> writer;
  std::shared_ptr<ITransTaskManager> manager;
  std::shared_ptr<TransUITaskManager> collector;
  std::shared_ptr<CTransHashTask> hashTask;
  std::shared_ptr<CTransInternetErrChkManager> uploadErrChk, downloadErrChk;
  bool bound = false;
  {
    std::lock_guard<std::mutex> lock(m_componentLock);
    actions = m_userActionMan;
    reader = m_readQueue;
    writer = m_writeQueue;
    manager = m_taskManager;
    collector = m_uiTaskManager;
    bound = m_listModelBound;
    hashTask.swap(m_hashTask);
    uploadErrChk.swap(m_uploadErrChk);
    downloadErrChk.swap(m_downloadErrChk);
    m_started = false;
    m_loaded = false;
  }
  if (side && collector && bound) {
    side->UnInitListModel();
    side->DetachListModel(collector);
  }
  if (side && manager && collector) manager->RemoveListener(side->ProgressVisitorOf(collector));
  if (actions) actions->Close();
  if (reader) reader->Close();
  if (auto engine = std::dynamic_pointer_cast<CTransTaskManager>(manager)) {
    // The runs still going end here and queue their last rows.
    engine->StopSchedulers();
    engine->Stop();
  }
  if (hashTask) hashTask->StopHashing();
  if (uploadErrChk) uploadErrChk->PostStop();
  if (downloadErrChk) downloadErrChk->PostStop();
  // Drains the writes, waits for the read or import in progress on pool 0
  // and closes the database.
  if (writer) writer->Close();
  ReleaseComponents();
}

void CTransFactory::ReleaseComponents() {
  std::lock_guard<std::mutex> lock(m_componentLock);
  m_userActionMan.reset();
  m_readQueue.reset();
  m_writeQueue.reset();
  m_taskManager.reset();
  m_uiTaskManager.reset();
  m_listModelBound = false;
}

std::shared_ptr<TransUserActionMan> CTransFactory::GetUserActionMan() {
  std::lock_guard<std::mutex> lock(m_componentLock);
  return m_userActionMan;
}

std::shared_ptr<TransDBActionMan> CTransFactory::GetWriteDBManager() {
  std::lock_guard<std::mutex> lock(m_componentLock);
  return m_writeQueue;
}

std::shared_ptr<TransDBActionMan> CTransFactory::GetReadDBManager() {
  std::lock_guard<std::mutex> lock(m_componentLock);
  return m_readQueue;
}

std::shared_ptr<ITransTaskManager> CTransFactory::GetTaskManager() {
  std::lock_guard<std::mutex> lock(m_componentLock);
  return m_taskManager;
}

std::shared_ptr<TransUITaskManager> CTransFactory::GetUITaskManager() {
  std::lock_guard<std::mutex> lock(m_componentLock);
  return m_uiTaskManager;
}

void CTransFactory::SetTaskManager(std::shared_ptr<ITransTaskManager> manager) {
  std::lock_guard<std::mutex> lock(m_componentLock);
  m_taskManager = std::move(manager);
}

std::shared_ptr<CTransHashTask> CTransFactory::GetHashTask() {
  std::lock_guard<std::mutex> lock(m_componentLock);
  return m_hashTask;
}

void CTransFactory::SetHashTask(std::shared_ptr<CTransHashTask> task) {
  std::lock_guard<std::mutex> lock(m_componentLock);
  m_hashTask = std::move(task);
}

std::shared_ptr<CTransInternetErrChkManager> CTransFactory::GetUploadErrChkManager() {
  std::lock_guard<std::mutex> lock(m_componentLock);
  return m_uploadErrChk;
}

std::shared_ptr<CTransInternetErrChkManager> CTransFactory::GetDownloadErrChkManager() {
  std::lock_guard<std::mutex> lock(m_componentLock);
  return m_downloadErrChk;
}

void CTransFactory::SetErrChkManagers(std::shared_ptr<CTransInternetErrChkManager> upload,
                                      std::shared_ptr<CTransInternetErrChkManager> download) {
  std::lock_guard<std::mutex> lock(m_componentLock);
  m_uploadErrChk = std::move(upload);
  m_downloadErrChk = std::move(download);
}
