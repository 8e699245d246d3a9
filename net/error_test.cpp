/*
 * Pins down the error code module with tables of expected results: first the category names and
 * texts, then the plain value messages, then the translations into the program's own numbers. The
 * translations start from server error names, libcurl results, Win32 and errno numbers, and older
 * stored codes. The tests share no state, so they can run in any order. Their loops open a
 * SCOPED_TRACE per row, which makes a failure report the input that caused it, since the line
 * number alone would be the same for the whole table.
 */
#include "net/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

namespace {

// The value 99999 has no text in GetErrorMessage, so asking for it brings out the text a category
// falls back on.
TEST(ErrorCategories, NamesAndFixedMessages) {
  struct Case {
    const std::error_category* category;
    const char* name;
    const char* message;  // for a value without its own message
  };
  const std::vector<Case> cases = {
      {&GetHttpErrCategory(), "HTTP_Error", "HTTP错误吗"},
      {&GetServerErrCategory(), "网络异常，稍后重试", "网络异常，稍后重试"},
      {&GetTxErrCategory(), "传输内容错误", "文件传输失败"},
      {&GetNddbErrCategory(), "数据访问错误", "数据访问失败"},
      {&GetFssyncErrCategory(), "同步错误", "同步失败"},
      {&GetConflictErrCategory(), "同步冲突错误", "同步过程发生冲突"},
  };
  // Gathers the category addresses. Two accessors returning the same object would collapse into
  // one element, leaving the set smaller than the six rows.
  std::set<const std::error_category*> distinct;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(c.category->name(), c.name);
    EXPECT_EQ(c.category->message(99999), c.message);
    distinct.insert(c.category);
  }
  EXPECT_EQ(distinct.size(), cases.size());
  // Accessors hand out one object each, so codes compare equal across calls.
  EXPECT_EQ(&GetServerErrCategory(), &GetServerErrCategory());
  // Equality of std::error_code needs both the same value and the same category object. The number
  // 50003 therefore equals itself within the server category but not in the HTTP one, even though
  // the values match.
  EXPECT_EQ(MakeServerErrorCode(50003), MakeServerErrorCode(50003));
  EXPECT_NE(MakeServerErrorCode(50003), MakeHttpErrorCode(50003));
}

TEST(ErrorCategories, FixedTextCategoriesIgnoreTheValue) {
  // The transfer category has one text whatever the value, even one that has
  // a user message of its own.
  EXPECT_EQ(MakeTxErrorCode(60000).message(), "文件传输失败");
  // 50007 has a text of its own in the server category, so getting the data access text here shows
  // that the value was not consulted.
  EXPECT_EQ(std::error_code(50007, GetNddbErrCategory()).message(), "数据访问失败");
}

TEST(ErrorCategories, ValueDependentMessages) {
  struct Case {
    std::error_code code;
    const char* message;
  };
  // The server and HTTP categories first look for a text belonging to the value and otherwise use
  // their own fallback. 50007 finds its text, while 10009 has none and gets the server fallback.
  // 50000 does have a text, but it reads the same as that fallback. HTTP 404 falls back too,
  // whereas 60000 and 100001 give the same texts as GetErrorMessage.
  const std::vector<Case> cases = {
      {MakeServerErrorCode(50007), "网络连接已中断"},
      {MakeServerErrorCode(99999), "网络异常，稍后重试"},
      {MakeServerErrorCode(10009), "网络异常，稍后重试"},
      {MakeServerErrorCode(50000), "网络异常，稍后重试"},
      {MakeHttpErrorCode(404), "HTTP错误吗"},
      {MakeHttpErrorCode(60000), "已被取消"},
      {MakeHttpErrorCode(100001), "已初始化"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code.value());
    EXPECT_EQ(c.code.message(), c.message);
  }
}

TEST(ErrorCodes, ZeroIsSuccessInEveryCategory) {
  EXPECT_FALSE(std::error_code());
  // The default code belongs to the system category, which matters wherever a result is compared
  // with std::error_code(): a zero in another category would not be equal to it.
  EXPECT_EQ(std::error_code().category(), std::system_category());
  // The braced list deduces a single element type, so the three functions must keep the same
  // signature for this loop to compile.
  for (auto make : {&MakeServerErrorCode, &MakeHttpErrorCode, &MakeTxErrorCode}) {
    EXPECT_FALSE(make(0));
    EXPECT_TRUE(make(1));
  }
}

