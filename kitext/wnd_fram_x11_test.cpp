// A frameless kit window on a real X server (an Xvfb the test starts): it
// maps, a click injected through XTest reaches the button's "click", a
// repaint of one control reaches the server, and a key reaches the window
// as a hot key (Enter presses a button with the keyboard instead); a menu
// opened after each right click keeps the keyboard until it is dismissed.
#include <gtest/gtest.h>

#include "kitext/menu_wnd.h"
#include "kitext/wnd_fram.h"
#include "platform/kit/test_kit.h"
#include "platform/win/test_xserver.h"

// Xlib's macros come after the test framework's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

using namespace DuiLib;
using namespace kittest;

namespace {

constexpr unsigned kWaitMs = 10000;  // an upper bound for the server, not a pace

class X11Frame : public CWndFram {
 public:
  LPCTSTR GetWindowClassName() const override { return L"KitX11Frame"; }
  void OnFinalMessage(HWND) override { m_pm.RemoveNotifier(&log); }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg == WM_CREATE) {
      m_pm.Init(m_hWnd);
      CDialogBuilder builder;
      CControlUI* root = builder.Create(LR"(<Window size="300,200" caption="0,0,0,30">
          <VerticalLayout bkcolor="#FFFFFFFF">
            <Label height="30" text="caption" bkcolor="#FF1E6FD9"/>
            <Button name="ok" text="OK" width="100" height="40" padding="20,20,0,0" bkcolor="#FFE0E0E0"/>
          </VerticalLayout>
        </Window>)",
                                        nullptr, nullptr, &m_pm);
      if (!root) return -1;
      m_pm.AttachDialog(root);
      m_pm.AddNotifier(&log);
      return 0;
    }
    if (uMsg == WM_HOTKEY) hotKeys.push_back(static_cast<int>(wParam));
    if (uMsg == WM_RBUTTONUP) ++rightClicks;
    return CWndFram::HandleMessage(uMsg, wParam, lParam);
  }
  NotifyLog log;
  std::vector<int> hotKeys;
  int rightClicks = 0;
};

class FrameX11Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new plat::testing::XvfbServer;
    if (!server->Start(1024, 768, 24)) {
      delete server;
      server = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(server, nullptr) << "Xvfb did not start";
    plat::UseRealTicks();
    plat::UseFixedTextMetrics();
    ASSERT_TRUE(plat::UseX11Backend(server->DisplayName().c_str()));
    own = XOpenDisplay(server->DisplayName().c_str());
    ASSERT_NE(own, nullptr);
  }
  void TearDown() override {
    if (own) XCloseDisplay(own);
    plat::UseHeadlessBackend();
    EXPECT_EQ(plat::GetX11Display(), nullptr);  // closed once no X window is left
  }
  bool Viewable(unsigned long xw) {
    XWindowAttributes a{};
    return XGetWindowAttributes(own, xw, &a) && a.map_state == IsViewable;
  }
  // The colour the server shows at a point of a window, 0xRRGGBB.
  unsigned long PixelOnServer(unsigned long xw, int x, int y) {
    XImage* image = XGetImage(own, xw, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xDEADBEEF;
    unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
  }

  // The frame at 200,150, 300x200, mapped and laid out.
  void Open(X11Frame& w, unsigned long* xw) {
    w.Create(nullptr, L"frame", WS_POPUP | WS_VISIBLE, 0, 200, 150, 300, 200);
    ASSERT_TRUE(w.GetHWND());
    *xw = plat::GetX11Window(w.GetHWND());
    ASSERT_NE(*xw, 0u);
    ASSERT_TRUE(plat::PumpUntil([&] { return Viewable(*xw); }, kWaitMs));
    w.GetPaintManager().UpdateLayout();
  }
  // Repaints the button alone: the server shows that part of the window
  // anew and the rest as it was.
  void ExpectButtonRepaintShown(X11Frame& w, unsigned long xw) {
    CControlUI* ok = w.GetPaintManager().FindControl(L"ok");
    ASSERT_TRUE(ok);
    const RECT rc = ok->GetPos();
    ok->SetBkColor(0xFFD02030);
    ASSERT_TRUE(plat::PumpUntil([&] { return PixelOnServer(xw, rc.left + 2, rc.top + 2) == 0xD02030; }, kWaitMs));
    EXPECT_EQ(PixelOnServer(xw, 5, 5), 0x1E6FD9u);
    EXPECT_EQ(PixelOnServer(xw, 250, 150), 0xFFFFFFu);
    EXPECT_EQ(PixelOnServer(xw, rc.right - 2, rc.bottom - 2), 0xD02030u);
    EXPECT_EQ(PixelOnServer(xw, rc.right + 2, rc.bottom + 2), 0xFFFFFFu);
  }

  static plat::testing::XvfbServer* server;
  Display* own = nullptr;
};

plat::testing::XvfbServer* FrameX11Test::server = nullptr;

}  // namespace

