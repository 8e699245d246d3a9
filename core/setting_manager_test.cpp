/*
 * Runs the settings manager against user folders set up for each test and compares what it returns
 * with what reaches the disk: setting.xml, the start-at-login entry and the download library.
 * Tests either write a setting.xml first or let the manager's constructor create one, then save
 * through the manager and read single elements back with a separate XML parse. The settings record
 * and the login state are shared by the whole process, so the fixture resets them around each
 * test.
 */
#include "core/setting_manager.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "account/user_manager.h"
#include "core/account_info.h"
#include "core/autostart.h"
#include "core/setting.h"
#include "core/setting_testenv.h"
#include "core/shell_library.h"
#include "core/strutil.h"

namespace fs = std::filesystem;

namespace {

class SettingManagerTest : public ::testing::Test {
 protected:
  // Members are built before this body runs, so the defaults, which include the download folder
  // inside the home folder, are worked out with the test's folders already in place. The
  // destructor body likewise runs while those folders still exist.
  SettingManagerTest() { SettingOptionData::Get().SetDefaults(); }
  ~SettingManagerTest() override {
    SettingOptionData::Get().SetDefaults();
    CUserManager::Get().SetLoginState(UserState_LoggedOut);
  }

  fs::path File() const { return folders_.dataFolder() / "setting.xml"; }
  // The two markers keep a broken file and a missing element apart from an element that is present
  // but empty, which gives "".
  std::string Element(const std::string& key) const {
    pugi::xml_document doc;
    if (!doc.load_file(File().c_str())) return "<unreadable>";
    pugi::xml_node n = doc.child("option").child(key.c_str());
    return n ? n.text().get() : "<absent>";
  }
  // Takes only the child elements and adds the option root under which Element looks them up.
  // Settings left out of children are absent from the file.
  void WriteSetting(const std::string& children) {
    folders_.Write(File(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<option>" + children + "</option>\n");
  }
  // The folder name is spelled out rather than taken from GetDownloadFolderName, so a change of
  // the name makes the tests fail.
  fs::path DefaultFolder() const { return folders_.home() / "Veyra云盘下载"; }

  ScopedUserFolders folders_;
  // The proxy variables are removed for each test; otherwise a proxy set on the machine running
  // the tests could show up in the system proxy results.
  ScopedEnv proxy_{"https_proxy", std::nullopt};
  ScopedEnv proxyUpper_{"HTTPS_PROXY", std::nullopt};
  ScopedEnv httpProxy_{"http_proxy", std::nullopt};
  ScopedEnv httpProxyUpper_{"HTTP_PROXY", std::nullopt};
  ScopedEnv allProxy_{"all_proxy", std::nullopt};
  ScopedEnv allProxyUpper_{"ALL_PROXY", std::nullopt};
};

TEST_F(SettingManagerTest, FirstStartWritesACompleteDefaultFile) {
  // Shows that the file found below comes from the constructor and was not there before.
  ASSERT_FALSE(fs::exists(File()));
  CSettingManager manager;
  ASSERT_TRUE(fs::exists(File()));
  EXPECT_EQ(Element("UploadNum"), "5");
  EXPECT_EQ(Element("downloadpath"), DefaultFolder().string());
  EXPECT_EQ(Element("SyncDownloadNum"), "5");
  EXPECT_EQ(*manager.GetLastDownLoadPath(), Utf8ToWide(DefaultFolder().string()));

  // A damaged file is replaced by a complete one on the next start.
  folders_.Write(File(), "\x01garbage");
  // Load leaves the record alone when the file cannot be read, so the defaults still in memory
  // from the first start are what this constructor writes.
  CSettingManager again;
  EXPECT_EQ(Element("UploadNum"), "5");
  EXPECT_EQ(Element("auto_startup"), "1");
}

TEST_F(SettingManagerTest, NormalItemTakesAutoStartFromTheEntryNotTheFile) {
  // The file says 1 while no start-at-login entry exists. The two disagree on purpose, and the
  // item must follow the entry.
  WriteSetting("<auto_startup>1</auto_startup><popup_sync_completed_tips>1</popup_sync_completed_tips>"
               "<newmailtips>0</newmailtips><downloadpath>/d/x</downloadpath>");
  CSettingManager manager;
  auto item = manager.GetNormalSetItem();
  ASSERT_TRUE(item);
  EXPECT_FALSE(item->autoStart);
  EXPECT_TRUE(item->popupCompletedTips);
  EXPECT_FALSE(item->newMailTips);
  EXPECT_FALSE(item->reserved);
  ASSERT_TRUE(item->reservedText);
  EXPECT_TRUE(item->reservedText->empty());
  ASSERT_TRUE(item->downloadPath);
  EXPECT_EQ(*item->downloadPath, L"/d/x");
  EXPECT_EQ(std::dynamic_pointer_cast<CNormalSet>(item)->IsNormalSet(), 1);

  // Saving with auto start writes the entry for this program, and back.
  item->autoStart = true;
  EXPECT_EQ(manager.SaveNormalSet(item), 1);
  const std::wstring name = CSettingManager::GetProgramFileName();
  EXPECT_TRUE(IsAutoStartSet(name));
  std::string entry = ScopedUserFolders::Read(GetAutoStartEntryPath(name));
  // Looks for the program path in quotes followed by the -startup argument, not just for the
  // existence of an entry.
  EXPECT_NE(entry.find("\"" + WideToUtf8(CSettingManager::GetProgramPath()) + "\" -startup"), std::string::npos);
  EXPECT_TRUE(manager.GetNormalSetItem()->autoStart);

  // Switching off must do two things: remove the entry and store 0 in the file.
  item->autoStart = false;
  EXPECT_EQ(manager.SaveNormalSet(item), 1);
  EXPECT_FALSE(IsAutoStartSet(name));
  EXPECT_EQ(Element("auto_startup"), "0");
  EXPECT_EQ(manager.SaveNormalSet(nullptr), 0);
}

TEST_F(SettingManagerTest, NormalSaveForTheSettingsWindowKeepsSkinAndDeleteFlags) {
  // Both flags are stored as 1 while the item below carries false, so a saver that wrongly copied
  // them would turn them to 0.
  WriteSetting("<auto_skin>1</auto_skin><autodeleteSyncFile>1</autodeleteSyncFile>");
  CSettingManager manager;
  auto item = std::make_shared<NormalSetItem>();  // every flag false but new-mail tips
  EXPECT_EQ(manager.SaveNormalSetForSetting(item), 1);
  EXPECT_EQ(Element("auto_skin"), "1");
  EXPECT_EQ(Element("autodeleteSyncFile"), "1");
  EXPECT_EQ(Element("popup_sync_completed_tips"), "0");
  EXPECT_EQ(Element("newmailtips"), "1");
  EXPECT_EQ(Element("downloadpath"), DefaultFolder().string());  // null path: unchanged

  // The same item through the other saver now does overwrite both flags, which shows that the
  // choice of saver, not the item, decides.
  EXPECT_EQ(manager.SaveNormalSet(item), 1);
  EXPECT_EQ(Element("auto_skin"), "0");
  EXPECT_EQ(Element("autodeleteSyncFile"), "0");
  EXPECT_EQ(manager.SaveNormalSetForSetting(nullptr), 0);
}

TEST_F(SettingManagerTest, ProxySettingsAreStoredAndRead) {
  CSettingManager manager;
  // One proxy item to save and the element texts expected afterwards. The port is expected as text
  // because Element returns text; a null pointer is a field the caller left unset.
  struct Case {
    int type;
    std::shared_ptr<std::wstring> host;
    int port;
    std::shared_ptr<std::wstring> user;
    std::shared_ptr<std::wstring> password;
    const char* storedHost;
    const char* storedPort;
    const char* storedUser;
    const char* storedPassword;
  };
  auto text = [](const wchar_t* s) { return std::make_shared<std::wstring>(s); };
  const Case cases[] = {
      {2, text(L"proxy.example"), 3128, text(L"u"), text(L"p"), "proxy.example", "3128", "u", "p"},
      {4, nullptr, 1080, nullptr, nullptr, "", "1080", "", ""},
      // No proxy clears everything the record carries.
      {0, text(L"h"), 99, text(L"u"), text(L"p"), "", "-1", "", ""},
  };
  // The rows share one manager and one file, so each must also replace what the row before left:
  // the nulls of the second row have to wipe proxy.example, u and p.
  for (const Case& c : cases) {
    auto item = std::make_shared<ProxySetItem>();
    item->proxyType = c.type;
    item->host = c.host;
    item->port = c.port;
    item->user = c.user;
    item->password = c.password;
    EXPECT_EQ(manager.SaveProxySet(item), 1);
    EXPECT_EQ(Element("proxy_type"), std::to_string(c.type));
    EXPECT_EQ(Element("proxy_host"), c.storedHost);
    EXPECT_EQ(Element("proxy_port"), c.storedPort);
    EXPECT_EQ(Element("proxy_user"), c.storedUser);
    EXPECT_EQ(Element("proxy_password"), c.storedPassword);

    // This getter does not reload the file, so the checks below show that the record in memory
    // agrees with the elements just read.
    auto read = manager.GetPorxySetItem();
    ASSERT_TRUE(read->host && read->user && read->password);
    EXPECT_EQ(read->proxyType, c.type);
    EXPECT_EQ(WideToUtf8(*read->host), c.storedHost);
    EXPECT_EQ(std::to_string(read->port), c.storedPort);
  }
  EXPECT_EQ(manager.SaveProxySet(nullptr), 0);
}

TEST_F(SettingManagerTest, SystemProxyTypeReadsTheUsersProxy) {
  CSettingManager manager;
  auto item = std::make_shared<ProxySetItem>();
  item->proxyType = kProxyTypeSystem;
  // A type other than none is stored with its host and port as given, so "stale" and 1 reach the
  // file and can be told apart from the system's values later.
  item->host = std::make_shared<std::wstring>(L"stale");
  item->port = 1;
  manager.SaveProxySet(item);

  // Set only after the save, since the system proxy is looked up when the item is read. Host and
  // port are cut out of the URL: 8081 without the scheme or the closing slash.
  ScopedEnv proxy("https_proxy", "http://proxy.corp.example:8081/");
  auto read = manager.GetPorxySetItem();
  EXPECT_EQ(read->proxyType, kProxyTypeSystem);
  EXPECT_EQ(*read->host, L"proxy.corp.example");
  EXPECT_EQ(read->port, 8081);
  // The record in memory keeps the system values; the file is not touched.
  EXPECT_EQ(SettingOptionData::Get().Snapshot().proxy_host, L"proxy.corp.example");
  EXPECT_EQ(Element("proxy_host"), "stale");

  // With the variable gone, the values of the previous read must not linger: the getter clears the
  // record before the lookup, so the port is 0 and not 8081.
  ScopedEnv none("https_proxy", std::nullopt);
  read = manager.GetPorxySetItem();
  EXPECT_EQ(*read->host, L"");
  EXPECT_EQ(read->port, 0);
}

TEST_F(SettingManagerTest, TransferSettingsAndDownloadPath) {
  CSettingManager manager;
  auto trans = std::make_shared<TransSetItem>();
  trans->uploadLimit = true;
  trans->uploadSpeed = 64;
  trans->downloadSpeed = 256;
  trans->uploadNum = 3;
  trans->downloadNum = 2;
  trans->calcMd5 = false;
  // Given only to show that it is ignored: the item read back below still has the default folder.
  trans->downloadPath = std::make_shared<std::wstring>(L"/not/saved");
  EXPECT_EQ(manager.SaveTransSet(trans), 1);
  auto read = manager.GetTransSetItem();
  EXPECT_TRUE(read->uploadLimit);
  EXPECT_FALSE(read->downloadLimit);
  EXPECT_EQ(read->uploadSpeed, 64);
  EXPECT_EQ(read->downloadSpeed, 256);
  EXPECT_EQ(read->uploadNum, 3);
  EXPECT_EQ(read->downloadNum, 2);
  EXPECT_FALSE(read->calcMd5);
  ASSERT_TRUE(read->downloadPath);
  EXPECT_EQ(*read->downloadPath, Utf8ToWide(DefaultFolder().string()));
  EXPECT_EQ(manager.SaveTransSet(nullptr), 0);

  // An empty or null path is refused and writes nothing.
  const std::string before = ScopedUserFolders::Read(File());
  // Comparing the content alone would miss a rewrite with identical bytes; the modification time
  // reveals that too.
  const auto stamp = fs::last_write_time(File());
  EXPECT_EQ(manager.SaveDownLoadPath(std::make_shared<std::wstring>()), 0);
  EXPECT_EQ(manager.SaveDownLoadPath(nullptr), 0);
  EXPECT_EQ(ScopedUserFolders::Read(File()), before);
  EXPECT_EQ(fs::last_write_time(File()), stamp);

  EXPECT_EQ(manager.SaveDownLoadPath(std::make_shared<std::wstring>(L"/media/下载")), 1);
  EXPECT_EQ(manager.GetDownloadPath(), L"/media/下载");
  EXPECT_EQ(*manager.GetLastDownLoadPath(), L"/media/下载");
  // A file changed behind the manager's back is read again.
  WriteSetting("<downloadpath>/elsewhere</downloadpath>");
  EXPECT_EQ(manager.GetDownloadPath(), L"/elsewhere");
}

TEST_F(SettingManagerTest, DownloadFolderBecomesTheLibrarysOnlyAndDefaultFolder) {
  CSettingManager manager;
  const std::wstring first = Utf8ToWide((folders_.home() / "first").string());
  const std::wstring second = Utf8ToWide((folders_.home() / "second").string());
  manager.SaveDownLoadPath(std::make_shared<std::wstring>(first));
  // Saving the path changes only the settings, so the library has to be updated by a call of its
  // own.
  manager.SetWin7SHLibrary();
  // The folder did not exist, but its parent, the home folder, does, so creating a single level is
  // enough.
  EXPECT_TRUE(fs::is_directory(folders_.home() / "first"));

  std::shared_ptr<CShellLibrary> library;
  ASSERT_GE(LoadShellLibrary(GetDownloadLibraryName(), library), 0);
  EXPECT_EQ(library->GetFolders(), std::vector<std::wstring>{first});
  EXPECT_EQ(library->GetDefaultSaveFolder(), first);

  // The library now holds only the first folder. Since the second is not in it, the update empties
  // the library before adding, and exactly one folder is expected afterwards.
  manager.SaveDownLoadPath(std::make_shared<std::wstring>(second));
  manager.SetWin7SHLibrary();
  ASSERT_GE(LoadShellLibrary(GetDownloadLibraryName(), library), 0);
  EXPECT_EQ(library->GetFolders(), std::vector<std::wstring>{second});
  EXPECT_EQ(library->GetDefaultSaveFolder(), second);

  // A download folder whose parent is missing is not created.
  const fs::path deep = folders_.home() / "no" / "such";
  manager.SaveDownLoadPath(std::make_shared<std::wstring>(Utf8ToWide(deep.string())));
  manager.SetWin7SHLibrary();
  EXPECT_FALSE(fs::exists(deep));
}

TEST_F(SettingManagerTest, LoginStateIsPassedThroughWithinRange) {
  CSettingManager manager;
  // Pairs of the state set and the state expected. 0 to 5 come back unchanged; 6, the first value
  // past the range, as well as -1 and 100 give 4, the logged-out state.
  const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 4}, {-1, 4}, {100, 4}};
  for (const auto& [state, expected] : cases) {
    CUserManager::Get().SetLoginState(static_cast<UserState_Login>(state));
    EXPECT_EQ(manager.GetLoginState(), expected) << state;
  }
}

}  // namespace
