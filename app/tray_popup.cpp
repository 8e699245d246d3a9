// The pop-ups beside the notification icon (see tray_popup.h).
#include "app/tray_popup.h"

#include <algorithm>

using namespace DuiLib;
using namespace plat;

namespace {
// Two topmost windows, a balloon and a tooltip, serve as the notification area's presenter.
// InstallTrayPresenter hands over callbacks that create a window on its first show, then reuse it;
// hiding keeps it alive. A show fills the layout's controls, then places the window by the icon's
// rectangle. Both pointers belong to this file until UninstallTrayPresenter deletes the windows.
CTrayPopupWnd* g_balloon = nullptr;
CTrayPopupWnd* g_tooltip = nullptr;
}  // namespace

CTrayPopupWnd::CTrayPopupWnd(bool balloon) : m_balloon(balloon) {
  Create(nullptr, L"", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, 0, 0, balloon ? 300 : 200,
         balloon ? 96 : 30);
}

CTrayPopupWnd::~CTrayPopupWnd() {
  if (GetHWND() && IsWindow(GetHWND())) DestroyWindow(GetHWND());
}

LRESULT CTrayPopupWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_CREATE) {
    // Returning -1 here makes the window's creation fail, which is why the show methods check the
    // handle first.
    return BuildFrameLayout(m_hWnd, m_pm, m_balloon ? L"TrayBalloon.xml" : L"TrayTooltip.xml", nullptr) ? 0 : -1;
  }
  // The click must not activate the pop-up, yet it is still delivered, so the button-up below
  // arrives.
  if (uMsg == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
  if (uMsg == WM_LBUTTONUP && m_balloon) {
    ClickTrayBalloon();
    return 0;
  }
  return CWndFram::HandleMessage(uMsg, wParam, lParam);
}

void CTrayPopupWnd::PlaceBeside(const RECT& icon) {
  RECT rc{};
  GetWindowRect(m_hWnd, &rc);
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  int x = work.right - w - 8, y = work.bottom - h - 8;
  // An empty rectangle means no known icon and keeps the corner position. For an icon from 700 to
  // 724 and a width of 300, x is 712 - 150 = 562.
  if (icon.right > icon.left) {
    x = (icon.left + icon.right) / 2 - w / 2;
    y = icon.top - h - 6;
    if (y < work.top) y = icon.bottom + 6;
  }
  // With a work area 800 wide, 562 becomes 500. The max keeps the upper bound from falling below
  // the lower one, which std::clamp requires; an oversized window sticks to the left or top edge.
  x = std::clamp(x, static_cast<int>(work.left), std::max<int>(work.left, work.right - w));
  y = std::clamp(y, static_cast<int>(work.top), std::max<int>(work.top, work.bottom - h));
  SetWindowPos(m_hWnd, HWND_TOPMOST, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void CTrayPopupWnd::ShowBalloon(const TrayBalloon& balloon, const RECT& icon) {
  if (!GetHWND()) return;
  if (CControlUI* c = Find(L"title")) c->SetText(balloon.title.c_str());
  if (CControlUI* c = Find(L"text")) c->SetText(balloon.text.c_str());
  const wchar_t* mark = balloon.flags == NIIF_WARNING ? L"tray/balloon_warning.png"
                        : balloon.flags == NIIF_ERROR ? L"tray/balloon_error.png"
                                                      : L"tray/balloon_info.png";
  if (CControlUI* c = Find(L"mark")) c->SetBkImage(mark);
  PlaceBeside(icon);
  InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CTrayPopupWnd::ShowTooltip(const std::wstring& text, const RECT& icon) {
  if (!GetHWND()) return;
  CControlUI* label = Find(L"text");
  if (label) label->SetText(text.c_str());
  // As wide as the text needs.
  const int width = std::clamp(static_cast<int>(text.size()) * 14 + 24, 80, 320);
  // The size is set first because PlaceBeside reads it back from the window. Ten characters give
  // 164, three give the minimum of 80.
  SetWindowPos(m_hWnd, nullptr, 0, 0, width, 30, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  PlaceBeside(icon);
}

void CTrayPopupWnd::Hide() {
  if (GetHWND()) ShowWindow(false, false);
}

void InstallTrayPresenter() {
  TrayPresenter p;
  p.showBalloon = [](const TrayBalloon& b, const RECT& icon) {
    if (!g_balloon) g_balloon = new CTrayPopupWnd(true);
    g_balloon->ShowBalloon(b, icon);
  };
  p.hideBalloon = [] {
    if (g_balloon) g_balloon->Hide();
  };
  p.showTooltip = [](const std::wstring& text, const RECT& icon) {
    if (!g_tooltip) g_tooltip = new CTrayPopupWnd(false);
    g_tooltip->ShowTooltip(text, icon);
  };
  p.hideTooltip = [] {
    if (g_tooltip) g_tooltip->Hide();
  };
  SetTrayPresenter(std::move(p));
}

void UninstallTrayPresenter() {
  // The callbacks go first, so that no later show can recreate a window being deleted here.
  SetTrayPresenter(TrayPresenter());
  delete g_balloon;
  g_balloon = nullptr;
  delete g_tooltip;
  g_tooltip = nullptr;
}

CTrayPopupWnd* GetTrayBalloonWnd() { return g_balloon; }
CTrayPopupWnd* GetTrayTooltipWnd() { return g_tooltip; }
