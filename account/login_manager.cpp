/*
 * Runs a sign-in as a chain of requests to CUserManager, in which each answer arrives as a
 * callback that starts the next step. A password sign-in and a QR-code sign-in both end with an
 * access token in m_accessToken and go on together from DoLoginAccessToken to the family list. A
 * failure first sets the tip and then sends the failure call, which reads the tip on the main
 * thread. m_lock guards the tip, token and QR-code state and is released before requests go out or
 * listeners are called, because their answers take it again.
 */
#include "account/login_manager.h"

#include <cstdlib>
#include <filesystem>

#include "account/family_manager.h"
#include "account/qrcode_task.h"
#include "api/account_ops.h"
#include "api/family.h"
#include "api/qrcode.h"
#include "core/account_info.h"
#include "core/env.h"
#include "core/log.h"
#include "core/log_mask.h"
#include "core/private_file.h"
#include "core/strutil.h"
#include "core/xmlconfig.h"
#include "net/file_list_cache.h"
#include "platform/net_probe.h"

const char* const kFeedbackProductId = "5F3A81D0C6B24E97A0D3F58C21B7E640";

namespace {

const wchar_t kTipEnterAccount[] = L"请输入Veyra账号和密码。";
const wchar_t kTipWrongPassword[] = L"账号或密码错误，请重新输入";
const wchar_t kTipNoCorp[] = L"未加入企业，联系企业管理员或";
const wchar_t kTipConnect[] = L"连接失败，请稍后再试。";
const wchar_t kTipQrExpired[] = L"二维码登录过了有效期.";
const wchar_t kTipTimeout[] = L"网络连接超时，请稍侯重试！";

// Counted from the stamp that GetQrCodeUUID takes before its first request, so the time spent
// fetching the code and its image is part of it.
constexpr int64_t kQrCodeLifetimeSeconds = 90;


// An entry from a remembered account: the password only when one is saved,
// and automatic sign-in only with it.
std::shared_ptr<LoginParam> ParamOf(const _userInfo& account) {
  auto param = std::make_shared<LoginParam>();
  param->loginName = Utf8ToWidePtr(account.loginName);
  param->user = Utf8ToWidePtr(account.user);
  if (!account.password.empty()) {
    param->password = Utf8ToWidePtr(account.password);
    param->keepPassword = 1;
    param->autoLogin = account.auto_login ? 1 : 0;
  }
  return param;
}

// The same, but the password text is always there (empty when none is saved).
std::shared_ptr<LoginParam> FullParamOf(const _userInfo& account) {
  auto param = ParamOf(account);
  // With this, an entry without a saved password passes the null checks of DoLogin;
  // UserLoginDidFinished then catches the empty text.
  if (!param->password) param->password = std::make_shared<std::wstring>();
  return param;
}

// Takes the same route through text as the stamp in GetQrCodeUUID, so the two can be subtracted.
// Changing the clock or the conversion in one place only would falsify the age of a code.
int64_t NowMillis() { return std::strtoll(SystemTimeToMillisString(LocalSystemTime()).c_str(), nullptr, 10); }

}  // namespace

LoginParam::LoginParam() = default;
LoginParam::~LoginParam() = default;
LoginFailedInfo::LoginFailedInfo() = default;
LoginFailedInfo::~LoginFailedInfo() = default;
QrCodeLoginFailedInfo::QrCodeLoginFailedInfo() = default;
QrCodeLoginFailedInfo::~QrCodeLoginFailedInfo() = default;

CUserLoginManager::CUserLoginManager() { CUserManager::Get().AddListener(this); }

CUserLoginManager::~CUserLoginManager() {
  // Waits for a user-manager notification that is under way.
  CUserManager::Get().RemoveListener(this);
  // Done after the listener is removed, as a late image answer could otherwise create a new task.
  // The task is stopped outside the lock, which the poll answers also take in QrCodeLoginResult.
  std::shared_ptr<QrCodeLoginResultTask> task;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    task = std::move(m_qrTask);
  }
  if (task) task->StopPolling();
}

