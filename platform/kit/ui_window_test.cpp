// Kit windows: modal loops, centring and the drop shadow.
#include <gtest/gtest.h>

#include "platform/kit/test_kit.h"

using namespace DuiLib;
using namespace kittest;

namespace {

class WindowTest : public KitTest {};

// A plain kit window that runs a callback for a private message.
class Plain : public CWindowWnd {
 public:
  LPCTSTR GetWindowClassName() const override { return L"KitPlainWindow"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg == WM_USER + 1 && onUser) {
      onUser();
      return 0;
    }
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  }
  std::function<void()> onUser;
};

}  // namespace

TEST_F(WindowTest, ModalLoopsNestAndReturnTheCloseValue) {
  Plain outer, inner;
  outer.Create(nullptr, L"outer", WS_POPUP, 0, 0, 0, 100, 100);
  std::vector<std::string> order;
  UINT innerResult = 0;
  outer.onUser = [&] {
    inner.Create(outer.GetHWND(), L"inner", WS_POPUP, 0, 0, 0, 50, 50);
    inner.onUser = [&] { inner.Close(42); };
    inner.PostMessage(WM_USER + 1);
    innerResult = inner.ShowModal();
    EXPECT_TRUE(IsWindowEnabled(outer.GetHWND()));
    order.push_back("inner done");
    outer.Close(7);
  };
  outer.PostMessage(WM_USER + 1);
  UINT outerResult = outer.ShowModal();
  order.push_back("outer done");
  EXPECT_EQ(innerResult, 42u);
  EXPECT_EQ(outerResult, 7u);
  EXPECT_EQ(order, (std::vector<std::string>{"inner done", "outer done"}));
  EXPECT_FALSE(IsWindow(outer.GetHWND()));
}

TEST_F(WindowTest, AModalLoopThatTakesQuitEndsAndPostsItAgain) {
  Plain outer, inner;
  outer.Create(nullptr, L"outer", WS_POPUP, 0, 0, 0, 100, 100);
  bool innerReturned = false;
  outer.onUser = [&] {
    inner.Create(outer.GetHWND(), L"inner", WS_POPUP, 0, 0, 0, 50, 50);
    inner.onUser = [&] { PostQuitMessage(3); };
    inner.PostMessage(WM_USER + 1);
    inner.ShowModal();
    innerReturned = true;  // the inner loop ended on WM_QUIT...
  };
  outer.PostMessage(WM_USER + 1);
  outer.ShowModal();  // ...and so did the outer one
  EXPECT_TRUE(innerReturned);
  EXPECT_TRUE(IsWindow(outer.GetHWND()));
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));  // still there for the caller
  EXPECT_EQ(msg.wParam, 3u);
  DestroyWindow(inner.GetHWND());
  DestroyWindow(outer.GetHWND());
}

