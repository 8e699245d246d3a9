// The list model, the collector and the user-action queue as a sign-in wires
// them, around a task manager that records what reaches it.

#include <gtest/gtest.h>

#include <fstream>

#include "core/action_counter.h"
#include "core/env.h"
#include "core/strutil.h"
#include "transfer/db/task_db_test_support.h"
#include "transfer/engine_test_support.h"
#include "transfer/trans_factory.h"
#include "transfer/trans_task_manager.h"
#include "transfer/uimodel/trans_ui_manager.h"
#include "transfer/uimodel/trans_ui_task_manager.h"
#include "transfer/uimodel/trans_ui_test_support.h"

namespace {

using uimodeltest::ListOf;
using uimodeltest::PumpUntil;
using uimodeltest::RecordedLauncher;
using uimodeltest::Task;
using uimodeltest::UIRecorder;

// Takes the place of the engine: it records the task names of each call, runs nothing, and keeps
// the visitor so that a test can play the engine's notices itself. The mutex is needed because
// calls can arrive on a runner's thread while the test polls.
class RecordingTaskManager : public ITransTaskManager {
 public:
  // Uploads and downloads are noted under the same kind, which lets a test check their order
  // against each other.
  std::error_code AddUploadTasks(std::shared_ptr<TransTaskContextList> tasks, uint32_t) override {
    return Note("add", tasks);
  }
  std::error_code AddDownloadTasks(std::shared_ptr<TransTaskContextList> tasks, uint32_t) override {
    return Note("add", tasks);
  }
  void AddRestoredTasks(std::shared_ptr<TransTaskContextList>) override {}
  std::error_code PauseTasks(std::shared_ptr<TransTaskContextList> tasks, uint32_t) override {
    return Note("pause", tasks);
  }
  std::error_code StartTasks(std::shared_ptr<TransTaskContextList> tasks, uint32_t) override {
    return Note("start", tasks);
  }
  std::error_code DeleteTasks(std::shared_ptr<TransTaskContextList> tasks, uint32_t) override {
    return Note("delete", tasks);
  }
  void AddListener(TransProgressVisitor* visitor) override {
    std::lock_guard<std::mutex> lock(mutex_);
    visitor_ = visitor;
  }
  void RemoveListener(TransProgressVisitor* visitor) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Clears the visitor only if it is still the current one, so a late removal of an older
    // visitor cannot drop its successor.
    if (visitor_ == visitor) visitor_ = nullptr;
  }
  TransProgressVisitor* Visitor() {
    std::lock_guard<std::mutex> lock(mutex_);
    return visitor_;
  }
  // Task names of each call of one kind, in call order.
  std::vector<std::vector<std::string>> Calls(const std::string& kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A kind not called yet gives an empty list, and the result is a copy, so a test can poll this
    // at any time without holding the lock.
    return calls_[kind];
  }

 private:
  std::error_code Note(const std::string& kind, const std::shared_ptr<TransTaskContextList>& tasks) {
    std::vector<std::string> names;
    // A null list is still recorded, as a call with no names, and a null task as "-", so neither
    // goes unnoticed in a comparison.
    if (tasks)
      for (const auto& task : *tasks) names.push_back(task ? task->GetTaskName() : "-");
    std::lock_guard<std::mutex> lock(mutex_);
    calls_[kind].push_back(names);
    return {};
  }

  std::mutex mutex_;
  TransProgressVisitor* visitor_ = nullptr;
  std::map<std::string, std::vector<std::vector<std::string>>> calls_;
};

