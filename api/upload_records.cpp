/*
 * Carries a resumable file upload from the local descriptor to the commit answer. Building a data
 * request positions the descriptor and works out the range; Execute then signs the record, ends
 * early when there is nothing valid to send, and otherwise starts a PUT whose delegate reports
 * progress and logs the answer. Commit requests sign their own record and use a longer inactivity
 * timeout, and the commit answer is read from XML into a FILE_INFO. Request outcomes reach the
 * caller through a future, whereas the XML reader puts its failures in the record's errorValue.
 */
#include "api/upload_records.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "api/file_data_entity.h"
#include "core/env.h"
#include "core/log.h"
#include "core/log_mask.h"
#include "core/strutil.h"
#include "net/curl_client.h"
#include "net/error.h"
#include "net/response_parse.h"
#include "net/session.h"
#include "net/sign.h"

// The request and answer records of one operation pass the same operation code to their bases, so
// a changed code has to change in both.
NDREQPAR_GETULFILESTATE::NDREQPAR_GETULFILESTATE() : NDREQPAR_SIGNED(kOpGetUploadFileState) {}
NDREQPAR_GETULFILESTATE::~NDREQPAR_GETULFILESTATE() = default;
NDRESPAR_GETULFILESTATE::NDRESPAR_GETULFILESTATE() : NDRESPAR_BASE(kOpGetUploadFileState) {}
NDRESPAR_GETULFILESTATE::~NDRESPAR_GETULFILESTATE() = default;
NDREQPAR_COMMITUPLOADFILE::NDREQPAR_COMMITUPLOADFILE() : NDREQPAR_SIGNED(kOpCommitUploadFile) {}
NDREQPAR_COMMITUPLOADFILE::~NDREQPAR_COMMITUPLOADFILE() = default;
NDRESPAR_COMMITUPLOADFILE::NDRESPAR_COMMITUPLOADFILE() : NDRESPAR_BASE(kOpCommitUploadFile) {}
NDRESPAR_COMMITUPLOADFILE::~NDRESPAR_COMMITUPLOADFILE() = default;
NDREQPAR_UPLOADFILEDATA::NDREQPAR_UPLOADFILEDATA() : NDREQPAR_SIGNED(kOpUploadFileData) {}
NDREQPAR_UPLOADFILEDATA::~NDREQPAR_UPLOADFILEDATA() = default;
NDRESPAR_UPLOADFILEDATA::NDRESPAR_UPLOADFILEDATA() : NDRESPAR_BASE(kOpUploadFileData) {}
NDRESPAR_UPLOADFILEDATA::~NDRESPAR_UPLOADFILEDATA() = default;

// pugixml returns a null node for a missing child and an empty string for its text, so a null
// parent is fine here too.
std::string XmlChildText(const pugi::xml_node& node, const char* name) {
  return node.child(name).text().get();
}

// Parsing stops at the first character that is not a digit: "12ab" gives 12, and " 12" gives 0
// because leading blanks are not skipped.
int64_t XmlChildInt64(const pugi::xml_node& node, const char* name) {
  std::string text = XmlChildText(node, name);
  const char* p = text.c_str();
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  // Digits add up in an unsigned value because too many of them then wrap, where signed overflow
  // would be undefined. For "-12" the value goes 1, 12, and the unsigned 0 - 12 converts to -12.
  uint64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + static_cast<uint64_t>(*p - '0');
  }
  return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
}

// The returned code is empty on every path; callers have to look at record.errorValue to learn of
// a failure.
std::error_code ParseCommitUploadFileResponse(NDRESPAR_COMMITUPLOADFILE& record,
                                              const pugi::xml_document& doc) {
  ParseXmlResponseError(record, doc);
  // An error already in the record is kept, so the field checks below cannot replace it with
  // ND_ERR_BAD_RESPONSE.
  if (record.errorValue != 0) return std::error_code();
  pugi::xml_node file = doc.child("file");
  FILE_INFO& info = record.fileInfo;
  info.id = XmlChildText(file, "id");
  info.name = XmlChildText(file, "name");
  info.size = XmlChildInt64(file, "size");
  info.md5 = XmlChildText(file, "md5");
  info.createDate = XmlChildText(file, "createDate");
  info.rev = XmlChildInt64(file, "rev");
  if (info.rev == 0 || info.id.empty() || (info.size != 0 && info.md5.empty())) {
    record.errorValue = ND_ERR_BAD_RESPONSE;
  }
  return std::error_code();
}

std::string AddressRequestUri(const std::string& address) {
  size_t scheme = address.find("//");
  if (scheme == std::string::npos) return std::string();
  size_t slash = address.find('/', scheme + 2);
  if (slash == std::string::npos) return std::string();
  return address.substr(slash);
}

