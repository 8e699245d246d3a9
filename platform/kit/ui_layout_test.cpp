// Layout of containers, measured with fixed text metrics (12px default font:
// 6px per narrow character, 12px lines).
#include <gtest/gtest.h>

#include "platform/kit/test_kit.h"

using namespace DuiLib;
using namespace kittest;

namespace {

// Checks the rectangles that the kit's layouts and lists give their children, and how events drag
// and scroll them. Lay builds a control tree from XML into the fixture's manager pm and places the
// root in a w x h rectangle; the tests then look controls up by name and compare their rectangles
// as "left,top,right,bottom" strings. The drag and scroll tests hand made-up events straight to a
// control through Ev and Send. Some tests call SetPos again with the same rectangle, because a
// size set after Lay reaches the neighbouring controls with that new layout.
class LayoutTest : public KitTest {
 protected:
  // Builds the layout into a window-less manager and lays it out in w x h.
  CControlUI* Lay(const std::wstring& xml, int w, int h) {
    CDialogBuilder builder;
    CControlUI* root = builder.Create(xml.c_str(), nullptr, nullptr, &pm);
    // EXPECT rather than ASSERT: gtest's ASSERT macros return without a value, which a function
    // returning a pointer can't do. The null return below ends a failed build instead.
    EXPECT_NE(root, nullptr) << WideToUtf8(builder.GetLastErrorMessage().str());
    if (!root) return nullptr;
    pm.AttachDialog(root);
    // The layout runs in this call, so a test may read Pos as soon as Lay returns.
    root->SetPos(RECT{0, 0, w, h});
    return root;
  }
  RECT Pos(const wchar_t* name) {
    CControlUI* c = pm.FindControl(name);
    EXPECT_NE(c, nullptr) << WideToUtf8(name);
    // A missing name fails the test but yields a zero rectangle, so the remaining comparisons
    // still run instead of reading through null.
    return c ? c->GetPos() : RECT{};
  }
  static std::string Str(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
  }
  CPaintManagerUI pm;
};

}  // namespace

TEST_F(LayoutTest, VerticalFixedStretchPaddingAndLimits) {
  Lay(LR"(<VerticalLayout inset="10,5,10,5" childpadding="4">
    <Control name="a" height="20"/>
    <Control name="b" padding="3,2,3,2"/>
    <Control name="c" height="30" width="50"/>
    <Control name="d" maxheight="40"/>
    <Control name="e" visible="false" height="100"/>
  </VerticalLayout>)",
      200, 300);
  // 290 high inside; fixed 20 + 30 + paddings 4 + child gaps 3*4 = 66; two stretch get 112 each
  EXPECT_EQ(Str(Pos(L"a")), "10,5,190,25");
  // The row above ends at 25; the gap of 4 and the top padding of 2 give 31, and the share of 112
  // ends at 143. The side padding of 3 cuts 10..190 to 13..187.
  EXPECT_EQ(Str(Pos(L"b")), "13,31,187,143");
  // Below the padded control: 143 + its bottom padding 2 + gap 4 = 149. The fixed width keeps it
  // 50 wide from the inset's left edge.
  EXPECT_EQ(Str(Pos(L"c")), "10,149,60,179");
  // It starts at 179 + 4 = 183 and would reach 295, but maxheight 40 ends it at 223. The hidden
  // control takes neither height nor a gap, hence three gaps for four visible children.
  EXPECT_EQ(Str(Pos(L"d")), "10,183,190,223");  // the last stretch takes the rest, cut to its maximum
}

TEST_F(LayoutTest, HorizontalSharesRemainderAndFloatsAtFixedPlaces) {
  Lay(LR"(<HorizontalLayout childpadding="2">
    <Control name="a" width="40"/>
    <Control name="b"/>
    <Control name="c"/>
    <Control name="f" float="true" pos="5,6,25,16"/>
    <Control name="g" float="true" pos="-30,-20,0,0"/>
  </HorizontalLayout>)",
      101, 50);
  // 101 - 40 - 2*2 = 57 for two: 28 and the last 29
  EXPECT_EQ(Str(Pos(L"a")), "0,0,40,50");
  // 40 + gap 2 = 42, and 28 wide ends at 70. The odd pixel of 57 goes to the next one, which runs
  // from 72 to the right edge at 101.
  EXPECT_EQ(Str(Pos(L"b")), "42,0,70,50");
  EXPECT_EQ(Str(Pos(L"c")), "72,0,101,50");
  EXPECT_EQ(Str(Pos(L"f")), "5,6,25,16");
  // 101 - 30 = 71 and 50 - 20 = 30; the zero right and bottom come out as the container's own
  // edges.
  EXPECT_EQ(Str(Pos(L"g")), "71,30,101,50");  // negative places count from the right and bottom
}

