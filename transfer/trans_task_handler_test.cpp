/*
 * Checks the retry decision, the handler's base operations and the block length that adapts to
 * network failures. The retry tests write a small configuration file, put a context into a given
 * state and pass it with a stub worker to CheckTaskRetry, then compare the delay, the context and
 * the number of network waits. Timed behaviour runs on a manual clock that the test moves forward
 * itself. The block-length manager is shared by the whole process, so BlockLengthRun resets it
 * before and after each use.
 */
#include "transfer/trans_task_handler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/pathutil.h"
#include "core/setting_testenv.h"
#include "core/task_runner.h"
#include "core/test_tempdir.h"
#include "net/error.h"
#include "net/request_records.h"
#include "transfer/engine_test_support.h"
#include "transfer/db/db_action_queue.h"
#include "transfer/trans_block_length.h"
#include "transfer/trans_file_download.h"

using enginetest::StubWorker;

namespace {


// Points the configuration lookup at a temporary directory, so the retry limit is the one the test
// wrote. The directory is a member: it exists before SetUp and outlives TearDown, which withdraws
// the override first.
class RetryPolicyTest : public ::testing::Test {
 protected:
  void SetUp() override { SetConfigDirectoryOverride(FromFsPath(dir_.path())); }
  void TearDown() override { SetConfigDirectoryOverride(L""); }
  void SetRetryNum(const char* value) {
    std::ofstream out(dir_.path() / "transfercfg.xml", std::ios::trunc);
    out << "<transfercfg>";
    // A null value leaves the item out but still writes a well-formed file, which is how a missing
    // setting is tested.
    if (value) out << "<item id=\"transfer_retry_num\" value=\"" << value << "\"/>";
    out << "</transfercfg>";
  }
  TestTempDir dir_;
};

// One row of the decision table. The end fields are read from the context after the check;
// endError differs from 0 only where the task ends in state 0, because a granted retry does not
// store the error.
struct RetryCase {
  const char* name;
  std::error_code error;
  int32_t state;       // before the check
  int32_t retryCount;  // before the check
  const char* retryNum;  // transfercfg.xml transfer_retry_num; null: missing
  bool retry;
  uint32_t delay;
  int32_t endState;
  int32_t endCount;
  int32_t endError;
  int networkWaits;
};

TEST_F(RetryPolicyTest, DecidesByErrorStateAndCount) {
  const std::error_code none;
  // Rows come in pairs around a limit: a time-out with count 4 is granted and ends at 5, while one
  // with count 5 is refused. The refused one still shows one network wait, since the wait precedes
  // the limit. The rows for 50010 differ only in category, or in state as well, and show that the
  // category decides.
  const RetryCase cases[] = {
      {"connection failed: unlimited, after a minute, after a network wait", MakeServerErrorCode(61002), 5, 40, "3",
       true, 60000, 5, 41, 0, 1},
      {"time-out: five retries", MakeServerErrorCode(61000), 5, 4, "3", true, 60000, 5, 5, 0, 1},
      {"time-out: the sixth failure is final", MakeServerErrorCode(61000), 5, 5, "3", false, 0, 0, 5, 61000, 1},
      {"file too large is final", MakeTxErrorCode(50004), 10, 0, "3", false, 0, 0, 0, 50004, 0},
      {"without transfer_retry_num nothing is retried", MakeServerErrorCode(60003), 5, 0, nullptr, false, 0, 0, 0,
       60003, 1},
      {"changed size: after 90 s", MakeTxErrorCode(10029), 10, 0, "3", true, 90000, 10, 1, 0, 0},
      {"ordinary service error: at once", MakeServerErrorCode(50011), 13, 1, "3", true, 0, 13, 2, 0, 0},
      {"configured limit reached", MakeServerErrorCode(50011), 13, 3, "3", false, 0, 0, 3, 50011, 0},
      {"HTTP category is final", MakeHttpErrorCode(404), 13, 0, "3", false, 0, 0, 0, 404, 0},
      {"upload gone in an answer record: retried", MakeServerErrorCode(50010), 13, 0, "3", true, 0, 13, 1, 0, 0},
      {"upload gone as an HTTP answer: final", MakeHttpErrorCode(50010), 13, 0, "3", false, 0, 0, 0, 50010, 0},
      {"local file missing: final", MakeTxErrorCode(50010), 10, 0, "3", false, 0, 0, 0, 50010, 0},
      {"bad resume offset: retried at once, after a network wait", MakeTxErrorCode(60007), 13, 0, "3", true, 0, 13, 1, 0,
       1},
      {"stopped run: never", MakeTxErrorCode(60000), 5, 0, "3", false, 0, 0, 0, 60000, 0},
      {"complete run keeps state 7", MakeServerErrorCode(50011), 7, 3, "3", false, 0, 7, 3, 0, 0},
      {"waiting task: nothing", MakeServerErrorCode(61002), 1, 0, "3", false, 0, 1, 0, 0, 0},
      {"paused task: nothing", MakeServerErrorCode(61002), 2, 0, "3", false, 0, 2, 0, 0, 0},
      {"deleted task: nothing", MakeServerErrorCode(61002), 3, 0, "3", false, 0, 3, 0, 0, 0},
      {"no error: no retry", none, 5, 0, "3", false, 0, 5, 0, 0, 0},
      {"throttled 600", MakeHttpErrorCode(600), 5, 0, "3", true, 0, 5, 1, 0, 0},
      {"throttled 601 without a retry left", MakeHttpErrorCode(601), 5, 3, "3", false, 0, 0, 3, 601, 0},
  };
  for (const RetryCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetRetryNum(c.retryNum);
    // Each row gets its own context and worker, so no count or state carries over from the row
    // before.
    auto context = std::make_shared<CTransFileUpLoadTaskContext>(TRANS_TASK_FILE_UPLOAD);
    context->SetState(c.state);
    context->SetRetryCount(c.retryCount);
    auto worker = std::make_shared<StubWorker>();
    uint32_t delay = 0;
    EXPECT_EQ(CheckTaskRetry({context, c.error, worker}, delay), c.retry);
    EXPECT_EQ(delay, c.delay);
    EXPECT_EQ(context->GetState(), c.endState);
    EXPECT_EQ(context->GetRetryCount(), c.endCount);
    EXPECT_EQ(context->GetErrorCode(), c.endError);
    EXPECT_EQ(worker->networkWaits, c.networkWaits);
  }
}

// A network failure is told by its value, whatever category carries it: a
// retryable one waits for the network first; HTTP statuses are never retried.
TEST_F(RetryPolicyTest, NetworkFailuresWaitForTheNetworkInEveryCategory) {
  // With a fresh count of 0 and a limit of 3, the limit never refuses here, and the outcome
  // depends on the category alone.
  SetRetryNum("3");
  const int32_t network[] = {11000, 51000, 51001, 60003, 60005, 60006, 60007, 60008, 60009,
                             61000, 61001, 61002, 61003, 61004, 61005, 61006};
  // Chiefly neighbours of the accepted values: 10999 lies just below 11000, 51002 just above
  // 51001, 60004 in the gap before 60005, and 60010 and 61007 just past the ends of the ranges.
  const int32_t notNetwork[] = {10006, 10999, 50011, 51002, 60004, 60010, 61007};
  const struct {
    const char* name;
    const std::error_category* category;
    bool retryable;
  } categories[] = {
      {"server", &GetServerErrCategory(), true}, {"transfer", &GetTxErrCategory(), true},
      {"database", &GetNddbErrCategory(), true}, {"generic", &std::generic_category(), true},
      {"HTTP", &GetHttpErrCategory(), false},
  };
  for (const auto& category : categories) {
    for (int32_t value : network) {
      SCOPED_TRACE(std::string(category.name) + " " + std::to_string(value));
      const std::error_code error(value, *category.category);
      EXPECT_TRUE(TransRetryPolicy::IsNetworkError(error));
      auto context = std::make_shared<CTransFileUpLoadTaskContext>(TRANS_TASK_FILE_UPLOAD);
      context->SetState(TRANS_STATUS_TRANSFERRING);
      auto worker = std::make_shared<StubWorker>();
      uint32_t delay = 0;
      EXPECT_EQ(CheckTaskRetry({context, error, worker}, delay), category.retryable);
      // An HTTP error is turned away before the network branch, so it causes no wait even though
      // IsNetworkError is true for its value.
      EXPECT_EQ(worker->networkWaits, category.retryable ? 1 : 0);
      // Only these four of the network values have an entry in the delay table; the others are
      // retried at once after the wait.
      const bool transport = value == 61000 || value == 61002 || value == 61004 || value == 61006;
      EXPECT_EQ(delay, category.retryable && transport ? 60000u : 0u);
    }
    for (int32_t value : notNetwork)
      EXPECT_FALSE(TransRetryPolicy::IsNetworkError(std::error_code(value, *category.category)))
          << category.name << " " << value;
  }
}

// A pause or delete that lands while the run waits for the network holds:
// the task is neither retried nor failed, whatever retries it has left.
TEST_F(RetryPolicyTest, APauseDuringTheNetworkWaitHolds) {
  const struct {
    const char* name;
    std::error_code error;
    int32_t retryCount;
    const char* retryNum;
    int32_t landed;
  } cases[] = {
      {"connection failed, retried without limit", MakeServerErrorCode(61002), 0, "3", TRANS_STATUS_PAUSED},
      {"the sixth time-out, no retry left", MakeServerErrorCode(61000), 5, "3", TRANS_STATUS_PAUSED},
      {"no retry configured", MakeTxErrorCode(60003), 0, nullptr, TRANS_STATUS_PAUSED},
      {"deleted during the wait", MakeServerErrorCode(61000), 5, "3", TRANS_STATUS_REMOVED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetRetryNum(c.retryNum);
    auto context = std::make_shared<CTransFileUpLoadTaskContext>(TRANS_TASK_FILE_UPLOAD);
    context->SetState(TRANS_STATUS_TRANSFERRING);
    context->SetRetryCount(c.retryCount);
    auto worker = std::make_shared<StubWorker>();
    // The stub runs this in the middle of its network wait, which places the pause or delete
    // between the two state checks of CheckTaskRetry.
    worker->duringNetworkWait = [&] { context->SetState(c.landed); };
    uint32_t delay = 0;
    EXPECT_FALSE(CheckTaskRetry({context, c.error, worker}, delay));
    EXPECT_EQ(worker->networkWaits, 1);
    EXPECT_EQ(delay, 0u);
    EXPECT_EQ(context->GetState(), c.landed);
    // An unchanged count shows that the check returned before taking a retry, and the zero error
    // below that it did not mark the task failed.
    EXPECT_EQ(context->GetRetryCount(), c.retryCount);
    EXPECT_EQ(context->GetErrorCode(), 0);
  }
  // A pause that came before the wait began: the worker does not put the
  // task into the network state over it, nor wait.
  for (const int32_t landed : {TRANS_STATUS_PAUSED, TRANS_STATUS_REMOVED, TRANS_STATUS_COMPLETE}) {
    auto context = std::make_shared<CTransFileDownloadTaskContext>(TRANS_TASK_FILE_DOWNLOAD, true);
    context->SetState(landed);
    // The real download worker is used here, not the stub, because its own check of the state is
    // what is tested.
    auto worker = std::make_shared<TransFileDownloadTask>(context);
    worker->WaitForNetwork();
    EXPECT_EQ(context->GetState(), landed);
  }
}

TEST_F(RetryPolicyTest, ThrottlingWaitsTheAskedTimeAndA602StartsAnew) {
  SetRetryNum("3");
  auto context = std::make_shared<CTransFileUpLoadTaskContext>(TRANS_TASK_FILE_UPLOAD);
  context->SetState(TRANS_STATUS_TRANSFERRING);
  context->SetUploadFileID("kept");
  auto worker = std::make_shared<StubWorker>();
  // The record carries a waiting time of 5000, which must come back unchanged as the delay.
  worker->extra = std::make_shared<HttpCode601Ret>(601, 5000);
  uint32_t delay = 0;
  EXPECT_TRUE(CheckTaskRetry({context, MakeHttpErrorCode(601), worker}, delay));
  EXPECT_EQ(delay, 5000u);
  EXPECT_EQ(context->GetUploadFileID(), "kept");
  // CheckTaskRetry does not zero the delay itself, and the 602 path leaves it alone, so without
  // this line the 5000 from the first call would still be there.
  delay = 0;
  EXPECT_TRUE(CheckTaskRetry({context, MakeHttpErrorCode(602), worker}, delay));
  EXPECT_EQ(delay, 0u);
  EXPECT_EQ(context->GetUploadFileID(), "") << "the next run creates a new upload";

  // A download loses its partial file instead.
  TestTempDir dir;
  auto partial = dir.path() / "file.bin.ovdl";
  std::ofstream(partial) << "partial";
  auto download = std::make_shared<CTransFileDownloadTaskContext>(TRANS_TASK_FILE_DOWNLOAD, true);
  download->SetState(TRANS_STATUS_TRANSFERRING);
  download->SetTmpFilePath(FromFsPath(partial));
  // No worker is passed: a throttled request needs none, and the partial file is found through the
  // context.
  EXPECT_TRUE(CheckTaskRetry({download, MakeHttpErrorCode(602), nullptr}, delay));
  EXPECT_FALSE(std::filesystem::exists(partial));
  EXPECT_TRUE(download->GetTmpFilePath().empty());
}

// A handler whose operations are the base's.
using PlainHandler = enginetest::IdleHandler;

TEST(TaskHandlerTest, RetryDelayRunsOnTheTickClockAndEndsOnAPause) {
  enginetest::ManualClock clock;
  auto context = std::make_shared<CTransFileUpLoadTaskContext>(TRANS_TASK_FILE_UPLOAD);
  context->SetState(TRANS_STATUS_RETRYING);
  auto handler = std::make_shared<PlainHandler>(context);
  // Atomic because the waiting thread writes it while the test thread reads it.
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    handler->WaitRetryDelay(nullptr, 5000);
    done = true;
  });
  // A delay of 5000 is five steps. The flag is read before each of the first four advances, when
  // at most three steps have passed, so the wait cannot be over yet.
  for (int i = 0; i < 4; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(done) << "step " << i;
    clock.Advance(1000);
  }
  context->SetState(TRANS_STATUS_PAUSED);
  // Wakes a waiter that is already inside its fifth sleep; one that has not begun it sees the
  // paused state and returns without sleeping.
  clock.Advance(1000);
  waiter.join();
  EXPECT_TRUE(done);
}

