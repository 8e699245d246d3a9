// The X11 back end under an Xvfb the tests start themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cwchar>
#include <functional>
#include <future>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/win/shadow_tiles.h"
#include "platform/win/test_support.h"
#include "platform/win/test_xserver.h"
#include "platform/win/window_table.h"

// Xlib's macros (None, Bool, ...) come after the test framework's names.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

using namespace plat;
using plat::testing::FakeTrayManager;
using plat::testing::LogClass;
using plat::testing::XTestInput;
using plat::testing::XvfbServer;

namespace {

constexpr unsigned kWaitMs = 10000;  // an upper bound for the server, not a pace

// Counts the deactivations (WM_ACTIVATE, WA_INACTIVE) of the window `menu`
// names when they come: a menu or pop-up closes on them.
void CountDeactivations(LogClass& cls, const HWND& menu, int& count) {
  cls.SetHook([&menu, &count](HWND hwnd, UINT msg, WPARAM wParam, LPARAM, LRESULT*) {
    if (hwnd == menu && msg == WM_ACTIVATE && LOWORD(wParam) == WA_INACTIVE) ++count;
    return false;
  });
}

class X11Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new XvfbServer;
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
    UseRealTicks();
    ASSERT_TRUE(UseX11Backend(server->DisplayName().c_str()));
    own = XOpenDisplay(server->DisplayName().c_str());
    ASSERT_NE(own, nullptr);
  }
  void TearDown() override {
    LetGoOfThePointer();
    if (own) XCloseDisplay(own);
    UseHeadlessBackend();
    EXPECT_EQ(GetX11Display(), nullptr);  // closed once no X window is left
  }
  // A plain pop-up, shown, viewable and given the keyboard.
  void ShowForegroundPopup(LogClass& cls, const wchar_t* title, HWND* out) {
    HWND w = CreateWindowExW(0, cls.Name(), title, WS_POPUP | WS_VISIBLE, 100, 120, 200, 100, nullptr, nullptr,
                             nullptr, nullptr);
    *out = w;
    ASSERT_TRUE(w);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(GetX11Window(w)); }, kWaitMs));
    SetForegroundWindow(w);
    SyncBackend();
  }
  // What a test that failed half way left holding the pointer, and its
  // windows, go before the next test, which would otherwise find its clicks
  // taken: the layer's capture and pop-up holds, the buttons the server
  // still has down, and the layer's grab.
  void LetGoOfThePointer() {
    ReleaseCapture();
    std::vector<HWND> holds;
    {
      win::Lock lock = win::LockTable();
      holds = win::WinTable().popupHolds;
    }
    for (HWND h : holds) win::EndPopupHold(h);
    if (own) {
      Window root = 0, child = 0;
      int rx = 0, ry = 0, wx = 0, wy = 0;
      unsigned mask = 0;
      XQueryPointer(own, DefaultRootWindow(own), &root, &child, &rx, &ry, &wx, &wy, &mask);
      for (unsigned button = 1; button <= 5; ++button)
        if (mask & (Button1Mask << (button - 1))) XTestInput(server->DisplayName()).Button(button, false);
    }
    if (auto* layer = static_cast<Display*>(GetX11Display())) {
      XUngrabPointer(layer, CurrentTime);
      XFlush(layer);
    }
    std::vector<HWND> left;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM list) {
          reinterpret_cast<std::vector<HWND>*>(list)->push_back(h);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&left));
    if (!HasFailure()) {
      EXPECT_TRUE(left.empty()) << "the test left windows";
    }
    for (HWND h : left) DestroyWindow(h);
    SyncBackend();
    PumpUntil([] { return false; }, 0);
  }

  bool Viewable(unsigned long xw) {
    XWindowAttributes a{};
    return XGetWindowAttributes(own, xw, &a) && a.map_state == IsViewable;
  }
  // The X window of a window the program showed, once the server shows it;
  // 0 when it does not.
  unsigned long ShownX(HWND w) {
    const unsigned long xw = GetX11Window(w);
    return xw && PumpUntil([&] { return Viewable(xw); }, kWaitMs) ? xw : 0;
  }
  // A window of `cls` at `r` given `shadow`, shown: its X window once the
  // server shows it, 0 when it does not.
  unsigned long ShowShadowed(const LogClass& cls, const wchar_t* text, RECT r, const DropShadow& shadow, HWND* w) {
    *w = CreateWindowExW(0, cls.Name(), text, WS_POPUP, r.left, r.top, r.right - r.left, r.bottom - r.top, nullptr,
                         nullptr, nullptr, nullptr);
    if (!*w || !SetWindowDropShadow(*w, &shadow)) return 0;
    ShowWindow(*w, SW_SHOW);
    return ShownX(*w);
  }
  // The server's pixel at a screen point (0xRRGGBB).
  unsigned long ScreenPixel(int x, int y) {
    XImage* img = XGetImage(own, DefaultRootWindow(own), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return 0xFFFFFFFF;
    const unsigned long p = XGetPixel(img, 0, 0) & 0xFFFFFF;
    XDestroyImage(img);
    return p;
  }

  // Until what the program and the desktop were asked has been done.
  virtual void SettleDesktop() {
    XSync(own, False);
    SyncBackend();
    PumpUntil([] { return false; }, 0);
  }
  // Until the window manager, if any, has done what it was asked; takes
  // no message of the program's.
  virtual void ManagerDone() {}
  void PressesElsewhereCloseAHeldPopUp();
  // A shown window made again as a compositor comes and goes (the bodies
  // below the stand-in compositor).
  void MadeAgainKeepsTheKeyboardWhereItWas();
  void MadeAgainKeepsItsXWindowWhileAButtonIsDown();
  void EveryShownWindowFollowsAFlappingCompositorInNestedRuns();
  enum class Leave { Hidden, Destroyed, Minimised };
  void HandsTheServersKeyboardOnBeforeItLeaves(std::initializer_list<Leave> ways);

  static XvfbServer* server;
  Display* own = nullptr;
};

XvfbServer* X11Test::server = nullptr;

using Log = std::vector<std::string>;

struct SeenMessage {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

// A WM_PAINT hook's work: the window's face in one colour.
void PaintOneColour(HWND hwnd, double red, double green, double blue) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  cairo_set_source_rgb(dc->cr, red, green, blue);
  cairo_paint(dc->cr);
  EndPaint(hwnd, &ps);
}

}  // namespace

TEST_F(X11Test, FramelessWindowMapsShowsItsPixelsAndTakesClicksAndKeys) {
  LogClass cls(L"X11Frameless", CS_DBLCLKS);
  std::vector<SeenMessage> seen;
  cls.SetHook([&](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT* r) {
    switch (msg) {
      case WM_PAINT:
        PaintOneColour(hwnd, 1.0, 0.5, 0.0);
        *r = 0;
        return true;
      case WM_LBUTTONDOWN:
      case WM_LBUTTONUP:
      case WM_KEYDOWN:
      case WM_KEYUP:
      case WM_CHAR:
        seen.push_back(SeenMessage{msg, wp, lp});
        return false;
      default:
        return false;
    }
  });
  HWND w = CreateWindowExW(0, cls.Name(), L"Frameless", WS_POPUP | WS_VISIBLE, 100, 120, 300, 200, nullptr,
                           nullptr, nullptr, nullptr);
  ASSERT_TRUE(w);
  const unsigned long xw = ShownX(w);
  ASSERT_NE(xw, 0u);
  // Undecorated: the window asks the window manager for no frame.
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  ASSERT_EQ(XGetWindowProperty(own, xw, XInternAtom(own, "_MOTIF_WM_HINTS", False), 0, 5, False, AnyPropertyType,
                               &type, &format, &n, &after, &data),
            Success);
  ASSERT_TRUE(data);
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(reinterpret_cast<long*>(data)[2], 0);  // no decorations
  XFree(data);
  // What the window painted is what the server shows.
  ASSERT_TRUE(PumpUntil([&] { return ScreenPixel(250, 220) == 0xFF7F00 || ScreenPixel(250, 220) == 0xFF8000; },
                        kWaitMs));

  XTestInput input(server->DisplayName());
  ASSERT_TRUE(input.Ok());
  input.Click(130, 150);
  ASSERT_TRUE(PumpUntil([&] { return seen.size() >= 2; }, kWaitMs));
  ASSERT_EQ(seen[0].msg, static_cast<UINT>(WM_LBUTTONDOWN));
  EXPECT_EQ(GET_X_LPARAM(seen[0].lParam), 30);
  EXPECT_EQ(GET_Y_LPARAM(seen[0].lParam), 30);
  EXPECT_EQ(seen[1].msg, static_cast<UINT>(WM_LBUTTONUP));
  EXPECT_EQ(GetActiveWindow(), w);

  // Keys go through the input method to the focused window.
  seen.clear();
  SetForegroundWindow(w);
  SyncBackend();
  input.TapKey(XK_a);
  input.TapKey(XK_b, {XK_Shift_L});
  input.TapKey(XK_Return);
  auto count = [&](UINT msg) {
    return std::count_if(seen.begin(), seen.end(), [&](const SeenMessage& s) { return s.msg == msg; });
  };
  ASSERT_TRUE(PumpUntil([&] { return count(WM_CHAR) >= 3 && count(WM_KEYUP) >= 4; }, kWaitMs));
  std::vector<std::pair<UINT, WPARAM>> got;
  for (const SeenMessage& s : seen)
    if (s.msg == WM_KEYDOWN || s.msg == WM_CHAR) got.emplace_back(s.msg, s.wParam);
  const std::vector<std::pair<UINT, WPARAM>> expected = {
      {WM_KEYDOWN, 'A'}, {WM_CHAR, 'a'}, {WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, 'B'},
      {WM_CHAR, 'B'},    {WM_KEYDOWN, VK_RETURN}, {WM_CHAR, '\r'}};
  EXPECT_EQ(got, expected);

  // A shape reaches the server.
  ASSERT_TRUE(SetWindowRgn(w, CreateRoundRectRgn(0, 0, 301, 201, 10, 10), TRUE));
  SyncBackend();
  int count2 = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(own, xw, ShapeBounding, &count2, &ordering);
  EXPECT_GT(count2, 1);
  if (rects) XFree(rects);

  DestroyWindow(w);
  SyncBackend();
  XWindowAttributes a{};
  XSync(own, False);
  EXPECT_FALSE(Viewable(xw));
  (void)a;
}

// The left and right modifier keys are told apart by their key codes, in the
// thread's key state as its key messages are taken and in the async state.
TEST_F(X11Test, LeftAndRightModifiersAreToldApartByTheirKeyCodes) {
  struct Pair {
    WPARAM generic;
    int left, right;
    KeySym leftSym, rightSym;
  };
  const Pair pairs[] = {{VK_CONTROL, VK_LCONTROL, VK_RCONTROL, XK_Control_L, XK_Control_R},
                        {VK_SHIFT, VK_LSHIFT, VK_RSHIFT, XK_Shift_L, XK_Shift_R},
                        {VK_MENU, VK_LMENU, VK_RMENU, XK_Alt_L, XK_Alt_R}};
  // Per key message of a modifier: down, then left, right and generic as
  // the thread's key state has them while the message is handled.
  std::vector<std::vector<int>> seen;
  LogClass cls(L"X11Sides");
  cls.SetHook([&](HWND, UINT msg, WPARAM wp, LPARAM, LRESULT*) {
    const bool down = msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN;
    if (!down && msg != WM_KEYUP && msg != WM_SYSKEYUP) return false;
    for (const Pair& p : pairs)
      if (p.generic == wp)
        seen.push_back({down ? 1 : 0, (GetKeyState(p.left) & 0x8000) ? 1 : 0, (GetKeyState(p.right) & 0x8000) ? 1 : 0,
                        (GetKeyState(static_cast<int>(p.generic)) & 0x8000) ? 1 : 0});
    return false;
  });
  HWND w = nullptr;
  ASSERT_NO_FATAL_FAILURE(ShowForegroundPopup(cls, L"Sides", &w));
  XTestInput input(server->DisplayName());
  ASSERT_TRUE(input.Ok());
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.generic);
    seen.clear();
    input.Key(p.rightSym, true);
    input.Sync();
    ASSERT_TRUE(PumpUntil([&] { return seen.size() == 1; }, kWaitMs));
    EXPECT_TRUE(GetAsyncKeyState(p.right) & 0x8000);
    EXPECT_FALSE(GetAsyncKeyState(p.left) & 0x8000);
    input.Key(p.leftSym, true);
    input.Key(p.rightSym, false);
    input.Key(p.leftSym, false);
    input.Sync();
    ASSERT_TRUE(PumpUntil([&] { return seen.size() == 4; }, kWaitMs));
    // Right down; left down too; right up with left held; left up.
    const std::vector<std::vector<int>> expected = {{1, 0, 1, 1}, {1, 1, 1, 1}, {0, 1, 0, 1}, {0, 0, 0, 0}};
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(GetAsyncKeyState(p.right) & 0x8000);
    EXPECT_FALSE(GetAsyncKeyState(static_cast<int>(p.generic)) & 0x8000);
  }
  DestroyWindow(w);
}

// The journeys' driver may be held between a key's press and its release
// for longer than the server's repeat delay on a loaded machine; the key
// still comes out once, as the person's tap it stands for.
TEST_F(X11Test, AKeyTheDriverHoldsPastTheRepeatDelayComesOutOnce) {
  int downs = 0, ups = 0;
  LogClass cls(L"X11Held");
  cls.SetHook([&](HWND, UINT msg, WPARAM wp, LPARAM, LRESULT*) {
    if (wp == 'D' && msg == WM_KEYDOWN) ++downs;
    if (wp == 'D' && msg == WM_KEYUP) ++ups;
    return false;
  });
  HWND w = nullptr;
  ASSERT_NO_FATAL_FAILURE(ShowForegroundPopup(cls, L"Held", &w));
  unsigned delay = 0, interval = 0;
  ASSERT_TRUE(XkbGetAutoRepeatRate(own, XkbUseCoreKbd, &delay, &interval));
  XTestInput input(server->DisplayName());
  ASSERT_TRUE(input.Ok());
  input.Key(XK_d, true);
  // Held as a descheduled driver holds it: past the delay and a few repeats.
  std::this_thread::sleep_for(std::chrono::milliseconds(delay + 4 * interval));
  input.Key(XK_d, false);
  ASSERT_TRUE(PumpUntil([&] { return ups > 0; }, kWaitMs));
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(ups, 1);
  DestroyWindow(w);
}

// Keys released while another client held the keyboard (a window manager's
// Alt+Tab, a screen lock) are released here too once the window has the
// keyboard back: the next key is a plain one, not one with Alt held.
TEST_F(X11Test, KeysReleasedWhileAnotherClientHeldTheKeyboardDoNotStayDown) {
  std::vector<std::pair<UINT, WPARAM>> seen;
  LogClass cls(L"X11Grabbed");
  cls.SetHook([&](HWND, UINT msg, WPARAM wp, LPARAM, LRESULT*) {
    if (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN || msg == WM_KEYUP || msg == WM_SYSKEYUP) seen.emplace_back(msg, wp);
    return false;
  });
  HWND w = CreateWindowExW(0, cls.Name(), L"Grabbed", WS_POPUP | WS_VISIBLE, 100, 120, 200, 100, nullptr, nullptr,
                           nullptr, nullptr);
  ASSERT_TRUE(w);
  ASSERT_TRUE(PumpUntil([&] { return Viewable(GetX11Window(w)); }, kWaitMs));
  SetForegroundWindow(w);
  SetFocus(w);
  SyncBackend();
  XTestInput input(server->DisplayName());
  ASSERT_TRUE(input.Ok());
  const struct {
    KeySym sym;
    int vk, generic;
  } keys[] = {{XK_Alt_L, VK_LMENU, VK_MENU}, {XK_Control_R, VK_RCONTROL, VK_CONTROL}, {XK_Shift_L, VK_LSHIFT, VK_SHIFT}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.vk);
    seen.clear();
    input.Key(k.sym, true);
    input.Sync();
    ASSERT_TRUE(PumpUntil([&] { return !seen.empty(); }, kWaitMs));
    ASSERT_TRUE(GetKeyState(k.generic) & 0x8000);
    // Another client takes the keyboard; the key goes up meanwhile.
    ASSERT_EQ(XGrabKeyboard(own, DefaultRootWindow(own), False, GrabModeAsync, GrabModeAsync, CurrentTime),
              GrabSuccess);
    XSync(own, False);
    input.Key(k.sym, false);
    input.Sync();
    XUngrabKeyboard(own, CurrentTime);
    XSync(own, False);
    seen.clear();
    input.TapKey(XK_Return);
    input.Sync();
    ASSERT_TRUE(PumpUntil([&] {
      return std::find(seen.begin(), seen.end(), std::make_pair(UINT{WM_KEYUP}, WPARAM{VK_RETURN})) != seen.end();
    }, kWaitMs));
    EXPECT_NE(std::find(seen.begin(), seen.end(), std::make_pair(UINT{WM_KEYDOWN}, WPARAM{VK_RETURN})), seen.end())
        << "Return came with the released key still down";
    EXPECT_FALSE(GetKeyState(k.generic) & 0x8000);
    EXPECT_FALSE(GetKeyState(k.vk) & 0x8000);
    EXPECT_FALSE(GetAsyncKeyState(k.generic) & 0x8000);
  }
  DestroyWindow(w);
}

// When the program moves the keyboard on from the window that had it (a
// box gives it back to the window below before it goes), the server's
// keyboard follows at once: a key typed as the box goes reaches the window
// below, not the root window the server would fall back to.
TEST_F(X11Test, TheServersKeyboardFollowsWhenTheProgramMovesItOn) {
  std::vector<std::pair<HWND, WPARAM>> keys;
  LogClass cls(L"X11Follows");
  cls.SetHook([&](HWND hwnd, UINT msg, WPARAM wp, LPARAM, LRESULT*) {
    if (msg == WM_KEYDOWN) keys.emplace_back(hwnd, wp);
    return false;
  });
  HWND below = CreateWindowExW(0, cls.Name(), L"below", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr, nullptr,
                               nullptr, nullptr);
  HWND box = CreateWindowExW(0, cls.Name(), L"box", WS_POPUP | WS_VISIBLE, 150, 150, 200, 100, below, nullptr,
                             nullptr, nullptr);
  ASSERT_TRUE(below && box);
  const unsigned long belowX = GetX11Window(below), boxX = GetX11Window(box);
  ASSERT_TRUE(PumpUntil([&] { return Viewable(belowX) && Viewable(boxX); }, kWaitMs));
  SetForegroundWindow(box);
  SyncBackend();
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(own, &focus, &revert);
  ASSERT_EQ(focus, boxX);

  SetFocus(below);  // as a box does just before it goes
  DestroyWindow(box);
  SyncBackend();
  XGetInputFocus(own, &focus, &revert);
  EXPECT_EQ(focus, belowX);
  XTestInput input(server->DisplayName());
  ASSERT_TRUE(input.Ok());
  input.TapKey(XK_Escape);
  input.Sync();
  ASSERT_TRUE(PumpUntil([&] { return !keys.empty(); }, kWaitMs)) << "the key was lost";
  EXPECT_EQ(keys.front(), std::make_pair(below, WPARAM{VK_ESCAPE}));
  DestroyWindow(below);
}

// A window with the server's keyboard that hides, goes or is minimised
// hands it to the window the program activates next before it leaves the
// screen: when the server (or its window manager) takes it off, the
// keyboard is already there, so no key typed in between falls to no window
// (nor to another program's window the person was in before, which a
// manager would pick).
void X11Test::HandsTheServersKeyboardOnBeforeItLeaves(std::initializer_list<Leave> ways) {
  const Window other = XCreateSimpleWindow(own, DefaultRootWindow(own), 600, 450, 200, 150, 0, 0, 0xFFFFFF);
  XMapWindow(own, other);
  XSync(own, False);
  ASSERT_TRUE(PumpUntil([&] { return Viewable(other); }, kWaitMs));
  LogClass cls(L"X11HandsOn");
  Window focusAtLeave = 0;
  HWND box = nullptr;
  bool leaving = false;
  cls.SetHook([&](HWND hwnd, UINT msg, WPARAM, LPARAM lp, LRESULT*) {
    if (leaving && hwnd == box && msg == WM_WINDOWPOSCHANGED &&
        ((reinterpret_cast<WINDOWPOS*>(lp)->flags & SWP_HIDEWINDOW) || IsIconic(hwnd))) {
      leaving = false;
      // What the server holds once it, and the manager, have taken the
      // program's requests so far.
      XSync(static_cast<Display*>(GetX11Display()), False);
      ManagerDone();
      int revert = 0;
      XGetInputFocus(own, &focusAtLeave, &revert);
    }
    return false;
  });
  for (Leave way : ways) {
    SCOPED_TRACE(way == Leave::Hidden ? "hidden" : way == Leave::Destroyed ? "destroyed" : "minimised");
    HWND below = CreateWindowExW(0, cls.Name(), L"below", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr,
                                 nullptr, nullptr, nullptr);
    // A manager minimises an owned window with its owner: the one
    // minimised is a window of its own.
    box = CreateWindowExW(0, cls.Name(), L"box", WS_POPUP | WS_VISIBLE, 150, 150, 200, 100,
                          way == Leave::Minimised ? nullptr : below, nullptr, nullptr, nullptr);
    ASSERT_TRUE(below && box);
    const unsigned long belowX = GetX11Window(below), boxX = GetX11Window(box);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(belowX) && Viewable(boxX); }, kWaitMs));
    plat::testing::DesktopRestore(own, other);  // the person goes to another program
    SettleDesktop();
    SetForegroundWindow(box);
    SettleDesktop();
    focusAtLeave = 0;
    leaving = true;
    switch (way) {
      case Leave::Hidden: ShowWindow(box, SW_HIDE); break;
      case Leave::Destroyed: DestroyWindow(box); break;
      case Leave::Minimised: ShowWindow(box, SW_MINIMIZE); break;
    }
    EXPECT_FALSE(leaving);
    EXPECT_EQ(focusAtLeave, belowX);
    EXPECT_EQ(GetActiveWindow(), below);
    if (way != Leave::Destroyed) DestroyWindow(box);
    DestroyWindow(below);
    SyncBackend();
  }
  XDestroyWindow(own, other);
  XSync(own, False);
}

