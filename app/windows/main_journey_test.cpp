// The family main window end to end: Lumora runs under an Xvfb of the
// test's own against the emulator, and the kit driver signs in, uploads
// through the picker and works the transfer page by control name.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "app/app_test_support.h"
#include "core/digest.h"
#include "core/setting_testenv.h"
#include "core/strutil.h"
#include "core/test_tempdir.h"
#include "emulator/test_client.h"
#include "platform/win/test_child_process.h"
#include "platform/win/test_traymanager.h"
#include "platform/win/test_xserver.h"
#include "platform/win/win.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using plat::testing::Child;

const char kPicker[] = "title=请选择文件/文件夹";

// Signs the demo user in and opens the upload picker from the chooser's
// welcome (the family has no transfers yet).
std::string ToThePicker(const std::string& shotPrefix) {
  return "wait class=LoginWndFrame 60000\n"
         "pause 500\n"
         "type class=LoginWndFrame UserCombo demo\n"
         "type class=LoginWndFrame PassWordEdit demo123\n"
         "key class=LoginWndFrame enter\n"
         "wait class=SelecteFamilyWndFrame 60000\n"
         "pause 1000\n"
         "shot class=SelecteFamilyWndFrame " + shotPrefix + "_selection.png\n"
         "click class=SelecteFamilyWndFrame uploadbtn\n"
         "wait " + std::string(kPicker) + " 60000\n"
         "pause 500\n";
}

bool WaitFor(const std::function<bool()>& pred, std::chrono::seconds limit = 60s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    plat::testing::Pump();
    plat::WaitMessageTimeout(20);
  }
  return true;
}

int ExitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

