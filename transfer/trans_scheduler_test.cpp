/*
 * Tests the scheduler and the waiting helper with real threads. BlockingWorker stays inside Run
 * until the test releases it or the scheduler stops it, which keeps places occupied while a test
 * looks at the counts; FakeSource queues such workers and counts the scheduler's calls. Rig joins
 * a source to a scheduler. A scheduler test adds workers, calls Start and then Notify, and uses
 * WaitFor to wait for changes made on the scheduler's threads.
 */
#include "transfer/trans_scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "transfer/engine_test_support.h"
#include "transfer/trans_task_context.h"

using enginetest::WaitFor;

namespace {

// A worker whose run blocks until it is released or stopped.
class BlockingWorker : public TransSchedulableTask {
 public:
  explicit BlockingWorker(int id) : id_(id) {}
  void Run() override {
    std::unique_lock<std::mutex> lock(mutex_);
    running_ = true;
    // Both flags stay set, so a release or stop that comes before Run makes it return at once.
    cv_.wait(lock, [this] { return released_ || stopped_; });
    running_ = false;
  }
  std::string GetTaskID() override { return std::to_string(id_); }
  void GetProgress(TransProgressInfo&) override {}
  std::error_code GetRunError() override { return {}; }
  std::shared_ptr<RetOpBase> GetResultExtra() override { return nullptr; }
  std::error_code Stop() override {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    cv_.notify_all();
    return {};
  }
  std::error_code Cancel() override { return Stop(); }
  std::error_code Interrupt() override {
    interrupted_ = true;
    return Stop();
  }
  std::error_code Requeue() override {
    requeued_ = true;
    return Stop();
  }
  bool IsStopped() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
  }
  std::shared_ptr<TransTaskContext> GetTaskContext() override { return nullptr; }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }
  // True only while Run is blocked inside; the scheduler counts a worker earlier, from the moment
  // it is booked.
  bool Running() {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
  }
  const int id_;
  std::atomic<bool> interrupted_{false};
  std::atomic<bool> requeued_{false};

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool running_ = false;
  bool released_ = false;
  bool stopped_ = false;
};

// Hands out its workers in order, one per call, and records the calls.
class FakeSource : public TransSchedulableTaskSource, public TransTaskExecuteObserver {
 public:
  std::shared_ptr<TransSchedulableTask> GetNextTask(const std::shared_ptr<TransTaskScheduler>& scheduler,
                                                    std::shared_ptr<TransTaskExecuteObserver>& observer) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++asked_;
    if (pending_.empty()) return nullptr;
    auto worker = pending_.front();
    pending_.pop_front();
    // The scheduler calls the observer after the run, so it has to be set with each worker handed
    // out.
    observer = self_.lock();
    // Signals merge, so the source asks for another thread itself while workers remain. With 3
    // pending, the first call leaves 2 and notifies, the second leaves 1 and notifies, the third
    // leaves 0 and does not.
    if (!pending_.empty()) scheduler->Notify();
    return worker;
  }
  void OnTaskStart(const std::shared_ptr<TransTaskExecuteObserver>&, const std::shared_ptr<TransSchedulableTask>&) override {
    ++started_;
  }
  void OnTaskEnd(const std::shared_ptr<TransTaskExecuteObserver>&, const std::shared_ptr<TransSchedulableTask>&) override {
    ++ended_;
  }
  void OnTaskRefused(const std::shared_ptr<TransTaskExecuteObserver>&,
                     const std::shared_ptr<TransSchedulableTask>& task) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++refused_;
    pending_.push_front(std::static_pointer_cast<BlockingWorker>(task));
  }
  void OnTaskExecuted(const std::shared_ptr<TransTaskScheduler>&, const std::shared_ptr<TransSchedulableTask>&) override {
    ++executed_;
  }
  void Add(const std::shared_ptr<BlockingWorker>& worker) {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.push_back(worker);
  }
  int Asked() {
    std::lock_guard<std::mutex> lock(mutex_);
    return asked_;
  }
  // Weak, because a shared pointer to itself would keep the source alive for good.
  std::weak_ptr<FakeSource> self_;
  std::atomic<int> started_{0}, ended_{0}, executed_{0};
  int refused_ = 0;

 private:
  std::mutex mutex_;
  std::deque<std::shared_ptr<BlockingWorker>> pending_;
  int asked_ = 0;
};

