#pragma once
// The enterprise (corporate) spaces: the list of the user's corporations and
// the information of one corporation.

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include <json/value.h>

#include "core/export.h"
#include "net/request_base.h"
#include "net/request_records.h"

constexpr int32_t kOpListCorp = 102;
constexpr int32_t kOpGetCorpInfo = 103;

// One corporation of the list.
struct LUMORA_API CORPBASE_INFO {
  CORPBASE_INFO();
  virtual ~CORPBASE_INFO();

  std::string corpId;
  std::string corpName;
  std::string createTime;
  std::string modifyTime;
  std::string wqId;
  int32_t userRole = 0;
  std::string managerName;
  int64_t maxFileSize = 0;
  bool isCreator = false;
  std::string corpFolderId;
  std::string shareFolderId;
  std::string corpUserId;
};

using CorpBaseList = std::list<std::shared_ptr<CORPBASE_INFO>>;

struct LUMORA_API OV_NDREQPAR_LISTCORP : NDREQPAR_SIGNED {
  OV_NDREQPAR_LISTCORP();
  ~OV_NDREQPAR_LISTCORP() override;
};

struct LUMORA_API OV_NDRESPAR_LISTCORP : NDRESPAR_BASE {
  OV_NDRESPAR_LISTCORP();
  ~OV_NDRESPAR_LISTCORP() override;

  std::shared_ptr<CorpBaseList> list;  // empty until a successful parse
};

struct LUMORA_API OV_NDREQPAR_GETCORPINFO : NDREQPAR_SIGNED {
  OV_NDREQPAR_GETCORPINFO();
  ~OV_NDREQPAR_GETCORPINFO() override;

  std::string corpId;
};

struct LUMORA_API OV_NDRESPAR_GETCORPINFO : NDRESPAR_BASE {
  OV_NDRESPAR_GETCORPINFO();
  ~OV_NDRESPAR_GETCORPINFO() override;

  std::string corpId;
  std::string corpName;
  std::string managerName;
  std::string wqId;
  bool isCreator = false;
  std::string createTime;
  std::string modifyTime;
  bool isPro = false;
  bool isExpire = false;
  uint64_t maxFileSize = 0;
};

// Field parsers (record, parsed root): the server-category error of the
// record's error value, or 10009 when the answer has the wrong shape.
LUMORA_API std::error_code ParseListCorpResponse(OV_NDRESPAR_LISTCORP& record,
                                                 const Json::Value& root);
LUMORA_API std::error_code ParseGetCorpInfoResponse(OV_NDRESPAR_GETCORPINFO& record,
                                                    const Json::Value& root);

namespace eRestAPI {

using ListCorpFuture = RequestFuture<OV_NDRESPAR_LISTCORP>;
using GetCorpInfoFuture = RequestFuture<OV_NDRESPAR_GETCORPINFO>;

class LUMORA_API OVListCorp : public SessionRequestBase {
 public:
  static constexpr const char* kPath = "/api/listCorp.action";

  OVListCorp();
  ~OVListCorp() override;

  std::shared_ptr<ListCorpFuture> Execute();
  OV_NDREQPAR_LISTCORP& Record() { return record_; }

 private:
  OV_NDREQPAR_LISTCORP record_;
};

class LUMORA_API OVListCorpDelegate : public RequestDelegateBase {
 public:
  using RequestDelegateBase::RequestDelegateBase;
  std::error_code ParseResponse() override;
};

// The session keep-alive: one enterprise list with the session, on the
// scheduler when one is given (SetKeepAliveSender takes it).
LUMORA_API std::shared_ptr<FutureObject> SendListCorpKeepAlive(
    const std::shared_ptr<Session>& session, const HttpScheduleManagerPtr& scheduler);

class LUMORA_API OVGetCorpInfo : public SessionRequestBase {
 public:
  static constexpr const char* kPath = "/api/getCorpInfo.action";

  explicit OVGetCorpInfo(const std::string& corpId);
  ~OVGetCorpInfo() override;

  std::shared_ptr<GetCorpInfoFuture> Execute();
  OV_NDREQPAR_GETCORPINFO& Record() { return record_; }

 private:
  OV_NDREQPAR_GETCORPINFO record_;
};

class LUMORA_API OVGetCorpInfoDelegate : public RequestDelegateBase {
 public:
  using RequestDelegateBase::RequestDelegateBase;
  std::error_code ParseResponse() override;
};

}  // namespace eRestAPI
