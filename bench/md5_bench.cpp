// CalcFileMd5 against md5sum on the same file, in one run. Prints both
// throughputs and the ratio (ours / md5sum). Usage:
//   md5_bench [file [size-MiB [rounds]]]
// A missing file is created with pseudo-random content of the given size
// (default 1024 MiB) and removed at the end.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/digest.h"
#include "core/strutil.h"
#include "core/xmlconfig.h"

namespace {

using Clock = std::chrono::steady_clock;

// Writes exactly `bytes` bytes in blocks of up to 1 MiB and returns false on any open, write or
// close failure. The fixed seed gives the same content for the same size on every run.
bool MakeFile(const std::string& path, uint64_t bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::mt19937_64 rng(12345);
  std::vector<uint64_t> block(1 << 17);  // 1 MiB
  for (uint64_t done = 0; done < bytes;) {
    for (auto& w : block) w = rng();
    // The last block is cut to what remains: for 2.5 MiB the writes are 1 MiB, 1 MiB and 512 KiB.
    size_t n = static_cast<size_t>(std::min<uint64_t>(bytes - done, block.size() * 8));
    if (std::fwrite(block.data(), 1, n, f) != n) {
      std::fclose(f);
      return false;
    }
    done += n;
  }
  // Buffered data may reach the disk only at close, so a full disk can first show up here.
  return std::fclose(f) == 0;
}

// Reads the file once so both sides start from the page cache.
void Warm(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return;
  std::vector<char> buf(1 << 20);
  // A short read ends the loop, be it end of file or an error; a size that is a multiple of 1 MiB
  // ends on a read of 0 bytes.
  while (std::fread(buf.data(), 1, buf.size(), f) == buf.size()) {
  }
  std::fclose(f);
}

// Returns the elapsed seconds, or -1 on failure. The time includes starting the shell and md5sum.
double RunMd5sum(const std::string& path, std::string& digest) {
  std::string cmd = "md5sum '" + path + "'";
  auto t0 = Clock::now();
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char line[512] = {};
  if (!std::fgets(line, sizeof line, p)) line[0] = 0;
  // pclose waits for the command to exit, so the clock is read after it.
  int status = pclose(p);
  double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  if (status != 0) return -1;
  // The line is the digest, then the file name; an MD5 in hex takes 32 characters.
  digest.assign(line, std::min<size_t>(32, std::char_traits<char>::length(line)));
  return secs;
}

double RunOurs(const std::string& path, std::string& digest) {
  auto t0 = Clock::now();
  std::error_code ec = CalcFileMd5(Utf8ToWide(path), digest);
  double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  if (ec) return -1;
  // md5sum prints lowercase hex and main compares the strings exactly; this runs after the clock
  // has stopped.
  for (char& c : digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return secs;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = argc > 1 ? argv[1] : (std::filesystem::temp_directory_path() / "lumora-md5-bench.bin").string();
  uint64_t mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024;
  int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  bool created = false;
  if (!std::filesystem::exists(path)) {
    std::printf("creating %s (%llu MiB)\n", path.c_str(), static_cast<unsigned long long>(mib));
    if (!MakeFile(path, mib << 20)) {
      std::fprintf(stderr, "cannot create %s\n", path.c_str());
      return 2;
    }
    created = true;
  }
  // Taken from the file itself, since a file that already existed may not have the size in the
  // arguments.
  uint64_t bytes = std::filesystem::file_size(path);
  int delay = 0;
  GetXmlConfigInt(delay, L"md5_delay_time", L"transfercfg.xml");
  std::printf("file %s, %.1f MiB; md5_delay_time %d ms; best of %d rounds\n", path.c_str(), bytes / 1048576.0, delay,
              rounds);
  Warm(path);

  double bestTool = 1e30, bestOurs = 1e30;
  std::string toolDigest, ourDigest;
  for (int r = 0; r < rounds; ++r) {
    double t = RunMd5sum(path, toolDigest);
    double o = RunOurs(path, ourDigest);
    if (t < 0 || o < 0) {
      std::fprintf(stderr, "a run failed\n");
      return 2;
    }
    // The fastest round counts, as other load on the machine can only add time.
    bestTool = std::min(bestTool, t);
    bestOurs = std::min(bestOurs, o);
  }
  if (created) std::filesystem::remove(path);
  double mb = bytes / 1048576.0;
  // Both rates share the same size, so the ratio is md5sum's time over ours: 2.0 s against 2.5 s
  // gives 0.8.
  double toolRate = mb / bestTool, ourRate = mb / bestOurs;
  std::printf("md5sum       %s  %8.1f MiB/s\n", toolDigest.c_str(), toolRate);
  std::printf("CalcFileMd5  %s  %8.1f MiB/s\n", ourDigest.c_str(), ourRate);
  std::printf("ratio (CalcFileMd5 / md5sum): %.3f  (target >= 0.95)\n", ourRate / toolRate);
  if (toolDigest != ourDigest) {
    std::fprintf(stderr, "digests differ\n");
    return 1;
  }
  return 0;
}
