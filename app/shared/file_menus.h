#pragma once
// The file lists' pop-up menus: the context menu of a file list (with a
// second form for the recycle bin) and the file-type filter menu. Each
// hides or ticks items by the caller's state, runs modally and returns the
// picked item's name ("" when dismissed). What an item does is the
// caller's business.

#include <cstdint>

#include "kitext/menu_wnd.h"
#include "platform/kit/wnd_shadow.h"

// Which items the file menu offers (bits of the flag word).
enum FileMenuFlag : std::uint32_t {
  kFileMenuDelete = 0x4,
  kFileMenuRename = 0x10,
  kFileMenuDownload = 0x40,
  kFileMenuOpen = 0x80,
  kFileMenuRestore = 0x100,
  kFileMenuDestroy = 0x200,
  kFileMenuCreate = 0x400,
  kFileMenuPreview = 0x2000,
  kFileMenuSortName = 0x10000,
  kFileMenuSortSize = 0x20000,
  kFileMenuSortDate = 0x40000,
  kFileMenuSortType = 0x80000,
  kFileMenuAscending = 0x100000,
  kFileMenuDescending = 0x200000,
  kFileMenuRefresh = 0x400000,
  kFileMenuSort = 0x800000,
  kFileMenuSave = 0x1000000,
};

class CMyFileMenu : public DuiLib::CMenuWnd {
 public:
  explicit CMyFileMenu(plat::HWND owner);
  ~CMyFileMenu() override;
  // kind 1: the file menu, 2: the recycle-bin menu; any other kind shows
  // nothing and gives "".
  DuiLib::CStdString Show(DuiLib::CMenuElementUI* parent, int x, int y, int kind, std::uint32_t flags);

 private:
  void TidySeparators();
  DuiLib::CWndShadow m_shadow;
  std::wstring m_fileMenu = L"Menu\\myfileMenu\\myfilemenu.xml";
  std::wstring m_recycleMenu = L"Menu\\myfileMenu\\recyclemenu.xml";
};

class CScreenMenu : public DuiLib::CMenuWnd {
 public:
  explicit CScreenMenu(plat::HWND owner);
  ~CScreenMenu() override;
  // filter: 0 all, 1 pictures, 2 music, 3 videos, 4 documents; the current
  // one is not offered.
  DuiLib::CStdString Show(DuiLib::CMenuElementUI* parent, int x, int y, int filter);

 private:
  DuiLib::CWndShadow m_shadow;
  std::wstring m_layout = L"Menu\\mainMenu\\filtermenu.xml";
};
