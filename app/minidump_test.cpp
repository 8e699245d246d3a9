#include "app/minidump.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/setting_testenv.h"
#include "platform/win/test_child_process.h"

namespace {

using plat::testing::Child;

TEST(CrashDumps, NameOfACrashAtAGivenTime) {
  SYSTEMTIME t;
  t.wYear = 2017;
  t.wMonth = 8;
  t.wDay = 14;
  t.wHour = 9;
  t.wMinute = 5;
  t.wSecond = 7;
  t.wMilliseconds = 42;
  EXPECT_EQ(CMiniDump::DumpFileName(L"lumora", t), L"lumora_Crash_Dump__Date__2017_8_14__Time_9_5_7_42.dmp");
  // The handler's own calendar (seconds counted in local time).
  EXPECT_EQ(CMiniDump::DumpFileNameAt(L"lumora", 1502701507, 42), L"lumora_Crash_Dump__Date__2017_8_14__Time_9_5_7_42.dmp");
  EXPECT_EQ(CMiniDump::DumpFileNameAt(L"Program", 951782400, 0), L"Program_Crash_Dump__Date__2000_2_29__Time_0_0_0_0.dmp");
  EXPECT_EQ(CMiniDump::DumpFileNameAt(L"x", 0, 999), L"x_Crash_Dump__Date__1970_1_1__Time_0_0_0_999.dmp");
}

// "lumora_Crash_Dump__Date__Y_M_D__Time_h_m_s_ms.dmp" with numbers only.
bool LooksLikeDumpName(const std::string& name) {
  const std::string head = "lumora_Crash_Dump__Date__";
  if (name.rfind(head, 0) != 0 || name.size() < head.size() + 4 || name.substr(name.size() - 4) != ".dmp") return false;
  const std::string middle = name.substr(head.size(), name.size() - head.size() - 4);
  const size_t time = middle.find("__Time_");
  if (time == std::string::npos) return false;
  auto numbers = [](const std::string& text, int count) {
    int n = 0;
    size_t start = 0;
    for (;;) {
      const size_t end = text.find('_', start);
      const std::string part = text.substr(start, end - start);
      if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos) return false;
      ++n;
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return n == count;
  };
  return numbers(middle.substr(0, time), 3) && numbers(middle.substr(time + 7), 4);
}

std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Children crash by each signal; each writes its report under the dump
// name, starts the reporter with "-p" and the name, and ends by the signal.
TEST(CrashDumps, EachFatalSignalLeavesAReportAndStartsTheReporter) {
  const struct {
    const char* how;
    int signal;
    const char* name;
  } cases[] = {{"segv", SIGSEGV, "SIGSEGV"}, {"bus", SIGBUS, "SIGBUS"}, {"ill", SIGILL, "SIGILL"},
               {"fpe", SIGFPE, "SIGFPE"},    {"abort", SIGABRT, "SIGABRT"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    TestTempDir data;
    std::filesystem::create_directories(data.path() / "lumora");
    const auto args = data.path() / "reporter-args";
    // The fake reporter notes its arguments, one per line.
    data.Write("CrashReport.exe", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > " + args.string() + ".tmp\nmv " +
                                      args.string() + ".tmp " + args.string() + "\n");
    ::chmod((data.path() / "CrashReport.exe").c_str(), 0755);
    Child child({APP_CRASH_CHILD, c.how},
                {"XDG_DATA_HOME=" + data.path().string(),
                 "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:handle_abort=0:"
                 "detect_leaks=0",
                 "UBSAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:handle_abort=0"});
    const int status = child.Wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);

    const auto dumps = data.path() / "lumora" / "Dump";
    std::vector<std::filesystem::path> files;
    for (auto& e : std::filesystem::directory_iterator(dumps)) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    EXPECT_TRUE(LooksLikeDumpName(name)) << name;
    const std::string report = ReadAll(files[0]);
    EXPECT_NE(report.find("signal: " + std::to_string(c.signal) + " (" + c.name + ")"), std::string::npos) << report;
    EXPECT_NE(report.find("backtrace:"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(files[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The reporter runs on its own after the crash: wait for its note.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(args) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ReadAll(args), "-p\n" + name + "\n");
  }
}

// A crash on a fresh profile, under the usual umask: the dump folder and
// every folder above it that is missing are made private, the report is
// written into it, and the reporter is handed the name of a file that exists.
TEST(CrashDumps, AFreshProfileGetsItsWholeDumpPathPrivateAndTheReport) {
  const struct {
    const char* name;
    const char* dataRoot;  // below the test folder; the reporter lies in the test folder
  } cases[] = {{"no lumora folder yet", ""}, {"no data folder at all", "home/.local/share"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestTempDir top;
    const std::filesystem::path data = *c.dataRoot ? top.path() / c.dataRoot : top.path();
    const std::filesystem::path reporter = top.path() / "reporter";
    const auto args = top.path() / "reporter-args";
    // The fake reporter notes the report's name and whether that file exists.
    top.Write("reporter", "#!/bin/sh\n[ -f \"" + (data / "lumora" / "Dump").string() + "/$2\" ] && e=yes || e=no\n" +
                              "echo \"$2 $e\" > " + args.string() + ".tmp\nmv " + args.string() + ".tmp " +
                              args.string() + "\n");
    ::chmod(reporter.c_str(), 0755);
    if (!*c.dataRoot) {
      // The program's own reporter name beside the data folder.
      std::filesystem::copy_file(reporter, data / "CrashReport.exe");
      ::chmod((data / "CrashReport.exe").c_str(), 0755);
    }
    const mode_t oldMask = ::umask(022);
    Child child({APP_CRASH_CHILD, "segv"}, {"XDG_DATA_HOME=" + data.string(),
                                            "ASAN_OPTIONS=handle_segv=0:detect_leaks=0", "UBSAN_OPTIONS=handle_segv=0"});
    ::umask(oldMask);
    const int status = child.Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;

    const auto dumps = data / "lumora" / "Dump";
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(dumps, ec)) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u) << ec.message();
    EXPECT_TRUE(LooksLikeDumpName(files[0].filename().string())) << files[0];
    EXPECT_NE(ReadAll(files[0]).find("signal: 11 (SIGSEGV)"), std::string::npos);
    // Every folder the crash made, and the report, are the user's alone.
    for (std::filesystem::path p = dumps; p != top.path(); p = p.parent_path()) {
      struct stat st {};
      ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
      EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
    }
    struct stat st {};
    ASSERT_EQ(::stat(files[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    if (*c.dataRoot) continue;  // no reporter where the program looks
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(args) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ReadAll(args), files[0].filename().string() + " yes\n");
  }
}

}  // namespace
