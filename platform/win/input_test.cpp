#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "platform/win/test_support.h"
#include "platform/win/tray.h"
#include "platform/win/window_table.h"

using namespace plat;
using plat::testing::LaterThreadWindow;
using plat::testing::LogClass;
using plat::testing::Pump;
using plat::testing::WindowTest;

namespace {

using Log = std::vector<std::string>;

struct Seen {
  UINT msg;
  WPARAM wParam;
  int x, y;
};

// Opens the pop-up of the hold windows by a click on `main`, as a menu is
// opened, and gives it the keyboard.
void OpenHeldPopup(plat::testing::PopupHoldWindows& cls, POINT on) {
  AdvanceManualTicks(GetDoubleClickTime() + 1);
  Pump();
  cls.opening = true;
  InjectMouseButton(VK_LBUTTON, true, on.x, on.y);
  InjectMouseButton(VK_LBUTTON, false, on.x, on.y);
  Pump();
  SetForegroundWindow(cls.popup);
  SetFocus(cls.popup);
  Pump();
  cls.Take();
}

}  // namespace

TEST_F(WindowTest, ClicksBecomeClientAndNonClientMouseMessages) {
  LogClass cls(L"MouseTest", CS_DBLCLKS);
  cls.Watch({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_NCLBUTTONDOWN, WM_NCLBUTTONUP, WM_MOUSEACTIVATE,
             WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU, WM_MOUSEWHEEL});
  std::vector<Seen> seen;
  cls.SetHook([&](HWND, UINT msg, WPARAM wp, LPARAM lp, LRESULT* r) {
    if (msg == WM_NCHITTEST) {
      // A caption strip at the top, as frameless windows report.
      const int y = GET_Y_LPARAM(lp);
      *r = y < 110 ? HTCAPTION : HTCLIENT;
      return true;
    }
    if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP || msg == WM_LBUTTONDBLCLK || msg == WM_NCLBUTTONDOWN ||
        msg == WM_NCLBUTTONUP || msg == WM_MOUSEWHEEL)
      seen.push_back(Seen{msg, wp, GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
    return false;
  });
  HWND other = CreateWindowExW(0, cls.Name(), L"other", WS_POPUP | WS_VISIBLE, 500, 500, 50, 50, nullptr, nullptr,
                               nullptr, nullptr);
  HWND w = CreateWindowExW(0, cls.Name(), L"w", WS_POPUP | WS_VISIBLE, 100, 100, 200, 100, nullptr, nullptr,
                           nullptr, nullptr);
  SetActiveWindow(other);
  Pump();
  cls.Take();

  // A click in the client area of an inactive window activates it first.
  InjectMouseButton(VK_LBUTTON, true, 150, 150);
  InjectMouseButton(VK_LBUTTON, false, 150, 150);
  Pump();
  EXPECT_EQ(cls.Take(), (Log{"w:MOUSEACTIVATE", "w:LBUTTONDOWN", "w:LBUTTONUP"}));
  EXPECT_EQ(GetActiveWindow(), w);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].x, 50);
  EXPECT_EQ(seen[0].y, 50);
  EXPECT_EQ(seen[0].wParam, MK_LBUTTON);
  EXPECT_EQ(seen[1].wParam, 0u);

  // A second click soon after at the same place is a double click (the
  // class asks for them); late, it is a plain click.
  seen.clear();
  AdvanceManualTicks(100);
  InjectMouseButton(VK_LBUTTON, true, 151, 150);
  InjectMouseButton(VK_LBUTTON, false, 151, 150);
  AdvanceManualTicks(100);
  Pump();
  AdvanceManualTicks(GetDoubleClickTime() + 1);
  InjectMouseButton(VK_LBUTTON, true, 151, 150);
  InjectMouseButton(VK_LBUTTON, false, 151, 150);
  Pump();
  EXPECT_EQ(cls.Take(), (Log{"w:LBUTTONDBLCLK", "w:LBUTTONUP", "w:LBUTTONDOWN", "w:LBUTTONUP"}));

  // The caption strip gives non-client messages with screen coordinates.
  seen.clear();
  InjectMouseButton(VK_LBUTTON, true, 120, 105);
  InjectMouseButton(VK_LBUTTON, false, 120, 105);
  Pump();
  EXPECT_EQ(cls.Take(), (Log{"w:NCLBUTTONDOWN", "w:NCLBUTTONUP"}));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].wParam, static_cast<WPARAM>(HTCAPTION));
  EXPECT_EQ(seen[0].x, 120);
  EXPECT_EQ(seen[0].y, 105);

  // With the capture, everything goes to the capturing window as client
  // messages, wherever the pointer is.
  seen.clear();
  SetCapture(w);
  InjectMouseButton(VK_LBUTTON, true, 520, 520);
  InjectMouseButton(VK_LBUTTON, false, 90, 95);
  Pump();
  EXPECT_EQ(cls.Take(), (Log{"w:LBUTTONDOWN", "w:LBUTTONUP"}));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].x, 420);
  EXPECT_EQ(seen[1].x, -10);
  EXPECT_EQ(seen[1].y, -5);
  ReleaseCapture();

  // Right button up asks for a context menu; the wheel goes to the focus.
  InjectMouseButton(VK_RBUTTON, true, 150, 150);
  InjectMouseButton(VK_RBUTTON, false, 150, 150);
  InjectMouseWheel(-WHEEL_DELTA, 525, 525);
  seen.clear();
  Pump();
  EXPECT_EQ(cls.Take(), (Log{"w:RBUTTONDOWN", "w:RBUTTONUP", "w:CONTEXTMENU", "w:MOUSEWHEEL"}));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(seen[0].wParam), -WHEEL_DELTA);
  DestroyWindow(w);
  DestroyWindow(other);
}

