// Sign-in, user, report, family and corporation-list operations, and the
// routing table of every listener.
#include "emulator/service.h"

#include <pugixml.hpp>

#include <sstream>

#include "emulator/picture.h"

namespace emu {

namespace {

// A grey picture with a block pattern drawn from the seed text, as JPEG.
std::string MakeJpeg(const std::string& seed, int size) {
  // The 32 hex digits of the digest drive the pattern, so the same seed gives the same picture on
  // every request.
  std::string digest = Md5Hex(seed);
  std::vector<unsigned char> px(static_cast<size_t>(size * size), 255);
  // The two extra cells leave a white margin of one cell on each side. Size 230 gives cells of 10
  // pixels that fill the width exactly; size 96 gives cells of 4 pixels, which cover 92 and leave
  // 4 more white at the right and bottom. Below 23 the cell size is 0 and the picture stays white.
  const int cells = 21, cell = size / (cells + 2);
  for (int y = 0; y < cells; ++y)
    for (int x = 0; x < cells; ++x) {
      // Adds x * y to the character code of one digest digit; the cell turns black when the sum
      // divides by 3. At x = 0, y = 0 a first digit "c" has code 99, so the cell is black, while
      // "a" with code 97 leaves it white.
      unsigned bit = static_cast<unsigned>(digest[static_cast<size_t>((x * 7 + y * 13) % 32)]) + x * y;
      if (bit % 3 != 0) continue;
      for (int dy = 0; dy < cell; ++dy)
        for (int dx = 0; dx < cell; ++dx)
          px[static_cast<size_t>(((y + 1) * cell + dy) * size + (x + 1) * cell + dx)] = 0;
    }
  return GreyJpeg(px, size, size, 90);
}

// The statement must take the group's id as its first parameter and the user's id as its second; a
// returned row means membership. It takes no lock itself, so the caller must hold the store's
// mutex.
bool IsMember(Store& st, const char* sql, int64_t a, int64_t user) {
  Stmt s(st.db(), sql);
  s.Bind(1, a).Bind(2, user);
  return s.Step();
}

}  // namespace

// Clears the table first, so that a second call rebuilds the routes instead of doubling them.
void Emulator::Impl::AddRoutes() {
  routes.clear();
  using I = Emulator::Impl;
  // Turns a member function into a handler bound to this object, so the routes must not outlive
  // it. The last argument is the shape of a route's errors, XML unless a route says otherwise.
  auto R = [this](const char* key, const char* method, const char* path, void (I::*fn)(Ctx&),
                  Shape errors = Shape::Xml) {
    Route_(key, method, path, [this, fn](Ctx& c) { (this->*fn)(c); }, errors);
  };
  for (const auto& key : HostKeys()) R(key.c_str(), "GET", "/", &I::OpRoot);
  R("check_url", "GET", "/check", &I::OpRoot);

  R("orvane_api_ssl_host", "GET", "/userLogin.action", &I::OpUserLogin);
  R("api_host", "GET", "/api/userLogout.action", &I::OpUserLogout);
  R("orvane_api_host", "GET", "/family/manage/loginFamily.action", &I::OpLoginFamily);
  R("api_Korv_host", "POST", "/account/getQrCodeUUID.do", &I::OpQrUuid);
  R("api_Korv_host", "GET", "/account/generateQrcodeImg.do", &I::OpQrImage);
  R("api_Korv_host", "POST", "/account/qrcodeLoginResult.do", &I::OpQrResult);
  R("api_host", "GET", "/getUserInfoExt.action", &I::OpUserInfoExt);
  R("api_host", "POST", "/family/v2Report/userActionReport.action", &I::OpReport);
  R("orvane_api_host", "GET", "/family/manage/getFamilyList.action", &I::OpFamilyList);
  R("orvane_api_host", "GET", "/family/manage/getFamilyInfo.action", &I::OpFamilyInfo);
  R("orvane_api_host", "GET", "/family/manage/getMemberInfo.action", &I::OpMemberInfo);
  R("orvane_api_host", "GET", "/family/file/createFolder.action", &I::OpCreateFolder);
  R("api_host", "GET", "/api/listCorp.action", &I::OpListCorp);
  R("api_host", "GET", "/api/getCorpInfo.action", &I::OpCorpInfo);
  // OpUserInfoExt and OpMemberInfo give out addresses under this path.
  R("api_transfer_host", "GET", "/portrait/*", &I::OpPortrait);
  R("api_transfer_host", "GET", "/icon/*", &I::OpIcon);

  R("orvane_api_host", "GET", "/family/file/createFamilyFile.action", &I::OpFamilyCreateUpload);
  R("orvane_api_host", "GET", "/family/file/getFamilyFileStatus.action", &I::OpFamilyUploadStatus);
  R("orvane_api_host", "GET", "/family/file/getFamilyPutUploadUrl.action", &I::OpFamilySmallUrl);
  // The family data upload is the one route in this table that asks for errors in JSON.
  R("api_transfer_host", "PUT", "/family/upload/data.action", &I::OpFamilyPut, Shape::Json);
  R("api_transfer_host", "GET", "/family/upload/commit.action", &I::OpFamilyCommit);
  R("api_transfer_host", "PUT", "/put/*", &I::OpSmallPut);
  R("api_host", "POST", "/createUploadFile.action", &I::OpPersonalCreateUpload);
  R("api_host", "GET", "/getUploadFileStatus.action", &I::OpPersonalUploadStatus);
  R("api_transfer_host", "PUT", "/personal/upload/data.action", &I::OpPersonalPut);
  // Both commit paths lead to the same handler, so a change in OpPersonalCommit affects either
  // address.
  R("api_transfer_host", "POST", "/personal/commitUploadFile.action", &I::OpPersonalCommit);
  R("api_transfer_host", "POST", "/commitUploadFile.action", &I::OpPersonalCommit);
  R("api_host", "POST", "/copyFile.action", &I::OpCopyFile);
  R("api_host", "POST", "/moveFile.action", &I::OpMoveFile);
  R("api_host", "POST", "/moveFolder.action", &I::OpMoveFolder);
  R("api_host", "POST", "/batchMoveFile.action", &I::OpBatchMove);

  R("api_host", "GET", "/api/listCompanyFiles.action", &I::OpListCompanyFiles);
  R("api_host", "GET", "/api/getCompanyFileInfo.action", &I::OpCompanyFileInfo);
  R("api_host", "GET", "/api/removeCompanyFile.action", &I::OpRemoveCompanyFile);
  R("api_host", "GET", "/api/saveCompanyFile.action", &I::OpSaveCompanyFile);
  R("api_host", "GET", "/api/getFileDownloadUrl.action", &I::OpDownloadUrl);
  R("api_transfer_host", "GET", "/dl/*", &I::OpDownloadData);
  R("api_transfer_host", "GET", "/ext/*", &I::OpUrlDownload);
  R("api_host", "GET", "/api/listJoinCorpCoshare.action", &I::OpListCoshare);
  R("api_host", "GET", "/api/createCoshareFile.action", &I::OpCreateCoshareFolder);
  R("api_host", "GET", "/api/getCoshareFileInfo.action", &I::OpCoshareFileInfo);
  R("api_host", "GET", "/api/putShareFile2Recycle.action", &I::OpCoshareRecycle);
  // The corporation image answers on two hosts with the same handler.
  R("api_host", "GET", "/image/corpImageAction", &I::OpCorpImage);
  R("corp_image_host", "GET", "/image/corpImageAction", &I::OpCorpImage);
}

void Emulator::Impl::OpRoot(Ctx& c) { c.res.set_content("ok", "text/plain"); }

// Opens a new session and answers with its key and secret; both OpUserLogin and OpLoginFamily end
// here. Each call inserts a row of its own, and sessions opened earlier stay valid. The callers
// have already established who the user is.
void Emulator::Impl::AnswerSession(Ctx& c, int64_t user_id, bool with_token) {
  std::string key = RandomToken(32), secret = RandomToken(32);
  std::string login, token;
  {
    // The lock covers reading the user and inserting the session, and is released before the
    // answer is built. A user id without a row is answered with NoSuchUser, and no session is
    // stored.
    std::lock_guard<std::recursive_mutex> lock(store.mutex());
    Stmt u(store.db(), "SELECT login, access_token FROM users WHERE id=?");
    u.Bind(1, user_id);
    if (!u.Step()) {
      Error(c, Shape::Xml, "NoSuchUser", "no such user");
      return;
    }
    login = u.Text(0);
    token = u.Text(1);
    Stmt s(store.db(), "INSERT INTO sessions(key, secret, user_id, valid, created) VALUES(?, ?, ?, 1, ?)");
    s.Bind(1, key).Bind(2, secret).Bind(3, user_id).Bind(4, static_cast<int64_t>(Now())).Run();
  }
  int64_t span = 600;
  ParseInt64(store.Setting("user_info_span", "600"), &span);
  pugi::xml_document doc;
  auto r = NewDoc(doc, "userSession");
  Add(r, "loginName", login);
  Add(r, "sessionKey", key);
  Add(r, "sessionSecret", secret);
  Add(r, "keepAlive", int64_t{1000});
  Add(r, "getFileDiffSpan", int64_t{60});
  Add(r, "getUserInfoSpan", span);
  // This is the token that OpLoginFamily accepts later. It is left out there, because that caller
  // has just sent one.
  if (with_token) Add(r, "eAccessToken", token);
  XmlOk(c, DocText(doc));
}

// Takes no session, since this request is what creates one. The checks run in order: parameters,
// then the login, then the password, each with its own error code.
void Emulator::Impl::OpUserLogin(Ctx& c) {
  std::string login = c.Get("loginName"), password = c.Get("password");
  if (!c.query_ok || login.empty() || password.empty() || c.Get("clientType") != "FAMILY_PC") {
    Error(c, Shape::Xml, "InvalidArgument", "loginName, password and clientType are required");
    return;
  }
  // Zero stands for "no row found", so user ids must not be 0.
  int64_t user = 0;
  std::string stored;
  {
    std::lock_guard<std::recursive_mutex> lock(store.mutex());
    Stmt s(store.db(), "SELECT id, password FROM users WHERE login=?");
    s.Bind(1, login);
    if (s.Step()) {
      user = s.Int(0);
      stored = s.Text(1);
    }
  }
  if (user == 0) {
    Error(c, Shape::Xml, "NoSuchUser", "no such user");
    return;
  }
  if (stored != password) {
    Error(c, Shape::Xml, "InvalidPassword", "wrong password");
    return;
  }
  AnswerSession(c, user, true);
}

// The session row is marked invalid rather than deleted, so its key remains in the table. Success
// is an empty body with an XML content type.
void Emulator::Impl::OpUserLogout(Ctx& c) {
  if (!CheckSession(c, "GET", "/api/userLogout.action", Shape::Xml)) return;
  std::lock_guard<std::recursive_mutex> lock(store.mutex());
  Stmt s(store.db(), "UPDATE sessions SET valid=0 WHERE key=?");
  s.Bind(1, c.session_key).Run();
  c.res.set_content("", "text/xml;charset=UTF-8");
}

// Exchanges an access token for a session. As there is no session yet, the request is signed with
// the application's secret instead of a session secret.
void Emulator::Impl::OpLoginFamily(Ctx& c) {
  const std::string path = "/family/manage/loginFamily.action";
  std::string key = c.Header("appKey"), sig = c.Header("AppSignature"), ts = c.Header("Timestamp");
  std::string query_ts = c.Get("timeStamp"), token = c.Get("eKorvAccessToken");
  if (!c.query_ok || token.empty() || query_ts.empty()) {
    Error(c, Shape::Xml, "InvalidArgument", "eKorvAccessToken and timeStamp are required");
    return;
  }
  int64_t ms = 0;
  // The header is in milliseconds and Now() in seconds, hence the division, which drops the
  // fraction. With a skew of 300, a stamp 300 seconds away still passes and one 301 seconds away
  // does not. A header that is no number is not fresh.
  bool fresh = ParseInt64(ts, &ms) && std::llabs(ms / 1000 - static_cast<int64_t>(Now())) <= date_skew.load();
  // The names, their order and the fixed GET are part of the signed text, so the client must build
  // exactly the same string. The hex digits are compared as text, case included.
  std::string expected =
      HmacSha1Hex(app_secret, "AppKey=" + key + "&Operate=GET&RequestURI=" + path + "&Timestamp=" + ts);
  // The signature covers the Timestamp header and not the query, so comparing the two ties the
  // query's value to the signed one.
  if (key != app_key || ts != query_ts || !fresh || sig != expected) {
    Error(c, Shape::Xml, "InvalidSignature", "application signature does not match");
    return;
  }
  int64_t user = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(store.mutex());
    // A token may be the one stored with the user or one from the tokens table. UNION merges equal
    // ids, and the first row is used.
    Stmt s(store.db(), "SELECT id FROM users WHERE access_token=? UNION SELECT user_id FROM tokens WHERE token=?");
    s.Bind(1, token).Bind(2, token);
    if (s.Step()) user = s.Int(0);
  }
  if (user == 0) {
    // A token that is not accepted is reported under the same code as a wrong password.
    Error(c, Shape::Xml, "InvalidPassword", "access token not accepted");
    return;
  }
  AnswerSession(c, user, false);
}

