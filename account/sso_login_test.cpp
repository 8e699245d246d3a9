// The single-sign-on pages: a temporary ooslogincfg.xml, a session of the
// emulator and a launcher that records what the browser would be given.
#include "account/sso_login.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "account/account_test_fixture.h"
#include "core/log_mask.h"
#include "core/log_testcapture.h"

namespace {

using namespace accounttest;

// Goes into the configuration and into the expected addresses alike, so the two cannot drift
// apart.
const char kEntry[] = "https://web.example/sso/entry";

// Page entries of the test configuration, by page kind.
const struct {
  SSO_Type type;
  const char* id;
  // Kept unescaped: WriteConfig escapes it for XML and Signed for the query. The share link has
  // its own "?" and "&", which puts both escapings to the test.
  const char* link;
} kPages[] = {
    {SSO_Type_MainPage, "mainpage", "https://web.example/main"},
    {SSO_Type_Share, "share", "https://web.example/share?tab=mine&sort=time"},
    {SSO_Type_Message, "message", "https://web.example/message"},
    {SSO_Type_Group, "group", "https://web.example/group"},
    {SSO_Type_GroupPc, "groupPc", "https://web.example/groupPc"},
    {SSO_Type_Offline, "offline", "https://web.example/offline"},
    {SSO_Type_Account, "account", "https://web.example/account"},
    {SSO_Type_Security, "security", "https://web.example/security"},
    {SSO_Type_Recycle, "recycle", "https://web.example/recycle"},
    {SSO_Type_Volume, "volume", "https://web.example/volume"},
    {SSO_Type_Feedback, "feedback", "https://web.example/feedback"},
};

// Each test starts with a full configuration, a signed-in session and an empty list of opened
// addresses. The launcher appends to opened_ and TakeOpened drains it, both under mutex_.
class SSOLoginTest : public AccountFixture {
 protected:
  void SetUp() override {
    AccountFixture::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // before going on.
    if (HasFatalFailure()) return;
    // Replaces the real launcher, so no browser starts. Only a two-part xdg-open command is
    // recorded; other commands are reported as successful and dropped.
    SetProgramLauncher([this](const std::vector<std::string>& argv) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (argv.size() == 2 && argv[0] == "xdg-open") opened_.push_back(argv[1]);
      return true;
    });
    WriteConfig(true, "");
    SignInDirectly();
    key_ = eRestAPI::SessionManager::Get()->GetSession()->GetSessionKey();
    // With a key no longer than the kept part, the shortened form would still show all of it and
    // the log test would prove nothing.
    ASSERT_GT(key_.size(), kKeptSecretChars);
  }

  // ooslogincfg.xml with every page and "photo"; the entry only when asked,
  // without the page of id `leaveOut`.
  void WriteConfig(bool withEntry, const std::string& leaveOut) {
    // Opening truncates the file, so a test can call this again to change the configuration. A
    // manager built earlier keeps the entry address it has already read.
    std::ofstream out(config_ / "ooslogincfg.xml");
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ooslogincfg>\n";
    if (withEntry) out << "<link id=\"ooslogin\" link=\"" << kEntry << "\"/>\n";
    for (const auto& p : kPages) {
      if (leaveOut == p.id) continue;
      std::string link = p.link;
      // A bare "&" is not valid in an XML attribute. The search resumes at + 1, past the "&" of
      // the "&amp;" just written; resuming at the same place would never end.
      for (size_t at = link.find('&'); at != std::string::npos; at = link.find('&', at + 1))
        link.replace(at, 1, "&amp;");
      out << "<link id=\"" << p.id << "\" link=\"" << link << "\"/>\n";
    }
    out << "<link id=\"photo\" link=\"https://web.example/photo\"/>\n</ooslogincfg>\n";
  }
  // The signed address composed from the rules.
  std::string Signed(const std::string& pageLink) const {
    // Encodes with UrlEncodeQuery directly instead of EncodeSSORedirect, so the expectation does
    // not repeat the function under test. This holds for ASCII links only.
    return std::string(kEntry) + "?sessionKey=" + key_ + "&redirectUrl=" + UrlEncodeQuery(pageLink, false);
  }
  std::vector<std::string> TakeOpened() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    // The swap empties the record, so each call returns only what was opened since the one before.
    out.swap(opened_);
    return out;
  }

  std::string key_;
  std::mutex mutex_;
  std::vector<std::string> opened_;
};

