// The sign-in, account, report and family operations end to end against the
// service emulator over loopback HTTPS.
#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "api/account_ops.h"
#include "api/family.h"
#include "api/qrcode.h"
#include "core/env.h"
#include "core/log_mask.h"
#include "core/log_testcapture.h"
#include "core/pathutil.h"
#include "core/strutil.h"
#include "core/test_tempdir.h"
#include "emulator/emulator.h"
#include "net/error.h"
#include "net/http_scheduler.h"
#include "net/session.h"

using namespace eRestAPI;

namespace {

// Upper limit for each wait on a future, so an operation that never completes fails its test
// instead of hanging the run.
constexpr auto kWait = std::chrono::seconds(60);

// Milliseconds since the system clock's epoch as decimal text, the form in which the requests take
// their stamp; one second past the epoch would give "1000".
std::string NowMillis() {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count());
}

// Each test gets a fresh fixture, and so its own directory, emulator and scheduler. The
// configuration override and the service host cache live outside the fixture, which is why both
// SetUp and TearDown set them.
class ServiceE2eTest : public ::testing::Test {
 protected:
  // The emulator starts first; only then is the configuration directory pointed at the path it was
  // given as config_out and the host cache reset, so that no host remembered from an earlier test
  // is used. A failed ASSERT here skips the test body, but TearDown still runs.
  void SetUp() override {
    emu::Options options;
    options.data_dir = dir_.path() / "emulator";
    options.config_out = dir_.path() / "config";
    options.demo = true;
    options.threads_per_listener = 4;
    emulator_ = std::make_unique<emu::Emulator>(options);
    std::string error;
    ASSERT_TRUE(emulator_->Start(&error)) << error;
    SetConfigDirectoryOverride((dir_.path() / "config").wstring());
    ResetServiceHostCache();
    scheduler_ = std::make_shared<AsyncHttpScheduleManager>();
    // Start gives back an error value, so false means that the scheduler is running.
    ASSERT_FALSE(scheduler_->Start());
  }

  // Stops the client side before the service, so no request is still being worked on when the
  // emulator goes away. The override and the host cache are reset last, or the next test in the
  // process would inherit this one's settings.
  void TearDown() override {
    // Null when SetUp ended early because the emulator did not start.
    if (scheduler_) {
      scheduler_->Stop();
    }
    if (emulator_) {
      emulator_->Stop();
    }
    SetConfigDirectoryOverride(L"");
    ResetServiceHostCache();
  }

  template <class Future>
  void Await(const std::shared_ptr<Future>& future) {
    ASSERT_TRUE(future->Wait(kWait));
  }

  // Signs in with a password and gives back the result, which is null when the sign-in failed. It
  // uses EXPECT rather than ASSERT because a fatal assertion can only return from a void function;
  // callers therefore have to check for null themselves.
  std::shared_ptr<NDRESPAR_LOGIN> SignIn(const std::string& login = "demo",
                                         const std::string& password = "demo123") {
    auto request = std::make_shared<OVLogin>(login, password, "1.0.0.1");
    request->SetHttpScheduleManager(scheduler_);
    auto future = request->Execute();
    EXPECT_TRUE(future->Wait(kWait));
    EXPECT_FALSE(future->GetError()) << future->GetError().value();
    return future->GetResult();
  }

  // A failed sign-in becomes a null session here instead of a null dereference.
  std::shared_ptr<Session> SessionOf(const std::shared_ptr<NDRESPAR_LOGIN>& login) {
    return login ? std::make_shared<Session>(login->sessionKey, login->sessionSecret) : nullptr;
  }

  // Sets the session and the scheduler, executes, and waits for the end. The future is returned
  // whether the operation succeeded or not, so each test judges the error itself. The session may
  // be null for operations that come before a sign-in.
  template <class Request>
  auto Run(const std::shared_ptr<Request>& request, const std::shared_ptr<Session>& session) {
    request->SetSession(session);
    request->SetHttpScheduleManager(scheduler_);
    auto future = request->Execute();
    EXPECT_TRUE(future->Wait(kWait));
    return future;
  }

