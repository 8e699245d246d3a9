/*
 * Gives threads a Win32-style message queue on Linux, with sent calls, posted messages, paint
 * requests and timers fetched by the owning thread. A queue is made when its thread first needs
 * one and is listed in a registry by thread id, where other threads find it to post or send. A
 * fetch loop reads the queue's generation, tries to take something, and sleeps in Wait only if the
 * generation has not moved since. Timers and time-outs run on a tick clock that can be driven by
 * hand, so moving it wakes the queues. Window work goes through the hooks given to SetWindowSeams.
 */
#include "platform/msgloop.h"

#include <dlfcn.h>
#include <link.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <map>

#include "platform/msgloop_seams.h"
#include "platform/thread_queue.h"

namespace plat {
namespace {
std::atomic<bool> g_manualTicks{false};
// Means something only while g_manualTicks is set; UseManualTicks stores the value before the
// flag, so a thread that sees the flag also sees the start value.
std::atomic<std::uint64_t> g_manualTickValue{0};
bool ManualTicks() { return g_manualTicks.load(std::memory_order_acquire); }
}  // namespace

namespace detail {
namespace {

constexpr UINT kPaintMessage = 0x000F;  // WM_PAINT
constexpr UINT kTimerMinimum = 10;      // shortest timer period (ms)

// The window layer's hooks; set once, never freed.
std::atomic<const WindowSeams*> g_seams{nullptr};

// The thread whose sent call the calling thread is running (0: none).
thread_local DWORD t_sender = 0;

// Live queues by thread id. Never destroyed: threads may still post while
// the process's static objects go away.
struct QueueRegistry {
  // Guards the map alone. Lookups copy the shared_ptr out and release this mutex before they use
  // the queue, so a queue stays alive for its user even if its thread ends meanwhile.
  std::mutex mutex;
  std::map<DWORD, std::shared_ptr<ThreadQueue>> queues;
};

QueueRegistry& Registry() {
  // Allocated and deliberately not deleted, which keeps it usable during static destruction.
  static QueueRegistry* registry = new QueueRegistry;
  return *registry;
}

// Owns the calling thread's queue; unregisters it when the thread ends, so a
// later thread that reuses the id starts without a queue.
struct ThreadQueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  ~ThreadQueueHolder() {
    // The main thread ends with the process: its queue stays, so what is
    // still posted to it stays reachable instead of being dropped.
    if (!queue || queue->ThreadId() == GetMainThreadId()) return;
    // The thread's windows go first, so nothing new is sent to them.
    if (const auto end = Seams().threadEnding) end(queue->ThreadId());
    // Closing comes before unregistering: a thread that already looked the queue up gets a refusal
    // from Post or QueueSent, and sent calls still waiting are abandoned instead of staying
    // unanswered.
    queue->Close();
    QueueRegistry& reg = Registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    auto it = reg.queues.find(queue->ThreadId());
    // Erases only this thread's own entry, as the id may already map to another queue.
    if (it != reg.queues.end() && it->second == queue) reg.queues.erase(it);
  }
};

thread_local ThreadQueueHolder t_holder;

// The hook chain being run on this thread, so CallNextHookEx can find the
// hook that follows the caller's.
struct HookPass {
  // Points at a snapshot held on the stack of RunGetMessageHooks, so it is valid only while that
  // pass runs.
  const std::vector<std::shared_ptr<HookRecord>>* chain;
  HookPass* outer;
};
thread_local HookPass* t_hookPass = nullptr;

// Running past the last hook is the normal end of a chain and yields 0, so CallNextHookEx can pass
// i + 1 without checking it.
LRESULT CallHookAt(const std::vector<std::shared_ptr<HookRecord>>& chain, size_t index, int code,
                   WPARAM wParam, LPARAM lParam) {
  if (index >= chain.size()) return 0;
  return chain[index]->proc(code, wParam, lParam);
}

}  // namespace

// Creates and registers the queue on first use. Only the owning thread reaches t_holder, so the
// test needs no lock; the registry write does, and it replaces any entry left under the same id.
std::shared_ptr<ThreadQueue> ThreadQueue::Current() {
  if (!t_holder.queue) {
    auto queue = std::make_shared<ThreadQueue>(GetCurrentThreadId());
    QueueRegistry& reg = Registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    reg.queues[queue->ThreadId()] = queue;
    t_holder.queue = queue;
  }
  return t_holder.queue;
}

std::shared_ptr<ThreadQueue> ThreadQueue::CurrentIfAny() { return t_holder.queue; }

std::shared_ptr<ThreadQueue> ThreadQueue::ForThread(DWORD threadId) {
  QueueRegistry& reg = Registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  auto it = reg.queues.find(threadId);
  return it == reg.queues.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<ThreadQueue>> ThreadQueue::All() {
  QueueRegistry& reg = Registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  std::vector<std::shared_ptr<ThreadQueue>> out;
  out.reserve(reg.queues.size());
  for (auto& [id, q] : reg.queues) out.push_back(q);
  return out;
}

ThreadQueue::~ThreadQueue() {
  if (m_wakeFd >= 0) ::close(m_wakeFd);
}

// Call with m_mutex held. The generation covers a waiter that has looked for work but is not
// asleep yet, the condition variable covers one asleep in Wait, and the eventfd covers one in
// poll. The write result is ignored: a write fails with a full counter only when the descriptor is
// already readable.
void ThreadQueue::WakeLocked() {
  ++m_generation;
  m_cv.notify_all();
  if (m_wakeFd >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof one);
  }
}

void ThreadQueue::Wake() {
  std::lock_guard<std::mutex> lock(m_mutex);
  WakeLocked();
}

std::uint64_t ThreadQueue::Generation() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_generation;
}

