#include "net/curl_client.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "core/log.h"
#include "net/error.h"
#include "net/http_transfer_config.h"
#include "net/trans_stat.h"

namespace {

// The longest single wait of a request for its sockets.
constexpr uint32_t kCurlWaitBoundMs = 200;

// libcurl is set up once for the library's life.
struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_ALL); }
  ~CurlGlobal() { curl_global_cleanup(); }
};
CurlGlobal g_curl_global;

std::recursive_mutex& ShareMutex(curl_lock_data data) {
  static std::recursive_mutex share, cookie, dns, tls;
  switch (data) {
    case CURL_LOCK_DATA_COOKIE: return cookie;
    case CURL_LOCK_DATA_DNS: return dns;
    case CURL_LOCK_DATA_SSL_SESSION: return tls;
    default: return share;
  }
}

bool IsSharedLock(curl_lock_data data) {
  return data == CURL_LOCK_DATA_SHARE || data == CURL_LOCK_DATA_COOKIE || data == CURL_LOCK_DATA_DNS ||
         data == CURL_LOCK_DATA_SSL_SESSION;
}

void ShareLock(CURL*, curl_lock_data data, curl_lock_access, void*) {
  if (IsSharedLock(data)) ShareMutex(data).lock();
}

bool IsTlsFailure(CURLcode result) {
  switch (static_cast<int>(result)) {
    case 35: case 51: case 53: case 54: case 58: case 59: case 60: case 64: case 66:
    case 77: case 80: case 82: case 83: case 90: case 91: case 98:
      return true;
    default:
      return false;
  }
}

// A failed certificate check or handshake: one ERROR line with the host and
// libcurl's own words for the cause. A certificate that names another host
// comes back as 51, the result libcurl gave a host name mismatch before it
// folded it into 60; other results come back as they are. libcurl checks the
// name before it reads the chain's verification result, so a mismatch shows
// as a chain that verified (X509_V_OK) or as a result never read, with its
// words about the "target host name".
CURLcode TlsFailure(CURL* easy, CURLcode result, const char* cause) {
  if (!IsTlsFailure(result)) return result;
  long verify = 0;
  curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify);
  if (result == CURLE_PEER_FAILED_VERIFICATION &&
      (verify == 0 /* X509_V_OK */ || std::strstr(cause, "target host name") != nullptr)) {
    result = static_cast<CURLcode>(51);
  }
  std::string host;
  char* url = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr) {
    if (CURLU* parts = curl_url()) {
      char* name = nullptr;
      if (curl_url_set(parts, CURLUPART_URL, url, 0) == CURLUE_OK &&
          curl_url_get(parts, CURLUPART_HOST, &name, 0) == CURLUE_OK && name != nullptr) {
        host = name;
        curl_free(name);
      }
      curl_url_cleanup(parts);
    }
  }
  LogError(L"TLS failure with host %hs: %hs (curl %d, certificate check %ld)\n", host.c_str(),
           cause[0] != '\0' ? cause : curl_easy_strerror(result), static_cast<int>(result), verify);
  return result;
}

void ShareUnlock(CURL*, curl_lock_data data, void*) {
  if (IsSharedLock(data)) ShareMutex(data).unlock();
}

std::mutex g_proxy_mutex;
ProxyParams& GlobalProxy() {
  static ProxyParams* const proxy = new ProxyParams;  // never destroyed: workers read it at exit
  return *proxy;
}

int ProgressCallback(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return 0; }

// The socket the multi handle waits on for `easy`'s transfer; -1 when none.
int TransferSocket(CURLM* multi, CURL* easy) {
  fd_set readers, writers, errors;
  FD_ZERO(&readers);
  FD_ZERO(&writers);
  FD_ZERO(&errors);
  int highest = -1;
  if (multi == nullptr || curl_multi_fdset(multi, &readers, &writers, &errors, &highest) != CURLM_OK) return -1;
  long port = 0;
  if (easy == nullptr || curl_easy_getinfo(easy, CURLINFO_LOCAL_PORT, &port) != CURLE_OK) port = 0;
  for (int fd = 0; fd <= highest; ++fd) {
    if (!FD_ISSET(fd, &writers) && !FD_ISSET(fd, &readers)) continue;
    if (port == 0) return fd;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) continue;
    const in_port_t local = address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                                           : reinterpret_cast<sockaddr_in*>(&address)->sin_port;
    if (ntohs(local) == port) return fd;
  }
  return -1;
}