// --- ILoginManager --------------------------------------------------------

std::shared_ptr<LoginParamList> CUserLoginManager::GetLoginParamList() {
  CAccountInfo& store = CAccountInfo::Get();
  store.Load();
  const std::string current = store.GetCurLoginName();
  auto list = std::make_shared<LoginParamList>();
  // With accounts A, B, C and B current, the result is B, A, C. If several entries share the
  // current login name, each goes to the front, so the last one found ends up first.
  for (const _userInfo& account : store.GetUserInfoList()) {
    if (account.loginName == current)
      list->insert(list->begin(), ParamOf(account));
    else
      list->push_back(ParamOf(account));
  }
  return list;
}

int CUserLoginManager::DoLogin(std::shared_ptr<LoginParam> param) {
  if (!param) return 0;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Kept for UserLoginDidFinished, which reads the typed name, the password and the keep and
    // automatic flags from it. It is the caller's own object, not a copy, so changes made to it
    // before the answer arrives count. It is replaced even when the sign-in is not sent.
    m_curLoginParam = param;
  }
  if (!param->loginName || !param->password) return 0;
  // Cleared before the request: its answers may come at once.
  m_familyListShown = false;
  CUserManager::Get().Login(*param->loginName, *param->password);
  return 1;
}

void CUserLoginManager::AddListener(ILoginManagerListener* listener) { m_listenerHelper.AddListener(listener); }

void CUserLoginManager::RemoveListener(ILoginManagerListener* listener) {
  m_listenerHelper.RemoveListener(listener);
}

void CUserLoginManager::DeleteUser(std::shared_ptr<LoginParam>, DeleteUserAction) {}

void CUserLoginManager::DeleteLoginName(std::shared_ptr<std::wstring> loginName) {
  if (!loginName) return;
  // An unknown name leaves the store untouched, and the removal uses the login name as it is
  // stored, not as it was passed in.
  std::optional<_userInfo> account = CAccountInfo::Get().FindUserInfWithLoginName(WideToAnsi(*loginName));
  if (account) CAccountInfo::Get().RemoveLoginName(account->loginName);
}

std::shared_ptr<LoginParam> CUserLoginManager::GetCurLoginParam(std::shared_ptr<std::wstring> loginName) {
  if (!loginName) return nullptr;
  std::optional<_userInfo> account = CAccountInfo::Get().FindUserInfWithLoginName(WideToAnsi(*loginName));
  return account ? FullParamOf(*account) : nullptr;
}

std::shared_ptr<LoginParam> CUserLoginManager::GetCurLoginParam() {
  CAccountInfo& store = CAccountInfo::Get();
  store.Load();
  // Login name and user name must both match an entry. When none does, the caller gets an entry
  // whose text pointers are all null, unlike a found one, whose password is at least an empty
  // text.
  std::optional<_userInfo> account = store.FindUserInf(store.GetCurLoginName(), store.GetCurUserName());
  return account ? FullParamOf(*account) : std::make_shared<LoginParam>();
}

int CUserLoginManager::EnableDeleteUser(std::shared_ptr<std::wstring>) { return 0; }

int CUserLoginManager::DoLoginAccessToken() {
  // The token was left here by UserLoginDidFinished or QrCodeLoginResult. Without one nothing is
  // sent and the family-list flag keeps its value.
  const std::string token = GetAccessToken();
  if (token.empty()) return 0;
  auto timeStamp = std::make_shared<std::wstring>(AnsiToWide(SystemTimeToMillisString(LocalSystemTime())));
  // Every sign-in announces its family list once.
  m_familyListShown = false;
  const int sent = CUserManager::Get().LoginByAccessToken(timeStamp, std::make_shared<std::wstring>(AnsiToWide(token)));
  return sent ? 0 : 1;
}

