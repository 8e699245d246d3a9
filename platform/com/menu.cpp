// Menus as data (see menu.h).
#include "platform/com/menu.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace plat {
namespace {

// Keeps menus in one process-wide table that maps handle numbers to lists of entries. Each public
// function takes the table's mutex, directly or through a helper, and then resolves the handle; a
// number not in the table counts as no menu. Helpers that take a MenuTable& expect the mutex to be
// held already, because std::mutex cannot be locked twice by one thread. Text is copied into the
// entries, while bitmaps and submenus are stored as bare handles.
struct MenuEntry {
  UINT type = MFT_STRING;
  UINT state = MFS_ENABLED;
  UINT id = 0;
  HMENU sub = nullptr;
  HBITMAP checked = nullptr;
  HBITMAP unchecked = nullptr;
  HBITMAP bitmap = nullptr;
  ULONG_PTR data = 0;
  std::wstring text;
};

struct MenuData {
  bool popup = false;
  std::vector<MenuEntry> entries;
};

struct MenuTable {
  std::mutex mutex;
  std::map<std::uintptr_t, MenuData> menus;
  std::uintptr_t next = 0x10000;
};

MenuTable& Menus() {
  static MenuTable* table = new MenuTable;  // used until the process ends
  return *table;
}

// The pointer stays valid while the mutex is held and the menu is not erased, since std::map does
// not move its elements on insertion.
MenuData* DataOf(MenuTable& t, HMENU menu) {
  auto it = t.menus.find(reinterpret_cast<std::uintptr_t>(menu));
  return it == t.menus.end() ? nullptr : &it->second;
}

// The entry by position, or by identifier searched through the submenus.
MenuEntry* Locate(MenuTable& t, HMENU menu, UINT item, bool byPosition, MenuData** owner,
                  std::set<HMENU>* seen = nullptr) {
  MenuData* data = DataOf(t, menu);
  if (!data) return nullptr;
  if (byPosition) {
    // A position counts only this menu's own entries, separators included.
    if (item >= data->entries.size()) return nullptr;
    if (owner) *owner = data;
    return &data->entries[item];
  }
  std::set<HMENU> local;
  if (!seen) seen = &local;
  // Two menus can be inserted into each other, so a menu already visited ends this branch; without
  // that the recursion would not stop.
  if (!seen->insert(menu).second) return nullptr;
  // Own entries are compared before submenus are entered, so a direct match wins over a nested one
  // with the same identifier. Submenu entries and separators never match.
  for (auto& e : data->entries) {
    if (!e.sub && !(e.type & MFT_SEPARATOR) && e.id == item) {
      if (owner) *owner = data;
      return &e;
    }
  }
  for (auto& e : data->entries)
    if (e.sub)
      if (MenuEntry* found = Locate(t, e.sub, item, false, owner, seen)) return found;
  return nullptr;
}

HMENU NewMenu(bool popup) {
  MenuTable& t = Menus();
  std::lock_guard<std::mutex> lock(t.mutex);
  const std::uintptr_t h = t.next++;
  t.menus[h].popup = popup;
  return reinterpret_cast<HMENU>(h);
}

void DestroyLocked(MenuTable& t, HMENU menu) {
  auto it = t.menus.find(reinterpret_cast<std::uintptr_t>(menu));
  if (it == t.menus.end()) return;
  // The entries are taken out and the menu erased before the recursion. A submenu that leads back
  // here is then no longer found, so the recursion ends.
  std::vector<MenuEntry> entries = std::move(it->second.entries);
  t.menus.erase(it);
  for (auto& e : entries)
    if (e.sub) DestroyLocked(t, e.sub);
}

// Only the fields named in fMask change; in a new entry the rest keep their defaults.
void Apply(MenuEntry& e, const MENUITEMINFOW& info) {
  if (info.fMask & MIIM_FTYPE) e.type = info.fType;
  if (info.fMask & MIIM_TYPE) {
    e.type = info.fType;
    if (!(info.fType & MFT_SEPARATOR)) e.text = info.dwTypeData ? info.dwTypeData : L"";
  }
  if (info.fMask & MIIM_STATE) e.state = info.fState;
  if (info.fMask & MIIM_ID) e.id = info.wID;
  if (info.fMask & MIIM_SUBMENU) e.sub = info.hSubMenu;
  if (info.fMask & MIIM_CHECKMARKS) {
    e.checked = info.hbmpChecked;
    e.unchecked = info.hbmpUnchecked;
  }
  if (info.fMask & MIIM_DATA) e.data = info.dwItemData;
  if (info.fMask & MIIM_STRING) e.text = info.dwTypeData ? info.dwTypeData : L"";
  if (info.fMask & MIIM_BITMAP) e.bitmap = info.hbmpItem;
}

MENUITEMINFOW FromFlags(UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
  MENUITEMINFOW info;
  // Both MIIM_ID and MIIM_SUBMENU are set; whichever one MF_POPUP does not select stays zero or
  // null.
  info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
  info.fType = (flags & MF_SEPARATOR) ? MFT_SEPARATOR : MFT_STRING;
  // Either flag gives the full MFS_GRAYED: MF_DISABLED | MF_CHECKED, 0x000A, becomes 0x000B.
  info.fState = ((flags & (MF_GRAYED | MF_DISABLED)) ? MFS_GRAYED : 0) | ((flags & MF_CHECKED) ? MFS_CHECKED : 0);
  if (flags & MF_POPUP) info.hSubMenu = reinterpret_cast<HMENU>(idOrPopup);
  else info.wID = static_cast<UINT>(idOrPopup);
  info.dwTypeData = const_cast<LPWSTR>(text);
  return info;
}

}  // namespace