// Input queued before a click may take the window it was routed to off the
// screen (the key that closes a menu the click then lands on): the click
// goes to the window that shows at its point when it is taken. So does a
// click the back end saw on a window that has gone meanwhile.
TEST_F(WindowTest, AClickGoesToWhatShowsAtItsPointWhenItIsTaken) {
  LogClass cls(L"UnderTest", CS_DBLCLKS);
  cls.Watch({WM_RBUTTONDOWN, WM_RBUTTONUP});
  HWND below = CreateWindowExW(0, cls.Name(), L"below", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr,
                               nullptr, nullptr);
  const struct {
    const char* what;
    std::function<void(HWND)> before;  // what happens to the window over the point before the click is taken
    bool hinted;                       // the back end names the window over the point
  } cases[] = {
      {"hidden", [](HWND over) { ShowWindow(over, SW_HIDE); }, false},
      {"destroyed", [](HWND over) { DestroyWindow(over); }, false},
      {"hinted and hidden", [](HWND over) { ShowWindow(over, SW_HIDE); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HWND over = CreateWindowExW(WS_EX_TOPMOST, cls.Name(), L"over", WS_POPUP | WS_VISIBLE, 150, 150, 100, 80, nullptr,
                                nullptr, nullptr, nullptr);
    Pump();
    cls.Take();
    AdvanceManualTicks(GetDoubleClickTime() + 1);
    if (c.hinted) {
      c.before(over);
      win::RouteMouse(win::MouseKind::Down, VK_RBUTTON, 0, POINT{160, 160}, over);
      win::RouteMouse(win::MouseKind::Up, VK_RBUTTON, 0, POINT{160, 160}, over);
    } else {
      InjectMouseButton(VK_RBUTTON, true, 160, 160);
      InjectMouseButton(VK_RBUTTON, false, 160, 160);
      c.before(over);
    }
    Pump();
    EXPECT_EQ(cls.Take(), (Log{"below:RBUTTONDOWN", "below:RBUTTONUP"}));
    if (IsWindow(over)) DestroyWindow(over);
  }
  DestroyWindow(below);
}

// A pop-up holding the pointer (a menu a press on its owner opened) keeps it
// through its own clicks, its sub-menu's and the release of the press that
// opened it, the window doing as the kit does (the capture from press to
// release). A press anywhere else, on a window of ours or on nothing of
// ours, closes it (WM_CANCELMODE) and goes no further, nor does its
// release; the click right after it is the window's as ever. Hiding it
// ends the hold, and only a shown top-level window takes one.
TEST_F(WindowTest, APopUpHoldingThePointerIsClosedByAPressElsewhere) {
  plat::testing::PopupHoldWindows cls(L"HoldTest", SW_SHOWNA);
  HWND& popup = cls.popup;
  bool& opening = cls.opening;
  HWND main = CreateWindowExW(0, cls.Name(), L"main", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr, nullptr,
                              nullptr, nullptr);
  HWND other = CreateWindowExW(0, cls.Name(), L"other", WS_POPUP | WS_VISIBLE, 600, 100, 200, 200, nullptr, nullptr,
                               nullptr, nullptr);
  popup = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, cls.Name(), L"popup", WS_POPUP, 200, 150, 120, 100, main,
                          nullptr, nullptr, nullptr);
  HWND sub = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, cls.Name(), L"sub", WS_POPUP | WS_VISIBLE, 320, 150,
                             80, 60, popup, nullptr, nullptr, nullptr);
  ASSERT_TRUE(main && other && popup && sub);
  EXPECT_FALSE(HoldPointerForPopup(popup));  // hidden
  const struct {
    const char* what;
    int button;
    POINT at;
    Log closed;
  } cases[] = {
      {"a window of ours", VK_LBUTTON, POINT{650, 150}, Log{"popup:CANCELMODE"}},
      {"its owner", VK_LBUTTON, POINT{150, 350}, Log{"popup:CANCELMODE"}},
      {"nothing of ours (the desktop)", VK_RBUTTON, POINT{900, 700}, Log{"popup:CANCELMODE"}},
      {"a window of ours, the pop-up hidden by the program first", VK_LBUTTON, POINT{650, 150},
       Log{"other:LBUTTONDOWN", "other:LBUTTONUP"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AdvanceManualTicks(GetDoubleClickTime() + 1);
    Pump();
    cls.Take();
    // Opened by a press on its owner; the release comes while it holds,
    // and the clicks on it come before the program has taken that release
    // (which ends the owner's capture).
    opening = true;
    InjectMouseButton(VK_LBUTTON, true, 120, 120);
    Pump();
    ASSERT_TRUE(IsWindowVisible(popup));
    EXPECT_TRUE(cls.heldAtOpening);
    InjectMouseButton(VK_LBUTTON, false, 120, 120);
    for (POINT in : {POINT{250, 200}, POINT{350, 170}}) {
      InjectMouseButton(VK_LBUTTON, true, in.x, in.y);
      InjectMouseButton(VK_LBUTTON, false, in.x, in.y);
    }
    Pump();
    EXPECT_EQ(cls.Take(), (Log{"main:LBUTTONDOWN", "main:LBUTTONUP", "popup:LBUTTONDOWN", "popup:LBUTTONUP",
                               "sub:LBUTTONDOWN", "sub:LBUTTONUP"}));
    ASSERT_TRUE(IsWindowVisible(popup));
    if (c.closed.front() != "popup:CANCELMODE") ShowWindow(popup, SW_HIDE);
    InjectMouseButton(c.button, true, c.at.x, c.at.y);
    InjectMouseButton(c.button, false, c.at.x, c.at.y);
    // Given at once, before the pop-up has taken its close.
    InjectMouseButton(VK_LBUTTON, true, 150, 350);
    InjectMouseButton(VK_LBUTTON, false, 150, 350);
    Pump();
    Log expected = c.closed;
    expected.insert(expected.end(), {"main:LBUTTONDOWN", "main:LBUTTONUP"});
    EXPECT_EQ(cls.Take(), expected);
    EXPECT_FALSE(IsWindowVisible(popup));
    EXPECT_EQ(GetCapture(), nullptr);
  }
  DestroyWindow(other);
  DestroyWindow(main);
}

namespace {

// The main window with its notification icon and the pop-up it owns, as
// the program's: false when any is missing.
bool MakeIconHoldWindows(plat::testing::PopupHoldWindows& cls, UINT iconId, UINT iconMessage, HWND* main,
                         NOTIFYICONDATAW* nid, RECT* iconRect) {
  *main = CreateWindowExW(0, cls.Name(), L"main", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr, nullptr,
                          nullptr, nullptr);
  cls.popup = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, cls.Name(), L"popup", WS_POPUP, 200, 150, 120, 100,
                              *main, nullptr, nullptr, nullptr);
  if (!*main || !cls.popup) return false;
  nid->hWnd = *main;
  nid->uID = iconId;
  nid->uFlags = NIF_MESSAGE;
  nid->uCallbackMessage = iconMessage;
  if (!Shell_NotifyIconW(NIM_ADD, nid)) return false;
  NOTIFYICONIDENTIFIER which;
  which.hWnd = *main;
  which.uID = iconId;
  return Shell_NotifyIconGetRect(&which, iconRect) == S_OK;
}

}  // namespace

// A key queued before a press may end the hold the press meets: the Escape
// that closes a menu, and the right click given at once after it. The press
// is judged when the pop-up's thread takes it, after the key: it closes
// nothing and reaches what lies under it, a window of this thread or of
// another, or the notification icon (the server reports it to the pop-up's
// connection while its grab, ended by then, is on its way out).
TEST_F(WindowTest, APressAfterTheKeyThatClosesAHeldPopUpReachesTheWindowUnderIt) {
  plat::testing::PopupHoldWindows cls(L"EscapeHoldTest", SW_SHOWNA);
  constexpr UINT kIconMessage = WM_APP + 9;
  constexpr UINT kIconId = 14;
  HWND main = nullptr;
  NOTIFYICONDATAW nid;
  RECT iconRect{};
  ASSERT_TRUE(MakeIconHoldWindows(cls, kIconId, kIconMessage, &main, &nid, &iconRect));
  std::vector<LPARAM> iconEvents;
  cls.seen = [&](HWND, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kIconMessage && wp == kIconId && lp != WM_MOUSEMOVE) iconEvents.push_back(lp);
  };
  enum class Under { ThisThread, OtherThread, Icon };
  for (const Under under : {Under::ThisThread, Under::OtherThread, Under::Icon}) {
    SCOPED_TRACE(static_cast<int>(under));
    LaterThreadWindow other(cls.Name(), L"other", RECT{600, 100, 800, 300});
    const POINT at = under == Under::OtherThread ? POINT{700, 200}
                     : under == Under::ThisThread ? POINT{150, 350}
                                                  : POINT{(iconRect.left + iconRect.right) / 2,
                                                          (iconRect.top + iconRect.bottom) / 2};
    OpenHeldPopup(cls, POINT{120, 120});
    ASSERT_TRUE(IsWindowVisible(cls.popup));
    iconEvents.clear();
    InjectKey(VK_ESCAPE, true);
    InjectKey(VK_ESCAPE, false);
    InjectMouseButton(VK_RBUTTON, true, at.x, at.y);
    InjectMouseButton(VK_RBUTTON, false, at.x, at.y);
    Pump();
    other.LetGo(true);
    EXPECT_FALSE(IsWindowVisible(cls.popup));
    if (under == Under::Icon) {
      EXPECT_EQ(cls.Take(), Log{});
      EXPECT_EQ(iconEvents, (std::vector<LPARAM>{WM_RBUTTONDOWN, WM_RBUTTONUP}));
    } else {
      const std::string name = under == Under::OtherThread ? "other" : "main";
      EXPECT_EQ(cls.Take(), (Log{name + ":RBUTTONDOWN", name + ":RBUTTONUP"}));
      EXPECT_TRUE(iconEvents.empty());
    }
  }
  Shell_NotifyIconW(NIM_DELETE, &nid);
  DestroyWindow(main);
}

