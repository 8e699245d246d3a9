#pragma once
// Shared pieces of the window-layer tests: a logging window class, a pump
// and a fixture that leaves the layer as it found it.

#include <gtest/gtest.h>

#include <cstdint>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/win.h"

namespace plat::testing {

// Message names for readable logs.
inline std::string MessageName(UINT msg) {
  static const std::map<UINT, const char*> names = {
      {WM_NULL, "NULL"}, {WM_CREATE, "CREATE"}, {WM_DESTROY, "DESTROY"}, {WM_MOVE, "MOVE"},
      {WM_SIZE, "SIZE"}, {WM_ACTIVATE, "ACTIVATE"}, {WM_SETFOCUS, "SETFOCUS"},
      {WM_KILLFOCUS, "KILLFOCUS"}, {WM_ENABLE, "ENABLE"}, {WM_SETTEXT, "SETTEXT"},
      {WM_PAINT, "PAINT"}, {WM_CLOSE, "CLOSE"}, {WM_ERASEBKGND, "ERASEBKGND"},
      {WM_SHOWWINDOW, "SHOWWINDOW"}, {WM_SETCURSOR, "SETCURSOR"}, {WM_MOUSEACTIVATE, "MOUSEACTIVATE"},
      {WM_GETMINMAXINFO, "GETMINMAXINFO"}, {WM_WINDOWPOSCHANGING, "WINDOWPOSCHANGING"},
      {WM_WINDOWPOSCHANGED, "WINDOWPOSCHANGED"}, {WM_NCCREATE, "NCCREATE"},
      {WM_NCDESTROY, "NCDESTROY"}, {WM_NCCALCSIZE, "NCCALCSIZE"}, {WM_NCHITTEST, "NCHITTEST"},
      {WM_NCPAINT, "NCPAINT"}, {WM_NCACTIVATE, "NCACTIVATE"}, {WM_KEYDOWN, "KEYDOWN"},
      {WM_KEYUP, "KEYUP"}, {WM_CHAR, "CHAR"}, {WM_SYSKEYDOWN, "SYSKEYDOWN"},
      {WM_SYSKEYUP, "SYSKEYUP"}, {WM_SYSCHAR, "SYSCHAR"}, {WM_INITDIALOG, "INITDIALOG"},
      {WM_COMMAND, "COMMAND"}, {WM_SYSCOMMAND, "SYSCOMMAND"}, {WM_TIMER, "TIMER"},
      {WM_MOUSEMOVE, "MOUSEMOVE"}, {WM_LBUTTONDOWN, "LBUTTONDOWN"}, {WM_LBUTTONUP, "LBUTTONUP"},
      {WM_LBUTTONDBLCLK, "LBUTTONDBLCLK"}, {WM_RBUTTONDOWN, "RBUTTONDOWN"},
      {WM_RBUTTONUP, "RBUTTONUP"}, {WM_RBUTTONDBLCLK, "RBUTTONDBLCLK"}, {WM_MOUSEWHEEL, "MOUSEWHEEL"}, {WM_PARENTNOTIFY, "PARENTNOTIFY"},
      {WM_CAPTURECHANGED, "CAPTURECHANGED"}, {WM_CANCELMODE, "CANCELMODE"}, {WM_MOUSELEAVE, "MOUSELEAVE"},
      {WM_MOUSEHOVER, "MOUSEHOVER"}, {WM_NCMOUSEMOVE, "NCMOUSEMOVE"},
      {WM_NCLBUTTONDOWN, "NCLBUTTONDOWN"}, {WM_NCLBUTTONUP, "NCLBUTTONUP"},
      {WM_CONTEXTMENU, "CONTEXTMENU"}, {WM_STYLECHANGING, "STYLECHANGING"},
      {WM_STYLECHANGED, "STYLECHANGED"}, {WM_HOTKEY, "HOTKEY"}};
  auto it = names.find(msg);
  return it != names.end() ? it->second : "0x" + [&] {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", msg);
    return std::string(buf);
  }();
}

// An empty in-memory dialog template: header, then menu, class and title words.
struct EmptyTemplate {
  alignas(4) unsigned char bytes[1024] = {};
  explicit EmptyTemplate(DWORD style, short cx = 100, short cy = 100) {
    DLGTEMPLATE head{};
    head.style = style;
    head.cx = cx;
    head.cy = cy;
    std::memcpy(bytes, &head, sizeof head);
  }
  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(bytes); }
};

