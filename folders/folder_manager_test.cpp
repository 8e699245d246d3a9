// The folder model base and the family model: queries, sort changes, the
// reports of thumbnail results on the main thread, the thumbnail-info tasks,
// the default upload folder and the action masks.
#include "folders/my_folder_manager.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "account/login_manager.h"
#include "core/task_runner.h"
#include "folders/folder_model_test_support.h"
#include "folders/thumbnail_tasks.h"
#include "net/file_list_cache.h"
#include "preview/picture_preview.h"
#include "preview/thumbnail_manager.h"
#include "transfer/db/db_action_queue.h"
#include "transfer/uimodel/trans_ui_manager.h"

namespace foldertest {
namespace {

// These two constants bracket the user's part of a default folder name: for the remark name "Mum"
// a test expects kFromUtf8, then "Mum", then kComputerUtf8, with nothing between them. With an
// empty user's part the two simply meet.
const char kFromUtf8[] = "\xE6\x9D\xA5\xE8\x87\xAA";        // 来自
const char kComputerUtf8[] = "\xE7\x9A\x84\xE7\x94\xB5\xE8\x84\x91";  // 的电脑

// Tests address these children by position, so their order matters: position 0 is folder 10,
// position 1 is file 11 and position 2 is file 12. Moving or adding a record changes the expected
// ranges and indexes below.
FileBaseList ThreeChildren() {
  return {FolderRecord("10", "Docs"), FileRecord("11", "a.jpg", 1), FileRecord("12", "b.docx", 4)};
}

// The model is built through make_shared on purpose: reports fired on a worker thread reach the
// listeners only for a model that a shared pointer owns. The folder record has id "1", which the
// cache test uses to find its file.
std::shared_ptr<ProbeFolderManager> ModelOver(const FileBaseList& children, const std::string& start = "",
                                              SortType type = SortType_Name, SortOrder order = SortOrder_Ascending) {
  return std::make_shared<ProbeFolderManager>(nullptr, FolderWith("1", children), start, "", type, order);
}

// Keeps the background pool's runner busy until released.
class RunnerGate : public CReactorTask {
 public:
  // Returns only once Run has been entered on the pool's runner. Whatever a test posts afterwards
  // therefore queues up behind the gate, which makes "two requests before the runner gets to them"
  // a certain order instead of a race.
  static std::shared_ptr<RunnerGate> Close() {
    // The constructor is private, so make_shared could not call it; the pointer is built from a
    // plain new inside the class.
    auto gate = std::shared_ptr<RunnerGate>(new RunnerGate());
    gate->SetRunnerPool(GetTaskRunnerPoolTable().GetPool(16));
    gate->PostEvent(1, 0);
    std::unique_lock<std::mutex> lock(gate->mutex_);
    // The predicate covers the case where Run set entered_ before this thread began to wait;
    // without it that notification would be lost and the wait could last for ever.
    gate->cond_.wait(lock, [&] { return gate->entered_; });
    return gate;
  }
  // A test has to call this before it waits for the background pool, since Run keeps the runner
  // occupied until open_ is set.
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cond_.notify_all();
  }

 protected:
  // Run first tells Close that it has started and then sleeps until Open. Waiting releases mutex_,
  // which lets both of them take it meanwhile. One condition variable serves both directions, so
  // each side checks its own flag and notifies all waiters. The empty error code reports success.
  std::error_code Run(std::uint64_t) override {
    std::unique_lock<std::mutex> lock(mutex_);
    entered_ = true;
    cond_.notify_all();
    cond_.wait(lock, [&] { return open_; });
    return {};
  }

