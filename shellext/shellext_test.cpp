// The extension in process: its server entry points and objects, the
// command URLs, and the menu a host gets for a selection, against a test
// command window whose replies each case chooses; the file-manager actions
// run as the file managers run them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <cwchar>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/program/cmd_dlg.h"
#include "core/setting_testenv.h"
#include "core/sharemem.h"
#include "core/special_file_test_util.h"
#include "core/strutil.h"
#include "platform/com/drag_objects.h"
#include "platform/kit/file_dialog.h"
#include "platform/com/utf16.h"
#include "platform/win/xproc.h"
#include "platform/registry.h"
#include "platform/win/test_child_process.h"
#include "platform/win/win.h"
#include "shellext/command_url.h"
#include "shellext/context_menu.h"
#include "shellext/ext_log.h"
#include "shellext/ext_module.h"
#include "shellext/host/shellhost.h"
#include "shellext/selection_checks.h"
#include "tests/desktop_entry_test_util.h"

namespace {

using namespace plat;
namespace fs = std::filesystem;

// The save dialog draws text: fontconfig keeps its caches to the end.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// A command window of the running program on a thread of its own: it
// records each URL and answers with reply(url). A hung window takes the
// message and answers only when the test ends.
class TestCommandWindow {
 public:
  using Reply = std::function<LRESULT(const std::wstring&)>;
  // Returns only once the window exists and carries its property, so a test can send straight
  // away. The thread starts in the body, after the members it uses are initialised, and the wait
  // tests m_started, so a wake-up that comes early or without cause does no harm.
  explicit TestCommandWindow(Reply reply, bool hung = false, const wchar_t* prop = L"HOME_ORVANE_CMD_PROP")
      : m_reply(std::move(reply)), m_hung(hung), m_prop(prop) {
    std::unique_lock<std::mutex> lock(m_mu);
    m_thread = std::thread([this] { Run(); });
    m_cv.wait(lock, [this] { return m_started; });
  }
  // The order matters. m_release is set first so that a hung Proc leaves its wait; only then can
  // the loop take the posted WM_CLOSE and end. Without the release a hung window would hold join()
  // forever.
  ~TestCommandWindow() {
    {
      std::lock_guard<std::mutex> lock(m_mu);
      m_release = true;
    }
    m_cv.notify_all();
    PostMessageW(m_hwnd, WM_CLOSE, 0, 0);
    m_thread.join();
  }
  // Returns a copy made under the lock, because the window's thread may append while the test
  // looks at the list.
  std::vector<std::wstring> Urls() {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_urls;
  }

 private:
  // Runs on the window's thread. The object is found through the "test-self" property, which is
  // absent while CreateWindowExW is still sending its first messages; those fall through to
  // DefWindowProcW.
  static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<TestCommandWindow*>(GetPropW(hwnd, L"test-self"));
    if (msg == WM_COPYDATA && self) {
      const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      // cbData counts bytes, so it is halved to get UTF-16 units. "ab" with its terminator is 6
      // bytes, 3 units, and 2 after the terminator is dropped. Text without a terminator is taken
      // whole.
      std::u16string units(static_cast<const char16_t*>(cds->lpData), cds->cbData / sizeof(char16_t));
      if (!units.empty() && units.back() == u'\0') units.pop_back();
      std::wstring url;
      FromUtf16(units, &url);
      std::unique_lock<std::mutex> lock(self->m_mu);
      // Recorded before the reply is worked out, so a test finds the URL as soon as its send
      // returns, and a hung window's URLs are listed too.
      self->m_urls.push_back(url);
      // The wait gives up m_mu while it sleeps, so Urls() and the destructor still get the lock
      // during a hang.
      if (self->m_hung) self->m_cv.wait(lock, [self] { return self->m_release; });
      // The reply runs without the lock: one test's reply blocks on a condition of its own, and
      // Urls() must not block with it.
      lock.unlock();
      return self->m_reply(url);
    }
    if (msg == WM_CLOSE) {
      // DestroyWindow brings WM_DESTROY, whose PostQuitMessage makes GetMessageW return 0. That
      // ends the loop in Run and lets the destructor's join finish.
      DestroyWindow(hwnd);
      return 0;
    }
    if (msg == WM_DESTROY) {
      PostQuitMessage(0);
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
  // The thread's whole life: it creates the window and pumps it, since a window's messages are
  // handled on the thread that made it. The instances share one class name and one procedure; what
  // tells them apart is the "test-self" property.
  void Run() {
    WNDCLASSEXW wc;
    wc.lpfnWndProc = &TestCommandWindow::Proc;
    wc.lpszClassName = L"TestShellCommandWindow";
    RegisterClassExW(&wc);
    m_hwnd = CreateWindowExW(0, L"TestShellCommandWindow", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                             nullptr);
    // Set before the marker property below, so a sender that finds the window by its marker does
    // not reach Proc while the object is still unknown there.
    SetPropW(m_hwnd, L"test-self", reinterpret_cast<HANDLE>(this));
    // The command window is marked with 1, a log window with its own handle.
    const bool log = std::wstring(m_prop) == L"LOGWND_PROP";
    SetPropW(m_hwnd, m_prop, log ? reinterpret_cast<HANDLE>(m_hwnd) : reinterpret_cast<HANDLE>(1));
    {
      // Set under the mutex so that the constructor cannot miss it between testing the flag and
      // going to sleep. m_hwnd is written before this, which is why the destructor may read it
      // without the lock.
      std::lock_guard<std::mutex> lock(m_mu);
      m_started = true;
    }
    m_cv.notify_all();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  }

  // Called on the window's thread, so whatever it captures must outlive this object and be guarded
  // if the test's thread also writes it.
  Reply m_reply;
  bool m_hung;
  // Only the pointer is kept; the text must outlive the window's thread. The tests pass literals.
  const wchar_t* m_prop;
  // Guards m_started, m_release and m_urls.
  std::mutex m_mu;
  // Serves two waits: the constructor's for m_started and a hung Proc's for m_release. Both use
  // predicates, so notify_all may wake either.
  std::condition_variable m_cv;
  bool m_started = false;
  bool m_release = false;
  std::vector<std::wstring> m_urls;
  HWND m_hwnd = nullptr;
  std::thread m_thread;
};

// A starts-with test: rfind from position 0 can match only there. The end of the name is not
// checked, so "fileupload" would match both "fileuploadshare" and "fileuploadspace"; pass whole
// command names.
bool IsCommand(const std::wstring& url, const wchar_t* name) {
  return url.rfind(std::wstring(L"tessel://shell/") + name, 0) == 0;
}

// Signed in: the login check answers 0, an upload the number of its paths
// the program takes, everything else 0.
LRESULT SignedIn(const std::wstring& url) {
  if (!IsCommand(url, L"batchupload")) return 0;
  int host = -1, command = -1;
  std::map<std::wstring, std::wstring> values;
  // A URL that does not parse is answered with -1, which the host reports as no count, so a badly
  // built URL fails the test instead of passing as "0 taken".
  if (!ParseCommandUrl(url, host, command, values)) return -1;
  std::vector<std::wstring> paths;
  // Splits at the bars: "/h/a|/h/b" gives two paths, and an empty value gives none, hence the
  // answer 0.
  std::wstringstream in(values[L"paths"]);
  for (std::wstring p; std::getline(in, p, L'|');) paths.push_back(p);
  return static_cast<LRESULT>(AcceptedUploadPaths(paths).size());
}
// For the login check 0 means signed in, so 1 here is the refusal. The uploads table expects no
// entry and no upload with this reply.
LRESULT SignedOut(const std::wstring& url) { return IsCommand(url, L"checkloginstate") ? 1 : 0; }

// The entry points linked into the test, not those of a loaded plug-in, so a host run here works
// on the same module state that DllCanUnloadNow reports to the test.
ShellPluginEntries InProcess() {
  ShellPluginEntries e;
  e.getClassObject = &DllGetClassObject;
  e.canUnloadNow = &DllCanUnloadNow;
  e.registerServer = &DllRegisterServer;
  e.unregisterServer = &DllUnregisterServer;
  return e;
}

// Gives each test a profile, data folder and runtime folder of its own, two files and a folder to
// select, and short waits. Host() drives the shell host in this process; tests that need a
// receiver open a TestCommandWindow beside it.
class ShellExtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Bounds what a hung window costs: each send to it gives up after this wait, and the tests
    // with such a receiver make several.
    shellext::SetCommandSendTimeout(200);
    shellext::SetSyncRootLockTimeout(200);
    fs::create_directories(m_folders.home() / ".local" / "share" / "applications");
    fs::create_directories(Root() / "docs");
    Touch(Root() / "a.txt");
    // The space and the non-ASCII letters put every two-file upload through URL encoding and the
    // UTF-8 to wide conversion as well.
    Touch(Root() / "b 文件.txt");
  }
  // The two waits are process-wide, so they are put back to 0 here and do not carry over into
  // tests outside this fixture.
  void TearDown() override {
    shellext::SetCommandSendTimeout(0);
    shellext::SetSyncRootLockTimeout(0);
  }
  // Files live below the profile folder, as a user's do; the profile folder
  // itself holds the Start-menu folder.
  fs::path Root() const { return m_folders.home() / "work"; }
  // Leaves one byte in the file, not an empty one, and overwrites what was there. The parent
  // folder must exist: a failed open goes unnoticed here.
  static void Touch(const fs::path& p) { std::ofstream(p) << "x"; }
  // On Linux the path's bytes come back unchanged, even when they are not valid UTF-8; the tests
  // on such names rely on that.
  static std::string P(const fs::path& p) { return p.string(); }

