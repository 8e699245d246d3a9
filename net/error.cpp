/*
 * Translates failures reported by different sources (service error names, libcurl results, Win32
 * and errno numbers, old stored numbers) into the program's own values, and wraps values in
 * std::error_code with one of six categories. Constant tables and switches hold the mappings, so
 * apart from objects built once on first use there is no shared state. Input without a mapping is
 * treated differently by each function: a name becomes the general error, a libcurl or old number
 * keeps its value, and Win32 and errno numbers give the caller's default or a fixed number.
 * Message text is looked up by value, and only the HTTP and server categories use that lookup; the
 * other four answer with one fixed text each.
 */
#include "net/error.h"

#include <cerrno>
#include <unordered_map>
#include <utility>

namespace {

// Used in three roles: the message of 50000, the server category's fallback message and that
// category's name. Changing it changes all three.
constexpr const char kNetworkRetry[] = "网络异常，稍后重试";

struct ValueText {
  int32_t value;
  const char* text;
};

// User texts by program value. A value without a row, such as 61000, has no text of its own, and
// the category asking for it picks the fallback. 50001 and 50002 share one text, so the user is
// not told whether the account or the password was wrong.
constexpr ValueText kMessages[] = {
    {10000, "发生错误"},
    {10001, "会话已过期"},
    {10002, "没有找到"},
    {10003, "权限不足"},
    {10005, "状态错误"},
    {10006, "文件已被修改"},
    {10008, "用户未登录"},
    {10030, "配置文件缺失或有误"},
    {10031, "服务器证书不受信任"},
    {10032, "服务器证书与域名不符"},
    {10033, "安全连接建立失败"},
    {20000, "没有找到"},
    {20001, "类型错误"},
    {20002, "已过期"},
    {20003, "用户账号已被冻结"},
    {20004, "用户欠费"},
    {20005, "请求错误"},
    {20006, "无法取消"},
    {20007, "需要刷新"},
    {50000, kNetworkRetry},
    {50001, "用户账号或密码错误"},
    {50002, "用户账号或密码错误"},
    {50003, "已存在"},
    {50004, "超过允许的大小"},
    {50005, "网盘空间不足"},
    {50007, "网络连接已中断"},
    {60000, "已被取消"},
    {60001, "文件访问失败"},
    {61002, "连接失败"},
    {100001, "已初始化"},
};

// Names may share a value, as InfoSecurityErrorCode and InfoSecurityCheck do with 50029, so a
// value cannot always be turned back into its name.
struct NameValue {
  const char* name;
  int32_t value;
};

// Checked in order; the first exact match wins.
constexpr NameValue kServerNames[] = {
    {"FileAlreadyExists", 50003},
    {"FileNotFound", 50014},
    {"CorpUserNotBelongCorp", 50039},
    {"FileTooLarge", 50004},
    {"InternalError", 51000},
    {"InvalidArgument", 50000},
    {"InvalidPassword", 50002},
    {"InvalidSessionKey", 50007},
    {"InvalidSignature", 50008},
    {"NoSuchUser", 50001},
    {"ParentNotFolder", 50006},
    {"InsufficientStorageSpace", 50005},
    {"UploadFileVerifyFailed", 50009},
    {"UploadFileNotFound", 50010},
    {"UploadFileSaveFailed", 50011},
    {"UploadFileAccessViolation", 50013},
    {"ClientUploadThreadNumber", 50038},
    {"InvalidParentFolder", 50012},
    {"repeatQos", 50015},
    {"notInQos", 50016},
    {"canNotQos", 50017},
    {"platformTimeout", 50018},
    {"platformFailure", 50019},
    {"belongCodeNotSupport", 50020},
    {"ErrorDownloadFileNotFound", 50021},
    {"ErrorDownloadFileDeleted", 50022},
    {"ErrorDownloadFileInvalidParam", 50023},
    {"ErrorDownloadFileInternalError", 51001},
    {"ErrorDownloadFileInvalidSessionKey", 50024},
    {"ErrorDownloadFileShareTimeOut", 50025},
    {"PermissionDenied", 50026},
    {"GroupSpaceNumberOverLimit", 50027},
    {"ShareOverLimitedNumber", 50028},
    {"AccessDenyOfHighFrequency", 50031},
    {"MoveFileValidError", 50032},
    {"GroupSpaceMemberOverLimit", 50033},
    {"GroupSpacePermitDenyErrorCode", 50034},
    {"ShareSpecialDirError", 50035},
    {"SpecialDirShareError", 50036},
    {"InvalidUploadFileStatus", 50037},
    {"InfoSecurityErrorCode", 50029},
    {"InfoSecurityCheck", 50029},
    {"InfosecuMD5CheckError", 50030},
    {"CorpAuthTimeExpire", 50040},
};

// One libcurl result and its program value. The generic flag puts that value into
// std::generic_category() instead of the server category.
struct CurlMapping {
  int curl;
  int32_t value;
  bool generic;
};

// The category is part of the result: 23 becomes 60001 in the generic category, which does not
// compare equal to MakeServerErrorCode(60001) and does not take its message from kMessages. The
// first matching row wins, so a result should appear once.
constexpr CurlMapping kCurlCodes[] = {
    {5, 61002, false},  {6, 61002, false},  {7, 61002, false},  {9, 60006, false},
    {78, 60006, false}, {18, 60005, false}, {22, 61003, false}, {23, 60001, true},
    {26, 60001, true},  {25, 60003, false}, {34, 60003, false}, {27, 60002, true},
    {28, 61000, false}, {36, 60007, false}, {42, 60000, true},  {43, 50000, true},
    {55, 61004, false}, {56, 61004, false}, {61, 61001, false}, {63, 60008, false},
    {65, 60009, false}, {81, 61005, false}, {88, 60004, false}, {89, 61006, false},
    // Certificates and the TLS handshake: never the generic network error.
    // 51 is what libcurl reported for a host name mismatch before it folded
    // it into 60; the curl client reports a mismatch as 51 still.
    {60, 10031, false}, {77, 10031, false}, {83, 10031, false}, {51, 10032, false},
    {35, 10033, false}, {53, 10033, false}, {54, 10033, false}, {58, 10033, false},
    {59, 10033, false}, {64, 10033, false}, {66, 10033, false}, {80, 10033, false},
    {82, 10033, false}, {90, 10033, false}, {91, 10033, false}, {98, 10033, false},
};

struct Win32Mapping {
  uint32_t win32;
  int32_t value;
};

// The row for 0 keeps success from turning into the caller's default value. Several numbers can
// fold into one value: 2 and 3 both give 10018, 39 and 112 both give 10013.
constexpr Win32Mapping kWin32Errors[] = {
    {0, 0},       {2, 10018},  {3, 10018},   {5, 10003},  {8, 60002},
    {14, 60002},  {39, 10013}, {112, 10013}, {50, 10020}, {54, 61004},
    {65, 61004},  {80, 50003}, {183, 50003}, {258, 61000},
};

// Pairs of old number and current value. No current value appears among the old numbers, so
// converting a number twice gives the same result as once: 40006 becomes 10014, which then passes
// through unchanged. Keep that true when adding rows.
constexpr std::pair<int32_t, int32_t> kLegacyCodes[] = {
    {40000, 10012}, {40001, 60002}, {40002, 10013}, {40006, 10014}, {40007, 60003},
    {40008, 10015}, {40009, 10016}, {40010, 10017}, {40011, 61003}, {40012, 61004},
    {40013, 10018}, {40014, 10019}, {40018, 50014}, {40019, 60004}, {40020, 10020},
    {40022, 50015}, {40023, 50016}, {40024, 50017}, {40025, 50018}, {40026, 50019},
    {40027, 50020}, {40028, 10021}, {40029, 10022}, {40031, 11000}, {40032, 50021},
    {40033, 50022}, {40034, 50023}, {40035, 51001}, {40036, 50024}, {40037, 50025},
    {40038, 10023}, {40039, 10024}, {40040, 50026}, {40041, 10025}, {40046, 10026},
    {40047, 50027}, {40048, 10027}, {40049, 10028}, {40050, 50028}, {40051, 50029},
    {40052, 50030}, {40053, 50031}, {40054, 50032}, {40055, 50033}, {40056, 50034},
    {40057, 50035}, {40058, 50036}, {40059, 50037}, {40060, 60005}, {40061, 60006},
    {40062, 60007}, {40063, 60008}, {40064, 60009}, {40065, 61005}, {40066, 61006},
    {-1000, 60000}, {-998, 10005},  {-996, 61002},  {-995, 10006},  {-994, 60001},
    {-993, 10007},  {-991, 10008},  {-989, 51000},  {-988, 61001},  {-987, 10009},
    {-985, 61000},  {-984, 10010},  {-983, 10011},  {-106, 50013},  {-105, 50012},
    {-104, 50011},  {-103, 50010},  {-102, 50009},  {-101, 50008},  {-100, 50007},
    {-17, 10004},   {-16, 50006},   {-13, 50005},   {-11, 50004},   {-10, 50003},
    {-9, 50002},    {-8, 50001},    {-7, 10003},    {-4, 10002},    {-3, 50000},
    {-2, 10001},    {-1, 10000},
};

}  // namespace

