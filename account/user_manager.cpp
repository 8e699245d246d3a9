/*
 * Turns account calls into requests on one asynchronous scheduler, and their completions into
 * listener calls. Most calls go through Send, which ties a result record to the request's future;
 * on completion TakeResponse sets the record's error, and a callback chosen by the caller updates
 * shared state and decides whether the listeners hear of it. A successful sign-in stores its
 * session in the process-wide session manager, and the information requests take it from there and
 * send nothing without one. The sign-in state is atomic, while the held answers, the last error
 * and the scheduler pointer sit behind separate locks. The delegate at the end starts and stops
 * schedulers, session managers, transfers and previews in a fixed order.
 */
#include "account/user_manager.h"

#include "account/sign_in_engine.h"
#include "account/sign_in_reports.h"
#include "api/account_ops.h"
#include "api/corp_space.h"
#include "api/family.h"
#include "api/qrcode.h"
#include "core/strutil.h"
#include "net/error.h"
#include "net/http_scheduler.h"
#include "net/session.h"
#include "net/session_manager.h"
#include "net/signal_observer.h"

namespace {

using FuturePtr = std::shared_ptr<eRestAPI::FutureObject>;
using RecordPtr = std::unique_ptr<SignalResultBase>;

// The response record of a finished request, with the record's error set by
// the rule every completion follows: the service's error when the answer
// carries one, else the future's own error, and 10009 when no answer came
// and the future reports nothing either.
template <class Future>
std::shared_ptr<typename Future::ResultType> TakeResponse(const FuturePtr& future, SignalResultBase& record) {
  // The cast is unchecked, and Send takes Future as an explicit template argument, so Future has
  // to be the type the request's Execute really produces; a mismatch would still compile.
  auto response = std::static_pointer_cast<Future>(future)->GetResult();
  if (!response) {
    record.error = ErrorWithoutRecord(future);
  } else {
    record.error = future->GetError();
    // A service error overwrites the future's error set just before. With errorValue 50002 the
    // record ends up with the code made from 50002; with errorValue 0 the future's error stands.
    if (response->errorValue != 0) record.error = MakeServerErrorCode(response->errorValue);
  }
  return response;
}

// A null pointer becomes an empty string, so a missing time stamp or token is sent as empty text
// and never dereferenced.
std::string Utf8Of(const std::shared_ptr<std::wstring>& text) { return text ? WideToUtf8(*text) : std::string(); }

// Whether a completion reaches the listeners, for the plain requests.
const auto Always = [](const auto&, auto&) { return true; };
const auto Never = [](const auto&, auto&) { return false; };

}  // namespace

CUserManager& CUserManager::Get() {
  static CUserManager manager;
  return manager;
}

// The settings below this layer read the state through the reader.
CUserManager::CUserManager() {
  CLumoraManager::Get().AddListener(this);
  m_scheduler = std::make_shared<AsyncHttpScheduleManager>();
  m_scheduler->Start();
  // The lambda calls Get() only when it is run. Running it inside this constructor would enter the
  // initialization of the static in Get() a second time, which is undefined.
  SetLoginStateReader([] { return CUserManager::Get().GetLoginState(); });
}

// The state reader goes first, so the settings no longer reach into an object that is being
// destroyed.
CUserManager::~CUserManager() {
  SetLoginStateReader(nullptr);
  std::shared_ptr<AsyncHttpScheduleManager> scheduler;
  {
    std::lock_guard<std::mutex> lock(m_schedulerLock);
    // Moving the pointer out under the lock and stopping the scheduler outside it leaves
    // m_schedulerLock free during Stop, so a completion that sends another request can still take
    // the lock. From here on Scheduler() returns null.
    scheduler = std::move(m_scheduler);
  }
  if (scheduler) scheduler->Stop();
  CLumoraManager::Get().RemoveListener(this);
}

// Hands out a copy of the shared pointer, so the caller's scheduler stays alive even when the
// destructor empties the member right after the lock is released.
std::shared_ptr<AsyncHttpScheduleManager> CUserManager::Scheduler() const {
  std::lock_guard<std::mutex> lock(m_schedulerLock);
  return m_scheduler;
}

UserState_Login CUserManager::GetLoginState() const { return static_cast<UserState_Login>(m_state.load()); }

void CUserManager::SetLoginState(UserState_Login state) { m_state = state; }

// Returned by value: a completion on the worker thread may replace the error as soon as the lock
// is released.
std::error_code CUserManager::GetLastLoginError() const {
  std::lock_guard<std::mutex> lock(m_errorLock);
  return m_lastLoginError;
}