TEST_F(LayoutTest, LabelsAndButtonsEstimateFromTheFont) {
  Lay(LR"(<VerticalLayout>
    <Label name="l" text="abc"/>
    <Button name="b" text="abc"/>
    <Edit name="e"/>
    <Combo name="c"/>
  </VerticalLayout>)",
      100, 200);
  // No height is given in the markup, so each control's height is its text line of 12 plus a
  // margin of its own kind.
  EXPECT_EQ(Pos(L"l").bottom - Pos(L"l").top, 16);  // line + 4
  EXPECT_EQ(Pos(L"b").bottom - Pos(L"b").top, 20);  // line + 8
  EXPECT_EQ(Pos(L"e").bottom - Pos(L"e").top, 18);  // line + 6
  EXPECT_EQ(Pos(L"c").bottom - Pos(L"c").top, 24);  // line + 12
}

TEST_F(LayoutTest, TilesFillRowsAndCentreFixedTiles) {
  Lay(LR"(<TileLayout columns="3" childpadding="10">
    <Control name="t0" height="20"/>
    <Control name="t1" height="30"/>
    <Control name="t2" height="20" width="20"/>
    <Control name="t3" height="25"/>
  </TileLayout>)",
      320, 200);
  // cells of (320 - 20) / 3 = 100; rows as tall as their tallest tile
  EXPECT_EQ(Str(Pos(L"t0")), "0,0,100,20");
  EXPECT_EQ(Str(Pos(L"t1")), "110,0,210,30");
  // The third cell starts at 2 * (100 + 10) = 220; a tile 20 wide is centred in its 100 pixels, 40
  // in from the left.
  EXPECT_EQ(Str(Pos(L"t2")), "260,0,280,20");
  // The fourth tile opens a second row below the tallest tile of the first: 30 + gap 10 = 40.
  EXPECT_EQ(Str(Pos(L"t3")), "0,40,100,65");
}

TEST_F(LayoutTest, TabPagesShowOneAndTellWhichWasSelected) {
  NotifyLog log;
  pm.AddNotifier(&log);
  Lay(LR"(<TabLayout name="tabs" selectedid="1">
    <Control name="p0"/><Control name="p1"/><Control name="p2"/>
  </TabLayout>)",
      100, 100);
  auto* tabs = static_cast<CTabLayoutUI*>(pm.FindControl(L"tabs"));
  EXPECT_EQ(tabs->GetCurSel(), 1);
  EXPECT_TRUE(pm.FindControl(L"p1")->IsVisible());
  EXPECT_FALSE(pm.FindControl(L"p0")->IsVisible());
  // Drops whatever building and laying out sent, so the counts below belong to the SelectItem
  // calls alone.
  log.notes.clear();
  EXPECT_TRUE(tabs->SelectItem(2, false));
  EXPECT_TRUE(pm.FindControl(L"p2")->IsVisible());
  EXPECT_FALSE(pm.FindControl(L"p1")->IsVisible());
  auto sel = log.Of(L"tabselect");
  ASSERT_EQ(sel.size(), 1u);
  EXPECT_EQ(sel[0].code, UINOTIFY_TABSELECT);
  // wParam carries the page now shown and lParam the one shown before it.
  EXPECT_EQ(sel[0].wParam, 2u);
  EXPECT_EQ(sel[0].lParam, 1);
  // The three pages are 0 to 2, so index 3 is refused.
  EXPECT_FALSE(tabs->SelectItem(3));
  EXPECT_TRUE(tabs->SelectItem(2));
  EXPECT_EQ(log.Of(L"tabselect").size(), 1u);  // the page already shown: nothing to tell
  // The log is local to this test while pm belongs to the fixture and lives longer, so the manager
  // must let go of the pointer here.
  pm.RemoveNotifier(&log);
}

