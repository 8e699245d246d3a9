// lumora-traymanager as the main job starts it: a fresh Xvfb of its own,
// which resets whenever its last client leaves, and the tray manager right
// after the server is up.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "platform/win/test_child_process.h"
#include "platform/win/test_xserver.h"

namespace {

using plat::testing::Child;
using plat::testing::XvfbServer;

// The first start on a fresh server failed one time in four to seven: its
// first connection (the screen size) left, the server reset, and the
// manager's own connection came while it did.
constexpr int kFreshStarts = 25;

TEST(TrayManagerProgram, StartsOnEveryFreshServerLeavesARunningOneAloneAndStopsAtOnce) {
  for (int i = 0; i < kFreshStarts; ++i) {
    SCOPED_TRACE("start " + std::to_string(i + 1));
    XvfbServer server;
    server.ResetWhenLastClientLeaves();
    ASSERT_TRUE(server.Start(800, 600)) << "Xvfb did not start";
    const std::string display = "DISPLAY=" + server.DisplayName();
    Child tray({TRAYMANAGER}, {display});
    ASSERT_EQ(tray.ReadLine(), "tray manager ready");
    if (i == 0) {
      // A second one finds the first and says so, leaving it the tray (its
      // words to stderr read with its output).
      Child second({"/bin/sh", "-c", "exec \"$0\" 2>&1", TRAYMANAGER}, {display});
      const std::string said = second.ReadLine();
      EXPECT_NE(said.find("another tray manager runs"), std::string::npos) << said;
      if (said.find("ready") == std::string::npos) {
        const int status = second.WaitPumping();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
      }
    }
    // Stopped as the main job stops it, at once: the stop is never lost.
    ::kill(tray.Pid(), SIGTERM);
    const int status = tray.WaitPumping();
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

}  // namespace
