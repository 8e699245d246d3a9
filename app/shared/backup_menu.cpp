// The backup transfer menu (see backup_menu.h).
#include "app/shared/backup_menu.h"

#include "app/frame_wnd.h"

using namespace DuiLib;

namespace {

// One bit can steer several entries: 0x1 covers both the view item and line1. line3 is not listed
// because it depends on three bits.
const struct {
  unsigned bit;
  const wchar_t* item;
} kBackupMenuItems[] = {
    {0x1, L"menu_backup_view"},         {0x1, L"line1"},
    {0x2, L"menu_backup_pause"},        {0x4, L"menu_backup_play"},
    {0x8, L"menu_backup_cancel"},       {0x20, L"menu_backup_selectall"},
    {0x40, L"menu_backup_fresh"},       {0x80, L"menu_backup_openfile"},
    {0x100, L"menu_backup_openfolder"}, {0x200, L"menu_backup_pauseall"},
    {0x400, L"menu_backup_startall"},   {0x800, L"menu_backup_deleteall"},
};

}  // namespace

CBackupMenuWnd::CBackupMenuWnd(plat::HWND owner) : CMenuWnd(owner) {}

CBackupMenuWnd::~CBackupMenuWnd() {
  // Prepare without DoModal leaves the window open, so it is closed here, while m_shadow still
  // exists.
  if (GetHWND() && plat::IsWindow(GetHWND())) plat::DestroyWindow(GetHWND());
}

void CBackupMenuWnd::Prepare(CMenuElementUI* parent, int x, int y, unsigned items) {
  Init(parent, m_path.GetData(), L"xml", plat::POINT{x, y});
  // Set bits change nothing; clear ones hide. For 0x44 the play and fresh items stay, and line3
  // with them because 0x4 is set.
  for (const auto& entry : kBackupMenuItems)
    if (!(items & entry.bit)) SetItemVisible(entry.item, false);
  if (!(items & (0x2 | 0x4 | 0x8))) SetItemVisible(L"line3", false);
  // Hiding comes first so that the menu is fitted to the items left.
  ResizeMenu();
  if (GetHWND()) CreateFrameShadow(GetHWND(), m_shadow);
}

CStdString CBackupMenuWnd::Popup(CMenuElementUI* parent, int x, int y, unsigned items) {
  if (items == 0) return CStdString();
  Prepare(parent, x, y, items);
  return DoModal();
}