TEST_F(LayoutTest, ScrollRangeFollowsContentOrTheRequiredHeight) {
  Lay(LR"(<VerticalLayout name="box" vscrollbar="true">
    <Control name="a" height="80"/><Control name="b" height="80"/><Control name="c" height="80"/>
  </VerticalLayout>)",
      100, 100);
  auto* box = static_cast<CContainerUI*>(pm.FindControl(L"box"));
  // Three rows of 80 make 240, of which 100 are in view: 140 left to scroll.
  EXPECT_EQ(box->GetScrollRange().cy, 140);
  EXPECT_EQ(Pos(L"a").right, 100 - CScrollBarUI::kDefaultSize);
  box->SetScrollPos(SIZE{0, 50});
  // The second row lies at 80 unscrolled and moves up by 50.
  EXPECT_EQ(Pos(L"b").top, 30);
  box->SetScrollPos(SIZE{0, 500});
  EXPECT_EQ(box->GetScrollPos().cy, 140);
  box->SetAllNeedHeight(1000);
  // The same rectangle again, just to make the layout take in the new height: 1000 - 100 = 900.
  box->SetPos(box->GetPos());
  EXPECT_EQ(box->GetScrollRange().cy, 900);
  box->SetAllNeedHeight(0);  // everything fits: no range at all
  box->SetPos(box->GetPos());
  EXPECT_EQ(box->GetScrollRange().cy, 0);
  EXPECT_FALSE(box->GetVerticalScrollBar()->IsVisible());
}

TEST_F(LayoutTest, FindControlByPointPrefersTheTopmostChild) {
  Lay(LR"(<Container name="root">
    <Control name="under"/>
    <Control name="over" float="true" pos="10,10,30,30"/>
  </Container>)",
      100, 100);
  EXPECT_EQ(pm.FindControl(POINT{15, 15})->GetName(), L"over");
  EXPECT_EQ(pm.FindControl(POINT{50, 50})->GetName(), L"under");
  // The floating control covers 10..30 both ways and lies over one that fills the container. Once
  // hidden it is passed over and the point falls through to the one below.
  pm.FindControl(L"over")->SetVisible(false);
  EXPECT_EQ(pm.FindControl(POINT{15, 15})->GetName(), L"under");
}

TEST_F(LayoutTest, AListTakesTheLayoutsHeaderInPlaceOfItsOwn) {
  CControlUI* root = Lay(LR"(<List name="list">
    <ListHeader height="30"><ListHeaderItem text="a" width="100"/><ListHeaderItem text="b" width="60"/></ListHeader>
    <ListContainerElement name="r0" height="34"/>
  </List>)",
                         400, 300);
  auto* list = static_cast<CListUI*>(root);
  // Called with the base class's name because the list's own GetCount counts rows; this one counts
  // the list's direct children.
  EXPECT_EQ(list->CVerticalLayoutUI::GetCount(), 2);  // one header and the body
  EXPECT_EQ(Str(list->GetHeader()->GetPos()), "0,0,400,30");
  EXPECT_EQ(Str(Pos(L"r0")), "0,30,400,64");  // the first row right below the header
  EXPECT_EQ(list->GetListInfo()->nColumns, 2);
  // The second column starts where the first one's width of 100 ends.
  EXPECT_EQ(list->GetListInfo()->rcColumn[1].left, 100);
}

namespace {

TEventUI Ev(int type, POINT pt = {}, TCHAR key = 0, WPARAM wParam = 0) {
  TEventUI e;
  e.Type = type;
  e.ptMouse = pt;
  e.chKey = key;
  e.wParam = wParam;
  return e;
}

// Takes the event by value because DoEvent wants a changeable reference: temporaries can be sent,
// and the events in the const step tables stay as they are.
void Send(CControlUI* c, TEventUI e) { c->DoEvent(e); }

}  // namespace

