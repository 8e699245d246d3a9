// Folder uploads through the whole engine against the service emulator in
// this process, with a batch size of a few files, so that direct admission,
// paging from the sub-table and the re-read from the first row all happen.
#include "transfer/trans_folder_upload.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/delay_timer.h"
#include "net/http_scheduler.h"
#include "transfer/db_read_actions.h"
#include "transfer/engine_emulator_fixture.h"
#include "transfer/engine_test_support.h"

using namespace enginetest;

using apitest::Bytes;
using apitest::Md5Of;

namespace fs = std::filesystem;

namespace {

const char kCreateFolderPath[] = "/family/file/createFolder.action";
const char kCreateFilePath[] = "/family/file/createFamilyFile.action";
const char kDataPath[] = "/family/upload/data.action";

std::string FolderXmlError(const char* code) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><error><code>") + code +
         "</code><message>m</message></error>";
}

emu::FaultRule FolderRule(const char* path, int count, int status, const std::string& body, int delayMs = 0) {
  emu::FaultRule f;
  f.path = path;
  f.count = count;
  f.status = status;
  f.body = body;
  if (status != 0) f.content_type = "text/xml;charset=UTF-8";
  f.delay_ms = delayMs;
  return f;
}

// The first `passing` folder creations answer at once, every later one is
// held until the test lets it go: the walk stands still at a known point.
void HoldFolderCreationsAfter(emu::Emulator& emu, int passing) {
  emu.AddFault(FolderRule(kCreateFolderPath, passing, 0, ""));
  emu::FaultRule held = FolderRule(kCreateFolderPath, -1, 0, "");
  held.hold = true;
  emu.AddFault(held);
}

// Every file's data waits until the test lets it go: its worker stays running.
void HoldData(emu::Emulator& emu) {
  emu::FaultRule held = FolderRule(kDataPath, -1, 0, "");
  held.hold = true;
  emu.AddFault(held);
}

// Relative path -> MD5 ("" for a folder, whose path ends in "/").
using Tree = std::map<std::string, std::string>;

// Receives the end of a read of the task database.
class ReadWaiter : public CReactorTask {
 public:
  std::atomic<bool> done{false};

 protected:
  std::error_code Run(uint64_t events) override {
    if (LowEvents(events) & 0x1) done = true;
    return {};
  }
};

class FolderUploadTest : public EngineEmulatorFixture {
 protected:
  void SetUp() override {
    EngineEmulatorFixture::SetUp();
    if (HasFatalFailure()) return;
    // The file-operations service's lanes and the timer, started once as the
    // library's start does.
    HttpScheduleManagerRegistry::Get().StartAll();
    CDelayTaskTimer::Get().Start();
    SetConfigItem("foldertask_cache_num", "3");
    Restart();
    top_ = folders_.root() / "top";
  }

  // Writes a file below the top folder; its content is unique to its path.
  std::string Put(const std::string& relative, size_t size = 4096) {
    const fs::path path = top_ / relative;
    fs::create_directories(path.parent_path());
    const std::string data = relative + Bytes(size, static_cast<int>(relative.size() * 7 + size % 251));
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(data.data(), static_cast<std::streamsize>(data.size()));
    expected_[relative] = Md5Of(data);
    for (fs::path p = fs::path(relative).parent_path(); !p.empty(); p = p.parent_path())
      expected_[p.string() + "/"] = "";
    return data;
  }
  void PutFolder(const std::string& relative) {
    fs::create_directories(top_ / relative);
    for (fs::path p = fs::path(relative); !p.empty(); p = p.parent_path()) expected_[p.string() + "/"] = "";
  }

  // The top folder's upload as the list model makes it.
  std::shared_ptr<TransTaskContext> NewFolderUpload() {
    auto context = std::make_shared<CTransFolderUploadTaskContext>();
    context->SetLocalPath(FromFsPath(top_));
    context->SetTaskName(top_.filename().string());
    context->SetParentFolderID("");
    context->SetState(TRANS_STATUS_WAITING);
    context->SetDBFlag(kTransDBFlagNew);
    return context;
  }
  std::shared_ptr<TransTaskContext> UploadFolder(std::shared_ptr<TransTaskContext> context = nullptr) {
    if (!context) context = NewFolderUpload();
    EXPECT_FALSE(manager_->AddUploadTasks(std::make_shared<TransTaskContextList>(TransTaskContextList{context}), 0));
    return context;
  }

