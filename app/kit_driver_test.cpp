/*
 * Tests a driver that walks the program's windows by a text script. The text is parsed into steps,
 * and the driver gets them with a folder for screenshots and a log path. The fixture then advances
 * the shell until the driver reports its end. Results are checked through the pass flag and the
 * exact log lines, and in one test also through the saved picture and the cancelled upload. The
 * upload log window serves as the subject, with a recording manager behind it.
 */
#include "kitext/kit_driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/app_test_support.h"
#include "app/upload_log_test_support.h"
#include "app/manager_holder.h"
#include "app/small_windows.h"

namespace {

using namespace apptest;
using namespace plat;

TEST(KitDriverSteps, ParsesStepsAndRefusesBadOnes) {
  std::vector<KitDriverStep> steps;
  std::string error;
  ASSERT_TRUE(ParseKitDriverSteps("# the walk\n"
                                  "wait class=AboutWnd 5000\n"
                                  "\n"
                                  "click title=Lumora loginbtn   # sign in\n"
                                  "type class=LoginWnd account demo user\n"
                                  "tray right\n"
                                  "key class=SettingWnd escape\n"
                                  "shot class=SettingWnd settings.png\n"
                                  "pause 200\n"
                                  "rclick class=CFMMainWndFrame TransferElementEx\n"
                                  "click class=LumoraLumoraRemoverWnd uninstbtn 60000\n"
                                  "text class=CFMMainWndFrame backup_upload 正在传输(2)\n"
                                  "dclick class=CFMMainWndFrame itemname\n"
                                  "until class=CFMMainWndFrame deletebtn usable 3000\n"
                                  "until class=CFMMainWndFrame deletebtn unusable\n",
                                  &steps, &error))
      << error;
  ASSERT_EQ(steps.size(), 13u);
  EXPECT_EQ(steps[0].verb, L"wait");
  EXPECT_EQ(steps[0].args, (std::vector<std::wstring>{L"class=AboutWnd", L"5000"}));
  EXPECT_EQ(steps[0].line, 2);
  EXPECT_EQ(steps[1].args, (std::vector<std::wstring>{L"title=Lumora", L"loginbtn"}));
  EXPECT_EQ(steps[2].args.size(), 4u);
  for (const char* bad : {"jump class=A", "wait", "click class=A", "click A b", "tray middle", "key class=A space",
                          "shot class=A", "pause", "close class=A extra",
                          "rclick class=A", "text A b c", "click class=A b 5 6", "dclick class=A",
                          "until class=A b", "until class=A b ready", "until class=A b usable 5 6"}) {
    std::vector<KitDriverStep> none;
    EXPECT_FALSE(ParseKitDriverSteps(bad, &none, &error)) << bad;
    // A search from position 0 that must match there: a test for the beginning of the message.
    EXPECT_EQ(error.rfind("line 1: ", 0), 0u) << error;
  }
}

class KitDriverRun : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    InstallRecordingUploadLogManager();
  }
  // The holder outlives the fixture, so its manager is cleared here, after the driver has stopped
  // and can no longer start a step that needs it.
  void TearDown() override {
    StopKitDriver();
    CManagerHolder::GetInstance().GetUploadLogManager().reset();
    ShellTest::TearDown();
  }
  bool RunUntilFinished(bool* passed) {
    // At most 400 turns of 50, 20000 in all, so a walk that hangs fails the test instead of
    // blocking it.
    for (int i = 0; i < 400; ++i) {
      if (KitDriverFinished(passed)) return true;
      Advance(50);
    }
    // One more look, for a walk that ended during the last advance.
    return KitDriverFinished(passed);
  }
  // Walks the steps to their end; true when every step passed.
  bool Walk(const char* text) {
    std::vector<KitDriverStep> steps;
    std::string error;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this method returns a
    // bool.
    EXPECT_TRUE(ParseKitDriverSteps(text, &steps, &error)) << error;
    StartKitDriver(steps, dir.path().string(), log);
    bool passed = false;
    EXPECT_TRUE(RunUntilFinished(&passed)) << "the walk did not end";
    return passed;
  }
  std::vector<std::string> LogLines() {
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  // Must stay declared before log, whose initialiser uses it: members are initialised in the order
  // of declaration.
  TestTempDir dir;
  std::string log = (dir.path() / "driver.log").string();
};

// The window is opened before the walk, so the wait step finds it already there. Each passed step
// logs one line, and "done" closes a walk without failures.
TEST_F(KitDriverRun, WalksAWindowAndSavesItsScreen) {
  CWndManager::GetInstance().ShowUploadLogWnd();
  EXPECT_TRUE(Walk("wait class=UploadLogWnd\n"
                   "shot class=UploadLogWnd upload_log.png\n"
                   "click class=UploadLogWnd closebtn\n"
                   "gone class=UploadLogWnd\n"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "upload_log.png"));
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"[ ok ] wait class=UploadLogWnd", "[ ok ] shot class=UploadLogWnd upload_log.png",
                                                  "[ ok ] click class=UploadLogWnd closebtn",
                                                  "[ ok ] gone class=UploadLogWnd", "done"}));
  // The close button cancelled the upload, as a user's click does.
  EXPECT_EQ(static_cast<RecordingUploadLogManager&>(*CManagerHolder::GetInstance().GetUploadLogManager()).Cancels(), 1);
}

// A control that does not exist counts as unusable, so the second step passes. The third runs out
// of its 300 because the close button stays usable, and the failure is logged twice: at the step
// itself and in the closing line with the script's line number.
TEST_F(KitDriverRun, UntilWaitsForTheControlsState) {
  CWndManager::GetInstance().ShowUploadLogWnd();
  EXPECT_FALSE(Walk("until class=UploadLogWnd closebtn usable\n"
                    "until class=UploadLogWnd nosuchbtn unusable\n"
                    "until class=UploadLogWnd closebtn unusable 300\n"));
  EXPECT_EQ(LogLines(), (std::vector<std::string>{
                            "[ ok ] until class=UploadLogWnd closebtn usable",
                            "[ ok ] until class=UploadLogWnd nosuchbtn unusable",
                            "[FAIL] until class=UploadLogWnd closebtn unusable 300: control closebtn still usable",
                            "failed: line 3: until class=UploadLogWnd closebtn unusable 300: control closebtn still usable"}));
}

TEST_F(KitDriverRun, AStepThatCannotBeDoneEndsTheWalk) {
  EXPECT_FALSE(Walk("wait class=NoSuchWnd 300\nshot class=NoSuchWnd x.png\n"));
  const auto lines = LogLines();
  // Just two lines: the shot after the failed wait was never tried.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[FAIL] wait class=NoSuchWnd 300: window did not come");
  EXPECT_EQ(lines[1], "failed: line 1: wait class=NoSuchWnd 300: window did not come");
}

}  // namespace
