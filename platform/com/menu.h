#pragma once
// Menus as data: what an extension inserts into a file manager's context
// menu and what the file manager (our host) reads back and shows. A menu is
// a list of entries (text, command identifier or submenu, state, check-mark
// bitmaps, separators); handles are numbers that are never reused, so a
// destroyed menu is simply "not a menu". Menus may be used from any thread.

#include <string>

#include "platform/com/com.h"

namespace plat {

struct MENUITEMINFOW {
  UINT cbSize = sizeof(MENUITEMINFOW);
  UINT fMask = 0;
  UINT fType = 0;
  UINT fState = 0;
  UINT wID = 0;
  HMENU hSubMenu = nullptr;
  HBITMAP hbmpChecked = nullptr;
  HBITMAP hbmpUnchecked = nullptr;
  ULONG_PTR dwItemData = 0;
  LPWSTR dwTypeData = nullptr;  // the text (MIIM_STRING), or a buffer to read it into
  UINT cch = 0;                 // the buffer's characters when reading; the text's length after
  HBITMAP hbmpItem = nullptr;
};

constexpr UINT MIIM_STATE = 0x0001;
constexpr UINT MIIM_ID = 0x0002;
constexpr UINT MIIM_SUBMENU = 0x0004;
constexpr UINT MIIM_CHECKMARKS = 0x0008;
constexpr UINT MIIM_TYPE = 0x0010;
constexpr UINT MIIM_DATA = 0x0020;
constexpr UINT MIIM_STRING = 0x0040;
constexpr UINT MIIM_BITMAP = 0x0080;
constexpr UINT MIIM_FTYPE = 0x0100;

constexpr UINT MFT_STRING = 0x0000;
constexpr UINT MFT_SEPARATOR = 0x0800;
constexpr UINT MFS_ENABLED = 0x0000;
constexpr UINT MFS_GRAYED = 0x0003;
constexpr UINT MFS_CHECKED = 0x0008;

constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_SEPARATOR = 0x0800;

ORVANE_API HMENU CreateMenu();
ORVANE_API HMENU CreatePopupMenu();
// Destroys the menu and every submenu attached to it.
ORVANE_API BOOL DestroyMenu(HMENU menu);
// -1 for no menu.
ORVANE_API int GetMenuItemCount(HMENU menu);

// Inserts before `item` (a position, or the entry with that identifier);
// a position at or past the end appends. A submenu becomes the entry's.
ORVANE_API BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info);
// Reads what fMask asks for. For MIIM_STRING/MIIM_TYPE with a buffer, the
// text is copied (cut to cch - 1) and cch set to its length; without a
// buffer only cch is set.
ORVANE_API BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOW* info);
// flags: a text entry, MF_SEPARATOR or MF_POPUP (idOrPopup is then the
// submenu), with the state flags.
ORVANE_API BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCWSTR text);
ORVANE_API HMENU GetSubMenu(HMENU menu, int position);
// The entry's identifier; 0xFFFFFFFF for a submenu entry or no entry.
ORVANE_API UINT GetMenuItemID(HMENU menu, int position);
ORVANE_API int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int chars, UINT flags);
ORVANE_API BOOL SetMenuItemBitmaps(HMENU menu, UINT item, UINT flags, HBITMAP unchecked, HBITMAP checked);
// MF_ state flags of the entry (with MF_POPUP, MF_SEPARATOR); 0xFFFFFFFF for none.
ORVANE_API UINT GetMenuState(HMENU menu, UINT item, UINT flags);

}  // namespace plat
