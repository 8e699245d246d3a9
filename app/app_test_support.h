#pragma once
// Test support of the application shell: headless windows with the
// program's own skin (copied beside the test binary), the driven clock, a
// recorder of what the program launcher is asked to start, screens saved
// for a look, and a way to act inside a modal loop.

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "app/frame_wnd.h"
#include "app/wnd_manager.h"
#include "core/env.h"
#include "core/strutil.h"
#include "core/test_tempdir.h"
#include "platform/kit/UIlib.h"
#include "platform/msgloop_seams.h"
#include "platform/kit/text_engine.h"
#include "platform/win/test_support.h"
#include "platform/win/tray.h"

namespace apptest {

using plat::testing::LogClass;
using plat::testing::Pump;

// What LaunchProgram was asked to start, in order; nothing is started.
class LaunchRecorder {
 public:
  LaunchRecorder() {
    SetProgramLauncher([this](const std::vector<std::string>& argv) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_calls.push_back(argv);
      return true;
    });
  }
  ~LaunchRecorder() { SetProgramLauncher({}); }
  std::vector<std::vector<std::string>> Calls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
  }
  // Calls whose first argument ends with `program`.
  std::vector<std::vector<std::string>> CallsOf(const std::string& program) {
    std::vector<std::vector<std::string>> out;
    for (auto& c : Calls())
      if (!c.empty() && c[0].size() >= program.size() &&
          c[0].compare(c[0].size() - program.size(), program.size(), program) == 0)
        out.push_back(c);
    return out;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
  }

 private:
  std::mutex m_mutex;
  std::vector<std::vector<std::string>> m_calls;
};

// The program's skin beside the test binary.
inline std::wstring ProgramSkin() {
  return DuiLib::CPaintManagerUI::GetInstancePath().str() + L"Skin/Dui/orvane";
}

// Where the screens of the tests go (to look at them): beside the binary.
inline std::string ScreenPath(std::string name) {
  const std::filesystem::path dir =
      std::filesystem::path(WideToUtf8(DuiLib::CPaintManagerUI::GetInstancePath().str())) / "app-screens";
  std::filesystem::create_directories(dir);
  // Parameterised tests name their runs "Test/Param".
  std::replace(name.begin(), name.end(), '/', '_');
  return (dir / (name + ".png")).string();
}

