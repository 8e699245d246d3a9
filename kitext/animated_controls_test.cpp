// Animated bar and buttons, element controls, sliding pages and cycling backgrounds.
#include "kitext/animated_controls.h"
#include "kitext/controls_test_util.h"
#include "kitext/element_controls.h"

namespace {

using namespace DuiLib;
using ctltest::ControlsTest;

// A container that remembers the events its children pass on.
class Recorder : public CHorizontalLayoutUI {
 public:
  struct Seen {
    int type;
    WPARAM wParam;
  };
  // The event is stored before the base class handles it, so the list keeps arrival order. Events
  // aimed at the recorder itself land here too, not only those from children; tests tell them
  // apart by wParam.
  void DoEvent(TEventUI& event) override {
    seen.push_back(Seen{event.Type, event.wParam});
    CHorizontalLayoutUI::DoEvent(event);
  }
  // Gives the wParam of each recorded event of one type, in order, so {2} checks both that there
  // was exactly one such event and that it carried 2.
  std::vector<int> Types(int type) const {
    std::vector<int> out;
    for (const auto& s : seen)
      if (s.type == type) out.push_back(static_cast<int>(s.wParam));
    return out;
  }
  std::vector<Seen> seen;
};

// The inset puts the first child of "host" at left 20, top 10. The row is only 40 high, so a point
// such as (380, 150) lies outside it and serves as "elsewhere" in the mouse tests.
const wchar_t* kHost = LR"(<Window size="400,200"><VerticalLayout>
  <HorizontalLayout name="host" height="40" inset="20,10,0,0"/>
  <Control/>
</VerticalLayout></Window>)";

// Returns the same pointer so that a new control can be sized inside the call that adds it.
CControlUI* Sized(CControlUI* c, int w, int h) {
  c->SetFixedWidth(w);
  c->SetFixedHeight(h);
  return c;
}

class AnimatedTest : public ControlsTest {
 protected:
  CContainerUI* Host() { return Find<CContainerUI>(L"host"); }
  // Left edges of a container's children.
  static std::vector<int> Lefts(CContainerUI* c) {
    // Positions are in window coordinates, not relative to the container, so the host's inset of
    // 20 is part of each value.
    std::vector<int> out;
    for (int i = 0; i < c->GetCount(); ++i) out.push_back(c->GetItemAt(i)->GetPos().left);
    return out;
  }
};

TEST_F(AnimatedTest, TheBarScrollsContentsWiderThanItselfOnce) {
  Open(kHost);
  auto* bar = new CAnimationBar;
  // The bar's estimate is its contents' width: in a row only its maximum holds it.
  bar->SetFixedWidth(100);
  bar->SetMaxWidth(100);
  Host()->Add(bar);
  bar->Add(Sized(new CLabelUI, 60, 20));
  bar->Add(Sized(new CLabelUI, 63, 20));
  // Painting carries out the pending layout, which measures the contents (60 + 63 = 123 against
  // 100) and starts the scroll.
  window->Paint();
  // 23 pixels too wide: four frames of 5 pixels, the fifth step passes the end.
  EXPECT_EQ(bar->GetMaxPosition(), 23);
  EXPECT_EQ(Lefts(bar), (std::vector<int>{20, 80}));
  for (int moved : {5, 10, 15, 20}) {
    Advance(120);
    EXPECT_EQ(Lefts(bar), (std::vector<int>{20 - moved, 80 - moved}));
  }
  Advance(120);
  // A position of 25 would pass the maximum of 23, so the contents stay where the fourth frame
  // left them: 20 - 20 = 0 and 80 - 20 = 60. The last 3 pixels are not scrolled.
  EXPECT_EQ(Lefts(bar), (std::vector<int>{0, 60}));
  EXPECT_FALSE(bar->IsAnimationRunning(CAnimationBar::kAnimationId));
  // A new layout puts the contents back and scrolls them from the start again.
  bar->NeedUpdate();
  window->Paint();
  EXPECT_EQ(Lefts(bar), (std::vector<int>{20, 80}));
  EXPECT_EQ(bar->GetScrollPosition(), 0);
  EXPECT_TRUE(bar->IsAnimationRunning(CAnimationBar::kAnimationId));
  // Contents that fit do not move.
  static_cast<CControlUI*>(bar->GetItemAt(1))->SetFixedWidth(30);
  // Now 60 + 30 = 90 fits into 100, and the new layout has to end the scroll that was restarted
  // just before.
  window->Paint();
  EXPECT_FALSE(bar->IsAnimationRunning(CAnimationBar::kAnimationId));
  // Five periods of 120 ms, as long as the whole earlier run, so a timer left behind would show up
  // as moved contents.
  Advance(600);
  EXPECT_EQ(Lefts(bar), (std::vector<int>{20, 80}));
}

