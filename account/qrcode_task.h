#pragma once
// The poll of the QR-code sign-in: once a second it asks whether the code
// has been confirmed, until it is stopped.

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include "core/export.h"
#include "core/reactor_task.h"

class LUMORA_API QrCodeLoginResultTask : public CReactorTask {
 public:
  static constexpr std::uint32_t kEventStart = 1;
  static constexpr std::uint32_t kEventStop = 2;
  static constexpr std::uint32_t kEventPoll = 4;
  static constexpr std::uint32_t kPollIntervalMs = 1000;

  // A task on the default runner pool (pool 0).
  static std::shared_ptr<QrCodeLoginResultTask> New();
  ~QrCodeLoginResultTask() override;

  // Polls for this code from now on (switching from an earlier one).
  std::error_code StartPolling(const std::string& uuid, const std::string& timeStamp);
  // Forgets the code and ends the task.
  std::error_code StopPolling();

 protected:
  QrCodeLoginResultTask();
  // Event 1 or 4: one poll, and the next one a second later. Event 2: the
  // pending timer events are dropped. The result is 60000 once stopped.
  std::error_code Run(std::uint64_t events) override;

 private:
  std::error_code m_lastResult;
  bool m_stopped = false;
  std::string m_uuid;
  std::string m_timeStamp;
};
