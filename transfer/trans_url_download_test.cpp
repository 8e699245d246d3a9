// URL downloads through the engine against the emulator's "/ext/<id>"
// addresses: the announced name, the files the download must leave alone,
// bodies cut short or without Content-Length, pause and delete.
#include "transfer/trans_url_download.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "core/strutil.h"
#include "transfer/engine_emulator_fixture.h"
#include "transfer/trans_task_manager.h"

using namespace enginetest;

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as empty, which
// never equals readme_, since SetUp insists that it has content.
std::string ReadFileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names of a folder's entries.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // Directory order is unspecified, so the names are sorted to compare with a fixed list.
  // "report(1).pdf" comes before "report.pdf" because '(' sorts before '.'.
  std::sort(names.begin(), names.end());
  return names;
}

// Holds what the tests share: the emulator's files by name, the expected bytes of readme.txt and
// an empty downloads folder.
class UrlDownloadTest : public EngineEmulatorFixture {
 protected:
  void SetUp() override {
    EngineEmulatorFixture::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so without this check
    // the code below would run on a half-built fixture.
    if (HasFatalFailure()) return;
    for (const auto& f : emu_->ListFiles()) cloud_[f.name] = f;
    // Checked because cloud_[name] would silently create an empty entry for a missing file, and
    // the tests would then ask for a URL without an id.
    ASSERT_EQ(cloud_.count("readme.txt"), 1u);
    ASSERT_EQ(cloud_.count("big.bin"), 1u);
    // The expected bytes come from the emulator's own store, where a file's content is named by
    // its MD5, an underscore and its size.
    readme_ = ReadFileText(dir_.path() / "data" / "content" /
                           (cloud_["readme.txt"].md5 + "_" + std::to_string(cloud_["readme.txt"].size)));
    ASSERT_FALSE(readme_.empty());
    folder_ = folders_.root() / "downloads";
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // Lifts the limit set by the pause test, even when that test left early through a failed
    // assertion.
    emu_->SetByteRate(0);
    EngineEmulatorFixture::TearDown();
  }

  // The query is appended unchanged, so it must bring its own "?" and be percent-encoded already.
  std::string Url(const std::string& file, const std::string& query = "") {
    return emu_->HostUrl("api_transfer_host") + "/ext/" + cloud_[file].id + query;
  }
  // As the user action makes it: the folder with a trailing separator.
  std::shared_ptr<TransTaskContext> Download(const std::string& url, const fs::path& folder) {
    auto context = std::make_shared<CTransURLDownloadTaskContext>(TRANS_TASK_URL_DOWNLOAD, true);
    context->SetDownloadURL(url);
    context->SetLocalPath(AppendBackslash(FromFsPath(folder)));
    context->SetState(TRANS_STATUS_WAITING);
    context->SetDBFlag(kTransDBFlagNew);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_FALSE(manager_->AddDownloadTasks(std::make_shared<TransTaskContextList>(TransTaskContextList{context}), 0));
    return context;
  }
  // The state alone is not enough: Run sets the completed state before its closing steps, so the
  // run's end has to be seen too. Paused and removed do not count as ends here.
  bool WaitEnd(const std::shared_ptr<TransTaskContext>& context) {
    return WaitFor([&] {
      const int s = context->GetState();
      return (s == TRANS_STATUS_COMPLETE || s == TRANS_STATUS_FAILED) && progress_.Count("runEnd", context) >= 1;
    });
  }
  std::shared_ptr<TransTaskContextList> One(const std::shared_ptr<TransTaskContext>& context) {
    return std::make_shared<TransTaskContextList>(TransTaskContextList{context});
  }

  std::map<std::string, emu::StoredFile> cloud_;
  std::string readme_;
  fs::path folder_;
};

