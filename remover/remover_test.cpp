// The uninstaller without an X server: its start-up as a process, the skin
// archive, the progress and version texts of the wizard, the message box's
// keys and buttons, and the finishing actions' and "uninst"'s removal on
// fixtures that try to lead them outside their roots.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "core/autostart.h"
#include "core/private_file.h"
#include "kitext/wnd_fram.h"
#include "platform/kit/UIlib.h"
#include "platform/kit/ui_resource.h"
#include "platform/win/backend.h"
#include "platform/win/test_child_process.h"
#include "platform/win/test_support.h"
#include "platform/win/xproc.h"
#include "remover/check_exe_run.h"
#include "remover/finish_actions.h"
#include "remover/remover_app.h"
#include "remover/remover_box.h"
#include "remover/remover_test_util.h"
#include "remover/remover_wnd.h"
#include "remover/uninst_list.h"

using namespace removertest;
using namespace plat;

namespace {

// The windows of this binary's processes are seen by them alone.
const PrivateRuntimeDir g_runtime;

constexpr const wchar_t* kWizardClass = L"LumoraLumoraRemoverWnd";

// ---- Command line and start-up of the program.

TEST(RemoverCommandLine, SplitsAtHashAndKnowsTheRegistrationSwitches) {
  const struct {
    const wchar_t* text;
    const wchar_t* command;
    const wchar_t* argument;
  } cases[] = {
      {L"", L"", L""},
      {L"end#Lumoramain", L"end", L"Lumoramain"},
      {L"#end##Lumoramain#x", L"end", L"Lumoramain"},
      {L"end", L"end", L""},
      {L"end#", L"end", L""},
  };
  for (const auto& c : cases) {
    // Both outputs start as "?", so a split that leaves one untouched fails the row instead of
    // passing as empty.
    std::wstring command = L"?", argument = L"?";
    remover::SplitRemoverCommandLine(c.text, &command, &argument);
    EXPECT_EQ(command, c.command) << WideToUtf8(c.text);
    EXPECT_EQ(argument, c.argument) << WideToUtf8(c.text);
  }
  for (const wchar_t* yes : {L"/RegServer", L"-unregserver", L"x -RegServerPerUser", L"/UnregServerPerUser"})
    EXPECT_TRUE(remover::HasRegistrationSwitch(yes)) << WideToUtf8(yes);
  // "RegServer" lacks the leading sign and "-RegServerX" goes on after the switch; both must be
  // taken as ordinary text.
  for (const wchar_t* no : {L"", L"RegServer", L"end#Lumoramain", L"-RegServerX"})
    EXPECT_FALSE(remover::HasRegistrationSwitch(no)) << WideToUtf8(no);
}

// The program as a process, headless, with a temporary folder of its own.
class RemoverProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "tmp");
    // The child gets a temporary folder of its own, so its skin folder lands in the fixture and
    // not in the real one, and the empty DISPLAY keeps it off an X server.
    env = {"TMPDIR=" + (dir.path() / "tmp").string(), "DISPLAY="};
  }
  fs::path Zip() const { return dir.path() / "tmp/home_orvane/LumoraRemoverSkin.zip"; }
  // Waits for the wizard of another process.
  static HWND WaitForWizard(plat::testing::Child& child) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      // The class name alone could match the wizard of another process, so the process id must be
      // the child's. Polling stops after 20 seconds with null, which the caller reports as a
      // failure.
      if (HWND hwnd = FindWindowW(kWizardClass, nullptr); hwnd && ProcessIdOfHandle(hwnd) == static_cast<DWORD>(child.Pid()))
        return hwnd;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
  }
  TestTempDir dir;
  std::vector<std::string> env;
};

