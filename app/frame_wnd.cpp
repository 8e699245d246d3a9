// Common set-up of the program's frame windows (see frame_wnd.h).
#include "app/frame_wnd.h"

#include "core/log.h"

using namespace DuiLib;

bool BuildFrameLayout(plat::HWND hwnd, CPaintManagerUI& pm, const wchar_t* layout, INotifyUI* notifier,
                      IDialogBuilderCallback* callback) {
  // The current style is read first so that bits not named below keep their values.
  const LONG_PTR style = plat::GetWindowLongPtrW(hwnd, plat::GWL_STYLE);
  plat::SetWindowLongPtrW(hwnd, plat::GWL_STYLE,
                          (style & ~static_cast<LONG_PTR>(plat::WS_CAPTION | plat::WS_MAXIMIZEBOX)) |
                              plat::WS_CLIPSIBLINGS | plat::WS_CLIPCHILDREN);
  pm.Init(hwnd);
  CDialogBuilder builder;
  CControlUI* root = builder.Create(layout, nullptr, callback, &pm);
  if (!root) {
    LogError(L"window layout %ls cannot be used: %ls\n", layout, builder.GetLastErrorMessage().GetData());
    return false;
  }
  pm.AttachDialog(root);
  // Added only once the layout is attached, so a failed build leaves no notifier behind.
  if (notifier) pm.AddNotifier(notifier);
  return true;
}

void CreateFrameShadow(plat::HWND hwnd, CWndShadow& shadow, const ShadowSpec& spec) {
  CWndShadow::Initialize(CPaintManagerUI::GetInstance());
  shadow.Create(hwnd);
  shadow.SetSize(spec.size);
  shadow.SetSharpness(spec.sharpness);
  shadow.SetDarkness(spec.darkness);
  shadow.SetPosition(spec.x, spec.y);
  shadow.SetColor(spec.color);
}

void ReleaseFrameLayout(CPaintManagerUI& pm, INotifyUI* notifier) {
  if (notifier) pm.RemoveNotifier(notifier);
}

plat::POINT KeepInWorkArea(plat::POINT wanted, int width, int height) {
  // The monitor is chosen by the whole window rectangle, not by its corner alone.
  const plat::RECT box{wanted.x, wanted.y, wanted.x + width, wanted.y + height};
  plat::RECT work{};
  plat::MONITORINFO mi;
  // If the monitor query fails or gives an empty work area, the system's work area is used
  // instead.
  if (!plat::GetMonitorInfoW(plat::MonitorFromRect(&box, plat::MONITOR_DEFAULTTONEAREST), &mi) ||
      mi.rcWork.right <= mi.rcWork.left || mi.rcWork.bottom <= mi.rcWork.top)
    plat::SystemParametersInfoW(plat::SPI_GETWORKAREA, 0, &work, 0);
  else
    work = mi.rcWork;
  plat::POINT pt = wanted;
  // The right and bottom edges are corrected before the left and top, so the latter win when the
  // window does not fit. In a work area from 0 to 1920, a width of 400 wanted at 1700 moves to
  // 1520; a width of 2000 wanted at 0 first goes to -80, then back to 0.
  if (pt.x + width > work.right) pt.x = work.right - width;
  if (pt.x < work.left) pt.x = work.left;
  if (pt.y + height > work.bottom) pt.y = work.bottom - height;
  if (pt.y < work.top) pt.y = work.top;
  return pt;
}

void MoveWindowInWorkArea(plat::HWND hwnd, plat::HWND insertAfter, plat::POINT wanted) {
  plat::RECT rc{};
  if (!plat::GetWindowRect(hwnd, &rc)) return;
  const plat::POINT pt = KeepInWorkArea(wanted, rc.right - rc.left, rc.bottom - rc.top);
  // SWP_NOSIZE makes the two zeros for the size ignored. The stacking order does change, as
  // insertAfter is not masked out.
  plat::SetWindowPos(hwnd, insertAfter, pt.x, pt.y, 0, 0, plat::SWP_NOSIZE);
}

plat::LRESULT CLayoutFrameWnd::HandleMessage(plat::UINT uMsg, plat::WPARAM wParam, plat::LPARAM lParam) {
  if (uMsg == plat::WM_CREATE) {
    // Answering -1 to WM_CREATE makes the window's creation fail. OnLayoutBuilt therefore runs
    // only with an attached layout.
    if (!BuildFrameLayout(m_hWnd, m_pm, m_layout, this)) return -1;
    OnLayoutBuilt();
    return 0;
  }
  // The message still goes on to the base class after Close.
  if (uMsg == plat::WM_HOTKEY && wParam == kHotKeyEscape && m_escapeCancels) Close(plat::IDCANCEL);
  return CWndFram::HandleMessage(uMsg, wParam, lParam);
}

void CLayoutFrameWnd::OnFinalMessage(plat::HWND hWnd) {
  // The notifier leaves before the base handles the final message; no member is touched after
  // that.
  ReleaseFrameLayout(m_pm, this);
  CWndFram::OnFinalMessage(hWnd);
}
