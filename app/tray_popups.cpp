// The pop-ups beside the notification area (see tray_popups.h).
#include "app/tray_popups.h"

#include <cwchar>

#include "app/wnd_interfaces.h"

using namespace DuiLib;
using namespace plat;

namespace {

// Two pop-ups by the notification area build their layouts while being created and then live on
// timers, mouse messages and button clicks. The notice starts its hide timer at creation, while
// the transfer message starts it in ShowAt. Hiding leaves the window alive for another show;
// closing or deleting it ends it. Both share the shadow settings and the check that keeps them
// from taking the keyboard from a visible window of the program.
const ShadowSpec kPopupShadow{20, 20, 20, 5, 5, 0};

bool ClickOn(const TNotifyUI& msg, const wchar_t* name) {
  return msg.sType == L"click" && msg.pSender && msg.pSender->GetName() == name;
}

// A message for a glance never takes the keyboard from a window of the
// program a person is working in (a picker, a box): the keys they are
// typing there would go to it instead. A click on it still takes them.
bool SomeoneTypesElsewhere(HWND popup) {
  // No foreground window, a hidden one or the pop-up itself does not count as someone typing.
  const HWND working = GetForegroundWindow();
  return working && working != popup && IsWindowVisible(working);
}

}  // namespace

// ---- The notice pop-up.

CEToolTipWndFrame::CEToolTipWndFrame(int kind) : m_kind(kind) {
  // WM_CREATE arrives during this call, so m_kind must already be set for the layout to be chosen.
  // As the constructor is still running, a subclass's InitWindow override is not reached from
  // there.
  Create(nullptr, L"", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_TOOLWINDOW | WS_EX_WINDOWEDGE, 0, 0, 300, 134);
  ShellTraySideWindow(false);
}

CEToolTipWndFrame::~CEToolTipWndFrame() {
  // The window can be gone before the object is, so the handle is checked before the timer and
  // window are touched.
  if (GetHWND() && IsWindow(GetHWND())) {
    KillTimer(GetHWND(), kHideTimer);
    DestroyWindow(GetHWND());
  }
}

const wchar_t* CEToolTipWndFrame::LayoutOfKind(int kind) {
  switch (kind) {
    case 1: return L"ESmallToolTipWnd.xml";
    case 2: return L"EMiddleToolTipWnd.xml";
    default: return L"EToolTipWnd.xml";
  }
}

// A control that a kind's layout lacks stays null, so the other methods test these pointers before
// use.
void CEToolTipWndFrame::InitWindow() {
  m_tagText = m_pm.FindControl(L"tagtext1");
  m_switch = dynamic_cast<CTabLayoutUI*>(m_pm.FindControl(L"switch"));
  m_transferText = m_pm.FindControl(L"orvanetips");
  m_checkTask = m_pm.FindControl(L"checktask");
  m_usbInfo = m_pm.FindControl(L"usbInfo");
  if (m_usbInfo) m_usbInfo->SetFocus();
}

LRESULT CEToolTipWndFrame::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CREATE:
      if (!BuildFrameLayout(m_hWnd, m_pm, LayoutOfKind(m_kind), this)) return -1;
      InitWindow();
      CreateFrameShadow(m_hWnd, m_shadow, kPopupShadow);
      // The six seconds count from creation; ShowPopup starts no timer.
      SetTimer(m_hWnd, kHideTimer, kHideAfterMs, nullptr);
      return 0;
    case WM_TIMER:
      if (wParam == kHideTimer) {
        ShowPopup(false, true);
        // A Windows timer repeats until killed, and this one is meant to fire once per start.
        KillTimer(m_hWnd, kHideTimer);
      }
      break;
    case WM_MOUSEMOVE:
      // Leave tracking ends once it has reported, so it is requested again on each move. Stopping
      // the timer here holds the notice open while the pointer is on it.
      if (m_checkTask && m_checkTask->IsVisible()) {
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
        TrackMouseEvent(&track);
        KillTimer(m_hWnd, kHideTimer);
      }
      break;
    case WM_MOUSELEAVE:
      // With the check control visible, leaving starts a full new wait; otherwise the notice goes
      // at once.
      if (m_checkTask && m_checkTask->IsVisible()) SetTimer(m_hWnd, kHideTimer, kHideAfterMs, nullptr);
      else ShowPopup(false, true);
      break;
    case WM_HOTKEY:
      if (wParam == kHotKeyEscape) ShowPopup(false, true);
      break;
    default:
      break;
  }
  return CWndFram::HandleMessage(uMsg, wParam, lParam);
}

