// The corporate operations and the request framework against the service
// emulator over loopback HTTPS.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "api/corp_space.h"
#include "api/emulator_fixture.h"
#include "core/env.h"
#include "core/pathutil.h"
#include "core/strutil.h"
#include "core/task_runner.h"
#include "emulator/test_client.h"
#include "net/error.h"
#include "net/http_scheduler.h"
#include "net/request_test_support.h"
#include "net/response_parse.h"
#include "net/session.h"
#include "net/session_manager.h"

using namespace std::chrono_literals;

namespace {

// Adds a listing helper to the signed-in fixture. Most tests here use the listing as their sample
// request, because it needs nothing but a session.
class CorpEmulatorTest : public apitest::SignedInEmulatorFixture {
 protected:
  // A null session stands for the fixture's signed-in one. The future comes back after the wait,
  // whatever its outcome, so callers check the error and the result themselves.
  std::shared_ptr<eRestAPI::ListCorpFuture> ListCorp(
      std::shared_ptr<eRestAPI::Session> session = nullptr) {
    auto request = std::make_shared<eRestAPI::OVListCorp>();
    request->SetSession(session ? session : session_);
    request->SetHttpScheduleManager(scheduler_);
    auto future = request->Execute();
    EXPECT_TRUE(future->Wait(30s));
    return future;
  }
};

}  // namespace

TEST_F(CorpEmulatorTest, SignedRequestsAreAccepted) {
  auto list = ListCorp();
  ASSERT_FALSE(list->GetError()) << list->GetError().message();
  auto result = list->GetResult();
  ASSERT_NE(result, nullptr);
  ASSERT_EQ(result->list->size(), 1u);
  // The reference points into the listing's result, which must stay alive while corp is used. The
  // information request below takes its corporation id from it.
  const CORPBASE_INFO& corp = *result->list->front();
  EXPECT_EQ(corp.corpName, "Demo Corp");
  // This is 2 to the power of 32, one more than 32 bits can hold. A size cut to 32 bits on the way
  // would arrive as 0.
  EXPECT_EQ(corp.maxFileSize, 4294967296LL);
  EXPECT_TRUE(corp.isCreator);
  EXPECT_FALSE(corp.corpId.empty());

  // The list carries only the rand item; the information the client query.
  auto sent = emu_->Requests("/api/listCorp.action");
  // Exactly one request must have arrived; a silent second attempt would make it two.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target.find("clientType"), std::string::npos) << sent[0].target;
  EXPECT_NE(sent[0].target.find("?rand="), std::string::npos) << sent[0].target;

  auto info = std::make_shared<eRestAPI::OVGetCorpInfo>(corp.corpId);
  info->SetSession(session_);
  info->SetHttpScheduleManager(scheduler_);
  auto future = info->Execute();
  ASSERT_TRUE(future->Wait(30s));
  ASSERT_FALSE(future->GetError()) << future->GetError().message();
  ASSERT_NE(future->GetResult(), nullptr);
  EXPECT_EQ(future->GetResult()->corpId, corp.corpId);
  EXPECT_EQ(future->GetResult()->corpName, "Demo Corp");
  EXPECT_TRUE(future->GetResult()->isPro);
  auto infoSent = emu_->Requests("/api/getCorpInfo.action");
  ASSERT_EQ(infoSent.size(), 1u);
  // One search covers both items, so it also fixes their order: version comes directly after
  // clientType.
  EXPECT_NE(infoSent[0].target.find("&clientType=FAMILY_PC&version="), std::string::npos);
  EXPECT_NE(infoSent[0].target.find("&channelId=emulator"), std::string::npos);
}