TEST_F(LayoutTest, SeparatorsDragTheLayoutsEdge) {
  CControlUI* root = Lay(LR"(<VerticalLayout>
    <VerticalLayout name="top" height="50" sepheight="4" sepimm="true"/>
    <HorizontalLayout name="row">
      <HorizontalLayout name="left" width="60" sepwidth="4"/>
      <Control name="right"/>
    </HorizontalLayout>
  </VerticalLayout>)",
                         200, 200);
  // Immediate mode: the bottom edge follows the pointer at once.
  CControlUI* top = pm.FindControl(L"top");
  // The separator covers 46..50 at the bottom of the 50 high layout, so 48 hits it. The move of 20
  // to 68 then makes the height 70.
  Send(top, Ev(UIEVENT_BUTTONDOWN, POINT{10, 48}));
  Send(top, Ev(UIEVENT_MOUSEMOVE, POINT{10, 68}));
  EXPECT_EQ(Str(Pos(L"top")), "0,0,200,70");
  EXPECT_EQ(top->GetFixedHeight(), 70);
  Send(top, Ev(UIEVENT_BUTTONUP, POINT{10, 68}));
  Send(top, Ev(UIEVENT_MOUSEMOVE, POINT{10, 90}));  // released: no longer dragged
  EXPECT_EQ(top->GetFixedHeight(), 70);

  // A press beside the separator drags nothing.
  CControlUI* left = pm.FindControl(L"left");
  // The separator covers x 56..60; a press at 10 is well outside it.
  Send(left, Ev(UIEVENT_BUTTONDOWN, POINT{10, 75}));
  Send(left, Ev(UIEVENT_MOUSEMOVE, POINT{30, 75}));
  EXPECT_EQ(left->GetFixedWidth(), 60);
  // Otherwise the new edge is only drawn until the release places it.
  root->SetPos(RECT{0, 0, 200, 200});
  Send(left, Ev(UIEVENT_BUTTONDOWN, POINT{58, 75}));
  Send(left, Ev(UIEVENT_MOUSEMOVE, POINT{78, 75}));
  // The new width, 60 + 20, is already stored, while the rectangle keeps its old edge until the
  // button goes up.
  EXPECT_EQ(left->GetFixedWidth(), 80);
  EXPECT_EQ(Pos(L"left").right, 60);
  Send(left, Ev(UIEVENT_BUTTONUP, POINT{78, 75}));
  EXPECT_EQ(Pos(L"left").right, 80);
  // The release moved just the dragged layout; its neighbour starts at the new edge 80 after the
  // row is laid out again.
  root->SetPos(RECT{0, 0, 200, 200});
  EXPECT_EQ(Str(Pos(L"right")), "80,70,200,200");
}

TEST_F(LayoutTest, LeadingSeparatorsDragTheFirstEdgeWithinTheLimits) {
  CControlUI* root = Lay(LR"(<VerticalLayout>
    <Control height="50"/>
    <VerticalLayout name="top" height="60" sepheight="-4" sepimm="true" minheight="40"/>
    <HorizontalLayout name="row">
      <Control width="50"/>
      <HorizontalLayout name="mid" width="60" sepwidth="-4" sepimm="true" minwidth="30"/>
      <Control name="right"/>
    </HorizontalLayout>
  </VerticalLayout>)",
                         200, 200);
  auto* top = static_cast<CVerticalLayoutUI*>(pm.FindControl(L"top"));
  auto* mid = static_cast<CHorizontalLayoutUI*>(pm.FindControl(L"mid"));
  ASSERT_NE(top, nullptr);
  ASSERT_NE(mid, nullptr);
  // The separator lies along the leading edge, or the trailing one; never
  // wider than the layout.
  struct Thumb {
    CLineLayoutUI* layout;
    int sep;
    const char* rect;
  };
  // At this point one layout covers y 50..110 and the other x 50..110. A separator of -4 gives the
  // first 4 pixels, 4 the last 4, and 100 or -100 is cut to the whole 60.
  const Thumb thumbs[] = {{top, -4, "0,50,200,54"},   {top, 4, "0,106,200,110"}, {top, 100, "0,50,200,110"},
                          {top, -100, "0,50,200,110"}, {mid, -4, "50,110,54,200"}, {mid, 4, "106,110,110,200"},
                          {mid, 100, "50,110,110,200"}, {mid, -100, "50,110,110,200"}};
  for (const Thumb& t : thumbs) {
    if (t.layout == top) top->SetSepHeight(t.sep);
    else mid->SetSepWidth(t.sep);
    EXPECT_EQ(Str(t.layout->GetThumbRect()), t.rect) << t.sep;
  }
  // The table ends with widths of 100 and -100, so the leading separators the drags below need are
  // put back.
  top->SetSepHeight(-4);
  mid->SetSepWidth(-4);

  // Up grows the layout; down shrinks it no lower than its least height.
  Send(top, Ev(UIEVENT_BUTTONDOWN, POINT{10, 52}));
  // The pointer goes up by 10: the top edge moves from 50 to 40 and the bottom stays at 110.
  Send(top, Ev(UIEVENT_MOUSEMOVE, POINT{10, 42}));
  EXPECT_EQ(Str(Pos(L"top")), "0,40,200,110");
  EXPECT_EQ(top->GetFixedHeight(), 70);
  // 48 further down would leave 70 - 48 = 22, so the minimum of 40 takes over.
  Send(top, Ev(UIEVENT_MOUSEMOVE, POINT{10, 90}));
  EXPECT_EQ(top->GetFixedHeight(), 40);
  Send(top, Ev(UIEVENT_BUTTONUP, POINT{10, 90}));

  // Sideways the same, down to the least width.
  Send(mid, Ev(UIEVENT_BUTTONDOWN, POINT{52, 150}));
  Send(mid, Ev(UIEVENT_MOUSEMOVE, POINT{22, 150}));
  EXPECT_EQ(mid->GetFixedWidth(), 90);
  // From 22 to 122 is 100 to the right, more than the 90 there are, so the minimum of 30 is left.
  Send(mid, Ev(UIEVENT_MOUSEMOVE, POINT{122, 150}));
  EXPECT_EQ(mid->GetFixedWidth(), 30);
  Send(mid, Ev(UIEVENT_BUTTONUP, POINT{122, 150}));
  root->SetPos(RECT{0, 0, 200, 200});
  EXPECT_EQ(Str(Pos(L"top")), "0,50,200,90");
  EXPECT_EQ(Str(Pos(L"mid")), "50,90,80,200");
  EXPECT_EQ(Str(Pos(L"right")), "80,90,200,200");
}

