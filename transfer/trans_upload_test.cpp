// File uploads through the whole engine (task manager, schedulers, hash
// task, handlers, workers, the real task database) against the service
// emulator in this process, with the emulator's fault controls.
#include "transfer/trans_file_upload.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "api/emulator_fixture.h"
#include "core/account_info.h"
#include "core/digest.h"
#include "core/env.h"
#include "core/log_testcapture.h"
#include "core/setting_testenv.h"
#include "core/special_file_test_util.h"
#include "core/strutil.h"
#include "core/timeutil.h"
#include "folders/trans_report.h"
#include "net/error.h"
#include "net/request_base.h"
#include "net/session_manager.h"
#include "transfer/db/task_db_manager.h"
#include "transfer/db/task_db_test_support.h"
#include "transfer/engine_emulator_fixture.h"
#include "transfer/engine_test_support.h"
#include "transfer/trans_factory.h"
#include "transfer/trans_hash_task.h"
#include "transfer/trans_net_check.h"
#include "transfer/trans_task_manager.h"

using namespace enginetest;

using apitest::Bytes;
using apitest::Md5Of;

// A namespace of its own: the folder upload tests, which may share a batch
// with these, name the same paths.
namespace uploadtest {

const char kCreatePath[] = "/family/file/createFamilyFile.action";
const char kStatusPath[] = "/family/file/getFamilyFileStatus.action";
const char kDataPath[] = "/family/upload/data.action";


class EngineUploadTest : public EngineEmulatorFixture {};

TEST_F(EngineUploadTest, MultiMiBFileLandsByteIdenticalAndItsRowIsComplete) {
  const std::string data = Bytes(3 * 1024 * 1024 + 123, 1);
  auto context = Upload(WriteFile("big.bin", data));
  ASSERT_TRUE(progress_.WaitEnded(context));
  EXPECT_EQ(context->GetState(), TRANS_STATUS_COMPLETE);
  EXPECT_EQ(context->GetCompleteType(), 1);
  EXPECT_EQ(context->GetFileHash(), Upper(Md5Of(data)));
  const emu::StoredFile* stored = Stored("big.bin");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->md5, Md5Of(data));
  EXPECT_EQ(stored->size, static_cast<int64_t>(data.size()));
  EXPECT_EQ(context->GetUploadFileID(), stored->id) << "the commit gives the cloud file's id";
  EXPECT_TRUE(WaitRowState(context, TRANS_STATUS_COMPLETE));
  EXPECT_EQ(emu_->RequestCount(kDataPath), 1);
  // The finished file is reported once, with its statistics row.
  auto actions = CFileTransferReportManager::Get().TakeUserActions();
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions.front()->actionKey, "uploadFile");
  EXPECT_EQ(actions.front()->result, "1");
  auto row = CFileTransferReportManager::Get().GetTransferReport(context->GetTaskID());
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->CheckMask(CFileTransferReportData::kCompleteMask));
  EXPECT_EQ(row->GetTransferResult(), 1);
}

TEST_F(EngineUploadTest, HeldContentIsCompletedWithoutSendingAndEmptyFileWithoutAPut) {
  const std::string data = Bytes(700000, 2);
  auto first = Upload(WriteFile("one.bin", data));
  ASSERT_TRUE(progress_.WaitEnded(first));
  ASSERT_EQ(first->GetState(), TRANS_STATUS_COMPLETE);
  emu_->ResetRequests();
  // Same content under another name: the service holds it already.
  auto second = Upload(WriteFile("two.bin", data));
  auto empty = Upload(WriteFile("empty.bin", ""));
  ASSERT_TRUE(progress_.WaitEnded(second));
  ASSERT_TRUE(progress_.WaitEnded(empty));
  EXPECT_EQ(second->GetState(), TRANS_STATUS_COMPLETE);
  EXPECT_EQ(second->GetCompleteType(), 2);
  EXPECT_EQ(empty->GetState(), TRANS_STATUS_COMPLETE);
  EXPECT_EQ(empty->GetCompleteType(), 1);
  EXPECT_EQ(emu_->RequestCount(kDataPath), 0);
  EXPECT_EQ(emu_->RequestCount(kCommitPath), 2);
  ASSERT_NE(Stored("empty.bin"), nullptr);
  EXPECT_EQ(Stored("empty.bin")->md5, Md5Of(""));
}

std::shared_ptr<TransTaskContextList> One(const std::shared_ptr<TransTaskContext>& context) {
  return std::make_shared<TransTaskContextList>(TransTaskContextList{context});
}

