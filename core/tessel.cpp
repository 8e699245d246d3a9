/*
 * Keeps the skin name in one string behind one mutex, and starts and stops the process-wide
 * services in a fixed order. The folder path is rebuilt from the current name on each call.
 */
#include "core/tessel.h"

#include <curl/curl.h>

#include <mutex>

#include "account/user_manager.h"
#include "core/delay_timer.h"
#include "core/env.h"
#include "core/log.h"
#include "core/strutil.h"
#include "core/task_runner.h"
#include "core/xmlconfig.h"
#include "net/http_scheduler.h"
#include "net/session_manager.h"

namespace {

std::mutex& SkinLock() {
  static std::mutex lock;
  return lock;
}

// "quillbox" from the moment the library is loaded.
std::wstring& SkinNameValue() {
  // Built on first use, so a call made during another file's static initialisation still finds the
  // default name.
  static std::wstring name = L"quillbox";
  return name;
}

}  // namespace

void SetSkinName(const std::wstring& name) {
  std::lock_guard<std::mutex> lock(SkinLock());
  SkinNameValue() = name;
}

std::wstring GetSkinName() {
  std::lock_guard<std::mutex> lock(SkinLock());
  // The copy is made before the lock is released, so a later SetSkinName cannot alter it.
  return SkinNameValue();
}

std::wstring GetSkinFolder(bool trailingSlash) {
  std::wstring folder = GetSkinDirectory(true) + GetSkinName();
  if (trailingSlash) folder += L'/';
  return folder;
}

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
  CUserManagerDelegate::Get().Uninit();
  // Waits for the runner threads, so their tasks have ended before the session manager goes down.
  GetTaskRunnerPoolTable().StopAll();
  eRestAPI::SessionManager::Get()->Uninit();
  CDelayTaskTimer::Get().Stop();
  CloseLog();
}
