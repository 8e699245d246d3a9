#pragma once
// What the benchmarks share: wall-clock seconds and the peak memory of the
// process.

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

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

}  // namespace bench