struct Rig {
  Rig() {
    source->self_ = source;
    scheduler->SetTaskSource(source);
  }
  std::vector<std::shared_ptr<BlockingWorker>> Add(int n) {
    std::vector<std::shared_ptr<BlockingWorker>> out;
    for (int i = 0; i < n; ++i) {
      out.push_back(std::make_shared<BlockingWorker>(static_cast<int>(out.size())));
      source->Add(out.back());
    }
    return out;
  }
  int RunningWorkers(const std::vector<std::shared_ptr<BlockingWorker>>& workers) {
    int n = 0;
    for (auto& w : workers) n += w->Running() ? 1 : 0;
    return n;
  }
  std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
  // Declared after source and so destroyed first; the rig still holds the source when it lets go
  // of the scheduler.
  std::shared_ptr<CTransScheduler> scheduler = std::make_shared<CTransScheduler>();
};

TEST(TransSchedulerTest, RunsAtMostTheLimitAndTheRestWhenPlacesFree) {
  Rig rig;
  auto workers = rig.Add(5);
  rig.scheduler->Start(2);
  rig.scheduler->Notify();
  // Five workers and a limit of 2: two block in Run, while the other three are queued or being
  // refused.
  ASSERT_TRUE(WaitFor([&] { return rig.RunningWorkers(workers) == 2; }));
  EXPECT_EQ(rig.scheduler->GetRunningCount(), 2u);
  EXPECT_TRUE(rig.scheduler->IsTaskRunning(workers[0]));
  EXPECT_FALSE(rig.scheduler->IsTaskRunning(nullptr));
  // Releasing all five also covers those not yet run: each later run returns at once and frees its
  // place for the next.
  for (auto& w : workers) w->Release();
  ASSERT_TRUE(WaitFor([&] { return rig.source->ended_ == 5; }));
  EXPECT_EQ(rig.source->executed_.load(), 5);
  EXPECT_EQ(rig.source->started_.load(), 5);
  EXPECT_EQ(rig.scheduler->GetRunningCount(), 0u);
}

TEST(TransSchedulerTest, LoweringTheLimitRequeuesTheOldestAndRefusesBadLimits) {
  Rig rig;
  auto workers = rig.Add(4);
  rig.scheduler->Start(4);
  rig.scheduler->Notify();
  ASSERT_TRUE(WaitFor([&] { return rig.scheduler->GetRunningCount() == 4; }));
  EXPECT_FALSE(rig.scheduler->SetMaxConcurrency(0));
  // The accepted range is 1 to kMaxTransThreadNum, which is 5, so 0 and 6 both fall outside it and
  // leave the limit at 4.
  EXPECT_FALSE(rig.scheduler->SetMaxConcurrency(6));
  EXPECT_EQ(rig.scheduler->GetLimit(), 4u);
  EXPECT_TRUE(rig.scheduler->SetMaxConcurrency(2));
  // 4 running less a limit of 2 gives 2 to requeue. They leave the count inside the call, possibly
  // before their runs have returned.
  EXPECT_EQ(rig.scheduler->GetRunningCount(), 2u);
  int requeued = 0;
  for (auto& w : workers) requeued += w->requeued_ ? 1 : 0;
  EXPECT_EQ(requeued, 2);
  // The two that started last still run.
  ASSERT_TRUE(WaitFor([&] { return rig.source->ended_ == 2; }));
  EXPECT_EQ(rig.RunningWorkers(workers), 2);
  EXPECT_FALSE(rig.scheduler->SetMaxConcurrency(3)) << "raising returns false";
  for (auto& w : workers) w->Release();
  ASSERT_TRUE(WaitFor([&] { return rig.source->ended_ == 4; }));
}

