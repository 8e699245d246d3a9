// Family and personal uploads, the small-file PUT and the personal copy and
// move operations against the service emulator over loopback HTTPS.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/emulator_fixture.h"
#include "api/family_upload.h"
#include "api/personal_file_ops.h"
#include "api/personal_upload.h"
#include "api/small_file_cache.h"
#include "core/digest.h"
#include "core/env.h"
#include "core/log_testcapture.h"
#include "core/pathutil.h"
#include "core/strutil.h"
#include "emulator/test_client.h"
#include "net/error.h"
#include "net/http_scheduler.h"
#include "net/session.h"
#include "net/session_manager.h"

using namespace std::chrono_literals;

using apitest::Bytes;
using apitest::Md5Of;

namespace {

// The family the uploads here run in. The emulator files their content under the space
// "family:300001", which the first test checks.
const char kFamilyId[] = "300001";
// Serves both to count PUT requests and to aim faults at them, so it must stay the path of the
// upload address that the status answer names.
const char kFamilyDataPath[] = "/family/upload/data.action";



// Records every progress report.
class ProgressLog : public eRestAPI::TransferProgressObserver {
 public:
  void OnTransferProgress(const std::shared_ptr<eRestAPI::HttpRequestBase>&, int64_t done,
                          int64_t total, int32_t extra) override {
    // The lock lets reports come from a different thread than the one that reads them.
    std::lock_guard<std::mutex> lock(mutex_);
    done_.push_back(done);
    total_ = total;
    extra_ = extra;
  }
  // Returns a copy, so a test can walk the list without holding the lock while further reports
  // arrive.
  std::vector<int64_t> Done() {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_;
  }
  int64_t Total() {
    std::lock_guard<std::mutex> lock(mutex_);
    return total_;
  }

