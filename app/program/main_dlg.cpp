// The hidden main dialog (see main_dlg.h).
#include "app/program/main_dlg.h"

#include <json/json.h>
#include <sys/stat.h>

#include <cstdio>

#include "account/corp_manager.h"
#include "account/family_manager.h"
#include "account/user_manager.h"
#include "api/small_file_cache.h"
#include "app/app_util.h"
#include "app/delegate_standin.h"
#include "app/manager_holder.h"
#include "app/program/cmd_dlg.h"
#include "app/shared/list_view_controller.h"
#include "app/system_tray.h"
#include "app/tray_popups.h"
#include "app/windows/login_wnd.h"
#include "app/wnd_manager.h"
#include "core/action_tips.h"
#include "core/counters.h"
#include "core/dump_clean.h"
#include "core/env.h"
#include "core/strutil.h"
#include "core/timeutil.h"
#include "folders/my_folder_manager.h"
#include "platform/net_probe.h"
#include "platform/wallclock.h"
#include "platform/win/xproc.h"

using namespace plat;
using namespace DuiLib;

namespace {

// States 0, 4 and 5 count as signed out. LoginState() gives 4 when no user-info manager is held,
// so a dialog without managers counts as signed out too.
bool SignedOut(int state) { return state == 0 || state == 4 || state == 5; }

// The folder manager the file manager's uploads go through; it lives until
// the main dialog's window goes, before the library stops.
std::unique_ptr<CMyFolderManager>& CommandFolderManager() {
  // Built empty on the first call and returned by reference, so OnBatchUploads can fill it and
  // OnDestroy and ResetForTest can empty it through the same accessor.
  static std::unique_ptr<CMyFolderManager> manager;
  return manager;
}

}  // namespace

CMainDlg& CMainDlg::GetInstance() {
  static CMainDlg dialog;
  return dialog;
}

namespace {

// The window manager reaches the dialog through this.
struct MainDialogRegistrar {
  MainDialogRegistrar() {
    // Static initialisation stores just this function. The dialog itself is not constructed until
    // somebody calls it or GetInstance().
    SetMainDialogSource([]() -> IMainDialog& { return CMainDlg::GetInstance(); });
  }
};
MainDialogRegistrar g_mainDialogRegistrar;

}  // namespace

CMainDlg::CMainDlg() : CDlgBase(nullptr, 0) {}

CMainDlg::~CMainDlg() {
  delete m_loginWnd;
  m_loginWnd = nullptr;
  delete m_tray;
  m_tray = nullptr;
  delete m_trayMenu;
  m_trayMenu = nullptr;
  delete m_cmdDlg;
  m_cmdDlg = nullptr;
}

void CMainDlg::ResetForTest() {
  // The window goes first: WM_DESTROY runs OnDestroy, which still needs the managers and the tray
  // object that are dropped below.
  if (m_hWnd && plat::IsWindow(m_hWnd)) DestroyWindow();
  delete m_loginWnd;
  m_loginWnd = nullptr;
  // The tray status was attached to m_tray in OnInitDialog, so it is reset before that object is
  // deleted.
  CTrayStatus::GetInstance().Reset();
  delete m_tray;
  m_tray = nullptr;
  delete m_trayMenu;
  m_trayMenu = nullptr;
  delete m_cmdDlg;
  m_cmdDlg = nullptr;
  CommandFolderManager().reset();
  m_userInfo.reset();
  m_transModel.reset();
  m_userLogin.reset();
  m_loginNet.reset();
  m_settings.reset();
  m_corpSwitch.reset();
  m_netConnected = true;
  m_autoLoginStarted = 0;
  m_signedIn = m_familyReady = m_exiting = false;
  // -1 equals none of the states the poll tests, so a first poll that finds state 2 is taken as a
  // fresh sign-in.
  m_lastPolledState = -1;
  m_transferBalloon = m_errorBalloon = false;
  m_openBalloons = 0;
  m_startedWithWindows = m_loginWndOpen = false;
  m_netErrorBalloon = -1;
  m_netErrorBalloonDue = false;
  m_taskCount = 0;
  m_qrReady = m_qrReason = 0;
  m_logoutPending = false;
  m_listeningTrans = false;
}

// ---- The loop.

void CMainDlg::RunModalLoop() { CPaintManagerUI::DlgMessageLoop(m_bLoopRunning); }

BOOL CMainDlg::OnInitDialog() {
  // Other processes find the first instance by this title with FindWindowW, so changing it breaks
  // the hand-over from a second start.
  plat::SetWindowTextW(m_hWnd, L"Lumoramain");
  if (!m_tray) m_tray = new CSystemTray();
  CTrayStatus::GetInstance().Attach(m_tray, m_hWnd);
  Startup();
  CTrayStateTracker::GetInstance().Init();
  // Startup() can already have failed to sign in for want of a network. Its balloon could not be
  // shown then, and this is the second attempt.
  if (m_netErrorBalloonDue) ShowNetErrorBalloon();
  m_pm.Init(m_hWnd);
  m_pm.AddNotifier(this);
  if (m_userLogin) m_userLogin->GetQrCodeUUID();
  return TRUE;
}

