#pragma once
// Test support of the account managers: the in-process emulator with the
// client configured for it, private user folders, the shared runtime (HTTP
// lanes, runner pools, the delayed-event timer on manual ticks), the test
// thread acting as the main thread, and recorders of what the managers tell
// their listeners.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "account/login_manager.h"
#include "account/user_manager.h"
#include "api/account_ops.h"
#include "api/emulator_fixture.h"
#include "api/family.h"
#include "api/qrcode.h"
#include "core/account_info.h"
#include "core/delay_timer.h"
#include "core/env.h"
#include "core/setting_testenv.h"
#include "core/strutil.h"
#include "core/task_runner.h"
#include "net/http_scheduler.h"
#include "net/session_manager.h"
#include "platform/msgloop.h"
#include "platform/net_probe.h"
#include "platform/wallclock.h"

namespace accounttest {

using namespace std::chrono_literals;

// Once per process: the lanes, the pools and the timer, which runs on
// manual ticks so that tests decide when a delay has passed.
inline void EnsureRuntime() {
  static std::once_flag once;
  std::call_once(once, [] {
    plat::UseManualTicks(1000000);
    HttpScheduleManagerRegistry::Get().StartAll();
    GetTaskRunnerPoolTable();
    CDelayTaskTimer::Get().Start();
  });
}

inline void AdvanceTicks(std::uint64_t ms) {
  plat::AdvanceManualTicks(ms);
  CDelayTaskTimer::Get().Wake();
}

inline std::uint32_t MainThread() { return plat::GetMainThreadId(); }

// Takes every message queued for this (the main) thread now.
inline void PumpPending() {
  plat::MSG m;
  while (plat::PeekMessageW(&m, nullptr, 0, 0, plat::PM_REMOVE)) plat::DispatchMessageW(&m);
}

// Pumps the main thread's queue until pred holds; false after the limit.
inline bool PumpUntil(const std::function<bool()>& pred, std::chrono::seconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    PumpPending();
    if (pred()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    plat::WaitMessageTimeout(10);
  }
}

// Real seconds since 1970, as milliseconds.
inline std::int64_t RealNowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// What a listener was told, in order, with the thread it was told on.
class EventLog {
 public:
  struct Event {
    std::string name;
    std::uint32_t thread = 0;
    std::wstring tip;
    int kind = -1;
  };
  void Add(std::string name, std::wstring tip = {}, int kind = -1) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({std::move(name), plat::GetCurrentThreadId(), std::move(tip), kind});
  }
  std::vector<Event> Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : Events()) names.push_back(e.name);
    return names;
  }
  int Count(const std::string& name) const {
    int n = 0;
    for (const auto& e : Events()) n += e.name == name ? 1 : 0;
    return n;
  }
  Event Last(const std::string& name) const {
    Event last;
    for (const auto& e : Events())
      if (e.name == name) last = e;
    return last;
  }
  bool AllOn(std::uint32_t thread) const {
    for (const auto& e : Events())
      if (e.thread != thread) return false;
    return true;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

class LoginRecorder : public ILoginManagerListener {
 public:
  void LoginComplete(void*) override { log.Add("LoginComplete"); }
  void LoginFamilyComplete(void*) override { log.Add("LoginFamilyComplete"); }
  void LoginFailed(std::shared_ptr<LoginFailedInfo> info) override {
    log.Add("LoginFailed", info && info->tip ? *info->tip : L"<none>", info ? info->kind : -1);
  }
  void Logout(void*) override { log.Add("Logout"); }
  void ShowFamilyList(void*) override { log.Add("ShowFamilyList"); }
  void QrCodeImageReady(void*) override { log.Add("QrCodeImageReady"); }
  void QrCodeLoginFailed(std::shared_ptr<QrCodeLoginFailedInfo> info) override {
    log.Add("QrCodeLoginFailed", info && info->tip ? *info->tip : L"<none>", info ? info->kind : -1);
  }
  EventLog log;
};

// Counts what the user manager hands its listeners and keeps the QR values.
class UserManagerSpy : public CUserManagerListener {
 public:
  UserManagerSpy() { CUserManager::Get().AddListener(this); }
  ~UserManagerSpy() override { CUserManager::Get().RemoveListener(this); }

  void UserLoginDidFinished(UMRESPAR_LOGIN* r) override { Note("UserLoginDidFinished", r); }
  void UserLogoutDidFinished(UMRESPAR_LOGOUT* r) override { Note("UserLogoutDidFinished", r); }
  void UserFamilyListInfo(UMRESPAR_USERFAMILYLISTINFO* r) override {
    log.Add(r ? "UserFamilyListInfo" : "UserFamilyListInfo(none)");
  }
  void UserInfoUpdated(UMRESPAR_GETMEMBERINFO* r) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      memberCookie = r ? r->cookie : nullptr;
      memberError = r ? r->error : std::error_code();
      memberRemark = r && r->response ? r->response->remarkName : "<none>";
    }
    Note("UserInfoUpdated", r);
  }
  void UserLoginAccessTokenDidFinshed(UMRESPAR_LOGINACCESSTOKEN* r) override {
    Note("UserLoginAccessTokenDidFinshed", r);
  }
  void QrCodeUUID(UMRESPAR_QRCODEUUID* r) override {
    if (r && r->response) {
      std::lock_guard<std::mutex> lock(mutex_);
      uuid = r->response->uuid;
    }
    Note("QrCodeUUID", r);
  }
  void QrCodeImage(UMRESPAR_QRCODEIMAGE* r) override { Note("QrCodeImage", r); }
  void QrCodeLoginResult(UMRESPAR_QRCODELOGINRESULT* r) override {
    if (r && r->response) {
      std::lock_guard<std::mutex> lock(mutex_);
      accessTokens.push_back(r->response->accessToken);
    }
    Note("QrCodeLoginResult", r);
  }
  void FamilyInfoUpdated(UMRESPAR_GETFAMILYINFO* r) override { Note("FamilyInfoUpdated", r); }
  void UserInfoExtUpdated(UMRESPAR_GETUSERINFOEXT* r) override { Note("UserInfoExtUpdated", r); }

  std::string Uuid() {
    std::lock_guard<std::mutex> lock(mutex_);
    return uuid;
  }
  std::vector<std::string> AccessTokens() {
    std::lock_guard<std::mutex> lock(mutex_);
    return accessTokens;
  }

  EventLog log;
  std::mutex mutex_;
  std::string uuid;
  std::vector<std::string> accessTokens;
  void* memberCookie = nullptr;
  std::error_code memberError;
  std::string memberRemark;

 private:
  void Note(const char* name, SignalResultBase* r) {
    log.Add(name, r ? Utf8ToWide(std::to_string(r->error.value())) : L"null");
  }
};

