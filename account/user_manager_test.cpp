/*
 * Drives the process-wide user manager against an emulated service whose answers can be held back,
 * delayed or replaced by fault rules. A spy listener logs the callbacks with their threads, and
 * PumpUntil waits for an expected count, because completions arrive asynchronously. The emulator's
 * request counts show whether a call was really sent, refused beforehand or answered from a held
 * answer.
 */
#include "account/user_manager.h"

#include <gtest/gtest.h>

#include "account/account_test_fixture.h"
#include "core/login_state.h"

namespace {

using namespace accounttest;

class UserManagerTest : public AccountFixture {};

TEST_F(UserManagerTest, SignInAndSignOutStates) {
  CUserManager& manager = CUserManager::Get();
  EXPECT_EQ(&manager, &CUserManager::Get());
  EXPECT_EQ(GetCurrentLoginState(), UserState_LoggedOut);  // the settings read it too
  UserManagerSpy spy;

  // Without a session there is nothing to sign out of.
  EXPECT_EQ(manager.Logout(0), 0);
  EXPECT_EQ(manager.GetLoginState(), UserState_LoggedOut);

  // Under way while the answer is slow: no access-token sign-in then.
  emu::FaultRule held;
  held.path = "/userLogin.action";
  // Holding the answer keeps the sign-in under way, so the checks for the signing-in state cannot
  // race with its completion.
  held.hold = true;
  emu_->AddFault(held);
  EXPECT_EQ(manager.Login(L"demo", L"demo123"), 1);
  EXPECT_EQ(manager.GetLoginState(), UserState_LoggingIn);
  EXPECT_EQ(manager.LoginByAccessToken(std::make_shared<std::wstring>(L"1"), std::make_shared<std::wstring>(L"t")),
            0);
  emu_->ReleaseHeld();
  ASSERT_TRUE(PumpUntil([&] { return spy.log.Count("UserLoginDidFinished") == 1; }));
  EXPECT_EQ(manager.GetLoginState(), UserState_LoggedIn);
  EXPECT_FALSE(manager.GetLastLoginError());
  EXPECT_TRUE(eRestAPI::SessionManager::Get()->GetSession());
  // This is the path the access-token sign-in requests; a count of 0 shows that the refused call
  // sent nothing.
  EXPECT_EQ(emu_->RequestCount("/family/manage/loginFamily.action"), 0);

  // Quiet sign-out: session gone, state 4, nobody told.
  EXPECT_EQ(manager.Logout(1), 1);
  EXPECT_EQ(manager.GetLoginState(), UserState_LoggedOut);
  EXPECT_FALSE(eRestAPI::SessionManager::Get()->GetSession());
  EXPECT_EQ(spy.log.Count("UserLogoutDidFinished"), 0);

  // Sign-out reported at once, before the service answers.
  SignInDirectly();
  emu::FaultRule slowOut;
  slowOut.path = "/api/userLogout.action";
  // The listener count is checked right after Logout returns, without pumping, so a sign-out that
  // waited for this slow answer could not go unnoticed on the calling thread.
  slowOut.delay_ms = 500;
  emu_->AddFault(slowOut);
  EXPECT_EQ(manager.Logout(0), 1);
  EXPECT_EQ(spy.log.Count("UserLogoutDidFinished"), 1);
  EXPECT_EQ(spy.log.Last("UserLogoutDidFinished").tip, L"0");
  EXPECT_EQ(spy.log.Last("UserLogoutDidFinished").thread, MainThread());

  // A failed sign-in: state 0 and the error kept with its message.
  manager.Login(L"demo", L"wrong");
  // Three in all: the held sign-in, the one made by SignInDirectly and this refused one.
  ASSERT_TRUE(PumpUntil([&] { return spy.log.Count("UserLoginDidFinished") == 3; }));
  EXPECT_EQ(manager.GetLoginState(), UserState_LoginFailed);
  // The service's error value passes through TakeResponse and FinishSignIn into the last sign-in
  // error.
  EXPECT_EQ(manager.GetLastLoginError().value(), 50002);
  EXPECT_EQ(manager.GetLastErrorTip(), manager.GetLastLoginError().message());
  EXPECT_FALSE(eRestAPI::SessionManager::Get()->GetSession());
}

// Tries each state as the starting point. The expected running total of requests over the five
// rows is 1, 1, 2, 2, 3, since only the two states under way refuse the call.
TEST_F(UserManagerTest, AccessTokenSignInByState) {
  struct Case {
    UserState_Login state;
    int sent;
  };
  const Case cases[] = {{UserState_LoginFailed, 1}, {UserState_LoggingIn, 0}, {UserState_LoggedIn, 1},
                        {UserState_LoggingOut, 0}, {UserState_LoggedOut, 1}};
  UserManagerSpy spy;
  int expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    CUserManager::Get().SetLoginState(c.state);
    EXPECT_EQ(CUserManager::Get().LoginByAccessToken(std::make_shared<std::wstring>(L"1"),
                                                     std::make_shared<std::wstring>(L"not-a-token")),
              c.sent);
    expected += c.sent;
    // Waiting here also makes sure the completion has written its state before the next row sets
    // another one. In rows that send nothing the condition already holds, and the request count
    // below is the real check.
    ASSERT_TRUE(PumpUntil([&] { return spy.log.Count("UserLoginAccessTokenDidFinshed") == expected; }));
    EXPECT_EQ(emu_->RequestCount("/family/manage/loginFamily.action"), expected);
  }
  // The service refused every token: the last one left the failed state.
  EXPECT_EQ(CUserManager::Get().GetLoginState(), UserState_LoginFailed);
  EXPECT_TRUE(CUserManager::Get().GetLastLoginError());
}

