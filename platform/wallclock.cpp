/*
 * Gives the current time in milliseconds from the system's real-time clock, or a hand-set value
 * while an atomic flag selects it.
 */
#include "platform/wallclock.h"

#include <time.h>

#include <atomic>

namespace plat {

namespace {
std::atomic<bool> g_manual{false};
std::atomic<std::int64_t> g_manualValue{0};
}  // namespace

std::int64_t GetWallClockMillis() {
  if (g_manual.load(std::memory_order_acquire)) return g_manualValue.load(std::memory_order_acquire);
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void UseManualWallClock(std::int64_t millis) {
  // The value is stored before the flag, so a reader that sees the flag set cannot still get a
  // value from before this call.
  g_manualValue.store(millis, std::memory_order_release);
  g_manual.store(true, std::memory_order_release);
}

void SetManualWallClock(std::int64_t millis) { g_manualValue.store(millis, std::memory_order_release); }

void AdvanceManualWallClock(std::int64_t millis) {
  g_manualValue.fetch_add(millis, std::memory_order_acq_rel);
}

void UseRealWallClock() { g_manual.store(false, std::memory_order_release); }

}  // namespace plat
