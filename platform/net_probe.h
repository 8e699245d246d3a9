#pragma once
// Whether the machine has a network, and whether a host answers: the two
// questions the transfer engine's network watch asks. Tests put a fake in.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/export.h"

namespace plat {

// True when an interface other than loopback is up and has an address.
LUMORA_API bool IsConnected();

// Opens (and closes) a TCP connection to the host of a web address
// ("scheme://host[:port]/..."; 443 for https, 80 for http when no port is
// given), waiting at most 5 seconds. 0 when the host accepted, otherwise an
// errno value: ECONNREFUSED, ETIMEDOUT, EHOSTUNREACH for a name that does not
// resolve, EINVAL for an address without a host.
LUMORA_API int Check(const std::string& url);

// Replaces either call (an empty function keeps the real one); a default
// probe restores both.
struct NetworkProbe {
  std::function<bool()> isConnected;
  std::function<int(const std::string& url)> check;
};
LUMORA_API void SetNetworkProbeForTest(NetworkProbe probe);

// The host and port Check connects to; false when the address has none.
LUMORA_API bool SplitProbeAddress(const std::string& url, std::string& host, std::uint16_t& port);

}  // namespace plat