 private:
  std::mutex mutex_;
  std::vector<int64_t> done_;
  // -1 marks that no report has come yet, which a reported total of 0 could not be told from.
  int64_t total_ = -1;
  int32_t extra_ = -1;
};

// Owns a read-only descriptor for one scope. Requests are given the bare number, so the object has
// to live until the request has run.
class Fd {
 public:
  explicit Fd(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY)) {}
  ~Fd() {
    // A failed open leaves -1 here, and there is then nothing to close.
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

class UploadEmulatorTest : public apitest::ClientEmulatorFixture {
 protected:
  std::filesystem::path WriteFile(const std::string& name, const std::string& data) {
    auto path = dir_.path() / name;
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // caller can open the path for reading at once. Binary mode keeps the bytes as they are.
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    return path;
  }

  // Every step on its own synchronous scheduler, as the transfer engine runs them.
  template <class Request>
  auto Run(const std::shared_ptr<Request>& request) {
    // The session and the scheduler have to be in place before Execute, which sends with them. The
    // future is returned whether the request succeeded or not, so each caller decides which
    // outcome it expects.
    request->SetSession(session_);
    request->SetHttpScheduleManager(std::make_shared<SyncHttpScheduleManager>());
    auto future = request->Execute();
    EXPECT_TRUE(future->Wait(60s));
    return future;
  }

  // First step of a family upload: announces name, size and MD5, from which the service can tell
  // that it already holds the content. A fatal assertion is not possible in a function that
  // returns a value, so callers must check the pointer themselves before using it.
  std::shared_ptr<FM_NDRESPAR_CREATEULFILE> Create(const std::string& name, const std::string& data) {
    auto f = Run(std::make_shared<eRestAPI::CFMCreateUploadFile>(
        kFamilyId, "", "", name, static_cast<int64_t>(data.size()), Md5Of(data), 1, false));
    EXPECT_FALSE(f->GetError()) << f->GetError().message();
    return f->GetResult();
  }

  // Second step: tells how many bytes the service has for this upload and which addresses the PUT
  // and the commit go to. The result may be null after an error, as with Create.
  std::shared_ptr<NDRESPAR_GETULFILESTATE> Status(const std::string& id) {
    auto f = Run(std::make_shared<eRestAPI::OVGetUploadContext>(kFamilyId, id, "", false));
    EXPECT_FALSE(f->GetError()) << f->GetError().message();
    return f->GetResult();
  }

  // Third step. The error is returned rather than expected to be absent, because several tests
  // need the PUT to fail. The offset is separate from state.size so that a test can start at 0
  // whatever the status said.
  std::error_code Put(const std::filesystem::path& path, const NDRESPAR_GETULFILESTATE& state,
                      int64_t offset, const std::shared_ptr<ProgressLog>& progress = nullptr) {
    // Opened anew for each PUT, so no file position is carried over from an earlier attempt that
    // was cut.
    Fd fd(path);
    auto put = std::make_shared<eRestAPI::OVUploadFileData>(fd.get(), state.fileUploadUrl, kFamilyId,
                                                            "", state.uploadFileId, offset,
                                                            0x20000, false);
    if (progress) put->SetProgressObserver(progress);
    auto f = Run(put);
    return f->GetError();
  }

  // Last step: turns the uploaded bytes into a stored file. It returns the future itself, since
  // callers look at both the error and the file record.
  std::shared_ptr<eRestAPI::CommitUploadFileFuture> Commit(const NDRESPAR_GETULFILESTATE& state) {
    return Run(std::make_shared<eRestAPI::OVCommitUploadFile>(kFamilyId, "", state.uploadFileId,
                                                              state.fileCommitUrl, 0, 0));
  }

  // Takes a fresh listing and returns a pointer into files_, or null when the id is not there. The
  // next call replaces the listing, so a pointer from an earlier call must not be used after it.
  const emu::StoredFile* Stored(const std::string& id) {
    files_ = emu_->ListFiles();
    for (const auto& f : files_)
      if (f.id == id) return &f;
    return nullptr;
  }

  // Held as a member so that the pointers Stored returns stay valid after it has returned.
  std::vector<emu::StoredFile> files_;
};

}  // namespace

TEST_F(UploadEmulatorTest, FamilyUploadArrivesByteIdentical) {
  struct Case {
    const char* name;
    size_t size;
  };
  // The sizes are a body of 3 * 1048576 + 17 = 3145745 bytes that takes many reads, a file with no
  // body, and the smallest body there is. Two names hold a space, which has to survive the request
  // query.
  const Case cases[] = {{"three-mib.bin", 3 * 1048576 + 17}, {"empty.txt", 0}, {"one byte.txt", 1}};
  uint32_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string data = Bytes(c.size, seed++);
    auto path = WriteFile(c.name, data);
    auto created = Create(c.name, data);
    ASSERT_NE(created, nullptr);
    // Even the empty file is not reported as held when it is first announced, so each case goes on
    // through status, PUT and commit.
    EXPECT_FALSE(created->fileDataExists);
    auto state = Status(created->uploadFileId);
    ASSERT_NE(state, nullptr);
    // Nothing has been sent yet, so the service names 0, and that value is passed on as the offset
    // of the PUT.
    EXPECT_EQ(state->size, 0);
    // The emulator keeps counting across the cases, so the number of PUTs is judged by the
    // difference to this value.
    int before = emu_->RequestCount(kFamilyDataPath);
    auto progress = std::make_shared<ProgressLog>();
    ASSERT_FALSE(Put(path, *state, state->size, progress));
    if (c.size == 0) {
      // Nothing to send: no PUT at all.
      EXPECT_EQ(emu_->RequestCount(kFamilyDataPath), before);
    } else {
      EXPECT_EQ(emu_->RequestCount(kFamilyDataPath), before + 1);
      auto done = progress->Done();
      ASSERT_FALSE(done.empty());
      EXPECT_EQ(done.back(), static_cast<int64_t>(c.size));
      EXPECT_EQ(progress->Total(), static_cast<int64_t>(c.size));
      // Strictly rising: a report that repeats a value or steps back fails here. Together with the
      // check of the last value this makes the progress end at the file size exactly once.
      for (size_t i = 1; i < done.size(); ++i) EXPECT_LT(done[i - 1], done[i]);
    }
    // The commit is needed for the empty file too: although no data was sent, this is the call
    // that returns the file record.
    auto commit = Commit(*state);
    ASSERT_FALSE(commit->GetError()) << commit->GetError().message();
    auto file = commit->GetResult();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->fileInfo.name, c.name);
    EXPECT_EQ(file->fileInfo.size, static_cast<int64_t>(c.size));
    EXPECT_NE(file->fileInfo.rev, 0);
    const emu::StoredFile* stored = Stored(file->fileInfo.id);
    ASSERT_NE(stored, nullptr);
    // The digest is taken from what the emulator stored, so it shows a lost, repeated or changed
    // byte that matching sizes would hide.
    EXPECT_EQ(stored->md5, Md5Of(data));
    EXPECT_EQ(stored->space, std::string("family:") + kFamilyId);
  }
  // The commit address carries a query of its own: the client items follow with "&".
  auto commits = emu_->Requests("/family/upload/commit.action");
  ASSERT_FALSE(commits.empty());
  EXPECT_NE(commits[0].target.find("?uploadFileId="), std::string::npos) << commits[0].target;
  EXPECT_NE(commits[0].target.find("&clientType=FAMILY_PC"), std::string::npos) << commits[0].target;
  EXPECT_EQ(commits[0].method, "GET");
}