TEST_F(LayoutTest, KeysAndTheWheelScrollTheBarThatCanScroll) {
  Lay(LR"(<VerticalLayout>
    <VerticalLayout name="box" vscrollbar="true" height="100">
      <Control name="a" height="80"/><Control name="b" height="80"/><Control name="c" height="80"/>
    </VerticalLayout>
    <HorizontalLayout name="row" hscrollbar="true" height="100">
      <Control width="80"/><Control width="80"/><Control width="80"/>
    </HorizontalLayout>
  </VerticalLayout>)",
      100, 200);
  struct Step {
    TEventUI event;
    int pos;
  };
  auto key = [](int vk) { return Ev(UIEVENT_KEYDOWN, POINT{}, static_cast<TCHAR>(vk)); };
  // The direction travels in the low word of wParam, as one of the SB_LINE codes.
  auto wheel = [](WORD code) { return Ev(UIEVENT_SCROLLWHEEL, POINT{}, 0, MAKEWPARAM(code, 0)); };
  // Down the vertical bar: a page is the box's height, a line a text line and its gap.
  auto* box = static_cast<CContainerUI*>(pm.FindControl(L"box"));
  // The steps build on one another: 0 + 100, less a line of 12 + 8 = 20 gives 80, then the end at
  // 240 - 100 = 140, and so on. A letter key leaves the position alone.
  const Step down[] = {{key(VK_NEXT), 100}, {key(VK_UP), 80},  {key(VK_END), 140}, {wheel(SB_LINEUP), 120},
                       {key(VK_HOME), 0},   {key('A'), 0},     {wheel(SB_LINEDOWN), 20}};
  for (const Step& s : down) {
    Send(box, s.event);
    EXPECT_EQ(box->GetScrollPos().cy, s.pos) << s.event.Type << " " << static_cast<int>(s.event.chKey);
  }
  // Without a vertical bar the same keys move sideways, 8 pixels a line.
  auto* row = static_cast<CContainerUI*>(pm.FindControl(L"row"));
  // Here too each step starts from the last: 8, then a page of 100 makes 108, and one line back
  // makes 100.
  const Step across[] = {{key(VK_DOWN), 8}, {key(VK_NEXT), 108}, {wheel(SB_LINEUP), 100}, {key(VK_END), 140},
                         {key(VK_HOME), 0}};
  for (const Step& s : across) {
    Send(row, s.event);
    EXPECT_EQ(row->GetScrollPos().cx, s.pos) << s.event.Type << " " << static_cast<int>(s.event.chKey);
  }
}

TEST_F(LayoutTest, SubControlsAreSetByName) {
  auto* box = static_cast<CContainerUI*>(Lay(LR"(<VerticalLayout><Control name="a"/></VerticalLayout>)", 100, 100));
  EXPECT_TRUE(box->SetSubControlText(L"a", L"hello"));
  EXPECT_TRUE(box->SetSubControlFixedHeight(L"a", 12));
  EXPECT_TRUE(box->SetSubControlFixedWdith(L"a", 34));
  EXPECT_TRUE(box->SetSubControlUserData(L"a", L"data"));
  CControlUI* a = pm.FindControl(L"a");
  EXPECT_EQ(box->GetSubControlText(L"a"), L"hello");
  EXPECT_EQ(a->GetFixedHeight(), 12);
  EXPECT_EQ(a->GetFixedWidth(), 34);
  EXPECT_EQ(a->GetUserData(), L"data");
  // A name that no child has is reported as false and changes nothing.
  EXPECT_FALSE(box->SetSubControlText(L"none", L"x"));
  EXPECT_FALSE(box->SetSubControlUserData(L"none", L"x"));
}
