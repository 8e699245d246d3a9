/*
 * Carries a service call from a signed request to a completed future. The builders add the client
 * query and session headers, CreateHttpRequest makes a handle with the service timeout, and Start
 * checks the address, attaches the delegate and schedules. The delegate then stores the status as
 * error_, collects the body, and at the end parses it as a result or as an error, depending on
 * error_. The HttpCode variant keeps more of the HTTP status in its errors and also gives the
 * future a return record. Whatever is set on the future has to be set before Finish completes it.
 */
#include "net/request_base.h"

#include <atomic>

#include <exception>

#include "core/env.h"
#include "core/log.h"
#include "core/log_mask.h"
#include "core/setting.h"
#include "core/strutil.h"
#include "net/session.h"
#include "net/session_manager.h"
#include "net/sign.h"

namespace eRestAPI {

namespace {

constexpr int32_t kServiceTimeoutMs = 60000;
// Atomic, so the timeout can be changed while other threads create requests, without taking a
// lock.
std::atomic<int32_t> g_serviceTimeoutMs{kServiceTimeoutMs};

// Besides 200 to 299 this accepts 100 and 300 to 310: a 304 goes to the operation's normal parser,
// a 311 counts as an error.
bool IsAcceptedStatus(int32_t status) { return status == 100 || (status >= 200 && status <= 310); }

// The proxy type of setting.xml, read again (status 0 is accepted behind an
// HTTP proxy).
bool ProxyTypeIsHttp();

// Runs an operation's parser; a parser that throws (a JSON member of an
// unexpected type, say) yields "unparsable body" instead of ending the
// worker thread.
std::error_code SafeParse(RequestDelegateBase& delegate) {
  try {
    return delegate.ParseResponse();
  } catch (const std::exception&) {
    return MakeServerErrorCode(ND_ERR_BAD_RESPONSE);
  }
}

}  // namespace

std::shared_ptr<HttpRequest> BuildSignedRequest(int32_t method, const NDREQPAR_SIGNED& record,
                                                std::string url) {
  // SignRecord passes only the path to the signing call, so a query added here is not part of what
  // it signed. url is a copy, and the caller's text stays as it was.
  AppendClientQuery(url);
  auto request = std::make_shared<HttpRequest>(method);
  request->SetUrl(url);
  AddSessionHeaders(request->GetHeaders(), record.sessionKey, record.Signature, record.Date);
  return request;
}

std::shared_ptr<HttpRequest> BuildSignedGet(const NDREQPAR_SIGNED& record, std::string url) {
  return BuildSignedRequest(HttpRequest::GET, record, std::move(url));
}

// Zero or a negative value restores the 60000 ms default. A change reaches handles created
// afterwards, because CreateHttpRequest copies the value into the handle's parameters.
void SetServiceTimeoutMs(int32_t ms) { g_serviceTimeoutMs = ms > 0 ? ms : kServiceTimeoutMs; }

int32_t GetServiceTimeoutMs() { return g_serviceTimeoutMs.load(); }

HttpRequestBase::~HttpRequestBase() = default;

RequestBase::RequestBase() = default;
RequestBase::~RequestBase() = default;

void RequestBase::SetHttpScheduleManager(const HttpScheduleManagerPtr& scheduler) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  scheduler_ = scheduler;
}

HttpScheduleManagerPtr RequestBase::GetHttpScheduleManager() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return scheduler_;
}

// A scheduler that was set explicitly wins; otherwise the session manager's is fetched on first
// use and kept. If that one is null, the next call asks again.
HttpScheduleManagerPtr RequestBase::TakeScheduler() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!scheduler_) {
    scheduler_ = SessionManager::Get()->GetHttpScheduleManager();
  }
  return scheduler_;
}

HttpRequestHandlePtr RequestBase::CreateHttpRequest(const std::shared_ptr<HttpRequest>& request) {
  HttpScheduleManagerPtr scheduler = TakeScheduler();
  if (!scheduler) {
    return nullptr;
  }
  HttpRequestHandlePtr handle = scheduler->CreateRequestHandle(request);
  if (handle) {
    SetHttpParams(handle->GetParams(),
                  std::make_shared<ConnectionParams>(g_serviceTimeoutMs.load(), g_serviceTimeoutMs.load()));
  }
  return handle;
}

