// The message box (see message_box_wnd.h).
#include "app/message_box_wnd.h"

using namespace DuiLib;
using namespace plat;

// The message and button kind are stored before Create, because WM_CREATE reads them while Create
// is still running. Null texts become empty.
CMessageBoxWnd::CMessageBoxWnd(HWND owner, const wchar_t* title, const wchar_t* message, int, int buttonKind)
    : m_title(title ? title : L""), m_message(message ? message : L""), m_buttonKind(buttonKind) {
  Create(owner, L"MessageBoxWnd", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_WINDOWEDGE, 0, 0, 308, 180);
  if (GetHWND()) CenterWindow();
}

CMessageBoxWnd::~CMessageBoxWnd() {
  // Covers a box whose window still exists, such as one deleted without DoModal.
  if (GetHWND() && IsWindow(GetHWND())) DestroyWindow(GetHWND());
}

// Kind 4, for example, shows page 2; a kind not listed falls back to page 0.
int CMessageBoxWnd::PageOfKind(int buttonKind) {
  switch (buttonKind) {
    case 2: return 1;
    case 4: return 2;
    case 16: return 3;
    default: return 0;
  }
}

int CMessageBoxWnd::DoModal() {
  // A box whose window could not be made returns its initial -1 here without waiting.
  if (!GetHWND() || !IsWindow(GetHWND())) return m_result;
  ShowModal();
  return m_result;
}

LRESULT CMessageBoxWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_CREATE) {
    // Returning -1 from WM_CREATE makes the window's creation fail.
    if (!BuildFrameLayout(m_hWnd, m_pm, L"MessageBoxWnd.xml", this)) return -1;
    RECT rc{};
    GetClientRect(m_hWnd, &rc);
    m_pm.GetRoot()->SetPos(rc);
    m_info = m_pm.FindControl(L"information");
    if (m_info) m_info->SetText(m_message);
    m_buttonPage = static_cast<CTabLayoutUI*>(m_pm.FindControl(L"message_btn_page"));
    if (m_buttonPage) {
      m_buttonPage->SelectItem(PageOfKind(m_buttonKind));
      m_buttonPage->SetFocus();
    }
    SetIcon(101);
    CreateFrameShadow(m_hWnd, m_shadow);
    return 0;
  }
  if (uMsg == WM_HOTKEY) {
    if (wParam == kHotKeyEnter) {
      // Set before Close, because DoModal returns m_result and not the code passed to Close.
      m_result = 1;
      Close(IDOK);
    } else if (wParam == kHotKeyEscape) {
      m_result = 2;
      Close(IDCANCEL);
    }
  }
  return CWndFram::HandleMessage(uMsg, wParam, lParam);
}

void CMessageBoxWnd::OnFinalMessage(HWND hWnd) {
  ReleaseFrameLayout(m_pm, this);
  CWndFram::OnFinalMessage(hWnd);
}

void CMessageBoxWnd::Notify(TNotifyUI& msg) {
  // The sender must be checked first, as its name selects the result.
  if (msg.sType != L"click" || !msg.pSender) return;
  const CStdString name = msg.pSender->GetName();
  if (name == L"okbtn") {
    m_result = 1;
    Close(IDOK);
  } else if (name == L"cancelbtn" || name == L"closebtn") {
    m_result = 2;
    Close(IDCANCEL);
  }
}
