/*
 * Builds, sends and parses the three QR-code sign-in calls. Each constructor fills a record,
 * Execute turns it into an enciphered and signed request through BuildOpenPlatformRequest, and the
 * delegate's ParseResponse reads the answer. The JSON parsers collect type errors in one flag and
 * touch the record only after testing it. The picture call differs in that its answer is raw
 * bytes, which the delegate writes to a file. A missing application id or secret completes the
 * future at once, and nothing is sent.
 */
#include "api/qrcode.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/log_mask.h"
#include "api/op_support.h"
#include "api/xml_fields.h"
#include "core/env.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "core/private_file.h"
#include "core/strutil.h"
#include "net/error.h"
#include "net/response_parse.h"
#include "net/sign.h"

// The request and the answer record of an operation pass the same kOp constant to their bases, so
// a new operation needs its number in both constructors.
NDREQPAR_GETQRCODEUUID::NDREQPAR_GETQRCODEUUID() : NDREQPAR_BASE(kOpGetQrCodeUuid) {}
NDREQPAR_GETQRCODEUUID::~NDREQPAR_GETQRCODEUUID() = default;
NDREQPAR_GENERATEQRCODEIMG::NDREQPAR_GENERATEQRCODEIMG() : NDREQPAR_BASE(kOpGenerateQrCodeImg) {}
NDREQPAR_GENERATEQRCODEIMG::~NDREQPAR_GENERATEQRCODEIMG() = default;
NDREQPAR_QRCODELOGINRESULT::NDREQPAR_QRCODELOGINRESULT() : NDREQPAR_BASE(kOpQrCodeLoginResult) {}
NDREQPAR_QRCODELOGINRESULT::~NDREQPAR_QRCODELOGINRESULT() = default;
NDRESPAR_GETQRCODEUUID::NDRESPAR_GETQRCODEUUID() : NDRESPAR_BASE(kOpGetQrCodeUuid) {}
NDRESPAR_GETQRCODEUUID::~NDRESPAR_GETQRCODEUUID() = default;
NDRESPAR_GENERATEQRCODEIMG::NDRESPAR_GENERATEQRCODEIMG() : NDRESPAR_BASE(kOpGenerateQrCodeImg) {}
NDRESPAR_GENERATEQRCODEIMG::~NDRESPAR_GENERATEQRCODEIMG() = default;
NDRESPAR_QRCODELOGINRESULT::NDRESPAR_QRCODELOGINRESULT() : NDRESPAR_BASE(kOpQrCodeLoginResult) {}
NDRESPAR_QRCODELOGINRESULT::~NDRESPAR_QRCODELOGINRESULT() = default;

namespace {

// Both constants go into the signature and into the query. Taking them from one place keeps the
// signed values equal to the sent ones.
constexpr const char* kFormat = "json";
constexpr const char* kProtocolVersion = "v1.3";


// "result" of an answer: missing or null 0, true 1, a real number truncated;
// false (through ok) for a value of another type.
int32_t ReadResult(JsonObjectReader& reader) { return reader.Int("result"); }

}  // namespace

// The order is fixed: paras first, because the sign covers it, then the sign, because the query
// carries it. With an empty secret paras stays empty and the parameters are left out altogether.
OpenPlatformQuery BuildOpenPlatformQuery(const std::string& appId, const std::string& clientType,
                                         const std::map<std::string, std::string>& params,
                                         const std::string& secret) {
  OpenPlatformQuery out;
  // Without a secret nothing can be enciphered, and the parameters are never
  // sent in plain text.
  if (!secret.empty()) {
    out.paras = EncryptParamsHex(params, secret);
  }
  // The sign is made over the raw values, before UrlEncode. Signing the escaped text would give
  // another result as soon as a value holds a character that needs escaping.
  out.sign = MakeHmacSignatureUpper(appId, clientType, kFormat, kProtocolVersion, out.paras, secret);
  // Format and version are appended without escaping, since "json" and "v1.3" hold no character
  // that a query reserves.
  out.query = "?appId=" + UrlEncode(appId) + "&clientType=" + UrlEncode(clientType) +
              "&format=" + kFormat + "&version=" + kProtocolVersion +
              "&paras=" + UrlEncode(out.paras) + "&sign=" + UrlEncode(out.sign);
  return out;
}

