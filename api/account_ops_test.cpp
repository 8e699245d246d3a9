/*
 * Tests the account, QR-code and family operations together with the operation catalogue and the
 * log masking, without a network. Parsers are called directly with XML or JSON, and delegates are
 * driven by reqtest::Play with a prepared Answer. Request tests run Execute against a
 * RecordingScheduler, examine the request it recorded and end it with reqtest::Respond. Most
 * checks are tables of cases, with SCOPED_TRACE naming the row that failed.
 */
#include "api/account_ops.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/catalogue.h"
#include "api/family.h"
#include "core/log_mask.h"
#include "api/qrcode.h"
#include "core/env.h"
#include "core/log.h"
#include "core/log_testcapture.h"
#include "core/strutil.h"
#include "core/test_tempdir.h"
#include "core/xmlconfig.h"
#include "net/error.h"
#include "net/request_test_support.h"
#include "net/session.h"

using namespace eRestAPI;
using reqtest::Answer;
using reqtest::RecordingScheduler;

namespace {

// Lets the expected keys and signatures follow the configuration present in the test run instead
// of fixed texts.
std::string ConfigValue(const wchar_t* id) {
  std::wstring value;
  GetXmlConfigString(value, id, L"transfercfg.xml");
  return WideToUtf8(value);
}

// The load result is dropped, so this helper suits well-formed text only. Bodies that are not XML
// are tested through the delegates, which do their own parsing.
pugi::xml_document Xml(const std::string& text) {
  pugi::xml_document doc;
  doc.load_string(text.c_str());
  return doc;
}

}  // namespace