TEST(TaskHandlerTest, QueuePositionAndQueriesWithoutAContext) {
  auto handler = std::make_shared<PlainHandler>(nullptr);
  EXPECT_EQ(handler->GetState(), -1);
  EXPECT_EQ(handler->GetTaskType(), -1);
  TransProgressInfo info;
  EXPECT_EQ(handler->GetProgress(info), -1);
  TransHandlerQueue queue;
  EXPECT_FALSE(handler->RemoveFromQueue(queue));
  queue.push_back(handler);
  // The position must be taken after the insertion, when the handler's own element exists. The
  // local pointer keeps the handler alive once the queue has dropped its reference.
  handler->SetQueuePosition(std::prev(queue.end()));
  EXPECT_TRUE(handler->RemoveFromQueue(queue));
  EXPECT_TRUE(queue.empty());
  EXPECT_FALSE(handler->RemoveFromQueue(queue));
  handler->PostTaskDBActions(TRANS_DB_RUN_END);  // no context: nothing
}

// The process-wide block length from level 5, its evaluation chain armed by
// the given number of sign-ins, on a manual clock; back at level 5 after.
class BlockLengthRun {
 public:
  explicit BlockLengthRun(int signIns = 1) {
    // An earlier test may have left samples or another level in the shared manager, so the start
    // is a reset, and the pool is drained before the chain is armed.
    manager->ResetForTest();
    Settle();
    for (int i = 0; i < signIns; ++i) manager->Start();
    Settle();
  }
  ~BlockLengthRun() {
    manager->ResetForTest();
    Settle();
  }
  // The samples given so far have reached the manager.
  void Settle() { WaitForRunnerPool(pool); }
  // One evaluation period passes.
  bool Period() {
    Settle();
    // The count is taken after the samples have settled and before the clock moves, so the samples
    // given so far belong to the period being evaluated. The result is false if the count does not
    // reach exactly one more in time, which is why callers assert it.
    const uint32_t before = manager->GetEvaluationCount();
    clock.Advance(CTransDataPackageLenghtManager::kPeriodMs);
    return enginetest::WaitFor([&] { return manager->GetEvaluationCount() == before + 1; });
  }

