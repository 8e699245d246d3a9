/*
 * Drives the transfer list model directly, feeding it the notices a collector would send and
 * checking both its getters and what a recording listener was told. The tests share one
 * process-wide model, so the fixture resets it around each test and the expected counts start from
 * that first state. Notices sent on the main thread apply before the call returns, so most tests
 * read the result at once; the one that sends from another thread has to pump the main thread
 * first. No collector or engine is attached, so actions and create requests are checked for being
 * dropped cleanly.
 */
#include "transfer/uimodel/trans_ui_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/action_counter.h"
#include "transfer/trans_task_manager.h"
#include "transfer/uimodel/trans_ui_test_support.h"

namespace {

using uimodeltest::Contexts;
using uimodeltest::PumpUntil;
using uimodeltest::Task;
using uimodeltest::UIRecorder;

// The recorder belongs to the fixture while the model outlives it, so the recorder must be
// registered and removed within the same test.
class ListModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reset comes before InitTransUIData: the lists must exist before a test sends list changes,
    // because a model without lists ignores them.
    model->Reset();
    model->InitTransUIData();
    model->AddTransUIListener(&recorder);
  }
  void TearDown() override {
    // Without this the process-wide model would keep a pointer to a recorder destroyed with the
    // fixture.
    model->RemoveTransUIListener(&recorder);
    model->Reset();
  }
  // Lists of the given sizes, tasks named a0.., e0.., c0...
  void SetLists(int active, int failed, int completed) {
    // A new record for each call, so rows inserted or removed in one case can't carry over into
    // the next.
    auto lists = std::make_shared<TransUIItemListMix>();
    lists->active = Contexts("a", active, TRANS_STATUS_WAITING);
    lists->error = Contexts("e", failed, TRANS_STATUS_FAILED);
    lists->completed = Contexts("c", completed, TRANS_STATUS_COMPLETE);
    model->TransItemListChanged(lists);
  }
  // Gives "" both for a row that doesn't exist and for the summary row, which has no single task;
  // tests that must tell them apart check the list size too.
  std::string NameOfRow(int row) {
    auto context = model->GetTaskItemContext(row);
    return context ? context->GetTaskID() : "";
  }

  std::shared_ptr<CTransUIManager> model = CTransUIManager::GetTransUIManager();
  UIRecorder recorder;
};

