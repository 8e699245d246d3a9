// The enterprise space switch against the sign-in completion with a session
// of the emulator; the engine's start and stop are recorded (and held when a
// test needs a half to stay under way).
#include "account/change_corp_space.h"

#include <gtest/gtest.h>

#include <atomic>

#include "account/account_test_fixture.h"
#include "account/sign_in_engine.h"
#include "core/task_runner.h"
#include "core/test_gate.h"
#include "transfer/db/db_action_queue.h"

namespace {

using namespace accounttest;

struct EngineRecord {
  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
  std::atomic<bool> running{false};
  std::atomic<TestGate*> holdStop{nullptr};
  std::atomic<bool> stopEntered{false};
};
EngineRecord g_engine;

void RecordEngineStart() {
  g_engine.running = true;
  ++g_engine.starts;
}

void RecordEngineStop() {
  g_engine.stopEntered = true;
  if (TestGate* gate = g_engine.holdStop.load()) gate->Wait();
  g_engine.running = false;
  ++g_engine.stops;
}

class SwitchRecorder : public IChangeCorpSpaceListener {
 public:
  void StopLastCorpSpaceComplete() override { log.Add("left", EngineState()); }
  void InitNewCorpSpaceComplete() override { log.Add("started", EngineState()); }
  static std::wstring EngineState() { return g_engine.running ? L"running" : L"stopped"; }
  EventLog log;
};

// Keeps the switch's only runner busy until released, so that what is
// posted meanwhile waits and is handled in one run.
class RunnerHold : public CReactorTask {
 public:
  static std::shared_ptr<RunnerHold> Occupy() {
    auto hold = std::make_shared<RunnerHold>();
    hold->SetRunnerPool(GetTaskRunnerPoolTable().GetPool(CChangeCorpspaceTask::kRunnerSlot));
    hold->PostEvent(1, 0);
    EXPECT_TRUE(hold->entered_.Wait());
    return hold;
  }
  void Release() { release_.Open(); }

 protected:
  std::error_code Run(std::uint64_t) override {
    entered_.Open();
    release_.Wait();
    return {};
  }

 private:
  TestGate entered_;
  TestGate release_;
};

void DrainSwitchRunner() {
  ASSERT_TRUE(WaitForRunnerPool(GetTaskRunnerPoolTable().GetPool(CChangeCorpspaceTask::kRunnerSlot)));
  PumpPending();
}

class CorpSwitchTest : public AccountFixture {
 protected:
  void SetUp() override {
    AccountFixture::SetUp();
    if (HasFatalFailure()) return;
    g_engine.starts = 0;
    g_engine.stops = 0;
    g_engine.holdStop = nullptr;
    g_engine.stopEntered = false;
    SetTransferEngineHooks(&RecordEngineStart, &RecordEngineStop);
    SignInDirectly();
    // The old space runs, as after the sign-in completion.
    CUserManagerDelegate::Get().ProcessLoginComplete();
    ASSERT_TRUE(g_engine.running);
    g_engine.starts = 0;
    manager_ = std::make_shared<CChangeCorpSpaceManager>();
    manager_->AddListener(&recorder_);
  }
  void TearDown() override {
    if (manager_) manager_->RemoveListener(&recorder_);
    manager_.reset();
    DrainSwitchRunner();
    SetTransferEngineHooks(nullptr, nullptr);
    AccountFixture::TearDown();
  }

