#include "app/wnd_base.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/win/test_support.h"

using namespace plat;
using plat::testing::Pump;
using plat::testing::WindowTest;

namespace {

// A parent window that declines notifications unless told otherwise.
class Parent : public CWndBase {
 public:
  bool handleCommand = false;
  bool answerColor = false;
  std::vector<UINT> preTranslated;
  bool consumeKeys = false;

  bool OnCommand(WPARAM, LPARAM) override { return handleCommand; }
  bool OnCtlColor(HDC, HWND, int, HBRUSH* brush) override {
    if (!answerColor) return false;
    *brush = reinterpret_cast<HBRUSH>(0x1111);
    return true;
  }
  bool PreTranslateMessage(MSG* msg) override {
    preTranslated.push_back(msg->message);
    return consumeKeys && msg->message == WM_KEYDOWN;
  }
};

// A control that answers reflected notifications.
class Control : public CWndBase {
 public:
  bool takeCommand = false;
  int colorKind = -1;
  HDC colorDc = nullptr;
  WPARAM commandWParam = 0;
  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                            DWORD mapId) override {
    if (msg == WM_COMMAND + kReflectOffset) {
      auto* record = reinterpret_cast<WNDBASE_REFLECT*>(wParam);
      commandWParam = record->wParam;
      record->handled = takeCommand;
      result = 42;
      return TRUE;
    }
    return CWndBase::ProcessWindowMessage(hwnd, msg, wParam, lParam, result, mapId);
  }
  bool OnCtlColor(HDC dc, HWND, int kind, HBRUSH* brush) override {
    colorKind = kind;
    colorDc = dc;
    *brush = reinterpret_cast<HBRUSH>(0x2222);
    return true;
  }
};

RECT Rect(int l, int t, int r, int b) { return RECT{l, t, r, b}; }

}  // namespace

TEST_F(WindowTest, ChildNotificationsAreReflectedWithTheirHandledFlag) {
  Parent parent;
  ASSERT_TRUE(parent.Create(nullptr, L"parent", WS_POPUP, Rect(0, 0, 200, 100), nullptr, nullptr));
  Control control;
  ASSERT_TRUE(control.Create(nullptr, L"control", WS_CHILD | WS_VISIBLE, Rect(0, 0, 50, 20), parent.m_hWnd,
                             reinterpret_cast<HMENU>(7)));
  EXPECT_FALSE(control.Create(nullptr, L"again", WS_CHILD, Rect(0, 0, 1, 1), parent.m_hWnd, nullptr));
  const WPARAM cmd = MAKEWPARAM(7, EN_CHANGE);
  const LPARAM from = reinterpret_cast<LPARAM>(control.m_hWnd);
  struct Case {
    const char* name;
    bool parentHandles, controlTakes;
    LRESULT expected;
    WPARAM seenByControl;
  };
  const Case cases[] = {
      {"parent handles: nothing reflected", true, true, TRUE, 0},
      {"control takes the reflection", false, true, 42, cmd},
      // Declined by both: the default procedure answers.
      {"control declines", false, false, 0, cmd},
  };
  for (const Case& c : cases) {
    parent.handleCommand = c.parentHandles;
    control.takeCommand = c.controlTakes;
    control.commandWParam = 0;
    EXPECT_EQ(SendMessageW(parent.m_hWnd, WM_COMMAND, cmd, from), c.expected) << c.name;
    EXPECT_EQ(control.commandWParam, c.seenByControl) << c.name;
  }
  // A menu command (no control) is never reflected.
  control.commandWParam = 0;
  SendMessageW(parent.m_hWnd, WM_COMMAND, MAKEWPARAM(7, 0), 0);
  EXPECT_EQ(control.commandWParam, 0u);

  // A colour message the parent declines goes to the static control.
  HDC dc = reinterpret_cast<HDC>(0x7000);
  EXPECT_EQ(SendMessageW(parent.m_hWnd, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), from), 0x2222);
  EXPECT_EQ(control.colorKind, CTLCOLOR_STATIC);
  EXPECT_EQ(control.colorDc, dc);  // from the reflection record
  parent.answerColor = true;
  EXPECT_EQ(SendMessageW(parent.m_hWnd, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), from), 0x1111);

  parent.DestroyWindow();
  EXPECT_EQ(parent.m_hWnd, nullptr);
  EXPECT_EQ(control.m_hWnd, nullptr);  // unbound at WM_NCDESTROY
}

