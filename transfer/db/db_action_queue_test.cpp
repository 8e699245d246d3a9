/*
 * Runs the write and read queues against a real database file and checks the order of their
 * actions, where commits fall, and what a close runs or drops. Insert actions write to a shared
 * journal, together with the row count another connection sees at that moment. The tests fix the
 * moment a batch is taken by holding a pool's runner or by parking a gated action in it, then let
 * it go and wait on the pool or on Close before checking the final results.
 */
#include "transfer/db/db_action_queue.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "transfer/db/task_db_test_support.h"

namespace {

// What the actions did, in order, and whether another connection saw the
// earlier rows of the same batch (it must not: one open transaction).
struct Journal {
  std::mutex mutex;
  std::vector<std::string> ran;
  std::vector<std::string> seenByOthers;
  void Add(const std::string& what, const std::string& seen) {
    std::lock_guard<std::mutex> lock(mutex);
    ran.push_back(what);
    // Both vectors grow under one lock, so entries at the same index belong to the same action.
    seenByOthers.push_back(seen);
  }
  std::vector<std::string> Ran() {
    std::lock_guard<std::mutex> lock(mutex);
    return ran;
  }
};

class InsertAction : public CDBAciton {
 public:
  InsertAction(std::string id, Journal& journal, std::filesystem::path file)
      : id_(std::move(id)), journal_(journal), file_(std::move(file)) {}
  void Execute() override {
    // Counted before this action's own insert and through a separate connection, which sees
    // committed rows only. A later insert of an open batch therefore still reads the count from
    // before the batch.
    const std::string seen = RawDb(file_).One("select count(*) from TxTaskDataRepo");
    CTaskDBManager::GetInstance().ExecuteInsert("insert into TxTaskDataRepo (TxID) values('" + id_ + "')", nullptr);
    journal_.Add(id_, seen);
  }

