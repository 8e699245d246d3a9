#pragma once
// The bases of every service request and the response delegates that turn
// HTTP events into an error code and a result record.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <json/value.h>
#include <pugixml.hpp>

#include "core/export.h"
#include "net/error.h"
#include "net/http_request.h"
#include "net/http_request_handle.h"
#include "net/http_scheduler.h"
#include "net/request_future.h"
#include "net/request_records.h"
#include "net/response_parse.h"

namespace eRestAPI {

class Session;

// The log lines of a request on its way: its URL line, and for some
// operations the line of its headers right after it.
enum class RequestLog { kUrl, kUrlAndHeaders };

// The request of a signed operation: the client query appended to url, the
// session headers set.
LUMORA_API std::shared_ptr<HttpRequest> BuildSignedRequest(int32_t method,
                                                           const NDREQPAR_SIGNED& record,
                                                           std::string url);
LUMORA_API std::shared_ptr<HttpRequest> BuildSignedGet(const NDREQPAR_SIGNED& record,
                                                       std::string url);

// The connect and inactivity limits of the requests made from now on: 60 s;
// tests shorten them. 0 or less restores 60 s.
LUMORA_API void SetServiceTimeoutMs(int32_t ms);
LUMORA_API int32_t GetServiceTimeoutMs();

// Root of every request class.
class LUMORA_API HttpRequestBase {
 public:
  virtual ~HttpRequestBase();
  virtual void SetHttpScheduleManager(const HttpScheduleManagerPtr& scheduler) = 0;
  // Each operation adds its own Execute, returning its own future type.
  virtual HttpRequestHandlePtr CreateHttpRequest(const std::shared_ptr<HttpRequest>& request) = 0;
  virtual std::error_code Start(const HttpRequestHandlePtr& handle,
                                const std::shared_ptr<HttpRequestDelegate>& delegate) = 0;
};

class LUMORA_API RequestBase : public HttpRequestBase,
                               public std::enable_shared_from_this<RequestBase> {
 public:
  RequestBase();
  ~RequestBase() override;

  void SetHttpScheduleManager(const HttpScheduleManagerPtr& scheduler) override;
  HttpScheduleManagerPtr GetHttpScheduleManager() const;
  // Wraps the request into a handle of the scheduler (the session manager's
  // default when none was set) with 60 s connect and inactivity timeouts.
  // Empty when there is no scheduler at all.
  HttpRequestHandlePtr CreateHttpRequest(const std::shared_ptr<HttpRequest>& request) override;
  // Sets the delegate and queues the handle.
  std::error_code Start(const HttpRequestHandlePtr& handle,
                        const std::shared_ptr<HttpRequestDelegate>& delegate) override;

 protected:
  // The last part of Execute: handle, delegate, log line, Start; a failure
  // completes the future at once. The delegate is made by the factory only
  // when a handle exists.
  template <class DelegateFactory>
  void Send(const std::shared_ptr<RequestFutureBase>& future,
            const std::shared_ptr<HttpRequest>& request, DelegateFactory&& makeDelegate,
            const char* className, int logLevel);
  // The same logging loggedUrl in place of the request's (a masked copy),
  // and with kUrlAndHeaders the request's headers after it.
  template <class DelegateFactory>
  void Send(const std::shared_ptr<RequestFutureBase>& future,
            const std::shared_ptr<HttpRequest>& request, DelegateFactory&& makeDelegate,
            const char* className, int logLevel, const std::string& loggedUrl,
            RequestLog lines = RequestLog::kUrl);

  void LogRequestUrl(const char* className, const std::string& url, int logLevel);
  // The headers' line, at DEBUG for a DEBUG request line and at INFO otherwise.
  static void LogRequestHeaders(const HttpRequest& request, int logLevel);
  std::error_code SendHandle(const std::shared_ptr<RequestFutureBase>& future,
                             const HttpRequestHandlePtr& handle,
                             const std::shared_ptr<HttpRequestDelegate>& delegate);

 private:
  HttpScheduleManagerPtr TakeScheduler();

  mutable std::recursive_mutex mutex_;
  HttpScheduleManagerPtr scheduler_;
};

// Base of every signed operation: holds the session it signs with.
class LUMORA_API SessionRequestBase : public RequestBase {
 public:
  // Takes the current session of the process-wide session manager.
  SessionRequestBase();
  ~SessionRequestBase() override;

  void SetSession(const std::shared_ptr<Session>& session);
  std::shared_ptr<Session> GetSession() const;

