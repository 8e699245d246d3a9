// The slide switch, the segmented bar and the customisable option.
#include "kitext/controls_test_util.h"
#include "kitext/switch_controls.h"

namespace {

using namespace DuiLib;
using ctltest::ControlsTest;

// A switch 60 wide with a 20-pixel thumb: the track range R is 40.
const wchar_t* kSwitchLayout = LR"(<Window size="200,100"><VerticalLayout>
  <SlideSwitch name="sw" width="60" height="20" thumbwidth="20" bkcloseimage="btn.png" bkopenimage="fg.png"
               thumbnormalimage="two.png"/>
  <Control/>
</VerticalLayout></Window>)";

class SwitchTest : public ControlsTest {};

TEST_F(SwitchTest, ReleasingTheThumbSlidesToTheNearerEnd) {
  struct Case {
    int moveBy;  // from a press in the thumb's middle
    int state;
    int rest;
  } cases[] = {{20, 0, 0}, {21, 1, 40}, {200, 1, 40}, {-30, 0, 0}, {5, 0, 0}, {35, 1, 40}};
  for (const auto& c : cases) {
    Open(kSwitchLayout, 200, 100);
    auto* sw = Find<CSlideSwitchUI>(L"sw");
    Press(POINT{10, 10});
    Move(POINT{10 + c.moveBy, 10});
    EXPECT_EQ(sw->GetThumbPos(), std::clamp(c.moveBy, 0, 40)) << c.moveBy;
    Release(POINT{10 + c.moveBy, 10});
    auto notes = Notes(L"slideswitch");
    ASSERT_EQ(notes.size(), 1u) << c.moveBy;
    EXPECT_EQ(notes[0].code, 113);
    EXPECT_EQ(static_cast<int>(notes[0].wParam), c.state) << c.moveBy;
    EXPECT_EQ(sw->IsSwitchOpen(), c.state);
    // Five pixels every 10 ms until the end of the track.
    for (int i = 0; i < 10; ++i) Advance(10);
    EXPECT_EQ(sw->GetThumbPos(), c.rest) << c.moveBy;
  }
}

TEST_F(SwitchTest, APressOutsideTheThumbIsNoDrag) {
  Open(kSwitchLayout, 200, 100);
  auto* sw = Find<CSlideSwitchUI>(L"sw");
  Press(POINT{45, 10});
  Move(POINT{55, 10});
  Release(POINT{55, 10});
  EXPECT_EQ(sw->GetThumbPos(), 0);
  EXPECT_TRUE(Notes(L"slideswitch").empty());
  // A disabled switch takes no drag and drops its state.
  Move(POINT{10, 10});
  EXPECT_NE(sw->GetButtonState() & UISTATE_HOT, 0u);
  sw->SetEnabled(false);
  EXPECT_EQ(sw->GetButtonState(), 0u);
  Press(POINT{10, 10});
  Move(POINT{50, 10});
  Release(POINT{50, 10});
  EXPECT_EQ(sw->GetThumbPos(), 0);
  EXPECT_TRUE(Notes(L"slideswitch").empty());
}

TEST_F(SwitchTest, TheStateSetterPlacesTheThumbOnTheTrackAsItIsNow) {
  CSlideSwitchUI loose;
  loose.SetSwitchState(1);
  EXPECT_EQ(loose.GetThumbPos(), -15);  // no size yet
  Open(kSwitchLayout, 200, 100);
  auto* sw = Find<CSlideSwitchUI>(L"sw");
  sw->SetSwitchState(1);
  EXPECT_EQ(sw->GetThumbPos(), 40);
  EXPECT_EQ(sw->IsSwitchOpen(), 1);
  RECT thumb = sw->GetThumbRect();
  EXPECT_EQ(thumb.left, 40);
  EXPECT_EQ(thumb.right, 60);
  sw->SetSwitchState(0);
  EXPECT_EQ(sw->GetThumbPos(), 0);
}