std::string CUserManager::GetLastErrorTip() const {
  std::lock_guard<std::mutex> lock(m_errorLock);
  return m_lastErrorTip;
}

// The message text is built before locking, so the lock covers only the assignments. With signIn
// false just the tip changes: after a sign-out GetLastLoginError() still gives the result of the
// latest sign-in.
void CUserManager::SetLastError(const std::error_code& error, bool signIn) {
  std::string tip = error.message();
  std::lock_guard<std::mutex> lock(m_errorLock);
  m_lastErrorTip = std::move(tip);
  if (signIn) m_lastLoginError = error;
}

// Shared by both kinds of sign-in and run as Send's `before` callback. It returns true for
// failures as well, so the listeners hear of each outcome. A refusal with 50002 stores no session,
// sets the state to UserState_LoginFailed and keeps 50002 as the last sign-in error.
template <class Response>
bool CUserManager::FinishSignIn(const std::shared_ptr<Response>& response, SignalResultBase& record) {
  if (!record.error && response) {
    auto session = std::make_shared<eRestAPI::Session>(response->sessionKey, response->sessionSecret);
    USER_SESSION_INFO info;
    info.loginName = response->loginName;
    info.keepAlive = response->keepAlive;
    info.getFileDiffSpan = response->getFileDiffSpan;
    info.getUserInfoSpan = response->getUserInfoSpan;
    eRestAPI::SessionManager::Get()->SetSession(session, &info);
  }
  // Comes after SetSession so that the signed-in state is not visible before the session is in
  // place. State and error are both written before Send notifies, so a listener can read them from
  // inside its call.
  m_state = record.error ? UserState_LoginFailed : UserState_LoggedIn;
  SetLastError(record.error, true);
  return true;
}

// The record travels with the observer and comes back as its base class, hence the cast to Record.
// Record and response are owned by locals of the completion, so the raw pointers given to the
// listeners die when it returns; whoever needs the answer longer has to keep the shared pointer in
// `before`. The lambda captures the manager as a plain pointer. A caller must set the session on
// the request beforehand, because Execute runs in here.
template <class Future, class Record, class Request, class Before>
void CUserManager::Send(const std::shared_ptr<Request>& request, std::unique_ptr<Record> record,
                        void (CUserManagerListener::*slot)(Record*), Before before) {
  request->SetHttpScheduleManager(Scheduler());
  SignalObserver::Attach(request->Execute(), std::move(record),
                         [this, slot, before](const FuturePtr& future, RecordPtr base) {
                           auto* result = static_cast<Record*>(base.get());
                           auto response = TakeResponse<Future>(future, *result);
                           result->response = response.get();
                           // `before` runs first and for each completion, even when no slot was
                           // given; returning false or passing a null slot keeps the listeners
                           // out.
                           if (before(response, *result) && slot) m_listenerHelper.Notify(slot, result);
                         });
}

int CUserManager::Login(const std::wstring& loginName, const std::wstring& password) {
  // Set before sending: the completion runs on another thread and may finish before Send returns,
  // and a later write here would then cover its result with the signing-in state.
  m_state = UserState_LoggingIn;
  Send<eRestAPI::LoginFuture>(
      std::make_shared<eRestAPI::OVLogin>(WideToUtf8(loginName), WideToUtf8(password), GetClientVersion()),
      std::make_unique<UMRESPAR_LOGIN>(), &CUserManagerListener::UserLoginDidFinished,
      [this](const auto& response, auto& result) { return FinishSignIn(response, result); });
  return 1;
}

// Needs the session twice over: its absence means there is nothing to sign out of, and the request
// carries it. The local shared pointer keeps it alive after ClearSession has dropped the session
// manager's reference.
int CUserManager::Logout(int quiet) {
  std::shared_ptr<eRestAPI::Session> session = eRestAPI::SessionManager::Get()->GetSession();
  if (!session) return 0;
  m_state = UserState_LoggingOut;
  // The answer is not waited for: the sign-out is carried out right away.
  auto observer = std::make_shared<SignalObserver>(nullptr);
  {
    // m_errorLock guards m_logoutObserver too. The manager keeps this reference until the next
    // sign-out replaces it.
    std::lock_guard<std::mutex> lock(m_errorLock);
    m_logoutObserver = observer;
  }
  auto request = std::make_shared<eRestAPI::OVLogout>();
  // Attached explicitly and before ClearSession, since the session manager no longer has a session
  // to offer afterwards.
  request->SetSession(session);
  request->SetHttpScheduleManager(Scheduler());
  request->Execute()->SetObserver(observer);
  eRestAPI::SessionManager::Get()->ClearSession();
  UMRESPAR_LOGOUT result;
  m_state = UserState_LoggedOut;
  SetLastError(std::error_code(), false);
  // Runs on the caller's thread with a record on the stack, after session and state have changed,
  // so a listener already sees the signed-out state.
  if (!quiet) m_listenerHelper.Notify(&CUserManagerListener::UserLogoutDidFinished, &result);
  return 1;
}

