// The install as a user makes it and undoes it: `cmake --install` of this
// build into a throwaway prefix (with a blank in its name, beside folders of
// the user's own), the installed Lumora started from the prefix under an
// Xvfb of the test's own against the emulator, the installed file-manager
// action and host talking to it, then the installed LumoraRemover walked
// through its wizard by its kit driver (synthetic pointer input), which ends
// the client and runs the installed "uninst". Screens of the wizard go to
// install-screens/ beside the test binary.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/lumora_journey_fixture.h"
#include "core/autostart.h"
#include "core/pathutil.h"
#include "tests/desktop_entry_test_util.h"

// Last: its macros (None, Success, Bool) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using plat::testing::Child;
using plat::testing::RunToEnd;

const char kWizard[] = "class=LumoraLumoraRemoverWnd";
const char kActionLabel[] = "上传到Lumora";

// The end of a child, within a bound that a slow sanitizer build keeps.
int EndOf(Child& child, int halfMinutes = 10) {
  int status = -1;
  for (int i = 0; i < halfMinutes && status == -1; ++i) status = child.WaitPumping();
  return status;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Everything below a folder, links not followed: a relative name and what
// it is ("dir", "link -> target" or the file's bytes).
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path rel = it->path().lexically_relative(root);
    if (it->is_symlink()) out[rel.string()] = "link -> " + fs::read_symlink(it->path()).string();
    else if (it->is_directory()) out[rel.string()] = "dir";
    else out[rel.string()] = ReadFile(it->path());
  }
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A top-level X window of a process: WM_CLASS's res_class, its title, and
// whether it is mapped.
struct XTopWindow {
  std::string cls, title;
  bool viewable = false;
};
std::vector<XTopWindow> TopWindowsOf(const std::string& display, pid_t pid) {
  std::vector<XTopWindow> windows;
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return windows;
  const Atom netWmPid = XInternAtom(d, "_NET_WM_PID", False);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, children[i], netWmPid, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                             &data) == Success &&
          data && items == 1 && static_cast<pid_t>(*reinterpret_cast<long*>(data)) == pid) {
        XTopWindow w;
        XClassHint hint{};
        if (XGetClassHint(d, children[i], &hint)) {
          w.cls = hint.res_class ? hint.res_class : "";
          XFree(hint.res_name);
          XFree(hint.res_class);
        }
        char* name = nullptr;
        if (XFetchName(d, children[i], &name) && name) {
          w.title = name;
          XFree(name);
        }
        XWindowAttributes a{};
        w.viewable = XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable;
        windows.push_back(w);
      }
      if (data) XFree(data);
    }
    if (children) XFree(children);
  }
  XCloseDisplay(d);
  return windows;
}

// The res_class of WM_CLASS of the top-level windows of a process.
std::set<std::string> WindowClassesOf(const std::string& display, pid_t pid) {
  std::set<std::string> classes;
  for (const XTopWindow& w : TopWindowsOf(display, pid)) classes.insert(w.cls);
  return classes;
}

// The journey fixture's Xvfb, tray manager, emulator and user folders; the
// programs are the installed ones, which find their configuration beside
// themselves.
class InstallRoundTrip : public journeytest::LumoraJourneyFixture {
 protected:
  void SetUp() override {
    LumoraJourneyFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    base_ = fs::canonical(folders_.root());
    prefix_ = base_ / "pre fix";
    program_ = prefix_ / "lib/lumora";
    // Folders of the user's own in the prefix, and a folder beside it.
    folders_.Write(prefix_ / "bin/tool", "the user's tool");
    folders_.Write(prefix_ / "share/other/keep.txt", "the user's file");
    folders_.Write(base_ / "outside/victim.txt", "outside");
    folders_.Write(base_ / "outside/lumora.desktop", "not ours");
    screens_ = fs::path(WideToUtf8(GetModuleDirectory(false))) / "install-screens";
    fs::create_directories(screens_);
  }
  void TearDown() override {
    if (installed_) installed_->Kill();
    LumoraJourneyFixture::TearDown();
  }

  std::vector<std::string> InstalledEnv() const {
    std::vector<std::string> env;
    for (const std::string& e : Env())
      if (e.rfind("LUMORA_CONFIG_DIR=", 0) != 0) env.push_back(e);
    return env;
  }
  fs::path Tmp() const { return dir_.path(); }