TEST_F(SwitchTest, TheTrackShowsOneSideAtRestAndBothWhileMoving) {
  Open(kSwitchLayout, 200, 100);
  auto* sw = Find<CSlideSwitchUI>(L"sw");
  // At rest the side's picture covers the whole control, source part and all.
  sw->SetBkOpenImage(L"file='fg.png' source='0,0,5,10'");
  sw->SetSwitchState(1);
  {
    kittest::DrawLog draws;
    window->Paint();
    auto images = draws.Images();
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].name, L"fg.png");
    EXPECT_EQ(images[0].rc.right - images[0].rc.left, 60);
    EXPECT_EQ(images[0].source.right, 5);
    EXPECT_EQ(images[1].name, L"two.png");
    EXPECT_EQ(images[1].rc.left, 40);
  }
  sw->SetThumbPos(15);
  sw->Invalidate();
  kittest::DrawLog draws;
  window->Paint();
  auto images = draws.Images();
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(images[0].name, L"fg.png");  // open, left of the thumb's middle
  EXPECT_EQ(images[0].rc.right, 25);
  EXPECT_EQ(images[1].name, L"btn.png");  // closed, right of it
  EXPECT_EQ(images[1].rc.left, 25);
  EXPECT_EQ(images[1].rc.right, 60);
}

// ---------------------------------------------------------------- segmented bar

const wchar_t* kBarLayout = LR"(<Window size="400,100"><VerticalLayout>
  <Segmetation name="bar" width="300" height="30">
    <SegmetationItem name="s0" width="100" dragable="true"/>
    <SegmetationItem name="s1" width="100" dragable="true"/>
    <SegmetationItem name="s2" width="100" dragable="true" sepwidth="-6"/>
  </Segmetation>
  <Control/>
</VerticalLayout></Window>)";

class SegmentTest : public ControlsTest {
 protected:
  std::vector<int> Widths() {
    std::vector<int> out;
    for (const wchar_t* n : {L"s0", L"s1", L"s2"}) {
      RECT rc = window->Find(n)->GetPos();
      out.push_back(rc.right - rc.left);
    }
    return out;
  }
};

TEST_F(SegmentTest, DraggingASeparatorResizesTheNeighboursAndKeepsTheBarFull) {
  struct Case {
    int grip;  // x of the press
    int moveBy;
    std::vector<int> widths;
  } cases[] = {
      {98, 30, {130, 70, 100}},     // s0's right edge, to the right
      {98, -30, {70, 130, 100}},    // and back to the left
      {98, 250, {184, 16, 100}},    // s1 stops at its minimum width
      {95, -95, {24, 176, 100}},    // the last step would go below s0's minimum
      {92, 40, {140, 60, 100}},     // 4 pixels inwards still takes the drag
      {203, 20, {100, 100, 100}},   // s2's separator is at its left edge, but it is the last item
  };
  for (const auto& c : cases) {
    Open(kBarLayout);
    Press(POINT{c.grip, 15});
    for (int x = 1; x <= 5; ++x) Move(POINT{c.grip + c.moveBy * x / 5, 15});
    Release(POINT{c.grip + c.moveBy, 15});
    window->Paint();
    auto widths = Widths();
    EXPECT_EQ(widths, c.widths) << c.grip << " by " << c.moveBy;
    EXPECT_EQ(widths[0] + widths[1] + widths[2], 300);
  }
  // A press away from the separator is no drag.
  Open(kBarLayout);
  Press(POINT{50, 15});
  Move(POINT{90, 15});
  Release(POINT{90, 15});
  window->Paint();
  EXPECT_EQ(Widths(), (std::vector<int>{100, 100, 100}));
  auto* s2 = Find<CSegmetationItemUI>(L"s2");
  RECT sep = s2->GetThumbRect();
  EXPECT_EQ(sep.right - sep.left, 6);
  EXPECT_EQ(sep.left, s2->GetPos().left);
}