std::string LowerHex(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

class MainJourney : public emu::testing::EmulatorFixture {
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
  // A file in the home folder, where the picker opens.
  fs::path Write(const std::string& name, const std::string& content) const {
    const fs::path path = folders_.home() / fs::u8path(name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Lumora with the driver walking `steps`; its PNGs go beside the other
  // window tests' screens.
  void StartLumora(const std::string& steps) {
    std::ofstream(dir_.path() / "steps") << steps;
    driverLog_ = dir_.path() / "driver.log";
    std::ofstream(driverLog_).flush();
    std::vector<std::string> env = Env();
    env.push_back("LUMORA_MAINJOB_STEPS=" + (dir_.path() / "steps").string());
    env.push_back("LUMORA_MAINJOB_SCREENS=" + fs::path(apptest::ScreenPath("journey")).parent_path().string());
    env.push_back("LUMORA_MAINJOB_LOG=" + driverLog_.string());
    lumora_ = std::make_unique<Child>(std::vector<std::string>{LUMORA_PROGRAM}, env);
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
  void WaitForDriver() {
    ASSERT_TRUE(WaitFor([&] { return DriverEnded(); }, 300s)) << DriverLog();
    ASSERT_EQ(DriverLog().find("failed"), std::string::npos) << DriverLog();
  }
  void EndLumora() {
    Child end({LUMORA_PROGRAM, "end#LumoraupgMainWindow"}, Env());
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
  // The upload bodies that reached the emulator (large and small files).
  int DataPuts() {
    int n = 0;
    for (const auto& [path, count] : emu_->RequestCounts())
      if (path == "/family/upload/data.action" || (path.rfind("/put/", 0) == 0 && path.size() > 5)) n += count;
    return n;
  }

  plat::testing::XvfbServer xvfb_;
  std::unique_ptr<plat::testing::SmallTrayManager> tray_;
  ScopedUserFolders folders_;
  fs::path runtime_ = folders_.root() / "runtime";
  // The test finds the program's windows in the same runtime folder.
  ScopedEnv runtimeEnv_{"XDG_RUNTIME_DIR", runtime_.string()};
  fs::path config_;
  fs::path driverLog_;
  std::unique_ptr<Child> lumora_;
  std::set<std::string> seeded_;
};

// One entry selected, two names typed, then another entry selected in its
// place: the typed names and the last selection go up, the first selection
// not. The family main window takes the chooser's place and its transfer page
// counts the finished uploads.
TEST_F(MainJourney, UploadThroughThePicker) {
  const fs::path dropped = Write("j4-dropped.txt", "selected first, then replaced\n");
  const fs::path selected = Write("第二份.bin", std::string(400000, 'q') + "end");
  const fs::path typed1 = Write("typed-三.txt", "typed into the name edit\n");
  const fs::path typed2 = Write("typed-four.txt", std::string(70000, 't'));
  const std::string p = kPicker;
  StartLumora(ToThePicker("journey4") +
              "click " + p + " fd_row:j4-dropped.txt\n"
              "type " + p + " fd_filename \"typed-三.txt\" \"typed-four.txt\"\n"
              "click " + p + " fd_row:第二份.bin\n"
              "pause 500\n"
              "shot " + p + " journey4_picker.png\n"
              "click " + p + " fd_ok\n"
              "gone " + p + " 30000\n"
              "wait class=FMMainWnd 60000\n"
              "gone class=SelecteFamilyWndFrame 30000\n"
              "click class=FMMainWnd translist\n"
              "text class=FMMainWnd backup_finished 已完成(3)\n"
              "text class=FMMainWnd backup_upload 正在传输\n"
              "click class=FMMainWnd backup_finished\n"
              "pause 1500\n"
              "shot class=FMMainWnd journey4_main_rows.png\n");
  if (HasFatalFailure()) return;
  WaitForDriver();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitFor([&] { return FamilyFiles().size() >= 3; })) << FamilyFiles().size();
  const auto stored = FamilyFiles();
  EXPECT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored.count("j4-dropped.txt"), 0u);
  for (const fs::path& path : {selected, typed1, typed2}) {
    const std::string name = WideToUtf8(FromFsPath(path.filename()));
    ASSERT_EQ(stored.count(name), 1u) << name;
    EXPECT_EQ(stored.at(name), Md5Of(path)) << name;
  }
}

// Two uploads held back by the service: all paused (no body is sent while
// paused), all resumed (bodies flow again), one deleted from its context menu
// after the question, the other cleared through the menu after its own.
TEST_F(MainJourney, HeldUploadsPauseResumeDeleteAndClear) {
  // Each body waits a minute before the service reads it: the uploads stay
  // unfinished through the walk.
  emu::FaultRule hold;
  hold.path = "/family/upload/data.action";
  hold.method = "PUT";
  hold.count = -1;
  hold.delay_ms = 60000;
  emu_->AddFault(hold);
  hold.path = "/put/*";
  emu_->AddFault(hold);
  std::string body(3 * 1024 * 1024, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 7919) >> 5);
  Write("held-1.bin", body);
  body[0] = 'x';
  Write("held-2.bin", body);
  const std::string p = kPicker;
  const std::string pauseAll = "click class=FMMainWnd all_pause";
  const std::string stillPaused = "shot class=FMMainWnd journey5_paused.png";
  const std::string startAll = "click class=FMMainWnd all_start";
  StartLumora(ToThePicker("journey5") +
              "type " + p + " fd_filename held-2.bin\n"
              "click " + p + " fd_row:held-1.bin\n"
              "click " + p + " fd_ok\n"
              "wait class=FMMainWnd 60000\n"
              "click class=FMMainWnd translist\n"
              "text class=FMMainWnd backup_upload 正在传输(2)\n"
              // The first row's body has left the client.
              "text class=FMMainWnd size 3.0MB/3.0MB\n"
              "pause 1000\n"
              "shot class=FMMainWnd journey5_uploading.png\n" +
              pauseAll + "\n"
              "pause 8000\n" +
              stillPaused + "\n" +
              startAll + "\n"
              "pause 12000\n"
              "shot class=FMMainWnd journey5_resumed.png\n"
              "click class=FMMainWnd TransferElementEx\n"
              "rclick class=FMMainWnd TransferElementEx\n"
              "wait class=MenuWnd 30000\n"
              "pause 500\n"
              "shot class=MenuWnd journey5_menu.png\n"
              "click class=MenuWnd menu_backup_cancel\n"
              "wait class=MessageBoxWnd 30000\n"
              "pause 500\n"
              "shot class=MessageBoxWnd journey5_delete_question.png\n"
              "click class=MessageBoxWnd okbtn\n"
              "gone class=MessageBoxWnd 30000\n"
              "text class=FMMainWnd backup_upload 正在传输(1)\n"
              "rclick class=FMMainWnd TransferElementEx\n"
              "wait class=MenuWnd 30000\n"
              "pause 500\n"
              "click class=MenuWnd menu_backup_deleteall\n"
              "wait class=MessageBoxWnd 30000\n"
              "pause 500\n"
              "shot class=MessageBoxWnd journey5_clear_question.png\n"
              "click class=MessageBoxWnd okbtn\n"
              "gone class=MessageBoxWnd 30000\n"
              "text class=FMMainWnd backup_upload 正在传输\n"
              "pause 1000\n"
              "shot class=FMMainWnd journey5_cleared.png\n");
  if (HasFatalFailure()) return;

  // Bodies are on their way before the pause.
  ASSERT_TRUE(WaitForStep(pauseAll)) << DriverLog();
  EXPECT_GT(DataPuts(), 0);
  // The pause settles, then nothing more comes while paused.
  std::this_thread::sleep_for(2s);
  const int paused = DataPuts();
  // While paused: each body that comes, with its time, for the message.
  std::string late;
  const auto since = std::chrono::steady_clock::now();
  int seen = paused;
  EXPECT_TRUE(WaitFor([&] {
    if (const int now = DataPuts(); now != seen) {
      seen = now;
      late += std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - since).count()) +
              " ms: " + std::to_string(now) + " bodies; ";
    }
    return DriverPassed(stillPaused) || DriverEnded();
  }, 180s));
  EXPECT_EQ(DataPuts(), paused) << late;
  // The resume sends again.
  ASSERT_TRUE(WaitForStep(startAll)) << DriverLog();
  EXPECT_TRUE(WaitFor([&] { return DataPuts() > paused; })) << DataPuts();

  WaitForDriver();
  if (HasFatalFailure()) return;
  // Both tasks are gone: no body is sent any more and nothing was stored.
  std::this_thread::sleep_for(2s);
  const int cleared = DataPuts();
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(DataPuts(), cleared);
  EXPECT_TRUE(FamilyFiles().empty());
}

}  // namespace
