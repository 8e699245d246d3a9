// A window holding the kit's stock list with 1,000 rows, laid out and painted
// again and again (each frame scrolls one row and forces a full layout),
// against cairo and pango drawing the same visible rows, header and scroll
// bar directly. Headless (image surfaces) and on an X server ($DISPLAY, else
// an Xvfb started here). Also the memory one such window takes: RSS with it
// open less RSS before.
//
//   kit_list_bench [--seconds S] [--rows N] [--headless-only] [--out DIR]
//
// With --out the last headless frame of each side is saved as a PNG there.
#include <X11/Xlib.h>
#include <cairo-xlib.h>
#include <cairo.h>
#include <pango/pangocairo.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_display.h"
#include "bench/kit_bench_util.h"
#include "core/strutil.h"
#include "platform/kit/UIlib.h"
#include "platform/win/test_xserver.h"
#include "platform/win/win.h"

using namespace DuiLib;

namespace {

// These sizes drive the direct painter and the scroll arithmetic, while kLayout repeats the window
// size, header height, column widths, font and paddings as literals. Change both together, or the
// two sides no longer draw the same picture. The row height is not in the layout; ListWindow sets
// it on each row.
constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kHeaderHeight = 30;
constexpr int kRowHeight = 28;
constexpr int kFontPx = 13;
// The columns add up to 780 px, which leaves 12 px blank before the 8 px scroll bar of the 800 px
// window.
constexpr int kColumns[3] = {440, 120, 220};  // name, size, time
constexpr int kTextPadLeft = 10, kTextPadRight = 8;
constexpr int kScrollWidth = 8;
const char* kFace = "Noto Sans CJK SC";

struct RowText {
  std::wstring name, size, time;
};

// Every cell is computed from the row index alone, so each run gets the same text. Row 25, for
// example, has the size "26.5 MB" and the time "2024-02-26 01:55". The day is i % 28 + 1, so it
// never passes 28 and is valid in every month.
std::vector<RowText> MakeRows(int n) {
  static const wchar_t* names[] = {L"家庭相册", L"年度计划", L"IMG_20240407_102233", L"旅行清单", L"README",
                                   L"孩子的作业", L"家庭账单-四月", L"生日派对"};
  static const wchar_t* exts[] = {L".jpg", L".docx", L".png", L".pdf", L".txt", L"", L".xlsx", L".heic"};
  std::vector<RowText> rows;
  rows.reserve(n);
  for (int i = 0; i < n; ++i) {
    wchar_t name[96], size[32], time[32];
    std::swprintf(name, 96, L"%ls %04d%ls", names[i % 8], i, exts[i % 8]);
    std::swprintf(size, 32, L"%d.%d MB", (i * 37) % 900 + 1, i % 10);
    std::swprintf(time, 32, L"2024-%02d-%02d %02d:%02d", i % 12 + 1, i % 28 + 1, i % 24, (i * 7) % 60);
    rows.push_back(RowText{name, size, time});
  }
  return rows;
}

// The first two fields of statm are total and resident size, counted in pages. With 4096-byte
// pages each resident page adds 4 KiB. If the file can't be read, the result is 0.
long RssKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Runs frame(i) for at least `seconds` and 30 frames after 10 warm-up frames; frames per second.
double MeasureFps(double seconds, const std::function<void(int)>& frame) {
  for (int i = 0; i < 10; ++i) frame(i);
  const auto start = std::chrono::steady_clock::now();
  int frames = 0;
  for (;;) {
    // The index carries on from the warm-up, so the first timed frame is number 10 and scrolling
    // continues without a jump back.
    frame(10 + frames);
    ++frames;
    const double spent = Seconds(start, std::chrono::steady_clock::now());
    // Both limits must be met. At half a second a frame, a 3 second request still runs 30 frames
    // and takes 15 seconds, and a request of 0 seconds still times 30 frames.
    if (frames >= 30 && spent >= seconds) return frames / spent;
  }
}

// ------------------------------------------------------------------ the kit

const wchar_t* kLayout = LR"(<Window size="800,600">
  <Font name="Noto Sans CJK SC" size="13" default="true"/>
  <VerticalLayout bkcolor="#FFFFFFFF">
    <List name="list" vscrollbar="true" itemtextpadding="10,0,8,0" itemtextcolor="#FF1F2329"
          itemlinecolor="#FFF0F2F5" itemselectedbkcolor="#FFE2EDFC" itemhotbkcolor="#FFF3F7FD">
      <ListHeader height="30" bkcolor="#FFF5F6F8">
        <ListHeaderItem text="名称" width="440" textcolor="#FF6B7380" align="left" textpadding="10,0,0,0"/>
        <ListHeaderItem text="大小" width="120" textcolor="#FF6B7380" align="left" textpadding="10,0,0,0"/>
        <ListHeaderItem text="修改时间" width="220" textcolor="#FF6B7380" align="left" textpadding="10,0,0,0"/>
      </ListHeader>
    </List>
  </VerticalLayout>
</Window>)";

