/*
 * Takes the login manager through sign-ins against an emulated service and checks what the main
 * program is told, what is stored and which requests went out. A test sets its faults and network
 * probe first, starts a road on the client's manager, then pumps until the client's log holds the
 * expected announcement. Time is moved by hand: ticks bring delayed polls due, while the QR-code
 * tests also set a wall clock that decides how old a code is. Where something must not happen,
 * pending work is usually drained before the check.
 */
#include "account/login_manager.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "account/account_test_fixture.h"
#include "account/family_manager.h"
#include "core/account_info.h"
#include "core/log_testcapture.h"
#include "core/xmlconfig.h"
#include "net/file_list_cache.h"

namespace {

using namespace accounttest;

const std::wstring kTipEnter = L"请输入Veyra账号和密码。";
const std::wstring kTipWrong = L"账号或密码错误，请重新输入";
const std::wstring kTipConnect = L"连接失败，请稍后再试。";
const std::wstring kTipTimeout = L"网络连接超时，请稍侯重试！";
const std::wstring kTipExpired = L"二维码登录过了有效期.";

class LoginManagerTest : public AccountFixture {
 protected:
  // Signs demo in by password and waits for the family list.
  void SignInToFamilyList(LoginClient& client) {
    // A result of 1 means just that the attempt was started; a wrong password gets 1 as well. The
    // outcome comes later as an announcement, so the pump below is what waits for it.
    ASSERT_EQ(client.manager->DoLogin(MakeParam(L"demo", L"demo123", 1, 1)), 1);
    ASSERT_TRUE(PumpUntil([&] { return client.log().Count("ShowFamilyList") == 1; }))
        << ::testing::PrintToString(client.log().Names());
  }
};

// A test of the same process may end on real ticks (every window test does):
// the next one still moves time by hand, or none of its delays comes due.
TEST(AccountFixtureTicks, ATestAfterOneThatEndedOnRealTicksStillMovesTimeByHand) {
  // The empty TestBody makes the fixture a complete class that can be created by hand, and the
  // using lines make its protected SetUp and TearDown callable from here.
  struct Next : AccountFixture {
    void TestBody() override {}
    using AccountFixture::SetUp;
    using AccountFixture::TearDown;
  } next;
  // Recreates the state that a window test leaves behind, so SetUp has to switch back to manual
  // ticks itself.
  plat::UseRealTicks();
  next.SetUp();
  // A failed ASSERT inside SetUp returns from SetUp alone, so the test has to ask for it here
  // before it relies on the fixture.
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(plat::ManualTicksInUse());
  const uint64_t before = plat::GetTickCount64();
  AdvanceTicks(1234);
  EXPECT_EQ(plat::GetTickCount64(), before + 1234);
  // The framework did not create this object and will not tear it down, so the test does.
  next.TearDown();
}

TEST_F(LoginManagerTest, PasswordRoadToTheChosenFamily) {
  LoginClient client;
  SignInToFamilyList(client);
  // Comparing the whole list of names, not a count, also shows that no failure and no second
  // announcement came in between.
  EXPECT_EQ(client.log().Names(), (std::vector<std::string>{"LoginComplete", "ShowFamilyList"}));
  EXPECT_EQ(CUserManager::Get().GetLoginState(), UserState_LoggedIn);
  // A password sign-in and a sign-in by the token it gave.
  EXPECT_EQ(emu_->RequestCount("/userLogin.action"), 1);
  EXPECT_EQ(emu_->RequestCount("/family/manage/loginFamily.action"), 1);

  // The account is remembered as asked, sealed, and comes first in the list.
  CAccountInfo::Get().Load();
  EXPECT_EQ(CAccountInfo::Get().GetCurUserName(), "demo");
  EXPECT_EQ(CAccountInfo::Get().GetCurLoginName(), "demo");
  std::optional<_userInfo> saved = CAccountInfo::Get().FindUserInf("demo", "demo");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->password, "demo123");
  EXPECT_TRUE(saved->auto_login);
  // FindUserInf hands the password back readable, so the raw text of the file is searched to show
  // that it is not stored that way.
  EXPECT_EQ(folders_.Read(folders_.dataFolder() / "userinfo.xml").find("demo123"), std::string::npos);
  auto list = client.manager->GetLoginParamList();
  ASSERT_FALSE(list->empty());
  EXPECT_EQ(*list->front()->loginName, L"demo");
  // The password is a pointer that is null for an account saved without one, so it is tested
  // before it is dereferenced.
  ASSERT_TRUE(list->front()->password);
  EXPECT_EQ(*list->front()->password, L"demo123");
  EXPECT_EQ(list->front()->keepPassword, 1);
  EXPECT_EQ(list->front()->autoLogin, 1);
  EXPECT_EQ(*client.manager->GetCurLoginParam()->user, L"demo");
  // The folder-list cache follows the account.
  EXPECT_EQ(CFileListCacheManager::Get().GetCurCahefileDir(), FromFsPath(folders_.dataFolder()) + L"/FileListCache/demo/");

