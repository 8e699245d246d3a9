/*
 * Runs the task manager and its two schedulers with fake handlers and workers, so that a test
 * decides when and in which state each transfer ends. The handler factory set by the fixture
 * builds the fakes and files them by context, which lets a test find the worker of a task it
 * handed in. A fake run blocks on a condition variable until the test ends it or the manager stops
 * it, and then writes the final state into the shared task context. Runs end on other threads, so
 * the tests wait for states and recorded progress events before they check them.
 */
#include "transfer/trans_task_manager.h"

#include <gtest/gtest.h>

#include <set>

#include "core/task_runner.h"
#include "folders/trans_report.h"
#include "transfer/db/db_action_queue.h"
#include "transfer/engine_test_support.h"
#include "transfer/trans_factory.h"

using namespace enginetest;

namespace {

// A run that lasts until the test ends it (with the state it should end in)
// or a stop arrives.
class FakeWorker : public TransSchedulableTask {
 public:
  explicit FakeWorker(std::shared_ptr<TransTaskContext> context) : context_(std::move(context)) {}
  // The running mark is set under the mutex, which only the wait lets go, so a test that sees it
  // true knows the run is blocked and can be ended. If an end state or a stop came first, the wait
  // returns at once.
  void Run() override {
    std::unique_lock<std::mutex> lock(mutex_);
    running_ = true;
    cv_.wait(lock, [this] { return endState_ >= 0 || stopped_; });
    running_ = false;
    // A stop wins over an end state given by the test. Among the stops, cancel wins over requeue,
    // and a plain stop means paused: Interrupt followed by Cancel ends as removed, not as waiting.
    if (stopped_) context_->SetState(cancelled_ ? TRANS_STATUS_REMOVED : requeued_ ? TRANS_STATUS_WAITING : TRANS_STATUS_PAUSED);
    else context_->SetState(endState_);
  }
  std::string GetTaskID() override { return context_->GetTaskID(); }
  void GetProgress(TransProgressInfo&) override {}
  std::error_code GetRunError() override { return {}; }
  std::shared_ptr<RetOpBase> GetResultExtra() override { return nullptr; }
  std::error_code Stop() override {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    cv_.notify_all();
    return {};
  }
  // The flag is set before the stop wakes the run; the other way round the run could read it too
  // early and end as paused. It is atomic because it is written without the mutex.
  std::error_code Cancel() override {
    cancelled_ = true;
    return Stop();
  }
  std::error_code Interrupt() override {
    requeued_ = true;
    return Stop();
  }
  std::error_code Requeue() override { return Interrupt(); }
  bool IsStopped() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
  }
  std::shared_ptr<TransTaskContext> GetTaskContext() override { return context_; }
  void End(int32_t state) {
    std::lock_guard<std::mutex> lock(mutex_);
    endState_ = state;
    cv_.notify_all();
  }
  bool Running() {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
  }

 private:
  std::shared_ptr<TransTaskContext> context_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool running_ = false;
  bool stopped_ = false;
  std::atomic<bool> requeued_{false};
  std::atomic<bool> cancelled_{false};
  // Negative means that no end state was given. Zero can't serve for that, because it is a state
  // of its own: the restore test stores its failed task with 0.
  int32_t endState_ = -1;
};