const char* http_err_category::name() const noexcept { return "HTTP_Error"; }
std::string http_err_category::message(int value) const {
  std::string text = GetErrorMessage(value);
  return text.empty() ? std::string("HTTP错误吗") : text;
}

const char* server_err_category::name() const noexcept { return kNetworkRetry; }
// A value without its own text reads as the network retry message; 61000 is one such value.
std::string server_err_category::message(int value) const {
  std::string text = GetErrorMessage(value);
  return text.empty() ? std::string(kNetworkRetry) : text;
}

// This category and the three after it ignore the value in message(): transfer errors 10014 and
// 10018 read the same to the user, and only value() tells them apart.
const char* tx_err_category::name() const noexcept { return "传输内容错误"; }
std::string tx_err_category::message(int) const { return "文件传输失败"; }

const char* nddb_err_category::name() const noexcept { return "数据访问错误"; }
std::string nddb_err_category::message(int) const { return "数据访问失败"; }

const char* fssync_err_category::name() const noexcept { return "同步错误"; }
std::string fssync_err_category::message(int) const { return "同步失败"; }

const char* conflict_err_category::name() const noexcept { return "同步冲突错误"; }
std::string conflict_err_category::message(int) const { return "同步过程发生冲突"; }

// Function-local statics: thread-safe on first use and never destroyed, so
// error codes stay valid in destructors that run at exit.
const std::error_category& GetHttpErrCategory() {
  // Categories are compared by address, so every code of this kind must refer to this one object.
  // With a second instance, equal values would compare unequal.
  static const auto* category = new http_err_category;
  return *category;
}
const std::error_category& GetServerErrCategory() {
  static const auto* category = new server_err_category;
  return *category;
}
const std::error_category& GetTxErrCategory() {
  static const auto* category = new tx_err_category;
  return *category;
}
const std::error_category& GetNddbErrCategory() {
  static const auto* category = new nddb_err_category;
  return *category;
}
const std::error_category& GetFssyncErrCategory() {
  static const auto* category = new fssync_err_category;
  return *category;
}
const std::error_category& GetConflictErrCategory() {
  static const auto* category = new conflict_err_category;
  return *category;
}

