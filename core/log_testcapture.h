#pragma once
// Test helper: keeps every line written to the library's log channel while
// it lives, at every level, and lets a test read them as lines or as one
// UTF-8 text.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/strutil.h"

class ScopedLogCapture {
 public:
  ScopedLogCapture() : writer_(std::make_shared<Writer>()), level_(GetLogLevel()) {
    CLogDispatcher& d = CLogDispatcher::Get();
    d.StartThread();
    // A channel the capture makes prefixes the level only, so lines compare
    // exactly; one that exists (a log file's) keeps its own prefixes.
    const bool fresh = !d.HasChannel(kLogChannel);
    added_ = d.AddLogger(kLogChannel, writer_) && (!fresh || d.SetChannelFlags(kLogChannel, LOG_PREFIX_LEVEL));
    SetLogLevel(LOG_LEVEL_DEBUG);
  }
  ~ScopedLogCapture() {
    CLogDispatcher& d = CLogDispatcher::Get();
    d.WaitIdle(kWait);
    d.RemoveLogger(kLogChannel, writer_, false);
    SetLogLevel(level_);
  }
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

  bool Added() const { return added_; }
  // The lines written so far, once the writer has caught up (empty when it
  // does not in time).
  std::vector<std::wstring> Lines() const {
    if (!CLogDispatcher::Get().WaitIdle(kWait)) return {};
    std::lock_guard<std::mutex> lock(writer_->m);
    return writer_->lines;
  }
  // The same lines as one text.
  std::string Text() const {
    std::string text;
    for (const std::wstring& line : Lines()) text += WideToUtf8(line);
    return text;
  }

 private:
  static constexpr std::chrono::seconds kWait{20};

  struct Writer : CLoggerBase {
    void Write(const LogLine& line) override {
      std::lock_guard<std::mutex> lock(m);
      lines.push_back(line.text);
    }
    std::mutex m;
    std::vector<std::wstring> lines;
  };
  std::shared_ptr<Writer> writer_;
  int level_;
  bool added_ = false;
};
