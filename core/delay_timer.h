#pragma once
// The delayed-event timer: one thread that posts event masks to reactor
// tasks when their due time comes, in due-time order.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "core/export.h"
#include "core/reactor_task.h"

class LUMORA_API CDelayTaskTimer {
 public:
  static CDelayTaskTimer& Get();

  // The process-wide timer comes from Get; tests may build their own.
  CDelayTaskTimer();
  ~CDelayTaskTimer();
  CDelayTaskTimer(const CDelayTaskTimer&) = delete;
  CDelayTaskTimer& operator=(const CDelayTaskTimer&) = delete;

  // Starts the timer thread unless it runs; its first pass fires what is
  // already due.
  void Start();
  // Ends the timer thread. Pending items stay and fire only if the timer is
  // started again.
  void Stop();

  // Posts (maskLow, maskHigh) to the task delayMs from now; the item keeps the
  // task alive until then. Items due at the same time fire in the order in
  // which they were scheduled.
  void Schedule(std::shared_ptr<CReactorTask> task, std::uint32_t delayMs, std::uint32_t maskLow,
                std::uint32_t maskHigh);
  // Removes every pending item of the task; whether any was removed.
  bool Cancel(const std::shared_ptr<CReactorTask>& task);

  // Makes the timer thread look at its list again (used when the clock was
  // moved by hand).
  void Wake();
  std::size_t GetPendingCount();

 private:
  struct Item {
    std::shared_ptr<CReactorTask> task;
    std::uint32_t maskLow;
    std::uint32_t maskHigh;
  };

  void ThreadMain();
  void SignalWake();

  std::recursive_mutex m_listLock;
  std::multimap<std::uint64_t, Item> m_pending;  // by due time; equal times keep insertion order

  std::mutex m_threadMutex;  // serialises Start and Stop
  std::thread m_thread;
  std::atomic<bool> m_stop{false};

  // The wake event (auto reset); it exists only while the timer is started.
  std::mutex m_wakeMutex;
  std::condition_variable m_wakeCv;
  bool m_wakeExists = false;
  bool m_wakeSignal = false;
};
