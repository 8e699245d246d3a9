// Selections as global memory blocks (see shell_data.h).
#include "platform/com/shell_data.h"

#include <algorithm>
#include <cstring>

#include "core/strutil.h"
#include "platform/com/utf16.h"
#include "platform/win/window.h"

namespace plat {
namespace {

// Packs selections into self-contained global memory blocks and reads them back. The writers
// assemble the bytes in a vector and pass it to BlockOf, which copies it into movable memory. The
// readers clear the caller's outputs first, collect results in locals and hand them over only when
// the whole block has been accepted. DragQueryFileW keeps no state between calls: it locks the
// block, parses it anew and answers from the resulting list.
constexpr std::size_t kMaxSelection = 1u << 20;  // items or paths in one block

// Copied bytewise because p may be unaligned; the caller has already checked that the bytes are
// there.
UINT LoadUint(const BYTE* p) {
  UINT v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The block is returned unlocked and belongs to the caller; null means that allocating or locking
// failed.
HGLOBAL BlockOf(const std::vector<BYTE>& bytes) {
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (!mem) return nullptr;
  if (void* p = GlobalLock(mem)) {
    std::memcpy(p, bytes.data(), bytes.size());
    GlobalUnlock(mem);
    return mem;
  }
  GlobalFree(mem);
  return nullptr;
}

void FreeAll(PIDLIST_ABSOLUTE folder, std::vector<PIDLIST_RELATIVE>& items) {
  ILFree(folder);
  for (auto* p : items) ILFree(p);
  items.clear();
}

}  // namespace

HGLOBAL CreateIdListArray(PCIDLIST_ABSOLUTE folder, const std::vector<PCUIDLIST_RELATIVE>& items) {
  const size_t count = items.size();
  // The count and count + 1 offsets: two items need four 32-bit values, so the folder's list
  // starts at offset 16.
  const size_t header = sizeof(UINT) * (count + 2);
  std::vector<BYTE> bytes(header, 0);
  auto put = [&bytes](size_t at, UINT v) { std::memcpy(bytes.data() + at, &v, sizeof v); };
  put(0, static_cast<UINT>(count));
  // A null list is stored as a bare terminator, so its offset still leads to a valid empty list.
  static const BYTE kEmpty[sizeof(USHORT)] = {0, 0};
  for (size_t i = 0; i <= count; ++i) {
    PCUIDLIST_RELATIVE pidl = i == 0 ? folder : items[i - 1];
    // Taken before the insert, while the current size is still the place where this list will
    // begin.
    put(sizeof(UINT) * (i + 1), static_cast<UINT>(bytes.size()));
    const BYTE* p = pidl ? reinterpret_cast<const BYTE*>(pidl) : kEmpty;
    bytes.insert(bytes.end(), p, p + (pidl ? ILGetSize(pidl) : sizeof kEmpty));
  }
  return BlockOf(bytes);
}

bool ReadIdListArray(const void* data, std::size_t size, PIDLIST_ABSOLUTE* folder,
                     std::vector<PIDLIST_RELATIVE>* items) {
  if (folder) *folder = nullptr;
  if (items) items->clear();
  if (!data || size < sizeof(UINT) * 2) return false;
  const BYTE* bytes = static_cast<const BYTE*>(data);
  const UINT count = LoadUint(bytes);
  // The sum is done in size_t so that a huge count cannot wrap around and pass.
  if (count > kMaxSelection || (static_cast<std::size_t>(count) + 2) * sizeof(UINT) > size) return false;
  PIDLIST_ABSOLUTE outFolder = nullptr;
  std::vector<PIDLIST_RELATIVE> outItems;
  for (UINT i = 0; i <= count; ++i) {
    const UINT offset = LoadUint(bytes + sizeof(UINT) * (i + 1));
    // The offset is tested first because size - offset would wrap for one past the end. Length 0
    // stands for a bad offset as well as a bad list.
    const UINT length = offset < size ? ILCheckSize(bytes + offset, size - offset) : 0;
    PIDLIST_RELATIVE copy = length ? static_cast<PIDLIST_RELATIVE>(CoTaskMemAlloc(length)) : nullptr;
    if (!copy) {
      // One bad list or failed allocation refuses the block, so the copies made so far are freed;
      // the caller's outputs are still null and empty.
      FreeAll(outFolder, outItems);
      return false;
    }
    std::memcpy(copy, bytes + offset, length);
    if (i == 0) outFolder = copy;
    else outItems.push_back(copy);
  }
  // Lists the caller did not ask for are freed here, as nobody else holds them.
  if (folder) *folder = outFolder;
  else ILFree(outFolder);
  if (items) *items = std::move(outItems);
  else for (auto* p : outItems) ILFree(p);
  return true;
}

HGLOBAL CreateDropFiles(const std::vector<std::wstring>& paths) {
  DROPFILES header;
  std::vector<BYTE> bytes(sizeof header);
  std::memcpy(bytes.data(), &header, sizeof header);
  for (const auto& path : paths) {
    const std::u16string units = ToUtf16(path) + u'\0';
    const BYTE* p = reinterpret_cast<const BYTE*>(units.data());
    bytes.insert(bytes.end(), p, p + units.size() * sizeof(char16_t));
  }
  bytes.insert(bytes.end(), sizeof(char16_t), 0);
  return BlockOf(bytes);
}

bool ReadDropFiles(const void* data, std::size_t size, std::vector<std::wstring>* paths) {
  if (paths) paths->clear();
  if (!data || size < sizeof(DROPFILES)) return false;
  DROPFILES header;
  std::memcpy(&header, data, sizeof header);
  // The paths may not overlap the header, and at least one byte must follow pFiles, so the
  // subtraction below cannot wrap.
  if (header.pFiles < sizeof(DROPFILES) || header.pFiles >= size) return false;
  const BYTE* p = static_cast<const BYTE*>(data) + header.pFiles;
  const std::size_t left = size - header.pFiles;
  std::vector<std::wstring> out;
  if (header.fWide) {
    const std::size_t units = left / sizeof(char16_t);
    std::u16string current;
    for (std::size_t i = 0;; ++i) {
      if (i >= units) return false;  // the list must end inside the block
      char16_t u;
      // pFiles may be odd, so each unit is copied out instead of being read through a char16_t
      // pointer.
      std::memcpy(&u, p + i * sizeof u, sizeof u);
      if (u != 0) {
        current += u;
        continue;
      }
      // A zero with nothing before it ends the list; bytes after it are ignored, so a block larger
      // than its contents is fine.
      if (current.empty()) break;
      std::wstring path;
      if (!FromUtf16(current, &path) || out.size() >= kMaxSelection) return false;
      out.push_back(std::move(path));
      current.clear();
    }
  } else {
    std::string current;
    for (std::size_t i = 0;; ++i) {
      if (i >= left) return false;
      const char c = static_cast<char>(p[i]);
      if (c != 0) {
        current += c;
        continue;
      }
      if (current.empty()) break;
      std::wstring path = Utf8ToWide(current);
      if (path.empty() || out.size() >= kMaxSelection) return false;
      out.push_back(std::move(path));
      current.clear();
    }
  }
  if (paths) *paths = std::move(out);
  return true;
}

UINT DragQueryFileW(HDROP drop, UINT index, wchar_t* buffer, UINT chars) {
  if (buffer && chars) buffer[0] = 0;
  const void* data = GlobalLock(drop);
  if (!data) return 0;
  std::vector<std::wstring> paths;
  const bool ok = ReadDropFiles(data, GlobalSize(drop), &paths);
  GlobalUnlock(drop);
  if (!ok) return 0;
  // Answered only after the parse, so a refused block counts as 0 paths.
  if (index == 0xFFFFFFFFu) return static_cast<UINT>(paths.size());
  if (index >= paths.size()) return 0;
  const std::wstring& path = paths[index];
  if (!buffer) return static_cast<UINT>(path.size());
  if (chars == 0) return 0;
  // A path of 6 characters with chars = 4 copies 3 and returns 3; without a buffer the result is
  // the full 6.
  const size_t n = std::min<size_t>(path.size(), chars - 1);
  std::memcpy(buffer, path.data(), n * sizeof(wchar_t));
  buffer[n] = 0;
  return static_cast<UINT>(n);
}

}  // namespace plat
