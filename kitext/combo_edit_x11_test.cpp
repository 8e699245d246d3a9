// The editable combo and the edit with tip text on a real X server (an Xvfb
// the test starts): clicks and typing arrive as XTest events, a Chinese
// character included (its keysym is put on a spare key code first).
#include <gtest/gtest.h>

#include "kitext/edit_combo.h"
#include "kitext/edit_ex.h"
#include "kitext/register_lists.h"
#include "kitext/wnd_fram.h"
#include "platform/kit/test_kit.h"
#include "platform/win/test_xserver.h"

// Xlib's macros come after the test framework's names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

using namespace DuiLib;
using namespace kittest;

namespace {

constexpr unsigned kServerWaitMs = 10000;        // an upper bound for the server, not a pace
// X keysyms for Unicode characters are 0x01000000 plus the code point, so 0x4E2D gives 0x01004E2D.
constexpr unsigned long kZhong = 0x01004E2D;  // the keysym of U+4E2D

// A window whose two fields come from inline XML. It records the manager's notifications in log,
// so the test can count them afterwards.
class FieldsFrame : public CWndFram {
 public:
  LPCTSTR GetWindowClassName() const override { return L"KitX11Fields"; }
  // m_pm is inherited and so outlives log, a member of this class; the pointer to log has to leave
  // the manager before the frame is destroyed.
  void OnFinalMessage(HWND) override { m_pm.RemoveNotifier(&log); }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg == WM_CREATE) {
      m_pm.Init(m_hWnd);
      CDialogBuilder builder;
      CControlUI* root = builder.Create(LR"(<Window size="320,160">
          <VerticalLayout bkcolor="#FFFFFFFF" inset="20,20,20,20" childpadding="20">
            <EditComboUI name="UserCombo" height="32" defaulttext="Account" editoffset="0,0,30,0"/>
            <EditEx name="edit" height="32" tipvalue="Search"/>
          </VerticalLayout>
        </Window>)",
                                        nullptr, nullptr, &m_pm);
      // Answering -1 to WM_CREATE refuses the window, so broken XML shows up as a failed handle
      // check in the test.
      if (!root) return -1;
      m_pm.AttachDialog(root);
      m_pm.AddNotifier(&log);
      return 0;
    }
    return CWndFram::HandleMessage(uMsg, wParam, lParam);
  }
  NotifyLog log;
};

// One server serves the whole suite, while the backend is switched to it and back around each
// test.
class FieldsX11Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new plat::testing::XvfbServer;
    if (!server->Start(1024, 768, 24)) {
      delete server;
      server = nullptr;
      // A server that fails to start leaves the pointer null, which SetUp turns into a test
      // failure.
      return;
    }
    // Put the Chinese character on a key code nobody uses, before any client
    // reads the keyboard map.
    Display* d = XOpenDisplay(server->DisplayName().c_str());
    if (!d) return;
    int minCode = 0, maxCode = 0, perCode = 0;
    XDisplayKeycodes(d, &minCode, &maxCode);
    KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
    // Searches from the highest code down and takes the first whose perCode entries are all
    // NoSymbol. The map is one flat array: with minCode 8 and perCode 7, code 10 begins at entry
    // (10 - 8) * 7 = 14.
    for (int code = maxCode; code >= minCode && map; --code) {
      bool unused = true;
      for (int i = 0; i < perCode; ++i) unused = unused && map[(code - minCode) * perCode + i] == NoSymbol;
      if (!unused) continue;
      // Both the plain and the shifted slot get the character, so Shift makes no difference to it.
      KeySym syms[2] = {static_cast<KeySym>(kZhong), static_cast<KeySym>(kZhong)};
      XChangeKeyboardMapping(d, code, 2, syms, 1);
      break;
    }
    if (map) XFree(map);
    // Waits until the server has handled the new mapping; clients connecting later then read it.
    XSync(d, False);
    XCloseDisplay(d);
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    // Has to come first: the assertion leaves SetUp before server is dereferenced below.
    ASSERT_NE(server, nullptr) << "Xvfb did not start";
    RegisterListControls();
    plat::UseRealTicks();
    plat::UseFixedTextMetrics();
    ASSERT_TRUE(plat::UseX11Backend(server->DisplayName().c_str()));
  }
  void TearDown() override { plat::UseHeadlessBackend(); }

  static plat::testing::XvfbServer* server;
};

