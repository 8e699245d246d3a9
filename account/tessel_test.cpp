/*
 * Runs the library's start-up and shut-down in child processes and judges them by exit status. A
 * scenario function returns 0 when its checks hold and 1 at the first that fails, and std::exit
 * hands that number to the parent. Each scenario points the data and configuration folders at a
 * fresh directory, makes its calls, then looks at what they left: the skin folder, the runner
 * pools, the scheduler registry, the log channel and the log file.
 */
#include "account/tessel.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "core/log.h"
#include "core/reactor_task.h"
#include "core/task_runner.h"
#include "core/test_tempdir.h"
#include "core/xmlconfig.h"
#include "net/http_scheduler.h"
#include "net/session_manager.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Start-up and shut-down run once per process, so each case runs in a child
// process of its own; the child reports the first thing that went wrong.
#define CHILD_CHECK(cond)                                  \
  do {                                                     \
    if (!(cond)) {                                         \
      std::fprintf(stderr, "check failed: %s\n", #cond);   \
      return 1;                                            \
    }                                                      \
  } while (0)

class NoopTask : public CReactorTask {};

std::vector<std::string> ReadLines(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::vector<fs::path> LogFiles(const fs::path& data) {
  std::vector<fs::path> files;
  std::error_code ec;
  // With the error code a missing folder yields an empty list instead of an exception, so the
  // count check reports it.
  for (const auto& e : fs::directory_iterator(data / "Lumroa" / "logs", ec)) files.push_back(e.path());
  return files;
}

// Points the data folder and the configuration folder at a fresh folder.
void UseTempFolders(const TestTempDir& dir, int level) {
  // The last argument replaces a value inherited from the parent process.
  setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  dir.Write("config/logconfig.xml", "<logconfig><item id=\"level\" value=\"" + std::to_string(level) +
                                        "\"/><item id=\"maxsize\" value=\"8\"/></logconfig>");
  SetConfigDirectoryOverride(dir.wpath() + L"/config");
}

// True just when a post to pool 0 fails with value 1 in the generic category; another error does
// not count as a refusal.
bool PostsAreRefused() {
  auto task = std::make_shared<NoopTask>();
  task->SetRunnerPool(GetTaskRunnerPoolTable().GetPool(0));
  return task->PostEvent(1, 0) == std::error_code(1, std::generic_category());
}

int InitThenUnInit(int level) {
  TestTempDir dir;
  UseTempFolders(dir, level);
  CHILD_CHECK(GetSkinFolder(true) == GetSkinDirectory(true) + L"quillbox/");
  OVTessel::Init();
  CHILD_CHECK(GetSkinFolder(true) == GetSkinDirectory(true) + L"orvanebck/");
  // Without the flag the same folder comes back with no trailing slash.
  CHILD_CHECK(GetSkinFolder(false) == GetSkinDirectory(true) + L"orvanebck");
  auto lane0 = HttpScheduleManagerRegistry::Get().GetManager(0);
  CHILD_CHECK(lane0 != nullptr);
  CHILD_CHECK(eRestAPI::SessionManager::Get()->GetHttpScheduleManager() == lane0);
  CHILD_CHECK(CLogDispatcher::Get().WaitIdle(10s));
  OVTessel::UnInit();
  CHILD_CHECK(PostsAreRefused());
  CHILD_CHECK(HttpScheduleManagerRegistry::Get().GetManager(0) == nullptr);
  CHILD_CHECK(!CLogDispatcher::Get().HasChannel(kLogChannel));

  auto files = LogFiles(dir.path() / "data");
  CHILD_CHECK(files.size() == 1);
  auto lines = ReadLines(files[0]);
  CHILD_CHECK(lines.size() >= 2);
  CHILD_CHECK(lines[0] == "#LOGVER=1.0");
  CHILD_CHECK(lines[1].rfind("#Create Date: ", 0) == 0);
  if (level == 0) {
    CHILD_CHECK(lines.size() >= 3);
    std::regex curlLine(R"(\[\d\d-\d\d \d\d:\d\d:\d\d\] \[\d+\] \[DEBUG\] curl version:)");
    CHILD_CHECK(std::regex_search(lines[2], curlLine));
    // 13 is the length of "curl version:", so the rest of the line has to equal curl_version()
    // exactly.
    CHILD_CHECK(lines[2].substr(lines[2].find("curl version:") + 13) == curl_version());
  } else {
    CHILD_CHECK(lines.size() == 2);
  }
  return 0;
}

int UnInitWithoutInit() {
  TestTempDir dir;
  UseTempFolders(dir, 0);
  OVTessel::UnInit();
  CHILD_CHECK(PostsAreRefused());
  // Even at level 0, where a DEBUG line would pass, a lone UnInit leaves no log folder.
  CHILD_CHECK(!fs::exists(dir.path() / "data" / "Lumroa"));
  CHILD_CHECK(GetSkinFolder(true) == GetSkinDirectory(true) + L"quillbox/");
  return 0;
}

TEST(TesselDeathTest, InitThenUnInitLeavesHeaderAndCurlLine) {
  // This style runs the test binary afresh for the child instead of going on from a fork, so no
  // state of the parent's threads is carried in.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(InitThenUnInit(0)), ::testing::ExitedWithCode(0), "");
  // The curl line is a DEBUG line: a threshold of 1 leaves only the header.
  EXPECT_EXIT(std::exit(InitThenUnInit(1)), ::testing::ExitedWithCode(0), "");
}

TEST(TesselDeathTest, UnInitWithoutInitWorks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(UnInitWithoutInit()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
