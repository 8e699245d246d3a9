#pragma once
// Transfer speed over a sliding window: byte counts go in as they move, the
// average in bytes per second comes out. No lock: the owner serialises calls.

#include <cstdint>
#include <deque>
#include <functional>
#include <utility>

#include "core/export.h"

class LUMORA_API CSpeedMeter {
 public:
  // A 32-bit millisecond tick; differences stay right when it wraps.
  using TickSource = std::function<uint32_t()>;

  CSpeedMeter();
  // For tests: a clock the caller drives.
  explicit CSpeedMeter(TickSource ticks);

  // Empties the meter; the window is seconds x 1000 ms (30 s for 0).
  void Reset(uint16_t window_seconds);
  void AddBytes(uint64_t bytes);
  // Bytes per second over the window; 0 when nothing was added.
  uint64_t GetSpeed();

  // The milliseconds since system start that the meter uses by default.
  static uint32_t SystemTicks();

 private:
  uint32_t Now() const { return ticks_(); }
  void Trim(uint32_t now);

  TickSource ticks_;
  std::deque<std::pair<uint32_t, uint64_t>> samples_;  // (tick, bytes), oldest first
  uint32_t window_start_ = 0;
  uint32_t window_ms_ = 30000;
  uint64_t total_ = 0;
};