  // Takes the arguments without a program name and gives back the exit code. out and err are
  // replaced, not appended to, so a test can reuse its strings from one run to the next.
  int Host(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr) {
    const ShellPluginEntries e = InProcess();
    std::ostringstream o, r;
    const int rc = RunShellHost(args, &e, o, r);
    if (out) *out = o.str();
    if (err) *err = r.str();
    return rc;
  }

  // Must stay the first of these members: the two environment settings below are computed from it,
  // and members are initialised in the order they are declared.
  ScopedUserFolders m_folders;
  ScopedEnv m_data{"XDG_DATA_HOME", (m_folders.home() / ".local" / "share").string()};
  // Windows of this test's processes only: another user session's program
  // must not answer.
  ScopedEnv m_runtime{"XDG_RUNTIME_DIR", MakeRuntimeDir(m_folders.root())};

  // Static because it runs inside a member initialiser, before the fixture is complete. The folder
  // is cut down to its owner's access, as the XDG base directory rules require of XDG_RUNTIME_DIR.
  static std::string MakeRuntimeDir(const fs::path& root) {
    const fs::path dir = root / "runtime";
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all);
    return dir.string();
  }
};

// ---- The server: class objects, interfaces, counts, registration.

TEST_F(ShellExtTest, ClassObjectsInterfacesAndCounts) {
  void* p = nullptr;
  CLSID foreign{};
  // One field set is enough to make an ID that differs from the extension's own. The refusal must
  // also leave the out pointer null.
  foreign.Data1 = 0x12345678;
  EXPECT_EQ(DllGetClassObject(foreign, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(p, nullptr);

  // The baseline for the counting: nothing may be alive yet, or the S_FALSE answers below would
  // prove nothing.
  ASSERT_EQ(DllCanUnloadNow(), S_OK);
  ASSERT_EQ(DllGetClassObject(shellext::CLSID_TesselExt, IID_IClassFactory, &p), S_OK);
  auto* factory = static_cast<IClassFactory*>(p);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);

  // What each object answers: the initialiser hands out a menu object for
  // IContextMenu; the menu object also takes a site.
  const std::vector<const IID*> asked = {&IID_IUnknown,        &IID_IShellExtInit, &IID_IContextMenu,
                                         &IID_IObjectWithSite, &IID_IContextMenu2, &IID_IContextMenu3,
                                         &IID_IClassFactory};
  // Only two interfaces can be created directly. Even IUnknown, which both objects answer once
  // made, is refused at creation with E_UNEXPECTED.
  const struct {
    const IID* riid;
    HRESULT hr;
    std::vector<HRESULT> answers;  // to each of `asked`
  } cases[] = {
      {&IID_IShellExtInit, S_OK, {S_OK, S_OK, S_OK, E_NOINTERFACE, E_NOINTERFACE, E_NOINTERFACE, E_NOINTERFACE}},
      {&IID_IContextMenu, S_OK, {S_OK, S_OK, S_OK, S_OK, E_NOINTERFACE, E_NOINTERFACE, E_NOINTERFACE}},
      {&IID_IUnknown, E_UNEXPECTED, {}},
      {&IID_IContextMenu2, E_UNEXPECTED, {}},
      {&IID_IObjectWithSite, E_UNEXPECTED, {}},
      {&IID_IClassFactory, E_UNEXPECTED, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(GuidToString(*c.riid)));
    // Starts as a non-null value, so that a null found after a failure must have been written by
    // CreateInstance.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(nullptr, *c.riid, &obj), c.hr);
    if (c.hr != S_OK) {
      EXPECT_EQ(obj, nullptr);
      continue;
    }
    ASSERT_NE(obj, nullptr);
    auto* unk = static_cast<IUnknown*>(obj);
    for (size_t i = 0; i < asked.size(); ++i) {
      // Non-null for the same reason: a refused interface has to clear the pointer, not just leave
      // it alone.
      void* q = reinterpret_cast<void*>(1);
      EXPECT_EQ(unk->QueryInterface(*asked[i], &q), c.answers[i]) << i;
      if (c.answers[i] == S_OK) {
        ASSERT_NE(q, nullptr);
        // The count left shows whose reference it was. Normally q is a second reference to obj, so
        // 1 remains. The initialiser asked for IContextMenu hands out a separate menu object
        // holding a single reference, so there the count drops to 0.
        EXPECT_EQ(static_cast<IUnknown*>(q)->Release(), 0u + (asked[i] == &IID_IContextMenu &&
                                                              c.riid == &IID_IShellExtInit ? 0 : 1));
      } else {
        EXPECT_EQ(q, nullptr);
      }
    }
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    // Reaching 0 shows that the queries above were balanced: none left a reference behind on obj
    // and none took one too many.
    EXPECT_EQ(unk->Release(), 0u);
  }
  // With nowhere to put the object, the factory must report the null pointer instead of writing
  // through it.
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IContextMenu, nullptr), E_POINTER);
  // The lock has to hold the module by itself: once the test's factory reference is gone, the
  // module still answers S_FALSE until the lock is undone. The pointer stays usable for the unlock
  // because one reference remains.
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(factory->Release(), 1u);  // the module keeps its factory
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// Registers and unregisters through the host and looks at the keys after each step. Unregistering
// must take away the extension's own key while the shared CLSID key above it stays.
TEST_F(ShellExtTest, RegisterThenUnregisterKeepsTheParents) {
  std::string out, err;
  ASSERT_EQ(Host({"--register"}, &out, &err), 0) << err;
  EXPECT_EQ(out, "registered\n");
  const std::wstring clsid = L"CLSID\\" + GuidToString(shellext::CLSID_TesselExt);
  // The class key and its InprocServer32 subkey are both needed: COM looks up an in-process
  // server's module under the second.
  for (const std::wstring& key : {clsid, clsid + L"\\InprocServer32"}) {
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k), 0) << WideToUtf8(key);
    if (k) RegCloseKey(k);
  }
  ASSERT_EQ(Host({"--unregister"}, &out, &err), 0) << err;
  HKEY k = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_CLASSES_ROOT, clsid.c_str(), 0, KEY_READ, &k), 0);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID", 0, KEY_READ, &k), 0);  // NoRemove
  if (k) RegCloseKey(k);
}

// ---- Command URLs.