  // Declared first and so destroyed last: the emulator's data and configuration paths lie inside
  // this directory.
  TestTempDir dir_;
  std::unique_ptr<emu::Emulator> emulator_;
  std::shared_ptr<AsyncHttpScheduleManager> scheduler_;
};

// Takes one session through its whole life: sign-in, a request that is accepted, sign-out, and the
// same request refused. It also checks what the sign-in wrote to the log and what it sent to the
// service.
TEST_F(ServiceE2eTest, PasswordSignInOpensASessionAndSignOutEndsIt) {
  // Has to exist before the sign-in, or the response line looked for below would not be captured.
  ScopedLogCapture log;
  auto login = SignIn();
  ASSERT_NE(login, nullptr);
  EXPECT_EQ(login->opId, 1);
  EXPECT_EQ(login->loginName, "demo");
  EXPECT_FALSE(login->sessionKey.empty());
  EXPECT_FALSE(login->sessionSecret.empty());
  EXPECT_FALSE(login->eAccessToken.empty());
  EXPECT_EQ(login->keepAlive, 1000);
  EXPECT_EQ(login->getFileDiffSpan, 60);
  EXPECT_EQ(login->getUserInfoSpan, 600);
  // Read before any further request, so the checks below cover only what the sign-in logged.
  const std::string text = log.Text();
  EXPECT_NE(text.find("Login Response Status Code:200"), std::string::npos);
  // None of these values may appear in the log. An empty one would be found at position 0 and fail
  // as well, so a blank field cannot slip through.
  for (const std::string& secret : {std::string("demo123"), login->sessionSecret, login->eAccessToken}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }

  // What the service received: the client items, and no channel when the
  // configuration has one ("emulator").
  auto received = emulator_->Requests("/userLogin.action");
  // Fatal, because the lines below index the first entry.
  ASSERT_EQ(received.size(), 1u);
  // The items must come in exactly this order. The search text stops after "clientSn=" because the
  // test does not fix that value.
  EXPECT_NE(received[0].target.find("loginName=demo&password=demo123&clientType=FAMILY_PC"
                                    "&version=1.0.0.1&clientSn="),
            std::string::npos)
      << received[0].target;
  EXPECT_NE(received[0].target.find("&channelId=emulator&rand="), std::string::npos);

  auto session = SessionOf(login);
  // Shows that the session works before the sign-out, so the refusal further down can only be put
  // down to the sign-out.
  auto info = Run(std::make_shared<GetUserInfoExt>(), session);
  EXPECT_FALSE(info->GetError());

  auto logout = Run(std::make_shared<OVLogout>(), session);
  EXPECT_FALSE(logout->GetError());
  // A successful sign-out has no result object, so a null result alone does not mean failure; the
  // error value decides.
  EXPECT_EQ(logout->GetResult(), nullptr);

  // The session is over at the service: a signed request is refused.
  auto after = Run(std::make_shared<GetUserInfoExt>(), session);
  EXPECT_EQ(after->GetError(), MakeServerErrorCode(ND_ERR_INVALID_SESSION_KEY));
  EXPECT_EQ(after->GetResult(), nullptr);
}

// Runs several refused sign-ins one after the other against the same emulator and checks both the
// error value and the text that reached the service.
TEST_F(ServiceE2eTest, SignInFailuresGiveTheirErrorValues) {
  struct Case {
    const char* login;
    const char* password;
    int32_t expected;
  };
  const Case cases[] = {
      {"demo", "wrong", ND_ERR_INVALID_PASSWORD},
      {"nobody", "demo123", ND_ERR_NO_SUCH_USER},
      // Characters that need escaping reach the service intact (and fail
      // as an unknown user, not as a broken query).
      {"de mo&x=1%+é", "p&w d", ND_ERR_NO_SUCH_USER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.login);
    // Built by hand because SignIn expects success and would report each of these refusals as a
    // test failure.
    auto request = std::make_shared<OVLogin>(c.login, c.password, "1.0.0.1");
    request->SetHttpScheduleManager(scheduler_);
    auto future = request->Execute();
    ASSERT_TRUE(future->Wait(kWait));
    // Comparing error codes takes in the category as well as the number, so an equal number from
    // another source, such as the transport, would not pass.
    EXPECT_EQ(future->GetError(), MakeServerErrorCode(c.expected));
    EXPECT_EQ(future->GetResult(), nullptr);
  }
  auto received = emulator_->Requests("/userLogin.action");
  ASSERT_EQ(received.size(), 3u);
  // Entry 2 is the third case, as the requests are kept in the order they were sent. A space
  // becomes "+", a literal "+" becomes %2b, "&" %26, "=" %3d and "%" %25, while "é" becomes its
  // two UTF-8 bytes %c3%a9. The hex digits are lower case.
  EXPECT_NE(received[2].target.find("loginName=de+mo%26x%3d1%25%2b%c3%a9&password=p%26w+d&"),
            std::string::npos)
      << received[2].target;
}

