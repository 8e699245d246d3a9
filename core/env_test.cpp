#include "core/env.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/cipher.h"
#include "core/digest.h"
#include "core/log.h"
#include "core/log_testcapture.h"
#include "core/pathutil.h"
#include "core/session_bus_test_util.h"
#include "core/setting_testenv.h"
#include "core/test_tempdir.h"
#include "core/xmlconfig.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

TEST(EnvFolders, DataFoldersFollowXdgDataHome) {
  struct Case {
    const char* xdg;
    const char* home;
    const wchar_t* data;  // GetDataFolder(false)
    const wchar_t* dump;  // GetCrashDumpFolder(true)
  };
  const Case cases[] = {
      {"/x/data", "/home/u", L"/x/data/Lumroa", L"/x/data/lumora/Dump/"},
      {"/x/data/", "/home/u", L"/x/data/Lumroa", L"/x/data/lumora/Dump/"},
      {nullptr, "/home/u", L"/home/u/.local/share/Lumroa", L"/home/u/.local/share/lumora/Dump/"},
      {"", "/home/u", L"/home/u/.local/share/Lumroa", L"/home/u/.local/share/lumora/Dump/"},
      {"relative/path", "/home/u/", L"/home/u/.local/share/Lumroa", L"/home/u/.local/share/lumora/Dump/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(GetDataFolder(false), c.data);
    EXPECT_EQ(GetAppDataFolder(true), std::wstring(c.data) + L"/");
    EXPECT_EQ(GetCrashDumpFolder(true), c.dump);
  }
  EXPECT_EQ(GetAppFolderName(), L"Lumroa");
  EXPECT_EQ(GetLogFilePrefix(), L"Lumroa_");

  ScopedEnv tmp("TMPDIR", "/x/tmp/");
  EXPECT_EQ(GetLumoraTempFolder(false), L"/x/tmp/LumoraTemp");
  EXPECT_EQ(GetLumoraTempFolder(true), L"/x/tmp/LumoraTemp/");
}

TEST(EnvPaths, SplitAndOldCopyNames) {
  struct Split {
    const wchar_t* path;
    int result;
    const wchar_t* folder;
    const wchar_t* name;
  };
  const Split dirAndName[] = {
      {L"/a/b.txt", 0, L"/a", L"b.txt"},   {L"/b.txt", 0, L"/", L"b.txt"}, {L"b.txt", -1, L"keep", L"keep"},
      {L"/", 0, L"", L""},                 {L"/a/b/", 0, L"/a/b", L""},    {L"", -1, L"keep", L"keep"},
  };
  for (const Split& c : dirAndName) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.path)));
    std::wstring folder = L"keep", name = L"keep";
    EXPECT_EQ(SplitDirAndName(c.path, folder, name), c.result);
    EXPECT_EQ(folder, c.folder);
    EXPECT_EQ(name, c.name);
  }
  const Split parentAndName[] = {
      {L"/a/b/", 0, L"/a", L"b/"}, {L"/a/b", 0, L"/a", L"b"},         {L"/b/", 0, L"/", L"b/"},
      {L"b/", -1, L"keep", L"keep"}, {L"/", 0, L"", L""},              {L"b", -1, L"keep", L"keep"},
  };
  for (const Split& c : parentAndName) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.path)));
    std::wstring parent = L"keep", name = L"keep";
    EXPECT_EQ(SplitParentAndName(c.path, parent, name), c.result);
    EXPECT_EQ(parent, c.folder);
    EXPECT_EQ(name, c.name);
  }
  EXPECT_EQ(MakeOldCopyName(L"/d/f.txt"), L"/d/(此文件可能是旧的)f.txt");
  EXPECT_EQ(MakeOldCopyName(L"f.txt"), L"");

  const std::pair<const wchar_t*, bool> digits[] = {
      {L"20170101", true}, {L"0", true}, {L"", false}, {L"2017x101", false}, {L"-1", false}, {L"１２", false}};
  for (const auto& [text, expected] : digits) EXPECT_EQ(IsAllDigits(text), expected);
}

