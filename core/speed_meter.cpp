/*
 * Bytes are kept as ticked samples with a running sum, and the speed is that sum over the time
 * since window_start_. GetSpeed trims expired samples before dividing, so the speed falls while
 * nothing moves. Ages are unsigned 32-bit differences, which survive a clock wrap.
 */
#include "core/speed_meter.h"

#include <time.h>

namespace {
constexpr uint32_t kDefaultWindowMs = 30000;
constexpr uint32_t kSampleMs = 1000;  // bytes within a second share one sample
}  // namespace

uint32_t CSpeedMeter::SystemTicks() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                               static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

CSpeedMeter::CSpeedMeter() : CSpeedMeter(&CSpeedMeter::SystemTicks) {}

CSpeedMeter::CSpeedMeter(TickSource ticks) : ticks_(std::move(ticks)) {
  if (!ticks_) ticks_ = &CSpeedMeter::SystemTicks;
  window_start_ = Now();
}

void CSpeedMeter::Reset(uint16_t window_seconds) {
  samples_.clear();
  total_ = 0;
  window_ms_ = window_seconds == 0 ? kDefaultWindowMs : window_seconds * 1000u;
  window_start_ = Now();
}

void CSpeedMeter::AddBytes(uint64_t bytes) {
  const uint32_t now = Now();
  total_ += bytes;
  if (!samples_.empty()) {
    // Age counts from the sample before the newest, because the newest tick moves with every merge
    // and a steady stream would otherwise never start another sample. With samples at 1000 and
    // 1400, bytes at 1900 merge; bytes at 2100 append.
    uint32_t reference =
        samples_.size() >= 2 ? samples_[samples_.size() - 2].first : window_start_;
    if (static_cast<uint32_t>(now - reference) <= kSampleMs) {
      samples_.back().first = now;
      samples_.back().second += bytes;
      return;
    }
  }
  samples_.emplace_back(now, bytes);
  if (static_cast<uint32_t>(now - window_start_) > window_ms_) Trim(now);
}

void CSpeedMeter::Trim(uint32_t now) {
  if (samples_.empty() || static_cast<uint32_t>(now - window_start_) <= window_ms_) return;
  while (!samples_.empty() && static_cast<uint32_t>(now - samples_.front().first) > window_ms_) {
    // The remaining bytes came after this tick, so the average now starts here.
    window_start_ = samples_.front().first;
    total_ -= samples_.front().second;
    samples_.pop_front();
  }
}

uint64_t CSpeedMeter::GetSpeed() {
  if (samples_.empty()) return 0;
  const uint32_t now = Now();
  Trim(now);
  const uint32_t elapsed = now - window_start_;
  if (elapsed == 0) return total_;
  // total x 1000 / elapsed without overflowing the product.
  return total_ / elapsed * 1000u + total_ % elapsed * 1000u / elapsed;
}
