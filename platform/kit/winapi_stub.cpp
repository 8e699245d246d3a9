// PROVISIONAL stand-ins so the kit links before the window layer is merged;
// every call fails or does nothing.
#include "platform/kit/winapi.h"
#include "platform/kit/gdi.h"

namespace plat {

// An empty braced return is the zero of the return type, here the atom 0 that callers read as a
// failed registration. CWndShadow::Initialize then returns false.
ATOM RegisterClassExW(const WNDCLASSEXW*) { return {}; }
BOOL GetClassInfoExW(HINSTANCE, LPCWSTR, WNDCLASSEXW*) { return {}; }
BOOL UnregisterClassW(LPCWSTR, HINSTANCE) { return {}; }
// Null is the failure result, so code must test the handle before using it.
HWND CreateWindowExW(DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID) { return nullptr; }
BOOL DestroyWindow(HWND) { return {}; }
// Zero is also a real answer to some messages: for WM_NCHITTEST it equals HTNOWHERE.
LRESULT DefWindowProcW(HWND, UINT, WPARAM, LPARAM) { return {}; }
// The procedure passed in is not run, so a subclass that forwards here gets 0 and the old
// procedure sees nothing.
LRESULT CallWindowProcW(WNDPROC, HWND, UINT, WPARAM, LPARAM) { return {}; }
LONG_PTR GetWindowLongPtrW(HWND, int) { return {}; }
LONG_PTR SetWindowLongPtrW(HWND, int, LONG_PTR) { return {}; }
LRESULT SendMessageW(HWND, UINT, WPARAM, LPARAM) { return {}; }
BOOL PostMessageW(HWND, UINT, WPARAM, LPARAM) { return {}; }
// No handle counts as a window, so CWndShadow::Create returns at its first check and attaches to
// nothing.
BOOL IsWindow(HWND) { return {}; }
BOOL IsWindowVisible(HWND) { return {}; }
BOOL IsWindowEnabled(HWND) { return {}; }
BOOL EnableWindow(HWND, BOOL) { return {}; }
BOOL IsIconic(HWND) { return {}; }
BOOL IsZoomed(HWND) { return {}; }
BOOL ShowWindow(HWND, int) { return {}; }
BOOL SetWindowPos(HWND, HWND, int, int, int, int, UINT) { return {}; }
BOOL MoveWindow(HWND, int, int, int, int, BOOL) { return {}; }
// The rectangle is not written, so a caller that ignores the result sees what it put there.
// CWndShadow::Update starts from a zeroed one, finds a width of 0 and stops.
BOOL GetWindowRect(HWND, RECT*) { return {}; }
BOOL GetClientRect(HWND, RECT*) { return {}; }
BOOL ClientToScreen(HWND, POINT*) { return {}; }
BOOL ScreenToClient(HWND, POINT*) { return {}; }
HWND GetParent(HWND) { return nullptr; }
HWND GetWindow(HWND, UINT) { return nullptr; }
HWND GetAncestor(HWND, UINT) { return nullptr; }
BOOL IsChild(HWND, HWND) { return {}; }
HWND SetFocus(HWND) { return nullptr; }
HWND GetFocus() { return nullptr; }
HWND SetCapture(HWND) { return nullptr; }
BOOL ReleaseCapture() { return {}; }
HWND GetCapture() { return nullptr; }
HWND SetActiveWindow(HWND) { return nullptr; }
BOOL SetForegroundWindow(HWND) { return {}; }
BOOL GetCursorPos(POINT*) { return {}; }
HCURSOR SetCursor(HCURSOR) { return nullptr; }
HCURSOR LoadCursorW(HINSTANCE, LPCWSTR) { return nullptr; }
BOOL TrackMouseEvent(TRACKMOUSEEVENT*) { return {}; }
// A timer id of 0 means no timer was made, and the callback does not run.
UINT_PTR SetTimer(HWND, UINT_PTR, UINT, TIMERPROC) { return {}; }
BOOL KillTimer(HWND, UINT_PTR) { return {}; }
BOOL InvalidateRect(HWND, const RECT*, BOOL) { return {}; }
BOOL ValidateRect(HWND, const RECT*) { return {}; }
BOOL UpdateWindow(HWND) { return {}; }
BOOL GetUpdateRect(HWND, RECT*, BOOL) { return {}; }
// A null device context means there is nothing to draw on; the PAINTSTRUCT keeps its initial
// values.
HDC BeginPaint(HWND, PAINTSTRUCT*) { return nullptr; }
BOOL EndPaint(HWND, const PAINTSTRUCT*) { return {}; }
HDC GetDC(HWND) { return nullptr; }
HWND GetDesktopWindow() { return nullptr; }
BOOL SetWindowTextW(HWND, LPCWSTR) { return {}; }
HWND FindWindowW(LPCWSTR, LPCWSTR) { return nullptr; }
HWND FindWindowExW(HWND, HWND, LPCWSTR, LPCWSTR) { return nullptr; }
// Null even with MONITOR_DEFAULTTONEAREST, a flag that in user32 rules null out.
HMONITOR MonitorFromWindow(HWND, DWORD) { return nullptr; }
HMONITOR MonitorFromPoint(POINT, DWORD) { return nullptr; }
BOOL GetMonitorInfoW(HMONITOR, MONITORINFO*) { return {}; }
// The output buffer is left alone, so a work area read through it needs a fallback set beforehand.
BOOL SystemParametersInfoW(UINT, UINT, LPVOID, UINT) { return {}; }
HRGN CreateRectRgn(int, int, int, int) { return nullptr; }
HRGN CreateRoundRectRgn(int, int, int, int, int, int) { return nullptr; }
BOOL UpdateLayeredWindow(HWND, HDC, POINT*, SIZE*, HDC, POINT*, COLORREF, BLENDFUNCTION*, DWORD) { return {}; }
BOOL SetLayeredWindowAttributes(HWND, COLORREF, BYTE, DWORD) { return {}; }
DWORD GetWindowThreadProcessId(HWND, DWORD*) { return {}; }
// A false result tells callers to skip the rest of the clipboard sequence, CloseClipboard
// included.
BOOL OpenClipboard(HWND) { return {}; }
BOOL CloseClipboard() { return {}; }
BOOL EmptyClipboard() { return {}; }
HANDLE SetClipboardData(UINT, HANDLE) { return nullptr; }
HANDLE GetClipboardData(UINT) { return nullptr; }
BOOL IsClipboardFormatAvailable(UINT) { return {}; }
// Null stands for out of memory; test it before GlobalLock and before writing.
HANDLE GlobalAlloc(UINT, std::size_t) { return nullptr; }
LPVOID GlobalLock(HANDLE) { return nullptr; }
BOOL GlobalUnlock(HANDLE) { return {}; }
HANDLE GlobalFree(HANDLE) { return nullptr; }

}  // namespace plat