  // The main program picks the family and asks for its details.
  auto families = CLumoraManager::Get().getCurFamilyListInfo();
  ASSERT_TRUE(families);
  ASSERT_EQ(families->size(), 1u);
  EXPECT_EQ(*families->front()->remarkName, L"Demo Family");
  // RequestFamilyInfo takes no id: the family has to be made current first, and the details are
  // then found under that family's id.
  CLumoraManager::Get().setCurFamilyUIInfo(families->front());
  client.manager->RequestFamilyInfo();
  ASSERT_TRUE(PumpUntil([&] { return client.log().Count("LoginFamilyComplete") == 1; }));
  auto details = CLumoraManager::Get().GetFamilyInfoEx(families->front()->familyId);
  ASSERT_TRUE(details);
  EXPECT_EQ(*details->remarkName, L"Demo Family");

  // The list loaded again in the same sign-in is not announced again.
  UserManagerSpy spy;
  CUserManager::Get().LoadFamilyListInfo();
  ASSERT_TRUE(PumpUntil([&] { return spy.log.Count("UserFamilyListInfo") == 1; }));
  // The spy hearing the result does not show that the login manager is done with it. The wait and
  // the pump let a second ShowFamilyList arrive, if there were one, before the count is checked.
  WaitForUserManagerPass();
  PumpPending();
  EXPECT_EQ(client.log().Count("ShowFamilyList"), 1);

  client.manager->DoLogout();
  ASSERT_TRUE(PumpUntil([&] { return client.log().Count("Logout") == 1; }));
  // By the time Logout is announced the session is already gone, so a listener cannot count on it
  // any more.
  EXPECT_FALSE(eRestAPI::SessionManager::Get()->GetSession());
  EXPECT_TRUE(client.log().AllOn(MainThread()));
}

