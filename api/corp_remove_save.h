/*
 * Declares the request and response records, parsers, request classes and delegates for removing
 * and saving corporation items. A request object fills its record in the constructor and sends it
 * with Execute, which returns a future of the matching response type. The delegate's ParseResponse
 * later turns the answer into that response record.
 */
#pragma once
// Removal of items of a corporation's space, and saving them into the user's
// own space. Both act on a comma-separated list of ids in one request.

#include <cstdint>
#include <memory>
#include <string>

#include <json/value.h>

#include "core/export.h"
#include "net/request_base.h"
#include "net/request_records.h"

constexpr int32_t kOpDeleteFile = 28;
constexpr int32_t kOpSaveCompanyFile = 105;

struct LUMORA_API NDREQPAR_DELETEFILE : NDREQPAR_SIGNED {
  NDREQPAR_DELETEFILE();
  ~NDREQPAR_DELETEFILE() override;

  std::string corpId;
  std::string fileIdList;  // joined with ","
};

struct LUMORA_API NDRESPAR_DELETEFILE : NDRESPAR_BASE {
  NDRESPAR_DELETEFILE();
  ~NDRESPAR_DELETEFILE() override;

  // Kept as the number from the answer, unlike the bool in the save response; 0 is also the value
  // before any parse.
  int32_t success = 0;
};

struct LUMORA_API OV_NDREQPAR_SAVECOMPANYFILE : NDREQPAR_SIGNED {
  OV_NDREQPAR_SAVECOMPANYFILE();
  ~OV_NDREQPAR_SAVECOMPANYFILE() override;

  std::string corpId;
  std::string fileIdList;  // joined with ","
  // Held unencoded; Execute percent-encodes it for the query.
  std::string savePath;
  int32_t dumpType = 0;  // 0: sent empty
};

struct LUMORA_API OV_NDRESPAR_SAVECOMPANYFILE : NDRESPAR_BASE {
  OV_NDRESPAR_SAVECOMPANYFILE();
  ~OV_NDRESPAR_SAVECOMPANYFILE() override;

  bool success = false;
};

// "success" as it is (also the co-share recycling's parser).
LUMORA_API std::error_code ParseDeleteFileResponse(NDRESPAR_DELETEFILE& record,
                                                   const Json::Value& root);
// Any nonzero "success" becomes true. A false success is not an error by itself, so check both the
// returned code and the record.
LUMORA_API std::error_code ParseSaveCompanyFileResponse(OV_NDRESPAR_SAVECOMPANYFILE& record,
                                                        const Json::Value& root);

namespace eRestAPI {

using DeleteFileFuture = RequestFuture<NDRESPAR_DELETEFILE>;
using SaveCompanyFileFuture = RequestFuture<OV_NDRESPAR_SAVECOMPANYFILE>;

class LUMORA_API OVRemoveFile : public SessionRequestBase {
 public:
  // Execute passes this path to SignRecord, so a change alters what is signed as well as where the
  // request goes.
  static constexpr const char* kPath = "/api/removeCompanyFile.action";

  OVRemoveFile(const std::string& corpId, const std::string& fileIdList);
  ~OVRemoveFile() override;

  std::shared_ptr<DeleteFileFuture> Execute();
  // Gives direct access to the stored record. Changes made before Execute are signed and sent;
  // later ones do not alter a URL already built. The reference is valid only while the request
  // object lives.
  NDREQPAR_DELETEFILE& Record() { return record_; }

 private:
  NDREQPAR_DELETEFILE record_;
};

class LUMORA_API OVRemoveFileDelegate : public RequestDelegateBase {
 public:
  using RequestDelegateBase::RequestDelegateBase;
  std::error_code ParseResponse() override;
};

class LUMORA_API OVSaveCompanyFile : public SessionRequestBase {
 public:
  static constexpr const char* kPath = "/api/saveCompanyFile.action";

  // The three text arguments share one type, so swapped ones still compile. The corporation id
  // comes first here, whereas OVGetFileInfo takes it last.
  OVSaveCompanyFile(const std::string& corpId, const std::string& fileIdList, int32_t dumpType,
                    const std::string& savePath);
  ~OVSaveCompanyFile() override;

  std::shared_ptr<SaveCompanyFileFuture> Execute();
  OV_NDREQPAR_SAVECOMPANYFILE& Record() { return record_; }

 private:
  OV_NDREQPAR_SAVECOMPANYFILE record_;
};

class LUMORA_API OVSaveCompanyFileDelegate : public RequestDelegateBase {
 public:
  using RequestDelegateBase::RequestDelegateBase;
  std::error_code ParseResponse() override;
};

}  // namespace eRestAPI
