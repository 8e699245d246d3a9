/*
 * Checks the settings store from both ends: the record held in memory and the setting.xml file
 * written from it. The fixture gives each test its own user folders and a new store. Tests plant a
 * file, or something at its .tmp path, run Load, Save or Update, and then parse the file or
 * compare a Snapshot. Many start from the Sentinels record, because a kept value, a default and a
 * zero can only be told apart when they differ. The last test runs writes, reloads and reads at
 * once on one store.
 */
#include "core/setting.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "core/setting_testenv.h"
#include "core/strutil.h"

namespace fs = std::filesystem;

namespace {

// The save test compares this list with the saved element names position by position, so a new key
// has to be added here at the place where it is written.
const char* const kFileOrder[] = {
    "auto_startup",       "auto_sync",          "auto_upgrade",  "skip_version",
    "upgrade_version",    "upgrade_file",       "upgrade_file_size", "popup_sync_completed_tips",
    "show_suspend",       "show_balloontooltip", "proxy_type",   "proxy_port",
    "proxy_host",         "proxy_user",         "proxy_password", "downloadpath",
    "first_login",        "auto_skin",          "skin_version",  "skin_config",
    "autodeleteSyncFile", "newmailtips",        "UploadLimit",   "UploadSpeed",
    "DownloadLimit",      "DownloadSpeed",      "UploadNum",     "DownloadNum",
    "CalcMD5",            "SyncUploadNum",      "SyncDownloadNum",
};

// Values unlike every default, to see which fields a load leaves alone.
SettingOptions Sentinels() {
  SettingOptions v;
  v.auto_startup = false;
  v.auto_sync = true;
  v.auto_upgrade = true;
  v.skip_version = L"keep-skip";
  v.upgrade_version = L"keep-uv";
  v.upgrade_file = L"keep-uf";
  v.upgrade_file_size = 77;
  v.popup_sync_completed_tips = false;
  v.show_suspend = false;
  v.show_balloontooltip = false;
  v.proxy_type = 3;
  v.proxy_host = L"keep-host";
  v.proxy_port = 3128;
  v.proxy_user = L"keep-user";
  v.proxy_password = L"keep-pw";
  v.downloadpath = L"/keep/path";
  v.first_login = false;
  v.skin_version = L"keep-sv";
  v.auto_skin = false;
  v.skin_config = L"keep-sc";
  v.autodeleteSyncFile = true;
  v.newmailtips = false;
  v.UploadLimit = true;
  v.DownloadLimit = true;
  // The numbers from here on all differ (11 to 16), so a value that lands in a neighbouring field
  // fails the comparison.
  v.UploadSpeed = 11;
  v.DownloadSpeed = 12;
  v.UploadNum = 13;
  v.DownloadNum = 14;
  v.CalcMD5 = false;
  v.SyncUploadNum = 15;
  v.SyncDownloadNum = 16;
  return v;
}

class SettingStoreTest : public ::testing::Test {
 protected:
  fs::path File() const { return folders_.dataFolder() / "setting.xml"; }

