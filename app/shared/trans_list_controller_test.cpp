// The transfer page headless over the real list model (its outgoing calls
// recorded): tab texts, binding, rows for visible positions only, the row
// states, the folder page and the user's actions.
#include "app/shared/trans_list_controller.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "app/app_test_support.h"
#include "app/manager_holder.h"
#include "app/shared/deferred_message_box.h"
#include "app/shared/trans_list_test_support.h"
#include "core/counters.h"
#include "core/pathutil.h"
#include "core/skin.h"
#include "core/test_tempdir.h"
#include "kitext/menu_wnd.h"
#include "kitext/small_controls.h"

namespace {

using namespace apptest;
using namespace transtest;
using DuiLib::CControlUI;
using DuiLib::TNotifyUI;
using DuiLib::UINOTIFY_ITEMDBCLICK;
using DuiLib::UINOTIFY_ITEMRBUTTONCLICK;

// Drives the page's controller in a host window over a recording model. A test publishes lists and
// changes through the model, plays the user with Send, Click or a menu command, and then reads the
// row controls and the calls the model recorded. Message boxes get `answer` as their reply and
// leave their text in `boxes`. Work the page defers runs in Pump, so a check made before Pump sees
// the state inside the call. The skin name, the shut-down switch and the box answerer live outside
// the fixture, so TearDown has to put them back.
class TransPage : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // The skin name is set through free functions and outlives the fixture; the old name is kept
    // so that TearDown can hand it to the next test.
    keptSkin = GetSkinName();
    SetSkinName(L"orvanebck");  // the signed-in skin, whose icons the rows show
    model = std::make_shared<RecordingTransModel>();
    model->InitTransUIData();
    // The lambda reads `answer` when a box is asked for, so a test may change the reply between
    // two clicks. It captures the fixture, which is why TearDown removes it.
    SetMessageBoxAnswerer([this](const MessageBoxRequest& r) {
      boxes.push_back(r.text);
      return answer;
    });
    // Opened last, so whatever the page asks for while it binds finds the model set up and the
    // answerer in place. A fatal failure here keeps the test body from running.
    ASSERT_TRUE(host.Open(model));
  }
  void TearDown() override {
    SetMessageBoxAnswerer({});
    // The switch is shared by all CShutDownManager objects: a value set through one temporary is
    // read through another. It must go back to off or the next page would open with its option
    // selected.
    CShutDownManager().SetShutDownSwitch(false);
    // The controller goes while the window and the model, both members of the fixture, still
    // exist, and before the skin changes back and the shell is torn down.
    host.controller.reset();
    SetSkinName(keptSkin);
    ShellTest::TearDown();
  }

  CJsTransferManController& ctl() { return *host.controller; }
  // Sends a notification as the kit would.
  void Send(CControlUI* sender, const wchar_t* type, int code = 0, bool pump = true) {
    // A fatal assertion in a helper leaves the helper, not the test: with a null sender nothing is
    // sent, the test is marked failed and its body runs on.
    ASSERT_NE(sender, nullptr);
    TNotifyUI msg;
    msg.sType = type;
    msg.nCode = code;
    msg.pSender = sender;
    host.Notify(msg);
    // With `pump` false the deferred work stays queued, which lets a test show that nothing has
    // happened yet when the notification returns.
    if (pump) Pump();
  }
  // A control of the layout, or (for the browser window's buttons) a
  // stand-alone one of that name.
  void Click(const wchar_t* name) {
    // A name the layout lacks does not fail here, it gets a stand-alone button. So a mistyped name
    // shows up as a click without effect, and a test that expects no effect would pass with it.
    CControlUI* c = host.Find(name);
    if (!c) {
      loose.push_back(std::make_unique<DuiLib::CButtonUI>());
      loose.back()->SetName(name);
      c = loose.back().get();
    }
    Send(c, L"click");
  }
  // A row control at a visible position of the main list.
  CControlUI* Row(int shown) { return ctl().MainList()->GetItemAt(shown); }
  // The same control names repeat in every row, so the search has to start at the row and not at
  // the window.
  CControlUI* InRow(CControlUI* row, const wchar_t* name) { return host.Pm().FindSubControlByName(row, name); }
  // Replaces the selection: the old one is dropped first, then the rows are added one by one.
  // Select({}) therefore leaves nothing selected.
  void Select(std::initializer_list<int> rows) {
    auto* list = ctl().MainList();
    list->UnSelectAllItems();
    for (int r : rows) list->SelectMultiItem(r, false, false);
  }
  // Picks the user's actions out of the record; "Display", "Filter" and "Actions" calls are
  // recorded beside them. The record grows until a test clears it, so `calls` is cleared right
  // before the step under test.
  std::vector<ModelCall> Actions() { return model->Of("DoAction"); }

  std::shared_ptr<RecordingTransModel> model;
  TransHostWindow host;
  std::vector<std::wstring> boxes;
  // The reply for the next boxes: 1 is OK, 2 is cancel, and -1 stands for a box that could not be
  // shown.
  int answer = 1;
  std::wstring keptSkin;
  // Keeps the stand-alone buttons alive after Click returns, so a sender's pointer stays valid for
  // the rest of the test.
  std::vector<std::unique_ptr<DuiLib::CButtonUI>> loose;
};

TEST_F(TransPage, TabTextsAroundTheCountLimits) {
  // Zero drops the brackets, 999 is the last number written out, and 1000 and above read 999+. The
  // two columns cross the limit in different cases, so mixing up the two counts would fail:
  // uploading 1000 with 999 completed gives (999+) beside (999).
  const struct {
    unsigned long uploading;
    int completed;
    const wchar_t* upload;
    const wchar_t* finished;
  } cases[] = {
      {0, 0, L"正在传输", L"已完成"},
      {1, 1, L"正在传输(1)", L"已完成(1)"},
      {999, 998, L"正在传输(999)", L"已完成(998)"},
      {1000, 999, L"正在传输(999+)", L"已完成(999)"},
      {25000, 1000, L"正在传输(999+)", L"已完成(999+)"},
  };
  for (const auto& c : cases) {
    // The two counts reach the page by different ways: the number of uploads is pushed as a model
    // event, the completed number is read from the model. UpdateTransferCount must run after both
    // are set.
    model->TransUploadTaskNumChanged(std::make_shared<unsigned long>(c.uploading));
    model->completed = c.completed;
    ctl().UpdateTransferCount();
    EXPECT_EQ(host.Find(L"backup_upload")->GetText().str(), c.upload) << c.uploading;
    EXPECT_EQ(host.Find(L"backup_finished")->GetText().str(), c.finished) << c.completed;
  }
}

