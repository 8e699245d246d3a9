/*
 * Signs, sends and parses the requests that carry a file into a family space. Each Execute() signs
 * its record first, then gives SendSigned a small builder that turns the record into an HTTP
 * request. When the answer arrives, the delegate's ParseResponse() makes a fresh response record
 * and passes it with a field parser to ParseXmlResult; the range PUT is the exception and reads
 * JSON for an error name. The upload id links the steps, since state, PUT and commit all carry it,
 * while the PUT and commit go to addresses handed in by the caller instead of a fixed path.
 */
#include "api/family_upload.h"

#include <cstdlib>

#include <json/value.h>

#include "api/upload_steps.h"
#include "core/env.h"
#include "core/log.h"
#include "core/log_mask.h"
#include "core/strutil.h"
#include "net/error.h"
#include "net/response_parse.h"
#include "net/session.h"
#include "net/sign.h"

FM_NDREQPAR_CREATEULFILE::FM_NDREQPAR_CREATEULFILE()
    : NDREQPAR_SIGNED(kOpFamilyCreateUploadFile) {}
FM_NDREQPAR_CREATEULFILE::~FM_NDREQPAR_CREATEULFILE() = default;
FM_NDRESPAR_CREATEULFILE::FM_NDRESPAR_CREATEULFILE()
    : NDRESPAR_BASE(kOpFamilyCreateUploadFile) {}
FM_NDRESPAR_CREATEULFILE::~FM_NDRESPAR_CREATEULFILE() = default;
FM_NDREQPAR_GETUPLOADSMALLFILEURL::FM_NDREQPAR_GETUPLOADSMALLFILEURL()
    : NDREQPAR_SIGNED(kOpGetUploadSmallFileUrlRequest) {}
FM_NDREQPAR_GETUPLOADSMALLFILEURL::~FM_NDREQPAR_GETUPLOADSMALLFILEURL() = default;
// The answer record carries 95 although its request carries 100; the create pair uses 21 on both
// sides. Code that matches records by operation number must allow for this.
NDRESPAR_GETUPLOADSMALLFILEURL::NDRESPAR_GETUPLOADSMALLFILEURL()
    : NDRESPAR_BASE(kOpGetUploadSmallFileUrlResult) {}
NDRESPAR_GETUPLOADSMALLFILEURL::~NDRESPAR_GETUPLOADSMALLFILEURL() = default;

namespace {

// The query and the headers carry flags as text. An integer argument is first converted to bool,
// so 2 would also be sent as 1.
const char* Flag(bool value) { return value ? "1" : "0"; }

}  // namespace

std::error_code ParseCFMCreateUploadFileResponse(FM_NDRESPAR_CREATEULFILE& record,
                                                 const pugi::xml_document& doc) {
  // Create and state answers go through one shared parser with the same kNonZero rule, so a change
  // in uploadsteps touches both.
  return uploadsteps::ParseUploadFileAnswer(record, doc, uploadsteps::DataExists::kNonZero);
}

std::error_code ParseOVGetUploadContextResponse(NDRESPAR_GETULFILESTATE& record,
                                                const pugi::xml_document& doc) {
  // Passes one argument more than create does, the element name dataSize.
  return uploadsteps::ParseUploadFileAnswer(record, doc, uploadsteps::DataExists::kNonZero,
                                            "dataSize");
}

std::error_code ParseOVCommitUploadFileResponse(NDRESPAR_COMMITUPLOADFILE& record,
                                                const pugi::xml_document& doc) {
  // There is no extra family rule for commit: the shared commit parser decides alone.
  return ParseCommitUploadFileResponse(record, doc);
}

// Returns an empty code in both outcomes, so the caller has to look at record.errorValue. In
// pugixml a missing element yields a null node whose value is an empty string, so an answer
// without fileUploadUrl leaves the address empty and raises no error here.
std::error_code ParseCFMGetUploadSmallFileUrlResponse(NDRESPAR_GETUPLOADSMALLFILEURL& record,
                                                      const pugi::xml_document& doc) {
  ParseXmlResponseError(record, doc);
  if (record.errorValue != 0) return std::error_code();
  record.fileUploadUrl = doc.child("fileUploadUrl").first_child().value();
  return std::error_code();
}

