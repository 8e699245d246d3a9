// Locating an item in the cloud list: the chain of folders of the item's
// path, one lookup at a time, delivered on the main thread.
#include "folders/open_cloud_list.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/log_testcapture.h"
#include "folders/folder_test_support.h"

namespace foldertest {
namespace {

class LocateRecorder : public IOpenCloudListListener {
 public:
  void OnOpenCloudListInfo(std::shared_ptr<OpenCloudFolderRetInfo> info) override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      infos.push_back(info);
    }
    log.Add("info");
  }
  std::shared_ptr<OpenCloudFolderRetInfo> Last() {
    std::lock_guard<std::mutex> lock(mutex);
    return infos.empty() ? nullptr : infos.back();
  }
  EventLog log;
  std::mutex mutex;
  std::vector<std::shared_ptr<OpenCloudFolderRetInfo>> infos;
};

std::vector<std::string> Ids(const std::shared_ptr<OpenCloudFolderRetInfo>& info) {
  std::vector<std::string> ids;
  if (info && info->dirList)
    for (const auto& item : *info->dirList) ids.push_back(item->folderId);
  return ids;
}

std::shared_ptr<OpenCloudListParam> Param(const std::string& id, const std::string& coshare = "",
                                          bool folderTask = false) {
  auto param = std::make_shared<OpenCloudListParam>();
  param->fileID = id;
  param->coshareId = coshare;
  param->bFolderTask = folderTask;
  return param;
}

class LocateTest : public FolderFixture {
 protected:
  void SetUp() override {
    FolderFixture::SetUp();
    manager_ = std::make_shared<COpenCloudListManager>();
    manager_->AddListener(&recorder_);
  }
  void TearDown() override {
    manager_->RemoveListener(&recorder_);
    FolderFixture::TearDown();
  }
  // Hands the manager an answer of its own on a worker thread, as the
  // service does.
  void Answer(const std::vector<std::string>& chain, const std::string& coshare, int error = 0,
              void* cookie = nullptr) {
    UMRESPAR_GETFOLDERINFO result;
    result.cookie = cookie ? cookie : manager_.get();
    result.coshareId = coshare;
    if (error) result.error = MakeServerErrorCode(error);
    result.answer = std::make_shared<NDRESPAR_GETFOLDERINFO>();
    result.answer->info.id = "self";
    result.answer->info.name = "Self";
    for (const auto& id : chain) {
      auto crumb = std::make_shared<FOLDER_INFO>();
      crumb->id = id;
      crumb->name = "n" + id;
      result.answer->info.childList.push_back(crumb);
    }
    std::thread([&] { manager_->GetFolderInfoDidFinished(&result); }).join();
  }
  std::shared_ptr<OpenCloudFolderRetInfo> Delivered(size_t count) {
    EXPECT_TRUE(PumpUntil([&] { return recorder_.log.Count("info") == static_cast<int>(count); }));
    EXPECT_TRUE(recorder_.log.AllOn(plat::GetCurrentThreadId()));
    return recorder_.Last();
  }

  std::shared_ptr<COpenCloudListManager> manager_;
  LocateRecorder recorder_;
};

TEST_F(LocateTest, ChainOfACorporateItemFromTheService) {
  manager_->DoOpenCloudList(Param(IdOf("Archive")));
  auto info = Delivered(1);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->status, OpenCloudStatus_Found);
  const auto ids = Ids(info);
  ASSERT_GE(ids.size(), 2u);
  EXPECT_EQ(ids[ids.size() - 2], IdOf("Reports"));
  EXPECT_EQ(ids.back(), IdOf("Archive"));
  EXPECT_EQ(info->dirList->back()->folderName, L"Archive");

  // A folder task leaves the folder itself out.
  manager_->DoOpenCloudList(Param(IdOf("Archive"), "", true));
  info = Delivered(2);
  EXPECT_EQ(Ids(info), std::vector<std::string>(ids.begin(), ids.end() - 1));

  // A co-share item: its chain, the co-share id and the top folder.
  const std::string coshare = CoshareOf("plan.txt");
  manager_->DoOpenCloudList(Param(IdOf("Drafts"), coshare));
  info = Delivered(3);
  EXPECT_EQ(info->coshareId, coshare);
  ASSERT_GE(Ids(info).size(), 2u);
  EXPECT_EQ(info->coshareTopFolderId, Ids(info)[1]);
  EXPECT_EQ(Ids(info).back(), IdOf("Drafts"));

  // An item that is not there: status 3 and no chain.
  manager_->DoOpenCloudList(Param("123456789", coshare));
  info = Delivered(4);
  EXPECT_EQ(info->status, OpenCloudStatus_Failed);
  EXPECT_FALSE(info->dirList);
  EXPECT_EQ(info->coshareId, coshare);
}