// The order matters: the managers are created before they are fetched, and the listeners are added
// before TryAutoLogin(), because a sign-in can fail before DoLogin() returns and LoginFailed()
// must hear it.
void CMainDlg::Startup() {
  if (auto cleaner = CDumpFileManager::New()) cleaner->PostEvent(1, 0);
  CManagerHolder& holder = CManagerHolder::GetInstance();
  holder.CreateManagers();
  CWndManager::GetInstance().SetMainDlgHwnd(m_hWnd);
  if (!m_cmdDlg) {
    m_cmdDlg = new CCmdDlg(m_hWnd);
    m_cmdDlg->Start();
  }
  m_userLogin = holder.GetUserLoginManager();
  if (m_userLogin) m_userLogin->AddListener(this);
  m_settings = holder.GetSettingManager();
  m_userInfo = holder.GetUserInfoManager();
  m_loginNet = holder.GetUserLoginNet();
  if (m_loginNet) m_loginNet->AddListener(this);
  plat::SetTimer(m_hWnd, kTimerLoginPoll, 500, nullptr);
  StartUpdater(L"start");
  // 0 means that no automatic sign-in is under way: no usable stored account, autoLogin off, or
  // DoLogin() refused. The user then has to sign in by hand. With 1, the window stays away until
  // LoginFailed() asks for it.
  if (TryAutoLogin() == 0) {
    m_startedWithWindows = false;
    ShowLoginWnd(false, nullptr);
  }
}

// Returns null when the text is not JSON, its root is not an object, or loginName is missing or
// not a string. {"loginName":"ann"} gives "ann", {"loginName":5} gives null. The isObject() test
// must stay ahead of the member access, which jsoncpp does not allow on an array or a plain value.
std::shared_ptr<std::wstring> LoginNameFromJson(const std::wstring& json) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  const std::string text = WideToUtf8(json);
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors) || !root.isObject() ||
      !root["loginName"].isString())
    return nullptr;
  return std::make_shared<std::wstring>(Utf8ToWide(root["loginName"].asString()));
}

// Returns the mark, 1 for a sign-in under way and 0 for none, and starts nothing twice. A login
// JSON that yields no name does not fall back to the stored account: param stays null and the
// result is 0.
int CMainDlg::TryAutoLogin() {
  if (m_autoLoginStarted || !m_userLogin) return m_autoLoginStarted;
  const std::wstring json = CWndManager::GetInstance().GetLoginJson();
  std::shared_ptr<LoginParam> param;
  if (json.empty()) {
    param = m_userLogin->GetCurLoginParam();
  } else if (auto name = LoginNameFromJson(json)) {
    param = m_userLogin->GetCurLoginParam(name);
  }
  if (param && param->autoLogin) StartAutoLogin(param);
  return m_autoLoginStarted;
}

void CMainDlg::StartAutoLogin(const std::shared_ptr<LoginParam>& param) {
  // Marked first: the answer may come before DoLogin returns (a request
  // that fails at once, or one cut before its observer is attached), and an
  // unmarked failure would be dropped with nothing shown and nothing watched.
  // A sign-in that ended meanwhile cleared the mark itself.
  m_autoLoginStarted = 1;
  if (!m_userLogin->DoLogin(param)) m_autoLoginStarted = 0;
}

// Reads the stored account afresh and gives up if the login window has been opened, if there is no
// account with autoLogin, or if state 2 (signed in) is already reached. Otherwise it ends in
// either a new sign-in or a new network watch.
void CMainDlg::RetryLogin() {
  if (m_loginWndOpen || !m_userLogin) return;
  auto param = m_userLogin->GetCurLoginParam();
  if (!param || !param->autoLogin || LoginState() == 2) return;
  // Online as the watch has it: the system reports a network, or the check
  // address answered while the system reported none (asking the system
  // alone here would start watch after watch, never signing in).
  if (plat::IsConnected() || (m_loginNet && m_loginNet->CheckAddressAnswered())) {
    StartAutoLogin(param);
    return;
  }
  // Offline again by the time the watch's word arrived: that watch has ended,
  // and without a new one the account would stay signed out for good.
  WatchNetwork();
}

// Restarts the watch: the old one is stopped before the new one begins. The open-window flag is
// true just for the stop and gets its real value back before AutoLogin() runs.
void CMainDlg::WatchNetwork() {
  if (!m_loginNet) return;
  m_loginNet->SetOpenLoginWnd(true);
  m_loginNet->StopAutoLogin();
  m_loginNet->SetOpenLoginWnd(m_loginWndOpen);
  m_loginNet->AutoLogin();
}

int CMainDlg::LoginState() { return m_userInfo ? static_cast<int>(m_userInfo->GetLoginState()) : 4; }

// The frame object can outlast its window, so a non-null m_loginWnd is not enough. The handle must
// be set and still name an existing window.
bool CMainDlg::LoginWndAlive() const {
  return m_loginWnd && m_loginWnd->GetHWND() && plat::IsWindow(m_loginWnd->GetHWND());
}

// The QR state lives in the dialog's members, so news that arrives while no login window exists is
// not lost: ShowLoginWnd() calls this again once it has made one.
void CMainDlg::HandQrStateToLoginWnd() {
  if (LoginWndAlive()) m_loginWnd->RefreshQrCodeImage(m_qrReady != 0, m_qrReason);
}