TEST(EnvIds, CorpLimitsAndCurrentIds) {
  ClearCorpMaxFileSizeMap();
  SetCurCorpId(L"");
  EXPECT_EQ(GetCurCorpMaxFileSize(), int64_t{1} << 32);
  SetCorpMaxFileSize(L"c1", 0);  // ignored
  SetCorpMaxFileSize(L"", 5);    // ignored
  EXPECT_TRUE(GetCorpMaxFileSizeMap().empty());
  SetCurCorpId(L"c1");
  EXPECT_EQ(GetCurCorpMaxFileSize(), int64_t{1} << 32);
  SetCorpMaxFileSize(L"c1", 1000);
  SetCorpMaxFileSize(L"c1", 2000);  // replaces
  SetCorpMaxFileSize(L"c2", -1);
  EXPECT_EQ(GetCurCorpId(), L"c1");
  EXPECT_EQ(GetCurCorpMaxFileSize(), 2000);
  EXPECT_EQ(GetCorpMaxFileSizeMap(), (std::map<std::wstring, int64_t>{{L"c1", 2000}, {L"c2", -1}}));
  ClearCorpMaxFileSizeMap();
  EXPECT_EQ(GetCurCorpMaxFileSize(), int64_t{1} << 32);
  SetCurCorpId(L"");

  SetCurFamilyId(L"f9");
  EXPECT_EQ(GetCurFamilyId(), L"f9");
  SetCurFamilyId(L"");

  // Ids written and read from several threads at once stay whole.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) {
        std::wstring id = t % 2 ? L"family-one" : L"family-two";
        SetCurFamilyId(id);
        std::wstring seen = GetCurFamilyId();
        EXPECT_TRUE(seen == L"family-one" || seen == L"family-two");
        SetCorpMaxFileSize(L"c" + std::to_wstring(t), i + 1);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(GetCorpMaxFileSizeMap().size(), 4u);
  ClearCorpMaxFileSizeMap();
  SetCurFamilyId(L"");
}

class EnvHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetConfigDirectoryOverride(m_dir.wpath());
    ResetServiceHostCache();
  }
  void TearDown() override {
    SetConfigDirectoryOverride(L"");
    ResetServiceHostCache();
  }
  void WritePageServ(const std::string& entries) {
    m_dir.Write("pageservcfg.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pageservcfg>\n" + entries +
                                       "</pageservcfg>\n");
  }
  TestTempDir m_dir;
};

TEST_F(EnvHostTest, HostsAreReadFromPageServCfg) {
  WritePageServ(
      "<host id=\"api_host\" link=\"https://a.example\"/>\n"
      "<group><host id=\"api_Korv_host\" link=\"https://k.example\"/></group>\n"
      "<host id=\"orvane_api_host\" link=\"https://o.example/\"/>\n"
      "<host id=\"orvane_api_ssl_host\" link=\"https://s.example\"/>\n"
      "<host id=\"api_transfer_host\" link=\"https://t.例子\"/>\n"
      "<link id=\"check_url\" link=\"https://check.example/\"/>\n");
  m_dir.Write("channel.xml", "<channel><item id=\"channel\" channelID=\"ch-7\"/></channel>");
  EXPECT_EQ(GetApiHost(), "https://a.example");
  EXPECT_EQ(GetApiKorvHost(), "https://k.example");
  EXPECT_EQ(GetOrvaneApiHost(), "https://o.example/");
  EXPECT_EQ(GetOrvaneApiSslHost(), "https://s.example");
  EXPECT_EQ(GetApiTransferHost(), "https://t.例子");
  EXPECT_EQ(GetCheckUrl(), L"https://check.example/");
  EXPECT_EQ(GetChannelId(), "ch-7");

  // Found values are kept even when the file changes.
  WritePageServ("<host id=\"api_host\" link=\"https://changed.example\"/>\n");
  EXPECT_EQ(GetApiHost(), "https://a.example");
  EXPECT_EQ(GetCheckUrl(), L"https://check.example/");
}

TEST_F(EnvHostTest, MissingKeysAreReadAgainAndCheckUrlFallsBack) {
  WritePageServ("<host id=\"api_host\" link=\"\"/>\n");
  EXPECT_EQ(GetApiHost(), "");
  EXPECT_EQ(GetApiTransferHost(), "");
  EXPECT_EQ(GetCheckUrl(), GetDefaultCheckUrl());
  EXPECT_EQ(GetChannelId(), "");  // no channel.xml

  WritePageServ("<host id=\"api_host\" link=\"https://late.example\"/>\n"
                "<host id=\"api_transfer_host\" link=\"https://t.example\"/>\n");
  m_dir.Write("channel.xml", "<channel><item id=\"channel\" channelID=\"c1\"/></channel>");
  EXPECT_EQ(GetApiHost(), "https://late.example");
  EXPECT_EQ(GetApiTransferHost(), "https://t.example");
  EXPECT_EQ(GetChannelId(), "c1");
  EXPECT_EQ(GetCheckUrl(), GetDefaultCheckUrl());  // the fallback is kept once taken
}