TEST(ShellCommandUrls, EncodingAndKeyOrder) {
  // Letters, digits and "-_.~" stay as they are and a space becomes "+", so a real "+" has to
  // become %2B or it would be read back as a space.
  EXPECT_EQ(shellext::ShellUrlEncode("a-Z_0.~ b/%|&=+"), "a-Z_0.~+b%2F%25%7C%26%3D%2B");
  // The encoding works on UTF-8 bytes: one character of three bytes becomes three escapes.
  EXPECT_EQ(shellext::ShellUrlEncode("文"), "%E6%96%87");
  // The keys come out sorted, not in the order given: "paths" is listed first here, yet "path"
  // leads the query. Tests that compare whole URLs depend on this fixed order.
  EXPECT_EQ(shellext::BuildCommandUrl(shellext::kCmdVersion, {{L"paths", L"/h/a b.txt"}, {L"path", L"/h/文"}}),
            L"tessel://shell/version?path=%2Fh%2F%E6%96%87&paths=%2Fh%2Fa+b.txt");
  // An empty value keeps its key and its "=", so the receiver still sees that the key was sent.
  EXPECT_EQ(shellext::BuildCommandUrl(shellext::kCmdCheckLoginState, {{L"state", L""}, {L"path", L"Islogin"}}),
            L"tessel://shell/checkloginstate?path=Islogin&state=");
  // A number outside the known commands gives null, on either side of the range; callers have to
  // test for it.
  EXPECT_EQ(shellext::ShellCommandName(12), nullptr);
  EXPECT_EQ(shellext::ShellCommandName(-1), nullptr);
}

// Three receivers in turn: none, one that answers, and one that hangs. The first and the last must
// look the same to the caller, as kNoReply.
TEST_F(ShellExtTest, TransportRepliesAndTheAbsentOrHungReceiver) {
  const std::wstring url = shellext::BuildCommandUrl(shellext::kCmdBatchUpload, {{L"paths", L"/h/文 x"}});
  EXPECT_EQ(shellext::SendCommandUrl(url), shellext::kNoReply);  // no window
  {
    // The largest positive 32-bit value has to come back unchanged, neither cut down nor taken for
    // a failure.
    TestCommandWindow window([](const std::wstring&) { return 0x7FFFFFFF; });
    EXPECT_EQ(shellext::SendCommandUrl(url), 0x7FFFFFFF);
    EXPECT_EQ(window.Urls(), std::vector<std::wstring>{url});  // UTF-16 with its terminator, whole
  }
  {
    // SignedIn would answer 1 or 0, but the window holds the message, so the send has to give up
    // after the fixture's wait of 200.
    TestCommandWindow hung(&SignedIn, true);
    EXPECT_EQ(shellext::SendCommandUrl(url), shellext::kNoReply);
  }
}

// ---- The menu a host gets.