TEST_F(X11Test, AWindowThatGoesHandsTheServersKeyboardOnBeforeItLeaves) {
  HandsTheServersKeyboardOnBeforeItLeaves({Leave::Hidden, Leave::Destroyed});
}

// A pop-up (a menu) given the foreground keeps it, whatever the focus did
// before: the last pop-up was destroyed, the focus went to the root window
// under the pointer (the pointer's window then hears focus news it has no
// part in), or the program moved the focus just before and the server's
// news of that move arrives after the pop-up took the focus.
TEST_F(X11Test, APopUpGivenTheForegroundKeepsItHoweverTheFocusWentBefore) {
  LogClass cls(L"X11FocusMain", CS_DBLCLKS);
  LogClass popupCls(L"X11FocusPopup", 0);
  HWND popup = nullptr;
  int popupDeactivations = 0;
  CountDeactivations(popupCls, popup, popupDeactivations);
  HWND main = CreateWindowExW(0, cls.Name(), L"Main", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr, nullptr,
                              nullptr, nullptr);
  ASSERT_TRUE(main);
  ASSERT_TRUE(PumpUntil([&] { return Viewable(GetX11Window(main)); }, kWaitMs));
  XTestInput input(server->DisplayName());
  ASSERT_TRUE(input.Ok());

  enum class Before { PopupDestroyed, FocusOnRoot, ProgramMovedIt };
  for (Before before : {Before::PopupDestroyed, Before::FocusOnRoot, Before::ProgramMovedIt, Before::PopupDestroyed,
                        Before::FocusOnRoot, Before::ProgramMovedIt}) {
    SCOPED_TRACE(static_cast<int>(before));
    const POINT at{200 + static_cast<int>(before) * 20, 180};
    input.MoveTo(at.x, at.y);
    if (before == Before::FocusOnRoot) {
      // Another program (or a click on the desktop) leaves the keyboard to
      // the root: the window under the pointer hears of each change.
      XSetInputFocus(own, PointerRoot, RevertToPointerRoot, CurrentTime);
      XSync(own, False);
      SyncBackend();
      ASSERT_TRUE(PumpUntil([&] { return GetActiveWindow() == nullptr; }, kWaitMs));
    }
    if (before == Before::ProgramMovedIt) SetForegroundWindow(main);  // its news still on the way
    popupDeactivations = 0;
    popup = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, popupCls.Name(), L"Popup", WS_POPUP, at.x, at.y, 120,
                            160, main, nullptr, nullptr, nullptr);
    ASSERT_TRUE(popup);
    ShowWindow(popup, SW_SHOW);
    SetForegroundWindow(popup);
    const unsigned long xw = ShownX(popup);
    ASSERT_NE(xw, 0u);
    // Every focus event the server made up to here has been taken.
    XSync(own, False);
    SyncBackend();
    PumpUntil([] { return false; }, 0);
    EXPECT_EQ(GetActiveWindow(), popup);
    EXPECT_EQ(popupDeactivations, 0);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(own, &focus, &revert);
    EXPECT_EQ(focus, xw);
    DestroyWindow(popup);
    popup = nullptr;
    // The keyboard goes back to the window below, on the server too.
    SyncBackend();
    EXPECT_EQ(GetActiveWindow(), main);
    XGetInputFocus(own, &focus, &revert);
    EXPECT_EQ(focus, GetX11Window(main));
  }
  DestroyWindow(main);
  SyncBackend();
}

// Without a window manager the server stacks as the program does: a pop-up
// shown over its owner (a drop-down of a topmost window, a menu, a box owned
// by a window) is above it in the server's order, stays there when the owner
// is brought forward, and names its owner for window managers.
TEST_F(X11Test, APopUpShowsAboveItsOwnerWithoutAWindowManager) {
  LogClass cls(L"X11StackOwner");
  LogClass popupCls(L"X11StackPopup");
  struct Case {
    const char* what;
    DWORD ownerEx;
    DWORD popupStyle, popupEx;
  } cases[] = {
      {"drop-down of a topmost window", WS_EX_TOPMOST, WS_POPUP, WS_EX_TOOLWINDOW},
      {"menu of a plain window", 0, WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST},
      {"box owned by a topmost window", WS_EX_TOPMOST, WS_OVERLAPPEDWINDOW, WS_EX_WINDOWEDGE},
      {"box owned by a plain window", 0, WS_OVERLAPPEDWINDOW, 0},
  };
  // Bottom first, as the server keeps its children.
  auto order = [&] {
    std::vector<unsigned long> out;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(own, DefaultRootWindow(own), &root, &parent, &children, &count)) {
      out.assign(children, children + count);
      XFree(children);
    }
    return out;
  };
  auto above = [&](unsigned long upper, unsigned long lower) {
    const auto z = order();
    const auto u = std::find(z.begin(), z.end(), upper), l = std::find(z.begin(), z.end(), lower);
    return u != z.end() && l != z.end() && u > l;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Another window of the program stands over the owner first.
    HWND other = CreateWindowExW(c.ownerEx, cls.Name(), L"other", WS_POPUP | WS_VISIBLE, 300, 100, 200, 200, nullptr,
                                 nullptr, nullptr, nullptr);
    HWND owner = CreateWindowExW(c.ownerEx, cls.Name(), L"owner", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_TRUE(other && owner);
    SetWindowPos(other, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    HWND popup = CreateWindowExW(c.popupEx, popupCls.Name(), L"", c.popupStyle, 150, 150, 120, 160, owner, nullptr,
                                 nullptr, nullptr);
    ASSERT_TRUE(popup);
    ShowWindow(popup, SW_SHOW);
    const unsigned long ownerX = GetX11Window(owner), popupX = GetX11Window(popup), otherX = GetX11Window(other);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(ownerX) && Viewable(popupX) && Viewable(otherX); }, kWaitMs));
    SyncBackend();
    EXPECT_TRUE(above(popupX, ownerX));
    Window transientFor = 0;
    EXPECT_TRUE(XGetTransientForHint(own, popupX, &transientFor));
    EXPECT_EQ(transientFor, ownerX);
    // The owner comes forward (as a click on it brings it): the pop-up with it.
    SetWindowPos(owner, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SyncBackend();
    EXPECT_TRUE(above(ownerX, otherX));
    EXPECT_TRUE(above(popupX, ownerX));
    DestroyWindow(popup);
    DestroyWindow(owner);
    DestroyWindow(other);
    SyncBackend();
  }
}

// Without a window manager a dialog box holds its owner's input: presses
// and the wheel on the owner reach none of its controls and do not bring it
// up (the dialog stays above it and keeps the keyboard), the keyboard
// handed to the owner goes on to the dialog, the keys go to the dialog
// (Escape ends it), and the dialog tells window managers it is modal.
// Afterwards the owner takes clicks again.
TEST_F(X11Test, ADialogBoxHoldsItsOwnersInputWithoutAWindowManager) {
  LogClass cls(L"X11ModalOwner");
  HWND owner = nullptr, control = nullptr;
  std::vector<UINT> ownerInput;  // what the owner and its control took
  cls.SetHook([&](HWND hwnd, UINT msg, WPARAM, LPARAM, LRESULT*) {
    const bool input = (msg >= WM_MOUSEMOVE && msg <= WM_MOUSEHWHEEL) || (msg >= WM_KEYDOWN && msg <= WM_SYSCHAR);
    if (input && msg != WM_MOUSEMOVE && (hwnd == owner || hwnd == control)) ownerInput.push_back(msg);
    return false;
  });
  owner = CreateWindowExW(0, cls.Name(), L"owner", WS_POPUP | WS_VISIBLE, 100, 100, 600, 400, nullptr, nullptr,
                          nullptr, nullptr);
  control = CreateWindowExW(0, cls.Name(), L"control", WS_CHILD | WS_VISIBLE, 10, 10, 100, 30, owner, nullptr,
                            nullptr, nullptr);
  ASSERT_TRUE(owner && control);
  const unsigned long ownerX = GetX11Window(owner);
  ASSERT_TRUE(PumpUntil([&] { return Viewable(ownerX); }, kWaitMs));
  XTestInput input(server->DisplayName());
  ASSERT_TRUE(input.Ok());
  auto above = [&](unsigned long upper, unsigned long lower) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(own, DefaultRootWindow(own), &root, &parent, &children, &count)) return false;
    const std::vector<unsigned long> z(children, children + count);
    XFree(children);
    const auto u = std::find(z.begin(), z.end(), upper), l = std::find(z.begin(), z.end(), lower);
    return u != z.end() && l != z.end() && u > l;
  };

  // Inside the dialog's own loop: once it shows, presses on the owner's
  // control and on the owner and the wheel over it, all taken; then one on
  // the dialog.
  struct Run {
    std::function<void(HWND)> shown, pressed;
  } run;
  Window focus = 0;
  int revert = 0;
  run.shown = [&](HWND dialog) {
    const unsigned long dialogX = GetX11Window(dialog);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(dialogX); }, kWaitMs));
    EXPECT_FALSE(IsWindowEnabled(owner));
    Window transientFor = 0;
    EXPECT_TRUE(XGetTransientForHint(own, dialogX, &transientFor));
    EXPECT_EQ(transientFor, ownerX);
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(own, dialogX, XInternAtom(own, "_NET_WM_STATE", False), 0, 16, False, XA_ATOM,
                                 &type, &format, &n, &after, &data),
              Success);
    const Atom modal = XInternAtom(own, "_NET_WM_STATE_MODAL", False);
    const Atom* states = reinterpret_cast<Atom*>(data);
    EXPECT_TRUE(data && std::find(states, states + n, modal) != states + n);
    if (data) XFree(data);
    input.Click(150, 125);
    input.Click(400, 150);
    input.Click(150, 125, 4);
    input.Sync();
    SyncBackend();
    PumpUntil([] { return false; }, 0);
    EXPECT_TRUE(ownerInput.empty()) << ownerInput.size();
    EXPECT_TRUE(above(dialogX, ownerX));
    EXPECT_EQ(GetActiveWindow(), dialog);
    XGetInputFocus(own, &focus, &revert);
    EXPECT_EQ(focus, dialogX);
    input.Click(400, 300);
  };
  run.pressed = [&](HWND dialog) {
    // A window manager handing the keyboard to the owner: it goes on to the dialog.
    XSetInputFocus(own, ownerX, RevertToParent, CurrentTime);
    XSync(own, False);
    EXPECT_TRUE(PumpUntil(
        [&] {
          XGetInputFocus(own, &focus, &revert);
          return focus == GetX11Window(dialog) && GetActiveWindow() == dialog;
        },
        kWaitMs));
    // The keys go to the dialog: Escape is its cancel.
    input.TapKey(XK_Escape);
  };
  const plat::testing::EmptyTemplate tmpl(WS_POPUP | WS_VISIBLE | DS_CENTER, 100, 80);
  const INT_PTR result = DialogBoxIndirectParamW(
      nullptr, tmpl.get(), control,
      [](HWND dialog, UINT msg, WPARAM wp, LPARAM lp) -> INT_PTR {
        constexpr UINT kShown = WM_APP + 1;
        auto* r = reinterpret_cast<Run*>(GetWindowLongPtrW(dialog, DWLP_USER));
        switch (msg) {
          case WM_INITDIALOG:
            SetWindowLongPtrW(dialog, DWLP_USER, lp);
            PostMessageW(dialog, kShown, 0, 0);
            // A run whose input went astray ends failed, not never.
            SetTimer(dialog, 1, 4 * kWaitMs, nullptr);
            return TRUE;
          case WM_TIMER:
            EndDialog(dialog, IDABORT);
            return TRUE;
          case kShown:
            r->shown(dialog);
            return TRUE;
          case WM_LBUTTONDOWN:
            r->pressed(dialog);
            return TRUE;
          case WM_COMMAND:
            if (LOWORD(wp) == IDCANCEL) EndDialog(dialog, IDCANCEL);
            return TRUE;
          default:
            return FALSE;
        }
      },
      reinterpret_cast<LPARAM>(&run));
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_TRUE(ownerInput.empty());
  // Given back: the control takes the next click.
  EXPECT_TRUE(IsWindowEnabled(owner));
  input.Click(150, 125);
  EXPECT_TRUE(PumpUntil([&] { return std::count(ownerInput.begin(), ownerInput.end(), WM_LBUTTONDOWN) == 1; },
                        kWaitMs));
  DestroyWindow(owner);
  SyncBackend();
}

TEST_F(X11Test, TaskbarWindowsComeFromTheTrayManagerAndTheWorkAreaFromTheRoot) {
  // No tray manager: no taskbar windows.
  SyncBackend();
  EXPECT_EQ(FindWindowW(L"Shell_TrayWnd", nullptr), nullptr);
  MONITORINFO info;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info));
  EXPECT_EQ(info.rcMonitor.right, 1024);
  EXPECT_EQ(info.rcMonitor.bottom, 768);

  // A panel along the bottom with a tray manager at its right end.
  auto tray = std::make_unique<FakeTrayManager>(server->DisplayName(), 0, 740, 1024, 28, 900, 742, 120, 24);
  ASSERT_TRUE(tray->Ok());
  ASSERT_TRUE(PumpUntil([] { return FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr; }, kWaitMs));
  HWND bar = FindWindowW(L"Shell_TrayWnd", nullptr);
  HWND notify = FindWindowExW(bar, nullptr, L"TrayNotifyWnd", nullptr);
  ASSERT_TRUE(notify);
  RECT r;
  GetWindowRect(bar, &r);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 740);
  EXPECT_EQ(r.right, 1024);
  GetWindowRect(notify, &r);
  EXPECT_EQ(r.left, 900);
  EXPECT_EQ(r.top, 742);
  EXPECT_EQ(r.right, 1020);
  EXPECT_EQ(r.bottom, 766);

  // The desktop's work area.
  long area[4] = {0, 0, 1024, 740};
  XChangeProperty(own, DefaultRootWindow(own), XInternAtom(own, "_NET_WORKAREA", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(area), 4);
  XSync(own, False);
  RECT work{};
  ASSERT_TRUE(PumpUntil(
      [&] {
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        return work.bottom == 740;
      },
      kWaitMs));

  // The manager goes: so do the taskbar windows.
  tray.reset();
  EXPECT_TRUE(PumpUntil([] { return FindWindowW(L"Shell_TrayWnd", nullptr) == nullptr; }, kWaitMs));
  XDeleteProperty(own, DefaultRootWindow(own), XInternAtom(own, "_NET_WORKAREA", False));
  XSync(own, False);
}

namespace {

// Atoms of a window's list property.
std::vector<Atom> AtomList(Display* d, unsigned long w, const char* name) {
  std::vector<Atom> out;
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 64, False, AnyPropertyType, &type, &format, &n,
                         &after, &data) == Success &&
      data && format == 32) {
    for (unsigned long i = 0; i < n; ++i) out.push_back(reinterpret_cast<Atom*>(data)[i]);
  }
  if (data) XFree(data);
  return out;
}

}  // namespace

TEST_F(X11Test, WindowTypesTopmostAndOpacityReachTheServer) {
  LogClass cls(L"X11Kinds");
  HWND tool = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_LAYERED, cls.Name(), L"menu",
                              WS_POPUP | WS_VISIBLE, 10, 10, 80, 60, nullptr, nullptr, nullptr, nullptr);
  HWND normal = CreateWindowExW(0, cls.Name(), L"normal \u4e2d", WS_POPUP | WS_VISIBLE, 200, 10, 80, 60, nullptr,
                                nullptr, nullptr, nullptr);
  const unsigned long toolX = GetX11Window(tool);
  const unsigned long normalX = GetX11Window(normal);
  ASSERT_TRUE(PumpUntil([&] { return Viewable(toolX) && Viewable(normalX); }, kWaitMs));
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(own, toolX, &a));
  EXPECT_TRUE(a.override_redirect);  // a topmost tool pop-up (menus, tips) is not managed
  ASSERT_TRUE(XGetWindowAttributes(own, normalX, &a));
  EXPECT_FALSE(a.override_redirect);
  const Atom above = XInternAtom(own, "_NET_WM_STATE_ABOVE", False);
  auto states = AtomList(own, toolX, "_NET_WM_STATE");
  EXPECT_NE(std::find(states.begin(), states.end(), above), states.end());
  states = AtomList(own, normalX, "_NET_WM_STATE");
  EXPECT_EQ(std::find(states.begin(), states.end(), above), states.end());
  SetWindowPos(normal, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SyncBackend();
  states = AtomList(own, normalX, "_NET_WM_STATE");
  EXPECT_NE(std::find(states.begin(), states.end(), above), states.end());
  // The title goes as UTF-8.
  char* name = nullptr;
  ASSERT_TRUE(XFetchName(own, normalX, &name));
  EXPECT_STREQ(name, "normal \xe4\xb8\xad");
  XFree(name);
  // Whole-window opacity becomes the window opacity property.
  ASSERT_TRUE(SetLayeredWindowAttributes(tool, 0, 128, LWA_ALPHA));
  SyncBackend();
  const auto opacity = AtomList(own, toolX, "_NET_WM_WINDOW_OPACITY");
  ASSERT_EQ(opacity.size(), 1u);
  EXPECT_EQ(opacity[0] & 0xFFFFFFFFul, 128ul * 0xFFFFFFFFul / 255ul);
  DestroyWindow(tool);
  DestroyWindow(normal);
}