TEST_F(UploadEmulatorTest, CutPutResumesFromStatusOffset) {
  std::string data = Bytes(2 * 1048576 + 5, 42);
  auto path = WriteFile("resume.bin", data);
  auto created = Create("resume.bin", data);
  ASSERT_NE(created, nullptr);
  auto state = Status(created->uploadFileId);
  ASSERT_NE(state, nullptr);

  // Drops the connection once 700000 of the 2097157 bytes have come in. The rule has to be used up
  // by this one PUT, because the resumed PUT goes to the same path and is expected to succeed.
  emu::FaultRule cut;
  cut.path = kFamilyDataPath;
  cut.close_after_bytes = 700000;
  emu_->AddFault(cut);
  // An error code converts to true when it holds an error, so this expects the cut PUT to fail.
  EXPECT_TRUE(Put(path, *state, 0));

  auto resumed = Status(created->uploadFileId);
  ASSERT_NE(resumed, nullptr);
  // The exact count depends on how much was taken in before the cut, so only its limits are fixed:
  // something arrived, and not more than the fault let through.
  EXPECT_GT(resumed->size, 0);
  EXPECT_LE(resumed->size, 700000);
  // Forgets the cut PUT, so that the list read below holds the resumed one alone.
  emu_->ResetRequests();
  auto progress = std::make_shared<ProgressLog>();
  ASSERT_FALSE(Put(path, *resumed, resumed->size, progress));
  auto puts = emu_->Requests(kFamilyDataPath);
  ASSERT_EQ(puts.size(), 1u);
  // The range is open at its end: had 700000 bytes arrived, the header would read "bytes=700000-".
  // It must name the same offset the body starts from, or the two parts would not join.
  EXPECT_EQ(puts[0].headers["Tessel-UploadFileRange"], "bytes=" + std::to_string(resumed->size) + "-");
  EXPECT_EQ(puts[0].headers["ResumePolicy"], "1");
  EXPECT_EQ(puts[0].headers["FamilyId"], kFamilyId);
  // Progress counts from the resume point, not from 0.
  auto done = progress->Done();
  ASSERT_FALSE(done.empty());
  EXPECT_GT(done.front(), resumed->size);
  EXPECT_EQ(done.back(), static_cast<int64_t>(data.size()));

  // The digest of the whole file shows that the two parts meet without a gap or an overlap at the
  // resume point.
  auto commit = Commit(*resumed);
  ASSERT_FALSE(commit->GetError()) << commit->GetError().message();
  const emu::StoredFile* stored = Stored(commit->GetResult()->fileInfo.id);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->md5, Md5Of(data));
}