  // The handler, once the task manager has taken the task in.
  std::shared_ptr<CTransFolderTaskHandler> Handler(const std::shared_ptr<TransTaskContext>& context) {
    std::shared_ptr<CTransFolderTaskHandler> handler;
    WaitFor([&] {
      handler = std::dynamic_pointer_cast<CTransFolderTaskHandler>(manager_->FindHandler(context));
      return handler != nullptr;
    });
    return handler;
  }

  bool WaitEnd(const std::shared_ptr<TransTaskContext>& context) {
    return WaitFor([&] {
      const int state = context->GetState();
      return state == TRANS_STATUS_COMPLETE || state == TRANS_STATUS_FAILED;
    });
  }

  // The family cloud's tree below the uploaded top folder.
  Tree CloudTree() {
    const std::string space = std::string("family:") + kFamilyId;
    std::map<std::string, std::pair<std::string, std::string>> folders;  // id -> parent, name
    std::string topId;
    for (const auto& f : emu_->ListFolders()) {
      if (f.space != space) continue;
      folders[f.id] = {f.parent_id, f.name};
      if (f.name == top_.filename().string()) topId = f.id;
    }
    auto pathOf = [&](std::string id, std::string& out) {
      std::string path;
      while (id != topId) {
        auto it = folders.find(id);
        if (it == folders.end()) return false;
        path = it->second.second + "/" + path;
        id = it->second.first;
      }
      out = path;
      return true;
    };
    Tree tree;
    if (topId.empty()) return tree;
    for (const auto& [id, entry] : folders) {
      std::string path;
      if (id != topId && pathOf(id, path)) tree[path] = "";
    }
    for (const auto& f : emu_->ListFiles()) {
      std::string path;
      if (f.space == space && pathOf(f.parent_id, path)) tree[path + f.name] = f.md5;
    }
    return tree;
  }

  static void ExpectCounters(const std::shared_ptr<TransTaskContext>& c, uint32_t sum, uint32_t finished,
                             uint32_t errors) {
    EXPECT_EQ(c->GetSumCount(), sum);
    EXPECT_EQ(c->GetFinishedCount(), finished);
    EXPECT_EQ(c->GetErrorCount(), errors);
  }

  std::shared_ptr<TransTaskContext> RestoredFolder() {
    EXPECT_TRUE(WaitFor([&] { return progress_.Restored() != nullptr; }));
    auto restored = progress_.Restored();
    if (restored)
      for (const auto& c : *restored)
        if (c && c->IsFolderTask()) return c;
    return nullptr;
  }

  // A small tree: two levels below the top, four files.
  void SmallTree() {
    Put("a.bin");
    Put("s1/b.bin");
    Put("s1/s1a/c.bin");
    Put("s1/s1a/d.bin");
  }

  // Six folders of two files: a walk that takes a while under a delay.
  void WideTree() {
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 2; ++j) Put("d" + std::to_string(i) + "/f" + std::to_string(j) + ".bin", 4096 + i * 10 + j);
  }

  // Where a folder upload stands, for a wait that did not end.
  std::string Where(const std::shared_ptr<TransTaskContext>& context,
                    const std::shared_ptr<CTransFolderTaskHandler>& handler) {
    auto walk = handler->GetWalkTask();
    std::string out = "state " + std::to_string(context->GetState()) + ", ready " +
                      std::to_string(handler->GetReadyCount()) + ", admitted " +
                      std::to_string(handler->GetAdmittedCount()) + ", running " +
                      std::to_string(handler->GetRunningCount()) + ", reading " +
                      std::to_string(handler->IsReadingRows()) + ", walk queue " +
                      std::to_string(walk ? walk->GetQueueLength() : 0) + ", hash queue " +
                      std::to_string(hash_->GetQueueLength()) + ", held " + std::to_string(emu_->HeldCount()) +
                      ", requests:";
    for (const auto& [path, count] : emu_->RequestCounts()) out += " " + path + "=" + std::to_string(count);
    return out;
  }

  fs::path top_;
  Tree expected_;
};