bool ThreadQueue::Post(const MSG& msg) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_closed) return false;
  m_posted.push_back(Posted{msg, ++m_seq});
  WakeLocked();
  return true;
}

// Puts a message ahead of everything posted, keeping sequence numbers ascending from front to
// back, which TryTake relies on to put a peeked message back. With a front of 7 the new one gets
// 6; an empty queue takes the next number as Post does.
bool ThreadQueue::PostFirst(const MSG& msg) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_closed) return false;
  const std::uint64_t seq = m_posted.empty() ? ++m_seq : m_posted.front().seq - 1;
  m_posted.push_front(Posted{msg, seq});
  WakeLocked();
  return true;
}

bool ThreadQueue::QueueSent(std::shared_ptr<queue::SentCall> call) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_closed || !call) return false;
  m_sent.push_back(std::move(call));
  WakeLocked();
  return true;
}

// Runs calls in arrival order until none is left, including those queued meanwhile. The mutex is
// released before each Run, so the call can post to or fetch from this same queue. Calls can nest
// that way, hence the saved and restored t_sender.
void ThreadQueue::RunSent() {
  for (;;) {
    std::shared_ptr<queue::SentCall> call;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_sent.empty()) return;
      call = std::move(m_sent.front());
      m_sent.pop_front();
    }
    const DWORD outer = t_sender;
    t_sender = call->senderThread;
    call->Run();
    t_sender = outer;
  }
}

// Drops the window's posted messages except numbers in keepFirst..keepLast. A keepFirst of 0 means
// no exception, so everything for the window goes; without that test InRange would read 0, 0 as
// "all" and keep everything.
void ThreadQueue::RemoveFor(HWND hwnd, UINT keepFirst, UINT keepLast) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto it = m_posted.begin(); it != m_posted.end();) {
    if (it->msg.hwnd == hwnd && !(keepFirst && InRange(it->msg.message, keepFirst, keepLast))) it = m_posted.erase(it);
    else ++it;
  }
}

bool ThreadQueue::HasPostedFor(HWND hwnd, UINT first, UINT last) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& p : m_posted)
    if (p.msg.hwnd == hwnd && InRange(p.msg.message, first, last)) return true;
  return false;
}

// Both bounds 0 means no filter; otherwise the range is inclusive, so 0 and 5 accept 0 to 5.
bool ThreadQueue::InRange(UINT number, UINT filterMin, UINT filterMax) {
  if (filterMin == 0 && filterMax == 0) return true;
  return number >= filterMin && number <= filterMax;
}

// A null filter accepts everything, thread messages included. For a window other than the filter
// itself the window layer decides; without its hook only an exact match counts.
bool ThreadQueue::MatchesWindow(HWND filter, HWND msgHwnd) {
  if (filter == nullptr) return true;
  if (filter == kThreadMessagesOnly) return msgHwnd == nullptr;
  if (msgHwnd == filter) return true;
  const WindowSeams& seams = Seams();
  return msgHwnd && seams.windowMatches && seams.windowMatches(filter, msgHwnd);
}