TEST_F(EnvHostTest, FirstUseFromManyThreads) {
  WritePageServ("<host id=\"api_host\" link=\"https://a.example\"/>\n<link id=\"check_url\" link=\"https://c/\"/>\n");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(GetApiHost(), "https://a.example");
        EXPECT_EQ(GetCheckUrl(), L"https://c/");
      }
    });
  }
  for (auto& th : threads) th.join();
}

TEST(EnvHeaders, FullDownloadAndHeaderLogging) {
  using Headers = std::map<std::string, std::string>;
  const std::pair<Headers, bool> cases[] = {
      {{}, true},
      {{{"Accept-Ranges", "bytes"}}, false},
      {{{"Accept-Ranges", "none"}}, true},
      {{{"Cache-Control", "public, max-age=60"}}, false},
      {{{"Cache-Control", "no-cache"}}, true},
      {{{"accept-ranges", "bytes"}}, true},  // names compared exactly
      {{{"Content-Length", "5"}, {"Cache-Control", "max-age=1"}}, false},
  };
  for (const auto& [headers, expected] : cases) EXPECT_EQ(IsFullDownloadRequired(&headers), expected);
  EXPECT_TRUE(IsFullDownloadRequired(nullptr));

  ScopedLogCapture capture;
  ASSERT_TRUE(capture.Added());
  Headers headers = {{"B", "100%"}, {"A", "ü"}};
  LogHttpHeaders(&headers, true);
  LogHttpHeaders(&headers, false);
  LogHttpHeaders(nullptr, false);
  EXPECT_EQ(capture.Lines(), (std::vector<std::wstring>{L"[DEBUG] Headers: A:ü,B:100%,\n",
                                                       L"[INFO] Headers: A:ü,B:100%,\n"}));
}

