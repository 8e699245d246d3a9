// The paint manager's timers, animations, notifications and focus, on the
// driven clock of a headless window.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform/kit/native_edit.h"
#include "platform/kit/test_kit.h"

using namespace DuiLib;
using namespace kittest;

namespace {

class ManagerTest : public KitTest {};

// A control that records its animation callbacks.
class Animated : public CControlUI, public CUIAnimation {
 public:
  Animated() : CUIAnimation(this) {}
  void DoEvent(TEventUI& event) override {
    if (event.Type == UIEVENT_TIMER) OnAnimationElapse(static_cast<int>(event.wParam));
    CControlUI::DoEvent(event);
  }
  void OnAnimationStart(int id, bool first) override { log.push_back("start " + std::to_string(id) + (first ? " first" : "")); }
  void OnAnimationStep(int total, int cur, int id) override {
    log.push_back("step " + std::to_string(id) + " " + std::to_string(cur) + "/" + std::to_string(total));
  }
  void OnAnimationStop(int id) override { log.push_back("stop " + std::to_string(id)); }
  std::vector<std::string> log;
};

class AnimatedWindow : public KitWindow {
 public:
  AnimatedWindow() : KitWindow(L"<VerticalLayout name=\"root\"/>") {}
  Animated* control = nullptr;
  void Add() {
    control = new Animated;
    control->SetName(L"anim");
    static_cast<CContainerUI*>(m_pm.GetRoot())->Add(control);
  }
};

}  // namespace

TEST_F(ManagerTest, ControlTimersRunOnTheDrivenClock) {
  KitWindow w(L"<VerticalLayout><Button name=\"b\"/><Button name=\"c\"/></VerticalLayout>");
  ASSERT_TRUE(w.Open());
  CControlUI* b = w.Find(L"b");
  CControlUI* c = w.Find(L"c");
  ASSERT_TRUE(w.m_pm.SetTimer(b, 7, 100));
  ASSERT_TRUE(w.m_pm.SetTimer(c, 7, 250));  // the same id on another control is another timer
  w.log.notes.clear();
  Advance(99);
  EXPECT_TRUE(w.log.Of(L"timer").empty());
  Advance(1);
  ASSERT_EQ(w.log.Of(L"timer").size(), 1u);
  EXPECT_EQ(w.log.Of(L"timer")[0].sender, L"b");
  EXPECT_EQ(w.log.Of(L"timer")[0].wParam, 7u);
  EXPECT_EQ(w.log.Of(L"timer")[0].code, UINOTIFY_TIMER);
  Advance(150);
  EXPECT_EQ(w.log.Of(L"timer", L"c").size(), 1u);
  EXPECT_TRUE(w.m_pm.KillTimer(b, 7));
  Advance(1000);
  EXPECT_EQ(w.log.Of(L"timer", L"b").size(), 2u);  // ran at 100 and 200 before it was killed
  // A control that goes takes its timers with it.
  static_cast<CContainerUI*>(w.m_pm.GetRoot())->SetDelayedDestroy(false);
  static_cast<CContainerUI*>(w.m_pm.GetRoot())->Remove(c);
  EXPECT_FALSE(w.m_pm.HasTimer(c, 7));
  DestroyWindow(w.GetHWND());
}