// Runs the real list model and factory around the recording engine. The model is a singleton that
// outlives each test, which is why it is reset both before and after.
class TransferListFlow : public TaskDbFixture {
 protected:
  void SetUp() override {
    TaskDbFixture::SetUp();
    model->Reset();
    model->AddTransUIListener(&ui);
    // The engine must be in place before Init, which connects the collector to it; the assertion
    // below proves that a visitor arrived.
    CTransFactory::GetInstance()->SetTaskManager(engine);
    CTransFactory::GetInstance()->Init();
    ASSERT_NE(engine->Visitor(), nullptr);
  }
  void TearDown() override {
    // The order matters: the session ends first, the runner's remaining work finishes next, and
    // then notices posted to the main thread get their turn. The listener is removed after that,
    // before the fixture that owns it goes away.
    CTransFactory::GetInstance()->UnInit();
    WaitForRunnerPool(GetTaskRunnerPoolTable().GetPool(CTransFactory::kRunnerSlot));
    PumpUntil([] { return true; });
    model->RemoveTransUIListener(&ui);
    model->Reset();
    TaskDbFixture::TearDown();
  }
  // Waits for at least count calls, after which Calls(kind)[count - 1] can be read.
  bool WaitForCall(const std::string& kind, std::size_t count) {
    return enginetest::WaitFor([&] { return engine->Calls(kind).size() >= count; });
  }
  std::string NameOfRow(int row) {
    auto task = model->GetTaskItemContext(row);
    // An empty name stands for a summary row or a row out of range, both of which have no task.
    return task ? task->GetTaskName() : "";
  }

  std::shared_ptr<CTransUIManager> model = CTransUIManager::GetTransUIManager();
  std::shared_ptr<RecordingTaskManager> engine = std::make_shared<RecordingTaskManager>();
  UIRecorder ui;
};

TEST_F(TransferListFlow, RowsActionsMenusAndOpenRequestsReachTheirTargets) {
  const std::filesystem::path done = DataFolder() / "done.txt";
  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before a task points to it.
  std::ofstream(done) << "done";
  auto w1 = Task("w1"), w2 = Task("w2"), failed = Task("f", TRANS_STATUS_FAILED);
  auto complete = Task("d", TRANS_STATUS_COMPLETE, false);
  complete->SetLocalPath(done.wstring());
  engine->Visitor()->OnTaskListInit(ListOf({w1, w2, failed, complete}));
  // The model applies notices on the main thread, so the test has to pump it while waiting. The
  // count is 3, not 4, because the completed task is not included.
  ASSERT_TRUE(PumpUntil([&] { return ui.Count("ItemListInit") == 1 && model->GetTransTaskCount() == 3; }));
  EXPECT_EQ(model->GetTransUploadTaskCount(), 3);
  // The list shows its rows once it asks for them.
  model->SetTaskFilter(7);
  // Two active rows, then the failed one, then the completed one, which is the order the names
  // below confirm.
  ASSERT_TRUE(PumpUntil([&] { return model->GetItemListSize() == 4; }));
  EXPECT_EQ(NameOfRow(0), "w1");
  EXPECT_EQ(NameOfRow(2), "f");
  EXPECT_EQ(NameOfRow(3), "d");

  // A run starts and ends.
  engine->Visitor()->OnTaskRunStart(w1);
  ASSERT_TRUE(PumpUntil([&] { return model->IsTransfering() && model->IsUploading(); }));

  // Start, pause and delete all.
  model->DoAction(nullptr, TransUIAction_StartAll);
  ASSERT_TRUE(WaitForCall("start", 1));
  // Starting all includes the failed task, which can run again; pausing all further down leaves it
  // out.
  EXPECT_EQ(engine->Calls("start")[0], (std::vector<std::string>{"w1", "w2", "f"}));
  model->DoAction(nullptr, TransUIAction_PauseAll);
  ASSERT_TRUE(WaitForCall("pause", 1));
  EXPECT_EQ(engine->Calls("pause")[0], (std::vector<std::string>{"w1", "w2"}));
  model->DoAction(ListOf({w2}), TransUIAction_Pause);
  ASSERT_TRUE(WaitForCall("pause", 2));
  EXPECT_EQ(engine->Calls("pause")[1], (std::vector<std::string>{"w2"}));

  // The open request of a completed download reaches the launcher.
  {
    RecordedLauncher launcher;
    // The unfinished task in the request must not be opened, so exactly one launch is expected.
    model->DoAction(ListOf({complete, w1}), TransUIAction_OpenFile);
    ASSERT_TRUE(enginetest::WaitFor([&] { return launcher.Calls().size() == 1; }));
    EXPECT_EQ(launcher.Calls()[0], (std::vector<std::string>{"xdg-open", WideToUtf8(done.wstring())}));
  }

  // Menus: the completed row, then the sub-list's.
  model->GetActions(std::make_shared<std::vector<int>>(std::vector<int>{3}), false);
  ASSERT_TRUE(PumpUntil([&] { return ui.Count("ShowMenu") == 1; }));
  // view, refresh, delete all; pause all while transferring; open both ways; delete.
  EXPECT_EQ(ui.Values("ShowMenu")[0], 0x1UL | 0x40 | 0x800 | 0x200 | 0x400 | 0x80 | 0x100 | 0x8);
  model->MakeSubTaskActions();
  ASSERT_TRUE(PumpUntil([&] { return ui.Count("ShowMenu") == 2; }));
  // 0x180 is 0x80 and 0x100 together, the two open entries of the menu before.
  EXPECT_EQ(ui.Values("ShowMenu")[1], 0x180UL);

  model->DoAction(nullptr, TransUIAction_DeleteAll);
  ASSERT_TRUE(WaitForCall("delete", 1));
  EXPECT_EQ(engine->Calls("delete")[0], (std::vector<std::string>{"w1", "w2", "f", "d"}));
  // The recording engine deletes nothing, so the test reports the deletion itself; the rows go
  // away on this notice, not on the request.
  engine->Visitor()->OnTasksDeleted(ListOf({w1, w2, failed, complete}));
  // With no task left the model holds no lists at all, and its size function must cope with that.
  ASSERT_TRUE(PumpUntil([&] { return !model->GetTransUIItemListMix(); }));
  EXPECT_EQ(model->GetItemListSize(), 0);
  EXPECT_EQ(model->GetTotalTask(), 0);
}

