// The uninstaller's message box (see remover_box.h).
#include "remover/remover_box.h"

#include "core/log.h"
#include "kitext/register.h"
#include "platform/win/backend.h"

using namespace DuiLib;
using namespace plat;

namespace remover {

bool BuildRemoverLayout(HWND hwnd, CPaintManagerUI& pm, const wchar_t* layout, INotifyUI* notifier) {
  // The builder can only make controls it knows, so the additional ones are registered before the
  // layout is read.
  RegisterKitextControls();
  const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  // The windows are created with the overlapped style; its caption and maximize bits go here,
  // since the layout draws the whole surface.
  SetWindowLongPtrW(hwnd, GWL_STYLE,
                    (style & ~static_cast<LONG_PTR>(WS_CAPTION | WS_MAXIMIZEBOX)) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  pm.Init(hwnd);
  CDialogBuilder builder;
  CControlUI* root = builder.Create(layout, nullptr, nullptr, &pm);
  if (!root) {
    LogError(L"uninstaller layout %ls cannot be used: %ls\n", layout, builder.GetLastErrorMessage().GetData());
    return false;
  }
  pm.AttachDialog(root);
  // Added only once the layout stands, so a failed build leaves no notifier behind.
  if (notifier) pm.AddNotifier(notifier);
  return true;
}

void CreateRemoverShadow(HWND hwnd, CWndShadow& shadow) {
  CWndShadow::Initialize(CPaintManagerUI::GetInstance());
  shadow.Create(hwnd);
  shadow.SetSize(7);
  shadow.SetSharpness(20);
  shadow.SetDarkness(70);
  shadow.SetPosition(0, 5);
  shadow.SetColor(0);
}

}  // namespace remover

CMessageBoxWnd::CMessageBoxWnd(HWND parent, const std::wstring& title, const std::wstring& message, bool yesNo)
    : m_title(title), m_message(message), m_yesNo(yesNo) {
  // WM_CREATE is handled inside this call and reads the title, the message and the Yes/No flag, so
  // the initializers must have set them. When the layout fails, HandleMessage returns -1 and no
  // window exists afterwards.
  Create(parent, L"MessageBoxWnd", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_WINDOWEDGE, 0, 0, 345, 180);
  if (GetHWND()) CenterWindow();
}

CMessageBoxWnd::~CMessageBoxWnd() {
  if (GetHWND() && IsWindow(GetHWND())) DestroyWindow(GetHWND());
}

int CMessageBoxWnd::DoModal() {
  // Without a window the result is still the initial -1, which the handler below turns into No for
  // a Yes/No question.
  if (!GetHWND() || !IsWindow(GetHWND())) return m_result;
  ShowModal();
  return m_result;
}

void CMessageBoxWnd::InitWindow() {
  if (CControlUI* title = m_pm.FindControl(L"title")) title->SetText(m_title.c_str());
  m_info = m_pm.FindControl(L"information");
  if (m_info) m_info->SetText(m_message.c_str());
  if (m_yesNo) {
    if (CControlUI* ok = m_pm.FindControl(L"okbtn")) ok->SetText(L"是");
    if (CControlUI* no = m_pm.FindControl(L"nobtn")) no->SetVisible(true);
  }
}

void CMessageBoxWnd::End(int result) {
  // Stored before closing, because DoModal returns this member and not the code given to Close.
  m_result = result;
  Close(static_cast<UINT>(result));
}

LRESULT CMessageBoxWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_CREATE) {
    if (!remover::BuildRemoverLayout(m_hWnd, m_pm, L"MessageBoxWnd.xml", this)) return -1;
    RECT rc{};
    GetClientRect(m_hWnd, &rc);
    m_pm.GetRoot()->SetPos(rc);
    InitWindow();
    remover::CreateRemoverShadow(m_hWnd, m_shadow);
    return 1;
  }
  if (uMsg == WM_HOTKEY) {
    if (wParam == kHotKeyEnter) End(m_yesNo ? 2 : 1);
    else if (wParam == kHotKeyEscape) End(2);
  }
  return CWndFram::HandleMessage(uMsg, wParam, lParam);
}

void CMessageBoxWnd::OnFinalMessage(HWND hWnd) {
  m_pm.RemoveNotifier(this);
  CWndFram::OnFinalMessage(hWnd);
}

void CMessageBoxWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == L"windowinit") {
    OnWindowInit();
    return;
  }
  if (msg.sType != L"click" || !msg.pSender) return;
  const CStdString name = msg.pSender->GetName();
  if (name == L"okbtn") End(1);
  else if (name == L"nobtn") End(2);
  else if (name == L"closebtn") Close(IDCANCEL);
}

CRemoverBoxHandler::CRemoverBoxHandler() {
  SetMessageBoxHandler([](HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) {
    // The low four bits hold the button set: MB_YESNO with the information icon and the second
    // default button is 0x144, which masks to 4.
    const bool yesNo = (type & 0xF) == MB_YESNO;
    CMessageBoxWnd box(owner, caption, text, yesNo);
    const int result = box.DoModal();
    // Only an explicit 1 is a Yes; Escape, the close button and a box that could not be made all
    // mean No.
    if (yesNo) return result == 1 ? IDYES : IDNO;
    return IDOK;
  });
}

CRemoverBoxHandler::~CRemoverBoxHandler() { SetMessageBoxHandler({}); }
