// The family main window headless: its controllers, pages, the upload road
// through the picker to the lent folder model, the menu button, the menu
// commands, and how it looks with transfers.
#include "app/windows/family_main_wnd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/app_test_support.h"
#include "app/app_util.h"
#include "app/manager_holder.h"
#include "app/shared/js_folder_controller.h"
#include "app/shared/scripted_folder_model_test_support.h"
#include "app/shared/trans_list_controller.h"
#include "app/shared/trans_list_test_support.h"
#include "core/pathutil.h"
#include "core/skin.h"
#include "kitext/small_controls.h"

namespace {

using namespace apptest;
using namespace plat;
using DuiLib::CControlUI;
using DuiLib::TNotifyUI;

// Runs the real window on the shared managers. What a test changes there (skin, user information,
// family name, transfer data, picker) outlives the window, so SetUp keeps the old skin and user
// manager and TearDown puts things back.
class FamilyMain : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    keptSkin = GetSkinName();
    SetSkinName(L"orvanebck");  // the signed-in skin, whose icons the rows show
    CTransUIManager::GetTransUIManager()->InitTransUIData();
    keptUser = CManagerHolder::GetInstance().GetUserInfoManager();
  }
  void TearDown() override {
    // The window goes first, while the managers it uses are still as the test left them; the base
    // fixture is torn down last.
    wnd.reset();
    // A test's picker may refer to that test's local variables, so it must not stay registered for
    // the next one.
    CFMMainWndFrame::SetUploadPicker({});
    CManagerHolder::GetInstance().GetUserInfoManager() = keptUser;
    CWndManager::GetInstance().SetFamilyShowName(L"");
    CTransUIManager::GetTransUIManager()->Reset();
    SetSkinName(keptSkin);
    ShellTest::TearDown();
  }
  // The constructor already creates the native window, so there is no separate call to show it. A
  // failed ASSERT here leaves only this helper, not the calling test.
  void Open() {
    wnd = std::make_unique<CFMMainWndFrame>();
    ASSERT_TRUE(IsWindow(wnd->GetHWND()));
    Pump();
  }
  // Calls Notify directly instead of going through the mouse. The Pump afterwards delivers
  // whatever the notification posted, such as kMsgMenuCommand, so the caller can check the effect
  // at once.
  void Send(const wchar_t* type, CControlUI* sender, WPARAM wParam = 0) {
    ASSERT_NE(sender, nullptr);
    TNotifyUI msg;
    msg.sType = type;
    msg.pSender = sender;
    msg.wParam = wParam;
    wnd->Notify(msg);
    Pump();
  }
  CControlUI* Find(const wchar_t* name) { return ControlOf(wnd->GetHWND(), name); }
  int Page(const wchar_t* tab) { return dynamic_cast<DuiLib::CTabLayoutUI*>(Find(tab))->GetCurSel(); }
  // The option is selected before the message goes out, because Notify switches the page only for
  // an option that reports itself selected.
  void Choose(const wchar_t* option) {
    auto* o = dynamic_cast<DuiLib::COptionUI*>(Find(option));
    ASSERT_NE(o, nullptr);
    o->Selected(true, false);
    Send(L"selectchanged", o);
  }

  std::unique_ptr<CFMMainWndFrame> wnd;
  std::shared_ptr<CUserInfoManager> keptUser;
  std::wstring keptSkin;
};

// The tabs are taken in the order 1, 2, 0. The window starts on some page already, so coming back
// to "backup" last proves that page 0 is really selected and not just left over.
TEST_F(FamilyMain, TheWindowHoldsItsControllersAndShowsItsPages) {
  Open();
  EXPECT_EQ(FindByClass(L"CFMMainWndFrame"), wnd->GetHWND());
  RECT rc{};
  GetWindowRect(wnd->GetHWND(), &rc);
  EXPECT_EQ(rc.right - rc.left, CFMMainWndFrame::kWidth);
  EXPECT_EQ(rc.bottom - rc.top, CFMMainWndFrame::kHeight);
  ASSERT_NE(wnd->FolderController(), nullptr);
  ASSERT_NE(wnd->TransferController(), nullptr);
  EXPECT_NE(wnd->GetController(&kFMMainWndManagerKey), nullptr);
  EXPECT_NE(wnd->FolderController()->GetFolderManager(), nullptr);
  EXPECT_EQ(wnd->TransferController()->MainList(), Find(L"transferuplist"));

  Choose(L"translist");
  EXPECT_EQ(Page(L"switchmain"), 1);
  EXPECT_EQ(Page(L"switchtranslist"), 0);
  EXPECT_EQ(wnd->TransferController()->Filter(), 7);
  Choose(L"more");
  EXPECT_EQ(Page(L"switchmain"), 2);
  Choose(L"backup");
  EXPECT_EQ(Page(L"switchmain"), 0);
}