// The kit's side of the comparison. Open creates the window, WM_CREATE builds the layout and fills
// the list, and Frame then drives one scroll, layout and paint. The rows are held by reference, so
// the vector must outlive the window.
class ListWindow : public CWindowWnd {
 public:
  explicit ListWindow(const std::vector<RowText>& rows) : m_rows(rows) {}
  LPCTSTR GetWindowClassName() const override { return L"KitListBench"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg == WM_CREATE) {
      m_pm.Init(m_hWnd);
      CDialogBuilder builder;
      CControlUI* root = builder.Create(kLayout, nullptr, nullptr, &m_pm);
      // Returning -1 from WM_CREATE makes window creation fail, which Open reports through the
      // missing handle.
      if (!root) return -1;
      m_pm.AttachDialog(root);
      m_list = static_cast<CListUI*>(m_pm.FindControl(L"list"));
      for (const RowText& r : m_rows) {
        auto* row = new CListTextElementUI;
        row->SetFixedHeight(kRowHeight);
        // The row joins the list before its texts are set, because a DuiLib text element looks up
        // the number of columns through its owning list. The list also takes over deleting the
        // row.
        m_list->Add(row);
        row->SetText(0, r.name.c_str());
        row->SetText(1, r.size.c_str());
        row->SetText(2, r.time.c_str());
      }
      return 0;
    }
    LRESULT lRes = 0;
    if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  }
  bool Open() {
    Create(nullptr, L"kit list bench", WS_POPUP | WS_VISIBLE, 0, 0, 0, kWidth, kHeight);
    return GetHWND() != nullptr;
  }
  // One frame: scroll to the frame's row, lay the whole tree out again, paint it all.
  void Frame(int i, int visibleRows) {
    // The modulus needs more rows than visibleRows, which main makes sure of. With 1000 rows and
    // 21 visible, frame 978 scrolls to 27384 px and frame 979 starts again at 0.
    const int top = (i % (static_cast<int>(m_rows.size()) - visibleRows)) * kRowHeight;
    m_list->SetScrollPos(SIZE{0, top});
    m_pm.GetRoot()->NeedUpdate();  // the whole tree, not only what changed
    InvalidateRect(m_hWnd, nullptr, FALSE);
    // UpdateWindow delivers the paint message at once instead of leaving it for the message loop,
    // so the painting falls inside the timed call.
    UpdateWindow(m_hWnd);
  }
  CPaintManagerUI m_pm;
  CListUI* m_list = nullptr;

 private:
  const std::vector<RowText>& m_rows;
};

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// ---------------------------------------------------------- direct drawing

class DirectPainter : bench::PangoPainter {
 public:
  // Pango takes UTF-8, so all cells are converted here once and the conversion stays out of the
  // timed frames.
  explicit DirectPainter(const std::vector<RowText>& rows) : PangoPainter(kFace, kFontPx) {
    for (const RowText& r : rows)
      m_rows.push_back({WideToUtf8(r.name), WideToUtf8(r.size), WideToUtf8(r.time)});
  }