TEST_F(AnimatedTest, TheGrowingButtonGrowsAndShrinksBackExactly) {
  Open(kHost);
  auto* button = new CButtonAniUI;
  Host()->Add(Sized(button, 60, 20));
  window->Paint();
  // A copy is needed: GetPos gives access to the button's own rectangle, which changes while the
  // button grows.
  const RECT rest = button->GetPos();
  Move(ctltest::ControlsTest::Mid(button));
  EXPECT_TRUE(button->IsGrowing());
  EXPECT_TRUE(window->m_pm.IsInPostPaint(button));
  // Five steps of 2 pixels, one every 25 ms, add up to 10 on each side: 60 by 20 becomes 80 by 40.
  for (int i = 0; i < 5; ++i) Advance(25);
  RECT grown = rest;
  InflateRect(&grown, 10, 10);
  EXPECT_TRUE(EqualRect(&button->GetPos(), &grown));
  EXPECT_FALSE(button->IsGrowing());
  // Four more periods must change nothing, since growing ends at the full size.
  Advance(100);
  EXPECT_TRUE(EqualRect(&button->GetPos(), &grown));
  Move(POINT{380, 150});
  EXPECT_TRUE(button->IsShrinking());
  Advance(25);
  // One shrinking step takes 2 of the 10 extra pixels away and leaves 8, so the single growing
  // step further down is enough to reach the full size again.
  RECT partway = grown;
  InflateRect(&partway, -2, -2);
  EXPECT_TRUE(EqualRect(&button->GetPos(), &partway));
  // Entering while it shrinks grows it again from where it is.
  Move(ctltest::ControlsTest::Mid(button));
  EXPECT_TRUE(button->IsGrowing());
  Advance(25);
  EXPECT_TRUE(EqualRect(&button->GetPos(), &grown));
  Move(POINT{380, 150});
  // Five steps undo the growth; the sixth period checks that the button does not shrink past its
  // resting rectangle.
  for (int i = 0; i < 6; ++i) Advance(25);
  EXPECT_TRUE(EqualRect(&button->GetPos(), &rest));
  EXPECT_FALSE(window->m_pm.IsInPostPaint(button));
  EXPECT_EQ(button->GetStepCount(), 0);
}

TEST_F(AnimatedTest, ElementButtonsPassTheirMouseEventsToTheirParent) {
  Open(kHost);
  auto* row = new Recorder;
  Host()->Add(row);
  auto* element = new CButtonElement;
  // The names are needed because the log is searched by the sender's name.
  element->SetName(L"element");
  row->Add(Sized(element, 60, 20));
  auto* pressed = new CButtonElementEx;
  pressed->SetName(L"pressed");
  row->Add(Sized(pressed, 60, 20));
  window->Paint();
  Click(Mid(element));
  EXPECT_EQ(row->Types(UIEVENT_BUTTONDOWN), (std::vector<int>{2}));
  EXPECT_EQ(row->Types(UIEVENT_BUTTONUP), (std::vector<int>{2}));
  EXPECT_EQ(window->log.Of(L"click", L"element").size(), 1u);
  // Checks the state the element keeps for itself, which is separate from the one GetButtonState
  // returns.
  EXPECT_EQ(element->GetElementState() & (UISTATE_PUSHED | UISTATE_CAPTURED), 0u);
  // The element activated on the press clicks before the release.
  Press(Mid(pressed));
  EXPECT_EQ(window->log.Of(L"click", L"pressed").size(), 1u);
  Release(Mid(pressed));
  EXPECT_EQ(window->log.Of(L"click", L"pressed").size(), 1u);
  // A press released outside does not click.
  Press(Mid(element));
  Release(POINT{380, 150});
  // The log was not cleared, so the one entry is still that of the first full click.
  EXPECT_EQ(window->log.Of(L"click", L"element").size(), 1u);
  EXPECT_EQ(element->GetElementState() & UISTATE_PUSHED, 0u);

  // Without a parent an element ignores every event of its own.
  CButtonElement alone;
  // The rectangle contains the point pressed below, so a missed hit cannot be the reason why the
  // state stays 0.
  alone.SetPos(RECT{0, 0, 50, 20});
  TEventUI down;
  down.Type = UIEVENT_BUTTONDOWN;
  down.ptMouse = POINT{10, 10};
  alone.DoEvent(down);
  EXPECT_EQ(alone.GetElementState(), 0u);
  EXPECT_EQ(alone.GetButtonState(), 0u);
}