// Does nothing when signed in or without a user-info manager. Otherwise a living window is brought
// to the front, and a missing or closed one is made anew.
void CMainDlg::ShowLoginWnd(bool withError, std::shared_ptr<LoginFailedInfo> error) {
  if (!m_userInfo || LoginState() == 2) return;
  // A closed login window leaves its object behind. It is deleted here, and setting the pointer to
  // null lets the code below build a new window.
  if (m_loginWnd && !LoginWndAlive()) {
    delete m_loginWnd;
    m_loginWnd = nullptr;
    CWndManager::GetInstance().RequestQrCodeRefresh();
  }
  // Dereferences m_loginWnd unchecked, so it may be called only while that is set. SWP_NOSIZE and
  // SWP_NOMOVE make the zero position and size ignored.
  auto toFront = [this] {
    HWND h = m_loginWnd->GetHWND();
    plat::SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
    plat::SetForegroundWindow(h);
  };
  if (m_loginWnd) {
    m_loginWnd->ShowWindow(true, true);
    toFront();
    return;
  }
  m_loginWnd = new CLoginWndFrame();
  // A failure without a tip text still passes its kind on, with an empty string. A null error is
  // skipped even when withError is true.
  if (withError && error) m_loginWnd->SetLoginError(error->tip ? *error->tip : std::wstring(), error->kind);
  m_loginWndOpen = true;
  if (m_loginNet) {
    // From here the user signs in by hand, so a network watch left by WatchNetwork() is stopped.
    m_loginNet->SetOpenLoginWnd(true);
    m_loginNet->StopAutoLogin();
  }
  if (LoginWndAlive()) {
    toFront();
    HandQrStateToLoginWnd();
  }
}

void CMainDlg::ShowFamilyMain() { CWndManager::GetInstance().ShowFamilyMainWnd(3, true, false, true); }

// ---- Sign-in notifications.

void CMainDlg::LoginComplete(void*) { m_signedIn = true; }

// Attaches the dialog to the managers that matter once a family is entered. Logout() detaches it
// again, so the two must be kept in step.
void CMainDlg::LoginFamilyComplete(void*) {
  if (LoginState() == 2) {
    if (m_userInfo) m_userInfo->DoRequestUserInfo(true);
    delegate_standin::DoLogin();
  }
  CManagerHolder& holder = CManagerHolder::GetInstance();
  m_corpSwitch = holder.GetChangeCorpSpaceManager();
  if (m_corpSwitch) m_corpSwitch->AddListener(this);
  if (m_userInfo) m_userInfo->AddListener(this);
  m_transModel = CTransUIManager::GetTransUIManager();
  if (m_transModel) {
    m_transModel->AddTransUIListener(this);
    m_transModel->AddTransToolTipsListener(this);
    // Remembers that both transfer listeners are attached. Logout() and OnDestroy() test it and
    // clear it, so whichever runs second does not remove them again.
    m_listeningTrans = true;
  }
  CWndManager::GetInstance().SetMainDlgHwnd(m_hWnd);
  // With the mark cleared, LoginFailed() ignores failures until another automatic sign-in is
  // started.
  m_autoLoginStarted = 0;
  m_startedWithWindows = false;
  // From now on NetConnectStateChanged() reacts; before this it returns at once.
  m_familyReady = true;
  CWndManager::GetInstance().ShowTransferTip();
}

// Serves automatic sign-ins only. Kinds 3 and 4 are treated as network trouble: the network is
// watched and no login window opens. Other kinds, and a null info counted as kind 0, open the
// login window.
void CMainDlg::LoginFailed(std::shared_ptr<LoginFailedInfo> info) {
  if (!m_autoLoginStarted) return;
  const int kind = info ? info->kind : 0;
  if (kind == 3 || kind == 4) {
    WatchNetwork();
    ShowNetErrorBalloon();
    return;
  }
  ShowLoginWnd(true, info);
}

void CMainDlg::ShowNetErrorBalloon() {
  // -1 means not shown yet and -2 shown, so repeated network failures bring up this balloon once.
  if (m_netErrorBalloon != -1) return;
  // Spent only once shown: a failure heard while starting up comes before
  // the tray icon exists, and its balloon follows the icon.
  m_netErrorBalloonDue = !ShowBalloon(L"登录出错", L"网络连接异常，请检查网络设置！", NIIF_WARNING, 2000, false);
  if (!m_netErrorBalloonDue) m_netErrorBalloon = -2;
}

void CMainDlg::Logout(void*) {
  // PollLoginState() opens the login window when it next finds a signed-out state with this flag
  // set. ExitApp() sets m_exiting beforehand, so leaving the program does not bring the window
  // back.
  if (!m_exiting) m_logoutPending = true;
  if (m_userInfo) m_userInfo->HandleLogout();
  plat::KillTimer(m_hWnd, kTimerTrayAnimation);
  if (m_corpSwitch) {
    m_corpSwitch->InitChangeCorpspaceTask();
    m_corpSwitch->RemoveListener(this);
  }
  if (m_userInfo) m_userInfo->RemoveListener(this);
  if (auto& tips = CActionToolTipsManager::Get()) tips->ClearData();
  if (m_transModel && m_listeningTrans) {
    m_transModel->RemoveTransUIListener(this);
    m_transModel->RemoveTransToolTipsListener(this);
    m_listeningTrans = false;
  }
  m_taskCount = 0;
  CloseLoginWnd();
  delegate_standin::DoLogout();
  CWndManager::GetInstance().SetMainDlgHwnd(m_hWnd);
  m_familyReady = false;
  m_signedIn = false;
}

void CMainDlg::ShowFamilyList(void*) { ChooseFamily(); }

void CMainDlg::QrCodeImageReady(void*) {
  m_qrReady = 1;
  m_qrReason = 0;
  HandQrStateToLoginWnd();
}

