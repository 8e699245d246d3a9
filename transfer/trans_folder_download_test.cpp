// Folder downloads through the whole engine against the service emulator in
// this process, with a batch of two files so that admission, paging and the
// re-read from the first row all happen: what lands on disk, the folder's
// end state and counters, and what the emulator was asked.
#include "transfer/trans_folder_download.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <thread>

#include "core/reactor_task.h"
#include "core/task_runner.h"
#include "core/test_gate.h"
#include "emulator/store.h"
#include "emulator/util.h"
#include "net/http_scheduler.h"
#include "transfer/db/db_action_queue.h"
#include "transfer/engine_emulator_fixture.h"
#include "transfer/uimodel/trans_ui_task_manager.h"

using namespace enginetest;

namespace {

namespace fs = std::filesystem;

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the collector tells of a folder's files.
class SubListListener : public ITransUITaskListener {
 public:
  void TransSubItemListChanged(std::shared_ptr<TransUISubItemListMix> lists) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lists_.push_back(lists);
  }
  void TransSubItemStateChanged(std::shared_ptr<TRANS_STATECHANGED>) override { ++rows; }
  std::shared_ptr<TransUISubItemListMix> Last() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lists_.empty() ? nullptr : lists_.back();
  }
  std::vector<std::shared_ptr<TransUISubItemListMix>> All() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lists_;
  }
  int Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(lists_.size());
  }
  std::atomic<int> rows{0};

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<TransUISubItemListMix>> lists_;
};

class FolderDownloadTest : public EngineEmulatorFixture {
 protected:
  void SetUp() override {
    // The listings travel on the file-operations service's lanes.
    HttpScheduleManagerRegistry::Get().StartAll();
    EngineEmulatorFixture::SetUp();
    if (HasFatalFailure()) return;
    SetConfigItem("foldertask_cache_num", "2");
    Restart();
    for (const auto& f : emu_->ListFiles())
      if (f.name == "big.bin") space_ = f.space;
    ASSERT_EQ(space_.rfind("corp:", 0), 0u);
    SetCurCorpId(Utf8ToWide(space_.substr(5)));
    downloads_ = folders_.root() / "downloads";
    fs::create_directories(downloads_);
  }
  void TearDown() override {
    EngineEmulatorFixture::TearDown();
    SetCurCorpId(L"");
  }

  emu::Store& store() { return emu_->store(); }
  int64_t CorpRoot() {
    for (const auto& item : store().Children(0))
      if (item.space == space_ && item.is_folder) return item.id;
    ADD_FAILURE() << "no root folder";
    return 0;
  }
  int64_t Child(int64_t parent, const std::string& name) {
    for (const auto& item : store().Children(parent))
      if (item.name == name) return item.id;
    ADD_FAILURE() << "no item " << name;
    return 0;
  }
  int64_t AddFolder(int64_t parent, const std::string& name) {
    emu::Item item;
    item.space = space_;
    item.parent = parent;
    item.name = name;
    item.is_folder = true;
    return store().AddItem(item);
  }
  // withContent false: the listing names the file but its bytes are missing.
  int64_t AddFile(int64_t parent, const std::string& name, const std::string& content, bool withContent = true) {
    emu::Item item;
    item.space = space_;
    item.parent = parent;
    item.name = name;
    item.size = static_cast<int64_t>(content.size());
    item.md5 = emu::Md5Hex(content);
    if (withContent) {
      std::string md5;
      EXPECT_TRUE(store().PutContent(content, &md5));
    }
    return store().AddItem(item);
  }
  std::string ContentOf(const emu::Item& item) { return ReadWhole(store().ContentPath(item.md5, item.size)); }

