// The enterprise browser window headless: its place, the transfer badge,
// hiding instead of closing, timers and hot keys by page, the transfer
// page's list choice, the upload entry, the title bar and the user menu,
// the calls of the shell through the window manager's slot, and screens.
#include "app/enterprise/main_wnd_frame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/app_test_support.h"
#include "app/app_util.h"
#include "app/enterprise/share_host_test_support.h"
#include "app/enterprise/share_list_view_controller.h"
#include "app/enterprise/main_controller.h"
#include "app/program/main_dlg.h"
#include "app/manager_holder.h"
#include "app/small_windows.h"
#include "app/top_menu.h"
#include "app/shared/deferred_message_box.h"
#include "app/windows/family_main_wnd.h"
#include "app/shared/js_folder_controller.h"
#include "app/shared/list_view_controller.h"
#include "app/shared/scripted_folder_model_test_support.h"
#include "app/shared/trans_list_controller.h"
#include "app/shared/trans_list_test_support.h"
#include "core/env.h"
#include "core/pathutil.h"
#include "core/setting_testenv.h"
#include "core/skin.h"
#include "kitext/gif_player.h"
#include "kitext/list_ex.h"
#include "kitext/menu_wnd.h"
#include "kitext/url_bar.h"
#include "platform/com/ole.h"
#include "platform/kit/test_kit.h"

namespace {

using namespace apptest;
using namespace plat;
using DuiLib::CControlUI;
using DuiLib::TNotifyUI;

// A transfer model whose running state the test sets.
class StateTransModel : public transtest::RecordingTransModel {
 public:
  // The four overrides return plain fields, so a test can set the state OpenTransferPage asks
  // about without queuing a single task.
  bool IsUploading() override { return uploading; }
  bool IsDownloading() override { return downloading; }
  int32_t GetTransUploadTaskCount() override { return uploads; }
  int32_t GetTransTaskCount() override { return tasks; }
  bool uploading = false;
  bool downloading = false;
  int32_t uploads = 0;
  int32_t tasks = 0;
};

// Runs the window against fresh user and settings managers and a fixed skin. What it replaces in
// process-wide places is kept in SetUp and put back in TearDown, so the order of the tests does
// not matter to it.
class Browser : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    keptSkin = GetSkinName();
    SetSkinName(L"orvanebck");
    // The view controller is a singleton; without this the view stack of an earlier test would
    // still be there.
    CListViewController::GetInstance().Reset();
    keptUser = CManagerHolder::GetInstance().GetUserInfoManager();
    keptSettings = CManagerHolder::GetInstance().GetSettingManager();
    CManagerHolder::GetInstance().GetUserInfoManager() = std::make_shared<CUserInfoManager>();
    CManagerHolder::GetInstance().GetSettingManager() = std::make_shared<CSettingManager>();
    // Boxes are answered without a window, so no test gets stuck in a modal loop. The texts are
    // kept for checking, and the answer is read at each call, so a test can change it midway.
    SetMessageBoxAnswerer([this](const MessageBoxRequest& r) {
      boxes.push_back(r.text);
      return boxAnswer;
    });
  }
  void TearDown() override {
    // The window goes first, while the managers and the answerer it was opened with are still in
    // place. Only then are the shared settings undone.
    wnd.reset();
    // One test puts its window into this slot; emptying it gives the next test the empty slot it
    // starts from.
    CWndManager::GetInstance().SetMainWndForTest(nullptr);
    CListViewController::GetInstance().Reset();
    // The picker and the answerer hold references into the finished test, so both are replaced by
    // empty functions before anything can call them again.
    CFMMainWndFrame::SetUploadPicker({});
    SetMessageBoxAnswerer({});
    CManagerHolder::GetInstance().GetUserInfoManager() = keptUser;
    CManagerHolder::GetInstance().GetSettingManager() = keptSettings;
    SetSkinName(keptSkin);
    ShellTest::TearDown();
  }
  // The window, with its file page's view stack started and a model of
  // two folders and three files shown.
  void Open(std::shared_ptr<CTransUIManager> transfers = nullptr) {
    SetCurCorpId(L"");  // no space: the window starts no view of its own
    CMainWndFrame::ForTest test;
    // Without an argument the default that ForTest brings stays in force.
    if (transfers) test.transferModel = std::move(transfers);
    wnd = std::make_unique<CMainWndFrame>(test);
    ASSERT_TRUE(IsWindow(wnd->GetHWND()));
    auto* tab = dynamic_cast<DuiLib::CTabLayoutUI*>(Find(L"filelisttab"));
    ASSERT_NE(tab, nullptr);
    // The view stack is started before RefreshListPointers, so the window takes its list pointers
    // from the views made here.
    CListViewController::GetInstance().Init(tab, "root");
    wnd->FolderController()->SetPaintManager(&wnd->GetPaintManager());
    wnd->RefreshListPointers();
    model = std::make_shared<listtest::ScriptedFolderModel>(L"root", L"企业文件");
    const std::wstring skin = ProgramSkin();
    auto item = [&](const wchar_t* name, const wchar_t* id, bool folder, uint64_t size, const wchar_t* icon) {
      auto i = listtest::MakeItem(name, id, folder, size, 1700000000);
      i->iconPath = std::make_shared<std::wstring>(skin + L"/" + icon);
      return i;
    };
    model->items = {item(L"项目资料", L"11", true, 0, L"common/folder.png"),
                    item(L"合同", L"12", true, 0, L"common/folder.png"),
                    item(L"季度报告.docx", L"13", false, 48 * 1024, L"common/file_doc.png"),
                    item(L"团建合影.jpg", L"14", false, 2300 * 1024, L"common/file_pic.png"),
                    item(L"会议纪要.txt", L"15", false, 3 * 1024, L"common/file.png")};
    // The stack and the controller must share one model. The row count, five here, is set before
    // the binding, so the lists are bound with their rows already counted.
    CListViewController::GetInstance().SetFolderManager(model);
    wnd->FolderController()->SetFolderManager(model);
    wnd->FolderController()->GetDetailSource().SetItemCount(static_cast<int>(model->items.size()));
    wnd->FolderController()->BindListDataSources();
    Layout();
  }
  // Positions are worked out first and the queue is run after that, so posted work meets the new
  // layout.
  void Layout() {
    wnd->GetPaintManager().UpdateLayout();
    Pump();
  }
  CControlUI* Find(const wchar_t* name) { return wnd->Find(name); }
  // Calls Notify directly, then runs the queue, so effects that Notify only posts, such as
  // kMsgFolderLevel, have happened when Send returns. A missing control is reported and nothing is
  // sent, but the assertion leaves only this helper, not the test.
  void Send(const wchar_t* type, CControlUI* sender, WPARAM wParam = 0, LPARAM lParam = 0) {
    ASSERT_NE(sender, nullptr);
    TNotifyUI msg;
    msg.sType = type;
    msg.pSender = sender;
    msg.wParam = wParam;
    msg.lParam = lParam;
    wnd->Notify(msg);
    Pump();
  }
  void Click(const wchar_t* name) { Send(L"click", Find(name)); }
  // Selects through the option and not through the tab, so the page changes along the
  // selectchanged branch of Notify, as it does for a user.
  void Choose(const wchar_t* option) {
    auto* o = dynamic_cast<DuiLib::COptionUI*>(Find(option));
    ASSERT_NE(o, nullptr);
    o->Selected(true, true, true);
    Pump();
  }
  bool Shown(const wchar_t* name) {
    CControlUI* c = Find(name);
    // A control that does not exist counts as not shown.
    return c && c->IsVisible();
  }
  int Uploads() { return model->CountOf("DoUpload"); }

  // Declared before the window, so it is built earlier and destroyed later than the window that
  // uses it.
  ScopedUserFolders folders;  // the settings the window reads and writes
  std::unique_ptr<CMainWndFrame> wnd;
  std::shared_ptr<listtest::ScriptedFolderModel> model;
  std::shared_ptr<CUserInfoManager> keptUser;
  std::shared_ptr<CSettingManager> keptSettings;
  std::wstring keptSkin;
  std::vector<std::wstring> boxes;
  // Anything but 1 declines the sync-folder hint in StartUpload, so a test has to ask for OK
  // explicitly.
  int boxAnswer = 2;
};