  void Frame(cairo_t* cr, int i, int visibleRows) {
    EnsureLayout(cr);
    // The layout is kept between frames, and this brings it in line with the context's current
    // transformation and font options.
    pango_cairo_update_layout(cr, m_layout);
    // Same wrap as in ListWindow::Frame, so frame i shows the same first row on both sides.
    const int first = i % (static_cast<int>(m_rows.size()) - visibleRows);
    Fill(cr, 0, 0, kWidth, kHeight, 0xFFFFFF);
    Fill(cr, 0, 0, kWidth, kHeaderHeight, 0xF5F6F8);
    const char* heads[3] = {"名称", "大小", "修改时间"};
    int x = 0;
    for (int c = 0; c < 3; ++c) {
      Text(cr, heads[c], x + 10, 0, kColumns[c] - 10, kHeaderHeight, 0x6B7380);
      x += kColumns[c];
    }
    const int listBottom = kHeight;
    // Rows start at y = 30 and step by 28, so the 21st starts at 590 and is cut off by the
    // window's lower edge.
    for (int r = first, y = kHeaderHeight; r < static_cast<int>(m_rows.size()) && y < listBottom;
         ++r, y += kRowHeight) {
      // The separator takes the last pixel line of the row and stops short of the scroll bar.
      Fill(cr, 0, y + kRowHeight - 1, kWidth - kScrollWidth, 1, 0xF0F2F5);
      const std::string* cells[3] = {&m_rows[r].name, &m_rows[r].size, &m_rows[r].time};
      int cx = 0;
      for (int c = 0; c < 3; ++c) {
        Text(cr, cells[c]->c_str(), cx + kTextPadLeft, y, kColumns[c] - kTextPadLeft - kTextPadRight, kRowHeight,
             0x1F2329);
        cx += kColumns[c];
      }
    }
    // Scroll bar: track and thumb.
    const int track = kHeight - kHeaderHeight;
    // With 1000 rows the proportional height is 570 * 21 / 1000 = 11, so the minimum of 20
    // applies.
    const int thumb = std::max(20, track * visibleRows / static_cast<int>(m_rows.size()));
    // The thumb travels over what the track leaves free. For first = 978 of 979 positions that is
    // 550 * 978 / 979 = 549, which puts its top at 579 and its end at 599, inside the window.
    const int thumbTop = kHeaderHeight + (track - thumb) * first / (static_cast<int>(m_rows.size()) - visibleRows);
    Fill(cr, kWidth - kScrollWidth, kHeaderHeight, kScrollWidth, track, 0xF5F6F8);
    Fill(cr, kWidth - kScrollWidth, thumbTop, kScrollWidth, thumb, 0xC9CED6);
  }

 private:
  struct Row {
    std::string name, size, time;
  };
  std::vector<Row> m_rows;
};

// Frames per second of each side. A side that was not measured stays 0, and Print then shows a
// ratio of 0.00 instead of dividing by a zero direct rate.
struct Result {
  double kit = 0, direct = 0;
};

void Print(const char* where, const Result& r) {
  std::printf("%-28s kit %8.1f fps   direct cairo+pango %8.1f fps   ratio %.2f (target >= 0.70)\n", where, r.kit,
              r.direct, r.direct > 0 ? r.kit / r.direct : 0.0);
}

// Rounds up so that a partly visible last row counts: (600 - 30 + 27) / 28 = 21, although only 20
// rows fit whole.
int VisibleRows() { return (kHeight - kHeaderHeight + kRowHeight - 1) / kRowHeight; }

Result Headless(const std::vector<RowText>& rows, double seconds, const std::string& out) {
  Result r;
  plat::UseHeadlessBackend();
  {
    ListWindow w(rows);
    if (!w.Open()) return r;
    Pump();
    r.kit = MeasureFps(seconds, [&](int i) { w.Frame(i, VisibleRows()); });
    // The picture must be taken before DestroyWindow, while the window still holds the last frame.
    if (!out.empty()) plat::SaveWindowPng(w.GetHWND(), out + "/kit_list_bench-kit.png");
    DestroyWindow(w.GetHWND());
    Pump();
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  DirectPainter painter(rows);
  r.direct = MeasureFps(seconds, [&](int i) {
    painter.Frame(cr, i, VisibleRows());
    cairo_surface_flush(surface);
  });
  if (!out.empty()) cairo_surface_write_to_png(surface, (out + "/kit_list_bench-direct.png").c_str());
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return r;
}

// Polls every 10 ms for about 5 seconds. Drawing into a window that is not viewable is discarded
// by the X server, so measuring earlier would time work that never reaches the screen.
bool WaitMapped(Display* d, Window w) {
  for (int i = 0; i < 500; ++i) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return true;
    usleep(10000);
  }
  return false;
}