// The server answers each move or resize with the geometry it then has. An
// answer to an earlier request, handled after the program asked for another
// place, never takes the window back there (it would stand where the server
// does not show it, and a click there would go astray); a change another
// client makes, as a window manager does, still reaches the window.
TEST_F(X11Test, AnAnswerToAnEarlierMoveNeverTakesTheWindowBack) {
  LogClass cls(L"X11Placed");
  std::vector<RECT> placed;
  cls.SetHook([&](HWND hwnd, UINT msg, WPARAM, LPARAM, LRESULT*) {
    RECT r{};
    if (msg == WM_WINDOWPOSCHANGED && GetWindowRect(hwnd, &r)) placed.push_back(r);
    return false;
  });
  HWND w = CreateWindowExW(0, cls.Name(), L"Placed", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr,
                           nullptr, nullptr);
  ASSERT_TRUE(w);
  const unsigned long xw = ShownX(w);
  ASSERT_NE(xw, 0u);
  auto place = [&](const RECT& r) {
    SetWindowPos(w, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
  };
  // Every answer the server sent up to here is taken and handled.
  auto settle = [&] {
    XSync(own, False);
    SyncBackend();
    PumpUntil([] { return false; }, 0);
  };
  auto serverRect = [&] {
    Window child = 0;
    int x = 0, y = 0;
    XTranslateCoordinates(own, xw, DefaultRootWindow(own), 0, 0, &x, &y, &child);
    XWindowAttributes a{};
    XGetWindowAttributes(own, xw, &a);
    return RECT{x, y, x + a.width, y + a.height};
  };
  // A wizard that shrinks while it prepares and grows when it is ready: the
  // answer to the first request is read before the second and handled after.
  const RECT small{358, 294, 666, 474};
  const RECT large{247, 199, 777, 569};
  place(small);
  SyncBackend();
  place(large);
  placed.clear();
  settle();
  for (const RECT& r : placed)
    EXPECT_TRUE(EqualRect(&r, &large)) << "went to " << r.left << "," << r.top << " " << r.right - r.left << "x"
                                       << r.bottom - r.top;
  RECT now{};
  GetWindowRect(w, &now);
  EXPECT_TRUE(EqualRect(&now, &large));
  const RECT shown = serverRect();
  EXPECT_TRUE(EqualRect(&shown, &large));
  const RECT moved{50, 60, 450, 310};
  XMoveResizeWindow(own, xw, moved.left, moved.top, moved.right - moved.left, moved.bottom - moved.top);
  XSync(own, False);
  EXPECT_TRUE(PumpUntil(
      [&] {
        RECT r{};
        return GetWindowRect(w, &r) && EqualRect(&r, &moved);
      },
      kWaitMs));
  DestroyWindow(w);
}

// A colour key makes the key-coloured pixels see-through: the window's
// shape on the server follows what it paints.
TEST_F(X11Test, AColourKeyShapesTheWindowFromItsPixels) {
  RECT solid{50, 40, 150, 100};
  LogClass cls(L"X11Keyed");
  cls.SetHook([&](HWND hwnd, UINT msg, WPARAM, LPARAM, LRESULT* r) {
    if (msg != WM_PAINT) return false;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    const bool keyed = GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED;
    cairo_set_source_rgb(dc->cr, keyed ? 1.0 : 0.0, keyed ? 1.0 : 0.0, 1.0);  // white over blue
    cairo_paint(dc->cr);
    if (keyed) {
      cairo_set_source_rgb(dc->cr, 1.0, 0.0, 0.0);
      cairo_rectangle(dc->cr, solid.left, solid.top, solid.right - solid.left, solid.bottom - solid.top);
      cairo_fill(dc->cr);
    }
    EndPaint(hwnd, &ps);
    *r = 0;
    return true;
  });
  HWND below = CreateWindowExW(0, cls.Name(), L"below", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr,
                               nullptr, nullptr);
  HWND keyed = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOPMOST, cls.Name(), L"keyed", WS_POPUP | WS_VISIBLE, 100, 100,
                               300, 200, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(below && keyed);
  ASSERT_TRUE(SetLayeredWindowAttributes(keyed, RGB(255, 255, 255), 255, LWA_COLORKEY));
  const unsigned long xw = GetX11Window(keyed);
  ASSERT_TRUE(PumpUntil([&] { return Viewable(xw) && Viewable(GetX11Window(below)); }, kWaitMs));
  auto shapeBox = [&] {
    int n = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(own, xw, ShapeBounding, &n, &ordering);
    RECT box{0, 0, 0, 0};
    for (int i = 0; i < n; ++i) {
      const RECT r{rects[i].x, rects[i].y, rects[i].x + rects[i].width, rects[i].y + rects[i].height};
      box = i == 0 ? r : RECT{std::min(box.left, r.left), std::min(box.top, r.top), std::max(box.right, r.right),
                              std::max(box.bottom, r.bottom)};
    }
    if (rects) XFree(rects);
    return box;
  };
  auto sameRect = [](const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  };
  UpdateWindow(below);
  UpdateWindow(keyed);
  ASSERT_TRUE(PumpUntil(
      [&] {
        SyncBackend();
        return sameRect(shapeBox(), solid);
      },
      kWaitMs));
  // Only the red part is seen; the blue window shows where the key was.
  ASSERT_TRUE(PumpUntil([&] { return ScreenPixel(100 + 100, 100 + 70) == 0xFF0000; }, kWaitMs));
  EXPECT_EQ(ScreenPixel(100 + 20, 100 + 20), 0x0000FFu);
  EXPECT_EQ(ScreenPixel(100 + 250, 100 + 150), 0x0000FFu);
  // A new picture gives a new shape.
  solid = RECT{10, 120, 60, 190};
  InvalidateRect(keyed, nullptr, FALSE);
  UpdateWindow(keyed);
  EXPECT_TRUE(PumpUntil(
      [&] {
        SyncBackend();
        return sameRect(shapeBox(), solid);
      },
      kWaitMs));
  // Without the key the whole window is there again.
  ASSERT_TRUE(SetLayeredWindowAttributes(keyed, 0, 255, LWA_ALPHA));
  SyncBackend();
  EXPECT_TRUE(PumpUntil([&] { return sameRect(shapeBox(), RECT{0, 0, 300, 200}); }, kWaitMs));
  DestroyWindow(keyed);
  DestroyWindow(below);
}

// A pop-up holding the pointer, opened by a press on its owner, or by the
// program while another client still holds the pointer for a moment (a
// tray's or a window manager's grab): it holds it once it can, and its own
// click (the capture from press to release, as the kit takes it) leaves the
// hold. A press on the desktop, on another program's window or on a window
// of ours closes it (WM_CANCELMODE) and reaches none of them; the click
// after it is the window's, and the pointer is nobody's.
void X11Test::PressesElsewhereCloseAHeldPopUp() {
  plat::testing::PopupHoldWindows cls(L"X11PopupHold", SW_SHOW);
  HWND& popup = cls.popup;
  bool& opening = cls.opening;
  HWND main = CreateWindowExW(0, cls.Name(), L"main", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr, nullptr,
                              nullptr, nullptr);
  popup = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, cls.Name(), L"popup", WS_POPUP, 200, 150, 150, 120, main,
                          nullptr, nullptr, nullptr);
  ASSERT_TRUE(main && popup);
  const Window root = DefaultRootWindow(own);
  const Window other = XCreateSimpleWindow(own, root, 600, 100, 250, 200, 0, 0, 0xFFFFFF);
  XSizeHints hints{};
  hints.flags = USPosition | USSize;
  hints.x = 600;
  hints.y = 100;
  hints.width = 250;
  hints.height = 200;
  XSetWMNormalHints(own, other, &hints);
  XSelectInput(own, other, ButtonPressMask);
  XMapWindow(own, other);
  XSync(own, False);
  ASSERT_TRUE(PumpUntil([&] { return Viewable(GetX11Window(main)) && Viewable(other); }, kWaitMs));
  SettleDesktop();
  XTestInput input(server->DisplayName());
  ASSERT_TRUE(input.Ok());
  // Whether another client can have the pointer (given back at once).
  auto nobodyHolds = [&] {
    const int r = XGrabPointer(own, root, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    if (r == GrabSuccess) XUngrabPointer(own, CurrentTime);
    XSync(own, False);
    return r == GrabSuccess;
  };
  Log log;
  auto seen = [&](const std::string& what) {
    const Log more = cls.Take();
    log.insert(log.end(), more.begin(), more.end());
    return std::count(log.begin(), log.end(), what);
  };
  RECT mainRc{};
  GetWindowRect(main, &mainRc);
  const POINT opener{mainRc.left + 20, mainRc.top + 20}, next{mainRc.left + 50, mainRc.bottom - 50};
  const POINT inPopup{275, 210};
  Window child = 0;
  int otherX = 0, otherY = 0;
  XTranslateCoordinates(own, other, root, 125, 100, &otherX, &otherY, &child);
  const POINT onOther{otherX, otherY};

  enum class Place { Desktop, OtherProgram, OurWindow };
  const struct {
    Place place;
    bool grabbedElsewhereFirst;
  } rows[] = {{Place::Desktop, false}, {Place::OtherProgram, false}, {Place::OurWindow, false}, {Place::Desktop, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.place) * 2 + row.grabbedElsewhereFirst);
    SettleDesktop();
    cls.Take();
    log.clear();
    if (row.grabbedElsewhereFirst) {
      ASSERT_EQ(XGrabPointer(own, root, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime),
                GrabSuccess);
      XSync(own, False);
      ShowWindow(popup, SW_SHOW);
      ASSERT_TRUE(HoldPointerForPopup(popup));
    } else {
      opening = true;
      input.Click(opener.x, opener.y);
    }
    ASSERT_TRUE(PumpUntil([&] { return Viewable(GetX11Window(popup)); }, kWaitMs));
    if (!row.grabbedElsewhereFirst) {
      EXPECT_TRUE(cls.heldAtOpening);
    }
    if (row.grabbedElsewhereFirst) {
      // Refused at the map; taken once the other client lets go.
      XUngrabPointer(own, CurrentTime);
      XSync(own, False);
    }
    ASSERT_TRUE(PumpUntil([&] { return !nobodyHolds(); }, kWaitMs));
    input.Click(inPopup.x, inPopup.y);
    ASSERT_TRUE(PumpUntil([&] { return seen("popup:LBUTTONUP") == 1; }, kWaitMs));
    EXPECT_FALSE(nobodyHolds());

    const POINT at = row.place == Place::Desktop        ? POINT{900, 650}
                     : row.place == Place::OtherProgram ? onOther
                                                        : next;
    input.Click(at.x, at.y);
    ASSERT_TRUE(PumpUntil([&] { return seen("popup:CANCELMODE") == 1; }, kWaitMs));
    input.Click(next.x, next.y);
    ASSERT_TRUE(PumpUntil([&] { return seen("main:LBUTTONUP") == (row.grabbedElsewhereFirst ? 1 : 2); }, kWaitMs));
    Log expected = {"popup:LBUTTONDOWN", "popup:LBUTTONUP", "popup:CANCELMODE", "main:LBUTTONDOWN", "main:LBUTTONUP"};
    if (!row.grabbedElsewhereFirst) expected.insert(expected.begin(), {"main:LBUTTONDOWN", "main:LBUTTONUP"});
    EXPECT_EQ(log, expected);
    XSync(own, False);
    XEvent ev;
    EXPECT_FALSE(XCheckWindowEvent(own, other, ButtonPressMask, &ev));
    EXPECT_FALSE(IsWindowVisible(popup));
    EXPECT_TRUE(PumpUntil(nobodyHolds, kWaitMs));
  }
  XDestroyWindow(own, other);
  DestroyWindow(popup);
  DestroyWindow(main);
  SyncBackend();
}

TEST_F(X11Test, APressElsewhereClosesAPopUpHoldingThePointer) { PressesElsewhereCloseAHeldPopUp(); }

// A release over the window of a thread that is busy reaches the window that
// captured the pointer at the press, and the capture's grab goes with it:
// another program has the pointer again at once.
TEST_F(X11Test, AReleaseOverABusyThreadsWindowEndsTheCaptureAndItsGrab) {
  plat::testing::PopupHoldWindows cls(L"X11CaptureBusy", SW_SHOW);
  HWND main = CreateWindowExW(0, cls.Name(), L"main", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr,
                              nullptr, nullptr);
  ASSERT_TRUE(main);
  plat::testing::LaterThreadWindow busy(cls.Name(), L"busy", RECT{500, 100, 700, 300});
  ASSERT_TRUE(PumpUntil([&] { return Viewable(GetX11Window(main)) && Viewable(GetX11Window(busy.Handle())); },
                        kWaitMs));
  SettleDesktop();
  cls.Take();
  XTestInput input(server->DisplayName());
  ASSERT_TRUE(input.Ok());
  input.MoveTo(150, 150);
  input.Button(1, true);
  input.Sync();
  ASSERT_TRUE(PumpUntil([&] { return GetCapture() == main; }, kWaitMs));
  input.MoveTo(600, 200);
  input.Button(1, false);
  input.Sync();
  ASSERT_TRUE(PumpUntil([&] { return GetCapture() == nullptr; }, kWaitMs)) << "the release did not reach the capture";
  SettleDesktop();
  const int grabbed =
      XGrabPointer(own, DefaultRootWindow(own), False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
  if (grabbed == GrabSuccess) XUngrabPointer(own, CurrentTime);
  XSync(own, False);
  EXPECT_EQ(grabbed, GrabSuccess) << "the capture's grab stayed";
  busy.LetGo(true);
  EXPECT_EQ(cls.Take(), (Log{"main:LBUTTONDOWN", "main:LBUTTONUP"}));
  DestroyWindow(main);
}

namespace {

// A stand-in for a window manager on the test's own connection that maps
// what asks to be mapped at once and answers activation requests late:
// it only records them (openbox under load). It manages no override-redirect
// window: a request for one does nothing.
class LateManager {
 public:
  explicit LateManager(Display* d) : m_d(d) {
    XSelectInput(m_d, DefaultRootWindow(m_d), SubstructureRedirectMask);
    XSync(m_d, False);
  }
  ~LateManager() {
    XSelectInput(m_d, DefaultRootWindow(m_d), 0);
    XSync(m_d, False);
  }
  void Serve() {
    const Atom activeAtom = XInternAtom(m_d, "_NET_ACTIVE_WINDOW", False);
    while (XPending(m_d)) {
      XEvent e;
      XNextEvent(m_d, &e);
      if (e.type == MapRequest) XMapWindow(m_d, e.xmaprequest.window);
      XWindowAttributes a{};
      if (e.type == ClientMessage && e.xclient.message_type == activeAtom &&
          XGetWindowAttributes(m_d, e.xclient.window, &a) && !a.override_redirect)
        asked.push_back(e.xclient.window);
    }
    XSync(m_d, False);
  }
  // The answer at last: the keyboard to each window it was asked for.
  void Answer() {
    for (Window w : asked) XSetInputFocus(m_d, w, RevertToParent, CurrentTime);
    XSync(m_d, False);
  }
  std::vector<Window> asked;

 private:
  Display* m_d;
};

}  // namespace

// A menu that closes gives the keyboard back to the window under it, and a
// menu opened at once after keeps it, however late a window manager does
// what it was asked meanwhile (the notification icon's second right
// click): the manager is asked for nothing that could undo the later
// request. The test's own connection stands in for a manager that maps
// what asks to be mapped at once and answers activation requests late
// (openbox under load).
TEST_F(X11Test, AMenuOpenedAtOnceAfterOneClosedKeepsTheKeyboardWhateverAManagerAnswersLate) {
  LateManager wm(own);
  LogClass cls(L"X11LateManager");
  HWND main = CreateWindowExW(0, cls.Name(), L"main", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr, nullptr,
                              nullptr, nullptr);
  ASSERT_TRUE(main);
  const auto focused = [&](HWND w) {
    wm.Serve();
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(own, &focus, &revert);
    return focus == GetX11Window(w) && GetForegroundWindow() == w;
  };
  SetForegroundWindow(main);
  ASSERT_TRUE(PumpUntil([&] { return focused(main); }, kWaitMs));
  const auto openMenu = [&] {
    HWND m = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, cls.Name(), L"menu", WS_POPUP, 150, 150, 120, 100,
                             main, nullptr, nullptr, nullptr);
    ShowWindow(m, SW_SHOW);
    SetForegroundWindow(m);
    SetFocus(m);
    return m;
  };
  HWND first = openMenu();
  ASSERT_TRUE(PumpUntil([&] { return focused(first); }, kWaitMs));
  wm.asked.clear();
  ShowWindow(first, SW_HIDE);
  HWND second = openMenu();
  ASSERT_TRUE(PumpUntil([&] { return focused(second); }, kWaitMs));
  wm.Answer();
  SettleDesktop();
  EXPECT_TRUE(focused(second)) << "the manager's late answer took the keyboard back for the window under the menus";
  DestroyWindow(second);
  DestroyWindow(first);
  DestroyWindow(main);
  SyncBackend();
}

// A menu holding the pointer keeps the keyboard when a window manager parks
// it on a window of its own off the screen (mutter, late on a loaded
// machine, for the window that had it before the menu and went); another
// program's window on the screen taking it still closes the menu. The
// test's own connection stands in for the manager and the other program.
TEST_F(X11Test, AMenuKeepsTheKeyboardAManagerParksOffTheScreen) {
  LogClass cls(L"X11Parked");
  HWND menu = nullptr;
  int deactivations = 0;
  CountDeactivations(cls, menu, deactivations);
  HWND main = CreateWindowExW(0, cls.Name(), L"main", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr, nullptr,
                              nullptr, nullptr);
  ASSERT_TRUE(main);
  const auto focus = [&] {
    Window f = 0;
    int revert = 0;
    XGetInputFocus(own, &f, &revert);
    return f;
  };
  const struct {
    const char* what;
    int x, y, width, height;
    bool keeps;
  } rows[] = {{"parked off the screen", -100, -100, 1, 1, true},
              {"beyond the screen's far corner", 1030, 780, 10, 10, true},
              {"another program's window", 600, 100, 250, 200, false},
              {"another program's window reaching onto the screen", -50, -50, 60, 60, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    menu = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, cls.Name(), L"menu", WS_POPUP, 150, 150, 120, 100, main,
                           nullptr, nullptr, nullptr);
    ShowWindow(menu, SW_SHOW);
    SetForegroundWindow(menu);
    SetFocus(menu);
    ASSERT_TRUE(HoldPointerForPopup(menu));
    ASSERT_TRUE(PumpUntil([&] { return focus() == GetX11Window(menu); }, kWaitMs));
    SettleDesktop();
    deactivations = 0;
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    const Window other = XCreateWindow(own, DefaultRootWindow(own), row.x, row.y, static_cast<unsigned>(row.width),
                                       static_cast<unsigned>(row.height), 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWOverrideRedirect, &attrs);
    XMapWindow(own, other);
    XSync(own, False);
    XSetInputFocus(own, other, RevertToPointerRoot, CurrentTime);
    XSync(own, False);
    if (row.keeps) {
      EXPECT_TRUE(PumpUntil([&] { return focus() == GetX11Window(menu); }, kWaitMs))
          << "the menu did not take the keyboard back";
      SettleDesktop();
      EXPECT_EQ(deactivations, 0);
      EXPECT_EQ(focus(), GetX11Window(menu));
    } else {
      EXPECT_TRUE(PumpUntil([&] { return deactivations == 1; }, kWaitMs)) << "the menu was not told it lost the keyboard";
      SettleDesktop();
      EXPECT_EQ(focus(), other);
    }
    DestroyWindow(menu);
    menu = nullptr;
    XDestroyWindow(own, other);
    XSync(own, False);
    SettleDesktop();
  }
  DestroyWindow(main);
  SyncBackend();
}

// Where the server said a window went is taken from what it said then, not
// read afresh when the program gets to it: a manager may take the window
// into a frame it makes at the screen's corner just after the program moved
// it, and move the frame to the window's place telling it nothing more.
TEST_F(X11Test, AWindowIsWhereTheServerSaidItWentNotWhereAHalfPlacedFrameStoodSince) {
  LogClass cls(L"X11Framed");
  HWND w = CreateWindowExW(0, cls.Name(), L"framed", WS_POPUP | WS_VISIBLE, 100, 100, 200, 150, nullptr, nullptr,
                           nullptr, nullptr);
  ASSERT_TRUE(w);
  const unsigned long xw = ShownX(w);
  ASSERT_NE(xw, 0u);
  SettleDesktop();
  // Moved; the server has done it, the program has not read its word yet.
  SetWindowPos(w, nullptr, 486, 310, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  XSync(static_cast<Display*>(GetX11Display()), False);
  const Window frame = XCreateSimpleWindow(own, DefaultRootWindow(own), 0, 0, 200, 150, 0, 0, 0);
  XReparentWindow(own, xw, frame, 0, 0);
  XMapWindow(own, frame);
  XSync(own, False);
  SettleDesktop();
  XMoveWindow(own, frame, 486, 310);
  XSync(own, False);
  SettleDesktop();
  RECT r{};
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 486);
  EXPECT_EQ(r.top, 310);
  DestroyWindow(w);
  XDestroyWindow(own, frame);
  XSync(own, False);
}

TEST_F(X11Test, ClipboardTextGoesToOtherProgramsAndComesFromThem) {
  const Atom clipboard = XInternAtom(own, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(own, "UTF8_STRING", False);
  const Atom prop = XInternAtom(own, "TEST_PASTE", False);
  // Copy here; another client pastes.
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  const std::wstring text = L"copied \u00e9";
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  std::wcscpy(static_cast<wchar_t*>(GlobalLock(mem)), text.c_str());
  GlobalUnlock(mem);
  SetClipboardData(CF_UNICODETEXT, mem);
  CloseClipboard();
  SyncBackend();
  const unsigned long reader = XCreateSimpleWindow(own, DefaultRootWindow(own), 0, 0, 1, 1, 0, 0, 0);
  XConvertSelection(own, clipboard, utf8, prop, reader, CurrentTime);
  XFlush(own);
  XEvent ev;
  ASSERT_TRUE(PumpUntil([&] { return XCheckTypedWindowEvent(own, reader, SelectionNotify, &ev); }, kWaitMs));
  ASSERT_EQ(ev.xselection.property, prop);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  ASSERT_EQ(XGetWindowProperty(own, reader, prop, 0, 1024, True, AnyPropertyType, &type, &format, &n, &after, &data),
            Success);
  ASSERT_TRUE(data);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), n), "copied \xc3\xa9");
  XFree(data);

  // Another client copies; the clipboard here reads its text.
  XSetSelectionOwner(own, clipboard, reader, CurrentTime);
  XSync(own, False);
  std::atomic<bool> stop{false};
  std::thread owner([&] {
    // Answers requests on the test's own connection.
    while (!stop) {
      while (XPending(own)) {
        XEvent e;
        XNextEvent(own, &e);
        if (e.type != SelectionRequest) continue;
        const std::string paste = "pasted \xe4\xb8\xad";
        XChangeProperty(own, e.xselectionrequest.requestor, e.xselectionrequest.property, utf8, 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(paste.data()),
                        static_cast<int>(paste.size()));
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.requestor = e.xselectionrequest.requestor;
        reply.selection = e.xselectionrequest.selection;
        reply.target = e.xselectionrequest.target;
        reply.property = e.xselectionrequest.property;
        reply.time = e.xselectionrequest.time;
        XSendEvent(own, reply.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
        XFlush(own);
      }
      std::this_thread::yield();
    }
  });
  // This side hears that it lost the selection.
  SyncBackend();
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE got = GetClipboardData(CF_UNICODETEXT);
  std::wstring pasted = got ? std::wstring(static_cast<const wchar_t*>(GlobalLock(got))) : L"";
  if (got) GlobalUnlock(got);
  CloseClipboard();
  stop = true;
  owner.join();
  EXPECT_EQ(pasted, L"pasted \u4e2d");
  XDestroyWindow(own, reader);
}

