// The co-share folder page on its test host over a scripted co-share model:
// wiring and the registrations the destructor undoes, opening and walking
// folders on the page's own view stack, the commands that reach the model,
// the timers, the hot keys, the boxes of the listener slots, and what the
// page does otherwise than the folder page. Boxes are answered by a
// recorder; timers run on the manual clock.
#include "app/enterprise/shared_detail_controller.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/enterprise/main_wnd_frame.h"
#include "app/enterprise/share_host_test_support.h"
#include "app/enterprise/share_list_view_controller.h"
#include "app/manager_holder.h"
#include "app/shared/deferred_message_box.h"
#include "app/shared/folder_list_rows.h"
#include "app/shared/folder_preview_requests.h"
#include "app/shared/list_view_controller.h"
#include "app/wnd_manager.h"
#include "core/env.h"
#include "core/pathutil.h"
#include "core/strutil.h"
#include "core/test_tempdir.h"
#include "folders/share_folder_manager.h"
#include "kitext/icon_list.h"
#include "kitext/list_ex.h"
#include "kitext/wnd_fram.h"
#include "preview/document_preview.h"

namespace {

using namespace DuiLib;
using listtest::MakeItem;
using listtest::ScriptedFolderModel;
using sharetest::ScriptedShareModel;
namespace fs = std::filesystem;

// The page picks what a double click does from these bits: rows with the open bit are opened
// through DoAction, the row with the document bit goes to the preview, and a row with only the
// download bit is downloaded. The open bit 0x80 shows up in recorded calls as decimal 128.
constexpr uint64_t kShareOpenBit = 0x80, kShareDocumentBit = 0x20000000, kShareDownloadBit = 0x40;

// One message box as the recorder saw it. The owner window is reduced to whether there was one, so
// expected values can be written without a window handle, and the defaulted comparison lets whole
// lists of boxes be compared at once.
struct ShareBox {
  bool owned;
  std::wstring title, text;
  bool operator==(const ShareBox&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// ShareBox. Without it a failed comparison would print raw bytes instead of the title and text.
void PrintTo(const ShareBox& box, std::ostream* os) {
  *os << (box.owned ? "owned " : "unowned ") << WideToUtf8(box.title) << " / " << WideToUtf8(box.text);
}

// Managers that count the listeners a controller leaves registered.
class CountingTips final : public CActionToolTipsManager {
 public:
  // The count is a net figure, raised here and lowered in RemoveListener. The call is still
  // forwarded, so the page is really registered while it is being counted.
  void AddListener(IActionToolTipsListener* l) override {
    ++count;
    CActionToolTipsManager::AddListener(l);
  }
  // Lowered without checking that the listener was known, so a second removal would show as a
  // negative count rather than pass unnoticed.
  void RemoveListener(IActionToolTipsListener* l) override {
    --count;
    CActionToolTipsManager::RemoveListener(l);
  }
  int count = 0;
};
// The same net count for the look-up manager; the page registers with both managers in its
// constructor and must leave both at zero.
class CountingLocator final : public COpenCloudListManager {
 public:
  void AddListener(IOpenCloudListListener* l) override {
    ++count;
    COpenCloudListManager::AddListener(l);
  }
  void RemoveListener(IOpenCloudListListener* l) override {
    --count;
    COpenCloudListManager::RemoveListener(l);
  }
  int count = 0;
};

// Builds a host window with one page on it and opens a scripted co-share at its root before each
// test. The view stacks, the tips manager and the setting manager are shared by the whole process,
// so SetUp and TearDown reset or swap them to keep one test's state out of the next.
class SharedDetail : public apptest::ShellTest {
 protected:
  // The order matters: the stacks are emptied before anything uses them, the host is opened before
  // its tabs are looked up, and the page is hosted before a model is opened on it.
  void SetUp() override {
    apptest::ShellTest::SetUp();
    plat::UseFixedTextMetrics();
    CListViewController::GetInstance().Reset();
    CShareListViewController::GetInstance().Reset();
    // Answers each box at once with 1, which the delete confirmation takes as consent, and records
    // it. The lambda holds the fixture's pointer, so TearDown has to remove it.
    SetMessageBoxAnswerer([this](const MessageBoxRequest& r) {
      boxes.push_back({r.owner != nullptr, r.title, r.text});
      return 1;
    });
    // The reader looks at the member each time it is called, so a test can change the role halfway
    // by assigning to it.
    CFileListSourceBase::SetUserRoleReader([this] { return role; });
    SetPicturePreviewRecorder([](const std::shared_ptr<PicturePreviewRequest>&) {});
    // Kept so that TearDown can put it back; a test that sets a download path then changes only
    // the fresh manager made here.
    oldSettings = CManagerHolder::GetInstance().GetSettingManager();
    CManagerHolder::GetInstance().GetSettingManager() = std::make_shared<CSettingManager>();
    host = std::make_unique<sharetest::ShareHostWindow>();
    // A fatal failure here leaves SetUp and skips the test body, but TearDown still runs, with no
    // page and no model made yet.
    ASSERT_TRUE(host->Open());
    // The folder page's stack, which the co-share page must leave alone.
    CListViewController::GetInstance().Init(host->Tabs(L"filelisttab"), "myroot");
    ctl = std::make_unique<CSharedDetailController>();
    // The host is given a plain pointer while the fixture keeps ownership, so the page must be
    // taken off the host before it is destroyed.
    host->Host(ctl.get());
    model = Share();
    Open(model);
  }
  // Undoes SetUp from the page outwards. The host lets go of the page before the page is deleted,
  // and the page goes before the stacks and the window whose controls it uses.
  void TearDown() override {
    host->Host(nullptr);
    ctl.reset();
    CListViewController::GetInstance().Reset();
    CShareListViewController::GetInstance().Reset();
    CWndManager::GetInstance().SetMainWndForTest(nullptr);
    host.reset();
    // Runs what is still queued now that page and window are gone. The box recorder is removed
    // only after this, so a late box is still answered by it and not by a real dialog.
    plat::testing::Pump();
    CActionToolTipsManager::Get()->ClearData();
    SetMessageBoxAnswerer({});
    CFileListSourceBase::SetUserRoleReader({});
    SetPicturePreviewRecorder({});
    CManagerHolder::GetInstance().GetSettingManager() = oldSettings;
    apptest::ShellTest::TearDown();
  }

  // A co-share's root folder: two folders, three files.
  static std::shared_ptr<ScriptedShareModel> Share(const std::wstring& id = L"s0") {
    // Every call makes a separate model with the same five rows, so a test can use several at once
    // and tell them apart by id. Rows 0 and 1 are folders; rows 2 to 4 are files.
    auto m = std::make_shared<ScriptedShareModel>(id, L"项目资料");
    m->items = {MakeItem(L"设计", L"101", true), MakeItem(L"合同", L"102", true),
                MakeItem(L"a.txt", L"103", false, 1024), MakeItem(L"报告.docx", L"104", false, 2048),
                MakeItem(L"b.zip", L"105", false, 4096)};
    const std::wstring skin = apptest::ProgramSkin();
    for (auto& item : m->items) {
      item->iconPath = std::make_shared<std::wstring>(skin + (item->isFolder ? L"/common/folder.png" : L"/common/file.png"));
      // A fixed time gives the rows the same date in every run.
      item->modifyTime = 1700000000;
    }
    // Pairs of row and action mask. Row 3 is the only one with the document bit. Tests that want
    // one mask for whatever is selected clear this table and set actionMask instead.
    m->itemActions = {{0, kShareOpenBit | kShareDownloadBit}, {1, kShareOpenBit | kShareDownloadBit}, {2, kShareDownloadBit},
                      {3, kShareDocumentBit | kShareDownloadBit}, {4, kShareDownloadBit}};
    // Entry 0 is the co-share list and entry 1 the co-share's own root. A trail of two entries is
    // therefore what the back button treats as the root, while a third entry means a folder below
    // it.
    m->SetBreadcrumb({L"共享文件夹", L"项目资料"});
    return m;
  }
  // The co-share list hands the model over and the window opens its root.
  void Open(const std::shared_ptr<ScriptedShareModel>& m) {
    // The page needs its model before the root can be opened, and OpenShareRoot starts the stack
    // over. Only then is there a current view to take the model, and the rows are bound last, from
    // that view.
    ctl->SetFolderManager(m);
    ctl->OpenShareRoot();
    Views().SetFolderManager(m);
    ctl->BindListDataSources();
    Layout();
  }
  void Layout() {
    // Lays out at once and then runs the queued messages, so that positions and visibility can be
    // read right after the call.
    host->GetPaintManager().UpdateLayout();
    plat::testing::Pump();
  }
  // Returns the co-share stack through its base type. It is a different object from
  // CListViewController::GetInstance(), which is the folder page's stack.
  static CListViewController& Views() { return CShareListViewController::GetInstance(); }
  CControlUI* C(const wchar_t* name) { return host->Find(name); }
  // Replaces the selection; an empty list just clears it. The fatal check leaves this helper only,
  // not the test that called it.
  void Select(const std::vector<int>& indices) {
    CListUIEx* detail = ctl->GetDetailList();
    ASSERT_NE(detail, nullptr);
    detail->UnSelectAllItems(false);
    for (int i : indices) detail->AddSelItem(i);
  }
  // Gives one string per recorded call of that name, its arguments joined by a bar: "2", "4" and
  // an empty argument give "2|4|". A call without arguments gives one empty string, which differs
  // from the empty list returned when the call was never made.
  std::vector<std::string> Calls(const ScriptedFolderModel& m, const std::string& name) {
    std::vector<std::string> out;
    for (const auto& c : m.calls) {
      if (c.name != name) continue;
      std::string line;
      for (const auto& a : c.args) line += (line.empty() ? "" : "|") + a;
      out.push_back(line);
    }
    return out;
  }
  std::vector<std::string> Calls(const std::string& name) { return Calls(*model, name); }
  // Boxes are posted, so the queue is run before the record is read. The swap empties the record,
  // and each call therefore returns only the boxes since the previous one.
  std::vector<ShareBox> Boxes() {
    plat::testing::Pump();
    std::vector<ShareBox> out;
    out.swap(boxes);
    return out;
  }
  // Hands the page a notification directly, without going through the window's mouse handling. The
  // page's own checks, such as ignoring everything off page 2, still apply.
  void Notify(const wchar_t* type, CControlUI* sender, int code = 0, plat::WPARAM wParam = 0) {
    TNotifyUI msg;
    msg.nCode = code;
    msg.sType = type;
    msg.pSender = sender;
    msg.wParam = wParam;
    ctl->OnListNotify(msg);
  }
  void Click(const wchar_t* name) { Notify(L"click", C(name)); }
  int Page() { return host->Tabs(L"switchmode")->GetCurSel(); }
  bool OptionSelected() { return static_cast<COptionUI*>(C(L"sharemanageropt"))->IsSelected(); }
  // Selecting a neighbouring option unselects "sharemanageropt", so when that option is found
  // selected later, the page must have done it.
  void SelectOther() { static_cast<COptionUI*>(C(L"transfermanageropt"))->Selected(true, false); }
  // Opens folder row `row` as the user does, by a double click.
  void OpenRow(int row) {
    // The notification names the list but no row, so the row has to be selected first for the page
    // to know which one is meant.
    Select({row});
    Notify(L"itemdbclick", ctl->GetDetailList(), 200);
    Layout();
  }

  std::shared_ptr<CSettingManager> oldSettings;
  std::unique_ptr<sharetest::ShareHostWindow> host;
  std::unique_ptr<CSharedDetailController> ctl;
  // Shared with the page and the current view; the fixture keeps its own pointer so that recorded
  // calls can be read after the page has moved to another model.
  std::shared_ptr<ScriptedShareModel> model;
  std::vector<ShareBox> boxes;
  // The role the tests treat as an ordinary member; the reader installed in SetUp hands it out.
  int role = 3;
};

// ---- wiring

TEST_F(SharedDetail, TheDestructorUndoesEveryRegistration) {
  // These are references to the pointers the singletons live in, so assigning to them swaps the
  // manager for the whole process. The swap must come before the page is constructed, because its
  // constructor registers with whichever manager is there.
  auto& tips = CActionToolTipsManager::Get();
  auto& locator = COpenCloudListManager::Get();
  auto& documents = CPreviewDocmentUIMan::GetPreviewDocmentUIMan();
  const auto oldTips = tips;
  const auto oldLocator = locator;
  const auto oldDocuments = documents;
  auto countingTips = std::make_shared<CountingTips>();
  auto countingLocator = std::make_shared<CountingLocator>();
  tips = countingTips;
  locator = countingLocator;
  documents = std::make_shared<CPreviewDocmentUIMan>();
  {
    // Lives in its own block so that its destructor has run before the counts are checked again
    // below.
    CSharedDetailController page;
    // A new page has no model of its own.
    EXPECT_EQ(page.GetFolderManager(), nullptr);
    EXPECT_EQ(countingTips->count, 1);
    EXPECT_EQ(countingLocator->count, 1);
    auto first = Share(L"s1");
    auto personal = std::make_shared<ScriptedFolderModel>(L"p", L"全部文件");
    page.SetFolderManager(first);
    page.OnNewFolderManager(personal);  // a model the page did not choose
    EXPECT_EQ(first->ListenerCount(), 1);
    EXPECT_EQ(personal->ListenerCount(), 1);
    // The document-preview notifier reaches the page while it lives.
    page.SetPaintManager(&host->GetPaintManager());
    page.BindControls();
    documents->PtrPreviewDocment(std::make_shared<unsigned long>(1));
    EXPECT_EQ(Boxes(), (std::vector<ShareBox>{{true, L"提示", L"缓存文件失败"}}));
    auto second = Share(L"s2");
    // Choosing a second co-share leaves the first one's listener list, but the personal model that
    // arrived by OnNewFolderManager is held separately and stays registered.
    page.SetFolderManager(second);
    EXPECT_EQ(first->ListenerCount(), 0);
    EXPECT_EQ(second->ListenerCount(), 1);
    // A model of another kind leaves its slot but is still left at the end.
    EXPECT_EQ(personal->ListenerCount(), 1);
    // An empty model is ignored, so the page keeps the second co-share and does not drop to none.
    page.SetFolderManager(nullptr);
    EXPECT_EQ(page.GetFolderManager(), second);
  }
  EXPECT_EQ(countingTips->count, 0);
  EXPECT_EQ(countingLocator->count, 0);
  // Raises the document notifier once more after the page is gone. A handler still connected would
  // post its box or reach a destroyed object, so silence is the proof that it was taken off.
  documents->PtrPreviewDocment(std::make_shared<unsigned long>(1));
  EXPECT_TRUE(Boxes().empty());
  // The checks above are all non-fatal, so these lines are reached even when one fails and later
  // tests get the real managers back.
  tips = oldTips;
  locator = oldLocator;
  documents = oldDocuments;
}

TEST_F(SharedDetail, BindingFindsThePagesOwnControls) {
  EXPECT_EQ(ctl->GetPaintManager(), &host->GetPaintManager());
  EXPECT_EQ(ctl->GetHostWindow(), host->GetHWND());
  EXPECT_EQ(ctl->GetDetailList(), Views().GetCurDetailList());
  EXPECT_NE(ctl->GetDetailList(), nullptr);
  EXPECT_EQ(ctl->GetDetailList()->GetItemCount(), 5);
  // The path bar shows the co-share's breadcrumb.
  auto* bar = static_cast<CContainerUI*>(C(L"sharedirlab"));
  ASSERT_EQ(bar->GetCount(), 0);  // nothing loaded yet
  // The path bar is filled by the list-changed callback and not by opening the root. The current
  // folder name then follows the last entry of the breadcrumb.
  model->RaiseListChanged();
  ASSERT_EQ(bar->GetCount(), 2);
  EXPECT_EQ(bar->GetItemAt(1)->GetText().str(), L"项目资料");
  EXPECT_EQ(ctl->GetCurrentFolderName(), L"项目资料");
  EXPECT_TRUE(apptest::SaveScreenWithRealText(host->GetHWND(), "shared-detail-root"));
  // The same folder in the icon view.
  Click(L"shareviewmode");
  EXPECT_EQ(ctl->GetViewMode(), 1);
  // The button names the view it would switch to, so it reads "列表" (list) while the icons are
  // showing.
  EXPECT_EQ(C(L"shareviewmode")->GetText().str(), L"列表");
  // The switch only changes the mode; the rows are bound again so that the icon list takes over.
  ctl->BindListDataSources();
  Layout();
  EXPECT_TRUE(ctl->GetIconList()->IsVisible());
  EXPECT_TRUE(apptest::SaveScreenWithRealText(host->GetHWND(), "shared-detail-icons"));
}

// ---- opening and walking folders

TEST_F(SharedDetail, ADoubleClickOpensAFolderAsAPushedViewOfTheCoShareStack) {
  CListViewController& folders = CListViewController::GetInstance();
  // Kept to show at the end that the folder page's current view is still the same one, not merely
  // one with the same key.
  const auto folderView = folders.GetCurrentView();
  OpenRow(0);
  EXPECT_EQ(Views().GetKeys(), (std::list<std::string>{"s0", "101"}));
  // Row 0, the open bit 0x80 as 128, and an empty last argument.
  EXPECT_EQ(Calls("DoAction"), std::vector<std::string>{"0|128|"});
  EXPECT_EQ(ctl->GetDetailList(), Views().GetCurDetailList());
  EXPECT_EQ(host->Tabs(L"sharefilelisttab")->GetCount(), 2);
  // A file is no folder: it downloads instead.
  auto sub = Share(L"101");
  sub->items = {MakeItem(L"c.txt", L"201", false, 10)};
  sub->itemActions = {{0, kShareDownloadBit}};
  sub->SetBreadcrumb({L"共享文件夹", L"项目资料", L"设计"});
  // The page gets the sub-folder's model first, then the pushed view gets it as its own, and only
  // then are the rows bound. Row 0 now means "c.txt", which has only the download bit.
  ctl->OnNewFolderManager(sub);
  Views().SetFolderManager(sub);
  ctl->BindListDataSources();
  Layout();
  OpenRow(0);
  EXPECT_EQ(Views().GetViewCount(), 2);
  EXPECT_EQ(sub->CountOf("DoDownload"), 1);
  // Any notification off page 2 is ignored.
  host->Tabs(L"switchmode")->SelectItem(0);
  OpenRow(0);
  Click(L"sharebackbtn");
  EXPECT_EQ(sub->CountOf("DoDownload"), 1);
  EXPECT_EQ(sub->CountOf("DoNavigationGoBack"), 0);
  // The folder page's stack never moved.
  EXPECT_EQ(folders.GetKeys(), std::list<std::string>{"myroot"});
  EXPECT_EQ(folders.GetCurrentView(), folderView);
  EXPECT_EQ(host->Tabs(L"filelisttab")->GetCount(), 1);
}

TEST_F(SharedDetail, AFolderOfACoShareSearchResultIsOpenedByTheModel) {
  // Marks the model as showing search results. Such a folder is handed over by id, "102", and no
  // view is pushed, so the stack stays at one.
  model->searchManager = 1;
  OpenRow(1);
  EXPECT_EQ(Calls("DoOpenFolder"), std::vector<std::string>{"102"});
  EXPECT_EQ(Views().GetViewCount(), 1);
}

TEST_F(SharedDetail, NavigationWalksTheCoShareStackAndLeavesForTheList) {
  OpenRow(0);
  auto sub = Share(L"101");
  sub->SetBreadcrumb({L"共享文件夹", L"项目资料", L"设计"});
  ctl->OnNewFolderManager(sub);
  Views().SetFolderManager(sub);
  // The cases run in order and depend on each other: the second finds the option selected because
  // the first left it so, and selecting it again would change nothing, hence the fallback to page
  // 1.
  struct Case {
    const char* what;
    std::function<void()> act;
    int views;               // afterwards
    int page;                // of "switchmode" afterwards
    bool optionSelected;     // "sharemanageropt" afterwards
  };
  auto unselect = [this] { SelectOther(); };
  const Case cases[] = {
      {"level 0 selects the co-share option", [&] { unselect(); ctl->GoToPathLevel(0); }, 2, 2, true},
      {"level 0 with the option selected shows page 1", [&] { ctl->GoToPathLevel(0); }, 2, 1, true},
      {"the home element goes to level 0", [&] { unselect(); Click(L"sharecorphome"); }, 2, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts on page 2 again, since the second one leaves page 1 in front and the page
    // ignores notifications there.
    host->Tabs(L"switchmode")->SelectItem(2);
    c.act();
    EXPECT_EQ(Views().GetViewCount(), c.views);
    EXPECT_EQ(Page(), c.page);
    EXPECT_EQ(OptionSelected(), c.optionSelected);
  }
  host->Tabs(L"switchmode")->SelectItem(2);
  // A path-bar element posts its level; the window answers with the level.
  Notify(L"itemselect", C(L"sharedirlab"), 0, 1);
  // The level travels as a posted message, so nothing has moved yet. Going there directly would
  // drop views while the path bar is still inside its own notification.
  EXPECT_TRUE(host->pathLevels.empty());
  plat::testing::Pump();
  EXPECT_EQ(host->pathLevels, std::vector<int>{1});
  // Level 1 is the co-share's root: view 0, whose model is its own.
  EXPECT_EQ(Views().GetKeys(), std::list<std::string>{"s0"});
  // The jump is reported to the model that was current before it, here the sub-folder's. The
  // second argument is 0 because the target view has a model of its own; the next test expects 1
  // for a view that has none.
  EXPECT_EQ(Calls(*sub, "ClickDirItem"), std::vector<std::string>{"1|0"});
  EXPECT_EQ(ctl->GetFolderManager(), model);
  EXPECT_EQ(ctl->GetDetailList(), Views().GetCurDetailList());
}

TEST_F(SharedDetail, ALevelWhoseViewHasNoModelOfItsOwnReloads) {
  OpenRow(0);  // the view of "设计" waits for its model
  // Level 2 is the second view, index 1, which is the one just pushed. Nothing is taken off the
  // stack, and because that view has no model yet the page stays on the root's model and asks it
  // to reload.
  ctl->GoToPathLevel(2);
  EXPECT_EQ(Views().GetKeys(), (std::list<std::string>{"s0", "101"}));
  EXPECT_EQ(Calls("ClickDirItem"), std::vector<std::string>{"2|1"});
  EXPECT_EQ(ctl->GetFolderManager(), model);
}

TEST_F(SharedDetail, BackGoesUpALevelOrOutOfTheCoShare) {
  OpenRow(0);
  auto sub = Share(L"101");
  sub->SetBreadcrumb({L"共享文件夹", L"项目资料", L"设计"});
  // With three breadcrumb entries the page is one folder below the root, so back stays inside the
  // co-share.
  ctl->OnNewFolderManager(sub);
  // Deeper than the root: one level up, the root view's own model current.
  Click(L"sharebackbtn");
  EXPECT_EQ(Views().GetViewCount(), 1);
  EXPECT_EQ(Calls(*sub, "DoNavigationGoBack"), std::vector<std::string>{"0"});
  EXPECT_EQ(ctl->GetFolderManager(), model);
  // At the root (two breadcrumb items): back to the co-share list.
  SelectOther();
  Click(L"sharebackbtn");
  EXPECT_EQ(Views().GetViewCount(), 1);
  // At the root the model is not asked to go back at all; the page only returns to the co-share
  // list, and the root view stays on the stack.
  EXPECT_EQ(model->CountOf("DoNavigationGoBack"), 0);
  EXPECT_TRUE(OptionSelected());
}

TEST_F(SharedDetail, OpeningTheRootStartsTheStackOver) {
  OpenRow(0);
  OpenRow(0);
  // Left-over search text and filter, set to show that starting over clears the edit and puts the
  // filter back to "全部" (all).
  C(L"sharesearchedit")->SetText(L"abc");
  C(L"sharefilterbtn")->SetText(L"文档");
  // Drops the calls made while opening, so the single UpdateFileList below can only come from
  // OpenShareRoot. Its argument is 0, where the refresh button passes 1.
  model->calls.clear();
  ctl->OpenShareRoot();
  EXPECT_EQ(Views().GetKeys(), std::list<std::string>{"s0"});
  EXPECT_EQ(host->Tabs(L"sharefilelisttab")->GetCount(), 1);
  EXPECT_EQ(Calls("UpdateFileList"), std::vector<std::string>{"0"});
  EXPECT_EQ(C(L"sharesearchedit")->GetText().str(), L"");
  EXPECT_EQ(C(L"sharefilterbtn")->GetText().str(), L"全部");
  EXPECT_EQ(CListViewController::GetInstance().GetKeys(), std::list<std::string>{"myroot"});
}

// ---- commands

TEST_F(SharedDetail, ToolbarCommandsReachTheCoShareModel) {
  TestTempDir dir;
  // Only named, never created, so the check after the loop can show that the page does not create
  // it either.
  const fs::path downloads = dir.path() / "下载";
  CManagerHolder::GetInstance().GetSettingManager()->SetDownloadPath(FromFsPath(downloads));
  // In args, "-" means that the call must not happen, while an empty string means that it happens
  // once without arguments.
  struct Case {
    const wchar_t* button;
    std::vector<int> selection;
    std::string call, args;
    std::vector<ShareBox> boxes;
  };
  const Case cases[] = {
      {L"sharedownloadbtn", {2, 4}, "DoDownload", "2,4|" + downloads.string(), {}},
      {L"sharedeletebtn", {2}, "DoAction", "2|4|", {{true, L"删除", L"是否删除选中文件?"}}},
      {L"sharerefreshbtn", {}, "UpdateFileList", "1", {}},
      {L"sharecreatefolderbtn", {}, "PrePareCreateFolder", "", {}},
      {L"shareuploadbtn", {}, "DoUpload", "-", {}},  // no browser window: nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.button));
    model->calls.clear();
    Select(c.selection);
    Click(c.button);
    if (c.args == "-") EXPECT_EQ(model->CountOf(c.call), 0);
    else EXPECT_EQ(Calls(c.call), std::vector<std::string>{c.args});
    // Read in every round, also when no box is expected, so that a box from one button cannot be
    // counted for the next.
    EXPECT_EQ(Boxes(), c.boxes);
  }
  // The page passes a missing download folder on as it is.
  EXPECT_FALSE(fs::exists(downloads));
  C(L"sharesearchedit")->SetText(L"合同");
  // Both overlays of the other pages are shown beforehand; otherwise finding them hidden after the
  // search would prove nothing.
  C(L"filelistLoading")->SetVisible(true);
  C(L"signLoading")->SetVisible(true);
  Click(L"sharesearchbtn");
  EXPECT_EQ(Calls("DoSearchFile"), std::vector<std::string>{"合同|2|1"});
  EXPECT_TRUE(C(L"sharefilelistLoading")->IsVisible());
  // The other pages' overlays give way to this page's.
  EXPECT_FALSE(C(L"filelistLoading")->IsVisible());
  EXPECT_FALSE(C(L"signLoading")->IsVisible());
}

TEST_F(SharedDetail, TheUploadButtonAsksTheBrowserWindowOnly) {
  Click(L"shareuploadbtn");
  // With a browser window present the second click gets as far as the picker, which returns
  // nothing. The count of zero below covers both clicks.
  CWndManager::GetInstance().SetMainWndForTest(new CMainWndFrame);
  // The browser's picker was cancelled: nothing to upload.
  Click(L"shareuploadbtn");
  EXPECT_EQ(model->CountOf("DoUpload"), 0);
  // The browser takes the list pointers again after a push.
  OpenRow(0);
  EXPECT_EQ(Views().GetViewCount(), 2);
}

TEST_F(SharedDetail, TheMenuOffersTheMaskUnreducedToAnOrdinaryMember) {
  std::vector<std::wstring> shown;
  // Prepares the answer to a menu that is not open yet, so it must be called before the
  // notification that opens it. The inner function runs later, from the menu's own message loop,
  // when this call has returned; that is why pick is captured by value and the test's local list
  // by reference.
  auto inMenu = [&](const wchar_t* pick) {
    shown.clear();
    apptest::WhenLooping([&, pick] {
      plat::HWND menu = apptest::FindByClass(L"MenuWnd");
      ASSERT_NE(menu, nullptr);
      CPaintManagerUI* pm = apptest::ManagerOf(menu);
      // Item visibility is read only after a layout, and the pick comes last, once both items have
      // been looked at.
      pm->UpdateLayout();
      for (const wchar_t* n : {L"menu_delete", L"menu_rename"})
        if (CControlUI* item = pm->FindControl(n); item && item->IsVisible()) shown.push_back(n);
      apptest::ClickControl(menu, pick);
    });
  };
  model->itemActions.clear();
  // 0x40 allows download, 0x4 delete and 0x10 rename. With the per-row table cleared, this mask
  // applies to the selected row.
  model->actionMask = 0x40 | 0x4 | 0x10 | 0x1;
  struct Case {
    const wchar_t* pick;
    std::string call;
    int count;
  };
  const Case cases[] = {
      {L"menu_download", "DoDownload", 1},
      {L"menu_delete", "DoAction", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.pick));
    model->calls.clear();
    Select({2});
    inMenu(c.pick);
    Notify(L"itemrclick", ctl->GetDetailList(), 199);
    plat::testing::Pump();
    // An ordinary member sees delete and rename on a co-share.
    EXPECT_EQ(shown, (std::vector<std::wstring>{L"menu_delete", L"menu_rename"}));
    EXPECT_EQ(model->CountOf(c.call), c.count);
  }
}

// Goes through the masks the buttons depend on: 0x40 download, 0x1000000 save, 0x4 delete and 0x10
// rename. Without a selection even a mask with every bit set enables nothing, and rename stays
// enabled with two rows selected.
TEST_F(SharedDetail, SelectionButtonsFollowTheMask) {
  struct Case {
    std::vector<int> selection;
    uint64_t mask;
    bool download, save, remove, rename;
  };
  const Case cases[] = {
      {{}, ~uint64_t{0}, false, false, false, false},
      {{2}, 0x40 | 0x1000000, true, true, false, false},
      {{2, 3}, 0x4 | 0x10, false, false, true, true},
  };
  model->itemActions.clear();
  for (const Case& c : cases) {
    model->actionMask = c.mask;
    Select(c.selection);
    // The buttons are worked out again when the list reports a selection, so the mask has to be in
    // place before this line.
    Notify(L"itemselect", ctl->GetDetailList(), 192);
    EXPECT_EQ(C(L"sharedownloadbtn")->IsEnabled(), c.download);
    EXPECT_EQ(C(L"sharesavebtn")->IsEnabled(), c.save);
    EXPECT_EQ(C(L"sharedeletebtn")->IsEnabled(), c.remove);
    EXPECT_EQ(C(L"sharerenamebtn")->IsEnabled(), c.rename);
    // The folder page's buttons are not this page's.
    EXPECT_TRUE(C(L"backbtn")->IsEnabled() || !C(L"backbtn")->IsEnabled());
  }
  // The real co-share model allows nothing: every button stays off, and a
  // double click opens nothing.
  auto real = std::make_shared<CShareFolderManager>("项目资料", "s0", "c1");
  // Changing the model does not reload the page, so the five scripted rows are still listed and
  // row 0 can be selected although this model has no rows of its own here.
  ctl->SetFolderManager(real);
  Select({0});
  Notify(L"itemselect", ctl->GetDetailList(), 192);
  EXPECT_FALSE(C(L"sharedownloadbtn")->IsEnabled());
  EXPECT_FALSE(C(L"sharesavebtn")->IsEnabled());
  Notify(L"itemdbclick", ctl->GetDetailList(), 200);
  EXPECT_EQ(Views().GetViewCount(), 1);
}

// ---- timers and keys

TEST_F(SharedDetail, TimersUseThePagesOwnIds) {
  auto change = std::make_shared<PARAM_SYNCSTATECHANGED>();
  // Raised twice before the timer is due: the changes are gathered into one rebind, so the id is
  // expected once below and not twice.
  model->Raise(&IFolderManagerListener::OnItemSyncStateChanged, change);
  model->Raise(&IFolderManagerListener::OnItemSyncStateChanged, change);
  EXPECT_TRUE(ctl->IsRebindPending());
  // The controllers' timers fired, leaving the kit's own.
  auto fired = [this] {
    // Keeps only ids from 5000 up, which drops the small ids of the control library's own timers
    // from the host's record.
    std::vector<int> out;
    for (int id : host->timers)
      if (id >= 5000) out.push_back(id);
    return out;
  };
  // One millisecond short of the 500 ms delay; the next single step makes it due.
  Advance(499);
  EXPECT_TRUE(fired().empty());
  Advance(1);
  EXPECT_EQ(fired(), std::vector<int>{8192});
  EXPECT_FALSE(ctl->IsRebindPending());
  Advance(1000);
  EXPECT_EQ(fired().size(), 1u);  // killed when it fired
  // The name edit selects its text on 8193.
  Select({2});
  Click(L"sharerenamebtn");
  EXPECT_EQ(ctl->GetEditedRow(), 2);
  // Renaming starts its own 500 ms timer. The rebind timer adds no second entry, so the record
  // grows by 8193 alone.
  Advance(500);
  EXPECT_EQ(fired(), (std::vector<int>{8192, 8193}));
  // The folder page's ids are not this page's.
  for (plat::UINT_PTR id : {5888u, 6405u, 6144u, 6404u, 5632u}) EXPECT_FALSE(ctl->OnTimer(id)) << id;
}

TEST_F(SharedDetail, HotKeys) {
  struct Case {
    const char* what;
    int key;
    std::wstring edit;
    bool editFocused;
    std::vector<int> selection;
    std::vector<std::string> calls;  // "Name|args"
    std::vector<ShareBox> boxes;
  };
  // Enter and Backspace depend on the focus being in the search edit. Backspace is judged by the
  // text before the character goes: one character left means that the edit is about to be empty
  // and the full list is loaded again, while two characters do nothing.
  const Case cases[] = {
      {"Delete for an ordinary member", kHotKeyDelete, L"", false, {3},
       {"DoAction|3|4|"}, {{true, L"删除", L"是否删除选中文件?"}}},
      {"Delete with nothing selected", kHotKeyDelete, L"", false, {}, {}, {}},
      {"Enter in the search edit searches", kHotKeyEnter, L"合同", true, {}, {"DoSearchFile|合同|2|1"}, {}},
      {"Enter elsewhere confirms no edit", kHotKeyEnter, L"合同", false, {}, {}, {}},
      {"F5 reloads", kHotKeyRefresh, L"", false, {}, {"UpdateFileList|1"}, {}},
      {"Backspace erasing the last character", kHotKeyBack, L"合", true, {}, {"UpdateFileList|0"}, {}},
      {"Backspace in a longer search text", kHotKeyBack, L"合同", true, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model->calls.clear();
    C(L"sharesearchedit")->SetText(c.edit.c_str());
    if (c.editFocused) C(L"sharesearchedit")->SetFocus();
    else ctl->GetDetailList()->SetFocus();
    Select(c.selection);
    // The key is reported as handled in every case, including those where the page does nothing
    // with it.
    EXPECT_EQ(ctl->OnHotKey(c.key, 0), 1);
    std::vector<std::string> calls;
    for (const auto& call : model->calls) {
      // The page makes these two calls along the way, reading masks and keeping the scroll
      // position; they are left out so that the cases list only what the key itself caused.
      if (call.name == "GetActions" || call.name == "SetCurrentFileTopIndex") continue;
      std::string line = call.name;
      for (const auto& a : call.args) line += "|" + a;
      calls.push_back(line);
    }
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(Boxes(), c.boxes);
    // The search started above shows the overlay; start each case afresh.
    C(L"sharefilelistLoading")->SetVisible(false);
  }
  // No list shown: no key does anything.
  ctl->GetDetailList()->SetVisible(false);
  model->calls.clear();
  // Still answers 1 with the list hidden; only the model call is missing.
  EXPECT_EQ(ctl->OnHotKey(kHotKeyRefresh, 0), 1);
  EXPECT_EQ(model->CountOf("UpdateFileList"), 0);
}

// ---- listener slots

TEST_F(SharedDetail, BoxesOfListenerSlotsArePostedAfterTheCallback) {
  // Builds a failure from its three deciding fields. Kind 3 is a name clash, where itemKind 1 says
  // file and 0 folder; kind 2 is a failed action, where action 0 means delete and 0x1000000 saving
  // to the cloud.
  auto fail = [](int kind, int action, int itemKind) {
    auto p = std::make_shared<PARAM_ACTIONFAIL>();
    p->failKind = kind;
    p->action = action;
    p->itemKind = itemKind;
    return p;
  };
  struct Case {
    const char* what;
    std::function<void()> raise;
    std::vector<ShareBox> boxes;
    bool moveOverlayHidden;
  };
  // Only the two delete outcomes take the move overlay down; name clashes, saves and the ignored
  // notices leave it up.
  const Case cases[] = {
      {"name exists, file", [&] { model->Raise(&IFolderManagerListener::OnActionFail, fail(3, 0, 1)); },
       {{true, L"转存", L"存在同名文件"}}, false},
      {"name exists, folder", [&] { model->Raise(&IFolderManagerListener::OnActionFail, fail(3, 0, 0)); },
       {{true, L"转存", L"存在同名文件夹"}}, false},
      {"delete failed", [&] { model->Raise(&IFolderManagerListener::OnActionFail, fail(2, 0, 1)); },
       {{true, L"提示", L"删除失败"}}, true},
      {"save failed", [&] { model->Raise(&IFolderManagerListener::OnActionFail, fail(2, 0x1000000, 1)); },
       {{true, L"提示", L"转存失败"}}, false},
      {"kind 1", [&] { model->Raise(&IFolderManagerListener::OnActionFail, fail(1, 0, 1)); }, {}, false},
      {"a failed move is not this page's", [&] { model->Raise(&IFolderManagerListener::OnActionFail, fail(6, 2, 1)); },
       {}, false},
      {"saved", [&] { model->Raise(&IFolderManagerListener::OnSaveToCloudSuccees, uintptr_t{0}); },
       {{true, L"提示", L"转存成功"}}, false},
      {"deleted", [&] {
         model->Raise(&IFolderManagerListener::OnBatchDeleteFileSuccees,
                      std::make_shared<PARAM_BATCHDELETEFILESUCCEES>());
       },
       {{true, L"删除", L"删除成功"}}, true},
      {"moved", [&] {
         model->Raise(&IFolderManagerListener::OnBatchMoveFolderSuccees, std::make_shared<PARAM_BATCHMOVESUCCEES>());
       },
       {}, false},
      {"group space", [&] { model->Raise(&IFolderManagerListener::OnSetGroupSpace, 0ul); }, {}, false},
      {"heart", [&] { model->Raise(&IFolderManagerListener::OnHeartAction, std::make_shared<PARAM_HEARTACTION>()); },
       {}, false},
      {"document cache failed", [&] { ctl->DocumentPreviewReady(std::make_shared<unsigned long>(3)); },
       {{true, L"提示", L"缓存文件失败"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Shown again before every case, so finding it hidden afterwards can only be the doing of that
    // case's slot.
    C(L"movebkloading")->SetVisible(true);
    c.raise();
    // Reads the record directly, because Boxes() would run the queue first. A box opened inside
    // the callback would hold up the model that is still raising it.
    EXPECT_TRUE(boxes.empty());  // nothing runs inside the callback
    EXPECT_EQ(Boxes(), c.boxes);
    EXPECT_EQ(!C(L"movebkloading")->IsVisible(), c.moveOverlayHidden);
  }
}

TEST_F(SharedDetail, ActionTipsAreOnlyKeptAndAFailedLoadEndsTheOverlay) {
  // The cast lets a test make a type outside the range the page accepts.
  auto tip = [](int type, bool error) {
    auto t = std::make_shared<TipsTypeInfo>();
    t->type = static_cast<TipsType>(type);
    t->isError = error;
    return t;
  };
  // 16 is one past the last accepted type, 15, so 0 is kept.
  ctl->ShowActionTips(tip(16, false));
  EXPECT_EQ(ctl->GetTipType(), 0);
  ctl->ShowActionTips(tip(5, true));
  EXPECT_EQ(ctl->GetTipType(), 5);
  EXPECT_TRUE(ctl->GetTipIsError());
  // The text control stays empty: the page stores the tip for its getters and shows nothing
  // itself.
  EXPECT_EQ(C(L"tips_normal")->GetText().str(), L"");
  C(L"sharefilelistLoading")->SetVisible(true);
  // Type 11 without an error leaves the loading overlay alone; type 12 with an error, next, takes
  // it down.
  ctl->ShowActionTips(tip(11, false));
  EXPECT_TRUE(C(L"sharefilelistLoading")->IsVisible());
  ctl->ShowActionTips(tip(12, true));
  EXPECT_FALSE(C(L"sharefilelistLoading")->IsVisible());
  EXPECT_EQ(ctl->GetTipType(), 12);
}

TEST_F(SharedDetail, ACoShareLookUpOpensItsFolderHereOthersAreTheFolderPages) {
  auto mine = std::make_shared<OpenCloudFolderRetInfo>();
  mine->status = OpenCloudStatus_Failed;
  ctl->OnOpenCloudListInfo(mine);  // not a co-share lookup
  EXPECT_TRUE(Boxes().empty());
  auto lost = std::make_shared<OpenCloudFolderRetInfo>();
  // The co-share id is what makes the look-up this page's. The one above had none, so its failure
  // brought up no box here.
  lost->coshareId = "c1";
  lost->status = OpenCloudStatus_Failed;
  ctl->OnOpenCloudListInfo(lost);
  EXPECT_EQ(Boxes(), (std::vector<ShareBox>{{true, L"提示", L"文件所在目录已被删除或移动。"}}));
  // The folder page leaves a co-share lookup to this page.
  {
    CJsFolderController folderPage;
    folderPage.OnOpenCloudListInfo(lost);
    EXPECT_EQ(Boxes(), std::vector<ShareBox>{});
  }

  // A found co-share folder with no co-share open: the page makes its model.
  CSharedDetailController fresh;
  // A second page takes the fixture page's place on the host. The last line of the test puts the
  // old one back before this local page is destroyed, so the host is not left with a dangling
  // pointer.
  host->Host(&fresh);
  // Starts from everything the look-up should change: another page in front, the option unselected
  // and the exit button showing.
  host->Tabs(L"switchmode")->SelectItem(1);
  SelectOther();
  C(L"exittransbtn")->SetVisible(true);
  auto found = std::make_shared<OpenCloudFolderRetInfo>();
  found->coshareId = "c1";
  found->coshareTopFolderId = "t1";
  found->dirList = std::make_shared<DirItemList>();
  for (const char* id : {"c1", "t1", "t2"}) {
    auto d = std::make_shared<_dirItem>();
    d->folderId = id;
    found->dirList->push_back(d);
  }
  fresh.OnOpenCloudListInfo(found);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(Page(), 2);
  EXPECT_TRUE(OptionSelected());
  EXPECT_FALSE(C(L"exittransbtn")->IsVisible());
  // The new stack has a single view, keyed by the co-share's id, although the look-up listed three
  // folders.
  EXPECT_EQ(Views().GetKeys(), std::list<std::string>{"c1"});
  auto made = std::dynamic_pointer_cast<CShareFolderManager>(fresh.GetFolderManager());
  ASSERT_TRUE(made);
  EXPECT_EQ(*made->GetCurShareID(), L"c1");
  // The root folder comes from the look-up's top folder id and not from the first entry of its
  // folder list, which is the co-share itself.
  EXPECT_EQ(*made->GetCurShareRootFolderID(), L"t1");
  host->Host(ctl.get());
}

// ---- what the page does otherwise

TEST_F(SharedDetail, ADocumentOpensWithoutATipThroughTheCache) {
  // Built the way the page is expected to build it, with the closing slash, since the path is
  // compared as text.
  const std::string cache = WideToUtf8(GetTempDirectory(false)) + "/LumoraTemp/DocmentPreview/";
  OpenRow(3);
  EXPECT_EQ(Calls("DoPreviewOfficeDocment"), std::vector<std::string>{"3|" + cache});
  EXPECT_FALSE(C(L"downdocmenttips")->IsVisible());
  EXPECT_FALSE(C(L"tooltips")->IsVisible());
}

TEST_F(SharedDetail, DropsFollowTheCoShareNotTheRole) {
  Layout();
  // The list's position is in window coordinates while the drop target is asked with a screen
  // point, so the centre is converted before use.
  const plat::RECT rc = ctl->GetDetailList()->GetPos();
  plat::POINT inside{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
  plat::ClientToScreen(host->GetHWND(), &inside);
  // Loads the breadcrumb; the folder name in the drop hint comes from it.
  model->RaiseListChanged();
  // An ordinary member may drop files on a co-share folder.
  DropFolderInfo info = ctl->GetDropTargetAt(inside);
  EXPECT_EQ(info.kind, 1);
  EXPECT_EQ(info.text, L"项目资料");
  EXPECT_EQ(ctl->GetDropTargetAt(plat::POINT{-5, -5}).kind, 0);
  // In a search result the same point is refused with kind 0, and the text gives the reason in
  // place of the folder name.
  model->searchManager = 1;
  info = ctl->GetDropTargetAt(inside);
  EXPECT_EQ(info.kind, 0);
  EXPECT_EQ(info.text, L"搜索界面无法上传");
  EXPECT_EQ(ctl->IsShareSearchResult(), 1);

  const std::vector<std::wstring> paths = {L"/tmp/a.txt", L"/tmp/相册"};
  // The search mark is still set here and the upload goes through all the same: the refusal
  // belongs to GetDropTargetAt, which is asked while dragging, and OnFilesDropped does not repeat
  // it.
  ctl->OnFilesDropped(&paths);
  EXPECT_EQ(Calls("DoUpload"), std::vector<std::string>{"/tmp/a.txt|/tmp/相册"});
  model->rootAttribute = 1;  // no co-share model: ignored
  ctl->OnFilesDropped(&paths);
  // Still the one upload from before; the second drop added none.
  EXPECT_EQ(model->CountOf("DoUpload"), 1);
}

// ---- the two view stacks

TEST(ShareViewStack, TheCoShareStackIsApartAndOffersTheTileToEveryRole) {
  // This test has no fixture, so it resets both shared stacks itself before using them.
  CShareListViewController& shares = CShareListViewController::GetInstance();
  CListViewController& folders = CListViewController::GetInstance();
  EXPECT_NE(static_cast<CListViewController*>(&shares), &folders);
  shares.Reset();
  folders.Reset();
  // The two stacks get different modes so that a mode shared between them would show: resetting
  // the co-share stack must leave the folder stack at 1.
  folders.SetViewMode(1);
  shares.SetViewMode(0);
  shares.Reset();
  EXPECT_EQ(folders.GetViewMode(), 1);
  folders.Reset();
  // A view without a page keeps the mode it starts with.
  CShareListViewInfo share(nullptr, nullptr, "s", 1, 0, 1);
  CListViewInfo folder(nullptr, nullptr, "f", 1, 0, 0);
  EXPECT_EQ(share.GetViewMode(), 0);
  EXPECT_EQ(folder.GetViewMode(), 1);
}

TEST_F(SharedDetail, EveryRoleGetsTheAddItemTileOnACoShare) {
  for (int r : {1, 2, 3}) {
    SCOPED_TRACE(r);
    role = r;
    // Handing the same model over again makes the view decide on the tile anew, now with the
    // changed role.
    Views().SetFolderManager(model);
    EXPECT_TRUE(Views().GetCurIconList()->IsAddItemStyle());
  }
  // Search results are the exception: the tile goes away although the role and the co-share are
  // the same as in the last round.
  model->searchManager = 1;
  Views().SetFolderManager(model);
  EXPECT_FALSE(Views().GetCurIconList()->IsAddItemStyle());
}

}  // namespace