TEST_F(ShellExtTest, UploadEntryTable) {
  // Runs each selection twice, once for the menu and once as a direct upload, so that the two
  // cannot disagree about what may be sent. The files set up here each stand for one reason to
  // refuse.
  Touch(m_folders.home() / "top.txt");
  Touch(Root() / ".hidden");
  fs::create_directories(Root() / ".cfg");
  Touch(Root() / ".cfg" / "in-hidden.txt");
  Touch(Root() / "50%.txt");
  Touch(Root() / "a|b.txt");
  const fs::path windir = Root() / "windir";
  fs::create_directories(windir);
  // WINDIR names the system folder, so pointing it at a plain test folder gives the "system
  // folder" case something to match.
  ScopedEnv windirEnv("WINDIR", P(windir).c_str());
  // Nothing to send, and a FIFO or /dev/zero used to hold the program's hashing.
  ASSERT_TRUE(specialfile::PlantSpecial(specialfile::Kind::kFifo, Root() / "x.txt"));
  ASSERT_TRUE(specialfile::PlantSpecial(specialfile::Kind::kZeroLink, Root() / "zero.txt"));
  ASSERT_TRUE(specialfile::PlantSpecial(specialfile::Kind::kSocket, Root() / "sock"));

  const std::string a = P(Root() / "a.txt"), b = P(Root() / "b 文件.txt");
  // Who is on the other end of the sends. kAbsent opens no window at all, so the pointer in the
  // loop below stays null.
  enum Receiver { kIn, kOut, kAbsent, kHung };
  const struct {
    const char* name;
    Receiver receiver;
    std::vector<std::string> paths;
    bool offered;
  } cases[] = {
      {"one file", kIn, {a}, true},
      {"two files", kIn, {a, b}, true},
      {"a folder", kIn, {P(Root() / "docs")}, true},
      {"a file in the profile folder", kIn, {P(m_folders.home() / "top.txt")}, false},
      {"signed out", kOut, {a}, false},
      {"client absent", kAbsent, {a}, false},
      {"client hung", kHung, {a}, false},
      {"drive root first", kIn, {"/", a}, false},
      {"drive root second", kIn, {a, "/"}, false},
      {"hidden file", kIn, {P(Root() / ".hidden")}, false},
      {"inside a hidden folder", kIn, {P(Root() / ".cfg" / "in-hidden.txt")}, false},
      {"missing", kIn, {P(Root() / "gone.txt")}, false},
      {"percent", kIn, {P(Root() / "50%.txt")}, false},
      {"bar", kIn, {P(Root() / "a|b.txt")}, false},
      {"the system folder", kIn, {P(windir)}, false},
      {"a FIFO", kIn, {P(Root() / "x.txt")}, false},
      {"a link to /dev/zero", kIn, {P(Root() / "zero.txt")}, false},
      {"a socket", kIn, {P(Root() / "sock")}, false},
      {"a FIFO beside a file", kIn, {a, P(Root() / "x.txt")}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case and destroyed at the end of the round, so the URLs counted belong to
    // this case alone and no receiver is left for the next one.
    std::unique_ptr<TestCommandWindow> window;
    if (c.receiver == kIn) window = std::make_unique<TestCommandWindow>(&SignedIn);
    if (c.receiver == kOut) window = std::make_unique<TestCommandWindow>(&SignedOut);
    if (c.receiver == kHung) window = std::make_unique<TestCommandWindow>(&SignedIn, true);
    std::vector<std::string> args = {"--menu"};
    args.insert(args.end(), c.paths.begin(), c.paths.end());
    std::string out, err;
    ASSERT_EQ(Host(args, &out, &err), 0) << err;
    // 6 is the entry's command offset, the same number that --invoke and InvokeCommand take for
    // the upload.
    EXPECT_EQ(out.find("[6] 上传到Lumora") != std::string::npos, c.offered) << out;

    // The same paths again, now without the menu. Only the first argument changes.
    args[0] = "--upload";
    const int rc = Host(args, &out, &err);
    EXPECT_EQ(rc, c.offered ? 0 : 1) << err;
    if (!c.offered) {
      // One newline means one line: a refusal gives a single reason, even when the selection holds
      // several paths.
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    if (window && c.receiver != kHung) {
      int uploads = 0;
      for (const auto& url : window->Urls()) uploads += IsCommand(url, L"batchupload");
      // Counts over both runs, so one upload in all means that showing the menu sent none and the
      // direct upload sent one.
      EXPECT_EQ(uploads, c.offered ? 1 : 0);
    }
  }
}

// The paths travel in one URL, joined by "|" in the order given. The last URL is compared because
// others, such as a login check, may come before it.
TEST_F(ShellExtTest, UploadSendsEveryPathJoined) {
  TestCommandWindow window(&SignedIn);
  const std::string a = P(Root() / "a.txt"), b = P(Root() / "b 文件.txt");
  std::string out, err;
  ASSERT_EQ(Host({"--upload", a, b}, &out, &err), 0) << err;
  EXPECT_EQ(out, "sent 2 paths to Lumora\n");
  const auto urls = window.Urls();
  ASSERT_FALSE(urls.empty());
  EXPECT_EQ(urls.back(), shellext::BuildCommandUrl(shellext::kCmdBatchUpload,
                                                   {{L"paths", Utf8ToWide(a) + L"|" + Utf8ToWide(b)}}));
}

// "sent N" only for what the program took, and otherwise a reason.
TEST_F(ShellExtTest, TheHostSaysHowManyPathsTheProgramTook) {
  const std::string a = P(Root() / "a.txt"), b = P(Root() / "b 文件.txt");
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  // The exit codes keep the outcomes apart: 0 when every path was taken, 4 when the upload went
  // out but was not fully taken or not answered. A refusal before sending gives 1, as the cases
  // after the loop show.
  const struct {
    const char* what;
    // 99 is no reply that is sent back: the lambda below tests for it and blocks instead.
    LRESULT reply;  // to the upload; 99: no answer in time
    int rc;
    const char* out;
    const char* err;
  } cases[] = {
      {"all", 2, 0, "sent 2 paths to Lumora\n", ""},
      {"one of two", 1, 4, "sent 1 path to Lumora\n", "lumora-shellhost: Lumora took 1 of 2 paths\n"},
      {"none", 0, 4, "", "lumora-shellhost: Lumora took 0 of 2 paths\n"},
      {"an answer that is no count", -1, 4, "",
       "lumora-shellhost: Lumora did not say how many paths it took (answer -1)\n"},
      {"more than given", 3, 4, "", "lumora-shellhost: Lumora did not say how many paths it took (answer 3)\n"},
      {"no answer", 99, 4, "", "lumora-shellhost: Lumora did not answer\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Reset before the window exists, so no other thread can be reading it yet.
    released = false;
    {
      TestCommandWindow window([&](const std::wstring& url) -> LRESULT {
        // The login check gets 0, signed in, whatever the case says; otherwise the host would stop
        // before the upload under test.
        if (!IsCommand(url, L"batchupload")) return 0;
        if (c.reply != 99) return c.reply;
        std::unique_lock<std::mutex> lock(mu);
        // Holds the answer back until Host() has returned, which forces the send to time out. The
        // 2 returned afterwards comes too late to count.
        cv.wait(lock, [&] { return released; });
        return 2;
      });
      std::string out, err;
      EXPECT_EQ(Host({"--upload", a, b}, &out, &err), c.rc);
      EXPECT_EQ(out, c.out);
      EXPECT_EQ(err, c.err);
      {
        // Has to happen while the window is still in scope: its destructor joins the thread, which
        // may be sitting in the wait above, and m_release does not reach that wait.
        std::lock_guard<std::mutex> lock(mu);
        released = true;
      }
      cv.notify_all();
    }
  }
  // A path the program drops is named in the reason, on one line.
  const fs::path tab = Root() / "tab\there.txt";
  Touch(tab);
  TestCommandWindow window(&SignedIn);
  std::string out, err;
  EXPECT_EQ(Host({"--upload", a, P(tab)}, &out, &err), 1);
  // The tab is shown as the two characters "\t", so a control character in a name cannot break up
  // the message.
  EXPECT_EQ(err, "lumora-shellhost: " + P(Root()) +
                     "/tab\\there.txt: names with a control character (a newline) are not uploaded\n");
  // So is what is neither a file nor a folder, and what it is.
  ASSERT_TRUE(specialfile::PlantSpecial(specialfile::Kind::kFifo, Root() / "x.txt"));
  // The good file beside the FIFO does not go either: one refused path stops the whole upload, and
  // out stays empty.
  EXPECT_EQ(Host({"--upload", a, P(Root() / "x.txt")}, &out, &err), 1);
  EXPECT_EQ(err, "lumora-shellhost: " + P(Root()) + "/x.txt: a FIFO is not uploaded, only files and folders\n");
  EXPECT_EQ(out, "");
}

// "link/.." is the folder above the link's target, as the file system has
// it, not the link's own folder, which the text alone would give.
TEST_F(ShellExtTest, DotDotMeansWhatTheFileSystemMeans) {
  fs::create_directories(Root() / "realdir" / "sub");
  // The link and its target have different parents: "link/.." is realdir for the file system, but
  // Root() when only the text is read.
  fs::create_directory_symlink(Root() / "realdir" / "sub", Root() / "link");
  Touch(Root() / "realdir" / "f.txt");
  // With a file of the same name in both places, a wrong resolution would send the wrong file, and
  // the comparison of URLs catches it.
  Touch(Root() / "f.txt");  // where the text alone leads
  TestCommandWindow window(&SignedIn);
  // The second case, step by step: link leads to realdir/sub, ".." to realdir, "sub" back down,
  // "." stays, ".." to realdir again, and so to realdir/f.txt. In the last case the text alone
  // would give an existing f.txt, but "gone" cannot be entered, so the path fails.
  const struct {
    const char* what;
    std::string given;
    int rc;
    std::string sent;  // "" when nothing goes
  } cases[] = {
      {"through a link", P(Root()) + "/link/../f.txt", 0, P(Root() / "realdir" / "f.txt")},
      {"through a link, then a folder", P(Root()) + "/link/../sub/./../f.txt", 0, P(Root() / "realdir" / "f.txt")},
      {"through a plain folder", P(Root()) + "/docs/../f.txt", 0, P(Root() / "f.txt")},
      {"through a folder that is not there", P(Root()) + "/gone/../f.txt", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // One window serves all the cases, so only the URLs after this count belong to the current
    // one.
    const size_t before = window.Urls().size();
    std::string out, err;
    EXPECT_EQ(Host({"--upload", c.given}, &out, &err), c.rc) << err;
    const auto urls = window.Urls();
    std::vector<std::wstring> uploads;
    for (size_t i = before; i < urls.size(); ++i)
      if (IsCommand(urls[i], L"batchupload")) uploads.push_back(urls[i]);
    if (c.sent.empty()) {
      EXPECT_TRUE(uploads.empty());
    } else {
      EXPECT_EQ(uploads, std::vector<std::wstring>{shellext::BuildCommandUrl(shellext::kCmdBatchUpload,
                                                                              {{L"paths", Utf8ToWide(c.sent)}})});
    }
  }
}

// Publishes a list of sync folders in shared memory, as the extension reads it, then checks the
// lookup by itself and its effect on the menu: inside a sync folder the upload entry is missing,
// beside one it is there.
TEST_F(ShellExtTest, SyncRootBlocks) {
  const fs::path sync = Root() / "Sync";
  fs::create_directories(sync / "inner");
  fs::create_directories(Root() / "SyncOther");
  Touch(sync / "inner" / "f.txt");
  Touch(Root() / "SyncOther" / "f.txt");
  TestCommandWindow window(&SignedIn);

  CShareMem block;
  ASSERT_GE(block.Open(shellext::kSyncRootBlock), 0);
  // Two roots parted by "|". The first does not exist on disk but still counts, so the load below
  // returns 2.
  const std::string list = "/nowhere|" + P(sync);
  ASSERT_EQ(block.Append(list.data(), list.size()), 1);

  std::vector<std::wstring> roots;
  EXPECT_EQ(shellext::LoadSyncRootList(roots), 2);
  // Each root is kept with a closing "/". That is what parts ".../Sync/inner" from
  // ".../SyncOther", which begins with the same letters.
  EXPECT_EQ(roots.back(), Utf8ToWide(P(sync)) + L"/");
  EXPECT_TRUE(shellext::IsInSyncRoot(Utf8ToWide(P(sync / "inner"))));
  // The root itself counts as inside, although it is given without the closing "/" that the stored
  // root has.
  EXPECT_TRUE(shellext::IsInSyncRoot(Utf8ToWide(P(sync))));
  EXPECT_FALSE(shellext::IsInSyncRoot(Utf8ToWide(P(Root() / "SyncOther"))));  // a prefix, not a folder of it

  std::string out, err;
  ASSERT_EQ(Host({"--menu", P(sync / "inner" / "f.txt")}, &out, &err), 0) << err;
  EXPECT_NE(out.find("Veyra云盘 >"), std::string::npos) << out;
  EXPECT_EQ(out.find("上传到Lumora"), std::string::npos) << out;
  ASSERT_EQ(Host({"--menu", P(Root() / "SyncOther" / "f.txt")}, &out, &err), 0) << err;
  EXPECT_NE(out.find("[6] 上传到Lumora"), std::string::npos) << out;
}

TEST_F(ShellExtTest, AHeldLockOrAnOversizeCount) {
  const fs::path sync = Root() / "Sync";
  fs::create_directories(sync);
  CShareMem block;
  ASSERT_GE(block.Open(shellext::kSyncRootBlock), 0);
  const std::string list = P(sync);
  ASSERT_EQ(block.Append(list.data(), list.size()), 1);
  std::vector<std::wstring> roots;
  // The list loads normally first, so the 0 that follows comes from the held lock, and roots holds
  // an old entry that has to go.
  ASSERT_EQ(shellext::LoadSyncRootList(roots), 1);

  // Another holder of the lock that never lets go: the wait is bounded and
  // the list is empty.
  const int lock = shm_open(CShareMem::ObjectName(std::wstring(shellext::kSyncRootBlock) + L"Mutex").c_str(),
                            O_RDWR, 0);
  ASSERT_GE(lock, 0);
  // flock belongs to the open file description, so this separate open competes with the
  // extension's own as another process would, though both are in this process.
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  EXPECT_EQ(shellext::LoadSyncRootList(roots), 0);
  // A failed load empties the list it was given; entries from the earlier load must not pass for
  // current ones.
  EXPECT_TRUE(roots.empty());
  // Closing the only descriptor of this open drops the lock with it, and the next load succeeds.
  close(lock);
  ASSERT_EQ(shellext::LoadSyncRootList(roots), 1);

  // A used length beyond the block: the text is taken as far as the block
  // (and the text buffer) go, never past it.
  const int mem = shm_open(CShareMem::ObjectName(shellext::kSyncRootBlock).c_str(), O_RDWR, 0);
  ASSERT_GE(mem, 0);
  const uint32_t huge = 0xFFFFFFF0u;
  // The used length is the first four bytes of the block, hence the write at offset 0. The list's
  // text behind it is not touched.
  ASSERT_EQ(pwrite(mem, &huge, sizeof huge, 0), static_cast<ssize_t>(sizeof huge));
  close(mem);
  // Still one root, the same as before: the bytes between the end of the list and the limit add
  // nothing.
  EXPECT_EQ(shellext::LoadSyncRootList(roots), 1);
  EXPECT_EQ(roots[0], Utf8ToWide(list) + L"/");
}

// Whatever flags the host passes, the menu must report the same number of reserved IDs. By the
// shell's rule the success code is the highest offset used plus one.
TEST_F(ShellExtTest, FlagsAndReservingSuccessCode) {
  TestCommandWindow window(&SignedIn);
  void* p = nullptr;
  ASSERT_EQ(DllGetClassObject(shellext::CLSID_TesselExt, IID_IClassFactory, &p), S_OK);
  auto* factory = static_cast<IClassFactory*>(p);
  for (UINT flags : {CMF_NORMAL, CMF_DEFAULTONLY, CMF_VERBSONLY, CMF_EXPLORE, 0xFFFFFFFFu}) {
    void* obj = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IContextMenu, &obj), S_OK);
    auto* menu = static_cast<IContextMenu*>(obj);
    HMENU shown = CreatePopupMenu();
    // 10 stands for the offsets 0 to 9. With the first ID at 1 they take the IDs 1 to 10, and a
    // host puts its next entries after those.
    EXPECT_EQ(menu->QueryContextMenu(shown, 0, 1, 0x7FFF, flags), MAKE_HRESULT(SEVERITY_SUCCESS, 0, 10));
    DestroyMenu(shown);
    menu->Release();
  }
  factory->Release();
}

// Works on a menu object with no selection: Initialize is not called, so the commands are checked
// for dispatch and numbering, not for the paths they carry.
TEST_F(ShellExtTest, InvokeCommandAndCommandStrings) {
  TestCommandWindow window(&SignedIn);
  void* p = nullptr;
  ASSERT_EQ(DllGetClassObject(shellext::CLSID_TesselExt, IID_IClassFactory, &p), S_OK);
  auto* factory = static_cast<IClassFactory*>(p);
  void* obj = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IContextMenu, &obj), S_OK);
  // The menu object holds itself and goes on working without the test's factory reference.
  factory->Release();
  auto* menu = static_cast<IContextMenu*>(obj);

  // Sizes count in the shell's 32-bit layout: 36 bytes for the plain
  // structure, at least 56 for the extended one; anything shorter is refused.
  CMINVOKECOMMANDINFOEX ex;
  EXPECT_EQ(CMINVOKECOMMANDINFO().cbSize, 36u);
  EXPECT_EQ(ex.cbSize, 64u);
  const struct {
    DWORD size;
    HRESULT hr;
  } sizes[] = {{0, E_INVALIDARG}, {35, E_INVALIDARG}, {36, S_OK}, {56, S_OK}, {64, S_OK}};
  for (const auto& c : sizes) {
    const size_t before = window.Urls().size();
    ex.cbSize = c.size;
    // A small integer in place of the string pointer: this is how the shell passes a command by
    // its offset. 6 is the upload.
    ex.lpVerb = MAKEINTRESOURCEA(6);
    EXPECT_EQ(menu->InvokeCommand(&ex), c.hr) << c.size;
    // A refused size must send nothing, so the check of the size has to come before the command is
    // carried out.
    EXPECT_EQ(window.Urls().size(), before + (c.hr == S_OK ? 1 : 0)) << c.size;
  }
  EXPECT_EQ(menu->InvokeCommand(nullptr), E_INVALIDARG);
  // No verbs by name, in either form; the wide one counts only in an
  // extended structure that says so.
  {
    shellext::ResetExtLogForTest();
    // A second window, marked as the log's, catches the log lines, while the command window must
    // stay quiet.
    TestCommandWindow log([](const std::wstring&) { return 0; }, false, L"LOGWND_PROP");
    // The two forms carry different words, so the logged one tells which field was read.
    ex.lpVerb = "open";
    ex.lpVerbW = L"打开";
    ex.fMask = CMIC_MASK_UNICODE;
    // 55 is one byte short of the extended layout, so the wide field may not be read although the
    // mask asks for it; from 56 on it is.
    const struct {
      DWORD size;
      const wchar_t* logged;
    } verbs[] = {{36, L"open"}, {55, L"open"}, {56, L"打开"}, {64, L"打开"}};
    for (const auto& v : verbs) {
      const size_t before = window.Urls().size();
      ex.cbSize = v.size;
      EXPECT_EQ(menu->InvokeCommand(&ex), E_INVALIDARG) << v.size;
      // An unknown verb only leaves a log line; nothing may reach the program.
      EXPECT_EQ(window.Urls().size(), before) << v.size;
      ASSERT_FALSE(log.Urls().empty());
      EXPECT_NE(log.Urls().back().find(std::wstring(L"CContextMenu::InvokeCommand ") + v.logged),
                std::wstring::npos)
          << WideToUtf8(log.Urls().back());
    }
    shellext::ResetExtLogForTest();
  }
  CMINVOKECOMMANDINFO info;
  // The command each offset sends. 2, 3 and 4 share one command; 0 and 10 are left out because
  // they send nothing.
  const std::map<int, const wchar_t*> sent = {{1, L"share"},       {2, L"update"},       {3, L"update"},
                                              {4, L"update"},      {6, L"batchupload"},  {7, L"backupfolder"},
                                              {8, L"fileuploadshare"}, {9, L"fileuploadspace"}};
  // Goes one past the last offset: 0 succeeds without sending, and 10, the first beyond the
  // reserved range, is refused.
  for (int offset = 0; offset <= 10; ++offset) {
    // It would open a file dialog and wait for input; the test of the version dialog covers it
    // with a script.
    if (offset == 5) continue;  // the version dialog
    const size_t before = window.Urls().size();
    info.lpVerb = MAKEINTRESOURCEA(offset);
    EXPECT_EQ(menu->InvokeCommand(&info), offset == 10 ? E_INVALIDARG : S_OK) << offset;
    const auto urls = window.Urls();
    auto it = sent.find(offset);
    if (it == sent.end()) {
      EXPECT_EQ(urls.size(), before) << offset;
    } else {
      ASSERT_EQ(urls.size(), before + 1) << offset;
      EXPECT_TRUE(IsCommand(urls.back(), it->second)) << offset;
    }
  }

  char narrow[64];
  wchar_t wide[64];
  // The parameter is a CHAR pointer even for the wide form, hence the cast. The size counts
  // characters, not bytes, so 64 is right for both buffers.
  EXPECT_EQ(menu->GetCommandString(6, GCS_HELPTEXTW, nullptr, reinterpret_cast<CHAR*>(wide), 64), S_OK);
  EXPECT_EQ(std::wstring(wide), L"上传文件到Veyra云盘");
  // Cut short on a character's boundary.
  EXPECT_EQ(menu->GetCommandString(6, GCS_HELPTEXTA, nullptr, narrow, 5), S_OK);
  // Five bytes leave four for text beside the terminator. The first character takes three in UTF-8
  // and the second would need six in all, so only one fits; half a character must not be written.
  EXPECT_EQ(std::string(narrow), "上");
  // An offset without a help text gets E_NOTIMPL, and so does the request for a verb name, even
  // for a valid offset.
  EXPECT_EQ(menu->GetCommandString(99, GCS_HELPTEXTW, nullptr, reinterpret_cast<CHAR*>(wide), 64), E_NOTIMPL);
  EXPECT_EQ(menu->GetCommandString(6, GCS_VERBA, nullptr, narrow, 64), E_NOTIMPL);
  EXPECT_EQ(menu->GetCommandString(6, GCS_VALIDATEW, nullptr, narrow, 64), S_OK);
  menu->Release();
}

