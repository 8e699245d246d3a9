/*
 * Asks for the list of the user's corporations or the details of one, using signed GET requests.
 * Both Execute methods sign the record, check the session and pass Send a delegate factory; the
 * delegate then runs the matching parser on the answer. The list parser builds its result aside
 * and publishes it whole, while the details parser writes straight into the record. The list
 * request also serves as the session keep-alive.
 */
#include "api/corp_space.h"

#include "api/op_support.h"
#include "core/env.h"
#include "core/log.h"
#include "core/strutil.h"
#include "net/error.h"
#include "net/response_parse.h"
#include "net/sign.h"

CORPBASE_INFO::CORPBASE_INFO() = default;
CORPBASE_INFO::~CORPBASE_INFO() = default;

OV_NDREQPAR_LISTCORP::OV_NDREQPAR_LISTCORP() : NDREQPAR_SIGNED(kOpListCorp) {}
OV_NDREQPAR_LISTCORP::~OV_NDREQPAR_LISTCORP() = default;

OV_NDRESPAR_LISTCORP::OV_NDRESPAR_LISTCORP() : NDRESPAR_BASE(kOpListCorp) {}
OV_NDRESPAR_LISTCORP::~OV_NDRESPAR_LISTCORP() = default;

OV_NDREQPAR_GETCORPINFO::OV_NDREQPAR_GETCORPINFO() : NDREQPAR_SIGNED(kOpGetCorpInfo) {}
OV_NDREQPAR_GETCORPINFO::~OV_NDREQPAR_GETCORPINFO() = default;

OV_NDRESPAR_GETCORPINFO::OV_NDRESPAR_GETCORPINFO() : NDRESPAR_BASE(kOpGetCorpInfo) {}
OV_NDRESPAR_GETCORPINFO::~OV_NDRESPAR_GETCORPINFO() = default;

// Fills record.list only after every entry has been read. An empty "data" array therefore gives an
// empty list object, while an error leaves the pointer as it was, which is null in a new record.
std::error_code ParseListCorpResponse(OV_NDRESPAR_LISTCORP& record, const Json::Value& root) {
  if (std::error_code error = JsonResponseErrorCode(record, root)) {
    return error;
  }
  bool ok = true;
  JsonObjectReader reader(root, ok);
  const Json::Value& data = reader.Array("data");
  auto list = std::make_shared<CorpBaseList>();
  // The outer reader and the entry readers share one ok flag, and it is tested before data is
  // indexed. If the second of three entries has a wrong shape, the loop ends after it and the
  // third is never read.
  for (Json::ArrayIndex i = 0; ok && i < data.size(); ++i) {
    JsonObjectReader e(data[i], ok);
    auto corp = std::make_shared<CORPBASE_INFO>();
    corp->corpName = e.Text("corpName");
    corp->isCreator = e.Bool("isCreator");
    corp->corpId = e.Text("corpId");
    corp->createTime = e.Text("createTime");
    corp->modifyTime = e.Text("modifyTime");
    corp->wqId = e.Text("wqId");
    corp->userRole = e.Int("userRole");
    corp->managerName = e.Text("managerName");
    // Signed 64-bit here, but the details record holds its maxFileSize unsigned, so comparing the
    // two needs a deliberate conversion.
    corp->maxFileSize = e.Int64("maxFileSize");
    corp->corpFolderId = e.Text("corpFolderId");
    corp->shareFolderId = e.Text("shareFolderId");
    corp->corpUserId = e.Text("corpUserId");
    list->push_back(std::move(corp));
  }
  // The entry that failed was still appended to the local list, so this return must come before
  // the list is published; otherwise callers would see a half-read corporation.
  if (!ok) {
    return apiops::ShapeError();
  }
  record.list = std::move(list);
  return std::error_code();
}

