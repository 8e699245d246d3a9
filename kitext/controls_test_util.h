#pragma once
// Input and picture helpers for the tests of the icon list, trees, switches
// and animated controls: injected mouse and keys at a window's client
// points, and the colour of a painted pixel. Included by tests only.
#include <cairo.h>

#include "kitext/register_controls.h"
#include "platform/kit/test_kit.h"

namespace ctltest {

using namespace DuiLib;

// Headless kit tests with the tags of these controls registered.
class ControlsTest : public kittest::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    RegisterControlTags();
  }
  void TearDown() override {
    window.reset();
    KitTest::TearDown();
  }
  // Opens a window of the given size at the screen's origin with the layout.
  void Open(const std::wstring& layout, int w = 400, int h = 300) {
    window = std::make_unique<kittest::KitWindow>(layout);
    ASSERT_TRUE(window->Open(0, 0, w, h)) << window->error;
    window->Paint();
  }
  template <class T>
  T* Find(const wchar_t* name) {
    return static_cast<T*>(window->Find(name));
  }
  void Mouse(UINT button, POINT client, bool down) {
    POINT pt = client;
    ClientToScreen(window->GetHWND(), &pt);
    if (button == 0) plat::InjectMouseMove(pt.x, pt.y);
    else plat::InjectMouseButton(static_cast<int>(button), down, pt.x, pt.y);
    plat::testing::Pump();
  }
  void Move(POINT client) { Mouse(0, client, false); }
  void Press(POINT client, UINT button = VK_LBUTTON) {
    Move(client);
    Mouse(button, client, true);
  }
  void Release(POINT client, UINT button = VK_LBUTTON) { Mouse(button, client, false); }
  void Click(POINT client, int held = 0) {
    if (held) plat::InjectKey(held, true);
    Press(client);
    Release(client);
    if (held) plat::InjectKey(held, false);
    plat::testing::Pump();
  }
  void Drag(POINT from, POINT to) {
    Press(from);
    Move(to);
    Release(to);
  }
  void Key(int vk, int held = 0) {
    if (held) plat::InjectKey(held, true);
    plat::InjectKey(vk, true);
    plat::InjectKey(vk, false);
    if (held) plat::InjectKey(held, false);
    plat::testing::Pump();
  }
  void Wheel(POINT client, int delta) {
    POINT pt = client;
    ClientToScreen(window->GetHWND(), &pt);
    plat::InjectMouseWheel(delta, pt.x, pt.y);
    plat::testing::Pump();
  }
  // The window's picture at a client point, as 0xRRGGBB.
  std::uint32_t Pixel(int x, int y) {
    RECT rc{};
    GetClientRect(window->GetHWND(), &rc);
    HDC dc = CreateImageDC(rc.right, rc.bottom);
    window->m_pm.PaintTo(dc, rc, rc);
    cairo_surface_t* s = GetDCSurface(dc);
    cairo_surface_flush(s);
    auto* row = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
    const std::uint32_t p = row[x] & 0xFFFFFF;
    DeleteDC(dc);
    return p;
  }
  static POINT Mid(CControlUI* c) {
    const RECT& rc = c->GetPos();
    return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
  }
  std::vector<kittest::Note> Notes(const std::wstring& type) const { return window->log.Of(type); }

  std::unique_ptr<kittest::KitWindow> window;
};

}  // namespace ctltest
