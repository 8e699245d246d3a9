#pragma once
// One signed-in session of the service and what the sign-in hands over with it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "core/export.h"

// Session information of a sign-in answer; intervals in whole seconds.
struct LUMORA_API USER_SESSION_INFO {
  std::string loginName;
  int32_t keepAlive = 0;
  int32_t getFileDiffSpan = 0;
  int32_t getUserInfoSpan = 0;
};

namespace eRestAPI {

class Session;

class LUMORA_API SessionObserver {
 public:
  virtual ~SessionObserver();
  virtual void OnSessionInvalid(const std::shared_ptr<Session>& session) = 0;
};

class LUMORA_API Session {
 public:
  Session(std::string sessionKey, std::string sessionSecret);
  virtual ~Session();

  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  std::string GetSessionKey() const;
  std::string GetSessionSecret() const;
  // Valid while the flag is set and neither key nor secret is empty.
  bool IsValid() const;
  std::error_code GetLastError() const;
  void SetLastError(const std::error_code& error);
  // Kept for callers that register themselves; the session keeps no observer.
  void SetObserver(const std::shared_ptr<SessionObserver>& observer);

  // The signature routines hold this while they read key and secret.
  std::recursive_mutex& Mutex() const { return mutex_; }

 private:
  std::string sessionKey_;
  std::string sessionSecret_;
  std::string extra_;
  bool valid_ = true;
  std::error_code lastError_;
  mutable std::recursive_mutex mutex_;
};

}  // namespace eRestAPI
