// The upload road end to end: Lumora runs under an Xvfb of the test's own
// against the emulator, signed in through its sign-in window by the kit
// driver, and lumora-shellhost hands it files as a file manager would.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "core/digest.h"
#include "core/setting_testenv.h"
#include "core/strutil.h"
#include "core/test_tempdir.h"
#include "emulator/test_client.h"
#include "platform/win/test_child_process.h"
#include "platform/win/test_traymanager.h"
#include "platform/win/test_xserver.h"
#include "platform/win/win.h"
#include "shellext/command_url.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using plat::testing::Child;

// The emulator's demo family and its user.
const char kDemoLogin[] = "demo";
const char kDemoPassword[] = "demo123";

// The driver signs demo in, enters the family from the chooser's welcome and
// waits for its window; the pause lets the user information (the upload
// folder's name) arrive.
std::string SignInSteps() {
  return std::string("wait class=LoginWndFrame 60000\n"
                     "pause 500\n"
                     "type class=LoginWndFrame UserCombo ") +
         kDemoLogin + "\ntype class=LoginWndFrame PassWordEdit " + kDemoPassword +
         "\nkey class=LoginWndFrame enter\n"
         "wait class=SelecteFamilyWndFrame 60000\n"
         "pause 1000\n"
         "click class=SelecteFamilyWndFrame uploadbtn\n"
         "wait title=请选择文件/文件夹 60000\n"
         "pause 500\n"
         "click title=请选择文件/文件夹 fd_row:journey-pick.txt\n"
         "click title=请选择文件/文件夹 fd_ok\n"
         "wait class=FMMainWnd 60000\n"
         "pause 2000\n";
}

bool WaitUntil(const std::function<bool()>& pred, std::chrono::seconds limit = 60s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    plat::testing::Pump();
    plat::WaitMessageTimeout(20);
  }
  return true;
}

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

