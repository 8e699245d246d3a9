// Thumbnails of camera-size JPEG pictures: CPictrueSaveManager::ResizePicture
// into the 90 x 90 thumbnail box against ImageMagick's `convert -thumbnail`
// (one process per picture) and libvips' `vipsthumbnail` (one process over
// all the pictures of a round, VIPS_CONCURRENCY=1, shrink-on-load) on the
// same files. The pictures are split into rounds; in each round the three
// take turns in a rotating order, and every ratio is taken round by round
// and printed as min/median/max. Also our peak memory and the peers'.
// Targets: >= 3.0 of convert, >= 1.0 of vipsthumbnail, our peak RSS < 32 MiB.
//
//   thumbnail_bench [count=1000] [width=4000] [height=3000] [rounds=5]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_util.h"
#include "core/picture_save.h"
#include "platform/image_codec.h"

namespace {

// A smooth scene with some detail, different per picture, like a photo
// rather than noise (which no camera produces).
plat::DecodedImage Scene(int w, int h, int seed) {
  plat::DecodedImage img;
  img.width = w;
  img.height = h;
  img.rgba.resize(static_cast<size_t>(w) * h * 4);
  uint32_t x = 2463534242u + static_cast<uint32_t>(seed) * 7919u;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = img.rgba.data() + static_cast<size_t>(y) * w * 4;
    for (int i = 0; i < w; ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      const int grain = static_cast<int>(x & 15) - 8;
      row[i * 4 + 0] = static_cast<uint8_t>(std::clamp((i * 255 / w + seed * 13) % 256 + grain, 0, 255));
      row[i * 4 + 1] = static_cast<uint8_t>(std::clamp((y * 255 / h + seed * 29) % 256 + grain, 0, 255));
      row[i * 4 + 2] = static_cast<uint8_t>(std::clamp(((i + y) / 16 % 2) * 120 + 60 + grain, 0, 255));
      row[i * 4 + 3] = 255;
    }
  }
  return img;
}

// Runs a program to its end; true when it exited with 0. Its peak memory
// (KiB) raises peakKiB.
bool RunTool(const std::vector<std::string>& args, long& peakKiB, bool oneThread = false) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    if (oneThread) ::setenv("VIPS_CONCURRENCY", "1", 1);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return false;
  peakKiB = std::max(peakKiB, usage.ru_maxrss);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Installed(const char* tool, const char* package) {
  if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0) return true;
  std::printf("installing %s\n", package);
  const std::string install = std::string("apt-get install -y -qq ") + package + " >/dev/null 2>&1 || sudo apt-get install -y -qq " +
                              package + " >/dev/null 2>&1";
  return std::system(install.c_str()) == 0;
}