// Bytes the kernel still holds for the peer on the transfer's socket; -1
// when unknown.
long SendQueueBytes(CURLM* multi, CURL* easy) {
  const int fd = TransferSocket(multi, easy);
  int queued = 0;
  return fd >= 0 && ::ioctl(fd, SIOCOUTQ, &queued) == 0 ? queued : -1;
}

std::string Trim(const char* begin, const char* end) {
  while (begin < end && (*begin == ' ' || *begin == '\t' || *begin == '\r' || *begin == '\n')) ++begin;
  while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r' || end[-1] == '\n')) --end;
  return std::string(begin, end);
}

long ResponseCode(CURL* easy) {
  long code = 0;
  if (easy == nullptr || curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) return 0;
  return code;
}

}  // namespace

uint32_t HttpTickCount() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<uint32_t>(ms.count());
}

uint32_t CurlWaitMs(uint32_t timeoutMs, uint32_t idleMs) {
  if (timeoutMs == 0) return kCurlWaitBoundMs;
  return idleMs >= timeoutMs ? 0 : std::min(timeoutMs - idleMs, kCurlWaitBoundMs);
}

void SetGlobalProxyParams(int32_t type, const std::string& host, uint16_t port,
                          const std::string& user, const std::string& password) {
  std::lock_guard<std::mutex> lock(g_proxy_mutex);
  ProxyParams& proxy = GlobalProxy();
  proxy.type = type;
  proxy.host = host;
  proxy.port = port;
  proxy.user = user;
  proxy.password = password;
}

ProxyParams GetGlobalProxyParams() {
  std::lock_guard<std::mutex> lock(g_proxy_mutex);
  return GlobalProxy();
}

// ---- CurlHandle ----

HttpRequestHandlePtr CurlHandle::Create(std::shared_ptr<HttpRequest> request) {
  return std::make_shared<CurlHandle>(std::move(request));
}

CurlHandle::CurlHandle(std::shared_ptr<HttpRequest> request) : request_(std::move(request)) {}

CurlHandle::~CurlHandle() {
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
  if (header_list_ != nullptr) curl_slist_free_all(header_list_);
}

void CurlHandle::SetDelegate(std::shared_ptr<HttpRequestDelegate> delegate) {
  delegate_ = std::move(delegate);
}

std::shared_ptr<HttpRequestDelegate> CurlHandle::GetDelegate() const { return delegate_; }

bool CurlHandle::Cancel() {
  cancelled_.store(true);
  std::lock_guard<std::mutex> lock(waker_lock_);
  if (waker_ != nullptr) curl_multi_wakeup(waker_);
  return true;
}

bool CurlHandle::IsCancelled() const { return cancelled_.load(); }

bool CurlHandle::Stop() {
  stopped_.store(true);
  std::lock_guard<std::mutex> lock(waker_lock_);
  if (waker_ != nullptr) curl_multi_wakeup(waker_);
  return true;
}

bool CurlHandle::IsStopped() const { return stopped_.load(); }

// ---- callbacks (all run in the thread inside CurlClient::Perform) ----

