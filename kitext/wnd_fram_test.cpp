// The frameless window base: hot keys, hit tests, region, maximising,
// system commands and the placement operations over display models.
#include "kitext/wnd_fram.h"

#include <gtest/gtest.h>

#include "kitext/edit_combo.h"
#include "kitext/edit_ex.h"
#include "platform/kit/test_kit.h"

using namespace DuiLib;
using namespace kittest;

namespace {

// The 400 wide row gives 100 to the title and 120 to the four visible buttons, which leaves 180 to
// the unnamed control. The hidden restorebtn takes no room. The hit tests below count on these
// places, so a changed width here changes their expected points. The strip holds one button of
// each class that must not drag the window.
const wchar_t* kFrameLayout = LR"(<Window size="400,300" sizebox="4,4,4,4" caption="0,0,0,30" roundcorner="4,4">
  <VerticalLayout bkcolor="#FFFFFFFF">
    <HorizontalLayout height="30">
      <Label name="title" text="title" width="100"/>
      <Control/>
      <Button name="minbtn" width="30"/>
      <TextButton name="textbtn" text="tb" width="30"/>
      <Option name="opt" width="30"/>
      <Button name="maxbtn" width="30"/>
      <Button name="restorebtn" width="30" visible="false"/>
    </HorizontalLayout>
    <Control/>
  </VerticalLayout>
</Window>)";

// A frame built from a layout string that records what reaches it: hot keys, WM_CLOSE messages and
// the notifications of its controls. The tests clear these records themselves between steps.
class TestFrame : public CWndFram {
 public:
  explicit TestFrame(std::wstring layout = kFrameLayout) : m_layout(std::move(layout)) {}
  LPCTSTR GetWindowClassName() const override { return L"TestFrame"; }
  // WM_CREATE is dealt with here alone and never reaches the base. The other messages are recorded
  // where a test needs them and then passed on, so the behaviour under test stays the base's own.
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg == WM_CREATE) {
      // The manager is tied to the window before the layout is built, because the builder is
      // handed this manager, and the finished tree is attached only after that.
      m_pm.Init(m_hWnd);
      CDialogBuilder builder;
      CControlUI* root = builder.Create(m_layout.c_str(), nullptr, nullptr, &m_pm);
      // Answering -1 to WM_CREATE makes the window's creation fail, so a layout that cannot be
      // built shows up as a failed Open.
      if (!root) return -1;
      m_pm.AttachDialog(root);
      m_pm.AddNotifier(&log);
      return 0;
    }
    // The base sends WM_HOTKEY from inside its handling of WM_KEYDOWN, so this method is entered a
    // second time before the first call returns.
    if (uMsg == WM_HOTKEY) hotKeys.push_back(static_cast<int>(wParam));
    if (uMsg == WM_CLOSE) ++closes;
    return CWndFram::HandleMessage(uMsg, wParam, lParam);
  }
  // The log is a member of this class and is destroyed before the base's m_pm, so the manager must
  // let go of it when the window ends.
  void OnFinalMessage(HWND) override { m_pm.RemoveNotifier(&log); }
  // The default size equals the size in kFrameLayout, so client coordinates in the tests can be
  // read straight off the layout. Pumping lets the messages queued by the creation run before the
  // caller looks.
  bool Open(int x = 100, int y = 100, int w = 400, int h = 300) {
    Create(nullptr, L"frame", WS_POPUP | WS_VISIBLE, 0, x, y, w, h);
    plat::testing::Pump();
    return GetHWND() != nullptr;
  }
  // Takes client coordinates for the test's ease and turns them into screen coordinates, which is
  // what WM_NCHITTEST carries. The message is sent, not posted, so its result is the hit code.
  LRESULT HitAt(int clientX, int clientY) {
    POINT pt{clientX, clientY};
    ClientToScreen(GetHWND(), &pt);
    return SendMessageW(GetHWND(), WM_NCHITTEST, 0, MakePointLParam(pt.x, pt.y));
  }
  // A click in the middle of a control.
  void Click(const wchar_t* name) {
    // The result of FindControl is used unchecked, so the name must be in the layout. GetPos is in
    // client coordinates, hence the conversion before injecting.
    RECT rc = m_pm.FindControl(name)->GetPos();
    POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    ClientToScreen(GetHWND(), &pt);
    plat::InjectMouseMove(pt.x, pt.y);
    plat::InjectMouseButton(VK_LBUTTON, true, pt.x, pt.y);
    plat::InjectMouseButton(VK_LBUTTON, false, pt.x, pt.y);
    // The injected events are handled here, so the focus and notifications a click causes are in
    // place when the method returns.
    plat::testing::Pump();
  }
  std::vector<int> hotKeys;
  int closes = 0;
  NotifyLog log;

 private:
  std::wstring m_layout;
};

