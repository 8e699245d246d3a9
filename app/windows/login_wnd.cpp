// The sign-in window (see login_wnd.h).
#include "app/windows/login_wnd.h"

#include <cwchar>
#include <filesystem>
#include <system_error>

#include "app/app_util.h"
#include "app/manager_holder.h"
#include "app/message_box_wnd.h"
#include "app/wnd_manager.h"
#include "core/env.h"
#include "core/pathutil.h"
#include "core/strutil.h"
#include "kitext/combo_ex.h"
#include "kitext/edit_combo.h"

using namespace DuiLib;
using namespace plat;

namespace {

// Also the number of timer ticks: nine that show a number and a tenth that ends the countdown.
constexpr int kCountdownSeconds = 10;
constexpr const wchar_t* kQrFailImage = L"file='Login/code_fail.png'";

// A notification may come without a sender, so that is tested before the name.
bool Named(const TNotifyUI& msg, const wchar_t* name) { return msg.pSender && msg.pSender->GetName() == name; }

// A control that is missing from the layout reads as an empty text, so callers need no check of
// their own.
std::wstring ControlText(CControlUI* c) { return c ? c->GetText().str() : std::wstring(); }

void SetOption(COptionUI* option, bool selected) {
  if (option) option->Selected(selected, true, true);
}

void ShowControl(CControlUI* c, bool show) {
  if (c) c->SetVisible(show);
}

}  // namespace

// ---- Controller.

CLoginController::CLoginController(CLoginWndFrame* wnd)
    : m_login(CManagerHolder::GetInstance().GetUserLoginManager()), m_wnd(wnd) {
  // Paired with the destructor, which takes the listener off the same stored manager, even if the
  // holder has another one by then.
  if (m_login) m_login->AddListener(this);
}

CLoginController::~CLoginController() {
  if (m_login) m_login->RemoveListener(this);
}

// The controller is made before the window has its controls, so these pointers arrive later from
// InitWindow. Any of them may be null when the layout lacks the control, hence the checks where
// they are used.
void CLoginController::Bind(CEditComboUI* combo, CControlUI* password, COptionUI* autoLogin, COptionUI* keepPassword) {
  m_combo = combo;
  m_password = password;
  m_autoLogin = autoLogin;
  m_keepPassword = keepPassword;
}

void CLoginController::StartLogin(const std::wstring& account, const std::wstring& password, bool autoLogin,
                                  bool keepPassword) {
  auto login = CManagerHolder::GetInstance().GetUserLoginManager();
  if (!login) return;
  auto param = std::make_shared<LoginParam>();
  // The typed account serves as both loginName and user, each with its own string, so changing one
  // leaves the other alone.
  param->loginName = std::make_shared<std::wstring>(account);
  param->user = std::make_shared<std::wstring>(account);
  param->password = std::make_shared<std::wstring>(password);
  param->autoLogin = autoLogin ? 1 : 0;
  param->keepPassword = keepPassword ? 1 : 0;
  login->DoLogin(param);
}

// Asks first, then drops the saved login and its row in the combo. The row removed is the selected
// one, so the account passed in must be the current selection, as it is when HandleMessage calls
// this.
void CLoginController::ConfirmDeleteAccount(const std::wstring& account) {
  auto login = CManagerHolder::GetInstance().GetUserLoginManager();
  if (!login) return;
  const std::wstring prompt = L"是否删除" + account + L"登录记录?";
  auto* box = new CMessageBoxWnd(m_wnd ? m_wnd->GetHWND() : nullptr, L"用户信息", prompt.c_str(), 0, 8);
  // A function set by a test answers in place of the modal box, which would otherwise wait for a
  // person.
  const int answer = BoxAnswerForTest() ? BoxAnswerForTest()(*box) : box->DoModal();
  delete box;
  if (answer != 1) return;
  login->DeleteLoginName(std::make_shared<std::wstring>(account));
  if (!m_combo) return;
  m_combo->RemoveAt(m_combo->GetCurSel());
  // Text left in the combo belongs to an account that is still in use there, so its password and
  // options stay as they are.
  if (!m_combo->GetText().IsEmpty()) return;
  if (m_password) m_password->SetText(L"");
  SetOption(m_autoLogin, false);
  SetOption(m_keepPassword, false);
}