size_t CurlClient::HeaderLine(char* data, size_t size, size_t nitems, void* userdata) {
  auto* handle = static_cast<CurlHandle*>(userdata);
  size_t len = size * nitems;
  if (!handle->response_) handle->response_ = std::make_shared<HttpResponse>();
  handle->last_activity_ = HttpTickCount();
  const char* end = data + len;
  bool blank = (len == 2 && data[0] == '\r' && data[1] == '\n') || (len == 1 && data[0] == '\n');
  if (!blank) {
    const char* colon = static_cast<const char*>(std::memchr(data, ':', len));
    if (colon != nullptr)  // the status line has none and is skipped
      handle->response_->GetHeaders().SetHeader(std::string(static_cast<const char*>(data), colon), Trim(colon + 1, end));
    return len;
  }

  // End of one header block.
  HttpResponse& response = *handle->response_;
  curl_off_t length = -1;
  if (curl_easy_getinfo(handle->easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) length = -1;
  response.SetContentLength(static_cast<int64_t>(length));
  char* effective = nullptr;
  if (curl_easy_getinfo(handle->easy_, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr)
    response.SetUrl(effective);
  long status = ResponseCode(handle->easy_);
  response.SetStatusCode(static_cast<int32_t>(status));

  auto delegate = handle->delegate_;
  if (!delegate) return len;
  HttpRequestHandlePtr self = handle->shared_from_this();
  std::string location = response.GetLocation();
  if (status >= 300 && status <= 399 && !location.empty()) {
    response.SetUrl(location);
    delegate->WillRedirect(self, handle->response_);
  } else {
    delegate->ReceiveResponse(self, handle->response_);
  }
  return len;
}

size_t CurlClient::BodyChunk(char* data, size_t size, size_t nmemb, void* userdata) {
  auto* handle = static_cast<CurlHandle*>(userdata);
  size_t n = size * nmemb;
  handle->last_activity_ = HttpTickCount();
  long status = ResponseCode(handle->easy_);
  if (status >= 300 && status <= 399) return n;  // bodies of redirects are dropped
  if (!handle->body_entity_) handle->body_entity_ = std::make_shared<TempEntity>();
  handle->body_entity_->SetChunk(data, n);
  auto delegate = handle->delegate_;
  if (!delegate) return n;
  int64_t taken = delegate->DidReceiveEntityContent(handle->shared_from_this(), handle->body_entity_);
  if (taken < 0) return 0;
  return static_cast<uint64_t>(taken) >= n ? n : static_cast<size_t>(taken);
}

size_t CurlClient::UploadPiece(char* buffer, size_t size, size_t nitems, void* userdata) {
  auto* handle = static_cast<CurlHandle*>(userdata);
  size_t n = size * nitems;
  handle->last_activity_ = HttpTickCount();
  if (n == 0) return 0;
  auto entity = handle->request_->GetEntity();
  if (!entity || entity->GetAvailableLength() <= 0) return 0;
  size_t m = entity->Read(buffer, n);
  if (m != 0 && handle->delegate_)
    handle->delegate_->DidSendEntityContent(handle->shared_from_this(), entity, static_cast<int64_t>(m));
  return m;
}

// libcurl is C: nothing may be thrown through it. A delegate that throws
// ends its request as a write or read failure.
size_t CurlClient::OnHeader(char* data, size_t size, size_t nitems, void* userdata) {
  try {
    return HeaderLine(data, size, nitems, userdata);
  } catch (...) {
    return 0;
  }
}

size_t CurlClient::OnBody(char* data, size_t size, size_t nmemb, void* userdata) {
  try {
    return BodyChunk(data, size, nmemb, userdata);
  } catch (...) {
    return 0;
  }
}

size_t CurlClient::OnUpload(char* buffer, size_t size, size_t nitems, void* userdata) {
  try {
    return UploadPiece(buffer, size, nitems, userdata);
  } catch (...) {
    return CURL_READFUNC_ABORT;
  }
}

// ---- CurlClient ----

CurlClient::CurlClient() {
  multi_ = curl_multi_init();
  share_ = curl_share_init();
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  // Reconnections resume the TLS session instead of a full handshake.
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, ShareLock);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, ShareUnlock);
}

CurlClient::~CurlClient() {
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
  if (share_ != nullptr) curl_share_cleanup(share_);
}

