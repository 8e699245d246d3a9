// Thumbnails of camera-size JPEG pictures: CPictrueSaveManager::ResizePicture
// into the 90 x 90 thumbnail box against ImageMagick's `convert -thumbnail`
// on the same files, one after another, in one run. Prints pictures per
// second for both, their ratio (ours / convert) and our peak memory.
//
//   thumbnail_bench [count=1000] [width=4000] [height=3000]
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

bool RunConvert(const std::string& in, const std::string& out) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execlp("convert", "convert", in.c_str(), "-thumbnail", "90x90", out.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int width = argc > 2 ? std::atoi(argv[2]) : 4000;
  const int height = argc > 3 ? std::atoi(argv[3]) : 3000;
  if (count < 1 || width < 1 || height < 1) return 2;
  if (std::system("command -v convert >/dev/null 2>&1") != 0) {
    std::printf("installing imagemagick\n");
    if (std::system("apt-get install -y -qq imagemagick >/dev/null 2>&1 || sudo apt-get install -y -qq imagemagick") != 0)
      return 2;
  }
  const auto dir = std::filesystem::temp_directory_path() / ("thumbnail_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "in");
  std::filesystem::create_directories(dir / "ours");
  std::filesystem::create_directories(dir / "convert");
  plat::ImageCodecStartup();

  // Sixteen distinct scenes, encoded once, written under every name.
  std::printf("generating %d pictures of %dx%d\n", count, width, height);
  const int scenes = std::min(count, 16);
  std::vector<std::vector<uint8_t>> encoded(static_cast<size_t>(scenes));
  {
    std::vector<std::thread> workers;
    std::atomic<int> next{0};
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency() / 2); ++t)
      workers.emplace_back([&] {
        plat::ImageEncoderId jpeg;
        plat::FindImageEncoder("image/jpeg", jpeg);
        for (int i; (i = next++) < scenes;) plat::EncodeImage(Scene(width, height, i), jpeg, encoded[i]);
      });
    for (auto& w : workers) w.join();
  }
  uint64_t bytes = 0;
  for (int i = 0; i < count; ++i) {
    const auto& data = encoded[static_cast<size_t>(i % scenes)];
    std::ofstream(dir / "in" / ("IMG_" + std::to_string(i) + ".jpg"), std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    bytes += data.size();
  }
  encoded.clear();
  encoded.shrink_to_fit();
  std::printf("%.1f MiB of JPEG\n", bytes / 1048576.0);

  bench::ResetPeak();
  const long baseKiB = bench::PeakKiB();
  auto start = bench::Clock::now();
  int oursOk = 0;
  for (int i = 0; i < count; ++i) {
    const std::string name = "IMG_" + std::to_string(i) + ".jpg";
    const auto out = dir / "ours" / name;
    CPictrueSaveManager::ResizePicture((dir / "in" / name).wstring(), out.wstring(), 90, 90, false);
    if (std::filesystem::exists(out)) ++oursOk;
  }
  const double oursSeconds = bench::Seconds(start, bench::Clock::now());
  const long peakKiB = bench::PeakKiB();

  start = bench::Clock::now();
  int convertOk = 0;
  for (int i = 0; i < count; ++i) {
    const std::string name = "IMG_" + std::to_string(i) + ".jpg";
    if (RunConvert((dir / "in" / name).string(), (dir / "convert" / name).string())) ++convertOk;
  }
  const double convertSeconds = bench::Seconds(start, bench::Clock::now());

  plat::DecodedImage sample;
  plat::DecodeImageFile(dir / "ours" / "IMG_0.jpg", sample);
  const double ours = count / oursSeconds, theirs = count / convertSeconds;
  std::printf("ResizePicture:      %8.2f pictures/s (%d of %d written, %dx%d)\n", ours, oursOk, count, sample.width,
              sample.height);
  std::printf("convert -thumbnail: %8.2f pictures/s (%d of %d written)\n", theirs, convertOk, count);
  std::printf("ratio (ours / convert): %.2f (target >= 1.0)\n", ours / theirs);
  std::printf("our peak memory: %ld KiB (%ld KiB above the start)\n", peakKiB, peakKiB - baseKiB);
  plat::ImageCodecShutdown();
  std::filesystem::remove_all(dir);
  return oursOk == count ? 0 : 1;
}
