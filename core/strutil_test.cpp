#include "core/strutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "core/test_tempdir.h"

namespace {

TEST(TextConversion, RoundTripsAndRejectsMalformedInput) {
  struct Case {
    std::string utf8;
    std::wstring wide;
  } cases[] = {
      {"", L""},
      {"plain ascii", L"plain ascii"},
      {"\xe7\xbd\x91\xe7\xbb\x9c", L"网络"},
      {"\xc3\xa9t\xc3\xa9", L"\u00e9t\u00e9"},
      {"\xf0\x9f\x98\x80", L"\U0001F600"},  // outside the BMP: one wide character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToWide(c.utf8), c.wide) << c.utf8;
    EXPECT_EQ(WideToUtf8(c.wide), c.utf8) << c.utf8;
    EXPECT_EQ(AnsiToWide(c.utf8), c.wide);
    EXPECT_EQ(WideToAnsi(c.wide), c.utf8);
  }
  const char* malformed[] = {"\xc3", "\xc3\x28", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "ok\xff"};
  for (const char* m : malformed) EXPECT_EQ(Utf8ToWide(m), L"") << "input " << m;
  EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "");
  EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))), "");
}

TEST(UrlEncoding, EncodersKeepTheirOwnCharacterSets) {
  struct Case {
    std::string in;
    bool query;
    bool onlyAfterQ;
    std::string out;
  } cases[] = {
      {"a b~", false, false, "a+b%7e"},
      {"AZaz09-_.!*()", false, false, "AZaz09-_.!*()"},
      {"/?&=%\xe9", false, false, "%2f%3f%26%3d%25%e9"},
      {"", false, false, ""},
      {"x?a=\xe9", true, true, "x?a%3d%c3%a9"},
      {"no question", true, true, "no question"},
      {"a?b?c d", true, true, "a?b%3fc+d"},
      {"!()", true, false, "%21%28%29"},
      {"FAMILY_PC/1.0.0.0", true, false, "FAMILY_PC%2f1.0.0.0"},
      {"\xff\x80", true, false, "%c3%bf%c2%80"},
  };
  for (const auto& c : cases) {
    std::string got = c.query ? UrlEncodeQuery(c.in, c.onlyAfterQ) : UrlEncode(c.in);
    EXPECT_EQ(got, c.out) << c.in;
  }
}

TEST(UrlEncoding, RandParamUsesTheRightSeparator) {
  std::string a = AppendRandParam("https://h/p");
  std::string b = AppendRandParam("https://h/p?x=1");
  ASSERT_EQ(a.rfind("https://h/p?rand=", 0), 0u) << a;
  ASSERT_EQ(b.rfind("https://h/p?x=1&rand=", 0), 0u) << b;
  // "rand=<int>_<uint>"
  std::string tail = a.substr(std::string("https://h/p?rand=").size());
  size_t us = tail.find('_');
  ASSERT_NE(us, std::string::npos);
  EXPECT_EQ(tail.find_first_not_of("-0123456789"), us);
  EXPECT_EQ(tail.find_first_not_of("0123456789", us + 1), std::string::npos);
}

TEST(SmallTexts, SqlQuoteAndNumbers) {
  EXPECT_EQ(SqlQuote("it's", true), "'it''s'");
  EXPECT_EQ(SqlQuote("it's", false), "it''s");
  EXPECT_EQ(SqlQuote("''", true), "''''''");
  EXPECT_EQ(SqlQuote(static_cast<const char*>(nullptr), true), "''");
  EXPECT_EQ(IntToString(-42), L"-42");
  EXPECT_EQ(UInt64ToString(18446744073709551615ULL), L"18446744073709551615");
  const std::string version = GetClientVersion();
  EXPECT_EQ(version.find_first_not_of("0123456789."), std::string::npos);
  EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 3);
}

class ProxyEnv : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  static void Clear() {
    for (const char* n : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY",
                          "no_proxy", "NO_PROXY"})
      unsetenv(n);
  }
};

TEST_F(ProxyEnv, ReadsHostAndPortFromTheEnvironment) {
  struct Case {
    const char* var;
    const char* value;
    std::wstring host;
    int port;
  } cases[] = {
      {"https_proxy", "http://proxy.example:3128", L"proxy.example", 3128},
      {"HTTP_PROXY", "http://user:pw@10.0.0.1:8080/", L"10.0.0.1", 8080},
      {"http_proxy", "proxy.example", L"proxy.example", 0},
      {"https_proxy", "socks5://[::1]:1080", L"::1", 1080},
  };
  for (const auto& c : cases) {
    Clear();
    setenv(c.var, c.value, 1);
    std::wstring host = L"unchanged";
    int port = -1;
    GetIEProxy(host, port);
    EXPECT_EQ(host, c.host) << c.value;
    EXPECT_EQ(port, c.port) << c.value;
  }
  Clear();
  std::wstring host = L"keep";
  int port = 7;
  GetIEProxy(host, port);  // nothing configured: outputs untouched
  EXPECT_EQ(host, L"keep");
  EXPECT_EQ(port, 7);
  setenv("no_proxy", "localhost,127.0.0.1", 1);
  EXPECT_EQ(GetProxyBypassList(), "localhost,127.0.0.1");
}

TEST(ErrorTips, KnownCodesReadTheFileOthersGetTheFixedText) {
  TestTempDir dir;
  dir.Write("errorTips.xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><errorTips>"
            "<tip id=\"nderr_timeout\" value=\"timed out\"/>"
            "<tip id=\"nderr_file_locked\" value=\"locked\"/>"
            "<tip id=\"nderr_no_diskspace\" value=\"\"/></errorTips>");
  SetConfigDirectoryOverride(dir.wpath());
  struct Case {
    int value;
    std::wstring text;
  } cases[] = {
      {61000, L"timed out"},
      {10012, L"locked"},
      {10029, L"locked"},  // two codes share one key
      {50006, L"网络异常，稍后重试"},
      {0, L"网络异常，稍后重试"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetErrorTipText(std::error_code(c.value, std::generic_category())), c.text) << c.value;
  // Empty or missing entry: the code's own message.
  std::error_code empty(10013, std::system_category());
  EXPECT_EQ(GetErrorTipText(empty), Utf8ToWide(empty.message()));
  std::error_code missing(10001, std::system_category());
  EXPECT_EQ(GetErrorTipText(missing), Utf8ToWide(missing.message()));
  SetConfigDirectoryOverride(L"");
  EXPECT_EQ(GetErrorTipKey(50039), "nderr_corpusernotbelongcorp");
  EXPECT_EQ(GetErrorTipKey(50006), "");
}

}  // namespace
