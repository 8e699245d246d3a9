#pragma once
// Records the personal and the family uploads share: upload status, commit
// and the data PUT, the commit answer's reader, and the base of the two
// range PUT requests with their delegate.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include <pugixml.hpp>

#include "api/transfer_request.h"
#include "core/export.h"
#include "net/file_model.h"
#include "net/request_base.h"
#include "net/request_records.h"

constexpr int32_t kOpGetUploadFileState = 22;
constexpr int32_t kOpUploadFileData = 38;
constexpr int32_t kOpCommitUploadFile = 39;
// The commits of both spaces wait this long for an answer: the service may
// check the whole file first.
constexpr int32_t kCommitInactivityMs = 300000;

struct LUMORA_API NDREQPAR_GETULFILESTATE : NDREQPAR_SIGNED {
  NDREQPAR_GETULFILESTATE();
  ~NDREQPAR_GETULFILESTATE() override;

  std::string uploadFileId;
  std::string familyId;
  std::string reserved;  // stored, never sent
  bool isLog = false;
};

struct LUMORA_API NDRESPAR_GETULFILESTATE : NDRESPAR_BASE {
  NDRESPAR_GETULFILESTATE();
  ~NDRESPAR_GETULFILESTATE() override;

  std::string uploadFileId;
  int64_t size = 0;  // bytes the service already holds: where the PUT resumes
  std::string fileUploadUrl;
  std::string fileCommitUrl;
  bool fileDataExists = false;
};

struct LUMORA_API NDREQPAR_COMMITUPLOADFILE : NDREQPAR_SIGNED {
  NDREQPAR_COMMITUPLOADFILE();
  ~NDREQPAR_COMMITUPLOADFILE() override;

  std::string uploadFileId;
  int32_t opertype = 0;
  bool isLog = false;
  std::string familyId;
  std::string reserved;  // stored, never sent
};

struct LUMORA_API NDRESPAR_COMMITUPLOADFILE : NDRESPAR_BASE {
  NDRESPAR_COMMITUPLOADFILE();
  ~NDRESPAR_COMMITUPLOADFILE() override;

  FILE_INFO fileInfo;
};

struct LUMORA_API NDREQPAR_UPLOADFILEDATA : NDREQPAR_SIGNED {
  NDREQPAR_UPLOADFILEDATA();
  ~NDREQPAR_UPLOADFILEDATA() override;

  int64_t contentLength = 0;
  std::string uploadFileId;
  std::string range;
  int32_t bufferSize = 0;
  std::string familyId;
  std::string reserved;  // never sent
  bool isLog = false;
  int32_t resumePolicy = 0;
};

// Named by the PUT futures; never made: a PUT ends with an error code only.
struct LUMORA_API NDRESPAR_UPLOADFILEDATA : NDRESPAR_BASE {
  NDRESPAR_UPLOADFILEDATA();
  ~NDRESPAR_UPLOADFILEDATA() override;
};

// Text of a child element; empty when missing.
LUMORA_API std::string XmlChildText(const pugi::xml_node& node, const char* name);
// A child element as a 64-bit number: optional sign and leading digits; 0
// for empty or non-numeric text.
LUMORA_API int64_t XmlChildInt64(const pugi::xml_node& node, const char* name);

// <file> answer of the commits and the small-file PUT: id, name, size, md5,
// createDate, rev. A missing id, a revision of 0, or a size without an MD5
// sets 10009.
LUMORA_API std::error_code ParseCommitUploadFileResponse(NDRESPAR_COMMITUPLOADFILE& record,
                                                         const pugi::xml_document& doc);

// The part of an address after "scheme://host": from the first "/" after the
// "//" to the end, query included; empty without "//" or a "/" after it.
LUMORA_API std::string AddressRequestUri(const std::string& address);
// The part from the last "/" to the end; empty without "/".
LUMORA_API std::string AddressLastSegment(const std::string& address);

// Moves an upload's descriptor to the start offset (when the file has it)
// and returns the file size; -1 when the file cannot be read.
LUMORA_API int64_t OpenUploadSource(int fd, int64_t startOffset);
// The checks of an upload PUT before anything is sent: an unreadable file
// (file access error), a start offset the file does not have (bad resume),
// nothing left to send (success; an empty file is still sent when asked).
// True when the future was completed.
LUMORA_API bool CompleteIfNothingToSend(const std::shared_ptr<eRestAPI::RequestFutureBase>& future,
                                        int64_t fileSize, int64_t startOffset, bool sendEmptyFile,
                                        const char* logName, const std::string& id);

