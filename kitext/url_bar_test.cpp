// The path bar in a test host that fills "dirlab" the way the folder view
// does (empty it, one level per folder, lay it out again): hidden levels,
// separators, the drop button and its pop-up against the display model,
// selection, keys and Esc. Fixed metrics: an ASCII character is 6 pixels wide.
#include "kitext/url_bar.h"

#include <gtest/gtest.h>

#include "kitext/register_lists.h"
#include "platform/kit/test_kit.h"

using namespace DuiLib;
using namespace kittest;

namespace {

// Host of the bar: a window with "dirlab" at (0, 0) of the given width.
class PathHost {
 public:
  explicit PathHost(int width, const std::wstring& attrs = L"") {
    std::wstring layout = L"<Window size=\"400,300\"><VerticalLayout><HorizontalLayout height=\"20\">"
                          L"<URLBar name=\"dirlab\" width=\"" +
                          std::to_wstring(width) + L"\" " + attrs +
                          L"/><Control/></HorizontalLayout><Control/></VerticalLayout></Window>";
    window = std::make_unique<KitWindow>(layout);
  }
  bool Open(int x = 100, int y = 100) {
    if (!window->Open(x, y, 400, 300)) return false;
    bar = static_cast<CURLBar*>(window->Find(L"dirlab"));
    return bar != nullptr;
  }
  // What the folder view does with a path: one level per folder.
  void Fill(const std::vector<std::wstring>& levels) {
    bar->RemoveAll();
    for (const auto& name : levels) {
      auto* level = new CURLElement;
      level->SetText(name.c_str());
      bar->Add(level);
    }
    bar->SetPos(bar->GetPos());
    bar->Invalidate();
    window->Paint();
  }
  POINT Screen(POINT client) const {
    ClientToScreen(window->GetHWND(), &client);
    return client;
  }
  // A click of its own: the driven clock moves on, so it is no double click.
  void ClickAt(POINT client) {
    plat::AdvanceManualTicks(2000);
    POINT pt = Screen(client);
    plat::InjectMouseMove(pt.x, pt.y);
    plat::InjectMouseButton(VK_LBUTTON, true, pt.x, pt.y);
    plat::InjectMouseButton(VK_LBUTTON, false, pt.x, pt.y);
    plat::testing::Pump();
  }
  void OpenDropDown() { ClickAt(POINT{bar->GetDropBtnRect().left + 5, 10}); }
  std::unique_ptr<KitWindow> window;
  CURLBar* bar = nullptr;
};

std::vector<std::wstring> Levels(const std::vector<int>& chars) {
  std::vector<std::wstring> out;
  for (size_t i = 0; i < chars.size(); ++i) out.push_back(std::wstring(static_cast<size_t>(chars[i]), L'a' + static_cast<wchar_t>(i)));
  return out;
}

class PathBarTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    RegisterListControls();
  }
};

}  // namespace

TEST_F(PathBarTest, HiddenLevelsOverBarAndLevelWidths) {
  struct Case {
    const char* what;
    int width;
    std::vector<int> chars;  // 6 pixels each
    int hidden;
  } cases[] = {
      {"all fit", 200, {5, 5, 5}, 0},
      {"exactly the last two stay", 100, {5, 5, 5}, 1},
      {"last two stay even without room for the button", 110, {5, 5, 5, 5}, 2},
      {"remainder as wide as the button", 150, {5, 5, 5, 5}, 1},
      {"remainder narrower than the button hides one more", 145, {5, 5, 5, 5}, 2},
      {"last level exactly as wide as the bar", 30, {5, 5, 5}, 3},
      {"last level wider than the bar", 20, {5, 5, 5}, 2},
      {"one level however narrow", 10, {5}, 0},
      {"no levels", 50, {}, 0},
  };
  for (const auto& c : cases) {
    PathHost host(c.width);
    ASSERT_TRUE(host.Open()) << host.window->error;
    host.Fill(Levels(c.chars));
    EXPECT_EQ(host.bar->GetHidenItems(), c.hidden) << c.what;
    EXPECT_EQ(host.bar->HasHidden(), c.hidden > 0) << c.what;
    for (int i = 0; i < c.hidden; ++i) EXPECT_TRUE(IsRectEmpty(&host.bar->GetItemAt(i)->GetPos())) << c.what;
  }
}

