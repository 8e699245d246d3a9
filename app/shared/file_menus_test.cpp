// The file lists' menus by flag word and filter, and the save-file
// question's results.
#include "app/shared/file_menus.h"

#include <gtest/gtest.h>

#include <map>

#include "app/app_test_support.h"
#include "app/shared/save_tip_wnd.h"
#include "core/strutil.h"

namespace {

using namespace plat;
using namespace DuiLib;

const wchar_t* const kFileItems[] = {L"menu_open",          L"menu_preview",       L"menu_download",
                                     L"menu_save",          L"menu_create",        L"menu_rename",
                                     L"menu_delete",        L"menu_sort",          L"menu_sorttype_name",
                                     L"menu_sorttype_size", L"menu_sorttype_data", L"menu_sorttype_type",
                                     L"menu_asc",           L"menu_desc",          L"menu_refresh"};
const wchar_t* const kSeparators[] = {L"line_edit", L"line_sort", L"line_order", L"line_refresh"};

struct MenuState {
  std::vector<std::string> visible, ticked, lines;
};

MenuState StateOf(CMenuWnd& menu, const std::vector<const wchar_t*>& names) {
  MenuState s;
  for (const wchar_t* name : names) {
    auto* item = dynamic_cast<CMenuElementUI*>(menu.GetManager().FindControl(name));
    if (!item || !item->IsVisible()) continue;
    (item->IsLine() ? s.lines : s.visible).push_back(WideToUtf8(name));
    if (item->GetCheck()) s.ticked.push_back(WideToUtf8(name));
  }
  return s;
}

class FileMenus : public apptest::ShellTest {
 protected:
  // Shows the menu through show(); while it runs, notes its state, saves a
  // picture when named, then picks the item (or dismisses the menu).
  template <class Menu, class Show>
  std::wstring Run(Menu& menu, const std::vector<const wchar_t*>& names, Show show, MenuState* state,
                   const wchar_t* pick = nullptr, const std::string& picture = "") {
    apptest::WhenLooping([&, pick] {
      ASSERT_NE(menu.GetHWND(), nullptr);
      menu.GetManager().UpdateLayout();
      *state = StateOf(menu, names);
      if (!picture.empty()) {
        EXPECT_TRUE(apptest::SaveScreen(menu.GetHWND(), picture));
      }
      if (!pick) {
        menu.Close();
        return;
      }
      CControlUI* item = menu.GetManager().FindControl(pick);
      ASSERT_NE(item, nullptr);
      const RECT rc = item->GetPos();
      POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
      ClientToScreen(menu.GetHWND(), &pt);
      InjectMouseMove(pt.x, pt.y);
      InjectMouseButton(VK_LBUTTON, true, pt.x, pt.y);
      InjectMouseButton(VK_LBUTTON, false, pt.x, pt.y);
    });
    return show().str();
  }
  static std::vector<const wchar_t*> All(const wchar_t* const* a, size_t n, const wchar_t* const* b, size_t m) {
    std::vector<const wchar_t*> out(a, a + n);
    out.insert(out.end(), b, b + m);
    return out;
  }
};

TEST_F(FileMenus, TheFileMenuFollowsItsFlagWord) {
  const auto names = All(kFileItems, std::size(kFileItems), kSeparators, std::size(kSeparators));
  const std::uint32_t items = kFileMenuDelete | kFileMenuRename | kFileMenuDownload | kFileMenuOpen |
                              kFileMenuCreate | kFileMenuPreview | kFileMenuRefresh | kFileMenuSave;
  using V = std::vector<std::string>;
  struct Case {
    const char* what;
    std::uint32_t flags;
    V visible, ticked, lines;
    std::string picture;
  };
  const Case cases[] = {
      {"nothing allowed", 0, {}, {}, {}, ""},
      {"sort bits without the sort group", items | kFileMenuSortName | kFileMenuAscending,
       {"menu_open", "menu_preview", "menu_download", "menu_save", "menu_create", "menu_rename", "menu_delete",
        "menu_refresh"},
       {},
       {"line_edit", "line_refresh"},
       ""},
      {"everything with the sort group", items | kFileMenuSort | kFileMenuSortSize | kFileMenuDescending,
       {"menu_open", "menu_preview", "menu_download", "menu_save", "menu_create", "menu_rename", "menu_delete",
        "menu_sort", "menu_sorttype_name", "menu_sorttype_size", "menu_sorttype_data", "menu_sorttype_type",
        "menu_asc", "menu_desc", "menu_refresh"},
       {"menu_sorttype_size", "menu_desc"},
       {"line_edit", "line_sort", "line_order", "line_refresh"},
       "file_menu"},
      {"a folder's background", kFileMenuCreate | kFileMenuRefresh | kFileMenuSort | kFileMenuSortName |
                                     kFileMenuAscending,
       {"menu_create", "menu_sort", "menu_sorttype_name", "menu_sorttype_size", "menu_sorttype_data",
        "menu_sorttype_type", "menu_asc", "menu_desc", "menu_refresh"},
       {"menu_sorttype_name", "menu_asc"},
       {"line_sort", "line_order", "line_refresh"},
       "file_menu_background"},
  };
  for (const auto& c : cases) {
    CMyFileMenu menu(nullptr);
    MenuState s;
    EXPECT_EQ(Run(menu, names, [&] { return menu.Show(nullptr, 200, 120, 1, c.flags); }, &s, nullptr, c.picture),
              L"")
        << c.what;
    EXPECT_EQ(s.visible, c.visible) << c.what;
    EXPECT_EQ(s.ticked, c.ticked) << c.what;
    EXPECT_EQ(s.lines, c.lines) << c.what;
  }
}

TEST_F(FileMenus, TheRecycleBinMenuAndOtherKinds) {
  const std::vector<const wchar_t*> names = {L"menu_restore", L"menu_destroy"};
  using V = std::vector<std::string>;
  struct Case {
    std::uint32_t flags;
    V visible;
    std::string picture;
  };
  const Case cases[] = {
      {kFileMenuRestore, {"menu_restore"}, ""},
      {kFileMenuDestroy | kFileMenuDelete, {"menu_destroy"}, ""},
      {kFileMenuRestore | kFileMenuDestroy, {"menu_restore", "menu_destroy"}, "recycle_menu"},
  };
  for (const auto& c : cases) {
    CMyFileMenu menu(nullptr);
    MenuState s;
    Run(menu, names, [&] { return menu.Show(nullptr, 200, 120, 2, c.flags); }, &s, nullptr, c.picture);
    EXPECT_EQ(s.visible, c.visible) << c.flags;
  }
  // Another kind shows nothing.
  CMyFileMenu none(nullptr);
  EXPECT_EQ(none.Show(nullptr, 0, 0, 3, 0xFFFFFFFF), L"");
  EXPECT_EQ(none.GetHWND(), nullptr);
}

TEST_F(FileMenus, APickedItemIsReturned) {
  CMyFileMenu menu(nullptr);
  MenuState s;
  EXPECT_EQ(Run(menu, {}, [&] { return menu.Show(nullptr, 200, 120, 1, kFileMenuDownload | kFileMenuOpen); }, &s,
                L"menu_download"),
            L"menu_download");
}

TEST_F(FileMenus, TheFilterMenuNeverOffersTheCurrentFilter) {
  const std::vector<const wchar_t*> names = {L"menu_screen_all", L"menu_screen_image", L"menu_screen_music",
                                             L"menu_screen_video", L"menu_screen_document"};
  for (int filter = -1; filter <= 5; ++filter) {
    CScreenMenu menu(nullptr);
    MenuState s;
    const std::string picture = filter == 0 ? "filter_menu" : "";
    EXPECT_EQ(Run(menu, names, [&] { return menu.Show(nullptr, 200, 120, filter); }, &s, nullptr, picture), L"");
    std::vector<std::string> want;
    for (int i = 0; i < 5; ++i)
      if (i != filter) want.push_back(WideToUtf8(names[i]));
    EXPECT_EQ(s.visible, want) << filter;
  }
  CScreenMenu menu(nullptr);
  MenuState s;
  EXPECT_EQ(Run(menu, names, [&] { return menu.Show(nullptr, 200, 120, 0); }, &s, L"menu_screen_video"),
            L"menu_screen_video");
}

// ---- The save-file question.

TEST_F(FileMenus, TheSaveQuestionAnswersByItsButtons) {
  struct Case {
    const char* what;
    const wchar_t* button;  // null: Esc
    int result;
  };
  const Case cases[] = {
      {"save", L"okbtn", 1},
      {"cancel", L"cancelbtn", 2},
      {"the close button", L"closebtn", 2},
      {"Esc", nullptr, -1},
  };
  for (const auto& c : cases) {
    CSaveFileTipWndFrame tip(nullptr);
    ASSERT_NE(tip.GetHWND(), nullptr);
    RECT rc;
    GetWindowRect(tip.GetHWND(), &rc);
    EXPECT_EQ(rc.right - rc.left, 308);
    EXPECT_EQ(rc.bottom - rc.top, 180);
    const CPoint centred = tip.CenterWindowPoint(308, 180);
    EXPECT_EQ(rc.left, centred.x);
    EXPECT_EQ(rc.top, centred.y);
    const bool picture = c.button && std::wstring(c.button) == L"okbtn";
    apptest::WhenLooping([&] {
      HWND h = tip.GetHWND();
      apptest::ManagerOf(h)->UpdateLayout();
      if (picture) {
        EXPECT_TRUE(apptest::SaveScreen(h, "save_tip"));
      }
      if (c.button) apptest::ClickControl(h, c.button);
      else PostMessageW(h, WM_HOTKEY, kHotKeyEscape, 0);
    });
    EXPECT_EQ(tip.ShowModal(), c.result) << c.what;
    EXPECT_FALSE(IsWindow(tip.GetHWND())) << c.what;
  }
}

}  // namespace