  // cmake --install of this build (the first one notes what the prefix held).
  void Install(bool first = true) {
    if (first) before_ = Snapshot(prefix_);
    const auto run = RunToEnd({CMAKE_PROGRAM, "--install", LUMORA_BUILD_DIR, "--prefix", prefix_.string()});
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.output;
    list_ = Lines(ReadFile(program_ / "uninst.list"));
    ASSERT_FALSE(list_.empty()) << run.output;
  }
  // The paths the install added, as uninst.list writes them.
  std::set<std::string> Added() const {
    std::set<std::string> added;
    for (const auto& [rel, what] : Snapshot(prefix_))
      if (!before_.count(rel) && rel != "lib/lumora/uninst.list")
        added.insert((prefix_ / rel).string() + (what == "dir" ? "/" : ""));
    return added;
  }

  // Runs the installed uninstaller with its kit driver over `steps` and
  // waits for its end and for the script it leaves to finish. While it runs,
  // its windows are polled until `seen` holds of them (when given).
  void RunRemover(const std::string& steps,
                  const std::function<bool(const std::vector<XTopWindow>&)>& seen = {}) {
    const fs::path stepsFile = base_ / "remover-steps", log = base_ / "remover-driver.log";
    std::ofstream(stepsFile) << steps;
    std::vector<std::string> env = InstalledEnv();
    env.push_back("LUMORA_MAINJOB_STEPS=" + stepsFile.string());
    env.push_back("LUMORA_MAINJOB_SCREENS=" + screens_.string());
    env.push_back("LUMORA_MAINJOB_LOG=" + log.string());
    env.push_back("LUMORA_TEST_QUIT_LIMIT_MS=120000");
    Child remover({(program_ / "LumoraRemover").string()}, env);
    if (seen) {
      EXPECT_TRUE(journeytest::WaitFor([&] { return seen(TopWindowsOf(xvfb_.DisplayName(), remover.Pid())); }, 120s));
    }
    const int status = EndOf(remover);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << ReadFile(log);
    const std::string driver = ReadFile(log);
    ASSERT_NE(driver.find("\ndone"), std::string::npos) << driver;
    // The script beside it deletes it a moment after it has ended.
    EXPECT_TRUE(journeytest::WaitFor([&] { return !fs::exists(program_); }, 60s)) << Snapshot(program_).size();
  }

  void ExpectInstallGone() {
    // The script's last folders go a moment after the uninstaller's files.
    journeytest::WaitFor([&] { return Snapshot(prefix_) == before_; }, 30s);
    // Nothing of the uninstaller's own is left: its skin went with it.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Tmp() / "home_orvane")));
    for (const std::string& line : list_) {
      const std::string path = line.back() == '/' ? line.substr(0, line.size() - 1) : line;
      EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << line;
    }
    // Exactly what was there before the install is there now.
    EXPECT_EQ(Snapshot(prefix_), before_);
    EXPECT_EQ(ReadFile(base_ / "outside/victim.txt"), "outside");
    EXPECT_EQ(ReadFile(base_ / "outside/lumora.desktop"), "not ours");
  }

  fs::path base_, prefix_, program_, screens_;
  std::unique_ptr<Child> installed_;
  std::map<std::string, std::string> before_;
  std::vector<std::string> list_;
};