// ---- Drops, the folder background, the version dialog.

TEST_F(ShellExtTest, ADropOfThePlaceholderSendsTheDropFolder) {
  TestCommandWindow window(&SignedIn);
  const fs::path target = Root() / "docs";
  // The placeholder is recognised by its name, so an ordinary file with this name will do.
  const fs::path placeholder = Root() / "x{E7E487E8-833C-465c-8979-D8B0EDB55DDF}.tmp";
  Touch(placeholder);
  std::string out, err;
  ASSERT_EQ(Host({"--drop-into", P(target), P(placeholder)}, &out, &err), 0) << err;
  ASSERT_EQ(window.Urls().size(), 1u);
  // The URL names the folder dropped into, not the placeholder.
  EXPECT_EQ(window.Urls()[0],
            shellext::BuildCommandUrl(shellext::kCmdSendDropPath, {{L"paths", Utf8ToWide(P(target))}}));
  // Any other drop sends nothing; neither does a folder's background.
  ASSERT_EQ(Host({"--drop-into", P(target), P(Root() / "a.txt")}, &out, &err), 0) << err;
  ASSERT_EQ(Host({"--menu", "--background", P(target)}, &out, &err), 0) << err;
  EXPECT_EQ(out.find("上传到Lumora"), std::string::npos) << out;
  EXPECT_EQ(window.Urls().size(), 1u);
}