TEST_F(SSOLoginTest, EveryKindAgainstEachOperation) {
  CSSOLoginManager sso;
  // The kinds fall into three groups: 1 to 4 work both ways, 5 and 6 only give an address, 7 and
  // above only open. The unnamed value 10, and Custom without a text, do neither.
  const struct {
    SSO_Type type;
    bool pageForm;  // opened by OpenSSOPage
    bool address;   // returned by OpenSSOPageURL
  } kinds[] = {
      {SSO_Type_MainPage, true, true}, {SSO_Type_Share, true, true},     {SSO_Type_Message, true, true},
      {SSO_Type_Group, true, true},    {SSO_Type_GroupPc, false, true},  {SSO_Type_Offline, false, true},
      {SSO_Type_Account, true, false}, {SSO_Type_Security, true, false}, {SSO_Type_Recycle, true, false},
      {static_cast<SSO_Type>(10), false, false}, {SSO_Type_Volume, true, false},
      {SSO_Type_Feedback, true, false}, {SSO_Type_Custom, false, false},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(static_cast<int>(k.type));
    // Stays empty for Custom and 10, which kPages lacks; both flags are false for them, so it is
    // not compared.
    std::string link;
    for (const auto& p : kPages)
      if (p.type == k.type) link = p.link;
    EXPECT_EQ(sso.OpenSSOPage(k.type), k.pageForm ? 1 : 0);
    // Drained before the address is requested, so that the later emptiness check covers
    // OpenSSOPageURL alone.
    const auto opened = TakeOpened();
    if (k.pageForm) {
      ASSERT_EQ(opened.size(), 1u);
      EXPECT_EQ(opened[0], Signed(link));
    } else {
      EXPECT_TRUE(opened.empty());
    }
    const auto address = sso.OpenSSOPageURL(k.type, nullptr);
    if (k.address) {
      ASSERT_TRUE(address);
      EXPECT_EQ(WideToUtf8(*address), Signed(link));
    } else {
      EXPECT_FALSE(address);
    }
    EXPECT_TRUE(TakeOpened().empty()) << "an address alone is not opened";
  }
  // The caller's page, for -1 only.
  const auto own = sso.OpenSSOPageURL(SSO_Type_Custom, std::make_shared<std::wstring>(L"https://web.example/own"));
  ASSERT_TRUE(own);
  EXPECT_EQ(WideToUtf8(*own), Signed("https://web.example/own"));
  // An empty text counts as no page, just like a null one.
  EXPECT_FALSE(sso.OpenSSOPageURL(SSO_Type_Custom, std::make_shared<std::wstring>()));

  EXPECT_EQ(sso.OpenSSOURL(std::make_shared<std::wstring>(L"https://web.example/at")), 1);
  EXPECT_EQ(sso.OpenAlbumURL(), 1);
  EXPECT_EQ(sso.OpenVipURL(), 0);
  // The order is that of the calls, and OpenVipURL adds nothing. The caller's address keeps an
  // empty redirectUrl, while the album address has no such parameter.
  EXPECT_EQ(TakeOpened(), (std::vector<std::string>{"https://web.example/at?sessionKey=" + key_ + "&redirectUrl=",
                                                    "https://web.example/photo?sessionKey=" + key_}));
}