std::function<int(CMessageBoxWnd&)>& CLoginController::BoxAnswerForTest() {
  static std::function<int(CMessageBoxWnd&)> answer;
  return answer;
}

void CLoginController::CloseWindow() {
  // Posted and not sent, so the login callback returns without waiting for the window to close.
  if (m_wnd && m_wnd->GetHWND() && IsWindow(m_wnd->GetHWND())) PostMessageW(m_wnd->GetHWND(), WM_CLOSE, 0, 0);
}

void CLoginController::LoginFamilyComplete(void*) { CloseWindow(); }

void CLoginController::ShowFamilyList(void*) { CloseWindow(); }

void CLoginController::LoginFailed(std::shared_ptr<LoginFailedInfo> info) {
  if (!info || !info->tip || !m_wnd) return;
  // Only the two timeouts start a countdown. Their first text gets "（10）" here, because the timer
  // shows its first number, 9, a second later.
  const bool timeout = info->kind == LoginTip_TimeoutOnline || info->kind == LoginTip_TimeoutOffline;
  const std::wstring shown = timeout ? *info->tip + L"（10）" : *info->tip;
  if (info->tip->empty()) return;
  m_wnd->ShowLoginError(shown, info->kind);
  // Gets the tip without the number, since each step adds its own.
  if (timeout) m_wnd->StartRetryCountdown(*info->tip);
}

// ---- Window.

CLoginWndFrame::CLoginWndFrame() {
  // Added under the key that Controller() looks up, and before the window is created, so that
  // InitWindow can hand its controls over.
  AddController(std::make_shared<CLoginController>(this), &kLoginManagerKey);
  Initialize();
}

CLoginWndFrame::~CLoginWndFrame() {
  // The controllers go while the window still exists; the login controller's destructor also ends
  // its listening for login events.
  RemoveAllControllers();
  if (GetHWND() && IsWindow(GetHWND())) DestroyWindow(GetHWND());
}

int& CLoginWndFrame::QrCounter() {
  // One counter for all sign-in windows of the process, so two windows never use the same picture
  // name in one run.
  static int counter = 0;
  return counter;
}

void CLoginWndFrame::CreateWnd() {
  // The same 600 by 450 is passed to Create below; change both together or the window is off
  // centre.
  const CPoint pt = CenterWindowPoint(600, 450);
  Create(nullptr, L"登录-Lumora", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_TOPMOST | WS_EX_WINDOWEDGE, pt.x, pt.y, 600,
         450);
  if (GetHWND()) SetIcon(101);
}

std::shared_ptr<CLoginController> CLoginWndFrame::Controller() const {
  // Null when nothing is stored under the key or it has another type, so callers test the result.
  return std::dynamic_pointer_cast<CLoginController>(GetController(&kLoginManagerKey));
}

LRESULT CLoginWndFrame::OnCreate() {
  // Returning -1 from WM_CREATE makes Windows give up creating the window. InitWindow has to wait
  // for this call, as it looks up controls of the layout built here.
  if (!BuildFrameLayout(m_hWnd, m_pm, L"Login.xml", this)) return -1;
  CreateFrameShadow(m_hWnd, m_shadow);
  InitWindow();
  return 0;
}

