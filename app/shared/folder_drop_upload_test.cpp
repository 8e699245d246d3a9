// Files dropped on the cloud folder list end to end: the test host binds a
// folder controller to the family model, signed in against the emulator with
// the transfer engine running; local files are dragged over the list through
// the browser window's drop target, which asks the controller's drop-target
// question and hands a drop to it. The files must land in the family cloud
// with their MD5s, and a refused drop must send nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "account/account_test_fixture.h"
#include "account/user_info_manager.h"
#include "app/app_test_support.h"
#include "app/enterprise/wnd_list_drop_target.h"
#include "app/shared/folder_host_test_support.h"
#include "app/shared/js_folder_controller.h"
#include "app/shared/list_data_source.h"
#include "app/shared/list_view_controller.h"
#include "core/action_tips.h"
#include "core/counters_hub.h"
#include "core/pathutil.h"
#include "core/strutil.h"
#include "core/task_runner.h"
#include "core/test_tempdir.h"
#include "folders/my_folder_manager.h"
#include "platform/com/data_object.h"
#include "platform/com/ole.h"
#include "platform/com/shell_data.h"
#include "transfer/engine_test_support.h"
#include "transfer/trans_factory.h"

namespace {

namespace fs = std::filesystem;
using accounttest::PumpUntil;
using apitest::Bytes;
using apitest::Md5Of;

const char kFamilyId[] = "300001";

// The family model at the family's root with its drops accepted: the
// system's own model calls itself a search model, which the list refuses
// drops into. Everything else is the real model's.
class BrowsableFamilyModel final : public CMyFolderManager {
 public:
  BrowsableFamilyModel() : CMyFolderManager(Root(), std::string(), SortType_Name, SortOrder_Ascending) {}
  // Leaves the engine's hub before this class's part of the object goes:
  // the engine calls its listeners from its own thread.
  ~BrowsableFamilyModel() override { CUploadCompliteUpdateTipMan::Get().RemoveListener(this); }
  int IsSearchFileManager() override { return 0; }

 private:
  static std::shared_ptr<DirItemList> Root() {
    auto root = std::make_shared<_dirItem>();
    root->folderName = L"全部文件";
    return std::make_shared<DirItemList>(DirItemList{root});
  }
};

// What the browser window gives its drop target: the folder under the
// pointer is the controller's answer, and dropped paths go to the
// controller. Records each answer.
class HostDropSite final : public CDropFolderWindow, public plat::CDragDropListener {
 public:
  explicit HostDropSite(CJsFolderController* controller) : m_controller(controller) {}
  int HitTestDropFolder(int x, int y, std::wstring* folder) override {
    const DropFolderInfo info = m_controller->GetDropTargetAt(plat::POINT{x, y});
    answers.push_back(info);
    *folder = info.text;
    return info.kind;
  }
  bool IsDragging() const override { return m_controller->IsDragging(); }
  plat::CDragDropListener* GetDragDropListener() override { return this; }
  void OnDropFiles(const std::vector<std::wstring>& paths) override {
    ++deliveries;
    m_controller->OnFilesDropped(&paths);
  }
  void OnDragState(int*) override {}
  void OnDragOver(plat::DragOverInfo) override {}

  std::vector<DropFolderInfo> answers;
  int deliveries = 0;