// The slash is kept and a query stays attached: "/a/b?x=1" gives "/b?x=1". A "/" inside the query
// would count as the last one.
std::string AddressLastSegment(const std::string& address) {
  size_t slash = address.rfind('/');
  if (slash == std::string::npos) return std::string();
  return address.substr(slash);
}

int64_t OpenUploadSource(int fd, int64_t startOffset) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return -1;
  // An offset outside the file skips the seek but still returns the size, so
  // CompleteIfNothingToSend can report a bad resume instead of a file access error.
  if (startOffset >= 0 && startOffset <= st.st_size &&
      ::lseek(fd, static_cast<off_t>(startOffset), SEEK_SET) < 0) {
    return -1;
  }
  return st.st_size;
}

bool CompleteIfNothingToSend(const std::shared_ptr<eRestAPI::RequestFutureBase>& future,
                             int64_t fileSize, int64_t startOffset, bool sendEmptyFile,
                             const char* logName, const std::string& id) {
  // This has to come first: with a size of -1, an offset of 0 would otherwise count as lying past
  // the end.
  if (fileSize < 0) {
    future->Complete(MakeServerErrorCode(ND_ERR_FILE_ACCESS));
    return true;
  }
  // An offset the file does not have can only come from a confused answer:
  // sending from there would corrupt the upload.
  if (startOffset < 0 || startOffset > fileSize) {
    LogInfo(L"%hs,id:%ls, start offset %lld outside the file (%lld bytes)\n", logName,
            Utf8ToWide(id).c_str(), static_cast<long long>(startOffset),
            static_cast<long long>(fileSize));
    future->Complete(MakeServerErrorCode(ND_ERR_BAD_RESUME));
    return true;
  }
  // With 100 bytes, offset 100 completes with success and offset 40 goes on to the transfer.
  // Offset 0 of an empty file goes on only when sendEmptyFile is set.
  if (startOffset == fileSize && !(sendEmptyFile && fileSize == 0)) {
    future->Complete(std::error_code());
    return true;
  }
  return false;
}

void SetInactivityTimeout(const HttpRequestHandlePtr& handle, int32_t inactivityMs) {
  if (!handle) return;
  // The cast also gives null when the stored object has another type; a new ConnectionParams is
  // then set under the handle's parameters. An existing one is changed in place, keeping its other
  // settings.
  auto params = std::dynamic_pointer_cast<ConnectionParams>(
      FindHttpParams(handle->GetParams(), ConnectionParams::kName));
  if (!params) {
    params = std::make_shared<ConnectionParams>();
    SetHttpParams(handle->GetParams(), params);
  }
  params->inactivity_timeout_ms = inactivityMs;
}

