/*
 * Tests the log from the call that makes a line to the bytes on disk. A line goes from LogInfo and
 * its kin to CLogDispatcher, whose writer thread passes it to a CFileLogger or to a CaptureWriter,
 * and the test then reads the files or the captured text. The LogTest fixture supplies folders,
 * configuration and clock, so file names and time stamps are known beforehand. Writing happens on
 * another thread, so a test drains the dispatcher before it reads a file. Environment, folder
 * override and clock are process-wide, so the fixture puts them back.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "core/env.h"
#include "core/pathutil.h"
#include "core/strutil.h"
#include "core/test_tempdir.h"
#include "core/xmlconfig.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

SYSTEMTIME MakeTime(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  SYSTEMTIME t;
  t.wYear = static_cast<uint16_t>(y);
  t.wMonth = static_cast<uint16_t>(mo);
  t.wDay = static_cast<uint16_t>(d);
  t.wHour = static_cast<uint16_t>(h);
  t.wMinute = static_cast<uint16_t>(mi);
  t.wSecond = static_cast<uint16_t>(s);
  return t;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A closing line feed adds no empty entry, and a last line without one counts like the others, so
// a caller cannot tell from the result whether the file ended its last line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  std::string line;
  while (std::getline(s, line)) lines.push_back(line);
  return lines;
}

// Captures lines on the writer thread; can hold the writer inside Write.
class CaptureWriter : public CLoggerBase {
 public:
  void Write(const LogLine& line) override {
    // The line is stored before the wait, so Taken already shows it while the writer is held.
    // Waiting gives the lock up, which lets Hold, Release and Taken run in the meantime.
    std::unique_lock<std::mutex> lock(m_lock);
    m_lines.push_back(line.text);
    m_entered = true;
    m_cond.notify_all();
    m_cond.wait(lock, [this] { return !m_hold; });
  }
  void Hold() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_hold = true;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_hold = false;
    }
    m_cond.notify_all();
  }
  // False when no Write has begun within ten seconds. m_entered is never cleared, so this tells of
  // the first Write and not of a later one.
  bool WaitEntered() {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_cond.wait_for(lock, 10s, [this] { return m_entered; });
  }
  std::vector<std::wstring> Taken() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lines;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cond;
  std::vector<std::wstring> m_lines;
  bool m_hold = false;
  bool m_entered = false;
};

// A data folder, a configuration folder and a clock of the test's own.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = m_temp.path();
    m_config = m_root / "config";
    m_data = m_root / "data";
    fs::create_directories(m_config);
    const char* old = std::getenv("XDG_DATA_HOME");
    // An unset variable and an empty one are restored differently, so the flag is kept apart from
    // the text. The text is copied because setenv may invalidate the pointer from getenv.
    m_hadXdg = old != nullptr;
    if (old) m_oldXdg = old;
    setenv("XDG_DATA_HOME", m_data.c_str(), 1);
    SetConfigDirectoryOverride(FromFsPath(m_config));
    WriteLogConfig("0", "8");
    SetNow(MakeTime(2017, 8, 14, 10, 27, 15));
    SetLogClock([this] {
      std::lock_guard<std::mutex> lock(m_clockLock);
      return m_now;
    });
  }

  void TearDown() override {
    // The clock captures this fixture, so the log is closed and the clock taken away before the
    // fixture is destroyed.
    CloseLog();
    SetLogClock({});
    SetConfigDirectoryOverride(L"");
    CFileLogger::ResetMaxFileSizeCache();
    SetLogLevel(0);
    if (m_hadXdg) {
      setenv("XDG_DATA_HOME", m_oldXdg.c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
  }

  void WriteLogConfig(const std::string& level, const std::string& maxsize) {
    std::ofstream out(m_config / "logconfig.xml", std::ios::trunc);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<logconfig>\n"
        << "\t<item id=\"level\" value=\"" << level << "\"/>\n"
        << "\t<item id=\"maxsize\" value=\"" << maxsize << "\"/>\n</logconfig>\n";
    // Closing flushes the file before the cached size is dropped; the next read then finds the
    // whole new configuration.
    out.close();
    CFileLogger::ResetMaxFileSizeCache();
  }

  void SetNow(const SYSTEMTIME& t) {
    std::lock_guard<std::mutex> lock(m_clockLock);
    m_now = t;
  }

  fs::path LogsFolder() const { return m_data / "Lumroa" / "logs"; }

  // ASSERT_TRUE returns from this function alone: after a timeout the test is marked failed but
  // its body goes on.
  static void Drain() { ASSERT_TRUE(CLogDispatcher::Get().WaitIdle(10s)); }

  std::vector<std::string> LogFileNames() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(LogsFolder(), ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TestTempDir m_temp;
  fs::path m_root, m_config, m_data;
  bool m_hadXdg = false;
  std::string m_oldXdg;
  // Guards m_now, which the clock reads on whichever thread asks for the time.
  std::mutex m_clockLock;
  SYSTEMTIME m_now;
};

// Matches the time and the bracketed number ahead of the level, for lines logged at the fixture's
// starting time.
const char kLinePrefix[] = R"(\[08-14 10:27:15\] \[[0-9]+\] )";

TEST_F(LogTest, NewFileHasHeaderAndPrefixedLines) {
  InitLog();
  LogInfo(L"hello %d %ls\n", 5, L"wörld");
  LogPrint(LOG_LEVEL_WARN, L"warn\n");
  LogError(L"error\n");
  LogPrint(LOG_LEVEL_FATAL, L"fatal\n");
  LogPrint(9, L"odd level\n");
  Drain();

  ASSERT_EQ(LogFileNames(), std::vector<std::string>{"Lumroa_20170814_1027.log"});
  std::string text = ReadFile(LogsFolder() / "Lumroa_20170814_1027.log");
  EXPECT_EQ(text.find('\r'), std::string::npos);
  auto lines = Lines(text);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "#LOGVER=1.0");
  EXPECT_EQ(lines[1], "#Create Date: 2017-08-14 10:27:15");
  const std::vector<std::string> tails = {"[INFO] hello 5 wörld", "[WARN] warn", "[ERROR] error",
                                          "[FATAL] fatal", "[] odd level"};
  for (size_t i = 0; i < tails.size(); ++i) {
    // Brackets in the tail would open a character class, so each gets a backslash: "[INFO] hello"
    // becomes "\[INFO\] hello".
    EXPECT_TRUE(std::regex_match(lines[i + 2], std::regex(std::string(kLinePrefix) + std::regex_replace(
                                                              tails[i], std::regex(R"([\[\]])"), R"(\$&)"))))
        << lines[i + 2];
  }
}

// DEBUG, INFO and ERROR are 0, 1 and 3, and a line is written when its level is at least the
// threshold. At "3" just the error remains, and at "4" none of the three does.
TEST_F(LogTest, LevelThresholdFromConfig) {
  struct Case {
    const char* level;
    bool debug, info, error;
  };
  const Case cases[] = {
      {"0", true, true, true},
      {"1", false, true, true},
      {"3", false, false, true},
      {"4", false, false, false},
      {"abc", true, true, true},  // not a number: threshold 0
  };
  int minute = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    WriteLogConfig(c.level, "8");
    // Each case gets a minute of its own, 11:00 to 11:04, and so its own file; lines from an
    // earlier case cannot satisfy the checks.
    SetNow(MakeTime(2017, 8, 14, 11, minute++, 0));
    InitLog();
    LogDebug(L"d\n");
    LogInfo(L"i\n");
    LogError(L"e\n");
    Drain();
    std::string text = ReadFile(ToFsPath(FromFsPath(LogsFolder()) + L"/" + MakeLogFileName(L"Lumroa_", m_now)));
    EXPECT_EQ(text.find("[DEBUG] d") != std::string::npos, c.debug);
    EXPECT_EQ(text.find("[INFO] i") != std::string::npos, c.info);
    EXPECT_EQ(text.find("[ERROR] e") != std::string::npos, c.error);
    CloseLog();
  }
}

// 5000 characters are cut to kLogMaxText, 4095, which takes the line feed with it; the log must
// supply a line break or "again" would join the cut line. The clock stands still, so the second
// InitLog arrives at the same file name.
TEST_F(LogTest, LongTextIsCutAndExistingFileGetsNoSecondHeader) {
  InitLog();
  LogInfo(L"%ls\n", std::wstring(5000, L'x').c_str());  // cut before its line break
  Drain();
  CloseLog();
  // Opening the same (non-empty) file again appends without a header.
  InitLog();
  LogInfo(L"again\n");
  Drain();
  std::string text = ReadFile(LogsFolder() / "Lumroa_20170814_1027.log");
  EXPECT_EQ(std::count(text.begin(), text.end(), 'x'), static_cast<long>(kLogMaxText));
  EXPECT_EQ(text.find("#LOGVER=1.0"), text.rfind("#LOGVER=1.0"));
  auto lines = Lines(text);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(std::string(kLinePrefix) + R"(\[INFO\] x{4095})")));
  EXPECT_TRUE(std::regex_match(lines[3], std::regex(std::string(kLinePrefix) + R"(\[INFO\] again)")));
}

// Bodies of every length around the cut, of one- to four-byte characters,
// and far beyond it: each entry is one whole line of UTF-8, never joined to
// the next.
TEST_F(LogTest, EveryEntryEndsItsLineWhereverTheCutFalls) {
  InitLog();
  struct Body {
    std::wstring text;
    size_t kept;  // characters of it in the file
  };
  std::vector<Body> bodies;
  for (const wchar_t* unit : {L"x", L"é", L"中", L"😀", L"a中😀"}) {
    // With the limit of 4095, a body of 4089 fits whole: 5 for "Body:" and 1 for the line feed
    // make 4095. At 4090 only the line feed falls off, and at 4091 the last character goes as
    // well.
    for (size_t length : {kLogMaxText - 6, kLogMaxText - 5, kLogMaxText - 4, kLogMaxText + 1, kLogMaxText * 3}) {
      std::wstring text;
      while (text.size() < length) text += unit;
      text.resize(length);
      // "Body:" and the body's own line feed count against the limit.
      bodies.push_back({text, std::min(text.size(), kLogMaxText - 5)});
    }
  }
  bodies.push_back({std::wstring(1 << 20, L'y'), kLogMaxText - 5});  // beyond any buffer the formatter tries
  for (const Body& b : bodies) {
    LogDebug(L"Body:%ls\n", b.text.c_str());
    LogInfo(L"next\n");
  }
  // A format the C library refuses still leaves a line of its own.
  LogInfo(L"%hs\n", "\xff\xfe not text");
  LogInfo(L"last\n");
  Drain();
  const std::string text = ReadFile(LogsFolder() / "Lumroa_20170814_1027.log");
  const std::wstring wide = Utf8ToWide(text);
  EXPECT_EQ(WideToUtf8(wide), text) << "the file is not UTF-8";
  std::vector<std::wstring> lines;
  // Split by hand rather than with Lines, which would accept a last line without its line feed.
  for (size_t start = 0, end; start < wide.size(); start = end + 1) {
    end = wide.find(L'\n', start);
    ASSERT_NE(end, std::wstring::npos) << "the file does not end its last line";
    lines.push_back(wide.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 2 + 2 * bodies.size() + 2);
  for (size_t i = 0; i < bodies.size(); ++i) {
    SCOPED_TRACE(i);
    const std::wstring& body = lines[2 + 2 * i];
    const size_t at = body.find(L"[DEBUG] Body:");
    ASSERT_NE(at, std::wstring::npos);
    // 13 is the length of "[DEBUG] Body:". The rest of the line has to be the kept characters and
    // nothing more.
    EXPECT_EQ(body.substr(at + 13), bodies[i].text.substr(0, bodies[i].kept));
    EXPECT_NE(lines[3 + 2 * i].find(L"[INFO] next"), std::wstring::npos);
    EXPECT_EQ(lines[3 + 2 * i].find(L"[INFO] next"), lines[3 + 2 * i].size() - 11);
  }
  EXPECT_NE(lines[lines.size() - 2].find(L"[INFO] "), std::wstring::npos);
  EXPECT_EQ(lines.back().substr(lines.back().size() - 11), L"[INFO] last");
}

TEST_F(LogTest, RollsOverAtMidnight) {
  SetNow(MakeTime(2017, 8, 14, 23, 59, 30));
  InitLog();
  LogInfo(L"before\n");
  // Drained before the clock moves; otherwise "before" could still be waiting and be written under
  // the new day.
  Drain();
  SetNow(MakeTime(2017, 8, 15, 0, 0, 5));
  LogInfo(L"after\n");
  Drain();

  EXPECT_EQ(LogFileNames(), (std::vector<std::string>{"Lumroa_20170814_2359.log", "Lumroa_20170815_0000.log"}));
  auto first = Lines(ReadFile(LogsFolder() / "Lumroa_20170814_2359.log"));
  ASSERT_EQ(first.size(), 3u);
  EXPECT_NE(first[2].find("before"), std::string::npos);
  auto second = Lines(ReadFile(LogsFolder() / "Lumroa_20170815_0000.log"));
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[0], "#LOGVER=1.0");
  EXPECT_EQ(second[1], "#Create Date: 2017-08-15 00:00:05");
  EXPECT_NE(second[2].find("[08-15 00:00:05]"), std::string::npos);
  EXPECT_NE(second[2].find("after"), std::string::npos);
}

TEST_F(LogTest, RollsOverAtSizeLimit) {
  WriteLogConfig("0", "1");
  InitLog();
  const std::wstring chunk(4000, L'y');
  // Reaching 1 MB in the creation minute reopens the same name: the file
  // carries the header twice.
  for (int i = 0; i < 300; ++i) LogInfo(L"%ls\n", chunk.c_str());
  Drain();
  ASSERT_EQ(LogFileNames(), std::vector<std::string>{"Lumroa_20170814_1027.log"});
  std::string first = ReadFile(LogsFolder() / "Lumroa_20170814_1027.log");
  size_t headers = 0;
  for (size_t p = first.find("#LOGVER=1.0\n"); p != std::string::npos; p = first.find("#LOGVER=1.0\n", p + 1)) {
    ++headers;
  }
  EXPECT_EQ(headers, 2u);

  // A minute later the next line still lands in the full file, which then
  // gives way to a file named by the new minute.
  SetNow(MakeTime(2017, 8, 14, 10, 28, 0));
  LogInfo(L"last in old\n");
  LogInfo(L"first in new\n");
  Drain();
  ASSERT_EQ(LogFileNames(), (std::vector<std::string>{"Lumroa_20170814_1027.log", "Lumroa_20170814_1028.log"}));
  EXPECT_NE(ReadFile(LogsFolder() / "Lumroa_20170814_1027.log").find("last in old"), std::string::npos);
  auto second = Lines(ReadFile(LogsFolder() / "Lumroa_20170814_1028.log"));
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[1], "#Create Date: 2017-08-14 10:28:00");
  EXPECT_NE(second[2].find("first in new"), std::string::npos);
}

TEST_F(LogTest, FileWriterRollsOverBySizeAndDay) {
  fs::create_directories(LogsFolder());
  auto path = [this](const char* name) { return FromFsPath(LogsFolder() / name); };
  auto writer = CFileLogger::Create(L"", nullptr);
  ASSERT_TRUE(writer);
  EXPECT_FALSE(writer->IsOpen());
  writer->Write(LogLine{1, L"dropped: no file\n"});

  SYSTEMTIME created = MakeTime(2017, 8, 14, 10, 27, 15);
  ASSERT_TRUE(writer->OpenFile(path("Lumroa_20170814_1027.log"), 100, &created));
  // With its line feed each write is 61 bytes. The first leaves the file at 61 of 100; the second
  // brings it to 122 and still goes to the old file, because the rollover comes after the write.
  writer->Write(LogLine{1, std::wstring(60, L'a') + L"\n"});
  SetNow(MakeTime(2017, 8, 14, 10, 40, 0));
  writer->Write(LogLine{1, std::wstring(60, L'b') + L"\n"});  // passes 100 bytes: rolls over
  EXPECT_EQ(writer->GetPath(), path("Lumroa_20170814_1040.log"));
  EXPECT_EQ(writer->GetMaxSize(), 8 << 20);  // the rolled file takes the configured limit
  writer->Write(LogLine{1, L"c\n"});

  // No header here: OpenFile adds none, while the file made by rolling over starts with one.
  EXPECT_EQ(ReadFile(LogsFolder() / "Lumroa_20170814_1027.log"),
            std::string(60, 'a') + "\n" + std::string(60, 'b') + "\n");
  EXPECT_EQ(ReadFile(LogsFolder() / "Lumroa_20170814_1040.log"),
            "#LOGVER=1.0\n#Create Date: 2017-08-14 10:40:00\nc\n");

  // A path with fewer than two "_" cannot be renamed: the file continues.
  ASSERT_TRUE(writer->OpenFile(path("plain.log"), 0, &created));
  EXPECT_EQ(writer->GetMaxSize(), 16 << 20);  // a maximum below 1 means 16 MB
  // Two days after the creation time, so a change of day is due on the next write.
  SetNow(MakeTime(2017, 8, 16, 9, 0, 0));
  writer->Write(LogLine{1, L"next day\n"});
  EXPECT_EQ(writer->GetPath(), path("plain.log"));
  EXPECT_EQ(ReadFile(LogsFolder() / "plain.log"), "next day\n");
}

TEST_F(LogTest, MaxFileSizeIsClampedToA32BitByteCount) {
  struct Case {
    bool present;
    int megabytes;
    int32_t bytes;
  };
  // A missing, zero or negative size falls back to 8 MB. The top is 2047 MB, 2,146,435,072 bytes;
  // 2048 MB would be 2,147,483,648, one more than an int32_t holds.
  const Case cases[] = {
      {false, 0, 8 << 20}, {true, 0, 8 << 20},           {true, -4, 8 << 20},
      {true, 1, 1 << 20},  {true, 2047, 2047 << 20},     {true, 2048, 2047 << 20},
      {true, 4096, 2047 << 20}, {true, INT_MAX, 2047 << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.megabytes);
    EXPECT_EQ(CFileLogger::MaxFileSizeFromConfig(c.present, c.megabytes), c.bytes);
  }
  const std::pair<const char*, int32_t> configured[] = {
      {"2", 2 << 20}, {"4096", 2047 << 20}, {"huge", 8 << 20}, {"0", 8 << 20}};
  for (const auto& [text, bytes] : configured) {
    SCOPED_TRACE(text);
    WriteLogConfig("0", text);
    EXPECT_EQ(CFileLogger::GetMaxFileSize(), bytes);
  }
}

// Age is counted in dates, not hours. On 31 January at 00:00 a log of 1 January 10:00 is 29 days
// and 14 hours old, yet it goes because the dates are 30 days apart; on 30 January they are 29
// apart and it stays.
TEST_F(LogTest, PurgeDeletesValidDatesThirtyDaysOld) {
  struct Case {
    const char* name;
    bool deletedOn30Jan;
    bool deletedOn31Jan;
  };
  const Case cases[] = {
      {"Lumroa_20170101_1000.log", false, true},
      {"Lumroa_20161231_2359.log", true, true},
      {"Lumroa_20170102_0000.log", false, false},
      {"Lumroa_20160229.log", true, true},        // date part ends at "."
      {"Lumroa_2017x101_1000.log", false, false},  // not all digits
      {"Lumroa_20171301_1000.log", false, false},  // month 13
      {"Lumroa_20150229_1000.log", false, false},  // no 29 February in 2015
      {"Lumroa_201601_1000.log", false, false},    // not YYYYMMDD
      {"Lumroa__1000.log", false, false},          // empty date part
      {"Lumroa_20160101_1000.txt", false, false},  // not a log
      {"Other_20160101_1000.log", false, false},   // other prefix
  };
  for (SYSTEMTIME today : {MakeTime(2017, 1, 30, 12), MakeTime(2017, 1, 31, 0)}) {
    const bool lateDay = today.wDay == 31;
    fs::remove_all(LogsFolder());
    fs::create_directories(LogsFolder());
    for (const Case& c : cases) std::ofstream(LogsFolder() / c.name) << "x";
    int expected = 0;
    for (const Case& c : cases) expected += (lateDay ? c.deletedOn31Jan : c.deletedOn30Jan) ? 1 : 0;
    EXPECT_EQ(PurgeOldLogs(FromFsPath(LogsFolder()) + L"/", L"Lumroa_", today), expected);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (lateDay ? " on 31 Jan" : " on 30 Jan"));
      EXPECT_EQ(fs::exists(LogsFolder() / c.name), !(lateDay ? c.deletedOn31Jan : c.deletedOn30Jan));
    }
  }
}

TEST_F(LogTest, InitLogPurgesLogsAndTrimsDumps) {
  fs::create_directories(LogsFolder());
  // The clock says 14 August: the log of 1 July is 44 days old and goes, the one of 1 August is 13
  // days old and stays.
  std::ofstream(LogsFolder() / "Lumroa_20170701_0900.log") << "old\n";
  std::ofstream(LogsFolder() / "Lumroa_20170801_0900.log") << "recent\n";
  const fs::path dumps = m_data / "Lumroa" / "Dump";
  fs::create_directories(dumps);
  const auto now = fs::file_time_type::clock::now();
  for (int i = 0; i < 7; ++i) {
    std::ofstream(dumps / ("d" + std::to_string(i) + ".dmp")) << i;
    // The temporary stream above is closed by now, so its write cannot move the time set here. d0
    // is the newest and d6 six hours older; the five newest, d0 to d4, are to remain.
    fs::last_write_time(dumps / ("d" + std::to_string(i) + ".dmp"), now - std::chrono::hours(i));
  }
  InitLog();
  EXPECT_EQ(LogFileNames(), (std::vector<std::string>{"Lumroa_20170801_0900.log", "Lumroa_20170814_1027.log"}));
  for (int i = 0; i < 7; ++i) EXPECT_EQ(fs::exists(dumps / ("d" + std::to_string(i) + ".dmp")), i < 5) << i;
}

TEST_F(LogTest, LinesWithoutChannelOrDataFolderAreDropped) {
  // Before InitLog no channel exists.
  EXPECT_FALSE(CLogDispatcher::Get().QueueLine(kLogChannel, L"x\n", 1));
  // An unusable data root: no writer, lines dropped, nothing crashes.
  setenv("XDG_DATA_HOME", (m_root / "file-not-folder").c_str(), 1);
  // A regular file stands where the data root should be, so no folder can be made under it, even
  // by root, whom permissions would not stop.
  std::ofstream(m_root / "file-not-folder") << "x";
  InitLog();
  EXPECT_FALSE(CLogDispatcher::Get().HasChannel(kLogChannel));
  LogInfo(L"nowhere\n");
  Drain();
}

TEST_F(LogTest, CloseLogDiscardsUnwrittenLines) {
  auto capture = std::make_shared<CaptureWriter>();
  CLogDispatcher& d = CLogDispatcher::Get();
  ASSERT_TRUE(d.AddLogger(kLogChannel, capture));
  ASSERT_TRUE(d.SetChannelFlags(kLogChannel, 0));
  // Held before the first line is logged, so the writer stops inside Write with "first" and the
  // next two lines stay in the queue.
  capture->Hold();
  LogInfo(L"first\n");
  ASSERT_TRUE(capture->WaitEntered());  // the writer is inside Write
  LogInfo(L"second\n");
  LogInfo(L"third\n");
  // A null writer takes the whole channel away, and the last argument drops what is queued. The
  // writer is released afterwards; sooner, it could have gone on to "second".
  EXPECT_TRUE(d.RemoveLogger(kLogChannel, nullptr, true));
  EXPECT_FALSE(d.HasChannel(kLogChannel));
  capture->Release();
  d.Stop();
  EXPECT_EQ(capture->Taken(), std::vector<std::wstring>{L"[INFO] first\n"});
}

TEST_F(LogTest, DispatcherChannelsAndWriters) {
  CLogDispatcher& d = CLogDispatcher::Get();
  auto a = std::make_shared<CaptureWriter>();
  auto b = std::make_shared<CaptureWriter>();
  // A null writer creates no channel, so the calls after it find none and fail.
  EXPECT_FALSE(d.AddLogger(7, nullptr));
  EXPECT_FALSE(d.SetChannelFlags(7, 1));
  EXPECT_FALSE(d.SetChannelTimeFormat(7, nullptr));
  EXPECT_FALSE(d.RemoveLogger(7, nullptr, false));
  ASSERT_TRUE(d.AddLogger(7, a));
  // Adding the same writer again succeeds but has no effect: a gets the line below once.
  ASSERT_TRUE(d.AddLogger(7, a));  // once only
  ASSERT_TRUE(d.AddLogger(7, b));
  ASSERT_TRUE(d.SetChannelFlags(7, LOG_PREFIX_TIME | LOG_PREFIX_LEVEL));
  ASSERT_TRUE(d.SetChannelTimeFormat(7, L"%Y/%m/%d"));
  EXPECT_TRUE(d.Printf(7, LOG_LEVEL_WARN, L"n=%d\n", 3));
  Drain();
  EXPECT_TRUE(d.RemoveLogger(7, a, false));
  EXPECT_TRUE(d.HasChannel(7));
  EXPECT_TRUE(d.Printf(7, LOG_LEVEL_DEBUG, L"only b\n"));
  Drain();
  EXPECT_EQ(a->Taken(), std::vector<std::wstring>{L"[2017/08/14] [WARN] n=3\n"});
  EXPECT_EQ(b->Taken(), (std::vector<std::wstring>{L"[2017/08/14] [WARN] n=3\n", L"[2017/08/14] [DEBUG] only b\n"}));
  EXPECT_TRUE(d.RemoveLogger(7, b, false));
  EXPECT_FALSE(d.HasChannel(7));
}

TEST_F(LogTest, LinesOfEachThreadStayInOrder) {
  InitLog();
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) LogInfo(L"t%d n%d\n", t, i);
    });
  }
  // All 800 lines are queued once the threads have ended; draining earlier could see an empty
  // queue while a thread was still logging.
  for (auto& th : threads) th.join();
  Drain();
  auto lines = Lines(ReadFile(LogsFolder() / "Lumroa_20170814_1027.log"));
  std::vector<int> next(kThreads, 0);
  int total = 0;
  std::regex pattern(R"(.*\[INFO\] t(\d+) n(\d+)$)");
  for (const auto& line : lines) {
    std::smatch m;
    if (!std::regex_match(line, m, pattern)) continue;
    int t = std::stoi(m[1]);
    // Lines of different threads may mix, so each thread has its own expected number. It is set
    // from the line found, so one gap gives one failure and not a failure for each line after it.
    EXPECT_EQ(std::stoi(m[2]), next[t]);
    next[t] = std::stoi(m[2]) + 1;
    ++total;
  }
  EXPECT_EQ(total, kThreads * kLines);
}

TEST(LogText, ErrorCodesAndFileNames) {
  EXPECT_EQ(ErrorCodeToString(std::error_code(ENOENT, std::generic_category())),
            L"[err:2 generic: No such file or directory]");
  EXPECT_EQ(ErrorCodeToString(std::error_code()), L"[err:0 system: Success]");

  // Seconds are left out, and the year is padded to four digits: 999 gives "0999".
  const std::pair<SYSTEMTIME, std::wstring> names[] = {
      {MakeTime(2017, 8, 14, 10, 27, 15), L"Lumroa_20170814_1027.log"},
      {MakeTime(2020, 1, 2, 3, 4, 5), L"Lumroa_20200102_0304.log"},
      {MakeTime(999, 12, 31, 23, 59, 59), L"Lumroa_09991231_2359.log"},
  };
  for (const auto& [time, name] : names) EXPECT_EQ(MakeLogFileName(L"Lumroa_", time), name);

  // Numbers outside 0 to 4 have an empty name, which is why level 9 shows as "[]" in a file.
  const std::pair<int, const wchar_t*> levels[] = {{0, L"DEBUG"}, {1, L"INFO"}, {2, L"WARN"}, {3, L"ERROR"},
                                                   {4, L"FATAL"}, {-1, L""},     {5, L""}};
  for (const auto& [level, name] : levels) EXPECT_STREQ(LogLevelName(level), name);
}

}  // namespace
