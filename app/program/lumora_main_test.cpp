#include "app/program/lumora_main.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>

#include "app/app_test_support.h"
#include "app/program/main_dlg.h"
#include "core/other_user_test_util.h"
#include "core/setting_testenv.h"
#include "platform/win/test_child_process.h"
#include "platform/win/xproc.h"

namespace {

using namespace apptest;
using namespace plat;
using plat::testing::Child;

TEST(LumoraCommandLine, SplitAtHash) {
  const struct {
    const wchar_t* text;
    const wchar_t* command;
    const wchar_t* argument;
  } cases[] = {
      {L"", L"", L""},
      {L"###", L"", L""},
      {L"end#LumoraupgMainWindow", L"end", L"LumoraupgMainWindow"},
      {L"#popuptips", L"popuptips", L""},
      {L"##a##b#c", L"a", L"b"},
      {L"start#Lumoramain", L"start", L"Lumoramain"},
      {L"-startup", L"-startup", L""},
      {L"end #x", L"end ", L"x"},
  };
  for (const auto& c : cases) {
    std::wstring command, argument;
    SplitCommandLine(c.text, &command, &argument);
    EXPECT_EQ(command, c.command) << WideToUtf8(c.text);
    EXPECT_EQ(argument, c.argument) << WideToUtf8(c.text);
  }
  EXPECT_EQ(JoinArguments({"end#x", "more"}), L"end#x more");
  EXPECT_EQ(JoinArguments({}), L"");
}

TEST(LumoraCommandLine, RegistrationSwitchesAndSecondInstanceMessages) {
  const struct {
    const wchar_t* text;
    bool found;
    bool perUser;
  } switches[] = {
      {L"/RegServer", true, false},        {L"-unregserver", true, false},   {L"x /regserverperuser y", true, true},
      {L"-UnregServerPerUser", true, true}, {L"RegServer", false, false},     {L"/RegServerX", false, false},
      {L"end#LumoraupgMainWindow", false, false},
  };
  for (const auto& s : switches) {
    bool perUser = !s.perUser;
    EXPECT_EQ(FindRegistrationSwitch(s.text, &perUser), s.found) << WideToUtf8(s.text);
    if (s.found) {
      EXPECT_EQ(perUser, s.perUser) << WideToUtf8(s.text);
    }
  }
  EXPECT_EQ(SecondInstanceMessage(L"end"), 9906u);
  EXPECT_EQ(SecondInstanceMessage(L""), 9911u);
  EXPECT_EQ(SecondInstanceMessage(L"popuptips"), 9912u);
  EXPECT_EQ(SecondInstanceMessage(L"Popuptips"), 0u);
  EXPECT_EQ(SecondInstanceMessage(L"updatepop_downloadingpackage_tips"), 10024u);
  EXPECT_EQ(SecondInstanceMessage(L"updatepop_fail_tips"), 10025u);
  EXPECT_EQ(SecondInstanceMessage(L"-startup"), 0u);
}

// Lumora started as a real process, in runtime and data folders of the test.
class LumoraProcess : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ::chmod(m_runtime.path().c_str(), 0700);
  }
  void TearDown() override {
    UnpublishWindows();
    ShellTest::TearDown();
  }
  std::vector<std::string> Env() const {
    return {"XDG_RUNTIME_DIR=" + m_runtime.path().string(), "XDG_DATA_HOME=" + m_folders.dataRoot().string(),
            "XDG_CONFIG_HOME=" + m_folders.config().string(), "HOME=" + m_folders.home().string(), "DISPLAY=",
            "ASAN_OPTIONS=detect_leaks=0"};
  }
  std::filesystem::path LockFile() const {
    return m_runtime.path() / "orvane-windows" / "lumora_{185B43F0-63B6-4F79-B53C-884267EB4D35}.lock";
  }

  TestTempDir m_runtime;
  ScopedUserFolders m_folders;
  ScopedEnv m_env{"XDG_RUNTIME_DIR", m_runtime.path().string()};
};

