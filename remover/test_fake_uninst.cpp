// A stand-in "uninst" for the uninstaller's tests: notes its start in
// "uninst.started" beside itself, finds the wizard by its class and posts
// 10026 (0, N), N steps of 10026 (step, 0) and 10027. N comes from
// $FAKE_UNINST_STEPS (default 4), the pause between steps from
// $FAKE_UNINST_DELAY_MS (default 20).
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/win/win.h"

using namespace plat;

int main() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return 1;
  std::string self(buf, static_cast<size_t>(n));
  std::ofstream(self.substr(0, self.rfind('/')) + "/uninst.started") << "started\n";
  const char* stepsText = std::getenv("FAKE_UNINST_STEPS");
  const int steps = stepsText ? std::atoi(stepsText) : 4;
  const char* delayText = std::getenv("FAKE_UNINST_DELAY_MS");
  const int delay = delayText ? std::atoi(delayText) : 20;
  HWND wizard = nullptr;
  for (int i = 0; i < 100 && !wizard; ++i) {
    wizard = FindWindowW(L"LumoraLumoraRemoverWnd", nullptr);
    if (!wizard) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!wizard) return 2;
  PostMessageW(wizard, 10026, 0, steps);
  for (int i = 1; i <= steps; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    PostMessageW(wizard, 10026, static_cast<WPARAM>(i), 0);
  }
  PostMessageW(wizard, 10027, 0, 0);
  return 0;
}