// The main list shows at most 500 active tasks one by one. Any beyond that are folded into one
// summary row at index 500, and the failed and then the completed rows follow it.
TEST_F(ListModelTest, RowsAroundTheActiveRowCap) {
  // Worked example: 600 active, 2 failed and 3 completed give 500 + 1 + 2 + 3 = 506 rows. The
  // summary stands for 100 tasks, the failed rows start at 501 and the completed ones at 503. With
  // exactly 500 active there is no summary row, so the failed rows start at 500.
  struct Case {
    int active, failed, completed;
    int rows;
    // Expected task ids of a few rows; "" for no task, "#n" for a summary row of n.
    std::vector<std::pair<int, std::string>> probes;
  } cases[] = {
      {0, 0, 0, 0, {{0, ""}, {-1, ""}}},
      {3, 2, 1, 6, {{0, "a0"}, {2, "a2"}, {3, "e0"}, {4, "e1"}, {5, "c0"}, {6, ""}}},
      {500, 1, 1, 502, {{499, "a499"}, {500, "e0"}, {501, "c0"}, {502, ""}}},
      {501, 1, 1, 503, {{499, "a499"}, {500, "#1"}, {501, "e0"}, {502, "c0"}, {503, ""}}},
      {600, 2, 3, 506, {{0, "a0"}, {500, "#100"}, {501, "e0"}, {503, "c0"}, {505, "c2"}, {506, ""}}},
      {600, 0, 0, 501, {{500, "#100"}, {501, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.active) + "/" + std::to_string(c.failed) + "/" + std::to_string(c.completed));
    SetLists(c.active, c.failed, c.completed);
    EXPECT_EQ(model->GetItemListSize(), c.rows);
    for (const auto& [row, expected] : c.probes) {
      std::shared_ptr<TransTaskItem> item = model->GetTaskItem(row);
      std::string seen;
      // A row without a context is read as a summary, so its count is shown; a null item leaves
      // the string empty, which is what the probes outside the list expect.
      if (item) seen = item->context ? item->context->GetTaskID() : "#" + std::to_string(item->count);
      EXPECT_EQ(seen, expected) << "row " << row;
      // A row carries either a task or a summary count; a task row with a nonzero count would be
      // ambiguous to the windows.
      if (item && item->context) {
        EXPECT_EQ(item->count, 0);
      }
    }
  }
  // One notice for each of the six cases, the one with empty lists included.
  EXPECT_EQ(recorder.Count("ItemListChanged"), 6);
}

// The task's state picks its section: waiting tasks go to the end of the active ones, failed and
// completed ones to the front of theirs. The reported row is a position in the whole list, summary
// row included.
TEST_F(ListModelTest, InsertedTasksTakeTheirSectionAndTellTheirRow) {
  // With 600 active and 1 failed there are 502 rows. One more waiting task only raises the summary
  // count, so the size stays 502 and the reported row is the summary's own, 500. A failed task
  // adds a real row at 501 and makes it 503.
  struct Case {
    int active, failed;
    int32_t state;
    int row;
    int rowsAfter;
  } cases[] = {
      {3, 1, TRANS_STATUS_WAITING, 3, 5},        // appended to the active rows
      {3, 1, TRANS_STATUS_FAILED, 3, 5},         // first failed row
      {3, 1, TRANS_STATUS_COMPLETE, 4, 5},       // first completed row, after the failed one
      {600, 1, TRANS_STATUS_WAITING, 500, 502},  // behind the summary row
      {600, 1, TRANS_STATUS_FAILED, 501, 503},
      {600, 1, TRANS_STATUS_COMPLETE, 502, 503},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.active) + " state " + std::to_string(c.state));
    SetLists(c.active, c.failed, 0);
    recorder.Clear();
    auto task = Task("new", c.state);
    model->TransItemInsert(task);
    auto change = recorder.LastChange();
    ASSERT_TRUE(change);
    EXPECT_EQ(change->type, TransRowChange_Inserted);
    EXPECT_EQ(change->row, c.row);
    EXPECT_EQ(change->context, task);
    EXPECT_EQ(model->GetItemListSize(), c.rowsAfter);
    // Rows from 500 on are left out here, since row 500 may be the summary, which has no task to
    // compare.
    if (c.row < 500) {
      EXPECT_EQ(model->GetTaskItemContext(c.row), task);
    }
  }
  recorder.Clear();
  model->TransItemInsert(nullptr);
  EXPECT_EQ(recorder.Count("ItemStateChanged"), 0);
}

