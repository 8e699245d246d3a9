#pragma once
// The window layer: windows with classes and procedures on the per-thread
// queues of msgloop.h. Names, arguments and results are those of the Win32
// calls the window code is written against; what differs is noted.
//
// A window belongs to the thread that created it; its procedure runs on that
// thread only. SendMessageW from another thread queues the call for the
// owner and waits, running sends addressed to the waiting thread meanwhile;
// a send to a window whose thread has ended (or to no window) returns 0 at
// once. Messages still queued for a window when it is destroyed are dropped.
// When a thread ends, its windows are destroyed without further messages.
//
// Creation sends, in order: WM_GETMINMAXINFO (overlapped and resizable
// top-level windows), WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, then WM_SHOWWINDOW,
// WM_WINDOWPOSCHANGING/CHANGED, WM_SIZE, WM_MOVE for the first show when
// WS_VISIBLE is set (WM_SIZE and WM_MOVE come from DefWindowProcW's
// WM_WINDOWPOSCHANGED). A WM_NCCREATE answering FALSE or a WM_CREATE answering
// -1 fails the creation (the window is destroyed: WM_DESTROY is not sent
// after a failed WM_NCCREATE, WM_NCDESTROY always is).
// Destruction: hidden first (WM_SHOWWINDOW FALSE... when visible), activation
// and focus move away, WM_DESTROY to the window and then to its children
// (parents before children), WM_NCDESTROY to the children and then to the
// window (children first); owned top-level windows are destroyed first.

#include <string>

#include "platform/win/constants.h"
#include "platform/win/types.h"

namespace plat {

// ---- Classes.
// Registers a class for the calling process. Names compare without regard to
// case. A class of a name that exists already fails (0). Returns its atom.
ORVANE_API ATOM RegisterClassExW(const WNDCLASSEXW* wc);
ORVANE_API ATOM RegisterClassW(const WNDCLASSW* wc);
// FALSE when a window of the class still exists or there is no such class.
ORVANE_API BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
// Fills the record of a registered class (by name or atom); lpszClassName is
// left as passed. FALSE when unknown.
ORVANE_API BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR className, WNDCLASSEXW* out);
ORVANE_API BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, WNDCLASSW* out);
// The class name of the window (copied with truncation); length copied.
ORVANE_API int GetClassNameW(HWND hwnd, LPWSTR buffer, int maxCount);
ORVANE_API std::wstring GetClassNameString(HWND hwnd);
ORVANE_API ULONG_PTR GetClassLongPtrW(HWND hwnd, int index);
ORVANE_API ULONG_PTR SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value);

// ---- Creation and destruction.
// x/y/cx/cy may be CW_USEDEFAULT for top-level windows (then 0,0 and 320x240
// cascade from the work area's corner). hMenu is the control id for
// WS_CHILD windows. Null parent with WS_CHILD fails. For top-level windows
// `parent` becomes the owner (its root top-level window).
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);
ORVANE_API HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style,
                                int x, int y, int cx, int cy, HWND parent, HMENU menu,
                                HINSTANCE instance, LPVOID param);
inline HWND CreateWindowW(LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int cx,
                          int cy, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  return CreateWindowExW(0, className, windowName, style, x, y, cx, cy, parent, menu, instance, param);
}
// Only the owning thread may destroy a window (FALSE otherwise).
ORVANE_API BOOL DestroyWindow(HWND hwnd);
ORVANE_API BOOL IsWindow(HWND hwnd);
// The owner thread's id (and the process id, always ours); 0 for no window.
ORVANE_API DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);

// ---- Procedures and messages.
ORVANE_API LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
ORVANE_API LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Same thread: the procedure is called directly. Other thread: see above.
ORVANE_API LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Waits at most timeoutMs (tick clock) for another thread's answer; 0 and no
// result on time-out or when the window is gone (its late answer is dropped).
ORVANE_API LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags,
                                       UINT timeoutMs, DWORD_PTR* result);
