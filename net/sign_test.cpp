/*
 * Compares dates and query strings with fixed text, and signatures with an HMAC computed here
 * directly through OpenSSL instead of the function the signing code calls. The date test changes
 * the process-wide locale and restores it at its end. The size test first feeds the rule plain
 * limits, then points the configuration lookup at a temporary directory to cover the file-reading
 * wrapper. The last test is separate from signing and reads a string entity piece by piece.
 */
#include "net/sign.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/pathutil.h"
#include "core/test_tempdir.h"
#include "net/http_request.h"
#include "net/request_entity.h"
#include "net/session.h"

namespace {

// Independent HMAC-SHA1 in lower-case hex.
std::string ReferenceHmac(const std::string& key, const std::string& data) {
  // Large enough for any digest OpenSSL offers; HMAC sets length to the bytes really written, 20
  // for SHA-1.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, &length);
  std::string hex;
  char byte[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(byte, sizeof(byte), "%02x", digest[i]);
    hex += byte;
  }
  return hex;
}

}  // namespace

TEST(HttpDateTest, Rfc1123WithEnglishNames) {
  struct Case {
    std::time_t when;
    const char* expected;
  };
  // The epoch, the example from the header, a leap day in a century year divisible by 400, the
  // last second of a year and a plain midnight.
  const Case cases[] = {
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
      {1798761599, "Thu, 31 Dec 2026 23:59:59 GMT"},
      {1781136000, "Thu, 11 Jun 2026 00:00:00 GMT"},
  };
  const char* before = std::setlocale(LC_ALL, nullptr);
  // Copied at once: a later setlocale call may overwrite the string behind the pointer, and this
  // value is needed to restore the locale at the end.
  std::string localeBefore = before ? before : "";
  // Whatever the user's locale, the names stay English.
  std::setlocale(LC_ALL, "C.UTF-8");
  for (const Case& c : cases) {
    EXPECT_EQ(FormatHttpDateAt(c.when), c.expected);
  }
  std::string now = FormatHttpDate();
  // The fields have fixed widths, so a four-digit year gives 29 characters: "Sun, 06 Nov 1994" is
  // 16, " 08:49:37" is 9 and " GMT" is 4.
  EXPECT_EQ(now.size(), 29u);
  EXPECT_EQ(now.substr(now.size() - 4), " GMT");
  const char* after = std::setlocale(LC_ALL, nullptr);
  EXPECT_STREQ(after, "C.UTF-8");  // never changed by the formatter
  std::setlocale(LC_ALL, localeBefore.c_str());
}

TEST(SignTest, SessionSignatureFollowsTheRecipe) {
  auto session = std::make_shared<eRestAPI::Session>("KEY123", "s3cr3t");
  const std::string date = "Sun, 06 Nov 1994 08:49:37 GMT";
  struct Case {
    const char* operate;
    const char* uri;
    const char* date;
  };
  // Neighbouring rows differ in method, address or date, so each signature must differ from the
  // previous one. The last row's full address, query included, is signed as it stands, without
  // encoding.
  const Case cases[] = {
      {"GET", "/api/listCorp.action", date.c_str()},
      {"POST", "/api/listCorp.action", date.c_str()},
      {"GET", "/api/getCorpInfo.action", date.c_str()},
      {"GET", "/api/listCorp.action", "Mon, 07 Nov 1994 08:49:37 GMT"},
      {"PUT", "https://h:1/put/x?y=1", date.c_str()},
  };
  std::string previous;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.operate) + " " + c.uri + " " + c.date);
    std::string text = std::string("SessionKey=KEY123&Operate=") + c.operate +
                       "&RequestURI=" + c.uri + "&Date=" + c.date;
    std::string signature = SignSessionRequest(session, c.operate, c.uri, c.date);
    EXPECT_EQ(signature, ReferenceHmac("s3cr3t", text));
    EXPECT_EQ(signature.size(), 40u);
    EXPECT_EQ(signature, SignSessionRequest(session, c.operate, c.uri, c.date));  // stable
    EXPECT_NE(signature, previous);
    previous = signature;
  }
  // Another key or secret changes it too.
  auto other = std::make_shared<eRestAPI::Session>("KEY124", "s3cr3t");
  EXPECT_NE(SignSessionRequest(other, "GET", "/a", date), SignSessionRequest(session, "GET", "/a", date));
}

TEST(SignTest, InvalidSessionSignsNothing) {
  // One row for each reason to refuse: no session object, no key, no secret. The null row needs
  // the pointer test to come before the session's mutex is locked.
  const std::shared_ptr<eRestAPI::Session> sessions[] = {
      nullptr,
      std::make_shared<eRestAPI::Session>("", "secret"),
      std::make_shared<eRestAPI::Session>("key", ""),
  };
  for (const auto& session : sessions) {
    EXPECT_EQ(SignSessionRequest(session, "GET", "/a", "d"), "");
    EXPECT_EQ(SignCorpImageRequest(session, "GET", "u", "f", "600_600", 5), "");
  }
}

TEST(SignTest, CorpImageSignature) {
  auto session = std::make_shared<eRestAPI::Session>("K", "S");
  std::string expected =
      ReferenceHmac("S", "CorpUserId=cu1&Operate=GET&FileId=f9&Size=600_600&TimeStamp=1700000000");
  EXPECT_EQ(SignCorpImageRequest(session, "GET", "cu1", "f9", "600_600", 1700000000), expected);
  EXPECT_EQ(ReferenceHmac("S", "CorpUserId=cu1&Operate=GET&FileId=f9&Size=600_600&TimeStamp=-5"),
            SignCorpImageRequest(session, "GET", "cu1", "f9", "600_600", -5));
}

