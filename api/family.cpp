/*
 * Signs, sends and parses four family requests: the family list, one family's information, member
 * information and folder creation. Each Execute signs record_ first and then gives SendSigned a
 * lambda that builds the request from that signed record. On the answer, the matching delegate's
 * ParseResponse passes a fresh response record and a parser to ParseXmlResult. The parsers share
 * ParseFamilyAnswer, which looks for a service error before any field is read and turns the
 * record's errorValue into the returned std::error_code.
 */
#include "api/family.h"

#include "api/xml_fields.h"
#include "core/env.h"
#include "core/log.h"
#include "core/strutil.h"
#include "net/error.h"
#include "net/response_parse.h"
#include "net/sign.h"

using apiparse::ChildInt32;
using apiparse::ChildInt64;
using apiparse::ChildText;

FAMILYBASE_INFO::FAMILYBASE_INFO() = default;
FAMILYBASE_INFO::~FAMILYBASE_INFO() = default;

// The request and the response record of one operation hand the same kOp constant to their base
// classes, so change both together.
FM_NDREQPAR_LISTFAMILY::FM_NDREQPAR_LISTFAMILY() : NDREQPAR_SIGNED(kOpListFamily) {}
FM_NDREQPAR_LISTFAMILY::~FM_NDREQPAR_LISTFAMILY() = default;
// The list exists from construction, so after an error answer, when no family is read, it is empty
// rather than null.
FM_NDRESPAR_LISTFAMILY::FM_NDRESPAR_LISTFAMILY()
    : NDRESPAR_BASE(kOpListFamily), list(std::make_shared<FamilyBaseList>()) {}
FM_NDRESPAR_LISTFAMILY::~FM_NDRESPAR_LISTFAMILY() = default;
FM_NDREQPAR_GETFAMILYINFO::FM_NDREQPAR_GETFAMILYINFO() : NDREQPAR_SIGNED(kOpGetFamilyInfo) {}
FM_NDREQPAR_GETFAMILYINFO::~FM_NDREQPAR_GETFAMILYINFO() = default;
FM_NDREQPAR_GETMEMBERINFO::FM_NDREQPAR_GETMEMBERINFO() : NDREQPAR_SIGNED(kOpGetMemberInfo) {}
FM_NDREQPAR_GETMEMBERINFO::~FM_NDREQPAR_GETMEMBERINFO() = default;
FM_NDRESPAR_GETFAMILYINFO::FM_NDRESPAR_GETFAMILYINFO() : NDRESPAR_BASE(kOpGetFamilyInfo) {}
FM_NDRESPAR_GETFAMILYINFO::~FM_NDRESPAR_GETFAMILYINFO() = default;
FM_NDRESPAR_GETMEMBERINFO::FM_NDRESPAR_GETMEMBERINFO() : NDRESPAR_BASE(kOpGetMemberInfo) {}
FM_NDRESPAR_GETMEMBERINFO::~FM_NDRESPAR_GETMEMBERINFO() = default;
FM_NDREQPAR_CREATEFOLDER::FM_NDREQPAR_CREATEFOLDER() : NDREQPAR_SIGNED(kOpCreateFolder) {}
FM_NDREQPAR_CREATEFOLDER::~FM_NDREQPAR_CREATEFOLDER() = default;
FM_NDRESPAR_CREATEFOLDER::FM_NDRESPAR_CREATEFOLDER() : NDRESPAR_BASE(kOpCreateFolder) {}
FM_NDRESPAR_CREATEFOLDER::~FM_NDRESPAR_CREATEFOLDER() = default;

namespace {

// What a family of the list and the family information both carry.
template <class Family>
void ReadFamilyFields(Family& family, const pugi::xml_node& node) {
  // The casts go to each field's own declared type, which lets one template fill both record types
  // even where their integer types differ.
  family.count = static_cast<decltype(family.count)>(ChildInt64(node, "count"));
  family.familyId = ChildText(node, "familyId");
  family.type = static_cast<decltype(family.type)>(ChildInt64(node, "type"));
  family.createTime = ChildText(node, "createTime");
  family.expireTime = ChildText(node, "expireTime");
  family.userRole = static_cast<decltype(family.userRole)>(ChildInt64(node, "userRole"));
  family.remarkName = ChildText(node, "remarkName");
}

// An answer of one element: fill reads it when the service reported no
// error.
template <class Record, class Fill>
std::error_code ParseFamilyAnswer(Record& record, const pugi::xml_document& doc,
                                  const char* element, Fill&& fill) {
  // This must come first: it sets errorValue from the document, and that decides whether the
  // fields are read at all.
  ParseXmlResponseError(record, doc);
  if (record.errorValue == 0) {
    // If the element is absent, pugixml returns a null node and fill still runs. For the family
    // list the loop then makes no pass, giving an empty list and no error.
    fill(doc.child(element));
  }
  // errorValue is read after fill, so a fill can still reject an answer by setting it, as the
  // folder parser does.
  return apiparse::ServerResult(record.errorValue);
}

}  // namespace