TEST_F(ManagerTest, AnimationsStepThroughTheirFramesAndStopOrLoop) {
  AnimatedWindow w;
  ASSERT_TRUE(w.Open());
  w.Add();
  Animated* a = w.control;
  ASSERT_TRUE(a->StartAnimation(50, 2, 3, false));
  EXPECT_FALSE(a->StartAnimation(50, 2, 3, false));  // already running
  for (int i = 0; i < 5; ++i) Advance(50);
  EXPECT_EQ(a->log, (std::vector<std::string>{"start 3 first", "step 3 0/2", "step 3 1/2", "step 3 2/2", "stop 3"}));
  EXPECT_FALSE(a->IsAnimationRunning(3));
  a->log.clear();
  ASSERT_TRUE(a->StartAnimation(10, 1, 4, true));
  for (int i = 0; i < 3; ++i) Advance(10);
  EXPECT_EQ(a->log, (std::vector<std::string>{"start 4 first", "step 4 0/1", "step 4 1/1", "start 4", "step 4 0/1"}));
  a->log.clear();
  ASSERT_TRUE(a->PasedAnimation(4));
  Advance(100);
  EXPECT_TRUE(a->log.empty());
  EXPECT_EQ(a->GetCurrentFrame(4), 1);
  ASSERT_TRUE(a->PlayAnimation(4));  // plays again from frame 0
  Advance(10);
  EXPECT_EQ(a->log, (std::vector<std::string>{"start 4", "step 4 0/1"}));
  a->StopAnimation(4);  // stopped from outside: no stop callback
  Advance(50);
  EXPECT_EQ(a->log.size(), 2u);
  DestroyWindow(w.GetHWND());
}

TEST_F(ManagerTest, AsynchronousNotificationsArriveAfterTheCurrentMessage) {
  KitWindow w(L"<VerticalLayout><Button name=\"b\"/></VerticalLayout>");
  ASSERT_TRUE(w.Open());
  CControlUI* b = w.Find(L"b");
  w.log.notes.clear();
  w.m_pm.SendNotify(b, L"later", 201, 5, 6, true);
  w.m_pm.SendNotify(b, L"now", 202);
  ASSERT_EQ(w.log.notes.size(), 1u);
  EXPECT_EQ(w.log.notes[0].type, L"now");
  plat::testing::Pump();
  ASSERT_EQ(w.log.notes.size(), 2u);
  EXPECT_EQ(w.log.notes[1].type, L"later");
  EXPECT_EQ(w.log.notes[1].code, 201);
  EXPECT_EQ(w.log.notes[1].wParam, 5u);
  // A control deleted before its notification is delivered takes it along.
  w.m_pm.SendNotify(b, L"lost", 1, 0, 0, true);
  auto* root = static_cast<CContainerUI*>(w.m_pm.GetRoot());
  root->SetDelayedDestroy(false);
  root->Remove(b);
  plat::testing::Pump();
  EXPECT_TRUE(w.log.Of(L"lost").empty());
  DestroyWindow(w.GetHWND());
}

TEST_F(ManagerTest, WindowInitComesWithTheFirstLayoutAndFocusMovesByTab) {
  KitWindow w(L"<VerticalLayout><Button name=\"a\"/><Label/><Button name=\"b\"/></VerticalLayout>");
  ASSERT_TRUE(w.Open());
  w.Paint();
  ASSERT_EQ(w.log.Of(L"windowinit").size(), 1u);
  EXPECT_EQ(w.log.Of(L"windowinit")[0].code, UINOTIFY_WINDOWINIT);
  w.m_pm.SetFocus(w.Find(L"a"));
  EXPECT_TRUE(w.Find(L"a")->IsFocused());
  w.m_pm.SetNextTabControl(true);
  EXPECT_EQ(w.m_pm.GetFocus(), w.Find(L"b"));
  EXPECT_FALSE(w.Find(L"a")->IsFocused());
  w.m_pm.SetNextTabControl(true);  // wraps round
  EXPECT_EQ(w.m_pm.GetFocus(), w.Find(L"a"));
  DestroyWindow(w.GetHWND());
}

