/*
 * Reads two transport settings from transfercfg.xml on each call; an unreadable gzip value counts
 * as off, an unreadable CA bundle as empty.
 */
#include "net/http_transfer_config.h"

#include "core/pathutil.h"
#include "core/strutil.h"
#include "core/xmlconfig.h"

bool HttpGzipEnabled() {
  int value = 0;
  return GetXmlConfigInt(value, L"enable_gzip", L"transfercfg.xml") && value == 1;
}

std::string HttpCaBundle() {
  std::wstring value;
  if (!GetXmlConfigString(value, L"ca_bundle", L"transfercfg.xml") || value.empty()) return {};
  if (value.front() != L'/') value = GetConfigDirectory(true) + value;
  return WideToUtf8(value);
}
