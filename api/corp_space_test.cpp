/*
 * Checks the corporation list and corporation info operations from both ends: how an answer body
 * becomes a record or an error code, and how the outgoing GET is built, signed and handed to a
 * scheduler. The parse tests need no session; they feed JSON to the parsers directly or replay it
 * through a delegate into a future. The request tests share a fixture whose recording scheduler
 * keeps the request, so a test can inspect URL and headers first and then supply the answer
 * itself. The last test covers the paths on which the future completes with an error and the
 * scheduler holds no handle.
 */
#include "api/corp_space.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <memory>
#include <string>

#include "core/env.h"
#include "net/error.h"
#include "net/request_test_support.h"
#include "net/session.h"

using eRestAPI::OVGetCorpInfo;
using eRestAPI::OVListCorp;
using eRestAPI::Session;
using reqtest::Answer;
using reqtest::RecordingScheduler;

namespace {

// Computes the expected signature through OpenSSL as lower-case hex of HMAC-SHA1, so the signing
// code is not checked against itself. SHA-1 yields 20 bytes, hence 40 hex characters.
std::string ReferenceHmac(const std::string& key, const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, &length);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // Two digits and the terminator: a byte of 10 becomes "0a". Without the zero padding such a
    // byte would give one digit and the strings would not match.
    char b[3];
    std::snprintf(b, sizeof(b), "%02x", digest[i]);
    hex += b;
  }
  return hex;
}

// The maxFileSize of 5368709120 is 5 * 2^30 and needs more than 32 bits; a field cut to 32 bits
// would read back as 1073741824.
const char kCorpItem[] =
    R"({"corpName":"Acme","isCreator":true,"corpId":"c1","createTime":"2024-01-02 03:04:05",)"
    R"("modifyTime":"m","wqId":"w","userRole":2,"managerName":"Boss","maxFileSize":5368709120,)"
    R"("corpFolderId":"cf","shareFolderId":"sf","corpUserId":"cu"})";

}  // namespace