// One way to open: xdg-open, whether or not it can start; no second opener.
TEST(EnvShell, OpenFileUsesTheLauncher) {
  TestTempDir dir;
  auto existing = dir.Write("doc.txt", "x");
  struct Case {
    std::wstring path;
    bool launcherWorks;
    std::vector<std::vector<std::string>> expected;
  };
  const std::string file = existing.string();
  const std::string missing = (dir.path() / "missing.txt").string();
  const Case cases[] = {
      {FromFsPath(existing), true, {{"xdg-open", file}}},
      {FromFsPath(existing), false, {{"xdg-open", file}}},
      {FromFsPath(dir.path() / "missing.txt"), false, {{"xdg-open", missing}}},
      {L"", true, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<std::string>> calls;
    SetProgramLauncher([&](const std::vector<std::string>& argv) {
      calls.push_back(argv);
      return c.launcherWorks;
    });
    std::optional<bool> opened;
    ShellOpenFile(c.path, [&](bool ok) { opened = ok; });
    EXPECT_EQ(calls, c.expected);
    EXPECT_EQ(opened, std::optional<bool>(c.launcherWorks && !c.path.empty()));
  }
  SetProgramLauncher({});
  EXPECT_FALSE(LaunchProgram({}));
  EXPECT_FALSE(LaunchProgram({"/nonexistent/program-that-is-not-there"}));
}

// Starts an opener through `start` and waits, with a bound, for what it
// tells; nullopt when it told nothing in time.
std::optional<bool> WaitForAnswer(const std::function<void(std::function<void(bool)>)>& start) {
  struct Answer {
    std::mutex m;
    std::condition_variable cv;
    std::optional<bool> value;
  };
  // Shared: an answer later than the bound finds it still there.
  auto answer = std::make_shared<Answer>();
  start([answer](bool ok) {
    std::lock_guard<std::mutex> lock(answer->m);
    answer->value = ok;
    answer->cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(answer->m);
  answer->cv.wait_for(lock, 60s, [&] { return answer->value.has_value(); });
  return answer->value;
}

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The real opener's end is told back: an xdg-open that opens, one that
// finds no program for the file (it exits 3), and none at all.
TEST(EnvShell, OpenFileTellsWhetherTheOpenerSucceeded) {
  TestTempDir dir;
  const fs::path bin = dir.path() / "bin";
  fs::create_directories(bin);
  const fs::path file = dir.Write("doc with 'quote'.txt", "x");
  const fs::path seen = dir.path() / "seen";
  struct Case {
    const char* what;
    const char* script;  // the xdg-open on PATH; null: none
    bool opened;
  } cases[] = {
      {"opens", "#!/bin/sh\nprintf '%s' \"$1\" > \"$SEEN\"\nexit 0\n", true},
      {"no program for it", "#!/bin/sh\nprintf '%s' \"$1\" > \"$SEEN\"\nexit 3\n", false},
      {"no opener", nullptr, false},
  };
  ScopedEnv seenVar("SEEN", seen.c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(bin / "xdg-open");
    fs::remove(seen);
    if (c.script) {
      std::ofstream(bin / "xdg-open") << c.script;
      fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    }
    ScopedEnv path("PATH", bin.c_str());
    const std::optional<bool> opened = WaitForAnswer([&](auto done) { ShellOpenFile(FromFsPath(file), done); });
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(*opened, c.opened);
    if (c.script) {
      EXPECT_EQ(FileText(seen), file.string());
    }
  }
}

// An xdg-open of the test's own, on PATH before the real programs (gdbus
// among them): it writes what it was given to its file and exits with the
// code it was made with.
class StandinOpener {
 public:
  explicit StandinOpener(int exitCode) {
    fs::create_directories(dir_.path() / "bin");
    std::ofstream(dir_.path() / "bin" / "xdg-open")
        << "#!/bin/sh\nprintf '%s' \"$1\" > '" << seen().string() << "'\nexit " << exitCode << "\n";
    fs::permissions(dir_.path() / "bin" / "xdg-open", fs::perms::owner_all);
  }
  fs::path seen() const { return dir_.path() / "seen"; }
  // What it was given; nullopt when it never ran.
  std::optional<std::string> Seen() const {
    if (!fs::exists(seen())) return std::nullopt;
    return FileText(seen());
  }
  std::string Path(bool withRealPrograms) const {
    const char* real = std::getenv("PATH");
    return (dir_.path() / "bin").string() + (withRealPrograms && real ? std::string(":") + real : "");
  }

 private:
  TestTempDir dir_;
};

// "打开文件夹": the file manager on the session bus is asked to show the item
// (ShowItems, its file:// address, no startup id), every byte of the name
// that could end the call's text escaped; nothing else is opened.
TEST(EnvShell, TheFileManagerOnTheSessionBusShowsTheItem) {
  PrivateSessionBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  TestTempDir dir;
  const fs::path record = dir.path() / "calls";
  ASSERT_TRUE(bus.StartFileManager("answer", record));
  StandinOpener opener(0);
  ScopedEnv busVar("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
  ScopedEnv path("PATH", opener.Path(true).c_str());
  const struct {
    const char* what;
    std::wstring path;
    std::string uri;
  } cases[] = {
      {"plain", L"/home/me/a.txt", "file:///home/me/a.txt"},
      {"blanks and Chinese", L"/srv/共享 文件/照片 1.jpg",
       "file:///srv/%E5%85%B1%E4%BA%AB%20%E6%96%87%E4%BB%B6/%E7%85%A7%E7%89%87%201.jpg"},
      {"quotes, percent and hash", L"/home/me/it's \"q\" 100% #1.txt",
       "file:///home/me/it%27s%20%22q%22%20100%25%20%231.txt"},
      {"a name that would end the list", L"/home/me/a\\b'], ['file:///etc/passwd",
       "file:///home/me/a%5Cb%27%5D%2C%20%5B%27file%3A///etc/passwd"},
      {"a folder", L"/home/me/photos", "file:///home/me/photos"},
  };
  std::string expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WaitForAnswer([&](auto done) { ShowInFileManager(c.path, done); }), std::optional<bool>(true));
    expected += "ShowItems\t\t" + c.uri + "\n";
    EXPECT_EQ(FileText(record), expected);
  }
  EXPECT_EQ(opener.Seen(), std::nullopt) << "no fall-back after the file manager answered";
}

// Without a file manager that shows the item, the folder it lies in is
// opened with xdg-open; false is told only when that fails too.
TEST(EnvShell, WithoutAFileManagerTheContainingFolderIsOpened) {
  enum class Bus { kNone, kNoGdbus, kEmpty, kRefusing };
  const struct {
    const char* what;
    Bus bus;
    int openerExit;
    bool shown;
  } cases[] = {
      {"no bus", Bus::kNone, 0, true},
      {"no bus, and xdg-open fails", Bus::kNone, 3, false},
      {"no gdbus", Bus::kNoGdbus, 0, true},
      {"no file manager on the bus", Bus::kEmpty, 0, true},
      {"the file manager refuses", Bus::kRefusing, 0, true},
      {"the file manager refuses, and xdg-open fails", Bus::kRefusing, 4, false},
  };
  const std::wstring item = L"/srv/共享 文件/照片 1.jpg";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestTempDir dir;
    std::optional<PrivateSessionBus> bus;
    std::string address = "unix:path=" + (dir.path() / "no-bus").string();
    if (c.bus == Bus::kEmpty || c.bus == Bus::kRefusing) {
      bus.emplace();
      ASSERT_FALSE(bus->address().empty()) << "dbus-daemon did not start";
      address = bus->address();
    }
    const fs::path record = dir.path() / "calls";
    if (c.bus == Bus::kRefusing) {
      ASSERT_TRUE(bus->StartFileManager("refuse", record));
    }
    StandinOpener opener(c.openerExit);
    ScopedEnv busVar("DBUS_SESSION_BUS_ADDRESS", address.c_str());
    ScopedEnv path("PATH", opener.Path(c.bus != Bus::kNoGdbus).c_str());
    EXPECT_EQ(WaitForAnswer([&](auto done) { ShowInFileManager(item, done); }), std::optional<bool>(c.shown));
    EXPECT_EQ(opener.Seen(), std::optional<std::string>("/srv/共享 文件"));
    if (c.bus == Bus::kRefusing) {
      EXPECT_EQ(FileText(record),
                "ShowItems\t\tfile:///srv/%E5%85%B1%E4%BA%AB%20%E6%96%87%E4%BB%B6/%E7%85%A7%E7%89%87%201.jpg\n");
    }
  }
}

// A session bus that accepts every connection and never says a word: gdbus
// waits there for the handshake's answer, which its --timeout does not
// bound. Keeps who connected.
class SilentBus {
 public:
  SilentBus() {
    const std::string path = (dir_.path() / "bus").string();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_ >= 0 && ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::listen(listen_, 16) == 0 && ::pipe2(stop_, O_CLOEXEC) == 0) {
      address_ = "unix:path=" + path;
      server_ = std::thread([this] { Serve(); });
    }
  }
  ~SilentBus() {
    if (server_.joinable()) {
      if (::write(stop_[1], "x", 1) < 0) {
      }
      server_.join();
    }
    for (int fd : {listen_, stop_[0], stop_[1]})
      if (fd >= 0) ::close(fd);
    for (int fd : accepted_) ::close(fd);
  }
  // Empty when the socket could not be set up.
  const std::string& address() const { return address_; }
  // The first process that connected; nullopt when none did in time.
  std::optional<pid_t> FirstPeer() {
    std::unique_lock<std::mutex> lock(m_);
    if (!cv_.wait_for(lock, 60s, [&] { return !peers_.empty(); })) return std::nullopt;
    return peers_.front();
  }

 private:
  void Serve() {
    for (;;) {
      pollfd fds[2] = {{listen_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ucred peer{};
      socklen_t size = sizeof peer;
      ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size);
      std::lock_guard<std::mutex> lock(m_);
      accepted_.push_back(fd);
      peers_.push_back(peer.pid);
      cv_.notify_all();
    }
  }

  TestTempDir dir_;
  int listen_ = -1;
  int stop_[2] = {-1, -1};
  std::string address_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<int> accepted_;  // held open, never read
  std::vector<pid_t> peers_;
  std::thread server_;
};

// The state letter of a process ('Z' for a zombie); nullopt when none has
// that id.
std::optional<char> ProcessState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return std::nullopt;
  return stat[close + 2];
}

