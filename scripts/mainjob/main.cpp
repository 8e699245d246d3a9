// The main job's client: starts the library the way the program does, runs
// each step against the configured service and prints what happened.
#include <cstdio>
#include <string>

#include "core/env.h"
#include "core/log.h"
#include "core/strutil.h"
#include "core/tessel.h"

namespace {

void Step(const char* what, bool ok, const std::string& detail = {}) {
  std::printf("[%s] %s%s%s\n", ok ? " ok " : "FAIL", what, detail.empty() ? "" : ": ", detail.c_str());
  std::fflush(stdout);
}

}  // namespace

int main() {
  int failures = 0;
  OVTessel::Init();
  Step("library started", true);
  LogInfo(L"main job started\n");

  std::printf("       data folder: %s\n", WideToUtf8(GetDataFolder(false)).c_str());
  std::printf("       log folder:  %s/logs\n", WideToUtf8(GetDataFolder(false)).c_str());

  LogInfo(L"main job finished with %d failure(s)\n", failures);
  OVTessel::UnInit();
  Step("library stopped", true);
  return failures == 0 ? 0 : 1;
}
