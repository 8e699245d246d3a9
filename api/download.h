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
// A service may also answer an accepted status with an error body in place
// of the data. Such a body is one block at most, so the first block of every
// body is held back until it is known to be data: its text up to the first
// zero byte is not an error answer (ErrorOfBody), it cannot start one
// (ReadBodyStart), or the body has grown past one block. A body that ends
// while held and is an error answer never reaches the file, unless it is
// exactly the rest of the file (HeldBodyIsTheRest): then it is the file's
// data, whatever it reads like, and what checks the finished file judges it.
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
  // The error an accepted answer's body carries, or success.
  std::error_code ParseResponse() override;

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
  // Whether the body is still held back as a possible error answer.
  bool IsHoldingBody() const { return holding_; }
  // The error of a body that is an error answer (text: the body up to its
  // first zero byte); success for data.
  virtual std::error_code ErrorOfBody(const std::string& text) const = 0;
  // What the first bytes of a body say (given in pieces, in order, until one
  // answers other than kUndecided).
  enum class Start { kUndecided, kMayBeError, kData };
  virtual Start ReadBodyStart(const char* data, size_t count) const;
  // Called once the held body is known to be data, before any of it is
  // written; false (abort error set) ends the transfer.
  virtual bool OnBodyIsData() { return true; }
  // Whether a body that ended while held is the file's data by its length
  // alone; asked before its text is read as an error answer.
  virtual bool HeldBodyIsTheRest() const { return false; }
  // Names the delegate in the line that logs an error answer.
  virtual const char* LogName() const = 0;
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
  uint64_t bodyReceived_ = 0;    // body bytes of this response
  std::shared_ptr<FileWriteObserver> writeObserver_;

 private:
  enum class Hold { kStillHeld, kKeptData, kPassOn };
  bool WriteBlock(const char* data, size_t n);
  // Keeps a chunk of a held body (kStillHeld, or kKeptData when the body is
  // now known to be data); kPassOn leaves the chunk to the block path.
  Hold HoldChunk(const std::shared_ptr<HttpEntityContent>& entity, size_t n);
  // Puts a chunk of data through the write buffer; false on a write failure.
  bool BufferChunk(const std::shared_ptr<HttpEntityContent>& entity, size_t n);
  // The held body is data from here on; false when the file refused it.
  bool ReleaseBody();
  // The held text up to the first zero byte.
  std::string HeldText() const;

  int32_t blockSize_;             // buffer_size as configured: the longest body held back
  bool holding_ = true;
  size_t scannedForZero_ = 0;     // held bytes looked at for a zero byte
  size_t zeroAt_ = std::string::npos;
  size_t startRead_ = 0;          // held bytes ReadBodyStart has seen
  bool startDecided_ = false;
  std::error_code bodyError_;
  std::string errorBody_;         // an error answer kept out of the file, for the log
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

 protected:
  std::error_code ErrorOfBody(const std::string& text) const override;
  bool OnBodyIsData() override;
  // A stored file may hold exactly what an error answer holds: a body that
  // is as long as the bytes still missing is taken as the file.
  bool HeldBodyIsTheRest() const override;
  const char* LogName() const override { return "OVDownloadFileDataDelegate"; }

 private:
  uint64_t startOffset_;
  // The whole file came in place of the asked-for rest: the partial file is
  // emptied once the body is known to be data, not before.
  bool restartPending_ = false;
};

// The start of "Content-Range: bytes A-B/T"; false when it is not that form.
LUMORA_API bool ParseContentRangeStart(const std::string& value, uint64_t& start);

}  // namespace eRestAPI
