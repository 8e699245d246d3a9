/*
 * Declares the requests, records and delegates through which a file reaches a family space. The
 * create answer supplies the upload id and the commit address; the state request takes that id,
 * and its answer must bring both addresses. The PUT then needs the upload address, the id and a
 * start offset, and the commit needs the commit address and the id, so each step depends on values
 * from an earlier one. Create, state and small-file address requests own their record and go to a
 * fixed path, while PUT and commit build on shared upload bases that hold the record.
 */
#pragma once
// Uploads into a family space: create the upload, ask for its state, send
// the missing bytes with one ranged PUT, commit; and the address of the
// one-request small-file upload.

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include <pugixml.hpp>

#include "api/upload_records.h"
#include "core/export.h"
#include "net/request_base.h"

constexpr int32_t kOpFamilyCreateUploadFile = 21;
// Request and answer use different numbers here, unlike create, where one constant serves both
// records.
constexpr int32_t kOpGetUploadSmallFileUrlRequest = 100;
constexpr int32_t kOpGetUploadSmallFileUrlResult = 95;

struct LUMORA_API FM_NDREQPAR_CREATEULFILE : NDREQPAR_SIGNED {
  FM_NDREQPAR_CREATEULFILE();
  ~FM_NDREQPAR_CREATEULFILE() override;

  std::string parentId;
  std::string baseFileId;  // kept, not sent
  std::string fileName;
  // 64-bit, so sizes above 2 GB fit; it is sent as decimal text.
  int64_t fileSize = 0;
  std::string fileMd5;
  std::string familyId;
  bool isLog = false;
  // The 0 is only the record's start value: the constructor of CFMCreateUploadFile always
  // overwrites it.
  int32_t resumePolicy = 0;
};

struct LUMORA_API FM_NDRESPAR_CREATEULFILE : NDRESPAR_BASE {
  FM_NDRESPAR_CREATEULFILE();
  ~FM_NDRESPAR_CREATEULFILE() override;

  std::string uploadFileId;
  // Can be empty after a successful create, since that answer only has to carry the id and the
  // commit address. The state answer is the one that must have it.
  std::string fileUploadUrl;
  std::string fileCommitUrl;
  // Stays false unless the shared parser sets it.
  bool fileDataExists = false;
};

struct LUMORA_API FM_NDREQPAR_GETUPLOADSMALLFILEURL : NDREQPAR_SIGNED {
  FM_NDREQPAR_GETUPLOADSMALLFILEURL();
  ~FM_NDREQPAR_GETUPLOADSMALLFILEURL() override;

  std::string familyId;
};

struct LUMORA_API NDRESPAR_GETUPLOADSMALLFILEURL : NDRESPAR_BASE {
  NDRESPAR_GETUPLOADSMALLFILEURL();
  ~NDRESPAR_GETUPLOADSMALLFILEURL() override;

  std::string fileUploadUrl;
};

// Field parsers. The family answers must carry what the upload needs next:
// create an upload id and a commit address, status the id and both
// addresses, commit a file id and a revision; otherwise 10009.
LUMORA_API std::error_code ParseCFMCreateUploadFileResponse(FM_NDRESPAR_CREATEULFILE& record,
                                                            const pugi::xml_document& doc);
LUMORA_API std::error_code ParseOVGetUploadContextResponse(NDRESPAR_GETULFILESTATE& record,
                                                           const pugi::xml_document& doc);
LUMORA_API std::error_code ParseOVCommitUploadFileResponse(NDRESPAR_COMMITUPLOADFILE& record,
                                                           const pugi::xml_document& doc);
LUMORA_API std::error_code ParseCFMGetUploadSmallFileUrlResponse(
    NDRESPAR_GETUPLOADSMALLFILEURL& record, const pugi::xml_document& doc);

namespace eRestAPI {

using CFMCreateUploadFileFuture = RequestFuture<FM_NDRESPAR_CREATEULFILE>;
using GetUploadSmallFileUrlFuture = RequestFuture<NDRESPAR_GETUPLOADSMALLFILEURL>;

class LUMORA_API CFMCreateUploadFile : public SessionRequestBase {
 public:
  static constexpr const char* kPath = "/family/file/createFamilyFile.action";

  // The first four arguments are all strings, so swapping the family id with the parent id, or the
  // base file id with the name, compiles without a warning.
  CFMCreateUploadFile(const std::string& familyId, const std::string& parentId,
                      const std::string& baseFileId, const std::string& fileName,
                      int64_t fileSize, const std::string& fileMd5, int32_t resumePolicy,
                      bool isLog);
  ~CFMCreateUploadFile() override;

  std::shared_ptr<CFMCreateUploadFileFuture> Execute();
  // Points into this object. Execute() reads the record for both the signature and the query, so
  // change fields before calling it.
  FM_NDREQPAR_CREATEULFILE& Record() { return record_; }