// Fields are assigned as they are read and ok is checked only at the end, so after a shape error
// the record may be partly filled and must not be used.
std::error_code ParseGetCorpInfoResponse(OV_NDRESPAR_GETCORPINFO& record,
                                         const Json::Value& root) {
  if (std::error_code error = JsonResponseErrorCode(record, root)) {
    return error;
  }
  bool ok = true;
  JsonObjectReader reader(root, ok);
  record.corpId = reader.Text("corpId");
  record.corpName = reader.Text("corpName");
  record.managerName = reader.Text("managerName");
  record.wqId = reader.Text("wqId");
  record.createTime = reader.Text("createTime");
  record.modifyTime = reader.Text("modifyTime");
  record.isCreator = reader.Bool("isCreator");
  record.isPro = reader.Bool("isPro");
  record.isExpire = reader.Bool("isExpire");
  record.maxFileSize = reader.UInt64("maxFileSize");
  return ok ? std::error_code() : apiops::ShapeError();
}

namespace eRestAPI {

OVListCorp::OVListCorp() = default;
OVListCorp::~OVListCorp() = default;

std::shared_ptr<ListCorpFuture> OVListCorp::Execute() {
  SignRecord(record_, GetApiHost(), kPath, "GET");
  auto future = std::make_shared<ListCorpFuture>();
  if (CompleteIfSessionInvalid(future)) {
    return future;
  }
  auto request = std::make_shared<HttpRequest>(HttpRequest::GET);
  request->SetUrl(record_.url);
  // Signature and Date are read from the record here, so SignRecord has to run before this. The
  // list has no query parameters, and the URL is used just as the record holds it.
  AddSessionHeaders(request->GetHeaders(), record_.sessionKey, record_.Signature, record_.Date);
  Send(future, request, [&future] { return std::make_shared<OVListCorpDelegate>(future); },
       "OVListCorp", LOG_LEVEL_INFO);
  return future;
}

std::error_code OVListCorpDelegate::ParseResponse() {
  return ParseJsonResult(std::make_shared<OV_NDRESPAR_LISTCORP>(), ParseListCorpResponse,
                         "OVListCorpDelegate", LOG_LEVEL_DEBUG);
}

// The session must be set before Execute, which checks it. With a null scheduler the setter is
// skipped and the request keeps its own default. The local pointer to the request is dropped on
// return; the delegate is built from the future alone, and the caller receives that future as its
// base type.
std::shared_ptr<FutureObject> SendListCorpKeepAlive(const std::shared_ptr<Session>& session,
                                                    const HttpScheduleManagerPtr& scheduler) {
  auto request = std::make_shared<OVListCorp>();
  request->SetSession(session);
  if (scheduler) {
    request->SetHttpScheduleManager(scheduler);
  }
  return request->Execute();
}

OVGetCorpInfo::OVGetCorpInfo(const std::string& corpId) { record_.corpId = corpId; }
OVGetCorpInfo::~OVGetCorpInfo() = default;

std::shared_ptr<GetCorpInfoFuture> OVGetCorpInfo::Execute() {
  SignRecord(record_, GetApiHost(), kPath, "GET");
  auto future = std::make_shared<GetCorpInfoFuture>();
  if (CompleteIfSessionInvalid(future)) {
    return future;
  }
  // The id is encoded only here, so the record keeps the plain value. The query is added after
  // signing, to the URL held in the record.
  auto request = BuildSignedGet(record_, record_.url + "?corpId=" + UrlEncode(record_.corpId));
  // As in the list request, the factory refers to the local future and must be called before this
  // method returns.
  Send(future, request, [&future] { return std::make_shared<OVGetCorpInfoDelegate>(future); },
       "OVGetCorpInfo", LOG_LEVEL_INFO);
  return future;
}

std::error_code OVGetCorpInfoDelegate::ParseResponse() {
  return ParseJsonResult(std::make_shared<OV_NDRESPAR_GETCORPINFO>(), ParseGetCorpInfoResponse,
                         "OVGetCorpInfoDelegate", LOG_LEVEL_DEBUG);
}

}  // namespace eRestAPI