TEST_F(InstallRoundTrip, TheInstalledClientRunsAndTheUninstallerLeavesThePrefixAsItWas) {
  Install();
  if (HasFatalFailure()) return;
  // uninst.list names every file and folder the install added.
  const std::set<std::string> listed(list_.begin(), list_.end()), added = Added();
  for (const auto& l : listed) EXPECT_TRUE(added.count(l)) << "listed, not installed: " << l;
  for (const auto& a : added) EXPECT_TRUE(listed.count(a)) << "installed, not listed: " << a;
  for (const char* f : {"lib/lumora/Lumora", "lib/lumora/LumoraRemover", "lib/lumora/uninst",
                        "lib/lumora/lumora-shellhost", "lib/lumora/libLumoraShell.so", "lib/lumora/libLumoraCore.so",
                        "lib/lumora/libOrvaneDuilib.so",
                        "lib/lumora/Config/orvane/pageservcfg.xml", "lib/lumora/Config/orvane/logcfg.xml",
                        "lib/lumora/Skin/Dui/orvane/Login.xml", "lib/lumora/skin/orvanebck/icon/101.png",
                        "share/applications/lumora.desktop", "share/icons/hicolor/16x16/apps/lumora.png",
                        "share/icons/hicolor/48x48/apps/lumora.png", "share/icons/hicolor/256x256/apps/lumora.png",
                        "share/icons/hicolor/scalable/apps/lumora.svg", "share/kio/servicemenus/lumora-upload.desktop"})
    EXPECT_TRUE(listed.count((prefix_ / f).string())) << f;
  const fs::path script = prefix_ / "share/nautilus/scripts" / kActionLabel;
  EXPECT_TRUE(listed.count(script.string()));
  // The folders of the user's own are not the install's.
  EXPECT_FALSE(listed.count((prefix_ / "bin").string() + "/"));
  EXPECT_FALSE(listed.count((prefix_ / "share").string() + "/"));
  EXPECT_TRUE(listed.count((prefix_ / "share/applications").string() + "/"));
  // "lumora" is a link to the program.
  ASSERT_TRUE(fs::is_symlink(prefix_ / "bin/lumora"));
  EXPECT_EQ(fs::read_symlink(prefix_ / "bin/lumora"), "../lib/lumora/Lumora");
  EXPECT_EQ(fs::canonical(prefix_ / "bin/lumora"), program_ / "Lumora");

  // The launcher: valid, starting the installed program under its class.
  const fs::path launcher = prefix_ / "share/applications/lumora.desktop";
  const auto validate = RunToEnd({"desktop-file-validate", launcher.string()});
  if (WIFEXITED(validate.status) && WEXITSTATUS(validate.status) != 127)
    EXPECT_EQ(validate.status, 0) << validate.output;
  else
    std::cout << "desktop-file-validate is not installed; the launcher is read here only\n";
  auto entry = desktoptest::ReadDesktopEntry(launcher)["Desktop Entry"];
  EXPECT_EQ(entry["Type"], "Application");
  EXPECT_EQ(entry["Name"], "Lumora");
  EXPECT_EQ(entry["Icon"], "lumora");
  EXPECT_EQ(entry["StartupNotify"], "true");
  EXPECT_NE(entry["Categories"].find("Network;"), std::string::npos);
  EXPECT_EQ(desktoptest::ExecArgv(entry["Exec"], {}), (std::vector<std::string>{(program_ / "Lumora").string()}));
  // The Dolphin action names itself and calls the installed host.
  auto menu = desktoptest::ReadDesktopEntry(prefix_ / "share/kio/servicemenus/lumora-upload.desktop");
  EXPECT_EQ(menu["Desktop Entry"]["Name"], kActionLabel);
  EXPECT_EQ(desktoptest::ExecArgv(menu["Desktop Action lumoraUpload"]["Exec"], {"/a b"}),
            (std::vector<std::string>{(program_ / "lumora-shellhost").string(), "--upload", "--", "/a b"}));

  // The installed client, started by its command, reads its configuration
  // from its own folder: the emulator's addresses go there.
  std::string error;
  ASSERT_TRUE(emu_->WriteClientConfig(program_ / "Config/orvane", &error)) << error;
  // The user's remembered accounts, from an earlier run.
  folders_.Write(folders_.dataFolder() / "userinfo.xml", "<users/>");
  installed_ = std::make_unique<Child>(std::vector<std::string>{(prefix_ / "bin/lumora").string()}, InstalledEnv());
  ASSERT_TRUE(journeytest::WaitFor([] { return plat::FindWindowW(L"#32770", L"Lumoramain") != nullptr; }, 120s));
  ASSERT_TRUE(journeytest::WaitFor([] { return plat::FindWindowW(nullptr, L"ovorvanecmd") != nullptr; }, 120s));
  // Its windows carry the class the launcher names.
  std::set<std::string> classes;
  ASSERT_TRUE(journeytest::WaitFor(
      [&] { return !(classes = WindowClassesOf(xvfb_.DisplayName(), installed_->Pid())).empty(); }, 120s));
  EXPECT_EQ(classes, (std::set<std::string>{entry["StartupWMClass"]}));

  // The installed Nautilus action reaches the running client through the
  // installed host, as Nautilus starts it: nobody is signed in.
  folders_.Write(folders_.home() / "a file.txt", "x");
  const auto action = RunToEnd({script.string(), "a file.txt"}, InstalledEnv(), folders_.home().string());
  EXPECT_TRUE(WIFEXITED(action.status) && WEXITSTATUS(action.status) == 1) << action.output;
  EXPECT_NE(action.output.find("nobody is signed in to Lumora"), std::string::npos) << action.output;

  // Start at login, as the client's settings write it, and another program's.
  ASSERT_TRUE(SetAutoStart(L"Lumora", FromFsPath(program_ / "Lumora")));
  ASSERT_TRUE(SetAutoStart(L"Other", L"/usr/bin/other"));
  // What lasts of the per-user data (the sign-in picture is the client's
  // own to remove when it ends).
  std::set<std::string> kept;
  for (const auto& [rel, what] : Snapshot(folders_.dataFolder()))
    if (rel == "userinfo.xml" || rel.rfind("logs", 0) == 0) kept.insert(rel);

  // A window list names the wizard, as the uninstaller's own: its class is
  // not the client's.
  std::vector<XTopWindow> removerWindows;
  RunRemover(std::string("wait ") + kWizard + " 60000\n" +
                 "click " + kWizard + " uninstbtn 180000\n"
                 "pause 300\n"
                 "shot " + kWizard + " roundtrip-1-progress.png\n"
                 "click " + kWizard + " finish 120000\n",
             [&](const std::vector<XTopWindow>& windows) {
               removerWindows = windows;
               return std::any_of(windows.begin(), windows.end(),
                                  [](const XTopWindow& w) { return w.viewable && w.title == "Lumora卸载"; });
             });
  for (const XTopWindow& w : removerWindows) EXPECT_EQ(w.cls, "LumoraRemover") << w.title;
  if (HasFatalFailure()) return;
  // The client was asked to end and did.
  const int status = EndOf(*installed_);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  installed_.reset();
  EXPECT_EQ(plat::FindWindowW(L"#32770", L"Lumoramain"), nullptr);
  ExpectInstallGone();
  EXPECT_FALSE(fs::exists(folders_.config() / "autostart/Lumora.desktop"));
  EXPECT_TRUE(fs::exists(folders_.config() / "autostart/Other.desktop"));
  // The per-user data stays when the user did not ask otherwise.
  const auto dataAfter = Snapshot(folders_.dataFolder());
  EXPECT_TRUE(dataAfter.count("userinfo.xml"));
  for (const auto& rel : kept) EXPECT_TRUE(dataAfter.count(rel)) << rel;
}

