#pragma once
// `Lumora` end to end: the program runs under an Xvfb of the test's own (with
// a small tray manager, and a window manager when the test asks) against the emulator, with its own configuration and
// per-user folders; the kit driver walks a step file and the test reads its
// log. Needs LUMORA_PROGRAM and LUMORA_BUILD_BIN from the build.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/digest.h"
#include "core/setting_testenv.h"
#include "core/strutil.h"
#include "core/test_tempdir.h"
#include "emulator/test_client.h"
#include "platform/win/test_child_process.h"
#include "platform/win/test_traymanager.h"
#include "platform/win/test_xserver.h"
#include "platform/win/win.h"

namespace journeytest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Pumps this thread's messages until `pred` holds or time runs out.
inline bool WaitFor(const std::function<bool()>& pred, std::chrono::seconds limit = 60s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    plat::testing::Pump();
    plat::WaitMessageTimeout(20);
  }
  return true;
}

inline int ExitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

inline std::string LowerHex(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

class LumoraJourneyFixture : public emu::testing::EmulatorFixture {
 protected:
  void SetUp() override {
    EmulatorFixture::SetUp();
    if (HasFatalFailure()) return;
    if (!xvfb_.Start(1280, 800)) GTEST_SKIP() << "no Xvfb";
    // As on a desktop; scripts/setup installs both.
    if (underWindowManager_) {
      ASSERT_TRUE(wm_.Start(xvfb_.DisplayName(), windowManager_))
          << "no window manager (" << plat::testing::WindowManager::Name(windowManager_) << ")";
    }
    tray_ = std::make_unique<plat::testing::SmallTrayManager>(xvfb_.DisplayName(), 0, 768, 1280, 32, 1080, 768, 200,
                                                              32);
    config_ = dir_.path() / "program-config";
    fs::copy(fs::path(LUMORA_BUILD_BIN) / "Config" / "orvane", config_, fs::copy_options::recursive);
    std::string error;
    ASSERT_TRUE(emu_->WriteClientConfig(config_, &error)) << error;
    fs::create_directories(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
    for (const auto& f : emu_->ListFiles()) seeded_.insert(f.id);
  }
  void TearDown() override {
    if (lumora_) EndLumora();
    tray_.reset();
    wm_.Stop();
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

  // Starts Lumora; with steps, the kit driver walks them and saves its
  // screens in `screens` (the test's folder when empty).
  void StartLumora(const std::string& steps, const fs::path& screens = {}) {
    std::vector<std::string> env = Env();
    if (!steps.empty()) {
      std::ofstream(dir_.path() / "steps") << steps;
      driverLog_ = dir_.path() / "driver.log";
      std::ofstream(driverLog_).flush();
      env.push_back("LUMORA_MAINJOB_STEPS=" + (dir_.path() / "steps").string());
      env.push_back("LUMORA_MAINJOB_SCREENS=" + (screens.empty() ? dir_.path() / "screens" : screens).string());
      env.push_back("LUMORA_MAINJOB_LOG=" + driverLog_.string());
    }
    lumora_ = std::make_unique<plat::testing::Child>(std::vector<std::string>{LUMORA_PROGRAM}, env);
    // Up once its command window is published.
    ASSERT_TRUE(WaitFor([] { return plat::FindWindowW(nullptr, L"ovorvanecmd") != nullptr; }));
  }
  std::string DriverLog() const {
    std::ifstream in(driverLog_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool DriverPassed(const std::string& step) const {
    return DriverLog().find("[ ok ] " + step + "\n") != std::string::npos;
  }
  bool DriverEnded() const {
    const std::string log = DriverLog();
    return log.rfind("done", 0) == 0 || log.find("\ndone") != std::string::npos ||
           log.find("failed") != std::string::npos;
  }
  // Until the driver has passed `step` (false when it failed or time ran out).
  bool WaitForStep(const std::string& step, std::chrono::seconds limit = 180s) {
    return WaitFor([&] { return DriverPassed(step) || DriverEnded(); }, limit) && DriverPassed(step);
  }
  void WaitForDriver(std::chrono::seconds limit = 300s) {
    ASSERT_TRUE(WaitFor([&] { return DriverEnded(); }, limit)) << DriverLog();
    ASSERT_EQ(DriverLog().find("failed"), std::string::npos) << DriverLog();
  }
  void EndLumora() {
    plat::testing::Child end({LUMORA_PROGRAM, "end#LumoraupgMainWindow"}, Env());
    EXPECT_EQ(ExitStatus(end.WaitPumping()), 0);
    EXPECT_EQ(ExitStatus(lumora_->WaitPumping()), 0);
    lumora_.reset();
  }

  // The files the family cloud gained since the test began: name and MD5.
  std::map<std::string, std::string> FamilyFiles() {
    std::map<std::string, std::string> out;
    for (const auto& f : emu_->ListFiles())
      if (f.space.rfind("family:", 0) == 0 && !seeded_.count(f.id)) out[f.name] = LowerHex(f.md5);
    return out;
  }
  static std::string Md5Of(const fs::path& path) {
    std::string hex;
    EXPECT_FALSE(CalcFileMd5(FromFsPath(path), hex));
    return LowerHex(hex);
  }

  plat::testing::XvfbServer xvfb_;
  // Set before SetUp: the program runs under a window manager, and which.
  bool underWindowManager_ = false;
  plat::testing::WindowManager::Kind windowManager_ = plat::testing::WindowManager::Kind::Openbox;
  plat::testing::WindowManager wm_;
  std::unique_ptr<plat::testing::SmallTrayManager> tray_;
  ScopedUserFolders folders_;
  fs::path runtime_ = folders_.root() / "runtime";
  // The test finds the program's windows in the same runtime folder.
  ScopedEnv runtimeEnv_{"XDG_RUNTIME_DIR", runtime_.string()};
  fs::path config_;
  fs::path driverLog_;
  std::unique_ptr<plat::testing::Child> lumora_;
  std::set<std::string> seeded_;
};

}  // namespace journeytest