bool ThreadQueue::Matches(const MSG& msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  return MatchesWindow(hwnd, msg.hwnd) && InRange(msg.message, filterMin, filterMax);
}

// Tries sources in a fixed order: sent calls run first and are not returned, then posted messages,
// paint, and due timers. Paint and timer messages are built on demand instead of being queued, so
// they appear only when no posted message matches. Call it on the owning thread, since sent calls
// run here. Nothing found gives nullopt without waiting.
std::optional<MSG> ThreadQueue::TryTake(HWND hwnd, UINT filterMin, UINT filterMax, bool remove) {
  RunSent();
  const WindowSeams& seams = Seams();
  // Posted messages. The candidate leaves the queue while the layer looks at
  // it (its procedures may post); a peeked one goes back to its place.
  for (;;) {
    Posted found;
    bool have = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (auto it = m_posted.begin(); it != m_posted.end(); ++it) {
        if (!Matches(it->msg, hwnd, filterMin, filterMax)) continue;
        found = *it;
        m_posted.erase(it);
        have = true;
        break;
      }
    }
    if (!have) break;
    MSG msg = found.msg;
    // The hook gets a pointer to the copy and may change what the caller sees, while a peeked
    // message goes back as it was posted. A refusal drops the message even on a peek, and the
    // search starts again from the front because the queue may have changed while unlocked.
    if (seams.retrieved && !seams.retrieved(&msg, remove)) continue;  // dropped
    if (!remove) {
      std::lock_guard<std::mutex> lock(m_mutex);
      // The queue may have been closed while unlocked; then the message is still returned but not
      // put back. Otherwise its number finds its place: 4 goes between 3 and 5, and after any
      // lower number pushed to the front meanwhile.
      if (!m_closed) {
        auto at = m_posted.begin();
        while (at != m_posted.end() && at->seq < found.seq) ++at;
        m_posted.insert(at, found);
      }
    }
    return msg;
  }
  if (seams.nextPaint && hwnd != kThreadMessagesOnly && InRange(kPaintMessage, filterMin, filterMax)) {
    MSG msg;
    if (seams.nextPaint(hwnd, &msg)) return msg;
  }
  if (InRange(WM_TIMER, filterMin, filterMax)) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::uint64_t now = GetTickCount64();
    Timer* best = nullptr;
    for (Timer& t : m_timers) {
      if (t.due > now || !MatchesWindow(hwnd, t.hwnd)) continue;
      // The longest overdue timer wins, and on a tie the one earlier in the list, so a short
      // period cannot starve the others.
      if (!best || t.due < best->due) best = &t;
    }
    if (best) {
      MSG msg;
      msg.hwnd = best->hwnd;
      msg.message = WM_TIMER;
      msg.wParam = best->id;
      msg.lParam = reinterpret_cast<LPARAM>(best->proc);
      msg.time = static_cast<DWORD>(now);
      // The next due time counts from now, not from the old due time, so missed periods merge into
      // one message: period 100, due at 1000, taken at 1350 gives one WM_TIMER and then 1450. A
      // peek leaves the timer due.
      if (remove) best->due = now + best->elapse;
      return msg;
    }
  }
  return std::nullopt;
}

// Tells whether a fetch without filters would have something to look at. Sent calls are not
// counted, so WaitForWork runs them first. The paint hook is called after the mutex is released,
// and its message is discarded.
bool ThreadQueue::HasWork() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_posted.empty() || NextDueLocked() <= GetTickCount64()) return true;
  }
  const WindowSeams& seams = Seams();
  MSG msg;
  return seams.nextPaint && seams.nextPaint(nullptr, &msg);
}

// Call with m_mutex held. UINT64_MAX stands for "no timer", which lets callers take a plain
// minimum.
std::uint64_t ThreadQueue::NextDueLocked() const {
  std::uint64_t due = UINT64_MAX;
  for (const Timer& t : m_timers) due = std::min(due, t.due);
  return due;
}