TEST_F(WindowTest, CenteringUsesTheMainMonitorElseTheWorkArea) {
  struct Framed : CWindowWnd {
    LPCTSTR GetWindowClassName() const override { return L"KitCentred"; }
  } w;
  CPaintManagerUI pm;
  pm.SetOwnerWindow(&w);
  CPoint pt = w.CenterWindowPoint(600, 450);
  EXPECT_EQ(pt.x, 660);
  EXPECT_EQ(pt.y, 295);  // the default work area ends 40 pixels above the bottom
  pm.SetMainMonitor(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
  pt = w.CenterWindowPoint(600, 450);
  EXPECT_EQ(pt.x, 660);
  EXPECT_EQ(pt.y, 315);
  pt = w.CenterWindowPoint(2000, 1200);  // larger than the monitor: at its left and top edges
  EXPECT_EQ(pt.x, 0);
  EXPECT_EQ(pt.y, 0);
  CPaintManagerUI::SetMainMonitor(nullptr);  // one for the process: the tests after start without
}

TEST_F(WindowTest, CenteringGoesOverAShownOwnerInsideItsWorkArea) {
  struct Box : CWindowWnd {
    LPCTSTR GetWindowClassName() const override { return L"KitCentredBox"; }
  };
  Plain owner;
  owner.Create(nullptr, L"owner", WS_POPUP | WS_VISIBLE, 0, 100, 200, 400, 300);
  const struct {
    RECT owner;
    bool shown;
    POINT expected;
  } cases[] = {
      {{100, 200, 500, 500}, true, {146, 260}},     // centred on the owner
      {{1700, 900, 1900, 1060}, true, {1612, 860}},  // kept off the right edge and the panel
      {{-300, -200, -100, -100}, true, {0, 0}},      // kept on the screen
      {{100, 200, 500, 500}, false, {806, 430}},    // a hidden owner: the screen's centre
  };
  for (const auto& c : cases) {
    SetWindowPos(owner.GetHWND(), nullptr, c.owner.left, c.owner.top, c.owner.right - c.owner.left,
                 c.owner.bottom - c.owner.top, SWP_NOZORDER | SWP_NOACTIVATE);
    ::plat::ShowWindow(owner.GetHWND(), c.shown ? SW_SHOWNOACTIVATE : SW_HIDE);
    Box box;
    box.Create(owner.GetHWND(), L"box", WS_POPUP, 0, 0, 0, 308, 180);
    box.CenterWindow();
    RECT rc{};
    GetWindowRect(box.GetHWND(), &rc);
    EXPECT_EQ(rc.left, c.expected.x) << c.owner.left;
    EXPECT_EQ(rc.top, c.expected.y) << c.owner.left;
    DestroyWindow(box.GetHWND());
  }
  DestroyWindow(owner.GetHWND());
}

TEST_F(WindowTest, ShadowFollowsItsWindow) {
  Plain w;
  w.Create(nullptr, L"shadowed", WS_POPUP | WS_VISIBLE, 0, 100, 100, 200, 150);
  CWndShadow shadow;
  shadow.Create(w.GetHWND());
  shadow.SetSize(7);
  shadow.SetSharpness(20);
  shadow.SetDarkness(70);
  shadow.SetPosition(0, 5);
  shadow.SetColor(0);
  EXPECT_FALSE(shadow.SetSize(21));
  EXPECT_FALSE(shadow.SetDarkness(256));
  plat::testing::Pump();
  ASSERT_NE(shadow.GetHWND(), nullptr);
  RECT rc{};
  GetWindowRect(shadow.GetHWND(), &rc);
  EXPECT_EQ(rc.left, 93);
  EXPECT_EQ(rc.top, 98);
  EXPECT_EQ(rc.right - rc.left, 214);
  EXPECT_TRUE(IsWindowVisible(shadow.GetHWND()));
  EXPECT_TRUE(GetWindowLongPtrW(shadow.GetHWND(), GWL_EXSTYLE) & WS_EX_LAYERED);
  // Its pixels: darkest next to the window, nothing at the far edge.
  cairo_surface_t* s = GetWindowSurface(shadow.GetHWND());
  ASSERT_NE(s, nullptr);
  cairo_surface_flush(s);
  auto alpha = [s](int x, int y) {
    auto* row = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
    return row[x] >> 24;
  };
  EXPECT_EQ(alpha(7, 50), 70u);
  EXPECT_EQ(alpha(6, 50), 60u);
  EXPECT_EQ(alpha(0, 50), 0u);
  SetWindowPos(w.GetHWND(), nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  plat::testing::Pump();
  GetWindowRect(shadow.GetHWND(), &rc);
  EXPECT_EQ(rc.left, 293);
  ShowWindow(w.GetHWND(), SW_HIDE);
  EXPECT_FALSE(IsWindowVisible(shadow.GetHWND()));
  HWND shadowWnd = shadow.GetHWND();
  DestroyWindow(w.GetHWND());
  EXPECT_FALSE(IsWindow(shadowWnd));
}

TEST_F(WindowTest, AWindowHandleLeadsToItsKitObjectAndManager) {
  KitWindow kit(LR"(<Window><VerticalLayout name="root"/></Window>)");
  ASSERT_TRUE(kit.Open());
  EXPECT_EQ(CWindowWnd::FromHandle(kit.GetHWND()), &kit);
  EXPECT_EQ(CPaintManagerUI::FromHandle(kit.GetHWND()), &kit.m_pm);

  // A window of some other class, with its own GWLP_USERDATA: not a kit window
  // until the kit subclasses it, and not after the subclass is undone.
  plat::testing::LogClass foreignClass(L"ForeignWindow");
  HWND foreign = CreateWindowExW(0, foreignClass.Name(), L"", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                                 nullptr);
  ASSERT_NE(foreign, nullptr);
  SetWindowLongPtrW(foreign, GWLP_USERDATA, 0x1234);
  EXPECT_EQ(CWindowWnd::FromHandle(foreign), nullptr);
  EXPECT_EQ(CPaintManagerUI::FromHandle(foreign), nullptr);
  Plain sub;
  ASSERT_EQ(sub.Subclass(foreign), foreign);
  EXPECT_EQ(CWindowWnd::FromHandle(foreign), &sub);
  EXPECT_EQ(CPaintManagerUI::FromHandle(foreign), nullptr);  // no manager paints it
  sub.Unsubclass();
  EXPECT_EQ(CWindowWnd::FromHandle(foreign), nullptr);
  DestroyWindow(foreign);

  HWND gone = kit.GetHWND();
  DestroyWindow(gone);
  EXPECT_EQ(CWindowWnd::FromHandle(gone), nullptr);
  EXPECT_EQ(CWindowWnd::FromHandle(nullptr), nullptr);
  EXPECT_EQ(CPaintManagerUI::FromHandle(nullptr), nullptr);
}
