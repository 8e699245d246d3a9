// The save-file question (see save_tip_wnd.h).
#include "app/shared/save_tip_wnd.h"

#include "app/frame_wnd.h"

using namespace DuiLib;
using namespace plat;

CSaveFileTipWndFrame::CSaveFileTipWndFrame(HWND owner) {
  Create(owner, L"SaveFileTipWnd", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_WINDOWEDGE, 0, 0, 308, 180);
  // There is no handle when creation failed, for instance because WM_CREATE returned -1 for a
  // layout that could not be built.
  if (GetHWND()) CenterWindow();
}

CSaveFileTipWndFrame::~CSaveFileTipWndFrame() {
  if (GetHWND() && IsWindow(GetHWND())) DestroyWindow(GetHWND());
}

void CSaveFileTipWndFrame::InitWindow() {
  m_linkBtn = m_pm.FindControl(L"linkbtn");
  m_closeBtn = m_pm.FindControl(L"closebtn");
  m_text = m_pm.FindControl(L"v1text");
  m_about = m_pm.FindControl(L"aboutwnd");
}

LRESULT CSaveFileTipWndFrame::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_CREATE) {
    if (!BuildFrameLayout(m_hWnd, m_pm, L"SaveFileTipWnd.xml", this)) return -1;
    InitWindow();
    ShadowSpec spec;
    spec.size = 20;
    spec.sharpness = 20;
    spec.darkness = 20;
    spec.x = 5;
    spec.y = 5;
    CreateFrameShadow(m_hWnd, m_shadow, spec);
    return 0;
  }
  // Esc leaves m_result at -1, and the message still goes on to the base class.
  if (uMsg == WM_HOTKEY && wParam == kHotKeyEscape) Close();
  return CWndFram::HandleMessage(uMsg, wParam, lParam);
}

void CSaveFileTipWndFrame::OnFinalMessage(HWND hWnd) {
  // The same listener that BuildFrameLayout was given is passed again, before the base class
  // finishes with the window.
  ReleaseFrameLayout(m_pm, this);
  CWndFram::OnFinalMessage(hWnd);
}

void CSaveFileTipWndFrame::Notify(TNotifyUI& msg) {
  if (msg.sType == L"windowinit") {
    OnWindowInit();
    return;
  }
  if (msg.sType != L"click" || !msg.pSender) return;
  const CStdString& name = msg.pSender->GetName();
  if (name == L"okbtn") {
    // The result is set before closing, because ShowModal reads it as soon as the modal loop ends.
    m_result = 1;
    Close();
  } else if (name == L"cancelbtn" || name == L"closebtn") {
    m_result = 2;
    Close();
  }
}

int CSaveFileTipWndFrame::ShowModal() {
  // Without a window there is no loop to run, so the initial -1 comes back at once and callers do
  // not go on.
  if (!GetHWND()) return m_result;
  CWndFram::ShowModal();
  return m_result;
}
