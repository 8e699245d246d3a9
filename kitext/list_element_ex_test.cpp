// The cell strip of list rows: children placed from the right (or plain ones
// from the left), the text ending at the last child placed, the air items
// shown on hover by their hover bits, and multi-line text broken by the
// font's metrics (fixed metrics: 6 pixels per ASCII character, 12 per other,
// lines 12 high).
#include "kitext/list_element_ex.h"

#include <gtest/gtest.h>

#include "kitext/register_lists.h"
#include "platform/kit/test_kit.h"

using namespace DuiLib;
using namespace kittest;

namespace {

class CellStripTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    RegisterListControls();
  }
};

CControlUI* Child(int width, RECT padding = {}, int height = 0) {
  auto* c = new CControlUI;
  c->SetFixedWidth(width);
  if (height) c->SetFixedHeight(height);
  c->SetPadding(padding);
  return c;
}

std::vector<RECT> Positions(CListElementEx& e) {
  std::vector<RECT> out;
  for (int i = 0; i < e.GetCount(); ++i) out.push_back(e.GetItemAt(i)->GetPos());
  return out;
}

}  // namespace

TEST_F(CellStripTest, ChildrenArePlacedFromTheRightAndTheTextEndsAtTheLastOne) {
  struct Case {
    const char* what;
    int leave;
    bool direct;
    bool airLast;
    std::vector<std::pair<int, int>> expected;  // left, right of each child
    int textLimit;
  } cases[] = {
      {"from the right", 0, false, false, {{284, 300}, {264, 280}, {240, 260}}, 240},
      {"leave position", 10, false, false, {{274, 290}, {254, 270}, {230, 250}}, 230},
      {"plain ones from the left", 10, true, false, {{10, 26}, {30, 46}, {50, 70}}, 50},
      {"air item still from the right", 0, true, true, {{0, 16}, {20, 36}, {280, 300}}, 280},
  };
  for (const auto& c : cases) {
    CListElementEx e;
    e.SetChildPadding(4);
    e.SetLeavePos(c.leave);
    e.SetShowDirect(c.direct);
    e.Add(Child(16));
    e.Add(Child(16));
    e.Add(Child(20));
    if (c.airLast) e.GetItemAt(2)->setAirLayout(true);
    e.SetPos(RECT{0, 0, 300, 30});
    auto pos = Positions(e);
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(pos[i].left, c.expected[i].first) << c.what << " child " << i;
      EXPECT_EQ(pos[i].right, c.expected[i].second) << c.what << " child " << i;
    }
    EXPECT_EQ(e.GetTextLimit(), c.textLimit) << c.what;
  }
}

TEST_F(CellStripTest, ChildrenAreCentredOrTopPaddedAndWidthlessOnesShareTheRest) {
  CListElementEx e;
  e.Add(Child(20, RECT{}, 10));          // centred: (30 - 10) / 2
  e.Add(Child(20, RECT{0, 4, 0, 0}, 10));  // top padding wins
  e.Add(Child(0));                       // shares what is left: 300 - 40
  e.SetPos(RECT{0, 100, 300, 130});
  auto pos = Positions(e);
  EXPECT_EQ(pos[0].top, 110);
  EXPECT_EQ(pos[0].bottom, 120);
  EXPECT_EQ(pos[1].top, 104);
  EXPECT_EQ(pos[2].right - pos[2].left, 260);
  EXPECT_EQ(pos[2].bottom - pos[2].top, 30);
  // Without children nothing is placed and the text has no limit.
  CListElementEx empty;
  empty.SetPos(RECT{0, 0, 100, 20});
  EXPECT_EQ(empty.GetTextLimit(), 0);
  EXPECT_EQ(empty.GetChildItemControl(0), nullptr);
}

