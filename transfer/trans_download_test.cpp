// File downloads through the whole engine against the service emulator in
// this process, with the emulator's fault controls: end state, error,
// retries and the bytes that land at the target.
#include "transfer/trans_file_download.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "core/log_testcapture.h"
#include "core/special_file_test_util.h"
#include "core/strutil.h"
#include "emulator/store.h"
#include "transfer/engine_emulator_fixture.h"
#include "transfer/trans_partial_file.h"

using namespace enginetest;

namespace {

namespace fs = std::filesystem;

// The length of the correct partial file planted before a download, and so also the Range start
// expected when the engine resumes from it.
constexpr int64_t kPrefix = 1024 * 1024;
// A start after the whole write blocks that reached the file before a drop
// at kDropAt (their size follows the network's pieces).
constexpr int64_t kDropAt = 4500000;
// Negative, so that it cannot be mistaken for a real offset; -1 is already taken by requests
// without a Range.
constexpr int64_t kKeptBlocks = -2;

// Against kKeptBlocks a start of 3145728 passes, while 0, -1 and 4500000 fail: something must have
// been kept, but less than was sent before the drop. Other expected values must match exactly.
bool SameStart(int64_t actual, int64_t expected) {
  return expected == kKeptBlocks ? actual > 0 && actual < kDropAt : actual == expected;
}

// Read whole, not a character at a time: the files are megabytes, and a
// sanitized build checks every character an iterator hands over.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Serves as the faulty answer to a data request and, in the lookalike test, as the content of a
// real file.
std::string XmlErrorBody(const char* code) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><error><code>") + code +
         "</code><message>m</message></error>";
}

// Adds a zero-byte file to the emulator's cloud and keeps the listing by name, so that a test can
// build a download from a name alone. Expected bytes are read straight from the emulator's store,
// not through the engine under test.
class EngineDownloadTest : public EngineEmulatorFixture {
 protected:
  void SetUp() override {
    EngineEmulatorFixture::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so it has to be checked
    // here before emu_ is used.
    if (HasFatalFailure()) return;
    std::string error;
    ASSERT_TRUE(emu_->LoadSeedJson(
        R"({"corps": [{"name": "Empty Corp", "manager": "demo", "members": [{"login": "demo", "role": 1}],
                       "files": [{"name": "empty.txt", "text": ""}]}]})",
        &error))
        << error;
    // Keyed by name only: of two files with the same name in different spaces, the later one in
    // the listing would win.
    for (const auto& f : emu_->ListFiles()) cloud_[f.name] = f;
    ASSERT_EQ(cloud_.count("big.bin"), 1u);
    // The first five characters of a space are its prefix; the rest is the corp ID that
    // SetCurCorpId takes.
    demoCorp_ = cloud_["big.bin"].space.substr(5);
    downloads_ = folders_.root() / "downloads";
    fs::create_directories(downloads_);
  }
  void TearDown() override {
    // The probe of the full-disk case refers to a table inside the test body, which is gone by
    // now, so it is removed before anything else.
    SetFreeSpaceProbeForTest({});
    EngineEmulatorFixture::TearDown();
    SetCurCorpId(L"");
  }

  // The store finds content by MD5 and size, so these are the bytes the listing describes.
  std::string Content(const std::string& name) {
    const emu::StoredFile& f = cloud_.at(name);
    return ReadAll(emu_->store().ContentPath(f.md5, f.size));
  }

  // A download as the list model makes it: size and MD5 from the listing,
  // the target and its partial name reserved in folder.
  std::shared_ptr<TransTaskContext> NewDownload(const std::string& name, const fs::path& folder) {
    const emu::StoredFile& f = cloud_.at(name);
    std::string share;
    // A co-share file carries a share folder ID, cut off behind the eight characters of
    // "coshare:", and is fetched with demo's own corp as the current one. Other files make the
    // corp they belong to the current one.
    if (f.space.rfind("coshare:", 0) == 0) {
      share = f.space.substr(8);
      SetCurCorpId(Utf8ToWide(demoCorp_));
    } else {
      SetCurCorpId(Utf8ToWide(f.space.substr(5)));
    }
    auto context = std::make_shared<CTransFileDownloadTaskContext>(TRANS_TASK_FILE_DOWNLOAD, true);
    const std::wstring target = FromFsPath(folder / name);
    context->SetDownloadFileID(f.id);
    context->SetShareFolderID(share);
    context->SetContentLength(f.size);
    context->SetFileHash(f.md5);
    context->SetTaskName(name);
    context->SetLocalPath(target);
    // Tests plant and look for partial files under exactly this name, the target plus .ovdl.
    context->SetTmpFilePath(target + L".ovdl");
    context->SetState(TRANS_STATUS_WAITING);
    context->SetDBFlag(kTransDBFlagNew);
    return context;
  }
  std::shared_ptr<TransTaskContext> Download(const std::shared_ptr<TransTaskContext>& context) {
    // EXPECT instead of ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_FALSE(manager_->AddDownloadTasks(std::make_shared<TransTaskContextList>(TransTaskContextList{context}), 0));
    return context;
  }

  // The Range start of each data request so far (-1: not ranged).
  std::vector<int64_t> DataRanges() {
    std::vector<int64_t> starts;
    for (const auto& r : emu_->Requests("")) {
      if (r.target.rfind("/dl/", 0) != 0) continue;
      auto it = r.headers.find("Range");
      // Skips the six characters of "bytes=", and atoll stops at the dash: "bytes=1048576-" gives
      // 1048576.
      starts.push_back(it == r.headers.end() ? -1 : std::atoll(it->second.c_str() + 6));
    }
    return starts;
  }
  int AddressRequests() { return emu_->RequestCount("/api/getFileDownloadUrl.action"); }

  static std::vector<std::string> PartialFiles(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().extension() == ".ovdl") names.push_back(entry.path().filename().string());
    return names;
  }

  std::map<std::string, emu::StoredFile> cloud_;
  std::string demoCorp_;
  fs::path downloads_;
};

