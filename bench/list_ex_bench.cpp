// The virtual detail list bound to data sources of 1,000 and 1,000,000
// items: line-scroll and page-scroll steps per second (each step builds the
// rows it needs from the source and paints the window), against cairo and
// pango drawing the same visible rows directly; and the peak memory of a
// process holding one such list, which must not grow with the count. Each
// size runs in a process of its own so its peak is its own. Headless.
//
// Line steps, page steps and direct frames take turns in five rounds; the
// ratios print as min/median/max over the rounds.
//
//   list_ex_bench [--seconds S] [--out DIR]
//
// With --out the last frame of each side is saved as a PNG there.
#include <cairo.h>
#include <pango/pangocairo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "bench/bench_util.h"
#include "bench/kit_bench_util.h"
#include "core/strutil.h"
#include "kitext/list_element_ex.h"
#include "kitext/list_ex.h"
#include "kitext/register_lists.h"
#include "platform/kit/UIlib.h"
#include "platform/win/win.h"

using namespace DuiLib;

namespace {

constexpr int kWidth = 800, kHeight = 600, kHeaderHeight = 30, kRowHeight = 28, kFontPx = 13;
constexpr int kColumns[3] = {440, 120, 220};
const char* kFace = "Noto Sans CJK SC";

// The texts of row i, made on demand (a source of a million items keeps no table).
void RowTexts(int i, std::wstring& name, std::wstring& size, std::wstring& time) {
  static const wchar_t* names[] = {L"家庭相册", L"年度计划", L"IMG_20240407_102233", L"旅行清单", L"README",
                                   L"孩子的作业", L"家庭账单-四月", L"生日派对"};
  static const wchar_t* exts[] = {L".jpg", L".docx", L".png", L".pdf", L".txt", L"", L".xlsx", L".heic"};
  wchar_t buf[96];
  std::swprintf(buf, 96, L"%ls %07d%ls", names[i % 8], i, exts[i % 8]);
  name = buf;
  std::swprintf(buf, 96, L"%d.%d MB", (i * 37) % 900 + 1, i % 10);
  size = buf;
  std::swprintf(buf, 96, L"2024-%02d-%02d %02d:%02d", i % 12 + 1, i % 28 + 1, i % 24, (i * 7) % 60);
  time = buf;
}

long StatusKiB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return 0;
}

// ------------------------------------------------------------------ the kit

class Source : public IListDataSource {
 public:
  explicit Source(int count) : m_count(count) {}
  int GetItemCount() override { return m_count; }
  CControlUI* GetItemAt(int index) override {
    if (index < 0 || index >= m_count) return nullptr;
    std::wstring name, size, time;
    RowTexts(index, name, size, time);
    auto* row = new CListContainerElementUIEx;
    row->SetFixedHeight(kRowHeight);
    auto* cells = new CListElementEx;
    cells->SetText(name.c_str());
    cells->SetTextPadding(RECT{10, 0, 8, 0});
    cells->SetTextColor(0xFF1F2329);
    cells->SetAttribute(L"endellipsis", L"true");
    row->Add(cells);
    for (const std::wstring* text : {&size, &time}) {
      auto* label = new CLabelUI;
      label->SetText(text->c_str());
      label->SetTextPadding(RECT{10, 0, 8, 0});
      label->SetTextColor(0xFF1F2329);
      row->Add(label);
    }
    return row;
  }
  CControlUI* GetHeadItem() override { return nullptr; }

 private:
  int m_count;
};

const wchar_t* kLayout = LR"(<Window size="800,600">
  <Font name="Noto Sans CJK SC" size="13" default="true"/>
  <VerticalLayout bkcolor="#FFFFFFFF">
    <ListEx name="list" vscrollbar="true" itemlinecolor="#FFF0F2F5" itemselectedbkcolor="#FFE2EDFC">
      <ListHeader height="30" bkcolor="#FFF5F6F8">
        <ListHeaderItem text="名称" width="440" textcolor="#FF6B7380" align="left" textpadding="10,0,0,0"/>
        <ListHeaderItem text="大小" width="120" textcolor="#FF6B7380" align="left" textpadding="10,0,0,0"/>
        <ListHeaderItem text="修改时间" width="220" textcolor="#FF6B7380" align="left" textpadding="10,0,0,0"/>
      </ListHeader>
    </ListEx>
  </VerticalLayout>
</Window>)";

class ListWindow : public bench::KitWindow<CListUIEx> {
 public:
  ListWindow() : KitWindow(L"ListExBench", kLayout, L"list") {}
};

// ---------------------------------------------------------- direct drawing