TEST_F(WindowTest, FromHandleKindsAndDefaultClass) {
  CWndBase plain;
  ASSERT_TRUE(plain.Create(nullptr, L"plain", WS_POPUP, Rect(0, 0, 10, 10), nullptr, nullptr));
  CDlgBase dialog;
  ASSERT_TRUE(dialog.Create());
  struct Case {
    const char* name;
    HWND hwnd;
    int kind;
    CWndBase* expected;
  };
  const Case cases[] = {
      {"window, kind 0", plain.m_hWnd, 0, &plain},
      {"window, kind 1", plain.m_hWnd, 1, nullptr},
      {"dialog, kind 0", dialog.m_hWnd, 0, &dialog},
      {"dialog, kind 1", dialog.m_hWnd, 1, &dialog},
      {"unknown kind", dialog.m_hWnd, 2, nullptr},
      {"no window", nullptr, 0, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(CWndBase::FromHandle(c.hwnd, c.kind), c.expected) << c.name;
  EXPECT_EQ(GetClassNameString(dialog.m_hWnd), L"#32770");
  const std::wstring name = GetClassNameString(plain.m_hWnd);
  EXPECT_EQ(name, CWndBase::DefaultClassName());
  EXPECT_EQ(name.rfind(L"CWndBase:", 0), 0u);
  EXPECT_EQ(name.size(), std::wstring(L"CWndBase:00000000:00000000:00000000:00000000").size());
  // A window that is not bound, and a destroyed one, give nothing.
  HWND stranger = CreateWindowExW(0, CWndBase::DefaultClassName(), nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                  nullptr, nullptr);
  EXPECT_EQ(CWndBase::FromHandle(stranger, 0), nullptr);
  plat::DestroyWindow(stranger);
  HWND gone = plain.m_hWnd;
  plain.DestroyWindow();
  EXPECT_EQ(CWndBase::FromHandle(gone, 0), nullptr);
  dialog.DestroyWindow();
  EXPECT_EQ(dialog.m_hWnd, nullptr);
}

namespace {
LRESULT CountingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_USER) return 5;
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}
class Timed : public CWndBase {
 public:
  std::vector<UINT_PTR> timers;
  void OnTimer(UINT_PTR id) override { timers.push_back(id); }
};
}  // namespace

TEST_F(WindowTest, AttachSubclassesAndDetachGivesTheProcedureBack) {
  WNDCLASSEXW wc;
  wc.lpfnWndProc = CountingProc;
  wc.lpszClassName = L"Foreign";
  ASSERT_TRUE(RegisterClassExW(&wc));
  HWND foreign = CreateWindowExW(0, L"Foreign", nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  Timed obj;
  EXPECT_TRUE(obj.Attach(foreign));
  EXPECT_EQ(CWndBase::FromHandle(foreign, 0), &obj);
  EXPECT_EQ(SendMessageW(foreign, WM_USER, 0, 0), 5);  // unhandled: the old procedure
  SendMessageW(foreign, WM_TIMER, 9, 0);
  EXPECT_EQ(obj.timers, (std::vector<UINT_PTR>{9}));
  EXPECT_EQ(obj.Detach(), foreign);
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(foreign, GWLP_WNDPROC)), CountingProc);
  EXPECT_EQ(GetPropW(foreign, CWndBase::kBindingProperty), nullptr);
  SendMessageW(foreign, WM_TIMER, 10, 0);
  EXPECT_EQ(obj.timers.size(), 1u);
  // A window already on the library's procedure is bound, not subclassed.
  CWndBase own;
  ASSERT_TRUE(own.Create(nullptr, nullptr, WS_POPUP, Rect(0, 0, 1, 1), nullptr, nullptr));
  CWndBase second;
  EXPECT_FALSE(second.Attach(own.m_hWnd));
  EXPECT_EQ(CWndBase::FromHandle(own.m_hWnd, 0), &second);
  second.Detach();
  own.DestroyWindow();
  plat::DestroyWindow(foreign);
  UnregisterClassW(L"Foreign", nullptr);
}