class ShellUploadJourney : public emu::testing::EmulatorFixture {
 protected:
  void SetUp() override {
    EmulatorFixture::SetUp();
    if (HasFatalFailure()) return;
    if (!xvfb_.Start(1280, 800)) GTEST_SKIP() << "no Xvfb";
    tray_ = std::make_unique<plat::testing::SmallTrayManager>(xvfb_.DisplayName(), 0, 768, 1280, 32, 1080, 768, 200,
                                                              32);
    config_ = dir_.path() / "program-config";
    fs::copy(fs::path(LUMORA_BUILD_BIN) / "Config" / "orvane", config_, fs::copy_options::recursive);
    std::string error;
    ASSERT_TRUE(emu_->WriteClientConfig(config_, &error)) << error;
    fs::create_directories(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
    for (const auto& f : emu_->ListFiles()) seeded_.insert(f.id);
    files_ = folders_.home() / "Documents";
    fs::create_directories(files_);
  }
  void TearDown() override {
    if (lumora_) EndLumora();
    tray_.reset();
    xvfb_.Stop();
    EmulatorFixture::TearDown();
  }

  std::vector<std::string> Env() const {
    return {"XDG_RUNTIME_DIR=" + runtime_.string(),
            "XDG_DATA_HOME=" + folders_.dataRoot().string(),
            "XDG_CONFIG_HOME=" + folders_.config().string(),
            "HOME=" + folders_.home().string(),
            "TMPDIR=" + dir_.path().string(),
            "DISPLAY=" + xvfb_.DisplayName(),
            "LUMORA_CONFIG_DIR=" + config_.string(),
            "ASAN_OPTIONS=detect_leaks=0"};
  }
  fs::path Write(const std::string& name, const std::string& content) const {
    const fs::path path = files_ / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Starts Lumora; with steps, the kit driver walks them.
  void StartLumora(const std::string& steps) {
    std::vector<std::string> env = Env();
    if (!steps.empty()) {
      std::ofstream(dir_.path() / "steps") << steps;
      driverLog_ = dir_.path() / "driver.log";
      std::ofstream(driverLog_).flush();
      env.push_back("LUMORA_MAINJOB_STEPS=" + (dir_.path() / "steps").string());
      env.push_back("LUMORA_MAINJOB_SCREENS=" + (dir_.path() / "screens").string());
      env.push_back("LUMORA_MAINJOB_LOG=" + driverLog_.string());
    }
    lumora_ = std::make_unique<Child>(std::vector<std::string>{LUMORA_PROGRAM}, env);
    // Up once its command window is published.
    ASSERT_TRUE(WaitUntil([] { return plat::FindWindowW(nullptr, L"ovorvanecmd") != nullptr; }));
  }
  std::string DriverLog() const {
    std::ifstream in(driverLog_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void WaitForDriver() {
    ASSERT_TRUE(WaitUntil([&] {
      const std::string log = DriverLog();
      return log.find("\ndone") != std::string::npos || log.rfind("done", 0) == 0 ||
             log.find("failed") != std::string::npos;
    }, 120s));
    ASSERT_EQ(DriverLog().find("failed"), std::string::npos) << DriverLog();
  }
  void EndLumora() {
    Child end({LUMORA_PROGRAM, "end#LumoraupgMainWindow"}, Env());
    EXPECT_EQ(ExitCode(end.WaitPumping()), 0);
    EXPECT_EQ(ExitCode(lumora_->WaitPumping()), 0);
    lumora_.reset();
  }
  // The program's log lines, for a failure's message.
  std::string ProgramLog() const {
    std::string text;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folders_.dataRoot(), ec)) {
      if (e.path().extension() != ".log") continue;
      std::ifstream in(e.path());
      text += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return text.size() > 20000 ? text.substr(text.size() - 20000) : text;
  }
  int Host(const std::vector<fs::path>& paths) {
    std::vector<std::string> argv{LUMORA_SHELLHOST, "--upload"};
    for (const auto& p : paths) argv.push_back(p.string());
    Child host(argv, Env());
    return ExitCode(host.WaitPumping());
  }

  // The files the family cloud gained since the test began: name and MD5.
  std::map<std::string, std::string> FamilyFiles() {
    std::map<std::string, std::string> out;
    for (const auto& f : emu_->ListFiles())
      if (f.space.rfind("family:", 0) == 0 && !seeded_.count(f.id)) out[f.name] = Lower(f.md5);
    return out;
  }
  static std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }
  static std::string Md5Of(const fs::path& path) {
    std::string hex;
    EXPECT_FALSE(CalcFileMd5(FromFsPath(path), hex));
    return Lower(hex);
  }
  int UploadRequests() {
    int n = 0;
    for (const auto& [path, count] : emu_->RequestCounts())
      if (path.find("pload") != std::string::npos || path.find("createFolder") != std::string::npos) n += count;
    return n;
  }

  plat::testing::XvfbServer xvfb_;
  std::unique_ptr<plat::testing::SmallTrayManager> tray_;
  ScopedUserFolders folders_;
  fs::path runtime_ = folders_.root() / "runtime";
  // The test finds the program's windows in the same runtime folder.
  ScopedEnv runtimeEnv_{"XDG_RUNTIME_DIR", runtime_.string()};
  fs::path config_;
  fs::path files_;
  fs::path driverLog_;
  std::unique_ptr<Child> lumora_;
  std::set<std::string> seeded_;
};

TEST_F(ShellUploadJourney, FilesGoThroughTheHostIntoTheFamilyCloud) {
  const fs::path first = Write("first.txt", "the first file\n");
  const fs::path second = Write("第二 file.bin", std::string(300000, 'x') + "end");
  const fs::path hidden = Write(".hidden.txt", "hidden");
  const fs::path percent = Write("50%.txt", "percent");
  const fs::path third = Write("third.txt", "the third file\n");
  const int before = UploadRequests();

  // No client: the host says so and sends nothing.
  EXPECT_NE(Host({first, second}), 0);

  // A client that is not signed in.
  StartLumora("");
  if (HasFatalFailure()) return;
  EXPECT_NE(Host({first, second}), 0);
  EndLumora();
  EXPECT_EQ(UploadRequests(), before);
  EXPECT_TRUE(FamilyFiles().empty());

  // Signed in with the family entered through the sign-in window, where the
  // upload picker (opened at the home folder) picks one file.
  const fs::path picked = folders_.home() / "journey-pick.txt";
  std::ofstream(picked, std::ios::binary) << "picked in the upload picker";
  StartLumora(SignInSteps());
  if (HasFatalFailure()) return;
  WaitForDriver();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitUntil([&] { return FamilyFiles().size() == 1; })) << FamilyFiles().size();
  EXPECT_EQ(FamilyFiles()["journey-pick.txt"], Md5Of(picked));
  ASSERT_EQ(Host({first, second}), 0);
  ASSERT_TRUE(WaitUntil([&] { return FamilyFiles().size() == 3; })) << FamilyFiles().size();
  auto stored = FamilyFiles();
  EXPECT_EQ(stored["first.txt"], Md5Of(first));
  EXPECT_EQ(stored[WideToUtf8(L"第二 file.bin")], Md5Of(second));

  // A hidden file is not offered.
  EXPECT_NE(Host({hidden}), 0);
  // A forged command: the bad paths are dropped, the good one goes on.
  const std::wstring paths = FromFsPath(hidden) + L"|" + FromFsPath(percent) + L"|" +
                             FromFsPath(files_ / "missing.txt") + L"|" + FromFsPath(third);
  const std::wstring forged = shellext::BuildCommandUrl(shellext::kCmdBatchUpload, {{L"paths", paths}});
  EXPECT_EQ(shellext::SendCommandUrl(forged), 0);
  ASSERT_TRUE(WaitUntil([&] { return FamilyFiles().count("third.txt") == 1; })) << ProgramLog();
  stored = FamilyFiles();
  EXPECT_EQ(stored.size(), 4u);
  EXPECT_EQ(stored["third.txt"], Md5Of(third));
  EndLumora();
}

}  // namespace
