/*
 * Exercises the per-thread message queue through its public calls and the window layer's seams:
 * posting, filtering, hooks, ticks, sent calls and timers. A queue belongs to one thread and goes
 * when that thread ends, so messages are taken on short-lived threads and none are left for the
 * next test. Promises order the steps between threads. The manual clock is shared by the process,
 * so tests that use it switch real ticks back on at the end.
 */
#include "platform/msgloop.h"
#include "platform/msgloop_seams.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace plat;

namespace {

// Runs fn on a fresh thread (with no queue until it asks for one) and waits.
template <class Fn>
void OnFreshThread(Fn fn) {
  // Callers capture locals by reference; joining before the return makes the thread's writes to
  // them visible. An ASSERT in fn leaves only fn, not the calling test.
  std::thread t(fn);
  t.join();
}

// Takes matching messages until a peek finds none, so the numbers come back in the order they were
// taken and the queue keeps what the filter left out.
std::vector<UINT> DrainNumbers(HWND filter = nullptr, UINT lo = 0, UINT hi = 0) {
  std::vector<UINT> out;
  MSG m;
  while (PeekMessageW(&m, filter, lo, hi, PM_REMOVE)) out.push_back(m.message);
  return out;
}

}  // namespace

// On Linux a process's first thread has a thread id equal to the process id, so getpid() gives the
// expected value without asking the library.
TEST(MessageLoopThreads, IdsAndMainThread) {
  // The test body runs on the process's first thread, recorded at load.
  EXPECT_EQ(GetMainThreadId(), static_cast<DWORD>(::getpid()));
  EXPECT_EQ(GetCurrentThreadId(), GetMainThreadId());
  DWORD other = 0;
  OnFreshThread([&] { other = GetCurrentThreadId(); });
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, GetMainThreadId());
}

TEST(MessageLoopPost, RefusedWithoutQueue) {
  // A thread that has not taken messages, an ended thread, id 0 and an id no
  // thread has: every post fails.
  std::promise<DWORD> idPromise;
  // Holds the thread alive and idle while its id is tested; if it ended early, the checks would
  // cover an ended thread instead of one without a queue.
  std::promise<void> release;
  std::thread idle([&] {
    idPromise.set_value(GetCurrentThreadId());
    release.get_future().wait();
  });
  const DWORD idleId = idPromise.get_future().get();
  EXPECT_FALSE(HasMessageQueue(idleId));
  EXPECT_FALSE(PostThreadMessageW(idleId, WM_USER, 0, 0));
  release.set_value();
  idle.join();

  DWORD endedId = 0;
  OnFreshThread([&] {
    EnsureMessageQueue();
    endedId = GetCurrentThreadId();
    EXPECT_TRUE(HasMessageQueue(endedId));
  });
  EXPECT_FALSE(HasMessageQueue(endedId));

  for (DWORD id : {endedId, DWORD{0}, DWORD{0x7FFFFFF0}})
    EXPECT_FALSE(PostThreadMessageW(id, WM_USER, 0, 0)) << id;
}

TEST(MessageLoopPost, GetReturnsInOrderWithFieldsAndQuit) {
  OnFreshThread([] {
    EnsureMessageQueue();
    const DWORD self = GetCurrentThreadId();
    ASSERT_TRUE(PostThreadMessageW(self, WM_USER + 1, 11, -1));
    // A number wider than 16 bits: cut to 16 it would come back as 0x03FF, and the check below
    // would fail.
    ASSERT_TRUE(PostThreadMessageW(self, 0x103FF, 22, 33));
    PostQuitMessage(7);

    MSG m;
    EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.hwnd, nullptr);
    EXPECT_EQ(m.message, WM_USER + 1);
    EXPECT_EQ(m.wParam, 11u);
    EXPECT_EQ(m.lParam, -1);
    EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.message, 0x103FFu);
    EXPECT_EQ(m.wParam, 22u);
    EXPECT_EQ(m.lParam, 33);
    EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 7u);
    // The queue is empty here, so this returns only if the null pointer is turned down before any
    // waiting.
    EXPECT_EQ(GetMessageW(nullptr, nullptr, 0, 0), -1);
  });
}

