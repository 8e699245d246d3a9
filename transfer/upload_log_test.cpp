// Log collection and upload end to end: the controller collects a data
// folder's logs and crash reports, zips them and uploads the archive through
// the log queue into the emulator's personal space; its reports reach the
// listeners on this (main) thread.
#include "transfer/upload_log_manager.h"

#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "account/corp_manager.h"
#include "api/url_download.h"
#include "api/emulator_fixture.h"
#include "api/account_ops.h"
#include "core/log.h"
#include "core/account_info.h"
#include "core/env.h"
#include "core/setting_testenv.h"
#include "core/strutil.h"
#include "net/session_manager.h"
#include "platform/msgloop.h"
#include "transfer/db/db_action_queue.h"
#include "transfer/engine_test_support.h"

using namespace plat;

namespace {

// Entry name -> content of a ZIP file, read with minizip's reader; empty
// when the file is not a readable archive.
std::map<std::string, std::string> ReadZip(const std::filesystem::path& file) {
  std::map<std::string, std::string> entries;
  unzFile zip = unzOpen64(file.c_str());
  if (!zip) return entries;
  // The walk ends on the end-of-list code and on an error alike, so a damaged archive gives just
  // the entries read before the damage, and a comparison with the expected map then fails.
  for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
    char name[512];
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    if (unzOpenCurrentFile(zip) != UNZ_OK) break;
    std::string data;
    char buffer[4096];
    // Signed, because minizip returns a negative code on a read error; that ends the loop as 0
    // does at the end of an entry. A 300000-byte entry needs at least 74 rounds of 4096 bytes.
    int got = 0;
    while ((got = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) data.append(buffer, static_cast<size_t>(got));
    unzCloseCurrentFile(zip);
    // An empty file still gets its key here, with an empty string, so an empty log missing from
    // the archive shows up as a difference.
    entries[name] = data;
  }
  unzClose(zip);
  return entries;
}

struct Report {
  int32_t state;
  int32_t percent;
  bool onMainThread;
};

// Copies the fields out of each record as it arrives. It holds the manager by raw pointer, so the
// fixture takes it off the listener list before letting the manager go.
class ReportRecorder : public IUploadLogManagerListener {
 public:
  explicit ReportRecorder(CUploadLogManager* manager) : manager_(manager) {}
  void OnLogUploadParamNotify(std::shared_ptr<LogUploadParam> param) override {
    // The thread is asked for inside the callback, so the flag tells where the report was
    // delivered, not where the test later reads it.
    reports.push_back({param->state, param->percent, manager_->IsMainThread()});
  }
  std::vector<int32_t> States() const {
    std::vector<int32_t> states;
    for (const auto& r : reports) states.push_back(r.state);
    return states;
  }
  std::vector<Report> reports;  // main thread only

 private:
  CUploadLogManager* manager_;
};

// Holds the background pool's runner until opened.
class LogPoolGate : public CReactorTask {
 public:
  // Returns once Run has been entered on the pool, so the runner is known to be occupied before
  // the caller starts an upload. The predicate also covers Run getting there before this thread
  // begins to wait.
  static std::shared_ptr<LogPoolGate> Close() {
    auto gate = std::make_shared<LogPoolGate>();
    gate->SetRunnerPool(GetTaskRunnerPoolTable().GetPool(16));
    gate->PostEvent(1, 0);
    std::unique_lock<std::mutex> lock(gate->mutex_);
    gate->cond_.wait(lock, [&] { return gate->entered_; });
    return gate;
  }
  // The flag stays set, so a gate opened before Run reaches its wait does not block. A closed gate
  // has to be opened before Settle, which waits for the same pool.
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cond_.notify_all();
  }

