/*
 * Uploads a local file to the personal space in one of two ways. The stepwise way creates an
 * upload, queries its state, sends data with a range PUT and commits, with uploadFileId linking
 * the steps. The small-file way sends everything in one PUT, whose answer is parsed as a commit
 * answer. Create, status and commit sign their record and leave sending to SendSigned; the
 * small-file PUT signs, builds and starts its own request. Delegates parse the answers, and the
 * small-file one also reports progress.
 */
#include "api/personal_upload.h"

#include <sys/stat.h>
#include <unistd.h>

#include "api/file_data_entity.h"
#include "api/upload_steps.h"
#include "core/env.h"
#include "core/log.h"
#include "core/log_mask.h"
#include "core/strutil.h"
#include "net/curl_client.h"
#include "net/error.h"
#include "net/response_parse.h"
#include "net/session.h"
#include "net/sign.h"

NDREQPAR_CREATEULFILE::NDREQPAR_CREATEULFILE() : NDREQPAR_SIGNED(kOpCreateUploadFile) {}
NDREQPAR_CREATEULFILE::~NDREQPAR_CREATEULFILE() = default;
NDRESPAR_CREATEULFILE::NDRESPAR_CREATEULFILE() : NDRESPAR_BASE(kOpCreateUploadFile) {}
NDRESPAR_CREATEULFILE::~NDRESPAR_CREATEULFILE() = default;
NDREQPAR_UPLOADSMALLFILE::NDREQPAR_UPLOADSMALLFILE() : NDREQPAR_BASE(kOpUploadSmallFile) {}
NDREQPAR_UPLOADSMALLFILE::~NDREQPAR_UPLOADSMALLFILE() = default;

namespace {

// 180000 ms is three minutes. It limits inactivity, not the total time, so a slow upload that
// keeps moving is not cut off.
constexpr int32_t kSmallFileInactivityMs = 180000;

}  // namespace

std::error_code ParseCreateUploadFileResponse(NDRESPAR_CREATEULFILE& record,
                                              const pugi::xml_document& doc) {
  // Create and status answers share one parser, so a change to it affects both.
  return uploadsteps::ParseUploadFileAnswer(record, doc, uploadsteps::DataExists::kOnlyOne);
}

std::error_code ParseGetUploadContextResponse(NDRESPAR_GETULFILESTATE& record,
                                              const pugi::xml_document& doc) {
  // Differs from the create answer only by the extra "size" argument.
  return uploadsteps::ParseUploadFileAnswer(record, doc, uploadsteps::DataExists::kOnlyOne,
                                            "size");
}

std::error_code ParseUploadSmallFileResponse(NDRESPAR_COMMITUPLOADFILE& record,
                                             const pugi::xml_document& doc) {
  // The small-file answer has the form of a commit answer, so it shares that parser and record
  // type.
  return ParseCommitUploadFileResponse(record, doc);
}

std::string BuildCommitUploadFileUrl(const std::string& address, const std::string& uploadFileId,
                                     int32_t opertype, bool isLog) {
  // Without an address from the service the commit goes to the transfer host under the class's own
  // path.
  std::string url = address.empty()
                        ? GetApiTransferHost() + eRestAPI::CommitUploadFile::kPath
                        : address;
  // The address may already have a query: "h/c?x=1" is continued with "&uploadFileId=7", while
  // "h/c" gets "?uploadFileId=7".
  url += url.find('?') == std::string::npos ? "?" : "&";
  url += "uploadFileId=" + uploadFileId + "&opertype=" + std::to_string(opertype) +
         "&isLog=" + (isLog ? "1" : "0");
  return url;
}

