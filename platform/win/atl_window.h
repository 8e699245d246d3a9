/*
 * Gives window code an interface for handling messages and a value type around a window handle.
 * The handle is held, not owned: no destructor destroys the window, and copies of a CWindow name
 * the same one. Most methods pass m_hWnd straight to the plat call of the same name and return its
 * result unchanged. The style helpers and CenterWindow add logic of their own, built on those
 * wrapped calls.
 */
#pragma once
// The ATL window classes the window code derives from: CMessageMap (a
// message map with one virtual entry point) and CWindow (a window handle
// with thin wrappers over the window calls).

#include <string>

#include "platform/win/display.h"
#include "platform/win/gdi.h"
#include "platform/win/window.h"

namespace ATL {

using plat::BOOL;
using plat::DWORD;
using plat::HWND;
using plat::LPARAM;
using plat::LRESULT;
using plat::UINT;
using plat::WPARAM;

class CMessageMap {
 public:
  // Handles a message of map `mapId`; `result` is the message result when
  // the return value (handled) is TRUE.
  virtual BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                    DWORD mapId) = 0;
};

class CWindow {
 public:
  HWND m_hWnd = nullptr;

  // Not explicit, and paired with the conversion below, so a plain HWND and a CWindow can stand in
  // for each other in calls.
  CWindow(HWND hwnd = nullptr) : m_hWnd(hwnd) {}
  operator HWND() const { return m_hWnd; }