void CUserLoginManager::DoLogout() { CUserManager::Get().Logout(0); }

// Passes this object as the cookie, by which FamilyInfoUpdated recognises its own answer.
void CUserLoginManager::RequestFamilyInfo() { CUserManager::Get().RequestFamilyInfo(this); }

void CUserLoginManager::RequestLumoraList() { CUserManager::Get().LoadFamilyListInfo(); }

void CUserLoginManager::RequestUserOVListInfo() { CUserManager::Get().LoadCorpListInfo(); }

void CUserLoginManager::RequestUserDisplayInfo() { CUserManager::Get().RequestMemberInfo(1, this); }

void CUserLoginManager::RequestCorpInfo() { CUserManager::Get().RequestCorpInfo(this); }

std::wstring CUserLoginManager::GetSystemVersionString() const { return std::wstring(); }

void CUserLoginManager::DoOpenUserFeedback() {
  CAccountInfo::Get().Load();
  const std::string user = CAccountInfo::Get().GetCurUserName();
  std::string phone;
  // The phone number is the part before the operator's mail suffix: 1390000 followed by the suffix
  // gives 1390000. For other names, or a name that is only the suffix, it stays empty and pNum is
  // sent without a value.
  const size_t at = user.find(kOperatorMailSuffix);
  if (at != std::string::npos && at > 0) phone = user.substr(0, at);

  std::wstring link;
  if (!GetXmlConfigString(link, L"api_userfeedback_host", L"pageservcfg.xml", L"link", L"id") || link.empty()) {
    LogError(L"CUserLoginManager::DoOpenUserFeedback pageservcfg.xml has no api_userfeedback_host link\n");
    return;
  }
  // An address without a question mark gets one, "page?a=1" becomes "page?a=1&", and an address
  // already ending in ? or & stays as it is.
  std::string url = WideToUtf8(link);
  // The query starts after the configured address, whatever its form.
  if (url.find('?') == std::string::npos)
    url += '?';
  else if (url.back() != '?' && url.back() != '&')
    url += '&';
  // The account and version texts are encoded, so that a character such as & in them cannot begin
  // another parameter.
  url += std::string("pID=") + kFeedbackProductId + "&userName=" + "&pNum=" + UrlEncode(phone) +
         "&email=" + UrlEncode(user) + "&clientType=5" + "&EInfo=" + UrlEncode(WideToUtf8(GetSystemVersionString())) +
         "&PVersion=" + UrlEncode(GetClientVersion()) + "&style=6";
  LogInfo(L"CUserLoginManager::DoEntranceUserFeedback url=%ls\n", LoggedUrl(url).c_str());
  ShellOpenUrl(url);
}

// --- tips -------------------------------------------------------------------

void CUserLoginManager::SetTip(const std::wstring& text) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_tipText = text;
}

// Replaces text and kind under one lock, so that TipInfo cannot see half of the change. The
// overload without a kind leaves the previous kind in place.
void CUserLoginManager::SetTip(const std::wstring& text, int32_t kind) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_tipText = text;
  m_tipKind = kind;
}

std::wstring CUserLoginManager::GetTipText() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_tipText;
}

int32_t CUserLoginManager::GetTipKind() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_tipKind;
}

// Code 0 does not mean success here: UserHomeListInfo passes it for an account without a company.
// Callers pass -1 when there is no error code, which ends in the default branch, where the network
// state picks the kind. 50002 and 50001 show the same text and differ only in kind.
void CUserLoginManager::ChangeErrorTips(int code) {
  switch (code) {
    case 50002:
      SetTip(kTipWrongPassword, LoginTip_WrongPassword);
      return;
    case 50001:
      SetTip(kTipWrongPassword, LoginTip_NoSuchUser);
      return;
    case 0:
      SetTip(kTipNoCorp, LoginTip_NoCorp);
      return;
    case 10009:
      SetTip(kTipConnect, LoginTip_Connect);
      return;
    case 50041:
      SetTip(kTipQrExpired, LoginTip_QrExpired);
      return;
    default:
      SetTip(kTipTimeout, plat::IsConnected() ? LoginTip_TimeoutOnline : LoginTip_TimeoutOffline);
      return;
  }
}