namespace eRestAPI {

// ---- create ----

CFMCreateUploadFile::CFMCreateUploadFile(const std::string& familyId, const std::string& parentId,
                                         const std::string& baseFileId,
                                         const std::string& fileName, int64_t fileSize,
                                         const std::string& fileMd5, int32_t resumePolicy,
                                         bool isLog) {
  record_.familyId = familyId;
  record_.parentId = parentId;
  // Kept in the record only; the query built in Execute() leaves it out.
  record_.baseFileId = baseFileId;
  record_.fileName = fileName;
  record_.fileSize = fileSize;
  record_.fileMd5 = fileMd5;
  record_.resumePolicy = resumePolicy;
  record_.isLog = isLog;
}

CFMCreateUploadFile::~CFMCreateUploadFile() = default;

std::shared_ptr<CFMCreateUploadFileFuture> CFMCreateUploadFile::Execute() {
  // Signing comes first because the builder below starts from record_.url, which this class does
  // not set itself.
  SignRecord(record_, GetOrvaneApiHost(), kPath, "GET");
  return SendSigned<CFMCreateUploadFileDelegate, CFMCreateUploadFileFuture>(
      [this] {
        // Only the file name is encoded, as it is free text: a raw a&b.txt would end the parameter
        // at a and start a new one at b.txt. The ids and the MD5 text go in as they are, so they
        // must hold only characters that are valid in a query. The size is written as decimal
        // digits.
        return BuildSignedGet(record_, record_.url + "?familyId=" + record_.familyId +
                                           "&parentId=" + record_.parentId +
                                           "&fileName=" + UrlEncode(record_.fileName) +
                                           "&fileSize=" + std::to_string(record_.fileSize) +
                                           "&fileMd5=" + record_.fileMd5 + "&resumePolicy=" +
                                           std::to_string(record_.resumePolicy) +
                                           "&isLog=" + Flag(record_.isLog));
      },
      "OVCreateUploadFile", LOG_LEVEL_INFO, RequestLog::kUrlAndHeaders);
}

std::error_code CFMCreateUploadFileDelegate::ParseResponse() {
  return ParseXmlResult(std::make_shared<FM_NDRESPAR_CREATEULFILE>(),
                        ParseCFMCreateUploadFileResponse, "OVCreateUploadFileDelegate",
                        LOG_LEVEL_INFO);
}

// ---- status ----

OVGetUploadContext::OVGetUploadContext(const std::string& familyId,
                                       const std::string& uploadFileId,
                                       const std::string& reserved, bool isLog) {
  record_.familyId = familyId;
  record_.uploadFileId = uploadFileId;
  // Stored in the record but not added to the query below.
  record_.reserved = reserved;
  record_.isLog = isLog;
}

OVGetUploadContext::~OVGetUploadContext() = default;

std::shared_ptr<GetUploadContextFuture> OVGetUploadContext::Execute() {
  SignRecord(record_, GetOrvaneApiHost(), kPath, "GET");
  return SendSigned<OVGetUploadContextDelegate, GetUploadContextFuture>(
      [this] {
        // The resume policy is a fixed 1 here, whatever value the create request was given: an
        // upload created with 0 is still asked for with resumePolicy=1.
        return BuildSignedGet(record_, record_.url + "?uploadFileId=" + record_.uploadFileId +
                                           "&familyId=" + record_.familyId +
                                           "&resumePolicy=1&isLog=" + Flag(record_.isLog));
      },
      "OVGetUploadContext", LOG_LEVEL_INFO, RequestLog::kUrlAndHeaders);
}

std::error_code OVGetUploadContextDelegate::ParseResponse() {
  return ParseXmlResult(std::make_shared<NDRESPAR_GETULFILESTATE>(),
                        ParseOVGetUploadContextResponse, "GetUploadContextDelegate",
                        LOG_LEVEL_INFO);
}

// ---- commit ----

OVCommitUploadFile::OVCommitUploadFile(const std::string& familyId, const std::string& reserved,
                                       const std::string& uploadFileId,
                                       const std::string& commitUrl, int32_t opertype,
                                       int32_t isLog)
    : UploadCommitRequestBase(uploadFileId, commitUrl, opertype, isLog) {
  record_.familyId = familyId;
  record_.reserved = reserved;
}

OVCommitUploadFile::~OVCommitUploadFile() = default;

std::shared_ptr<CommitUploadFileFuture> OVCommitUploadFile::Execute() {
  // The commit address is handed in whole, so there is no kPath to sign. AddressRequestUri is
  // passed along as the rule for getting the request URI out of that address, the same one the
  // range PUT uses.
  SignCommit(commitUrl_, AddressRequestUri);
  return SendSigned<OVCommitUploadFileDelegate, CommitUploadFileFuture>(
      [this] {
        // The address is used without adding a query; the ids and the flag travel as headers
        // instead.
        auto request = BuildSignedGet(record_, record_.url);
        request->SetHeader("FamilyId", record_.familyId);
        request->SetHeader("UploadFileId", record_.uploadFileId);
        request->SetHeader("IsLog", Flag(record_.isLog));
        return request;
      },
      "OVCommitUploadFileDelegate", LOG_LEVEL_INFO, RequestLog::kUrlAndHeaders);
}

std::error_code OVCommitUploadFileDelegate::ParseResponse() {
  return ParseXmlResult(std::make_shared<NDRESPAR_COMMITUPLOADFILE>(),
                        ParseOVCommitUploadFileResponse, "OVCommitUploadFileDelegate",
                        LOG_LEVEL_INFO);
}

// ---- small-file address ----

CFMGetUploadSmallFileUrl::CFMGetUploadSmallFileUrl(const std::string& familyId) {
  record_.familyId = familyId;
}

CFMGetUploadSmallFileUrl::~CFMGetUploadSmallFileUrl() = default;

std::shared_ptr<GetUploadSmallFileUrlFuture> CFMGetUploadSmallFileUrl::Execute() {
  SignRecord(record_, GetOrvaneApiHost(), kPath, "GET");
  return SendSigned<CFMGetUploadSmallFileAddrDelegate, GetUploadSmallFileUrlFuture>(
      [this] {
        return BuildSignedGet(record_, record_.url + "?familyId=" + record_.familyId);
      },
      "GetUploadSmallFileUrl", LOG_LEVEL_INFO, RequestLog::kUrlAndHeaders);
}

std::error_code CFMGetUploadSmallFileAddrDelegate::ParseResponse() {
  return ParseXmlResult(std::make_shared<NDRESPAR_GETUPLOADSMALLFILEURL>(),
                        ParseCFMGetUploadSmallFileUrlResponse, "GetUploadSmallFileAddrDelegate",
                        LOG_LEVEL_INFO);
}

// ---- range PUT ----

OVUploadFileData::OVUploadFileData(int fd, const std::string& uploadUrl,
                                   const std::string& familyId, const std::string& reserved,
                                   const std::string& uploadFileId, int64_t startOffset,
                                   int32_t bufferSize, bool isLog)
    : UploadDataRequestBase(fd, uploadUrl, uploadFileId, startOffset, bufferSize) {
  record_.familyId = familyId;
  record_.reserved = reserved;
  record_.isLog = isLog;
  // Fixed at 1, matching the state query, and sent as the ResumePolicy header.
  record_.resumePolicy = 1;
}

OVUploadFileData::~OVUploadFileData() = default;

std::string OVUploadFileData::SignatureUri() const { return AddressRequestUri(record_.url); }

void OVUploadFileData::AddSpaceHeaders(HttpRequest& request) const {
  request.SetHeader("FamilyId", record_.familyId);
  request.SetHeader("UploadFileId", record_.uploadFileId);
  // This class does not fill the range, so it has to be in the record before this hook runs.
  request.SetHeader("Tessel-UploadFileRange", record_.range);
  request.SetHeader("ResumePolicy", std::to_string(record_.resumePolicy));
}

// Looks only at the body, not at the HTTP status. For example, an object whose errorCode is a
// non-empty string becomes a server error, while a missing errorCode, an empty one or the number 5
// all count as success.
std::error_code OVUploadFileDataDelegate::ParseResponse() {
  Json::Value root;
  // The order matters: isObject() must hold before the lookup by name below, because jsoncpp does
  // not allow that on an array or a plain value. An empty or non-JSON body is a normal answer
  // here, not a failure.
  if (body_.empty() || !ParseJsonText(JsonBody(), root) || !root.isObject()) {
    return std::error_code();
  }
  LogDebug(L"OVUploadFileDataDelegate Response body:%ls\n", LoggedBody(body_, LOG_LEVEL_DEBUG).c_str());
  // On a non-const value jsoncpp adds a null member when the name is missing; isString() is then
  // false and the answer succeeds.
  const Json::Value& code = root["errorCode"];
  if (!code.isString() || code.asString().empty()) return std::error_code();
  return MakeServerErrorCode(ServerErrorNameToValue(code.asString()));
}

}  // namespace eRestAPI
