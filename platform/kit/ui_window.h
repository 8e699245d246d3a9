#pragma once
// A kit window: a native window whose messages go to a C++ object.
//
// ShowModal runs a loop of its own until the window is gone, with the owner
// disabled meanwhile; modal loops nest, and a loop that takes WM_QUIT ends
// and posts it again so every enclosing loop ends too. The modal result is
// the wParam of the WM_CLOSE that closed the window (Close(n) posts it).
#include "platform/kit/ui_base.h"

namespace DuiLib {

class UILIB_API CWindowWnd {
 public:
  CWindowWnd();
  virtual ~CWindowWnd();

  // Placement (first in the table, as the frameless windows expect).
  // Moves the window into the bottom-right corner of the work area.
  virtual void RightBottomWindow();
  // Moves the window beside the notification area of the taskbar.
  virtual void ShellTraySideWindow(bool bTopMost);

  HWND GetHWND() const;
  operator HWND() const;
  // The kit window object of a window handle: a window the kit created or
  // subclassed, while it exists. Null for any other window, and for a kit
  // window whose procedure was replaced from outside the kit.
  static CWindowWnd* FromHandle(HWND hWnd);

  bool RegisterWindowClass();
  bool RegisterSuperclass();

  HWND Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, const RECT rc,
              HMENU hMenu = nullptr);
  HWND Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, int x = CW_USEDEFAULT,
              int y = CW_USEDEFAULT, int cx = CW_USEDEFAULT, int cy = CW_USEDEFAULT, HMENU hMenu = nullptr);
  HWND Subclass(HWND hWnd);
  void Unsubclass();
  void ShowWindow(bool bShow = true, bool bTakeFocus = true);
  UINT ShowModal();
  // Posts WM_CLOSE with nRet while the window exists.
  void Close(UINT nRet = IDOK);
  // Over the owner when it is shown and not minimised (kept inside the work
  // area of the owner's monitor), else where CenterWindowPoint says.
  void CenterWindow();
  // The top-left point that centres a window of cx by cy on the paint
  // manager's main monitor (else the work area); moves nothing.
  CPoint CenterWindowPoint(int cx, int cy);
  void SetIcon(UINT nRes);

  LRESULT SendMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
  LRESULT PostMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
  void ResizeClient(int cx = -1, int cy = -1);

 protected:
  virtual LPCTSTR GetWindowClassName() const = 0;
  virtual LPCTSTR GetSuperClassName() const;
  virtual UINT GetClassStyle() const;
  virtual LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
  virtual void OnFinalMessage(HWND hWnd);

  static LRESULT __WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
  static LRESULT __ControlProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

  HWND m_hWnd = nullptr;
  WNDPROC m_OldWndProc;
  bool m_bSubclassed = false;
};

}  // namespace DuiLib
