// A window with the frame windows' common drop shadow (size 7, sharpness 20,
// darkness 70, offset (0, 5), round corners) resized in steps and shown,
// with a compositing manager on the screen against the same window without
// one, side by side in each round: the client's CPU time and the X requests
// it sends per step. The compositing manager is a stand-in that owns
// _NET_WM_CM_S0, which is all the program looks at before it draws margins.
// On the X server at $DISPLAY, else an Xvfb started here.
//
//   shadow_bench [--rounds N] [--steps N] [--shows N]
//
// A resize step grows the window by 4 x 3 pixels (50 steps: 600 x 450 to
// 796 x 597) and lasts until the program and the server are idle again. A
// first show makes a window, gives it the shadow and shows it; a show again
// shows a hidden one. Targets: within 1.5 times in CPU and in requests.
#include <X11/Xlib.h>
#include <cairo.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_display.h"
#include "platform/win/gdi.h"
#include "platform/win/test_xserver.h"
#include "platform/win/win.h"

using namespace plat;

namespace {

constexpr int kStartW = 600, kStartH = 450, kStepW = 4, kStepH = 3;
const DropShadow kCommonShadow{7, 20, 70, 0, 5, 0};

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

Display* Layer() { return static_cast<Display*>(GetX11Display()); }

unsigned long Requests() {
  Display* d = Layer();
  XLockDisplay(d);
  const unsigned long next = NextRequest(d);
  XUnlockDisplay(d);
  return next;
}

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Until the program and the server are idle: a round trip that brings no
// further work. Returns the requests the last, idle round sent itself.
unsigned long Settle() {
  unsigned long idle = 0;
  for (int i = 0; i < 50; ++i) {
    const unsigned long before = Requests();
    Pump();
    SyncBackend();
    Pump();
    idle = Requests() - before;
    if (idle <= 1) break;
  }
  return idle;
}

// The window: filled on paint, with round corners cut on every size as the
// frame windows cut them.
LRESULT Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      cairo_set_source_rgb(dc->cr, 0xF5 / 255.0, 0xF6 / 255.0, 0xF8 / 255.0);
      cairo_paint(dc->cr);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SIZE: {
      const int w = LOWORD(lp), h = HIWORD(lp);
      SetWindowRgn(hwnd, CreateRoundRectRgn(0, 0, w + 1, h + 1, 6, 4), TRUE);
      break;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

struct Cost {
  double cpu = 0;        // seconds
  double requests = 0;   // per step
};

struct Side {
  std::vector<double> stepCpu, stepRequests;  // per step, one entry a round
  std::vector<double> firstCpu, firstRequests, againCpu, againRequests;
};

// Measures `work` until idle: CPU seconds and requests, less those of an idle round.
Cost Measure(const std::function<void()>& work, unsigned long idleRequests) {
  const unsigned long r0 = Requests();
  const double c0 = CpuSeconds();
  work();
  Settle();
  const double c1 = CpuSeconds();
  const unsigned long r1 = Requests();
  return Cost{c1 - c0, static_cast<double>(r1 - r0) - static_cast<double>(idleRequests)};
}

bool Viewable(Display* own, unsigned long xw) {
  XWindowAttributes a{};
  return xw && XGetWindowAttributes(own, xw, &a) && a.map_state == IsViewable;
}

// One side of a round: a window made and shown `shows` times, resized `steps` times.
bool RunSide(Display* own, bool compositing, int steps, int shows, Side& side) {
  Window cm = 0;
  if (compositing) {
    cm = XCreateSimpleWindow(own, DefaultRootWindow(own), -10, -10, 1, 1, 0, 0, 0);
    XSetSelectionOwner(own, XInternAtom(own, "_NET_WM_CM_S0", False), cm, CurrentTime);
    XSync(own, False);
  }
  const unsigned long idle = Settle();
  double firstCpu = 0, firstReq = 0, againCpu = 0, againReq = 0;
  bool ok = true;
  for (int i = 0; i < shows && ok; ++i) {
    HWND w = nullptr;
    const Cost first = Measure(
        [&] {
          w = CreateWindowExW(0, L"ShadowBench", L"shadow bench", WS_POPUP, 100, 100, kStartW, kStartH, nullptr,
                              nullptr, nullptr, nullptr);
          SetWindowDropShadow(w, &kCommonShadow);
          ShowWindow(w, SW_SHOW);
        },
        idle);
    ok = Viewable(own, GetX11Window(w));
    firstCpu += first.cpu;
    firstReq += first.requests;
    ShowWindow(w, SW_HIDE);
    Settle();
    const Cost again = Measure([&] { ShowWindow(w, SW_SHOW); }, idle);
    ok = ok && Viewable(own, GetX11Window(w));
    againCpu += again.cpu;
    againReq += again.requests;
    if (i + 1 < shows || !ok) {
      DestroyWindow(w);
      Settle();
      continue;
    }
    // The last one is resized.
    double cpu = 0, req = 0;
    for (int s = 1; s <= steps; ++s) {
      const Cost c = Measure(
          [&] {
            SetWindowPos(w, nullptr, 0, 0, kStartW + kStepW * s, kStartH + kStepH * s,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
          },
          idle);
      cpu += c.cpu;
      req += c.requests;
    }
    side.stepCpu.push_back(cpu / steps);
    side.stepRequests.push_back(req / steps);
    DestroyWindow(w);
    Settle();
  }
  side.firstCpu.push_back(firstCpu / shows);
  side.firstRequests.push_back(firstReq / shows);
  side.againCpu.push_back(againCpu / shows);
  side.againRequests.push_back(againReq / shows);
  if (cm) {
    XDestroyWindow(own, cm);
    XSync(own, False);
    Settle();
  }
  return ok;
}

struct Spread {
  double min = 0, median = 0, max = 0;
};

Spread SpreadOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return {};
  return Spread{v.front(), v[v.size() / 2], v.back()};
}

std::vector<double> Ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) r.push_back(b[i] > 0 ? a[i] / b[i] : 0);
  return r;
}