// A window gives its first tab stop the keyboard when it is the active one:
// laid out while another window holds the keys (a message shown beside a
// picker), it leaves them there until it is activated itself. A control
// its code chose before the first layout keeps the keyboard.
TEST_F(ManagerTest, TheFirstTabStopWaitsForTheWindowToBeActiveAndAChosenFocusStays) {
  const wchar_t* layout = L"<VerticalLayout><Label/><Button name=\"a\"/><Button name=\"b\"/></VerticalLayout>";
  KitWindow typing(layout);
  ASSERT_TRUE(typing.Open());
  typing.Paint();
  ASSERT_EQ(typing.m_pm.GetFocus(), typing.Find(L"a"));
  ASSERT_EQ(plat::GetActiveWindow(), typing.GetHWND());

  KitWindow message(layout);
  message.Create(nullptr, L"message", WS_POPUP, 0, 500, 100, 200, 100);
  ASSERT_TRUE(message.GetHWND());
  plat::ShowWindow(message.GetHWND(), SW_SHOWNOACTIVATE);
  message.Paint();
  EXPECT_EQ(message.log.Of(L"windowinit").size(), 1u);
  EXPECT_EQ(plat::GetActiveWindow(), typing.GetHWND());
  EXPECT_EQ(plat::GetFocus(), typing.GetHWND());
  EXPECT_EQ(message.m_pm.GetFocus(), nullptr);

  plat::SetActiveWindow(message.GetHWND());
  EXPECT_EQ(message.m_pm.GetFocus(), message.Find(L"a"));
  EXPECT_EQ(plat::GetFocus(), message.GetHWND());

  KitWindow chosen(layout);
  chosen.Create(nullptr, L"chosen", WS_POPUP, 0, 100, 400, 200, 100);
  ASSERT_TRUE(chosen.GetHWND());
  chosen.Find(L"b")->SetFocus();
  plat::ShowWindow(chosen.GetHWND(), SW_SHOWNORMAL);
  chosen.Paint();
  EXPECT_EQ(chosen.m_pm.GetFocus(), chosen.Find(L"b"));
}

// Tab is the window's own that holds the keyboard, whichever of its
// windows it comes to (the window itself, an edit's native window), never
// the window that owns it; the edit it reaches offers its whole text, so
// typing replaces it.
TEST_F(ManagerTest, TabMovesAmongTheControlsOfTheWindowWithTheKeyboardAndAnEditItReachesOffersItsText) {
  ASSERT_TRUE(RegisterNativeEditClass());
  const wchar_t* layout = L"<VerticalLayout><Button name=\"a\" height=\"30\"/><Edit name=\"e\" height=\"30\"/>"
                          L"<Button name=\"b\" height=\"30\"/></VerticalLayout>";
  KitWindow owner(layout);
  ASSERT_TRUE(owner.Open());
  owner.m_pm.SetFocus(owner.Find(L"a"));
  KitWindow popup(layout);
  popup.Create(owner.GetHWND(), L"owned", WS_POPUP | WS_VISIBLE, 0, 500, 100, 300, 200);
  ASSERT_TRUE(popup.GetHWND());
  plat::testing::Pump();
  auto* edit = static_cast<CEditUI*>(popup.Find(L"e"));
  edit->SetText(L"old name");
  popup.m_pm.SetFocus(popup.Find(L"a"));
  auto tab = [](HWND to, bool back) {
    if (back) plat::InjectKey(VK_SHIFT, true);
    MSG msg{};
    msg.hwnd = to;
    msg.message = WM_KEYDOWN;
    msg.wParam = VK_TAB;
    plat::testing::Pump();
    const bool taken = CPaintManagerUI::TranslateMessage(&msg);
    if (back) plat::InjectKey(VK_SHIFT, false);
    plat::testing::Pump();
    return taken;
  };
  // From the window itself into the edit: its native window has the keys,
  // all its text selected.
  ASSERT_TRUE(tab(popup.GetHWND(), false));
  ASSERT_EQ(popup.m_pm.GetFocus(), edit);
  HWND native = edit->GetNativeWindow();
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(plat::GetFocus(), native);
  DWORD from = 0, to = 0;
  plat::SendMessageW(native, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  EXPECT_EQ(from, 0u);
  EXPECT_EQ(to, 8u);
  // From the edit's native window: the popup's next control, not the owner's.
  ASSERT_TRUE(tab(native, false));
  EXPECT_EQ(popup.m_pm.GetFocus(), popup.Find(L"b"));
  EXPECT_EQ(owner.m_pm.GetFocus(), owner.Find(L"a"));
  ASSERT_TRUE(tab(popup.GetHWND(), true));
  EXPECT_EQ(popup.m_pm.GetFocus(), edit);
  EXPECT_EQ(owner.m_pm.GetFocus(), owner.Find(L"a"));
  DestroyWindow(popup.GetHWND());
}

TEST_F(ManagerTest, PostPaintControlsPaintAfterEveryOther) {
  struct Late : CControlUI {
    std::vector<std::string>* order;
    std::string name;
    void DoPaint(HDC, const RECT&) override { order->push_back(name); }
    void DoPostPaint(HDC, const RECT&) override { order->push_back(name + " again"); }
  };
  KitWindow w(L"<HorizontalLayout name=\"row\"/>");
  ASSERT_TRUE(w.Open());
  std::vector<std::string> order;
  auto* row = static_cast<CContainerUI*>(w.Find(L"row"));
  for (const char* n : {"a", "b"}) {
    auto* c = new Late;
    c->order = &order;
    c->name = n;
    row->Add(c);
  }
  w.m_pm.AddPostPaint(row->GetItemAt(0));
  InvalidateRect(w.GetHWND(), nullptr, FALSE);
  w.Paint();
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "a again"}));
  EXPECT_EQ(w.m_pm.GetPostPaintCount(), 1);
  EXPECT_TRUE(w.m_pm.RemovePostPaint(row->GetItemAt(0)));
  DestroyWindow(w.GetHWND());
}