void CurlClient::SetupEasyHandle(CurlHandle& handle) {
  CURL* easy = curl_easy_init();
  handle.easy_ = easy;
  if (easy == nullptr) return;
  HttpRequest& request = *handle.request_;
  std::string url = request.GetUrl();

  {
    std::lock_guard<std::mutex> lock(g_proxy_mutex);
    const ProxyParams& proxy = GlobalProxy();
    if (proxy.type != ProxyParams::kNone && !proxy.host.empty() && proxy.port != 0) {
      if (!proxy.user.empty() || !proxy.password.empty())
        curl_easy_setopt(easy, CURLOPT_PROXYUSERPWD, (proxy.user + ":" + proxy.password).c_str());
      curl_easy_setopt(easy, CURLOPT_PROXY, proxy.host.c_str());
      curl_easy_setopt(easy, CURLOPT_PROXYPORT, static_cast<long>(proxy.port));
      if (proxy.type == ProxyParams::kHttp)
        curl_easy_setopt(easy, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
      else if (proxy.type == ProxyParams::kSocks4)
        curl_easy_setopt(easy, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS4));
      else if (proxy.type == ProxyParams::kSocks5)
        curl_easy_setopt(easy, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS5));
    } else {
      // Our own setting decides; the environment's proxy variables do not.
      curl_easy_setopt(easy, CURLOPT_PROXY, "");
    }
  }

  curl_easy_setopt(easy, CURLOPT_PRIVATE, &handle);
  handle.error_text_[0] = '\0';
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, handle.error_text_);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlClient::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &handle);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlClient::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &handle);
  curl_easy_setopt(easy, CURLOPT_AUTOREFERER, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
  curl_easy_setopt(easy, CURLOPT_SHARE, share_);
  curl_easy_setopt(easy, CURLOPT_DNS_CACHE_TIMEOUT, 300L);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &handle);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &ProgressCallback);
  if (auto params = std::dynamic_pointer_cast<ConnectionParams>(FindHttpParams(handle.params_, ConnectionParams::kName))) {
    if (params->connect_timeout_ms > 0)
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(params->connect_timeout_ms));
  }
  // Servers are always verified; a configured CA file replaces the system store.
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  std::string ca = HttpCaBundle();
  if (!ca.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  if (HttpGzipEnabled()) curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());

  auto entity = request.GetEntity();
  if (entity) {
    std::string type = entity->GetContentType();
    if (!type.empty()) request.SetHeader("Content-Type", type);
  }

  switch (request.GetMethod()) {
    case HttpRequest::GET:
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
      curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 0x20000L);
      break;
    case HttpRequest::POST:
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      break;
    case HttpRequest::PUT:
      curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 0x20000L);
      // Larger sends per round of the transfer loop for file bodies, but no
      // larger than the body: libcurl keeps one buffer per transfer, and
      // thousands of small files should not each take 2 MiB.
      {
        const int64_t body = entity ? entity->GetContentLength() : 0;
        curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE,
                         static_cast<long>(body > 0 ? std::clamp<int64_t>(body, 0x4000, 0x200000) : 0x200000));
      }
      break;
    case HttpRequest::HEAD:
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
      break;
    default:
      break;
  }

  int64_t length = entity ? entity->GetContentLength() : 0;
  if (entity && length != 0) {
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &CurlClient::OnUpload);
    curl_easy_setopt(easy, CURLOPT_READDATA, &handle);
    if (length > 0) {
      curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(length));
      // A POST body of known length goes out with a Content-Length, not chunked.
      if (request.GetMethod() == HttpRequest::POST)
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length));
    }
  } else if (request.GetMethod() == HttpRequest::PUT) {
    // An empty PUT body: a known length of 0, never libcurl's default reader
    // (which would read from a null stream).
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &CurlClient::OnUpload);
    curl_easy_setopt(easy, CURLOPT_READDATA, &handle);
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(0));
  } else {
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, nullptr);
    curl_easy_setopt(easy, CURLOPT_READDATA, nullptr);
    if (request.GetMethod() == HttpRequest::POST) {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, 0L);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
    }
  }

  // The transfers' total limit is left open: only inactivity bounds them.
  if (request.GetTransferFlag() != 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT, 0L);

  curl_slist* list = nullptr;
  for (const auto& [name, value] : request.GetHeaders().GetHeaders())
    list = curl_slist_append(list, (name + ": " + value).c_str());
  // "Expect:" switches off libcurl's 100-continue wait for any body.
  if (list != nullptr || (entity && length != 0)) list = curl_slist_append(list, "Expect:");
  if (list != nullptr) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
  if (handle.header_list_ != nullptr) curl_slist_free_all(handle.header_list_);
  handle.header_list_ = list;
}