 private:
  CJsFolderController* m_controller;
};

class FolderDropUpload : public accounttest::AccountFixture {
 protected:
  void SetUp() override {
    AccountFixture::SetUp();
    if (HasFatalFailure()) return;
    plat::UseHeadlessBackend();
    plat::SetDisplayModel(plat::DefaultDisplayModel());
    plat::BYTE keys[256] = {};
    plat::SetKeyboardState(keys);
    oldSkin = DuiLib::CPaintManagerUI::GetResourcePath().str();
    DuiLib::CPaintManagerUI::SetResourcePath(apptest::ProgramSkin().c_str());
    plat::UseFixedTextMetrics();
    CListViewController::GetInstance().Reset();

    // Signed in with the family chosen; the engine starts as at sign-in.
    SignInDirectly();
    if (HasFatalFailure()) return;
    CAccountInfo::Get().SetCurUserName("demo");
    SetCurFamilyId(Utf8ToWide(kFamilyId));
    ticks = std::make_unique<enginetest::TickPump>();
    CUserManagerDelegate::Get().DoLogin();
    WaitForEngineRunners();
    ASSERT_NE(CTransFactory::GetInstance()->GetTaskManager(), nullptr);
    // The uploads' default folder is named after the member.
    user = std::make_shared<CUserInfoManager>();
    user->DoRequestUserInfo(true);
    ASSERT_TRUE(PumpUntil([&] { return user->GetUserDisplayInfo() != nullptr; }));

    ASSERT_TRUE(plat::SUCCEEDED(plat::OleInitialize(nullptr)));
    oleStarted = true;
    host = std::make_unique<listtest::FolderHostWindow>();
    ASSERT_TRUE(host->Open());
    ctl = std::make_unique<CJsFolderController>();
    site = std::make_unique<HostDropSite>(ctl.get());
    target = new CWndListDropTarget(host->GetHWND(), site.get());
    target->AddRef();
    plat::FORMATETC files;
    files.cfFormat = static_cast<plat::CLIPFORMAT>(plat::CF_HDROP);
    target->AddFormat(files);
    ASSERT_EQ(plat::RegisterDragDrop(host->GetHWND(), target), plat::S_OK);
    for (const auto& f : emu_->ListFiles()) seeded.insert(f.id);
  }
  void TearDown() override {
    if (target) {
      EXPECT_EQ(plat::RevokeDragDrop(host->GetHWND()), plat::S_OK);
      target->Release();
    }
    ctl.reset();
    CListViewController::GetInstance().Reset();
    host.reset();
    plat::testing::Pump();
    if (oleStarted) plat::OleUninitialize();
    CFileListSourceBase::SetUserRoleReader({});
    CActionToolTipsManager::Get()->ClearData();
    CUserManagerDelegate::Get().DoLogout();
    WaitForEngineRunners();
    user.reset();
    ticks.reset();
    // The other account tests of this binary run on manual ticks.
    plat::UseManualTicks(1000000);
    DuiLib::CPaintManagerUI::SetResourcePath(oldSkin.c_str());
    plat::UsePangoText();
    AccountFixture::TearDown();
  }
  static void WaitForEngineRunners() {
    WaitForRunnerPool(GetTaskRunnerPoolTable().GetPool(CTransFactory::kRunnerSlot));
    WaitForRunnerPool(GetTaskRunnerPoolTable().GetDefaultPool());
  }

  // Binds the controller to the host with the model, as the browser window
  // binds it; the model uploads with the member's information.
  void Bind(const std::shared_ptr<CMyFolderManager>& model) {
    model->setUserInfoManager(user.get());
    ctl->SetFolderManager(model);
    host->Host(ctl.get());
    ctl->BindListDataSources();
    host->GetPaintManager().UpdateLayout();
    plat::testing::Pump();
    ctl->RefreshPathLabel();
  }
  // A screen point inside the visible list.
  plat::POINT ListPoint(int dx, int dy) {
    DuiLib::CControlUI* list = ctl->GetViewMode() == 0 ? static_cast<DuiLib::CControlUI*>(ctl->GetDetailList())
                                                       : static_cast<DuiLib::CControlUI*>(ctl->GetIconList());
    const plat::RECT rc = list->GetPos();
    plat::POINT pt{rc.left + dx, rc.top + dy};
    plat::ClientToScreen(host->GetHWND(), &pt);
    return pt;
  }
  // Drags local files from a file manager over the list and releases them
  // there, after a move over it or at once on entering it.
  void DropOnList(const std::vector<fs::path>& paths, bool onEntering = false) {
    std::vector<std::wstring> wide;
    for (const auto& p : paths) wide.push_back(FromFsPath(p));
    plat::IDataObject* data = nullptr;
    ASSERT_EQ(plat::CreateDataObject(&data), plat::S_OK);
    plat::SetDataBlock(data, static_cast<plat::CLIPFORMAT>(plat::CF_HDROP), plat::CreateDropFiles(wide));
    const plat::POINT a = ListPoint(40, 40), b = ListPoint(44, 42);
    std::vector<plat::DragStep> steps = {plat::DragStep::Move(host->GetHWND(), a.x, a.y)};
    if (!onEntering) steps.push_back(plat::DragStep::Move(host->GetHWND(), b.x, b.y));
    steps.push_back(plat::DragStep::Release());
    plat::SetDragScript(std::move(steps));
    auto* source = new plat::CIDropSource;
    source->AddRef();
    source->SetDataObject(data);
    plat::DWORD effect = 0;
    plat::DoDragDrop(data, source, plat::DROPEFFECT_COPY | plat::DROPEFFECT_MOVE, &effect);
    source->Release();
    data->Release();
    plat::testing::Pump();
  }

  // The family cloud's files that the test added, by their path from the
  // family root ("a/b/name"), with their MD5s.
  std::map<std::string, std::string> NewFamilyFiles() {
    std::map<std::string, std::pair<std::string, std::string>> folders;  // id -> parent, name
    for (const auto& f : emu_->ListFolders())
      if (f.space == std::string("family:") + kFamilyId) folders[f.id] = {f.parent_id, f.name};
    std::map<std::string, std::string> out;
    for (const auto& f : emu_->ListFiles()) {
      if (f.space != std::string("family:") + kFamilyId || seeded.count(f.id)) continue;
      std::string path = f.name;
      for (auto it = folders.find(f.parent_id); it != folders.end(); it = folders.find(it->second.first))
        path = it->second.second + "/" + path;
      out[path] = f.md5;
    }
    return out;
  }

