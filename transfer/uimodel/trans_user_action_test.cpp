/*
 * Tests the transfer commands from two sides. The first test sends recording commands through the
 * command queue and checks their order and the effect of closing. The others call Execute on real
 * download commands from the test thread, against a real task manager with idle handlers, so that
 * names, states and pending units can be read while the tasks sit in its queue. A command finds
 * the manager through CTransFactory, which the fixture fills and clears. Queue lengths and units
 * may still change after Execute returns, so the tests wait for them.
 */
#include "transfer/uimodel/trans_user_action.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "api/url_download.h"
#include "core/action_counter.h"
#include "core/strutil.h"
#include "core/task_runner.h"
#include "core/test_tempdir.h"
#include "transfer/db/db_action_queue.h"
#include "transfer/engine_test_support.h"
#include "transfer/trans_factory.h"
#include "transfer/trans_task_handler.h"
#include "transfer/trans_task_manager.h"

namespace {

// Appends its number to a log owned by the test. The log and the lock are held by reference and
// used on the runner thread, so both must outlive every queued command.
class Recorded : public CTransUserAction {
 public:
  Recorded(std::vector<int>& log, std::mutex& lock, int n) : log_(log), lock_(lock), n_(n) {}
  bool Execute() override {
    std::lock_guard<std::mutex> guard(lock_);
    log_.push_back(n_);
    return true;
  }

 private:
  std::vector<int>& log_;
  std::mutex& lock_;
  const int n_;
};

TEST(TransUserActionQueue, RunsInOrderAndDropsEverythingOnceClosed) {
  std::vector<int> log;
  std::mutex lock;
  auto queue = CTransUserAcitonMan::New();
  auto pool = GetTaskRunnerPoolTable().GetPool(CTransUserAcitonMan::kRunnerSlot);
  // The result is an error code, so false means accepted. The null entry between 1 and 2 must be
  // passed over without stopping the rest.
  EXPECT_FALSE(queue->AddActions({std::make_shared<Recorded>(log, lock, 1), nullptr,
                                  std::make_shared<Recorded>(log, lock, 2)}));
  EXPECT_FALSE(queue->AddAction(std::make_shared<Recorded>(log, lock, 3)));
  ASSERT_TRUE(WaitForRunnerPool(pool));
  {
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
  }
  queue->Close();
  EXPECT_TRUE(queue->IsClosing());
  // True here means that an error came back: the closed queue refused the command.
  EXPECT_TRUE(queue->AddAction(std::make_shared<Recorded>(log, lock, 4)));
  EXPECT_EQ(queue->GetWaitingCount(), 0u) << "a closed queue keeps nothing";
  // The second wait gives a command 4 that was queued after all the time to run, which would make
  // the log four entries long.
  ASSERT_TRUE(WaitForRunnerPool(pool));
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_EQ(log.size(), 3u);
}

using enginetest::IdleHandler;

// The task lists the task manager announces as created.
class CreatedLists : public enginetest::ProgressRecorder {
 public:
  void OnTasksCreated(std::shared_ptr<TransTaskContextList> list) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (list) lists_.push_back(list);
  }
  // Joins the lists in the order they were announced, so that an index here matches the order of
  // the requests.
  std::vector<std::shared_ptr<TransTaskContext>> Contexts() {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::shared_ptr<TransTaskContext>> all;
    for (const auto& list : lists_) all.insert(all.end(), list->begin(), list->end());
    return all;
  }

 private:
  std::mutex lock_;
  std::vector<std::shared_ptr<TransTaskContextList>> lists_;
};

// A task manager that takes tasks in and never runs them.
class DownloadCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_ = CTransTaskManager::New();
    // The handler factory is in place before the reactor starts, so no task can be taken in
    // without an idle handler.
    manager_->SetHandlerFactory(
        [](const std::shared_ptr<TransTaskContext>& context) { return std::make_shared<IdleHandler>(context); });
    CTransFactory::GetInstance()->SetTaskManager(manager_);
    manager_->StartReactor();
  }
  void TearDown() override {
    manager_->Stop();
    // Runs already on the pool end here, before the fixture lets go of the manager.
    WaitForRunnerPool(GetTaskRunnerPoolTable().GetPool(CTransTaskManager::kRunnerSlot));
    CTransFactory::GetInstance()->SetTaskManager(nullptr);
  }
  static std::shared_ptr<DownLoadActionInfo> Entry(const std::string& name, const std::wstring& folder,
                                                   bool isFolder = false) {
    auto info = std::make_shared<DownLoadActionInfo>();
    info->name = name;
    info->id = "id-" + name;
    info->size = 10;
    info->md5 = "0123456789abcdef0123456789abcdef";
    info->localFolder = folder;
    info->isFolder = isFolder;
    return info;
  }
  // The counter is shared by the whole process, so the tests compare it with the value read at
  // their start, not with zero.
  static int32_t Units() { return CActionTaskRegistry::Get().GetActionTaskCount(CTransTaskManager::kDownloadActionKey); }
  std::shared_ptr<CTransTaskManager> manager_;
};

