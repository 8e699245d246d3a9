/*
 * Runs CDownLoadFileTask end to end, first against a local HTTPS server whose handlers count
 * requests and fail on demand, then against the service emulator with injected faults. A test
 * starts the task on the fixture's own runner pool, waits on a CountingCaller for the final
 * outcome, or stops the task midway, and then checks the last error, the files on disk and the
 * number of requests served. The server, its gates and its counters are shared by the first
 * fixture's tests through static pointers, so the counters are reset before each run that depends
 * on them.
 */
#include "net/download_file_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "core/delay_timer.h"
#include "emulator/emulator.h"
#include "core/pathutil.h"
#include "core/task_runner.h"
#include "net/error.h"
#include "net/http_test_server.h"

namespace {

// Counts final outcomes. They arrive on the task's runner thread while the test thread reads,
// hence the mutex around the counter.
class CountingCaller : public IDownLoadFileDelegate {
 public:
  void DidDownLoadFinished() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++calls_;
    cv_.notify_all();
  }
  // Returns false when fewer than n calls came within 30 seconds. The predicate is tested before
  // sleeping, so a call that arrived earlier is not missed. It accepts more than n calls, which is
  // why tests check Calls() as well.
  bool WaitCalls(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return calls_ >= n; });
  }
  int Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int calls_ = 0;
};

// A file that cannot be opened reads as an empty string, so comparing with known text also proves
// that the file exists.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DownloadFileTaskTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::filesystem::path(httptest::MakeTempDir("dltask"));
    pki_ = new httptest::TestPki(httptest::MakeTestPki(*dir_));
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the directory override makes it the configuration in use.
    std::ofstream(*dir_ / "transfercfg.xml")
        << "<config><item id=\"ca_bundle\" value=\"" << pki_->ca_cert.string() << "\"/></config>\n";
    SetConfigDirectoryOverride(dir_->wstring());
    release_ = new httptest::Gate();
    arrived_ = new httptest::Gate();
    failures_left_ = new std::atomic<int>(0);
    requests_ = new std::atomic<int>(0);
    server_ = new httptest::HttpsServer(*pki_);
    // A request without "rand" gets 400 and uses up no failure. With failures_left_ at 2 and
    // fail=503, fetch_sub yields 2 and 1 for two 503 answers, then 0 for the body. The counter
    // goes on below zero, so it must be stored anew before each case.
    server_->Raw().Get("/file", [](const httplib::Request& req, httplib::Response& res) {
      ++*requests_;
      if (!req.has_param("rand")) res.status = 400;  // every attempt carries the cache-defeating item
      else if (failures_left_->fetch_sub(1) > 0) res.status = std::stoi(req.get_param_value("fail"));
      else res.set_content("new content", "application/octet-stream");
    });
    // Holds its answer until release_ opens, which happens in the suite's teardown. A test waiting
    // on arrived_ therefore knows that its request is in flight and still unanswered.
    server_->Raw().Get("/hold", [](const httplib::Request&, httplib::Response& res) {
      ++*requests_;
      arrived_->Open();
      release_->Wait();
      res.set_content("late", "text/plain");
    });
    ASSERT_TRUE(server_->Start());
    CDelayTaskTimer::Get().Start();
  }
  static void TearDownTestSuite() {
    // Opened first so that a handler still blocked in /hold can return. The server is deleted
    // next, ahead of the gates and counters its handlers dereference.
    release_->Open();
    delete server_;
    delete release_;
    delete arrived_;
    delete failures_left_;
    delete requests_;
    SetConfigDirectoryOverride(L"");
    std::filesystem::remove_all(*dir_);
    delete pki_;
    delete dir_;
  }

  void SetUp() override {
    work_ = httptest::MakeTempDir("dltarget");
    requests_->store(0);
    pool_ = CTaskRunnerPool::Create(1);
  }
  void TearDown() override {
    // The pool stops before the folder its tasks write into is removed.
    pool_->StopAll();
    std::filesystem::remove_all(work_);
  }

  std::shared_ptr<CDownLoadFileTask> NewTask() {
    // New() returns the base type; the cast gives access to Start and GetLastError.
    auto task = std::dynamic_pointer_cast<CDownLoadFileTask>(CDownLoadFileTask::New());
    task->SetRunnerPool(pool_);  // a pool of the test's own
    return task;
  }

  static std::filesystem::path* dir_;
  static httptest::TestPki* pki_;
  static httptest::HttpsServer* server_;
  static httptest::Gate* release_;
  static httptest::Gate* arrived_;
  static std::atomic<int>* failures_left_;
  static std::atomic<int>* requests_;
  std::filesystem::path work_;
  std::shared_ptr<CTaskRunnerPool> pool_;
};

