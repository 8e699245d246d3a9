#pragma once
// A running request, its named parameters, and the delegate that hears every
// event of it.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <system_error>

#include "core/export.h"
#include "net/http_entity.h"
#include "net/http_request.h"

// A named parameter kept in a handle's parameter map under GetName().
class LUMORA_API HttpParamsBase {
 public:
  virtual ~HttpParamsBase();
  virtual std::string GetName() const = 0;
};

class LUMORA_API ConnectionParams : public HttpParamsBase {
 public:
  static constexpr const char* kName = "ConnectionParams";
  ConnectionParams() = default;
  ConnectionParams(int32_t connectTimeoutMs, int32_t inactivityTimeoutMs)
      : connect_timeout_ms(connectTimeoutMs), inactivity_timeout_ms(inactivityTimeoutMs) {}
  std::string GetName() const override { return kName; }

  int32_t connect_timeout_ms = -1;     // -1: unset
  int32_t inactivity_timeout_ms = -1;  // -1: unset
};

class LUMORA_API ProxyParams : public HttpParamsBase {
 public:
  static constexpr const char* kName = "ProxyParams";
  enum Type : int32_t { kNone = 0, kHttp = 1, kSocks4 = 2, kSocks5 = 4 };
  std::string GetName() const override { return kName; }

  int32_t type = kNone;
  std::string host;
  uint16_t port = 0;
  std::string user;
  std::string password;
};

using HttpParamsMap = std::map<std::string, std::shared_ptr<HttpParamsBase>>;

LUMORA_API std::shared_ptr<HttpParamsBase> FindHttpParams(const HttpParamsMap& map,
                                                          const std::string& name);
LUMORA_API void SetHttpParams(HttpParamsMap& map, std::shared_ptr<HttpParamsBase> params);

// Outcome handed to DidFail, DidFinishLoading and DidStop.
struct HttpResult {
  std::error_code error;
  int32_t status = 0;
};

class HttpRequestDelegate;

// A request on its way through a scheduler. Cancel and Stop may be called
// from any thread; they only raise flags the performing thread reads.
class LUMORA_API HttpRequestHandle {
 public:
  virtual ~HttpRequestHandle();
  virtual std::shared_ptr<HttpRequest> GetRequest() const = 0;
  virtual void SetDelegate(std::shared_ptr<HttpRequestDelegate> delegate) = 0;
  virtual bool Cancel() = 0;
  virtual bool IsCancelled() const = 0;
  virtual bool Stop() = 0;
  virtual bool IsStopped() const = 0;
  virtual HttpParamsMap& GetParams() = 0;
};

using HttpRequestHandlePtr = std::shared_ptr<HttpRequestHandle>;

// Hears the events of one request, on the thread that performs it, in this
// order: ReceiveResponse (or WillRedirect) per header block, body and upload
// progress calls, then exactly one final outcome:
//  - DidFinishLoading {0 in the generic category, status} when libcurl is done;
//  - DidFail {libcurl code in the HTTP category, status}, or {28 or -1 in the
//    transfer category, 100} on inactivity / wait failure;
//  - for a cancelled request: DidStop {success, 0} first when it was also
//    stopped, then DidFail {42 in the generic category, status}, the same
//    failure a request still queued at scheduler stop receives (with 410), so
//    every cancelled request ends as "cancelled".
class LUMORA_API HttpRequestDelegate {
 public:
  virtual ~HttpRequestDelegate();
  virtual void DidFail(const HttpRequestHandlePtr& handle, const HttpResult& failure);
  virtual void ReceiveResponse(const HttpRequestHandlePtr& handle,
                               const std::shared_ptr<HttpResponse>& response);
  // Returns the number of bytes taken; fewer than offered ends the transfer.
  virtual int64_t DidReceiveEntityContent(const HttpRequestHandlePtr& handle,
                                          const std::shared_ptr<HttpEntityContent>& entity);
  virtual void DidSendEntityContent(const HttpRequestHandlePtr& handle,
                                    const std::shared_ptr<HttpEntityContent>& entity, int64_t count);
  virtual void DidFinishLoading(const HttpRequestHandlePtr& handle, const HttpResult& result);
  virtual void WillRedirect(const HttpRequestHandlePtr& handle,
                            const std::shared_ptr<HttpResponse>& response);
  virtual void DidStop(const HttpRequestHandlePtr& handle, const HttpResult& result);
  virtual std::error_code ParseResponse();
};
