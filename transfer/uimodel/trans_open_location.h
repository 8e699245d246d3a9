#pragma once
// Opening a transfer row's local file, or showing it in the folder it lies
// in, for the list's open requests (actions 4 and 5).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/export.h"
#include "transfer/trans_task_context.h"
#include "transfer/uimodel/trans_ui_types.h"

using TransOpenFailed = std::function<void(std::shared_ptr<TransOpenFailure>)>;

// Only the first task of the list counts. Action 4 opens a file task's file
// with its program (ShellOpenFile); action 5, and action 4 on a folder task,
// show the task's file or folder selected in the folder it lies in
// (ShowInFileManager). When every way failed, `failed` hears of it on the
// opener's thread: the file, or the containing folder with `folder` set. An
// upload without a local path shows its cloud folder.
LUMORA_API void OpenTaskLocation(const std::shared_ptr<TransTaskContextList>& tasks, int32_t action,
                                 TransOpenFailed failed = {});
