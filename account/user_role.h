#pragma once
// The user's role in an enterprise space, the number the service sends as
// "userRole".

#include <cstdint>

enum UserRole : int32_t {
  UserRole_None = 0,        // no list, or the current corp is not in it
  UserRole_SuperAdmin = 1,  // the corp's super administrator
  UserRole_Manager = 2,     // a managing role, treated like 1
  UserRole_Member = 3,      // ordinary member: may not upload
};