TEST_F(TransPage, BindingOpensTheUploadListAndShowsTheSpeedLimitOnlyWhenBothAreOn) {
  // Fatal, because front() of an empty vector is undefined.
  ASSERT_FALSE(model->Of("Filter").empty());
  EXPECT_EQ(model->Of("Filter").front().value, 7);
  // The page starts with filter 7. After a folder page has been left the filter is 1, as the test
  // of the folder page expects, so this value belongs to a freshly opened page.
  EXPECT_EQ(ctl().Filter(), 7);
  EXPECT_EQ(dynamic_cast<DuiLib::CTabLayoutUI*>(host.Find(L"switchtranslist"))->GetCurSel(), 0);

  const struct {
    bool up, down, shown;
  } cases[] = {{false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
  auto& holder = CManagerHolder::GetInstance();
  // GetSettingManager gives access to the holder's own pointer, which the loop overwrites. The
  // original is kept here and put back after the last case.
  auto kept = holder.GetSettingManager();
  for (const auto& c : cases) {
    auto settings = std::make_shared<CSettingManager>();
    auto set = settings->GetTransSetItem();
    ASSERT_NE(set, nullptr);
    set->uploadLimit = c.up;
    set->downloadLimit = c.down;
    settings->SaveTransSet(set);
    holder.GetSettingManager() = settings;
    // `up` drives the shut-down switch as well, so the same four cases also show that a page opens
    // with its option matching the switch, on and off.
    CShutDownManager().SetShutDownSwitch(c.up);
    // Each case opens a second page over the same model, since what is tested is how a page reads
    // the settings while it opens; the fixture's page was bound before they changed.
    TransHostWindow other;
    ASSERT_TRUE(other.Open(model));
    EXPECT_EQ(other.Find(L"limitspeed")->IsVisible(), c.shown) << c.up << c.down;
    EXPECT_EQ(dynamic_cast<DuiLib::COptionUI*>(other.Find(L"shutdown"))->IsSelected(), c.up);
  }
  holder.GetSettingManager() = kept;
}

TEST_F(TransPage, RowsExistOnlyForVisiblePositionsAndEventsOutOfViewChangeNothing) {
  std::vector<std::shared_ptr<TransTaskContext>> tasks;
  // Sixty waiting tasks are far more than fit: between 4 and 14 rows may be built for the window's
  // height. All wait, so no row shows a speed at the start.
  for (int i = 0; i < 60; ++i) tasks.push_back(FileTask("任务" + std::to_string(i), TRANS_STATUS_WAITING));
  model->ShowTasks(tasks);
  host.Layout();
  auto* list = ctl().MainList();
  // GetAllCount counts the positions of the list, GetCount the rows really built for them. Only
  // the first follows the number of tasks.
  EXPECT_EQ(list->GetAllCount(), 60);
  const int shown = list->GetCount();
  EXPECT_GT(shown, 3);
  EXPECT_LT(shown, 15);
  EXPECT_EQ(InRow(Row(0), L"name")->GetText().str(), L"任务0");

  // Row 40 is out of view: no row is touched, none is built.
  tasks[40]->SetState(TRANS_STATUS_TRANSFERRING);
  // One change object serves all the steps below; each step rewrites the fields it needs, and
  // those it leaves keep their earlier value.
  auto change = std::make_shared<TRANS_STATECHANGED>();
  change->type = TransRowChange_InPlace;
  change->row = 40;
  change->context = tasks[40];
  model->TransItemStateChanged(change);
  EXPECT_EQ(list->GetCount(), shown);
  // Row 40's task is now transferring and would show a speed. A speed on any built row would mean
  // that its change had been filled into the wrong one.
  for (int i = 0; i < shown; ++i) EXPECT_FALSE(InRow(Row(i), L"speed")->IsVisible()) << i;

  // Row 1 is in view: refilled in place.
  tasks[1]->SetState(TRANS_STATUS_TRANSFERRING);
  tasks[1]->SetCompletedBytes(500);
  // The pointer is compared after the change: the same control must still stand at position 1,
  // refilled and not replaced.
  CControlUI* before = Row(1);
  change->row = 1;
  change->context = tasks[1];
  model->TransItemStateChanged(change);
  EXPECT_EQ(Row(1), before);
  EXPECT_TRUE(InRow(before, L"size")->IsVisible());
  EXPECT_TRUE(InRow(before, L"speed")->IsVisible());

  // An insert and a removal are index operations on the list.
  model->TransItemInsert(FileTask("新任务", TRANS_STATUS_WAITING));
  EXPECT_EQ(list->GetAllCount(), 61);
  change->type = TransRowChange_Removed;
  // The change still carries tasks[1], yet the row at index 0 goes: a removal follows the index,
  // while an in-place change looks for its task. 任务1 then stands on top, so 任务0 was still first
  // after the insert and the new waiting task had gone below it.
  change->row = 0;
  model->TransItemStateChanged(change);
  EXPECT_EQ(list->GetAllCount(), 60);
  EXPECT_EQ(InRow(Row(0), L"name")->GetText().str(), L"任务1");
}

TEST_F(TransPage, RowStates) {
  const int64_t GB = int64_t{1} << 30;
  auto instant = FileTask("instant.mp4", TRANS_STATUS_COMPLETE, 2048, 2048);
  instant->SetCompleteType(2);
  // A download task is built by hand because FileTask makes uploads. It is finished with the same
  // sizes as plain.jpg, so the two differ in their final text, 下载完成 against 上传完成.
  auto fetched = std::make_shared<CTransFileDownloadTaskContext>(TRANS_TASK_FILE_DOWNLOAD, true);
  fetched->SetTaskID("fetched.pdf");
  fetched->SetTaskName("fetched.pdf");
  fetched->SetState(TRANS_STATUS_COMPLETE);
  fetched->SetContentLength(2048);
  fetched->SetCompletedBytes(2048);
  // The edges of the progress: 1 byte of 1 GB rounds to nothing but shows a circle of 8, while an
  // empty file stays at 0. 4096 of 2048 bytes is cut to 2KB/2KB and 100. 1024 of 2048 gives 50,
  // and a paused task keeps that circle but hides its size text. Complete type 2 changes the
  // finished text to 秒传成功.
  const struct {
    std::shared_ptr<TransTaskContext> task;
    const wchar_t* size;   // nullptr: not shown
    int circle;            // -1: not shown
    const wchar_t* state;  // nullptr: not shown
    bool finishMark;
  } cases[] = {
      {FileTask("empty.txt", TRANS_STATUS_TRANSFERRING, 0, 0), L"0B/0B", 0, nullptr, false},
      {FileTask("empty-done.txt", TRANS_STATUS_COMPLETE, 0, 0), nullptr, -1, L"上传完成", true},
      {FileTask("big.iso", TRANS_STATUS_TRANSFERRING, GB, 1), L"1B/1.00GB", 8, nullptr, false},
      {FileTask("over.bin", TRANS_STATUS_TRANSFERRING, 2048, 4096), L"2KB/2KB", 100, nullptr, false},
      {FileTask("half.bin", TRANS_STATUS_TRANSFERRING, 2048, 1024), L"1KB/2KB", 50, nullptr, false},
      {instant, nullptr, -1, L"秒传成功", true},
      {fetched, nullptr, -1, L"下载完成", true},
      {FileTask("plain.jpg", TRANS_STATUS_COMPLETE, 2048, 2048), nullptr, -1, L"上传完成", true},
      {FileTask("queued.jpg", TRANS_STATUS_WAITING, 2048, 0), nullptr, -1, L"等待上传...", false},
      {FileTask("paused.jpg", TRANS_STATUS_PAUSED, 2048, 1024), nullptr, 50, L"已暂停", false},
  };
  for (const auto& c : cases) {
    const std::string id = c.task->GetTaskID();
    // The row belongs to no list, so the test owns it and deletes it at the end of the pass. A new
    // row for each case keeps marks of the case before out of the checks.
    CControlUI* row = DuiLib::CDialogBuilder().Create(L"TransDataSource.xml");
    ASSERT_NE(row, nullptr);
    ctl().FillItemRow(row, c.task, false);
    CControlUI* size = InRow(row, L"size");
    EXPECT_EQ(size->IsVisible(), c.size != nullptr) << id;
    if (c.size) {
      EXPECT_EQ(size->GetText().str(), c.size) << id;
    }
    auto* circle = dynamic_cast<DuiLib::CCircleProgressUI*>(InRow(row, L"logoLabel"));
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(circle->IsVisible(), c.circle >= 0) << id;
    if (c.circle >= 0) {
      EXPECT_EQ(circle->GetValue(), c.circle) << id;
    }
    EXPECT_EQ(InRow(row, L"state")->IsVisible(), c.state != nullptr) << id;
    if (c.state) {
      EXPECT_EQ(InRow(row, L"state")->GetText().str(), c.state) << id;
    }
    EXPECT_EQ(InRow(row, L"logofinish")->IsVisible(), c.finishMark) << id;
    // The id can stand for the name because the tasks here carry the same string as both.
    EXPECT_EQ(InRow(row, L"name")->GetText().str(), Utf8ToWide(id));
    EXPECT_EQ(InRow(row, L"deletebtn")->IsAirLayout(), true) << id;
    delete row;
  }
  // In state 3 a zero-length file of a folder is done: a full circle around its finished mark.
  CControlUI* sub = DuiLib::CDialogBuilder().Create(L"TransSubDataSource.xml");
  // This differs from the main list, where the finished empty file in the table above hides its
  // circle.
  ctl().FillSubItemRow(sub, FileTask("zero", TRANS_STATUS_COMPLETE, 0, 0), false);
  EXPECT_EQ(dynamic_cast<DuiLib::CCircleProgressUI*>(InRow(sub, L"logoLabel"))->GetValue(), 100);
  EXPECT_TRUE(InRow(sub, L"logoLabel")->IsVisible());
  EXPECT_TRUE(InRow(sub, L"logofinish")->IsVisible());
  // A waiting file of a folder leaves its circle as it is, shown or hidden.
  for (const bool shown : {true, false}) {
    InRow(sub, L"logoLabel")->SetVisible(shown);
    ctl().FillSubItemRow(sub, FileTask("queued", TRANS_STATUS_WAITING, 2048, 0), true);
    EXPECT_EQ(InRow(sub, L"logoLabel")->IsVisible(), shown);
    EXPECT_EQ(InRow(sub, L"state")->GetText().str(), L"等待上传...");
  }
  // A waiting file of a paused folder shows paused.
  auto folder = FolderTask("相册", TRANS_STATUS_PAUSED);
  // On its own a waiting file reads 等待上传...; the parent's paused state wins over the file's own.
  // The folder has to be attached before the row is filled, since the text is chosen during the
  // fill.
  auto file = FileTask("a.jpg", TRANS_STATUS_WAITING);
  file->SetParentTask(folder);
  ctl().FillSubItemRow(sub, file, true);
  EXPECT_EQ(InRow(sub, L"state")->GetText().str(), L"已暂停");
  delete sub;
  // An empty path gives an empty image text, not one with an empty file entry, so a row without a
  // thumbnail names no file at all.
  EXPECT_EQ(CJsTransferManController::MakeThumbnailImage(L""), L"");
  EXPECT_EQ(CJsTransferManController::MakeThumbnailImage(L"/p/a.png"), L"file='/p/a.png' dest='12,15,42,45'");
}

// A folder row by the state the user sees: no count while it waits (also
// for the network) or stands paused, its count while it runs, the reason
// beside the red mark once it failed. New rows and rows refilled from a
// running state alike.
TEST_F(TransPage, FolderRowsByTheirState) {
  // Waiting for the network and checking it have texts of their own but otherwise look like plain
  // waiting. A failed folder gives its reason in the `limit` control and leaves `state` hidden,
  // and a running one shows neither.
  const struct {
    int32_t state;
    const wchar_t* size;   // nullptr: not shown
    const wchar_t* limit;  // nullptr: not shown
    const wchar_t* text;   // the state text; nullptr: not shown
    bool failMark;
  } cases[] = {
      {TRANS_STATUS_WAITING, nullptr, nullptr, L"准备上传", false},
      {TRANS_STATUS_WAIT_NETWORK, nullptr, nullptr, L"等待网络恢复", false},
      {TRANS_STATUS_CHECK_NETWORK, nullptr, nullptr, L"网络检测中", false},
      {TRANS_STATUS_PAUSED, nullptr, nullptr, L"已暂停", false},
      {TRANS_STATUS_TRANSFERRING, L"1个/3个", nullptr, nullptr, false},
      {TRANS_STATUS_FAILED, nullptr, L"部分任务异常", nullptr, true},
      {TRANS_STATUS_COMPLETE, nullptr, nullptr, L"上传完成", false},
  };
  for (const auto& c : cases) {
    for (const bool refresh : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "state " << c.state << (refresh ? ", refilled" : ", new"));
      // For a refill the row is first built as running and then filled again with the final state
      // and the flag set. The count 1个/3个 shown by the first fill must then disappear for all
      // states but the running one.
      auto folder = FolderTask("相册", refresh ? TRANS_STATUS_TRANSFERRING : c.state);
      folder->SetSumCount(3);
      folder->SetFinishedCount(1);
      CControlUI* row = DuiLib::CDialogBuilder().Create(L"TransDataSource.xml");
      ASSERT_NE(row, nullptr);
      ctl().FillItemRow(row, folder, false);
      if (refresh) {
        folder->SetState(c.state);
        ctl().FillItemRow(row, folder, true);
      }
      EXPECT_TRUE(InRow(row, L"arrow")->IsVisible());
      // A folder has no progress circle in any of these states; its progress is the count of
      // files, here 1 finished of 3.
      EXPECT_FALSE(InRow(row, L"logoLabel")->IsVisible());
      EXPECT_EQ(InRow(row, L"size")->IsVisible(), c.size != nullptr);
      if (c.size) {
        EXPECT_EQ(InRow(row, L"size")->GetText().str(), c.size);
      }
      EXPECT_EQ(InRow(row, L"limit")->IsVisible(), c.limit != nullptr);
      if (c.limit) {
        EXPECT_EQ(InRow(row, L"limit")->GetText().str(), c.limit);
      }
      EXPECT_EQ(InRow(row, L"state")->IsVisible(), c.text != nullptr);
      if (c.text) {
        EXPECT_EQ(InRow(row, L"state")->GetText().str(), c.text);
      }
      EXPECT_EQ(InRow(row, L"logoerror")->IsVisible(), c.failMark);
      delete row;
    }
  }
}

// A row refilled in place as its task moves on looks as a new row of that
// state would: the speed only while it transfers, the circle while it
// transfers or stands paused, no mark of an earlier state. A folder's file
// keeps its circle under its finished or failed mark, and a waiting or
// paused one leaves it as it was. Both lists, including the pause of a whole
// folder.
TEST_F(TransPage, ARowRefilledInPlaceShowsOnlyItsNewState) {
  // What one state shows in both kinds of row. They share all fields except the circle, which a
  // folder's file keeps through every step below.
  struct Look {
    bool speed, circle, error, finish;
    const wchar_t* state;  // nullptr: not shown
    bool subCircle;        // the circle of a folder's file
  };
  const Look running{true, true, false, false, nullptr, true};
  // The order matters, since one row lives through all the steps. Each stopped state first follows
  // a running one and so has a speed and a circle to clean up. The end goes from complete to
  // waiting to paused without running between: the finished mark must go, and in the main list the
  // circle hidden while waiting must come back for the pause.
  const struct {
    int32_t state;
    Look look;
  } steps[] = {
      {TRANS_STATUS_TRANSFERRING, running},
      {TRANS_STATUS_PAUSED, {false, true, false, false, L"已暂停", true}},
      {TRANS_STATUS_TRANSFERRING, running},
      {TRANS_STATUS_WAITING, {false, false, false, false, L"等待上传...", true}},
      {TRANS_STATUS_TRANSFERRING, running},
      {TRANS_STATUS_FAILED, {false, false, true, false, nullptr, true}},
      {TRANS_STATUS_TRANSFERRING, running},
      {TRANS_STATUS_COMPLETE, {false, false, false, true, L"上传完成", true}},
      {TRANS_STATUS_WAITING, {false, false, false, false, L"等待上传...", true}},
      {TRANS_STATUS_PAUSED, {false, true, false, false, L"已暂停", true}},
  };
  auto folder = FolderTask("相册", TRANS_STATUS_TRANSFERRING);
  for (const bool subList : {false, true}) {
    CControlUI* row =
        DuiLib::CDialogBuilder().Create(subList ? L"TransSubDataSource.xml" : L"TransDataSource.xml");
    ASSERT_NE(row, nullptr);
    auto task = FileTask("large.bin", TRANS_STATUS_TRANSFERRING, 8 << 20, 4 << 20);
    task->SetSpeed(6 << 20);  // the engine leaves the last speed on a stopped task
    // The folder is transferring during the steps, so its state does not override the file's own.
    // A paused one would turn the waiting text into 已暂停.
    if (subList) task->SetParentTask(folder);
    // Just the first step fills a new row; from then on the flag tells the controller that the row
    // still shows the step before.
    bool refresh = false;
    for (const auto& step : steps) {
      SCOPED_TRACE(::testing::Message() << (subList ? "sub " : "main ") << step.state);
      task->SetState(step.state);
      if (subList)
        ctl().FillSubItemRow(row, task, refresh);
      else
        ctl().FillItemRow(row, task, refresh);
      refresh = true;
      EXPECT_EQ(InRow(row, L"speed")->IsVisible(), step.look.speed);
      EXPECT_EQ(InRow(row, L"logoLabel")->IsVisible(), subList ? step.look.subCircle : step.look.circle);
      EXPECT_EQ(InRow(row, L"logoerror")->IsVisible(), step.look.error);
      EXPECT_EQ(InRow(row, L"logofinish")->IsVisible(), step.look.finish);
      EXPECT_EQ(InRow(row, L"state")->IsVisible(), step.look.state != nullptr);
      if (step.look.state) {
        EXPECT_EQ(InRow(row, L"state")->GetText().str(), step.look.state);
      }
    }
    if (subList) {
      // A running file of a folder paused as a whole stops showing its speed.
      task->SetState(TRANS_STATUS_TRANSFERRING);
      ctl().FillSubItemRow(row, task, true);
      // The file's own state stays transferring here and only the parent changes, so the hidden
      // speed and the paused text come from the folder. This pass is the last of the loop, so the
      // paused folder disturbs no other.
      folder->SetState(TRANS_STATUS_PAUSED);
      ctl().FillSubItemRow(row, task, true);
      EXPECT_FALSE(InRow(row, L"speed")->IsVisible());
      EXPECT_TRUE(InRow(row, L"logoLabel")->IsVisible());
      EXPECT_EQ(InRow(row, L"state")->GetText().str(), L"已暂停");
    }
    delete row;
  }

  // Through the page: a running row in view, paused, then its in-place change.
  auto task = FileTask("b-large.bin", TRANS_STATUS_TRANSFERRING, 8 << 20, 4 << 20);
  task->SetSpeed(6 << 20);
  model->ShowTasks({task});
  host.Layout();
  // Without these two checks the hidden speed below would prove nothing, as it might never have
  // been shown.
  ASSERT_TRUE(InRow(Row(0), L"speed")->IsVisible());
  ASSERT_TRUE(InRow(Row(0), L"logoLabel")->IsVisible());
  task->SetState(TRANS_STATUS_PAUSED);
  auto change = std::make_shared<TRANS_STATECHANGED>();
  change->type = TransRowChange_InPlace;
  change->row = 0;
  change->context = task;
  model->TransItemStateChanged(change);
  EXPECT_FALSE(InRow(Row(0), L"speed")->IsVisible());
  EXPECT_TRUE(InRow(Row(0), L"state")->IsVisible());
  // And the list published again after a pause of all builds it paused too.
  model->ShowTasks({task});
  EXPECT_FALSE(InRow(Row(0), L"speed")->IsVisible());
  EXPECT_TRUE(InRow(Row(0), L"state")->IsVisible());
  SaveScreen(host.GetHWND(), "trans_paused_row");
}

TEST_F(TransPage, TipRowsAndAnEmptyTipGivesNoRow) {
  model->ShowTasks({FileTask("a", TRANS_STATUS_WAITING)});
  host.Layout();
  // Opens the folder page directly, without a double click, so that the tip can be tested apart
  // from the way the page is entered.
  ctl().OpenFolderTask(FolderTask("相册", TRANS_STATUS_TRANSFERRING), 0);
  model->ShowSubTasks({FileTask("1.jpg", TRANS_STATUS_TRANSFERRING, 100, 10)}, 7);
  host.Layout();
  // Position 0 is the one file, position 1 lies just past it and holds the tip as long as tasks
  // are still waiting. With 7 left over it reads 还有7任务等待上传; with 0 the same position gives null,
  // as positions past the tip or below zero do.
  CControlUI* tip = ctl().GetItemAt(1);
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(InRow(tip, L"waitTransTip")->GetText().str(), L"还有7任务等待上传");
  // The controller handed this control straight to the test and no list took it over, so the test
  // has to delete it.
  delete tip;
  EXPECT_EQ(ctl().GetItemAt(2), nullptr);
  EXPECT_EQ(ctl().GetItemAt(-1), nullptr);
  model->ShowSubTasks({FileTask("1.jpg", TRANS_STATUS_TRANSFERRING, 100, 10)}, 0);
  EXPECT_EQ(ctl().GetItemAt(1), nullptr);
}

TEST_F(TransPage, TheFolderPageIsEnteredAndLeftByEachRule) {
  auto folder = FolderTask("家庭相册", TRANS_STATUS_TRANSFERRING);
  auto files = std::vector<std::shared_ptr<TransTaskContext>>{FileTask("1.jpg", TRANS_STATUS_TRANSFERRING, 100, 40),
                                                              FileTask("2.jpg", TRANS_STATUS_WAITING)};
  auto* pages = dynamic_cast<DuiLib::CTabLayoutUI*>(host.Find(L"switchtranslist"));
  // Enters the page as the user would: the folder is at row 1 below a file, a double click asks
  // for its files, and the model's answer comes as a separate ShowSubTasks. The record is cleared
  // before the double click, so the "Display" calls found later belong to entering and what
  // follows.
  auto enter = [&] {
    model->ShowTasks({FileTask("a.txt", TRANS_STATUS_WAITING), folder});
    host.Layout();
    Select({1});
    model->calls.clear();
    Send(Row(1), L"itemdbclick", UINOTIFY_ITEMDBCLICK);
    model->ShowSubTasks(files);
    host.Layout();
    ASSERT_EQ(pages->GetCurSel(), 1);
    ASSERT_TRUE(ctl().SubList()->IsVisible());
    ASSERT_FALSE(ctl().MainList()->IsVisible());
  };
  // What counts as having left: the main tab and list are shown, no folder is open, and the filter
  // is 1. The text names the rule in a failure, as every way out shares these checks.
  auto onMainPage = [&](const char* rule) {
    EXPECT_EQ(pages->GetCurSel(), 0) << rule;
    EXPECT_TRUE(ctl().MainList()->IsVisible()) << rule;
    EXPECT_EQ(ctl().OpenFolder(), nullptr) << rule;
    EXPECT_EQ(ctl().Filter(), 1) << rule;
  };

  enter();
  EXPECT_EQ(host.Find(L"foldeup_name")->GetText().str(), L"家庭相册");
  ASSERT_EQ(model->Of("Display").size(), 1u);
  EXPECT_EQ(model->Of("Display")[0].row, 1);
  EXPECT_EQ(model->Of("Display")[0].value, TransUIAction_ShowSubTasks);
  EXPECT_EQ(ctl().SubList()->GetAllCount(), 2);
  SaveScreen(host.GetHWND(), "trans_folder_page");
  Click(L"folderup_return");
  onMainPage("return");

  // The folder finishes (or fails): the next list change returns.
  for (int32_t state : {TRANS_STATUS_COMPLETE, TRANS_STATUS_FAILED}) {
    // The folder must be running again before it is entered: the pass before left it finished, and
    // a double click on a finished folder opens it on the disk instead of showing the page.
    folder->SetState(TRANS_STATUS_TRANSFERRING);
    enter();
    folder->SetState(state);
    model->ShowTasks({folder});
    onMainPage(state == TRANS_STATUS_COMPLETE ? "finished" : "failed");
  }

  // Pausing a folder that is already paused asks nothing but still returns.
  folder->SetState(TRANS_STATUS_TRANSFERRING);
  enter();
  folder->SetState(TRANS_STATUS_PAUSED);
  Click(L"folderup_pause");
  EXPECT_TRUE(Actions().empty());
  onMainPage("pause of a paused folder");
  folder->SetState(TRANS_STATUS_TRANSFERRING);
  enter();
  Click(L"folderup_delete");
  ASSERT_EQ(Actions().size(), 1u);
  EXPECT_EQ(Actions()[0].value, TransUIAction_Delete);
  onMainPage("delete");

  // The last file leaves after the folder completed.
  enter();
  folder->SetState(TRANS_STATUS_COMPLETE);
  model->subAction = TransUIAction_ShowSubTasks;
  // The files are removed from the bottom up, so each index still fits the list as it shrinks: 1
  // first, then 0. The second removal empties the page and brings the return.
  for (int i = 1; i >= 0; --i) {
    auto change = std::make_shared<TRANS_STATECHANGED>();
    change->type = TransRowChange_Removed;
    change->row = i;
    change->context = files[static_cast<size_t>(i)];
    model->TransSubItemStateChanged(change);
  }
  onMainPage("last file gone");
  // Leaving ends with a "Display" call for row -1, which is no row of the main list.
  EXPECT_EQ(model->Of("Display").back().row, -1);
}

TEST_F(TransPage, ASubItemChangeWhileTheFolderTransfersAsksForItsFilesFirst) {
  auto folder = FolderTask("相册", TRANS_STATUS_TRANSFERRING);
  model->ShowTasks({folder});
  host.Layout();
  Select({0});
  Send(Row(0), L"itemdbclick", UINOTIFY_ITEMDBCLICK);
  auto file = FileTask("1.jpg", TRANS_STATUS_TRANSFERRING, 100, 10);
  model->ShowSubTasks({file});
  host.Layout();
  // The model stands on the list of failed files although the folder is transferring. The page has
  // to notice the mismatch and ask for the transferring files.
  model->subAction = TransUIAction_LoadFailedSubTasks;
  model->calls.clear();
  auto change = std::make_shared<TRANS_STATECHANGED>();
  change->type = TransRowChange_InPlace;
  change->row = 0;
  change->context = file;
  model->TransSubItemStateChanged(change);
  // Counts calls of every kind, not just "Display": the request for the files is all that the
  // change may cause.
  ASSERT_EQ(model->calls.size(), 1u);
  EXPECT_EQ(model->calls[0].what, "Display");
  EXPECT_EQ(model->calls[0].row, 0);
  EXPECT_EQ(model->calls[0].value, TransUIAction_ShowSubTasks);
}

// The rows under a selection change as uploads come and tasks finish or go;
// the user's actions still hit the tasks the user selected (told by a new
// list, by an insert or by a removal).
TEST_F(TransPage, ActionsHitTheSelectedTasksWhateverRowsComeGoOrMove) {
  using Tasks = std::vector<std::shared_ptr<TransTaskContext>>;
  struct List {
    Tasks active, done;
  };
  // The same task objects are published in every pass, so a selection that follows its tasks has
  // the same identity to go by before and after the rows move.
  auto a = FileTask("a", TRANS_STATUS_TRANSFERRING), b = FileTask("b", TRANS_STATUS_WAITING),
       c = FileTask("c", TRANS_STATUS_WAITING), d = FileTask("d", TRANS_STATUS_COMPLETE),
       e = FileTask("e", TRANS_STATUS_COMPLETE), fresh = FileTask("new", TRANS_STATUS_WAITING);
  const List before{{a, b, c}, {d, e}};
  // The rows start as a, b, c, d, e at 0 to 4. With c and e selected, at 2 and 4, they move to 3
  // and 5 for the new upload, to 1 and 4 when a finishes, to 2 and 5 for the inserted row, and to
  // 1 and 3 once a is removed. Actions taken from the old indices would hit other tasks in each
  // case.
  const struct {
    const char* what;
    std::function<void()> change;
  } changes[] = {
      {"an upload on top", [&] { model->ShowTasks({fresh, a, b, c}, {}, {d, e}); }},
      {"the first task finished and moved down", [&] { model->ShowTasks({b, c}, {}, {a, d, e}); }},
      {"a finished task inserted above",
       [&] {
         auto done = FileTask("done", TRANS_STATUS_COMPLETE);
         model->TransItemInsert(done);  // at the top of the finished rows
       }},
      {"a row above removed",
       [&] {
         auto gone = std::make_shared<TRANS_STATECHANGED>();
         gone->type = TransRowChange_Removed;
         gone->row = 0;
         gone->context = a;
         model->TransItemStateChanged(gone);
       }},
  };
  const struct {
    const char* what;
    std::vector<int> rows;
    std::vector<std::string> tasks;
  } selections[] = {{"one", {1}, {"b"}}, {"two", {2, 4}, {"c", "e"}}};
  for (const auto& sel : selections) {
    for (const auto& change : changes) {
      for (const char* action : {"pause from the menu", "the Delete key"}) {
        SCOPED_TRACE(::testing::Message() << sel.what << " selected, " << change.what << ", " << action);
        model->ShowTasks(before.active, {}, before.done);
        host.Layout();
        Select({});
        // Select takes a braced list, not a vector, so the rows are added here by hand after
        // Select({}) has cleared the old ones.
        for (int row : sel.rows) ctl().MainList()->SelectMultiItem(row, false, false);
        change.change();
        host.Layout();
        model->calls.clear();
        if (std::string(action) == "the Delete key") {
          EXPECT_TRUE(ctl().OnPageKey(plat::VK_DELETE, false));
          Pump();
        } else {
          ctl().ExecuteMenuCommand(L"menu_backup_pause");
        }
        // The task lists of all actions are compared at once. That demands exactly one action with
        // exactly the selected tasks, in list order, and a second action would fail too.
        std::vector<std::vector<std::string>> acted;
        for (const auto& call : Actions()) acted.push_back(call.tasks);
        EXPECT_EQ(acted, std::vector<std::vector<std::string>>{sel.tasks});
      }
    }
  }

  // The arrow opens its own row's folder: when that row is one of several
  // selected after the rows moved, and when the rows were built anew between
  // the press and the click.
  auto folder = FolderTask("folder", TRANS_STATUS_TRANSFERRING);
  // Both cases start from a, folder, b with the folder at row 1. In the first the folder and b are
  // selected and the folder ends at row 2; in the second only a is selected and the folder ends at
  // row 3.
  const struct {
    const char* what;
    std::vector<int> selected;
    Tasks after;
    int row;  // the folder's row after the move
  } arrows[] = {
      {"one of several selected", {1, 2}, {fresh, a, folder, b}, 2},
      {"rows built anew meanwhile", {0}, {fresh, b, a, folder}, 3},
  };
  for (const auto& arrow : arrows) {
    SCOPED_TRACE(arrow.what);
    model->ShowTasks({a, folder, b});
    host.Layout();
    Select({});
    for (int row : arrow.selected) ctl().MainList()->SelectMultiItem(row, false, false);
    // In the second case this control is kept across the new list, and the click comes from a row
    // built for the old one. In the first case it is fetched again below, after the layout.
    CControlUI* pressed = InRow(Row(1), L"lookup");
    model->ShowTasks(arrow.after);
    if (arrow.row == 2) {
      host.Layout();
      pressed = InRow(Row(arrow.row), L"lookup");
    }
    model->calls.clear();
    Send(pressed, L"click");
    // The folder opened is the one of the arrow's row, whatever the selection is; `a` is selected
    // in the second case and plays no part. The model must be asked with the row where the folder
    // stands now.
    EXPECT_EQ(ctl().OpenFolder(), folder);
    EXPECT_EQ(host.Find(L"foldeup_name")->GetText().str(), L"folder");
    const auto shown = model->Of("Display");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].row, arrow.row);
    Click(L"folderup_return");
  }
}