plat::testing::XvfbServer* FieldsX11Test::server = nullptr;

// Turns a rectangle in window coordinates into a screen point for XTest. With origin 200,150 the
// rectangle 20,20,270,52 gives x = 200 + 145 = 345 and y = 150 + 36 = 186.
POINT CenterOf(const RECT& rc, POINT origin) {
  return POINT{origin.x + (rc.left + rc.right) / 2, origin.y + (rc.top + rc.bottom) / 2};
}

}  // namespace

TEST_F(FieldsX11Test, RealKeysTypeIntoTheComboFieldAndTheTipEdit) {
  FieldsFrame w;
  // A popup has no caption or border, so the window's origin also serves as the origin of its
  // controls' coordinates.
  const POINT origin{200, 150};
  w.Create(nullptr, L"fields", WS_POPUP | WS_VISIBLE, 0, origin.x, origin.y, 320, 160);
  ASSERT_TRUE(w.GetHWND());
  const unsigned long xw = plat::GetX11Window(w.GetHWND());
  ASSERT_NE(xw, 0u);
  Display* own = XOpenDisplay(server->DisplayName().c_str());
  ASSERT_NE(own, nullptr);
  // Asked over the test's own connection. A window can be clicked only once it and its ancestors
  // are mapped, which happens some time after Create.
  auto viewable = [&] {
    XWindowAttributes a{};
    return XGetWindowAttributes(own, xw, &a) && a.map_state == IsViewable;
  };
  ASSERT_TRUE(plat::PumpUntil(viewable, kServerWaitMs));
  // The control rectangles read below are valid only after a layout.
  w.GetPaintManager().UpdateLayout();
  auto* combo = static_cast<CEditComboUI*>(w.GetPaintManager().FindControl(L"UserCombo"));
  auto* edit = static_cast<CEditUIEx*>(w.GetPaintManager().FindControl(L"edit"));
  ASSERT_TRUE(combo && edit);
  SetForegroundWindow(w.GetHWND());
  plat::SyncBackend();

  plat::testing::XTestInput input(server->DisplayName());
  ASSERT_TRUE(input.Ok());
  POINT field = CenterOf(combo->GetEditRect(), origin);
  input.Click(field.x, field.y);
  // The field opens in answer to the click, so typing waits for its window; earlier keys could
  // miss it.
  ASSERT_TRUE(plat::PumpUntil([&] { return combo->GetEditWindow() != nullptr; }, kServerWaitMs));
  input.TapKey(XK_a);
  input.TapKey(XK_1);
  input.TapKey(kZhong);
  ASSERT_TRUE(plat::PumpUntil([&] { return combo->GetText().GetLength() == 3; }, kServerWaitMs));
  EXPECT_EQ(combo->GetText(), L"a1中");
  // One notification for each typed character, the Chinese one included.
  EXPECT_EQ(w.log.Of(L"textchanged", L"UserCombo").size(), 3u);

  // The tip edit: clicking it closes the combo's field and opens its own.
  POINT box = CenterOf(edit->GetPos(), origin);
  input.Click(box.x, box.y);
  ASSERT_TRUE(plat::PumpUntil([&] { return edit->GetNativeWindow() != nullptr; }, kServerWaitMs));
  input.TapKey(XK_b, {XK_Shift_L});
  input.TapKey(kZhong);
  ASSERT_TRUE(plat::PumpUntil([&] { return edit->GetText().GetLength() == 2; }, kServerWaitMs));
  EXPECT_EQ(edit->GetText(), L"B中");
  // Polled rather than checked at once, since the combo's field need not be gone when the other
  // one opens. Its text must survive the closing.
  EXPECT_TRUE(plat::PumpUntil([&] { return combo->GetEditWindow() == nullptr; }, kServerWaitMs));
  EXPECT_EQ(combo->GetText(), L"a1中");

  // The window goes while w still exists, because OnFinalMessage works on the frame's members.
  DestroyWindow(w.GetHWND());
  plat::SyncBackend();
  XCloseDisplay(own);
}