// The offsets the PUTs of an upload started from.
std::vector<int64_t> PutOffsets(emu::Emulator& emulator) {
  std::vector<int64_t> offsets;
  for (const auto& r : emulator.Requests(kDataPath)) {
    auto it = r.headers.find("Tessel-UploadFileRange");
    if (it == r.headers.end()) continue;
    offsets.push_back(std::atoll(it->second.c_str() + std::string("bytes=").size()));
  }
  return offsets;
}

TEST_F(EngineUploadTest, DroppedPutIsResumedFromTheServiceOffset) {
  const std::string data = Bytes(2 * 1024 * 1024, 3);
  emu::FaultRule cut;
  cut.path = kDataPath;
  cut.close_after_bytes = 700000;
  emu_->AddFault(cut);
  auto context = Upload(WriteFile("resume.bin", data));
  ASSERT_TRUE(progress_.WaitEnded(context));
  EXPECT_EQ(context->GetState(), TRANS_STATUS_COMPLETE);
  EXPECT_EQ(context->GetRetryCount(), 1);
  auto offsets = PutOffsets(*emu_);
  ASSERT_EQ(offsets.size(), 2u);
  EXPECT_EQ(offsets[0], 0);
  EXPECT_GT(offsets[1], 0) << "the second PUT resumes";
  EXPECT_EQ(context->GetStartOffset(), offsets[1]);
  EXPECT_EQ(emu_->RequestCount(kCreatePath), 1);
  ASSERT_NE(Stored("resume.bin"), nullptr);
  EXPECT_EQ(Stored("resume.bin")->md5, Md5Of(data));
  // The retried run was reported as an error first.
  bool errorReport = false;
  for (const auto& a : CFileTransferReportManager::Get().TakeUserActions())
    errorReport = errorReport || a->actionKey == "uploadFileError";
  EXPECT_TRUE(errorReport);
}

// Pauses the task once its PUT has moved some bytes (the emulator reads
// slowly).
void PauseMidPut(EngineUploadTest* test, const std::shared_ptr<CTransTaskManager>& manager,
                 const std::shared_ptr<TransTaskContext>& context) {
  ASSERT_TRUE(WaitFor([&] { return context->GetCompletedBytes() > 300000; }));
  manager->PauseTasks(One(context), 0);
  (void)test;
}

TEST_F(EngineUploadTest, StopMidPutKeepsTheUploadAndTheNextSignInResumesIt) {
  emu_->SetByteRate(4 * 1024 * 1024);
  const std::string data = Bytes(4 * 1024 * 1024, 4);
  auto context = Upload(WriteFile("stopped.bin", data));
  PauseMidPut(this, manager_, context);
  ASSERT_TRUE(WaitFor([&] { return progress_.Count("runEnd", context) == 1; }));
  ASSERT_TRUE(WaitRowState(context, TRANS_STATUS_PAUSED));
  EXPECT_EQ(context->GetState(), TRANS_STATUS_PAUSED);
  EXPECT_EQ(context->GetErrorCode(), ND_ERR_CANCELLED) << "the stopped run's error";
  const std::string uploadId = context->GetUploadFileID();
  ASSERT_FALSE(uploadId.empty());
  // What arrived before the stop is on record at the service.
  ASSERT_TRUE(WaitFor([&] { return emu_->UploadReceived(uploadId) > 0; }));
  emu_->SetByteRate(0);

  Restart();
  ASSERT_TRUE(WaitFor([&] { return progress_.Restored() != nullptr; }));
  auto restored = progress_.Restored();
  ASSERT_EQ(restored->size(), 1u);
  auto task = restored->front();
  EXPECT_EQ(task->GetState(), TRANS_STATUS_PAUSED);
  EXPECT_EQ(task->GetUploadFileID(), uploadId);
  EXPECT_EQ(task->GetFileHash(), context->GetFileHash());
  EXPECT_EQ(manager_->GetPausedCount(), 1u);
  emu_->ResetRequests();
  manager_->StartTasks(restored, 0);
  ASSERT_TRUE(progress_.WaitEnded(task));
  EXPECT_EQ(task->GetState(), TRANS_STATUS_COMPLETE);
  EXPECT_EQ(emu_->RequestCount(kCreatePath), 0) << "the kept upload is used again";
  auto offsets = PutOffsets(*emu_);
  ASSERT_EQ(offsets.size(), 1u);
  EXPECT_GT(offsets[0], 0);
  ASSERT_NE(Stored("stopped.bin"), nullptr);
  EXPECT_EQ(Stored("stopped.bin")->md5, Md5Of(data));
  EXPECT_TRUE(WaitRowState(task, TRANS_STATUS_COMPLETE));
}

