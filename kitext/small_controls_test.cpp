// Two-colour progress, text-sized button and label, the notification map and
// the circle progress; drawing recorded, text with fixed metrics.
#include "kitext/small_controls.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "kitext/notify_map.h"
#include "kitext/register.h"
#include "platform/kit/test_kit.h"
#include "platform/kit/ui_builder.h"
#include "platform/win/test_child_process.h"

using namespace DuiLib;
using namespace kittest;

namespace {

// Adds the extension tags to the kit's own fixture, since the tests below build controls from XML
// by tag name.
class SmallControlsTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    RegisterKitextControls();
  }
};

// Gives a recorded rectangle relative to the control's corner, so that a case can state its result
// wherever the bar stands: 10,10,70,30 in an item starting at 10,10 becomes "0,0,60,20".
std::string Dest(const DrawRecord& r, const RECT& origin) {
  return std::to_string(r.rc.left - origin.left) + "," + std::to_string(r.rc.top - origin.top) + "," +
         std::to_string(r.rc.right - origin.left) + "," + std::to_string(r.rc.bottom - origin.top);
}

}  // namespace

TEST_F(SmallControlsTest, TwoColourBarDrawsBothAmountsSideBySide) {
  // The strings hold the expected places of the two pictures, empty where none is drawn. In the
  // second case 30 of 100 fills 60 of 200 pixels and only 70 of the 120 still fits, so the second
  // picture runs from 60 to 200. The vertical case fills from the bottom: 25 of 100 is 50 pixels,
  // 150 to 200, with the second amount above it.
  struct Case {
    bool hor;
    int min, max, value, two;
    RECT item;
    const char* first;
    const char* second;
    // What the getters report afterwards: an amount above the range is cut, as 120 to 100, and the
    // second amount keeps only what the first leaves, there 0.
    int value2, two2;
  } cases[] = {
      {true, 0, 100, 30, 50, {10, 10, 210, 30}, "0,0,60,20", "60,0,160,20", 30, 50},
      {true, 0, 100, 30, 120, {0, 0, 200, 20}, "0,0,60,20", "60,0,200,20", 30, 70},
      {true, 0, 100, 120, 10, {0, 0, 200, 20}, "0,0,200,20", "", 100, 0},
      {true, 50, 50, 50, 0, {0, 0, 200, 20}, "", "", 50, 1},  // max becomes 51; t + v > hi cuts t to 1
      {false, 0, 100, 25, 25, {0, 0, 20, 200}, "0,150,20,200", "0,100,20,150", 25, 25},
  };
  HDC dc = CreateImageDC(300, 300);
  for (const auto& c : cases) {
    CTwoFgPorgressUI bar;
    bar.SetAttribute(L"hor", c.hor ? L"true" : L"false");
    bar.SetAttribute(L"min", std::to_wstring(c.min).c_str());
    bar.SetAttribute(L"max", std::to_wstring(c.max).c_str());
    bar.SetAttribute(L"value", std::to_wstring(c.value).c_str());
    bar.SetAttribute(L"twovalue", std::to_wstring(c.two).c_str());
    bar.SetAttribute(L"fgimage", L"fg.png");
    bar.SetAttribute(L"twofgimage", L"two.png");
    bar.SetPos(c.item);
    DrawLog draw;
    bar.DoPaint(dc, RECT{0, 0, 300, 300});
    std::string first, second;
    for (const auto& r : draw.Images()) {
      if (r.name == L"fg.png") first = Dest(r, c.item);
      if (r.name == L"two.png") second = Dest(r, c.item);
    }
    EXPECT_EQ(first, c.first) << c.value << "/" << c.two;
    EXPECT_EQ(second, c.second) << c.value << "/" << c.two;
    EXPECT_EQ(bar.GetValue(), c.value2);
    EXPECT_EQ(bar.GetTwoValue(), c.two2);
  }
  EXPECT_EQ(CTwoFgPorgressUI().GetMaxValue(), 100);
  // A picture that fails is dropped so it is not tried again.
  CTwoFgPorgressUI bad;
  bad.SetAttribute(L"twofgimage", L"missing.png");
  // An amount of 0 draws no second picture, as the third case shows, so the failure needs an
  // amount to come up.
  bad.SetTwoValue(50);
  bad.SetPos(RECT{0, 0, 100, 10});
  bad.DoPaint(dc, RECT{0, 0, 300, 300});
  EXPECT_STREQ(bad.GetTwoFgImage(), L"");
  EXPECT_STREQ(bad.GetClass(), L"TwoProgressUI");
  EXPECT_NE(bad.GetInterface(L"TwoProgress"), nullptr);
  EXPECT_NE(bad.GetInterface(L"Progress"), nullptr);
  DeleteDC(dc);
}