// Keeps just the worker and the context state, with no retry decision of its own: what the worker
// wrote at its end is what the manager finds afterwards.
class FakeHandler : public CTransTaskHandler {
 public:
  using CTransTaskHandler::CTransTaskHandler;
  void OnTaskExecuted(const std::shared_ptr<TransTaskScheduler>&, const std::shared_ptr<TransSchedulableTask>& task) override {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Pause may already have taken the worker away, and a newer run may have put in its own, so
    // just the worker that really ended is cleared.
    if (m_worker == task) m_worker.reset();
  }
  std::shared_ptr<TransSchedulableTask> CreateTask() override {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    auto worker = std::make_shared<FakeWorker>(m_context);
    m_worker = worker;
    m_context->SetState(TRANS_STATUS_TRANSFERRING);
    // Counted after the worker is stored, so whoever reads run number 2 here can no longer get the
    // worker of run 1.
    ++runs;
    return worker;
  }
  std::shared_ptr<FakeWorker> Worker() { return std::static_pointer_cast<FakeWorker>(GetWorker()); }
  std::error_code Resume() override {
    m_context->SetState(TRANS_STATUS_WAITING);
    m_context->SetRetryCount(0);
    return {};
  }
  // Leaves the state alone, since a test asks for a retry by ending the worker in the retrying
  // state.
  std::error_code SetRetrying() override { return {}; }
  // The worker is taken out under the lock but stopped after it is released, so the handler's lock
  // is never held while the worker's mutex is taken. The woken run writes paused too, so both
  // writers agree.
  std::error_code Pause() override {
    std::shared_ptr<TransSchedulableTask> worker;
    {
      std::lock_guard<std::recursive_mutex> lock(m_lock);
      worker.swap(m_worker);
    }
    if (m_context->GetState() != TRANS_STATUS_COMPLETE) m_context->SetState(TRANS_STATUS_PAUSED);
    if (worker) worker->Stop();
    return {};
  }
  // Unlike Pause, this leaves the worker in place, and OnTaskExecuted clears it when the cancelled
  // run ends. The removed state is written here as well, for a task that has no run.
  std::error_code Delete() override {
    m_context->SetState(TRANS_STATUS_REMOVED);
    if (auto worker = GetWorker()) worker->Cancel();
    ++deletes;
    return {};
  }
  std::atomic<int> runs{0};
  std::atomic<int> deletes{0};
};

class TaskManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_ = CTransTaskManager::New();
    // Set before Start, so that no task can reach a real handler. The manager may call it from its
    // own threads while a test looks a handler up, hence the mutex.
    manager_->SetHandlerFactory([this](const std::shared_ptr<TransTaskContext>& context) {
      auto handler = std::make_shared<FakeHandler>(context);
      std::lock_guard<std::mutex> lock(mutex_);
      handlers_[context.get()] = handler;
      return handler;
    });
    CTransFactory::GetInstance()->SetTaskManager(manager_);
    manager_->AddListener(&progress_);
    // One thread per direction: the test of the running order depends on a second upload having to
    // wait.
    manager_->Start(1, 1);
    manager_->StartReactor();
  }
  // The order matters. The listener and the handler map belong to the fixture, and the factory
  // holds a pointer to it, so the schedulers, the listener's registration and the runner pool must
  // all be done with before the members are destroyed.
  void TearDown() override {
    manager_->StopSchedulers();
    manager_->RemoveListener(&progress_);
    manager_->Stop();
    WaitForRunnerPool(GetTaskRunnerPoolTable().GetPool(CTransTaskManager::kRunnerSlot));
    CTransFactory::GetInstance()->SetTaskManager(nullptr);
  }
  std::shared_ptr<TransTaskContext> Task(const std::string& name, bool upload = true) {
    std::shared_ptr<TransTaskContext> context;
    if (upload)
      context = std::make_shared<CTransFileUpLoadTaskContext>(TRANS_TASK_FILE_UPLOAD);
    else
      context = std::make_shared<CTransFileDownloadTaskContext>(TRANS_TASK_FILE_DOWNLOAD, true);
    context->SetTaskName(name);
    context->SetState(TRANS_STATUS_WAITING);
    return context;
  }
  // Null means that the factory was never called for this context, which the restore test uses to
  // show that a task was turned away.
  std::shared_ptr<FakeHandler> Handler(const std::shared_ptr<TransTaskContext>& context) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = handlers_.find(context.get());
    return it == handlers_.end() ? nullptr : it->second;
  }
  // The worker of the task's run number `run` (counted from 1) once it runs.
  std::shared_ptr<FakeWorker> RunningWorker(const std::shared_ptr<TransTaskContext>& context, int run = 1) {
    std::shared_ptr<FakeWorker> worker;
    EXPECT_TRUE(WaitFor([&] {
      auto handler = Handler(context);
      // Without the run number, a caller waiting for the second run could be handed the first
      // one's worker before the handler has dropped it.
      if (!handler || handler->runs < run) return false;
      worker = handler ? handler->Worker() : nullptr;
      return worker && worker->Running();
    }));
    return worker;
  }
  static std::shared_ptr<TransTaskContextList> List(std::initializer_list<std::shared_ptr<TransTaskContext>> items) {
    return std::make_shared<TransTaskContextList>(items);
  }

  FakeNetwork net_;
  ProgressRecorder progress_;
  std::shared_ptr<CTransTaskManager> manager_;
  std::mutex mutex_;
  std::map<const TransTaskContext*, std::shared_ptr<FakeHandler>> handlers_;
};