 protected:
  std::error_code Run(uint64_t) override {
    std::unique_lock<std::mutex> lock(mutex_);
    entered_ = true;
    cond_.notify_all();
    // Waiting gives up the mutex, which is what lets Close see entered_ and Open set open_ while
    // the runner is parked here.
    cond_.wait(lock, [&] { return open_; });
    return {};
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  bool entered_ = false;
  bool open_ = false;
};

class UploadLogTest : public apitest::ClientEmulatorFixture {
 protected:
  void SetUp() override {
    ClientEmulatorFixture::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so the result is
    // checked here. manager_ then stays null, which TearDown allows for.
    if (HasFatalFailure()) return;
    data_ = folders_.dataFolder();
    // These are also the expected archive contents: a plain name, a name with a space and a large
    // body, and an empty file. notes.txt and the dumps are left out of the map, so a test adds
    // what else it expects.
    logs_ = {{"app.log", "first log\n"}, {"transfer 2.log", apitest::Bytes(300000, 7)}, {"net.log", ""}};
    for (const auto& [name, content] : logs_) folders_.Write(data_ / "logs" / name, content);
    folders_.Write(data_ / "logs" / "notes.txt", "not a log");
    const auto dumps = std::filesystem::path(ToFsPath(GetCrashDumpFolder(false)));
    folders_.Write(dumps / "old.dmp", "old report");
    // The pause gives the two dumps distinct file times even where the file system's clock moves
    // in steps of several milliseconds; with equal times "newest" would be undecided.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    folders_.Write(dumps / "new.dmp", "new report");
    CAccountInfo::Get().SetCurUserName("demo@example.com");
    eRestAPI::SessionManager::Get()->SetSession(session_, nullptr);
    // A 10 ms notification interval instead of the default 1000 ms keeps progress reports frequent
    // enough for short uploads.
    manager_ = std::make_shared<CUploadLogManager>(10);
    recorder_ = std::make_unique<ReportRecorder>(manager_.get());
    manager_->AddListener(recorder_.get());
  }
  void TearDown() override {
    if (manager_) {
      // Ends a run that a failed assertion may have left going. Settle then delivers what is still
      // pending while the recorder is registered and alive; after that it can be removed and the
      // manager released.
      manager_->CancelUpload();
      Settle();
      manager_->RemoveListener(recorder_.get());
      manager_.reset();
    }
    emu_->ClearFaults();
    eRestAPI::SessionManager::Get()->ClearSession();
    CAccountInfo::Get().SetCurUserName("");
    ClientEmulatorFixture::TearDown();
  }

  // Reports reach the listeners through this thread's message queue, so a test has to dispatch
  // messages while it waits; a plain sleep would deliver none. The predicate is tested after each
  // drain and before the deadline, so it gets at least one look. The 5 ms wait also catches
  // changes that post no message, such as a new request at the emulator.
  bool PumpUntil(const std::function<bool()>& pred, std::chrono::seconds bound = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
      if (pred()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      WaitMessageTimeout(5);
    }
  }
  // Lets every background step and pending report of the run finish.
  void Settle() {
    // The pools are waited for first, because their last steps may still post reports; pumping
    // comes afterwards to deliver those.
    WaitForRunnerPool(GetTaskRunnerPoolTable().GetDefaultPool());
    WaitForRunnerPool(GetTaskRunnerPoolTable().GetPool(16));
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    // The predicate looks at nothing but the clock, so this pumps for the full 100 ms rather than
    // stopping at the first report.
    PumpUntil([&] { return std::chrono::steady_clock::now() > until; });
  }
  bool LastReportIs(int32_t state) { return !recorder_->reports.empty() && recorder_->reports.back().state == state; }
  std::vector<std::filesystem::path> Archives() {
    std::vector<std::filesystem::path> found;
    for (const auto& e : std::filesystem::directory_iterator(data_))
      if (e.path().extension() == ".zip") found.push_back(e.path());
    return found;
  }
  bool CollectionFolderExists() { return std::filesystem::exists(data_ / "tempUpload"); }
  // rfind with position 0 matches at the start of the string alone, so both tests are prefix
  // checks. They leave out other spaces and files the emulator holds that are not log archives.
  std::vector<emu::StoredFile> PersonalFiles() {
    std::vector<emu::StoredFile> files;
    for (const auto& f : emu_->ListFiles())
      if (f.space.rfind("personal:", 0) == 0 && f.name.rfind("FAMILY_PC_", 0) == 0) files.push_back(f);
    return files;
  }