TEST(MessageLoopPost, GetBlocksUntilAnotherThreadPosts) {
  std::promise<DWORD> ready;
  UINT got = 0;
  std::thread receiver([&] {
    // The queue must exist before the id is handed out: a post that came first would fail, and the
    // receiver would then block for good.
    EnsureMessageQueue();
    ready.set_value(GetCurrentThreadId());
    MSG m;
    if (GetMessageW(&m, nullptr, 0, 0) > 0) got = m.message;
  });
  const DWORD id = ready.get_future().get();
  EXPECT_TRUE(PostThreadMessageW(id, WM_APP + 5, 0, 0));
  receiver.join();
  EXPECT_EQ(got, WM_APP + 5);
}

TEST(MessageLoopPeek, RemoveFlagAndFilters) {
  struct Case {
    const char* name;
    HWND hwnd;
    UINT lo, hi;
    std::vector<UINT> taken;  // in order, with PM_REMOVE
  };
  const std::vector<Case> cases = {
      {"all", nullptr, 0, 0, {WM_USER, WM_USER + 1, WM_APP, WM_TIMER}},
      {"thread messages only", kThreadMessagesOnly, 0, 0, {WM_USER, WM_USER + 1, WM_APP, WM_TIMER}},
      {"range", nullptr, WM_USER, WM_USER + 1, {WM_USER, WM_USER + 1}},
      {"single", nullptr, WM_APP, WM_APP, {WM_APP}},
      {"empty range", nullptr, 1, 2, {}},
      {"other window", reinterpret_cast<HWND>(0x1000), 0, 0, {}},
  };
  for (const Case& c : cases) {
    OnFreshThread([&] {
      EnsureMessageQueue();
      const DWORD self = GetCurrentThreadId();
      // WM_TIMER is posted last though its number is the lowest, so the expected lists prove queue
      // order and not numeric order. The range case takes 0x0400 and 0x0401 and leaves WM_APP,
      // then WM_TIMER.
      for (UINT n : {WM_USER, WM_USER + 1, WM_APP, WM_TIMER}) PostThreadMessageW(self, n, 0, 0);

      MSG m;
      if (!c.taken.empty()) {
        // Without PM_REMOVE the same message is seen again.
        ASSERT_TRUE(PeekMessageW(&m, c.hwnd, c.lo, c.hi, PM_NOREMOVE));
        EXPECT_EQ(m.message, c.taken.front()) << c.name;
        ASSERT_TRUE(PeekMessageW(&m, c.hwnd, c.lo, c.hi, PM_NOREMOVE));
        EXPECT_EQ(m.message, c.taken.front()) << c.name;
      } else {
        EXPECT_FALSE(PeekMessageW(&m, c.hwnd, c.lo, c.hi, PM_NOREMOVE)) << c.name;
      }
      EXPECT_EQ(DrainNumbers(c.hwnd, c.lo, c.hi), c.taken) << c.name;
      // Filtered-out messages are still there, in order.
      std::vector<UINT> rest;
      for (UINT n : {WM_USER, WM_USER + 1, WM_APP, WM_TIMER})
        if (std::find(c.taken.begin(), c.taken.end(), n) == c.taken.end()) rest.push_back(n);
      EXPECT_EQ(DrainNumbers(), rest) << c.name;
      EXPECT_FALSE(WaitMessageTimeout(0)) << c.name;
    });
  }
}

namespace {

// Hook procedures are plain function pointers without a context argument, so they find their
// test's log and their own handles through t_log. CallNextHookEx needs the handle to find the next
// hook.
struct HookLog {
  std::vector<std::string> calls;
  HHOOK first = nullptr;
  HHOOK second = nullptr;
};
// Points at a local of the test body, so it must be set before the first message is taken and
// cleared before that local goes away.
thread_local HookLog* t_log = nullptr;

LRESULT FirstHook(int code, WPARAM wParam, LPARAM lParam) {
  auto* m = reinterpret_cast<MSG*>(lParam);
  t_log->calls.push_back("first:" + std::to_string(m->message) + ":" + std::to_string(wParam));
  return CallNextHookEx(t_log->first, code, wParam, lParam);
}

// Installed last, so it runs first; it rewrites the message it sees.
LRESULT SecondHook(int code, WPARAM wParam, LPARAM lParam) {
  auto* m = reinterpret_cast<MSG*>(lParam);
  t_log->calls.push_back("second:" + std::to_string(m->message) + ":" + std::to_string(wParam));
  if (m->message == WM_USER + 9) m->lParam = 99;
  return CallNextHookEx(t_log->second, code, wParam, lParam);
}

LRESULT UnusedHook(int, WPARAM, LPARAM) { return 0; }

}  // namespace

