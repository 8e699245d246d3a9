// The uninstaller's roads on an X server (an Xvfb the tests start), walked
// by the kit driver as a user would, with a screen of each page and box
// saved beside the test binary (remover-screens/). The client is a stand-in
// that shows its main dialog to other processes, or the real Lumora; "uninst"
// is a stand-in that reports its steps.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kitext/kit_driver.h"
#include "core/pathutil.h"
#include "platform/kit/UIlib.h"
#include "platform/kit/ui_resource.h"
#include "platform/win/backend.h"
#include "platform/win/test_child_process.h"
#include "platform/win/test_xserver.h"
#include "remover/check_exe_run.h"
#include "remover/finish_actions.h"
#include "remover/remover_app.h"
#include "remover/remover_test_util.h"
#include "remover/remover_wnd.h"

// fontconfig keeps the patterns of the font sets that pango's font maps load
// until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// fontconfig's shared caches are guarded by its own atomics, which the
// thread sanitizer does not see in an uninstrumented library.
extern "C" const char* __tsan_default_suppressions() { return "race:libfontconfig.so\n"; }

using namespace removertest;
using namespace plat;

namespace {

constexpr const wchar_t* kClientClass = L"#32770";
constexpr const wchar_t* kClientTitle = L"Lumoramain";

bool ClientRunning() { return FindWindowW(kClientClass, kClientTitle) != nullptr; }

void WaitUntil(const std::function<bool()>& done, unsigned ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

class RemoverRoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new plat::testing::XvfbServer;
    if (!server->Start(1024, 768, 24)) {
      delete server;
      server = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(server, nullptr) << "Xvfb did not start";
    UseRealTicks();
    ASSERT_TRUE(UseX11Backend(server->DisplayName().c_str()));
    ClearMessageBoxRecords();
    CopyProgram(FAKE_UNINST, scene.Path("prog/uninst"));
    CopyProgram(FAKE_CLIENT, scene.Path("client/Lumora"));
    SetStringValue(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Lumora", L"InstallDir", scene.Path("client").wstring());
    remover::SetRemoverProgramPath(scene.Path("prog/LumoraRemover").wstring());
    screens = fs::path(WideToUtf8(GetModuleDirectory(false))) / "remover-screens";
    fs::create_directories(screens);
    // The one wait of the check: until the client is gone, at most the asked
    // time (or longer for a slow real client).
    remover::SetCheckSleep([this](unsigned ms) {
      asked.store(ms);
      if (!gateShot.empty()) WaitUntil([&] { return fs::exists(screens / gateShot); }, 10000);
      WaitUntil([] { return !ClientRunning(); }, std::max(ms, longestWait));
    });
  }
  void TearDown() override {
    StopKitDriver();
    remover::SetCheckSleep({});
    remover::SetRemoverProgramPath(L"");
    DuiLib::CResourceStore::Get().ClearResourceZip();
    ClearMessageBoxRecords();
    UseHeadlessBackend();
  }

  // Starts the stand-in client and waits until others see it.
  std::unique_ptr<plat::testing::Child> StartClient(const char* mode = nullptr) {
    std::vector<std::string> argv{FAKE_CLIENT, "serve"};
    if (mode) argv.push_back(mode);
    auto child = std::make_unique<plat::testing::Child>(argv);
    EXPECT_EQ(child->ReadLine(), "ready");
    return child;
  }

  // Runs the uninstaller here with the driver walking the steps; whether
  // every step passed.
  bool Walk(const std::string& name, const std::string& steps) {
    std::vector<KitDriverStep> parsed;
    std::string error;
    EXPECT_TRUE(ParseKitDriverSteps(steps, &parsed, &error)) << error;
    const std::string log = (screens / (name + ".log")).string();
    fs::remove(log);
    StartKitDriver(parsed, screens.string(), log);
    EXPECT_EQ(remover::RunRemover(L""), 0);
    bool passed = false;
    PumpUntil([&] { return KitDriverFinished(&passed); }, 5000);
    if (!passed) ADD_FAILURE() << ReadAll(log);
    return passed;
  }

  std::string Script() const { return scene.Str("prog/Uninst.sh"); }
  bool ScriptStarted() { return launcher.Called({"setsid", "/bin/sh", Script()}); }
  bool UninstStarted() const { return fs::exists(scene.Path("prog/uninst.started")); }

  static plat::testing::XvfbServer* server;
  Scene scene;
  TestLauncher launcher{scene.dir.path()};
  EnvVar steps{"FAKE_UNINST_STEPS", std::string("4")};
  EnvVar delay{"FAKE_UNINST_DELAY_MS", std::string("250")};
  fs::path screens;
  std::string gateShot;
  unsigned longestWait = 0;
  std::atomic<unsigned> asked{0};
};

plat::testing::XvfbServer* RemoverRoad::server = nullptr;

const std::string kWizard = "class=LumoraLumoraRemoverWnd";
const std::string kBox = "class=MessageBoxWnd";

TEST_F(RemoverRoad, TheMainRoad) {
  auto client = StartClient();
  gateShot = "1-preparing.png";
  fs::remove(screens / gateShot);  // from an earlier run
  ASSERT_TRUE(Walk("main-road", "wait " + kWizard + "\n"
                                "pause 300\n"
                                "shot " + kWizard + " 1-preparing.png\n"
                                "click " + kWizard + " delaccount\n"
                                "pause 300\n"
                                "shot " + kWizard + " 2-confirm.png\n"
                                "click " + kWizard + " uninstbtn\n"
                                "pause 500\n"
                                "shot " + kWizard + " 3-progress.png\n"
                                "pause 2500\n"
                                "shot " + kWizard + " 4-finished.png\n"
                                "click " + kWizard + " finish\n"));
  // The client honoured "end".
  EXPECT_TRUE(launcher.Called({scene.Str("client/Lumora"), "end#LumoraupgMainWindow"}));
  EXPECT_EQ(asked.load(), remover::kClientQuitWaitMs);
  const int status = client->WaitPumping();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(UninstStarted());
  // The data folders are in the trash, the key is gone.
  EXPECT_TRUE(fs::exists(scene.Path("data/Trash/files/Lumroa/userinfo.xml")));
  EXPECT_TRUE(fs::exists(scene.Path("data/Trash/files/LumoraTemp/DocmentPreview/a.jpg")));
  EXPECT_FALSE(fs::exists(scene.Path("data/Lumroa")));
  EXPECT_FALSE(fs::exists(scene.Path("tmp/LumoraTemp")));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\home_orvane"));
  EXPECT_TRUE(scene.OutsideUntouched());
  // The script beside the uninstaller, by absolute paths, started detached.
  EXPECT_EQ(ReadAll(Script()), remover::UninstScriptText(scene.Str("prog/LumoraRemover"), Script()));
  EXPECT_TRUE(ScriptStarted());
  EXPECT_FALSE(launcher.Called({"systemctl", "reboot"}));
  // The skin it wrote for itself went with the product.
  EXPECT_FALSE(fs::exists(scene.Path("tmp/home_orvane")));
}

TEST_F(RemoverRoad, AClientThatRefusesToEndStopsTheUninstaller) {
  auto client = StartClient("refuse");
  ASSERT_TRUE(Walk("client-refuses", "wait " + kBox + "\n"
                                     "pause 300\n"
                                     "shot " + kBox + " box-client-running.png\n"
                                     "click " + kBox + " okbtn\n"));
  EXPECT_TRUE(launcher.Called({scene.Str("client/Lumora"), "end#LumoraupgMainWindow"}));
  EXPECT_TRUE(ClientRunning());
  EXPECT_FALSE(UninstStarted());
  EXPECT_TRUE(scene.DataKept());
  EXPECT_FALSE(fs::exists(Script()));
  EXPECT_FALSE(ScriptStarted());
  PostMessageW(FindWindowW(kClientClass, kClientTitle), WM_CLOSE, 0, 0);
  client->WaitPumping();
}

TEST_F(RemoverRoad, CloseOnTheLastPageAsksToRestartAndDeletesItself) {
  QueueMessageBoxAnswer(IDYES);
  ASSERT_TRUE(Walk("close-finished", "click " + kWizard + " delaccount\n"
                                     "click " + kWizard + " uninstbtn\n"
                                     "pause 300\n"
                                     "click " + kWizard + " closebtn\n"));
  // No client ran: nothing was started for it and there was no wait.
  EXPECT_FALSE(launcher.Called({scene.Str("client/Lumora"), "end#LumoraupgMainWindow"}));
  EXPECT_EQ(asked.load(), 0u);
  const auto boxes = MessageBoxRecords();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, remover::RestartPromptText(remover::VersionTextOf(remover::ProductVersion())));
  EXPECT_EQ(boxes[0].caption, L"");
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_YESNO | MB_ICONINFORMATION | MB_DEFBUTTON2));
  EXPECT_TRUE(launcher.Called({"systemctl", "reboot"}));
  EXPECT_TRUE(ScriptStarted());
  // Closing is not finishing: the data stays even with the option ticked.
  EXPECT_TRUE(scene.DataKept());
}

