#pragma once
// The hidden main dialog "Lumoramain": its modal loop is the program's
// message loop. It owns the notification icon, its menu and the sign-in
// window, starts the command window, listens to the library's sign-in,
// user, transfer and network notifications, decides what the user sees at
// start-up, chooses the family space, and runs sign-out and exit.

#include <memory>
#include <string>

#include "account/change_corp_space.h"
#include "account/login_manager.h"
#include "account/user_info_manager.h"
#include "account/user_login_net.h"
#include "app/wnd_base.h"
#include "app/wnd_interfaces.h"
#include "platform/kit/UIlib.h"
#include "transfer/uimodel/trans_ui_manager.h"

class CCmdDlg;
class CSystemTray;
class CTrayMenu;
class CLoginWndFrame;
class CSettingManager;

// Messages of the main dialog.
constexpr plat::UINT kMsgLoginErrorBox = 4475;
constexpr plat::UINT kMsgQuit = 9906;
constexpr plat::UINT kMsgShow = 9911;
constexpr plat::UINT kMsgPopupTips = 9912;
constexpr plat::UINT kMsgLoginJson = 10028;
constexpr plat::UINT kMsgTransferBalloon = 2338;
constexpr plat::UINT kMsgRefreshSpeed = 2344;
constexpr plat::UINT kMsgUpdateDownloading = 10024;
constexpr plat::UINT kMsgUpdateFailed = 10025;
// Timers.
constexpr plat::UINT_PTR kTimerLoginPoll = 1500;
constexpr plat::UINT_PTR kTimerTrayAnimation = 2000;
constexpr plat::UINT_PTR kTimerQrRetry = 1901;

// The account named by the sign-in JSON handed to the main dialog
// ({"loginName": "..."}); null when the text is no object with a string
// "loginName".
std::shared_ptr<std::wstring> LoginNameFromJson(const std::wstring& json);

