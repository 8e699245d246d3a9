// Stand-ins for the main windows (see standin_main_windows.h).
#include "app/windows/standin_main_windows.h"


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

// Messages that DestroyWindow sends during destruction still reach this class's overrides, but no
// longer a derived class's, whose part of the object is already gone.
CStandInWnd::~CStandInWnd() {
  if (GetHWND() && IsWindow(GetHWND())) DestroyWindow(GetHWND());
}

// A name the layout doesn't have is passed over silently.
void CStandInWnd::SetText(const wchar_t* name, const std::wstring& text) {
  if (CControlUI* c = m_pm.FindControl(name)) c->SetText(text.c_str());
}

LRESULT CStandInWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CREATE:
      // Returning -1 makes window creation fail, so the creator must check GetHWND(). The layout
      // comes before OnCreated because SetText looks its controls up in m_pm.
      if (!BuildFrameLayout(m_hWnd, m_pm, m_layout, this)) return -1;
      SetIcon(101);
      CreateFrameShadow(m_hWnd, m_shadow);
      OnCreated();
      return 0;
    case WM_HOTKEY:
      if (wParam == kHotKeyEscape) Close(IDCANCEL);
      break;
    default:
      // The code posted by Notify arrives here; without a top menu the message goes on to the base
      // like any other.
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
  // A null sender gives an empty name, which matches none of the buttons below.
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
      // Posted, not run here, so the menu object and this click handler are finished before the
      // command starts. Code 0 posts nothing.
      if (code) PostMessage(kMsgMenuCommand, static_cast<WPARAM>(code), 0);
      return;
    }
  }
  OnNotify(msg);
}

// Codes not listed are ignored.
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
  // WM_CREATE arrives inside this call. Made from this constructor's body, it reaches this class's
  // OnCreated; from the base constructor it would reach the empty one.
  Create(nullptr, L"Veyra云盘", WS_OVERLAPPEDWINDOW, 0, 0, 0, 720, 480);
  if (GetHWND()) CenterWindow();
}

void CFMMainWndFrame::OnCreated() {
  auto current = CLumoraManager::Get().getCurFamilyUIInfo();
  // The default name stands in when there is no current family or its remarkName is null.
  SetText(L"familyname", current && current->remarkName ? *current->remarkName : std::wstring(L"家庭云"));
  SetText(L"username", GetCurUserShowName());
  RefreshSpeeds(CWndManager::GetInstance().GetUploadSpeedText(), CWndManager::GetInstance().GetDownloadSpeedText());
}

bool CFMMainWndFrame::UploadPaths(HWND) {
  // The count is per window, while the answer is static and shared by all of them until set again.
  ++m_pickerCalls;
  return s_pickerAnswer;
}

void CFMMainWndFrame::RefreshTransferCount(int count) {
  // A count of 3 shows "传输中 3 项"; zero or a negative count shows the idle text.
  SetText(L"transfercount", count > 0 ? L"传输中 " + std::to_wstring(count) + L" 项" : L"没有进行中的传输");
}

void CFMMainWndFrame::RefreshSpeeds(const std::wstring& upload, const std::wstring& download) {
  SetText(L"uploadspeed", L"上传 " + upload);
  SetText(L"downloadspeed", L"下载 " + download);
}

