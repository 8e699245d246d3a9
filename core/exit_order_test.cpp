// Process-wide records that worker threads read are never destroyed. A worker
// may be the first to use one, so it is built after the worker's owner and
// would be destroyed before the worker stops; one still running at exit would
// read freed memory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/pathutil.h"
#include "core/setting.h"
#include "core/strutil.h"
#include "core/xmlconfig.h"

namespace {

// Read again after the statics built before the exit handler are gone.
bool (*g_intact)() = nullptr;

// Registers the check, then builds the record by its first use, then exits:
// a record destroyed at exit is gone by the time the check runs.
int ExitAfterFirstUse(bool (*intact)()) {
  g_intact = intact;
  std::atexit([] { std::_Exit(g_intact() ? 0 : 3); });
  return intact() ? 0 : 4;
}

struct Record {
  const char* name;
  bool (*intact)();
  // Before the check is registered, in a folder of the test's; touches no record above.
  void (*prepare)(const std::filesystem::path& dir);
};

void PrintTo(const Record& r, std::ostream* out) { *out << r.name; }

const Record kRecords[] = {
    {"settings", [] { return SettingOptionData::Get().Snapshot().downloadpath == SettingOptionData::GetDefaultDownloadFolder(); },
     [](const std::filesystem::path&) {}},
    {"config file cache",
     [] {
       std::wstring value;
       return GetXmlConfigString(value, L"api_host", L"pageservcfg.xml", L"link") &&
              value == L"https://example.invalid/a-long-enough-value-to-live-on-the-heap";
     },
     [](const std::filesystem::path& dir) {
       std::ofstream(dir / "pageservcfg.xml")
           << "<pageservcfg><host id=\"api_host\" link=\"https://example.invalid/a-long-enough-value-to-live-on-the-heap\"/>"
              "</pageservcfg>";
       SetConfigDirectoryOverride(dir.wstring());
     }},
    {"default error tip", [] { return GetDefaultErrorTip() == L"网络异常，稍后重试"; },
     [](const std::filesystem::path&) {}},
};

class ExitOrder : public ::testing::TestWithParam<Record> {};

TEST_P(ExitOrder, ARecordWorkersReadOutlivesTheStaticsBeforeIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Record r = GetParam();
  // The child runs this body again: it finds the parent's folder by name.
  const char* named = std::getenv("EXIT_ORDER_DIR");
  const bool parent = named == nullptr;
  std::filesystem::path dir;
  if (parent) {
    std::string pattern = ::testing::TempDir() + "exit-order-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    ::setenv("EXIT_ORDER_DIR", pattern.c_str(), 1);
  } else {
    dir = named;
  }
  EXPECT_EXIT(
      {
        r.prepare(dir);
        std::exit(ExitAfterFirstUse(r.intact));
      },
      ::testing::ExitedWithCode(0), "");
  ::unsetenv("EXIT_ORDER_DIR");
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Records, ExitOrder, ::testing::ValuesIn(kRecords),
                         [](const ::testing::TestParamInfo<Record>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

}  // namespace
