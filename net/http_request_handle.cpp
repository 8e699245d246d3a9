/*
 * Supplies the lookup and storage of named parameters, and a delegate whose event methods do
 * nothing, so that a subclass overrides just the events it needs.
 */
#include "net/http_request_handle.h"

HttpParamsBase::~HttpParamsBase() = default;

std::shared_ptr<HttpParamsBase> FindHttpParams(const HttpParamsMap& map, const std::string& name) {
  auto it = map.find(name);
  return it == map.end() ? nullptr : it->second;
}

void SetHttpParams(HttpParamsMap& map, std::shared_ptr<HttpParamsBase> params) {
  if (!params) return;
  // The name is taken before params is moved away. An entry already stored under the same name is
  // replaced.
  std::string name = params->GetName();
  map[name] = std::move(params);
}

HttpRequestHandle::~HttpRequestHandle() = default;

HttpRequestDelegate::~HttpRequestDelegate() = default;
void HttpRequestDelegate::DidFail(const HttpRequestHandlePtr&, const HttpResult&) {}
void HttpRequestDelegate::ReceiveResponse(const HttpRequestHandlePtr&,
                                          const std::shared_ptr<HttpResponse>&) {}
int64_t HttpRequestDelegate::DidReceiveEntityContent(const HttpRequestHandlePtr&,
                                                     const std::shared_ptr<HttpEntityContent>&) {
  // Reports no bytes as taken, which ends the transfer once a body arrives, so a delegate that
  // expects a body must override this.
  return 0;
}
void HttpRequestDelegate::DidSendEntityContent(const HttpRequestHandlePtr&,
                                               const std::shared_ptr<HttpEntityContent>&, int64_t) {}
void HttpRequestDelegate::DidFinishLoading(const HttpRequestHandlePtr&, const HttpResult&) {}
void HttpRequestDelegate::WillRedirect(const HttpRequestHandlePtr&,
                                       const std::shared_ptr<HttpResponse>&) {}
void HttpRequestDelegate::DidStop(const HttpRequestHandlePtr&, const HttpResult&) {}
// An empty error code means success.
std::error_code HttpRequestDelegate::ParseResponse() { return {}; }
