/*
 * Answers whether the machine has a network and whether a host accepts a TCP connection.
 * IsConnected and Check first copy the installed probe; a function set there answers, otherwise
 * the real version does. The real check splits the address into host and port, resolves the name
 * and tries the addresses found in turn until one accepts. Its results are errno values, with 0
 * for success.
 */
#include "platform/net_probe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace plat {

namespace {

constexpr int kCheckTimeoutMs = 5000;

std::mutex g_probeMutex;
NetworkProbe g_probe;

// Returns a copy so that the lock is not held while a fake runs, and the fake stays alive even if
// another thread replaces the probe meanwhile.
NetworkProbe CurrentProbe() {
  std::lock_guard<std::mutex> lock(g_probeMutex);
  return g_probe;
}

bool RealIsConnected() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool up = false;
  for (ifaddrs* a = list; a != nullptr && !up; a = a->ifa_next) {
    if (a->ifa_addr == nullptr) continue;
    const unsigned flags = a->ifa_flags;
    if (!(flags & IFF_UP) || !(flags & IFF_RUNNING) || (flags & IFF_LOOPBACK)) continue;
    // On Linux getifaddrs also lists link-level entries, which do not show that the interface has
    // an IP address; IPv4 and IPv6 entries do.
    const int family = a->ifa_addr->sa_family;
    up = family == AF_INET || family == AF_INET6;
  }
  ::freeifaddrs(list);
  return up;
}

// Connects one socket without blocking longer than the time left.
int ConnectOne(const addrinfo& ai, int timeoutMs) {
  int fd = ::socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai.ai_protocol);
  if (fd < 0) return errno;
  int result = 0;
  if (::connect(fd, ai.ai_addr, ai.ai_addrlen) != 0) {
    result = errno;
    // A non-blocking connect that cannot finish at once reports EINPROGRESS. The socket turns
    // writable when the attempt has ended, well or badly, and SO_ERROR then holds the outcome, 0
    // for a connection.
    if (result == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int n = ::poll(&p, 1, timeoutMs);
      if (n == 0) {
        result = ETIMEDOUT;
      } else if (n < 0) {
        result = errno;
      } else {
        socklen_t len = sizeof result;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &len) != 0) result = errno;
      }
    }
  }
  ::close(fd);
  return result;
}

int RealCheck(const std::string& url) {
  std::string host;
  std::uint16_t port = 0;
  if (!SplitProbeAddress(url, host, port)) return EINVAL;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr)
    return EHOSTUNREACH;
  int result = EHOSTUNREACH;
  for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    result = ConnectOne(*ai, kCheckTimeoutMs);
    if (result == 0) break;
  }
  ::freeaddrinfo(found);
  return result;
}

}  // namespace

bool SplitProbeAddress(const std::string& url, std::string& host, std::uint16_t& port) {
  std::string rest = url;
  std::uint16_t defaultPort = 80;
  const std::size_t scheme = rest.find("://");
  if (scheme != std::string::npos) {
    if (rest.compare(0, scheme, "https") == 0) defaultPort = 443;
    rest = rest.substr(scheme + 3);
  }
  // The path and query go before the search for '@', since an '@' in them does not end the user
  // data.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  const std::size_t at = rest.rfind('@');
  if (at != std::string::npos) rest = rest.substr(at + 1);
  std::string name = rest;
  std::string portText;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string::npos) return false;
    name = rest.substr(1, close - 1);
    if (close + 1 < rest.size() && rest[close + 1] == ':') portText = rest.substr(close + 2);
  } else {
    const std::size_t colon = rest.rfind(':');
    if (colon != std::string::npos) {
      name = rest.substr(0, colon);
      portText = rest.substr(colon + 1);
    }
  }
  if (name.empty()) return false;
  std::uint16_t value = defaultPort;
  if (!portText.empty()) {
    char* end = nullptr;
    long parsed = std::strtol(portText.c_str(), &end, 10);
    // The end check rejects trailing text such as "80x", and the range check rejects 0 and 99999.
    if (end == nullptr || *end != '\0' || parsed <= 0 || parsed > 65535) return false;
    value = static_cast<std::uint16_t>(parsed);
  }
  host = name;
  port = value;
  return true;
}

bool IsConnected() {
  NetworkProbe probe = CurrentProbe();
  return probe.isConnected ? probe.isConnected() : RealIsConnected();
}

int Check(const std::string& url) {
  NetworkProbe probe = CurrentProbe();
  return probe.check ? probe.check(url) : RealCheck(url);
}

void SetNetworkProbeForTest(NetworkProbe probe) {
  std::lock_guard<std::mutex> lock(g_probeMutex);
  g_probe = std::move(probe);
}

}  // namespace plat