 protected:
  // Steps of a signed Execute before anything is sent: URL (host + path),
  // session key, date and signature into the record.
  void SignRecord(NDREQPAR_SIGNED& record, const std::string& host, const std::string& path,
                  const std::string& operate);
  // When the session is not valid, completes the future with the session's
  // error (10008, not signed in, when the session stored none) and returns
  // true; else gives the future the session and returns false.
  bool CompleteIfSessionInvalid(const std::shared_ptr<RequestFutureBase>& future);
  // The rest of an Execute once the record is signed: a new future, completed
  // at once when the session is not valid, else makeRequest() sent with a
  // Delegate of that future.
  template <class Delegate, class Future, class MakeRequest>
  std::shared_ptr<Future> SendSigned(MakeRequest&& makeRequest, const char* className,
                                     int logLevel, RequestLog lines = RequestLog::kUrl);

 private:
  std::shared_ptr<Session> session_;
};

// Delegate of the ordinary operations.
class LUMORA_API RequestDelegateBase : public HttpRequestDelegate {
 public:
  explicit RequestDelegateBase(std::shared_ptr<RequestFutureBase> future);
  // A request that ended without an outcome (cancelled, dropped by its
  // scheduler) still completes its future, with the cancelled error.
  ~RequestDelegateBase() override;

  void DidFail(const HttpRequestHandlePtr& handle, const HttpResult& failure) override;
  void ReceiveResponse(const HttpRequestHandlePtr& handle,
                       const std::shared_ptr<HttpResponse>& response) override;
  int64_t DidReceiveEntityContent(const HttpRequestHandlePtr& handle,
                                  const std::shared_ptr<HttpEntityContent>& entity) override;
  void DidFinishLoading(const HttpRequestHandlePtr& handle, const HttpResult& result) override;
  void DidStop(const HttpRequestHandlePtr& handle, const HttpResult& result) override;
  virtual std::string GetExtraText() const;

  // The status rule of the ordinary operations.
  static std::error_code StatusToError(int32_t status);
  // XML error body: the code's value (server category), success without a
  // code, 10009 when the body is not XML.
  std::error_code ParseErrorResponse();

  const std::string& GetBody() const { return body_; }
  std::shared_ptr<HttpResponse> GetResponse() const { return response_; }
  std::error_code GetErrorCode() const { return error_; }

 protected:
  template <class Result>
  std::shared_ptr<RequestFuture<Result>> FutureAs() const {
    return std::static_pointer_cast<RequestFuture<Result>>(future_);
  }

  // The shape of a JSON parser: parse the body (10009 when it does not
  // parse), let fill (record, root) -> error_code fill a fresh record, store
  // it when its error value is 0, log the response.
  template <class Result, class Fill>
  std::error_code ParseJsonResult(std::shared_ptr<Result> record, Fill&& fill,
                                  const char* className, int bodyLogLevel);
  // The same with fill (record, JSON text, parsed) reading the text itself;
  // the body is released afterwards.
  template <class Result, class Fill>
  std::error_code ParseJsonStreamResult(std::shared_ptr<Result> record, Fill&& fill,
                                        const char* className, int bodyLogLevel);
  // The same over an XML body.
  template <class Result, class Fill>
  std::error_code ParseXmlResult(std::shared_ptr<Result> record, Fill&& fill,
                                 const char* className, int bodyLogLevel);

  // The body as every JSON reader of an answer takes it: up to its first
  // zero byte (JsonAnswerText).
  std::string_view JsonBody() const { return JsonAnswerText(body_); }

  void LogResponse(const char* className, int bodyLogLevel) const;
  void Finish(const std::error_code& error);

  std::shared_ptr<HttpResponse> response_;
  std::string body_;
  std::shared_ptr<RequestFutureBase> future_;
  std::error_code error_;

 private:
  template <class Result>
  std::error_code StoreRecord(const std::shared_ptr<Result>& record, std::error_code fillResult);
};

// Delegate of the transfer-type operations.
class LUMORA_API HttpCodeRequestDelegateBase : public RequestDelegateBase {
 public:
  explicit HttpCodeRequestDelegateBase(std::shared_ptr<RequestFutureBase> future);
  ~HttpCodeRequestDelegateBase() override;