// Runs every body through both sign-in parsers, since they are meant to treat the session element
// alike.
TEST(SignInParseTest, UserSessionAnswers) {
  struct Case {
    const char* name;
    std::string body;
    std::error_code expected;
    int32_t keepAlive, diffSpan, infoSpan;
  };
  // Left open on purpose: each row appends its own elements and the closing tag.
  const std::string full =
      "<userSession><loginName>demo</loginName><sessionKey>K</sessionKey>"
      "<sessionSecret>S</sessionSecret>";
  // In the first row keepAlive 0 becomes 1000 and the two missing spans become 60 and 600. In the
  // second " -5", "+30" and "12abc" read as -5, 30 and 12, so a leading blank, a sign and trailing
  // letters are all accepted.
  const Case cases[] = {
      {"zero and missing intervals take their defaults",
       full + "<keepAlive>0</keepAlive><eAccessToken>T</eAccessToken></userSession>", {}, 1000, 60,
       600},
      {"given intervals stay, negative ones included",
       full + "<keepAlive> -5</keepAlive><getFileDiffSpan>+30</getFileDiffSpan>"
              "<getUserInfoSpan>12abc</getUserInfoSpan></userSession>",
       {}, -5, 30, 12},
      {"non-numeric interval reads as 0",
       full + "<keepAlive>soon</keepAlive></userSession>", {}, 1000, 60, 600},
      {"empty secret", "<userSession><loginName>d</loginName><sessionKey>K</sessionKey>"
                       "<sessionSecret/></userSession>",
       MakeServerErrorCode(10009), 0, 0, 0},
      {"other root", "<session><loginName>d</loginName></session>", MakeServerErrorCode(10009), 0, 0,
       0},
      {"error body", "<error><code>InvalidPassword</code><message>wrong</message></error>",
       MakeServerErrorCode(ND_ERR_INVALID_PASSWORD), 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NDRESPAR_LOGIN login;
    // Comparing error codes compares the category as well as the number, so success has to be a
    // default std::error_code and not a 0 in the server category.
    EXPECT_EQ(ParseOVLoginResponse(login, Xml(c.body)), c.expected);
    NDRESPAR_LOGINBYOPENKORVACCESSTOKEN token;
    EXPECT_EQ(ParseCloginByOpenKorvAccessTokenResponse(token, Xml(c.body)), c.expected);
    // The zeros in the failing rows are only fillers and are never compared.
    if (!c.expected) {
      EXPECT_EQ(login.loginName, "demo");
      EXPECT_EQ(login.sessionKey, "K");
      EXPECT_EQ(login.sessionSecret, "S");
      EXPECT_EQ(login.keepAlive, c.keepAlive);
      EXPECT_EQ(login.getFileDiffSpan, c.diffSpan);
      EXPECT_EQ(login.getUserInfoSpan, c.infoSpan);
      EXPECT_EQ(token.keepAlive, c.keepAlive);
      EXPECT_EQ(token.getUserInfoSpan, c.infoSpan);
    }
  }
  NDRESPAR_LOGIN login;
  // The access token is checked apart from the table because only the password sign-in's record
  // has that field.
  ASSERT_FALSE(ParseOVLoginResponse(
      login, Xml(full + "<eAccessToken>T</eAccessToken></userSession>")));
  EXPECT_EQ(login.eAccessToken, "T");
  NDRESPAR_LOGIN error;
  // The service's message has to remain in the record although the parse fails, so that a caller
  // can show it.
  ParseOVLoginResponse(error, Xml("<error><code>InvalidPassword</code><message>wrong</message></error>"));
  EXPECT_EQ(error.message, "wrong");
}

// Checks the step after parsing: a future holds a record exactly when it has no error.
TEST(SignInParseTest, DelegatesStoreRecordsOnlyOnSuccess) {
  struct Case {
    std::string body;
    int status;
    std::error_code expected;
  };
  // The row with status 400 expects the error named in the body, so the body's code takes
  // precedence over the bare status. An empty userSession is well-formed XML but still fails with
  // 10009 for want of its three texts.
  const Case cases[] = {
      {"<userSession><loginName>a</loginName><sessionKey>k</sessionKey>"
       "<sessionSecret>s</sessionSecret></userSession>",
       200, {}},
      {"not xml <", 200, MakeServerErrorCode(10009)},
      {"", 200, MakeServerErrorCode(10009)},
      {"<error><code>NoSuchUser</code></error>", 400, MakeServerErrorCode(ND_ERR_NO_SUCH_USER)},
      {"<userSession/>", 200, MakeServerErrorCode(10009)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto future = std::make_shared<LoginFuture>();
    reqtest::Play(std::make_shared<OVLoginDelegate>(future), nullptr, Answer{c.status, c.body});
    EXPECT_EQ(future->GetError(), c.expected);
    // The comparison works in both directions: a record beside an error fails the test just as a
    // missing record does.
    EXPECT_EQ(future->GetResult() != nullptr, !c.expected);
    auto tokenFuture = std::make_shared<LoginByAccessTokenFuture>();
    reqtest::Play(std::make_shared<CloginByOpenKorvAccessTokenDelegate>(tokenFuture), nullptr,
                  Answer{c.status, c.body});
    EXPECT_EQ(tokenFuture->GetError(), c.expected);
  }
  // The sign-out reads nothing of the body.
  auto logout = std::make_shared<LogoutFuture>();
  // The body would not parse as XML, so success here shows that the sign-out delegate never tries.
  reqtest::Play(std::make_shared<OVLogoutDelegate>(logout), nullptr, Answer{200, "garbage <"});
  EXPECT_FALSE(logout->GetError());
  EXPECT_EQ(logout->GetResult(), nullptr);
}

// Covers the lenient XML parsers first and then the stricter JSON one.
TEST(AccountParseTest, UserInfoAndReports) {
  NDRESPAR_GETUSERINFOEXT only;
  EXPECT_FALSE(ParseGetUserInfoExtResponse(only, Xml("<userExt><nickname>N</nickname></userExt>")));
  EXPECT_EQ(only.info.nickname, "N");
  EXPECT_EQ(only.info.loginName, "");
  NDRESPAR_GETUSERINFOEXT other;
  // The wrong root element still counts as success and only leaves the fields empty, unlike the
  // sign-in answers, which have required fields.
  EXPECT_FALSE(ParseGetUserInfoExtResponse(other, Xml("<profile><nickname>N</nickname></profile>")));
  EXPECT_EQ(other.info.nickname, "");

  NDRESPAR_USERACTIONREPORT action;
  // 9000000000 is larger than 32 bits can hold, so it shows that the interval stays 64 bits wide.
  // The "x" reads as 0 without making the answer fail.
  EXPECT_FALSE(ParseUserActionReportResponse(
      action, Xml("<reportResponse><reportSwitch>1</reportSwitch>"
                  "<dataReportingInterval> 9000000000</dataReportingInterval>"
                  "<speedSampleInterval>x</speedSampleInterval></reportResponse>")));
  EXPECT_EQ(action.reportSwitch, 1);
  EXPECT_EQ(action.dataReportingInterval, 9000000000LL);
  EXPECT_EQ(action.speedSampleInterval, 0);

  struct Case {
    std::string body;
    std::error_code expected;
    int32_t reportSwitch;
    int64_t interval;
  };
  // An empty object and a null member give 0, and true is accepted as 1. A text, an array or a
  // number too big for 32 bits makes the whole answer fail. 4294967296 is 2 to the power 32, which
  // would turn into 0 if it were merely cut down.
  const Case cases[] = {
      {"{}", {}, 0, 0},
      {R"({"reportSwitch":1,"dataReportingInterval":9000000000,"speedSampleInterval":null})", {}, 1,
       9000000000LL},
      {R"({"reportSwitch":true})", {}, 1, 0},
      {R"({"errorCode":"InternalError","errorMsg":"down"})", MakeServerErrorCode(ND_ERR_INTERNAL), 0,
       0},
      {R"({"reportSwitch":"on"})", MakeServerErrorCode(10009), 0, 0},
      {R"({"dataReportingInterval":[1]})", MakeServerErrorCode(10009), 0, 0},
      {R"([1,2])", MakeServerErrorCode(10009), 0, 0},
      {R"({"reportSwitch":4294967296})", MakeServerErrorCode(10009), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto future = std::make_shared<FileTransferReportFuture>();
    reqtest::Play(std::make_shared<FileTransferReportDelegate>(future), nullptr, Answer{200, c.body});
    EXPECT_EQ(future->GetError(), c.expected);
    auto result = future->GetResult();
    // Has to be an ASSERT, as it also settles whether the result may be used below.
    ASSERT_EQ(result != nullptr, !c.expected);
    if (result) {
      EXPECT_EQ(result->reportSwitch, c.reportSwitch);
      EXPECT_EQ(result->dataReportingInterval, c.interval);
    }
  }
}

// Feeds each body to both delegates. Every good body holds the fields of both answers, so one row
// can state two expected errors.
TEST(QrCodeParseTest, ResultValues) {
  struct Case {
    std::string body;
    std::error_code uuidError;
    std::error_code loginError;
  };
  // A missing result counts as 0, and 0.7 is cut to 0, but the text "0" is a shape error. The two
  // delegates part ways at -1: the uuid request passes the number on as a server error, while the
  // login result reports kQrCodeNotConfirmed, the state in which a caller may ask again.
  const Case cases[] = {
      {R"({"result":0,"uuid":"U1","accessToken":"A","expiresIn":7200})", {}, {}},
      {R"({"uuid":"U1","accessToken":"A","expiresIn":7200})", {}, {}},
      // The answer ends at its first zero byte.
      {std::string(R"({"result":0,"uuid":"U1","accessToken":"A","expiresIn":7200})") + '\0' + "}x", {}, {}},
      {R"({"result":-1})", MakeServerErrorCode(-1), MakeServerErrorCode(kQrCodeNotConfirmed)},
      {R"({"result":50041,"msg":"expired"})", MakeServerErrorCode(50041), MakeServerErrorCode(50041)},
      {R"({"result":0.7,"uuid":"U1","accessToken":"A","expiresIn":7200})", {}, {}},
      {R"({"result":"0"})", MakeServerErrorCode(10009), MakeServerErrorCode(10009)},
      {R"({"result":0,"uuid":{},"accessToken":[],"expiresIn":"x"})", MakeServerErrorCode(10009),
       MakeServerErrorCode(10009)},
      {"[0]", MakeServerErrorCode(10009), MakeServerErrorCode(10009)},
      {"not json", MakeServerErrorCode(10009), MakeServerErrorCode(10009)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto uuid = std::make_shared<QrCodeUuidFuture>();
    reqtest::Play(std::make_shared<CgetKorvQrCodeUUIDDelegate>(uuid), nullptr, Answer{200, c.body});
    EXPECT_EQ(uuid->GetError(), c.uuidError);
    auto login = std::make_shared<QrCodeLoginResultFuture>();
    reqtest::Play(std::make_shared<CKorvqrcodeLoginResultDelegate>(login), nullptr,
                  Answer{200, c.body});
    EXPECT_EQ(login->GetError(), c.loginError);
    if (!c.uuidError) {
      // Stops the test when there is no result, because the next line would follow a null pointer.
      ASSERT_NE(uuid->GetResult(), nullptr);
      EXPECT_EQ(uuid->GetResult()->uuid, "U1");
    } else {
      EXPECT_EQ(uuid->GetResult(), nullptr);
    }
    if (!c.loginError) {
      ASSERT_NE(login->GetResult(), nullptr);
      EXPECT_EQ(login->GetResult()->accessToken, "A");
      EXPECT_EQ(login->GetResult()->expiresIn, 7200);
    } else {
      EXPECT_EQ(login->GetResult(), nullptr);
    }
  }
  // A uuid answer without anything counts as result 0 with an empty uuid.
  NDRESPAR_GETQRCODEUUID empty;
  Json::Value root(Json::objectValue);
  // Calls the parser directly with an empty object. An empty uuid is accepted here, so a caller
  // has to check the text before using it.
  EXPECT_FALSE(ParseCgetKorvQrCodeUUIDResponse(empty, root));
  EXPECT_EQ(empty.uuid, "");
}

// Goes through the family answers one parser at a time, from the lenient list to the folder answer
// with its required fields.
TEST(FamilyParseTest, Answers) {
  // The second entry is named "anything" to show that the parser takes each child of the root as a
  // family, whatever its name.
  FM_NDRESPAR_LISTFAMILY list;
  ASSERT_FALSE(ParseCListFamilyResponse(
      list, Xml("<familyListResponse>"
                "<family><familyId>1</familyId><remarkName>A</remarkName><userRole>2</userRole>"
                "<count>3</count><type>1</type><createTime>c</createTime><expireTime>e</expireTime>"
                "</family>"
                "<anything><familyId>2</familyId><useFlag>0</useFlag></anything>"
                "</familyListResponse>")));
  // Guards the front() and back() calls below, which are undefined on an empty list.
  ASSERT_EQ(list.list->size(), 2u);
  const FAMILYBASE_INFO& first = *list.list->front();
  EXPECT_EQ(first.familyId, "1");
  EXPECT_EQ(first.remarkName, "A");
  EXPECT_EQ(first.userRole, 2);
  EXPECT_EQ(first.count, 3);
  EXPECT_EQ(first.createTime, "c");
  EXPECT_EQ(first.expireTime, "e");
  // The first entry has no useFlag and must come out as 1; the second sends 0 explicitly and must
  // keep it.
  EXPECT_EQ(first.useFlag, 1);
  EXPECT_EQ(list.list->back()->familyId, "2");
  EXPECT_EQ(list.list->back()->useFlag, 0);

  // An unexpected root gives an empty list, not an error, and the list pointer is still set.
  FM_NDRESPAR_LISTFAMILY none;
  EXPECT_FALSE(ParseCListFamilyResponse(none, Xml("<other/>")));
  EXPECT_TRUE(none.list->empty());

  // The space sent is 2 to the power 32 plus 1, so 1 remains after narrowing. Negative numbers
  // such as the price of -2 pass through.
  FM_NDRESPAR_GETFAMILYINFO info;
  ASSERT_FALSE(ParseCFMGetFamlyInfoResponse(
      info, Xml("<familyInfo><familyId>9</familyId><space>4294967297</space>"
                "<price>-2</price></familyInfo>")));
  EXPECT_EQ(info.familyId, "9");
  EXPECT_EQ(info.space, 1);  // low 32 bits
  EXPECT_EQ(info.price, -2);

  // This record keeps userRole as text, while the family list holds it as a number. The userId
  // does not fit 32 bits and must arrive whole.
  FM_NDRESPAR_GETMEMBERINFO member;
  ASSERT_FALSE(ParseGetMemberInfoResponse(
      member, Xml("<memberInfo><userRole>2</userRole><userId>12345678901</userId></memberInfo>")));
  EXPECT_EQ(member.userRole, "2");
  EXPECT_EQ(member.userId, 12345678901LL);

  struct Case {
    std::string body;
    std::error_code expected;
  };
  // A created folder needs both an id and a name, and an empty name counts as missing. The
  // service's error body is recognised before those checks, so it yields its own code and not
  // 10009.
  const Case cases[] = {
      {"<folder><id>5</id><name>n</name><parentId>1</parentId><rev>7</rev>"
       "<createDate>d</createDate></folder>",
       {}},
      {"<folder><id>5</id><name></name></folder>", MakeServerErrorCode(10009)},
      {"<folder><name>n</name></folder>", MakeServerErrorCode(10009)},
      {"<other/>", MakeServerErrorCode(10009)},
      {"<error><code>FileAlreadyExists</code></error>", MakeServerErrorCode(ND_ERR_ALREADY_EXISTS)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    FM_NDRESPAR_CREATEFOLDER folder;
    EXPECT_EQ(ParseCFMCreateFolderResponse(folder, Xml(c.body)), c.expected);
    if (!c.expected) {
      EXPECT_EQ(folder.folder.id, "5");
      EXPECT_EQ(folder.folder.parentFolderId, "1");
      EXPECT_EQ(folder.folder.rev, 7);
      EXPECT_EQ(folder.folder.createDate, "d");
      // The body has no such element, so this value comes from the record or its parser.
      EXPECT_EQ(folder.folder.kind, 1);
    }
  }
}

// Ties three places together: the ids in the headers, the records that carry them and the
// catalogue's rows. A record built with the wrong constant shows up here.
TEST(CatalogueTest, RecordsCarryTheirOperationIds) {
  struct Case {
    const char* requestClass;
    int32_t param;
    int32_t result;
  };
  // The records are temporaries, built only to read the opId their constructors set.
  const Case cases[] = {
      {"OVLogin", NDREQPAR_LOGIN().opId, NDRESPAR_LOGIN().opId},
      {"OVLogout", NDREQPAR_LOGOUT().opId, NDRESPAR_LOGOUT().opId},
      {"CloginByOpenKorvAccessToken", NDREQPAR_LOGINBYOPENKORVACCESSTOKEN().opId,
       NDRESPAR_LOGINBYOPENKORVACCESSTOKEN().opId},
      {"CgetKorvQrCodeUUID", NDREQPAR_GETQRCODEUUID().opId, NDRESPAR_GETQRCODEUUID().opId},
      {"CgenerateKorvQrcodeImg", NDREQPAR_GENERATEQRCODEIMG().opId,
       NDRESPAR_GENERATEQRCODEIMG().opId},
      {"CKorvqrcodeLoginResult", NDREQPAR_QRCODELOGINRESULT().opId,
       NDRESPAR_QRCODELOGINRESULT().opId},
      {"GetUserInfoExt", NDREQPAR_GETUSERINFOEXT().opId, NDRESPAR_GETUSERINFOEXT().opId},
      {"UserActionReport", NDREQPAR_USERACTIONREPORT().opId, NDRESPAR_USERACTIONREPORT().opId},
      {"FileTransferReport", NDREQPAR_FILETRANSFERREPORT().opId,
       NDRESPAR_FILETRANSFERREPORT().opId},
      {"CListFamily", FM_NDREQPAR_LISTFAMILY().opId, FM_NDRESPAR_LISTFAMILY().opId},
      {"CFMGetFamlyInfo", FM_NDREQPAR_GETFAMILYINFO().opId, FM_NDRESPAR_GETFAMILYINFO().opId},
      {"GetMemberInfo", FM_NDREQPAR_GETMEMBERINFO().opId, FM_NDRESPAR_GETMEMBERINFO().opId},
      {"CFMCreateFolder", FM_NDREQPAR_CREATEFOLDER().opId, FM_NDRESPAR_CREATEFOLDER().opId},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requestClass);
    const ServiceOperationInfo* info = FindServiceOperation(c.requestClass);
    // An unknown class name gives a null pointer, so the test must stop before the ids are read.
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->paramOpId, c.param);
    EXPECT_EQ(info->resultOpId, c.result);
  }
  // The id set of the catalogue, and its one pair of different ids.
  const int32_t ids[] = {1,  4,  13, 14, 15, 16, 17, 19,  20,  21,  22,  28,  37,  38,
                         39, 47, 48, 49, 50, 59, 92, 93,  95,  97,  98,  99,  100, 101,
                         102, 103, 104, 105, 106, 114, 117, 119, 121, 122, 123};
  // Works in one direction: every listed id must be known. An id added to the catalogue but not to
  // this list goes unnoticed, so extend the list along with the catalogue.
  for (int32_t id : ids) {
    EXPECT_TRUE(IsKnownOperationId(id)) << id;
  }
  EXPECT_FALSE(IsKnownOperationId(2));
  const ServiceOperationInfo* small = FindServiceOperation("CFMGetUploadSmallFileUrl");
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->paramOpId, 100);
  EXPECT_EQ(small->resultOpId, 95);
  // The two reports share a path and differ in their answers.
  EXPECT_STREQ(FindServiceOperation("UserActionReport")->path,
               FindServiceOperation("FileTransferReport")->path);
  EXPECT_EQ(FindServiceOperation("UserActionReport")->answer, AnswerKind::Xml);
  EXPECT_EQ(FindServiceOperation("FileTransferReport")->answer, AnswerKind::Json);
  // An unknown name must give null and not some default row.
  EXPECT_EQ(FindServiceOperation("NoSuchRequest"), nullptr);
}

// Checks that masking hides the whole value of a named item and leaves everything else in the text
// as it was.
TEST(LogMaskTest, CredentialsAreHidden) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The %26 inside the first password is an encoded "&" and does not end the value. Names must
  // match in full, so mypassword keeps its value, and a password item without "=" has nothing to
  // hide.
  const Case queries[] = {
      {"https://h/p?loginName=a&password=se%26cret&v=1", "https://h/p?loginName=a&password=***&v=1"},
      {"https://h/p?password=x", "https://h/p?password=***"},
      {"https://h/p?mypassword=x&password", "https://h/p?mypassword=x&password"},
      {"https://h/p", "https://h/p"},
  };
  for (const Case& c : queries) {
    EXPECT_EQ(MaskQueryItems(c.in, {"password"}), c.out);
  }
  // Attributes stay, longer names such as sessionSecretX are left alone and an empty element is
  // not changed. A value whose closing tag is missing is hidden up to the end of the text, so a
  // truncated answer does not show its secret.
  const Case xml[] = {
      {"<a><sessionSecret>S</sessionSecret><sessionSecretX>v</sessionSecretX></a>",
       "<a><sessionSecret>***</sessionSecret><sessionSecretX>v</sessionSecretX></a>"},
      {"<sessionSecret a=\"1\">S1</sessionSecret><sessionSecret>S2</sessionSecret>",
       "<sessionSecret a=\"1\">***</sessionSecret><sessionSecret>***</sessionSecret>"},
      {"<sessionSecret/><sessionSecret>open", "<sessionSecret/><sessionSecret>***"},
  };
  for (const Case& c : xml) {
    EXPECT_EQ(MaskXmlElements(c.in, {"sessionSecret"}), c.out);
  }
  // An escaped quote does not end the value, and a number is replaced by a quoted mask. The name
  // also appears as a plain value in the third row, where it must not be taken for a member. An
  // unterminated text is hidden to its end and gets a closing quote.
  const Case json[] = {
      {R"({"accessToken":"a\"b","x":1})", R"({"accessToken":"***","x":1})"},
      {R"({"accessToken" : 12345})", R"({"accessToken" : "***"})"},
      {R"({"note":"accessToken","accessToken":"t"})", R"({"note":"accessToken","accessToken":"***"})"},
      {R"({"accessToken":"unterminated)", R"({"accessToken":"***")"},
  };
  for (const Case& c : json) {
    EXPECT_EQ(MaskJsonMembers(c.in, {"accessToken"}), c.out);
  }
}

// Gives each test a scheduler of its own, so the request counts passed to WaitFor begin at 1.
class SignInRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops hosts cached by an earlier test, so the expected and the sent addresses start from the
    // same state.
    ResetServiceHostCache();
    scheduler_ = std::make_shared<RecordingScheduler>();
  }
  std::shared_ptr<RecordingScheduler> scheduler_;
};