TEST_F(SegmentTest, TheItemsFillTheBarAndANarrowBarLeavesThemAlone) {
  Open(LR"(<Window size="400,100"><VerticalLayout>
    <Segmetation name="bar" height="30">
      <SegmetationItem name="s0" width="100"/><SegmetationItem name="s1" width="100"/>
      <SegmetationItem name="s2" width="100"/>
    </Segmetation>
  </VerticalLayout></Window>)");
  // 400 wide: the last item takes the rest.
  EXPECT_EQ(Widths(), (std::vector<int>{100, 100, 200}));
  auto* bar = Find<CSegmetationUI>(L"bar");
  bar->SetFixedWidth(250);
  window->Paint();
  EXPECT_EQ(Widths(), (std::vector<int>{100, 100, 50}));
  // Narrower than the minimum widths together (3 x 16): nothing moves.
  bar->SetFixedWidth(40);
  window->Paint();
  EXPECT_EQ(Widths(), (std::vector<int>{100, 100, 50}));
}

// ---------------------------------------------------------------- customisable option

TEST_F(ControlsTest, GroupedOptionsTellOnlyWhenSelectedAndUngroupedOnesAlways) {
  Open(LR"(<Window size="200,100"><HorizontalLayout>
    <CustomizationOption name="a" group="g" width="20"/><CustomizationOption name="b" group="g" width="20"/>
    <CustomizationOption name="c" width="20"/><Control/>
  </HorizontalLayout></Window>)");
  auto* a = Find<CCustomizationOptionUI>(L"a");
  auto* b = Find<CCustomizationOptionUI>(L"b");
  auto* c = Find<CCustomizationOptionUI>(L"c");
  window->log.notes.clear();
  a->SetAttribute(L"selected", L"false");
  EXPECT_TRUE(Notes(L"selectchanged").empty());
  a->Selected(true);
  b->Selected(true);
  EXPECT_FALSE(a->IsSelected());
  auto notes = Notes(L"selectchanged");
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[1].sender, L"b");
  EXPECT_EQ(notes[1].code, 80);
  c->Selected(false);
  c->Selected(false);  // told even when nothing changes
  c->Selected(true);
  notes = Notes(L"selectchanged");
  ASSERT_EQ(notes.size(), 5u);
  EXPECT_EQ(notes[2].wParam, 0u);
  EXPECT_EQ(notes[4].wParam, 1u);
  // A click selects a grouped option and flips an ungrouped one.
  window->Click(L"a");
  EXPECT_TRUE(a->IsSelected());
  EXPECT_FALSE(b->IsSelected());
  window->Click(L"a");
  EXPECT_TRUE(a->IsSelected());
  window->Click(L"c");
  EXPECT_FALSE(c->IsSelected());
  // Leaving the group.
  a->SetGroup(nullptr);
  EXPECT_STREQ(a->GetGroup(), L"");
  b->Selected(true);
  EXPECT_TRUE(a->IsSelected());
}

TEST_F(ControlsTest, TheOptionPaintsItsSelectedStatesAndNoText) {
  Open(LR"(<Window size="200,100"><HorizontalLayout>
    <CustomizationOption name="o" text="never drawn" width="40" normalimage="btn.png" selectedimage="fg.png"
                         foreimage="two.png" selectedbkcolor="#FF102030"/><Control/>
  </HorizontalLayout></Window>)");
  auto* o = Find<CCustomizationOptionUI>(L"o");
  auto paint = [&] {
    kittest::DrawLog draws;
    o->Invalidate();
    window->Paint();
    return draws.records;
  };
  auto names = [](const std::vector<DrawRecord>& records) {
    std::vector<std::wstring> out;
    for (const auto& r : records)
      if (r.kind == DrawRecord::Image || r.kind == DrawRecord::Text) out.push_back(r.name.str());
    return out;
  };
  EXPECT_EQ(names(paint()), (std::vector<std::wstring>{L"btn.png", L"two.png"}));
  o->Selected(true, false);
  EXPECT_EQ(names(paint()), (std::vector<std::wstring>{L"fg.png", L"two.png"}));
  // Without a selected picture the colour stands for it, and nothing else is painted.
  o->SetSelectedImage(L"");
  auto records = paint();
  EXPECT_TRUE(names(records).empty());
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().color, 0xFF102030u);
  // A selected picture that fails is forgotten and the state pictures stand in.
  o->SetSelectedImage(L"missing.png");
  EXPECT_EQ(names(paint()), (std::vector<std::wstring>{L"btn.png", L"two.png"}));
  EXPECT_STREQ(o->GetSelectedImage(), L"");
}

}  // namespace
