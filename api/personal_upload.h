/*
 * Declares the records, parsers and request classes by which a file reaches the personal space. A
 * request object keeps its input in a record, and Execute hands back a shared future typed by the
 * answer's record, while a matching delegate overrides ParseResponse to turn the answer into an
 * error code. In the multi-step route the uploadFileId of the create answer is the key that the
 * status, range and commit requests take in their constructors. The small-file route needs no such
 * identifier and ends in the same answer record as a commit, so a caller can treat both endings
 * alike.
 */
#pragma once
// Uploads into the personal space: create, status and commit, the ranged
// PUT of the missing bytes, and the one-request small-file PUT.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include <pugixml.hpp>

#include "api/upload_records.h"
#include "core/export.h"
#include "core/speed_meter.h"
#include "net/request_base.h"

constexpr int32_t kOpCreateUploadFile = 20;
constexpr int32_t kOpUploadSmallFile = 37;

// Derives from NDREQPAR_SIGNED, whereas the small-file record below derives from NDREQPAR_BASE and
// declares its own sessionKey, Signature and Date. Code that fills signing fields therefore can't
// treat the two records as one type.
struct LUMORA_API NDREQPAR_CREATEULFILE : NDREQPAR_SIGNED {
  NDREQPAR_CREATEULFILE();
  ~NDREQPAR_CREATEULFILE() override;

  std::string parentFolderId;
  std::string baseFileId;
  std::string fileName;
  int64_t size = 0;
  std::string md5;
  std::string lastWrite;
  std::string localPath;
  int32_t opertype = 0;
  int32_t flag = 0;
};

// The strings start empty and fileDataExists starts false, so a record that no parser has filled
// reads as "no identifier, no addresses, data not there".
struct LUMORA_API NDRESPAR_CREATEULFILE : NDRESPAR_BASE {
  NDRESPAR_CREATEULFILE();
  ~NDRESPAR_CREATEULFILE() override;

  std::string uploadFileId;
  std::string fileUploadUrl;
  std::string fileCommitUrl;
  bool fileDataExists = false;
};

struct LUMORA_API NDREQPAR_UPLOADSMALLFILE : NDREQPAR_BASE {
  NDREQPAR_UPLOADSMALLFILE();
  ~NDREQPAR_UPLOADSMALLFILE() override;

  std::string sessionKey;
  std::string Signature;
  std::string parentFolderId;
  std::string baseFileId;
  std::string Date;
  int64_t size = 0;  // bytes to send
  std::string fileName;
  std::string md5;
  int32_t opertype = 0;
};

LUMORA_API std::error_code ParseCreateUploadFileResponse(NDRESPAR_CREATEULFILE& record,
                                                         const pugi::xml_document& doc);
LUMORA_API std::error_code ParseGetUploadContextResponse(NDRESPAR_GETULFILESTATE& record,
                                                         const pugi::xml_document& doc);
// Fills the commit's record rather than one of its own, which is why UploadSmallFile::Execute
// returns a CommitUploadFileFuture.
LUMORA_API std::error_code ParseUploadSmallFileResponse(NDRESPAR_COMMITUPLOADFILE& record,
                                                        const pugi::xml_document& doc);
// The commit's URL: the address (or the transfer host's commit path when
// empty) with the commit items joined by "?" or, when the address already
// holds a query, by "&".
LUMORA_API std::string BuildCommitUploadFileUrl(const std::string& address,
                                                const std::string& uploadFileId,
                                                int32_t opertype, bool isLog);

namespace eRestAPI {

using CreateUploadFileFuture = RequestFuture<NDRESPAR_CREATEULFILE>;

class LUMORA_API CreateUploadFile : public SessionRequestBase {
 public:
  static constexpr const char* kPath = "/createUploadFile.action";

  // Six of the nine parameters are strings, so two swapped arguments still compile. Keep the order
  // in step with the callers when changing it.
  CreateUploadFile(const std::string& parentFolderId, const std::string& baseFileId,
                   const std::string& fileName, int64_t size, const std::string& lastWrite,
                   const std::string& md5, const std::string& localPath, int32_t opertype,
                   int32_t flag);
  ~CreateUploadFile() override;

  std::shared_ptr<CreateUploadFileFuture> Execute();
  // Hands out the record itself, not a copy. The reference is valid only while this request object
  // lives.
  NDREQPAR_CREATEULFILE& Record() { return record_; }

 private:
  NDREQPAR_CREATEULFILE record_;
};

class LUMORA_API CreateUploadFileDelegate : public HttpCodeRequestDelegateBase {
 public:
  using HttpCodeRequestDelegateBase::HttpCodeRequestDelegateBase;
  std::error_code ParseResponse() override;
};

class LUMORA_API GetUploadContext : public SessionRequestBase {
 public:
  static constexpr const char* kPath = "/getUploadFileStatus.action";