TEST_F(TaskManagerTest, OneAtATimeInOrderAndARetriedTaskGoesFirst) {
  auto a = Task("a"), b = Task("b");
  // An error code counts as true when it holds an error: the empty list is refused, the list of
  // two is accepted.
  EXPECT_TRUE(manager_->AddUploadTasks(List({}), 0));
  EXPECT_FALSE(manager_->AddUploadTasks(List({a, b}), 0));
  auto worker = RunningWorker(a);
  EXPECT_EQ(b->GetState(), TRANS_STATUS_WAITING) << "thread number 1";
  EXPECT_EQ(manager_->GetRunningCount(true), 1u);
  EXPECT_FALSE(a->GetTaskID().empty());
  EXPECT_NE(a->GetTaskID(), b->GetTaskID());
  // The worker's end state stays in the context, so the manager finds a retrying and b waiting,
  // and must pick a again although b has waited longer.
  worker->End(TRANS_STATUS_RETRYING);
  worker = RunningWorker(a, 2);
  EXPECT_EQ(b->GetState(), TRANS_STATUS_WAITING) << "the retried task before the one behind it";
  worker->End(TRANS_STATUS_COMPLETE);
  worker = RunningWorker(b);
  worker->End(TRANS_STATUS_FAILED);
  // The count changes before the listeners hear of the failure.
  ASSERT_TRUE(WaitFor([&] { return manager_->GetFailedCount() == 1 && progress_.Count("removed", b) == 1; }));
  EXPECT_EQ(progress_.Count("finished", a), 1);
  EXPECT_EQ(manager_->GetQueueLength(true), 1u) << "a complete task leaves the queue, a failed one stays";
}

TEST_F(TaskManagerTest, RepeatedGeneratedIdsGetASuffixAndEveryTaskIsKept) {
  // Same folder, same name, one request: the ids would repeat.
  auto list = std::make_shared<TransTaskContextList>();
  for (int i = 0; i < 20; ++i) list->push_back(Task("same"));
  manager_->PauseTasks(list, 0);  // keep them from running
  // Written here directly, so that the tasks go in as paused and all 20 are still queued when the
  // length is checked.
  for (auto& c : *list) c->SetState(TRANS_STATUS_PAUSED);
  EXPECT_FALSE(manager_->AddUploadTasks(list, 0));
  ASSERT_TRUE(WaitFor([&] { return manager_->GetQueueLength(true) == 20; }));
  std::set<std::string> ids;
  for (auto& c : *list) ids.insert(c->GetTaskID());
  EXPECT_EQ(ids.size(), 20u);
  for (auto& c : *list) EXPECT_EQ(c->GetErrorCode(), 0);
}

TEST_F(TaskManagerTest, RestoreQueuesByStoredState) {
  auto removed = Task("removed"), complete = Task("complete"), failed = Task("failed"), paused = Task("paused"),
       running = Task("running"), noId = Task("noId");
  // Of the six, the removed one and the one without an id get no handler. The complete one gets a
  // handler but no place in the queue, which leaves failed, paused and running: a length of 3.
  const std::pair<std::shared_ptr<TransTaskContext>, int> states[] = {
      {removed, 3}, {complete, 7}, {failed, 0}, {paused, 2}, {running, 5}, {noId, 1}};
  int n = 0;
  for (auto& [context, state] : states) {
    context->SetState(state);
    if (context != noId) context->SetTaskID("id" + std::to_string(n++));
    context->SetDBFlag(kTransDBFlagRestored);
  }
  manager_->AddRestoredTasks(List({removed, complete, failed, paused, running, noId}));
  // The listeners are told of the whole list, including the two tasks that get no handler.
  EXPECT_EQ(progress_.Last("listInit"), 6);
  EXPECT_EQ(Handler(removed), nullptr);
  EXPECT_EQ(Handler(noId), nullptr);
  EXPECT_NE(manager_->FindHandler(complete), nullptr);
  EXPECT_EQ(manager_->GetFailedCount(), 1u);
  EXPECT_EQ(failed->GetState(), 0);
  EXPECT_EQ(manager_->GetPausedCount(), 1u);
  // A task stored as running has no worker after a restore, so it must be started afresh.
  auto worker = RunningWorker(running);
  EXPECT_EQ(manager_->GetQueueLength(true), 3u) << "failed, paused and the waiting one";
  worker->End(TRANS_STATUS_COMPLETE);
  // A second restore of the same ids adds nothing.
  manager_->AddRestoredTasks(List({failed}));
  EXPECT_EQ(manager_->GetFailedCount(), 1u);
}