 private:
  FM_NDREQPAR_CREATEULFILE record_;
};

// Create, state and commit delegates share the HttpCode base; the small-file address delegate uses
// the plain RequestDelegateBase.
class LUMORA_API CFMCreateUploadFileDelegate : public HttpCodeRequestDelegateBase {
 public:
  using HttpCodeRequestDelegateBase::HttpCodeRequestDelegateBase;
  std::error_code ParseResponse() override;
};

class LUMORA_API OVGetUploadContext : public SessionRequestBase {
 public:
  static constexpr const char* kPath = "/family/file/getFamilyFileStatus.action";

  // The family id comes first here, but the query is built with the upload id first; reserved is
  // stored and not put into the query.
  OVGetUploadContext(const std::string& familyId, const std::string& uploadFileId,
                     const std::string& reserved, bool isLog);
  ~OVGetUploadContext() override;

  std::shared_ptr<GetUploadContextFuture> Execute();
  NDREQPAR_GETULFILESTATE& Record() { return record_; }

 private:
  NDREQPAR_GETULFILESTATE record_;
};

class LUMORA_API OVGetUploadContextDelegate : public HttpCodeRequestDelegateBase {
 public:
  using HttpCodeRequestDelegateBase::HttpCodeRequestDelegateBase;
  std::error_code ParseResponse() override;
};

// Has no kPath, because the server names the commit address in an earlier answer and the caller
// passes it in.
class LUMORA_API OVCommitUploadFile : public UploadCommitRequestBase {
 public:
  // isLog is an int32_t here and a bool in the other upload requests; zero is sent as 0 and a
  // non-zero value as 1.
  OVCommitUploadFile(const std::string& familyId, const std::string& reserved,
                     const std::string& uploadFileId, const std::string& commitUrl,
                     int32_t opertype, int32_t isLog);
  ~OVCommitUploadFile() override;

  std::shared_ptr<CommitUploadFileFuture> Execute();
  // A reference to the base's member, valid only while this request lives.
  const std::string& GetCommitUrl() const { return commitUrl_; }
};

class LUMORA_API OVCommitUploadFileDelegate : public HttpCodeRequestDelegateBase {
 public:
  using HttpCodeRequestDelegateBase::HttpCodeRequestDelegateBase;
  std::error_code ParseResponse() override;
};

class LUMORA_API CFMGetUploadSmallFileUrl : public SessionRequestBase {
 public:
  static constexpr const char* kPath = "/family/file/getFamilyPutUploadUrl.action";

  explicit CFMGetUploadSmallFileUrl(const std::string& familyId);
  ~CFMGetUploadSmallFileUrl() override;

  std::shared_ptr<GetUploadSmallFileUrlFuture> Execute();
  FM_NDREQPAR_GETUPLOADSMALLFILEURL& Record() { return record_; }

 private:
  FM_NDREQPAR_GETUPLOADSMALLFILEURL record_;
};

class LUMORA_API CFMGetUploadSmallFileAddrDelegate : public RequestDelegateBase {
 public:
  using RequestDelegateBase::RequestDelegateBase;
  std::error_code ParseResponse() override;
};

class LUMORA_API OVUploadFileDataDelegate : public UploadDataDelegateBase {
 public:
  using UploadDataDelegateBase::UploadDataDelegateBase;
  // A JSON body with an "errorCode" is that error; any other body succeeds.
  std::error_code ParseResponse() override;
};

// The family range PUT: the rest of the file from the start offset to the
// upload address. The descriptor stays the caller's and must stay open until
// the future is done.
class LUMORA_API OVUploadFileData : public UploadDataRequestBase {
 public:
  // startOffset is 64-bit for large files, while bufferSize is 32-bit. The two ids and the address
  // are plain strings, so their order needs care.
  OVUploadFileData(int fd, const std::string& uploadUrl, const std::string& familyId,
                   const std::string& reserved, const std::string& uploadFileId,
                   int64_t startOffset, int32_t bufferSize, bool isLog);
  ~OVUploadFileData() override;

 protected:
  // Takes the request URI from the upload address in the record, as there is no fixed path to
  // sign.
  std::string SignatureUri() const override;
  // Adds the family headers to a request the base has prepared; the record's range must be filled
  // by then.
  void AddSpaceHeaders(HttpRequest& request) const override;
  std::shared_ptr<UploadDataDelegateBase> MakeDelegate(
      const std::shared_ptr<UploadFileDataFuture>& future) override {
    // Choosing the delegate type here is what makes the answer be read as JSON with an errorCode
    // and not as XML.
    return MakeDelegateOf<OVUploadFileDataDelegate>(future, "OVUploadFileDataDelegate",
                                                     "OVUploadFileDataDelegate");
  }
  const char* LogName() const override { return "OVUploadFileData"; }
};

}  // namespace eRestAPI