TEST(MessageLoopHooks, ChainRunsNewestFirstWithRemoveFlag) {
  OnFreshThread([] {
    HookLog log;
    t_log = &log;
    const DWORD self = GetCurrentThreadId();
    log.first = SetWindowsHookExW(WH_GETMESSAGE, FirstHook, GetModuleHandleW(nullptr), self);
    ASSERT_NE(log.first, nullptr);
    // Installing on itself gave the thread its queue.
    EXPECT_TRUE(HasMessageQueue(self));
    log.second = SetWindowsHookExW(WH_GETMESSAGE, SecondHook, nullptr, self);
    ASSERT_NE(log.second, nullptr);

    PostThreadMessageW(self, WM_USER + 9, 0, 1);
    MSG m;
    // The peek leaves the message queued, so the chain runs twice for it, once with flag 0 and
    // once with 1, giving the four log entries below.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
    ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.lParam, 99);  // the hook's change reaches the taker
    const std::string n = std::to_string(WM_USER + 9);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"second:" + n + ":0", "first:" + n + ":0",
                                                   "second:" + n + ":1", "first:" + n + ":1"}));

    log.calls.clear();
    EXPECT_TRUE(UnhookWindowsHookEx(log.second));
    EXPECT_FALSE(UnhookWindowsHookEx(log.second));
    PostThreadMessageW(self, WM_USER, 0, 0);
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(log.calls, (std::vector<std::string>{"first:" + std::to_string(WM_USER) + ":1"}));
    EXPECT_TRUE(UnhookWindowsHookEx(log.first));
    t_log = nullptr;
  });
}

TEST(MessageLoopHooks, InstallRules) {
  std::promise<DWORD> idPromise;
  std::promise<void> release;
  std::thread idle([&] {
    idPromise.set_value(GetCurrentThreadId());
    release.get_future().wait();
  });
  const DWORD idleId = idPromise.get_future().get();
  struct Case {
    const char* name;
    int id;
    HOOKPROC proc;
    DWORD thread;
  };
  // Each row breaks one rule and keeps its other fields acceptable, so a hook that is installed
  // after all points to the rule that failed.
  const Case refused[] = {
      {"other kind", 2, UnusedHook, GetCurrentThreadId()},
      {"no procedure", WH_GETMESSAGE, nullptr, GetCurrentThreadId()},
      {"every thread", WH_GETMESSAGE, UnusedHook, 0},
      {"thread without queue", WH_GETMESSAGE, UnusedHook, idleId},
  };
  for (const Case& c : refused)
    EXPECT_EQ(SetWindowsHookExW(c.id, c.proc, nullptr, c.thread), nullptr) << c.name;
  // Released after the loop, since the last row needs a live thread that has no queue.
  release.set_value();
  idle.join();
  EXPECT_FALSE(UnhookWindowsHookEx(nullptr));
}

TEST(MessageLoopTicks, ManualClockAndWrap) {
  // Ten below the 32-bit maximum: 25 ticks later the value is 0xFFFFFFFF + 15, whose low 32 bits
  // are 14.
  const std::uint64_t start = 0xFFFFFFFFull - 10;
  UseManualTicks(start);
  EXPECT_EQ(GetTickCount64(), start);
  EXPECT_EQ(GetTickCount(), 0xFFFFFFFFu - 10);
  AdvanceManualTicks(25);
  EXPECT_EQ(GetTickCount64(), start + 25);
  EXPECT_EQ(GetTickCount(), 14u);  // the 32-bit form wrapped, the 64-bit one did not
  UseRealTicks();
  const std::uint64_t a = GetTickCount64();
  const std::uint64_t b = GetTickCount64();
  EXPECT_LE(a, b);
}