class FrameTest : public KitTest {};

}  // namespace

// Checks the mapping alone first, then the whole way from an injected key to WM_HOTKEY. The ids
// are written as numbers, not enum names, so renumbering the enum fails here.
TEST_F(FrameTest, KeysBecomeHotKeys) {
  struct Case {
    int vk;
    bool ctrl;
    int id;
  } cases[] = {
      {VK_BACK, false, 1007}, {VK_RETURN, false, 1005}, {VK_ESCAPE, false, 1008}, {VK_LEFT, false, 1009},
      {VK_UP, false, 1011},   {VK_RIGHT, false, 1010}, {VK_DOWN, false, 1012},   {VK_DELETE, false, 1003},
      {VK_F5, false, 1006},   {VK_F5, true, 1006},     {'A', true, 1004},        {'C', true, 1000},
      {'V', true, 1002},      {'X', true, 1001},       {'C', false, 0},          {'A', false, 0},
      {'B', true, 0},         {VK_TAB, false, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(CWndFram::HotKeyOf(c.vk, c.ctrl), c.id) << c.vk << (c.ctrl ? "+ctrl" : "");
  TestFrame w;
  ASSERT_TRUE(w.Open());
  // Injected keys go to the window with the keyboard, so the frame must be in front and hold the
  // focus before the first one.
  SetForegroundWindow(w.GetHWND());
  SetFocus(w.GetHWND());
  // Of these presses only two have an id: C while Ctrl is down gives 1000 and F5 gives 1006. Ctrl
  // itself and the later plain C map to 0, and releases are not WM_KEYDOWN.
  plat::InjectKey(VK_CONTROL, true);
  plat::InjectKey('C', true);
  plat::InjectKey('C', false);
  plat::InjectKey(VK_CONTROL, false);
  plat::InjectKey('C', true);
  plat::InjectKey('C', false);
  plat::InjectKey(VK_F5, true);
  plat::InjectKey(VK_F5, false);
  plat::testing::Pump();
  EXPECT_EQ(w.hotKeys, (std::vector<int>{1000, 1006}));
  DestroyWindow(w.GetHWND());
}

// The kit's fields in a frameless window. Enter and Escape mean nothing to
// a one-line field: each reaches the window once, as its hot key, the
// stock edit's Enter after its "return"; the editable combo keeps Enter as
// its "return". The keys a field uses itself make no hot key.
TEST_F(FrameTest, EnterAndEscapeInAFieldReachTheWindowOnce) {
  TestFrame w(LR"(<Window size="400,300"><VerticalLayout bkcolor="#FFFFFFFF">
    <Edit name="edit" height="28" text="abc"/>
    <EditEx name="tipedit" height="28" text="abc" tipvalue="tip"/>
    <EditComboUI name="combo" height="28" text="abc" editoffset="0,0,30,0"/>
    <Control/>
  </VerticalLayout></Window>)");
  ASSERT_TRUE(w.Open());
  SetForegroundWindow(w.GetHWND());
  // Finds the native window behind a field. A combo is recognised by its interface name; whatever
  // else is passed is cast to CEditUI, so the name must be that of an edit or a combo. It is
  // called after the click that gives the field the focus.
  auto native = [&](const wchar_t* name) -> HWND {
    CControlUI* c = w.GetPaintManager().FindControl(name);
    if (auto* combo = static_cast<CEditComboUI*>(c->GetInterface(L"EditComboUI"))) return combo->GetEditWindow();
    return static_cast<CEditUI*>(c)->GetNativeWindow();
  };
  const struct {
    const wchar_t* field;
    int vk;
    std::vector<int> hotKeys;
    // The number of "return" notifications is checked apart from the hot keys, because Enter
    // differs by field: edit gives both, tipedit only the hot key and combo only the "return".
    size_t returns;
  } cases[] = {
      {L"edit", VK_RETURN, {kHotKeyEnter}, 1},  {L"edit", VK_ESCAPE, {kHotKeyEscape}, 0},
      {L"tipedit", VK_RETURN, {kHotKeyEnter}, 0}, {L"tipedit", VK_ESCAPE, {kHotKeyEscape}, 0},
      {L"combo", VK_RETURN, {}, 1},              {L"combo", VK_ESCAPE, {kHotKeyEscape}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.field) + (c.vk == VK_RETURN ? " Enter" : " Escape"));
    w.Click(c.field);
    const HWND field = native(c.field);
    ASSERT_NE(field, nullptr);
    // The keyboard is in the field's own window, not the frame, so a hot key recorded below must
    // have been passed on from the field.
    ASSERT_EQ(GetFocus(), field);
    // Each case starts with empty records, so what the click or the case before left behind is not
    // counted.
    w.hotKeys.clear();
    w.log.notes.clear();
    PressKey(c.vk);
    EXPECT_EQ(w.hotKeys, c.hotKeys);
    EXPECT_EQ(w.log.Of(L"return").size(), c.returns);
    EXPECT_EQ(w.GetPaintManager().FindControl(c.field)->GetText(), L"abc");
  }
  // Apart from Home and End these keys have an id in HotKeyOf, so one that slipped through from
  // the field to the window would appear in hotKeys.
  for (const wchar_t* name : {L"edit", L"tipedit"}) {
    SCOPED_TRACE(WideToUtf8(name));
    w.Click(name);
    ASSERT_EQ(GetFocus(), native(name));
    w.hotKeys.clear();
    for (int vk : {VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, VK_HOME, VK_END, VK_DELETE, VK_BACK}) PressKey(vk);
    for (int vk : {'A', 'C', 'X', 'V'}) PressKey(vk, VK_CONTROL);
    EXPECT_TRUE(w.hotKeys.empty());
  }
  DestroyWindow(w.GetHWND());
}

// Enter with the keyboard on a push button (a row's element button too)
// presses that button and is not the window's Enter as well. On an option
// or check box it is the window's Enter alone: the option keeps its state,
// which Space alone changes. On no control it is the window's. Escape is the
// window's everywhere.
TEST_F(FrameTest, EnterIsThePushButtonsWithTheKeyboardElseTheWindowsAlone) {
  // One control of each button and option class stands in the row, so the dynamic_cast to
  // CSelectableButtonUI in the frame is tried on the derived options too. The pair in group g
  // shows whether Enter would shift a group's choice.
  TestFrame w(LR"(<Window size="400,300"><VerticalLayout bkcolor="#FFFFFFFF">
    <HorizontalLayout height="30">
      <Button name="minbtn" width="30"/>
      <TextButton name="textbtn" text="tb" width="30"/>
      <ButtonElementUI name="element" text="el" width="30"/>
      <Option name="opt" width="30"/>
      <Option name="grouped" group="g" width="30"/>
      <Option name="mate" group="g" width="30" selected="true"/>
      <CheckBox name="check" width="30"/>
      <CheckBox name="ticked" width="30" selected="true"/>
      <OptionDelay name="delayed" width="30"/>
      <OptionElementUI name="optelement" width="30"/>
      <CustomizationOption name="custom" width="30"/>
    </HorizontalLayout>
    <Control/>
  </VerticalLayout></Window>)");
  ASSERT_TRUE(w.Open());
  SetForegroundWindow(w.GetHWND());
  // A control that is not selectable gives false, which is why the push buttons have false in the
  // last column of the table.
  const auto selected = [&](const wchar_t* name) {
    auto* b = dynamic_cast<CSelectableButtonUI*>(w.GetPaintManager().FindControl(name));
    return b && b->IsSelected();
  };
  // The rows run in order on one window and share its state. Space ticks check, so the later rows
  // for it expect true; moving them above the Space row would break them.
  const struct {
    const wchar_t* focus;  // null: no control
    int vk;
    std::vector<int> hotKeys;
    size_t clicks;
    bool selectedAfter;  // of the focused option or check box
  } cases[] = {
      {L"minbtn", VK_RETURN, {}, 1, false},
      {L"textbtn", VK_RETURN, {}, 1, false},
      {L"element", VK_RETURN, {}, 1, false},
      {L"opt", VK_RETURN, {kHotKeyEnter}, 0, false},
      {L"grouped", VK_RETURN, {kHotKeyEnter}, 0, false},
      {L"check", VK_RETURN, {kHotKeyEnter}, 0, false},
      {L"ticked", VK_RETURN, {kHotKeyEnter}, 0, true},
      {L"delayed", VK_RETURN, {kHotKeyEnter}, 0, false},
      {L"optelement", VK_RETURN, {kHotKeyEnter}, 0, false},
      {L"custom", VK_RETURN, {kHotKeyEnter}, 0, false},
      {L"check", VK_SPACE, {}, 1, true},
      {L"check", VK_RETURN, {kHotKeyEnter}, 0, true},  // ticked by Space, kept by Enter
      {L"minbtn", VK_ESCAPE, {kHotKeyEscape}, 0, false},
      {L"check", VK_ESCAPE, {kHotKeyEscape}, 0, true},
      {nullptr, VK_RETURN, {kHotKeyEnter}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.focus ? WideToUtf8(c.focus) : std::string("none")) + (c.vk == VK_RETURN ? " Enter" : ""));
    // This moves the kit's focus among the controls, not the system's. The frame keeps the system
    // focus, as the next line requires, so the key arrives at its own HandleMessage.
    w.GetPaintManager().SetFocus(c.focus ? w.GetPaintManager().FindControl(c.focus) : nullptr);
    ASSERT_EQ(GetFocus(), w.GetHWND());
    w.hotKeys.clear();
    w.log.notes.clear();
    PressKey(c.vk);
    EXPECT_EQ(w.hotKeys, c.hotKeys);
    EXPECT_EQ(w.log.Of(L"click").size(), c.clicks);
    if (c.focus) {
      EXPECT_EQ(selected(c.focus), c.selectedAfter);
    }
  }
  EXPECT_TRUE(selected(L"mate"));  // the group's chosen member kept
  DestroyWindow(w.GetHWND());
}

