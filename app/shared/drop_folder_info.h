#pragma once
// The file lists' answer to the drop-target question: kind 0 no drop here
// (text: empty or the reason), 1 upload into the folder named by text, 2
// the list's own rows are being dragged over it.

#include <cstdint>
#include <string>

struct DropFolderInfo {
  std::wstring text;
  int32_t kind = 0;
};