void CMainDlg::QrCodeLoginFailed(std::shared_ptr<QrCodeLoginFailedInfo> info) {
  m_qrReady = 0;
  m_qrReason = info ? info->kind : 0;
  HandQrStateToLoginWnd();
  // Reasons 0 and 7 are final. Any other, say 5, has OnTimer() ask for a new code one second
  // later.
  if (m_qrReason != 0 && m_qrReason != 7) plat::SetTimer(m_hWnd, kTimerQrRetry, 1000, nullptr);
}

// Passes the family window 0 when there is no family or the single one has expired, 2 when a
// family was picked here, and 1 when there are several and none has useFlag 0.
void CMainDlg::ChooseFamily() {
  CWndManager& wm = CWndManager::GetInstance();
  auto families = CLumoraManager::Get().getCurFamilyListInfo();
  if (!families || families->empty()) {
    wm.ShowSelectFamilyWnd(0);
    return;
  }
  if (families->size() == 1) {
    const auto& only = families->front();
    // A family without an expiry text counts as unexpired, and so does a text that converts to 0
    // or less.
    if (only && only->expireTime && !only->expireTime->empty()) {
      const int64_t expiry = TimeStringToTime(*only->expireTime);
      // The wall clock is in milliseconds and the expiry in seconds. An expiry of 1000 has passed
      // at 1001500 ms (1001 s), but not yet at 1000900 ms (1000 s).
      if (expiry > 0 && expiry < plat::GetWallClockMillis() / 1000) {
        wm.ShowSelectFamilyWnd(0);
        return;
      }
    }
    CLumoraManager::Get().setCurFamilyUIInfo(only);
    wm.ShowSelectFamilyWnd(2);
    return;
  }
  // The first match in list order wins.
  for (const auto& f : *families) {
    if (f && f->useFlag == 0) {
      CLumoraManager::Get().setCurFamilyUIInfo(f);
      wm.ShowSelectFamilyWnd(2);
      return;
    }
  }
  wm.ShowSelectFamilyWnd(1);
}

// Leaves the family but not the account: unlike ResetLoginState() it does not call the login
// manager's DoLogout(), and it ends by asking for the user's information again.
void CMainDlg::SwitchFamily() {
  if (m_transModel && m_transModel->IsTransfering()) m_transModel->DoAction(std::make_shared<TransTaskContextList>(), 8);
  delegate_standin::ProcessLogout();
  CListViewController::GetInstance().Reset();
  CUploadSmallFileUrlMan::ClearUploadSamllUrl();
  CWndManager::GetInstance().StopTrayBlink();
  // Marked before ChooseFamily() runs, since that reads useFlag to pick among several families.
  if (auto current = CLumoraManager::Get().getCurFamilyUIInfo()) current->useFlag = 1;
  // Connection changes are ignored until LoginFamilyComplete() reports the next family.
  m_familyReady = false;
  ChooseFamily();
  if (m_userInfo) m_userInfo->DoRequestUserExInfo(false);
}

void CMainDlg::ResetLoginState() {
  if (m_userLogin) m_userLogin->DoLogout();
  CListViewController::GetInstance().Reset();
  CUploadSmallFileUrlMan::ClearUploadSamllUrl();
  CWndManager::GetInstance().StopTrayBlink();
  m_qrReady = 0;
  m_qrReason = 0;
}

void CMainDlg::RefreshQrCode() {
  // Cleared before the request, not after it, so an answer that arrives inside GetQrCodeUUID() is
  // kept. The hand-over below reads the members and passes on the newest state.
  m_qrReady = 0;
  m_qrReason = 0;
  if (m_userLogin) m_userLogin->GetQrCodeUUID();
  HandQrStateToLoginWnd();
}

// Closes the login window but keeps its object, which ShowLoginWnd() or the destructor deletes
// later. The tray menu loses both its window and its object here.
void CMainDlg::CloseLoginWnd() {
  if (LoginWndAlive()) m_loginWnd->Close();
  if (m_trayMenu && m_trayMenu->GetHWND() && plat::IsWindow(m_trayMenu->GetHWND()))
    plat::DestroyWindow(m_trayMenu->GetHWND());
  delete m_trayMenu;
  m_trayMenu = nullptr;
  CWndManager::GetInstance().CloseOtherWnds(true);
}

void CMainDlg::ExitApp() {
  // Set before ResetLoginState() signs out, because Logout() reads it to decide whether a login
  // window is due.
  m_exiting = true;
  plat::KillTimer(m_hWnd, kTimerLoginPoll);
  plat::KillTimer(m_hWnd, kTimerTrayAnimation);
  CWndManager::GetInstance().CloseAllWnds();
  if (m_hWnd) plat::ShowWindow(m_hWnd, SW_HIDE);
  // Sent, not posted, so the login window has dealt with its closing before the sign-out below
  // starts.
  if (LoginWndAlive()) SendMessageW(m_loginWnd->GetHWND(), WM_CLOSE, 0, 0);
  if (m_tray) m_tray->RemoveIcon();
  ResetLoginState();
  OnCancel();
}

