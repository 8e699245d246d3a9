// The menu window, driven by injected input in the headless back end.
#include "kitext/menu_wnd.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/kit/test_kit.h"

using namespace DuiLib;
using namespace kittest;

namespace {

// The size test below rests on these numbers: the width of 160 with side insets of 1 and 1 makes
// 162, and the top and bottom insets of 4 add 8 to the height. The separator and the disabled item
// are here so that clicks which must choose nothing can be tried.
const char* kMenu = R"(<Window>
  <Menu name="menu" inset="1,4,1,4" itemtextpadding="34,0,16,0" bkcolor="#FFFFFFFF">
    <MenuElement name="menu_a" text="打开" height="28" width="160"/>
    <MenuElement name="menu_b" text="重命名" height="28"/>
    <MenuElement name="line3" line="true"/>
    <MenuElement name="menu_c" text="排序" height="28"/>
    <MenuElement name="menu_d" text="disabled" height="28" enabled="false"/>
  </Menu>
</Window>)";

class MenuTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    skin.Write("menu.xml", kMenu);
    ASSERT_TRUE(parent.Open(50, 50, 400, 300));
    // Both kinds of notification go into one list, so a test can check their order as well as
    // their content. The name is turned into a string of our own at once, because wParam is valid
    // only during delivery.
    parent.log.onNotify = [this](TNotifyUI& msg) {
      if (msg.sType == L"menuclick" || msg.sType == L"item_mouseenter")
        names.push_back(WideToUtf8(msg.sType.str()) + " " +
                        WideToUtf8(reinterpret_cast<const wchar_t*>(msg.wParam)));
    };
  }
  void TearDown() override {
    DestroyWindow(parent.GetHWND());
    KitTest::TearDown();
  }
  // Gives the item's centre in screen coordinates, as the injected input takes them. The menu must
  // still be open, since its window does the conversion. An unknown name yields the corner of the
  // menu's client area.
  POINT ItemCenter(CMenuWnd& menu, const wchar_t* name) {
    CControlUI* c = menu.GetManager().FindControl(name);
    RECT rc = c ? c->GetPos() : RECT{};
    POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    ClientToScreen(menu.GetHWND(), &pt);
    return pt;
  }
  // The move comes first so that the pointer is already over the target when the press arrives.
  static void ClickAt(POINT pt) {
    plat::InjectMouseMove(pt.x, pt.y);
    plat::InjectMouseButton(VK_LBUTTON, true, pt.x, pt.y);
    plat::InjectMouseButton(VK_LBUTTON, false, pt.x, pt.y);
  }
  KitWindow parent{L"<VerticalLayout name=\"body\" bkcolor=\"#FFFFFFFF\"/>"};
  std::vector<std::string> names;
};

}  // namespace

TEST_F(MenuTest, AClickedItemIsReturnedAndToldToTheParent) {
  CMenuWnd menu(parent.GetHWND());
  menu.SetParentManager(&parent.m_pm);
  menu.Init(nullptr, L"menu.xml", L"xml", POINT{200, 150});
  ASSERT_NE(menu.GetHWND(), nullptr);
  menu.ResizeMenu();
  plat::testing::Pump();
  // Both points are taken before any input, because the click closes the menu and leaves no window
  // to convert from.
  POINT a = ItemCenter(menu, L"menu_a");
  POINT c = ItemCenter(menu, L"menu_c");
  plat::InjectMouseMove(a.x, a.y);
  ClickAt(c);
  plat::testing::Pump();
  EXPECT_EQ(menu.GetHWND(), nullptr);  // the choice closed it
  if (menu.GetHWND()) menu.Close();
  // The menu has already closed here, so DoModal has only the remembered choice to hand back.
  CStdString chosen = menu.DoModal();
  EXPECT_EQ(chosen, L"menu_c");
  // The single move enters menu_a and the move inside ClickAt enters menu_c. The press and release
  // on menu_c must not add a second enter before the click.
  EXPECT_EQ(names, (std::vector<std::string>{"item_mouseenter menu_a", "item_mouseenter menu_c", "menuclick menu_c"}));
  ASSERT_EQ(parent.log.Of(L"menuclick").size(), 1u);
  EXPECT_EQ(parent.log.Of(L"menuclick")[0].code, UINOTIFY_MENUCLICK);
  EXPECT_EQ(parent.log.Of(L"item_mouseenter")[0].code, UINOTIFY_ITEM_MOUSEENTER);
  EXPECT_EQ(menu.GetHWND(), nullptr);
}