// What lies in the partial file before the download starts: nothing, the first 1 MiB of the right
// bytes, wrong bytes at the right length, or the right bytes with four more behind them.
enum class Partial { kNone, kPrefix, kGarbageWhole, kOversized };

// One download with its starting conditions and expected end. An empty ranges list means that no
// data request may be sent at all.
struct DownloadCase {
  const char* name;
  const char* file;
  Partial partial;
  std::vector<emu::FaultRule> faults;
  uint64_t freeBytes;  // 0: the real free space
  int endState;
  int error;
  int retries;
  std::vector<int64_t> ranges;  // Range starts of the data requests, in order
  int64_t startOffset;          // of the last data request
};

// Matches the data requests only, so that the request for the download address is still answered
// normally.
emu::FaultRule DataFault() {
  emu::FaultRule f;
  f.path = "/dl/*";
  return f;
}

// Each case runs one download in its own folder, with its own faults and an emptied request log.
// It then compares the context, the Range starts, the user-action reports, the files on disk and
// the database row.
TEST_F(EngineDownloadTest, FaultsEndAsTheRetryPolicySays) {
  emu::FaultRule ignoreRange = DataFault();
  ignoreRange.ignore_range = true;
  emu::FaultRule wrongStart = DataFault();
  // Shifts the start named in the reply by 24 bytes, so it no longer fits the 1048576 that was
  // asked for. The bytes must not be used, and the retry asks for the same start again.
  wrongStart.offset_delta = 24;
  emu::FaultRule xmlError = DataFault();
  xmlError.status = 200;
  xmlError.body = XmlErrorBody("InternalError");
  xmlError.content_type = "text/xml;charset=UTF-8";
  emu::FaultRule dropped = DataFault();
  // Past the first whole write block: that block is kept.
  dropped.close_after_bytes = kDropAt;
  emu::FaultRule endsEarly = DataFault();
  // The reply stops 1000 bytes before the end of the 5000000-byte file. What arrived is kept, so
  // the retry starts at 4999000.
  endsEarly.range_short_by = 1000;
  emu::FaultRule throttled = DataFault();
  // After this status the retry is expected without a Range, from byte 0, although a correct
  // prefix was on disk.
  throttled.status = 602;
  throttled.body = "";
  throttled.content_type = "text/plain";

  // The numbers after the faults are free bytes, end state, error, retries, Range starts and last
  // start offset. A garbage partial of full size leaves nothing to fetch, so the first run sends
  // no data request and fails the MD5 check; the retry then sends the single unranged one. On the
  // full disk, 4000000 free bytes are too few for the file, and it ends before any data request.
  const std::vector<DownloadCase> cases = {
      {"fresh", "big.bin", Partial::kNone, {}, 0, 7, 0, 0, {-1}, 0},
      {"Range ignored: the whole file from byte 0", "big.bin", Partial::kPrefix, {ignoreRange}, 0, 7, 0, 0, {kPrefix}, 0},
      {"wrong Content-Range start", "big.bin", Partial::kPrefix, {wrongStart}, 0, 7, 0, 1, {kPrefix, kPrefix}, kPrefix},
      {"200 with an XML error body", "big.bin", Partial::kNone, {xmlError}, 0, 7, 0, 1, {-1, -1}, 0},
      {"body dropped mid-way", "big.bin", Partial::kNone, {dropped}, 0, 7, 0, 1, {-1, kKeptBlocks}, kKeptBlocks},
      {"206 ending before the last byte", "big.bin", Partial::kPrefix, {endsEarly}, 0, 7, 0, 1, {kPrefix, 4999000},
       4999000},
      {"602", "big.bin", Partial::kPrefix, {throttled}, 0, 7, 0, 1, {kPrefix, -1}, 0},
      {"corrupted partial of full size", "big.bin", Partial::kGarbageWhole, {}, 0, 7, 0, 1, {-1}, 0},
      {"oversized partial", "big.bin", Partial::kOversized, {}, 0, 7, 0, 0, {-1}, 0},
      {"zero-byte file", "empty.txt", Partial::kNone, {}, 0, 7, 0, 0, {}, 0},
      {"co-share file", "plan.txt", Partial::kNone, {}, 0, 7, 0, 0, {-1}, 0},
      {"full disk", "big.bin", Partial::kNone, {}, 4000000, 0, ND_ERR_NO_DISK_SPACE, 0, {}, 0},
  };
  int n = 0;
  for (const DownloadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Faults, request log and probe outlive a case, so leftovers from the one before are cleared
    // first.
    emu_->ClearFaults();
    emu_->ResetRequests();
    SetFreeSpaceProbeForTest({});
    if (c.freeBytes != 0) {
      SetFreeSpaceProbeForTest([&c](const std::wstring&, uint64_t& bytes) {
        bytes = c.freeBytes;
        return true;
      });
    }
    // A folder for each case, since a big.bin left by an earlier case would change the name or the
    // course of the next download.
    const fs::path folder = downloads_ / ("case" + std::to_string(n++));
    fs::create_directories(folder);
    const std::string content = Content(c.file);
    auto context = NewDownload(c.file, folder);
    const fs::path partial = folder / (std::string(c.file) + ".ovdl");
    switch (c.partial) {
      case Partial::kNone:
        break;
      case Partial::kPrefix:
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before the download begins.
        std::ofstream(partial, std::ios::binary) << content.substr(0, kPrefix);
        break;
      case Partial::kGarbageWhole:
        std::ofstream(partial, std::ios::binary) << std::string(content.size(), 'g');
        break;
      case Partial::kOversized:
        std::ofstream(partial, std::ios::binary) << content << "tail";
        break;
    }
    for (const auto& f : c.faults) emu_->AddFault(f);
    // Drops the actions reported so far, so that the counts below belong to this case alone.
    CFileTransferReportManager::Get().TakeUserActions();
    Download(context);
    ASSERT_TRUE(progress_.WaitEnded(context));
    EXPECT_EQ(context->GetState(), c.endState);
    EXPECT_EQ(context->GetErrorCode(), c.error);
    EXPECT_EQ(context->GetRetryCount(), c.retries);
    const std::vector<int64_t> ranges = DataRanges();
    // Fatal, because the loop below uses one index for both lists.
    ASSERT_EQ(ranges.size(), c.ranges.size());
    for (size_t i = 0; i < ranges.size(); ++i) EXPECT_TRUE(SameStart(ranges[i], c.ranges[i])) << i << ": " << ranges[i];
    // Each retried run is reported as an error, the end once.
    int errorReports = 0, endReports = 0;
    for (const auto& a : CFileTransferReportManager::Get().TakeUserActions()) {
      if (a->actionKey == "downloadFileError") {
        ++errorReports;
        EXPECT_EQ(a->fileId, context->GetDownloadFileID());
        // Type "1" is reported for a file from a share folder and "2" for the others.
        EXPECT_EQ(a->type, context->GetShareFolderID().empty() ? "2" : "1");
      } else if (a->actionKey == "downloadFile") {
        ++endReports;
        EXPECT_EQ(a->result, c.endState == TRANS_STATUS_COMPLETE ? "1" : "0");
      }
    }
    EXPECT_EQ(errorReports, c.retries);
    EXPECT_EQ(endReports, 1);
    const fs::path target = folder / c.file;
    if (c.endState == TRANS_STATUS_COMPLETE) {
      EXPECT_EQ(context->GetLocalPath(), FromFsPath(target));
      EXPECT_TRUE(ReadAll(target) == content) << "the target holds the cloud bytes";
      // The offset of the last run, not the first: after a dropped body it is where the retry went
      // on.
      EXPECT_TRUE(SameStart(context->GetStartOffset(), c.startOffset)) << context->GetStartOffset();
      EXPECT_EQ(context->GetCompletedBytes(), static_cast<int64_t>(content.size()));
      EXPECT_EQ(PartialFiles(folder), std::vector<std::string>{}) << "no partial file is left";
      EXPECT_TRUE(WaitRowState(context, TRANS_STATUS_COMPLETE));
    } else {
      EXPECT_FALSE(fs::exists(target));
      EXPECT_TRUE(WaitRowState(context, c.endState));
    }
  }
  // Checks what the zero-byte case rests on: with a file that has content, its empty Range list
  // would mean something else.
  EXPECT_EQ(cloud_.at("empty.txt").size, 0) << "the zero-byte case asked for no address";
}

