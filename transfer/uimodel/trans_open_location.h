#pragma once
// Opening a transfer row's local file, or its containing folder with the
// item shown, for the list's open requests (actions 4 and 5).

#include <cstdint>
#include <memory>
#include <string>

#include "core/export.h"
#include "transfer/trans_task_context.h"

// Only the first task of the list counts. Action 4 on a file task opens the
// file with its program; action 5, or any action on a folder task, asks the
// desktop's file manager to show the item and opens the containing folder
// when that fails. An upload without a local path shows its cloud folder.
LUMORA_API void OpenTaskLocation(const std::shared_ptr<TransTaskContextList>& tasks, int32_t action);

// "file://" and the path, every byte but unreserved ones and "/" escaped.
LUMORA_API std::string FileUriOf(const std::wstring& path);