// Uses the access token from a password sign-in to open a second session, then tries a token that
// was never issued.
TEST_F(ServiceE2eTest, AccessTokenSignIn) {
  auto login = SignIn();
  ASSERT_NE(login, nullptr);
  // Kept in a variable because the same stamp is looked for later in both the header and the
  // query.
  const std::string stamp = NowMillis();
  auto request = std::make_shared<CloginByOpenKorvAccessToken>(stamp, login->eAccessToken, "1.0.0.1");
  request->SetHttpScheduleManager(scheduler_);
  auto future = request->Execute();
  ASSERT_TRUE(future->Wait(kWait));
  ASSERT_FALSE(future->GetError()) << future->GetError().value();
  auto result = future->GetResult();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->opId, 121);
  EXPECT_EQ(result->loginName, "demo");
  EXPECT_FALSE(result->sessionSecret.empty());
  // The token opens a session of its own and does not hand back the one from the password sign-in.
  EXPECT_NE(result->sessionKey, login->sessionKey);
  EXPECT_EQ(request->Record().AppKey, emulator_->AppKey());

  auto received = emulator_->Requests("/family/manage/loginFamily.action");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].headers["Timestamp"], stamp);
  // The closing "&" makes the match cover the whole value, so a longer number that merely begins
  // with the stamp would fail.
  EXPECT_NE(received[0].target.find("&timeStamp=" + stamp + "&"), std::string::npos);

  // A token the service does not know.
  auto bad = std::make_shared<CloginByOpenKorvAccessToken>(NowMillis(), "not-a-token", "1.0.0.1");
  bad->SetHttpScheduleManager(scheduler_);
  auto refused = bad->Execute();
  ASSERT_TRUE(refused->Wait(kWait));
  // An unknown token gives the same error value as a wrong password, so the value alone does not
  // tell the two apart.
  EXPECT_EQ(refused->GetError(), MakeServerErrorCode(ND_ERR_INVALID_PASSWORD));
  EXPECT_EQ(refused->GetResult(), nullptr);
}