TEST_F(RemoverRoad, WithTheOptionUntickedTheDataIsKept) {
  ASSERT_TRUE(Walk("option-unticked", "click " + kWizard + " uninstbtn\n"
                                      "click " + kWizard + " finish\n"));
  EXPECT_TRUE(UninstStarted());
  EXPECT_TRUE(scene.DataKept());
  EXPECT_TRUE(fs::exists(Script()));
  EXPECT_TRUE(ScriptStarted());
  EXPECT_TRUE(MessageBoxRecords().empty());
}

TEST_F(RemoverRoad, AdviceOpensTheSurveyAndFinishes) {
  ASSERT_TRUE(Walk("advice", "click " + kWizard + " delaccount\n"
                             "click " + kWizard + " uninstbtn\n"
                             "click " + kWizard + " advice\n"));
  EXPECT_TRUE(launcher.Called({"xdg-open", "https://survey.lumora.example/jq/15589862.aspx"}));
  EXPECT_FALSE(fs::exists(scene.Path("data/Lumroa")));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\home_orvane"));
  EXPECT_TRUE(ScriptStarted());
}

TEST_F(RemoverRoad, AnUninstProgramThatIsMissingOrDoesNotStartLeadsBackToTheConfirmPage) {
  for (const char* mode : {"missing", "fails"}) {
    SCOPED_TRACE(mode);
    fs::remove(scene.Path("prog/uninst"));
    if (std::string(mode) == "fails") CopyProgram(FAKE_UNINST, scene.Path("prog/uninst"), fs::perms::owner_read);
    const std::string shot = std::string("box-uninst-") + mode + ".png";
    ASSERT_TRUE(Walk(std::string("uninst-") + mode, "click " + kWizard + " uninstbtn\n"
                                                    "wait " + kBox + "\n"
                                                    "pause 200\n"
                                                    "shot " + kBox + " " + shot + "\n"
                                                    "click " + kBox + " okbtn\n"
                                                    "gone " + kBox + "\n"
                                                    "click " + kWizard + " delaccount\n"
                                                    "click " + kWizard + " closebtn\n"));
    EXPECT_FALSE(UninstStarted());
    EXPECT_TRUE(scene.DataKept());
    EXPECT_FALSE(ScriptStarted());
    // Nothing was uninstalled: the uninstaller's skin stays for its next run.
    EXPECT_TRUE(fs::exists(scene.Path("tmp/home_orvane/LumoraRemoverSkin.zip")));
  }
}

TEST_F(RemoverRoad, TheRealClientQuitsWhenAsked) {
  const fs::path program = LUMORA_PROGRAM;
  // The client's own leak report at its end (fontconfig's patterns) is not
  // what this road looks at.
  const char* asan = std::getenv("ASAN_OPTIONS");
  EnvVar noLeakCheck("ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0");
  TestLauncher real(program.parent_path(), scene.dir.path());
  SetStringValue(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Lumora", L"InstallDir", program.parent_path().wstring());
  plat::testing::Child lumora({program.string()}, {"DISPLAY="});
  WaitUntil(ClientRunning, 20000);
  ASSERT_TRUE(ClientRunning()) << "Lumora did not show its main dialog";
  longestWait = 15000;
  ASSERT_TRUE(Walk("real-client", "click " + kWizard + " cancelbtn\n"));
  EXPECT_TRUE(real.Called({program.string(), "end#LumoraupgMainWindow"}));
  const int status = lumora.WaitPumping();
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_FALSE(ClientRunning());
  EXPECT_TRUE(scene.DataKept());
}

}  // namespace