std::error_code ParseCListFamilyResponse(FM_NDRESPAR_LISTFAMILY& record,
                                         const pugi::xml_document& doc) {
  return ParseFamilyAnswer(record, doc, "familyListResponse", [&record](pugi::xml_node root) {
    // A caller may pass a record whose list was reset. An existing list is kept and appended to,
    // not cleared.
    if (!record.list) {
      record.list = std::make_shared<FamilyBaseList>();
    }
    for (pugi::xml_node item = root.first_child(); item; item = item.next_sibling()) {
      // Text and other non-element nodes are skipped. Element names are not checked, so each child
      // element becomes one family.
      if (item.type() != pugi::node_element) {
        continue;
      }
      auto family = std::make_shared<FAMILYBASE_INFO>();
      ReadFamilyFields(*family, item);
      // The default of 1 applies only when the element is absent; a useFlag element holding 0 is
      // stored as 0.
      family->useFlag = item.child("useFlag") ? ChildInt64(item, "useFlag") : 1;
      record.list->push_back(std::move(family));
    }
  });
}

std::error_code ParseCFMGetFamlyInfoResponse(FM_NDRESPAR_GETFAMILYINFO& record,
                                             const pugi::xml_document& doc) {
  return ParseFamilyAnswer(record, doc, "familyInfo", [&record](pugi::xml_node info) {
    // The record itself carries the shared family fields, so it is passed where the list parser
    // passes a list entry.
    ReadFamilyFields(record, info);
    record.price = ChildInt32(info, "price");
    record.space = ChildInt32(info, "space");
  });
}

std::error_code ParseGetMemberInfoResponse(FM_NDRESPAR_GETMEMBERINFO& record,
                                           const pugi::xml_document& doc) {
  return ParseFamilyAnswer(record, doc, "memberInfo", [&record](pugi::xml_node member) {
    record.remarkName = ChildText(member, "remarkName");
    record.account = ChildText(member, "account");
    record.userId = ChildInt64(member, "userId");
    // The role is kept as text here, while ReadFamilyFields reads an element of the same name as a
    // number.
    record.userRole = ChildText(member, "userRole");
    record.createTime = ChildText(member, "createTime");
    record.headPortraitUrl = ChildText(member, "headPortraitUrl");
  });
}

std::error_code ParseCFMCreateFolderResponse(FM_NDRESPAR_CREATEFOLDER& record,
                                             const pugi::xml_document& doc) {
  return ParseFamilyAnswer(record, doc, "folder", [&record](pugi::xml_node folder) {
    record.folder.id = ChildText(folder, "id");
    record.folder.name = ChildText(folder, "name");
    record.folder.createDate = ChildText(folder, "createDate");
    record.folder.parentFolderId = ChildText(folder, "parentId");
    record.folder.rev = ChildInt64(folder, "rev");
    // A folder without an id or a name is treated as a failed creation. For example, id 7 with an
    // empty name sets ND_ERR_BAD_RESPONSE, which ParseFamilyAnswer then returns as the error,
    // although the fields already read stay in the record.
    if (record.folder.id.empty() || record.folder.name.empty()) {
      record.errorValue = ND_ERR_BAD_RESPONSE;
    }
  });
}