  ScopedUserFolders folders_;
  std::filesystem::path data_;
  std::map<std::string, std::string> logs_;
  std::shared_ptr<CUploadLogManager> manager_;
  std::unique_ptr<ReportRecorder> recorder_;
};

TEST_F(UploadLogTest, UploadsTheLogsAndTheNewestDumpIntoThePersonalRoot) {
  manager_->StartUpload();
  ASSERT_TRUE(PumpUntil([&] { return LastReportIs(LOG_UPLOAD_FINISHED) && manager_->GetState() == 8; }));
  Settle();

  // Uploading reports with a percent that never falls, then finished.
  const auto& reports = recorder_->reports;
  ASSERT_GE(reports.size(), 2u);
  int last = 0;
  size_t i = 0;
  // Leaves i at the first report that is not an uploading one; the rest must then be finished.
  // States 7, 7, 8 stop at i = 2. A leading compressing report would leave i at 0 and fail the
  // check below.
  for (; i < reports.size() && reports[i].state == LOG_UPLOAD_UPLOADING; ++i) {
    EXPECT_GE(reports[i].percent, last);
    last = reports[i].percent;
  }
  EXPECT_GE(i, 1u) << "no uploading report";
  for (; i < reports.size(); ++i) EXPECT_EQ(reports[i].state, LOG_UPLOAD_FINISHED);
  for (const auto& r : reports) EXPECT_TRUE(r.onMainThread);

  // The archive reached the personal root with the log marker and is gone here.
  EXPECT_TRUE(Archives().empty());
  EXPECT_FALSE(CollectionFolderExists());
  const auto files = PersonalFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].name.rfind("FAMILY_PC_demo_", 0), 0u) << files[0].name;
  EXPECT_EQ(files[0].name.substr(files[0].name.size() - 4), ".zip");
  const auto create = emu_->Requests("/createUploadFile.action");
  ASSERT_EQ(create.size(), 1u);
  // The closing "&" makes the match exact: without it "-11" would also be found in an id such as
  // "-110".
  EXPECT_NE(create[0].target.find("parentFolderId=-11&"), std::string::npos) << create[0].target;
  EXPECT_NE(create[0].target.find("&flag=1"), std::string::npos) << create[0].target;
  const auto commit = emu_->Requests("/personal/commitUploadFile.action");
  ASSERT_EQ(commit.size(), 1u);
  EXPECT_NE(commit[0].target.find("isLog=1"), std::string::npos) << commit[0].target;

  // What the service holds is the archive: its MD5 matches, and it holds
  // every log and only the newest dump, under their own names.
  const auto stored = dir_.path() / "data" / "content" / (files[0].md5 + "_" + std::to_string(files[0].size));
  ASSERT_TRUE(std::filesystem::exists(stored));
  // Hashes the stored bytes again, since the MD5 in the file's name shows merely what was
  // announced.
  EXPECT_EQ(apitest::Md5Of(ScopedUserFolders::Read(stored)), files[0].md5);
  // The maps are compared as a whole, so an extra entry such as old.dmp or notes.txt fails the
  // test just as a missing one does, and so does a folder prefix on a name.
  std::map<std::string, std::string> expected = logs_;
  expected["new.dmp"] = "new report";
  EXPECT_EQ(ReadZip(stored), expected);
}

