/*
 * Runs the preview engine against an emulated cloud, and its user-interface side against a real
 * message loop. The fixture lists the emulator's files, swaps the program launcher for one that
 * only notes the path, and gives each test its own engine. A test turns a cloud file into a
 * download context, requests it and waits on the recorder, because outcomes arrive on the engine's
 * threads. It then compares the file on disk, the noted launches and the number of address
 * requests. The last test needs no engine and feeds an outcome in by hand.
 */
#include "preview/document_preview.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "api/emulator_fixture.h"
#include "core/digest.h"
#include "core/env.h"
#include "core/strutil.h"
#include "core/test_tempdir.h"
#include "net/session_manager.h"
#include "platform/msgloop.h"

namespace fs = std::filesystem;

namespace {

// The cast matters: tolower is undefined for a negative char other than EOF. Both sides of an MD5
// comparison are lowered, so the case of the hex digits does not count.
std::string Lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Keeps the outcomes in order of arrival. A null record or null result becomes -1, which cannot be
// confused with the real outcomes 0 and 1.
class OutcomeRecorder : public IPreviewDocmentListener {
 public:
  void PreviewDocmentResponse(FSMRESPAR_DOCMENT* record) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_outcomes.push_back(record && record->result ? static_cast<int>(*record->result) : -1);
    m_changed.notify_all();
  }
  // Counts all outcomes since the fixture was built, not new ones, so a second request waits for
  // 2. An outcome that came before the call satisfies it at once; after 30 seconds it gives false.
  bool WaitFor(std::size_t count) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_outcomes.size() >= count; });
  }
  std::vector<int> Outcomes() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_outcomes;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<int> m_outcomes;
};

