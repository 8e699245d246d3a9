/*
 * Declares the records, parse functions, request classes and delegates through which the account
 * operations run. A caller makes a request object, gives it a schedule manager and, for the
 * session-based ones, a session, and calls Execute, which returns a future. When the answer
 * arrives the matching delegate parses it and, on success, stores an answer record in that future;
 * the sign-out alone yields no record. Request classes own their request record and open it
 * through Record(), so it can be read or changed around Execute.
 */
#pragma once
// Sign-in with password, sign-out, sign-in with an operator access token,
// the extended user information and the two report operations.

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include <json/value.h>
#include <pugixml.hpp>

#include "core/export.h"
#include "net/request_base.h"
#include "net/request_records.h"

// These ids go into both records of an operation, and the catalogue lists them as well. A changed
// value has to be changed there too, or the lookup and the records disagree.
constexpr int32_t kOpLogin = 1;
constexpr int32_t kOpLogout = 4;
constexpr int32_t kOpGetUserInfoExt = 59;
constexpr int32_t kOpUserActionReport = 92;
constexpr int32_t kOpFileTransferReport = 93;
constexpr int32_t kOpLoginByAccessToken = 121;

// Holds plain, unencoded values; the percent-encoding happens when the query is built. An empty
// channelId leaves that item out of the query.
struct LUMORA_API NDREQPAR_LOGIN : NDREQPAR_BASE {
  NDREQPAR_LOGIN();
  ~NDREQPAR_LOGIN() override;

  std::string loginName;
  std::string password;
  std::string clientType;
  std::string version;
  std::string clientSn;
  std::string channelId;
};

// After a successful parse loginName, sessionKey and sessionSecret are all non-empty, because the
// parser refuses an answer that lacks one of them.
struct LUMORA_API NDRESPAR_LOGIN : NDRESPAR_BASE {
  NDRESPAR_LOGIN();
  ~NDRESPAR_LOGIN() override;

  std::string loginName;
  std::string sessionKey;
  std::string sessionSecret;
  // Stays -1 until an answer is read. A 0 from the service becomes 1000, and the two spans turn 0
  // into 60 and 600.
  int32_t keepAlive = -1;
  int32_t getFileDiffSpan = 0;
  int32_t getUserInfoSpan = 0;
  // May be empty after a successful sign-in, as the parser does not require it.
  std::string eAccessToken;
};

struct LUMORA_API NDREQPAR_LOGOUT : NDREQPAR_SIGNED {
  NDREQPAR_LOGOUT();
  ~NDREQPAR_LOGOUT() override;
};

// Named by the sign-out's future; never made.
struct LUMORA_API NDRESPAR_LOGOUT : NDRESPAR_BASE {
  NDRESPAR_LOGOUT();
  ~NDRESPAR_LOGOUT() override;
};

// Has two time stamps: timeStamp is the caller's, and Timestamp is the copy Execute makes for the
// signature, query and header. Setting Timestamp by hand has no effect, because Execute overwrites
// it.
struct LUMORA_API NDREQPAR_LOGINBYOPENKORVACCESSTOKEN : NDREQPAR_BASE {
  NDREQPAR_LOGINBYOPENKORVACCESSTOKEN();
  ~NDREQPAR_LOGINBYOPENKORVACCESSTOKEN() override;

  std::string AppKey;
  std::string AppSignature;
  std::string Timestamp;
  std::string timeStamp;
  std::string eKorvAccessToken;
  std::string clientType;
  std::string version;
  std::string clientSn;
  std::string channelId;
};

// The session fields must keep the names used in NDRESPAR_LOGIN, since one template fills both
// records.
struct LUMORA_API NDRESPAR_LOGINBYOPENKORVACCESSTOKEN : NDRESPAR_BASE {
  NDRESPAR_LOGINBYOPENKORVACCESSTOKEN();
  ~NDRESPAR_LOGINBYOPENKORVACCESSTOKEN() override;

  std::string loginName;
  std::string sessionKey;
  std::string sessionSecret;
  int32_t keepAlive = -1;
  int32_t getFileDiffSpan = 0;
  int32_t getUserInfoSpan = 0;
};

struct LUMORA_API NDREQPAR_GETUSERINFOEXT : NDREQPAR_SIGNED {
  NDREQPAR_GETUSERINFOEXT();
  ~NDREQPAR_GETUSERINFOEXT() override;
};

