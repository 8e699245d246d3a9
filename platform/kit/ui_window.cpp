/*
 * Ties a native window to a C++ object and sends its messages to HandleMessage. Create registers a
 * class if needed and passes the object along, and the window procedure binds the two at
 * WM_NCCREATE; Subclass binds an existing window instead. Windows of the kit's own classes run
 * __WndProc and keep the object in GWLP_USERDATA, while superclassed and subclassed ones run
 * __ControlProc and keep it in a window property. At WM_NCDESTROY the binding is undone and
 * OnFinalMessage is called last. The rest places, shows and closes the window, or runs it modally.
 */
#include "platform/kit/ui_window.h"

#include <algorithm>
#include <cwchar>

#include "platform/kit/native_edit.h"
#include "platform/kit/ui_manager.h"

namespace DuiLib {

namespace {

constexpr const wchar_t* kWindowProp = L"KitWindowObject";

// The primary monitor's area without the taskbar; an empty rectangle if the system call fails.
RECT WorkArea() {
  RECT rc{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &rc, 0);
  return rc;
}

}  // namespace

// Starting with DefWindowProcW gives HandleMessage something valid to call for windows that
// replace no other procedure.
CWindowWnd::CWindowWnd() : m_OldWndProc(DefWindowProcW) {}

CWindowWnd::~CWindowWnd() = default;

HWND CWindowWnd::GetHWND() const { return m_hWnd; }
CWindowWnd::operator HWND() const { return m_hWnd; }

LPCTSTR CWindowWnd::GetSuperClassName() const { return nullptr; }
UINT CWindowWnd::GetClassStyle() const { return 0; }

bool CWindowWnd::RegisterWindowClass() {
  WNDCLASSEXW existing;
  // A class is registered once per name, so later windows of that name share the style given by
  // the first.
  if (GetClassInfoExW(CPaintManagerUI::GetInstance(), GetWindowClassName(), &existing)) return true;
  WNDCLASSEXW wc;
  wc.style = GetClassStyle();
  wc.lpfnWndProc = CWindowWnd::__WndProc;
  wc.hInstance = CPaintManagerUI::GetInstance();
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = GetWindowClassName();
  return RegisterClassExW(&wc) != 0;
}

bool CWindowWnd::RegisterSuperclass() {
  WNDCLASSEXW wc;
  LPCTSTR super = GetSuperClassName();
  if (!GetClassInfoExW(nullptr, super, &wc)) {
    // The native edit is the kit's own class: it may not be registered yet.
    if (!(super && std::wcscmp(super, WC_EDIT) == 0 && RegisterNativeEditClass() &&
          GetClassInfoExW(nullptr, super, &wc)))
      return false;
  }
  // Must come before the check for an existing class: the class is registered once, but every
  // object needs the original procedure for its own HandleMessage.
  m_OldWndProc = wc.lpfnWndProc;
  WNDCLASSEXW existing;
  if (GetClassInfoExW(CPaintManagerUI::GetInstance(), GetWindowClassName(), &existing)) return true;
  // The rest of the native class's description is kept, so the control behaves as before; the
  // procedure, instance and name alone are replaced.
  wc.lpfnWndProc = CWindowWnd::__ControlProc;
  wc.hInstance = CPaintManagerUI::GetInstance();
  wc.lpszClassName = GetWindowClassName();
  return RegisterClassExW(&wc) != 0;
}

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, const RECT rc,
                        HMENU hMenu) {
  return Create(hwndParent, pstrName, dwStyle, dwExStyle, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                hMenu);
}

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, int x, int y, int cx,
                        int cy, HMENU hMenu) {
  if (GetSuperClassName() && !RegisterSuperclass()) return nullptr;
  if (!GetSuperClassName() && !RegisterWindowClass()) return nullptr;
  // The object travels as the creation parameter. WM_NCCREATE stores the handle in m_hWnd before
  // this call returns, so handlers that run during creation can already use it.
  m_hWnd = CreateWindowExW(dwExStyle, GetWindowClassName(), pstrName, dwStyle, x, y, cx, cy, hwndParent, hMenu,
                           CPaintManagerUI::GetInstance(), this);
  return m_hWnd;
}

