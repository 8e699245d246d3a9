/*
 * Sends the account operations to the service and turns their answers into records. An Execute
 * method fills or signs the request record, makes a future and an HttpRequest, and hands both to
 * Send together with a factory for the delegate that will read the answer. The two sign-ins carry
 * their own credentials, while the other operations are signed with SignRecord and stop early when
 * CompleteIfSessionInvalid ends the future. A delegate's ParseResponse passes the body to a parse
 * function, which looks for a service error first and reads the fields only when errorValue is 0.
 * The sign-out is the exception, as its delegate reads nothing.
 */
#include "api/account_ops.h"

#include "core/log_mask.h"
#include "api/op_support.h"
#include "api/xml_fields.h"
#include "core/env.h"
#include "core/log.h"
#include "core/strutil.h"
#include "net/error.h"
#include "net/request_entity.h"
#include "net/response_parse.h"
#include "net/sign.h"

using apiparse::ChildText;

// In these constructors the request record and the answer record of an operation hand the same id
// to their bases. The two reports keep separate ids although they post to one path.
NDREQPAR_LOGIN::NDREQPAR_LOGIN() : NDREQPAR_BASE(kOpLogin) {}
NDREQPAR_LOGIN::~NDREQPAR_LOGIN() = default;
NDRESPAR_LOGIN::NDRESPAR_LOGIN() : NDRESPAR_BASE(kOpLogin) {}
NDRESPAR_LOGIN::~NDRESPAR_LOGIN() = default;
NDREQPAR_LOGOUT::NDREQPAR_LOGOUT() : NDREQPAR_SIGNED(kOpLogout) {}
NDREQPAR_LOGOUT::~NDREQPAR_LOGOUT() = default;
NDRESPAR_LOGOUT::NDRESPAR_LOGOUT() : NDRESPAR_BASE(kOpLogout) {}
NDRESPAR_LOGOUT::~NDRESPAR_LOGOUT() = default;
NDREQPAR_LOGINBYOPENKORVACCESSTOKEN::NDREQPAR_LOGINBYOPENKORVACCESSTOKEN()
    : NDREQPAR_BASE(kOpLoginByAccessToken) {}
NDREQPAR_LOGINBYOPENKORVACCESSTOKEN::~NDREQPAR_LOGINBYOPENKORVACCESSTOKEN() = default;
NDRESPAR_LOGINBYOPENKORVACCESSTOKEN::NDRESPAR_LOGINBYOPENKORVACCESSTOKEN()
    : NDRESPAR_BASE(kOpLoginByAccessToken) {}
NDRESPAR_LOGINBYOPENKORVACCESSTOKEN::~NDRESPAR_LOGINBYOPENKORVACCESSTOKEN() = default;
NDREQPAR_GETUSERINFOEXT::NDREQPAR_GETUSERINFOEXT() : NDREQPAR_SIGNED(kOpGetUserInfoExt) {}
NDREQPAR_GETUSERINFOEXT::~NDREQPAR_GETUSERINFOEXT() = default;
NDRESPAR_GETUSERINFOEXT::NDRESPAR_GETUSERINFOEXT() : NDRESPAR_BASE(kOpGetUserInfoExt) {}
NDRESPAR_GETUSERINFOEXT::~NDRESPAR_GETUSERINFOEXT() = default;
NDREQPAR_USERACTIONREPORT::NDREQPAR_USERACTIONREPORT() : NDREQPAR_SIGNED(kOpUserActionReport) {}
NDREQPAR_USERACTIONREPORT::~NDREQPAR_USERACTIONREPORT() = default;
NDREQPAR_FILETRANSFERREPORT::NDREQPAR_FILETRANSFERREPORT()
    : NDREQPAR_SIGNED(kOpFileTransferReport) {}