// Follows the code from its uuid through the picture, a poll before confirmation, the confirmation
// and a second poll to the token sign-in. Each step needs the outcome of an earlier one, so the
// order is fixed. No session exists until the last step, hence the null passed to Run.
TEST_F(ServiceE2eTest, QrCodeRoadEndsInAnAccessTokenSignIn) {
  ScopedLogCapture log;
  const std::string stamp = NowMillis();
  auto uuidRequest = std::make_shared<CgetKorvQrCodeUUID>(
      stamp, "127.0.0.1", UrlEncodeQuery("FAMILY_PC/1.0.0.1", false), "1.0.0.1");
  auto uuidFuture = Run(uuidRequest, nullptr);
  ASSERT_FALSE(uuidFuture->GetError()) << uuidFuture->GetError().value();
  ASSERT_NE(uuidFuture->GetResult(), nullptr);
  const std::string uuid = uuidFuture->GetResult()->uuid;
  ASSERT_FALSE(uuid.empty());

  const std::filesystem::path picture = dir_.path() / "QrCodeImage.jpeg";
  auto image = Run(std::make_shared<CgenerateKorvQrcodeImg>(picture.wstring(), stamp, uuid, "1.0.0.1"),
                   nullptr);
  ASSERT_FALSE(image->GetError()) << image->GetError().value();
  // The picture goes to the given path, so the future of a successful request carries no result.
  EXPECT_EQ(image->GetResult(), nullptr);
  std::ifstream in(picture, std::ios::binary);
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 3u);
  EXPECT_EQ(bytes.substr(0, 3), "\xFF\xD8\xFF");  // a JPEG

  // Every poll is a new request with a fresh stamp for the same uuid.
  auto poll = [&] {
    return Run(std::make_shared<CKorvqrcodeLoginResult>(NowMillis(), uuid, "1.0.0.1"), nullptr);
  };
  auto pending = poll();
  // Waiting for confirmation is reported as an error, not as a result, so a caller has to tell
  // this value from a real failure before giving up.
  EXPECT_EQ(pending->GetError(), MakeServerErrorCode(kQrCodeNotConfirmed));
  EXPECT_EQ(pending->GetResult(), nullptr);

  ASSERT_TRUE(emulator_->ConfirmQr(uuid, "demo"));
  auto confirmed = poll();
  ASSERT_FALSE(confirmed->GetError()) << confirmed->GetError().value();
  ASSERT_NE(confirmed->GetResult(), nullptr);
  EXPECT_FALSE(confirmed->GetResult()->accessToken.empty());
  EXPECT_GT(confirmed->GetResult()->expiresIn, 0);

  auto signIn = std::make_shared<CloginByOpenKorvAccessToken>(
      NowMillis(), confirmed->GetResult()->accessToken, "1.0.0.1");
  signIn->SetHttpScheduleManager(scheduler_);
  // This is the future of the sign-in, not a Session; the key and secret are in its result.
  auto session = signIn->Execute();
  ASSERT_TRUE(session->Wait(kWait));
  ASSERT_FALSE(session->GetError()) << session->GetError().value();
  EXPECT_EQ(session->GetResult()->loginName, "demo");

  // Neither the code's uuid, the token nor the new session's secret reached
  // the log; the uuid's answer shows its first characters.
  const std::string text = log.Text();
  EXPECT_NE(text.find("CKorvqrcodeLoginResultDelegate Response"), std::string::npos);
  // With a uuid no longer than the kept part, the prefix below would be the whole uuid and the
  // check that it is absent from the log could not hold.
  ASSERT_GT(uuid.size(), kKeptSecretChars);
  EXPECT_NE(text.find("\"uuid\":\"" + uuid.substr(0, kKeptSecretChars) + kMaskedValue + "\""), std::string::npos)
      << text;
  EXPECT_EQ(text.find(uuid), std::string::npos);
  EXPECT_EQ(text.find(confirmed->GetResult()->accessToken), std::string::npos);
  EXPECT_EQ(text.find(session->GetResult()->sessionSecret), std::string::npos);

  // An expired code ends the road with the service's error.
  ASSERT_TRUE(emulator_->ExpireQr(uuid));
  auto expired = poll();
  EXPECT_TRUE(expired->GetError());
  // The value must differ from the unconfirmed one, or a caller that polls while it sees that
  // value would never stop.
  EXPECT_NE(expired->GetError(), MakeServerErrorCode(kQrCodeNotConfirmed));
}

// The expected texts are the emulator's data for the demo user, so a change there has to be
// repeated here.
TEST_F(ServiceE2eTest, ExtendedUserInformation) {
  auto session = SessionOf(SignIn());
  auto future = Run(std::make_shared<GetUserInfoExt>(), session);
  ASSERT_FALSE(future->GetError()) << future->GetError().value();
  auto result = future->GetResult();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->opId, 59);
  EXPECT_EQ(result->info.loginName, "demo");
  EXPECT_EQ(result->info.nickname, "Demo User");
  EXPECT_EQ(result->info.mobile, "13800000000");
  EXPECT_EQ(result->info.email, "demo@example.com");
  EXPECT_FALSE(result->info.headPortraitUrl.empty());
}