TEST_F(FolderUploadTest, TreeIsRecreatedWithoutHiddenEntriesLoopsOrTheFileDeletedAfterTheCount) {
  Put("a.txt");
  Put("sub/b.bin");
  Put("sub/c.bin", 0);
  Put("sub/deep/d.bin");
  Put("sub/deep/e.bin", 70000);
  for (int i = 0; i < 7; ++i) Put("many/f" + std::to_string(i) + ".bin");
  Put("two/x.bin");
  PutFolder("empty");
  PutFolder("sub/deep/emptier");
  // Hidden files and folders, a pipe, a link to a file and a link back to the top.
  std::ofstream(top_ / ".hidden.txt") << "h";
  fs::create_directories(top_ / ".hiddendir");
  std::ofstream(top_ / ".hiddendir" / "h.bin") << "h";
  std::ofstream(top_ / "sub" / ".h2") << "h";
  ASSERT_EQ(::mkfifo((top_ / "pipe").c_str(), 0600), 0);
  fs::create_symlink("a.txt", top_ / "alias.txt");
  expected_["alias.txt"] = expected_["a.txt"];
  fs::create_directory_symlink("../..", top_ / "sub" / "deep" / "loop");
  const size_t files = 14;

  // No file runs while the network is down; the walk goes on meanwhile, so
  // the file deleted after the count is still waiting when it goes.
  FakeNetwork network;
  network.SetConnected(false);
  network.SetReachable(false);
  ASSERT_TRUE(WaitFor([&] { return !manager_->IsNetworkUp(); }));
  auto context = UploadFolder();
  auto handler = Handler(context);
  ASSERT_NE(handler, nullptr);
  ASSERT_TRUE(WaitFor([&] { return handler->IsCreationDone(); }));
  EXPECT_EQ(handler->GetBatchSize(), 3);
  EXPECT_EQ(context->GetSumCount(), files);
  fs::remove(top_ / "many" / "f6.bin");
  expected_.erase("many/f6.bin");
  EXPECT_EQ(emu_->RequestCount(kCommitPath), 0);
  network.SetReachable(true);
  network.SetConnected(true);
  // Files wait in memory a batch or so at a time, whatever the tree.
  size_t mostReady = 0;
  ASSERT_TRUE(WaitFor([&] {
    mostReady = std::max(mostReady, handler->GetReadyCount());
    return context->GetState() == TRANS_STATUS_COMPLETE || context->GetState() == TRANS_STATUS_FAILED;
  }));
  EXPECT_LE(mostReady, 2u * 3u) << "two batches at most";
  emu_->ClearFaults();
  EXPECT_EQ(context->GetState(), TRANS_STATUS_COMPLETE);
  ExpectCounters(context, files - 1, files - 1, 0);
  EXPECT_EQ(CloudTree(), expected_);
  EXPECT_EQ(emu_->RequestCount(kCreateFolderPath), 7) << "the top and its six folders, once each";
  EXPECT_EQ(emu_->RequestCount(kCommitPath), static_cast<int>(files - 1));
  // The finished folder dropped its sub-table; its master row is complete.
  EXPECT_TRUE(WaitRowState(context, TRANS_STATUS_COMPLETE));
}

TEST_F(FolderUploadTest, HiddenTopFolderIsUploadedWhateverItsName) {
  top_ = folders_.root() / ".dotted";
  Put("inner/a.bin");
  auto context = UploadFolder();
  ASSERT_TRUE(WaitEnd(context));
  EXPECT_EQ(context->GetState(), TRANS_STATUS_COMPLETE);
  ExpectCounters(context, 1, 1, 0);
  EXPECT_EQ(CloudTree(), expected_);
}

TEST_F(FolderUploadTest, FolderRefusedThreeTimesFailsTheTaskAndResumeCompletesIt) {
  struct Case {
    const char* name;
    bool refuseTop;       // else the first sub-folder
    uint32_t finishedAtFailure;
    int createsAtFailure;
  };
  const Case cases[] = {
      {"the top folder", true, 0, 3},
      {"a sub-folder", false, 1, 4},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case its own top folder, in an empty cloud folder.
    top_ = folders_.root() / ("top" + std::to_string(n++));
    expected_.clear();
    SmallTree();
    emu_->ClearFaults();
    emu_->ResetRequests();
    if (!c.refuseTop) emu_->AddFault(FolderRule(kCreateFolderPath, 1, 0, "", 1));
    emu_->AddFault(FolderRule(kCreateFolderPath, 3, 500, FolderXmlError("InternalError")));
    auto context = UploadFolder();
    ASSERT_TRUE(WaitEnd(context));
    EXPECT_EQ(context->GetState(), TRANS_STATUS_FAILED) << "never complete with a folder missing";
    EXPECT_NE(context->GetErrorCode(), 0);
    ExpectCounters(context, 4, c.finishedAtFailure, 1);
    EXPECT_EQ(emu_->RequestCount(kCreateFolderPath), c.createsAtFailure);
    EXPECT_EQ(emu_->RequestCount(kCommitPath), static_cast<int>(c.finishedAtFailure));

    ASSERT_FALSE(manager_->StartTasks(std::make_shared<TransTaskContextList>(TransTaskContextList{context}), 0));
    ASSERT_TRUE(WaitFor([&] { return context->GetState() == TRANS_STATUS_COMPLETE; }));
    ExpectCounters(context, 4, 4, 0);
    EXPECT_EQ(CloudTree(), expected_);
    EXPECT_EQ(emu_->RequestCount(kCommitPath), 4) << "no file is sent twice";
  }
}

