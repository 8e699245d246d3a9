// The corporate file list's controller in a headless window: the controls
// it finds, the list it asks for, and what a list change of its own model
// does to the sort state, the path bar and the back button.
#include "app/enterprise/corp_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/shared/list_view_controller.h"
#include "core/strutil.h"
#include "folders/folder_model_test_support.h"
#include "kitext/register.h"
#include "kitext/url_bar.h"
#include "platform/win/test_support.h"

namespace {

using namespace DuiLib;

const wchar_t* CorpPageLayout() {
  return LR"(<Window size="760,420">
  <VerticalLayout bkcolor="#FFFFFFFF">
    <HorizontalLayout height="36" childpadding="4">
      <Button name="backbtn" text="‹" width="30"/>
      <Button name="corpbackbtn" text="‹" width="30"/>
      <Button name="corpuploadbtn" text="上传" width="50"/>
      <Button name="corpcreatefolderbtn" text="新建" width="50"/>
      <Button name="corpdownloadbtn" text="下载" width="50"/>
      <Button name="corprenamebtn" text="重命名" width="50"/>
      <Button name="corparchivedbtn" text="归档" width="50"/>
      <Button name="corpdeletebtn" text="删除" width="50"/>
      <Button name="corprefreshbtn" text="刷新" width="50"/>
      <Button name="corpfilterbtn" text="筛选" width="50"/>
      <Button name="corpviewmode" text="视图" width="50"/>
      <Edit name="corpsearchedit" width="120"/>
      <Button name="corpsearchbtn" text="搜索" width="40"/>
    </HorizontalLayout>
    <TabLayout name="switchmode">
      <VerticalLayout>
        <URLBar name="dirlab" height="30" width="420"/>
        <TabLayout name="action_tips_page" height="30">
          <Label name="tips_select"/>
          <Label name="tips_normal"/>
          <Label name="tips_failed"/>
        </TabLayout>
      </VerticalLayout>
      <VerticalLayout name="otherpage"/>
    </TabLayout>
    <VerticalLayout name="filelistLoading" visible="false" height="10"/>
    <HorizontalLayout name="movebkloading" visible="false" height="10"/>
  </VerticalLayout>
</Window>)";
}

// A view stack of the test's own, so the program's stays untouched.
class TestViews : public CListViewController {};

// A corporate model over a breadcrumb, with a root attribute of the test's choosing.
class CorpModel : public foldertest::ProbeFolderManager {
 public:
  CorpModel(std::vector<std::wstring> levels, int sortType, int sortOrder, int root)
      : ProbeFolderManager(Levels(levels), nullptr, "1", "", static_cast<SortType>(sortType),
                           static_cast<SortOrder>(sortOrder)),
        m_root(root) {}
  FileAttribute GetRootFolderAttribute() override { return m_root; }

 private:
  static std::shared_ptr<DirItemList> Levels(const std::vector<std::wstring>& names) {
    auto list = std::make_shared<DirItemList>();
    for (const std::wstring& name : names) {
      auto item = std::make_shared<_dirItem>();
      item->folderId = std::to_string(list->size() + 1);
      item->folderName = name;
      list->push_back(item);
    }
    return list;
  }
  const int m_root;
};

class CorpControllerTest : public apptest::ShellTest {
 protected:
  void SetUp() override {
    apptest::ShellTest::SetUp();
    RegisterKitextControls();
    ASSERT_TRUE(host.Open(760, 420));
    controller.SetPaintManager(&host.Pm());
    controller.SetListViews(&views);
  }
  std::vector<std::wstring> PathBar() {
    std::vector<std::wstring> out;
    auto* bar = static_cast<CURLBar*>(host.Find(L"dirlab"));
    for (int i = 0; bar && i < bar->GetCount(); ++i) out.push_back(bar->GetItemAt(i)->GetText().str());
    return out;
  }

  apptest::LayoutHost host{CorpPageLayout(), L"LumoraCorpPageHostWnd"};
  TestViews views;
  CCorpController controller;
};

TEST_F(CorpControllerTest, InitFindsTheTwentyControlsAndAsksAPersonalModelForItsList) {
  auto personal = std::make_shared<CorpModel>(std::vector<std::wstring>{L"企业空间"}, 1, 0, 1);
  controller.SetFolderManager(personal);
  controller.init();
  for (std::size_t i = 0; i < CCorpController::kControlNames.size(); ++i) {
    ASSERT_NE(controller.GetControl(i), nullptr) << WideToUtf8(CCorpController::kControlNames[i]);
    EXPECT_EQ(controller.GetControl(i), host.Find(CCorpController::kControlNames[i]));
  }
  EXPECT_EQ(personal->calls, (std::vector<std::string>{"UpdateFileList 0"}));
  // A shared-folder model is not asked.
  auto shared = std::make_shared<CorpModel>(std::vector<std::wstring>{L"共享"}, 1, 0, 2);
  controller.SetFolderManager(shared);
  controller.init();
  EXPECT_TRUE(shared->calls.empty());
}

TEST_F(CorpControllerTest, AListChangeOfItsModelSortsBindsAndRebuildsThePathBar) {
  auto model = std::make_shared<CorpModel>(std::vector<std::wstring>{L"企业空间", L"", L"设计稿"}, 2, 1, 1);
  controller.SetFolderManager(model);
  controller.init();
  controller.OnItemListChanged(model);
  EXPECT_EQ(views.GetSortType(), 2);
  EXPECT_EQ(views.GetSortOrder(), 1);
  // Unnamed levels are left out; the last name is the current folder.
  EXPECT_EQ(PathBar(), (std::vector<std::wstring>{L"企业空间", L"设计稿"}));
  EXPECT_EQ(controller.GetCurrentFolderName(), L"设计稿");
  EXPECT_TRUE(host.Find(L"backbtn")->IsVisible());
  // The sort icon follows only a change of the model's sort choice.
  views.SetSortIcon(3, 0);
  controller.OnItemListChanged(model);
  EXPECT_EQ(views.GetSortType(), 3);
  model->SetSortType(SortType_Name);
  controller.OnItemListChanged(model);
  EXPECT_EQ(views.GetSortType(), 1);

  // Another model's change is not this page's.
  auto other = std::make_shared<CorpModel>(std::vector<std::wstring>{L"别处"}, 1, 0, 1);
  controller.OnItemListChanged(other);
  EXPECT_EQ(PathBar(), (std::vector<std::wstring>{L"企业空间", L"设计稿"}));
  EXPECT_TRUE(host.Find(L"backbtn")->IsVisible());

  // At the top level the back button goes.
  auto top = std::make_shared<CorpModel>(std::vector<std::wstring>{L"企业空间"}, 1, 0, 1);
  controller.SetFolderManager(top);
  controller.OnItemListChanged(top);
  EXPECT_EQ(PathBar(), (std::vector<std::wstring>{L"企业空间"}));
  EXPECT_FALSE(host.Find(L"backbtn")->IsVisible());

  // On another page of "switchmode" the path bar stays as it is.
  static_cast<CTabLayoutUI*>(host.Find(L"switchmode"))->SelectItem(1);
  auto deeper = std::make_shared<CorpModel>(std::vector<std::wstring>{L"企业空间", L"合同"}, 1, 0, 1);
  controller.SetFolderManager(deeper);
  controller.OnItemListChanged(deeper);
  EXPECT_EQ(PathBar(), (std::vector<std::wstring>{L"企业空间"}));
  EXPECT_EQ(controller.GetCurrentFolderName(), L"企业空间");
}

}  // namespace