// A change for a task whose index the sender has from before the rows
// moved refills the task's own row, never the row now at that index: a row
// shows, and its buttons act on, one task. Both lists; a task out of view
// or gone changes no row.
TEST_F(TransPage, AnInPlaceChangeRefillsTheRowOfItsTask) {
  auto file = FileTask("a.txt", TRANS_STATUS_WAITING), folder = FolderTask("folder", TRANS_STATUS_TRANSFERRING);
  model->ShowTasks({file, folder});
  host.Layout();
  auto change = std::make_shared<TRANS_STATECHANGED>();
  change->type = TransRowChange_InPlace;
  // Index and task disagree on purpose: row 0 is a.txt, while the folder stands at row 1. Filled
  // by index, row 0 would turn into a folder row with an arrow.
  change->row = 0;
  change->context = folder;
  folder->SetState(TRANS_STATUS_PAUSED);
  model->TransItemStateChanged(change);
  EXPECT_EQ(InRow(Row(0), L"name")->GetText().str(), L"a.txt");
  EXPECT_FALSE(InRow(Row(0), L"arrow")->IsVisible());
  EXPECT_EQ(InRow(Row(1), L"state")->GetText().str(), L"已暂停");
  // This task is in no list, and the index still says 0. The controller finds no row for it and
  // must not fall back to that index.
  change->context = FileTask("gone", TRANS_STATUS_TRANSFERRING);
  model->TransItemStateChanged(change);
  EXPECT_EQ(InRow(Row(0), L"name")->GetText().str(), L"a.txt");
  EXPECT_EQ(InRow(Row(1), L"name")->GetText().str(), L"folder");

  // The folder page: a change the sender could not place (row -1).
  folder->SetState(TRANS_STATUS_TRANSFERRING);
  ctl().OpenFolderTask(folder, 1);
  auto one = FileTask("1.jpg", TRANS_STATUS_WAITING), two = FileTask("2.jpg", TRANS_STATUS_WAITING);
  model->ShowSubTasks({one, two});
  host.Layout();
  two->SetState(TRANS_STATUS_TRANSFERRING);
  change->row = -1;
  change->context = two;
  model->TransSubItemStateChanged(change);
  auto* sub = ctl().SubList();
  EXPECT_EQ(InRow(sub->GetItemAt(0), L"name")->GetText().str(), L"1.jpg");
  EXPECT_FALSE(InRow(sub->GetItemAt(0), L"speed")->IsVisible());
  EXPECT_TRUE(InRow(sub->GetItemAt(1), L"speed")->IsVisible());
}

