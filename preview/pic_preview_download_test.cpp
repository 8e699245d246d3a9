/*
 * Runs the preview download manager against an emulated server and checks what its listener hears.
 * The fixture starts the downloads under a temporary directory, each test adds requests, and the
 * recorder collects the id and path of each finished one. Results arrive asynchronously, so a test
 * first waits for a number of them and only then checks paths, queue state and the requests the
 * emulator saw. Results pile up over a test, so the awaited number is a running total.
 */
#include "preview/pic_preview_download.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "account/sign_in_engine.h"
#include "api/emulator_fixture.h"
#include "core/test_tempdir.h"
#include "net/session_manager.h"

namespace fs = std::filesystem;

namespace {

class FullSizeRecorder : public CPicPreviewDownloadManagerListener {
 public:
  void PicPreviewDownloadInfoFinished(THUMBNAIL_DOWNLOADINFO* info) override {
    std::lock_guard<std::mutex> lock(m_lock);
    // A result without a context is kept with an empty id, so it still counts towards WaitFor.
    m_results.emplace_back(info->context ? info->context->fileId : std::string(), info->localPath);
    m_changed.notify_all();
  }
  // Waits until at least count results have arrived since the fixture was built, and returns false
  // after 30 seconds. The predicate also covers results that came before the call.
  bool WaitFor(std::size_t count) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_results.size() >= count; });
  }
  std::vector<std::pair<std::string, std::string>> Results() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_results;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<std::pair<std::string, std::string>> m_results;
};

class PicPreviewDownloadTest : public apitest::ClientEmulatorFixture {
 protected:
  void SetUp() override {
    // The old value is copied into a string before setenv replaces it, because the pointer from
    // getenv may not survive the change.
    savedTmp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", tmp_.path().c_str(), 1);
    ClientEmulatorFixture::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so this check keeps the rest
    // from running on a half-built fixture.
    if (HasFatalFailure()) return;
    eRestAPI::SessionManager::Get()->SetSession(session_, nullptr);
    StartPreviewDownloads();  // as the sign-in does
    manager().AddListener(&recorder_);
  }
  void TearDown() override {
    // The recorder is a member of the fixture, so it is taken off the manager before it is
    // destroyed.
    manager().RemoveListener(&recorder_);
    StopPreviewDownloads();  // as the sign-out does
    eRestAPI::SessionManager::Get()->ClearSession();
    ClientEmulatorFixture::TearDown();
    if (savedTmp_.empty())
      ::unsetenv("TMPDIR");
    else
      ::setenv("TMPDIR", savedTmp_.c_str(), 1);
  }
  static CPicPreviewDownloadManager& manager() { return CPicPreviewDownloadManager::Get(); }
  // Builds a record from the emulator's file of that name. An unknown name leaves the id empty,
  // and the download address then ends in a bare slash.
  FILE_INFO Record(const std::string& name) {
    FILE_INFO record;
    for (const auto& f : emu_->ListFiles())
      if (f.name == name) {
        record.id = f.id;
        record.size = f.size;
      }
    record.name = name;
    record.downloadUrl = emu_->HostUrl("api_transfer_host") + "/icon/large/" + record.id;
    return record;
  }
  std::shared_ptr<_thumbnailContentext> Context(const FILE_INFO& record, int mediaType = 1) {
    auto context = std::make_shared<_thumbnailContentext>();
    context->fileId = record.id;
    context->mediaType = mediaType;
    return context;
  }
  int FetchCount() {
    int n = 0;
    // rfind with position 0 can match only at the start, so this is a prefix test on the request
    // target.
    for (const auto& r : emu_->Requests("")) n += r.target.rfind("/icon/", 0) == 0 ? 1 : 0;
    return n;
  }

  TestTempDir tmp_;
  std::string savedTmp_;
  FullSizeRecorder recorder_;
};