// Runs at once on the owner's thread when it is the caller's, else is queued
// like a sent message without waiting for the answer.
ORVANE_API BOOL SendNotifyMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// FALSE for no window. HWND_BROADCAST posts to every top-level window.
ORVANE_API BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Whether the calling thread is handling a message another thread sent.
ORVANE_API BOOL InSendMessage();
// Answers the sending thread now; the procedure's later result is ignored.
ORVANE_API BOOL ReplyMessage(LRESULT result);
// A process-wide message number per name (0xC000-0xFFFF), same name same number.
ORVANE_API UINT RegisterWindowMessageW(LPCWSTR name);

// ---- Window data.
ORVANE_API LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
// GWLP_WNDPROC subclasses (returns the old procedure); GWL_STYLE and
// GWL_EXSTYLE send WM_STYLECHANGING/WM_STYLECHANGED; non-negative indexes
// address the extra bytes (cbWndExtra, DLGWINDOWEXTRA for dialogs).
ORVANE_API LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
ORVANE_API LONG GetWindowLongW(HWND hwnd, int index);
ORVANE_API LONG SetWindowLongW(HWND hwnd, int index, LONG value);
ORVANE_API BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
ORVANE_API int GetWindowTextW(HWND hwnd, LPWSTR buffer, int maxCount);
ORVANE_API int GetWindowTextLengthW(HWND hwnd);
ORVANE_API std::wstring GetWindowTextString(HWND hwnd);

// ---- Properties.
// Names compare exactly; a name may also be an atom. Removing returns the value.
ORVANE_API BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data);
ORVANE_API HANDLE GetPropW(HWND hwnd, LPCWSTR name);
ORVANE_API HANDLE RemovePropW(HWND hwnd, LPCWSTR name);
ORVANE_API int EnumPropsExW(HWND hwnd, PROPENUMPROCEXW proc, LPARAM lParam);

// ---- Relations.
ORVANE_API HWND GetParent(HWND hwnd);  // parent of a child, owner of a popup
ORVANE_API HWND SetParent(HWND child, HWND newParent);
ORVANE_API HWND GetAncestor(HWND hwnd, UINT flags);
ORVANE_API HWND GetWindow(HWND hwnd, UINT cmd);
ORVANE_API HWND GetTopWindow(HWND hwnd);
ORVANE_API BOOL IsChild(HWND parent, HWND hwnd);
// The desktop: parent of every top-level window, its rectangle the virtual
// screen. Null while the display model has no desktop.
ORVANE_API HWND GetDesktopWindow();
ORVANE_API HWND GetDlgItem(HWND dialog, int id);
ORVANE_API int GetDlgCtrlID(HWND hwnd);
ORVANE_API LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam);
// Top-level windows in z-order, topmost first; stops when proc returns FALSE.
ORVANE_API BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam);
ORVANE_API BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);
ORVANE_API BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam);
// In-process search by class and/or title (null matches any; exact, class
// without regard to case), top-level windows in z-order.
ORVANE_API HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);
// Children of `parent` (top-level windows for null) after `childAfter`.
ORVANE_API HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName);

// ---- Geometry. Screen coordinates for window rectangles, client coordinates
// relative to the client area's top-left.
ORVANE_API BOOL GetWindowRect(HWND hwnd, RECT* rect);
ORVANE_API BOOL GetClientRect(HWND hwnd, RECT* rect);
ORVANE_API BOOL ScreenToClient(HWND hwnd, POINT* pt);
ORVANE_API BOOL ClientToScreen(HWND hwnd, POINT* pt);
ORVANE_API int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
ORVANE_API BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);
// Sends WM_WINDOWPOSCHANGING (may change the record), moves, sizes, restacks
// (HWND_TOP/BOTTOM/TOPMOST/NOTOPMOST or after a sibling), shows or hides,
// then WM_NCCALCSIZE when the size changed or SWP_FRAMECHANGED, and
// WM_WINDOWPOSCHANGED (DefWindowProcW turns it into WM_MOVE and WM_SIZE).
ORVANE_API BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
ORVANE_API BOOL MoveWindow(HWND hwnd, int x, int y, int cx, int cy, BOOL repaint);
ORVANE_API BOOL BringWindowToTop(HWND hwnd);