// A removal names its row in the list as displayed, so the model has to map it back to a section
// and step over the summary row.
TEST_F(ListModelTest, RemovedRowsLeaveTheirSection) {
  // Removing row 0 of 501 active tasks leaves 500, so the summary disappears as well: the size
  // falls from 503 to 502, where 500 active, 1 failed and 1 completed remain.
  struct Case {
    int active, failed, completed;
    int row;
    int rowsAfter;
    int probeRow;
    std::string probe;  // the task now at probeRow
  } cases[] = {
      {3, 2, 2, 1, 6, 1, "a2"},
      {3, 2, 2, 3, 6, 3, "e1"},
      {3, 2, 2, 6, 6, 5, "c0"},       // a completed row
      {3, 2, 2, 7, 7, 6, "c1"},       // past the end: nothing
      {3, 2, 2, -1, 7, 0, "a0"},
      {501, 1, 1, 500, 503, 500, ""},  // the summary row stands for no one task
      {501, 1, 1, 0, 502, 0, "a1"},    // the summary row goes, row 500 is a task again
      {501, 1, 1, 502, 502, 501, "e0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.row));
    SetLists(c.active, c.failed, c.completed);
    recorder.Clear();
    auto change = std::make_shared<TRANS_STATECHANGED>();
    change->type = TransRowChange_Removed;
    change->row = c.row;
    model->TransItemStateChanged(change);
    // Listeners hear of the change even when the row matched no task and nothing was removed.
    EXPECT_EQ(recorder.Count("ItemStateChanged"), 1);
    EXPECT_EQ(model->GetItemListSize(), c.rowsAfter);
    EXPECT_EQ(NameOfRow(c.probeRow), c.probe);
  }
}

// While there are no lists, list and row changes are dropped without a notice and the getters
// answer as for an empty list.
TEST_F(ListModelTest, ListsExistOnlyBetweenInitAndUnInit) {
  model->UnInitTransUIData();
  recorder.Clear();
  auto lists = std::make_shared<TransUIItemListMix>();
  lists->active = Contexts("a", 2, TRANS_STATUS_WAITING);
  model->TransItemListChanged(lists);
  auto change = std::make_shared<TRANS_STATECHANGED>();
  change->type = TransRowChange_Removed;
  change->row = 0;
  model->TransItemStateChanged(change);
  EXPECT_EQ(recorder.Count("ItemListChanged"), 0);
  EXPECT_EQ(recorder.Count("ItemStateChanged"), 0);
  EXPECT_EQ(model->GetItemListSize(), 0);
  EXPECT_EQ(model->GetTaskItem(0), nullptr);
  EXPECT_FALSE(model->IsAllComplete());

  // Created tasks make lists of their own.
  model->TransItemCreate(std::make_shared<TransTaskContextList>(TransTaskContextList{Task("x"), nullptr, Task("y")}));
  // The null entry among the three created tasks is skipped.
  EXPECT_EQ(model->GetItemListSize(), 2);
  EXPECT_EQ(recorder.Count("ItemListChanged"), 1);

  model->InitTransUIData();
  EXPECT_EQ(model->GetItemListSize(), 0);
  // An empty record drops the lists until tasks come again.
  model->TransItemListChanged(nullptr);
  EXPECT_EQ(model->GetTransUIItemListMix(), nullptr);
  // Up from 1: initialising again and the empty record together add a single notice.
  EXPECT_EQ(recorder.Count("ItemListChanged"), 2);
  model->TransItemListChanged(std::make_shared<TransUIItemListMix>());
  EXPECT_EQ(recorder.Count("ItemListChanged"), 2) << "ignored while there are no lists";
}

// True only if at least one task has completed and none is active or failed; an empty list doesn't
// count as complete.
TEST_F(ListModelTest, AllCompleteOnlyWithNothingLeft) {
  struct Case {
    int active, failed, completed;
    bool allComplete;
  } cases[] = {{0, 0, 0, false}, {0, 0, 2, true}, {1, 0, 2, false}, {0, 1, 2, false}};
  for (const Case& c : cases) {
    SetLists(c.active, c.failed, c.completed);
    EXPECT_EQ(model->IsAllComplete(), c.allComplete) << c.active << "/" << c.failed << "/" << c.completed;
  }
}

TEST_F(ListModelTest, CountsAndTheTransferringStateAcrossRuns) {
  auto count = [](unsigned long n) { return std::make_shared<unsigned long>(n); };
  model->TransUploadTaskNumChanged(count(2));
  model->TransDownloadTaskNumChanged(count(3));
  model->TransDownloadTaskNumChanged(count(3));
  EXPECT_EQ(model->GetTransTaskCount(), 5);
  EXPECT_EQ(model->GetTransUploadTaskCount(), 2);
  EXPECT_EQ(model->GetTransDownloadTaskCount(), 3);
  // The total is told only when it changes: 2 after the uploads, 2 + 3 = 5 after the downloads,
  // and nothing for the repeated 3.
  EXPECT_EQ(recorder.Values("TaskCountChanged"), (std::vector<unsigned long>{2, 5}));
  EXPECT_EQ(recorder.Count("DownloadCountChanged"), 2) << "every report is passed on";

  // A run starts; a second record with the same flag only resets the results.
  auto on = std::make_shared<TransState>();
  on->transferring = true;
  on->uploading = true;
  model->TransStateChanged(on);
  EXPECT_TRUE(model->IsTransfering());
  EXPECT_TRUE(model->IsUploading());
  EXPECT_FALSE(model->IsDownloading());
  model->TransSpeedChanged(std::make_shared<TransSpeedInfo>(TransSpeedInfo{1000.0, 2000.0}));
  EXPECT_EQ(model->GetUploadSpeed(), 1000.0);
  EXPECT_EQ(model->GetDownloadSpeed(), 2000.0);
  // A copy, because the first record is sent again below to start another run and must keep its
  // own flags.
  auto again = std::make_shared<TransState>(*on);
  again->downloading = true;
  model->TransStateChanged(again);
  EXPECT_TRUE(model->IsDownloading());
  // Listeners are told when the transferring flag flips; the new download direction was taken over
  // without a notice.
  EXPECT_EQ(recorder.Count("TransStateChanged"), 1);

  // It ends with its results; speeds drop to 0.
  auto off = std::make_shared<TransState>();
  off->completed = 3;
  off->failed = 1;
  model->TransStateChanged(off);
  EXPECT_FALSE(model->IsTransfering());
  EXPECT_FALSE(model->IsUploading());
  EXPECT_EQ(model->GetCurCompleteTask(), 3);
  EXPECT_EQ(model->GetCurErrorTask(), 1);
  // No speed report came in between; ending the run cleared the value.
  EXPECT_EQ(model->GetUploadSpeed(), 0.0);
  EXPECT_EQ(recorder.Count("TransStateChanged"), 2);

  // The next run starts from no results.
  model->TransStateChanged(on);
  EXPECT_EQ(model->GetCurCompleteTask(), 0);
  EXPECT_EQ(model->GetCurErrorTask(), 0);

  model->TransPauseChanged(count(2));
  EXPECT_EQ(model->GetPauseTaskCount(), 2);
  EXPECT_TRUE(model->IsReStartingTask());
  model->TransPauseChanged(nullptr);
  // A null report leaves the last count in place.
  EXPECT_EQ(model->GetPauseTaskCount(), 2);
  model->TransErrorChanged(count(0));
  EXPECT_FALSE(model->IsErrorExist());
  model->TransErrorChanged(count(4));
  EXPECT_TRUE(model->IsErrorExist());
  // Listeners receive the raw number of errors, while the model's own flag only records whether it
  // was nonzero.
  EXPECT_EQ(recorder.Values("ErrorChanged"), (std::vector<unsigned long>{0, 4}));
}

TEST_F(ListModelTest, NetworkLossIsAnErrorOnlyWhileTasksExist) {
  model->TransNetConnectStateChange(std::make_shared<unsigned long>(0));
  EXPECT_EQ(recorder.Values("NetConnectStateChanged"), (std::vector<unsigned long>{0}));
  EXPECT_EQ(recorder.Count("ErrorChanged"), 0);
  // The lost connection alone makes this true, even with no tasks; what depends on tasks is the
  // ErrorChanged notice.
  EXPECT_TRUE(model->IsErrorExist());

  model->TransUploadTaskNumChanged(std::make_shared<unsigned long>(1));
  // Repeats the state already reported. With one task present it now also raises ErrorChanged with
  // 1, and the reconnect after it sends 0.
  model->TransNetConnectStateChange(std::make_shared<unsigned long>(0));
  model->TransNetConnectStateChange(std::make_shared<unsigned long>(1));
  EXPECT_EQ(recorder.Values("ErrorChanged"), (std::vector<unsigned long>{1, 0}));
  EXPECT_FALSE(model->IsErrorExist());
}

// The sub-list runs current files, then one summary row if any are waiting, then failed files.
// Here that is 2 + 1 + 1 = 4 rows, with the summary at row 2.
TEST_F(ListModelTest, FolderSubListRows) {
  auto lists = std::make_shared<TransUISubItemListMix>();
  lists->current = Contexts("r", 2, TRANS_STATUS_TRANSFERRING);
  lists->failed = Contexts("f", 1, TRANS_STATUS_FAILED);
  lists->waiting = 3;
  // Kept only while a folder's files are on display.
  model->TransSubItemListChanged(lists);
  EXPECT_EQ(model->GetSubItemListSize(), 0);
  // The notice goes out although the lists weren't kept.
  EXPECT_EQ(recorder.Count("SubItemListChanged"), 1);
  model->DisplaySubItem(0, TransUIAction_ShowSubTasks);
  EXPECT_EQ(model->GetSubActionType(), TransUIAction_ShowSubTasks);
  model->TransSubItemListChanged(lists);

  // The two ends differ: a negative row gives no record, while a row past the end gives one with
  // neither task nor count.
  struct Probe {
    int row;
    std::string seen;  // task id, "#n" for a summary row, "-" for a record without task, "" for none
  } probes[] = {{-1, ""}, {0, "r0"}, {1, "r1"}, {2, "#3"}, {3, "f0"}, {4, "-"}};
  EXPECT_EQ(model->GetSubItemListSize(), 4);
  for (const Probe& p : probes) {
    auto item = model->GetTaskSubItem(p.row);
    std::string seen;
    if (item) seen = item->context ? item->context->GetTaskID() : item->count ? "#" + std::to_string(item->count) : "-";
    EXPECT_EQ(seen, p.seen) << "row " << p.row;
  }
  // The model reads the very record it was handed, so this edit shows up without another notice.
  // The summary row goes and the failed file moves from row 3 to row 2.
  lists->waiting = 0;
  EXPECT_EQ(model->GetSubItemListSize(), 3);
  EXPECT_EQ(model->GetTaskSubItemContext(2)->GetTaskID(), "f0");

  // Row changes of the current files.
  auto added = std::make_shared<TRANS_STATECHANGED>();
  added->type = TransRowChange_Inserted;
  added->context = Task("r2");
  model->TransSubItemStateChanged(added);
  EXPECT_EQ(model->GetTaskSubItemContext(2)->GetTaskID(), "r2");
  // A removal needs the task object itself, not just a matching row and id, so this one leaves all
  // 4 rows in place.
  auto wrong = std::make_shared<TRANS_STATECHANGED>();
  wrong->type = TransRowChange_Removed;
  wrong->row = 0;
  wrong->context = Task("r0");  // another object of the same id
  model->TransSubItemStateChanged(wrong);
  EXPECT_EQ(model->GetSubItemListSize(), 4);
  auto removed = std::make_shared<TRANS_STATECHANGED>(*wrong);
  removed->context = lists->current->front();
  model->TransSubItemStateChanged(removed);
  EXPECT_EQ(model->GetSubItemListSize(), 3);
  EXPECT_EQ(model->GetTaskSubItemContext(0)->GetTaskID(), "r1");
  // The removal that matched nothing was passed on too.
  EXPECT_EQ(recorder.Count("SubItemStateChanged"), 3);

  // Filter 1 clears the display first.
  model->SetTaskFilter(1);
  EXPECT_EQ(model->GetSubItemListSize(), 0);
  // With the sub-lists gone even row 0 gives no record at all, unlike a row past the end of
  // existing lists.
  EXPECT_EQ(model->GetTaskSubItem(0), nullptr);
}

// Each call made on another thread is queued for the main thread and takes effect there, in the
// order it was sent.
TEST_F(ListModelTest, NoticesFromOtherThreadsApplyOnTheMainThread) {
  SetLists(2, 0, 0);
  recorder.Clear();
  const std::thread::id mainThread = std::this_thread::get_id();
  std::thread collector([&] {
    model->TransSpeedChanged(std::make_shared<TransSpeedInfo>(TransSpeedInfo{10.0, 20.0}));
    auto on = std::make_shared<TransState>();
    on->transferring = true;
    model->TransStateChanged(on);
    model->TransItemInsert(Task("late", TRANS_STATUS_FAILED));
    model->TransOpenFailed(std::make_shared<TransOpenFailure>());
    model->ShowTransMenu(std::make_shared<unsigned long>(0x841));
  });
  // Joining first means all five calls are already queued, so the unchanged values below show that
  // queued calls wait for the main thread, not that they were still to be made.
  collector.join();
  EXPECT_EQ(model->GetUploadSpeed(), 0.0) << "nothing changes before the main thread takes the calls";
  EXPECT_FALSE(model->IsTransfering());
  // The menu was sent last, so once it has arrived the earlier notices have been applied as well.
  ASSERT_TRUE(PumpUntil([&] { return recorder.Count("ShowMenu") == 1; }));
  EXPECT_EQ(model->GetUploadSpeed(), 10.0);
  EXPECT_TRUE(model->IsTransfering());
  // Two active rows come first, so the failed task lands at row 2.
  EXPECT_EQ(NameOfRow(2), "late");
  EXPECT_EQ(recorder.Names(),
            (std::vector<std::string>{"SpeedChanged", "TransStateChanged", "ItemStateChanged", "OpenFailed", "ShowMenu"}));
  EXPECT_EQ(recorder.Threads(), std::set<std::thread::id>{mainThread});
}

TEST_F(ListModelTest, OnlyTheLatestUploadHandOversAreKept) {
  model->ClearUploadCalls();
  // 69 hand-overs numbered 0 to 68 against a limit of 64: the five oldest go, leaving 5 at the
  // front and 68 at the back.
  const std::size_t total = CTransUIManager::kKeptUploadCalls + 5;
  for (std::size_t i = 0; i < total; ++i) {
    auto paths = std::make_shared<UploadPathList>();
    paths->push_back(std::make_shared<std::wstring>(L"/f"));
    model->CreateUploadTask(paths, std::to_string(i), "");
  }
  const auto calls = model->GetUploadCalls();
  ASSERT_EQ(calls.size(), CTransUIManager::kKeptUploadCalls);
  EXPECT_EQ(calls.front().folderId, std::to_string(total - CTransUIManager::kKeptUploadCalls));
  EXPECT_EQ(calls.back().folderId, std::to_string(total - 1));
  model->ClearUploadCalls();
}

// With nobody signed in an upload list is still recorded as handed over, but no command reaches an
// engine.
TEST_F(ListModelTest, CreateRequestsAreDroppedWhileSignedOut) {
  EXPECT_EQ(model, CTransUIManager::GetTransUIManager());
  // The folder models find the same model through their hand-over.
  EXPECT_EQ(GetTransUploadCreator().get(), static_cast<ITransUploadTaskCreator*>(model.get()));
  // The registry is shared by the whole process, so the counts are compared with these starting
  // values and not with zero.
  CActionTaskRegistry& registry = CActionTaskRegistry::Get();
  const int32_t uploads = registry.GetActionTaskCount(CTransTaskManager::kUploadActionKey);
  const int32_t downloads = registry.GetActionTaskCount(CTransTaskManager::kDownloadActionKey);

  // A null path list is ignored before anything is recorded.
  model->CreateUploadTask(nullptr, "7", "");
  EXPECT_TRUE(model->GetUploadCalls().empty());
  auto paths = std::make_shared<UploadPathList>();
  for (const wchar_t* path : {L"/a", L"/b", L"/c"}) paths->push_back(std::make_shared<std::wstring>(path));
  model->CreateUploadTask(paths, "7", "share");
  ASSERT_EQ(model->GetUploadCalls().size(), 1u);
  EXPECT_EQ(model->GetUploadCalls()[0].paths, paths);
  EXPECT_EQ(model->GetUploadCalls()[0].folderId, "7");
  EXPECT_EQ(model->GetUploadCalls()[0].shareFolderId, "share");
  auto requests = std::make_shared<DownLoadActionList>();
  requests->push_back(std::make_shared<DownLoadActionInfo>());
  model->CreateDownloadTask(requests);
  model->CreateURLDownloadTask(requests);
  model->SetTransThreadNum(2, 3);
  // No engine: each command was dropped with the units it had taken.
  EXPECT_EQ(registry.GetActionTaskCount(CTransTaskManager::kUploadActionKey), uploads);
  EXPECT_EQ(registry.GetActionTaskCount(CTransTaskManager::kDownloadActionKey), downloads);
  // Nor is there a collector to ask.
  model->DoAction(std::make_shared<TransTaskContextList>(), TransUIAction_StartAll);
  // Without a collector the totals fall back to 0.
  EXPECT_EQ(model->GetCompleteTask(), 0);
  EXPECT_EQ(model->GetTotalTask(), 0);
}

}  // namespace
