// Windows of other processes and named mutexes, against a second process
// (test_xproc_child.cpp) in a runtime folder of the test's own.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/log_testcapture.h"
#include "core/setting_testenv.h"
#include "core/test_tempdir.h"
#include "platform/win/test_child_process.h"
#include "platform/win/test_support.h"
#include "platform/win/test_xproc_messages.h"
#include "platform/win/window_table.h"
#include "platform/win/xproc.h"

namespace plat::testing {
namespace {

using namespace plat::testing::xprocmsg;

std::uint32_t Fnv(const char* p, size_t n) {
  std::uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * 16777619u;
  return h;
}

struct Found {
  HWND hwnd = nullptr;
  const wchar_t* prop;
};

BOOL FindByProp(HWND hwnd, LPARAM lParam) {
  auto* f = reinterpret_cast<Found*>(lParam);
  if (reinterpret_cast<std::uintptr_t>(GetPropW(hwnd, f->prop)) == 1) {
    f->hwnd = hwnd;
    return FALSE;
  }
  return TRUE;
}

// The file descriptors this process has open.
size_t OpenFds() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

class XprocTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    m_oldRuntime = old ? old : "";
    m_hadRuntime = old != nullptr;
    ::chmod(m_runtime.path().c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", m_runtime.path().c_str(), 1);
  }
  void TearDown() override {
    UnpublishWindows();
    if (m_hadRuntime) ::setenv("XDG_RUNTIME_DIR", m_oldRuntime.c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    WindowTest::TearDown();
  }
  std::filesystem::path Dir() const { return m_runtime.path() / "orvane-windows"; }

  TestTempDir m_runtime;
  std::string m_oldRuntime;
  bool m_hadRuntime = false;
};

TEST_F(XprocTest, WindowsOfAnotherProcessAreFoundByTitleClassAndProperty) {
  Child child({XPROC_CHILD, "serve", "xproc-find"});
  ASSERT_EQ(child.ReadLine(), "ready");

  HWND byTitle = FindWindowW(nullptr, L"xproc-find");
  ASSERT_NE(byTitle, nullptr);
  EXPECT_EQ(FindWindowW(L"xprocchild", L"xproc-find"), byTitle);  // class without regard to case
  EXPECT_EQ(FindWindowW(nullptr, L"XPROC-FIND"), nullptr);  // titles exactly
  // Both windows of the class, one after the other, then no more.
  HWND first = FindWindowW(L"XprocChild", nullptr);
  ASSERT_NE(first, nullptr);
  HWND next = FindWindowExW(nullptr, first, L"XprocChild", nullptr);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(FindWindowExW(nullptr, next, L"XprocChild", nullptr), nullptr);
  std::set<std::wstring> titles{GetWindowTextString(first), GetWindowTextString(next)};
  EXPECT_EQ(titles, (std::set<std::wstring>{L"xproc-find", L"xproc-find-t2"}));

  Found f{nullptr, L"HOME_TEST_PROP"};
  EnumWindows(&FindByProp, reinterpret_cast<LPARAM>(&f));
  EXPECT_EQ(f.hwnd, byTitle);
  EXPECT_EQ(GetPropW(byTitle, L"home_test_prop"), reinterpret_cast<HANDLE>(1));
  EXPECT_EQ(GetPropW(byTitle, L"OTHER"), nullptr);

  EXPECT_TRUE(IsWindow(byTitle));
  wchar_t buf[64];
  EXPECT_EQ(GetWindowTextW(byTitle, buf, 64), 10);
  EXPECT_STREQ(buf, L"xproc-find");
  EXPECT_EQ(GetClassNameString(byTitle), L"XprocChild");
  DWORD pid = 0;
  EXPECT_NE(GetWindowThreadProcessId(byTitle, &pid), 0u);
  EXPECT_EQ(pid, static_cast<DWORD>(child.Pid()));
  EXPECT_EQ(ProcessIdOfHandle(byTitle), static_cast<DWORD>(child.Pid()));

  // Handles name their process: ours differ from the child's.
  LogClass cls(L"XprocLocal");
  HWND mine = CreateWindowExW(0, cls.Name(), L"mine", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(mine) >> 32, static_cast<std::uintptr_t>(::getpid()));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(byTitle) >> 32, static_cast<std::uintptr_t>(child.Pid()));
  EXPECT_EQ(ProcessIdOfHandle(mine), static_cast<DWORD>(::getpid()));
  // Local windows come first.
  EXPECT_EQ(FindWindowW(nullptr, L"mine"), mine);
  DestroyWindow(mine);
}

TEST_F(XprocTest, MessagesRunOnTheOwnersThreadAndCopyDataIsCopied) {
  Child child({XPROC_CHILD, "serve", "xproc-send"});
  ASSERT_EQ(child.ReadLine(), "ready");
  HWND main = FindWindowW(nullptr, L"xproc-send");
  HWND second = FindWindowW(nullptr, L"xproc-send-t2");
  ASSERT_TRUE(main && second);

  // The handler learns the message came from another process.
  EXPECT_EQ(SendMessageW(main, kAdd, 2, 3), 1005);
  DWORD_PTR result = 0;
  EXPECT_EQ(SendMessageTimeoutW(main, kAdd, 40, 2, SMTO_NORMAL, 5000, &result), 1);
  EXPECT_EQ(result, 1042u);

  // Each window answers on the thread that made it.
  const LRESULT t1 = SendMessageW(main, kThread, 0, 0);
  const LRESULT t2 = SendMessageW(second, kThread, 0, 0);
  EXPECT_EQ(static_cast<DWORD>(t1), GetWindowThreadProcessId(main, nullptr));
  EXPECT_EQ(static_cast<DWORD>(t2), GetWindowThreadProcessId(second, nullptr));
  EXPECT_NE(t1, t2);

  // The payload travels; the handler's result comes back.
  const std::u16string text = u"tessel://shell/batchupload?paths=%2Fa";
  COPYDATASTRUCT cds;
  cds.dwData = 3;
  cds.cbData = static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));
  cds.lpData = const_cast<char16_t*>(text.c_str());
  const auto expected = static_cast<LRESULT>(Fnv(reinterpret_cast<const char*>(text.c_str()), cds.cbData) & 0xFFFFFF) +
                        (LRESULT{3} << 24);
  EXPECT_EQ(SendMessageW(main, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), expected);
  COPYDATASTRUCT empty;
  EXPECT_EQ(SendMessageW(main, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&empty)),
            static_cast<LRESULT>(Fnv(nullptr, 0) & 0xFFFFFF));

  // Posts run in order before a later send on the same thread.
  EXPECT_TRUE(PostMessageW(main, kPosted, 0, 0));
  EXPECT_TRUE(PostMessageW(main, kPosted, 0, 0));
  EXPECT_TRUE(SendNotifyMessageW(main, kPosted, 0, 0));
  EXPECT_EQ(SendMessageW(main, kPostCount, 0, 0), 3);

  // Messages whose parameters are pointers into the sender do not travel;
  // WM_COPYDATA cannot be posted.
  SetLastError(0);
  EXPECT_EQ(SendMessageTimeoutW(main, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"x"), SMTO_NORMAL, 1000, &result), 0);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(PostMessageW(main, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)));
  // A payload beyond the limit is refused before anything is sent.
  std::vector<char> big(kMaxCopyDataBytes + 1);
  COPYDATASTRUCT huge;
  huge.cbData = static_cast<DWORD>(big.size());
  huge.lpData = big.data();
  EXPECT_EQ(SendMessageTimeoutW(main, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&huge), SMTO_NORMAL, 1000, &result), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // WM_CLOSE ends the child's loop.
  EXPECT_TRUE(PostMessageW(main, WM_CLOSE, 0, 0));
  child.Wait();
}

