#include "core/task_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr auto kRunWait = std::chrono::seconds(20);

// A gate that Run can wait on, opened by the test.
class Gate {
 public:
  void Open() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_open = true;
    }
    m_cv.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [this] { return m_open; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_open = false;
};

struct RunRecord {
  std::uint64_t events;
  std::thread::id thread;
  std::error_code result;
};

// Records every Run; optionally blocks its first Run on a gate.
class RecordingTask : public CReactorTask {
 public:
  static std::shared_ptr<RecordingTask> New(std::shared_ptr<CTaskRunnerPool> pool,
                                            Gate* gate = nullptr) {
    auto task = std::make_shared<RecordingTask>();
    task->m_gate = gate;
    task->SetRunnerPool(std::move(pool));
    return task;
  }

  std::vector<RunRecord> Runs() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_runs;
  }
  bool WaitForRuns(size_t n) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, kRunWait, [&] { return m_runs.size() >= n; });
  }
  bool WaitForEntered() {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, kRunWait, [&] { return m_entered; });
  }

  // Called from inside Run with the events seen, before recording.
  std::function<void(std::uint64_t)> onRun;

 protected:
  std::error_code Run(std::uint64_t events) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_entered = true;
    }
    m_cv.notify_all();
    if (m_gate) {
      Gate* gate = m_gate;
      m_gate = nullptr;  // only the first run waits
      gate->Wait();
    }
    if (onRun) onRun(events);
    std::error_code result = CReactorTask::Run(events);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_runs.push_back({events, std::this_thread::get_id(), result});
    }
    m_cv.notify_all();
    return result;
  }

 private:
  Gate* m_gate = nullptr;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<RunRecord> m_runs;
  bool m_entered = false;
};

bool IsRefused(const std::error_code& ec) {
  return ec.value() == 1 && ec.category() == std::generic_category();
}

}  // namespace

TEST(ReactorTask, EventsPostedBeforeARunMergeIntoOne) {
  auto pool = CTaskRunnerPool::Create(1);
  Gate gate;
  auto blocker = RecordingTask::New(pool, &gate);
  auto task = RecordingTask::New(pool);

  ASSERT_FALSE(blocker->PostEvent(1, 0));
  ASSERT_TRUE(blocker->WaitForEntered());
  // The runner is busy: these three wait in one queue entry.
  EXPECT_FALSE(task->PostEvent(1, 0));
  EXPECT_FALSE(task->PostEvent(4, 0));
  EXPECT_FALSE(task->PostEvent(8, 0x10));
  gate.Open();

  ASSERT_TRUE(task->WaitForRuns(1));
  // A later event gets a run of its own: nothing was left over.
  EXPECT_FALSE(task->PostEvent(32, 0));
  ASSERT_TRUE(task->WaitForRuns(2));
  const auto runs = task->Runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].events, (std::uint64_t{0x10} << 32) | 13u);
  EXPECT_EQ(runs[1].events, 32u);
  EXPECT_EQ(runs[0].thread, blocker->Runs()[0].thread);  // same runner thread
  EXPECT_NE(runs[0].thread, std::this_thread::get_id());
}

TEST(ReactorTask, EventPostedDuringRunGivesExactlyOneMoreRun) {
  auto pool = CTaskRunnerPool::Create(1);
  auto task = RecordingTask::New(pool);
  // The first run posts to its own task (the lock is recursive), twice.
  std::weak_ptr<RecordingTask> weak = task;
  task->onRun = [weak](std::uint64_t events) {
    if (events == 1) {
      auto self = weak.lock();
      self->PostEvent(16, 0);
      self->PostEvent(0, 64);
    }
  };
  ASSERT_FALSE(task->PostEvent(1, 0));
  ASSERT_TRUE(task->WaitForRuns(2));
  EXPECT_FALSE(task->PostEvent(4, 0));
  ASSERT_TRUE(task->WaitForRuns(3));
  const auto runs = task->Runs();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1].events, (std::uint64_t{64} << 32) | 16u);
  EXPECT_EQ(runs[2].events, 4u);
}