TEST_F(UrlDownloadTest, TheAnnouncedNameLandsAsOneFileInsideTheFolder) {
  struct Case {
    const char* what;
    std::string query;  // the announced name, percent-encoded
    std::string name;   // what lands in the folder
  };
  // "..%2F..%2Fx" decodes to "../../x", of which only the last part "x" may survive. A name with
  // nothing usable left falls back to "test.data". The overlong name has 304 characters, more than
  // the 255 allowed below.
  const Case cases[] = {
      {"plain", "?name=report.pdf", "report.pdf"},
      {"parent steps", "?name=..%2F..%2Fx", "x"},
      {"both separators", "?name=a%2Fb%5Cc", "c"},
      {"parent only", "?name=..", "test.data"},
      {"empty", "?name=", "test.data"},
      {"control characters", "?name=a%01b%0A%7Fc.txt", "abc.txt"},
      {"overlong", "?name=" + std::string(300, 'n') + ".txt", std::string(200, 'n')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own folder. Two cases expect "test.data", and in a shared folder the
    // second would be given a different free name.
    const fs::path folder = folders_.root() / (std::string("case ") + c.what);
    fs::create_directories(folder);
    auto task = Download(Url("readme.txt", c.query), folder);
    ASSERT_TRUE(WaitEnd(task));
    EXPECT_EQ(task->GetState(), TRANS_STATUS_COMPLETE) << task->GetErrorCode();
    const auto names = Entries(folder);
    ASSERT_EQ(names.size(), 1u);
    // Compares only the beginning, because the overlong case fixes its first 200 characters and
    // leaves the exact cut open.
    EXPECT_EQ(names[0].substr(0, c.name.size()), c.name);
    EXPECT_LE(names[0].size(), 255u);
    EXPECT_EQ(ReadFileText(folder / names[0]), readme_);
    // The context began with the folder and must now name the finished file.
    EXPECT_EQ(WideToUtf8(task->GetLocalPath()), (folder / names[0]).string());
    EXPECT_EQ(task->GetTaskName(), names[0]);
    EXPECT_TRUE(task->GetTmpFilePath().empty());
  }
  // Nothing landed outside the folders.
  EXPECT_FALSE(fs::exists(folders_.root() / "x"));
}

TEST_F(UrlDownloadTest, AnExistingFileAndAnExistingPartialFileStayUntouched) {
  std::ofstream(folder_ / "report.pdf") << "mine";
  std::ofstream(folder_ / "report.pdf.ovdl") << "someone's partial";
  auto task = Download(Url("readme.txt", "?name=report.pdf"), folder_);
  ASSERT_TRUE(WaitEnd(task));
  EXPECT_EQ(task->GetState(), TRANS_STATUS_COMPLETE);
  EXPECT_EQ(ReadFileText(folder_ / "report.pdf"), "mine");
  EXPECT_EQ(ReadFileText(folder_ / "report.pdf.ovdl"), "someone's partial");
  EXPECT_EQ(ReadFileText(folder_ / "report(1).pdf"), readme_);
  // The full listing also shows that the download's own partial file is gone.
  EXPECT_EQ(Entries(folder_), (std::vector<std::string>{"report(1).pdf", "report.pdf", "report.pdf.ovdl"}));
}

TEST_F(UrlDownloadTest, TheBodyDecidesBetweenDoneAndFailed) {
  struct Case {
    const char* what;
    int64_t closeAfter;
    bool chunked;
    int state;
    int error;
  };
  // The last case is the subtle one: without a Content-Length the size check in Run has nothing to
  // compare, so the failure must come from the request noticing that the chunked body never ended.
  const Case cases[] = {
      {"whole body with Content-Length", -1, false, TRANS_STATUS_COMPLETE, 0},
      {"cut short", 100000, false, TRANS_STATUS_FAILED, -1},
      {"no Content-Length, ended cleanly", -1, true, TRANS_STATUS_COMPLETE, 0},
      {"no Content-Length, cut short", 100000, true, TRANS_STATUS_FAILED, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the previous case's rule, which matches the same addresses and would otherwise still
    // be in force.
    emu_->ClearFaults();
    emu::FaultRule rule;
    rule.path = "/ext/*";
    rule.count = -1;
    rule.close_after_bytes = c.closeAfter;
    rule.chunked = c.chunked;
    emu_->AddFault(rule);
    const fs::path folder = folders_.root() / (std::string("body ") + c.what);
    fs::create_directories(folder);
    auto task = Download(Url("big.bin", "?name=r.bin"), folder);
    ASSERT_TRUE(WaitEnd(task));
    EXPECT_EQ(task->GetState(), c.state) << task->GetErrorCode();
    if (c.state == TRANS_STATUS_COMPLETE) {
      EXPECT_EQ(fs::file_size(folder / "r.bin"), static_cast<uintmax_t>(cloud_["big.bin"].size));
    } else {
      EXPECT_NE(task->GetErrorCode(), 0);
      // Nothing reached the target name.
      EXPECT_FALSE(fs::exists(folder / "r.bin"));
    }
  }
}

// "v1.2" looks like a file name with an extension. Download adds the trailing separator, and that
// alone must decide that the target is a folder.
TEST_F(UrlDownloadTest, AFolderWhosePathHoldsADotIsStillAFolder) {
  const fs::path dotted = folders_.root() / "my.files" / "v1.2";
  fs::create_directories(dotted);
  auto task = Download(Url("readme.txt", "?name=notes"), dotted);
  ASSERT_TRUE(WaitEnd(task));
  EXPECT_EQ(task->GetState(), TRANS_STATUS_COMPLETE) << task->GetErrorCode();
  EXPECT_EQ(ReadFileText(dotted / "notes"), readme_);
}

TEST_F(UrlDownloadTest, PauseThenResumeFailsAndDeleteRemovesThePartialFile) {
  // Slows the transfer so that big.bin is still arriving when the task is paused or deleted; the
  // wait for more than 100000 bytes makes sure it has begun.
  emu_->SetByteRate(200000);
  struct Case {
    const char* what;
    bool pause;  // else delete
  };
  for (const Case& c : {Case{"pause", true}, Case{"delete", false}}) {
    SCOPED_TRACE(c.what);
    const fs::path folder = folders_.root() / c.what;
    fs::create_directories(folder);
    auto task = Download(Url("big.bin", "?name=big.bin"), folder);
    ASSERT_TRUE(WaitFor([&] { return task->GetCompletedBytes() > 100000; }));
    const fs::path partial = ToFsPath(task->GetTmpFilePath());
    ASSERT_TRUE(fs::exists(partial));
    if (c.pause) {
      ASSERT_FALSE(manager_->PauseTasks(One(task), 0));
      ASSERT_TRUE(WaitState(task, TRANS_STATUS_PAUSED));
      // The stopped run has ended before the user resumes.
      ASSERT_TRUE(WaitFor([&] { return progress_.Count("runEnd", task) >= 1; }));
      ASSERT_FALSE(manager_->StartTasks(One(task), 0));
      // A URL download does not run again: it fails and gets nothing more.
      ASSERT_TRUE(WaitState(task, TRANS_STATUS_FAILED));
      // Counts the starts after the failed state is reached, then allows 200 ms in which a wrongly
      // scheduled run would raise the count.
      const int runs = progress_.Count("runStart", task);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_EQ(progress_.Count("runStart", task), runs);
      EXPECT_FALSE(fs::exists(folder / "big.bin"));
    } else {
      ASSERT_FALSE(manager_->DeleteTasks(One(task), 0));
      // Polled, because the worker deletes its partial file while ending its own run, which may be
      // after DeleteTasks has returned.
      ASSERT_TRUE(WaitFor([&] { return Entries(folder).empty(); }));
      EXPECT_EQ(task->GetState(), TRANS_STATUS_REMOVED);
    }
  }
}

TEST_F(UrlDownloadTest, UrlTasksNeverReachTheTaskDatabase) {
  auto task = Download(Url("readme.txt", "?name=r.txt"), folder_);
  ASSERT_TRUE(WaitEnd(task));
  ASSERT_EQ(task->GetState(), TRANS_STATUS_COMPLETE);
  RawDb raw(folders_.dataFolder() / ("transManNew_demo_" + std::string(kFamilyId) + ".db"));
  // The engine may hold the database at this moment, so the query waits up to five seconds for a
  // lock instead of failing at once.
  raw.Exec("PRAGMA busy_timeout=5000");
  EXPECT_EQ(raw.One("select count(*) from TxTaskDataRepo"), "0");
}

// The thumbnail and preview downloads name a file path and run the worker
// on their own thread.
TEST_F(UrlDownloadTest, AFilePathTargetIsTheFileItself) {
  auto context = std::make_shared<CTransURLDownloadTaskContext>(TRANS_TASK_URL_DOWNLOAD, false);
  context->SetDownloadURL(Url("readme.txt", "?name=other.txt"));
  const fs::path target = folder_ / "thumb.jpg";
  // No separator is added here, so the path is used as the file itself and the announced
  // "other.txt" is ignored.
  context->SetLocalPath(FromFsPath(target));
  auto worker = std::make_shared<TransURLDownloadTask>(context);
  // Run does the whole transfer on this thread, so the results can be checked right away without
  // waiting.
  worker->Run();
  EXPECT_FALSE(worker->GetRunError()) << worker->GetRunError().message();
  EXPECT_EQ(context->GetState(), TRANS_STATUS_COMPLETE);
  EXPECT_EQ(ReadFileText(target), readme_);
  EXPECT_EQ(Entries(folder_), std::vector<std::string>{"thumb.jpg"});
}

}  // namespace
