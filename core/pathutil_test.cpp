/*
 * Pins the path helpers to literal results, mostly through tables of input and expected output.
 * The string tests need no files, while the unique-name and folder-tree tests work inside a
 * TestTempDir, because their answers depend on what is on disk. The folder test takes the module
 * directory as its base and derives the config and skin paths from it. It also changes state
 * shared by the whole process, the config override and TMPDIR, and puts both back before it ends.
 */
#include "core/pathutil.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/strutil.h"
#include "core/test_tempdir.h"

namespace {

TEST(PathSplit, FolderAndName) {
  struct Case {
    std::wstring path;
    int result;
    std::wstring folder;
    std::wstring name;
  } cases[] = {
      {L"/d/a.txt", 0, L"/d", L"a.txt"},
      {L"/a.txt", 0, L"/", L"a.txt"},
      {L"/", 0, L"", L""},
      {L"a.txt", -1, L"", L"a.txt"},
      {L"/d/e/", 0, L"/d/e", L""},
  };
  for (const auto& c : cases) {
    // Both outputs start as junk, so a call that leaves one unset fails even where "" is expected,
    // as for "/".
    std::wstring folder = L"x", name = L"y";
    EXPECT_EQ(SplitFilePath(c.path, folder, name), c.result) << WideToUtf8(c.path);
    EXPECT_EQ(folder, c.folder);
    EXPECT_EQ(name, c.name);
  }
  EXPECT_EQ(AppendBackslash(L""), L"/");
  EXPECT_EQ(AppendBackslash(L"/a"), L"/a/");
  EXPECT_EQ(AppendBackslash(L"/a/"), L"/a/");
}

// Only separators and control characters are replaced, so "../etc/passwd" keeps its dots and
// becomes ".._etc_passwd". Dots alone are refused only as "." or "..", while "..." passes.
TEST(SafeFileName, OneComponentOrRefused) {
  struct Case {
    std::wstring text;
    std::wstring safe;
  } cases[] = {
      {L"alice", L"alice"},
      {L"user@8210.cn", L"user@8210.cn"},
      {L"来自张三", L"来自张三"},
      {L"-12345", L"-12345"},
      {L"../etc/passwd", L".._etc_passwd"},
      {L"a\\b:c", L"a_b_c"},
      {std::wstring(L"a\nb\x7f", 4), L"a_b_"},
      {L".", L""},
      {L"..", L""},
      {L"", L""},
      {L"...", L"..."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MakeSafeFileName(c.text), c.safe) << WideToUtf8(c.text);
  }
}

TEST(UniqueFilePath, AlwaysFindsAFreeName) {
  TestTempDir dir;
  // These files force the counter past taken numbers: "noext", "noext(1)" and "noext(2)" exist, so
  // the answer is "noext(3)". The number goes before the last dot only, and the leading dot of
  // ".hidden" starts no extension.
  for (const char* f : {"a.txt", "a(1).txt", "b.txt.txt", "noext", "noext(1)", "noext(2)", ".hidden"})
    dir.Write(f, "x");
  std::wstring d = dir.wpath() + L"/";
  struct Case {
    std::wstring file;
    std::wstring expected;
  } cases[] = {
      {L"free.txt", L"free.txt"},
      {L"a.txt", L"a(2).txt"},
      {L"b.txt.txt", L"b.txt(1).txt"},
      {L"noext", L"noext(3)"},
      {L".hidden", L".hidden(1)"},
  };
  for (const auto& c : cases) {
    std::wstring name = L"junk";
    EXPECT_EQ(MakeUniqueFilePath(d + c.file, name), d + c.expected) << WideToUtf8(c.file);
    EXPECT_EQ(name, c.expected);
  }
  std::wstring name = L"junk";
  EXPECT_EQ(MakeUniqueFilePath(L"", name), L"");
  // Names held elsewhere (not on disk) are skipped too.
  auto held = [&](const std::wstring& p) { return p == d + L"free.txt" || p == d + L"free(1).txt"; };
  // Neither name is on disk; the callback alone rules out "free.txt" and n = 1.
  EXPECT_EQ(MakeUniqueFilePath(d + L"free.txt", name, held), d + L"free(2).txt");
  EXPECT_EQ(MakeUniqueFilePath(d + L"a.txt", name, held), d + L"a(2).txt");
}

TEST(Folders, ProgramConfigSkinAndTemp) {
  std::wstring module = GetModuleDirectory(false);
  ASSERT_FALSE(module.empty());
  EXPECT_NE(module.back(), L'/');
  EXPECT_EQ(GetModuleDirectory(true), module + L"/");
  EXPECT_EQ(GetModuleDirectoryOf(nullptr, false), module);
  EXPECT_EQ(GetConfigFolderName(), L"orvane");
  EXPECT_EQ(GetConfigDirectory(false), module + L"/Config/orvane");
  EXPECT_EQ(GetConfigDirectory(true), module + L"/Config/orvane/");
  EXPECT_EQ(GetSkinDirectory(false), module + L"/skin");
  EXPECT_EQ(GetSkinDirectory(true), module + L"/skin/");
  EXPECT_NE(GetThisModuleBase(), nullptr);
  EXPECT_FALSE(IsDriveDFixed());

  // The trailing slash given here must not leak into the result: the argument of
  // GetConfigDirectory alone decides it.
  SetConfigDirectoryOverride(L"/some/where/");
  EXPECT_EQ(GetConfigDirectory(false), L"/some/where");
  EXPECT_EQ(GetConfigDirectory(true), L"/some/where/");
  SetConfigDirectoryOverride(L"");
  EXPECT_EQ(GetConfigDirectory(false), module + L"/Config/orvane");

  const char* old = std::getenv("TMPDIR");
  // Copied because setenv may invalidate the pointer from getenv; afterwards "old" only tells
  // whether the variable was set.
  std::string saved = old ? old : "";
  setenv("TMPDIR", "/var/tmp/", 1);
  EXPECT_EQ(GetTempDirectory(false), L"/var/tmp");
  EXPECT_EQ(GetTempDirectory(true), L"/var/tmp/");
  setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(GetTempDirectory(true), L"/var/tmp/");
  EXPECT_EQ(GetTempDirectory(false), L"/var/tmp");
  if (old)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

TEST(Folders, CreateDirectoryTreeMakesEveryLevel) {
  TestTempDir dir;
  std::wstring deep = dir.wpath() + L"/a/b/c";
  EXPECT_TRUE(CreateDirectoryTree(deep));
  EXPECT_TRUE(std::filesystem::is_directory(ToFsPath(deep)));
  EXPECT_TRUE(CreateDirectoryTree(deep));  // already there
  EXPECT_FALSE(CreateDirectoryTree(L""));
}

}  // namespace