NDREQPAR_FILETRANSFERREPORT::~NDREQPAR_FILETRANSFERREPORT() = default;
NDRESPAR_USERACTIONREPORT::NDRESPAR_USERACTIONREPORT() : NDRESPAR_BASE(kOpUserActionReport) {}
NDRESPAR_USERACTIONREPORT::~NDRESPAR_USERACTIONREPORT() = default;
NDRESPAR_FILETRANSFERREPORT::NDRESPAR_FILETRANSFERREPORT()
    : NDRESPAR_BASE(kOpFileTransferReport) {}
NDRESPAR_FILETRANSFERREPORT::~NDRESPAR_FILETRANSFERREPORT() = default;

namespace {

// The "userSession" answer of both sign-ins.
template <class Record>
void ReadUserSession(Record& record, const pugi::xml_node& session) {
  // A missing userSession element needs no check of its own: its texts read as empty and the test
  // of the three required fields below rejects the answer.
  record.loginName = ChildText(session, "loginName");
  record.sessionKey = ChildText(session, "sessionKey");
  record.sessionSecret = ChildText(session, "sessionSecret");
  // The number is read as 64 bits and then narrowed to 32. Text that is not a number reads as 0,
  // and "12abc" reads as 12.
  record.keepAlive = static_cast<int32_t>(apiparse::ChildInt64(session, "keepAlive"));
  record.getFileDiffSpan = static_cast<int32_t>(apiparse::ChildInt64(session, "getFileDiffSpan"));
  record.getUserInfoSpan = static_cast<int32_t>(apiparse::ChildInt64(session, "getUserInfoSpan"));
  // A session cannot be used without all three texts. The failure goes into errorValue, which the
  // callers turn into their return value, and the early return leaves the intervals as read,
  // without the defaults below.
  if (record.loginName.empty() || record.sessionKey.empty() || record.sessionSecret.empty()) {
    record.errorValue = ND_ERR_BAD_RESPONSE;
    return;
  }
  // Only 0 is replaced, so an element that is missing, not numeric or really 0 ends as 1000, while
  // a negative value such as -5 stays. The two spans below follow the same rule with 60 and 600.
  if (record.keepAlive == 0) {
    record.keepAlive = 1000;
  }
  if (record.getFileDiffSpan == 0) {
    record.getFileDiffSpan = 60;
  }
  if (record.getUserInfoSpan == 0) {
    record.getUserInfoSpan = 600;
  }
}

// Copies the XML settings without supplying defaults: a missing or non-numeric element simply
// becomes 0. It takes only the shared settings part of the record, so it cannot touch the error
// fields.
void ReadReportSettings(ReportSettingsFields& fields, const pugi::xml_node& node) {
  fields.reportSwitch = static_cast<int32_t>(apiparse::ChildInt64(node, "reportSwitch"));
  fields.speedSampleDataLimit = apiparse::ChildInt64(node, "speedSampleDataLimit");
  fields.transferErrorDataLimit = apiparse::ChildInt64(node, "transferErrorDataLimit");
  fields.dataReportingInterval = apiparse::ChildInt64(node, "dataReportingInterval");
  fields.speedSampleInterval = apiparse::ChildInt64(node, "speedSampleInterval");
}

// The query of both sign-ins: every value percent-encoded, channelId only
// when there is a channel.
std::string ClientItems(const std::string& clientType, const std::string& version,
                        const std::string& clientSn, const std::string& channelId) {
  std::string items = "&clientType=" + UrlEncode(clientType) + "&version=" + UrlEncode(version) +
                      "&clientSn=" + UrlEncode(clientSn);
  if (!channelId.empty()) {
    items += "&channelId=" + UrlEncode(channelId);
  }
  return items;
}

}  // namespace

// Checks errorValue twice, because ReadUserSession can set it even when the service reported no
// error. The access token is read only for a complete session and is optional: without it the
// sign-in still succeeds with an empty eAccessToken.
std::error_code ParseOVLoginResponse(NDRESPAR_LOGIN& record, const pugi::xml_document& doc) {
  ParseXmlResponseError(record, doc);
  if (record.errorValue == 0) {
    pugi::xml_node session = doc.child("userSession");
    ReadUserSession(record, session);
    if (record.errorValue == 0) {
      record.eAccessToken = ChildText(session, "eAccessToken");
    }
  }
  return apiparse::ServerResult(record.errorValue);
}