  // A folder download as the list model makes it.
  std::shared_ptr<TransTaskContext> NewFolder(int64_t folderId, const std::string& name) {
    auto context = std::make_shared<CTransFolderDownloadTaskContext>();
    context->SetTaskName(name);
    context->SetDownloadFileID(std::to_string(folderId));
    context->SetLocalPath(FromFsPath(downloads_ / name));
    context->SetState(TRANS_STATUS_WAITING);
    context->SetDBFlag(kTransDBFlagNew);
    return context;
  }
  std::shared_ptr<TransTaskContext> Download(int64_t folderId, const std::string& name) {
    return Start(NewFolder(folderId, name));
  }
  std::shared_ptr<TransTaskContext> Start(const std::shared_ptr<TransTaskContext>& context) {
    EXPECT_FALSE(manager_->AddDownloadTasks(std::make_shared<TransTaskContextList>(TransTaskContextList{context}), 0));
    return context;
  }
  // Waits until the folder ended once more (complete or failed).
  bool WaitEnd(const std::shared_ptr<TransTaskContext>& folder, int ends = 1) {
    return WaitFor([&] { return progress_.Count("finished", folder) + progress_.Count("removed", folder) >= ends; });
  }
  static std::vector<uint32_t> Counters(const std::shared_ptr<TransTaskContext>& folder) {
    return {folder->GetSumCount(), folder->GetFinishedCount(), folder->GetErrorCount()};
  }

  // Every folder of the cloud tree exists locally, every file byte for byte;
  // returns the number of files compared.
  int ExpectSameTree(int64_t folderId, const fs::path& local) {
    EXPECT_TRUE(fs::is_directory(local)) << local;
    int files = 0;
    for (const auto& item : store().Children(folderId)) {
      if (item.is_folder) {
        files += ExpectSameTree(item.id, local / item.name);
      } else {
        EXPECT_EQ(ReadWhole(local / item.name), ContentOf(item)) << item.name;
        ++files;
      }
    }
    return files;
  }
  // Every regular file below the folder, by its path relative to it.
  static std::map<std::string, std::string> FilesBelow(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = ReadWhole(entry.path());
    return files;
  }
  // Two root files, A with two and B with one; the root answers at once, the
  // listing of A is held until the test lets it go (ReleaseHeld).
  int64_t DeepTree() {
    const int64_t top = AddFolder(CorpRoot(), "Deep");
    AddFile(top, "r1.txt", "root one");
    AddFile(top, "r2.txt", "root two");
    const int64_t a = AddFolder(top, "A");
    AddFile(a, "a1.txt", "a one");
    AddFile(a, "a2.txt", "a two");
    AddFile(AddFolder(top, "B"), "b1.txt", "b one");
    emu::FaultRule pass;
    pass.path = "/api/listCompanyFiles.action";
    emu::FaultRule held = pass;
    held.hold = true;
    emu_->AddFault(pass);
    emu_->AddFault(held);
    emu_->ResetRequests();
    return top;
  }
  int Listings() { return emu_->RequestCount("/api/listCompanyFiles.action"); }
  int DataRequests() {
    int n = 0;
    for (const auto& r : emu_->Requests(""))
      if (r.target.rfind("/dl/", 0) == 0) ++n;
    return n;
  }

  std::string space_;
  fs::path downloads_;
};