// Each row starts the real program once and checks two things from outside: whether a wizard
// appears, and what is left in the skin folder. A row without a wizard must still end with exit
// code 0, because stepping back for another instance or a switch is no error.
TEST_F(RemoverProcess, StartUpTable) {
  const std::string archive = ReadAll(SKIN_ARCHIVE);
  ASSERT_FALSE(archive.empty());
  const struct {
    const char* name;
    std::string args;
    bool holdMutex;
    bool blockMutex;  // the lock file's place is taken: no lock can be made
    bool oldArchive;
    bool opensWizard;
  } cases[] = {
      {"second instance", "", true, false, false, false},
      {"end#Lumoramain", "end#Lumoramain", false, false, false, false},
      {"registration switch", "/RegServer", false, false, false, false},
      {"empty command line", "", false, false, false, true},
      {"archive rewritten", "", false, false, true, true},
      {"lock cannot be made", "", false, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the archive of one row would still be there in the next and make its final
    // check on the file meaningless.
    fs::remove_all(dir.path() / "tmp/home_orvane");
    if (c.oldArchive) {
      fs::create_directories(Zip().parent_path());
      fs::permissions(Zip().parent_path(), fs::perms::owner_all);
      // Content that is no ZIP: if the program read this file instead of replacing it, the
      // comparison with the real archive below would fail.
      std::ofstream(Zip(), std::ios::binary) << "an old, damaged archive";
    }
    // The test process holds the lock itself, so the child finds the name in use and leaves before
    // it writes a skin.
    HANDLE held = c.holdMutex ? CreateMutexW(nullptr, FALSE, remover::kRemoverMutexName) : nullptr;
    const fs::path lockFile = fs::path(CrossProcessDirectory()) / (WideToUtf8(remover::kRemoverMutexName) + ".lock");
    if (c.blockMutex) {
      ASSERT_FALSE(CrossProcessDirectory().empty());
      fs::remove(lockFile);
      // A folder in the lock file's place keeps the child from making its lock. RunRemover must
      // treat that as a lock held by nobody and open the wizard all the same.
      fs::create_directory(lockFile);
    }
    std::vector<std::string> argv{REMOVER_PROGRAM};
    if (!c.args.empty()) argv.push_back(c.args);
    plat::testing::Child child(argv, env);
    if (c.opensWizard) {
      HWND wizard = WaitForWizard(child);
      ASSERT_NE(wizard, nullptr);
      // The archive is written before the wizard's layout is read from it.
      EXPECT_EQ(ReadAll(Zip()), archive);
      struct stat st{};
      // The skin folder must end up open to its owner alone.
      ASSERT_EQ(lstat(Zip().parent_path().c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      // Another process may only ask it to close.
      PostMessageW(wizard, WM_CLOSE, 0, 0);
    }
    const int status = child.WaitPumping();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    if (held) CloseHandle(held);
    // The blocking folder is in the directory this test binary shares with its children, so
    // leaving it would disturb the rows and tests that follow.
    if (c.blockMutex) fs::remove(lockFile);
    // The archive stays after the run; without a wizard none was written.
    EXPECT_EQ(fs::exists(Zip()), c.opensWizard || c.oldArchive);
    // A window entry that outlived its process could be found by the next row in place of its own
    // wizard.
    EXPECT_EQ(FindWindowW(kWizardClass, nullptr), nullptr);
  }
}

class RemoverSkin : public plat::testing::WindowTest {
 protected:
  void TearDown() override {
    // The kit keeps its archive in one store for the whole process. Clearing it keeps the next
    // test from reading layouts out of a folder that is deleted with this fixture.
    DuiLib::CResourceStore::Get().ClearResourceZip();
    plat::testing::WindowTest::TearDown();
  }
  TestTempDir dir;
};

// Takes PrepareSkin through its outcomes in turn: the written file, the copy in memory after a
// refused folder, and failure when the bytes themselves are bad. The reported archive name tells
// the first two apart, as it is the file's name in one case and "<memory>" in the other.
TEST_F(RemoverSkin, LayoutsComeFromTheWrittenArchiveOrTheBuiltInCopy) {
  EnvVar tmp("TMPDIR", dir.path().string());
  const std::string archive = remover::SkinArchiveBytes();
  ASSERT_EQ(archive, ReadAll(SKIN_ARCHIVE));
  std::string error;
  ASSERT_TRUE(remover::PrepareSkin(archive, &error)) << error;
  EXPECT_EQ(DuiLib::CPaintManagerUI::GetResourceZip().str(), L"LumoraRemoverSkin.zip");
  EXPECT_EQ(DuiLib::CPaintManagerUI::GetResourcePath().str(), (dir.path() / "home_orvane/").wstring());
  {
    CMessageBoxWnd box(nullptr, L"t", L"m");
    // The box builds its window from a layout in the archive, so a handle shows that the kit can
    // really read what it was pointed at.
    EXPECT_NE(box.GetHWND(), nullptr);
  }

  // A link in its place is refused (its target stays empty); the kit then
  // reads the built-in copy.
  fs::remove_all(dir.path() / "home_orvane");
  fs::create_directories(dir.path() / "elsewhere");
  fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "home_orvane");
  error.clear();
  EXPECT_TRUE(remover::SkinFolder(&error).empty());
  EXPECT_NE(error.find("link"), std::string::npos) << error;
  // The refused folder is no failure for the caller: the result is true and only the source of the
  // layouts changes.
  ASSERT_TRUE(remover::PrepareSkin(archive, &error)) << error;
  EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));
  EXPECT_EQ(DuiLib::CPaintManagerUI::GetResourceZip().str(), L"<memory>");
  {
    CMessageBoxWnd box(nullptr, L"t", L"m");
    EXPECT_NE(box.GetHWND(), nullptr);
  }

  // Another user's folder is refused the same way.
  if (geteuid() == 0) {
    // Removes the link itself; the folder it leads to is left alone.
    fs::remove(dir.path() / "home_orvane");
    fs::create_directories(dir.path() / "home_orvane");
    // Only root may give a folder away, hence the condition around this block. The id merely has
    // to differ from the one the test runs under.
    ASSERT_EQ(::chown((dir.path() / "home_orvane").c_str(), 65534, 65534), 0);
    error.clear();
    EXPECT_TRUE(remover::SkinFolder(&error).empty());
    EXPECT_NE(error.find("another user"), std::string::npos) << error;
    ASSERT_TRUE(remover::PrepareSkin(archive, &error)) << error;
    EXPECT_TRUE(fs::is_empty(dir.path() / "home_orvane"));
    EXPECT_EQ(DuiLib::CPaintManagerUI::GetResourceZip().str(), L"<memory>");
    fs::remove_all(dir.path() / "home_orvane");
  }

  // A damaged archive is a clear failure, and no window is half made.
  std::string damaged = archive.substr(0, archive.size() / 2);
  fs::remove(dir.path() / "home_orvane");  // the link, when it is still there
  EXPECT_FALSE(remover::PrepareSkin("not a zip at all", &error));
  EXPECT_NE(error.find("damaged"), std::string::npos) << error;
  // A ZIP keeps its directory at the end, so the first half starts like a proper archive but
  // cannot be opened.
  EXPECT_FALSE(remover::PrepareSkin(damaged, &error));
  EXPECT_NE(error.find("damaged"), std::string::npos) << error;
  CMessageBoxWnd box(nullptr, L"t", L"m");
  // With no layout to build, WM_CREATE fails and the constructor leaves the box without a window.
  EXPECT_EQ(box.GetHWND(), nullptr);
}

// ---- The wizard's texts, headless.

class WizardWindow : public plat::testing::WindowTest {
 protected:
  void SetUp() override {
    plat::testing::WindowTest::SetUp();
    std::string error;
    ASSERT_TRUE(remover::PrepareSkin(remover::SkinArchiveBytes(), &error)) << error;
    // Replaces the waiting between the wizard's checks with nothing, so reaching the confirm page
    // costs no real time. TearDown puts the default back for later tests.
    remover::SetCheckSleep([](unsigned) {});
  }
  void TearDown() override {
    remover::SetCheckSleep({});
    DuiLib::CResourceStore::Get().ClearResourceZip();
    plat::testing::WindowTest::TearDown();
  }
  // Opens a wizard and waits for its confirm page (no client runs).
  void Open(CLumoraRemoverWndFrame& w) {
    w.Create(nullptr, L"", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_WINDOWEDGE, 0, 0, 412, 300);
    // A failed ASSERT only leaves this helper, not the test that called it, so callers wrap Open
    // in ASSERT_NO_FATAL_FAILURE.
    ASSERT_NE(w.GetHWND(), nullptr);
    w.GetPaintManager().UpdateLayout();
    ASSERT_TRUE(PumpUntil([&] { return w.CurrentPage() == 1; }, 10000));
  }
  std::wstring Label(CLumoraRemoverWndFrame& w) {
    return w.GetPaintManager().FindControl(L"progress")->GetText().str();
  }
  int Bar(CLumoraRemoverWndFrame& w) {
    return static_cast<DuiLib::CProgressUI*>(w.GetPaintManager().FindControl(L"progress_bar"))->GetValue();
  }
  TestTempDir dir;
  // Declared after dir on purpose: members are built in order, and this one reads the path of dir.
  // It is also in force before SetUp writes the skin.
  EnvVar tmp{"TMPDIR", dir.path().string()};
};