namespace {

using WmKind = plat::testing::WindowManager::Kind;

// An X server of its own with a window manager on it, as on a desktop.
template <WmKind K>
class X11UnderManagerTest : public X11Test {
 protected:
  static void SetUpTestSuite() {
    X11Test::SetUpTestSuite();
    if (!server) return;
    manager = new plat::testing::WindowManager;
    if (!manager->Start(server->DisplayName(), K)) {
      delete manager;
      manager = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete manager;
    manager = nullptr;
    X11Test::TearDownTestSuite();
  }
  void SetUp() override {
    X11Test::SetUp();
    ASSERT_NE(manager, nullptr) << "no window manager (" << plat::testing::WindowManager::Name(K) << ")";
  }
  void SettleDesktop() override { Settle(); }
  void ManagerDone() override { ASSERT_TRUE(manager->Settle()); }
  // Until the manager has done what it was asked, and this side has taken
  // what the server told it meanwhile (and the manager that answer).
  void Settle() {
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(manager->Settle());
      SyncBackend();
      PumpUntil([] { return false; }, 0);
    }
  }
  // The desktop's close: asked of the manager, which sends WM_DELETE_WINDOW.
  void DesktopClose(unsigned long xw) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.format = 32;
    ev.xclient.window = xw;
    ev.xclient.message_type = XInternAtom(own, "_NET_CLOSE_WINDOW", False);
    ev.xclient.data.l[1] = 2;
    XSendEvent(own, DefaultRootWindow(own), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XSync(own, False);
  }
  static plat::testing::WindowManager* manager;
};

template <WmKind K>
plat::testing::WindowManager* X11UnderManagerTest<K>::manager = nullptr;

using X11UnderWindowManagerTest = X11UnderManagerTest<WmKind::Openbox>;

}  // namespace

// A window the program hid stays unmapped however the manager's map of it
// fell: made visible and hidden by one handler (the request never leaves),
// hidden just after its map request went out (the manager maps it after
// the hide), hidden after the manager mapped it, or mapped again from
// outside once hidden (a stale request the manager takes late, another
// client). One shown stays shown.
TEST_F(X11UnderWindowManagerTest, AWindowTheProgramHidStaysUnmappedHoweverTheManagerMappedIt) {
  LogClass cls(L"X11WmHidden");
  enum class Hide { SameHandler, RightAfterTheMapRequest, AfterTheManagerMappedIt, MappedFromOutside, Never };
  for (Hide hide : {Hide::SameHandler, Hide::RightAfterTheMapRequest, Hide::AfterTheManagerMappedIt,
                    Hide::MappedFromOutside, Hide::Never}) {
    SCOPED_TRACE(static_cast<int>(hide));
    HWND w = CreateWindowExW(WS_EX_TOOLWINDOW, cls.Name(), L"", WS_POPUP | WS_VISIBLE, 600, 500, 300, 118, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_TRUE(w);
    const unsigned long xw = GetX11Window(w);
    if (hide == Hide::SameHandler) ShowWindow(w, SW_HIDE);
    if (hide == Hide::RightAfterTheMapRequest) {
      SyncBackend();  // the map goes out
      ShowWindow(w, SW_HIDE);
    }
    if (hide == Hide::AfterTheManagerMappedIt || hide == Hide::Never) {
      ASSERT_TRUE(PumpUntil([&] { return Viewable(xw); }, kWaitMs));
      if (hide == Hide::AfterTheManagerMappedIt) ShowWindow(w, SW_HIDE);
    }
    if (hide == Hide::MappedFromOutside) {
      ShowWindow(w, SW_HIDE);
      Settle();
      XMapWindow(own, xw);
      XSync(own, False);
    }
    Settle();
    EXPECT_EQ(Viewable(xw), hide == Hide::Never);
    EXPECT_EQ(IsWindowVisible(w) != FALSE, hide == Hide::Never);
    DestroyWindow(w);
    SyncBackend();
  }
}

// The desktop's close of a window a modal run holds (its owner, disabled
// while the run's window shows) brings that window forward and closes
// nothing; once the run has given the owner back, the close is its own.
TEST_F(X11UnderWindowManagerTest, TheDesktopsCloseOfAHeldWindowBringsItsModalWindowForward) {
  std::vector<HWND> closed;
  LogClass cls(L"X11WmHeld");
  cls.SetHook([&](HWND hwnd, UINT msg, WPARAM, LPARAM, LRESULT* r) {
    if (msg != WM_CLOSE) return false;
    closed.push_back(hwnd);
    *r = 0;
    return true;  // left up, to be closed again
  });
  HWND owner = CreateWindowExW(0, cls.Name(), L"owner", WS_POPUP | WS_VISIBLE, 100, 100, 500, 400, nullptr, nullptr,
                               nullptr, nullptr);
  HWND other = CreateWindowExW(0, cls.Name(), L"other", WS_POPUP | WS_VISIBLE, 650, 100, 200, 200, nullptr, nullptr,
                               nullptr, nullptr);
  HWND modal = CreateWindowExW(0, cls.Name(), L"modal", WS_POPUP, 200, 200, 200, 150, owner, nullptr, nullptr,
                               nullptr);
  ASSERT_TRUE(owner && other && modal);
  EnableWindow(owner, FALSE);
  ShowWindow(modal, SW_SHOWNORMAL);
  const unsigned long ownerX = GetX11Window(owner), otherX = GetX11Window(other), modalX = GetX11Window(modal);
  ASSERT_TRUE(PumpUntil([&] { return Viewable(ownerX) && Viewable(otherX) && Viewable(modalX); }, kWaitMs));
  // The person was in the other window when they closed the owner.
  SetForegroundWindow(other);
  Settle();
  DesktopClose(ownerX);
  Settle();
  EXPECT_TRUE(closed.empty());
  EXPECT_TRUE(IsWindowVisible(owner));
  EXPECT_EQ(GetForegroundWindow(), modal);

  EnableWindow(owner, TRUE);
  ShowWindow(modal, SW_HIDE);
  Settle();
  DesktopClose(ownerX);
  ASSERT_TRUE(PumpUntil([&] { return !closed.empty(); }, kWaitMs));
  EXPECT_EQ(closed, std::vector<HWND>{owner});
  DestroyWindow(modal);
  DestroyWindow(other);
  DestroyWindow(owner);
  SyncBackend();
}

// A window minimised by the program and shown again by the desktop (its
// task bar) is restored and shown by the program, not withdrawn as one it
// never showed.
TEST_F(X11UnderWindowManagerTest, AWindowTheDesktopRestoresIsShownAgain) {
  LogClass cls(L"X11WmRestored");
  HWND w = CreateWindowExW(0, cls.Name(), L"restored", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr,
                           nullptr, nullptr);
  ASSERT_TRUE(w);
  const unsigned long xw = ShownX(w);
  ASSERT_NE(xw, 0u);
  ShowWindow(w, SW_MINIMIZE);
  Settle();
  EXPECT_FALSE(Viewable(xw));
  EXPECT_TRUE(IsIconic(w));
  plat::testing::DesktopRestore(own, xw);
  ASSERT_TRUE(PumpUntil([&] { return !IsIconic(w); }, kWaitMs));
  Settle();
  EXPECT_TRUE(Viewable(xw));
  EXPECT_TRUE(IsWindowVisible(w));
  DestroyWindow(w);
  SyncBackend();
}

TEST_F(X11UnderWindowManagerTest, APressElsewhereClosesAPopUpHoldingThePointer) {
  PressesElsewhereCloseAHeldPopUp();
}

namespace {

template <class Manager>
class X11DesktopMinimiseTest : public X11UnderManagerTest<Manager::value> {
 protected:
  void DesktopMinimise(unsigned long xw) { plat::testing::DesktopMinimise(this->own, xw); }
  void DesktopRestore(unsigned long xw) { plat::testing::DesktopRestore(this->own, xw); }
  // The window's ICCCM state as its manager set it; -1 for none.
  long WmState(unsigned long xw) {
    const Atom state = XInternAtom(this->own, "WM_STATE", False);
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    long value = -1;
    if (XGetWindowProperty(this->own, xw, state, 0, 2, False, state, &type, &format, &n, &after, &data) == Success &&
        data && format == 32 && n >= 1)
      value = reinterpret_cast<long*>(data)[0];
    if (data) XFree(data);
    return value;
  }
  // The child of the root (a manager's frame) holding `w`.
  unsigned long TopOf(unsigned long w) {
    for (;;) {
      Window root = 0, parent = 0, *children = nullptr;
      unsigned n = 0;
      if (!XQueryTree(this->own, w, &root, &parent, &children, &n)) return w;
      if (children) XFree(children);
      if (parent == root || parent == 0) return w;
      w = parent;
    }
  }
  // Whether the server stacks `upper` (its frame) above `lower`.
  bool StackedAbove(unsigned long upper, unsigned long lower) {
    const unsigned long u = TopOf(upper), l = TopOf(lower);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(this->own, DefaultRootWindow(this->own), &root, &parent, &children, &n)) return false;
    int at = -1, below = -1;
    for (unsigned i = 0; i < n; ++i) {
      if (children[i] == u) at = static_cast<int>(i);
      if (children[i] == l) below = static_cast<int>(i);
    }
    if (children) XFree(children);
    return at >= 0 && below >= 0 && at > below;
  }
};

using WindowManagerKinds = ::testing::Types<std::integral_constant<WmKind, WmKind::Openbox>,
                                  std::integral_constant<WmKind, WmKind::Metacity>>;
struct WindowManagerKindNames {
  template <class Manager>
  static std::string GetName(int) {
    return plat::testing::WindowManager::Name(Manager::value);
  }
};
TYPED_TEST_SUITE(X11DesktopMinimiseTest, WindowManagerKinds, WindowManagerKindNames);

}  // namespace

// The desktop's minimise and restore (a task bar's, a pager's), the
// program's own (also just as the window maps, before the manager has
// mapped it) and its hide, one after another and at once: after each
// step the layer's minimised state is the server's WM_STATE, and a hidden
// window stays withdrawn. The program's restore at the end (as the window
// manager of the application asks it: SC_RESTORE when minimised) brings the
// window back, in front of another client's window and with the keyboard.
TYPED_TEST(X11DesktopMinimiseTest, TheLayerFollowsTheDesktopsMinimiseAndTheProgramsRestoreBringsTheWindowBack) {
  enum class Step {
    DesktopMinimise,
    DesktopRestore,
    DesktopMinimiseAndRestore,
    ProgramMinimise,
    ProgramRestore,
    Hide,
    ProgramMinimiseAsItMaps  // first only: just after the map request went out
  };
  using S = Step;
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"desktop minimise, restore, minimise", {S::DesktopMinimise, S::DesktopRestore, S::DesktopMinimise}},
      {"desktop minimise", {S::DesktopMinimise}},
      {"program minimise, desktop restore, desktop minimise",
       {S::ProgramMinimise, S::DesktopRestore, S::DesktopMinimise}},
      {"desktop minimise, program restore, program minimise, desktop restore",
       {S::DesktopMinimise, S::ProgramRestore, S::ProgramMinimise, S::DesktopRestore}},
      {"desktop minimise and restore at once, then minimise",
       {S::DesktopMinimiseAndRestore, S::DesktopMinimise}},
      {"desktop minimise, program hide, desktop restore", {S::DesktopMinimise, S::Hide, S::DesktopRestore}},
      {"program minimise as it maps, desktop restore", {S::ProgramMinimiseAsItMaps, S::DesktopRestore}},
  };
  // Another client's window, which the manager may give the keyboard
  // while ours is minimised.
  Display* own = this->own;
  const Window other = XCreateSimpleWindow(own, DefaultRootWindow(own), 500, 300, 200, 150, 0, 0, 0xFFFFFF);
  XStoreName(own, other, "other");
  XMapWindow(own, other);
  XSync(own, False);
  ASSERT_TRUE(PumpUntil([&] { return this->Viewable(other); }, kWaitMs));

  LogClass cls(L"X11WmMinimise");
  enum class Shown { Normal, Iconic, Hidden };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND w = CreateWindowExW(0, cls.Name(), L"minimised", WS_POPUP, 100, 100, 300, 200, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_TRUE(w);
    ShowWindow(w, SW_SHOWNORMAL);
    const unsigned long xw = GetX11Window(w);
    auto shows = [&](Shown s) {
      const long state = this->WmState(xw);
      switch (s) {
        case Shown::Normal:
          return state == NormalState && this->Viewable(xw) && IsWindowVisible(w) && !IsIconic(w);
        case Shown::Iconic:
          return state == IconicState && !this->Viewable(xw) && IsWindowVisible(w) && IsIconic(w);
        case Shown::Hidden:
          return state != NormalState && state != IconicState && !this->Viewable(xw) && !IsWindowVisible(w);
      }
      return false;
    };
    auto expect = [&](Shown s, const char* after) {
      EXPECT_TRUE(PumpUntil([&] { return shows(s); }, kWaitMs))
          << after << ": WM_STATE " << this->WmState(xw) << ", viewable " << this->Viewable(xw) << ", visible "
          << IsWindowVisible(w) << ", minimised " << IsIconic(w);
      // And it stays so once the manager has done all it was asked.
      this->Settle();
      EXPECT_TRUE(shows(s)) << after << ", settled";
    };
    if (c.steps.front() != S::ProgramMinimiseAsItMaps) expect(Shown::Normal, "shown");
    Shown now = Shown::Normal;
    static const char* const kStepNames[] = {"the desktop's minimise", "the desktop's restore",
                                              "the desktop's minimise and restore", "the program's minimise",
                                              "the program's restore", "the program's hide",
                                              "the program's minimise as the window maps"};
    for (Step step : c.steps) {
      switch (step) {
        case S::DesktopMinimise:
          this->DesktopMinimise(xw);
          if (now != Shown::Hidden) now = Shown::Iconic;
          break;
        case S::DesktopRestore:
          this->DesktopRestore(xw);
          if (now != Shown::Hidden) now = Shown::Normal;
          break;
        case S::DesktopMinimiseAndRestore:
          this->DesktopMinimise(xw);
          this->DesktopRestore(xw);
          now = Shown::Normal;
          break;
        case S::ProgramMinimise:
          SendMessageW(w, WM_SYSCOMMAND, SC_MINIMIZE, 0);
          now = Shown::Iconic;
          break;
        case S::ProgramRestore:
          SendMessageW(w, WM_SYSCOMMAND, SC_RESTORE, 0);
          now = Shown::Normal;
          break;
        case S::Hide:
          ShowWindow(w, SW_HIDE);
          now = Shown::Hidden;
          break;
        case S::ProgramMinimiseAsItMaps:
          SyncBackend();  // the map request goes out
          SendMessageW(w, WM_SYSCOMMAND, SC_MINIMIZE, 0);
          now = Shown::Iconic;
          break;
      }
      expect(now, kStepNames[static_cast<int>(step)]);
      if (::testing::Test::HasFailure()) break;
    }
    // The program brings it back as its window manager does: restored
    // when minimised, else shown.
    if (IsIconic(w)) SendMessageW(w, WM_SYSCOMMAND, SC_RESTORE, 0);
    else ShowWindow(w, SW_SHOWNORMAL);
    expect(Shown::Normal, "the program's restore");
    EXPECT_TRUE(PumpUntil(
        [&] {
          Window focus = 0;
          int revert = 0;
          XGetInputFocus(own, &focus, &revert);
          return focus == xw && this->StackedAbove(xw, other);
        },
        kWaitMs))
        << "not in front with the keyboard";
    DestroyWindow(w);
    SyncBackend();
    if (::testing::Test::HasFailure()) break;
  }
  XDestroyWindow(own, other);
  XSync(own, False);
}

// The latest request for the keyboard wins. A window restored from its
// minimise is asked forward before its manager shows it (as its map goes
// out, or before); another brought forward after it keeps the foreground
// and the server's keyboard once the manager has shown the first. A box
// that goes hands the keyboard on, a request of the program's too: a
// window restored after that takes the keyboard once shown, one restored
// before the box came forward does not. The program hears that the first
// shows as the manager goes, or only once the manager has done all it was
// asked: a manager that moves the keyboard to the other itself meanwhile
// (openbox) leaves the program's answer to the show the last word.
TYPED_TEST(X11DesktopMinimiseTest, TheLatestRequestForTheKeyboardWinsOverAWindowTheManagerShowsLater) {
  enum class Step { Restore, RestoreBeforeItsMap, BringOtherForward, BringBoxForward, HideBox };
  using S = Step;
  enum class Holder { Restored, Other };
  const struct {
    const char* name;
    std::vector<Step> steps;
    Holder holder;
  } rows[] = {
      {"restored as its map goes out, then the other brought forward", {S::Restore, S::BringOtherForward},
       Holder::Other},
      {"restored, then the other brought forward before its map went out",
       {S::RestoreBeforeItsMap, S::BringOtherForward}, Holder::Other},
      {"the box hands the keyboard to the other as it goes, then restored",
       {S::BringBoxForward, S::HideBox, S::Restore}, Holder::Restored},
      {"restored, then the box brought forward hands the keyboard to the other as it goes",
       {S::Restore, S::BringBoxForward, S::HideBox}, Holder::Other},
  };
  LogClass cls(L"X11WmLatestWins");
  for (const auto& row : rows) {
    for (const bool heardLate : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (heardLate ? ", heard once the manager is done" : ""));
      // Openbox gives the keyboard to an iconic window it restores at the
      // program's map, whatever the program asked before the map.
      if (TypeParam::value == WmKind::Openbox && row.steps.front() == S::RestoreBeforeItsMap) continue;
      HWND restored = CreateWindowExW(0, cls.Name(), L"restored", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr,
                                      nullptr, nullptr, nullptr);
      HWND other = CreateWindowExW(0, cls.Name(), L"other", WS_POPUP | WS_VISIBLE, 500, 100, 300, 200, nullptr, nullptr,
                                   nullptr, nullptr);
      HWND box = CreateWindowExW(0, cls.Name(), L"box", WS_POPUP | WS_VISIBLE, 550, 150, 200, 100, other, nullptr,
                                 nullptr, nullptr);
      ASSERT_TRUE(restored && other && box);
      const unsigned long restoredX = GetX11Window(restored), otherX = GetX11Window(other);
      ASSERT_TRUE(PumpUntil(
          [&] { return this->Viewable(restoredX) && this->Viewable(otherX) && this->Viewable(GetX11Window(box)); },
          kWaitMs));
      SendMessageW(restored, WM_SYSCOMMAND, SC_MINIMIZE, 0);
      ASSERT_TRUE(PumpUntil([&] { return this->WmState(restoredX) == IconicState && !this->Viewable(restoredX); },
                            kWaitMs));
      this->Settle();
      // The manager shows nothing until the program has made all its requests.
      ASSERT_TRUE(this->manager->Pause());
      struct Resumed {
        plat::testing::WindowManager* manager;
        ~Resumed() { manager->Resume(); }
      } resumed{this->manager};
      for (Step step : row.steps) {
        switch (step) {
          case S::Restore:
            SendMessageW(restored, WM_SYSCOMMAND, SC_RESTORE, 0);
            SyncBackend();  // its map goes out
            break;
          case S::RestoreBeforeItsMap: SendMessageW(restored, WM_SYSCOMMAND, SC_RESTORE, 0); break;
          case S::BringOtherForward: SetForegroundWindow(other); break;
          case S::BringBoxForward: SetForegroundWindow(box); break;
          case S::HideBox: ShowWindow(box, SW_HIDE); break;
        }
      }
      SyncBackend();
      this->manager->Resume();
      if (heardLate) this->ManagerDone();
      ASSERT_TRUE(PumpUntil([&] { return this->Viewable(restoredX); }, kWaitMs));
      this->Settle();
      const HWND holder = row.holder == Holder::Restored ? restored : other;
      EXPECT_EQ(GetForegroundWindow(), holder);
      Window focus = 0;
      int revert = 0;
      XGetInputFocus(this->own, &focus, &revert);
      EXPECT_EQ(focus, GetX11Window(holder));
      DestroyWindow(box);
      DestroyWindow(other);
      DestroyWindow(restored);
      SyncBackend();
    }
  }
}

TYPED_TEST(X11DesktopMinimiseTest, AWindowThatGoesHandsTheServersKeyboardOnBeforeItLeaves) {
  using Leave = typename TestFixture::Leave;
  this->HandsTheServersKeyboardOnBeforeItLeaves({Leave::Hidden, Leave::Destroyed, Leave::Minimised});
}

// ---- Drop shadows, windows shown without the activation, and the keyboard
// of a pop-up that holds the pointer.

namespace {

// Until the test's own window `w` hears an event of `mask` (the program's
// messages pumped meanwhile).
bool OwnWindowHears(Display* own, Window w, long mask) {
  bool heard = false;
  return PumpUntil(
      [&] {
        XEvent e;
        while (XCheckWindowEvent(own, w, mask, &e)) heard = true;
        return heard;
      },
      kWaitMs);
}

// Stands in for a compositing manager: owns the screen's _NET_WM_CM_S0
// while it runs, which is all the program looks at.
class FakeCompositor {
 public:
  explicit FakeCompositor(Display* d) : m_d(d) {
    m_w = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, XInternAtom(d, "_NET_WM_CM_S0", False), m_w, CurrentTime);
    XSync(d, False);
  }
  ~FakeCompositor() { Stop(); }
  void Stop() {
    if (!m_w) return;
    XDestroyWindow(m_d, m_w);
    XSync(m_d, False);
    m_w = 0;
  }

