#pragma once
// Request signing, the common query and the session headers.

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "core/export.h"

class HttpHeaderMessage;

namespace eRestAPI {
class Session;
}

// Names of the three session headers.
LUMORA_API extern const char* const kSessionKeyHeader;  // "SessionKey"
LUMORA_API extern const char* const kSignatureHeader;   // "Signature"
LUMORA_API extern const char* const kDateHeader;        // "Date"
LUMORA_API extern const char* const kClientType;        // "FAMILY_PC"

// The current UTC time as an RFC 1123 date ("Sun, 06 Nov 1994 08:49:37 GMT").
// English names are written by hand, so the process locale never matters.
LUMORA_API std::string FormatHttpDate();
// The same for a given time; empty when the time cannot be converted.
LUMORA_API std::string FormatHttpDateAt(std::time_t when);

// HMAC-SHA1 (hex) keyed with the session secret over
// "SessionKey=..&Operate=..&RequestURI=..&Date=.."; empty for an invalid session.
LUMORA_API std::string SignSessionRequest(const std::shared_ptr<eRestAPI::Session>& session,
                                          const std::string& operate, const std::string& requestUri,
                                          const std::string& date);

// Signature of the enterprise picture preview address.
LUMORA_API std::string SignCorpImageRequest(const std::shared_ptr<eRestAPI::Session>& session,
                                            const std::string& operate,
                                            const std::string& corpUserId,
                                            const std::string& fileId, const std::string& size,
                                            int32_t timeStamp);

// Sets SessionKey, Signature and Date (replacing values already present).
LUMORA_API void AddSessionHeaders(HttpHeaderMessage& headers, const std::string& sessionKey,
                                  const std::string& signature, const std::string& date);

// Appends clientType, version and (when configured) channelId.
LUMORA_API void AppendClientQuery(std::string& url);
// The same with the version and channel given; values are percent-encoded.
LUMORA_API void AppendClientQueryWith(std::string& url, const std::string& version,
                                      const std::string& channel);

// Whether a data transfer of this size counts in the transfer statistics
// (transfercfg.xml "min_download_size" / "min_upload_size", in MiB).
LUMORA_API bool IsAboveMinTransferSize(bool download, uint64_t size);
// The rule itself, for a given limit.
LUMORA_API bool IsAboveMinTransferSizeWith(bool download, uint64_t size, int64_t limitMiB);
