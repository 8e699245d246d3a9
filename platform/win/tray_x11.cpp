// Notification icons on X11: XEmbed windows docked with the system tray
// manager (_NET_SYSTEM_TRAY_S0), on a connection and a thread of their own,
// so the program's windows and the tray never wait for each other. Every
// Xlib call of this connection is made on the tray thread.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo-xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "core/strutil.h"
#include "platform/win/backend.h"
#include "platform/win/tray_internal.h"
#include "platform/win/window.h"
#include "platform/win/window_table.h"

namespace plat::win::tray {
namespace {

using XWindowId = ::Window;
using Clock = std::chrono::steady_clock;

// Keeps a table of icon windows and runs it from one thread. The X11 functions at the end turn
// each request into a closure that Queue stores under the mutex, with a byte on a pipe to wake the
// thread. Loop runs those closures, passes X events to Handle, then sleeps in poll until the
// connection, the pipe or a tooltip deadline needs it. Results go back to the icon table through
// Placed, Unplaced, Pointer and Hover. Start must succeed before Queue accepts work, and Finish
// ends a run so that a later Start can open a new connection.
constexpr long kRequestDock = 0;
constexpr int kHoverMs = 600;
// Size in pixels until the tray manager resizes the window; Paint reads the real size each time.
constexpr int kInitialSize = 24;

// One icon as the tray thread holds it. The window id stays 0 until MakeWindow runs, and hwnd with
// id is the key that later requests use to find the icon.
struct XIcon {
  HWND hwnd = nullptr;
  UINT id = 0;
  XWindowId win = 0;
  IconPixels pixels;
  std::wstring tip;
  bool docked = false;
  // Server time in milliseconds of the last left press that may begin a double click; 0 means
  // there is none.
  Time lastLeftPress = 0;
  bool hovering = false;
  Clock::time_point enteredAt;
  // Set when Hover(true) has been sent, so it is sent once per visit and matched by a Hover(false)
  // on a button event, leave or removal.
  bool tooltipShown = false;
};

struct Atoms {
  Atom trayS0, opcode, manager, xembedInfo, netWmName, utf8;
};

// State shared by callers and the tray thread. Start fills the thread-only fields while no tray
// thread runs; after that, callers change them through queued closures.
struct XTray {
  std::mutex mutex;  // guards `commands` and `running`
  std::deque<std::function<void()>> commands;
  bool running = false;
  // Tray thread only: the last icon went, or the server went away.
  bool stopping = false;
  // Tray thread only: the process is ending; the icons go with the thread.
  bool quitting = false;
  // Set by ConnectionLost from inside an Xlib call. Loop tests it between commands and between
  // events, because the connection is unusable from then on.
  std::atomic<bool> broken{false};
  // Read end, then write end. The pipe is made once and reused by later runs.
  int wake[2] = {-1, -1};
  // Remains joinable after Loop has returned, until Start or X11StopAndWait joins it.
  std::thread thread;
  // Tray thread only.
  Display* dpy = nullptr;
  XWindowId root = 0;
  XWindowId manager = 0;
  Atoms atoms{};
  std::vector<XIcon> icons;
};

XTray& XState() {
  static XTray* t = new XTray;  // the thread may outlive static destructors
  return *t;
}

// A manager's window can vanish between two requests. Xlib's default handler would end the process
// on the resulting error.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// The server went away: the icons are gone with it, the program goes on.
void ConnectionLost(Display*, void*) { XState().broken = true; }

// The pointer leads into the icons vector, so it must not be kept across an add or a removal.
XIcon* FindIcon(XWindowId win) {
  for (XIcon& i : XState().icons)
    if (i.win == win) return &i;
  return nullptr;
}

XIcon* FindIcon(HWND hwnd, UINT id) {
  for (XIcon& i : XState().icons)
    if (i.hwnd == hwnd && i.id == id) return &i;
  return nullptr;
}

// Clears the window, then draws the image centred at 80 percent of the shorter side. A 32x32 image
// in a 24x24 window gets side 19.2, scale 0.6 and an offset of 2.4 on both axes. With no pixels
// the clearing alone removes the old image. The argb vector must hold width times height entries.
void Paint(XIcon& icon) {
  XTray& t = XState();
  XWindowAttributes a{};
  if (!XGetWindowAttributes(t.dpy, icon.win, &a) || a.width <= 0 || a.height <= 0) return;
  XClearWindow(t.dpy, icon.win);
  if (icon.pixels.argb.empty()) return;
  cairo_surface_t* target = cairo_xlib_surface_create(t.dpy, icon.win, a.visual, a.width, a.height);
  const int w = icon.pixels.width, h = icon.pixels.height;
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  auto* dst = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(image));
  // The stride comes in bytes and may include padding, while dst steps in 32-bit pixels.
  const int stride = cairo_image_surface_get_stride(image) / 4;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p = icon.pixels.argb[static_cast<size_t>(y * w + x)];
      const std::uint32_t al = p >> 24;
      // Premultiplied for cairo.
      const std::uint32_t r = ((p >> 16) & 0xFF) * al / 255, g = ((p >> 8) & 0xFF) * al / 255, b = (p & 0xFF) * al / 255;
      // Half-transparent red 0x80FF0000 has alpha 128, so red becomes 255 * 128 / 255 = 128 and
      // the stored pixel is 0x80800000.
      dst[y * stride + x] = (al << 24) | (r << 16) | (g << 8) | b;
    }
  // The pixels were written behind cairo's back, so it must be told before it uses the surface as
  // a source.
  cairo_surface_mark_dirty(image);
  cairo_t* cr = cairo_create(target);
  const double side = std::min(a.width, a.height) * 0.8;
  const double scale = side / std::max(w, h);
  cairo_translate(cr, (a.width - w * scale) / 2, (a.height - h * scale) / 2);
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(image);
  cairo_surface_flush(target);
  cairo_surface_destroy(target);
}