  // Declared first, the clock is in place before the constructor's body starts the chain, and it
  // is destroyed last, after the destructor has reset the manager.
  enginetest::ManualClock clock;
  const std::shared_ptr<CTransDataPackageLenghtManager> manager = CTransDataPackageLenghtManager::GetInstance();
  const std::shared_ptr<CTaskRunnerPool> pool =
      GetTaskRunnerPoolTable().GetPool(CTransDataPackageLenghtManager::kRunnerSlot);
};

// A transfer-category network failure is a block-length sample like any other.
TEST_F(RetryPolicyTest, TransferCategoryNetworkFailuresLowerTheBlockLength) {
  // The same context is used for five retries, so its count climbs from 0 to 5; a limit of 100
  // keeps each of them granted.
  SetRetryNum("100");
  BlockLengthRun run;
  auto context = std::make_shared<CTransFileDownloadTaskContext>(TRANS_TASK_FILE_DOWNLOAD, true);
  for (int i = 0; i < 5; ++i) {
    context->SetState(TRANS_STATUS_TRANSFERRING);
    uint32_t delay = 0;
    // A worker has to be passed, because without one CheckTaskRetry neither waits nor adds a
    // sample. Five samples from one task give an average of 5, enough to go down one level.
    EXPECT_TRUE(CheckTaskRetry({context, MakeTxErrorCode(ND_ERR_BAD_RESUME), std::make_shared<StubWorker>()}, delay));
  }
  ASSERT_TRUE(run.Period());
  EXPECT_EQ(run.manager->GetLevel(), 4);
}