TEST_F(TransferListFlow, CreateRequestsHoldOneUnitPerTaskHandedOver) {
  CActionTaskRegistry& registry = CActionTaskRegistry::Get();
  // The registry is shared by the whole process, so the checks compare with the counts found here
  // instead of with zero.
  const int32_t uploads = registry.GetActionTaskCount(CTransTaskManager::kUploadActionKey);
  const int32_t downloads = registry.GetActionTaskCount(CTransTaskManager::kDownloadActionKey);
  const std::filesystem::path file = DataFolder() / "up.txt";
  std::ofstream(file) << "up";

  auto paths = std::make_shared<UploadPathList>();
  paths->push_back(std::make_shared<std::wstring>(file.wstring()));
  paths->push_back(std::make_shared<std::wstring>(L""));  // no task, no unit
  model->CreateUploadTask(paths, "F1", "");
  // Read without waiting: the unit must already be held when the call returns, before the queue
  // has handed anything over.
  EXPECT_EQ(registry.GetActionTaskCount(CTransTaskManager::kUploadActionKey), uploads + 1);
  auto requests = std::make_shared<DownLoadActionList>();
  // The same name twice in one request: the second task must come out as x(1).doc so that the two
  // do not share a target file.
  for (const char* name : {"x.doc", "x.doc"}) {
    auto info = std::make_shared<DownLoadActionInfo>();
    info->name = name;
    info->id = "id";
    info->localFolder = DataFolder().wstring();
    requests->push_back(info);
  }
  model->CreateDownloadTask(requests);
  EXPECT_EQ(registry.GetActionTaskCount(CTransTaskManager::kDownloadActionKey), downloads + 2);
  ASSERT_TRUE(WaitForCall("add", 2));
  EXPECT_EQ(engine->Calls("add")[0], (std::vector<std::string>{"up.txt"}));
  EXPECT_EQ(engine->Calls("add")[1], (std::vector<std::string>{"x.doc", "x(1).doc"}));
  // Handed over: the units are the task manager's to give back.
  EXPECT_EQ(registry.GetActionTaskCount(CTransTaskManager::kUploadActionKey), uploads + 1);
  EXPECT_EQ(registry.GetActionTaskCount(CTransTaskManager::kDownloadActionKey), downloads + 2);
  // The recording engine never finishes a task, so the test gives back the units itself; otherwise
  // they would stay counted for the rest of the process.
  registry.ReleaseActionTask(CTransTaskManager::kUploadActionKey);
  for (int i = 0; i < 2; ++i) registry.ReleaseActionTask(CTransTaskManager::kDownloadActionKey);
}

}  // namespace