TEST_F(PicPreviewDownloadTest, FullSizePicturesReachTheirFolderOnceAndAreQueuedUntilThen) {
  auto picture = Record("Site 04.jpg");
  auto video = Record("Product demo.mp4");
  manager().AddPreviewRequest(picture, 16, Context(picture), 0);
  manager().AddPreviewRequest(video, 16, Context(video, 3), 1);  // a video's picture is stored as ".jpg"
  EXPECT_TRUE(manager().IsRequestQueued(picture.id));
  ASSERT_TRUE(recorder_.WaitFor(2));
  for (const auto& [id, path] : recorder_.Results()) {
    SCOPED_TRACE(id);
    EXPECT_EQ(fs::path(path).parent_path(), tmp_.path() / "LumoraTemp" / "0_ID");
    EXPECT_EQ(fs::path(path).filename().string(), "0_" + id + ".jpg");
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(manager().IsRequestQueued(id));
  }
  EXPECT_EQ(FetchCount(), 2);
  // Asked again: answered from the folder without a download.
  manager().AddPreviewRequest(picture, 16, Context(picture), 0);
  ASSERT_TRUE(recorder_.WaitFor(3));
  // The first two downloads may finish in either order, so the picture's earlier path is picked by
  // id before it is compared with the third result.
  EXPECT_EQ(recorder_.Results()[2].second, recorder_.Results()[0].first == picture.id ? recorder_.Results()[0].second
                                                                                       : recorder_.Results()[1].second);
  EXPECT_EQ(FetchCount(), 2);
  EXPECT_FALSE(manager().IsRequestQueued(picture.id));
}

TEST_F(PicPreviewDownloadTest, FailuresReportAnEmptyPathAndLeaveNothing) {
  struct Case {
    const char* name;
    std::string picture;
    bool noAddress;
    // A status of 0 means that no fault is set up for the case.
    int status;
  } cases[] = {
      {"no address", "Site 07.jpg", true, 0},
      {"an error page", "Site 08.png", false, 500},
      {"no extension in the name", "", false, 0},
  };
  std::size_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FILE_INFO record = c.picture.empty() ? Record("Site 11.jpg") : Record(c.picture);
    if (c.picture.empty()) record.name = "noextension";
    if (c.noAddress) record.downloadUrl.clear();
    if (c.status) {
      emu::FaultRule fail;
      fail.path = "/icon/large/" + record.id;
      fail.status = c.status;
      fail.body = "<html>no</html>";
      emu_->AddFault(fail);
    }
    manager().AddPreviewRequest(record, 16, Context(record), 0);
    // The total rises by one per case: 1, 2, then 3. Each case therefore waits for its own result
    // before back() is read.
    ASSERT_TRUE(recorder_.WaitFor(++n));
    EXPECT_EQ(recorder_.Results().back(), std::make_pair(record.id, std::string()));
    EXPECT_FALSE(manager().IsRequestQueued(record.id));
  }
  // Directories may stay behind, but a file of any kind, even a partial one, fails the test.
  for (const auto& entry : fs::recursive_directory_iterator(tmp_.path())) EXPECT_TRUE(entry.is_directory()) << entry.path();
}

TEST_F(PicPreviewDownloadTest, CancelForgetsTheRequestButTheEndIsStillReported) {
  EXPECT_FALSE(manager().CancelRequest("123"));  // nothing requested
  emu::FaultRule held;
  auto record = Record("Site 12.jpg");
  held.path = "/icon/large/" + record.id;
  // The held answer keeps the download unfinished until ReleaseHeld, which gives the cancel a
  // moment to act in.
  held.hold = true;
  emu_->AddFault(held);
  manager().AddPreviewRequest(record, 16, Context(record), 0);
  EXPECT_FALSE(manager().CancelRequest(""));
  // Let the worker hand it to the scheduler, then cancel while it downloads.
  for (int i = 0; i < 3000 && emu_->Requests("/icon/large/" + record.id).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop above ends once the emulator has seen the request, or after 3000 waits of 10 ms,
  // about 30 seconds.
  EXPECT_TRUE(manager().CancelRequest(record.id));
  EXPECT_FALSE(manager().IsRequestQueued(record.id));
  emu_->ReleaseHeld();
  ASSERT_TRUE(recorder_.WaitFor(1));
  EXPECT_EQ(recorder_.Results()[0].first, record.id);
  // A path is reported even so: cancelling drops the queue entry but does not stop a transfer
  // already under way.
  EXPECT_FALSE(recorder_.Results()[0].second.empty());
}

}  // namespace