TEST_F(UserManagerTest, MemberInfoIsHeldAndHandedOutWithoutARequest) {
  int cookieA = 0, cookieB = 0;
  UserManagerSpy spy;
  EXPECT_EQ(CUserManager::Get().RequestFamilyInfo(&cookieA), 0);  // no session
  // Forced, so that a held answer cannot satisfy the call and the missing session decides the
  // result.
  EXPECT_EQ(CUserManager::Get().RequestUserInfoExt(1), 0);
  SignInDirectly();
  SetCurFamilyId(L"300001");

  EXPECT_EQ(CUserManager::Get().RequestMemberInfo(1, &cookieA), 1);
  ASSERT_TRUE(PumpUntil([&] { return spy.log.Count("UserInfoUpdated") == 1; }));
  EXPECT_EQ(spy.memberCookie, &cookieA);
  EXPECT_EQ(spy.memberRemark, "Me");
  EXPECT_EQ(emu_->RequestCount("/family/manage/getMemberInfo.action"), 1);

  // Without force: answered on this thread from the held answer.
  EXPECT_EQ(CUserManager::Get().RequestMemberInfo(0, &cookieB), 1);
  // Checked without pumping, because a held answer is delivered before RequestMemberInfo returns.
  EXPECT_EQ(spy.log.Count("UserInfoUpdated"), 2);
  EXPECT_EQ(spy.log.Last("UserInfoUpdated").thread, MainThread());
  EXPECT_EQ(spy.memberCookie, &cookieB);
  EXPECT_EQ(spy.memberRemark, "Me");
  EXPECT_EQ(emu_->RequestCount("/family/manage/getMemberInfo.action"), 1);

  // An answer without a record: error 10009 and no response; the held one stays.
  emu::FaultRule empty;
  empty.path = "/family/manage/getMemberInfo.action";
  empty.status = 200;
  // Status 200 with an empty body leaves no transport error to report and no record to read, which
  // is the case that falls back to 10009.
  empty.body = "";
  emu_->AddFault(empty);
  CUserManager::Get().RequestMemberInfo(1, &cookieA);
  ASSERT_TRUE(PumpUntil([&] { return spy.log.Count("UserInfoUpdated") == 3; }));
  EXPECT_EQ(spy.memberError.value(), 10009);
  EXPECT_EQ(spy.memberRemark, "<none>");
  EXPECT_EQ(emu_->RequestCount("/family/manage/getMemberInfo.action"), 2);
  // Proves that the failed refresh did not overwrite the held answer: the remark is back, again
  // without waiting.
  CUserManager::Get().RequestMemberInfo(0, &cookieA);
  EXPECT_EQ(spy.memberRemark, "Me");

  // Extended info: held the same way; a failed answer reaches nobody.
  EXPECT_EQ(CUserManager::Get().RequestUserInfoExt(1), 1);
  ASSERT_TRUE(PumpUntil([&] { return spy.log.Count("UserInfoExtUpdated") == 1; }));
  CUserManager::Get().RequestUserInfoExt(0);
  EXPECT_EQ(spy.log.Count("UserInfoExtUpdated"), 2);
  EXPECT_EQ(emu_->RequestCount("/getUserInfoExt.action"), 1);
  emu::FaultRule broken;
  broken.path = "/getUserInfoExt.action";
  broken.status = 500;
  broken.body = "<error><code>InternalError</code></error>";
  emu_->AddFault(broken);
  CUserManager::Get().RequestUserInfoExt(1);
  // A failed answer triggers no callback, so the test can only wait for the request to reach the
  // emulator.
  ASSERT_TRUE(PumpUntil([&] { return emu_->RequestCount("/getUserInfoExt.action") == 2; }));
  // The family details go out with the current family, the corp details
  // reach nobody.
  CUserManager::Get().RequestFamilyInfo(&cookieB);
  ASSERT_TRUE(PumpUntil([&] { return spy.log.Count("FamilyInfoUpdated") == 1; }));
  // Checked only after a later request has completed, which gives the failed answer time to come
  // through; the count stays at the 2 reached before.
  EXPECT_EQ(spy.log.Count("UserInfoExtUpdated"), 2);
  EXPECT_EQ(CUserManager::Get().RequestCorpInfo(&cookieB), 1);
  // Only the request count can be observed, as the corp answer has no listener slot.
  ASSERT_TRUE(PumpUntil([&] { return emu_->RequestCount("/api/getCorpInfo.action") == 1; }));
}

TEST_F(UserManagerTest, FamilyListReportsOnlyItsOwnRequest) {
  UserManagerSpy spy;
  SignInDirectly();
  struct Other : CLumoraManagerListener {
    // Atomic because the callback increments it while the test thread polls it.
    std::atomic<int> calls{0};
    void OnFamilyListLoaded(LMRESPAR_FAMILYLIST*) override { ++calls; }
  } other;
  CLumoraManager::Get().AddListener(&other);
  int cookie = 0;
  // The address of a local variable as cookie differs from the manager's own, so the manager has
  // to ignore this answer although it is registered for it.
  CLumoraManager::Get().LoadFamilyListInfo(&cookie);  // somebody else's request
  ASSERT_TRUE(PumpUntil([&] { return other.calls == 1; }));
  CLumoraManager::Get().RemoveListener(&other);  // the pass is over
  EXPECT_EQ(spy.log.Count("UserFamilyListInfo"), 0);

  EXPECT_EQ(CUserManager::Get().LoadFamilyListInfo(), 1);
  ASSERT_TRUE(PumpUntil([&] { return spy.log.Count("UserFamilyListInfo") == 1; }));
  // One request under the foreign cookie and one from the manager itself; only the second produced
  // a callback.
  EXPECT_EQ(emu_->RequestCount("/family/manage/getFamilyList.action"), 2);
}

}  // namespace