TEST_F(FolderDownloadTest, CorporateTreeLandsByteIdenticalBesideExistingFiles) {
  const int64_t pictures = Child(CorpRoot(), "Pictures");
  ASSERT_NE(pictures, 0);
  const int64_t emptyFolder = AddFolder(pictures, "Empty");
  // A file of the same name already on disk keeps its bytes; the cloud's
  // copy gets the first free name.
  fs::create_directories(downloads_ / "Pictures");
  std::ofstream(downloads_ / "Pictures" / "logo.png") << "mine";
  emu_->ResetRequests();

  // The folder is on display while it runs: its file rows follow its files.
  auto collector = std::dynamic_pointer_cast<CTransUITaskManager>(factory()->GetUITaskManager());
  ASSERT_TRUE(collector);
  SubListListener subList;
  collector->AddListener(&subList);
  auto folder = NewFolder(pictures, "Pictures");
  collector->DisplaySubItem(folder, TransUIAction_ShowSubTasks);
  WaitForRunnerPool(GetTaskRunnerPoolTable().GetPool(CTransUITaskManager::kRunnerSlot));
  Start(folder);
  ASSERT_TRUE(WaitEnd(folder));
  WaitForRunnerPool(GetTaskRunnerPoolTable().GetPool(CTransUITaskManager::kRunnerSlot));
  collector->RemoveListener(&subList);
  ASSERT_GT(subList.Count(), 0);
  for (const auto& lists : subList.All()) {
    for (const auto& file : *lists->current) EXPECT_EQ(file->GetParentTask(), folder);
    // A worker's next file may be heard of just before the end of its last
    // one, and a file waiting out a retry keeps its row without a worker.
    EXPECT_LE(lists->current->size(), static_cast<size_t>(2 * kMaxTransThreadNum));
    EXPECT_TRUE(lists->failed->empty());
  }
  EXPECT_TRUE(subList.Last()->current->empty());
  EXPECT_EQ(subList.Last()->waiting, 0);
  EXPECT_EQ(folder->GetState(), TRANS_STATUS_COMPLETE);
  EXPECT_EQ(ReadWhole(downloads_ / "Pictures" / "logo.png"), "mine");
  fs::rename(downloads_ / "Pictures" / "logo(1).png", downloads_ / "Pictures" / "moved");
  fs::rename(downloads_ / "Pictures" / "logo.png", downloads_ / "Pictures" / "logo(1).png");
  fs::rename(downloads_ / "Pictures" / "moved", downloads_ / "Pictures" / "logo.png");
  const int files = ExpectSameTree(pictures, downloads_ / "Pictures");
  EXPECT_GT(files, 20);
  EXPECT_EQ(Counters(folder), (std::vector<uint32_t>{uint32_t(files), uint32_t(files), 0}));
  EXPECT_TRUE(fs::is_directory(downloads_ / "Pictures" / "Empty"));
  // One listing per cloud folder, each file fetched once, no partial file left.
  EXPECT_EQ(Listings(), 4);
  EXPECT_EQ(DataRequests(), files);
  for (const auto& [path, unused] : FilesBelow(downloads_ / "Pictures"))
    EXPECT_NE(fs::path(path).extension(), ".ovdl") << path;

  // An empty cloud folder alone: its local folder is made and it completes.
  auto empty = Download(emptyFolder, "Nothing");
  ASSERT_TRUE(WaitEnd(empty));
  EXPECT_EQ(empty->GetState(), TRANS_STATUS_COMPLETE);
  EXPECT_EQ(Counters(empty), (std::vector<uint32_t>{0, 0, 0}));
  EXPECT_TRUE(fs::is_directory(downloads_ / "Nothing"));
}


TEST_F(FolderDownloadTest, APauseBetweenAHandOutAndItsRefusalLosesNoFile) {
  // Files only: the first two go straight to the ready list, the others are paged in.
  const int64_t top = AddFolder(CorpRoot(), "Refused");
  for (const char* name : {"r1.txt", "r2.txt", "r3.txt", "r4.txt", "r5.txt"})
    AddFile(top, name, std::string("root ") + name);
  // Every file's data waits: the first file handed out stays running.
  emu::FaultRule held;
  held.path = "/dl/*";
  held.count = -1;
  held.hold = true;
  emu_->AddFault(held);
  emu_->ResetRequests();
  // While one file runs, the next one handed out is refused, and a pause
  // lands between the hand-out and the refusal: that file used to be lost,
  // and the folder ended complete a file short.
  auto folder = NewFolder(top, "Refused");
  auto list = std::make_shared<TransTaskContextList>(TransTaskContextList{folder});
  RefusalHook hook = PauseAtFirstRefusal(false, folder);
  Start(folder);
  ASSERT_TRUE(WaitFor([&] { return hook.Refusals() > 0; }));
  hook.Remove();
  EXPECT_EQ(folder->GetState(), TRANS_STATUS_PAUSED);
  // The stopped run ends with its file back too.
  ASSERT_TRUE(WaitFor([&] { return manager_->GetRunningCount(false) == 0; }));
  emu_->ClearFaults();
  emu_->ReleaseHeld();
  manager_->StartTasks(list, 0);
  ASSERT_TRUE(WaitEnd(folder));
  EXPECT_EQ(folder->GetState(), TRANS_STATUS_COMPLETE);
  EXPECT_EQ(Counters(folder), (std::vector<uint32_t>{5, 5, 0}));
  EXPECT_EQ(ExpectSameTree(top, downloads_ / "Refused"), 5);
}

