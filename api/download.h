#pragma once
// File downloads: the download address of a corporate or co-share file, and
// the signed (optionally ranged) data request that streams the file's bytes
// through a large buffer into a local file opened by the caller.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

#include "api/transfer_request.h"
#include "core/export.h"
#include "net/request_base.h"
#include "net/request_records.h"

constexpr int32_t kOpGetFileDownloadUrl = 15;
constexpr int32_t kOpGetFileData = 16;
// Write blocks when transfercfg.xml "buffer_size" is 0 or absent.
constexpr int32_t kDefaultDownloadBufferSize = 4194304;
// Data length of a data request when the transfer engine gives none.
constexpr int32_t kDefaultDownloadDataLength = 0x20000;

struct LUMORA_API NDREQPAR_GETFILEDOWNLOADURL : NDREQPAR_SIGNED {
  NDREQPAR_GETFILEDOWNLOADURL(const std::string& corpId, const std::string& coshareId,
                              const std::string& fileId, int32_t flag);
  ~NDREQPAR_GETFILEDOWNLOADURL() override;

  std::string fileId;
  int32_t flag = 1;
  std::string corpId;
  int32_t dt = 1;  // 1: a file of the corporation's space, 2: of a co-share
  std::string coshareId;
};

struct LUMORA_API NDRESPAR_GETFILEDOWNLOADURL : NDRESPAR_BASE {
  NDRESPAR_GETFILEDOWNLOADURL();
  ~NDRESPAR_GETFILEDOWNLOADURL() override;

  std::string fileDownloadUrl;
  std::string serverDate;  // the answer's Date header; empty when none
};

struct LUMORA_API NDREQPAR_GETFILEDATA : NDREQPAR_SIGNED {
  NDREQPAR_GETFILEDATA();
  ~NDREQPAR_GETFILEDATA() override;

  std::string Range;  // "bytes=<start>-" when resuming, else empty
  bool transferFlag = true;
  int32_t dataLength = kDefaultDownloadDataLength;
};

// Only the result type of the data futures; never filled.
struct LUMORA_API NDRESPAR_GETFILEDATA : NDRESPAR_BASE {
  NDRESPAR_GETFILEDATA();
  ~NDRESPAR_GETFILEDATA() override;
};

// "errorCode" / "errorMsg" of a JSON error body: the server-category error
// (success when there is no code); a non-empty "errorMsg" replaces message.
LUMORA_API std::error_code ParseJsonErrorBody(int32_t& code, std::string& message,
                                              const Json::Value& root);
LUMORA_API std::error_code ParseOVGetDownloadAddrResponse(NDRESPAR_GETFILEDOWNLOADURL& record,
                                                          const Json::Value& root);

// transfercfg.xml "buffer_size", kept within sane bounds.
LUMORA_API int32_t GetDownloadBufferSize();

namespace eRestAPI {

using GetDownloadAddrFuture = RequestFuture<NDRESPAR_GETFILEDOWNLOADURL>;
using FileDataFuture = RequestFuture<NDRESPAR_GETFILEDATA>;

LUMORA_API std::shared_ptr<HttpRequest> BuildOVGetDownloadAddrRequest(
    const NDREQPAR_GETFILEDOWNLOADURL& record);
LUMORA_API std::shared_ptr<HttpRequest> BuildOVDownloadFileDataRequest(
    const NDREQPAR_GETFILEDATA& record, uint64_t totalSize);

class LUMORA_API OVGetDownloadAddr : public SessionRequestBase {
 public:
  static constexpr const char* kPath = "/api/getFileDownloadUrl.action";

  OVGetDownloadAddr(const std::string& corpId, const std::string& coshareId,
                    const std::string& fileId, int32_t flag);
  ~OVGetDownloadAddr() override;

  std::shared_ptr<GetDownloadAddrFuture> Execute();
  NDREQPAR_GETFILEDOWNLOADURL& Record() { return record_; }

 private:
  NDREQPAR_GETFILEDOWNLOADURL record_;
};

class LUMORA_API OVGetDownloadAddrDelegate : public HttpCodeRequestDelegateBase {
 public:
  using HttpCodeRequestDelegateBase::HttpCodeRequestDelegateBase;
  std::error_code ParseResponse() override;
};

// Told of every block that reaches the file of a data download, in order,
// on the thread of the transfer; OnFileRestarted when the file was emptied
// to take a whole body in place of a range.
class LUMORA_API FileWriteObserver {
 public:
  virtual void OnFileBytesWritten(const char* data, size_t count) = 0;
  virtual void OnFileRestarted() = 0;

