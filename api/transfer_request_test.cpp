// The transfer base the data requests share: progress, bytes done and the
// statistics entry of a running transfer, driven through a recording
// scheduler.
#include "api/transfer_request.h"

#include <fcntl.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/download.h"
#include "api/personal_upload.h"
#include "core/test_tempdir.h"
#include "net/error.h"
#include "net/request_test_support.h"
#include "net/session.h"
#include "net/trans_stat.h"

namespace {

// Keeps the pairs in call order and without a lock: the test makes the delegate calls itself and
// compares the list right after them.
class ProgressCalls : public eRestAPI::TransferProgressObserver {
 public:
  void OnTransferProgress(const std::shared_ptr<eRestAPI::HttpRequestBase>&, int64_t done,
                          int64_t second, int32_t) override {
    calls.push_back({done, second});
  }
  std::vector<std::pair<int64_t, int64_t>> calls;
};

// How a case ends its transfer. Each value leads to one closing delegate call, and after any of
// the three the statistics entry must be gone.
enum class End { kFinish, kFail, kStop };

// Looks the entry up by the raw handle pointer. The counts in bytes mean something after a true
// result, so they are compared only behind the ASSERT_TRUE below.
bool HasEntry(const HttpRequestHandlePtr& handle, TransferBytes& bytes) {
  return CurlInfoCollection::Get().GetTransferInfo(handle.get(), bytes);
}

}  // namespace

TEST(TransferRequestTest, StatisticsEntryLivesWhileBytesMove) {
  struct Case {
    const char* name;
    bool upload;
    End end;
  };
  const Case cases[] = {
      {"upload finished", true, End::kFinish},
      {"upload failed", true, End::kFail},
      {"upload stopped", true, End::kStop},
      {"download finished", false, End::kFinish},
      {"download failed", false, End::kFail},
      {"download stopped", false, End::kStop},
  };
  TestTempDir dir;
  // Each case writes data.bin again and gets its own scheduler and observer, so bytes appended by
  // one download or reports from an earlier case do not reach the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 12 bytes on disk; the upload resumes at 4, the download appends to them.
    auto path = dir.Write("data.bin", "0123456789ab");
    int fd = ::open(path.c_str(), c.upload ? O_RDONLY : (O_WRONLY | O_APPEND));
    ASSERT_GE(fd, 0);
    std::shared_ptr<eRestAPI::TransferRequestBase> request;
    std::shared_ptr<eRestAPI::RequestFutureBase> future;
    auto scheduler = std::make_shared<reqtest::RecordingScheduler>();
    auto progress = std::make_shared<ProgressCalls>();
    if (c.upload) {
      auto put = std::make_shared<eRestAPI::UploadFileData>(fd, "https://up.test/put", "U1", 4, 0);
      put->SetSession(std::make_shared<eRestAPI::Session>("K", "S"));
      put->SetHttpScheduleManager(scheduler);
      put->SetProgressObserver(progress);
      future = put->Execute();
      request = put;
    } else {
      ::lseek(fd, 0, SEEK_END);
      auto get = std::make_shared<eRestAPI::OVDownloadFileData>(fd, "https://dl.test/f", "", 20,
                                                                "", 12, true, 0x20000);
      get->SetSession(std::make_shared<eRestAPI::Session>("K", "S"));
      get->SetHttpScheduleManager(scheduler);
      get->SetProgressObserver(progress);
      future = get->Execute();
      request = get;
    }
    // The handle can be taken only once the scheduler has recorded the request. No network is
    // involved: from here on the test plays the transport through the delegate.
    ASSERT_TRUE(scheduler->WaitFor(1));
    HttpRequestHandlePtr handle = scheduler->Last();
    auto delegate = reqtest::DelegateOf(handle);
    ASSERT_NE(delegate, nullptr);
    // The resume offset already counts as transferred before the first byte moves: 4 for the
    // upload, 12 for the download.
    EXPECT_EQ(request->GetTransferredSize(), c.upload ? 4u : 12u);

    // Before any byte moved the speed has no entry to go to.
    TransferBytes bytes;
    request->UpdateCurlInfo(500);
    EXPECT_FALSE(HasEntry(handle, bytes));

    if (c.upload) {
      // The request adds each piece to its offset: 4 + 3 = 7, then 7 + 5 = 12, the whole file.
      delegate->DidSendEntityContent(handle, nullptr, 3);
      delegate->DidSendEntityContent(handle, nullptr, 5);
    } else {
      auto response = std::make_shared<HttpResponse>();
      response->SetStatusCode(206);
      // The range has to continue the 12 bytes on disk: 12 to 19 is 8 bytes, the length of the
      // chunk below, and ends the 20-byte file.
      response->GetHeaders().SetHeader("Content-Range", "bytes 12-19/20");
      delegate->ReceiveResponse(handle, response);
      auto entity = std::make_shared<TempEntity>();
      entity->SetChunk("cdefghij", 8);
      delegate->DidReceiveEntityContent(handle, entity);
    }
    EXPECT_EQ(request->GetTransferredSize(), c.upload ? 12u : 20u);
    // The first number counts from the start of the file in both directions. The second differs:
    // the upload reports the full file size, 12, the download the length of the requested rest, 20
    // - 12 = 8.
    std::vector<std::pair<int64_t, int64_t>> expected =
        c.upload ? std::vector<std::pair<int64_t, int64_t>>{{7, 12}, {12, 12}}
                 : std::vector<std::pair<int64_t, int64_t>>{{20, 8}};
    EXPECT_EQ(progress->calls, expected);

    // The same call that left no trace before now finds an entry, and the speed lands on one side
    // only: sent for an upload, received for a download.
    request->UpdateCurlInfo(500);
    ASSERT_TRUE(HasEntry(handle, bytes));
    EXPECT_EQ(bytes.sent, c.upload ? 500 : 0);
    EXPECT_EQ(bytes.received, c.upload ? 0 : 500);

    HttpResult result{std::error_code(), 200};
    if (c.end == End::kFinish) delegate->DidFinishLoading(handle, result);
    if (c.end == End::kFail) delegate->DidFail(handle, {MakeHttpErrorCode(18), 0});
    if (c.end == End::kStop) delegate->DidStop(handle, result);
    // The lookup below runs after both the closing call and the detaching of the delegate, the
    // state in which a finished request is left.
    handle->SetDelegate(nullptr);
    EXPECT_FALSE(HasEntry(handle, bytes));
    // A late speed report of the progress timer leaves nothing behind.
    request->UpdateCurlInfo(7);
    EXPECT_FALSE(HasEntry(handle, bytes));
    // The byte count outlives the statistics entry, so the size can still be asked for after the
    // end.
    EXPECT_EQ(request->GetTransferredSize(), c.upload ? 12u : 20u);
    ::close(fd);
  }
}
