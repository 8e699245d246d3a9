/*
 * Implements the co-share operations as signed GET requests and turns their JSON answers into
 * records. Each Execute signs its record, builds the query from the record's url and fields, and
 * passes a delegate factory to Send; the delegate's ParseResponse later pairs a new response
 * record with the matching parser. Signing has to come first because the query is appended to the
 * url it leaves in the record. Four of the five operations stop before building a request when the
 * session is invalid, and the list does not. File and folder information share one request record
 * and one query and differ in how the answer is read.
 */
#include "api/coshare.h"

#include "api/op_support.h"
#include "core/env.h"
#include "core/log.h"
#include "core/strutil.h"
#include "net/error.h"
#include "net/sign.h"

// The four flags stand side by side with the same type, so exchanging two of them at a call
// compiles without complaint. The values given here replace the defaults in the struct, including
// the pageSize of -1.
OV_NDREQPAR_LISTJOINCOSHAREFILE::OV_NDREQPAR_LISTJOINCOSHAREFILE(
    const std::string& corpIdValue, int32_t pageNumValue, int32_t pageSizeValue,
    bool getUserNameValue, bool getIconUrlValue, bool getTotalNumValue, bool getTotalSizeValue)
    : NDREQPAR_SIGNED(kOpListJoinCoshare),
      corpId(corpIdValue),
      pageNum(pageNumValue),
      pageSize(pageSizeValue),
      getUserName(getUserNameValue),
      getIconUrl(getIconUrlValue),
      getTotalNum(getTotalNumValue),
      getTotalSize(getTotalSizeValue) {}
OV_NDREQPAR_LISTJOINCOSHAREFILE::~OV_NDREQPAR_LISTJOINCOSHAREFILE() = default;

// The response carries the same operation id as its request record, so the two can be matched by
// opId.
OV_NDRESPAR_LISTJOINCORSHAREFILE::OV_NDRESPAR_LISTJOINCORSHAREFILE()
    : NDRESPAR_BASE(kOpListJoinCoshare) {}
OV_NDRESPAR_LISTJOINCORSHAREFILE::~OV_NDRESPAR_LISTJOINCORSHAREFILE() = default;

// All four arguments are strings, so the compiler cannot catch a wrong order: corporation,
// co-share, parent, then name.
OV_NDREQPAR_CREATECOSHAREFILE::OV_NDREQPAR_CREATECOSHAREFILE(const std::string& corpIdValue,
                                                             const std::string& coshareIdValue,
                                                             const std::string& parentIdValue,
                                                             const std::string& fileNameValue)
    : NDREQPAR_SIGNED(kOpCreateCoshareFolder),
      corpId(corpIdValue),
      coshareId(coshareIdValue),
      parentId(parentIdValue),
      fileName(fileNameValue) {}
OV_NDREQPAR_CREATECOSHAREFILE::~OV_NDREQPAR_CREATECOSHAREFILE() = default;

OV_NDRESPAR_CREATECOSHAREFOLDER::OV_NDRESPAR_CREATECOSHAREFOLDER()
    : NDRESPAR_BASE(kOpCreateCoshareFolder) {}
OV_NDRESPAR_CREATECOSHAREFOLDER::~OV_NDRESPAR_CREATECOSHAREFOLDER() = default;

// One record serves both the file and the folder query; for a folder, fileId carries the folder's
// id.
OV_NDREQPAR_GETCOSHAREFILEINFO::OV_NDREQPAR_GETCOSHAREFILEINFO(const std::string& corpIdValue,
                                                               const std::string& coshareIdValue,
                                                               const std::string& fileIdValue)
    : NDREQPAR_SIGNED(kOpGetCoshareFileInfo),
      corpId(corpIdValue),
      coshareId(coshareIdValue),
      fileId(fileIdValue) {}
OV_NDREQPAR_GETCOSHAREFILEINFO::~OV_NDREQPAR_GETCOSHAREFILEINFO() = default;

// The arguments come as corpId, coshareId, but the struct declares coshareId first. The
// initialisers follow the declaration, because that is the order in which members are set whatever
// is written here.
OV_NDREQPAR_DELETESHAREFILE::OV_NDREQPAR_DELETESHAREFILE(const std::string& corpIdValue,
                                                         const std::string& coshareIdValue,
                                                         const std::string& fileIdListValue)
    : NDREQPAR_SIGNED(kOpDeleteShareFile),
      coshareId(coshareIdValue),
      corpId(corpIdValue),
      fileIdList(fileIdListValue) {}