TEST_F(FrameTest, HitTestsFollowTheSizeBoxAndTheCaption) {
  TestFrame w;
  ASSERT_TRUE(w.Open());
  // A caption hit depends on which control lies under the point, so the controls need their places
  // before the first hit test.
  w.GetPaintManager().UpdateLayout();
  // The size box of 4 in a 400x300 client area puts the borders at x below 4 or above 396 and y
  // below 4 or above 296, so 1, 2, 298 and 398 fall inside them. At y 15 the points 50 and 250 lie
  // on the title and the stretching control and drag; 295, 325, 355 and 385 lie on the four
  // buttons and do not.
  struct Case {
    int x, y;
    LRESULT ht;
  } cases[] = {
      {1, 1, HTTOPLEFT},        {398, 1, HTTOPRIGHT},     {200, 2, HTTOP},        {1, 298, HTBOTTOMLEFT},
      {398, 298, HTBOTTOMRIGHT}, {200, 298, HTBOTTOM},    {1, 100, HTLEFT},       {398, 100, HTRIGHT},
      {50, 15, HTCAPTION},      {250, 15, HTCAPTION},     {295, 15, HTCLIENT},    {325, 15, HTCLIENT},
      {355, 15, HTCLIENT},      {385, 15, HTCLIENT},      {200, 100, HTCLIENT},
  };
  // title 0-100, a stretching control 100-280, minbtn 280-310, textbtn, opt, maxbtn 370-400.
  for (const auto& c : cases) EXPECT_EQ(w.HitAt(c.x, c.y), c.ht) << c.x << "," << c.y;
  // Outside every control of the caption strip there is nothing to drag by.
  w.GetPaintManager().FindControl(L"title")->SetVisible(false);
  // With the title hidden, the layout must run again so that the stretching control widens from
  // 100-280 to 0-280 and covers x 50.
  w.GetPaintManager().UpdateLayout();
  EXPECT_EQ(w.HitAt(50, 15), HTCAPTION);  // the stretching control took its place
  DestroyWindow(w.GetHWND());
}