TEST_F(LumoraProcess, ASecondInstanceForwardsItsCommandToTheFirst) {
  LogClass cls(L"FirstInstance");
  cls.Watch({kMsgQuit, kMsgShow, kMsgPopupTips, kMsgUpdateDownloading, kMsgUpdateFailed});
  HWND first = CreateWindowExW(0, cls.Name(), L"Lumoramain", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(PublishWindows());
  HANDLE mutex = CreateMutexW(nullptr, FALSE, kInstanceMutexName);
  ASSERT_EQ(GetLastError(), ERROR_SUCCESS);

  const struct {
    std::vector<std::string> args;
    const char* message;  // what the first instance hears
  } cases[] = {
      {{}, "Lumoramain:0x26B7"},
      {{"end#LumoraupgMainWindow"}, "Lumoramain:0x26B2"},
      {{"#popuptips"}, "Lumoramain:0x26B8"},
      {{"Popuptips"}, nullptr},
      {{"-startup"}, nullptr},
      {{"updatepop_downloadingpackage_tips"}, "Lumoramain:0x2728"},
      {{"updatepop_fail_tips"}, "Lumoramain:0x2729"},
      {{"something", "else"}, nullptr},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{LUMORA_PROGRAM};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Child second(argv, Env());
    const int status = second.WaitPumping();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    Pump();
    const auto heard = cls.Take();
    if (c.message) EXPECT_EQ(heard, (std::vector<std::string>{c.message})) << (c.args.empty() ? "" : c.args[0]);
    else EXPECT_TRUE(heard.empty()) << c.args[0];
  }
  CloseHandle(mutex);
  DestroyWindow(first);
}

TEST_F(LumoraProcess, EndWithoutAnInstanceAndRegistrationSwitchesStartNothing) {
  for (const char* sw : {"/RegServer", "-unregserver"}) {
    Child program({LUMORA_PROGRAM, sw}, Env());
    const int status = program.WaitPumping();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(std::filesystem::exists(LockFile())) << sw;  // no mutex was made
  }
  Child end({LUMORA_PROGRAM, "end"}, Env());
  const int status = end.WaitPumping();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(FindWindowW(nullptr, L"Lumoramain"), nullptr);
  // It held the mutex only while it ran.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, kInstanceMutexName);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(mutex);
}

// A lock that cannot be made is held by nobody: the program starts as the
// first instance (and an "end" starter, first as well, sends nothing).
TEST_F(LumoraProcess, ALockThatCannotBeMadeCountsAsTheFirstInstance) {
  ::mkdir((m_runtime.path() / "orvane-windows").c_str(), 0700);
  std::filesystem::create_directories(LockFile());  // a folder where the lock file goes
  Child first({LUMORA_PROGRAM}, Env());
  HWND dialog = nullptr;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(dialog = FindWindowW(nullptr, L"Lumoramain"))) {
    ASSERT_LT(std::chrono::steady_clock::now(), until);
    WaitMessageTimeout(20);
  }
  {
    Child end({LUMORA_PROGRAM, "end"}, Env());
    const int status = end.WaitPumping();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  EXPECT_EQ(FindWindowW(nullptr, L"Lumoramain"), dialog);
  SendMessageW(dialog, kMsgQuit, 0, 0);
  const int status = first.WaitPumping();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(LumoraProcess, TheFirstInstanceRunsUntilEndStopsIt) {
  Child first({LUMORA_PROGRAM}, Env());
  // It publishes its main dialog and its command window.
  HWND dialog = nullptr;
  HWND command = nullptr;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(dialog = FindWindowW(nullptr, L"Lumoramain")) || !(command = FindWindowW(nullptr, L"ovorvanecmd"))) {
    ASSERT_LT(std::chrono::steady_clock::now(), until);
    WaitMessageTimeout(20);
  }
  EXPECT_EQ(GetPropW(command, L"HOME_ORVANE_CMD_PROP"), reinterpret_cast<HANDLE>(1));
  EXPECT_NE(GetWindowThreadProcessId(command, nullptr), GetWindowThreadProcessId(dialog, nullptr));
  // Not signed in: "checkloginstate" says so, within the extension's time.
  {
    Child sender({XPROC_CHILD, "command", "tessel://shell/checkloginstate?state=1"}, Env());
    EXPECT_EQ(sender.ReadLine(), "result 2147500037");
  }
  // A second start without a command makes the first show its window; "end" stops it.
  {
    Child second({LUMORA_PROGRAM}, Env());
    EXPECT_TRUE(WIFEXITED(second.WaitPumping()));
  }
  Child end({LUMORA_PROGRAM, "end#LumoraupgMainWindow"}, Env());
  EXPECT_TRUE(WIFEXITED(end.WaitPumping()));
  const int status = first.WaitPumping();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(FindWindowW(nullptr, L"Lumoramain"), nullptr);
}

// Without a runtime folder the windows' folder lies in the temporary folder,
// where another user may make it (and the picture cache) first: the program
// then takes a private folder of its own and says so in its log, so its
// command window answers, a second start on the same profile is forwarded to
// it instead of running beside it, and "end" stops it.
TEST_F(LumoraProcess, FoldersAnotherUserMadeFirstAreNeverUsed) {
  if (!othertest::CanActAsOtherUser()) GTEST_SKIP() << "acting as another user needs root";
  othertest::SharedTempDir shared;
  const std::filesystem::path theirs = shared.path() / ("orvane-windows-" + std::to_string(::getuid()));
  ASSERT_TRUE(othertest::MakeFoldersAsOtherUser({theirs, shared.path() / "LumoraTemp"}));
  const std::filesystem::path cache = m_folders.home() / ".cache";
  // This process finds the program's windows as the program's own would.
  ScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
  ScopedEnv tmpdir("TMPDIR", shared.path().string());
  ScopedEnv cacheRoot("XDG_CACHE_HOME", cache.string());
  std::vector<std::string> env = Env();
  for (std::string& e : env)
    if (e.rfind("XDG_RUNTIME_DIR=", 0) == 0) e = "XDG_RUNTIME_DIR=";
  env.push_back("TMPDIR=" + shared.path().string());
  env.push_back("XDG_CACHE_HOME=" + cache.string());

  Child first({LUMORA_PROGRAM}, env);
  HWND dialog = nullptr;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(dialog = FindWindowW(nullptr, L"Lumoramain")) || !FindWindowW(nullptr, L"ovorvanecmd")) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the program's windows are not found";
    WaitMessageTimeout(20);
  }
  EXPECT_EQ(CrossProcessDirectory(), (cache / "orvane-windows").string());
  {
    Child sender({XPROC_CHILD, "command", "tessel://shell/checkloginstate?state=1"}, env);
    EXPECT_EQ(sender.ReadLine(), "result 2147500037");
  }
  // A second start on the same profile hands over and ends; had it not found
  // the first, it would run on as a first instance of its own.
  {
    Child second({LUMORA_PROGRAM}, env);
    const int status = second.WaitPumping();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  EXPECT_EQ(FindWindowW(nullptr, L"Lumoramain"), dialog);
  Child end({LUMORA_PROGRAM, "end#LumoraupgMainWindow"}, env);
  EXPECT_TRUE(WIFEXITED(end.WaitPumping()));
  const int status = first.WaitPumping();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);

  EXPECT_TRUE(std::filesystem::is_empty(theirs));
  EXPECT_TRUE(std::filesystem::is_empty(shared.path() / "LumoraTemp"));
  std::string log;
  for (const auto& e : std::filesystem::directory_iterator(m_folders.dataFolder() / "logs")) log += ScopedUserFolders::Read(e.path());
  for (const std::filesystem::path& refused : {theirs, shared.path() / "LumoraTemp"}) {
    const size_t at = log.find(refused.string() + " is not a private folder of ours");
    EXPECT_NE(at, std::string::npos) << refused << "\n" << log;
  }
  EXPECT_NE(log.find("using " + (cache / "orvane-windows").string()), std::string::npos) << log;
  EXPECT_NE(log.find("using " + (cache / "LumoraTemp").string()), std::string::npos) << log;
}