TEST_F(CellStripTest, HoverBitsDecideWhichAirItemsShow) {
  CListElementEx e;
  auto* shown = Child(10);
  auto* hidden = Child(10);
  hidden->SetVisible(false);
  auto* plain = Child(10);
  auto* floating = Child(10);
  for (CControlUI* c : {shown, hidden, floating}) c->setAirLayout(true);
  floating->SetFloat(true);
  floating->SetVisible(false);
  e.Add(shown);
  e.Add(hidden);
  e.Add(plain);
  e.Add(floating);
  EXPECT_TRUE(e.GetHoverBit(0));
  EXPECT_FALSE(e.GetHoverBit(1));

  e.ChildVisible(false);
  EXPECT_FALSE(shown->IsVisible());
  EXPECT_TRUE(plain->IsVisible());  // not an air item: never touched
  e.ChildVisible(true);
  EXPECT_TRUE(shown->IsVisible());
  EXPECT_FALSE(hidden->IsVisible());   // added hidden: its bit is clear
  EXPECT_FALSE(floating->IsVisible());  // floating: never touched

  e.SetChildAirItemVisible(1, true);
  e.ChildVisible(true, false);
  EXPECT_TRUE(hidden->IsVisible());
  e.SetChildAirItemVisible(7, true);  // out of range: nothing
  e.SetChildItemVisible(-1, false);
  e.SetChildItemText(2, L"size");
  EXPECT_EQ(plain->GetText(), L"size");
  EXPECT_EQ(e.GetChildItemControl(-1), nullptr);
  EXPECT_EQ(e.GetChildItemControl(e.GetCount()), nullptr);
  EXPECT_EQ(e.GetChildItemControl(2), plain);
}

// A row whose hover buttons come and go under the pointer: with "holdhover"
// the plain children (a name that takes the rest, an arrow after it) stand
// where they stood whether the buttons show or not, and the buttons take
// the room held for them; an air item whose bit is clear holds nothing.
TEST_F(CellStripTest, HeldHoverRoomKeepsEveryChildInPlace) {
  for (const bool hold : {false, true}) {
    SCOPED_TRACE(hold ? "held" : "not held");
    CListElementEx e;
    e.SetChildPadding(4);
    e.SetShowDirect(true);
    e.SetAttribute(L"holdhover", hold ? L"true" : L"false");
    auto* name = Child(0);
    auto* arrow = Child(20);
    auto* remove = Child(36, RECT{0, 0, 8, 0});
    auto* pause = Child(36);
    auto* start = Child(36);
    for (CControlUI* c : {name, arrow, remove, pause, start}) e.Add(c);
    for (CControlUI* c : {remove, pause}) c->setAirLayout(true);
    // start's bit is set but its air flag is not: it takes no part in hovering.
    start->SetVisible(false);
    e.ChildVisible(false);
    e.SetPos(RECT{0, 0, 300, 30});
    const RECT nameOut = name->GetPos(), arrowOut = arrow->GetPos();
    e.ChildVisible(true);
    e.SetPos(RECT{0, 0, 300, 30});
    EXPECT_EQ(name->GetPos().right == nameOut.right, hold);
    EXPECT_EQ(arrow->GetPos().left == arrowOut.left, hold);
    // The buttons from the right edge: delete (with its padding), then pause.
    EXPECT_EQ(remove->GetPos().right, 292);
    EXPECT_EQ(pause->GetPos().right, 252);
    if (hold) {
      EXPECT_EQ(arrowOut.right, 212);  // up to the held room, with the strip's padding
    }
    EXPECT_LE(arrow->GetPos().right, pause->GetPos().left);
  }
}

