// The X11 back end: top-level windows as X windows shown from their
// buffers, X input routed to the window threads, the display model from
// the screen, _NET_WORKAREA and the system tray manager, and the CLIPBOARD
// selection.
//
// The thread that opens the connection reads it: its waits for messages
// also wait on the connection, and what it reads is posted to the threads
// owning the windows. Xlib runs with its own locking, so any thread may
// create, change and draw its windows.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/strutil.h"
#include "platform/msgloop_seams.h"
#include "platform/win/backend.h"
#include "platform/win/display.h"
#include "platform/win/window_table.h"
#include "platform/win/x11_desktop.h"
#include "platform/win/x11_shadow.h"

namespace plat::win {

// X window ids (the layer has its own Window record).
using XWindowId = ::Window;

bool OwnClipboardText(std::wstring* text);
void ClipboardTakenElsewhere();
void Present(HWND hwnd, const RECT& area);

namespace {

// A window's image in a private shared memory segment the server reads its
// rows from, instead of receiving them through the socket.
struct ShmImage {
  Display* dpy = nullptr;
  XImage* image = nullptr;
  XShmSegmentInfo info{};
  GC gc = nullptr;
  bool attached = false;
  bool inFlight = false;  // a put the server may still be reading
  unsigned long putSerial = 0;  // that put's request
  ShmImage() { info.shmid = -1; }
  ShmImage(const ShmImage&) = delete;
  ShmImage& operator=(const ShmImage&) = delete;
  ~ShmImage() {
    if (gc) XFreeGC(dpy, gc);
    if (attached) {
      XShmDetach(dpy, &info);
      XFlush(dpy);
    }
    if (image) {
      image->data = nullptr;  // the segment's, not Xlib's
      XDestroyImage(image);
    }
    // Marked for removal at creation: gone once the server detaches too.
    if (info.shmaddr) shmdt(info.shmaddr);
  }
};

struct XWin {
  XWindowId xw = 0;
  HWND hwnd = nullptr;
  cairo_surface_t* surface = nullptr;  // used only when direct is false
  Visual* visual = nullptr;
  int depth = 0;
  bool direct = false;  // the buffer's rows go to the window as they are (PutBufferRows)
  std::shared_ptr<ShmImage> shm;  // direct windows on a local server with MIT-SHM
  bool shmFailed = false;         // no segment for this size; rows go through the socket
  bool lastShm = false;           // how the last presentation went
  XIC ic = nullptr;
  bool argb = false;
  // Its buffer's alpha is not the window's (an ARGB window only for its drop
  // shadow): shown opaque.
  bool opaque = false;
  // On the server: mapped, or iconified (the window manager keeps it
  // unmapped), as we asked or as the desktop made it. A shown window's map
  // waits for the end of the handler that showed it (mapPending), and a
  // foreground request meanwhile for the map.
  bool mapped = false;
  bool iconic = false;
  bool mapPending = false;
  bool activateOnMap = false;
  // Brought forward before its manager had shown it: the keyboard follows
  // once it shows (a manager may show a restored window without it), unless
  // the program asked for it for another window since (AskKeyboardLocked).
  bool focusWhenShown = false;
  // The request number of our latest map, iconify or withdraw: what the
  // server reported before it handled that request is no news.
  unsigned long stateSerial = 0;
  // Our latest map or iconify the window manager has not yet answered:
  // until it has, what it shows is still the state before.
  enum class Asked { Nothing, Map, Iconify } asked = Asked::Nothing;
  // The desktop's minimises and restores on their way to the window's
  // thread (LayerCall::DesktopState): until the layer has heard them, its
  // minimised state is out of date and is not sent back.
  unsigned desktopNews = 0;
  bool overrideRedirect = false;
  // Inside another client's window (a manager's frame) as far as the
  // events read so far tell, so their coordinates are its.
  bool reparented = false;
  int x = 0, y = 0, w = 1, h = 1;
  // The request number of our latest move or resize: what the server
  // reported before it handled that request is out of date.
  unsigned long placeSerial = 0;
  bool topmost = false;
  bool modal = false;
  // Pointer events pass through it to what lies below (a click-through
  // layered window).
  bool clickThrough = false;
  // The drop shadow's margin around what the window shows, inside its X
  // window (all 0 without one), and what shows the shadow there (child
  // windows of this X window: a window made again starts without).
  RECT margin{};
  X11Shadow shadow;
  // The window manager has sized it to the screen (maximised, tiled, full
  // screen): it shows no margin meanwhile.
  bool managerSized = false;
  // Where the window stood before the manager sized it: a window made again
  // while sized asks for this place, so that the manager's restore brings it
  // back there. Taken from the program's placements and the moves the
  // desktop made: a change of size from the desktop may be its sizing,
  // reaching the layer before its _NET_WM_STATE says so.
  RECT restore{};
  // What the desktop gave the X window before it was made again (maximised,
  // above, below, on every desktop): the new one asks for it as it maps.
  std::vector<Atom> desktopStates;
  // Asked for once it has taken the place of the one before (TakePlace):
  // above or below the others. Mapped over the one before kept above,
  // metacity would count it covered, stack it below the focused window and
  // flag it as demanding attention.
  std::vector<Atom> statesInPlace;
  // Mapped telling the manager it takes no keyboard (WM_HINTS input false):
  // made again in place, its new X window is to take the keyboard only from
  // the one before, and a manager that refuses a window the focus as it maps
  // flags it as demanding attention.
  bool takesNoKeyboard = false;
  // It cannot be resized: its size hints say so.
  bool fixedSize = false;
  // Mapped with _NET_WM_USER_TIME 0: no manager is to focus it.
  bool userTimeZero = false;
  // Made again through another visual while the X window before showed:
  // mapped without asking the manager to focus it (the keyboard follows
  // from the one before, TakePlace).
  bool remade = false;
  // A pop-up of ours (a menu) took the server's keyboard from this window
  // of another client's (an application's, or a window manager's own):
  // it goes back there as the pop-up leaves with it, as after a keyboard
  // grab, not to the root. A manager gives a keyboard fallen to the root
  // to a window itself and may count that as the person's latest action,
  // after the click in the menu: the request for the window chosen there,
  // which carries the click's time, would read as older and be refused.
  XWindowId keyboardFrom = 0;
  unsigned alpha = 255;
  std::wstring title;
  HICON icon = nullptr;
  size_t shapeHash = 0;
  bool shaped = false;
  size_t inputHash = 0;  // of the input shape set; 0: none
};

struct Atoms {
  Atom wmProtocols, wmDeleteWindow, netWmName, utf8String, netWmWindowType, typeNormal, typeUtility,
      typePopupMenu, typeTooltip, netWmState, stateAbove, stateModal, stateSkipTaskbar, stateMaxVert, stateMaxHorz, stateBelow, stateSticky,
      stateFullscreen, motifHints, netWmOpacity,
      netWorkarea, trayS0, manager, netActiveWindow, netWmMoveResize, netSupported, netWmIcon, netWmPid,
      clipboard, targets, clipProp, inOrder, netWmUserTime, gtkFrameExtents, netFrameExtents,
      netRequestFrameExtents;
};

// An X window a window of ours showed through before it was made again
// through another visual (MatchVisual): it stays on the screen, what a
// person gives it still the window's, until the new one shows in its place;
// told apart from the window's own until the server reports it destroyed.
struct Retired {
  HWND hwnd = nullptr;
  XIC ic = nullptr;
  bool destroyed = false;  // asked of the server
};

struct X11 {
  std::mutex mutex;  // guards the maps below and the open state
  Display* dpy = nullptr;
  std::string name;
  int screen = 0;
  XWindowId root = 0;
  Visual* argbVisual = nullptr;
  Colormap argbColormap = 0;
  XIM im = nullptr;
  Atoms atoms{};
  DWORD thread = 0;  // the thread that reads the connection
  XWindowId helper = 0;  // owns the clipboard selection
  XWindowId trayManager = 0;
  std::map<HWND, XWin> byHwnd;
  std::map<XWindowId, HWND> byXid;
  std::map<XWindowId, Retired> retired;
  // Windows whose new X window shows while a button was down: it takes the
  // place of the one before at the release.
  std::vector<HWND> placeAfterRelease;
  // One window's X window is made again at a time.
  std::mutex remakeMutex;
  std::map<int, Cursor> cursors;
  XWindowId pointerWindow = 0;
  // A clipboard answer another thread waits for.
  std::condition_variable clipCv;
  bool clipDone = false;
  bool clipOk = false;
  std::wstring clipText;
  // The time of the latest input a person gave, on any of our connections.
  std::atomic<Time> lastTime{CurrentTime};
  // The request number of our latest XSetInputFocus, and the window it
  // named: focus events the server made before it are stale, but for the
  // keyboard coming to that window (asked for again where it already was,
  // the server tells nothing more).
  std::atomic<unsigned long> focusSerial{0};
  std::atomic<XWindowId> focusAskedFor{0};
  // The window of the program's latest request for the server's keyboard.
  HWND keyboardFor = nullptr;
  // Another client's window a pop-up of ours handed the server's keyboard
  // back to as it left (GiveKeyboardBackLocked), with that request's number;
  // 0 once the program asked for the keyboard since or a window of ours
  // took it.
  XWindowId handedBackTo = 0;
  unsigned long handedBackSerial = 0;
  // A window manager came, went or was replaced: the window of ours that
  // had the keyboard then, to have it back once the new one has taken our
  // windows (ManagerSettled), and the unmapped window it is asked about.
  bool managerChanging = false;
  // The window of ours with the server's keyboard as the focus events read
  // so far tell.
  HWND keyboardHolder = nullptr;
  HWND keyboardAcrossManagers = nullptr;
  HWND keyboardForAtChange = nullptr;  // the program's request then
  XWindowId managerProbe = 0;
  std::atomic<bool> shm{false};  // MIT-SHM offered and the connection is local
  int shmOpcode = 0;
  // Who grabs the pointer is decided by one thread at a time.
  std::mutex grabMutex;
  HWND grabHold = nullptr;  // the pop-up hold the grab was last tried for
  int grabTries = 0;        // tries for it that failed
  // Work waiting for the events the server sent before it (X11InOrder).
  std::map<long, std::function<void()>> inOrder;
  long inOrderToken = 0;
};

// Cleared by tests to check the plain path.
std::atomic<bool> g_shmAllowed{true};

X11& X() {
  static X11* x = new X11;
  return *x;
}

Atom Intern(Display* d, const char* name) { return XInternAtom(d, name, False); }

// Server times are 32-bit milliseconds that wrap: the later one wins.
void NoteTime(Time time) {
  if (time == CurrentTime) return;
  std::atomic<Time>& last = X().lastTime;
  Time seen = last.load();
  while (seen == CurrentTime || static_cast<std::int32_t>(static_cast<std::uint32_t>(time - seen)) > 0)
    if (last.compare_exchange_weak(seen, time)) break;
}

// ---- Showing a window's buffer.

// True when an image of `depth` on `visual` holds pixels as a cairo ARGB32 or
// RGB24 buffer does (32 bits a pixel, 0x00RRGGBB masks), so the buffer's
// rows can go to the server as they are.
bool BufferFitsVisual(Display* d, Visual* visual, int depth) {
  if (!visual || visual->c_class != TrueColor || visual->red_mask != 0xFF0000 || visual->green_mask != 0xFF00 ||
      visual->blue_mask != 0xFF)
    return false;
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(d, &count);
  bool fits = false;
  for (int i = 0; i < count; ++i)
    if (formats[i].depth == depth) fits = formats[i].bits_per_pixel == 32;
  if (formats) XFree(formats);
  return fits;
}

// Sends the part of the buffer inside `area` to the window, `to` further
// right and down (inside a drop shadow's margin), and with every pixel's
// alpha full when `opaque`. Not through cairo's xlib surface: cairo 1.16
// leaks a little on every upload of part of an image away from its origin,
// which is every partial repaint.
void PutBufferRows(Display* d, XWindowId xid, Visual* visual, int depth, cairo_surface_t* buffer, const RECT& area,
                   POINT to, bool opaque) {
  cairo_surface_flush(buffer);
  const cairo_format_t format = cairo_image_surface_get_format(buffer);
  unsigned char* data = cairo_image_surface_get_data(buffer);
  if (!data || (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24)) return;
  const int width = cairo_image_surface_get_width(buffer);
  const int height = cairo_image_surface_get_height(buffer);
  const int left = std::max(0, static_cast<int>(area.left));
  const int top = std::max(0, static_cast<int>(area.top));
  const int right = std::min(width, static_cast<int>(area.right));
  const int bottom = std::min(height, static_cast<int>(area.bottom));
  if (right <= left || bottom <= top) return;
  const int stride = cairo_image_surface_get_stride(buffer);
  std::vector<std::uint32_t> rows;  // the area's rows, made opaque
  int srcX = left, srcY = top;
  if (opaque) {
    rows.reserve(static_cast<size_t>(right - left) * static_cast<size_t>(bottom - top));
    for (int y = top; y < bottom; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      for (int x = left; x < right; ++x) rows.push_back(row[x] | 0xFF000000u);
    }
    srcX = srcY = 0;
  }
  XImage* image =
      opaque ? XCreateImage(d, visual, static_cast<unsigned>(depth), ZPixmap, 0, reinterpret_cast<char*>(rows.data()),
                            static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top), 32,
                            (right - left) * 4)
             : XCreateImage(d, visual, static_cast<unsigned>(depth), ZPixmap, 0, reinterpret_cast<char*>(data),
                            static_cast<unsigned>(width), static_cast<unsigned>(height), 32, stride);
  if (!image) return;
  // The rows are in this machine's byte order; Xlib swaps them if the
  // server's differs.
  image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  GC gc = XCreateGC(d, xid, 0, nullptr);
  XPutImage(d, xid, gc, image, srcX, srcY, left + to.x, top + to.y, static_cast<unsigned>(right - left),
            static_cast<unsigned>(bottom - top));
  XFreeGC(d, gc);
  image->data = nullptr;  // the buffer's, freed with it
  XDestroyImage(image);
}

// Whether the server can read our shared memory: it offers MIT-SHM and we
// reach it through a local socket ($LUMORA_X11_NO_SHM turns it off).
bool SharedMemoryUsable(Display* d, int* opcode) {
  const char* off = std::getenv("LUMORA_X11_NO_SHM");
  if (off && *off && std::strcmp(off, "0") != 0) return false;
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (getsockname(ConnectionNumber(d), reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.ss_family != AF_UNIX)
    return false;
  int event = 0, error = 0;
  return XShmQueryExtension(d) && XQueryExtension(d, "MIT-SHM", opcode, &event, &error);
}

// Events a sync read sit in Xlib's queue; the reading thread polls the
// socket, so it is woken to take them.
void WakeReaderIfQueued(Display* d) {
  X11& x = X();
  if (GetCurrentThreadId() != x.thread && XEventsQueued(d, QueuedAlready) > 0) queue::WakeThread(x.thread);
}

// XShmAttach fails with an X error when the server cannot map the segment;
// the process's handler ignores errors, so one is caught for a while.
std::mutex g_trapMutex;
std::atomic<int> g_trapOpcode{0};
std::atomic<bool> g_trapHit{false};
std::atomic<int (*)(Display*, XErrorEvent*)> g_trapPrevious{nullptr};

// X_ShmAttach: shmproto.h clashes with the layer's BYTE and BOOL.
constexpr int kShmAttachMinor = 1;

int TrapAttachError(Display* d, XErrorEvent* e) {
  if (e->request_code == g_trapOpcode.load() && e->minor_code == kShmAttachMinor) {
    g_trapHit = true;
    return 0;
  }
  auto previous = g_trapPrevious.load();
  return previous ? previous(d, e) : 0;
}

bool AttachTrapped(Display* d, int opcode, XShmSegmentInfo* info) {
  std::lock_guard<std::mutex> lock(g_trapMutex);
  g_trapOpcode = opcode;
  g_trapHit = false;
  XSync(d, False);
  g_trapPrevious = XSetErrorHandler(TrapAttachError);
  const Status sent = XShmAttach(d, info);
  XSync(d, False);
  XSetErrorHandler(g_trapPrevious.load());
  g_trapPrevious = nullptr;
  WakeReaderIfQueued(d);
  return sent && !g_trapHit;
}

// A segment for a window's image of width x height; null when the server
// cannot take one. Only 32-bit pixels in this machine's order, as the
// buffer holds them. Sets *refused when the server refused the attach.
std::shared_ptr<ShmImage> CreateShmImage(Display* d, int opcode, XWindowId xid, Visual* visual, int depth, int width,
                                         int height, bool* refused) {
  auto s = std::make_shared<ShmImage>();
  s->dpy = d;
  s->image = XShmCreateImage(d, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &s->info,
                             static_cast<unsigned>(width), static_cast<unsigned>(height));
  const int native = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  if (!s->image || s->image->bits_per_pixel != 32 || s->image->byte_order != native) return nullptr;
  const size_t size = static_cast<size_t>(s->image->bytes_per_line) * static_cast<size_t>(height);
  s->info.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (s->info.shmid < 0) return nullptr;
  void* addr = shmat(s->info.shmid, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) {
    shmctl(s->info.shmid, IPC_RMID, nullptr);
    return nullptr;
  }
  s->info.shmaddr = s->image->data = static_cast<char*>(addr);
  s->info.readOnly = True;
  const bool ok = AttachTrapped(d, opcode, &s->info);
  // Both sides hold it now (or never will): it goes once they detach.
  shmctl(s->info.shmid, IPC_RMID, nullptr);
  if (!ok) {
    *refused = true;
    return nullptr;
  }
  s->attached = true;
  s->gc = XCreateGC(d, xid, 0, nullptr);
  return s;
}

// Waits until the server is done with the segment's last put.
void AwaitShmPut(ShmImage& s) {
  if (!s.inFlight) return;
  s.inFlight = false;
  // The server reads the segment while it handles the put: done once a
  // later request is known handled (the frame's own sync, usually).
  XLockDisplay(s.dpy);
  const bool handled = LastKnownRequestProcessed(s.dpy) >= s.putSerial;
  XUnlockDisplay(s.dpy);
  if (handled) return;
  XSync(s.dpy, False);
  WakeReaderIfQueued(s.dpy);
}

// As PutBufferRows, through the segment: the dirty rows are copied into it
// once the server has finished reading the previous put.
void PutBufferRowsShared(ShmImage& s, XWindowId xid, cairo_surface_t* buffer, const RECT& area, POINT to,
                         bool opaque) {
  cairo_surface_flush(buffer);
  unsigned char* data = cairo_image_surface_get_data(buffer);
  if (!data) return;
  const int stride = cairo_image_surface_get_stride(buffer);
  const int left = std::max(0, static_cast<int>(area.left));
  const int top = std::max(0, static_cast<int>(area.top));
  const int right = std::min(s.image->width, static_cast<int>(area.right));
  const int bottom = std::min(s.image->height, static_cast<int>(area.bottom));
  if (right <= left || bottom <= top) return;
  AwaitShmPut(s);
  const size_t bytes = static_cast<size_t>(right - left) * 4;
  for (int y = top; y < bottom; ++y) {
    auto* out = s.image->data + static_cast<std::ptrdiff_t>(y) * s.image->bytes_per_line + left * 4;
    const auto* in = data + static_cast<std::ptrdiff_t>(y) * stride + left * 4;
    if (!opaque) {
      std::memcpy(out, in, bytes);
      continue;
    }
    for (int x = 0; x < right - left; ++x) {
      std::uint32_t p;
      std::memcpy(&p, in + x * 4, 4);
      p |= 0xFF000000u;
      std::memcpy(out + x * 4, &p, 4);
    }
  }
  XLockDisplay(s.dpy);
  s.putSerial = NextRequest(s.dpy);
  XShmPutImage(s.dpy, xid, s.gc, s.image, left, top, left + to.x, top + to.y, static_cast<unsigned>(right - left),
               static_cast<unsigned>(bottom - top), False);
  XUnlockDisplay(s.dpy);
  s.inFlight = true;
}

// ---- Reading the display model from the server.

long* GetLongs(Display* d, XWindowId w, Atom prop, Atom type, unsigned long* count) {
  Atom actual;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, prop, 0, 1024, False, type, &actual, &format, &n, &after, &data) != Success ||
      !data || format != 32) {
    if (data) XFree(data);
    *count = 0;
    return nullptr;
  }
  *count = n;
  return reinterpret_cast<long*>(data);
}

