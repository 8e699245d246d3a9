#include "core/speed_meter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A meter on a clock the test moves by hand.
struct ManualClock {
  uint32_t now = 0;
  CSpeedMeter Meter() {
    return CSpeedMeter([this] { return now; });
  }
};

TEST(SpeedMeter, SpeedOverTheWindow) {
  struct Step {
    uint32_t at;       // clock when the step runs
    uint64_t add;      // bytes added (0: none)
    int64_t expected;  // speed read afterwards (-1: not read)
  };
  struct Case {
    const char* what;
    uint32_t start;
    uint16_t window_s;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"empty meter reads 0", 1000, 5, {{1000, 0, 0}, {9000, 0, 0}}},
      {"no time elapsed gives the total", 50, 5, {{50, 1234, 1234}}},
      {"one megabyte over two seconds", 0, 30, {{0, 0, -1}, {2000, 1000000, 500000}}},
      {"remainder dropped", 0, 30, {{3000, 1000, 333}}},
      {"burst then idle within window", 0, 30,
       {{100, 300, -1}, {600, 300, -1}, {900, 400, -1}, {10000, 0, 100}}},
      // At 7000 the first sample (tick 1000) is more than 5 s old: it leaves,
      // the window starts at its tick and only the newer sample counts.
      {"old samples leave the window", 0, 5,
       {{1000, 5000, -1}, {2500, 3000, -1}, {7000, 0, 3000 * 1000 / 6000}}},
      // A pause longer than the window empties the meter.
      {"long pause empties", 0, 5, {{500, 8000, -1}, {20000, 0, 0}}},
      {"clock wraps", 0xFFFFF000u, 30, {{0xFFFFF000u + 2000u, 1000000, 500000}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ManualClock clock{c.start};
    CSpeedMeter meter = clock.Meter();
    meter.Reset(c.window_s);
    for (const auto& s : c.steps) {
      clock.now = s.at;
      if (s.add) meter.AddBytes(s.add);
      if (s.expected >= 0) {
        EXPECT_EQ(meter.GetSpeed(), static_cast<uint64_t>(s.expected)) << s.at;
      }
    }
  }
}

TEST(SpeedMeter, WindowLengthAndReset) {
  struct Case {
    uint16_t seconds;
    uint32_t window_ms;
  };
  for (auto c : std::vector<Case>{{0, 30000}, {5, 5000}, {1, 1000}, {65535, 65535000u}}) {
    ManualClock clock;
    CSpeedMeter meter = clock.Meter();
    meter.Reset(c.seconds);
    meter.AddBytes(1000000000);
    // Still inside the window at its very end: the sample counts.
    clock.now = c.window_ms;
    EXPECT_GT(meter.GetSpeed(), 0u) << c.seconds;
    // One moment later it has left.
    clock.now = c.window_ms + 1;
    EXPECT_EQ(meter.GetSpeed(), 0u) << c.seconds;
  }
  ManualClock clock{100};
  CSpeedMeter meter = clock.Meter();
  meter.Reset(10);
  meter.AddBytes(5000);
  clock.now = 1100;
  EXPECT_EQ(meter.GetSpeed(), 5000u);
  meter.Reset(10);
  EXPECT_EQ(meter.GetSpeed(), 0u);
}

TEST(SpeedMeter, SamplesMergeWithinASecond) {
  // Merged samples keep the speed right after a later trim: the bytes of a
  // burst leave the window together, with the burst's last tick.
  ManualClock clock;
  CSpeedMeter meter = clock.Meter();
  meter.Reset(2);
  for (uint32_t t = 0; t <= 1000; t += 100) {
    clock.now = t;
    meter.AddBytes(100);  // all within a second of the window start: one sample
  }
  clock.now = 3000;       // 2000 ms after the merged sample's tick (1000): kept
  EXPECT_EQ(meter.GetSpeed(), 1100u * 1000u / 3000u);
  clock.now = 3001;       // now it is older than the window and leaves
  meter.AddBytes(300);
  EXPECT_EQ(meter.GetSpeed(), 300u * 1000u / 2001u);
}

TEST(SpeedMeter, HugeTotalsDoNotOverflow) {
  ManualClock clock;
  CSpeedMeter meter = clock.Meter();
  meter.Reset(30);
  const uint64_t big = UINT64_MAX / 100;
  meter.AddBytes(big);
  clock.now = 1000;
  EXPECT_EQ(meter.GetSpeed(), big);
  clock.now = 2000;
  EXPECT_EQ(meter.GetSpeed(), big / 2);
}

}  // namespace