TEST_F(CellStripTest, MultiLineTextIsBrokenByTheFontMetricsAndTheLastShownLineTakesTheRest) {
  struct Case {
    const char* what;
    const wchar_t* attrs;
    const wchar_t* text;
    std::vector<std::wstring> lines;
  } cases[] = {
      {"one line by default", L"", L"aaaaaaaaaabbbbbbbbbbcccccc", {L"aaaaaaaaaabbbbbbbbbbcccccc"}},
      {"all lines", L"showlines=\"5\"", L"aaaaaaaaaabbbbbbbbbbcccccc", {L"aaaaaaaaaa", L"bbbbbbbbbb", L"cccccc"}},
      {"second takes the rest", L"showlines=\"2\"", L"aaaaaaaaaabbbbbbbbbbcccccc",
       {L"aaaaaaaaaa", L"bbbbbbbbbbcccccc"}},
      {"wide characters", L"showlines=\"3\"", L"中文字体测试一二", {L"中文字体测", L"试一二"}},
      {"line feed ends its line", L"showlines=\"4\"", L"ab\ncd", {L"ab"}},  // fits: drawn once
      {"fits in one line", L"showlines=\"2\"", L"short", {L"short"}},
      {"zero lines is no limit", L"showlines=\"0\"", L"aaaaaaaaaabbbbbbbbbbcc", {L"aaaaaaaaaa", L"bbbbbbbbbb", L"cc"}},
  };
  for (const auto& c : cases) {
    std::wstring layout = L"<Window size=\"200,100\"><HorizontalLayout><ListElementEx name=\"e\" width=\"60\" "
                          L"height=\"40\" ";
    layout += c.attrs;
    layout += L"/><Control/></HorizontalLayout></Window>";
    KitWindow w(layout);
    ASSERT_TRUE(w.Open(0, 0, 200, 100)) << w.error;
    auto* e = static_cast<CListElementEx*>(w.Find(L"e"));
    e->SetText(c.text);
    DrawLog draw;
    w.m_pm.Invalidate();
    w.Paint();
    std::vector<std::wstring> got;
    std::vector<int> tops;
    for (const auto& r : draw.records)
      if (r.kind == DrawRecord::Text) {
        got.push_back(r.name.str());
        tops.push_back(r.rc.top);
      }
    if (std::wstring(c.text).find(L'\n') != std::wstring::npos) {
      ASSERT_EQ(got.size(), 1u) << c.what;
      continue;
    }
    EXPECT_EQ(got, c.lines) << c.what;
    for (size_t i = 1; i < tops.size(); ++i) EXPECT_EQ(tops[i] - tops[i - 1], 12) << c.what;
  }
}

TEST_F(CellStripTest, LinesAreSpacedAndCarriageReturnsBreakThem) {
  KitWindow w(LR"(<Window size="200,100"><HorizontalLayout>
      <ListElementEx name="e" width="30" height="60" showlines="3" linespace="2" textpadding="0,5,0,0"/><Control/>
    </HorizontalLayout></Window>)");
  ASSERT_TRUE(w.Open(0, 0, 200, 100)) << w.error;
  auto* e = static_cast<CListElementEx*>(w.Find(L"e"));
  e->SetText(L"ab\r\ncdefghij");
  DrawLog draw;
  w.m_pm.Invalidate();
  w.Paint();
  std::vector<std::wstring> got;
  std::vector<int> tops;
  for (const auto& r : draw.records)
    if (r.kind == DrawRecord::Text) {
      got.push_back(r.name.str());
      tops.push_back(r.rc.top);
    }
  EXPECT_EQ(got, (std::vector<std::wstring>{L"ab\r\n", L"cdefg", L"hij"}));
  ASSERT_EQ(tops.size(), 3u);
  EXPECT_EQ(tops[0], e->GetPos().top + 5);
  EXPECT_EQ(tops[1] - tops[0], 14);
}

