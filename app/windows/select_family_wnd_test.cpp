// The family-cloud chooser headless: its four modes, the family rows, a row
// click, the menu button's width and the user's name.
#include "app/windows/select_family_wnd.h"

#include <gtest/gtest.h>

#include "account/family_manager.h"
#include "app/app_test_support.h"
#include "app/manager_holder.h"
#include "app/top_menu.h"
#include "core/setting_testenv.h"

namespace {

using namespace apptest;
using namespace plat;

// Drives a real chooser window against the shared managers and checks what its controls show. A
// test first fills the family list, then may pick the current family and store its details by
// index, and only then opens the window and sets a mode or sends it notifications. The list, the
// current family and the details live in a singleton, so they outlast a window and have to be
// cleared between rounds and tests.
class FamilyChooser : public ShellTest {
 protected:
  void TearDown() override {
    // The window goes first, since its destructor still takes it off the managers' listener lists.
    wnd.reset();
    Pump();
    CLumoraManager::Get().setCurFamilyListInfo(nullptr);
    CManagerHolder::GetInstance().ResetForTest();
    ShellTest::TearDown();
  }
  void Families(std::initializer_list<const wchar_t*> names) {
    auto list = std::make_shared<FamilyUIList>();
    int i = 0;
    for (const wchar_t* n : names) {
      auto f = std::make_shared<FamilyUIInfo>();
      // Ids follow the position and start again at "fam0" on each call, so two lists share ids
      // even when their names differ.
      f->familyId = std::make_shared<std::wstring>(L"fam" + std::to_wstring(i++));
      f->remarkName = std::make_shared<std::wstring>(n);
      list->push_back(f);
    }
    CLumoraManager::Get().setCurFamilyListInfo(list);
  }
  // Needs a list that reaches this index. The id alone is enough, as mode 3 only asks whether
  // details exist for it.
  void Details(int index) {
    auto d = std::make_shared<FamilyInfoEx>();
    d->familyId = (*CLumoraManager::Get().getCurFamilyListInfo())[static_cast<size_t>(index)]->familyId;
    CLumoraManager::Get().SetFamilyInfoEx(d);
  }
  void Current(int index) {
    CLumoraManager::Get().setCurFamilyUIInfo((*CLumoraManager::Get().getCurFamilyListInfo())[static_cast<size_t>(index)]);
  }
  void Open() {
    wnd = std::make_unique<CSelecteFamilyWndFrame>();
    // A failed ASSERT in a helper leaves only the helper; the calling test goes on.
    ASSERT_TRUE(IsWindow(H()));
  }
  HWND H() const { return wnd->GetHWND(); }
  // False for a hidden control and also for one that does not exist.
  bool Visible(const wchar_t* name) {
    DuiLib::CControlUI* c = ControlOf(H(), name);
    return c && c->IsVisible();
  }