// The first case pairs the valid session key with a wrong secret, so the signature alone is at
// fault. The second uses a key the service does not know. The two must give different codes, 50008
// and 50007.
TEST_F(CorpEmulatorTest, RefusedSessionsAndSignatures) {
  struct Case {
    const char* name;
    std::shared_ptr<eRestAPI::Session> session;
    std::error_code expected;
  };
  const Case cases[] = {
      {"wrong secret", std::make_shared<eRestAPI::Session>(session_->GetSessionKey(), "nope"),
       MakeServerErrorCode(50008)},
      {"unknown key", std::make_shared<eRestAPI::Session>("NoSuchKey", "x"),
       MakeServerErrorCode(50007)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto future = ListCorp(c.session);
    EXPECT_EQ(future->GetError(), c.expected) << future->GetError().message();
    EXPECT_EQ(future->GetResult(), nullptr);
  }
}

// The table fixes how status and body together make an error. A 200 answer still fails when its
// body names an error or cannot be read. For XML, the code in the body decides, as FileTooLarge
// gives 50004. Status 410 changes the category: "<error/>" gives 61001 as an HTTP error with 410,
// but as a server error with 404. The JSON body with 403 gives 10009, although it names
// InvalidSessionKey.
TEST_F(CorpEmulatorTest, StatusAndErrorBodyRulesOverTheWire) {
  struct Case {
    int status;
    std::string body;
    std::string contentType;
    std::error_code expected;
  };
  const std::string xml = "application/xml;charset=UTF-8";
  const std::string json = "application/json;charset=UTF-8";
  const Case cases[] = {
      {200, R"({"errorCode":"CorpAuthTimeExpire","errorMsg":"x"})", json, MakeServerErrorCode(50040)},
      {200, "<html>maintenance</html>", "text/html", MakeServerErrorCode(10009)},
      {500, "<error><message>down</message></error>", xml, MakeServerErrorCode(51000)},
      {500, "<error><code>FileTooLarge</code></error>", xml, MakeServerErrorCode(50004)},
      {410, "<error><code>InvalidSessionKey</code></error>", xml, MakeHttpErrorCode(50007)},
      {410, "<error/>", xml, MakeHttpErrorCode(61001)},
      {404, "<error/>", xml, MakeServerErrorCode(61001)},
      {403, R"({"errorCode":"InvalidSessionKey"})", json, MakeServerErrorCode(10009)},
      {503, "busy", "text/plain", MakeServerErrorCode(10009)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    emu::FaultRule rule;
    rule.path = "/api/listCorp.action";
    rule.status = c.status;
    rule.body = c.body;
    rule.content_type = c.contentType;
    emu_->AddFault(rule);
    auto future = ListCorp();
    EXPECT_EQ(future->GetError(), c.expected) << future->GetError().message();
    EXPECT_EQ(future->GetResult(), nullptr);
    // Removes the rule so that the next case meets its own alone. The checks above are EXPECTs,
    // which let a failed case get this far.
    emu_->ClearFaults();
  }
}

TEST_F(CorpEmulatorTest, CancelledRequestCompletesCancelled) {
  emu::FaultRule rule;
  rule.path = "/api/listCorp.action";
  // Holding the answer back keeps the request unfinished until Cancel is called. Without it the
  // answer could arrive first and there would be nothing left to cancel.
  rule.hold = true;
  emu_->AddFault(rule);
  auto request = std::make_shared<eRestAPI::OVListCorp>();
  request->SetSession(session_);
  request->SetHttpScheduleManager(scheduler_);
  auto future = request->Execute();
  auto observer = std::make_shared<reqtest::CountingObserver>();
  future->SetObserver(observer);
  ASSERT_TRUE(future->Cancel());
  EXPECT_TRUE(future->IsDone());
  EXPECT_EQ(future->GetError(), eRestAPI::CancelledError());
  // The observer is called once in all for the cancellation.
  EXPECT_EQ(observer->Calls(), 1);
  // Lets the held exchange go before the next requests use the same scheduler.
  emu_->ReleaseHeld();

  // A request still queued when its lane stops ends cancelled as well.
  auto queued = std::make_shared<eRestAPI::OVListCorp>();
  queued->SetSession(session_);
  queued->SetHttpScheduleManager(scheduler_);
  auto first = queued->Execute();
  auto second = std::make_shared<eRestAPI::OVListCorp>();
  second->SetSession(session_);
  second->SetHttpScheduleManager(scheduler_);
  auto behind = second->Execute();
  scheduler_->Stop();
  // Only the end of the first request is required, not its outcome: it may already have been under
  // way when the lane stopped. The one behind it must end cancelled.
  ASSERT_TRUE(first->Wait(30s));
  ASSERT_TRUE(behind->Wait(30s));
  EXPECT_EQ(behind->GetError(), eRestAPI::CancelledError());
  // Scheduling on the stopped lane fails at once.
  auto late = ListCorp();
  EXPECT_EQ(late->GetError(), std::error_code(-1, std::generic_category()));
}

// Replaces the timer with one that merely notes what was scheduled. The test then fires the ticks
// itself, and delays of 30 and 600 seconds cost no waiting.
TEST_F(CorpEmulatorTest, KeepAliveReachesTheServiceOnTheInjectedClock) {
  // What the timer was asked to do, filled from other threads under the mutex. The weak pointers
  // keep this record from prolonging a task's life, so a task dropped by its owner is noticed.
  struct Fired {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::pair<std::weak_ptr<CReactorTask>, uint32_t>> items;
  };
  auto fired = std::make_shared<Fired>();
  eRestAPI::KeepAliveTimer timer;
  timer.schedule = [fired](const std::shared_ptr<CReactorTask>& task, uint32_t delay, uint32_t,
                           uint32_t) {
    std::lock_guard<std::mutex> lock(fired->mutex);
    fired->items.emplace_back(task, delay);
    fired->cv.notify_all();
  };
  timer.cancel = [](const std::shared_ptr<CReactorTask>&) {};
  // Waits until n schedulings have been noted. The predicate is tested before sleeping, so entries
  // that came in earlier count and no wake-up is lost.
  auto waitItems = [fired](size_t n) {
    std::unique_lock<std::mutex> lock(fired->mutex);
    return fired->cv.wait_for(lock, 30s, [&] { return fired->items.size() >= n; });
  };

  eRestAPI::SetKeepAliveSender(&eRestAPI::SendListCorpKeepAlive);  // as the sign-in facade does
  auto pool = CTaskRunnerPool::Create(1);
  // The process id in both names keeps two test processes that run at the same time from using the
  // same ones.
  auto manager = std::make_shared<eRestAPI::SessionManager>(
      Utf8ToWide("lumoratest_ka_key_" + std::to_string(::getpid())),
      Utf8ToWide("lumoratest_ka_secret_" + std::to_string(::getpid())));
  // Pool and timer are put in place before Init and SetSession, so that the very first scheduling
  // already reaches the recording timer.
  manager->SetKeepAlivePool(pool);
  manager->SetKeepAliveTimer(timer);
  manager->Init(scheduler_);
  USER_SESSION_INFO info;
  info.loginName = "demo";
  // In seconds; it comes back below as a delay of 600000 milliseconds.
  info.getUserInfoSpan = 600;
  manager->SetSession(session_, &info);

  ASSERT_TRUE(waitItems(1));
  EXPECT_EQ(fired->items[0].second, 30000u);
  // Arming the timer alone must not send anything.
  EXPECT_EQ(emu_->RequestCount("/api/listCorp.action"), 0);
  // Round 1 fires the task of entry 0, waits for entry 1 with the long delay, and expects one
  // request in total. Round 2 does the same with entry 1 and expects two. The wait comes before
  // the count because the new scheduling marks the end of the exchange.
  for (size_t round = 1; round <= 2; ++round) {
    std::shared_ptr<CReactorTask> task;
    {
      std::lock_guard<std::mutex> lock(fired->mutex);
      task = fired->items[round - 1].first.lock();
    }
    ASSERT_NE(task, nullptr);
    task->PostEvent(eRestAPI::OVSessionMaintainTask::kEventSend, 0);
    ASSERT_TRUE(waitItems(round + 1));  // re-armed after the answer
    EXPECT_EQ(fired->items[round].second, 600000u);
    EXPECT_EQ(emu_->RequestCount("/api/listCorp.action"), static_cast<int>(round));
  }
  // The manager is shut down first, while the pool it was given is still running.
  manager->Uninit();
  pool->StopAll();
}

TEST_F(CorpEmulatorTest, PicturePreviewAddressIsAcceptedOverHttps) {
  auto list = ListCorp();
  ASSERT_NE(list->GetResult(), nullptr);
  const CORPBASE_INFO& corp = *list->GetResult()->list->front();
  // Find a picture of the demo corporation through the emulator's own state.
  std::string pictureId;
  for (const auto& file : emu_->ListFiles()) {
    if (file.name == "logo.png") pictureId = file.id;
  }
  ASSERT_FALSE(pictureId.empty());

  std::string host = emu_->HostUrl("corp_image_host");
  // Host, session and time are handed in here, whereas BuildCorpImageUrl in the listing code gets
  // just the picture id and the size. The address can thus be aimed at the emulator.
  std::string url = BuildCorpImageUrlWith(host, corp.corpUserId, session_, pictureId, "160_160",
                                          static_cast<int32_t>(std::time(nullptr)));
  ASSERT_EQ(url.rfind("https://", 0), 0u);
  // Split turns the full address back into a host key and a target, the form Get takes. The key
  // shows that the address leads to the picture host.
  auto [key, target] = Split(url);
  ASSERT_EQ(key, "corp_image_host");
  auto answer = Get(key, target);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200) << answer->body;
}
