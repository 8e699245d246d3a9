/*
 * Turns the raw window messages of a kit window into frameless behaviour. HandleMessage is the
 * entry: a key press first goes out as a synchronous WM_HOTKEY to the same window, then the frame
 * messages are answered here, and the rest passes to the paint manager m_pm and, if that does not
 * take it, to CWindowWnd. A handler that clears bHandled lets the message travel on down this
 * chain after its own work. The size box, caption strip and corner radii are read from m_pm at
 * each message, so they follow the layout.
 */
#include "kitext/wnd_fram.h"

#include <algorithm>
#include <cwchar>

#include "kitext/register.h"
#include "platform/kit/ui_control.h"
#include "platform/kit/ui_controls.h"

namespace DuiLib {

CWndFram::CWndFram() {
  m_pm.SetOwnerWindow(this);
  // This runs for every window made, so registering has to bear being repeated. It comes before
  // WM_CREATE, where a layout may already name these controls.
  RegisterKitextControls();
}

CWndFram::~CWndFram() = default;

LPCTSTR CWndFram::GetSuperClassName() const { return nullptr; }
UINT CWndFram::GetClassStyle() const { return 0; }
void CWndFram::OnFinalMessage(HWND) {}

// Letters count only with Ctrl, so plain typing makes no hot key. The other keys give the same id
// with or without it: F5 and Ctrl+F5 are both kHotKeyRefresh.
int CWndFram::HotKeyOf(int vk, bool ctrl) {
  switch (vk) {
    case VK_BACK: return kHotKeyBack;
    case VK_RETURN: return kHotKeyEnter;
    case VK_ESCAPE: return kHotKeyEscape;
    case VK_LEFT: return kHotKeyLeft;
    case VK_UP: return kHotKeyUp;
    case VK_RIGHT: return kHotKeyRight;
    case VK_DOWN: return kHotKeyDown;
    case VK_DELETE: return kHotKeyDelete;
    case VK_F5: return kHotKeyRefresh;
    case 'A': return ctrl ? kHotKeySelectAll : 0;
    case 'C': return ctrl ? kHotKeyCopy : 0;
    case 'V': return ctrl ? kHotKeyPaste : 0;
    case 'X': return ctrl ? kHotKeyCut : 0;
    default: return 0;
  }
}

void CWndFram::HandleKeyMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM) {
  if (uMsg != WM_KEYDOWN || !hwnd || !IsWindow(hwnd)) return;
  // GetKeyState sets the top bit of its short while the key is down, so a negative value means
  // Ctrl is held.
  int id = HotKeyOf(static_cast<int>(wParam), GetKeyState(VK_CONTROL) < 0);
  // A push button with the keyboard is pressed by Enter itself: the
  // window's Enter as well would be two actions on one key.
  if (id == kHotKeyEnter && hwnd == m_hWnd && PushButtonHasKeyboard(m_pm)) return;
  if (id) SendMessageW(hwnd, WM_HOTKEY, static_cast<WPARAM>(id), 0);
}

LRESULT CWndFram::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // Enter on an option or check box with the keyboard is the window's Enter
  // alone (a person ticks a box with the pointer and confirms with Enter):
  // the option does not take it as it takes Space, which would change it
  // after the window acted on it.
  const bool enterOnOption = uMsg == WM_KEYDOWN && wParam == static_cast<WPARAM>(VK_RETURN) &&
                             dynamic_cast<CSelectableButtonUI*>(m_pm.GetFocus());
  // The hot key is handled to its end before any control sees the key. The focus test above comes
  // first because that handler may move the focus.
  HandleKeyMessage(m_hWnd, uMsg, wParam, lParam);
  if (enterOnOption) return 0;
  BOOL bHandled = TRUE;
  LRESULT lRes = 0;
  switch (uMsg) {
    case WM_SIZE:
      lRes = OnSize(uMsg, wParam, lParam, bHandled);
      break;
    case WM_GETMINMAXINFO:
      lRes = OnGetMinMaxInfo(uMsg, wParam, lParam, bHandled);
      break;
    // Answering 0 without the default handling leaves the whole window rectangle as client area,
    // and no system frame is painted over it.
    case WM_NCCALCSIZE:
    case WM_NCPAINT:
      return 0;
    case WM_NCHITTEST:
      return OnNcHitTest(uMsg, wParam, lParam, bHandled);
    case WM_NCACTIVATE:
      if (IsIconic(m_hWnd)) {
        bHandled = FALSE;
        break;
      }
      // For wParam 0 the 1 lets the deactivation go ahead; skipping the default handling keeps it
      // from drawing a caption.
      return wParam == 0 ? 1 : 0;
    case WM_SYSCOMMAND:
      return OnSysCommand(uMsg, wParam, lParam, bHandled);
    default:
      bHandled = FALSE;
      break;
  }
  if (bHandled) return lRes;
  if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