TEST_F(DownloadCommandTest, NamesAreSafeAndNeverReuseAFileOrAQueuedDownload) {
  TestTempDir dir;
  dir.Write("a.txt", "on disk");
  dir.Write("b.txt.ovdl", "a partial of another download");
  const std::wstring folder = dir.wpath();
  CreatedLists progress;
  manager_->AddListener(&progress);
  const int32_t before = Units();

  auto requests = std::make_shared<DownLoadActionList>();
  for (const char* name : {"a.txt", "a.txt", "b.txt", "../up/c.txt", ".."}) requests->push_back(Entry(name, folder));
  requests->push_back(Entry("sub", folder, true));
  requests->push_back(nullptr);
  auto action = std::make_shared<CTransDownloadAction>(requests);
  // Seven entries were pushed: five files, one folder and a null, which is not counted.
  EXPECT_EQ(Units(), before + 6) << "pending from the moment the command exists";
  EXPECT_TRUE(action->Execute());
  action.reset();
  ASSERT_TRUE(enginetest::WaitFor([&] { return manager_->GetQueueLength(false) == 6; }));
  EXPECT_TRUE(enginetest::WaitFor([&] { return Units() == before; })) << "one unit back per task taken in";

  auto second = std::make_shared<DownLoadActionList>();
  second->push_back(Entry("a.txt", folder));
  CTransDownloadAction(second).Execute();
  ASSERT_TRUE(enginetest::WaitFor([&] { return manager_->GetQueueLength(false) == 7; }));
  EXPECT_TRUE(enginetest::WaitFor([&] { return Units() == before; }));

  const auto created = progress.Contexts();
  ASSERT_EQ(created.size(), 7u);
  // "a.txt" is on disk, so the two requests get (1) and (2); the partial "b.txt.ovdl" blocks
  // "b.txt"; "../up/c.txt" keeps only its last part. The later command gets a(3), because a(1) and
  // a(2) are queued though not yet on disk.
  const std::wstring expected[] = {L"a(1).txt", L"a(2).txt", L"b(1).txt", L"c.txt",
                                   Utf8ToWide(SafeDownloadFileName("..")), L"sub", L"a(3).txt"};
  for (std::size_t i = 0; i < created.size(); ++i) {
    const auto& context = created[i];
    EXPECT_EQ(context->GetLocalPath(), folder + L"/" + expected[i]) << i;
    EXPECT_TRUE(manager_->IsLocalPathQueued(context->GetLocalPath())) << i;
    if (context->IsFolderTask()) continue;
    EXPECT_EQ(context->GetTmpFilePath(), context->GetLocalPath() + L".ovdl");
    EXPECT_EQ(Utf8ToWide(context->GetTaskName()), expected[i]);
    EXPECT_EQ(context->GetState(), TRANS_STATUS_WAITING);
  }
  EXPECT_FALSE(manager_->IsLocalPathQueued(folder + L"/a.txt"));
  manager_->RemoveListener(&progress);
}

TEST_F(DownloadCommandTest, UnitsComeBackWhenACommandNeverReachesTheEngine) {
  TestTempDir dir;
  const int32_t before = Units();
  auto requests = std::make_shared<DownLoadActionList>();
  requests->push_back(Entry("x", dir.wpath()));
  requests->push_back(Entry("y", dir.wpath()));
  {
    // Never executed: the destructor at the end of the block has to give both units back.
    CTransDownloadAction dropped(requests);
    EXPECT_EQ(Units(), before + 2);
  }
  EXPECT_EQ(Units(), before) << "dropped before it ran";
  CTransFactory::GetInstance()->SetTaskManager(nullptr);
  {
    CTransDownloadAction signedOut(requests);
    EXPECT_TRUE(signedOut.Execute());
  }
  EXPECT_EQ(Units(), before) << "ran while nobody was signed in";
  EXPECT_EQ(manager_->GetQueueLength(false), 0u);

  // A stopped manager takes nothing in and gives the units back as well.
  CTransFactory::GetInstance()->SetTaskManager(manager_);
  manager_->Stop();
  CTransDownloadAction late(requests);
  EXPECT_TRUE(late.Execute());
  // The command is still alive at this point, so its destructor cannot be what returned the units.
  EXPECT_TRUE(enginetest::WaitFor([&] { return Units() == before; }));
}

}  // namespace
