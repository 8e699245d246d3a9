// Item lists (see pidl.h).
#include "platform/com/pidl.h"

#include <cstring>
#include <vector>

#include "core/strutil.h"

namespace plat {
namespace {

// Copies the size out with memcpy because items can have odd lengths, so a later size field may
// sit at an unaligned address.
USHORT ItemSize(const void* item) {
  USHORT cb;
  std::memcpy(&cb, item, sizeof cb);
  return cb;
}

// Expects bytes that Terminate has already closed. The result is a CoTaskMemAlloc block that the
// caller owns and releases with ILFree.
PIDLIST_RELATIVE FromBytes(const std::vector<BYTE>& bytes) {
  auto* out = static_cast<BYTE*>(CoTaskMemAlloc(bytes.size()));
  if (!out) return nullptr;
  std::memcpy(out, bytes.data(), bytes.size());
  return reinterpret_cast<PIDLIST_RELATIVE>(out);
}

bool AppendItem(std::vector<BYTE>& bytes, const std::string& name, BYTE kind) {
  // The stored size counts its own two bytes and the kind byte, so "usr" gives 2 + 1 + 3 = 6.
  // Names over 65532 bytes do not fit the 16-bit field and are refused before anything is
  // appended.
  const size_t cb = sizeof(USHORT) + 1 + name.size();
  if (cb > 0xFFFF) return false;
  const auto size = static_cast<USHORT>(cb);
  const BYTE* p = reinterpret_cast<const BYTE*>(&size);
  bytes.insert(bytes.end(), p, p + sizeof size);
  bytes.push_back(kind);
  bytes.insert(bytes.end(), name.begin(), name.end());
  return true;
}

// A zero size field is what stops the walks over a list.
void Terminate(std::vector<BYTE>& bytes) { bytes.insert(bytes.end(), sizeof(USHORT), 0); }

}  // namespace

// Has no bound and relies on the terminator; use ILCheckSize when the buffer length is what is
// known.
UINT ILGetSize(PCUIDLIST_RELATIVE pidl) {
  if (!pidl) return 0;
  const BYTE* p = reinterpret_cast<const BYTE*>(pidl);
  size_t total = 0;
  while (USHORT cb = ItemSize(p + total)) total += cb;
  return static_cast<UINT>(total + sizeof(USHORT));
}

UINT ILCheckSize(const void* pidl, std::size_t limit) {
  if (!pidl) return 0;
  const BYTE* p = static_cast<const BYTE*>(pidl);
  size_t total = 0;
  while (true) {
    // Testing limit first keeps the subtraction from wrapping. The check leaves room for a whole
    // size field before ItemSize reads it.
    if (limit < sizeof(USHORT) || total > limit - sizeof(USHORT)) return 0;
    const USHORT cb = ItemSize(p + total);
    if (cb == 0) break;
    // An item needs its size field and at least one more byte.
    if (cb < sizeof(USHORT) + 1) return 0;
    total += cb;
    if (total > 0xFFFFFF) return 0;
  }
  // An empty but valid list gives 2, so 0 always means null or rejected.
  return static_cast<UINT>(total + sizeof(USHORT));
}

bool ILIsEmpty(PCUIDLIST_RELATIVE pidl) { return !pidl || ItemSize(pidl) == 0; }

PCUIDLIST_RELATIVE ILNext(PCUIDLIST_RELATIVE pidl) {
  if (ILIsEmpty(pidl)) return nullptr;
  auto next = reinterpret_cast<PCUIDLIST_RELATIVE>(reinterpret_cast<const BYTE*>(pidl) + ItemSize(pidl));
  // Returns null after the last item, not a pointer to the terminator. Otherwise the result points
  // into the caller's list and must not be freed.
  return ILIsEmpty(next) ? nullptr : next;
}

PIDLIST_RELATIVE ILClone(PCUIDLIST_RELATIVE pidl) {
  if (!pidl) return nullptr;
  const UINT size = ILGetSize(pidl);
  auto* out = static_cast<ITEMIDLIST*>(CoTaskMemAlloc(size));
  if (out) std::memcpy(out, pidl, size);
  return out;
}

PIDLIST_ABSOLUTE ILCombine(PCIDLIST_ABSOLUTE first, PCUIDLIST_RELATIVE second) {
  if (!first && !second) return nullptr;
  if (!first) return ILClone(second);
  if (!second) return ILClone(first);
  // Drops the first list's terminator so the second follows directly and its own terminator ends
  // the result: lists of 8 and 8 bytes combine into 14.
  const UINT a = ILGetSize(first) - sizeof(USHORT);
  const UINT b = ILGetSize(second);
  auto* out = static_cast<BYTE*>(CoTaskMemAlloc(a + b));
  if (!out) return nullptr;
  std::memcpy(out, first, a);
  std::memcpy(out + a, second, b);
  return reinterpret_cast<PIDLIST_ABSOLUTE>(out);
}

void ILFree(ITEMIDLIST* pidl) { CoTaskMemFree(pidl); }

PIDLIST_ABSOLUTE ILCreateFromPathW(const wchar_t* path) {
  if (!path || path[0] != L'/') return nullptr;
  const std::wstring text = path;
  std::vector<BYTE> bytes;
  size_t start = 1;
  while (start < text.size()) {
    size_t slash = text.find(L'/', start);
    if (slash == std::wstring::npos) slash = text.size();
    // Empty segments are skipped, so "//usr/" gives the same list as "/usr", and "/" gives just a
    // terminator.
    if (slash > start) {
      const std::string name = WideToUtf8(text.substr(start, slash - start));
      if (name.empty() || !AppendItem(bytes, name, kPidlItemFileSystem)) return nullptr;
    }
    start = slash + 1;
  }
  Terminate(bytes);
  return FromBytes(bytes);
}

PIDLIST_RELATIVE ILCreateItem(const std::wstring& name, BYTE kind) {
  std::vector<BYTE> bytes;
  const std::string narrow = WideToUtf8(name);
  // A slash is refused so that one item stays one path component.
  if (narrow.empty() || narrow.find('/') != std::string::npos || !AppendItem(bytes, narrow, kind)) return nullptr;
  Terminate(bytes);
  return FromBytes(bytes);
}

BOOL SHGetPathFromIDListEx(PCIDLIST_ABSOLUTE pidl, wchar_t* path, DWORD chars, int) {
  if (!path || chars == 0) return FALSE;
  // From here on, failure leaves the caller with an empty string.
  path[0] = 0;
  if (!pidl) return FALSE;
  std::wstring out;
  for (const BYTE* p = reinterpret_cast<const BYTE*>(pidl); USHORT cb = ItemSize(p); p += cb) {
    if (cb < sizeof(USHORT) + 2 || p[sizeof(USHORT)] != kPidlItemFileSystem) return FALSE;
    const std::string name(reinterpret_cast<const char*>(p + sizeof(USHORT) + 1), cb - sizeof(USHORT) - 1);
    const std::wstring wide = Utf8ToWide(name);
    // A slash would add a component, and an embedded null would cut the path short for the reader.
    if (wide.empty() || wide.find(L'/') != std::wstring::npos || wide.find(L'\0') != std::wstring::npos) return FALSE;
    out += L'/';
    out += wide;
  }
  if (out.empty()) out = L"/";
  // chars includes the terminating null, so "/usr" needs 5.
  if (out.size() + 1 > chars) return FALSE;
  std::memcpy(path, out.c_str(), (out.size() + 1) * sizeof(wchar_t));
  return TRUE;
}

// No length is passed, so the buffer must hold at least kShellPathChars characters.
BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, wchar_t* path) {
  return SHGetPathFromIDListEx(pidl, path, kShellPathChars, 0);
}

}  // namespace plat