TEST(BlockLengthTest, LevelFollowsTheFailuresOfEachPeriodOnTheTickClock) {
  BlockLengthRun run(2);  // two sign-ins arm one chain
  const auto& manager = run.manager;
  auto a = std::make_shared<CTransFileUpLoadTaskContext>(1);
  auto b = std::make_shared<CTransFileUpLoadTaskContext>(1);
  auto c = std::make_shared<CTransFileUpLoadTaskContext>(1);
  for (int i = 0; i < 5; ++i) manager->AddSample(a);
  ASSERT_TRUE(run.Period());
  EXPECT_EQ(manager->GetLevel(), 4) << "average 5: down";
  EXPECT_EQ(manager->GetBlockLength(), 104856);
  // Now three tasks have 4, 4 and 6 samples, 14 in all, and whole-number division gives 4. The
  // five samples of the first period must not count again: with them the sum would be 19 and the
  // average 6.
  for (int i = 0; i < 4; ++i) manager->AddSample(a), manager->AddSample(b);
  for (int i = 0; i < 6; ++i) manager->AddSample(c);
  ASSERT_TRUE(run.Period());
  EXPECT_EQ(manager->GetLevel(), 4) << "average 14 / 3 = 4: unchanged";
  ASSERT_TRUE(run.Period());
  EXPECT_EQ(manager->GetLevel(), 5) << "a quiet period: up";
  EXPECT_EQ(manager->GetBlockLength(), 131072);
  // A second quiet period changes nothing, as level 5 is the top.
  ASSERT_TRUE(run.Period());
  EXPECT_EQ(manager->GetLevel(), 5);
  // The lower levels are multiples of 26214, which is 131072 / 5 rounded down: three times that is
  // 78642 and four times is 104856. Level 5 is the full 131072, not the product 131070.
  EXPECT_EQ(CTransDataPackageLenghtManager::LengthOfLevel(1), 26214);
  EXPECT_EQ(CTransDataPackageLenghtManager::LengthOfLevel(3), 78642);
}

}  // namespace
