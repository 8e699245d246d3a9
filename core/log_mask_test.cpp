#include "core/log_mask.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "api/test_log_capture.h"
#include "core/env.h"

namespace {

TEST(LogMask, SessionSecretsKeepTheirFirstCharacters) {
  struct Case {
    std::string in, out;
  };
  const Case urls[] = {
      // The QR code operations carry their enciphered parameters and signature.
      {"https://h/qr?appId=7&paras=ABCDEF0123&sign=9F8E7D6C&format=json",
       "https://h/qr?appId=7&paras=ABCD***&sign=9F8E***&format=json"},
      {"https://h/a?accessToken=tok123456&eAccessToken=etok98765", "https://h/a?accessToken=tok1***&eAccessToken=etok***"},
      {"https://h/a?SessionKey=key-abcdef&Signature=sig", "https://h/a?SessionKey=key-***&Signature=***"},
      {"https://h/a?signed=1&paraslist=x", "https://h/a?signed=1&paraslist=x"},
      {"https://h/dl/token", "https://h/dl/token"},
  };
  for (const auto& c : urls) EXPECT_EQ(MaskSessionSecrets(c.in), c.out) << c.in;

  EXPECT_EQ(MaskXmlElements("<s><sessionKey>abcdefgh</sessionKey></s>", {"sessionKey"}, kKeptSecretChars),
            "<s><sessionKey>abcd***</sessionKey></s>");
  EXPECT_EQ(MaskJsonMembers(R"({"accessToken":"ab\"cdefg"})", {"accessToken"}, kKeptSecretChars),
            R"({"accessToken":"ab***"})");
  for (const char* name : {"SessionKey", "signature", "AppSignature", "ACCESSTOKEN", "eAccessToken", "paras", "sign"})
    EXPECT_TRUE(IsSessionSecretName(name)) << name;
  for (const char* name : {"Date", "Signatures", "FamilyId", "Content-Length"}) EXPECT_FALSE(IsSessionSecretName(name)) << name;
}

TEST(LogMask, LoggedHeadersCarryNoWholeSecret) {
  ScopedLogCapture log;
  const std::map<std::string, std::string> headers = {
      {"SessionKey", "0123456789abcdef"},  {"Signature", "fedcba9876543210"},
      {"AppSignature", "a1b2c3d4e5"},      {"Date", "Sun, 06 Nov 1994 08:49:37 GMT"},
      {"FamilyId", "300001"},
  };
  LogHttpHeaders(&headers, false);
  const std::string text = log.Text();
  EXPECT_NE(text.find("SessionKey:0123***,"), std::string::npos) << text;
  EXPECT_NE(text.find("Signature:fedc***,"), std::string::npos) << text;
  EXPECT_NE(text.find("AppSignature:a1b2***,"), std::string::npos) << text;
  EXPECT_NE(text.find("Date:Sun, 06 Nov 1994 08:49:37 GMT,FamilyId:300001,"), std::string::npos) << text;
  for (const char* secret : {"0123456789abcdef", "fedcba9876543210", "a1b2c3d4e5"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

}  // namespace