TEST_F(FolderUploadTest, FileFailingForGoodIsReadFromTheDatabaseAndResumedAlone) {
  SmallTree();
  emu_->AddFault(FolderRule(kCreateFilePath, 1, 400, FolderXmlError("InvalidParentFolder")));
  auto context = UploadFolder();
  ASSERT_TRUE(WaitEnd(context));
  EXPECT_EQ(context->GetState(), TRANS_STATUS_FAILED);
  ExpectCounters(context, 4, 3, 1);
  EXPECT_EQ(emu_->RequestCount(kCommitPath), 3);

  // The failed files, as the list reads them.
  auto waiter = std::make_shared<ReadWaiter>();
  waiter->SetRunnerPool(GetTaskRunnerPoolTable().GetDefaultPool());
  auto failed = std::make_shared<TransTaskContextList>();
  factory()->GetReadDBManager()->AddAction(
      std::make_shared<CGetSubTransListErrorDBAction>(context, waiter, 0x1, failed, 0, -1));
  ASSERT_TRUE(WaitFor([&] { return waiter->done.load(); }));
  ASSERT_EQ(failed->size(), 1u);
  auto file = failed->front();
  EXPECT_EQ(file->GetState(), TRANS_STATUS_FAILED);
  EXPECT_EQ(file->GetErrorCode(), 50012);

  ASSERT_FALSE(manager_->StartTasks(std::make_shared<TransTaskContextList>(TransTaskContextList{file}), 0));
  ASSERT_TRUE(WaitFor([&] { return context->GetState() == TRANS_STATUS_COMPLETE; }));
  ExpectCounters(context, 4, 4, 0);
  EXPECT_EQ(file->GetState(), TRANS_STATUS_COMPLETE);
  EXPECT_EQ(CloudTree(), expected_);
  EXPECT_EQ(emu_->RequestCount(kCommitPath), 4);
}

TEST_F(FolderUploadTest, AResumedFolderWaitsForItsFailedFilesToBeWaitingAgainInTheDatabase) {
  constexpr std::size_t kWriteQueuePool = 3;
  SmallTree();
  emu_->AddFault(FolderRule(kCreateFilePath, 1, 400, FolderXmlError("InvalidParentFolder")));
  auto context = UploadFolder();
  auto handler = Handler(context);
  ASSERT_NE(handler, nullptr);
  ASSERT_TRUE(WaitEnd(context));
  ASSERT_EQ(context->GetState(), TRANS_STATUS_FAILED);
  ExpectCounters(context, 4, 3, 1);
  std::optional<RunnerHold> writes(std::in_place, kWriteQueuePool);
  ASSERT_TRUE(writes->Entered());
  // The failed file's row goes back to waiting on the write queue, held
  // here; the pages read meanwhile still show it failed. The folder reads
  // on rather than end without it (it used to end complete, a file short).
  const uint64_t reads = handler->GetPageReads();
  ASSERT_FALSE(manager_->StartTasks(std::make_shared<TransTaskContextList>(TransTaskContextList{context}), 0));
  ASSERT_TRUE(WaitFor([&] {
    return context->GetState() == TRANS_STATUS_COMPLETE || handler->GetPageReads() >= reads + 8;
  })) << Where(context, handler);
  EXPECT_NE(context->GetState(), TRANS_STATUS_COMPLETE);
  writes.reset();
  ASSERT_TRUE(WaitFor([&] { return context->GetState() == TRANS_STATUS_COMPLETE; })) << Where(context, handler);
  ExpectCounters(context, 4, 4, 0);
  EXPECT_EQ(CloudTree(), expected_);
  EXPECT_EQ(emu_->RequestCount(kCommitPath), 4);
}