OV_NDREQPAR_DELETESHAREFILE::~OV_NDREQPAR_DELETESHAREFILE() = default;

// Fills the paging numbers and one item for each entry of "data". Items are appended without
// clearing the list, so the record must be new. After a shape error the record may be partly
// filled and should not be used.
std::error_code ParseListJoinCoshareResponse(OV_NDRESPAR_LISTJOINCORSHAREFILE& record,
                                             const Json::Value& root) {
  if (std::error_code error = JsonResponseErrorCode(record, root)) {
    return error;
  }
  // One flag is shared by the reader of the root and the readers of the entries, so a bad field at
  // either level fails the whole answer.
  bool ok = true;
  JsonObjectReader reader(root, ok);
  record.pageNum = reader.Int("pageNum");
  record.pageSize = reader.Int("pageSize");
  record.recordCount = reader.Int("recordCount");
  const Json::Value& data = reader.Array("data");
  // Testing ok in the loop condition stops at the first bad entry. That entry has already been
  // appended: if the second of five is malformed, the list holds two items and ShapeError is
  // returned.
  for (Json::ArrayIndex i = 0; ok && i < data.size(); ++i) {
    JsonObjectReader e(data[i], ok);
    auto item = std::make_shared<CoshareFolderItem>();
    item->corpId = e.Text("corpId");
    item->coshareId = e.Text("coshareId");
    item->coshareName = e.Text("coshareName");
    item->createTime = e.Text("createTime");
    item->modifyTime = e.Text("modifyTime");
    item->creatorId = e.Text("creatorId");
    item->creatorName = e.Text("creatorName");
    item->fileId = e.Text("fileId");
    item->operRole = static_cast<int64_t>(e.UInt64("operRole"));
    item->totalNum = static_cast<int64_t>(e.UInt64("totalNum"));
    item->shareUsedSize = static_cast<int64_t>(e.UInt64("shareUsedSize"));
    record.items.push_back(std::move(item));
  }
  return ok ? std::error_code() : apiops::ShapeError();
}

// Reads the new folder's id, name and two times from the top level of the answer, where the
// service calls them fileId, fileName, createTime and modifyTime.
std::error_code ParseCreateCoshareFolderResponse(OV_NDRESPAR_CREATECOSHAREFOLDER& record,
                                                 const Json::Value& root) {
  if (std::error_code error = JsonResponseErrorCode(record, root)) {
    return error;
  }
  bool ok = true;
  JsonObjectReader reader(root, ok);
  record.info.id = reader.Text("fileId");
  record.info.name = reader.Text("fileName");
  record.info.createDate = reader.Text("createTime");
  record.info.lastOpTime = reader.Text("modifyTime");
  if (!ok) {
    return apiops::ShapeError();
  }
  // Two outcomes are kept apart. A field of the wrong shape has already returned ShapeError; an
  // empty id or name only marks errorValue, and the returned code stays clear.
  if (record.info.id.empty() || record.info.name.empty()) {
    record.errorValue = ND_ERR_BAD_RESPONSE;
  }
  return std::error_code();
}

// Leaves the work to the corporation file parser, so a change to that parser also changes co-share
// file information.
std::error_code ParseCoshareFileInfoResponse(NDRESPAR_GETFILEINFO& record,
                                             const Json::Value& root) {
  return ParseCorpFileInfoAnswer(record, root, true);
}

// Folder counterpart of ParseCoshareFileInfoResponse: the same JSON root, read into a folder
// record by the corporation folder parser.
std::error_code ParseCoshareFolderInfoResponse(NDRESPAR_GETFOLDERINFO& record,
                                               const Json::Value& root) {
  return ParseCorpFolderInfoAnswer(record, root, true);
}