  std::shared_ptr<CChangeCorpSpaceManager> manager_;
  SwitchRecorder recorder_;
};

TEST_F(CorpSwitchTest, HalvesRunInOrderAndReachTheMainThreadOnlyOnceTheEngineMoved) {
  // Nothing has been left yet: a start does nothing.
  manager_->InitNewCoprSpaceInfo();
  DrainSwitchRunner();
  EXPECT_TRUE(recorder_.log.Names().empty());
  EXPECT_EQ(g_engine.starts, 0);

  TestGate stopping;
  g_engine.holdStop = &stopping;
  ASSERT_TRUE(manager_->StopLastCorpSpaceInfo());
  ASSERT_TRUE(PumpUntil([] { return g_engine.stopEntered.load(); }));
  // Under way: a second leave is refused and a start is ignored.
  EXPECT_FALSE(manager_->StopLastCorpSpaceInfo());
  manager_->InitNewCoprSpaceInfo();
  PumpPending();
  EXPECT_TRUE(recorder_.log.Names().empty()) << "told before the engine stopped";
  stopping.Open();
  ASSERT_TRUE(PumpUntil([&] { return recorder_.log.Count("left") == 1; }));
  EXPECT_EQ(recorder_.log.Last("left").tip, L"stopped");

  // The listener's answer, as the main program gives it.
  manager_->InitNewCoprSpaceInfo();
  ASSERT_TRUE(PumpUntil([&] { return recorder_.log.Count("started") == 1; }));
  EXPECT_EQ(recorder_.log.Last("started").tip, L"running");
  EXPECT_EQ(recorder_.log.Names(), (std::vector<std::string>{"left", "started"}));
  EXPECT_TRUE(recorder_.log.AllOn(MainThread()));
  EXPECT_EQ(g_engine.stops, 1);
  EXPECT_EQ(g_engine.starts, 1);

  // Back to idle: a further start does nothing, a new leave is accepted.
  manager_->InitNewCoprSpaceInfo();
  DrainSwitchRunner();
  EXPECT_EQ(g_engine.starts, 1);
  EXPECT_TRUE(manager_->StopLastCorpSpaceInfo());
  ASSERT_TRUE(PumpUntil([&] { return recorder_.log.Count("left") == 2; }));
}

TEST_F(CorpSwitchTest, LeavingAgainWhileLeftIsAccepted) {
  ASSERT_TRUE(manager_->StopLastCorpSpaceInfo());
  ASSERT_TRUE(PumpUntil([&] { return recorder_.log.Count("left") == 1; }));
  EXPECT_TRUE(manager_->StopLastCorpSpaceInfo());
  ASSERT_TRUE(PumpUntil([&] { return recorder_.log.Count("left") == 2; }));
  manager_->InitNewCoprSpaceInfo();
  ASSERT_TRUE(PumpUntil([&] { return recorder_.log.Count("started") == 1; }));
  EXPECT_EQ(g_engine.stops, 2);
  EXPECT_EQ(g_engine.starts, 1);
}

TEST_F(CorpSwitchTest, ResetWithALeavePendingDropsItAndTheNextSwitchIsFresh) {
  auto hold = RunnerHold::Occupy();
  ASSERT_TRUE(manager_->StopLastCorpSpaceInfo());
  manager_->InitChangeCorpspaceTask();
  hold->Release();
  DrainSwitchRunner();
  EXPECT_TRUE(recorder_.log.Names().empty());
  EXPECT_EQ(g_engine.stops, 0) << "the stop came with the leave and won";
  EXPECT_TRUE(g_engine.running);

  ASSERT_TRUE(manager_->StopLastCorpSpaceInfo()) << "a fresh task is not leaving";
  ASSERT_TRUE(PumpUntil([&] { return recorder_.log.Count("left") == 1; }));
  manager_->InitNewCoprSpaceInfo();
  ASSERT_TRUE(PumpUntil([&] { return recorder_.log.Count("started") == 1; }));
}

TEST_F(CorpSwitchTest, AManagerThatIsGoneIsNeverCalled) {
  // Destroyed with the leave queued: the half never runs.
  {
    auto hold = RunnerHold::Occupy();
    ASSERT_TRUE(manager_->StopLastCorpSpaceInfo());
    manager_.reset();
    hold->Release();
    DrainSwitchRunner();
    EXPECT_EQ(g_engine.stops, 0);
  }
  // Destroyed while the engine stops: the half ends without a call.
  {
    manager_ = std::make_shared<CChangeCorpSpaceManager>();
    manager_->AddListener(&recorder_);
    TestGate stopping;
    g_engine.holdStop = &stopping;
    ASSERT_TRUE(manager_->StopLastCorpSpaceInfo());
    ASSERT_TRUE(PumpUntil([] { return g_engine.stopEntered.load(); }));
    manager_.reset();
    stopping.Open();
    DrainSwitchRunner();
    g_engine.holdStop = nullptr;
    EXPECT_EQ(g_engine.stops, 1);
  }
  EXPECT_TRUE(recorder_.log.Names().empty());
}

// Without a shared owner the calls cannot reach the main thread.
TEST_F(CorpSwitchTest, AManagerWithoutASharedOwnerTellsNobody) {
  CChangeCorpSpaceManager plain;
  plain.AddListener(&recorder_);
  EXPECT_TRUE(plain.StopLastCorpSpaceInfo());
  DrainSwitchRunner();
  EXPECT_TRUE(recorder_.log.Names().empty());
  plain.RemoveListener(&recorder_);
}

}  // namespace
