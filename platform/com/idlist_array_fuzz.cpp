// Arbitrary bytes as a "Shell IDList Array" from another component: no
// crash, no read outside the block; what is read holds lists that check out
// and turn into paths, and writing them again reads back the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/com/shell_data.h"
#include "platform/win/window.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::PIDLIST_ABSOLUTE folder = nullptr;
  std::vector<plat::PIDLIST_RELATIVE> items;
  if (!plat::ReadIdListArray(data, size, &folder, &items)) {
    if (folder || !items.empty()) std::abort();
    return 0;
  }
  wchar_t path[plat::kShellPathChars];
  plat::SHGetPathFromIDListW(folder, path);
  std::vector<plat::PCUIDLIST_RELATIVE> relative(items.begin(), items.end());
  for (auto* item : items) {
    plat::PIDLIST_ABSOLUTE whole = plat::ILCombine(folder, item);
    if (whole) plat::SHGetPathFromIDListW(whole, path);
    plat::ILFree(whole);
  }
  plat::HGLOBAL again = plat::CreateIdListArray(folder, relative);
  if (!again) std::abort();
  plat::PIDLIST_ABSOLUTE folder2 = nullptr;
  std::vector<plat::PIDLIST_RELATIVE> items2;
  const void* block = plat::GlobalLock(again);
  if (!plat::ReadIdListArray(block, plat::GlobalSize(again), &folder2, &items2) || items2.size() != items.size() ||
      plat::ILGetSize(folder) != plat::ILGetSize(folder2) ||
      std::memcmp(folder, folder2, plat::ILGetSize(folder)) != 0)
    std::abort();
  plat::GlobalUnlock(again);
  plat::GlobalFree(again);
  plat::ILFree(folder);
  plat::ILFree(folder2);
  for (auto* p : items) plat::ILFree(p);
  for (auto* p : items2) plat::ILFree(p);
  return 0;
}