namespace eRestAPI {

OVListJoinCorpCoshare::OVListJoinCorpCoshare(const std::string& corpId, int32_t pageNum,
                                             int32_t pageSize, bool getUserName, bool getIconUrl,
                                             bool getTotalNum, bool getTotalSize)
    : record_(corpId, pageNum, pageSize, getUserName, getIconUrl, getTotalNum, getTotalSize) {}
OVListJoinCorpCoshare::~OVListJoinCorpCoshare() = default;

std::shared_ptr<ListJoinCoshareFuture> OVListJoinCorpCoshare::Execute() {
  // No session test: the list is always sent and fails at the service.
  SignRecord(record_, GetApiHost(), kPath, "GET");
  auto future = std::make_shared<ListJoinCoshareFuture>();
  std::string url = record_.url + "?corpId=" + UrlEncode(record_.corpId);
  // With pageNum 2 and pageSize 50 the query gains "&pageNum=2&pageSize=50". With pageSize -1 a
  // pageNum that was set is left out as well, since it means nothing without a page size.
  if (record_.pageSize != -1) {
    url += "&pageNum=" + std::to_string(record_.pageNum) +
           "&pageSize=" + std::to_string(record_.pageSize);
  }
  // The flags are sent in both states, as 1 or 0. The first literal is wrapped in std::string
  // because two plain character pointers cannot be added.
  url += std::string("&getUserName=") + (record_.getUserName ? "1" : "0") +
         "&getIconUrl=" + (record_.getIconUrl ? "1" : "0") +
         "&getTotalNum=" + (record_.getTotalNum ? "1" : "0") +
         "&getTotalSize=" + (record_.getTotalSize ? "1" : "0");
  auto request = BuildSignedGet(record_, url);
  // The lambda refers to the local variable future, so the factory has to run before Execute
  // returns. Keeping it for later would need a capture by value.
  Send(future, request,
       [&future] { return std::make_shared<COVListJoinCorpCoshareDelegate>(future); },
       "OVListJoinCorpCoshare", LOG_LEVEL_DEBUG);
  return future;
}

// The parser is passed as a function and the record as a new object, so no state of an earlier
// answer can mix with this one.
std::error_code COVListJoinCorpCoshareDelegate::ParseResponse() {
  return ParseJsonResult(std::make_shared<OV_NDRESPAR_LISTJOINCORSHAREFILE>(),
                         ParseListJoinCoshareResponse, "COVListJoinCorpCoshareDelegate",
                         LOG_LEVEL_DEBUG);
}

OVCreateCoShareFolder::OVCreateCoShareFolder(const std::string& corpId,
                                             const std::string& coshareId,
                                             const std::string& parentId,
                                             const std::string& fileName)
    : record_(corpId, coshareId, parentId, fileName) {}
OVCreateCoShareFolder::~OVCreateCoShareFolder() = default;

// Order matters: signing fills the url that the query is appended to, and the session test comes
// before a request is built. With an invalid session the future returned is already complete and
// nothing is sent.
std::shared_ptr<CreateCoshareFolderFuture> OVCreateCoShareFolder::Execute() {
  SignRecord(record_, GetApiHost(), kPath, "GET");
  auto future = std::make_shared<CreateCoshareFolderFuture>();
  if (CompleteIfSessionInvalid(future)) {
    return future;
  }
  // Each value is encoded separately and the separators are added outside the encoding, so a '&'
  // inside a folder name does not start a new parameter.
  auto request = BuildSignedGet(
      record_, record_.url + "?corpId=" + UrlEncode(record_.corpId) +
                   "&coshareId=" + UrlEncode(record_.coshareId) +
                   "&parentId=" + UrlEncode(record_.parentId) +
                   "&fileName=" + UrlEncode(record_.fileName));
  LogHttpHeaders(&request->GetHeaders().GetHeaders(), false);
  Send(future, request,
       [&future] { return std::make_shared<COVCreateCoShareFolderDelegate>(future); },
       "OVCreateCoShareFolder", LOG_LEVEL_INFO);
  return future;
}

// The parser may succeed and still leave a mark in the record's errorValue, as it does for an
// answer without an id or a name.
std::error_code COVCreateCoShareFolderDelegate::ParseResponse() {
  return ParseJsonResult(std::make_shared<OV_NDRESPAR_CREATECOSHAREFOLDER>(),
                         ParseCreateCoshareFolderResponse, "COVCreateCoShareFolderDelegate",
                         LOG_LEVEL_INFO);
}

namespace {

// Builds the shared query for file and folder information. The record must be signed beforehand,
// because its url is the start of the result.
std::string CoshareInfoQuery(const OV_NDREQPAR_GETCOSHAREFILEINFO& record) {
  return record.url + "?corpId=" + UrlEncode(record.corpId) +
         "&coshareId=" + UrlEncode(record.coshareId) + "&fileId=" + UrlEncode(record.fileId);
}

}  // namespace

OVGetCoShareFileInfo::OVGetCoShareFileInfo(const std::string& corpId,
                                           const std::string& coshareId,
                                           const std::string& fileId)
    : record_(corpId, coshareId, fileId) {}
OVGetCoShareFileInfo::~OVGetCoShareFileInfo() = default;

// Follows the same order as OVCreateCoShareFolder::Execute: sign, test the session, build, send.
std::shared_ptr<GetFileInfoFuture> OVGetCoShareFileInfo::Execute() {
  SignRecord(record_, GetApiHost(), kPath, "GET");
  auto future = std::make_shared<GetFileInfoFuture>();
  if (CompleteIfSessionInvalid(future)) {
    return future;
  }
  auto request = BuildSignedGet(record_, CoshareInfoQuery(record_));
  LogHttpHeaders(&request->GetHeaders().GetHeaders(), false);
  Send(future, request,
       [&future] { return std::make_shared<OVGetCoShareFileInfoDelegate>(future); },
       "OVGetCoShareFileInfo", LOG_LEVEL_INFO);
  return future;
}

// The choice of record and parser here is what makes the shared query a file query.
std::error_code OVGetCoShareFileInfoDelegate::ParseResponse() {
  return ParseJsonResult(std::make_shared<NDRESPAR_GETFILEINFO>(), ParseCoshareFileInfoResponse,
                         "OVGetCoShareFileInfoDelegate", LOG_LEVEL_INFO);
}

OVGetCoShareFolderInfo::OVGetCoShareFolderInfo(const std::string& corpId,
                                               const std::string& coshareId,
                                               const std::string& fileId)
    : record_(corpId, coshareId, fileId) {}
OVGetCoShareFolderInfo::~OVGetCoShareFolderInfo() = default;

// Sends the same path and query as OVGetCoShareFileInfo for the same ids; the delegate alone
// decides that the answer is read as a folder.
std::shared_ptr<GetFolderInfoFuture> OVGetCoShareFolderInfo::Execute() {
  SignRecord(record_, GetApiHost(), kPath, "GET");
  auto future = std::make_shared<GetFolderInfoFuture>();
  if (CompleteIfSessionInvalid(future)) {
    return future;
  }
  auto request = BuildSignedGet(record_, CoshareInfoQuery(record_));
  LogHttpHeaders(&request->GetHeaders().GetHeaders(), false);
  Send(future, request,
       [&future] { return std::make_shared<OVGetCoShareFolderInfoDelegate>(future); },
       "OVGetCoShareFolderInfo", LOG_LEVEL_INFO);
  return future;
}

// Must stay paired with a GetFolderInfoFuture, the type that Execute creates, since the record
// produced here is a folder record.
std::error_code OVGetCoShareFolderInfoDelegate::ParseResponse() {
  return ParseJsonResult(std::make_shared<NDRESPAR_GETFOLDERINFO>(),
                         ParseCoshareFolderInfoResponse, "OVGetCoShareFolderInfoDelegate",
                         LOG_LEVEL_INFO);
}

OVRemoveShareFile::OVRemoveShareFile(const std::string& corpId, const std::string& coshareId,
                                     const std::string& fileIdList)
    : record_(corpId, coshareId, fileIdList) {}
OVRemoveShareFile::~OVRemoveShareFile() = default;

// Asks for several items in one request. The service receives a plain GET although the call
// changes its data, so repeating it is not the same as repeating a query.
std::shared_ptr<DeleteFileFuture> OVRemoveShareFile::Execute() {
  SignRecord(record_, GetApiHost(), kPath, "GET");
  auto future = std::make_shared<DeleteFileFuture>();
  if (CompleteIfSessionInvalid(future)) {
    return future;
  }
  // The ids arrive as one joined string and go through EncodeIdList, while the two single ids use
  // UrlEncode.
  auto request = BuildSignedGet(record_, record_.url + "?fileIdList=" +
                                        EncodeIdList(record_.fileIdList) +
                                        "&corpId=" + UrlEncode(record_.corpId) +
                                        "&coshareId=" + UrlEncode(record_.coshareId));
  LogHttpHeaders(&request->GetHeaders().GetHeaders(), false);
  Send(future, request, [&future] { return std::make_shared<COVRemoveShareFileDelegate>(future); },
       "OVRemoveShareFile", LOG_LEVEL_INFO);
  return future;
}

// The answer has no co-share form of its own: the general delete record and its parser are used,
// so callers handle it like another deletion.
std::error_code COVRemoveShareFileDelegate::ParseResponse() {
  return ParseJsonResult(std::make_shared<NDRESPAR_DELETEFILE>(), ParseDeleteFileResponse,
                         "COVRemoveShareFileDelegate", LOG_LEVEL_INFO);
}

}  // namespace eRestAPI