// Plays a password sign-in and then a token sign-in with the token it returned, and at the end
// searches the log of both for secrets.
TEST_F(SignInRequestTest, CredentialsAreEncodedOnTheWireAndMaskedInTheLog) {
  // Must exist before the first Execute, or the request lines would not be captured.
  ScopedLogCapture log;
  // The texts hold a blank, "+", "&" and a letter outside ASCII. A blank becomes "+", a real "+"
  // becomes %2b, and "ä" becomes its two UTF-8 bytes, %c3%a4.
  auto request = std::make_shared<OVLogin>("a b+c&d", "pä&ss word", "1.2.3.4");
  request->SetHttpScheduleManager(scheduler_);
  auto future = request->Execute();
  ASSERT_TRUE(scheduler_->WaitFor(1));
  auto http = scheduler_->Last()->GetRequest();
  const std::string url = http->GetUrl();
  EXPECT_EQ(http->GetMethod(), HttpRequest::GET);
  // An rfind that starts at position 0 and returns 0 means "begins with". The comparison stops at
  // clientSn= because the value after it depends on the machine.
  EXPECT_EQ(url.rfind(GetOrvaneApiSslHost() + "/userLogin.action?loginName=a+b%2bc%26d"
                                              "&password=p%c3%a4%26ss+word&clientType=FAMILY_PC"
                                              "&version=1.2.3.4&clientSn=",
                      0),
            0u)
      << url;
  // OVLogin does not write this item itself; it is added on the way to the scheduler.
  EXPECT_NE(url.find("&rand="), std::string::npos);
  // A sign-in has no session yet, so the session header must be absent.
  EXPECT_FALSE(http->GetHeaders().HasHeader("SessionKey"));
  EXPECT_EQ(request->Record().clientType, "FAMILY_PC");

  reqtest::Respond(scheduler_->Last(),
                   Answer{200, "<userSession><loginName>u</loginName><sessionKey>KEY1</sessionKey>"
                               "<sessionSecret>TOPSECRET</sessionSecret>"
                               "<eAccessToken>TOKEN123</eAccessToken></userSession>"});
  ASSERT_TRUE(future->IsDone());
  ASSERT_NE(future->GetResult(), nullptr);
  EXPECT_EQ(future->GetResult()->sessionSecret, "TOPSECRET");

  // The access-token sign-in with the token of that answer.
  auto token = std::make_shared<CloginByOpenKorvAccessToken>("1700000000000", "TOKEN123", "1.2.3.4");
  // Uses the same scheduler again, which is why the next wait asks for 2 requests.
  token->SetHttpScheduleManager(scheduler_);
  auto tokenFuture = token->Execute();
  ASSERT_TRUE(scheduler_->WaitFor(2));
  auto tokenHttp = scheduler_->Last()->GetRequest();
  EXPECT_NE(tokenHttp->GetUrl().find("?eKorvAccessToken=TOKEN123&timeStamp=1700000000000&"),
            std::string::npos);
  EXPECT_EQ(tokenHttp->GetHeader("Timestamp"), "1700000000000");
  reqtest::Respond(scheduler_->Last(),
                   Answer{200, "<userSession><loginName>u</loginName><sessionKey>KEY2</sessionKey>"
                               "<sessionSecret>OTHERSECRET</sessionSecret></userSession>"});
  EXPECT_FALSE(tokenFuture->GetError());

  const std::string text = log.Text();
  // These three checks prove that the requests were logged at all. Without them the loop below
  // would also pass on an empty log.
  EXPECT_NE(text.find("OVLogin Request Url:"), std::string::npos);
  EXPECT_NE(text.find("password=***"), std::string::npos);
  EXPECT_NE(text.find("eKorvAccessToken=***"), std::string::npos);
  // The password is searched for in two forms, as typed and as encoded in the query, since either
  // would give it away.
  for (const char* secret : {"p%c3%a4%26ss", "pä&ss", "TOPSECRET", "TOKEN123", "OTHERSECRET"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
  }
}

// Looks at the token sign-in alone: how the token is encoded and where the time stamp goes.
TEST_F(SignInRequestTest, AccessTokenRequestShape) {
  struct Case {
    const char* token;
    const char* expectedItem;
  };
  // The second token holds the characters that would break a query if sent raw. The "&" at the end
  // of the expected text shows that the value ends there and another item follows.
  const Case cases[] = {
      {"plain", "eKorvAccessToken=plain&"},
      {"a+b/c=&d", "eKorvAccessToken=a%2bb%2fc%3d%26d&"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    // The blank in the time stamp makes the two forms differ: the query must carry 17+00, while
    // the header and the record keep "17 00".
    auto request = std::make_shared<CloginByOpenKorvAccessToken>("17 00", c.token, "1.0.0.1");
    request->SetHttpScheduleManager(scheduler_);
    request->Execute();
    auto http = scheduler_->Last()->GetRequest();
    EXPECT_NE(http->GetUrl().find(c.expectedItem), std::string::npos) << http->GetUrl();
    EXPECT_NE(http->GetUrl().find("&timeStamp=17+00&"), std::string::npos);
    EXPECT_EQ(http->GetHeader("Timestamp"), "17 00");
    EXPECT_EQ(request->Record().Timestamp, "17 00");
    // The signature covers what the configuration supplies; empty without a
    // key or secret.
    const NDREQPAR_LOGINBYOPENKORVACCESSTOKEN& r = request->Record();
    // Rebuilds the signature from the bare path and the unencoded time stamp. It would differ if
    // Execute signed the whole address or the encoded text.
    EXPECT_EQ(r.AppSignature, MakeAppSignature(r.AppKey, ConfigValue(L"Secret"), "GET",
                                               CloginByOpenKorvAccessToken::kPath, "17 00"));
    EXPECT_EQ(http->GetHeader("AppSignature"), r.AppSignature);
    EXPECT_TRUE(http->GetHeaders().HasHeader("appKey"));
    reqtest::Respond(scheduler_->Last(), Answer{500, ""});  // ends the request
  }
}

TEST_F(SignInRequestTest, OpenPlatformRequestsAreSignedAndEnciphered) {
  // The enciphered parameters are ordered by name whatever the order given,
  // and the sign covers them but not the time stamp on its own.
  OpenPlatformQuery a = BuildOpenPlatformQuery("app", "FAMILY_PC",
                                               {{"uuid", "U"}, {"timeStamp", "1"}}, "secret");
  // The parameters were handed over in the opposite order above, so equal results show that they
  // were sorted.
  EXPECT_EQ(a.paras, EncryptParamsHex({{"timeStamp", "1"}, {"uuid", "U"}}, "secret"));
  // The signature is made over the enciphered parameters, so those have to be ready before it is
  // computed.
  EXPECT_EQ(a.sign, MakeHmacSignatureUpper("app", "FAMILY_PC", "json", "v1.3", a.paras, "secret"));
  EXPECT_EQ(a.query, "?appId=app&clientType=FAMILY_PC&format=json&version=v1.3&paras=" + a.paras +
                         "&sign=" + a.sign);
  // Without a secret the parameters are not sent at all.
  OpenPlatformQuery plain = BuildOpenPlatformQuery("app", "FAMILY_PC", {{"uuid", "U"}}, "");
  // The clear parameter must not take the place of the enciphered one, which is why the query is
  // also searched for "uuid".
  EXPECT_EQ(plain.paras, "");
  EXPECT_EQ(plain.query.find("uuid"), std::string::npos);

  struct Case {
    const char* name;
    std::function<void()> execute;
    const char* path;
    int32_t method;
  };
  // Only an argument for the picture request; this test never looks at a file there.
  const std::string picture =
      (std::filesystem::temp_directory_path() / "lumora-unused-qr.jpeg").string();
  // The lambdas hold references to the fixture and to picture, so they may run only inside this
  // test.
  const Case cases[] = {
      {"uuid",
       [&] {
         auto r = std::make_shared<CgetKorvQrCodeUUID>("5", "1.2.3.4", "FAMILY_PC%2f1", "1");
         r->SetHttpScheduleManager(scheduler_);
         r->Execute();
       },
       CgetKorvQrCodeUUID::kPath, HttpRequest::POST},
      {"picture",
       [&] {
         auto r = std::make_shared<CgenerateKorvQrcodeImg>(Utf8ToWide(picture), "5", "U", "1");
         r->SetHttpScheduleManager(scheduler_);
         r->Execute();
       },
       CgenerateKorvQrcodeImg::kPath, HttpRequest::GET},
      {"result",
       [&] {
         auto r = std::make_shared<CKorvqrcodeLoginResult>("5", "U", "1");
         r->SetHttpScheduleManager(scheduler_);
         r->Execute();
       },
       CKorvqrcodeLoginResult::kPath, HttpRequest::POST},
  };
  // The rows share one scheduler, so the expected count grows by one with each: 1, 2, 3.
  size_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.execute();
    ASSERT_TRUE(scheduler_->WaitFor(++n));
    auto http = scheduler_->Last()->GetRequest();
    EXPECT_EQ(http->GetMethod(), c.method);
    const std::string url = http->GetUrl();
    EXPECT_EQ(url.rfind(GetApiKorvHost() + c.path + "?appId=", 0), 0u) << url;
    // Unlike the sign-ins above, these addresses carry no rand item. The time stamp may appear in
    // the header but not in clear in the query.
    EXPECT_EQ(url.find("rand="), std::string::npos);
    EXPECT_EQ(url.find("timeStamp"), std::string::npos);
    EXPECT_EQ(http->GetHeader("Timestamp"), "5");
    EXPECT_EQ(http->GetHeader("appKey"), ConfigValue(L"opa_vyc_app_id"));
    EXPECT_NE(url.find("&sign=" + http->GetHeader("AppSignature")), std::string::npos);
    // Also secures the check before it: with an empty header that search would look for "&sign="
    // alone and find it every time.
    EXPECT_EQ(http->GetHeader("AppSignature").size(), 40u);
    reqtest::Respond(scheduler_->Last(), Answer{500, ""});
  }
}

TEST(QrCodePictureTest, ThePictureFileHoldsTheBytesReceived) {
  TestTempDir dir;
  // The zero bytes are appended as separate strings because a literal converted to std::string
  // ends at its first zero. They catch code that treats the body as C text.
  std::string bytes = "\xFF\xD8\xFF";
  bytes += std::string(1, '\0') + "jpeg" + std::string(1, '\0') + "body";  // zero bytes inside
  struct Case {
    const char* name;
    std::filesystem::path path;
    std::string body;
    bool ok;
  };
  // Besides the good case there are two kinds of failure: nothing was received, or the target
  // folder does not exist. The delegate is not expected to create the folder.
  const Case cases[] = {
      {"written", dir.path() / "QrCodeImage.jpeg", bytes, true},
      {"empty body", dir.path() / "empty.jpeg", "", false},
      {"folder missing", dir.path() / "missing" / "QrCodeImage.jpeg", bytes, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto future = std::make_shared<QrCodeImageFuture>();
    // The delegate is given the target path along with the future, because the picture goes to the
    // file and the future's result stays null even on success.
    reqtest::Play(std::make_shared<CgenerateKorvQrcodeImgDelegate>(future, c.path.wstring()), nullptr,
                  Answer{200, c.body});
    ASSERT_TRUE(future->IsDone());
    EXPECT_EQ(!future->GetError(), c.ok);
    EXPECT_EQ(future->GetResult(), nullptr);
    if (c.ok) {
      // Binary mode keeps line endings from being translated on Windows, which would change the
      // bytes being compared.
      std::ifstream in(c.path, std::ios::binary);
      std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(got, c.body);
    } else {
      // A failed download must leave no file behind, not even an empty one.
      EXPECT_FALSE(std::filesystem::exists(c.path));
    }
  }
  // An empty body is a malformed answer; a file that cannot be written is a
  // transfer-category error.
  auto empty = std::make_shared<QrCodeImageFuture>();
  reqtest::Play(std::make_shared<CgenerateKorvQrcodeImgDelegate>(empty, (dir.path() / "e").wstring()),
                nullptr, Answer{200, ""});
  EXPECT_EQ(empty->GetError(), MakeServerErrorCode(10009));
  auto missing = std::make_shared<QrCodeImageFuture>();
  reqtest::Play(std::make_shared<CgenerateKorvQrcodeImgDelegate>(
                    missing, (dir.path() / "no" / "such").wstring()),
                nullptr, Answer{200, "x"});
  // Compares the category by address, as each category is a single object, and leaves the error
  // number open.
  EXPECT_EQ(&missing->GetError().category(), &GetTxErrCategory());
}

// Puts the session-based requests through the same two runs: one with a valid session, where the
// request sent is examined, and one with an expired session, where nothing may be sent.
TEST(SignedAccountRequestTest, ShapesAndInvalidSessions) {
  ResetServiceHostCache();
  auto session = std::make_shared<Session>("SKEY", "SSECRET");
  // A row's execute takes the session and the scheduler as arguments, so one row serves both runs
  // with a new request object each time.
  struct Case {
    const char* name;
    std::function<std::shared_ptr<RequestFutureBase>(const std::shared_ptr<Session>&,
                                                     const HttpScheduleManagerPtr&)>
        execute;
    std::string urlStart;
    int32_t method;
  };
  // Works for any session request because its type is left open. The session must be set before
  // Execute, which signs with it, and the cast to the base lets futures of different types share
  // one table.
  auto run = [](auto request, const std::shared_ptr<Session>& s, const HttpScheduleManagerPtr& h) {
    request->SetSession(s);
    request->SetHttpScheduleManager(h);
    return std::static_pointer_cast<RequestFutureBase>(request->Execute());
  };
  const std::string api = GetApiHost();
  const std::string orvane = GetOrvaneApiHost();
  // The addresses also fix the order of the items. The values need encoding in places: family
  // "7&8" becomes 7%268, and the folder name turns its blanks into "+" and "é" into %c3%a9.
  const Case cases[] = {
      {"sign-out", [&](auto s, auto h) { return run(std::make_shared<OVLogout>(), s, h); },
       api + "/api/userLogout.action?clientType=FAMILY_PC&version=", HttpRequest::GET},
      {"user info", [&](auto s, auto h) { return run(std::make_shared<GetUserInfoExt>(), s, h); },
       api + "/getUserInfoExt.action?clientType=FAMILY_PC&version=", HttpRequest::GET},
      {"action report",
       [&](auto s, auto h) { return run(std::make_shared<UserActionReport>("{}"), s, h); },
       api + "/family/v2Report/userActionReport.action?clientType=FAMILY_PC", HttpRequest::POST},
      {"transfer report",
       [&](auto s, auto h) { return run(std::make_shared<FileTransferReport>("é"), s, h); },
       api + "/family/v2Report/userActionReport.action?clientType=FAMILY_PC", HttpRequest::POST},
      {"family list", [&](auto s, auto h) { return run(std::make_shared<CListFamily>(), s, h); },
       orvane + "/family/manage/getFamilyList.action?rand=", HttpRequest::GET},
      {"family info",
       [&](auto s, auto h) { return run(std::make_shared<CFMGetFamlyInfo>("7&8"), s, h); },
       orvane + "/family/manage/getFamilyInfo.action?familyId=7%268&clientType=FAMILY_PC",
       HttpRequest::GET},
      {"member info",
       [&](auto s, auto h) { return run(std::make_shared<GetMemberInfo>("7"), s, h); },
       orvane + "/family/manage/getMemberInfo.action?familyId=7&clientType=FAMILY_PC",
       HttpRequest::GET},
      {"create folder",
       [&](auto s, auto h) {
         return run(std::make_shared<CFMCreateFolder>("10", "My Photos é", "7"), s, h);
       },
       orvane + "/family/file/createFolder.action?familyId=7&parentId=10&relativePath="
                "&folderName=My+Photos+%c3%a9&clientType=FAMILY_PC",
       HttpRequest::GET},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new scheduler for each row, so Last() cannot return a request of the row before.
    auto scheduler = std::make_shared<RecordingScheduler>();
    auto future = c.execute(session, scheduler);
    ASSERT_TRUE(scheduler->WaitFor(1));
    auto http = scheduler->Last()->GetRequest();
    EXPECT_EQ(http->GetMethod(), c.method);
    EXPECT_EQ(http->GetUrl().rfind(c.urlStart, 0), 0u) << http->GetUrl();
    // Searched for anywhere in the address because its place varies: it comes first in the family
    // list and after the client items in others.
    EXPECT_NE(http->GetUrl().find("rand="), std::string::npos);
    EXPECT_EQ(http->GetHeader("SessionKey"), "SKEY");
    // The signature and the date are only required to be present, since the date changes with
    // every run.
    EXPECT_FALSE(http->GetHeader("Signature").empty());
    EXPECT_FALSE(http->GetHeader("Date").empty());
    if (c.method == HttpRequest::POST) {
      ASSERT_NE(http->GetEntity(), nullptr);
      EXPECT_EQ(http->GetHeader("Content-Type"), "text/xml");
      // The header must agree with the entity's own length. The body "é" of the transfer report is
      // one character but two bytes, so counting characters would fail.
      EXPECT_EQ(http->GetHeader("Content-Length"),
                std::to_string(http->GetEntity()->GetContentLength()));
    }
    // The future must carry the very session the request was signed with, not a copy.
    EXPECT_EQ(future->GetSession(), session);
    reqtest::Respond(scheduler->Last(), Answer{500, ""});
    EXPECT_TRUE(future->IsDone());

    // Without a valid session nothing is sent and the session's error ends it.
    auto expired = std::make_shared<Session>("", "x");
    // The error set here has to reach the future unchanged, which tells the caller why the request
    // was refused.
    expired->SetLastError(MakeServerErrorCode(ND_ERR_SESSION_EXPIRED));
    auto idle = std::make_shared<RecordingScheduler>();
    auto refused = c.execute(expired, idle);
    EXPECT_TRUE(refused->IsDone());
    EXPECT_EQ(refused->GetError(), MakeServerErrorCode(ND_ERR_SESSION_EXPIRED));
    // The second scheduler was never used before, so an empty list proves that the refused request
    // did not reach it.
    EXPECT_TRUE(idle->Handles().empty());
  }
}