RECT RootRect(Display* d, XWindowId w, XWindowId root) {
  XWindowId child;
  int x = 0, y = 0;
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, w, &a)) return RECT{};
  XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child);
  return RECT{x, y, x + a.width, y + a.height};
}

// The top-level window (a child of the root) holding `w`.
XWindowId TopAncestor(Display* d, XWindowId w, XWindowId root) {
  for (;;) {
    XWindowId r, parent;
    XWindowId* children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &r, &parent, &children, &n)) return w;
    if (children) XFree(children);
    if (parent == root || parent == 0) return w;
    w = parent;
  }
}

void RefreshDisplayModel() {
  X11& x = X();
  Display* d = x.dpy;
  if (!d) return;
  DisplayModel m;
  MonitorModel mon;
  mon.monitor = RECT{0, 0, DisplayWidth(d, x.screen), DisplayHeight(d, x.screen)};
  mon.work = mon.monitor;
  unsigned long n = 0;
  if (long* area = GetLongs(d, x.root, x.atoms.netWorkarea, XA_CARDINAL, &n)) {
    if (n >= 4)
      mon.work = RECT{static_cast<LONG>(area[0]), static_cast<LONG>(area[1]),
                      static_cast<LONG>(area[0] + area[2]), static_cast<LONG>(area[1] + area[3])};
    XFree(area);
  }
  mon.primary = true;
  m.monitors.push_back(mon);
  const XWindowId manager = XGetSelectionOwner(d, x.atoms.trayS0);
  {
    std::lock_guard<std::mutex> lock(x.mutex);
    x.trayManager = manager;
  }
  if (manager) {
    // Learn when it goes away.
    XSelectInput(d, manager, StructureNotifyMask);
    TaskbarModel bar;
    bar.notifyArea = RootRect(d, manager, x.root);
    bar.taskbar = RootRect(d, TopAncestor(d, manager, x.root), x.root);
    m.taskbar = bar;
  }
  SetDisplayModel(m);
}

// ---- Keys.

int VkOfKeysym(KeySym k) {
  if (k >= XK_a && k <= XK_z) return static_cast<int>('A' + (k - XK_a));
  if (k >= XK_A && k <= XK_Z) return static_cast<int>('A' + (k - XK_A));
  if (k >= XK_0 && k <= XK_9) return static_cast<int>('0' + (k - XK_0));
  if (k >= XK_F1 && k <= XK_F24) return VK_F1 + static_cast<int>(k - XK_F1);
  if (k >= XK_KP_0 && k <= XK_KP_9) return VK_NUMPAD0 + static_cast<int>(k - XK_KP_0);
  switch (k) {
    case XK_BackSpace: return VK_BACK;
    case XK_Tab:
    case XK_ISO_Left_Tab: return VK_TAB;
    case XK_Return:
    case XK_KP_Enter: return VK_RETURN;
    case XK_Escape: return VK_ESCAPE;
    case XK_space: return VK_SPACE;
    case XK_Delete:
    case XK_KP_Delete: return VK_DELETE;
    case XK_Insert:
    case XK_KP_Insert: return VK_INSERT;
    case XK_Home:
    case XK_KP_Home: return VK_HOME;
    case XK_End:
    case XK_KP_End: return VK_END;
    case XK_Prior:
    case XK_KP_Prior: return VK_PRIOR;
    case XK_Next:
    case XK_KP_Next: return VK_NEXT;
    case XK_Left:
    case XK_KP_Left: return VK_LEFT;
    case XK_Right:
    case XK_KP_Right: return VK_RIGHT;
    case XK_Up:
    case XK_KP_Up: return VK_UP;
    case XK_Down:
    case XK_KP_Down: return VK_DOWN;
    case XK_Shift_L: return VK_LSHIFT;
    case XK_Shift_R: return VK_RSHIFT;
    case XK_Control_L: return VK_LCONTROL;
    case XK_Control_R: return VK_RCONTROL;
    case XK_Alt_L:
    case XK_Meta_L: return VK_LMENU;
    case XK_Alt_R:
    case XK_Meta_R:
    case XK_ISO_Level3_Shift: return VK_RMENU;
    case XK_Super_L: return VK_LWIN;
    case XK_Super_R: return VK_RWIN;
    case XK_Menu: return VK_APPS;
    case XK_Caps_Lock: return VK_CAPITAL;
    case XK_Num_Lock: return VK_NUMLOCK;
    case XK_Scroll_Lock: return VK_SCROLL;
    case XK_Pause: return VK_PAUSE;
    case XK_Print: return VK_SNAPSHOT;
    case XK_KP_Multiply: return VK_MULTIPLY;
    case XK_KP_Add: return VK_ADD;
    case XK_KP_Subtract: return VK_SUBTRACT;
    case XK_KP_Decimal: return VK_DECIMAL;
    case XK_KP_Divide: return VK_DIVIDE;
    case XK_semicolon:
    case XK_colon: return VK_OEM_1;
    case XK_equal:
    case XK_plus: return VK_OEM_PLUS;
    case XK_comma:
    case XK_less: return VK_OEM_COMMA;
    case XK_minus:
    case XK_underscore: return VK_OEM_MINUS;
    case XK_period:
    case XK_greater: return VK_OEM_PERIOD;
    case XK_slash:
    case XK_question: return VK_OEM_2;
    case XK_grave:
    case XK_asciitilde: return VK_OEM_3;
    case XK_bracketleft:
    case XK_braceleft: return VK_OEM_4;
    case XK_backslash:
    case XK_bar: return VK_OEM_5;
    case XK_bracketright:
    case XK_braceright: return VK_OEM_6;
    case XK_apostrophe:
    case XK_quotedbl: return VK_OEM_7;
    default: return 0;
  }
}

HWND HwndOf(XWindowId w) {
  X11& x = X();
  std::lock_guard<std::mutex> lock(x.mutex);
  auto it = x.byXid.find(w);
  return it == x.byXid.end() ? nullptr : it->second;
}

// An X window a window showed through before it was made again, until the
// server reports it gone.
bool IsRetired(XWindowId w) {
  X11& x = X();
  std::lock_guard<std::mutex> lock(x.mutex);
  return x.retired.count(w) != 0;
}

// The server's last word on an X window a window showed through before it
// was made again: nothing more of it comes.
void ForgetRetired(XWindowId w) {
  X11& x = X();
  std::lock_guard<std::mutex> lock(x.mutex);
  x.retired.erase(w);
}

// The window a person's input on an X window is for: the window's own X
// window, or the one it showed through before it was made again, whose
// keys and clicks given meanwhile are the window's too.
HWND InputHwndOf(XWindowId w) {
  X11& x = X();
  std::lock_guard<std::mutex> lock(x.mutex);
  if (auto it = x.byXid.find(w); it != x.byXid.end()) return it->second;
  auto it = x.retired.find(w);
  return it == x.retired.end() ? nullptr : it->second.hwnd;
}

void HandleKey(XKeyEvent& ev, bool down) {
  X11& x = X();
  HWND hwnd = InputHwndOf(ev.window);
  XIC ic = nullptr;
  {
    std::lock_guard<std::mutex> lock(x.mutex);
    auto it = x.byHwnd.find(hwnd);
    if (it != x.byHwnd.end()) ic = it->second.ic;
  }
  std::wstring text;
  KeySym sym = NoSymbol;
  if (down) {
    char buf[64];
    Status status = 0;
    int n = 0;
    if (ic) {
      n = Xutf8LookupString(ic, &ev, buf, sizeof buf - 1, &sym, &status);
      if (status == XBufferOverflow) n = 0;
      if (status != XLookupChars && status != XLookupBoth) n = 0;
      if (status == XLookupChars) sym = NoSymbol;
    } else {
      n = XLookupString(&ev, buf, sizeof buf - 1, &sym, nullptr);
    }
    if (n > 0) {
      buf[n] = 0;
      text = Utf8ToWide(std::string(buf, static_cast<size_t>(n)));
    }
  }
  // The key's own meaning comes from its unshifted symbol.
  int vk = VkOfKeysym(XLookupKeysym(&ev, 0));
  if (!vk && sym != NoSymbol) vk = VkOfKeysym(sym);
  if (!vk && !text.empty()) vk = VK_PROCESSKEY;  // text from the input method alone
  if (!vk) return;
  const bool extended = vk == VK_RCONTROL || vk == VK_RMENU;
  RouteKey(vk, down, text, static_cast<int>(ev.keycode) - 8, extended, hwnd);
}

// ---- Clipboard.

void AnswerSelectionRequest(XSelectionRequestEvent& req) {
  X11& x = X();
  Display* d = x.dpy;
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = d;
  reply.requestor = req.requestor;
  reply.selection = req.selection;
  reply.target = req.target;
  reply.time = req.time;
  reply.property = None;
  std::wstring text;
  const Atom property = req.property ? req.property : req.target;
  if (req.selection == x.atoms.clipboard && OwnClipboardText(&text)) {
    if (req.target == x.atoms.targets) {
      Atom list[] = {x.atoms.targets, x.atoms.utf8String, XA_STRING};
      XChangeProperty(d, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(list), 3);
      reply.property = property;
    } else if (req.target == x.atoms.utf8String || req.target == XA_STRING) {
      const std::string utf8 = WideToUtf8(text);
      XChangeProperty(d, req.requestor, property, req.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
      reply.property = property;
    }
  }
  XSendEvent(d, req.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
}

void TakeSelectionNotify(XSelectionEvent& ev) {
  X11& x = X();
  std::wstring text;
  bool ok = false;
  if (ev.property != None) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x.dpy, x.helper, ev.property, 0, 1 << 22, True, AnyPropertyType, &type, &format, &n,
                           &after, &data) == Success &&
        data && format == 8) {
      text = Utf8ToWide(std::string(reinterpret_cast<char*>(data), n));
      ok = true;
    }
    if (data) XFree(data);
  }
  std::lock_guard<std::mutex> lock(x.mutex);
  x.clipText = text;
  x.clipOk = ok;
  x.clipDone = true;
  x.clipCv.notify_all();
}

// ---- Events.

// Who of ours has the server's keyboard, in the order of the events.
void FollowKeyboard(const XFocusChangeEvent& ev) {
  if (ev.mode == NotifyGrab || ev.mode == NotifyUngrab || ev.detail == NotifyInferior ||
      ev.detail == NotifyPointer || ev.detail == NotifyPointerRoot || ev.detail == NotifyDetailNone)
    return;
  const HWND h = InputHwndOf(ev.window);
  if (!h) return;
  X11& x = X();
  std::lock_guard<std::mutex> lock(x.mutex);
  if (ev.type == FocusIn) {
    x.keyboardHolder = h;
    // A window of ours had it since a menu handed it back.
    x.handedBackTo = 0;
  } else if (x.keyboardHolder == h) {
    x.keyboardHolder = nullptr;
  }
}

// Whether a focus event tells that one of our windows got or lost the
// keyboard. The pointer's window hears of every change while the focus is
// the root (NotifyPointer and the like): it never had the keyboard. Events
// made before our latest XSetInputFocus are superseded by it.
bool FocusChangeCounts(const XFocusChangeEvent& ev) {
  if (ev.detail == NotifyPointer || ev.detail == NotifyPointerRoot || ev.detail == NotifyDetailNone) return false;
  if (ev.serial < X().focusSerial.load() && !(ev.type == FocusIn && ev.window == X().focusAskedFor.load()))
    return false;
  if (ev.type == FocusIn) return ev.mode != NotifyGrab && ev.mode != NotifyUngrab;
  return ev.mode == NotifyNormal && ev.detail != NotifyInferior;
}

