#pragma once
// The libcurl side of the HTTP layer: a handle per request and a client that
// performs one request at a time on its own multi handle.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <curl/curl.h>

#include "core/export.h"
#include "net/http_request_handle.h"


class CurlClient;

class LUMORA_API CurlHandle : public HttpRequestHandle,
                              public std::enable_shared_from_this<CurlHandle> {
 public:
  static HttpRequestHandlePtr Create(std::shared_ptr<HttpRequest> request);
  explicit CurlHandle(std::shared_ptr<HttpRequest> request);
  ~CurlHandle() override;
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;

  std::shared_ptr<HttpRequest> GetRequest() const override { return request_; }
  void SetDelegate(std::shared_ptr<HttpRequestDelegate> delegate) override;
  std::shared_ptr<HttpRequestDelegate> GetDelegate() const;
  bool Cancel() override;
  bool IsCancelled() const override;
  bool Stop() override;
  bool IsStopped() const override;
  HttpParamsMap& GetParams() override { return params_; }

  // The response (after the first header line), or empty.
  std::shared_ptr<HttpResponse> GetResponse() const { return response_; }
  bool IsSpeedLimited() const { return speed_limited_; }

 private:
  friend class CurlClient;

  std::shared_ptr<HttpRequest> request_;
  std::shared_ptr<HttpResponse> response_;
  CURL* easy_ = nullptr;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> stopped_{false};
  // The multi handle waiting for this request while Perform runs: Cancel and
  // Stop wake its wait, so the wait need not poll for them.
  std::mutex waker_lock_;
  CURLM* waker_ = nullptr;
  std::shared_ptr<HttpRequestDelegate> delegate_;
  curl_slist* header_list_ = nullptr;
  std::shared_ptr<TempEntity> body_entity_;
  HttpParamsMap params_;
  uint32_t last_activity_ = 0;
  long last_send_queue_ = -1;
  bool speed_limited_ = false;
  char error_text_[CURL_ERROR_SIZE] = {};  // libcurl's words for a failure
};

// Performs requests in the calling thread, one at a time per client.
class LUMORA_API CurlClient {
 public:
  CurlClient();
  ~CurlClient();
  CurlClient(const CurlClient&) = delete;
  CurlClient& operator=(const CurlClient&) = delete;

  // Runs the request from start to end and tells its delegate everything;
  // the outcome travels through the delegate, so this returns success.
  std::error_code Perform(const std::shared_ptr<CurlHandle>& handle);
  void SetupEasyHandle(CurlHandle& handle);

 private:
  static size_t OnHeader(char* data, size_t size, size_t nitems, void* userdata);
  static size_t OnBody(char* data, size_t size, size_t nmemb, void* userdata);
  static size_t OnUpload(char* buffer, size_t size, size_t nitems, void* userdata);
  static size_t HeaderLine(char* data, size_t size, size_t nitems, void* userdata);
  static size_t BodyChunk(char* data, size_t size, size_t nmemb, void* userdata);
  static size_t UploadPiece(char* buffer, size_t size, size_t nitems, void* userdata);
  void Fail(CurlHandle& handle, const HttpResult& failure);
  // Whether the kernel's send queue for the peer changed since last asked.
  static bool SendQueueMoved(CurlHandle& handle, CURLM* multi);
  // Makes the close of a cut-short transfer's connection a reset.
  static void DropConnectionAtOnce(CURLM* multi, CURL* easy);
  // Binds or unbinds the handle's wake-up to this client's multi handle.
  void SetWaker(CurlHandle& handle, CURLM* multi);

  CURLM* multi_ = nullptr;
  CURLSH* share_ = nullptr;
};

// The proxy every later easy handle of every client applies.
LUMORA_API void SetGlobalProxyParams(int32_t type, const std::string& host, uint16_t port,
                                     const std::string& user, const std::string& password);
LUMORA_API ProxyParams GetGlobalProxyParams();

// Milliseconds on a monotonic clock, wrapping at 32 bits.
LUMORA_API uint32_t HttpTickCount();

// The longest a request's wait for its sockets may last when idleMs of its
// inactivity time-out (timeoutMs; 0 for none) have gone: until the time-out
// falls due, and at most 200 ms. Sockets, libcurl's timers and a Cancel or
// Stop from another thread end the wait sooner.
LUMORA_API uint32_t CurlWaitMs(uint32_t timeoutMs, uint32_t idleMs);
