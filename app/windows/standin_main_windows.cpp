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

CListViewController& CListViewController::GetInstance() {
  static CListViewController controller;
  return controller;
}