// A drag out of the program dropped on a folder: the file manager runs the
// plug-in as its drop handler while the program's thread is still in the
// drag loop, and the folder goes back as a command.
TEST_F(ShellExtTest, ADragOutOnAFolderSendsTheFolderDuringTheDrag) {
  TestCommandWindow window(&SignedIn);
  const fs::path target = Root() / "docs";
  const fs::path placeholder = Root() / "{E7E487E8-833C-465c-8979-D8B0EDB55DDF}.orvane";
  std::ofstream(placeholder).close();
  // Taken inside the drop callback, because the count after DoDragDrop returns would not show when
  // the command was sent.
  size_t sentDuringDrag = 0;
  bool inLoop = false;
  IDropTarget* folder = CreateFolderDropTarget(Utf8ToWide(P(target)), [&](const std::wstring& dir, IDataObject* data) {
    std::vector<std::string> args = {"--drop-into", WideToUtf8(dir)};
    // The names come from the dragged data object, not from the test, so the object's file list is
    // checked on the way.
    for (const auto& p : DroppedFiles(data)) args.push_back(WideToUtf8(p));
    std::string err;
    EXPECT_EQ(Host(args, nullptr, &err), 0) << err;
    sentDuringDrag = window.Urls().size();
    inLoop = IsInDragLoop();
  });
  auto* data = new OrvaneDataObject(Utf8ToWide(P(placeholder)), true, false);
  // One reference each is taken here for data and source and given back at the end, so both live
  // through the two drags.
  data->AddRef();
  auto* source = new CIDropSource;
  source->AddRef();
  source->SetDataObject(data);
  // Plays the mouse: over the folder, then the button let go. DoDragDrop reads these steps instead
  // of real input.
  SetDragScript({DragStep::MoveOver(folder, 40, 40), DragStep::Release()});
  DWORD effect = 0;
  EXPECT_EQ(DoDragDrop(data, source, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, &effect), DRAGDROP_S_DROP);
  // Copy, move and link were all allowed; the drop must settle on copy.
  EXPECT_EQ(effect, DROPEFFECT_COPY);
  EXPECT_TRUE(inLoop);
  EXPECT_EQ(sentDuringDrag, 1u);
  ASSERT_EQ(window.Urls().size(), 1u);
  EXPECT_EQ(window.Urls()[0],
            shellext::BuildCommandUrl(shellext::kCmdSendDropPath, {{L"paths", Utf8ToWide(P(target))}}));
  // Escape before reaching the folder runs nothing.
  SetDragScript({DragStep::Escape()});
  EXPECT_EQ(DoDragDrop(data, source, DROPEFFECT_COPY, &effect), DRAGDROP_S_CANCEL);
  EXPECT_EQ(window.Urls().size(), 1u);
  source->Release();
  data->Release();
  folder->Release();
}

TEST_F(ShellExtTest, VersionProposesTheRecoveredNameAndSendsTheChoice) {
  TestCommandWindow window(&SignedIn);
  const std::string a = P(Root() / "a.txt");
  const fs::path docs = Root() / "docs";
  fs::create_directories(docs);
  std::ofstream(docs / "kept.txt") << "x";
  // Counts only the version commands, since other URLs may reach the same window.
  const auto versionsSent = [&] {
    int n = 0;
    for (const auto& url : window.Urls()) n += IsCommand(url, L"version");
    return n;
  };
  struct Case {
    const char* what;
    std::wstring typed;      // empty: the proposed name stays
    // Also the number of questions expected: the boxes shown are compared with its size, so a
    // missing or an extra question fails the case.
    std::vector<int> boxes;  // answers to the replace question
    bool cancel;
    std::wstring sent;       // the chosen file in "path", empty: nothing sent
  };
  const std::wstring docsW = Utf8ToWide(P(docs));
  const Case cases[] = {
      {"proposed name", L"", {}, false, docsW + L"/a(由文件时光机找回).txt"},
      {"typed name", L"恢复 1.txt", {}, false, docsW + L"/恢复 1.txt"},
      {"existing file replaced", L"kept.txt", {IDYES}, false, docsW + L"/kept.txt"},
      {"existing file kept, then Cancel", L"kept.txt", {IDNO}, true, L""},
      {"Cancel", L"", {}, true, L""},
  };
  for (const auto& c : cases) {
    std::wstring proposed, title, folderShown;
    // Runs while the dialog is open inside Host(), so the script has to be in place before the
    // host starts. What it reads is kept in the outer variables and checked after the dialog has
    // closed.
    SetFileDialogScript([&](FileDialogDriver& d) {
      proposed = d.FileNameText();
      title = GetWindowTextString(d.Dialog());
      // A failed ASSERT here leaves only this callback, not the test, which goes on to its later
      // checks.
      ASSERT_TRUE(d.GoTo(docsW));
      folderShown = d.Folder();
      if (!c.typed.empty()) d.Type(c.typed);
      // Queued before OK is pressed, because the replace question comes up during Ok() and needs
      // its answer ready.
      for (int answer : c.boxes) QueueMessageBoxAnswer(answer);
      if (c.cancel) {
        // Answering "no" to the replace question must bring the user back to the open dialog, so
        // this case presses OK first and cancels afterwards. The plain Cancel case has no question
        // and skips OK.
        if (!c.boxes.empty()) d.Ok();
        EXPECT_TRUE(d.IsOpen()) << c.what;
        d.Cancel();
      } else {
        d.Ok();
      }
    });
    // Cleared for each case, so that the count below covers this run only.
    ClearMessageBoxRecords();
    const int before = versionsSent();
    std::string out, err;
    // Offset 5 is the version dialog. Cancelling is no error: the exit code is 0 in every case.
    EXPECT_EQ(Host({"--menu", "--invoke", "5", a}, &out, &err), 0) << err;
    // Removed before the checks, so the script and its references to this round's variables are
    // not used again.
    SetFileDialogScript({});
    EXPECT_EQ(proposed, L"a(由文件时光机找回).txt") << c.what;
    EXPECT_EQ(title, L"Veyra云盘文件恢复") << c.what;
    EXPECT_EQ(folderShown, docsW) << c.what;
    EXPECT_EQ(MessageBoxRecords().size(), c.boxes.size()) << c.what;
    if (c.sent.empty()) {
      EXPECT_EQ(versionsSent(), before) << c.what;
    } else {
      ASSERT_EQ(versionsSent(), before + 1) << c.what;
      // "path" carries the chosen target and "paths" the file the version is wanted for.
      EXPECT_EQ(window.Urls().back(),
                shellext::BuildCommandUrl(shellext::kCmdVersion, {{L"path", c.sent}, {L"paths", Utf8ToWide(a)}}))
          << c.what;
    }
  }
}