void CEToolTipWndFrame::OnFinalMessage(HWND hWnd) {
  // The layout is released at the window's last message, before the base class finishes with the
  // window.
  ReleaseFrameLayout(m_pm, this);
  CWndFram::OnFinalMessage(hWnd);
}

void CEToolTipWndFrame::Notify(TNotifyUI& msg) {
  if (msg.sType == L"windowinit") {
    OnWindowInit();
  } else if (ClickOn(msg, L"closebtn")) {
    ShowPopup(false, true);
    KillTimer(m_hWnd, kHideTimer);
  } else if (msg.sType == L"click" && msg.pSender && msg.pSender == m_checkTask) {
    WndManagerCalls().ShowFamilyMainWnd(0, false, false, true);
  }
}

void CEToolTipWndFrame::SetTipText(const std::wstring& text) {
  if (m_tagText && !text.empty()) m_tagText->SetText(text.c_str());
}

void CEToolTipWndFrame::SetTransferTip(int type, const std::wstring& name) {
  m_type = type;
  auto hideCheck = [this] {
    if (m_checkTask && m_checkTask->IsVisible()) m_checkTask->SetVisible(false);
  };
  if (type == 1 || type == 3) {
    if (m_switch) m_switch->SelectItem(1, false);
    std::wstring text = name + (type == 1 ? L"正在自动备份至Veyra云盘。" : L"正在上传至Veyra云盘。");
    // The cut comes after the ending is added, which works because the ending holds no backslash.
    // "C:\a\b.jpg" leaves "b.jpg" plus the ending; a name without a backslash stays whole.
    if (const size_t slash = text.rfind(L'\\'); slash != std::wstring::npos) text = text.substr(slash + 1);
    if (m_transferText) m_transferText->SetText(text.c_str());
    hideCheck();
  } else if (type == 5) {
    if (m_switch) m_switch->SelectItem(2, false);
    if (m_usbInfo) m_usbInfo->SetText(name.c_str());
    if (m_checkTask) {
      m_checkTask->SetFocus();
      m_checkTask->SetVisible(false);
    }
  } else if (type == 6) {
    if (m_switch) m_switch->SelectItem(3, false);
    hideCheck();
  } else {
    if (m_switch) m_switch->SelectItem(0, false);
    hideCheck();
  }
}

void CEToolTipWndFrame::ShowPopup(bool show, bool takeFocus) {
  if (!GetHWND() || !IsWindow(GetHWND())) return;
  // If someone types elsewhere, the focus request is dropped but the notice is still shown.
  ShowWindow(show, takeFocus && !SomeoneTypesElsewhere(m_hWnd));
  if (show) ShellTraySideWindow(false);
}

std::wstring CEToolTipWndFrame::TipText() const { return m_tagText ? m_tagText->GetText().str() : std::wstring(); }

std::wstring CEToolTipWndFrame::TransferText() const {
  return m_transferText ? m_transferText->GetText().str() : std::wstring();
}

// ---- The transfer message pop-up.

CTransferTipWnd::CTransferTipWnd() {
  Create(nullptr, L"", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_TOOLWINDOW | WS_EX_WINDOWEDGE, 0, 0, 0, 0);
  ShellTraySideWindow(false);
}

CTransferTipWnd::~CTransferTipWnd() {
  if (GetHWND() && IsWindow(GetHWND())) {
    KillTimer(GetHWND(), kHideTimer);
    DestroyWindow(GetHWND());
  }
}