// Stops the task once its data request has moved some bytes (the emulator
// sends slowly).
void WaitForBytes(const std::shared_ptr<TransTaskContext>& context) {
  ASSERT_TRUE(WaitFor([&] { return context->GetCompletedBytes() > 1500000; }));
}

TEST_F(EngineDownloadTest, PausedDownloadKeepsItsBytesAndResumesFromThem) {
  // At 4 MiB a second the 5000000 bytes take about 1.2 seconds and the first 1500000 about 0.36,
  // which leaves time to pause in the middle.
  emu_->SetByteRate(4 * 1024 * 1024);
  const std::string content = Content("big.bin");
  auto context = Download(NewDownload("big.bin", downloads_));
  WaitForBytes(context);
  manager_->PauseTasks(std::make_shared<TransTaskContextList>(TransTaskContextList{context}), 0);
  // The run has to have ended before the partial file is read, as it could still be writing until
  // then.
  ASSERT_TRUE(WaitFor([&] { return progress_.Count("runEnd", context) == 1; }));
  ASSERT_TRUE(WaitRowState(context, TRANS_STATUS_PAUSED));
  // A pause stops the run, and the cancelled code stays in the context although the task has not
  // failed.
  EXPECT_EQ(context->GetErrorCode(), ND_ERR_CANCELLED);
  const fs::path partial = downloads_ / "big.bin.ovdl";
  const std::string held = ReadAll(partial);
  ASSERT_GT(held.size(), 1500000u) << "what arrived before the pause is in the partial file";
  // Comparing with the same number of cloud bytes shows that the partial file is a true prefix,
  // without gaps or stray bytes.
  EXPECT_TRUE(held == content.substr(0, held.size()));
  emu_->SetByteRate(0);
  // Only the resumed run's requests remain in the log, so the single Range start below must equal
  // the size of the partial file.
  emu_->ResetRequests();
  manager_->StartTasks(std::make_shared<TransTaskContextList>(TransTaskContextList{context}), 0);
  ASSERT_TRUE(progress_.WaitEnded(context));
  EXPECT_EQ(context->GetState(), TRANS_STATUS_COMPLETE);
  EXPECT_EQ(DataRanges(), (std::vector<int64_t>{static_cast<int64_t>(held.size())}));
  EXPECT_TRUE(ReadAll(downloads_ / "big.bin") == content);
  EXPECT_FALSE(fs::exists(partial));
}