TEST_F(LoginManagerTest, FailedSignInsGiveTheTipOfTheirStep) {
  struct Case {
    const char* what;
    std::wstring login, password;
    emu::FaultRule fault;  // empty path: none
    bool online;
    std::wstring tip;
    int kind;
  };
  // Its path stays empty, which the loop below reads as "add no fault".
  emu::FaultRule none;
  emu::FaultRule empty200;
  empty200.path = "/userLogin.action";
  empty200.status = 200;
  empty200.body = "";
  empty200.content_type = "text/xml";
  emu::FaultRule dropped;
  dropped.path = "/userLogin.action";
  // The connection closes before the first byte of an answer, so the client sees a transport
  // failure and not a bad reply.
  dropped.close_after_bytes = 0;
  // The tip and the kind are separate results. Wrong password and unknown user share a tip but
  // have kinds 1 and 2; the same dropped connection has kind 3 or 4 depending on what the network
  // probe says.
  const Case cases[] = {
      {"wrong password", L"demo", L"wrong", none, true, kTipWrong, 1},
      {"unknown user", L"nobody", L"x", none, true, kTipWrong, 2},
      {"empty password", L"demo", L"", none, true, kTipEnter, 0},
      {"empty 200 answer", L"demo", L"demo123", empty200, true, kTipConnect, 0},
      {"dropped connection, online", L"demo", L"demo123", dropped, true, kTipTimeout, 3},
      {"dropped connection, offline", L"demo", L"demo123", dropped, false, kTipTimeout, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rules stay in the emulator until they are cleared; without this the empty answer of one row
    // would still be in force in the next.
    emu_->ClearFaults();
    if (!c.fault.path.empty()) emu_->AddFault(c.fault);
    const bool online = c.online;
    // The probe holds its own copy of the flag, so it does not refer to a variable of a loop pass
    // that has ended.
    plat::SetNetworkProbeForTest({[online] { return online; }, {}});
    // A new client for each row starts with an empty log, which is why the count of 1 below
    // belongs to this row.
    LoginClient client;
    ASSERT_EQ(client.manager->DoLogin(MakeParam(c.login, c.password)), 1);
    ASSERT_TRUE(PumpUntil([&] { return client.log().Count("LoginFailed") == 1; }));
    EXPECT_EQ(client.log().Last("LoginFailed").tip, c.tip);
    EXPECT_EQ(client.log().Last("LoginFailed").kind, c.kind);
    EXPECT_EQ(client.log().Names(), std::vector<std::string>{"LoginFailed"});
    EXPECT_FALSE(eRestAPI::SessionManager::Get()->GetSession());
    EXPECT_EQ(CUserManager::Get().GetLoginState(), UserState_LoginFailed);
    EXPECT_TRUE(client.log().AllOn(MainThread()));
  }
  CAccountInfo::Get().Load();
  EXPECT_TRUE(CAccountInfo::Get().GetUserInfoList().empty());  // no failure remembers an account
  // The count covers all rows together: none of the failures got as far as the sign-in by token.
  EXPECT_EQ(emu_->RequestCount("/family/manage/loginFamily.action"), 0);

  // Entries without a password, or none at all, send nothing.
  LoginClient client;
  auto noPassword = MakeParam(L"demo", L"");
  // A null password differs from the empty one in the table above: the empty one is accepted with
  // 1 and fails with a tip, the null one is refused at once with 0.
  noPassword->password.reset();
  EXPECT_EQ(client.manager->DoLogin(noPassword), 0);
  EXPECT_EQ(client.manager->DoLogin(nullptr), 0);
}

TEST_F(LoginManagerTest, FamilyListThatDoesNotArriveSignsOutQuietly) {
  struct Case {
    const char* what;
    int status;
    std::string body;
  };
  // The three bodies fail in different ways: an error record, a well-formed list without a family,
  // and XML that breaks off inside a tag. The sign-in treats them alike, although the family
  // manager itself counts an empty list as a good answer with error 0.
  const Case cases[] = {
      {"service error", 500, "<error><code>InternalError</code><message>x</message></error>"},
      {"empty list", 200, "<familyListResponse/>"},
      {"cut answer", 200, "<familyListResponse><family><familyId>300001</familyId><remark"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    emu_->ClearFaults();
    emu::FaultRule rule;
    rule.path = "/family/manage/getFamilyList.action";
    rule.status = c.status;
    rule.body = c.body;
    rule.content_type = "text/xml";
    emu_->AddFault(rule);
    // Being online is fixed here because it decides the kind: 3 as for the dropped connection with
    // a network, where offline would give 4.
    plat::SetNetworkProbeForTest({[] { return true; }, {}});
    // The emulator's counts run on from row to row, so the log-out of this row is recognised as
    // one more than the number taken here.
    const int logoutsBefore = emu_->RequestCount("/api/userLogout.action");
    LoginClient client;
    ASSERT_EQ(client.manager->DoLogin(MakeParam(L"demo", L"demo123")), 1);
    ASSERT_TRUE(PumpUntil([&] { return client.log().Count("LoginFailed") == 1; }));
    // LoginComplete comes first because the password was accepted; the failure belongs to the step
    // after it.
    EXPECT_EQ(client.log().Names(), (std::vector<std::string>{"LoginComplete", "LoginFailed"}));
    EXPECT_EQ(client.log().Last("LoginFailed").tip, kTipTimeout);
    EXPECT_EQ(client.log().Last("LoginFailed").kind, 3);
    // Signed out without a word to the main program.
    EXPECT_FALSE(eRestAPI::SessionManager::Get()->GetSession());
    // The state ends as logged out, not as UserState_LoginFailed, which a refused password leaves.
    EXPECT_EQ(CUserManager::Get().GetLoginState(), UserState_LoggedOut);
    ASSERT_TRUE(PumpUntil([&] { return emu_->RequestCount("/api/userLogout.action") == logoutsBefore + 1; }));
    PumpPending();
    EXPECT_EQ(client.log().Count("Logout"), 0);
  }
}

TEST_F(LoginManagerTest, RememberedAccountsAsEntries) {
  _userInfo a;
  a.user = "a";
  a.loginName = "a";
  a.auto_login = true;  // no password saved: no automatic sign-in either
  _userInfo b;
  b.user = "b";
  b.loginName = "b";
  b.password = "pw";
  b.auto_login = true;
  CAccountInfo::Get().Load();
  // b is both the current name and the account saved last, and it is expected at the front of the
  // list although a was saved before it.
  CAccountInfo::Get().SetCurUserName("b");
  CAccountInfo::Get().SetCurLoginName("b");
  CAccountInfo::Get().SaveUser(a);
  CAccountInfo::Get().SaveUser(b);

  LoginClient client;
  auto list = client.manager->GetLoginParamList();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ(*list->at(0)->loginName, L"b");
  EXPECT_EQ(*list->at(0)->password, L"pw");
  EXPECT_EQ(list->at(0)->keepPassword, 1);
  EXPECT_EQ(list->at(0)->autoLogin, 1);
  EXPECT_EQ(*list->at(1)->loginName, L"a");
  EXPECT_FALSE(list->at(1)->password);
  EXPECT_EQ(list->at(1)->keepPassword, 0);
  EXPECT_EQ(list->at(1)->autoLogin, 0);

  // An unknown name gives a null entry. Asking without a name when nothing is current gives an
  // entry whose loginName is null, as the last check of this test shows.
  EXPECT_FALSE(client.manager->GetCurLoginParam(std::make_shared<std::wstring>(L"zz")));
  auto known = client.manager->GetCurLoginParam(std::make_shared<std::wstring>(L"a"));
  ASSERT_TRUE(known && known->password);
  // The same account looks different by road: its list entry has a null password, while the lookup
  // by name gives an empty string.
  EXPECT_EQ(*known->password, L"");
  EXPECT_EQ(known->keepPassword, 0);

  // Neither this call with DeleteUserAction_None nor EnableDeleteUser takes an entry out, so the
  // list still has 2. DeleteLoginName does, and leaves 1.
  client.manager->DeleteUser(list->at(0), DeleteUserAction_None);
  EXPECT_EQ(client.manager->EnableDeleteUser(std::make_shared<std::wstring>(L"b")), 0);
  EXPECT_EQ(client.manager->GetLoginParamList()->size(), 2u);
  // The account removed is a while b is the current one, and still the current names are cleared.
  client.manager->DeleteLoginName(std::make_shared<std::wstring>(L"a"));
  EXPECT_EQ(client.manager->GetLoginParamList()->size(), 1u);
  // Removing clears the current names: no current entry is left.
  EXPECT_FALSE(client.manager->GetCurLoginParam()->loginName);
}

TEST_F(LoginManagerTest, FeedbackPageEncodesEveryValue) {
  // A user name with characters that mean something in a URL.
  CAccountInfo::Get().SetCurUserName("a&b#c d@8210.cn");
  CAccountInfo::Get().Save();
  std::vector<std::vector<std::string>> launched;
  // Records the command line in place of starting a program; returning true reports a successful
  // start.
  SetProgramLauncher([&](const std::vector<std::string>& argv) {
    launched.push_back(argv);
    return true;
  });
  LoginClient client;
  client.manager->DoOpenUserFeedback();
  ASSERT_EQ(launched.size(), 1u);
  // The whole address has to be one argument: the program name and the address make 2.
  ASSERT_EQ(launched[0].size(), 2u);
  EXPECT_EQ(launched[0][0], "xdg-open");
  const std::string host = emu_->HostUrl("api_userfeedback_host");
  // pNum is the part of the user name before the @, email the whole name. In both & becomes %26, #
  // becomes %23 and a space becomes +; the @ in email becomes %40.
  EXPECT_EQ(launched[0][1], host + "?pID=5F3A81D0C6B24E97A0D3F58C21B7E640&userName=&pNum=a%26b%23c+d&email=a%26b%23c+d%408210.cn"
                                   "&clientType=5&EInfo=&PVersion=" +
                                UrlEncode(GetClientVersion()) + "&style=6");

  // Without the page address nothing is opened.
  std::ofstream(config_ / "pageservcfg.xml") << "<pageservcfg/>";
  // The stream above is a temporary that closes at the end of its statement, so the emptied
  // configuration is on disk before the next call.
  launched.clear();
  client.manager->DoOpenUserFeedback();
  EXPECT_TRUE(launched.empty());
}

// --- QR-code sign-in ----------------------------------------------------------

class QrCodeTest : public LoginManagerTest {
 protected:
  void SetUp() override {
    LoginManagerTest::SetUp();
    start_ = RealNowMillis();
    plat::UseManualWallClock(start_);
  }

  // Starts the road and waits until the picture is there and the first poll
  // has been answered.
  void StartRoad(LoginClient& client, UserManagerSpy& spy) {
    // Has to come before the clock moves: the code's time stamp is then start_, and the first
    // answer arrives 500 ms after it.
    client.manager->GetQrCodeUUID();
    // Answers count only when they come after the time stamp.
    plat::AdvanceManualWallClock(500);
    ASSERT_TRUE(PumpUntil([&] { return client.log().Count("QrCodeImageReady") == 1; }))
        << ::testing::PrintToString(client.log().Names());
    // Complete when announced.
    std::ifstream in(folders_.dataFolder() / "QrCodeImage.jpeg", std::ios::binary);
    std::string picture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_GT(picture.size(), 100u);
    // These two bytes open every JPEG file, so this tells a picture from an error text saved under
    // the same name.
    EXPECT_EQ(picture.substr(0, 2), "\xff\xd8");
    ASSERT_TRUE(PumpUntil([&] { return spy.log.Count("QrCodeLoginResult") >= 1; }));
    WaitForUserManagerPass();
  }
  // One more poll: the next second passes and its answer is handled.
  void NextPoll(UserManagerSpy& spy) {
    const int before = spy.log.Count("QrCodeLoginResult");
    // Equals kPollIntervalMs, so exactly one poll comes due. The polling task plans its next poll
    // before it sends a request, so once an answer has been heard the next one is already waiting
    // for these ticks. The wall clock stays where it is.
    AdvanceTicks(1000);
    ASSERT_TRUE(PumpUntil([&] { return spy.log.Count("QrCodeLoginResult") == before + 1; }));
    WaitForUserManagerPass();
    PumpPending();
  }
  // Counts requests at the emulator, including those a test sends itself through CUserManager, not
  // just those of the polling task.
  int Polls() { return emu_->RequestCount("/account/qrcodeLoginResult.do"); }

  // Wall-clock time in milliseconds at which the test begins; it is also the code's time stamp,
  // from which its age is counted.
  int64_t start_ = 0;
};

TEST_F(QrCodeTest, ConfirmedCodeSignsInByItsToken) {
  UserManagerSpy spy;
  LoginClient client;
  StartRoad(client, spy);
  EXPECT_EQ(client.log().Names(), std::vector<std::string>{"QrCodeImageReady"});
  NextPoll(spy);  // not confirmed yet: polling goes on
  EXPECT_EQ(Polls(), 2);
  // An answer about another code decides nothing.
  CUserManager::Get().QrCodeLoginResult(std::to_string(start_), "not-the-current-code");
  ASSERT_TRUE(PumpUntil([&] { return spy.log.Count("QrCodeLoginResult") == 3; }));
  WaitForUserManagerPass();
  PumpPending();
  EXPECT_EQ(client.log().Count("QrCodeLoginFailed"), 0);

  ASSERT_TRUE(emu_->ConfirmQr(""));
  plat::AdvanceManualWallClock(2000);
  NextPoll(spy);
  // The four are the first poll, the unconfirmed one, the request for the other code and the
  // confirmed one.
  EXPECT_EQ(Polls(), 4);
  ASSERT_TRUE(PumpUntil([&] { return client.log().Count("ShowFamilyList") == 1; }));
  EXPECT_EQ(client.log().Names(),
            (std::vector<std::string>{"QrCodeImageReady", "LoginComplete", "ShowFamilyList"}));
  EXPECT_EQ(emu_->RequestCount("/family/manage/loginFamily.action"), 1);
  CAccountInfo::Get().Load();
  EXPECT_EQ(CAccountInfo::Get().GetCurUserName(), "demo");

  // The poll ended with the success; a late answer for the same code
  // changes nothing: no second token sign-in, no failure.
  const int polls = Polls();
  // Three poll intervals pass. A task still running would add requests of its own, but the count
  // below grows by 1, which is the direct call.
  AdvanceTicks(3000);
  CUserManager::Get().QrCodeLoginResult(std::to_string(start_), spy.Uuid());
  ASSERT_TRUE(PumpUntil([&] { return Polls() == polls + 1; }));
  ASSERT_TRUE(PumpUntil([&] { return spy.log.Count("QrCodeLoginResult") == 5; }));
  WaitForUserManagerPass();
  PumpPending();
  EXPECT_EQ(emu_->RequestCount("/family/manage/loginFamily.action"), 1);
  EXPECT_EQ(client.log().Count("QrCodeLoginFailed"), 0);
  EXPECT_TRUE(client.log().AllOn(MainThread()));
}

TEST_F(QrCodeTest, CodeExpiresOnTheWallClock) {
  UserManagerSpy spy;
  LoginClient client;
  StartRoad(client, spy);
  plat::SetManualWallClock(start_ + 89999);  // 89 whole seconds: still waiting
  NextPoll(spy);
  EXPECT_EQ(client.log().Count("QrCodeLoginFailed"), 0);

  ASSERT_TRUE(emu_->ConfirmQr(""));  // what the answer says no longer counts
  plat::SetManualWallClock(start_ + 90000);
  // Moving the wall clock alone triggers nothing; the age is judged when an answer comes in. At
  // 90000 ms it is 90 whole seconds, and the code has expired.
  NextPoll(spy);
  ASSERT_TRUE(PumpUntil([&] { return client.log().Count("QrCodeLoginFailed") == 1; }));
  EXPECT_EQ(client.log().Last("QrCodeLoginFailed").tip, kTipExpired);
  EXPECT_EQ(client.log().Last("QrCodeLoginFailed").kind, 7);
  EXPECT_EQ(emu_->RequestCount("/family/manage/loginFamily.action"), 0);
  const int polls = Polls();
  AdvanceTicks(5000);
  PumpPending();
  EXPECT_EQ(Polls(), polls);  // polling has ended
}

TEST_F(QrCodeTest, ClockSetBackIgnoresTheAnswer) {
  UserManagerSpy spy;
  LoginClient client;
  StartRoad(client, spy);
  ASSERT_TRUE(emu_->ConfirmQr(""));
  // The code's age would now be minus 10 seconds. Such an answer is dropped without ending the
  // road, so a later one can still succeed.
  plat::SetManualWallClock(start_ - 10000);
  NextPoll(spy);  // confirmed, but from before the code was asked for
  EXPECT_EQ(client.log().Count("LoginComplete"), 0);
  EXPECT_EQ(emu_->RequestCount("/family/manage/loginFamily.action"), 0);

  plat::SetManualWallClock(start_ + 3000);
  NextPoll(spy);  // still polling: this answer counts
  ASSERT_TRUE(PumpUntil([&] { return client.log().Count("LoginComplete") == 1; }));
  // One poll from StartRoad, the ignored one and the one that counted.
  EXPECT_EQ(Polls(), 3);
}

TEST_F(QrCodeTest, OtherResultCodesEndTheRoad) {
  plat::SetNetworkProbeForTest({[] { return false; }, {}});
  emu::FaultRule rule;
  rule.path = "/account/qrcodeLoginResult.do";
  rule.status = 200;
  rule.count = -1;
  // The HTTP status is 200, so it is the result field in the body that ends the road.
  rule.body = R"({"result":50008,"msg":"signature does not match"})";
  emu_->AddFault(rule);
  UserManagerSpy spy;
  LoginClient client;
  StartRoad(client, spy);
  ASSERT_TRUE(PumpUntil([&] { return client.log().Count("QrCodeLoginFailed") == 1; }));
  EXPECT_EQ(client.log().Last("QrCodeLoginFailed").tip, kTipTimeout);
  EXPECT_EQ(client.log().Last("QrCodeLoginFailed").kind, 4);
  const int polls = Polls();
  AdvanceTicks(3000);
  PumpPending();
  EXPECT_EQ(Polls(), polls);

  // A failed picture ends the road as well, with the network tip.
  emu_->ClearFaults();
  emu::FaultRule image;
  image.path = "/account/generateQrcodeImg.do";
  image.status = 404;
  image.body = "gone";
  emu_->AddFault(image);
  // The second road uses the same client, so its log runs on: the failures reach 2 while the
  // picture count stays at 1 from the first road.
  client.manager->GetQrCodeUUID();
  ASSERT_TRUE(PumpUntil([&] { return client.log().Count("QrCodeLoginFailed") == 2; }));
  EXPECT_EQ(client.log().Count("QrCodeImageReady"), 1);
  EXPECT_TRUE(client.log().AllOn(MainThread()));
}

TEST_F(QrCodeTest, NoSecretReachesTheLog) {
  // Starts before the first sign-in, so that both the password road and the QR-code road are in
  // the captured text.
  ScopedLogCapture capture;
  {
    LoginClient client;
    SignInToFamilyList(client);
    client.manager->DoLogout();
    ASSERT_TRUE(PumpUntil([&] { return client.log().Count("Logout") == 1; }));
  }
  std::vector<std::string> secrets = {"demo123"};
  {
    UserManagerSpy spy;
    LoginClient client;
    StartRoad(client, spy);
    ASSERT_TRUE(emu_->ConfirmQr(""));
    plat::AdvanceManualWallClock(1000);
    NextPoll(spy);
    ASSERT_TRUE(PumpUntil([&] { return client.log().Count("ShowFamilyList") == 1; }));
    // The key and the secret have to be read while signed in, because the session disappears with
    // the log-out.
    auto session = eRestAPI::SessionManager::Get()->GetSession();
    ASSERT_TRUE(session);
    secrets.push_back(session->GetSessionKey());
    secrets.push_back(session->GetSessionSecret());
    for (const auto& token : spy.AccessTokens())
      if (!token.empty()) secrets.push_back(token);
  }
  const std::string file = folders_.Read(folders_.dataFolder() / "userinfo.xml");
  const size_t at = file.find("cached_token=\"");
  ASSERT_NE(at, std::string::npos);
  // The searched prefix is 14 characters long, so the value starts at at + 14 and ends before the
  // next quote.
  const std::string token = file.substr(at + 14, file.find('"', at + 14) - at - 14);
  // An empty string is found in any text at position 0, so an empty token would make the search
  // below fail; empty access tokens are skipped for the same reason.
  ASSERT_FALSE(token.empty());
  secrets.push_back(token);
  const std::string text = capture.Text();
  EXPECT_NE(text.find("userLogin.action"), std::string::npos);  // the log was captured
  for (const auto& secret : secrets) {
    size_t pos = text.find(secret);
    // On a hit, prints up to 400 characters starting at most 300 before it: a hit at 1000 shows
    // 700 to 1099.
    EXPECT_EQ(pos, std::string::npos) << secret << " in: " << (pos == std::string::npos ? "" : text.substr(pos > 300 ? pos - 300 : 0, 400));
  }
}

}  // namespace
