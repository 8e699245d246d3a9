// The folder selector, the shared-folder model and the co-share list.
#include <gtest/gtest.h>

#include "core/sorttype.h"
#include "folders/folder_model_test_support.h"
#include "folders/folder_selector.h"
#include "folders/share_folder_manager.h"
#include "folders/share_list_manager.h"

namespace foldertest {
namespace {

// Logs each callback by name, so tests can check order, count and thread, and keeps the received
// lists for a look at their contents.
class SelectorRecorder : public IFolderSelectorListener {
 public:
  void OnGroupSpaceListReceived(std::shared_ptr<PARAM_FOLDERLIST>) override { log.Add("GroupSpaceList"); }
  void OnSubFolderListReceived(std::shared_ptr<PARAM_FOLDERLIST> list) override {
    lists.push_back(list);
    log.Add("SubFolderList");
  }
  void OnSubFolderCreated(std::shared_ptr<PARAM_SUBFOLDERCREATED>) override { log.Add("SubFolderCreated"); }
  EventLog log;
  std::vector<std::shared_ptr<PARAM_FOLDERLIST>> lists;
};

std::vector<std::string> IdsOf(const FileBaseList& list) {
  std::vector<std::string> ids;
  // A null entry shows up as text in a failed comparison instead of crashing the test.
  for (const auto& item : list) ids.push_back(item ? item->id : "<null>");
  return ids;
}

class SelectorTest : public FolderFixture {};

TEST_F(SelectorTest, RootNodeAndFixedAnswers) {
  auto selector = std::make_shared<CMyFolderSelector>();
  auto root = selector->RootFolder();
  ASSERT_TRUE(root && root->name && root->id && root->reservedText4);
  EXPECT_EQ(*root->name, L"全部文件");
  EXPECT_EQ(*root->id, L"");
  EXPECT_FALSE(root->reservedText1);
  // Each call builds a new node, so callers must not compare nodes by pointer.
  EXPECT_NE(selector->RootFolder(), root);
  EXPECT_EQ(selector->GetSubFolderList(root), 0);
  EXPECT_EQ(selector->DoCreateFolder(root, std::make_shared<std::wstring>(L"x")), 0);
  EXPECT_EQ(selector->DoUpload(root, nullptr), 0);
  EXPECT_TRUE(selector->GetSubGroupSpaceFolderList(root));
  // The calls above are answered locally; not one of them may reach the service.
  EXPECT_EQ(emu_->RequestCounts().size(), 0u);
}

TEST_F(SelectorTest, RootListingKeepsItsSpecialEntriesFirst) {
  // The expected orders below rest on this setting, because the selector sorts by the current type
  // and not by one passed in.
  CSortTypeSettingManager::Get().SetSortTypeInfo(SortType_Name, SortOrder_Ascending);
  CMyFolderSelector selector;
  FOLDER_INFO root;
  root.childList = {FolderRecord("-11", "zz group"), FolderRecord("0", "yy"), FolderRecord("35", "b"),
                    FolderRecord("12", "a"), FolderRecord("-2", "c")};
  selector.SortListWithCurType(&root);
  // The entries -11 and 0 lead in spite of their names "zz group" and "yy"; the rest follow by
  // name: a (12), b (35), c (-2). So a negative id alone does not make an entry special, as -2
  // shows.
  EXPECT_EQ(IdsOf(root.childList), (std::vector<std::string>{"-11", "0", "12", "35", "-2"}));

  FOLDER_INFO inner = root;
  // With an id of its own the folder no longer counts as the root, so the same special ids get no
  // preference: a (0), b (35), zz (-11).
  inner.id = "9";
  inner.childList = {FolderRecord("-11", "zz"), FolderRecord("35", "b"), FolderRecord("0", "a")};
  selector.SortListWithCurType(&inner);
  EXPECT_EQ(IdsOf(inner.childList), (std::vector<std::string>{"0", "35", "-11"}));
  // A null folder must be tolerated; returning at all is the check.
  selector.SortListWithCurType(nullptr);
}

TEST_F(SelectorTest, ItsOwnListingArrivesOnTheMainThread) {
  auto selector = std::make_shared<CMyFolderSelector>();
  SelectorRecorder recorder;
  selector->AddListener(&recorder);
  // Asks for the same folder under a different cookie and is waited for first. Had the selector
  // taken that answer as its own, the log would hold two entries instead of one.
  ServiceRecorder other;
  const std::string reports = IdOf("Reports");
  ASSERT_EQ(CFileSystemManager::Get().LoadFolder(reports, other.cookie(), 1, "ASC", 1, -1, false, false, 0, "", 0, ""),
            1);
  ASSERT_TRUE(other.WaitFor("LoadFolder"));
  ASSERT_EQ(CFileSystemManager::Get().LoadFolder(reports, selector.get(), 1, "ASC", 1, -1, false, false, 0, "", 0, ""),
            1);
  ASSERT_TRUE(PumpUntil([&] { return recorder.log.Count("SubFolderList") == 1; }));
  EXPECT_TRUE(recorder.log.AllOn(plat::GetCurrentThreadId()));
  EXPECT_EQ(recorder.log.Names(), std::vector<std::string>{"SubFolderList"});  // the other listing was not its own
  ASSERT_TRUE(recorder.lists[0]->subFolders);
  EXPECT_EQ(recorder.lists[0]->subFolders->size(), 1u);  // Archive only; the files are skipped
  // Called directly with nothing queued, both delivery methods must return without a callback, so
  // the log stays at one entry.
  selector->SubFolderCreated();  // an empty queue tells no one
  selector->GroupSpaceLiseReceived();
  EXPECT_EQ(recorder.log.Names().size(), 1u);
  selector->RemoveListener(&recorder);

  // A selector gone while its listing is on its way.
  emu::FaultRule slow;
  slow.path = "/api/listCompanyFiles.action";
  // The delay keeps the answer on its way while the selector is destroyed below.
  slow.delay_ms = 500;
  emu_->AddFault(slow);
  ASSERT_EQ(CFileSystemManager::Get().LoadFolder(reports, selector.get(), 1, "ASC", 1, -1, false, false, 0, "", 0, ""),
            1);
  selector.reset();
  // A second request for the same folder gives the late answer time to come in before the test
  // ends. No recorder is attached any more, so the check is that the answer does no harm to a
  // destroyed selector.
  ServiceRecorder after;
  ASSERT_EQ(CFileSystemManager::Get().LoadFolder(reports, after.cookie(), 1, "ASC", 1, -1, false, false, 0, "", 0, ""),
            1);
  ASSERT_TRUE(after.WaitFor("LoadFolder"));
  PumpPending();
}

// Pins the values of a model made without a share: the ids are empty strings rather than null
// pointers, while the item list and the action list are null. Callers may dereference the former
// but must test the latter.
TEST_F(SelectorTest, SharedFolderModelAnswersFixedValues) {
  auto model = std::make_shared<CShareFolderManager>();
  ASSERT_TRUE(model->GetCurShareID());
  EXPECT_EQ(*model->GetCurShareID(), L"");
  EXPECT_EQ(*model->GetCurShareRootFolderID(), L"");
  EXPECT_FALSE(model->GetDirectoryItemList());
  EXPECT_EQ(model->GetRootFolderAttribute(), 2);
  EXPECT_EQ(model->GetActions(std::make_shared<IndexList>(IndexList{0}), 0xFFFF), 0u);
  EXPECT_EQ(model->GetFileAtrribute(0), 3);
  Accelerator_RetType ret = 0;
  EXPECT_FALSE(model->GetActionsList(nullptr, 1, ret));
  EXPECT_EQ(model->DoSearchFile(nullptr, 0, false), 1);
  EXPECT_EQ(model->IsSearchFileManager(), 0);
  EXPECT_EQ(model->IsSystemFolder(0), 1);
  model->DoOpenFolder(std::make_shared<std::wstring>(L"5"));  // does nothing
  // Opening a folder on this model must not start a lookup in the shared cloud list manager
  // either.
  EXPECT_FALSE(COpenCloudListManager::Get()->IsRequestRunning());
}

// Gives each outcome its own name, so a test can tell an expired authorisation from any other
// failure.
class ShareListRecorder : public IShareListManagerListener {
 public:
  void OnShareListChanged() override { log.Add("Changed"); }
  void OnShareLoadFolderFailed() override { log.Add("Failed"); }
  void OnCorpInfoExpired() override { log.Add("Expired"); }
  EventLog log;
};

class ShareListTest : public FolderFixture {
 protected:
  void SetUp() override {
    FolderFixture::SetUp();
    manager_ = std::make_shared<CShareListManager>();
    manager_->AddListener(&recorder_);
  }
  void TearDown() override {
    // The manager was given the recorder's address, and recorder_, declared last, is destroyed
    // before manager_; it has to be taken off the list first.
    manager_->RemoveListener(&recorder_);
    FolderFixture::TearDown();
  }
  // The count is the total since the test began, not per call: a second successful update expects
  // 2. A failed ASSERT here leaves only this helper, and the calling test goes on.
  void Update(const char* expected, int count) {
    manager_->DoUpdateShareList();
    ASSERT_TRUE(PumpUntil([&] { return recorder_.log.Count(expected) == count; }));
    EXPECT_TRUE(recorder_.log.AllOn(plat::GetCurrentThreadId()));
  }