TEST_F(EngineUploadTest, FileChangedBetweenRunsIsHashedAgainAndUploadedAnew) {
  emu_->SetByteRate(4 * 1024 * 1024);
  const std::string before = Bytes(3 * 1024 * 1024, 5);
  auto path = WriteFile("changing.bin", before);
  auto context = Upload(path);
  PauseMidPut(this, manager_, context);
  ASSERT_TRUE(WaitState(context, TRANS_STATUS_PAUSED));
  const std::string oldHash = context->GetFileHash();
  const std::string oldUpload = context->GetUploadFileID();
  emu_->SetByteRate(0);
  // New content of the same size, written later.
  const std::string after = Bytes(before.size(), 6);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  WriteFile("changing.bin", after);
  emu_->ResetRequests();
  manager_->StartTasks(One(context), 0);
  ASSERT_TRUE(progress_.WaitEnded(context));
  EXPECT_EQ(context->GetState(), TRANS_STATUS_COMPLETE);
  EXPECT_NE(context->GetFileHash(), oldHash);
  EXPECT_EQ(context->GetFileHash(), Upper(Md5Of(after)));
  EXPECT_EQ(emu_->RequestCount(kCreatePath), 1) << "a new upload for the new content";
  auto offsets = PutOffsets(*emu_);
  ASSERT_EQ(offsets.size(), 1u);
  EXPECT_EQ(offsets[0], 0) << "never old bytes with new content";
  ASSERT_NE(Stored("changing.bin"), nullptr);
  EXPECT_EQ(Stored("changing.bin")->md5, Md5Of(after));
}

TEST_F(EngineUploadTest, InterruptedRunWaitsAgainAndDeletedRunLeavesNoRow) {
  emu_->SetByteRate(4 * 1024 * 1024);
  const std::string data = Bytes(3 * 1024 * 1024, 7);
  auto context = Upload(WriteFile("interrupted.bin", data));
  ASSERT_TRUE(WaitFor([&] { return context->GetCompletedBytes() > 300000; }));
  // The scheduler interrupts its running workers: the run ends waiting, with
  // no error, and runs again.
  manager_->GetScheduler(true)->CancelAll();
  emu_->SetByteRate(0);
  ASSERT_TRUE(progress_.WaitEnded(context));
  EXPECT_EQ(context->GetState(), TRANS_STATUS_COMPLETE);
  EXPECT_EQ(context->GetRetryCount(), 0);
  EXPECT_EQ(progress_.Count("runStart", context), 2);

  emu_->SetByteRate(4 * 1024 * 1024);
  auto doomed = Upload(WriteFile("deleted.bin", Bytes(3 * 1024 * 1024, 8)));
  ASSERT_TRUE(WaitFor([&] { return doomed->GetCompletedBytes() > 300000; }));
  ASSERT_TRUE(WaitRowState(doomed, TRANS_STATUS_TRANSFERRING));
  manager_->DeleteTasks(One(doomed), 0);
  emu_->SetByteRate(0);
  ASSERT_TRUE(WaitFor([&] { return progress_.Count("runEnd", doomed) == 1; }));
  EXPECT_EQ(doomed->GetState(), TRANS_STATUS_REMOVED);
  EXPECT_EQ(doomed->GetErrorCode(), ND_ERR_CANCELLED);
  EXPECT_TRUE(WaitFor([&] { return RowState(doomed).empty(); })) << "the row is gone";
  EXPECT_EQ(Stored("deleted.bin"), nullptr);
}

