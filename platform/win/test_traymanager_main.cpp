// lumora-traymanager: a small system tray manager for an X server without a
// desktop (the main job's Xvfb). A 32-pixel panel along the bottom of the
// screen holds the tray at its right end; it runs until SIGTERM or SIGINT.
#include <X11/Xlib.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include "platform/win/test_traymanager.h"

int main() {
  // The stop signals wait, blocked, for sigwait below (a handler and pause()
  // could lose one that came just before the pause); blocked before the
  // tray manager's thread starts, which takes the mask.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    std::fprintf(stderr, "lumora-traymanager: no DISPLAY\n");
    return 2;
  }
  XInitThreads();  // the tray manager serves its connection on a thread
  Display* d = XOpenDisplay(name);
  if (!d) {
    std::fprintf(stderr, "lumora-traymanager: cannot open %s\n", name);
    return 2;
  }
  const int w = DisplayWidth(d, DefaultScreen(d));
  const int h = DisplayHeight(d, DefaultScreen(d));
  // Closed only once the tray manager has a connection of its own: an X
  // server that sees its last client leave resets, and a connection made
  // while it does fails (a fresh Xvfb's first client is this one).
  plat::testing::SmallTrayManager tray(name, 0, h - 32, w, 32, w - 200, h - 32, 200, 32);
  XCloseDisplay(d);
  if (!tray.Ok()) {
    std::fprintf(stderr, "lumora-traymanager: %s\n", tray.Error().c_str());
    return 1;
  }
  std::printf("tray manager ready\n");
  std::fflush(stdout);
  int received = 0;
  sigwait(&stop, &received);
  return 0;
}
