#include "core/tessel.h"

#include <curl/curl.h>

#include <mutex>

#include "core/delay_timer.h"
#include "core/log.h"
#include "core/strutil.h"
#include "core/task_runner.h"
#include "core/xmlconfig.h"

namespace {

std::mutex& SkinLock() {
  static std::mutex lock;
  return lock;
}

// "quillbox" from the moment the library is loaded.
std::wstring& SkinNameValue() {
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
  return SkinNameValue();
}

std::wstring GetSkinFolder(bool trailingSlash) {
  std::wstring folder = GetSkinDirectory(true) + GetSkinName();
  if (trailingSlash) folder += L'/';
  return folder;
}

void OVTessel::Init() {
  InitLog();
  LogDebug(L"curl version:%ls\n", AnsiToWide(curl_version()).c_str());
  SetSkinName(L"orvanebck");
  // Sign-in facade: CUserManagerDelegate::Get().Init() starts the HTTP
  // scheduler registry and the managers on it.
  GetTaskRunnerPoolTable();
  // Session manager: eRestAPI::SessionManager::Get()->Init() with the
  // default scheduler, slot 0 of HttpScheduleManagerRegistry::Get().
  CDelayTaskTimer::Get().Start();
}

void OVTessel::UnInit() {
  // Sign-in facade: CUserManagerDelegate::Get().Uninit().
  GetTaskRunnerPoolTable().StopAll();
  // Session manager: eRestAPI::SessionManager::Get()->Uninit().
  CDelayTaskTimer::Get().Stop();
  CloseLog();
}
