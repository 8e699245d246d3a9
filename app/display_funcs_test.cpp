/*
 * Checks the display helpers by their exact results, with the limits where a branch changes and
 * the inputs that must give an empty or false answer. The fitting and size helpers run over tables
 * of cases, the image attribute runs with a paint manager on the shell fixture, and the XML reader
 * gets small files written to a temporary directory. The time conversion depends on the process
 * time zone, so its test switches to UTC and puts the former setting back at the end.
 */
#include "app/display_funcs.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>

#include "app/app_test_support.h"
#include "core/test_tempdir.h"

namespace {

using plat::RECT;

TEST(DisplayFunctions, FitRectToAspect) {
  struct Case {
    RECT in;
    int w, h;
    RECT out;
  } cases[] = {
      {{0, 0, 300, 300}, 100, 50, {100, 125, 200, 175}},   // fits: centred at its size
      {{0, 0, 200, 200}, 400, 200, {0, 50, 200, 150}},     // wider than the box
      {{0, 0, 200, 200}, 200, 400, {50, 0, 150, 200}},     // taller than the box
      {{10, 20, 110, 70}, 400, 200, {10, 20, 110, 70}},    // same ratio, larger: unchanged
      {{0, 0, 100, 50}, 40, 20, {30, 15, 70, 35}},         // same ratio, smaller: centred
      {{0, 0, 100, 100}, 100, 0, {0, 0, 100, 100}},        // no height: nothing to keep
  };
  for (const Case& c : cases) {
    const RECT r = FitRectToAspect(c.in, c.w, c.h);
    EXPECT_EQ(r.left, c.out.left) << c.w << "x" << c.h;
    EXPECT_EQ(r.top, c.out.top) << c.w << "x" << c.h;
    EXPECT_EQ(r.right, c.out.right) << c.w << "x" << c.h;
    EXPECT_EQ(r.bottom, c.out.bottom) << c.w << "x" << c.h;
  }
}

// Values come in pairs around the limits, 1023 with 1024 and 1048576 with 1048577, so a changed
// comparison operator shows up. 5368709120 is 5 x 2^30 and needs the 64-bit parameter.
TEST(DisplayFunctions, FormatSizeText) {
  const struct {
    std::int64_t bytes;
    const wchar_t* text;
  } cases[] = {
      {0, L"0B"},           {1023, L"1023B"},          {1024, L"1KB"},
      {1048576, L"1024KB"}, {1048577, L"1.0MB"},       {1073741824, L"1.00GB"},
      {5368709120, L"5.00GB"}, {-5, L"-5B"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSizeText(c.bytes), c.text) << c.bytes;
}

// The empty subclass gives these tests a suite name of their own; the set-up is inherited from
// ShellTest.
class FittedImageAttr : public apptest::ShellTest {};

TEST_F(FittedImageAttr, FitsTheNamedPictureAndLeavesTheRectangleWithoutOne) {
  DuiLib::CPaintManagerUI pm;
  RECT rc{0, 0, 100, 50};
  // 64 x 64 program icon into 100 x 50: scaled to 50 x 50, centred.
  EXPECT_EQ(BuildFittedImageAttr(&pm, rc, L"icon/101.png", false), L"' dest='25,0,75,50'");
  EXPECT_EQ(rc.left, 25);
  EXPECT_EQ(rc.right, 75);
  // One rectangle goes through all three failing calls and is checked after the last, so a write
  // to left or bottom by any of them would be noticed.
  RECT untouched{1, 2, 3, 4};
  EXPECT_EQ(BuildFittedImageAttr(&pm, untouched, L"missing.png", false), L"");
  EXPECT_EQ(BuildFittedImageAttr(nullptr, untouched, L"icon/101.png", false), L"");
  EXPECT_EQ(BuildFittedImageAttr(&pm, untouched, L"", true), L"");
  EXPECT_EQ(untouched.left, 1);
  EXPECT_EQ(untouched.bottom, 4);
}

TEST(DisplayFunctions, ReadXmlNodeText) {
  TestTempDir dir;
  const auto file = dir.Write("conf.xml", "<root><a id=\"x\">one<b>two</b></a><c>three</c></root>");
  // The closing tag of the inner element is missing, so the file is not well formed and must give
  // no text.
  const auto bad = dir.Write("bad.xml", "<root><unclosed></root>");
  EXPECT_EQ(ReadXmlNodeText(file.wstring(), L"c", L"root"), L"three");
  EXPECT_EQ(ReadXmlNodeText(file.wstring(), L"a", L"root"), L"onetwo");
  EXPECT_EQ(ReadXmlNodeText(file.wstring(), L"a/@id", L"root"), L"x");
  EXPECT_EQ(ReadXmlNodeText(file.wstring(), L"missing", L"root"), L"");
  EXPECT_EQ(ReadXmlNodeText(file.wstring(), L"c", L"other"), L"");
  // This is no valid XPath; the exception it raises inside the helper must come out as an empty
  // string.
  EXPECT_EQ(ReadXmlNodeText(file.wstring(), L"[[[", L"root"), L"");
  EXPECT_EQ(ReadXmlNodeText(bad.wstring(), L"unclosed", L"root"), L"");
  EXPECT_EQ(ReadXmlNodeText((dir.path() / "none.xml").wstring(), L"c", L"root"), L"");
  EXPECT_EQ(ReadXmlNodeText(L"", L"c", L"root"), L"");
}

TEST(DisplayFunctions, TimeToSystemTimeInUtc) {
  // The old value is copied at once because setenv may invalidate the pointer from getenv. The
  // pointer itself is kept only to tell an unset TZ from an empty one when restoring.
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  SYSTEMTIME st;
  // 86400 seconds is one day after the epoch: Friday, 2 January 1970, hence weekday 5.
  ASSERT_TRUE(TimeToSystemTime(86400, &st));
  EXPECT_EQ(st.wYear, 1970);
  EXPECT_EQ(st.wMonth, 1);
  EXPECT_EQ(st.wDay, 2);
  EXPECT_EQ(st.wDayOfWeek, 5);
  EXPECT_EQ(st.wHour, 0);
  EXPECT_EQ(st.wMinute, 0);
  EXPECT_EQ(st.wSecond, 0);
  EXPECT_EQ(st.wMilliseconds, 0);
  ASSERT_TRUE(TimeToSystemTime(1502701507, &st));  // 2017-08-14 09:05:07
  EXPECT_EQ(st.wYear, 2017);
  EXPECT_EQ(st.wMonth, 8);
  EXPECT_EQ(st.wHour, 9);
  // A time the calendar cannot hold: false, the record as it was.
  SYSTEMTIME kept;
  kept.wYear = 1234;
  // LLONG_MAX seconds is about 292 billion years, far more than an int year can hold. The marker
  // 1234 must survive the failed call.
  EXPECT_FALSE(TimeToSystemTime(LLONG_MAX, &kept));
  EXPECT_EQ(kept.wYear, 1234);
  if (old) ::setenv("TZ", saved.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