// Waits, with a bound, for a process that is no child of ours to end: gone,
// or a zombie its new parent has yet to reap.
bool EndsInTime(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  for (;;) {
    const std::optional<char> state = ProcessState(pid);
    if (!state || *state == 'Z') return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

// The children of this process (zombies too) whose name is `name`.
std::vector<pid_t> OwnChildrenNamed(const std::string& name) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ec)) {
    const std::string id = entry.path().filename().string();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
    const long parent = std::strtol(stat.c_str() + close + 4, nullptr, 10);
    if (parent == ::getpid() && stat.substr(open + 1, close - open - 1) == name) found.push_back(std::stoi(id));
  }
  return found;
}

// A gdbus of the test's own, in `bin`, that starts a program of its own and
// waits for it; it writes its id and that program's to `pids`.
void WriteGdbusWithAProgram(const fs::path& bin, const fs::path& pids) {
  fs::create_directories(bin);
  std::ofstream(bin / "gdbus") << "#!/bin/sh\nsleep 600 &\necho \"$$ $!\" > '" << pids.string() << ".part'\nmv '"
                               << pids.string() << ".part' '" << pids.string() << "'\nwait\n";
  fs::permissions(bin / "gdbus", fs::perms::owner_all);
}

// The search path of a call: the stand-in opener's, behind such a gdbus in
// `dir`/bin when asked (its ids go to `dir`/pids).
std::string SearchPath(StandinOpener& opener, const fs::path& dir, bool gdbusWithAProgram) {
  if (!gdbusWithAProgram) return opener.Path(true);
  WriteGdbusWithAProgram(dir / "bin", dir / "pids");
  return (dir / "bin").string() + ":" + opener.Path(true);
}

