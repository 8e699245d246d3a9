// The notification icon: states, tooltips, the animation, balloons, the
// pointer leaving the icon, and docking with a tray manager under Xvfb.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <thread>

#include "app/app_test_support.h"
#include "app/system_tray.h"
#include "app/tray_popup.h"
#include "platform/win/test_traymanager.h"
#include "platform/win/test_xserver.h"

namespace {

using namespace apptest;
using namespace plat;

class Tray : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    target.Watch({kTrayCallbackMessage});
    targetHwnd = CreateWindowExW(0, target.Name(), L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    CTrayStatus::GetInstance().Attach(&tray, targetHwnd);
  }
  void TearDown() override {
    CTrayStatus::GetInstance().Reset();
    tray.RemoveIcon();
    DestroyWindow(targetHwnd);
    ShellTest::TearDown();
  }
  TrayIconState Icon() {
    auto icons = GetTrayIcons();
    return icons.empty() ? TrayIconState() : icons[0];
  }
  int IconId() { return CTrayStatus::GetInstance().CurrentIconId(); }

  LogClass target{L"TrayTarget"};
  HWND targetHwnd = nullptr;
  CSystemTray tray;
};

TEST_F(Tray, StatesIconsAndTooltips) {
  CTrayStateTracker& tracker = CTrayStateTracker::GetInstance();
  tracker.Init();
  ASSERT_EQ(GetTrayIcons().size(), 1u);
  EXPECT_EQ(Icon().id, kTrayIconId);
  EXPECT_EQ(Icon().callback, kTrayCallbackMessage);
  EXPECT_EQ(Icon().hwnd, tray.m_hWnd);  // the tray window receives the events
  EXPECT_EQ(IconId(), 134);
  EXPECT_EQ(Icon().tip, L"");
  const struct {
    std::function<void()> step;
    int icon;
    const wchar_t* tip;
  } steps[] = {
      {[&] { tracker.OnLoginState(1, 0); }, 134, L"正在登录及初始化用户信息"},
      {[&] { tracker.OnLoginState(2, 1); }, 135, L"登录成功"},
      {[&] { tracker.OnLoginState(2, 2); }, 135, L"登录成功"},
      {[&] { tracker.SetTransferState(1); }, 136, L"正在传输"},
      {[&] { tracker.Tick(2); }, 137, L"正在传输"},
      {[&] { tracker.Tick(2); }, 138, L"正在传输"},
      {[&] { tracker.Tick(2); }, 139, L"正在传输"},
      {[&] { tracker.Tick(2); }, 136, L"正在传输"},  // four frames, then again
      {[&] { tracker.OnConnectionChanged(false); }, 134, L"与服务器连接失败"},
      {[&] { tracker.SetTransferState(1); }, 134, L"与服务器连接失败"},  // ignored while disconnected
      {[&] { tracker.Tick(2); }, 134, L"与服务器连接失败"},
      {[&] { tracker.SetTransferState(2); }, 134, L"与服务器连接失败"},
      {[&] { tracker.OnConnectionChanged(true); }, 135, L"与服务器连接成功"},
      {[&] { tracker.SetTransferState(2); }, 133, L"传输出错"},
      {[&] { tracker.SetTransferState(0); }, 135, L""},
      {[&] { tracker.OnLoginState(3, 2); }, 134, L"正在注销，请稍后"},
      {[&] { tracker.OnLoginState(5, 3); }, 134, L"未登录"},
  };
  int n = 0;
  for (const auto& s : steps) {
    s.step();
    EXPECT_EQ(IconId(), s.icon) << "step " << n;
    EXPECT_EQ(Icon().tip, s.tip) << "step " << n;
    ++n;
  }
  // A long tooltip keeps its first 127 characters.
  tray.SetTooltip(std::wstring(200, L'x').c_str());
  EXPECT_EQ(Icon().tip, std::wstring(127, L'x'));
}

TEST_F(Tray, BalloonsThatDoNotFitShowNothing) {
  CTrayStateTracker::GetInstance().Init();
  EXPECT_FALSE(tray.ShowBalloon(std::wstring(64, L't').c_str(), L"text", NIIF_INFO, 1000));
  EXPECT_FALSE(tray.ShowBalloon(L"title", std::wstring(256, L'x').c_str(), NIIF_INFO, 1000));
  EXPECT_TRUE(GetTrayBalloonLog().empty());
  EXPECT_TRUE(tray.ShowBalloon(std::wstring(63, L't').c_str(), std::wstring(255, L'x').c_str(), NIIF_INFO, 1000));
  EXPECT_EQ(GetTrayBalloonLog().size(), 1u);
  // The time-out reaches the target as the balloon's end.
  Advance(1000);
  EXPECT_EQ(target.Take(), (std::vector<std::string>{"0x8CE"}));
}

