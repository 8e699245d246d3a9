// The backup transfer menu: the item bits and the separator that follows
// the three task items.
#include "app/shared/backup_menu.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/app_test_support.h"

namespace {

using namespace apptest;
using namespace plat;

using BackupMenu = ShellTest;

// Each case needs a new menu because Prepare hides items but does not show them again. Calling
// Prepare instead of Popup gives a window to look at without a modal loop that waits for a pick.
TEST_F(BackupMenu, ItemsFollowTheirBits) {
  const wchar_t* const kItems[] = {L"menu_backup_view",      L"line1",
                                   L"menu_backup_pause",     L"menu_backup_play",
                                   L"menu_backup_cancel",    L"line3",
                                   L"menu_backup_selectall", L"menu_backup_fresh",
                                   L"menu_backup_openfile",  L"menu_backup_openfolder",
                                   L"menu_backup_pauseall",  L"menu_backup_startall",
                                   L"menu_backup_deleteall"};
  // The first three cases each set one of 0x2, 0x4 and 0x8, and any of these must keep line3. The
  // last two set none of them and expect it hidden.
  const struct {
    unsigned bits;
    std::vector<const wchar_t*> shown;
  } cases[] = {
      {0x2, {L"menu_backup_pause", L"line3"}},
      {0x4 | 0x40, {L"menu_backup_play", L"line3", L"menu_backup_fresh"}},
      {0x8 | 0x1, {L"menu_backup_view", L"line1", L"menu_backup_cancel", L"line3"}},
      {0x20 | 0x80 | 0x100, {L"menu_backup_selectall", L"menu_backup_openfile", L"menu_backup_openfolder"}},
      {0x200 | 0x400 | 0x800, {L"menu_backup_pauseall", L"menu_backup_startall", L"menu_backup_deleteall"}},
  };
  for (const auto& c : cases) {
    CBackupMenuWnd menu(nullptr);
    menu.Prepare(nullptr, 100, 100, c.bits);
    ASSERT_TRUE(IsWindow(menu.GetHWND()));
    for (const wchar_t* item : kItems) {
      DuiLib::CControlUI* control = menu.GetManager().FindControl(item);
      // A missing control ends the test here, before IsVisible is called on null.
      ASSERT_NE(control, nullptr) << WideToUtf8(item);
      // Names are compared as strings, since equal literals in two arrays need not share an
      // address.
      const bool expected = std::find_if(c.shown.begin(), c.shown.end(), [&](const wchar_t* s) {
                              return std::wstring(s) == item;
                            }) != c.shown.end();
      EXPECT_EQ(control->IsVisible(), expected) << c.bits << " " << WideToUtf8(item);
    }
  }
  // Everything the transfer list offers, for a look.
  CBackupMenuWnd menu(nullptr);
  // 0xFFE sets every bit of the menu's table except 0x1, so only the view item and line1 are
  // hidden.
  menu.Prepare(nullptr, 100, 100, 0xFFE);
  SaveScreen(menu.GetHWND(), "backup_menu");
}

TEST_F(BackupMenu, AnEmptyItemSetShowsNothing) {
  CBackupMenuWnd menu(nullptr);
  // A null window afterwards shows that Popup returned before Prepare created anything.
  EXPECT_TRUE(menu.Popup(nullptr, 10, 10, 0).IsEmpty());
  EXPECT_EQ(menu.GetHWND(), nullptr);
}

}  // namespace
