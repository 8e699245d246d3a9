/*
 * Checks the account store through real files in a scoped data folder, either writing XML by hand
 * and loading it or saving accounts and reading the result back. CAccountInfo is one object for
 * the whole process, so its list outlives a test; each test therefore calls Load before it relies
 * on the list. Inode numbers show whether a save wrote anything, and the token text and key bytes
 * are read straight from disk to check the sealing apart from the store.
 */
#include "core/account_info.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/cipher.h"
#include "core/digest.h"
#include "core/setting_testenv.h"

namespace {

// Load and the setters change the current names of the shared object, so the fixture notes them
// before a test and puts them back afterwards. Only memory is restored; the account list is left
// as the test had it.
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
  // The body goes in unescaped, so callers must pass valid XML text. Passing no acc_list is
  // allowed and loads as an empty list.
  void WriteUserInfo(const std::string& body) {
    folders_.Write(folders_.dataFolder() / "userinfo.xml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<info>" + body + "</info>\n");
  }

  ScopedUserFolders folders_;
  std::string saved_, savedLogin_;
};

TEST_F(AccountInfoTest, LoadsCurrentNamesAndAccounts) {
  const std::string suffix = kOperatorMailSuffix;
  // The four entries cover an account with every attribute, one with a fixed-key token and no
  // login name, one without a user, and one whose flag is a number other than 1. The test does not
  // save, and the fixed-key token needs no installation key.
  WriteUserInfo("<cur_user>13800000000" + suffix + "</cur_user><cur_loginName></cur_loginName><acc_list>" +
                "<acc user=\"13800000000" + suffix + "\" loginName=\"\" mobile=\"m\" auto_login=\"1\" "
                "firstlogin=\"0\" uploadpath=\"/home/u/上传\" cached_token=\"\"/>" +
                "<acc user=\"carol\" firstlogin=\"1\" cached_token=\"" + EncryptToken("s3cret") + "\"/>" +
                "<acc loginName=\"nobody\"/>" + "<acc user=\"bob\" loginName=\"b\" auto_login=\"2\"/>" +
                "</acc_list>");
  CAccountInfo& info = CAccountInfo::Get();
  info.Load();
  EXPECT_EQ(info.GetCurUserName(), "13800000000" + suffix);
  // The stored login name is empty, so it is derived from the current user by cutting the suffix.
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
  // There is no loginName attribute and no suffix to cut, so the user name is taken whole.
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
  // Each row gives the stored user, the stored login name and the login name expected after Load.
  // The last row shows that a stored login name wins over the derived one: without it, the result
  // would be "x".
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
  // One account is loaded first, so the empty list below proves that Load cleared it and did not
  // merely find nothing.
  std::filesystem::remove(folders_.dataFolder() / "userinfo.xml");
  CAccountInfo::Get().Load();
  EXPECT_TRUE(CAccountInfo::Get().GetUserInfoList().empty());
  EXPECT_EQ(CAccountInfo::Get().GetCurUserName(), "keep");
}

// Saving and loading through the file, with the sealed passwords.
class AccountStoreTest : public AccountInfoTest {
 protected:
  std::filesystem::path File() const { return folders_.dataFolder() / "userinfo.xml"; }
  std::filesystem::path KeyFile() const { return folders_.dataFolder() / "userinfo.key"; }
  // A save puts a new file in place of the old one, so an unchanged inode means nothing was
  // written. A missing file gives 0.
  static ino_t Inode(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
  }
  // Keeps only the permission bits, so the result compares directly with 0600; the file type bits
  // would spoil that.
  static unsigned Mode(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
  }
  // The upload path mixes non-ASCII letters with & and angle brackets, so each round trip also
  // tests the UTF-8 conversion and the XML escaping.
  static _userInfo Account(const std::string& user, const std::string& login, const std::string& password,
                           bool autoLogin) {
    _userInfo a;
    a.user = user;
    a.loginName = login;
    a.password = password;
    a.auto_login = autoLogin;
    a.mobile = "139";
    a.uploadpath = L"/home/u/上传 & <x>";
    return a;
  }
  // The cached_token attribute of the n-th account in the file.
  std::string TokenInFile(size_t n) const {
    std::string text = folders_.Read(File());
    size_t pos = 0;
    for (size_t i = 0; i <= n; ++i) {
      pos = text.find("cached_token=\"", pos);
      if (pos == std::string::npos) return "<none>";
      pos += 14;
    }
    return text.substr(pos, text.find('"', pos) - pos);
  }
};