TEST_F(InstallRoundTrip, AskedForItTheDataGoesToTheTrashAndATamperedListReachesNothingOutside) {
  // An install over an earlier one lists the same.
  Install();
  if (HasFatalFailure()) return;
  const std::set<std::string> first(list_.begin(), list_.end());
  Install(false);
  if (HasFatalFailure()) return;
  EXPECT_EQ(std::set<std::string>(list_.begin(), list_.end()), first);

  // Lines that lead outside the prefix.
  fs::create_symlink(base_ / "outside", prefix_ / "share/escape");
  before_["share/escape"] = "link -> " + (base_ / "outside").string();
  std::ofstream(program_ / "uninst.list", std::ios::app)
      << (base_ / "outside/victim.txt").string() << "\n"
      << (program_ / "../../../outside/victim.txt").string() << "\n"
      << "/" << (base_ / "outside/victim.txt").string() << "\n"
      << (prefix_ / "share/escape/lumora.desktop").string() << "\n"
      << (base_ / "outside").string() << "/\n";

  // Per-user data, and no client running.
  folders_.Write(folders_.dataFolder() / "userinfo.xml", "<users/>");
  folders_.Write(Tmp() / "LumoraTemp/a.jpg", "jpeg");
  RunRemover(std::string("click ") + kWizard + " delaccount 60000\n" +
             "pause 300\n"
             "shot " + kWizard + " trash-1-confirm.png\n"
             "click " + kWizard + " uninstbtn\n"
             "click " + kWizard + " finish 120000\n");
  if (HasFatalFailure()) return;
  ExpectInstallGone();
  EXPECT_EQ(ReadFile(folders_.dataRoot() / "Trash/files/Lumroa/userinfo.xml"), "<users/>");
  EXPECT_EQ(ReadFile(folders_.dataRoot() / "Trash/files/LumoraTemp/a.jpg"), "jpeg");
  EXPECT_FALSE(fs::exists(folders_.dataFolder()));
}

}  // namespace