// The two ids it wrote, waited for with a bound; empty when none came.
std::vector<pid_t> GdbusAndItsProgram(const fs::path& pids) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!fs::exists(pids) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  std::ifstream in(pids);
  pid_t gdbus = 0, program = 0;
  if (!(in >> gdbus >> program)) return {};
  return {gdbus, program};
}

struct ScopedFileManagerCallBound {
  explicit ScopedFileManagerCallBound(std::chrono::milliseconds bound) { SetFileManagerCallBound(bound); }
  ~ScopedFileManagerCallBound() { SetFileManagerCallBound(std::chrono::milliseconds::zero()); }
};

// A bus call that runs past its bound (the bus never answers) is killed with
// what it started, reaped, and the containing folder opened instead, however
// short-lived the thread that asked; a file manager that answers within the
// bound still shows the item, and nothing else opens.
TEST(EnvShell, ABusCallPastItsBoundIsKilledAndTheFolderOpened) {
  constexpr std::chrono::milliseconds kBound = 3s;
  const ScopedFileManagerCallBound bound(kBound);
  const struct {
    const char* what;
    bool answering;  // a file manager on a real bus, else a silent bus
    bool gdbusWithAProgram;
    bool askerEndsAtOnce;
  } cases[] = {
      {"the bus accepts and never answers", false, false, false},
      {"asked from a thread that ends at once", false, false, true},
      {"gdbus started a program of its own", false, true, false},
      {"a file manager answers, asked from a thread that ends at once", true, false, true},
  };
  const std::wstring item = L"/srv/共享 文件/照片 1.jpg";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestTempDir dir;
    SilentBus silent;
    ASSERT_FALSE(silent.address().empty());
    std::string address = silent.address();
    std::optional<PrivateSessionBus> bus;
    const fs::path record = dir.path() / "calls";
    if (c.answering) {
      bus.emplace();
      ASSERT_FALSE(bus->address().empty()) << "dbus-daemon did not start";
      ASSERT_TRUE(bus->StartFileManager("answer", record));
      address = bus->address();
    }
    StandinOpener opener(0);
    const fs::path pids = dir.path() / "pids";
    const std::string path = SearchPath(opener, dir.path(), c.gdbusWithAProgram);
    ScopedEnv busVar("DBUS_SESSION_BUS_ADDRESS", address.c_str());
    ScopedEnv pathVar("PATH", path.c_str());
    const auto start = std::chrono::steady_clock::now();
    const std::optional<bool> shown = WaitForAnswer([&](auto done) {
      if (c.askerEndsAtOnce) {
        std::thread([&] { ShowInFileManager(item, done); }).join();
      } else {
        ShowInFileManager(item, done);
      }
    });
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(shown, std::optional<bool>(true));
    if (c.answering) {
      EXPECT_EQ(FileText(record),
                "ShowItems\t\tfile:///srv/%E5%85%B1%E4%BA%AB%20%E6%96%87%E4%BB%B6/%E7%85%A7%E7%89%87%201.jpg\n");
      EXPECT_EQ(opener.Seen(), std::nullopt) << "no fall-back after the file manager answered";
    } else {
      EXPECT_GE(took, kBound) << "the call was cut short before its bound";
      EXPECT_EQ(opener.Seen(), std::optional<std::string>("/srv/共享 文件"));
    }
    // Reaped before the answer came: not even a zombie is left.
    if (c.gdbusWithAProgram) {
      const std::vector<pid_t> ids = GdbusAndItsProgram(pids);
      ASSERT_EQ(ids.size(), 2u);
      EXPECT_EQ(ProcessState(ids[0]), std::nullopt);
      EXPECT_TRUE(EndsInTime(ids[1])) << "gdbus's own program outlived it";
    } else if (!c.answering) {
      const std::optional<pid_t> gdbus = silent.FirstPeer();
      ASSERT_TRUE(gdbus.has_value()) << "gdbus never connected";
      EXPECT_EQ(ProcessState(*gdbus), std::nullopt);
    }
    EXPECT_EQ(OwnChildrenNamed("gdbus"), std::vector<pid_t>{});
  }
}

constexpr char kBusCallClientVar[] = "LUMORA_BUS_CALL_CLIENT";

// This binary started again as a client (LUMORA_BUS_CALL_CLIENT set): it
// asks to show an item from a thread that ends at once, with a bound far
// off, then exits normally on SIGUSR1, unless it is killed first.
const bool kIsBusCallClient = [] {
  if (std::getenv(kBusCallClientVar) == nullptr) return false;
  // Blocked before any thread is made, so that only sigwait takes it.
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
  SetFileManagerCallBound(std::chrono::hours(1));
  std::thread([] { ShowInFileManager(L"/srv/a.txt"); }).join();
  int signal = 0;
  sigwait(&usr1, &signal);
  std::exit(0);
}();