// A pause, a delete and the engine's stop (sign-out, exit) end a run
// without a failure: the log says which at INFO, and has no error line.
TEST_F(EngineUploadTest, APauseADeleteOrAStopIsLoggedAsWhatItIsNotAsAFailure) {
  const struct {
    const char* name;
    std::function<void(const std::shared_ptr<TransTaskContext>&)> stop;
    const char* told;
  } cases[] = {
      {"paused.bin", [this](const auto& c) { manager_->PauseTasks(One(c), 0); }, "已暂停"},
      {"deleted.bin", [this](const auto& c) { manager_->DeleteTasks(One(c), 0); }, "已删除"},
      {"stopped.bin", [this](const auto&) { StopManager(); }, "已停止"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!manager_) StartEngine();
    emu_->SetByteRate(4 * 1024 * 1024);
    ScopedLogCapture log;
    auto context = Upload(WriteFile(c.name, Bytes(3 * 1024 * 1024, 9)));
    ASSERT_TRUE(WaitFor([&] { return context->GetCompletedBytes() > 300000; }));
    c.stop(context);
    const std::string ended = std::string("文件上传") + c.name + "结束,";
    ASSERT_TRUE(WaitFor([&] { return log.Text().find(ended) != std::string::npos; })) << log.Text();
    emu_->SetByteRate(0);
    const std::string text = log.Text();
    EXPECT_NE(text.find(ended + c.told), std::string::npos) << text;
    // The stopped request's own line: 上传文件"<path>"已暂停.
    const size_t told = text.find(std::string(c.name) + "\"" + c.told);
    ASSERT_NE(told, std::string::npos) << text;
    const size_t lineStart = text.rfind('\n', told) == std::string::npos ? 0 : text.rfind('\n', told) + 1;
    EXPECT_NE(text.substr(lineStart, told - lineStart).find("[INFO]"), std::string::npos) << text;
    EXPECT_EQ(text.find("[ERROR]"), std::string::npos) << text;
    EXPECT_EQ(text.find("文件传输失败"), std::string::npos) << text;
  }
}

// ---- faults ----

struct FaultCase {
  const char* name;
  std::vector<emu::FaultRule> faults;
  int endState;
  int error;          // the context's error value at the end
  int retries;        // the context's retry count at the end
  int creates;        // create requests sent
  int puts;           // data requests sent
  bool uploadIdKept;  // a failed task still holds its upload id
};

emu::FaultRule Rule(const char* path, int status, const std::string& body, const char* type = "text/xml;charset=UTF-8") {
  emu::FaultRule f;
  f.path = path;
  f.status = status;
  f.body = body;
  f.content_type = type;
  return f;
}

std::string XmlError(const char* code) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><error><code>") + code + "</code><message>m</message></error>";
}

TEST_F(EngineUploadTest, FaultsEndAsTheRetryPolicySays) {
  eRestAPI::SetServiceTimeoutMs(1500);
  emu::FaultRule cutPut;
  cutPut.path = kDataPath;
  cutPut.close_after_bytes = 500000;
  emu::FaultRule silent;
  silent.path = kStatusPath;
  silent.delay_ms = 4000;
  emu::FaultRule above;
  above.path = kStatusPath;
  above.offset_delta = 10 * 1024 * 1024;
  emu::FaultRule belowZero;
  belowZero.path = kStatusPath;
  belowZero.offset_delta = -5;

  const std::vector<FaultCase> cases = {
      {"PUT dropped mid-body", {cutPut}, 7, 0, 1, 1, 2, true},
      {"500 on the status", {Rule(kStatusPath, 500, XmlError("InternalError"))}, 0, 51000, 0, 1, 0, true},
      {"502 on the PUT", {Rule(kDataPath, 502, "bad gateway", "text/plain")}, 7, 0, 1, 1, 2, true},
      {"503 on the create", {Rule(kCreatePath, 503, "busy", "text/plain")}, 7, 0, 1, 2, 1, true},
      {"601 with a waiting time", {Rule(kStatusPath, 601, "{\"waitingTime\":5000}", "application/json")}, 7, 0, 1, 1, 1, true},
      {"602 on the PUT", {Rule(kDataPath, 602, "", "text/plain")}, 7, 0, 1, 2, 2, true},
      {"verify failure on the commit",
       {Rule(kCommitPath, 400, XmlError("UploadFileVerifyFailed"))}, 0, 50009, 0, 1, 1, false},
      {"upload gone, as an answer record", {Rule(kStatusPath, 200, XmlError("UploadFileNotFound"))}, 7, 0, 1, 2, 1, true},
      {"upload gone, as a 404", {Rule(kStatusPath, 404, XmlError("UploadFileNotFound"))}, 0, 50010, 0, 1, 0, false},
      {"offset above the size", {above}, 7, 0, 1, 2, 1, true},
      {"offset below the held bytes", {belowZero}, 7, 0, 1, 2, 1, true},
      {"silent server", {silent}, 7, 0, 1, 1, 1, true},
  };
  int n = 0;
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    emu_->ClearFaults();
    emu_->ResetRequests();
    for (const auto& f : c.faults) emu_->AddFault(f);
    const std::string data = Bytes(1024 * 1024 + 17 * n, 100 + n);
    const std::string name = "fault" + std::to_string(n++) + ".bin";
    auto context = Upload(WriteFile(name, data));
    ASSERT_TRUE(progress_.WaitEnded(context));
    EXPECT_EQ(context->GetState(), c.endState);
    EXPECT_EQ(context->GetErrorCode(), c.error);
    EXPECT_EQ(context->GetRetryCount(), c.retries);
    EXPECT_EQ(emu_->RequestCount(kCreatePath), c.creates);
    EXPECT_EQ(emu_->RequestCount(kDataPath), c.puts);
    if (c.endState == TRANS_STATUS_COMPLETE) {
      ASSERT_NE(Stored(name), nullptr);
      EXPECT_EQ(Stored(name)->md5, Md5Of(data));
    } else {
      EXPECT_EQ(!context->GetUploadFileID().empty(), c.uploadIdKept);
      EXPECT_TRUE(WaitRowState(context, TRANS_STATUS_FAILED));
    }
  }
  // 50009 also cleared the hash, so that the next run hashes the file again.
}