CWindowWnd* CWindowWnd::FromHandle(HWND hWnd) {
  if (!hWnd || !IsWindow(hWnd)) return nullptr;
  // Subclassed windows and superclasses keep their object in a property
  // (GWLP_USERDATA stays the window's own); windows of the kit's classes in
  // GWLP_USERDATA.
  if (void* object = GetPropW(hWnd, kWindowProp)) return static_cast<CWindowWnd*>(object);
  // GWLP_USERDATA is known to hold a CWindowWnd only under __WndProc; in another window it could
  // be any value, and the cast would yield a wild pointer.
  if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hWnd, GWLP_WNDPROC)) != &CWindowWnd::__WndProc) return nullptr;
  return reinterpret_cast<CWindowWnd*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
}

HWND CWindowWnd::Subclass(HWND hWnd) {
  if (!IsWindow(hWnd)) return nullptr;
  // The previous procedure is kept because HandleMessage passes messages on to it and Unsubclass
  // puts it back.
  m_OldWndProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(__ControlProc)));
  if (!m_OldWndProc) return nullptr;
  m_bSubclassed = true;
  m_hWnd = hWnd;
  SetPropW(hWnd, kWindowProp, this);
  return m_hWnd;
}

void CWindowWnd::Unsubclass() {
  // Does nothing for a window that was created rather than subclassed. m_hWnd is kept, so the
  // object still knows the window afterwards.
  if (!IsWindow(m_hWnd) || !m_bSubclassed) return;
  SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_OldWndProc));
  m_OldWndProc = DefWindowProcW;
  m_bSubclassed = false;
  RemovePropW(m_hWnd, kWindowProp);
}

