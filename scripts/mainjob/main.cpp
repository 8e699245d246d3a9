// The main job's client: starts the library the way the program does, runs
// each step against the configured service and prints what happened.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/env.h"
#include "core/log.h"
#include "core/strutil.h"
#include "core/tessel.h"
#include "api/account_ops.h"
#include "api/family.h"
#include "net/error.h"
#include "net/http_scheduler.h"
#include "net/session.h"

namespace {

void Step(const char* what, bool ok, const std::string& detail = {}) {
  std::printf("[%s] %s%s%s\n", ok ? " ok " : "FAIL", what, detail.empty() ? "" : ": ", detail.c_str());
  std::fflush(stdout);
}

constexpr auto kAnswerWait = std::chrono::seconds(90);

std::string ErrorText(const std::error_code& error) {
  return std::to_string(error.value()) + " (" + error.category().name() + ")";
}

// Signs the user in by password, lists the families, signs out. Returns the
// number of failed steps.
int RunAccountSteps(const std::string& user, const std::string& password) {
  int failures = 0;
  // The library's start-up may not run the HTTP lanes yet: start them here
  // then, and stop what was started here.
  auto& lanes = HttpScheduleManagerRegistry::Get();
  const bool startedHere = !lanes.GetDefaultManager();
  if (startedHere) {
    lanes.StartAll();
  }
  struct StopLanes {
    bool stop;
    ~StopLanes() {
      if (stop) HttpScheduleManagerRegistry::Get().StopAll();
    }
  } stopLanes{startedHere};
  auto scheduler = lanes.GetDefaultManager();

  auto login = std::make_shared<eRestAPI::OVLogin>(user, password, GetClientVersion());
  login->SetHttpScheduleManager(scheduler);
  auto loginFuture = login->Execute();
  bool answered = loginFuture->Wait(kAnswerWait);
  auto account = loginFuture->GetResult();
  if (!answered || loginFuture->GetError() || !account) {
    Step("sign in", false, answered ? "error " + ErrorText(loginFuture->GetError()) : "no answer");
    return failures + 1;
  }
  Step("sign in", true, "user " + account->loginName);
  auto session = std::make_shared<eRestAPI::Session>(account->sessionKey, account->sessionSecret);

  auto families = std::make_shared<eRestAPI::CListFamily>();
  families->SetSession(session);
  families->SetHttpScheduleManager(scheduler);
  auto listFuture = families->Execute();
  answered = listFuture->Wait(kAnswerWait);
  auto list = listFuture->GetResult();
  if (!answered || listFuture->GetError() || !list) {
    Step("list families", false, answered ? "error " + ErrorText(listFuture->GetError()) : "no answer");
    ++failures;
  } else {
    Step("list families", true, std::to_string(list->list->size()) + " family(ies)");
    for (const auto& family : *list->list) {
      std::printf("       family %s \"%s\" role %lld, %lld member(s)\n", family->familyId.c_str(),
                  family->remarkName.c_str(), static_cast<long long>(family->userRole),
                  static_cast<long long>(family->count));
    }
  }

  auto logout = std::make_shared<eRestAPI::OVLogout>();
  logout->SetSession(session);
  logout->SetHttpScheduleManager(scheduler);
  auto logoutFuture = logout->Execute();
  answered = logoutFuture->Wait(kAnswerWait);
  bool out = answered && !logoutFuture->GetError();
  Step("sign out", out, out ? "" : (answered ? "error " + ErrorText(logoutFuture->GetError()) : "no answer"));
  return failures + (out ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv) {
  std::string user, password;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--user") == 0) {
      user = argv[++i];
    } else if (std::strcmp(argv[i], "--password") == 0) {
      password = argv[++i];
    }
  }
  int failures = 0;
  OVTessel::Init();
  Step("library started", true);
  LogInfo(L"main job started\n");

  std::printf("       data folder: %s\n", WideToUtf8(GetDataFolder(false)).c_str());
  std::printf("       log folder:  %s/logs\n", WideToUtf8(GetDataFolder(false)).c_str());

  if (user.empty()) {
    Step("account steps", true, "skipped: no --user given");
  } else {
    failures += RunAccountSteps(user, password);
  }

  LogInfo(L"main job finished with %d failure(s)\n", failures);
  OVTessel::UnInit();
  Step("library stopped", true);
  return failures == 0 ? 0 : 1;
}