namespace eRestAPI {

// ---- UploadCommitRequestBase ----

UploadCommitRequestBase::UploadCommitRequestBase(const std::string& uploadFileId,
                                                 const std::string& commitUrl, int32_t opertype,
                                                 int32_t isLog)
    : commitUrl_(commitUrl) {
  record_.uploadFileId = uploadFileId;
  record_.opertype = opertype;
  record_.isLog = isLog != 0;
}

UploadCommitRequestBase::~UploadCommitRequestBase() = default;

HttpRequestHandlePtr UploadCommitRequestBase::CreateHttpRequest(
    const std::shared_ptr<HttpRequest>& request) {
  HttpRequestHandlePtr handle = SessionRequestBase::CreateHttpRequest(request);
  SetInactivityTimeout(handle, kCommitInactivityMs);
  return handle;
}

// Fills the record only and sends nothing. The date is stored before signing because the signature
// covers that same string; formatting it again for the request could give a different one. Without
// a session the key is empty.
void UploadCommitRequestBase::SignCommit(const std::string& url,
                                         std::string (*signedPart)(const std::string&)) {
  record_.url = url;
  std::shared_ptr<Session> session = GetSession();
  record_.sessionKey = session ? session->GetSessionKey() : std::string();
  record_.Date = FormatHttpDate();
  record_.Signature = SignSessionRequest(session, "POST", signedPart(url), record_.Date);
}

// ---- UploadDataRequestBase ----

UploadDataRequestBase::UploadDataRequestBase(int fd, const std::string& uploadUrl,
                                             const std::string& uploadFileId,
                                             int64_t startOffset, int32_t bufferSize)
    : fd_(fd), startOffset_(startOffset), fileSize_(OpenUploadSource(fd, startOffset)) {
  // Placeholder
  record_.url = uploadUrl;
  record_.uploadFileId = uploadFileId;
  record_.range = "bytes=" + std::to_string(startOffset) + "-";
  record_.contentLength = fileSize_ >= 0 ? fileSize_ - startOffset : 0;
  record_.bufferSize = bufferSize;
}

UploadDataRequestBase::~UploadDataRequestBase() = default;

std::shared_ptr<UploadFileDataFuture> UploadDataRequestBase::Execute() {
  std::shared_ptr<Session> session = GetSession();
  record_.sessionKey = session ? session->GetSessionKey() : std::string();
  record_.Date = FormatHttpDate();
  record_.Signature = SignSessionRequest(session, "PUT", SignatureUri(), record_.Date);

  auto future = std::make_shared<UploadFileDataFuture>();
  // The session check runs first, so its error wins over a file problem. Passing false for
  // sendEmptyFile means an empty file ends in success without a PUT.
  if (CompleteIfSessionInvalid(future) ||
      CompleteIfNothingToSend(future, fileSize_, startOffset_, false, LogName(),
                              record_.uploadFileId)) {
    return future;
  }

  // The file is read in blocks of the request's block length.
  auto entity = std::make_shared<FileDataEntity>(fd_, record_.bufferSize);
  auto request = std::make_shared<HttpRequest>(
      HttpRequest::PUT,
      IsAboveMinTransferSize(false, static_cast<uint64_t>(record_.contentLength)) ? 1 : 0, 1,
      record_.bufferSize);
  // The client query goes onto a copy, so record_.url stays as given and a second call does not
  // append it twice.
  std::string url = record_.url;
  AppendClientQuery(url);
  request->SetUrl(url);
  AddSessionHeaders(request->GetHeaders(), record_.sessionKey, record_.Signature, record_.Date);
  AddSpaceHeaders(*request);
  request->SetContentType(entity->GetContentType());
  request->SetEntity(entity);

  HttpRequestHandlePtr handle = CreateHandleOrComplete(future, request);
  if (!handle) return future;
  LogInfo(L"%hs,id:%ls, range:%ls, contentLength:%lld, Request Url:%ls,Data length:%d\n",
          LogName(), Utf8ToWide(record_.uploadFileId).c_str(), Utf8ToWide(record_.range).c_str(),
          static_cast<long long>(record_.contentLength),
          LoggedUrl(request->GetUrl()).c_str(),
          record_.bufferSize);
  LogHttpHeaders(&request->GetHeaders().GetHeaders(), false);
  StartTransfer(future, handle, MakeDelegate(future));
  return future;
}

// ---- UploadDataDelegateBase ----

UploadDataDelegateBase::UploadDataDelegateBase(std::shared_ptr<RequestFutureBase> future,
                                               int64_t startOffset, int64_t total,
                                               std::weak_ptr<UploadDataRequestBase> request,
                                               const char* responseLogName,
                                               const char* bodyLogName)
    : TransferDelegateBase(std::move(future), Direction::kSend, std::move(request), startOffset),
      total_(total),
      responseLogName_(responseLogName),
      bodyLogName_(bodyLogName) {}

UploadDataDelegateBase::~UploadDataDelegateBase() = default;

// The total is the whole file's size, not the remaining contentLength, so a resumed upload is
// measured against the full file.
void UploadDataDelegateBase::DidSendEntityContent(const HttpRequestHandlePtr& handle,
                                                  const std::shared_ptr<HttpEntityContent>&,
                                                  int64_t count) {
  ReportProgress(Advance(handle, count), total_);
}

void UploadDataDelegateBase::ReceiveResponse(const HttpRequestHandlePtr& handle,
                                             const std::shared_ptr<HttpResponse>& response) {
  TransferDelegateBase::ReceiveResponse(handle, response);
  std::string url = response ? response->GetUrl() : std::string();
  // A missing response still sets an empty address on the future and is logged with status 0.
  if (future_) future_->SetResponseUrl(url);
  LogInfo(L"%hs ReceiveResponse,url:\"%ls\", Status Code:%d\n", responseLogName_,
          LoggedUrl(url).c_str(), response ? response->GetStatusCode() : 0);
  if (response) LogHttpHeaders(&response->GetHeaders().GetHeaders(), true);
}

int64_t UploadDataDelegateBase::DidReceiveEntityContent(
    const HttpRequestHandlePtr& handle, const std::shared_ptr<HttpEntityContent>& entity) {
  // The available length is read before the base call, which may consume content; the body is
  // logged afterwards so that it includes what was just received.
  int64_t available = entity ? entity->GetAvailableLength() : 0;
  int64_t taken = TransferDelegateBase::DidReceiveEntityContent(handle, entity);
  LogInfo(L"%hs DidReceiveEntityContent,availablelength:%lld, receive:%d, all content:%ls\n",
          bodyLogName_, static_cast<long long>(available), static_cast<int>(taken),
          LoggedBody(body_, LOG_LEVEL_INFO).c_str());
  return taken;
}

void UploadDataDelegateBase::DidFinishLoading(const HttpRequestHandlePtr& handle,
                                              const HttpResult& result) {
  std::shared_ptr<HttpRequest> request = handle ? handle->GetRequest() : nullptr;
  LogDebug(L"\"%ls\" DidFinishLoading\n",
           LoggedUrl(request ? request->GetUrl() : std::string()).c_str());
  TransferDelegateBase::DidFinishLoading(handle, result);
}

}  // namespace eRestAPI
