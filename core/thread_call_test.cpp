#include "core/thread_call.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace plat;

namespace {

// Pumps the calling (main) thread's queue until pred holds; false on time-out.
bool PumpUntil(const std::function<bool()>& pred) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    if (pred()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    WaitMessageTimeout(10);
  }
}

// Takes every message queued now; the hook handles each one as it goes.
void PumpPending() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

class Manager : public CThreadExecute<Manager> {
 public:
  Manager() = default;
  // Copies the call-target part only, as the managers' copies do.
  Manager(const Manager& other) : CThreadExecute<Manager>(other) {}

  void Touch() { Record(0); }
  void Take(std::shared_ptr<int> value) { Record(value ? *value : -1); }
  void TakeRef(const std::shared_ptr<int>& value) { Record(value ? *value : -1); }
  // Runs on the main thread and makes and drops another call target there.
  void MakeAndDropTarget() {
    auto other = std::make_shared<Manager>();
    other->Touch();
    Record(1);
  }

  // A worker-thread method in the usual shape: hop to the main thread first.
  void Notify() {
    if (!IsMainThread()) {
      ExecuteOnMainThread(&Manager::Notify);
      return;
    }
    Record(2);
  }

  void AimAt(std::uint32_t threadId) { OverrideMainThreadId(threadId); }

  struct Call {
    int value;
    std::uint32_t thread;
  };
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
  }
  size_t CallCount() { return Calls().size(); }

 private:
  void Record(int v) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back({v, GetCurrentThreadId()});
  }
  std::mutex m_mutex;
  std::vector<Call> m_calls;
};

template <class Fn>
void OnWorker(Fn fn) {
  std::thread t(fn);
  t.join();
}

// A call with a bare target pointer and a flag set on destruction.
class ProbeCall : public IThreadCall {
 public:
  ProbeCall(CThreadExecuteBase* target, bool* ran, bool* destroyed)
      : m_target(target), m_ran(ran), m_destroyed(destroyed) {}
  ~ProbeCall() override { *m_destroyed = true; }
  void Execute() override { *m_ran = true; }
  CThreadExecuteBase* GetTarget() override { return m_target; }

 private:
  CThreadExecuteBase* m_target;
  bool* m_ran;
  bool* m_destroyed;
};

}  // namespace

TEST(MainThreadCalls, HookInstalledAtLoadOnTheMainThread) {
  EXPECT_NE(GetMainThreadHook(), nullptr);
  EXPECT_EQ(FindMainThreadId(), GetCurrentThreadId());
  EXPECT_TRUE(HasMessageQueue(GetCurrentThreadId()));
  auto mgr = std::make_shared<Manager>();
  EXPECT_TRUE(mgr->IsMainThread());
  bool onWorker = true;
  OnWorker([&] { onWorker = mgr->IsMainThread(); });
  EXPECT_FALSE(onWorker);
}

TEST(MainThreadCalls, WorkerCallsRunOnTheMainThreadInPostingOrder) {
  PumpPending();
  auto mgr = std::make_shared<Manager>();
  std::vector<int> results;
  OnWorker([&] {
    results.push_back(mgr->ExecuteOnMainThread(&Manager::Touch));
    results.push_back(mgr->ExecuteOnMainThread(&Manager::Take, std::make_shared<int>(41)));
    results.push_back(mgr->ExecuteOnMainThread(&Manager::TakeRef, std::make_shared<int>(42)));
    mgr->Notify();
    // Nothing ran yet: the work waits for the main thread's loop.
    EXPECT_EQ(mgr->CallCount(), 0u);
  });
  EXPECT_EQ(results, (std::vector<int>{1, 1, 1}));
  ASSERT_TRUE(PumpUntil([&] { return mgr->CallCount() == 4; }));
  const auto calls = mgr->Calls();
  EXPECT_EQ(calls[0].value, 0);
  EXPECT_EQ(calls[1].value, 41);
  EXPECT_EQ(calls[2].value, 42);
  EXPECT_EQ(calls[3].value, 2);
  for (const auto& c : calls) EXPECT_EQ(c.thread, GetMainThreadId());
  // The calls held the manager; they are gone now.
  EXPECT_EQ(mgr.use_count(), 1);
}