// Writes the tip as the window's title, both as UTF-8 _NET_WM_NAME and as the older WM_NAME, with
// a fixed name when the tip is empty.
void SetName(XIcon& icon) {
  XTray& t = XState();
  const std::string name = WideToUtf8(icon.tip.empty() ? L"Lumora" : icon.tip);
  XChangeProperty(t.dpy, icon.win, t.atoms.netWmName, t.atoms.utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(name.data()), static_cast<int>(name.size()));
  XStoreName(t.dpy, icon.win, name.c_str());
}

void ReportPlace(XIcon& icon) {
  XTray& t = XState();
  XWindowAttributes a{};
  if (!XGetWindowAttributes(t.dpy, icon.win, &a)) return;
  // IsViewable also requires every ancestor to be mapped, so an icon inside a hidden tray counts
  // as unplaced.
  if (!icon.docked || a.map_state != IsViewable) {
    Unplaced(icon.hwnd, icon.id);
    return;
  }
  int x = 0, y = 0;
  XWindowId child;
  // The attributes give a position relative to the parent, which is the manager's window once
  // docked, so the window's origin is translated to root coordinates. An origin of 1200,776 with a
  // 24x24 window reports 1200,776,1224,800.
  XTranslateCoordinates(t.dpy, icon.win, t.root, 0, 0, &x, &y, &child);
  Placed(icon.hwnd, icon.id, RECT{x, y, x + a.width, y + a.height}, true);
}

// Asks the manager to adopt the window. Nothing is docked yet on return: the manager answers by
// reparenting, which Handle sees as ReparentNotify. Without a manager the icon waits until
// FindManager docks it.
void Dock(XIcon& icon) {
  XTray& t = XState();
  if (!t.manager) return;
  XClientMessageEvent ev{};
  ev.type = ClientMessage;
  ev.window = t.manager;
  ev.message_type = t.atoms.opcode;
  ev.format = 32;
  ev.data.l[0] = CurrentTime;
  ev.data.l[1] = kRequestDock;
  ev.data.l[2] = static_cast<long>(icon.win);
  XSendEvent(t.dpy, t.manager, False, NoEventMask, reinterpret_cast<XEvent*>(&ev));
  XFlush(t.dpy);
}

void FindManager() {
  XTray& t = XState();
  // The grab keeps the owner from going away between the query and XSelectInput; otherwise its
  // DestroyNotify could be missed and a dead manager kept.
  XGrabServer(t.dpy);
  t.manager = XGetSelectionOwner(t.dpy, t.atoms.trayS0);
  if (t.manager) XSelectInput(t.dpy, t.manager, StructureNotifyMask);
  XUngrabServer(t.dpy);
  XFlush(t.dpy);
  if (t.manager)
    for (XIcon& i : t.icons) Dock(i);
}

