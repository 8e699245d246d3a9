// Boxes asked for inside a listener call run after it returns.
#include "app/shared/deferred_message_box.h"

#include <functional>
#include <memory>
#include <vector>

#include "app/app_test_support.h"
#include "app/shared/scripted_folder_model_test_support.h"
#include "folders/folder_listener_ignore.h"
#include "kitext/wnd_fram.h"
#include "platform/kit/test_kit.h"

namespace {

class BoxAsker : public CFolderManagerListenerIgnore {
 public:
  void OnItemListChanged(std::shared_ptr<IFolderManager>) override {
    PostMessageBox({owner, L"移动", L"3 个项目移动失败，请稍后再试。 ", 2}, [this](int r) { results.push_back(r); });
    insideCall = false;
  }

  plat::HWND owner = nullptr;
  bool insideCall = true;
  std::vector<int> results;
};

class DeferredBoxTest : public apptest::ShellTest {
 protected:
  void TearDown() override {
    SetMessageBoxAnswerer({});
    apptest::ShellTest::TearDown();
  }
};

TEST_F(DeferredBoxTest, ABoxAskedInsideAListenerCallRunsAfterIt) {
  kittest::KitWindow owner(LR"(<Window size="200,100"><Control/></Window>)");
  ASSERT_TRUE(owner.Open());
  struct Case {
    const char* what;
    bool withOwner, ownerGone;
    int answer;
  };
  const Case cases[] = {
      {"owned by the host", true, false, 1},
      {"an unbound controller has no owner", false, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto model = std::make_shared<listtest::ScriptedFolderModel>();
    BoxAsker asker;
    asker.owner = c.withOwner ? owner.GetHWND() : nullptr;
    model->AddListener(&asker);
    std::vector<MessageBoxRequest> shown;
    bool callReturned = false;
    SetMessageBoxAnswerer([&](const MessageBoxRequest& r) {
      EXPECT_TRUE(callReturned);
      EXPECT_FALSE(asker.insideCall);
      shown.push_back(r);
      return c.answer;
    });
    model->RaiseListChanged();
    callReturned = true;
    EXPECT_TRUE(shown.empty());
    plat::testing::Pump();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].owner, asker.owner);
    EXPECT_EQ(shown[0].title, L"移动");
    EXPECT_EQ(shown[0].buttonKind, 2);
    EXPECT_EQ(asker.results, std::vector<int>{c.answer});
  }
}

TEST_F(DeferredBoxTest, AnOwnerGoneBeforeTheBoxRunsIsDropped) {
  auto owner = std::make_unique<kittest::KitWindow>(LR"(<Window size="200,100"><Control/></Window>)");
  ASSERT_TRUE(owner->Open());
  std::vector<MessageBoxRequest> shown;
  SetMessageBoxAnswerer([&](const MessageBoxRequest& r) {
    shown.push_back(r);
    return 1;
  });
  ASSERT_TRUE(PostMessageBox({owner->GetHWND(), L"提示", L"转存成功", 2}));
  owner.reset();
  plat::testing::Pump();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].owner, nullptr);
}

TEST_F(DeferredBoxTest, WithoutAnswererTheProgramsBoxIsShown) {
  // A message posted after the box's own runs inside the box's modal loop.
  kittest::KitWindow clicker(LR"(<Window size="10,10"><Control/></Window>)");
  ASSERT_TRUE(clicker.Open());
  clicker.hook = [](plat::UINT msg, plat::WPARAM, plat::LPARAM, plat::LRESULT*) {
    if (msg != plat::WM_APP + 5) return false;
    plat::HWND box = apptest::FindByClass(L"MessageBoxWnd");
    EXPECT_NE(box, nullptr);
    if (!box) return true;
    EXPECT_EQ(apptest::TextOf(box, L"information"), L"删除成功");
    plat::SendMessageW(box, plat::WM_HOTKEY, DuiLib::kHotKeyEnter, 0);
    return true;
  };
  int result = 0;
  ASSERT_TRUE(PostMessageBox({nullptr, L"删除", L"删除成功", 2}, [&](int r) { result = r; }));
  plat::PostMessageW(clicker.GetHWND(), plat::WM_APP + 5, 0, 0);
  plat::testing::Pump();
  EXPECT_EQ(result, 1);
}

}  // namespace
