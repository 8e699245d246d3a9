/*
 * Checks how the two delegate bases turn an HTTP status, a body or a transport failure into the
 * error, result record and extra result of a future. Two small delegates parse the same XML
 * record, so a different outcome for equal input comes from the base class alone. Most tests are
 * tables: each row gets a fresh future and delegate, is played as an answer or handed straight to
 * DidFail, and the future is then read back. Nothing waits on a future; it has to be complete once
 * the call returns or the delegate is released.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/log_testcapture.h"
#include "core/setting.h"
#include "core/setting_testenv.h"
#include "net/error.h"
#include "net/request_base.h"
#include "net/request_test_support.h"

using eRestAPI::CancelledError;
using eRestAPI::HttpCodeRequestDelegateBase;
using eRestAPI::RequestDelegateBase;
using eRestAPI::RequestFuture;
using reqtest::Answer;
using reqtest::Play;

namespace {

struct TestResult : NDRESPAR_BASE {
  TestResult() : NDRESPAR_BASE(1) {}
  std::string value;
};

using TestFuture = RequestFuture<TestResult>;

// An XML operation: <result><value/></result>, or an error body.
std::error_code FillResult(TestResult& record, const pugi::xml_document& doc) {
  // Must come first: errorValue decides whether the value is read here, and later whether
  // StoreRecord keeps the record.
  ParseXmlResponseError(record, doc);
  if (record.errorValue == 0) {
    record.value = doc.child("result").child("value").text().get();
  }
  // On success StoreRecord replaces this zero code with a plain std::error_code(), which is why
  // the tables can compare with {}.
  return MakeServerErrorCode(record.errorValue);
}

class OrdinaryDelegate : public RequestDelegateBase {
 public:
  using RequestDelegateBase::RequestDelegateBase;
  // The record is new for each call and reaches the future only when the body is XML and
  // FillResult leaves no error, so a failed parse leaves the future's result null.
  std::error_code ParseResponse() override {
    return ParseXmlResult(std::make_shared<TestResult>(), FillResult, "OrdinaryDelegate",
                          LOG_LEVEL_DEBUG);
  }
};

// Differs from OrdinaryDelegate only in its base and its log name.
class TransferDelegate : public HttpCodeRequestDelegateBase {
 public:
  using HttpCodeRequestDelegateBase::HttpCodeRequestDelegateBase;
  std::error_code ParseResponse() override {
    return ParseXmlResult(std::make_shared<TestResult>(), FillResult, "TransferDelegate",
                          LOG_LEVEL_DEBUG);
  }
};

// No test here starts the handle; it only serves as the argument the delegate callbacks expect.
HttpRequestHandlePtr NewHandle() {
  auto request = std::make_shared<HttpRequest>(HttpRequest::GET);
  request->AssignUrl("https://127.0.0.1/op");
  return CurlHandle::Create(request);
}

const std::string kOk = "<result><value>v</value></result>";
// Well-formed XML that names no code: ParseErrorResponse reports success for it, so the status has
// to supply the error.
const std::string kNoCode = "<error><message>m</message></error>";
// The code goes in unescaped, so it must hold no XML markup characters.
std::string ErrorBody(const std::string& code) {
  return "<error><code>" + code + "</code><message>m</message></error>";
}

}  // namespace

// The rows pin the edges of the status rule: 100, 200 and 310 have their body parsed as an answer,
// while 311 is already a failure. On a failure a code in the body wins (400 with InvalidArgument
// gives 50000), and the status counts only without one (500 gives 51000, 502 gives 61001). The 410
// rows expect HTTP codes where the other failures expect server codes.
TEST(DelegateRulesTest, OrdinaryOperationStatusAndErrorBodies) {
  struct Case {
    int status;
    std::string body;
    std::error_code expected;
  };
  const Case cases[] = {
      {200, kOk, {}},
      {100, kOk, {}},
      {310, kOk, {}},
      {200, ErrorBody("FileNotFound"), MakeServerErrorCode(50014)},
      {200, "<html>not xml", MakeServerErrorCode(10009)},
      {200, "", MakeServerErrorCode(10009)},
      {311, kNoCode, MakeServerErrorCode(61001)},
      {400, ErrorBody("InvalidArgument"), MakeServerErrorCode(50000)},
      {400, kNoCode, MakeServerErrorCode(61001)},
      {404, kNoCode, MakeServerErrorCode(61001)},
      {404, ErrorBody("NoSuchName"), MakeServerErrorCode(10000)},
      {410, ErrorBody("InvalidSessionKey"), MakeHttpErrorCode(50007)},
      {410, kNoCode, MakeHttpErrorCode(61001)},
      {410, "not xml", MakeHttpErrorCode(10009)},
      {500, kNoCode, MakeServerErrorCode(51000)},
      {500, ErrorBody("FileTooLarge"), MakeServerErrorCode(50004)},
      {500, "{\"errorCode\":\"FileTooLarge\"}", MakeServerErrorCode(10009)},
      {502, kNoCode, MakeServerErrorCode(61001)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    auto future = std::make_shared<TestFuture>();
    auto handle = NewHandle();
    {
      // The inner block drops the test's reference to the delegate before the checks. An outcome
      // the delegate failed to report would then show up as the cancelled error.
      auto delegate = std::make_shared<OrdinaryDelegate>(future);
      Play(delegate, handle, Answer{c.status, c.body});
    }
    ASSERT_TRUE(future->IsDone());
    // Equality of error codes includes the category, so a server 50007 and an HTTP 50007 differ;
    // the category name is printed because the values alone could look the same.
    EXPECT_EQ(future->GetError(), c.expected) << future->GetError().category().name();
    if (c.expected) {
      EXPECT_EQ(future->GetResult(), nullptr);
    } else {
      ASSERT_NE(future->GetResult(), nullptr);
      EXPECT_EQ(future->GetResult()->value, "v");
    }
    // Ordinary operations leave the extra result unset, on success as on failure.
    EXPECT_EQ(future->GetRetOp(), nullptr);
  }
}

// With proxy type 1 a status of 0 goes on to the body and yields the record; with 0 or 4 it is a
// failure, and a body without a code gives 61001.
TEST(DelegateRulesTest, StatusZeroIsAcceptedBehindAnHttpProxyOnly) {
  ScopedUserFolders folders;
  struct Case {
    int32_t proxyType;
    std::string body;
    std::error_code expected;
  };
  const Case cases[] = {
      {1, kOk, {}},
      {0, kNoCode, MakeServerErrorCode(61001)},
      {4, kNoCode, MakeServerErrorCode(61001)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proxyType);
    // The delegate reads setting.xml again, so the file decides.
    SettingOptionData::Get().Update([&](SettingOptions& o) { o.proxy_type = c.proxyType; });
    ASSERT_TRUE(SettingOptionData::Get().Save());
    // Memory now holds 2, which no row uses, so a row cannot pass just because its own value was
    // still there.
    SettingOptionData::Get().Update([](SettingOptions& o) { o.proxy_type = 2; });
    auto future = std::make_shared<TestFuture>();
    {
      auto delegate = std::make_shared<OrdinaryDelegate>(future);
      Play(delegate, NewHandle(), Answer{0, c.body});
    }
    EXPECT_EQ(future->GetError(), c.expected);
  }
  // The options outlive this test, so later tests must not inherit the last proxy type.
  SettingOptionData::Get().Update([](SettingOptions& o) { o.proxy_type = 0; });
}

// Without a code in the body, 404 and 500 keep their own number as an HTTP error, and 600 keeps it
// even with one. JSON under 403 is not XML, hence 10009, yet its errorCode still reaches the extra
// result's text. A 601 needs a positive number as waitingTime: 30 gives the 601 kind, while 0 or
// "soon" gives 10009 and the plain kind.
TEST(DelegateRulesTest, TransferOperationStatusAndErrorBodies) {
  struct Case {
    int status;
    std::string body;
    std::error_code expected;
    int retOpKind;
    int64_t waitingTime;
    std::string retOpText;
  };
  // The zero byte is added as a char because inside a literal it would end the std::string built
  // from it. Cut there, the second such row reads {"waitingTime":3 with no closing brace, so it
  // ends as 10009 and not as a wait of 3.
  const Case cases[] = {
      {200, kOk, {}, RetOpKind_Plain, 0, ""},
      {200, ErrorBody("UploadFileVerifyFailed"), MakeServerErrorCode(50009), RetOpKind_Plain, 0,
       ""},
      {403, ErrorBody("FileNotFound"), MakeHttpErrorCode(50014), RetOpKind_Plain, 0, ""},
      {403, "{\"errorCode\":\"UploadFileNotFound\"}", MakeHttpErrorCode(10009), RetOpKind_Plain,
       0, "UploadFileNotFound"},
      {404, kNoCode, MakeHttpErrorCode(404), RetOpKind_Plain, 0, ""},
      {500, kNoCode, MakeHttpErrorCode(500), RetOpKind_Plain, 0, ""},
      {601, "{\"waitingTime\":30}", MakeHttpErrorCode(601), RetOpKind_HttpCode601, 30, ""},
      {601, "{\"waitingTime\":0}", MakeServerErrorCode(10009), RetOpKind_Plain, 0, ""},
      {601, "{\"waitingTime\":\"soon\"}", MakeServerErrorCode(10009), RetOpKind_Plain, 0, ""},
      {601, "wait", MakeServerErrorCode(10009), RetOpKind_Plain, 0, ""},
      // A JSON answer ends at its first zero byte.
      {601, std::string("{\"waitingTime\":30}") + '\0' + "}", MakeHttpErrorCode(601), RetOpKind_HttpCode601, 30, ""},
      {601, std::string("{\"waitingTime\":3") + '\0' + "0}", MakeServerErrorCode(10009), RetOpKind_Plain, 0, ""},
      {403, std::string("{\"errorCode\":\"UploadFileNotFound\"}") + '\0', MakeHttpErrorCode(10009), RetOpKind_Plain,
       0, "UploadFileNotFound"},
      {600, ErrorBody("FileNotFound"), MakeHttpErrorCode(600), RetOpKind_Plain, 0, ""},
      {602, kNoCode, MakeHttpErrorCode(602), RetOpKind_Plain, 0, ""},
      {503, kNoCode, MakeServerErrorCode(61001), RetOpKind_Plain, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    auto future = std::make_shared<TestFuture>();
    auto handle = NewHandle();
    {
      auto delegate = std::make_shared<TransferDelegate>(future);
      Play(delegate, handle, Answer{c.status, c.body});
    }
    ASSERT_TRUE(future->IsDone());
    EXPECT_EQ(future->GetError(), c.expected) << future->GetError().category().name();
    auto retOp = future->GetRetOp();
    // Unlike the ordinary delegate, this one leaves an extra result for each row, the successful
    // one included.
    ASSERT_NE(retOp, nullptr);
    EXPECT_EQ(retOp->GetHttpStatus(), c.status);
    EXPECT_EQ(retOp->GetKind(), c.retOpKind);
    EXPECT_EQ(retOp->GetText(), c.retOpText);
    // The waiting time of the other rows is only a filler and is not compared.
    if (c.retOpKind == RetOpKind_HttpCode601) {
      EXPECT_EQ(static_cast<HttpCode601Ret&>(*retOp).waitingTime, c.waitingTime);
    }
    // One check for both directions: a record exists exactly when there is no error.
    EXPECT_EQ(future->GetResult() != nullptr, !c.expected);
  }
}

// DidFail is the only callback made, so it must complete the future by itself. A row that expects
// the cancelled error carries status 410, which shows that the status does not override a drop.
// For transfers, a 404 behind a transport error becomes 61003, while a 601 stays 601.
TEST(DelegateRulesTest, TransportFailures) {
  struct Case {
    const char* name;
    bool transfer;
    HttpResult failure;
    std::error_code expected;
  };
  const Case cases[] = {
      {"connect failed", false, {MakeHttpErrorCode(7), 0}, MakeServerErrorCode(61002)},
      {"inactivity", false, {MakeTxErrorCode(28), 100}, MakeServerErrorCode(61000)},
      {"dropped at scheduler stop", false, {std::error_code(42, std::generic_category()), 410},
       CancelledError()},
      {"transfer connect failed", true, {MakeHttpErrorCode(7), 0}, MakeServerErrorCode(61002)},
      {"transfer http error 404", true, {MakeHttpErrorCode(22), 404}, MakeHttpErrorCode(61003)},
      {"transfer 601", true, {MakeHttpErrorCode(56), 601}, MakeHttpErrorCode(601)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto future = std::make_shared<TestFuture>();
    std::shared_ptr<HttpRequestDelegate> delegate;
    if (c.transfer) {
      delegate = std::make_shared<TransferDelegate>(future);
    } else {
      delegate = std::make_shared<OrdinaryDelegate>(future);
    }
    delegate->DidFail(NewHandle(), c.failure);
    ASSERT_TRUE(future->IsDone());
    EXPECT_EQ(future->GetError(), c.expected);
    if (c.transfer) {
      ASSERT_NE(future->GetRetOp(), nullptr);
      // The status is recorded for failures too, as 0 when no answer arrived.
      EXPECT_EQ(future->GetRetOp()->GetHttpStatus(), c.failure.status);
    }
  }
}

TEST(DelegateRulesTest, CancelledOrStoppedRequestEndsCancelled) {
  // Cancelled: the transport reports a failure, which must read as cancelled.
  for (bool transfer : {false, true}) {
    SCOPED_TRACE(transfer ? "transfer" : "ordinary");
    auto future = std::make_shared<TestFuture>();
    std::shared_ptr<HttpRequestDelegate> delegate;
    if (transfer) {
      delegate = std::make_shared<TransferDelegate>(future);
    } else {
      delegate = std::make_shared<OrdinaryDelegate>(future);
    }
    auto handle = NewHandle();
    // Has to precede DidFail: the failure itself says 404, so only the state of the handle can
    // tell the delegate about the cancel.
    handle->Cancel();
    delegate->DidFail(handle, HttpResult{MakeHttpErrorCode(404), 404});
    EXPECT_EQ(future->GetError(), CancelledError());
  }
  {
    auto future = std::make_shared<TestFuture>();
    auto delegate = std::make_shared<OrdinaryDelegate>(future);
    delegate->DidStop(NewHandle(), HttpResult{});
    EXPECT_EQ(future->GetError(), CancelledError());
  }
  {
    // A delegate released without any outcome still completes its future.
    auto future = std::make_shared<TestFuture>();
    auto observer = std::make_shared<reqtest::CountingObserver>();
    // The future holds its observer weakly, so the local pointer must live until the delegate is
    // gone.
    future->SetObserver(observer);
    { auto delegate = std::make_shared<OrdinaryDelegate>(future); }
    EXPECT_TRUE(future->IsDone());
    EXPECT_EQ(future->GetError(), CancelledError());
    // The future was still pending when the observer was set, so the single call comes from the
    // delegate's destructor.
    EXPECT_EQ(observer->Calls(), 1);
  }
}

TEST(DelegateRulesTest, ParserThatThrowsEndsAsUnparsableBody) {
  // A parser reading a member with the wrong type through the JSON library
  // directly; the exception must not escape the worker thread.
  class RawJsonDelegate : public RequestDelegateBase {
   public:
    using RequestDelegateBase::RequestDelegateBase;
    std::error_code ParseResponse() override {
      Json::Value root;
      ParseJsonText(GetBody(), root);
      std::string text = root["data"].asString();  // throws for an object
      return std::error_code();
    }
  };
  for (bool transfer : {false, true}) {
    SCOPED_TRACE(transfer);
    auto future = std::make_shared<TestFuture>();
    std::shared_ptr<HttpRequestDelegate> delegate;
    if (transfer) {
      class RawTransfer : public HttpCodeRequestDelegateBase {
       public:
        using HttpCodeRequestDelegateBase::HttpCodeRequestDelegateBase;
        // asInt throws for an object just as asString does, so no error code is ever built here.
        std::error_code ParseResponse() override {
          Json::Value root;
          ParseJsonText(GetBody(), root);
          return std::error_code(root["data"].asInt(), std::generic_category());
        }
      };
      delegate = std::make_shared<RawTransfer>(future);
    } else {
      delegate = std::make_shared<RawJsonDelegate>(future);
    }
    EXPECT_NO_THROW(Play(delegate, NewHandle(), Answer{200, R"({"data":{"a":1}})"}));
    EXPECT_EQ(future->GetError(), MakeServerErrorCode(10009));
  }
}

TEST(DelegateRulesTest, LongAnswersAreLoggedByTheirHeadOnly) {
  // A body far longer than a log line, with multi-byte characters where the
  // logged part is cut: the line shows the head of the body, not nothing.
  ScopedLogCapture capture;
  ASSERT_TRUE(capture.Added());
  // The character takes three bytes in UTF-8, so shifts of 0, 1 and 2 put a cut at a fixed byte at
  // each position within it. The body is also over the limit when counted in characters, as a
  // third of kLogMaxText * 4 + 64 bytes still exceeds kLogMaxText.
  for (size_t pad : {size_t{0}, size_t{1}, size_t{2}}) {
    std::string body = "<result><value>v</value><pad>" + std::string(pad, ' ');
    while (body.size() < kLogMaxText * 4 + 64) body += "\xE4\xB8\xAD";  // 中
    body += "</pad></result>";
    auto future = std::make_shared<TestFuture>();
    Play(std::make_shared<OrdinaryDelegate>(future), NewHandle(), Answer{200, body});
    ASSERT_NE(future->GetResult(), nullptr);
    EXPECT_EQ(future->GetResult()->value, "v");
  }
  int bodies = 0;
  for (const std::wstring& line : capture.Lines()) {
    if (line.rfind(L"[DEBUG] Body:", 0) != 0) continue;
    ++bodies;
    // 28 is the 13 characters of "[DEBUG] Body:" plus the 15 of "<result><value>".
    EXPECT_EQ(line.substr(0, 28), L"[DEBUG] Body:<result><value>");
    EXPECT_GE(line.size(), kLogMaxText - 1);
    EXPECT_NE(line.find(L"中中中"), std::wstring::npos);
  }
  // One line for each shift; without this count, a log with no body line would skip the checks
  // above unnoticed.
  EXPECT_EQ(bodies, 3);
}