// When a window asked for the server's keyboard is to take it: at once,
// as its map goes out (a foreground request meanwhile for the map), or
// once its manager shows it (a manager may show a restored window without
// the keyboard).
enum class KeyboardWhen { Now, Mapped, Shown };

// Whether the window tells its manager it takes the keyboard (WM_HINTS
// input). A manager reads it before the focus events that follow: xfwm4
// takes no notice of the keyboard coming to a window that says it takes
// none, and hands it on elsewhere as the window it left goes.
void SetTakesKeyboard(XWin& xw, bool takes) {
  if (xw.takesNoKeyboard == !takes) return;
  xw.takesNoKeyboard = !takes;
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = takes ? True : False;
  XSetWMHints(X().dpy, xw.xw, &hints);
}

// The server's keyboard onto the window's X window as it stands: asked for
// by the program, or where it was on the X window the window showed through
// before (TakePlace), the program asking for nothing new.
void MoveKeyboardLocked(XWin& to) {
  X11& x = X();
  SetTakesKeyboard(to, true);
  XLockDisplay(x.dpy);
  x.focusSerial = NextRequest(x.dpy);
  x.focusAskedFor = to.xw;
  XSetInputFocus(x.dpy, to.xw, RevertToParent, CurrentTime);
  XUnlockDisplay(x.dpy);
}

// The program's latest request for the server's keyboard, for `to`. The
// latest wins: any other window still waiting for its map or its show to
// take the keyboard no longer will. Called with x.mutex held.
void AskKeyboardLocked(XWin& to, KeyboardWhen when) {
  X11& x = X();
  for (auto& [h, other] : x.byHwnd)
    if (&other != &to) other.activateOnMap = other.focusWhenShown = false;
  x.keyboardFor = to.hwnd;
  if (when == KeyboardWhen::Mapped) to.activateOnMap = true;
  to.focusWhenShown = when == KeyboardWhen::Shown;
  if (when == KeyboardWhen::Now) MoveKeyboardLocked(to);
}

// Whether something composites changed: true when it did.
bool CheckCompositor() {
  X11& x = X();
  const bool changed = x11desktop::CheckCompositor(x.dpy);
  WakeReaderIfQueued(x.dpy);
  return changed;
}

// Something began or ended compositing: the windows with a drop shadow on
// the screen gain or lose its margin, and every ARGB window of ours on the
// screen shows its whole face again, opaque where it was, whatever the
// server or a compositor held of it before.
void ReconfigureShadowed() {
  X11& x = X();
  std::vector<HWND> shadowed, faces;
  {
    Lock lock = LockTable();
    std::lock_guard<std::mutex> xl(x.mutex);
    for (const auto& [h, xw] : x.byHwnd) {
      if (const win::Window* w = Find(h); w && w->dropShadow && (xw.mapped || xw.iconic)) shadowed.push_back(h);
      if (xw.argb && xw.mapped) faces.push_back(h);
    }
  }
  if (BackendImpl* b = X11Backend())
    for (HWND h : shadowed) b->Configure(h);
  for (HWND h : faces) PostLayerCall(h, LayerCall::Present);
}

// The new window manager has done what it does as it starts, taking the
// windows there: the window that had the keyboard before the change has it
// again. A manager leaving drops the keyboard to the root or a window of its
// own, and one coming gives it to a window of its choice (metacity: the
// owner a modal window holds), neither of them the person's doing.
void ManagerSettled() {
  X11& x = X();
  std::lock_guard<std::mutex> lock(x.mutex);
  if (!x.managerChanging) return;
  x.managerChanging = false;
  const auto it = x.byHwnd.find(x.keyboardAcrossManagers);
  x.keyboardAcrossManagers = nullptr;
  // The program asked for the keyboard since: the latest request wins.
  if (it == x.byHwnd.end() || x.keyboardFor != x.keyboardForAtChange) return;
  // Made again as the new manager's compositor came, its new X window not
  // mapped yet: it takes the keyboard as it maps.
  if (!it->second.mapped) {
    if (it->second.mapPending) AskKeyboardLocked(it->second, KeyboardWhen::Mapped);
    return;
  }
  XWindowAttributes a{};
  const bool viewable = XGetWindowAttributes(x.dpy, it->second.xw, &a) && a.map_state == IsViewable;
  AskKeyboardLocked(it->second, viewable ? KeyboardWhen::Now : KeyboardWhen::Shown);
  XFlush(x.dpy);
}

