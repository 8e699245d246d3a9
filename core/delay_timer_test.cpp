#include "core/delay_timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/task_runner.h"
#include "platform/msgloop.h"

namespace {

constexpr auto kLongWait = std::chrono::seconds(20);

struct Posted {
  std::string name;
  std::uint32_t low;
  std::uint32_t high;
  bool accepted;
};

// Shared journal of the posts the timer makes, in the order it makes them.
class Journal {
 public:
  void Add(Posted p) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_posts.push_back(std::move(p));
    }
    m_cv.notify_all();
  }
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, kLongWait, [&] { return m_posts.size() >= n; });
  }
  std::vector<std::string> Names() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& p : m_posts) out.push_back(p.name + ":" + std::to_string(p.low));
    return out;
  }
  std::vector<Posted> Posts() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_posts;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<Posted> m_posts;
};

class JournalTask : public CReactorTask {
 public:
  JournalTask(std::string name, Journal& journal) : m_name(std::move(name)), m_journal(journal) {}
  std::error_code PostEvent(std::uint32_t low, std::uint32_t high) override {
    std::error_code ec = CReactorTask::PostEvent(low, high);
    m_journal.Add({m_name, low, high, !ec});
    return ec;
  }

 private:
  std::string m_name;
  Journal& m_journal;
};

// A timer of its own on a hand-driven clock that starts just below the
// 32-bit wrap of the tick count.
class DelayTimerTest : public ::testing::Test {
 protected:
  static constexpr std::uint64_t kStart = 0xFFFFFFFFull - 100;

  void SetUp() override {
    plat::UseManualTicks(kStart);
    m_pool = CTaskRunnerPool::Create(1);
    m_timer.Start();
  }
  void TearDown() override {
    m_timer.Stop();
    m_pool->StopAll();
    plat::UseRealTicks();
  }

  std::shared_ptr<JournalTask> Task(const std::string& name) {
    auto task = std::make_shared<JournalTask>(name, m_journal);
    task->SetRunnerPool(m_pool);
    return task;
  }
  void Advance(std::uint64_t ms) {
    plat::AdvanceManualTicks(ms);
    m_timer.Wake();
  }

  Journal m_journal;
  std::shared_ptr<CTaskRunnerPool> m_pool;
  CDelayTaskTimer m_timer;
};

}  // namespace

TEST_F(DelayTimerTest, FiresInDueOrderStableForEqualTimesAcrossTheWrap) {
  auto a = Task("a"), b = Task("b"), c = Task("c");
  m_timer.Schedule(a, 300, 1, 0);
  m_timer.Schedule(b, 100, 1, 0);
  m_timer.Schedule(c, 100, 4, 0);
  m_timer.Schedule(b, 100, 8, 7);  // same task, same time: after the others
  m_timer.Schedule(c, 0, 16, 0);   // due at once, ahead of everything
  m_timer.Schedule(a, 200, 32, 0);
  ASSERT_TRUE(m_journal.WaitFor(1));
  EXPECT_EQ(m_journal.Names(), std::vector<std::string>{"c:16"});

  Advance(150);
  ASSERT_TRUE(m_journal.WaitFor(4));
  EXPECT_EQ(m_journal.Names(), (std::vector<std::string>{"c:16", "b:1", "c:4", "b:8"}));
  EXPECT_EQ(m_timer.GetPendingCount(), 2u);  // the later ones wait for their time

  Advance(100);  // past the 32-bit wrap of the tick count
  ASSERT_TRUE(m_journal.WaitFor(5));
  Advance(100);
  ASSERT_TRUE(m_journal.WaitFor(6));
  EXPECT_EQ(m_journal.Names(),
            (std::vector<std::string>{"c:16", "b:1", "c:4", "b:8", "a:32", "a:1"}));
  EXPECT_EQ(m_journal.Posts()[3].high, 7u);
  EXPECT_EQ(m_timer.GetPendingCount(), 0u);
}

TEST_F(DelayTimerTest, CancelRemovesEveryItemOfTheTask) {
  auto gone = Task("gone"), kept = Task("kept");
  m_timer.Schedule(gone, 50, 1, 0);
  m_timer.Schedule(kept, 60, 1, 0);
  m_timer.Schedule(gone, 10, 8, 0);
  m_timer.Schedule(gone, 70, 4, 0);
  EXPECT_TRUE(m_timer.Cancel(gone));
  EXPECT_FALSE(m_timer.Cancel(gone));
  EXPECT_EQ(m_timer.GetPendingCount(), 1u);

  Advance(100);
  ASSERT_TRUE(m_journal.WaitFor(1));
  EXPECT_EQ(m_journal.Names(), std::vector<std::string>{"kept:1"});
  EXPECT_FALSE(m_timer.Cancel(kept));  // already fired
}

TEST_F(DelayTimerTest, ItemOfAStoppedTaskIsRefusedAndDropped) {
  auto stopped = Task("stopped"), live = Task("live");
  m_timer.Schedule(stopped, 10, 1, 0);
  m_timer.Schedule(live, 20, 1, 0);
  std::weak_ptr<JournalTask> weak = stopped;
  stopped->Stop();
  stopped.reset();  // the item alone keeps it alive

  Advance(30);
  ASSERT_TRUE(m_journal.WaitFor(2));
  const auto posts = m_journal.Posts();
  EXPECT_EQ(posts[0].name, "stopped");
  EXPECT_FALSE(posts[0].accepted);
  EXPECT_EQ(posts[1].name, "live");
  EXPECT_TRUE(posts[1].accepted);
  EXPECT_EQ(m_timer.GetPendingCount(), 0u);
  EXPECT_TRUE(weak.expired());  // dropped with its item
}

TEST_F(DelayTimerTest, StoppedTimerKeepsItsItemsUntilStartedAgain) {
  m_timer.Stop();
  auto due = Task("due"), later = Task("later");
  m_timer.Schedule(due, 0, 1, 0);
  m_timer.Schedule(later, 50, 1, 0);
  Advance(10);
  EXPECT_EQ(m_timer.GetPendingCount(), 2u);
  EXPECT_TRUE(m_journal.Posts().empty());
  // Started again, it fires what is due without waiting for another wake.
  m_timer.Start();
  ASSERT_TRUE(m_journal.WaitFor(1));
  EXPECT_EQ(m_journal.Names(), std::vector<std::string>{"due:1"});
  EXPECT_EQ(m_timer.GetPendingCount(), 1u);
}

TEST(DelayTimerRealClock, ItemsReachTheirTasksThroughTheRunner) {
  // On the real clock short delays arrive in due order (nothing asserts how
  // long they took).
  Journal journal;
  auto pool = CTaskRunnerPool::Create(1);
  CDelayTaskTimer timer;
  timer.Start();
  auto later = std::make_shared<JournalTask>("later", journal);
  auto sooner = std::make_shared<JournalTask>("sooner", journal);
  later->SetRunnerPool(pool);
  sooner->SetRunnerPool(pool);
  timer.Schedule(later, 30, 1, 0);
  timer.Schedule(sooner, 1, 4, 0);
  ASSERT_TRUE(journal.WaitFor(2));
  EXPECT_EQ(journal.Names(), (std::vector<std::string>{"sooner:4", "later:1"}));
  timer.Stop();
  timer.Stop();  // a second stop finds no thread
  pool->StopAll();
}
