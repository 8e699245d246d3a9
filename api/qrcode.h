/*
 * Declares the records, parsers and request classes for signing in by a scanned code. The uuid
 * from the first answer is passed by the caller to the picture request and to the login-result
 * request, which tie all three to the same code. Each request is filled by its constructor and
 * sent by Execute, which returns a future for the matching answer record. Query building and field
 * parsing are free functions that work on plain values, so they can be called without sending
 * anything.
 */
#pragma once
// The QR-code sign-in operations of the operator's open platform: a fresh
// QR-code identifier, the picture of that code, and whether the code has
// been confirmed (then with an access token for the access-token sign-in).

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <system_error>

#include <json/value.h>

#include "core/export.h"
#include "net/request_base.h"
#include "net/request_records.h"

// These numbers are handed to the base of both the request and the answer record, so the two sides
// of one operation carry the same value.
constexpr int32_t kOpGetQrCodeUuid = 97;
constexpr int32_t kOpGenerateQrCodeImg = 98;
constexpr int32_t kOpQrCodeLoginResult = 99;

// The login result's "not confirmed yet".
constexpr int32_t kQrCodeNotConfirmed = 50042;

struct LUMORA_API NDREQPAR_GETQRCODEUUID : NDREQPAR_BASE {
  NDREQPAR_GETQRCODEUUID();
  ~NDREQPAR_GETQRCODEUUID() override;

  std::string appId;
  std::string AppSignature;  // never filled: the sign is made while building
  // Differs from the next field only in case. The caller's value goes into timeStamp, and building
  // the request copies it here, so a value set here beforehand is overwritten.
  std::string Timestamp;
  std::string timeStamp;
  std::string clientIp;
  std::string clientAgent;
  std::string clientType;
  std::string version;
  std::string clientSn;
  std::string channelId;
};

struct LUMORA_API NDREQPAR_GENERATEQRCODEIMG : NDREQPAR_BASE {
  NDREQPAR_GENERATEQRCODEIMG();
  ~NDREQPAR_GENERATEQRCODEIMG() override;

  std::string appId;
  std::string AppSignature;
  std::string Timestamp;
  std::string timeStamp;
  std::string uuid;
  std::string clientType;
  std::string version;
  std::string clientSn;
  std::string channelId;
};

struct LUMORA_API NDREQPAR_QRCODELOGINRESULT : NDREQPAR_BASE {
  NDREQPAR_QRCODELOGINRESULT();
  ~NDREQPAR_QRCODELOGINRESULT() override;

  std::string appId;
  std::string AppSignature;
  std::string Timestamp;
  std::string timeStamp;
  std::string uuid;
  std::string clientType;
  std::string version;
  std::string clientSn;
  std::string channelId;
};

struct LUMORA_API NDRESPAR_GETQRCODEUUID : NDRESPAR_BASE {
  NDRESPAR_GETQRCODEUUID();
  ~NDRESPAR_GETQRCODEUUID() override;

  std::string uuid;
  std::string reserved;  // no answer fills it
};

// Has no fields of its own because the answer is a picture, which the delegate writes to a file.
struct LUMORA_API NDRESPAR_GENERATEQRCODEIMG : NDRESPAR_BASE {
  NDRESPAR_GENERATEQRCODEIMG();
  ~NDRESPAR_GENERATEQRCODEIMG() override;
};

struct LUMORA_API NDRESPAR_QRCODELOGINRESULT : NDRESPAR_BASE {
  NDRESPAR_QRCODELOGINRESULT();
  ~NDRESPAR_QRCODELOGINRESULT() override;

  // Filled only when the server's result is 0. After any other result a fresh record still has an
  // empty token and an expiresIn of 0.
  std::string accessToken;
  int32_t expiresIn = 0;
};

// The signed query of the open platform: "?appId=..&clientType=..&format=json
// &version=v1.3&paras=..&sign=..", paras being the enciphered parameters.
struct LUMORA_API OpenPlatformQuery {
  // Hexadecimal text made from the parameters, or empty when no secret was given. This is the
  // unescaped form that the sign covers.
  std::string paras;
  std::string sign;
  // Begins with "?", so it must be appended to an address that has no query yet.
  std::string query;
};
// Takes the secret as an argument and reads no configuration itself. The map holds each parameter
// name once.
LUMORA_API OpenPlatformQuery BuildOpenPlatformQuery(const std::string& appId,
                                                    const std::string& clientType,
                                                    const std::map<std::string, std::string>& params,
                                                    const std::string& secret);