// Asks the window manager about an unmapped window of ours: it answers
// (_NET_FRAME_EXTENTS) once it has done what it does as it starts, taking
// the windows there and giving one the keyboard.
void ProbeManager() {
  X11& x = X();
  if (!x.managerProbe) {
    x.managerProbe = XCreateSimpleWindow(x.dpy, x.root, -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(x.dpy, x.managerProbe, PropertyChangeMask);
  }
  XDeleteProperty(x.dpy, x.managerProbe, x.atoms.netFrameExtents);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.format = 32;
  ev.xclient.window = x.managerProbe;
  ev.xclient.message_type = x.atoms.netRequestFrameExtents;
  XSendEvent(x.dpy, x.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(x.dpy);
}

// A window manager came, went or was replaced.
void ManagerChanged() {
  X11& x = X();
  XWindowId focus = 0;
  int revert = 0;
  XGetInputFocus(x.dpy, &focus, &revert);
  HWND foreground = nullptr;
  {
    Lock lock = LockTable();
    foreground = WinTable().foreground;
  }
  {
    std::lock_guard<std::mutex> lock(x.mutex);
    if (!x.managerChanging) {
      // The window of ours that had the keyboard as far as the events read
      // so far tell (the manager leaving may have taken it to a window of
      // its own since), else the program's when it already fell to no window.
      HWND holder = x.keyboardHolder;
      if (!holder && (focus == None || focus == PointerRoot || focus == x.root)) holder = foreground;
      x.keyboardAcrossManagers = holder;
      x.keyboardForAtChange = x.keyboardFor;
      x.managerChanging = holder != nullptr;
    }
  }
  // Gone with none after it: the windows are the root's again already.
  if (!x11desktop::Managed()) ManagerSettled();
}

// What the desktop's managers did (x11desktop::ManagerEvent).
void FollowManagers(const x11desktop::ManagerNews& news) {
  if (news.manager) ManagerChanged();
  if (news.compositor) ReconfigureShadowed();
}

// The windows `owner` owns name its X window `xid` as their owner, so that
// a manager keeps them with it.
void NameOwner(HWND owner, XWindowId xid) {
  X11& x = X();
  std::vector<HWND> owned;
  {
    Lock lock = LockTable();
    for (HWND h : WinTable().topLevels)
      if (const win::Window* w = Find(h); w && w->owner == owner) owned.push_back(h);
  }
  std::lock_guard<std::mutex> lock(x.mutex);
  for (HWND h : owned)
    if (auto o = x.byHwnd.find(h); o != x.byHwnd.end()) XSetTransientForHint(x.dpy, o->second.xw, xid);
}

// The X windows a window showed through before it was made again go,
// queued input on them still the window's until the server reports each
// gone. Called with x.mutex held.
void DropRetiredLocked(HWND h) {
  X11& x = X();
  for (auto& [xid, r] : x.retired) {
    if (r.hwnd != h || r.destroyed) continue;
    if (r.ic) XDestroyIC(r.ic);
    r.ic = nullptr;
    r.destroyed = true;
    XDestroyWindow(x.dpy, xid);
  }
}

// A window made again through another visual while its X window showed
// (MatchVisual): once its new X window shows, that one takes the place of
// the one before. The keyboard, when the one before had it, its place among
// the windows on the screen and the windows it owns go to the new one, and
// the one before goes. A button down then (a press on the one before holds
// the pointer there) waits for its release, which is not lost.
void SetWindowState(XWin& xw, Atom state, bool on);

void TakePlace(HWND h) {
  X11& x = X();
  {
    std::lock_guard<std::mutex> lock(x.mutex);
    if (std::none_of(x.retired.begin(), x.retired.end(), [&](const auto& r) { return r.second.hwnd == h; })) return;
  }
  std::unique_lock<std::mutex> remaking(x.remakeMutex);
  XWindowId now = 0, before = 0;
  bool unmanaged = false;
  {
    std::lock_guard<std::mutex> lock(x.mutex);
    auto it = x.byHwnd.find(h);
    if (it == x.byHwnd.end() || !it->second.mapped) return;
    for (const auto& [xid, r] : x.retired)
      if (r.hwnd == h && !r.destroyed) before = xid;
    if (!before) return;
    now = it->second.xw;
    unmanaged = it->second.overrideRedirect;
  }
  const bool managed = !unmanaged && x11desktop::Managed();
  XWindowAttributes a{};
  if (!XGetWindowAttributes(x.dpy, now, &a) || a.map_state != IsViewable) return;
  XWindowId root = 0, child = 0, focus = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0, revert = 0;
  unsigned buttons = 0;
  XQueryPointer(x.dpy, x.root, &root, &child, &rx, &ry, &wx, &wy, &buttons);
  if (buttons & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask)) {
    std::lock_guard<std::mutex> lock(x.mutex);
    if (std::find(x.placeAfterRelease.begin(), x.placeAfterRelease.end(), h) == x.placeAfterRelease.end())
      x.placeAfterRelease.push_back(h);
    return;
  }
  XGetInputFocus(x.dpy, &focus, &revert);
  {
    std::lock_guard<std::mutex> lock(x.mutex);
    auto it = x.byHwnd.find(h);
    const auto old = x.retired.find(focus);
    // Unless the program's latest request is for another window still to
    // show (the window that had it before a new manager took the screen).
    const bool anotherWaits = std::any_of(x.byHwnd.begin(), x.byHwnd.end(), [&](const auto& o) {
      return o.first != h && (o.second.activateOnMap || o.second.focusWhenShown);
    });
    if (it != x.byHwnd.end()) {
      if (old != x.retired.end() && old->second.hwnd == h && !anotherWaits) MoveKeyboardLocked(it->second);
      // In its place, it takes the keyboard when given it again.
      SetTakesKeyboard(it->second, true);
    }
  }
  // Where the one before stood among the windows on the screen, just above
  // it, other programs' windows included. Under a manager that is asked of
  // it, the one before being its client still (the new one sits in the
  // manager's frame already, so the request goes to the manager as the
  // conventions say): it stacks a window it maps without the keyboard as it
  // sees fit (openbox and xfwm4 on top of the windows of its program,
  // metacity just below the window with the keyboard, and below another
  // program's window it lowered). The windows the program stacks above this
  // one are raised again over it, in their order.
  XWindowChanges changes{};
  changes.sibling = before;
  changes.stack_mode = Above;
  XReconfigureWMWindow(x.dpy, now, x.screen, CWSibling | CWStackMode, &changes);
  if (managed) {
    std::vector<XWindowId> above;  // the topmost first
    {
      Lock lock = LockTable();
      std::lock_guard<std::mutex> xl(x.mutex);
      for (HWND o : WinTable().topLevels) {
        if (o == h) break;
        auto it = x.byHwnd.find(o);
        if (it != x.byHwnd.end() && it->second.mapped && !it->second.overrideRedirect) above.push_back(it->second.xw);
      }
    }
    for (auto it = above.rbegin(); it != above.rend(); ++it) XRaiseWindow(x.dpy, *it);
  }
  NameOwner(h, now);
  {
    std::lock_guard<std::mutex> lock(x.mutex);
    DropRetiredLocked(h);
    if (auto it = x.byHwnd.find(h); it != x.byHwnd.end()) {
      for (Atom state : it->second.statesInPlace) SetWindowState(it->second, state, true);
      it->second.statesInPlace.clear();
    }
  }
  XFlush(x.dpy);
  remaking.unlock();
  // A pop-up holding the pointer holds it on the new one.
  if (BackendImpl* b = X11Backend()) b->PointerHoldChanged();
}

// The windows whose new X window showed while a button was down take their
// places once none is.
void PlaceAfterRelease() {
  X11& x = X();
  std::vector<HWND> waiting;
  {
    std::lock_guard<std::mutex> lock(x.mutex);
    waiting.swap(x.placeAfterRelease);
  }
  for (HWND h : waiting) TakePlace(h);
}

// ---- The desktop's minimise and restore.

void FollowManagerSizing(HWND h, XWindowId xid, const x11desktop::View& v, unsigned long serial);

// A map, an unmap or a change of WM_STATE or _NET_WM_STATE of one of our
// windows. What the server shows now is read afresh each time, so however
// the events of one change come, the last one tells how it ended. The
// desktop's minimise and restore reach the window's thread; a map from
// outside of a window the program hid is withdrawn again.
void FollowDesktop(XWindowId xid, unsigned long serial, int type) {
  X11& x = X();
  HWND h = HwndOf(xid);
  if (!h) return;
  const x11desktop::View v = x11desktop::ReadView(x.dpy, xid);
  FollowManagerSizing(h, xid, v, serial);
  bool news = false;
  {
    std::lock_guard<std::mutex> lock(x.mutex);
    auto it = x.byHwnd.find(h);
    if (it == x.byHwnd.end()) return;
    XWin& xw = it->second;
    // Told before the server took our latest map, iconify or withdraw.
    if (serial < xw.stateSerial) return;
    // Until the manager has answered our map or iconify, what it shows is
    // the state before: an unmap or a map after our request is its answer.
    if (xw.asked == XWin::Asked::Map && (type == MapNotify || v.Normal())) xw.asked = XWin::Asked::Nothing;
    if (xw.asked == XWin::Asked::Iconify && (type == UnmapNotify || v.Iconic())) xw.asked = XWin::Asked::Nothing;
    if (xw.asked != XWin::Asked::Nothing) return;
    if (!xw.mapped && !xw.iconic && !xw.mapPending) {
      // Hidden, yet mapped: a manager that took a map request after the
      // window was hidden again, or another client. Withdrawn under the
      // lock, so that a show of the program's comes after it.
      if (!v.viewable) return;
      XLockDisplay(x.dpy);
      xw.stateSerial = NextRequest(x.dpy);
      XWithdrawWindow(x.dpy, xid, x.screen);
      XUnlockDisplay(x.dpy);
      XFlush(x.dpy);
      return;
    }
    if (xw.overrideRedirect) return;
    if (xw.focusWhenShown && xw.mapped && v.viewable) {
      AskKeyboardLocked(xw, KeyboardWhen::Now);
      XFlush(x.dpy);
    }
    if (xw.mapped && v.Iconic()) {
      xw.mapped = xw.activateOnMap = xw.focusWhenShown = false;
      xw.iconic = true;
      news = true;
    } else if (xw.iconic && !xw.mapped && !xw.mapPending && v.Normal()) {
      xw.mapped = true;
      xw.iconic = false;
      news = true;
    }
    if (news) ++xw.desktopNews;
  }
  if (news) PostLayerCall(h, LayerCall::DesktopState);
}

// A focus change made before our latest request for the keyboard is
// superseded by it when the server carries the request out; one it refused
// (its window not viewable for a moment, as a manager that starts reparents
// it) supersedes nothing. A window of ours disabled under a modal one that
// has the keyboard still (a starting manager's choice: the modal window's
// owner) passes it on to the window that holds its input.
void PassKeyboardFromDisabled(const XFocusChangeEvent& ev) {
  if (ev.mode == NotifyGrab || ev.mode == NotifyUngrab || ev.detail == NotifyInferior ||
      ev.detail == NotifyPointer || ev.detail == NotifyPointerRoot || ev.detail == NotifyDetailNone)
    return;
  const HWND h = HwndOf(ev.window);
  if (!h || IsWindowEnabled(h) || !IsWindowVisible(h) || !GetEnabledPopup(h)) return;
  X11& x = X();
  XWindowId focus = 0;
  int revert = 0;
  XGetInputFocus(x.dpy, &focus, &revert);
  if (focus != ev.window) return;
  PostLayerCall(h, LayerCall::Activate, static_cast<int>(ForegroundRequests() & 0xFFFF));
}

// Whether an X window stands wholly off the screen, where no person can see
// or choose it: where window managers park the keyboard when the window that
// had it goes.
bool OffTheScreen(Display* d, XWindowId w, XWindowId root) {
  if (w == None || w == PointerRoot || w == root) return false;
  const RECT r = RootRect(d, w, root);
  XWindowAttributes screen{};
  if (r.right <= r.left || r.bottom <= r.top || !XGetWindowAttributes(d, root, &screen)) return false;
  return r.right <= 0 || r.bottom <= 0 || r.left >= screen.width || r.top >= screen.height;
}

// A pop-up of ours that holds the pointer (an open menu) has the keyboard
// the program asked for last: a focus change the program did not ask for
// since (a window manager's late answer to an earlier request, giving the
// window under the menu the keyboard) does not take it. The pop-up takes
// the server's keyboard back and the change is dropped, as is a manager's
// change to a window of its own off the screen. A change to another
// program's window, or to none, still counts. True when dropped.
bool KeepPopupsKeyboard(const XFocusChangeEvent& ev) {
  X11& x = X();
  std::vector<HWND> holds;
  {
    Lock lock = LockTable();
    holds = WinTable().popupHolds;
  }
  XWindowId popup = 0;
  {
    std::lock_guard<std::mutex> lock(x.mutex);
    if (std::find(holds.begin(), holds.end(), x.keyboardFor) == holds.end()) return false;
    const auto it = x.byHwnd.find(x.keyboardFor);
    if (it == x.byHwnd.end() || !it->second.mapped || !it->second.overrideRedirect) return false;
    popup = it->second.xw;
  }
  if (ev.type == FocusIn) {
    if (ev.window == popup) return false;
  } else {
    if (ev.window != popup) return false;
    XWindowId focus = 0;
    int revert = 0;
    XGetInputFocus(x.dpy, &focus, &revert);
    if (focus == popup) return false;
    // Another program's window takes it from the pop-up, as a person chose.
    // A manager parking the keyboard off the screen does not: it does so
    // for the window that had it before the pop-up, which went (mutter,
    // late on a loaded machine, after a menu opened meanwhile took it).
    if (!HwndOf(focus) && !OffTheScreen(x.dpy, focus, x.root)) return false;
  }
  std::lock_guard<std::mutex> lock(x.mutex);
  const auto it = x.byHwnd.find(x.keyboardFor);
  if (it == x.byHwnd.end() || it->second.xw != popup) return false;
  AskKeyboardLocked(it->second, KeyboardWhen::Now);
  XFlush(x.dpy);
  return true;
}

void HandleEvent(XEvent& ev) {
  X11& x = X();
  switch (ev.type) {
    case MotionNotify: {
      // Only the last of a run of motions matters.
      while (XPending(x.dpy)) {
        XEvent next;
        XPeekEvent(x.dpy, &next);
        if (next.type != MotionNotify || next.xmotion.window != ev.xmotion.window) break;
        XNextEvent(x.dpy, &ev);
      }
      NoteTime(ev.xmotion.time);
      RouteMouse(MouseKind::Move, 0, 0, POINT{ev.xmotion.x_root, ev.xmotion.y_root}, InputHwndOf(ev.xmotion.window));
      break;
    }
    case ButtonPress:
    case ButtonRelease: {
      const bool down = ev.type == ButtonPress;
      const POINT pt{ev.xbutton.x_root, ev.xbutton.y_root};
      const HWND top = InputHwndOf(ev.xbutton.window);
      NoteTime(ev.xbutton.time);
      switch (ev.xbutton.button) {
        case Button1: RouteMouse(down ? MouseKind::Down : MouseKind::Up, VK_LBUTTON, 0, pt, top); break;
        case Button2: RouteMouse(down ? MouseKind::Down : MouseKind::Up, VK_MBUTTON, 0, pt, top); break;
        case Button3: RouteMouse(down ? MouseKind::Down : MouseKind::Up, VK_RBUTTON, 0, pt, top); break;
        case Button4:
        case Button5:
          if (down) RouteMouse(MouseKind::Wheel, 0, ev.xbutton.button == Button4 ? WHEEL_DELTA : -WHEEL_DELTA, pt, top);
          break;
        case 6:
        case 7:
          if (down) RouteMouse(MouseKind::HWheel, 0, ev.xbutton.button == 7 ? WHEEL_DELTA : -WHEEL_DELTA, pt, top);
          break;
        default: break;
      }
      if (!down) PlaceAfterRelease();
      break;
    }
    case EnterNotify:
      x.pointerWindow = ev.xcrossing.window;
      break;
    case LeaveNotify:
      // Out of the X window a window showed through before it was made
      // again is onto its new one: not out of the window.
      if (ev.xcrossing.mode == NotifyNormal && ev.xcrossing.detail != NotifyInferior &&
          !IsRetired(ev.xcrossing.window))
        RoutePointerLeft();
      break;
    case KeyPress:
      NoteTime(ev.xkey.time);
      HandleKey(ev.xkey, true);
      break;
    case KeyRelease: {
      NoteTime(ev.xkey.time);
      // Auto-repeat shows as a release and a press at the same time: keep
      // the key down.
      if (XEventsQueued(x.dpy, QueuedAfterReading)) {
        XEvent next;
        XPeekEvent(x.dpy, &next);
        if (next.type == KeyPress && next.xkey.keycode == ev.xkey.keycode && next.xkey.time == ev.xkey.time)
          break;
      }
      HandleKey(ev.xkey, false);
      break;
    }
    case FocusIn:
    case FocusOut:
      FollowKeyboard(ev.xfocus);
      if (FocusChangeCounts(ev.xfocus)) {
        if (!KeepPopupsKeyboard(ev.xfocus))
          if (HWND h = HwndOf(ev.xfocus.window))
            PostLayerCall(h, ev.type == FocusIn ? LayerCall::Activate : LayerCall::Deactivate,
                          static_cast<int>(ForegroundRequests() & 0xFFFF));
      } else if (ev.type == FocusIn) {
        PassKeyboardFromDisabled(ev.xfocus);
      }
      break;
    case Expose: {
      HWND h = HwndOf(ev.xexpose.window);
      if (!h) break;
      TakePlace(h);
      // In the window's coordinates: its drop shadow's margin shows itself.
      RECT margin{};
      {
        std::lock_guard<std::mutex> lock(x.mutex);
        if (auto it = x.byHwnd.find(h); it != x.byHwnd.end()) margin = it->second.margin;
      }
      const RECT area{ev.xexpose.x - margin.left, ev.xexpose.y - margin.top,
                      ev.xexpose.x + ev.xexpose.width - margin.left, ev.xexpose.y + ev.xexpose.height - margin.top};
      // The buffer belongs to the window's thread: it shows it itself.
      if (GetWindowThreadProcessId(h, nullptr) == GetCurrentThreadId()) Present(h, area);
      else PostLayerCall(h, LayerCall::Present);
      break;
    }
    case ConfigureNotify: {
      if (ev.xconfigure.window == x.trayManager) {
        RefreshDisplayModel();
        break;
      }
      HWND h = HwndOf(ev.xconfigure.window);
      if (!h) break;
      bool own = false;
      bool framed = false;
      RECT m{};
      {
        std::lock_guard<std::mutex> lock(x.mutex);
        auto it = x.byHwnd.find(h);
        own = it != x.byHwnd.end() && it->second.overrideRedirect;
        framed = it != x.byHwnd.end() && it->second.reparented;
        if (it != x.byHwnd.end()) m = it->second.margin;
      }
      if (own) break;  // only window managers move managed windows behind our back
      // Where the event says: a manager's own word is in root coordinates,
      // as is the server's for a window the root holds. Read now instead,
      // a manager's frame may stand half placed (just made at the corner of
      // the screen) and tell of no move later.
      const XConfigureEvent& c = ev.xconfigure;
      RECT r = c.send_event || !framed ? RECT{c.x, c.y, c.x + c.width, c.y + c.height}
                                       : RootRect(x.dpy, c.window, x.root);
      // What the window shows: inside its drop shadow's margin.
      r = RECT{r.left + m.left, r.top + m.top, r.right - m.right, r.bottom - m.bottom};
      PostLayerCall(h, LayerCall::Geometry, r.left, r.top, r.right - r.left, r.bottom - r.top, c.serial);
      break;
    }
    case ReparentNotify: {
      bool adopted = false;
      {
        std::lock_guard<std::mutex> lock(x.mutex);
        const auto xid = x.byXid.find(ev.xreparent.window);
        if (xid == x.byXid.end()) break;
        if (auto it = x.byHwnd.find(xid->second); it != x.byHwnd.end())
          it->second.reparented = ev.xreparent.parent != x.root;
        adopted = x.managerChanging && ev.xreparent.parent != x.root;
      }
      // Taken by the new manager, which holds the root's requests now: it
      // answers once it has done what it does as it starts.
      if (adopted) ProbeManager();
      break;
    }
    case MapNotify:
      // Synthetic ones (a manager's word on a frame move) tell nothing.
      if (!ev.xmap.send_event) FollowDesktop(ev.xmap.window, ev.xmap.serial, MapNotify);
      break;
    case VisibilityNotify:
      // Shown now: a window made again takes the place of the X window before.
      if (HWND h = HwndOf(ev.xvisibility.window)) TakePlace(h);
      break;
    case UnmapNotify:
      if (!ev.xunmap.send_event && ev.xunmap.window == ev.xunmap.event)
        FollowDesktop(ev.xunmap.window, ev.xunmap.serial, UnmapNotify);
      break;
    case DestroyNotify:
      ForgetRetired(ev.xdestroywindow.window);
      if (ev.xdestroywindow.window == x.trayManager) RefreshDisplayModel();
      FollowManagers(x11desktop::ManagerEvent(x.dpy, ev));
      break;
    case ClientMessage:
      if (ev.xclient.message_type == x.atoms.wmProtocols &&
          static_cast<Atom>(ev.xclient.data.l[0]) == x.atoms.wmDeleteWindow) {
        // Judged by the window's thread when it takes it: a window a modal
        // run holds refuses it.
        if (HWND h = InputHwndOf(ev.xclient.window)) PostLayerCall(h, LayerCall::Close);
      } else if (ev.xclient.message_type == x.atoms.manager &&
                 static_cast<Atom>(ev.xclient.data.l[1]) == x.atoms.trayS0) {
        RefreshDisplayModel();
      } else if (ev.xclient.window == x.helper && ev.xclient.message_type == x.atoms.inOrder) {
        std::function<void()> work;
        {
          std::lock_guard<std::mutex> lock(x.mutex);
          auto it = x.inOrder.find(ev.xclient.data.l[0]);
          if (it != x.inOrder.end()) {
            work = std::move(it->second);
            x.inOrder.erase(it);
          }
        }
        if (work) work();
      }
      break;
    case PropertyNotify:
      if (ev.xproperty.window == x.managerProbe && ev.xproperty.atom == x.atoms.netFrameExtents &&
          ev.xproperty.state == PropertyNewValue) {
        ManagerSettled();
        break;
      }
      // A window manager that frames no undecorated window (metacity) takes
      // ours by saying how it shows them.
      if (ev.xproperty.state == PropertyNewValue && x11desktop::ViewProperty(ev.xproperty.atom) &&
          HwndOf(ev.xproperty.window)) {
        bool changing = false;
        {
          std::lock_guard<std::mutex> lock(x.mutex);
          changing = x.managerChanging;
        }
        if (changing) ProbeManager();
      }
      if (ev.xproperty.window == x.root && ev.xproperty.atom == x.atoms.netWorkarea) RefreshDisplayModel();
      else if (x11desktop::ViewProperty(ev.xproperty.atom))
        FollowDesktop(ev.xproperty.window, ev.xproperty.serial, PropertyNotify);
      break;
    case SelectionRequest:
      AnswerSelectionRequest(ev.xselectionrequest);
      break;
    case SelectionClear:
      if (ev.xselectionclear.selection == x.atoms.clipboard) ClipboardTakenElsewhere();
      break;
    case SelectionNotify:
      TakeSelectionNotify(ev.xselection);
      break;
    case MappingNotify:
      XRefreshKeyboardMapping(&ev.xmapping);
      break;
    case KeymapNotify: {
      // Comes after each FocusIn: what is down on the server now.
      std::vector<int> down;
      for (int code = 8; code < 256; ++code)
        if (ev.xkeymap.key_vector[code >> 3] & (1 << (code & 7)))
          if (int vk = VkOfKeysym(XkbKeycodeToKeysym(x.dpy, static_cast<KeyCode>(code), 0, 0))) down.push_back(vk);
      RouteKeysUpExcept(down, HwndOf(ev.xkeymap.window));
      break;
    }
    default:
      FollowManagers(x11desktop::ManagerEvent(x.dpy, ev));
      break;
  }
}

void Pump(void*) {
  X11& x = X();
  Display* d = x.dpy;
  if (!d) return;
  while (XPending(d)) {
    XEvent ev;
    XNextEvent(d, &ev);
    if (XFilterEvent(&ev, None)) continue;
    HandleEvent(ev);
  }
  XFlush(d);
}

// ---- Windows.

struct WindowFacts {
  RECT rect{};
  DWORD style = 0;
  DWORD exStyle = 0;
  bool visible = false;
  bool minimized = false;
  std::wstring text;
  std::vector<RECT> shape;
  bool hasShape = false;
  unsigned alpha = 255;
  bool keyed = false;  // a colour key shapes the window from its pixels
  HICON icon = nullptr;
  int backend = 0;
  HWND owner = nullptr;
  bool modal = false;  // it holds the input of its disabled owner
  bool foreground = false;
  bool inactive = false;  // shown without the activation
  bool maximized = false;
  std::optional<DropShadow> shadow;
};

bool Facts(HWND hwnd, WindowFacts* f) {
  Lock lock = LockTable();
  win::Window* w = Find(hwnd);
  if (!w || !IsTopLevel(w)) return false;
  f->rect = w->rect;
  f->style = w->style;
  f->exStyle = w->exStyle;
  f->visible = (w->style & WS_VISIBLE) != 0;
  f->minimized = (w->style & WS_MINIMIZE) != 0;
  f->text = w->text;
  f->backend = w->backend;
  if (w->shape) {
    f->hasShape = true;
    f->shape = w->shape->rects;
  }
  if (w->layeredAttrs && (w->layeredFlags & LWA_ALPHA)) f->alpha = w->layeredAlpha;
  if (w->updatedLayered) f->alpha = w->layeredAlpha;
  std::uint32_t key = 0;
  f->keyed = ColorKeyLocked(w, &key);
  f->icon = w->iconBig ? w->iconBig : w->iconSmall;
  f->owner = w->owner;
  const win::Window* owner = Find(w->owner);
  // Shadows and the like, which never take the input, are not the modal one.
  f->modal = owner && (owner->style & WS_DISABLED) && !(w->style & WS_DISABLED) && !(w->exStyle & WS_EX_NOACTIVATE);
  f->foreground = WinTable().foreground == hwnd;
  f->inactive = w->shownInactive;
  f->maximized = (w->style & WS_MAXIMIZE) != 0;
  f->shadow = w->dropShadow;
  return true;
}

// A window without a sizing border (WS_THICKFRAME: the kit gives it to a
// window whose layout has a size box) cannot be resized.
bool FixedSize(const WindowFacts& f) { return !(f.style & WS_THICKFRAME); }

// A layered window that lets clicks through: on the server too its input
// shape is empty, so they reach whatever lies below, another program's
// window as well as ours.
bool ClickThrough(const WindowFacts& f) {
  return (f.exStyle & WS_EX_TRANSPARENT) && (f.exStyle & WS_EX_LAYERED);
}


// WM_CLASS of the program's windows: the name of its file as the class (what
// a launcher's StartupWMClass names, however the program was started: by a
// link, say), in lower case as the instance.
struct ProgramClass {
  std::string name, cls;
};
const ProgramClass& ProgramClassHint() {
  static const ProgramClass hint = [] {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string cls = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
    cls = cls.substr(cls.rfind('/') + 1);
    // A file replaced while the program runs (an update) still names it.
    const std::string deleted = " (deleted)";
    if (cls.size() > deleted.size() && cls.compare(cls.size() - deleted.size(), deleted.size(), deleted) == 0)
      cls.resize(cls.size() - deleted.size());
    if (cls.empty()) cls = "Lumora";
    std::string name = cls;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ProgramClass{name, cls};
  }();
  return hint;
}

// Pop-ups (menus, drop-downs, tips, the tray's balloons): tool windows that
// stay on top, never take the focus or belong to an owner. The server
// stacks them as the program does, whatever window manager there is.
bool WantsOverrideRedirect(const WindowFacts& f) {
  return (f.style & WS_POPUP) && (f.exStyle & WS_EX_TOOLWINDOW) &&
         ((f.exStyle & (WS_EX_TOPMOST | WS_EX_NOACTIVATE)) || f.owner);
}

void SetWindowState(XWin& xw, Atom state, bool on) {
  X11& x = X();
  if (xw.mapped && !xw.overrideRedirect) {
    XClientMessageEvent ev{};
    ev.type = ClientMessage;
    ev.window = xw.xw;
    ev.message_type = x.atoms.netWmState;
    ev.format = 32;
    ev.data.l[0] = on ? 1 : 0;
    ev.data.l[1] = static_cast<long>(state);
    ev.data.l[3] = 1;
    XSendEvent(x.dpy, x.root, False, SubstructureRedirectMask | SubstructureNotifyMask,
               reinterpret_cast<XEvent*>(&ev));
  }
}

void SetStateProperty(XWin& xw, const WindowFacts& f) {
  X11& x = X();
  std::vector<Atom> states;
  if (f.exStyle & WS_EX_TOPMOST) states.push_back(x.atoms.stateAbove);
  if (f.modal) states.push_back(x.atoms.stateModal);
  if (f.exStyle & WS_EX_TOOLWINDOW) states.push_back(x.atoms.stateSkipTaskbar);
  for (Atom a : xw.desktopStates)
    if (std::find(states.begin(), states.end(), a) == states.end()) states.push_back(a);
  XChangeProperty(x.dpy, xw.xw, x.atoms.netWmState, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(states.data()), static_cast<int>(states.size()));
}

// What the desktop gave an X window of ours (_NET_WM_STATE as its manager
// set it) that a new X window of the same window asks for as it maps.
std::vector<Atom> DesktopStatesOf(XWindowId xid) {
  X11& x = X();
  const Atom kept[] = {x.atoms.stateMaxVert, x.atoms.stateMaxHorz, x.atoms.stateAbove,
                       x.atoms.stateBelow,   x.atoms.stateSticky,  x.atoms.stateFullscreen};
  std::vector<Atom> states;
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x.dpy, xid, x.atoms.netWmState, 0, 64, False, XA_ATOM, &type, &format, &n, &after, &data) ==
          Success &&
      data && format == 32) {
    const Atom* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < n; ++i)
      if (std::find(std::begin(kept), std::end(kept), atoms[i]) != std::end(kept)) states.push_back(atoms[i]);
  }
  if (data) XFree(data);
  return states;
}

