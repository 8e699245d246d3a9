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
#include "app/lumora_journey_fixture.h"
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
using journeytest::ExitStatus;
using journeytest::LowerHex;
using journeytest::WaitFor;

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

class MainJourney : public journeytest::LumoraJourneyFixture {
 protected:
  // A file in the home folder, where the picker opens.
  fs::path Write(const std::string& name, const std::string& content) const {
    const fs::path path = folders_.home() / fs::u8path(name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Lumora with the driver walking `steps`; its PNGs go beside the other
  // window tests' screens.
  void StartLumora(const std::string& steps) {
    LumoraJourneyFixture::StartLumora(steps, fs::path(apptest::ScreenPath("journey")).parent_path());
  }
  // The upload bodies that reached the emulator (large and small files).
  int DataPuts() {
    int n = 0;
    for (const auto& [path, count] : emu_->RequestCounts())
      if (path == "/family/upload/data.action" || (path.rfind("/put/", 0) == 0 && path.size() > 5)) n += count;
    return n;
  }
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
              "wait class=CFMMainWndFrame 60000\n"
              "gone class=SelecteFamilyWndFrame 30000\n"
              "click class=CFMMainWndFrame translist\n"
              "text class=CFMMainWndFrame backup_finished 已完成(3)\n"
              "text class=CFMMainWndFrame backup_upload 正在传输\n"
              "click class=CFMMainWndFrame backup_finished\n"
              "pause 1500\n"
              "shot class=CFMMainWndFrame journey4_main_rows.png\n");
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
  const std::string pauseAll = "click class=CFMMainWndFrame all_pause";
  const std::string stillPaused = "shot class=CFMMainWndFrame journey5_paused.png";
  const std::string startAll = "click class=CFMMainWndFrame all_start";
  StartLumora(ToThePicker("journey5") +
              "type " + p + " fd_filename held-2.bin\n"
              "click " + p + " fd_row:held-1.bin\n"
              "click " + p + " fd_ok\n"
              "wait class=CFMMainWndFrame 60000\n"
              "click class=CFMMainWndFrame translist\n"
              "text class=CFMMainWndFrame backup_upload 正在传输(2)\n"
              // The first row's body has left the client.
              "text class=CFMMainWndFrame size 3.0MB/3.0MB\n"
              "pause 1000\n"
              "shot class=CFMMainWndFrame journey5_uploading.png\n" +
              pauseAll + "\n"
              "pause 8000\n" +
              stillPaused + "\n"
              // The test reads the paused count up to here: the resume waits.
              "pause 3000\n" +
              startAll + "\n"
              "pause 12000\n"
              "shot class=CFMMainWndFrame journey5_resumed.png\n"
              "click class=CFMMainWndFrame TransferElementEx\n"
              "rclick class=CFMMainWndFrame TransferElementEx\n"
              "wait class=MenuWnd 30000\n"
              "pause 500\n"
              "shot class=MenuWnd journey5_menu.png\n"
              "click class=MenuWnd menu_backup_cancel\n"
              "wait class=MessageBoxWnd 30000\n"
              "pause 500\n"
              "shot class=MessageBoxWnd journey5_delete_question.png\n"
              "click class=MessageBoxWnd okbtn\n"
              "gone class=MessageBoxWnd 30000\n"
              "text class=CFMMainWndFrame backup_upload 正在传输(1)\n"
              "rclick class=CFMMainWndFrame TransferElementEx\n"
              "wait class=MenuWnd 30000\n"
              "pause 500\n"
              "click class=MenuWnd menu_backup_deleteall\n"
              "wait class=MessageBoxWnd 30000\n"
              "pause 500\n"
              "shot class=MessageBoxWnd journey5_clear_question.png\n"
              "click class=MessageBoxWnd okbtn\n"
              "gone class=MessageBoxWnd 30000\n"
              "text class=CFMMainWndFrame backup_upload 正在传输\n"
              "pause 1000\n"
              "shot class=CFMMainWndFrame journey5_cleared.png\n");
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