TEST_F(SmallControlsTest, TextSizedControlsMeasureTheirText) {
  CPaintManagerUI pm;
  // The fixed metrics make the sizes countable: 6 pixels for a Latin letter or space, 12 for a
  // Chinese character, 12 for the height of a line. So the 12 characters of "a long label" are 72
  // wide, and the padding makes that 80 by 16. A width or height given in the XML replaces the
  // measured one. The last case offers room for two letters, which breaks the text into two lines.
  struct Case {
    const wchar_t* xml;
    SIZE available;
    SIZE expected;
  } cases[] = {
      {L"<TextLabel text=\"ab\" width=\"80\"/>", {0, 0}, {80, 12}},
      {L"<TextLabel text=\"a long label\" textpadding=\"4,2,4,2\"/>", {0, 0}, {80, 16}},
      {L"<TextLabel text=\"a long label\" height=\"30\"/>", {0, 0}, {72, 30}},
      {L"<TextButton text=\"确定\" textpadding=\"10,0,10,0\" height=\"24\"/>", {0, 0}, {44, 24}},
      {L"<TextLabel text=\"aa bb\" multiline=\"true\"/>", {12, 0}, {12, 24}},
  };
  for (const auto& c : cases) {
    CDialogBuilder builder;
    std::unique_ptr<CControlUI> ctl(builder.Create(c.xml, nullptr, nullptr, &pm));
    ASSERT_NE(ctl, nullptr) << WideToUtf8(builder.GetLastErrorMessage().str());
    SIZE sz = ctl->EstimateSize(c.available);
    EXPECT_EQ(sz.cx, c.expected.cx) << WideToUtf8(c.xml);
    EXPECT_EQ(sz.cy, c.expected.cy) << WideToUtf8(c.xml);
  }
  CTextButton b;
  EXPECT_EQ(b.GetControlFlags(), UIFLAG_TABSTOP);
  EXPECT_STREQ(b.GetClass(), L"TextButton");
  // Without a desktop the text counts as nothing.
  plat::DisplayModel noDesktop = plat::DefaultDisplayModel();
  noDesktop.hasDesktop = false;
  plat::SetDisplayModel(noDesktop);
  CDialogBuilder builder;
  std::unique_ptr<CControlUI> label(builder.Create(L"<TextLabel text=\"a long label\" textpadding=\"4,2,4,2\"/>",
                                                   nullptr, nullptr, &pm));
  SIZE sz = label->EstimateSize(SIZE{0, 0});
  // Only the padding is left: 4 + 4 across and 2 + 2 down.
  EXPECT_EQ(sz.cx, 8);
  EXPECT_EQ(sz.cy, 4);
}

TEST_F(SmallControlsTest, NotificationMapTakesMatchingNotificationsFirst) {
  // The table is shared by the whole process, so the test empties it here and again near its end.
  CNotifyMapManager::RemoveNotifyMap();
  // Static because the handlers must be lambdas without a capture to serve as plain function
  // pointers; cleared because it outlives a single run of the test.
  static std::vector<std::string> calls;
  calls.clear();
  auto first = [](TNotifyUI&) { calls.push_back("first"); };
  auto second = [](TNotifyUI&) { calls.push_back("second"); };
  auto other = [](TNotifyUI&) { calls.push_back("other"); };
  EXPECT_EQ(CNotifyMapManager::FindFunc(64, L"ok", nullptr), nullptr);  // empty table
  CNotifyMapManager::AddNotifyMap(L"KitTestWindow", 64, L"ok", first);
  // Same code and name as the entry before but tied to no window class; being added later, it
  // loses to the first in the lookups below.
  SetMap(nullptr, 64, L"ok", second);
  CNotifyMapManager::AddNotifyMap(L"OtherWindow", 64, L"cancel", other);
  EXPECT_EQ(CNotifyMapManager::FindFunc(64, L"ok", nullptr), first);  // the first match wins
  EXPECT_EQ(CNotifyMapManager::FindFunc(64, L"ok", L"KitTestWindow"), first);
  EXPECT_EQ(CNotifyMapManager::FindFunc(64, L"ok", L"Elsewhere"), nullptr);
  EXPECT_EQ(CNotifyMapManager::FindFunc(64, L"OK", nullptr), nullptr);  // names compare exactly
  EXPECT_EQ(CNotifyMapManager::FindFunc(80, L"ok", nullptr), nullptr);
  EXPECT_EQ(CNotifyMapManager::GetNotifyMap().size(), 3u);

  KitWindow w(L"<VerticalLayout><Button name=\"ok\" height=\"30\"/><Button name=\"cancel\" height=\"30\"/></VerticalLayout>");
  ASSERT_TRUE(w.Open());
  w.Click(L"ok");
  EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
  EXPECT_TRUE(w.log.Of(L"click", L"ok").empty());  // taken by the map, not the window
  w.Click(L"cancel");  // an entry for another window class does not apply
  EXPECT_EQ(w.log.Of(L"click", L"cancel").size(), 1u);
  w.m_pm.SendNotify(w.Find(L"ok"), L"click", 64, 0, 0, true);  // asynchronous ones go the usual way
  plat::testing::Pump();
  EXPECT_EQ(w.log.Of(L"click", L"ok").size(), 1u);
  CNotifyMapManager::RemoveNotifyMap();
  EXPECT_TRUE(CNotifyMapManager::GetNotifyMap().empty());
  w.Click(L"ok");
  // The log adds up: one from the posted notification and one from this click, which the emptied
  // table no longer takes.
  EXPECT_EQ(w.log.Of(L"click", L"ok").size(), 2u);
  DestroyWindow(w.GetHWND());
}