// Reads the same session element as the password sign-in, by the same rules, but does not look for
// an eAccessToken.
std::error_code ParseCloginByOpenKorvAccessTokenResponse(NDRESPAR_LOGINBYOPENKORVACCESSTOKEN& record,
                                                         const pugi::xml_document& doc) {
  ParseXmlResponseError(record, doc);
  if (record.errorValue == 0) {
    ReadUserSession(record, doc.child("userSession"));
  }
  return apiparse::ServerResult(record.errorValue);
}

// An answer without a userExt element is not an error here: every field is then read as empty and
// the result is success. Callers that need a certain field have to test it themselves.
std::error_code ParseGetUserInfoExtResponse(NDRESPAR_GETUSERINFOEXT& record,
                                            const pugi::xml_document& doc) {
  ParseXmlResponseError(record, doc);
  if (record.errorValue == 0) {
    pugi::xml_node ext = doc.child("userExt");
    USER_INFO_EXT& info = record.info;
    info.loginName = ChildText(ext, "loginName");
    info.headPortraitUrl = ChildText(ext, "headPortraitUrl");
    info.nickname = ChildText(ext, "nickname");
    info.gender = ChildText(ext, "gender");
    info.birthday = ChildText(ext, "birthday");
    info.realname = ChildText(ext, "realname");
    info.mobile = ChildText(ext, "mobile");
    info.email = ChildText(ext, "email");
    info.idNumber = ChildText(ext, "idNumber");
    info.safeMobile = ChildText(ext, "safeMobile");
  }
  return apiparse::ServerResult(record.errorValue);
}

// As with the user information, a missing reportResponse element yields success, with all settings
// at 0.
std::error_code ParseUserActionReportResponse(NDRESPAR_USERACTIONREPORT& record,
                                              const pugi::xml_document& doc) {
  ParseXmlResponseError(record, doc);
  if (record.errorValue == 0) {
    ReadReportSettings(record, doc.child("reportResponse"));
  }
  return apiparse::ServerResult(record.errorValue);
}

// Stricter than the XML parser of the other report. A root that is not an object, or a member of
// the wrong type, fails as a whole; missing and null members read as 0. A reportSwitch of
// 4294967296 does not fit 32 bits and is refused instead of being cut down.
std::error_code ParseFileTransferReportResponse(NDRESPAR_FILETRANSFERREPORT& record,
                                                const Json::Value& root) {
  if (!ParseJsonResponseError(record, root)) {
    return apiops::ShapeError();
  }
  if (record.errorValue != 0) {
    return apiparse::ServerResult(record.errorValue);
  }
  // The reader reports a bad member through this flag, so it has to be tested after the last read
  // and not before.
  bool ok = true;
  JsonObjectReader reader(root, ok);
  ReportSettingsFields fields;
  fields.reportSwitch = reader.Int("reportSwitch");
  fields.speedSampleDataLimit = reader.Int64("speedSampleDataLimit");
  fields.transferErrorDataLimit = reader.Int64("transferErrorDataLimit");
  fields.dataReportingInterval = reader.Int64("dataReportingInterval");
  fields.speedSampleInterval = reader.Int64("speedSampleInterval");
  if (!ok) {
    return apiops::ShapeError();
  }
  // The values were gathered in a local copy so that a failed answer leaves the record's settings
  // unchanged. The cast assigns the settings base alone and keeps the record's id and error
  // fields.
  static_cast<ReportSettingsFields&>(record) = fields;
  return std::error_code();
}