LRESULT CTransferTipWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CREATE:
      if (!BuildFrameLayout(m_hWnd, m_pm, L"TransferTip.xml", this)) return -1;
      InitWindow();
      CreateFrameShadow(m_hWnd, m_shadow, kPopupShadow);
      // No hide timer starts here, unlike in the notice: the time runs from ShowAt.
      return 0;
    case WM_TIMER:
      if (wParam == kHideTimer) Hide();
      break;
    case WM_MOUSEMOVE: {
      TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
      TrackMouseEvent(&track);
      // While the pointer is on the window no timer runs, so it stays until WM_MOUSELEAVE starts
      // the short wait.
      KillTimer(m_hWnd, kHideTimer);
      break;
    }
    case WM_MOUSELEAVE:
      KillTimer(m_hWnd, kHideTimer);
      SetTimer(m_hWnd, kHideTimer, kHideAfterLeaveMs, nullptr);
      break;
    case WM_HOTKEY:
      // Escape closes this window for good instead of hiding it. The close is posted, so the
      // current message finishes before the window is destroyed; later ShowAt calls return at
      // their first check.
      if (wParam == kHotKeyEscape) PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
      break;
    default:
      break;
  }
  return CWndFram::HandleMessage(uMsg, wParam, lParam);
}

void CTransferTipWnd::OnFinalMessage(HWND hWnd) {
  KillTimer(hWnd, kHideTimer);
  ReleaseFrameLayout(m_pm, this);
  CWndFram::OnFinalMessage(hWnd);
}

void CTransferTipWnd::Hide() {
  // Just hidden, so the next ShowAt can reuse the window and its layout.
  ShowWindow(false, true);
  KillTimer(m_hWnd, kHideTimer);
}

void CTransferTipWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == L"windowinit") {
    OnWindowInit();
  } else if (ClickOn(msg, L"viewallmsg") || ClickOn(msg, L"ignore_msg") || ClickOn(msg, L"closebtn")) {
    // These three buttons count as having seen the message, so the icon's blinking is stopped as
    // well.
    WndManagerCalls().StopTrayBlink();
    Hide();
  } else if (ClickOn(msg, L"display_trans")) {
    WndManagerCalls().ShowFamilyMainWnd(0, true, true, true);
    Hide();
  }
}

void CTransferTipWnd::RestartHideTimer() {
  KillTimer(m_hWnd, kHideTimer);
  SetTimer(m_hWnd, kHideTimer, kHideAfterMs, nullptr);
}

int CTransferTipWnd::Page() {
  auto* pages = dynamic_cast<CTabLayoutUI*>(m_pm.FindControl(L"tipsmode"));
  return pages ? pages->GetCurSel() : -1;
}

void CTransferTipWnd::ShowAt(int x, int, int page) {
  if (!GetHWND() || !IsWindow(GetHWND())) return;
  // The timer is renewed before the visibility check, so a call on a visible window extends its
  // time but changes neither place nor page.
  RestartHideTimer();
  if (IsWindowVisible(m_hWnd)) return;
  ShellTraySideWindow(true);
  RECT rc{};
  GetWindowRect(m_hWnd, &rc);
  const int width = rc.right - rc.left;
  // The window is centred on x unless that would put it right of the side position. With width 200
  // and rc.left 580, x = 400 gives 300, while x = 700 would give 600 and so stays at 580.
  const int left = x - width / 2 < rc.left ? x - width / 2 : static_cast<int>(rc.left);
  if (auto* pages = dynamic_cast<CTabLayoutUI*>(m_pm.FindControl(L"tipsmode"))) pages->SelectItem(page, false);
  // Shown without activation first; the foreground is then taken as a separate step, and not from
  // someone who is typing.
  SetWindowPos(m_hWnd, HWND_TOPMOST, left, rc.top, 0, 0, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOSIZE);
  if (!SomeoneTypesElsewhere(m_hWnd)) SetForegroundWindow(m_hWnd);
}
