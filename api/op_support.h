#pragma once
// Pieces the operations of this folder share. Internal.

#include <memory>
#include <string>
#include <system_error>

#include "net/http_request.h"

namespace apiops {

// The response line and the body at the given level. url and body are
// logged as given, so callers pass them with credentials masked.
void LogAnswer(const char* className, int bodyLevel, const std::shared_ptr<HttpResponse>& response,
               const std::string& url, const std::string& body);

// The error of an answer of the wrong shape (10009).
std::error_code ShapeError();

// The client's device identifier (empty when it cannot be worked out).
std::string MachineId();

// A setting of transfercfg.xml as UTF-8; empty when missing.
std::string TransferConfigString(const wchar_t* id);
// A transfercfg.xml setting an operation cannot go without: false, with an
// ERROR line naming the file and the key, when it is missing or empty (the
// operation then fails with ND_ERR_CONFIG before any network use).
bool RequiredTransferConfig(const wchar_t* id, std::string& value);

}  // namespace apiops