TEST_F(UploadLogTest, AFailedUploadKeepsTheArchiveAndARetryWithoutEnterpriseDoesNothing) {
  emu::FaultRule rule;
  rule.path = "/createUploadFile.action";
  rule.count = -1;
  rule.status = 500;
  rule.body = "<error><code>InternalError</code></error>";
  rule.content_type = "text/xml";
  emu_->AddFault(rule);
  manager_->StartUpload();
  ASSERT_TRUE(PumpUntil([&] { return LastReportIs(LOG_UPLOAD_FAILED); }));
  Settle();
  EXPECT_EQ(manager_->GetState(), LOG_UPLOAD_FAILED);
  EXPECT_EQ(Archives().size(), 1u);
  EXPECT_TRUE(PersonalFiles().empty());

  // Taken after Settle, so a late request or report of the first run cannot be mistaken for an
  // effect of the retry.
  const int creates = emu_->RequestCount("/createUploadFile.action");
  const size_t reports = recorder_->reports.size();
  manager_->RetryUpload();
  Settle();
  EXPECT_EQ(emu_->RequestCount("/createUploadFile.action"), creates);
  EXPECT_EQ(recorder_->reports.size(), reports);
  EXPECT_EQ(manager_->GetState(), LOG_UPLOAD_FAILED);
}

// The error is stored before the counter goes up, so whoever sees calls above 0 reads the error of
// a completed call. A null result counts as error -1.
struct CorpListWaiter : CCorpManagerListener {
  void OnCorpListLoaded(CMRESPAR_CORPLIST* r) override {
    error = r ? r->error.value() : -1;
    ++calls;
  }
  std::atomic<int> error{0};
  std::atomic<int> calls{0};
};

TEST_F(UploadLogTest, ARetryWithAnEnterpriseQueuesTheArchiveUnderItsRootFolder) {
  emu::FaultRule rule;
  rule.path = "/createUploadFile.action";
  // One fault is enough to fail the first run; the retry's request then gets the emulator's own
  // answer, which depends on the folder it names.
  rule.count = 1;
  rule.status = 500;
  rule.body = "<error><code>InternalError</code></error>";
  rule.content_type = "text/xml";
  emu_->AddFault(rule);
  manager_->StartUpload();
  ASSERT_TRUE(PumpUntil([&] { return LastReportIs(LOG_UPLOAD_FAILED); }));
  Settle();

  // The enterprise list as the sign-in loads it.
  CorpListWaiter waiter;
  ASSERT_FALSE(HttpScheduleManagerRegistry::Get().StartAll());
  CCorpManager::Get().AddListener(&waiter);
  int cookie = 0;
  CCorpManager::Get().LoadCorpListInfo(&cookie);
  // The outcome is kept in a variable and asserted after the clean-up: ASSERT_TRUE returns from
  // the test at once, and the waiter lives on this stack frame, so it must be unregistered first.
  const bool loaded = PumpUntil([&] { return waiter.calls > 0; });
  CCorpManager::Get().RemoveListener(&waiter);
  HttpScheduleManagerRegistry::Get().StopAll();
  ASSERT_TRUE(loaded);
  ASSERT_EQ(waiter.error, 0) << emu_->RequestCount("/api/listCorp.action");
  std::shared_ptr<std::wstring> root = CCorpManager::Get().getCurCorpRootFolderId();
  ASSERT_TRUE(root && !root->empty());

  // The first run's failure is still the last report; without this the wait below would succeed
  // before the retry had done anything.
  recorder_->reports.clear();
  manager_->RetryUpload();
  // The personal space takes no file into an enterprise folder: the retry
  // fails again, after its create request named that folder.
  ASSERT_TRUE(PumpUntil([&] { return LastReportIs(LOG_UPLOAD_FAILED); }));
  Settle();
  // The enterprise manager is shared by the whole process, so the chosen enterprise is reset for
  // the tests that follow. root was fetched earlier and stays usable.
  CCorpManager::Get().setCurCoprId(std::make_shared<std::wstring>(L"none"));
  const auto create = emu_->Requests("/createUploadFile.action");
  ASSERT_EQ(create.size(), 2u);
  EXPECT_NE(create[1].target.find("parentFolderId=" + WideToUtf8(*root) + "&"), std::string::npos)
      << create[1].target;
  EXPECT_EQ(Archives().size(), 1u);
}

