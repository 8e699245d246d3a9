#pragma once
// The two forms in which a file manager hands over a selection, as global
// memory blocks:
//  - "Shell IDList Array" (CIDA): the count n, then n + 1 32-bit offsets
//    from the block's start: the folder's absolute item list, then each
//    item's list relative to it;
//  - CF_HDROP (DROPFILES): the header, then at its pFiles offset the paths,
//    each ended by a zero, the list ended by one more zero; UTF-16 units
//    when fWide is set, else UTF-8 bytes.
// The readers take a block from another component and check every offset,
// size and terminator against the block before anything is read; a block
// that does not hold up is refused whole.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/com/pidl.h"

namespace plat {

inline constexpr const wchar_t* CFSTR_SHELLIDLIST = L"Shell IDList Array";

struct CIDA {
  UINT cidl;
  UINT aoffset[1];
};

struct DROPFILES {
  DWORD pFiles = sizeof(DROPFILES);
  POINT pt;
  BOOL fNC = FALSE;
  BOOL fWide = TRUE;
};

using HDROP = HGLOBAL;

// A block holding the folder and its items (each relative to the folder).
ORVANE_API HGLOBAL CreateIdListArray(PCIDLIST_ABSOLUTE folder, const std::vector<PCUIDLIST_RELATIVE>& items);
// The folder and item lists of a block, as new lists the caller frees with
// ILFree; false (and nothing made) when the block does not hold up.
ORVANE_API bool ReadIdListArray(const void* data, std::size_t size, PIDLIST_ABSOLUTE* folder,
                                std::vector<PIDLIST_RELATIVE>* items);

// A block of the paths in UTF-16.
ORVANE_API HGLOBAL CreateDropFiles(const std::vector<std::wstring>& paths);
// The paths of a block; false when it does not hold up.
ORVANE_API bool ReadDropFiles(const void* data, std::size_t size, std::vector<std::wstring>* paths);
// index 0xFFFFFFFF: the number of paths. Otherwise the path's length, and
// with a buffer the path copied (cut to chars - 1 characters). 0 for a
// block that does not hold up or an index past the end.
ORVANE_API UINT DragQueryFileW(HDROP drop, UINT index, wchar_t* buffer, UINT chars);

}  // namespace plat