void SetTitle(XWin& xw, const std::wstring& text) {
  X11& x = X();
  const std::string utf8 = WideToUtf8(text);
  XChangeProperty(x.dpy, xw.xw, x.atoms.netWmName, x.atoms.utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
  XStoreName(x.dpy, xw.xw, utf8.c_str());
  xw.title = text;
}

void SetIcon(XWin& xw, HICON icon) {
  X11& x = X();
  xw.icon = icon;
  int width = 0, height = 0;
  std::vector<std::uint32_t> argb;
  if (!icon || !GetIconArgb(icon, &width, &height, &argb)) {
    XDeleteProperty(x.dpy, xw.xw, x.atoms.netWmIcon);
    return;
  }
  std::vector<long> data;
  data.reserve(2 + argb.size());
  data.push_back(width);
  data.push_back(height);
  for (std::uint32_t p : argb) data.push_back(static_cast<long>(p));
  XChangeProperty(x.dpy, xw.xw, x.atoms.netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(data.data()), static_cast<int>(data.size()));
}

size_t ShapeHash(const std::vector<RECT>& shape, bool hasShape) {
  size_t hash = hasShape ? 1469598103934665603ull : 0;
  for (const RECT& r : shape)
    for (LONG v : {r.left, r.top, r.right, r.bottom}) hash = (hash ^ static_cast<size_t>(v)) * 1099511628211ull;
  return hash;
}

// `banded`: the rectangles are a region's, in bands from the top.
void CombineShapeRects(XWin& xw, const std::vector<RECT>& shape, int op, int kind = ShapeBounding,
                       bool banded = true) {
  std::vector<XRectangle> rects;
  for (const RECT& r : shape)
    rects.push_back(XRectangle{static_cast<short>(r.left), static_cast<short>(r.top),
                               static_cast<unsigned short>(r.right - r.left),
                               static_cast<unsigned short>(r.bottom - r.top)});
  XShapeCombineRectangles(X().dpy, xw.xw, kind, 0, 0, rects.data(), static_cast<int>(rects.size()), op,
                          banded ? YXBanded : Unsorted);
}

bool HasMargin(const RECT& m) { return m.left || m.top || m.right || m.bottom; }

// The window's shapes. Its region bounds it, the drop shadow's margin
// around it too; the pointer is taken where the window shows, nowhere for
// a click-through one, so a click on the shadow goes to what lies below.
// Each shape goes to the server only when it changed, in one request made
// here (a resize with a margin changes the input shape, and the bounding
// one only for a region).
void ApplyShapes(XWin& xw, const WindowFacts& f, bool clickThrough) {
  X11& x = X();
  const RECT& m = xw.margin;
  const bool margin = HasMargin(m);
  const std::vector<RECT> content{RECT{0, 0, xw.w, xw.h}};
  const std::vector<RECT>& shows = f.hasShape ? f.shape : content;
  const auto offset = [&](std::vector<RECT> rects) {
    for (RECT& r : rects) OffsetRect(&r, m.left, m.top);
    return rects;
  };
  if (!f.hasShape) {
    if (xw.shaped) XShapeCombineMask(x.dpy, xw.xw, ShapeBounding, 0, 0, None, ShapeSet);
    xw.shaped = false;
    xw.shapeHash = 0;
  } else {
    // The margin, and the window's region in it.
    std::vector<RECT> bounds = offset(f.shape);
    if (margin) {
      const LONG fullW = xw.w + m.left + m.right, fullH = xw.h + m.top + m.bottom;
      for (const RECT& r : {RECT{0, 0, fullW, m.top}, RECT{0, m.top + xw.h, fullW, fullH},
                            RECT{0, m.top, m.left, m.top + xw.h}, RECT{m.left + xw.w, m.top, fullW, m.top + xw.h}})
        if (r.right > r.left && r.bottom > r.top) bounds.push_back(r);
    }
    const size_t hash = ShapeHash(bounds, true);
    // The strips come after the region's bands, out of their order.
    if (!xw.shaped || hash != xw.shapeHash) CombineShapeRects(xw, bounds, ShapeSet, ShapeBounding, !margin);
    xw.shaped = true;
    xw.shapeHash = hash;
  }
  const std::vector<RECT> takes = margin ? offset(shows) : std::vector<RECT>{};
  size_t input = 0;
  if (clickThrough) input = 2;
  else if (margin) input = ShapeHash(takes, true);
  if (input == xw.inputHash) return;
  xw.inputHash = input;
  if (clickThrough) XShapeCombineRectangles(x.dpy, xw.xw, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
  else if (!margin) XShapeCombineMask(x.dpy, xw.xw, ShapeInput, 0, 0, None, ShapeSet);
  else CombineShapeRects(xw, takes, ShapeSet, ShapeInput, false);
}

// The drop shadow's margin the window wants now (x11_desktop.cpp says what
// it depends on).
RECT WantedMargin(const WindowFacts& f, const XWin& xw) {
  return x11desktop::ShadowMargin(x11desktop::MarginFacts{&f.shadow, xw.argb, f.maximized, xw.managerSized, f.keyed});
}

// The margin as the desktop conventions tell a window manager of it, so
// that it places, snaps and frames what the window shows.
void SetFrameExtents(XWin& xw) {
  X11& x = X();
  const RECT& m = xw.margin;
  if (!HasMargin(m)) {
    XDeleteProperty(x.dpy, xw.xw, x.atoms.gtkFrameExtents);
    return;
  }
  long extents[4] = {m.left, m.right, m.top, m.bottom};
  XChangeProperty(x.dpy, xw.xw, x.atoms.gtkFrameExtents, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(extents), 4);
}

// Where and how large the window asks to be, `face` in the margin `m`. A
// window that cannot be resized asks for that size alone, so that no
// manager offers to resize or maximise it.
void SetNormalHints(const XWin& xw, const RECT& face, const RECT& m) {
  XSizeHints size{};
  size.flags = USPosition | USSize | PPosition | PSize;
  size.x = face.left - m.left;
  size.y = face.top - m.top;
  size.width = std::max<int>(1, face.right - face.left) + m.left + m.right;
  size.height = std::max<int>(1, face.bottom - face.top) + m.top + m.bottom;
  if (xw.fixedSize) {
    size.flags |= PMinSize | PMaxSize;
    size.min_width = size.max_width = size.width;
    size.min_height = size.max_height = size.height;
  }
  XSetWMNormalHints(X().dpy, xw.xw, &size);
}

// The window manager sized the window to the screen (maximised, tiled,
// full-screen) or gave it back its own size: the margin goes or comes with
// that. The X window stays as the manager made it; the window is what lies
// inside the new margin, told to the layer as the manager's word.
void FollowManagerSizing(HWND h, XWindowId xid, const x11desktop::View& v, unsigned long serial) {
  X11& x = X();
  {
    std::lock_guard<std::mutex> lock(x.mutex);
    auto it = x.byHwnd.find(h);
    if (it == x.byHwnd.end() || it->second.overrideRedirect || it->second.managerSized == v.managerSized) return;
  }
  WindowFacts f;
  if (!Facts(h, &f)) return;
  const RECT outer = RootRect(x.dpy, xid, x.root);
  RECT m{};
  {
    std::lock_guard<std::mutex> lock(x.mutex);
    auto it = x.byHwnd.find(h);
    if (it == x.byHwnd.end()) return;
    XWin& xw = it->second;
    xw.managerSized = v.managerSized;
    m = WantedMargin(f, xw);
    if (EqualRect(&m, &xw.margin)) return;
    xw.margin = m;
    SetFrameExtents(xw);
    XFlush(x.dpy);
  }
  if (outer.right <= outer.left) return;
  PostLayerCall(h, LayerCall::Geometry, outer.left + m.left, outer.top + m.top,
                outer.right - outer.left - m.left - m.right, outer.bottom - outer.top - m.top - m.bottom, serial);
}

// The window's background is its drop shadow, so the server shows it in the
// margin whatever the window draws, at once as the margin changes
// (x11_shadow.cpp).
void DrawShadowBackground(XWin& xw, const WindowFacts& f) {
  Display* d = X().dpy;
  if (ShowX11Shadow(d, xw.xw, xw.shadow, f.shadow ? &*f.shadow : nullptr, xw.margin, xw.w, xw.h, f.visible))
    WakeReaderIfQueued(d);
}

// What a colour key leaves of a window: the pixels of its buffer that are
// not the key colour (a bitmap, rows of bytes with the first pixel in the
// lowest bit), within the window's region.
struct KeyMask {
  int w = 0, h = 0, stride = 0;
  std::vector<unsigned char> bits;
  std::vector<RECT> region;
  bool hasRegion = false;
  size_t hash = 0;
};

bool KeyMaskOf(HWND hwnd, KeyMask* m) {
  Lock lock = LockTable();
  win::Window* w = Find(hwnd);
  std::uint32_t key = 0;
  if (!w || !IsTopLevel(w) || !w->buffer || !ColorKeyLocked(w, &key)) return false;
  cairo_surface_t* b = w->buffer;
  cairo_surface_flush(b);
  const unsigned char* data = cairo_image_surface_get_data(b);
  if (!data) return false;
  m->w = cairo_image_surface_get_width(b);
  m->h = cairo_image_surface_get_height(b);
  m->stride = (m->w + 7) / 8;
  m->bits.assign(static_cast<size_t>(m->stride) * static_cast<size_t>(m->h), 0);
  const int from = cairo_image_surface_get_stride(b);
  size_t hash = 1469598103934665603ull ^ (static_cast<size_t>(m->w) << 20) ^ static_cast<size_t>(m->h);
  for (int y = 0; y < m->h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * from);
    unsigned char* out = m->bits.data() + static_cast<size_t>(y) * static_cast<size_t>(m->stride);
    for (int x = 0; x < m->w; ++x)
      if ((row[x] & 0xFFFFFFu) != key) out[x >> 3] = static_cast<unsigned char>(out[x >> 3] | (1u << (x & 7)));
    for (int i = 0; i < m->stride; ++i) hash = (hash ^ out[i]) * 1099511628211ull;
  }
  if (w->shape) {
    m->hasRegion = true;
    m->region = static_cast<HRGN__*>(w->shape)->rects;
  }
  m->hash = hash ^ ShapeHash(m->region, m->hasRegion);
  return true;
}

// The window's bounding shape from its colour key (and region); unchanged
// masks are not sent again.
void ApplyKeyMask(XWin& xw, const KeyMask& m) {
  X11& x = X();
  if (xw.shaped && xw.shapeHash == m.hash) return;
  Display* d = x.dpy;
  Pixmap mask = XCreatePixmap(d, xw.xw, static_cast<unsigned>(m.w), static_cast<unsigned>(m.h), 1);
  GC gc = XCreateGC(d, mask, 0, nullptr);
  XSetForeground(d, gc, 1);
  XSetBackground(d, gc, 0);
  XImage* image = XCreateImage(d, DefaultVisual(d, x.screen), 1, XYBitmap, 0,
                               reinterpret_cast<char*>(const_cast<unsigned char*>(m.bits.data())),
                               static_cast<unsigned>(m.w), static_cast<unsigned>(m.h), 8, m.stride);
  if (image) {
    image->byte_order = LSBFirst;
    image->bitmap_bit_order = LSBFirst;
    image->bitmap_unit = 8;
    XPutImage(d, mask, gc, image, 0, 0, 0, 0, static_cast<unsigned>(m.w), static_cast<unsigned>(m.h));
    image->data = nullptr;  // the mask's, not Xlib's
    XDestroyImage(image);
  }
  XShapeCombineMask(d, xw.xw, ShapeBounding, 0, 0, mask, ShapeSet);
  if (m.hasRegion) CombineShapeRects(xw, m.region, ShapeIntersect);
  XFreeGC(d, gc);
  XFreePixmap(d, mask);
  xw.shapeHash = m.hash;
  xw.shaped = true;
}

void ApplyOpacity(XWin& xw, unsigned alpha) {
  X11& x = X();
  if (alpha == xw.alpha) return;
  xw.alpha = alpha;
  if (alpha >= 255) {
    XDeleteProperty(x.dpy, xw.xw, x.atoms.netWmOpacity);
    return;
  }
  unsigned long value = static_cast<unsigned long>(alpha) * 0xFFFFFFFFul / 255ul;
  XChangeProperty(x.dpy, xw.xw, x.atoms.netWmOpacity, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&value), 1);
}