TEST_F(SmallControlsTest, CircleProgressShowsItsShareOfACircle) {
  CPaintManagerUI pm;
  CDialogBuilder builder;
  std::unique_ptr<CControlUI> ctl(builder.Create(L"<CircleProgress max=\"1000\"/>", nullptr, nullptr, &pm));
  ASSERT_NE(ctl, nullptr);
  auto* circle = static_cast<CCircleProgressUI*>(ctl->GetInterface(L"CircleProgress"));
  ASSERT_NE(circle, nullptr);
  HDC dc = CreateImageDC(40, 40);
  circle->SetPos(RECT{0, 0, 40, 40});
  struct Case {
    // A share and the arc's recorded length in thousandths of the circle: 0.08 of a maximum of
    // 1000 sets the value 80 and expects 80.
    double ratio;
    UINT perMille;
  } cases[] = {{0.0, 0}, {0.08, 80}, {0.25, 250}, {1.0, 1000}};
  for (const auto& c : cases) {
    circle->SetValue(static_cast<int>(circle->GetMaxValue() * c.ratio));
    DrawLog draw;
    circle->DoPaint(dc, RECT{0, 0, 40, 40});
    ASSERT_FALSE(draw.records.empty());
    // The arc is the last thing drawn, and it is recorded even when the share is 0.
    EXPECT_EQ(draw.records.back().kind, DrawRecord::Arc);
    EXPECT_EQ(draw.records.back().style, c.perMille) << c.ratio;
  }
  // A quarter: the arc reaches the right of the ring, not its bottom.
  circle->SetValue(250);
  cairo_surface_t* s = GetDCSurface(dc);
  cairo_t* cr = cairo_create(s);
  // Wipes the surface, because the full circle of the last case would otherwise leave the arc's
  // colour at the bottom too.
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_destroy(cr);
  circle->DoPaint(dc, RECT{0, 0, 40, 40});
  // With a ring 3 pixels wide in a 40-pixel square, x = 38 at mid-height lies in the ring at three
  // o'clock, where a quarter ends.
  EXPECT_EQ(GetPixel(dc, 38, 20), RGB(0x2F, 0x80, 0xED));
  EXPECT_NE(GetPixel(dc, 20, 38), RGB(0x2F, 0x80, 0xED));
  DeleteDC(dc);
}

// Every tag of the extensions is known as soon as the library is loaded,
// before any of its windows was made: asked in a process of its own, where
// nothing else ran yet.
TEST(KitextTags, KnownFromTheLibrarysLoad) {
  const wchar_t* const tags[] = {L"TwoPorgress", L"TextButton", L"TextLabel", L"CircleProgress", L"Menu",
                                 L"MenuElement", L"ListEx",     L"URLBar",    L"EditComboUI",    L"TreeView",
                                 L"TreeNode",    L"IconListEx"};
  // The same test plays both parts: with the variable set it is the child, which only prints what
  // it finds and leaves the judging to the parent.
  if (std::getenv("LUMORA_KITEXT_TAGS_CHILD")) {
    for (const wchar_t* tag : tags)
      if (!CDialogBuilder::IsRegistered(tag)) std::printf("unknown %ls\n", tag);
    std::printf("checked\n");
    std::fflush(stdout);
    return;
  }
  // /proc/self/exe starts this very test program again, and the filter keeps the other tests from
  // registering anything first.
  plat::testing::Child child({"/proc/self/exe", "--gtest_filter=KitextTags.KnownFromTheLibrarysLoad"},
                             {"LUMORA_KITEXT_TAGS_CHILD=1"});
  std::vector<std::string> unknown;
  bool checked = false;
  // The test framework's own lines come first; an empty line is the end.
  for (std::string line = child.ReadLine(); !line.empty() && !checked; line = child.ReadLine()) {
    // Printed after the last tag, so it proves that the whole list was gone through.
    checked = line == "checked";
    if (line.rfind("unknown ", 0) == 0) unknown.push_back(line);
  }
  EXPECT_TRUE(checked);
  EXPECT_TRUE(unknown.empty()) << (unknown.empty() ? std::string() : unknown.front());
  const int status = child.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