namespace eRestAPI {

namespace {

// The one family request without the common client query.
std::shared_ptr<HttpRequest> SignedGetWithoutClientQuery(const NDREQPAR_SIGNED& record) {
  // The URL is used exactly as the record holds it, and the headers take the record's signature
  // and date, so SignRecord has to run before this.
  auto request = std::make_shared<HttpRequest>(HttpRequest::GET);
  request->SetUrl(record.url);
  AddSessionHeaders(request->GetHeaders(), record.sessionKey, record.Signature, record.Date);
  return request;
}

// The base must not contain a query yet, because the question mark is added here; further
// parameters are appended with an ampersand. Encoding keeps an id such as a&b in one parameter, as
// a%26b.
std::string FamilyQuery(const std::string& base, const std::string& familyId) {
  return base + "?familyId=" + UrlEncode(familyId);
}

}  // namespace

// --- family list ---

CListFamily::CListFamily() = default;
CListFamily::~CListFamily() = default;

std::shared_ptr<ListFamilyFuture> CListFamily::Execute() {
  SignRecord(record_, GetOrvaneApiHost(), kPath, "GET");
  // The lambda captures this and reads record_ when it is called, so this object must still be
  // alive then.
  return SendSigned<FMListFamilyDelegate, ListFamilyFuture>(
      [this] { return SignedGetWithoutClientQuery(record_); }, "OVListCorp", LOG_LEVEL_INFO);
}

std::error_code FMListFamilyDelegate::ParseResponse() {
  // Each parse gets a new record. Since the parser appends, a reused one would hold the families
  // of both answers.
  return ParseXmlResult(std::make_shared<FM_NDRESPAR_LISTFAMILY>(), ParseCListFamilyResponse,
                        "OVListCorpDelegate", LOG_LEVEL_DEBUG);
}

// --- family information ---

CFMGetFamlyInfo::CFMGetFamlyInfo(std::string familyId) { record_.familyId = std::move(familyId); }
CFMGetFamlyInfo::~CFMGetFamlyInfo() = default;

std::shared_ptr<GetFamilyInfoFuture> CFMGetFamlyInfo::Execute() {
  // Only the host, the path and the verb are given for signing; the familyId query is added later,
  // in the lambda.
  SignRecord(record_, GetOrvaneApiHost(), kPath, "GET");
  return SendSigned<CFMGetFamilyInfoDelegate, GetFamilyInfoFuture>(
      [this] { return BuildSignedGet(record_, FamilyQuery(record_.url, record_.familyId)); },
      "CFMGetFamilyInfo", LOG_LEVEL_INFO);
}

std::error_code CFMGetFamilyInfoDelegate::ParseResponse() {
  return ParseXmlResult(std::make_shared<FM_NDRESPAR_GETFAMILYINFO>(),
                        ParseCFMGetFamlyInfoResponse, "CFMGetFamilyInfoDelegate", LOG_LEVEL_DEBUG);
}

// --- member information ---

GetMemberInfo::GetMemberInfo(const std::string& familyId) { record_.familyId = familyId; }
GetMemberInfo::~GetMemberInfo() = default;

std::shared_ptr<GetMemberInfoFuture> GetMemberInfo::Execute() {
  SignRecord(record_, GetOrvaneApiHost(), kPath, "GET");
  // The family id is the only parameter added here; no member is named in the query.
  return SendSigned<GetMemberInfoDelegate, GetMemberInfoFuture>(
      [this] { return BuildSignedGet(record_, FamilyQuery(record_.url, record_.familyId)); },
      "GetMemberInfo", LOG_LEVEL_INFO);
}

std::error_code GetMemberInfoDelegate::ParseResponse() {
  return ParseXmlResult(std::make_shared<FM_NDRESPAR_GETMEMBERINFO>(), ParseGetMemberInfoResponse,
                        "GetMemberInfoDelegate", LOG_LEVEL_DEBUG);
}

// --- folder creation ---

CFMCreateFolder::CFMCreateFolder(const std::string& parentId, const std::string& folderName,
                                 const std::string& familyId) {
  // The values are stored raw and encoded only when the query is built. A name already encoded as
  // a%26b would be sent as a%2526b.
  record_.parentId = parentId;
  record_.folderName = folderName;
  record_.familyId = familyId;
}

CFMCreateFolder::~CFMCreateFolder() = default;

std::shared_ptr<CreateFolderFuture> CFMCreateFolder::Execute() {
  // Creation is also a GET, with the folder's data in the query, so the verb signed here has to
  // stay in step with the request built below.
  SignRecord(record_, GetOrvaneApiHost(), kPath, "GET");
  return SendSigned<CFMCreateFolderDelegate, CreateFolderFuture>(
      [this] {
        // FamilyQuery supplies the question mark, so the other parameters start with an ampersand.
        // The constructor does not set relativePath, yet the parameter is still sent: family 5,
        // parent 12 and name a&b with an empty path give
        // ?familyId=5&parentId=12&relativePath=&folderName=a%26b.
        return BuildSignedGet(record_, FamilyQuery(record_.url, record_.familyId) +
                                           "&parentId=" + UrlEncode(record_.parentId) +
                                           "&relativePath=" + UrlEncode(record_.relativePath) +
                                           "&folderName=" + UrlEncode(record_.folderName));
      },
      "CFMCreateFolder", LOG_LEVEL_INFO);
}

std::error_code CFMCreateFolderDelegate::ParseResponse() {
  return ParseXmlResult(std::make_shared<FM_NDRESPAR_CREATEFOLDER>(), ParseCFMCreateFolderResponse,
                        "CFMCreateFolderDelegate", LOG_LEVEL_INFO);
}

}  // namespace eRestAPI