// ---------------------------------------------------------------------------
// Open platform (QR code)

namespace {

// Checks the open-platform query and signature and deciphers paras. On
// failure sets *result to the answer's code.
bool CheckOpenPlatform(const Ctx& c, const std::string& app_id, const std::string& secret, int64_t now,
                       int64_t skew, const std::vector<std::string>& keys, std::map<std::string, std::string>* out,
                       int* result, std::string* msg) {
  // The checks run from the outside in: plain parameters, the signature over them, the deciphered
  // paras and last the time stamp. Code 50000 marks a malformed request; 50008 marks a wrong
  // signature or time.
  std::string id = c.Get("appId"), type = c.Get("clientType"), format = c.Get("format"), ver = c.Get("version");
  std::string paras = c.Get("paras"), sign = c.Get("sign");
  if (!c.query_ok || id != app_id || type != "FAMILY_PC" || format != "json" || ver != "v1.3" || paras.empty()) {
    *result = 50000;
    *msg = "bad request parameters";
    return false;
  }
  // The five values are joined without separators in this order, and paras enters as the hex text
  // that was sent, not as its bytes. The result is upper-case, so a signature in lower-case digits
  // does not match.
  std::string expected = ToUpper(HmacSha1Hex(secret, id + type + format + ver + paras));
  // The appKey and AppSignature headers must repeat the values of the query.
  if (sign != expected || c.Header("appKey") != id || c.Header("AppSignature") != sign) {
    *result = 50008;
    *msg = "signature does not match";
    return false;
  }
  std::string bytes, plain;
  // The same secret serves as the key for the signature and for the XXTEA cipher.
  if (!HexDecode(paras, &bytes) || !XxteaDecrypt(bytes, secret, &plain)) {
    *result = 50000;
    *msg = "paras cannot be deciphered";
    return false;
  }
  std::vector<std::string> order;
  size_t pos = 0;
  // The comparison includes the end of the text, so an empty text or a trailing "&" yields one
  // empty item, which is refused as malformed. For "a=1&b=2" the items start at 0 and 4, and pos
  // then becomes 8, past the size of 7, which ends the loop.
  while (pos <= plain.size()) {
    size_t amp = plain.find('&', pos);
    if (amp == std::string::npos) amp = plain.size();
    std::string item = plain.substr(pos, amp - pos);
    auto eq = item.find('=');
    if (eq == std::string::npos) {
      *result = 50000;
      *msg = "malformed paras";
      return false;
    }
    // Each item is split at its first "=", so a value may contain further ones. Values are kept as
    // they are, without percent-decoding.
    order.push_back(item.substr(0, eq));
    (*out)[item.substr(0, eq)] = item.substr(eq + 1);
    pos = amp + 1;
  }
  // The separate list is needed because the map sorts its keys and merges repeated ones. Here a
  // repeated, missing, extra or displaced key makes the request fail.
  if (order != keys) {
    *result = 50000;
    *msg = "paras must hold exactly these keys in order";
    return false;
  }
  int64_t ms = 0;
  // Each caller lists timeStamp among its keys, so the entry exists at this point. The header must
  // equal it as text, not just as a number.
  if (!ParseInt64((*out)["timeStamp"], &ms) || std::llabs(ms / 1000 - now) > skew ||
      c.Header("Timestamp") != (*out)["timeStamp"]) {
    *result = 50008;
    *msg = "time stamp out of range";
    return false;
  }
  return true;
}

}  // namespace

