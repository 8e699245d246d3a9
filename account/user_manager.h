#pragma once
// The sign-in facade and the user manager as far as the core runtime and the
// settings need them; the sign-in flows hang on these classes.

#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>

#include "core/export.h"
#include "core/login_state.h"

namespace eRestAPI {
class SessionManager;
}

class LUMORA_API CUserManager {
 public:
  // The process-wide user manager, built on first use.
  static CUserManager& Get();

  UserState_Login GetLoginState() const;
  void SetLoginState(UserState_Login state);

  // The error of the last completed sign-in (success until one failed).
  std::error_code GetLastLoginError() const;
  void SetLastLoginError(const std::error_code& error);

  CUserManager(const CUserManager&) = delete;
  CUserManager& operator=(const CUserManager&) = delete;

 private:
  CUserManager();
  ~CUserManager();

  mutable std::recursive_mutex m_lock;
  UserState_Login m_state = UserState_LoggedOut;
  std::error_code m_lastLoginError;
};

// The sign-in facade the main program reaches first; its Init and Uninit
// start and stop the services the sign-in needs.
class LUMORA_API CUserManagerDelegate {
 public:
  static CUserManagerDelegate& Get();

  // Called once by the library's start-up.
  void Init();
  // Called once by the library's shut-down.
  void Uninit();

  // The facade's own session manager, started and stopped with the
  // process-wide one; the sign-in clears its session at sign-out.
  std::shared_ptr<eRestAPI::SessionManager> GetSessionManager() const;

  CUserManagerDelegate(const CUserManagerDelegate&) = delete;
  CUserManagerDelegate& operator=(const CUserManagerDelegate&) = delete;

 private:
  CUserManagerDelegate() = default;
  ~CUserManagerDelegate() = default;
};
