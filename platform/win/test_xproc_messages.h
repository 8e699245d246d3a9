#pragma once
// What the cross-process window tests send to their second process
// (test_xproc_child.cpp) and it to them: numbers among the messages allowed
// across processes, standing in for the programs' own.

#include "platform/win/types.h"

namespace plat::testing::xprocmsg {

constexpr UINT kAdd = 9911;         // (a, b) -> a + b, plus 1000 from another process
constexpr UINT kBlock = 9912;       // (ms, 0): sleeps that long -> 7
constexpr UINT kThread = 10024;     // -> the answering thread's id
constexpr UINT kPosted = 10025;     // counted
constexpr UINT kPostCount = 10026;  // -> the count

}  // namespace plat::testing::xprocmsg