 private:
  Display* m_d;
  Window m_w = 0;
};

// Another program's window that hears presses and keys.
Window TheirWindow(Display* d, RECT r) {
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), r.left, r.top, static_cast<unsigned>(r.right - r.left),
                                       static_cast<unsigned>(r.bottom - r.top), 0, 0, 0xFFFFFF);
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.event_mask = ButtonPressMask | KeyPressMask;
  XChangeWindowAttributes(d, w, CWOverrideRedirect | CWEventMask, &a);
  XMapWindow(d, w);
  XSync(d, False);
  return w;
}

// "left,top right,bottom", for comparing rectangles readably.
std::string RectText(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// The X window's place and size on the screen.
RECT XRectOf(Display* d, Window w) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, w, &a)) return RECT{};
  Window child = 0;
  int x = 0, y = 0;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  return RECT{x, y, x + a.width, y + a.height};
}

// _GTK_FRAME_EXTENTS (left, right, top, bottom); empty for none.
std::vector<long> FrameExtents(Display* d, Window w) {
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> out;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_GTK_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL, &type, &format,
                         &n, &after, &data) == Success &&
      data && format == 32)
    out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + n);
  if (data) XFree(data);
  return out;
}

// A pixel of the window's own image (as `import -window` reads it), alpha
// included: 0xAARRGGBB.
unsigned long OwnPixel(Display* d, Window w, int x, int y) {
  XImage* image = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0xDEADBEEF;
  const unsigned long p = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return p;
}

// The common shadow of the program's frame windows.
const DropShadow kFrameShadow{7, 20, 70, 0, 5, 0};

}  // namespace

// While a compositor runs, a window with a drop shadow draws it itself: its
// X window is an ARGB one holding a margin around what the window shows, as
// far as the shadow reaches, and tells the window manager of it. The shadow
// is darkest right outside the window's edge and fades to nothing; the
// window shows opaque. Moves of the program's and of others keep the
// window where it shows; maximised, or once the compositor ends, there is
// no margin (the window shows through the screen's own visual again);
// without a compositor there is none from the start.
TEST_F(X11Test, ADropShadowIsDrawnInTheWindowsOwnMarginWhileACompositorRuns) {
  LogClass cls(L"X11DropShadow");
  for (const bool compositing : {true, false}) {
    SCOPED_TRACE(compositing ? "a compositor runs" : "nothing composites");
    std::optional<FakeCompositor> cm;
    if (compositing) cm.emplace(own);
    HWND w = nullptr;
    const unsigned long xw = ShowShadowed(cls, L"shadowed", RECT{200, 150, 500, 350}, kFrameShadow, &w);
    ASSERT_TRUE(xw);
    SettleDesktop();
    XWindowAttributes a{};
    XGetWindowAttributes(own, xw, &a);
    RECT rc{};
    GetWindowRect(w, &rc);
    EXPECT_EQ(RectText(rc), RectText(RECT{200, 150, 500, 350}));
    if (!compositing) {
      EXPECT_EQ(a.depth, 24);
      EXPECT_EQ(RectText(XRectOf(own, xw)), RectText(rc));
      EXPECT_TRUE(FrameExtents(own, xw).empty());
      DestroyWindow(w);
      continue;
    }
    EXPECT_EQ(a.depth, 32);
    EXPECT_EQ(RectText(XRectOf(own, xw)), RectText(RECT{193, 148, 507, 362}));
    EXPECT_EQ(FrameExtents(own, xw), (std::vector<long>{7, 7, 2, 12}));
    // Inside: the window, opaque. Below its edge the shadow, moved down.
    EXPECT_EQ(OwnPixel(own, xw, 157, 102) >> 24, 0xFFu);
    const auto alpha = [&](int x, int y) { return OwnPixel(own, xw, x, y) >> 24; };
    EXPECT_EQ(alpha(157, 204), 70u);
    EXPECT_LT(alpha(157, 209), 70u);
    EXPECT_GT(alpha(157, 209), alpha(157, 212));
    EXPECT_EQ(alpha(0, 0), 0u);
    EXPECT_EQ(alpha(313, 213), 0u);
    // What the server clears inside it before it draws is see-through.
    XClearArea(own, xw, 100, 100, 20, 20, False);
    XSync(own, False);
    EXPECT_EQ(alpha(110, 110), 0u) << "the shadow's dark shows inside the window before it draws";

    SetWindowPos(w, nullptr, 300, 250, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    SettleDesktop();
    EXPECT_EQ(RectText(XRectOf(own, xw)), RectText(RECT{293, 248, 607, 462}));
    // Another client moves it (as a manager would): the window is where it shows.
    XMoveWindow(own, xw, 400, 300);
    XSync(own, False);
    EXPECT_TRUE(PumpUntil(
        [&] {
          GetWindowRect(w, &rc);
          return RectText(rc) == RectText(RECT{407, 302, 707, 502});
        },
        kWaitMs));

    ShowWindow(w, SW_MAXIMIZE);
    SettleDesktop();
    GetWindowRect(w, &rc);
    EXPECT_EQ(RectText(XRectOf(own, xw)), RectText(rc)) << "maximised, it has no margin";
    EXPECT_TRUE(FrameExtents(own, xw).empty());
    ShowWindow(w, SW_RESTORE);
    SettleDesktop();
    EXPECT_EQ(FrameExtents(own, xw), (std::vector<long>{7, 7, 2, 12}));

    cm->Stop();
    unsigned long now = 0;
    EXPECT_TRUE(PumpUntil(
        [&] {
          now = GetX11Window(w);
          return now != xw && Viewable(now) && FrameExtents(own, now).empty() && !Viewable(xw);
        },
        kWaitMs))
        << "with the compositor gone, the window does not show through the screen's own visual";
    XGetWindowAttributes(own, now, &a);
    EXPECT_EQ(a.depth, 24);
    GetWindowRect(w, &rc);
    EXPECT_EQ(RectText(XRectOf(own, now)), RectText(rc)) << "with the compositor gone, it has no margin";
    DestroyWindow(w);
    SyncBackend();
  }
}

// A press on a drop shadow goes through it to what lies below, another
// program's window or one of ours; a press on the window is the window's.
// A click-through layered window lets presses through the same way.
TEST_F(X11Test, APressOnADropShadowOrAClickThroughWindowReachesWhatLiesBelow) {
  std::vector<HWND> pressed;
  LogClass cls(L"X11ShadowPress");
  cls.SetHook([&](HWND hwnd, UINT msg, WPARAM, LPARAM, LRESULT*) {
    if (msg == WM_LBUTTONDOWN) pressed.push_back(hwnd);
    return false;
  });
  FakeCompositor cm(own);
  const Window theirs = TheirWindow(own, RECT{50, 50, 250, 550});
  HWND below = CreateWindowExW(0, cls.Name(), L"below", WS_POPUP | WS_VISIBLE, 300, 380, 300, 200, nullptr, nullptr,
                               nullptr, nullptr);
  HWND shadowed = CreateWindowExW(0, cls.Name(), L"shadowed", WS_POPUP, 200, 100, 300, 300, nullptr, nullptr,
                                  nullptr, nullptr);
  SetWindowDropShadow(shadowed, &kFrameShadow);
  ShowWindow(shadowed, SW_SHOW);
  HWND through = CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, cls.Name(),
                                 L"through", WS_POPUP, 60, 450, 180, 100, nullptr, nullptr, nullptr, nullptr);
  ShowWindow(through, SW_SHOWNA);
  ASSERT_TRUE(ShownX(below) && ShownX(shadowed) && ShownX(through));
  SettleDesktop();
  XTestInput input(server->DisplayName());
  ASSERT_TRUE(input.Ok());
  // The shadow left of the window, over theirs.
  input.Click(196, 200);
  input.Sync();
  EXPECT_TRUE(OwnWindowHears(own, theirs, ButtonPressMask)) << "the press on the shadow over theirs was lost";
  // The window itself.
  input.Click(350, 390);
  input.Sync();
  EXPECT_TRUE(PumpUntil([&] { return !pressed.empty(); }, kWaitMs));
  EXPECT_EQ(pressed, std::vector<HWND>{shadowed});
  pressed.clear();
  // The shadow below the window, over ours.
  input.Click(350, 405);
  input.Sync();
  EXPECT_TRUE(PumpUntil([&] { return !pressed.empty(); }, kWaitMs));
  EXPECT_EQ(pressed, std::vector<HWND>{below});
  // The click-through window over theirs.
  input.Click(150, 500);
  input.Sync();
  EXPECT_TRUE(OwnWindowHears(own, theirs, ButtonPressMask)) << "the press on the click-through window was lost";
  DestroyWindow(through);
  DestroyWindow(shadowed);
  DestroyWindow(below);
  XDestroyWindow(own, theirs);
  XSync(own, False);
}

namespace {

// A compositing manager of the test's own, on a connection of its own: it
// owns the screen's _NET_WM_CM_S0 with a window while it composites, and
// gives it up as the desktops' managers do.
class StandInCompositor {
 public:
  explicit StandInCompositor(const std::string& display) : m_name(display), m_d(XOpenDisplay(display.c_str())) {}
  ~StandInCompositor() { XCloseDisplay(m_d); }
  StandInCompositor(const StandInCompositor&) = delete;
  StandInCompositor& operator=(const StandInCompositor&) = delete;
  bool Ok() const { return m_d != nullptr; }
  // Takes the selection with a window of its own, a new one each time (the
  // ones before stay).
  void Take() {
    m_owner = XCreateSimpleWindow(m_d, DefaultRootWindow(m_d), -10, -10, 1, 1, 0, 0, 0);
    XSetSelectionOwner(m_d, Selection(), m_owner, CurrentTime);
    XSync(m_d, False);
  }
  // Gives it up and keeps its window (xfwm4 with compositing switched off,
  // a manager suspended by its key).
  void Release() {
    XSetSelectionOwner(m_d, Selection(), None, CurrentTime);
    XSync(m_d, False);
  }
  // The window that owns it goes; the client stays.
  void DestroyOwner() {
    XDestroyWindow(m_d, m_owner);
    XSync(m_d, False);
    m_owner = 0;
  }
  // The client ends, its windows going with its connection; the next Take
  // is another client's.
  void Quit() {
    XCloseDisplay(m_d);
    m_d = XOpenDisplay(m_name.c_str());
    m_owner = 0;
  }

 private:
  Atom Selection() { return XInternAtom(m_d, "_NET_WM_CM_S0", False); }
  std::string m_name;
  Display* m_d;
  Window m_owner = 0;
};

// The drop shadow's margin of kFrameShadow: left, top, right, bottom.
constexpr RECT kFrameMargin{7, 2, 7, 12};

RECT Outset(const RECT& r, const RECT& m) { return RECT{r.left - m.left, r.top - m.top, r.right + m.right, r.bottom + m.bottom}; }

// WM_NORMAL_HINTS' fixed size: min and max, when both are given and equal.
std::string FixedSizeHint(Display* d, Window w) {
  XSizeHints hints{};
  long supplied = 0;
  if (!XGetWMNormalHints(d, w, &hints, &supplied)) return "no hints";
  if (!(hints.flags & PMinSize) && !(hints.flags & PMaxSize)) return "resizable";
  if (!(hints.flags & PMinSize) || !(hints.flags & PMaxSize) || hints.min_width != hints.max_width ||
      hints.min_height != hints.max_height)
    return "min and max differ";
  return std::to_string(hints.min_width) + "x" + std::to_string(hints.min_height);
}

// A window class painting its face one colour, its corners cut round on
// every size as the frame windows cut them.
class RoundClass : public LogClass {
 public:
  explicit RoundClass(const wchar_t* name) : LogClass(name) {
    SetHook([](HWND hwnd, UINT msg, WPARAM, LPARAM lp, LRESULT* r) {
      if (msg == WM_SIZE) SetWindowRgn(hwnd, CreateRoundRectRgn(0, 0, LOWORD(lp) + 1, HIWORD(lp) + 1, 6, 4), TRUE);
      if (msg != WM_PAINT) return false;
      PaintOneColour(hwnd, 0.2, 0.6, 0.4);
      *r = 0;
      return true;
    });
  }
};

// The first pixel of the X window's margin that is not what the shadow's
// drawing has there, or "" when all are.
std::string MarginDifference(Display* d, Window xw, const DropShadow& shadow, int faceW, int faceH) {
  const win::ShadowTiles tiles(shadow);
  const RECT& m = tiles.Margin();
  const int fullW = faceW + m.left + m.right, fullH = faceH + m.top + m.bottom;
  XWindowAttributes a{};
  XGetWindowAttributes(d, xw, &a);
  if (a.width != fullW || a.height != fullH)
    return "the window is " + std::to_string(a.width) + "x" + std::to_string(a.height) + ", not " +
           std::to_string(fullW) + "x" + std::to_string(fullH);
  std::vector<std::uint32_t> want(static_cast<size_t>(fullW) * fullH);
  tiles.DrawMargin(faceW, faceH, want.data(), fullW * 4);
  XImage* image = XGetImage(d, xw, 0, 0, static_cast<unsigned>(fullW), static_cast<unsigned>(fullH), AllPlanes,
                            ZPixmap);
  if (!image) return "no image";
  std::string found;
  for (int y = 0; y < fullH && found.empty(); ++y)
    for (int x = 0; x < fullW && found.empty(); ++x) {
      if (x >= m.left && x < m.left + faceW && y >= m.top && y < m.top + faceH) continue;
      const unsigned long got = XGetPixel(image, x, y) & 0xFFFFFFFFul;
      if (got != want[static_cast<size_t>(y) * fullW + x]) {
        char text[96];
        std::snprintf(text, sizeof text, "at %d,%d: %08lX, not %08X", x, y, got,
                      want[static_cast<size_t>(y) * fullW + x]);
        found = text;
      }
    }
  XDestroyImage(image);
  return found;
}

}  // namespace

// A shown window with a drop shadow follows the compositing manager as it
// comes and goes: within a moment of a change it shows through an ARGB X
// window with the margin, or through the screen's own without one, and what
// it shows stays where it was, opaque, as it drew it. A manager may give up
// compositing and keep its window (xfwm4's own setting), take it up again,
// hand its selection to another window and lose that one, end with its
// connection, or start while the window shows, also one first shown while
// nothing composited (the family window shown for hours): it gets its
// shadow without being shown again.
TEST_F(X11Test, ADropShadowFollowsTheCompositingManagerAsItComesAndGoes) {
  enum class Step { Take, Release, DestroyOwner, Quit };
  struct Case {
    const char* name;
    bool compositingAtShow;
    std::vector<std::pair<Step, bool>> steps;  // and whether something composites after it
  };
  const Case cases[] = {
      {"it hands the selection to another window, whose window then goes", true,
       {{Step::Take, true}, {Step::DestroyOwner, false}}},
      {"it releases its selection and keeps its window, then takes it again", true,
       {{Step::Release, false}, {Step::Take, true}}},
      {"it ends, and another starts while the window shows", true,
       {{Step::Quit, false}, {Step::Take, true}, {Step::Release, false}}},
      {"it starts while a window first shown without one shows, then ends", false,
       {{Step::Take, true}, {Step::Quit, false}}},
  };
  constexpr unsigned long kFace = 0x3366CC;
  LogClass cls(L"X11ShadowFollows");
  cls.SetHook([&](HWND hwnd, UINT msg, WPARAM, LPARAM, LRESULT* r) {
    if (msg != WM_PAINT) return false;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    cairo_set_source_rgb(dc->cr, 0x33 / 255.0, 0x66 / 255.0, 0xCC / 255.0);
    cairo_paint(dc->cr);
    EndPaint(hwnd, &ps);
    *r = 0;
    return true;
  });
  const RECT face{200, 150, 500, 350};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandInCompositor cm(server->DisplayName());
    ASSERT_TRUE(cm.Ok());
    if (c.compositingAtShow) cm.Take();
    HWND w = CreateWindowExW(0, cls.Name(), L"shadowed", WS_POPUP, face.left, face.top, face.right - face.left,
                             face.bottom - face.top, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(w);
    ASSERT_TRUE(SetWindowDropShadow(w, &kFrameShadow));
    ShowWindow(w, SW_SHOW);
    unsigned long xw = ShownX(w);
    ASSERT_TRUE(xw);
    bool compositing = c.compositingAtShow;
    for (size_t i = 0; i <= c.steps.size(); ++i) {
      if (i > 0) {
        switch (c.steps[i - 1].first) {
          case Step::Take: cm.Take(); break;
          case Step::Release: cm.Release(); break;
          case Step::DestroyOwner: cm.DestroyOwner(); break;
          case Step::Quit: cm.Quit(); break;
        }
        compositing = c.steps[i - 1].second;
      }
      const RECT m = compositing ? kFrameMargin : RECT{};
      const std::vector<long> extents = compositing ? std::vector<long>{7, 7, 2, 12} : std::vector<long>{};
      const unsigned long before = xw;
      // The margin around what the window shows in an X window of the
      // depth it wants; its face opaque and on the screen once drawn again,
      // where it was; nothing left of an X window before.
      const auto opaque = [&](int x, int y) { return compositing ? OwnPixel(own, xw, x, y) >> 24 == 0xFFu : true; };
      XWindowAttributes a{};
      EXPECT_TRUE(PumpUntil(
          [&] {
            xw = GetX11Window(w);
            return XGetWindowAttributes(own, xw, &a) && a.map_state == IsViewable &&
                   a.depth == (compositing ? 32 : 24) && FrameExtents(own, xw) == extents &&
                   RectText(XRectOf(own, xw)) == RectText(Outset(face, m)) && opaque(m.left + 2, m.top + 2) &&
                   opaque(m.left + 297, m.top + 197) && ScreenPixel(face.left + 2, face.top + 2) == kFace &&
                   ScreenPixel(face.right - 3, face.bottom - 3) == kFace && (xw == before || !Viewable(before));
          },
          kWaitMs))
          << "step " << i << ": the margin " << (compositing ? "did not come" : "stayed") << ", or the window "
          << RectText(XRectOf(own, xw)) << " of depth " << a.depth << " shows no opaque face of its own";
      RECT rc{};
      GetWindowRect(w, &rc);
      EXPECT_EQ(RectText(rc), RectText(face)) << "step " << i << ": the window moved";
      if (compositing) {
        EXPECT_EQ(OwnPixel(own, xw, 157, 204) >> 24, 70u) << "step " << i << ": no shadow below it";
      }
    }
    DestroyWindow(w);
    SyncBackend();
  }
}

// A window the window manager sizes to the screen (maximised, tiled, full
// screen: _NET_WM_STATE) has no margin while it is so: it fills what the
// manager gave it, whether the manager says so before or after it sizes
// the X window. Given back its size, the margin comes back around it. A
// state that sizes nothing, or one not said in atoms, leaves the margin.
TEST_F(X11Test, AWindowTheManagerSizesToTheScreenHasNoMarginMeanwhile) {
  struct Case {
    const char* name;
    std::vector<const char*> states;
    Atom type;
    bool saysFirst;  // the state before the size
    bool marginGoes;
  };
  const Case cases[] = {
      {"maximised", {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}, XA_ATOM, true, true},
      {"full-screen, sized before it says so", {"_NET_WM_STATE_FULLSCREEN"}, XA_ATOM, false, true},
      {"tiled to one side", {"_NET_WM_STATE_MAXIMIZED_VERT"}, XA_ATOM, true, true},
      {"kept above the others", {"_NET_WM_STATE_ABOVE"}, XA_ATOM, true, false},
      {"maximised, said in numbers", {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}, XA_CARDINAL,
       true, false},
  };
  StandInCompositor cm(server->DisplayName());
  ASSERT_TRUE(cm.Ok());
  cm.Take();
  LogClass cls(L"X11ManagerSized");
  const RECT face{200, 150, 500, 350};
  const RECT screen{0, 0, 1024, 768};
  const Atom netWmState = XInternAtom(own, "_NET_WM_STATE", False);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND w = CreateWindowExW(0, cls.Name(), L"sizable", WS_POPUP | WS_THICKFRAME, face.left, face.top,
                             face.right - face.left, face.bottom - face.top, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(w);
    ASSERT_TRUE(SetWindowDropShadow(w, &kFrameShadow));
    ShowWindow(w, SW_SHOW);
    const unsigned long xw = ShownX(w);
    ASSERT_TRUE(xw);
    ASSERT_TRUE(PumpUntil([&] { return FrameExtents(own, xw) == std::vector<long>{7, 7, 2, 12}; }, kWaitMs));
    // As a manager does it: the state on the window, and its size.
    std::vector<long> states;
    for (const char* s : c.states) states.push_back(static_cast<long>(XInternAtom(own, s, False)));
    const auto say = [&] {
      XChangeProperty(own, xw, netWmState, c.type, 32, PropModeReplace, reinterpret_cast<unsigned char*>(states.data()),
                      static_cast<int>(states.size()));
    };
    const auto size = [&](const RECT& r) {
      XMoveResizeWindow(own, xw, r.left, r.top, static_cast<unsigned>(r.right - r.left),
                        static_cast<unsigned>(r.bottom - r.top));
    };
    if (c.saysFirst) say();
    size(screen);
    if (!c.saysFirst) say();
    XSync(own, False);
    const RECT sized = c.marginGoes ? screen : RECT{7, 2, 1017, 756};
    RECT rc{};
    EXPECT_TRUE(PumpUntil(
        [&] {
          GetWindowRect(w, &rc);
          return RectText(rc) == RectText(sized) && FrameExtents(own, xw).empty() == c.marginGoes;
        },
        kWaitMs))
        << "sized to the screen, the window is at " << RectText(rc);
    // Given back: the state goes and the size before comes back.
    XDeleteProperty(own, xw, netWmState);
    size(Outset(face, kFrameMargin));
    XSync(own, False);
    EXPECT_TRUE(PumpUntil(
        [&] {
          GetWindowRect(w, &rc);
          return RectText(rc) == RectText(face) && FrameExtents(own, xw) == std::vector<long>{7, 7, 2, 12};
        },
        kWaitMs))
        << "given back its size, the window is at " << RectText(rc);
    DestroyWindow(w);
    SyncBackend();
  }
}

