#pragma once
// The sign-in manager the main program's sign-in window and family chooser
// talk to: the remembered accounts, the password and QR-code sign-ins, the
// family details, sign-out and the feedback page. It chains the steps of a
// sign-in on the user manager (password, access token, family list),
// remembers the account, turns errors into tips, and tells the main program
// of every outcome on the main thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "account/user_manager.h"
#include "core/export.h"
#include "core/listener.h"
#include "core/thread_call.h"

class QrCodeLoginResultTask;

// One sign-in entry, exchanged with the main program.
struct LUMORA_API LoginParam {
  LoginParam();
  virtual ~LoginParam();

  std::shared_ptr<std::wstring> loginName;  // what the user types
  std::shared_ptr<std::wstring> user;       // the account name the service knows
  std::shared_ptr<std::wstring> password;   // empty pointer when none is saved
  int32_t autoLogin = 0;
  int32_t keepPassword = 0;
  int32_t spare = 0;
};

struct LUMORA_API LoginFailedInfo {
  LoginFailedInfo();
  virtual ~LoginFailedInfo();

  std::shared_ptr<std::wstring> tip;
  int32_t kind = 0;
};

struct LUMORA_API QrCodeLoginFailedInfo {
  QrCodeLoginFailedInfo();
  virtual ~QrCodeLoginFailedInfo();

  std::shared_ptr<std::wstring> tip;
  int32_t kind = 0;
};

enum DeleteUserAction : int32_t {
  DeleteUserAction_None = 0,
};

// Tip kinds of a failed sign-in; the main program picks icon and buttons.
enum LoginTipKind : int32_t {
  LoginTip_Connect = 0,
  LoginTip_WrongPassword = 1,
  LoginTip_NoSuchUser = 2,
  LoginTip_TimeoutOnline = 3,
  LoginTip_TimeoutOffline = 4,
  LoginTip_NoCorp = 6,
  LoginTip_QrExpired = 7,
};

// Implemented by the main program; every call arrives on the main thread.
// The pointer arguments are null.
class LUMORA_API ILoginManagerListener {
 public:
  virtual ~ILoginManagerListener() = default;
  virtual void LoginComplete(void* unused) = 0;
  virtual void LoginFamilyComplete(void* unused) = 0;
  virtual void LoginFailed(std::shared_ptr<LoginFailedInfo> info) = 0;
  virtual void Logout(void* unused) = 0;
  virtual void ShowFamilyList(void* unused) = 0;
  virtual void QrCodeImageReady(void* unused) = 0;
  virtual void QrCodeLoginFailed(std::shared_ptr<QrCodeLoginFailedInfo> info) = 0;
};

using LoginParamList = std::vector<std::shared_ptr<LoginParam>>;

class LUMORA_API ILoginManager {
 public:
  virtual ~ILoginManager() = default;
  // The remembered accounts, the current one first.
  virtual std::shared_ptr<LoginParamList> GetLoginParamList() = 0;
  // 1 when the password sign-in was sent (name and password given), else 0.
  virtual int DoLogin(std::shared_ptr<LoginParam> param) = 0;
  virtual void AddListener(ILoginManagerListener* listener) = 0;
  virtual void DeleteUser(std::shared_ptr<LoginParam> param, DeleteUserAction action) = 0;
  virtual void DeleteLoginName(std::shared_ptr<std::wstring> loginName) = 0;
  // The remembered account of that login name; empty when unknown.
  virtual std::shared_ptr<LoginParam> GetCurLoginParam(std::shared_ptr<std::wstring> loginName) = 0;
  // The current account; an empty entry when there is none.
  virtual std::shared_ptr<LoginParam> GetCurLoginParam() = 0;
  virtual int EnableDeleteUser(std::shared_ptr<std::wstring> user) = 0;
  // Starts the QR-code sign-in.
  virtual void GetQrCodeUUID() = 0;
  virtual int DoLoginAccessToken() = 0;
  virtual void DoLogout() = 0;
};