// A window that captures the pointer on a press has its release wherever
// the pointer is by then: over the window of a thread that is busy, or of
// one that ends without taking its messages, and when the release comes
// before the press was taken (the capture not made yet); the capture ends
// with it, and that other window hears nothing.
TEST_F(WindowTest, AReleaseReachesTheCaptureWhateverThreadsWindowIsUnderIt) {
  plat::testing::PopupHoldWindows cls(L"CaptureThreadTest", SW_SHOWNA);
  HWND main = CreateWindowExW(0, cls.Name(), L"main", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr,
                              nullptr, nullptr);
  ASSERT_TRUE(main);
  const struct {
    const char* what;
    bool pressTakenFirst;
    bool otherEnds;
  } cases[] = {
      {"a busy thread's window", true, false},
      {"the window of a thread that ends without taking its messages", true, true},
      {"a busy thread's window, the press not taken yet", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LaterThreadWindow other(cls.Name(), L"other", RECT{500, 100, 700, 300});
    AdvanceManualTicks(GetDoubleClickTime() + 1);
    Pump();
    cls.Take();
    InjectMouseButton(VK_LBUTTON, true, 150, 150);
    if (c.pressTakenFirst) {
      Pump();
      ASSERT_EQ(GetCapture(), main);
    }
    InjectMouseButton(VK_LBUTTON, false, 600, 200);
    if (c.otherEnds) other.LetGo(false);
    Pump();
    EXPECT_EQ(cls.Take(), (Log{"main:LBUTTONDOWN", "main:LBUTTONUP"}));
    EXPECT_EQ(GetCapture(), nullptr);
    other.LetGo(true);
    EXPECT_EQ(cls.Take(), Log{});
  }
  DestroyWindow(main);
}

// A click left waiting on a thread that ends without taking it holds no
// later click back: the next one reaches the window under the pointer, of
// this thread or of another.
TEST_F(WindowTest, AClickLeftOnAThreadThatEndedHoldsNoLaterClickBack) {
  LogClass cls(L"EndedThreadTest");
  cls.Watch({WM_LBUTTONDOWN, WM_LBUTTONUP});
  HWND main = CreateWindowExW(0, cls.Name(), L"main", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr,
                              nullptr, nullptr);
  ASSERT_TRUE(main);
  for (const bool otherThread : {false, true}) {
    SCOPED_TRACE(otherThread ? "then a window of another thread" : "then a window of this thread");
    LaterThreadWindow ends(cls.Name(), L"ends", RECT{500, 100, 700, 300});
    LaterThreadWindow later(cls.Name(), L"later", RECT{500, 400, 700, 600});
    AdvanceManualTicks(GetDoubleClickTime() + 1);
    Pump();
    cls.Take();
    InjectMouseButton(VK_LBUTTON, true, 600, 200);
    InjectMouseButton(VK_LBUTTON, false, 600, 200);
    ends.LetGo(false);
    const POINT at = otherThread ? POINT{600, 500} : POINT{150, 150};
    InjectMouseButton(VK_LBUTTON, true, at.x, at.y);
    InjectMouseButton(VK_LBUTTON, false, at.x, at.y);
    Pump();
    later.LetGo(true);
    const std::string under = otherThread ? "later" : "main";
    EXPECT_EQ(cls.Take(), (Log{under + ":LBUTTONDOWN", under + ":LBUTTONUP"}));
  }
  DestroyWindow(main);
}

// The icon's clicks still queued for a window that goes are taken off as
// the others are, so none stays counted as waiting on its thread: a click
// on a busy thread's window after them waits there, not here.
TEST_F(WindowTest, IconClicksQueuedForAWindowThatWentHoldNoLaterClickBack) {
  LogClass cls(L"GoneIconTest");
  cls.Watch({WM_LBUTTONDOWN, WM_LBUTTONUP});
  constexpr UINT kIconId = 3;
  HWND owner = CreateWindowExW(0, cls.Name(), L"owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(owner);
  NOTIFYICONDATAW nid;
  nid.hWnd = owner;
  nid.uID = kIconId;
  nid.uFlags = NIF_MESSAGE;
  nid.uCallbackMessage = WM_APP + 3;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &nid));
  LaterThreadWindow busy(cls.Name(), L"busy", RECT{500, 100, 700, 300});
  ReportTrayMouse(owner, kIconId, WM_RBUTTONDOWN);
  ReportTrayMouse(owner, kIconId, WM_RBUTTONUP);
  Shell_NotifyIconW(NIM_DELETE, &nid);
  DestroyWindow(owner);
  Pump();
  // Taken by the busy thread's own loop once it runs, with nothing taken here.
  InjectMouseButton(VK_LBUTTON, true, 600, 200);
  InjectMouseButton(VK_LBUTTON, false, 600, 200);
  busy.LetGo(true);
  EXPECT_EQ(cls.Take(), (Log{"busy:LBUTTONDOWN", "busy:LBUTTONUP"}));
  Pump();
  EXPECT_EQ(cls.Take(), Log{});
}

