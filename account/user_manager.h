#pragma once
// The user manager sends every account request of the service (password and
// access-token sign-in, sign-out, the QR-code requests, member, family, corp
// and extended user information) on its own asynchronous scheduler, keeps the
// sign-in state, and hands each answer to its listeners as a result record.
// The sign-in facade beside it starts and stops the shared services.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "account/corp_manager.h"
#include "account/family_manager.h"
#include "core/export.h"
#include "core/listener.h"
#include "core/login_state.h"
#include "net/request_records.h"

namespace eRestAPI {
class SessionManager;
class FutureObject;
class FutureObserver;
}  // namespace eRestAPI

class AsyncHttpScheduleManager;
struct NDRESPAR_LOGIN;
struct NDRESPAR_LOGINBYOPENKORVACCESSTOKEN;
struct NDRESPAR_GETQRCODEUUID;
struct NDRESPAR_QRCODELOGINRESULT;
struct NDRESPAR_GETUSERINFOEXT;
struct FM_NDRESPAR_GETMEMBERINFO;
struct FM_NDRESPAR_GETFAMILYINFO;
struct OV_NDRESPAR_GETCORPINFO;

// Result records handed to the listeners. The response pointers (null when no
// response record arrived) and the records are valid only during the call.
struct LUMORA_API UMRESPAR_LOGIN : SignalResultBase {
  NDRESPAR_LOGIN* response = nullptr;
};
struct LUMORA_API UMRESPAR_LOGOUT : SignalResultBase {};
struct LUMORA_API UMRESPAR_USERHOMELISTINFO : SignalResultBase {
  int32_t hasCorpList = 0;  // 1 when the corp list is present and not empty
};
struct LUMORA_API UMRESPAR_USERFAMILYLISTINFO : SignalResultBase {};
struct LUMORA_API UMRESPAR_GETMEMBERINFO : SignalResultBase {
  FM_NDRESPAR_GETMEMBERINFO* response = nullptr;
};
struct LUMORA_API UMRESPAR_LOGINACCESSTOKEN : SignalResultBase {
  NDRESPAR_LOGINBYOPENKORVACCESSTOKEN* response = nullptr;
};
struct LUMORA_API UMRESPAR_QRCODEUUID : SignalResultBase {
  NDRESPAR_GETQRCODEUUID* response = nullptr;
};
struct LUMORA_API UMRESPAR_QRCODEIMAGE : SignalResultBase {};
struct LUMORA_API UMRESPAR_QRCODELOGINRESULT : SignalResultBase {
  NDRESPAR_QRCODELOGINRESULT* response = nullptr;
  std::string uuid;  // the code this poll asked about
};
struct LUMORA_API UMRESPAR_GETFAMILYINFO : SignalResultBase {
  FM_NDRESPAR_GETFAMILYINFO* response = nullptr;
};
struct LUMORA_API UMRESPAR_GETCORPINFO : SignalResultBase {
  OV_NDRESPAR_GETCORPINFO* response = nullptr;
};
struct LUMORA_API UMRESPAR_GETUSERINFOEXT : SignalResultBase {
  NDRESPAR_GETUSERINFOEXT* response = nullptr;
};

// Listener of the user manager; every operation does nothing unless
// overridden. Called on the user manager's worker thread (the sign-out's on
// the thread that signs out, cached answers on the thread that asks).
class LUMORA_API CUserManagerListener {
 public:
  virtual ~CUserManagerListener() = default;
  virtual void UserLoginDidFinished(UMRESPAR_LOGIN*) {}
  virtual void UserLogoutDidFinished(UMRESPAR_LOGOUT*) {}
  virtual void UserHomeListInfo(UMRESPAR_USERHOMELISTINFO*) {}
  virtual void UserFamilyListInfo(UMRESPAR_USERFAMILYLISTINFO*) {}
  virtual void UserInfoUpdated(UMRESPAR_GETMEMBERINFO*) {}
  virtual void UserLoginAccessTokenDidFinshed(UMRESPAR_LOGINACCESSTOKEN*) {}
  virtual void QrCodeUUID(UMRESPAR_QRCODEUUID*) {}
  virtual void QrCodeImage(UMRESPAR_QRCODEIMAGE*) {}
  virtual void QrCodeLoginResult(UMRESPAR_QRCODELOGINRESULT*) {}
  virtual void FamilyInfoUpdated(UMRESPAR_GETFAMILYINFO*) {}
  virtual void UserInfoExtUpdated(UMRESPAR_GETUSERINFOEXT*) {}
};