TEST_F(UploadEmulatorTest, HeldContentSkipsThePut) {
  std::string data = Bytes(300000, 7);
  auto path = WriteFile("first.bin", data);
  auto first = Create("first.bin", data);
  ASSERT_NE(first, nullptr);
  auto state = Status(first->uploadFileId);
  ASSERT_NE(state, nullptr);
  ASSERT_FALSE(Put(path, *state, 0));
  // The first file is committed before the second is announced, so the service holds finished
  // content to match the second against.
  ASSERT_FALSE(Commit(*state)->GetError());

  // Taken after the first upload, so one more PUT for the second file would show as a difference.
  int puts = emu_->RequestCount(kFamilyDataPath);
  auto second = Create("second copy.bin", data);
  ASSERT_NE(second, nullptr);
  // The match is made on the content: the names differ, while size and MD5 are the same.
  EXPECT_TRUE(second->fileDataExists);
  auto secondState = Status(second->uploadFileId);
  ASSERT_NE(secondState, nullptr);
  EXPECT_TRUE(secondState->fileDataExists);
  // For held content the status reports the full 300000 bytes as present, although this upload id
  // has received none itself.
  EXPECT_EQ(secondState->size, static_cast<int64_t>(data.size()));
  // The offset equals the size: the PUT completes without sending.
  ASSERT_FALSE(Put(path, *secondState, secondState->size));
  EXPECT_EQ(emu_->RequestCount(kFamilyDataPath), puts);
  // Skipping the data does not skip the commit, which gives the held content its second name.
  auto commit = Commit(*secondState);
  ASSERT_FALSE(commit->GetError()) << commit->GetError().message();
  EXPECT_EQ(commit->GetResult()->fileInfo.name, "second copy.bin");
}

TEST_F(UploadEmulatorTest, OffsetOutsideTheFileSendsNothing) {
  std::string data = Bytes(5000, 9);
  auto path = WriteFile("odd.bin", data);
  auto created = Create("odd.bin", data);
  ASSERT_NE(created, nullptr);
  // The file has 5000 bytes. -3 lies before its start and 5001 one byte past its end, whereas 5000
  // would be the valid case in which nothing is left to send.
  for (int64_t delta : {int64_t{-3}, int64_t{5001}}) {
    SCOPED_TRACE(delta);
    emu::FaultRule wrong;
    wrong.path = "/family/file/getFamilyFileStatus.action";
    // Shifts the size in the status answer. No byte was ever sent, so the real size is 0 and the
    // answer carries the delta itself. The second round expects exactly 5001, so the first rule
    // must no longer act by then.
    wrong.offset_delta = delta;
    emu_->AddFault(wrong);
    auto state = Status(created->uploadFileId);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->size, delta);
    int before = emu_->RequestCount(kFamilyDataPath);
    // The request refuses the offset on its own: the error is the bad-resume code and the request
    // count stays where it was.
    EXPECT_EQ(Put(path, *state, state->size), MakeServerErrorCode(ND_ERR_BAD_RESUME));
    EXPECT_EQ(emu_->RequestCount(kFamilyDataPath), before);
  }
}

