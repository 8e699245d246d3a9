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

#include "app/xinput_journey_fixture.h"
#include "core/digest.h"
#include "core/setting_testenv.h"
#include "core/special_file_test_util.h"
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
         "wait class=CFMMainWndFrame 60000\n"
         "pause 2000\n";
}

int ExitCode(int status) { return journeytest::ExitStatus(status); }
bool WaitUntil(const std::function<bool()>& pred, std::chrono::seconds limit = 60s) {
  return journeytest::WaitFor(pred, limit);
}

class ShellUploadJourney : public journeytest::XInputJourneyFixture {
 protected:
  void SetUp() override {
    XInputJourneyFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    files_ = folders_.home() / "Documents";
    fs::create_directories(files_);
  }
  fs::path Write(const std::string& name, const std::string& content) const {
    const fs::path path = files_ / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  void WaitForDriver() { XInputJourneyFixture::WaitForDriver(120s); }
  // The program's log lines.
  std::string AllProgramLog() const {
    std::string text;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folders_.dataRoot(), ec)) {
      if (e.path().extension() != ".log") continue;
      std::ifstream in(e.path());
      text += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return text;
  }
  // Their end, for a failure's message.
  std::string ProgramLog() const {
    const std::string text = AllProgramLog();
    return text.size() > 20000 ? text.substr(text.size() - 20000) : text;
  }
  int Host(const std::vector<fs::path>& paths) {
    std::vector<std::string> argv{LUMORA_SHELLHOST, "--upload"};
    for (const auto& p : paths) argv.push_back(p.string());
    Child host(argv, Env());
    return ExitCode(host.WaitPumping());
  }

  int UploadRequests() {
    int n = 0;
    for (const auto& [path, count] : emu_->RequestCounts())
      if (path.find("pload") != std::string::npos || path.find("createFolder") != std::string::npos) n += count;
    return n;
  }

  fs::path files_;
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
  // A forged command: the bad paths are dropped, the good one goes on, and
  // the answer says one was taken.
  const std::wstring paths = FromFsPath(hidden) + L"|" + FromFsPath(percent) + L"|" +
                             FromFsPath(files_ / "missing.txt") + L"|" + FromFsPath(third);
  const std::wstring forged = shellext::BuildCommandUrl(shellext::kCmdBatchUpload, {{L"paths", paths}});
  EXPECT_EQ(shellext::SendCommandUrl(forged), 1);
  ASSERT_TRUE(WaitUntil([&] { return FamilyFiles().count("third.txt") == 1; })) << ProgramLog();
  stored = FamilyFiles();
  EXPECT_EQ(stored.size(), 4u);
  EXPECT_EQ(stored["third.txt"], Md5Of(third));
  EndLumora();
}

// A FIFO handed over as a file held the program's one hash thread in its
// open for good: every later upload waited behind it and the program could
// not end. A link to /dev/zero kept it reading. The host now refuses both;
// forged past the host, the program fails their tasks at once. Ordinary
// files still arrive, and the program ends.
TEST_F(ShellUploadJourney, SpecialFilesStallNothingAndTheProgramEnds) {
  const fs::path fifo = files_ / "x.txt";
  const fs::path zero = files_ / "zero.txt";
  ASSERT_TRUE(specialfile::PlantSpecial(specialfile::Kind::kFifo, fifo));
  ASSERT_TRUE(specialfile::PlantSpecial(specialfile::Kind::kZeroLink, zero));
  specialfile::FifoReleaser release;
  release.Add(fifo);
  const fs::path first = Write("after the fifo.txt", "sent after the FIFO\n");
  const fs::path second = Write("after the forged.txt", "sent beside the forged ones\n");
  std::ofstream(folders_.home() / "journey-pick.txt", std::ios::binary) << "picked in the upload picker";
  StartLumora(SignInSteps());
  if (HasFatalFailure()) return;
  WaitForDriver();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitUntil([&] { return FamilyFiles().size() == 1; })) << FamilyFiles().size();

  EXPECT_EQ(Host({fifo}), 1);
  EXPECT_EQ(Host({zero}), 1);
  ASSERT_EQ(Host({first}), 0);
  ASSERT_TRUE(WaitUntil([&] { return FamilyFiles().count("after the fifo.txt") == 1; })) << ProgramLog();

  // Past the host: the program takes all three, fails the two and sends the file.
  const std::wstring forged = shellext::BuildCommandUrl(
      shellext::kCmdBatchUpload,
      {{L"paths", FromFsPath(fifo) + L"|" + FromFsPath(zero) + L"|" + FromFsPath(second)}});
  EXPECT_EQ(shellext::SendCommandUrl(forged), 3);
  ASSERT_TRUE(WaitUntil([&] { return FamilyFiles().count("after the forged.txt") == 1; })) << ProgramLog();
  const auto stored = FamilyFiles();
  EXPECT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored.at("after the fifo.txt"), Md5Of(first));
  EXPECT_EQ(stored.at("after the forged.txt"), Md5Of(second));
  const std::string log = AllProgramLog();
  for (const fs::path& special : {fifo, zero})
    EXPECT_NE(log.find("上传文件\"" + special.string() + "\" is "), std::string::npos)
        << special << "\n" << ProgramLog();
  // The transfer page, as a person opens it, shows the two failed rows.
  const journeytest::ShownWindow main = WaitWindow(L"CFMMainWndFrame");
  ASSERT_TRUE(main.hwnd);
  const plat::POINT transferTab{146, 64}, allPause{135, 587};
  auto around = [](plat::POINT p) { return plat::RECT{p.x - 20, p.y - 6, p.x + 20, p.y + 6}; };
  ASSERT_TRUE(WaitUntil([&] { return AnyDark(main, around(transferTab)); }));
  Click(main, transferTab.x, transferTab.y);
  ASSERT_TRUE(WaitUntil([&] { return AnyDark(main, around(allPause)); }));
  Shot("shellhost_journey_special_files_failed");
  // Within the bound of the end's wait.
  EndLumora();
}

}  // namespace
