#pragma once
// The per-thread queue behind the message-loop calls of msgloop.h and the
// seams of msgloop_seams.h: posted messages, calls other threads queued for
// this one, timers, hooks, and an optional extra wait source (the X
// connection).

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/msgloop.h"
#include "platform/msgloop_seams.h"

namespace plat::detail {

struct HookRecord {
  int id = 0;
  HOOKPROC proc = nullptr;
  DWORD threadId = 0;
};

class ThreadQueue {
 public:
  explicit ThreadQueue(DWORD threadId) : m_threadId(threadId) {}
  ~ThreadQueue();

  DWORD ThreadId() const { return m_threadId; }

  // The calling thread's queue, created on demand.
  static std::shared_ptr<ThreadQueue> Current();
  // The calling thread's queue when it has one.
  static std::shared_ptr<ThreadQueue> CurrentIfAny();
  // A thread's queue; empty when that thread has none.
  static std::shared_ptr<ThreadQueue> ForThread(DWORD threadId);
  // Every live queue.
  static std::vector<std::shared_ptr<ThreadQueue>> All();

  // Appends a message and wakes the thread. False once the queue is closed.
  bool Post(const MSG& msg);
  bool PostFirst(const MSG& msg);
  bool QueueSent(std::shared_ptr<queue::SentCall> call);
  // Runs the queued calls on the calling (owning) thread.
  void RunSent();
  // Numbered in [keepFirst, keepLast] (when keepFirst is set): kept.
  void RemoveFor(HWND hwnd, UINT keepFirst = 0, UINT keepLast = 0);
  bool HasPostedFor(HWND hwnd, UINT first, UINT last);

  // One look for a message in priority order (queued calls run first). With
  // `remove` the message leaves the queue (timers restart).
  std::optional<MSG> TryTake(HWND hwnd, UINT filterMin, UINT filterMax, bool remove);
  // Whether anything could be taken now (posted, paint, due timer).
  bool HasWork();

  // Wake-ups: every change that may end a wait bumps the generation.
  std::uint64_t Generation() const;
  void Wake();
  // Waits until the generation differs from `seen`, a timer falls due, the
  // tick clock reaches `untilTick` (UINT64_MAX: no limit), `realMs` of real
  // time pass (negative: no limit) or the queue closes. Runs the wait
  // source's pump first.
  void Wait(std::uint64_t seen, std::uint64_t untilTick, long long realMs = -1);

  UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, queue::TimerProc proc);
  bool KillTimer(HWND hwnd, UINT_PTR id);
  void KillTimersFor(HWND hwnd);
  bool HasTimerProc(HWND hwnd, UINT_PTR id, queue::TimerProc proc) const;

  void SetWaitSource(int fd, void (*pump)(void*), void* ctx);

  // Hook chain, newest first.
  void AddHook(const std::shared_ptr<HookRecord>& hook);
  bool RemoveHook(const HookRecord* hook);
  std::vector<std::shared_ptr<HookRecord>> Hooks(int id) const;

  // Refuses further posts, drops what is queued and abandons queued calls
  // (thread end).
  void Close();
  bool Closed() const;

 private:
  struct Posted {
    MSG msg;
    std::uint64_t seq = 0;
  };
  struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT elapse = 0;
    queue::TimerProc proc = nullptr;
    std::uint64_t due = 0;
  };

  static bool MatchesWindow(HWND filter, HWND msgHwnd);
  static bool Matches(const MSG& msg, HWND hwnd, UINT filterMin, UINT filterMax);
  static bool InRange(UINT number, UINT filterMin, UINT filterMax);
  void WakeLocked();
  std::uint64_t NextDueLocked() const;

  const DWORD m_threadId;
  mutable std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<Posted> m_posted;
  std::uint64_t m_seq = std::uint64_t{1} << 62;  // room below for PostFirst
  std::deque<std::shared_ptr<queue::SentCall>> m_sent;
  std::vector<Timer> m_timers;
  UINT_PTR m_nextThreadTimer = 1;
  std::vector<std::shared_ptr<HookRecord>> m_hooks;
  std::uint64_t m_generation = 0;
  bool m_closed = false;
  // Extra wait source and the eventfd that wakes a poll on it.
  int m_sourceFd = -1;
  void (*m_pump)(void*) = nullptr;
  void* m_pumpCtx = nullptr;
  int m_wakeFd = -1;
};

// Runs the calling thread's WH_GETMESSAGE chain for a message being taken.
void RunGetMessageHooks(ThreadQueue& queue, UINT removeFlag, MSG* msg);

// The window layer's hooks (empty members when it is not loaded).
const WindowSeams& Seams();

}  // namespace plat::detail