int CUserManager::LoginByAccessToken(const std::shared_ptr<std::wstring>& timeStamp,
                                     const std::shared_ptr<std::wstring>& accessToken) {
  // Read once, so both comparisons judge the same value even if a completion changes the state in
  // between. Unlike Login, this method leaves the state as it is until FinishSignIn sets it.
  const int32_t state = m_state.load();
  if (state == UserState_LoggingIn || state == UserState_LoggingOut) return 0;
  Send<eRestAPI::LoginByAccessTokenFuture>(
      std::make_shared<eRestAPI::CloginByOpenKorvAccessToken>(Utf8Of(timeStamp), Utf8Of(accessToken),
                                                              GetClientVersion()),
      std::make_unique<UMRESPAR_LOGINACCESSTOKEN>(), &CUserManagerListener::UserLoginAccessTokenDidFinshed,
      [this](const auto& response, auto& result) { return FinishSignIn(response, result); });
  return 1;
}

void CUserManager::GetQrCodeUUID(const std::string& timeStamp, const std::string& clientIp,
                                 const std::string& clientAgent) {
  // Returns without a listener call, so a caller that waits for QrCodeUUID must pass three
  // non-empty arguments.
  if (timeStamp.empty() || clientIp.empty() || clientAgent.empty()) return;
  Send<eRestAPI::QrCodeUuidFuture>(
      std::make_shared<eRestAPI::CgetKorvQrCodeUUID>(timeStamp, clientIp, clientAgent, GetClientVersion()),
      std::make_unique<UMRESPAR_QRCODEUUID>(), &CUserManagerListener::QrCodeUUID, Always);
}

void CUserManager::GetQrCodeImage(const std::wstring& imagePath, const std::string& timeStamp,
                                  const std::string& uuid) {
  if (imagePath.empty() || timeStamp.empty() || uuid.empty()) return;
  auto request =
      std::make_shared<eRestAPI::CgenerateKorvQrcodeImg>(imagePath, timeStamp, uuid, GetClientVersion());
  // Send cannot be used here: it fills a `response` member, which UMRESPAR_QRCODEIMAGE does not
  // have. The scheduler is therefore set by hand, again before Execute.
  request->SetHttpScheduleManager(Scheduler());
  // The picture is the answer: only the future's error tells.
  SignalObserver::Attach(request->Execute(), std::make_unique<UMRESPAR_QRCODEIMAGE>(),
                         [this](const FuturePtr& future, RecordPtr record) {
                           auto* result = static_cast<UMRESPAR_QRCODEIMAGE*>(record.get());
                           result->error = future->GetError();
                           m_listenerHelper.Notify(&CUserManagerListener::QrCodeImage, result);
                         });
}

void CUserManager::QrCodeLoginResult(const std::string& timeStamp, const std::string& uuid) {
  if (timeStamp.empty() || uuid.empty()) return;
  auto record = std::make_unique<UMRESPAR_QRCODELOGINRESULT>();
  // Stored before sending, so that a listener can match an answer to its code when several polls
  // overlap.
  record->uuid = uuid;
  Send<eRestAPI::QrCodeLoginResultFuture>(
      std::make_shared<eRestAPI::CKorvqrcodeLoginResult>(timeStamp, uuid, GetClientVersion()), std::move(record),
      &CUserManagerListener::QrCodeLoginResult, Always);
}