// GetErrorMessage knows no category, so it has no fallback text: a value without a message gives
// an empty string. Several values may share a text, as 10002 and 20000 do, so a text cannot be
// turned back into its value.
TEST(ErrorMessages, EveryValueWithAMessage) {
  struct Case {
    int32_t value;
    const char* message;
  };
  const std::vector<Case> cases = {
      {10000, "发生错误"},       {10001, "会话已过期"},     {10002, "没有找到"},
      {10003, "权限不足"},       {10005, "状态错误"},       {10006, "文件已被修改"},
      {10008, "用户未登录"},     {20000, "没有找到"},       {20001, "类型错误"},
      {20002, "已过期"},         {20003, "用户账号已被冻结"}, {20004, "用户欠费"},
      {20005, "请求错误"},       {20006, "无法取消"},       {20007, "需要刷新"},
      {50000, "网络异常，稍后重试"}, {50001, "用户账号或密码错误"}, {50002, "用户账号或密码错误"},
      {50003, "已存在"},         {50004, "超过允许的大小"}, {50005, "网盘空间不足"},
      {50007, "网络连接已中断"}, {60000, "已被取消"},       {60001, "文件访问失败"},
      {61002, "连接失败"},       {100001, "已初始化"},
      {10030, "配置文件缺失或有误"}, {10031, "服务器证书不受信任"}, {10032, "服务器证书与域名不符"},
      {10033, "安全连接建立失败"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(GetErrorMessage(c.value), c.message);
  }
  // These are zero, a negative and numbers lying near listed ones. 10009 gives an empty string
  // here, while the server category turns the same value into its fallback text.
  for (int32_t value : {0, -1, 10004, 10009, 50006, 51000, 61000, 99999}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(GetErrorMessage(value), "");
  }
}

// Names map many to one: InfoSecurityErrorCode and InfoSecurityCheck both give 50029. The last
// check passes an explicit length of 14, made of the 12 letters of FileNotFound, the zero and the
// x. Built from a plain character pointer, the view would end at the zero and match 50014.
TEST(ServerErrorNames, EveryNameAndTheFallback) {
  struct Case {
    const char* name;
    int32_t value;
  };
  const std::vector<Case> cases = {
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
      // Exact and case-sensitive; anything else is the general error.
      {"invalidsessionkey", 10000},
      {"InvalidSessionKey ", 10000},
      {"FileNotFoundX", 10000},
      {"", 10000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The lookup must compare the whole name: a trailing space, an extra letter or a different
    // case has to end in 10000 and not in the nearest match.
    EXPECT_EQ(ServerErrorNameToValue(c.name), c.value);
  }
  // A name with an embedded zero is not cut short at it.
  EXPECT_EQ(ServerErrorNameToValue(std::string_view("FileNotFound\0x", 14)), 10000);
}

// Both halves of the result matter. Most listed results land in the server category, but 23, 26,
// 27, 42 and 43 go to the generic one, so a caller comparing against a full error code has to use
// the right category.
TEST(CurlResults, MappedToProgramCodes) {
  const auto& generic = std::generic_category();
  const auto& server = GetServerErrCategory();
  struct Case {
    int curl;
    int32_t value;
    const std::error_category* category;
  };
  // Several results may fold into one value, such as 5, 6 and 7 into 61002, so the original number
  // cannot be recovered after mapping.
  const std::vector<Case> cases = {
      {5, 61002, &server},   {6, 61002, &server},   {7, 61002, &server},
      {9, 60006, &server},   {78, 60006, &server},  {18, 60005, &server},
      {22, 61003, &server},  {23, 60001, &generic}, {26, 60001, &generic},
      {25, 60003, &server},  {34, 60003, &server},  {27, 60002, &generic},
      {28, 61000, &server},  {36, 60007, &server},  {42, 60000, &generic},
      {43, 50000, &generic}, {55, 61004, &server},  {56, 61004, &server},
      {61, 61001, &server},  {63, 60008, &server},  {65, 60009, &server},
      {81, 61005, &server},  {88, 60004, &server},  {89, 61006, &server},
      // Certificates and handshakes have texts of their own.
      {60, 10031, &server},  {77, 10031, &server},  {51, 10032, &server},
      {35, 10033, &server},  {58, 10033, &server},
      // Unlisted results keep their number in the server category.
      {47, 47, &server},     {1, 1, &server},       {-3, -3, &server},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.curl);
    std::error_code e = CurlCodeToErrorCode(c.curl);
    EXPECT_EQ(e.value(), c.value);
    // Categories are compared by address because their identity, not their name, decides whether
    // two codes are equal.
    EXPECT_EQ(&e.category(), c.category);
  }
  // Zero must come back as the default code, system category included. A zero in the server
  // category would also mean success but would fail this comparison.
  EXPECT_EQ(CurlCodeToErrorCode(0), std::error_code());
}

TEST(CurlResults, MapLooksOnlyAtTheValue) {
  // The HTTP layer reports libcurl results in the HTTP category, the
  // scheduler its stop as 42 in the generic one: both map alike.
  EXPECT_EQ(MapCurlErrorCode(MakeHttpErrorCode(7)), MakeServerErrorCode(61002));
  // The generic category goes in and comes out, but only because 42 maps there. The HTTP code 7
  // above leaves its category for the server one.
  EXPECT_EQ(MapCurlErrorCode(std::error_code(42, std::generic_category())),
            std::error_code(60000, std::generic_category()));
  // The incoming category is dropped even when it is the transfer one: 28 becomes 61000 in the
  // server category.
  EXPECT_EQ(MapCurlErrorCode(MakeTxErrorCode(28)), MakeServerErrorCode(61000));
  EXPECT_FALSE(MapCurlErrorCode(std::error_code()));
}

// The second argument is what an unlisted number turns into, while zero stays zero and never
// becomes that fallback. 777 is used because no listed row maps to it, so a fallback cannot pass
// for a real match.
TEST(SystemErrors, Win32AndErrnoNumbers) {
  struct Case {
    uint32_t win32;
    int32_t value;
  };
  const std::vector<Case> cases = {
      {0, 0},         {2, 10018},   {3, 10018},   {5, 10003},   {8, 60002},
      {14, 60002},    {39, 10013},  {112, 10013}, {50, 10020},  {54, 61004},
      {65, 61004},    {80, 50003},  {183, 50003}, {258, 61000}, {1, 777},
      {87, 777},      {0xFFFFFFFFu, 777},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.win32);
    EXPECT_EQ(Win32ErrorToErrorValue(c.win32, 777), c.value);
  }

  struct ErrnoCase {
    int errnum;
    int32_t value;
  };
  // The errno rows use the macros because their numbers differ between platforms. EIO and EINVAL
  // are unlisted and yield the fallback of 10000 passed below.
  const std::vector<ErrnoCase> errno_cases = {
      {0, 0},           {ENOENT, 10018},    {EACCES, 10003}, {ENOMEM, 60002},
      {ENOSPC, 10013},  {ENOTSUP, 10020},   {EEXIST, 50003}, {ETIMEDOUT, 61000},
      {ENETDOWN, 61004}, {EIO, 10000},      {EINVAL, 10000},
  };
  for (const auto& c : errno_cases) {
    SCOPED_TRACE(c.errnum);
    EXPECT_EQ(ErrnoToErrorValue(c.errnum, 10000), c.value);
  }
}

TEST(LegacyCodes, ConvertedOrPassedThrough) {
  struct Case {
    int32_t old_code;
    int32_t new_code;
  };
  // The pairs follow no fixed offset: 40027 becomes 50020 but 40028 becomes 10021. Each has to be
  // looked up, and a number inside the old range without a pair, such as 40003, is returned as it
  // came.
  const std::vector<Case> cases = {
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
      // Gaps in the old ranges and current values pass through unchanged.
      {40003, 40003}, {40030, 40030}, {-999, -999},   {-5, -5},       {0, 0},
      {50007, 50007}, {61002, 61002}, {10000, 10000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.old_code);
    EXPECT_EQ(ConvertLegacyErrorCode(c.old_code), c.new_code);
  }
  // Converting twice changes nothing: stored codes may already be current.
  for (const auto& c : cases) {
    // This holds as long as no new code is itself an old code with a different target. For example
    // 40001 gives 60002, and 60002 passes through unchanged.
    EXPECT_EQ(ConvertLegacyErrorCode(ConvertLegacyErrorCode(c.old_code)), c.new_code)
        << c.old_code;
  }
}

}  // namespace
