#pragma once
// Opening a transfer row's local file, or the folder it lies in, for the
// list's open requests (actions 4 and 5).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/export.h"
#include "transfer/trans_task_context.h"
#include "transfer/uimodel/trans_ui_types.h"

using TransOpenFailed = std::function<void(std::shared_ptr<TransOpenFailure>)>;

// Only the first task of the list counts. Action 4 opens a file task's file
// with its program, and a folder task's folder; action 5 opens the folder a
// task's file or folder lies in. Both go through the desktop's opener
// (ShellOpenFile); when it fails, `failed` hears of it on the opener's
// thread. An upload without a local path shows its cloud folder.
LUMORA_API void OpenTaskLocation(const std::shared_ptr<TransTaskContextList>& tasks, int32_t action,
                                 TransOpenFailed failed = {});