// Takes things down in order of dependence: windows and timers, the command thread, the upload
// manager, the managers' release, then the listeners and last the dialog's own references. Most
// methods test these pointers for null, so a late call finds nothing to do.
void CMainDlg::OnDestroy() {
  CloseLoginWnd();
  if (m_tray) m_tray->RemoveIcon();
  plat::KillTimer(m_hWnd, kTimerLoginPoll);
  plat::KillTimer(m_hWnd, kTimerTrayAnimation);
  delete m_cmdDlg;  // stops its thread and waits for it
  m_cmdDlg = nullptr;
  // This manager was given a raw pointer to m_userInfo, so it must be gone before that reference
  // is dropped below.
  CommandFolderManager().reset();
  if (m_userInfo) m_userInfo->HandleLogout();
  CManagerHolder::GetInstance().ReleaseManagers();
  // The holder keeps the managers; the dialog's own references go with its
  // window, while the library still runs.
  if (m_userLogin) m_userLogin->RemoveListener(this);
  if (m_loginNet) m_loginNet->RemoveListener(this);
  if (m_transModel && m_listeningTrans) {
    m_transModel->RemoveTransUIListener(this);
    m_transModel->RemoveTransToolTipsListener(this);
    m_listeningTrans = false;
  }
  m_userInfo.reset();
  m_userLogin.reset();
  m_loginNet.reset();
  m_settings.reset();
  m_corpSwitch.reset();
  m_transModel.reset();
}

// ---- Messages.

BOOL CMainDlg::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId) {
  // Only message map 0 is handled here; other maps are reported as unhandled.
  if (mapId != 0) return FALSE;
  result = 0;
  CWndManager& wm = CWndManager::GetInstance();
  switch (msg) {
    case kTrayCallbackMessage:
      result = OnTrayNotify(wParam, lParam);
      return TRUE;
    case kMsgLoginErrorBox:
      if (m_autoLoginStarted) {
        // Cleared before the box opens: MessageBoxW runs its own message loop, and a second
        // message of this kind arriving meanwhile would otherwise open a second box.
        m_autoLoginStarted = 0;
        const std::wstring tip = m_userInfo ? m_userInfo->GetLastErrorTip() : std::wstring();
        MessageBoxW(m_hWnd, tip.c_str(), L"登录出错", MB_ICONERROR);
        ShowLoginWnd(false, nullptr);
      }
      return TRUE;
    case kMsgQuit:
    case WM_CLOSE:
      ExitApp();
      return TRUE;
    case kMsgShow: {
      const int state = LoginState();
      // State 5 does nothing here, although a click on the tray icon opens the login window for
      // it.
      if (state == 0 || state == 4) ShowLoginWnd(false, nullptr);
      else if (state == 2 && m_signedIn) ShowFamilyMain();
      return TRUE;
    }
    case kMsgLoginJson:
      // The text is a pointer into this process: never taken from another one.
      if (!InCrossProcessMessage() && wParam) wm.SetLoginJson(reinterpret_cast<const wchar_t*>(wParam));
      return TRUE;
    case WM_DESTROY:
      OnDestroy();
      // FALSE reports WM_DESTROY as unhandled, so default processing can still follow.
      return FALSE;
    case kMsgTransferBalloon: {
      static const wchar_t* const texts[] = {L"Veyra云盘正在为您上传文件,点我查看！", L"Veyra云盘正在为您下载文件,点我查看！",
                                             L"Veyra云盘同步盘正在为您上传文件！", L"网络异常！", L"网络链接，正在传输！"};
      // wParam is an index into texts and is checked because it comes with the message: 0 to 4
      // pick a text, 5 and above give an empty one. WPARAM is unsigned, so no lower bound is
      // needed.
      ShowBalloon(L"Veyra云盘", wParam < 5 ? texts[wParam] : L"", NIIF_INFO, 4000, true);
      return TRUE;
    }
    case kMsgMenuCommand:
      OnMenuCommand(static_cast<int>(wParam));
      return TRUE;
    case kMsgStopTrayBlink:
      browser::SetBlinkControlVisible(false);
      return TRUE;
    case kMsgRefreshSpeed:
      RefreshSpeeds();
      return TRUE;
    // This message and the next two reach the first instance from a second start: "popuptips", for
    // example, is forwarded as kMsgPopupTips.
    case kMsgPopupTips:
      wm.ShowToolTipWnd(true, 2, 0, std::wstring());
      return TRUE;
    case kMsgUpdateDownloading:
      wm.ShowToolTipWnd(true, 2, 0, L"提示：正在下载升级包，请稍后");
      return TRUE;
    case kMsgUpdateFailed:
      wm.ShowToolTipWnd(true, 2, 0, L"提示：升级包下载失败，请稍候再试。");
      return TRUE;
    case kMsgRefreshQrCode:
      RefreshQrCode();
      return TRUE;
    case kMsgBatchUpload:
      OnBatchUploads();
      return TRUE;
    default:
      break;
  }
  return CDlgBase::ProcessWindowMessage(hwnd, msg, wParam, lParam, result, mapId);
}

// The message carries no paths; they are collected here batch by batch. Empty batches are skipped,
// and without a user-info manager the batches taken are dropped.
void CMainDlg::OnBatchUploads() {
  for (auto& batch : TakeBatchUploads()) {
    if (batch.empty() || !m_userInfo) continue;
    auto paths = std::make_shared<UploadPathList>();
    for (auto& p : batch) paths->push_back(std::make_shared<std::wstring>(p));
    auto& manager = CommandFolderManager();
    if (!manager) manager = std::make_unique<CMyFolderManager>(std::string());
    // Set again for each batch because the manager outlives a single upload and holds a plain
    // pointer.
    manager->setUserInfoManager(m_userInfo.get());
    manager->DoUpload(paths);
    CWndManager::GetInstance().ShowFamilyMainWnd(0, true, true, true);
  }
}