TEST_F(WindowTest, PreTranslateChainWalksUpToTheStopWindow) {
  Parent top;
  ASSERT_TRUE(top.Create(nullptr, L"top", WS_POPUP, Rect(0, 0, 100, 100), nullptr, nullptr));
  Parent middle;
  ASSERT_TRUE(middle.Create(nullptr, L"mid", WS_CHILD, Rect(0, 0, 50, 50), top.m_hWnd, nullptr));
  CWndBase leaf;
  ASSERT_TRUE(leaf.Create(nullptr, L"leaf", WS_CHILD, Rect(0, 0, 10, 10), middle.m_hWnd, nullptr));
  // Every message of the windows went through the chain so far.
  EXPECT_FALSE(top.preTranslated.empty());
  top.preTranslated.clear();
  middle.preTranslated.clear();
  MSG msg;
  msg.hwnd = leaf.m_hWnd;
  msg.message = WM_KEYDOWN;
  top.consumeKeys = true;
  EXPECT_TRUE(CWndBase::RunPreTranslateChain(&msg, nullptr));
  EXPECT_EQ(middle.preTranslated, (std::vector<UINT>{WM_KEYDOWN}));
  // Stopping after the middle window: the top one never sees it.
  top.preTranslated.clear();
  EXPECT_FALSE(CWndBase::RunPreTranslateChain(&msg, middle.m_hWnd));
  EXPECT_TRUE(top.preTranslated.empty());
  // A stop window that is gone consumes nothing and asks nobody.
  middle.preTranslated.clear();
  HWND gone = CreateWindowExW(0, CWndBase::DefaultClassName(), nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                              nullptr, nullptr);
  plat::DestroyWindow(gone);
  EXPECT_FALSE(CWndBase::RunPreTranslateChain(&msg, gone));
  EXPECT_TRUE(middle.preTranslated.empty());
  // The window procedure runs the chain too: a consumed message never
  // reaches the map.
  top.preTranslated.clear();
  SendMessageW(leaf.m_hWnd, WM_KEYDOWN, 'A', 0);
  EXPECT_EQ(top.preTranslated, (std::vector<UINT>{WM_KEYDOWN}));
  top.DestroyWindow();
}

namespace {

class Modal : public CDlgBase {
 public:
  explicit Modal(HWND parent) : CDlgBase(parent) {}
  bool ownerEnabledDuring = true;
  HWND ownerSeen = nullptr;
  // Whether the owner took its input back before this window went.
  bool ownerEnabledAtHide = false;
  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                            DWORD mapId) override {
    if (msg == WM_SHOWWINDOW && !wParam && ownerSeen) ownerEnabledAtHide = plat::IsWindowEnabled(ownerSeen);
    return CDlgBase::ProcessWindowMessage(hwnd, msg, wParam, lParam, result, mapId);
  }
  BOOL OnInitDialog() override {
    CDlgBase::OnInitDialog();
    ownerSeen = m_hModalOwner;
    ownerEnabledDuring = m_hModalOwner ? plat::IsWindowEnabled(m_hModalOwner) : TRUE;
    // Ends itself once its loop runs.
    SetTimer(1, 10);
    return TRUE;
  }
  void OnTimer(UINT_PTR) override {
    KillTimer(1);
    EndDialog(IDOK);
  }
};

}  // namespace