TEST(CorpParseTest, ListCorpAnswers) {
  struct Case {
    std::string body;
    std::error_code expected;
    int listSize;  // -1: no record
    std::string message;
  };
  // An empty errorCode counts as no error, and a missing data array gives an empty list, not a
  // null one. An unknown error name still fails, with 10000. Valid JSON of the wrong shape ends in
  // 10009, just like text that is not JSON at all.
  const Case cases[] = {
      {std::string("{\"data\":[") + kCorpItem + ",{}]}", {}, 2, ""},
      {R"({"data":[]})", {}, 0, ""},
      {R"({"other":1})", {}, 0, ""},
      {R"({"errorCode":"","data":[{}]})", {}, 1, ""},
      {R"({"errorCode":"InvalidSessionKey","errorMsg":"expired"})", MakeServerErrorCode(50007), -1,
       "expired"},
      {R"({"errorCode":"SomethingNew"})", MakeServerErrorCode(10000), -1, ""},
      {"<html>maintenance</html>", MakeServerErrorCode(10009), -1, ""},
      {R"([{"corpId":"c1"}])", MakeServerErrorCode(10009), -1, ""},
      {R"({"data":{"corpId":"c1"}})", MakeServerErrorCode(10009), -1, ""},
      {R"({"data":[1,2]})", MakeServerErrorCode(10009), -1, ""},
      {R"({"data":[{"corpId":{"x":1}}]})", MakeServerErrorCode(10009), -1, ""},
      {R"({"data":[{"userRole":"admin"}]})", MakeServerErrorCode(10009), -1, ""},
      {R"({"errorCode":["x"]})", MakeServerErrorCode(10009), -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto future = std::make_shared<eRestAPI::ListCorpFuture>();
    {
      // The inner block drops the test's own reference to the delegate before the future is
      // examined.
      auto delegate = std::make_shared<eRestAPI::OVListCorpDelegate>(future);
      reqtest::Play(delegate, nullptr, Answer{200, c.body});
    }
    // Equality of error_code compares the category as well as the number, so a zero from another
    // category would fail the success rows.
    EXPECT_EQ(future->GetError(), c.expected);
    auto result = future->GetResult();
    if (c.listSize < 0) {
      EXPECT_EQ(result, nullptr);
      continue;
    }
    ASSERT_NE(result, nullptr);
    ASSERT_NE(result->list, nullptr);
    EXPECT_EQ(result->opId, 102);
    EXPECT_EQ(static_cast<int>(result->list->size()), c.listSize);
  }

  // Every field of an entry, and the defaults of a missing one.
  Json::Value root;
  ASSERT_TRUE(ParseJsonText(std::string("{\"data\":[") + kCorpItem + ",{}]}", root));
  OV_NDRESPAR_LISTCORP record;
  // An error_code converts to true when it holds an error, so ASSERT_FALSE here means that the
  // parse succeeded.
  ASSERT_FALSE(ParseListCorpResponse(record, root));
  const CORPBASE_INFO& corp = *record.list->front();
  EXPECT_EQ(corp.corpName, "Acme");
  EXPECT_TRUE(corp.isCreator);
  EXPECT_EQ(corp.corpId, "c1");
  EXPECT_EQ(corp.createTime, "2024-01-02 03:04:05");
  EXPECT_EQ(corp.modifyTime, "m");
  EXPECT_EQ(corp.wqId, "w");
  EXPECT_EQ(corp.userRole, 2);
  EXPECT_EQ(corp.managerName, "Boss");
  EXPECT_EQ(corp.maxFileSize, 5368709120LL);
  EXPECT_EQ(corp.corpFolderId, "cf");
  EXPECT_EQ(corp.shareFolderId, "sf");
  EXPECT_EQ(corp.corpUserId, "cu");
  const CORPBASE_INFO& empty = *record.list->back();
  EXPECT_EQ(empty.corpId, "");
  EXPECT_EQ(empty.maxFileSize, 0);
  EXPECT_FALSE(empty.isCreator);
}

TEST(CorpParseTest, CorpInfoAnswers) {
  Json::Value root;
  ASSERT_TRUE(ParseJsonText(
      R"({"corpId":"c1","corpName":"Acme","managerName":"Boss","wqId":"w","isCreator":true,)"
      R"("createTime":"t1","modifyTime":"t2","isPro":1,"isExpire":false,)"
      R"("maxFileSize":18446744073709551615})",
      root));
  OV_NDRESPAR_GETCORPINFO record;
  ASSERT_FALSE(ParseGetCorpInfoResponse(record, root));
  EXPECT_EQ(record.corpId, "c1");
  EXPECT_EQ(record.corpName, "Acme");
  EXPECT_EQ(record.managerName, "Boss");
  EXPECT_EQ(record.wqId, "w");
  EXPECT_TRUE(record.isCreator);
  EXPECT_EQ(record.createTime, "t1");
  EXPECT_EQ(record.modifyTime, "t2");
  EXPECT_TRUE(record.isPro);
  EXPECT_FALSE(record.isExpire);
  // 2^64 - 1 needs an unsigned 64-bit field. The -1 row below must be refused and not wrap round
  // to this same value.
  EXPECT_EQ(record.maxFileSize, UINT64_MAX);

  struct Case {
    std::string body;
    std::error_code expected;
  };
  // The empty object is accepted, so no single field is mandatory. isPro takes the number 1 above
  // but not the string "yes".
  const Case cases[] = {
      {"{}", {}},
      {R"({"errorCode":"CorpAuthTimeExpire","errorMsg":"x"})", MakeServerErrorCode(50040)},
      {R"({"maxFileSize":-1})", MakeServerErrorCode(10009)},
      {R"({"isPro":"yes"})", MakeServerErrorCode(10009)},
      {"\"text\"", MakeServerErrorCode(10009)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Json::Value value;
    // The quoted string is valid JSON too, so this step succeeds for each row and the refusal has
    // to come from the response parser.
    ASSERT_TRUE(ParseJsonText(c.body, value));
    OV_NDRESPAR_GETCORPINFO fresh;
    EXPECT_EQ(ParseGetCorpInfoResponse(fresh, value), c.expected);
  }
}

// googletest builds a new fixture for each test, so WaitFor(1) cannot be satisfied by a request
// that an earlier test left in the scheduler.
class CorpRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetServiceHostCache();
    scheduler_ = std::make_shared<RecordingScheduler>();
    session_ = std::make_shared<Session>("SKEY", "SSECRET");
  }
  std::shared_ptr<RecordingScheduler> scheduler_;
  std::shared_ptr<Session> session_;
};