class LUMORA_API CUserLoginManager : public ILoginManager,
                                     public CListener<ILoginManagerListener>,
                                     public CUserManagerListener,
                                     public CThreadExecute<CUserLoginManager> {
 public:
  // Registers with the user manager. Own it by a shared pointer before any
  // sign-in starts, or what must reach the main thread is lost.
  CUserLoginManager();
  ~CUserLoginManager() override;

  // ILoginManager
  std::shared_ptr<LoginParamList> GetLoginParamList() override;
  int DoLogin(std::shared_ptr<LoginParam> param) override;
  void AddListener(ILoginManagerListener* listener) override;
  void RemoveListener(ILoginManagerListener* listener) override;
  void DeleteUser(std::shared_ptr<LoginParam> param, DeleteUserAction action) override;
  void DeleteLoginName(std::shared_ptr<std::wstring> loginName) override;
  std::shared_ptr<LoginParam> GetCurLoginParam(std::shared_ptr<std::wstring> loginName) override;
  std::shared_ptr<LoginParam> GetCurLoginParam() override;
  int EnableDeleteUser(std::shared_ptr<std::wstring> user) override;
  void GetQrCodeUUID() override;
  int DoLoginAccessToken() override;
  void DoLogout() override;

  // Opens the feedback page for the current user in the browser.
  void DoOpenUserFeedback();
  // Asks for the details of the current family (after the user chose one).
  void RequestFamilyInfo();

  // The tip of the last failure and its kind.
  std::wstring GetTipText() const;
  int32_t GetTipKind() const;

  // CUserManagerListener (on the user manager's worker thread)
  void UserLoginDidFinished(UMRESPAR_LOGIN* result) override;
  void UserLogoutDidFinished(UMRESPAR_LOGOUT* result) override;
  void UserHomeListInfo(UMRESPAR_USERHOMELISTINFO* result) override;
  void UserFamilyListInfo(UMRESPAR_USERFAMILYLISTINFO* result) override;
  void UserInfoUpdated(UMRESPAR_GETMEMBERINFO* result) override;
  void UserLoginAccessTokenDidFinshed(UMRESPAR_LOGINACCESSTOKEN* result) override;
  void QrCodeUUID(UMRESPAR_QRCODEUUID* result) override;
  void QrCodeImage(UMRESPAR_QRCODEIMAGE* result) override;
  void QrCodeLoginResult(UMRESPAR_QRCODELOGINRESULT* result) override;
  void FamilyInfoUpdated(UMRESPAR_GETFAMILYINFO* result) override;

 protected:
  // Sets the tip text and kind of an error code.
  void ChangeErrorTips(int code);
  void RequestLumoraList();
  void RequestUserOVListInfo();
  void RequestUserDisplayInfo();
  void RequestCorpInfo();

  // Senders to the main program's listeners (they move to the main thread).
  void UserLoginComplete();
  void UserLoginFamilyComplete();
  void UserLoginFailed();
  void UserLogout();
  void ShowLumora();
  void QrCodeImageComplete();
  void QrCodeLoginFailed();

  void GetQrCodeImage();
  void StartQrCodeLoginResult();
  void StopQrCodeLoginResult();

  std::wstring GetSystemVersionString() const;

 private:
  // The cache folder's account: the user name cut before the mail marker.
  void SetCacheAccount();
  void SetTip(const std::wstring& text);
  void SetTip(const std::wstring& text, int32_t kind);
  void Announce(void (ILoginManagerListener::*slot)(void*));
  template <class Info>
  std::shared_ptr<Info> TipInfo() const;
  std::string GetAccessToken() const;
  std::shared_ptr<LoginParam> CurrentParam() const;

  mutable std::mutex m_lock;  // the members below up to the flag
  std::shared_ptr<LoginParam> m_curLoginParam;
  std::wstring m_tipText;
  int32_t m_tipKind = 0;
  std::string m_accessToken;
  std::string m_qrUuid;
  std::string m_qrTimeStamp;
  std::shared_ptr<QrCodeLoginResultTask> m_qrTask;
  std::atomic<bool> m_familyListShown{false};
};

// The feedback page's product identifier.
LUMORA_API extern const char* const kFeedbackProductId;
