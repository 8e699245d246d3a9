/*
 * Runs the autostart functions against real entry files in the folders of a ScopedUserFolders
 * member. The test framework builds the fixture anew for each test, so an entry written by one
 * test is not expected by the next. The tests cover the life of an entry, the folder it goes to,
 * the escaping of the command, refused names and entries that are switched off.
 */
#include "core/autostart.h"

#include <gtest/gtest.h>


#include "core/setting_testenv.h"

namespace fs = std::filesystem;

namespace {

class AutoStartTest : public ::testing::Test {
 protected:
  ScopedUserFolders folders_;
  // Builds the expected path by hand rather than through GetAutoStartEntryPath, so that a wrong
  // path there is noticed.
  fs::path Entry(const std::string& name) const { return folders_.config() / "autostart" / (name + ".desktop"); }
};

TEST_F(AutoStartTest, EntryIsWrittenReportedAndRemoved) {
  EXPECT_FALSE(IsAutoStartSet(L"Lumora"));
  ASSERT_TRUE(SetAutoStart(L"Lumora", L"/opt/Lumora/bin/Lumora"));

  std::string text = ScopedUserFolders::Read(Entry("Lumora"));
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
  EXPECT_NE(text.find("Exec=\"/opt/Lumora/bin/Lumora\" -startup\n"), std::string::npos);
  EXPECT_TRUE(IsAutoStartSet(L"Lumora"));
  EXPECT_FALSE(fs::exists(Entry("Lumora").string() + ".tmp"));

  // Writing again replaces the entry; another name is separate.
  ASSERT_TRUE(SetAutoStart(L"Lumora", L"/usr/bin/Lumora"));
  EXPECT_NE(ScopedUserFolders::Read(Entry("Lumora")).find("Exec=\"/usr/bin/Lumora\" -startup"), std::string::npos);
  EXPECT_FALSE(IsAutoStartSet(L"Other"));

  EXPECT_TRUE(RemoveAutoStart(L"Lumora"));
  EXPECT_FALSE(IsAutoStartSet(L"Lumora"));
  EXPECT_FALSE(fs::exists(Entry("Lumora")));
  EXPECT_TRUE(RemoveAutoStart(L"Lumora"));  // already gone
}

TEST_F(AutoStartTest, ConfigFolderFallsBackToHome) {
  // Without the variable the entry belongs below .config in the home folder, so the path checked
  // here starts from home() and not from Entry.
  ScopedEnv noConfig("XDG_CONFIG_HOME", std::nullopt);
  ASSERT_TRUE(SetAutoStart(L"Lumora", L"/opt/a"));
  EXPECT_TRUE(fs::exists(folders_.home() / ".config" / "autostart" / "Lumora.desktop"));
  EXPECT_TRUE(IsAutoStartSet(L"Lumora"));
}

TEST_F(AutoStartTest, ExecQuotesAndEscapesThePath) {
  struct Case {
    std::wstring path;
    std::string exec;
  };
  // Two escapes apply in turn. For a"b the Exec quoting puts one backslash before the quote and
  // the file's string rule doubles it, so the file holds two. A backslash in the path becomes two,
  // then four. A percent sign is doubled by the first step only. The literals below double each
  // backslash once more for C++.
  const Case cases[] = {
      {L"/opt/a", "\"/opt/a\" -startup"},
      {L"/opt/My Apps/a", "\"/opt/My Apps/a\" -startup"},
      {L"/opt/a\"b", "\"/opt/a\\\\\"b\" -startup"},
      {L"/opt/$HOME/`x`", "\"/opt/\\\\$HOME/\\\\`x\\\\`\" -startup"},
      {L"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\" -startup"},
      {L"/opt/100%", "\"/opt/100%%\" -startup"},
      {L"/opt/云盘/a", "\"/opt/云盘/a\" -startup"},
      {L"", ""},
      {L"/opt/a\nExec=evil", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeAutoStartExec(c.path), c.exec) << c.exec;
  // The line break would otherwise begin a line of its own, X=1, in the entry. The empty command
  // makes SetAutoStart return before it writes.
  EXPECT_FALSE(SetAutoStart(L"Lumora", L"/opt/a\nX=1"));
  EXPECT_FALSE(fs::exists(Entry("Lumora")));
}

TEST_F(AutoStartTest, NamesThatAreNotOneFileNameAreRefused) {
  for (const wchar_t* name : {L"", L".", L"..", L"a/b", L"../escape", L"a\nb"}) {
    EXPECT_TRUE(GetAutoStartEntryPath(name).empty());
    EXPECT_FALSE(SetAutoStart(name, L"/opt/a"));
    EXPECT_FALSE(IsAutoStartSet(name));
    // Still true for a refused name, as there is no entry to delete.
    EXPECT_TRUE(RemoveAutoStart(name));
  }
  // This is where "../escape" would have landed, one level above the autostart folder.
  EXPECT_FALSE(fs::exists(folders_.config() / "escape.desktop"));
}

TEST_F(AutoStartTest, DisabledOrHiddenEntryIsNotSet) {
  struct Case {
    std::string extra;
    bool set;
  };
  // The last row stays enabled because keys count only inside the [Desktop Entry] group.
  const Case cases[] = {
      {"Hidden=true\n", false},
      {"X-GNOME-Autostart-enabled=false\n", false},
      {"Hidden=false\n", true},
      {"[Other Group]\nHidden=true\n", true},
  };
  for (const Case& c : cases) {
    // Written directly, since SetAutoStart only produces enabled entries.
    folders_.Write(Entry("Lumora"), "[Desktop Entry]\nType=Application\nExec=/opt/a -startup\n" + c.extra);
    EXPECT_EQ(IsAutoStartSet(L"Lumora"), c.set) << c.extra;
  }
}

}  // namespace