// A value of 0 tests as success in these three, but it is not equal to a default std::error_code,
// whose category is the system one. Code that compares with {} needs the default object itself.
std::error_code MakeServerErrorCode(int32_t value) { return {value, GetServerErrCategory()}; }
std::error_code MakeHttpErrorCode(int32_t value) { return {value, GetHttpErrCategory()}; }
std::error_code MakeTxErrorCode(int32_t value) { return {value, GetTxErrCategory()}; }

// The empty result is the signal by which the HTTP and server categories switch to their fallback
// text.
std::string GetErrorMessage(int32_t value) {
  for (const auto& m : kMessages) {
    if (m.value == value) return m.text;
  }
  return {};
}

int32_t ServerErrorNameToValue(std::string_view name) {
  for (const auto& n : kServerNames) {
    if (name == n.name) return n.value;
  }
  // No row of the table holds this value, so getting it back means that the name was unknown.
  return ND_ERR_GENERAL;
}

std::error_code CurlCodeToErrorCode(int curl_result) {
  // Returns the default code rather than a server code of 0, so the result also compares equal to
  // std::error_code().
  if (curl_result == 0) return {};
  for (const auto& c : kCurlCodes) {
    if (c.curl == curl_result) {
      return c.generic ? std::error_code(c.value, std::generic_category())
                       : MakeServerErrorCode(c.value);
    }
  }
  // An unlisted result keeps its libcurl number inside the server category: 47 comes back as
  // server error 47.
  return MakeServerErrorCode(curl_result);
}

