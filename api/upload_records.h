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

#include "api/transfer_progress.h"
#include "core/export.h"
#include "net/file_model.h"
#include "net/request_base.h"
#include "net/request_records.h"

constexpr int32_t kOpGetUploadFileState = 22;
constexpr int32_t kOpUploadFileData = 38;
constexpr int32_t kOpCommitUploadFile = 39;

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

// Sets the inactivity timeout of a handle's connection parameters (made when
// the handle has none); nothing for an empty handle.
LUMORA_API void SetInactivityTimeout(const HttpRequestHandlePtr& handle, int32_t inactivityMs);

namespace eRestAPI {

// A weak reference to a request for its delegate; empty (no progress
// reports) when the request is not held by a shared pointer.
template <class Derived>
std::weak_ptr<Derived> SelfOf(RequestBase* request) {
  return std::static_pointer_cast<Derived>(request->weak_from_this().lock());
}

using UploadFileDataFuture = RequestFuture<NDRESPAR_UPLOADFILEDATA>;

class UploadDataDelegateBase;

// What the two range PUTs share: the local file, the range, progress and
// the queries the transfer engine makes from other threads while the PUT runs.
class LUMORA_API UploadDataRequestBase : public SessionRequestBase {
 public:
  // Moves the descriptor to the start offset and reads the file size.
  UploadDataRequestBase(int fd, const std::string& uploadUrl, const std::string& uploadFileId,
                        int64_t startOffset, int32_t bufferSize);
  ~UploadDataRequestBase() override;

  std::shared_ptr<UploadFileDataFuture> Execute();

  // Absolute file position reached (start offset plus bytes sent).
  uint64_t GetTransferredSize() const;
  void UpdateCurlInfo(int64_t bytes);
  void SetProgressObserver(const std::shared_ptr<TransferProgressObserver>& observer);
  std::weak_ptr<TransferProgressObserver> GetProgressObserver() const;
  bool IsSpeedLimited() const;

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

  NDREQPAR_UPLOADFILEDATA record_;
  int fd_;
  int64_t startOffset_;
  int64_t fileSize_ = -1;  // -1: the file could not be read
  int64_t transferBase_;

 private:
  mutable std::recursive_mutex mutex_;
  std::shared_ptr<UploadDataDelegateBase> delegate_;
  std::weak_ptr<TransferProgressObserver> observer_;
  HttpRequestHandlePtr handle_;
};

// The range PUT delegate's shared slots: byte counting and progress.
class LUMORA_API UploadDataDelegateBase : public HttpCodeRequestDelegateBase {
 public:
  UploadDataDelegateBase(std::shared_ptr<RequestFutureBase> future, int64_t startOffset,
                         int64_t total, int fd, std::weak_ptr<UploadDataRequestBase> request);
  ~UploadDataDelegateBase() override;

  void DidSendEntityContent(const HttpRequestHandlePtr& handle,
                            const std::shared_ptr<HttpEntityContent>& entity,
                            int64_t count) override;
  void DidFinishLoading(const HttpRequestHandlePtr& handle, const HttpResult& result) override;

  int64_t GetSentPosition() const;
  int64_t GetTotal() const { return total_; }

 protected:
  // The base's response and body steps, logged under the given name.
  void ReceiveResponseLogged(const HttpRequestHandlePtr& handle,
                             const std::shared_ptr<HttpResponse>& response, const char* logName);
  int64_t DidReceiveEntityContentLogged(const HttpRequestHandlePtr& handle,
                                        const std::shared_ptr<HttpEntityContent>& entity,
                                        const char* logName);

  int fd_;
  mutable std::recursive_mutex sentMutex_;
  int64_t sent_;
  int64_t total_;
  std::recursive_mutex handleMutex_;
  std::weak_ptr<UploadDataRequestBase> request_;
  // Only the key of the statistics entry: holding the handle itself would
  // keep it alive through its own delegate.
  const HttpRequestHandle* handle_ = nullptr;
};

}  // namespace eRestAPI