// A drop shadow around a top-level window: it falls off from `darkness`
// (0-255) at the window's edge to nothing `size` pixels (0-20) out,
// steeper for a low `sharpness` (0-20), moved by the offset, in `color`.
struct DropShadow {
  int size = 0;
  unsigned sharpness = 5;
  unsigned darkness = 200;
  int xOffset = 5;
  int yOffset = 5;
  COLORREF color = 0;
};
// Gives a top-level window a drop shadow (null takes it away). On X11 the
// shadow is drawn by the window's own X window, in a margin around what the
// window shows that the window manager is told of (_GTK_FRAME_EXTENTS),
// while a compositor runs and the window is not maximised: so it lies
// behind the window whatever restacks it, and a click on it goes through to
// what lies below. Headless, nothing shows it. FALSE for no top-level window.
ORVANE_API BOOL SetWindowDropShadow(HWND hwnd, const DropShadow* shadow);
// The shadow's pixels for a window of width x height: (width + 2 * size) x
// (height + 2 * size) premultiplied ARGB pixels (cairo's ARGB32) written to
// `pixels` (`stride` bytes a row), to be shown at the window's corner less
// `size`, moved by the offset.
ORVANE_API void DrawDropShadow(const DropShadow& shadow, int width, int height, unsigned char* pixels, int stride);
ORVANE_API BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);
ORVANE_API BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement);
// Deepest visible, enabled child of `parent` at a client point (the parent
// itself when no child is there; null outside it).
ORVANE_API HWND ChildWindowFromPoint(HWND parent, POINT pt);
// Deepest visible window at a screen point, top-level windows in z-order.
ORVANE_API HWND WindowFromPoint(POINT pt);

// ---- Visibility and state.
// Returns whether the window was visible before.
ORVANE_API BOOL ShowWindow(HWND hwnd, int cmd);
ORVANE_API BOOL IsWindowVisible(HWND hwnd);  // it and all its parents are
ORVANE_API BOOL IsIconic(HWND hwnd);
ORVANE_API BOOL IsZoomed(HWND hwnd);
// Returns whether the window was disabled before; sends WM_ENABLE on change.
// A disabled window takes no pointer or key input: a press on it brings the
// enabled window it owns forward instead (GetEnabledPopup).
ORVANE_API BOOL EnableWindow(HWND hwnd, BOOL enable);
ORVANE_API BOOL IsWindowEnabled(HWND hwnd);
// The upper-most visible, enabled window that `owner` owns, directly or
// through windows it owns, and that takes activation; null for none.
ORVANE_API HWND GetEnabledPopup(HWND owner);

// The owner a modal run takes the input from: the top-level window of
// `owner` (none for the desktop) is disabled while the run lasts. Release
// (or the end of the object) enables it again only when it was enabled
// before, so an outer run keeps its owner disabled.
class ORVANE_API ModalOwner {
 public:
  ModalOwner() = default;
  explicit ModalOwner(HWND owner) { Take(owner); }
  ~ModalOwner() { Release(); }
  ModalOwner(const ModalOwner&) = delete;
  ModalOwner& operator=(const ModalOwner&) = delete;

  // Gives back an owner taken before, then takes this one.
  void Take(HWND owner);
  // True when it enabled the owner again (once).
  bool Release();
  // The top-level owner (also after Release); null for none.
  HWND Get() const { return m_owner; }

 private:
  HWND m_owner = nullptr;
  bool m_reEnable = false;
};
// Posts WM_SYSCOMMAND SC_MINIMIZE's effect: minimises (does not destroy).
ORVANE_API BOOL CloseWindow(HWND hwnd);

// ---- Activation, focus, capture (per thread, as for windows whose threads
// are not attached; the foreground window is process-wide).
ORVANE_API HWND SetActiveWindow(HWND hwnd);
ORVANE_API HWND GetActiveWindow();
ORVANE_API BOOL SetForegroundWindow(HWND hwnd);
ORVANE_API HWND GetForegroundWindow();
ORVANE_API HWND SetFocus(HWND hwnd);
ORVANE_API HWND GetFocus();
ORVANE_API HWND SetCapture(HWND hwnd);
ORVANE_API BOOL ReleaseCapture();
ORVANE_API HWND GetCapture();
// A shown pop-up (a menu, a drop-down list) holds the pointer until it
// hides or goes: a button press anywhere but on it or on a window it owns
// (a sub-menu) sends it WM_CANCELMODE and goes no further, neither to
// another program nor to a window of ours, and neither does that press's
// release; that press ends the hold. SetCapture and ReleaseCapture leave
// the hold as it is. On X11 the pop-up grabs the pointer for this, again
// for a while when another client holds it at first. FALSE for a window
// that is not a shown top-level one.
ORVANE_API BOOL HoldPointerForPopup(HWND popup);

