// Stand-ins for the main windows (see standin_main_windows.h).
#include "app/windows/standin_main_windows.h"

#include <algorithm>

#include "account/family_manager.h"
#include "app/app_util.h"
#include "app/manager_holder.h"
#include "app/top_menu.h"
#include "app/wnd_manager.h"
#include "net/session_manager.h"

using namespace DuiLib;
using namespace plat;

namespace {
// The family chooser's own message: enter the family chosen by a click.
constexpr UINT kMsgEnterFamily = WM_APP + 0x0201;
}  // namespace

// ---- The common frame.

CStandInWnd::CStandInWnd(const wchar_t* layout, const wchar_t* className)
    : m_layout(layout), m_className(className) {}

CStandInWnd::~CStandInWnd() {
  if (GetHWND() && IsWindow(GetHWND())) DestroyWindow(GetHWND());
}

void CStandInWnd::SetText(const wchar_t* name, const std::wstring& text) {
  if (CControlUI* c = m_pm.FindControl(name)) c->SetText(text.c_str());
}

LRESULT CStandInWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CREATE:
      if (!BuildFrameLayout(m_hWnd, m_pm, m_layout, this)) return -1;
      SetIcon(101);
      CreateFrameShadow(m_hWnd, m_shadow);
      OnCreated();
      return 0;
    case WM_HOTKEY:
      if (wParam == kHotKeyEscape) Close(IDCANCEL);
      break;
    default:
      if (uMsg == kMsgEnterFamily) {
        if (auto* chooser = dynamic_cast<CSelecteFamilyWndFrame*>(this)) chooser->UpdateFamilyInfo(2);
        return 0;
      }
      if (uMsg == kMsgMenuCommand && HasTopMenu()) {
        RunFamilyMenuCommand(static_cast<int>(wParam));
        return 0;
      }
      break;
  }
  return CWndFram::HandleMessage(uMsg, wParam, lParam);
}

void CStandInWnd::OnFinalMessage(HWND hWnd) {
  ReleaseFrameLayout(m_pm, this);
  CWndFram::OnFinalMessage(hWnd);
}

void CStandInWnd::Notify(TNotifyUI& msg) {
  const CStdString name = msg.pSender ? msg.pSender->GetName() : CStdString();
  if (msg.sType == L"click") {
    if (name == L"closebtn") {
      Close(IDCANCEL);
      return;
    }
    if (name == L"minbtn") {
      SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
      return;
    }
    if (name == L"menubtn" && HasTopMenu()) {
      RECT rc = msg.pSender->GetPos();
      POINT pt{rc.left, rc.bottom};
      ClientToScreen(m_hWnd, &pt);
      CTopMenu menu(this, m_hWnd);
      const int code = CTopMenu::CommandCodeOf(menu.Popup(nullptr, pt.x, pt.y).str());
      if (code) PostMessage(kMsgMenuCommand, static_cast<WPARAM>(code), 0);
      return;
    }
  }
  OnNotify(msg);
}

void RunFamilyMenuCommand(int code) {
  CWndManager& wm = CWndManager::GetInstance();
  switch (code) {
    case 3: wm.ShowSettingWnd(0); break;
    case 4: wm.ShowAboutWnd(); break;
    case 5: wm.ConfirmExit(1); break;
    case 11: wm.OpenFeedbackWebPage(); break;
    case 12: wm.ShowUploadLogWnd(); break;
    case 14: wm.OpenUserFeedback(); break;
    case 17: StartUpdater(L"notauto_start"); break;
    case 19: OpenPageLink(L"help"); break;
    case 21: wm.ConfirmExit(0); break;
    case 22: wm.SwitchFamily(); break;
    default: break;
  }
}

// ---- Sign-in.

CLoginWndFrame::CLoginWndFrame() : CStandInWnd(L"LoginWnd.xml", L"LoginWnd") {
  Create(nullptr, L"Lumora", WS_OVERLAPPEDWINDOW, 0, 0, 0, 400, 360);
  if (GetHWND()) CenterWindow();
}

void CLoginWndFrame::OnCreated() {
  auto& login = CManagerHolder::GetInstance().GetUserLoginManager();
  if (!login) return;
  // The remembered account, as the real window offers it.
  if (auto param = login->GetCurLoginParam(); param && param->loginName) SetText(L"account", *param->loginName);
}

void CLoginWndFrame::SetLoginError(int, const std::wstring& text) {
  SetText(L"errortip", text);
  if (CControlUI* c = Find(L"loginbtn")) c->SetEnabled(true);
}