// Our top-level X windows stacked as the window table orders them. Under a
// window manager only the pop-ups, which the server stacks as asked, over
// all: the managed windows are the manager's to stack (owned ones kept over
// their owners by their WM_TRANSIENT_FOR), and a request naming a sibling
// the manager does not manage (yet), a pop-up of ours or a window whose map
// it has not taken, reads to xfwm4 as one to go to the bottom, under other
// programs' windows.
void Restack() {
  X11& x = X();
  const bool managed = x11desktop::Managed();
  std::vector<XWindowId> order;
  {
    Lock lock = LockTable();
    std::lock_guard<std::mutex> xl(x.mutex);
    for (HWND h : WinTable().topLevels) {
      auto it = x.byHwnd.find(h);
      if (it != x.byHwnd.end() && it->second.mapped && (!managed || it->second.overrideRedirect))
        order.push_back(it->second.xw);
    }
  }
  if (managed && !order.empty()) XRaiseWindow(x.dpy, order.front());
  if (order.size() > 1) XRestackWindows(x.dpy, order.data(), static_cast<int>(order.size()));
}

// A pop-up's grab is tried again every 20 ms for about a second.
constexpr int kGrabTries = 50;
constexpr UINT kGrabRetryMs = 20;
constexpr UINT_PTR kGrabRetryTimer = 0xFFFF0A12;

void RetryGrab(HWND hwnd, UINT, UINT_PTR id, DWORD) {
  KillTimer(hwnd, id);
  if (BackendImpl* b = X11Backend()) b->PointerHoldChanged();
}

// The window that is to take the server's keyboard from `hwnd` as it
// hides: the one the program activates next, when `hwnd` holds the
// keyboard now and both are on the screen; null otherwise.
HWND KeyboardHeir(HWND hwnd) {
  X11& x = X();
  HWND next = nullptr;
  {
    Lock lock = LockTable();
    if (WinTable().foreground == hwnd) next = NextActiveLocked(hwnd);
  }
  if (!next) return nullptr;
  XWindowId mine = 0, theirs = 0;
  {
    std::lock_guard<std::mutex> lock(x.mutex);
    const auto a = x.byHwnd.find(hwnd), b = x.byHwnd.find(next);
    if (a != x.byHwnd.end() && a->second.mapped) mine = a->second.xw;
    if (b != x.byHwnd.end() && b->second.mapped) theirs = b->second.xw;
  }
  if (!mine || !theirs) return nullptr;
  XWindowId focus = 0;
  int revert = 0;
  XGetInputFocus(x.dpy, &focus, &revert);
  // Its X window, or the one it showed through before it was made again.
  return focus == mine || InputHwndOf(focus) == hwnd ? next : nullptr;
}

// The other client's window a pop-up about to leave the screen gives the
// server's keyboard back to (XWin::keyboardFrom): while the pop-up holds
// it, and the program asked for it last. 0 for none.
XWindowId KeyboardGiveBack(HWND hwnd) {
  X11& x = X();
  XWindowId mine = 0, from = 0;
  {
    std::lock_guard<std::mutex> lock(x.mutex);
    const auto it = x.byHwnd.find(hwnd);
    if (it == x.byHwnd.end() || !it->second.mapped || x.keyboardFor != hwnd) return 0;
    mine = it->second.xw;
    from = it->second.keyboardFrom;
  }
  if (!from) return 0;
  XWindowId focus = 0;
  int revert = 0;
  XGetInputFocus(x.dpy, &focus, &revert);
  return focus == mine ? from : 0;
}

// Called with x.mutex held. A window gone meanwhile makes the request fail
// (ignored): the keyboard then falls to the root as it would have.
void GiveKeyboardBackLocked(XWin& popup, XWindowId to) {
  X11& x = X();
  popup.keyboardFrom = 0;
  x.keyboardFor = nullptr;
  XLockDisplay(x.dpy);
  x.focusSerial = NextRequest(x.dpy);
  x.focusAskedFor = to;
  x.handedBackTo = to;
  x.handedBackSerial = x.focusSerial;
  XSetInputFocus(x.dpy, to, RevertToParent, CurrentTime);
  XUnlockDisplay(x.dpy);
}