TEST_F(AccountStoreTest, RoundTripSealsPasswordsPrivately) {
  CAccountInfo& info = CAccountInfo::Get();
  info.Load();  // no file yet: empty
  // The names are set before SaveUser because its write takes them from memory.
  info.SetCurUserName("alice@8210.cn");
  info.SetCurLoginName("alice");
  info.SaveUser(Account("alice@8210.cn", "alice", "pa&ss\"<w>rd", true));
  info.SaveUser(Account("bob", "bob", "", false));

  const std::string text = folders_.Read(File());
  // Looks for the password both XML-escaped and raw, since a plain value would have been escaped
  // on its way out.
  EXPECT_EQ(text.find("pa&amp;ss"), std::string::npos);
  EXPECT_EQ(text.find("pa&ss"), std::string::npos);
  const std::string token = TokenInFile(0);
  // The password has 11 characters, which makes 39 bytes and 78 digits.
  EXPECT_EQ(token.size(), 2 * (12 + 11 + 16));  // nonce, cipher text, tag
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(TokenInFile(1), "");
  EXPECT_EQ(Mode(File()), 0600u);
  EXPECT_EQ(Mode(KeyFile()), 0600u);
  EXPECT_EQ(std::filesystem::file_size(KeyFile()), 32u);
  EXPECT_FALSE(std::filesystem::exists(File().string() + ".tmp"));

  // Changing the name in memory first shows that the one seen after Load comes from the file.
  info.SetCurUserName("changed");
  info.Load();
  EXPECT_EQ(info.GetCurUserName(), "alice@8210.cn");
  EXPECT_EQ(info.GetCurLoginName(), "alice");
  auto list = info.GetUserInfoList();
  ASSERT_EQ(list.size(), 2u);
  // Compares every field, the password included, through the defaulted operator==.
  EXPECT_EQ(list[0], Account("alice@8210.cn", "alice", "pa&ss\"<w>rd", true));
  EXPECT_EQ(list[1], Account("bob", "bob", "", false));
  EXPECT_EQ(*info.GetCurUserNamePtr(), L"alice@8210.cn");

  // A second save seals with a fresh nonce under the same key.
  info.SaveUser(Account("alice@8210.cn", "alice", "other", true));
  EXPECT_NE(TokenInFile(0), token);
  info.Load();
  EXPECT_EQ(info.FindUserInf("alice@8210.cn")->password, "other");
}

TEST_F(AccountStoreTest, TokensThatDoNotOpenMeanNoSavedPassword) {
  // Tokens sealed under another installation's key, damaged, or made up.
  std::vector<uint8_t> otherKey(32, 7);
  // Sealing itself succeeds under any 32-byte key; it is the later opening under this
  // installation's key that has to fail.
  const std::string foreign = SealPassword("secret", "u", otherKey);
  ASSERT_FALSE(foreign.empty());
  struct Case {
    const char* what;
    std::string token;
    std::string password;
    bool autoLogin;
  };
  std::vector<uint8_t> key;
  // Make this installation's key by saving once.
  CAccountInfo::Get().Load();
  // The password "x" matters: without one to seal, the save would make no key file. Later calls of
  // WriteUserInfo replace only userinfo.xml, so the key read below stays in force for all cases.
  CAccountInfo::Get().SaveUser(Account("seed", "seed", "x", false));
  {
    std::string raw = folders_.Read(KeyFile());
    key.assign(raw.begin(), raw.end());
  }
  std::string good = SealPassword("secret", "u", key);
  std::string flipped = good;
  // Digit 30 lies in byte 15. Bytes 0 to 11 are the nonce and 12 to 17 the cipher text of
  // "secret", so this changes cipher text and the tag no longer matches.
  flipped[30] = flipped[30] == 'a' ? 'b' : 'a';
  std::string oldForm = EncryptToken("secret");
  std::string oldDamaged = oldForm;
  // Changes the last digit to another valid one, so the token stays hex of the same length and has
  // to be rejected for its content.
  oldDamaged[oldDamaged.size() - 1] = oldDamaged.back() == '0' ? '1' : '0';
  // Deciphers with the fixed key but is not what it makes of any password.
  std::vector<uint8_t> junk;
  XxteaEncrypt(junk, "no prefix here, just text of some length", 40, "lumora.saved-password.key/v1!", 29);
  // autoLogin is what remains of a stored "1". Tokens that do not open turn it off, whereas the
  // empty token in the last row means no password was stored, and the flag is kept.
  const Case cases[] = {
      {"sealed here", good, "secret", true},
      {"older fixed-key form", oldForm, "secret", true},
      {"older form, upper case", [&] {
         std::string up = oldForm;
         for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return up;
       }(),
       "secret", true},
      {"sealed for another user", SealPassword("secret", "someone-else", key), "", false},
      {"foreign key", foreign, "", false},
      {"damaged", flipped, "", false},
      {"older form damaged", oldDamaged, "", false},
      {"deciphers but no token", BytesToHex(junk.data(), junk.size()), "", false},
      {"not hex", "zz-not-hex", "", false},
      {"too short", "00ff", "", false},
      {"empty", "", "", true},
  };
  // The account is "u" in each round, so a token sealed for another user fails on the name bound
  // to it, even under the right key.
  for (const Case& c : cases) {
    WriteUserInfo("<cur_user>u</cur_user><acc_list><acc user=\"u\" auto_login=\"1\" cached_token=\"" + c.token +
                  "\"/></acc_list>");
    CAccountInfo::Get().Load();
    auto list = CAccountInfo::Get().GetUserInfoList();
    ASSERT_EQ(list.size(), 1u) << c.what;
    EXPECT_EQ(list[0].password, c.password) << c.what;
    EXPECT_EQ(list[0].auto_login, c.autoLogin) << c.what;
  }
}