// Like the pause test, but with a restart of the engine in between: path, state and progress have
// to come back from what was stored, not from the old context.
TEST_F(EngineDownloadTest, NextSignInRestoresThePausedDownloadAndFinishesIt) {
  emu_->SetByteRate(4 * 1024 * 1024);
  const std::string content = Content("big.bin");
  auto context = Download(NewDownload("big.bin", downloads_));
  WaitForBytes(context);
  manager_->PauseTasks(std::make_shared<TransTaskContextList>(TransTaskContextList{context}), 0);
  ASSERT_TRUE(WaitFor([&] { return progress_.Count("runEnd", context) == 1; }));
  ASSERT_TRUE(WaitRowState(context, TRANS_STATUS_PAUSED));
  // Noted before the restart, so that the resumed Range start can be held against what was on disk
  // at the pause.
  const uint64_t held = fs::file_size(downloads_ / "big.bin.ovdl");
  emu_->SetByteRate(0);

  Restart();
  // The restored list reaches the test through the progress listener, so it has to be waited for
  // after Restart.
  ASSERT_TRUE(WaitFor([&] { return progress_.Restored() != nullptr; }));
  auto restored = progress_.Restored();
  ASSERT_EQ(restored->size(), 1u);
  auto task = restored->front();
  EXPECT_EQ(task->GetState(), TRANS_STATUS_PAUSED);
  EXPECT_EQ(task->GetTmpFilePath(), FromFsPath(downloads_ / "big.bin.ovdl"));
  emu_->ResetRequests();
  // Starts the context from the restored list; the one made before the restart plays no further
  // part.
  manager_->StartTasks(restored, 0);
  ASSERT_TRUE(progress_.WaitEnded(task));
  EXPECT_EQ(task->GetState(), TRANS_STATUS_COMPLETE);
  EXPECT_EQ(DataRanges(), (std::vector<int64_t>{static_cast<int64_t>(held)}));
  EXPECT_TRUE(ReadAll(downloads_ / "big.bin") == content);
  EXPECT_TRUE(WaitRowState(task, TRANS_STATUS_COMPLETE));
}