std::error_code ParseCgetKorvQrCodeUUIDResponse(NDRESPAR_GETQRCODEUUID& record,
                                                const Json::Value& root) {
  // The reader keeps a reference to this flag and clears it on a value of the wrong type, so
  // several reads can be followed by a single test.
  bool ok = true;
  JsonObjectReader reader(root, ok);
  int32_t result = ReadResult(reader);
  // Read only on success, so a failed answer keeps its own result code even if its uuid has an
  // unexpected type.
  std::string uuid = result == 0 ? reader.Text("uuid") : std::string();
  if (!ok) {
    return apiops::ShapeError();
  }
  // Nothing is stored before the shape test above, so a malformed answer leaves the record as it
  // was.
  record.errorValue = result;
  record.uuid = uuid;
  return apiparse::ServerResult(result);
}

// Works like the uuid parser, but the stored and the returned code can differ: for result -1 the
// record's errorValue stays -1 while the returned error is made from 50042. Callers waiting for
// confirmation must test the returned error, not errorValue.
std::error_code ParseCKorvqrcodeLoginResultResponse(NDRESPAR_QRCODELOGINRESULT& record,
                                                    const Json::Value& root) {
  bool ok = true;
  JsonObjectReader reader(root, ok);
  int32_t result = ReadResult(reader);
  std::string token;
  int32_t expiresIn = 0;
  if (result == 0) {
    token = reader.Text("accessToken");
    expiresIn = reader.Int("expiresIn");
  }
  if (!ok) {
    return apiops::ShapeError();
  }
  record.errorValue = result;
  // On a non-zero result the token and its expiry keep what the record held before.
  if (result == 0) {
    record.accessToken = token;
    record.expiresIn = expiresIn;
  }
  return apiparse::ServerResult(result == -1 ? kQrCodeNotConfirmed : result);
}