void CLoginWndFrame::SetQrCodeState(int ready, int reason) {
  std::wstring text = ready ? L"二维码已就绪，请用手机扫码登录" : L"正在获取二维码...";
  if (!ready && reason == 7) text = L"二维码已过期，请刷新";
  else if (!ready && reason != 0) text = L"二维码获取失败，稍后自动重试";
  SetText(L"qrstate", text);
}

void CLoginWndFrame::SignIn() {
  auto& login = CManagerHolder::GetInstance().GetUserLoginManager();
  CControlUI* account = Find(L"account");
  CControlUI* password = Find(L"password");
  if (!login || !account || !password) return;
  if (account->GetText().IsEmpty() || password->GetText().IsEmpty()) {
    SetText(L"errortip", L"请输入账号和密码");
    return;
  }
  auto param = std::make_shared<LoginParam>();
  param->loginName = std::make_shared<std::wstring>(account->GetText().str());
  param->user = std::make_shared<std::wstring>(account->GetText().str());
  param->password = std::make_shared<std::wstring>(password->GetText().str());
  param->keepPassword = 1;
  param->autoLogin = 1;
  SetText(L"errortip", L"");
  if (login->DoLogin(param) != 0) {
    SetText(L"errortip", L"正在登录...");
    if (CControlUI* c = Find(L"loginbtn")) c->SetEnabled(false);
  }
}

void CLoginWndFrame::OnNotify(TNotifyUI& msg) {
  if (msg.sType == L"click" && msg.pSender && msg.pSender->GetName() == L"loginbtn") SignIn();
  else if (msg.sType == L"return") SignIn();
}

// ---- Family chooser.

CSelecteFamilyWndFrame::CSelecteFamilyWndFrame()
    : CStandInWnd(L"SelectFamilyWnd.xml", L"SelectFamilyWnd"),
      m_login(CManagerHolder::GetInstance().GetUserLoginManager()) {
  Create(nullptr, L"选择家庭云", WS_OVERLAPPEDWINDOW, 0, 0, 0, 440, 380);
  if (GetHWND()) CenterWindow();
  if (m_login) m_login->AddListener(this);
}

CSelecteFamilyWndFrame::~CSelecteFamilyWndFrame() {
  if (m_login) m_login->RemoveListener(this);
}

void CSelecteFamilyWndFrame::LoginFamilyComplete(void*) {
  if (!m_entering || !GetHWND() || !IsWindow(GetHWND())) return;
  m_entering = false;
  CWndManager::GetInstance().ShowFamilyMainWnd(0, true, true, true);
}

void CSelecteFamilyWndFrame::UpdateFamilyInfo(int mode) {
  m_mode = mode;
  auto* list = dynamic_cast<CContainerUI*>(Find(L"familylist"));
  if (list) {
    // Removed rows go at once (the list is never rebuilt inside a row's own event).
    list->SetDelayedDestroy(false);
    list->RemoveAll();
  }
  auto families = CLumoraManager::Get().getCurFamilyListInfo();
  const int count = families ? static_cast<int>(families->size()) : 0;
  if (mode == 2) {
    auto current = CLumoraManager::Get().getCurFamilyUIInfo();
    std::wstring name = current && current->remarkName ? *current->remarkName : std::wstring();
    SetText(L"status", L"正在进入「" + name + L"」...");
    // Asked once however often the chooser is told; without a session
    // nothing is asked, so the next time it is told asks again.
    if (!m_entering && m_login && eRestAPI::SessionManager::Get()->GetSession()) {
      m_login->RequestFamilyInfo();
      m_entering = true;
    }
  } else if (count == 0) {
    SetText(L"status", L"您还没有可用的家庭云");
  } else if (mode == 0) {
    SetText(L"status", L"家庭云已过期，暂时无法进入");
  } else {
    SetText(L"status", L"请选择要进入的家庭云");
  }
  if (!list) return;
  for (int i = 0; i < count; ++i) {
    const auto& f = (*families)[static_cast<size_t>(i)];
    auto* row = new CButtonUI();
    row->SetName((L"family_" + std::to_wstring(i)).c_str());
    row->SetText(f && f->remarkName ? f->remarkName->c_str() : L"");
    row->SetFixedHeight(40);
    row->SetAttribute(L"normalimage", L"file='common/btn_normal.png' corner='5,5,5,5'");
    row->SetAttribute(L"hotimage", L"file='common/btn_hot.png' corner='5,5,5,5'");
    row->SetAttribute(L"pushedimage", L"file='common/btn_pushed.png' corner='5,5,5,5'");
    row->SetAttribute(L"align", L"left");
    row->SetAttribute(L"textpadding", L"16,0,0,0");
    row->SetTag(static_cast<UINT_PTR>(i));
    row->SetEnabled(mode != 0);
    list->Add(row);
  }
  m_pm.UpdateControlNames(list);
}

