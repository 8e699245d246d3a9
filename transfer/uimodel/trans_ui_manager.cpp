#include "transfer/uimodel/trans_ui_manager.h"

#include "transfer/trans_factory.h"
#include "transfer/uimodel/trans_user_action.h"

namespace {

// Without a queue (nobody signed in) the command is dropped.
void QueueUserAction(const std::shared_ptr<CTransUserAction>& action) {
  if (std::shared_ptr<TransUserActionMan> queue = CTransFactory::GetInstance()->GetUserActionMan())
    queue->AddAction(action);
}

std::shared_ptr<ITransUploadTaskCreator> UploadCreator() { return CTransUIManager::GetTransUIManager(); }

// The folder models find the model here.
struct UploadCreatorRegistrar {
  UploadCreatorRegistrar() { SetTransUploadCreatorSource(&UploadCreator); }
  ~UploadCreatorRegistrar() { SetTransUploadCreatorSource(nullptr); }
};
UploadCreatorRegistrar g_registrar;

}  // namespace

std::shared_ptr<CTransUIManager> CTransUIManager::GetTransUIManager() {
  static auto* model = new std::shared_ptr<CTransUIManager>(std::make_shared<CTransUIManager>());
  return *model;
}

void CTransUIManager::CreateUploadTask(std::shared_ptr<UploadPathList> paths, const std::string& folderId,
                                       const std::string& shareFolderId) {
  if (!paths) return;
  QueueUserAction(std::make_shared<CTransUploadAction>(paths, folderId, shareFolderId));
  std::lock_guard<std::mutex> lock(m_lock);
  m_uploadCalls.push_back({std::move(paths), folderId, shareFolderId});
}

void CTransUIManager::CreateDownloadTask(std::shared_ptr<DownLoadActionList> requests) {
  if (requests) QueueUserAction(std::make_shared<CTransDownloadAction>(std::move(requests)));
}

void CTransUIManager::CreateURLDownloadTask(std::shared_ptr<DownLoadActionList> requests) {
  if (requests) QueueUserAction(std::make_shared<CTransURLDownloadAction>(std::move(requests)));
}

void CTransUIManager::SetTransThreadNum(int32_t uploadThreads, int32_t downloadThreads) {
  QueueUserAction(std::make_shared<CTransThreadCountAction>(uploadThreads, downloadThreads));
}

std::vector<CTransUIManager::UploadCall> CTransUIManager::GetUploadCalls() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_uploadCalls;
}

void CTransUIManager::ClearUploadCalls() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_uploadCalls.clear();
}

double CTransUIManager::GetUploadSpeed() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_uploadSpeed;
}

double CTransUIManager::GetDownloadSpeed() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_downloadSpeed;
}

bool CTransUIManager::IsErrorExist() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_errorExist;
}

bool CTransUIManager::IsTransfering() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_transferring;
}

bool CTransUIManager::IsAllComplete() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_allComplete;
}

void CTransUIManager::DoAction(std::shared_ptr<TransTaskContextList>, int action) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_actions.push_back(action);
}

void CTransUIManager::AddTransUIListener(ITransUIListener* listener) { m_listeners.AddListener(listener); }
void CTransUIManager::RemoveTransUIListener(ITransUIListener* listener) { m_listeners.RemoveListener(listener); }
void CTransUIManager::AddTransToolTipsListener(ITransToolTipsListener* listener) {
  m_tipListeners.AddListener(listener);
}
void CTransUIManager::RemoveTransToolTipsListener(ITransToolTipsListener* listener) {
  m_tipListeners.RemoveListener(listener);
}

void CTransUIManager::SetSpeeds(double upload, double download) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_uploadSpeed = upload;
  m_downloadSpeed = download;
}

void CTransUIManager::SetFlags(bool transferring, bool errorExist, bool allComplete) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_transferring = transferring;
  m_errorExist = errorExist;
  m_allComplete = allComplete;
}

std::vector<int> CTransUIManager::GetActions() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_actions;
}

void CTransUIManager::Reset() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_uploadCalls.clear();
  m_actions.clear();
  m_uploadSpeed = m_downloadSpeed = 0;
  m_transferring = m_errorExist = m_allComplete = false;
}

ITransUITaskListener::~ITransUITaskListener() = default;
ITransUIListener::~ITransUIListener() = default;