// The label shows whole percent and the bar the raw value. 50 of 200 gives "25%" with the bar at
// 50, and 9 of 4 is held at the maximum, "100%" and 4. For 1 of 1000 the label is cut to "0%", yet
// the bar stands at 10, one hundredth of the maximum.
TEST_F(WizardWindow, ProgressTable) {
  const struct {
    const char* name;
    int maximum;  // 0: none set
    WPARAM step;
    const wchar_t* label;
    int bar;
  } cases[] = {
      {"before a maximum", 0, 5, L"0", 0},
      {"a quarter", 200, 50, L"25%", 50},
      {"below one hundredth", 1000, 1, L"0%", 10},
      {"the last step", 4, 4, L"100%", 4},
      {"over the maximum", 4, 9, L"100%", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CLumoraRemoverWndFrame w(nullptr, L"", (dir.path() / "LumoraRemover").wstring());
    ASSERT_NO_FATAL_FAILURE(Open(w));
    // The maximum travels in the last parameter with a step of 0, the step in the one before with
    // a maximum of 0. The first row leaves this message out to show a step that arrives before the
    // total is known.
    if (c.maximum) SendMessageW(w.GetHWND(), remover::kMsgUninstProgress, 0, c.maximum);
    SendMessageW(w.GetHWND(), remover::kMsgUninstProgress, c.step, 0);
    EXPECT_EQ(Label(w), c.label);
    EXPECT_EQ(Bar(w), c.bar);
  }
}

TEST_F(WizardWindow, VersionTextAndInstallFolder) {
  // The fourth part is dropped, and a version with fewer parts stays as it is.
  for (const auto& [version, text] : std::vector<std::pair<std::wstring, std::wstring>>{
           {L"3.2.1.45", L"3.2.1"}, {L"1.0.0.0", L"1.0.0"}, {L"7", L"7"}})
    EXPECT_EQ(remover::VersionTextOf(version), text);
  EXPECT_EQ(remover::ProductVersion(), Utf8ToWide(LUMORA_PRODUCT_VERSION));

  // A missing InstallDir: the uninstaller's own folder. A long one is read whole.
  DeleteKeyTree(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Lumora");
  {
    CLumoraRemoverWndFrame w(nullptr, L"", (dir.path() / "LumoraRemover").wstring());
    ASSERT_NO_FATAL_FAILURE(Open(w));
    EXPECT_EQ(w.VersionText(), remover::VersionTextOf(Utf8ToWide(LUMORA_PRODUCT_VERSION)));
    // The program path given to the wizard is the fixture's folder plus "/LumoraRemover", so the
    // fallback is that folder.
    EXPECT_EQ(w.InstallFolder(), dir.path().wstring());
  }
  // The path has 305 characters, more than the customary 260 of MAX_PATH, so a read into a buffer
  // of that size would cut it.
  const std::wstring longFolder = L"/opt/" + std::wstring(300, L'x');
  SetStringValue(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Lumora", L"InstallDir", longFolder);
  EXPECT_EQ(remover::ReadInstallDir(), longFolder);
  {
    CLumoraRemoverWndFrame w(nullptr, L"", (dir.path() / "LumoraRemover").wstring());
    ASSERT_NO_FATAL_FAILURE(Open(w));
    EXPECT_EQ(w.InstallFolder(), longFolder);
  }
  // Later tests in this process would otherwise take the long folder for the install folder.
  DeleteKeyTree(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Lumora");
}

// ---- The message box.

class RemoverBox : public WizardWindow {};

// The rows enter the box by two ways that meet in its result: hot-key messages go through
// HandleMessage, and mouse clicks go through the kit and reach Notify. The close button must leave
// the initial -1 in place.
TEST_F(RemoverBox, KeysAndButtonsGiveItsResult) {
  const struct {
    const char* name;
    UINT msg;
    WPARAM wParam;
    const wchar_t* button;
    int result;
  } cases[] = {
      {"Enter", WM_HOTKEY, DuiLib::kHotKeyEnter, nullptr, 1},
      {"okbtn", 0, 0, L"okbtn", 1},
      {"Escape", WM_HOTKEY, DuiLib::kHotKeyEscape, nullptr, 2},
      {"closebtn", 0, 0, L"closebtn", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CMessageBoxWnd box(nullptr, L"Lumora1.0.0卸载", L"first line\nsecond line");
    ASSERT_NE(box.GetHWND(), nullptr);
    DuiLib::CPaintManagerUI& pm = box.GetPaintManager();
    // The layout is computed now, because the button's position is read before the modal loop has
    // had a chance to do it.
    pm.UpdateLayout();
    EXPECT_EQ(pm.FindControl(L"title")->GetText().str(), L"Lumora1.0.0卸载");
    EXPECT_EQ(pm.FindControl(L"information")->GetText().str(), L"first line\nsecond line");
    if (c.button) {
      const RECT rc = pm.FindControl(c.button)->GetPos();
      POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
      // Control positions are relative to the window's client area, while injected mouse input is
      // in screen coordinates.
      ClientToScreen(box.GetHWND(), &pt);
      InjectMouseMove(pt.x, pt.y);
      InjectMouseButton(VK_LBUTTON, true, pt.x, pt.y);
      InjectMouseButton(VK_LBUTTON, false, pt.x, pt.y);
    } else {
      PostMessageW(box.GetHWND(), c.msg, c.wParam, 0);
    }
    // The input is already queued at this point. DoModal does not return before the box closes, so
    // nothing could be sent after it.
    EXPECT_EQ(box.DoModal(), c.result);
    EXPECT_FALSE(IsWindow(box.GetHWND()));
  }
}

TEST_F(RemoverBox, QuestionsOfTheUninstallerAreAskedInItsBox) {
  CRemoverBoxHandler handler;
  UseRealTicks();
  // Enter, from inside the box's loop, takes the default answer No.
  const UINT_PTR timer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) {
    HWND box = FindWindowW(L"MessageBoxWnd", nullptr);
    // The kit's window object is found through the window's user data; any of the three lookups
    // may still give null on an early tick.
    auto* w = box ? reinterpret_cast<DuiLib::CWindowWnd*>(GetWindowLongPtrW(box, GWLP_USERDATA)) : nullptr;
    auto* pm = w ? DuiLib::CPaintManagerUI::FromWindow(w) : nullptr;
    if (!pm || !pm->FindControl(L"nobtn")->IsVisible()) return;
    EXPECT_EQ(pm->FindControl(L"okbtn")->GetText().str(), L"是");
    PostMessageW(box, WM_HOTKEY, DuiLib::kHotKeyEnter, 0);
  });
  const int answer = MessageBoxW(nullptr, remover::RestartPromptText(L"1.0.0").c_str(), L"",
                                 MB_YESNO | MB_ICONINFORMATION | MB_DEFBUTTON2);
  KillTimer(nullptr, timer);
  // Enter closes the Yes/No form with 2, and the handler turns everything but 1 into No, so a
  // stray key cannot restart the machine.
  EXPECT_EQ(answer, IDNO);
  EXPECT_EQ(remover::RestartPromptText(L"3.2.1"), L"你的系统需要重启，以便卸载“Lumora 3.2.1”。现在要重新启动吗？");
}

// ---- Removal.

TEST(RemoverRoots, UnsetEmptyOrRelativeVariablesFallBack) {
  TestTempDir dir;
  // Both default folders must exist, because a root that is missing is refused and the fallback
  // rows would then give an empty text.
  fs::create_directories(dir.path() / "home/.local/share");
  fs::create_directories(dir.path() / "home/.cache");
  EnvVar home("HOME", dir.path().string() + "/home");
  const std::string share = (dir.path() / "home/.local/share").string();
  const std::string cache = (dir.path() / "home/.cache").string();
  // XDG_CACHE_HOME takes the value XDG_DATA_HOME has in each case.
  const struct {
    const char* name;
    std::optional<std::string> data;
    std::optional<std::string> tmp;
    std::string dataRoot;
    std::string tempRoot;
    std::string cacheRoot;
  } cases[] = {
      {"unset", std::nullopt, std::nullopt, share, "/tmp", cache},
      {"empty", std::string(), std::string(), share, "/tmp", cache},
      {"relative", std::string("rel/data"), std::string("rel/tmp"), share, "/tmp", cache},
      {"root", std::string("/"), std::string("//"), "", "", ""},
      {"missing", dir.path().string() + "/none", dir.path().string() + "/none", "", "", ""},
      {"trailing slash", dir.path().string() + "/home/", dir.path().string() + "/home/", dir.path().string() + "/home",
       dir.path().string() + "/home", dir.path().string() + "/home"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvVar data("XDG_DATA_HOME", c.data);
    EnvVar tmp("TMPDIR", c.tmp);
    EnvVar cacheHome("XDG_CACHE_HOME", c.data);
    // The fallback applies only to a variable that is unset, empty or relative. An absolute value
    // that cannot be used, such as "/", "//" or a missing folder, gives an empty root and does not
    // fall back, so nothing is removed in a place the user did not name.
    EXPECT_EQ(remover::ResolveDataRoot(), c.dataRoot);
    EXPECT_EQ(remover::ResolveTempRoot(), c.tempRoot);
    EXPECT_EQ(remover::ResolveCacheRoot(), c.cacheRoot);
  }
  // An empty root never yields "/LumoraTemp".
  EXPECT_FALSE(remover::DeleteUserEntry("", "LumoraTemp"));
  EXPECT_FALSE(remover::RemoveOwnTree("/", "LumoraTemp"));
}

class Removal : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stands in for the desktop's trash. Each offered path is recorded first, also when the trash
    // is set to refuse; then the entry is moved into the scene by rename, or false sends
    // DeleteUserEntry on to its own walk.
    remover::SetTrashRunner([this](const std::string& path) {
      trashed.push_back(path);
      return trashWorks && ::rename(path.c_str(), (scene.Path("trash") / fs::path(path).filename()).c_str()) == 0;
    });
    fs::create_directories(scene.Path("trash"));
  }
  // The runner holds a pointer to this fixture, so it must be taken out before the fixture goes.
  void TearDown() override { remover::SetTrashRunner({}); }
  Scene scene;
  std::vector<std::string> trashed;
  bool trashWorks = true;
};

TEST_F(Removal, DataFoldersGoToTheTrashAndTheKeyIsDeleted) {
  remover::RemoveUserData();
  // Comparing the whole list fixes the order, the temporary folder before the data folder, and
  // shows that nothing else was offered.
  EXPECT_EQ(trashed, (std::vector<std::string>{scene.Str("tmp/LumoraTemp"), scene.Str("data/Lumroa")}));
  EXPECT_TRUE(fs::exists(scene.Path("trash/Lumroa/userinfo.xml")));
  EXPECT_FALSE(fs::exists(scene.Path("data/Lumroa")));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\home_orvane"));
  EXPECT_TRUE(scene.OutsideUntouched());
}

// A trash that refuses must not leave the data behind: the same two folders now go by the walk,
// entry by entry.
TEST_F(Removal, WithoutATrashTheFoldersAreRemovedInPlace) {
  trashWorks = false;
  remover::RemoveUserData();
  EXPECT_FALSE(fs::exists(scene.Path("tmp/LumoraTemp")));
  EXPECT_FALSE(fs::exists(scene.Path("data/Lumroa")));
  EXPECT_TRUE(scene.OutsideUntouched());
}

// Each row puts a link where the removal expects a folder or a file and then runs the full
// RemoveUserData, once with a working trash and once without. The link itself may go, but what it
// leads to must not change. The last row differs: a link with the name of a fresh cache stays, as
// only real folders count there.
TEST_F(Removal, FixturesThatLeadOutsideChangeNothingOutside) {
  const struct {
    const char* name;
    std::function<void(Scene&)> arrange;
    std::function<void(Scene&)> check;
  } cases[] = {
      {"Lumroa is a link to an outside folder",
       [](Scene& s) {
         fs::remove_all(s.Path("data/Lumroa"));
         fs::create_directory_symlink(s.Path("outside/keep"), s.Path("data/Lumroa"));
       },
       [](Scene& s) { EXPECT_FALSE(fs::exists(fs::symlink_status(s.Path("data/Lumroa")))); }},
      {"a link inside Lumroa points outside",
       [](Scene& s) {
         fs::create_directory_symlink(s.Path("outside/keep"), s.Path("data/Lumroa/logs/out"));
         fs::create_symlink(s.Path("outside/keep/file.txt"), s.Path("data/Lumroa/file-link"));
       },
       [](Scene& s) { EXPECT_FALSE(fs::exists(s.Path("data/Lumroa"))); }},
      {"LumoraTemp is a link to a file outside",
       [](Scene& s) {
         fs::remove_all(s.Path("tmp/LumoraTemp"));
         fs::create_symlink(s.Path("outside/keep/file.txt"), s.Path("tmp/LumoraTemp"));
       },
       [](Scene& s) { EXPECT_FALSE(fs::exists(fs::symlink_status(s.Path("tmp/LumoraTemp")))); }},
      {"the cache's LumoraTemp is a link to an outside folder",
       [](Scene& s) { fs::create_directory_symlink(s.Path("outside/keep"), s.Path("cache/LumoraTemp")); },
       [](Scene& s) { EXPECT_FALSE(fs::exists(fs::symlink_status(s.Path("cache/LumoraTemp")))); }},
      {"a fresh cache's name is a link to an outside folder",
       [](Scene& s) { fs::create_directory_symlink(s.Path("outside/keep"), s.Path("tmp/LumoraTemp-a1B2c3")); },
       [](Scene& s) { EXPECT_TRUE(fs::is_symlink(s.Path("tmp/LumoraTemp-a1B2c3"))); }},
  };
  for (bool trash : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (trash ? " (trash)" : " (no trash)"));
      // Every run gets a new scene, since the one before has been emptied. The fixture's own scene
      // only supplies the trash folder, which is where the runner moves things.
      Scene s;
      trashWorks = trash;
      fs::create_directories(scene.Path("trash"));
      c.arrange(s);
      {
        // Points the three roots at this row's scene for the length of the call; leaving the block
        // restores them.
        EnvVar tmp("TMPDIR", s.Str("tmp"));
        EnvVar data("XDG_DATA_HOME", s.Str("data"));
        EnvVar cache("XDG_CACHE_HOME", s.Str("cache"));
        remover::RemoveUserData();
      }
      c.check(s);
      EXPECT_TRUE(s.OutsideUntouched());
      // Whatever was offered must be gone from its place, whether the trash took it or the walk
      // did. The status is read without following links, so a link left behind would be noticed
      // even if its target were missing.
      for (const std::string& t : trashed) EXPECT_EQ(fs::symlink_status(t).type(), fs::file_type::not_found) << t;
      trashed.clear();
      // The rows reuse the same names, and a folder cannot be renamed over one that is not empty,
      // so the trash is emptied for the next run.
      fs::remove_all(scene.Path("trash"));
    }
  }
}