// A press on the notification icon while a pop-up holds the pointer closes
// the pop-up, as a press anywhere outside it does, and is the icon's click:
// a right click there opens the icon's menu afresh. It comes through the
// windows' connection (the pop-up's grab reports it there) or the icon's
// own, its release through either, and the icon hears the press and the
// release once each.
TEST_F(WindowTest, APressOnTheNotificationIconWhileAPopUpHoldsThePointerIsTheIcons) {
  plat::testing::PopupHoldWindows cls(L"IconHoldTest", SW_SHOWNA);
  constexpr UINT kIconMessage = WM_APP + 7;
  constexpr UINT kIconId = 12;
  std::vector<LPARAM> iconEvents;
  HWND main = nullptr;
  NOTIFYICONDATAW nid;
  RECT iconRect{};
  ASSERT_TRUE(MakeIconHoldWindows(cls, kIconId, kIconMessage, &main, &nid, &iconRect));
  const POINT icon{(iconRect.left + iconRect.right) / 2, (iconRect.top + iconRect.bottom) / 2};
  cls.seen = [&](HWND, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kIconMessage && wp == kIconId && lp != WM_MOUSEMOVE) iconEvents.push_back(lp);
  };
  enum class Way { Windows, Icon };
  const struct {
    const char* what;
    int button;
    Way press, release;
    bool pressTakenFirst;
  } cases[] = {
      {"right button, the windows' connection", VK_RBUTTON, Way::Windows, Way::Windows, false},
      {"left button, the windows' connection", VK_LBUTTON, Way::Windows, Way::Windows, false},
      {"right button, the windows' connection, the press taken first", VK_RBUTTON, Way::Windows, Way::Windows, true},
      {"right button, the press on the windows' connection, the release on the icon's", VK_RBUTTON, Way::Windows,
       Way::Icon, true},
      {"right button, the icon's own connection", VK_RBUTTON, Way::Icon, Way::Icon, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OpenHeldPopup(cls, POINT{120, 120});
    ASSERT_TRUE(IsWindowVisible(cls.popup));
    iconEvents.clear();
    const UINT down = c.button == VK_RBUTTON ? WM_RBUTTONDOWN : WM_LBUTTONDOWN;
    if (c.press == Way::Windows) InjectMouseButton(c.button, true, icon.x, icon.y);
    else ReportTrayMouse(main, kIconId, down);
    if (c.pressTakenFirst) Pump();
    if (c.release == Way::Windows) InjectMouseButton(c.button, false, icon.x, icon.y);
    else ReportTrayMouse(main, kIconId, down + 1);
    Pump();
    EXPECT_FALSE(IsWindowVisible(cls.popup));
    EXPECT_EQ(cls.Take(), Log{"popup:CANCELMODE"});
    EXPECT_EQ(iconEvents, (std::vector<LPARAM>{static_cast<LPARAM>(down), static_cast<LPARAM>(down + 1)}));
    EXPECT_EQ(GetCapture(), nullptr);
  }
  // Nothing holds the pointer: the icon's clicks are its own as ever.
  iconEvents.clear();
  ReportTrayMouse(main, kIconId, WM_RBUTTONDOWN);
  ReportTrayMouse(main, kIconId, WM_RBUTTONUP);
  Pump();
  EXPECT_EQ(iconEvents, (std::vector<LPARAM>{WM_RBUTTONDOWN, WM_RBUTTONUP}));
  Shell_NotifyIconW(NIM_DELETE, &nid);
  DestroyWindow(main);
}