TEST(BrowserPlace, CentredInTheWorkAreaAndKeptInside) {
  struct Case {
    RECT work;
    POINT expected;
  };
  // The values fit a box of 935 by 685, with each half rounded down. In the first case 960 - 467
  // gives 493 and 520 - 342 gives 178. On the second display the middle is 2880, and 2880 - 467
  // gives 2413. With 934 pixels of width the centred box would end one pixel outside, so it moves
  // to -1.
  const Case cases[] = {
      {{0, 0, 1920, 1040}, {493, 178}},
      {{1920, 0, 3840, 1080}, {2413, 198}},
      {{100, 50, 900, 650}, {100, 50}},    // narrower and lower than the box: its top-left corner
      {{0, 0, 934, 684}, {-1, -1}},        // one pixel short: kept at the right and bottom edges
      {{-1280, 0, 0, 1024}, {-1107, 170}},
  };
  for (const Case& c : cases) {
    const POINT p = CMainWndFrame::StartPosition(c.work);
    EXPECT_EQ(p.x, c.expected.x) << c.work.left << "," << c.work.right;
    EXPECT_EQ(p.y, c.expected.y) << c.work.top << "," << c.work.bottom;
  }
}

TEST(BrowserBadge, TextAndPlacementByCount) {
  struct Case {
    int count;
    const wchar_t* text;
    const wchar_t* place;
    int padding;
  };
  // The right edge stays at 41 while the left one moves from 19 to 12, 5 and 0 as the text grows.
  // From two digits on the corner values keep the 9-pixel ends from being stretched. 999 is the
  // last count written out; zero and negative counts give no badge.
  const Case cases[] = {
      {0, L"", nullptr, 0},
      {-3, L"", nullptr, 0},
      {7, L"7", L"dest='19,0,41,22'", 7},
      {10, L"10", L"dest='12,0,41,22' corner='9,0,9,0'", 7},
      {999, L"999", L"dest='5,0,41,22' corner='9,0,9,0'", 7},
      {1000, L"999+", L"dest='0,0,41,22' corner='9,0,9,0'", 5},
      {1234, L"999+", L"dest='0,0,41,22' corner='9,0,9,0'", 5},
  };
  for (const Case& c : cases) {
    const CMainWndFrame::Badge b = CMainWndFrame::BadgeFor(c.count);
    EXPECT_EQ(b.text, c.text) << c.count;
    // A null place stands for no picture at all, so the file prefix must be missing too, not only
    // the placement.
    EXPECT_EQ(b.image, c.place ? std::wstring(L"file='MainWnd_4/trans_num_bk.png' ") + c.place : L"") << c.count;
    EXPECT_EQ(b.rightPadding, c.padding) << c.count;
  }
}

TEST_F(Browser, TheWindowHoldsItsControllersAndStandsInTheWorkArea) {
  Open();
  EXPECT_EQ(FindByClass(L"MainWndForm"), wnd->GetHWND());
  RECT rc{};
  GetWindowRect(wnd->GetHWND(), &rc);
  EXPECT_EQ(rc.left, 493);  // the default display: 1920 x 1040 of work area at (0, 0)
  EXPECT_EQ(rc.top, 178);
  EXPECT_EQ(rc.right - rc.left, CMainWndFrame::kWidth);
  EXPECT_EQ(rc.bottom - rc.top, CMainWndFrame::kHeight);
  EXPECT_NE(wnd->MainController(), nullptr);
  EXPECT_NE(wnd->FolderController(), nullptr);
  EXPECT_NE(wnd->TransferController(), nullptr);
  EXPECT_NE(wnd->SharedListController(), nullptr);
  EXPECT_NE(wnd->SharedDetailController(), nullptr);
  // The registry is asked by the address of each key constant, the same way ShareSetUp finds its
  // controllers.
  for (auto key : {&kMainManagerKey, &kFolderManagerKey, &kTransferManagerWndKey, &kSharedListManagerKey,
                   &kSharedDetailManagerKey})
    EXPECT_NE(wnd->GetController(key), nullptr) << WideToUtf8(*key);
  // The window's drop target is registered for it.
  EXPECT_EQ(FindDropTarget(wnd->GetHWND()), static_cast<IDropTarget*>(wnd->DropTarget()));
  EXPECT_EQ(wnd->TransferController()->MainList(), Find(L"transferuplist"));
}