TEST_F(UploadLogTest, AnUnwritableDataFolderGivesCompressionFailed) {
  // Permission bits do not stop root: then the data folder is one of the
  // kernel's, where nobody creates anything.
  const bool root = ::geteuid() == 0;
  const auto aside = data_.string() + ".aside";
  if (root) {
    // Moved rather than deleted, because the retry at the end needs the logs and dumps back in
    // place.
    std::filesystem::rename(data_, aside);
    std::filesystem::create_directory_symlink("/proc/self/fdinfo", data_);
  } else {
    ::chmod(data_.c_str(), 0500);
  }
  manager_->StartUpload();
  // Not asserted until the folder is restored, since leaving the test here would keep it unusable
  // for the clean-up.
  const bool reported = PumpUntil([&] { return LastReportIs(LOG_UPLOAD_COMPRESS_FAILED); });
  Settle();
  if (root) {
    // Removes the symlink itself, not its target. It has to go first: a directory cannot be
    // renamed onto a symlink.
    std::filesystem::remove(data_);
    std::filesystem::rename(aside, data_);
  } else {
    ::chmod(data_.c_str(), 0700);
  }
  ASSERT_TRUE(reported);
  Settle();
  // Exact equality also shows that no compressing or uploading report came before the failure.
  EXPECT_EQ(recorder_->States(), std::vector<int32_t>{LOG_UPLOAD_COMPRESS_FAILED});
  EXPECT_TRUE(Archives().empty());
  EXPECT_EQ(emu_->RequestCount("/createUploadFile.action"), 0);

  // A retry collects again, and now succeeds.
  manager_->RetryUpload();
  ASSERT_TRUE(PumpUntil([&] { return LastReportIs(LOG_UPLOAD_FINISHED); }));
  EXPECT_EQ(PersonalFiles().size(), 1u);
}

TEST_F(UploadLogTest, CancelInEachPhaseSendsNoReportAndLeavesNothing) {
  struct Phase {
    const char* name;
    bool holdCollection;  // cancel while the collection waits to run
    int putDelayMs;       // cancel while the data is sent
    bool failCreate;      // cancel after the upload failed
  };
  const Phase phases[] = {
      {"collecting", true, 0, false}, {"uploading", false, 3000, false}, {"failed", false, 0, true}};
  // One manager serves the three phases in turn, so the second and third also show that a
  // cancelled controller accepts a new start.
  for (const Phase& phase : phases) {
    SCOPED_TRACE(phase.name);
    recorder_->reports.clear();
    emu_->ClearFaults();
    if (phase.putDelayMs) {
      emu::FaultRule slow;
      slow.path = "/personal/upload/data.action";
      slow.delay_ms = phase.putDelayMs;
      emu_->AddFault(slow);
    }
    if (phase.failCreate) {
      emu::FaultRule fail;
      fail.path = "/createUploadFile.action";
      fail.status = 500;
      fail.body = "<error><code>InternalError</code></error>";
      fail.content_type = "text/xml";
      emu_->AddFault(fail);
    }
    std::shared_ptr<LogPoolGate> gate;
    // Closed before StartUpload, so that the collection queues up behind the gate instead of
    // racing with the cancellation.
    if (phase.holdCollection) gate = LogPoolGate::Close();
    manager_->StartUpload();
    if (phase.failCreate) {
      ASSERT_TRUE(PumpUntil([&] { return LastReportIs(LOG_UPLOAD_FAILED); }));
      Settle();
      ASSERT_EQ(Archives().size(), 1u);
    } else if (phase.holdCollection) {
      EXPECT_EQ(manager_->GetState(), LOG_UPLOAD_COMPRESSING);
      // Waits for the default pool alone; the gate is holding the other pool's runner, so Settle
      // would not return here.
      WaitForRunnerPool(GetTaskRunnerPoolTable().GetDefaultPool());
    } else {
      ASSERT_TRUE(PumpUntil([&] { return emu_->RequestCount("/getUploadFileStatus.action") > 0; }));
      EXPECT_EQ(manager_->GetState(), LOG_UPLOAD_UPLOADING);
    }
    const size_t before = recorder_->reports.size();
    manager_->CancelUpload();
    // Opened after the cancellation, so the collection meets a run that is already cancelled, and
    // before Settle, which needs the runner free.
    if (gate) gate->Open();
    Settle();
    // Gives the slowed data request its full 3000 ms to end, so that a late report or stored file
    // would appear before the checks. The other phases have a delay of 0 and go straight on.
    std::this_thread::sleep_for(std::chrono::milliseconds(phase.putDelayMs));
    Settle();
    EXPECT_EQ(recorder_->reports.size(), before);
    for (const auto& r : recorder_->reports) EXPECT_NE(r.state, LOG_UPLOAD_CANCELLED);
    EXPECT_EQ(manager_->GetState(), LOG_UPLOAD_CANCELLED);
    EXPECT_FALSE(CollectionFolderExists());
    EXPECT_TRUE(Archives().empty());
    EXPECT_TRUE(PersonalFiles().empty());
  }
}