// The folder page: its files come and go, the selected files keep their selection.
TEST_F(TransPage, TheFolderPageSelectionStaysOnItsFiles) {
  auto folder = FolderTask("folder", TRANS_STATUS_TRANSFERRING);
  model->ShowTasks({folder});
  host.Layout();
  Select({0});
  Send(Row(0), L"itemdbclick", UINOTIFY_ITEMDBCLICK);
  ASSERT_EQ(ctl().OpenFolder(), folder);
  auto f1 = FileTask("1.jpg", TRANS_STATUS_TRANSFERRING), f2 = FileTask("2.jpg", TRANS_STATUS_TRANSFERRING),
       f3 = FileTask("3.jpg", TRANS_STATUS_TRANSFERRING), f4 = FileTask("4.jpg", TRANS_STATUS_TRANSFERRING);
  for (const bool two : {false, true}) {
    SCOPED_TRACE(two ? "two files selected" : "one file selected");
    model->ShowSubTasks({f1, f2, f3});
    host.Layout();
    auto* sub = ctl().SubList();
    sub->UnSelectAllItems();
    // Selects 2.jpg, and 3.jpg too in the second pass. The file on top moves 2.jpg from 1 to 2;
    // when 1.jpg goes it is back at 1, with 3.jpg at 2. The current row must follow in both moves.
    sub->SelectMultiItem(1, false, false);
    if (two) sub->SelectMultiItem(2, false, false);
    model->ShowSubTasks({f4, f1, f2, f3});  // a file started on top
    host.Layout();
    EXPECT_EQ(sub->GetCurSel(), 2);
    auto gone = std::make_shared<TRANS_STATECHANGED>();
    gone->type = TransRowChange_Removed;
    gone->row = 1;  // 1.jpg finished
    gone->context = f1;
    model->TransSubItemStateChanged(gone);
    EXPECT_EQ(sub->GetCurSel(), 1);
    EXPECT_EQ(sub->GetSelectItemCount(), two ? 2 : 1);
    if (two) {
      EXPECT_TRUE(sub->IsIndexSelected(2));
    }
    model->calls.clear();
    // The entry acts on the current file alone: even with two files selected, the one action names
    // 2.jpg.
    ctl().ExecuteMenuCommand(L"menu_backup_openfolder");  // acts on the file's row
    ASSERT_EQ(Actions().size(), 1u);
    EXPECT_EQ(Actions()[0].tasks, (std::vector<std::string>{"2.jpg"}));
  }
}