void CSelecteFamilyWndFrame::OnNotify(TNotifyUI& msg) {
  if (msg.sType != L"click" || !msg.pSender) return;
  if (!msg.pSender->GetName().str().starts_with(L"family_")) return;
  auto families = CLumoraManager::Get().getCurFamilyListInfo();
  const auto index = static_cast<size_t>(msg.pSender->GetTag());
  if (!families || index >= families->size()) return;
  CLumoraManager::Get().setCurFamilyUIInfo((*families)[index]);
  // The clicked row is part of the list about to be rebuilt: later.
  PostMessage(kMsgEnterFamily, 0, 0);
}

// ---- Family main window.

CFMMainWndFrame::CFMMainWndFrame() : CStandInWnd(L"FamilyMainWnd.xml", L"FMMainWnd") {
  Create(nullptr, L"Veyra云盘", WS_OVERLAPPEDWINDOW, 0, 0, 0, 720, 480);
  if (GetHWND()) CenterWindow();
}

void CFMMainWndFrame::OnCreated() {
  auto current = CLumoraManager::Get().getCurFamilyUIInfo();
  SetText(L"familyname", current && current->remarkName ? *current->remarkName : std::wstring(L"家庭云"));
  SetText(L"username", GetCurUserShowName());
  RefreshSpeeds(CWndManager::GetInstance().GetUploadSpeedText(), CWndManager::GetInstance().GetDownloadSpeedText());
}

bool CFMMainWndFrame::UploadPaths(HWND) {
  ++m_pickerCalls;
  return s_pickerAnswer;
}

void CFMMainWndFrame::RefreshTransferCount(int count) {
  SetText(L"transfercount", count > 0 ? L"传输中 " + std::to_wstring(count) + L" 项" : L"没有进行中的传输");
}

void CFMMainWndFrame::RefreshSpeeds(const std::wstring& upload, const std::wstring& download) {
  SetText(L"uploadspeed", L"上传 " + upload);
  SetText(L"downloadspeed", L"下载 " + download);
}

// ---- Tray-side pop-ups.

CEToolTipWndFrame::CEToolTipWndFrame(int kind) : CStandInWnd(L"ToolTipWnd.xml", L"EToolTipWnd"), m_kind(kind) {
  Create(nullptr, L"", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, 0, 0, 280, 110);
}

void CEToolTipWndFrame::SetTransferTip(int state, const std::wstring& fileName) {
  std::wstring text = state == 1 ? L"正在传输文件" : L"传输已暂停";
  if (!fileName.empty()) text += L"：" + fileName;
  SetText(L"tiptext", text);
}

void CEToolTipWndFrame::SetTipText(const std::wstring& text) {
  if (!text.empty()) SetText(L"tiptext", text);
}

std::wstring CEToolTipWndFrame::TipText() {
  CControlUI* c = Find(L"tiptext");
  return c ? c->GetText().str() : std::wstring();
}

void CEToolTipWndFrame::ShowPopup(bool show, bool takeFocus) {
  if (!GetHWND()) return;
  if (show) ShellTraySideWindow(true);
  ShowWindow(show, takeFocus);
}

CTransferTipWnd::CTransferTipWnd() : CStandInWnd(L"TransferTipWnd.xml", L"TransferTipWnd") {
  Create(nullptr, L"", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, 0, 0, 260, 72);
  if (GetHWND()) ShellTraySideWindow(true);
}

const wchar_t* CTransferTipWnd::TextOfKind(int kind) {
  switch (kind) {
    case 0: return L"网络连接已断开，传输已暂停";
    case 1: return L"有文件传输失败，点击查看";
    case 2: return L"网络已恢复，继续传输";
    case 3: return L"全部传输已完成";
    default: return L"";
  }
}

void CTransferTipWnd::ShowAt(int x, int y, int kind) {
  if (!GetHWND()) return;
  m_kind = kind;
  SetText(L"tiptext", TextOfKind(kind));
  RECT rc{};
  GetWindowRect(m_hWnd, &rc);
  const int w = rc.right - rc.left;
  const int h = rc.bottom - rc.top;
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int left = std::clamp(x - w / 2, static_cast<int>(work.left), std::max<int>(work.left, work.right - w));
  const int top = std::clamp(y - h, static_cast<int>(work.top), std::max<int>(work.top, work.bottom - h));
  SetWindowPos(m_hWnd, HWND_TOPMOST, left, top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
  ShowWindow(true, false);
}