TEST_F(PathBarTest, LevelsCarryTheirSeparatorInTheArrowWidth) {
  PathHost host(200, L"textpadding=\"4,0,4,0\"");
  ASSERT_TRUE(host.Open());
  host.Fill(Levels({5, 5, 5}));  // need 30 + 8 each
  auto pos = [&](int i) { return host.bar->GetItemAt(i)->GetPos(); };
  auto arrow = [&](int i) { return static_cast<CURLElement*>(host.bar->GetItemAt(i))->GetArrowRect(); };
  EXPECT_EQ(pos(0).left, 0);
  EXPECT_EQ(pos(0).right, 58);
  EXPECT_EQ(pos(1).right, 116);
  EXPECT_EQ(pos(2).right, 154);
  EXPECT_EQ(arrow(0).left, 38);
  EXPECT_EQ(arrow(0).right, 58);
  RECT lastArrow = arrow(2);
  EXPECT_TRUE(IsRectEmpty(&lastArrow));
  EXPECT_EQ(host.bar->GetItemNeedLen(1), 38);
  EXPECT_EQ(host.bar->GetItemNeedLen(5), 0);
  // With an arrow size the separator is centred in its gap.
  host.bar->SetArrowBtnSize(SIZE{8, 8});
  host.bar->SetPos(host.bar->GetPos());
  EXPECT_EQ(arrow(0).left, 38 + 6);
  EXPECT_EQ(arrow(0).right, 38 + 14);
  EXPECT_EQ(arrow(0).top, 6);
  // A level that carries a gap but reaches the bar's right edge shows no separator.
  auto* first = static_cast<CURLElement*>(host.bar->GetItemAt(0));
  first->SetPos(RECT{142, 0, 200, 20});
  RECT none = first->GetArrowRect();
  EXPECT_TRUE(IsRectEmpty(&none));
}