TEST_F(Browser, TheTransferBadgeFollowsTheCountAndItsAnimation) {
  Open();
  auto* num = Find(L"trans_num");
  auto* gif = dynamic_cast<DuiLib::CGIFUI*>(Find(L"trans_num_9"));
  ASSERT_NE(num, nullptr);
  ASSERT_NE(gif, nullptr);
  // With no transfers yet neither the number nor its animation shows, so what appears below comes
  // from the first count.
  EXPECT_FALSE(num->IsVisible());
  EXPECT_FALSE(gif->IsVisible());

  wnd->UpdateTransferCount(7);
  EXPECT_EQ(num->GetText().str(), L"7");
  EXPECT_EQ(std::wstring(num->GetBkImage()), L"file='MainWnd_4/trans_num_bk.png' dest='19,0,41,22'");
  EXPECT_TRUE(gif->IsVisible());  // the animation first, the count after it
  EXPECT_FALSE(num->IsVisible());
  // A step before the last changes nothing; the last (frame at or past the count) shows the count.
  Send(L"gifstep", gif, 7, 3);
  EXPECT_TRUE(gif->IsVisible());
  // wParam is the number of frames and lParam the frame reached: 3 of 7 leaves the animation
  // running, 7 of 7 ends it and brings up the number.
  Send(L"gifstep", gif, 7, 7);
  EXPECT_FALSE(gif->IsVisible());
  EXPECT_TRUE(num->IsVisible());
  // The count shown already: no second animation.
  wnd->UpdateTransferCount(1234);
  EXPECT_EQ(num->GetText().str(), L"999+");
  EXPECT_EQ(std::wstring(num->GetBkImage()), L"file='MainWnd_4/trans_num_bk.png' dest='0,0,41,22' corner='9,0,9,0'");
  EXPECT_FALSE(gif->IsVisible());
  // Only rises are added up: 0 to 7 adds 7, and 7 to 1234 adds 1227. The drop to 0 below takes
  // nothing away, so the sum is still 1234 at the end.
  EXPECT_EQ(wnd->TransferCountGrowth(), 7 + 1227);
  EXPECT_TRUE(SaveScreen(wnd->GetHWND(), "browser_badge"));
  wnd->UpdateTransferCount(0);
  EXPECT_FALSE(num->IsVisible());
  EXPECT_FALSE(gif->IsVisible());
  EXPECT_EQ(num->GetText().str(), L"");
  EXPECT_EQ(wnd->LastTransferCount(), 0);
  EXPECT_EQ(wnd->TransferCountGrowth(), 1234);
}