// While the folder page shows, rows come and go above the folder in the
// hidden main list: the model is asked for the files of the folder's row as
// it stands now.
TEST_F(TransPage, TheFolderPageAsksForItsOwnFolderAfterTheMainListMoved) {
  auto folder = FolderTask("相册", TRANS_STATUS_TRANSFERRING);
  auto other = FileTask("other.bin", TRANS_STATUS_TRANSFERRING);
  model->ShowTasks({other, folder});
  host.Layout();
  Select({1});
  Send(Row(1), L"itemdbclick", UINOTIFY_ITEMDBCLICK);
  auto file = FileTask("1.jpg", TRANS_STATUS_TRANSFERRING, 100, 10);
  model->ShowSubTasks({file});
  host.Layout();
  // Two uploads come on top, then the folder fails.
  model->ShowTasks({FileTask("x", TRANS_STATUS_WAITING), FileTask("y", TRANS_STATUS_WAITING), other, folder});
  // The order matters: a list published after the folder failed would close its page. Here the
  // list moves first and the failure comes after it, so the page is still open when the file's
  // change arrives.
  folder->SetState(TRANS_STATUS_FAILED);
  model->calls.clear();
  auto change = std::make_shared<TRANS_STATECHANGED>();
  change->type = TransRowChange_InPlace;
  change->row = 0;
  change->context = file;
  model->TransSubItemStateChanged(change);
  ASSERT_EQ(model->Of("Display").size(), 1u);
  // The folder was entered at row 1 and stands at row 3 after x, y and other.bin. As it has failed
  // by now, the failed files are asked for.
  EXPECT_EQ(model->Of("Display")[0].row, 3);
  EXPECT_EQ(model->Of("Display")[0].value, TransUIAction_LoadFailedSubTasks);
}