TEST_F(FolderUploadTest, SignOutMidWalkResumesTheWalkWithoutSendingAFileTwice) {
  WideTree();
  HoldFolderCreationsAfter(*emu_, 2);
  auto context = UploadFolder();
  ASSERT_TRUE(WaitFor([&] { return emu_->HeldCount() == 1; }));
  ASSERT_FALSE(Handler(context)->IsCreationDone());
  Restart();
  emu_->ClearFaults();
  emu_->ReleaseHeld();
  auto restored = RestoredFolder();
  ASSERT_NE(restored, nullptr);
  ASSERT_TRUE(WaitEnd(restored));
  EXPECT_EQ(restored->GetState(), TRANS_STATUS_COMPLETE);
  ExpectCounters(restored, 12, 12, 0);
  EXPECT_EQ(CloudTree(), expected_);
  EXPECT_EQ(emu_->RequestCount(kCommitPath), 12) << "no file is sent twice";
}

TEST_F(FolderUploadTest, PauseStopsTheWalkAndResumeGoesOn) {
  WideTree();
  emu_->AddFault(FolderRule(kCreateFolderPath, -1, 0, "", 150));
  auto context = UploadFolder();
  ASSERT_TRUE(WaitFor([&] { return emu_->RequestCount(kCreateFolderPath) >= 3; }));
  auto list = std::make_shared<TransTaskContextList>(TransTaskContextList{context});
  ASSERT_FALSE(manager_->PauseTasks(list, 0));
  EXPECT_EQ(context->GetState(), TRANS_STATUS_PAUSED);
  // The request in flight may still end; nothing is asked after it.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const int creates = emu_->RequestCount(kCreateFolderPath);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(emu_->RequestCount(kCreateFolderPath), creates);
  EXPECT_EQ(context->GetState(), TRANS_STATUS_PAUSED);
  emu_->ClearFaults();
  ASSERT_FALSE(manager_->StartTasks(list, 0));
  ASSERT_TRUE(WaitEnd(context));
  EXPECT_EQ(context->GetState(), TRANS_STATUS_COMPLETE);
  ExpectCounters(context, 12, 12, 0);
  EXPECT_EQ(CloudTree(), expected_);
  EXPECT_EQ(emu_->RequestCount(kCommitPath), 12);
}

TEST_F(FolderUploadTest, AWorkerAskedForAfterAPauseIsNotMadeAndTheFolderStaysPaused) {
  // The scheduler found the folder ready, then the pause came, then it asks
  // for the worker.
  WideTree();
  HoldData(*emu_);
  auto context = UploadFolder();
  auto handler = Handler(context);
  ASSERT_NE(handler, nullptr);
  ASSERT_TRUE(WaitFor([&] { return emu_->HeldCount() > 0; })) << Where(context, handler);
  auto list = std::make_shared<TransTaskContextList>(TransTaskContextList{context});
  ASSERT_FALSE(manager_->PauseTasks(list, 0));
  // The stopped files are back in the ready list.
  ASSERT_TRUE(WaitFor([&] { return manager_->GetRunningCount(true) == 0 && handler->GetReadyCount() > 0; }))
      << Where(context, handler);
  const std::size_t ready = handler->GetReadyCount();
  auto worker = handler->CreateTask();
  if (worker) handler->ReleaseWorker(worker);  // as the scheduler gives back one it cannot run
  EXPECT_EQ(worker, nullptr);
  EXPECT_EQ(context->GetState(), TRANS_STATUS_PAUSED);
  EXPECT_EQ(handler->GetReadyCount(), ready);
  EXPECT_EQ(handler->GetRunningCount(), 0u);
  emu_->ClearFaults();
  emu_->ReleaseHeld();
  ASSERT_FALSE(manager_->StartTasks(list, 0));
  ASSERT_TRUE(WaitEnd(context));
  EXPECT_EQ(context->GetState(), TRANS_STATUS_COMPLETE);
  ExpectCounters(context, 12, 12, 0);
  EXPECT_EQ(CloudTree(), expected_);
}