std::string CUserLoginManager::GetAccessToken() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_accessToken;
}

std::shared_ptr<LoginParam> CUserLoginManager::CurrentParam() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_curLoginParam;
}

// --- senders ------------------------------------------------------------------

void CUserLoginManager::Announce(void (ILoginManagerListener::*slot)(void*)) {
  m_listenerHelper.Notify(slot, static_cast<void*>(nullptr));
}

template <class Info>
std::shared_ptr<Info> CUserLoginManager::TipInfo() const {
  // The tip of the moment the call runs on the main thread.
  auto info = std::make_shared<Info>();
  std::lock_guard<std::mutex> lock(m_lock);
  // Copied into a new string, so a later failure does not change a tip already handed to a
  // listener.
  info->tip = std::make_shared<std::wstring>(m_tipText);
  info->kind = m_tipKind;
  return info;
}

// Like the other senders, this may run twice: off the main thread the call only posts the same
// method and returns, and the second run, on the main thread, makes the announcement.
void CUserLoginManager::UserLoginComplete() {
  if (OnMainThreadOrPost(&CUserLoginManager::UserLoginComplete)) Announce(&ILoginManagerListener::LoginComplete);
}

void CUserLoginManager::UserLoginFamilyComplete() {
  if (OnMainThreadOrPost(&CUserLoginManager::UserLoginFamilyComplete))
    Announce(&ILoginManagerListener::LoginFamilyComplete);
}

void CUserLoginManager::UserLoginFailed() {
  // The tip is collected only in the main-thread run. Callers must therefore set it before
  // calling, and a newer tip set in between is the one shown.
  if (OnMainThreadOrPost(&CUserLoginManager::UserLoginFailed))
    m_listenerHelper.Notify(&ILoginManagerListener::LoginFailed, TipInfo<LoginFailedInfo>());
}

void CUserLoginManager::UserLogout() {
  // Returns early so that the flag is cleared only in the main-thread run, once the listeners have
  // been told.
  if (!OnMainThreadOrPost(&CUserLoginManager::UserLogout)) return;
  Announce(&ILoginManagerListener::Logout);
  m_familyListShown = false;
}

void CUserLoginManager::ShowLumora() {
  if (OnMainThreadOrPost(&CUserLoginManager::ShowLumora)) Announce(&ILoginManagerListener::ShowFamilyList);
}

void CUserLoginManager::QrCodeImageComplete() {
  if (OnMainThreadOrPost(&CUserLoginManager::QrCodeImageComplete))
    Announce(&ILoginManagerListener::QrCodeImageReady);
}

void CUserLoginManager::QrCodeLoginFailed() {
  if (OnMainThreadOrPost(&CUserLoginManager::QrCodeLoginFailed))
    m_listenerHelper.Notify(&ILoginManagerListener::QrCodeLoginFailed, TipInfo<QrCodeLoginFailedInfo>());
}

// --- the user manager's answers -------------------------------------------------