void CurlClient::DropConnectionAtOnce(CURLM* multi, CURL* easy) {
  // A transfer cut short leaves its connection with what the kernel still
  // holds to send: closed gracefully, that body would keep going out (and
  // keep the server busy with it) long after a pause. A reset discards it.
  const int fd = TransferSocket(multi, easy);
  const linger reset{1, 0};
  if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

bool CurlClient::SendQueueMoved(CurlHandle& handle, CURLM* multi) {
  const long queued = SendQueueBytes(multi, handle.easy_);
  if (queued <= 0 || queued == handle.last_send_queue_) return false;
  handle.last_send_queue_ = queued;
  return true;
}

void CurlClient::SetWaker(CurlHandle& handle, CURLM* multi) {
  std::lock_guard<std::mutex> lock(handle.waker_lock_);
  handle.waker_ = multi;
}

void CurlClient::Fail(CurlHandle& handle, const HttpResult& failure) {
  if (handle.delegate_) handle.delegate_->DidFail(handle.shared_from_this(), failure);
}

std::error_code CurlClient::Perform(const std::shared_ptr<CurlHandle>& handlePtr) {
  if (!handlePtr) return {};
  CurlHandle& handle = *handlePtr;
  SetupEasyHandle(handle);
  if (handle.easy_ == nullptr) {
    Fail(handle, {MakeHttpErrorCode(CURLE_OUT_OF_MEMORY), 0});
    handle.delegate_.reset();
    return {};
  }
  curl_multi_add_handle(multi_, handle.easy_);

  uint32_t timeout = 0;
  if (auto params = std::dynamic_pointer_cast<ConnectionParams>(FindHttpParams(handle.params_, ConnectionParams::kName)))
    timeout = params->inactivity_timeout_ms > 0 ? static_cast<uint32_t>(params->inactivity_timeout_ms) : 0;

  const bool counted = handle.request_->GetStatisticsFlag() != 0;
  if (counted) CurlInfoCollection::Get().TransferStarted();

  SetWaker(handle, multi_);
  handle.last_activity_ = HttpTickCount();
  bool finished = false;  // a final delegate call was made
  int running = 1;
  while (running > 0) {
    if (handle.IsCancelled()) break;
    uint32_t t0 = HttpTickCount();
    // The wait ends when the inactivity time-out falls due, so it is noticed
    // on time; sooner on socket activity, libcurl's own timers and a Cancel
    // or Stop from another thread.
    const int waitMs =
        static_cast<int>(CurlWaitMs(timeout, handle.last_activity_ != 0 ? t0 - handle.last_activity_ : 0));
    int numfds = 0;
    CURLMcode mc = curl_multi_poll(multi_, nullptr, 0, waitMs, &numfds);
    uint32_t now = HttpTickCount();
    bool timedOut = timeout > 0 && (now - t0 >= timeout ||
                                    (handle.last_activity_ != 0 && now - handle.last_activity_ >= timeout));
    if (timedOut && now - t0 < timeout && SendQueueMoved(handle, multi_)) {
      // The peer is still taking what the kernel holds for it: a slow,
      // steady receiver is not a silent one.
      handle.last_activity_ = now;
      timedOut = false;
    }
    if (mc != CURLM_OK || timedOut) {
      Fail(handle, {MakeTxErrorCode(timedOut ? 28 : -1), 100});
      finished = true;
      running = -1;
      break;
    }
    running = 0;
    curl_multi_perform(multi_, &running);
  }
  SetWaker(handle, nullptr);

  bool aborted = running == -1;
  if (running != -1) {
    int left = 0;
    while (!handle.IsCancelled()) {
      CURLMsg* msg = curl_multi_info_read(multi_, &left);
      if (msg == nullptr) break;
      if (msg->msg != CURLMSG_DONE) continue;
      int32_t status = static_cast<int32_t>(ResponseCode(handle.easy_));
      CURLcode result = TlsFailure(handle.easy_, msg->data.result, handle.error_text_);
      finished = true;
      if (handle.delegate_) {
        if (result == CURLE_OK)
          handle.delegate_->DidFinishLoading(handlePtr, {std::error_code(0, std::generic_category()), status});
        else
          handle.delegate_->DidFail(handlePtr, {MakeHttpErrorCode(static_cast<int32_t>(result)), status});
      }
      break;
    }
    if (!finished && handle.IsCancelled()) {
      aborted = true;
      if (handle.IsStopped() && handle.delegate_) handle.delegate_->DidStop(handlePtr, {std::error_code(), 0});
      // Cancelled requests end as cancelled so their waiters are released.
      Fail(handle, {std::error_code(CURLE_ABORTED_BY_CALLBACK, std::generic_category()),
                    static_cast<int32_t>(ResponseCode(handle.easy_))});
    }
  }

  curl_off_t sent = 0, received = 0;
  curl_easy_getinfo(handle.easy_, CURLINFO_SIZE_UPLOAD_T, &sent);
  curl_easy_getinfo(handle.easy_, CURLINFO_SIZE_DOWNLOAD_T, &received);
  CurlInfoCollection& stats = CurlInfoCollection::Get();
  stats.AddTotals(static_cast<double>(sent), static_cast<double>(received), counted);
  if (counted) stats.TransferEnded();
  if (aborted) DropConnectionAtOnce(multi_, handle.easy_);
  curl_multi_remove_handle(multi_, handle.easy_);
  curl_easy_cleanup(handle.easy_);
  stats.RemoveTransferInfo(&handle);
  handle.easy_ = nullptr;
  handle.delegate_.reset();  // breaks handle -> delegate -> future -> handle
  return {};
}