// Sets the inactivity timeout of a handle's connection parameters (made when
// the handle has none); nothing for an empty handle.
LUMORA_API void SetInactivityTimeout(const HttpRequestHandlePtr& handle, int32_t inactivityMs);

namespace eRestAPI {

using GetUploadContextFuture = RequestFuture<NDRESPAR_GETULFILESTATE>;
using CommitUploadFileFuture = RequestFuture<NDRESPAR_COMMITUPLOADFILE>;
using UploadFileDataFuture = RequestFuture<NDRESPAR_UPLOADFILEDATA>;

// What the commits of both spaces share: the record, the commit address
// given, the signature and the long wait for the answer.
class LUMORA_API UploadCommitRequestBase : public SessionRequestBase {
 public:
  ~UploadCommitRequestBase() override;

  NDREQPAR_COMMITUPLOADFILE& Record() { return record_; }
  // The handle waits kCommitInactivityMs for the answer.
  HttpRequestHandlePtr CreateHttpRequest(const std::shared_ptr<HttpRequest>& request) override;

 protected:
  UploadCommitRequestBase(const std::string& uploadFileId, const std::string& commitUrl,
                          int32_t opertype, int32_t isLog);

  // The record's address, session key, date and signature. Signed as POST
  // whatever method the commit travels with: that is what the service
  // checks; signedPart picks what of the address is signed.
  void SignCommit(const std::string& url, std::string (*signedPart)(const std::string&));

  NDREQPAR_COMMITUPLOADFILE record_;
  std::string commitUrl_;
};

class UploadDataDelegateBase;

// What the two range PUTs share: the local file, the range and the log
// lines; progress and the transfer queries come from the transfer base.
class LUMORA_API UploadDataRequestBase : public TransferRequestBase {
 public:
  // Moves the descriptor to the start offset and reads the file size.
  UploadDataRequestBase(int fd, const std::string& uploadUrl, const std::string& uploadFileId,
                        int64_t startOffset, int32_t bufferSize);
  ~UploadDataRequestBase() override;

  std::shared_ptr<UploadFileDataFuture> Execute();

  NDREQPAR_UPLOADFILEDATA& Record() { return record_; }
  int64_t GetStartOffset() const { return startOffset_; }
  int64_t GetFileSize() const { return fileSize_; }

 protected:
  // Per-space parts of Execute.
  virtual std::string SignatureUri() const = 0;
  virtual void AddSpaceHeaders(HttpRequest& request) const = 0;
  virtual std::shared_ptr<UploadDataDelegateBase> MakeDelegate(
      const std::shared_ptr<UploadFileDataFuture>& future) = 0;
  virtual const char* LogName() const = 0;

  // The delegate of a space, with the names its log lines carry.
  template <class Delegate>
  std::shared_ptr<UploadDataDelegateBase> MakeDelegateOf(
      const std::shared_ptr<UploadFileDataFuture>& future, const char* responseLogName,
      const char* bodyLogName) {
    return std::make_shared<Delegate>(future, startOffset_, fileSize_,
                                      SelfOf<UploadDataRequestBase>(this), responseLogName,
                                      bodyLogName);
  }

  NDREQPAR_UPLOADFILEDATA record_;
  int fd_;
  int64_t startOffset_;
  int64_t fileSize_ = -1;  // -1: the file could not be read
};

// The range PUT delegate: byte counting and progress from the transfer base,
// the response and body steps logged under the space's names.
class LUMORA_API UploadDataDelegateBase : public TransferDelegateBase {
 public:
  UploadDataDelegateBase(std::shared_ptr<RequestFutureBase> future, int64_t startOffset,
                         int64_t total, std::weak_ptr<UploadDataRequestBase> request,
                         const char* responseLogName, const char* bodyLogName);
  ~UploadDataDelegateBase() override;

  void ReceiveResponse(const HttpRequestHandlePtr& handle,
                       const std::shared_ptr<HttpResponse>& response) override;
  int64_t DidReceiveEntityContent(const HttpRequestHandlePtr& handle,
                                  const std::shared_ptr<HttpEntityContent>& entity) override;
  void DidSendEntityContent(const HttpRequestHandlePtr& handle,
                            const std::shared_ptr<HttpEntityContent>& entity,
                            int64_t count) override;
  void DidFinishLoading(const HttpRequestHandlePtr& handle, const HttpResult& result) override;

  int64_t GetSentPosition() const { return GetPosition(); }
  int64_t GetTotal() const { return total_; }

 private:
  int64_t total_;
  const char* responseLogName_;
  const char* bodyLogName_;
};

}  // namespace eRestAPI