bool X11(const std::vector<RowText>& rows, double seconds, const std::string& display, Result& r) {
  if (!plat::UseX11Backend(display.c_str())) return false;
  {
    ListWindow w(rows);
    if (!w.Open()) return false;
    const unsigned long xw = plat::GetX11Window(w.GetHWND());
    if (!plat::PumpUntil(
            [&] {
              XWindowAttributes a{};
              return XGetWindowAttributes(static_cast<Display*>(plat::GetX11Display()), xw, &a) &&
                     a.map_state == IsViewable;
            },
            10000))
      return false;
    r.kit = MeasureFps(seconds, [&](int i) {
      w.Frame(i, VisibleRows());
      Pump();
      // Syncs once per frame, at the same point where the direct run below calls XSync.
      plat::SyncBackend();
    });
    DestroyWindow(w.GetHWND());
    Pump();
  }
  // The kit leaves the X server before the direct run, which opens a connection and a window of
  // its own.
  plat::UseHeadlessBackend();

  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  const int screen = DefaultScreen(d);
  Window xw = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, kWidth, kHeight, 0, 0, 0xFFFFFF);
  XSetWindowAttributes attrs{};
  // Set before mapping, so that a window manager neither reparents nor resizes the window.
  attrs.override_redirect = True;
  XChangeWindowAttributes(d, xw, CWOverrideRedirect, &attrs);
  XMapWindow(d, xw);
  XSync(d, False);
  bool ok = WaitMapped(d, xw);
  if (ok) {
    cairo_surface_t* surface = cairo_xlib_surface_create(d, xw, DefaultVisual(d, screen), kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    DirectPainter painter(rows);
    r.direct = MeasureFps(seconds, [&](int i) {
      painter.Frame(cr, i, VisibleRows());
      cairo_surface_flush(surface);
      // Xlib only queues requests. Waiting for the server to process them counts its drawing in
      // the frame time; without this the loop would mostly measure how fast requests are queued.
      XSync(d, False);
    });
    // The cairo objects go first because they still refer to the window and the connection
    // released below.
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  XDestroyWindow(d, xw);
  XCloseDisplay(d);
  return ok;
}

// RSS of one list window: before, with it open and painted, the difference.
void Memory(const std::vector<RowText>& rows) {
  plat::UseHeadlessBackend();
  // Fonts and the text engine's caches belong to the process, not the window:
  // a small window warms them up first.
  const std::vector<RowText> few = MakeRows(40);
  {
    ListWindow warm(few);
    warm.Open();
    Pump();
    warm.Frame(0, 10);
    DestroyWindow(warm.GetHWND());
    Pump();
  }
  // Taken after the warm-up window is gone, so the fonts and caches it loaded are already part of
  // the baseline.
  const long before = RssKiB();
  ListWindow w(rows);
  w.Open();
  Pump();
  w.Frame(0, VisibleRows());
  const long open = RssKiB();
  std::printf("memory of one window with %zu rows: RSS %ld KiB before, %ld KiB open, +%ld KiB\n", rows.size(), before,
              open, open - before);
  DestroyWindow(w.GetHWND());
  Pump();
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 3.0;
  int rowCount = 1000;
  bool headlessOnly = false;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    // An option that lacks its value matches no branch and ends in the usage message with status
    // 2.
    if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--rows") && i + 1 < argc) rowCount = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--headless-only")) headlessOnly = true;
    else if (!std::strcmp(argv[i], "--out") && i + 1 < argc) out = argv[++i];
    else {
      std::fprintf(stderr, "usage: kit_list_bench [--seconds S] [--rows N] [--headless-only] [--out DIR]\n");
      return 2;
    }
  }
  // Frame positions are taken modulo rows minus visible rows, so at least one row more than the 21
  // visible ones is needed to avoid dividing by zero. A non-numeric --rows reads as 0 and is
  // raised to 22 here.
  if (rowCount < VisibleRows() + 1) rowCount = VisibleRows() + 1;
  plat::UsePangoText();
  const std::vector<RowText> rows = MakeRows(rowCount);
  std::printf("kit list bench: %d rows in a %dx%d window, %d px %s, each frame scrolls a row, lays out and paints\n",
              rowCount, kWidth, kHeight, kFontPx, kFace);
  // Runs before the speed tests, so that memory they leave behind in the process can't blur the
  // before and after figures.
  Memory(rows);
  Print("headless:", Headless(rows, seconds, out));
  if (headlessOnly) return 0;

  // Declared in main's scope so that a server started for this run lives until both X11
  // measurements are done.
  plat::testing::XvfbServer xvfb;
  const std::string display = bench::DisplayOrXvfb(xvfb, 1024, 768, "kit_list_bench");
  if (display.empty()) return 1;
  Result x;
  if (!X11(rows, seconds, display, x)) {
    std::fprintf(stderr, "kit_list_bench: the X server at %s did not show the windows\n", display.c_str());
    return 1;
  }
  Print(("x11 (" + display + "):").c_str(), x);
  return 0;
}
