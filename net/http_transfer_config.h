#pragma once
// Transport settings read from transfercfg.xml at every request set-up.

#include <string>

// "enable_gzip" is 1: ask for every encoding libcurl can decode.
bool HttpGzipEnabled();
// "ca_bundle": the CA file that verifies servers (relative names are taken
// inside the configuration folder); empty means the system trust store.
std::string HttpCaBundle();
