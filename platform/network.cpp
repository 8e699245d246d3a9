/*
 * Reports whether a network interface is up and whether a host accepts a TCP connection, using
 * libcurl for the connection. IsConnected and Check copy a replacement function under the lock and
 * call it after the lock is released, falling back to the real version when none is set. Curl's
 * result is turned into an errno value, with 0 for connected.
 */
#include "platform/network.h"

#include <curl/curl.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <cerrno>
#include <memory>
#include <mutex>

namespace plat {

namespace {

std::mutex g_probeLock;
NetworkProbe g_probe;

bool RealIsConnected() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool up = false;
  for (ifaddrs* a = list; a && !up; a = a->ifa_next) {
    if (!a->ifa_addr) continue;
    const unsigned flags = a->ifa_flags;
    up = (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
  }
  ::freeifaddrs(list);
  return up;
}

struct CurlUrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlEasyFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

int RealCheck(const std::string& url, std::uint32_t timeoutMs) {
  // Declared before the easy handle and so destroyed after it; curl works from this URL handle
  // during the transfer without owning it.
  std::unique_ptr<CURLU, CurlUrlFree> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return EINVAL;
  char* port = nullptr;
  // Read while the address's own scheme is still set: https without a port gives 443, which is
  // then written out explicitly, as the switch to http would otherwise make it 80.
  if (curl_url_get(parsed.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) != CURLUE_OK || !port)
    return EINVAL;
  std::string portText = port;
  curl_free(port);
  // Only the TCP connection is wanted: as plain http with connect-only, curl
  // stops after the connect, whatever the address's own scheme.
  if (curl_url_set(parsed.get(), CURLUPART_SCHEME, "http", 0) != CURLUE_OK ||
      curl_url_set(parsed.get(), CURLUPART_PORT, portText.c_str(), 0) != CURLUE_OK ||
      curl_url_set(parsed.get(), CURLUPART_USER, nullptr, 0) != CURLUE_OK ||
      curl_url_set(parsed.get(), CURLUPART_PASSWORD, nullptr, 0) != CURLUE_OK)
    return EINVAL;

  std::unique_ptr<CURL, CurlEasyFree> easy(curl_easy_init());
  if (!easy) return ENOMEM;
  CURL* c = easy.get();
  curl_easy_setopt(c, CURLOPT_CURLU, parsed.get());
  curl_easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
  // The connect must reach the host itself, so proxies set in the environment are bypassed.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // To curl a timeout of 0 means its default or no limit, not "at once", so 0 becomes 1 ms.
  const long limit = timeoutMs == 0 ? 1L : static_cast<long>(timeoutMs);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limit);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, limit);
  const CURLcode result = curl_easy_perform(c);
  if (result == CURLE_OK) return 0;
  long osErrno = 0;
  curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &osErrno);
  switch (result) {
    case CURLE_OPERATION_TIMEDOUT:
      return ETIMEDOUT;
    case CURLE_COULDNT_RESOLVE_HOST:
      return EHOSTUNREACH;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return EINVAL;
    default:
      // Uses the system's error for the failed connect when curl has one, and ECONNREFUSED when it
      // has none.
      return osErrno != 0 ? static_cast<int>(osErrno) : ECONNREFUSED;
  }
}

}  // namespace

bool IsConnected() {
  std::function<bool()> fake;
  {
    std::lock_guard<std::mutex> lock(g_probeLock);
    fake = g_probe.isConnected;
  }
  return fake ? fake() : RealIsConnected();
}

int Check(const std::string& url, std::uint32_t timeoutMs) {
  std::function<int(const std::string&, std::uint32_t)> fake;
  {
    std::lock_guard<std::mutex> lock(g_probeLock);
    fake = g_probe.check;
  }
  return fake ? fake(url, timeoutMs) : RealCheck(url, timeoutMs);
}

void SetNetworkProbe(NetworkProbe probe) {
  std::lock_guard<std::mutex> lock(g_probeLock);
  g_probe = std::move(probe);
}

}  // namespace plat