namespace eRestAPI {

// ---- create ----

CreateUploadFile::CreateUploadFile(const std::string& parentFolderId,
                                   const std::string& baseFileId, const std::string& fileName,
                                   int64_t size, const std::string& lastWrite,
                                   const std::string& md5, const std::string& localPath,
                                   int32_t opertype, int32_t flag) {
  // The values are stored as given; the encoding that the URL needs is done in Execute.
  record_.parentFolderId = parentFolderId;
  record_.baseFileId = baseFileId;
  record_.fileName = fileName;
  record_.size = size;
  record_.lastWrite = lastWrite;
  record_.md5 = md5;
  record_.localPath = localPath;
  record_.opertype = opertype;
  record_.flag = flag;
}

CreateUploadFile::~CreateUploadFile() = default;

std::shared_ptr<CreateUploadFileFuture> CreateUploadFile::Execute() {
  // Signing fills what the lambda below reads from record_, so it has to happen before SendSigned
  // is called.
  SignRecord(record_, GetApiHost(), kPath, "POST");
  return SendSigned<CreateUploadFileDelegate, CreateUploadFileFuture>(
      [this] {
        // The name, the last-write time and the local path are encoded because they may hold
        // spaces, "&" or other characters with a meaning in a URL. Ids, digest and numbers are
        // inserted unchanged.
        return BuildSignedRequest(
            HttpRequest::POST, record_,
            record_.url + "?parentFolderId=" + record_.parentFolderId +
                "&baseFileId=" + record_.baseFileId + "&fileName=" + UrlEncode(record_.fileName) +
                "&size=" + std::to_string(record_.size) + "&md5=" + record_.md5 +
                "&lastWrite=" + UrlEncode(record_.lastWrite) +
                "&localPath=" + UrlEncode(record_.localPath) +
                "&opertype=" + std::to_string(record_.opertype) +
                "&flag=" + std::to_string(record_.flag));
      },
      "CreateUploadFile", LOG_LEVEL_INFO, RequestLog::kUrlAndHeaders);
}

std::error_code CreateUploadFileDelegate::ParseResponse() {
  return ParseXmlResult(std::make_shared<NDRESPAR_CREATEULFILE>(), ParseCreateUploadFileResponse,
                        "CreateUploadFile", LOG_LEVEL_INFO);
}

// ---- status ----

GetUploadContext::GetUploadContext(const std::string& uploadFileId) {
  record_.uploadFileId = uploadFileId;
}

GetUploadContext::~GetUploadContext() = default;

std::shared_ptr<GetUploadContextFuture> GetUploadContext::Execute() {
  // The verb is part of the signing call and must stay GET as long as the request is built with
  // BuildSignedGet.
  SignRecord(record_, GetApiHost(), kPath, "GET");
  return SendSigned<GetUploadContextDelegate, GetUploadContextFuture>(
      [this] {
        return BuildSignedGet(record_, record_.url + "?uploadFileId=" + record_.uploadFileId);
      },
      "GetUploadContext", LOG_LEVEL_INFO, RequestLog::kUrlAndHeaders);
}

std::error_code GetUploadContextDelegate::ParseResponse() {
  return ParseXmlResult(std::make_shared<NDRESPAR_GETULFILESTATE>(),
                        ParseGetUploadContextResponse, "GetUploadContextDelegate",
                        LOG_LEVEL_INFO);
}

// ---- commit ----

CommitUploadFile::CommitUploadFile(const std::string& uploadFileId, const std::string& commitUrl,
                                   int32_t opertype, int32_t isLog)
    : UploadCommitRequestBase(uploadFileId, commitUrl, opertype, isLog) {}

CommitUploadFile::~CommitUploadFile() = default;

std::shared_ptr<CommitUploadFileFuture> CommitUploadFile::Execute() {
  // When no commit URL was given, the default address is spelled out here for signing. It has to
  // match the fallback in BuildCommitUploadFileUrl, or the signed address and the one used could
  // differ.
  SignCommit(commitUrl_.empty() ? GetApiTransferHost() + kPath : commitUrl_, AddressLastSegment);
  return SendSigned<CommitUploadFileDelegate, CommitUploadFileFuture>(
      [this] {
        // isLog is an int32_t in the constructor but a bool here, so a value other than 0 is sent
        // as 1.
        return BuildSignedRequest(HttpRequest::POST, record_,
                                  BuildCommitUploadFileUrl(record_.url, record_.uploadFileId,
                                                           record_.opertype, record_.isLog));
      },
      "CommitUploadFile", LOG_LEVEL_INFO, RequestLog::kUrlAndHeaders);
}

std::error_code CommitUploadFileDelegate::ParseResponse() {
  return ParseXmlResult(std::make_shared<NDRESPAR_COMMITUPLOADFILE>(),
                        ParseCommitUploadFileResponse, "CommitUploadFile", LOG_LEVEL_INFO);
}

// ---- range PUT ----

UploadFileData::UploadFileData(int fd, const std::string& uploadUrl,
                               const std::string& uploadFileId, int64_t startOffset,
                               int32_t bufferSize)
    : UploadDataRequestBase(fd, uploadUrl, uploadFileId, startOffset, bufferSize) {}

UploadFileData::~UploadFileData() = default;

void UploadFileData::AddSpaceHeaders(HttpRequest& request) const {
  // The body of the PUT is file data alone, so the upload it belongs to and its byte range travel
  // as headers.
  request.SetHeader("Tessel-UploadFileId", record_.uploadFileId);
  request.SetHeader("Tessel-UploadFileRange", record_.range);
}

std::error_code UploadFileDataDelegate::ParseResponse() {
  pugi::xml_document doc;
  // An empty body, or one that is not XML, carries no error to report and counts as no error at
  // this point.
  if (body_.empty() || !ParseXmlText(body_, doc)) return std::error_code();
  int32_t value = 0;
  std::string message;
  // The number and the message are needed only as output arguments; the error_code alone is passed
  // on.
  std::error_code error = ParseXmlErrorBody(doc, value, message);
  LogDebug(L"UploadFileData Response body:%ls\n", LoggedBody(body_, LOG_LEVEL_DEBUG).c_str());
  return error;
}

// ---- small-file PUT ----

UploadSmallFile::UploadSmallFile(int fd, const std::string& parentFolderId,
                                 const std::string& baseFileId, const std::string& fileName,
                                 int64_t size, const std::string& md5,
                                 const std::string& uploadUrl, int32_t opertype,
                                 int64_t startOffset)
    : fd_(fd), startOffset_(startOffset), fileSize_(OpenUploadSource(fd, startOffset)) {
  // fileSize_ has already been set in the initializer list from OpenUploadSource; the test below
  // treats a negative value as no size.
  record_.url = uploadUrl;
  record_.parentFolderId = parentFolderId;
  record_.baseFileId = baseFileId;
  record_.fileName = fileName;
  record_.md5 = md5;
  record_.opertype = opertype;
  // The announced size lasts only if the file's own size is unknown. For a file of 1000 bytes and
  // a start offset of 200, the record ends up with 800.
  record_.size = size;
  // The length actually sent, whatever the caller announced.
  if (fileSize_ >= 0) record_.size = fileSize_ - startOffset;
}

UploadSmallFile::~UploadSmallFile() = default;

std::shared_ptr<CommitUploadFileFuture> UploadSmallFile::Execute() {
  // This record derives from NDREQPAR_BASE, not from NDREQPAR_SIGNED, so its key, date and
  // signature are filled in by hand. A null session gives an empty key here, and the session check
  // follows below.
  std::shared_ptr<Session> session = GetSession();
  record_.sessionKey = session ? session->GetSessionKey() : std::string();
  // The date is stored before signing because the same string goes into both the signature and the
  // request headers; formatting it twice could give two different values.
  record_.Date = FormatHttpDate();
  record_.Signature =
      SignSessionRequest(session, "PUT", AddressLastSegment(record_.url), record_.Date);
  auto future = std::make_shared<CommitUploadFileFuture>();
  // An empty file is still sent: the answer is its record.
  if (CompleteIfSessionInvalid(future) ||
      CompleteIfNothingToSend(future, fileSize_, startOffset_, true, "UploadSmallFile",
                              record_.fileName)) {
    // One of the two checks has taken care of the future, and no entity or request is created.
    return future;
  }
  // The entity reads from the descriptor's current position to the end and does not own it. The
  // caller must keep it open, and leave its position alone, until the transfer is over.
  auto entity = std::make_shared<SmallFileDataEntity>(fd_);
  auto request = std::make_shared<HttpRequest>(
      HttpRequest::PUT, IsAboveMinTransferSize(false, static_cast<uint64_t>(record_.size)) ? 1 : 0,
      1, HttpRequest::kDefaultBufferSize);
  // Works on a copy, so the client query is not added to record_.url and does not pile up if
  // Execute runs again.
  std::string url = record_.url;
  AppendClientQuery(url);
  request->SetUrl(url);
  AddSessionHeaders(request->GetHeaders(), record_.sessionKey, record_.Signature, record_.Date);
  // The body holds the file's bytes and nothing else, so the parameters that create puts in its
  // query are sent as headers here.
  request->SetHeader("Tessel-ParentFolderId", record_.parentFolderId);
  request->SetHeader("Tessel-BaseFileId", record_.baseFileId);
  request->SetHeader("Tessel-FileMD5", record_.md5);
  // Must equal the number of bytes the entity delivers, which is why the constructor replaced the
  // announced size with the measured one.
  request->SetHeader("Content-Length", std::to_string(static_cast<uint64_t>(record_.size)));
  // Encoded because a header value cannot hold line breaks and is not dependable for characters
  // outside ASCII.
  request->SetHeader("Tessel-FileName", UrlEncode(record_.fileName));
  // For other values of opertype the header is left out.
  if (record_.opertype == 3) request->SetHeader("opertype", "3");
  request->SetContentType(entity->GetContentType());
  request->SetEntity(entity);

  HttpRequestHandlePtr handle = CreateHandleOrComplete(future, request);
  // Without a handle there is nothing to start; the future is returned as CreateHandleOrComplete
  // left it.
  if (!handle) return future;
  // Set before StartTransfer, so the limit is in place when the transfer begins.
  SetInactivityTimeout(handle, kSmallFileInactivityMs);
  LogRequestUrl("UploadSmallFile", request->GetUrl(), LOG_LEVEL_INFO);
  LogHttpHeaders(&request->GetHeaders().GetHeaders(), false);
  // The delegate takes the request as a weak_ptr, so it does not keep the request object alive.
  StartTransfer(future, handle,
                std::make_shared<UploadSmallFileDelegate>(future, startOffset_, fileSize_,
                                                          SelfOf<UploadSmallFile>(this)));
  return future;
}

// total is the size of the whole file, not the length sent: for 1000 bytes from offset 200 it is
// 1000. The base class gets the start offset along with it.
UploadSmallFileDelegate::UploadSmallFileDelegate(std::shared_ptr<RequestFutureBase> future,
                                                 int64_t startOffset, int64_t total,
                                                 std::weak_ptr<UploadSmallFile> request)
    : TransferDelegateBase(std::move(future), Direction::kSend, std::move(request), startOffset),
      total_(total) {}

UploadSmallFileDelegate::~UploadSmallFileDelegate() = default;

void UploadSmallFileDelegate::ReceiveResponse(const HttpRequestHandlePtr& handle,
                                              const std::shared_ptr<HttpResponse>& response) {
  TransferDelegateBase::ReceiveResponse(handle, response);
  // The flag is true for response headers, where the request side passes false. A missing response
  // is skipped here but still reaches the base class.
  if (response) LogHttpHeaders(&response->GetHeaders().GetHeaders(), true);
}

void UploadSmallFileDelegate::DidSendEntityContent(const HttpRequestHandlePtr& handle,
                                                   const std::shared_ptr<HttpEntityContent>&,
                                                   int64_t count) {
  // count is the size of the latest step, not a running total. It is added to the speed
  // measurement, and Advance turns it into the position that is reported against total_.
  speed_.AddBytes(static_cast<uint64_t>(count));
  ReportProgress(Advance(handle, count), total_);
}

std::error_code UploadSmallFileDelegate::ParseResponse() {
  // Produces a commit record, which is why Execute returns a CommitUploadFileFuture; the two types
  // must stay the same.
  return ParseXmlResult(std::make_shared<NDRESPAR_COMMITUPLOADFILE>(),
                        ParseUploadSmallFileResponse, "UploadSmallFile", LOG_LEVEL_INFO);
}

}  // namespace eRestAPI