// A window without a sizing border tells the window manager its size is
// fixed (WM_NORMAL_HINTS min = max, its margin included), so that no manager
// offers to resize or maximise it; the hint follows the program's resizes
// and the margin as the compositor goes. A window with one is resizable.
TEST_F(X11Test, AWindowWithoutASizingBorderTellsTheManagerItsSizeIsFixed) {
  StandInCompositor cm(server->DisplayName());
  ASSERT_TRUE(cm.Ok());
  cm.Take();
  LogClass cls(L"X11FixedSize");
  HWND fixed = CreateWindowExW(0, cls.Name(), L"fixed", WS_POPUP, 100, 100, 300, 200, nullptr, nullptr, nullptr,
                               nullptr);
  HWND sizable = CreateWindowExW(0, cls.Name(), L"sizable", WS_POPUP | WS_THICKFRAME, 500, 100, 300, 200, nullptr,
                                 nullptr, nullptr, nullptr);
  ASSERT_TRUE(fixed && sizable);
  for (HWND h : {fixed, sizable}) {
    ASSERT_TRUE(SetWindowDropShadow(h, &kFrameShadow));
    ShowWindow(h, SW_SHOWNA);
  }
  const unsigned long fixedX = ShownX(fixed), sizableX = ShownX(sizable);
  ASSERT_TRUE(fixedX && sizableX);
  EXPECT_EQ(FixedSizeHint(own, fixedX), "314x214");
  EXPECT_EQ(FixedSizeHint(own, sizableX), "resizable");
  SetWindowPos(fixed, nullptr, 0, 0, 320, 240, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SettleDesktop();
  EXPECT_EQ(FixedSizeHint(own, fixedX), "334x254") << "the hint stayed with the size before";
  cm.Release();
  // Made again through the screen's own visual.
  EXPECT_TRUE(PumpUntil([&] { return FixedSizeHint(own, GetX11Window(fixed)) == "320x240"; }, kWaitMs))
      << "without the margin, the hint says " << FixedSizeHint(own, GetX11Window(fixed));
  EXPECT_EQ(FixedSizeHint(own, GetX11Window(sizable)), "resizable");
  // Given a sizing border, it can be resized.
  SetWindowLongPtrW(fixed, GWL_STYLE, GetWindowLongPtrW(fixed, GWL_STYLE) | WS_THICKFRAME);
  SettleDesktop();
  EXPECT_EQ(FixedSizeHint(own, GetX11Window(fixed)), "resizable");
  DestroyWindow(fixed);
  DestroyWindow(sizable);
  SyncBackend();
}

// A window owned by one with a drop shadow names its owner's X window in
// WM_TRANSIENT_FOR, the one the owner shows through since its first show
// (made again through the ARGB visual then), so that a manager keeps it
// with its owner. Every managed window says it takes the keyboard
// (WM_HINTS input), the one made again too.
TEST_F(X11Test, AnOwnedWindowNamesItsOwnersXWindowAndEachWindowSaysItTakesTheKeyboard) {
  StandInCompositor cm(server->DisplayName());
  ASSERT_TRUE(cm.Ok());
  cm.Take();
  LogClass cls(L"X11OwnedNames");
  HWND owner = CreateWindowExW(0, cls.Name(), L"owner", WS_POPUP, 100, 100, 400, 300, nullptr, nullptr, nullptr,
                               nullptr);
  ASSERT_TRUE(owner);
  ASSERT_TRUE(SetWindowDropShadow(owner, &kFrameShadow));
  HWND owned = CreateWindowExW(0, cls.Name(), L"owned", WS_POPUP, 150, 150, 200, 100, owner, nullptr, nullptr,
                               nullptr);
  HWND plain = CreateWindowExW(0, cls.Name(), L"plain", WS_POPUP, 600, 100, 200, 100, nullptr, nullptr, nullptr,
                               nullptr);
  ASSERT_TRUE(owned && plain);
  const unsigned long before = GetX11Window(owner);
  ShowWindow(owner, SW_SHOW);
  const unsigned long ownerX = ShownX(owner);
  ASSERT_TRUE(ownerX);
  EXPECT_NE(ownerX, before) << "the owner was not made again through the ARGB visual";
  ShowWindow(owned, SW_SHOWNA);
  ShowWindow(plain, SW_SHOWNA);
  ASSERT_TRUE(ShownX(owned) && ShownX(plain));
  Window named = 0;
  EXPECT_TRUE(XGetTransientForHint(own, GetX11Window(owned), &named));
  EXPECT_EQ(named, ownerX) << "the owned window names " << named << ", not its owner's X window " << ownerX;
  for (HWND h : {owner, owned, plain}) {
    XWMHints* hints = XGetWMHints(own, GetX11Window(h));
    ASSERT_NE(hints, nullptr) << "no WM_HINTS";
    EXPECT_TRUE((hints->flags & InputHint) && hints->input) << "WM_HINTS say no input";
    XFree(hints);
  }
  DestroyWindow(owned);
  DestroyWindow(plain);
  DestroyWindow(owner);
  SyncBackend();
}

// The margin holds exactly the shadow's pixels whatever the window's size
// went through: grown, shrunk, smaller than the shadow's offset (drawn
// whole then), large again, given another shadow while it shows,
// maximised and restored. The face stays opaque inside its round corners.
TEST_F(X11Test, AShadowsMarginHoldsItsPixelsThroughEveryResize) {
  RoundClass cls(L"X11ShadowResized");
  FakeCompositor cm(own);
  HWND w = nullptr;
  const unsigned long xw = ShowShadowed(cls, L"resized", RECT{200, 150, 500, 350}, kFrameShadow, &w);
  ASSERT_TRUE(xw);
  // Moved apart and big offsets both ways: corners that are no rectangles.
  const DropShadow other{5, 10, 120, -12, 9, RGB(0x20, 0x80, 0xF0)};
  struct Step {
    int w, h;
    const DropShadow* shadow;
  };
  const Step steps[] = {{300, 200, &kFrameShadow}, {340, 230, &kFrameShadow}, {120, 90, &kFrameShadow},
                        {60, 3, &kFrameShadow},    {260, 180, &kFrameShadow}, {260, 180, &other},
                        {10, 30, &other},          {250, 170, &other},        {251, 171, &other}};
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.w) + "x" + std::to_string(step.h) +
                 (step.shadow == &other ? " with the other shadow" : ""));
    SetWindowDropShadow(w, step.shadow);
    SetWindowPos(w, nullptr, 0, 0, step.w, step.h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    UpdateWindow(w);
    SettleDesktop();
    EXPECT_EQ(MarginDifference(own, xw, *step.shadow, step.w, step.h), "");
  }
  const RECT m = win::ShadowTiles(other).Margin();
  EXPECT_EQ(OwnPixel(own, xw, m.left + 125, m.top + 85), 0xFF339966u) << "the face";
  const auto bounds = [&](int x, int y) {
    int n = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(own, xw, ShapeBounding, &n, &ordering);
    bool in = false;
    for (int i = 0; i < n; ++i)
      in = in || (x >= rects[i].x && x < rects[i].x + rects[i].width && y >= rects[i].y && y < rects[i].y + rects[i].height);
    if (rects) XFree(rects);
    return in;
  };
  EXPECT_FALSE(bounds(m.left + 250, m.top)) << "the face's round corner is cut";
  EXPECT_TRUE(bounds(m.left + 125, m.top));
  EXPECT_TRUE(bounds(m.left + 250, m.top + 171)) << "the margin below it";
  ShowWindow(w, SW_MAXIMIZE);
  SettleDesktop();
  RECT rc{};
  GetWindowRect(w, &rc);
  EXPECT_EQ(RectText(XRectOf(own, xw)), RectText(rc)) << "maximised, it has no margin";
  ShowWindow(w, SW_RESTORE);
  UpdateWindow(w);
  SettleDesktop();
  EXPECT_EQ(MarginDifference(own, xw, other, 251, 171), "") << "restored";
  DestroyWindow(w);
  SyncBackend();
}

// A resize step of a shadowed window under a compositor sends the server
// about what the same step sends without one: the shadow's pieces move
// with the window, no picture of it goes again.
TEST_F(X11Test, AShadowedWindowResizesWithAboutTheRequestsOfOneWithoutACompositor) {
  RoundClass cls(L"X11ShadowSteps");
  unsigned long sent[2] = {0, 0};
  for (const bool compositing : {false, true}) {
    SCOPED_TRACE(compositing ? "a compositor runs" : "nothing composites");
    std::optional<FakeCompositor> cm;
    if (compositing) cm.emplace(own);
    HWND w = nullptr;
    ASSERT_TRUE(ShowShadowed(cls, L"steps", RECT{100, 100, 700, 550}, kFrameShadow, &w));
    auto* layer = static_cast<Display*>(GetX11Display());
    const auto requests = [&] {
      XLockDisplay(layer);
      const unsigned long next = NextRequest(layer);
      XUnlockDisplay(layer);
      return next;
    };
    // Until a round trip brings no further work.
    const auto settle = [&] {
      for (unsigned long before = 0, i = 0; i < 20 && requests() - before > 1; ++i) {
        before = requests();
        SettleDesktop();
      }
    };
    settle();
    const unsigned long start = requests();
    for (int step = 1; step <= 10; ++step) {
      SetWindowPos(w, nullptr, 0, 0, 600 + 4 * step, 450 + 3 * step, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      UpdateWindow(w);
      settle();
    }
    sent[compositing] = requests() - start;
    DestroyWindow(w);
    SyncBackend();
  }
  EXPECT_LE(sent[1] * 2, sent[0] * 3) << "with a compositor " << sent[1] << " requests, without " << sent[0];
}

namespace {

template <class Manager>
class X11CompositingManagerTest : public X11UnderManagerTest<Manager::value> {};
using CompositingManagerKinds = ::testing::Types<std::integral_constant<WmKind, WmKind::MetacityCompositing>,
                                                 std::integral_constant<WmKind, WmKind::Xfwm4Compositing>>;
TYPED_TEST_SUITE(X11CompositingManagerTest, CompositingManagerKinds, WindowManagerKindNames);

}  // namespace

// A compositing window manager takes the program's resizes as requests and
// grants them when it gets to them: the shadow's pieces are made while the
// size with the margin still waits (the window shown while the manager
// holds still), and the window is resized twice while it holds still
// again. Once the manager has done, the margin holds exactly the shadow's
// pixels.
TYPED_TEST(X11CompositingManagerTest, AShadowsMarginHoldsItsPixelsWhenTheManagerGrantsSizesLate) {
  RoundClass cls(L"X11ShadowManaged");
  HWND w = CreateWindowExW(0, cls.Name(), L"managed", WS_POPUP, 200, 150, 300, 200, nullptr, nullptr, nullptr,
                           nullptr);
  ASSERT_TRUE(w);
  ASSERT_TRUE(SetWindowDropShadow(w, &kFrameShadow));
  struct Resumed {
    plat::testing::WindowManager* manager;
    ~Resumed() { manager->Resume(); }
  } resumed{this->manager};
  ASSERT_TRUE(this->manager->Pause());
  ShowWindow(w, SW_SHOW);
  SyncBackend();
  this->manager->Resume();
  const unsigned long xw = this->ShownX(w);
  ASSERT_TRUE(xw);
  this->Settle();
  EXPECT_EQ(FrameExtents(this->own, xw), (std::vector<long>{7, 7, 2, 12}));
  EXPECT_EQ(MarginDifference(this->own, xw, kFrameShadow, 300, 200), "") << "shown";
  ASSERT_TRUE(this->manager->Pause());
  for (const SIZE size : {SIZE{340, 230}, SIZE{280, 190}}) {
    SetWindowPos(w, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    UpdateWindow(w);
    SyncBackend();
  }
  this->manager->Resume();
  this->Settle();
  RECT rc{};
  GetWindowRect(w, &rc);
  EXPECT_EQ(RectText(rc), RectText(RECT{200, 150, 480, 340}));
  EXPECT_EQ(MarginDifference(this->own, xw, kFrameShadow, 280, 190), "") << "resized";
  DestroyWindow(w);
  SyncBackend();
}

// The keyboard stays with a pop-up of ours that holds the pointer (a menu
// opened at once after the notification icon brought a window forward)
// when a manager answers the earlier request late and gives the window
// under the menu the server's keyboard: the program did not ask for that
// since. A change to another program's window still takes it.
TEST_F(X11Test, APopUpHoldingThePointerKeepsTheKeyboardWhateverAManagerAnswersLate) {
  LateManager wm(own);
  const Window theirs = XCreateSimpleWindow(own, DefaultRootWindow(own), 700, 500, 200, 150, 0, 0, 0xFFFFFF);
  XMapWindow(own, theirs);
  XSync(own, False);
  LogClass cls(L"X11HeldKeyboard");
  int menuDeactivations = 0;
  HWND menu = nullptr;
  CountDeactivations(cls, menu, menuDeactivations);
  HWND main = CreateWindowExW(0, cls.Name(), L"main", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr, nullptr,
                              nullptr, nullptr);
  ASSERT_TRUE(main);
  ASSERT_TRUE(PumpUntil(
      [&] {
        wm.Serve();
        return Viewable(GetX11Window(main)) && Viewable(theirs);
      },
      kWaitMs));
  const auto focusOn = [&] {
    wm.Serve();
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(own, &focus, &revert);
    return focus;
  };
  for (const bool toTheirs : {false, true}) {
    SCOPED_TRACE(toTheirs ? "another program's window takes the keyboard" : "the manager answers late");
    wm.asked.clear();
    // The icon's left click: the window is brought forward, the manager
    // asked and not answering yet.
    SetForegroundWindow(main);
    ASSERT_TRUE(PumpUntil([&] { return focusOn() == GetX11Window(main) && !wm.asked.empty(); }, kWaitMs));
    // At once the right click: the menu opens, holding the pointer.
    menu = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, cls.Name(), L"menu", WS_POPUP, 150, 150, 120, 100, main,
                           nullptr, nullptr, nullptr);
    ShowWindow(menu, SW_SHOW);
    SetForegroundWindow(menu);
    ASSERT_TRUE(HoldPointerForPopup(menu));
    ASSERT_TRUE(PumpUntil([&] { return focusOn() == GetX11Window(menu) && GetForegroundWindow() == menu; }, kWaitMs));
    menuDeactivations = 0;
    if (toTheirs) XSetInputFocus(own, theirs, RevertToParent, CurrentTime);
    else wm.Answer();
    XSync(own, False);
    SettleDesktop();
    if (toTheirs) {
      EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() != menu; }, kWaitMs));
      EXPECT_EQ(menuDeactivations, 1);
    } else {
      EXPECT_TRUE(PumpUntil([&] { return focusOn() == GetX11Window(menu); }, kWaitMs))
          << "the manager's late answer took the server's keyboard from the menu";
      EXPECT_EQ(GetForegroundWindow(), menu);
      EXPECT_EQ(menuDeactivations, 0);
    }
    DestroyWindow(menu);
    menu = nullptr;
    SyncBackend();
  }
  DestroyWindow(main);
  XDestroyWindow(own, theirs);
  XSync(own, False);
}

// On a server with no manager, a window the program shows with the
// activation while no window of its own has the keyboard (the menu it was
// chosen in closed over none of ours) takes the keyboard: a key typed at
// once reaches it. It takes nothing from another program's window.
TEST_F(X11Test, AWindowShownWhileNoWindowOfOursHasTheKeyboardTakesItUnlessAnotherProgramHasIt) {
  std::vector<HWND> keyed;
  LogClass cls(L"X11FreeKeyboard");
  cls.SetHook([&](HWND hwnd, UINT msg, WPARAM, LPARAM, LRESULT*) {
    if (msg == WM_KEYDOWN) keyed.push_back(hwnd);
    return false;
  });
  const Window theirs = XCreateSimpleWindow(own, DefaultRootWindow(own), 700, 500, 200, 150, 0, 0, 0xFFFFFF);
  XSelectInput(own, theirs, KeyPressMask);
  XMapWindow(own, theirs);
  XSync(own, False);
  ASSERT_TRUE(PumpUntil([&] { return Viewable(theirs); }, kWaitMs));
  XTestInput input(server->DisplayName());
  ASSERT_TRUE(input.Ok());
  enum class Before { MenuClosed, TheirsHasIt };
  for (Before before : {Before::MenuClosed, Before::TheirsHasIt}) {
    SCOPED_TRACE(before == Before::MenuClosed ? "a menu closed over none of ours" : "another program has it");
    // Away from every window: with the keyboard on the root, a key would
    // go to the window under the pointer.
    input.MoveTo(5, 5);
    input.Sync();
    if (before == Before::MenuClosed) {
      HWND menu = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, cls.Name(), L"menu", WS_POPUP, 1000, 600, 120,
                                  100, nullptr, nullptr, nullptr, nullptr);
      ShowWindow(menu, SW_SHOW);
      SetForegroundWindow(menu);
      ASSERT_TRUE(PumpUntil([&] { return Viewable(GetX11Window(menu)); }, kWaitMs));
      DestroyWindow(menu);
    } else {
      XSetInputFocus(own, theirs, RevertToParent, CurrentTime);
    }
    SettleDesktop();
    ASSERT_EQ(GetForegroundWindow(), nullptr);
    HWND shown = CreateWindowExW(0, cls.Name(), L"settings", WS_POPUP, 200, 150, 400, 300, nullptr, nullptr, nullptr,
                                 nullptr);
    ShowWindow(shown, SW_SHOWNORMAL);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(GetX11Window(shown)); }, kWaitMs));
    SettleDesktop();
    keyed.clear();
    input.TapKey(XK_Escape);
    input.Sync();
    if (before == Before::MenuClosed) {
      EXPECT_TRUE(PumpUntil([&] { return !keyed.empty(); }, kWaitMs)) << "the key fell to no window";
      EXPECT_EQ(keyed, std::vector<HWND>{shown});
    } else {
      EXPECT_TRUE(OwnWindowHears(own, theirs, KeyPressMask)) << "the key did not reach the other program";
      EXPECT_TRUE(keyed.empty());
    }
    DestroyWindow(shown);
    SyncBackend();
  }
  XDestroyWindow(own, theirs);
  XSync(own, False);
}

namespace {

template <class Manager>
class X11ManagedTest : public X11UnderManagerTest<Manager::value> {};
using FocusingManagerKinds = ::testing::Types<std::integral_constant<WmKind, WmKind::Openbox>,
                                              std::integral_constant<WmKind, WmKind::Metacity>,
                                              std::integral_constant<WmKind, WmKind::Xfwm4>>;
TYPED_TEST_SUITE(X11ManagedTest, FocusingManagerKinds, WindowManagerKindNames);

}  // namespace