// A window has a sizing border (WS_THICKFRAME, which the window layer tells
// the desktop as a resizable window) just while its layout gives it a size
// box, whatever style it was made with.
TEST_F(FrameTest, OnlyAWindowWithASizeBoxHasASizingBorder) {
  // The rows pull style and layout apart: a size box adds the border to a plain popup, while a
  // missing or all-zero box takes it away from a style that asked for one.
  const struct {
    const wchar_t* sizebox;
    DWORD style;
    bool border;
  } cases[] = {
      {L" sizebox=\"4,4,4,4\"", WS_POPUP, true},
      {L"", WS_POPUP | WS_THICKFRAME, false},
      {L" sizebox=\"0,0,0,0\"", WS_OVERLAPPEDWINDOW, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.sizebox));
    TestFrame frame(std::wstring(L"<Window size=\"200,100\"") + c.sizebox + L"><Control/></Window>");
    // Create is called directly because Open always uses the same style, and here the style is
    // what varies.
    frame.Create(nullptr, L"frame", c.style, 0, 10, 10, 200, 100);
    ASSERT_TRUE(frame.GetHWND());
    EXPECT_EQ((GetWindowLongPtrW(frame.GetHWND(), GWL_STYLE) & WS_THICKFRAME) != 0, c.border);
    DestroyWindow(frame.GetHWND());
    plat::testing::Pump();
  }
}

