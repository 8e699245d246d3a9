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
  Atom cmSelection = None, wmState = None, netWmState = None, hidden = None, maxVert = None, maxHorz = None,
       fullscreen = None;
};

struct Followed {
  DesktopAtoms atoms;
  int fixesEvent = -1;  // XFixes' first event number; -1 without it
  // The compositing manager's selection owner; none when nothing composites.
  std::atomic<::Window> compositor{0};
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
    XFixesSelectSelectionInput(d, root, a.cmSelection,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
  }
  f.compositor = 0;
  CheckCompositor(d);
}

void Close() { State().compositor = 0; }

bool Compositing() { return State().compositor.load() != 0; }

bool CheckCompositor(Display* d) {
  Followed& f = State();
  const ::Window owner = XGetSelectionOwner(d, f.atoms.cmSelection);
  // Without XFixes only the end of the owner's window is heard.
  if (owner && f.fixesEvent < 0) XSelectInput(d, owner, StructureNotifyMask);
  return (owner != 0) != (f.compositor.exchange(owner) != 0);
}

bool CompositorEvent(Display* d, const XEvent& ev) {
  Followed& f = State();
  if (f.fixesEvent >= 0 && ev.type == f.fixesEvent + XFixesSelectionNotify) {
    const auto& news = reinterpret_cast<const XFixesSelectionNotifyEvent&>(ev);
    if (news.selection != f.atoms.cmSelection) return false;
    // Asked afresh: a run of changes ends as the server has it now.
    return CheckCompositor(d);
  }
  if (ev.type == DestroyNotify && ev.xdestroywindow.window == f.compositor.load()) return CheckCompositor(d);
  return false;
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