LRESULT CWndFram::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT CWndFram::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT CWndFram::OnNcActivate(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
LRESULT CWndFram::OnNcCalcSize(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
LRESULT CWndFram::OnNcPaint(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

LRESULT CWndFram::OnNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL&) {
  // The signed macros matter: on a monitor left of or above the primary one, screen coordinates
  // are negative.
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ScreenToClient(m_hWnd, &pt);
  RECT c{};
  GetClientRect(m_hWnd, &c);
  if (!IsZoomed(m_hWnd)) {
    RECT s = m_pm.GetSizeBox();
    // Corners are tested before plain edges, since a corner point lies in both. With a size box of
    // 4 in a 400x300 window, (398,1) has y < 4 and x > 396, so it is HTTOPRIGHT.
    if (pt.y < c.top + s.top) {
      if (pt.x < c.left + s.left) return HTTOPLEFT;
      if (pt.x > c.right - s.right) return HTTOPRIGHT;
      return HTTOP;
    }
    if (pt.y > c.bottom - s.bottom) {
      if (pt.x < c.left + s.left) return HTBOTTOMLEFT;
      if (pt.x > c.right - s.right) return HTBOTTOMRIGHT;
      return HTBOTTOM;
    }
    if (pt.x < c.left + s.left) return HTLEFT;
    if (pt.x > c.right - s.right) return HTRIGHT;
  }
  RECT r = m_pm.GetCaptionRect();
  // The caption's right value is an inset from the window's right edge, while top and bottom are
  // plain y values: 0,0,0,30 in a 400 wide window covers x 0 to 399 and y 0 to 29.
  if (pt.x >= c.left + r.left && pt.x < c.right - r.right && pt.y >= r.top && pt.y < r.bottom) {
    CControlUI* control = m_pm.FindControl(pt);
    if (control) {
      LPCTSTR cls = control->GetClass();
      // The window is dragged by anything in the caption strip but its buttons.
      if (std::wcscmp(cls, L"ButtonUI") != 0 && std::wcscmp(cls, L"OptionUI") != 0 &&
          std::wcscmp(cls, L"TextButton") != 0)
        return HTCAPTION;
    }
  }
  return HTCLIENT;
}

LRESULT CWndFram::OnSize(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  SIZE corner = m_pm.GetRoundCorner();
  if (!IsIconic(m_hWnd) && (corner.cx != 0 || corner.cy != 0)) {
    RECT rc{};
    GetWindowRect(m_hWnd, &rc);
    OffsetRect(&rc, -rc.left, -rc.top);
    // The right and bottom edges of a region are exclusive, so each grows by one: a 400 wide
    // window gets 401.
    rc.right++;
    rc.bottom++;
    HRGN rgn = CreateRoundRectRgn(rc.left, rc.top, rc.right, rc.bottom, corner.cx + 2, corner.cy);
    // The window owns the region from here on; deleting it would free what the window uses.
    SetWindowRgn(m_hWnd, rgn, TRUE);
  }
  if (wParam == SIZE_MAXIMIZED) {
    MONITORINFO mi;
    if (GetMonitorInfoW(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &mi)) {
      int workW = mi.rcWork.right - mi.rcWork.left, workH = mi.rcWork.bottom - mi.rcWork.top;
      int w = LOWORD(static_cast<std::uintptr_t>(lParam)), h = HIWORD(static_cast<std::uintptr_t>(lParam));
      if (w > workW || h > workH)
        SetWindowPos(m_hWnd, nullptr, 0, 0, std::min(w, workW), std::min(h, workH),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  bHandled = FALSE;
  return 0;
}

LRESULT CWndFram::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
  MONITORINFO mi;
  HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
  if (info && GetMonitorInfoW(primary, &mi)) {
    info->ptMaxPosition = POINT{0, 0};
    info->ptMaxSize = POINT{mi.rcWork.right - mi.rcWork.left, mi.rcWork.bottom - mi.rcWork.top};
  }
  bHandled = FALSE;
  return 0;
}

LRESULT CWndFram::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // The system uses the low four bits of the command itself, so they are masked off: 0xF063 still
  // compares as SC_CLOSE, 0xF060.
  if ((wParam & 0xFFF0) == SC_CLOSE) {
    bHandled = TRUE;
    Close(0);
    return 0;
  }
  // The state is taken before and after the default handling, which does the maximising or
  // restoring within the call. Commands that leave it unchanged do not touch the buttons.
  bool zoomed = IsZoomed(m_hWnd) != 0;
  LRESULT lRes = CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  bool nowZoomed = IsWindow(m_hWnd) && IsZoomed(m_hWnd);
  if (zoomed != nowZoomed) {
    CControlUI* maxBtn = m_pm.FindControl(L"maxbtn");
    CControlUI* restoreBtn = m_pm.FindControl(L"restorebtn");
    if (maxBtn) maxBtn->SetVisible(!nowZoomed);
    if (restoreBtn) restoreBtn->SetVisible(nowZoomed);
  }
  return lRes;
}

}  // namespace DuiLib
