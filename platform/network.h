#pragma once
// Whether the machine is on a network, and whether a service address can be
// reached: the two questions the sign-in tips and the automatic re-login ask.
// Tests put a fake in their place.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/export.h"

namespace plat {

// True when an interface other than loopback is up (getifaddrs).
LUMORA_API bool IsConnected();

// Opens a TCP connection to the host and port of the URL (the scheme's port
// when it names none) and closes it again; nothing is sent. 0 when it
// connected within the timeout, otherwise an errno value: ETIMEDOUT,
// ECONNREFUSED, EHOSTUNREACH for a host that does not resolve, EINVAL for a
// URL that cannot be read, or the connect's own errno.
inline constexpr std::uint32_t kDefaultCheckTimeoutMs = 5000;
LUMORA_API int Check(const std::string& url, std::uint32_t timeoutMs = kDefaultCheckTimeoutMs);

// Test seam: replaces either half; an empty function restores the real one.
struct NetworkProbe {
  std::function<bool()> isConnected;
  std::function<int(const std::string& url, std::uint32_t timeoutMs)> check;
};
LUMORA_API void SetNetworkProbe(NetworkProbe probe);

}  // namespace plat
