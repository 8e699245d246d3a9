#pragma once
// Test helpers for the kit: fixed text metrics, a skin folder with pictures,
// a recorder of notifications and of drawing, and a kit window on the
// headless back end. Included by tests only.
#include <gtest/gtest.h>

#include <cairo.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/strutil.h"
#include "core/test_tempdir.h"
#include "platform/kit/UIlib.h"
#include "platform/win/test_support.h"

namespace kittest {

using namespace DuiLib;

// Writes a solid picture (ARGB) of the given size as PNG.
inline void WritePng(const std::filesystem::path& path, int w, int h, std::uint32_t argb = 0xFF3366CC) {
  std::filesystem::create_directories(path.parent_path());
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                        ((argb >> 24) & 0xFF) / 255.0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png(s, path.string().c_str());
  cairo_surface_destroy(s);
}

// A key pressed and let go, with `held` (a modifier) down meanwhile, and
// what it brought handled.
inline void PressKey(int vk, int held = 0) {
  if (held) plat::InjectKey(held, true);
  plat::InjectKey(vk, true);
  plat::InjectKey(vk, false);
  if (held) plat::InjectKey(held, false);
  plat::testing::Pump();
}

// A resource folder of its own with a few pictures; restored afterwards.
class SkinDir {
 public:
  SkinDir() {
    m_old = CResourceStore::Get().GetResourcePath();
    WritePng(m_dir.path() / "btn.png", 30, 10);
    WritePng(m_dir.path() / "fg.png", 10, 10, 0xFF22AA44);
    WritePng(m_dir.path() / "two.png", 10, 10, 0xFFDD8822);
    WritePng(m_dir.path() / "sub/icon.png", 16, 16, 0xFF888888);
    WritePng(m_dir.path() / "icon/101.png", 32, 32, 0xFF2F80ED);
    CResourceStore::Get().ClearResourceZip();
    CPaintManagerUI::SetResourcePath(m_dir.wpath().c_str());
  }
  ~SkinDir() {
    CResourceStore::Get().ClearResourceZip();
    CPaintManagerUI::SetResourcePath(m_old.c_str());
  }
  const std::filesystem::path& path() const { return m_dir.path(); }
  void Write(const std::string& name, const std::string& text) const { m_dir.Write(name, text); }

 private:
  TestTempDir m_dir;
  std::wstring m_old;
};

struct Note {
  std::wstring type;
  int code;
  std::wstring sender;
  WPARAM wParam;
  LPARAM lParam;
};

// Collects every notification a manager delivers.
class NotifyLog : public INotifyUI {
 public:
  void Notify(TNotifyUI& msg) override {
    notes.push_back(Note{msg.sType.str(), msg.nCode, msg.pSender ? msg.pSender->GetName().str() : L"", msg.wParam,
                         msg.lParam});
    if (onNotify) onNotify(msg);
  }
  // The notes of one type (and sender when given).
  std::vector<Note> Of(const std::wstring& type, const std::wstring& sender = L"") const {
    std::vector<Note> out;
    for (const auto& n : notes)
      if (n.type == type && (sender.empty() || n.sender == sender)) out.push_back(n);
    return out;
  }
  std::vector<Note> notes;
  std::function<void(TNotifyUI&)> onNotify;
};

// Collects drawing operations while it lives.
class DrawLog {
 public:
  DrawLog() {
    CRenderEngine::SetDrawRecorder([this](const DrawRecord& r) { records.push_back(r); });
  }
  ~DrawLog() { CRenderEngine::SetDrawRecorder(nullptr); }
  std::vector<DrawRecord> Images() const {
    std::vector<DrawRecord> out;
    for (const auto& r : records)
      if (r.kind == DrawRecord::Image) out.push_back(r);
    return out;
  }
  std::vector<DrawRecord> records;
};

// A kit window with a layout and a notification log, on the calling thread.
class KitWindow : public CWindowWnd {
 public:
  explicit KitWindow(std::wstring layout) : m_layout(std::move(layout)) {}
  ~KitWindow() override {
    if (GetHWND()) DestroyWindow(GetHWND());
  }
  LPCTSTR GetWindowClassName() const override { return L"KitTestWindow"; }
  UINT GetClassStyle() const override { return CS_DBLCLKS; }
  void OnFinalMessage(HWND) override { m_pm.RemoveNotifier(&log); }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg == WM_CREATE) {
      m_pm.Init(m_hWnd);
      CDialogBuilder builder;
      CControlUI* root = builder.Create(m_layout.c_str(), nullptr, nullptr, &m_pm);
      if (!root) {
        error = builder.GetLastErrorMessage().str();
        return -1;
      }
      m_pm.AttachDialog(root);
      m_pm.AddNotifier(&log);
      return 0;
    }
    if (hook) {
      LRESULT r = 0;
      if (hook(uMsg, wParam, lParam, &r)) return r;
    }
    LRESULT lRes = 0;
    if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  }
  // Creates and shows the window at (x, y); false when the layout is refused.
  bool Open(int x = 100, int y = 100, int w = 400, int h = 300, DWORD exStyle = 0) {
    Create(nullptr, L"kit test", WS_POPUP | WS_VISIBLE, exStyle, x, y, w, h);
    plat::testing::Pump();
    return GetHWND() != nullptr;
  }
  CControlUI* Find(const wchar_t* name) { return m_pm.FindControl(name); }
  // Screen point at the middle of a control.
  POINT Center(const wchar_t* name) {
    CControlUI* c = Find(name);
    RECT rc = c ? c->GetPos() : RECT{};
    POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    ClientToScreen(GetHWND(), &pt);
    return pt;
  }
  void Click(const wchar_t* name) {
    POINT pt = Center(name);
    plat::InjectMouseMove(pt.x, pt.y);
    plat::InjectMouseButton(VK_LBUTTON, true, pt.x, pt.y);
    plat::InjectMouseButton(VK_LBUTTON, false, pt.x, pt.y);
    plat::testing::Pump();
  }
  void Paint() {
    UpdateWindow(GetHWND());
    plat::testing::Pump();
  }
  CPaintManagerUI m_pm;
  NotifyLog log;
  std::wstring error;
  std::function<bool(UINT, WPARAM, LPARAM, LRESULT*)> hook;

 private:
  std::wstring m_layout;
};

// Headless windows, manual ticks and fixed text metrics for every test of the fixture.
class KitTest : public plat::testing::WindowTest {
 protected:
  void SetUp() override {
    plat::testing::WindowTest::SetUp();
    plat::UseFixedTextMetrics();
  }
  void TearDown() override {
    plat::testing::WindowTest::TearDown();
  }
  // Lets the driven clock pass and runs what came due.
  static void Advance(unsigned ms) {
    plat::AdvanceManualTicks(ms);
    plat::testing::Pump();
  }
  SkinDir skin;
};

}  // namespace kittest
