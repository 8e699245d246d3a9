/*
 * Checks on a real file system that what the library writes is closed to other users, that wider
 * modes are narrowed, and that pictures go only into a private folder. The PrivateFiles tests run
 * with their own TMPDIR and a umask of 022, so a writer that does not ask for 0600 or 0700 shows
 * up as group or other bits. They lay out files, call the library and compare modes. The
 * PictureCacheFolder tests plant folders first and then look at which folder was chosen, its owner
 * and mode, and the log lines.
 */
#include "core/private_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "core/autostart.h"
#include "core/env.h"
#include "core/log.h"
#include "core/log_testcapture.h"
#include "core/other_user_test_util.h"
#include "core/pathutil.h"
#include "core/setting.h"
#include "core/setting_file.h"
#include "core/setting_testenv.h"
#include "core/shell_library.h"
#include "core/sorttype.h"
#include "core/sq3.h"
#include "core/strutil.h"
#include "core/xmlconfig.h"

namespace fs = std::filesystem;

namespace {

// The umask belongs to the whole process. Setting a new one returns the old one, which is kept
// here and put back at the end of the scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

// Uses lstat, so a link is judged itself and not its target. A path that cannot be looked at gives
// 0, which matches no mode in the tables, so a missing file fails there too.
mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Nothing below root (links aside) that group or others may use.
void ExpectPrivateTree(const fs::path& root) {
  // The root must be exactly 0700. Entries below it only need group and other bits off, because
  // their owner bits may differ: a script may keep 0700 where a plain file has 0600.
  EXPECT_EQ(ModeOf(root), 0700u) << root;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // On Linux a link's own mode is 0777 whatever it points to, so it would fail the check below.
    if (e.is_symlink()) continue;
    EXPECT_EQ(ModeOf(e.path()) & 077, 0u) << e.path();
  }
}

struct Expect {
  fs::path path;
  mode_t mode;
};

void ExpectModes(const std::vector<Expect>& table) {
  for (const auto& e : table) EXPECT_EQ(ModeOf(e.path), e.mode) << e.path;
}

class PrivateFiles : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(tmp_); }
  // Runs even when a failed ASSERT ends a test early, so the override set in one test does not
  // reach the next.
  void TearDown() override { SetConfigDirectoryOverride(L""); }

  // The order of these members matters: tmp_ is built from folders_, and tmpdir_ from tmp_. They
  // are destroyed in reverse, so folders_ outlives what depends on it.
  ScopedUserFolders folders_;
  fs::path tmp_ = folders_.root() / "tmp";
  ScopedEnv tmpdir_{"TMPDIR", tmp_.string()};
  // What a user would have: others may read what is not made private.
  ScopedUmask umask_{022};
};

TEST_F(PrivateFiles, WhatTheLibraryWritesIsPrivateUnderAWideUmask) {
  SetConfigDirectoryOverride(FromFsPath(folders_.root() / "program-config"));
  InitLog();
  LogError(L"Headers: SessionKey:abcd\n");
  // The line has to be written before the log is closed and its folder is examined below.
  ASSERT_TRUE(CLogDispatcher::Get().WaitIdle(std::chrono::seconds(10)));
  CloseLog();
  ASSERT_TRUE(SettingOptionData::Get().Save());
  CSortTypeSettingManager sort;
  sort.SaveSrotTypeInfo();
  ASSERT_TRUE(SetAutoStart(L"Lumora", L"/opt/lumora/Lumora"));
  ASSERT_GE(CreateShellLibrary(L"Lumora"), 0);
  {
    sq3::database db;
    ASSERT_EQ(db.open((folders_.dataFolder() / "tasks.db").string()), 0);
    // 101 is SQLITE_DONE: the statement ran to its end and gave no row. Creating the table also
    // makes SQLite write to the file.
    ASSERT_EQ(db.execute("create table t(x)"), 101);
  }
  const fs::path logs = folders_.dataFolder() / "logs";
  // The table below dereferences the first entry of this folder, so an empty one must stop the
  // test here.
  ASSERT_FALSE(fs::is_empty(logs));
  const fs::path autostart = GetAutoStartEntryPath(L"Lumora");
  ExpectModes({
      {folders_.dataFolder(), 0700},
      {logs, 0700},
      {fs::directory_iterator(logs)->path(), 0600},
      {folders_.dataFolder() / "setting.xml", 0600},
      {folders_.dataFolder() / "sorttypeinfo.xml", 0600},
      {folders_.dataFolder() / "Libraries", 0700},
      {GetShellLibraryFile(L"Lumora"), 0600},
      {folders_.dataFolder() / "tasks.db", 0600},
      {autostart, 0600},
      {autostart.parent_path(), 0700},
  });
  // The table names the files known in advance; this walk also catches anything else the calls
  // above left in the data folder.
  ExpectPrivateTree(folders_.dataFolder());
}

