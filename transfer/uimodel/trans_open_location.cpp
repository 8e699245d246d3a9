/*
 * Turns an open request for the first task of a list into a file manager call, a program launch or
 * a request to show a cloud folder. The local path decides first; the cloud folder is the fallback
 * for an upload opened as a file without one. The launches report back through callbacks, which
 * pass a failure on to the caller.
 */
#include "transfer/uimodel/trans_open_location.h"

#include "core/env.h"
#include "folders/open_cloud_list.h"
#include "transfer/uimodel/trans_ui_types.h"

namespace {

std::shared_ptr<TransOpenFailure> FailureOf(const std::wstring& path, bool folder) {
  auto failure = std::make_shared<TransOpenFailure>();
  failure->path = path;
  failure->folder = folder;
  return failure;
}

}  // namespace

void OpenTaskLocation(const std::shared_ptr<TransTaskContextList>& tasks, int32_t action, TransOpenFailed failed) {
  if (!tasks || tasks->empty() || !tasks->front()) return;
  const std::shared_ptr<TransTaskContext>& task = tasks->front();
  const std::wstring path = task->GetLocalPath();
  const bool folder = task->IsFolderTask();
  bool commandEmpty = false;
  if (action == TransUIAction_OpenFolder || (action == TransUIAction_OpenFile && folder)) {
    if (!path.empty()) {
      // The callback holds its own copy of the path and the handler, since it may run after this
      // function has returned. For /home/me/a.txt the failure names /home/me, not the file.
      ShowInFileManager(path, [path, failed = std::move(failed)](bool shown) {
        if (!shown && failed) failed(FailureOf(ContainingFolder(path), true));
      });
    }
  } else if (action == TransUIAction_OpenFile) {
    // Only a file task without a local path shows its cloud folder instead.
    commandEmpty = path.empty();
    if (!path.empty()) {
      ShellOpenFile(path, [path, failed = std::move(failed)](bool opened) {
        if (!opened && failed) failed(FailureOf(path, false));
      });
    }
  }
  const int32_t type = task->GetTaskType();
  // commandEmpty is still false for a show-in-folder request, so that one ends here even when the
  // path is empty.
  if (!commandEmpty || (type != TRANS_TASK_FILE_UPLOAD && type != TRANS_TASK_FOLDER_UPLOAD)) return;
  const std::string parent = task->GetParentFolderID();
  if (parent.empty()) return;
  auto param = std::make_shared<OpenCloudListParam>();
  param->fileID = parent;
  param->coshareId = task->GetShareFolderID();
  param->bFolderTask = folder && task->GetSumCount() != 0 && task->GetUploadFileID() == parent;
  if (std::shared_ptr<COpenCloudListManager> manager = COpenCloudListManager::Get()) manager->DoOpenCloudList(param);
}