// A FIFO held the one hash thread in its open for good, and every upload
// behind it; a link to /dev/zero kept it reading. Such a file, a folder or a
// socket in place of the file now fails its task at once with the file error
// the transfer list shows, nothing reaches the service, and the uploads
// behind it go on; so does a stored task whose file became a FIFO before the
// next sign-in.
TEST_F(EngineUploadTest, SpecialFilesFailTheirTaskAndNothingStalls) {
  specialfile::FifoReleaser release;
  for (const specialfile::Case& c : specialfile::AllKinds()) {
    if (c.kind == specialfile::Kind::kDanglingLink) continue;  // a missing file
    SCOPED_TRACE(c.name);
    const auto path = folders_.root() / c.file;
    ASSERT_TRUE(specialfile::PlantSpecial(c.kind, path));
    if (c.kind == specialfile::Kind::kFifo) release.Add(path);
    auto context = NewUpload(path);
    // Hashed ahead, as the user-action queue has every new upload.
    hash_->AddHashTask(context, nullptr);
    EXPECT_FALSE(manager_->AddUploadTasks(One(context), 0));
    ASSERT_TRUE(WaitState(context, TRANS_STATUS_FAILED)) << context->GetState();
    EXPECT_EQ(context->GetErrorCode(), ND_ERR_FILE_ACCESS);
    // The row's text: errorTips.xml "nderr_file_access_error", "文件无法访问".
    EXPECT_EQ(GetErrorTipKey(context->GetErrorCode()), "nderr_file_access_error");
    EXPECT_TRUE(WaitRowState(context, TRANS_STATUS_FAILED));
  }
  EXPECT_EQ(emu_->RequestCount(kCreatePath), 0);
  auto ordinary = Upload(WriteFile("ordinary.txt", "after the special ones"));
  ASSERT_TRUE(progress_.WaitEnded(ordinary));
  EXPECT_EQ(ordinary->GetState(), TRANS_STATUS_COMPLETE);

  // Stored before it ever ran, then its file became a FIFO.
  manager_->StopSchedulers();
  const auto turned = WriteFile("turned.txt", "soon a FIFO");
  auto stored = Upload(turned);
  ASSERT_TRUE(WaitRowState(stored, TRANS_STATUS_WAITING));
  ASSERT_TRUE(specialfile::PlantSpecial(specialfile::Kind::kFifo, turned));
  release.Add(turned);
  Restart();
  ASSERT_TRUE(WaitFor([&] { return progress_.Restored() != nullptr; }));
  std::shared_ptr<TransTaskContext> restored;
  for (const auto& task : *progress_.Restored())
    if (task->GetTaskID() == stored->GetTaskID()) restored = task;
  ASSERT_NE(restored, nullptr);
  EXPECT_TRUE(restored->GetFileHash().empty()) << "never hashed, so the restart hashes it ahead";
  ASSERT_TRUE(WaitState(restored, TRANS_STATUS_FAILED)) << restored->GetState();
  EXPECT_EQ(restored->GetErrorCode(), ND_ERR_FILE_ACCESS);
  auto next = Upload(WriteFile("next.txt", "after the restart"));
  ASSERT_TRUE(progress_.WaitEnded(next));
  EXPECT_EQ(next->GetState(), TRANS_STATUS_COMPLETE);
}