TEST_F(UploadEmulatorTest, SmallFilePutThroughTheAddressCache) {
  // The address cache is called without a session or family argument, so both have to be set as
  // shared state before the first lookup. They are taken back at the end of the test.
  eRestAPI::SessionManager::Get()->SetSession(session_, nullptr);
  SetCurFamilyId(Utf8ToWide(kFamilyId));
  // Drops an address that earlier code may have left in the cache, so the first lookup has to
  // fetch.
  CUploadSmallFileUrlMan::ClearUploadSamllUrl();
  const std::string addressPath = "/family/file/getFamilyPutUploadUrl.action";

  // Copied into a string of its own, so the PUTs below do not depend on what the cache holds
  // later.
  std::string url = *CUploadSmallFileUrlMan::GetUploadSmallUrl();
  ASSERT_FALSE(url.empty());
  EXPECT_EQ(*CUploadSmallFileUrlMan::GetUploadSmallUrl(), url);
  // Two lookups, one request: the second was answered from the cache.
  EXPECT_EQ(emu_->RequestCount(addressPath), 1);

  struct Case {
    const char* name;
    size_t size;
  };
  const Case cases[] = {{"small note.txt", 2000}, {"empty small.txt", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string data = Bytes(c.size, 11);
    auto path = WriteFile(c.name, data);
    Fd fd(path);
    // A small file takes a single PUT, without create, status or commit. Name and MD5 travel with
    // it, and its answer already carries the file record.
    auto put = std::make_shared<eRestAPI::UploadSmallFile>(fd.get(), "", "", c.name, 12345,
                                                           Md5Of(data), url, 1, 0);
    auto progress = std::make_shared<ProgressLog>();
    put->SetProgressObserver(progress);
    auto f = Run(put);
    ASSERT_FALSE(f->GetError()) << f->GetError().message();
    ASSERT_NE(f->GetResult(), nullptr);
    EXPECT_EQ(f->GetResult()->fileInfo.size, static_cast<int64_t>(c.size));
    // Holds for the empty file as well: the PUT is sent and succeeds with 0 bytes transferred.
    EXPECT_EQ(put->GetTransferredSize(), c.size);
    const emu::StoredFile* stored = Stored(f->GetResult()->fileInfo.id);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->md5, Md5Of(data));
  }

  CUploadSmallFileUrlMan::ClearUploadSamllUrl();
  EXPECT_FALSE(CUploadSmallFileUrlMan::GetUploadSmallUrl()->empty());
  // Clearing the cache forces one new fetch, so the count goes from 1 to 2.
  EXPECT_EQ(emu_->RequestCount(addressPath), 2);

  // A failed fetch is not remembered.
  CUploadSmallFileUrlMan::ClearUploadSamllUrl();
  emu::FaultRule fail;
  fail.path = addressPath;
  fail.status = 500;
  fail.body = "<error><code>InternalError</code></error>";
  fail.content_type = "application/xml";
  emu_->AddFault(fail);
  // A failed fetch gives an empty string rather than a null pointer, so callers have to test for
  // empty before they use the address.
  EXPECT_TRUE(CUploadSmallFileUrlMan::GetUploadSmallUrl()->empty());
  EXPECT_FALSE(CUploadSmallFileUrlMan::GetUploadSmallUrl()->empty());
  // 2 fetches so far, plus the failed one, plus the repeat that succeeded, make 4. Had the empty
  // result been kept, the last lookup would not have sent a request.
  EXPECT_EQ(emu_->RequestCount(addressPath), 4);

  // Cache, family id and session outlive this test, so they are reset for the tests that run after
  // it.
  CUploadSmallFileUrlMan::ClearUploadSamllUrl();
  SetCurFamilyId(L"");
  eRestAPI::SessionManager::Get()->ClearSession();
}

TEST_F(UploadEmulatorTest, PersonalUploadCreateStatusPutCommit) {
  std::string data = Bytes(1500000, 21);
  auto path = WriteFile("personal.bin", data);
  auto create = Run(std::make_shared<eRestAPI::CreateUploadFile>(
      "", "", "personal.bin", static_cast<int64_t>(data.size()), "2026-12-12 05:00:00.0",
      Md5Of(data), "/home/demo/personal.bin", 1, 1));
  ASSERT_FALSE(create->GetError()) << create->GetError().message();
  auto created = create->GetResult();
  EXPECT_FALSE(created->fileDataExists);

  // Cut the first PUT, resume from the status answer.
  emu::FaultRule cut;
  cut.path = "/personal/upload/data.action";
  cut.close_after_bytes = 400000;
  emu_->AddFault(cut);
  auto status = Run(std::make_shared<eRestAPI::GetUploadContext>(created->uploadFileId));
  ASSERT_FALSE(status->GetError());
  // Asked before the first PUT, so the service has nothing yet. The addresses of this answer serve
  // the PUT that gets cut.
  EXPECT_EQ(status->GetResult()->size, 0);
  {
    Fd fd(path);
    auto put = std::make_shared<eRestAPI::UploadFileData>(fd.get(), status->GetResult()->fileUploadUrl,
                                                          created->uploadFileId, 0, 0x20000);
    EXPECT_TRUE(Run(put)->GetError());
  }
  // Only the service knows how much of the cut PUT it kept, so the status is asked again and its
  // size becomes the offset of the next PUT.
  status = Run(std::make_shared<eRestAPI::GetUploadContext>(created->uploadFileId));
  ASSERT_FALSE(status->GetError());
  int64_t offset = status->GetResult()->size;
  EXPECT_GT(offset, 0);
  {
    Fd fd(path);
    auto put = std::make_shared<eRestAPI::UploadFileData>(fd.get(), status->GetResult()->fileUploadUrl,
                                                          created->uploadFileId, offset, 0x20000);
    auto f = Run(put);
    ASSERT_FALSE(f->GetError()) << f->GetError().message();
    // The count includes the part before the resume point: it ends at the full 1500000 although
    // this PUT sent just the rest.
    EXPECT_EQ(put->GetTransferredSize(), data.size());
  }
  auto commit = Run(std::make_shared<eRestAPI::CommitUploadFile>(
      created->uploadFileId, status->GetResult()->fileCommitUrl, 1, 0));
  ASSERT_FALSE(commit->GetError()) << commit->GetError().message();
  const emu::StoredFile* stored = Stored(commit->GetResult()->fileInfo.id);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->md5, Md5Of(data));
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the rest of the space name open.
  EXPECT_EQ(stored->space.rfind("personal:", 0), 0u);
}