std::filesystem::path* DownloadFileTaskTest::dir_;
httptest::TestPki* DownloadFileTaskTest::pki_;
httptest::HttpsServer* DownloadFileTaskTest::server_;
httptest::Gate* DownloadFileTaskTest::release_;
httptest::Gate* DownloadFileTaskTest::arrived_;
std::atomic<int>* DownloadFileTaskTest::failures_left_;
std::atomic<int>* DownloadFileTaskTest::requests_;

}  // namespace

// Retries come on top of the first attempt: 2 failures with 2 retries make three requests, 503,
// 503 and the body, while 3 failures with 2 retries use up all three attempts. The two failing
// rows also show that a 500 is reported as ND_ERR_INTERNAL but a 404 as ND_ERR_UNEXPECTED_STATUS.
TEST_F(DownloadFileTaskTest, ReplacesTheTargetThroughItsTemporaryFileAndRetries) {
  struct Case {
    const char* name;
    int failures;  // answered with the failing status before the body
    int status;
    uint32_t retries;
    bool ok;
    std::error_code error;
  };
  const Case cases[] = {
      {"first attempt", 0, 404, 2, true, {}},
      {"after two failures", 2, 503, 2, true, {}},
      {"404 every time", 3, 404, 2, false, MakeServerErrorCode(ND_ERR_UNEXPECTED_STATUS)},
      {"500 without retries", 1, 500, 0, false, MakeServerErrorCode(ND_ERR_INTERNAL)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    requests_->store(0);
    failures_left_->store(c.failures);
    auto target = work_ / (std::string(c.name) + ".bin");
    // Old content lets the checks below tell a replaced target from an untouched one.
    std::ofstream(target) << "old";
    CountingCaller caller;
    auto task = NewTask();
    // Success here only means that the task was started; the download's outcome comes through the
    // caller and GetLastError().
    ASSERT_FALSE(task->Start(server_->Url("/file?fail=" + std::to_string(c.status)), target.wstring(), &caller,
                             c.retries, 10));
    ASSERT_TRUE(caller.WaitCalls(1));
    EXPECT_EQ(caller.Calls(), 1);
    EXPECT_EQ(task->GetLastError(), c.error);
    std::filesystem::path tmp = target.string() + ".tmp";
    if (c.ok) {
      EXPECT_EQ(ReadFile(target), "new content");
      EXPECT_FALSE(std::filesystem::exists(tmp));
      EXPECT_EQ(requests_->load(), c.failures + 1);
    } else {
      EXPECT_EQ(ReadFile(target), "old");  // a failed download never touches the target
      EXPECT_TRUE(std::filesystem::exists(tmp));
      EXPECT_EQ(requests_->load(), static_cast<int>(c.retries) + 1);
    }
  }
}

// Even an empty URL or target does not make Start fail: the error arrives through the caller like
// any other outcome. The request count of 0 shows that neither the first attempt nor the retry
// reached the server. The comparison covers the category too, here the transfer one.
TEST_F(DownloadFileTaskTest, FailuresBeforeAnyRequestAreReported) {
  struct Case {
    const char* name;
    std::string url;
    std::wstring target;
    std::error_code error;
  };
  const Case cases[] = {
      {"empty URL", "", (work_ / "a").wstring(), MakeTxErrorCode(10014)},
      {"empty target", server_->Url("/file"), L"", MakeTxErrorCode(ND_ERR_PATH_NOT_EXISTS)},
      {"folder missing", server_->Url("/file"), (work_ / "no" / "such" / "b").wstring(),
       MakeTxErrorCode(ND_ERR_DOWNLOAD_FILE_ACCESS)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    requests_->store(0);
    CountingCaller caller;
    auto task = NewTask();
    ASSERT_FALSE(task->Start(c.url, c.target, &caller, 1, 10));
    ASSERT_TRUE(caller.WaitCalls(1));
    EXPECT_EQ(task->GetLastError(), c.error);
    EXPECT_EQ(requests_->load(), 0);
  }
}

TEST_F(DownloadFileTaskTest, StopEndsTheDownloadWithoutTellingTheCaller) {
  auto target = work_ / "held.bin";
  CountingCaller caller;
  auto task = NewTask();
  ASSERT_FALSE(task->Start(server_->Url("/hold"), target.wstring(), &caller, 3, 10));
  // Without this wait, Stop could run before the request was sent, and the request count below
  // would not be certain.
  ASSERT_TRUE(arrived_->Wait());
  task->Stop();  // cancels the request and waits for the scheduler's worker
  EXPECT_TRUE(task->IsStopped());
  EXPECT_EQ(caller.Calls(), 0);
  EXPECT_FALSE(std::filesystem::exists(target));
  // Three retries were allowed, so a count of 1 shows that the cancelled request was not taken for
  // a failure to repeat.
  EXPECT_EQ(requests_->load(), 1);
}

namespace {

// The same task against the service emulator's URL downloads and its faults.
class DownloadFromEmulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = httptest::MakeTempDir("dlemu");
    emu::Options options;
    options.data_dir = dir_ / "data";
    options.demo = true;
    options.threads_per_listener = 4;
    emu_ = std::make_unique<emu::Emulator>(options);
    std::string error;
    ASSERT_TRUE(emu_->Start(&error)) << error;
    ASSERT_TRUE(emu_->WriteClientConfig(dir_ / "config", &error)) << error;
    SetConfigDirectoryOverride((dir_ / "config").wstring());
    // The tests need a file the emulator really holds; the assertion below catches demo data
    // without it.
    for (const auto& f : emu_->ListFiles())
      if (f.name == "beach.jpg") file_ = f;
    ASSERT_FALSE(file_.id.empty());
    pool_ = CTaskRunnerPool::Create(1);
    CDelayTaskTimer::Get().Start();
  }
  void TearDown() override {
    pool_->StopAll();
    emu_->Stop();
    SetConfigDirectoryOverride(L"");
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path dir_;
  std::unique_ptr<emu::Emulator> emu_;
  emu::StoredFile file_;
  std::shared_ptr<CTaskRunnerPool> pool_;
};

}  // namespace

TEST_F(DownloadFromEmulatorTest, RetriesThroughFaultsAndReportsTheOutcome) {
  struct Case {
    const char* name;
    int status;     // fault status (0: a silent answer)
    int count;      // faulty answers before the real one (-1: all)
    uint32_t retries;
    std::error_code error;
    int inactivityMs;  // far beyond a loaded machine's answer time, but for the silent one
  };
  const Case cases[] = {
      {"two busy answers", 503, 2, 2, {}, 60000},
      {"always missing", 404, -1, 1, MakeServerErrorCode(ND_ERR_UNEXPECTED_STATUS), 60000},
      {"silent service", 0, -1, 0, MakeServerErrorCode(ND_ERR_TIMEOUT), 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rules with count -1 never run out and the cases request the same path, so leftover rules and
    // counts would spill into the next case.
    emu_->ClearFaults();
    emu_->ResetRequests();
    emu::FaultRule rule;
    rule.path = "/ext/*";
    rule.count = c.count;
    rule.status = c.status;
    // The answer is held for 3000 ms against an inactivity limit of 300 ms, so the client gives up
    // first.
    if (c.status == 0) rule.delay_ms = 3000;
    emu_->AddFault(rule);
    auto target = dir_ / (std::string(c.name) + ".jpg");
    CountingCaller caller;
    auto task = std::dynamic_pointer_cast<CDownLoadFileTask>(CDownLoadFileTask::New());
    task->SetRunnerPool(pool_);
    task->SetInactivityTimeout(c.inactivityMs);
    std::string url = emu_->HostUrl("api_transfer_host") + "/ext/" + file_.id;
    ASSERT_FALSE(task->Start(url, target.wstring(), &caller, c.retries, 10));
    ASSERT_TRUE(caller.WaitCalls(1));
    EXPECT_EQ(task->GetLastError(), c.error);
    // Holds for the successful row too, because its 2 faults use up both retries: 503, 503, then
    // the file, which makes 3 requests.
    EXPECT_EQ(emu_->RequestCount("/ext/" + file_.id), static_cast<int>(c.retries) + 1);
    if (!c.error) {
      EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(target)), file_.size);
    } else {
      EXPECT_FALSE(std::filesystem::exists(target));
    }
  }
  emu_->ClearFaults();
}