TEST_F(FamilyMain, TheUploadGoesFromThePickerToTheLentFolderModel) {
  Open();
  // The scripted model records its calls by name, which lets the test count uploads without a
  // server.
  auto model = std::make_shared<listtest::ScriptedFolderModel>();
  wnd->FolderController()->SetFolderManager(model);
  // UploadPaths hands nothing to the model unless a user information manager is present, so the
  // test supplies one.
  CManagerHolder::GetInstance().GetUserInfoManager() = std::make_shared<CUserInfoManager>();
  std::vector<UploadPickRequest> requests;
  std::shared_ptr<UploadPathList> answer;
  // The picker captures answer by reference: the test changes what the next pick returns by
  // assigning to it, and null stands for a cancelled pick.
  CFMMainWndFrame::SetUploadPicker([&](const UploadPickRequest& r) {
    requests.push_back(r);
    return answer;
  });
  auto uploads = [&] {
    int n = 0;
    for (const auto& c : model->calls) n += c.name == "DoUpload" ? 1 : 0;
    return n;
  };

  // Cancelled: nothing goes up, the window stays as it was.
  EXPECT_FALSE(wnd->UploadPaths(nullptr));
  // With a null owner the window has no reason to hide, so it must still be visible after the
  // cancelled pick.
  EXPECT_TRUE(IsWindowVisible(wnd->GetHWND()));
  EXPECT_EQ(uploads(), 0);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].owner, wnd->GetHWND());
  EXPECT_EQ(requests[0].title, L"请选择文件/文件夹");
  EXPECT_EQ(requests[0].okText, L"上传到Lumora");
  EXPECT_TRUE(requests[0].folderMode);
  EXPECT_EQ(requests[0].flags, 0x880B25ul);

  // Picked, from the upload button: the paths in the picker's order.
  answer = std::make_shared<UploadPathList>();
  for (const wchar_t* p : {L"/home/u/照片", L"/home/u/a.txt", L"/home/u/b 2.jpg"})
    answer->push_back(std::make_shared<std::wstring>(p));
  Send(L"click", Find(L"uploadbtn"));
  ASSERT_EQ(uploads(), 1);
  // The last recorded call is the upload, and its arguments are the wide paths as UTF-8, in
  // unchanged order.
  EXPECT_EQ(model->calls.back().args, (std::vector<std::string>{"/home/u/照片", "/home/u/a.txt", "/home/u/b 2.jpg"}));

  // Without the user-information manager the paths are dropped.
  CManagerHolder::GetInstance().GetUserInfoManager().reset();
  // Something was picked, so the answer is true, yet the count stays at 1 because the model was
  // never called.
  EXPECT_TRUE(wnd->UploadPaths(nullptr));
  EXPECT_EQ(uploads(), 1);

  // For another owner (the chooser being replaced) this window hides first.
  CFMMainWndFrame other;
  // A null answer cancels this pick as well, which shows that the window hides before the picker
  // runs and is not shown again when nothing comes of it.
  answer.reset();
  EXPECT_FALSE(wnd->UploadPaths(other.GetHWND()));
  EXPECT_EQ(requests.back().owner, other.GetHWND());
  EXPECT_FALSE(IsWindowVisible(wnd->GetHWND()));
}

// Each text of the "更多" page fits its label: on one line within its width,
// or, where the label breaks lines, within its height.
TEST_F(FamilyMain, TheMorePageTextsFitTheirLabels) {
  UsePangoText();
  Open();
  Choose(L"more");
  DuiLib::CPaintManagerUI& pm = wnd->GetPaintManager();
  pm.UpdateLayout();
  auto* pages = dynamic_cast<DuiLib::CTabLayoutUI*>(Find(L"switchmain"));
  ASSERT_NE(pages, nullptr);
  auto* page = dynamic_cast<DuiLib::CContainerUI*>(pages->GetItemAt(2));
  ASSERT_NE(page, nullptr);
  int labels = 0;
  for (int i = 0; i < page->GetCount(); ++i) {
    auto* label = dynamic_cast<DuiLib::CLabelUI*>(page->GetItemAt(i));
    // A button is a label too in DuiLib, so buttons have to be left out explicitly; a label
    // without text has nothing to fit.
    if (!label || dynamic_cast<DuiLib::CButtonUI*>(label) || label->GetText().IsEmpty()) continue;
    ++labels;
    const RECT pos = label->GetPos();
    const RECT pad = label->GetTextPadding();
    // The text has only the space inside the padding: a label 200 wide with 10 on each side leaves
    // 180.
    const int width = pos.right - pos.left - pad.left - pad.right;
    const int height = pos.bottom - pos.top - pad.top - pad.bottom;
    const UINT style = label->GetTextStyle();
    const SIZE need = DuiLib::MeasureTextOnDesktop(&pm, label->GetText(), label->GetFont(), style, width);
    // A label that breaks lines is measured at its own width, so its height is what can overflow;
    // a single line can only run out of width.
    if (style & DT_WORDBREAK) EXPECT_LE(need.cy, height) << WideToUtf8(label->GetText().str());
    else EXPECT_LE(need.cx, width) << WideToUtf8(label->GetText().str());
  }
  // Guards the loop itself: if the page's labels were no longer found, the checks above would pass
  // without testing anything.
  EXPECT_EQ(labels, 2);
  EXPECT_TRUE(SaveScreen(wnd->GetHWND(), "family_main_more"));
}

