#include "transfer/uimodel/trans_ui_manager.h"

#include "core/action_counter.h"

namespace {

constexpr int32_t kUploadActionKind = 0;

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
  CActionTaskRegistry::Get().AddActionTask(kUploadActionKind, static_cast<int32_t>(paths->size()));
  std::lock_guard<std::mutex> lock(m_lock);
  m_uploadCalls.push_back({std::move(paths), folderId, shareFolderId});
}

std::vector<CTransUIManager::UploadCall> CTransUIManager::GetUploadCalls() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_uploadCalls;
}

void CTransUIManager::ClearUploadCalls() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_uploadCalls.clear();
}
