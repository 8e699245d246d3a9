// The shared table of registered formats is a file in the per-user folder
// of cross-process state: something else in its place (a FIFO used to hold
// the name lookup in its open for good) is read as an empty table, and
// registering still gives a number of our own.
#include "platform/com/clipformat.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/setting_testenv.h"
#include "core/special_file_test_util.h"
#include "core/test_tempdir.h"

namespace {

TEST(SharedFormatTable, NoRegularFileInItsPlaceIsReadAsAnEmptyTableWithoutWaiting) {
  TestTempDir runtime;
  ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
  ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().c_str());
  const std::filesystem::path folder = runtime.path() / "orvane-windows";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  const std::filesystem::path table = folder / "clipboard-formats";
  for (const specialfile::Case& c : specialfile::AllKinds()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(specialfile::PlantSpecial(c.kind, table));
    wchar_t name[64] = L"x";
    int length = -1;
    // A number no process of this test registered: only the file could name it.
    EXPECT_TRUE(specialfile::ReturnsWithin([&] { length = plat::GetClipboardFormatNameW(0xC123, name, 64); }, table))
        << "the lookup waited in the open";
    EXPECT_EQ(length, 0);
    EXPECT_STREQ(name, L"");
    plat::UINT format = 0;
    EXPECT_TRUE(specialfile::ReturnsWithin(
        [&] { format = plat::RegisterClipboardFormatW((L"Lumora Test " + std::wstring(1, L'A' + int(c.kind))).c_str()); },
        table));
    EXPECT_GE(format, 0xC000u);
    std::filesystem::remove_all(table);
  }
}

}  // namespace