TEST(MainThreadCalls, CallsForTargetsThatAreNotLiveAreDropped) {
  PumpPending();
  // A copy owned by a shared pointer is never registered.
  auto live = std::make_shared<Manager>();
  auto copy = std::make_shared<Manager>(*live);
  OnWorker([&] {
    EXPECT_EQ(copy->ExecuteOnMainThread(&Manager::Touch), 1);
    EXPECT_EQ(live->ExecuteOnMainThread(&Manager::Touch), 1);
  });
  // A call whose target was destroyed before the message was taken (the
  // live target below is made first, so it cannot reuse the address).
  auto target = std::make_unique<Manager>();
  bool ran = false, destroyed = false;
  {
    auto gone = std::make_unique<Manager>();
    auto* call = new ProbeCall(gone.get(), &ran, &destroyed);
    ASSERT_TRUE(PostThreadMessageW(GetMainThreadId(), kThreadCallMessage,
                                   GetThreadCallModuleBase(), reinterpret_cast<LPARAM>(call)));
  }
  // And one whose target is alive, through the same path.
  bool liveRan = false, liveDestroyed = false;
  PostThreadMessageW(GetMainThreadId(), kThreadCallMessage, GetThreadCallModuleBase(),
                     reinterpret_cast<LPARAM>(new ProbeCall(target.get(), &liveRan, &liveDestroyed)));

  ASSERT_TRUE(PumpUntil([&] { return liveDestroyed; }));
  EXPECT_EQ(copy->CallCount(), 0u);
  EXPECT_EQ(live->CallCount(), 1u);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(liveRan);
  EXPECT_EQ(copy.use_count(), 1);
}

TEST(MainThreadCalls, PeeksAndForeignMessagesAreLeftAlone) {
  PumpPending();
  auto mgr = std::make_shared<Manager>();
  OnWorker([&] { mgr->ExecuteOnMainThread(&Manager::Touch); });
  MSG m;
  // A peek without removal does not run the call.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, kThreadCallMessage, kThreadCallMessage, PM_NOREMOVE));
  EXPECT_EQ(mgr->CallCount(), 0u);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, kThreadCallMessage, kThreadCallMessage, PM_REMOVE));
  EXPECT_EQ(mgr->CallCount(), 1u);
  // The message itself comes out unchanged.
  EXPECT_EQ(m.wParam, GetThreadCallModuleBase());

  // Another module's message with the same number passes through untouched
  // (its lParam is not a call object and must not be treated as one).
  const WPARAM otherModule = GetThreadCallModuleBase() + 0x1000;
  ASSERT_TRUE(PostThreadMessageW(GetMainThreadId(), kThreadCallMessage, otherModule, 0x1234));
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, kThreadCallMessage);
  EXPECT_EQ(m.wParam, otherModule);
  EXPECT_EQ(m.lParam, 0x1234);
}

TEST(MainThreadCalls, FailedPostFreesTheCall) {
  // A target aimed at a thread without a queue, or at no thread.
  DWORD ended = 0;
  OnWorker([&] { ended = GetCurrentThreadId(); });
  for (DWORD id : {ended, DWORD{0x7FFFFFF0}}) {
    auto mgr = std::make_shared<Manager>();
    mgr->AimAt(id);
    EXPECT_EQ(mgr->ExecuteOnMainThread(&Manager::Touch), 0) << id;
    EXPECT_EQ(mgr->ExecuteOnMainThread(&Manager::Take, std::make_shared<int>(1)), 0) << id;
    EXPECT_EQ(mgr.use_count(), 1) << id;  // no call object holds it any more
  }
  // Not owned by a shared pointer: nothing to build.
  Manager loose;
  EXPECT_EQ(loose.ExecuteOnMainThread(&Manager::Touch), 0);
}

TEST(MainThreadCalls, CallsMayMakeAndDropTargetsWhileWorkersDoTheSame) {
  PumpPending();
  auto mgr = std::make_shared<Manager>();
  // Workers keep creating and destroying targets while calls run.
  std::vector<std::thread> workers;
  for (int i = 0; i < 3; ++i) {
    workers.emplace_back([&] {
      for (int n = 0; n < 200; ++n) {
        auto t = std::make_shared<Manager>();
        mgr->ExecuteOnMainThread(&Manager::MakeAndDropTarget);
      }
    });
  }
  for (auto& w : workers) w.join();
  ASSERT_TRUE(PumpUntil([&] { return mgr->CallCount() == 600; }));
  for (const auto& c : mgr->Calls()) EXPECT_EQ(c.thread, GetMainThreadId());
}

TEST(MainThreadCalls, RegistryRunsOnlyRegisteredTargets) {
  bool ran = false, destroyed = false;
  {
    Manager target;
    ProbeCall call(&target, &ran, &destroyed);
    UnregisterThreadExecutor(&target);
    EXPECT_FALSE(ExecuteThreadCallIfAlive(&call));
    UnregisterThreadExecutor(&target);  // absent: nothing happens
    RegisterThreadExecutor(&target);
    EXPECT_TRUE(ExecuteThreadCallIfAlive(&call));
  }
  EXPECT_TRUE(ran);
  ProbeCall none(nullptr, &ran, &destroyed);
  EXPECT_FALSE(ExecuteThreadCallIfAlive(&none));
  EXPECT_FALSE(ExecuteThreadCallIfAlive(nullptr));
}