class LUMORA_API CUserManager : public CListener<CUserManagerListener>, public CLumoraManagerListener {
 public:
  // The process-wide user manager, built on first use.
  static CUserManager& Get();

  // Sets the state to 1 and sends the password sign-in; 1.
  int Login(const std::wstring& loginName, const std::wstring& password);
  // Sends the sign-out and signs out at once (the session is cleared, the
  // state becomes 4, listeners hear of it unless quiet); 0 without a session.
  int Logout(int quiet);
  // Sends the sign-in by access token; 0 (nothing sent) while a password
  // sign-in or a sign-out is under way.
  int LoginByAccessToken(const std::shared_ptr<std::wstring>& timeStamp,
                         const std::shared_ptr<std::wstring>& accessToken);
  // The QR-code requests; nothing is sent when an argument is empty.
  void GetQrCodeUUID(const std::string& timeStamp, const std::string& clientIp, const std::string& clientAgent);
  void GetQrCodeImage(const std::wstring& imagePath, const std::string& timeStamp, const std::string& uuid);
  void QrCodeLoginResult(const std::string& timeStamp, const std::string& uuid);
  // Information requests; 0 without a session. Without force, a held answer
  // is handed to the listeners at once instead.
  int RequestMemberInfo(int force, void* cookie);
  int RequestFamilyInfo(void* cookie);
  int RequestCorpInfo(void* cookie);
  int RequestUserInfoExt(int force);
  // Start the family and corp lists with this manager as the cookie; 1.
  int LoadFamilyListInfo();
  int LoadCorpListInfo();

  UserState_Login GetLoginState() const;
  std::error_code GetLastLoginError() const;
  std::string GetLastErrorTip() const;

  // Family list loaded (only answers to this manager's own request count).
  void OnFamilyListLoaded(LMRESPAR_FAMILYLIST* result) override;
  // Corp list loaded; the corp manager reports to its own listeners only, so
  // nothing calls this in the running program.
  virtual void OnCorpListLoaded(CMRESPAR_CORPLIST* result);

  // Test seam for the settings tests: puts the state in without a sign-in.
  void SetLoginState(UserState_Login state);

  CUserManager(const CUserManager&) = delete;
  CUserManager& operator=(const CUserManager&) = delete;

 private:
  CUserManager();
  ~CUserManager() override;

  std::shared_ptr<AsyncHttpScheduleManager> Scheduler() const;
  // Completion of a password or access-token sign-in.
  template <class Response>
  bool FinishSignIn(const std::shared_ptr<Response>& response, SignalResultBase& record);
  // Sends the request on the manager's scheduler. Its completion fills the
  // record; `before` (response, record) may act on it and says whether the
  // listeners' slot is called with it.
  template <class Future, class Record, class Request, class Before>
  void Send(const std::shared_ptr<Request>& request, std::unique_ptr<Record> record,
            void (CUserManagerListener::*slot)(Record*), Before before);
  void SetLastError(const std::error_code& error, bool signIn);

  // The held answers; kept while they are handed to the listeners, so it is
  // taken before the listener lock and never inside a listener call.
  mutable std::recursive_mutex m_lock;
  std::shared_ptr<FM_NDRESPAR_GETMEMBERINFO> m_memberInfo;
  std::shared_ptr<NDRESPAR_GETUSERINFOEXT> m_userInfoExt;

  std::atomic<int32_t> m_state{UserState_LoggedOut};
  mutable std::mutex m_errorLock;
  std::string m_lastErrorTip;
  std::error_code m_lastLoginError;
  std::shared_ptr<eRestAPI::FutureObserver> m_logoutObserver;
  // Its own lock: requests are sent from inside listener calls, and the
  // held answers are handed out with m_lock held before the listener lock.
  mutable std::mutex m_schedulerLock;
  std::shared_ptr<AsyncHttpScheduleManager> m_scheduler;
};

// The sign-in facade the main program reaches first; its Init and Uninit
// start and stop the services the sign-in needs.
class LUMORA_API CUserManagerDelegate {
 public:
  static CUserManagerDelegate& Get();

  // Called once by the library's start-up.
  void Init();
  // Called once by the library's shut-down.
  void Uninit();

  // The facade's own session manager, started and stopped with the
  // process-wide one; the sign-in clears its session at sign-out.
  std::shared_ptr<eRestAPI::SessionManager> GetSessionManager() const;

  CUserManagerDelegate(const CUserManagerDelegate&) = delete;
  CUserManagerDelegate& operator=(const CUserManagerDelegate&) = delete;

 private:
  CUserManagerDelegate() = default;
  ~CUserManagerDelegate() = default;
};