// Every upload control request logs the line of its URL, then the line of
// its headers (the session's among them), before it goes.
TEST_F(UploadEmulatorTest, UploadRequestsLogTheirUrlLineThenTheirHeaderLine) {
  // Has to exist before the first request, since the lines of that request are looked for as well.
  ScopedLogCapture log;
  const std::string data = "logged upload";
  auto created = Run(std::make_shared<eRestAPI::CreateUploadFile>(
      "", "", "logged.bin", static_cast<int64_t>(data.size()), "2026-12-12 05:00:00.0", Md5Of(data),
      "/home/demo/logged.bin", 1, 1));
  ASSERT_TRUE(created->GetResult()) << created->GetError().message();
  auto status = Run(std::make_shared<eRestAPI::GetUploadContext>(created->GetResult()->uploadFileId));
  ASSERT_TRUE(status->GetResult()) << status->GetError().message();
  // No data was PUT, and the outcome of the commit is left unchecked here and for the family
  // upload below: only the lines it logs count.
  Run(std::make_shared<eRestAPI::CommitUploadFile>(created->GetResult()->uploadFileId,
                                                   status->GetResult()->fileCommitUrl, 1, 0));
  auto family = Create("logged.bin", data);
  ASSERT_TRUE(family);
  auto familyStatus = Status(family->uploadFileId);
  ASSERT_TRUE(familyStatus);
  Commit(*familyStatus);
  Run(std::make_shared<eRestAPI::CFMGetUploadSmallFileUrl>(kFamilyId));

  std::vector<std::string> lines;
  const std::string text = log.Text();
  // Splits the text into lines. A last line without a newline ends at the end of the text, and
  // empty lines are dropped, so "the next line" below means the next one with text.
  for (size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
  }
  // The names as the log lines spell them, which are not always the class names: the family create
  // logs as OVCreateUploadFile and its commit under the name of the delegate.
  for (const char* name : {"CreateUploadFile", "GetUploadContext", "CommitUploadFile", "OVCreateUploadFile",
                           "OVGetUploadContext", "OVCommitUploadFileDelegate", "GetUploadSmallFileUrl"}) {
    SCOPED_TRACE(name);
    const std::string urlLine = std::string(name) + " Request Url:";
    auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
      const size_t found = line.find(urlLine);
      // The name has to start the line or follow a space. Without this, "CreateUploadFile Request
      // Url:" would also be found inside "OVCreateUploadFile Request Url:" and the personal
      // request could pass on the line of the family one.
      return found != std::string::npos && (found == 0 || line[found - 1] == ' ');
    });
    ASSERT_NE(at, lines.end()) << text;
    // at[1] reads the element after the match, so that element has to exist first.
    ASSERT_NE(at + 1, lines.end()) << text;
    EXPECT_TRUE(at[1].find("Headers: ") != std::string::npos && at[1].find("SessionKey:") != std::string::npos)
        << "after the URL line: " << at[1];
  }
}

