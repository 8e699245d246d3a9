/*
 * Runs the thumbnail download handler against the service emulator and checks what is left in the
 * task context, the handler's error and the cache folder. A test builds a context with a download
 * URL and a cache path, gives it to a handler, and lets RunOnce make the worker, run it and pass
 * it back to OnTaskExecuted, the order a scheduler thread follows. Faults added to the emulator
 * before the run decide how the download goes wrong. Further tests cover the retry after a cut
 * connection, the processor pinning of the worker's thread, and the state changes of a handler
 * that has no worker.
 */
#include "transfer/trans_thumbnail_handler.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <pugixml.hpp>

#include "api/emulator_fixture.h"
#include "core/pathutil.h"
#include "core/test_tempdir.h"
#include "net/error.h"
#include "net/request_base.h"
#include "net/session_manager.h"
#include "platform/image_codec.h"
#include "transfer/engine_test_support.h"
#include "transfer/trans_scheduler.h"
#include "transfer/trans_url_download.h"

namespace {

class ThumbnailHandlerTest : public apitest::ClientEmulatorFixture {
 protected:
  // The base sets up the emulator and session used below. A fatal failure there only returns from
  // the base's SetUp, so it has to be checked for here before going on.
  void SetUp() override {
    ClientEmulatorFixture::SetUp();
    if (HasFatalFailure()) return;
    eRestAPI::SessionManager::Get()->SetSession(session_, nullptr);
    plat::ImageCodecStartup();
  }
  // Undoes SetUp in reverse order. The session is held by a manager reached through Get(), not by
  // the fixture, so it must be cleared here or it would outlast the test.
  void TearDown() override {
    plat::ImageCodecShutdown();
    eRestAPI::SessionManager::Get()->ClearSession();
    ClientEmulatorFixture::TearDown();
  }
  // Gives the first match, or an empty id when no stored file has the name; the URL built from it
  // then ends in a bare slash.
  std::string IdOf(const std::string& name) {
    for (const auto& f : emu_->ListFiles())
      if (f.name == name) return f.id;
    return {};
  }
  std::string IconUrl(const std::string& name, const std::string& size) {
    return emu_->HostUrl("api_transfer_host") + "/icon/" + size + "/" + IdOf(name);
  }
  // The file name also forms the task id, so "pic0.jpg" becomes task "2_pic0.jpg" with its local
  // path inside cache_. Tests that make several contexts need different names to keep them apart.
  std::shared_ptr<TransTaskContext> Context(const std::string& url, const std::string& file) {
    auto context = std::make_shared<CTransFileDownloadTaskContext>(TRANS_TASK_FILE_DOWNLOAD, false);
    context->SetTaskID("2_" + file);
    context->SetTaskName(file);
    context->SetDownloadURL(url);
    context->SetLocalPath((cache_.path() / file).wstring());
    context->SetState(TRANS_STATUS_WAITING);
    return context;
  }
  // One run as a scheduler thread makes it, on a thread of its own: making
  // the worker pins the thread it is made on.
  void RunOnce(CTransThumbnailTaskHandler& handler) {
    std::shared_ptr<TransSchedulableTask> worker;
    // The lambda writes worker by reference, which is sound because join() comes before the first
    // read. A null worker ends the thread early and is reported by the assertion after the join.
    std::thread thread([&] {
      worker = handler.CreateTask();
      if (!worker) return;
      worker->Run();
      handler.OnTaskExecuted(scheduler_, worker);
    });
    thread.join();
    ASSERT_TRUE(worker);
  }
  // transfercfg.xml transfer_retry_num = 3.
  void SetConfigItemForRetry() {
    // Adds the item to the existing configuration file, so that file must already load. Call it
    // before the handler runs.
    pugi::xml_document doc;
    auto file = config_ / "transfercfg.xml";
    ASSERT_TRUE(doc.load_file(file.c_str()));
    auto item = doc.document_element().append_child("item");
    item.append_attribute("id") = "transfer_retry_num";
    item.append_attribute("value") = "3";
    ASSERT_TRUE(doc.save_file(file.c_str()));
  }
  // A missing or undecodable file gives {0, 0}, the same value the case table uses for a picture
  // that was dropped.
  static std::pair<int, int> SizeOf(const std::filesystem::path& path) {
    plat::DecodedImage img;
    if (!plat::DecodeImageFile(path, img)) return {0, 0};
    return {img.width, img.height};
  }