TEST_F(XprocTest, ANonPumpingReceiverTimesOutAndADeadOneIsIgnored) {
  Child idle({XPROC_CHILD, "nopump", "xproc-idle"});
  ASSERT_EQ(idle.ReadLine(), "ready");
  // Lookups are answered without the window's thread.
  HWND h = FindWindowW(nullptr, L"xproc-idle");
  ASSERT_NE(h, nullptr);
  DWORD_PTR result = 99;
  const auto start = std::chrono::steady_clock::now();
  SetLastError(0);
  EXPECT_EQ(SendMessageTimeoutW(h, kAdd, 1, 1, SMTO_NORMAL, 200, &result), 0);
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  EXPECT_EQ(result, 0u);
  // Bounded: nowhere near the untimed bound.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kCrossProcessSendBoundMs));

  const auto socket = Dir() / (std::to_string(idle.Pid()) + ".sock");
  EXPECT_TRUE(std::filesystem::exists(socket));
  idle.Kill();
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(FindWindowW(nullptr, L"xproc-idle"), nullptr);
  EXPECT_EQ(SendMessageW(h, kAdd, 1, 1), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_FALSE(PostMessageW(h, kAdd, 1, 1));
  EXPECT_FALSE(std::filesystem::exists(socket));  // the lookup removed what the dead process left
}

LRESULT AnswerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kAdd) return static_cast<LRESULT>(wParam) + lParam + (InCrossProcessMessage() ? 1000 : 0);
  if (msg == WM_COPYDATA) {
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    return static_cast<LRESULT>(cds->cbData);
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// A window of the class "XprocAnswer" (AnswerProc), made on this thread.
HWND MakeAnswerWindow(const wchar_t* title) {
  WNDCLASSEXW wc;
  wc.lpfnWndProc = &AnswerProc;
  wc.lpszClassName = L"XprocAnswer";
  RegisterClassExW(&wc);
  return CreateWindowExW(0, L"XprocAnswer", title, WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(XprocTest, AnotherProcessReachesOurPublishedWindow) {
  HWND h = MakeAnswerWindow(L"xproc-ours");
  ASSERT_TRUE(PublishWindows());
  EXPECT_TRUE(PublishWindows());  // once is enough

  // The directory and the socket are private.
  struct stat st{};
  ASSERT_EQ(::stat(Dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((Dir() / (std::to_string(::getpid()) + ".sock")).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(InCrossProcessMessage());

  Child finder({XPROC_CHILD, "find", "xproc-ours"});
  // Our thread answers while we wait for the child's line.
  EXPECT_EQ(finder.ReadLine(), "sum 1005 copy 5");
  finder.Wait();

  UnpublishWindows();
  EXPECT_FALSE(std::filesystem::exists(Dir() / (std::to_string(::getpid()) + ".sock")));
  Child late({XPROC_CHILD, "find", "xproc-ours"});
  EXPECT_EQ(late.ReadLine(), "none");
  DestroyWindow(h);
  UnregisterClassW(L"XprocAnswer", nullptr);
}

TEST(CrossProcessMessages, OnlyThoseTheProgramsExchangeTravel) {
  const struct {
    UINT msg;
    bool allowed;
    const char* what;
  } cases[] = {
      {WM_CLOSE, true, "close"},
      {WM_COPYDATA, true, "copied payload"},
      {9906, true, "second instance: end"},
      {9911, true, "second instance: show"},
      {9912, true, "second instance: pop-up tips"},
      {10024, true, "updater: downloading"},
      {10025, true, "updater: failed"},
      {10026, true, "uninstall progress"},
      {10027, true, "uninstall done"},
      {10028, false, "sign-in text by pointer, in-process only"},
      {WM_NULL, false, "nothing the programs send"},
      {WM_SETTEXT, false, "text pointer"},
      {WM_COMMAND, false, "control handle"},
      {WM_SYSCOMMAND, false, "system command"},
      {WM_SHOWWINDOW, false, "show state"},
      {WM_ENABLE, false, "enable"},
      {WM_USER, false, "first private"},
      {WM_USER + 3, false, "drag helper"},
      {OCM__BASE, false, "reflect base"},
      {OCM__BASE + WM_COMMAND, false, "reflected command"},
      {OCM__BASE + WM_CTLCOLORMSGBOX, false, "reflected colour, first"},
      {OCM__BASE + WM_CTLCOLORSTATIC, false, "reflected colour, last"},
      {WM_APP + 0xE01, false, "kit notification"},
      {WM_APP + 0x2F1, false, "kit dialog script"},
      {0xC000, false, "registered"},
      {0xFFFFFFFF, false, "out of range"},
  };
  for (const auto& c : cases) EXPECT_EQ(CrossProcessMessageAllowed(c.msg) != FALSE, c.allowed) << c.what;
  // Every message of the reflect range.
  for (UINT m = OCM__BASE + WM_CTLCOLORMSGBOX; m <= OCM__BASE + WM_CTLCOLORSTATIC; ++m)
    EXPECT_FALSE(CrossProcessMessageAllowed(m)) << m;
}

// A peer that writes its requests itself, past the sender's checks: what it
// may deliver to our window is only what the table allows; the rest never
// reaches the window and is logged once per sender and number.
TEST_F(XprocTest, MessagesThatMayCarryAPointerAreRefusedFromARawPeer) {
  LogClass cls(L"XprocTarget");
  cls.Watch({});
  HWND h = CreateWindowExW(0, cls.Name(), L"xproc-target", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(PublishWindows());
  Pump();
  cls.Take();
  ScopedLogCapture log;

  const char* const hostile = "0x4141414141414141";
  const struct {
    UINT msg;
    const char* what;
  } refused[] = {
      {OCM__BASE + WM_CTLCOLORMSGBOX, "reflected colour, first"},
      {OCM__BASE + WM_CTLCOLORSTATIC - 2, "reflected colour (0x2136)"},
      {OCM__BASE + WM_CTLCOLORSTATIC, "reflected colour, last"},
      {OCM__BASE, "reflect base"},
      {OCM__BASE + WM_NOTIFY, "reflected notification"},
      {WM_APP + 0xE01, "kit notification"},
      {WM_USER + 3, "kit private"},
      {10028, "in-process text pointer"},
      {WM_SETTEXT, "text pointer"},
      {WM_COMMAND, "control handle"},
  };
  for (const auto& c : refused) {
    Child peer({XPROC_CHILD, "raw", "xproc-target", std::to_string(c.msg), hostile, hostile});
    EXPECT_EQ(peer.ReadLine(), "refused") << c.what;
  }
  {
    // Again and again from one process: refused every time, logged once.
    Child peer({XPROC_CHILD, "raw", "xproc-target", std::to_string(WM_USER + 9), hostile, "0", "3"});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(peer.ReadLine(), "refused") << i;
  }
  Pump();
  EXPECT_EQ(cls.Take(), std::vector<std::string>{});  // none reached the window
  const std::string text = log.Text();
  auto count = [&text](const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  };
  for (const auto& c : refused) {
    char needle[64];
    std::snprintf(needle, sizeof needle, "window message 0x%X from process", c.msg);
    EXPECT_EQ(count(needle), 1u) << c.what << "\n" << text;
  }
  EXPECT_EQ(count("window message 0x"), std::size(refused) + 1) << text;

  // An allowed one from the same kind of peer arrives, as a plain number.
  {
    Child peer({XPROC_CHILD, "raw", "xproc-target", "9911", "7", "8"});
    EXPECT_EQ(peer.ReadLine(), "result 0");
  }
  Pump();
  EXPECT_EQ(cls.Take(), std::vector<std::string>{"xproc-target:" + MessageName(9911)});
  DestroyWindow(h);
}

// Silent connections of other processes hold up nobody: a look-up and a
// WM_COPYDATA hand-over from a third process work within the sender's own
// time-outs (a look-up is given kLookupTimeoutMs), with fewer silent
// connections than the bound and with more; the server closes each silent
// one after its deadline and keeps no more open than the bound.
TEST_F(XprocTest, SilentConnectionsDelayNoOneElse) {
  HWND h = MakeAnswerWindow(L"xproc-busy");
  ASSERT_TRUE(PublishWindows());
  const size_t before = OpenFds();
  for (int silent : {5, 20, 2 * kMaxCrossProcessConnections}) {
    Child quiet({XPROC_CHILD, "silent", std::to_string(::getpid()), std::to_string(silent)});
    EXPECT_EQ(quiet.ReadLine(), "open " + std::to_string(silent));
    Child finder({XPROC_CHILD, "find", "xproc-busy"});
    EXPECT_EQ(finder.ReadLine(), "sum 1005 copy 5") << silent << " silent connections";
    // Ours: the bound, the pipes of the two children and a little slack.
    EXPECT_LE(OpenFds(), before + kMaxCrossProcessConnections + 8) << silent;
    EXPECT_EQ(quiet.ReadLine(), "dropped") << silent;  // each after its deadline
  }
  DestroyWindow(h);
  UnregisterClassW(L"XprocAnswer", nullptr);
}

// A publisher busy past the old half-second bound of a look-up (here its
// window table held, as a program busy on a loaded machine holds it) is
// still found, and what is sent to it arrives: a look-up that gave up on it
// had the finder say nobody was there.
TEST_F(XprocTest, ABusyPublisherIsFoundOnceItAnswers) {
  HWND h = MakeAnswerWindow(L"xproc-late");
  ASSERT_TRUE(PublishWindows());
  std::unique_ptr<Child> finder;
  {
    win::Lock busy = win::LockTable();
    const size_t before = OpenFds();
    finder = std::make_unique<Child>(std::vector<std::string>{XPROC_CHILD, "find", "xproc-late"});
    // Busy from the moment the finder's look-up is taken in until well
    // past the half second.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (OpenFds() <= before + 2 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }
  EXPECT_EQ(finder->ReadLine(), "sum 1005 copy 5");
  finder.reset();
  DestroyWindow(h);
  UnregisterClassW(L"XprocAnswer", nullptr);
}

// A directory that is not a private one of ours is never used as it is: one
// of ours left open is closed first; a link gives way to the directory in
// the cache folder; with no usable place at all, no mutex can be made.
TEST_F(XprocTest, AnUnsafeDirectoryIsNeverUsedAsItIs) {
  std::filesystem::create_directories(Dir());
  ::chmod(Dir().c_str(), 0755);
  EXPECT_EQ(CrossProcessDirectory(), Dir().string());
  struct stat st {};
  ASSERT_EQ(::lstat(Dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::filesystem::remove(Dir());
  std::filesystem::create_directories(m_runtime.path() / "elsewhere");
  ::chmod((m_runtime.path() / "elsewhere").c_str(), 0700);
  std::filesystem::create_directory_symlink(m_runtime.path() / "elsewhere", Dir());
  {
    ScopedEnv cache("XDG_CACHE_HOME", (m_runtime.path() / "cache").string());
    EXPECT_EQ(CrossProcessDirectory(), (m_runtime.path() / "cache" / "orvane-windows").string());
  }
  ScopedEnv noCache("XDG_CACHE_HOME", (m_runtime.path() / "a-file").string());
  std::ofstream(m_runtime.path() / "a-file") << "not a folder";
  EXPECT_EQ(CrossProcessDirectory(), "");
  EXPECT_FALSE(PublishWindows());
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, L"xproc-unsafe"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_MAKE);  // not held by anybody
}

TEST_F(XprocTest, AMutexThatCannotBeMadeIsToldFromOneThatIsHeld) {
  std::filesystem::create_directories(Dir());
  ::chmod(Dir().c_str(), 0700);
  std::filesystem::create_directory(Dir() / "xproc-blocked.lock");  // the lock file's place is taken
  ::symlink("/dev/null", (Dir() / "xproc-linked.lock").c_str());
  for (const wchar_t* name : {L"xproc-blocked", L"xproc-linked"}) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, name), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_MAKE);
  }
  HANDLE held = CreateMutexW(nullptr, FALSE, L"xproc-held");
  ASSERT_NE(held, nullptr);
  Child other({XPROC_CHILD, "mutex", "xproc-held"});
  EXPECT_EQ(other.ReadLine(), "exists");
  CloseHandle(held);
}

TEST_F(XprocTest, ANamedMutexIsHeldAcrossProcesses) {
  const wchar_t* name = L"lumora_{185B43F0-63B6-4F79-B53C-884267EB4D35}";
  HANDLE first = CreateMutexW(nullptr, FALSE, name);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // Another handle in this process: the object exists.
  HANDLE again = CreateMutexW(nullptr, FALSE, name);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  {
    Child other({XPROC_CHILD, "mutex", "lumora_{185B43F0-63B6-4F79-B53C-884267EB4D35}"});
    EXPECT_EQ(other.ReadLine(), "exists");
  }
  EXPECT_TRUE(CloseHandle(again));
  EXPECT_TRUE(CloseHandle(first));
  EXPECT_FALSE(CloseHandle(first));
  EXPECT_FALSE(CloseHandle(nullptr));

  // Now the child is first and we see it held.
  Child holder({XPROC_CHILD, "mutex", "lumora_{185B43F0-63B6-4F79-B53C-884267EB4D35}"});
  ASSERT_EQ(holder.ReadLine(), "first");
  HANDLE second = CreateMutexW(nullptr, FALSE, name);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(second);
  holder.CloseInput();
  EXPECT_EQ(holder.ReadLine(), "closed");
  holder.Wait();
  HANDLE third = CreateMutexW(nullptr, FALSE, name);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(third);

  // A holder that is killed releases it too; names map to safe file names.
  {
    Child killed({XPROC_CHILD, "mutex", "a/b:c"});
    ASSERT_EQ(killed.ReadLine(), "first");
    killed.Kill();
  }
  EXPECT_TRUE(std::filesystem::exists(Dir() / "a_b_c.lock"));
  HANDLE after = CreateMutexW(nullptr, FALSE, L"a/b:c");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(after);
  HANDLE unnamed = CreateMutexW(nullptr, FALSE, nullptr);
  EXPECT_NE(unnamed, nullptr);
  EXPECT_TRUE(CloseHandle(unnamed));
}

}  // namespace
}  // namespace plat::testing