class DirectPainter : bench::PangoPainter {
 public:
  DirectPainter() : PangoPainter(kFace, kFontPx) {}
  // The window as the list shows it with row `first` at the top.
  void Frame(cairo_t* cr, int first, int count) {
    EnsureLayout(cr);
    Fill(cr, 0, 0, kWidth, kHeight, 0xFFFFFF);
    Fill(cr, 0, 0, kWidth, kHeaderHeight, 0xF5F6F8);
    const char* heads[3] = {"名称", "大小", "修改时间"};
    for (int c = 0, x = 0; c < 3; x += kColumns[c++]) Text(cr, heads[c], x + 10, 0, kColumns[c] - 10, kHeaderHeight, 0x6B7380);
    std::wstring name, size, time;
    for (int r = first, y = kHeaderHeight; r < count && y < kHeight; ++r, y += kRowHeight) {
      RowTexts(r, name, size, time);
      Fill(cr, 0, y + kRowHeight - 1, kWidth - 10, 1, 0xF0F2F5);
      const std::string cells[3] = {WideToUtf8(name), WideToUtf8(size), WideToUtf8(time)};
      for (int c = 0, x = 0; c < 3; x += kColumns[c++]) Text(cr, cells[c].c_str(), x + 10, y, kColumns[c] - 18, kRowHeight, 0x1F2329);
    }
    Fill(cr, kWidth - 10, kHeaderHeight + first % 400, 8, 40, 0xC4C8CF);
  }
};

// ------------------------------------------------------------------ one size

int RunSize(int count, double seconds, const std::string& out) {
  plat::UseHeadlessBackend();
  plat::UsePangoText();
  RegisterListControls();
  const long before = StatusKiB("VmRSS:");
  Source source(count);
  ListWindow w;
  if (!w.Create(nullptr, L"list bench", WS_POPUP | WS_VISIBLE, 0, 0, 0, kWidth, kHeight)) return 1;
  w.list->SetItemHeight(kRowHeight + 1);
  w.list->SetListDataSource(&source, true);
  w.Paint();
  const int shown = w.list->GetShowItems();
  const int lastTop = count - shown;

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  DirectPainter direct;
  int first = 0;
  // Line steps, page steps and direct frames take turns in rounds; each
  // ratio is taken within its round.
  constexpr int kRounds = 5;
  bench::Figures lineRatio, pageRatio;
  double line = 0, page = 0, directLine = 0;
  long rss = 0;
  for (int round = 0; round < kRounds; ++round) {
    const double l = bench::StepsPerSecond(seconds / kRounds, [&](int) {
      if (w.list->GetTopIndex() >= lastTop) w.list->HomeUp();
      else w.list->LineDown();
      w.Paint();
    });
    const double p = bench::StepsPerSecond(seconds / kRounds, [&](int) {
      if (w.list->GetTopIndex() >= lastTop) w.list->HomeUp();
      else w.list->PageDown();
      w.Paint();
    });
    if (round == 0) rss = StatusKiB("VmRSS:") - before;
    const double d = bench::StepsPerSecond(seconds / kRounds, [&](int) {
      first = first >= lastTop ? 0 : first + 1;
      direct.Frame(cr, first, count);
      cairo_surface_flush(surface);
    });
    lineRatio.Add(l / d);
    pageRatio.Add(p / d);
    line += l / kRounds;
    page += p / kRounds;
    directLine += d / kRounds;
  }
  const long peak = StatusKiB("VmHWM:");
  if (!out.empty()) {
    plat::SaveWindowPng(w.GetHWND(), out + "/list_ex_kit_" + std::to_string(count) + ".png");
    cairo_surface_write_to_png(surface, (out + "/list_ex_direct_" + std::to_string(count) + ".png").c_str());
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);

  std::printf("items %9d: line steps/s %8.1f, page steps/s %8.1f, direct frames/s %8.1f, "
              "ratio min/median/max line %s, page %s (target >= 0.7); shown rows %d; RSS of the list %ld KiB, "
              "peak RSS %ld KiB\n",
              count, line, page, directLine, lineRatio.Text().c_str(), pageRatio.Text().c_str(), shown, rss, peak);
  std::fflush(stdout);
  DestroyWindow(w.GetHWND());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 5.0;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) seconds = std::atof(argv[++i]);
    else if (a == "--out" && i + 1 < argc) out = argv[++i];
    else {
      std::fprintf(stderr, "usage: list_ex_bench [--seconds S] [--out DIR]\n");
      return 2;
    }
  }
  int failed = 0;
  for (int count : {1000, 1000000}) {
    pid_t pid = fork();
    if (pid == 0) _exit(RunSize(count, seconds, out));
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
  }
  return failed ? 1 : 0;
}