// Where the client keeps pictures when the shared LumoraTemp is not its
// own: the cache root's LumoraTemp and fresh folders in the temporary
// folder. Those go; other names in the temporary folder stay.
TEST_F(Removal, FallbackPictureCachesGoToo) {
  const fs::path fresh = MakeFreshPrivateFolder(scene.Path("tmp"), "LumoraTemp-");
  ASSERT_FALSE(fresh.empty());
  // Made relative because the scene's writer takes paths below its own folder.
  const std::string freshPicture = fs::relative(fresh / "0_1/a.jpg", scene.dir.path()).string();
  // Names the client never makes, and a file with a name it would.
  const char* kept[] = {"tmp/LumoraTemp-abc12", "tmp/LumoraTemp-abc1234", "tmp/LumoraTemp-ab.123", "tmp/Lumora-Temp1",
                        "tmp/LumoraTemp-file01"};
  // Only six letters or digits after the dash fit: "abc12" has five, "abc1234" has seven, "ab.123"
  // holds a dot and "Lumora-Temp1" has another beginning. "file01" fits, but it is a file and not
  // a folder, so it stays as well.
  for (const char* f : kept) scene.dir.Write(f, "keep");
  for (bool trash : {true, false}) {
    SCOPED_TRACE(trash ? "trash" : "no trash");
    trashWorks = trash;
    // Written again for each pass, because the pass before removed the folders with their
    // pictures.
    scene.dir.Write(freshPicture, "jpeg");
    scene.dir.Write("cache/LumoraTemp/DocmentPreview/b.jpg", "jpeg");
    remover::RemoveUserData();
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_FALSE(fs::exists(scene.Path("cache/LumoraTemp")));
    for (const char* f : kept) EXPECT_EQ(ReadAll(scene.Path(f)), "keep") << f;
    EXPECT_TRUE(scene.OutsideUntouched());
  }
  // Offered to the trash as the other data folders are.
  EXPECT_EQ(ReadAll(scene.Path("trash") / fresh.filename() / "0_1/a.jpg"), "jpeg");
  // Offered once in each of the two passes; the runner records a path even when it then refuses
  // it.
  EXPECT_EQ(std::count(trashed.begin(), trashed.end(), scene.Str("cache/LumoraTemp")), 2);
}

