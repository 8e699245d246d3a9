// The folder controller on the test host over a scripted model: binding and
// destruction, what each listener slot changes and which boxes it raises,
// the tip area, model swaps and moves, navigation, toolbar state, search and
// filter. Boxes are answered by a recorder; timers run on the manual clock.
#include "app/shared/js_folder_controller.h"

#include <functional>
#include <ostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/display_funcs.h"
#include "app/shared/deferred_message_box.h"
#include "app/shared/folder_host_test_support.h"
#include "app/shared/scripted_folder_model_test_support.h"
#include "app/windows/family_main_wnd.h"
#include "app/wnd_manager.h"
#include "core/strutil.h"
#include "folders/my_folder_manager.h"
#include "kitext/icon_list.h"
#include "kitext/list_ex.h"

namespace {

using namespace DuiLib;
using listtest::MakeItems;
using listtest::ScriptedFolderModel;

// What the recorder keeps of one message box. The owner is reduced to present or absent, so
// comparisons need no window handle; the button type is not recorded and a wrong one would not
// fail a comparison.
struct Box {
  bool owned;
  std::wstring title;
  std::wstring text;
  bool operator==(const Box&) const = default;
};
// GoogleTest finds this by argument-dependent lookup and uses it when a comparison of boxes fails.
// The wide strings become UTF-8 because the stream is narrow.
void PrintTo(const Box& box, std::ostream* os) {
  *os << (box.owned ? "owned " : "unowned ") << WideToUtf8(box.title) << " / " << WideToUtf8(box.text);
}

// Every control of the host the controller may touch, by name.
const wchar_t* const kHostControls[] = {
    L"transfermanageropt", L"sharespacemanageropt", L"transbtn", L"transuibtn", L"exittransbtn", L"backbtn",
    L"uploadbtn", L"createfolderbtn", L"refreshbtn", L"savebtn", L"downloadbtn", L"deletebtn", L"renamebtn",
    L"sharebtn", L"heartsignbtn", L"heartcancelbtn", L"filterbtn", L"viewmode", L"searchedit", L"corphome",
    L"tooltips", L"downdocmenttips", L"filelistLoading", L"movebkloading", L"showTextLabel", L"tips_normal",
    L"tips_select", L"tips_failed", L"dirlab"};

// Each test gets a new host window and a new, still unbound controller. The view controller, the
// tips manager and the message box answerer outlive a test, so SetUp and TearDown put them back
// around it.
class FolderControllerTest : public apptest::ShellTest {
 protected:
  void SetUp() override {
    apptest::ShellTest::SetUp();
    plat::UseFixedTextMetrics();
    CListViewController::GetInstance().Reset();
    // Each box is recorded and answered with 1 at once, so no modal loop runs. The lambda holds
    // this fixture, which is why TearDown installs an empty answerer before the fixture goes.
    SetMessageBoxAnswerer([this](const MessageBoxRequest& r) {
      boxes.push_back({r.owner != nullptr, r.title, r.text});
      return 1;
    });
    host = std::make_unique<listtest::FolderHostWindow>();
    ASSERT_TRUE(host->Open());
    controller = std::make_unique<CJsFolderController>();
  }
  void TearDown() override {
    // The controller goes before the host whose controls it is bound to. The pump after both runs
    // work that was still posted, so that it does not run in the next test.
    controller.reset();
    CListViewController::GetInstance().Reset();
    host.reset();
    plat::testing::Pump();
    // Bindings start list loads that no later test should see.
    CActionToolTipsManager::Get()->ClearData();
    SetMessageBoxAnswerer({});
    apptest::ShellTest::TearDown();
  }

  // A model of the root view with n files.
  static std::shared_ptr<ScriptedFolderModel> Model(int n, const std::wstring& id = L"root") {
    auto model = std::make_shared<ScriptedFolderModel>(id, L"全部文件");
    // Filling items tells no listener. A test that changes them later has to call RaiseListChanged
    // or let a rebind run before the controller's lists follow.
    model->items = MakeItems(n);
    model->SetBreadcrumb({L"全部文件"});
    return model;
  }
  // Binds the controller to the host with the model current.
  void Bind(const std::shared_ptr<ScriptedFolderModel>& model) {
    // The model is set before the controller is hosted, so binding finds it and asks it for its
    // list. The pump then runs what binding posted.
    controller->SetFolderManager(model);
    host->Host(controller.get());
    plat::testing::Pump();
  }
  CControlUI* C(const wchar_t* name) { return host->Find(name); }
  std::wstring Text(const wchar_t* name) { return C(name)->GetText().str(); }
  // Runs what was posted (the boxes) and returns them.
  std::vector<Box> Boxes() {
    // Boxes are posted, not run inside the slot, so the queue is pumped before reading. The swap
    // empties the recorder, and the next call returns only boxes raised after this one.
    plat::testing::Pump();
    std::vector<Box> out;
    out.swap(boxes);
    return out;
  }
  // Text, visibility and enabled state of every host control.
  std::map<std::wstring, std::wstring> Snapshot() {
    // Each entry joins text, visibility and enabled state, so a visible, disabled button labelled
    // 全部 reads 全部|v|d. Comparing two maps therefore shows in one check whether some control
    // changed.
    std::map<std::wstring, std::wstring> out;
    for (const wchar_t* name : kHostControls) {
      CControlUI* c = C(name);
      // A name the host lacks is left out, so a control that appears or disappears between two
      // snapshots makes them differ as well.
      if (!c) continue;
      out[name] = c->GetText().str() + (c->IsVisible() ? L"|v" : L"|h") + (c->IsEnabled() ? L"|e" : L"|d");
    }
    // The selected tip page is stored under its own key, since it is neither text, visibility nor
    // enabled state and a page switch could otherwise pass unnoticed.
    auto* tips = static_cast<CTabLayoutUI*>(C(L"action_tips_page"));
    out[L"page"] = std::to_wstring(tips->GetCurSel());
    return out;
  }