TEST_F(AccountStoreTest, OlderTokenIsSealedAnewAtTheNextWrite) {
  WriteUserInfo("<cur_user>u</cur_user><acc_list><acc user=\"u\" loginName=\"u\" auto_login=\"1\" cached_token=\"" +
                EncryptToken("old-secret") + "\"/></acc_list>");
  CAccountInfo& info = CAccountInfo::Get();
  info.Load();
  ASSERT_EQ(info.GetUserInfoList().at(0).password, "old-secret");
  // Saving an unrelated account is enough, because a write seals the whole list again. The new
  // account has no password; it is the loaded one of "u" that makes this save create the key.
  info.SaveUser(Account("v", "v", "", false));
  const std::string token = TokenInFile(0);
  EXPECT_NE(token, EncryptToken("old-secret"));
  std::string raw = folders_.Read(KeyFile());
  std::string password;
  // Opens the token with the key bytes from disk, without going through the store. Together with
  // the inequality above, this shows that the password moved to the sealed form unchanged.
  EXPECT_TRUE(OpenSavedPassword(token, "u", std::vector<uint8_t>(raw.begin(), raw.end()), password));
  EXPECT_EQ(password, "old-secret");
}

TEST_F(AccountStoreTest, FileThatIsNotAnAccountListLoadsNothing) {
  // Among these are well-formed XML with another root and a text cut off inside an element. The
  // latter does begin with "info", but a parse error rejects the text as a whole, so no partial
  // list is loaded.
  const char* bodies[] = {"", "not xml at all", "<other><acc_list><acc user=\"u\"/></acc_list></other>",
                          "<info><acc_list><acc user=\"u\"", "\xff\xfe<\x00i\x00"};
  for (const char* body : bodies) {
    // Set anew in each round, so the check below shows that this particular failed Load kept the
    // name.
    CAccountInfo::Get().SetCurUserName("kept");
    folders_.Write(File(), body);
    CAccountInfo::Get().Load();
    EXPECT_TRUE(CAccountInfo::Get().GetUserInfoList().empty()) << body;
    EXPECT_EQ(CAccountInfo::Get().GetCurUserName(), "kept") << body;
  }
}

TEST_F(AccountStoreTest, SaveUserRules) {
  CAccountInfo& info = CAccountInfo::Get();
  WriteUserInfo("<cur_user>a</cur_user><cur_loginName>a</cur_loginName><acc_list><acc user=\"a\" "
                "loginName=\"a\" mobile=\"\" auto_login=\"0\" firstlogin=\"0\" uploadpath=\"\" cached_token=\"\"/>"
                "<acc loginName=\"nouser\"/></acc_list>");
  info.Load();
  // Taken after Load, which only reads; later comparisons tell whether SaveUser replaced the file.
  const ino_t before = Inode(File());
  _userInfo same;
  same.user = "a";
  same.loginName = "a";
  info.SaveUser(same);  // identical: the file is not written
  EXPECT_EQ(Inode(File()), before);
  // The entry without a user was dropped in memory by Load but is still in the text, a second sign
  // that nothing was written.
  EXPECT_NE(folders_.Read(File()).find("nouser"), std::string::npos);

  _userInfo empty;
  info.SaveUser(empty);  // no user: nothing
  EXPECT_EQ(Inode(File()), before);

  _userInfo other = same;
  other.user = "a2";  // known login name, other user: a second account
  info.SaveUser(other);
  EXPECT_NE(Inode(File()), before);
  EXPECT_EQ(folders_.Read(File()).find("nouser"), std::string::npos);  // dropped at the write
  info.Load();
  ASSERT_EQ(info.GetUserInfoList().size(), 2u);
  // Both accounts share the login name "a"; the lookup returns the earlier one, while the pair of
  // names below reaches the second.
  EXPECT_EQ(info.FindUserInfWithLoginName("a")->user, "a");
  EXPECT_EQ(info.FindUserInf("a", "a2")->user, "a2");
  EXPECT_FALSE(info.FindUserInf("b", "a2").has_value());

  // Login name and user still match the first entry, so it is overwritten where it stands and the
  // count remains two.
  same.firstlogin = true;  // changed: updated in place
  info.SaveUser(same);
  info.Load();
  ASSERT_EQ(info.GetUserInfoList().size(), 2u);
  EXPECT_TRUE(info.GetUserInfoList()[0].firstlogin);

  // Removing an account that is not the current one clears both names.
  info.RemoveLoginName("nobody");
  // No account has the login name "nobody", so the removal ended before touching the current
  // names.
  EXPECT_EQ(info.GetCurUserName(), "a");
  info.RemoveUser("a2");
  EXPECT_EQ(info.GetCurUserName(), "");
  EXPECT_EQ(info.GetCurLoginName(), "");
  // Loading again shows that the cleared names were written as well, along with the shortened
  // list.
  info.Load();
  ASSERT_EQ(info.GetUserInfoList().size(), 1u);
  EXPECT_EQ(info.GetCurUserName(), "");
  info.RemoveLoginName("a");
  info.Load();
  EXPECT_TRUE(info.GetUserInfoList().empty());
}