TEST_F(FolderUploadTest, APauseBetweenAHandOutAndItsRefusalLosesNoFile) {
  // While one file runs, the next one handed out is refused, and a pause
  // lands between the hand-out and the refusal: that file used to be lost,
  // and the folder ended complete a file short. The top's first entries
  // (two files at least) go straight to the ready list, so a second file is
  // there to be handed out while the first runs.
  for (const char* name : {"a.bin", "b.bin", "c.bin", "s/d.bin", "s/e.bin"}) Put(name);
  HoldData(*emu_);
  auto context = NewFolderUpload();
  auto list = std::make_shared<TransTaskContextList>(TransTaskContextList{context});
  RefusalHook hook = PauseAtFirstRefusal(true, context);
  UploadFolder(context);
  auto handler = Handler(context);
  ASSERT_NE(handler, nullptr);
  ASSERT_TRUE(WaitFor([&] { return hook.Refusals() > 0; })) << Where(context, handler);
  hook.Remove();
  EXPECT_EQ(context->GetState(), TRANS_STATUS_PAUSED);
  // The stopped run ends with its file back too.
  ASSERT_TRUE(WaitFor([&] { return manager_->GetRunningCount(true) == 0 && handler->GetRunningCount() == 0; }))
      << Where(context, handler);
  emu_->ClearFaults();
  emu_->ReleaseHeld();
  ASSERT_FALSE(manager_->StartTasks(list, 0));
  ASSERT_TRUE(WaitEnd(context)) << Where(context, handler);
  EXPECT_EQ(context->GetState(), TRANS_STATUS_COMPLETE);
  ExpectCounters(context, 5, 5, 0);
  EXPECT_EQ(CloudTree(), expected_);
  EXPECT_EQ(emu_->RequestCount(kCommitPath), 5);
}

TEST_F(FolderUploadTest, TheFilesOfACreatedFolderRunWhileTheWalkWaitsBehindAPageOfFolderRows) {
  // The top's six folder rows fill the first pages, and the walk then waits
  // at its third folder: only the paging brings the created folder's files
  // to run.
  WideTree();
  HoldFolderCreationsAfter(*emu_, 2);
  auto context = UploadFolder();
  auto handler = Handler(context);
  ASSERT_NE(handler, nullptr);
  ASSERT_TRUE(WaitFor([&] { return emu_->RequestCount(kCommitPath) == 2; })) << Where(context, handler);
  EXPECT_EQ(emu_->HeldCount(), 1);
  EXPECT_FALSE(handler->IsCreationDone());
  emu_->ClearFaults();
  emu_->ReleaseHeld();
  ASSERT_TRUE(WaitEnd(context));
  EXPECT_EQ(context->GetState(), TRANS_STATUS_COMPLETE);
  ExpectCounters(context, 12, 12, 0);
  EXPECT_EQ(CloudTree(), expected_);
  EXPECT_EQ(emu_->RequestCount(kCommitPath), 12);
}

TEST_F(FolderUploadTest, NetworkLossMidWalkGoesOnAfterTheRestoreWithoutResume) {
  FakeNetwork network;
  WideTree();
  // Files run once a few folders stand; their data is held too, so that
  // they still run when the walk stops at the held folder, however slow the
  // walk (a rate instead is a race a loaded machine loses).
  HoldFolderCreationsAfter(*emu_, 5);
  HoldData(*emu_);
  auto context = UploadFolder();
  auto handler = Handler(context);
  ASSERT_NE(handler, nullptr);
  ASSERT_TRUE(WaitFor([&] {
    return handler->GetRunningCount() > 0 && emu_->RequestCount(kCreateFolderPath) > 5 &&
           emu_->RequestCount(kDataPath) > 0;
  })) << Where(context, handler);
  network.SetConnected(false);
  network.SetReachable(false);
  ASSERT_TRUE(WaitFor([&] {
    const int state = context->GetState();
    return state == TRANS_STATUS_WAIT_NETWORK || state == TRANS_STATUS_PAUSED;
  }));
  // The runs the loss stopped end before the service answers again: a
  // commit cut by the stop could not be told from one that never went.
  ASSERT_TRUE(WaitFor([&] { return manager_->GetRunningCount(true) == 0; }));
  ASSERT_FALSE(handler->IsCreationDone());
  emu_->ClearFaults();
  emu_->ReleaseHeld();
  network.SetReachable(true);
  network.SetConnected(true);
  ASSERT_TRUE(WaitEnd(context));
  EXPECT_EQ(context->GetState(), TRANS_STATUS_COMPLETE);
  ExpectCounters(context, 12, 12, 0);
  EXPECT_EQ(CloudTree(), expected_);
  EXPECT_EQ(emu_->RequestCount(kCommitPath), 12);
}

}  // namespace
