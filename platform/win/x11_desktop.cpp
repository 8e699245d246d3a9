// What the X11 back end follows of the desktop (see x11_desktop.h).
//
// The compositing manager is followed through the XFixes extension's news
// of its selection, as the desktop toolkits do: a manager may give up
// compositing and keep its window (xfwm4's own setting, a key that
// suspends it), hand the selection to another window, end, or be replaced.
// A server without XFixes is still heard when the owner's window goes.
#include "platform/win/x11_desktop.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

namespace plat::win::x11desktop {

namespace {

struct DesktopAtoms {
  Atom cmSelection = None, wmSelection = None, wmState = None, netWmState = None, hidden = None, maxVert = None,
       maxHorz = None, fullscreen = None;
};

struct Followed {
  DesktopAtoms atoms;
  int fixesEvent = -1;  // XFixes' first event number; -1 without it
  // The compositing manager's selection owner; none when nothing composites.
  std::atomic<::Window> compositor{0};
  // The window manager's selection owner; none without one.
  std::atomic<::Window> manager{0};
};

Followed& State() {
  static Followed* f = new Followed;
  return *f;
}

// A 32-bit property's items, as Xlib hands them (longs); empty when absent.
std::vector<long> DesktopLongs(Display* d, ::Window w, Atom property, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> items;
  if (XGetWindowProperty(d, w, property, 0, 1024, False, type, &actual, &format, &n, &after, &data) == Success &&
      data && format == 32)
    items.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + n);
  if (data) XFree(data);
  return items;
}

}  // namespace

void Open(Display* d, int screen, ::Window root) {
  Followed& f = State();
  DesktopAtoms& a = f.atoms;
  a.cmSelection = XInternAtom(d, ("_NET_WM_CM_S" + std::to_string(screen)).c_str(), False);
  a.wmSelection = XInternAtom(d, ("WM_S" + std::to_string(screen)).c_str(), False);
  a.wmState = XInternAtom(d, "WM_STATE", False);
  a.netWmState = XInternAtom(d, "_NET_WM_STATE", False);
  a.hidden = XInternAtom(d, "_NET_WM_STATE_HIDDEN", False);
  a.maxVert = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False);
  a.maxHorz = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
  a.fullscreen = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
  f.fixesEvent = -1;
  int event = 0, error = 0, major = 5, minor = 0;
  if (XFixesQueryExtension(d, &event, &error) && XFixesQueryVersion(d, &major, &minor) && major >= 1) {
    f.fixesEvent = event;
    for (Atom selection : {a.cmSelection, a.wmSelection})
      XFixesSelectSelectionInput(d, root, selection,
                                 XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                     XFixesSelectionClientCloseNotifyMask);
  }
  f.compositor = 0;
  f.manager = 0;
  CheckCompositor(d);
  CheckManager(d);
}

void Close() {
  State().compositor = 0;
  State().manager = 0;
}

bool Compositing() { return State().compositor.load() != 0; }

bool Managed() { return State().manager.load() != 0; }

namespace {

// Asks the server who owns `selection` now and keeps it in `owner`; true
// when it changed. Without XFixes only the end of the owner's window is
// heard.
bool CheckOwner(Display* d, Atom selection, std::atomic<::Window>& owner) {
  const ::Window now = XGetSelectionOwner(d, selection);
  if (now && State().fixesEvent < 0) XSelectInput(d, now, StructureNotifyMask);
  return owner.exchange(now) != now;
}

}  // namespace

bool CheckCompositor(Display* d) {
  Followed& f = State();
  const bool before = f.compositor.load() != 0;
  CheckOwner(d, f.atoms.cmSelection, f.compositor);
  return before != (f.compositor.load() != 0);
}

bool CheckManager(Display* d) {
  Followed& f = State();
  return CheckOwner(d, f.atoms.wmSelection, f.manager);
}

ManagerNews ManagerEvent(Display* d, const XEvent& ev) {
  Followed& f = State();
  ManagerNews news;
  if (f.fixesEvent >= 0 && ev.type == f.fixesEvent + XFixesSelectionNotify) {
    // Asked afresh: a run of changes ends as the server has it now.
    const auto& e = reinterpret_cast<const XFixesSelectionNotifyEvent&>(ev);
    if (e.selection == f.atoms.cmSelection) news.compositor = CheckCompositor(d);
    if (e.selection == f.atoms.wmSelection) news.manager = CheckManager(d);
  } else if (ev.type == DestroyNotify) {
    if (ev.xdestroywindow.window == f.compositor.load()) news.compositor = CheckCompositor(d);
    if (ev.xdestroywindow.window == f.manager.load()) news.manager = CheckManager(d);
  }
  return news;
}

View ReadView(Display* d, ::Window w) {
  const DesktopAtoms& a = State().atoms;
  View v;
  if (const std::vector<long> state = DesktopLongs(d, w, a.wmState, a.wmState); !state.empty()) v.wmState = state[0];
  for (long item : DesktopLongs(d, w, a.netWmState, XA_ATOM)) {
    const auto atom = static_cast<Atom>(item);
    if (atom == a.hidden) v.hidden = true;
    if (atom == a.maxVert || atom == a.maxHorz || atom == a.fullscreen) v.managerSized = true;
  }
  XWindowAttributes attrs{};
  v.viewable = XGetWindowAttributes(d, w, &attrs) && attrs.map_state == IsViewable;
  return v;
}

bool ViewProperty(Atom property) {
  const DesktopAtoms& a = State().atoms;
  return property == a.wmState || property == a.netWmState;
}

RECT ShadowMargin(const MarginFacts& f) {
  if (!f.shadow || !*f.shadow || !f.argb || !Compositing() || f.maximized || f.managerSized || f.keyed) return RECT{};
  const DropShadow& s = **f.shadow;
  const int size = std::abs(s.size);
  return RECT{std::max(0, size - s.xOffset), std::max(0, size - s.yOffset), std::max(0, size + s.xOffset),
              std::max(0, size + s.yOffset)};
}

}  // namespace plat::win::x11desktop