 private:
  std::string id_;
  Journal& journal_;
  std::filesystem::path file_;
};

// Signals when it starts, then waits for its gate.
class SlowAction : public CDBAciton {
 public:
  void Execute() override {
    started.Open();
    release.Wait();
    // Sampled after the gate opens, so a close that did not wait for this action could be caught
    // as false.
    openAtEnd = CTaskDBManager::GetInstance().IsOpen();
    done = true;
  }
  TestGate started;
  TestGate release;
  std::atomic<bool> openAtEnd{false};
  std::atomic<bool> done{false};
};

class QueueTest : public TaskDbFixture {
 protected:
  void SetUp() override {
    TaskDbFixture::SetUp();
    OpenDb();
  }
  std::shared_ptr<CDBAciton> Insert(const std::string& id) {
    return std::make_shared<InsertAction>(id, journal_, DbFile());
  }
  // The pool number must match the one CTransWriteDBManager::New picks, or the barrier would wait
  // on a different runner.
  static void WaitForWriteRunner() { WaitForRunnerPool(GetTaskRunnerPoolTable().GetPool(3)); }
  Journal journal_;
};

TEST_F(QueueTest, WritesQueuedBeforeTheRunnerWakesRunInOrderInOneTransaction) {
  auto queue = CTransWriteDBManager::New();
  // With the runner held, all the adds gather in one list, which the first run takes whole;
  // otherwise "a" could be committed alone and "b" would see 1.
  auto blocker = PoolBlocker::Hold(3);
  EXPECT_FALSE(queue->AddAction(Insert("a")));
  EXPECT_FALSE(queue->AddActions({Insert("b"), nullptr, Insert("c")}));
  EXPECT_FALSE(queue->AddAction(nullptr)) << "an empty action is not queued, the post still happens";
  blocker->Release();
  WaitForWriteRunner();
  EXPECT_EQ(journal_.Ran(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(journal_.seenByOthers, (std::vector<std::string>{"0", "0", "0"}));
  EXPECT_EQ(RawDb(DbFile()).One("select group_concat(TxID) from TxTaskDataRepo"), "a,b,c");

  // The next batch is a transaction of its own.
  queue->AddAction(Insert("d"));
  WaitForWriteRunner();
  // The rows a, b and c are committed by now, hence 3.
  EXPECT_EQ(journal_.seenByOthers.back(), "3");
  queue->Close();
  EXPECT_FALSE(Db().IsOpen());
}

TEST_F(QueueTest, CloseWaitsForTheBatchInProgressThenDrainsThenCloses) {
  auto queue = CTransWriteDBManager::New();
  auto slow = std::make_shared<SlowAction>();
  queue->AddActions({slow, Insert("same batch")});
  // Once the action has started, its batch has left the waiting list, so the next add cannot join
  // it.
  slow->started.Wait();
  ASSERT_TRUE(queue->IsBusy());
  queue->AddAction(Insert("queued meanwhile"));

  auto closed = std::async(std::launch::async, [&] { return queue->Close(); });
  // Close polls a busy queue once a second, so it may return up to about a second after the gate
  // opens.
  EXPECT_EQ(closed.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  EXPECT_EQ(journal_.Ran(), std::vector<std::string>{}) << "nothing runs beside the batch";
  slow->release.Open();
  EXPECT_FALSE(closed.get());
  EXPECT_TRUE(slow->openAtEnd);
  EXPECT_EQ(journal_.Ran(), (std::vector<std::string>{"same batch", "queued meanwhile"}));
  // "queued meanwhile" ran in a transaction of its own, after the batch.
  EXPECT_EQ(journal_.seenByOthers, (std::vector<std::string>{"0", "1"}));
  EXPECT_FALSE(Db().IsOpen());
  EXPECT_TRUE(queue->IsClosing());
  EXPECT_EQ(RawDb(DbFile()).One("select count(*) from TxTaskDataRepo"), "2");

  // Queued after the close: never run.
  queue->AddAction(Insert("too late"));
  // The refused post is queued ahead of this barrier, so the runner has handled it before the
  // count is checked.
  WaitForWriteRunner();
  EXPECT_EQ(journal_.Ran().size(), 2u);
}

TEST_F(QueueTest, CloseRunsWhatIsQueuedWhenTheRunnerIsHeldUp) {
  auto queue = CTransWriteDBManager::New();
  auto blocker = PoolBlocker::Hold(3);
  queue->AddActions({Insert("x"), Insert("y")});
  // The queue holds two actions and is not busy, so Close runs them on this thread, without
  // needing the held runner.
  EXPECT_FALSE(queue->Close());
  EXPECT_EQ(journal_.Ran(), (std::vector<std::string>{"x", "y"}));
  EXPECT_FALSE(Db().IsOpen());
  blocker->Release();
  WaitForWriteRunner();
  EXPECT_EQ(journal_.Ran().size(), 2u) << "the runner takes no batch after the close";
  EXPECT_EQ(RawDb(DbFile()).One("select group_concat(TxID) from TxTaskDataRepo"), "x,y");
}

TEST_F(QueueTest, AnIdleWriteQueueClosesTheDatabaseAtOnce) {
  auto queue = CTransWriteDBManager::New();
  // With nothing queued and no batch running, Close skips its polling loop.
  EXPECT_FALSE(queue->Close());
  EXPECT_FALSE(Db().IsOpen());
}

TEST_F(QueueTest, ReadCloseLetsTheActionInProgressEndAndDropsTheRest) {
  auto queue = CTransReadDBManager::New();
  // Holding the runner puts all three actions in one batch, so the drop happens inside a batch
  // already taken.
  auto blocker = PoolBlocker::Hold(0);
  auto slow = std::make_shared<SlowAction>();
  queue->AddActions({slow, Insert("dropped 1")});
  queue->AddAction(Insert("dropped 2"));
  blocker->Release();
  slow->started.Wait();
  // The flag must be set before the gate opens: the runner checks it between actions and could
  // otherwise start "dropped 1".
  EXPECT_FALSE(queue->Close());
  slow->release.Open();
  WaitForRunnerPool(GetTaskRunnerPoolTable().GetDefaultPool());
  EXPECT_TRUE(slow->done);
  EXPECT_TRUE(journal_.Ran().empty());
  // Queued after the close: never run either.
  queue->AddAction(Insert("later"));
  WaitForRunnerPool(GetTaskRunnerPoolTable().GetDefaultPool());
  EXPECT_TRUE(journal_.Ran().empty());
}

TEST_F(QueueTest, ReadsRunInOrder) {
  auto queue = CTransReadDBManager::New();
  // Queued while the runner is held, so the barrier below comes after them.
  auto blocker = PoolBlocker::Hold(0);
  // Only the order is checked, as the read queue wraps its batch in no transaction.
  queue->AddActions({Insert("r1"), Insert("r2")});
  queue->AddAction(Insert("r3"));
  blocker->Release();
  WaitForRunnerPool(GetTaskRunnerPoolTable().GetDefaultPool());
  EXPECT_EQ(journal_.Ran(), (std::vector<std::string>{"r1", "r2", "r3"}));
  queue->Close();
}

}  // namespace
