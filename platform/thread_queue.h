#pragma once
// The per-thread queue behind the message-loop calls of msgloop.h. Kept in
// its own header so window support (procedures, messages sent across
// threads, timers) can be built on the same queue.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/msgloop.h"

namespace plat::detail {

struct HookRecord {
  int id = 0;
  HOOKPROC proc = nullptr;
  DWORD threadId = 0;
};

class ThreadQueue {
 public:
  explicit ThreadQueue(DWORD threadId) : m_threadId(threadId) {}

  DWORD ThreadId() const { return m_threadId; }

  // The calling thread's queue, created on demand.
  static std::shared_ptr<ThreadQueue> Current();
  // The calling thread's queue when it has one.
  static std::shared_ptr<ThreadQueue> CurrentIfAny();
  // A thread's queue; empty when that thread has none.
  static std::shared_ptr<ThreadQueue> ForThread(DWORD threadId);

  // Appends a message and wakes a waiting taker. False once the queue is closed.
  bool Post(const MSG& msg);

  // The first message matching the filter, removed when `remove` is set.
  // With `wait` blocks until one arrives (or the queue is closed).
  std::optional<MSG> Take(HWND hwnd, UINT filterMin, UINT filterMax, bool remove, bool wait);

  // Waits until the queue holds any message; false on time-out
  // (timeoutMs < 0 waits without time-out).
  bool WaitForMessage(long long timeoutMs);

  // Hook chain, newest first.
  void AddHook(const std::shared_ptr<HookRecord>& hook);
  bool RemoveHook(const HookRecord* hook);
  std::vector<std::shared_ptr<HookRecord>> Hooks(int id) const;

  // Refuses further posts and drops what is queued (thread end).
  void Close();

 private:
  static bool Matches(const MSG& msg, HWND hwnd, UINT filterMin, UINT filterMax);

  const DWORD m_threadId;
  mutable std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<MSG> m_posted;
  std::vector<std::shared_ptr<HookRecord>> m_hooks;
  bool m_closed = false;
};

// Runs the calling thread's WH_GETMESSAGE chain for a message being taken.
void RunGetMessageHooks(ThreadQueue& queue, UINT removeFlag, MSG* msg);

}  // namespace plat::detail