TEST_F(Browser, CloseSystemCloseAndEscapeOnlyHide) {
  Open();
  const HWND hwnd = wnd->GetHWND();
  struct Case {
    const char* what;
    std::function<void()> act;
  };
  // The button arrives as a click notification, the other two as window messages; the three ways
  // must end alike.
  const Case cases[] = {
      {"title-bar close", [&] { Click(L"closebtn"); }},
      {"system close", [&] { SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0); }},
      {"Escape", [&] { SendMessageW(hwnd, WM_HOTKEY, DuiLib::kHotKeyEscape, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Shown again for each case, because the one before left the window hidden and the check would
    // pass without any action.
    wnd->ShowWindow(true, false);
    ASSERT_TRUE(IsWindowVisible(hwnd));
    c.act();
    Pump();
    // The native window has to survive, since closing only puts it out of sight and it can be
    // shown again.
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_FALSE(IsWindowVisible(hwnd));
  }
  wnd->ShowWindow(true, false);
  // Minimizing is the contrast: the window becomes an icon and is not hidden.
  Click(L"minbtn");
  EXPECT_TRUE(IsIconic(hwnd));
}

TEST_F(Browser, TimersReachTheirOwners) {
  Open();
  const HWND hwnd = wnd->GetHWND();
  // The folder controller's rebind after a burst of sync-state changes.
  wnd->FolderController()->OnItemSyncStateChanged(std::make_shared<PARAM_SYNCSTATECHANGED>());
  // The change only marks the rebind as pending; the list is bound again when the timer message
  // comes. Sending that message by hand avoids waiting for the clock.
  ASSERT_TRUE(wnd->FolderController()->IsRebindPending());
  SendMessageW(hwnd, WM_TIMER, CJsFolderController::kRebindTimer, 0);
  EXPECT_FALSE(wnd->FolderController()->IsRebindPending());
  // The co-share page's rebind has an id of its own.
  wnd->OpenSharedSpace(std::make_shared<sharetest::ScriptedShareModel>());
  SendMessageW(hwnd, CMainWndFrame::kMsgShowShareFiles, 0, 0);
  Layout();
  wnd->SharedDetailController()->OnItemSyncStateChanged(std::make_shared<PARAM_SYNCSTATECHANGED>());
  ASSERT_TRUE(wnd->SharedDetailController()->IsRebindPending());
  // Both controllers live in one window and get their timers through it, so the ids must differ.
  // The folder page's id leaves the share page's rebind pending, and only the share id clears it.
  SendMessageW(hwnd, WM_TIMER, CJsFolderController::kRebindTimer, 0);
  EXPECT_TRUE(wnd->SharedDetailController()->IsRebindPending());
  SendMessageW(hwnd, WM_TIMER, CSharedDetailController::kShareRebindTimer, 0);
  EXPECT_FALSE(wnd->SharedDetailController()->IsRebindPending());
  // Back to the file page, where the download button tested next belongs.
  Choose(L"corpmanageropt");
  // 1500: the download button follows whether the selection may be used.
  Find(L"downloadbtn")->SetEnabled(true);
  SendMessageW(hwnd, WM_TIMER, CMainWndFrame::kTimerDownloadButton, 0);
  // Compared with the controller's own answer, so the check holds whatever the selection is. The
  // button was enabled beforehand, so a timer that did nothing is noticed when the selection may
  // not be used.
  EXPECT_EQ(Find(L"downloadbtn")->IsEnabled(), wnd->FolderController()->CanOperateOnSelection());
  // 1509 after a button went up: the selection buttons, then the volume hover.
  EXPECT_FALSE(wnd->VolumeHovered());
  SendMessageW(hwnd, WM_LBUTTONUP, 0, 0);
  // Moves the clock far enough for the timer started by the button release to fire.
  Advance(250);
  EXPECT_TRUE(wnd->VolumeHovered());
  // Unknown ids and the no-effect ids change nothing.
  SendMessageW(hwnd, WM_TIMER, 1505, 0);
  SendMessageW(hwnd, WM_TIMER, 4242, 0);
  EXPECT_TRUE(IsWindow(hwnd));
}

// The keyboard in the file page's search field: Enter searches for what
// was typed, once; Escape is the window's Escape, which hides it.
TEST_F(Browser, EnterInTheSearchFieldSearchesOnceAndEscapeHides) {
  Open();
  const HWND hwnd = wnd->GetHWND();
  // The field has a native edit window only while it is being edited, so it is clicked first. Keys
  // go to the focused window, hence the focus check before typing.
  ClickControl(hwnd, L"searchedit");
  auto* search = dynamic_cast<DuiLib::CEditUI*>(Find(L"searchedit"));
  ASSERT_NE(search, nullptr);
  ASSERT_NE(search->GetNativeWindow(), nullptr);
  ASSERT_EQ(GetFocus(), search->GetNativeWindow());
  InjectKey('A', true, L"合");
  InjectKey('A', false);
  kittest::PressKey(VK_RETURN);
  // The count must be exactly one: a key acted on by both the edit and the window would show up as
  // a second search.
  EXPECT_EQ(model->CountOf("DoSearchFile"), 1);
  EXPECT_TRUE(IsWindowVisible(hwnd));
  // Enter may have ended the editing. The field is entered again so that Escape is pressed inside
  // it and still reaches the window.
  ClickControl(hwnd, L"searchedit");
  ASSERT_EQ(GetFocus(), search->GetNativeWindow());
  kittest::PressKey(VK_ESCAPE);
  EXPECT_FALSE(IsWindowVisible(hwnd));
  // Leaving with Escape must not start a search for the text in the field.
  EXPECT_EQ(model->CountOf("DoSearchFile"), 1);
}

TEST_F(Browser, HotKeysGoToThePageShown) {
  Open();
  const HWND hwnd = wnd->GetHWND();
  // A refresh shows up as UpdateFileList on the folder page's model. The co-share pages must leave
  // this model alone, so their expected count is 0.
  auto refreshes = [&] { return model->CountOf("UpdateFileList"); };
  struct Case {
    const char* what;
    int switchMode;
    int expectedRefreshes;
  };
  const Case cases[] = {{"files", 0, 1}, {"co-share list", 1, 0}, {"co-share files", 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The tab is turned directly, without its option, so no selectchanged handling mixes in.
    dynamic_cast<DuiLib::CTabLayoutUI*>(Find(L"switchmode"))->SelectItem(c.switchMode);
    Layout();
    // Counted after the page has been switched, so calls caused by the switch itself are left out.
    const int before = refreshes();
    SendMessageW(hwnd, WM_HOTKEY, DuiLib::kHotKeyRefresh, 0);
    EXPECT_EQ(refreshes() - before, c.expectedRefreshes);
    EXPECT_TRUE(IsWindowVisible(hwnd));
  }
}

TEST_F(Browser, MessagesAndDropsGoToThePageShown) {
  Open();
  const HWND hwnd = wnd->GetHWND();
  auto share = std::make_shared<sharetest::ScriptedShareModel>();
  share->items = listtest::MakeItems(2, L"共享");
  wnd->OpenSharedSpace(share);
  auto* modes = dynamic_cast<DuiLib::CTabLayoutUI*>(Find(L"switchmode"));
  const std::vector<std::wstring> dropped{L"/home/u/a.txt", L"/home/u/照片"};
  struct Case {
    int page;
    int folderUploads, shareUploads;
    bool deleteAsked;
  };
  // Page 0 uploads into the folder model and page 2 into the share model; page 1 lists co-shares
  // and has no folder to receive files, so neither count moves.
  for (const Case c : {Case{0, 1, 0, true}, Case{1, 0, 0, false}, Case{2, 0, 1, false}}) {
    SCOPED_TRACE(c.page);
    modes->SelectItem(c.page);
    Layout();
    // Differences are compared, because the two models keep their calls over the whole loop.
    const int folderBefore = Uploads(), shareBefore = share->CountOf("DoUpload");
    wnd->OnDropFiles(dropped);
    EXPECT_EQ(Uploads() - folderBefore, c.folderUploads);
    EXPECT_EQ(share->CountOf("DoUpload") - shareBefore, c.shareUploads);
    // Delete the selection: the folder page asks first.
    boxes.clear();
    // The row is selected in the folder page's list on each page. On pages 1 and 2 that list is
    // hidden, so a question there would mean that the delete went to the wrong page.
    wnd->FolderController()->GetDetailList()->SelectItem(2);
    SendMessageW(hwnd, CMainWndFrame::kMsgDeleteSelection, 0, 0);
    Pump();
    EXPECT_EQ(!boxes.empty(), c.deleteAsked);
  }
  for (const auto& call : model->calls) {
    if (call.name == "DoUpload") {
      // Both paths have to arrive in one call and in the order they were dropped.
      EXPECT_EQ(call.args, (std::vector<std::string>{"/home/u/a.txt", "/home/u/照片"}));
    }
  }

  // A right click on a row of the folder page's list opens its menu.
  modes->SelectItem(0);
  Layout();
  int menus = 0;
  // The menu runs a loop of its own inside Notify. The callback works from within that loop,
  // counts the menu and closes it; otherwise Notify would not return.
  WhenLooping([&] {
    if (const HWND menu = FindByClass(L"MenuWnd")) {
      ++menus;
      PostMessageW(menu, WM_CLOSE, 0, 0);
    }
  });
  auto* list = wnd->FolderController()->GetDetailList();
  list->SelectItem(2);
  TNotifyUI right;
  right.sType = L"itemrbuttonclick";
  // Notify tells notifications apart by sType and, for unselecting, by nCode. Send fills in only
  // sType, so this message is built by hand with both.
  right.nCode = DuiLib::UINOTIFY_ITEMRBUTTONCLICK;
  right.pSender = list;
  wnd->Notify(right);
  Pump();
  EXPECT_EQ(menus, 1);

  // A breadcrumb level picked on the folder page travels as 3025.
  modes->SelectItem(0);
  model->SetBreadcrumb({L"企业文件"});
  wnd->FolderController()->RefreshPathLabel();
  // wParam 0 is the level picked. Notify posts it and Send runs the queue, so the model has its
  // call by the next line.
  Send(L"itemselect", Find(L"dirlab"), 0);
  EXPECT_EQ(model->CountOf("ClickDirItem"), 1);
  // 1540: back to the files with the other options off.
  modes->SelectItem(1);
  auto* heart = dynamic_cast<DuiLib::COptionUI*>(Find(L"heartsignmanageropt"));
  // Marked without raising an event, so the page stays where it is and only the message below can
  // clear the mark.
  heart->Selected(true, false, false);
  SendMessageW(hwnd, CMainWndFrame::kMsgBackToFiles, 0, 0);
  EXPECT_EQ(wnd->SwitchModePage(), 0);
  EXPECT_FALSE(heart->IsSelected());
  // Drop-target questions elsewhere than on a file page give nothing.
  modes->SelectItem(1);
  EXPECT_EQ(wnd->HitTestDropFolder(600, 400).kind, 0);
  // Posted but not handled: nothing happens.
  PostMessageW(hwnd, CMainWndFrame::kMsgRestoreFile, 0, 0);
  PostMessageW(hwnd, CMainWndFrame::kMsgShareFile, 0, 0);
  Pump();
  EXPECT_TRUE(IsWindow(hwnd));
}

TEST_F(Browser, OpeningALocatedFolderAndTheSharedTab) {
  Open();
  // Builds a chain of folders from the root down. Only the ids are filled in, which is what tells
  // the levels apart here.
  auto levels = [](std::vector<std::string> ids) {
    auto info = std::make_shared<OpenCloudFolderRetInfo>();
    info->dirList = std::make_shared<DirItemList>();
    for (const auto& id : ids) {
      auto item = std::make_shared<_dirItem>();
      item->folderId = id;
      info->dirList->push_back(item);
    }
    return info;
  };
  CListViewController& views = CListViewController::GetInstance();
  // Starts on the co-share page, so the return to the files can be seen as a change.
  Choose(L"sharemanageropt");
  ASSERT_EQ(wnd->SwitchModePage(), 1);
  // A folder the stack has a view with a model for: the controller goes to its level.
  wnd->OpenFolderPath(levels({"root"}));
  EXPECT_EQ(wnd->SwitchModePage(), 0);
  EXPECT_TRUE(dynamic_cast<DuiLib::COptionUI*>(Find(L"corpmanageropt"))->IsSelected());
  EXPECT_EQ(model->CountOf("ClickDirItem"), 1);
  EXPECT_EQ(model->CountOf("OpenStartFolder"), 0);
  // A deeper folder gets new views; the model is told where to start.
  wnd->OpenFolderPath(levels({"root", "11", "31"}));
  // One view for each level of the path: root, 11 and 31.
  EXPECT_EQ(views.GetViewCount(), 3);
  EXPECT_EQ(model->CountOf("OpenStartFolder"), 1);
  // The controller has to follow to the new top view, or it would go on working with a list that
  // is no longer shown.
  EXPECT_EQ(wnd->FolderController()->GetDetailList(), views.GetCurDetailList());
  wnd->OpenFolderPath(nullptr);
  // A null answer leaves the view stack as it was.
  EXPECT_EQ(views.GetViewCount(), 3);

  // The shared tab: through its option, or directly when it is selected already.
  wnd->ShowSharedTab();
  EXPECT_EQ(wnd->SwitchModePage(), 1);
  // Page 2 is set behind the option's back, so the share option is still selected. Selecting it
  // again brings no change to react to, and ShowSharedTab has to turn to page 1 itself.
  dynamic_cast<DuiLib::CTabLayoutUI*>(Find(L"switchmode"))->SelectItem(2);
  wnd->ShowSharedTab();
  EXPECT_EQ(wnd->SwitchModePage(), 1);
}

TEST_F(Browser, TheTransferPageChoosesItsList) {
  auto transfers = std::make_shared<StateTransModel>();
  Open(transfers);
  struct Case {
    const char* what;
    bool uploading, downloading;
    int uploads, tasks;
    int expected;  // the list page after the click; -1 keeps the page before (1)
  };
  // In the second case nothing runs but 2 upload tasks exist, so list 0 is chosen. In the third a
  // running download outweighs 2 resting uploads and gives 2. One finished task is enough for list
  // 2, and no task at all gives -1.
  const Case cases[] = {
      {"uploads running", true, true, 3, 5, 0},
      {"uploads paused, nothing running", false, false, 2, 2, 0},
      {"downloads running", false, true, 2, 4, 2},
      {"only finished downloads", false, false, 0, 1, 2},
      {"an empty model", false, false, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each round begins outside the transfer page, so the click on transbtn has a page to turn and
    // two buttons to swap.
    Click(L"exittransbtn");
    EXPECT_EQ(wnd->SwitchMainPage(), 0);
    EXPECT_FALSE(Shown(L"exittransbtn"));
    EXPECT_TRUE(Shown(L"transuibtn"));
    // No case chooses list 1, so finding it after the click proves that the page was kept and not
    // picked anew.
    wnd->TransferController()->SwitchTransferList(1);
    transfers->uploading = c.uploading;
    transfers->downloading = c.downloading;
    transfers->uploads = c.uploads;
    transfers->tasks = c.tasks;
    Click(L"transbtn");
    EXPECT_EQ(wnd->SwitchMainPage(), 1);
    EXPECT_TRUE(Shown(L"exittransbtn"));
    EXPECT_FALSE(Shown(L"transuibtn"));
    EXPECT_EQ(wnd->TransferController()->Page(), c.expected == -1 ? 1 : c.expected);
  }
  // Speeds are written only while the transfer page shows.
  wnd->SetSpeedTexts(L"1.20MB/s", L"300.00KB/s");
  EXPECT_EQ(Find(L"upload_speed")->GetText().str(), L"1.20MB/s");
  Click(L"exittransbtn");
  wnd->SetSpeedTexts(L"9KB/s", L"9KB/s");
  // Still the first call's text: the second call came after the page had been left and was not
  // written.
  EXPECT_EQ(Find(L"download_speed")->GetText().str(), L"300.00KB/s");
}

TEST_F(Browser, TheUploadEntryPicksAndUploadsOrShowsTheSyncFolderHint) {
  Open();
  std::vector<UploadPickRequest> requests;
  std::shared_ptr<UploadPathList> answer;
  // Returns whatever answer holds at the time of the call. It starts out null, which StartUpload
  // takes as cancelled.
  CFMMainWndFrame::SetUploadPicker([&](const UploadPickRequest& r) {
    requests.push_back(r);
    return answer;
  });
  // Cancelled: nothing goes up.
  Click(L"uploadbtn");
  // The request is recorded even though nothing was picked; the size is asserted because the lines
  // below read the first entry.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].owner, wnd->GetHWND());
  EXPECT_EQ(requests[0].title, L"请选择文件/文件夹");
  EXPECT_EQ(requests[0].okText, L"上传到Veyra云盘");
  EXPECT_FALSE(requests[0].folderMode);
  EXPECT_EQ(requests[0].flags, 8915749ul);
  EXPECT_EQ(Uploads(), 0);
  // Picked, through message 3024: the paths in the picker's order.
  answer = std::make_shared<UploadPathList>();
  for (const wchar_t* p : {L"/home/u/方案.pptx", L"/home/u/素材"}) answer->push_back(std::make_shared<std::wstring>(p));
  PostMessageW(wnd->GetHWND(), CMainWndFrame::kMsgUpload, 0, 0);
  Pump();
  // Stops the test if no upload was made, since the next line reads the last recorded call.
  ASSERT_EQ(Uploads(), 1);
  EXPECT_EQ(model->calls.back().args, (std::vector<std::string>{"/home/u/方案.pptx", "/home/u/素材"}));

  // A sync folder: the hint only; with OK the general settings' folder opens.
  model->syncFolder = true;
  LaunchRecorder launches;
  struct Case {
    int answer;
    size_t opened;
  };
  // The refusal comes first. The recorder is not cleared between the cases, so its total reads 0
  // after answer 2 and 1 after answer 1.
  for (const Case c : {Case{2, 0}, Case{1, 1}}) {
    boxAnswer = c.answer;
    boxes.clear();
    Click(L"uploadbtn");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], CMainWndFrame::kSyncFolderHint);
    EXPECT_EQ(requests.size(), 2u);  // no picker
    // Still the one upload from the message above; the hint adds none.
    EXPECT_EQ(Uploads(), 1);
    EXPECT_EQ(launches.CallsOf("xdg-open").size(), c.opened);
  }
}

TEST_F(Browser, TitleBarAndUserMenu) {
  Open();
  LaunchRecorder launches;
  // The download folder is made when it is missing, then opened.
  const std::filesystem::path folder = folders.home() / "浏览器下载" / "新文件夹";
  std::error_code ec;
  // The parent is removed as well, so two levels are missing and both must be created. The error
  // code takes up the failure when there is nothing to remove.
  std::filesystem::remove_all(folder.parent_path(), ec);
  auto settings = CManagerHolder::GetInstance().GetSettingManager();
  settings->SaveDownLoadPath(std::make_shared<std::wstring>(FromFsPath(folder)));
  // Makes sure the setting was taken over before the menu item is run, so a failure below is one
  // of the menu and not of the settings.
  ASSERT_EQ(*settings->GetTransSetItem()->downloadPath, FromFsPath(folder));
  wnd->MainController()->RunMenuItem(L"menu_open_downloadpath");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  ASSERT_EQ(launches.CallsOf("xdg-open").size(), 1u);
  EXPECT_EQ(launches.CallsOf("xdg-open")[0][1], folder.string());
  // Opening it again does not fail on the folder that is there now.
  wnd->MainController()->RunMenuItem(L"menu_open_downloadpath");
  EXPECT_EQ(launches.CallsOf("xdg-open").size(), 2u);

  // The updater on request, when it is installed.
  const std::filesystem::path updater = ToFsPath(ProgramFolder() + L"/LumoraUpgrade.exe");
  // The item starts the updater only if the file is in the program folder, so a one-line script is
  // put there. It is removed right after the call, to leave no updater behind for other tests.
  std::ofstream(updater) << "#!/bin/sh\n";
  wnd->MainController()->RunMenuItem(L"menu_upgrade");
  std::filesystem::remove(updater, ec);
  ASSERT_EQ(launches.CallsOf("LumoraUpgrade.exe").size(), 1u);
  EXPECT_EQ(launches.CallsOf("LumoraUpgrade.exe")[0][1], "notauto_start#Lumoramain");
  // Unknown and empty names do nothing.
  launches.Clear();
  wnd->MainController()->RunMenuItem(L"");
  wnd->MainController()->RunMenuItem(L"menu_switchlumora");
  EXPECT_TRUE(launches.Calls().empty());
  // About opens the about window (closed from inside its loop).
  bool aboutShown = false;
  // RunMenuItem does not return while the about window is open, so the callback that closes it has
  // to be set beforehand.
  WhenLooping([&] {
    const HWND about = FindByClass(L"AboutWnd");
    aboutShown = about != nullptr;
    if (about) PostMessageW(about, WM_CLOSE, 0, 0);
  });
  wnd->MainController()->RunMenuItem(L"menu_about");
  EXPECT_TRUE(aboutShown);

  // The title-bar buttons.
  const HWND hwnd = wnd->GetHWND();
  Click(L"maxbtn");
  EXPECT_TRUE(IsZoomed(hwnd));
  Click(L"restorebtn");
  EXPECT_FALSE(IsZoomed(hwnd));
  // The user menu under its button, which stays disabled while it is open;
  // closed without a choice it does nothing.
  bool menuOpen = false, buttonDisabled = false;
  std::vector<std::wstring> shownItems;
  WhenLooping([&] {
    // The open menu and the disabled button exist only inside the menu's loop. They are noted here
    // and checked after the click has returned, when both are back to normal.
    menuOpen = wnd->MainController()->OpenMenu() != nullptr;
    buttonDisabled = !Find(L"menubtn")->IsEnabled();
    if (const HWND menu = FindByClass(L"MenuWnd")) {
      DuiLib::CPaintManagerUI& items = wnd->MainController()->OpenMenu()->GetManager();
      DuiLib::CStdPtrArray* all = items.FindSubControlsByClass(nullptr, L"MenuElementUI");
      // The array may be null, in which case the loop does not run. Only visible items are
      // collected, because the menu also holds entries it hides in this window.
      for (int i = 0; all && i < all->GetSize(); ++i) {
        auto* item = static_cast<DuiLib::CControlUI*>(all->GetAt(i));
        if (item->IsVisible()) shownItems.push_back(item->GetName().str());
      }
      SaveScreen(menu, "browser_user_menu");
      PostMessageW(menu, WM_CLOSE, 0, 0);
    }
  });
  // Forgets earlier launches, so the check at the end speaks only of a menu closed without a
  // choice.
  launches.Clear();
  Click(L"menubtn");
  EXPECT_TRUE(menuOpen);
  EXPECT_TRUE(buttonDisabled);
  // The browser's own items, not the family windows' ones.
  EXPECT_EQ(shownItems, (std::vector<std::wstring>{L"menu_open_ov_web", L"menu_open_downloadpath", L"line_browser",
                                                   L"menu_setting", L"menu_uploadlogs", L"menu_advicefeedback_ov",
                                                   L"menu_help_ov", L"menu_upgrade", L"menu_about", L"line1",
                                                   L"menu_safe_logout"}));
  EXPECT_EQ(wnd->MainController()->OpenMenu(), nullptr);
  EXPECT_TRUE(Find(L"menubtn")->IsEnabled());
  EXPECT_TRUE(launches.Calls().empty());
  // Without the user-information manager no menu opens.
  CManagerHolder::GetInstance().GetUserInfoManager().reset();
  Click(L"menubtn");
  EXPECT_EQ(wnd->MainController()->OpenMenu(), nullptr);
  EXPECT_TRUE(Find(L"menubtn")->IsEnabled());
}

// The toolbar's filter and view buttons start with their pictures, the
// breadcrumb draws its separator behind every level but the last, and the
// controls the window only binds are there, out of sight.
TEST_F(Browser, ToolbarPicturesPathSeparatorsAndIdleControls) {
  UsePangoText();
  Open();
  // Three levels, so levels 0 and 1 must have a separator and level 2 none.
  model->SetBreadcrumb({L"企业文件", L"设计部", L"2024 项目"});
  wnd->FolderController()->RefreshPathLabel();
  Layout();
  for (const wchar_t* name : {L"filterbtn", L"viewmode", L"sharefilterbtn", L"shareviewmode"}) {
    auto* button = dynamic_cast<DuiLib::CButtonUI*>(Find(name));
    ASSERT_NE(button, nullptr);
    for (DuiLib::LPCTSTR image : {button->GetNormalImage(), button->GetHotImage(), button->GetPushedImage()})
      EXPECT_EQ(std::wstring(image).rfind(L"file='MainButton/", 0), 0u) << WideToUtf8(name);
  }
  auto* bar = dynamic_cast<DuiLib::CURLBar*>(Find(L"dirlab"));
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->GetCount(), 3);
  EXPECT_NE(wnd->GetPaintManager().GetImageEx(bar->GetArrowBtnNormalImage()), nullptr);
  // Forces the painting now; the pixels read below must already show the bar.
  UpdateWindow(wnd->GetHWND());
  cairo_surface_t* surface = GetWindowSurface(wnd->GetHWND());
  ASSERT_NE(surface, nullptr);
  // Cairo may still hold drawing back, and the flush is required before its pixel memory is read
  // directly.
  cairo_surface_flush(surface);
  const unsigned char* pixels = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int i = 0; i < 3; ++i) {
    auto* level = dynamic_cast<DuiLib::CURLElement*>(bar->GetItemAt(i));
    ASSERT_NE(level, nullptr);
    const RECT arrow = level->GetArrowRect();
    if (i == 2) {
      EXPECT_TRUE(IsRectEmpty(&arrow));  // none behind the current folder
      continue;
    }
    EXPECT_EQ(arrow.right - arrow.left, 8) << i;
    EXPECT_EQ(arrow.bottom - arrow.top, 12) << i;
    // Something darker than the white bar is drawn there.
    int darkest = 255;
    // A pixel takes four bytes, and offset 1 is green on a little-endian machine. White gives 255,
    // so a minimum below 200 means that something was drawn in the separator's rectangle.
    for (int y = arrow.top; y < arrow.bottom; ++y)
      for (int x = arrow.left; x < arrow.right; ++x) darkest = std::min<int>(darkest, pixels[y * stride + x * 4 + 1]);
    EXPECT_LT(darkest, 200) << i;
  }
  EXPECT_TRUE(SaveScreen(wnd->GetHWND(), "browser_path_separators"));
  // IdleControls runs parallel to kIdleControlNames, so one index gives both the pointer and the
  // name it was bound by.
  for (size_t i = 0; i < CMainWndFrame::kIdleControlNames.size(); ++i) {
    DuiLib::CControlUI* c = wnd->IdleControls()[i];
    ASSERT_NE(c, nullptr) << WideToUtf8(CMainWndFrame::kIdleControlNames[i]);
    EXPECT_EQ(c, Find(CMainWndFrame::kIdleControlNames[i]));
    EXPECT_FALSE(c->IsVisible()) << WideToUtf8(CMainWndFrame::kIdleControlNames[i]);
  }
}