// Sleeps until the generation leaves `seen`, the queue closes, untilTick or a timer falls due, or
// realMs real milliseconds pass (negative: no such limit). It may also return early, so callers
// must loop and look again.
void ThreadQueue::Wait(std::uint64_t seen, std::uint64_t untilTick, long long realMs) {
  void (*pump)(void*) = nullptr;
  void* ctx = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    pump = m_pump;
    ctx = m_pumpCtx;
  }
  // The pump runs first and unlocked, since it may post here; such a post moves the generation and
  // the check below then returns at once.
  if (pump) pump(ctx);

  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_generation != seen || m_closed) return;
  const std::uint64_t due = std::min(untilTick, NextDueLocked());
  const bool manual = ManualTicks();
  const std::uint64_t now = GetTickCount64();
  if (due <= now) return;
  // Milliseconds until something is due: the tick clock counts only when
  // it is real (a driven clock wakes every queue when it moves).
  long long timeout = -1;
  if (!manual && due != UINT64_MAX) timeout = static_cast<long long>(due - now);
  // The nearer limit wins: a timer due in 250 ms with realMs at 100 sleeps 100 ms. On a driven
  // clock only realMs can limit the sleep.
  if (realMs >= 0 && (timeout < 0 || realMs < timeout)) timeout = realMs;

  if (m_sourceFd >= 0) {
    pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {m_sourceFd, POLLIN, 0}};
    // A wake between this unlock and poll is not lost: WakeLocked has written to the eventfd,
    // which stays readable until drained.
    lock.unlock();
    const int ms = timeout < 0 ? -1 : static_cast<int>(std::min<long long>(timeout, INT32_MAX));
    ::poll(fds, 2, ms);
    std::uint64_t drained;
    // Drains the non-blocking eventfd until read fails, as a leftover count would make the next
    // poll return immediately. The source itself is left for the pump, which runs at the start of
    // the next Wait.
    while (::read(fds[0].fd, &drained, sizeof drained) > 0) {
    }
    return;
  }
  auto changed = [&] { return m_generation != seen || m_closed; };
  if (timeout < 0) m_cv.wait(lock, changed);
  else m_cv.wait_for(lock, std::chrono::milliseconds(timeout), changed);
}

// Renews the timer with the same window and id, or adds one. Periods are clamped, so 0 becomes 10
// ms. The return value is never 0 on success: window timers give their id, or 1 for id 0 and on
// renewal; thread timers give the id to use with KillTimer, which may differ from the one asked
// for.
UINT_PTR ThreadQueue::SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, queue::TimerProc proc) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_closed) return 0;
  const UINT elapse = std::clamp<UINT>(elapseMs, kTimerMinimum, 0x7FFFFFFF);
  const std::uint64_t due = GetTickCount64() + elapse;
  if (hwnd || id != 0) {
    for (Timer& t : m_timers) {
      if (t.hwnd == hwnd && t.id == id) {
        t.elapse = elapse;
        t.proc = proc;
        t.due = due;
        WakeLocked();
        return hwnd ? 1 : id;
      }
    }
  }
  if (!hwnd) {
    // A thread timer gets a fresh id unless it renews one of its own.
    do {
      id = m_nextThreadTimer++;
      // Zero is skipped when the counter wraps, because it means failure to the caller.
      if (m_nextThreadTimer == 0) m_nextThreadTimer = 1;
    } while (std::any_of(m_timers.begin(), m_timers.end(),
                         [&](const Timer& t) { return !t.hwnd && t.id == id; }));
  }
  m_timers.push_back(Timer{hwnd, id, elapse, proc, due});
  // Wakes the owner, which may be asleep until a later due time than this one.
  WakeLocked();
  return hwnd ? (id ? id : 1) : id;
}

bool ThreadQueue::KillTimer(HWND hwnd, UINT_PTR id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
    if (it->hwnd == hwnd && it->id == id) {
      m_timers.erase(it);
      // A WM_TIMER already taken is gone; nothing else is queued for it.
      return true;
    }
  }
  return false;
}

void ThreadQueue::KillTimersFor(HWND hwnd) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(),
                                [&](const Timer& t) { return t.hwnd == hwnd; }),
                 m_timers.end());
}

// Compares addresses only, so a procedure that came in through a message can be checked without
// being called.
bool ThreadQueue::HasTimerProc(HWND hwnd, UINT_PTR id, queue::TimerProc proc) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const Timer& t : m_timers)
    if (t.hwnd == hwnd && t.id == id) return t.proc == proc;
  return false;
}