TEST(MessageLoopModules, Bases) {
  const auto exe = reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));
  EXPECT_NE(exe, 0u);
  EXPECT_EQ(GetModuleHandleW(L"other"), nullptr);
  // A function of this test program lies in the executable.
  EXPECT_EQ(GetModuleBase(reinterpret_cast<const void*>(&DrainNumbers)), exe);
}

namespace {

// A call that records where it ran, or that it was abandoned.
class RecordingCall : public plat::queue::SentCall {
 public:
  // Atomic because the target thread writes these while the sender's wait reads them. ranOn and
  // abandoned are stored before done, so a sender that sees done also sees the outcome.
  std::atomic<DWORD> ranOn{0};
  std::atomic<bool> abandoned{false};
  std::atomic<bool> done{false};
  void Run() override {
    ranOn = GetCurrentThreadId();
    Finish();
  }
  void Abandon() override {
    abandoned = true;
    Finish();
  }

 private:
  // Sets done before waking: WaitForReply tests its condition after a wake-up, so a wake sent
  // first could find done still false and leave the sender waiting.
  void Finish() {
    done = true;
    plat::queue::WakeThread(senderThread);
  }
};

}  // namespace

TEST(MessageLoopSentCalls, RunWhileTheTargetWaitsAndAreAbandonedWhenItEnds) {
  // The target takes no posted message: the call runs inside its wait.
  std::promise<DWORD> ready;
  std::promise<void> left;
  std::promise<void> release;
  std::thread target([&] {
    EnsureMessageQueue();
    ready.set_value(GetCurrentThreadId());
    MSG m;
    GetMessageW(&m, nullptr, 0, 0);  // ends with the WM_QUIT below
    left.set_value();
    release.get_future().wait();  // then stops taking anything
  });
  const DWORD id = ready.get_future().get();
  auto first = std::make_shared<RecordingCall>();
  // Set before queueing, as the target may run the call at once and Finish needs the id to wake
  // this thread.
  first->senderThread = GetCurrentThreadId();
  ASSERT_TRUE(plat::queue::QueueSentCall(id, first));
  EXPECT_TRUE(plat::queue::WaitForReply([&] { return first->done.load(); }, UINT64_MAX));
  EXPECT_EQ(first->ranOn, id);
  PostThreadMessageW(id, WM_QUIT, 0, 0);
  // Waits until the target is out of GetMessageW; otherwise the second call could still be run
  // there instead of being abandoned.
  left.get_future().wait();
  // Queued for a thread that ends without looking: abandoned, so the
  // waiting sender goes on.
  auto second = std::make_shared<RecordingCall>();
  second->senderThread = GetCurrentThreadId();
  ASSERT_TRUE(plat::queue::QueueSentCall(id, second));
  release.set_value();
  EXPECT_TRUE(plat::queue::WaitForReply([&] { return second->done.load(); }, UINT64_MAX));
  target.join();
  EXPECT_TRUE(second->abandoned);
  EXPECT_EQ(second->ranOn, 0u);
  EXPECT_FALSE(plat::queue::QueueSentCall(id, std::make_shared<RecordingCall>()));
}

TEST(MessageLoopTimers, ThreadTimersOnTheDrivenClock) {
  OnFreshThread([] {
    // Switched before SetTimer so the due time is counted from 5000: the timer is not due at 5099
    // and is due at 5100.
    UseManualTicks(5000);
    // Static because a TimerProc is a plain function pointer, so its lambda cannot capture; the
    // reset keeps a repeated run from starting with an old count.
    static int fired = 0;
    fired = 0;
    const DWORD self = GetCurrentThreadId();
    const UINT_PTR id = plat::queue::SetTimer(self, nullptr, 0, 100, [](HWND, UINT, UINT_PTR, DWORD) { ++fired; });
    ASSERT_NE(id, 0u);
    MSG m;
    AdvanceManualTicks(99);
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    AdvanceManualTicks(1);
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(m.wParam, id);
    DispatchMessageW(&m);
    EXPECT_EQ(fired, 1);
    // A forged WM_TIMER naming a procedure no timer has is not followed.
    m.lParam = reinterpret_cast<LPARAM>(+[](HWND, UINT, UINT_PTR, DWORD) { fired += 100; });
    DispatchMessageW(&m);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(plat::queue::KillTimer(self, nullptr, id));
    AdvanceManualTicks(1000);
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    UseRealTicks();
  });
}
