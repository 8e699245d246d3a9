// The test host of the cloud file list with a scripted folder: the lists
// fill from the model in both view modes and a screen of each is kept.
#include "app/shared/folder_host_test_support.h"

#include <memory>

#include "app/app_test_support.h"
#include "app/shared/scripted_folder_model_test_support.h"

namespace {

using namespace DuiLib;
using listtest::MakeItem;
using listtest::ScriptedFolderModel;

// Shows that the host window and the view stack work with no folder controller: nothing calls Host
// here, so the test does the binding steps itself.
class FolderHostTest : public apptest::ShellTest {
 protected:
  void SetUp() override {
    apptest::ShellTest::SetUp();
    plat::UseFixedTextMetrics();
    // The view controller is a singleton that outlives each test. It is cleared before Open
    // because creating the window calls Init on it with the new window's tab.
    CListViewController::GetInstance().Reset();
    host = std::make_unique<listtest::FolderHostWindow>();
    ASSERT_TRUE(host->Open());
  }
  void TearDown() override {
    // Runs while the window still exists, since Init gave the singleton a tab control that belongs
    // to this window's layout.
    CListViewController::GetInstance().Reset();
    host.reset();
    apptest::ShellTest::TearDown();
  }
  // A folder with two folders and files of several kinds.
  static std::shared_ptr<ScriptedFolderModel> Folder() {
    auto model = std::make_shared<ScriptedFolderModel>(L"root", L"全部文件");
    const std::wstring skin = apptest::ProgramSkin();
    // Icon and tile are given relative to the program's skin folder and stored as full paths, so
    // "common/file.png" becomes skin + "/common/file.png".
    auto item = [&](const std::wstring& name, const std::wstring& id, bool folder, uint64_t size,
                    const std::wstring& icon, const std::wstring& tile) {
      auto i = MakeItem(name, id, folder, size, 1700000000);
      i->iconPath = std::make_shared<std::wstring>(skin + L"/" + icon);
      i->previewPath = std::make_shared<std::wstring>(skin + L"/" + tile);
      return i;
    };
    model->items = {
        item(L"照片", L"101", true, 0, L"common/folder.png", L"controls/tile_folder.png"),
        item(L"工作文档", L"102", true, 0, L"common/folder.png", L"controls/tile_folder.png"),
        item(L"海边.jpg", L"103", false, 2345678, L"common/file_pic.png", L"controls/tile_photo.png"),
        item(L"报告.docx", L"104", false, 45678, L"common/file_doc.png", L"controls/tile_doc.png"),
        item(L"notes.txt", L"105", false, 321, L"common/file.png", L"controls/tile_doc.png"),
    };
    return model;
  }

  std::unique_ptr<listtest::FolderHostWindow> host;
};

// The first half relies on the stack starting in the detail view, as it never switches to it.
TEST_F(FolderHostTest, ListsFillFromTheModelInBothModes) {
  CListViewController& views = CListViewController::GetInstance();
  auto model = Folder();
  views.SetFolderManager(model);
  ASSERT_EQ(views.GetCurrentView()->GetFolderManager(), model);
  CListUIEx* detail = views.GetCurDetailList();
  CIConListUIEx* icon = views.GetCurIconList();
  ASSERT_NE(detail, nullptr);
  ASSERT_NE(icon, nullptr);
  // The source learns its count before the list is attached to it; the five scripted items are
  // what GetItemCount reports below.
  views.GetCurrentView()->GetDetailSource()->SetItemCount(model->GetItemListSize());
  detail->SetListDataSource(views.GetCurrentView()->GetDetailSource(), true);
  host->GetPaintManager().UpdateLayout();
  plat::testing::Pump();
  EXPECT_EQ(detail->GetItemCount(), 5);
  EXPECT_TRUE(apptest::SaveScreenWithRealText(host->GetHWND(), "folder-host-detail"));

  // Mode 1 is the icon view. It has a source of its own, so count and binding are repeated for it.
  views.GetCurrentView()->SwitchViewMode(1);
  views.GetCurrentView()->GetIconSource()->SetItemCount(model->GetItemListSize());
  icon->SetListDataSource(views.GetCurrentView()->GetIconSource(), true);
  host->GetPaintManager().UpdateLayout();
  plat::testing::Pump();
  EXPECT_TRUE(icon->IsVisible());
  EXPECT_TRUE(apptest::SaveScreenWithRealText(host->GetHWND(), "folder-host-icons"));
}

}  // namespace