void ThreadQueue::SetWaitSource(int fd, void (*pump)(void*), void* ctx) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The eventfd is made with the first source and kept until the queue is destroyed. If that
  // fails, no source or pump is set and Wait stays on the condition variable.
  if (fd >= 0 && m_wakeFd < 0) m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  m_sourceFd = fd < 0 || m_wakeFd < 0 ? -1 : fd;
  m_pump = m_sourceFd >= 0 ? pump : nullptr;
  m_pumpCtx = m_sourceFd >= 0 ? ctx : nullptr;
  WakeLocked();
}

void ThreadQueue::AddHook(const std::shared_ptr<HookRecord>& hook) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Newest first: the hook installed last runs first and decides whether the older ones run.
  m_hooks.insert(m_hooks.begin(), hook);
}

bool ThreadQueue::RemoveHook(const HookRecord* hook) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto it = m_hooks.begin(); it != m_hooks.end(); ++it) {
    if (it->get() == hook) {
      m_hooks.erase(it);
      return true;
    }
  }
  return false;
}

// Returns owning copies, so a hook removed during a pass stays alive until that pass ends.
std::vector<std::shared_ptr<HookRecord>> ThreadQueue::Hooks(int id) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::shared_ptr<HookRecord>> out;
  for (const auto& h : m_hooks)
    if (h->id == id) out.push_back(h);
  return out;
}

// Refuses further posts, sent calls and timers, and drops what is pending. m_closed is set under
// the same mutex those methods check it with, so nothing slips in after the clearing. Closing
// again finds nothing left to do.
void ThreadQueue::Close() {
  std::deque<std::shared_ptr<queue::SentCall>> abandoned;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = true;
    m_posted.clear();
    m_hooks.clear();
    m_timers.clear();
    m_sourceFd = -1;
    m_pump = nullptr;
    abandoned.swap(m_sent);
    WakeLocked();
  }
  // Done outside the mutex, so that code run by Abandon may use this queue.
  for (auto& call : abandoned) call->Abandon();
}

bool ThreadQueue::Closed() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_closed;
}

// Calls only the first hook; the others run only if each one calls CallNextHookEx. Hooks get the
// caller's message by pointer and can change it.
void RunGetMessageHooks(ThreadQueue& queue, UINT removeFlag, MSG* msg) {
  const auto chain = queue.Hooks(WH_GETMESSAGE);
  if (chain.empty()) return;
  // Passes form a stack: a hook that fetches messages itself starts an inner pass, and Restore
  // brings the outer one back, also when a hook throws.
  HookPass pass{&chain, t_hookPass};
  t_hookPass = &pass;
  struct Restore {
    HookPass* outer;
    ~Restore() { t_hookPass = outer; }
  } restore{pass.outer};
  CallHookAt(chain, 0, HC_ACTION, removeFlag, reinterpret_cast<LPARAM>(msg));
}

// Until SetWindowSeams is called this gives a default object, so callers need no null test on the
// result, only on the single hook they want.
const WindowSeams& Seams() {
  static const WindowSeams none;
  const WindowSeams* seams = g_seams.load(std::memory_order_acquire);
  return seams ? *seams : none;
}

}  // namespace detail

using detail::ThreadQueue;

DWORD GetCurrentThreadId() {
  thread_local const DWORD id = static_cast<DWORD>(::gettid());
  return id;
}

// Returns the id of whichever thread called first, which is why the constant below calls it at
// load.
DWORD GetMainThreadId() {
  static const DWORD id = GetCurrentThreadId();
  return id;
}

namespace {
// Recorded at load, on the loading thread.
[[maybe_unused]] const DWORD g_mainThreadAtLoad = GetMainThreadId();
}  // namespace

void EnsureMessageQueue() { ThreadQueue::Current(); }

bool HasMessageQueue(DWORD threadId) { return ThreadQueue::ForThread(threadId) != nullptr; }

// Fails when the target has no queue yet or its queue is closed; posting does not create one. The
// window is null, so DispatchMessageW ignores the message and the receiving loop must handle it
// itself.
BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto queue = ThreadQueue::ForThread(threadId);
  if (!queue) return 0;
  MSG m;
  m.hwnd = nullptr;
  m.message = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = GetTickCount();
  return queue->Post(m) ? 1 : 0;
}