 private:
  RunnerGate() = default;
  std::mutex mutex_;
  std::condition_variable cond_;
  bool entered_ = false;
  bool open_ = false;
};

// Waits for pool 16, the same one RunnerGate occupies and the one the thumbnail-info walks run on.
// Tests call it before they read walk counts or recorded requests, because those are written on
// the runner.
bool WaitForBackgroundPool() { return WaitForRunnerPool(GetTaskRunnerPoolTable().GetPool(16)); }

// Adds a fresh start for the thumbnail manager and the transfer manager to the common fixture.
// Both are reached through global accessors and outlive a single test, so calls recorded by an
// earlier test would otherwise be counted in a later one.
class FolderModelTest : public FolderFixture {
 protected:
  void SetUp() override {
    FolderFixture::SetUp();
    CThumbnailManager::Get().Reset();
    CTransUIManager::GetTransUIManager()->ClearUploadCalls();
  }
  void TearDown() override {
    // Comes before the base teardown, so that a walk still queued or running finishes while the
    // fixture it relies on is still in place.
    WaitForBackgroundPool();
    FolderFixture::TearDown();
  }
};

TEST_F(FolderModelTest, QueriesOverTheCurrentFolder) {
  auto model = ModelOver(ThreeChildren());
  EXPECT_EQ(model->GetItemListSize(), 3);
  struct Range {
    int first, last;
    std::vector<std::wstring> ids;
  };
  // Both ends of a range are inclusive and are clamped to the children: -5..100 over three
  // children becomes 0..2 and gives all of them, 0..0 gives one item, and 2..1, with its ends
  // reversed, gives none.
  for (const Range& r : {Range{-5, 100, {L"10", L"11", L"12"}}, Range{2, 1, {}}, Range{0, 0, {L"10"}},
                         Range{1, 2, {L"11", L"12"}}}) {
    auto items = model->GetItemListInRange(r.first, r.last);
    ASSERT_TRUE(items) << r.first << ".." << r.last;  // an empty vector, never an empty pointer
    std::vector<std::wstring> ids;
    for (const auto& item : *items) ids.push_back(*item->id);
    EXPECT_EQ(ids, r.ids) << r.first << ".." << r.last;
  }
  EXPECT_EQ(*model->GetFileID(1), L"11");
  // A position outside the children yields an empty string and not a null pointer, so callers may
  // dereference the result without checking it. The same holds below for a model without a folder.
  EXPECT_EQ(*model->GetFileID(-1), L"");
  EXPECT_EQ(*model->GetFileID(3), L"");
  EXPECT_EQ(*model->GetCurrentFolderItem()->id, L"1");
  // Repeated calls hand out the same record, not a new copy for each caller.
  EXPECT_EQ(model->GetCurFolderInfoPtr(), model->GetCurFolderInfoPtr());
  EXPECT_EQ(model->GetRootFolderAttribute(), 1);
  // Position 7 has no child here, yet the query still answers with a fixed value instead of
  // failing.
  EXPECT_EQ(model->GetFileAtrribute(7), 3);
  EXPECT_FALSE(model->IsFiliterFile());
  EXPECT_FALSE(model->IsLocalSearch());
  EXPECT_EQ(model->IsSrvDataUpdated(), 0);
  EXPECT_EQ(model->CancelCreateFolder(), 0);  // the head is no placeholder
  // Clears what building the model and the queries above may have recorded, so the next check sees
  // only the effect of the negative index.
  CThumbnailManager::Get().Reset();
  model->SetCurrentFileTopIndex(-1);
  EXPECT_TRUE(CThumbnailManager::Get().GetCalls().empty());
  // A negative index is dropped before it reaches the thumbnail manager, but there is no upper
  // check: 5 is passed on as the request cursor although the folder has three children.
  model->SetCurrentFileTopIndex(5);
  EXPECT_EQ(CThumbnailManager::Get().GetRequestCursor(), 5);

  // A placeholder at the head is dropped.
  auto placeholder = FolderRecord("0", "new");
  // This flag, and not the id or the name, is set here to mark the record as a placeholder.
  // CancelCreateFolder answers 1 when it removed one, leaving one of the two children.
  placeholder->isNewItem = true;
  auto withPlaceholder = ModelOver({placeholder, FolderRecord("10", "Docs")});
  EXPECT_EQ(withPlaceholder->CancelCreateFolder(), 1);
  EXPECT_EQ(withPlaceholder->GetItemListSize(), 1);

  // The system's own models have no current folder.
  auto empty = std::make_shared<CMyFolderManager>(SortType_Name, SortOrder_Ascending, "");
  EXPECT_EQ(empty->GetItemListSize(), 0);
  // Without a folder the range query returns a null pointer, whereas a folder with nothing in the
  // range returns an empty vector. Callers have to check for null before they look at the size.
  EXPECT_FALSE(empty->GetItemListInRange(0, 10));
  EXPECT_FALSE(empty->GetCurrentFolderItem());
  EXPECT_FALSE(empty->GetCurFolderInfoPtr());
  EXPECT_EQ(*empty->GetFileID(0), L"");
  EXPECT_EQ(empty->CancelCreateFolder(), 0);
  EXPECT_FALSE(empty->LoopReqThumbnailInfo());
}

// Choosing the type already in use flips the order; choosing another type stores it. The probe
// records the virtual calls this leads to instead of carrying them out, so the test can compare
// their sequence.
TEST_F(FolderModelTest, SortChangesFlipTheOrderOrTakeTheNewType) {
  auto model = std::make_shared<ProbeFolderManager>(SortType_Type, SortOrder_Ascending, "");
  EXPECT_EQ(model->GetSortType(), SortType_Name);  // type 4 is kept as 1
  // The constructor stored type 4 as 1, so this counts as choosing the current type again and
  // turns ascending into descending. The next call turns it back.
  model->SetSortType(SortType_Name);
  EXPECT_EQ(model->GetSortOrder(), SortOrder_Descending);
  model->SetSortType(SortType_Name);
  EXPECT_EQ(model->GetSortOrder(), SortOrder_Ascending);
  model->SetSortType(SortType_Type);
  // The mapping from 4 to 1 belongs to the constructor alone: SetSortType keeps type 4 as given.
  EXPECT_EQ(model->GetSortType(), SortType_Type);
  EXPECT_EQ(model->GetSortOrder(), SortOrder_Ascending);
  EXPECT_EQ(model->calls, (std::vector<std::string>{"UpdateFileList 0", "UpdateFileList 0", "UpdateFileList 0"}));

  // With the search start folder there is no folder list to reload. The model stops the running
  // search and starts it again, in that order, and UpdateFileList is not called.
  auto search = std::make_shared<ProbeFolderManager>(SortType_Name, SortOrder_Ascending, kSearchFolderId);
  search->SetSortType(SortType_Size);
  EXPECT_EQ(search->calls, (std::vector<std::string>{"StopSearchingFile 0", "SearchFile ''"}));
}

// One model lives through both sign-ins, which shows that the cache file is looked up when the
// sort changes and not when the model is built. A path remembered from the first account would
// write alice's list into demo's file.
TEST_F(FolderModelTest, FolderListCacheFollowsTheSignedInAccount) {
  auto signIn = [&](const std::wstring& login, const std::wstring& password) {
    // The old session and login state are cleared first, so that the second login starts from a
    // signed-out state and does not build on the first account's session.
    eRestAPI::SessionManager::Get()->ClearSession();
    CUserManager::Get().SetLoginState(UserState_LoggedOut);
    accounttest::LoginClient client;
    ASSERT_EQ(client.manager->DoLogin(accounttest::MakeParam(login, password)), 1);
    ASSERT_TRUE(PumpUntil([&] { return client.log().Count("ShowFamilyList") == 1; }));
  };
  auto model = ModelOver(ThreeChildren());
  signIn(L"demo", L"demo123");
  const std::wstring demoFile = CFileListCacheManager::Get().GetCacheFilePath("1");
  // Changing the sort also stores the list of folder "1" in the cache. The file is looked for
  // right after the call, with no pumping, so the write has to be complete when SetSortType
  // returns.
  model->SetSortType(SortType_Size);
  ASSERT_TRUE(std::filesystem::exists(ToFsPath(demoFile)));
  signIn(L"alice", L"alice123");
  const std::wstring aliceFile = CFileListCacheManager::Get().GetCacheFilePath("1");
  EXPECT_NE(aliceFile, demoFile);
  model->SetSortType(SortType_Time);
  EXPECT_TRUE(std::filesystem::exists(ToFsPath(aliceFile)));
  EXPECT_TRUE(std::filesystem::exists(ToFsPath(demoFile)));  // the first account's file stays
}

TEST_F(FolderModelTest, ThumbnailResultsReachTheListenersOnTheMainThread) {
  auto model = ModelOver(ThreeChildren());
  ModelRecorder recorder;
  model->AddListener(&recorder);
  // The record lives on this lambda's stack and is gone when the call returns. Whoever receives it
  // must take what it needs during FireFinished and must not keep the pointer for the later report
  // on the main thread.
  auto finished = [](const std::string& id, const std::string& path, int preview, int media = 1) {
    THUMBNAIL_DOWNLOADINFO info;
    info.localPath = path;
    info.context = std::make_shared<_thumbnailContentext>();
    info.context->fileId = id;
    info.context->mediaType = media;
    info.context->previewFlag = preview;
    CThumbnailManager::Get().FireFinished(&info);
  };
  auto failed = [](int kind) {
    PREVIEWFAIL_INFO info;
    info.kind = kind;
    CThumbnailManager::Get().FireFailed(&info);
  };
  // Everything is fired off the main thread, so the model has to post its reports. Of the six
  // finished downloads four are reported: three listed items at positions 1, 2 and 0, and one
  // preview. The unknown id 99 and the empty path produce none.
  std::thread worker([&] {
    finished("11", "/tmp/t11.jpg", 0, 1);
    finished("12", "/tmp/t12.jpg", 0, 4);
    finished("10", "/tmp/t10.jpg", 0, 7);
    finished("99", "/tmp/elsewhere.jpg", 0);  // not in the folder
    finished("11", "", 0);                    // nothing saved
    finished("x", "/tmp/preview.jpg", 1);
    for (int kind : {1, 0, 2, 3}) failed(kind);
  });
  // After the join all results have been fired, and the reports wait for this thread to pump its
  // messages.
  worker.join();
  ASSERT_TRUE(PumpUntil([&] { return recorder.log.Count("ThumbnailPrepared") == 4 && recorder.log.Count("PreviewFail") == 4; }));
  // The wait above ends as soon as the counts are reached; this further pumping would bring in a
  // surplus report, which the size check would then catch.
  PumpPending();
  EXPECT_TRUE(recorder.log.AllOn(plat::GetCurrentThreadId()));
  ASSERT_EQ(recorder.prepared.size(), 4u);
  // Queued records arrive one per call, in order; the preview as its own call.
  std::vector<int> indexes, media;
  for (const auto& p : recorder.prepared) {
    indexes.push_back(p->itemIndex);
    media.push_back(p->itemMediaType);
  }
  // The first three values are positions in the folder. The preview keeps the payload's defaults,
  // index -1 and media type 4, even though its context said media type 1.
  EXPECT_EQ(indexes, (std::vector<int>{1, 2, 0, -1}));
  EXPECT_EQ(media, (std::vector<int>{1, 4, 7, 4}));
  EXPECT_EQ(*recorder.prepared[0]->localPath, L"/tmp/t11.jpg");
  // The model has several base classes, so its address is converted to IFolderManager before the
  // comparison with the pointer in the payload.
  EXPECT_EQ(recorder.prepared[0]->folderManager.get(), static_cast<IFolderManager*>(model.get()));
  EXPECT_EQ(recorder.prepared[3]->thumbKind, 1);
  EXPECT_FALSE(recorder.prepared[3]->folderManager);
  std::vector<int> kinds;
  for (const auto& f : recorder.failures) {
    kinds.push_back(f->failKind);
    EXPECT_EQ(*f->failMessage, L"预览错误！");
  }
  // Kind 1 passes through unchanged, while 0, 2 and 3 all arrive as 2: the four calls 1, 0, 2, 3
  // become 1, 2, 2, 2. The message is the same for each.
  EXPECT_EQ(kinds, (std::vector<int>{1, 2, 2, 2}));
  // The model keeps a plain pointer to the recorder, which is destroyed before the model because
  // it was declared later. It has to be removed first, and the other tests that add a recorder
  // follow the same rule.
  model->RemoveListener(&recorder);

  // Without a current folder a preview reports nothing; a failure still does.
  auto empty = std::make_shared<CMyFolderManager>(SortType_Name, SortOrder_Ascending, "");
  ModelRecorder other;
  empty->AddListener(&other);
  // The first model still exists, but its recorder has been removed, so what is recorded from here
  // on comes from the empty model.
  finished("x", "/tmp/preview.jpg", 1);
  failed(1);
  PumpPending();
  EXPECT_EQ(other.log.Names(), std::vector<std::string>{"PreviewFail"});
  empty->RemoveListener(&other);
}

// The model is a local object, so there is no shared owner that could keep it alive until a posted
// report runs. The worker's failure is therefore dropped, not delivered later to a model that may
// be gone.
TEST_F(FolderModelTest, AModelNoSharedPointerOwnsDropsWorkerThreadReports) {
  ProbeFolderManager model(nullptr, FolderWith("1", ThreeChildren()), "", "", SortType_Name, SortOrder_Ascending);
  ModelRecorder recorder;
  model.AddListener(&recorder);
  std::thread worker([] {
    PREVIEWFAIL_INFO info;
    info.kind = 1;
    CThumbnailManager::Get().FireFailed(&info);
  });
  worker.join();
  PumpPending();
  EXPECT_TRUE(recorder.log.Names().empty());
  // On the main thread it still answers, and it starts no thumbnail request.
  PREVIEWFAIL_INFO info;
  // Fired on the main thread, the failure reaches the recorder within the call itself; the check
  // that follows does no pumping.
  CThumbnailManager::Get().FireFailed(&info);
  EXPECT_EQ(recorder.log.Names(), std::vector<std::string>{"PreviewFail"});
  model.StartReqThumbnail(ReqThumbnail_Folder, nullptr);
  EXPECT_FALSE(model.IsThumbnailRequestRunning());
  model.RemoveListener(&recorder);
}

TEST_F(FolderModelTest, ThumbnailInfoRequestsOfTheFolder) {
  auto model = ModelOver({FileRecord("21", "one.jpg"), FileRecord("22", "two.txt"), FileRecord("23", "three.png")});
  model->StartReqThumbnail(ReqThumbnail_Folder, nullptr);
  // The runner may finish the walk before this line is reached, so either state is correct: still
  // running, or already walked once.
  EXPECT_TRUE(model->IsThumbnailRequestRunning() || model->walks == 1);
  ASSERT_TRUE(WaitForBackgroundPool());
  EXPECT_EQ(model->walks, 1);
  EXPECT_FALSE(model->IsThumbnailRequestRunning());
  std::vector<std::string> requested;
  for (const auto& r : CThumbnailManager::Get().GetRequests()) requested.push_back(r.fileId);
  // The text file 22 gets no request; only the two pictures are asked for, in the order of the
  // folder.
  EXPECT_EQ(requested, (std::vector<std::string>{"21", "23"}));
  const auto calls = CThumbnailManager::Get().GetCalls();
  ASSERT_FALSE(calls.empty());
  // The queue is emptied before the new requests go in and the worker is woken after the last one,
  // so it does not run on a mix of old and new items.
  EXPECT_EQ(calls.front(), "ResetRequestQueue");
  EXPECT_EQ(calls.back(), "WakeWorker");

  // Two requests before the runner gets to them: one walk, for the second.
  auto other = ModelOver({FileRecord("31", "x.jpg")});
  // With the runner held, both requests are certain to be made before either is walked, and the
  // second replaces the first in the shared task.
  auto gate = RunnerGate::Close();
  model->StartReqThumbnail(ReqThumbnail_Folder, nullptr);
  other->StartReqThumbnail(ReqThumbnail_Page, nullptr);  // a page without a list is the whole folder
  gate->Open();
  ASSERT_TRUE(WaitForBackgroundPool());
  // Still 1 from the first request of this test: the model's second request was replaced before it
  // ran.
  EXPECT_EQ(model->walks, 1);
  EXPECT_EQ(other->walks, 1);
  EXPECT_EQ(CReqThumbnailInfoTask::Get()->GetOwner().get(), static_cast<IFolderManager*>(other.get()));

  // A page request walks its own list.
  FileBaseList page = {FileRecord("41", "p.jpg")};
  // The list is passed by address, and the local variable stays alive until the wait below has
  // seen the walk end.
  other->StartReqThumbnail(ReqThumbnail_Page, &page);
  ASSERT_TRUE(WaitForBackgroundPool());
  EXPECT_EQ(other->pageWalks, 1);
}

TEST_F(FolderModelTest, ThumbnailTaskStopsAndStartsAgain) {
  auto task = CReqThumbnailInfoTask::Get();
  auto model = ModelOver({FileRecord("51", "s.jpg")});
  task->Stop();
  ASSERT_TRUE(WaitForBackgroundPool());
  // A stopped task leaves this value as its last result. A normal run afterwards clears it again,
  // which the test reads as an error code that converts to false.
  EXPECT_EQ(task->GetLastResult().value(), 60000);
  task->StartRequest(model, nullptr, ReqThumbnail_Folder);
  ASSERT_TRUE(WaitForBackgroundPool());
  EXPECT_EQ(model->walks, 1);
  EXPECT_FALSE(task->GetLastResult());

  // A model whose request still runs stops the task before its new request.
  auto gate = RunnerGate::Close();
  // The first call marks the model's request as running and the gate keeps it so. The second call
  // meets that mark, stops the task and starts it anew, so the pair adds a single walk and the
  // total goes from 1 to 2.
  model->StartReqThumbnail(ReqThumbnail_Folder, nullptr);
  model->StartReqThumbnail(ReqThumbnail_Folder, nullptr);
  gate->Open();
  ASSERT_TRUE(WaitForBackgroundPool());
  EXPECT_EQ(model->walks, 2);
  // The stop is not left behind as the result, because the new request ran after it.
  EXPECT_FALSE(task->GetLastResult());
}

TEST_F(FolderModelTest, PreviewTaskCallsAViewerThatStillExists) {
  auto viewer = CPicturePreviewManager::New();
  viewer->SetFileList({FileRecord("61", "v.jpg"), FileRecord("62", "w.txt")});
  CThumbnailManager& strip = CThumbnailManager::ForMode(ThumbnailMode_Strip);
  // The fixture resets only the manager that Get returns, so the strip's manager is reset here
  // before its requests are counted.
  strip.Reset();
  viewer->StartPreviewThumbnail(ReqThumbnail_Folder, nullptr);
  ASSERT_TRUE(WaitForBackgroundPool());
  EXPECT_EQ(viewer->GetWalkCount(), 1);
  EXPECT_FALSE(viewer->IsRequestRunning());
  ASSERT_EQ(strip.GetRequests().size(), 1u);
  EXPECT_EQ(strip.GetRequests()[0].fileId, "61");

  // A viewer gone before its walk is not called.
  strip.Reset();
  auto gate = RunnerGate::Close();
  viewer->StartPreviewThumbnail(ReqThumbnail_Folder, nullptr);
  // This drops the test's only reference while the walk is still queued. Had the task kept the
  // viewer alive, file 61 would be requested again; the empty list shows that it did not.
  viewer.reset();
  gate->Open();
  ASSERT_TRUE(WaitForBackgroundPool());
  EXPECT_TRUE(strip.GetRequests().empty());
}

TEST_F(FolderModelTest, OpenFolderHandsTheIdToTheLocateManager) {
  auto model = std::make_shared<CMyFolderManager>(SortType_Name, SortOrder_Ascending, "");
  model->DoOpenFolder(nullptr);
  model->DoOpenFolder(std::make_shared<std::wstring>());
  EXPECT_EQ(emu_->RequestCount("/api/getCompanyFileInfo.action"), 0);
  model->DoOpenFolder(std::make_shared<std::wstring>(Utf8ToWide(IdOf("Archive"))));
  ASSERT_TRUE(PumpUntil([&] { return !COpenCloudListManager::Get()->IsRequestRunning(); }));
  // Searching backwards from position 0 is a test for a prefix: the query has to begin with this
  // text, and further parameters may follow.
  EXPECT_EQ(OnlyQuery("/api/getCompanyFileInfo.action").rfind("fileId=" + IdOf("Archive") + "&corpId=500001", 0), 0u);
}

// ---- the family model ----

std::shared_ptr<UserDisplayInfo> Display(const wchar_t* remark, const wchar_t* account) {
  // A null argument leaves the field unset, while L"" sets it to an empty string. The naming rule
  // treats the two differently, so the cases below depend on the distinction.
  auto display = std::make_shared<UserDisplayInfo>();
  if (remark) display->remarkName = std::make_shared<std::wstring>(remark);
  if (account) display->account = std::make_shared<std::wstring>(account);
  return display;
}

// Each call makes a new list, and the tests compare the shared pointers. Equality thus means that
// the very same list was handed over, not one with equal contents.
std::shared_ptr<UploadPathList> Paths(std::initializer_list<const wchar_t*> paths) {
  auto list = std::make_shared<UploadPathList>();
  for (const wchar_t* path : paths) list->push_back(std::make_shared<std::wstring>(path));
  return list;
}

class FamilyModelTest : public FolderModelTest {
 protected:
  // Cuts the value out of the query and leaves it URL-encoded, which is why callers compare with
  // UrlEncode. In "a=1&folderName=x&b=2" the key starts at 4 and is 11 long, the next "&" is at
  // 16, so 16 - 4 - 11 = 1 character is taken. Without a later "&" the count becomes huge and
  // substr stops at the end of the text.
  std::string CreatedFolderName() {
    const std::string query = OnlyQuery("/family/file/createFolder.action");
    const std::string key = "folderName=";
    const size_t at = query.find(key);
    if (at == std::string::npos) return "<none>";
    return query.substr(at + key.size(), query.find('&', at) - at - key.size());
  }
};

TEST_F(FamilyModelTest, DefaultFolderIsNamedFromTheDisplayRecord) {
  struct Case {
    const char* what;
    std::shared_ptr<UserDisplayInfo> display;
    std::string name;  // the user's part, empty for no request at all
    bool sent;
  };
  const Case cases[] = {
      {"remark name", Display(L"Mum", L"mum@mail.example"), "Mum", true},
      {"empty remark name", Display(L"", L"x@y"), "", true},
      {"account with an at sign", Display(nullptr, L"bob@mail.example"), "bob", true},
      {"account without one", Display(nullptr, L"carol"), "carol", true},
      {"neither", Display(nullptr, nullptr), "", false},
      {"no display record", nullptr, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // CreatedFolderName expects a single matching request, so those of the previous case have to
    // go.
    emu_->ResetRequests();
    auto user = std::make_shared<FixedUserInfo>();
    user->display = c.display;
    auto model = std::make_shared<CMyFolderManager>(SortType_Name, SortOrder_Ascending, "");
    // The model receives a plain pointer; user is declared before the model and so outlives it.
    model->setUserInfoManager(user.get());
    EXPECT_EQ(model->DoCreateDefaultFolder(), c.sent ? 1 : 0);
    if (!c.sent) {
      EXPECT_EQ(emu_->RequestCount("/family/file/createFolder.action"), 0);
      continue;
    }
    ASSERT_TRUE(PumpUntil([&] { return model->GetWaitingUploadCount() == 0; }));
    EXPECT_EQ(CreatedFolderName(), UrlEncode(kFromUtf8 + c.name + kComputerUtf8));
  }
  // No user information manager: nothing.
  auto model = std::make_shared<CMyFolderManager>(SortType_Name, SortOrder_Ascending, "");
  emu_->ResetRequests();
  // The call ends without a request and without a crash, since no display record can be asked for.
  // The null list after it must be tolerated as well.
  model->DoUpload(Paths({L"/tmp/a"}));
  model->DoUpload(nullptr);
  EXPECT_EQ(emu_->RequestCount("/family/file/createFolder.action"), 0);
}

TEST_F(FamilyModelTest, SeededMembersNameTheirFolderFromTheirMemberRecord) {
  std::string error;
  ASSERT_TRUE(emu_->LoadSeedJson(R"({
    "users": [{"login": "bob@mail.example", "password": "bob123"}, {"login": "carol@mail.example", "password": "carol123"}],
    "families": [{"name": "Seed Family", "type": 1,
                  "members": [{"login": "bob@mail.example", "role": 1},
                              {"login": "carol@mail.example", "role": 2, "remarkName": "Carol"}]}]
  })", &error)) << error;
  std::string family;
  {
    // The block limits the lock and the statement to this one lookup, so neither is still held on
    // the emulator's store when the members sign in and send requests.
    std::lock_guard<std::recursive_mutex> lock(emu_->store().mutex());
    emu::Stmt s(emu_->store().db(), "SELECT CAST(id AS TEXT) FROM families WHERE name='Seed Family'");
    ASSERT_TRUE(s.Step());
    family = s.Text(0);
  }
  struct Member {
    const wchar_t* login;
    const wchar_t* password;
    // Bob's part is empty although his account would give "bob": his member record carries a
    // remark name that is set but empty, and that one wins. Carol's remark name is used as it is.
    std::string expected;
  };
  // A member without a remark name has an empty one in the member record.
  for (const Member& m : {Member{L"bob@mail.example", L"bob123", ""}, Member{L"carol@mail.example", L"carol123", "Carol"}}) {
    SCOPED_TRACE(WideToUtf8(m.login));
    // Signs the previous member out; otherwise the second round would run on the first one's
    // session.
    eRestAPI::SessionManager::Get()->ClearSession();
    CUserManager::Get().SetLoginState(UserState_LoggedOut);
    SignInDirectly(m.login, m.password);
    SetCurFamilyId(Utf8ToWide(family));
    auto user = std::make_shared<CUserInfoManager>();
    user->DoRequestUserInfo(true);
    ASSERT_TRUE(PumpUntil([&] { return user->GetUserDisplayInfo() != nullptr; }));
    ASSERT_TRUE(user->GetUserDisplayInfo()->remarkName);
    emu_->ResetRequests();
    auto model = std::make_shared<CMyFolderManager>(SortType_Name, SortOrder_Ascending, "");
    model->setUserInfoManager(user.get());
    model->DoUpload(Paths({L"/seed"}));
    ASSERT_TRUE(PumpUntil([&] { return model->GetWaitingUploadCount() == 0; }));
    EXPECT_EQ(CreatedFolderName(), UrlEncode(kFromUtf8 + m.expected + kComputerUtf8));
  }
}

TEST_F(FamilyModelTest, UploadCreatesTheDefaultFolderThenHandsThePathsOver) {
  // The display record of the signed-in member, as the main program has it.
  auto user = std::make_shared<CUserInfoManager>();
  user->DoRequestUserInfo(true);
  ASSERT_TRUE(PumpUntil([&] { return user->GetUserDisplayInfo() != nullptr; }));
  emu_->ResetRequests();
  auto model = std::make_shared<CMyFolderManager>(SortType_Name, SortOrder_Ascending, "");
  model->setUserInfoManager(user.get());
  ModelRecorder recorder;
  model->AddListener(&recorder);
  // The count is kept outside the model and may already hold something, so the test compares it
  // with its starting value and not with zero.
  const int32_t before = CActionTaskRegistry::Get().GetActionTaskCount(0);

  auto paths = Paths({L"/home/me/a.txt", L"/home/me/photos"});
  model->DoUpload(paths);
  // The order is create, then upload: the paths can be handed over only after the answer has
  // supplied the new folder's id, which the upload call then carries.
  ASSERT_TRUE(PumpUntil([&] { return recorder.log.Count("CreateFolder") == 1; }));
  ASSERT_TRUE(PumpUntil([&] { return CTransUIManager::GetTransUIManager()->GetUploadCalls().size() == 1; }));
  EXPECT_TRUE(recorder.log.AllOn(plat::GetCurrentThreadId()));
  EXPECT_EQ(CreatedFolderName(), UrlEncode(std::string(kFromUtf8) + "Me" + kComputerUtf8));
  const auto created = recorder.created.at(0);
  EXPECT_EQ(created->folderName, std::string(kFromUtf8) + "Me" + kComputerUtf8);
  EXPECT_EQ(created->parentFolderId, "");
  EXPECT_EQ(created->folderId, IdOf(created->folderName));
  const auto call = CTransUIManager::GetTransUIManager()->GetUploadCalls().at(0);
  EXPECT_EQ(call.paths, paths);
  EXPECT_EQ(call.folderId, created->folderId);
  EXPECT_EQ(call.shareFolderId, "");
  // No engine runs here: the upload command is dropped and gives its units back.
  EXPECT_EQ(CActionTaskRegistry::Get().GetActionTaskCount(0), before);
  // The model still holds the list after it has been handed over; a finished upload does not clear
  // it.
  EXPECT_EQ(model->GetPendingUploadPaths(), paths);
  model->RemoveListener(&recorder);
}

TEST_F(FamilyModelTest, EachFolderAnswerUploadsItsOwnList) {
  auto user = std::make_shared<FixedUserInfo>();
  user->display = Display(L"Me", L"demo");
  auto model = std::make_shared<CMyFolderManager>(SortType_Name, SortOrder_Ascending, "");
  auto bystander = std::make_shared<CMyFolderManager>(SortType_Name, SortOrder_Ascending, "");
  model->setUserInfoManager(user.get());
  ModelRecorder watching;
  bystander->AddListener(&watching);
  emu::FaultRule held;
  held.path = "/family/file/createFolder.action";
  // Both answers are held back, so two uploads wait at the same moment. Only then can the test
  // tell whether each answer takes its own list or the one stored last.
  held.hold = true;
  emu_->AddFault(held);
  auto first = Paths({L"/one"});
  auto second = Paths({L"/two", L"/three"});
  model->DoUpload(first);
  model->DoUpload(second);
  EXPECT_EQ(model->GetWaitingUploadCount(), 2u);
  emu_->ReleaseHeld();
  ASSERT_TRUE(PumpUntil([&] { return CTransUIManager::GetTransUIManager()->GetUploadCalls().size() == 2; }));
  const auto calls = CTransUIManager::GetTransUIManager()->GetUploadCalls();
  // The first answer takes the first list and the second answer the second; by the end no list is
  // left waiting.
  EXPECT_EQ(calls[0].paths, first);
  EXPECT_EQ(calls[1].paths, second);
  EXPECT_EQ(model->GetWaitingUploadCount(), 0u);
  // Answers to another model are not the bystander's.
  PumpPending();
  EXPECT_TRUE(watching.log.Names().empty());
  bystander->RemoveListener(&watching);
}

TEST_F(FamilyModelTest, FailedFolderUploadsNothingAndTipsThirteen) {
  auto user = std::make_shared<FixedUserInfo>();
  user->display = Display(L"Me", L"demo");
  auto model = std::make_shared<CMyFolderManager>(SortType_Name, SortOrder_Ascending, "");
  model->setUserInfoManager(user.get());
  ModelRecorder recorder;
  model->AddListener(&recorder);
  ScopedTipsRecorder tips;
  emu::FaultRule refuse;
  refuse.path = "/family/file/createFolder.action";
  // The status is 200 and only the body carries the error, so the failure has to be recognised
  // from the content of the answer.
  refuse.status = 200;
  refuse.content_type = "text/xml";
  refuse.body = "<error><code>InsufficientStorage</code><message>full</message></error>";
  emu_->AddFault(refuse);
  model->DoUpload(Paths({L"/failed"}));
  ASSERT_TRUE(PumpUntil([&] { return tips.log().Count("start__ 13") == 1; }));
  // A later upload takes only its own list.
  auto later = Paths({L"/later"});
  model->DoUpload(later);
  ASSERT_TRUE(PumpUntil([&] { return CTransUIManager::GetTransUIManager()->GetUploadCalls().size() == 1; }));
  // The list of the failed attempt was discarded with its answer. Had it stayed in the queue,
  // "/failed" would have been uploaded into the later folder.
  EXPECT_EQ(CTransUIManager::GetTransUIManager()->GetUploadCalls()[0].paths, later);

  // An answer without error but without its folder is a failure too.
  FSMRESPAR_CREATEFOLDER bare;
  // The cookie tells which model an answer belongs to; it is set here so that the model takes this
  // hand-made answer as its own.
  bare.cookie = model.get();
  model->CreateFolderResponse(&bare);
  EXPECT_EQ(tips.log().Count("start__ 13"), 2);
  PumpPending();
  // The one report comes from the later upload; neither the refused answer nor the bare one told
  // the listener of a new folder.
  EXPECT_EQ(recorder.log.Count("CreateFolder"), 1);
  EXPECT_EQ(CTransUIManager::GetTransUIManager()->GetUploadCalls().size(), 1u);
  model->RemoveListener(&recorder);
}

// GetActions starts from the mask it is given, removes bits that do not fit the selection and adds
// those that do. With one folder selected, the given 0x8 and 0x800000 disappear, 0x2 stays and the
// folder's own bits are added.
TEST_F(FamilyModelTest, ActionMasksOfASelection) {
  const FileBaseList children = {FolderRecord("10", "Docs"), FileRecord("11", "a.jpg", 1),
                                 FileRecord("12", "b.docx", 4), FileRecord("13", "c.bin", 0),
                                 FolderRecord("-11", "group")};
  auto sel = [](std::initializer_list<int> positions) { return std::make_shared<IndexList>(positions); };
  const uint64_t blank = 0x800000 | 0x400000;
  struct Case {
    const char* what;
    std::string start;
    SortType type;
    SortOrder order;
    int searchState;
    std::shared_ptr<IndexList> selection;
    uint64_t given;
    uint64_t expected;
  };
  // With nothing selected the mask shows the sort: 0x10000 name, 0x20000 size, 0x40000 time, with
  // 0x100000 ascending or 0x200000 descending. A null selection differs from an empty one by
  // lacking 0x400 and 0x800. Among single items a picture adds 0x2000 and a document 0x20000000.
  // In the case of two items, position 9 lies past the five children and is ignored; compared with
  // one plain file, 0x10 is missing. Search results drop the picture's bit, and their empty
  // selection leaves 0x800 alone.
  const Case cases[] = {
      {"no selection, by size descending", "", SortType_Size, SortOrder_Descending, 0, nullptr, 0,
       blank | 0x20000 | 0x200000},
      {"no selection while searching", "", SortType_Size, SortOrder_Descending, 2, nullptr, 0x400000,
       0x800000 | 0x20000 | 0x200000},
      {"empty selection, by name", "", SortType_Name, SortOrder_Ascending, 0, sel({}), 0,
       0x400 | 0x800 | blank | 0x10000 | 0x100000},
      {"by time", "", SortType_Time, SortOrder_Ascending, 0, sel({}), 0, 0x400 | 0x800 | blank | 0x40000 | 0x100000},
      {"one folder", "", SortType_Name, SortOrder_Ascending, 0, sel({0}), 0x8 | 0x800000 | 0x2,
       0x2 | 0x80 | 0x1000000 | 0x40 | 0x4 | 0x10 | 0x800},
      {"one picture", "", SortType_Name, SortOrder_Ascending, 0, sel({1}), 0x8,
       0x8 | 0x2000 | 0x1000000 | 0x40 | 0x4 | 0x10 | 0x800},
      {"one document", "", SortType_Name, SortOrder_Ascending, 0, sel({2}), 0,
       0x20000000 | 0x1000000 | 0x40 | 0x4 | 0x10 | 0x800},
      {"one other file", "", SortType_Name, SortOrder_Ascending, 0, sel({3}), 0, 0x1000000 | 0x40 | 0x4 | 0x10 | 0x800},
      {"a special folder", "", SortType_Name, SortOrder_Ascending, 0, sel({4}), 0, 0x80 | 0x1000000 | 0x40 | 0x800},
      {"two items", "", SortType_Name, SortOrder_Ascending, 0, sel({1, 3, 9}), 0, 0x1000000 | 0x40 | 0x4 | 0x800},
      {"a picture in search results", kSearchFolderId, SortType_Name, SortOrder_Ascending, 0, sel({1}), 0,
       0x1000000 | 0x40 | 0x4 | 0x10 | 0x800},
      {"empty selection in search results", kSearchFolderId, SortType_Name, SortOrder_Ascending, 0, sel({}), 0,
       0x800},
  };
  for (const Case& c : cases) {
    auto model = ModelOver(children, c.start, c.type, c.order);
    model->SetSearchState(c.searchState);
    EXPECT_EQ(model->GetActions(c.selection, c.given), c.expected) << c.what << std::hex << " got 0x"
                                                                    << model->GetActions(c.selection, c.given);
  }

  auto model = ModelOver(children);
  Accelerator_RetType ret = 0;
  // Returns the positions to which the action applies. For action 1 the folder at 0 and position
  // 99, which has no child, are left out, so 1 and 3 remain in their given order and ret becomes
  // 2.
  auto positions = model->GetActionsList(sel({0, 1, 99, 3}), 1, ret);
  ASSERT_TRUE(positions);
  EXPECT_EQ(*positions, (IndexList{1, 3}));
  EXPECT_EQ(ret, 2);
  ret = 0;
  // Action 2 leaves out the special folder at position 4 and reports 4 in ret; the picture at 1
  // remains.
  positions = model->GetActionsList(sel({4, 1}), 2, ret);
  EXPECT_EQ(*positions, IndexList{1});
  EXPECT_EQ(ret, 4);
  ret = 0;
  EXPECT_EQ(*model->GetActionsList(sel({1}), 4, ret), IndexList{1});
  EXPECT_EQ(ret, 0);  // written only when something was left out
  // An action the method does not handle gives a null pointer, as does a null selection, so the
  // result has to be checked before use.
  EXPECT_FALSE(model->GetActionsList(sel({1}), 3, ret));
  EXPECT_FALSE(model->GetActionsList(nullptr, 1, ret));

  // A position past the end counts as a system folder, a negative one does not. Within the list
  // the folder with id -11 does and the ordinary folder 10 does not.
  EXPECT_EQ(model->IsSystemFolder(99), 1);
  EXPECT_EQ(model->IsSystemFolder(-1), 0);
  EXPECT_EQ(model->IsSystemFolder(0), 0);
  EXPECT_EQ(model->IsSystemFolder(4), 1);
}

TEST_F(FamilyModelTest, SavingCorporateItemsReportsSuccessOrExpiry) {
  auto model = ModelOver({FileRecord(IdOf("readme.txt"), "readme.txt"), FileRecord(IdOf("q1.txt"), "q1.txt")});
  ModelRecorder recorder;
  model->AddListener(&recorder);
  EXPECT_EQ(model->DoSavetoOrvane(nullptr), 0);
  // The selection is deliberately in reverse order: the request has to name q1.txt before
  // readme.txt, following the selection and not the folder.
  ASSERT_EQ(model->DoSavetoOrvane(std::make_shared<IndexList>(IndexList{1, 0})), 1);
  ASSERT_TRUE(PumpUntil([&] { return recorder.log.Count("SaveToCloud") == 1; }));
  const std::string query = OnlyQuery("/api/saveCompanyFile.action");
  EXPECT_LT(query.find(IdOf("q1.txt")), query.find(IdOf("readme.txt"))) << query;
  EXPECT_EQ(recorder.log.Last("SaveToCloud").kind, 0);

  emu::FaultRule expired;
  expired.path = "/api/saveCompanyFile.action";
  // This error code alone is turned into the expiry report; the other error tried below is not
  // reported to the listener at all.
  expired.body = R"({"errorCode":"CorpAuthTimeExpire","errorMsg":"expired"})";
  expired.status = 200;
  emu_->AddFault(expired);
  ASSERT_EQ(model->DoSavetoOrvane(std::make_shared<IndexList>(IndexList{0})), 1);
  ASSERT_TRUE(PumpUntil([&] { return recorder.log.Count("CorpInfoExpired") == 1; }));

  expired.body = R"({"errorCode":"FileNotFound","errorMsg":"gone"})";
  emu_->AddFault(expired);
  ASSERT_EQ(model->DoSavetoOrvane(std::make_shared<IndexList>(IndexList{0})), 1);
  // That failure raises no report to wait for, so the test waits until the registry counts no more
  // tasks of kind 6 and then checks that nothing was added to the log.
  ASSERT_TRUE(PumpUntil([&] { return CActionTaskRegistry::Get().GetActionTaskCount(6) == 0; }));
  PumpPending();
  EXPECT_EQ(recorder.log.Names(), (std::vector<std::string>{"SaveToCloud", "CorpInfoExpired"}));
  model->RemoveListener(&recorder);
}

TEST_F(FamilyModelTest, BreadcrumbsAndHubs) {
  // Taken before the block, so that the same count after it proves that each model left the hub in
  // its destructor.
  const size_t previewListeners = CPreviewNotifyInterfaceManager::Get().GetListenerCount();
  {
    CMyFolderManager group(SortType_Name, SortOrder_Ascending, "-11");
    ASSERT_EQ(group.GetDirectoryItemList()->size(), 1u);
    EXPECT_EQ(group.GetDirectoryItemList()->front()->folderId, "-11");
    EXPECT_EQ(group.GetDirectoryItemList()->front()->folderName, L"");
    EXPECT_EQ(CPreviewNotifyInterfaceManager::Get().GetListenerCount(), previewListeners + 1);
    // A deletion told by the picture viewer reaches the model, which keeps
    // nothing to change.
    CPreviewNotifyInterfaceManager::Get().NotifyDeleteFile(std::make_shared<FSMRESPAR_DELETEFILE>());
    EXPECT_TRUE(CMyFolderManager(SortType_Name, SortOrder_Ascending, "5").GetDirectoryItemList()->empty());
    // Constructor 1 with no current corp: the empty start id matches the
    // empty wqId.
    CMyFolderManager first("");
    ASSERT_EQ(first.GetDirectoryItemList()->size(), 1u);
    EXPECT_EQ(first.GetDirectoryItemList()->front()->folderId, "");
    // The count has not grown although a second model now exists: built by this constructor, a
    // model does not join the preview hub, while the group model did.
    EXPECT_EQ(CPreviewNotifyInterfaceManager::Get().GetListenerCount(), previewListeners + 1);
    first.CancelImagePreview();
    EXPECT_EQ(CThumbnailManager::Get().GetCalls().back(), "CancelThumbnailTasks 8");
  }
  EXPECT_EQ(CPreviewNotifyInterfaceManager::Get().GetListenerCount(), previewListeners);
}

TEST_F(FamilyModelTest, ModelsGoneWhileAnswersAreOnTheirWay) {
  auto user = std::make_shared<FixedUserInfo>();
  user->display = Display(L"Me", L"demo");
  emu::FaultRule slow;
  slow.path = "/family/file/createFolder.action";
  // The delay outlasts the loop, so the models are destroyed while their answers are still on the
  // way; the rule's count of 3 matches the three requests.
  slow.delay_ms = 800;
  slow.count = 3;
  emu_->AddFault(slow);
  for (int i = 0; i < 3; ++i) {
    auto model = std::make_shared<CMyFolderManager>(SortType_Name, SortOrder_Ascending, "");
    model->setUserInfoManager(user.get());
    model->DoUpload(Paths({L"/gone"}));
  }
  // All three requests have to be at the server before the marker request is sent, or the marker
  // could not prove that their answers have been dealt with.
  ASSERT_TRUE(PumpUntil([&] { return emu_->RequestCount("/family/file/createFolder.action") == 3; }));
  ServiceRecorder last;
  ASSERT_EQ(CFileSystemManager::Get().CreateFolder("", "after", last.cookie()), 1);
  ASSERT_TRUE(last.WaitFor("CreateFolder"));  // lane 6 answers in order: the others came first
  PumpPending();
  // The three late answers found no model and started no upload.
  EXPECT_TRUE(CTransUIManager::GetTransUIManager()->GetUploadCalls().empty());
}

}  // namespace
}  // namespace foldertest
