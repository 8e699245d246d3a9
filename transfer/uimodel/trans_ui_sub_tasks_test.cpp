// The file lists of folder tasks as the collector keeps them from the
// engine's reports: current, waiting and failed files, single-row updates,
// and when nothing is sent.
#include "transfer/uimodel/trans_ui_sub_tasks.h"

#include <gtest/gtest.h>

#include "core/task_runner.h"
#include "transfer/db/db_action_queue.h"
#include "transfer/uimodel/trans_ui_task_manager.h"
#include "transfer/uimodel/trans_ui_test_support.h"

namespace {

using uimodeltest::CallLog;

class SubListRecorder : public ITransUITaskListener, public CallLog {
 public:
  void TransSubItemListChanged(std::shared_ptr<TransUISubItemListMix> lists) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      lists_ = lists;
    }
    Note("SubList");
  }
  void TransSubItemStateChanged(std::shared_ptr<TRANS_STATECHANGED> change) override {
    Note("SubRow", std::make_shared<unsigned long>(static_cast<unsigned long>(change->row)), change);
  }
  // Ids of the last list's part: 0 all, 1 failed, 2 current.
  std::vector<std::string> Ids(int which) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> ids;
    if (!lists_) return ids;
    const auto& queue = which == 0 ? lists_->all : which == 1 ? lists_->failed : lists_->current;
    if (queue)
      for (const auto& task : *queue) ids.push_back(task->GetTaskID());
    return ids;
  }
  int Waiting() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lists_ ? lists_->waiting : -1;
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<TransUISubItemListMix> lists_;
};

class SubTaskListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    collector->AddListener(&recorder);
    ASSERT_FALSE(collector->Start());
    folder->SetTaskID("F");
    folder->SetState(TRANS_STATUS_TRANSFERRING);
    folder->SetSumCount(10);
  }
  void TearDown() override {
    Drain();
    collector->RemoveListener(&recorder);
  }
  static void Drain() {
    for (int i = 0; i < 2; ++i) WaitForRunnerPool(GetTaskRunnerPoolTable().GetPool(CTransUITaskManager::kRunnerSlot));
  }
  std::shared_ptr<TransTaskContext> File(const std::string& id, const std::shared_ptr<TransTaskContext>& parent) {
    auto file = std::make_shared<CTransSubFileUploadContext>();
    file->SetTaskID(id);
    file->SetState(TRANS_STATUS_WAITING);
    file->SetParentTask(parent);
    return file;
  }
  void Start(const std::shared_ptr<TransTaskContext>& file) {
    file->SetState(TRANS_STATUS_TRANSFERRING);
    collector->OnTaskRunStart(file);
  }
  void End(const std::shared_ptr<TransTaskContext>& file, int32_t state, int32_t error = 0) {
    file->SetState(state);
    file->SetErrorCode(error);
    collector->OnTaskRunEnd(file);
  }
  void Show(const std::shared_ptr<TransTaskContext>& task) {
    collector->DisplaySubItem(task, TransUIAction_ShowSubTasks);
    Drain();
  }

  std::shared_ptr<CTransUITaskManager> collector = CTransUITaskManager::New();
  std::shared_ptr<TransTaskContext> folder = std::make_shared<CTransFolderUploadTaskContext>();
  SubListRecorder recorder;
};

