/*
 * Runs a real collector on its runner and checks what it tells a recording listener. A test
 * changes task objects, reports them or sends a request from its own thread, drains the runner,
 * and then reads the recorder. The recorder keeps a log of notices by name with their values, plus
 * the last published lists, state and speeds. Reports carry the task object rather than its new
 * state, so the state has to be set before the report is queued. Lists are compared as they were
 * last published, which is why many tests first force a publication.
 */
#include "transfer/uimodel/trans_ui_task_manager.h"

#include <gtest/gtest.h>

#include "core/env.h"
#include "core/task_runner.h"
#include "transfer/db/db_action_queue.h"
#include "transfer/engine_test_support.h"
#include "transfer/uimodel/trans_ui_test_support.h"

namespace {

using uimodeltest::CallLog;
using uimodeltest::ListOf;
using uimodeltest::Task;

// What the collector tells the list model, as it tells it.
class CollectorRecorder : public ITransUITaskListener, public CallLog {
 public:
  void TransItemListInit(std::shared_ptr<TransTaskContextList> tasks) override {
    // A null list is noted as 0, like an empty one. Null entries count in the size, so four tasks
    // and one null give 5.
    Note("ListInit", std::make_shared<unsigned long>(tasks ? tasks->size() : 0));
  }
  void TransItemListChanged(std::shared_ptr<TransUIItemListMix> lists) override {
    {
      // Notices come on the runner or on the calling thread while the test thread reads, so the
      // stored record needs the lock. The block ends before Note, so this mutex is not held while
      // the log is written.
      std::lock_guard<std::mutex> lock(mutex_);
      lists_ = lists;
      // Needed because a null record is a valid publication: lists_ alone could not tell it from
      // no publication at all.
      published_ = true;
    }
    Note("ListChanged");
  }
  void TransItemCreate(std::shared_ptr<TransTaskContextList> tasks) override {
    Note("Create", std::make_shared<unsigned long>(tasks ? tasks->size() : 0));
  }
  void TransItemStateChanged(std::shared_ptr<TRANS_STATECHANGED> change) override {
    // The change object goes along with the row, so that a test can also ask which task the notice
    // was about.
    Note("Row", std::make_shared<unsigned long>(change->row), change);
  }
  void TransErrorChanged(std::shared_ptr<unsigned long> count) override { Note("Error", count); }
  void TransPauseChanged(std::shared_ptr<unsigned long> count) override { Note("Paused", count); }
  void TransingTaskNumChanged(std::shared_ptr<unsigned long> count) override { Note("Transferring", count); }
  void TransUploadTaskNumChanged(std::shared_ptr<unsigned long> count) override { Note("Uploads", count); }
  void TransDownloadTaskNumChanged(std::shared_ptr<unsigned long> count) override { Note("Downloads", count); }
  void TransStateChanged(std::shared_ptr<TransState> state) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      state_ = *state;
    }
    // The log keeps just the transferring flag, as 1 or 0. A notice that changes nothing but a
    // direction flag still adds an entry; the flags themselves are read through LastState().
    Note("State", std::make_shared<unsigned long>(state->transferring));
  }
  void TransSpeedChanged(std::shared_ptr<TransSpeedInfo> speeds) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      speeds_ = *speeds;
    }
    Note("Speed");
  }
  void TransNetConnectStateChange(std::shared_ptr<unsigned long> up) override { Note("Net", up); }
  void TransOpenFailed(std::shared_ptr<TransOpenFailure> failure) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Collected rather than overwritten, because a test checks two failures and their order.
      openFailures_.push_back(*failure);
    }
    Note("OpenFailed");
  }
  std::vector<TransOpenFailure> OpenFailures() {
    std::lock_guard<std::mutex> lock(mutex_);
    return openFailures_;
  }

  // Task ids of the last published record's list (0 active, 1 error, 2 completed).
  std::vector<std::string> Published(int which) {
    // An empty result can mean that nothing was published, that the record was null or that the
    // list was empty; PublishedEmptyRecord() tells the null record apart. The ids are read now,
    // not at publication, so an id given later shows up here.
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> ids;
    if (!lists_) return ids;
    const auto& queue = which == 0 ? lists_->active : which == 1 ? lists_->error : lists_->completed;
    if (queue)
      for (const auto& task : *queue) ids.push_back(task->GetTaskID());
    return ids;
  }
  bool PublishedEmptyRecord() {
    std::lock_guard<std::mutex> lock(mutex_);
    return published_ && !lists_;
  }
  TransState LastState() {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
  }
  TransSpeedInfo LastSpeeds() {
    std::lock_guard<std::mutex> lock(mutex_);
    return speeds_;
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<TransUIItemListMix> lists_;
  bool published_ = false;
  TransState state_;
  TransSpeedInfo speeds_;
  std::vector<TransOpenFailure> openFailures_;
};

class CollectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The listener is added before the start so that no notice can be missed. Start() returns an
    // error code, which converts to false on success.
    collector->AddListener(&recorder);
    ASSERT_FALSE(collector->Start());
  }
  void TearDown() override {
    // Work still queued could call the recorder. It is drained and unhooked here because the
    // recorder, declared after the collector, is destroyed before it.
    Drain();
    collector->RemoveListener(&recorder);
  }
  // A collector that is running when new events come is queued again behind
  // the first barrier: the second one comes after that run.
  static void Drain() {
    for (int i = 0; i < 2; ++i) WaitForRunnerPool(GetTaskRunnerPoolTable().GetPool(CTransUITaskManager::kRunnerSlot));
  }
  // Asks for a publication (a filter request) and waits for it.
  void Publish(int32_t filter = 0) {
    // The filter stays set after this call and affects later reports: with 0 a finished task waits
    // for a publication, with 7 it brings one by itself.
    collector->DoAction(std::make_shared<TransTaskContextList>(), TransUIAction_SetFilter, filter);
    Drain();
  }
  // Takes the report method as a member pointer, so the failed and paused counts share one helper.
  // The get() is needed because shared_ptr has no ->* operator.
  void Count(void (CTransUITaskManager::*slot)(std::shared_ptr<int32_t>), int32_t value) {
    (collector.get()->*slot)(std::make_shared<int32_t>(value));
  }

  std::shared_ptr<CTransUITaskManager> collector = CTransUITaskManager::New();
  CollectorRecorder recorder;
};

TEST_F(CollectorTest, StartUpListFillsTheThreeListsInOrder) {
  auto failed = Task("f", TRANS_STATUS_FAILED);
  auto waiting = Task("w", TRANS_STATUS_WAITING);
  auto paused = Task("p", TRANS_STATUS_PAUSED, false);
  auto done = Task("d", TRANS_STATUS_COMPLETE);
  collector->OnTaskListInit(ListOf({failed, nullptr, waiting, paused, done}));
  collector->OnTaskListInit(std::make_shared<TransTaskContextList>());  // ignored
  Publish();
  EXPECT_EQ(recorder.Values("ListInit"), (std::vector<unsigned long>{5})) << "the list as handed over";
  EXPECT_EQ(recorder.Published(0), (std::vector<std::string>{"w", "p"}));
  EXPECT_EQ(recorder.Published(1), (std::vector<std::string>{"f"}));
  EXPECT_EQ(recorder.Published(2), (std::vector<std::string>{"d"}));
  // The unfinished tasks are f, w and p; the failed one still counts until the engine reports its
  // failed count. Of these, f and w are uploads and p is a download, hence 2 and 1 below.
  EXPECT_EQ(recorder.Values("Transferring"), (std::vector<unsigned long>{3}));
  EXPECT_EQ(recorder.Values("Uploads"), (std::vector<unsigned long>{2}));
  EXPECT_EQ(recorder.Values("Downloads"), (std::vector<unsigned long>{1}));
  EXPECT_EQ(collector->GetCompletedCount(), 1);

  // The engine's failed and paused counts lower the transferring count.
  Count(&CTransUITaskManager::OnTaskCountChanged, 1);
  Count(&CTransUITaskManager::OnPauseStateChanged, 1);
  Drain();
  EXPECT_EQ(recorder.Values("Error"), (std::vector<unsigned long>{1}));
  EXPECT_EQ(recorder.Values("Paused"), (std::vector<unsigned long>{1}));
  // Starts at 3, drops to 2 with one failed task reported and to 1 with one paused task reported.
  EXPECT_EQ(recorder.Values("Transferring"), (std::vector<unsigned long>{3, 2, 1}));
  EXPECT_EQ(collector->GetUnfinishedAndFailedCount(), 4);
}