  void DidFail(const HttpRequestHandlePtr& handle, const HttpResult& failure) override;
  void ReceiveResponse(const HttpRequestHandlePtr& handle,
                       const std::shared_ptr<HttpResponse>& response) override;
  void DidFinishLoading(const HttpRequestHandlePtr& handle, const HttpResult& result) override;
  // JSON "errorCode" of the body into the error-code text and the extra result.
  virtual void ParseJsonErrorCode();

  static std::error_code StatusToError(int32_t status);
  const std::string& GetErrorCodeText() const { return errorCodeText_; }

 protected:
  std::string errorCodeText_;
};

// --- templates ---

template <class DelegateFactory>
void RequestBase::Send(const std::shared_ptr<RequestFutureBase>& future,
                       const std::shared_ptr<HttpRequest>& request,
                       DelegateFactory&& makeDelegate, const char* className, int logLevel) {
  Send(future, request, std::forward<DelegateFactory>(makeDelegate), className, logLevel,
       request->GetUrl());
}

template <class DelegateFactory>
void RequestBase::Send(const std::shared_ptr<RequestFutureBase>& future,
                       const std::shared_ptr<HttpRequest>& request,
                       DelegateFactory&& makeDelegate, const char* className, int logLevel,
                       const std::string& loggedUrl, RequestLog lines) {
  HttpRequestHandlePtr handle = CreateHttpRequest(request);
  if (!handle) {
    future->Complete(std::error_code(-1, std::generic_category()));
    return;
  }
  future->SetHttpHandle(handle);
  std::shared_ptr<HttpRequestDelegate> delegate = makeDelegate();
  LogRequestUrl(className, loggedUrl, logLevel);
  if (lines == RequestLog::kUrlAndHeaders) LogRequestHeaders(*request, logLevel);
  std::error_code error = SendHandle(future, handle, delegate);
  if (error) {
    future->Complete(error);
    // Nobody will perform the handle: break handle -> delegate -> future -> handle.
    handle->SetDelegate(nullptr);
  }
}

template <class Delegate, class Future, class MakeRequest>
std::shared_ptr<Future> SessionRequestBase::SendSigned(MakeRequest&& makeRequest,
                                                       const char* className, int logLevel,
                                                       RequestLog lines) {
  auto future = std::make_shared<Future>();
  if (CompleteIfSessionInvalid(future)) {
    return future;
  }
  const std::shared_ptr<HttpRequest> request = makeRequest();
  Send(future, request, [&future] { return std::make_shared<Delegate>(future); }, className,
       logLevel, request->GetUrl(), lines);
  return future;
}

template <class Result>
std::error_code RequestDelegateBase::StoreRecord(const std::shared_ptr<Result>& record,
                                                 std::error_code fillResult) {
  if (fillResult) {
    return fillResult;
  }
  if (record->errorValue != 0) {
    return MakeServerErrorCode(record->errorValue);
  }
  FutureAs<Result>()->SetResult(record);
  return std::error_code();
}

template <class Result, class Fill>
std::error_code RequestDelegateBase::ParseJsonResult(std::shared_ptr<Result> record, Fill&& fill,
                                                     const char* className, int bodyLogLevel) {
  std::error_code error;
  Json::Value root;
  if (!ParseJsonText(JsonBody(), root)) {
    error = MakeServerErrorCode(ND_ERR_BAD_RESPONSE);
  } else {
    error = StoreRecord(record, fill(*record, root));
  }
  LogResponse(className, bodyLogLevel);
  return error;
}

template <class Result, class Fill>
std::error_code RequestDelegateBase::ParseJsonStreamResult(std::shared_ptr<Result> record, Fill&& fill,
                                                           const char* className, int bodyLogLevel) {
  bool parsed = false;
  std::error_code filled = fill(*record, JsonBody(), parsed);
  const std::error_code error = parsed ? StoreRecord(record, filled) : MakeServerErrorCode(ND_ERR_BAD_RESPONSE);
  LogResponse(className, bodyLogLevel);
  std::string().swap(body_);
  return error;
}

template <class Result, class Fill>
std::error_code RequestDelegateBase::ParseXmlResult(std::shared_ptr<Result> record, Fill&& fill,
                                                    const char* className, int bodyLogLevel) {
  std::error_code error;
  pugi::xml_document doc;
  if (!ParseXmlText(body_, doc)) {
    error = MakeServerErrorCode(ND_ERR_BAD_RESPONSE);
  } else {
    error = StoreRecord(record, fill(*record, doc));
  }
  LogResponse(className, bodyLogLevel);
  return error;
}

}  // namespace eRestAPI