// A bus call still under way when the client ends goes with it: at an exit
// its whole group is killed, and a client killed outright takes gdbus along
// through the signal set at its start (the thread that asked ended long
// before), but not a program gdbus itself started: nothing of the client is
// left to kill that one. Nothing falls back to xdg-open as the client ends.
TEST(EnvShell, ABusCallEndsWithTheClient) {
  const struct {
    const char* what;
    bool gdbusWithAProgram;
    int signal;  // what ends the client
    bool itsProgramEnds;
  } cases[] = {
      {"the client exits", false, SIGUSR1, true},
      {"the client is killed", false, SIGKILL, true},
      {"the client exits while gdbus's own program runs", true, SIGUSR1, true},
      {"the client is killed while gdbus's own program runs", true, SIGKILL, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestTempDir dir;
    SilentBus silent;
    ASSERT_FALSE(silent.address().empty());
    StandinOpener opener(0);
    const fs::path pids = dir.path() / "pids";
    const std::string path = SearchPath(opener, dir.path(), c.gdbusWithAProgram);
    TestChild client;
    ASSERT_TRUE(client.Start({"/proc/self/exe"}, {std::string(kBusCallClientVar) + "=1",
                                                  "DBUS_SESSION_BUS_ADDRESS=" + silent.address(), "PATH=" + path}));
    std::vector<pid_t> calls;
    if (c.gdbusWithAProgram) {
      calls = GdbusAndItsProgram(pids);
      ASSERT_EQ(calls.size(), 2u);
    } else {
      const std::optional<pid_t> gdbus = silent.FirstPeer();
      ASSERT_TRUE(gdbus.has_value()) << "gdbus never connected";
      calls = {*gdbus};
    }
    for (pid_t pid : calls) {
      const std::optional<char> state = ProcessState(pid);
      ASSERT_TRUE(state.has_value() && *state != 'Z') << pid << " ended before the client";
    }
    ASSERT_EQ(::kill(client.pid(), c.signal), 0);
    EXPECT_TRUE(EndsInTime(calls[0])) << "gdbus outlived the client";
    if (calls.size() == 2 && c.itsProgramEnds) {
      EXPECT_TRUE(EndsInTime(calls[1])) << "gdbus's own program outlived the client";
    } else if (calls.size() == 2) {
      const std::optional<char> state = ProcessState(calls[1]);
      EXPECT_TRUE(state.has_value() && *state != 'Z') << "gdbus's own program ended with the client";
      ::kill(calls[1], SIGKILL);
      EXPECT_TRUE(EndsInTime(calls[1]));
    }
    EXPECT_EQ(opener.Seen(), std::nullopt);
  }
}

// What a bus call's gdbus of the test's own in `bin` records: one line a
// call, in `calls`; it answers at once, as a file manager showing the item.
void WriteAnsweringGdbus(const fs::path& bin, const fs::path& calls) {
  fs::create_directories(bin);
  std::ofstream(bin / "gdbus") << "#!/bin/sh\necho call >> '" << calls.string() << "'\n";
  fs::permissions(bin / "gdbus", fs::perms::owner_all);
}

// A bus call asked before the shut-down of the bounded programs runs; one
// asked after it starts no gdbus (nothing would end that one) and fails,
// so the folder is opened instead. The child's report on stderr says what
// went wrong.
int BusCallsAroundTheShutDown() {
  TestTempDir dir;
  StandinOpener opener(0);
  const fs::path calls = dir.path() / "calls";
  WriteAnsweringGdbus(dir.path() / "bin", calls);
  ScopedEnv pathVar("PATH", ((dir.path() / "bin").string() + ":" + opener.Path(true)).c_str());
  const std::wstring item = L"/srv/共享 文件/照片 1.jpg";
  auto report = [](const char* what) {
    std::fprintf(stderr, "%s\n", what);
    return 1;
  };
  if (WaitForAnswer([&](auto done) { ShowInFileManager(item, done); }) != std::optional<bool>(true))
    return report("the call before the shut-down was not shown");
  if (FileText(calls) != "call\n" || opener.Seen()) return report("the call before the shut-down did not run");
  EndBoundedPrograms();
  if (WaitForAnswer([&](auto done) { ShowInFileManager(item, done); }) != std::optional<bool>(true))
    return report("the call after the shut-down was not shown");
  if (FileText(calls) != "call\n") return report("gdbus started after the shut-down");
  if (opener.Seen() != std::optional<std::string>("/srv/共享 文件")) return report("the folder was not opened");
  return 0;
}

// The shut-down holds for the rest of the process: a child of its own.
TEST(EnvShellDeathTest, NoBusCallStartsOnceTheBoundedProgramsWereEnded) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(BusCallsAroundTheShutDown()), ::testing::ExitedWithCode(0), "");
}