// lParam holds the mouse or balloon event. Returns 0 for another icon's id or without a user-info
// manager, otherwise 1, even for events it ignores.
LRESULT CMainDlg::OnTrayNotify(WPARAM wParam, LPARAM lParam) {
  if (wParam != kTrayIconId || !m_userInfo) return 0;
  const int state = LoginState();
  switch (static_cast<UINT>(lParam)) {
    case NIN_BALLOONTIMEOUT:
      // The flags fall only with the last open balloon. With two open, the first time-out takes
      // the count from 2 to 1 and keeps them, the second from 1 to 0 and clears them. The test for
      // > 0 keeps a stray event from driving the count negative.
      if (m_openBalloons > 0 && --m_openBalloons == 0) m_transferBalloon = m_errorBalloon = false;
      break;
    case NIN_BALLOONUSERCLICK:
      // A click opens the transfer page only if it ends the last counted balloon and the latest
      // one shown was about transfers.
      if (m_openBalloons > 0 && --m_openBalloons == 0 && m_transferBalloon) {
        m_transferBalloon = false;
        CWndManager::GetInstance().ShowFamilyMainWnd(1, true, false, true);
      }
      break;
    case WM_LBUTTONUP:
      if (state == 2) {
        // State 2 can be seen before LoginComplete() has set m_signedIn; until then the click does
        // nothing.
        if (m_signedIn) ShowFamilyMain();
      } else if (SignedOut(state)) {
        ShowLoginWnd(false, nullptr);
      }
      break;
    case WM_LBUTTONDBLCLK:
      if (SignedOut(state)) ShowLoginWnd(false, nullptr);
      break;
    case WM_RBUTTONUP:
      ShowTrayMenu();
      break;
    default:
      break;
  }
  return 1;
}

void CMainDlg::ShowTrayMenu() {
  if (m_trayMenu && m_trayMenu->GetHWND() && plat::IsWindow(m_trayMenu->GetHWND()))
    plat::DestroyWindow(m_trayMenu->GetHWND());
  delete m_trayMenu;
  m_trayMenu = nullptr;
  const int state = LoginState();
  // During an automatic sign-in the menu appears in state 0 only, otherwise in any state but 1. In
  // state 3, for example, it is withheld while the mark is set and shown without it.
  const bool show = m_autoLoginStarted ? state == 0 : state != 1;
  if (!show) return;
  m_trayMenu = new CTrayMenu(m_userInfo.get(), m_hWnd);
  // m_pm has this dialog as its notifier since OnInitDialog(), which is how a chosen menu item
  // gets to Notify().
  m_trayMenu->SetParentManager(&m_pm);
  POINT pt{};
  plat::GetCursorPos(&pt);
  m_trayMenu->Init(nullptr, pt.x, pt.y);
  // A menu layout without this label is accepted; the name is then left out.
  if (CControlUI* nick = m_trayMenu->GetManager().FindControl(L"usernickname"))
    nick->SetText(GetCurUserShowName().c_str());
  m_trayMenu->Show();
}

// Names must match exactly, including case, and an unknown one gives 0, which Notify() drops. Two
// names share code 11, while "menu_advicefeedback" without the suffix is 14.
int CMainDlg::MenuCodeOf(const std::wstring& item) {
  static const struct {
    const wchar_t* name;
    int code;
  } kCodes[] = {
      {L"menu_login", 2},         {L"menu_shutdown", 1},      {L"menu_setting", 3},
      {L"menu_about", 4},         {L"menu_exit", 5},          {L"menu_open_main", 6},
      {L"menu_home", 7},          {L"menu_update", 8},        {L"menu_question", 9},
      {L"menu_new", 10},          {L"menu_feedback", 11},     {L"menu_advicefeedback_ov", 11},
      {L"menu_uploadlogs", 12},   {L"menu_advicefeedback", 14}, {L"menu_logout", 13},
      {L"menu_open_ov_web", 15},  {L"menu_open_downloadpath", 16}, {L"menu_upgrade", 17},
      {L"menu_setting_ov", 18},   {L"menu_help_ov", 19},      {L"menu_safe_logout", 21},
  };
  for (const auto& c : kCodes)
    if (item == c.name) return c.code;
  return 0;
}

void CMainDlg::Notify(TNotifyUI& msg) {
  // Only a chosen item is a command; hovering one is not.
  if (msg.sType != L"menuclick" || !msg.wParam) return;
  const int code = MenuCodeOf(reinterpret_cast<const wchar_t*>(msg.wParam));
  // Posted rather than called, so the menu's notification returns first: a command may close the
  // menu's window or delete its object. Only the number travels, not the pointer to the name.
  if (code) PostMessageW(m_hWnd, kMsgMenuCommand, static_cast<WPARAM>(code), 0);
}