// alice signed in last; demo, remembered as it is, signs in again: the file
// names demo, so the next start offers demo. An unchanged account that is
// already the current one still leaves the file alone.
TEST_F(AccountStoreTest, AnUnchangedAccountSigningInAgainBecomesTheCurrentOne) {
  CAccountInfo& info = CAccountInfo::Get();
  // The names on disk are alice's, while demo is stored with exactly the values the test hands
  // back later, so only the current names can be a reason to write.
  WriteUserInfo("<cur_user>alice</cur_user><cur_loginName>alice</cur_loginName><acc_list>"
                "<acc user=\"demo\" loginName=\"demo\" mobile=\"\" auto_login=\"0\" firstlogin=\"0\" uploadpath=\"\" "
                "cached_token=\"\"/><acc user=\"alice\" loginName=\"alice\" mobile=\"\" auto_login=\"0\" "
                "firstlogin=\"0\" uploadpath=\"\" cached_token=\"\"/></acc_list>");
  info.Load();
  const std::optional<_userInfo> demo = info.FindUserInf("demo", "demo");
  ASSERT_TRUE(demo.has_value());
  info.SetCurUserName("demo");
  info.SetCurLoginName("demo");
  info.SaveUser(*demo);
  // Blanks the name in memory so that "demo" can only come back from the file.
  info.SetCurUserName("");
  info.Load();
  EXPECT_EQ(info.GetCurUserName(), "demo");
  EXPECT_EQ(info.GetCurLoginName(), "demo");
  ASSERT_EQ(info.GetUserInfoList().size(), 2u);

  const ino_t before = Inode(File());
  // After Load the names in memory equal those on disk and the account is unchanged, so SaveUser
  // returns before writing.
  info.SaveUser(*demo);
  EXPECT_EQ(Inode(File()), before);
}

TEST_F(AccountStoreTest, LeftoverOrFailedTemporaryFileNeverReplacesTheFile) {
  CAccountInfo& info = CAccountInfo::Get();
  info.Load();
  info.SetCurUserName("a");
  info.SaveUser(Account("a", "a", "pw", false));
  const std::string good = folders_.Read(File());

  // A truncated leftover of a crash is ignored by Load and overwritten by the next save.
  folders_.Write(File().string() + ".tmp", good.substr(0, good.size() / 2));
  info.Load();
  ASSERT_EQ(info.GetUserInfoList().size(), 1u);
  info.SaveUser(Account("b", "b", "", false));
  EXPECT_FALSE(std::filesystem::exists(File().string() + ".tmp"));
  const std::string withB = folders_.Read(File());
  EXPECT_NE(withB.find("\"b\""), std::string::npos);

  // A temporary file that cannot be written: the save fails, the file stays.
  std::filesystem::create_directory(File().string() + ".tmp");
  // A directory under the temporary name blocks the write. SaveUser returns nothing, so the
  // failure is observed through Save; account "c" has already joined the list in memory.
  info.SaveUser(Account("c", "c", "", false));
  EXPECT_FALSE(info.Save());
  EXPECT_EQ(folders_.Read(File()), withB);
  std::filesystem::remove(File().string() + ".tmp");
  EXPECT_TRUE(info.Save());
  info.Load();
  // The count of three includes "c": the failed write did not take it out of memory, and the later
  // successful Save wrote it.
  EXPECT_EQ(info.GetUserInfoList().size(), 3u);
}

}  // namespace
