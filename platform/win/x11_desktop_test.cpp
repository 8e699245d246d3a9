// What the back end reads of how the desktop shows a window, on an Xvfb of
// the test's own: the window's properties set as each window manager sets
// them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win/test_xserver.h"
#include "platform/win/x11_desktop.h"

// Xlib's macros come after the test framework's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using plat::testing::XvfbServer;

class X11DesktopViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start(640, 480, 24)) << "no Xvfb";
    d_ = XOpenDisplay(server_.DisplayName().c_str());
    ASSERT_NE(d_, nullptr);
    plat::win::x11desktop::Open(d_, DefaultScreen(d_), DefaultRootWindow(d_));
  }
  void TearDown() override {
    plat::win::x11desktop::Close();
    if (d_) XCloseDisplay(d_);
  }
  void SetWmState(Window w, long state) {
    const Atom wmState = XInternAtom(d_, "WM_STATE", False);
    long data[2] = {state, None};
    XChangeProperty(d_, w, wmState, wmState, 32, PropModeReplace, reinterpret_cast<unsigned char*>(data), 2);
  }
  void SetNetStates(Window w, const std::vector<const char*>& names) {
    std::vector<Atom> atoms;
    for (const char* n : names) atoms.push_back(XInternAtom(d_, n, False));
    XChangeProperty(d_, w, XInternAtom(d_, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
  }

  XvfbServer server_;
  Display* d_ = nullptr;
};

// Minimised is what the manager calls iconic and keeps off the screen: most
// managers unmap the window; GNOME's mutter keeps it mapped, its picture at
// hand, and says it is hidden. Iconic while mapped and not hidden is a
// restore half done (the map before the state), neither minimised nor yet
// normal.
TEST_F(X11DesktopViewTest, AMinimisedWindowIsIconicWhetherTheManagerUnmapsItOrHidesIt) {
  namespace desk = plat::win::x11desktop;
  const Window w = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 10, 10, 100, 80, 0, 0, 0xFFFFFF);
  const struct {
    const char* what;
    bool mapped;
    long wmState;
    std::vector<const char*> states;
    bool iconic, normal;
  } rows[] = {
      {"unmapped by the manager", false, IconicState, {}, true, false},
      {"unmapped and hidden", false, IconicState, {"_NET_WM_STATE_HIDDEN"}, true, false},
      {"kept mapped and hidden (mutter)", true, IconicState, {"_NET_WM_STATE_HIDDEN"}, true, false},
      {"mapped before its state says restored", true, IconicState, {}, false, false},
      {"restored", true, NormalState, {}, false, true},
      {"normal but still said hidden", true, NormalState, {"_NET_WM_STATE_HIDDEN"}, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    SetWmState(w, row.wmState);
    SetNetStates(w, row.states);
    if (row.mapped) XMapWindow(d_, w);
    else XUnmapWindow(d_, w);
    XSync(d_, False);
    const desk::View v = desk::ReadView(d_, w);
    EXPECT_EQ(v.Iconic(), row.iconic);
    EXPECT_EQ(v.Normal(), row.normal);
  }
  XDestroyWindow(d_, w);
}

}  // namespace