TEST(ReactorTask, StopIsStickyAndRunsOnTheCallingThread) {
  auto pool = CTaskRunnerPool::Create(1);
  auto task = RecordingTask::New(pool);
  EXPECT_FALSE(task->IsStopped());
  task->Stop();
  EXPECT_TRUE(task->IsStopped());
  const auto runs = task->Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].events, CReactorTask::kStopEvent);
  EXPECT_EQ(runs[0].thread, std::this_thread::get_id());
  EXPECT_EQ(runs[0].result.value(), 105);
  EXPECT_EQ(runs[0].result.category(), std::generic_category());

  // Every later post is refused, whatever its bits.
  for (auto [low, high] : {std::pair{1u, 0u}, {0u, 1u}, {2u, 0u}, {0u, 0u}})
    EXPECT_TRUE(IsRefused(task->PostEvent(low, high))) << low << "," << high;
  // Processing again delivers the stop bit again.
  task->Process();
  ASSERT_EQ(task->Runs().size(), 2u);
  EXPECT_EQ(task->Runs()[1].events, CReactorTask::kStopEvent);
}

TEST(ReactorTask, PostedStopBitRunsOnTheRunnerThread) {
  auto pool = CTaskRunnerPool::Create(1);
  auto task = RecordingTask::New(pool);
  EXPECT_FALSE(task->PostEvent(CReactorTask::kStopEvent | 1, 0));
  ASSERT_TRUE(task->WaitForRuns(1));
  EXPECT_NE(task->Runs()[0].thread, std::this_thread::get_id());
  EXPECT_EQ(task->Runs()[0].events, 3u);
  EXPECT_TRUE(task->IsStopped());
  EXPECT_TRUE(IsRefused(task->PostEvent(1, 0)));
}

TEST(ReactorTask, RefusalsLeaveTheTaskUnchanged) {
  // No pool, no runner, stopped runner: refused with error 1 and nothing pending.
  struct Case {
    const char* name;
    std::function<std::shared_ptr<CTaskRunnerPool>()> pool;
  };
  const std::vector<Case> cases = {
      {"no pool", [] { return nullptr; }},
      {"empty pool", [] { return CTaskRunnerPool::Create(0); }},
      {"stopped pool",
       [] {
         auto p = CTaskRunnerPool::Create(1);
         p->StopAll();
         return p;
       }},
      {"stopping runner",
       [] {
         auto p = CTaskRunnerPool::Create(0);
         auto r = CTaskRunner::Create();
         r->Stop();
         p->AddRunner(r);
         return p;
       }},
  };
  for (const Case& c : cases) {
    auto task = RecordingTask::New(c.pool());
    EXPECT_TRUE(IsRefused(task->PostEvent(1, 1))) << c.name;
    EXPECT_FALSE(task->IsStopped()) << c.name;
    // Nothing was left pending: processing by hand finds no events.
    task->Process();
    EXPECT_TRUE(task->Runs().empty()) << c.name;
  }

  // A task not owned by a shared pointer cannot be queued.
  RecordingTask loose;
  loose.SetRunnerPool(CTaskRunnerPool::Create(1));
  EXPECT_TRUE(IsRefused(loose.PostEvent(1, 0)));
}

TEST(ReactorTask, SetRunnerPoolRefusedWhileQueued) {
  auto first = CTaskRunnerPool::Create(1);
  auto second = CTaskRunnerPool::Create(1);
  Gate gate;
  auto blocker = RecordingTask::New(first, &gate);
  auto task = RecordingTask::New(first);
  ASSERT_FALSE(blocker->PostEvent(1, 0));
  ASSERT_TRUE(blocker->WaitForEntered());
  ASSERT_FALSE(task->PostEvent(1, 0));
  EXPECT_TRUE(IsRefused(task->SetRunnerPool(second)));
  gate.Open();
  ASSERT_TRUE(task->WaitForRuns(1));
  EXPECT_EQ(task->Runs()[0].thread, blocker->Runs()[0].thread);  // still the first pool
}

TEST(TaskRunnerPool, GetRunnerTakesTheLeastLoadedEarliestRunner) {
  struct Case {
    std::vector<size_t> queued;
    int expected;  // index, -1 for none
  };
  const std::vector<Case> cases = {
      {{2, 0, 0}, 1}, {{0, 0, 0}, 0}, {{1, 1, 0}, 2}, {{3, 2, 2}, 1}, {{5}, 0}, {{}, -1},
  };
  for (const Case& c : cases) {
    // Runners without threads keep what is queued on them.
    auto pool = CTaskRunnerPool::Create(0);
    std::vector<std::shared_ptr<CTaskRunner>> runners;
    for (size_t n : c.queued) {
      auto runner = CTaskRunner::Create();
      for (size_t i = 0; i < n; ++i) runner->PostTask(std::make_shared<RecordingTask>());
      EXPECT_EQ(runner->GetTaskCount(), n);
      pool->AddRunner(runner);
      runners.push_back(runner);
    }
    EXPECT_EQ(pool->GetRunnerCount(), c.queued.size());
    auto chosen = pool->GetRunner();
    if (c.expected < 0)
      EXPECT_EQ(chosen, nullptr);
    else
      EXPECT_EQ(chosen, runners[c.expected]) << "case with " << c.queued.size() << " runners";
    pool->StopAll();
    EXPECT_EQ(pool->GetRunnerCount(), 0u);
  }
}