void CLoginWndFrame::InitWindow() {
  // The same control is kept twice: the plain pointer serves to compare senders and read the text
  // even if the cast on the next line gives null.
  m_comboControl = m_pm.FindControl(L"UserCombo");
  m_combo = dynamic_cast<CEditComboUI*>(m_pm.FindControl(L"UserCombo"));
  m_password = m_pm.FindControl(L"PassWordEdit");
  // The spelling has to match the layout, and Notify compares with the same name.
  m_autoLogin = dynamic_cast<COptionUI*>(m_pm.FindControl(L"AtuoLogin"));
  m_keepPassword = dynamic_cast<COptionUI*>(m_pm.FindControl(L"KeepPwd"));
  m_loginBtn = m_pm.FindControl(L"Login");
  m_errorTips = m_pm.FindControl(L"errorTips");
  m_errorIcon = m_pm.FindControl(L"errorTips_icon");
  m_errorBtn = m_pm.FindControl(L"errorTips_btn");
  m_createOvBtn = m_pm.FindControl(L"errorTips_createOV_btn");
  m_scanImage = m_pm.FindControl(L"scanimage");
  m_noNetwork = m_pm.FindControl(L"nonetwork");
  m_scanInvalid = m_pm.FindControl(L"scaninvalid");
  m_refreshScan = m_pm.FindControl(L"refreshscanbtn");
  if (auto controller = Controller()) controller->Bind(m_combo, m_password, m_autoLogin, m_keepPassword);
  SetLoginEnabled(false);

  // The remembered accounts, so that one can be picked or forgotten; the
  // current one is filled in.
  auto login = CManagerHolder::GetInstance().GetUserLoginManager();
  if (!login || !m_combo) return;
  if (auto list = login->GetLoginParamList()) {
    for (const auto& param : *list) {
      if (!param || !param->loginName || param->loginName->empty()) continue;
      auto* row = new CComboElementUI();
      row->SetText(param->loginName->c_str());
      row->SetFixedHeight(30);
      m_combo->Add(row);
    }
  }
  auto current = login->GetCurLoginParam();
  if (current && current->loginName && !current->loginName->empty()) {
    m_combo->SetText(current->loginName->c_str());
    // Comes after the button was disabled above, and enables it again if this account has a saved
    // entry.
    FillSavedLogin(*current->loginName);
  }
}

LRESULT CLoginWndFrame::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CREATE:
      return OnCreate();
    case WM_KEYDOWN:
      if (wParam == VK_RETURN) StartLogin();
      return 0;
    case WM_HOTKEY:
      // Enter pressed while a control of the kit has the focus.
      if (wParam == kHotKeyEnter) {
        StartLogin();
        return 0;
      }
      break;
    case WM_TIMER:
      // Goes on to the base class as well, so timers with other ids are still handled there.
      if (wParam == kCountdownTimer) CountdownStep();
      break;
    case WM_MOVING:
      if (IsWindowVisible(m_hWnd)) m_pm.SetMainMonitor(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST));
      break;
    case kMsgDeleteAccount: {
      auto controller = Controller();
      // The account is read only now, when the posted message arrives, so it is the combo's
      // selection of this moment.
      if (controller && m_combo) controller->ConfirmDeleteAccount(m_combo->GetSelText().str());
      return 0;
    }
    default:
      break;
  }
  return CWndFram::HandleMessage(uMsg, wParam, lParam);
}

void CLoginWndFrame::OnFinalMessage(HWND hWnd) {
  // Stopped before the layout is released, so no countdown step can reach controls that are gone.
  KillTimer(hWnd, kCountdownTimer);
  ReleaseFrameLayout(m_pm, this);
  CWndFram::OnFinalMessage(hWnd);
}

