/*
 * Tests the sort settings by switching the current user, writing the XML file and building fresh
 * managers, which load on construction and save on destruction. Results are compared as
 * "type/order" text, taken from the object by Info and from the file by Entry, which parses with
 * pugixml instead of the code under test.
 */
#include "core/sorttype.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstring>

#include "core/account_info.h"
#include "core/setting_testenv.h"

namespace fs = std::filesystem;

namespace {

class SortTypeTest : public ::testing::Test {
 protected:
  SortTypeTest() : savedUser_(CAccountInfo::Get().GetCurUserName()) {}
  // The user name belongs to a process-wide object, so without this it would carry over into later
  // tests.
  ~SortTypeTest() override { CAccountInfo::Get().SetCurUserName(savedUser_); }

  fs::path File() const { return folders_.dataFolder() / "sorttypeinfo.xml"; }

  // "type/order" of an account's entry in the file, "" when it has none.
  std::string Entry(const std::string& user) const {
    pugi::xml_document doc;
    // A distinct text keeps an unreadable file apart from a readable one that lacks the entry.
    if (!doc.load_file(File().c_str())) return "<unreadable>";
    for (pugi::xml_node info : doc.child("SortTypeInfo").children("UserInfo")) {
      if (user != info.attribute("User").value()) continue;
      pugi::xml_node item = info.child("item");
      return std::string(item.attribute("sorttype").value()) + "/" + item.attribute("sortorder").value();
    }
    return "";
  }

  static std::string Info(const SortTypeInfo& info) {
    return std::to_string(info.sortType) + "/" + std::to_string(info.sortOrder);
  }

  ScopedUserFolders folders_;
  std::string savedUser_;
};

TEST_F(SortTypeTest, MissingOrDamagedFileGivesNameAscending) {
  CAccountInfo::Get().SetCurUserName("alice");
  // The null case has to come first, while no file exists: each manager saves when its turn ends,
  // and the later contents overwrite that file.
  for (const char* content : {static_cast<const char*>(nullptr), "<<broken", "<SortTypeInfo/>"}) {
    if (content) folders_.Write(File(), content);
    CSortTypeSettingManager manager;
    EXPECT_EQ(Info(manager.GetSortTypeInfo()), "1/0") << (content ? content : "no file");
  }
}

TEST_F(SortTypeTest, ChangesTakeOnlyValuesInRangeAndSaveOnlyChanges) {
  CAccountInfo::Get().SetCurUserName("alice");
  CSortTypeSettingManager manager;
  struct Case {
    int type, order;
    const char* expected;
  };
  // The cases build on each other from 1/0, so the third, with both values out of range, still
  // expects the 2/1 left by the second.
  const Case cases[] = {
      {5, 1, "1/1"},  // type out of range: only the order
      {2, 7, "2/1"},  // order out of range: only the type
      {0, -1, "2/1"},
      {4, 0, "4/0"},
      {3, 1, "3/1"},
  };
  for (const Case& c : cases) {
    manager.SetSortTypeInfo(static_cast<SortType>(c.type), static_cast<SortOrder>(c.order));
    EXPECT_EQ(Info(manager.GetSortTypeInfo()), c.expected) << c.type << "/" << c.order;
    EXPECT_EQ(Entry("alice"), c.expected);
  }
  // Repeating the current values writes nothing.
  fs::remove(File());
  // The last case left 3/1, so this call changes nothing, and the deleted file must stay absent.
  manager.SetSortTypeInfo(SortType_Time, SortOrder_Descending);
  EXPECT_FALSE(fs::exists(File()));
}

TEST_F(SortTypeTest, AccountsKeepSeparateEntries) {
  folders_.Write(File(),
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SortTypeInfo>\n"
                 "\t<UserInfo User=\"bob\"><item sorttype=\"3\" sortorder=\"1\"/></UserInfo>\n"
                 "\t<UserInfo User=\"carol\"><item sorttype=\"2\"/></UserInfo>\n"
                 "\t<UserInfo User=\"Alice\"><item sorttype=\"4\" sortorder=\"1\"/></UserInfo>\n"
                 "</SortTypeInfo>\n");
  CAccountInfo::Get().SetCurUserName("bob");
  {
    CSortTypeSettingManager bob;
    EXPECT_EQ(Info(bob.GetSortTypeInfo()), "3/1");
  }
  // The manager for bob is gone by now. Its destructor saves under the name current at that
  // moment, so switching earlier would put 3/1 into carol's entry.
  CAccountInfo::Get().SetCurUserName("carol");
  {
    CSortTypeSettingManager carol;
    EXPECT_EQ(Info(carol.GetSortTypeInfo()), "2/0");  // no sortorder: 0
  }
  CAccountInfo::Get().SetCurUserName("alice");  // names compare case-sensitively
  {
    CSortTypeSettingManager alice;
    EXPECT_EQ(Info(alice.GetSortTypeInfo()), "1/0");
    // Only "Alice" is in the file, so this adds a separate "alice" entry.
    alice.SetSortTypeInfo(SortType_Size, SortOrder_Descending);
  }
  EXPECT_EQ(Entry("alice"), "2/1");
  EXPECT_EQ(Entry("bob"), "3/1");
  EXPECT_EQ(Entry("Alice"), "4/1");
  CAccountInfo::Get().SetCurUserName("bob");
  {
    CSortTypeSettingManager bob;
    bob.SetSortTypeInfo(SortType_Name, SortOrder_Ascending);
  }
  EXPECT_EQ(Entry("bob"), "1/0");
  EXPECT_EQ(Entry("alice"), "2/1");
  // A finished save has moved the temporary file into place, so none remains.
  EXPECT_FALSE(fs::exists(File().string() + ".tmp"));
}

TEST_F(SortTypeTest, AccountKeyDropsTheMailDomain) {
  const std::string marker = kOperatorMailMarker;
  struct Case {
    std::string user;
    std::wstring key;
  };
  // In the first two cases the marker sits at index 11, which leaves the eleven digits. The third
  // begins with it, so the name stays whole.
  const Case cases[] = {
      {"13800000000" + std::string(kOperatorMailSuffix), L"13800000000"},
      {"13800000000" + marker, L"13800000000"},
      {std::string(kOperatorMailSuffix), std::wstring(kOperatorMailSuffix, kOperatorMailSuffix + std::strlen(kOperatorMailSuffix))},
      {"plain", L"plain"},
      {"云用户", L"云用户"},
  };
  for (const Case& c : cases) {
    CAccountInfo::Get().SetCurUserName(c.user);
    EXPECT_EQ(CSortTypeSettingManager::GetAccountKey(), c.key) << c.user;
  }
  // The entry is kept under the key.
  CAccountInfo::Get().SetCurUserName("13800000000" + std::string(kOperatorMailSuffix));
  {
    CSortTypeSettingManager manager;
    manager.SetSortTypeInfo(SortType_Type, SortOrder_Ascending);
  }
  // The file holds the shortened key, not the full user name set above.
  EXPECT_EQ(Entry("13800000000"), "4/0");
}

}  // namespace