void PostQuitMessage(int exitCode) {
  // Creates the queue if needed, since the post below would otherwise fail and the quit would be
  // lost.
  ThreadQueue::Current();
  PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

// Returns 1 for a message, 0 for WM_QUIT, and -1 for a null pointer or a closed queue, so callers
// should test for > 0 and not merely for non-zero.
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT msgFilterMin, UINT msgFilterMax) {
  if (!msg) return -1;
  auto queue = ThreadQueue::Current();
  for (;;) {
    // Must be read before TryTake: a message posted after a fruitless look then makes Wait return
    // at once instead of sleeping through it.
    const std::uint64_t seen = queue->Generation();
    if (auto taken = queue->TryTake(hwnd, msgFilterMin, msgFilterMax, true)) {
      *msg = *taken;
      detail::RunGetMessageHooks(*queue, PM_REMOVE, msg);
      // Tested after the hooks, because they may have changed the message.
      return msg->message == WM_QUIT ? 0 : 1;
    }
    if (queue->Closed()) return -1;
    queue->Wait(seen, UINT64_MAX);
  }
}

BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT msgFilterMin, UINT msgFilterMax, UINT removeMsg) {
  if (!msg) return 0;
  auto queue = ThreadQueue::Current();
  const UINT flag = (removeMsg & PM_REMOVE) ? PM_REMOVE : PM_NOREMOVE;
  auto taken = queue->TryTake(hwnd, msgFilterMin, msgFilterMax, flag == PM_REMOVE);
  if (!taken) return 0;
  *msg = *taken;
  // Hooks also run for a mere peek, so a message peeked and later removed passes them twice; the
  // flag tells them which case it is.
  detail::RunGetMessageHooks(*queue, flag, msg);
  return 1;
}

namespace {
// Waits for something to take, running sent calls meanwhile; realMs < 0
// waits without limit.
bool WaitForWork(long long realMs) {
  auto queue = ThreadQueue::Current();
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const std::uint64_t seen = queue->Generation();
    queue->RunSent();
    if (queue->HasWork()) return true;
    if (queue->Closed()) return false;
    long long left = -1;
    if (realMs >= 0) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
      // Measured on the steady clock, so the limit holds even while ticks are driven by hand. With
      // a limit of 50 and 20 ms spent, the next wait gets 30.
      left = realMs - spent;
      if (left <= 0) return false;
    }
    queue->Wait(seen, UINT64_MAX, left);
  }
}
}  // namespace

// Gives 0 only when the queue has been closed. A message peeked earlier and still queued counts as
// work, so this returns at once until it is removed.
BOOL WaitMessage() { return WaitForWork(-1) ? 1 : 0; }

bool WaitMessageTimeout(DWORD timeoutMs) { return WaitForWork(static_cast<long long>(timeoutMs)); }

BOOL TranslateMessage(const MSG* msg) {
  const auto translate = detail::Seams().translate;
  return msg && translate ? translate(msg) : 0;
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    // Only a procedure that a live timer of this thread really has is
    // called: lParam may come from anyone who posted a WM_TIMER.
    auto proc = reinterpret_cast<queue::TimerProc>(msg->lParam);
    auto queue = ThreadQueue::CurrentIfAny();
    // The check also covers a timer killed after its WM_TIMER was fetched: its procedure is not
    // called. A message that fails the check still goes to its window, if it has one.
    if (queue && queue->HasTimerProc(msg->hwnd, msg->wParam, proc)) {
      proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
      return 0;
    }
    if (!msg->hwnd) return 0;
  }
  if (!msg->hwnd) return 0;
  const auto dispatch = detail::Seams().dispatch;
  return dispatch ? dispatch(msg) : 0;
}

void SetWindowSeams(const WindowSeams& seams) {
  // Copied to the heap because the caller's object may be gone when other threads read it; the
  // release store pairs with the acquire load in Seams.
  detail::g_seams.store(new WindowSeams(seams), std::memory_order_release);
}

