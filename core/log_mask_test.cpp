/*
 * Checks the masking of secrets in two ways: URLs, XML and JSON are compared with the exact masked
 * text, and the captured output of LogHttpHeaders is searched for masked and whole values. Text
 * outside the hidden values must come back unchanged, including separators and the spelling of
 * names. The expected texts are written for a kKeptSecretChars of 4, so changing that constant
 * means changing the tables.
 */
#include "core/log_mask.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "core/env.h"
#include "core/log_testcapture.h"

namespace {

TEST(LogMask, SessionSecretsKeepTheirFirstCharacters) {
  struct Case {
    std::string in, out;
  };
  // sig has three bytes, no more than the four that may be kept, so it is hidden whole, while
  // key-abcdef keeps key-. Names are compared whole: signed, paraslist and tokens keep their
  // values, and an item without "=" has none to hide.
  const Case urls[] = {
      // The QR code operations carry their enciphered parameters and signature.
      {"https://h/qr?appId=7&paras=ABCDEF0123&sign=9F8E7D6C&format=json",
       "https://h/qr?appId=7&paras=ABCD***&sign=9F8E***&format=json"},
      {"https://h/a?accessToken=tok123456&eAccessToken=etok98765", "https://h/a?accessToken=tok1***&eAccessToken=etok***"},
      {"https://h/a?SessionKey=key-abcdef&Signature=sig", "https://h/a?SessionKey=key-***&Signature=***"},
      {"https://h/a?signed=1&paraslist=x", "https://h/a?signed=1&paraslist=x"},
      {"https://h/dl/token", "https://h/dl/token"},
      // Any letter case and any escaping of the name, as the service reads it.
      {"https://h/image/corpImageAction?corpUserId=9&fileId=5&sessionKey=abcdef123&signature=0a1b2c3d4e&timeStamp=1",
       "https://h/image/corpImageAction?corpUserId=9&fileId=5&sessionKey=abcd***&signature=0a1b***&timeStamp=1"},
      {"https://h/a?SESSIONKEY=abcdef123&%73ession%4Bey=abcdef456&Token=t0k3n-value&UUID=0123-4567-89ab",
       "https://h/a?SESSIONKEY=abcd***&%73ession%4Bey=abcd***&Token=t0k3***&UUID=0123***"},
      // No item hides inside another, behind a second "?" or after a ";" or "#".
      {"https://h/a?x=1?sessionKey=abcdef;token=abcdefg#accessToken=abcdefgh",
       "https://h/a?x=1?sessionKey=abcd***;token=abcd***#accessToken=abcd***"},
      {"https://h/a#uuid=0123456789", "https://h/a#uuid=0123***"},
      {"https://h/a?tokens=1&uuidv=2&sessionKey", "https://h/a?tokens=1&uuidv=2&sessionKey"},
  };
  for (const auto& c : urls) EXPECT_EQ(MaskSessionSecrets(c.in), c.out) << c.in;

  // Each of the two Chinese characters takes three UTF-8 bytes; a cut after four would fall inside
  // the second, so it moves back to three and one character stays.
  EXPECT_EQ(LoggedUrl(std::wstring(L"https://h/a?sessionKey=秘密abcdef&n=文件")), L"https://h/a?sessionKey=秘***&n=文件");
  EXPECT_EQ(MaskQueryItems("https://h/l?PassWord=hunter22&user=a", {"password"}), "https://h/l?PassWord=***&user=a");

  EXPECT_EQ(MaskXmlElements("<s><sessionKey>abcdefgh</sessionKey></s>", {"sessionKey"}, kKeptSecretChars),
            "<s><sessionKey>abcd***</sessionKey></s>");
  // The backslash is the third character of the raw value, so min(4, 2) keeps only ab and no
  // escape is cut in two.
  EXPECT_EQ(MaskJsonMembers(R"({"accessToken":"ab\"cdefg"})", {"accessToken"}, kKeptSecretChars),
            R"({"accessToken":"ab***"})");
  for (const char* name :
       {"SessionKey", "signature", "AppSignature", "ACCESSTOKEN", "eAccessToken", "paras", "sign", "Token", "uuid"})
    EXPECT_TRUE(IsSessionSecretName(name)) << name;
  for (const char* name : {"Date", "Signatures", "FamilyId", "Content-Length", "tokens"})
    EXPECT_FALSE(IsSessionSecretName(name)) << name;
}