TEST(NotifyCodes, OneTableNamesEveryCodeOnce) {
  const auto& table = NotifyCodeTable();
  std::set<std::pair<std::wstring, int>> seen;
  for (const auto& e : table) EXPECT_TRUE(seen.insert({e.name, e.code}).second) << WideToUtf8(e.name);
  auto has = [&](const wchar_t* name, int code) { return seen.count({name, code}) == 1; };
  EXPECT_TRUE(has(L"click", 64));
  EXPECT_TRUE(has(L"selectchanged", 80));
  EXPECT_TRUE(has(L"itemselect", 32));
  EXPECT_TRUE(has(L"itemselect", 192));
  EXPECT_TRUE(has(L"menuclick", UINOTIFY_MENUCLICK));
  EXPECT_TRUE(has(L"item_mouseenter", 202));
  EXPECT_TRUE(has(L"tabselect", UINOTIFY_TABSELECT));
  // Codes the kit assigned itself (below 32) belong to one name each.
  std::map<int, std::wstring> owner;
  for (const auto& e : table) {
    if (e.code == 0 || e.code >= 32) continue;
    auto [it, fresh] = owner.emplace(e.code, e.name);
    EXPECT_TRUE(fresh || it->second == e.name) << e.code;
  }
}

namespace {

// Counts how often it is laid out and when it dies.
class Counted : public CControlUI {
 public:
  Counted(int* layouts, int* deaths) : m_layouts(layouts), m_deaths(deaths) {}
  ~Counted() override {
    if (m_deaths) ++*m_deaths;
  }
  void SetPos(RECT rc) override {
    if (m_layouts) ++*m_layouts;
    CControlUI::SetPos(rc);
  }

 private:
  int* m_layouts;
  int* m_deaths;
};

}  // namespace