TEST(EnvShell, OpenUrlHandsOnlyWebAddressesToTheLauncher) {
  struct Case {
    std::string url;
    bool launcherWorks;
    bool result;
    std::vector<std::vector<std::string>> expected;
  };
  const Case cases[] = {
      {"https://example.test/a?b=1&c=%23", true, true, {{"xdg-open", "https://example.test/a?b=1&c=%23"}}},
      {"http://example.test/", false, false, {{"xdg-open", "http://example.test/"}}},
      {"file:///etc/passwd", true, false, {}},
      {"--help", true, false, {}},
      {"", true, false, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<std::string>> calls;
    SetProgramLauncher([&](const std::vector<std::string>& argv) {
      calls.push_back(argv);
      return c.launcherWorks;
    });
    EXPECT_EQ(ShellOpenUrl(c.url), c.result) << c.url;
    EXPECT_EQ(calls, c.expected) << c.url;
  }
  SetProgramLauncher({});
}

TEST(EnvSignatures, AppSignatureAndEncryptedParams) {
  struct Case {
    const char* appKey;
    const char* secret;
    const char* expected;
  };
  const Case cases[] = {
      {"k1", "sec", "dc5913e942fe12b8309aab6f849a5a22d5e846bd"},
      {"", "sec", ""},
      {"k1", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeAppSignature(c.appKey, c.secret, "GET", "/api/x", "1500000000"), c.expected);
  }
  EXPECT_EQ(MakeHmacSignatureUpper("a", "b", "", "c", "de", "key"), "AAC3DBD0352569F2A2EE5E4C7B4D9DF6A864E721");
  EXPECT_EQ(MakeHmacSignatureUpper("abc", "de", "", "", "", ""), "03DE6C570BFE24BFC328CCD7CA46B76EADAF4334");

  const std::map<std::string, std::string> params = {{"b", "2"}, {"a", "1 &x"}};
  std::string hex = EncryptParamsHex(params, "0123456789abcdef");
  EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
  std::vector<uint8_t> cipher = HexToBytes(hex);
  std::vector<uint8_t> plain;
  size_t n = XxteaDecrypt(plain, cipher.data(), cipher.size(), "0123456789abcdef", 16);
  EXPECT_EQ(std::string(plain.begin(), plain.begin() + static_cast<long>(n)), "a=1 &x&b=2");
  // Nothing to encipher with (no key, or no text): the joined text.
  EXPECT_EQ(EncryptParamsHex(params, ""), "a=1 &x&b=2");
  EXPECT_EQ(EncryptParamsHex({}, "0123456789abcdef"), "");
}

TEST(EnvDumps, CleanDumpFolderKeepsFiveNewest) {
  TestTempDir dir;
  ScopedEnv xdg("XDG_DATA_HOME", dir.path().c_str());
  // No Dump folder: nothing happens.
  CleanDumpFolder();

  struct Case {
    int dumps;
    int kept;
  };
  for (const Case c : {Case{3, 3}, Case{5, 5}, Case{7, 5}, Case{12, 5}}) {
    SCOPED_TRACE(c.dumps);
    fs::path dump = dir.path() / "Lumroa" / "Dump";
    fs::remove_all(dump);
    fs::create_directories(dump / "sub.dmp");  // a folder, not a dump
    auto base = fs::file_time_type::clock::now() - 1h;
    for (int i = 0; i < c.dumps; ++i) {
      // Newest first by number: dump0 is the newest.
      fs::path p = dump / ("dump" + std::to_string(i) + ".dmp");
      std::ofstream(p) << i;
      fs::last_write_time(p, base - std::chrono::minutes(i));
    }
    std::ofstream(dump / "notes.txt") << "x";
    fs::last_write_time(dump / "notes.txt", base - 10h);
    CleanDumpFolder();
    for (int i = 0; i < c.dumps; ++i) {
      EXPECT_EQ(fs::exists(dump / ("dump" + std::to_string(i) + ".dmp")), i < c.kept) << i;
    }
    EXPECT_TRUE(fs::exists(dump / "notes.txt"));
    EXPECT_TRUE(fs::exists(dump / "sub.dmp"));
  }
}

TEST(EnvNet, LocalIpAddressIsDottedOrEmpty) {
  std::string ip = GetLocalIpAddress();
  if (!ip.empty()) {
    in_addr parsed{};
    EXPECT_EQ(inet_pton(AF_INET, ip.c_str(), &parsed), 1) << ip;
  }
}

}  // namespace
