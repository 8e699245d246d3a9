/*
 * Builds sessions from the four combinations of empty and non-empty key and secret, checking that
 * only the fully filled pair is valid and that both strings come back unchanged even from an
 * invalid one.
 */
#include "net/session.h"

#include <gtest/gtest.h>

namespace {

TEST(Session, ValidOnlyWithKeyAndSecret) {
  struct Case {
    const char* key;
    const char* secret;
    bool valid;
  };
  const Case cases[] = {{"k", "s", true}, {"", "s", false}, {"k", "", false}, {"", "", false}};
  for (const Case& c : cases) {
    eRestAPI::Session session(c.key, c.secret);
    EXPECT_EQ(session.IsValid(), c.valid) << c.key << "/" << c.secret;
    EXPECT_EQ(session.GetSessionKey(), c.key);
    EXPECT_EQ(session.GetSessionSecret(), c.secret);
    EXPECT_FALSE(session.GetLastError());
  }
  USER_SESSION_INFO info;
  EXPECT_TRUE(info.loginName.empty());
}

}  // namespace