TEST_F(PrivateFiles, WiderModesLeftBeforeAreNarrowedAtStartUp) {
  const fs::path data = folders_.dataFolder();
  const fs::path dump = fs::path(ToFsPath(GetCrashDumpFolder(false)));
  const fs::path temp = fs::path(ToFsPath(GetLumoraTempFolder(false)));
  const fs::path outside = folders_.Write(folders_.root() / "outside.txt", "not ours to change");
  struct Made {
    fs::path path;
    mode_t mode;
    bool folder;
  };
  const Made made[] = {
      {data, 0755, true},
      {data / "logs", 0775, true},
      {data / "logs" / "Lumroa_20200101_0000.log", 0644, false},
      {data / "setting.xml", 0644, false},
      {data / "user" / "deep", 0777, true},
      {data / "user" / "deep" / "userinfo.xml", 0666, false},
      {data / "user" / "run.sh", 0755, false},
      {dump, 0755, true},
      {dump / "a.dmp", 0644, false},
      {temp, 0777, true},
      {temp / "preview.png", 0644, false},
  };
  for (const auto& m : made) {
    if (m.folder) {
      fs::create_directories(m.path);
    } else {
      folders_.Write(m.path, "x");
    }
  }
  // chmod is not cut by the umask, whereas a folder asked for with 0777 under 022 comes out as
  // 0755. The modes are therefore set in a second pass, after everything exists.
  for (const auto& m : made) ::chmod(m.path.c_str(), m.mode);
  ::chmod(outside.c_str(), 0644);
  // If narrowing followed this link, the file outside would go from 0644 to 0600 and the last row
  // of the table would fail.
  fs::create_symlink(outside, data / "link");

  NarrowUserFolders();

  ExpectPrivateTree(data);
  ExpectModes({
      {data / "logs", 0700},
      {data / "logs" / "Lumroa_20200101_0000.log", 0600},
      {data / "setting.xml", 0600},
      {data / "user" / "deep", 0700},
      {data / "user" / "deep" / "userinfo.xml", 0600},
      {dump, 0700},
      {dump.parent_path(), 0700},
      {dump / "a.dmp", 0600},
      {temp, 0700},
      {temp / "preview.png", 0600},
      // Owner rights stay as they were; only group and other go.
      {data / "user" / "run.sh", 0700},
      // A link is not followed out of the folder.
      {outside, 0644},
  });
}

