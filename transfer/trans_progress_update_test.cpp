// The folder updater on the tick clock: a tick every second asks the folder
// handler to refresh its progress, until the folder stops, the updater is
// stopped or the handler is gone; then no tick is armed again.
#include "transfer/trans_progress_update.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core/delay_timer.h"
#include "core/task_runner.h"
#include "transfer/db/db_action_queue.h"
#include "transfer/engine_test_support.h"

namespace {

// What a tick of the updater saw, kept apart so that it outlives the handler.
struct FolderTicks {
  std::atomic<int> asked{0};
  std::atomic<int> updates{0};
  std::atomic<bool> stopped{false};
};

class TickedFolder final : public ITransFolderManager {
 public:
  explicit TickedFolder(std::shared_ptr<FolderTicks> ticks) : m_ticks(std::move(ticks)) {}
  bool IsFolderStopped() override {
    ++m_ticks->asked;
    return m_ticks->stopped;
  }
  void UpdateFolderProgress() override { ++m_ticks->updates; }

 private:
  std::shared_ptr<FolderTicks> m_ticks;
};

// A task on the folder updaters' runner. Timed for the same moment as an
// updater's tick but later, its run means that tick's run is over: items due
// together fire in the order they were scheduled, and the pool has one runner.
class AfterTick final : public CReactorTask {
 public:
  static std::shared_ptr<AfterTick> Create() {
    std::shared_ptr<AfterTick> mark(new AfterTick());
    mark->SetRunnerPool(GetTaskRunnerPoolTable().GetPool(CTransFolderTaskUpdateManager::kRunnerSlot));
    return mark;
  }
  std::atomic<int> runs{0};

 protected:
  std::error_code Run(std::uint64_t) override {
    ++runs;
    return {};
  }

 private:
  AfterTick() = default;
};

TEST(FolderUpdaterTest, TicksEverySecondUntilTheFolderStopsTheUpdaterStopsOrTheHandlerGoes) {
  enginetest::ManualClock clock;
  enum class End { kNone, kFolderStopped, kUpdaterStopped, kHandlerGone };
  struct Case {
    const char* what;
    End end;  // after the first tick
    int updates;
    bool armed;  // a tick still pending at the end
  };
  const Case cases[] = {
      {"a running folder", End::kNone, 4, true},
      {"the folder reports stopped", End::kFolderStopped, 1, false},
      {"the updater is stopped", End::kUpdaterStopped, 1, false},
      {"the handler is gone", End::kHandlerGone, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto ticks = std::make_shared<FolderTicks>();
    auto folder = std::make_shared<TickedFolder>(ticks);
    auto updater = CTransFolderTaskUpdateManager::Create();
    auto mark = AfterTick::Create();
    // Moves the clock by ms and returns once what fell due has run.
    auto pass = [&](uint32_t ms) {
      const int before = mark->runs;
      CDelayTaskTimer::Get().Schedule(mark, ms, 1, 0);
      clock.Advance(ms);
      ASSERT_TRUE(enginetest::WaitFor([&] { return mark->runs == before + 1; }));
    };
    updater->Start(folder);
    pass(999);
    EXPECT_EQ(ticks->updates, 0) << "nothing before the first second";
    pass(1);
    EXPECT_EQ(ticks->updates, 1);
    std::weak_ptr<TickedFolder> held = folder;
    switch (c.end) {
      case End::kNone:
        break;
      case End::kFolderStopped:
        ticks->stopped = true;
        break;
      case End::kUpdaterStopped:
        updater->Stop();
        break;
      case End::kHandlerGone:
        folder.reset();
        EXPECT_TRUE(held.expired()) << "the updater keeps no handler alive";
        break;
    }
    for (int i = 0; i < 3; ++i) pass(1000);
    EXPECT_EQ(ticks->updates, c.updates);
    EXPECT_EQ(ticks->asked, c.end == End::kFolderStopped ? 2 : c.updates);
    // A folder going on again does not bring an ended updater back.
    ticks->stopped = false;
    pass(1000);
    EXPECT_EQ(ticks->updates, c.updates + (c.armed ? 1 : 0));
    EXPECT_EQ(CDelayTaskTimer::Get().Cancel(updater), c.armed);
    updater->Stop();
    WaitForRunnerPool(GetTaskRunnerPoolTable().GetPool(CTransFolderTaskUpdateManager::kRunnerSlot));
  }
  // Started without a handler, it arms nothing.
  auto idle = CTransFolderTaskUpdateManager::Create();
  idle->Start(nullptr);
  EXPECT_FALSE(CDelayTaskTimer::Get().Cancel(idle));
}

// A file whose run ends while the first tick of its updater marks it moving:
// the worker completes it on its own thread right after the tick's look at
// the state. The end stays: a file taken back to "moving" is never counted
// by its folder, which then ends one file short.
class CompletedOnCheck final : public CTransSubFileDownloadContext {
 public:
  ~CompletedOnCheck() override {
    if (worker_.joinable()) worker_.join();
  }
  bool IsStateFinal() const override {
    const bool final = CTransSubFileDownloadContext::IsStateFinal();
    if (!final && armed_.exchange(false)) {
      worker_ = std::thread([this] {
        const_cast<CompletedOnCheck*>(this)->SetState(TRANS_STATUS_COMPLETE);
        completed_ = true;
      });
      // Time for the worker to complete it in between, unless the look and
      // the change are one step and hold it back.
      enginetest::WaitFor([this] { return completed_.load(); }, std::chrono::milliseconds(300));
    }
    return final;
  }
  void Arm() { armed_ = true; }
  bool Completed() const { return completed_; }

 private:
  mutable std::atomic<bool> armed_{false};
  mutable std::atomic<bool> completed_{false};
  mutable std::thread worker_;
};

TEST(TaskUpdaterTest, TheFirstMovementLeavesAFileThatCompletedMeanwhileComplete) {
  enginetest::ManualClock clock;
  auto file = std::make_shared<CompletedOnCheck>();
  file->SetState(TRANS_STATUS_QUERYING);
  auto worker = std::make_shared<enginetest::StubWorker>(file);
  auto updater = CTransTaskProUpdateManager::Create(worker);
  updater->Start();
  file->SetCompletedBytes(10);
  file->Arm();
  updater->NotifyProgress();
  WaitForRunnerPool(GetTaskRunnerPoolTable().GetPool(CTransTaskProUpdateManager::kRunnerSlot));
  clock.Advance(CTransTaskProUpdateManager::kTickMs);
  ASSERT_TRUE(enginetest::WaitFor([&] { return file->Completed(); }));
  WaitForRunnerPool(GetTaskRunnerPoolTable().GetPool(CTransTaskProUpdateManager::kRunnerSlot));
  EXPECT_EQ(file->GetState(), TRANS_STATUS_COMPLETE);
  updater->Stop();
  CDelayTaskTimer::Get().Cancel(updater);
  WaitForRunnerPool(GetTaskRunnerPoolTable().GetPool(CTransTaskProUpdateManager::kRunnerSlot));
}

}  // namespace