TEST_F(SSOLoginTest, APageLinkStaysOneRedirectValue) {
  CSSOLoginManager sso;
  ASSERT_EQ(sso.OpenSSOPage(SSO_Type_Share), 1);
  const auto opened = TakeOpened();
  ASSERT_EQ(opened.size(), 1u);
  // Everything after the first "?"; a second one would mean that the page's own query was left
  // unescaped.
  const std::string query = opened[0].substr(opened[0].find('?') + 1);
  EXPECT_EQ(query.find('?'), std::string::npos);
  // Spelled out instead of using Signed, so the exact escapes are pinned down, including their
  // lower-case hex digits.
  EXPECT_EQ(query, "sessionKey=" + key_ + "&redirectUrl=https%3a%2f%2fweb.example%2fshare%3ftab%3dmine%26sort%3dtime");
  // Text beyond ASCII goes as its UTF-8 bytes.
  EXPECT_EQ(EncodeSSORedirect(WideToUtf8(L"https://web.example/相册 1")),
            "https%3a%2f%2fweb.example%2f%e7%9b%b8%e5%86%8c+1");
}

TEST_F(SSOLoginTest, GroupPageTexts) {
  // The rejected texts each break one condition of the parser. In "a=1/b group 5" the last slash
  // is at 3 and the word at 6, so no id can lie between them.
  const struct {
    const wchar_t* text;
    bool ok;
    const wchar_t* group;
    const wchar_t* folder;
  } cases[] = {
      {L"https://web.example/group/4711/list?folderId=9001", true, L"4711", L"9001"},
      {L"group:G-1/x=F", true, L"G-1", L"F"},
      {L"https://web.example/group/4711/list", false, L"", L""},        // no "="
      {L"a=1/b group 5", false, L"", L""},                              // "/" before "group"
      {L"https://web.example/team/4711/list?id=1", false, L"", L""},  // no "group"
      {L"x=1 group", false, L"", L""},                                  // no "/"
      {L"https://web.example/group/?id=1", false, L"", L""},            // no group id
      {L"https://web.example/group/4711/list?id=", false, L"", L""},    // no folder id
      {L"web/group/共享/x?id=文件夹", true, L"共享", L"文件夹"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.text));
    // Starting values that match no expected id, so a success that left an output unwritten would
    // show.
    std::wstring group = L"unset", folder = L"unset";
    EXPECT_EQ(ParseSSOGroupPage(c.text, group, folder), c.ok);
    if (c.ok) {
      EXPECT_EQ(group, c.group);
      EXPECT_EQ(folder, c.folder);
    }
  }

  CSSOLoginManager sso;
  const auto text = std::make_shared<std::wstring>(cases[0].text);
  EXPECT_EQ(sso.OpenSSOPage(SSO_Type_Group, text), 1);
  EXPECT_EQ(TakeOpened(), std::vector<std::string>{Signed("group/4711/folder/9001")});
  // The text itself parses, as the call before shows, so the refusal comes from the kind alone.
  EXPECT_EQ(sso.OpenSSOPage(SSO_Type_MainPage, text), 0) << "only the group kind";
  EXPECT_EQ(sso.OpenSSOPage(SSO_Type_Group, std::make_shared<std::wstring>()), 0);
  EXPECT_EQ(sso.OpenSSOPage(SSO_Type_Group, nullptr), 0);
  EXPECT_EQ(sso.OpenSSOPage(SSO_Type_Group, std::make_shared<std::wstring>(cases[2].text)), 0);
  // One check covers all four refused calls, since the accepted address was already drained.
  EXPECT_TRUE(TakeOpened().empty());
}