 protected:
  virtual ~FileWriteObserver() = default;
};

// The receiving side both data downloads share: the body goes through a
// write buffer of buffer_size bytes into a file descriptor, in the order
// received, starting at the descriptor's position. Nothing reaches the file
// before the response's status and headers are accepted; the body of a
// refused answer is kept (bounded) only to read its error.
class LUMORA_API FileWriteDelegateBase : public TransferDelegateBase {
 public:
  // position: where the file's bytes start (its length when resuming).
  // buffer: storage for the write buffer from a caller that runs receivers
  // one after another (grown to buffer_size, or to what is left of a smaller
  // file, when the first bytes come); TakeBuffer gives it back once the
  // transfer is over.
  FileWriteDelegateBase(std::shared_ptr<RequestFutureBase> future, int fd,
                        std::weak_ptr<TransferRequestBase> request, uint64_t position,
                        std::vector<char> buffer = {});
  ~FileWriteDelegateBase() override;
  std::vector<char> TakeBuffer() { return std::move(buffer_); }

  void DidFail(const HttpRequestHandlePtr& handle, const HttpResult& failure) override;
  int64_t DidReceiveEntityContent(const HttpRequestHandlePtr& handle,
                                  const std::shared_ptr<HttpEntityContent>& entity) override;
  void DidFinishLoading(const HttpRequestHandlePtr& handle, const HttpResult& result) override;

  uint64_t GetReceivedPosition() const { return static_cast<uint64_t>(GetPosition()); }
  bool IsRangeUnsupported() const { return rangeUnsupported_.load(); }
  int32_t GetBufferSize() const { return bufferSize_; }
  // The error that ended the transfer on our side (file, resume check).
  std::error_code GetAbortError() const { return abortError_; }
  void SetWriteObserver(std::shared_ptr<FileWriteObserver> observer) { writeObserver_ = std::move(observer); }

 protected:
  // Writes what the buffer holds; false (abort error set) on failure.
  bool Flush();
  // Makes the write buffer before the first bytes are kept in it.
  void PrepareBuffer();
  // Ends the transfer on our side: the error is what the future gets.
  void Abort(const std::error_code& error);
  void SetReceivedPosition(uint64_t position) { SetPosition(static_cast<int64_t>(position)); }

  int fd_;
  uint64_t totalSize_ = 0;  // 0: unknown, no completeness test
  std::atomic<bool> rangeUnsupported_{false};
  std::error_code abortError_;
  std::vector<char> buffer_;
  int32_t bufferSize_;
  int64_t bufferedCount_ = 0;
  int64_t lastBlock_ = 0;        // bytes of the block written last
  uint64_t bodyReceived_ = 0;    // body bytes of this response
  std::shared_ptr<FileWriteObserver> writeObserver_;

 private:
  bool WriteBlock(const char* data, size_t n);
};

class LUMORA_API OVDownloadFileData : public TransferRequestBase {
 public:
  // fd: opened for writing by the caller and positioned at its end (the
  // length of the partial file); not owned. corpId is accepted and unused.
  OVDownloadFileData(int fd, const std::string& url, const std::string& corpId,
                     uint64_t totalSize, std::string givenDate, uint64_t startOffset,
                     bool transferFlag, int32_t dataLength);
  ~OVDownloadFileData() override;

  std::shared_ptr<FileDataFuture> Execute();
  NDREQPAR_GETFILEDATA& Record() { return record_; }
  // Set before Execute.
  void SetWriteObserver(std::shared_ptr<FileWriteObserver> observer) { writeObserver_ = std::move(observer); }

 private:
  NDREQPAR_GETFILEDATA record_;
  std::shared_ptr<FileWriteObserver> writeObserver_;
  int fd_;
  uint64_t totalSize_;
  uint64_t startOffset_;
  std::string givenDate_;
};

class LUMORA_API OVDownloadFileDataDelegate : public FileWriteDelegateBase {
 public:
  OVDownloadFileDataDelegate(std::shared_ptr<RequestFutureBase> future, uint64_t totalSize,
                             int fd, std::weak_ptr<OVDownloadFileData> request,
                             uint64_t startOffset, std::vector<char> buffer = {});
  ~OVDownloadFileDataDelegate() override;

  void ReceiveResponse(const HttpRequestHandlePtr& handle,
                       const std::shared_ptr<HttpResponse>& response) override;
  void DidStop(const HttpRequestHandlePtr& handle, const HttpResult& result) override;
  void DidFinishLoading(const HttpRequestHandlePtr& handle, const HttpResult& result) override;
  std::error_code ParseResponse() override;

 private:
  uint64_t startOffset_;
  // An error answer that came as a short 200 body: kept out of the file.
  std::string heldErrorBody_;
};

// The start of "Content-Range: bytes A-B/T"; false when it is not that form.
LUMORA_API bool ParseContentRangeStart(const std::string& value, uint64_t& start);

}  // namespace eRestAPI