  // The children go in as raw markup: an empty string still gives a well-formed file with an empty
  // option element, while text containing < or & would have to be escaped by the caller.
  void WriteSetting(const std::string& children) {
    folders_.Write(File(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<option>" + children + "</option>\n");
  }

  // The text of one element of the saved file ("<absent>" when missing).
  static std::string ElementText(const fs::path& file, const std::string& key) {
    pugi::xml_document doc;
    if (!doc.load_file(file.c_str())) return "<unreadable>";
    pugi::xml_node n = doc.child("option").child(key.c_str());
    // An element that is present but empty gives "", which keeps it distinct from a missing one.
    if (!n) return "<absent>";
    return n.text().get();
  }

  // Must stay above store_: members are built in order and destroyed in reverse, so the
  // environment is redirected before the store exists and restored only after it is gone.
  ScopedUserFolders folders_;
  SettingOptionData store_;
};

TEST_F(SettingStoreTest, SaveWritesEveryKeyInFileOrderWithDefaults) {
  ASSERT_TRUE(store_.Save());
  std::string text = ScopedUserFolders::Read(File());
  // rfind with position 0 can match only at the very start, so this is a "starts with" check.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << text;
  // Pins the line break and tab before an element, which the parsed comparison below would not
  // notice.
  EXPECT_NE(text.find("\n\t<UploadNum>5</UploadNum>"), std::string::npos) << text;

  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(File().c_str()));
  std::vector<std::string> names;
  for (pugi::xml_node n : doc.child("option").children()) names.push_back(n.name());
  // Comparing whole vectors catches a missing, extra, repeated or misplaced key alike.
  EXPECT_EQ(names, std::vector<std::string>(std::begin(kFileOrder), std::end(kFileOrder)));

  std::wstring defaultFolder = Utf8ToWide((folders_.home() / "Veyra云盘下载").string());
  EXPECT_EQ(SettingOptionData::GetDefaultDownloadFolder(), defaultFolder);
  EXPECT_EQ(Utf8ToWide(ElementText(File(), "downloadpath")), defaultFolder);
  const std::pair<const char*, const char*> values[] = {
      {"auto_startup", "1"}, {"auto_sync", "0"},     {"show_suspend", "1"}, {"proxy_type", "0"},
      {"proxy_port", "0"},   {"proxy_host", ""},     {"UploadSpeed", "128"}, {"UploadNum", "5"},
      {"CalcMD5", "1"},      {"SyncDownloadNum", "5"}, {"newmailtips", "1"},  {"autodeleteSyncFile", "0"},
  };
  for (const auto& [key, value] : values) EXPECT_EQ(ElementText(File(), key), value) << key;

  // The file carries the proxy password: private to the user.
  struct stat st {};
  // The mask 0777 drops the file type from st_mode and leaves the permission bits.
  ASSERT_EQ(::stat(File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(File().string() + ".tmp"));
}

TEST_F(SettingStoreTest, LoadAppliesTheRuleOfEachKindOfValue) {
  struct Case {
    const char* key;
    std::optional<std::string> stored;  // nullopt: element absent
    const char* expected;               // as written back by Save
  };
  // The table keeps raw pointers into this string, so it must be a named variable that outlives
  // the cases; a temporary would leave them dangling.
  const std::string defaultFolder = (folders_.home() / "Veyra云盘下载").string();
  const Case cases[] = {
      // Booleans that are true only for exactly 1.
      {"show_suspend", "2", "0"},
      {"show_suspend", "1", "1"},
      {"show_balloontooltip", std::nullopt, "1"},
      {"popup_sync_completed_tips", "0", "0"},
      // Other booleans: anything but 0 is true; missing follows the table.
      {"auto_startup", "2", "1"},
      {"auto_startup", "0", "0"},
      {"auto_startup", std::nullopt, "1"},
      {"auto_sync", "-4", "1"},
      {"auto_sync", std::nullopt, "0"},
      {"UploadLimit", "", "0"},
      {"CalcMD5", std::nullopt, "1"},
      // Numbers kept as they were when missing.
      {"UploadNum", "7", "7"},
      {"UploadNum", std::nullopt, "13"},
      {"UploadNum", "", "13"},
      {"UploadSpeed", " 42 ", "42"},
      // Numbers that become 0 when missing.
      {"proxy_type", std::nullopt, "0"},
      {"proxy_port", "", "0"},
      {"proxy_port", "8080", "8080"},
      // Texts kept when missing or empty.
      {"proxy_host", "proxy.example", "proxy.example"},
      {"proxy_host", std::nullopt, "keep-host"},
      {"proxy_host", "", "keep-host"},
      {"skip_version", "云 2.0", "云 2.0"},
      // The download folder falls back to the default.
      {"downloadpath", "/data/down", "/data/down"},
      {"downloadpath", "", defaultFolder.c_str()},
      {"downloadpath", std::nullopt, defaultFolder.c_str()},
      // Damaged numbers take the key's default.
      {"UploadNum", "seven", "5"},
      {"UploadSpeed", "12abc", "128"},
      {"DownloadSpeed", "99999999999", "128"},
      {"proxy_type", "http", "0"},
      {"show_suspend", "yes", "1"},
      {"auto_sync", "on", "0"},
  };
  for (const Case& c : cases) {
    // Starts each case afresh, or a number loaded by an earlier case would pass for a kept one.
    // With the sentinel 13 in place, a missing UploadNum comes back as 13, while the damaged
    // "seven" comes back as the default 5.
    store_.Update([](SettingOptions& v) { v = Sentinels(); });
    WriteSetting(c.stored ? "<" + std::string(c.key) + ">" + *c.stored + "</" + c.key + ">" : "");
    store_.Load();
    // Save overwrites the planted file, so the text checked next is the store's own output and not
    // the input.
    ASSERT_TRUE(store_.Save());
    EXPECT_EQ(ElementText(File(), c.key), c.expected)
        << c.key << " stored as " << (c.stored ? "\"" + *c.stored + "\"" : "absent");
  }
}

TEST_F(SettingStoreTest, DamagedValueDoesNotStopTheOtherKeys) {
  // The damaged element comes first, so a load that gave up there would miss the three after it.
  WriteSetting("<UploadNum>x</UploadNum><DownloadNum>9</DownloadNum><proxy_host>h</proxy_host>"
               "<show_suspend>0</show_suspend>");
  store_.Load();
  SettingOptions v = store_.Snapshot();
  EXPECT_EQ(v.UploadNum, 5);
  EXPECT_EQ(v.DownloadNum, 9);
  EXPECT_EQ(v.proxy_host, L"h");
  EXPECT_FALSE(v.show_suspend);
}

TEST_F(SettingStoreTest, UnreadableFileLeavesTheRecordAlone) {
  // Text without markup, an empty file, and an option element that is never closed. The last one
  // contains a readable UploadNum of 3, yet the record must keep its 13: a file that fails to
  // parse is not applied in part.
  for (const char* content : {"not xml at all <<<", "", "<option><UploadNum>3</UploadNum>"}) {
    store_.Update([](SettingOptions& v) { v = Sentinels(); });
    folders_.Write(File(), content);
    store_.Load();
    EXPECT_EQ(store_.Snapshot(), Sentinels()) << content;
  }
  fs::remove(File());
  store_.Load();
  EXPECT_EQ(store_.Snapshot(), Sentinels());
}

TEST_F(SettingStoreTest, FailedSaveKeepsThePreviousFile) {
  WriteSetting("<UploadNum>7</UploadNum>");
  const std::string before = ScopedUserFolders::Read(File());
  // A folder where the temporary file should go makes the write fail.
  fs::create_directories(File().string() + ".tmp/blocker");
  // The new value differs from the 7 on disk, so a partial or premature write would show in the
  // byte comparison.
  store_.Update([](SettingOptions& v) { v.UploadNum = 9; });
  EXPECT_FALSE(store_.Save());
  EXPECT_EQ(ScopedUserFolders::Read(File()), before);

  // The folder is not empty, so a plain remove would fail. The 9 is still in memory after the
  // failed save, and the next Save writes it without another Update.
  fs::remove_all(File().string() + ".tmp");
  EXPECT_TRUE(store_.Save());
  EXPECT_EQ(ElementText(File(), "UploadNum"), "9");
}

TEST_F(SettingStoreTest, StaleTemporaryFileDoesNotBringBackClearedTexts) {
  folders_.Write(File().string() + ".tmp",
                 "<option><proxy_host>old-host</proxy_host><unknown>1</unknown></option>");
  store_.Update([](SettingOptions& v) { v.proxy_host.clear(); });
  ASSERT_TRUE(store_.Save());
  // Expects "" and not "<absent>": a cleared text is still written, as an empty element.
  EXPECT_EQ(ElementText(File(), "proxy_host"), "");
  EXPECT_FALSE(fs::exists(File().string() + ".tmp"));
}

TEST_F(SettingStoreTest, FileChangesAreSeenOncePerSide) {
  // No file: nothing to see.
  EXPECT_TRUE(store_.IsFileUnchanged(false));
  EXPECT_TRUE(store_.IsFileUnchanged(true));

  WriteSetting("<UploadNum>7</UploadNum>");
  // The flag selects one of two independent observers. A call reports whether the file is as that
  // side last saw it and also marks it as seen, so the second call returns true while the other
  // side still has its change to come.
  EXPECT_FALSE(store_.IsFileUnchanged(true));
  EXPECT_TRUE(store_.IsFileUnchanged(true));
  EXPECT_FALSE(store_.IsFileUnchanged(false));
  EXPECT_TRUE(store_.IsFileUnchanged(false));

  // A save replaces the file: both sides see it once.
  ASSERT_TRUE(store_.Save());
  EXPECT_FALSE(store_.IsFileUnchanged(false));
  EXPECT_FALSE(store_.IsFileUnchanged(true));
  EXPECT_TRUE(store_.IsFileUnchanged(false));
  EXPECT_TRUE(store_.IsFileUnchanged(true));

  // Even a rewrite within the same clock tick is seen (new file identity).
  ASSERT_TRUE(store_.Save());
  EXPECT_FALSE(store_.IsFileUnchanged(true));

  // Removal counts as a change too, and is likewise reported once.
  fs::remove(File());
  EXPECT_FALSE(store_.IsFileUnchanged(true));
  EXPECT_TRUE(store_.IsFileUnchanged(true));
}

TEST_F(SettingStoreTest, ReadersSeeWholeChanges) {
  // Makes both fields equal before the threads start, so that a snapshot taken before the first
  // write is not counted as torn.
  store_.Update([](SettingOptions& v) {
    v.UploadNum = 0;
    v.DownloadNum = 0;
  });
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 1; i <= 50; ++i) {
      // Both fields get the same number in one change, so any snapshot in which they differ has
      // caught a change half done.
      store_.LoadChangeSave([i](SettingOptions& v) {
        v.UploadNum = i;
        v.DownloadNum = i;
      });
    }
    done = true;
  });
  std::thread watcher([&] {
    while (!done) {
      // Reloads compete with the writer, so a record filled field by field in view of readers
      // would also show up as torn.
      if (!store_.IsFileUnchanged(true)) store_.Load();
    }
  });
  // Only the main thread touches this counter, so it needs no atomic.
  int torn = 0;
  while (!done) {
    SettingOptions v = store_.Snapshot();
    if (v.UploadNum != v.DownloadNum) ++torn;
  }
  // Both threads use locals by reference and must end before those go away. Joining first also
  // means no late reload can run during the final checks, which expect the last round's 50.
  writer.join();
  watcher.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(store_.Snapshot().UploadNum, 50);
  EXPECT_EQ(ElementText(File(), "DownloadNum"), "50");
}

}  // namespace
