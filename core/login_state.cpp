#include "core/login_state.h"

#include <atomic>

namespace {
// Constant-initialised and trivially destroyed, so it may be read during
// static destruction.
std::atomic<LoginStateReader> g_reader{nullptr};
}  // namespace

void SetLoginStateReader(LoginStateReader reader) { g_reader.store(reader); }

UserState_Login GetCurrentLoginState() {
  LoginStateReader reader = g_reader.load();
  return reader ? reader() : UserState_LoggedOut;
}