TEST_F(WindowTest, ModalRunUnderTheDesktopAndUnderAnOwner) {
  // Moves the clock on once the modal loop runs.
  const auto moveClockInLoop = [] {
    plat::SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
      plat::KillTimer(nullptr, id);
      AdvanceManualTicks(20);
    });
    AdvanceManualTicks(10);
  };
  // Under the desktop: nothing is disabled or restored.
  Modal underDesktop(GetDesktopWindow());
  moveClockInLoop();
  EXPECT_EQ(underDesktop.DoModal(), IDOK);
  EXPECT_EQ(underDesktop.ownerSeen, nullptr);
  EXPECT_EQ(underDesktop.m_hWnd, nullptr);  // destroyed after the loop
  EXPECT_FALSE(underDesktop.IsModal());

  // Under a window owned by another: the root owner is disabled, then
  // enabled before the dialog goes (so the activation can pass to it) and
  // made the foreground again; an owner an outer run keeps disabled stays
  // so.
  CWndBase root;
  ASSERT_TRUE(root.Create(nullptr, L"root", WS_POPUP | WS_VISIBLE, Rect(0, 0, 400, 300), nullptr, nullptr));
  CWndBase popup;
  ASSERT_TRUE(popup.Create(nullptr, L"popup", WS_POPUP | WS_VISIBLE, Rect(10, 10, 100, 100), root.m_hWnd, nullptr));
  for (bool disabledBefore : {false, true}) {
    SCOPED_TRACE(disabledBefore ? "owner disabled before" : "owner enabled before");
    if (disabledBefore) plat::EnableWindow(root.m_hWnd, FALSE);
    Modal modal(popup.m_hWnd);
    moveClockInLoop();
    EXPECT_EQ(modal.DoModal(SW_SHOWNORMAL), IDOK);
    EXPECT_EQ(modal.ownerSeen, root.m_hWnd);
    EXPECT_FALSE(modal.ownerEnabledDuring);
    EXPECT_EQ(modal.ownerEnabledAtHide, !disabledBefore);
    EXPECT_EQ(plat::IsWindowEnabled(root.m_hWnd), disabledBefore ? FALSE : TRUE);
    if (!disabledBefore) {
      EXPECT_EQ(GetForegroundWindow(), root.m_hWnd);
    }
  }
  plat::EnableWindow(root.m_hWnd, TRUE);

  // A dialog that cannot be made: the owner comes back and the result is IDCANCEL.
  CDlgBase resourceDialog(root.m_hWnd, 101);
  EXPECT_EQ(resourceDialog.DoModal(), IDCANCEL);
  EXPECT_TRUE(plat::IsWindowEnabled(root.m_hWnd));
  root.DestroyWindow();
}

TEST_F(WindowTest, DialogProcedureStoresHandledResults) {
  class Answering : public CDlgBase {
   public:
    BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override {
      if (msg == WM_USER) {
        result = static_cast<LRESULT>(0x123456789AB);  // wider than 32 bits
        return TRUE;
      }
      return CDlgBase::ProcessWindowMessage(hwnd, msg, wParam, lParam, result, mapId);
    }
  } dialog;
  ASSERT_TRUE(dialog.Create());
  EXPECT_EQ(SendMessageW(dialog.m_hWnd, WM_USER, 0, 0), static_cast<LRESULT>(0x123456789AB));
  EXPECT_EQ(SendMessageW(dialog.m_hWnd, WM_USER + 10, 0, 0), 0);
  // IDCANCEL of a modeless dialog destroys it.
  SendMessageW(dialog.m_hWnd, WM_COMMAND, IDCANCEL, 0);
  EXPECT_EQ(dialog.m_hWnd, nullptr);
}

namespace {

class Background : public CThreadDlg {
 public:
  Background() : CThreadDlg(nullptr) {}
  // The dialog's thread calls OnInitDialog and the message map until it is
  // stopped: stopped before this part is gone.
  ~Background() override { Stop(); }
  std::atomic<DWORD> thread{0};
  std::atomic<int> inits{0};
  BOOL OnInitDialog() override {
    thread = GetCurrentThreadId();
    ++inits;
    return CThreadDlg::OnInitDialog();
  }
};

}  // namespace

TEST_F(WindowTest, ThreadDialogStartsOnceAndStopsFromAnotherThread) {
  Background dlg;
  ASSERT_TRUE(dlg.Start());
  EXPECT_FALSE(dlg.Start());  // running: one thread only
  EXPECT_EQ(dlg.inits, 1);
  EXPECT_NE(dlg.thread.load(), GetCurrentThreadId());
  HWND window = FindWindowW(L"#32770", nullptr);
  ASSERT_TRUE(window);
  EXPECT_FALSE(plat::IsWindowVisible(window));  // runs hidden
  EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), dlg.thread.load());

  // Stopped from this thread: the close runs on the dialog's thread.
  dlg.Stop();
  EXPECT_FALSE(plat::IsWindow(window));
  EXPECT_EQ(dlg.Result(), IDCANCEL);

  // It starts again after a stop, and after it ended by itself.
  ASSERT_TRUE(dlg.Start());
  EXPECT_EQ(dlg.inits, 2);
  HWND second = FindWindowW(L"#32770", nullptr);
  ASSERT_TRUE(second);
  SendMessageW(second, WM_CLOSE, 1, 0);  // ends its loop from here as well
  while (IsWindow(second)) std::this_thread::yield();  // the run ends on its own thread
  ASSERT_TRUE(dlg.Start());  // the finished run is waited for and replaced
  EXPECT_EQ(dlg.inits, 3);
  // The destructor stops it.
}