TEST_F(CollectorTest, CompletionsMoveToTheFrontOfTheCompletedList) {
  auto a = Task("a"), b = Task("b"), c = Task("c");
  collector->OnTasksCreated(ListOf({a, b, c}));
  // The start-up list comes after the created tasks here; it adds to the lists and does not
  // replace what is already in them.
  collector->OnTaskListInit(ListOf({Task("old", TRANS_STATUS_COMPLETE)}));
  Publish();
  EXPECT_EQ(recorder.Values("Create"), (std::vector<unsigned long>{3}));
  EXPECT_EQ(recorder.Values("Uploads"), (std::vector<unsigned long>{3}));

  // A state change to complete publishes at once.
  recorder.Clear();
  b->SetState(TRANS_STATUS_COMPLETE);
  collector->OnTaskStateChanged(b);
  Drain();
  EXPECT_EQ(recorder.Count("ListChanged"), 1);
  EXPECT_EQ(recorder.Published(0), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(recorder.Published(2), (std::vector<std::string>{"b", "old"}));
  EXPECT_EQ(recorder.Values("Uploads"), (std::vector<unsigned long>{2})) << "the count follows at once";

  // A finished task waits for the next publication unless the list shows completions.
  recorder.Clear();
  a->SetState(TRANS_STATUS_COMPLETE);
  collector->OnTaskFinished(a);
  Drain();
  EXPECT_EQ(recorder.Count("ListChanged"), 0);
  // Shows a, which had moved without being published, and leaves the filter at 7 so that the
  // finish of c below publishes on its own.
  Publish(7);
  EXPECT_EQ(recorder.Published(2), (std::vector<std::string>{"a", "b", "old"}));
  recorder.Clear();
  c->SetState(TRANS_STATUS_COMPLETE);
  collector->OnTaskFinished(c);
  Drain();
  EXPECT_EQ(recorder.Count("ListChanged"), 1);
  EXPECT_EQ(recorder.Published(0), std::vector<std::string>{});
  // The recorder was cleared before c finished, so this one value is the count with a, b and c all
  // complete.
  EXPECT_EQ(recorder.Values("Transferring"), (std::vector<unsigned long>{0}));
}

TEST_F(CollectorTest, RowChangesAreCappedAtTheSummaryRow) {
  auto tasks = std::make_shared<TransTaskContextList>();
  for (int i = 0; i < 600; ++i) tasks->push_back(Task("t" + std::to_string(i)));
  collector->OnTasksCreated(tasks);
  // Row numbers are those of the last publication, so the 600 tasks must be published before a row
  // can be told: t3 then has row 3 and t599 has row 599, which is reported as 500.
  Publish();
  const auto t3 = *std::next(tasks->begin(), 3);
  const auto t599 = tasks->back();
  struct Case {
    std::shared_ptr<TransTaskContext> task;
    bool runStart;
    int rows;  // row notices
    unsigned long row;
  } cases[] = {
      {t3, false, 1, 3},
      {t599, false, 1, 500},
      {t3, true, 1, 3},
      {t599, true, 0, 0},  // a run start beyond the cap tells nothing
  };
  for (const Case& c : cases) {
    recorder.Clear();
    if (c.runStart)
      collector->OnTaskRunStart(c.task);
    else
      collector->OnTaskStateChanged(c.task);
    Drain();
    EXPECT_EQ(recorder.Count("Row"), c.rows) << c.task->GetTaskID();
    // EXPECT_EQ does not stop the test, and back() on an empty vector is undefined, so the row is
    // read just for cases that expect a notice.
    if (c.rows) {
      EXPECT_EQ(recorder.Values("Row").back(), c.row);
    }
  }
  // Reports of tasks that are not listed change nothing.
  recorder.Clear();
  collector->OnTaskStateChanged(Task("stranger"));
  collector->OnTaskRemoved(Task("stranger2", TRANS_STATUS_FAILED));
  Drain();
  EXPECT_EQ(recorder.Names(), std::vector<std::string>{});
}

TEST_F(CollectorTest, TasksWithoutIdsAreToldApart) {
  // Tasks reach the collector before the task manager gives them ids.
  auto first = Task(""), second = Task("");
  collector->OnTasksCreated(ListOf({first, second}));
  Publish();
  second->SetTaskID("later");
  second->SetState(TRANS_STATUS_FAILED);
  // Removal of a task whose state is failed moves it to the failed list; it does not vanish from
  // the lists.
  collector->OnTaskRemoved(second);
  first->SetState(TRANS_STATUS_PAUSED);
  collector->OnTaskStateChanged(first);
  Drain();
  EXPECT_EQ(recorder.Published(0), (std::vector<std::string>{""}));
  EXPECT_EQ(recorder.Published(1), (std::vector<std::string>{"later"}));
  EXPECT_EQ(recorder.LastChange()->context, first);
  EXPECT_EQ(recorder.LastChange()->row, 0);
}

TEST_F(CollectorTest, PausedAndStartedTasksChangeLists) {
  auto a = Task("a"), b = Task("b"), f = Task("f", TRANS_STATUS_FAILED);
  collector->OnTasksCreated(ListOf({a, b, f}));
  Publish();
  b->SetState(TRANS_STATUS_FAILED);
  f->SetState(TRANS_STATUS_WAITING);
  a->SetState(TRANS_STATUS_PAUSED);
  // One report sorts three tasks by their present state: b goes to the failed list, f returns to
  // the front of the active list, and a stays active as a paused task. That gives f, a.
  collector->OnTasksPauseChanged(ListOf({b, f, a}));
  Drain();
  EXPECT_EQ(recorder.Published(0), (std::vector<std::string>{"f", "a"}));
  EXPECT_EQ(recorder.Published(1), (std::vector<std::string>{"b"}));
  // A failed task whose run starts is active again.
  collector->OnTaskRunStart(b);
  Drain();
  EXPECT_EQ(recorder.Published(0), (std::vector<std::string>{"b", "f", "a"}));
  EXPECT_EQ(recorder.Published(1), std::vector<std::string>{});
}

// The retry of one failed file of a failed folder, as the engine reports it:
// the folder's row leaves the failed rows while the file goes up and comes
// back when the folder fails again; the file never gets a row of its own.
TEST_F(CollectorTest, ARetriedFileOfAFolderMovesItsFolderRow) {
  auto folder = std::make_shared<CTransFolderUploadTaskContext>(TRANS_TASK_FOLDER_UPLOAD);
  folder->SetTaskID("folder");
  folder->SetState(TRANS_STATUS_FAILED);
  auto other = Task("other", TRANS_STATUS_PAUSED);
  auto file = Task("file", TRANS_STATUS_FAILED);
  // The parent link is what ties the file's reports to the folder's row; the file itself is not
  // among the created tasks.
  file->SetParentTask(folder);
  collector->OnTasksCreated(ListOf({other, folder}));
  Publish();
  ASSERT_EQ(recorder.Published(1), (std::vector<std::string>{"folder"}));

  folder->SetState(TRANS_STATUS_WAITING);
  file->SetState(TRANS_STATUS_WAITING);
  collector->OnTaskStateChanged(folder);
  collector->OnTaskStateChanged(file);
  collector->OnTasksPauseChanged(ListOf({file}));
  Drain();
  EXPECT_EQ(recorder.Published(0), (std::vector<std::string>{"folder", "other"}));
  EXPECT_EQ(recorder.Published(1), std::vector<std::string>{});

  // Nothing is drained until the end of this sequence, so the runner may handle the run start when
  // the file is already complete. The final lists must come out the same either way.
  collector->OnTaskRunStart(file);
  file->SetState(TRANS_STATUS_COMPLETE);
  collector->OnTaskStateChanged(file);
  collector->OnTaskRunEnd(file);
  // The folder's other file is still failed: the folder fails again.
  folder->SetState(TRANS_STATUS_FAILED);
  collector->OnTaskRemoved(folder);
  collector->OnTasksPauseChanged(ListOf({other}));
  Drain();
  EXPECT_EQ(recorder.Published(0), (std::vector<std::string>{"other"}));
  EXPECT_EQ(recorder.Published(1), (std::vector<std::string>{"folder"}));
  EXPECT_EQ(recorder.Published(2), std::vector<std::string>{});
}

TEST_F(CollectorTest, TransferringStateFollowsTheRuns) {
  // Time moves just when the test advances it, so the delayed re-check needs no real waiting.
  enginetest::ManualClock clock;
  auto up = Task("up"), down = Task("down", TRANS_STATUS_WAITING, false), third = Task("third");
  collector->OnTasksCreated(ListOf({up, down, third}));
  collector->OnTaskRunStart(up);
  Drain();
  EXPECT_TRUE(recorder.LastState().transferring);
  EXPECT_TRUE(recorder.LastState().uploading);
  EXPECT_FALSE(recorder.LastState().downloading);
  collector->OnTaskRunStart(down);
  Drain();
  EXPECT_TRUE(recorder.LastState().downloading);
  // One notice for the upload starting and one for the download joining it.
  EXPECT_EQ(recorder.Count("State"), 2);

  // Both end, one of them complete; the third still waits: the state stays on.
  up->SetState(TRANS_STATUS_COMPLETE);
  collector->OnTaskFinished(up);
  collector->OnTaskRunEnd(up);
  down->SetState(TRANS_STATUS_FAILED);
  collector->OnTaskRemoved(down);
  collector->OnTaskRunEnd(down);
  Count(&CTransUITaskManager::OnTaskCountChanged, 1);
  Drain();
  clock.Advance(CTransUITaskManager::kRecheckDelayMs + 10);
  // The timer holds the collector until the re-check is handed to its runner.
  ASSERT_TRUE(enginetest::WaitFor([&] { return collector.use_count() == 1; }));
  Drain();
  // Both directions went off, but third is still waiting, so transferring stays on.
  EXPECT_EQ(recorder.Count("State"), 3) << "only the direction flags changed";
  EXPECT_TRUE(recorder.LastState().transferring);

  // The waiting one is paused: every unfinished task is failed or paused.
  third->SetState(TRANS_STATUS_PAUSED);
  collector->OnTasksPauseChanged(ListOf({third}));
  Count(&CTransUITaskManager::OnPauseStateChanged, 1);
  Drain();
  // Two tasks are unfinished, down and third. One failed plus one paused covers both, so the state
  // goes off without the clock being advanced.
  EXPECT_FALSE(recorder.LastState().transferring);
  EXPECT_EQ(recorder.LastState().completed, 1);
  EXPECT_EQ(recorder.LastState().failed, 1);

  // The next run counts from nothing.
  collector->OnTaskRunStart(third);
  third->SetState(TRANS_STATUS_COMPLETE);
  collector->OnTaskFinished(third);
  collector->OnTaskRunEnd(third);
  // The paused count must go back to 0 since third has completed. What remains is down, covered by
  // the failed count of 1, so the state can go off after the re-check.
  Count(&CTransUITaskManager::OnPauseStateChanged, 0);
  Drain();
  clock.Advance(CTransUITaskManager::kRecheckDelayMs + 10);
  // The timer holds the collector until the re-check is handed to its runner.
  ASSERT_TRUE(enginetest::WaitFor([&] { return collector.use_count() == 1; }));
  Drain();
  EXPECT_FALSE(recorder.LastState().transferring);
  // Counts third alone; up belonged to the earlier run. The failed count below is 0 for the same
  // reason, although down is still in the failed list.
  EXPECT_EQ(recorder.LastState().completed, 1);
  EXPECT_EQ(recorder.LastState().failed, 0);
}

TEST_F(CollectorTest, AFolderCountsOnceInTheSpeed) {
  auto folder = std::make_shared<CTransFolderUploadTaskContext>(TRANS_TASK_FOLDER_UPLOAD);
  folder->SetState(TRANS_STATUS_TRANSFERRING);
  folder->SetSpeed(5000);
  auto file1 = Task("f1", TRANS_STATUS_TRANSFERRING), file2 = Task("f2", TRANS_STATUS_TRANSFERRING);
  file1->SetParentTask(folder);
  file2->SetParentTask(folder);
  file1->SetSpeed(3000);
  file2->SetSpeed(2500);
  auto single = Task("single", TRANS_STATUS_TRANSFERRING);
  single->SetSpeed(700);
  auto down = Task("down", TRANS_STATUS_TRANSFERRING, false);
  down->SetSpeed(900);
  collector->OnTasksCreated(ListOf({folder, single, down}));
  // The folder's files are run, not the folder, as a folder's transfer consists of its files'
  // runs.
  for (const auto& task : {file1, file2, single, down}) collector->OnTaskRunStart(task);
  collector->OnSpeedChanged(file1);
  Drain();
  // The folder's 5000 plus 700 for single. The files' own 3000 and 2500 are left out, and the
  // folder is added once although two of its files run.
  EXPECT_EQ(recorder.LastSpeeds().upload, 5700.0);
  EXPECT_EQ(recorder.LastSpeeds().download, 900.0);
  EXPECT_EQ(recorder.LastChange()->context, std::static_pointer_cast<TransTaskContext>(folder))
      << "the folder's row shows its files' progress";
}

TEST_F(CollectorTest, DeletionsEmptyTheListsAfterDeleteAll) {
  auto a = Task("a"), b = Task("b"), c = Task("c", TRANS_STATUS_COMPLETE);
  collector->OnTasksCreated(ListOf({a, b, c}));
  Publish();
  // The null entry must be skipped without disturbing the removal of b.
  collector->OnTasksDeleted(ListOf({b, nullptr}));
  Drain();
  EXPECT_EQ(recorder.Published(0), (std::vector<std::string>{"a"}));
  EXPECT_EQ(recorder.Values("Uploads"), (std::vector<unsigned long>{2, 1}));

  collector->DoAction(nullptr, TransUIAction_DeleteAll, 0);
  // Readable without a drain, because the request is noted on the calling thread.
  EXPECT_EQ(collector->GetLastRequestedAction(), TransUIAction_DeleteAll);
  // A task created after the request is not among the deleted ones.
  auto later = Task("later");
  collector->OnTasksCreated(ListOf({later}));
  // Lists shrink when the deletions are reported, not when delete-all is requested, so later,
  // which is not in the report, keeps its row.
  collector->OnTasksDeleted(ListOf({a, c}));
  Drain();
  EXPECT_FALSE(recorder.PublishedEmptyRecord());
  EXPECT_EQ(recorder.Published(0), (std::vector<std::string>{"later"}));
  EXPECT_EQ(recorder.Published(2), std::vector<std::string>{}) << "the completed task went too";
  collector->OnTasksDeleted(ListOf({later}));
  Drain();
  EXPECT_TRUE(recorder.PublishedEmptyRecord()) << "nothing left after a delete-all: the lists are dropped";
  // Two uploads at first, 1 without b, 2 with later, 1 without a, 0 without later. The completed c
  // does not count, so its deletion changes nothing.
  EXPECT_EQ(recorder.Values("Uploads"), (std::vector<unsigned long>{2, 1, 2, 1, 0}));
}

// "打开" and "打开文件夹" through the desktop: what it could not open is told
// to the list model, an open that worked is not.
TEST_F(CollectorTest, AnOpenTheDesktopCouldNotDoIsTold) {
  auto file = Task("a", TRANS_STATUS_COMPLETE);
  file->SetLocalPath(L"/home/me/a.txt");
  for (const bool opens : {true, false}) {
    SCOPED_TRACE(opens);
    std::vector<std::vector<std::string>> calls;
    {
      // The set names the programs that fail to start: none in the first round, both in the
      // second. The drain stays inside this block because the opens happen on the runner and must
      // meet this launcher.
      uimodeltest::RecordedLauncher launcher(opens ? std::set<std::string>{} : std::set<std::string>{"gdbus", "xdg-open"});
      collector->DoAction(ListOf({file}), TransUIAction_OpenFile, 0);
      collector->DoAction(ListOf({file}), TransUIAction_OpenFolder, 0);
      Drain();
      calls = launcher.Calls();
    }
    std::vector<std::vector<std::string>> expected = {{"xdg-open", "/home/me/a.txt"},
                                                      uimodeltest::ShowItemsCall("file:///home/me/a.txt")};
    // When the file manager call fails, the folder holding the file is opened directly instead.
    if (!opens) expected.push_back({"xdg-open", "/home/me"});
    EXPECT_EQ(calls, expected);
  }
  const auto failures = recorder.OpenFailures();
  // Both failures are from the second round. Its three calls give two notices, since the failed
  // file manager call is not told by itself, just the fallback that failed after it.
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].path, L"/home/me/a.txt");
  EXPECT_FALSE(failures[0].folder);
  EXPECT_EQ(failures[1].path, L"/home/me");
  EXPECT_TRUE(failures[1].folder);
}

TEST_F(CollectorTest, NetworkAndErrorCountsAreToldOnTheCallingThread) {
  const std::thread::id caller = std::this_thread::get_id();
  collector->OnNetConnectStateChange(std::make_shared<int32_t>(0));
  collector->OnTaskCountChanged(std::make_shared<int32_t>(2));
  // Read without a drain: both notices must already be there when the calls return.
  EXPECT_EQ(recorder.Values("Net"), (std::vector<unsigned long>{0}));
  EXPECT_EQ(recorder.Values("Error"), (std::vector<unsigned long>{2}));
  EXPECT_EQ(recorder.Threads(), std::set<std::thread::id>{caller});
}

}  // namespace