// The tab counts follow every change of the lists, not only a change of
// the number of running uploads.
TEST_F(TransPage, TheTabCountsFollowEveryListChange) {
  auto finished = FileTask("done", TRANS_STATUS_COMPLETE);
  // The number on the tab comes from the model, not from counting rows, so `completed` is set
  // before each event. UpdateTransferCount is not called in this test: the list event itself must
  // refresh the texts.
  model->completed = 3;
  model->ShowTasks({}, {}, {FileTask("1", TRANS_STATUS_COMPLETE), FileTask("2", TRANS_STATUS_COMPLETE), finished});
  EXPECT_EQ(host.Find(L"backup_finished")->GetText().str(), L"已完成(3)");
  model->completed = 2;
  auto gone = std::make_shared<TRANS_STATECHANGED>();
  gone->type = TransRowChange_Removed;
  gone->row = 2;
  gone->context = finished;
  model->TransItemStateChanged(gone);
  EXPECT_EQ(host.Find(L"backup_finished")->GetText().str(), L"已完成(2)");
  model->completed = 3;
  model->TransItemInsert(FileTask("3", TRANS_STATUS_COMPLETE));
  EXPECT_EQ(host.Find(L"backup_finished")->GetText().str(), L"已完成(3)");
  // Everything cleared: the model drops its lists.
  model->completed = 0;
  // A null list stands for no tasks at all, and the page has to take it as an empty one and drop
  // both numbers.
  model->TransItemListChanged(nullptr);
  EXPECT_EQ(host.Find(L"backup_finished")->GetText().str(), L"已完成");
  EXPECT_EQ(host.Find(L"backup_upload")->GetText().str(), L"正在传输");
}

TEST_F(TransPage, DeleteAsksOnlyForUnfinishedRowsAndABoxThatCannotShowDeletesNothing) {
  // The first row is finished in every case and the second one varies, so a single unfinished row
  // among the selected is enough to bring up the question. A reply of -1 counts like cancel.
  const struct {
    const char* name;
    int32_t secondState;
    const wchar_t* sender;  // a row button, the toolbar or the menu
    int answer;
    bool asked;
    bool deleted;
  } cases[] = {
      {"finished, button", TRANS_STATUS_COMPLETE, L"deletebtn", 1, false, true},
      {"unfinished, OK", TRANS_STATUS_TRANSFERRING, L"deletebtn", 1, true, true},
      {"unfinished, cancel", TRANS_STATUS_WAITING, L"deletebtn", 2, true, false},
      {"unfinished, no box", TRANS_STATUS_WAITING, L"deletebtn", -1, true, false},
      {"finished, menu", TRANS_STATUS_COMPLETE, L"menu_backup_cancel", 1, false, true},
      {"unfinished, menu", TRANS_STATUS_PAUSED, L"menu_backup_cancel", 1, true, true},
  };
  for (const auto& c : cases) {
    model->ShowTasks({}, {}, {FileTask("a", TRANS_STATUS_COMPLETE), FileTask("b", c.secondState)});
    host.Layout();
    Select({0, 1});
    model->calls.clear();
    boxes.clear();
    answer = c.answer;
    if (std::wstring(c.sender) == L"menu_backup_cancel") {
      ctl().ExecuteMenuCommand(c.sender);
    } else {
      // A row's button must not delete inside its own notification, as that would take away the
      // row that is still sending. So it is sent without Pump and the record checked first. The
      // menu command above acts at once and needs no Pump.
      Send(InRow(Row(0), c.sender), L"click", 0, false);
      EXPECT_TRUE(Actions().empty()) << "deleted before the click returned: " << c.name;
      Pump();
    }
    EXPECT_EQ(!boxes.empty(), c.asked) << c.name;
    if (c.asked) {
      EXPECT_EQ(boxes[0], L"所选的任务未完成传输，删除后将无法续传，您确定要删除吗?");
    }
    ASSERT_EQ(Actions().size(), c.deleted ? 1u : 0u) << c.name;
    if (c.deleted) {
      EXPECT_EQ(Actions()[0].value, TransUIAction_Delete);
      EXPECT_EQ(Actions()[0].tasks, (std::vector<std::string>{"a", "b"}));
      // After a deletion no selection may remain, or the next action would go to whatever rows
      // have moved up.
      EXPECT_EQ(ctl().MainList()->GetSelectItemCount(), 0) << c.name;
    }
  }
  // The Delete key never asks.
  model->ShowTasks({FileTask("c", TRANS_STATUS_TRANSFERRING)});
  host.Layout();
  Select({0});
  model->calls.clear();
  boxes.clear();
  // The task is still transferring, which would bring up the question from a button or the menu.
  // The return value 1 goes with the key having been used, and the action is recorded without a
  // Pump.
  EXPECT_EQ(ctl().OnHotKey(DuiLib::kHotKeyDelete), 1);
  EXPECT_TRUE(boxes.empty());
  ASSERT_EQ(Actions().size(), 1u);
  EXPECT_EQ(Actions()[0].tasks, (std::vector<std::string>{"c"}));
}

