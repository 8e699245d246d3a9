#pragma once
// Reactor tasks: background jobs woken by event bits. All events that arrive
// before a run are merged and handled by one Run call on a runner thread of
// the task's pool.

#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>

#include "core/export.h"

class CTaskRunner;
class CTaskRunnerPool;

// Error values of the runtime, in the generic category.
constexpr int kTaskErrorRefused = 1;      // stopped task, no pool or runner
constexpr int kTaskErrorCancelled = 105;  // the task was stopped
inline std::error_code TaskRefusedError() {
  return std::error_code(kTaskErrorRefused, std::generic_category());
}
inline std::error_code TaskCancelledError() {
  return std::error_code(kTaskErrorCancelled, std::generic_category());
}

class LUMORA_API CReactorTask : public std::enable_shared_from_this<CReactorTask> {
 public:
  // Low-mask bit reserved for stopping; once set it stays set.
  static constexpr std::uint32_t kStopEvent = 2;

  CReactorTask();
  CReactorTask(const CReactorTask&) = delete;
  CReactorTask& operator=(const CReactorTask&) = delete;

  // Adds events and queues the task on a runner of its pool. Refused (error 1,
  // generic) once the stop bit is pending or when no runner takes the task;
  // the pending masks are then unchanged.
  virtual std::error_code PostEvent(std::uint32_t maskLow, std::uint32_t maskHigh);
  // Refused (error 1, generic) while the task is queued.
  virtual std::error_code SetRunnerPool(std::shared_ptr<CTaskRunnerPool> pool);
  virtual bool IsStopped();
  virtual ~CReactorTask();

  // Sets the stop bit and processes the task at once on the calling thread;
  // Run may then be entered here while a runner thread is still in it.
  virtual void Stop();

  // Hands all pending events to Run; called by the runner thread and by Stop.
  void Process();

 protected:
  // Events: low mask in the low 32 bits, high mask in the high 32 bits. The
  // default records "cancelled" when the stop bit is among them.
  virtual std::error_code Run(std::uint64_t events);

  std::error_code GetResult();
  void SetResult(const std::error_code& result);
  // Drops both pending masks, a pending stop included, so that the task
  // takes events again.
  void ClearPendingEvents();

  static std::uint32_t LowEvents(std::uint64_t events) { return static_cast<std::uint32_t>(events); }
  static std::uint32_t HighEvents(std::uint64_t events) {
    return static_cast<std::uint32_t>(events >> 32);
  }

  std::recursive_mutex m_taskLock;

 private:
  // Called with the task lock held.
  std::error_code Schedule();

  bool m_queued = false;
  std::uint32_t m_pendingLow = 0;
  std::uint32_t m_pendingHigh = 0;
  std::shared_ptr<CTaskRunner> m_runner;
  std::shared_ptr<CTaskRunnerPool> m_pool;
  std::error_code m_result{0, std::system_category()};
};
