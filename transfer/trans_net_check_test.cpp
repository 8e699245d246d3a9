/*
 * Drives both network checkers on a manual clock and a fake network, so that poll periods pass
 * without real waiting. The fixture moves the clock and waits for the runner pool to go idle; the
 * tests change the fake network and look at what listeners or stub workers received. Polls run on
 * other threads, so expected changes are awaited with WaitFor instead of being tied to an exact
 * number of polls.
 */
#include "transfer/trans_net_check.h"

#include <gtest/gtest.h>

#include "core/env.h"
#include "core/task_runner.h"
#include "transfer/db/db_action_queue.h"
#include "transfer/engine_test_support.h"
#include "transfer/trans_scheduler.h"

using namespace enginetest;

namespace {

// Notifications arrive on a runner thread while the test reads, hence the mutex. A null state is
// recorded as -1, which no expected list contains.
class StateRecorder : public TransNetCheckVisitor {
 public:
  void OnNetStateChanged(std::shared_ptr<int32_t> state) override {
    std::lock_guard<std::mutex> lock(mutex_);
    states_.push_back(state ? *state : -1);
  }
  std::vector<int32_t> States() {
    std::lock_guard<std::mutex> lock(mutex_);
    return states_;
  }

 private:
  std::mutex mutex_;
  std::vector<int32_t> states_;
};

class NetCheckTest : public ::testing::Test {
 protected:
  // Waits for running tasks before clock_ and net_ are destroyed.
  void TearDown() override { WaitForRunnerPool(GetTaskRunnerPoolTable().GetPool(CTransInternetCheck::kRunnerSlot)); }
  // One poll period: the poll event fires and its run is over. A run that
  // reported a change sleeps one period on the tick clock, which is moved on
  // meanwhile.
  void Poll(uint32_t periods = 1) {
    for (uint32_t i = 0; i < periods; ++i) {
      clock_.Advance(CTransInternetCheck::kPollIntervalMs);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      Settle();
    }
  }
  void Settle() {
    std::atomic<bool> idle{false};
    // The wait needs a thread of its own, because the run it waits for may be asleep on the manual
    // clock. This thread then moves the clock 50 ticks at a time; a sleep of 1500 takes 30 such
    // steps.
    std::thread waiter([&] {
      WaitForRunnerPool(GetTaskRunnerPoolTable().GetPool(CTransInternetCheck::kRunnerSlot));
      idle = true;
    });
    while (!idle) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (!idle) plat::AdvanceManualTicks(50);
    }
    waiter.join();
  }
  ManualClock clock_;
  FakeNetwork net_;
};

TEST_F(NetCheckTest, ALossIsReportedOnlyAfterAFailedProbeAndARestoreAtOnce) {
  auto check = CTransInternetCheck::New();
  StateRecorder recorder;
  check->AddListener(&recorder);
  check->Start();
  WaitForRunnerPool(GetTaskRunnerPoolTable().GetPool(CTransInternetCheck::kRunnerSlot));
  Poll(2);
  EXPECT_TRUE(recorder.States().empty());
  EXPECT_TRUE(net_.Probes().empty()) << "connected: no probe";

  // No connection, but the check address answers: nothing to report.
  net_.SetConnected(false);
  ASSERT_TRUE(WaitFor([&] {
    Poll();
    return !net_.Probes().empty();
  }));
  Poll(2);
  EXPECT_TRUE(recorder.States().empty());
  EXPECT_EQ(net_.Probes().size(), 1u) << "one probe until the machine reports a connection";

  // Connected again: a poll that sees it forgets the earlier probe.
  net_.SetConnected(true);
  // A higher read count proves that a poll saw the connection, and so dropped the old probe
  // result, before the network is taken down again.
  const int reads = net_.ConnectedReads();
  ASSERT_TRUE(WaitFor([&] {
    Poll();
    return net_.ConnectedReads() > reads;
  }));
  net_.SetConnected(false);
  net_.SetReachable(false);
  Poll();
  EXPECT_TRUE(recorder.States().empty()) << "the first poll only probes";
  ASSERT_TRUE(WaitFor([&] {
    Poll();
    return !recorder.States().empty();
  }));
  EXPECT_EQ(recorder.States(), (std::vector<int32_t>{0}));
  // The check address stays unreachable here, which shows that a restore depends on the machine's
  // connection alone.
  net_.SetConnected(true);
  ASSERT_TRUE(WaitFor([&] {
    Poll();
    return recorder.States().size() == 2;
  }));
  EXPECT_EQ(recorder.States(), (std::vector<int32_t>{0, 1}));
  // The recorder is a local destroyed before check, so it must be unregistered first.
  check->RemoveListener(&recorder);
  check->PostStop();
}


TEST_F(NetCheckTest, AWaiterIsReleasedOnlyWhenAllItsHostsAnswer) {
  auto checker = CTransInternetErrChkManager::New();
  auto both = std::make_shared<StubWorker>();
  auto onlyB = std::make_shared<StubWorker>();
  const std::wstring a = L"https://a.example:8443/upload?x=1", a2 = L"https://a.example:8443/other";
  const std::wstring b = L"https://b.example/commit";
  // The port and closing slash are kept, so a and a2 give the same key.
  EXPECT_EQ(CTransInternetErrChkManager::HostOf(a), L"https://a.example:8443/");
  EXPECT_EQ(CTransInternetErrChkManager::HostOf(L"https://c.example"), L"https://c.example");
  EXPECT_FALSE(checker->AddWaiter(both, std::make_shared<std::list<std::wstring>>()));
  EXPECT_FALSE(checker->AddWaiter(both, std::make_shared<std::list<std::wstring>>(std::list<std::wstring>{L"", L""})));
  EXPECT_FALSE(checker->AddWaiter(nullptr, std::make_shared<std::list<std::wstring>>(std::list<std::wstring>{a})));
  // The key must match the text ProbeOne checks, which is the result of HostOf.
  net_.SetDown("https://a.example:8443/", true);
  net_.SetDown("https://b.example/", true);
  ASSERT_TRUE(checker->AddWaiter(both, std::make_shared<std::list<std::wstring>>(std::list<std::wstring>{a, a2, b})));
  ASSERT_TRUE(checker->AddWaiter(onlyB, std::make_shared<std::list<std::wstring>>(std::list<std::wstring>{b})));
  EXPECT_EQ(checker->GetHostCount(), 2u) << "two addresses on one host count once";
  auto pollAll = [&](int n) {
    for (int i = 0; i < n; ++i) {
      clock_.Advance(CTransInternetErrChkManager::kPollIntervalMs);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      Settle();
    }
  };
  // At one host per poll, four polls give each of the two hosts two turns.
  pollAll(4);
  EXPECT_EQ(both->released, 0);
  EXPECT_EQ(onlyB->released, 0);
  net_.SetDown("https://b.example/", false);
  ASSERT_TRUE(WaitFor([&] {
    pollAll(1);
    return onlyB->released == 1;
  })) << "its one host answered";
  // The answer from b.example removed one entry from this worker's list; the two for a.example
  // remain.
  EXPECT_EQ(both->released, 0) << "still waits for a.example";
  net_.SetDown("https://a.example:8443/", false);
  ASSERT_TRUE(WaitFor([&] {
    pollAll(1);
    return both->released == 1;
  }));
  EXPECT_EQ(checker->GetWaiterCount(), 0u);
  checker->PostStop();
}

}  // namespace
