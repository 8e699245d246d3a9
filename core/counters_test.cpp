/*
 * Checks the process-wide flags and counts and the upload hub. All of these outlive a single test,
 * so each test ends by putting flags and counts back to off or 0, or by removing its listeners;
 * otherwise the result of one test could depend on another.
 */
#include "core/counters.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "core/counters_hub.h"

namespace {

void SetAllFlags(CShutDownManager& m, bool on) {
  m.SetShutDownSwitch(on);
  m.SetSycEndTrans(on);
  m.SetBackupEndTrans(on);
  m.SetSycTransComplite(on);
  m.SetAutoBackupComplite(on);
  // Must come after SetBackupEndTrans, or it would copy that flag's previous value.
  m.SetEndTrans();  // follows the backup flag
}

TEST(ShutDownManagerTest, InitClearsOnlyTheEndOfTransferFlags) {
  CShutDownManager m;
  SetAllFlags(m, true);
  ASSERT_TRUE(m.GetEndTrans());
  m.Init();
  // The switch and the two completion flags were set to true above and must survive Init.
  EXPECT_TRUE(m.GetShutDownSwitch());
  EXPECT_FALSE(m.GetEndTrans());
  EXPECT_FALSE(m.GetSycEndTrans());
  EXPECT_FALSE(m.GetBackupEndTrans());
  EXPECT_TRUE(m.GetSycTransComplite());
  EXPECT_TRUE(m.GetAutoBackupComplite());
  SetAllFlags(m, false);
}

TEST(ShutDownManagerTest, EndOfTransfersFollowsTheBackupFlag) {
  CShutDownManager m;
  m.SetBackupEndTrans(true);
  m.SetEndTrans();
  EXPECT_TRUE(m.GetEndTrans());
  // The flag drops only through the second SetEndTrans, which copies the backup flag afresh.
  m.SetBackupEndTrans(false);
  m.SetEndTrans();
  EXPECT_FALSE(m.GetEndTrans());
  // The record is process-wide: another manager object sees the same flags.
  CShutDownManager other;
  m.SetShutDownSwitch(true);
  EXPECT_TRUE(other.GetShutDownSwitch());
  SetAllFlags(m, false);
}

TEST(TaskCountManagerTest, CountsAreSharedAndSafeAcrossThreads) {
  CTaskCountManager writer;
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 1; i <= 1000; ++i) writer.SetTransUpTaskCount(i);
  });
  // The reader may run before, during or after the writer, so only the order of the values is
  // checked, not which ones it sees.
  threads.emplace_back([] {
    CTaskCountManager reader;
    int last = 0;
    for (int i = 0; i < 1000; ++i) {
      int now = reader.GetTransUpTaskCount();
      EXPECT_GE(now, last);  // one writer counting up: never seen going back
      last = now;
    }
  });
  // Only after both joins is the writer's last value, 1000, certain to be in place.
  for (auto& t : threads) t.join();
  CTaskCountManager m;
  EXPECT_EQ(m.GetTransUpTaskCount(), 1000);
  m.SetSycUpTaskCount(1);
  m.SetSycDownTaskCount(2);
  m.SetTransDownTaskCount(4);
  EXPECT_EQ(m.GetSycUpTaskCount(), 1);
  EXPECT_EQ(m.GetSycDownTaskCount(), 2);
  EXPECT_EQ(m.GetTransDownTaskCount(), 4);
  m.SetSycUpTaskCount(0);
  m.SetSycDownTaskCount(0);
  m.SetTransUpTaskCount(0);
  m.SetTransDownTaskCount(0);
}

// Keeps the tasks in call order, so a test can check both how many calls came and what each
// carried.
struct RecordingListener : CUploadCompliteUpdateinterfaceListenr {
  std::vector<std::shared_ptr<TransTaskContext>> seen;
  void UpateInterface(std::shared_ptr<TransTaskContext> task) override { seen.push_back(task); }
};

TEST(UploadCompleteHubTest, EveryRegisteredListenerGetsTheSameTask) {
  RecordingListener a, b;
  auto& hub = CUploadCompliteUpdateTipMan::Get();
  hub.AddListener(&a);
  hub.AddListener(&b);
  // The hub only passes the task through; an opaque handle stands in for it.
  auto owner = std::make_shared<int>(7);
  // The aliasing constructor shares ownership with the int but carries a pointer of the task type.
  // TransTaskContext is only declared here, so no real one can be built; the pointer is compared
  // and never dereferenced.
  std::shared_ptr<TransTaskContext> task(owner, reinterpret_cast<TransTaskContext*>(owner.get()));
  hub.NotifyUpateInterface(task);
  // From here only a is registered: it also gets the null task, and the third call reaches neither
  // listener.
  hub.RemoveListener(&b);
  hub.NotifyUpateInterface(nullptr);
  // The listeners are locals and the hub is static, so both must be unregistered before the test
  // returns.
  hub.RemoveListener(&a);
  hub.NotifyUpateInterface(task);

  // ASSERT ends the test on a wrong size, so the indexing below stays in range.
  ASSERT_EQ(a.seen.size(), 2u);
  EXPECT_EQ(a.seen[0], task);
  EXPECT_EQ(a.seen[1], nullptr);
  ASSERT_EQ(b.seen.size(), 1u);
  EXPECT_EQ(b.seen[0], task);
}

}  // namespace