TEST_F(FrameTest, MaximisedWindowsHaveNoBordersAndFitTheWorkArea) {
  TestFrame w;
  ASSERT_TRUE(w.Open());
  // The command is sent through WM_SYSCOMMAND, so it takes the frame's own OnSysCommand and not a
  // direct call to show the window.
  SendMessageW(w.GetHWND(), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  plat::testing::Pump();
  ASSERT_TRUE(IsZoomed(w.GetHWND()));
  // The point lies inside the size box, but a maximised window skips the border tests.
  EXPECT_NE(w.HitAt(1, 1), HTTOPLEFT);
  RECT rc{};
  GetWindowRect(w.GetHWND(), &rc);
  // The display here has a work area of 1920x1040, and the window must not be larger than that.
  EXPECT_LE(rc.right - rc.left, 1920);
  EXPECT_LE(rc.bottom - rc.top, 1040);
  // A maximised size larger than the work area is cut to it.
  SendMessageW(w.GetHWND(), WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(3000, 2000));
  GetWindowRect(w.GetHWND(), &rc);
  EXPECT_EQ(rc.right - rc.left, 1920);
  EXPECT_EQ(rc.bottom - rc.top, 1040);
  // The structure starts at zero, so the sizes checked below must have been written by the
  // message's handling.
  MINMAXINFO mmi{};
  SendMessageW(w.GetHWND(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  EXPECT_EQ(mmi.ptMaxSize.x, 1920);
  EXPECT_EQ(mmi.ptMaxSize.y, 1040);
  EXPECT_EQ(mmi.ptMaxPosition.x, 0);
  DestroyWindow(w.GetHWND());
}

TEST_F(FrameTest, RoundCornersCutARegion) {
  TestFrame round;
  ASSERT_TRUE(round.Open());
  // GetWindowRgn copies into a region that already exists, so an empty one is made first to
  // receive it.
  HRGN rgn = CreateRectRgn(0, 0, 0, 0);
  ASSERT_NE(GetWindowRgn(round.GetHWND(), rgn), RGN_ERROR);
  EXPECT_EQ(rgn->shape, HRGN__::Shape::RoundRect);
  // The layout's corner of 4,4 becomes an ellipse of 4 + 2 = 6 by 4, and the 400 wide window gives
  // a right bound of 400 + 1 = 401.
  EXPECT_EQ(rgn->ellipseWidth, 6);
  EXPECT_EQ(rgn->ellipseHeight, 4);
  EXPECT_EQ(rgn->shapeBounds.right, 401);
  TestFrame square(L"<Window roundcorner=\"0,0\"><Control/></Window>");
  ASSERT_TRUE(square.Open());
  // A window without a region also answers RGN_ERROR, which is what corners of 0,0 must lead to,
  // as OnSize then sets none.
  EXPECT_EQ(GetWindowRgn(square.GetHWND(), rgn), RGN_ERROR);
  // This is the test's own copy, so the test deletes it; the region set on the window belongs to
  // the window.
  DeleteObject(rgn);
  DestroyWindow(round.GetHWND());
  DestroyWindow(square.GetHWND());
}

TEST_F(FrameTest, SystemCommandsCloseByPostAndSwapTheMaxButtons) {
  TestFrame w;
  ASSERT_TRUE(w.Open());
  // The answers are the reverse of wParam: deactivating gives 1, which permits it, and activating
  // gives 0.
  EXPECT_EQ(SendMessageW(w.GetHWND(), WM_NCACTIVATE, 0, 0), 1);
  EXPECT_EQ(SendMessageW(w.GetHWND(), WM_NCACTIVATE, 1, 0), 0);
  // The message is sent, and the buttons are swapped before it returns, so no pumping is needed
  // before they are checked.
  SendMessageW(w.GetHWND(), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  EXPECT_FALSE(w.GetPaintManager().FindControl(L"maxbtn")->IsVisible());
  EXPECT_TRUE(w.GetPaintManager().FindControl(L"restorebtn")->IsVisible());
  SendMessageW(w.GetHWND(), WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_TRUE(w.GetPaintManager().FindControl(L"maxbtn")->IsVisible());
  EXPECT_FALSE(w.GetPaintManager().FindControl(L"restorebtn")->IsVisible());
  EXPECT_EQ(SendMessageW(w.GetHWND(), WM_SYSCOMMAND, SC_CLOSE, 0), 0);
  EXPECT_TRUE(IsWindow(w.GetHWND()));  // not closed by the default handling...
  EXPECT_EQ(w.closes, 0);
  plat::testing::Pump();  // ...but by the WM_CLOSE it posted
  EXPECT_EQ(w.closes, 1);
  // The pumped WM_CLOSE has destroyed the window, so this test has no DestroyWindow of its own at
  // the end.
  EXPECT_EQ(w.GetHWND(), nullptr);
}

// Each case describes a taskbar on one edge of the screen and expects the window against the work
// area, clear of the overflow window when that is shown. At the bottom this is 1920 - 300 = 1620
// and 1040 - 200 = 840; with the overflow at x 1500 it is 1500 - 300 = 1200. On the left, the
// overflow's top at 700 gives 700 - 200 = 500.
TEST_F(FrameTest, PlacementBesideTheNotificationArea) {
  // 1920x1080 screen; windows of 300x200.
  auto model = [](RECT taskbar, RECT notify, RECT work, std::optional<RECT> overflow, bool overflowVisible) {
    plat::DisplayModel m;
    plat::MonitorModel mon;
    mon.monitor = RECT{0, 0, 1920, 1080};
    mon.work = work;
    mon.primary = true;
    m.monitors.push_back(mon);
    plat::TaskbarModel t;
    t.taskbar = taskbar;
    t.notifyArea = notify;
    t.overflow = overflow;
    // The rectangle and its visibility are set apart, so a case can give an overflow window that
    // exists but is hidden and must not shift the result.
    t.overflowVisible = overflowVisible;
    m.taskbar = t;
    return m;
  };
  struct Case {
    const char* name;
    plat::DisplayModel model;
    POINT expected;
  } cases[] = {
      {"bottom", model({0, 1040, 1920, 1080}, {1700, 1040, 1920, 1080}, {0, 0, 1920, 1040}, std::nullopt, false),
       {1620, 840}},
      {"bottom, overflow shown",
       model({0, 1040, 1920, 1080}, {1700, 1040, 1920, 1080}, {0, 0, 1920, 1040}, RECT{1500, 900, 1700, 1040}, true),
       {1200, 840}},
      {"bottom, overflow hidden",
       model({0, 1040, 1920, 1080}, {1700, 1040, 1920, 1080}, {0, 0, 1920, 1040}, RECT{1500, 900, 1700, 1040}, false),
       {1620, 840}},
      {"left", model({0, 0, 60, 1080}, {0, 900, 60, 1080}, {60, 0, 1920, 1080}, std::nullopt, false), {60, 880}},
      {"left, overflow shown",
       model({0, 0, 60, 1080}, {0, 900, 60, 1080}, {60, 0, 1920, 1080}, RECT{60, 700, 260, 900}, true), {60, 500}},
      {"top", model({0, 0, 1920, 40}, {1700, 0, 1920, 40}, {0, 40, 1920, 1080}, std::nullopt, false), {1620, 40}},
      {"right", model({1860, 0, 1920, 1080}, {1860, 900, 1920, 1080}, {0, 0, 1860, 1080}, std::nullopt, false),
       {1560, 880}},
      {"right, overflow shown",
       model({1860, 0, 1920, 1080}, {1860, 900, 1920, 1080}, {0, 0, 1860, 1080}, RECT{1660, 700, 1860, 900}, true),
       {1560, 500}},
  };
  for (const auto& c : cases) {
    // The display is replaced before the window is made, so the window lives on the model of its
    // own case from the start.
    plat::SetDisplayModel(c.model);
    TestFrame w(L"<Control/>");
    // The start at 5,5 is none of the expected places, so a window that was not moved fails the
    // check.
    ASSERT_TRUE(w.Open(5, 5, 300, 200));
    w.ShellTraySideWindow(true);
    RECT rc{};
    GetWindowRect(w.GetHWND(), &rc);
    EXPECT_EQ(rc.left, c.expected.x) << c.name;
    EXPECT_EQ(rc.top, c.expected.y) << c.name;
    EXPECT_EQ(rc.right - rc.left, 300) << c.name;
    EXPECT_TRUE(GetWindowLongPtrW(w.GetHWND(), GWL_EXSTYLE) & WS_EX_TOPMOST) << c.name;
    DestroyWindow(w.GetHWND());
  }
  // Without a taskbar nothing moves.
  plat::DisplayModel none;
  // The default model carries no taskbar. The window starts at 5,6, with unequal values, so a swap
  // of the two coordinates would show as well.
  plat::SetDisplayModel(none);
  TestFrame w(L"<Control/>");
  ASSERT_TRUE(w.Open(5, 6, 300, 200));
  w.ShellTraySideWindow(false);
  RECT rc{};
  GetWindowRect(w.GetHWND(), &rc);
  EXPECT_EQ(rc.left, 5);
  EXPECT_EQ(rc.top, 6);
  DestroyWindow(w.GetHWND());
}

// With a work area of 1920x1040, the 300x200 window belongs at 1920 - 300 = 1620 and 1040 - 200 =
// 840.
TEST_F(FrameTest, BottomRightCornerAndCentring) {
  TestFrame w(L"<Control/>");
  ASSERT_TRUE(w.Open(5, 5, 300, 200));
  w.RightBottomWindow();
  RECT rc{};
  GetWindowRect(w.GetHWND(), &rc);
  EXPECT_EQ(rc.left, 1620);
  EXPECT_EQ(rc.top, 840);
  // At 2500 wide the same sum would give 1920 - 2500 = -580, so this size tries the limit at the
  // left edge.
  SetWindowPos(w.GetHWND(), nullptr, 0, 0, 2500, 200, SWP_NOMOVE | SWP_NOZORDER);
  w.RightBottomWindow();  // wider than the work area: at its left edge
  GetWindowRect(w.GetHWND(), &rc);
  EXPECT_EQ(rc.left, 0);
  w.GetPaintManager().SetMainMonitor(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
  // The point is centred on the whole 1920x1080 monitor: (1920 - 600) / 2 = 660 and (1080 - 450) /
  // 2 = 315. The 1040 high work area would give 295.
  CPoint pt = w.CenterWindowPoint(600, 450);
  EXPECT_EQ(pt.x, 660);
  EXPECT_EQ(pt.y, 315);
  CPaintManagerUI::SetMainMonitor(nullptr);  // one for the process: the tests after start without
  DestroyWindow(w.GetHWND());
}