  enginetest::FakeNetwork net;
  std::unique_ptr<enginetest::TickPump> ticks;
  std::shared_ptr<CUserInfoManager> user;
  std::unique_ptr<listtest::FolderHostWindow> host;
  std::unique_ptr<CJsFolderController> ctl;
  std::unique_ptr<HostDropSite> site;
  CWndListDropTarget* target = nullptr;
  bool oleStarted = false;
  std::wstring oldSkin;
  std::set<std::string> seeded;
  TestTempDir local;
};

TEST_F(FolderDropUpload, DroppedFilesAndFoldersReachTheFamilyCloudWithTheirContent) {
  const std::string plain = Bytes(70000, 1), chinese = "家庭相册的说明\n", inner = Bytes(300000, 2);
  const fs::path a = local.Write("plain.bin", plain);
  const fs::path b = local.Write(WideToUtf8(L"第一次 旅行.txt"), chinese);
  local.Write(WideToUtf8(L"相册/海边.jpg"), inner);
  const fs::path folder = local.path() / WideToUtf8(L"相册");
  auto model = std::make_shared<BrowsableFamilyModel>();
  Bind(model);
  const std::wstring name = ctl->GetCurrentFolderName();
  EXPECT_EQ(name, L"全部文件");

  DropOnList({a, b, folder});
  // The drop target asked first: the list takes the upload into its folder.
  ASSERT_FALSE(site->answers.empty());
  EXPECT_EQ(site->answers.back().kind, 1);
  EXPECT_EQ(site->answers.back().text, name);
  EXPECT_EQ(site->deliveries, 1);
  ASSERT_TRUE(model->GetPendingUploadPaths());
  EXPECT_EQ(model->GetPendingUploadPaths()->size(), 3u);

  // Everything lands in the member's default upload folder of the family.
  ASSERT_TRUE(PumpUntil([&] { return NewFamilyFiles().size() == 3; }, std::chrono::seconds(120)))
      << NewFamilyFiles().size();
  const auto stored = NewFamilyFiles();
  const std::string defaultFolder = "来自" + WideToUtf8(*user->GetUserDisplayInfo()->remarkName) + "的电脑/";
  const std::string plainName = "plain.bin";
  std::string top;
  for (const auto& [path, md5] : stored)
    if (path.ends_with(defaultFolder + plainName)) top = path.substr(0, path.size() - plainName.size());
  ASSERT_FALSE(top.empty()) << ::testing::PrintToString(stored);
  const std::map<std::string, std::string> expected = {
      {top + plainName, Md5Of(plain)},
      {top + WideToUtf8(L"第一次 旅行.txt"), Md5Of(chinese)},
      {top + WideToUtf8(L"相册/海边.jpg"), Md5Of(inner)},
  };
  EXPECT_EQ(stored, expected);
  EXPECT_EQ(model->GetWaitingUploadCount(), 0u);
  EXPECT_TRUE(apptest::SaveScreenWithRealText(host->GetHWND(), "folder-drop-upload"));
}

// Refused drops: the drop target shows no effect, so nothing is delivered
// and nothing reaches the service.
TEST_F(FolderDropUpload, RefusedDropsSendNothing) {
  const fs::path a = local.Write("refused.txt", "refused");
  struct Case {
    const char* what;
    bool systemModel;  // the model as the system builds it: a search model
    int role;
    bool onEntering;
    std::wstring text;
  };
  const Case cases[] = {
      {"an ordinary member", false, 3, false, L"普通成员无法上传"},
      {"an ordinary member, released on entering", false, 3, true, L"普通成员无法上传"},
      {"search results", true, 1, false, L"搜索界面无法上传"},
      {"search results, released on entering", true, 1, true, L"搜索界面无法上传"},
  };
  // The model the controller builds for itself.
  const auto systemModel = std::dynamic_pointer_cast<CMyFolderManager>(ctl->GetFolderManager());
  ASSERT_TRUE(systemModel);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CFileListSourceBase::SetUserRoleReader([role = c.role] { return role; });
    const std::shared_ptr<CMyFolderManager> model =
        c.systemModel ? systemModel : std::make_shared<BrowsableFamilyModel>();
    Bind(model);
    site->answers.clear();
    site->deliveries = 0;
    DropOnList({a}, c.onEntering);
    ASSERT_FALSE(site->answers.empty());
    EXPECT_EQ(site->answers.back().kind, 0);
    EXPECT_EQ(site->answers.back().text, c.text);
    EXPECT_EQ(site->deliveries, 0);
    EXPECT_FALSE(model->GetPendingUploadPaths());
  }
  // Every upload starts with the default folder.
  EXPECT_EQ(emu_->RequestCount("/family/file/createFolder.action"), 0);
  EXPECT_TRUE(NewFamilyFiles().empty());
}

}  // namespace
