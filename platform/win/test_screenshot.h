#pragma once
// The whole screen of an X server as a PNG file, for the tests' pictures of
// their steps. Linked into test binaries only (orvane_win_testutil).

#include <string>

struct _XDisplay;

namespace plat::testing {

// False when the screen cannot be read or the file not written.
bool SaveScreenPng(_XDisplay* display, const std::string& path);

}  // namespace plat::testing
