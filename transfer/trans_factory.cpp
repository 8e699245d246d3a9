/*
 * Keeps the components of a sign-in session in shared slots and takes them through start and stop.
 * Init fills the queue slots on the caller's thread and posts an event; Run answers it by queueing
 * the read of the stored tasks. UnInit closes the components and empties the slots. Where both
 * locks are needed, m_lifeLock is taken before m_componentLock.
 */
#include "transfer/trans_factory.h"

#include "core/task_runner.h"
#include "transfer/db/task_db_manager.h"
#include "transfer/db_read_actions.h"
#include "transfer/trans_hash_task.h"
#include "transfer/trans_net_check.h"

namespace {

constexpr std::size_t kFactoryPool = 5;

}  // namespace

std::shared_ptr<CTransFactory> CTransFactory::GetInstance() {
  static const std::shared_ptr<CTransFactory> instance = [] {
    std::shared_ptr<CTransFactory> factory(new CTransFactory());
    factory->SetRunnerPool(GetTaskRunnerPoolTable().GetPool(kFactoryPool));
    return factory;
  }();
  return instance;
}

void CTransFactory::Init() {
  // Must come before the post: Run ignores a start event that finds m_started still false.
  CreateComponents();
  PostEvent(kStartEvent, 0);
}

void CTransFactory::CreateComponents() {
  std::lock_guard<std::recursive_mutex> life(m_lifeLock);
  // Without a database the engine runs on: every statement reports error 1.
  CTaskDBManager::GetInstance().InitDB();
  std::lock_guard<std::mutex> lock(m_componentLock);
  if (!m_writeQueue) m_writeQueue = CTransWriteDBManager::New();
  if (!m_readQueue) m_readQueue = CTransReadDBManager::New();
  m_started = true;
}

std::error_code CTransFactory::Run(uint64_t events) {
  const uint32_t low = LowEvents(events);
  if (low & kStartEvent) {
    std::lock_guard<std::recursive_mutex> life(m_lifeLock);
    // A sign-out that came first leaves nothing to start.
    if (m_started && !m_loaded) {
      // When two start events are queued, the first to run after CreateComponents loads the tasks;
      // the second finds m_loaded set and skips.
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
  std::shared_ptr<CTransReadDBManager> reader;
  std::shared_ptr<CTransWriteDBManager> writer;
  std::shared_ptr<CTransHashTask> hashTask;
  std::shared_ptr<CTransInternetErrChkManager> uploadErrChk, downloadErrChk;
  {
    std::lock_guard<std::mutex> lock(m_componentLock);
    // The queues are copied, not swapped out, so the getters still return them while they close;
    // the hash task and the checkers disappear from the getters at once.
    reader = m_readQueue;
    writer = m_writeQueue;
    hashTask.swap(m_hashTask);
    uploadErrChk.swap(m_uploadErrChk);
    downloadErrChk.swap(m_downloadErrChk);
    m_started = false;
    m_loaded = false;
  }
  // The closing runs without m_componentLock, since work being waited for may call a getter and
  // would otherwise block for good.
  if (reader) reader->Close();
  if (hashTask) hashTask->StopHashing();
  if (uploadErrChk) uploadErrChk->PostStop();
  if (downloadErrChk) downloadErrChk->PostStop();
  // Drains the writes, waits for the read or import in progress on pool 0
  // and closes the database.
  if (writer) writer->Close();
  std::lock_guard<std::mutex> lock(m_componentLock);
  m_readQueue.reset();
  m_writeQueue.reset();
  // Cleared only after the writer has closed, so the getter still returns the task manager to a
  // read that ends during the close.
  m_taskManager.reset();
}

std::shared_ptr<TransDBActionMan> CTransFactory::GetWriteDBManager() {
  // The caller gets its own reference, so a queue fetched just before a sign-out stays alive,
  // though closed, after the slot is emptied.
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
  // Both slots change under one lock, so a sign-out stops either the old pair or the new one,
  // never a mix.
  m_uploadErrChk = std::move(upload);
  m_downloadErrChk = std::move(download);
}