namespace eRestAPI {

// --- password sign-in ---

OVLogin::OVLogin(const std::string& loginName, const std::string& password,
                 const std::string& version) {
  // The record keeps the values unencoded; Execute encodes them when it builds the query. The url
  // is also left to Execute, so changes made through Record() before that call are still sent.
  record_.loginName = loginName;
  record_.password = password;
  record_.clientType = kClientType;
  record_.version = version;
  record_.clientSn = apiops::MachineId();
  record_.channelId = GetChannelId();
}

OVLogin::~OVLogin() = default;

// Needs no session and adds no signature or session headers, since the login name and password in
// the query identify the user. The record's url stays without the query, which is put together
// only for the request.
std::shared_ptr<LoginFuture> OVLogin::Execute() {
  record_.url = GetOrvaneApiSslHost() + kPath;
  auto future = std::make_shared<LoginFuture>();
  auto request = std::make_shared<HttpRequest>(HttpRequest::GET);
  request->SetUrl(record_.url + "?loginName=" + UrlEncode(record_.loginName) +
                  "&password=" + UrlEncode(record_.password) +
                  ClientItems(record_.clientType, record_.version, record_.clientSn,
                              record_.channelId));
  // The factory refers to the local future, so it may be called only while Execute is still
  // running. The last argument is a masked copy of the URL for the log; the request itself keeps
  // the real one.
  Send(future, request, [&future] { return std::make_shared<OVLoginDelegate>(future); },
       "OVLogin", LOG_LEVEL_DEBUG, MaskQueryItems(request->GetUrl(), {"password"}));
  return future;
}

namespace {

// A sign-in answer: parsed into a fresh record that becomes the future's
// result on success, logged with the secret query item and session secrets
// masked.
template <class Record, class Parse>
std::error_code ParseSignInAnswer(const std::string& body,
                                  const std::shared_ptr<HttpResponse>& response,
                                  const std::shared_ptr<RequestFutureBase>& future, Parse&& parse,
                                  const char* className, const char* secretQueryItem) {
  pugi::xml_document doc;
  // Text that is not XML, the empty body included, ends here: the future gets no result and
  // LogAnswer is not reached.
  if (!ParseXmlText(body, doc)) {
    return apiops::ShapeError();
  }
  auto record = std::make_shared<Record>();
  std::error_code error = parse(*record, doc);
  if (!error) {
    // The cast is unchecked. It is valid only because each delegate names the Record its own
    // future was made for; another type here would be undefined behaviour.
    std::static_pointer_cast<RequestFuture<Record>>(future)->SetResult(record);
  }
  std::string url = response ? response->GetUrl() : std::string();
  // Answers that carry a service error are logged too, as this comes after the result is stored
  // and does not depend on it. Two passes are needed because only the second hands
  // kKeptSecretChars to the masking, while sessionSecret is masked without it.
  apiops::LogAnswer(className, LOG_LEVEL_DEBUG, response, MaskQueryItems(url, {secretQueryItem}),
                    MaskXmlElements(MaskXmlElements(body, {"sessionSecret"}),
                                    {"sessionKey", "eAccessToken"}, kKeptSecretChars));
  return error;
}

}  // namespace

// Names "password" as the query item to mask, matching the item OVLogin::Execute writes. If that
// item is renamed, both places must change.
std::error_code OVLoginDelegate::ParseResponse() {
  return ParseSignInAnswer<NDRESPAR_LOGIN>(body_, response_, future_, ParseOVLoginResponse,
                                           "Login", "password");
}

// --- sign-out ---

OVLogout::OVLogout() = default;
OVLogout::~OVLogout() = default;

// SignRecord has to come first because it supplies the url and the signed fields that
// BuildSignedGet uses. With an invalid session the future is returned already completed and
// nothing is sent.
std::shared_ptr<LogoutFuture> OVLogout::Execute() {
  SignRecord(record_, GetApiHost(), kPath, "GET");
  auto future = std::make_shared<LogoutFuture>();
  if (CompleteIfSessionInvalid(future)) {
    return future;
  }
  auto request = BuildSignedGet(record_, record_.url);
  Send(future, request, [&future] { return std::make_shared<OVLogoutDelegate>(future); },
       "OVLogout", LOG_LEVEL_INFO);
  return future;
}

// The outcome is the transport's and the status rule's alone.
std::error_code OVLogoutDelegate::ParseResponse() { return std::error_code(); }

// --- access-token sign-in ---

CloginByOpenKorvAccessToken::CloginByOpenKorvAccessToken(const std::string& timeStamp,
                                                         const std::string& accessToken,
                                                         const std::string& version) {
  // AppKey, Timestamp and AppSignature stay empty until Execute, which takes them from the
  // configuration and from the time stamp given here.
  record_.timeStamp = timeStamp;
  record_.eKorvAccessToken = accessToken;
  record_.version = version;
  record_.clientType = kClientType;
  record_.clientSn = apiops::MachineId();
  record_.channelId = GetChannelId();
}

CloginByOpenKorvAccessToken::~CloginByOpenKorvAccessToken() = default;

// The application's key and secret come from the transfer configuration. If either is missing the
// future is completed at once with ND_ERR_CONFIG, so a caller may get back a future that is
// already done and no request is sent.
std::shared_ptr<LoginByAccessTokenFuture> CloginByOpenKorvAccessToken::Execute() {
  auto future = std::make_shared<LoginByAccessTokenFuture>();
  record_.url = GetOrvaneApiHost() + kPath;
  std::string secret;
  // Both are checked, so the log names every one that is missing.
  const bool haveKey = apiops::RequiredTransferConfig(L"AppKey", record_.AppKey);
  if (!apiops::RequiredTransferConfig(L"Secret", secret) || !haveKey) {
    future->Complete(MakeServerErrorCode(ND_ERR_CONFIG));
    return future;
  }
  // One time stamp goes into the signature, the query and the header, and they must agree. For "17
  // 00" the signature and the header use the raw text, while the query carries 17+00.
  record_.Timestamp = record_.timeStamp;
  // The signature covers the method and the bare path, without host or query, so these must match
  // the request built below.
  record_.AppSignature = MakeAppSignature(record_.AppKey, secret, "GET", kPath, record_.timeStamp);
  auto request = std::make_shared<HttpRequest>(HttpRequest::GET);
  request->SetUrl(record_.url + "?eKorvAccessToken=" + UrlEncode(record_.eKorvAccessToken) +
                  "&timeStamp=" + UrlEncode(record_.Timestamp) +
                  ClientItems(record_.clientType, record_.version, record_.clientSn,
                              record_.channelId));
  request->SetHeader("appKey", record_.AppKey);
  request->SetHeader("AppSignature", record_.AppSignature);
  request->SetHeader("Timestamp", record_.Timestamp);
  Send(
      future, request,
      [&future] { return std::make_shared<CloginByOpenKorvAccessTokenDelegate>(future); },
      "CloginByOpenKorvAccessToken", LOG_LEVEL_DEBUG,
      MaskQueryItems(request->GetUrl(), {"eKorvAccessToken"}));
  return future;
}

// Shares the parsing and log masking of the password sign-in and differs in the record, the parser
// and the masked item, here the access token.
std::error_code CloginByOpenKorvAccessTokenDelegate::ParseResponse() {
  return ParseSignInAnswer<NDRESPAR_LOGINBYOPENKORVACCESSTOKEN>(
      body_, response_, future_, ParseCloginByOpenKorvAccessTokenResponse,
      "CloginByOpenKorvAccessToken", "eKorvAccessToken");
}

// --- extended user information ---

GetUserInfoExt::GetUserInfoExt() = default;
GetUserInfoExt::~GetUserInfoExt() = default;

// Follows the sign-out's order: sign, check the session, then build and send.
std::shared_ptr<GetUserInfoExtFuture> GetUserInfoExt::Execute() {
  SignRecord(record_, GetApiHost(), kPath, "GET");
  auto future = std::make_shared<GetUserInfoExtFuture>();
  if (CompleteIfSessionInvalid(future)) {
    return future;
  }
  auto request = BuildSignedGet(record_, record_.url);
  Send(future, request, [&future] { return std::make_shared<GetUserInfoExtDelegate>(future); },
       "GetUserInfoExt", LOG_LEVEL_INFO);
  return future;
}

// The parser gets a fresh record, so nothing of an earlier answer can remain in it.
std::error_code GetUserInfoExtDelegate::ParseResponse() {
  return ParseXmlResult(std::make_shared<NDRESPAR_GETUSERINFOEXT>(), ParseGetUserInfoExtResponse,
                        "GetUserInfoExtDelegate", LOG_LEVEL_INFO);
}

// --- reports ---

namespace {

// Expects a record that SignRecord has already filled. The client query is added to a copy of the
// url, which leaves the signed record as it was.
std::shared_ptr<HttpRequest> BuildReportRequest(const NDREQPAR_SIGNED& record,
                                                const std::string& body) {
  auto request = std::make_shared<HttpRequest>(HttpRequest::POST);
  std::string url = record.url;
  AppendClientQuery(url);
  request->SetUrl(url);
  auto entity = std::make_shared<StringEntity>("text/xml", body);
  AddSessionHeaders(request->GetHeaders(), record.sessionKey, record.Signature, record.Date);
  // The length is counted in bytes, not characters: a body of "é" in UTF-8 counts as 2.
  request->SetHeader("Content-Length", std::to_string(body.size()));
  request->SetContentType(entity->GetContentType());
  request->SetEntity(entity);
  return request;
}

}  // namespace

UserActionReport::UserActionReport(const std::string& body) { record_.body = body; }
UserActionReport::~UserActionReport() = default;

// The method name given to SignRecord must be the one BuildReportRequest uses, here POST, since
// the signature is made for it. The body is sent as it was given to the constructor.
std::shared_ptr<UserActionReportFuture> UserActionReport::Execute() {
  SignRecord(record_, GetApiHost(), kReportPath, "POST");
  auto future = std::make_shared<UserActionReportFuture>();
  if (CompleteIfSessionInvalid(future)) {
    return future;
  }
  Send(future, BuildReportRequest(record_, record_.body),
       [&future] { return std::make_shared<UserActionReportDelegate>(future); },
       "UserActiontReport", LOG_LEVEL_INFO);
  return future;
}

std::error_code UserActionReportDelegate::ParseResponse() {
  return ParseXmlResult(std::make_shared<NDRESPAR_USERACTIONREPORT>(),
                        ParseUserActionReportResponse, "UserActiontReportDelegate", LOG_LEVEL_INFO);
}

FileTransferReport::FileTransferReport(const std::string& body) { record_.body = body; }
FileTransferReport::~FileTransferReport() = default;

// Sends the same kind of request to the same path as UserActionReport. The difference lies in the
// delegate, which expects JSON in place of XML.
std::shared_ptr<FileTransferReportFuture> FileTransferReport::Execute() {
  SignRecord(record_, GetApiHost(), kReportPath, "POST");
  auto future = std::make_shared<FileTransferReportFuture>();
  if (CompleteIfSessionInvalid(future)) {
    return future;
  }
  Send(future, BuildReportRequest(record_, record_.body),
       [&future] { return std::make_shared<FileTransferReportDelegate>(future); },
       "FileTransferReport", LOG_LEVEL_INFO);
  return future;
}

// A shape error or a service error leaves the future without a result, so callers test GetError
// before they use the settings.
std::error_code FileTransferReportDelegate::ParseResponse() {
  return ParseJsonResult(std::make_shared<NDRESPAR_FILETRANSFERREPORT>(),
                         ParseFileTransferReportResponse, "FileTransferReportDelegate",
                         LOG_LEVEL_INFO);
}

}  // namespace eRestAPI
