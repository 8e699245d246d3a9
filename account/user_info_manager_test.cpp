/*
 * Drives a CUserInfoManager against the emulator and checks what its listener hears and what its
 * getters return. Fault rules supply chosen service answers; the tests pump the main thread until
 * the recorder has counted the expected notification, so posted calls have arrived before anything
 * is compared. The cases cover the display record, the mapping of sign-in states, and the picture
 * download with its retries.
 */
#include "account/user_info_manager.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "account/account_test_fixture.h"

namespace {

using namespace accounttest;

class UserRecorder : public IUserListener {
 public:
  void UserDisplayInfoUpdated(std::shared_ptr<UserDisplayInfo> info) override {
    log.Add("UserDisplayInfoUpdated",
            info && info->remarkName && info->account ? *info->remarkName + L"|" + *info->account : L"<none>");
  }
  void HeadPortraitDownloaded() override { log.Add("HeadPortraitDownloaded"); }
  EventLog log;
};

// The recorder is declared before the manager and so destroyed after it. The destructor pumps once
// more after removing the listener, while the manager is still held, so pending calls do not run
// into the next test.
struct UserClient {
  UserClient() : manager(std::make_shared<CUserInfoManager>()) { manager->AddListener(&recorder); }
  ~UserClient() {
    manager->RemoveListener(&recorder);
    PumpPending();
  }
  UserRecorder recorder;
  std::shared_ptr<CUserInfoManager> manager;
};

class UserInfoTest : public AccountFixture {};

TEST_F(UserInfoTest, DisplayRecordFollowsTheMemberInfo) {
  UserClient client;
  EXPECT_FALSE(client.manager->GetUserDisplayInfo());
  EXPECT_FALSE(client.manager->GetSessKey());
  EXPECT_FALSE(client.manager->GetSessSecret());
  SignInDirectly();
  auto session = eRestAPI::SessionManager::Get()->GetSession();
  EXPECT_EQ(*client.manager->GetSessKey(), AnsiToWide(session->GetSessionKey()));
  EXPECT_EQ(*client.manager->GetSessSecret(), AnsiToWide(session->GetSessionSecret()));
  EXPECT_EQ(client.manager->GetLoginState(), UserState_LoggedIn);

  SetCurFamilyId(L"300001");
  client.manager->DoRequestUserInfo(true);
  ASSERT_TRUE(PumpUntil([&] { return client.recorder.log.Count("UserDisplayInfoUpdated") == 1; }));
  EXPECT_EQ(client.recorder.log.Last("UserDisplayInfoUpdated").tip, L"Me|demo");
  EXPECT_TRUE(client.recorder.log.AllOn(MainThread()));
  auto first = client.manager->GetUserDisplayInfo();
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->name);

  // Another answer replaces both names; the copy handed out earlier keeps its own.
  emu::FaultRule other;
  // Status 200 makes the rule a replacement answer rather than an error; the escaped ampersand in
  // its body must come out as a plain one.
  other.path = "/family/manage/getMemberInfo.action";
  other.status = 200;
  other.content_type = "text/xml";
  other.body = "<memberInfo><remarkName>Boss &amp; Co</remarkName><account>demo2</account><userId>1</userId></memberInfo>";
  emu_->AddFault(other);
  // Listening before this request: its pass may still be going on when the
  // display update arrives, and reaches a listener added meanwhile.
  UserManagerSpy spy;
  client.manager->DoRequestUserInfo(true);
  ASSERT_TRUE(PumpUntil([&] { return client.recorder.log.Count("UserDisplayInfoUpdated") == 2; }));
  EXPECT_EQ(client.recorder.log.Last("UserDisplayInfoUpdated").tip, L"Boss & Co|demo2");
  EXPECT_EQ(*client.manager->GetUserDisplayInfo()->remarkName, L"Boss & Co");
  EXPECT_EQ(*first->remarkName, L"Me");

  // A failed answer changes nothing.
  emu::FaultRule broken = other;
  broken.body = "";
  emu_->AddFault(broken);
  client.manager->DoRequestUserInfo(true);
  // The spy was added after the first answer, so its second call belongs to the broken one. The
  // wait and the pump after it give a wrongly sent display update time to arrive before the count
  // is checked.
  ASSERT_TRUE(PumpUntil([&] { return spy.log.Count("UserInfoUpdated") == 2; }));
  WaitForUserManagerPass();
  PumpPending();
  EXPECT_EQ(client.recorder.log.Count("UserDisplayInfoUpdated"), 2);
  EXPECT_EQ(*client.manager->GetUserDisplayInfo()->account, L"demo2");

  client.manager->HandleLogout();
  EXPECT_FALSE(client.manager->GetUserDisplayInfo());
  EXPECT_EQ(client.manager->GetLastErrorTip(), AnsiToWide(CUserManager::Get().GetLastErrorTip()));
  EXPECT_EQ(client.manager->GetLastLoginError(), CUserManager::Get().GetLastLoginError());
}

TEST_F(UserInfoTest, LoginStateAsTheMainProgramSeesIt) {
  UserClient client;
  // Indexed by the state set: 4, 6 and 7 come out as 4, the others unchanged.
  const int expected[] = {0, 1, 2, 3, 4, 5, 4, 4};
  for (int state = 0; state < 8; ++state) {
    CUserManager::Get().SetLoginState(static_cast<UserState_Login>(state));
    EXPECT_EQ(client.manager->GetLoginState(), expected[state]) << state;
  }
  CUserManager::Get().SetLoginState(static_cast<UserState_Login>(-1));
  EXPECT_EQ(client.manager->GetLoginState(), UserState_LoggedOut);
}

TEST_F(UserInfoTest, PortraitIsRetriedAfterFailures) {
  UserClient client;
  SignInDirectly();
  emu::FaultRule missing;
  missing.path = "/portrait/*";
  missing.status = 404;
  // Two 404 answers, then the emulator serves the picture: 2 failures and 1 success are the 3
  // attempts counted below.
  missing.count = 2;
  missing.body = "no picture";
  emu_->AddFault(missing);
  client.manager->DoRequestUserExInfo(true);
  // Each failed attempt is tried again a second later, on the timer.
  ASSERT_TRUE(PumpUntil([&] {
    // The timer moves by these ticks and not by the clock: at 200 a poll, a second passes in five
    // polls.
    AdvanceTicks(200);
    return client.recorder.log.Count("HeadPortraitDownloaded") == 1;
  }));
  const auto event = client.recorder.log.Last("HeadPortraitDownloaded");
  EXPECT_NE(event.thread, MainThread());  // told on the download task's thread
  int attempts = 0;
  for (const auto& [path, count] : emu_->RequestCounts())
    if (path.rfind("/portrait/", 0) == 0) attempts += count;
  EXPECT_EQ(attempts, 3);
  const auto picture = folders_.dataFolder() / "UserIconImage.jpeg";
  ASSERT_TRUE(std::filesystem::exists(picture));
  // A JPEG starts with these two bytes; the 404 body "no picture" would fail here.
  EXPECT_EQ(folders_.Read(picture).substr(0, 2), "\xff\xd8");
  EXPECT_FALSE(std::filesystem::exists(picture.string() + ".tmp"));

  // The held answer starts the download again without a request.
  CUserManager::Get().RequestUserInfoExt(0);
  ASSERT_TRUE(PumpUntil([&] {
    AdvanceTicks(200);
    return client.recorder.log.Count("HeadPortraitDownloaded") == 2;
  }));
  // Still one: both downloads came from a single answer.
  EXPECT_EQ(emu_->RequestCount("/getUserInfoExt.action"), 1);
}

}  // namespace
