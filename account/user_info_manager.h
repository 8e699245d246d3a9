#pragma once
// The main program's view of the signed-in user: the display record (the
// name within the current family and the account), the user's picture in
// the data folder, the sign-in state, the session key and secret, and the
// last sign-in error with its tip.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "account/user_manager.h"
#include "core/export.h"
#include "core/listener.h"
#include "core/thread_call.h"
#include "net/download_file_task.h"

struct LUMORA_API UserDisplayInfo {
  UserDisplayInfo();
  UserDisplayInfo(const UserDisplayInfo&);
  virtual ~UserDisplayInfo();

  std::shared_ptr<std::wstring> name;        // left empty in this system
  std::shared_ptr<std::wstring> remarkName;  // the user's name within the family
  std::shared_ptr<std::wstring> account;
};

class LUMORA_API IUser {
 public:
  virtual ~IUser() = default;
  virtual UserState_Login GetLoginState() = 0;
  virtual std::shared_ptr<UserDisplayInfo> GetUserDisplayInfo() = 0;
};

// Implemented by the main program.
class LUMORA_API IUserListener {
 public:
  virtual ~IUserListener() = default;
  // On the main thread, with a copy of the new display record.
  virtual void UserDisplayInfoUpdated(std::shared_ptr<UserDisplayInfo> info) = 0;
  // On the download task's runner thread: a picture download has ended.
  virtual void HeadPortraitDownloaded() = 0;
  // Not called by the library.
  virtual void UserListenerReserved(void*) {}
};

class PortraitDownloadDelegate;

class LUMORA_API CUserInfoManager : public IUser,
                                    public CListener<IUserListener>,
                                    public CUserManagerListener,
                                    public CThreadExecute<CUserInfoManager>,
                                    public IDownLoadFileDelegate {
 public:
  // Registers with the user manager. Own it by a shared pointer, or the
  // display record cannot reach the main thread.
  CUserInfoManager();
  ~CUserInfoManager() override;

  // 0, 1, 2, 3 and 5 as the user manager has them, anything else 4.
  UserState_Login GetLoginState() override;
  // A copy of the display record; empty before the first member info and
  // after HandleLogout.
  std::shared_ptr<UserDisplayInfo> GetUserDisplayInfo() override;

  // Member info of the user in the current family; with force the service
  // is asked again even when an answer is held.
  void DoRequestUserInfo(bool force);
  void DoRequestUserExInfo(bool force);
  void DoRequestCorpInfoEx();
  void HandleLogout();

  std::error_code GetLastLoginError();
  std::wstring GetLastErrorTip();
  // Of the current session; empty without one.
  std::shared_ptr<std::wstring> GetSessKey();
  std::shared_ptr<std::wstring> GetSessSecret();

  void UserInfoUpdated(UMRESPAR_GETMEMBERINFO* result) override;
  void UserInfoExtUpdated(UMRESPAR_GETUSERINFOEXT* result) override;
  // Tells the listeners about the display record, on the main thread.
  void InfoExtUpdated();
  void DidDownLoadFinished() override;

  // The picture file: <data folder>/UserIconImage.jpeg.
  static std::wstring GetHeadPortraitPath();

 protected:
  void DoDownloadHeadPortrait(const std::string& url);

 private:
  mutable std::mutex m_lock;
  std::shared_ptr<UserDisplayInfo> m_display;
  std::atomic<bool> m_requestFlag{false};
  std::shared_ptr<CReactorTask> m_portraitTask;
  std::shared_ptr<PortraitDownloadDelegate> m_portraitDelegate;
};