  // Members are destroyed in reverse order, so the controller would go before the host even
  // without the resets in TearDown. Keep the host declared first.
  std::unique_ptr<listtest::FolderHostWindow> host;
  std::unique_ptr<CJsFolderController> controller;
  std::vector<Box> boxes;
};

// ---- set-up and wiring

TEST_F(FolderControllerTest, ANewControllerOwnsAPersonalSpaceModelAndBindsNothing) {
  // The cast fails unless the controller made a CMyFolderManager itself; no test code has set a
  // model yet.
  auto model = std::dynamic_pointer_cast<CMyFolderManager>(controller->GetFolderManager());
  ASSERT_TRUE(model);
  EXPECT_EQ(model->GetRootFolderAttribute(), 1);
  EXPECT_EQ(controller->GetPaintManager(), nullptr);
  EXPECT_EQ(controller->GetHostWindow(), nullptr);
  EXPECT_EQ(controller->GetDetailList(), nullptr);
  EXPECT_EQ(controller->GetViewMode(), 0);
  EXPECT_EQ(controller->GetEditedRow(), -1);
  EXPECT_FALSE(controller->IsDragging());
  const std::wstring file = controller->GetButtonImageFile();
  // Only the end of the path is compared, because the directory in front depends on where the
  // program lies. substr would throw if the path were shorter than the expected ending.
  EXPECT_EQ(file.substr(file.size() - std::wstring(L"Skin/Dui/orvane/MainButtonBk.xml").size()),
            L"Skin/Dui/orvane/MainButtonBk.xml");
}

// The shipped button-image file names a picture for every state the filter
// and view-mode buttons take.
TEST_F(FolderControllerTest, TheButtonImageFileHoldsEveryStateTheButtonsRead) {
  std::vector<const FolderButtonLook*> looks = {&kIconModeButtonLook, &kListModeButtonLook};
  // The loop variable is a reference, so the stored pointers lead to the table's own elements and
  // stay valid after the loop. By value they would point to a copy that is gone.
  for (const FolderButtonLook& look : kFilterButtonLooks) looks.push_back(&look);
  const std::wstring file = controller->GetButtonImageFile();
  for (const FolderButtonLook* look : looks) {
    for (const wchar_t* node : {look->normal, look->hot, look->pushed}) {
      const std::wstring image = ReadXmlNodeText(file, node, L"buttonbkstatus");
      // rfind with position 0 can match only at the start, so a result of 0 means that the text
      // begins with the prefix.
      EXPECT_EQ(image.rfind(L"file='MainButton/", 0), 0u) << WideToUtf8(node) << " " << WideToUtf8(image);
    }
  }
}

// Follows one load from start to end: binding finds the controls and requests the list, the empty
// model shows the indicator and disables the toolbar, and the list change ends that state.
TEST_F(FolderControllerTest, BindingFindsTheControlsTheListsAndTheHostWindow) {
  auto model = Model(0);
  Bind(model);
  EXPECT_EQ(controller->GetPaintManager(), &host->GetPaintManager());
  EXPECT_EQ(controller->GetHostWindow(), host->GetHWND());
  // The controller must hold the very list objects of the current view, not others of the same
  // type, or selection and data would go to lists that are not on screen.
  EXPECT_EQ(controller->GetDetailList(), CListViewController::GetInstance().GetCurDetailList());
  EXPECT_EQ(controller->GetIconList(), CListViewController::GetInstance().GetCurIconList());
  EXPECT_NE(controller->GetDetailList(), nullptr);
  ASSERT_TRUE(model->Last("UpdateFileList"));
  EXPECT_EQ(model->Last("UpdateFileList")->args[0], "0");
  // An empty model loads: the indicator shows and the toolbar waits.
  EXPECT_TRUE(C(L"filelistLoading")->IsVisible());
  EXPECT_FALSE(C(L"uploadbtn")->IsEnabled());
  EXPECT_FALSE(C(L"refreshbtn")->IsEnabled());
  // The list arrives: everything is enabled again and the rows are bound.
  model->items = MakeItems(3);
  model->RaiseListChanged();
  // Binding the rows is called directly here, so the stored count can be checked without waiting
  // for a timer.
  controller->BindListDataSources();
  EXPECT_FALSE(C(L"filelistLoading")->IsVisible());
  EXPECT_TRUE(C(L"uploadbtn")->IsEnabled());
  EXPECT_EQ(controller->GetDetailSource().StoredItemCount(), 3);
  EXPECT_EQ(controller->GetDetailSource().GetFolderManager(), model);
}

// The model is set but the controller is never hosted, so each slot runs without controls. Nothing
// on the host may change, while the boxes that still appear must have no owner.
TEST_F(FolderControllerTest, AnUnboundControllerChangesNoControlAndItsBoxesHaveNoOwner) {
  auto model = Model(2);
  controller->SetFolderManager(model);
  // A second view is put on the stack so that the count of 2 at the end shows that
  // GoToPathLevel(0) popped nothing. On a bound controller the same call goes back to one view.
  CListViewController::GetInstance().PushView("101", nullptr);
  const auto before = Snapshot();
  // No list of moved items is set, so all of the total counts as failed, and the box expected
  // below says 2.
  auto moved = std::make_shared<PARAM_BATCHMOVESUCCEES>();
  moved->total = 2;
  model->RaiseListChanged();
  model->Raise(&IFolderManagerListener::OnItemSyncStateChanged, std::make_shared<PARAM_SYNCSTATECHANGED>());
  model->Raise(&IFolderManagerListener::OnReadyToLoadFolder, std::make_shared<PARAM_LOADFOLDER>());
  auto notice = std::make_shared<FolderManagerNotice>();
  notice->itemIndex = 0;
  model->Raise(&IFolderManagerListener::OnSearchFileItem, notice);
  model->Raise(&IFolderManagerListener::OnNewUploadItem, notice);
  model->Raise(&IFolderManagerListener::OnSearchServerFileFail, std::make_shared<SearchServerFileFailedInfo>());
  model->Raise(&IFolderManagerListener::OnBatchPasteDeleteFileBegin, std::make_shared<PARAM_PASTEDELETESTART>());
  model->Raise(&IFolderManagerListener::OnNextPageFileCount, std::make_shared<PARAM_ALLFILEPAGEDATA>());
  model->Raise(&IFolderManagerListener::OnHeartAction, std::make_shared<PARAM_HEARTACTION>());
  model->Raise(&IFolderManagerListener::OnBatchMoveFolderSuccees, moved);
  model->Raise(&IFolderManagerListener::OnSetGroupSpace, 0ul);
  auto thumb = std::make_shared<PARAM_THUMBNAILPREPARED>();
  thumb->folderManager = model;
  thumb->itemIndex = 0;
  thumb->localPath = std::make_shared<std::wstring>(apptest::ProgramSkin() + L"/controls/tile_photo.png");
  auto fail = std::make_shared<PARAM_ACTIONFAIL>();
  fail->action = 0;
  model->Raise(&IFolderManagerListener::OnItemThumbnailPrepared, thumb);
  model->Raise(&IFolderManagerListener::OnThumbnailPreviewFail, std::make_shared<PARAM_PREVIEWFAIL>());
  model->Raise(&IFolderManagerListener::OnActionFail, fail);
  model->Raise(&IFolderManagerListener::OnSaveToCloudSuccees, uintptr_t{0});
  model->Raise(&IFolderManagerListener::OnReserved9, notice);
  model->Raise(&IFolderManagerListener::OnBatchMoveFileFail, std::make_shared<BatchMoveFileFailedInfo>());
  model->Raise(&IFolderManagerListener::OnStartFolderInfo, std::make_shared<DirItemList>());
  model->Raise(&IFolderManagerListener::OnPlayUrl, std::make_shared<PARAM_PLAYURLVIDEO>());
  model->Raise(&IFolderManagerListener::OnMoveFolderSuccees, std::make_shared<PARAM_MOVESUCCEES>());
  model->Raise(&IFolderManagerListener::OnCreateFolderSuccees, std::make_shared<PARAM_CREATEFOLDELRSUCCEES>());
  model->Raise(&IFolderManagerListener::OnDeleteFileSuccees, std::make_shared<PARAM_DELETEFILESUCCEES>());
  model->Raise(&IFolderManagerListener::OnBatchDeleteFileSuccees, std::make_shared<PARAM_BATCHDELETEFILESUCCEES>());
  model->Raise(&IFolderManagerListener::OnReNameFolderSuccees, std::make_shared<PARAM_RENAMEFOLDERSUCCEES>());
  model->Raise(&IFolderManagerListener::OnPasterFileSuccees, std::make_shared<PARAM_PASTERSUCCEES>());
  model->Raise(&IFolderManagerListener::OnCorpInfoExpired, uintptr_t{0});
  auto lost = std::make_shared<OpenCloudFolderRetInfo>();
  lost->status = OpenCloudStatus_Failed;
  controller->OnOpenCloudListInfo(lost);
  auto tip = std::make_shared<TipsTypeInfo>();
  tip->type = TipsType_Deleting;
  tip->isError = true;
  controller->ShowActionTips(tip);
  controller->ShowSelectedCount(3);
  controller->ShowMovingPanel(1);
  controller->StartSearch(2);
  controller->GoToPathLevel(0);
  // This is raised last because it makes another model current, and list changes from a model that
  // is no longer current are dropped.
  model->Raise(&IFolderManagerListener::OnNewFolderManager, std::shared_ptr<IFolderManager>(Model(0)));
  EXPECT_EQ(Snapshot(), before);
  EXPECT_FALSE(controller->IsRebindPending());
  const std::vector<Box> shown = Boxes();
  // The boxes come in the order of the raises. The save success gives none here, although the same
  // slot raises one on a bound controller, and the folder creation and rename slots add none
  // either.
  EXPECT_EQ(shown, (std::vector<Box>{{false, L"提示", L"标记心标成功"},
                                     {false, L"移动", L"2 个项目移动失败，请稍后再试。 "},
                                     {false, L"创建群空间", L"创建群空间成功"},
                                     {false, L"提示", L"删除失败"},
                                     {false, L"移动", L"0 个项目移动失败，请稍后再试。 "},
                                     {false, L"剪切", L"移动成功"},
                                     {false, L"删除", L"删除成功"},
                                     {false, L"剪切", L"复制成功"},
                                     {false, L"提示", L"文件所在目录已被删除或移动。"}}));
  EXPECT_EQ(CListViewController::GetInstance().GetViewCount(), 2);
  EXPECT_EQ(model->CountOf("DoSearchFile"), 0);
}

// Checks the order in which the controller removes itself from its models when it is destroyed
// with both a previous and a current one.
TEST_F(FolderControllerTest, DestructionLetsGoOfThePreviousModelFirst) {
  std::vector<std::string> log;
  auto first = Model(1);
  auto second = Model(1);
  // Both models write into one log, because two separate logs could not show which removal came
  // first; logName tells the entries apart. The log is a local, and the controller is destroyed
  // inside the test while it still exists.
  first->sharedLog = second->sharedLog = &log;
  first->logName = "first";
  second->logName = "second";
  Bind(first);
  first->Raise(&IFolderManagerListener::OnNewFolderManager, std::shared_ptr<IFolderManager>(second));
  EXPECT_EQ(controller->GetPreviousFolderManager(), first);
  EXPECT_EQ(controller->GetFolderManager(), second);
  EXPECT_EQ(first->ListenerCount(), 1);  // the old model is still heard
  EXPECT_EQ(second->ListenerCount(), 1);
  // Clearing drops the entries from binding and from the swap, so the removals found below belong
  // to the destruction.
  log.clear();
  controller.reset();
  std::vector<std::string> removals;
  // Only the removals are compared, so other calls the controller makes to the models while it is
  // destroyed do not matter.
  for (const auto& entry : log)
    if (entry.find("RemoveListener") != std::string::npos) removals.push_back(entry);
  EXPECT_EQ(removals, (std::vector<std::string>{"first:RemoveListener", "second:RemoveListener"}));
  EXPECT_EQ(first->ListenerCount(), 0);
  EXPECT_EQ(second->ListenerCount(), 0);
  // The managers it left no longer call it (ASan would see a call).
  CActionToolTipsManager::Get()->StartAction(TipsType_Deleting);
  CActionToolTipsManager::Get()->FinishedAction(TipsType_Deleting, false, true);
  plat::testing::Pump();
}

// After two swaps the controller has third as current and second as previous, and no getter
// checked here returns first any more. It still listens to first, so destruction must reach
// further than those two pointers.
TEST_F(FolderControllerTest, EveryModelHeardIsLeftAtDestruction) {
  auto first = Model(1);
  auto second = Model(1);
  auto third = Model(1);
  Bind(first);
  first->Raise(&IFolderManagerListener::OnNewFolderManager, std::shared_ptr<IFolderManager>(second));
  second->Raise(&IFolderManagerListener::OnNewFolderManager, std::shared_ptr<IFolderManager>(third));
  EXPECT_EQ(controller->GetFolderManager(), third);
  EXPECT_EQ(controller->GetPreviousFolderManager(), second);
  // The model before the previous one is still heard; its list changes are dropped.
  EXPECT_EQ(first->ListenerCount(), 1);
  first->RaiseListChanged();
  EXPECT_NE(CListViewController::GetInstance().GetCurrentView()->GetFolderManager(), first);
  controller.reset();
  EXPECT_EQ(first->ListenerCount(), 0);
  EXPECT_EQ(second->ListenerCount(), 0);
  EXPECT_EQ(third->ListenerCount(), 0);
  first->RaiseListChanged();  // reaches nobody
}

TEST_F(FolderControllerTest, AnEmptyModelDropsBothAndLeavesOnlyTheRebindFlagToClear) {
  auto first = Model(1);
  auto second = Model(1);
  Bind(first);
  first->Raise(&IFolderManagerListener::OnNewFolderManager, std::shared_ptr<IFolderManager>(second));
  // The label is set away from its default by hand, so the check for 图标 below shows that the empty
  // model reset it.
  C(L"viewmode")->SetText(L"列表");
  controller->SetFolderManager(nullptr);
  EXPECT_FALSE(controller->GetFolderManager());
  EXPECT_FALSE(controller->GetPreviousFolderManager());
  EXPECT_EQ(first->ListenerCount(), 0);
  EXPECT_EQ(second->ListenerCount(), 0);
  EXPECT_EQ(Text(L"viewmode"), L"图标");
  EXPECT_EQ(controller->GetViewMode(), 0);
  // Without a model the bind must leave the rows as they are, so the count is compared with its
  // value just before and not with a fixed number.
  const int count = controller->GetDetailSource().StoredItemCount();
  controller->BindListDataSources();
  EXPECT_EQ(controller->GetDetailSource().StoredItemCount(), count);
  EXPECT_FALSE(controller->IsRebindPending());
}

TEST_F(FolderControllerTest, TheFilterButtonResetsOnlyWhenAFilterIsShown) {
  Bind(Model(1));
  C(L"filterbtn")->SetText(L"图片");
  controller->ResetFilterButton();
  EXPECT_EQ(Text(L"filterbtn"), L"全部");
  auto* button = static_cast<CButtonUI*>(C(L"filterbtn"));
  // The image serves as a marker. The label already reads 全部 after the first reset, so the second
  // call has to return early; a full reset would replace kept.png with another picture.
  button->SetNormalImage(L"kept.png");
  controller->ResetFilterButton();
  EXPECT_EQ(std::wstring(button->GetNormalImage()), L"kept.png");
}

// ---- the listener slots

TEST_F(FolderControllerTest, EachSlotChangesItsControlsAndRaisesItsBoxes) {
  // One slot call, the boxes it must post in order, and an optional look at the controls. The
  // lambdas reach controller and host through the fixture when they run, so they see the pair
  // rebuilt for their case.
  struct Case {
    const char* name;
    std::function<void(ScriptedFolderModel&)> raise;
    std::vector<Box> boxes;
    std::function<void()> check;  // may be empty
  };
  // The fail kind is looked at before the action. Kind 3 reports a name clash and picks file or
  // folder by itemKind, kind 1 is silent, and kind 6 says 移动失败 even for action 8. With kind 0 the
  // action decides, so action 8 then says 复制失败.
  auto actionFail = [](int action, int kind, int item) {
    auto p = std::make_shared<PARAM_ACTIONFAIL>();
    p->action = action;
    p->failKind = kind;
    p->itemKind = item;
    return [p](ScriptedFolderModel& m) { m.Raise(&IFolderManagerListener::OnActionFail, p); };
  };
  auto heart = [](int action) {
    auto p = std::make_shared<PARAM_HEARTACTION>();
    p->action = action;
    return [p](ScriptedFolderModel& m) { m.Raise(&IFolderManagerListener::OnHeartAction, p); };
  };
  // Code 0 is success and 50027 has its own text about the limit; another code, here 7, gets the
  // general failure text.
  auto group = [](unsigned long code) {
    return [code](ScriptedFolderModel& m) { m.Raise(&IFolderManagerListener::OnSetGroupSpace, code); };
  };
  auto pasteBegin = [](int kind) {
    auto p = std::make_shared<PARAM_PASTEDELETESTART>();
    p->kind = kind;
    return [p](ScriptedFolderModel& m) { m.Raise(&IFolderManagerListener::OnBatchPasteDeleteFileBegin, p); };
  };
  // Both results disable toolbar buttons, but only a non-zero one shows the notice: result 5 makes
  // tooltips visible, and result 0 leaves it hidden.
  auto searchFail = [](int result) {
    auto p = std::make_shared<SearchServerFileFailedInfo>();
    p->result = result;
    return [p](ScriptedFolderModel& m) { m.Raise(&IFolderManagerListener::OnSearchServerFileFail, p); };
  };
  // The table also fixes which slots stay silent. The last case sends null and default-built
  // payloads through eight slots and expects no box from them.
  const Case cases[] = {
      {"name exists, file", actionFail(2, 3, 1), {{true, L"剪切", L"存在同名文件"}}, {}},
      {"name exists, folder", actionFail(2, 3, 0), {{true, L"剪切", L"存在同名文件夹"}}, {}},
      {"kind 1 says nothing", actionFail(0, 1, 0), {}, {}},
      {"kind 6", actionFail(8, 6, 0), {{true, L"剪切", L"移动失败"}}, {}},
      {"copy", actionFail(8, 0, 0), {{true, L"剪切", L"复制失败"}}, {}},
      {"move", actionFail(2, 0, 0), {{true, L"剪切", L"移动失败"}},
       [this] { EXPECT_FALSE(C(L"movebkloading")->IsVisible()); }},
      {"delete", actionFail(0, 0, 0), {{true, L"提示", L"删除失败"}}, {}},
      {"save", actionFail(16777216, 0, 0), {{true, L"提示", L"转存失败"}}, {}},
      {"other action", actionFail(4, 0, 0), {}, {}},
      {"saved", [](ScriptedFolderModel& m) { m.Raise(&IFolderManagerListener::OnSaveToCloudSuccees, uintptr_t{0}); },
       {{true, L"提示", L"转存成功"}}, {}},
      {"marked", heart(0), {{true, L"提示", L"标记心标成功"}},
       [this] {
         EXPECT_TRUE(C(L"downdocmenttips")->IsVisible());
         EXPECT_EQ(Text(L"downdocmenttips"), L"标记心标成功");
       }},
      {"unmarked", heart(1), {{true, L"提示", L"取消心标成功"}}, {}},
      {"moved", [](ScriptedFolderModel& m) {
         m.Raise(&IFolderManagerListener::OnMoveFolderSuccees, std::make_shared<PARAM_MOVESUCCEES>());
       }, {{true, L"剪切", L"移动成功"}}, {}},
      {"pasted", [](ScriptedFolderModel& m) {
         m.Raise(&IFolderManagerListener::OnPasterFileSuccees, std::make_shared<PARAM_PASTERSUCCEES>());
       }, {{true, L"剪切", L"复制成功"}}, {}},
      {"moving panel", pasteBegin(0), {},
       [this] {
         EXPECT_TRUE(C(L"movebkloading")->IsVisible());
         EXPECT_EQ(Text(L"showTextLabel"), L"移动中");
       }},
      {"batch deleted", [](ScriptedFolderModel& m) {
         m.Raise(&IFolderManagerListener::OnBatchDeleteFileSuccees, std::make_shared<PARAM_BATCHDELETEFILESUCCEES>());
       }, {{true, L"删除", L"删除成功"}}, [this] { EXPECT_FALSE(C(L"movebkloading")->IsVisible()); }},
      {"group made", group(0), {{true, L"创建群空间", L"创建群空间成功"}}, {}},
      {"group limit", group(50027), {{true, L"创建群空间", L"设置的群空间已达到上限，创建失败"}}, {}},
      {"group failed", group(7), {{true, L"创建群空间", L"创建群空间失败"}}, {}},
      {"search failed", searchFail(5), {},
       [this] {
         EXPECT_TRUE(C(L"tooltips")->IsVisible());
         EXPECT_EQ(Text(L"tooltips"), L"搜索结果出错");
         EXPECT_FALSE(C(L"uploadbtn")->IsEnabled());
       }},
      {"search without result code", searchFail(0), {},
       [this] {
         EXPECT_FALSE(C(L"tooltips")->IsVisible());
         EXPECT_FALSE(C(L"createfolderbtn")->IsEnabled());
       }},
      {"batch move failures", [](ScriptedFolderModel& m) {
         auto p = std::make_shared<BatchMoveFileFailedInfo>();
         p->failedCount = 4;
         m.Raise(&IFolderManagerListener::OnBatchMoveFileFail, p);
       }, {{true, L"移动", L"4 个项目移动失败，请稍后再试。 "}}, {}},
      {"empty payloads do nothing", [](ScriptedFolderModel& m) {
         m.Raise(&IFolderManagerListener::OnActionFail, std::shared_ptr<PARAM_ACTIONFAIL>());
         m.Raise(&IFolderManagerListener::OnHeartAction, std::shared_ptr<PARAM_HEARTACTION>());
         m.Raise(&IFolderManagerListener::OnBatchMoveFileFail, std::shared_ptr<BatchMoveFileFailedInfo>());
         m.Raise(&IFolderManagerListener::OnThumbnailPreviewFail, std::make_shared<PARAM_PREVIEWFAIL>());
         m.Raise(&IFolderManagerListener::OnStartFolderInfo, std::make_shared<DirItemList>());
         m.Raise(&IFolderManagerListener::OnPlayUrl, std::make_shared<PARAM_PLAYURLVIDEO>());
         m.Raise(&IFolderManagerListener::OnCreateFolderSuccees, std::make_shared<PARAM_CREATEFOLDELRSUCCEES>());
         m.Raise(&IFolderManagerListener::OnReNameFolderSuccees, std::make_shared<PARAM_RENAMEFOLDERSUCCEES>());
       }, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh controller, view stack and host, so a notice or a disabled button
    // from one case cannot satisfy the next. The order is that of TearDown, with the controller
    // gone before its host.
    controller.reset();
    CListViewController::GetInstance().Reset();
    host.reset();
    host = std::make_unique<listtest::FolderHostWindow>();
    ASSERT_TRUE(host->Open());
    controller = std::make_unique<CJsFolderController>();
    auto model = Model(3);
    Bind(model);
    // The moving panel is put up first, so that a case which expects it hidden tests the slot and
    // not the starting state. The Boxes call after it throws away anything posted up to then.
    controller->ShowMovingPanel(0);
    Boxes();
    c.raise(*model);
    // Nothing is shown while the model is still calling its listeners.
    EXPECT_TRUE(boxes.empty());
    // The pump inside Boxes runs the posted boxes, so the control checks come after both the slot
    // and its boxes are done.
    EXPECT_EQ(Boxes(), c.boxes);
    if (c.check) c.check();
  }
}

TEST_F(FolderControllerTest, ABoxRunsAfterTheListenerCallReturns) {
  auto model = Model(1);
  Bind(model);
  bool insideCall = false;
  // This replaces the recorder for the rest of the test. The flag is true exactly while Raise
  // runs, so a box shown from inside the slot would fail here.
  SetMessageBoxAnswerer([&](const MessageBoxRequest&) {
    EXPECT_FALSE(insideCall);
    return 1;
  });
  insideCall = true;
  model->Raise(&IFolderManagerListener::OnMoveFolderSuccees, std::make_shared<PARAM_MOVESUCCEES>());
  insideCall = false;
  plat::testing::Pump();
}

// These slots show their result in the tip area. Each case checks both the selected page and the
// text: page 0 with tips_normal for news, page 3 with tips_failed for a failure.
TEST_F(FolderControllerTest, TheTipManagerSlotsRunThroughTheTipArea) {
  auto model = Model(3);
  Bind(model);
  auto page = static_cast<CTabLayoutUI*>(C(L"action_tips_page"));
  struct Case {
    const char* name;
    std::function<void(ScriptedFolderModel&)> raise;
    int page;
    const wchar_t* control;
    const wchar_t* text;
  };
  // With more to come the count is what has been loaded so far, as in 已加载200项. Without more it is
  // the total, as in 共230项.
  auto nextPage = [](int more, int count) {
    auto p = std::make_shared<PARAM_ALLFILEPAGEDATA>();
    p->hasMore = more;
    p->count = count;
    return [p](ScriptedFolderModel& m) { m.Raise(&IFolderManagerListener::OnNextPageFileCount, p); };
  };
  const Case cases[] = {
      {"more pages", nextPage(1, 200), 0, L"tips_normal", L"已加载200项"},
      {"last page", nextPage(0, 230), 0, L"tips_normal", L"加载完毕，共230项"},
      {"new upload", [](ScriptedFolderModel& m) {
         m.Raise(&IFolderManagerListener::OnNewUploadItem, std::make_shared<FolderManagerNotice>());
       }, 0, L"tips_normal", L"有新增文件，请刷新后查看。"},
      {"group limit", [](ScriptedFolderModel& m) { m.Raise(&IFolderManagerListener::OnSetGroupSpace, 50027ul); },
       3, L"tips_failed", L"设置的群空间已达到上限，创建失败。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.raise(*model);
    plat::testing::Pump();
    EXPECT_EQ(page->GetCurSel(), c.page);
    EXPECT_EQ(Text(c.control), c.text);
    // The cases share one host, so the tip has to run out before the next case. Boxes then drops
    // the message box that the group limit raises besides its tip.
    Advance(3000);
    Boxes();
  }
}

TEST_F(FolderControllerTest, ListSlotsReachTheVisibleList) {
  auto model = Model(4);
  Bind(model);
  model->RaiseListChanged();
  controller->BindListDataSources();
  CListUIEx* detail = controller->GetDetailList();
  ASSERT_TRUE(detail && detail->IsVisible());
  // A search result is inserted before the rows after it.
  detail->AddSelItem(3);
  model->items.insert(model->items.begin() + 1, listtest::MakeItem(L"found.txt", L"900", false));
  auto found = std::make_shared<FolderManagerNotice>();
  found->itemIndex = 1;
  model->Raise(&IFolderManagerListener::OnSearchFileItem, found);
  EXPECT_TRUE(detail->IsIndexSelected(4));
  found->itemIndex = -1;
  model->Raise(&IFolderManagerListener::OnSearchFileItem, found);
  EXPECT_TRUE(detail->IsIndexSelected(4));

  // A folder about to load starts the loading state; a new empty model shows the indicator.
  controller->FinishLoading();
  model->Raise(&IFolderManagerListener::OnReadyToLoadFolder, std::shared_ptr<PARAM_LOADFOLDER>());
  EXPECT_FALSE(C(L"uploadbtn")->IsEnabled());
  controller->FinishLoading();
  model->Raise(&IFolderManagerListener::OnNewFolderManager, std::shared_ptr<IFolderManager>(Model(0)));
  EXPECT_TRUE(C(L"filelistLoading")->IsVisible());
  // The next page's count hides it again.
  auto page = std::make_shared<PARAM_ALLFILEPAGEDATA>();
  // A count of 0 still ends the loading display, so an empty page does not leave the indicator
  // standing.
  page->count = 0;
  controller->OnNextPageFileCount(page);
  EXPECT_FALSE(C(L"filelistLoading")->IsVisible());
}

TEST_F(FolderControllerTest, APreparedThumbnailReachesItsTileOnlyWhenItsFileExists) {
  auto model = Model(4);
  Bind(model);
  CListViewController& views = CListViewController::GetInstance();
  views.SetFolderManager(model);
  // Thumbnails go to tiles, so the view is switched to icon mode. The item count, the data source
  // and a layout pass follow, because picture below reads tiles that must already exist.
  views.GetCurrentView()->SwitchViewMode(1);
  CIConListUIEx* icon = views.GetCurIconList();
  ASSERT_TRUE(icon && icon->IsVisible());
  views.GetCurrentView()->GetIconSource()->SetItemCount(4);
  icon->SetListDataSource(views.GetCurrentView()->GetIconSource(), true);
  host->GetPaintManager().UpdateLayout();
  plat::testing::Pump();
  controller->UpdateListControls();
  // Walks from the tile to its first cell and on to the picture control inside it. If one of them
  // is missing it returns a question mark, which no applied picture can match.
  auto picture = [&](int index) -> std::wstring {
    auto* tile = static_cast<CContainerUI*>(icon->GetItemAt(index));
    auto* cell = tile ? static_cast<CContainerUI*>(tile->GetItemAt(0)) : nullptr;
    return cell && cell->GetItemAt(0) ? cell->GetItemAt(0)->GetBkImage() : L"?";
  };
  auto thumb = std::make_shared<PARAM_THUMBNAILPREPARED>();
  thumb->itemIndex = 2;
  thumb->folderManager = model;
  thumb->localPath = std::make_shared<std::wstring>(apptest::ProgramSkin() + L"/controls/tile_photo.png");
  struct Case {
    const char* name;
    std::function<void()> change;
    bool applied;
  };
  const std::wstring before = picture(2);
  // The cases change one shared payload step by step, so their order matters. Each puts right what
  // the one before broke and breaks one other thing; the last mends the index, and only then may
  // the picture appear.
  const Case cases[] = {
      {"another model", [&] { thumb->folderManager = Model(4); }, false},
      {"a missing file",
       [&] {
         thumb->folderManager = model;
         thumb->localPath = std::make_shared<std::wstring>(L"/nonexistent/thumb.png");
       },
       false},
      {"a row out of view",
       [&] {
         // The model has four items, so index 99 has no tile. The path is valid again, which
         // leaves the index as the only reason for the refusal.
         thumb->itemIndex = 99;
         thumb->localPath = std::make_shared<std::wstring>(apptest::ProgramSkin() + L"/controls/tile_photo.png");
       },
       false},
      {"its own", [&] { thumb->itemIndex = 2; thumb->localPath = std::make_shared<std::wstring>(
                            apptest::ProgramSkin() + L"/controls/tile_photo.png"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    model->Raise(&IFolderManagerListener::OnItemThumbnailPrepared, thumb);
    if (c.applied) {
      EXPECT_EQ(picture(2).rfind(L"file='" + *thumb->localPath, 0), 0u) << WideToUtf8(picture(2));
    } else {
      // Refused cases compare with the picture read before the loop. That works only while the
      // applied case stays last, since it changes the picture for good.
      EXPECT_EQ(picture(2), before);
    }
  }
}

TEST_F(FolderControllerTest, TheSearchNoticeIsCentredRightOfTheLeftColumn) {
  Bind(Model(1));
  CControlUI* tips = C(L"tooltips");
  tips->SetFixedWidth(200);
  tips->SetFixedHeight(30);
  controller->CenterTipsPanel();
  const plat::RECT pos = tips->GetPos();
  // The width left over is 900 - 200 - 150 = 550. Half of it, 275, is added to the 150 of the left
  // column, so the notice starts at 425 and ends at 625.
  EXPECT_EQ(pos.left, 150 + (900 - 200 - 150) / 2);
  EXPECT_EQ(pos.top, 62);
  EXPECT_EQ(pos.right - pos.left, 200);
  EXPECT_EQ(pos.bottom - pos.top, 30);
}

// ---- the tip area through the controller

TEST_F(FolderControllerTest, TheTipsManagerReachesTheTipArea) {
  auto& tips = CActionToolTipsManager::Get();
  ASSERT_TRUE(tips);
  // The manager is shared by the whole program, so actions left from earlier work are cleared
  // before this test reads the tip area.
  tips->ClearData();
  auto model = Model(2);
  Bind(model);
  model->RaiseListChanged();  // the load that binding started ends
  plat::testing::Pump();
  tips->StartAction(TipsType_Renaming);
  // What the manager reports reaches the controller through the queue, so the pump has to run
  // before the tip is read.
  plat::testing::Pump();
  EXPECT_EQ(controller->GetTipType(), 5);
  EXPECT_EQ(Text(L"tips_normal"), L"正在重命名...");
  tips->FinishedAction(TipsType_Renaming, true, true);
  plat::testing::Pump();
  EXPECT_EQ(Text(L"tips_failed"), L"重命名失败, 请稍后重试 ");
  EXPECT_EQ(static_cast<CTabLayoutUI*>(C(L"action_tips_page"))->GetCurSel(), 3);
  // The failure tip is left to run out and the manager is cleared, so neither carries over into a
  // later test.
  Advance(3000);
  tips->ClearData();
  plat::testing::Pump();
}

// Follows one host through the rules of the tip area: a selection outranks a running activity, a
// failure outranks the selection for 3 seconds, and in the share space the selection count
// outranks both.
TEST_F(FolderControllerTest, TipsFollowTypeErrorAndSelectionAndExpireThroughTheHost) {
  auto model = Model(6);
  Bind(model);
  controller->BindListDataSources();
  auto page = static_cast<CTabLayoutUI*>(C(L"action_tips_page"));
  auto tip = [](int type, bool error) {
    auto info = std::make_shared<TipsTypeInfo>();
    info->type = static_cast<TipsType>(type);
    info->isError = error;
    return info;
  };
  CListUIEx* detail = controller->GetDetailList();
  ASSERT_TRUE(detail && detail->IsVisible());
  detail->AddSelItem(1);
  detail->AddSelItem(2);
  // Adding rows to the selection does not by itself change the tip, so the controller is asked to
  // count them. Two rows give page 1 and the text 已选定2项.
  controller->UpdateSelectedCount();
  EXPECT_EQ(page->GetCurSel(), 1);
  EXPECT_EQ(Text(L"tips_select"), L"已选定2项");
  EXPECT_EQ(controller->GetSelectionCountShown(), 2);

  // A running activity does not push the selection away; its failure does.
  controller->ShowActionTips(tip(2, false));
  EXPECT_EQ(page->GetCurSel(), 1);
  // The type is stored even though the page does not change, so GetTipType tells which tip came
  // last and not which one is on screen.
  EXPECT_EQ(controller->GetTipType(), 2);
  controller->ShowActionTips(tip(2, true));
  EXPECT_EQ(page->GetCurSel(), 3);
  EXPECT_EQ(Text(L"tips_failed"), L"删除失败, 请稍后重试");
  EXPECT_TRUE(controller->GetTipIsError());
  // Showing the failure sets the shown count to 0 while the rows stay selected in the list. The
  // expiry counts them again, which brings back the 2.
  EXPECT_EQ(controller->GetSelectionCountShown(), 0);
  // The failure stays 3 s; the host's expiry brings the selection back.
  Advance(2999);
  EXPECT_EQ(page->GetCurSel(), 3);
  Advance(1);
  EXPECT_EQ(page->GetCurSel(), 1);
  EXPECT_EQ(Text(L"tips_select"), L"已选定2项");

  // While the share space is selected every tip gives way to the count.
  static_cast<COptionUI*>(C(L"sharespacemanageropt"))->Selected(true);
  controller->ShowActionTips(tip(7, true));
  EXPECT_EQ(page->GetCurSel(), 1);
  EXPECT_EQ(controller->GetTipType(), 7);
}

TEST_F(FolderControllerTest, ScreensOfTheHostWithEachTipPage) {
  // Real text in the screens; the other tests keep fixed metrics.
  plat::UsePangoText();
  // The destructor restores the fixed metrics on each way out, including the early return of a
  // failed ASSERT. Left undone, later tests would measure text with real fonts.
  struct Restore {
    ~Restore() { plat::UseFixedTextMetrics(); }
  } restore;
  auto model = std::make_shared<ScriptedFolderModel>(L"root", L"全部文件");
  const std::wstring skin = apptest::ProgramSkin();
  model->items = MakeItems(4);
  // The folder goes in front, so the model holds five rows and the pictures show a folder as well
  // as files.
  model->items.insert(model->items.begin(), listtest::MakeItem(L"照片", L"101", true));
  for (auto& item : model->items) {
    item->iconPath = std::make_shared<std::wstring>(skin + (item->isFolder ? L"/common/folder.png" : L"/common/file.png"));
    // A fixed time keeps the date column from following the clock, so it does not differ merely
    // because the test ran on another day.
    item->modifyTime = 1700000000;
  }
  model->SetBreadcrumb({L"全部文件", L"家庭相册"});
  Bind(model);
  model->RaiseListChanged();
  controller->BindListDataSources();
  auto tip = [](int type, bool error, bool more = false, int count = 0) {
    auto info = std::make_shared<TipsTypeInfo>();
    info->type = static_cast<TipsType>(type);
    info->isError = error;
    info->hasMore = more;
    info->count = count;
    return info;
  };
  struct Shot {
    const char* name;
    std::function<void()> show;
  };
  // Each entry brings the tip area into one state and becomes a picture named after it. They run
  // on the same host in this order.
  const Shot shots[] = {
      {"normal", [&] { controller->ShowActionTips(tip(6, false)); }},
      {"selection",
       [&] {
         controller->GetDetailList()->SelectItem(1);
         controller->GetDetailList()->SelectMultiItem(3);
         controller->UpdateSelectedCount();
         controller->UpdateSelectionButtons();
       }},
      {"loading", [&] { controller->ShowActionTips(tip(1, false)); }},
      {"failed", [&] { controller->ShowActionTips(tip(7, true)); }},
      {"loaded", [&] { controller->ShowActionTips(tip(11, false, true, 200)); }},
  };
  for (const Shot& s : shots) {
    SCOPED_TRACE(s.name);
    // A shown selection count would hold the tip area against a running activity, so it is set to
    // 0 before the other shots. The selection shot sets its own count.
    if (std::string(s.name) != "selection") controller->ShowSelectedCount(0);
    s.show();
    host->GetPaintManager().UpdateLayout();
    plat::testing::Pump();
    EXPECT_TRUE(apptest::SaveScreen(host->GetHWND(), std::string("folder-controller-tip-") + s.name));
  }
}

// ---- models and moves

TEST_F(FolderControllerTest, ABurstOfSyncChangesRebindsOnce) {
  auto model = Model(3);
  Bind(model);
  controller->BindListDataSources();
  auto change = std::make_shared<PARAM_SYNCSTATECHANGED>();
  model->Raise(&IFolderManagerListener::OnItemSyncStateChanged, change);
  EXPECT_TRUE(controller->IsRebindPending());
  Advance(300);
  model->items = MakeItems(5);
  model->Raise(&IFolderManagerListener::OnItemSyncStateChanged, change);
  Advance(199);
  EXPECT_TRUE(controller->IsRebindPending());
  EXPECT_EQ(controller->GetDetailSource().StoredItemCount(), 3);
  // 500 ms after the first change, not after the second.
  Advance(1);
  EXPECT_FALSE(controller->IsRebindPending());
  EXPECT_EQ(controller->GetDetailSource().StoredItemCount(), 5);
  model->items = MakeItems(7);
  // With seven items waiting and another second gone, the count stays 5. A second timer started by
  // the change at 300 ms would have bound them.
  Advance(1000);
  EXPECT_EQ(controller->GetDetailSource().StoredItemCount(), 5);
  // An empty payload starts nothing.
  model->Raise(&IFolderManagerListener::OnItemSyncStateChanged, std::shared_ptr<PARAM_SYNCSTATECHANGED>());
  EXPECT_FALSE(controller->IsRebindPending());
}

// The search state and the model of the current view are the two things a list change touches
// here. The old model's change must leave both alone, and the current model's change must update
// both.
TEST_F(FolderControllerTest, AListChangeFromAModelNoLongerCurrentIsIgnored) {
  auto old = Model(2);
  auto current = Model(4);
  Bind(old);
  old->Raise(&IFolderManagerListener::OnNewFolderManager, std::shared_ptr<IFolderManager>(current));
  controller->StartSearch(2);
  C(L"searchedit")->SetText(L"x");
  // Only with text in the edit and the button mode does the controller enter the searching state,
  // which the assertion makes sure of before the old model speaks.
  controller->StartSearch(2);
  ASSERT_TRUE(controller->IsSearching());
  old->RaiseListChanged();
  EXPECT_TRUE(controller->IsSearching());
  EXPECT_NE(CListViewController::GetInstance().GetCurrentView()->GetFolderManager(), old);
  current->RaiseListChanged();
  EXPECT_FALSE(controller->IsSearching());
  EXPECT_EQ(CListViewController::GetInstance().GetCurrentView()->GetFolderManager(), current);
}

// The number reported is the total less the items in the moved list. With total 5 and 2 moved the
// box says 3; with 5 moved out of 3 it is a success and not a negative count.
TEST_F(FolderControllerTest, ABatchMoveCountsWhatWasNotMoved) {
  struct Case {
    int total;
    int moved;  // -1: no list
    Box box;
  };
  // A missing list counts as nothing moved, so 3 with no list reports 3. An empty list gets the
  // failure box as well, even with total 0, where the number shown is 0.
  const Case cases[] = {
      {3, -1, {true, L"移动", L"3 个项目移动失败，请稍后再试。 "}},
      {3, 3, {true, L"剪切", L"移动成功"}},
      {3, 5, {true, L"剪切", L"移动成功"}},
      {5, 2, {true, L"移动", L"3 个项目移动失败，请稍后再试。 "}},
      {4, 0, {true, L"移动", L"4 个项目移动失败，请稍后再试。 "}},
      {0, 0, {true, L"移动", L"0 个项目移动失败，请稍后再试。 "}},
  };
  auto model = Model(1);
  Bind(model);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.total << "/" << c.moved);
    controller->ShowMovingPanel(0);
    auto p = std::make_shared<PARAM_BATCHMOVESUCCEES>();
    p->total = c.total;
    // For -1 the list pointer stays null, which is a different input from an empty list and is
    // tested apart from it.
    if (c.moved >= 0) p->movedItems = std::make_shared<FileItemVector>(MakeItems(c.moved));
    model->Raise(&IFolderManagerListener::OnBatchMoveFolderSuccees, p);
    EXPECT_FALSE(C(L"movebkloading")->IsVisible());
    EXPECT_EQ(Boxes(), std::vector<Box>{c.box});
  }
}

// The three inputs take three paths: a failed status raises the box, a null result does nothing,
// and a result with a directory list leaves the transfer view.
TEST_F(FolderControllerTest, AFoundFolderLeavesTheTransferViewAndAFailedLookUpSaysSo) {
  Bind(Model(1));
  auto failed = std::make_shared<OpenCloudFolderRetInfo>();
  failed->status = OpenCloudStatus_Failed;
  controller->OnOpenCloudListInfo(failed);
  EXPECT_EQ(Boxes(), (std::vector<Box>{{true, L"提示", L"文件所在目录已被删除或移动。"}}));
  controller->OnOpenCloudListInfo(nullptr);
  EXPECT_TRUE(Boxes().empty());

  // Every control checked below is first put into the opposite state, so each expectation shows a
  // change made by the call and not a default that was already there.
  C(L"exittransbtn")->SetVisible(true);
  C(L"transuibtn")->SetVisible(false);
  C(L"searchedit")->SetText(L"abc");
  C(L"filterbtn")->SetText(L"文档");
  C(L"viewmode")->SetText(L"列表");
  auto found = std::make_shared<OpenCloudFolderRetInfo>();
  found->dirList = std::make_shared<DirItemList>();
  controller->OnOpenCloudListInfo(found);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_FALSE(C(L"exittransbtn")->IsVisible());
  EXPECT_TRUE(C(L"transuibtn")->IsVisible());
  EXPECT_EQ(Text(L"searchedit"), L"");
  EXPECT_EQ(Text(L"filterbtn"), L"全部");
  EXPECT_EQ(Text(L"viewmode"), L"图标");
  EXPECT_NE(CWndManager::GetInstance().GetFamilyMainWnd(), nullptr);
}

// ---- navigation, toolbar state, search and filter

TEST_F(FolderControllerTest, ThePathLabelFollowsTheBreadcrumbAndTheSearch) {
  struct Case {
    std::vector<std::wstring> path;
    int search;
    std::vector<std::wstring> levels;
    bool backEnabled;
    bool homeEnabled;
  };
  // Back needs more than one level, so it stays disabled at the root. Home is also enabled for a
  // search at the root, since there is then a plain listing to return to.
  const Case cases[] = {
      {{L"全部文件"}, 0, {L"全部文件"}, false, false},
      {{L"全部文件"}, 1, {L"\"全部文件\"中的搜索结果"}, false, true},
      {{L"全部文件", L"", L"照片"}, 0, {L"全部文件", L"照片"}, true, true},
      {{L"全部文件", L"照片"}, 1, {L"全部文件", L"\"照片\"中的搜索结果"}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.levels.back());
    auto model = Model(2);
    model->SetBreadcrumb(c.path);
    model->searchManager = c.search;
    // One controller is given a new model and hosted again for each case, so the labels of the
    // previous path have to be removed; left-over ones would show up in the list of names.
    controller->SetFolderManager(model);
    host->Host(controller.get());
    controller->RefreshPathLabel();
    controller->UpdateNavigationButtons();
    auto* label = static_cast<CContainerUI*>(C(L"dirlab"));
    std::vector<std::wstring> shown;
    for (int i = 0; i < label->GetCount(); ++i) shown.push_back(label->GetItemAt(i)->GetText().str());
    EXPECT_EQ(shown, c.levels);
    EXPECT_EQ(controller->GetCurrentFolderName(), c.levels.back());
    EXPECT_EQ(C(L"backbtn")->IsEnabled(), c.backEnabled);
    EXPECT_EQ(C(L"corphome")->IsEnabled(), c.homeEnabled);
  }
}

// Goes to a level in three situations: one outside the path, one whose view and model are kept,
// and one whose kept model is filtering.
TEST_F(FolderControllerTest, GoingToALevel) {
  auto root = Model(2);
  root->SetBreadcrumb({L"全部文件", L"照片"});
  Bind(root);
  CListViewController& views = CListViewController::GetInstance();
  // A level that does not exist: the model is told it is stale and loads.
  C(L"tooltips")->SetVisible(true);
  C(L"filterbtn")->SetText(L"音乐");
  // The path has two levels, 0 and 1, so level 3 has no view to return to. The current model
  // stays, and the notice and the filter label are reset first.
  controller->GoToPathLevel(3);
  EXPECT_FALSE(C(L"tooltips")->IsVisible());
  EXPECT_EQ(Text(L"filterbtn"), L"全部");
  ASSERT_TRUE(root->Last("ClickDirItem"));
  EXPECT_EQ(root->Last("ClickDirItem")->args, (std::vector<std::string>{"3", "1"}));
  EXPECT_EQ(controller->GetFolderManager(), root);

  // Back to the root view whose model is kept: it becomes current again.
  views.SetFolderManager(root);
  auto child = Model(0, L"101");
  views.PushView("101", nullptr);
  controller->SetFolderManager(child);
  child->searchManager = 1;
  C(L"searchedit")->SetText(L"abc");
  // The child is told of the step with level 0, and only then does root become current. The pushed
  // view is popped, and the controller must take up the lists of the view that remains.
  controller->GoToPathLevel(0);
  ASSERT_TRUE(child->Last("UpdateFileList"));
  EXPECT_EQ(child->Last("UpdateFileList")->args[0], "1");  // the search model reloads
  EXPECT_EQ(child->Last("ClickDirItem")->args, (std::vector<std::string>{"0", "0"}));
  EXPECT_EQ(controller->GetFolderManager(), root);
  EXPECT_EQ(views.GetViewCount(), 1);
  EXPECT_EQ(controller->GetDetailList(), views.GetCurDetailList());
  EXPECT_EQ(Text(L"searchedit"), L"");
  ASSERT_TRUE(root->Last("StartReqThumbnail"));
  // The rows come from the kept model, so its two items are bound without a new list change, and
  // the toolbar is usable again.
  EXPECT_EQ(controller->GetDetailSource().StoredItemCount(), 2);
  EXPECT_TRUE(C(L"uploadbtn")->IsEnabled());

  controller->SetFolderPath(std::make_shared<OpenCloudFolderRetInfo>());
  EXPECT_EQ(root->CountOf("OpenStartFolder"), 1);

  // A filtering model reloads its list instead of asking for thumbnails.
  root->filtering = true;
  views.PushView("102", nullptr);
  controller->GoToPathLevel(0);
  EXPECT_EQ(root->Last("UpdateFileList")->args[0], "0");
}

// Starting and ending must be a pair: the start shows the indicator and disables the toolbar and
// the list, and FinishLoading undoes it. Each step below begins from a finished state, so its own
// effect is visible.
TEST_F(FolderControllerTest, LoadingStartsAndEndsWithTheToolbar) {
  auto model = Model(0);
  model->SetBreadcrumb({L"全部文件"});
  Bind(model);
  controller->FinishLoading();
  EXPECT_FALSE(C(L"filelistLoading")->IsVisible());
  EXPECT_TRUE(C(L"uploadbtn")->IsEnabled());
  // At the root a checked start does nothing.
  controller->StartLoading(true);
  EXPECT_FALSE(C(L"filelistLoading")->IsVisible());
  EXPECT_TRUE(C(L"uploadbtn")->IsEnabled());
  controller->StartLoading(false);
  EXPECT_TRUE(C(L"filelistLoading")->IsVisible());
  EXPECT_FALSE(C(L"uploadbtn")->IsEnabled());
  EXPECT_FALSE(controller->GetDetailList()->IsEnabled());
  // The guide page stops it.
  controller->FinishLoading();
  // A visible guide page blocks even an unchecked start. It is hidden again afterwards, so that
  // the search model is the only reason for the disabled buttons in the last step.
  C(L"guide_page")->SetVisible(true);
  controller->StartLoading(false);
  EXPECT_FALSE(C(L"filelistLoading")->IsVisible());
  // A search model keeps the three toolbar buttons disabled.
  C(L"guide_page")->SetVisible(false);
  model->searchManager = 1;
  controller->FinishLoading();
  EXPECT_FALSE(C(L"uploadbtn")->IsEnabled());
  EXPECT_FALSE(C(L"createfolderbtn")->IsEnabled());
}

TEST_F(FolderControllerTest, OperationButtonsFollowTheSelectionMask) {
  struct Case {
    std::vector<int> selected;
    uint64_t mask;
    bool download, del, rename, save;
  };
  // The bits are the action codes: 0x4 is the 4 that the delete sends to the model, and 0x1000000
  // is the 16777216 of the failed save. An empty selection disables all four buttons even with
  // every bit set.
  const Case cases[] = {
      {{}, ~uint64_t{0}, false, false, false, false},
      {{1}, 0x40, true, false, false, false},
      {{1, 2}, 0x4 | 0x10, false, true, true, false},
      {{0}, 0x1000000, false, false, false, true},
      {{2}, ~uint64_t{0}, true, true, true, true},
  };
  auto model = Model(4);
  Bind(model);
  model->RaiseListChanged();
  controller->BindListDataSources();
  CListUIEx* detail = controller->GetDetailList();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.mask << " over " << c.selected.size());
    // The list keeps its selection between cases, so it is emptied first. Without this the rows of
    // earlier cases would add up.
    detail->EmptySelItem();
    for (int i : c.selected) detail->AddSelItem(i);
    model->actionMask = c.mask;
    controller->UpdateSelectionButtons();
    EXPECT_EQ(C(L"downloadbtn")->IsEnabled(), c.download);
    EXPECT_EQ(C(L"deletebtn")->IsEnabled(), c.del);
    EXPECT_EQ(C(L"renamebtn")->IsEnabled(), c.rename);
    EXPECT_EQ(C(L"savebtn")->IsEnabled(), c.save);
  }
}

TEST_F(FolderControllerTest, HeartAndShareButtonsFollowOneSelectedRow) {
  auto model = Model(4);
  // Only row 2 carries the heart, so selecting row 1 must offer marking and selecting row 2 must
  // offer unmarking.
  model->starred[2] = 1;
  Bind(model);
  model->RaiseListChanged();
  controller->BindListDataSources();
  CListUIEx* detail = controller->GetDetailList();
  detail->SelectItem(1);
  controller->UpdateNavigationButtons();
  EXPECT_TRUE(C(L"heartsignbtn")->IsVisible());
  EXPECT_FALSE(C(L"heartcancelbtn")->IsVisible());
  detail->SelectItem(2);
  controller->UpdateNavigationButtons();
  EXPECT_FALSE(C(L"heartsignbtn")->IsVisible());
  EXPECT_TRUE(C(L"heartcancelbtn")->IsEnabled());
  // The share button is enabled by hand, so that the check after the second row joins the
  // selection shows it being disabled.
  C(L"sharebtn")->SetEnabled(true);
  detail->AddSelItem(3);
  controller->UpdateNavigationButtons();
  EXPECT_FALSE(C(L"sharebtn")->IsEnabled());
  EXPECT_FALSE(C(L"heartcancelbtn")->IsEnabled());
}

// Mode 1 is typing and mode 2 is the button. The mode is passed on to the model as the second
// argument of DoSearchFile, and only mode 2 puts the controller into the searching state.
TEST_F(FolderControllerTest, SearchByEditAndButton) {
  auto model = Model(3);
  Bind(model);
  // Typing until empty goes back to the plain listing without a search.
  controller->StartSearch(1);
  EXPECT_EQ(model->Last("UpdateFileList")->args[0], "2");
  EXPECT_EQ(model->CountOf("DoSearchFile"), 0);
  EXPECT_FALSE(controller->IsSearching());
  // Typing searches at once, without the loading state.
  C(L"searchedit")->SetText(L"报告");
  controller->StartSearch(1);
  ASSERT_TRUE(model->Last("DoSearchFile"));
  EXPECT_EQ(model->Last("DoSearchFile")->args, (std::vector<std::string>{"报告", "1", "1"}));
  EXPECT_FALSE(controller->IsSearching());
  // The button searches the server and waits for the list.
  C(L"filterbtn")->SetText(L"视频");
  controller->StartSearch(2);
  EXPECT_EQ(model->Last("DoSearchFile")->args, (std::vector<std::string>{"报告", "2", "1"}));
  EXPECT_TRUE(controller->IsSearching());
  EXPECT_EQ(Text(L"filterbtn"), L"全部");
  // The model already has three items, and then the indicator need not show. Either side is
  // accepted, while the disabled upload button is required in both cases.
  EXPECT_TRUE(C(L"filelistLoading")->IsVisible() || model->GetItemListSize() > 0);
  EXPECT_FALSE(C(L"uploadbtn")->IsEnabled());
  // Cancelling empties the edit and reloads.
  controller->CancelSearch();
  EXPECT_EQ(Text(L"searchedit"), L"");
  EXPECT_EQ(model->Last("UpdateFileList")->args[0], "1");
  // A model of no personal space is not searched.
  model->rootAttribute = 2;
  C(L"searchedit")->SetText(L"x");
  // Last would still return the earlier search, so the refusal is shown by a count of calls that
  // does not grow.
  const int searches = model->CountOf("DoSearchFile");
  controller->StartSearch(2);
  EXPECT_EQ(model->CountOf("DoSearchFile"), searches);
}

TEST_F(FolderControllerTest, AnEmptyFilteredListSaysSoWithoutThePicture) {
  struct Case {
    bool filtering;
    const wchar_t* button;
    bool picture;
  };
  // The picture goes only when both conditions hold: the model is filtering and the button names a
  // type. Filtering with 全部 keeps it, and so does 音乐 on a model that is not filtering. The text is
  // the same in all four cases.
  const Case cases[] = {{false, L"全部", true}, {true, L"全部", true}, {true, L"图片", false}, {false, L"音乐", true}};
  auto model = Model(0);
  Bind(model);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.filtering);
    model->filtering = c.filtering;
    C(L"filterbtn")->SetText(c.button);
    controller->ShowFilterEmptyImage();
    EXPECT_EQ(controller->GetDetailList()->GetText().str(), L"当前目录没有该类型的文件");
    EXPECT_EQ(controller->GetDetailList()->IsPaintEmptyImage(), c.picture);
  }
  // The media type is passed to the model unchanged, so 3 has to arrive as its first argument.
  controller->FilterByMediaType(3);
  EXPECT_EQ(model->Last("FiliterFile")->args[0], "3");
}

}  // namespace