TEST_F(CorpRequestTest, ListCorpRequestShape) {
  auto request = std::make_shared<OVListCorp>();
  request->SetSession(session_);
  request->SetHttpScheduleManager(scheduler_);
  auto future = request->Execute();
  ASSERT_TRUE(scheduler_->WaitFor(1));
  // The scheduler has the request but no answer has been played yet, so the future must still be
  // open.
  EXPECT_FALSE(future->IsDone());
  auto http = scheduler_->Last()->GetRequest();
  EXPECT_EQ(http->GetMethod(), HttpRequest::GET);
  std::string base = GetApiHost() + "/api/listCorp.action";
  // rfind with position 0 can match only at the start, which makes this a prefix test; the value
  // after rand= is left open.
  EXPECT_EQ(http->GetUrl().rfind(base + "?rand=", 0), 0u) << http->GetUrl();
  EXPECT_EQ(http->GetUrl().find("clientType"), std::string::npos);
  EXPECT_EQ(request->Record().url, base);
  EXPECT_EQ(request->Record().opId, 102);

  // The date is read back from the sent header because the signature covers it and the moment of
  // sending is not known beforehand.
  const std::string date = http->GetHeader("Date");
  EXPECT_EQ(date, request->Record().Date);
  EXPECT_EQ(http->GetHeader("SessionKey"), "SKEY");
  // The signed text names the path alone, without the host and without the query.
  EXPECT_EQ(http->GetHeader("Signature"),
            ReferenceHmac("SSECRET", "SessionKey=SKEY&Operate=GET&RequestURI=/api/listCorp.action"
                                     "&Date=" + date));
  EXPECT_EQ(future->GetSession(), session_);
  EXPECT_EQ(future->GetHttpHandle(), scheduler_->Last());

  reqtest::Respond(scheduler_->Last(), Answer{200, std::string("{\"data\":[") + kCorpItem + "]}"});
  ASSERT_TRUE(future->IsDone());
  EXPECT_FALSE(future->GetError());
  ASSERT_NE(future->GetResult(), nullptr);
  EXPECT_EQ(future->GetResult()->list->front()->corpId, "c1");
}

TEST_F(CorpRequestTest, CorpInfoQueryIsEncodedAndCarriesTheClientQuery) {
  auto request = std::make_shared<OVGetCorpInfo>("a&b c");
  request->SetSession(session_);
  request->SetHttpScheduleManager(scheduler_);
  auto future = request->Execute();
  ASSERT_TRUE(scheduler_->WaitFor(1));
  auto http = scheduler_->Last()->GetRequest();
  std::string url = http->GetUrl();
  // The raw '&' in the id would end the parameter early, so "a&b c" must travel as a%26b+c. The
  // prefix stops after "version=" to keep the test independent of the version number.
  std::string base = GetApiHost() + "/api/getCorpInfo.action?corpId=a%26b+c&clientType=FAMILY_PC&version=";
  EXPECT_EQ(url.rfind(base, 0), 0u) << url;
  EXPECT_NE(url.find("&rand="), std::string::npos);
  EXPECT_EQ(request->Record().opId, 103);
  EXPECT_EQ(http->GetHeader("Signature"),
            ReferenceHmac("SSECRET", "SessionKey=SKEY&Operate=GET&RequestURI=/api/getCorpInfo.action"
                                     "&Date=" + http->GetHeader("Date")));
  reqtest::Respond(scheduler_->Last(), Answer{200, R"({"corpId":"a&b c","isPro":true})"});
  ASSERT_NE(future->GetResult(), nullptr);
  EXPECT_EQ(future->GetResult()->corpId, "a&b c");
  EXPECT_TRUE(future->GetResult()->isPro);
}

TEST_F(CorpRequestTest, NothingIsSentWithoutAValidSessionOrScheduler) {
  struct Case {
    const char* name;
    std::shared_ptr<Session> session;
    std::error_code refuse;
    std::error_code expected;
  };
  auto expired = std::make_shared<Session>("", "secret");
  expired->SetLastError(MakeServerErrorCode(10001));
  // With no session, or an unusable one that has no error of its own, the code is 10008; an error
  // stored in the session, here 10001, is reported instead. A refusal by the scheduler reaches the
  // future unchanged.
  const Case cases[] = {
      {"no session", nullptr, {}, MakeServerErrorCode(10008)},
      {"invalid session with its error", expired, {}, MakeServerErrorCode(10001)},
      {"invalid session without an error", std::make_shared<Session>("k", ""), {},
       MakeServerErrorCode(10008)},
      {"scheduler refuses", session_, std::error_code(-1, std::generic_category()),
       std::error_code(-1, std::generic_category())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A scheduler for each row keeps the check for empty handles independent of the rows before
    // it.
    auto scheduler = std::make_shared<RecordingScheduler>();
    scheduler->Refuse(c.refuse);
    auto request = std::make_shared<OVListCorp>();
    request->SetSession(c.session);
    request->SetHttpScheduleManager(scheduler);
    auto observer = std::make_shared<reqtest::CountingObserver>();
    auto future = request->Execute();
    future->SetObserver(observer);  // already done: runs at once
    EXPECT_TRUE(future->IsDone());
    EXPECT_EQ(future->GetError(), c.expected);
    EXPECT_EQ(observer->Calls(), 1);
    EXPECT_TRUE(scheduler->Handles().empty());
    EXPECT_EQ(future->GetResult(), nullptr);
  }
}