std::error_code RequestBase::Start(const HttpRequestHandlePtr& handle,
                                   const std::shared_ptr<HttpRequestDelegate>& delegate) {
  HttpScheduleManagerPtr scheduler = TakeScheduler();
  // CreateHttpRequest returns null when it has no scheduler, and that result can be passed in
  // unchecked: it ends here as error -1.
  if (!scheduler || !handle) {
    return std::error_code(-1, std::generic_category());
  }
  // A host missing from pageservcfg.xml (already named in the log) leaves
  // no address to send to: fail here, not as a malformed URL in libcurl.
  auto request = handle->GetRequest();
  if (!request || !IsServiceAddress(request->GetUrl())) {
    return MakeServerErrorCode(ND_ERR_CONFIG);
  }
  // The delegate has to be in place before scheduling, since callbacks may begin as soon as the
  // handle is queued.
  handle->SetDelegate(delegate);
  return scheduler->Schedule(handle);
}

void RequestBase::LogRequestUrl(const char* className, const std::string& url, int logLevel) {
  LogPrint(logLevel, L"%hs Request Url:%ls\n", className, LoggedUrl(url).c_str());
}

void RequestBase::LogRequestHeaders(const HttpRequest& request, int logLevel) {
  LogHttpHeaders(&request.GetHeaders().GetHeaders(), logLevel == LOG_LEVEL_DEBUG);
}

std::error_code RequestBase::SendHandle(const std::shared_ptr<RequestFutureBase>&,
                                        const HttpRequestHandlePtr& handle,
                                        const std::shared_ptr<HttpRequestDelegate>& delegate) {
  return Start(handle, delegate);
}

SessionRequestBase::SessionRequestBase() : session_(SessionManager::Get()->GetSession()) {}
SessionRequestBase::~SessionRequestBase() = default;

void SessionRequestBase::SetSession(const std::shared_ptr<Session>& session) {
  session_ = session;
}

std::shared_ptr<Session> SessionRequestBase::GetSession() const { return session_; }

void SessionRequestBase::SignRecord(NDREQPAR_SIGNED& record, const std::string& host,
                                    const std::string& path, const std::string& operate) {
  record.url = host + path;
  record.sessionKey = session_ ? session_->GetSessionKey() : std::string();
  // The date is stored once and the same text is then signed. A second FormatHttpDate call could
  // fall in the next second, and header and signature would no longer match.
  record.Date = FormatHttpDate();
  record.Signature = SignSessionRequest(session_, operate, path, record.Date);
}

// Gate before sending: true means the future has already been completed with an error and nothing
// should be sent; false means the session is valid and now attached to the future.
bool SessionRequestBase::CompleteIfSessionInvalid(
    const std::shared_ptr<RequestFutureBase>& future) {
  if (session_ && session_->IsValid()) {
    future->SetSession(session_);
    return false;
  }
  // A null session, like an invalid one with no recorded error, leaves this code empty, which
  // would read as success.
  std::error_code error = session_ ? session_->GetLastError() : std::error_code();
  if (!error) {
    // Never report success for a request that was not sent.
    error = MakeServerErrorCode(ND_ERR_NOT_LOGGED_IN);
  }
  future->Complete(error);
  return true;
}

RequestDelegateBase::RequestDelegateBase(std::shared_ptr<RequestFutureBase> future)
    : future_(std::move(future)) {}

// Last resort for a delegate that is dropped without a final callback, for example when Start
// fails before attaching it: a future still open is completed as cancelled, so nobody waits
// forever.
RequestDelegateBase::~RequestDelegateBase() {
  if (future_ && !future_->IsDone()) {
    future_->Complete(CancelledError());
  }
}

void RequestDelegateBase::Finish(const std::error_code& error) {
  if (future_) {
    future_->Complete(error);
  }
}

std::error_code RequestDelegateBase::StatusToError(int32_t status) {
  if (IsAcceptedStatus(status)) {
    return std::error_code();
  }
  // Of the rejected statuses only 410 is built with MakeHttpErrorCode here, and DidFinishLoading
  // repeats that choice for the final code.
  switch (status) {
    case 400:
      return MakeServerErrorCode(ND_ERR_UNEXPECTED_STATUS);
    case 410:
      return MakeHttpErrorCode(ND_ERR_UNEXPECTED_STATUS);
    case 500:
      return MakeServerErrorCode(ND_ERR_INTERNAL);
    case 0:
      return ProxyTypeIsHttp() ? std::error_code()
                               : MakeServerErrorCode(ND_ERR_UNEXPECTED_STATUS);
    default:
      return MakeServerErrorCode(ND_ERR_UNEXPECTED_STATUS);
  }
}