  // The plat:: prefix is needed here and in the wrappers below: inside the class the bare name
  // would find the member itself.
  BOOL IsWindow() const { return plat::IsWindow(m_hWnd); }
  BOOL IsWindowVisible() const { return plat::IsWindowVisible(m_hWnd); }
  BOOL IsWindowEnabled() const { return plat::IsWindowEnabled(m_hWnd); }
  BOOL IsIconic() const { return plat::IsIconic(m_hWnd); }
  BOOL IsZoomed() const { return plat::IsZoomed(m_hWnd); }
  // The handle is cleared only when the call succeeds, so after a failure the object still names
  // its window. Other copies of the handle keep their old value.
  BOOL DestroyWindow() {
    if (!plat::DestroyWindow(m_hWnd)) return FALSE;
    m_hWnd = nullptr;
    return TRUE;
  }
  BOOL ShowWindow(int cmd) { return plat::ShowWindow(m_hWnd, cmd); }
  BOOL EnableWindow(BOOL enable = TRUE) { return plat::EnableWindow(m_hWnd, enable); }
  HWND GetParent() const { return plat::GetParent(m_hWnd); }
  HWND SetParent(HWND parent) { return plat::SetParent(m_hWnd, parent); }
  HWND GetDlgItem(int id) const { return plat::GetDlgItem(m_hWnd, id); }
  int GetDlgCtrlID() const { return plat::GetDlgCtrlID(m_hWnd); }
  HWND SetFocus() { return plat::SetFocus(m_hWnd); }
  BOOL SetForegroundWindow() { return plat::SetForegroundWindow(m_hWnd); }
  BOOL BringWindowToTop() { return plat::BringWindowToTop(m_hWnd); }
  HWND SetActiveWindow() { return plat::SetActiveWindow(m_hWnd); }
  LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return plat::SendMessageW(m_hWnd, msg, wParam, lParam);
  }
  BOOL PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return plat::PostMessageW(m_hWnd, msg, wParam, lParam);
  }
  BOOL SetWindowText(const wchar_t* text) { return plat::SetWindowTextW(m_hWnd, text); }
  std::wstring GetWindowText() const { return plat::GetWindowTextString(m_hWnd); }
  BOOL GetWindowRect(plat::RECT* rect) const { return plat::GetWindowRect(m_hWnd, rect); }
  BOOL GetClientRect(plat::RECT* rect) const { return plat::GetClientRect(m_hWnd, rect); }
  BOOL ClientToScreen(plat::POINT* pt) const { return plat::ClientToScreen(m_hWnd, pt); }
  BOOL ScreenToClient(plat::POINT* pt) const { return plat::ScreenToClient(m_hWnd, pt); }
  BOOL SetWindowPos(HWND after, int x, int y, int cx, int cy, UINT flags) {
    return plat::SetWindowPos(m_hWnd, after, x, y, cx, cy, flags);
  }
  BOOL MoveWindow(int x, int y, int cx, int cy, BOOL repaint = TRUE) {
    return plat::MoveWindow(m_hWnd, x, y, cx, cy, repaint);
  }
  plat::LONG_PTR GetWindowLongPtr(int index) const { return plat::GetWindowLongPtrW(m_hWnd, index); }
  plat::LONG_PTR SetWindowLongPtr(int index, plat::LONG_PTR value) {
    return plat::SetWindowLongPtrW(m_hWnd, index, value);
  }
  DWORD GetStyle() const { return static_cast<DWORD>(GetWindowLongPtr(plat::GWL_STYLE)); }
  DWORD GetExStyle() const { return static_cast<DWORD>(GetWindowLongPtr(plat::GWL_EXSTYLE)); }
  // Bits are removed first and added second, so a bit in both masks ends up set. With an old style
  // of 0x6, remove 0x2 and add 0x1 give 0x5. FALSE means that the style already had this value and
  // nothing was written.
  BOOL ModifyStyle(DWORD remove, DWORD add) {
    const DWORD old = GetStyle();
    const DWORD now = (old & ~remove) | add;
    if (now == old) return FALSE;
    SetWindowLongPtr(plat::GWL_STYLE, static_cast<plat::LONG_PTR>(now));
    return TRUE;
  }
  // Works as ModifyStyle does, on the extended style.
  BOOL ModifyStyleEx(DWORD remove, DWORD add) {
    const DWORD old = GetExStyle();
    const DWORD now = (old & ~remove) | add;
    if (now == old) return FALSE;
    SetWindowLongPtr(plat::GWL_EXSTYLE, static_cast<plat::LONG_PTR>(now));
    return TRUE;
  }
  plat::UINT_PTR SetTimer(plat::UINT_PTR id, UINT elapseMs, plat::TIMERPROC proc = nullptr) {
    return plat::SetTimer(m_hWnd, id, elapseMs, proc);
  }
  BOOL KillTimer(plat::UINT_PTR id) { return plat::KillTimer(m_hWnd, id); }
  BOOL Invalidate(BOOL erase = TRUE) { return plat::InvalidateRect(m_hWnd, nullptr, erase); }
  BOOL UpdateWindow() { return plat::UpdateWindow(m_hWnd); }

  // Centres the window: on its parent's client area when it is a child, on
  // its owner when the owner is visible and not minimised (or on `center`
  // when given), else on its monitor's work area; a top-level window is
  // then kept inside the work area.
  BOOL CenterWindow(HWND center = nullptr) {
    using namespace plat;
    RECT self;
    // Despite the using-directive, the bare name is the member and asks about this window. Calls
    // about another window need plat:: in front.
    if (!GetWindowRect(&self)) return FALSE;
    const DWORD style = GetStyle();
    const bool child = (style & WS_CHILD) != 0;
    RECT area;
    HMONITOR mon = MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info;
    GetMonitorInfoW(mon, &info);
    const RECT work = info.rcWork;
    if (child) {
      // Child positions count in the parent's client coordinates.
      HWND parent = GetParent();
      // A window with the child style but no parent has no area to be centred in.
      if (!parent) return FALSE;
      plat::GetClientRect(parent, &area);
    } else {
      if (!center) center = plat::GetWindow(m_hWnd, GW_OWNER);
      // A given center must pass the same test as an owner: when it is hidden or minimised, the
      // work area is used instead.
      if (center && plat::IsWindowVisible(center) && !plat::IsIconic(center)) plat::GetWindowRect(center, &area);
      else area = work;
    }
    const int w = self.right - self.left;
    const int h = self.bottom - self.top;
    // The midpoint of the area less half the window's size: in an area from 100 to 900, a window
    // 300 wide starts at 500 - 150 = 350.
    int x = (area.left + area.right) / 2 - w / 2;
    int y = (area.top + area.bottom) / 2 - h / 2;
    if (!child) {
      // The right edge is corrected before the left, so a window wider than the work area keeps
      // its left edge in view. With a work area from 0 to 800 and a width of 1000, x goes from
      // -100 to -200 and then to 0. Top and bottom follow the same order.
      if (x + w > work.right) x = work.right - w;
      if (x < work.left) x = work.left;
      if (y + h > work.bottom) y = work.bottom - h;
      if (y < work.top) y = work.top;
    }
    // SWP_NOSIZE makes the call ignore the -1 sizes, so the window just moves, keeping its place
    // in the stacking order and the activation as they are.
    return SetWindowPos(nullptr, x, y, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
};

}  // namespace ATL