// The list model pauses hashing whenever it sees nothing run, and its view
// lags the engine's: the pause may cut the hash an upload's run is waiting
// for. That run asks again and uploads the file, where it failed a readable
// file as unreadable (60001); a file that cannot be read still fails so.
TEST_F(EngineUploadTest, APauseOfHashingThatCutsARunsHashCostsTheUploadNothing) {
  // 64 KiB a window of the tick clock, which the test holds: the hash of a
  // 1 MiB file stops after its first window until the clock moves.
  SetConfigItem("hash_limit_size", "65536");
  hash_->LoadHashLimitSize();
  pump_->Pause(true);
  const std::string data = Bytes(1024 * 1024, 11);
  std::shared_ptr<TransTaskContext> context;
  {
    RunnerHold hold(CTransHashTask::kRunnerSlot);
    ASSERT_TRUE(hold.Entered());
    context = Upload(WriteFile("cut.bin", data));
    // The run's own request, waiting for the hash thread.
    ASSERT_TRUE(WaitFor([&] { return hash_->GetQueueLength() == 1; }));
  }
  // Taken, hashed for one window; then the pause cuts it at its next read.
  ASSERT_TRUE(WaitFor([&] { return hash_->GetQueueLength() == 0; }));
  hash_->Pause();
  pump_->Pause(false);
  ASSERT_TRUE(progress_.WaitEnded(context));
  EXPECT_EQ(context->GetState(), TRANS_STATUS_COMPLETE) << context->GetErrorCode();
  ASSERT_NE(Stored("cut.bin"), nullptr);
  EXPECT_EQ(Stored("cut.bin")->md5, Md5Of(data));
  EXPECT_EQ(context->GetFileHash(), Upper(Md5Of(data)));

  // Unreadable (for all but root): the hash ends with the file's error,
  // and the run fails as before.
  const auto locked = WriteFile("locked.bin", "no one may read this");
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  if (std::ifstream(locked).good()) return;
  auto unreadable = Upload(locked);
  ASSERT_TRUE(progress_.WaitEnded(unreadable));
  EXPECT_EQ(unreadable->GetState(), TRANS_STATUS_FAILED);
  EXPECT_EQ(unreadable->GetErrorCode(), ND_ERR_FILE_ACCESS);
}

TEST_F(EngineUploadTest, RejectedSessionKeyFailsForGood) {
  ASSERT_TRUE(emu_->InvalidateSessions("demo"));
  auto context = Upload(WriteFile("rejected.bin", Bytes(100000, 9)));
  ASSERT_TRUE(progress_.WaitEnded(context));
  EXPECT_EQ(context->GetState(), TRANS_STATUS_FAILED);
  EXPECT_EQ(context->GetRetryCount(), 0);
  EXPECT_EQ(emu_->RequestCount(kDataPath), 0);
  EXPECT_TRUE(WaitRowState(context, TRANS_STATUS_FAILED));
}

TEST_F(EngineUploadTest, RefusedTransferHostIsWaitedOutUntilItAnswersAgain) {
  ASSERT_TRUE(emu_->RefuseConnections("api_transfer_host", true));
  auto context = Upload(WriteFile("refused.bin", Bytes(800000, 10)));
  // The PUT cannot connect; the worker waits for the domain checker.
  ASSERT_TRUE(WaitState(context, TRANS_STATUS_CHECK_NETWORK));
  auto checker = factory()->GetUploadErrChkManager();
  ASSERT_TRUE(WaitFor([&] { return checker->GetWaiterCount() == 1; }));
  ASSERT_TRUE(emu_->RefuseConnections("api_transfer_host", false));
  ASSERT_TRUE(progress_.WaitEnded(context));
  EXPECT_EQ(context->GetState(), TRANS_STATUS_COMPLETE);
  EXPECT_EQ(context->GetRetryCount(), 1);
  EXPECT_EQ(checker->GetWaiterCount(), 0u);
}

TEST_F(EngineUploadTest, SlowSteadyTransferNeverTimesOut) {
  // Far longer than the inactivity limit, but moving all the time.
  eRestAPI::SetServiceTimeoutMs(1500);
  emu_->SetByteRate(1024 * 1024);
  const std::string data = Bytes(5 * 1024 * 1024, 11);
  auto context = Upload(WriteFile("slow.bin", data));
  ASSERT_TRUE(progress_.WaitEnded(context));
  emu_->SetByteRate(0);
  EXPECT_EQ(context->GetState(), TRANS_STATUS_COMPLETE);
  EXPECT_EQ(context->GetRetryCount(), 0);
  EXPECT_EQ(emu_->RequestCount(kDataPath), 1);
}

}  // namespace uploadtest