// First step of the QR sign-in: it hands out a uuid, with which the client then asks OpQrImage for
// the picture and OpQrResult for the outcome. Failures are reported in the JSON field result,
// through the same JsonOk as success.
void Emulator::Impl::OpQrUuid(Ctx& c) {
  std::map<std::string, std::string> p;
  int result = 0;
  std::string msg;
  Json::Value v(Json::objectValue);
  if (!CheckOpenPlatform(c, open_app_id, open_app_secret, Now(), date_skew, {"clientAgent", "clientIp", "timeStamp"},
                         &p, &result, &msg)) {
    v["result"] = result;
    v["msg"] = msg;
    JsonOk(c, v);
    return;
  }
  std::string uuid = RandomToken(32);
  {
    std::lock_guard<std::recursive_mutex> lock(store.mutex());
    // State 0 is what OpQrResult reports as not confirmed yet. No user or token belongs to the row
    // at this point.
    Stmt s(store.db(), "INSERT INTO qr(uuid, state, user_id, token, created) VALUES(?, 0, 0, '', ?)");
    s.Bind(1, uuid).Bind(2, static_cast<int64_t>(Now())).Run();
  }
  v["result"] = 0;
  v["uuid"] = uuid;
  JsonOk(c, v);
}

// A successful answer is a picture, so failures use an HTTP status and plain text instead of a
// result code. Note that the paras here hold timeStamp before uuid.
void Emulator::Impl::OpQrImage(Ctx& c) {
  std::map<std::string, std::string> p;
  int result = 0;
  std::string msg;
  if (!CheckOpenPlatform(c, open_app_id, open_app_secret, Now(), date_skew, {"timeStamp", "uuid"}, &p, &result,
                         &msg)) {
    c.res.status = 400;
    c.res.set_content(msg, "text/plain");
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(store.mutex());
    Stmt s(store.db(), "SELECT state FROM qr WHERE uuid=?");
    s.Bind(1, p["uuid"]);
    // Only the existence of the row counts. A code in any state, expired ones included, still gets
    // its picture.
    if (!s.Step()) {
      c.res.status = 404;
      c.res.set_content("unknown uuid", "text/plain");
      return;
    }
  }
  // The pattern comes from the digest of the uuid and does not encode the uuid itself. Asking
  // again returns the same picture.
  c.res.set_content(MakeJpeg(p["uuid"], 230), "image/jpeg");
}