TEST_F(CellStripTest, AttributesAndNames) {
  CListElementEx e;
  EXPECT_STREQ(e.GetClass(), L"ListElementEx");
  EXPECT_EQ(e.GetInterface(L"ListElementEx"), &e);
  EXPECT_NE(e.GetInterface(L"HorizontalLayout"), nullptr);
  EXPECT_EQ(e.GetTextColor(), 0x00000001u);
  EXPECT_EQ(e.GetTextStyle(), static_cast<UINT>(DT_VCENTER));
  e.SetAttribute(L"align", L"center");
  EXPECT_EQ(e.GetTextStyle(), static_cast<UINT>(DT_VCENTER | DT_CENTER));
  e.SetAttribute(L"align", L"bottom");
  EXPECT_EQ(e.GetTextStyle(), static_cast<UINT>(DT_CENTER | DT_BOTTOM));
  e.SetAttribute(L"align", L"top left");
  EXPECT_EQ(e.GetTextStyle(), 0u);
  e.SetAttribute(L"endellipsis", L"true");
  e.SetAttribute(L"pathellipsis", L"true");
  EXPECT_EQ(e.GetTextStyle(), static_cast<UINT>(DT_PATH_ELLIPSIS));
  e.SetAttribute(L"textcolor", L"#FF112233");
  e.SetAttribute(L"leavepos", L"12");
  e.SetAttribute(L"showlines", L"1");
  EXPECT_EQ(e.GetTextColor(), 0xFF112233u);
  EXPECT_EQ(e.GetLeavePos(), 12);
  EXPECT_EQ(e.GetShowLines(), 1);
  // A negative or huge leave position lays out without failing.
  e.SetAttribute(L"leavepos", L"-99999");
  e.Add(Child(16));
  e.SetPos(RECT{0, 0, 100, 20});
  e.SetLeavePos(1 << 30);
  e.SetPos(RECT{0, 0, 100, 20});
}

// The cell strip takes the label's text attributes alike; only the starting
// colours (1, not 0) and style (not single-line) differ.
TEST_F(CellStripTest, TheTextAttributesAreTheLabelsOwn) {
  CLabelUI label;
  CListElementEx strip;
  EXPECT_EQ(label.GetTextColor(), 0u);
  EXPECT_EQ(label.GetTextStyle(), static_cast<UINT>(DT_VCENTER | DT_SINGLELINE));
  EXPECT_EQ(strip.GetDisabledTextColor(), 1u);
  const std::pair<const wchar_t*, const wchar_t*> attributes[] = {
      {L"endellipsis", L"true"},         {L"pathellipsis", L"true"},   {L"endellipsis", L"false"},
      {L"font", L"3"},                   {L"textcolor", L"#FF102030"}, {L"disabledtextcolor", L"#FF405060"},
      {L"textpadding", L"1,2,3,4"},      {L"showhtml", L"true"},
  };
  for (const auto& [name, value] : attributes) {
    label.SetAttribute(name, value);
    strip.SetAttribute(name, value);
    EXPECT_EQ(label.GetTextStyle() & ~DT_SINGLELINE, strip.GetTextStyle()) << name;
  }
  EXPECT_EQ(label.GetFont(), 3);
  EXPECT_EQ(strip.GetFont(), 3);
  EXPECT_EQ(strip.GetTextStyle(), static_cast<UINT>(DT_VCENTER | DT_PATH_ELLIPSIS));
  EXPECT_EQ(strip.GetTextColor(), 0xFF102030u);
  EXPECT_EQ(strip.GetDisabledTextColor(), 0xFF405060u);
  const RECT padding = strip.GetTextPadding();
  EXPECT_EQ((std::vector<LONG>{padding.left, padding.top, padding.right, padding.bottom}),
            (std::vector<LONG>{1, 2, 3, 4}));
  EXPECT_TRUE(strip.IsShowHtml());
  EXPECT_EQ(label.GetTextColor(), strip.GetTextColor());
  EXPECT_EQ(label.IsShowHtml(), strip.IsShowHtml());
  // Focus changes are noted, not handed on.
  TEventUI focus{};
  focus.Type = UIEVENT_SETFOCUS;
  strip.DoEvent(focus);
  EXPECT_TRUE(strip.IsFocused());
  focus.Type = UIEVENT_KILLFOCUS;
  strip.DoEvent(focus);
  EXPECT_FALSE(strip.IsFocused());
}