TEST(SignTest, SessionHeadersReplaceEarlierValues) {
  HttpRequest request(HttpRequest::GET);
  request.SetHeader("Signature", "old");
  AddSessionHeaders(request.GetHeaders(), "k", "sig", "date");
  EXPECT_EQ(request.GetHeader("SessionKey"), "k");
  EXPECT_EQ(request.GetHeader("Signature"), "sig");
  EXPECT_EQ(request.GetHeader("Date"), "date");
  // Three and not four: the old Signature was overwritten, not joined by a second one.
  EXPECT_EQ(request.GetHeaders().GetHeaders().size(), 3u);
}

TEST(SignTest, ClientQuery) {
  struct Case {
    std::string url;
    std::string version;
    std::string channel;
    std::string expected;
  };
  // An empty version still leaves "version=" in the address, while an empty channel drops
  // channelId altogether. In the last row the space becomes "+" and "&" becomes "%26", so the
  // channel value cannot split into a further query item.
  const Case cases[] = {
      {"https://h/a", "1.2.3.4", "", "https://h/a?clientType=FAMILY_PC&version=1.2.3.4"},
      {"https://h/a?x=1", "1.2.3.4", "", "https://h/a?x=1&clientType=FAMILY_PC&version=1.2.3.4"},
      {"https://h/a", "", "", "https://h/a?clientType=FAMILY_PC&version="},
      {"https://h/a?x=1", "1.0.0.0", "abc",
       "https://h/a?x=1&clientType=FAMILY_PC&version=1.0.0.0&channelId=abc"},
      {"https://h/a", "1.0", "a b&c", "https://h/a?clientType=FAMILY_PC&version=1.0&channelId=a+b%26c"},
  };
  for (const Case& c : cases) {
    std::string url = c.url;
    AppendClientQueryWith(url, c.version, c.channel);
    EXPECT_EQ(url, c.expected);
  }
  // With the rand item after it: "?" first, "&" after.
  HttpRequest request(HttpRequest::GET);
  std::string url = "https://h/a";
  AppendClientQueryWith(url, "1", "");
  request.SetUrl(url);
  // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
  // rand value itself is left out of the comparison.
  EXPECT_EQ(request.GetUrl().rfind("https://h/a?clientType=FAMILY_PC&version=1&rand=", 0), 0u);
}

TEST(SignTest, MinimumTransferSize) {
  const uint64_t MiB = 1048576;
  struct Case {
    bool download;
    uint64_t size;
    int64_t limit;
    bool expected;
  };
  // The two zero-size rows differ only in direction: the download counts, while the upload gives 0
  // > 10 and does not.
  const Case cases[] = {
      {false, 10 * MiB + 1, 10, false}, {false, 11 * MiB, 10, true}, {false, 1, 0, true},
      {true, 0, 10, true},              {true, 10 * MiB, 10, false}, {true, 11 * MiB + 5, 10, true},
      {false, 0, 10, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsAboveMinTransferSizeWith(c.download, c.size, c.limit), c.expected)
        << c.download << " " << c.size << " " << c.limit;
  }

  // The limits come from transfercfg.xml, read at every call.
  TestTempDir dir;
  SetConfigDirectoryOverride(FromFsPath(dir.path()));
  {
    // The inner block closes the stream, which flushes the file before the first lookup below.
    std::ofstream out(dir.path() / "transfercfg.xml");
    out << "<transfercfg><item id=\"min_upload_size\" value=\"10\"/>"
           "<item id=\"min_download_size\" value=\"2\"/></transfercfg>";
  }
  // Under the download limit of 2 this would be true (10 > 2), so false shows that uploads use
  // min_upload_size.
  EXPECT_FALSE(IsAboveMinTransferSize(false, 10 * MiB + 1));
  EXPECT_TRUE(IsAboveMinTransferSize(false, 11 * MiB));
  EXPECT_FALSE(IsAboveMinTransferSize(true, 2 * MiB));
  EXPECT_TRUE(IsAboveMinTransferSize(true, 0));
  std::filesystem::remove(dir.path() / "transfercfg.xml");
  EXPECT_TRUE(IsAboveMinTransferSize(false, 1));  // no file: every transfer counts
  SetConfigDirectoryOverride(L"");
}

TEST(StringEntityTest, ReadsOnceInPieces) {
  StringEntity entity("text/xml", "hello world");
  EXPECT_EQ(entity.GetContentType(), "text/xml");
  EXPECT_EQ(entity.GetContentLength(), 11);
  char buffer[16] = {};
  EXPECT_EQ(entity.Read(buffer, 5), 5u);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_EQ(entity.GetAvailableLength(), 6);
  // Asks for 16 bytes, but only 6 of the 11 are left; the next read returns 0, which marks the
  // end. Reading lowers the available length, never the content length.
  EXPECT_EQ(entity.Read(buffer, 16), 6u);
  EXPECT_EQ(std::string(buffer, 6), " world");
  EXPECT_EQ(entity.Read(buffer, 16), 0u);
  EXPECT_EQ(entity.GetAvailableLength(), 0);
  EXPECT_EQ(entity.GetContentLength(), 11);
}
