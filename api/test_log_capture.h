#pragma once
// Test helper: collects what the library logs on its channel while it lives.
// Included by tests only.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "core/log.h"
#include "core/strutil.h"

namespace {

// Collects the log lines of channel 1 while it lives.
class LogCapture : public CLoggerBase {
 public:
  void Write(const LogLine& line) override {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ += WideToUtf8(line.text);
  }
  std::string Text() {
    CLogDispatcher::Get().WaitIdle(std::chrono::seconds(20));
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

class ScopedLogCapture {
 public:
  ScopedLogCapture() : capture_(std::make_shared<LogCapture>()), level_(GetLogLevel()) {
    CLogDispatcher::Get().StartThread();
    CLogDispatcher::Get().AddLogger(kLogChannel, capture_);
    SetLogLevel(LOG_LEVEL_DEBUG);
  }
  ~ScopedLogCapture() {
    CLogDispatcher::Get().WaitIdle(std::chrono::seconds(20));
    CLogDispatcher::Get().RemoveLogger(kLogChannel, capture_, false);
    SetLogLevel(level_);
  }
  std::string Text() { return capture_->Text(); }

 private:
  std::shared_ptr<LogCapture> capture_;
  int level_;
};

}  // namespace