// ---- Timers (on the tick clock of msgloop.h, so tests drive them with
// UseManualTicks/AdvanceManualTicks). With a window the timer lives on the
// window's thread; without one on the calling thread (id chosen when 0).
ORVANE_API UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
ORVANE_API BOOL KillTimer(HWND hwnd, UINT_PTR id);

// ---- Input state.
// State of a key as of the last input message the calling thread took:
// high bit (negative) = down, low bit = toggled.
ORVANE_API SHORT GetKeyState(int vk);
// State now: high bit = down.
ORVANE_API SHORT GetAsyncKeyState(int vk);
// The calling thread's 256 key states (0x80 down, 0x01 toggled); setting
// them is how code (and tests) fake a held modifier.
ORVANE_API BOOL GetKeyboardState(BYTE* keys);
ORVANE_API BOOL SetKeyboardState(const BYTE* keys);
ORVANE_API BOOL GetCursorPos(POINT* pt);
ORVANE_API BOOL SetCursorPos(int x, int y);
// Posts WM_MOUSELEAVE when the pointer leaves the tracked window (and
// WM_MOUSEHOVER after the hover time on the tick clock).
ORVANE_API BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme);
ORVANE_API UINT GetDoubleClickTime();
// Cursors: the standard shapes by IDC_ id (module null); SetCursor shows one
// over the window under the pointer.
ORVANE_API HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
ORVANE_API HCURSOR SetCursor(HCURSOR cursor);
ORVANE_API HCURSOR GetCursor();
// Icons from pixels (non-premultiplied 0xAARRGGBB rows, copied); null for a
// bad size. WM_SETICON with one reaches an X11 window as its _NET_WM_ICON.
ORVANE_API HICON CreateIconFromArgb(int width, int height, const std::uint32_t* argb);
ORVANE_API bool GetIconArgb(HICON icon, int* width, int* height, std::vector<std::uint32_t>* argb);
// Frees an icon made here; standard cursors and unknown handles: FALSE.
ORVANE_API BOOL DestroyIcon(HICON icon);

// ---- Keyboard helpers.
ORVANE_API UINT MapVirtualKeyW(UINT code, UINT mapType);

// ---- Clipboard (text): in-process, and the X11 CLIPBOARD selection when the
// X11 back end runs. Data handles come from GlobalAlloc; SetClipboardData
// takes ownership.
ORVANE_API BOOL OpenClipboard(HWND owner);
ORVANE_API BOOL CloseClipboard();
ORVANE_API BOOL EmptyClipboard();
ORVANE_API HANDLE SetClipboardData(UINT format, HANDLE data);
ORVANE_API HANDLE GetClipboardData(UINT format);
ORVANE_API BOOL IsClipboardFormatAvailable(UINT format);
ORVANE_API HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes);
ORVANE_API LPVOID GlobalLock(HGLOBAL mem);
ORVANE_API BOOL GlobalUnlock(HGLOBAL mem);
ORVANE_API std::size_t GlobalSize(HGLOBAL mem);
ORVANE_API HGLOBAL GlobalFree(HGLOBAL mem);

// ---- Message boxes. The default answer is recorded for tests (see
// backend.h); the kit may install a real box on X11.
ORVANE_API int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
ORVANE_API BOOL MessageBeep(UINT type);

// ---- Misc.
ORVANE_API BOOL FlashWindow(HWND hwnd, BOOL invert);
ORVANE_API DWORD GetLastError();
ORVANE_API void SetLastError(DWORD error);
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr DWORD ERROR_CLASS_HAS_WINDOWS = 1412;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_TIMEOUT = 1460;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;

}  // namespace plat