TEST_F(ServiceE2eTest, ReportBodiesReachTheServiceUnchanged) {
  auto session = SessionOf(SignIn());
  emu::ReportSettings settings;
  // The numbers differ from field to field, so an answer that mixes up two fields is noticed.
  settings.report_switch = 1;
  settings.speed_sample_data_limit = 7;
  settings.transfer_error_data_limit = 8;
  // Too large for 32 bits: cut to that width it would become 410065408, so the comparison below
  // proves that the full value survives.
  settings.data_reporting_interval = 9000000000LL;
  settings.speed_sample_interval = 11;
  emulator_->SetReportSettings(settings);

  const std::string action =
      R"({"client":{"clientChannelId":"","clientType":"FAMILY_PC","clientVersion":"1.0.0.1",)"
      R"("userAccount":"démo"},"actionInformations":[{"actionKey":"userLogin",)"
      R"("actionTime":"2026-01-02 03:04:05","actionInfo":{"username":"demo"}}]})";
  auto user = Run(std::make_shared<UserActionReport>(action), session);
  ASSERT_FALSE(user->GetError()) << user->GetError().value();
  ASSERT_NE(user->GetResult(), nullptr);
  EXPECT_EQ(user->GetResult()->reportSwitch, 1);
  EXPECT_EQ(user->GetResult()->dataReportingInterval, 9000000000LL);

  const std::string transfer =
      "<filesReport>\n\t<file>\n\t\t<entry key=\"fileId\">1</entry>\n\t</file>\n</filesReport>";
  auto files = Run(std::make_shared<FileTransferReport>(transfer), session);
  ASSERT_FALSE(files->GetError()) << files->GetError().value();
  ASSERT_NE(files->GetResult(), nullptr);
  EXPECT_EQ(files->GetResult()->opId, 93);
  EXPECT_EQ(files->GetResult()->speedSampleDataLimit, 7);
  EXPECT_EQ(files->GetResult()->transferErrorDataLimit, 8);
  EXPECT_EQ(files->GetResult()->speedSampleInterval, 11);

  // The bodies as the service stored them, and the headers that carried them
  // (Content-Length counts bytes: the action report holds a non-ASCII letter).
  const std::vector<std::string> bodies = emulator_->Reports();
  // Bodies are expected in the order sent, the action report first. The equal count of requests
  // below lets one index serve both lists.
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0], action);
  EXPECT_EQ(bodies[1], transfer);
  auto received = emulator_->Requests(kReportPath);
  ASSERT_EQ(received.size(), 2u);
  for (size_t i = 0; i < received.size(); ++i) {
    EXPECT_EQ(received[i].method, "POST");
    EXPECT_EQ(received[i].headers["Content-Type"], "text/xml");
    // The "é" in the action report takes two bytes in UTF-8, so a count of characters would come
    // out one too small.
    EXPECT_EQ(received[i].headers["Content-Length"], std::to_string(bodies[i].size()));
  }

  // The service's failure reaches the future.
  settings.fail = true;
  emulator_->SetReportSettings(settings);
  // Sends the body that was accepted above, so the failure comes from the changed setting and not
  // from the content.
  auto failed = Run(std::make_shared<FileTransferReport>(transfer), session);
  EXPECT_EQ(failed->GetError(), MakeServerErrorCode(ND_ERR_INTERNAL));
  EXPECT_EQ(failed->GetResult(), nullptr);
}

