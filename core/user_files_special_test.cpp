// The per-user files read at start (remembered accounts, their key, the
// settings, the sort order) with something else in their place: a FIFO
// used to hold the reader in its open for good, a link to /dev/zero in a read
// without end. Each is now read as an unreadable file is, named in an error
// line, and nothing waits.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/account_info.h"
#include "core/log_testcapture.h"
#include "core/setting.h"
#include "core/setting_testenv.h"
#include "core/sorttype.h"
#include "core/special_file_test_util.h"

namespace fs = std::filesystem;

namespace {

class SpecialUserFiles : public ::testing::Test {
 protected:
  SpecialUserFiles()
      : savedUser_(CAccountInfo::Get().GetCurUserName()), savedLogin_(CAccountInfo::Get().GetCurLoginName()) {}
  ~SpecialUserFiles() override {
    CAccountInfo::Get().SetCurUserName(savedUser_);
    CAccountInfo::Get().SetCurLoginName(savedLogin_);
  }

  fs::path Data(const char* name) const { return folders_.dataFolder() / name; }

  // Two remembered accounts, alice's with a sealed password.
  void SaveAccounts() {
    CAccountInfo& info = CAccountInfo::Get();
    info.Load();
    _userInfo alice;
    alice.user = alice.loginName = "alice";
    alice.password = "secret";
    alice.auto_login = true;
    info.SaveUser(alice);
    _userInfo bob;
    bob.user = bob.loginName = "bob";
    info.SaveUser(bob);
  }
  static std::string Accounts() {
    std::string text;
    for (const _userInfo& a : CAccountInfo::Get().GetUserInfoList()) text += a.user + ":" + a.password + " ";
    return text;
  }
  // "type/order" of alice's entry in the sort file; "" when it is no file of entries.
  std::string SortEntry() const {
    pugi::xml_document doc;
    if (!fs::is_regular_file(Data("sorttypeinfo.xml")) || !doc.load_file(Data("sorttypeinfo.xml").c_str())) return "";
    pugi::xml_node item = doc.child("SortTypeInfo").find_child_by_attribute("UserInfo", "User", "alice").child("item");
    return std::string(item.attribute("sorttype").value()) + "/" + item.attribute("sortorder").value();
  }

  ScopedUserFolders folders_;
  std::string savedUser_, savedLogin_;
};

TEST_F(SpecialUserFiles, AreReadAsUnreadableFilesNamedInAnErrorAndNeverWaitedFor) {
  struct Reader {
    const char* file;
    std::function<void()> before;  // what the file would hold
    std::function<void()> read;    // the read at start, and what follows it
    std::function<void(specialfile::Kind)> check;
  };
  SettingOptionData settings;
  const std::vector<Reader> readers = {
      {"userinfo.xml", [&] { SaveAccounts(); }, [] { CAccountInfo::Get().Load(); },
       [](specialfile::Kind) { EXPECT_EQ(Accounts(), ""); }},
      // Without the key the sealed password cannot be opened; the accounts stay.
      {"userinfo.key", [&] { SaveAccounts(); }, [] { CAccountInfo::Get().Load(); },
       [](specialfile::Kind) { EXPECT_EQ(Accounts(), "alice: bob: "); }},
      // An unreadable settings file leaves the settings as they are.
      {"setting.xml",
       [&] {
         settings.Update([](SettingOptions& v) { v.UploadNum = 4; });
         ASSERT_TRUE(settings.Save());
         settings.Update([](SettingOptions& v) { v.UploadNum = 13; });
       },
       [&] { settings.Load(); }, [&](specialfile::Kind) { EXPECT_EQ(settings.Snapshot().UploadNum, 13); }},
      // By name, ascending; a change then saves a file of its own in the
      // place (a folder stays, and the save fails as a failed write does).
      {"sorttypeinfo.xml", [] { CAccountInfo::Get().SetCurUserName("alice"); },
       [] {
         CSortTypeSettingManager sort;
         EXPECT_EQ(sort.GetSortTypeInfo().sortType, SortType_Name);
         EXPECT_EQ(sort.GetSortTypeInfo().sortOrder, SortOrder_Ascending);
         sort.SetSortTypeInfo(SortType_Size, SortOrder_Descending);
       },
       [&](specialfile::Kind kind) {
         EXPECT_EQ(SortEntry(), kind == specialfile::Kind::kFolder ? "" : "2/1");
       }},
  };
  for (const Reader& reader : readers) {
    for (const specialfile::Case& c : specialfile::AllKinds()) {
      SCOPED_TRACE(std::string(reader.file) + " as " + c.name);
      reader.before();
      const fs::path path = Data(reader.file);
      ASSERT_TRUE(specialfile::PlantSpecial(c.kind, path));
      ScopedLogCapture log;
      ASSERT_TRUE(log.Added());
      EXPECT_TRUE(specialfile::ReturnsWithin(reader.read, path)) << "the read waited in the open";
      reader.check(c.kind);
      bool named = false;
      for (const std::wstring& line : log.Lines())
        named = named || (line.find(L"[ERROR]") != std::wstring::npos && line.find(path.wstring()) != std::wstring::npos);
      EXPECT_TRUE(named) << "no error line names " << path;
      fs::remove_all(path);
    }
  }
}

// The accounts are saved through a temporary file beside userinfo.xml:
// something left at that name neither holds the save nor stops it.
TEST_F(SpecialUserFiles, SomethingAtTheTemporaryNameDoesNotHoldTheAccountsSave) {
  fs::create_directories(folders_.dataFolder());
  for (const specialfile::Case& c : specialfile::AllKinds()) {
    if (c.kind == specialfile::Kind::kFolder) continue;  // not ours to remove
    SCOPED_TRACE(c.name);
    const fs::path temp = Data("userinfo.xml.tmp");
    ASSERT_TRUE(specialfile::PlantSpecial(c.kind, temp));
    EXPECT_TRUE(specialfile::ReturnsWithin([&] { SaveAccounts(); }, temp)) << "the save waited in the open";
    CAccountInfo::Get().Load();
    EXPECT_EQ(Accounts(), "alice:secret bob: ");
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
    fs::remove(Data("userinfo.xml"));
  }
}

}  // namespace
