// The file and filter menus (see file_menus.h).
#include "app/shared/file_menus.h"

#include "app/frame_wnd.h"

using namespace DuiLib;

namespace {

// The sort choices: the kit's menus have no cascades, so the sort submenu
// is a titled group of the menu, shown or hidden whole.
const wchar_t* const kSortGroup[] = {L"line_sort", L"menu_sort", L"menu_sorttype_name", L"menu_sorttype_size",
                                     L"menu_sorttype_data", L"menu_sorttype_type", L"line_order", L"menu_asc",
                                     L"menu_desc"};

void CloseIfAlive(CWindowWnd* w) {
  if (w->GetHWND() && plat::IsWindow(w->GetHWND())) plat::DestroyWindow(w->GetHWND());
}

}  // namespace

CMyFileMenu::CMyFileMenu(plat::HWND owner) : CMenuWnd(owner) {}

CMyFileMenu::~CMyFileMenu() { CloseIfAlive(this); }

CStdString CMyFileMenu::Show(CMenuElementUI* parent, int x, int y, int kind, std::uint32_t flags) {
  if (kind == 1) {
    Init(parent, m_fileMenu.c_str(), L"xml", plat::POINT{x, y});
    const struct {
      const wchar_t* name;
      std::uint32_t bit;
    } kHidden[] = {{L"menu_preview", kFileMenuPreview}, {L"menu_delete", kFileMenuDelete},
                   {L"menu_rename", kFileMenuRename},   {L"menu_refresh", kFileMenuRefresh},
                   {L"menu_download", kFileMenuDownload}, {L"menu_open", kFileMenuOpen},
                   {L"menu_create", kFileMenuCreate},   {L"menu_save", kFileMenuSave}};
    for (const auto& h : kHidden)
      if (!(flags & h.bit)) SetItemVisible(h.name, false);
    if (flags & kFileMenuSort) {
      const struct {
        const wchar_t* name;
        std::uint32_t bit;
      } kTicked[] = {{L"menu_sorttype_name", kFileMenuSortName}, {L"menu_sorttype_size", kFileMenuSortSize},
                     {L"menu_sorttype_data", kFileMenuSortDate}, {L"menu_sorttype_type", kFileMenuSortType},
                     {L"menu_asc", kFileMenuAscending},          {L"menu_desc", kFileMenuDescending}};
      for (const auto& t : kTicked)
        if (flags & t.bit) CheckMenuItem(t.name, true);
    } else {
      for (const wchar_t* name : kSortGroup) SetItemVisible(name, false);
    }
  } else if (kind == 2) {
    Init(parent, m_recycleMenu.c_str(), L"xml", plat::POINT{x, y});
    if (!(flags & kFileMenuRestore)) SetItemVisible(L"menu_restore", false);
    if (!(flags & kFileMenuDestroy)) SetItemVisible(L"menu_destroy", false);
  } else {
    return CStdString();
  }
  TidySeparators();
  ResizeMenu();
  if (GetHWND()) CreateFrameShadow(GetHWND(), m_shadow);
  return DoModal();
}

// A separator shows only between two visible groups of items.
void CMyFileMenu::TidySeparators() {
  CMenuElementUI* pending = nullptr;
  bool itemsBefore = false;
  for (CMenuElementUI* item : Items()) {
    if (item->IsLine()) {
      if (pending) pending->SetVisible(false);
      pending = itemsBefore && item->IsVisible() ? item : nullptr;
      if (!pending) item->SetVisible(false);
    } else if (item->IsVisible()) {
      itemsBefore = true;
      pending = nullptr;
    }
  }
  if (pending) pending->SetVisible(false);
}

CScreenMenu::CScreenMenu(plat::HWND owner) : CMenuWnd(owner) {}

CScreenMenu::~CScreenMenu() { CloseIfAlive(this); }

CStdString CScreenMenu::Show(CMenuElementUI* parent, int x, int y, int filter) {
  static const wchar_t* const kItems[] = {L"menu_screen_all", L"menu_screen_image", L"menu_screen_music",
                                          L"menu_screen_video", L"menu_screen_document"};
  Init(parent, m_layout.c_str(), L"xml", plat::POINT{x, y});
  if (filter >= 0 && filter < 5) SetItemVisible(kItems[filter], false);
  ResizeMenu();
  if (GetHWND()) CreateFrameShadow(GetHWND(), m_shadow);
  return DoModal();
}