class DocumentPreviewTest : public apitest::ClientEmulatorFixture {
 protected:
  void SetUp() override {
    ClientEmulatorFixture::SetUp();
    // A fatal assertion in the base SetUp leaves only that function, so it has to be asked for
    // here. Returning early leaves engine_ null, which is why TearDown tests it.
    if (HasFatalFailure()) return;
    eRestAPI::SessionManager::Get()->SetSession(session_, nullptr);
    for (const auto& f : emu_->ListFiles()) cloud_[f.name] = f;
    // Drops the first five characters of the space name. at() and substr() throw if the emulator
    // has no Handbook.pdf or its space is shorter than that.
    SetCurCorpId(Utf8ToWide(cloud_.at("Handbook.pdf").space.substr(5)));
    SetProgramLauncher([this](const std::vector<std::string>& argv) {
      std::lock_guard<std::mutex> lock(launchLock_);
      launched_.push_back(argv.empty() ? std::string() : argv.back());
      return true;
    });
    engine_ = std::make_shared<CPreviewDocmentMan>();
    engine_->AddListener(&recorder_);
    engine_->PostEvent(CPreviewDocmentMan::kEventCreateScheduler, 0);
  }
  // The recorder is unregistered first: it is declared after engine_ and so destroyed before it.
  // The engine is stopped before the launcher, the session and the emulator it works with go away.
  void TearDown() override {
    if (engine_) {
      engine_->RemoveListener(&recorder_);
      engine_->Shutdown();
      engine_->Stop();
    }
    SetProgramLauncher({});
    SetCurCorpId(L"");
    eRestAPI::SessionManager::Get()->ClearSession();
    ClientEmulatorFixture::TearDown();
  }
  // Size and MD5 come from the emulator's own record, so a complete download matches them. The
  // temporary path is the local one plus ".ovdl", the name the failure test looks for.
  std::shared_ptr<TransTaskContext> Context(const std::string& name) {
    const emu::StoredFile& f = cloud_.at(name);
    auto context = std::make_shared<CTransFileDownloadTaskContext>(TRANS_TASK_FILE_DOWNLOAD, false);
    const std::wstring local = (cache_.path() / name).wstring();
    context->SetDownloadFileID(f.id);
    context->SetTaskName(name);
    context->SetContentLength(f.size);
    context->SetFileHash(f.md5);
    context->SetLocalPath(local);
    context->SetTmpFilePath(local + L".ovdl");
    context->SetState(TRANS_STATUS_WAITING);
    return context;
  }
  std::error_code Request(std::initializer_list<std::shared_ptr<TransTaskContext>> contexts) {
    return engine_->RequestPreviewDocment(std::make_shared<TransTaskContextList>(contexts));
  }
  // Counts requests for a download address, so opening from the cache adds nothing.
  int Downloads() { return emu_->RequestCount("/api/getFileDownloadUrl.action"); }
  std::vector<std::string> Launched() {
    std::lock_guard<std::mutex> lock(launchLock_);
    return launched_;
  }
  std::string Md5Of(const fs::path& path) {
    std::string hex;
    CalcFileMd5(path.wstring(), hex);
    for (auto& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return hex;
  }

  TestTempDir cache_;
  std::map<std::string, emu::StoredFile> cloud_;
  std::shared_ptr<CPreviewDocmentMan> engine_;
  OutcomeRecorder recorder_;
  std::mutex launchLock_;
  std::vector<std::string> launched_;
};

TEST_F(DocumentPreviewTest, DownloadsOpensReadOnlyThenOpensFromTheCache) {
  EXPECT_EQ(engine_->RequestPreviewDocment(nullptr).value(), -1);
  EXPECT_EQ(engine_->RequestPreviewDocment(std::make_shared<TransTaskContextList>()).value(), -1);
  const fs::path local = cache_.path() / "Handbook.pdf";
  ASSERT_FALSE(Request({Context("Handbook.pdf")}));
  ASSERT_TRUE(recorder_.WaitFor(1));
  EXPECT_EQ(recorder_.Outcomes()[0], 0);
  EXPECT_EQ(Md5Of(local), Lower(cloud_.at("Handbook.pdf").md5));
  // The opened copy must have lost its owner write permission.
  EXPECT_EQ((fs::status(local).permissions() & fs::perms::owner_write), fs::perms::none);
  EXPECT_EQ(Launched(), std::vector<std::string>{local.string()});
  EXPECT_EQ(Downloads(), 1);

  // The cached copy with the right MD5 opens without a download.
  ASSERT_FALSE(Request({Context("Handbook.pdf")}));
  ASSERT_TRUE(recorder_.WaitFor(2));
  EXPECT_EQ(recorder_.Outcomes()[1], 0);
  EXPECT_EQ(Downloads(), 1);
  EXPECT_EQ(Launched().size(), 2u);
}

TEST_F(DocumentPreviewTest, ACachedCopyWithAnotherMd5IsDownloadedAgain) {
  const fs::path local = cache_.path() / "Minutes.docx";
  std::ofstream(local) << "an older version";
  // Makes the stale copy read-only, as the engine leaves its own, so the new download has to
  // replace a file without write permission.
  fs::permissions(local, fs::perms::owner_write, fs::perm_options::remove);
  ASSERT_FALSE(Request({Context("Minutes.docx")}));
  ASSERT_TRUE(recorder_.WaitFor(1));
  EXPECT_EQ(recorder_.Outcomes()[0], 0);
  EXPECT_EQ(Md5Of(local), Lower(cloud_.at("Minutes.docx").md5));
  EXPECT_EQ(Downloads(), 1);
}

TEST_F(DocumentPreviewTest, AFailedDownloadRemovesItsPartialFileAndReportsOne) {
  emu::FaultRule drop;
  drop.path = "/dl/*";
  drop.close_after_bytes = 1000;
  drop.count = -1;
  emu_->AddFault(drop);
  ASSERT_FALSE(Request({Context("Handbook.pdf")}));
  ASSERT_TRUE(recorder_.WaitFor(1));
  EXPECT_EQ(recorder_.Outcomes()[0], 1);
  EXPECT_FALSE(fs::exists(cache_.path() / "Handbook.pdf.ovdl"));
  EXPECT_FALSE(fs::exists(cache_.path() / "Handbook.pdf"));
  EXPECT_TRUE(Launched().empty());
  // Read straight after the outcome arrives, so the handler has to leave the running list before
  // the failure is reported.
  EXPECT_EQ(engine_->GetRunningCount(), 0u);
}

TEST_F(DocumentPreviewTest, FoldersAreSkippedAndARunningFileEndsItsBatch) {
  auto folder = std::make_shared<CTransFolderDownloadTaskContext>();
  folder->SetDownloadFileID("1");
  ASSERT_FALSE(Request({folder}));
  // A skipped folder gives no outcome to wait for, so a fixed pause gives the engine time to do
  // something wrong.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(engine_->GetRunningCount(), 0u);
  EXPECT_EQ(Downloads(), 0);

  emu::FaultRule held;
  held.path = "/dl/*";
  // Holds the first transfer open, so the second batch meets a document that is still running.
  held.hold = true;
  emu_->AddFault(held);
  auto handbook = Context("Handbook.pdf");
  ASSERT_FALSE(Request({handbook}));
  // Polls for up to 30 seconds (3000 times 10 ms) until the first download has asked for its
  // address; only then is the second batch sent.
  for (int i = 0; i < 3000 && Downloads() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The same document again, then another: the batch stops at the first.
  ASSERT_FALSE(Request({Context("Handbook.pdf"), Context("Agenda.txt")}));
  emu_->ReleaseHeld();
  ASSERT_TRUE(recorder_.WaitFor(1));
  // Leaves time for an unwanted second outcome or the Agenda.txt download to show up before
  // checking that there is just one.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(recorder_.Outcomes(), std::vector<int>{0});
  EXPECT_FALSE(fs::exists(cache_.path() / "Agenda.txt"));
  EXPECT_EQ(Downloads(), 1);
}

TEST(DocumentPreviewUi, OutcomesReachTheListenersOnTheMainThread) {
  struct MainThreadListener : IPreviewDocmentRetListener {
    void DocumentPreviewReady(std::shared_ptr<unsigned long> result) override {
      values.push_back(result ? static_cast<int>(*result) : -1);
      // Once false it stays false, so a single call on a wrong thread is enough to fail the test.
      onMain = onMain && plat::GetCurrentThreadId() == plat::GetMainThreadId();
    }
    std::vector<int> values;
    bool onMain = true;
  } listener;
  auto& side = CPreviewDocmentUIMan::GetPreviewDocmentUIMan();
  side->AddListener(&listener);
  std::thread worker([&] {
    FSMRESPAR_DOCMENT record;
    record.result = std::make_shared<unsigned long>(1);
    side->PreviewDocmentResponse(&record);
  });
  // After the join the worker's call has returned, so an empty list shows that the outcome was
  // posted and not delivered directly.
  worker.join();
  EXPECT_TRUE(listener.values.empty());  // posted, not called on the worker
  // The posted call runs only while this thread dispatches messages. The loop gives up after about
  // 2 seconds, 200 waits of 10 ms.
  for (int i = 0; i < 200 && listener.values.empty(); ++i) {
    plat::MSG m;
    while (plat::PeekMessageW(&m, nullptr, 0, 0, plat::PM_REMOVE)) plat::DispatchMessageW(&m);
    plat::WaitMessageTimeout(10);
  }
  EXPECT_EQ(listener.values, std::vector<int>{1});
  EXPECT_TRUE(listener.onMain);
  // The listener lives on this stack frame, so it must be unregistered before the test returns.
  side->RemoveListener(&listener);
}

}  // namespace