// An upload added while the stored rows are read: its row, written at once,
// comes back in the read as another object with the same id. It is one task.
TEST_F(TaskManagerTest, AnAddedUploadReadBackWithTheStoredRowsIsReportedOnce) {
  auto added = Task("added");
  manager_->PauseTasks(List({added}), 0);
  added->SetState(TRANS_STATUS_PAUSED);
  EXPECT_FALSE(manager_->AddUploadTasks(List({added}), 0));
  ASSERT_TRUE(WaitFor([&] { return manager_->GetQueueLength(true) == 1; }));
  ASSERT_FALSE(added->GetTaskID().empty());

  auto readBack = Task("added"), stored = Task("stored");
  readBack->SetTaskID(added->GetTaskID());
  readBack->SetState(TRANS_STATUS_PAUSED);
  stored->SetTaskID("stored-id");
  stored->SetState(TRANS_STATUS_PAUSED);
  for (auto& c : {readBack, stored}) c->SetDBFlag(kTransDBFlagRestored);
  manager_->AddRestoredTasks(List({readBack, stored}));
  // Two tasks went in, but the one whose id is already known is left out of the report, so the
  // listeners get a list of 1. The queue then holds the added task and the stored one.
  ASSERT_EQ(progress_.Last("listInit"), 1);
  EXPECT_EQ(progress_.Restored()->front(), stored);
  EXPECT_EQ(manager_->GetQueueLength(true), 2u);

  // Nothing but the read-back row: the listeners hear nothing.
  manager_->AddRestoredTasks(List({readBack}));
  EXPECT_EQ(progress_.Count("listInit"), 1);
  EXPECT_EQ(manager_->GetQueueLength(true), 2u);
}

TEST_F(TaskManagerTest, PauseStartAndDelete) {
  auto a = Task("a");
  manager_->AddUploadTasks(List({a}), 0);
  RunningWorker(a);
  auto done = Task("done");
  done->SetState(TRANS_STATUS_COMPLETE);
  manager_->PauseTasks(List({a, done}), 0);
  EXPECT_EQ(done->GetState(), TRANS_STATUS_COMPLETE);
  // Checked without waiting: the paused set has changed by the time PauseTasks returns, while the
  // run itself ends later on its own thread.
  EXPECT_EQ(manager_->GetPausedCount(), 1u);
  ASSERT_TRUE(WaitFor([&] { return progress_.Count("runEnd", a) == 1; }));
  EXPECT_EQ(a->GetState(), TRANS_STATUS_PAUSED);
  manager_->StartTasks(List({a}), 0);
  EXPECT_EQ(manager_->GetPausedCount(), 0u);
  auto worker = RunningWorker(a, 2);
  manager_->DeleteTasks(List({a}), 0);
  ASSERT_TRUE(WaitFor([&] { return progress_.Count("runEnd", a) == 2; }));
  EXPECT_EQ(a->GetState(), TRANS_STATUS_REMOVED);
  // The fixture's map still holds the handler after the manager has dropped it, so its delete
  // count can be read.
  EXPECT_EQ(Handler(a)->deletes, 1);
  EXPECT_EQ(manager_->FindHandler(a), nullptr);
  EXPECT_EQ(manager_->GetQueueLength(true), 0u);
}