namespace eRestAPI {

namespace {

// The steps every open-platform request shares after its record is filled;
// null when transfercfg.xml lacks the application's id or secret.
template <class Record>
std::shared_ptr<HttpRequest> BuildOpenPlatformRequest(Record& record, const char* path,
                                                      int32_t method,
                                                      const std::map<std::string, std::string>& params) {
  // Only the address without its query is stored in the record; the enciphered parameters and the
  // sign are added to the request's URL alone.
  record.url = GetApiKorvHost() + path;
  std::string secret;
  // The id is looked up before the test and the secret is the test's first operand, so both
  // lookups run even when one of them fails.
  const bool haveId = apiops::RequiredTransferConfig(L"opa_vyc_app_id", record.appId);
  if (!apiops::RequiredTransferConfig(L"opa_vyc_app_secret", secret) || !haveId) {
    return nullptr;
  }
  record.Timestamp = record.timeStamp;
  // Relies on clientType, which FillClientFields has set in the constructor, and on appId, which
  // was read just above.
  OpenPlatformQuery q = BuildOpenPlatformQuery(record.appId, record.clientType, params, secret);
  auto request = std::make_shared<HttpRequest>(method);
  request->AssignUrl(record.url + q.query);
  request->SetHeader("appKey", record.appId);
  // The same sign travels twice: unescaped in this header and URL-encoded in the query.
  request->SetHeader("AppSignature", q.sign);
  request->SetHeader("Timestamp", record.timeStamp);
  return request;
}

// A template because the three request records share these field names but no common base that
// declares them.
template <class Record>
void FillClientFields(Record& record, const std::string& version) {
  record.clientType = kClientType;
  record.version = version;
  record.clientSn = apiops::MachineId();
  record.channelId = GetChannelId();
}

}  // namespace

// --- uuid ---

CgetKorvQrCodeUUID::CgetKorvQrCodeUUID(const std::string& timeStamp, const std::string& clientIp,
                                       const std::string& clientAgent, const std::string& version) {
  record_.timeStamp = timeStamp;
  record_.clientIp = clientIp;
  record_.clientAgent = clientAgent;
  FillClientFields(record_, version);
}

CgetKorvQrCodeUUID::~CgetKorvQrCodeUUID() = default;

std::shared_ptr<QrCodeUuidFuture> CgetKorvQrCodeUUID::Execute() {
  auto future = std::make_shared<QrCodeUuidFuture>();
  // The parameters go into a std::map, which orders them by key: clientAgent, clientIp, timeStamp.
  // The order written here has no effect.
  auto request = BuildOpenPlatformRequest(record_, kPath, HttpRequest::POST,
                                          {{"timeStamp", record_.timeStamp},
                                           {"clientIp", record_.clientIp},
                                           {"clientAgent", record_.clientAgent}});
  // The caller still gets a valid future, already completed with ND_ERR_CONFIG, and has no null
  // pointer to handle.
  if (!request) {
    future->Complete(MakeServerErrorCode(ND_ERR_CONFIG));
    return future;
  }
  // The lambda holds the local future by reference, so it may run only while Execute is still on
  // the stack. If Send ever stored it for later, the capture would have to be by value.
  Send(future, request, [&future] { return std::make_shared<CgetKorvQrCodeUUIDDelegate>(future); },
       "CgetKorvQrCodeUUID", LOG_LEVEL_INFO);
  return future;
}

std::error_code CgetKorvQrCodeUUIDDelegate::ParseResponse() {
  return ParseJsonResult(std::make_shared<NDRESPAR_GETQRCODEUUID>(),
                         ParseCgetKorvQrCodeUUIDResponse, "CgetKorvQrCodeUUIDDelegate",
                         LOG_LEVEL_INFO);
}

// --- picture ---

CgenerateKorvQrcodeImg::CgenerateKorvQrcodeImg(const std::wstring& picturePath,
                                               const std::string& timeStamp,
                                               const std::string& uuid, const std::string& version)
    : picturePath_(picturePath) {
  record_.timeStamp = timeStamp;
  record_.uuid = uuid;
  FillClientFields(record_, version);
}

CgenerateKorvQrcodeImg::~CgenerateKorvQrcodeImg() = default;

std::shared_ptr<QrCodeImageFuture> CgenerateKorvQrcodeImg::Execute() {
  auto future = std::make_shared<QrCodeImageFuture>();
  auto request = BuildOpenPlatformRequest(record_, kPath, HttpRequest::GET,
                                          {{"uuid", record_.uuid}, {"timeStamp", record_.timeStamp}});
  if (!request) {
    future->Complete(MakeServerErrorCode(ND_ERR_CONFIG));
    return future;
  }
  // The delegate receives its own copy of the path, so writing the picture doesn't depend on this
  // request object still being alive.
  const std::wstring path = picturePath_;
  Send(future, request,
       [&future, &path] { return std::make_shared<CgenerateKorvQrcodeImgDelegate>(future, path); },
       "CgenerateKorvQrcodeImg", LOG_LEVEL_INFO);
  LogInfo(L"@@@ 开始请求二维码图片 Shart request QRCodeImg \n");
  return future;
}

CgenerateKorvQrcodeImgDelegate::CgenerateKorvQrcodeImgDelegate(
    std::shared_ptr<RequestFutureBase> future, std::wstring picturePath)
    : RequestDelegateBase(std::move(future)), picturePath_(std::move(picturePath)) {}

// The body is taken as the picture's bytes, with no JSON step. Success is reported by the empty
// error code alone; no record is set on the future here.
std::error_code CgenerateKorvQrcodeImgDelegate::ParseResponse() {
  LogInfo(L"@@@ 响应请求二维码图片 Finish request QRCodeImg \n");
  LogInfo(L"@@@ 完成下载二维码图片 Finish Download QRCodeImg \n");
  // Tested before the file is opened, because O_TRUNC would otherwise already have emptied an
  // earlier picture.
  if (body_.empty()) {
    return apiops::ShapeError();
  }
  std::error_code result;
  // Without O_TRUNC a shorter picture would leave the tail of a longer old one behind it.
  int fd = OpenPrivateFile(ToFsPath(picturePath_), O_TRUNC);
  if (fd < 0) {
    result = MakeTxErrorCode(ErrnoToErrorValue(errno, ND_ERR_GENERAL));
  } else {
    size_t done = 0;
    // write may take less than asked. For a body of 5000 bytes of which the first call takes 4096,
    // done becomes 4096 and the next call asks for the remaining 904.
    while (done < body_.size()) {
      ssize_t n = ::write(fd, body_.data() + done, body_.size() - done);
      // Interrupted by a signal before anything was written: done is unchanged, so the same bytes
      // are tried again.
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        // A return of 0 sets no errno, so EIO stands in for it; treating it as progress would loop
        // forever.
        result = MakeTxErrorCode(ErrnoToErrorValue(n < 0 ? errno : EIO, ND_ERR_GENERAL));
        break;
      }
      done += static_cast<size_t>(n);
    }
    // close stands first in the condition so that it runs in every case. Its failure counts, since
    // a file system may report a delayed write error only here, but it doesn't replace an earlier
    // write error.
    if (::close(fd) != 0 && !result) {
      result = MakeTxErrorCode(ErrnoToErrorValue(errno, ND_ERR_GENERAL));
    }
    if (!result) {
      LogInfo(L"@@@ 完成写二维码图片 Finish Write QRCodeImg \n");
    }
  }
  LogInfo(L"CgenerateKorvQrcodeImgDelegate Response Status Code:%d, url:%ls\n",
          response_ ? response_->GetStatusCode() : 0,
          LoggedUrl(response_ ? response_->GetUrl() : std::string()).c_str());
  LogInfo(L"@@@ 开始加载二维码图片 Start Show QRCodeImg.%d\n", result.value());
  return result;
}