inline bool SaveScreen(plat::HWND hwnd, const std::string& name) { return plat::SaveWindowPng(hwnd, ScreenPath(name)); }
// The whole screen of the display model as a user sees it: the desktop, the
// panel (what the work area leaves of the monitor) and the given windows at
// their places, the last one on top.
inline bool SaveDesktop(const std::string& name, std::initializer_list<plat::HWND> windows) {
  const plat::DisplayModel model = plat::GetDisplayModel();
  const plat::RECT screen = model.monitors.empty() ? plat::RECT{0, 0, 1920, 1080} : model.monitors[0].monitor;
  cairo_surface_t* out =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, screen.right - screen.left, screen.bottom - screen.top);
  cairo_t* cr = cairo_create(out);
  cairo_translate(cr, -screen.left, -screen.top);
  cairo_set_source_rgb(cr, 0.23, 0.43, 0.65);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.12, 0.14, 0.16);
  for (const plat::MonitorModel& m : model.monitors) {
    const plat::RECT& a = m.monitor;
    const plat::RECT& w = m.work;
    cairo_rectangle(cr, a.left, a.top, a.right - a.left, w.top - a.top);
    cairo_rectangle(cr, a.left, w.bottom, a.right - a.left, a.bottom - w.bottom);
    cairo_rectangle(cr, a.left, a.top, w.left - a.left, a.bottom - a.top);
    cairo_rectangle(cr, w.right, a.top, a.right - w.right, a.bottom - a.top);
  }
  cairo_fill(cr);
  for (plat::HWND hwnd : windows) {
    plat::RECT rc{};
    if (!plat::IsWindowVisible(hwnd) || !plat::GetWindowRect(hwnd, &rc)) continue;
    plat::UpdateWindow(hwnd);
    if (cairo_surface_t* buffer = plat::GetWindowSurface(hwnd)) {
      cairo_set_source_surface(cr, buffer, rc.left, rc.top);
      cairo_rectangle(cr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
      cairo_fill(cr);
    }
  }
  cairo_destroy(cr);
  const bool saved = cairo_surface_write_to_png(out, ScreenPath(name).c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(out);
  return saved;
}
// For tests that lay out with fixed metrics: the screen shows real text.
inline bool SaveScreenWithRealText(plat::HWND hwnd, const std::string& name) {
  const bool fixed = plat::IsFixedTextMetrics();
  plat::UsePangoText();
  plat::InvalidateRect(hwnd, nullptr, TRUE);
  const bool saved = SaveScreen(hwnd, name);
  if (fixed) plat::UseFixedTextMetrics();
  return saved;
}

// Runs fn on this thread the next time a loop takes messages (inside a modal
// loop the caller is about to enter).
class LoopCall : public plat::queue::SentCall {
 public:
  explicit LoopCall(std::function<void()> fn) : m_fn(std::move(fn)) {}
  void Run() override {
    m_fn();
    // A loop waiting in GetMessageW looks at its state again.
    plat::PostThreadMessageW(plat::GetCurrentThreadId(), plat::WM_NULL, 0, 0);
  }
  void Abandon() override {}

 private:
  std::function<void()> m_fn;
};
inline void WhenLooping(std::function<void()> fn) {
  plat::EnsureMessageQueue();
  plat::queue::QueueSentCall(plat::GetCurrentThreadId(), std::make_shared<LoopCall>(std::move(fn)));
}

// A kit window found by its class name (the newest one on top).
inline plat::HWND FindByClass(const wchar_t* cls) { return plat::FindWindowW(cls, nullptr); }

// The paint manager of a kit window made by the program.
inline DuiLib::CPaintManagerUI* ManagerOf(plat::HWND hwnd) {
  auto* w = reinterpret_cast<DuiLib::CWindowWnd*>(plat::GetWindowLongPtrW(hwnd, plat::GWLP_USERDATA));
  return w ? DuiLib::CPaintManagerUI::FromWindow(w) : nullptr;
}

inline DuiLib::CControlUI* ControlOf(plat::HWND hwnd, const wchar_t* name) {
  DuiLib::CPaintManagerUI* pm = ManagerOf(hwnd);
  return pm ? pm->FindControl(name) : nullptr;
}

// A left click in the middle of a named control.
inline void ClickControl(plat::HWND hwnd, const wchar_t* name) {
  if (DuiLib::CPaintManagerUI* pm = ManagerOf(hwnd)) pm->UpdateLayout();
  DuiLib::CControlUI* c = ControlOf(hwnd, name);
  ASSERT_NE(c, nullptr) << WideToUtf8(name);
  const plat::RECT rc = c->GetPos();
  plat::POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
  plat::ClientToScreen(hwnd, &pt);
  plat::InjectMouseMove(pt.x, pt.y);
  plat::InjectMouseButton(plat::VK_LBUTTON, true, pt.x, pt.y);
  plat::InjectMouseButton(plat::VK_LBUTTON, false, pt.x, pt.y);
  plat::testing::Pump();
}

inline std::wstring TextOf(plat::HWND hwnd, const wchar_t* name) {
  DuiLib::CControlUI* c = ControlOf(hwnd, name);
  return c ? c->GetText().str() : L"<none>";
}

// Headless windows on the driven clock with the program's skin; the window
// manager and the notification area start empty and are emptied again.
class ShellTest : public plat::testing::WindowTest {
 protected:
  void SetUp() override {
    plat::testing::WindowTest::SetUp();
    m_oldSkin = DuiLib::CPaintManagerUI::GetResourcePath().str();
    DuiLib::CPaintManagerUI::SetResourcePath(ProgramSkin().c_str());
    plat::ClearTrayBalloonLog();
  }
  void TearDown() override {
    CWndManager::GetInstance().ResetForTest();
    plat::testing::Pump();
    // The kit's main monitor is one for the process: where a test moved a
    // window is not the next test's.
    DuiLib::CPaintManagerUI::SetMainMonitor(nullptr);
    DuiLib::CPaintManagerUI::SetResourcePath(m_oldSkin.c_str());
    // A test that chose fixed metrics must not leave boxes for the next one's screens.
    plat::UsePangoText();
    plat::testing::WindowTest::TearDown();
  }
  static void Advance(unsigned ms) {
    plat::AdvanceManualTicks(ms);
    plat::testing::Pump();
  }

  std::wstring m_oldSkin;
};

// A frame window over a layout text, for the controllers' headless tests:
// every notification goes to onNotify when set.
class LayoutHost : public DuiLib::CWndFram, public DuiLib::INotifyUI {
 public:
  LayoutHost(const wchar_t* layout, const wchar_t* className) : m_layout(layout), m_class(className) {}
  ~LayoutHost() override {
    if (GetHWND()) plat::DestroyWindow(GetHWND());
  }
  const wchar_t* GetWindowClassName() const override { return m_class; }
  void OnFinalMessage(plat::HWND) override { ReleaseFrameLayout(m_pm, this); }
  void Notify(DuiLib::TNotifyUI& msg) override {
    if (onNotify) onNotify(msg);
  }
  plat::LRESULT HandleMessage(plat::UINT uMsg, plat::WPARAM wParam, plat::LPARAM lParam) override {
    if (uMsg == plat::WM_CREATE) return BuildFrameLayout(m_hWnd, m_pm, m_layout, this, nullptr) ? 0 : -1;
    return CWndFram::HandleMessage(uMsg, wParam, lParam);
  }
  bool Open(int width, int height) {
    Create(nullptr, m_class, plat::WS_POPUP | plat::WS_VISIBLE, 0, 0, 0, width, height);
    plat::testing::Pump();
    return GetHWND() != nullptr;
  }
  DuiLib::CControlUI* Find(const wchar_t* name) { return m_pm.FindControl(name); }
  DuiLib::CPaintManagerUI& Pm() { return m_pm; }

  std::function<void(DuiLib::TNotifyUI&)> onNotify;

 private:
  const wchar_t* m_layout;
  const wchar_t* m_class;
};

}  // namespace apptest