// Waits until the user-manager notifications under way (one a spy has just
// seen) have reached every listener, so that what those listeners post to
// the main thread is queued for PumpPending.
inline void WaitForUserManagerPass() { CUserManager::Get().WaitForPassesUnderWay(); }

// A sign-in manager owned as the main program owns it, with a recorder of
// what it tells the main program; the recorder leaves before it goes.
struct LoginClient {
  LoginClient() : manager(std::make_shared<CUserLoginManager>()) { manager->AddListener(&recorder); }
  ~LoginClient() {
    manager->RemoveListener(&recorder);
    PumpPending();
  }
  const EventLog& log() const { return recorder.log; }

  LoginRecorder recorder;
  std::shared_ptr<CUserLoginManager> manager;
};

inline std::shared_ptr<LoginParam> MakeParam(const std::wstring& login, const std::wstring& password,
                                             int keep = 1, int autoLogin = 0) {
  auto param = std::make_shared<LoginParam>();
  param->loginName = std::make_shared<std::wstring>(login);
  param->password = std::make_shared<std::wstring>(password);
  param->keepPassword = keep;
  param->autoLogin = autoLogin;
  return param;
}

class AccountFixture : public apitest::ClientEmulatorFixture {
 protected:
  void SetUp() override {
    EnsureRuntime();
    // The tests move time with AdvanceTicks; a window test of the same
    // process ends on real ticks, on which no delay would ever come due.
    if (!plat::ManualTicksInUse()) plat::UseManualTicks(1000000);
    ClientEmulatorFixture::SetUp();
    if (HasFatalFailure()) return;
    emu_->ResetRequests();  // the fixture's own sign-in
    eRestAPI::SessionManager::Get()->ClearSession();
    CUserManager::Get().SetLoginState(UserState_LoggedOut);
    CAccountInfo::Get().Load();
    CAccountInfo::Get().SetCurUserName("");
    CAccountInfo::Get().SetCurLoginName("");
    SetCurFamilyId(L"");
    SetCurCorpId(L"");
  }
  void TearDown() override {
    eRestAPI::SessionManager::Get()->ClearSession();
    CUserManager::Get().SetLoginState(UserState_LoggedOut);
    plat::SetNetworkProbeForTest({});
    plat::UseRealWallClock();
    SetProgramLauncher({});
    ClientEmulatorFixture::TearDown();
  }

  // Signs in through the user manager and waits for the session.
  void SignInDirectly(const std::wstring& login = L"demo", const std::wstring& password = L"demo123") {
    UserManagerSpy spy;
    CUserManager::Get().Login(login, password);
    ASSERT_TRUE(PumpUntil([&] { return spy.log.Count("UserLoginDidFinished") == 1; }));
    ASSERT_TRUE(eRestAPI::SessionManager::Get()->GetSession());
  }

  ScopedUserFolders folders_;
};

}  // namespace accounttest
