#pragma once
// Test helper: keeps every line written to the library's log channel while
// it lives (with the level prefix only), and lets a test read them.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/log.h"

class ScopedLogCapture {
 public:
  ScopedLogCapture() : writer_(std::make_shared<Writer>()) {
    CLogDispatcher& d = CLogDispatcher::Get();
    added_ = d.AddLogger(kLogChannel, writer_) && d.SetChannelFlags(kLogChannel, LOG_PREFIX_LEVEL);
  }
  ~ScopedLogCapture() { CLogDispatcher::Get().RemoveLogger(kLogChannel, nullptr, true); }
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

  bool Added() const { return added_; }
  // The lines written so far, once the writer has caught up (empty when it
  // does not within ten seconds).
  std::vector<std::wstring> Lines() const {
    if (!CLogDispatcher::Get().WaitIdle(std::chrono::seconds(10))) return {};
    std::lock_guard<std::mutex> lock(writer_->m);
    return writer_->lines;
  }

 private:
  struct Writer : CLoggerBase {
    void Write(const LogLine& line) override {
      std::lock_guard<std::mutex> lock(m);
      lines.push_back(line.text);
    }
    std::mutex m;
    std::vector<std::wstring> lines;
  };
  std::shared_ptr<Writer> writer_;
  bool added_ = false;
};