class X11BackendImpl : public BackendImpl {
 public:
  void Created(HWND hwnd) override {
    X11& x = X();
    Display* d = x.dpy;
    if (!d) return;
    WindowFacts f;
    if (!Facts(hwnd, &f)) return;
    XWin xw;
    xw.hwnd = hwnd;
    xw.x = f.rect.left;
    xw.y = f.rect.top;
    xw.w = std::max<int>(1, f.rect.right - f.rect.left);
    xw.h = std::max<int>(1, f.rect.bottom - f.rect.top);
    xw.restore = f.rect;
    const bool layered = (f.exStyle & WS_EX_LAYERED) != 0;
    // A drop shadow shows through an ARGB visual while something composites,
    // what the window shows opaque over it (MatchVisual follows the change).
    xw.argb = (layered || (f.shadow && x11desktop::Compositing())) && x.argbVisual;
    xw.opaque = xw.argb && !layered;
    xw.overrideRedirect = WantsOverrideRedirect(f);
    XSetWindowAttributes attrs{};
    unsigned long mask = CWEventMask | CWBorderPixel | CWBackPixmap | CWOverrideRedirect;
    attrs.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                       ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask |
                       FocusChangeMask | PropertyChangeMask | KeymapStateMask | VisibilityChangeMask;
    attrs.border_pixel = 0;
    attrs.background_pixmap = None;
    attrs.override_redirect = xw.overrideRedirect ? True : False;
    Visual* visual = DefaultVisual(d, x.screen);
    int depth = DefaultDepth(d, x.screen);
    if (xw.argb) {
      visual = x.argbVisual;
      depth = 32;
      attrs.colormap = x.argbColormap;
      mask |= CWColormap;
    }
    xw.xw = XCreateWindow(d, x.root, xw.x, xw.y, static_cast<unsigned>(xw.w), static_cast<unsigned>(xw.h), 0,
                          depth, InputOutput, visual, mask, &attrs);
    Atom protocols[] = {x.atoms.wmDeleteWindow};
    XSetWMProtocols(d, xw.xw, protocols, 1);
    // It takes the keyboard when given it, as every toolkit's windows say.
    XWMHints wmHints{};
    wmHints.flags = InputHint;
    wmHints.input = True;
    XSetWMHints(d, xw.xw, &wmHints);
    // No decorations: the windows draw their own frames.
    long motif[5] = {2, 0, 0, 0, 0};
    XChangeProperty(d, xw.xw, x.atoms.motifHints, x.atoms.motifHints, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(motif), 5);
    Atom type = (f.exStyle & WS_EX_TOOLWINDOW) ? (xw.overrideRedirect ? x.atoms.typePopupMenu : x.atoms.typeUtility)
                                               : x.atoms.typeNormal;
    XChangeProperty(d, xw.xw, x.atoms.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    long pid = static_cast<long>(::getpid());
    XChangeProperty(d, xw.xw, x.atoms.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XClassHint hint{const_cast<char*>(ProgramClassHint().name.c_str()), const_cast<char*>(ProgramClassHint().cls.c_str())};
    XSetClassHint(d, xw.xw, &hint);
    // An owned window belongs to its owner's: window managers keep it above.
    if (f.owner) {
      XWindowId ownerXw = 0;
      {
        std::lock_guard<std::mutex> lock(x.mutex);
        if (auto it = x.byHwnd.find(f.owner); it != x.byHwnd.end()) ownerXw = it->second.xw;
      }
      if (ownerXw) XSetTransientForHint(d, xw.xw, ownerXw);
    }
    xw.fixedSize = FixedSize(f);
    SetNormalHints(xw, f.rect, xw.margin);
    SetTitle(xw, f.text);
    SetStateProperty(xw, f);
    xw.topmost = (f.exStyle & WS_EX_TOPMOST) != 0;
    xw.modal = f.modal;
    ApplyShapes(xw, f, ClickThrough(f));
    if (x.im) {
      xw.ic = XCreateIC(x.im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, xw.xw,
                        XNFocusWindow, xw.xw, nullptr);
      if (xw.ic) {
        long filter = 0;
        XGetICValues(xw.ic, XNFilterEvents, &filter, nullptr);
        XSelectInput(d, xw.xw, attrs.event_mask | filter);
      }
    }
    xw.visual = visual;
    xw.depth = depth;
    xw.direct = BufferFitsVisual(d, visual, depth);
    if (!xw.direct) xw.surface = cairo_xlib_surface_create(d, xw.xw, visual, xw.w, xw.h);
    {
      Lock lock = LockTable();
      if (win::Window* w = Find(hwnd)) w->xwindow = xw.xw;
    }
    std::lock_guard<std::mutex> lock(x.mutex);
    x.byXid[xw.xw] = hwnd;
    x.byHwnd[hwnd] = xw;
    XFlush(d);
  }

  void Destroyed(HWND hwnd, unsigned long) override {
    X11& x = X();
    XWin xw;
    {
      std::lock_guard<std::mutex> lock(x.mutex);
      auto it = x.byHwnd.find(hwnd);
      if (it == x.byHwnd.end()) return;
      xw = it->second;
      x.byHwnd.erase(it);
      x.byXid.erase(xw.xw);
    }
    if (xw.surface) cairo_surface_destroy(xw.surface);
    xw.shm.reset();  // before the connection may close
    if (xw.ic) XDestroyIC(xw.ic);
    XDestroyWindow(x.dpy, xw.xw);
    {
      // What comes of an X window it showed through before is no one's now.
      std::lock_guard<std::mutex> lock(x.mutex);
      if (x.keyboardHolder == hwnd) x.keyboardHolder = nullptr;
      if (x.keyboardAcrossManagers == hwnd) x.keyboardAcrossManagers = nullptr;
      DropRetiredLocked(hwnd);
      std::erase_if(x.retired, [&](const auto& r) { return r.second.hwnd == hwnd; });
      std::erase(x.placeAfterRelease, hwnd);
    }
    XFlush(x.dpy);
    X11CloseIfUnused();
  }

  // A window with a drop shadow shows through an ARGB visual while
  // something composites, and through the screen's own while nothing does:
  // a window manager's frame around an ARGB window shows black where the
  // window was as it goes, with nothing compositing to draw it. Its X window
  // is made again when the one it has is the other one; at once while the
  // server does not show it (the windows it owns name the new one). One the
  // server shows stays there, what a person gives it still the window's,
  // until the new one shows in its place (TakePlace). One the desktop
  // minimised is made again as it comes back.
  void MatchVisual(HWND hwnd, const WindowFacts& f) {
    X11& x = X();
    std::lock_guard<std::mutex> remaking(x.remakeMutex);
    const bool argb = f.shadow && x11desktop::Compositing() && x.argbVisual;
    XWin old;
    bool inPlace = false;
    std::vector<Atom> states;
    {
      std::lock_guard<std::mutex> lock(x.mutex);
      auto it = x.byHwnd.find(hwnd);
      if (it == x.byHwnd.end() || it->second.argb == argb || (it->second.iconic && f.minimized)) return;
      if (it->second.mapped || it->second.iconic) states = DesktopStatesOf(it->second.xw);
      old = std::move(it->second);
      x.byHwnd.erase(it);
      x.byXid.erase(old.xw);
      if (x.pointerWindow == old.xw) x.pointerWindow = 0;
      inPlace = old.mapped && old.asked == XWin::Asked::Nothing;
      if (inPlace) x.retired[old.xw] = Retired{hwnd, old.ic};
    }
    if (old.surface) cairo_surface_destroy(old.surface);
    old.shm.reset();
    if (!inPlace) {
      if (old.ic) XDestroyIC(old.ic);
      XDestroyWindow(x.dpy, old.xw);
    }
    Created(hwnd);
    XWindowId now = 0;
    {
      std::lock_guard<std::mutex> lock(x.mutex);
      auto it = x.byHwnd.find(hwnd);
      if (it == x.byHwnd.end()) return;
      XWin& xw = it->second;
      now = xw.xw;
      xw.remade = inPlace;
      // A map on its way, the keyboard asked for it, and the desktop's news
      // on their way to the layer go to the new one.
      xw.focusWhenShown = old.focusWhenShown;
      if (!inPlace) {
        xw.mapPending = old.mapPending;
        xw.activateOnMap = old.activateOnMap;
        xw.desktopNews = old.desktopNews;
      }
      // What the desktop gave the one before: maximised, it maps at the place
      // it had before, asking to be maximised, so that the manager sizes it
      // to the screen and its restore brings it back there.
      if (inPlace) {
        // The one before leaves its layer meanwhile, so that it covers
        // nothing as the new one maps.
        for (Atom layer : {x.atoms.stateAbove, x.atoms.stateBelow})
          if (std::erase(states, layer)) {
            xw.statesInPlace.push_back(layer);
            SetWindowState(old, layer, false);
          }
      }
      xw.desktopStates = std::move(states);
      if (!xw.desktopStates.empty()) SetStateProperty(xw, f);
      xw.managerSized = old.managerSized;
      xw.restore = old.restore;
      if (xw.managerSized && xw.restore.right > xw.restore.left && xw.restore.bottom > xw.restore.top) {
        const RECT m =
            x11desktop::ShadowMargin(x11desktop::MarginFacts{&f.shadow, xw.argb, f.maximized, false, f.keyed});
        SetNormalHints(xw, xw.restore, m);
        XMoveResizeWindow(x.dpy, now, xw.restore.left - m.left, xw.restore.top - m.top,
                          static_cast<unsigned>(xw.restore.right - xw.restore.left + m.left + m.right),
                          static_cast<unsigned>(xw.restore.bottom - xw.restore.top + m.top + m.bottom));
      }
    }
    if (!inPlace) NameOwner(hwnd, now);
    XFlush(x.dpy);
  }

  void Configure(HWND hwnd) override {
    X11& x = X();
    WindowFacts f;
    if (!x.dpy || !Facts(hwnd, &f) || f.backend != 1) return;
    if (f.shadow && f.visible && !(f.exStyle & WS_EX_LAYERED)) {
      bool shown = false;
      {
        std::lock_guard<std::mutex> lock(x.mutex);
        auto it = x.byHwnd.find(hwnd);
        shown = it != x.byHwnd.end() && (it->second.mapped || it->second.iconic);
      }
      // About to show: whether something composites is looked at again.
      if (!shown && CheckCompositor()) ReconfigureShadowed();
      MatchVisual(hwnd, f);
    }
    KeyMask keyMask;
    const bool keyed = f.keyed && KeyMaskOf(hwnd, &keyMask);
    const HWND heir = (!f.visible || f.minimized) ? KeyboardHeir(hwnd) : nullptr;
    const XWindowId giveBack = (!f.visible || f.minimized) && !heir ? KeyboardGiveBack(hwnd) : 0;
    std::shared_ptr<ShmImage> stale;  // freed after the lock
    std::unique_lock<std::mutex> lock(x.mutex);
    auto it = x.byHwnd.find(hwnd);
    if (it == x.byHwnd.end()) return;
    XWin& xw = it->second;
    Display* d = x.dpy;
    // The server's keyboard goes on to the window the program activates
    // next before this one leaves the screen: keys typed between the two
    // would otherwise fall to no window.
    const auto handOver = [&] {
      auto to = x.byHwnd.find(heir);
      if (to != x.byHwnd.end()) AskKeyboardLocked(to->second, KeyboardWhen::Now);
      else if (giveBack) GiveKeyboardBackLocked(xw, giveBack);
    };
    const int w = std::max<int>(1, f.rect.right - f.rect.left);
    const int h = std::max<int>(1, f.rect.bottom - f.rect.top);
    const bool moved = f.rect.left != xw.x || f.rect.top != xw.y;
    const bool sized = w != xw.w || h != xw.h;
    const RECT margin = WantedMargin(f, xw);
    const bool marginChanged = !EqualRect(&margin, &xw.margin);
    // A window that cannot be resized says its new size before it asks for
    // it, or a manager would hold it to the size it said before.
    const bool fixed = FixedSize(f);
    if (fixed != xw.fixedSize || (fixed && (sized || marginChanged)) || (marginChanged && !xw.mapped)) {
      xw.fixedSize = fixed;
      SetNormalHints(xw, f.rect, margin);
    }
    if (moved || sized || marginChanged) {
      // The X window holds the drop shadow's margin around the window.
      const int fullW = w + margin.left + margin.right, fullH = h + margin.top + margin.bottom;
      // The manager hears of the new margin before it places the window
      // with it.
      if (marginChanged) {
        xw.margin = margin;
        SetFrameExtents(xw);
      }
      if (!FromBackend() || marginChanged) {
        XLockDisplay(d);
        xw.placeSerial = NextRequest(d);
        XMoveResizeWindow(d, xw.xw, f.rect.left - margin.left, f.rect.top - margin.top, static_cast<unsigned>(fullW),
                          static_cast<unsigned>(fullH));
        XUnlockDisplay(d);
      }
      if ((sized || marginChanged) && xw.surface) cairo_xlib_surface_set_size(xw.surface, fullW, fullH);
      if (sized) {
        stale = std::move(xw.shm);
        xw.shmFailed = false;
      }
      xw.x = f.rect.left;
      xw.y = f.rect.top;
      xw.w = w;
      xw.h = h;
      xw.margin = margin;
      if (!xw.managerSized && (moved || sized) && (!FromBackend() || !sized)) xw.restore = f.rect;
    }
    DrawShadowBackground(xw, f);
    if (f.text != xw.title) SetTitle(xw, f.text);
    if (f.icon != xw.icon) SetIcon(xw, f.icon);
    const bool topmost = (f.exStyle & WS_EX_TOPMOST) != 0;
    if (topmost != xw.topmost || f.modal != xw.modal) {
      SetStateProperty(xw, f);
      if (topmost != xw.topmost) SetWindowState(xw, x.atoms.stateAbove, topmost);
      if (f.modal != xw.modal) SetWindowState(xw, x.atoms.stateModal, f.modal);
      xw.topmost = topmost;
      xw.modal = f.modal;
    }
    if (keyed) ApplyKeyMask(xw, keyMask);
    else ApplyShapes(xw, f, ClickThrough(f));
    ApplyOpacity(xw, f.alpha);
    // A window shown and hidden again by one handler (made visible, then
    // hidden until it is wanted) never reaches the server: a window manager
    // would map it whatever unmap followed its map request.
    const bool show = f.visible && !f.minimized;
    // While the desktop's minimise or restore is on its way to the layer,
    // the layer's minimised state is the one before it: not sent back.
    const bool behindDesktop = xw.desktopNews > 0;
    bool postMap = false;
    if (show && !xw.mapped) {
      if (!(xw.iconic && behindDesktop)) {
        postMap = !xw.mapPending;
        xw.mapPending = true;
      }
    } else if (!f.visible && (xw.mapped || xw.iconic || xw.mapPending)) {
      // Withdrawn, as the desktop conventions ask, so that a window manager
      // lets go of it whether or not it had mapped it yet.
      if (xw.mapped || xw.iconic) {
        XLockDisplay(d);
        handOver();
        xw.stateSerial = NextRequest(d);
        XWithdrawWindow(d, xw.xw, x.screen);
        XUnlockDisplay(d);
      }
      DropRetiredLocked(hwnd);
      xw.mapped = xw.iconic = xw.mapPending = xw.activateOnMap = xw.focusWhenShown = false;
      xw.asked = XWin::Asked::Nothing;
    } else if (f.minimized && (xw.mapped || xw.mapPending) && !behindDesktop) {
      if (xw.mapped) {
        XLockDisplay(d);
        handOver();
        xw.stateSerial = NextRequest(d);
        XIconifyWindow(d, xw.xw, x.screen);
        XUnlockDisplay(d);
        xw.iconic = true;
        xw.asked = XWin::Asked::Iconify;
      }
      DropRetiredLocked(hwnd);
      xw.mapped = xw.mapPending = xw.activateOnMap = xw.focusWhenShown = false;
    }
    const bool restack = xw.mapped;
    lock.unlock();
    if (postMap) PostLayerCall(hwnd, LayerCall::Map);
    if (restack) Restack();
    XFlush(d);
  }

  void MapPending(HWND hwnd) {
    X11& x = X();
    if (!x.dpy) return;
    // Painted before it shows, so the first thing seen is its face.
    UpdateWindow(hwnd);
    WindowFacts f;
    if (!Facts(hwnd, &f) || f.backend != 1) return;
    bool activate = false, popup = false;
    // Something began or ended compositing since its X window was made: it
    // is made again before it maps. Looked at as it maps, under the lock the
    // compositor's news takes to find the windows on the screen, so that
    // either sees the other (a compositor flapping on and off is followed
    // once the window shows).
    constexpr int kRemakesBeforeMap = 4;
    const bool followsCompositor = f.shadow && !(f.exStyle & WS_EX_LAYERED);
    for (int remakes = 0;; ++remakes) {
      {
        std::lock_guard<std::mutex> lock(x.mutex);
        auto it = x.byHwnd.find(hwnd);
        if (it == x.byHwnd.end() || !it->second.mapPending) return;
        XWin& xw = it->second;
        const bool stale = followsCompositor && remakes < kRemakesBeforeMap &&
                           xw.argb != (x11desktop::Compositing() && x.argbVisual != nullptr);
        if (!stale) {
          popup = xw.overrideRedirect;
          xw.mapPending = false;
          if (!f.visible || f.minimized) return;
          // Mapping an iconic window asks its manager to restore it; the
          // active window asks for the keyboard too, as the manager may not
          // give it.
          activate = xw.activateOnMap || (xw.iconic && f.foreground);
          // Shown without the activation: the desktop's convention for a
          // window no manager is to focus as it maps, so that it takes no key
          // a person types elsewhere.
          if (!xw.overrideRedirect) {
            // Made again in place, the keyboard follows from the X window before
            // (TakePlace): mapped as taking none, no manager focuses it, nor
            // counts it refused (user time 0 would have metacity flag it as
            // demanding attention, and stack it below the focused window).
            SetTakesKeyboard(xw, !xw.remade);
            const bool quiet = !xw.remade && f.inactive && !activate && !f.foreground;
            xw.remade = false;
            if (quiet) {
              long zero = 0;
              XChangeProperty(x.dpy, xw.xw, x.atoms.netWmUserTime, XA_CARDINAL, 32, PropModeReplace,
                              reinterpret_cast<unsigned char*>(&zero), 1);
            } else if (xw.userTimeZero) {
              XDeleteProperty(x.dpy, xw.xw, x.atoms.netWmUserTime);
            }
            xw.userTimeZero = quiet;
          }
          XLockDisplay(x.dpy);
          xw.stateSerial = NextRequest(x.dpy);
          XMapWindow(x.dpy, xw.xw);
          XUnlockDisplay(x.dpy);
          // The manager owns _NET_WM_STATE from now on.
          xw.desktopStates.clear();
          xw.asked = XWin::Asked::Map;
          xw.mapped = true;
          xw.iconic = false;
          xw.activateOnMap = false;
          break;
        }
      }
      // Made again, with the margin and the rest a new X window is given.
      Configure(hwnd);
      // The new X window is painted before it shows.
      UpdateWindow(hwnd);
    }
    Restack();
    // A pop-up (no manager stands between: it shows as it maps) has the
    // keyboard before its face goes out, so that a key typed as soon as it
    // shows is its own, not the window's it took the keyboard from.
    if (activate && popup) SetForeground(hwnd, nullptr);
    // Shown at once where no window manager stands between; under one, its
    // map brings an Expose.
    const RECT all{0, 0, f.rect.right - f.rect.left, f.rect.bottom - f.rect.top};
    win::Present(hwnd, all);
    XFlush(x.dpy);
    if (activate && !popup) SetForeground(hwnd, nullptr);
    // A pop-up that holds the pointer grabs it once it shows.
    bool held = false;
    {
      Lock lock = LockTable();
      const std::vector<HWND>& holds = WinTable().popupHolds;
      held = !holds.empty() && holds.back() == hwnd;
    }
    if (held) PointerHoldChanged();
  }

  void Present(HWND hwnd, const RECT& area) override { win::Present(hwnd, area); }

  void SetForeground(HWND hwnd, HWND from) override {
    X11& x = X();
    XWindowId xw = 0;
    bool fromUnmanaged = false, popup = false;
    {
      std::lock_guard<std::mutex> lock(x.mutex);
      auto it = x.byHwnd.find(hwnd);
      if (it == x.byHwnd.end()) return;
      if (!it->second.mapped) {
        if (it->second.mapPending) AskKeyboardLocked(it->second, KeyboardWhen::Mapped);
        return;
      }
      xw = it->second.xw;
      popup = it->second.overrideRedirect;
      auto left = from ? x.byHwnd.find(from) : x.byHwnd.end();
      fromUnmanaged = left != x.byHwnd.end() && left->second.overrideRedirect;
      // Mapped not to be focused; asked forward now, it is to be.
      if (it->second.userTimeZero) {
        XDeleteProperty(x.dpy, xw, x.atoms.netWmUserTime);
        it->second.userTimeZero = false;
      }
    }
    // The activation comes back from a pop-up of ours the manager never saw
    // (a menu that closed) to a window the keyboard was handed to already:
    // to the manager nothing changed, and a request to it now could be
    // answered after a later one of ours and undo it (a menu opened at once
    // after).
    XWindowId focus = 0;
    int revert = 0;
    if (fromUnmanaged || popup) XGetInputFocus(x.dpy, &focus, &revert);
    // Another client's window the pop-up takes the keyboard from.
    const bool theirs = popup && focus != xw && focus != None && focus != PointerRoot && focus != x.root &&
                        !HwndOf(focus);
    if (!fromUnmanaged || focus != xw) {
      XClientMessageEvent ev{};
      ev.type = ClientMessage;
      ev.window = xw;
      ev.message_type = x.atoms.netActiveWindow;
      ev.format = 32;
      ev.data.l[0] = 1;
      ev.data.l[1] = static_cast<long>(x.lastTime.load());
      XSendEvent(x.dpy, x.root, False, SubstructureRedirectMask | SubstructureNotifyMask,
                 reinterpret_cast<XEvent*>(&ev));
      XRaiseWindow(x.dpy, xw);
    }
    // Without a window manager the windows it owns stay above it.
    Restack();
    XWindowAttributes a{};
    const bool viewable = XGetWindowAttributes(x.dpy, xw, &a) && a.map_state == IsViewable;
    {
      std::lock_guard<std::mutex> lock(x.mutex);
      auto it = x.byHwnd.find(hwnd);
      if (it != x.byHwnd.end() && it->second.mapped) {
        if (popup && focus != xw) it->second.keyboardFrom = theirs ? focus : 0;
        AskKeyboardLocked(it->second, viewable ? KeyboardWhen::Now : KeyboardWhen::Shown);
      }
    }
    XFlush(x.dpy);
  }

  void TakeFreeKeyboard(HWND hwnd) override {
    X11& x = X();
    if (!x.dpy) return;
    XWindowId focus = 0;
    int revert = 0;
    XGetInputFocus(x.dpy, &focus, &revert);
    WakeReaderIfQueued(x.dpy);
    // Free: on no window, the root (a bare server's, after a window of ours
    // that had it went) or a window of ours; or where a menu of ours left it
    // as it closed, nothing having moved it since: the person left that
    // window (another program's, or a window manager's own, which no
    // manager then gives to the window chosen in the menu: its request
    // carries a time older than the menu's) for the menu, and the window
    // shown is what they chose there.
    bool handedBack = false;
    {
      std::lock_guard<std::mutex> lock(x.mutex);
      handedBack = focus == x.handedBackTo && x.handedBackSerial == x.focusSerial.load();
    }
    if (focus == None || focus == PointerRoot || focus == x.root || HwndOf(focus) || handedBack)
      SetForeground(hwnd, nullptr);
  }

  // The capture's window holds the pointer, else the latest pop-up hold.
  // Both grab with the owner's events: our windows hear theirs as ever and
  // the rest of the screen is reported to the grabbing window, so that a
  // press there reaches no other program (and closes the pop-up); the
  // layer gives an event to the capture as it stands when the program
  // takes the event. A hold whose grab fails
  // (another client, a window manager or a tray, still holds the pointer
  // for a moment) tries again for a while; then it holds our windows only.
  void PointerHoldChanged() override {
    X11& x = X();
    if (!x.dpy) return;
    std::lock_guard<std::mutex> grabLock(x.grabMutex);
    HWND capture = nullptr, hold = nullptr;
    {
      Lock lock = LockTable();
      Table& t = WinTable();
      if (Find(t.capture)) capture = RootOf(t.capture);
      if (!t.popupHolds.empty()) hold = t.popupHolds.back();
    }
    XWindowId xw = 0;
    bool forHold = false;
    {
      std::lock_guard<std::mutex> lock(x.mutex);
      auto mapped = [&](HWND h) -> XWindowId {
        auto it = x.byHwnd.find(h);
        return it != x.byHwnd.end() && it->second.mapped ? it->second.xw : 0;
      };
      if (capture) xw = mapped(capture);
      if (!xw && hold) forHold = (xw = mapped(hold)) != 0;
    }
    if (hold != x.grabHold) {
      x.grabHold = hold;
      x.grabTries = 0;
    }
    if (!xw) {
      XUngrabPointer(x.dpy, CurrentTime);
      XFlush(x.dpy);
      return;
    }
    const int grabbed = XGrabPointer(x.dpy, xw, True,
                                     ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                                     GrabModeAsync, None, None, CurrentTime);
    WakeReaderIfQueued(x.dpy);
    if (!forHold) return;
    if (grabbed == GrabSuccess) x.grabTries = 0;
    else if (++x.grabTries < kGrabTries) SetTimer(hold, kGrabRetryTimer, kGrabRetryMs, RetryGrab);
  }

  void SetCursorShape(HCURSOR cursor) override {
    X11& x = X();
    if (!x.dpy) return;
    static const std::map<int, unsigned> shapes = {
        {IDC_ARROW_ID, XC_left_ptr},      {IDC_IBEAM_ID, XC_xterm},      {IDC_WAIT_ID, XC_watch},
        {IDC_CROSS_ID, XC_crosshair},     {IDC_UPARROW_ID, XC_center_ptr}, {IDC_SIZENWSE_ID, XC_bottom_right_corner},
        {IDC_SIZENESW_ID, XC_bottom_left_corner}, {IDC_SIZEWE_ID, XC_sb_h_double_arrow},
        {IDC_SIZENS_ID, XC_sb_v_double_arrow}, {IDC_SIZEALL_ID, XC_fleur}, {IDC_NO_ID, XC_pirate},
        {IDC_HAND_ID, XC_hand2},          {IDC_APPSTARTING_ID, XC_watch}};
    const int shape = CursorShapeOf(cursor);
    std::lock_guard<std::mutex> lock(x.mutex);
    if (!x.pointerWindow || !x.byXid.count(x.pointerWindow)) return;
    if (!shape) {
      XUndefineCursor(x.dpy, x.pointerWindow);
      return;
    }
    auto found = shapes.find(shape);
    if (found == shapes.end()) return;
    Cursor& c = x.cursors[shape];
    if (!c) c = XCreateFontCursor(x.dpy, found->second);
    XDefineCursor(x.dpy, x.pointerWindow, c);
    XFlush(x.dpy);
  }

  void WarpPointer(int px, int py) override {
    X11& x = X();
    if (!x.dpy) return;
    XWarpPointer(x.dpy, None, x.root, 0, 0, 0, 0, px, py);
    XFlush(x.dpy);
  }

  void ClipboardChanged() override {
    X11& x = X();
    if (!x.dpy || !x.helper) return;
    XSetSelectionOwner(x.dpy, x.atoms.clipboard, x.helper, x.lastTime.load());
    XFlush(x.dpy);
  }

  bool ReadForeignClipboard(std::wstring* text) override {
    X11& x = X();
    if (!x.dpy || !x.helper) return false;
    const XWindowId owner = XGetSelectionOwner(x.dpy, x.atoms.clipboard);
    if (owner == None || owner == x.helper) return false;
    {
      std::lock_guard<std::mutex> lock(x.mutex);
      x.clipDone = false;
    }
    XConvertSelection(x.dpy, x.atoms.clipboard, x.atoms.utf8String, x.atoms.clipProp, x.helper, CurrentTime);
    XFlush(x.dpy);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    if (GetCurrentThreadId() == x.thread) {
      // This thread reads the connection: read until the answer comes.
      while (std::chrono::steady_clock::now() < deadline) {
        Pump(nullptr);
        {
          std::lock_guard<std::mutex> lock(x.mutex);
          if (x.clipDone) break;
        }
        pollfd p{ConnectionNumber(x.dpy), POLLIN, 0};
        ::poll(&p, 1, 20);
      }
    }
    std::unique_lock<std::mutex> lock(x.mutex);
    x.clipCv.wait_until(lock, deadline, [&] { return x.clipDone; });
    if (!x.clipDone || !x.clipOk) return false;
    *text = x.clipText;
    return true;
  }
};

// Errors of requests on windows that went away meanwhile (focus, grabs,
// queries) are expected; the default handler would end the process.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

X11BackendImpl* Impl() {
  static X11BackendImpl* impl = new X11BackendImpl;
  return impl;
}

}  // namespace

void Present(HWND hwnd, const RECT& area) {
  X11& x = X();
  cairo_surface_t* target = nullptr;
  cairo_surface_t* buffer = nullptr;
  XWindowId direct = 0;
  Visual* visual = nullptr;
  int depth = 0;
  std::shared_ptr<ShmImage> shm, stale;
  bool shmWanted = false;
  int width = 0, height = 0;
  POINT to{};  // inside the drop shadow's margin
  bool opaque = false;
  {
    Lock lock = LockTable();
    win::Window* w = Find(hwnd);
    if (!w || !w->buffer) return;
    buffer = cairo_surface_reference(w->buffer);
    width = cairo_image_surface_get_width(buffer);
    height = cairo_image_surface_get_height(buffer);
    std::lock_guard<std::mutex> xl(x.mutex);
    auto it = x.byHwnd.find(hwnd);
    if (it != x.byHwnd.end() && it->second.mapped) {
      XWin& xw = it->second;
      to = POINT{xw.margin.left, xw.margin.top};
      opaque = xw.opaque;
      if (xw.direct) {
        direct = xw.xw;
        visual = xw.visual;
        depth = xw.depth;
        if (xw.shm && (xw.shm->image->width != width || xw.shm->image->height != height)) {
          stale = std::move(xw.shm);  // the old size's segment goes below, outside the lock
          xw.shmFailed = false;
        }
        shmWanted = x.shm && g_shmAllowed && !xw.shmFailed;
        if (shmWanted) shm = xw.shm;
      } else if (xw.surface) {
        target = cairo_surface_reference(xw.surface);
      }
    }
  }
  stale.reset();
  const bool shown = direct != 0 || target != nullptr;
  if (direct) {
    const cairo_format_t format = cairo_image_surface_get_format(buffer);
    shmWanted = shmWanted && (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24) && width > 0 && height > 0;
    if (shmWanted && !shm) {
      bool refused = false;
      shm = CreateShmImage(x.dpy, x.shmOpcode, direct, visual, depth, width, height, &refused);
      // A server that cannot map our memory never will.
      if (refused) x.shm = false;
      std::lock_guard<std::mutex> xl(x.mutex);
      auto it = x.byHwnd.find(hwnd);
      if (it != x.byHwnd.end()) {
        it->second.shm = shm;
        it->second.shmFailed = !shm;
      }
    }
    if (shmWanted && shm) {
      PutBufferRowsShared(*shm, direct, buffer, area, to, opaque);
      XFlush(x.dpy);
    } else {
      PutBufferRows(x.dpy, direct, visual, depth, buffer, area, to, opaque);
      XFlush(x.dpy);
    }
    std::lock_guard<std::mutex> xl(x.mutex);
    auto it = x.byHwnd.find(hwnd);
    if (it != x.byHwnd.end()) it->second.lastShm = shmWanted && shm;
  } else if (target) {
    cairo_surface_flush(buffer);
    cairo_t* cr = cairo_create(target);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, buffer, to.x, to.y);
    cairo_rectangle(cr, area.left + to.x, area.top + to.y, area.right - area.left, area.bottom - area.top);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(target);
    cairo_surface_destroy(target);
    XFlush(x.dpy);
  }
  cairo_surface_destroy(buffer);
  // A colour key shapes the window from the pixels just shown.
  KeyMask keyMask;
  if (shown && KeyMaskOf(hwnd, &keyMask)) {
    std::lock_guard<std::mutex> xl(x.mutex);
    auto it = x.byHwnd.find(hwnd);
    if (it != x.byHwnd.end()) {
      ApplyKeyMask(it->second, keyMask);
      XFlush(x.dpy);
    }
  }
}