// A window class whose procedure writes "NAME" entries (for the messages in
// `watched`, or all when empty) to a log shared by all its windows, prefixed
// with the window's text when it has one ("text:NAME").
class LogClass {
 public:
  explicit LogClass(const wchar_t* name, UINT classStyle = 0) : m_name(name) {
    WNDCLASSEXW wc;
    wc.style = classStyle;
    wc.lpfnWndProc = &LogClass::Proc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1));
    wc.lpszClassName = name;
    m_atom = RegisterClassExW(&wc);
    Current() = this;
  }
  ~LogClass() {
    Current() = nullptr;
    UnregisterClassW(m_name.c_str(), nullptr);
  }
  ATOM Atom() const { return m_atom; }
  const wchar_t* Name() const { return m_name.c_str(); }

  void Watch(std::vector<UINT> msgs) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_watched = std::move(msgs);
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto out = std::move(m_log);
    m_log.clear();
    return out;
  }
  // Extra handling before the default, per window: return true to answer.
  using Hook = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>;
  void SetHook(Hook hook) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hook = std::move(hook);
  }

 private:
  static LogClass*& Current() {
    static LogClass* current = nullptr;
    return current;
  }
  static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    LogClass* self = Current();
    Hook hook;
    if (self) {
      std::lock_guard<std::mutex> lock(self->m_mutex);
      const bool watched = self->m_watched.empty() ||
                           std::find(self->m_watched.begin(), self->m_watched.end(), msg) != self->m_watched.end();
      if (watched) {
        std::wstring text;
        {
          // Read directly: a send from inside a procedure would recurse.
          wchar_t buf[64] = {};
          if (msg != WM_NCCREATE && msg != WM_GETTEXT && msg != WM_GETTEXTLENGTH)
            DefWindowProcW(hwnd, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(buf));
          text = buf;
        }
        std::string prefix(text.begin(), text.end());
        self->m_log.push_back((prefix.empty() ? "" : prefix + ":") + MessageName(msg));
      }
      hook = self->m_hook;
    }
    LRESULT result = 0;
    if (hook && hook(hwnd, msg, wParam, lParam, &result)) return result;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }

  std::wstring m_name;
  ATOM m_atom = 0;
  std::mutex m_mutex;
  std::vector<UINT> m_watched;
  std::vector<std::string> m_log;
  Hook m_hook;
};

// Windows of the pop-up hold tests: presses and releases logged, a press
// capturing the pointer and a release letting it go (as kit controls do),
// the press that `opening` marks showing `popup` (with `showCmd`) and having
// it hold the pointer, and WM_CANCELMODE or Escape hiding the window it
// reaches.
class PopupHoldWindows : public LogClass {
 public:
  explicit PopupHoldWindows(const wchar_t* name, int showCmd) : LogClass(name) {
    Watch({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CANCELMODE});
    SetHook([this, showCmd](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT*) {
      if (seen) seen(hwnd, msg, wParam, lParam);
      if (msg == WM_LBUTTONDOWN) SetCapture(hwnd);
      if (msg == WM_LBUTTONUP) ReleaseCapture();
      if (msg == WM_LBUTTONDOWN && opening) {
        opening = false;
        ShowWindow(popup, showCmd);
        heldAtOpening = HoldPointerForPopup(popup) != FALSE;
      }
      if (msg == WM_CANCELMODE || (msg == WM_KEYDOWN && wParam == VK_ESCAPE)) ShowWindow(hwnd, SW_HIDE);
      return false;
    });
  }
  HWND popup = nullptr;
  bool opening = false;
  bool heldAtOpening = false;
  // Sees every message of the windows first.
  std::function<void(HWND, UINT, WPARAM, LPARAM)> seen;
};

// Takes and dispatches everything the calling thread has to do now.
inline int Pump() {
  int n = 0;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    ++n;
  }
  return n;
}

// A window of a thread of its own that, once shown, takes no messages until
// it is let go (busy till then); let go, it takes what has come for it, or
// ends without taking anything.
class LaterThreadWindow {
 public:
  LaterThreadWindow(const wchar_t* cls, const wchar_t* title, RECT r) {
    std::promise<void> made;
    m_thread = std::thread([&, cls, title, r] {
      m_hwnd = CreateWindowExW(0, cls, title, WS_POPUP | WS_VISIBLE, r.left, r.top, r.right - r.left,
                               r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
      Pump();  // shown
      made.set_value();
      std::unique_lock<std::mutex> lock(m_mutex);
      m_cv.wait(lock, [&] { return m_letGo; });
      if (m_take) {
        lock.unlock();
        Pump();
      }
    });
    made.get_future().wait();
  }
  ~LaterThreadWindow() { LetGo(false); }
  HWND Handle() const { return m_hwnd; }
  void LetGo(bool take) {
    if (!m_thread.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_letGo = true;
      m_take = take;
    }
    m_cv.notify_all();
    m_thread.join();
  }

 private:
  std::thread m_thread;
  HWND m_hwnd = nullptr;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_letGo = false;
  bool m_take = false;
};

// The tick clock as it stands (manual with its value, or real), put back by
// Restore: a test that changes the clock leaves the next one the clock it had.
class TickClockState {
 public:
  TickClockState() : m_manual(ManualTicksInUse()), m_value(GetTickCount64()) {}
  void Restore() const {
    if (m_manual)
      UseManualTicks(m_value);
    else
      UseRealTicks();
  }

 private:
  bool m_manual;
  std::uint64_t m_value;
};

// Headless, the default display model, manual ticks, no held keys; the
// windows a test makes are its own business.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseHeadlessBackend();
    SetDisplayModel(DefaultDisplayModel());
    m_clockBefore = TickClockState();
    UseManualTicks(1000000);
    BYTE keys[256] = {};
    SetKeyboardState(keys);
    ClearMessageBoxRecords();
    Pump();
  }
  void TearDown() override {
    Pump();
    // Other tests of the process may move time by hand: real ticks here
    // would leave their delays never coming due.
    m_clockBefore.Restore();
    SetDisplayModel(DefaultDisplayModel());
  }

 private:
  TickClockState m_clockBefore;
};

}  // namespace plat::testing
