/*
 * Checks the time texts and conversions in both directions, the clock readings, and the detection
 * of changed files. Tests that involve local time run in a fixture that pins the zone to UTC, so
 * local and UTC results can be compared with the same fixed texts. The file tests need no fixture,
 * because file times stay in UTC from stat to text. One instant, 1394006829 seconds or 2014-03-05
 * 08:07:09, links most of the expected values.
 */
#include "core/timeutil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "core/strutil.h"
#include "core/test_tempdir.h"
#include "platform/wallclock.h"

namespace {

// Leaves wDayOfWeek at 0, so the expected weekday has to be given separately.
SYSTEMTIME Make(unsigned y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s, unsigned ms) {
  SYSTEMTIME st;
  st.wYear = static_cast<uint16_t>(y);
  st.wMonth = static_cast<uint16_t>(mo);
  st.wDay = static_cast<uint16_t>(d);
  st.wHour = static_cast<uint16_t>(h);
  st.wMinute = static_cast<uint16_t>(mi);
  st.wSecond = static_cast<uint16_t>(s);
  st.wMilliseconds = static_cast<uint16_t>(ms);
  return st;
}

// Pins the local zone so local-time conversions are predictable.
class TimeTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // The value is copied before setenv runs, since that call may invalidate the pointer from
    // getenv. hadTz_ keeps an unset TZ apart from one set to an empty text.
    if (tz) saved_ = tz, hadTz_ = true;
    setenv("TZ", "UTC", 1);
    // localtime_r is not required to look at TZ again by itself, so the change is made known here.
    tzset();
  }
  void TearDown() override {
    if (hadTz_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::string saved_;
  bool hadTz_ = false;
};

TEST_F(TimeTexts, FormatAndParseBothWays) {
  // The rows cover padding of one-digit fields, the leap day of a century year, the first day of
  // 1970 and milliseconds of one and three digits.
  struct Case {
    SYSTEMTIME st;
    std::wstring text;
    std::wstring fileName;
    unsigned dayOfWeek;
  } cases[] = {
      {Make(2014, 3, 5, 8, 7, 9, 5), L"2014-03-05 08:07:09.5", L"2014-03-05 08-07-09", 3},
      {Make(2000, 2, 29, 23, 59, 59, 999), L"2000-02-29 23:59:59.999", L"2000-02-29 23-59-59", 2},
      {Make(1970, 1, 1, 0, 0, 0, 0), L"1970-01-01 00:00:00.0", L"1970-01-01 00-00-00", 4},
      {Make(2026, 12, 31, 12, 0, 1, 120), L"2026-12-31 12:00:01.120", L"2026-12-31 12-00-01", 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SystemTimeToString(c.st), c.text);
    EXPECT_EQ(SystemTimeToFileNameString(c.st), c.fileName);
    SYSTEMTIME parsed;
    // Stops the test on failure, because the checks below read the parsed fields.
    ASSERT_TRUE(ParseTimeString(c.text, parsed)) << WideToUtf8(c.text);
    EXPECT_EQ(SystemTimeToString(parsed), c.text);
    EXPECT_EQ(parsed.wDayOfWeek, c.dayOfWeek);
  }
}

TEST_F(TimeTexts, ParseRejectsMalformedTextAndKeepsOutput) {
  const wchar_t* bad[] = {L"",
                          L"2014-03-05 08:07:09",  // no milliseconds
                          L"2014-02-30 08:07:09.5",
                          L"2014-03-05 24:07:09.5",
                          L"2014-03-05T08:07:09.5",
                          L"2014-03-05 08:07:09.5x",
                          L"2014-03-05 08:07:09.1000",
                          L"garbage"};
  for (const wchar_t* b : bad) {
    // Year 1 lies below the parser's lower limit of 1400, so these values cannot come from a
    // successful parse.
    SYSTEMTIME st = Make(1, 2, 3, 4, 5, 6, 7);
    EXPECT_FALSE(ParseTimeString(b, st)) << WideToUtf8(b);
    EXPECT_EQ(st.wYear, 1);
    EXPECT_EQ(st.wMilliseconds, 7);
  }
}

TEST_F(TimeTexts, SecondsAndMillisecondsSince1970) {
  struct Case {
    std::string text;
    int64_t seconds;
  } cases[] = {
      {"1970-01-01 00:00:00", 0},
      {"2014-03-05 08:07:09", 1394006829},
      {"2014-03-05 08:07:09.999", 1394006829},  // fraction ignored
      {"", 0},
      {"not a time", 0},
      {"2014-13-05 08:07:09", 0},
  };
  // The first row expects 0 as a real result, the last three as the answer to unusable text.
  for (const auto& c : cases) EXPECT_EQ(TimeStringToTime(c.text), c.seconds) << c.text;
  // 1394006829 * 1000 + 5: the field is added as a count of milliseconds.
  EXPECT_EQ(SystemTimeToMillisString(Make(2014, 3, 5, 8, 7, 9, 5)), "1394006829005");
}

TEST_F(TimeTexts, NowFollowsTheManualWallClock) {
  plat::UseManualWallClock(1394006829005);
  EXPECT_EQ(SystemTimeToString(LocalSystemTime()), L"2014-03-05 08:07:09.5");
  EXPECT_EQ(SystemTimeToMillisString(LocalSystemTime()), "1394006829005");
  // 90000 ms is one minute and thirty seconds, so 08:07:09 becomes 08:08:39 and the 5 ms stay.
  plat::AdvanceManualWallClock(90000);
  EXPECT_EQ(SystemTimeToString(UtcSystemTime()), L"2014-03-05 08:08:39.5");
  plat::SetManualWallClock(-1);  // before 1970: the fraction stays positive
  EXPECT_EQ(SystemTimeToString(UtcSystemTime()), L"1969-12-31 23:59:59.999");
  // The manual clock would otherwise stay in force for the check below and for later tests in the
  // process.
  plat::UseRealWallClock();
  EXPECT_GE(LocalSystemTime().wYear, 2024);
}

TEST(FileTimes, TimeTextOfFilesAndChangeDetection) {
  // 2014-03-05 08:07:09.005 UTC as a file time, and the conversion's limits.
  EXPECT_EQ(FileTimeToTimeString(UnixToFileTime(1394006829, 5000000)), L"2014-03-05 08:07:09.5");
  FILETIME huge;
  // Sets the top bit of the 64-bit tick count, the first value past the accepted range.
  huge.dwHighDateTime = 0x80000000u;
  EXPECT_EQ(FileTimeToTimeString(huge), L"");

  TestTempDir dir;
  auto file = dir.Write("f.bin", std::string(100, 'x'));
  // The extra 5 ms show that the part below one second survives the way through the file system.
  std::filesystem::last_write_time(
      file, std::filesystem::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1394006829)) +
                                                             std::chrono::milliseconds(5)));
  std::wstring path = FromFsPath(file);
  std::wstring text;
  uint64_t size = 0;
  ASSERT_TRUE(GetFileSizeAndTime(path, text, size));
  EXPECT_EQ(size, 100u);
  EXPECT_EQ(text, L"2014-03-05 08:07:09.5");
  EXPECT_EQ(GetFileLastWriteTimeString(path), text);
  int err = 0;
  // On failure text and size keep their earlier values, and the error code tells why.
  EXPECT_FALSE(GetFileSizeAndTimeEx(path + L".missing", text, size, err));
  EXPECT_EQ(err, ENOENT);
  EXPECT_EQ(GetFileLastWriteTimeString(path + L".missing"), L"");

  // The first row matches the file and the next three alter one input each. In the last row the
  // size is not compared, so the failed read alone makes the file count as changed.
  struct Case {
    std::wstring path;
    int64_t size;
    std::wstring time;
    bool changed;
  } cases[] = {
      {path, 100, L"2014-03-05 08:07:09.5", false},
      {path, -1, L"2014-03-05 08:07:09.5", false},  // size not compared
      {path, 101, L"2014-03-05 08:07:09.5", true},
      {path, 100, L"2014-03-05 08:07:09.6", true},
      {path + L".missing", -1, L"", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLocalFileChanged(c.path, c.size, c.time), c.changed) << c.size;
}

}  // namespace