TEST_F(Browser, WithTheSlotEmptyTheShellSkipsItsCalls) {
  auto transfers = std::make_shared<StateTransModel>();
  Open(transfers);
  CMainDlg& dlg = CMainDlg::GetInstance();
  // The window exists but is not in the slot, which is the state the first half of this test
  // depends on.
  ASSERT_EQ(CWndManager::GetInstance().GetMainWnd(), nullptr);
  EXPECT_EQ(browser::LiveWindow(), nullptr);
  // Every call through the empty slot is skipped; nothing reaches this window.
  Click(L"transbtn");
  // The transfer page was opened just before, because speeds are written only while it shows. The
  // empty label checked below therefore means that the call did not arrive, not that the page was
  // wrong.
  browser::SetSpeedTexts(L"1KB/s", L"2KB/s");
  browser::SetBlinkControlVisible(false);
  browser::UpdateTransferTabText(3);
  browser::LoadCorpSpace();
  browser::SelectCorpSpace();
  browser::SetShutDownOption(true);
  browser::RefreshListPointers();
  auto expired = std::make_shared<CorpInfoEx>();
  expired->isExpire = 1;
  browser::ShowPackageExpiredPage(expired);
  browser::OpenFolderPath(std::make_shared<OpenCloudFolderRetInfo>());
  dlg.SpeedChanged();
  dlg.TaskCountChanged(std::make_shared<unsigned long>(4));
  dlg.InitNewCorpSpaceComplete();
  EXPECT_EQ(Find(L"upload_speed")->GetText().str(), L"");
  // The expired page would have turned this to 2 and the completed space to 0; it stays at the
  // page the click chose.
  EXPECT_EQ(wnd->SwitchMainPage(), 1);

  // In the slot, the shell reaches it.
  CMainWndFrame* raw = wnd.release();
  // The window was released from wnd first, so the fixture no longer deletes it and the slot is
  // the one place that refers to it.
  CWndManager::GetInstance().SetMainWndForTest(raw);
  EXPECT_EQ(browser::LiveWindow(), raw);
  browser::SetSpeedTexts(L"1KB/s", L"2KB/s");
  // Read through the native window, because the fixture's Find goes through wnd, which is null by
  // now.
  EXPECT_EQ(TextOf(raw->GetHWND(), L"upload_speed"), L"1KB/s");
  browser::ShowPackageExpiredPage(expired);
  EXPECT_EQ(raw->SwitchMainPage(), 2);
  dlg.InitNewCorpSpaceComplete();  // the new space is loaded: back to the files
  EXPECT_EQ(raw->SwitchMainPage(), 0);
  // A window object whose native window is gone gets nothing.
  DestroyWindow(raw->GetHWND());
  Pump();
  // The window object is still there, so a test for a filled slot would not be enough; LiveWindow
  // also depends on the native window.
  EXPECT_EQ(browser::LiveWindow(), nullptr);
  browser::ShowPackageExpiredPage(expired);
  browser::SetShutDownOption(false);  // the option still reaches the object
}