// The user's extended profile, as the service sends it.
struct LUMORA_API USER_INFO_EXT {
  // All fields are text and none is converted or checked. An element missing from the answer
  // leaves its field empty.
  std::string loginName;
  std::string headPortraitUrl;
  std::string nickname;
  std::string gender;
  std::string birthday;
  std::string realname;
  std::string mobile;
  std::string email;
  std::string idNumber;
  std::string safeMobile;
};

struct LUMORA_API NDRESPAR_GETUSERINFOEXT : NDRESPAR_BASE {
  NDRESPAR_GETUSERINFOEXT();
  ~NDRESPAR_GETUSERINFOEXT() override;

  USER_INFO_EXT info;
};

struct LUMORA_API NDREQPAR_USERACTIONREPORT : NDREQPAR_SIGNED {
  NDREQPAR_USERACTIONREPORT();
  ~NDREQPAR_USERACTIONREPORT() override;

  // Sent byte for byte as the request's content, whatever its format.
  std::string body;
};

struct LUMORA_API NDREQPAR_FILETRANSFERREPORT : NDREQPAR_SIGNED {
  NDREQPAR_FILETRANSFERREPORT();
  ~NDREQPAR_FILETRANSFERREPORT() override;

  std::string body;
};

// The service's report settings (set only by an answer without error).
struct LUMORA_API ReportSettingsFields {
  // A 0 can mean that the service sent 0 or that it left the value out; the two cannot be told
  // apart afterwards.
  int32_t reportSwitch = 0;
  int64_t speedSampleDataLimit = 0;
  int64_t transferErrorDataLimit = 0;
  int64_t dataReportingInterval = 0;
  int64_t speedSampleInterval = 0;
};

// The settings are a separate base so that both reports share one set of fields and a reader can
// be handed that part alone.
struct LUMORA_API NDRESPAR_USERACTIONREPORT : NDRESPAR_BASE, ReportSettingsFields {
  NDRESPAR_USERACTIONREPORT();
  ~NDRESPAR_USERACTIONREPORT() override;
};

struct LUMORA_API NDRESPAR_FILETRANSFERREPORT : NDRESPAR_BASE, ReportSettingsFields {
  NDRESPAR_FILETRANSFERREPORT();
  ~NDRESPAR_FILETRANSFERREPORT() override;
};

// Field parsers (record, parsed answer): the record's error value as a
// server-category error; 10009 for an answer of the wrong shape.
LUMORA_API std::error_code ParseOVLoginResponse(NDRESPAR_LOGIN& record,
                                                const pugi::xml_document& doc);
LUMORA_API std::error_code ParseCloginByOpenKorvAccessTokenResponse(
    NDRESPAR_LOGINBYOPENKORVACCESSTOKEN& record, const pugi::xml_document& doc);
// Succeeds with empty fields when the userExt element is missing, so success does not prove that a
// profile was received.
LUMORA_API std::error_code ParseGetUserInfoExtResponse(NDRESPAR_GETUSERINFOEXT& record,
                                                       const pugi::xml_document& doc);
LUMORA_API std::error_code ParseUserActionReportResponse(NDRESPAR_USERACTIONREPORT& record,
                                                         const pugi::xml_document& doc);
// Leaves the record's settings unchanged when a member has the wrong type.
LUMORA_API std::error_code ParseFileTransferReportResponse(NDRESPAR_FILETRANSFERREPORT& record,
                                                           const Json::Value& root);

namespace eRestAPI {

using LoginFuture = RequestFuture<NDRESPAR_LOGIN>;
using LogoutFuture = RequestFuture<NDRESPAR_LOGOUT>;
using LoginByAccessTokenFuture = RequestFuture<NDRESPAR_LOGINBYOPENKORVACCESSTOKEN>;
using GetUserInfoExtFuture = RequestFuture<NDRESPAR_GETUSERINFOEXT>;
using UserActionReportFuture = RequestFuture<NDRESPAR_USERACTIONREPORT>;
using FileTransferReportFuture = RequestFuture<NDRESPAR_FILETRANSFERREPORT>;

// Sign-in with login name and password; holds no session.
class LUMORA_API OVLogin : public RequestBase {
 public:
  static constexpr const char* kPath = "/userLogin.action";

  OVLogin(const std::string& loginName, const std::string& password, const std::string& version);
  ~OVLogin() override;

