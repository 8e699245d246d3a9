// A small system tray manager (see test_traymanager.h).
#include "platform/win/test_traymanager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace plat::testing {
namespace {

// Width of every slot and upper limit of its height; SlotOf and Run must both use it, or reported
// rectangles drift from where icons were put.
constexpr int kSlot = 24;
constexpr long kRequestDock = 0;
constexpr long kEmbeddedNotify = 0;

Display* TrayDpy(void* d) { return static_cast<Display*>(d); }
// Xlib's default error handler ends the process. An icon's window may vanish between its dock
// request and the calls on it in Run, so errors are swallowed. The handler is process-wide.
int Quiet(Display*, XErrorEvent*) { return 0; }

std::string Hex(unsigned long value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", value);
  return text;
}

}  // namespace

// The tray position is in screen coordinates, like the panel's. Every early return leaves m_tray
// at 0, which is what makes Ok() false.
SmallTrayManager::SmallTrayManager(const std::string& display, int panelX, int panelY, int panelW, int panelH,
                                   int trayX, int trayY, int trayW, int trayH)
    : m_trayX(trayX), m_trayY(trayY), m_trayW(trayW), m_trayH(trayH) {
  XInitThreads();
  Display* d = XOpenDisplay(display.c_str());
  if (!d) {
    m_error = "cannot open display " + display;
    return;
  }
  XSetErrorHandler(Quiet);
  m_display = d;
  const Window root = DefaultRootWindow(d);
  // Taking the selection always succeeds: an owner is asked for first, so a
  // running manager is never pushed out.
  const Atom selection = XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False);
  if (const Window owner = XGetSelectionOwner(d, selection); owner != None) {
    m_error = "another tray manager runs (window " + Hex(owner) + " owns _NET_SYSTEM_TRAY_S0)";
    return;
  }
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  attrs.background_pixel = 0x2B2F36;
  m_panel = XCreateWindow(d, root, panelX, panelY, static_cast<unsigned>(panelW), static_cast<unsigned>(panelH), 0,
                          CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
  XSetWindowAttributes trayAttrs{};
  trayAttrs.background_pixel = 0x3A3F47;
  // Brings DestroyNotify for windows reparented into the tray, which is how Run learns that an
  // icon has gone.
  trayAttrs.event_mask = SubstructureNotifyMask;
  // A child's position is relative to its parent: a tray at 1080,688 in a panel at 0,688 is
  // created at 1080,0.
  const Window tray = XCreateWindow(d, m_panel, trayX - panelX, trayY - panelY, static_cast<unsigned>(trayW),
                                    static_cast<unsigned>(trayH), 0, CopyFromParent, InputOutput, CopyFromParent,
                                    CWBackPixel | CWEventMask, &trayAttrs);
  XMapWindow(d, tray);
  XMapWindow(d, m_panel);
  XSetSelectionOwner(d, selection, tray, CurrentTime);
  // Asked again because another client could have taken the selection since the first look.
  // Destroying the panel takes the tray window with it.
  if (const Window owner = XGetSelectionOwner(d, selection); owner != tray) {
    m_error = "another tray manager took _NET_SYSTEM_TRAY_S0 (window " + Hex(owner) + ")";
    XDestroyWindow(d, m_panel);
    m_panel = 0;
    return;
  }
  XClientMessageEvent ev{};
  ev.type = ClientMessage;
  ev.window = root;
  ev.message_type = XInternAtom(d, "MANAGER", False);
  ev.format = 32;
  ev.data.l[0] = CurrentTime;
  ev.data.l[1] = static_cast<long>(selection);
  ev.data.l[2] = static_cast<long>(tray);
  XSendEvent(d, root, False, StructureNotifyMask, reinterpret_cast<XEvent*>(&ev));
  XSync(d, False);
  if (::pipe2(m_wake, O_CLOEXEC) != 0) {
    m_error = "cannot make a pipe";
    return;
  }
  // Set before the thread starts, since Run reads it without a lock.
  m_tray = tray;
  m_thread = std::thread([this] { Run(); });
}