TEST_F(WindowTest, MouseLeaveAndHoverAreTracked) {
  LogClass cls(L"LeaveTest");
  cls.Watch({WM_MOUSELEAVE, WM_MOUSEHOVER});
  HWND a = CreateWindowExW(0, cls.Name(), L"a", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                           nullptr);
  HWND b = CreateWindowExW(0, cls.Name(), L"b", WS_POPUP | WS_VISIBLE, 200, 0, 100, 100, nullptr, nullptr,
                           nullptr, nullptr);
  InjectMouseMove(50, 50);
  Pump();
  TRACKMOUSEEVENT tme;
  tme.dwFlags = TME_LEAVE | TME_HOVER;
  tme.hwndTrack = a;
  tme.dwHoverTime = 300;
  ASSERT_TRUE(TrackMouseEvent(&tme));
  AdvanceManualTicks(299);
  Pump();
  EXPECT_TRUE(cls.Take().empty());
  AdvanceManualTicks(1);
  Pump();
  EXPECT_EQ(cls.Take(), (Log{"a:MOUSEHOVER"}));
  InjectMouseMove(60, 50);  // still inside: nothing
  Pump();
  EXPECT_TRUE(cls.Take().empty());
  InjectMouseMove(250, 50);
  Pump();
  EXPECT_EQ(cls.Take(), (Log{"a:MOUSELEAVE"}));
  InjectMouseMove(10, 10);  // tracking ended with the leave
  InjectMouseMove(250, 10);
  Pump();
  EXPECT_TRUE(cls.Take().empty());
  // Asking to track a window the pointer is not over reports the leave at once.
  tme.dwFlags = TME_LEAVE;
  ASSERT_TRUE(TrackMouseEvent(&tme));
  Pump();
  EXPECT_EQ(cls.Take(), (Log{"a:MOUSELEAVE"}));
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST_F(WindowTest, KeysGoToTheFocusAndBecomeCharacters) {
  LogClass cls(L"KeyTest");
  cls.Watch({WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSCHAR, WM_SETFOCUS, WM_KILLFOCUS});
  std::vector<std::pair<UINT, WPARAM>> keys;
  std::vector<bool> ctrlHeld;
  cls.SetHook([&](HWND, UINT msg, WPARAM wp, LPARAM, LRESULT*) {
    if (msg == WM_CHAR || msg == WM_KEYDOWN || msg == WM_SYSCHAR) {
      keys.emplace_back(msg, wp);
      ctrlHeld.push_back(GetKeyState(VK_CONTROL) < 0);
    }
    return false;
  });
  HWND top = CreateWindowExW(0, cls.Name(), L"top", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                             nullptr, nullptr);
  HWND edit = CreateWindowExW(0, cls.Name(), L"edit", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, top, nullptr,
                              nullptr, nullptr);
  Pump();
  EXPECT_EQ(cls.Take(), (Log{"top:SETFOCUS"}));  // shown and activated
  SetFocus(edit);
  EXPECT_EQ(cls.Take(), (Log{"top:KILLFOCUS", "edit:SETFOCUS"}));
  InjectKey('A', true);
  InjectKey('A', false);
  InjectKey(VK_SHIFT, true);
  InjectKey('B', true);
  InjectKey('B', false);
  InjectKey(VK_SHIFT, false);
  InjectKey(VK_CONTROL, true);
  InjectKey('C', true);
  InjectKey('C', false);
  InjectKey(VK_CONTROL, false);
  InjectKey(VK_RETURN, true, L"\r");
  InjectKey(VK_RETURN, false);
  InjectKey('X', true, L"\u4e2d");  // the input method's text wins over the key
  InjectKey('X', false);
  Pump();
  const std::vector<std::pair<UINT, WPARAM>> expected = {
      {WM_KEYDOWN, 'A'},      {WM_CHAR, 'a'},        {WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, 'B'},
      {WM_CHAR, 'B'},         {WM_KEYDOWN, VK_CONTROL}, {WM_KEYDOWN, 'C'},  {WM_CHAR, 3},
      {WM_KEYDOWN, VK_RETURN}, {WM_CHAR, '\r'},      {WM_KEYDOWN, 'X'},      {WM_CHAR, 0x4e2d}};
  EXPECT_EQ(keys, expected);
  // Ctrl was held (as the thread saw it) exactly while C was pressed.
  ASSERT_EQ(ctrlHeld.size(), expected.size());
  EXPECT_TRUE(ctrlHeld[6]);
  EXPECT_FALSE(ctrlHeld[0]);
  EXPECT_FALSE(ctrlHeld[10]);
  EXPECT_GE(GetKeyState(VK_CONTROL), 0);

  // A focus naming a window that is gone is no focus: the key goes to the
  // active window. A window's end clears every thread's focus on it, so the
  // table is written here, as any path that missed that would leave it.
  HWND gone = CreateWindowExW(0, cls.Name(), L"gone", WS_CHILD | WS_VISIBLE, 0, 30, 50, 20, top, nullptr,
                              nullptr, nullptr);
  DestroyWindow(gone);
  ASSERT_FALSE(IsWindow(gone));
  {
    win::Lock lock = win::LockTable();
    win::StateOf(GetCurrentThreadId()).focus = gone;
  }
  cls.Take();
  InjectKey('D', true);
  InjectKey('D', false);
  Pump();
  EXPECT_EQ(cls.Take(), (Log{"top:SYSKEYDOWN", "top:SYSCHAR", "top:SYSKEYUP"})) << "the key was lost";
  SetFocus(edit);

  // Alt turns keys into system keys; Alt+F4 closes the top-level window.
  keys.clear();
  cls.Take();
  InjectKey(VK_MENU, true);
  InjectKey(VK_F4, true);
  InjectKey(VK_F4, false);
  InjectKey(VK_MENU, false);
  Pump();
  EXPECT_FALSE(IsWindow(top));
  EXPECT_FALSE(IsWindow(edit));
}

TEST_F(WindowTest, HeldModifiersCanBeSetForTheThread) {
  BYTE keys[256] = {};
  keys[VK_CONTROL] = 0x80;
  keys[VK_CAPITAL] = 0x01;
  ASSERT_TRUE(SetKeyboardState(keys));
  EXPECT_LT(GetKeyState(VK_CONTROL), 0);
  EXPECT_EQ(GetKeyState(VK_CAPITAL), 1);
  EXPECT_EQ(GetKeyState(VK_SHIFT), 0);
  // Another thread has its own state.
  SHORT there = -1;
  std::thread([&] { there = GetKeyState(VK_CONTROL); }).join();
  EXPECT_EQ(there, 0);
}
