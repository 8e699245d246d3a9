#include "account/user_manager.h"

#include "api/corp_space.h"
#include "net/http_scheduler.h"
#include "net/session_manager.h"

CUserManager& CUserManager::Get() {
  static CUserManager manager;
  return manager;
}

// The settings below this layer read the state through the reader.
CUserManager::CUserManager() {
  SetLoginStateReader([] { return CUserManager::Get().GetLoginState(); });
}

CUserManager::~CUserManager() { SetLoginStateReader(nullptr); }

UserState_Login CUserManager::GetLoginState() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_state;
}

void CUserManager::SetLoginState(UserState_Login state) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_state = state;
}

std::error_code CUserManager::GetLastLoginError() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_lastLoginError;
}

void CUserManager::SetLastLoginError(const std::error_code& error) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_lastLoginError = error;
}

CUserManagerDelegate& CUserManagerDelegate::Get() {
  static CUserManagerDelegate delegate;
  return delegate;
}

// The session managers and the thumbnail managers are started and stopped
// here once they exist.
void CUserManagerDelegate::Init() {
  // Before the session managers start: an adopted session sends its first
  // keep-alive at once.
  eRestAPI::SetKeepAliveSender(&eRestAPI::SendListCorpKeepAlive);
  HttpScheduleManagerRegistry::Get().StartAll();
  HttpScheduleManagerPtr lane0 = HttpScheduleManagerRegistry::Get().GetDefaultManager();
  eRestAPI::SessionManager::Get()->Init(lane0);
  GetSessionManager()->Init(lane0);
}

void CUserManagerDelegate::Uninit() {
  eRestAPI::SessionManager::Get()->Uninit();
  GetSessionManager()->Uninit();
  HttpScheduleManagerRegistry::Get().StopAll();
}

std::shared_ptr<eRestAPI::SessionManager> CUserManagerDelegate::GetSessionManager() const {
  // Kept until the process ends, like the process-wide one.
  static auto* manager =
      new std::shared_ptr<eRestAPI::SessionManager>(std::make_shared<eRestAPI::SessionManager>());
  return *manager;
}