class CMainDlg : public CDlgBase,
                 public ILoginManagerListener,
                 public DuiLib::INotifyUI,
                 public ITransUIListener,
                 public ITransToolTipsListener,
                 public ILoginCheckNetListener,
                 public IChangeCorpSpaceListener,
                 public IUserListener,
                 public IMainDialog {
 public:
  static CMainDlg& GetInstance();

  void SetStartedWithWindows(bool on) { m_startedWithWindows = on; }
  bool StartedWithWindows() const { return m_startedWithWindows; }

  plat::BOOL OnInitDialog() override;
  plat::BOOL ProcessWindowMessage(plat::HWND hwnd, plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam,
                                  plat::LRESULT& result, plat::DWORD mapId) override;
  void OnTimer(plat::UINT_PTR id) override;

  void ExitApp() override;
  void ResetLoginState() override;
  void RefreshQrCode() override;
  void SwitchFamily() override;
  void ShowLoginWnd(bool withError, std::shared_ptr<LoginFailedInfo> error);
  void ShowFamilyMain();

  // ILoginManagerListener
  void LoginComplete(void*) override;
  void LoginFamilyComplete(void*) override;
  void LoginFailed(std::shared_ptr<LoginFailedInfo> info) override;
  void Logout(void*) override;
  void ShowFamilyList(void*) override;
  void QrCodeImageReady(void*) override;
  void QrCodeLoginFailed(std::shared_ptr<QrCodeLoginFailedInfo> info) override;
  // INotifyUI
  void Notify(DuiLib::TNotifyUI& msg) override;
  // ITransUIListener
  void ItemListInit(std::shared_ptr<TransTaskContextList> list) override;
  void ErrorChanged(std::shared_ptr<unsigned long> count) override;
  void TaskCountChanged(std::shared_ptr<unsigned long> count) override;
  void TransStateChanged(std::shared_ptr<TransState> state) override;
  void SpeedChanged() override;
  void NetConnectStateChanged(std::shared_ptr<unsigned long> connected) override;
  // ITransToolTipsListener
  void ShowTransToolTips(std::shared_ptr<TransToolTipsInfo> info) override;
  // ILoginCheckNetListener
  void RetryLogin() override;
  // IChangeCorpSpaceListener
  void StopLastCorpSpaceComplete() override;
  void InitNewCorpSpaceComplete() override;
  // IUserListener
  void UserDisplayInfoUpdated(std::shared_ptr<UserDisplayInfo>) override {}
  void HeadPortraitDownloaded() override {}

  // "0KB/s", "%dB/s", "%.2fKB/s", "%.2fMB/s" or "%.2fG/s" of bytes per second.
  static std::wstring FormatSpeedText(double bytesPerSecond);
  // The command code of a menu item name (0 for none).
  static int MenuCodeOf(const std::wstring& item);

  // What tests look at.
  CLoginWndFrame* GetLoginWnd() const { return m_loginWnd; }
  CSystemTray* GetTray() const { return m_tray; }
  CTrayMenu* GetTrayMenu() const { return m_trayMenu; }
  CCmdDlg* GetCmdDlg() const { return m_cmdDlg; }
  DuiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }
  int AutoLoginStarted() const { return m_autoLoginStarted; }
  bool IsFamilyReady() const { return m_familyReady; }
  bool IsExiting() const { return m_exiting; }
  int OpenBalloons() const { return m_openBalloons; }
  bool TransferBalloonShown() const { return m_transferBalloon; }
  int TaskCount() const { return m_taskCount; }
  bool LogoutPending() const { return m_logoutPending; }
  bool NetworkConnected() const { return m_netConnected; }
  // Tests: back to a freshly made dialog (every window and object dropped).
  void ResetForTest();

 private:
  CMainDlg();
  ~CMainDlg() override;

  void Startup();
  int TryAutoLogin();
  void StartAutoLogin(const std::shared_ptr<LoginParam>& param);
  // Hands the wait for the network to a new watch, which signs in again
  // once the machine is online.
  void WatchNetwork();
  // The warning of a failed automatic sign-in with a network error, once a run.
  void ShowNetErrorBalloon();
  void ChooseFamily();
  void CloseLoginWnd();
  void OnDestroy();
  plat::LRESULT OnTrayNotify(plat::WPARAM wParam, plat::LPARAM lParam);
  void OnMenuCommand(int code);
  void ShowTrayMenu();
  void PollLoginState();
  void UpdateTrayTransfer();
  void TransferTipAtTray(int kind);
  void RefreshSpeeds();
  void ShutDownCheck();
  bool ShowBalloon(const wchar_t* title, const wchar_t* text, plat::DWORD icon, plat::UINT timeout, bool transfer);
  void OnBatchUploads();
  int LoginState();
  void HandQrStateToLoginWnd();
  bool LoginWndAlive() const;
  // The modal run's loop is the kit's dialog loop.
  void RunModalLoop() override;

  CLoginWndFrame* m_loginWnd = nullptr;
  CCmdDlg* m_cmdDlg = nullptr;
  CSystemTray* m_tray = nullptr;
  bool m_netConnected = true;
  std::shared_ptr<CUserInfoManager> m_userInfo;
  std::shared_ptr<CTransUIManager> m_transModel;
  std::shared_ptr<CUserLoginManager> m_userLogin;
  std::shared_ptr<CUserLoginNet> m_loginNet;
  std::shared_ptr<CSettingManager> m_settings;
  int m_autoLoginStarted = 0;
  bool m_signedIn = false;
  bool m_familyReady = false;
  DuiLib::CPaintManagerUI m_pm;
  CTrayMenu* m_trayMenu = nullptr;
  bool m_exiting = false;
  int m_lastPolledState = -1;
  bool m_transferBalloon = false;
  bool m_errorBalloon = false;
  int m_openBalloons = 0;
  bool m_startedWithWindows = false;
  bool m_loginWndOpen = false;
  int m_netErrorBalloon = -1;
  bool m_netErrorBalloonDue = false;  // its balloon was refused (no icon yet)
  int m_taskCount = 0;
  int m_qrReady = 0;
  int m_qrReason = 0;
  bool m_logoutPending = false;
  std::shared_ptr<CChangeCorpSpaceManager> m_corpSwitch;
  bool m_listeningTrans = false;
};