// --- login result ---

CKorvqrcodeLoginResult::CKorvqrcodeLoginResult(const std::string& timeStamp,
                                               const std::string& uuid,
                                               const std::string& version) {
  record_.timeStamp = timeStamp;
  record_.uuid = uuid;
  FillClientFields(record_, version);
}

CKorvqrcodeLoginResult::~CKorvqrcodeLoginResult() = default;

// Asks once and doesn't repeat. While the code is unconfirmed the delegate returns
// kQrCodeNotConfirmed, and asking again is up to the caller; a fresh timeStamp needs a new object
// or a change through Record().
std::shared_ptr<QrCodeLoginResultFuture> CKorvqrcodeLoginResult::Execute() {
  auto future = std::make_shared<QrCodeLoginResultFuture>();
  auto request = BuildOpenPlatformRequest(record_, kPath, HttpRequest::POST,
                                          {{"uuid", record_.uuid}, {"timeStamp", record_.timeStamp}});
  if (!request) {
    future->Complete(MakeServerErrorCode(ND_ERR_CONFIG));
    return future;
  }
  Send(future, request,
       [&future] { return std::make_shared<CKorvqrcodeLoginResultDelegate>(future); },
       "CKorvqrcodeLoginResult", LOG_LEVEL_INFO);
  return future;
}

// Does the parsing itself instead of calling ParseJsonResult, so that the log line can be built
// here with the accessToken masked. A body that isn't JSON returns before that line and isn't
// logged here.
std::error_code CKorvqrcodeLoginResultDelegate::ParseResponse() {
  std::error_code error;
  Json::Value root;
  if (!ParseJsonText(JsonBody(), root)) {
    return apiops::ShapeError();
  }
  auto record = std::make_shared<NDRESPAR_QRCODELOGINRESULT>();
  error = ParseCKorvqrcodeLoginResultResponse(*record, root);
  // The record reaches the future only on success; a waiting caller learns of a failure from the
  // returned error. The answer is logged in both cases.
  if (!error) {
    FutureAs<NDRESPAR_QRCODELOGINRESULT>()->SetResult(record);
  }
  apiops::LogAnswer("CKorvqrcodeLoginResultDelegate", LOG_LEVEL_INFO, response_,
                    response_ ? response_->GetUrl() : std::string(),
                    MaskJsonMembers(body_, {"accessToken"}, kKeptSecretChars));
  return error;
}

}  // namespace eRestAPI