// ---- The file-manager actions, run as the file managers run them.

// A file:// URI as Nautilus lists it: every byte but the unreserved ones
// and "/" percent-encoded.
std::string FileUri(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  // unsigned, because a byte such as 0xFF would be negative as a plain char and break both isalnum
  // and the shift that picks the hex digit. 0x0A comes out as %0A, 0xFF as %FF.
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Names a file manager hands over as they are, and the batch the program
// gets for them.
class FileManagerActions : public ShellExtTest {
 protected:
  // The base comes first, as it makes the folders used here. PublishWindows follows because these
  // tests run the host in child processes, which must find the window of this one.
  void SetUp() override {
    ShellExtTest::SetUp();
    ASSERT_TRUE(PublishWindows());
    for (const char* name : kNames) Touch(Root() / name);
    // The sibling trap: one file inside a folder whose name ends in a
    // newline, and a folder named like the name's first line beside it.
    fs::create_directories(Root() / "trap\n");
    fs::create_directories(Root() / "trap");
    Touch(Root() / "trap\n" / "a.txt");
    Touch(Root() / "trap" / "secret.txt");
  }
  // The reverse of SetUp: the windows are withdrawn before the base undoes its part.
  void TearDown() override {
    UnpublishWindows();
    ShellExtTest::TearDown();
  }
  // The exact URL expected for a batch, with the paths in the given order and a bar only between
  // them.
  static std::wstring Batch(const std::vector<std::string>& paths) {
    std::wstring joined;
    for (const auto& p : paths) joined += (joined.empty() ? L"" : L"|") + Utf8ToWide(p);
    return shellext::BuildCommandUrl(shellext::kCmdBatchUpload, {{L"paths", joined}});
  }
  // Leaves out the login checks and other commands, so the tests can count and compare uploads
  // alone.
  std::vector<std::wstring> Uploads() {
    std::vector<std::wstring> out;
    for (const auto& url : window.Urls())
      if (IsCommand(url, L"batchupload")) out.push_back(url);
    return out;
  }

  // Each name upsets a different kind of careless handling: splitting at spaces, quotes, command
  // substitution, and names that look like options.
  static constexpr const char* kNames[] = {"a b.txt", "it's \"q\".txt", "$(touch pwned).txt", "-n", "--help"};
  // Built after the base class, so the fixture's runtime folder is already set when the window is
  // created.
  TestCommandWindow window{&SignedIn};
};

TEST_F(FileManagerActions, TheNautilusScriptPassesEveryNameIntact) {
  const fs::path script = fs::path(LUMORA_ACTIONS_DIR) / "share" / "nautilus" / "scripts" / "上传到Lumora";
  ASSERT_TRUE(fs::exists(script));
  // Nautilus offers only scripts that may be executed, so a lost permission bit would make the
  // entry vanish.
  EXPECT_NE(fs::status(script).permissions() & fs::perms::owner_exec, fs::perms::none);
  std::vector<std::string> names(std::begin(kNames), std::end(kNames)), paths, uris;
  for (const auto& n : names) {
    paths.push_back(P(Root() / n));
    uris.push_back(FileUri(P(Root() / n)));
  }
  std::string uriList;
  for (const auto& u : uris) uriList += u + "\n";
  // Nautilus starts the script in the folder with the selected names as
  // arguments; elsewhere it gives none and lists the URIs.
  for (size_t i = 0; i < names.size(); ++i) {
    const size_t before = Uploads().size();
    // Runs the installed script as a real process in the files' folder, so the bare name has to be
    // resolved against the working directory.
    const auto run = plat::testing::RunToEnd({script.string(), names[i]}, {}, P(Root()));
    EXPECT_EQ(run.status, 0) << names[i] << ": " << run.output;
    const auto sent = Uploads();
    ASSERT_EQ(sent.size(), before + 1) << names[i];
    EXPECT_EQ(sent.back(), Batch({paths[i]}));
  }
  // The cases part the two sources of names. Arguments win when both are there, and one unusable
  // name gives exit code 1 and no upload. The newline cases matter because a shell's command
  // substitution drops trailing newlines, which would turn "trap\n" into the folder beside it.
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string cwd;
    std::string uris;
    int rc;
    std::vector<std::wstring> sent;
  } cases[] = {
      {"all names as arguments", names, P(Root()), "", 0, {Batch(paths)}},
      {"all names as URIs", {}, P(Root()), uriList, 0, {Batch(paths)}},
      {"arguments win over URIs", {names[0]}, P(Root()), uris[1] + "\n", 0, {Batch({paths[0]})}},
      {"a newline in a name, as an argument", {"a.txt"}, P(Root() / "trap\n"), "", 1, {}},
      {"a newline in a name, as a URI", {}, P(Root()), FileUri(P(Root() / "trap\n" / "a.txt")) + "\n", 1, {}},
      {"a place not on this computer", {}, P(Root()), "sftp://host/x.txt\n", 1, {}},
      {"nothing", {}, P(Root()), "", 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = Uploads().size();
    std::vector<std::string> argv{script.string()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // The variable is set even when empty, so a value from the test's own environment cannot slip
    // in.
    const auto run = plat::testing::RunToEnd(argv, {"NAUTILUS_SCRIPT_SELECTED_URIS=" + c.uris}, c.cwd);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), c.rc) << run.output;
    if (c.rc != 0) {
      EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    }
    const auto sent = Uploads();
    // Compares everything sent since the case began, so an extra batch fails as surely as a
    // missing one.
    EXPECT_EQ(std::vector<std::wstring>(sent.begin() + static_cast<long>(before), sent.end()), c.sent);
  }
  // This file would exist if a shell had run the name "$(touch pwned).txt" as a command.
  EXPECT_FALSE(fs::exists(Root() / "pwned"));
  // Neither trap folder may appear in an upload, the neighbour included: its name is what remains
  // when the newline is lost.
  for (const auto& url : Uploads()) EXPECT_EQ(url.find(L"trap"), std::wstring::npos) << WideToUtf8(url);
}

// desktop-file-validate refuses service menus (their keys are KDE's), so the
// file is read here, and its command run as Dolphin runs it: the Exec
// line's arguments with the selected files for %F, no shell between.
TEST_F(FileManagerActions, TheDolphinServiceMenuPassesEveryNameIntact) {
  const fs::path menu = fs::path(LUMORA_ACTIONS_DIR) / "share" / "kio" / "servicemenus" / "lumora-upload.desktop";
  ASSERT_TRUE(fs::exists(menu));
  // The execute bit is part of what is installed, so it is checked together with the contents.
  EXPECT_NE(fs::status(menu).permissions() & fs::perms::owner_exec, fs::perms::none);
  auto groups = desktoptest::ReadDesktopEntry(menu);
  auto& entry = groups["Desktop Entry"];
  EXPECT_EQ(entry["Type"], "Service");
  EXPECT_EQ(entry["Name"], "上传到Lumora");
  EXPECT_FALSE(entry["MimeType"].empty());
  // The identifier listed here has to match the group name read below, "Desktop Action" and the
  // same word; otherwise the entry has no command behind it.
  ASSERT_EQ(entry["Actions"], "lumoraUpload;");
  auto& action = groups["Desktop Action lumoraUpload"];
  EXPECT_EQ(action["Name"], "上传到Lumora");
  std::vector<std::string> paths;
  for (const char* n : kNames) paths.push_back(P(Root() / n));
  const auto argv = desktoptest::ExecArgv(action["Exec"], paths);
  ASSERT_GE(argv.size(), 3u);
  // The menu must start the host that was built with this test, not one found elsewhere.
  EXPECT_EQ(argv[0], LUMORA_SHELLHOST);
  // In the last case a good name stands beside a bad one, and nothing is sent: the batch goes
  // whole or not at all.
  const struct {
    const char* what;
    std::vector<std::string> files;
    int rc;
    std::vector<std::wstring> sent;
  } cases[] = {
      {"every name", paths, 0, {Batch(paths)}},
      {"a newline in a name", {P(Root() / "trap\n" / "a.txt")}, 1, {}},
      {"a newline beside good names", {paths[0], P(Root() / "trap\n" / "a.txt")}, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = Uploads().size();
    const auto run = plat::testing::RunToEnd(desktoptest::ExecArgv(action["Exec"], c.files));
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), c.rc) << run.output;
    const auto sent = Uploads();
    EXPECT_EQ(std::vector<std::wstring>(sent.begin() + static_cast<long>(before), sent.end()), c.sent);
  }
  EXPECT_FALSE(fs::exists(Root() / "pwned"));
}