void MakeWindow(XIcon& icon) {
  XTray& t = XState();
  XSetWindowAttributes attrs{};
  // Clearing the window then shows the parent's background, so transparent parts of the icon blend
  // with the tray.
  attrs.background_pixmap = ParentRelative;
  attrs.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                     EnterWindowMask | LeaveWindowMask;
  // Placed wholly off screen and left unmapped, since showing it is up to the manager that embeds
  // it.
  icon.win = XCreateWindow(t.dpy, t.root, -100, -100, kInitialSize, kInitialSize, 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWBackPixmap | CWEventMask, &attrs);
  // Xlib takes format 32 property data as an array of long, even where long has 64 bits.
  const long info[2] = {0, 1};  // XEmbed version 0, mapped
  XChangeProperty(t.dpy, icon.win, t.atoms.xembedInfo, t.atoms.xembedInfo, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(info), 2);
  XClassHint hint;
  char name[] = "lumora";
  char cls[] = "Lumora";
  hint.res_name = name;
  hint.res_class = cls;
  XSetClassHint(t.dpy, icon.win, &hint);
  SetName(icon);
  Dock(icon);
}

// The icon's pointer input goes to the program after what the windows'
// connection heard before it (a minimise by the desktop, say).
void InOrder(HWND hwnd, UINT id, UINT mouseMessage, POINT screen) {
  X11InOrder([=] { Pointer(hwnd, id, mouseMessage, screen); });
}

// Events on the root and on the manager's window are dealt with first, as those windows are not in
// the icon list.
void Handle(XEvent& ev) {
  XTray& t = XState();
  if (ev.type == ClientMessage && ev.xclient.window == t.root && ev.xclient.message_type == t.atoms.manager &&
      static_cast<Atom>(ev.xclient.data.l[1]) == t.atoms.trayS0) {
    FindManager();  // a manager appeared (or came back)
    return;
  }
  if (ev.type == DestroyNotify && t.manager && ev.xdestroywindow.window == t.manager) {
    t.manager = 0;
    for (XIcon& i : t.icons) {
      // The manager's save-set may hand the icon back to the root: keep it off screen.
      i.docked = false;
      XUnmapWindow(t.dpy, i.win);
      Unplaced(i.hwnd, i.id);
    }
    // Another manager may already own the selection; if so, the icons are docked with it at once.
    // If not, its MANAGER message on the root leads back here later.
    FindManager();
    return;
  }
  // Events can still arrive for an icon that X11Remove has already erased; they are dropped here.
  XIcon* icon = FindIcon(ev.xany.window);
  if (!icon) return;
  switch (ev.type) {
    case Expose:
      // Exposures come in a series with count falling to 0, so one repaint at the last is enough.
      if (ev.xexpose.count == 0) Paint(*icon);
      break;
    case ReparentNotify:
      // Being moved back under the root means the icon was released, and ReportPlace then reports
      // it unplaced.
      icon->docked = ev.xreparent.parent != t.root;
      ReportPlace(*icon);
      break;
    case ConfigureNotify:
    case MapNotify:
    case UnmapNotify:
      ReportPlace(*icon);
      if (ev.type == MapNotify) Paint(*icon);
      break;
    case ButtonPress:
    case ButtonRelease: {
      const bool down = ev.type == ButtonPress;
      const POINT pt{ev.xbutton.x_root, ev.xbutton.y_root};
      // A window the click brings forward asks the window manager with its time.
      X11NoteUserTime(ev.xbutton.time);
      UINT msg = 0;
      if (ev.xbutton.button == Button1) {
        // With a limit of 500 ms, presses at 1000 and 1200 give a down and then a double click.
        // Clearing the time makes a third press at 1400 a plain down again instead of a second
        // double click.
        if (down && icon->lastLeftPress && ev.xbutton.time - icon->lastLeftPress <= GetDoubleClickTime()) {
          msg = WM_LBUTTONDBLCLK;
          icon->lastLeftPress = 0;
        } else {
          msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
          if (down) icon->lastLeftPress = ev.xbutton.time;
        }
      } else if (ev.xbutton.button == Button3) {
        msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
      }
      if (msg) InOrder(icon->hwnd, icon->id, msg, pt);
      if (icon->tooltipShown) {
        icon->tooltipShown = false;
        Hover(icon->hwnd, icon->id, false);
      }
      // Clicking also cancels a tooltip still pending; the pointer has to leave and enter again to
      // get one.
      icon->hovering = false;
      break;
    }
    case MotionNotify:
      InOrder(icon->hwnd, icon->id, WM_MOUSEMOVE, POINT{ev.xmotion.x_root, ev.xmotion.y_root});
      break;
    case EnterNotify:
      icon->hovering = true;
      // The tooltip delay runs from entry; motion inside the icon does not restart it.
      icon->enteredAt = Clock::now();
      InOrder(icon->hwnd, icon->id, WM_MOUSEMOVE, POINT{ev.xcrossing.x_root, ev.xcrossing.y_root});
      break;
    case LeaveNotify:
      icon->hovering = false;
      InOrder(icon->hwnd, icon->id, WM_MOUSELEAVE, POINT{ev.xcrossing.x_root, ev.xcrossing.y_root});
      if (icon->tooltipShown) {
        icon->tooltipShown = false;
        Hover(icon->hwnd, icon->id, false);
      }
      break;
    default:
      break;
  }
}