TEST_F(FolderDownloadTest, HostileCloudNamesStayInsideTheTarget) {
  const int64_t crafted = AddFolder(CorpRoot(), "Crafted");
  std::multiset<std::string> contents;
  auto file = [&](int64_t parent, const std::string& name) {
    const std::string content = "content of " + name;
    AddFile(parent, name, content);
    contents.insert(content);
  };
  for (const char* name : {"..", "../x", "a/b", "a\\b", "c\x01" "d\x1f.txt", "/etc/passwd", ".", "b"})
    file(crafted, name);
  file(AddFolder(crafted, ".."), "in-dotdot.txt");
  file(AddFolder(crafted, "a/b"), "deep.txt");
  file(AddFolder(crafted, "../up"), "up.txt");
  file(AddFolder(crafted, "tab\there"), "tabbed.txt");

  auto folder = Download(crafted, "Crafted");
  ASSERT_TRUE(WaitEnd(folder));
  EXPECT_EQ(folder->GetState(), TRANS_STATUS_COMPLETE);
  const auto n = static_cast<uint32_t>(contents.size());
  EXPECT_EQ(Counters(folder), (std::vector<uint32_t>{n, n, 0}));
  // Every file landed once, below the target, in a name without separators
  // or control characters; nothing was written beside the target.
  std::multiset<std::string> landed;
  for (const auto& [path, content] : FilesBelow(downloads_)) {
    EXPECT_EQ(path.rfind("Crafted/", 0), 0u) << path;
    for (const auto& part : fs::path(path)) {
      const std::string text = part.string();
      EXPECT_TRUE(text != "." && text != ".." && text.find('\\') == std::string::npos) << path;
      for (char c : text) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << path;
    }
    landed.insert(content);
  }
  EXPECT_EQ(landed, contents);
  EXPECT_EQ(std::distance(fs::directory_iterator(downloads_), fs::directory_iterator()), 1);
}

TEST_F(FolderDownloadTest, FailedListingsAndFilesEndTheFolderFailedUntilResumed) {
  const int64_t top = AddFolder(CorpRoot(), "Faulty");
  for (const char* name : {"f1.txt", "f2.txt", "f3.txt"}) AddFile(top, name, std::string("top ") + name);
  const std::string missingBytes(3000, 'm');
  AddFile(top, "missing.bin", missingBytes, false);  // listed, but its bytes are not there yet
  const int64_t sub1 = AddFolder(top, "Sub1");
  AddFile(sub1, "s1.txt", "one");
  AddFile(sub1, "s2.txt", "two");
  AddFile(AddFolder(top, "Sub2"), "t1.txt", "three");

  // The root answers, Sub1 fails with an HTTP-category error (given up at
  // once), Sub2 with a service-category error (listed again after the wait).
  emu::FaultRule pass;
  pass.path = "/api/listCompanyFiles.action";
  emu::FaultRule http = pass;
  http.status = 410;  // an HTTP-category failure of the listing
  http.body = "gone";
  http.content_type = "text/plain";
  emu::FaultRule service = pass;
  service.status = 200;
  service.body = R"({"errorCode":"InternalError","errorMsg":"m"})";
  for (const auto& rule : {pass, http, service}) emu_->AddFault(rule);
  emu_->ResetRequests();

  auto collector = std::dynamic_pointer_cast<CTransUITaskManager>(factory()->GetUITaskManager());
  ASSERT_TRUE(collector);
  SubListListener subList;
  collector->AddListener(&subList);

  auto folder = Download(top, "Faulty");
  ASSERT_TRUE(WaitEnd(folder));
  EXPECT_EQ(folder->GetState(), TRANS_STATUS_FAILED);
  EXPECT_EQ(Listings(), 4) << "root, Sub1 once, Sub2 twice";
  // Sub1 given up and missing.bin failed for good: two errors, four files done.
  EXPECT_EQ(Counters(folder), (std::vector<uint32_t>{5, 4, 2}));
  EXPECT_FALSE(fs::exists(downloads_ / "Faulty" / "Sub1" / "s1.txt"));
  EXPECT_EQ(ReadWhole(downloads_ / "Faulty" / "Sub2" / "t1.txt"), "three");

  // The failed files are read from the task database: missing.bin alone.
  collector->DisplaySubItem(folder, TransUIAction_ShowSubTasks);
  ASSERT_TRUE(WaitFor([&] { return subList.Count() >= 1; }));
  std::shared_ptr<TransUISubItemListMix> lists = subList.Last();
  ASSERT_TRUE(lists && lists->failed);
  ASSERT_EQ(lists->failed->size(), 1u);
  std::shared_ptr<TransTaskContext> missing = lists->failed->front();
  EXPECT_EQ(missing->GetTaskName(), "missing.bin");
  EXPECT_EQ(missing->GetParentTask(), folder);

  // That file resumed alone, now that its bytes exist: it lands, the folder
  // still fails for the folder it gave up.
  std::string md5;
  ASSERT_TRUE(store().PutContent(missingBytes, &md5));
  const int dataBefore = DataRequests();
  collector->ResumeSubItem(missing, 0, TransUIAction_ResumeSubTask);
  ASSERT_TRUE(WaitEnd(folder, 2));
  EXPECT_EQ(folder->GetState(), TRANS_STATUS_FAILED);
  EXPECT_EQ(ReadWhole(downloads_ / "Faulty" / "missing.bin"), missingBytes);
  EXPECT_EQ(DataRequests(), dataBefore + 1);
  EXPECT_EQ(Counters(folder), (std::vector<uint32_t>{5, 5, 1}));

  // Resume walks the folder given up from its kept row.
  manager_->StartTasks(std::make_shared<TransTaskContextList>(TransTaskContextList{folder}), 0);
  ASSERT_TRUE(WaitEnd(folder, 3));
  EXPECT_EQ(folder->GetState(), TRANS_STATUS_COMPLETE);
  EXPECT_EQ(Counters(folder), (std::vector<uint32_t>{7, 7, 0}));
  EXPECT_EQ(ExpectSameTree(top, downloads_ / "Faulty"), 7);
  EXPECT_EQ(DataRequests(), dataBefore + 3) << "only Sub1's two files are fetched";
  EXPECT_EQ(Listings(), 5);
  collector->RemoveListener(&subList);
}