// Answer bodies carry some of the same secrets as the query items (the QR
// code's uuid, tokens, signatures) as JSON members or XML elements.
TEST(LogMask, AnswerBodiesHideMembersNamedLikeSessionSecrets) {
  struct Case {
    const char* name;
    std::string in, out;
  };
  // A number or literal comes back as a quoted string so that the text stays JSON: 1234567890
  // gives "1234***" and true, only four characters long, gives "***". The cut body gets a closing
  // quote after the mask but not its missing brace. <token/> has no content, so no closing tag is
  // searched for.
  const Case cases[] = {
      {"top level", R"({"result":0,"uuid":"0123456789abcdef"})", R"({"result":0,"uuid":"0123***"})"},
      {"nested in objects and arrays",
       R"({"data":{"token":"tok-secret-1","list":[{"accessToken":"abcdefgh","n":1}]}})",
       R"({"data":{"token":"tok-***","list":[{"accessToken":"abcd***","n":1}]}})"},
      {"a value that is an object is looked into", R"({"sign":{"uuid":"0123456789"}})",
       R"({"sign":{"uuid":"0123***"}})"},
      {"numbers and literals", R"({"sign":1234567890, "paras" : true})", R"({"sign":"1234***", "paras" : "***"})"},
      {"escaped quotes in the value", R"({"uuid":"ab\"cd\"efgh","next":"x"})", R"({"uuid":"ab***","next":"x"})"},
      {"a value that reads like a member", R"({"note":"say \"uuid\":\"0123456789\"","uuid2":"abcdefgh"})",
       R"({"note":"say \"uuid\":\"0123456789\"","uuid2":"abcdefgh"})"},
      {"names that only contain a secret name",
       R"({"uuidType":"abcdef123","tokens":"abcdef123","mySign":"abcdef123","signatures":"abcdef123"})",
       R"({"uuidType":"abcdef123","tokens":"abcdef123","mySign":"abcdef123","signatures":"abcdef123"})"},
      {"any letter case, escaped names", R"({"UUID":"0123456789","s\u0069gn":"abcdef123"})",
       R"({"UUID":"0123***","s\u0069gn":"abcd***"})"},
      {"a body cut inside the value", R"({"result":0,"uuid":"0123456789)", R"({"result":0,"uuid":"0123***")"},
      {"XML elements", "<r><uuid>0123456789</uuid><uuidType>abcdef123</uuidType><SessionKey a=\"1\">abcdef123</SessionKey></r>",
       "<r><uuid>0123***</uuid><uuidType>abcdef123</uuidType><SessionKey a=\"1\">abcd***</SessionKey></r>"},
      {"XML with a declaration", "<?xml version=\"1.0\"?>\n<r><token>abcdef123</token><token/></r>",
       "<?xml version=\"1.0\"?>\n<r><token>abcd***</token><token/></r>"},
      {"nothing secret", R"({"result":0,"msg":"uuid token sign"})", R"({"result":0,"msg":"uuid token sign"})"},
  };
  ScopedLogCapture log;
  for (const Case& c : cases) {
    EXPECT_EQ(MaskSessionSecretMembers(c.in), c.out) << c.name;
    // These bodies are far below the 16380 bytes at which LoggedBody cuts, so both calls must
    // agree. It returns an empty text when INFO is below the threshold, so this check also needs a
    // threshold of INFO or lower.
    EXPECT_EQ(LoggedBody(c.in, LOG_LEVEL_INFO), Utf8ToWide(c.out)) << c.name;
  }
}

TEST(LogMask, LoggedHeadersCarryNoWholeSecret) {
  ScopedLogCapture log;
  // std::map hands the headers out in key order, which puts FamilyId directly after Date; the
  // check below that expects both in one run depends on it.
  const std::map<std::string, std::string> headers = {
      {"SessionKey", "0123456789abcdef"},  {"Signature", "fedcba9876543210"},
      {"AppSignature", "a1b2c3d4e5"},      {"Date", "Sun, 06 Nov 1994 08:49:37 GMT"},
      {"FamilyId", "300001"},
      {"Location", "https://h/next?sessionKey=abcdefghij&x=1"},
  };
  LogHttpHeaders(&headers, false);
  const std::string text = log.Text();
  EXPECT_NE(text.find("SessionKey:0123***,"), std::string::npos) << text;
  // AppSignature also ends in "Signature", so only the fedc part ties this match to the Signature
  // header.
  EXPECT_NE(text.find("Signature:fedc***,"), std::string::npos) << text;
  EXPECT_NE(text.find("AppSignature:a1b2***,"), std::string::npos) << text;
  EXPECT_NE(text.find("Date:Sun, 06 Nov 1994 08:49:37 GMT,FamilyId:300001,"), std::string::npos) << text;
  EXPECT_NE(text.find("Location:https://h/next?sessionKey=abcd***&x=1,"), std::string::npos) << text;
  // Looks for each full value anywhere in the captured text, so a second, unmasked copy fails the
  // test too.
  for (const char* secret : {"0123456789abcdef", "fedcba9876543210", "a1b2c3d4e5", "abcdefghij"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

}  // namespace