TEST_F(SubTaskListTest, OpenedFolderShowsRunningFilesAndTheWaitingNumber) {
  std::vector<std::shared_ptr<TransTaskContext>> files;
  for (int i = 0; i < 5; ++i) files.push_back(File("f" + std::to_string(i), folder));
  for (auto& file : files) Start(file);
  for (int i = 0; i < 3; ++i) End(files[static_cast<size_t>(i)], TRANS_STATUS_COMPLETE);
  folder->SetFinishedCount(3);
  Drain();
  EXPECT_EQ(recorder.Count("SubList"), 0) << "nothing is on display yet";

  Show(folder);
  ASSERT_EQ(recorder.Count("SubList"), 1);
  EXPECT_EQ(recorder.Ids(2), (std::vector<std::string>{"f3", "f4"}));
  EXPECT_EQ(recorder.Ids(0), (std::vector<std::string>{"f3", "f4"}));
  EXPECT_EQ(recorder.Waiting(), 5) << "10 - 3 finished - 2 running";
  EXPECT_TRUE(recorder.Ids(1).empty());

  // A second state change of a running file updates its row only.
  recorder.Clear();
  collector->OnSubTaskStateChanged(files[4]);
  Drain();
  EXPECT_EQ(recorder.Count("SubList"), 0);
  EXPECT_EQ(recorder.Values("SubRow"), (std::vector<unsigned long>{1}));

  // A file that starts joins the list; one that completes leaves it.
  recorder.Clear();
  auto late = File("f5", folder);
  Start(late);
  End(files[3], TRANS_STATUS_COMPLETE);
  Drain();
  EXPECT_EQ(recorder.Count("SubList"), 2);
  EXPECT_EQ(recorder.Ids(2), (std::vector<std::string>{"f4", "f5"}));

  // A folder that is not on display sends nothing; after a filter request
  // the folder is no longer on display either.
  auto other = std::make_shared<CTransFolderDownloadTaskContext>();
  other->SetTaskID("G");
  recorder.Clear();
  Start(File("g0", other));
  collector->DoAction(std::make_shared<TransTaskContextList>(), TransUIAction_SetFilter, 0);
  Drain();
  End(late, TRANS_STATUS_COMPLETE);
  Drain();
  EXPECT_EQ(recorder.Count("SubList") + recorder.Count("SubRow"), 0);
}

TEST_F(SubTaskListTest, FailedFilesShowOnlyOnceTheFolderFailed) {
  auto a = File("a", folder), b = File("b", folder), gone = File("gone", folder);
  Show(folder);  // no record yet: nothing sent
  EXPECT_EQ(recorder.Count("SubList"), 0);
  for (auto& file : {a, b, gone}) Start(file);
  End(a, TRANS_STATUS_FAILED, 10007);
  End(gone, TRANS_STATUS_FAILED, 50010);  // the local file is gone: not resumable
  Drain();
  EXPECT_EQ(recorder.Ids(2), (std::vector<std::string>{"b"}));
  EXPECT_TRUE(recorder.Ids(1).empty()) << "a running folder shows no failed files";

  End(b, TRANS_STATUS_FAILED, 10007);
  folder->SetState(TRANS_STATUS_FAILED);
  folder->SetErrorCount(2);
  Drain();
  // Without a task database, opening a failed folder reads nothing and sends nothing.
  recorder.Clear();
  Show(folder);
  EXPECT_EQ(recorder.Count("SubList"), 0);
  // The next report of one of its files shows the failed files, newest first.
  collector->OnSubTaskStateChanged(b);
  Drain();
  EXPECT_EQ(recorder.Ids(1), (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(recorder.Ids(2).empty());
  EXPECT_EQ(recorder.Waiting(), 0);

  // A failed file that runs again leaves the failed files.
  folder->SetState(TRANS_STATUS_WAITING);
  recorder.Clear();
  Start(a);
  Drain();
  EXPECT_EQ(recorder.Ids(2), (std::vector<std::string>{"a"}));
  EXPECT_EQ(recorder.Waiting(), 7) << "10 - 2 failed - 1 running";
}

TEST_F(SubTaskListTest, DisplayedFolderShowsTheSpeedOfItsRunningFiles) {
  auto a = File("a", folder), b = File("b", folder);
  a->SetSpeed(1000);
  b->SetSpeed(500);
  Start(a);
  Start(b);
  Show(folder);
  collector->OnSpeedChanged(a);
  Drain();
  EXPECT_EQ(folder->GetSpeed(), 1500u);
  EXPECT_EQ(recorder.Values("SubRow").size(), 1u) << "a speed report of a shown file updates its row";
}

}  // namespace
