/*
 * Sends two signed GET requests, one that removes items from a corporation's space and one that
 * saves them to a path, and parses their answers. Each Execute signs its record, makes a future,
 * stops early when the session check completes it, and otherwise hands Send the request and a
 * factory for the delegate. The delegate gives its parser a new response record, and the outcome
 * reaches the caller through the future.
 */
#include "api/corp_remove_save.h"

#include "api/corp_file.h"
#include "core/env.h"
#include "core/log.h"
#include "core/strutil.h"
#include "net/error.h"
#include "net/response_parse.h"
#include "net/sign.h"

// The request and the response record of one operation pass the same kOp constant to their bases,
// so a change to one constructor belongs in its partner too.
NDREQPAR_DELETEFILE::NDREQPAR_DELETEFILE() : NDREQPAR_SIGNED(kOpDeleteFile) {}
NDREQPAR_DELETEFILE::~NDREQPAR_DELETEFILE() = default;

NDRESPAR_DELETEFILE::NDRESPAR_DELETEFILE() : NDRESPAR_BASE(kOpDeleteFile) {}
NDRESPAR_DELETEFILE::~NDRESPAR_DELETEFILE() = default;

OV_NDREQPAR_SAVECOMPANYFILE::OV_NDREQPAR_SAVECOMPANYFILE() : NDREQPAR_SIGNED(kOpSaveCompanyFile) {}
OV_NDREQPAR_SAVECOMPANYFILE::~OV_NDREQPAR_SAVECOMPANYFILE() = default;

OV_NDRESPAR_SAVECOMPANYFILE::OV_NDRESPAR_SAVECOMPANYFILE() : NDRESPAR_BASE(kOpSaveCompanyFile) {}
OV_NDRESPAR_SAVECOMPANYFILE::~OV_NDRESPAR_SAVECOMPANYFILE() = default;

// A server error returns before success is read, so a new record keeps 0. An answer of the right
// shape with success 0 still returns an empty error code, so callers must look at the field as
// well.
std::error_code ParseDeleteFileResponse(NDRESPAR_DELETEFILE& record, const Json::Value& root) {
  if (std::error_code error = JsonResponseErrorCode(record, root)) {
    return error;
  }
  bool ok = true;
  JsonObjectReader reader(root, ok);
  record.success = reader.Int("success");
  return ok ? std::error_code() : MakeServerErrorCode(ND_ERR_BAD_RESPONSE);
}

std::error_code ParseSaveCompanyFileResponse(OV_NDRESPAR_SAVECOMPANYFILE& record,
                                             const Json::Value& root) {
  if (std::error_code error = JsonResponseErrorCode(record, root)) {
    return error;
  }
  bool ok = true;
  JsonObjectReader reader(root, ok);
  // The number is reduced to a bool: 0 gives false, while 1 or 2 gives true. The assignment comes
  // before the check of ok, so the field means something only when the returned error is empty.
  record.success = reader.Int("success") != 0;
  return ok ? std::error_code() : MakeServerErrorCode(ND_ERR_BAD_RESPONSE);
}

namespace eRestAPI {

// The ids are stored as given; percent-encoding waits until Execute builds the URL, so encoding
// them beforehand would encode them twice.
OVRemoveFile::OVRemoveFile(const std::string& corpId, const std::string& fileIdList) {
  record_.corpId = corpId;
  record_.fileIdList = fileIdList;
}
OVRemoveFile::~OVRemoveFile() = default;

std::shared_ptr<DeleteFileFuture> OVRemoveFile::Execute() {
  // Signing comes first because record_.url and the signed request below are taken from the record
  // afterwards.
  SignRecord(record_, GetApiHost(), kPath, "GET");
  auto future = std::make_shared<DeleteFileFuture>();
  if (CompleteIfSessionInvalid(future)) {
    return future;
  }
  std::string url = record_.url + "?fileIdList=" + EncodeIdList(record_.fileIdList) +
                    "&corpId=" + UrlEncode(record_.corpId);
  auto request = BuildSignedGet(record_, url);
  LogHttpHeaders(&request->GetHeaders().GetHeaders(), false);
  // The factory captures the local future by reference, so it may run only before Execute returns.
  Send(future, request, [&future] { return std::make_shared<OVRemoveFileDelegate>(future); },
       "OVRemoveFile", LOG_LEVEL_INFO);
  return future;
}

std::error_code OVRemoveFileDelegate::ParseResponse() {
  return ParseJsonResult(std::make_shared<NDRESPAR_DELETEFILE>(), ParseDeleteFileResponse,
                         "OVRemoveFileDelegate", LOG_LEVEL_INFO);
}

OVSaveCompanyFile::OVSaveCompanyFile(const std::string& corpId, const std::string& fileIdList,
                                     int32_t dumpType, const std::string& savePath) {
  record_.corpId = corpId;
  record_.fileIdList = fileIdList;
  record_.dumpType = dumpType;
  record_.savePath = savePath;
}
OVSaveCompanyFile::~OVSaveCompanyFile() = default;

std::shared_ptr<SaveCompanyFileFuture> OVSaveCompanyFile::Execute() {
  SignRecord(record_, GetApiHost(), kPath, "GET");
  auto future = std::make_shared<SaveCompanyFileFuture>();
  if (CompleteIfSessionInvalid(future)) {
    return future;
  }
  // The ids go through EncodeIdList, which treats the commas as separators, while corpId and
  // savePath are single values for UrlEncode. The dumpType key is sent in every case: 2 gives
  // "&dumpType=2", and 0 gives "&dumpType=" with nothing after it.
  std::string url = record_.url + "?fileIdList=" + EncodeIdList(record_.fileIdList) +
                    "&corpId=" + UrlEncode(record_.corpId) +
                    "&savePath=" + UrlEncode(record_.savePath) + "&dumpType=" +
                    (record_.dumpType != 0 ? std::to_string(record_.dumpType) : std::string());
  auto request = BuildSignedGet(record_, url);
  LogHttpHeaders(&request->GetHeaders().GetHeaders(), false);
  Send(future, request, [&future] { return std::make_shared<OVSaveCompanyFileDelegate>(future); },
       "OVSaveCompanyFile", LOG_LEVEL_INFO);
  return future;
}

std::error_code OVSaveCompanyFileDelegate::ParseResponse() {
  return ParseJsonResult(std::make_shared<OV_NDRESPAR_SAVECOMPANYFILE>(),
                         ParseSaveCompanyFileResponse, "OVSaveCompanyFileDelegate",
                         LOG_LEVEL_INFO);
}

}  // namespace eRestAPI