void CUserLoginManager::UserLoginDidFinished(UMRESPAR_LOGIN* result) {
  std::shared_ptr<LoginParam> param = CurrentParam();
  const std::wstring loginName = param && param->loginName ? *param->loginName : std::wstring();
  const std::wstring password = param && param->password ? *param->password : std::wstring();
  // Checked before the answer is looked at, so an entry without a password, or with nothing but
  // the mail suffix as its name, gets the request to fill in the fields whatever the service
  // replied.
  if (password.empty() || loginName == AnsiToWide(kOperatorMailSuffix)) {
    SetTip(kTipEnterAccount);
    UserLoginFailed();
    return;
  }
  if (!result || result->error || !result->response) {
    ChangeErrorTips(result && result->error ? result->error.value() : -1);
    UserLoginFailed();
    return;
  }
  const NDRESPAR_LOGIN& response = *result->response;
  const std::string typed = WideToAnsi(loginName);
  _userInfo account;
  // An account is known by the pair of typed name and service name. A known one keeps its other
  // saved fields; a new one starts from the defaults of _userInfo.
  if (std::optional<_userInfo> known = CAccountInfo::Get().FindUserInf(typed, response.loginName)) {
    account = *known;
    account.firstlogin = false;
  } else {
    account.user = response.loginName;
    account.loginName = typed;
  }
  if (param) {
    // With keepPassword set, the password just used replaces the saved one; with 0, a password
    // saved earlier is erased. The automatic flag is saved either way, but ParamOf passes it on
    // only together with a password.
    if (param->keepPassword && param->password)
      account.password = WideToAnsi(*param->password);
    else if (!param->keepPassword)
      account.password.clear();
    account.auto_login = param->autoLogin != 0;
  }
  // Both names are set because GetCurLoginParam looks the current account up by the pair.
  CAccountInfo::Get().SetCurUserName(account.user);
  CAccountInfo::Get().SetCurLoginName(account.loginName);
  CAccountInfo::Get().SaveUser(account);
  {
    // The token must be stored, and this lock released, before DoLoginAccessToken runs: it reads
    // the token through GetAccessToken, which takes the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(m_lock);
    m_accessToken = response.eAccessToken;
  }
  // Goes on with the sign-in by access token.
  static_cast<ILoginManager*>(this)->DoLoginAccessToken();
}

void CUserLoginManager::UserLoginAccessTokenDidFinshed(UMRESPAR_LOGINACCESSTOKEN* result) {
  if (!result || result->error || !result->response) {
    ChangeErrorTips(result && result->error ? result->error.value() : -1);
    UserLoginFailed();
    return;
  }
  // A QR-code sign-in reaches this point without a typed name, so the service's name is used both
  // as login name and as user name. The password of a known account is left as saved.
  const std::string name = result->response->loginName;
  _userInfo account;
  if (std::optional<_userInfo> known = CAccountInfo::Get().FindUserInf(name, name)) {
    account = *known;
    account.firstlogin = false;
  } else {
    account.user = name;
    account.loginName = name;
  }
  CAccountInfo::Get().SetCurUserName(account.user);
  CAccountInfo::Get().SetCurLoginName(account.loginName);
  CAccountInfo::Get().SaveUser(account);
  // Announced before the family list is asked for, so that the main program
  // hears of the sign-in before it hears how the list went.
  UserLoginComplete();
  RequestLumoraList();
}

void CUserLoginManager::SetCacheAccount() {
  std::string user = CAccountInfo::Get().GetCurUserName();
  // Cuts "user1" plus the marker and what follows to "user1", so the name with and without its
  // mail part selects the same cache account. A name without the marker is used whole.
  const size_t marker = user.find(kOperatorMailMarker);
  if (marker != std::string::npos) user = user.substr(0, marker);
  CFileListCacheManager::Get().SetCurrentAccount(AnsiToWide(user));
}

void CUserLoginManager::UserFamilyListInfo(UMRESPAR_USERFAMILYLISTINFO* result) {
  // Once the list has been announced, later answers, failed ones included, neither announce it
  // again nor sign the user out. DoLogin, DoLoginAccessToken and UserLogout clear the flag.
  if (m_familyListShown) return;
  if (!result) {
    // Signed out before the main program hears of it, so that a sign-in it
    // starts in answer is not signed out in turn.
    ChangeErrorTips(-1);
    CUserManager::Get().Logout(1);
    UserLoginFailed();
    return;
  }
  // Set before the announcement, so the file-list cache already belongs to this user when the
  // listeners react.
  SetCacheAccount();
  // Two answers may both pass the check at the top; only the one that turns the flag from false to
  // true announces the list.
  bool expected = false;
  if (m_familyListShown.compare_exchange_strong(expected, true)) ShowLumora();
}