TEST_F(Removal, EntriesOfAnotherUserStay) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  trashWorks = false;
  // Covers both depths: here a whole folder belongs to someone else, and in the next line a single
  // file inside a folder that is the user's own.
  ASSERT_EQ(::chown(scene.Str("tmp/LumoraTemp").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown(scene.Str("data/Lumroa/userinfo.xml").c_str(), 65534, 65534), 0);
  for (const char* f : {"tmp/LumoraTemp-a1B2c3/a.jpg", "cache/LumoraTemp/a.jpg"}) {
    scene.dir.Write(f, "jpeg");
    ASSERT_EQ(::chown(scene.Path(f).parent_path().c_str(), 65534, 65534), 0);
  }
  remover::RemoveUserData();
  EXPECT_TRUE(fs::exists(scene.Path("tmp/LumoraTemp/DocmentPreview/a.jpg")));
  EXPECT_TRUE(fs::exists(scene.Path("tmp/LumoraTemp-a1B2c3/a.jpg")));
  EXPECT_TRUE(fs::exists(scene.Path("cache/LumoraTemp/a.jpg")));
  // The trash may have been offered the user's own Lumroa folder, but never one of the folders
  // that belong to the other user.
  EXPECT_TRUE(trashed.empty() || trashed == std::vector<std::string>{scene.Str("data/Lumroa")});
  // Ours inside went, the other user's file stays with its folder.
  EXPECT_TRUE(fs::exists(scene.Path("data/Lumroa/userinfo.xml")));
  // The walk does not stop at the foreign file: the user's own entries beside it go, and only the
  // folder that still holds the file remains.
  EXPECT_FALSE(fs::exists(scene.Path("data/Lumroa/logs")));
}