TEST_F(SSOLoginTest, NothingOpensWithoutSessionEntryOrPage) {
  // Braced initialisation evaluates its elements from left to right, so results and opened
  // addresses follow the written order. The returned pointer is turned into 1 or 0 to fit the
  // list.
  const auto allOperations = [](CSSOLoginManager& sso) {
    return std::vector<int>{sso.OpenSSOPage(SSO_Type_MainPage),
                            sso.OpenSSOPage(SSO_Type_Group, std::make_shared<std::wstring>(L"group/4/x?id=5")),
                            sso.OpenSSOPageURL(SSO_Type_MainPage, nullptr) ? 1 : 0,
                            sso.OpenSSOURL(std::make_shared<std::wstring>(L"https://web.example/at")),
                            sso.OpenAlbumURL()};
  };
  // Without the entry, only the two operations that do not use it work.
  WriteConfig(false, "");
  {
    // Built after the configuration is rewritten, because the constructor is what reads the entry.
    CSSOLoginManager sso;
    EXPECT_EQ(allOperations(sso), (std::vector<int>{0, 0, 0, 1, 1}));
    EXPECT_EQ(TakeOpened().size(), 2u);
  }
  // A page missing from the file.
  WriteConfig(true, "volume");
  {
    CSSOLoginManager sso;
    EXPECT_EQ(sso.OpenSSOPage(SSO_Type_Volume), 0);
    EXPECT_EQ(sso.OpenSSOPage(SSO_Type_Feedback), 1);
    // Discards the feedback address, which would otherwise fail the emptiness check at the end of
    // the test.
    TakeOpened();
  }
  // Signed out.
  eRestAPI::SessionManager::Get()->ClearSession();
  CSSOLoginManager sso;
  // The entry is configured again here, so the zeros come from the missing session. The two
  // operations that do without the entry need a session as well.
  EXPECT_EQ(allOperations(sso), (std::vector<int>{0, 0, 0, 0, 0}));
  EXPECT_TRUE(TakeOpened().empty());
}

TEST_F(SSOLoginTest, TheLogShowsTheKeyCutShort) {
  ScopedLogCapture capture;
  CSSOLoginManager sso;
  ASSERT_EQ(sso.OpenSSOPage(SSO_Type_Feedback), 1);
  ASSERT_EQ(sso.OpenSSOPage(SSO_Type_Group, std::make_shared<std::wstring>(L"group/4/x?id=5")), 1);
  // A caller's address that holds a query of its own.
  ASSERT_EQ(sso.OpenSSOURL(std::make_shared<std::wstring>(L"https://web.example/at?from=pc")), 1);
  // The form expected in the log: the first kKeptSecretChars characters of the key, then the mask.
  const std::string masked = "sessionKey=" + key_.substr(0, kKeptSecretChars) + kMaskedValue;
  {
    const std::string text = capture.Text();
    EXPECT_NE(text.find("CSSOLoginManager::OpenSSOPage url=" + std::string(kEntry) + "?" + masked +
                        "&redirectUrl=https%3a%2f%2fweb.example%2ffeedback"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("CSSOLoginManager::OpenSSOPage url=" + std::string(kEntry) + "?" + masked +
                        "&redirectUrl=group%2f4%2ffolder%2f5"),
              std::string::npos);
    // The caller's own query leaves two "?" in the address, the case in which masking the finished
    // address could miss the key.
    EXPECT_NE(text.find("CSSOLoginManager::OpenSSOURL url=https://web.example/at?from=pc?" + masked + "&redirectUrl="),
              std::string::npos);
    // The shortened lines alone would not rule out another line that prints the whole key.
    EXPECT_EQ(text.find(key_), std::string::npos);
  }
  // The addresses opened are whole.
  for (const auto& url : TakeOpened()) EXPECT_NE(url.find("sessionKey=" + key_), std::string::npos) << url;

  // A separate capture keeps the lines of the earlier opens out of the search. Returning an
  // address and opening the album must leave no line with the class name.
  ScopedLogCapture quiet;
  ASSERT_TRUE(sso.OpenSSOPageURL(SSO_Type_MainPage, nullptr));
  ASSERT_EQ(sso.OpenAlbumURL(), 1);
  EXPECT_EQ(quiet.Text().find("CSSOLoginManager"), std::string::npos);
}

}  // namespace
