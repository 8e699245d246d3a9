#include "core/account_info.h"

#include <gtest/gtest.h>

#include "core/cipher.h"
#include "core/setting_testenv.h"

namespace {

class AccountInfoTest : public ::testing::Test {
 protected:
  AccountInfoTest() {
    saved_ = CAccountInfo::Get().GetCurUserName();
    savedLogin_ = CAccountInfo::Get().GetCurLoginName();
  }
  ~AccountInfoTest() override {
    CAccountInfo::Get().SetCurUserName(saved_);
    CAccountInfo::Get().SetCurLoginName(savedLogin_);
  }
  void WriteUserInfo(const std::string& body) {
    folders_.Write(folders_.dataFolder() / "userinfo.xml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<info>" + body + "</info>\n");
  }

  ScopedUserFolders folders_;
  std::string saved_, savedLogin_;
};

TEST_F(AccountInfoTest, LoadsCurrentNamesAndAccounts) {
  const std::string suffix = kOperatorMailSuffix;
  WriteUserInfo("<cur_user>13800000000" + suffix + "</cur_user><cur_loginName></cur_loginName><acc_list>" +
                "<acc user=\"13800000000" + suffix + "\" loginName=\"\" mobile=\"m\" auto_login=\"1\" "
                "firstlogin=\"0\" uploadpath=\"/home/u/上传\" cached_token=\"\"/>" +
                "<acc user=\"carol\" firstlogin=\"1\" cached_token=\"" + EncryptToken("s3cret") + "\"/>" +
                "<acc loginName=\"nobody\"/>" + "<acc user=\"bob\" loginName=\"b\" auto_login=\"2\"/>" +
                "</acc_list>");
  CAccountInfo& info = CAccountInfo::Get();
  info.Load();
  EXPECT_EQ(info.GetCurUserName(), "13800000000" + suffix);
  EXPECT_EQ(info.GetCurLoginName(), "13800000000");
  auto list = info.GetUserInfoList();
  ASSERT_EQ(list.size(), 3u);  // the entry without a user is dropped
  EXPECT_EQ(list[0].loginName, "13800000000");
  EXPECT_EQ(list[0].mobile, "m");
  EXPECT_TRUE(list[0].auto_login);
  EXPECT_FALSE(list[0].firstlogin);
  EXPECT_EQ(list[0].uploadpath, L"/home/u/上传");
  EXPECT_TRUE(list[0].password.empty());
  EXPECT_EQ(list[1].user, "carol");
  EXPECT_EQ(list[1].loginName, "carol");
  EXPECT_EQ(list[1].password, "s3cret");
  EXPECT_TRUE(list[1].firstlogin);
  EXPECT_EQ(list[2].user, "bob");
  EXPECT_EQ(list[2].loginName, "b");
  EXPECT_FALSE(list[2].auto_login);  // only 1 means yes
}

TEST_F(AccountInfoTest, LoginNameDerivationAndMissingFile) {
  const std::string suffix = kOperatorMailSuffix;
  struct Case {
    std::string curUser;
    std::string curLogin;
    std::string expected;
  };
  const Case cases[] = {
      {"13800000000" + suffix, "", "13800000000"},
      {suffix, "", suffix},  // suffix at the start: whole text
      {"plain", "", "plain"},
      {"x" + suffix, "typed", "typed"},
  };
  for (const Case& c : cases) {
    WriteUserInfo("<cur_user>" + c.curUser + "</cur_user><cur_loginName>" + c.curLogin + "</cur_loginName>");
    CAccountInfo::Get().Load();
    EXPECT_EQ(CAccountInfo::Get().GetCurLoginName(), c.expected) << c.curUser;
    EXPECT_TRUE(CAccountInfo::Get().GetUserInfoList().empty());
  }
  // No file: empty list, current names kept.
  WriteUserInfo("<cur_user>keep</cur_user><acc_list><acc user=\"a\"/></acc_list>");
  CAccountInfo::Get().Load();
  ASSERT_EQ(CAccountInfo::Get().GetUserInfoList().size(), 1u);
  std::filesystem::remove(folders_.dataFolder() / "userinfo.xml");
  CAccountInfo::Get().Load();
  EXPECT_TRUE(CAccountInfo::Get().GetUserInfoList().empty());
  EXPECT_EQ(CAccountInfo::Get().GetCurUserName(), "keep");
}

}  // namespace