TEST_F(PrivateFiles, FilesArePrivateBeforeTheirFirstByte) {
  struct Case {
    const char* name;
    mode_t before;  // 0: no file yet
    int flags;
  };
  // A new file gets 0600 from open. An existing one keeps its mode through open, so it is narrowed
  // by masking with 0700: 0644 and 0666 both become 0600.
  const Case cases[] = {
      {"new", 0, O_TRUNC},
      {"left wide by an earlier run", 0644, O_TRUNC},
      {"world-writable log", 0666, O_APPEND},
      {"already private", 0600, O_APPEND},
  };
  for (const auto& c : cases) {
    fs::path path = tmp_ / c.name;
    if (c.before != 0) {
      folders_.Write(path, "old");
      ::chmod(path.c_str(), c.before);
    }
    int fd = OpenPrivateFile(path, c.flags);
    ASSERT_GE(fd, 0) << c.name;
    // Looked at through the descriptor and before anything is written, since the mode must already
    // be right when the descriptor is handed out.
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << c.name;
    ::close(fd);
  }

  // The writers that go through a temporary name, with a wide one left over.
  const fs::path settingTmp = folders_.dataFolder() / "setting.xml.tmp";
  // The mode given to open has no effect on a file that already exists, so a wide leftover could
  // pass its 0666 on to the final name.
  folders_.Write(settingTmp, "<option/>");
  ::chmod(settingTmp.c_str(), 0666);
  ASSERT_TRUE(SettingOptionData::Get().Save());
  const fs::path durable = tmp_ / "entry.desktop";
  // The += works on a copy, so durable keeps its own name. It appends without a slash and gives
  // "entry.desktop.tmp".
  folders_.Write(fs::path(durable) += ".tmp", "left over");
  ::chmod((fs::path(durable) += ".tmp").c_str(), 0644);
  ASSERT_TRUE(WriteFileDurably(durable, "[Desktop Entry]\n"));
  const fs::path xml = tmp_ / "doc.xml";
  // Here the document itself is the wide file, not a leftover beside it, so saving must not carry
  // its 0644 over.
  folders_.Write(xml, "<root/>");
  ::chmod(xml.c_str(), 0644);
  {
    CMsXmlDoc doc;
    ASSERT_TRUE(doc.Open(FromFsPath(xml), true, L"root"));
    doc.SetChildText(L"item", L"value", false);
    ASSERT_TRUE(doc.Save());
  }
  ExpectModes({
      {folders_.dataFolder() / "setting.xml", 0600},
      {durable, 0600},
      {xml, 0600},
  });

  // What is not a folder of ours is refused, not used.
  EXPECT_FALSE(CreatePrivateDirectory(folders_.Write(tmp_ / "plain", "x")));
  // Root owns "/", so for root the call would return true and, as narrowExisting is on by default,
  // take group and other access away from it.
  if (::geteuid() != 0) {
    EXPECT_FALSE(CreatePrivateDirectory("/"));
  }
}

}  // namespace