// The cookie is returned untouched in the record, so the caller can recognize its own answer.
int CUserManager::RequestMemberInfo(int force, void* cookie) {
  if (!force) {
    // Held through Notify, because the listeners get a raw pointer into m_memberInfo and a
    // completion could otherwise replace the answer under them. The mutex is recursive, so a
    // listener may call this method again on the same thread.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_memberInfo) {
      UMRESPAR_GETMEMBERINFO result;
      result.cookie = cookie;
      result.response = m_memberInfo.get();
      m_listenerHelper.Notify(&CUserManagerListener::UserInfoUpdated, &result);
      return 1;
    }
  }
  std::shared_ptr<eRestAPI::Session> session = eRestAPI::SessionManager::Get()->GetSession();
  if (!session) return 0;
  auto record = std::make_unique<UMRESPAR_GETMEMBERINFO>();
  record->cookie = cookie;
  auto request = std::make_shared<eRestAPI::GetMemberInfo>(WideToAnsi(*CLumoraManager::Get().getCurFamilyId()));
  request->SetSession(session);
  Send<eRestAPI::GetMemberInfoFuture>(request, std::move(record), &CUserManagerListener::UserInfoUpdated,
                                      [this](const auto& response, auto& result) {
                                        // Only an answer without error replaces the held one.
                                        // After a failure the listeners get the error, while the
                                        // next call without force still hands out the earlier
                                        // answer. The lock ends with this block, before Send
                                        // notifies; Send's own shared pointer keeps the response
                                        // alive during that call.
                                        if (!result.error) {
                                          std::lock_guard<std::recursive_mutex> lock(m_lock);
                                          m_memberInfo = response;
                                        }
                                        return true;
                                      });
  return 1;
}

// The answer is not held, so each call with a session costs a request.
int CUserManager::RequestFamilyInfo(void* cookie) {
  std::shared_ptr<eRestAPI::Session> session = eRestAPI::SessionManager::Get()->GetSession();
  if (!session) return 0;
  auto record = std::make_unique<UMRESPAR_GETFAMILYINFO>();
  record->cookie = cookie;
  auto request = std::make_shared<eRestAPI::CFMGetFamlyInfo>(WideToAnsi(*CLumoraManager::Get().getCurFamilyId()));
  request->SetSession(session);
  Send<eRestAPI::GetFamilyInfoFuture>(request, std::move(record), &CUserManagerListener::FamilyInfoUpdated, Always);
  return 1;
}

// Record is spelled out in the Send call because it cannot be deduced from a null slot. Cookie and
// response are still filled in, but no listener sees them.
int CUserManager::RequestCorpInfo(void* cookie) {
  std::shared_ptr<eRestAPI::Session> session = eRestAPI::SessionManager::Get()->GetSession();
  if (!session) return 0;
  auto record = std::make_unique<UMRESPAR_GETCORPINFO>();
  record->cookie = cookie;
  auto request = std::make_shared<eRestAPI::OVGetCorpInfo>(WideToAnsi(*CCorpManager::Get().getCurCoprId()));
  request->SetSession(session);
  // The answer is not passed on.
  Send<eRestAPI::GetCorpInfoFuture, UMRESPAR_GETCORPINFO>(request, std::move(record), nullptr, Never);
  return 1;
}

int CUserManager::RequestUserInfoExt(int force) {
  if (!force) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_userInfoExt) {
      UMRESPAR_GETUSERINFOEXT result;
      result.response = m_userInfoExt.get();
      m_listenerHelper.Notify(&CUserManagerListener::UserInfoExtUpdated, &result);
      return 1;
    }
  }
  std::shared_ptr<eRestAPI::Session> session = eRestAPI::SessionManager::Get()->GetSession();
  if (!session) return 0;
  auto request = std::make_shared<eRestAPI::GetUserInfoExt>();
  request->SetSession(session);
  Send<eRestAPI::GetUserInfoExtFuture>(request, std::make_unique<UMRESPAR_GETUSERINFOEXT>(),
                                       &CUserManagerListener::UserInfoExtUpdated,
                                       [this](const auto& response, auto& result) {
                                         // A failed answer is not reported; a good one is
                                         // kept and handed out under the lock.
                                         if (result.error) return false;
                                         // Storing and notifying under one lock takes m_lock
                                         // before the listener lock, the same order as in the
                                         // unforced path above; the opposite order in one of them
                                         // could deadlock.
                                         std::lock_guard<std::recursive_mutex> lock(m_lock);
                                         m_userInfoExt = response;
                                         m_listenerHelper.Notify(&CUserManagerListener::UserInfoExtUpdated,
                                                                 &result);
                                         // The listeners were told just above; true would make
                                         // Send call them a second time.
                                         return false;
                                       });
  return 1;
}

// The manager passes itself as the cookie, and OnFamilyListLoaded uses that to pick out its own
// answer. The answer arrives because the constructor registered the manager as a listener.
int CUserManager::LoadFamilyListInfo() {
  CLumoraManager::Get().LoadFamilyListInfo(this);
  return 1;
}

int CUserManager::LoadCorpListInfo() {
  CCorpManager::Get().LoadCorpListInfo(this);
  return 1;
}

