#include "transfer/uimodel/trans_ui_manager.h"

#include <gtest/gtest.h>

#include "core/action_counter.h"

namespace {

TEST(TransUIManagerStandIn, TakesUploadListsAndCountsTheirPaths) {
  std::shared_ptr<CTransUIManager> model = CTransUIManager::GetTransUIManager();
  ASSERT_TRUE(model);
  EXPECT_EQ(model, CTransUIManager::GetTransUIManager());
  // The folder models find the same model through their hand-over.
  EXPECT_EQ(GetTransUploadCreator().get(), static_cast<ITransUploadTaskCreator*>(model.get()));
  model->ClearUploadCalls();
  const int32_t before = CActionTaskRegistry::Get().GetActionTaskCount(0);

  model->CreateUploadTask(nullptr, "7", "");
  EXPECT_TRUE(model->GetUploadCalls().empty());
  EXPECT_EQ(CActionTaskRegistry::Get().GetActionTaskCount(0), before);

  auto paths = std::make_shared<UploadPathList>();
  paths->push_back(std::make_shared<std::wstring>(L"/a"));
  paths->push_back(std::make_shared<std::wstring>(L"/b"));
  paths->push_back(std::make_shared<std::wstring>(L"/c"));
  model->CreateUploadTask(paths, "7", "share");
  ASSERT_EQ(model->GetUploadCalls().size(), 1u);
  EXPECT_EQ(model->GetUploadCalls()[0].paths, paths);
  EXPECT_EQ(model->GetUploadCalls()[0].folderId, "7");
  EXPECT_EQ(model->GetUploadCalls()[0].shareFolderId, "share");
  EXPECT_EQ(CActionTaskRegistry::Get().GetActionTaskCount(0), before + 3);
  for (int i = 0; i < 3; ++i) CActionTaskRegistry::Get().ReleaseActionTask(0);
  model->ClearUploadCalls();
}

}  // namespace