void RequestDelegateBase::ReceiveResponse(const HttpRequestHandlePtr&,
                                          const std::shared_ptr<HttpResponse>& response) {
  response_ = response;
  // A null response counts as status 0, so with an HTTP proxy configured it is accepted and the
  // body goes to the normal parser.
  error_ = StatusToError(response ? response->GetStatusCode() : 0);
}

int64_t RequestDelegateBase::DidReceiveEntityContent(
    const HttpRequestHandlePtr&, const std::shared_ptr<HttpEntityContent>& entity) {
  if (!entity) {
    return 0;
  }
  int64_t n = entity->GetAvailableLength();
  if (n <= 0) {
    return 0;
  }
  size_t old = body_.size();
  // Grows by the announced length, then shrinks to what Read delivered: with 10 bytes held, 8
  // available and 5 read, body_ ends at 15 bytes and 5 is returned.
  body_.resize(old + static_cast<size_t>(n));
  size_t got = entity->Read(&body_[old], static_cast<size_t>(n));
  body_.resize(old + got);
  return static_cast<int64_t>(got);
}

void RequestDelegateBase::DidFail(const HttpRequestHandlePtr& handle, const HttpResult& failure) {
  // Checked first so that a cancelled transfer is reported as cancelled and not as whatever curl
  // error the abort produced.
  if (handle && handle->IsCancelled()) {
    Finish(CancelledError());
    return;
  }
  Finish(MapCurlErrorCode(failure.error));
}

void RequestDelegateBase::DidStop(const HttpRequestHandlePtr&, const HttpResult&) {
  Finish(CancelledError());
}

void RequestDelegateBase::DidFinishLoading(const HttpRequestHandlePtr&, const HttpResult& result) {
  // error_ still holds the verdict on the status. If it is set, a code found in the body replaces
  // it, and a body without one leaves it standing; if it is clear, the operation's parser decides.
  if (error_) {
    std::error_code parsed = ParseErrorResponse();
    if (parsed) {
      error_ = parsed;
    }
  } else {
    error_ = SafeParse(*this);
  }
  // Keeps the number, including one taken from the body, and rebuilds the code with
  // MakeHttpErrorCode.
  if (result.status == 410) {
    error_ = MakeHttpErrorCode(error_.value());
  }
  Finish(error_);
}

std::string RequestDelegateBase::GetExtraText() const { return std::string(); }

std::error_code RequestDelegateBase::ParseErrorResponse() {
  std::error_code error;
  pugi::xml_document doc;
  // A body that isn't readable as XML yields ND_ERR_BAD_RESPONSE, and the caller lets that replace
  // the status error: a 500 with such a body no longer ends as ND_ERR_INTERNAL.
  if (ParseXmlText(body_, doc)) {
    int32_t value = 0;
    std::string message;
    error = ParseXmlErrorBody(doc, value, message);
  } else {
    error = MakeServerErrorCode(ND_ERR_BAD_RESPONSE);
  }
  LogInfo(L"ParseErrorResponse Body:%ls\n", LoggedBody(body_, LOG_LEVEL_INFO).c_str());
  return error;
}

void RequestDelegateBase::LogResponse(const char* className, int bodyLogLevel) const {
  int32_t status = response_ ? response_->GetStatusCode() : 0;
  LogInfo(L"%hs Response Status Code:%d, url:%ls\n", className, status,
          LoggedUrl(response_ ? response_->GetUrl() : std::string()).c_str());
  LogPrint(bodyLogLevel, L"Body:%ls\n", LoggedBody(body_, bodyLogLevel).c_str());
}

HttpCodeRequestDelegateBase::HttpCodeRequestDelegateBase(std::shared_ptr<RequestFutureBase> future)
    : RequestDelegateBase(std::move(future)) {}
HttpCodeRequestDelegateBase::~HttpCodeRequestDelegateBase() = default;

std::error_code HttpCodeRequestDelegateBase::StatusToError(int32_t status) {
  if (IsAcceptedStatus(status)) {
    return std::error_code();
  }
  // These statuses keep their own number, so 404 becomes HTTP error 404, where the base class
  // gives ND_ERR_UNEXPECTED_STATUS. 501 to 599 fall to the last line, and so does 0, which has no
  // proxy exception here.
  if ((status >= 400 && status <= 500) || (status >= 600 && status <= 602)) {
    return MakeHttpErrorCode(status);
  }
  return MakeServerErrorCode(ND_ERR_UNEXPECTED_STATUS);
}