TEST_F(UploadLogTest, StartWhileUploadingIsIgnored) {
  emu::FaultRule held;
  held.path = "/personal/upload/data.action";
  // Held until ReleaseHeld, so the second StartUpload surely falls within the upload, however fast
  // the machine is.
  held.hold = true;
  emu_->AddFault(held);
  manager_->StartUpload();
  ASSERT_TRUE(PumpUntil([&] { return manager_->GetState() == LOG_UPLOAD_UPLOADING; }));
  manager_->StartUpload();
  emu_->ReleaseHeld();
  ASSERT_TRUE(PumpUntil([&] { return LastReportIs(LOG_UPLOAD_FINISHED); }));
  Settle();
  EXPECT_EQ(emu_->RequestCount("/createUploadFile.action"), 1);
  EXPECT_EQ(PersonalFiles().size(), 1u);
}

TEST_F(UploadLogTest, NoSecretReachesAnArchivedLog) {
  CLogDispatcher::Get().StartThread();
  const SYSTEMTIME now = LocalSystemTime();
  // The program's own log is opened inside the collected folder, so the next upload carries what
  // the steps below write to it.
  ASSERT_TRUE(OpenLogFile(FromFsPath(data_ / "logs" / "client.log"), now));
  const int level = GetLogLevel();
  SetLogLevel(LOG_LEVEL_DEBUG);
  // A destructor does the clean-up so that it also runs when an assertion leaves the test early,
  // before TearDown. Queued lines are waited for before the logger is removed.
  struct LogOff {
    int level;
    ~LogOff() {
      CLogDispatcher::Get().WaitIdle(std::chrono::seconds(20));
      CLogDispatcher::Get().RemoveLogger(kLogChannel, nullptr, true);
      SetLogLevel(level);
    }
  } logOff{level};

  // A sign-in by password, whose session does the rest.
  auto login = std::make_shared<eRestAPI::OVLogin>("demo", "demo123", "1.0.0.1");
  login->SetHttpScheduleManager(std::make_shared<SyncHttpScheduleManager>());
  auto signedIn = login->Execute()->GetResult();
  ASSERT_NE(signedIn, nullptr);
  auto session = std::make_shared<eRestAPI::Session>(signedIn->sessionKey, signedIn->sessionSecret);
  eRestAPI::SessionManager::Get()->SetSession(session, nullptr);
  // An upload (a first archive) and a download.
  manager_->StartUpload();
  ASSERT_TRUE(PumpUntil([&] { return LastReportIs(LOG_UPLOAD_FINISHED); }));
  Settle();
  emu::StoredFile readme;
  for (const auto& f : emu_->ListFiles())
    if (f.name == "readme.txt") readme = f;
  ASSERT_FALSE(readme.id.empty());
  const std::string url = emu_->HostUrl("api_transfer_host") + "/ext/" + readme.id;
  auto fetch = std::make_shared<eRestAPI::OVDownloadURLData>(url, FromFsPath(dir_.path() / "fetched.txt"));
  fetch->SetHttpScheduleManager(std::make_shared<SyncHttpScheduleManager>());
  EXPECT_FALSE(fetch->Execute()->GetError());
  if (fetch->GetFileHandle() >= 0) ::close(fetch->GetFileHandle());
  // Log lines are written by the dispatcher's thread; waiting here gets those of the sign-in,
  // upload and download into the file before it is collected.
  CLogDispatcher::Get().WaitIdle(std::chrono::seconds(20));

  // The collection: the second archive holds the log of all of it.
  recorder_->reports.clear();
  manager_->StartUpload();
  ASSERT_TRUE(PumpUntil([&] { return LastReportIs(LOG_UPLOAD_FINISHED); }));
  Settle();
  // Two archives (or two revisions of one name, within one second).
  const auto files = PersonalFiles();
  ASSERT_FALSE(files.empty());
  std::string archived;
  for (const auto& f : files) {
    const auto entries =
        ReadZip(dir_.path() / "data" / "content" / (f.md5 + "_" + std::to_string(f.size)));
    // The log grows between the two runs, so the longest client.log is the one from the later
    // archive, whatever order the files are listed in.
    auto it = entries.find("client.log");
    if (it != entries.end() && it->second.size() > archived.size()) archived = it->second;
  }
  // Guards the search below: an empty or missing log would contain no secret either, and the test
  // would pass without having looked at anything.
  ASSERT_NE(archived.find("CreateUploadFile"), std::string::npos) << "the upload's lines are in the archive";
  std::set<std::string> secrets = {"demo123", signedIn->sessionKey, signedIn->sessionSecret, signedIn->eAccessToken,
                                   session_->GetSessionSecret()};
  for (const auto& request : emu_->Requests("")) {
    auto it = request.headers.find("Signature");
    if (it != request.headers.end() && !it->second.empty()) secrets.insert(it->second);
  }
  for (const auto& secret : secrets) {
    // An empty string is found at position 0 of any text, so it would be reported as a leak.
    if (secret.empty()) continue;
    EXPECT_EQ(archived.find(secret), std::string::npos) << secret;
  }
}

