#pragma once
// What the benchmarks share: wall-clock seconds and the peak memory of the
// process.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Runs step(i) for at least `seconds` and 30 steps after 10 warm-up steps
// (i counts every call from 0); steps per second.
inline double StepsPerSecond(double seconds, const std::function<void(int)>& step) {
  for (int i = 0; i < 10; ++i) step(i);
  const auto start = Clock::now();
  int steps = 0;
  for (;;) {
    step(10 + steps);
    ++steps;
    const double spent = Seconds(start, Clock::now());
    if (steps >= 30 && spent >= seconds) return steps / spent;
  }
}

// Ratios of pairs, printed as min/median/max.
struct Figures {
  std::vector<double> values;
  void Add(double v) { values.push_back(v); }
  std::string Text() {
    if (values.empty()) return "n/a";
    std::sort(values.begin(), values.end());
    char text[96];
    std::snprintf(text, sizeof text, "%.2f/%.2f/%.2f", values.front(), values[values.size() / 2], values.back());
    return text;
  }
};

// Peak resident memory of this process in KiB (VmHWM).
inline long PeakKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Starts a new peak measurement (Linux: "5" resets VmHWM to the current RSS).
inline void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Starts the emulator binary beside this program with its demo seed (or the
// seed file given), data in dir/data and the client configuration written to
// dir/config; reads the addresses it prints ("name value" lines up to
// "ready") into `lines`. False when it could not start or named no service
// host.
inline bool StartEmulatorProcess(const std::filesystem::path& dir, pid_t& pid,
                                 std::map<std::string, std::string>& lines,
                                 const std::filesystem::path& seedFile = {}) {
  auto exe = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "lumora-emulator";
  int out[2];
  if (::pipe(out) != 0) return false;
  pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    std::string data = (dir / "data").string(), config = (dir / "config").string();
    if (seedFile.empty())
      ::execl(exe.c_str(), exe.c_str(), "--data", data.c_str(), "--config-out", config.c_str(), "--demo",
              static_cast<char*>(nullptr));
    else
      ::execl(exe.c_str(), exe.c_str(), "--data", data.c_str(), "--config-out", config.c_str(), "--seed",
              seedFile.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  FILE* f = ::fdopen(out[0], "r");
  char line[4096];
  while (std::fgets(line, sizeof line, f)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text == "ready") break;
    auto space = text.find(' ');
    if (space != std::string::npos) lines[text.substr(0, space)] = text.substr(space + 1);
  }
  std::fclose(f);
  return lines.count("orvane_api_ssl_host") != 0;
}

}  // namespace bench
