#pragma once
// The display model: monitors with their work areas, the desktop, and the
// taskbar with its notification area. Tests set it freely; the X11 back end
// fills it from the screen, _NET_WORKAREA and the system tray manager
// (_NET_SYSTEM_TRAY_S0), and follows their changes.
//
// The taskbar appears as real top-level windows that code finds by class:
// "Shell_TrayWnd" (the taskbar) with its child "TrayNotifyWnd" (the
// notification area), and "NotifyIconOverflowWindow" when the model has an
// overflow window. They belong to no thread: messages to them are dropped.
// Without a taskbar in the model none of them exists.

#include <optional>
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace plat {

struct MonitorModel {
  RECT monitor;             // full area, virtual-screen coordinates
  RECT work;                // work area (without the taskbar)
  bool primary = false;     // exactly one monitor is primary (the first if none says so)
  std::wstring device = L"\\\\.\\DISPLAY1";
};

struct TaskbarModel {
  RECT taskbar;                   // "Shell_TrayWnd"
  RECT notifyArea;                // "TrayNotifyWnd" (screen coordinates)
  std::optional<RECT> overflow;   // "NotifyIconOverflowWindow", when it exists
  bool overflowVisible = false;
};

struct DisplayModel {
  std::vector<MonitorModel> monitors;  // empty: one 1920x1080 monitor
  std::optional<TaskbarModel> taskbar;
  bool hasDesktop = true;              // false: GetDesktopWindow() and GetDC(null) give null
};

// Replaces the model (any thread). Windows keep their places; the taskbar
// windows are made, moved or removed to match.
ORVANE_API void SetDisplayModel(const DisplayModel& model);
ORVANE_API DisplayModel GetDisplayModel();
// The default model: one 1920x1080 primary monitor at the origin whose work
// area leaves 40 pixels at the bottom for a taskbar, which has a 200-pixel
// notification area at its right end; no overflow window.
ORVANE_API DisplayModel DefaultDisplayModel();

ORVANE_API HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
ORVANE_API HMONITOR MonitorFromPoint(POINT pt, DWORD flags);
ORVANE_API HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
// Fills MONITORINFO or MONITORINFOEXW (by cbSize).
ORVANE_API BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info);
using MONITORENUMPROC = BOOL (*)(HMONITOR, HDC, RECT*, LPARAM);
ORVANE_API BOOL EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC proc, LPARAM lParam);
// SPI_GETWORKAREA: the primary monitor's work area into *(RECT*)param.
// SPI_SETWORKAREA: sets it. Other actions: FALSE.
ORVANE_API BOOL SystemParametersInfoW(UINT action, UINT uiParam, void* param, UINT winIni);
ORVANE_API int GetSystemMetrics(int index);

}  // namespace plat