namespace queue {

bool QueueSentCall(DWORD threadId, std::shared_ptr<SentCall> call) {
  auto target = ThreadQueue::ForThread(threadId);
  return target && target->QueueSent(std::move(call));
}

void RunSentCalls() {
  if (auto queue = ThreadQueue::CurrentIfAny()) queue->RunSent();
}

// Serves calls sent to this thread while it waits, so two threads sending to each other do not
// block for good. Posted messages stay queued. Whoever makes done() true must do so before calling
// WakeThread. The time-out counts on the tick clock, and UINT64_MAX means no limit.
bool WaitForReply(const std::function<bool()>& done, std::uint64_t timeoutMs) {
  auto queue = ThreadQueue::Current();
  const std::uint64_t deadline =
      timeoutMs == UINT64_MAX ? UINT64_MAX : GetTickCount64() + timeoutMs;
  for (;;) {
    const std::uint64_t seen = queue->Generation();
    queue->RunSent();
    if (done()) return true;
    // Asks once more at the deadline, since the reply may have arrived after the check above.
    if (deadline != UINT64_MAX && GetTickCount64() >= deadline) return done();
    queue->Wait(seen, deadline);
  }
}

void WakeThread(DWORD threadId) {
  if (auto queue = ThreadQueue::ForThread(threadId)) queue->Wake();
}

DWORD CurrentSenderThread() { return detail::t_sender; }

bool Post(DWORD threadId, const MSG& msg) {
  auto target = ThreadQueue::ForThread(threadId);
  return target && target->Post(msg);
}

bool PostFirst(DWORD threadId, const MSG& msg) {
  auto target = ThreadQueue::ForThread(threadId);
  return target && target->PostFirst(msg);
}

void RemoveMessagesFor(DWORD threadId, HWND hwnd, UINT keepFirst, UINT keepLast) {
  if (auto target = ThreadQueue::ForThread(threadId)) target->RemoveFor(hwnd, keepFirst, keepLast);
}

bool HasPosted(DWORD threadId, HWND hwnd, UINT first, UINT last) {
  auto target = ThreadQueue::ForThread(threadId);
  return target && target->HasPostedFor(hwnd, first, last);
}

UINT_PTR SetTimer(DWORD threadId, HWND hwnd, UINT_PTR id, UINT elapseMs, TimerProc proc) {
  // Only the calling thread's own queue is created on demand; another thread must already have
  // one, or the result is 0.
  auto target = threadId == GetCurrentThreadId() ? ThreadQueue::Current()
                                                 : ThreadQueue::ForThread(threadId);
  return target ? target->SetTimer(hwnd, id, elapseMs, proc) : 0;
}

bool KillTimer(DWORD threadId, HWND hwnd, UINT_PTR id) {
  auto target = ThreadQueue::ForThread(threadId);
  return target && target->KillTimer(hwnd, id);
}

void KillTimersFor(DWORD threadId, HWND hwnd) {
  if (auto target = ThreadQueue::ForThread(threadId)) target->KillTimersFor(hwnd);
}

void SetWaitSource(int fd, void (*pump)(void* ctx), void* ctx) {
  ThreadQueue::Current()->SetWaitSource(fd, pump, ctx);
}

}  // namespace queue

// Supports only WH_GETMESSAGE on one named thread; anything else gives null. The handle is the
// address of the record, which the queue's hook list owns.
HHOOK SetWindowsHookExW(int idHook, HOOKPROC proc, HINSTANCE, DWORD threadId) {
  if (idHook != WH_GETMESSAGE || !proc || threadId == 0) return nullptr;
  std::shared_ptr<ThreadQueue> queue = threadId == GetCurrentThreadId()
                                           ? ThreadQueue::Current()
                                           : ThreadQueue::ForThread(threadId);
  if (!queue) return nullptr;
  auto hook = std::make_shared<detail::HookRecord>();
  hook->id = idHook;
  hook->proc = proc;
  hook->threadId = threadId;
  queue->AddHook(hook);
  return reinterpret_cast<HHOOK>(hook.get());
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  if (!hook) return 0;
  // The handle is only compared, never followed: it may be stale.
  detail::QueueRegistry& reg = detail::Registry();
  // The queues are copied out so that no queue's mutex is taken while the registry is locked.
  std::vector<std::shared_ptr<ThreadQueue>> queues;
  {
    std::lock_guard<std::mutex> lock(reg.mutex);
    for (auto& [id, q] : reg.queues) queues.push_back(q);
  }
  const auto* record = reinterpret_cast<const detail::HookRecord*>(hook);
  for (auto& q : queues)
    if (q->RemoveHook(record)) return 1;
  return 0;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
  const auto* record = reinterpret_cast<const detail::HookRecord*>(hook);
  if (detail::t_hookPass) {
    // Searches the snapshot of the innermost pass, not the live list, so a hook that has just
    // removed itself still finds its successor. In a chain A, B, C a call from B (index 1) runs C
    // at index 2, and a call from C reaches index 3 and gives 0.
    const auto& chain = *detail::t_hookPass->chain;
    for (size_t i = 0; i < chain.size(); ++i)
      if (chain[i].get() == record) return detail::CallHookAt(chain, i + 1, code, wParam, lParam);
    return 0;
  }
  // Outside a hook pass: continue along the calling thread's live chain.
  auto queue = ThreadQueue::CurrentIfAny();
  if (!queue) return 0;
  const auto chain = queue->Hooks(WH_GETMESSAGE);
  for (size_t i = 0; i < chain.size(); ++i)
    if (chain[i].get() == record) return detail::CallHookAt(chain, i + 1, code, wParam, lParam);
  return 0;
}