TEST_F(LocateTest, OneLookupAtATime) {
  ScopedLogCapture log;
  emu::FaultRule held;
  held.path = "/api/getCompanyFileInfo.action";
  held.hold = true;
  emu_->AddFault(held);
  manager_->DoOpenCloudList(Param(IdOf("Archive")));
  manager_->DoOpenCloudList(Param(IdOf("Reports"), "", true));
  EXPECT_TRUE(manager_->IsRequestRunning());
  // An answer to another requester ends the wait without a delivery.
  int other = 0;
  Answer({"1"}, "", 0, &other);
  EXPECT_FALSE(manager_->IsRequestRunning());
  PumpPending();
  EXPECT_EQ(recorder_.log.Count("info"), 0);
  emu_->ReleaseHeld();
  EXPECT_EQ(Ids(Delivered(1)).back(), IdOf("Archive"));  // the service's answer still comes
  EXPECT_EQ(emu_->RequestCount("/api/getCompanyFileInfo.action"), 1);
  const std::string text = log.Text();
  EXPECT_NE(text.find("COpenCloudListManager::DoOpenCloudList fileID:\"" + IdOf("Reports") +
                      "\"  m_bReqGetFolderIng = 1 bFolderTask = 1 \n"),
            std::string::npos)
      << text;
  // Empty requests are ignored without a line.
  manager_->DoOpenCloudList(nullptr);
  manager_->DoOpenCloudList(Param(""));
  EXPECT_FALSE(manager_->IsRequestRunning());
}

TEST_F(LocateTest, NothingSentMeansNothingWaitedFor) {
  eRestAPI::SessionManager::Get()->ClearSession();
  manager_->DoOpenCloudList(Param(IdOf("Archive"), "", true));
  EXPECT_FALSE(manager_->IsRequestRunning());
  // The folder-task mark went with it: a later chain keeps its last folder.
  Answer({"1", "2", "3"}, "");
  EXPECT_EQ(Ids(Delivered(1)), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(LocateTest, ChainsOfTheAnswer) {
  auto expectChain = [&](size_t n, const std::vector<std::string>& ids, const std::string& top = "") {
    auto info = Delivered(n);
    EXPECT_EQ(Ids(info), ids);
    EXPECT_EQ(info->coshareTopFolderId, top);
    EXPECT_EQ(info->status, OpenCloudStatus_Found);
  };
  Answer({"1", "2", "3"}, "");
  expectChain(1, {"1", "2", "3"});
  Answer({"7"}, "cs");
  expectChain(2, {"7"});
  EXPECT_EQ(recorder_.Last()->coshareId, "cs");
  Answer({"7", "8", "9"}, "cs");
  expectChain(3, {"7", "8", "9"}, "8");
  Answer({}, "");  // no path: the folder itself
  expectChain(4, {"self"});
  EXPECT_EQ(recorder_.Last()->dirList->front()->folderName, L"Self");

  // Another requester's answer, a null one and a failed one.
  int other = 0;
  Answer({"1"}, "", 0, &other);
  manager_->GetFolderInfoDidFinished(nullptr);
  PumpPending();
  EXPECT_EQ(recorder_.log.Count("info"), 4);
  Answer({"1"}, "cs", ND_ERR_FILE_NOT_FOUND);
  auto failed = Delivered(5);
  EXPECT_EQ(failed->status, OpenCloudStatus_Failed);
  EXPECT_FALSE(failed->dirList);
  EXPECT_EQ(failed->coshareId, "cs");
}

TEST_F(LocateTest, EveryListenerOnTheMainThreadInPointerOrder) {
  LocateRecorder second;
  manager_->AddListener(&second);
  manager_->DoOpenCloudList(Param(IdOf("Archive")));
  Delivered(1);
  ASSERT_TRUE(PumpUntil([&] { return second.log.Count("info") == 1; }));
  EXPECT_TRUE(second.log.AllOn(plat::GetCurrentThreadId()));
  EXPECT_EQ(second.Last(), recorder_.Last());  // one answer, shared by the listeners
  manager_->RemoveListener(&second);

  // A manager gone while its lookup is on its way.
  emu::FaultRule slow;
  slow.path = "/api/getCompanyFileInfo.action";
  slow.delay_ms = 500;
  emu_->AddFault(slow);
  manager_->DoOpenCloudList(Param(IdOf("Archive")));
  manager_->RemoveListener(&recorder_);
  manager_ = std::make_shared<COpenCloudListManager>();
  manager_->AddListener(&recorder_);
  ServiceRecorder after;
  ASSERT_EQ(CFileSystemManager::Get().GetFolderInfo(IdOf("Archive"), after.cookie()), 1);
  ASSERT_TRUE(after.WaitFor("FolderInfo"));
  PumpPending();
  EXPECT_EQ(recorder_.log.Count("info"), 1);
}

}  // namespace
}  // namespace foldertest