TEST_F(Browser, Screens) {
  using namespace transtest;
  UsePangoText();
  // Open is called without a model here, so the shared transfer manager is prepared before the
  // window is made. The Reset at the end drops the tasks shown, which would otherwise reach later
  // tests.
  CTransUIManager::GetTransUIManager()->InitTransUIData();
  Open();
  model->SetBreadcrumb({L"企业文件", L"设计部", L"2024 项目"});
  wnd->FolderController()->RefreshPathLabel();
  Find(L"menubtn")->SetText(L"demo@lumora.cloud");
  Find(L"singlehomespacebtn")->SetText(L"星河设计工作室");
  wnd->UpdateTransferCount(12);
  // Without the last animation step the picture would show the animation and not the number 12.
  Send(L"gifstep", Find(L"trans_num_9"), 7, 7);
  dynamic_cast<DuiLib::CListUIEx*>(wnd->FolderController()->GetDetailList())->SelectItem(2);
  Layout();
  EXPECT_TRUE(SaveScreen(wnd->GetHWND(), "browser_files"));

  Choose(L"sharemanageropt");
  EXPECT_EQ(wnd->SwitchModePage(), 1);
  Layout();
  EXPECT_TRUE(SaveScreen(wnd->GetHWND(), "browser_coshares_empty"));
  // A co-share handed over by the list, opened at its root on page 2.
  auto share = std::make_shared<sharetest::ScriptedShareModel>(L"s0", L"品牌素材");
  share->items = {listtest::MakeItem(L"海报", L"201", true, 0, 1700000000),
                  listtest::MakeItem(L"标志.png", L"202", false, 64 * 1024, 1700000000),
                  listtest::MakeItem(L"字体说明.pdf", L"203", false, 310 * 1024, 1700000000)};
  for (auto& i : share->items)
    i->iconPath = std::make_shared<std::wstring>(ProgramSkin() + (i->isFolder ? L"/common/folder.png" : L"/common/file.png"));
  share->SetBreadcrumb({L"共享空间", L"品牌素材"});
  wnd->OpenSharedSpace(share);
  // Sent, not posted, so page 2 is already up when the next line asks for it.
  SendMessageW(wnd->GetHWND(), CMainWndFrame::kMsgShowShareFiles, 0, 0);
  EXPECT_EQ(wnd->SwitchModePage(), 2);
  EXPECT_EQ(share->CountOf("UpdateFileList"), 1);
  // As in Open, the view stack gets the model before the controller binds its lists.
  CShareListViewController::GetInstance().SetFolderManager(share);
  wnd->SharedDetailController()->BindListDataSources();
  wnd->SharedDetailController()->RefreshPathLabel();
  Layout();
  EXPECT_TRUE(SaveScreen(wnd->GetHWND(), "browser_coshare_files"));
  Choose(L"corpmanageropt");
  EXPECT_EQ(wnd->SwitchModePage(), 0);

  const int64_t MB = int64_t{1} << 20;
  auto running = FileTask("设计稿终版.psd", TRANS_STATUS_TRANSFERRING, 420 * MB, 133 * MB);
  running->SetSpeed(1200 * 1024);
  auto mix = std::make_shared<TransUIItemListMix>();
  // One running, one waiting and one paused task, with a finished one below, put each of these
  // states into the picture. The error queue is empty, not null.
  mix->active = std::make_shared<TransTaskContextQueue>(TransTaskContextQueue{
      running, FileTask("客户需求.xlsx", TRANS_STATUS_WAITING, 2 * MB), FileTask("宣传视频.mp4", TRANS_STATUS_PAUSED, 96 * MB, 40 * MB)});
  mix->error = std::make_shared<TransTaskContextQueue>();
  mix->completed = std::make_shared<TransTaskContextQueue>(TransTaskContextQueue{FileTask("报价单.pdf", TRANS_STATUS_COMPLETE, MB, MB)});
  Click(L"transbtn");
  CTransUIManager::GetTransUIManager()->TransItemListChanged(mix);
  // Written after the click on transbtn, since the texts are ignored on any other page.
  wnd->SetSpeedTexts(L"1.17MB/s", L"0KB/s");
  Layout();
  EXPECT_TRUE(SaveScreen(wnd->GetHWND(), "browser_transfers"));
  Click(L"exittransbtn");

  auto expired = std::make_shared<CorpInfoEx>();
  expired->isExpire = 1;
  wnd->ShowPackageExpiredPage(expired);
  Layout();
  EXPECT_EQ(wnd->SwitchMainPage(), 2);
  // An expired package also blocks the way to the transfers, not only the files.
  EXPECT_FALSE(Find(L"transbtn")->IsEnabled());
  EXPECT_TRUE(SaveScreen(wnd->GetHWND(), "browser_expired"));
  CTransUIManager::GetTransUIManager()->Reset();
}

}  // namespace