void CUserLoginManager::UserHomeListInfo(UMRESPAR_USERHOMELISTINFO* result) {
  if (m_familyListShown) return;
  // The sign-in goes on with the company details here. The family-list flag stays clear, so a
  // family list that arrives later is still announced.
  if (result && result->hasCorpList == 1) {
    SetCacheAccount();
    RequestCorpInfo();
    return;
  }
  // An answer without a company list gives the no-company tip, and a missing answer the timeout
  // tip. As in UserFamilyListInfo, the sign-out comes before the failure call.
  ChangeErrorTips(result ? 0 : -1);
  CUserManager::Get().Logout(1);
  UserLoginFailed();
}

void CUserLoginManager::UserInfoUpdated(UMRESPAR_GETMEMBERINFO* result) {
  // Only the answer to this object's own RequestUserDisplayInfo counts; requests by others carry
  // another cookie.
  if (result && result->cookie == this) UserLoginComplete();
}

void CUserLoginManager::FamilyInfoUpdated(UMRESPAR_GETFAMILYINFO* result) {
  // The cookie is compared as a plain address. With several base classes, a pointer to one of the
  // bases may differ from this one, so the request has to pass the same CUserLoginManager pointer.
  if (!result || result->cookie != this) return;
  // The details are stored before the announcement, so listeners can read them from
  // CLumoraManager. Without a response nothing is stored but the announcement still goes out, so
  // listeners must cope with absent or older details.
  if (const FM_NDRESPAR_GETFAMILYINFO* response = result->response) {
    auto info = std::make_shared<FamilyInfoEx>();
    info->familyId = Utf8ToWidePtr(response->familyId);
    info->remarkName = Utf8ToWidePtr(response->remarkName);
    info->createTime = Utf8ToWidePtr(response->createTime);
    info->expireTime = Utf8ToWidePtr(response->expireTime);
    info->userRole = response->userRole;
    info->count = response->count;
    info->type = response->type;
    CLumoraManager::Get().SetFamilyInfoEx(info);
  }
  UserLoginFamilyComplete();
}

// The result is not looked at, so the sign-out is announced however the request ended.
void CUserLoginManager::UserLogoutDidFinished(UMRESPAR_LOGOUT*) { UserLogout(); }

// --- QR-code sign-in --------------------------------------------------------------

void CUserLoginManager::GetQrCodeUUID() {
  const std::string timeStamp = SystemTimeToMillisString(LocalSystemTime());
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // This stamp goes with the id, image and result requests of one code and also marks the start
    // of its lifetime. Asking for a new code replaces it.
    m_qrTimeStamp = timeStamp;
  }
  const std::string clientIp = GetLocalIpAddress();
  const std::string clientAgent = UrlEncodeQuery("FAMILY_PC/" + GetClientVersion(), false);
  CUserManager::Get().GetQrCodeUUID(timeStamp, clientIp, clientAgent);
}

void CUserLoginManager::QrCodeUUID(UMRESPAR_QRCODEUUID* result) {
  if (!result) return;
  if (result->error || !result->response) {
    ChangeErrorTips(-1);
    QrCodeLoginFailed();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Stored before GetQrCodeImage, which reads it back and sends nothing while the id or the
    // stamp is empty. From here on, poll answers for an earlier id are dropped.
    m_qrUuid = result->response->uuid;
  }
  GetQrCodeImage();
}

void CUserLoginManager::GetQrCodeImage() {
  std::string uuid, timeStamp;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    uuid = m_qrUuid;
    timeStamp = m_qrTimeStamp;
  }
  if (uuid.empty() || timeStamp.empty()) return;
  const std::wstring folder = GetAppDataFolder(true);
  if (folder.empty()) return;
  // The folder is prepared before the request that is given a file path inside it. The file name
  // is the same for every code.
  CreatePrivateDirectory(ToFsPath(folder));
  CUserManager::Get().GetQrCodeImage(folder + L"QrCodeImage.jpeg", timeStamp, uuid);
}