TEST_F(Tray, EventsReachTheTargetAndTheLeaveEventFollowsThePointer) {
  CTrayStateTracker::GetInstance().Init();
  const HWND own = tray.m_hWnd;
  ReportTrayMouse(own, kTrayIconId, WM_LBUTTONUP);
  ReportTrayMouse(own, kTrayIconId, WM_RBUTTONUP);
  Pump();
  EXPECT_EQ(target.Take().size(), 2u);
  // Another icon's events are not ours.
  EXPECT_EQ(tray.OnTrayNotification(999, WM_LBUTTONUP), 0);
  // The pointer rests on the icon: nothing; it leaves: event 675 within the 100 ms check.
  ReportTrayMouse(own, kTrayIconId, WM_MOUSEMOVE);
  Pump();
  target.Take();
  Advance(100);
  Advance(100);
  EXPECT_TRUE(target.Take().empty());
  InjectMouseMove(10, 10);
  Advance(100);
  std::vector<std::string> heard = target.Take();
  ASSERT_EQ(heard.size(), 1u);
  // Only one: the check stopped.
  Advance(500);
  EXPECT_TRUE(target.Take().empty());
}

TEST_F(Tray, TheAnchorIsTheMiddleOfTheIconsTop) {
  CTrayStateTracker::GetInstance().Init();
  const RECT icon = Icon().rect;
  POINT anchor{};
  ASSERT_TRUE(tray.GetIconAnchor(&anchor));
  EXPECT_EQ(anchor.x, (icon.left + icon.right) / 2);
  EXPECT_EQ(anchor.y, icon.top);
  // An icon nobody placed: the notification area stands in.
  CTrayIconPosition unknown;
  unknown.SetIcon(targetHwnd, 77);
  RECT rc{};
  EXPECT_FALSE(unknown.GetIconRect(&rc));
  const RECT area = GetDisplayModel().taskbar->notifyArea;
  EXPECT_EQ(rc.left, area.left);
  EXPECT_EQ(rc.bottom, area.bottom);
}

TEST_F(Tray, TheBalloonPopupSitsBesideTheIconAndReportsItsClick) {
  CTrayStateTracker::GetInstance().Init();
  InstallTrayPresenter();
  ASSERT_TRUE(tray.ShowBalloon(L"Veyra云盘", L"Veyra云盘正在为您上传文件,点我查看！", NIIF_INFO, 4000));
  CTrayPopupWnd* popup = GetTrayBalloonWnd();
  ASSERT_NE(popup, nullptr);
  HWND h = popup->GetHWND();
  EXPECT_TRUE(IsWindowVisible(h));
  RECT rc{};
  GetWindowRect(h, &rc);
  const RECT icon = Icon().rect;
  EXPECT_LE(rc.bottom, icon.top);  // above the icon
  EXPECT_LE(rc.left, (icon.left + icon.right) / 2);
  EXPECT_GE(rc.right, (icon.left + icon.right) / 2);
  EXPECT_EQ(TextOf(h, L"title"), L"Veyra云盘");
  SaveScreen(h, "tray_balloon");
  target.Take();
  // A click anywhere on it.
  POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
  InjectMouseMove(pt.x, pt.y);
  InjectMouseButton(VK_LBUTTON, true, pt.x, pt.y);
  InjectMouseButton(VK_LBUTTON, false, pt.x, pt.y);
  Pump();
  EXPECT_EQ(target.Take(), (std::vector<std::string>{"0x8CE"}));  // forwarded 2254
  EXPECT_FALSE(IsWindowVisible(h));
  UninstallTrayPresenter();
}

// Under a real X server: the icon docks with a tray manager, also one that
// comes after the icon, and a click on it arrives.
TEST_F(Tray, UnderXvfbTheIconDocksAndAClickArrives) {
  plat::testing::XvfbServer xvfb;
  if (!xvfb.Start(800, 600)) GTEST_SKIP() << "no Xvfb";
  ASSERT_TRUE(UseX11Backend(xvfb.DisplayName().c_str()));
  {
    CSystemTray xtray;
    CTrayStatus::GetInstance().Attach(&xtray, targetHwnd);
    CTrayStateTracker::GetInstance().Init();  // before any manager
    auto docked = [] {
      auto icons = GetTrayIcons();
      return !icons.empty() && icons[0].docked && icons[0].placed;
    };
    EXPECT_FALSE(plat::PumpUntil(docked, 300));
    plat::testing::SmallTrayManager manager(xvfb.DisplayName(), 0, 568, 800, 32, 600, 568, 200, 32);
    ASSERT_TRUE(manager.Ok());
    ASSERT_TRUE(plat::PumpUntil(docked, 10000));
    ASSERT_EQ(manager.Docked().size(), 1u);
    const RECT rc = GetTrayIcons()[0].rect;
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(manager.SlotOf(manager.Docked()[0], &x, &y, &w, &h));
    EXPECT_EQ(rc.left, x);
    EXPECT_EQ(rc.top, y);
    EXPECT_EQ(rc.right - rc.left, w);
    // The anchor follows the docked icon.
    POINT anchor{};
    xtray.GetIconAnchor(&anchor);
    EXPECT_EQ(anchor.x, x + w / 2);
    target.Take();
    plat::testing::XTestInput input(xvfb.DisplayName());
    ASSERT_TRUE(input.Ok());
    input.Click(x + w / 2, y + h / 2);
    ASSERT_TRUE(plat::PumpUntil([&] { return target.Take().size() >= 1; }, 10000));
    CTrayStatus::GetInstance().Attach(&tray, targetHwnd);
  }
  UseHeadlessBackend();
  // Nothing may use the server once it stops: every connection to it is
  // closed (the tray thread's included) before the test ends.
  EXPECT_EQ(GetX11Display(), nullptr);
}

