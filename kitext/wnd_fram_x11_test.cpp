// A frameless kit window on a real X server (an Xvfb the test starts): it
// maps, a click injected through XTest reaches the button's "click", a
// repaint of one control reaches the server, and a key reaches the window
// as a hot key.
#include <gtest/gtest.h>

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
    return CWndFram::HandleMessage(uMsg, wParam, lParam);
  }
  NotifyLog log;
  std::vector<int> hotKeys;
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

  static plat::testing::XvfbServer* server;
  Display* own = nullptr;
};

plat::testing::XvfbServer* FrameX11Test::server = nullptr;

}  // namespace

TEST_F(FrameX11Test, FramelessWindowMapsTakesAClickAndTurnsEnterIntoAHotKey) {
  X11Frame w;
  w.Create(nullptr, L"frame", WS_POPUP | WS_VISIBLE, 0, 200, 150, 300, 200);
  ASSERT_TRUE(w.GetHWND());
  const unsigned long xw = plat::GetX11Window(w.GetHWND());
  ASSERT_NE(xw, 0u);
  ASSERT_TRUE(plat::PumpUntil([&] { return Viewable(xw); }, kWaitMs));
  w.GetPaintManager().UpdateLayout();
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

  // A repaint of the button alone reaches the server as that part of the
  // window, and leaves the rest as it was.
  ok->SetBkColor(0xFFD02030);
  ASSERT_TRUE(plat::PumpUntil([&] { return PixelOnServer(xw, rc.left + 2, rc.top + 2) == 0xD02030; }, kWaitMs));
  EXPECT_EQ(PixelOnServer(xw, 5, 5), 0x1E6FD9u);
  EXPECT_EQ(PixelOnServer(xw, 250, 150), 0xFFFFFFu);

  SetForegroundWindow(w.GetHWND());
  plat::SyncBackend();
  input.TapKey(XK_Return);
  ASSERT_TRUE(plat::PumpUntil([&] { return !w.hotKeys.empty(); }, kWaitMs));
  EXPECT_EQ(w.hotKeys, (std::vector<int>{1005}));

  DestroyWindow(w.GetHWND());
  plat::SyncBackend();
  XSync(own, False);
  EXPECT_FALSE(Viewable(xw));
}