TEST_F(MenuTest, DismissedMenusReturnNothing) {
  {
    // Each block has a menu of its own, so the first object is gone before the second one opens.
    CMenuWnd menu(parent.GetHWND());
    menu.Init(nullptr, L"menu.xml", L"xml", POINT{200, 150});
    plat::testing::Pump();
    plat::InjectKey(VK_ESCAPE, true);
    plat::InjectKey(VK_ESCAPE, false);
    plat::testing::Pump();
    EXPECT_EQ(menu.GetHWND(), nullptr);
    if (menu.GetHWND()) menu.Close();
    EXPECT_EQ(menu.DoModal(), L"");
  }
  {
    CMenuWnd menu(parent.GetHWND());
    menu.Init(nullptr, L"menu.xml", L"xml", POINT{200, 150});
    plat::testing::Pump();
    ClickAt(ItemCenter(menu, L"menu_d"));  // a disabled item chooses nothing
    ClickAt(ItemCenter(menu, L"line3"));   // nor does a separator
    plat::testing::Pump();
    // This must hold before the click outside, or the closing checked below could be the work of
    // the two clicks above.
    EXPECT_NE(menu.GetHWND(), nullptr);
    // A click outside the menu, on its parent, dismisses it and does nothing
    // more there.
    int parentClicks = 0;
    // The hook only counts: returning false leaves the message to its usual handling.
    parent.hook = [&](UINT msg, WPARAM, LPARAM, LRESULT*) {
      if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP) ++parentClicks;
      return false;
    };
    // This is 10 pixels in from the parent's corner at 50, 50 and well up and left of the menu's
    // corner at 200, 150, so the press is over the parent and outside the menu.
    POINT outside{60, 60};
    ClickAt(outside);
    plat::testing::Pump();
    EXPECT_EQ(menu.GetHWND(), nullptr);
    EXPECT_EQ(parentClicks, 0);
    // The hook holds a reference to parentClicks, which ends with this block, so it must be taken
    // off first.
    parent.hook = nullptr;
    if (menu.GetHWND()) menu.Close();
    EXPECT_EQ(menu.DoModal(), L"");
  }
  EXPECT_TRUE(parent.log.Of(L"menuclick").empty());
}

