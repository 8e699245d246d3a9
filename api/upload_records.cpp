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
#include "net/trans_stat.h"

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

std::string XmlChildText(const pugi::xml_node& node, const char* name) {
  return node.child(name).text().get();
}

int64_t XmlChildInt64(const pugi::xml_node& node, const char* name) {
  std::string text = XmlChildText(node, name);
  const char* p = text.c_str();
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  uint64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + static_cast<uint64_t>(*p - '0');
  }
  return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
}

std::error_code ParseCommitUploadFileResponse(NDRESPAR_COMMITUPLOADFILE& record,
                                              const pugi::xml_document& doc) {
  ParseXmlResponseError(record, doc);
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

std::string AddressLastSegment(const std::string& address) {
  size_t slash = address.rfind('/');
  if (slash == std::string::npos) return std::string();
  return address.substr(slash);
}

void SetInactivityTimeout(const HttpRequestHandlePtr& handle, int32_t inactivityMs) {
  if (!handle) return;
  auto params = std::dynamic_pointer_cast<ConnectionParams>(
      FindHttpParams(handle->GetParams(), ConnectionParams::kName));
  if (!params) {
    params = std::make_shared<ConnectionParams>();
    SetHttpParams(handle->GetParams(), params);
  }
  params->inactivity_timeout_ms = inactivityMs;
}

namespace eRestAPI {

// ---- UploadDataRequestBase ----

UploadDataRequestBase::UploadDataRequestBase(int fd, const std::string& uploadUrl,
                                             const std::string& uploadFileId,
                                             int64_t startOffset, int32_t bufferSize)
    : fd_(fd), startOffset_(startOffset), transferBase_(startOffset) {
  record_.url = uploadUrl;
  record_.uploadFileId = uploadFileId;
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0) {
    fileSize_ = st.st_size;
    if (startOffset >= 0 && startOffset <= fileSize_ &&
        ::lseek(fd, static_cast<off_t>(startOffset), SEEK_SET) < 0) {
      fileSize_ = -1;
    }
  }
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
  if (CompleteIfSessionInvalid(future)) {
    return future;
  }
  if (fileSize_ < 0) {
    future->Complete(MakeServerErrorCode(ND_ERR_FILE_ACCESS));
    return future;
  }
  // An offset the file does not have can only come from a confused answer:
  // sending from there would corrupt the upload.
  if (startOffset_ < 0 || startOffset_ > fileSize_) {
    LogInfo(L"%hs,id:%ls, start offset %lld outside the file (%lld bytes)\n", LogName(),
            Utf8ToWide(record_.uploadFileId).c_str(), static_cast<long long>(startOffset_),
            static_cast<long long>(fileSize_));
    future->Complete(MakeServerErrorCode(ND_ERR_BAD_RESUME));
    return future;
  }
  if (startOffset_ == fileSize_) {
    future->Complete(std::error_code());
    return future;
  }

  auto entity = std::make_shared<FileDataEntity>(fd_);
  auto request = std::make_shared<HttpRequest>(
      HttpRequest::PUT,
      IsAboveMinTransferSize(false, static_cast<uint64_t>(record_.contentLength)) ? 1 : 0, 1,
      record_.bufferSize);
  std::string url = record_.url;
  AppendClientQuery(url);
  request->SetUrl(url);
  AddSessionHeaders(request->GetHeaders(), record_.sessionKey, record_.Signature, record_.Date);
  AddSpaceHeaders(*request);
  request->SetContentType(entity->GetContentType());
  request->SetEntity(entity);

  HttpRequestHandlePtr handle = CreateHttpRequest(request);
  if (!handle) {
    future->Complete(std::error_code(-1, std::generic_category()));
    return future;
  }
  LogInfo(L"%hs,id:%ls, range:%ls, contentLength:%lld, Request Url:%ls,Data length:%d\n",
          LogName(), Utf8ToWide(record_.uploadFileId).c_str(), Utf8ToWide(record_.range).c_str(),
          static_cast<long long>(record_.contentLength),
          Utf8ToWide(MaskSessionSecrets(request->GetUrl())).c_str(),
          record_.bufferSize);
  LogHttpHeaders(&request->GetHeaders().GetHeaders(), false);
  future->SetHttpHandle(handle);
  std::shared_ptr<UploadDataDelegateBase> delegate = MakeDelegate(future);
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    handle_ = handle;
    delegate_ = delegate;
  }
  std::error_code error = Start(handle, delegate);
  if (error) {
    future->Complete(error);
    handle->SetDelegate(nullptr);
  }
  return future;
}

