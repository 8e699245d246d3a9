#pragma once
// The X server a benchmark runs on: $DISPLAY, else an Xvfb it starts.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/win/test_xserver.h"

namespace bench {

// The display's name; "" when there is none, said on stderr as `program`'s.
inline std::string DisplayOrXvfb(plat::testing::XvfbServer& xvfb, int width, int height, const char* program) {
  if (const char* env = std::getenv("DISPLAY"); env && *env) return env;
  if (xvfb.Start(width, height, 24)) return xvfb.DisplayName();
  std::fprintf(stderr, "%s: no DISPLAY and Xvfb does not start\n", program);
  return "";
}

}  // namespace bench