// Sends the tooltips that are due and returns the milliseconds until the next one, or -1, which
// lets poll wait without limit. An icon entered 450 ms ago yields 150; poll then times out and the
// next pass through Loop shows the tooltip.
int HoverWaitMs() {
  int wait = -1;
  for (XIcon& i : XState().icons) {
    if (!i.hovering || i.tooltipShown) continue;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - i.enteredAt).count();
    const int left = elapsed >= kHoverMs ? 0 : static_cast<int>(kHoverMs - elapsed);
    if (left == 0) {
      i.tooltipShown = true;
      Hover(i.hwnd, i.id, true);
      continue;
    }
    wait = wait < 0 ? left : std::min(wait, left);
  }
  return wait;
}

// Ends the thread's use of the connection; new icons start it again. False
// when work came meanwhile (the thread goes on).
bool Finish() {
  XTray& t = XState();
  {
    // The check for work and the clearing of running share one lock, so a command is either seen
    // here or refused by Queue, not accepted and then lost.
    std::lock_guard<std::mutex> lock(t.mutex);
    if (!t.broken && !t.commands.empty()) return false;
    t.running = false;
    t.commands.clear();
  }
  for (XIcon& i : t.icons) Unplaced(i.hwnd, i.id);
  t.icons.clear();
  // Closing the connection also destroys its windows on the server. After a lost connection there
  // is nothing left to close in an orderly way.
  if (!t.broken) XCloseDisplay(t.dpy);
  t.dpy = nullptr;
  t.manager = 0;
  return true;
}

void Loop() {
  XTray& t = XState();
  for (;;) {
    std::deque<std::function<void()>> work;
    {
      std::lock_guard<std::mutex> lock(t.mutex);
      // Commands are taken out in one swap and run without the lock, so callers of Queue do not
      // wait for X requests.
      work.swap(t.commands);
    }
    for (auto& fn : work) {
      if (t.broken) break;
      fn();
    }
    if ((t.broken || t.quitting || (t.stopping && t.icons.empty())) && Finish()) return;
    // Events already read into Xlib's own queue do not make the socket readable, so they must be
    // drained before poll.
    while (!t.broken && XPending(t.dpy)) {
      XEvent ev;
      XNextEvent(t.dpy, &ev);
      Handle(ev);
    }
    if (t.broken) continue;
    XFlush(t.dpy);
    pollfd pfd[2] = {{ConnectionNumber(t.dpy), POLLIN, 0}, {t.wake[0], POLLIN, 0}};
    ::poll(pfd, 2, HoverWaitMs());
    if (pfd[1].revents & POLLIN) {
      char buf[64];
      // Both pipe ends are non-blocking: this read stops once the pipe is empty, and a write to a
      // full pipe fails harmlessly since the bytes in it already wake the thread.
      while (::read(t.wake[0], buf, sizeof buf) > 0) {
      }
    }
  }
}

