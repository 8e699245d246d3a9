#include "account/tessel.h"

#include <curl/curl.h>

#include "account/user_manager.h"
#include "core/delay_timer.h"
#include "core/env.h"
#include "core/log.h"
#include "core/strutil.h"
#include "core/task_runner.h"
#include "net/http_scheduler.h"
#include "net/session_manager.h"

// Each service is called directly, in the order the library starts and stops
// them, so the order reads here from top to bottom. That takes the sign-in
// facade and the session manager, so the start-up sits with the facade above
// them rather than in core/ behind hooks; nothing in the library calls it.

void OVTessel::Init() {
  NarrowUserFolders();
  InitLog();
  LogDebug(L"curl version:%ls\n", AnsiToWide(curl_version()).c_str());
  SetSkinName(L"orvanebck");
  // Starts the HTTP schedulers and the managers that hang on them.
  CUserManagerDelegate::Get().Init();
  GetTaskRunnerPoolTable();
  eRestAPI::SessionManager::Get()->Init(HttpScheduleManagerRegistry::Get().GetManager(0));
  CDelayTaskTimer::Get().Start();
}

void OVTessel::UnInit() {
  // A file manager's bus call still under way ends with the library, unheard.
  EndBoundedPrograms();
  CUserManagerDelegate::Get().Uninit();
  GetTaskRunnerPoolTable().StopAll();
  eRestAPI::SessionManager::Get()->Uninit();
  CDelayTaskTimer::Get().Stop();
  CloseLog();
}