// Whether the windows' connection holds a client message not yet read
// (the tray's click on its way in order).
Bool SeenClientMessage(Display*, XEvent* ev, XPointer seen) {
  if (ev->type == ClientMessage) *reinterpret_cast<bool*>(seen) = true;
  return False;  // taken out of the queue never
}

// Under a real X server: a click on the icon reaches the program after what
// the server told its windows before it (here another client's move of a
// window, as a desktop's minimise would be), even when the windows' thread
// was busy meanwhile and read neither first.
TEST_F(Tray, UnderXvfbAClickComesAfterWhatTheServerToldTheWindowsBeforeIt) {
  plat::testing::XvfbServer xvfb;
  if (!xvfb.Start(800, 600)) GTEST_SKIP() << "no Xvfb";
  ASSERT_TRUE(UseX11Backend(xvfb.DisplayName().c_str()));
  {
    CSystemTray xtray;
    CTrayStatus::GetInstance().Attach(&xtray, targetHwnd);
    CTrayStateTracker::GetInstance().Init();
    plat::testing::SmallTrayManager manager(xvfb.DisplayName(), 0, 568, 800, 32, 600, 568, 200, 32);
    ASSERT_TRUE(manager.Ok());
    ASSERT_TRUE(plat::PumpUntil(
        [] {
          auto icons = GetTrayIcons();
          return !icons.empty() && icons[0].docked && icons[0].placed;
        },
        10000));
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(manager.SlotOf(manager.Docked()[0], &x, &y, &w, &h));
    HWND moved = CreateWindowExW(0, target.Name(), L"moved", WS_POPUP | WS_VISIBLE, 100, 100, 200, 100, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_TRUE(moved);
    Display* own = XOpenDisplay(xvfb.DisplayName().c_str());
    ASSERT_NE(own, nullptr);
    const unsigned long movedX = GetX11Window(moved);
    ASSERT_TRUE(plat::PumpUntil(
        [&] {
          XWindowAttributes a{};
          return XGetWindowAttributes(own, movedX, &a) && a.map_state == IsViewable;
        },
        10000));
    RECT atClick{};
    bool clicked = false;
    target.SetHook([&](HWND hwnd, UINT msg, WPARAM, LPARAM, LRESULT*) {
      if (hwnd == targetHwnd && msg == kTrayCallbackMessage && !clicked) {
        clicked = true;
        GetWindowRect(moved, &atClick);
      }
      return false;
    });

    // Moved, then the click; this thread reads nothing until the click has
    // come: posted to it, or waiting on the windows' connection.
    XMoveWindow(own, movedX, 300, 250);
    XSync(own, False);
    plat::testing::XTestInput input(xvfb.DisplayName());
    ASSERT_TRUE(input.Ok());
    input.Click(x + w / 2, y + h / 2);
    Display* windows = static_cast<Display*>(GetX11Display());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool came = false;
    while (!came && std::chrono::steady_clock::now() < until) {
      MSG m;
      came = PeekMessageW(&m, nullptr, kTrayCallbackMessage, kTrayCallbackMessage, PM_NOREMOVE);
      XEventsQueued(windows, QueuedAfterReading);
      XEvent ev;
      XCheckIfEvent(windows, &ev, SeenClientMessage, reinterpret_cast<XPointer>(&came));
      if (!came) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(came) << "the click did not come";
    ASSERT_TRUE(plat::PumpUntil([&] { return clicked; }, 10000));
    EXPECT_EQ(atClick.left, 300) << "the click came before the move";
    EXPECT_EQ(atClick.top, 250);
    target.SetHook(nullptr);
    XCloseDisplay(own);
    DestroyWindow(moved);
    CTrayStatus::GetInstance().Attach(&tray, targetHwnd);
  }
  UseHeadlessBackend();
  EXPECT_EQ(GetX11Display(), nullptr);
}

}  // namespace