TEST_F(AnimatedTest, OptionElementsAndLabelElements) {
  Open(kHost);
  auto* row = new Recorder;
  Host()->Add(row);
  auto* option = new COptionElementUI;
  row->Add(Sized(option, 60, 20));
  auto* label = new CLabelElement;
  row->Add(Sized(label, 60, 20));
  window->Paint();
  // Pressed inside, released outside: neither selected nor left pushed.
  Press(Mid(option));
  Release(POINT{380, 150});
  EXPECT_FALSE(option->IsSelected());
  EXPECT_EQ(option->GetButtonState() & UISTATE_PUSHED, 0u);
  EXPECT_EQ(row->Types(UIEVENT_BUTTONDOWN), (std::vector<int>{2}));
  // The parent hears of the release although the pointer was outside the option by then, so it
  // sees presses and releases in pairs.
  EXPECT_EQ(row->Types(UIEVENT_BUTTONUP), (std::vector<int>{2}));
  Click(Mid(option));
  EXPECT_TRUE(option->IsSelected());
  // The element does not answer to the plain option's interface name, so code that looks for
  // "Option" passes it by.
  EXPECT_EQ(option->GetInterface(L"Option"), nullptr);
  EXPECT_NE(option->GetInterface(L"OptionElementUI"), nullptr);
  // The option's two releases are already recorded; without clearing, the label's one would be the
  // third.
  row->seen.clear();
  Click(Mid(label));
  EXPECT_EQ(row->Types(UIEVENT_BUTTONUP), (std::vector<int>{2}));
  // A label element without parent drops its events.
  CLabelElement alone;
  TEventUI up;
  up.Type = UIEVENT_BUTTONUP;
  // Nothing is checked afterwards: the test is that the call returns without a parent to pass the
  // event to.
  alone.DoEvent(up);
}

TEST_F(AnimatedTest, SelectingADelayedOptionUnselectsItsGroupQuietly) {
  Open(LR"(<Window size="300,100"><HorizontalLayout>
    <OptionDelay name="a" group="g" width="40"/><OptionDelay name="b" group="g" width="40" selected="true"/>
    <OptionDelay name="c" group="g" width="40"/><Control/>
  </HorizontalLayout></Window>)");
  auto* a = Find<COptionDelayUI>(L"a");
  auto* b = Find<COptionDelayUI>(L"b");
  // Selection set by the XML attribute registers the late painting too, not just selection by a
  // click.
  EXPECT_TRUE(window->m_pm.IsInPostPaint(b));
  // Drops what was sent while the window was loading, so that only the click's notifications are
  // counted.
  window->log.notes.clear();
  window->Click(L"a");
  auto notes = Notes(L"selectchanged");
  // Two options change state but only the newly selected one reports; "b" is unselected without a
  // notification.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].sender, L"a");
  EXPECT_EQ(notes[0].code, 80);
  EXPECT_FALSE(b->IsSelected());
  EXPECT_TRUE(window->m_pm.IsInPostPaint(a));
  EXPECT_FALSE(window->m_pm.IsInPostPaint(b));
  EXPECT_EQ(a->GetControlFlags(), UIFLAG_TABSTOP | UIFLAG_SETCURSOR);
  a->SetEnabled(false);
  EXPECT_EQ(a->GetControlFlags(), 0u);
}

// ---------------------------------------------------------------- layouts

TEST_F(AnimatedTest, ClickableAndSelfSizingLayouts) {
  Open(LR"(<Window size="300,200"><VerticalLayout>
    <VerticalLayoutEx name="click" height="40"/>
    <VerticalLayoutEx name="sep" height="40" sepheight="4"/>
    <VerticalLayoutEx name="off" height="40" enabled="false"/>
    <ChildHorizontalLayout name="fit"><Control width="30" height="12"/><Control width="40" height="18"/></ChildHorizontalLayout>
  </VerticalLayout></Window>)");
  // Only the first of the three reports its click: "sep" has a separator height and "off" is
  // disabled.
  for (const wchar_t* name : {L"click", L"sep", L"off"}) window->Click(name);
  auto notes = Notes(L"verticallayoutclick");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].sender, L"click");
  EXPECT_EQ(notes[0].code, 201);
  SIZE fit = Find<CControlUI>(L"fit")->EstimateSize(SIZE{300, 100});
  // The width is the sum of the children, 30 + 40. The height is not taken from their 12 and 18;
  // it stays 0 until a fixed height is set.
  EXPECT_EQ(fit.cx, 70);
  EXPECT_EQ(fit.cy, 0);
  Find<CControlUI>(L"fit")->SetFixedHeight(15);
  EXPECT_EQ(Find<CControlUI>(L"fit")->EstimateSize(SIZE{300, 100}).cy, 15);
}

