#include "transfer/trans_factory.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <thread>

#include "core/strutil.h"
#include "transfer/db/task_db_test_support.h"
#include "transfer/db_write_actions.h"

namespace {

// Collects the restored tasks; optionally holds the first hand-over until
// released, and notes whether the database was still open when each
// hand-over ended.
class HoldingTaskManager : public ITransTaskManager {
 public:
  explicit HoldingTaskManager(bool hold) : hold_(hold) {}
  void AddRestoredTasks(std::shared_ptr<TransTaskContextList> tasks) override {
    std::unique_lock<std::mutex> lock(mutex_);
    ++calls_;
    entered_.notify_all();
    if (hold_) cv_.wait(lock, [this] { return released_; });
    restored_ += tasks ? tasks->size() : 0;
    openAtEnd_ = openAtEnd_ && CTaskDBManager::GetInstance().IsOpen();
  }
  void WaitEntered() {
    std::unique_lock<std::mutex> lock(mutex_);
    entered_.wait(lock, [this] { return calls_ > 0; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }
  size_t Restored() {
    std::lock_guard<std::mutex> lock(mutex_);
    return restored_;
  }
  bool OpenAtEnd() {
    std::lock_guard<std::mutex> lock(mutex_);
    return openAtEnd_;
  }

 private:
  const bool hold_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::condition_variable entered_;
  bool released_ = false;
  int calls_ = 0;
  size_t restored_ = 0;
  bool openAtEnd_ = true;
};

class TransFactoryTest : public TaskDbFixture {
 protected:
  void TearDown() override {
    Factory()->UnInit();
    TaskDbFixture::TearDown();
  }
  static std::shared_ptr<CTransFactory> Factory() { return CTransFactory::GetInstance(); }
  static void WaitForFactoryStart() { WaitForRunnerPool(GetTaskRunnerPoolTable().GetPool(5)); }
  // Signs out on another thread, lets the held work on pool 0 go once the
  // sign-out has closed the read queue, and waits for the sign-out.
  static void SignOutThenRelease(const std::function<void()>& release) {
    auto reader = std::dynamic_pointer_cast<CTransReadDBManager>(Factory()->GetReadDBManager());
    ASSERT_NE(reader, nullptr);
    auto signOut = std::async(std::launch::async, [] { Factory()->UnInit(); });
    while (!reader->IsClosing()) std::this_thread::yield();
    release();
    signOut.get();
  }
  // One session that stores the given number of uploads.
  void StoreUploads(int count) {
    Factory()->Init();
    DBActionList actions;
    for (int i = 0; i < count; ++i) {
      auto task = std::make_shared<CTransFileUpLoadTaskContext>(1);
      task->SetTaskID("t" + std::to_string(i));
      task->SetParentFolderID("p");
      task->SetDBFlag(kTransDBFlagNew);
      actions.push_back(std::make_shared<CFileUploadCreateDBAction>(task));
    }
    Factory()->GetWriteDBManager()->AddActions(actions);
    Factory()->UnInit();
  }
};

TEST_F(TransFactoryTest, ASessionStoresAndRestoresItsTasks) {
  Factory()->UnInit();  // before any start: nothing to do
  EXPECT_EQ(Factory()->GetWriteDBManager(), nullptr);
  StoreUploads(450);
  EXPECT_FALSE(Db().IsOpen());
  EXPECT_EQ(Factory()->GetWriteDBManager(), nullptr);
  EXPECT_EQ(Factory()->GetReadDBManager(), nullptr);
  EXPECT_EQ(RawDb(DbFile()).One("select count(*) from TxTaskDataRepo"), "450");

  auto manager = std::make_shared<HoldingTaskManager>(false);
  Factory()->SetTaskManager(manager);
  Factory()->Init();
  WaitForFactoryStart();
  WaitForRunnerPool(GetTaskRunnerPoolTable().GetDefaultPool());
  EXPECT_EQ(manager->Restored(), 450u);
  EXPECT_EQ(Factory()->GetTaskManager(), manager);
  Factory()->UnInit();
  EXPECT_EQ(Factory()->GetTaskManager(), nullptr);
  EXPECT_FALSE(Db().IsOpen());
}

TEST_F(TransFactoryTest, AQuickSignOutAndSignInRestoresTheTasksOnce) {
  StoreUploads(40);
  auto manager = std::make_shared<HoldingTaskManager>(false);
  // The first session's start event is still queued when the next session
  // has made its components; it runs first, then the next session's own.
  auto blocker = PoolBlocker::Hold(5);
  Factory()->Init();
  Factory()->UnInit();
  Factory()->SetTaskManager(manager);
  Factory()->CreateComponents();
  blocker->Release();
  WaitForFactoryStart();
  Factory()->Init();
  WaitForFactoryStart();
  WaitForRunnerPool(GetTaskRunnerPoolTable().GetDefaultPool());
  EXPECT_EQ(manager->Restored(), 40u);
}

TEST_F(TransFactoryTest, SignOutWaitsForTheMasterReadInProgress) {
  StoreUploads(450);
  auto manager = std::make_shared<HoldingTaskManager>(true);
  Factory()->SetTaskManager(manager);
  Factory()->Init();
  manager->WaitEntered();
  SignOutThenRelease([&] { manager->Release(); });
  EXPECT_EQ(manager->Restored(), 450u) << "the read in progress ends";
  EXPECT_TRUE(manager->OpenAtEnd()) << "the database was closed under the read";
  EXPECT_FALSE(Db().IsOpen());
}

TEST_F(TransFactoryTest, SignOutWaitsForTheImportInProgress) {
  // The previous version's tasks, to be imported at the first start.
  const auto previous = folders_.root() / "previous.db";
  {
    RawDb raw(previous);
    raw.Exec(
        "create table TransferTaskDataRepo (recordID integer primary key autoincrement, taskID varchar, txType "
        "integer, lastStatus integer, createTime datetime, taskCtxData text, taskName text)");
    raw.Exec("begin");
    for (int i = 0; i < 300; ++i) {
      raw.Exec("insert into TransferTaskDataRepo (taskID,txType,taskCtxData,taskName) values('old" +
               std::to_string(i) + "',1,'<orvane_tx_task type=\"upload\"><lastStatus>2</lastStatus></orvane_tx_task>',"
               "'n')");
    }
    raw.Exec("commit");
  }
  Db().SetPreviousDbPathSource([previous] { return previous.wstring(); });

  // The import and the master read wait behind a held pool-0 runner while
  // the sign-out begins.
  auto blocker = PoolBlocker::Hold(0);
  Factory()->Init();
  WaitForFactoryStart();
  SignOutThenRelease([&] { blocker->Release(); });
  EXPECT_FALSE(Db().IsOpen());
  RawDb raw(DbFile());
  EXPECT_EQ(raw.One("select count(*) from TxTaskDataRepo"), "300") << "the import finished before the close";
  EXPECT_EQ(raw.One("PRAGMA integrity_check"), "ok");
}

}  // namespace