TEST(LogArchiveName, NamesTheUserBeforeTheLastAtSignAsOneSafeName) {
  struct Case {
    const char* user;
    const char* prefix;
  } const cases[] = {
      {"demo", "FAMILY_PC_demo_"},
      {"a@b@example.com", "FAMILY_PC_a@b_"},
      {"", "FAMILY_PC__"},
      {"../../etc@x", "FAMILY_PC_.._.._etc_"},
  };
  for (const Case& c : cases) {
    const std::string name = WideToUtf8(MakeLogArchiveName(c.user));
    EXPECT_EQ(name.rfind(c.prefix, 0), 0u) << c.user << " -> " << name;
    EXPECT_EQ(name.find('/'), std::string::npos) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".zip");
  }
}

TEST(LogQueue, EachStartDeletesTheStaleQueueFileOfTheUser) {
  ScopedUserFolders folders;
  // Used unchanged in a path, this name would climb out of the data folder; the parent check below
  // shows that the queue file stays directly inside it.
  CAccountInfo::Get().SetCurUserName("../x");
  const std::wstring stale = CLogTransferManager::StaleQueueFilePath();
  EXPECT_EQ(ToFsPath(stale).parent_path(), folders.dataFolder());
  folders.Write(ToFsPath(stale), "old queue");
  CLogTransferManager::GetInstance()->Start();
  // The deletion runs on the background pool, so checking for the file right after Start could
  // come too early.
  WaitForRunnerPool(GetTaskRunnerPoolTable().GetDefaultPool());
  EXPECT_FALSE(std::filesystem::exists(ToFsPath(stale)));
  // Also when there is none.
  CLogTransferManager::GetInstance()->Start();
  WaitForRunnerPool(GetTaskRunnerPoolTable().GetDefaultPool());
  LogTaskProgress progress;
  CLogTransferManager::GetInstance()->Stop();
  EXPECT_EQ(CLogTransferManager::GetInstance()->GetLogTaskProgress(progress).value(), 50014);
  EXPECT_EQ(progress.taskState, 2);
  CAccountInfo::Get().SetCurUserName("");
}

}  // namespace