int CountFiles(const std::filesystem::path& dir) {
  std::error_code ec;
  int n = 0;
  for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int width = argc > 2 ? std::atoi(argv[2]) : 4000;
  const int height = argc > 3 ? std::atoi(argv[3]) : 3000;
  const int rounds = std::min(count, argc > 4 ? std::atoi(argv[4]) : 5);
  if (count < 1 || width < 1 || height < 1 || rounds < 1) return 2;
  if (!Installed("convert", "imagemagick") || !Installed("vipsthumbnail", "libvips-tools")) return 2;
  const auto dir = std::filesystem::temp_directory_path() / ("thumbnail_bench_" + std::to_string(::getpid()));
  for (const char* sub : {"scenes", "in", "ours", "convert", "vips"}) std::filesystem::create_directories(dir / sub);
  plat::ImageCodecStartup();

  // Sixteen distinct scenes, encoded once in a child process (so that this
  // one's memory starts small); every picture is a link to one of them, so
  // the files come from the page cache for all three alike.
  std::printf("generating %d pictures of %dx%d\n", count, width, height);
  std::fflush(stdout);
  const int scenes = std::min(count, 16);
  const pid_t child = ::fork();
  if (child == 0) {
    std::vector<std::thread> workers;
    std::atomic<int> next{0};
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency() / 2); ++t)
      workers.emplace_back([&] {
        plat::ImageEncoderId jpeg;
        plat::FindImageEncoder("image/jpeg", jpeg);
        for (int i; (i = next++) < scenes;) {
          std::vector<uint8_t> encoded;
          plat::EncodeImage(Scene(width, height, i), jpeg, encoded);
          std::ofstream(dir / "scenes" / (std::to_string(i) + ".jpg"), std::ios::binary)
              .write(reinterpret_cast<const char*>(encoded.data()), static_cast<std::streamsize>(encoded.size()));
        }
      });
    for (auto& w : workers) w.join();
    ::_exit(0);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  uint64_t bytes = 0;
  for (int i = 0; i < count; ++i) {
    const auto scene = dir / "scenes" / (std::to_string(i % scenes) + ".jpg");
    std::filesystem::create_hard_link(scene, dir / "in" / ("IMG_" + std::to_string(i) + ".jpg"));
    bytes += std::filesystem::file_size(scene);
  }
  std::printf("%.1f MiB of JPEG, %d rounds\n", bytes / 1048576.0, rounds);

  bench::ResetPeak();
  const long baseKiB = bench::PeakKiB();
  long convertPeakKiB = 0, vipsPeakKiB = 0;
  double oursSeconds = 0, convertSeconds = 0, vipsSeconds = 0;
  bench::Figures vsConvert, vsVips;
  auto name = [](int i) { return "IMG_" + std::to_string(i) + ".jpg"; };
  for (int r = 0; r < rounds; ++r) {
    const int first = count * r / rounds, last = count * (r + 1) / rounds;
    const int n = last - first;
    double ours = 0, convert = 0, vips = 0;
    auto runOurs = [&] {
      const auto start = bench::Clock::now();
      for (int i = first; i < last; ++i)
        CPictrueSaveManager::ResizePicture((dir / "in" / name(i)).wstring(), (dir / "ours" / name(i)).wstring(), 90,
                                           90, false);
      ours = bench::Seconds(start, bench::Clock::now());
    };
    auto runConvert = [&] {
      const auto start = bench::Clock::now();
      for (int i = first; i < last; ++i)
        RunTool({"convert", (dir / "in" / name(i)).string(), "-thumbnail", "90x90", (dir / "convert" / name(i)).string()},
                convertPeakKiB);
      convert = bench::Seconds(start, bench::Clock::now());
    };
    auto runVips = [&] {
      std::vector<std::string> args = {"vipsthumbnail", "-s", "90x90", "-o", (dir / "vips" / "%s.jpg").string()};
      for (int i = first; i < last; ++i) args.push_back((dir / "in" / name(i)).string());
      const auto start = bench::Clock::now();
      RunTool(args, vipsPeakKiB, true);
      vips = bench::Seconds(start, bench::Clock::now());
    };
    // Each takes each place in the order as often as the rounds allow.
    const std::function<void()> order[3] = {runOurs, runVips, runConvert};
    for (int k = 0; k < 3; ++k) order[(r + k) % 3]();
    oursSeconds += ours;
    convertSeconds += convert;
    vipsSeconds += vips;
    vsConvert.values.push_back(convert / ours);
    vsVips.values.push_back(vips / ours);
    std::printf("  round %d: %d pictures; ours %.2f s, vipsthumbnail %.2f s, convert %.2f s\n", r + 1, n, ours, vips,
                convert);
    std::fflush(stdout);
  }
  const long peakKiB = bench::PeakKiB();

  plat::DecodedImage sample;
  plat::DecodeImageFile(dir / "ours" / "IMG_0.jpg", sample);
  const int oursOk = CountFiles(dir / "ours"), convertOk = CountFiles(dir / "convert"), vipsOk = CountFiles(dir / "vips");
  std::printf("ResizePicture:      %8.2f pictures/s (%d of %d written, %dx%d)\n", count / oursSeconds, oursOk, count,
              sample.width, sample.height);
  std::printf("vipsthumbnail:      %8.2f pictures/s (%d of %d written; VIPS_CONCURRENCY=1, one process a round)\n",
              count / vipsSeconds, vipsOk, count);
  std::printf("convert -thumbnail: %8.2f pictures/s (%d of %d written; one process a picture)\n", count / convertSeconds,
              convertOk, count);
  std::printf("ratio ours/convert min/median/max: %s (target >= 3.0)\n", vsConvert.Text().c_str());
  std::printf("ratio ours/vipsthumbnail min/median/max: %s (target >= 1.0)\n", vsVips.Text().c_str());
  std::printf("our peak memory: %.1f MiB (%.1f MiB above the start; target < 32 MiB); vipsthumbnail %.1f MiB, "
              "convert %.1f MiB\n",
              peakKiB / 1024.0, (peakKiB - baseKiB) / 1024.0, vipsPeakKiB / 1024.0, convertPeakKiB / 1024.0);
  plat::ImageCodecShutdown();
  std::filesystem::remove_all(dir);
  return oursOk == count ? 0 : 1;
}
