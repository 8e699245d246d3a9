// The virtual icon list bound to 1,000 and 1,000,000 items: row-scroll steps
// per second (each step drops a row of tiles, builds the next from the
// source and paints the window) and the peak memory of a process holding
// one such list, which must not grow with the count. Then a GIF of 200
// frames of 500 x 500 pixels: the time and peak memory of splitting it into
// composed frame bitmaps, against ImageMagick's convert decoding and
// composing the same file. Every measurement runs in a process of its own
// so that its peak is its own. Headless.
//
//   icon_list_bench [--seconds S]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bench/kit_bench_util.h"
#include "kitext/gif_frames.h"
#include "kitext/gif_test_util.h"
#include "kitext/icon_list.h"
#include "kitext/icon_test_source.h"
#include "platform/kit/UIlib.h"
#include "platform/win/win.h"

using namespace DuiLib;

namespace {

const wchar_t* kLayout = LR"(<Window size="800,600">
  <VerticalLayout bkcolor="#FFFFFFFF">
    <IconListEx name="icons" childpadding="6" vscrollbar="true" itemselectedbkcolor="#FFE2EDFC"/>
  </VerticalLayout>
</Window>)";

class IconWindow : public bench::KitWindow<CIConListUIEx> {
 public:
  IconWindow() : KitWindow(L"IconListBench", kLayout, L"icons") {}
};

int RunList(int count, double seconds) {
  plat::UseHeadlessBackend();
  plat::UsePangoText();
  RegisterControlTags();
  icontest::TileSource source(count);
  IconWindow w;
  if (!w.Create(nullptr, L"icon list bench", WS_POPUP | WS_VISIBLE, 0, 0, 0, 800, 600)) return 1;
  w.list->SetItemWidth(130);
  w.list->SetItemHeight(124);
  w.list->SetListDataSource(&source, true);
  w.Paint();
  const int columns = w.list->GetColumns();
  const int lastTop = count - w.list->GetShowItems();
  const int builtBefore = source.built;
  int steps = 0;
  const double rate = bench::StepsPerSecond(seconds, [&](int) {
    if (w.list->GetTopIndex() >= lastTop) w.list->HomeUp();
    else w.list->LineDown();
    w.Paint();
    ++steps;
  });
  std::printf("icon list, items %8d: row-scroll steps/s %8.1f (%d columns, %.1f tiles built per step), "
              "tiles alive %d, peak RSS %ld KiB\n",
              count, rate, columns, static_cast<double>(source.built - builtBefore) / steps, w.list->GetCount(),
              bench::PeakKiB());
  std::fflush(stdout);
  DestroyWindow(w.GetHWND());
  return 0;
}

// 200 frames: a full first picture, then a 100 x 100 square moving over it.
std::vector<std::uint8_t> MakeBigGif() {
  std::vector<std::uint32_t> palette;
  for (int i = 0; i < 16; ++i) palette.push_back(static_cast<std::uint32_t>(0x102030 + i * 0x0B0906));
  std::vector<giftest::Frame> frames;
  giftest::Frame first = giftest::Solid(0, 0, 500, 500, 0);
  for (int y = 0; y < 500; ++y)
    for (int x = 0; x < 500; ++x) first.pixels[static_cast<size_t>(y) * 500 + x] = static_cast<std::uint8_t>((x / 25 + y / 25) % 16);
  first.delay = 4;
  frames.push_back(first);
  for (int i = 1; i < 200; ++i) {
    giftest::Frame f = giftest::Solid((i * 17) % 400, (i * 29) % 400, 100, 100, static_cast<std::uint8_t>(i % 16));
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x)
        if ((x - 50) * (x - 50) + (y - 50) * (y - 50) > 2500) f.pixels[static_cast<size_t>(y) * 100 + x] = 15;
    f.transparent = 15;
    frames.push_back(f);
  }
  return giftest::MakeGif(500, 500, palette, 0, frames);
}

int RunSplit(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto start = bench::Clock::now();
  auto gif = SplitGif(bytes.data(), bytes.size());
  const double spent = bench::Seconds(start, bench::Clock::now());
  std::printf("GIF split: %zu frames in %.3f s, peak RSS %ld KiB\n", gif ? gif->frames.size() : 0u, spent,
              bench::PeakKiB());
  std::fflush(stdout);
  return gif && gif->frames.size() == 200 ? 0 : 1;
}

// Runs fn in a child process; its exit status and peak RSS (KiB).
int InChild(const std::function<int()>& fn, long* peakKiB = nullptr) {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) _exit(fn());
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (peakKiB) *peakKiB = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

std::string ConvertTool() {
  for (const char* c : {"/usr/bin/convert-im6.q16", "/usr/bin/convert-im6", "/usr/bin/convert", "/usr/bin/magick"})
    if (std::filesystem::exists(c)) return c;
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 1.0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) seconds = std::atof(argv[++i]);
  }
  int failures = 0;
  for (int count : {1000, 1000000}) failures += InChild([&] { return RunList(count, seconds); }) != 0;

  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("icon_list_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string gifPath = (dir / "big.gif").string();
  {
    const auto bytes = MakeBigGif();
    std::ofstream out(gifPath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::printf("GIF: 200 frames of 500 x 500, %zu bytes\n", bytes.size());
  }
  auto start = bench::Clock::now();
  long oursPeak = 0;
  failures += InChild([&] { return RunSplit(gifPath); }, &oursPeak) != 0;
  const double ours = bench::Seconds(start, bench::Clock::now());
  const std::string tool = ConvertTool();
  if (tool.empty()) {
    std::printf("ImageMagick's convert is missing (scripts/setup installs it): no comparison\n");
  } else {
    start = bench::Clock::now();
    long theirsPeak = 0;
    const int rc = InChild(
        [&] {
          execl(tool.c_str(), tool.c_str(), gifPath.c_str(), "-coalesce", "null:", static_cast<char*>(nullptr));
          return 127;
        },
        &theirsPeak);
    const double theirs = bench::Seconds(start, bench::Clock::now());
    if (rc != 0) {
      std::printf("convert failed (%d)\n", rc);
      ++failures;
    } else {
      std::printf("GIF load: ours %.3f s (process peak %ld KiB), convert -coalesce %.3f s (process peak %ld KiB); "
                  "speed ratio %.2f (convert time / ours), memory ratio %.2f (ours / convert)\n",
                  ours, oursPeak, theirs, theirsPeak, theirs / ours,
                  theirsPeak > 0 ? static_cast<double>(oursPeak) / theirsPeak : 0.0);
    }
  }
  std::filesystem::remove_all(dir);
  return failures == 0 ? 0 : 1;
}