// A name that is not UTF-8 (a byte such as 0xFF) aborted the host in every
// mode, and the good names beside it were lost with it. It is refused with
// one line that says so, and nothing is sent.
TEST_F(FileManagerActions, ANameThatIsNotUtf8IsRefusedInEveryMode) {
  // 0xFF occurs nowhere in valid UTF-8. The hex escape ends at the dot, which is no hex digit, so
  // the name holds exactly that one byte.
  const std::string badName = "bad\xff.txt";
  Touch(Root() / badName);
  const std::string good = P(Root() / "a b.txt"), bad = P(Root() / badName);
  const std::string refusal = "lumora-shellhost: %s: names that are not UTF-8 are not uploaded; nothing was sent\n";
  // Puts the shown name into a copy of the message, so refusal can be used again for the next
  // case.
  auto refused = [&](const std::string& shown) {
    std::string text = refusal;
    return text.replace(text.find("%s"), 2, shown);
  };
  // The byte appears as the four characters \xff, which keeps the message itself valid UTF-8.
  const std::string badShown = P(Root()) + "/bad\\xff.txt";
  // The bad name stands now before, now after the good one, so a check that stops at the first
  // name would show.
  const struct {
    const char* what;
    std::vector<std::string> args;
  } hostCases[] = {
      {"--upload", {"--upload", good, bad}},
      {"--upload, names after --", {"--upload", "--", bad, good}},
      {"--upload-uris", {"--upload-uris", FileUri(good) + "\n" + FileUri(bad) + "\n"}},
      {"--menu", {"--menu", good, bad}},
      {"--menu with an entry chosen", {"--menu", "--invoke", "6", bad}},
  };
  for (const auto& c : hostCases) {
    SCOPED_TRACE(c.what);
    const size_t before = Uploads().size();
    std::string out, err;
    EXPECT_EQ(Host(c.args, &out, &err), 1);
    EXPECT_EQ(err, refused(badShown));
    EXPECT_EQ(out, "");
    // The good name must not go out alone; the message says that nothing was sent, and this holds
    // it to that.
    EXPECT_EQ(Uploads().size(), before);
  }
  // The Nautilus script, as Nautilus starts it: names as arguments, or as URIs.
  const fs::path script = fs::path(LUMORA_ACTIONS_DIR) / "share" / "nautilus" / "scripts" / "上传到Lumora";
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string uris;
    // The message shows the name as it reached the host: bare when given as an argument, the full
    // path when it came from a URI.
    std::string shown;
  } scriptCases[] = {
      {"names as arguments", {"a b.txt", badName}, "", "bad\\xff.txt"},
      {"names as URIs", {}, FileUri(good) + "\n" + FileUri(bad) + "\n", badShown},
  };
  for (const auto& c : scriptCases) {
    SCOPED_TRACE(c.what);
    const size_t before = Uploads().size();
    std::vector<std::string> argv{script.string()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto run = plat::testing::RunToEnd(argv, {"NAUTILUS_SCRIPT_SELECTED_URIS=" + c.uris}, P(Root()));
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.output;
    EXPECT_EQ(run.output, refused(c.shown));
    EXPECT_EQ(Uploads().size(), before);
  }
}

// ---- The log and the crash filter.

TEST_F(ShellExtTest, LogGoesToTheLogWindowAndFindsAReopenedOne) {
  // Drops what earlier tests left in the log's state, so the next line really meets neither a file
  // nor a window.
  shellext::ResetExtLogForTest();
  shellext::ExtLog(L"nobody listens\r\n");  // no file, no window: nothing, and no failure
  std::vector<std::wstring> lines;
  {
    TestCommandWindow first([](const std::wstring&) { return 0; }, false, L"LOGWND_PROP");
    shellext::ExtLog(L"第一 line\r\n");
    // Copied while the window is still there; its list goes with it at the end of the block.
    lines = first.Urls();
  }
  // One line only: the line logged with no listener is lost, not stored up and delivered later.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(L"第一 line"), std::wstring::npos);
  EXPECT_EQ(lines[0].rfind(L"[DirUruvu][", 0), 0u) << WideToUtf8(lines[0]);
  // A new window with the same marker. The log has to look it up again, since the one it wrote to
  // before is gone.
  TestCommandWindow second([](const std::wstring&) { return 0; }, false, L"LOGWND_PROP");
  shellext::ExtLog(L"again\r\n");
  ASSERT_EQ(second.Urls().size(), 1u);
  EXPECT_NE(second.Urls()[0].find(L"again"), std::wstring::npos);
  shellext::ResetExtLogForTest();
}

TEST_F(ShellExtTest, ACrashInTheHostWritesTheExtensionsReportAndStartsTheReporter) {
  const fs::path data = m_folders.home() / ".local" / "share";
  fs::create_directories(data / "lumora");
  const fs::path args = m_folders.root() / "reporter-args";
  // Stands in for the crash reporter and writes its arguments one to a line. They go to a .tmp
  // file that is then renamed, so once the awaited name exists its contents are complete.
  m_folders.Write(data / "CrashReport.exe", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > " + args.string() +
                                                ".tmp\nmv " + args.string() + ".tmp " + args.string() + "\n");
  fs::permissions(data / "CrashReport.exe", fs::perms::owner_all);
  // The crash happens in a child process, so the test outlives it. The sanitizers are told to
  // leave SIGSEGV alone; otherwise they would handle it in place of the extension's filter.
  plat::testing::Child child({LUMORA_SHELL_CRASH_CHILD, LUMORA_SHELL_PLUGIN},
                             {"XDG_DATA_HOME=" + data.string(),
                              "ASAN_OPTIONS=handle_segv=0:detect_leaks=0", "UBSAN_OPTIONS=handle_segv=0"});
  const int status = child.Wait();
  // The child must die of the signal itself, not exit with a code: the filter writes its report
  // but does not hide the crash from the parent.
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  std::vector<fs::path> dumps;
  for (auto& e : fs::directory_iterator(data / "lumora" / "Dump")) dumps.push_back(e.path());
  ASSERT_EQ(dumps.size(), 1u);
  const std::string name = dumps[0].filename().string();
  EXPECT_EQ(name.rfind("orvaneshell_Crash_Dump__Date__", 0), 0u) << name;
  // The reporter is a separate process and may still be running when the child is gone, so its
  // file is awaited, for 30 seconds at most. If it does not come, the comparison below fails.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(args) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The reporter gets the dump's file name only, without its folder.
  EXPECT_EQ(ScopedUserFolders::Read(args), "-p\n" + name + "\n");
}

// Only the last dot starts the extension: "a.b.txt" splits into "a.b" and ".txt", and the folder
// in front stays as it is.
TEST(ShellVersionName, MarkGoesBeforeTheLastDot) {
  EXPECT_EQ(VersionFileName(L"/h/a.b.txt"), L"/h/a.b(由文件时光机找回).txt");
}

}  // namespace
