// lumora-traymanager: a small system tray manager for an X server without a
// desktop (the main job's Xvfb). A 32-pixel panel along the bottom of the
// screen holds the tray at its right end; it runs until SIGTERM or SIGINT.
#include <X11/Xlib.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/win/test_traymanager.h"

namespace {
volatile sig_atomic_t g_stop = 0;
void Stop(int) { g_stop = 1; }
}  // namespace

int main() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    std::fprintf(stderr, "lumora-traymanager: no DISPLAY\n");
    return 2;
  }
  Display* d = XOpenDisplay(name);
  if (!d) {
    std::fprintf(stderr, "lumora-traymanager: cannot open %s\n", name);
    return 2;
  }
  const int w = DisplayWidth(d, DefaultScreen(d));
  const int h = DisplayHeight(d, DefaultScreen(d));
  XCloseDisplay(d);
  plat::testing::SmallTrayManager tray(name, 0, h - 32, w, 32, w - 200, h - 32, 200, 32);
  if (!tray.Ok()) {
    std::fprintf(stderr, "lumora-traymanager: another tray manager runs\n");
    return 1;
  }
  signal(SIGTERM, Stop);
  signal(SIGINT, Stop);
  std::printf("tray manager ready\n");
  std::fflush(stdout);
  while (!g_stop) pause();
  return 0;
}