// Meant to be polled: it reads the row without changing it, so the same state gives the same
// answer each time.
void Emulator::Impl::OpQrResult(Ctx& c) {
  std::map<std::string, std::string> p;
  int result = 0;
  std::string msg;
  Json::Value v(Json::objectValue);
  if (!CheckOpenPlatform(c, open_app_id, open_app_secret, Now(), date_skew, {"timeStamp", "uuid"}, &p, &result,
                         &msg)) {
    v["result"] = result;
    v["msg"] = msg;
    JsonOk(c, v);
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(store.mutex());
  Stmt s(store.db(), "SELECT state, token FROM qr WHERE uuid=?");
  s.Bind(1, p["uuid"]);
  // State 0 is waiting and 2 is expired; any other state counts as confirmed and returns the
  // stored token. A uuid without a row gets the general code 50000.
  if (!s.Step()) {
    v["result"] = 50000;
    v["msg"] = "unknown uuid";
  } else if (s.Int(0) == 0) {
    v["result"] = -1;
    v["msg"] = "not confirmed yet";
  } else if (s.Int(0) == 2) {
    v["result"] = 50041;
    v["msg"] = "QR code expired";
  } else {
    v["result"] = 0;
    v["accessToken"] = s.Text(1);
    v["expiresIn"] = 7200;
  }
  JsonOk(c, v);
}

// ---------------------------------------------------------------------------
// User information and reports

void Emulator::Impl::OpUserInfoExt(Ctx& c) {
  // CheckSession answers a refused request itself, so the handlers simply return. The query below
  // relies on the user id that the session supplies in c.
  if (!CheckSession(c, "GET", "/getUserInfoExt.action", Shape::Xml)) return;
  std::lock_guard<std::recursive_mutex> lock(store.mutex());
  Stmt s(store.db(), "SELECT login, nickname, mobile, email FROM users WHERE id=?");
  s.Bind(1, c.user_id);
  if (!s.Step()) {
    Error(c, Shape::Xml, "NoSuchUser", "no such user");
    return;
  }
  pugi::xml_document doc;
  auto r = NewDoc(doc, "userExt");
  Add(r, "loginName", s.Text(0));
  Add(r, "headPortraitUrl", Url("api_transfer_host") + "/portrait/" + std::to_string(c.user_id) + ".jpg");
  Add(r, "nickname", s.Text(1));
  // Gender, birthday and the other fixed fields are not stored for a user. They are sent so that
  // the answer has its full set of elements.
  Add(r, "gender", "0");
  Add(r, "birthday", "");
  Add(r, "realname", "");
  Add(r, "mobile", s.Text(2));
  Add(r, "email", s.Text(3));
  Add(r, "idNumber", "");
  Add(r, "safeMobile", "");
  XmlOk(c, DocText(doc));
}

// The request path is the seed, so each address has its own unchanging picture. The user id in it
// is not looked up, and an id without a user gets a picture too.
void Emulator::Impl::OpPortrait(Ctx& c) { c.res.set_content(MakeJpeg(c.path, 96), "image/jpeg"); }

// Accepts two kinds of report at one address. The body is read before the session is checked,
// because its content decides whether even a session error is written in XML or JSON.
void Emulator::Impl::OpReport(Ctx& c) {
  std::string body;
  // The limit is 4 << 20, that is 4 MiB. A failed read is remembered and reported after the
  // session check.
  bool body_ok = ReadSmallBody(c, 4 << 20, &body);
  // The sign-in action report is answered in XML, every other report in JSON.
  bool ok = false;
  Json::Value j = ParseJsonOrNull(body, &ok);
  bool user_action = false;
  // The list must be non-empty, and every entry must be an object whose actionKey is userLogin.
  // One different entry turns the whole report into the other kind.
  if (ok && j.isObject() && j["actionInformations"].isArray() && !j["actionInformations"].empty()) {
    user_action = true;
    for (const auto& a : j["actionInformations"])
      if (!a.isObject() || a.get("actionKey", "").asString() != "userLogin") user_action = false;
  }
  Shape shape = user_action ? Shape::Xml : Shape::Json;
  if (!CheckSession(c, "POST", "/family/v2Report/userActionReport.action", shape)) return;
  if (!body_ok || body.empty()) {
    Error(c, shape, "InvalidArgument", "report body missing, cut short or too large");
    return;
  }
  bool fail = false;
  // A stored JSON object steers the answers: "fail" set to true refuses reports with InternalError
  // before anything is stored, and the other members replace the defaults further down.
  Json::Value settings = ParseJsonOrNull(store.Setting("report_settings", "{}"), &ok);
  // Settings that are not a JSON object count as empty, so the defaults apply. This reuses ok,
  // whose earlier meaning is no longer needed once the shape is chosen.
  if (!ok || !settings.isObject()) settings = Json::Value(Json::objectValue);
  fail = settings.get("fail", false).asBool();
  if (fail) {
    Error(c, shape, "InternalError", "report store unavailable");
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(store.mutex());
    Stmt s(store.db(), "INSERT INTO reports(kind, body, created) VALUES(?, ?, ?)");
    // The body is stored as received. One that is not valid JSON is kept as well, under the kind
    // fileTransfer.
    s.Bind(1, user_action ? "userAction" : "fileTransfer").Bind(2, body).Bind(3, static_cast<int64_t>(Now())).Run();
  }
  int64_t sw = settings.get("reportSwitch", 1).asInt64();
  int64_t a = settings.get("speedSampleDataLimit", 100).asInt64();
  int64_t b = settings.get("transferErrorDataLimit", 100).asInt64();
  int64_t d = settings.get("dataReportingInterval", 3600).asInt64();
  int64_t e = settings.get("speedSampleInterval", 60).asInt64();
  // Both branches send the same five values, so a new setting has to be added to each.
  if (user_action) {
    pugi::xml_document doc;
    auto r = NewDoc(doc, "reportResponse");
    Add(r, "reportSwitch", sw);
    Add(r, "speedSampleDataLimit", a);
    Add(r, "transferErrorDataLimit", b);
    Add(r, "dataReportingInterval", d);
    Add(r, "speedSampleInterval", e);
    XmlOk(c, DocText(doc));
  } else {
    Json::Value v(Json::objectValue);
    v["reportSwitch"] = static_cast<Json::Int64>(sw);
    v["speedSampleDataLimit"] = static_cast<Json::Int64>(a);
    v["transferErrorDataLimit"] = static_cast<Json::Int64>(b);
    v["dataReportingInterval"] = static_cast<Json::Int64>(d);
    v["speedSampleInterval"] = static_cast<Json::Int64>(e);
    JsonOk(c, v);
  }
}

// ---------------------------------------------------------------------------
// Families

bool Emulator::Impl::RequireFamilyId(Ctx& c, int64_t* fid) {
  // On false the error has already been written and the caller must just return. It checks that
  // the id is a number, not that the user belongs to the family; the callers' queries or joins do
  // that.
  if (!c.query_ok || !ParseInt64(c.Get("familyId"), fid)) {
    Error(c, Shape::Xml, "InvalidArgument", "familyId is required");
    return false;
  }
  return true;
}

void Emulator::Impl::OpFamilyList(Ctx& c) {
  if (!CheckSession(c, "GET", "/family/manage/getFamilyList.action", Shape::Xml)) return;
  std::lock_guard<std::recursive_mutex> lock(store.mutex());
  // The join limits the list to families of the signed-in user, while the subquery counts all
  // members of each. A user without families gets an empty list, not an error.
  Stmt s(store.db(),
         "SELECT f.id, f.name, f.type, f.create_time, f.expire_time, m.role, m.use_flag, "
         "(SELECT COUNT(*) FROM family_members x WHERE x.family_id=f.id) "
         "FROM families f JOIN family_members m ON m.family_id=f.id WHERE m.user_id=? ORDER BY f.id");
  s.Bind(1, c.user_id);
  pugi::xml_document doc;
  auto r = NewDoc(doc, "familyListResponse");
  while (s.Step()) {
    auto f = r.append_child("family");
    Add(f, "count", s.Int(7));
    Add(f, "familyId", std::to_string(s.Int(0)));
    Add(f, "type", s.Int(2));
    Add(f, "createTime", s.Text(3));
    Add(f, "expireTime", s.Text(4));
    Add(f, "userRole", s.Int(5));
    Add(f, "remarkName", s.Text(1));
    Add(f, "useFlag", s.Int(6));
  }
  XmlOk(c, DocText(doc));
}

void Emulator::Impl::OpFamilyInfo(Ctx& c) {
  if (!CheckSession(c, "GET", "/family/manage/getFamilyInfo.action", Shape::Xml)) return;
  int64_t fid = 0;
  if (!RequireFamilyId(c, &fid)) return;
  std::lock_guard<std::recursive_mutex> lock(store.mutex());
  // Joining on the membership answers two questions at once: an unknown family and one the user
  // does not belong to both yield no row and the same PermissionDenied.
  Stmt s(store.db(),
         "SELECT f.id, f.name, f.type, f.create_time, f.expire_time, m.role, f.space, f.price, "
         "(SELECT COUNT(*) FROM family_members x WHERE x.family_id=f.id) "
         "FROM families f JOIN family_members m ON m.family_id=f.id WHERE f.id=? AND m.user_id=?");
  s.Bind(1, fid).Bind(2, c.user_id);
  if (!s.Step()) {
    Error(c, Shape::Xml, "PermissionDenied", "not a member of this family");
    return;
  }
  pugi::xml_document doc;
  auto r = NewDoc(doc, "familyInfo");
  Add(r, "count", s.Int(8));
  Add(r, "familyId", std::to_string(s.Int(0)));
  Add(r, "type", s.Int(2));
  Add(r, "createTime", s.Text(3));
  Add(r, "expireTime", s.Text(4));
  Add(r, "userRole", s.Int(5));
  Add(r, "remarkName", s.Text(1));
  Add(r, "price", s.Int(7));
  Add(r, "space", s.Int(6));
  XmlOk(c, DocText(doc));
}

// The member described is the signed-in user; the request has no way to name another one.
void Emulator::Impl::OpMemberInfo(Ctx& c) {
  if (!CheckSession(c, "GET", "/family/manage/getMemberInfo.action", Shape::Xml)) return;
  int64_t fid = 0;
  if (!RequireFamilyId(c, &fid)) return;
  std::lock_guard<std::recursive_mutex> lock(store.mutex());
  Stmt s(store.db(),
         "SELECT m.remark_name, u.login, u.id, m.role, m.create_time FROM family_members m "
         "JOIN users u ON u.id=m.user_id WHERE m.family_id=? AND m.user_id=?");
  s.Bind(1, fid).Bind(2, c.user_id);
  if (!s.Step()) {
    Error(c, Shape::Xml, "PermissionDenied", "not a member of this family");
    return;
  }
  pugi::xml_document doc;
  auto r = NewDoc(doc, "memberInfo");
  // An empty remark name leaves the element out altogether, unlike the list and family answers,
  // which write theirs in any case.
  if (!s.Text(0).empty()) Add(r, "remarkName", s.Text(0));
  Add(r, "account", s.Text(1));
  Add(r, "userId", s.Int(2));
  Add(r, "userRole", std::to_string(s.Int(3)));
  Add(r, "createTime", s.Text(4));
  Add(r, "headPortraitUrl", Url("api_transfer_host") + "/portrait/" + std::to_string(s.Int(2)) + ".jpg");
  XmlOk(c, DocText(doc));
}

// A space is written as kind, colon and id: "family:12" asks whether the user is a member of
// family 12. A personal space belongs to the user whose id it carries. A missing colon, an id that
// is no number or an unknown kind gives false. It locks the mutex itself, which is recursive, so
// callers may already hold it.
bool Emulator::Impl::UserCanUseSpace(int64_t user, const std::string& space) {
  std::lock_guard<std::recursive_mutex> lock(store.mutex());
  auto colon = space.find(':');
  if (colon == std::string::npos) return false;
  std::string kind = space.substr(0, colon);
  int64_t id = 0;
  if (!ParseInt64(space.substr(colon + 1), &id)) return false;
  if (kind == "personal") return id == user;
  if (kind == "family") return IsMember(store, "SELECT 1 FROM family_members WHERE family_id=? AND user_id=?", id, user);
  if (kind == "corp") return IsMember(store, "SELECT 1 FROM corp_members WHERE corp_id=? AND user_id=?", id, user);
  if (kind == "coshare")
    return IsMember(store, "SELECT 1 FROM coshare_members WHERE coshare_id=? AND user_id=?", id, user);
  return false;
}

void Emulator::Impl::OpCreateFolder(Ctx& c) {
  if (!CheckSession(c, "GET", "/family/file/createFolder.action", Shape::Xml)) return;
  int64_t fid = 0;
  std::string name = c.Get("folderName");
  // The parentId parameter must be present but may be empty, which stands for the family's root
  // folder.
  if (!c.query_ok || !ParseInt64(c.Get("familyId"), &fid) || !ValidItemName(name) || !c.Has("parentId")) {
    Error(c, Shape::Xml, "InvalidArgument", "familyId, parentId and a valid folderName are required");
    return;
  }
  std::string space = "family:" + std::to_string(fid);
  // Held from the membership check to the insert. Otherwise two requests at the same time could
  // both find the name free and create the folder twice.
  std::lock_guard<std::recursive_mutex> lock(store.mutex());
  if (!UserCanUseSpace(c.user_id, space)) {
    Error(c, Shape::Xml, "PermissionDenied", "not a member of this family");
    return;
  }
  int64_t parent = 0;
  if (c.Get("parentId").empty()) {
    Stmt s(store.db(), "SELECT root FROM families WHERE id=?");
    s.Bind(1, fid);
    if (s.Step()) parent = s.Int(0);
  } else if (!ParseInt64(c.Get("parentId"), &parent)) {
    // An id that is no number becomes -1, so it is meant to fail in the lookup below as
    // FileNotFound instead of as a bad argument.
    parent = -1;
  }
  auto p = store.GetItem(parent);
  // Comparing the space stops a member from naming a parent that lies in another family or in a
  // different kind of space.
  if (!p || p->space != space) {
    Error(c, Shape::Xml, "FileNotFound", "parent folder not found");
    return;
  }
  if (!p->is_folder) {
    Error(c, Shape::Xml, "ParentNotFolder", "parent is not a folder");
    return;
  }
  // The same name under the same parent gives back the folder that exists.
  std::optional<Item> folder;
  // Names are compared exactly, upper and lower case being different. A file of that name refuses
  // the request, as it cannot stand in for a folder.
  for (const auto& ch : store.Children(parent)) {
    if (ch.name != name) continue;
    if (!ch.is_folder) {
      Error(c, Shape::Xml, "FileAlreadyExists", "a file of that name exists");
      return;
    }
    folder = ch;
  }
  if (!folder) {
    Item it;
    it.space = space;
    it.parent = parent;
    it.name = name;
    it.is_folder = true;
    // One call to Now() sets both stamps, so a new folder's creation and modification times are
    // equal.
    it.create_time = it.modify_time = FormatLocalStamp(Now());
    it.id = store.AddItem(it);
    // The answer uses this local copy with the new id filled in; the item is not read back from
    // the store.
    folder = it;
  }
  pugi::xml_document doc;
  auto r = NewDoc(doc, "folder");
  Add(r, "id", std::to_string(folder->id));
  Add(r, "name", folder->name);
  Add(r, "createDate", folder->create_time);
  Add(r, "parentId", std::to_string(folder->parent));
  Add(r, "rev", folder->rev);
  XmlOk(c, DocText(doc));
}

// ---------------------------------------------------------------------------
// Corporations

void Emulator::Impl::OpListCorp(Ctx& c) {
  if (!CheckSession(c, "GET", "/api/listCorp.action", Shape::Json)) return;
  std::lock_guard<std::recursive_mutex> lock(store.mutex());
  Stmt s(store.db(),
         "SELECT c.id, c.name, c.create_time, c.modify_time, c.wq_id, m.role, c.manager_name, c.max_file_size, "
         "m.is_creator, c.root, c.share_root, m.corp_user_id FROM corps c JOIN corp_members m ON m.corp_id=c.id "
         "WHERE m.user_id=? ORDER BY c.id");
  s.Bind(1, c.user_id);
  Json::Value v(Json::objectValue);
  // Set before the loop, so that a user without corporations gets an empty array and not a missing
  // member.
  v["data"] = Json::Value(Json::arrayValue);
  while (s.Step()) {
    Json::Value e(Json::objectValue);
    e["corpName"] = s.Text(1);
    e["isCreator"] = s.Int(8) != 0;
    // Ids are sent as strings in this answer, whereas the role and the size limit are numbers.
    e["corpId"] = std::to_string(s.Int(0));
    e["createTime"] = s.Text(2);
    e["modifyTime"] = s.Text(3);
    e["wqId"] = s.Text(4);
    e["userRole"] = static_cast<int>(s.Int(5));
    e["managerName"] = s.Text(6);
    e["maxFileSize"] = static_cast<Json::Int64>(s.Int(7));
    // This is the root folder of the corporation's files, the id that the icon tests pass to
    // listCompanyFiles as fileId.
    e["corpFolderId"] = std::to_string(s.Int(9));
    e["shareFolderId"] = std::to_string(s.Int(10));
    e["corpUserId"] = s.Text(11);
    v["data"].append(e);
  }
  JsonOk(c, v);
}

void Emulator::Impl::OpCorpInfo(Ctx& c) {
  if (!CheckSession(c, "GET", "/api/getCorpInfo.action", Shape::Json)) return;
  int64_t cid = 0;
  if (!c.query_ok || !ParseInt64(c.Get("corpId"), &cid)) {
    Error(c, Shape::Json, "InvalidArgument", "corpId is required");
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(store.mutex());
  // Membership is part of the query, so an unknown corporation and a foreign one are both answered
  // with CorpUserNotBelongCorp.
  Stmt s(store.db(),
         "SELECT c.id, c.name, c.manager_name, c.wq_id, m.is_creator, c.create_time, c.modify_time, c.is_pro, "
         "c.is_expire, c.max_file_size FROM corps c JOIN corp_members m ON m.corp_id=c.id "
         "WHERE c.id=? AND m.user_id=?");
  s.Bind(1, cid).Bind(2, c.user_id);
  if (!s.Step()) {
    Error(c, Shape::Json, "CorpUserNotBelongCorp", "not a member of this corporation");
    return;
  }
  Json::Value v(Json::objectValue);
  v["corpId"] = std::to_string(s.Int(0));
  v["corpName"] = s.Text(1);
  v["managerName"] = s.Text(2);
  v["wqId"] = s.Text(3);
  v["isCreator"] = s.Int(4) != 0;
  v["createTime"] = s.Text(5);
  v["modifyTime"] = s.Text(6);
  // SQLite has no boolean type, so flags are stored as integers; comparing with 0 makes them true
  // or false in the JSON.
  v["isPro"] = s.Int(7) != 0;
  v["isExpire"] = s.Int(8) != 0;
  v["maxFileSize"] = static_cast<Json::UInt64>(s.Int(9));
  JsonOk(c, v);
}

}  // namespace emu
