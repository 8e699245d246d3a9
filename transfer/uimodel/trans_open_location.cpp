#include "transfer/uimodel/trans_open_location.h"

#include "core/env.h"
#include "folders/open_cloud_list.h"
#include "transfer/uimodel/trans_ui_types.h"

namespace {

void OpenLocal(const std::wstring& path, bool folder, TransOpenFailed failed) {
  ShellOpenFile(path, [path, folder, failed = std::move(failed)](bool opened) {
    if (opened || !failed) return;
    auto failure = std::make_shared<TransOpenFailure>();
    failure->path = path;
    failure->folder = folder;
    failed(failure);
  });
}

}  // namespace

void OpenTaskLocation(const std::shared_ptr<TransTaskContextList>& tasks, int32_t action, TransOpenFailed failed) {
  if (!tasks || tasks->empty() || !tasks->front()) return;
  const std::shared_ptr<TransTaskContext>& task = tasks->front();
  const std::wstring path = task->GetLocalPath();
  const bool folder = task->IsFolderTask();
  bool commandEmpty = false;
  if (action == TransUIAction_OpenFolder) {
    if (!path.empty()) {
      std::wstring parent, name;
      SplitDirAndName(path, parent, name);
      OpenLocal(parent.empty() ? std::wstring(L"/") : parent, true, std::move(failed));
    }
  } else if (action == TransUIAction_OpenFile) {
    // Only a file task without a local path shows its cloud folder instead.
    commandEmpty = path.empty() && !folder;
    if (!path.empty()) OpenLocal(path, folder, std::move(failed));
  }
  const int32_t type = task->GetTaskType();
  if (!commandEmpty || (type != TRANS_TASK_FILE_UPLOAD && type != TRANS_TASK_FOLDER_UPLOAD)) return;
  const std::string parent = task->GetParentFolderID();
  if (parent.empty()) return;
  auto param = std::make_shared<OpenCloudListParam>();
  param->fileID = parent;
  param->coshareId = task->GetShareFolderID();
  param->bFolderTask = folder && task->GetSumCount() != 0 && task->GetUploadFileID() == parent;
  if (std::shared_ptr<COpenCloudListManager> manager = COpenCloudListManager::Get()) manager->DoOpenCloudList(param);
}