TEST(TransSchedulerTest, CancelAllInterruptsAndStopEndsTheThreads) {
  Rig rig;
  auto workers = rig.Add(3);
  rig.scheduler->Start(3);
  rig.scheduler->Notify();
  ASSERT_TRUE(WaitFor([&] { return rig.scheduler->GetRunningCount() == 3; }));
  EXPECT_TRUE(rig.scheduler->CancelAll());
  EXPECT_EQ(rig.scheduler->GetRunningCount(), 0u);
  ASSERT_TRUE(WaitFor([&] { return rig.source->ended_ == 3; }));
  for (auto& w : workers) EXPECT_TRUE(w->interrupted_);
  EXPECT_EQ(rig.source->executed_.load(), 3) << "interrupted runs still reach their observer";

  rig.scheduler->Join(0);  // returns at once
  EXPECT_TRUE(rig.scheduler->Stop());
  rig.scheduler->Join(60000);
  // Read after the long Join, since a thread still at work could raise the count.
  const int asked = rig.source->Asked();
  // A queued worker and a signal would make a live scheduler ask, so an unchanged count shows that
  // the stop holds.
  rig.Add(1);
  rig.scheduler->Notify();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(rig.source->Asked(), asked) << "a stopped scheduler asks no more";
}

TEST(TransSchedulerTest, AWorkerHandedOutAtTheLimitGoesBackToItsSource) {
  // A source that ignores the limit: the scheduler gives the surplus back.
  Rig rig;
  auto workers = rig.Add(2);
  rig.scheduler->Start(1);
  rig.scheduler->Notify();
  // One worker gets the only place. The other is handed out through the chained Notify, refused
  // and queued again.
  ASSERT_TRUE(WaitFor([&] { return rig.scheduler->GetRunningCount() == 1; }));
  rig.scheduler->Notify();
  ASSERT_TRUE(WaitFor([&] { return rig.source->refused_ >= 1; }));
  EXPECT_EQ(rig.scheduler->GetRunningCount(), 1u);
  // The end of the first run signals a thread, which asks again and gets the worker that was
  // refused.
  for (auto& w : workers) w->Release();
  ASSERT_TRUE(WaitFor([&] { return rig.source->ended_ == 2; }));
}

TEST(TransSchedulerTest, DroppingTheLastHolderOnItsOwnThreadIsSafe) {
  auto source = std::make_shared<FakeSource>();
  source->self_ = source;
  auto worker = std::make_shared<BlockingWorker>(0);
  worker->Release();
  source->Add(worker);
  {
    auto scheduler = std::make_shared<CTransScheduler>();
    scheduler->SetTaskSource(source);
    scheduler->Start(1);
    scheduler->Notify();
    // OnTaskStart comes after the thread has taken its own shared pointer, so from here either
    // this scope or that thread can be the last holder, depending on timing.
    ASSERT_TRUE(WaitFor([&] { return source->started_ == 1; }));
  }
  ASSERT_TRUE(WaitFor([&] { return source->ended_ == 1; }));
}

class RefusingWaiter : public CWaitingThreadHelper {
 public:
  bool StartWait() override { return accept; }
  bool accept = false;
};

TEST(WaitingThreadHelperTest, RefusedWaitReturnsAtOnceAndCancelEndsAWait) {
  RefusingWaiter waiter;
  EXPECT_FALSE(waiter.Wait());
  EXPECT_FALSE(waiter.IsWaiting());
  waiter.accept = true;
  std::atomic<bool> done{false};
  std::thread t([&] {
    EXPECT_TRUE(waiter.Wait());
    done = true;
  });
  ASSERT_TRUE(WaitFor([&] { return waiter.IsWaiting(); }));
  EXPECT_FALSE(done);
  // IsWaiting turns true before the thread blocks, so the cancel may arrive first; the wait then
  // ends without blocking.
  waiter.CancelWait();
  t.join();
  EXPECT_TRUE(done);
}

}  // namespace