  TestTempDir cache_;
  std::shared_ptr<CTransScheduler> scheduler_ = std::make_shared<CTransScheduler>();
};

TEST_F(ThumbnailHandlerTest, DownloadsShrinksOrKeepsThePicture) {
  // The large icon is 800 x 600, as the kind 16 rows show. Fitting it into the 90 box gives a
  // width of 90 and a height of 600 * 90 / 800 = 67.5, expected as 67; the portrait picture
  // mirrors this as 67 x 90.
  struct Case {
    const char* name;
    const char* picture;
    const char* size;
    int32_t kind;
    bool ignoreRange;
    int32_t state;
    std::pair<int, int> dims;  // {0, 0}: no file is left
  } cases[] = {
      {"list thumbnail shrunk into the box", "Site 02.jpg", "large", 1, false, 7, {90, 67}},
      {"portrait medium thumbnail", "Site 01.jpg", "large", 2, false, 7, {67, 90}},
      {"large picture written again at its size", "Site 02.jpg", "max600", 8, false, 7, {600, 450}},
      {"small file kept as downloaded", "Site 06.jpg", "small", 2, false, 7, {90, 90}},
      {"no range support for a thumbnail", "Site 02.jpg", "large", 2, true, 0, {0, 0}},
      {"no range support for a full-size picture", "Site 02.jpg", "large", 16, true, 7, {800, 600}},
      {"full-size picture is never shrunk", "Site 02.jpg", "large", 16, false, 7, {800, 600}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A rule left from the previous row could otherwise answer this one.
    emu_->ClearFaults();
    const std::string url = IconUrl(c.picture, c.size);
    if (c.ignoreRange) {
      emu::FaultRule rule;
      // Fault rules match on the path alone, so the host part is cut off, leaving "/icon/large/"
      // and the id.
      rule.path = url.substr(emu_->HostUrl("api_transfer_host").size());
      rule.ignore_range = true;
      emu_->AddFault(rule);
    }
    const std::string file = "pic" + std::to_string(n++) + ".jpg";
    auto context = Context(url, file);
    CTransThumbnailTaskHandler handler(context, nullptr, c.kind);
    RunOnce(handler);
    EXPECT_EQ(context->GetState(), c.state);
    // Holds for the refused row too: its state is 0, yet the run itself had no error.
    EXPECT_EQ(handler.GetErrorCode().value(), 0);
    EXPECT_EQ(SizeOf(cache_.path() / file), c.dims);
    // A refused picture must lose both its file and the context's local path, since the manager
    // reads the outcome from that path.
    if (c.dims.first == 0) {
      EXPECT_TRUE(context->GetLocalPath().empty());
      EXPECT_FALSE(std::filesystem::exists(cache_.path() / file));
    }
    EXPECT_FALSE(std::filesystem::exists(cache_.path() / (file + ".ovdl")));
  }
}

TEST_F(ThumbnailHandlerTest, FailuresLeaveNothingInTheCache) {
  // The two fake pages lie on either side of kThumbnailKeepSize, 20000 bytes and a few, so the
  // refusal is shown not to depend on the size rule.
  struct Case {
    const char* name;
    int status;          // a fault's answer; 0: none
    std::string body;
    std::string url;     // empty: the picture's icon
    std::string picture;
    int32_t error;       // 0: any error; -1: none (a refused answer, not an error of the run)
  } cases[] = {
      {"an error page", 500, "<html>broken</html>", "", "Site 02.jpg", 0},
      // Fault answers announce no byte ranges: refused like any such answer.
      {"a page that is no picture", 200, std::string(20000, 'x'), "", "Site 02.jpg", -1},
      {"a short page that is no picture", 200, "<html>hi</html>", "", "Site 02.jpg", -1},
      {"an unknown icon", 0, "", "/icon/small/999999", "", 0},
      {"a stored file that is no picture", 0, "", "", "beach.jpg", 10006},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    emu_->ClearFaults();
    const std::string url = c.url.empty() ? IconUrl(c.picture, "large") : emu_->HostUrl("api_transfer_host") + c.url;
    // Status 0 adds no fault, so the emulator answers from its own store.
    if (c.status) {
      emu::FaultRule rule;
      rule.path = url.substr(emu_->HostUrl("api_transfer_host").size());
      rule.status = c.status;
      rule.body = c.body;
      rule.content_type = "text/html";
      emu_->AddFault(rule);
    }
    const std::string file = "bad" + std::to_string(n++) + ".jpg";
    auto context = Context(url, file);
    CTransThumbnailTaskHandler handler(context, nullptr, 2);
    RunOnce(handler);
    EXPECT_EQ(context->GetState(), TRANS_STATUS_FAILED);
    // The sign picks the check: -1 wants a failed state without an error, 10006 wants exactly that
    // value, and 0 accepts any error.
    if (c.error < 0) {
      EXPECT_FALSE(handler.GetErrorCode());
    } else if (c.error > 0) {
      EXPECT_EQ(handler.GetErrorCode().value(), c.error);
    } else {
      EXPECT_TRUE(handler.GetErrorCode());
    }
    EXPECT_FALSE(std::filesystem::exists(cache_.path() / file));
  }
}

TEST_F(ThumbnailHandlerTest, ADroppedConnectionIsRetriedAfterTheDelay) {
  SetConfigItemForRetry();
  enginetest::TickPump pump(5000);
  emu::FaultRule drop;
  const std::string url = IconUrl("Site 02.jpg", "large");
  drop.path = url.substr(emu_->HostUrl("api_transfer_host").size());
  // Cuts the answer after 100 bytes, well before the picture is whole.
  drop.close_after_bytes = 100;
  emu_->AddFault(drop);
  auto context = Context(url, "retried.jpg");
  CTransThumbnailTaskHandler handler(context, nullptr, 1);
  RunOnce(handler);
  EXPECT_EQ(context->GetState(), TRANS_STATUS_RETRYING);
  // Resume() is not called between the runs; the retrying task must become ready by itself, and
  // the same handler and context serve both runs.
  EXPECT_TRUE(handler.IsReadyToRun());
  RunOnce(handler);  // the fault was used up
  EXPECT_EQ(context->GetState(), TRANS_STATUS_COMPLETE);
  EXPECT_EQ(SizeOf(cache_.path() / "retried.jpg"), (std::pair<int, int>{90, 67}));
}

// The run is the URL download worker's: made on the scheduler thread, it
// keeps that thread off the first two and the last processor for good.
TEST_F(ThumbnailHandlerTest, TheWorkerIsTheUrlDownloadPinnedToItsThread) {
  auto context = Context(IconUrl("Site 06.jpg", "small"), "pinned.jpg");
  CTransThumbnailTaskHandler handler(context, nullptr, 2);
  cpu_set_t before{}, after{};
  std::shared_ptr<TransSchedulableTask> worker;
  std::thread thread([&] {
    // Affinity belongs to a thread, so both masks are read inside it, on either side of
    // CreateTask().
    pthread_getaffinity_np(pthread_self(), sizeof before, &before);
    worker = handler.CreateTask();
    pthread_getaffinity_np(pthread_self(), sizeof after, &after);
    if (!worker) return;
    worker->Run();
    handler.OnTaskExecuted(scheduler_, worker);
  });
  thread.join();
  ASSERT_TRUE(std::dynamic_pointer_cast<TransURLDownloadTask>(worker));
  EXPECT_EQ(context->GetState(), TRANS_STATUS_COMPLETE);
  cpu_set_t expected = before;
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  // With 8 processors the loop sets 2 to 6, leaving out 0, 1 and 7. With 3 or fewer that range
  // would be empty, so the mask is expected to stay as it was.
  if (n > 3 && n <= CPU_SETSIZE) {
    CPU_ZERO(&expected);
    for (long i = 2; i < n - 1; ++i) CPU_SET(i, &expected);
  }
  EXPECT_TRUE(CPU_EQUAL(&after, &expected)) << n << " processors";
}

TEST_F(ThumbnailHandlerTest, DeleteWithoutAWorkerChangesNothingAndPausedTasksResume) {
  auto context = Context(IconUrl("Site 02.jpg", "large"), "idle.jpg");
  CTransThumbnailTaskHandler handler(context, nullptr, 2);
  // An error_code is false when its value is 0, so these calls report success while the state
  // stays waiting.
  EXPECT_FALSE(handler.Delete());
  EXPECT_EQ(context->GetState(), TRANS_STATUS_WAITING);
  EXPECT_FALSE(handler.Pause());
  EXPECT_EQ(context->GetState(), TRANS_STATUS_WAITING);
  context->SetState(TRANS_STATUS_FAILED);
  EXPECT_FALSE(handler.Restart());
  EXPECT_EQ(context->GetState(), TRANS_STATUS_WAITING);
  // Without a context Resume() reports -1, while Delete() still succeeds because it has no worker
  // to cancel.
  CTransThumbnailTaskHandler empty(nullptr, nullptr, 2);
  EXPECT_EQ(empty.Resume().value(), -1);
  EXPECT_FALSE(empty.Delete());
}

}  // namespace