  std::shared_ptr<LoginFuture> Execute();
  // Refers to a member of this object, so the reference must not outlive the request.
  NDREQPAR_LOGIN& Record() { return record_; }

 private:
  NDREQPAR_LOGIN record_;
};

// Created by Send's factory with the login future. It stores a record there only when parsing
// succeeded.
class LUMORA_API OVLoginDelegate : public RequestDelegateBase {
 public:
  using RequestDelegateBase::RequestDelegateBase;
  std::error_code ParseResponse() override;
};

// Needs a session, set before Execute; with an invalid one the future comes back completed with
// the session's error.
class LUMORA_API OVLogout : public SessionRequestBase {
 public:
  // Used for the address and also for the signature, so both change together.
  static constexpr const char* kPath = "/api/userLogout.action";

  OVLogout();
  ~OVLogout() override;

  std::shared_ptr<LogoutFuture> Execute();
  NDREQPAR_LOGOUT& Record() { return record_; }

 private:
  NDREQPAR_LOGOUT record_;
};

// Ignores the body, even one that is not XML, and leaves the future's result null.
class LUMORA_API OVLogoutDelegate : public RequestDelegateBase {
 public:
  using RequestDelegateBase::RequestDelegateBase;
  std::error_code ParseResponse() override;
};

// Sign-in with an operator access token and the application's signature.
class LUMORA_API CloginByOpenKorvAccessToken : public RequestBase {
 public:
  static constexpr const char* kPath = "/family/manage/loginFamily.action";

  CloginByOpenKorvAccessToken(const std::string& timeStamp, const std::string& accessToken,
                              const std::string& version);
  ~CloginByOpenKorvAccessToken() override;

  // May return a future that is already completed, when the application's key or secret is not
  // configured.
  std::shared_ptr<LoginByAccessTokenFuture> Execute();
  NDREQPAR_LOGINBYOPENKORVACCESSTOKEN& Record() { return record_; }

 private:
  NDREQPAR_LOGINBYOPENKORVACCESSTOKEN record_;
};

class LUMORA_API CloginByOpenKorvAccessTokenDelegate : public RequestDelegateBase {
 public:
  using RequestDelegateBase::RequestDelegateBase;
  std::error_code ParseResponse() override;
};

class LUMORA_API GetUserInfoExt : public SessionRequestBase {
 public:
  static constexpr const char* kPath = "/getUserInfoExt.action";

  GetUserInfoExt();
  ~GetUserInfoExt() override;

  std::shared_ptr<GetUserInfoExtFuture> Execute();
  NDREQPAR_GETUSERINFOEXT& Record() { return record_; }

 private:
  NDREQPAR_GETUSERINFOEXT record_;
};

class LUMORA_API GetUserInfoExtDelegate : public RequestDelegateBase {
 public:
  using RequestDelegateBase::RequestDelegateBase;
  std::error_code ParseResponse() override;
};

// Both reports post to this path.
constexpr const char* kReportPath = "/family/v2Report/userActionReport.action";

class LUMORA_API UserActionReport : public SessionRequestBase {
 public:
  explicit UserActionReport(const std::string& body);
  ~UserActionReport() override;

  std::shared_ptr<UserActionReportFuture> Execute();
  NDREQPAR_USERACTIONREPORT& Record() { return record_; }

 private:
  NDREQPAR_USERACTIONREPORT record_;
};

// Reads XML, whereas FileTransferReportDelegate reads JSON from the same path; the two cannot be
// exchanged.
class LUMORA_API UserActionReportDelegate : public RequestDelegateBase {
 public:
  using RequestDelegateBase::RequestDelegateBase;
  std::error_code ParseResponse() override;
};

class LUMORA_API FileTransferReport : public SessionRequestBase {
 public:
  explicit FileTransferReport(const std::string& body);
  ~FileTransferReport() override;

  std::shared_ptr<FileTransferReportFuture> Execute();
  NDREQPAR_FILETRANSFERREPORT& Record() { return record_; }

 private:
  NDREQPAR_FILETRANSFERREPORT record_;
};

class LUMORA_API FileTransferReportDelegate : public RequestDelegateBase {
 public:
  using RequestDelegateBase::RequestDelegateBase;
  std::error_code ParseResponse() override;
};

}  // namespace eRestAPI