TEST_F(EngineDownloadTest, NetworkLossMidTransferWaitsAndResumes) {
  FakeNetwork network;
  emu_->SetByteRate(4 * 1024 * 1024);
  const std::string content = Content("big.bin");
  auto context = Download(NewDownload("big.bin", downloads_));
  WaitForBytes(context);
  // Lost: no connection reported and the check address does not answer.
  network.SetConnected(false);
  network.SetReachable(false);
  ASSERT_TRUE(WaitState(context, TRANS_STATUS_WAIT_NETWORK));
  emu_->SetByteRate(0);
  // Read once the task is waiting for the network, when no run is adding to the file any more.
  const uint64_t held = fs::file_size(downloads_ / "big.bin.ovdl");
  EXPECT_GT(held, 1500000u);
  emu_->ResetRequests();
  // The address answers again before the connection is reported, so that a check set off by that
  // report succeeds.
  network.SetReachable(true);
  network.SetConnected(true);
  ASSERT_TRUE(progress_.WaitEnded(context));
  EXPECT_EQ(context->GetState(), TRANS_STATUS_COMPLETE);
  // Waiting for the network does not use up a retry.
  EXPECT_EQ(context->GetRetryCount(), 0);
  EXPECT_EQ(DataRanges(), (std::vector<int64_t>{static_cast<int64_t>(held)}));
  EXPECT_TRUE(ReadAll(downloads_ / "big.bin") == content);
}