void Row(const char* what, const std::vector<double>& with, const std::vector<double>& without, double scale,
         const char* unit) {
  const Spread a = SpreadOf(with), b = SpreadOf(without), r = SpreadOf(Ratios(with, without));
  std::printf("%-22s with %8.2f %-4s  without %8.2f %-4s  ratio %.2f/%.2f/%.2f (min/median/max; target <= 1.5)\n",
              what, a.median * scale, unit, b.median * scale, unit, r.min, r.median, r.max);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5, steps = 50, shows = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--rounds")) rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--steps")) steps = std::max(1, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--shows")) shows = std::max(1, std::atoi(argv[i + 1]));
  }
  plat::testing::XvfbServer xvfb;
  const std::string display = bench::DisplayOrXvfb(xvfb, 1280, 1024, "shadow_bench");
  if (display.empty()) return 1;
  if (!UseX11Backend(display.c_str())) {
    std::fprintf(stderr, "shadow_bench: cannot open %s\n", display.c_str());
    return 1;
  }
  Display* own = XOpenDisplay(display.c_str());
  if (!own) return 1;
  WNDCLASSEXW wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = L"ShadowBench";
  RegisterClassExW(&wc);
  if (XGetSelectionOwner(own, XInternAtom(own, "_NET_WM_CM_S0", False)) != None) {
    std::fprintf(stderr, "shadow_bench: a compositing manager runs on %s; the bench needs a screen without one\n",
                 display.c_str());
    return 1;
  }
  Side with, without;
  for (int r = 0; r < rounds; ++r) {
    // Each round takes turns on which side goes first.
    for (const bool compositing : {r % 2 == 0, r % 2 != 0}) {
      if (!RunSide(own, compositing, steps, shows, compositing ? with : without)) {
        std::fprintf(stderr, "shadow_bench: the window did not show (%s)\n",
                     compositing ? "with a compositor" : "without");
        return 1;
      }
    }
  }
  std::printf("shadow_bench on %s: %d rounds, %d resize steps from %dx%d, %d shows a round\n", display.c_str(),
              rounds, steps, kStartW, kStartH, shows);
  Row("resize step CPU", with.stepCpu, without.stepCpu, 1e3, "ms");
  Row("resize step requests", with.stepRequests, without.stepRequests, 1, "");
  Row("first show CPU", with.firstCpu, without.firstCpu, 1e3, "ms");
  Row("first show requests", with.firstRequests, without.firstRequests, 1, "");
  Row("show again CPU", with.againCpu, without.againCpu, 1e3, "ms");
  Row("show again requests", with.againRequests, without.againRequests, 1, "");
  XCloseDisplay(own);
  UseHeadlessBackend();
  return 0;
}
