#include "transfer/uimodel/trans_open_location.h"

#include <vector>

#include "core/env.h"
#include "core/strutil.h"
#include "folders/open_cloud_list.h"
#include "transfer/uimodel/trans_ui_types.h"

namespace {

// Fixed text: the paths come in as arguments $1 (the item list for the file
// manager) and $2 (the folder for the fall-back), never as part of it.
constexpr const char kShowItemsScript[] =
    "gdbus call --session --dest org.freedesktop.FileManager1 --object-path /org/freedesktop/FileManager1 "
    "--method org.freedesktop.FileManager1.ShowItems \"$1\" \"\" >/dev/null 2>&1 || exec xdg-open \"$2\"";

void ShowInFileManager(const std::wstring& path) {
  std::wstring folder, name;
  SplitDirAndName(path, folder, name);
  if (folder.empty()) folder = L"/";
  // The escaped URI holds no quote or backslash, so the item list stays one
  // well-formed string array.
  const std::string items = "['" + FileUriOf(path) + "']";
  LaunchProgram({"sh", "-c", kShowItemsScript, "sh", items, WideToUtf8(folder)});
}

}  // namespace

std::string FileUriOf(const std::wstring& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : WideToUtf8(path)) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xf];
    }
  }
  return uri;
}

void OpenTaskLocation(const std::shared_ptr<TransTaskContextList>& tasks, int32_t action) {
  if (!tasks || tasks->empty() || !tasks->front()) return;
  const std::shared_ptr<TransTaskContext>& task = tasks->front();
  const std::wstring path = task->GetLocalPath();
  const bool folder = task->IsFolderTask();
  bool commandEmpty = false;
  if (folder || action == TransUIAction_OpenFolder) {
    if (!path.empty()) ShowInFileManager(path);
  } else if (action == TransUIAction_OpenFile) {
    commandEmpty = path.empty();
    ShellOpenFile(path);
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