  explicit GetUploadContext(const std::string& uploadFileId);
  ~GetUploadContext() override;

  std::shared_ptr<GetUploadContextFuture> Execute();
  NDREQPAR_GETULFILESTATE& Record() { return record_; }

 private:
  NDREQPAR_GETULFILESTATE record_;
};

class LUMORA_API GetUploadContextDelegate : public HttpCodeRequestDelegateBase {
 public:
  using HttpCodeRequestDelegateBase::HttpCodeRequestDelegateBase;
  std::error_code ParseResponse() override;
};

// Unlike the create and status requests it declares no record and no Record() here; what it holds
// comes from UploadCommitRequestBase.
class LUMORA_API CommitUploadFile : public UploadCommitRequestBase {
 public:
  static constexpr const char* kPath = "/commitUploadFile.action";

  // isLog is an int32_t here but a bool in BuildCommitUploadFileUrl, where any non-zero value
  // converts to true.
  CommitUploadFile(const std::string& uploadFileId, const std::string& commitUrl,
                   int32_t opertype, int32_t isLog);
  ~CommitUploadFile() override;

  std::shared_ptr<CommitUploadFileFuture> Execute();
};

class LUMORA_API CommitUploadFileDelegate : public HttpCodeRequestDelegateBase {
 public:
  using HttpCodeRequestDelegateBase::HttpCodeRequestDelegateBase;
  std::error_code ParseResponse() override;
};

class LUMORA_API UploadFileDataDelegate : public UploadDataDelegateBase {
 public:
  using UploadDataDelegateBase::UploadDataDelegateBase;
  // An XML error element is that error; any other body succeeds.
  std::error_code ParseResponse() override;
};

// The personal range PUT.
class LUMORA_API UploadFileData : public UploadDataRequestBase {
 public:
  // startOffset is 64-bit and can point past 2 GiB in a large file, while bufferSize is 32-bit and
  // ends at 2147483647.
  UploadFileData(int fd, const std::string& uploadUrl, const std::string& uploadFileId,
                 int64_t startOffset, int32_t bufferSize);
  ~UploadFileData() override;

 protected:
  // Returned by value, so it shows record_.url as it stands at the moment of the call; the URL
  // must have its final form by then.
  std::string SignatureUri() const override { return record_.url; }
  void AddSpaceHeaders(HttpRequest& request) const override;
  // The hook through which the base class gets the delegate type of the personal space. The future
  // is passed on to the delegate, and the two strings must follow the class names if those are
  // renamed.
  std::shared_ptr<UploadDataDelegateBase> MakeDelegate(
      const std::shared_ptr<UploadFileDataFuture>& future) override {
    return MakeDelegateOf<UploadFileDataDelegate>(future, "UploadFileData",
                                                   "UploadFileDataDelegate");
  }
  const char* LogName() const override { return "UploadFileData"; }
};

class UploadSmallFileDelegate;

// A whole small file in one PUT to the small-file address; answered with the
// stored file's record.
class LUMORA_API UploadSmallFile : public TransferRequestBase {
 public:
  UploadSmallFile(int fd, const std::string& parentFolderId, const std::string& baseFileId,
                  const std::string& fileName, int64_t size, const std::string& md5,
                  const std::string& uploadUrl, int32_t opertype, int64_t startOffset);
  ~UploadSmallFile() override;

  std::shared_ptr<CommitUploadFileFuture> Execute();

  NDREQPAR_UPLOADSMALLFILE& Record() { return record_; }

 private:
  NDREQPAR_UPLOADSMALLFILE record_;
  // A plain descriptor number: copying it neither duplicates nor keeps open the file behind it, so
  // the file must stay open for as long as the body is being read.
  int fd_;
  int64_t startOffset_;
  int64_t fileSize_;
};

class LUMORA_API UploadSmallFileDelegate : public TransferDelegateBase {
 public:
  // The request is passed as a weak_ptr, so the delegate doesn't keep it alive and must lock the
  // pointer and test it before use. It also means the request has to be owned by a shared_ptr for
  // the link to work.
  UploadSmallFileDelegate(std::shared_ptr<RequestFutureBase> future, int64_t startOffset,
                          int64_t total, std::weak_ptr<UploadSmallFile> request);
  ~UploadSmallFileDelegate() override;

  void ReceiveResponse(const HttpRequestHandlePtr& handle,
                       const std::shared_ptr<HttpResponse>& response) override;
  void DidSendEntityContent(const HttpRequestHandlePtr& handle,
                            const std::shared_ptr<HttpEntityContent>& entity,
                            int64_t count) override;
  std::error_code ParseResponse() override;

  // Reads the base class's position instead of keeping a second counter here, so the two can't
  // drift apart.
  int64_t GetBytesDone() const { return GetPosition(); }

 private:
  int64_t total_;
  CSpeedMeter speed_;  // fed and read on the sending thread only
};

}  // namespace eRestAPI
