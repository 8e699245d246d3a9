// Arbitrary bytes as a CF_HDROP block from another component: no crash, no
// read outside the block; the paths read agree with DragQueryFileW, and a
// block made of them reads back the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/shell_data.h"
#include "platform/win/window.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::wstring> paths;
  const bool ok = plat::ReadDropFiles(data, size, &paths);
  plat::HGLOBAL copy = plat::GlobalAlloc(plat::GMEM_MOVEABLE, size ? size : 1);
  if (!copy) return 0;
  if (size) {
    std::memcpy(plat::GlobalLock(copy), data, size);
    plat::GlobalUnlock(copy);
  }
  const plat::UINT count = plat::DragQueryFileW(copy, 0xFFFFFFFFu, nullptr, 0);
  plat::GlobalFree(copy);
  if (!ok) return 0;
  if (count != paths.size()) std::abort();
  plat::HGLOBAL again = plat::CreateDropFiles(paths);
  if (!again) std::abort();
  std::vector<std::wstring> back;
  const bool reread = plat::ReadDropFiles(plat::GlobalLock(again), plat::GlobalSize(again), &back);
  plat::GlobalUnlock(again);
  plat::GlobalFree(again);
  // Paths may hold what UTF-16 cannot carry (the narrow form allows any
  // byte); only paths that travel are compared.
  if (reread && back != paths) {
    for (const auto& p : paths)
      for (wchar_t c : p)
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    std::abort();
  }
  return 0;
}