// The thread uses both the connection and the pipe, so it is woken and joined before either is
// closed.
SmallTrayManager::~SmallTrayManager() {
  if (m_thread.joinable()) {
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(m_wake[1], &c, 1);
    m_thread.join();
  }
  for (int fd : m_wake)
    if (fd >= 0) ::close(fd);
  if (!m_display) return;
  Display* d = TrayDpy(m_display);
  if (m_panel) XDestroyWindow(d, m_panel);
  XSync(d, False);
  XCloseDisplay(d);
}

std::vector<unsigned long> SmallTrayManager::Docked() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_docked;
}

// The slot follows from the icon's index in m_docked. With a 200x32 tray at 1080,688, index 0
// gives x 1256, y 692, 24x24, and index 1 gives x 1232. An unknown icon returns false and leaves
// the outputs untouched.
bool SmallTrayManager::SlotOf(unsigned long icon, int* x, int* y, int* w, int* h) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = std::find(m_docked.begin(), m_docked.end(), icon);
  if (it == m_docked.end()) return false;
  const int index = static_cast<int>(it - m_docked.begin());
  *w = kSlot;
  *h = std::min(kSlot, m_trayH);
  *x = m_trayX + m_trayW - (index + 1) * kSlot;
  *y = m_trayY + (m_trayH - *h) / 2;
  return true;
}

void SmallTrayManager::Run() {
  Display* d = TrayDpy(m_display);
  const Atom opcode = XInternAtom(d, "_NET_SYSTEM_TRAY_OPCODE", False);
  const Atom xembed = XInternAtom(d, "_XEMBED", False);
  for (;;) {
    // Drained before polling: events Xlib has already read into its queue no longer make the
    // socket readable, so poll would sleep on them.
    while (XPending(d)) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == ClientMessage && ev.xclient.message_type == opcode && ev.xclient.data.l[1] == kRequestDock) {
        const Window icon = static_cast<Window>(ev.xclient.data.l[2]);
        int index;
        {
          std::lock_guard<std::mutex> lock(m_mutex);
          // A repeated request keeps the first slot instead of taking a second one.
          if (std::find(m_docked.begin(), m_docked.end(), icon) != m_docked.end()) continue;
          index = static_cast<int>(m_docked.size());
          m_docked.push_back(icon);
        }
        const int h = std::min(kSlot, m_trayH);
        // Relative to the tray here, unlike SlotOf: in a 200x32 tray the first icon lands at 176,4
        // and the second at 152,4.
        XReparentWindow(d, icon, m_tray, m_trayW - (index + 1) * kSlot, (m_trayH - h) / 2);
        XResizeWindow(d, icon, kSlot, static_cast<unsigned>(h));
        XMapRaised(d, icon);
        XClientMessageEvent notify{};
        notify.type = ClientMessage;
        notify.window = icon;
        notify.message_type = xembed;
        notify.format = 32;
        notify.data.l[0] = CurrentTime;
        notify.data.l[1] = kEmbeddedNotify;
        notify.data.l[3] = static_cast<long>(m_tray);
        notify.data.l[4] = 0;
        // With an empty event mask the message goes to the client that created the icon window.
        XSendEvent(d, icon, False, NoEventMask, reinterpret_cast<XEvent*>(&notify));
        XFlush(d);
      } else if (ev.type == DestroyNotify) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_docked.erase(std::remove(m_docked.begin(), m_docked.end(), ev.xdestroywindow.window), m_docked.end());
      }
    }
    pollfd pfd[2] = {{ConnectionNumber(d), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    ::poll(pfd, 2, 200);
    // The destructor's byte ends the loop. On a timeout revents is 0, and the X queue is looked at
    // again.
    if (pfd[1].revents & POLLIN) return;
  }
}

}  // namespace plat::testing