// Queues work for the tray thread; false when it cannot run.
bool Queue(std::function<void()> fn) {
  XTray& t = XState();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (!t.running) return false;
  t.commands.push_back(std::move(fn));
  const char c = 1;
  [[maybe_unused]] ssize_t n = ::write(t.wake[1], &c, 1);
  return true;
}

bool Start() {
  XTray& t = XState();
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    if (t.running) return true;
  }
  // A thread that ended its run is waited for before a new one starts.
  if (t.thread.joinable()) t.thread.join();
  auto* backendDpy = static_cast<Display*>(GetX11Display());
  if (!backendDpy) return false;
  // Opens a second connection to the same server that the program's windows use.
  Display* d = XOpenDisplay(DisplayString(backendDpy));
  if (!d) return false;
  XSetErrorHandler(IgnoreErrors);
  // Waited for at exit too, so that it is neither inside Xlib nor finished
  // unjoined while the static objects (Xlib's own among them) go.
  static const bool stopAtExit = std::atexit(X11StopAndWait) == 0;
  (void)stopAtExit;
  // Xlib would end the process after an I/O error; with this handler the failed call returns and
  // Loop can wind down.
  XSetIOErrorExitHandler(d, &ConnectionLost, nullptr);
  t.stopping = false;
  t.quitting = false;
  t.broken = false;
  t.dpy = d;
  t.root = DefaultRootWindow(d);
  t.atoms.trayS0 = XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False);
  t.atoms.opcode = XInternAtom(d, "_NET_SYSTEM_TRAY_OPCODE", False);
  t.atoms.manager = XInternAtom(d, "MANAGER", False);
  t.atoms.xembedInfo = XInternAtom(d, "_XEMBED_INFO", False);
  t.atoms.netWmName = XInternAtom(d, "_NET_WM_NAME", False);
  t.atoms.utf8 = XInternAtom(d, "UTF8_STRING", False);
  // A new tray manager announces itself with a MANAGER message sent to clients that select this
  // mask on the root.
  XSelectInput(d, t.root, StructureNotifyMask);
  FindManager();
  if (t.wake[0] < 0 && ::pipe2(t.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    XCloseDisplay(d);
    t.dpy = nullptr;
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    // Set before the thread starts, because Loop may lose the server and clear it again right
    // away.
    t.running = true;
  }
  t.thread = std::thread(Loop);
  return true;
}

}  // namespace

bool X11Add(HWND hwnd, UINT id, const IconPixels& pixels, const std::wstring& tip) {
  if (!Start()) return false;
  // Pixels and tip are captured by value, as the closure runs after the caller's references may
  // have gone. True means the work was queued, not that the icon is docked.
  return Queue([hwnd, id, pixels, tip] {
    XIcon icon;
    icon.hwnd = hwnd;
    icon.id = id;
    icon.pixels = pixels;
    icon.tip = tip;
    XState().icons.push_back(icon);
    MakeWindow(XState().icons.back());
  });
}

void X11SetPixels(HWND hwnd, UINT id, const IconPixels& pixels) {
  Queue([hwnd, id, pixels] {
    if (XIcon* icon = FindIcon(hwnd, id)) {
      icon->pixels = pixels;
      Paint(*icon);
    }
  });
}

void X11SetTip(HWND hwnd, UINT id, const std::wstring& tip) {
  Queue([hwnd, id, tip] {
    if (XIcon* icon = FindIcon(hwnd, id)) {
      icon->tip = tip;
      SetName(*icon);
    }
  });
}

void X11StopAndWait() {
  XTray& t = XState();
  if (!t.thread.joinable() || t.thread.get_id() == std::this_thread::get_id()) return;
  // The flag belongs to the tray thread, so it is set through the queue. When Queue refuses, the
  // run has already ended and the join merely collects the thread.
  Queue([] { XState().quitting = true; });
  t.thread.join();
}

void X11Remove(HWND hwnd, UINT id) {
  Queue([hwnd, id] {
    XTray& t = XState();
    for (auto it = t.icons.begin(); it != t.icons.end(); ++it) {
      if (it->hwnd != hwnd || it->id != id) continue;
      if (it->tooltipShown) Hover(hwnd, id, false);
      XDestroyWindow(t.dpy, it->win);
      t.icons.erase(it);
      break;
    }
    // Without icons the connection goes, so the program does not depend on the server.
    if (t.icons.empty()) t.stopping = true;
  });
}

}  // namespace plat::win::tray