TEST_F(FolderDownloadTest, SignOutMidWalkGoesOnFromTheKeptFolderRows) {
  const int64_t top = DeepTree();
  // The sign-out comes while A and B are still only rows.
  auto folder = Download(top, "Deep");
  ASSERT_TRUE(WaitFor([&] { return Listings() >= 2 && folder->GetFinishedCount() == 2; }));
  const std::string id = folder->GetTaskID();
  Restart();
  emu_->ReleaseHeld();
  std::shared_ptr<TransTaskContext> restored;
  ASSERT_TRUE(WaitFor([&] {
    if (auto list = progress_.Restored())
      for (const auto& task : *list)
        if (task->GetTaskID() == id) restored = task;
    return restored != nullptr;
  }));
  ASSERT_TRUE(WaitEnd(restored));
  EXPECT_EQ(restored->GetState(), TRANS_STATUS_COMPLETE);
  EXPECT_EQ(Counters(restored), (std::vector<uint32_t>{5, 5, 0}));
  EXPECT_EQ(ExpectSameTree(top, downloads_ / "Deep"), 5);
  EXPECT_EQ(DataRequests(), 5) << "no file fetched twice";
  EXPECT_EQ(std::distance(fs::directory_iterator(downloads_ / "Deep"), fs::directory_iterator()), 4)
      << "no second copy of a file";
}


TEST_F(FolderDownloadTest, PauseMidWalkThenResumeEndsComplete) {
  const int64_t top = DeepTree();
  auto folder = Download(top, "Deep");
  ASSERT_TRUE(WaitFor([&] { return Listings() >= 2 && folder->GetFinishedCount() == 2; }));
  auto list = std::make_shared<TransTaskContextList>(TransTaskContextList{folder});
  manager_->PauseTasks(list, 0);
  ASSERT_TRUE(WaitState(folder, TRANS_STATUS_PAUSED));
  // The answer of A arrives while paused; nothing more is fetched.
  emu_->ReleaseHeld();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(DataRequests(), 2);
  EXPECT_EQ(folder->GetState(), TRANS_STATUS_PAUSED);
  manager_->StartTasks(list, 0);
  ASSERT_TRUE(WaitEnd(folder));
  EXPECT_EQ(folder->GetState(), TRANS_STATUS_COMPLETE);
  EXPECT_EQ(Counters(folder), (std::vector<uint32_t>{5, 5, 0}));
  EXPECT_EQ(ExpectSameTree(top, downloads_ / "Deep"), 5);
  EXPECT_EQ(DataRequests(), 5) << "no file fetched twice";
}