// A task database that cannot be opened at all: a folder, a FIFO, a link to
// /dev/zero or to nothing where its file belongs, a FIFO in place of its
// journal, or a file where the data folder belongs. An ERROR line names the
// file, an upload fails at once with the database error the transfer list
// shows, and a download still arrives.
TEST_F(EngineDownloadTest, AnUnusableTaskDatabaseFailsUploadsClearlyAndDownloadsGoOn) {
  const fs::path data = folders_.dataFolder();
  // Has to be the very name the engine gives demo's database; anything planted under another name
  // would be ignored and the engine would start normally.
  const fs::path dbFile = data / ("transManNew_demo_" + std::string(kFamilyId) + ".db");
  const fs::path source = WriteFile("to the cloud.txt", "bytes to send");
  specialfile::FifoReleaser release;
  auto plant = [&](specialfile::Kind kind, const fs::path& at) {
    // Runs only after the engine is shut down, long after plant has returned, so kind and at are
    // captured by value. The database and its side files outlive the lambda and are reached by
    // reference.
    return [&, kind, at] {
      // The side files go too: an old journal next to the planted file would belong to a database
      // that is gone.
      for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove_all(dbFile.string() + suffix);
      ASSERT_TRUE(specialfile::PlantSpecial(kind, at));
      release.Add(at);
    };
  };
  auto removeAll = [&] {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove_all(dbFile.string() + suffix);
  };
  const fs::path wal = dbFile.string() + "-wal";
  // spoil breaks the database place while the engine is down and mend clears it again. With the
  // data folder replaced, the ERROR line is still expected to name the database file, since that
  // is what could not be opened.
  const struct {
    const char* name;
    std::function<void()> spoil, mend;
    fs::path named;  // the file the ERROR line names
  } cases[] = {
      {"a folder in place of the file", plant(specialfile::Kind::kFolder, dbFile), removeAll, dbFile},
      {"a FIFO in place of the file", plant(specialfile::Kind::kFifo, dbFile), removeAll, dbFile},
      {"a link to /dev/zero in place of the file", plant(specialfile::Kind::kZeroLink, dbFile), removeAll, dbFile},
      {"a dangling link in place of the file", plant(specialfile::Kind::kDanglingLink, dbFile), removeAll, dbFile},
      {"a FIFO in place of the journal", plant(specialfile::Kind::kFifo, wal), removeAll, wal},
      {"a file in place of the data folder",
       [&] {
         fs::remove_all(data);
         std::ofstream(data) << "not a folder";
       },
       [&] {
         fs::remove(data);
         fs::create_directories(data);
       },
       dbFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The engine lets go of the database before its file is replaced. The log capture starts after
    // the spoiling and before StartEngine, so it catches the failed open.
    StopManager();
    factory()->UnInit();
    c.spoil();
    ScopedLogCapture log;
    StartEngine();
    EXPECT_FALSE(CTaskDBManager::GetInstance().IsOpen());

    auto up = Upload(source);
    ASSERT_TRUE(WaitState(up, TRANS_STATUS_FAILED));
    EXPECT_EQ(up->GetErrorCode(), ND_ERR_DB_EXCEPTION);
    // The row's text: errorTips.xml "nderr_db_exception", "数据库异常".
    EXPECT_EQ(GetErrorTipKey(up->GetErrorCode()), "nderr_db_exception");
    // The list hears of it as of any failed task.
    EXPECT_TRUE(WaitFor([&] { return progress_.Count("removed", up) == 1 && progress_.Last("failedCount") >= 1; }));
    // Started again while the file is still unusable, it fails the same way.
    manager_->StartTasks(std::make_shared<TransTaskContextList>(TransTaskContextList{up}), 0);
    EXPECT_EQ(up->GetState(), TRANS_STATUS_FAILED);
    EXPECT_EQ(up->GetErrorCode(), ND_ERR_DB_EXCEPTION);
    // State and error code look the same as after the first failure; the second removal is what
    // shows that the restart was tried and failed again.
    EXPECT_TRUE(WaitFor([&] { return progress_.Count("removed", up) == 2; }));

    const fs::path folder = downloads_ / c.name;
    // The name with /dev/zero in it contains slashes and becomes nested folders, which
    // create_directories makes in one go.
    fs::create_directories(folder);
    auto down = Download(NewDownload("readme.txt", folder));
    ASSERT_TRUE(WaitState(down, TRANS_STATUS_COMPLETE)) << down->GetErrorCode();
    EXPECT_EQ(ReadAll(folder / "readme.txt"), Content("readme.txt"));

    const std::string text = log.Text();
    const size_t error = text.find("[ERROR]");
    ASSERT_NE(error, std::string::npos) << text;
    // The search begins at the first ERROR marker, so a mention of the file in an earlier line
    // does not count.
    EXPECT_NE(text.find(c.named.string(), error), std::string::npos) << text;
    EXPECT_EQ(Stored("to the cloud.txt"), nullptr);
    // Nothing was made where the dangling link points.
    EXPECT_FALSE(fs::exists(dbFile.string() + ".nowhere"));

    // The same order as before the spoiling: shut down, mend, start. The next case and TearDown
    // then find a running engine.
    StopManager();
    factory()->UnInit();
    c.mend();
    StartEngine();
  }
}

// What the data request takes as the file is judged by the file's MD5: a
// stored file that reads as an error answer arrives, and an error answer
// exactly as long as the file fails the check and leaves nothing behind.
TEST_F(EngineDownloadTest, ABodyAsLongAsTheFileIsJudgedByItsMd5) {
  const std::string errorBody = XmlErrorBody("InternalError");
  emu::FaultRule answersError = DataFault();
  answersError.status = 200;
  answersError.body = errorBody;
  answersError.content_type = "text/xml;charset=UTF-8";
  // Keeps the wrong answer in force for the retries as well, until ClearFaults; if it hit only one
  // request, a retry would fetch the right bytes and the download would complete.
  answersError.count = -1;
  struct Case {
    const char* name;
    std::string stored;
    std::vector<emu::FaultRule> faults;
    int endState;
    int error;
  };
  // The second file is as many letters d as the error body has characters, so the length cannot
  // tell the two apart and only the MD5 can.
  const Case cases[] = {
      {"a stored file that reads as an error answer", errorBody, {}, TRANS_STATUS_COMPLETE, 0},
      {"an error answer as long as the file", std::string(errorBody.size(), 'd'), {answersError}, TRANS_STATUS_FAILED,
       ND_ERR_FILE_MODIFIED},
  };
  // Lends its space and parent folder, so that the new files land in a place demo can download
  // from.
  const emu::StoredFile beside = cloud_.at("big.bin");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "lookalike" + std::to_string(n) + ".xml";
    emu::Item item;
    item.space = beside.space;
    item.parent = std::stoll(beside.parent_id);
    item.name = name;
    item.size = static_cast<int64_t>(c.stored.size());
    // Fills in the MD5 of the item, so it has to come before AddItem puts the item into the
    // listing.
    ASSERT_TRUE(emu_->store().PutContent(c.stored, &item.md5));
    emu_->store().AddItem(item);
    // NewDownload takes ID, size and MD5 from cloud_, so the listing is read again after each new
    // file.
    for (const auto& f : emu_->ListFiles()) cloud_[f.name] = f;
    const fs::path folder = downloads_ / ("lookalike" + std::to_string(n++));
    fs::create_directories(folder);
    for (const auto& f : c.faults) emu_->AddFault(f);
    auto context = Download(NewDownload(name, folder));
    ASSERT_TRUE(progress_.WaitEnded(context));
    emu_->ClearFaults();
    EXPECT_EQ(context->GetState(), c.endState);
    EXPECT_EQ(context->GetErrorCode(), c.error);
    if (c.endState == TRANS_STATUS_COMPLETE) {
      EXPECT_EQ(ReadAll(folder / name), c.stored);
    } else {
      EXPECT_FALSE(fs::exists(folder / name));
    }
    EXPECT_EQ(PartialFiles(folder), std::vector<std::string>{}) << "no partial file is left";
  }
}

