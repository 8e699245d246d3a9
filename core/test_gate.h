#pragma once
// Test helper: a one-way latch that threads wait at until another opens it,
// without hanging a test forever.
#include <chrono>
#include <condition_variable>
#include <mutex>

class TestGate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  // False when the gate stayed shut for the whole limit.
  bool Wait(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, limit, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};