  ScopedUserFolders folders;
  std::unique_ptr<CSelecteFamilyWndFrame> wnd;
};

TEST_F(FamilyChooser, ModesShowTheirPageTitleAndTexts) {
  const struct {
    int mode;
    bool details;
    bool menuButton, welcome, expired;
    const char* screen;
  } cases[] = {
      {0, false, false, false, false, "family_choice_none"},
      {1, false, false, false, false, "family_choice_list"},
      {2, false, false, false, false, nullptr},
      {3, true, true, true, false, "family_choice_ready"},
      {3, false, true, false, true, "family_choice_expired"},
  };
  for (const auto& c : cases) {
    Families({L"我们的家", L"爷爷奶奶家"});
    Current(0);
    if (c.details) Details(0);
    Open();
    wnd->UpdateFamilyInfo(c.mode);
    ManagerOf(H())->UpdateLayout();
    auto* tabs = dynamic_cast<DuiLib::CTabLayoutUI*>(ControlOf(H(), L"switchmode"));
    ASSERT_NE(tabs, nullptr);
    // The page index equals the mode number.
    EXPECT_EQ(tabs->GetCurSel(), c.mode);
    EXPECT_EQ(Visible(L"menubtn"), c.menuButton) << c.mode;
    EXPECT_EQ(Visible(L"fmlbl"), !c.menuButton) << c.mode;
    EXPECT_EQ(TextOf(H(), L"LumoraName"), L"我们的家");
    EXPECT_EQ(CWndManager::GetInstance().GetFamilyShowName(), L"我们的家");
    // The welcome, the upload button and the expired text are set in mode 3 alone, so other modes
    // say nothing about them.
    if (c.mode == 3) {
      EXPECT_EQ(Visible(L"lblWelcome"), c.welcome);
      EXPECT_EQ(Visible(L"canUploadbtn"), c.welcome);
      EXPECT_EQ(Visible(L"lblExpired"), c.expired);
      // The button's caption is the family name, so the expected width is measured from the same
      // text.
      EXPECT_EQ(ControlOf(H(), L"menubtn")->GetFixedWidth(),
                CalcTextPixelWidth(L"我们的家", 12) + CSelecteFamilyWndFrame::kMenuButtonExtra);
    }
    if (c.screen) SaveScreen(H(), c.screen);
    wnd.reset();
    Pump();
    // The next round uses "fam0" again, and the last case can only show the expired text if the
    // details stored in the round before are gone by then.
    CLumoraManager::Get().setCurFamilyListInfo(nullptr);
  }
}

TEST_F(FamilyChooser, TheListHasARowPerFamilyAndAClickChoosesItsRow) {
  Families({L"我们的家", L"爷爷奶奶家", L"小王的家"});
  Current(0);
  Open();
  // Mode 1 is what attaches the data source; until then the list has no rows from it.
  wnd->UpdateFamilyInfo(1);
  ManagerOf(H())->UpdateLayout();
  auto* list = dynamic_cast<DuiLib::CListUIEx*>(ControlOf(H(), L"familylist"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetAllCount(), 3);
  ASSERT_NE(list->GetItemAt(1), nullptr);
  EXPECT_EQ(ManagerOf(H())->FindSubControlByName(list->GetItemAt(1), L"family_name")->GetText().str(), L"爷爷奶奶家");
  SaveScreen(H(), "family_choice_list");
  // A hover over a row chooses nothing.
  DuiLib::CControlUI* row = list->GetItemAt(1);
  ManagerOf(H())->SendNotify(row, L"item_mouseenter", 0);
  EXPECT_EQ(*CLumoraManager::Get().getCurFamilyUIInfo()->remarkName, L"我们的家");
  // A row tells of its click before it is selected: the clicked row is chosen.
  ManagerOf(H())->SendNotify(row, L"itemclick", 194);
  ASSERT_NE(CLumoraManager::Get().getCurFamilyUIInfo(), nullptr);
  EXPECT_EQ(*CLumoraManager::Get().getCurFamilyUIInfo()->remarkName, L"爷爷奶奶家");
  // Notify moves the selection itself before it reads the choice, so the list ends on row 1
  // although nothing selected it beforehand.
  EXPECT_EQ(list->GetCurSel(), 1);
}

// Covers the three outcomes of the fallback: the remark name, the account when the remark is
// empty, and the colon alone when both are missing.
TEST_F(FamilyChooser, TheUsersNameComesFromTheDisplayInfo) {
  Families({L"我们的家"});
  Open();
  wnd->UpdateFamilyInfo(1);
  const struct {
    const wchar_t* remark;
    const wchar_t* account;
    const wchar_t* shown;
  } cases[] = {{L"小明", L"demo@example.com", L"小明："}, {L"", L"demo@example.com", L"demo@example.com："},
               {nullptr, nullptr, L"："}};
  for (const auto& c : cases) {
    auto info = std::make_shared<UserDisplayInfo>();
    // A null entry leaves the field unset, while an empty string sets an empty name; the window
    // has a check for each.
    if (c.remark) info->remarkName = std::make_shared<std::wstring>(c.remark);
    if (c.account) info->account = std::make_shared<std::wstring>(c.account);
    wnd->UserDisplayInfoUpdated(info);
    EXPECT_EQ(TextOf(H(), L"usernameplus"), c.shown);
  }
}

TEST_F(FamilyChooser, MenuCommandsOutsideTheTableGoToTheBase) {
  Families({L"我们的家"});
  Open();
  // Code 99 is not a menu command: the base answers it (and nothing runs).
  EXPECT_EQ(SendMessageW(H(), CSelecteFamilyWndFrame::kMsgMenuCommand, 99, 0), 0);
  // Hovering a menu item posts nothing.
  ManagerOf(H())->SendNotify(ControlOf(H(), L"menubtn"), L"item_mouseenter", 0,
                             reinterpret_cast<WPARAM>(L"menu_switchlumora"));
  MSG msg{};
  // The same number as lower and upper bound lets only the menu command through, so other waiting
  // messages do not disturb the check.
  EXPECT_FALSE(PeekMessageW(&msg, H(), CSelecteFamilyWndFrame::kMsgMenuCommand, CSelecteFamilyWndFrame::kMsgMenuCommand,
                            PM_REMOVE));
  ManagerOf(H())->SendNotify(ControlOf(H(), L"menubtn"), L"menuclick", 0, reinterpret_cast<WPARAM>(L"menu_about"));
  // Taking the message off the queue proves it was posted and also keeps the command from running,
  // so no about window opens.
  ASSERT_TRUE(PeekMessageW(&msg, H(), CSelecteFamilyWndFrame::kMsgMenuCommand,
                           CSelecteFamilyWndFrame::kMsgMenuCommand, PM_REMOVE));
  // "menu_about" stands for code 4, the one RunFamilyMenuCommand answers with ShowAboutWnd.
  EXPECT_EQ(msg.wParam, 4u);
}

TEST_F(FamilyChooser, TheMenuOffersSwitchingOnlyWithSeveralFamilies) {
  const struct {
    int families;
    bool switchShown;
  } cases[] = {{1, false}, {2, true}, {3, true}};
  // One and two families are the two sides of the limit; three shows that the item stays beyond
  // it.
  for (const auto& c : cases) {
    if (c.families == 1) Families({L"我们的家"});
    else if (c.families == 2) Families({L"我们的家", L"爷爷奶奶家"});
    else Families({L"我们的家", L"爷爷奶奶家", L"小王的家"});
    Current(0);
    Open();
    // Passes the current family's name on to the window manager, where the menu's "familyname"
    // text comes from.
    wnd->UpdateFamilyInfo(3);
    // Built by hand because the window's own path would wait in DoModal until the menu closes.
    CTopMenu menu(wnd.get(), H());
    menu.Init(nullptr, 100, 100);
    wnd->FillMainMenu(menu);
    EXPECT_EQ(menu.GetManager().FindControl(L"menu_switchlumora")->IsVisible(), c.switchShown) << c.families;
    EXPECT_EQ(menu.GetManager().FindControl(L"menu_switchlumora_off")->IsVisible(), !c.switchShown) << c.families;
    EXPECT_EQ(menu.GetManager().FindControl(L"familyname")->GetText().str(), L"我们的家");
    if (c.families == 2) SaveScreen(menu.GetHWND(), "family_menu");
    wnd.reset();
    Pump();
  }
}

// Needs no families: hiding does not depend on the mode. The handle has to stay valid, which tells
// hiding from destroying.
TEST_F(FamilyChooser, CloseOnlyHides) {
  Open();
  ClickControl(H(), L"closebtn");
  EXPECT_TRUE(IsWindow(H()));
  EXPECT_FALSE(IsWindowVisible(H()));
}

}  // namespace