namespace {
// The base is the load offset plus the lowest loadable address: offset 0 with a segment at
// 0x400000 gives 0x400000, while a position-independent program whose lowest address is 0 gives
// the offset itself. Returning 1 stops the iteration after this first object.
int FindExecutableBase(dl_phdr_info* info, size_t, void* data) {
  // The first object reported is the executable.
  std::uintptr_t lowest = UINTPTR_MAX;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type == PT_LOAD && ph.p_vaddr < lowest) lowest = ph.p_vaddr;
  }
  if (lowest != UINTPTR_MAX) *static_cast<std::uintptr_t*>(data) = info->dlpi_addr + lowest;
  return 1;
}
}  // namespace

HMODULE GetModuleHandleW(const wchar_t* name) {
  // Only the executable can be asked for; a module name gives null.
  if (name) return nullptr;
  static const std::uintptr_t base = [] {
    std::uintptr_t b = 0;
    dl_iterate_phdr(FindExecutableBase, &b);
    return b;
  }();
  return reinterpret_cast<HMODULE>(base);
}

std::uintptr_t GetModuleBase(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info)) return 0;
  return reinterpret_cast<std::uintptr_t>(info.dli_fbase);
}

namespace {
// Wakes SleepTicks sleepers when the manual clock moves or is switched off.
std::mutex g_tickSleepMutex;
std::condition_variable g_tickSleepCv;

// Passing through the mutex before notifying matters: a sleeper that has just found its time not
// reached holds it until it really waits. Without this the notification could fall in that gap and
// be missed.
void WakeTickSleepers() {
  { std::lock_guard<std::mutex> lock(g_tickSleepMutex); }
  g_tickSleepCv.notify_all();
}
}  // namespace

std::uint64_t GetTickCount64() {
  if (g_manualTicks.load(std::memory_order_acquire))
    return g_manualTickValue.load(std::memory_order_acquire);
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Keeps the low 32 bits, so it wraps to 0 after about 49.7 days; compare such values by unsigned
// subtraction.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

namespace {
// Timers and time-outs count on the tick clock: a change of clock wakes every
// waiting thread so it looks again.
void WakeAllQueues() {
  for (auto& queue : ThreadQueue::All()) queue->Wake();
}
}  // namespace

void UseManualTicks(std::uint64_t start) {
  g_manualTickValue.store(start, std::memory_order_release);
  g_manualTicks.store(true, std::memory_order_release);
  WakeAllQueues();
}

void AdvanceManualTicks(std::uint64_t ms) {
  // The clock moves before anyone is woken, so woken threads see the new time. Queue waiters and
  // SleepTicks sleepers wait on different things, hence the two wakes.
  g_manualTickValue.fetch_add(ms, std::memory_order_acq_rel);
  WakeAllQueues();
  WakeTickSleepers();
}

void UseRealTicks() {
  g_manualTicks.store(false, std::memory_order_release);
  WakeAllQueues();
  WakeTickSleepers();
}

bool ManualTicksInUse() { return ManualTicks(); }

// On the manual clock this blocks until another thread moves the clock far enough or returns to
// real ticks. From 1000, a sleep of 50 is due at 1050: advancing by 30 leaves it asleep, a further
// 20 releases it. Calls sent to this thread are not run meanwhile.
void SleepTicks(std::uint32_t ms) {
  if (ms == 0) return;
  if (!ManualTicksInUse()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  const std::uint64_t due = GetTickCount64() + ms;
  std::unique_lock<std::mutex> lock(g_tickSleepMutex);
  g_tickSleepCv.wait(lock, [due] { return !ManualTicksInUse() || GetTickCount64() >= due; });
}

}  // namespace plat