  std::shared_ptr<CShareListManager> manager_;
  ShareListRecorder recorder_;
};

TEST_F(ShareListTest, JoinedCoSharesOfTheCurrentCorp) {
  EXPECT_EQ(manager_->GetShareListSize(), 0);
  Update("Changed", 1);
  const std::string query = OnlyQuery("/api/listJoinCorpCoshare.action");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test;
  // further parameters may follow.
  EXPECT_EQ(query.rfind("corpId=500001&getUserName=1&getIconUrl=0&getTotalNum=0&getTotalSize=0", 0), 0u) << query;
  EXPECT_EQ(query.find("pageNum"), std::string::npos);
  ASSERT_EQ(manager_->GetShareListSize(), 1);
  auto item = manager_->GetShareListInRange(0);
  EXPECT_EQ(*item->coshareName, L"Team Share");
  EXPECT_EQ(*item->creatorName, L"demo");
  EXPECT_EQ(*item->fileId, Utf8ToWide(ParentOf("plan.txt")));
  EXPECT_EQ(*item->coshareId, Utf8ToWide(CoshareOf("plan.txt")));
  EXPECT_EQ(item->kind, 1);
  EXPECT_NE(item->createTime, 0);
  // With one entry, index 1 is just past the end and yields null; opening it below does the same.
  EXPECT_FALSE(manager_->GetShareListInRange(1));

  // The call returns a base pointer, so the cast also proves the kind of model. That model must
  // carry the entry's co-share id and, as its root folder, the entry's fileId.
  auto folder = std::dynamic_pointer_cast<CShareFolderManager>(manager_->DoOpenShareFolder(0));
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder->GetCurShareID(), *item->coshareId);
  EXPECT_EQ(*folder->GetCurShareRootFolderID(), *item->fileId);
  EXPECT_FALSE(manager_->DoOpenShareFolder(1));
}

// Fills the list with one entry first, so that each failure has something it could wrongly clear.
TEST_F(ShareListTest, FailuresKeepTheListAndTellWhy) {
  Update("Changed", 1);
  struct Case {
    const char* what;
    std::string body;
    int status;
    const char* expected;
  };
  // The first two report their error in the body of a 200 answer, the third by the HTTP status
  // alone with an empty body.
  const Case cases[] = {
      {"expired corp authorisation", R"({"errorCode":"CorpAuthTimeExpire","errorMsg":"expired"})", 200, "Expired"},
      {"another service error", R"({"errorCode":"PermissionDenied","errorMsg":"no"})", 200, "Failed"},
      {"a server failure", "", 500, "Failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    emu::FaultRule fault;
    fault.path = "/api/listJoinCorpCoshare.action";
    fault.status = c.status;
    fault.body = c.body;
    emu_->AddFault(fault);
    // "Failed" is expected by two cases, so the target is counted from the present total: 0 to 1,
    // then 1 to 2.
    const int before = recorder_.log.Count(c.expected);
    Update(c.expected, before + 1);
    EXPECT_EQ(manager_->GetShareListSize(), 1);
  }
  // Still the one from the first update: a failure must not also report a change.
  EXPECT_EQ(recorder_.log.Count("Changed"), 1);

  // An answer with no entries stores an empty list.
  emu::FaultRule none;
  none.path = "/api/listJoinCorpCoshare.action";
  none.status = 200;
  none.body = R"({"pageNum":1,"pageSize":0,"recordCount":0,"data":[]})";
  emu_->AddFault(none);
  Update("Changed", 2);
  EXPECT_EQ(manager_->GetShareListSize(), 0);
  EXPECT_FALSE(manager_->GetShareListInRange(0));

  // Signed out: nothing is sent and no one is told.
  eRestAPI::SessionManager::Get()->ClearSession();
  // Drops the requests counted so far, so the zero below speaks only of the signed-out call.
  emu_->ResetRequests();
  manager_->DoUpdateShareList();
  PumpPending();
  EXPECT_EQ(emu_->RequestCount("/api/listJoinCorpCoshare.action"), 0);
  // Five in all: the first Changed, one Expired, two Failed and the Changed of the empty list. The
  // signed-out call added none.
  EXPECT_EQ(recorder_.log.Names().size(), 5u);
}

TEST_F(ShareListTest, AnswerForAManagerThatIsGoneIsDropped) {
  emu::FaultRule slow;
  slow.path = "/api/listJoinCorpCoshare.action";
  slow.delay_ms = 500;
  emu_->AddFault(slow);
  manager_->DoUpdateShareList();
  manager_->RemoveListener(&recorder_);
  manager_.reset();
  // Waits until the request has reached the service, so the abandoned answer is really pending
  // when the new manager is made.
  ASSERT_TRUE(PumpUntil([&] { return emu_->RequestCount("/api/listJoinCorpCoshare.action") == 1; }));
  // The lane answers in order: a later request's answer follows the dropped one.
  manager_ = std::make_shared<CShareListManager>();
  manager_->AddListener(&recorder_);
  Update("Changed", 1);
  // The same recorder now listens to the new manager, so a late answer passed on to it would show
  // as a second entry.
  EXPECT_EQ(recorder_.log.Names(), std::vector<std::string>{"Changed"});
}

}  // namespace
}  // namespace foldertest