HMENU CreateMenu() { return NewMenu(false); }

HMENU CreatePopupMenu() { return NewMenu(true); }

BOOL DestroyMenu(HMENU menu) {
  MenuTable& t = Menus();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (!DataOf(t, menu)) return FALSE;
  // A parent entry may still hold a destroyed submenu's number; since next only grows, that number
  // finds nothing.
  DestroyLocked(t, menu);
  return TRUE;
}

int GetMenuItemCount(HMENU menu) {
  MenuTable& t = Menus();
  std::lock_guard<std::mutex> lock(t.mutex);
  MenuData* data = DataOf(t, menu);
  return data ? static_cast<int>(data->entries.size()) : -1;
}

BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info) {
  if (!info) return FALSE;
  MenuTable& t = Menus();
  std::lock_guard<std::mutex> lock(t.mutex);
  MenuData* data = DataOf(t, menu);
  if (!data) return FALSE;
  // A menu cannot be its own submenu, and the submenu must exist at this moment.
  if ((info->fMask & MIIM_SUBMENU) && info->hSubMenu && (info->hSubMenu == menu || !DataOf(t, info->hSubMenu)))
    return FALSE;
  size_t at = data->entries.size();
  if (byPosition) {
    // A position past the end is clamped, so in a menu of three entries 0xFFFFFFFF inserts at 3.
    // AppendMenuW relies on this.
    at = std::min<size_t>(item, data->entries.size());
  } else {
    MenuData* owner = nullptr;
    MenuEntry* e = Locate(t, menu, item, false, &owner);
    // Locate also finds entries in submenus, but insertion happens only in the menu that was
    // named.
    if (!e || owner != data) return FALSE;
    at = static_cast<size_t>(e - data->entries.data());
  }
  MenuEntry entry;
  Apply(entry, *info);
  data->entries.insert(data->entries.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
  return TRUE;
}

BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOW* info) {
  if (!info) return FALSE;
  MenuTable& t = Menus();
  std::lock_guard<std::mutex> lock(t.mutex);
  const MenuEntry* e = Locate(t, menu, item, byPosition, nullptr);
  if (!e) return FALSE;
  if (info->fMask & (MIIM_FTYPE | MIIM_TYPE)) info->fType = e->type;
  if (info->fMask & MIIM_STATE) info->fState = e->state;
  if (info->fMask & MIIM_ID) info->wID = e->id;
  if (info->fMask & MIIM_SUBMENU) info->hSubMenu = e->sub;
  if (info->fMask & MIIM_CHECKMARKS) {
    info->hbmpChecked = e->checked;
    info->hbmpUnchecked = e->unchecked;
  }
  if (info->fMask & MIIM_DATA) info->dwItemData = e->data;
  if (info->fMask & MIIM_BITMAP) info->hbmpItem = e->bitmap;
  if (info->fMask & (MIIM_STRING | MIIM_TYPE)) {
    if (info->dwTypeData && info->cch > 0) {
      // One place is kept for the zero: a text of ten characters read with cch 5 yields four and
      // cch 4. Asking without a buffer first gives ten, so cch 11 holds it all.
      const size_t n = std::min<size_t>(e->text.size(), info->cch - 1);
      std::memcpy(info->dwTypeData, e->text.data(), n * sizeof(wchar_t));
      info->dwTypeData[n] = 0;
      info->cch = static_cast<UINT>(n);
    } else {
      info->cch = static_cast<UINT>(e->text.size());
    }
  }
  return TRUE;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
  const MENUITEMINFOW info = FromFlags(flags, idOrPopup, text);
  return InsertMenuItemW(menu, 0xFFFFFFFFu, TRUE, &info);
}