TEST_F(TransPage, ClearAllAsksAndACancelOrAMissingBoxKeepsTheList) {
  // The refusals come first and the consent last. All passes publish the same list, so only the
  // reply makes the difference.
  for (int reply : {2, -1, 1}) {
    model->ShowTasks({FileTask("a", TRANS_STATUS_WAITING)});
    host.Layout();
    model->calls.clear();
    boxes.clear();
    answer = reply;
    Click(L"all_delete");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], L"是否清除全部任务?");
    ASSERT_EQ(Actions().size(), reply == 1 ? 1u : 0u) << reply;
    if (reply == 1) {
      EXPECT_EQ(Actions()[0].value, TransUIAction_DeleteAll);
      // "<null>" is what the model records for an action given no task list: clearing concerns the
      // whole list and names no tasks.
      EXPECT_EQ(Actions()[0].tasks, (std::vector<std::string>{"<null>"}));
    }
  }
  // Nothing to clear: no question.
  model->ShowTasks({});
  host.Layout();
  boxes.clear();
  Click(L"all_delete");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(TransPage, OpenWithTwoRowsSelectedDoesNothingAndAMissingFileIsReported) {
  TestTempDir dir;
  const auto path = dir.path() / "a.txt";
  // The temporary stream closes at the end of the statement, so the file is on the disk before the
  // page looks for it. gone.txt is never created.
  std::ofstream(path) << "a";
  auto here = FileTask("a", TRANS_STATUS_COMPLETE);
  here->SetLocalPath(FromFsPath(path));
  auto gone = FileTask("b", TRANS_STATUS_COMPLETE);
  gone->SetLocalPath(FromFsPath(dir.path() / "gone.txt"));
  model->ShowTasks({}, {}, {here, gone});
  host.Layout();

  // Opening needs exactly one row. Two are passed over without a message, even though one of the
  // two files is missing.
  Select({0, 1});
  Click(L"open_file_op");
  Click(L"open_folder_op");
  EXPECT_TRUE(Actions().empty());
  EXPECT_TRUE(boxes.empty());

  Select({0});
  Click(L"open_file_op");
  Click(L"open_folder_op");
  ASSERT_EQ(Actions().size(), 2u);
  EXPECT_EQ(Actions()[0].value, TransUIAction_OpenFile);
  EXPECT_EQ(Actions()[1].value, TransUIAction_OpenFolder);

  model->calls.clear();
  Select({1});
  Click(L"open_file_op");
  EXPECT_TRUE(Actions().empty());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], L"该文件已删除或移动。");

  // What the desktop could not open, the model tells the page: the person
  // hears of it once the model's call has returned.
  boxes.clear();
  for (const bool folder : {false, true}) {
    auto failure = std::make_shared<TransOpenFailure>();
    failure->path = FromFsPath(folder ? dir.path() : path);
    failure->folder = folder;
    ctl().OpenFailed(failure);
    // The boxes pile up over the two passes: none before the first Pump, then one, the first
    // pass's, before the second. A box raised inside OpenFailed would make either number one too
    // high.
    EXPECT_EQ(boxes.size(), folder ? 1u : 0u) << "not inside the model's call";
    Pump();
  }
  EXPECT_EQ(boxes, (std::vector<std::wstring>{L"无法打开该文件。", L"无法打开该文件夹。"}));
}

TEST_F(TransPage, DoubleClickByFolderState) {
  TestTempDir dir;
  // A folder that waits for the network counts as running and gets its page. Paused, waiting and
  // finished ones are opened on the disk, through the same action as a file. Removed and stateless
  // ones do nothing.
  const struct {
    int32_t state;
    const char* expect;  // "page", "open", "none"
  } cases[] = {
      {TRANS_STATUS_TRANSFERRING, "page"}, {TRANS_STATUS_WAIT_NETWORK, "page"}, {TRANS_STATUS_PAUSED, "open"},
      {TRANS_STATUS_WAITING, "open"},      {TRANS_STATUS_COMPLETE, "open"},     {TRANS_STATUS_REMOVED, "none"},
      {TRANS_STATUS_NONE, "none"},
  };
  for (const auto& c : cases) {
    auto folder = FolderTask("相册", c.state);
    // A directory that exists, so the cases expected to open are not stopped by the report of a
    // missing file.
    folder->SetLocalPath(FromFsPath(dir.path()));
    model->ShowTasks({folder});
    host.Layout();
    Select({0});
    model->calls.clear();
    Send(Row(0), L"itemdbclick", UINOTIFY_ITEMDBCLICK);
    // An open folder page is looked for first, then the recorded action. "other" matches no case,
    // so an action of the wrong kind fails and is not taken for an opening.
    const std::string got = ctl().OpenFolder()     ? "page"
                            : !Actions().empty() ? (Actions()[0].value == TransUIAction_OpenFile ? "open" : "other")
                                                 : "none";
    EXPECT_EQ(got, c.expect) << c.state;
    if (ctl().OpenFolder()) Click(L"folderup_return");
  }
}

TEST_F(TransPage, ButtonsOfTheToolbarAndTheRows) {
  model->ShowTasks({FileTask("a", TRANS_STATUS_PAUSED), FileTask("b", TRANS_STATUS_TRANSFERRING)});
  host.Layout();
  Select({0});
  // The row buttons act on the task of row 0, the toolbar buttons on the whole list with no task
  // named. Pause is passed on even though `a` is already paused, unlike the pause of a paused
  // folder on its own page, which asks nothing.
  const struct {
    const wchar_t* sender;
    bool inRow;
    int action;
    const char* task;
  } cases[] = {
      {L"startbtn", true, TransUIAction_Start, "a"},     {L"pausebtn", true, TransUIAction_Pause, "a"},
      {L"all_start", false, TransUIAction_StartAll, "<null>"}, {L"all_pause", false, TransUIAction_PauseAll, "<null>"},
  };
  for (const auto& c : cases) {
    model->calls.clear();
    Send(c.inRow ? InRow(Row(0), c.sender) : host.Find(c.sender), L"click");
    ASSERT_EQ(Actions().size(), 1u) << WideToUtf8(c.sender);
    EXPECT_EQ(Actions()[0].value, c.action);
    EXPECT_EQ(Actions()[0].tasks, (std::vector<std::string>{c.task}));
  }
  // The menu's entries: "redo" resumes.
  const struct {
    const wchar_t* entry;
    int action;
  } menu[] = {{L"menu_backup_play", 1}, {L"menu_backup_redo", 1}, {L"menu_backup_pause", 2},
              {L"menu_backup_startall", 7}, {L"menu_backup_pauseall", 8}};
  for (const auto& m : menu) {
    model->calls.clear();
    ctl().ExecuteMenuCommand(m.entry);
    ASSERT_EQ(Actions().size(), 1u) << WideToUtf8(m.entry);
    EXPECT_EQ(Actions()[0].value, m.action) << WideToUtf8(m.entry);
  }
  ctl().ExecuteMenuCommand(L"menu_backup_selectall");
  EXPECT_EQ(ctl().MainList()->GetSelectItemCount(), 2);
}

