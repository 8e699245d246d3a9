#pragma once
// Inside the X11 back end (x11_backend.cpp and x11_desktop.cpp): what the
// program follows of the desktop it runs on. The compositing manager as it
// comes and goes, how the window manager shows a window (WM_STATE,
// _NET_WM_STATE), and from these the margin a window's drop shadow takes;
// the window manager as it comes, goes or is replaced.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <optional>

#include "platform/win/window.h"

namespace plat::win::x11desktop {

// Starts following the desktop on the connection the back end reads
// (called on that thread as it opens); Close forgets it.
void Open(Display* d, int screen, ::Window root);
void Close();

// Whether a compositing manager runs: _NET_WM_CM_Sn has an owner.
bool Compositing();
// Asks the server who owns the selection now; true when whether something
// composites changed.
bool CheckCompositor(Display* d);
// Whether a window manager runs: WM_Sn has an owner (ICCCM).
bool Managed();
// Asks the server who owns WM_Sn now; true when the owner changed (a
// manager came or went, or another replaced it).
bool CheckManager(Display* d);
// What an event of the connection told of the desktop's managers (a new
// owner of a selection, the owner's window destroyed, its client gone):
// whether something composites changed, and whether another window manager
// took the screen or the one there left it.
struct ManagerNews {
  bool compositor = false;
  bool manager = false;
};
ManagerNews ManagerEvent(Display* d, const XEvent& ev);

// A window as the server and its window manager show it now.
struct View {
  long wmState = WithdrawnState;  // ICCCM WM_STATE; none reads as withdrawn
  bool hidden = false;            // _NET_WM_STATE_HIDDEN
  bool viewable = false;
  // The manager sized it to the screen: maximised or tiled (either way),
  // or full-screen.
  bool managerSized = false;
  // Minimised: the manager calls it iconic and keeps it unmapped, or keeps
  // it mapped and says it is hidden (GNOME's mutter keeps a minimised
  // window's picture so, its compositor showing none of it).
  bool Iconic() const { return wmState == IconicState && (!viewable || hidden); }
  // Shown as a normal window, nothing of a minimise left.
  bool Normal() const { return wmState == NormalState && !hidden && viewable; }
};
View ReadView(Display* d, ::Window w);
// Whether a change of the property can change a window's View.
bool ViewProperty(Atom property);

// The drop shadow's margin a window wants, around what it shows as far as
// its shadow reaches: only an ARGB window while something composites, and
// none while it is maximised (by the program or by the window manager),
// tiled or full-screen, or shaped by a colour key.
struct MarginFacts {
  const std::optional<DropShadow>* shadow = nullptr;
  bool argb = false;
  bool maximized = false;
  bool managerSized = false;
  bool keyed = false;
};
RECT ShadowMargin(const MarginFacts& f);

}  // namespace plat::win::x11desktop