TEST_F(AnimatedTest, PagesSlideOutAndTheNextSlidesIn) {
  Open(LR"(<Window size="300,200"><VerticalLayout>
    <AnimationCtrl name="pages" height="100" animation_step="0" hiddenelapse="-3">
      <Control name="p0" width="100"/><Control name="p1" width="100"/>
    </AnimationCtrl>
  </VerticalLayout></Window>)");
  auto* pages = Find<CAnimationCtrl>(L"pages");
  auto* p0 = Find<CControlUI>(L"p0");
  auto* p1 = Find<CControlUI>(L"p1");
  // The first page slides in from the right edge, 5 pixels every 30 ms (bad values are ignored).
  EXPECT_EQ(pages->GetRange(), 100);
  // The page starts just past the right edge of the 300 wide window and, with a range of 100,
  // comes to rest at 300 - 100 = 200.
  EXPECT_EQ(p0->GetPos().left, 300);
  Advance(30);
  EXPECT_EQ(p0->GetPos().left, 295);
  // 100 pixels at 5 each take 20 frames and one is done; the surplus frames check that the page
  // stops at its range.
  for (int i = 0; i < 25; ++i) Advance(30);
  EXPECT_EQ(pages->GetOffset(), 100);
  EXPECT_EQ(p0->GetPos().left, 200);
  // Another page: the shown one slides out in 20 frames of 20 ms first.
  ASSERT_TRUE(pages->SelectItem(1));
  // SelectItem accepts the request at once, but the current index changes only after the old page
  // has slid out.
  EXPECT_EQ(pages->GetCurSel(), 0);
  for (int i = 0; i < 19; ++i) Advance(20);
  EXPECT_EQ(pages->GetCurSel(), 0);
  // The twentieth frame completes the slide-out. The extra 20 ms is shorter than the 30 ms
  // slide-in period, so the new page is still at offset 0 when it is checked.
  Advance(20);
  Advance(20);
  window->Paint();
  EXPECT_EQ(pages->GetCurSel(), 1);
  EXPECT_EQ(pages->GetOffset(), 0);
  EXPECT_EQ(p1->GetPos().left, 300);
  for (int i = 0; i < 25; ++i) Advance(30);
  EXPECT_EQ(p1->GetPos().left, 200);
  // Hidden: slides out, then goes.
  pages->SetVisible(false);
  // Hiding is delayed in the same way: the control counts as visible until its page has slid out.
  EXPECT_TRUE(pages->IsVisible());
  for (int i = 0; i < 25; ++i) Advance(20);
  EXPECT_FALSE(pages->IsVisible());
  // With two pages, index 5 is out of range and is refused.
  EXPECT_FALSE(pages->SelectItem(5));
}

TEST_F(AnimatedTest, BackgroundsCycleThroughTheirPictures) {
  Open(LR"(<Window size="300,200"><VerticalLayout>
    <BackgroundAnimationControl name="two" height="20" Elapse="40" listbkimages="btn.png;fg.png;"/>
    <BackgroundAnimationControl name="one" height="20" listbkimages="two.png"/>
    <Control/>
  </VerticalLayout></Window>)");
  auto* two = Find<CBackgroundAnimationControlUI>(L"two");
  auto* one = Find<CBackgroundAnimationControlUI>(L"one");
  // The semicolon at the end of the list adds no empty third picture.
  EXPECT_EQ(two->GetListBkImages().size(), 2u);
  std::vector<std::wstring> seen;
  for (int i = 0; i < 4; ++i) {
    window->Paint();
    seen.push_back(two->GetBkImage());
    // One Elapse period per round moves on by exactly one picture, so four rounds run through the
    // pair twice.
    Advance(40);
  }
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"btn.png", L"fg.png", L"btn.png", L"fg.png"}));
  // A single picture leaves nothing to cycle through: no animation starts and the background image
  // is not set from the list.
  EXPECT_FALSE(one->IsAnimationRunning(0));
  EXPECT_STREQ(one->GetBkImage(), L"");
}

}  // namespace