// Expects a raw libcurl result. A code that was already mapped can lose its category: generic
// 60001 matches no row and comes back as server 60001.
std::error_code MapCurlErrorCode(const std::error_code& failure) {
  return CurlCodeToErrorCode(failure.value());
}

int32_t Win32ErrorToErrorValue(uint32_t win32_error, int32_t default_value) {
  for (const auto& w : kWin32Errors) {
    if (w.win32 == win32_error) return w.value;
  }
  return default_value;
}

// Numbers 31 and 32 have no row in kWin32Errors, so passing them on to Win32ErrorToErrorValue
// yields that function's default value.
uint32_t ErrnoToWin32Error(int errnum) {
  switch (errnum) {
    case 0: return 0;
    case ENOENT: return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return 3;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return 5;
    case ENOMEM: return 8;
    case EBUSY:
    case ETXTBSY: return 32;
    case ENOSPC:
    case EDQUOT: return 112;
    case EEXIST: return 183;
    case ETIMEDOUT: return 258;
    default: return 31;
  }
}

// Not interchangeable with going through ErrnoToWin32Error: ELOOP gives default_value here but 3
// and then 10018 on that way, while ENETUNREACH gives 61004 here but only the default there.
// ENOSPC ends as 10013 on both.
int32_t ErrnoToErrorValue(int errnum, int32_t default_value) {
  switch (errnum) {
    case 0: return 0;
    case ENOENT:
    case ENOTDIR: return ND_ERR_PATH_NOT_EXISTS;
    case EACCES:
    case EPERM:
    case EROFS: return ND_ERR_NO_PRIVILEGE;
    case ENOMEM: return ND_ERR_OUT_OF_MEMORY;
    case ENOSPC:
    case EDQUOT: return ND_ERR_NO_DISK_SPACE;
    // On Linux EOPNOTSUPP has the same number, so a separate case label for it would not compile.
    case ENOTSUP: return ND_ERR_NOT_SUPPORTED;
    case ENETDOWN:
    case ENETUNREACH: return ND_ERR_SEND_RECV;
    case EEXIST: return ND_ERR_ALREADY_EXISTS;
    case ETIMEDOUT: return ND_ERR_TIMEOUT;
    default: return default_value;
  }
}

int32_t ConvertLegacyErrorCode(int32_t code) {
  // Built once on the first call, with thread-safe initialisation, and never freed, so it can
  // still be used during exit. emplace keeps the first entry, so a repeated old number in a later
  // row would have no effect.
  static const std::unordered_map<int32_t, int32_t>* table = [] {
    auto* m = new std::unordered_map<int32_t, int32_t>;
    for (const auto& [from, to] : kLegacyCodes) m->emplace(from, to);
    return m;
  }();
  auto it = table->find(code);
  return it == table->end() ? code : it->second;
}
