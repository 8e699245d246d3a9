/*
 * Produces what authenticates and describes a request: a date string, a hex signature, the headers
 * that carry them and the client query items. The signature covers the exact date text, so the
 * same string has to go to the signing step and to the header step. Date and signing failures come
 * back as empty strings. The query and size rules each have a variant taking plain values and a
 * wrapper that looks those values up.
 */
#include "net/sign.h"

#include <cstdio>
#include <mutex>

#include "net/session.h"
#include "core/digest.h"
#include "core/env.h"
#include "core/strutil.h"
#include "core/xmlconfig.h"
#include "net/http_request.h"

const char* const kSessionKeyHeader = "SessionKey";
const char* const kSignatureHeader = "Signature";
const char* const kDateHeader = "Date";
const char* const kClientType = "FAMILY_PC";

namespace {

const char* const kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::string FormatHttpDateAt(std::time_t when) {
  std::tm utc{};
  if (gmtime_r(&when, &utc) == nullptr) {
    return std::string();
  }
  // Both fields index the name tables, so they are bounded first.
  if (utc.tm_wday < 0 || utc.tm_wday > 6 || utc.tm_mon < 0 || utc.tm_mon > 11) {
    return std::string();
  }
  char text[64];
  int n = std::snprintf(text, sizeof(text), "%s, %02d %s %04d %02d:%02d:%02d GMT",
                        kDayNames[utc.tm_wday], utc.tm_mday, kMonthNames[utc.tm_mon],
                        utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  // snprintf returns the length it wanted to write, so 64 or more means the text was cut.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof(text)) {
    return std::string();
  }
  return std::string(text, static_cast<size_t>(n));
}

std::string FormatHttpDate() { return FormatHttpDateAt(std::time(nullptr)); }

std::string SignSessionRequest(const std::shared_ptr<eRestAPI::Session>& session,
                               const std::string& operate, const std::string& requestUri,
                               const std::string& date) {
  if (!session) {
    return std::string();
  }
  // Held from the validity check through the HMAC, so code that changes the session under this
  // mutex cannot slip in between. It is recursive, so a thread already holding it can still sign.
  std::lock_guard<std::recursive_mutex> lock(session->Mutex());
  if (!session->IsValid()) {
    return std::string();
  }
  std::string text = "SessionKey=" + session->GetSessionKey() + "&Operate=" + operate +
                     "&RequestURI=" + requestUri + "&Date=" + date;
  return HmacSha1Hex(session->GetSessionSecret(), text);
}

std::string SignCorpImageRequest(const std::shared_ptr<eRestAPI::Session>& session,
                                 const std::string& operate, const std::string& corpUserId,
                                 const std::string& fileId, const std::string& size,
                                 int32_t timeStamp) {
  if (!session) {
    return std::string();
  }
  std::lock_guard<std::recursive_mutex> lock(session->Mutex());
  if (!session->IsValid()) {
    return std::string();
  }
  // Unlike the session signature, this text contains neither the session key nor a date; timeStamp
  // goes in as signed decimal.
  std::string text = "CorpUserId=" + corpUserId + "&Operate=" + operate + "&FileId=" + fileId +
                     "&Size=" + size + "&TimeStamp=" + std::to_string(timeStamp);
  return HmacSha1Hex(session->GetSessionSecret(), text);
}

void AddSessionHeaders(HttpHeaderMessage& headers, const std::string& sessionKey,
                       const std::string& signature, const std::string& date) {
  headers.SetHeader(kSessionKeyHeader, sessionKey);
  headers.SetHeader(kSignatureHeader, signature);
  headers.SetHeader(kDateHeader, date);
}

void AppendClientQueryWith(std::string& url, const std::string& version,
                           const std::string& channel) {
  url += (url.find('?') == std::string::npos) ? "?" : "&";
  url += "clientType=";
  url += kClientType;
  url += "&version=";
  url += UrlEncode(version);
  if (!channel.empty()) {
    url += "&channelId=";
    url += UrlEncode(channel);
  }
}

void AppendClientQuery(std::string& url) {
  AppendClientQueryWith(url, GetClientVersion(), GetChannelId());
}

bool IsAboveMinTransferSizeWith(bool download, uint64_t size, int64_t limitMiB) {
  // A download of size 0 counts whatever the limit; an upload of 0 bytes still has to pass it.
  if (download && size == 0) {
    return true;
  }
  if (limitMiB == 0) {
    return true;
  }
  // A negative limit in the file counts as no limit.
  if (limitMiB < 0) {
    return true;
  }
  // Whole MiB, rounded down, must exceed the limit: with limit 10, 10 MiB + 1 byte gives 10 and
  // fails, 11 MiB passes. Only positive limits get here, so the unsigned cast keeps the value.
  uint64_t megabytes = size / 1048576u;
  return megabytes > static_cast<uint64_t>(limitMiB);
}

bool IsAboveMinTransferSize(bool download, uint64_t size) {
  // Stays 0, meaning no limit, when there is no file to read.
  int limit = 0;
  GetXmlConfigInt(limit, download ? L"min_download_size" : L"min_upload_size", L"transfercfg.xml");
  return IsAboveMinTransferSizeWith(download, size, limit);
}