TEST_F(UploadEmulatorTest, PersonalCopyMoveAndBatchMove) {
  std::string error;
  ASSERT_TRUE(emu_->LoadSeedJson(R"({"personal": {"demo": [
      {"name": "Docs", "files": [{"name": "a.txt", "text": "A"}, {"name": "b.txt", "text": "BB"},
                                 {"name": "c.txt", "text": "CCC"}]},
      {"name": "Archive", "files": [{"name": "keep.txt", "text": "K"}]},
      {"name": "Sub", "files": [{"name": "s.txt", "text": "S"}]}]}})",
                                 &error))
      << error;
  // The file names in the seed are unique, so they can serve as keys for the ids the emulator gave
  // out. The records stay as they were before the operations below.
  std::map<std::string, emu::StoredFile> byName;
  for (const auto& f : emu_->ListFiles())
    if (f.space.rfind("personal:", 0) == 0) byName[f.name] = f;
  // Three files in Docs, one in Archive and one in Sub.
  ASSERT_EQ(byName.size(), 5u);
  // The listing holds files, so the id of a folder is taken from the parent of a file inside it.
  const std::string docs = byName["a.txt"].parent_id;
  const std::string archive = byName["keep.txt"].parent_id;
  const std::string sub = byName["s.txt"].parent_id;

  auto copy = Run(std::make_shared<eRestAPI::CopyFileW>(byName["a.txt"].id, "a copy é.txt", archive));
  ASSERT_FALSE(copy->GetError()) << copy->GetError().message();
  EXPECT_EQ(copy->GetResult()->fileInfo.name, "a copy é.txt");
  // A copy is a new file with an id of its own, while the move below keeps the id.
  EXPECT_NE(copy->GetResult()->fileInfo.id, byName["a.txt"].id);
  auto copySent = emu_->Requests("/copyFile.action");
  ASSERT_EQ(copySent.size(), 1u);
  // In the query a space becomes "+" and each UTF-8 byte of the accented letter becomes a
  // lowercase escape: its two bytes C3 A9 give "%c3%a9".
  EXPECT_NE(copySent[0].target.find("destFileName=a+copy+%c3%a9.txt"), std::string::npos)
      << copySent[0].target;

  auto move = Run(std::make_shared<eRestAPI::SvrMoveFile>(byName["b.txt"].id, "b.txt", archive));
  ASSERT_FALSE(move->GetError()) << move->GetError().message();
  EXPECT_EQ(move->GetResult()->fileInfo.id, byName["b.txt"].id);

  auto folder = Run(std::make_shared<eRestAPI::MoveFolder>(sub, "Sub", archive));
  ASSERT_FALSE(folder->GetError()) << folder->GetError().message();
  EXPECT_EQ(folder->GetResult()->folderInfo.id, sub);
  EXPECT_EQ(folder->GetResult()->folderInfo.name, "Sub");

  // The ids are joined with ";". c.txt already lies in Docs and keep.txt comes from Archive, and
  // the answer still lists both, hence 2.
  auto batch = Run(std::make_shared<eRestAPI::BatchMoveFile>(
      byName["c.txt"].id + ";" + byName["keep.txt"].id, docs));
  ASSERT_FALSE(batch->GetError()) << batch->GetError().message();
  ASSERT_NE(batch->GetResult()->list, nullptr);
  EXPECT_EQ(batch->GetResult()->list->size(), 2u);
  auto batchSent = emu_->Requests("/batchMoveFile.action");
  ASSERT_EQ(batchSent.size(), 1u);
  // The ";" between the ids goes out as it is, not as a percent escape.
  EXPECT_NE(batchSent[0].target.find("fileIdList=" + byName["c.txt"].id + ";" + byName["keep.txt"].id),
            std::string::npos);

  std::map<std::string, std::string> parents;
  // A new listing, keyed by id because the moves keep the ids. byName still has the old parents.
  for (const auto& f : emu_->ListFiles()) parents[f.id] = f.parent_id;
  EXPECT_EQ(parents[byName["b.txt"].id], archive);
  EXPECT_EQ(parents[byName["c.txt"].id], docs);
  EXPECT_EQ(parents[byName["keep.txt"].id], docs);
  // Moving the folder leaves its content alone: s.txt still has Sub as its parent, and it is Sub
  // that has moved.
  EXPECT_EQ(parents[byName["s.txt"].id], sub);

  // A file that does not exist is the service's error, with no record.
  auto missing = Run(std::make_shared<eRestAPI::CopyFileW>("999999", "x.txt", archive));
  EXPECT_TRUE(missing->GetError());
  EXPECT_EQ(missing->GetResult(), nullptr);
}