TEST(TaskRunner, StopRefusesTasksAndCanBeCalledFromItsOwnTask) {
  auto runner = CTaskRunner::Create();
  EXPECT_TRUE(runner->Start());
  EXPECT_TRUE(runner->Start());  // already running
  auto pool = CTaskRunnerPool::Create(0);
  pool->AddRunner(runner);

  // A task that stops its own runner from Run.
  auto task = RecordingTask::New(pool);
  task->onRun = [runner](std::uint64_t) { runner->Stop(); };
  ASSERT_FALSE(task->PostEvent(1, 0));
  ASSERT_TRUE(task->WaitForRuns(1));
  EXPECT_FALSE(runner->PostTask(task));
  EXPECT_FALSE(runner->Start());  // not restarted
  runner->Stop();
}

TEST(TaskRunnerPoolTable, HasFortyTwoSinglePools) {
  TaskRunnerPoolTable table;
  for (size_t slot = 0; slot < TaskRunnerPoolTable::kPoolCount; ++slot) {
    ASSERT_NE(table.GetPool(slot), nullptr) << slot;
    EXPECT_EQ(table.GetPool(slot)->GetRunnerCount(), 1u) << slot;
  }
  EXPECT_EQ(table.GetDefaultPool(), table.GetPool(0));
  EXPECT_EQ(table.GetPool(42), nullptr);
  EXPECT_EQ(&GetTaskRunnerPoolTable(), &GetTaskRunnerPoolTable());
}

TEST(TaskRunnerPoolTable, StopAllFollowsThePoolOrderAndRefusesEveryPost) {
  TaskRunnerPoolTable table;
  std::vector<std::shared_ptr<RecordingTask>> tasks;
  for (size_t slot = 0; slot < TaskRunnerPoolTable::kPoolCount; ++slot)
    tasks.push_back(RecordingTask::New(table.GetPool(slot)));

  // Hold the runners of pools 16 and 0 busy, so StopAll waits at each of them.
  Gate gate16, gate0;
  auto busy16 = RecordingTask::New(table.GetPool(16), &gate16);
  auto busy0 = RecordingTask::New(table.GetPool(0), &gate0);
  ASSERT_FALSE(busy16->PostEvent(1, 0));
  ASSERT_FALSE(busy0->PostEvent(1, 0));
  ASSERT_TRUE(busy16->WaitForEntered());
  ASSERT_TRUE(busy0->WaitForEntered());

  std::thread stopper([&] { table.StopAll(); });
  struct Finish {  // whatever happens below, let StopAll end
    Gate& a;
    Gate& b;
    std::thread& t;
    ~Finish() {
      a.Open();
      b.Open();
      t.join();
    }
  } finish{gate16, gate0, stopper};

  // A task that is already queued accepts events without asking its runner,
  // so every probe is a fresh task of the slot.
  auto accepts = [&](size_t slot) {
    return !RecordingTask::New(table.GetPool(slot))->PostEvent(1, 0);
  };
  auto waitRefused = [&](size_t slot) {
    const auto deadline = std::chrono::steady_clock::now() + kRunWait;
    while (accepts(slot)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  };

  // Pool 16 goes first: it refuses while the others still accept.
  ASSERT_TRUE(waitRefused(16));
  EXPECT_TRUE(accepts(1));
  EXPECT_TRUE(accepts(0));
  gate16.Open();
  // Then 1 to 15, then 0 (held busy); 17 onwards still accept.
  ASSERT_TRUE(waitRefused(15));
  for (size_t slot = 1; slot <= 16; ++slot) EXPECT_FALSE(accepts(slot)) << slot;
  ASSERT_TRUE(waitRefused(0));
  EXPECT_TRUE(accepts(17));
  EXPECT_TRUE(accepts(41));
  gate0.Open();
  stopper.join();
  stopper = std::thread([] {});  // joined by the guard

  for (size_t slot = 0; slot < TaskRunnerPoolTable::kPoolCount; ++slot) {
    EXPECT_EQ(table.GetPool(slot)->GetRunnerCount(), 0u) << slot;
    EXPECT_TRUE(IsRefused(tasks[slot]->PostEvent(4, 0))) << slot;
  }
}