// The first window is opened without a family name to learn the layout's own width and text, which
// the last window must show again.
TEST_F(FamilyMain, TheMenuButtonIsAsWideAsTheFamilyName) {
  Open();
  const int layoutWidth = Find(L"menubtn")->GetFixedWidth();
  const std::wstring layoutText = Find(L"menubtn")->GetText().str();
  // InitWindow reads the family name once, while the window is created, so a new name needs a new
  // window.
  wnd.reset();
  CWndManager::GetInstance().SetFamilyShowName(L"我们的幸福一家");
  Open();
  EXPECT_EQ(Find(L"menubtn")->GetText().str(), L"我们的幸福一家");
  // The 35 is written out here, so a change of kMenuButtonExtra fails this test.
  EXPECT_EQ(Find(L"menubtn")->GetFixedWidth(), CalcTextPixelWidth(L"我们的幸福一家", 12) + 35);
  EXPECT_TRUE(SaveScreen(wnd->GetHWND(), "family_main_upload"));
  wnd.reset();
  CWndManager::GetInstance().SetFamilyShowName(L"");
  Open();
  EXPECT_EQ(Find(L"menubtn")->GetFixedWidth(), layoutWidth);
  EXPECT_EQ(Find(L"menubtn")->GetText().str(), layoutText);
}

TEST_F(FamilyMain, OnlyAClickRunsAMenuCommandAndTheUpdaterMustBeInstalled) {
  Open();
  LaunchRecorder launches;
  const std::filesystem::path updater = ToFsPath(ProgramFolder() + L"/LumoraUpgrade.exe");
  std::error_code ec;
  // The error code form doesn't throw when the file is not there, which is the usual case.
  std::filesystem::remove(updater, ec);
  // Hovering the family switch posts nothing: the window is still there.
  Send(L"item_mouseenter", Find(L"menubtn"), reinterpret_cast<WPARAM>(L"menu_switchlumora"));
  EXPECT_TRUE(IsWindow(wnd->GetHWND()));

  Send(L"menuclick", Find(L"menubtn"), reinterpret_cast<WPARAM>(L"menu_update"));
  // The click reached the command, but with no updater in the program folder nothing may be
  // launched.
  EXPECT_TRUE(launches.CallsOf("LumoraUpgrade.exe").empty());
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // next click looks for it.
  std::ofstream(updater) << "#!/bin/sh\n";
  Send(L"menuclick", Find(L"menubtn"), reinterpret_cast<WPARAM>(L"menu_update"));
  // Removed before the assertions, so that a failing ASSERT can't leave the file behind for later
  // tests.
  std::filesystem::remove(updater, ec);
  ASSERT_EQ(launches.CallsOf("LumoraUpgrade.exe").size(), 1u);
  EXPECT_EQ(launches.CallsOf("LumoraUpgrade.exe")[0][1], "notauto_start#Lumoramain");
  // Keys are dropped.
  EXPECT_EQ(SendMessageW(wnd->GetHWND(), WM_KEYDOWN, VK_DELETE, 0), 0);
}