TEST_F(FrameX11Test, FramelessWindowMapsTakesAClickAndTurnsEnterIntoAHotKey) {
  X11Frame w;
  unsigned long xw = 0;
  ASSERT_NO_FATAL_FAILURE(Open(w, &xw));
  CControlUI* ok = w.GetPaintManager().FindControl(L"ok");
  ASSERT_TRUE(ok);
  const RECT rc = ok->GetPos();
  EXPECT_EQ(rc.left, 20);
  EXPECT_EQ(rc.top, 50);

  plat::testing::XTestInput input(server->DisplayName());
  ASSERT_TRUE(input.Ok());
  input.Click(200 + (rc.left + rc.right) / 2, 150 + (rc.top + rc.bottom) / 2);
  ASSERT_TRUE(plat::PumpUntil([&] { return !w.log.Of(L"click").empty(); }, kWaitMs));
  const auto clicks = w.log.Of(L"click");
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].sender, L"ok");

  // Xvfb on a local socket offers MIT-SHM: the rows go through it.
  ExpectButtonRepaintShown(w, xw);
  EXPECT_TRUE(plat::X11PresentedThroughSharedMemory(w.GetHWND()));

  SetForegroundWindow(w.GetHWND());
  plat::SyncBackend();
  // The click gave the button the keyboard: Enter presses it again, and is
  // not the window's Enter as well.
  input.TapKey(XK_Return);
  ASSERT_TRUE(plat::PumpUntil([&] { return w.log.Of(L"click").size() == 2; }, kWaitMs));
  EXPECT_TRUE(w.hotKeys.empty());
  // With no control holding the keyboard, Enter is the window's hot key.
  w.GetPaintManager().SetFocus(nullptr);
  input.TapKey(XK_Return);
  ASSERT_TRUE(plat::PumpUntil([&] { return !w.hotKeys.empty(); }, kWaitMs));
  EXPECT_EQ(w.hotKeys, (std::vector<int>{1005}));
  EXPECT_EQ(w.log.Of(L"click").size(), 2u);

  DestroyWindow(w.GetHWND());
  plat::SyncBackend();
  XSync(own, False);
  EXPECT_FALSE(Viewable(xw));
}

// Without shared memory (a remote server, or none offered) the rows go
// through the socket and the server shows the same pixels; a resize gets a
// whole new image either way.
TEST_F(FrameX11Test, RepaintShowsTheSamePixelsWithAndWithoutSharedMemory) {
  for (const bool shm : {false, true}) {
    SCOPED_TRACE(shm ? "shared memory" : "socket");
    plat::AllowX11SharedMemory(shm);
    X11Frame w;
    unsigned long xw = 0;
    ASSERT_NO_FATAL_FAILURE(Open(w, &xw));
    ExpectButtonRepaintShown(w, xw);
    EXPECT_EQ(plat::X11PresentedThroughSharedMemory(w.GetHWND()), shm);

    ::SetWindowPos(w.GetHWND(), nullptr, 0, 0, 400, 260, SWP_NOMOVE | SWP_NOZORDER);
    ASSERT_TRUE(plat::PumpUntil([&] { return PixelOnServer(xw, 380, 240) == 0xFFFFFF; }, kWaitMs));
    EXPECT_EQ(PixelOnServer(xw, 390, 5), 0x1E6FD9u);
    EXPECT_EQ(PixelOnServer(xw, 22, 52), 0xD02030u);
    EXPECT_EQ(plat::X11PresentedThroughSharedMemory(w.GetHWND()), shm);

    DestroyWindow(w.GetHWND());
    plat::SyncBackend();
  }
  plat::AllowX11SharedMemory(true);
}

// A menu opened after each real right click shows and keeps the keyboard,
// however the one before went: dismissed by Escape, by a click elsewhere
// or by a choice.
TEST_F(FrameX11Test, AMenuOpensAfterEveryRightClickHoweverTheLastOneWent) {
  kittest::SkinDir skin;
  skin.Write("menu.xml", R"(<Window>
  <Menu name="menu" inset="1,4,1,4" bkcolor="#FFFFFFFF">
    <MenuElement name="menu_a" text="a" height="28" width="120"/>
    <MenuElement name="menu_b" text="b" height="28"/>
  </Menu>
</Window>)");
  X11Frame w;
  unsigned long xw = 0;
  ASSERT_NO_FATAL_FAILURE(Open(w, &xw));
  plat::testing::XTestInput input(server->DisplayName());
  ASSERT_TRUE(input.Ok());

  enum class Dismiss { Escape, ClickElsewhere, Choice };
  for (int round = 0; round < 6; ++round) {
    const auto dismiss = static_cast<Dismiss>(round % 3);
    SCOPED_TRACE(round);
    const int rights = w.rightClicks;
    const POINT at{230 + round * 5, 200};
    input.Click(at.x, at.y, 3);
    ASSERT_TRUE(plat::PumpUntil([&] { return w.rightClicks > rights; }, kWaitMs));
    CMenuWnd menu(w.GetHWND());
    menu.Init(nullptr, L"menu.xml", L"xml", at);
    ASSERT_NE(menu.GetHWND(), nullptr);
    const unsigned long menuXw = plat::GetX11Window(menu.GetHWND());
    ASSERT_TRUE(plat::PumpUntil([&] { return Viewable(menuXw); }, kWaitMs));
    // Whatever focus news the server had is in: the menu is still open and
    // has the keyboard.
    XSync(own, False);
    plat::SyncBackend();
    plat::PumpUntil([] { return false; }, 0);
    ASSERT_NE(menu.GetHWND(), nullptr);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(own, &focus, &revert);
    EXPECT_EQ(focus, menuXw);
    switch (dismiss) {
      case Dismiss::Escape: input.TapKey(XK_Escape); break;
      case Dismiss::ClickElsewhere: input.Click(210, 320); break;
      case Dismiss::Choice: {
        CControlUI* b = menu.GetManager().FindControl(L"menu_b");
        ASSERT_TRUE(b);
        const RECT rc = b->GetPos();
        POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
        ClientToScreen(menu.GetHWND(), &pt);
        input.Click(pt.x, pt.y);
        break;
      }
    }
    ASSERT_TRUE(plat::PumpUntil([&] { return menu.GetHWND() == nullptr; }, kWaitMs));
    EXPECT_EQ(menu.DoModal(), dismiss == Dismiss::Choice ? CStdString(L"menu_b") : CStdString());
  }
  DestroyWindow(w.GetHWND());
  plat::SyncBackend();
}