BackendImpl* X11Backend() { return X().dpy ? Impl() : nullptr; }

bool X11Open(const char* display) {
  X11& x = X();
  {
    std::lock_guard<std::mutex> lock(x.mutex);
    if (x.dpy) return !display || x.name == display || (x.name.empty() && !*display);
  }
  XInitThreads();
  XSetErrorHandler(IgnoreXError);
  Display* d = XOpenDisplay(display);
  if (!d) return false;
  x.screen = DefaultScreen(d);
  x.root = RootWindow(d, x.screen);
  Atoms& a = x.atoms;
  a.wmProtocols = Intern(d, "WM_PROTOCOLS");
  a.wmDeleteWindow = Intern(d, "WM_DELETE_WINDOW");
  a.netWmName = Intern(d, "_NET_WM_NAME");
  a.utf8String = Intern(d, "UTF8_STRING");
  a.netWmWindowType = Intern(d, "_NET_WM_WINDOW_TYPE");
  a.typeNormal = Intern(d, "_NET_WM_WINDOW_TYPE_NORMAL");
  a.typeUtility = Intern(d, "_NET_WM_WINDOW_TYPE_UTILITY");
  a.typePopupMenu = Intern(d, "_NET_WM_WINDOW_TYPE_POPUP_MENU");
  a.typeTooltip = Intern(d, "_NET_WM_WINDOW_TYPE_TOOLTIP");
  a.netWmState = Intern(d, "_NET_WM_STATE");
  a.stateAbove = Intern(d, "_NET_WM_STATE_ABOVE");
  a.stateModal = Intern(d, "_NET_WM_STATE_MODAL");
  a.stateMaxVert = Intern(d, "_NET_WM_STATE_MAXIMIZED_VERT");
  a.stateMaxHorz = Intern(d, "_NET_WM_STATE_MAXIMIZED_HORZ");
  a.stateBelow = Intern(d, "_NET_WM_STATE_BELOW");
  a.stateSticky = Intern(d, "_NET_WM_STATE_STICKY");
  a.stateFullscreen = Intern(d, "_NET_WM_STATE_FULLSCREEN");
  a.stateSkipTaskbar = Intern(d, "_NET_WM_STATE_SKIP_TASKBAR");
  a.motifHints = Intern(d, "_MOTIF_WM_HINTS");
  a.netWmOpacity = Intern(d, "_NET_WM_WINDOW_OPACITY");
  a.netWorkarea = Intern(d, "_NET_WORKAREA");
  a.trayS0 = Intern(d, "_NET_SYSTEM_TRAY_S0");
  a.manager = Intern(d, "MANAGER");
  a.netActiveWindow = Intern(d, "_NET_ACTIVE_WINDOW");
  a.netWmMoveResize = Intern(d, "_NET_WM_MOVERESIZE");
  a.netSupported = Intern(d, "_NET_SUPPORTED");
  a.netWmIcon = Intern(d, "_NET_WM_ICON");
  a.netWmPid = Intern(d, "_NET_WM_PID");
  a.clipboard = Intern(d, "CLIPBOARD");
  a.targets = Intern(d, "TARGETS");
  a.clipProp = Intern(d, "LUMORA_CLIPBOARD");
  a.inOrder = Intern(d, "LUMORA_IN_ORDER");
  a.netWmUserTime = Intern(d, "_NET_WM_USER_TIME");
  a.gtkFrameExtents = Intern(d, "_GTK_FRAME_EXTENTS");
  a.netFrameExtents = Intern(d, "_NET_FRAME_EXTENTS");
  a.netRequestFrameExtents = Intern(d, "_NET_REQUEST_FRAME_EXTENTS");
  XVisualInfo info{};
  if (XMatchVisualInfo(d, x.screen, 32, TrueColor, &info)) {
    x.argbVisual = info.visual;
    x.argbColormap = XCreateColormap(d, x.root, info.visual, AllocNone);
  }
  XSetLocaleModifiers("");
  x.im = XOpenIM(d, nullptr, nullptr, nullptr);
  XSetWindowAttributes attrs{};
  attrs.event_mask = PropertyChangeMask;
  x.helper = XCreateWindow(d, x.root, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask, &attrs);
  XSelectInput(d, x.root, PropertyChangeMask | StructureNotifyMask);
  {
    std::lock_guard<std::mutex> lock(x.mutex);
    x.dpy = d;
    x.name = display ? display : "";
    x.thread = GetCurrentThreadId();
  }
  x.lastTime = CurrentTime;  // another server's times mean nothing here
  x.shm = SharedMemoryUsable(d, &x.shmOpcode);
  x11desktop::Open(d, x.screen, x.root);
  RefreshDisplayModel();
  queue::SetWaitSource(ConnectionNumber(d), Pump, nullptr);
  XFlush(d);
  return true;
}

void X11CloseIfUnused() {
  X11& x = X();
  Display* d = nullptr;
  {
    std::lock_guard<std::mutex> lock(x.mutex);
    if (!x.dpy || !x.byHwnd.empty() || ActiveBackendKind() == 1) return;
    if (x.thread != GetCurrentThreadId()) return;  // the reading thread closes it
    d = x.dpy;
    x.dpy = nullptr;
    x.name.clear();
    x.trayManager = 0;
    x.pointerWindow = 0;
    x.shm = false;
    x.retired.clear();
    x.placeAfterRelease.clear();
  }
  x11desktop::Close();
  queue::SetWaitSource(-1, nullptr, nullptr);
  std::map<long, std::function<void()>> unsent;
  {
    std::lock_guard<std::mutex> lock(x.mutex);
    unsent.swap(x.inOrder);
  }
  for (auto& [token, work] : unsent) work();
  for (auto& [shape, c] : x.cursors) XFreeCursor(d, c);
  x.cursors.clear();
  if (x.im) XCloseIM(x.im);
  x.im = nullptr;
  if (x.helper) XDestroyWindow(d, x.helper);
  x.helper = 0;
  if (x.managerProbe) XDestroyWindow(d, x.managerProbe);
  x.managerProbe = 0;
  x.managerChanging = false;
  x.keyboardAcrossManagers = x.keyboardForAtChange = nullptr;
  ForgetX11ShadowTiles(d);
  if (x.argbColormap) XFreeColormap(d, x.argbColormap);
  x.argbColormap = 0;
  x.argbVisual = nullptr;
  XCloseDisplay(d);
  // Back to the model tests and headless runs start from.
  SetDisplayModel(DefaultDisplayModel());
}

void X11MapPending(HWND hwnd) { Impl()->MapPending(hwnd); }

void X11Sync() {
  X11& x = X();
  if (!x.dpy) return;
  // What this thread has shown goes to the server first.
  std::vector<HWND> pending;
  {
    std::lock_guard<std::mutex> lock(x.mutex);
    for (const auto& [h, xw] : x.byHwnd)
      if (xw.mapPending) pending.push_back(h);
  }
  for (HWND h : pending)
    if (GetWindowThreadProcessId(h, nullptr) == GetCurrentThreadId()) Impl()->MapPending(h);
  XSync(x.dpy, False);
  if (GetCurrentThreadId() == x.thread) Pump(nullptr);
}

bool X11GeometryCurrent(HWND hwnd, unsigned long serial) {
  X11& x = X();
  std::lock_guard<std::mutex> lock(x.mutex);
  auto it = x.byHwnd.find(hwnd);
  return it != x.byHwnd.end() && serial >= it->second.placeSerial;
}

int X11DesktopIconic(HWND hwnd) {
  X11& x = X();
  std::lock_guard<std::mutex> lock(x.mutex);
  auto it = x.byHwnd.find(hwnd);
  if (it == x.byHwnd.end()) return -1;
  const XWin& xw = it->second;
  if (xw.mapped) return 0;
  return xw.iconic && !xw.mapPending ? 1 : -1;
}

void X11DesktopStateTaken(HWND hwnd) {
  X11& x = X();
  std::lock_guard<std::mutex> lock(x.mutex);
  auto it = x.byHwnd.find(hwnd);
  if (it != x.byHwnd.end() && it->second.desktopNews > 0) --it->second.desktopNews;
}

void X11NoteUserTime(unsigned long time) { NoteTime(time); }

void X11InOrder(std::function<void()> work) {
  X11& x = X();
  {
    std::lock_guard<std::mutex> lock(x.mutex);
    if (x.dpy && x.helper) {
      // Sent to ourselves: the server queues it behind what it sent before.
      const long token = ++x.inOrderToken;
      x.inOrder.emplace(token, std::move(work));
      XClientMessageEvent ev{};
      ev.type = ClientMessage;
      ev.window = x.helper;
      ev.message_type = x.atoms.inOrder;
      ev.format = 32;
      ev.data.l[0] = token;
      XSendEvent(x.dpy, x.helper, False, NoEventMask, reinterpret_cast<XEvent*>(&ev));
      XFlush(x.dpy);
      return;
    }
  }
  work();
}

bool X11StartMoveResize(HWND hwnd, int mode, POINT screen) {
  X11& x = X();
  if (!x.dpy) return false;
  // Only when a window manager offers it; otherwise the layer's own loop.
  unsigned long n = 0;
  bool supported = false;
  if (long* list = GetLongs(x.dpy, x.root, x.atoms.netSupported, XA_ATOM, &n)) {
    for (unsigned long i = 0; i < n; ++i)
      if (static_cast<Atom>(list[i]) == x.atoms.netWmMoveResize) supported = true;
    XFree(list);
  }
  if (!supported) return false;
  XWindowId xw = 0;
  {
    HWND root = GetAncestor(hwnd, GA_ROOT);
    std::lock_guard<std::mutex> lock(x.mutex);
    auto it = x.byHwnd.find(root);
    if (it == x.byHwnd.end() || it->second.overrideRedirect) return false;
    xw = it->second.xw;
  }
  static const long directions[] = {8, 7, 3, 1, 0, 2, 5, 6, 4};
  XUngrabPointer(x.dpy, CurrentTime);
  XClientMessageEvent ev{};
  ev.type = ClientMessage;
  ev.window = xw;
  ev.message_type = x.atoms.netWmMoveResize;
  ev.format = 32;
  ev.data.l[0] = screen.x;
  ev.data.l[1] = screen.y;
  ev.data.l[2] = directions[std::clamp(mode, 0, 8)];
  ev.data.l[3] = Button1;
  ev.data.l[4] = 1;
  XSendEvent(x.dpy, x.root, False, SubstructureRedirectMask | SubstructureNotifyMask,
             reinterpret_cast<XEvent*>(&ev));
  XFlush(x.dpy);
  return true;
}

}  // namespace plat::win

namespace plat {

unsigned long GetX11Window(HWND hwnd) {
  win::X11& x = win::X();
  HWND root = GetAncestor(hwnd, GA_ROOT);
  std::lock_guard<std::mutex> lock(x.mutex);
  auto it = x.byHwnd.find(root);
  return it == x.byHwnd.end() ? 0 : it->second.xw;
}

void AllowX11SharedMemory(bool allow) { win::g_shmAllowed = allow; }

bool X11PresentedThroughSharedMemory(HWND hwnd) {
  win::X11& x = win::X();
  HWND root = GetAncestor(hwnd, GA_ROOT);
  std::lock_guard<std::mutex> lock(x.mutex);
  auto it = x.byHwnd.find(root);
  return it != x.byHwnd.end() && it->second.lastShm;
}

void* GetX11Display() {
  win::X11& x = win::X();
  std::lock_guard<std::mutex> lock(x.mutex);
  return x.dpy;
}

}  // namespace plat