TEST_F(Removal, AKeyWithSubkeysStays) {
  // The subkey stands for data of something else below the same key; deleting the parent would
  // take it along.
  SetStringValue(HKEY_CURRENT_USER, L"Software\\home_orvane\\Accounts", L"demo", L"1");
  remover::RemoveUserData();
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, L"Software\\home_orvane"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, L"Software\\home_orvane\\Accounts"));
}

// ---- The end of the uninstaller.

TEST(RemoverSelf, TheLibraryGoesAndTheScriptDeletesByAbsoluteQuotedPaths) {
  TestTempDir dir;
  // A blank and an apostrophe in the folder's name, so that missing or wrong quoting shows in the
  // script's text.
  const fs::path folder = dir.path() / "it's here";
  fs::create_directories(folder);
  TestLauncher launcher(dir.path() / "none");
  const std::string program = (folder / "LumoraRemover").string();
  const struct {
    const char* name;
    std::vector<const char*> before;
    std::vector<const char*> after;
  } cases[] = {
      {"no library", {}, {}},
      {"the library", {"registry.dll"}, {}},
      {"registry.dll0 taken", {"registry.dll", "registry.dll0"}, {"registry.dll0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // In the last row the first target name is taken, so the library must move on to registry.dll1
    // and be deleted there, while the registry.dll0 that was there before stays.
    for (const char* f : c.before) std::ofstream(folder / f) << f;
    remover::RemoveSelf(program);
    for (const char* f : {"registry.dll", "registry.dll0", "registry.dll1"}) {
      // Compared as strings, because comparing the two pointers would compare addresses and not
      // names.
      const bool expected = std::find_if(c.after.begin(), c.after.end(), [&](const char* a) {
                              return std::string(a) == f;
                            }) != c.after.end();
      EXPECT_EQ(fs::exists(folder / f), expected) << f;
    }
    const std::string script = (folder / "Uninst.sh").string();
    // Inside single quotes the shell knows no escape, so an apostrophe becomes four characters:
    // the quote is closed, an escaped one follows, and a new quote opens. The script deletes the
    // program first and itself last.
    EXPECT_EQ(ReadAll(script), "#!/bin/sh\nsleep 2\nrm -f -- '" + dir.path().string() + "/it'\\''s here/LumoraRemover'\n" +
                                   "rm -f -- '" + dir.path().string() + "/it'\\''s here/Uninst.sh'\n");
    // The script runs in a session of its own, so it can outlive the uninstaller it has to delete.
    EXPECT_TRUE(launcher.Called({"setsid", "/bin/sh", script}));
    // A file that was meant to stay would otherwise count as taken in the next row.
    for (const char* f : c.after) fs::remove(folder / f);
  }
  // Without a folder nothing is written or started.
  const size_t calls = launcher.Calls().size();
  remover::RemoveSelf("LumoraRemover");
  remover::RemoveSelf("");
  EXPECT_EQ(launcher.Calls().size(), calls);
}

TEST(RemoverSelf, TheScriptRunsAndDeletesTheProgramAndItself) {
  TestTempDir dir;
  const std::string program = dir.Write("LumoraRemover", "x").string();
  const std::string script = remover::WriteUninstScript(dir.path().string(), program);
  ASSERT_FALSE(script.empty());
  // Runs the real script in a real shell, so this test takes at least the two seconds the script
  // waits.
  plat::testing::Child child({"/bin/sh", script});
  const int status = child.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(fs::exists(program));
  EXPECT_FALSE(fs::exists(script));
}

// ---- Our "uninst".

TEST(UninstList, LinesThatAreNotPlainAbsolutePathsAreSkipped) {
  std::vector<remover::SkippedLine> skipped;
  // The last line is built with an explicit length of 7, as an ordinary literal would end at the
  // zero byte in its middle and the case would be lost.
  const remover::UninstEntries e = remover::ParseUninstList(
      "/p/lib/lumora/Lumora\n"
      "/p//share///applications/lumora.desktop\r\n"
      "\n"
      "/p/lib/lumora/Config/\n"
      "relative/file\n"
      "/p/lib/lumora/../../../etc/passwd\n"
      "/p/./x\n"
      "/\n"
      "//\n"
      + std::string("/p/a\0b\n", 7),
      &skipped);
  // Repeated slashes are reduced to one and the carriage return before a line's end is dropped. A
  // trailing slash is what marks a folder; it is taken off here and put back by UninstListText.
  EXPECT_EQ(e.files, (std::vector<std::string>{"/p/lib/lumora/Lumora", "/p/share/applications/lumora.desktop"}));
  EXPECT_EQ(e.folders, (std::vector<std::string>{"/p/lib/lumora/Config"}));
  std::vector<int> lines;
  for (const auto& s : skipped) lines.push_back(s.line);
  EXPECT_EQ(lines, (std::vector<int>{5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(remover::UninstListText(e),
            "/p/lib/lumora/Lumora\n/p/share/applications/lumora.desktop\n/p/lib/lumora/Config/\n");
  EXPECT_EQ(remover::InstallRootOf("/home/u/.local/lib/lumora", "lib/lumora"), "/home/u/.local");
  EXPECT_EQ(remover::InstallRootOf("/opt/lumora", "lib/lumora"), "/opt/lumora");
  // The suffix is only taken off at a folder boundary: "mylib/lumora" ends with the same letters,
  // yet the whole path stays the root.
  EXPECT_EQ(remover::InstallRootOf("/x/mylib/lumora", "lib/lumora"), "/x/mylib/lumora");
}

// A throwaway prefix with an outside folder, links that lead out of it and
// one that stays inside.
class UninstScene : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary folder may itself be reached through a link. Resolving it first lets the
    // expected paths match the ones the program resolves.
    base = fs::canonical(dir.path());
    prefix = base / "prefix";
    program = prefix / "lib/lumora";
    for (const char* f : {"prefix/lib/lumora/Config/orvane", "prefix/bin", "prefix/share/applications",
                          "prefix/share/keep", "prefix/inner", "outside/dir"})
      fs::create_directories(base / f);
    for (const char* f : {"outside/victim.txt", "outside/victim2.txt", "outside/victim3.txt",
                          "prefix/lib/lumora/Lumora", "prefix/lib/lumora/LumoraRemover",
                          "prefix/lib/lumora/lumora-shellhost",
                          "prefix/lib/lumora/Config/orvane/logcfg.xml", "prefix/share/applications/lumora.desktop",
                          "prefix/share/keep/mine.txt", "prefix/inner/file.txt"})
      dir.Write(fs::relative(base / f, dir.path()).string(), f);
    // A relative target counts from the link's own folder, so it leads from prefix/bin to the
    // program. Of the other three links, two leave the prefix and the last one stays inside it.
    fs::create_symlink("../lib/lumora/Lumora", prefix / "bin/lumora");
    fs::create_symlink(base / "outside", prefix / "escape");
    fs::create_symlink(base / "outside/victim3.txt", program / "outlink");
    fs::create_symlink(prefix / "inner", prefix / "share/tothe-inner");
  }
  bool OutsideUntouched() const {
    return fs::exists(base / "outside/victim.txt") && fs::exists(base / "outside/victim2.txt") &&
           fs::exists(base / "outside/victim3.txt") && fs::is_directory(base / "outside/dir");
  }
  std::string P(const std::string& rel) const { return (base / rel).string(); }

  TestTempDir dir;
  fs::path base, prefix, program;
};

TEST_F(UninstScene, RemovalStaysUnderTheRoot) {
  using R = remover::RemoveResult;
  const std::string root = prefix.string();
  // The rows run in order on one scene and some depend on it: prefix/bin can only be removed as an
  // empty folder because an earlier row has taken the link inside it.
  const struct {
    const char* what;
    std::string path;
    bool folder;
    R result;
  } cases[] = {
      {"outside", P("outside/victim.txt"), false, R::kRefused},
      {"doubled slash outside", "/" + P("outside/victim.txt"), false, R::kRefused},
      {"through a folder link that leads out", P("prefix/escape/victim2.txt"), false, R::kRefused},
      {"an outside folder", P("outside/dir"), true, R::kRefused},
      {"the root itself", root, true, R::kRefused},
      {"the link itself is not a folder", P("prefix/escape"), true, R::kRefused},
      {"a folder is not a file", P("prefix/share/keep"), false, R::kRefused},
      {"doubled slashes inside", P("prefix/lib//lumora///lumora-shellhost"), false, R::kRemoved},
      {"a link that leads out goes as a link", P("prefix/lib/lumora/outlink"), false, R::kRemoved},
      {"a listed link to the program", P("prefix/bin/lumora"), false, R::kRemoved},
      {"through a link that stays inside", P("prefix/share/tothe-inner/file.txt"), false, R::kRemoved},
      {"already gone", P("prefix/lib/lumora/none"), false, R::kAbsent},
      {"in a missing folder", P("prefix/none/x"), false, R::kAbsent},
      {"a folder that is not empty", P("prefix/share/keep"), true, R::kKept},
      {"an empty folder", P("prefix/bin"), true, R::kRemoved},
  };
  // The path's folder is what decides. A link on the way is resolved and must end under the root,
  // while a link as the last part is removed as a link, wherever it leads.
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(remover::RemoveUnderRoot(root, c.path, c.folder, &why), c.result) << c.what << ": " << why;
    // A refusal must carry its reason; the other results need none.
    if (c.result == R::kRefused) {
      EXPECT_FALSE(why.empty()) << c.what;
    }
  }
  EXPECT_TRUE(OutsideUntouched());
  EXPECT_TRUE(fs::is_symlink(prefix / "escape"));
  // The file was named through a link that stays in the prefix, and it was the real file that
  // went.
  EXPECT_FALSE(fs::exists(prefix / "inner/file.txt"));
  EXPECT_TRUE(fs::exists(program / "Lumora"));  // the link went, not what it led to
  // A root that is "/" or missing removes nothing.
  std::string why;
  // With "/" as root every path would lie under it, so such a root is refused outright.
  EXPECT_EQ(remover::RemoveUnderRoot("/", P("outside/victim.txt"), false, &why), R::kRefused);
  EXPECT_EQ(remover::RemoveUnderRoot(P("none"), P("none/x"), false, &why), R::kRefused);
  EXPECT_TRUE(OutsideUntouched());
}

// The start entry has one fixed place per user, so another install's entry can stand there. It may
// go only when it starts the given program and is a real file.
TEST_F(UninstScene, OnlyTheStartEntryOfTheProgramBeingRemovedGoes) {
  EnvVar config("XDG_CONFIG_HOME", P("config"));
  const std::string lumora = (program / "Lumora").string();
  const fs::path entry = base / "config/autostart/Lumora.desktop";
  const struct {
    const char* what;
    std::function<void()> arrange;
    bool removed;
  } cases[] = {
      {"ours", [&] { ASSERT_TRUE(SetAutoStart(L"Lumora", Utf8ToWide(lumora))); }, true},
      {"another install's",
       [&] { ASSERT_TRUE(SetAutoStart(L"Lumora", Utf8ToWide(P("other/lib/lumora/Lumora")))); }, false},
      {"a link to ours", [&] {
         ASSERT_TRUE(SetAutoStart(L"Lumora", Utf8ToWide(lumora)));
         // Moves the real entry aside and leaves a link in its place, so the content read through
         // the link names our program but the entry is not a file of its own.
         fs::rename(entry, base / "real.desktop");
         fs::create_symlink(base / "real.desktop", entry);
       }, false},
      {"none", [] {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    // Takes the error code form, because in the first row there is no entry to remove yet.
    fs::remove(entry, ec);
    c.arrange();
    const bool existed = fs::exists(fs::symlink_status(entry));
    EXPECT_EQ(remover::RemoveAutoStartOf(lumora), c.removed);
    // An entry that was there must remain exactly when nothing was removed: for the link both
    // hold, existed and not removed, so it is still expected. In the last row nothing existed, and
    // nothing may appear.
    EXPECT_EQ(fs::exists(fs::symlink_status(entry)), existed && !c.removed);
  }
  EXPECT_TRUE(fs::exists(base / "real.desktop"));
}

// The program itself in the throwaway prefix with a tampered list: what the
// install put down goes, nothing outside the prefix does.
TEST_F(UninstScene, TheProgramRemovesWhatTheListNamesButNothingOutsideAndReportsItsSteps) {
  const fs::path built = fs::path(UNINST_PROGRAM).parent_path();
  CopyProgram(UNINST_PROGRAM, program / "uninst");
  // The two libraries are linked beside the copied program. They are not in its list, so they
  // remain and help to keep the program folder from becoming empty.
  for (const char* lib : {"libLumoraCore.so", "libOrvaneDuilib.so"}) fs::create_symlink(built / lib, program / lib);
  EnvVar config("XDG_CONFIG_HOME", P("config"));
  ASSERT_TRUE(SetAutoStart(L"Lumora", Utf8ToWide((program / "Lumora").string())));
  // A second way to spell paths in the prefix. The list names the wizard's program through it, so
  // a comparison of plain text would not recognise the file that has to stay.
  fs::create_directory_symlink(prefix, base / "alias");
  const std::vector<std::string> lines = {
      P("prefix/lib/lumora/Lumora"),
      P("alias/lib/lumora/LumoraRemover"),  // stays however it is named: the wizard removes itself
      P("prefix/lib//lumora/lumora-shellhost"),
      P("prefix/lib/lumora/Config/orvane/logcfg.xml"),
      P("prefix/lib/lumora/uninst"),
      P("prefix/lib/lumora/outlink"),
      P("prefix/bin/lumora"),
      P("prefix/share/applications/lumora.desktop"),
      P("outside/victim.txt"),
      P("prefix/lib/lumora/../../../outside/victim.txt"),
      "/" + P("outside/victim.txt"),
      P("prefix/escape/victim2.txt"),
      P("prefix/escape") + "/",
      P("outside/dir") + "/",
      "relative/path",
      P("prefix/share/applications") + "/",
      P("prefix/share/keep") + "/",
      P("prefix/bin") + "/",
      P("prefix/lib/lumora/Config/orvane") + "/",
      P("prefix/lib/lumora/Config") + "/",
      P("prefix/lib/lumora") + "/",
      P("prefix/lib") + "/",
  };
  std::string list;
  for (const auto& l : lines) list += l + "\n";
  // Written next to the copied program, where it looks for its list.
  dir.Write(fs::relative(program / "uninst.list", dir.path()).string(), list);

  // The wizard's class of earlier tests gives way to a recording one.
  UnregisterClassW(L"LumoraLumoraRemoverWnd", nullptr);
  // The real program sends its progress to a window of the wizard's class, so a plain window of
  // that class is enough to record every step.
  plat::testing::LogClass cls(L"LumoraLumoraRemoverWnd");
  ASSERT_NE(cls.Atom(), 0);
  std::vector<std::pair<WPARAM, LPARAM>> progress;
  bool done = false;
  cls.SetHook([&](HWND, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT*) {
    if (msg == remover::kMsgUninstProgress) progress.emplace_back(wParam, lParam);
    if (msg == remover::kMsgUninstDone) done = true;
    return false;
  });
  HWND wizard = CreateWindowExW(0, cls.Name(), L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(wizard, nullptr);
  // Done before the child starts, as the child has to find this window from another process.
  ASSERT_TRUE(PublishWindows());
  plat::testing::Child child({(program / "uninst").string()}, {"XDG_CONFIG_HOME=" + P("config")});
  const int status = child.WaitPumping();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The final message can still be in the queue when the child has ended, so the queue is pumped
  // until it has arrived.
  EXPECT_TRUE(PumpUntil([&] { return done; }, 10000));
  UnpublishWindows();
  DestroyWindow(wizard);

  // Config goes as a whole because the list names its inner folder before it; in the other order
  // the outer one would not yet be empty.
  for (const char* gone : {"lib/lumora/Lumora", "lib/lumora/lumora-shellhost", "lib/lumora/Config", "lib/lumora/uninst",
                           "lib/lumora/outlink", "bin", "share/applications"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(prefix / gone))) << gone;
  EXPECT_FALSE(fs::exists(base / "config/autostart/Lumora.desktop"));
  EXPECT_TRUE(fs::exists(program / "LumoraRemover"));
  EXPECT_TRUE(fs::exists(prefix / "share/keep/mine.txt"));
  EXPECT_TRUE(fs::is_symlink(prefix / "escape"));
  EXPECT_TRUE(OutsideUntouched());
  // What still holds something stays listed, for the wizard's last script.
  EXPECT_EQ(ReadAll(program / "uninst.list"),
            P("prefix/share/keep") + "/\n" + P("prefix/lib/lumora") + "/\n" + P("prefix/lib") + "/\n");
  // Eleven file lines and nine folder lines pass as paths, and the start
  // entry is a step of its own: 21 steps.
  ASSERT_FALSE(progress.empty());
  // The first message announces the total. Two lines, the relative one and the one with "..", are
  // not paths and do not count, whereas paths that are refused for leading outside do.
  EXPECT_EQ(progress.front(), (std::pair<WPARAM, LPARAM>{0, 21}));
  EXPECT_EQ(progress.back(), (std::pair<WPARAM, LPARAM>{21, 0}));
  // One message for the total and one for each of the 21 steps.
  EXPECT_EQ(progress.size(), 22u);

  // The wizard's last script then takes the folders the uninstaller held.
  std::error_code ec;
  // The library links would keep the program folder from ever becoming empty, which the script
  // needs to remove it.
  for (const char* lib : {"libLumoraCore.so", "libOrvaneDuilib.so"}) fs::remove(program / lib, ec);
  const std::vector<std::string> left = remover::FoldersLeftByUninst(program.string());
  // The order is kept from the list: the program folder comes before its parent "lib", so each is
  // empty when its turn comes.
  EXPECT_EQ(left, (std::vector<std::string>{P("prefix/share/keep"), P("prefix/lib/lumora"), P("prefix/lib")}));
  const std::string script = remover::WriteUninstScript(program.string(), (program / "LumoraRemover").string(), left);
  ASSERT_FALSE(script.empty());
  plat::testing::Child sh({"/bin/sh", script});
  const int shStatus = sh.Wait();
  EXPECT_TRUE(WIFEXITED(shStatus) && WEXITSTATUS(shStatus) == 0);
  EXPECT_FALSE(fs::exists(prefix / "lib"));
  // This folder is handed to the script too, but it still holds a file, and the script removes
  // empty folders only.
  EXPECT_TRUE(fs::exists(prefix / "share/keep/mine.txt"));
  // The prefix itself was not in the list, so it stays even though most of what it held is gone.
  EXPECT_TRUE(fs::is_directory(prefix));
  EXPECT_TRUE(OutsideUntouched());
}

}  // namespace