void HttpCodeRequestDelegateBase::ReceiveResponse(const HttpRequestHandlePtr&,
                                                  const std::shared_ptr<HttpResponse>& response) {
  response_ = response;
  error_ = StatusToError(response ? response->GetStatusCode() : 0);
}

void HttpCodeRequestDelegateBase::DidFail(const HttpRequestHandlePtr& handle,
                                          const HttpResult& failure) {
  if (handle && handle->IsCancelled()) {
    Finish(CancelledError());
    return;
  }
  std::error_code e = MapCurlErrorCode(failure.error);
  int32_t status = failure.status;
  // From 400 to 500 a mapped curl error wins and the status only fills in when there is none; from
  // 600 to 602 the status replaces the curl error.
  if (status >= 400 && status <= 500) {
    e = MakeHttpErrorCode(e.value() != 0 ? e.value() : status);
  } else if (status >= 600 && status <= 602) {
    e = MakeHttpErrorCode(status);
  }
  // An error already found from the status stays in error_, while the future below is completed
  // with e.
  if (!error_) {
    error_ = e;
  }
  // Set before Finish, so that whoever the completion wakes already finds the record.
  if (future_) {
    future_->SetRetOp(std::make_shared<RetOpBase>(status));
  }
  Finish(e);
}

void HttpCodeRequestDelegateBase::DidFinishLoading(const HttpRequestHandlePtr&,
                                                   const HttpResult& result) {
  int64_t waitingTime = 0;
  bool parsedXml = false;
  int32_t status = result.status;
  if (error_) {
    std::error_code outcome;
    // A 601 body is read as JSON for its waitingTime. A value other than 0 gives HTTP error 601;
    // unreadable JSON, a failed read or 0 gives ND_ERR_BAD_RESPONSE.
    if (status == 601) {
      Json::Value root;
      bool ok = true;
      if (ParseJsonText(JsonBody(), root)) {
        JsonObjectReader reader(root, ok);
        waitingTime = reader.Int64("waitingTime");
        // A reader that reported trouble voids the number, so a half-read value can't pass as a
        // waiting time.
        if (!ok) {
          waitingTime = 0;
        }
      }
      outcome = waitingTime != 0 ? MakeHttpErrorCode(601)
                                 : MakeServerErrorCode(ND_ERR_BAD_RESPONSE);
      LogInfo(L"ParseErrorResponse Body:%ls\n", LoggedBody(body_, LOG_LEVEL_INFO).c_str());
    } else {
      outcome = ParseErrorResponse();
      parsedXml = true;
    }
    if (outcome) {
      error_ = outcome;
    }
  } else {
    error_ = SafeParse(*this);
  }
  // A 403 whose body gave code 1001 ends as HTTP error 1001, and without a body code as 403. For
  // 600 and 602 the status replaces the body's code; 601 is absent because its outcome was settled
  // above.
  if (status >= 400 && status <= 500) {
    error_ = MakeHttpErrorCode(error_.value() != 0 ? error_.value() : status);
  } else if (status == 600 || status == 602) {
    error_ = MakeHttpErrorCode(status);
  }
  if (future_) {
    // Only a 601 with a usable time gets the record that carries it; the others get the plain one
    // with the status.
    if (waitingTime != 0) {
      future_->SetRetOp(std::make_shared<HttpCode601Ret>(status, waitingTime));
    } else {
      future_->SetRetOp(std::make_shared<RetOpBase>(status));
    }
  }
  // The body just tried as XML is tried once more as JSON, for its errorCode text. This runs
  // before Finish so that the text is on the future when it completes.
  if (parsedXml) {
    ParseJsonErrorCode();
  }
  Finish(error_);
}

void HttpCodeRequestDelegateBase::ParseJsonErrorCode() {
  Json::Value root;
  if (ParseJsonText(JsonBody(), root) && root.isObject()) {
    const Json::Value& code = root["errorCode"];
    // A missing, non-string or empty errorCode leaves errorCodeText_ unchanged, and that text is
    // still handed to the future below.
    if (code.isString() && !code.asString().empty()) {
      errorCodeText_ = code.asString();
    }
  }
  if (future_) {
    future_->SetRetOpText(errorCodeText_);
  }
}

namespace {

bool ProxyTypeIsHttp() {
  SettingOptionData& settings = SettingOptionData::Get();
  // Load has to come before Snapshot, or a proxy type changed in the file would go unnoticed. Only
  // status 0 leads here, so other replies don't pay for the read.
  settings.Load();
  return settings.Snapshot().proxy_type == ProxyParams::kHttp;
}

}  // namespace

}  // namespace eRestAPI
