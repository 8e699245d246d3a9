#pragma once
// The wall clock (calendar time) with a seam: tests set it by hand to drive
// time stamps and expiry, the way manual ticks drive the monotonic clock.

#include <cstdint>

#include "platform/export.h"

namespace plat {

// Milliseconds since 1970-01-01 UTC.
LUMORA_API std::int64_t GetWallClockMillis();

// While the manual wall clock is in use, GetWallClockMillis returns a value
// that only moves through SetManualWallClock and AdvanceManualWallClock.
LUMORA_API void UseManualWallClock(std::int64_t millis);
LUMORA_API void SetManualWallClock(std::int64_t millis);
LUMORA_API void AdvanceManualWallClock(std::int64_t millis);
LUMORA_API void UseRealWallClock();

}  // namespace plat
