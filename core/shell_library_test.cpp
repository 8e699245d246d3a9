/*
 * Runs the library functions against files in the folders the fixture provides. Changes are
 * checked by loading the library again, and bad names, null pointers, an empty path and broken XML
 * have to give failures.
 */
#include "core/shell_library.h"

#include <gtest/gtest.h>

#include "core/setting_testenv.h"

namespace fs = std::filesystem;

namespace {

class ShellLibraryTest : public ::testing::Test {
 protected:
  ScopedUserFolders folders_;
};

TEST_F(ShellLibraryTest, FoldersAndDefaultSaveFolderPersist) {
  std::shared_ptr<CShellLibrary> library;
  EXPECT_LT(LoadShellLibrary(L"Downloads", library), 0);
  EXPECT_FALSE(library);
  ASSERT_GE(CreateShellLibrary(L"Downloads"), 0);
  EXPECT_EQ(GetShellLibraryFile(L"Downloads"), folders_.dataFolder() / "Libraries" / "Downloads.library-ms");
  ASSERT_GE(LoadShellLibrary(L"Downloads", library), 0);
  EXPECT_TRUE(library->GetFolders().empty());

  ASSERT_GE(AddFolderToShellLibrary(library.get(), L"/home/u/A", false), 0);
  ASSERT_GE(AddFolderToShellLibrary(library.get(), L"/home/u/云", true), 0);
  // Loading again replaces the object, so the checks below see what reached the file, not what the
  // adds left in memory.
  ASSERT_GE(LoadShellLibrary(L"Downloads", library), 0);
  EXPECT_EQ(library->GetFolders(), (std::vector<std::wstring>{L"/home/u/A", L"/home/u/云"}));
  EXPECT_EQ(library->GetDefaultSaveFolder(), L"/home/u/云");

  struct Case {
    std::wstring path;
    int in;
  };
  // Paths match as exact text: another case or a trailing slash gives 0.
  const Case cases[] = {{L"/home/u/A", 1}, {L"/home/u/云", 1}, {L"/home/u/a", 0}, {L"/home/u/A/", 0}, {L"", 0}};
  for (const Case& c : cases) EXPECT_EQ(IsFolderInShellLibrary(library.get(), c.path), c.in);
  EXPECT_EQ(IsFolderInShellLibrary(nullptr, L"/home/u/A"), -1);

  ASSERT_GE(RemoveAllFoldersFromShellLibrary(library.get()), 0);
  ASSERT_GE(LoadShellLibrary(L"Downloads", library), 0);
  EXPECT_TRUE(library->GetFolders().empty());
  // The default was one of the removed folders, so it was cleared with them.
  EXPECT_TRUE(library->GetDefaultSaveFolder().empty());

  // Creating again replaces the library with an empty one.
  AddFolderToShellLibrary(library.get(), L"/x", true);
  ASSERT_GE(CreateShellLibrary(L"Downloads"), 0);
  ASSERT_GE(LoadShellLibrary(L"Downloads", library), 0);
  EXPECT_TRUE(library->GetFolders().empty());
}

TEST_F(ShellLibraryTest, BadNamesAndArgumentsFail) {
  std::shared_ptr<CShellLibrary> library;
  // Each of these names gives an empty file path, so both calls fail before touching a file.
  for (const wchar_t* name : {L"", L"..", L"a/b"}) {
    EXPECT_LT(CreateShellLibrary(name), 0);
    EXPECT_LT(LoadShellLibrary(name, library), 0);
  }
  EXPECT_LT(AddFolderToShellLibrary(nullptr, L"/x", true), 0);
  EXPECT_LT(RemoveAllFoldersFromShellLibrary(nullptr), 0);
  ASSERT_GE(CreateShellLibrary(L"L"), 0);
  ASSERT_GE(LoadShellLibrary(L"L", library), 0);
  // The library is valid here, which leaves the empty path as the only cause of failure.
  EXPECT_LT(AddFolderToShellLibrary(library.get(), L"", false), 0);

  // A damaged library file does not load.
  folders_.Write(GetShellLibraryFile(L"L"), "<<<");
  EXPECT_LT(LoadShellLibrary(L"L", library), 0);
}

}  // namespace