// Field parsers: the result's error (-1 of the login result as 50042);
// 10009 for an answer of the wrong shape.
LUMORA_API std::error_code ParseCgetKorvQrCodeUUIDResponse(NDRESPAR_GETQRCODEUUID& record,
                                                           const Json::Value& root);
LUMORA_API std::error_code ParseCKorvqrcodeLoginResultResponse(NDRESPAR_QRCODELOGINRESULT& record,
                                                               const Json::Value& root);

namespace eRestAPI {

using QrCodeUuidFuture = RequestFuture<NDRESPAR_GETQRCODEUUID>;
using QrCodeImageFuture = RequestFuture<NDRESPAR_GENERATEQRCODEIMG>;
using QrCodeLoginResultFuture = RequestFuture<NDRESPAR_QRCODELOGINRESULT>;

class LUMORA_API CgetKorvQrCodeUUID : public SessionRequestBase {
 public:
  // Appended directly to the host address, so the leading slash is needed.
  static constexpr const char* kPath = "/account/getQrCodeUUID.do";

  CgetKorvQrCodeUUID(const std::string& timeStamp, const std::string& clientIp,
                     const std::string& clientAgent, const std::string& version);
  ~CgetKorvQrCodeUUID() override;

  std::shared_ptr<QrCodeUuidFuture> Execute();
  // Changes made through this reference before Execute go into the request, except for url and
  // Timestamp, which Execute sets anew.
  NDREQPAR_GETQRCODEUUID& Record() { return record_; }

 private:
  NDREQPAR_GETQRCODEUUID record_;
};

class LUMORA_API CgetKorvQrCodeUUIDDelegate : public RequestDelegateBase {
 public:
  using RequestDelegateBase::RequestDelegateBase;
  std::error_code ParseResponse() override;
};

class LUMORA_API CgenerateKorvQrcodeImg : public SessionRequestBase {
 public:
  static constexpr const char* kPath = "/account/generateQrcodeImg.do";

  CgenerateKorvQrcodeImg(const std::wstring& picturePath, const std::string& timeStamp,
                         const std::string& uuid, const std::string& version);
  ~CgenerateKorvQrcodeImg() override;

  std::shared_ptr<QrCodeImageFuture> Execute();
  NDREQPAR_GENERATEQRCODEIMG& Record() { return record_; }
  const std::wstring& GetPicturePath() const { return picturePath_; }

 private:
  NDREQPAR_GENERATEQRCODEIMG record_;
  // Kept outside the record because it is a local matter: it goes to the delegate and not into the
  // request's parameters.
  std::wstring picturePath_;
};

// Writes the picture to its file before the future completes.
class LUMORA_API CgenerateKorvQrcodeImgDelegate : public RequestDelegateBase {
 public:
  // Takes the path by value and moves it into the member, so the delegate owns its copy
  // independently of the request.
  CgenerateKorvQrcodeImgDelegate(std::shared_ptr<RequestFutureBase> future,
                                 std::wstring picturePath);
  std::error_code ParseResponse() override;

 private:
  std::wstring picturePath_;
};

class LUMORA_API CKorvqrcodeLoginResult : public SessionRequestBase {
 public:
  static constexpr const char* kPath = "/account/qrcodeLoginResult.do";

  // timeStamp and uuid are both strings in the order timeStamp, uuid, the same as in the picture
  // request; swapped arguments would compile unnoticed.
  CKorvqrcodeLoginResult(const std::string& timeStamp, const std::string& uuid,
                         const std::string& version);
  ~CKorvqrcodeLoginResult() override;

  std::shared_ptr<QrCodeLoginResultFuture> Execute();
  NDREQPAR_QRCODELOGINRESULT& Record() { return record_; }

 private:
  NDREQPAR_QRCODELOGINRESULT record_;
};

class LUMORA_API CKorvqrcodeLoginResultDelegate : public RequestDelegateBase {
 public:
  using RequestDelegateBase::RequestDelegateBase;
  // Returns the error made from 50042 while the code awaits confirmation. That is an expected
  // state during sign-in, so callers should tell it apart from real failures.
  std::error_code ParseResponse() override;
};

}  // namespace eRestAPI
