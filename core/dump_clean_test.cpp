/*
 * Checks that dump names are read back to the right local time and that the clean-up removes just
 * the dumps that are old enough. DumpName and Local build names and times with the same local-time
 * rules as the code under test, so expectations hold in whatever time zone the tests run. The
 * fixture puts real files in a scoped folder tree, and fixed clocks make the three-day limit
 * exact.
 */
#include "core/dump_clean.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "core/setting_testenv.h"

namespace fs = std::filesystem;

namespace {

// A dump name as the crash handlers write it, for a local time.
std::string DumpName(std::time_t when, const std::string& lead = "Lumora") {
  std::tm tm{};
  localtime_r(&when, &tm);
  char buf[128];
  // Numbers are written without leading zeros, as in 2026_3_9. The trailing 123 stands in the
  // milliseconds place, which the parser reads but does not use.
  std::snprintf(buf, sizeof buf, "%s_Crash_Dump__Date__%d_%d_%d__Time_%d_%d_%d_%d.dmp", lead.c_str(),
                tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 123);
  return buf;
}

std::time_t Local(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // Same setting as in DumpNameToTime, so mktime settles daylight saving alike on both sides.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

TEST(DumpNameTest, ReadsTheLocalTimeOrNothing) {
  struct Case {
    std::string name;
    std::optional<std::time_t> time;
  };
  // The rejected names each stop at a different check: 2026_3 gives two numbers instead of three,
  // 2026_x_9 stops at the x, month 13 and hour 25 are out of range, and "Date___Time.dmp" has
  // "_Time" at index 6, below the required 7. The upper-case .DMP shows that the extension ignores
  // case.
  const Case cases[] = {
      {"Lumora_Crash_Dump__Date__2026_3_9__Time_14_5_6_700.dmp", Local(2026, 3, 9, 14, 5, 6)},
      {"x_Crash_Dump__Date__2026_12_31__Time_23_59_59_999.DMP", Local(2026, 12, 31, 23, 59, 59)},
      // Missing parts of the time count as 0.
      {"a_Crash_Dump__Date__2025_1_2__Time_7.dmp", Local(2025, 1, 2, 7, 0, 0)},
      {"x.dmp", std::nullopt},
      {"a_Crash_Dump__Date__2026_3__Time_1_2_3_4.dmp", std::nullopt},
      {"a_Crash_Dump__Date__2026_x_9__Time_1_2_3_4.dmp", std::nullopt},
      {"a_Crash_Dump__Date__2026_13_9__Time_1_2_3_4.dmp", std::nullopt},
      {"a_Crash_Dump__Date__2026_3_9__Time_25_2_3_4.dmp", std::nullopt},
      {"a_Crash_Dump__Date__2026_3_9.dmp", std::nullopt},
      {"Date___Time.dmp", std::nullopt},
      {"a_Crash_Dump__Date__2026_3_9__Time_1_2_3_4.txt", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(DumpNameToTime(c.name), c.time) << c.name;
}

class DumpCleanTest : public ::testing::Test {
 protected:
  ScopedUserFolders folders_;
  fs::path Dump(const std::string& name) { return folders_.Write(folders_.root() / "Dump" / name, "dump"); }
};

TEST_F(DumpCleanTest, RemovesOldDumpsAndKeepsRecentAndUnreadableOnes) {
  const std::time_t now = Local(2026, 6, 15, 12, 0, 0);
  const std::time_t day = 24 * 60 * 60;
  fs::path old1 = Dump(DumpName(now - 4 * day, "a"));
  // Has the right extension but no date, so it must survive and turn the result false without
  // stopping the removal of the others.
  fs::path unreadable = Dump("b.dmp");
  fs::path old2 = Dump(DumpName(now - 10 * day, "c"));
  fs::path recent = Dump(DumpName(now - 2 * day, "d"));
  fs::path edge = Dump(DumpName(now - 3 * day, "e"));  // exactly three days: removed
  // Ends in ".dmp.txt", so its age of ten days does not matter and it has no effect on the result.
  fs::path other = Dump(DumpName(now - 10 * day, "f") + ".txt");

  EXPECT_FALSE(ClearOutDumpFilesBefore((folders_.root() / "Dump").wstring(), now));
  EXPECT_FALSE(fs::exists(old1));
  EXPECT_FALSE(fs::exists(old2));
  EXPECT_FALSE(fs::exists(edge));
  EXPECT_TRUE(fs::exists(unreadable));
  EXPECT_TRUE(fs::exists(recent));
  EXPECT_TRUE(fs::exists(other));

  // With the one unreadable name gone the same folder gives true, and so does a folder that does
  // not exist.
  fs::remove(unreadable);
  EXPECT_TRUE(ClearOutDumpFilesBefore((folders_.root() / "Dump").wstring(), now));
  EXPECT_TRUE(ClearOutDumpFilesBefore((folders_.root() / "missing").wstring(), now));
}

// Exposes the task's Run so the event can be handled without runner threads.
class DumpTask : public CDumpFileManager {
 public:
  using CDumpFileManager::Run;
};

TEST_F(DumpCleanTest, TaskCleansTheDumpFolderOfTheDataRootWithItsClock) {
  const std::time_t now = Local(2026, 6, 15, 12, 0, 0);
  fs::path dumpFolder = folders_.dataRoot() / "Dump";
  // Five days old by the task's clock, so past the limit; the next one is an hour old.
  fs::path old = folders_.Write(dumpFolder / DumpName(now - 5 * 24 * 3600), "x");
  fs::path recent = folders_.Write(dumpFolder / DumpName(now - 3600, "r"), "x");
  EXPECT_EQ(fs::path(CDumpFileManager::GetDumpFolder()), dumpFolder);

  auto task = std::make_shared<DumpTask>();
  task->SetClock([now] { return now; });
  task->Run(0);  // no clean-up event
  EXPECT_TRUE(fs::exists(old));
  task->Run(CDumpFileManager::kCleanEvent);
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(recent));

  // With the real clock a dump written "now" stays.
  task->SetClock(nullptr);
  // The name holds whole seconds, so this dump reads as at most moments old. The one named "r" has
  // a fixed date and may or may not outlast the real clock, so it is not checked again.
  fs::path fresh = folders_.Write(dumpFolder / DumpName(std::time(nullptr), "n"), "x");
  EXPECT_TRUE(task->ClearOutDataDumpFile(dumpFolder.wstring()));
  EXPECT_TRUE(fs::exists(fresh));
}

}  // namespace