void CLoginWndFrame::Notify(TNotifyUI& msg) {
  const CStdString& type = msg.sType;
  if (type == L"windowinit") {
    OnWindowInit();
  } else if (type == L"itemdelete") {
    // Posted so that the combo finishes its own notification first; the handler opens a modal box
    // and may remove the very row that raised this.
    if (Controller() && m_combo) PostMessageW(m_hWnd, kMsgDeleteAccount, 0, 0);
  } else if (type == L"click") {
    if (Named(msg, L"AtuoLogin")) {
      // The click is reported before the option changes, so "not selected" means it is about to be
      // switched on. Automatic sign-in needs a kept password, so that option goes on too; the
      // branch below does the reverse when the password is no longer kept.
      if (m_autoLogin && !m_autoLogin->IsSelected()) SetOption(m_keepPassword, true);
    } else if (Named(msg, L"KeepPwd")) {
      if (m_keepPassword && m_keepPassword->IsSelected()) SetOption(m_autoLogin, false);
    } else if (Named(msg, L"JoinIn")) {
      OpenPageLink(L"web_site_register");
    } else if (Named(msg, L"Login")) {
      StartLogin();
    } else if (Named(msg, L"Retrieve")) {
      OpenPageLink(L"web_site_getpwd");
    } else if (msg.pSender && msg.pSender == m_refreshScan) {
      // The null test in the condition matters: without it a notification with no sender would
      // match a refresh button missing from the layout.
      CWndManager::GetInstance().RequestQrCodeRefresh();
    } else if (Named(msg, L"minbtn")) {
      SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (Named(msg, L"closebtn")) {
      // Only hides the window; it is the controller's CloseWindow that posts WM_CLOSE.
      ShowWindow(false, false);
    } else if (Named(msg, L"errorTips_createOV_btn")) {
      OpenPageLink(L"web_site");
    }
  } else if (type == L"setfocus") {
    // Shows an error stored by SetLoginError. The flag is cleared afterwards, so going back to the
    // field later doesn't bring the tip up again.
    if (Named(msg, L"UserCombo") && m_errorPending && !m_text.empty()) {
      ShowErrorTip(m_text, m_errorKind, true);
      m_errorPending = false;
    }
  } else if (type == L"itemselect" || type == L"textchanged") {
    UpdateLoginButton(msg.pSender);
  } else if (type == L"return") {
    // Enter inside the password field.
    StartLogin();
  }
}

void CLoginWndFrame::UpdateLoginButton(CControlUI* sender) {
  // While the countdown runs, typing neither hides its message nor enables the button.
  if (m_countdown) return;
  // The person answers the error by changing what they typed.
  if (sender && (sender == m_comboControl || sender == m_password)) {
    ShowErrorTip(std::wstring(), 0, false);
    ShowControl(m_createOvBtn, false);
  }
  SetLoginEnabled(!ControlText(m_comboControl).empty() && !ControlText(m_password).empty());
  // Last on purpose: for a changed account it overrides the state set just above, depending on
  // whether the account has a saved entry.
  if (sender && sender == m_comboControl) FillSavedLogin(ControlText(m_comboControl));
}

void CLoginWndFrame::SetLoginEnabled(bool enabled) {
  if (m_loginBtn) m_loginBtn->SetEnabled(enabled);
}

void CLoginWndFrame::StartLogin() {
  if (m_errorTips) m_errorTips->SetFocus();
  auto controller = Controller();
  if (!controller) return;
  controller->StartLogin(ControlText(m_comboControl), ControlText(m_password),
                         m_autoLogin && m_autoLogin->IsSelected(), m_keepPassword && m_keepPassword->IsSelected());
}

// Brings password, options and button in line with what is stored for the account. An unknown or
// empty account clears all of them, so no password of the previous account stays in the field.
void CLoginWndFrame::FillSavedLogin(const std::wstring& account) {
  auto login = CManagerHolder::GetInstance().GetUserLoginManager();
  std::shared_ptr<LoginParam> entry;
  if (login) entry = login->GetCurLoginParam(std::make_shared<std::wstring>(account));
  if (entry && !account.empty()) {
    if (entry->keepPassword) {
      SetOption(m_keepPassword, true);
      if (m_password) m_password->SetText(entry->password ? entry->password->c_str() : L"");
      SetOption(m_autoLogin, entry->autoLogin != 0);
    } else {
      SetOption(m_keepPassword, false);
      if (m_password) m_password->SetText(L"");
      SetOption(m_autoLogin, false);
    }
    SetLoginEnabled(true);
    return;
  }
  if (m_password) m_password->SetText(L"");
  SetOption(m_autoLogin, false);
  SetOption(m_keepPassword, false);
  SetLoginEnabled(false);
}

// Stores the error without showing it; Notify does that when the account field next gets the
// focus.
void CLoginWndFrame::SetLoginError(const std::wstring& text, int kind) {
  m_text = text;
  m_errorKind = kind;
  m_errorPending = true;
}

// Hiding leaves the button for kind 6 alone, which UpdateLoginButton therefore hides itself.
// Showing starts by hiding it, so it can't remain from an earlier error, and ends by disabling
// sign-in.
void CLoginWndFrame::ShowErrorTip(const std::wstring& text, int kind, bool show) {
  if (!show) {
    ShowControl(m_errorIcon, false);
    if (m_errorTips) {
      m_errorTips->SetText(L"");
      m_errorTips->SetVisible(false);
    }
    ShowControl(m_errorBtn, false);
    return;
  }
  ShowControl(m_createOvBtn, false);
  ShowControl(m_errorIcon, true);
  if (m_errorTips) {
    m_errorTips->SetText(text.c_str());
    m_errorTips->SetVisible(true);
  }
  ShowControl(m_errorBtn, kind == 5);
  if (kind == 6) {
    if (!m_createOvBtn) return;
    m_createOvBtn->SetVisible(true);
  }
  SetLoginEnabled(false);
}

void CLoginWndFrame::StartRetryCountdown(const std::wstring& text) {
  // Replaces a text stored by SetLoginError, as both use the same member.
  m_text = text;
  m_step = 1;
  m_countdown = true;
  // A second call while the timer runs replaces it and starts again from the first step.
  SetTimer(m_hWnd, kCountdownTimer, 1000, nullptr);
}

// One call a second. With m_step at 1 the first shows 10 - 1 = 9, the ninth shows 1, and the tenth
// finds m_step at 10 and ends the countdown.
void CLoginWndFrame::CountdownStep() {
  if (m_step < kCountdownSeconds) {
    wchar_t shown[512];
    std::swprintf(shown, 512, L"%ls（%d）", m_text.c_str(), kCountdownSeconds - m_step);
    ShowErrorTip(shown, 3, true);
    ++m_step;
    return;
  }
  KillTimer(m_hWnd, kCountdownTimer);
  m_countdown = false;
  // This disables the sign-in button like any shown error, so the button must be enabled after it
  // and not before.
  ShowErrorTip(m_text, 3, true);
  if (m_errorTips && m_errorTips->GetParent()) {
    CControlUI* parent = m_errorTips->GetParent();
    // Setting the position it already has makes the parent lay out its children again, now for the
    // text without the number.
    parent->SetPos(parent->GetPos());
  }
  SetLoginEnabled(true);
  // An empty text also keeps the focus branch in Notify from showing this message again.
  m_text.clear();
}

void CLoginWndFrame::RefreshQrCodeImage(bool ok, int reason) {
  if (!m_scanImage || !m_noNetwork || !m_scanInvalid) return;
  if (ok && reason == 0) {
    const std::wstring folder = GetAppDataFolder(true);
    if (folder.empty()) return;
    wchar_t name[64];
    // The first picture becomes QrCodeImage0.jpeg, the next QrCodeImage1.jpeg. A new name each
    // time keeps the kit from showing a picture it has cached under an earlier one.
    std::swprintf(name, 64, L"QrCodeImage%d.jpeg", QrCounter()++);
    const std::filesystem::path from = ToFsPath(folder + L"QrCodeImage.jpeg");
    const std::filesystem::path to = ToFsPath(folder + name);
    std::error_code ec;
    // The counter starts at 0 in each run, so a file of this name may be left from an earlier one.
    // The result doesn't matter: rename sets ec anew, and only that is tested.
    std::filesystem::remove(to, ec);
    std::filesystem::rename(from, to, ec);
    // Without a new picture the last one stays (a second window shown for
    // the same code finds the file already moved).
    if (!ec) m_qrImage = folder + name;
    if (!m_qrImage.empty()) m_scanImage->SetBkImage((L"file='" + m_qrImage + L"'").c_str());
    m_scanImage->NeedParentUpdate();
    m_noNetwork->SetVisible(false);
    m_scanInvalid->SetVisible(false);
    return;
  }
  m_scanImage->SetBkImage(kQrFailImage);
  // Reason 7 shows the expired-code panel and any other reason but 0 the network panel. A failure
  // with reason 0 shows neither, just the failure picture.
  if (reason == 7) {
    m_noNetwork->SetVisible(false);
    m_scanInvalid->SetVisible(true);
  } else if (reason != 0) {
    m_noNetwork->SetVisible(true);
    m_scanInvalid->SetVisible(false);
  } else {
    m_noNetwork->SetVisible(false);
    m_scanInvalid->SetVisible(false);
  }
}