// The root's rows reach the database only after the first read of them
// found nothing, but before its empty answer is taken: that answer is no end
// of the rows. They are read again and the root's files run while the walk
// still lists A (they used to wait for the next folder's listing).
TEST_F(FolderDownloadTest, RowsWrittenAfterTheirReadFoundNoneAreReadAgain) {
  constexpr std::size_t kReadQueuePool = 0, kWriteQueuePool = 3;
  const int64_t top = DeepTree();
  RunnerHold writes(kWriteQueuePool), reads(kReadQueuePool);
  ASSERT_TRUE(writes.Entered() && reads.Entered());
  auto folder = Download(top, "Deep");
  std::shared_ptr<CTransFolderTaskHandler> handler;
  // The root's rows wait for the write queue, the read of them for the read queue.
  ASSERT_TRUE(WaitFor([&] {
    handler = std::dynamic_pointer_cast<CTransFolderTaskHandler>(manager_->FindHandler(folder));
    return handler && Listings() >= 2 && handler->IsReadingRows();
  }));
  {
    // The handler takes the read's answer only once the rows are written.
    RunnerHold answers(CTransFolderDownloadHandler::kRunnerSlot);
    ASSERT_TRUE(answers.Entered());
    reads.Open();
    ASSERT_TRUE(WaitForRunnerPool(GetTaskRunnerPoolTable().GetPool(kReadQueuePool)));
    writes.Open();
    ASSERT_TRUE(WaitForRunnerPool(GetTaskRunnerPoolTable().GetPool(kWriteQueuePool)));
  }
  ASSERT_TRUE(WaitFor([&] { return folder->GetFinishedCount() == 2; }))
      << "finished " << folder->GetFinishedCount() << " ready " << handler->GetReadyCount() << " reading "
      << handler->IsReadingRows();
  EXPECT_FALSE(handler->IsCreationDone());
  emu_->ReleaseHeld();
  ASSERT_TRUE(WaitEnd(folder));
  EXPECT_EQ(folder->GetState(), TRANS_STATUS_COMPLETE);
  EXPECT_EQ(Counters(folder), (std::vector<uint32_t>{5, 5, 0}));
  EXPECT_EQ(ExpectSameTree(top, downloads_ / "Deep"), 5);
}

TEST_F(FolderDownloadTest, NetworkLossMidWalkGoesOnAfterTheRestoreWithoutResume) {
  FakeNetwork network;
  const int64_t top = DeepTree();
  auto folder = Download(top, "Deep");
  std::shared_ptr<CTransFolderTaskHandler> handler;
  ASSERT_TRUE(WaitFor([&] {
    handler = std::dynamic_pointer_cast<CTransFolderTaskHandler>(manager_->FindHandler(folder));
    return handler && Listings() >= 2 && folder->GetFinishedCount() == 2;
  }));
  // The root's files ran, nothing runs now, A is still being listed.
  ASSERT_FALSE(handler->IsCreationDone());
  network.SetConnected(false);
  network.SetReachable(false);
  ASSERT_TRUE(WaitFor([&] {
    const int state = folder->GetState();
    return state == TRANS_STATUS_WAIT_NETWORK || state == TRANS_STATUS_PAUSED;
  }));
  emu_->ReleaseHeld();
  network.SetReachable(true);
  network.SetConnected(true);
  ASSERT_TRUE(WaitEnd(folder)) << "state " << folder->GetState() << " finished " << folder->GetFinishedCount()
                               << " sum " << folder->GetSumCount() << " ready " << handler->GetReadyCount()
                               << " running " << handler->GetRunningCount() << " creation done "
                               << handler->IsCreationDone() << " walk queue " << handler->GetWalkTask()->GetQueueLength()
                               << " walk stopped " << handler->GetWalkTask()->IsWalkStopped() << " listings " << Listings();
  EXPECT_EQ(folder->GetState(), TRANS_STATUS_COMPLETE);
  EXPECT_EQ(Counters(folder), (std::vector<uint32_t>{5, 5, 0}));
  EXPECT_EQ(ExpectSameTree(top, downloads_ / "Deep"), 5);
}

}  // namespace