TEST_F(TaskManagerTest, ThreadNumbersStayWithinOneToFive) {
  // A number outside 1 to 5 leaves that direction as it was: 0 keeps the upload's 1 while 3 is
  // taken, and 6 and 7 change nothing. Start differs and clamps, so below 9 becomes 5 and 0
  // becomes 1.
  manager_->SetThreadNum(0, 3);
  EXPECT_EQ(manager_->GetThreadNum(true), 1u);
  EXPECT_EQ(manager_->GetThreadNum(false), 3u);
  EXPECT_EQ(manager_->GetScheduler(false)->GetLimit(), 3u);
  manager_->SetThreadNum(6, 7);
  EXPECT_EQ(manager_->GetThreadNum(true), 1u);
  EXPECT_EQ(manager_->GetThreadNum(false), 3u);
  manager_->SetThreadNum(5, 5);
  EXPECT_EQ(manager_->GetScheduler(true)->GetLimit(), 5u);
  auto bounded = CTransTaskManager::New();
  bounded->Start(9, 0);
  EXPECT_EQ(bounded->GetThreadNum(true), 5u);
  EXPECT_EQ(bounded->GetThreadNum(false), 1u);
  bounded->StopSchedulers();
  bounded->Stop();
}

TEST_F(TaskManagerTest, NetworkLossParksRunningTasksAndItsReturnRequeuesThem) {
  // Two upload threads, so that both tasks are running when the network goes.
  manager_->SetThreadNum(2, 1);
  auto a = Task("a"), b = Task("b");
  manager_->AddUploadTasks(List({a, b}), 0);
  RunningWorker(a);
  RunningWorker(b);
  // Any count but zero will do; it makes the reset visible when the network returns.
  a->SetRetryCount(2);
  manager_->OnNetStateChanged(std::make_shared<int32_t>(0));
  EXPECT_FALSE(manager_->IsNetworkUp());
  EXPECT_EQ(progress_.Last("net"), 0);
  // No fake writes this state here, so reaching it shows that the engine parked both tasks after
  // their runs were stopped.
  ASSERT_TRUE(WaitFor([&] { return a->GetState() == TRANS_STATUS_WAIT_NETWORK && b->GetState() == TRANS_STATUS_WAIT_NETWORK; }));
  EXPECT_EQ(manager_->GetFailedCount(), 0u) << "no failure";
  manager_->StartTasks(List({a}), 0);
  EXPECT_EQ(a->GetState(), TRANS_STATUS_WAIT_NETWORK) << "nothing starts while the network is gone";
  manager_->OnNetStateChanged(std::make_shared<int32_t>(1));
  EXPECT_EQ(a->GetRetryCount(), 0);
  RunningWorker(a, 2)->End(TRANS_STATUS_COMPLETE);
  RunningWorker(b, 2)->End(TRANS_STATUS_COMPLETE);
  ASSERT_TRUE(WaitFor([&] { return progress_.Count("finished") == 2; }));
}

}  // namespace

namespace {

TEST_F(TaskManagerTest, StatisticsRowSpansMidnightAtTheEndOfAMonth) {
  // The report manager is shared by the whole process, so rows left by earlier tests could
  // otherwise be taken for this one.
  CFileTransferReportManager::Get().Clear();
  auto a = Task("a");
  a->SetContentLength(4000);
  manager_->AddUploadTasks(List({a}), 0);
  auto worker = RunningWorker(a);
  SYSTEMTIME start, end;
  start.wYear = 2026, start.wMonth = 1, start.wDay = 31, start.wHour = 23, start.wMinute = 59, start.wSecond = 50;
  end.wYear = 2026, end.wMonth = 2, end.wDay = 1, end.wHour = 0, end.wMinute = 0, end.wSecond = 10;
  // Set while the run is held, so the values are in place when the row is written after its end.
  a->SetStartTime(start);
  a->SetCompleteTime(end);
  a->SetCompletedBytes(4000);
  worker->End(TRANS_STATUS_COMPLETE);
  ASSERT_TRUE(WaitFor([&] { return CFileTransferReportManager::Get().GetTransferReport(a->GetTaskID()) != nullptr; }));
  auto row = CFileTransferReportManager::Get().GetTransferReport(a->GetTaskID());
  // From 23:59:50 on 31 January to 00:00:10 on 1 February is 20 seconds, and 4000 bytes over 20
  // seconds give the rate of 200. Subtracting the clock fields without the date would give a
  // negative span.
  EXPECT_EQ(row->GetTimesPan(), 20);
  EXPECT_EQ(row->GetAverageRate(), 200);
  EXPECT_EQ(row->GetBeginTime(), "2026-01-31 23:59:50");
  EXPECT_EQ(row->GetTransferResult(), 1);
  EXPECT_TRUE(row->CheckMask(CFileTransferReportData::kCompleteMask));
}

}  // namespace
