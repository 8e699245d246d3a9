/*
 * Gives the operations one way to log an answer, name a shape error and read transfercfg.xml.
 * RequiredTransferConfig builds on TransferConfigString, which returns an empty string for a
 * setting it cannot read.
 */
#include "api/op_support.h"

#include "core/device_id.h"
#include "core/log.h"
#include "core/log_mask.h"
#include "core/strutil.h"
#include "core/xmlconfig.h"
#include "net/error.h"

namespace apiops {

void LogAnswer(const char* className, int bodyLevel, const std::shared_ptr<HttpResponse>& response,
               const std::string& url, const std::string& body) {
  // Status 0 in the log means that there was no response object.
  int32_t status = response ? response->GetStatusCode() : 0;
  LogPrint(bodyLevel, L"%hs Response Status Code:%d, url:%ls\n", className, status,
           LoggedUrl(url).c_str());
  // The level is also passed to LoggedBody, so the text is prepared for the level it is printed
  // at.
  LogPrint(bodyLevel, L"Body:%ls\n", LoggedBody(body, bodyLevel).c_str());
}

std::error_code ShapeError() { return MakeServerErrorCode(ND_ERR_BAD_RESPONSE); }

std::string MachineId() { return GetMachineId(); }

bool RequiredTransferConfig(const wchar_t* id, std::string& value) {
  value = TransferConfigString(id);
  if (!value.empty()) {
    return true;
  }
  LogError(L"transfercfg.xml: \"%ls\" is missing or empty\n", id);
  return false;
}

std::string TransferConfigString(const wchar_t* id) {
  std::wstring value;
  if (!GetXmlConfigString(value, id, L"transfercfg.xml")) {
    return std::string();
  }
  return WideToUtf8(value);
}

}  // namespace apiops