HMENU GetSubMenu(HMENU menu, int position) {
  if (position < 0) return nullptr;
  MenuTable& t = Menus();
  std::lock_guard<std::mutex> lock(t.mutex);
  const MenuEntry* e = Locate(t, menu, static_cast<UINT>(position), true, nullptr);
  return e ? e->sub : nullptr;
}

UINT GetMenuItemID(HMENU menu, int position) {
  if (position < 0) return 0xFFFFFFFFu;
  MenuTable& t = Menus();
  std::lock_guard<std::mutex> lock(t.mutex);
  const MenuEntry* e = Locate(t, menu, static_cast<UINT>(position), true, nullptr);
  return !e || e->sub ? 0xFFFFFFFFu : e->id;
}

int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int chars, UINT flags) {
  MenuTable& t = Menus();
  std::lock_guard<std::mutex> lock(t.mutex);
  const MenuEntry* e = Locate(t, menu, item, (flags & MF_BYPOSITION) != 0, nullptr);
  if (!e) return 0;
  if (!buffer || chars <= 0) return static_cast<int>(e->text.size());
  // With chars 1 this is zero, so only the terminator is written.
  const int n = std::min(static_cast<int>(e->text.size()), chars - 1);
  std::memcpy(buffer, e->text.data(), static_cast<size_t>(n) * sizeof(wchar_t));
  buffer[n] = 0;
  return n;
}

BOOL SetMenuItemBitmaps(HMENU menu, UINT item, UINT flags, HBITMAP unchecked, HBITMAP checked) {
  MenuTable& t = Menus();
  std::lock_guard<std::mutex> lock(t.mutex);
  MenuEntry* e = Locate(t, menu, item, (flags & MF_BYPOSITION) != 0, nullptr);
  if (!e) return FALSE;
  // The handles are stored, not duplicated, and DestroyLocked does not delete them.
  e->unchecked = unchecked;
  e->checked = checked;
  return TRUE;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  MenuTable& t = Menus();
  std::lock_guard<std::mutex> lock(t.mutex);
  const MenuEntry* e = Locate(t, menu, item, (flags & MF_BYPOSITION) != 0, nullptr);
  if (!e) return 0xFFFFFFFFu;
  // These bits equal their MF_ counterparts, so no mapping is needed. A grayed separator gives
  // 0x0003 | 0x0800 = 0x0803.
  UINT state = e->state & (MFS_GRAYED | MFS_CHECKED);
  if (e->type & MFT_SEPARATOR) state |= MF_SEPARATOR;
  if (e->sub) state |= MF_POPUP;
  return state;
}

}  // namespace plat