void CUserManager::OnFamilyListLoaded(LMRESPAR_FAMILYLIST* result) {
  // The family manager's listeners also see answers to requests made by others; those carry
  // another cookie and are dropped here.
  if (!result || result->cookie != this) return;
  std::shared_ptr<FamilyUIList> list = result->list;
  // A list that failed or holds no family reaches the listeners without a
  // record: the sign-in cannot go on with it.
  if (!list || list->empty()) {
    m_listenerHelper.Notify(&CUserManagerListener::UserFamilyListInfo,
                            static_cast<UMRESPAR_USERFAMILYLISTINFO*>(nullptr));
    return;
  }
  // Carries no list and no error of its own: a listener tells success from failure by whether the
  // record pointer is null.
  UMRESPAR_USERFAMILYLISTINFO record;
  m_listenerHelper.Notify(&CUserManagerListener::UserFamilyListInfo, &record);
}

// Unlike the family list, an empty corp list counts as a success: it gives a record with
// hasCorpList 0, a filled one gives 1, and only a missing list gives a null record.
void CUserManager::OnCorpListLoaded(CMRESPAR_CORPLIST* result) {
  if (!result || result->cookie != this) return;
  if (!result->list) {
    m_listenerHelper.Notify(&CUserManagerListener::UserHomeListInfo,
                            static_cast<UMRESPAR_USERHOMELISTINFO*>(nullptr));
    return;
  }
  UMRESPAR_USERHOMELISTINFO record;
  record.hasCorpList = result->list->empty() ? 0 : 1;
  m_listenerHelper.Notify(&CUserManagerListener::UserHomeListInfo, &record);
}

CUserManagerDelegate& CUserManagerDelegate::Get() {
  static CUserManagerDelegate delegate;
  return delegate;
}

// The session managers and the thumbnail managers are started and stopped
// here once they exist.
void CUserManagerDelegate::Init() {
  // Before the session managers start: an adopted session sends its first
  // keep-alive at once.
  eRestAPI::SetKeepAliveSender(&eRestAPI::SendListCorpKeepAlive);
  // The schedulers start before the session managers, because both of those are given the
  // registry's default scheduler and share it.
  HttpScheduleManagerRegistry::Get().StartAll();
  HttpScheduleManagerPtr lane0 = HttpScheduleManagerRegistry::Get().GetDefaultManager();
  eRestAPI::SessionManager::Get()->Init(lane0);
  GetSessionManager()->Init(lane0);
  StartThumbnailManagers();
}

void CUserManagerDelegate::Uninit() {
  // Folder list, strip and large-picture managers, in that order.
  StopThumbnailManagers();
  // Both session managers are shut down before StopAll, as they were initialized with a scheduler
  // that the registry owns.
  eRestAPI::SessionManager::Get()->Uninit();
  GetSessionManager()->Uninit();
  HttpScheduleManagerRegistry::Get().StopAll();
}

// The window handle is not used. Without a report sink only the reports are skipped; transfers and
// previews are still started.
void CUserManagerDelegate::DoLogin(plat::HWND) {
  if (ISignInReports* reports = GetSignInReports()) {
    reports->SendLoginActionReport();
    reports->StartTransferReports();
  }
  ProcessLoginComplete();
  StartPreviewDownloads();
}

// Transfers and previews are told to stop while the sessions still exist. Both session managers
// are cleared because they are separate objects. No request is sent and the user manager's state
// does not change; CUserManager::Logout does that.
void CUserManagerDelegate::DoLogout() {
  ProcessLogout();
  StopPreviewDownloads();
  GetSessionManager()->ClearSession();
  eRestAPI::SessionManager::Get()->ClearSession();
}

int CUserManagerDelegate::IsSessionValid() { return eRestAPI::SessionManager::Get()->GetSession() ? 1 : 0; }

// Asks for more than IsSessionValid, which only looks for a held session: one that is present but
// not valid starts no transfers.
void CUserManagerDelegate::ProcessLoginComplete() {
  std::shared_ptr<eRestAPI::Session> session = eRestAPI::SessionManager::Get()->GetSession();
  if (session && session->IsValid()) StartTransferEngine();
}

void CUserManagerDelegate::ProcessLogout() { StopTransferEngine(); }

// A different object from SessionManager::Get(). The static is a plain pointer to a heap-allocated
// shared pointer, so no destructor runs at exit and late callers still find the manager.
std::shared_ptr<eRestAPI::SessionManager> CUserManagerDelegate::GetSessionManager() const {
  // Kept until the process ends, like the process-wide one.
  static auto* manager =
      new std::shared_ptr<eRestAPI::SessionManager>(std::make_shared<eRestAPI::SessionManager>());
  return *manager;
}