uint64_t UploadDataRequestBase::GetTransferredSize() const {
  std::shared_ptr<UploadDataDelegateBase> delegate;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    delegate = delegate_;
  }
  if (!delegate) return 0;
  int64_t position = delegate->GetSentPosition();
  return position > 0 ? static_cast<uint64_t>(position) : 0;
}

void UploadDataRequestBase::UpdateCurlInfo(int64_t bytes) {
  HttpRequestHandlePtr handle;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    handle = handle_;
  }
  if (handle) {
    CurlInfoCollection::Get().UpdateTransferInfo(handle.get(), static_cast<double>(bytes), 0,
                                                 true);
  }
}

void UploadDataRequestBase::SetProgressObserver(
    const std::shared_ptr<TransferProgressObserver>& observer) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  observer_ = observer;
}

std::weak_ptr<TransferProgressObserver> UploadDataRequestBase::GetProgressObserver() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return observer_;
}

bool UploadDataRequestBase::IsSpeedLimited() const {
  HttpRequestHandlePtr handle;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    handle = handle_;
  }
  auto curl = std::dynamic_pointer_cast<CurlHandle>(handle);
  return curl ? curl->IsSpeedLimited() : false;
}

// ---- UploadDataDelegateBase ----

UploadDataDelegateBase::UploadDataDelegateBase(std::shared_ptr<RequestFutureBase> future,
                                               int64_t startOffset, int64_t total, int fd,
                                               std::weak_ptr<UploadDataRequestBase> request)
    : HttpCodeRequestDelegateBase(std::move(future)),
      fd_(fd),
      sent_(startOffset),
      total_(total),
      request_(std::move(request)) {}

UploadDataDelegateBase::~UploadDataDelegateBase() = default;

int64_t UploadDataDelegateBase::GetSentPosition() const {
  std::lock_guard<std::recursive_mutex> lock(sentMutex_);
  return sent_;
}

void UploadDataDelegateBase::DidSendEntityContent(const HttpRequestHandlePtr& handle,
                                                  const std::shared_ptr<HttpEntityContent>&,
                                                  int64_t count) {
  int64_t position = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(sentMutex_);
    sent_ += count;
    position = sent_;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(handleMutex_);
    handle_ = handle.get();
  }
  std::shared_ptr<UploadDataRequestBase> request = request_.lock();
  if (!request) return;
  std::shared_ptr<TransferProgressObserver> observer = request->GetProgressObserver().lock();
  if (observer) {
    observer->OnTransferProgress(request, position, total_, 0);
  }
}

void UploadDataDelegateBase::ReceiveResponseLogged(const HttpRequestHandlePtr& handle,
                                                   const std::shared_ptr<HttpResponse>& response,
                                                   const char* logName) {
  UploadDataDelegateBase::ReceiveResponse(handle, response);
  std::string url = response ? response->GetUrl() : std::string();
  if (future_) future_->SetResponseUrl(url);
  LogInfo(L"%hs ReceiveResponse,url:\"%ls\", Status Code:%d\n", logName,
          Utf8ToWide(MaskSessionSecrets(url)).c_str(),
          response ? response->GetStatusCode() : 0);
  if (response) LogHttpHeaders(&response->GetHeaders().GetHeaders(), true);
}

int64_t UploadDataDelegateBase::DidReceiveEntityContentLogged(
    const HttpRequestHandlePtr& handle, const std::shared_ptr<HttpEntityContent>& entity,
    const char* logName) {
  int64_t available = entity ? entity->GetAvailableLength() : 0;
  int64_t taken = UploadDataDelegateBase::DidReceiveEntityContent(handle, entity);
  LogInfo(L"%hs DidReceiveEntityContent,availablelength:%lld, receive:%d, all content:%ls\n",
          logName, static_cast<long long>(available), static_cast<int>(taken),
          Utf8ToWide(body_).c_str());
  return taken;
}

void UploadDataDelegateBase::DidFinishLoading(const HttpRequestHandlePtr& handle,
                                              const HttpResult& result) {
  std::shared_ptr<HttpRequest> request = handle ? handle->GetRequest() : nullptr;
  LogDebug(L"\"%ls\" DidFinishLoading\n",
           Utf8ToWide(request ? request->GetUrl() : std::string()).c_str());
  HttpCodeRequestDelegateBase::DidFinishLoading(handle, result);
  std::lock_guard<std::recursive_mutex> lock(handleMutex_);
  if (handle_) {
    CurlInfoCollection::Get().RemoveTransferInfo(handle_);
    handle_ = nullptr;
  }
}

}  // namespace eRestAPI