// A window shown without the activation (the transfer message beside the
// notification area, as it shows while a person types elsewhere) takes no
// key from the window being typed in: no manager focuses it as it maps.
// Asked forward afterwards, it takes the keyboard.
TYPED_TEST(X11ManagedTest, AWindowShownWithoutTheActivationTakesNoKeysFromTheWindowBeingTypedIn) {
  std::vector<HWND> keyed;
  LogClass cls(L"X11ShownQuietly");
  cls.SetHook([&](HWND hwnd, UINT msg, WPARAM, LPARAM, LRESULT*) {
    if (msg == WM_KEYDOWN) keyed.push_back(hwnd);
    return false;
  });
  XTestInput input(this->server->DisplayName());
  ASSERT_TRUE(input.Ok());
  HWND typedIn = CreateWindowExW(0, cls.Name(), L"picker", WS_POPUP | WS_VISIBLE, 100, 100, 500, 400, nullptr,
                                 nullptr, nullptr, nullptr);
  ASSERT_TRUE(typedIn);
  ASSERT_TRUE(this->ShownX(typedIn));
  SetForegroundWindow(typedIn);
  this->Settle();
  const auto typeAndWait = [&](HWND expected) {
    keyed.clear();
    input.TapKey(XK_a);
    input.Sync();
    return PumpUntil([&] { return !keyed.empty(); }, kWaitMs) && keyed == std::vector<HWND>{expected};
  };
  ASSERT_TRUE(typeAndWait(typedIn));
  enum class Way { ShowNa, ShowNoActivate, NoActivateTopmost };
  const struct {
    const char* name;
    Way way;
    DWORD exStyle;
  } rows[] = {
      {"SW_SHOWNA", Way::ShowNa, 0},
      {"SW_SHOWNOACTIVATE", Way::ShowNoActivate, 0},
      {"a tool window moved to the top with SWP_SHOWWINDOW | SWP_NOACTIVATE", Way::NoActivateTopmost,
       WS_EX_TOOLWINDOW | WS_EX_WINDOWEDGE},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Untitled, as the program's message is: the layer's caption text would
    // load fonts through cairo's toy text, which keeps what it loaded.
    HWND message = CreateWindowExW(row.exStyle, cls.Name(), L"", WS_OVERLAPPEDWINDOW, 780, 650, 300, 118, nullptr,
                                   nullptr, nullptr, nullptr);
    if (row.way == Way::ShowNa) ShowWindow(message, SW_SHOWNA);
    else if (row.way == Way::ShowNoActivate) ShowWindow(message, SW_SHOWNOACTIVATE);
    else SetWindowPos(message, HWND_TOPMOST, 780, 650, 0, 0, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOSIZE);
    ASSERT_TRUE(this->ShownX(message));
    this->Settle();
    EXPECT_TRUE(typeAndWait(typedIn)) << "a key went to the window shown without the activation";
    EXPECT_EQ(GetForegroundWindow(), typedIn);
    SetForegroundWindow(message);
    this->Settle();
    EXPECT_TRUE(typeAndWait(message)) << "brought forward, it did not take the keyboard";
    SetForegroundWindow(typedIn);
    DestroyWindow(message);
    this->Settle();
  }
  DestroyWindow(typedIn);
}

namespace {

// _NET_WM_STATE as wmctrl asks it of the manager: 1 adds, 0 removes.
void AskMaximised(Display* d, unsigned long xw, bool on) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.format = 32;
  ev.xclient.window = xw;
  ev.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
  ev.xclient.data.l[0] = on ? 1 : 0;
  ev.xclient.data.l[1] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False));
  ev.xclient.data.l[2] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
  ev.xclient.data.l[3] = 1;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XSync(d, False);
}

}  // namespace

// A resizable window with a drop shadow, maximised by a compositing
// manager, fills the screen without its margin; restored, it is where it
// was with its margin. One that cannot be resized is left as it is.
TYPED_TEST(X11CompositingManagerTest, AWindowTheManagerMaximisesFillsTheScreenWithoutItsMargin) {
  LogClass cls(L"X11ManagerMaximises");
  for (const bool sizable : {true, false}) {
    SCOPED_TRACE(sizable ? "resizable" : "of a fixed size");
    HWND w = CreateWindowExW(0, cls.Name(), L"maximised", WS_POPUP | (sizable ? WS_THICKFRAME : 0), 200, 150, 300,
                             200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(w);
    ASSERT_TRUE(SetWindowDropShadow(w, &kFrameShadow));
    ShowWindow(w, SW_SHOW);
    const unsigned long xw = this->ShownX(w);
    ASSERT_TRUE(xw);
    this->Settle();
    RECT before{};
    GetWindowRect(w, &before);
    ASSERT_EQ(FrameExtents(this->own, xw), (std::vector<long>{7, 7, 2, 12}));
    AskMaximised(this->own, xw, true);
    this->Settle();
    RECT rc{};
    const RECT screen{0, 0, 1024, 768};
    EXPECT_TRUE(PumpUntil(
        [&] {
          GetWindowRect(w, &rc);
          return sizable ? RectText(rc) == RectText(screen) && FrameExtents(this->own, xw).empty()
                         : RectText(rc) == RectText(before) && !FrameExtents(this->own, xw).empty();
        },
        kWaitMs))
        << "asked maximised, the window is at " << RectText(rc);
    if (sizable) {
      EXPECT_EQ(RectText(XRectOf(this->own, xw)), RectText(screen)) << "the X window is not the screen";
    }
    AskMaximised(this->own, xw, false);
    this->Settle();
    EXPECT_TRUE(PumpUntil(
        [&] {
          GetWindowRect(w, &rc);
          return RectText(rc) == RectText(before) && FrameExtents(this->own, xw) == std::vector<long>{7, 7, 2, 12};
        },
        kWaitMs))
        << "restored, the window is at " << RectText(rc);
    DestroyWindow(w);
    SyncBackend();
  }
}

namespace {

// A window class whose windows paint themselves one colour each and log
// the characters and presses they take.
struct PaintedWindows {
  LogClass cls;
  std::map<HWND, unsigned long> colours;  // 0xRRGGBB
  std::vector<std::pair<HWND, char>> typed;  // letters
  std::vector<HWND> pressed;
  std::vector<HWND> released;
  // Called for WM_APP, in the window's handler.
  std::function<void(HWND)> onApp;

  explicit PaintedWindows(const wchar_t* name) : cls(name) {
    cls.SetHook([this](HWND hwnd, UINT msg, WPARAM wp, LPARAM, LRESULT* r) {
      switch (msg) {
        case WM_PAINT: {
          PAINTSTRUCT ps;
          HDC dc = BeginPaint(hwnd, &ps);
          const unsigned long c = colours[hwnd];
          cairo_set_source_rgb(dc->cr, (c >> 16) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
          cairo_paint(dc->cr);
          EndPaint(hwnd, &ps);
          *r = 0;
          return true;
        }
        case WM_CHAR: typed.emplace_back(hwnd, static_cast<char>(wp)); return false;
        case WM_LBUTTONDOWN: pressed.push_back(hwnd); return false;
        case WM_LBUTTONUP: released.push_back(hwnd); return false;
        case WM_APP:
          if (onApp) onApp(hwnd);
          return false;
        default: return false;
      }
    });
  }
  HWND Make(const RECT& r, unsigned long colour, HWND owner = nullptr, DWORD style = 0) {
    HWND h = CreateWindowExW(0, cls.Name(), L"", WS_POPUP | style, r.left, r.top, r.right - r.left, r.bottom - r.top, owner,
                             nullptr, nullptr, nullptr);
    colours[h] = colour;
    return h;
  }
  std::string TypedAt(HWND h) const {
    std::string out;
    for (const auto& [at, c] : typed)
      if (at == h) out += c;
    return out;
  }
};

// A stand-in for a window manager that weighs an activation request by its
// time, on a connection of its own. It frames each window it manages and
// minimises one by unmapping its frame alone (the window stays mapped in
// it, as managers that keep a minimised window's picture do), so only an
// activation it grants brings one back. The person's latest action it
// knows is the latest time it learnt, as real managers learn them: from a
// window's _NET_WM_USER_TIME, and from its own activations, which count as
// the activated window's use now (so when the keyboard falls to the root,
// and it gives it to the window it had active, that window was used then).
// A request from an application older than that, or without a time, is
// refused.
class TimedManager {
 public:
  explicit TimedManager(Display* d) : m_d(d), m_root(DefaultRootWindow(d)) {
    m_clock = XCreateSimpleWindow(m_d, m_root, -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(m_d, m_clock, PropertyChangeMask);
    XSelectInput(m_d, m_root, SubstructureRedirectMask | SubstructureNotifyMask | FocusChangeMask);
    XSync(m_d, False);
  }
  ~TimedManager() {
    XSelectInput(m_d, m_root, 0);
    for (const Client& c : m_clients) {
      XReparentWindow(m_d, c.window, m_root, c.x, c.y);
      XDestroyWindow(m_d, c.frame);
    }
    XDestroyWindow(m_d, m_clock);
    XSync(m_d, False);
  }

  void Serve() {
    const Atom activeAtom = XInternAtom(m_d, "_NET_ACTIVE_WINDOW", False);
    const Atom changeState = XInternAtom(m_d, "WM_CHANGE_STATE", False);
    const Atom userTime = XInternAtom(m_d, "_NET_WM_USER_TIME", False);
    XSync(m_d, False);
    while (XPending(m_d)) {
      XEvent e;
      XNextEvent(m_d, &e);
      Client* c = nullptr;
      switch (e.type) {
        case MapRequest:
          if (!Find(e.xmaprequest.window)) Manage(e.xmaprequest.window);
          break;
        case ConfigureRequest:
          Configure(e.xconfigurerequest);
          break;
        case ClientMessage:
          if (!(c = Find(e.xclient.window))) break;
          if (e.xclient.message_type == changeState && e.xclient.data.l[0] == IconicState) Iconify(*c);
          if (e.xclient.message_type == activeAtom) {
            const Time t = static_cast<Time>(e.xclient.data.l[1]);
            if (e.xclient.data.l[0] == 1 && (t == CurrentTime || Before(t, m_latest))) ++refused;
            else Activate(*c);
          }
          break;
        case PropertyNotify:
          if (e.xproperty.atom == userTime && (c = Find(e.xproperty.window))) {
            unsigned long n = 0, after = 0;
            Atom type = None;
            int format = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(m_d, c->window, userTime, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after,
                                   &data) == Success &&
                data && n == 1)
              Learn(static_cast<Time>(*reinterpret_cast<long*>(data)));
            if (data) XFree(data);
          }
          break;
        case FocusIn:
          // The keyboard fell to the root (a window that had it went):
          // back to the window it had active.
          if (e.xfocus.window == m_root && m_active) {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(m_d, &focus, &revert);
            Client* active = Find(m_active);
            if ((focus == None || focus == PointerRoot || focus == m_root) && active) Activate(*active);
          }
          break;
        case UnmapNotify:
          if ((c = Find(e.xunmap.window)) && e.xunmap.event == c->frame) Unmanage(e.xunmap.window);
          break;
        case DestroyNotify:
          if (Find(e.xdestroywindow.window)) Unmanage(e.xdestroywindow.window);
          break;
      }
    }
    XSync(m_d, False);
  }
  bool Minimised(Window w) {
    const Client* c = Find(w);
    return c && c->iconic;
  }
  int refused = 0;

 private:
  struct Client {
    Window window, frame;
    int x, y;
    bool iconic;
  };
  static bool Before(Time a, Time b) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(a - b)) < 0; }
  Client* Find(Window w) {
    for (Client& c : m_clients)
      if (c.window == w) return &c;
    return nullptr;
  }
  void Learn(Time t) {
    if (t != CurrentTime && (m_latest == CurrentTime || Before(m_latest, t))) m_latest = t;
  }
  // The server's time now, as a manager reads it: a property change's.
  Time Now() {
    XChangeProperty(m_d, m_clock, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent e;
    XWindowEvent(m_d, m_clock, PropertyChangeMask, &e);
    return e.xproperty.time;
  }
  void SetState(Window w, long state) {
    const Atom wmState = XInternAtom(m_d, "WM_STATE", False);
    long data[2] = {state, None};
    XChangeProperty(m_d, w, wmState, wmState, 32, PropModeReplace, reinterpret_cast<unsigned char*>(data), 2);
  }
  void Manage(Window w) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(m_d, w, &a)) return;
    const Window frame = XCreateSimpleWindow(m_d, m_root, a.x, a.y, static_cast<unsigned>(a.width),
                                             static_cast<unsigned>(a.height), 0, 0, 0);
    XSelectInput(m_d, frame, SubstructureNotifyMask);
    XSelectInput(m_d, w, PropertyChangeMask);
    XAddToSaveSet(m_d, w);
    XReparentWindow(m_d, w, frame, 0, 0);
    XMapWindow(m_d, w);
    XMapWindow(m_d, frame);
    SetState(w, NormalState);
    m_clients.push_back(Client{w, frame, a.x, a.y, false});
    Activate(m_clients.back());
  }
  void Unmanage(Window w) {
    Client* c = Find(w);
    if (!c) return;
    XReparentWindow(m_d, w, m_root, c->x, c->y);
    XDestroyWindow(m_d, c->frame);
    if (m_active == w) m_active = 0;
    m_clients.erase(m_clients.begin() + (c - m_clients.data()));
  }
  void Configure(const XConfigureRequestEvent& r) {
    XWindowChanges ch{};
    ch.x = r.x;
    ch.y = r.y;
    ch.width = r.width;
    ch.height = r.height;
    ch.sibling = r.above;
    ch.stack_mode = r.detail;
    Client* c = Find(r.window);
    if (!c) {
      XConfigureWindow(m_d, r.window, static_cast<unsigned>(r.value_mask), &ch);
      return;
    }
    if (r.value_mask & CWX) c->x = r.x;
    if (r.value_mask & CWY) c->y = r.y;
    XConfigureWindow(m_d, c->frame, static_cast<unsigned>(r.value_mask & ~(CWBorderWidth | CWSibling)), &ch);
    XConfigureWindow(m_d, c->window, static_cast<unsigned>(r.value_mask & (CWWidth | CWHeight)), &ch);
    XWindowAttributes a{};
    XGetWindowAttributes(m_d, c->window, &a);
    XEvent notify{};
    notify.xconfigure.type = ConfigureNotify;
    notify.xconfigure.event = notify.xconfigure.window = c->window;
    notify.xconfigure.x = c->x;
    notify.xconfigure.y = c->y;
    notify.xconfigure.width = a.width;
    notify.xconfigure.height = a.height;
    XSendEvent(m_d, c->window, False, StructureNotifyMask, &notify);
  }
  void Iconify(Client& c) {
    XUnmapWindow(m_d, c.frame);
    SetState(c.window, IconicState);
    c.iconic = true;
    if (m_active != c.window) return;
    m_active = 0;
    for (auto it = m_clients.rbegin(); it != m_clients.rend(); ++it)
      if (!it->iconic) {
        Activate(*it);
        break;
      }
  }
  void Activate(Client& c) {
    if (c.iconic) {
      XMapWindow(m_d, c.frame);
      SetState(c.window, NormalState);
      c.iconic = false;
    }
    XRaiseWindow(m_d, c.frame);
    XSetInputFocus(m_d, c.window, RevertToPointerRoot, CurrentTime);
    m_active = c.window;
    Learn(Now());
  }

  Display* m_d;
  Window m_root;
  Window m_clock = 0;
  Window m_active = 0;
  Time m_latest = CurrentTime;
  std::vector<Client> m_clients;
};

}  // namespace

// With nothing compositing a window with a drop shadow shows through the
// screen's own visual, also once the compositor it showed under has ended:
// a manager's frame around an ARGB window (openbox's, xfwm4's) shows black
// where the window was as it leaves, until the manager lets go of it. Held
// still there, as a busy manager is, the manager shows the window's last
// face in its place, never black.
TEST_F(X11UnderWindowManagerTest, AWindowWithADropShadowLeavesNoBlackWhereItWasWithNothingCompositing) {
  constexpr unsigned long kFace = 0x3366CC;
  PaintedWindows windows(L"X11NoBlackBehind");
  const RECT face{200, 150, 500, 350};
  for (const bool compositedBefore : {false, true}) {
    SCOPED_TRACE(compositedBefore ? "shown while a compositor ran, which then ended" : "shown while none ran");
    StandInCompositor cm(server->DisplayName());
    ASSERT_TRUE(cm.Ok());
    if (compositedBefore) cm.Take();
    HWND w = windows.Make(face, kFace);
    ASSERT_TRUE(w);
    ASSERT_TRUE(SetWindowDropShadow(w, &kFrameShadow));
    ShowWindow(w, SW_SHOW);
    ASSERT_TRUE(ShownX(w));
    Settle();
    if (compositedBefore) {
      ASSERT_FALSE(FrameExtents(own, GetX11Window(w)).empty());
      cm.Release();
      ASSERT_TRUE(PumpUntil([&] { return FrameExtents(own, GetX11Window(w)).empty(); }, kWaitMs));
    }
    ASSERT_TRUE(PumpUntil([&] { return Viewable(GetX11Window(w)) && ScreenPixel(250, 200) == kFace; }, kWaitMs));
    Settle();
    ASSERT_TRUE(manager->Pause());
    ShowWindow(w, SW_HIDE);
    SyncBackend();
    const unsigned long left = ScreenPixel(250, 200);
    manager->Resume();
    EXPECT_NE(left, 0x000000u) << "black where the window was as it left";
    DestroyWindow(w);
    Settle();
  }
}

// A shown window made again through the ARGB visual as a compositor comes,
// and through the screen's own as it ends, keeps what a person has of it:
// its place on the screen and among the windows, the keyboard when it had
// it (and none when another window had it), its owned window, what it tells
// the manager. Keys and clicks given while its new X window waits for the
// manager (held still, as a busy one is) or takes the old one's place reach
// the window they were given to, in order.
TYPED_TEST(X11ManagedTest, AWindowMadeAgainAsTheCompositorComesAndGoesKeepsItsPlaceTheKeyboardAndInput) {
  constexpr unsigned long kFace = 0x3366CC, kPlain = 0xCC6633;
  const RECT face{200, 150, 500, 350}, plainRect{400, 300, 700, 500};
  const POINT overlap{450, 320}, faceAlone{250, 200};
  XTestInput input(this->server->DisplayName());
  ASSERT_TRUE(input.Ok());
  for (const bool shadowedHasTheKeyboard : {true, false}) {
    SCOPED_TRACE(shadowedHasTheKeyboard ? "it has the keyboard" : "another window of ours has the keyboard");
    PaintedWindows windows(L"X11MadeAgain");
    HWND shadowed = windows.Make(face, kFace);
    HWND plain = windows.Make(plainRect, kPlain);
    HWND owned = windows.Make(RECT{250, 200, 350, 260}, 0xFFFFFF, shadowed);
    ASSERT_TRUE(shadowed && plain && owned);
    ASSERT_TRUE(SetWindowDropShadow(shadowed, &kFrameShadow));
    // The one shown last is on top and has the keyboard.
    HWND first = shadowedHasTheKeyboard ? plain : shadowed, last = shadowedHasTheKeyboard ? shadowed : plain;
    ShowWindow(first, SW_SHOW);
    ASSERT_TRUE(this->ShownX(first));
    this->Settle();
    ShowWindow(last, SW_SHOW);
    ASSERT_TRUE(this->ShownX(last));
    SetForegroundWindow(last);
    this->Settle();
    const unsigned long onTop = shadowedHasTheKeyboard ? kFace : kPlain;
    ASSERT_TRUE(PumpUntil([&] { return this->ScreenPixel(overlap.x, overlap.y) == onTop; }, kWaitMs));
    StandInCompositor cm(this->server->DisplayName());
    ASSERT_TRUE(cm.Ok());
    std::string expected;
    char next = 'a';
    const auto type = [&](int count) {
      for (int i = 0; i < count; ++i, ++next) {
        input.TapKey(XK_a + (next - 'a'));
        expected += next;
      }
      input.Sync();
    };
    for (const bool compositing : {true, false}) {
      SCOPED_TRACE(compositing ? "the compositor comes" : "the compositor ends");
      const unsigned long before = GetX11Window(shadowed);
      windows.pressed.clear();
      ASSERT_TRUE(this->manager->Pause());
      if (compositing) cm.Take();
      else cm.Release();
      // The new X window is made and asked to be mapped; the old one shows.
      const bool made = PumpUntil([&] { return GetX11Window(shadowed) != before; }, kWaitMs);
      type(2);
      const bool heard = PumpUntil([&] { return windows.TypedAt(last).size() == expected.size(); }, kWaitMs);
      this->manager->Resume();
      ASSERT_TRUE(made) << "the window was not made again";
      ASSERT_TRUE(heard) << "keys given while the manager held the new X window were lost";
      if (shadowedHasTheKeyboard) input.Click(faceAlone.x, faceAlone.y);
      type(2);
      this->Settle();
      type(2);
      EXPECT_TRUE(PumpUntil([&] { return windows.TypedAt(last) == expected; }, kWaitMs))
          << "typed \"" << expected << "\", the window with the keyboard took \"" << windows.TypedAt(last) << "\"";
      EXPECT_EQ(windows.TypedAt(last).size(), windows.typed.size()) << "a key went to another window";
      if (shadowedHasTheKeyboard) {
        EXPECT_EQ(windows.pressed, std::vector<HWND>{shadowed}) << "the click was lost";
      }
      // Shown in its place through the visual it wants, the X window before gone.
      const unsigned long now = GetX11Window(shadowed);
      XWindowAttributes a{};
      ASSERT_TRUE(XGetWindowAttributes(this->own, now, &a));
      EXPECT_EQ(a.map_state, IsViewable);
      EXPECT_EQ(a.depth, compositing ? 32 : 24);
      EXPECT_FALSE(this->Viewable(before)) << "the X window before still shows";
      const RECT m = compositing ? kFrameMargin : RECT{};
      EXPECT_EQ(RectText(XRectOf(this->own, now)), RectText(Outset(face, m)));
      RECT rc{};
      GetWindowRect(shadowed, &rc);
      EXPECT_EQ(RectText(rc), RectText(face)) << "the window moved";
      // Among the windows where it was; the keyboard where it was.
      EXPECT_TRUE(PumpUntil([&] { return this->ScreenPixel(overlap.x, overlap.y) == onTop; }, kWaitMs))
          << "the windows changed places";
      EXPECT_EQ(this->ScreenPixel(faceAlone.x, faceAlone.y), kFace);
      Window focus = 0;
      int revert = 0;
      XGetInputFocus(this->own, &focus, &revert);
      EXPECT_EQ(focus, GetX11Window(last));
      EXPECT_EQ(GetForegroundWindow(), last);
      // What it tells the manager; its owned window names it.
      XWMHints* hints = XGetWMHints(this->own, now);
      ASSERT_NE(hints, nullptr);
      EXPECT_TRUE((hints->flags & InputHint) && hints->input);
      XFree(hints);
      Window named = 0;
      EXPECT_TRUE(XGetTransientForHint(this->own, GetX11Window(owned), &named));
      EXPECT_EQ(named, now) << "the owned window names another X window";
    }
    DestroyWindow(owned);
    DestroyWindow(plain);
    DestroyWindow(shadowed);
    this->Settle();
  }
}