// Back from a folder page the list is empty until the model's rows come;
// the buttons of the whole list clicked meanwhile still act, when there is
// any task to act on.
TEST_F(TransPage, TheWholeListButtonsActWhileTheListAwaitsItsRowsAfterAFolderPage) {
  const struct {
    const wchar_t* button;
    int action;
  } buttons[] = {{L"all_pause", TransUIAction_PauseAll}, {L"all_start", TransUIAction_StartAll},
                 {L"all_delete", TransUIAction_DeleteAll}};
  auto folder = FolderTask("e-folder", TRANS_STATUS_FAILED);
  for (int tasks : {2, 0}) {
    SCOPED_TRACE(tasks);
    // The failed folder is published among the failed tasks, which come after the active ones, so
    // it stands at row 1. A double click on a failed folder shows its page.
    model->ShowTasks({FileTask("b-large.bin", TRANS_STATUS_TRANSFERRING)}, {folder});
    host.Layout();
    Select({1});
    Send(Row(1), L"itemdbclick", UINOTIFY_ITEMDBCLICK);
    model->ShowSubTasks({FileTask("one.txt", TRANS_STATUS_FAILED)});
    host.Layout();
    ASSERT_TRUE(ctl().SubList()->IsVisible());
    Click(L"folderup_return");
    ASSERT_TRUE(ctl().MainList()->IsVisible());
    // The state this test is about: the main list is visible but has no rows. The buttons cannot
    // go by the rows here and must not take the empty list for having no tasks.
    ASSERT_EQ(ctl().MainList()->GetAllCount(), 0);  // the model has not answered yet
    // What the buttons have to go by while the rows are awaited: with 2 each button acts once,
    // with 0 none does and clearing does not ask either.
    model->unfinished = tasks;
    for (const auto& b : buttons) {
      model->calls.clear();
      boxes.clear();
      Click(b.button);
      const auto acted = Actions();
      ASSERT_EQ(acted.size(), tasks ? 1u : 0u) << WideToUtf8(b.button);
      if (tasks) {
        EXPECT_EQ(acted[0].value, b.action) << WideToUtf8(b.button);
      }
      EXPECT_EQ(boxes.size(), tasks && b.action == TransUIAction_DeleteAll ? 1u : 0u) << WideToUtf8(b.button);
    }
  }
  // Once the answer came, its rows are what counts again.
  model->unfinished = 2;
  model->ShowTasks({});
  host.Layout();
  model->calls.clear();
  for (const auto& b : buttons) Click(b.button);
  EXPECT_TRUE(Actions().empty());
}

TEST_F(TransPage, TheShutDownSwitchToggles) {
  CShutDownManager shutdown;
  shutdown.SetShutDownSwitch(false);
  // Set before each click, because switching on and switching off must both clear it. Without
  // setting it again the second check would pass on the first click's result.
  shutdown.SetBackupEndTrans(true);
  Click(L"shutdown");
  EXPECT_TRUE(shutdown.GetShutDownSwitch());
  EXPECT_FALSE(shutdown.GetBackupEndTrans());
  shutdown.SetBackupEndTrans(true);
  Click(L"shutdown");
  EXPECT_FALSE(shutdown.GetShutDownSwitch());
  EXPECT_FALSE(shutdown.GetBackupEndTrans());
}

TEST_F(TransPage, RightClickAsksForTheMenuAndTheMenuRunsAfterTheListenerCall) {
  model->ShowTasks({FileTask("a", TRANS_STATUS_PAUSED), FileTask("b", TRANS_STATUS_WAITING)});
  host.Layout();
  Select({0});
  Send(Row(0), L"itemrbuttonclick", UINOTIFY_ITEMRBUTTONCLICK);
  Select({0, 1});
  Send(Row(0), L"itemrbuttonclick", UINOTIFY_ITEMRBUTTONCLICK);
  auto asked = model->Of("Actions");
  ASSERT_EQ(asked.size(), 2u);
  // One selected row is asked about with 1 and no task, two rows with 2 and "all".
  EXPECT_EQ(asked[0].value, 1);
  EXPECT_TRUE(asked[0].tasks.empty());
  EXPECT_EQ(asked[1].value, 2);
  EXPECT_EQ(asked[1].tasks, (std::vector<std::string>{"all"}));

  // The model's answer: no menu while the listeners are being told.
  model->calls.clear();
  // Starts as true, so the test also fails if the probe is never told.
  bool menuDuringCall = true;
  struct Probe : ITransUIListener {
    bool* seen;
    void ShowMenu(std::shared_ptr<unsigned long>) override { *seen = FindByClass(L"MenuWnd") != nullptr; }
  } probe;
  probe.seen = &menuDuringCall;
  model->AddTransUIListener(&probe);
  std::wstring offered;
  // The page, as a listener, learns here which entries to offer. It may only queue the menu:
  // opened at once, its loop would run inside the model's round of its listeners.
  model->ShowTransMenu(std::make_shared<unsigned long>(TransMenu_View | TransMenu_Start | TransMenu_Pause));
  // The probe is a local object the model knows by pointer, so it is taken out as soon as it has
  // been told.
  model->RemoveTransUIListener(&probe);
  EXPECT_FALSE(menuDuringCall);
  EXPECT_EQ(FindByClass(L"MenuWnd"), nullptr);
  // Queued behind the menu: runs inside its loop.
  PostDeferredCall([&] {
    plat::HWND menu = FindByClass(L"MenuWnd");
    ASSERT_NE(menu, nullptr);
    CControlUI* view = ControlOf(menu, L"menu_backup_view");
    offered = view && view->IsVisible() ? L"view" : L"";
    SaveScreen(menu, "trans_menu");
    ClickControl(menu, L"menu_backup_play");
  });
  EXPECT_TRUE(Actions().empty());
  // Runs the queued menu first. Its loop then runs the call posted above, whose click on an entry
  // gives the action checked below.
  Pump();
  // The view entry is not offered although TransMenu_View is in the mask: a bit set by the model
  // is not enough for it to show.
  EXPECT_EQ(offered, L"");
  ASSERT_EQ(Actions().size(), 1u);
  EXPECT_EQ(Actions()[0].value, TransUIAction_Start);
}

TEST_F(TransPage, MainWindowWithRows) {
  const int64_t MB = int64_t{1} << 20;
  auto instant = FileTask("家庭合影.jpg", TRANS_STATUS_COMPLETE, 3 * MB, 3 * MB);
  instant->SetCompleteType(2);
  auto running = FileTask("春节视频.mp4", TRANS_STATUS_TRANSFERRING, 820 * MB, 312 * MB);
  running->SetSpeed(1536 * 1024);
  auto failed = FileTask("旅行计划.docx", TRANS_STATUS_FAILED, 40 * 1024, 0);
  failed->SetErrorCode(5);
  // Four active rows, one failed and two finished make the 7 expected below. Together they put a
  // running, waiting, paused, failed and finished file and a folder into one picture.
  model->ShowTasks({running, FolderTask("宝宝相册", TRANS_STATUS_TRANSFERRING), FileTask("菜谱.pdf", TRANS_STATUS_WAITING, 2 * MB),
                    FileTask("发票.png", TRANS_STATUS_PAUSED, 800 * 1024, 200 * 1024)},
                   {failed}, {instant, FileTask("读书笔记.txt", TRANS_STATUS_COMPLETE, 12 * 1024, 12 * 1024)});
  // The numbers fit the rows: four active and two finished. UpdateTransferCount has to follow,
  // since setting `completed` on the model tells the page nothing.
  model->TransUploadTaskNumChanged(std::make_shared<unsigned long>(4));
  model->completed = 2;
  ctl().UpdateTransferCount();
  host.Layout();
  EXPECT_EQ(ctl().MainList()->GetAllCount(), 7);
  EXPECT_TRUE(SaveScreen(host.GetHWND(), "trans_main_rows"));
}

}  // namespace