// A menu opens at the pointer, so a right click given at once where the
// last one was lands where that menu stood. However the menu was closed (by
// Escape, a click elsewhere, a choice), it is off the screen before the
// input after what closed it is taken: the click reaches the window below.
TEST_F(MenuTest, TheClickRightAfterWhatClosedTheMenuReachesTheWindowBelow) {
  std::vector<POINT> pressed;
  // Records where each right press reaches the parent. The message carries client coordinates,
  // hence the conversion of the screen point before the comparison below.
  parent.hook = [&](UINT msg, WPARAM, LPARAM lParam, LRESULT*) {
    if (msg == WM_RBUTTONDOWN) pressed.push_back(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    return false;
  };
  const POINT at{200, 150};
  const struct {
    const char* what;
    std::function<void(CMenuWnd&)> close;
    const wchar_t* chosen;
  } cases[] = {
      {"escape",
       [](CMenuWnd&) {
         plat::InjectKey(VK_ESCAPE, true);
         plat::InjectKey(VK_ESCAPE, false);
       },
       L""},
      {"click elsewhere", [](CMenuWnd&) { ClickAt(POINT{60, 60}); }, L""},
      {"choice", [this](CMenuWnd& menu) { ClickAt(ItemCenter(menu, L"menu_b")); }, L"menu_b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pressed.clear();
    // A second between cases exceeds the usual double-click time, so a right press at the same
    // point stays a plain press, the only kind the hook records.
    plat::AdvanceManualTicks(1000);
    CMenuWnd menu(parent.GetHWND());
    menu.Init(nullptr, L"menu.xml", L"xml", at);
    plat::testing::Pump();
    c.close(menu);
    // There is deliberately no Pump between the closing input and this click. Pumping here would
    // let the close message destroy the menu first, and the test would no longer show that the
    // menu is hidden at once.
    plat::InjectMouseMove(at.x, at.y);
    plat::InjectMouseButton(VK_RBUTTON, true, at.x, at.y);
    plat::InjectMouseButton(VK_RBUTTON, false, at.x, at.y);
    plat::testing::Pump();
    EXPECT_EQ(menu.GetHWND(), nullptr);
    if (menu.GetHWND()) menu.Close();
    EXPECT_EQ(menu.DoModal(), c.chosen);
    POINT client = at;
    ScreenToClient(parent.GetHWND(), &client);
    // The count is checked apart from the coordinates, since the loop below checks nothing when no
    // press arrived.
    EXPECT_EQ(pressed.size(), 1u);
    for (const POINT& p : pressed) {
      EXPECT_EQ(p.x, client.x);
      EXPECT_EQ(p.y, client.y);
    }
  }
}

TEST_F(MenuTest, HiddenAndCheckedItemsAndTheMenuSize) {
  CMenuWnd menu(parent.GetHWND());
  // Opening right and down from here, a menu of 162 by 129 would reach 2062, 1159. Opening left
  // and up, it starts at 1738, 901 and ends exactly at the point.
  menu.Init(nullptr, L"menu.xml", L"xml", POINT{1900, 1030});
  RECT before{};
  GetWindowRect(menu.GetHWND(), &before);
  // 4 items of 28, a separator of 9, insets 4 + 4
  EXPECT_EQ(before.bottom - before.top, 4 * 28 + 9 + 8);
  EXPECT_EQ(before.right - before.left, 162);
  // Opened near the screen's corner it goes left and up from the point.
  EXPECT_EQ(before.right, 1900);
  EXPECT_EQ(before.bottom, 1030);
  menu.SetItemVisible(L"menu_b", false);
  menu.SetItemVisible(L"line3", false);
  menu.CheckMenuItem(L"menu_c", true);
  menu.ResizeMenu();
  RECT after{};
  GetWindowRect(menu.GetHWND(), &after);
  // Hiding one item and the separator takes 28 + 9 from 129 and leaves 92. The disabled item still
  // counts as one of the three.
  EXPECT_EQ(after.bottom - after.top, 3 * 28 + 8);
  auto* c = static_cast<CMenuElementUI*>(menu.GetManager().FindControl(L"menu_c"));
  EXPECT_TRUE(c->GetCheck());
  EXPECT_FALSE(menu.GetManager().FindControl(L"menu_b")->IsVisible());
  menu.Close();
  EXPECT_EQ(menu.DoModal(), L"");
}

TEST_F(MenuTest, OpeningAMenuClosesTheOneOpen) {
  CMenuWnd first(parent.GetHWND());
  first.Init(nullptr, L"menu.xml", L"xml", POINT{100, 100});
  // The handle is kept aside because GetHWND turns null once a menu has closed, and the check
  // below asks about this very window.
  HWND firstWnd = first.GetHWND();
  CMenuWnd second(parent.GetHWND());
  second.Init(nullptr, L"menu.xml", L"xml", POINT{300, 100});
  // The first menu is hidden during the second one's Init but destroyed by a later message, so the
  // queue must run before IsWindow is asked.
  plat::testing::Pump();
  EXPECT_FALSE(IsWindow(firstWnd));
  EXPECT_TRUE(IsWindow(second.GetHWND()));
  ContextMenuParam param;
  // Value 2 closes by owner, and the second menu matches because it was constructed with this
  // parent window.
  param.wParam = 2;
  param.hWnd = parent.GetHWND();
  GetContextMenuObserver().Broadcast(param);  // menus of this owner close
  plat::testing::Pump();
  EXPECT_EQ(second.GetHWND(), nullptr);
}

TEST_F(MenuTest, ABadLayoutMakesNoMenu) {
  skin.Write("bad.xml", "<Menu><Nonsense/></Menu>");
  CMenuWnd menu(parent.GetHWND());
  menu.Init(nullptr, L"bad.xml", L"xml", POINT{100, 100});
  // Init returns nothing, so the missing window is how a caller learns of the failure. DoModal
  // must then return at once instead of waiting for a menu that never showed.
  EXPECT_EQ(menu.GetHWND(), nullptr);
  EXPECT_EQ(menu.DoModal(), L"");
}