TEST_F(ManagerTest, OnlyWhatAskedIsLaidOutAgainUnlessTheWindowOrRootChanged) {
  KitWindow w(LR"(<HorizontalLayout name="root">
      <VerticalLayout name="a"/>
      <VerticalLayout name="b"><Control name="b1" height="20"/></VerticalLayout>
    </HorizontalLayout>)");
  ASSERT_TRUE(w.Open(0, 0, 400, 300));
  int inA = 0, inB = 0;
  static_cast<CContainerUI*>(w.Find(L"a"))->Add(new Counted(&inA, nullptr));
  static_cast<CContainerUI*>(w.Find(L"b"))->Add(new Counted(&inB, nullptr));
  w.m_pm.UpdateLayout();
  inA = inB = 0;

  // A child of "b" hides: "b" lays out again, "a" keeps its layout.
  w.Find(L"b1")->SetVisible(false);
  w.m_pm.UpdateLayout();
  EXPECT_EQ(inA, 0);
  EXPECT_EQ(inB, 1);
  CControlUI* counted = static_cast<CContainerUI*>(w.Find(L"b"))->GetItemAt(1);
  EXPECT_EQ(counted->GetPos().top, 0);  // moved up into the hidden control's place
  EXPECT_EQ(counted->GetPos().bottom, 300);

  // The whole tree when the root asks or the window changes size.
  inA = inB = 0;
  w.m_pm.GetRoot()->NeedUpdate();
  w.m_pm.UpdateLayout();
  EXPECT_EQ(inA, 1);
  EXPECT_EQ(inB, 1);
  inA = inB = 0;
  SetWindowPos(w.GetHWND(), nullptr, 0, 0, 500, 300, SWP_NOMOVE | SWP_NOZORDER);
  w.m_pm.UpdateLayout();
  EXPECT_EQ(inA, 1);
  EXPECT_EQ(inB, 1);
  EXPECT_EQ(counted->GetPos().right, 500);
}

TEST_F(ManagerTest, ControlsWaitingForCleanupDieOnceWithTheirManager) {
  int deaths = 0;
  {
    KitWindow w(L"<VerticalLayout name=\"root\"/>");
    ASSERT_TRUE(w.Open());
    auto* root = static_cast<CContainerUI*>(w.m_pm.GetRoot());
    for (int i = 0; i < 3; ++i) root->Add(new Counted(nullptr, &deaths));
    root->RemoveAll();  // the controls wait for the window's next turn ...
    EXPECT_EQ(deaths, 0);
    DestroyWindow(w.GetHWND());  // ... which never comes
  }
  EXPECT_EQ(deaths, 3);
}

namespace {
// Takes the window's WM_APP + 2 before it is dispatched.
struct TakesApp2 : ITranslateAccelerator {
  LRESULT TranslateAccelerator(MSG* pMsg) override {
    if (pMsg->message != WM_APP + 2) return 1;
    ++taken;
    return 0;
  }
  int taken = 0;
};
}  // namespace

// The dialog loop runs the kit's translation first and ends when its flag
// is cleared after a message, or at WM_QUIT; what comes later stays queued.
TEST_F(ManagerTest, TheDialogLoopRunsUntilItsFlagIsCleared) {
  KitWindow w(L"<VerticalLayout/>");
  ASSERT_TRUE(w.Open());
  bool running = true;
  std::vector<UINT> dispatched;
  w.hook = [&](UINT msg, WPARAM, LPARAM, LRESULT* r) {
    if (msg < WM_APP || msg > WM_APP + 9) return false;
    dispatched.push_back(msg);
    if (msg == WM_APP + 3) running = false;
    *r = 0;
    return true;
  };
  TakesApp2 accelerator;
  w.m_pm.AddTranslateAccelerator(&accelerator);
  plat::testing::Pump();
  for (UINT m : {WM_APP + 1, WM_APP + 2, WM_APP + 3, WM_APP + 4}) PostMessageW(w.GetHWND(), m, 0, 0);
  CPaintManagerUI::DlgMessageLoop(running);
  EXPECT_EQ(dispatched, (std::vector<UINT>{WM_APP + 1, WM_APP + 3}));
  EXPECT_EQ(accelerator.taken, 1);
  // A clear flag runs nothing; a WM_QUIT ends the loop.
  CPaintManagerUI::DlgMessageLoop(running);
  EXPECT_EQ(dispatched.size(), 2u);
  running = true;
  PostQuitMessage(0);
  CPaintManagerUI::DlgMessageLoop(running);
  EXPECT_TRUE(running);
  EXPECT_EQ(dispatched, (std::vector<UINT>{WM_APP + 1, WM_APP + 3, WM_APP + 4}));
  w.m_pm.RemoveTranslateAccelerator(&accelerator);
}
