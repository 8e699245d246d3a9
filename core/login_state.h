#pragma once
// The sign-in state as the settings read it. The user manager that keeps it
// lives in a layer above and registers its reader when it is built; until
// then the state is signed out, where the user manager starts.

#include <cstdint>

#include "core/export.h"

// Sign-in state of the user manager.
enum UserState_Login : int32_t {
  UserState_LoginFailed = 0,  // the last sign-in ended with an error
  UserState_LoggingIn = 1,    // a password sign-in is under way
  UserState_LoggedIn = 2,
  UserState_LoggingOut = 3,
  UserState_LoggedOut = 4,    // initial state
};

using LoginStateReader = UserState_Login (*)();

// Null removes the reader.
LUMORA_API void SetLoginStateReader(LoginStateReader reader);
LUMORA_API UserState_Login GetCurrentLoginState();