namespace {

// The names in the window's _NET_WM_STATE.
std::set<std::string> StateNames(Display* d, Window w) {
  std::set<std::string> names;
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type, &format, &n,
                         &after, &data) == Success &&
      data && format == 32) {
    for (unsigned long i = 0; i < n; ++i) {
      char* name = XGetAtomName(d, reinterpret_cast<Atom*>(data)[i]);
      if (name) names.insert(name);
      if (name) XFree(name);
    }
  }
  if (data) XFree(data);
  return names;
}

std::string Joined(const std::set<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

// Something begins (`on`) or ends compositing: whether `w` was made again
// and its new X window shows, the one before (`*before`) gone too when
// `replaced`.
bool SwitchCompositor(StandInCompositor& cm, bool on, HWND w, Display* d, bool replaced, unsigned long* before) {
  const auto viewable = [d](unsigned long xw) {
    XWindowAttributes a{};
    return XGetWindowAttributes(d, xw, &a) && a.map_state == IsViewable;
  };
  *before = GetX11Window(w);
  if (on) cm.Take();
  else cm.Release();
  return PumpUntil(
      [&] {
        const unsigned long now = GetX11Window(w);
        return now != *before && viewable(now) && !(replaced && viewable(*before));
      },
      kWaitMs);
}

Window FocusOf(Display* d) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  return focus;
}

}  // namespace

// Made again with the keyboard, the new X window has it as the one before
// had it: keys typed next reach the window with no click between. No
// manager counts the new X window as refused the keyboard (metacity would
// flag it demanding attention, its task bar entry flashing after every
// switch of the compositor).
void X11Test::MadeAgainKeepsTheKeyboardWhereItWas() {
  constexpr unsigned long kFace = 0x3366CC;
  XTestInput input(server->DisplayName());
  ASSERT_TRUE(input.Ok());
  PaintedWindows windows(L"X11MadeAgainKeyboard");
  HWND w = windows.Make(RECT{200, 150, 500, 350}, kFace);
  ASSERT_TRUE(w && SetWindowDropShadow(w, &kFrameShadow));
  ShowWindow(w, SW_SHOW);
  ASSERT_TRUE(ShownX(w));
  SetForegroundWindow(w);
  SettleDesktop();
  // Keys go to the focus window, not the pointer's.
  input.MoveTo(900, 700);
  ASSERT_TRUE(PumpUntil([&] { return FocusOf(own) == GetX11Window(w); }, kWaitMs));
  StandInCompositor cm(server->DisplayName());
  ASSERT_TRUE(cm.Ok());
  std::string expected;
  char next = 'a';
  for (const bool compositing : {true, false, true, false}) {
    SCOPED_TRACE(compositing ? "the compositor comes" : "the compositor ends");
    unsigned long before = 0;
    ASSERT_TRUE(SwitchCompositor(cm, compositing, w, own, true, &before)) << "the window was not made again in its place";
    SettleDesktop();
    input.TapKey(XK_a + (next - 'a'));
    expected += next++;
    input.Sync();
    EXPECT_TRUE(PumpUntil([&] { return windows.TypedAt(w) == expected; }, kWaitMs))
        << "typed \"" << expected << "\", the window took \"" << windows.TypedAt(w) << "\"";
    EXPECT_EQ(FocusOf(own), GetX11Window(w));
    EXPECT_EQ(GetForegroundWindow(), w);
    EXPECT_EQ(StateNames(own, GetX11Window(w)).count("_NET_WM_STATE_DEMANDS_ATTENTION"), 0u)
        << Joined(StateNames(own, GetX11Window(w)));
    XWMHints* hints = XGetWMHints(own, GetX11Window(w));
    ASSERT_NE(hints, nullptr);
    EXPECT_TRUE((hints->flags & InputHint) && hints->input) << "it tells the manager it takes no keyboard";
    XFree(hints);
  }
  DestroyWindow(w);
  SettleDesktop();
}

// A press on the window holds the pointer on its X window until the
// release, wherever the pointer goes meanwhile (a drag out of the window).
// Made again then, the X window before stays until the release, which
// reaches the window.
void X11Test::MadeAgainKeepsItsXWindowWhileAButtonIsDown() {
  XTestInput input(server->DisplayName());
  ASSERT_TRUE(input.Ok());
  PaintedWindows windows(L"X11MadeAgainHeld");
  HWND w = windows.Make(RECT{200, 150, 500, 350}, 0x3366CC);
  ASSERT_TRUE(w && SetWindowDropShadow(w, &kFrameShadow));
  ShowWindow(w, SW_SHOW);
  ASSERT_TRUE(ShownX(w));
  SetForegroundWindow(w);
  SettleDesktop();
  StandInCompositor cm(server->DisplayName());
  ASSERT_TRUE(cm.Ok());
  for (const bool compositing : {true, false}) {
    SCOPED_TRACE(compositing ? "the compositor comes" : "the compositor ends");
    windows.pressed.clear();
    windows.released.clear();
    input.MoveTo(250, 200);
    input.Button(1, true);
    input.Sync();
    ASSERT_TRUE(PumpUntil([&] { return !windows.pressed.empty(); }, kWaitMs));
    // Dragged out of the window, as a slider's knob is.
    SetCapture(w);
    input.MoveTo(900, 700);
    input.Sync();
    unsigned long before = 0;
    const bool made = SwitchCompositor(cm, compositing, w, own, false, &before);
    SettleDesktop();
    const bool held = Viewable(before);
    input.Button(1, false);
    input.Sync();
    ASSERT_TRUE(made) << "the window was not made again";
    EXPECT_TRUE(held) << "the X window holding the press went while the button was down";
    EXPECT_TRUE(PumpUntil([&] { return !windows.released.empty() && !Viewable(before); }, kWaitMs))
        << "released: " << windows.released.size() << ", the X window before shows: " << Viewable(before);
    EXPECT_EQ(windows.released, std::vector<HWND>{w}) << "the release was lost";
    ReleaseCapture();
  }
  DestroyWindow(w);
  SettleDesktop();
}

// Windows shown in nested runs of their own (a picker over the main window,
// a box over the picker, each with a message loop of its own as modal runs
// have), the compositor flapping off and on as they show: each follows,
// showing through the visual and with the margin the compositor's last
// word asks for.
void X11Test::EveryShownWindowFollowsAFlappingCompositorInNestedRuns() {
  PaintedWindows windows(L"X11NestedRuns");
  StandInCompositor cm(server->DisplayName());
  ASSERT_TRUE(cm.Ok());
  const RECT faces[] = {{100, 100, 600, 500}, {150, 150, 450, 400}, {200, 200, 400, 300}};
  HWND shown[3] = {};
  for (const bool endsComposited : {true, false}) {
    SCOPED_TRACE(endsComposited ? "it ends on" : "it ends off");
    if (endsComposited) cm.Release();
    else cm.Take();
    SettleDesktop();
    const auto flap = [&] {
      for (int i = 0; i < 2; ++i) {
        if (endsComposited) cm.Take(), cm.Release();
        else cm.Release(), cm.Take();
      }
      if (endsComposited) cm.Take();
      else cm.Release();
    };
    const auto follows = [&](HWND h, const RECT& face) {
      XWindowAttributes a{};
      const unsigned long xw = GetX11Window(h);
      return Viewable(xw) && XGetWindowAttributes(own, xw, &a) && a.depth == (endsComposited ? 32 : 24) &&
             RectText(XRectOf(own, xw)) == RectText(endsComposited ? Outset(face, kFrameMargin) : face);
    };
    bool inner = false;
    // Window `i` shows, the compositor flapping as it maps; from a message
    // it handles (as a box opens from a click in the picker) the next one
    // shows in a run of its own, nested in this one's; the innermost looks
    // at all.
    const auto show = [&](int i) {
      shown[i] = windows.Make(faces[i], 0x202020 + 0x303030 * static_cast<unsigned long>(i), i ? shown[i - 1] : nullptr);
      ASSERT_TRUE(shown[i] && SetWindowDropShadow(shown[i], &kFrameShadow));
      ShowWindow(shown[i], SW_SHOW);
      flap();
      PostMessageW(shown[i], WM_APP, 0, 0);
    };
    bool ran[3] = {};
    windows.onApp = [&](HWND h) {
      const int i = static_cast<int>(std::find(std::begin(shown), std::end(shown), h) - std::begin(shown));
      if (i >= 3 || ran[i]) return;
      ran[i] = true;
      if (i + 1 < 3) {
        show(i + 1);
        PumpUntil([&] { return ran[i + 1]; }, kWaitMs);
        return;
      }
      inner = true;
      for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(PumpUntil([&] { return follows(shown[k], faces[k]); }, kWaitMs))
            << "window " << k << " at " << RectText(XRectOf(own, GetX11Window(shown[k]))) << " does not follow";
      }
    };
    const auto run = [&](int) {
      show(0);
      PumpUntil([&] { return ran[0]; }, kWaitMs);
    };
    run(0);
    windows.onApp = nullptr;
    EXPECT_TRUE(inner);
    for (int k = 2; k >= 0; --k)
      if (shown[k]) DestroyWindow(shown[k]);
    SettleDesktop();
  }
}

TEST_F(X11Test, AWindowMadeAgainKeepsTheKeyboardWhereItWas) { MadeAgainKeepsTheKeyboardWhereItWas(); }
TYPED_TEST(X11ManagedTest, AWindowMadeAgainKeepsTheKeyboardWhereItWas) { this->MadeAgainKeepsTheKeyboardWhereItWas(); }
TEST_F(X11Test, AWindowMadeAgainKeepsItsXWindowWhileAButtonIsDown) { MadeAgainKeepsItsXWindowWhileAButtonIsDown(); }
TYPED_TEST(X11ManagedTest, AWindowMadeAgainKeepsItsXWindowWhileAButtonIsDown) {
  this->MadeAgainKeepsItsXWindowWhileAButtonIsDown();
}
TEST_F(X11Test, EveryShownWindowFollowsAFlappingCompositorInNestedRuns) {
  EveryShownWindowFollowsAFlappingCompositorInNestedRuns();
}
TYPED_TEST(X11ManagedTest, EveryShownWindowFollowsAFlappingCompositorInNestedRuns) {
  this->EveryShownWindowFollowsAFlappingCompositorInNestedRuns();
}

// A window of another thread shown as something begins or ends compositing:
// the news reaches the thread reading the connection while the window's map
// still waits in its own thread's queue. It maps through the visual and with
// the margin the news asks for.
TEST_F(X11Test, AWindowOfAnotherThreadFollowsACompositorThatChangedBeforeItMapped) {
  PaintedWindows here(L"X11BeforeMapHere");
  HWND anchor = here.Make(RECT{600, 100, 800, 200}, 0x3366CC);
  ASSERT_TRUE(anchor && SetWindowDropShadow(anchor, &kFrameShadow));
  ShowWindow(anchor, SW_SHOW);
  ASSERT_TRUE(ShownX(anchor));
  StandInCompositor cm(server->DisplayName());
  ASSERT_TRUE(cm.Ok());
  const RECT face{200, 150, 500, 350};
  for (const bool compositing : {true, false}) {
    SCOPED_TRACE(compositing ? "the compositor comes" : "the compositor ends");
    std::promise<HWND> shown;
    std::promise<void> go, done;
    std::shared_future<void> goNow = go.get_future().share(), doneNow = done.get_future().share();
    std::thread other([&] {
      PaintedWindows there(compositing ? L"X11BeforeMapThere1" : L"X11BeforeMapThere0");
      HWND w = there.Make(face, 0xCC6633);
      if (w) SetWindowDropShadow(w, &kFrameShadow);
      if (w) ShowWindow(w, SW_SHOW);
      shown.set_value(w);
      // Its map waits in this thread's queue until the news is in.
      if (goNow.wait_for(std::chrono::milliseconds(kWaitMs)) == std::future_status::ready)
        PumpUntil([&] { return doneNow.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, kWaitMs);
      if (w) DestroyWindow(w);
      SyncBackend();
    });
    std::future<HWND> made = shown.get_future();
    const bool showed = made.wait_for(std::chrono::milliseconds(kWaitMs)) == std::future_status::ready;
    HWND w = showed ? made.get() : nullptr;
    unsigned long before = 0;
    const bool news = SwitchCompositor(cm, compositing, anchor, own, false, &before);
    go.set_value();
    const bool follows = w && PumpUntil(
                                  [&] {
                                    XWindowAttributes a{};
                                    const unsigned long xw = GetX11Window(w);
                                    return Viewable(xw) && XGetWindowAttributes(own, xw, &a) &&
                                           a.depth == (compositing ? 32 : 24) &&
                                           RectText(XRectOf(own, xw)) ==
                                               RectText(compositing ? Outset(face, kFrameMargin) : face);
                                  },
                                  kWaitMs);
    const std::string at = w ? RectText(XRectOf(own, GetX11Window(w))) : "";
    done.set_value();
    other.join();
    ASSERT_TRUE(w);
    ASSERT_TRUE(news) << "the window of this thread was not made again";
    EXPECT_TRUE(follows) << "the other thread's window shows at " << at << " through the visual before";
  }
  DestroyWindow(anchor);
  SettleDesktop();
}

// What the desktop gave a window stays as its X window is made again: one
// the desktop maximised stays maximised, filling the screen without its
// margin, and the desktop's restore brings it back where it was with its
// margin; one the desktop keeps above the others stays above.
TYPED_TEST(X11ManagedTest, AWindowMadeAgainKeepsWhatTheManagerGaveIt) {
  const RECT face{200, 150, 500, 350}, screen{0, 0, 1024, 768};
  PaintedWindows windows(L"X11MadeAgainStates");
  HWND w = windows.Make(face, 0x3366CC, nullptr, WS_THICKFRAME);
  ASSERT_TRUE(w && SetWindowDropShadow(w, &kFrameShadow));
  ShowWindow(w, SW_SHOW);
  ASSERT_TRUE(this->ShownX(w));
  SetForegroundWindow(w);
  this->Settle();
  StandInCompositor cm(this->server->DisplayName());
  ASSERT_TRUE(cm.Ok());
  Display* d = this->own;
  const auto askAbove = [&](bool on) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.format = 32;
    ev.xclient.window = GetX11Window(w);
    ev.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
    ev.xclient.data.l[0] = on ? 1 : 0;
    ev.xclient.data.l[1] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_ABOVE", False));
    ev.xclient.data.l[3] = 1;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XSync(d, False);
  };
  const auto has = [&](const char* state) { return StateNames(d, GetX11Window(w)).count(state) > 0; };
  for (const bool compositing : {true, false}) {
    SCOPED_TRACE(compositing ? "the compositor comes" : "the compositor ends");
    AskMaximised(d, GetX11Window(w), true);
    askAbove(true);
    RECT rc{};
    ASSERT_TRUE(PumpUntil(
        [&] {
          GetWindowRect(w, &rc);
          return RectText(rc) == RectText(screen) && has("_NET_WM_STATE_ABOVE") &&
                 RectText(XRectOf(d, GetX11Window(w))) == RectText(screen);
        },
        kWaitMs))
        << "maximised by the desktop, the window is at " << RectText(rc);
    this->Settle();
    unsigned long before = 0;
    ASSERT_TRUE(SwitchCompositor(cm, compositing, w, d, true, &before)) << "the window was not made again in its place";
    this->Settle();
    const unsigned long now = GetX11Window(w);
    EXPECT_TRUE(PumpUntil(
        [&] {
          GetWindowRect(w, &rc);
          return RectText(rc) == RectText(screen) && RectText(XRectOf(d, now)) == RectText(screen);
        },
        kWaitMs))
        << "made again, the window is at " << RectText(rc) << ", its X window at " << RectText(XRectOf(d, now));
    const std::set<std::string> states = StateNames(d, now);
    EXPECT_TRUE(states.count("_NET_WM_STATE_MAXIMIZED_VERT") && states.count("_NET_WM_STATE_MAXIMIZED_HORZ") &&
                states.count("_NET_WM_STATE_ABOVE"))
        << Joined(states);
    EXPECT_EQ(states.count("_NET_WM_STATE_DEMANDS_ATTENTION"), 0u) << Joined(states);
    EXPECT_TRUE(FrameExtents(d, now).empty()) << "maximised, it has a margin";
    // The desktop's restore brings it back where it was, with its margin.
    AskMaximised(d, now, false);
    askAbove(false);
    const RECT outer = compositing ? Outset(face, kFrameMargin) : face;
    EXPECT_TRUE(PumpUntil(
        [&] {
          GetWindowRect(w, &rc);
          return RectText(rc) == RectText(face) && RectText(XRectOf(d, now)) == RectText(outer) &&
                 !has("_NET_WM_STATE_ABOVE");
        },
        kWaitMs))
        << "restored, the window is at " << RectText(rc) << ", its X window at " << RectText(XRectOf(d, now));
    this->Settle();
  }
  DestroyWindow(w);
  this->Settle();
}

// A minimised window the person brings back from a menu of the program's
// (the notification icon's "open" item) comes back under a manager that
// weighs an activation request by its time, and takes the keyboard. The
// menu took the keyboard from another program's window the manager had
// active; as it closes, the keyboard goes back there, not to the root, so
// the manager has nothing to do meanwhile and the request, which carries
// the time of the click on the menu, is the latest thing it knows of.
TEST_F(X11Test, AWindowRestoredFromAMenuComesBackUnderAManagerThatWeighsRequestsByTheirTime) {
  Display* wmConnection = XOpenDisplay(server->DisplayName().c_str());
  ASSERT_NE(wmConnection, nullptr);
  {
    TimedManager wm(wmConnection);
    const Window other = XCreateSimpleWindow(own, DefaultRootWindow(own), 600, 400, 200, 150, 0, 0, 0xFFFFFF);
    XMapWindow(own, other);
    XSync(own, False);
    ASSERT_TRUE(PumpUntil([&] { return wm.Serve(), Viewable(other); }, kWaitMs));
    LogClass cls(L"X11TimedManager");
    bool chosen = false;
    HWND menu = nullptr;
    cls.SetHook([&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT*) {
      if (h == menu && msg == WM_LBUTTONUP && IsWindowVisible(menu)) {
        ShowWindow(menu, SW_HIDE);
        chosen = true;
      }
      return false;
    });
    // The hidden window that owns the menu, as the notification icon's
    // does, and the window the person minimises.
    HWND owner = CreateWindowExW(0, cls.Name(), L"owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND main = CreateWindowExW(0, cls.Name(), L"main", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_TRUE(owner && main);
    const unsigned long mainX = GetX11Window(main);
    const auto focus = [&] {
      wm.Serve();
      Window f = 0;
      int revert = 0;
      XGetInputFocus(own, &f, &revert);
      return f;
    };
    XTestInput input(server->DisplayName());
    ASSERT_TRUE(PumpUntil([&] { return focus() == mainX; }, kWaitMs));
    input.Click(200, 150);
    plat::testing::DesktopMinimise(own, mainX);
    ASSERT_TRUE(PumpUntil([&] { return focus() == other && wm.Minimised(mainX) && IsIconic(main); }, kWaitMs));

    menu = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, cls.Name(), L"menu", WS_POPUP, 450, 250, 120, 100, owner,
                           nullptr, nullptr, nullptr);
    ASSERT_TRUE(menu);
    ShowWindow(menu, SW_SHOW);
    SetForegroundWindow(menu);
    const unsigned long menuX = GetX11Window(menu);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(menuX) && focus() == menuX; }, kWaitMs));
    input.Click(500, 280);
    ASSERT_TRUE(PumpUntil([&] { return chosen; }, kWaitMs));
    // The menu's choice, as the window manager of the program answers it.
    SendMessageW(main, WM_SYSCOMMAND, SC_RESTORE, 0);
    const bool back = PumpUntil([&] { return focus() == mainX && !wm.Minimised(mainX) && Viewable(mainX); }, kWaitMs);
    EXPECT_TRUE(back) << "still minimised: " << wm.Minimised(mainX) << ", requests refused: " << wm.refused;
    EXPECT_EQ(wm.refused, 0);
    DestroyWindow(menu);
    DestroyWindow(main);
    DestroyWindow(owner);
    SyncBackend();
    wm.Serve();
    XDestroyWindow(own, other);
    XSync(own, False);
    wm.Serve();
  }
  XCloseDisplay(wmConnection);
}