TEST_F(UploadEmulatorTest, PutAnswerBodiesOnAcceptedStatus) {
  std::string data = Bytes(20000, 5);
  auto path = WriteFile("answers.bin", data);
  auto created = Create("answers.bin", data);
  ASSERT_NE(created, nullptr);
  auto state = Status(created->uploadFileId);
  ASSERT_NE(state, nullptr);
  struct Case {
    const char* name;
    // A std::string, because one body holds a zero byte, at which a plain C string would end.
    std::string body;
    const char* type;
    std::error_code expected;
  };
  // The status is 200 in each case, so the body alone decides. Text that is empty or not JSON, and
  // JSON without an error name, count as success, whereas a named error fails the PUT. In the last
  // case the error is still found although a zero byte and more text follow the object.
  const Case cases[] = {
      {"empty", "", "text/plain", {}},
      {"not JSON", "<html>ok</html>", "text/html", {}},
      {"JSON without error", "{\"res\":0}", "application/json", {}},
      {"JSON error name", "{\"errorCode\":\"UploadFileNotFound\",\"errorMsg\":\"gone\"}",
       "application/json", MakeServerErrorCode(ND_ERR_UPLOAD_FILE_NOT_FOUND)},
      {"JSON error name, then a zero byte", std::string("{\"errorCode\":\"UploadFileNotFound\"}") + '\0' + "}",
       "application/json", MakeServerErrorCode(ND_ERR_UPLOAD_FILE_NOT_FOUND)},
  };
  // The same upload and offset 0 serve each round. The rule answers in place of the service, so
  // the outcome depends on the body of the case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    emu::FaultRule answer;
    answer.path = kFamilyDataPath;
    answer.status = 200;
    answer.body = c.body;
    answer.content_type = c.type;
    emu_->AddFault(answer);
    EXPECT_EQ(Put(path, *state, 0), c.expected);
  }
}

TEST_F(UploadEmulatorTest, TransferQueriesFromAnotherThreadWhileThePutRuns) {
  // 4 MiB, to give the loop below time to query while the body is still going out.
  std::string data = Bytes(4 * 1048576, 77);
  auto path = WriteFile("queried.bin", data);
  auto created = Create("queried.bin", data);
  ASSERT_NE(created, nullptr);
  auto state = Status(created->uploadFileId);
  ASSERT_NE(state, nullptr);
  Fd fd(path);
  auto put = std::make_shared<eRestAPI::OVUploadFileData>(fd.get(), state->fileUploadUrl, kFamilyId, "",
                                                          state->uploadFileId, 0, 0x20000, false);
  // Set up by hand instead of through Run, because here Execute has to happen on the worker while
  // this thread keeps asking the same request object.
  put->SetSession(session_);
  put->SetHttpScheduleManager(std::make_shared<SyncHttpScheduleManager>());
  std::atomic<bool> done{false};
  std::error_code error;
  // The transfer engine's worker performs the PUT; its progress query reads
  // from another thread meanwhile.
  std::thread worker([&] {
    // error is a plain variable: the worker writes it before it sets done, and this thread reads
    // it only after the join.
    error = put->Execute()->GetError();
    done = true;
  });
  uint64_t last = 0;
  while (!done) {
    uint64_t now = put->GetTransferredSize();
    // The count may stand still between two queries but must not fall, also when it is read in the
    // middle of a transfer.
    EXPECT_GE(now, last);
    last = now;
    EXPECT_FALSE(put->IsSpeedLimited());
    put->UpdateCurlInfo(static_cast<int64_t>(now));
    std::this_thread::yield();
  }
  // Joined before error is read, and before put and fd leave their scope.
  worker.join();
  EXPECT_FALSE(error) << error.message();
  EXPECT_EQ(put->GetTransferredSize(), data.size());
}
