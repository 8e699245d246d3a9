/*
 * Holds one session's key, secret and last error behind a single recursive mutex. Key and secret
 * are set only by the constructor, and the getters return copies, so a caller's string outlives
 * the lock.
 */
#include "net/session.h"

#include <utility>

namespace eRestAPI {

SessionObserver::~SessionObserver() = default;

Session::Session(std::string sessionKey, std::string sessionSecret)
    : sessionKey_(std::move(sessionKey)), sessionSecret_(std::move(sessionSecret)) {}

Session::~Session() = default;

// Relocking is fine here: a thread that already holds Mutex() can call this getter without
// deadlocking on itself.
std::string Session::GetSessionKey() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return sessionKey_;
}

std::string Session::GetSessionSecret() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return sessionSecret_;
}

bool Session::IsValid() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return valid_ && !sessionKey_.empty() && !sessionSecret_.empty();
}

std::error_code Session::GetLastError() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return lastError_;
}

void Session::SetLastError(const std::error_code& error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  lastError_ = error;
}

void Session::SetObserver(const std::shared_ptr<SessionObserver>&) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
}

}  // namespace eRestAPI