TEST_F(PathBarTest, DropButtonOpensAPopUpOfTheHiddenLevelsNearestFirst) {
  PathHost host(120, L"dropbtnsize=\"16,12\"");
  ASSERT_TRUE(host.Open());
  host.Fill(Levels({5, 5, 5, 5, 5}));  // 16 + 2 levels fit: three hidden
  ASSERT_EQ(host.bar->GetHidenItems(), 3);
  RECT drop = host.bar->GetDropBtnRect();
  EXPECT_EQ(drop.left, 0);
  EXPECT_EQ(drop.right, 16);
  EXPECT_EQ(drop.bottom - drop.top, 12);
  EXPECT_EQ(host.bar->GetItemAt(3)->GetPos().left, 16);
  host.OpenDropDown();
  CComboWndEx* popup = host.bar->GetDropWindow();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(host.window->log.Of(L"dropdown").size(), 1u);
  EXPECT_EQ(host.window->log.Of(L"dropdown")[0].code, 33);
  RECT rc{};
  GetWindowRect(popup->GetHWND(), &rc);
  POINT barBottom = host.Screen(POINT{0, 20});
  EXPECT_EQ(rc.left, barBottom.x);
  EXPECT_EQ(rc.top, barBottom.y);
  EXPECT_EQ(rc.right - rc.left, 120);
  EXPECT_EQ(rc.bottom - rc.top, 64);  // three levels of 20 and 4
  EXPECT_EQ(GetWindowLongPtrW(popup->GetHWND(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW, WS_EX_TOOLWINDOW);
  EXPECT_EQ(GetWindow(popup->GetHWND(), GW_OWNER), host.window->GetHWND());
  // Nearest parent on top: row 0 shows level 2.
  ASSERT_EQ(popup->GetList()->GetCount(), 3);
  EXPECT_EQ(popup->GetList()->GetItemAt(0), host.bar->GetItemAt(2));
  // A click on the second row selects level 1 and closes the pop-up.
  RECT row = popup->GetList()->GetItemAt(1)->GetPos();
  POINT pt{rc.left + (row.left + row.right) / 2, rc.top + (row.top + row.bottom) / 2};
  plat::InjectMouseMove(pt.x, pt.y);
  plat::InjectMouseButton(VK_LBUTTON, true, pt.x, pt.y);
  plat::InjectMouseButton(VK_LBUTTON, false, pt.x, pt.y);
  plat::testing::Pump();
  plat::testing::Pump();
  EXPECT_EQ(host.bar->GetDropWindow(), nullptr);
  ASSERT_EQ(host.window->log.Of(L"itemselect").size(), 1u);
  EXPECT_EQ(host.window->log.Of(L"itemselect")[0].wParam, 1u);
  EXPECT_EQ(host.window->log.Of(L"itemselect")[0].code, 32);
  // The levels are back in the bar.
  EXPECT_EQ(host.bar->GetItemAt(1)->GetManager(), &host.window->m_pm);
  EXPECT_EQ(host.bar->GetItemAt(1)->GetParent(), host.bar);
  // No selected flag of its own for the selected level.
  EXPECT_FALSE(static_cast<CURLElement*>(host.bar->GetItemAt(1))->IsSelected());
  EXPECT_EQ(host.bar->GetText(), L"bbbbb");
}

TEST_F(PathBarTest, PopUpOpensAboveWhenItWouldPassTheWorkArea) {
  PathHost host(120);
  ASSERT_TRUE(host.Open(100, 1040 - 60));  // the work area ends at 1040
  host.Fill(Levels({5, 5, 5, 5, 5}));
  host.OpenDropDown();
  ASSERT_NE(host.bar->GetDropWindow(), nullptr);
  RECT rc{};
  GetWindowRect(host.bar->GetDropWindow()->GetHWND(), &rc);
  POINT barTop = host.Screen(POINT{0, 0});
  EXPECT_EQ(rc.bottom, barTop.y);
  EXPECT_EQ(rc.top, barTop.y - 64);
  host.bar->GetDropWindow()->Close();
  plat::testing::Pump();
}

TEST_F(PathBarTest, ReClickEscapeAndKeys) {
  PathHost host(120);
  ASSERT_TRUE(host.Open());
  host.Fill(Levels({5, 5, 5, 5, 5}));
  // A level in the bar: the first click selects, the second sends nothing.
  POINT level4{(host.bar->GetItemAt(4)->GetPos().left + host.bar->GetItemAt(4)->GetPos().right) / 2, 10};
  host.ClickAt(level4);
  host.ClickAt(level4);
  ASSERT_EQ(host.window->log.Of(L"itemselect").size(), 1u);
  EXPECT_EQ(host.window->log.Of(L"itemselect")[0].lParam, -1);
  // Keys in the open pop-up move the selection; Esc restores the one of opening.
  host.OpenDropDown();
  ASSERT_NE(host.bar->GetDropWindow(), nullptr);
  HWND popup = host.bar->GetDropWindow()->GetHWND();
  SendMessageW(popup, WM_KEYDOWN, VK_UP, 0);
  SendMessageW(popup, WM_KEYDOWN, VK_UP, 0);
  EXPECT_EQ(host.bar->GetCurSel(), 2);
  SendMessageW(popup, WM_KEYDOWN, VK_HOME, 0);
  EXPECT_EQ(host.bar->GetCurSel(), 0);
  SendMessageW(popup, WM_KEYDOWN, VK_ESCAPE, 0);
  plat::testing::Pump();
  plat::testing::Pump();
  EXPECT_EQ(host.bar->GetCurSel(), 4);
  EXPECT_EQ(host.bar->GetDropWindow(), nullptr);
  auto selects = host.window->log.Of(L"itemselect");
  EXPECT_EQ(selects.back().wParam, 4u);
  // Esc with nothing selected at opening only clears the selection.
  host.Fill(Levels({5, 5, 5, 5, 5}));  // emptying the bar resets the selection
  EXPECT_EQ(host.bar->GetCurSel(), -1);
  size_t before = host.window->log.Of(L"itemselect").size();
  host.OpenDropDown();
  ASSERT_NE(host.bar->GetDropWindow(), nullptr) << host.bar->HasHidden() << " " << host.bar->GetDropBtnRect().right;
  popup = host.bar->GetDropWindow()->GetHWND();
  SendMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(host.bar->GetCurSel(), 0);
  SendMessageW(popup, WM_KEYDOWN, VK_ESCAPE, 0);
  plat::testing::Pump();
  plat::testing::Pump();
  EXPECT_EQ(host.bar->GetCurSel(), -1);
  EXPECT_EQ(host.window->log.Of(L"itemselect").size(), before + 1);  // only the Down
  // F4 without hidden levels opens a pop-up without rows.
  PathHost wide(300);
  ASSERT_TRUE(wide.Open());
  wide.Fill(Levels({3, 3}));
  wide.bar->SetFocus();
  plat::InjectKey(VK_F4, true);
  plat::InjectKey(VK_F4, false);
  plat::testing::Pump();
  ASSERT_NE(wide.bar->GetDropWindow(), nullptr);
  RECT rc{};
  GetWindowRect(wide.bar->GetDropWindow()->GetHWND(), &rc);
  EXPECT_EQ(rc.bottom - rc.top, 4);
  EXPECT_TRUE(wide.bar->Activate());  // a second opening does nothing
  wide.bar->GetDropWindow()->Close();
  plat::testing::Pump();
}

TEST_F(PathBarTest, EnsureVisibleScrollsTheRowOfTheSelectedLevel) {
  // Nine hidden levels in a pop-up 100 high: rows 20 high, 96 pixels of them shown.
  PathHost host(80);
  ASSERT_TRUE(host.Open());
  host.Fill(Levels({5, 5, 5, 5, 5, 5, 5, 5, 5, 5}));
  ASSERT_EQ(host.bar->GetHidenItems(), 9);
  host.bar->SelectItem(0, false);  // the root: the last row of the pop-up
  host.OpenDropDown();
  CComboWndEx* popup = host.bar->GetDropWindow();
  ASSERT_NE(popup, nullptr);
  popup->GetManager().UpdateLayout();
  EXPECT_EQ(popup->GetList()->GetScrollPos().cy, 0);
  popup->EnsureVisible(0);
  RECT row = popup->GetList()->GetItemAt(8)->GetPos();
  RECT list = popup->GetList()->GetPos();
  EXPECT_LE(row.bottom, list.bottom);
  EXPECT_GT(popup->GetList()->GetScrollPos().cy, 0);
  // A level that is not in the pop-up has no row: nothing moves.
  int pos = popup->GetList()->GetScrollPos().cy;
  popup->EnsureVisible(9);
  EXPECT_EQ(popup->GetList()->GetScrollPos().cy, pos);
  popup->Close();
  plat::testing::Pump();
}

TEST_F(PathBarTest, ContainerOperationsKeepIndicesAndSelection) {
  PathHost host(400, L"itemheight=\"24\"");
  ASSERT_TRUE(host.Open());
  CURLBar* bar = host.bar;
  EXPECT_STREQ(bar->GetClass(), L"URLBar");
  EXPECT_EQ(bar->GetControlFlags(), 1u);
  for (const wchar_t* t : {L"root", L"photos", L"2024", L"summer"}) EXPECT_TRUE(bar->AddItem(t));
  EXPECT_EQ(bar->GetItemAt(2)->GetFixedHeight(), 24);
  auto* level = static_cast<CURLElement*>(bar->GetItemAt(2));
  EXPECT_STREQ(level->GetClass(), L"URLBar");
  EXPECT_EQ(level->GetInterface(L"URLElment"), level);
  EXPECT_EQ(level->GetOwner(), bar);
  bar->SelectItem(2, false);
  auto* inserted = new CURLElement;
  bar->AddAt(inserted, 1);
  EXPECT_EQ(bar->GetCurSel(), 3);
  EXPECT_EQ(level->GetIndex(), 3);
  bar->RemoveAt(3);  // the selected one: the selectable one found from its place backwards
  EXPECT_EQ(bar->GetCurSel(), 3);
  EXPECT_EQ(bar->GetText(), L"summer");
  bar->SetItemHeight(0);  // ignored
  EXPECT_EQ(bar->GetItemHeight(), 24);
  bar->SetAttribute(L"itemalign", L"center bottom");
  EXPECT_EQ(bar->GetItemTextStyle(), static_cast<UINT>(DT_CENTER | DT_BOTTOM));
  // Selecting beyond the end picks the last level.
  bar->SelectItem(99, false);
  EXPECT_EQ(bar->GetCurSel(), bar->GetCount() - 1);
  bar->RemoveAll();
  EXPECT_EQ(bar->GetCurSel(), -1);
  EXPECT_FALSE(bar->SelectItem(0, false));
  plat::testing::Pump();  // removed levels go before the window
}

// A bar whose window goes while its pop-up is open takes its hidden levels
// back first: they never point into the pop-up's freed parts.
TEST_F(PathBarTest, WindowGoingWithThePopUpOpenLeavesTheLevelsWhole) {
  PathHost host(120);
  ASSERT_TRUE(host.Open());
  host.Fill(Levels({5, 5, 5, 5, 5}));
  host.OpenDropDown();
  ASSERT_NE(host.bar->GetDropWindow(), nullptr);
  HWND popup = host.bar->GetDropWindow()->GetHWND();
  DestroyWindow(host.window->GetHWND());
  plat::testing::Pump();
  EXPECT_FALSE(IsWindow(popup));
  EXPECT_EQ(host.bar->GetItemAt(0)->GetManager(), &host.window->m_pm);
  host.window.reset();
}