namespace {

// What another user, a link or an open folder can make of the temporary
// folder before us: the pictures never go into a folder we cannot call our
// own and private; a private one of ours is used and named in the log.
TEST(PictureCacheFolder, OnlyAPrivateFolderOfOursIsUsed) {
  // Preferred is LumoraTemp under TMPDIR, Cache is LumoraTemp under XDG_CACHE_HOME, and Fresh is a
  // new "LumoraTemp-" folder under TMPDIR for when both of those are refused.
  enum class Used { Preferred, Cache, Fresh };
  struct Case {
    const char* what;
    bool otherUser;  // needs another user (root only)
    std::function<void(const fs::path& tmp, const fs::path& cache)> plant;
    Used used;
  };
  using othertest::MakeFoldersAsOtherUser;
  const Case cases[] = {
      {"nothing there yet", false, [](const fs::path&, const fs::path&) {}, Used::Preferred},
      {"ours, left open by an earlier version", false,
       [](const fs::path& tmp, const fs::path&) {
         fs::create_directories(tmp / "LumoraTemp" / "2_ID");
         ::chmod((tmp / "LumoraTemp").c_str(), 0777);
       },
       Used::Preferred},
      {"made by another user", true,
       [](const fs::path& tmp, const fs::path&) {
         ASSERT_TRUE(MakeFoldersAsOtherUser({tmp / "LumoraTemp", tmp / "LumoraTemp" / "2_ID"}));
       },
       Used::Cache},
      {"ours, with a class folder another user made in it", true,
       [](const fs::path& tmp, const fs::path&) {
         // The outer folder is ours and could be narrowed, but an entry in it belongs to someone
         // else, and that alone rules it out.
         fs::create_directories(tmp / "LumoraTemp");
         ::chmod((tmp / "LumoraTemp").c_str(), 0777);
         ASSERT_TRUE(MakeFoldersAsOtherUser({tmp / "LumoraTemp" / "2_ID"}));
       },
       Used::Cache},
      {"a link to a folder of ours", false,
       [](const fs::path& tmp, const fs::path& cache) {
         // The target is ours and 0700, so it would pass by itself; what is refused is reaching it
         // through a link.
         fs::create_directories(cache.parent_path() / "elsewhere");
         ::chmod((cache.parent_path() / "elsewhere").c_str(), 0700);
         fs::create_directory_symlink(cache.parent_path() / "elsewhere", tmp / "LumoraTemp");
       },
       Used::Cache},
      {"another user's, and the cache folder under one of theirs", true,
       [](const fs::path& tmp, const fs::path& cache) {
         // In this case the cache root is "cache/root" under TMPDIR, so its parent is the "cache"
         // folder, which the other user now owns.
         ASSERT_TRUE(MakeFoldersAsOtherUser({tmp / "LumoraTemp", cache.parent_path()}));
       },
       Used::Fresh},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.otherUser && !othertest::CanActAsOtherUser()) continue;
    // ChoosePrivateFolder remembers the last choice it logged for as long as the process runs.
    // With the same folders in two cases, a repeated choice would log nothing and the count below
    // would fail.
    othertest::SharedTempDir shared;
    const fs::path tmp = shared.path();
    // For the last case the cache root lies in the shared folder, where the
    // other user can make it first; elsewhere it lies in a folder of ours.
    TestTempDir home;
    const fs::path cache = c.used == Used::Fresh ? tmp / "cache" / "root" : home.path() / "cache";
    ScopedEnv tmpdir("TMPDIR", tmp.string());
    ScopedEnv cacheRoot("XDG_CACHE_HOME", cache.string());
    c.plant(tmp, cache);
    // Capturing must start before the first request, because that is the one that logs a refused
    // folder.
    ScopedLogCapture log;

    const fs::path used = ToFsPath(OpenLumoraTempFolder(false));
    ASSERT_FALSE(used.empty());
    switch (c.used) {
      case Used::Preferred:
        EXPECT_EQ(used, tmp / "LumoraTemp");
        break;
      case Used::Cache:
        EXPECT_EQ(used, cache / "LumoraTemp");
        break;
      case Used::Fresh:
        EXPECT_EQ(used.parent_path(), tmp);
        // rfind with position 0 can match only at the very start, so a result of 0 means that the
        // name begins with the prefix.
        EXPECT_EQ(used.filename().string().rfind("LumoraTemp-", 0), 0u) << used;
        break;
    }
    struct stat st {};
    // lstat again, so that a link to a folder would fail the S_ISDIR check.
    ASSERT_EQ(::lstat(used.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Asked again, the same folder, and no second line.
    EXPECT_EQ(ToFsPath(OpenLumoraTempFolder(true)), used / "");
    std::vector<std::wstring> named;
    for (const auto& line : log.Lines())
      if (line.find(L"not a private folder of ours") != std::wstring::npos) named.push_back(line);
    if (c.used == Used::Preferred) {
      EXPECT_TRUE(named.empty());
    } else {
      // The folder was asked for twice, but a choice equal to the one last logged is not logged
      // again.
      ASSERT_EQ(named.size(), 1u);
      EXPECT_NE(named[0].find(FromFsPath(tmp / "LumoraTemp")), std::wstring::npos) << WideToUtf8(named[0]);
      EXPECT_NE(named[0].find(FromFsPath(used)), std::wstring::npos) << WideToUtf8(named[0]);
    }
    // The class folders go where the cache folder is; a folder we refused
    // is left as it was.
    EXPECT_TRUE(CreatePrivateDirectory(used / "2_ID"));
    if (c.used == Used::Fresh) fs::remove_all(used);
  }
}

// A folder is only ours when nobody else can change the folders above it.
TEST(PictureCacheFolder, FoldersAboveMustBeClosedToOthersOrSticky) {
  TestTempDir dir;
  const struct {
    const char* what;
    mode_t parentMode;
    bool ours;
  } cases[] = {
      {"closed", 0755, true},
      {"sticky and open to all, as /tmp is", 01777, true},
      {"open to all", 0777, false},
      {"writable by the group", 0775, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The name is the mode in decimal, 0755 giving "493", so each case has a parent of its own.
    const fs::path parent = dir.path() / std::to_string(c.parentMode);
    fs::create_directories(parent / "folder");
    ::chmod((parent / "folder").c_str(), 0700);
    ::chmod(parent.c_str(), c.parentMode);
    // The parent's mode decides: 0775 & 022 leaves 020, which is refused, while 01777 also has
    // write bits for others but passes because it is sticky.
    EXPECT_EQ(IsPrivateFolderOfOurs(parent / "folder"), c.ours);
    // With a trailing slash, parent_path() would give the folder itself and not the one above it,
    // so the slash has to be stripped before the folders above are checked.
    EXPECT_EQ(IsPrivateFolderOfOurs(parent / "folder" / ""), c.ours);
  }
  EXPECT_FALSE(IsPrivateFolderOfOurs("relative/folder"));
  // Asking does not make the folder, unlike choosing one, so a missing folder is simply not ours.
  EXPECT_FALSE(IsPrivateFolderOfOurs(dir.path() / "missing"));
}

}  // namespace