// Takes the family id from the list and uses it to ask for the family's information and for the
// user's own membership.
TEST_F(ServiceE2eTest, FamilyListInformationAndMembership) {
  auto session = SessionOf(SignIn());
  auto list = Run(std::make_shared<CListFamily>(), session);
  ASSERT_FALSE(list->GetError()) << list->GetError().value();
  ASSERT_NE(list->GetResult(), nullptr);
  ASSERT_EQ(list->GetResult()->list->size(), 1u);
  // Refers into the result held by the list future, so it may be used only as long as that result
  // exists. The size check above keeps front() off an empty list.
  const FAMILYBASE_INFO& family = *list->GetResult()->list->front();
  EXPECT_EQ(family.remarkName, "Demo Family");
  EXPECT_EQ(family.userRole, 1);
  EXPECT_EQ(family.count, 2);
  EXPECT_EQ(family.type, 1);
  ASSERT_FALSE(family.familyId.empty());

  auto info = Run(std::make_shared<CFMGetFamlyInfo>(family.familyId), session);
  ASSERT_FALSE(info->GetError()) << info->GetError().value();
  EXPECT_EQ(info->GetResult()->familyId, family.familyId);
  EXPECT_EQ(info->GetResult()->remarkName, "Demo Family");
  EXPECT_EQ(info->GetResult()->count, 2);

  auto member = Run(std::make_shared<GetMemberInfo>(family.familyId), session);
  ASSERT_FALSE(member->GetError()) << member->GetError().value();
  EXPECT_EQ(member->GetResult()->account, "demo");
  EXPECT_EQ(member->GetResult()->remarkName, "Me");
  // The role is text in this answer but a number in the family list, where the same test expects
  // 1.
  EXPECT_EQ(member->GetResult()->userRole, "1");
  EXPECT_GT(member->GetResult()->userId, 0);

  // A family the user does not belong to.
  auto foreign = Run(std::make_shared<CFMGetFamlyInfo>("999999"), session);
  EXPECT_TRUE(foreign->GetError());
  EXPECT_EQ(foreign->GetResult(), nullptr);

  // The list request carries nothing but the rand item after the path.
  auto received = emulator_->Requests(CListFamily::kPath);
  ASSERT_EQ(received.size(), 1u);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(received[0].target.rfind(std::string(CListFamily::kPath) + "?rand=", 0), 0u)
      << received[0].target;
}

TEST_F(ServiceE2eTest, FolderCreationAndAnExistingName) {
  auto session = SessionOf(SignIn());
  auto list = Run(std::make_shared<CListFamily>(), session);
  ASSERT_NE(list->GetResult(), nullptr);
  ASSERT_FALSE(list->GetResult()->list->empty());
  const std::string familyId = list->GetResult()->list->front()->familyId;

  const std::string name = "来自 demo 的电脑";
  auto created = Run(std::make_shared<CFMCreateFolder>("", name, familyId), session);
  ASSERT_FALSE(created->GetError()) << created->GetError().value();
  const FOLDER_INFO& folder = created->GetResult()->folder;
  EXPECT_EQ(folder.name, name);
  EXPECT_FALSE(folder.id.empty());
  // The folder was requested with an empty parent id, yet the answer must name the parent it was
  // put in.
  EXPECT_FALSE(folder.parentFolderId.empty());
  EXPECT_EQ(folder.kind, 1);

  // The same name again gives back the folder that exists.
  auto again = Run(std::make_shared<CFMCreateFolder>("", name, familyId), session);
  ASSERT_FALSE(again->GetError()) << again->GetError().value();
  // Creating a folder twice is not an error, so a caller can ask for it without first checking
  // whether it exists.
  EXPECT_EQ(again->GetResult()->folder.id, folder.id);

  // A sub-folder of it, and a name that is a file already.
  auto sub = Run(std::make_shared<CFMCreateFolder>(folder.id, "sub", familyId), session);
  ASSERT_FALSE(sub->GetError());
  EXPECT_EQ(sub->GetResult()->folder.parentFolderId, folder.id);
  // Nothing in this test creates the file, so it has to be part of the emulator's own data. Unlike
  // a repeated folder name, a name held by a file is refused.
  auto clash = Run(std::make_shared<CFMCreateFolder>("", "Notes.txt", familyId), session);
  EXPECT_EQ(clash->GetError(), MakeServerErrorCode(ND_ERR_ALREADY_EXISTS));
  EXPECT_EQ(clash->GetResult(), nullptr);

  auto received = emulator_->Requests(CFMCreateFolder::kPath);
  ASSERT_FALSE(received.empty());
  // The empty parent is still sent as an item with no value. Each of the two Chinese characters
  // becomes three escaped UTF-8 bytes, for example %e6%9d%a5 for the first, and each space becomes
  // "+".
  EXPECT_NE(received[0].target.find("&relativePath=&folderName=%e6%9d%a5%e8%87%aa+demo+"),
            std::string::npos)
      << received[0].target;
}

}  // namespace
