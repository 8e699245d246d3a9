#pragma once
// Item lists (PIDLs): how a file manager names the items of its folders.
// A list is a run of items, each "cb" (16 bits, the item's size with this
// field), one kind byte and the item's name in UTF-8, ended by a zero cb.
// An absolute list names a path from the root "/": "/home/a" is the items
// "home" and "a", "/" is the empty list. An item of the virtual kind (a
// place that is no folder, such as a list of drives) has no path, and
// neither has any list holding one.
//
// Lists are made with the task allocator (CoTaskMemAlloc) and freed with
// ILFree. Lists that arrive from another component are checked with
// ILCheckSize before they are walked.

#include <cstddef>
#include <string>

#include "platform/com/com.h"

namespace plat {

#pragma pack(push, 1)
struct SHITEMID {
  USHORT cb;
  BYTE abID[1];
};
struct ITEMIDLIST {
  SHITEMID mkid;
};
#pragma pack(pop)

using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using PIDLIST_RELATIVE = ITEMIDLIST*;
using PCUIDLIST_RELATIVE = const ITEMIDLIST*;
using PCUITEMID_CHILD = const ITEMIDLIST*;

constexpr BYTE kPidlItemFileSystem = 0;
constexpr BYTE kPidlItemVirtual = 1;

// Characters of a path buffer of the shell calls: a Linux path with its
// terminator fits.
constexpr DWORD kShellPathChars = 4096;

// Bytes of a list with its terminator; 0 for null.
ORVANE_API UINT ILGetSize(PCUIDLIST_RELATIVE pidl);
// Bytes of a list that must end within `limit` bytes (its terminator
// included), with every item at least one kind byte long; 0 when it does
// not.
ORVANE_API UINT ILCheckSize(const void* pidl, std::size_t limit);
ORVANE_API bool ILIsEmpty(PCUIDLIST_RELATIVE pidl);
// The item after the first; null at the end.
ORVANE_API PCUIDLIST_RELATIVE ILNext(PCUIDLIST_RELATIVE pidl);
ORVANE_API PIDLIST_RELATIVE ILClone(PCUIDLIST_RELATIVE pidl);
// first followed by second; either may be null (null for both).
ORVANE_API PIDLIST_ABSOLUTE ILCombine(PCIDLIST_ABSOLUTE first, PCUIDLIST_RELATIVE second);
ORVANE_API void ILFree(ITEMIDLIST* pidl);

// The list of an absolute path; null for a relative or empty path.
ORVANE_API PIDLIST_ABSOLUTE ILCreateFromPathW(const wchar_t* path);
// A list of one item of the given kind (a name holds no "/").
ORVANE_API PIDLIST_RELATIVE ILCreateItem(const std::wstring& name, BYTE kind);

// The path of an absolute list into `path` (chars with the terminator).
// FALSE with an empty text for a list with a virtual item, a damaged item
// or a path that does not fit.
ORVANE_API BOOL SHGetPathFromIDListEx(PCIDLIST_ABSOLUTE pidl, wchar_t* path, DWORD chars, int flags);
// The same into a buffer of kShellPathChars characters.
ORVANE_API BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, wchar_t* path);

}  // namespace plat