void CUserLoginManager::QrCodeImage(UMRESPAR_QRCODEIMAGE* result) {
  // An image that arrives after the user has signed in some other way is neither shown nor polled
  // for.
  if (!result || CUserManager::Get().GetLoginState() == UserState_LoggedIn) return;
  if (result->error) {
    ChangeErrorTips(-1);
    QrCodeLoginFailed();
    return;
  }
  QrCodeImageComplete();
  StartQrCodeLoginResult();
}

void CUserLoginManager::StartQrCodeLoginResult() {
  std::string uuid, timeStamp;
  std::shared_ptr<QrCodeLoginResultTask> task;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    uuid = m_qrUuid;
    timeStamp = m_qrTimeStamp;
    if (!uuid.empty() && !timeStamp.empty()) {
      // A running task is reused, so a new code goes to the same task through StartPolling and no
      // second one is created. Without an id or stamp, task stays empty and polling is stopped
      // below.
      if (!m_qrTask) m_qrTask = QrCodeLoginResultTask::New();
      task = m_qrTask;
    }
  }
  if (!task) {
    StopQrCodeLoginResult();
    return;
  }
  task->StartPolling(uuid, timeStamp);
}

void CUserLoginManager::StopQrCodeLoginResult() {
  std::shared_ptr<QrCodeLoginResultTask> task;
  {
    // Emptying m_qrTask is what makes QrCodeLoginResult drop answers that are still on their way.
    // Calling this again, or with no task, does nothing.
    std::lock_guard<std::mutex> lock(m_lock);
    task = std::move(m_qrTask);
    m_qrTask.reset();
  }
  if (task) task->StopPolling();
}

void CUserLoginManager::QrCodeLoginResult(UMRESPAR_QRCODELOGINRESULT* result) {
  std::string timeStamp;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Answers of an earlier code, or ones that come after the poll ended
    // (by success, expiry or error), have nothing left to decide.
    if (!m_qrTask || (result && result->uuid != m_qrUuid)) return;
    timeStamp = m_qrTimeStamp;
  }
  if (timeStamp.empty()) return;
  const int64_t stamp = std::strtoll(timeStamp.c_str(), nullptr, 10);
  const int64_t now = NowMillis();
  // The clock was set back: this answer says nothing about the time left.
  if (now <= stamp) return;
  // Whole seconds count: with a stamp of 1000000, a time of 1089999 gives 89 and goes on, while
  // 1090000 gives 90 and ends the code. This comes before the checks on the answer, so an empty
  // answer can also end an expired code, and a confirmation that comes too late is not accepted.
  if ((now - stamp) / 1000 >= kQrCodeLifetimeSeconds) {
    StopQrCodeLoginResult();
    ChangeErrorTips(50041);
    QrCodeLoginFailed();
    return;
  }
  // Signed in by another route in the meantime: polling ends without a tip or a failure call.
  if (CUserManager::Get().GetLoginState() == UserState_LoggedIn) {
    StopQrCodeLoginResult();
    return;
  }
  if (!result) return;
  if (!result->error && result->response) {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_accessToken = result->response->accessToken;
    }
    // Polling ends before the sign-in starts, so that a second confirmed answer cannot start
    // another one.
    StopQrCodeLoginResult();
    static_cast<ILoginManager*>(this)->DoLoginAccessToken();
    return;
  }
  // The code has not been confirmed yet, so the task stays and polling goes on. Other errors end
  // it with their own tip; 50041 from the service shows the same text as the local expiry above.
  if (result->error.value() == kQrCodeNotConfirmed) return;
  StopQrCodeLoginResult();
  ChangeErrorTips(result->error.value());
  QrCodeLoginFailed();
}