// Two cases of an occupied target: foreign bytes push the download to another name, and bytes
// equal to the cloud's count as the finished download.
TEST_F(EngineDownloadTest, FilesAppearingAtTheTargetAreNeverReplaced) {
  const std::string content = Content("big.bin");
  // A file that appeared at the target meanwhile: the download takes the next
  // free name and its row follows.
  std::ofstream(downloads_ / "big.bin", std::ios::binary) << "someone else's";
  auto moved = Download(NewDownload("big.bin", downloads_));
  ASSERT_TRUE(progress_.WaitEnded(moved));
  EXPECT_EQ(moved->GetState(), TRANS_STATUS_COMPLETE);
  // The file that was there first keeps its bytes, while path and task name of the download both
  // move on to big(1).bin.
  EXPECT_EQ(ReadAll(downloads_ / "big.bin"), "someone else's");
  EXPECT_EQ(moved->GetLocalPath(), FromFsPath(downloads_ / "big(1).bin"));
  EXPECT_EQ(moved->GetTaskName(), "big(1).bin");
  EXPECT_TRUE(ReadAll(downloads_ / "big(1).bin") == content);

  // A target already holding the cloud's bytes (a crash after the move):
  // complete at once, nothing sent.
  const fs::path again = downloads_ / "again";
  // A folder of its own, because big.bin in the first one holds the foreign bytes.
  fs::create_directories(again);
  std::ofstream(again / "big.bin", std::ios::binary) << content;
  // Forgets the requests of the first download, so that the zero counts below speak for the second
  // alone.
  emu_->ResetRequests();
  auto held = Download(NewDownload("big.bin", again));
  ASSERT_TRUE(progress_.WaitEnded(held));
  EXPECT_EQ(held->GetState(), TRANS_STATUS_COMPLETE);
  // Not even the address is asked for: the target is recognised from the local file before the
  // service is contacted about the download.
  EXPECT_EQ(AddressRequests(), 0);
  EXPECT_EQ(DataRanges(), std::vector<int64_t>{});
  EXPECT_EQ(held->GetLocalPath(), FromFsPath(again / "big.bin"));
}

}  // namespace