// Another process of the user neither crashes the program with a message
// whose parameter a window would follow as a pointer, nor holds up the
// extension's hand-over with connections that say nothing.
TEST_F(LumoraProcess, AnotherProcessCanNeitherCrashItNorHoldUpTheCommandWindow) {
  Child program({LUMORA_PROGRAM}, Env());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!FindWindowW(nullptr, L"Lumoramain") || !FindWindowW(nullptr, L"ovorvanecmd")) {
    ASSERT_LT(std::chrono::steady_clock::now(), until);
    WaitMessageTimeout(20);
  }
  // The reflected colour messages carry a record pointer in wParam; the
  // other reflected ones, the kit's notification and its private messages
  // are no better.
  for (const char* msg : {"0x2136", "0x2132", "0x2138", "0x2000", "0x2111", "0x8E01", "0x0403"}) {
    Child peer({XPROC_CHILD, "raw", "Lumoramain", msg, "0x4141414141414141", "0x4141414141414141"}, Env());
    EXPECT_EQ(peer.ReadLine(), "refused") << msg;
  }
  int status = 0;
  ASSERT_EQ(::waitpid(program.Pid(), &status, WNOHANG), 0) << status;

  for (int silent : {5, 20}) {
    Child quiet({XPROC_CHILD, "silent", std::to_string(program.Pid()), std::to_string(silent)}, Env());
    ASSERT_EQ(quiet.ReadLine(), "open " + std::to_string(silent));
    // Found and answered within the extension's own time-outs.
    Child sender({XPROC_CHILD, "command", "tessel://shell/checkloginstate?state=1"}, Env());
    EXPECT_EQ(sender.ReadLine(), "result 2147500037") << silent << " silent connections";
  }

  Child end({LUMORA_PROGRAM, "end#LumoraupgMainWindow"}, Env());
  EXPECT_TRUE(WIFEXITED(end.WaitPumping()));
  status = program.WaitPumping();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Each refusal is named in its log.
  std::string log;
  for (const auto& e : std::filesystem::directory_iterator(m_folders.dataFolder() / "logs")) log += ScopedUserFolders::Read(e.path());
  EXPECT_NE(log.find("window message 0x2136 from process"), std::string::npos) << log;
}

}  // namespace