TEST_F(FamilyMain, WithTransfersAndAFolderPage) {
  using namespace transtest;
  const int64_t MB = int64_t{1} << 20;
  CWndManager::GetInstance().SetFamilyShowName(L"幸福一家");
  Open();
  auto model = CTransUIManager::GetTransUIManager();
  auto running = FileTask("春节联欢视频.mp4", TRANS_STATUS_TRANSFERRING, 820 * MB, 312 * MB);
  running->SetSpeed(1536 * 1024);
  auto folder = FolderTask("宝宝成长相册", TRANS_STATUS_TRANSFERRING);
  auto done = FileTask("全家福.jpg", TRANS_STATUS_COMPLETE, 3 * MB, 3 * MB);
  done->SetCompleteType(2);
  // The three queues hold 4 active, 1 failed and 2 completed tasks.
  auto mix = std::make_shared<TransUIItemListMix>();
  mix->active = std::make_shared<TransTaskContextQueue>(TransTaskContextQueue{
      running, folder, FileTask("菜谱.pdf", TRANS_STATUS_WAITING, 2 * MB), FileTask("发票.png", TRANS_STATUS_PAUSED, 800 * 1024, 200 * 1024)});
  mix->error = std::make_shared<TransTaskContextQueue>(TransTaskContextQueue{FileTask("旅行计划.docx", TRANS_STATUS_FAILED, 40 * 1024)});
  mix->completed = std::make_shared<TransTaskContextQueue>(TransTaskContextQueue{done, FileTask("读书笔记.txt", TRANS_STATUS_COMPLETE, 12 * 1024, 12 * 1024)});
  Choose(L"translist");
  // The model's answer to the page's filter.
  model->TransItemListChanged(mix);
  // The count comes from this event and not from the rows, so it has to be sent separately for the
  // label to show 5.
  model->TransUploadTaskNumChanged(std::make_shared<unsigned long>(5));
  wnd->RefreshTransferCount();
  Pump();
  EXPECT_EQ(Find(L"backup_upload")->GetText().str(), L"正在传输(5)");
  auto* list = wnd->TransferController()->MainList();
  // All three queues share one list: 4 + 1 + 2 = 7 rows.
  EXPECT_EQ(list->GetAllCount(), 7);
  list->SelectItem(1);
  EXPECT_TRUE(SaveScreen(wnd->GetHWND(), "family_main_rows"));

  // The folder's page, then back.
  TNotifyUI dbl;
  // Built by hand because Send doesn't fill in nCode.
  dbl.sType = L"itemdbclick";
  dbl.nCode = DuiLib::UINOTIFY_ITEMDBCLICK;
  // Row 1 is the folder, the second of the active tasks; its name is the title expected on the
  // folder's page.
  dbl.pSender = list->GetItemAt(1);
  wnd->Notify(dbl);
  auto sub = std::make_shared<TransUISubItemListMix>();
  auto f1 = FileTask("第一次走路.mp4", TRANS_STATUS_TRANSFERRING, 96 * MB, 30 * MB);
  f1->SetSpeed(900 * 1024);
  sub->current = std::make_shared<TransTaskContextQueue>(
      TransTaskContextQueue{f1, FileTask("一岁生日.jpg", TRANS_STATUS_COMPLETE, 4 * MB, 4 * MB),
                            FileTask("满月照.jpg", TRANS_STATUS_WAITING, 5 * MB)});
  sub->waiting = 12;
  // The folder's contents arrive as an event of their own, after the double click has opened its
  // page.
  model->TransSubItemListChanged(sub);
  Pump();
  EXPECT_EQ(Page(L"switchtranslist"), 1);
  EXPECT_EQ(TextOf(wnd->GetHWND(), L"foldeup_name"), L"宝宝成长相册");
  EXPECT_TRUE(SaveScreen(wnd->GetHWND(), "family_folder_page"));
  Send(L"click", Find(L"folderup_return"));
  EXPECT_EQ(Page(L"switchtranslist"), 0);
}

}  // namespace

namespace {

// The window manager deletes the object only after its native window is
// gone; list events in between change nothing and break nothing.
TEST_F(FamilyMain, TheNativeWindowGoesBeforeTheObject) {
  using namespace transtest;
  Open();
  Choose(L"translist");
  auto model = CTransUIManager::GetTransUIManager();
  auto mix = std::make_shared<TransUIItemListMix>();
  mix->active = std::make_shared<TransTaskContextQueue>(TransTaskContextQueue{FileTask("a.txt", TRANS_STATUS_WAITING)});
  model->TransItemListChanged(mix);
  // This sends WM_DESTROY, whose handler unbinds the transfer controller, while the window object
  // and its controllers live on.
  DestroyWindow(wnd->GetHWND());
  Pump();
  // The model is shared and outlasts the window, so the list, state and count updates below can
  // still arrive in this gap.
  model->TransItemListChanged(mix);
  auto change = std::make_shared<TRANS_STATECHANGED>();
  change->row = 0;
  change->context = mix->active->front();
  model->TransItemStateChanged(change);
  wnd->RefreshTransferCount();
  // A null main list shows that the controller let go of its controls when the native window went.
  EXPECT_EQ(wnd->TransferController()->MainList(), nullptr);
  // The destructor calls Unbind a second time, so Unbind has to put up with a controller that is
  // already unbound.
  wnd.reset();
}

}  // namespace
