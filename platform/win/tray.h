#pragma once
// The notification area behind Shell_NotifyIconW.
//
// Every icon is kept in a process-wide table (what tests read). On X11 each
// icon is an XEmbed window docked with the _NET_SYSTEM_TRAY_S0 manager
// (also one that appears later, or again after it went away), painting the
// icon's pixels, on a connection and thread of its own; pointer events
// reach the icon's window as its callback message (wParam the id, lParam
// WM_MOUSEMOVE, WM_LBUTTONDOWN/UP/DBLCLK, WM_RBUTTONDOWN/UP). Headless,
// tests report pointer events with ReportTrayMouse.
//
// Balloons (NIF_INFO) are shown one at a time, later ones waiting their
// turn, so each ends exactly once: NIN_BALLOONTIMEOUT after its time-out on
// the tick clock (of the thread that showed it) or NIN_BALLOONUSERCLICK when
// clicked. A presenter (the program's small pop-up beside the icon) draws
// the balloon on screen and the tooltip while the pointer rests on the icon;
// without one nothing is drawn but balloons still time out.

#include <functional>
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace plat {

constexpr DWORD NIM_ADD = 0;
constexpr DWORD NIM_MODIFY = 1;
constexpr DWORD NIM_DELETE = 2;
constexpr UINT NIF_MESSAGE = 0x01;
constexpr UINT NIF_ICON = 0x02;
constexpr UINT NIF_TIP = 0x04;
constexpr UINT NIF_INFO = 0x10;
constexpr DWORD NIIF_NONE = 0;
constexpr DWORD NIIF_INFO = 1;
constexpr DWORD NIIF_WARNING = 2;
constexpr DWORD NIIF_ERROR = 3;
constexpr UINT NIN_BALLOONSHOW = 0x0400 + 2;
constexpr UINT NIN_BALLOONHIDE = 0x0400 + 3;
constexpr UINT NIN_BALLOONTIMEOUT = 0x0400 + 4;
constexpr UINT NIN_BALLOONUSERCLICK = 0x0400 + 5;

struct NOTIFYICONDATAW {
  DWORD cbSize = sizeof(NOTIFYICONDATAW);
  HWND hWnd = nullptr;
  UINT uID = 0;
  UINT uFlags = 0;
  UINT uCallbackMessage = 0;
  HICON hIcon = nullptr;
  WCHAR szTip[128] = {};
  DWORD dwState = 0;
  DWORD dwStateMask = 0;
  WCHAR szInfo[256] = {};
  UINT uTimeout = 0;
  WCHAR szInfoTitle[64] = {};
  DWORD dwInfoFlags = 0;
};

struct NOTIFYICONIDENTIFIER {
  DWORD cbSize = sizeof(NOTIFYICONIDENTIFIER);
  HWND hWnd = nullptr;
  UINT uID = 0;
};

using HRESULT = std::int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

// NIM_ADD fails for an icon that exists; NIM_MODIFY and NIM_DELETE for one
// that does not. A balloon's text and title must fit their fields (255 and
// 63 characters) or nothing is shown and the call fails.
ORVANE_API BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data);
// The icon's screen rectangle; E_FAIL when the icon is unknown or not
// placed yet (not docked, no rectangle given).
ORVANE_API HRESULT Shell_NotifyIconGetRect(const NOTIFYICONIDENTIFIER* id, RECT* rect);

// ---- What the program and tests see.
struct TrayIconState {
  HWND hwnd = nullptr;
  UINT id = 0;
  UINT callback = 0;
  HICON icon = nullptr;
  std::wstring tip;
  bool docked = false;  // X11: embedded by a tray manager
  RECT rect;            // valid when `placed`
  bool placed = false;
};
struct TrayBalloon {
  HWND hwnd = nullptr;
  UINT id = 0;
  std::wstring title;
  std::wstring text;
  DWORD flags = 0;
  UINT timeoutMs = 0;
};
ORVANE_API std::vector<TrayIconState> GetTrayIcons();
// Every balloon accepted so far, in order (tests clear it).
ORVANE_API std::vector<TrayBalloon> GetTrayBalloonLog();
ORVANE_API void ClearTrayBalloonLog();
// The balloon on screen now; false when none.
ORVANE_API bool GetShownTrayBalloon(TrayBalloon* out);
// The user clicked the balloon on screen (the presenter calls this).
ORVANE_API void ClickTrayBalloon();
// Headless: where the icon sits, and a pointer event on it (posts the
// callback message as the X11 icon would; moves the pointer there first).
ORVANE_API void SetTrayIconRect(HWND hwnd, UINT id, const RECT& rect);
ORVANE_API void ReportTrayMouse(HWND hwnd, UINT id, UINT mouseMessage);

// Draws balloons and the tooltip. Called on the thread that owns the
// icon's window: Show with the balloon or tooltip and the icon's rectangle
// (empty when unknown), Hide when it goes.
struct TrayPresenter {
  std::function<void(const TrayBalloon& balloon, const RECT& icon)> showBalloon;
  std::function<void()> hideBalloon;
  std::function<void(const std::wstring& text, const RECT& icon)> showTooltip;
  std::function<void()> hideTooltip;
};
ORVANE_API void SetTrayPresenter(TrayPresenter presenter);

}  // namespace plat
