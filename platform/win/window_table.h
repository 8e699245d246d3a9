#pragma once
// Inside the window layer: the table of windows and classes, per-thread
// window state, and the interface of the back ends. One mutex guards the
// table and every field of its records; procedures are never called with it
// held.

#include <cairo.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/msgloop_seams.h"
#include "platform/win/dialog.h"
#include "platform/win/gdi.h"
#include "platform/win/window.h"
#include "platform/win/xproc_calls.h"

namespace plat::win {

struct WindowClass {
  std::wstring name;
  ATOM atom = 0;
  WNDCLASSEXW wc;  // lpszClassName points at `name`, lpszMenuName at `menuName`
  std::wstring menuName;
  int windows = 0;  // live windows of the class
};

struct Property {
  std::wstring name;  // empty for an atom
  ATOM atom = 0;
  HANDLE value = nullptr;
};

// A list of disjoint rectangles (client coordinates) with the region algebra.
using RectList = std::vector<RECT>;

struct DialogState {
  DLGPROC proc = nullptr;
  bool ended = false;
  INT_PTR result = 0;
  HFONT font = nullptr;
  int defaultId = IDOK;
  // The control that had the keyboard when the dialog lost the activation.
  HWND focusSave = nullptr;
};

struct Window {
  HWND handle = nullptr;
  DWORD thread = 0;
  std::shared_ptr<WindowClass> cls;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::wstring text;
  HWND parent = nullptr;  // for children; null for top-level windows
  HWND owner = nullptr;   // for top-level windows
  bool messageOnly = false;
  bool system = false;    // the desktop and the taskbar windows: no thread
  std::vector<HWND> children;  // z-order, top first
  RECT rect;     // top-level: screen; child: parent's client coordinates
  RECT client;   // client area in window coordinates
  RECT normal;   // restored rectangle while minimised or maximised
  LONG_PTR id = 0;
  LONG_PTR userData = 0;
  HINSTANCE instance = nullptr;
  std::vector<unsigned char> extra;
  std::vector<Property> props;
  HMENU menu = nullptr;
  HFONT font = nullptr;
  HICON iconBig = nullptr;
  HICON iconSmall = nullptr;
  // Life cycle.
  bool created = false;     // WM_NCCREATE passed
  bool destroying = false;  // DestroyWindow has started
  bool redraw = true;       // WM_SETREDRAW
  // Painting.
  RectList update;  // client coordinates
  bool updateErase = false;
  bool internalPaint = false;
  bool frameDirty = false;
  // Shape and layering.
  HRGN shape = nullptr;  // owned; window coordinates
  bool layeredAttrs = false;
  COLORREF layeredKey = 0;
  BYTE layeredAlpha = 255;
  DWORD layeredFlags = 0;
  bool updatedLayered = false;  // content comes from UpdateLayeredWindow
  // Top-level buffer and back end.
  cairo_surface_t* buffer = nullptr;
  int backend = 0;  // 0 headless, 1 X11
  unsigned long xwindow = 0;
  // Shown last without the activation (SWP_NOACTIVATE, WS_EX_NOACTIVATE).
  bool shownInactive = false;
  std::optional<DropShadow> dropShadow;
  // Dialog.
  std::unique_ptr<DialogState> dialog;
};

// Per-thread window state.
struct ThreadState {
  HWND active = nullptr;
  HWND focus = nullptr;
  BYTE keys[256] = {};  // synchronous key state: 0x80 down, 0x01 toggled
};

struct Table {
  std::recursive_mutex mutex;
  std::unordered_map<HWND, std::unique_ptr<Window>> windows;
  std::vector<HWND> topLevels;  // z-order, top first (topmost band first)
  std::map<std::wstring, std::shared_ptr<WindowClass>> classes;  // by lower-case name
  std::map<DWORD, ThreadState> threads;
  std::map<DWORD, std::vector<HWND>> needPaint;  // by thread, windows with update regions
  HWND foreground = nullptr;
  // SetForegroundWindow calls so far: focus news from a back end that is
  // older than the latest call is not applied.
  unsigned foregroundRequests = 0;
  HWND capture = nullptr;
  // Shown pop-ups holding the pointer (HoldPointerForPopup), latest last.
  std::vector<HWND> popupHolds;
  HWND desktop = nullptr;
  std::uintptr_t nextHandle = xproc::FirstHandle();  // unique across the user's processes
  ATOM nextAtom = 0xC000;
};

Table& WinTable();
using Lock = std::unique_lock<std::recursive_mutex>;
inline Lock LockTable() { return Lock(WinTable().mutex); }

// Lookups with the table locked by the caller.
Window* Find(HWND hwnd);
Window* FindLive(HWND hwnd);  // not yet past WM_NCDESTROY
ThreadState& StateOf(DWORD thread);             // made on first use
const ThreadState* FindState(DWORD thread);     // null when the thread has none
HWND RootOf(HWND hwnd);        // top-level ancestor (itself for top-level)
bool IsTopLevel(const Window* w);
// Screen position of the window's top-left corner and of its client area.
POINT WindowOrigin(HWND hwnd);
POINT ClientOrigin(HWND hwnd);
// The window's top-left inside its top-level window's buffer.
POINT BufferOffset(HWND hwnd);
bool VisibleLocked(HWND hwnd);  // it and every ancestor have WS_VISIBLE
std::shared_ptr<WindowClass> FindClass(LPCWSTR name);

// Calls the window's procedure on the calling thread (which must own it).
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Runs the layer's one-time set-up (seams, system classes, display model).
void EnsureInit();

// Painting helpers shared by the layer's files (paint.cpp).
void InvalidateLocked(Window* w, const RECT* clientRect, bool erase, bool children);
void MarkNeedPaintLocked(Window* w);
void DropPaintLocked(Window* w);
cairo_surface_t* BufferLocked(Window* top);  // creates or resizes the top-level buffer
// A layered window's colour key as 0xRRGGBB, when it has one in force.
bool ColorKeyLocked(const Window* top, std::uint32_t* rgb);
// Whether the top-level window shows its colour key at a point of the
// window (nothing is seen there and input passes through).
bool KeyedOutLocked(Window* top, int x, int y);
void FreeWindowResourcesLocked(Window* w);
void PresentWindow(HWND hwnd, const RECT* windowRect);  // shows a part of a window's buffer
bool NextPaint(HWND filter, MSG* out);

// Focus and activation helpers (window_pos.cpp).
// Creation tells the size first, a change of position the move first.
void SendClientMoveAndSize(HWND hwnd, bool move, bool size, bool sizeFirst = false);
void ActivateOtherThan(HWND hwnd);
// The window that takes the activation when the active window `hwnd` hides
// or goes: its owner when that can take it, else the first other shown,
// enabled top-level window of its thread; null for none.
HWND NextActiveLocked(HWND hwnd);
void FocusLostByDestroy(HWND hwnd);
// A pop-up that hides ends its hold on the pointer.
void EndPopupHold(HWND hwnd);
// Whether a press on `under` (null: no window of ours) is inside the held
// pop-ups: on one of them or on a window one of them owns.
bool InsidePopupHoldLocked(HWND under);
// The keyboard leaves `hwnd` and what it holds, for its parent or no window.
void MoveFocusOutOf(HWND hwnd);
// Modality: whether `owner` owns the window (directly or through windows it
// owns); the window that holds a disabled owner's input (GetEnabledPopup);
// the window activating `root` activates (that one when `root` is disabled).
bool OwnedByLocked(const Window* w, HWND owner);
HWND EnabledPopupLocked(HWND owner);
HWND ActivationTargetLocked(HWND root);

// Input (input.cpp). Raw pointer and key events are routed to the owning
// thread's queue and become mouse and key messages when taken.
bool RetrieveInput(MSG* msg, bool removed);
BOOL TranslateInput(const MSG* msg);
void InputWindowGone(HWND hwnd);
enum class MouseKind { Move = 0, Down = 1, Up = 2, Wheel = 3, HWheel = 4 };
// The numbers under which pointer and key events wait in the queues until
// taken, when their window is decided (a window that goes leaves them, and
// everything numbered between, there).
constexpr UINT kRawMouse = 0x1F001;
constexpr UINT kRawKey = 0x1F002;
// A notification icon's pointer event, in order with the others.
constexpr UINT kRawIcon = 0x1F004;
// button: VK_LBUTTON/VK_RBUTTON/VK_MBUTTON (0 for moves and wheels). The
// event goes to the thread that holds the pointer (the latest pop-up
// hold's, else the capture's, else the window's), behind a click still
// waiting on the thread the event before went to; the thread that takes it
// decides where it goes, and hands it on to another thread when it is not
// its own.
void RouteMouse(MouseKind kind, int button, int delta, POINT screen, HWND topHint);
// An icon's pointer event (a mouse message) becomes its callback message,
// in order with the pointer events before it.
void RouteIconPointer(HWND icon, UINT id, UINT mouseMessage, POINT screen);
// The thread's queue is closing: nothing waits there any more.
void InputThreadGone(DWORD thread);
// A key goes to the foreground window's thread; `topHint` is the top-level
// window the server gave it to, which takes it when there is no foreground
// window here.
void RouteKey(int vk, bool down, const std::wstring& text, int scanCode, bool extended, HWND topHint = nullptr);
void RoutePointerLeft();
// The keys the server holds down now (its keymap, as key codes), so that a
// key released while another client held the keyboard (a window manager's
// Alt+Tab) does not stay down here: each key we count down that `down`
// says is up is routed as released.
void RouteKeysUpExcept(const std::vector<int>& downVks, HWND topHint);
POINT CursorPosition();
HWND WindowAtLocked(POINT screen, HWND onlyTop);
// Work a back end hands to the thread that owns a window (run when the
// thread takes it from its queue, never seen by the window).
// Activate and Deactivate carry in `a` the low 16 bits of
// ForegroundRequests() when the back end saw the change; the layer drops
// them when the program has asked for the foreground since. Geometry
// carries the rectangle in `a` to `d` and in `serial` the request number of
// the server's report; the layer drops it when the program has moved or
// sized the window since (X11GeometryCurrent). Map maps a shown window
// (X11MapPending); Close is the desktop's close of a window, which a
// disabled one refuses by bringing its modal window forward; DesktopState
// is the desktop's minimise or restore of a window: the layer's minimised
// state follows what the back end knows when the call runs
// (X11DesktopIconic), and is not sent back.
enum class LayerCall {
  Activate = 1,
  Deactivate = 2,
  Geometry = 3,
  Present = 4,
  Map = 5,
  Close = 6,
  DesktopState = 7
};
void PostLayerCall(HWND hwnd, LayerCall call, int a = 0, int b = 0, int c = 0, int d = 0, unsigned long serial = 0);
unsigned ForegroundRequests();
// Set while the layer applies a change that came from the back end, so the
// back end does not send it back.
bool FromBackend();

// Region operations on rectangle lists (region.cpp).
RectList RectsCombine(const RectList& a, const RectList& b, int mode);
RectList RectsOf(const RECT& r);
RECT RectsBox(const RectList& rects);
void RectsOffset(RectList* rects, int dx, int dy);
bool RectsContain(const RectList& rects, int x, int y);

// Display model (display.cpp).
void SyncSystemWindowsLocked();
RECT PrimaryWorkArea();
RECT MonitorWorkAreaFor(const RECT& windowRect);
RECT MonitorAreaFor(const RECT& windowRect);

// ---- Back ends.
class BackendImpl {
 public:
  virtual ~BackendImpl();
  // A top-level window got (or lost) its back-end side.
  virtual void Created(HWND hwnd) = 0;
  virtual void Destroyed(HWND hwnd, unsigned long xwindow) = 0;
  // Geometry, stacking, visibility, style, shape or opacity changed.
  virtual void Configure(HWND hwnd) = 0;
  // Pixels of the buffer changed (window coordinates).
  virtual void Present(HWND hwnd, const RECT& area) = 0;
  // The program brings the window forward; `from` is the window the
  // activation leaves when it moves on by itself (one that hid or went),
  // else null.
  virtual void SetForeground(HWND hwnd, HWND from) = 0;
  // The program activates a window it shows while no window of its own
  // has the keyboard: the window takes it unless another program has it.
  virtual void TakeFreeKeyboard(HWND hwnd) = 0;
  // The capture or the pop-up holds changed (the table's `capture` and
  // `popupHolds`): the back end takes or gives up the pointer for them.
  virtual void PointerHoldChanged() = 0;
  virtual void SetCursorShape(HCURSOR cursor) = 0;
  virtual void WarpPointer(int x, int y) = 0;
  virtual void ClipboardChanged() = 0;
  // Text of the system clipboard when another program owns it.
  virtual bool ReadForeignClipboard(std::wstring* text) = 0;
};
BackendImpl* BackendFor(int kind);
int ActiveBackendKind();
// The X11 back end (x11_backend.cpp).
BackendImpl* X11Backend();
bool X11Open(const char* display);
void X11CloseIfUnused();
void X11Sync();
// Whether a geometry the server reported with this request number still
// holds: false once a later move or resize of ours has gone out.
bool X11GeometryCurrent(HWND hwnd, unsigned long serial);
// Maps a shown window whose map waits for the end of the handler that
// showed it (LayerCall::Map): painted first, and not at all when the same
// handler hid it again. Call it on the window's thread.
void X11MapPending(HWND hwnd);
// Whether the server shows the window minimised (1) or normal (0) as far as
// the back end knows; -1 when neither (hidden, or a show of the program's
// on its way). X11DesktopStateTaken: the layer has heard one
// LayerCall::DesktopState of the window.
int X11DesktopIconic(HWND hwnd);
void X11DesktopStateTaken(HWND hwnd);
// The server time of input a person gave on another connection of ours
// (the tray's): a window brought forward for it asks with that time.
void X11NoteUserTime(unsigned long time);
// Runs `work` on the thread that reads the connection once it has read the
// events the server sent before now (at once when no connection is open):
// input another connection of ours read (the tray's) comes after them, so a
// click on the tray icon finds a window the desktop minimised before it
// minimised in the layer too.
void X11InOrder(std::function<void()> work);

// Cursor handles of the standard shapes.
int CursorShapeOf(HCURSOR cursor);

}  // namespace plat::win