void CWindowWnd::ShowWindow(bool bShow, bool bTakeFocus) {
  if (!IsWindow(m_hWnd)) return;
  ::plat::ShowWindow(m_hWnd, bShow ? (bTakeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

UINT CWindowWnd::ShowModal() {
  if (!IsWindow(m_hWnd)) return 0;
  // The loop works on a local copy because m_hWnd turns null when the window is destroyed, and
  // OnFinalMessage may even delete the object. No member may be used from here on.
  HWND hwnd = m_hWnd;
  UINT ret = 0;
  ::plat::ShowWindow(hwnd, SW_SHOWNORMAL);
  ModalOwner owner(GetWindow(hwnd, GW_OWNER));
  MSG msg;
  bool quit = false;
  bool wasActive = false;
  while (IsWindow(hwnd)) {
    // Takes messages for all windows of the thread, so the others go on painting and handling
    // timers while this one is modal.
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {  // WM_QUIT: this loop ends and every enclosing one too
      quit = true;
      break;
    }
    if (got < 0) break;
    // Noted before dispatching, since a window destroyed by this message can't be asked
    // afterwards.
    wasActive = GetActiveWindow() == hwnd;
    const bool closing = msg.message == WM_CLOSE && msg.hwnd == hwnd;
    // The owner takes the input back (when this run took it) before the
    // window goes, so the activation passes to it as the window goes, and
    // it gives the keyboard to the control that had it.
    if (closing) {
      // Close puts its result in wParam, which makes it the return value here. A WM_CLOSE that is
      // sent rather than posted does not come out of GetMessageW, and ret is then left as it was.
      ret = static_cast<UINT>(msg.wParam);
      owner.Release();
    }
    if (!CPaintManagerUI::TranslateMessage(&msg)) {
      ::plat::TranslateMessage(&msg);
      ::plat::DispatchMessageW(&msg);
    }
    // A window that refused the close goes on holding its owner's input.
    if (closing && IsWindow(hwnd)) owner.Take(GetWindow(hwnd, GW_OWNER));
  }
  // Gone some other way while the owner was still disabled (destroyed by
  // other code): the activation it had could not pass to the owner then,
  // so it does now.
  if (owner.Release() && wasActive && IsWindowVisible(owner.Get())) SetForegroundWindow(owner.Get());
  // GetMessageW has taken WM_QUIT off the queue; posting it again with the same exit code lets the
  // enclosing loops end too.
  if (quit) PostQuitMessage(static_cast<int>(msg.wParam));
  return ret;
}

void CWindowWnd::Close(UINT nRet) {
  if (!IsWindow(m_hWnd)) return;
  // Posted, not sent, so the caller's handler finishes first and ShowModal can pick the result out
  // of the queue.
  PostMessageW(m_hWnd, WM_CLOSE, static_cast<WPARAM>(nRet), 0);
}

void CWindowWnd::CenterWindow() {
  if (!IsWindow(m_hWnd)) return;
  RECT rc{};
  GetWindowRect(m_hWnd, &rc);
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  CPoint pt = CenterWindowPoint(w, h);
  // A box belongs over the window that asked, as far as the work area of
  // that window's monitor allows.
  HWND owner = GetWindow(m_hWnd, GW_OWNER);
  RECT over{};
  if (owner && IsWindowVisible(owner) && !IsIconic(owner) && GetWindowRect(owner, &over)) {
    RECT work = WorkArea();
    MONITORINFO mi;
    if (GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &mi)) work = mi.rcWork;
    // Centres on the owner, then pushes the box back inside. With an owner from 1700 to 2100, a
    // box 400 wide and a work area ending at 1920, x is 1700 and then 1520.
    pt.x = (over.left + over.right) / 2 - w / 2;
    pt.y = (over.top + over.bottom) / 2 - h / 2;
    if (pt.x + w > work.right) pt.x = work.right - w;
    // The left and top checks come last, so a box larger than the work area keeps its upper left
    // corner visible and runs over at the other side.
    if (pt.x < work.left) pt.x = work.left;
    if (pt.y + h > work.bottom) pt.y = work.bottom - h;
    if (pt.y < work.top) pt.y = work.top;
  }
  SetWindowPos(m_hWnd, nullptr, pt.x, pt.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

CPoint CWindowWnd::CenterWindowPoint(int cx, int cy) {
  RECT area = WorkArea();
  HMONITOR monitor = CPaintManagerUI::GetMainMonitor();
  if (monitor) {
    MONITORINFO mi;
    // The main monitor counts with its full area, taskbar included; the work area serves only when
    // no monitor information is available.
    if (GetMonitorInfoW(monitor, &mi)) area = mi.rcMonitor;
  }
  int x = (area.left + area.right) / 2 - cx / 2;
  int y = (area.top + area.bottom) / 2 - cy / 2;
  // A window wider than the area starts at its left edge: for 2000 on a screen of 1920, x would be
  // -40 and becomes 0.
  if (x < area.left) x = area.left;
  else if (x + cx > area.right) x = area.right - cx;
  if (y < area.top) y = area.top;
  else if (y + cy > area.bottom) y = area.bottom - cy;
  return CPoint(x, y);
}

void CWindowWnd::RightBottomWindow() {
  if (!IsWindow(m_hWnd)) return;
  RECT rc{};
  GetWindowRect(m_hWnd, &rc);
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  RECT work = WorkArea();
  // Sits in the lower right corner of the work area; a window too large for it is aligned to the
  // left or top edge instead.
  int x = std::max(static_cast<int>(work.left), static_cast<int>(work.right) - w);
  int y = std::max(static_cast<int>(work.top), static_cast<int>(work.bottom) - h);
  SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWindowWnd::ShellTraySideWindow(bool bTopMost) {
  if (!IsWindow(m_hWnd)) return;
  HWND tray = FindWindowW(L"Shell_TrayWnd", nullptr);
  HWND notify = tray ? FindWindowExW(tray, nullptr, L"TrayNotifyWnd", nullptr) : nullptr;
  // Without a taskbar and its notification area there is nothing to align with, and the window
  // stays where it is.
  if (!tray || !notify) return;
  HWND overflow = FindWindowW(L"NotifyIconOverflowWindow", nullptr);
  bool hasOverflow = overflow && IsWindowVisible(overflow);
  RECT T{}, N{}, O{}, own{};
  GetWindowRect(tray, &T);
  GetWindowRect(notify, &N);
  if (hasOverflow) GetWindowRect(overflow, &O);
  GetWindowRect(m_hWnd, &own);
  int w = own.right - own.left, h = own.bottom - own.top;
  RECT W = WorkArea();
  int x = 0, y = 0;
  // The side is worked out from positions. A taskbar at the left or at the top starts at 0,0 in
  // both cases, so the notification area's place relative to the work area tells these two apart.
  // An open overflow window takes the place of the work area's edge, which puts this window beside
  // it rather than over it.
  if (T.top > 0 && T.left == 0) {  // taskbar at the bottom
    x = (hasOverflow ? O.left : W.right) - w;
    y = W.bottom - h;
  } else if (N.right <= W.left && T.top == 0 && T.left == 0) {  // at the left
    x = W.left;
    y = (hasOverflow ? O.top : W.bottom) - h;
  } else if (N.bottom <= W.top && T.top == 0 && T.left == 0) {  // at the top
    x = (hasOverflow ? O.left : W.right) - w;
    y = W.top;
  } else if (T.top == 0 && T.left > 0) {  // at the right
    x = W.right - w;
    y = (hasOverflow ? O.top : W.bottom) - h;
  }
  // SWP_NOZORDER is left out here because the call also has to raise the window or make it
  // topmost.
  SetWindowPos(m_hWnd, bTopMost ? HWND_TOPMOST : HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

void CWindowWnd::SetIcon(UINT nRes) {
  HICON icon = LoadIconById(nRes);
  if (!icon) return;
  SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  HICON small = LoadIconById(nRes);
  if (small) SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

LRESULT CWindowWnd::SendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return SendMessageW(m_hWnd, uMsg, wParam, lParam);
}

LRESULT CWindowWnd::PostMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // The result says only whether the message was queued, not what its handler returned.
  return PostMessageW(m_hWnd, uMsg, wParam, lParam);
}

void CWindowWnd::ResizeClient(int cx, int cy) {
  RECT rc{};
  if (!GetClientRect(m_hWnd, &rc)) return;
  // -1 keeps the current size on that axis. A client rectangle starts at 0,0, so right and bottom
  // are the width and height.
  if (cx != -1) rc.right = cx;
  if (cy != -1) rc.bottom = cy;
  DWORD style = static_cast<DWORD>(GetWindowLongPtrW(m_hWnd, GWL_STYLE));
  DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE));
  if (!AdjustWindowRectEx(&rc, style, FALSE, exStyle)) return;
  // AdjustWindowRectEx moves left and top outwards by the frame, so the outer size is the
  // difference of the edges, not right and bottom alone. No room is reckoned for a menu.
  SetWindowPos(m_hWnd, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
               SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

LRESULT CWindowWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // The end of the chain for messages an override doesn't handle: the native control's procedure
  // for superclassed and subclassed windows, DefWindowProcW for plain ones.
  return CallWindowProcW(m_OldWndProc, m_hWnd, uMsg, wParam, lParam);
}

void CWindowWnd::OnFinalMessage(HWND) {}

LRESULT CWindowWnd::__WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  CWindowWnd* pThis = nullptr;
  if (uMsg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    pThis = static_cast<CWindowWnd*>(cs->lpCreateParams);
    if (pThis) {
      pThis->m_hWnd = hWnd;
      SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pThis));
    }
  } else {
    pThis = reinterpret_cast<CWindowWnd*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (uMsg == WM_NCDESTROY && pThis) {
      // WM_NCDESTROY does not reach HandleMessage. The old procedure runs first, while the binding
      // still stands; then the binding is cleared. OnFinalMessage comes last and pThis is not
      // touched after it, so an override may delete the object there.
      LRESULT lRes = CallWindowProcW(pThis->m_OldWndProc, hWnd, uMsg, wParam, lParam);
      SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
      if (pThis->m_bSubclassed) pThis->Unsubclass();
      pThis->m_hWnd = nullptr;
      pThis->OnFinalMessage(hWnd);
      return lRes;
    }
  }
  if (pThis) return pThis->HandleMessage(uMsg, wParam, lParam);
  // Messages that arrive before WM_NCCREATE, such as WM_GETMINMAXINFO, have no object yet and get
  // the default handling.
  return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

LRESULT CWindowWnd::__ControlProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  CWindowWnd* pThis = nullptr;
  if (uMsg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    pThis = static_cast<CWindowWnd*>(cs->lpCreateParams);
    if (pThis) {
      SetPropW(hWnd, kWindowProp, pThis);
      pThis->m_hWnd = hWnd;
    }
  } else {
    pThis = static_cast<CWindowWnd*>(GetPropW(hWnd, kWindowProp));
    if (uMsg == WM_NCDESTROY && pThis) {
      // Must precede Unsubclass, which resets m_OldWndProc to DefWindowProcW; the native control
      // would otherwise miss its last message and the cleanup it does there.
      LRESULT lRes = CallWindowProcW(pThis->m_OldWndProc, hWnd, uMsg, wParam, lParam);
      if (pThis->m_bSubclassed) pThis->Unsubclass();
      // Superclassed windows skip Unsubclass, so the property is removed here for them; for
      // subclassed ones it is already gone and the call has no effect.
      RemovePropW(hWnd, kWindowProp);
      pThis->m_hWnd = nullptr;
      pThis->OnFinalMessage(hWnd);
      return lRes;
    }
  }
  if (pThis) return pThis->HandleMessage(uMsg, wParam, lParam);
  return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

}  // namespace DuiLib
