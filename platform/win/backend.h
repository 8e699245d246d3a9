#pragma once
// Back ends of the window table and the seams tests and the kit use.
//
// Headless (the default): every top-level window has an ARGB32 image surface
// as its buffer; nothing is shown; input comes from the Inject* calls.
// X11: top-level windows are undecorated X windows (popup and tool windows
// get the matching window types, WS_EX_TOPMOST keeps them above, regions
// shape them, layered windows get an ARGB visual when the screen has one and
// the window opacity, and a colour key shapes a window from its pixels: the
// key-coloured ones are cut away, so nothing is seen and no click lands
// there), shown from the same buffers. Headless, a colour key is honoured by
// WindowFromPoint and SaveWindowPng. Keys go through an input
// method into WM_KEYDOWN/WM_SYSKEYDOWN/WM_KEYUP and, via TranslateMessage,
// WM_CHAR; the key state (GetKeyState, GetAsyncKeyState) tells the left and
// right Shift, Ctrl and Alt keys apart by their key codes, and counts an
// injected generic one as the left one; pointer events become mouse messages with hit testing,
// double-clicks and WM_MOUSELEAVE. A pop-up that holds the pointer
// (HoldPointerForPopup) grabs it with the owner's events, tried again for
// about a second while another client holds it. A disabled window, and everything inside
// it, takes no pointer, wheel or key input: a press there, or the desktop's
// close of it (WM_DELETE_WINDOW), brings forward the enabled window it owns
// (a modal run's), and its keys go to that window. A shown window is mapped
// once the handler that showed it is done (painted first; never when that
// handler hid it again), a hidden one is withdrawn, and a map from outside
// of a hidden window is withdrawn again. A window the desktop minimises or
// restores (its WM_STATE, _NET_WM_STATE_HIDDEN) is minimised or restored in
// the layer; one the program restores is mapped and asked forward. Keys released while another client held the keyboard
// are released here when the keyboard comes back (KeymapNotify). A window
// with a drop shadow (SetWindowDropShadow) is an ARGB X window that, while
// a compositor runs (followed as it comes and goes) and the window is not
// maximised, tiled or full-screen, holds the shadow in a margin around
// what it shows (_GTK_FRAME_EXTENTS) that takes no pointer; a click-through
// layered window takes none anywhere. A window without WS_THICKFRAME tells
// the manager its size is fixed. A window shown without the activation
// maps with _NET_WM_USER_TIME 0.
// The thread that opened the connection waits on its queue and the X
// connection together and routes events to the threads owning the windows.

#include <cairo.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace plat {

enum class Backend { Headless, X11 };

// Opens the X display (null: $DISPLAY) for windows created from now on.
// False when it cannot be opened (the back end stays as it was).
ORVANE_API bool UseX11Backend(const char* displayName);
// Back to headless for windows created from now on; closes the connection
// once no X window is left.
ORVANE_API void UseHeadlessBackend();
// X11 when $DISPLAY is set and opens, headless otherwise (what Lumora does).
ORVANE_API Backend ChooseBackendFromEnvironment();
ORVANE_API Backend CurrentBackend();

// The buffer of the window's top-level window (owned by the layer; valid
// until the window is resized or destroyed). Null for no window.
ORVANE_API cairo_surface_t* GetWindowSurface(HWND hwnd);
// Paints what is pending (UpdateWindow on the window and its children when
// they belong to the calling thread) and writes the window's area of its
// buffer as a PNG. False on failure (no window, unwritable path).
ORVANE_API bool SaveWindowPng(HWND hwnd, const std::string& path);

// X11 only (0/null otherwise): the X window of a top-level window and the
// connection.
ORVANE_API unsigned long GetX11Window(HWND hwnd);
ORVANE_API void* GetX11Display();
// X11: windows are shown through shared memory (MIT-SHM) when the server
// offers it on a local connection, through the socket otherwise. On by
// default; $LUMORA_X11_NO_SHM=1 or this turns it off for later
// presentations (tests of the plain path).
ORVANE_API void AllowX11SharedMemory(bool allow);
// X11: whether the window's last presentation went through shared memory.
ORVANE_API bool X11PresentedThroughSharedMemory(HWND hwnd);
// X11: waits until the server has handled our requests and reads the events
// it sent back (posting them); returns at once headless. Call it on the
// thread that opened the connection.
ORVANE_API void SyncBackend();
// X11: runs the calling thread's message loop (taking and dispatching every
// message, X events included) until pred() holds or timeoutMs passes on the
// real clock. For tests that wait for the X server; true when pred() held.
ORVANE_API bool PumpUntil(const std::function<bool()>& pred, unsigned timeoutMs);

// ---- Input as the user would give it (headless tests; the X11 back end
// feeds the same router). Coordinates are screen coordinates; the target is
// the capture window, else the deepest visible window at the point. The
// messages reach the target's thread queue and become mouse and key
// messages when taken.
// button: VK_LBUTTON, VK_RBUTTON or VK_MBUTTON.
ORVANE_API void InjectMouseMove(int x, int y);
ORVANE_API void InjectMouseButton(int button, bool down, int x, int y);
ORVANE_API void InjectMouseWheel(int delta, int x, int y);
// To the focus window (else the active one) of the foreground window's
// thread. `text`: the characters the key gives (TranslateMessage turns them
// into WM_CHAR); empty: derived from the key for letters, digits, space,
// Enter, Tab, Backspace and Esc with the current Shift and Ctrl state.
ORVANE_API void InjectKey(int vk, bool down, const std::wstring& text = std::wstring());

// ---- Message boxes: every MessageBoxW is recorded; the handler (the kit's
// box on X11) or the next queued answer decides the result, else the
// default button's id.
struct MessageBoxRecord {
  HWND owner = nullptr;
  std::wstring text;
  std::wstring caption;
  UINT type = 0;
  int answer = 0;
};
using MessageBoxHandler = std::function<int(HWND owner, const std::wstring& text,
                                            const std::wstring& caption, UINT type)>;
ORVANE_API void SetMessageBoxHandler(MessageBoxHandler handler);
// The box a user answers on the X11 back end when no handler and no queued
// answer decide (the kit installs its own); headless keeps the default.
ORVANE_API void SetWindowMessageBox(MessageBoxHandler box);
ORVANE_API void QueueMessageBoxAnswer(int answer);
ORVANE_API std::vector<MessageBoxRecord> MessageBoxRecords();
ORVANE_API void ClearMessageBoxRecords();

}  // namespace plat
