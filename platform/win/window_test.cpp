/*
 * Drives the window layer through its Win32-style calls and compares what it does with exact
 * expectations: message logs, z-order, return values and error codes. Most tests use a logging
 * class that records the watched messages as "text:NAME", and taking the log empties it, so each
 * comparison covers what happened since the one before. Time is moved by hand, and queued messages
 * are run by pumping on the test's own thread. Tests with several threads use promises to fix the
 * order in which the threads start, and join them before they finish.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/msgloop_seams.h"
#include "platform/win/test_support.h"

using namespace plat;
using plat::testing::LogClass;
using plat::testing::Pump;
using plat::testing::TickClockState;
using plat::testing::WindowTest;

namespace {

using Log = std::vector<std::string>;

// The menu argument of CreateWindowExW doubles as the control identifier of a child, so `id`
// travels there as a handle. `parent` becomes the parent of a WS_CHILD window but the owner of a
// WS_POPUP one.
HWND Make(const LogClass& cls, const wchar_t* text, DWORD style, int x = 10, int y = 10, int cx = 200,
          int cy = 100, HWND parent = nullptr, DWORD exStyle = 0, LONG_PTR id = 0) {
  return CreateWindowExW(exStyle, cls.Name(), text, style, x, y, cx, cy, parent,
                         reinterpret_cast<HMENU>(id), nullptr, nullptr);
}

}  // namespace

// ---- The tick clock a window test leaves behind.

// A window test moves time by hand for itself only: the next test of the
// process finds the clock it had, manual with its value or real.
TEST(WindowTestClock, TheNextTestFindsTheClockItHad) {
  // A fixture that can be made by hand inside a plain TEST: the empty body makes the class
  // concrete, and the using lines open the set-up and tear-down steps so they can be called
  // directly.
  struct Next : WindowTest {
    void TestBody() override {}
    using WindowTest::SetUp;
    using WindowTest::TearDown;
  };
  // Keeps the clock this test itself started with, since the loop switches it twice. The checks in
  // between are EXPECTs, which do not leave the function, so the restore at the end is reached
  // even when one fails.
  const TickClockState outside;
  for (const bool manual : {true, false}) {
    SCOPED_TRACE(manual ? "manual ticks before" : "real ticks before");
    if (manual)
      UseManualTicks(5000);
    else
      UseRealTicks();
    Next next;
    next.SetUp();
    AdvanceManualTicks(700);
    next.TearDown();
    EXPECT_EQ(ManualTicksInUse(), manual);
    // A fixed value can be compared only with manual ticks; real ticks go on moving. The 700 ticks
    // added inside the fixture must not show in the 5000.
    if (manual) {
      EXPECT_EQ(GetTickCount64(), 5000u);
    }
  }
  outside.Restore();
}

// ---- Creation, destruction and their message order.

TEST_F(WindowTest, CreationAndDestructionMessageOrder) {
  LogClass cls(L"OrderTest");
  // The log is compared as a whole, so a watched message that no case expects still matters: a
  // stray WM_PARENTNOTIFY, for example, would fail the test.
  cls.Watch({WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SHOWWINDOW, WM_WINDOWPOSCHANGING,
             WM_WINDOWPOSCHANGED, WM_SIZE, WM_MOVE, WM_ACTIVATE, WM_NCACTIVATE, WM_SETFOCUS, WM_KILLFOCUS,
             WM_DESTROY, WM_NCDESTROY, WM_PARENTNOTIFY});
  struct Case {
    const char* name;
    DWORD style;
    Log created;
  };
  // The prefix is the window's text at the time of the message, so the messages up to NCCREATE
  // have none: the text is not stored yet. The overlapped style is asked for its size limits even
  // before NCCREATE. The visible case adds the show, position and activation messages after the
  // first size and move.
  const Case cases[] = {
      {"hidden popup", WS_POPUP, {"NCCREATE", "w:NCCALCSIZE", "w:CREATE", "w:SIZE", "w:MOVE"}},
      {"hidden overlapped", WS_OVERLAPPEDWINDOW,
       {"GETMINMAXINFO", "NCCREATE", "w:NCCALCSIZE", "w:CREATE", "w:SIZE", "w:MOVE"}},
      {"visible popup",
       WS_POPUP | WS_VISIBLE,
       {"NCCREATE", "w:NCCALCSIZE", "w:CREATE", "w:SIZE", "w:MOVE", "w:SHOWWINDOW", "w:WINDOWPOSCHANGING",
        "w:WINDOWPOSCHANGED", "w:NCACTIVATE", "w:ACTIVATE", "w:SETFOCUS"}},
  };
  for (const Case& c : cases) {
    HWND w = Make(cls, L"w", c.style);
    ASSERT_TRUE(w) << c.name;
    EXPECT_EQ(cls.Take(), c.created) << c.name;
    const bool visible = (c.style & WS_VISIBLE) != 0;
    EXPECT_EQ(GetFocus() == w, visible) << c.name;
    ASSERT_TRUE(DestroyWindow(w));
    // Hidden first; the focus leaves with the activation.
    Log destroyed = visible ? Log{"w:WINDOWPOSCHANGING", "w:WINDOWPOSCHANGED", "w:NCACTIVATE", "w:ACTIVATE",
                                  "w:KILLFOCUS", "w:DESTROY", "w:NCDESTROY"}
                            : Log{"w:DESTROY", "w:NCDESTROY"};
    // The hidden windows were never active, so they have no position, activation or focus messages
    // to send on the way out.
    EXPECT_EQ(cls.Take(), destroyed) << c.name;
    EXPECT_FALSE(IsWindow(w)) << c.name;
    // No other window of this thread is left to take the activation, so both focus and active
    // window end up null rather than moving on.
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(GetActiveWindow(), nullptr);
  }
}

// The tree is top, its child a, and a's child b, with a popup that top owns beside them. Ownership
// is not parentage: the popup goes with its owner but is not one of its children.
TEST_F(WindowTest, ChildrenAreDestroyedParentFirstThenFreedChildrenFirst) {
  LogClass cls(L"TreeTest");
  cls.Watch({WM_DESTROY, WM_NCDESTROY, WM_PARENTNOTIFY});
  HWND top = Make(cls, L"top", WS_POPUP);
  HWND a = Make(cls, L"a", WS_CHILD, 0, 0, 10, 10, top, 0, 1);
  HWND b = Make(cls, L"b", WS_CHILD, 0, 0, 10, 10, a, WS_EX_NOPARENTNOTIFY, 2);
  HWND owned = Make(cls, L"owned", WS_POPUP, 0, 0, 10, 10, top);
  ASSERT_TRUE(top && a && b && owned);
  EXPECT_EQ(cls.Take(), (Log{"top:PARENTNOTIFY"}));  // a's creation; b asked for none
  EXPECT_EQ(GetParent(a), top);
  EXPECT_EQ(GetParent(owned), top);  // the owner of a popup
  EXPECT_EQ(GetWindow(owned, GW_OWNER), top);
  EXPECT_EQ(GetAncestor(b, GA_ROOT), top);
  // GA_ROOT climbs through parents only and would stop at the popup itself; GA_ROOTOWNER goes on
  // through owners and so reaches top.
  EXPECT_EQ(GetAncestor(owned, GA_ROOTOWNER), top);
  EXPECT_TRUE(IsChild(top, b));
  EXPECT_EQ(GetDlgItem(top, 1), a);
  EXPECT_EQ(GetDlgCtrlID(b), 2);

  // The owned popup is gone completely before top hears of its own end. Then DESTROY runs down the
  // tree and NCDESTROY comes back up, so a parent still exists while its children are freed. No
  // PARENTNOTIFY is logged, though it is watched: a child that goes with its parent is not
  // reported.
  ASSERT_TRUE(DestroyWindow(top));
  EXPECT_EQ(cls.Take(), (Log{"owned:DESTROY", "owned:NCDESTROY", "top:DESTROY", "a:DESTROY", "b:DESTROY",
                             "b:NCDESTROY", "a:NCDESTROY", "top:NCDESTROY"}));
  for (HWND h : {top, a, b, owned}) EXPECT_FALSE(IsWindow(h));
}

TEST_F(WindowTest, CreationRefusedByTheProcedure) {
  LogClass cls(L"RefuseTest");
  cls.Watch({WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY});
  struct Case {
    const char* name;
    UINT refuse;
    LRESULT answer;
    Log log;
  };
  // Refusing WM_NCCREATE skips WM_DESTROY, as the window never got as far as being created;
  // refusing WM_CREATE sends both. In either case the last message is NCDESTROY, so a procedure
  // can free there what it allocated in NCCREATE.
  const Case cases[] = {
      {"nccreate false", WM_NCCREATE, FALSE, {"NCCREATE", "NCDESTROY"}},
      {"create -1", WM_CREATE, -1, {"NCCREATE", "CREATE", "DESTROY", "NCDESTROY"}},
  };
  for (const Case& c : cases) {
    // Returning true from the hook makes `*r` the answer to the message; returning false lets the
    // message take its usual way.
    cls.SetHook([&](HWND, UINT msg, WPARAM, LPARAM, LRESULT* r) {
      if (msg != c.refuse) return false;
      *r = c.answer;
      return true;
    });
    EXPECT_EQ(Make(cls, nullptr, WS_POPUP), nullptr) << c.name;
    EXPECT_EQ(cls.Take(), c.log) << c.name;
  }
  // With the hook gone, the failures below come from the requests themselves and not from a
  // refusal by the procedure.
  cls.SetHook(nullptr);
  // Bad requests fail without a window.
  EXPECT_EQ(CreateWindowExW(0, L"NoSuchClass", nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
  EXPECT_EQ(Make(cls, nullptr, WS_CHILD), nullptr);  // a child needs a parent
  // The childless-parent request was turned down before a window existed, so the procedure saw
  // none of the watched messages.
  EXPECT_TRUE(cls.Take().empty());
}

// ---- Classes, subclassing and superclassing.

namespace {
LRESULT UpperProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_USER) return 7;
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}
// A window procedure gets no context of its own, so the procedure to chain to is kept here. It
// must be set before a window using SubProc receives its first message.
WNDPROC g_base = nullptr;
LRESULT SubProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Adds 100 to the base answer, so the result shows that both procedures ran: 100 + 7 = 107.
  if (msg == WM_USER) return 100 + CallWindowProcW(g_base, hwnd, msg, wParam, lParam);
  return CallWindowProcW(g_base, hwnd, msg, wParam, lParam);
}
}  // namespace

TEST_F(WindowTest, ClassesSubclassingAndSuperclassing) {
  WNDCLASSEXW wc;
  wc.lpfnWndProc = UpperProc;
  wc.cbWndExtra = 16;
  wc.lpszClassName = L"BaseCls";
  const ATOM atom = RegisterClassExW(&wc);
  ASSERT_NE(atom, 0);
  EXPECT_EQ(RegisterClassExW(&wc), 0);  // names are unique, without regard to case
  wc.lpszClassName = L"BASECLS";
  EXPECT_EQ(RegisterClassExW(&wc), 0);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);

  // Superclass: same behaviour under a new name with a procedure in front.
  WNDCLASSEXW info;
  ASSERT_TRUE(GetClassInfoExW(nullptr, L"basecls", &info));
  EXPECT_EQ(info.lpfnWndProc, UpperProc);
  EXPECT_EQ(info.cbWndExtra, 16);
  g_base = info.lpfnWndProc;
  info.lpfnWndProc = SubProc;
  // The copied class data needs a new name before it is registered, or it would clash with the
  // base class it came from.
  info.lpszClassName = L"SuperCls";
  ASSERT_NE(RegisterClassExW(&info), 0);
  HWND super = CreateWindowExW(0, L"SuperCls", nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(super);
  EXPECT_EQ(SendMessageW(super, WM_USER, 0, 0), 107);
  EXPECT_EQ(GetClassNameString(super), L"SuperCls");

  // Subclass one window of the base class; the extra bytes work.
  HWND plain = CreateWindowExW(0, MAKEINTATOM(atom), nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                               nullptr);
  ASSERT_TRUE(plain);
  EXPECT_EQ(SendMessageW(plain, WM_USER, 0, 0), 7);
  EXPECT_EQ(SetWindowLongPtrW(plain, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SubProc)),
            reinterpret_cast<LONG_PTR>(UpperProc));
  EXPECT_EQ(SendMessageW(plain, WM_USER, 0, 0), 107);
  // The class has 16 extra bytes and a value takes 8, so offset 8 fills bytes 8 to 15 and is the
  // last that fits; offset 9 would need a seventeenth byte. The call returns the previous value,
  // and extra bytes start as zero.
  EXPECT_EQ(SetWindowLongPtrW(plain, 8, 42), 0);
  EXPECT_EQ(GetWindowLongPtrW(plain, 8), 42);
  EXPECT_EQ(GetWindowLongPtrW(plain, 9), 0);  // past the extra bytes
  // Zero is also a valid stored value, so the error code is what tells the failed read from a real
  // zero.
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // The window in the way is `plain`. The superclass only copied the base procedure, and its
  // window counts for SuperCls.
  EXPECT_FALSE(UnregisterClassW(L"BaseCls", nullptr));  // a window still uses it
  DestroyWindow(plain);
  DestroyWindow(super);
  EXPECT_TRUE(UnregisterClassW(L"BaseCls", nullptr));
  EXPECT_TRUE(UnregisterClassW(L"SuperCls", nullptr));
  EXPECT_FALSE(GetClassInfoExW(nullptr, L"BaseCls", &info));
}

TEST_F(WindowTest, StylesTextAndProperties) {
  LogClass cls(L"DataTest");
  cls.Watch({WM_STYLECHANGING, WM_STYLECHANGED, WM_SETTEXT});
  HWND w = Make(cls, L"title", WS_POPUP);
  cls.Take();
  EXPECT_EQ(GetWindowTextString(w), L"title");
  EXPECT_TRUE(SetWindowTextW(w, L"second"));
  EXPECT_EQ(GetWindowTextString(w), L"second");
  wchar_t small[4];
  // The size includes the terminator: a buffer of 4 holds three characters and the null, and the
  // result counts the three.
  EXPECT_EQ(GetWindowTextW(w, small, 4), 3);
  EXPECT_STREQ(small, L"sec");
  EXPECT_EQ(SetWindowLongPtrW(w, GWL_EXSTYLE, WS_EX_TOOLWINDOW), 0);
  EXPECT_EQ(GetWindowLongPtrW(w, GWL_EXSTYLE), static_cast<LONG_PTR>(WS_EX_TOOLWINDOW));
  // The prefixes show the order inside the change: SETTEXT is logged while the old text still
  // stands, and the style messages come after the new text is in place.
  EXPECT_EQ(cls.Take(), (Log{"title:SETTEXT", "second:STYLECHANGING", "second:STYLECHANGED"}));

  int value = 5;
  EXPECT_TRUE(SetPropW(w, L"prop_wndbase_pointer", &value));
  EXPECT_EQ(GetPropW(w, L"PROP_WNDBASE_POINTER"), &value);  // names ignore case
  EXPECT_EQ(GetPropW(w, L"other"), nullptr);
  EXPECT_EQ(RemovePropW(w, L"prop_wndbase_pointer"), &value);
  EXPECT_EQ(GetPropW(w, L"prop_wndbase_pointer"), nullptr);
  DestroyWindow(w);
  EXPECT_FALSE(SetPropW(w, L"x", &value));
  EXPECT_EQ(GetPropW(w, L"x"), nullptr);
}

// ---- Z-order, enumeration and searching.

TEST_F(WindowTest, ZOrderBandsOwnersAndSearch) {
  LogClass cls(L"ZTest");
  HWND a = Make(cls, L"a", WS_POPUP | WS_VISIBLE);
  HWND b = Make(cls, L"b", WS_POPUP | WS_VISIBLE);
  HWND top = Make(cls, L"top", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, WS_EX_TOPMOST);
  HWND owned = Make(cls, L"owned", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, a);
  // Lists this test's windows from top to bottom. The enumeration can also return windows of other
  // classes, so the class name filters them out.
  auto order = [&] {
    std::vector<HWND> mine;
    EnumWindows(
        [](HWND h, LPARAM p) {
          auto* v = reinterpret_cast<std::vector<HWND>*>(p);
          v->push_back(h);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&mine));
    std::vector<std::wstring> names;
    for (HWND h : mine)
      if (GetClassNameString(h) == L"ZTest") names.push_back(GetWindowTextString(h));
    return names;
  };
  // A new window goes to the top of its band, which puts the later ones first. The topmost window
  // stays ahead of `owned` although `owned` was made after it.
  EXPECT_EQ(order(), (std::vector<std::wstring>{L"top", L"owned", L"b", L"a"}));
  // Bringing the owner up brings what it owns above it; the topmost band stays first.
  SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(order(), (std::vector<std::wstring>{L"top", L"owned", L"a", L"b"}));
  SetWindowPos(b, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_TRUE(GetWindowLongPtrW(b, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(order(), (std::vector<std::wstring>{L"b", L"top", L"owned", L"a"}));
  SetWindowPos(b, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // Leaving the topmost band puts b at the top of the normal band, above `owned` and a, not back
  // at its earlier place.
  EXPECT_EQ(order(), (std::vector<std::wstring>{L"top", L"b", L"owned", L"a"}));

  EXPECT_EQ(FindWindowW(L"ztest", L"owned"), owned);
  EXPECT_EQ(FindWindowW(nullptr, L"a"), a);
  EXPECT_EQ(FindWindowW(L"ZTest", L"nothing"), nullptr);
  HWND child = Make(cls, L"kid", WS_CHILD, 0, 0, 1, 1, a);
  EXPECT_EQ(FindWindowExW(a, nullptr, L"ZTest", nullptr), child);
  EXPECT_EQ(FindWindowExW(a, child, L"ZTest", nullptr), nullptr);
  // The owned window goes before its owner; destroying a first would take it along and leave a
  // dead handle in the list. The child goes with a.
  for (HWND h : {top, owned, b, a}) DestroyWindow(h);
}

// ---- Messages across threads.

namespace {

// A thread with its own window that runs a message loop until WM_QUIT.
struct WindowThread {
  std::thread thread;
  HWND hwnd = nullptr;
  DWORD id = 0;

  // Returns once the window exists and `beforeLoop` has run on the new thread, so `hwnd` and `id`
  // can be read at once. The thread goes on using this object through its members, so the object
  // must stay in place until Quit.
  explicit WindowThread(const wchar_t* cls, std::function<void()> beforeLoop = nullptr) {
    std::promise<void> ready;
    thread = std::thread([&, cls, beforeLoop] {
      hwnd = CreateWindowExW(0, cls, L"peer", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
      id = GetCurrentThreadId();
      if (beforeLoop) beforeLoop();
      ready.set_value();
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
      DestroyWindow(hwnd);
    });
    ready.get_future().wait();
  }
  // Must be called before the object goes, because destroying a std::thread that is still joinable
  // ends the process. WM_QUIT makes GetMessageW return 0, and the thread then destroys its own
  // window.
  void Quit() {
    PostThreadMessageW(id, WM_QUIT, 0, 0);
    thread.join();
  }
};

// Atomic because the test's thread writes it while peer threads read it; it must be set before
// WM_USER is sent to a peer.
std::atomic<HWND> g_mainWindow{nullptr};

// WM_USER makes a nested round trip: with wParam 4, MainProc answers 5 and the sender gets 50.
// WM_USER + 2 answers with the thread the procedure runs on.
LRESULT PeerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_USER) {
    // Answer by asking the sender's window while the sender waits.
    const LRESULT back = SendMessageW(g_mainWindow.load(), WM_USER + 1, wParam, 0);
    return back * 10;
  }
  if (msg == WM_USER + 2) return static_cast<LRESULT>(GetCurrentThreadId());
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT MainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_USER + 1) return static_cast<LRESULT>(wParam) + 1;
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void RegisterProc(const wchar_t* name, WNDPROC proc) {
  WNDCLASSEXW wc;
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  RegisterClassExW(&wc);
}

}  // namespace

TEST_F(WindowTest, TwoThreadsSendingToEachOther) {
  RegisterProc(L"PeerCls", PeerProc);
  RegisterProc(L"MainCls", MainProc);
  HWND mine = CreateWindowExW(0, L"MainCls", nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  g_mainWindow = mine;
  WindowThread peer(L"PeerCls");
  // The peer's procedure runs on its thread and, while this thread waits,
  // sends back to this thread's window: both answers arrive.
  EXPECT_EQ(SendMessageW(peer.hwnd, WM_USER, 4, 0), 50);
  EXPECT_EQ(static_cast<DWORD>(SendMessageW(peer.hwnd, WM_USER + 2, 0, 0)), peer.id);
  EXPECT_EQ(GetWindowThreadProcessId(peer.hwnd, nullptr), peer.id);
  // Both ways at once, many times: no lock-up.
  std::atomic<int> fromPeer{0};
  const DWORD self = GetCurrentThreadId();
  // Counts correct answers: 1 becomes 2 in MainProc and 20 here. The wake after the last one makes
  // the test's thread look at the count again, as it may be asleep in its wait by then.
  std::thread other([&] {
    for (int i = 0; i < 200; ++i) fromPeer += SendMessageW(peer.hwnd, WM_USER, 1, 0) == 20 ? 1 : 0;
    queue::WakeThread(self);
  });
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(SendMessageW(peer.hwnd, WM_USER, 2, 0), 30);
  }
  // The other thread's sends need this thread to answer WM_USER + 1.
  queue::WaitForReply([&] { return fromPeer.load() >= 200; }, UINT64_MAX);
  // Joining is possible only after the wait above. A plain join earlier would stop this thread
  // from answering WM_USER + 1, and the peer, and through it the other sender, would wait for
  // ever.
  other.join();
  peer.Quit();
  DestroyWindow(mine);
  UnregisterClassW(L"PeerCls", nullptr);
  UnregisterClassW(L"MainCls", nullptr);
}

TEST_F(WindowTest, SendsToEndedThreadsAndDestroyedWindowsReturnAtOnce) {
  RegisterProc(L"GoneCls", PeerProc);
  // A send queued for a thread that then ends without looking at it.
  std::promise<void> created;
  std::promise<void> release;
  HWND victim = nullptr;
  std::thread t([&] {
    victim = CreateWindowExW(0, L"GoneCls", nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    created.set_value();
    release.get_future().wait();
  });
  created.get_future().wait();
  std::atomic<bool> sent{false};
  // Starts at a value the send cannot leave behind. PeerProc would answer this message with a
  // thread number, so 0 shows that the procedure did not run.
  LRESULT r = -1;
  std::thread sender([&] {
    r = SendMessageW(victim, WM_USER + 2, 0, 0);
    sent = true;
  });
  // The send may come before or after the thread's end, depending on scheduling; it has to return
  // 0 both ways.
  release.set_value();
  t.join();
  sender.join();
  EXPECT_TRUE(sent);
  EXPECT_EQ(r, 0);
  EXPECT_FALSE(IsWindow(victim));  // its windows went with the thread
  EXPECT_EQ(SendMessageW(victim, WM_USER + 2, 0, 0), 0);
  EXPECT_FALSE(PostMessageW(victim, WM_USER, 0, 0));
  UnregisterClassW(L"GoneCls", nullptr);
}

TEST_F(WindowTest, PostedMessagesOfDestroyedWindowsAreDropped) {
  LogClass cls(L"DropTest");
  cls.Watch({WM_USER});
  HWND a = Make(cls, L"a", WS_POPUP);
  HWND b = Make(cls, L"b", WS_POPUP);
  PostMessageW(a, WM_USER, 0, 0);
  PostMessageW(b, WM_USER, 0, 0);
  PostMessageW(a, WM_USER, 0, 0);
  // Both of a's messages go with it while b's, queued between them, stays. The log shows WM_USER
  // by number because it has no name of its own.
  DestroyWindow(a);
  Pump();
  EXPECT_EQ(cls.Take(), (Log{"b:0x400"}));
  DestroyWindow(b);
}

TEST_F(WindowTest, SendTimeoutOnTheDrivenClockAndReplyMessage) {
  RegisterProc(L"SlowCls", DefWindowProcW);
  std::promise<HWND> made;
  std::promise<void> done;
  std::thread busy([&] {
    HWND h = CreateWindowExW(0, L"SlowCls", nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    made.set_value(h);
    done.get_future().wait();  // never takes messages until told
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    DestroyWindow(h);
  });
  HWND slow = made.get_future().get();
  std::atomic<bool> finished{false};
  DWORD_PTR result = 99;
  LRESULT ok = -1;
  std::thread sender([&] {
    ok = SendMessageTimeoutW(slow, WM_USER, 0, 0, SMTO_NORMAL, 500, &result);
    finished = true;
  });
  // The time-out counts on the tick clock: nothing ends before it moves.
  AdvanceManualTicks(499);
  // The clock has moved 499 of the 500 ticks, so the send cannot have timed out whenever it began.
  // It may have begun after that move, so the loop below keeps adding ticks until it ends instead
  // of counting on one more step.
  EXPECT_FALSE(finished);
  while (!finished) AdvanceManualTicks(10);
  sender.join();
  EXPECT_EQ(ok, 0);
  // The time-out also clears the result, which started at 99.
  EXPECT_EQ(result, 0u);
  done.set_value();
  busy.join();
  UnregisterClassW(L"SlowCls", nullptr);
}

// ---- Timers on the driven clock.

TEST_F(WindowTest, TimersFollowTheDrivenClock) {
  LogClass cls(L"TimerTest");
  cls.Watch({WM_TIMER});
  HWND w = Make(cls, L"w", WS_POPUP);
  EXPECT_EQ(SetTimer(w, 5, 100, nullptr), 5u);
  EXPECT_EQ(SetTimer(w, 6, 250, nullptr), 6u);
  struct Step {
    std::uint64_t advance;
    Log fired;
  };
  // The clock stands at 99, 100, 600 and 700 after the steps. At 600 timer 5 has missed several
  // periods and timer 6 is past 250, yet each fires once; at 700 only timer 5 is due again.
  const Step steps[] = {
      {99, {}},
      {1, {"w:TIMER"}},
      {500, {"w:TIMER", "w:TIMER"}},  // one per timer however late: they do not pile up
      {100, {"w:TIMER"}},
  };
  for (const Step& s : steps) {
    AdvanceManualTicks(s.advance);
    Pump();
    EXPECT_EQ(cls.Take(), s.fired) << "after +" << s.advance;
  }
  EXPECT_TRUE(KillTimer(w, 5));
  EXPECT_FALSE(KillTimer(w, 5));
  AdvanceManualTicks(1000);
  MSG msg;
  // Taken by hand rather than pumped, to read the timer's number. Several periods of timer 6 have
  // passed, but the second peek finds nothing more, neither from it nor from the killed timer 5.
  ASSERT_TRUE(PeekMessageW(&msg, w, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 6u);
  EXPECT_FALSE(PeekMessageW(&msg, w, WM_TIMER, WM_TIMER, PM_REMOVE));

  // A thread timer with a procedure; a WM_TIMER posted with a made-up
  // procedure is not followed.
  static int calls = 0;
  // The counter is static so that the timer procedures can use it without a capture, which a plain
  // function pointer cannot carry. It is reset here in case the test runs again in the same
  // process.
  calls = 0;
  const UINT_PTR id = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) { ++calls; });
  ASSERT_NE(id, 0u);
  AdvanceManualTicks(50);
  Pump();
  EXPECT_EQ(calls, 1);
  PostThreadMessageW(GetCurrentThreadId(), WM_TIMER, 777, reinterpret_cast<LPARAM>(+[](HWND, UINT, UINT_PTR, DWORD) {
                       ++calls;
                     }));
  Pump();
  EXPECT_EQ(calls, 1);
  // The thread timer belongs to no window, so destroying w would not end it; left alive, its
  // 50-tick period would come due in the last pump.
  KillTimer(nullptr, id);
  // A destroyed window's timers end with it.
  SetTimer(w, 7, 10, nullptr);
  DestroyWindow(w);
  AdvanceManualTicks(100);
  EXPECT_EQ(Pump(), 0);
}

TEST_F(WindowTest, GetMessageWakesForATimerWhenTheClockMoves) {
  // Needed for its class, which the thread below uses by name to make its window.
  LogClass cls(L"WakeTest");
  std::promise<std::pair<HWND, DWORD>> ready;
  std::atomic<UINT> got{0};
  std::thread t([&] {
    HWND h = CreateWindowExW(0, L"WakeTest", nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    SetTimer(h, 1, 200, nullptr);
    ready.set_value({h, GetCurrentThreadId()});
    MSG msg;
    if (GetMessageW(&msg, nullptr, 0, 0) > 0) got = msg.message;
    DestroyWindow(h);
  });
  // Waits until the timer is set, and ignores the value. If the clock moved earlier, the 200 ticks
  // would count from the later time and the thread would never wake.
  ready.get_future().get();
  AdvanceManualTicks(200);
  t.join();
  EXPECT_EQ(got, WM_TIMER);
}
