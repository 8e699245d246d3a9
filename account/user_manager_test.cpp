#include "account/user_manager.h"

#include <gtest/gtest.h>

namespace {

TEST(UserManagerTest, StartsSignedOutWithoutError) {
  CUserManager& manager = CUserManager::Get();
  EXPECT_EQ(&manager, &CUserManager::Get());
  EXPECT_EQ(manager.GetLoginState(), UserState_LoggedOut);
  EXPECT_FALSE(manager.GetLastLoginError());
  CUserManagerDelegate::Get().Init();
  CUserManagerDelegate::Get().Uninit();
}

}  // namespace