void CMainDlg::OnMenuCommand(int code) {
  CWndManager& wm = CWndManager::GetInstance();
  switch (code) {
    case 2: ShowLoginWnd(false, nullptr); break;
    case 3: wm.ShowSettingWnd(0); break;
    case 4: wm.ShowAboutWnd(); break;
    case 5: wm.ConfirmExit(1); break;
    case 6: ShowFamilyMain(); break;
    case 9: OpenPageLink(L"question"); break;
    case 11: wm.OpenFeedbackWebPage(); break;
    case 12: wm.ShowUploadLogWnd(); break;
    case 13:
      // Windows close first, then the account signs out, and the new QR code is requested last
      // because ResetLoginState() clears the QR state.
      wm.CloseAllWnds();
      ResetLoginState();
      RefreshQrCode();
      break;
    case 14: wm.OpenUserFeedback(); break;
    case 15:
      if (auto& sso = CManagerHolder::GetInstance().GetSSOLoginManager()) sso->OpenSSOPage(SSO_Type_MainPage);
      break;
    case 16:
      if (m_settings) {
        auto trans = m_settings->GetTransSetItem();
        if (trans && trans->downloadPath && !trans->downloadPath->empty()) {
          // mkdir makes just the last folder of the path. Its result is ignored, as the folder
          // usually exists already.
          const std::string path = WideToUtf8(*trans->downloadPath);
          ::mkdir(path.c_str(), 0700);
          ShellOpenFile(*trans->downloadPath);
        }
      }
      break;
    case 17: StartUpdater(L"notauto_start"); break;
    case 19: OpenPageLink(L"help"); break;
    case 21: wm.ConfirmExit(0); break;
    default: break;
  }
}

// ---- Timers.

void CMainDlg::OnTimer(UINT_PTR id) {
  if (id == kTimerLoginPoll) {
    PollLoginState();
  } else if (id == kTimerTrayAnimation) {
    if (m_userInfo) CTrayStateTracker::GetInstance().Tick(2);
  } else if (id == kTimerQrRetry) {
    // Makes the timer fire once. It is stopped before the request, since a failure reported inside
    // GetQrCodeUUID() sets it again and a later KillTimer would cancel that retry.
    plat::KillTimer(m_hWnd, kTimerQrRetry);
    if (m_userLogin) m_userLogin->GetQrCodeUUID();
  }
}

// Runs every 500 ms and compares the state with the one seen last time. A signed-out state is
// reported to the tracker on each poll, state 2 only when it is newly entered.
void CMainDlg::PollLoginState() {
  if (!m_userInfo) return;
  const int state = LoginState();
  CTrayStateTracker& tracker = CTrayStateTracker::GetInstance();
  if (state == 1 || state == 3) {
    tracker.OnLoginState(state, 0);
  } else if (SignedOut(state)) {
    if (m_logoutPending) {
      // Cleared first, so one sign-out opens the login window once and not at each poll.
      m_logoutPending = false;
      ShowLoginWnd(false, nullptr);
    }
    tracker.OnLoginState(state, m_lastPolledState);
  } else if (state == 2 && m_lastPolledState != 2) {
    m_netConnected = true;
    tracker.EnableTransfer();
    tracker.OnLoginState(state, m_lastPolledState);
    auto model = CTransUIManager::GetTransUIManager();
    if (model && model->IsTransfering()) tracker.SetTransferState(model->IsErrorExist() ? 2 : 0);
  }
  // Must stay last: the branches above compare against the previous poll's value.
  m_lastPolledState = state;
}

// ---- Transfers.

void CMainDlg::UpdateTrayTransfer() {
  CTrayStateTracker& tracker = CTrayStateTracker::GetInstance();
  // A lost connection outranks any transfer state. Online, a running transfer sets state 1 and
  // starts the animation timer; otherwise the state is 2 with errors and 0 without, and the timer
  // stops.
  if (!m_netConnected) {
    plat::KillTimer(m_hWnd, kTimerTrayAnimation);
    tracker.OnConnectionChanged(false);
    return;
  }
  if (LoginState() != 2) return;
  auto model = CTransUIManager::GetTransUIManager();
  if (model && model->IsTransfering()) {
    tracker.SetTransferState(1);
    plat::SetTimer(m_hWnd, kTimerTrayAnimation, 500, nullptr);
  } else {
    tracker.SetTransferState(model && model->IsErrorExist() ? 2 : 0);
    plat::KillTimer(m_hWnd, kTimerTrayAnimation);
  }
}

// Callers pass 0 for a lost connection, 1 for transfer errors, 2 for a restored connection and 3
// for all transfers complete. Without a tray object the point stays at 0,0.
void CMainDlg::TransferTipAtTray(int kind) {
  POINT pt{};
  if (m_tray) m_tray->GetIconAnchor(&pt);
  if (CTransferTipWnd* tip = CWndManager::GetInstance().GetTransferTipWnd()) tip->ShowAt(pt.x, pt.y, kind);
}

void CMainDlg::ItemListInit(std::shared_ptr<TransTaskContextList> list) {
  auto current = CLumoraManager::Get().getCurFamilyUIInfo();
  // With no current family the check passes; otherwise the family's id must still be found in the
  // manager.
  const bool familyKnown = !current || CLumoraManager::Get().GetFamilyInfoEx(current->familyId);
  if (familyKnown && list) CWndManager::GetInstance().ShowFamilyMainWnd(0, true, true, true);
}

void CMainDlg::ErrorChanged(std::shared_ptr<unsigned long> count) {
  UpdateTrayTransfer();
  if (count && *count > 0) TransferTipAtTray(1);
}

void CMainDlg::TaskCountChanged(std::shared_ptr<unsigned long> count) {
  m_taskCount = count ? static_cast<int>(*count) : 0;
  CWndManager::GetInstance().RefreshTransferCount(m_taskCount);
  browser::UpdateTransferTabText(m_taskCount);
}

void CMainDlg::TransStateChanged(std::shared_ptr<TransState> state) {
  if (!state) return;
  // While transfers run, only the tray changes. The speeds, the shutdown check and the completion
  // tip belong to the moment they stop.
  if (state->transferring) {
    UpdateTrayTransfer();
    return;
  }
  RefreshSpeeds();
  UpdateTrayTransfer();
  ShutDownCheck();
  auto model = CTransUIManager::GetTransUIManager();
  // Needs at least one completed item, so a stop with nothing finished shows no tip.
  if (state->completed > 0 && model && model->IsAllComplete()) TransferTipAtTray(3);
}

void CMainDlg::SpeedChanged() { RefreshSpeeds(); }

void CMainDlg::NetConnectStateChanged(std::shared_ptr<unsigned long> connected) {
  if (!m_familyReady) return;
  CTrayStateTracker& tracker = CTrayStateTracker::GetInstance();
  // A null count is treated as disconnected.
  if (!connected || *connected == 0) {
    m_netConnected = false;
    plat::KillTimer(m_hWnd, kTimerTrayAnimation);
    tracker.OnConnectionChanged(false);
    UpdateTrayTransfer();
    TransferTipAtTray(0);
  } else {
    // Set before UpdateTrayTransfer(), which reads it and would otherwise still show the offline
    // state.
    m_netConnected = true;
    tracker.OnConnectionChanged(true);
    UpdateTrayTransfer();
    TransferTipAtTray(2);
  }
}

void CMainDlg::ShowTransToolTips(std::shared_ptr<TransToolTipsInfo> info) {
  // Index 0 picks the upload text and 1 the download text in the kMsgTransferBalloon handler.
  // Other kinds show nothing.
  if (info && info->kind == 0) SendMessageW(m_hWnd, kMsgTransferBalloon, info->upload ? 0 : 1, 0);
}

void CMainDlg::ShutDownCheck() {
  CShutDownManager shutdown;
  if (!shutdown.GetShutDownSwitch()) return;
  // Switched off before the window is shown, so one request leads to one shutdown window.
  shutdown.SetShutDownSwitch(false);
  CWndManager::GetInstance().ShowShutDownWnd();
}

// Works in units of 1024 bytes after dropping fractions of a byte: 0.5 gives "0KB/s", 512 gives
// "512B/s", 1536 gives "1.50KB/s" and 256000 gives "250.00KB/s".
std::wstring CMainDlg::FormatSpeedText(double bytesPerSecond) {
  const long long bytes = static_cast<long long>(bytesPerSecond);
  const double k = static_cast<double>(bytes) / 1024.0;
  char buf[64];
  if (k < 100) {
    if (k == 0) std::snprintf(buf, sizeof buf, "0KB/s");
    else if (k < 1) std::snprintf(buf, sizeof buf, "%dB/s", static_cast<int>(bytes));
    else std::snprintf(buf, sizeof buf, "%.2fKB/s", k);
  } else if (k >= 1048576 || k > 1024000) {
    // The larger unit takes over early, above 1000 of the smaller one, which keeps the number
    // short. 1025024 bytes are 1001 KB and give "0.98MB/s" from the branch below; above 1024000 KB
    // the text changes to G in the same way.
    std::snprintf(buf, sizeof buf, "%.2fG/s", k / 1048576);
  } else if (k >= 1024 || k > 1000) {
    std::snprintf(buf, sizeof buf, "%.2fMB/s", k / 1024);
  } else {
    std::snprintf(buf, sizeof buf, "%.2fKB/s", k);
  }
  return Utf8ToWide(buf);
}

void CMainDlg::RefreshSpeeds() {
  auto model = CTransUIManager::GetTransUIManager();
  if (!model) return;
  const std::wstring upload = FormatSpeedText(model->GetUploadSpeed());
  const std::wstring download = FormatSpeedText(model->GetDownloadSpeed());
  CWndManager::GetInstance().SetSpeedTexts(upload, download);
  browser::SetSpeedTexts(upload, download);
}

bool CMainDlg::ShowBalloon(const wchar_t* title, const wchar_t* text, DWORD icon, UINT timeout, bool transfer) {
  // False means nothing was shown and nothing counted. ShowNetErrorBalloon() relies on this to
  // keep its balloon due.
  if (!m_tray || !m_tray->ShowBalloon(title, text, icon, timeout)) return false;
  ++m_openBalloons;
  // The latest balloon decides what a click does: an error balloon shown after a transfer balloon
  // takes away the jump to the transfer page.
  if (transfer) {
    m_transferBalloon = true;
  } else {
    m_transferBalloon = false;
    m_errorBalloon = false;
  }
  return true;
}

// ---- Enterprise spaces (started only by the enterprise browser).

void CMainDlg::StopLastCorpSpaceComplete() {
  browser::SelectCorpSpace();
  auto corpId = CCorpManager::Get().getCurCoprId();
  // An unknown space has its information requested first; a known one is set up at once through
  // the switch manager.
  if (!CCorpManager::Get().GetCorpInfoEx(corpId)) {
    if (m_userInfo) m_userInfo->DoRequestCorpInfoEx();
  } else if (m_corpSwitch) {
    m_corpSwitch->InitNewCoprSpaceInfo();
  }
}

void CMainDlg::InitNewCorpSpaceComplete() {
  // The transfer state of the space just left is cleared before the new one loads.
  CTrayStateTracker::GetInstance().SetTransferState(0);
  browser::LoadCorpSpace();
  browser::ShowPackageExpiredPage(CCorpManager::Get().GetCorpInfoEx(CCorpManager::Get().getCurCoprId()));
}
