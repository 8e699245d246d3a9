#include "core/env.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <pwd.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/cipher.h"
#include "core/digest.h"
#include "core/log.h"
#include "core/log_mask.h"
#include "core/pathutil.h"
#include "core/private_file.h"
#include "core/strutil.h"
#include "core/xmlconfig.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const wchar_t kAppFolderName[] = L"Lumroa";
const wchar_t kCrashDumpFolder[] = L"lumora/Dump";
const wchar_t kTempFolderName[] = L"LumoraTemp";
const wchar_t kDefaultCheckUrl[] = L"https://www.lumora.cloud/";

std::wstring FolderWithSlash(std::wstring path, bool trailingSlash) {
  if (path.empty()) return path;
  if (trailingSlash && path.back() != L'/') path += L'/';
  if (!trailingSlash && path.size() > 1 && path.back() == L'/') path.pop_back();
  return path;
}

std::wstring HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return Utf8ToWide(home);
  struct passwd pw;
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/') {
    return Utf8ToWide(found->pw_dir);
  }
  return {};
}

// --- process-wide values -----------------------------------------------------

std::mutex g_idsLock;
std::wstring g_curFamilyId;
std::wstring g_curCorpId;
std::map<std::wstring, int64_t> g_corpMaxFileSize;

// --- host caches -------------------------------------------------------------

struct HostCache {
  std::mutex lock;
  std::map<std::wstring, std::string> values;  // key -> UTF-8 value
  std::wstring checkUrl;
  std::string channelId;
};

// Never destroyed: background senders may still ask for a host while the
// process exits.
HostCache& Hosts() {
  static auto* cache = new HostCache;
  return *cache;
}

const wchar_t kHostsFile[] = L"pageservcfg.xml";

// Reads one pageservcfg.xml key the first time it is found; a missing key
// stays uncached so a later call reads the file again. Held under the lock so
// that threads asking at the same time read the file once. A key that is
// missing or not an http or https address gives "" and an ERROR line that
// names the file and the key: the request that needed it fails before any
// network use.
std::string CachedHost(const wchar_t* key) {
  HostCache& cache = Hosts();
  std::lock_guard<std::mutex> lock(cache.lock);
  auto it = cache.values.find(key);
  if (it != cache.values.end()) return it->second;
  std::wstring value;
  bool found = GetXmlConfigString(value, key, kHostsFile, L"link") && !value.empty();
  std::string utf8 = WideToUtf8(value);
  if (!found) {
    std::error_code ec;
    bool exists = fs::is_regular_file(ToFsPath(GetConfigDirectory(true) + kHostsFile), ec);
    LogError(L"%ls: host key \"%ls\" is missing (%ls)\n", kHostsFile, key,
             exists ? L"not in the file, or the file cannot be read" : L"the file does not exist");
    return {};
  }
  if (!IsServiceAddress(utf8)) {
    LogError(L"%ls: host key \"%ls\" is not an http or https address: \"%ls\"\n", kHostsFile, key,
             LoggedUrl(value).c_str());
    return {};
  }
  cache.values.emplace(key, utf8);
  return utf8;
}

std::mutex g_launcherLock;
ProgramLauncher g_launcher;

// Starts the program; its end (whether it exited with 0) goes to `ended` on
// a thread of its own, which also reaps it so it does not linger as a zombie.
// With `quiet` its output goes to /dev/null (its errors still show).
bool SpawnDetached(const std::vector<std::string>& argv, std::function<void(bool)> ended = {}, bool quiet = false) {
  if (argv.empty() || argv[0].empty()) return false;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  std::thread([pid, ended = std::move(ended)] {
    int status = 0;
    pid_t got = 0;
    while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (ended) ended(got == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }).detach();
  return true;
}

// --- programs run under a bound ----------------------------------------------

// Each one leads a process group of its own, so that killing it takes what
// it started too. Listed from its start until its waiter takes it off, just
// before reaping it: a listed leader is unreaped, so its group id is still
// ours to kill. Never destroyed: waiters may finish while the process exits.
struct BoundedPrograms {
  std::mutex lock;
  std::condition_variable gone;
  std::map<pid_t, bool> live;  // leader -> killed at shut-down (its end goes unreported)
  // Set by EndBoundedPrograms: a start asked for later would outlive it.
  bool shutDown = false;
};

BoundedPrograms& Bounded() {
  static auto* programs = [] {
    auto* made = new BoundedPrograms;
    // A library's atexit handler also runs when the library is unloaded.
    std::atexit(EndBoundedPrograms);
    return made;
  }();
  return *programs;
}

std::atomic<int64_t> g_fileManagerCallBoundMs{0};

// Where execvp would look for the program, in its order.
std::vector<std::string> ProgramCandidates(const std::string& name) {
  if (name.find('/') != std::string::npos) return {name};
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/bin:/usr/bin";
  std::vector<std::string> found;
  size_t start = 0;
  for (;;) {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    found.push_back(dir.empty() ? name : dir + "/" + name);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return found;
}

// Everything the child needs, made before the fork: after it, in a process of
// many threads, the child may only make plain system calls.
struct BoundedStart {
  std::vector<std::string> argv;
  std::vector<std::string> candidates;
  std::vector<std::string> env;
  bool quiet = false;
};

constexpr pid_t kRefusedAtShutDown = -2;

// Forks and runs the program, listed as live; -1 when it cannot start,
// kRefusedAtShutDown once EndBoundedPrograms has run. Runs on the thread
// that waits for it: the death signal set in the child fires when the
// thread that forked it ends, and that thread ends only once the child is
// reaped, or with the whole process.
pid_t StartBounded(const BoundedStart& start) {
  std::vector<char*> args;
  for (const std::string& a : start.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : start.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return -1;
  const int devNull = start.quiet ? ::open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
  const pid_t parent = ::getpid();
  BoundedPrograms& programs = Bounded();
  pid_t pid = -1;
  {
    // Listed before a shut-down can look, and never started after it: none
    // escapes its kill.
    std::lock_guard<std::mutex> hold(programs.lock);
    if (programs.shutDown) {
      ::close(report[0]);
      ::close(report[1]);
      if (devNull >= 0) ::close(devNull);
      return kRefusedAtShutDown;
    }
    pid = ::fork();
    if (pid == 0) {
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      ::setpgid(0, 0);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      // The parent may have died before the signal was set.
      if (::getppid() != parent) ::_exit(127);
      if (devNull >= 0) ::dup2(devNull, STDOUT_FILENO);
      int error = ENOENT;
      for (const std::string& candidate : start.candidates) {
        ::execve(candidate.c_str(), args.data(), envp.data());
        if (errno != ENOENT && errno != ENOTDIR) error = errno;
      }
      while (::write(report[1], &error, sizeof error) < 0 && errno == EINTR) {
      }
      ::_exit(127);
    }
    if (pid > 0) {
      // The child makes its group too; whichever call comes first makes it,
      // so the group exists before the lock is let go and a kill of it at
      // shut-down cannot miss the child, however late the child runs.
      ::setpgid(pid, pid);
      programs.live.emplace(pid, false);
    }
  }
  ::close(report[1]);
  if (devNull >= 0) ::close(devNull);
  if (pid < 0) {
    ::close(report[0]);
    return -1;
  }
  // Nothing comes through once the program runs: the pipe closes on exec.
  int error = 0;
  ssize_t got = 0;
  while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (got <= 0) return pid;
  {
    std::lock_guard<std::mutex> hold(programs.lock);
    programs.live.erase(pid);
    programs.gone.notify_all();
  }
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return -1;
}

// True when the child ended before the deadline; it is left unreaped.
bool WaitForEnd(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    siginfo_t info{};
    const int rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    // ECHILD: gone already, reaped by the system when SIGCHLD is ignored.
    if ((rc == 0 && info.si_pid == pid) || (rc < 0 && errno == ECHILD)) {
      if (pidFd >= 0) ::close(pidFd);
      return true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    if (pidFd >= 0) {
      pollfd ready{pidFd, POLLIN, 0};
      ::poll(&ready, 1, static_cast<int>(std::min<int64_t>(left, 60000)));
    } else {
      // A kernel without process descriptors: look again shortly.
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(left, 20)));
    }
  }
  if (pidFd >= 0) ::close(pidFd);
  return false;
}

// Starts the program on a thread of its own and hands its end to `ended` on
// that thread: true when it exited with 0 within `bound`. One still running
// then is killed with its group and counts as failed.
void RunBounded(const std::vector<std::string>& argv, std::chrono::milliseconds bound, bool quiet,
                std::function<void(bool ok)> ended) {
  BoundedStart start;
  start.argv = argv;
  start.quiet = quiet;
  if (!argv.empty() && !argv[0].empty()) start.candidates = ProgramCandidates(argv[0]);
  for (char** e = environ; *e; ++e) start.env.emplace_back(*e);
  std::thread([start = std::move(start), bound, ended = std::move(ended)] {
    const std::wstring name = Utf8ToWide(start.argv.empty() ? std::string() : start.argv[0]);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    const pid_t pid = start.candidates.empty() ? -1 : StartBounded(start);
    if (pid == kRefusedAtShutDown) {
      LogInfo(L"%ls not started: shutting down\n", name.c_str());
      if (ended) ended(false);
      return;
    }
    if (pid < 0) {
      LogError(L"cannot start %ls\n", name.c_str());
      if (ended) ended(false);
      return;
    }
    const bool inTime = WaitForEnd(pid, deadline);
    bool killedAtShutdown = false;
    BoundedPrograms& programs = Bounded();
    {
      std::lock_guard<std::mutex> hold(programs.lock);
      auto it = programs.live.find(pid);
      killedAtShutdown = it->second;
      if (!inTime && !killedAtShutdown) ::kill(-pid, SIGKILL);
      programs.live.erase(it);
      programs.gone.notify_all();
    }
    int status = 0;
    pid_t got = 0;
    while ((got = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (killedAtShutdown) return;
    if (!inTime) {
      LogInfo(L"%ls did not end within %lld ms; killed it\n", name.c_str(), static_cast<long long>(bound.count()));
    }
    if (ended) ended(inTime && got == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }).detach();
}

}  // namespace

void SetFileManagerCallBound(std::chrono::milliseconds bound) { g_fileManagerCallBoundMs = bound.count(); }

void EndBoundedPrograms() {
  BoundedPrograms& programs = Bounded();
  std::unique_lock<std::mutex> hold(programs.lock);
  programs.shutDown = true;
  for (auto& [pid, killed] : programs.live) {
    ::kill(-pid, SIGKILL);
    killed = true;
  }
  // Their waiters reap them at once; none is left a zombie of a library
  // being unloaded.
  programs.gone.wait_for(hold, std::chrono::seconds(2), [&] { return programs.live.empty(); });
}

// --- folders -------------------------------------------------------------------

std::wstring GetAppFolderName() { return kAppFolderName; }

std::wstring GetUserAppDataRoot(bool trailingSlash) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::wstring root;
  // A relative XDG path is invalid and ignored.
  if (xdg && xdg[0] == '/') {
    root = Utf8ToWide(xdg);
  } else {
    std::wstring home = HomeFolder();
    if (!home.empty()) root = FolderWithSlash(home, true) + L".local/share";
  }
  return FolderWithSlash(root, trailingSlash);
}

std::wstring GetAppDataFolder(bool trailingSlash) {
  std::wstring root = GetUserAppDataRoot(true);
  if (root.empty()) return {};
  return FolderWithSlash(root + kAppFolderName, trailingSlash);
}

std::wstring GetDataFolder(bool trailingSlash) { return GetAppDataFolder(trailingSlash); }

std::wstring GetLogFilePrefix() { return GetAppFolderName() + L"_"; }

std::wstring GetCrashDumpFolder(bool trailingSlash) {
  std::wstring root = GetUserAppDataRoot(true);
  if (root.empty()) return {};
  return FolderWithSlash(root + kCrashDumpFolder, trailingSlash);
}

std::wstring GetLumoraTempFolder(bool trailingSlash) {
  std::wstring temp = GetTempDirectory(true);
  if (temp.empty()) return {};
  return FolderWithSlash(temp + kTempFolderName, trailingSlash);
}

std::wstring GetUserCacheRoot(bool trailingSlash) {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  // A relative XDG path is invalid and ignored.
  if (xdg && xdg[0] == '/') return FolderWithSlash(Utf8ToWide(xdg), trailingSlash);
  const std::wstring home = HomeFolder();
  if (home.empty()) return {};
  return FolderWithSlash(FolderWithSlash(home, true) + L".cache", trailingSlash);
}

std::wstring OpenLumoraTempFolder(bool trailingSlash) {
  static std::mutex mu;
  static fs::path fresh;  // made once, when no other place would do
  std::lock_guard<std::mutex> lock(mu);
  std::vector<fs::path> places;
  const std::wstring preferred = GetLumoraTempFolder(false);
  if (!preferred.empty()) places.push_back(ToFsPath(preferred));
  const std::wstring cache = GetUserCacheRoot(true);
  if (!cache.empty()) places.push_back(ToFsPath(cache + kTempFolderName));
  if (!fresh.empty()) places.push_back(fresh);
  const fs::path chosen = ChoosePrivateFolder(kTempFolderName, places, [] {
    fresh = MakeFreshPrivateFolder(ToFsPath(GetTempDirectory(false)), WideToUtf8(kTempFolderName) + "-");
    return fresh;
  });
  return chosen.empty() ? std::wstring() : FolderWithSlash(FromFsPath(chosen), trailingSlash);
}

void NarrowUserFolders() {
  std::wstring root = GetUserAppDataRoot(true);
  if (!root.empty()) {
    NarrowPrivateTree(ToFsPath(root + kAppFolderName));
    // The dump folder's own parent ("lumora") is ours too.
    NarrowPrivateTree(ToFsPath(GetCrashDumpFolder(false)).parent_path());
  }
  std::wstring temp = GetLumoraTempFolder(false);
  if (!temp.empty()) NarrowPrivateTree(ToFsPath(temp));
}

// --- ids and limits ------------------------------------------------------------

void SetCurFamilyId(const std::wstring& id) {
  std::lock_guard<std::mutex> lock(g_idsLock);
  g_curFamilyId = id;
}

std::wstring GetCurFamilyId() {
  std::lock_guard<std::mutex> lock(g_idsLock);
  return g_curFamilyId;
}

void SetCurCorpId(const std::wstring& id) {
  std::lock_guard<std::mutex> lock(g_idsLock);
  g_curCorpId = id;
}

std::wstring GetCurCorpId() {
  std::lock_guard<std::mutex> lock(g_idsLock);
  return g_curCorpId;
}

void SetCorpMaxFileSize(const std::wstring& corpId, int64_t size) {
  if (corpId.empty() || size == 0) return;
  std::lock_guard<std::mutex> lock(g_idsLock);
  g_corpMaxFileSize[corpId] = size;
}

int64_t GetCurCorpMaxFileSize() {
  std::lock_guard<std::mutex> lock(g_idsLock);
  if (g_curCorpId.empty()) return kDefaultCorpMaxFileSize;
  auto it = g_corpMaxFileSize.find(g_curCorpId);
  return it == g_corpMaxFileSize.end() ? kDefaultCorpMaxFileSize : it->second;
}

std::map<std::wstring, int64_t> GetCorpMaxFileSizeMap() {
  std::lock_guard<std::mutex> lock(g_idsLock);
  return g_corpMaxFileSize;
}

void ClearCorpMaxFileSizeMap() {
  std::lock_guard<std::mutex> lock(g_idsLock);
  g_corpMaxFileSize.clear();
}

// --- hosts -----------------------------------------------------------------------

bool IsServiceAddress(const std::string& url) {
  std::string lower;
  for (char c : url.substr(0, 8)) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  size_t rest = lower.rfind("https://", 0) == 0 ? 8 : lower.rfind("http://", 0) == 0 ? 7 : 0;
  // Something of a host must follow the scheme.
  return rest != 0 && url.size() > rest && url[rest] != '/' && url[rest] != '?' && url[rest] != '#' &&
         url.find_first_of(" \t\r\n") == std::string::npos;
}

std::string GetApiHost() { return CachedHost(L"api_host"); }
std::string GetApiKorvHost() { return CachedHost(L"api_Korv_host"); }
std::string GetOrvaneApiHost() { return CachedHost(L"orvane_api_host"); }
std::string GetOrvaneApiSslHost() { return CachedHost(L"orvane_api_ssl_host"); }
std::string GetApiTransferHost() { return CachedHost(L"api_transfer_host"); }

const wchar_t* GetDefaultCheckUrl() { return kDefaultCheckUrl; }

std::wstring GetCheckUrl() {
  HostCache& cache = Hosts();
  std::lock_guard<std::mutex> lock(cache.lock);
  if (cache.checkUrl.empty()) {
    std::wstring value;
    if (!GetXmlConfigString(value, L"check_url", L"pageservcfg.xml", L"link") || value.empty()) {
      value = kDefaultCheckUrl;
    }
    cache.checkUrl = value;
  }
  return cache.checkUrl;
}

std::string GetChannelId() {
  HostCache& cache = Hosts();
  std::lock_guard<std::mutex> lock(cache.lock);
  if (cache.channelId.empty()) {
    std::wstring value;
    if (GetXmlConfigString(value, L"channel", L"channel.xml", L"channelID")) cache.channelId = WideToUtf8(value);
  }
  return cache.channelId;
}

void ResetServiceHostCache() {
  HostCache& cache = Hosts();
  std::lock_guard<std::mutex> lock(cache.lock);
  cache.values.clear();
  cache.checkUrl.clear();
  cache.channelId.clear();
}

// --- signatures ------------------------------------------------------------------

namespace {
std::string ToUpper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}
}  // namespace

std::string MakeAppSignature(const std::string& appKey, const std::string& secret, const std::string& operate,
                             const std::string& requestUri, const std::string& timestamp) {
  if (appKey.empty() || secret.empty()) return {};
  std::string text =
      "AppKey=" + appKey + "&Operate=" + operate + "&RequestURI=" + requestUri + "&Timestamp=" + timestamp;
  return HmacSha1Hex(secret, text);
}

std::string EncryptParamsHex(const std::map<std::string, std::string>& params, const std::string& key) {
  std::string joined;
  for (const auto& [name, value] : params) {
    if (!joined.empty()) joined += "&";
    joined += name + "=" + value;
  }
  std::vector<uint8_t> cipher;
  size_t n = XxteaEncrypt(cipher, joined.data(), joined.size(), key.data(), key.size());
  if (n == 0) return joined;
  return ToUpper(BytesToHex(cipher.data(), n));
}

std::string MakeHmacSignatureUpper(const std::string& part1, const std::string& part2, const std::string& part3,
                                   const std::string& part4, const std::string& part5, const std::string& key) {
  return ToUpper(HmacSha1Hex(key, part1 + part2 + part3 + part4 + part5));
}

// --- paths -----------------------------------------------------------------------

int SplitDirAndName(const std::wstring& path, std::wstring& folder, std::wstring& name) {
  if (path == L"/") {
    folder.clear();
    name.clear();
    return 0;
  }
  size_t i = path.rfind(L'/');
  if (i == std::wstring::npos) return -1;
  folder = i == 0 ? std::wstring(L"/") : path.substr(0, i);
  name = path.substr(i + 1);
  return 0;
}

int SplitParentAndName(const std::wstring& path, std::wstring& parent, std::wstring& name) {
  if (path.empty() || path.back() != L'/') return SplitDirAndName(path, parent, name);
  if (path == L"/") {
    parent.clear();
    name.clear();
    return 0;
  }
  size_t last = path.size() - 1;
  size_t i = last == 0 ? std::wstring::npos : path.rfind(L'/', last - 1);
  if (i == std::wstring::npos) return -1;
  parent = i == 0 ? std::wstring(L"/") : path.substr(0, i);
  name = path.substr(i + 1);
  return 0;
}

std::wstring ContainingFolder(const std::wstring& path) {
  std::wstring parent, name;
  SplitParentAndName(path, parent, name);
  return parent.empty() ? std::wstring(L"/") : parent;
}

std::wstring MakeOldCopyName(const std::wstring& path) {
  size_t i = path.rfind(L'/');
  if (i == std::wstring::npos) return {};
  return path.substr(0, i + 1) + L"(" + L"此文件可能是旧的" + L")" + path.substr(i + 1);
}

bool IsAllDigits(const std::wstring& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// --- other -------------------------------------------------------------------------

std::string GetLocalIpAddress() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return {};
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* result = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &result) != 0 || result == nullptr) return {};
  std::string address;
  for (addrinfo* a = result; a; a = a->ai_next) {
    if (a->ai_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    auto* in = reinterpret_cast<sockaddr_in*>(a->ai_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) {
      address = text;
      break;
    }
  }
  freeaddrinfo(result);
  return address;
}

bool LaunchProgram(const std::vector<std::string>& argv) {
  ProgramLauncher launcher;
  {
    std::lock_guard<std::mutex> lock(g_launcherLock);
    launcher = g_launcher;
  }
  return launcher ? launcher(argv) : SpawnDetached(argv);
}

void SetProgramLauncher(ProgramLauncher launcher) {
  std::lock_guard<std::mutex> lock(g_launcherLock);
  g_launcher = std::move(launcher);
}

namespace {

// With a bound, the program runs at most that long (RunBounded).
void LaunchThen(const std::vector<std::string>& argv, std::function<void(bool ok)> done, bool quiet,
                std::chrono::milliseconds bound = std::chrono::milliseconds::zero()) {
  ProgramLauncher launcher;
  {
    std::lock_guard<std::mutex> lock(g_launcherLock);
    launcher = g_launcher;
  }
  if (launcher) {
    const bool ok = launcher(argv);
    if (done) done(ok);
    return;
  }
  if (bound > std::chrono::milliseconds::zero()) {
    RunBounded(argv, bound, quiet, std::move(done));
    return;
  }
  auto shared = std::make_shared<std::function<void(bool)>>(std::move(done));
  const bool started = SpawnDetached(
      argv,
      [shared](bool ok) {
        if (*shared) (*shared)(ok);
      },
      quiet);
  if (!started) {
    LogError(L"cannot start %ls\n", Utf8ToWide(argv.empty() ? std::string() : argv[0]).c_str());
    if (*shared) (*shared)(false);
  }
}

// "file://" and the path with every byte but the unreserved ones and "/"
// escaped: no quote or backslash is left to end the bus call's text literal.
std::string FileUriOf(const std::wstring& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : WideToUtf8(path)) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xf];
    }
  }
  return uri;
}

}  // namespace

void LaunchProgramThen(const std::vector<std::string>& argv, std::function<void(bool ok)> done) {
  LaunchThen(argv, std::move(done), false);
}

void ShellOpenFile(const std::wstring& path, std::function<void(bool opened)> done) {
  if (path.empty()) {
    if (done) done(false);
    return;
  }
  const std::string file = WideToUtf8(path);
  LaunchProgramThen({"xdg-open", file}, [file, done = std::move(done)](bool opened) {
    if (!opened) LogError(L"xdg-open could not open %ls\n", Utf8ToWide(file).c_str());
    if (done) done(opened);
  });
}

void ShowInFileManager(const std::wstring& path, std::function<void(bool shown)> done) {
  if (path.empty()) {
    if (done) done(false);
    return;
  }
  const std::wstring folder = ContainingFolder(path);
  const int64_t boundMs = g_fileManagerCallBoundMs.load();
  const std::chrono::milliseconds bound =
      boundMs > 0 ? std::chrono::milliseconds(boundMs) : std::chrono::milliseconds(kFileManagerCallBound);
  // Each value is one argument: no shell ever reads the path. A file
  // manager that does not answer in time counts as none; the bound on the
  // whole run also covers a bus that never answers at all.
  const std::vector<std::string> call = {"gdbus", "call", "--session", "--timeout",
                                         std::to_string(kFileManagerCallBound.count()),
                                         "--dest", "org.freedesktop.FileManager1",
                                         "--object-path", "/org/freedesktop/FileManager1",
                                         "--method", "org.freedesktop.FileManager1.ShowItems",
                                         "['" + FileUriOf(path) + "']", "''"};
  // Its answer, "()", says nothing its exit code does not.
  LaunchThen(
      call,
      [path, folder, done = std::move(done)](bool shown) mutable {
        if (shown) {
          if (done) done(true);
          return;
        }
        LogInfo(L"no file manager showed %ls over the session bus; opening its folder\n", path.c_str());
        ShellOpenFile(folder, std::move(done));
      },
      true, bound);
}

bool ShellOpenUrl(const std::string& url) {
  // Anything else could name a local file or a program for the opener.
  const bool web = url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
  if (!web) return false;
  return LaunchProgram({"xdg-open", url});
}

void LogHttpHeaders(const std::map<std::string, std::string>* headers, bool atDebugLevel) {
  if (!headers) return;
  std::string line = "Headers: ";
  // A logged session key with its signature and date would replay the request.
  // Addresses among the values (Location, Referer) lose their secrets too.
  for (const auto& [name, value] : *headers)
    line += name + ":" +
            (IsSessionSecretName(name) ? MaskValue(value, kKeptSecretChars) : MaskSessionSecrets(value)) + ",";
  line += "\n";
  // The text goes in as an argument, so "%" in it needs no doubling.
  LogPrint(atDebugLevel ? LOG_LEVEL_DEBUG : LOG_LEVEL_INFO, L"%ls", Utf8ToWide(line).c_str());
}

bool IsFullDownloadRequired(const std::map<std::string, std::string>* headers) {
  if (!headers) return true;
  for (const auto& [name, value] : *headers) {
    if (name == "Cache-Control" && value.find("max-age") != std::string::npos) return false;
    if (name == "Accept-Ranges" && value.find("bytes") != std::string::npos) return false;
  }
  return true;
}

void CleanDumpFolder() {
  std::wstring dataFolder = GetDataFolder(true);
  if (dataFolder.empty()) return;
  fs::path folder = ToFsPath(dataFolder + L"Dump");
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return;

  struct Dump {
    fs::path path;
    fs::file_time_type written;
  };
  std::vector<Dump> dumps;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fileError;
    if (!it->is_regular_file(fileError) || it->path().extension() != ".dmp") continue;
    auto written = it->last_write_time(fileError);
    if (fileError) continue;
    dumps.push_back({it->path(), written});
  }
  constexpr size_t kKeep = 5;
  if (dumps.size() <= kKeep) return;
  std::sort(dumps.begin(), dumps.end(), [](const Dump& a, const Dump& b) { return a.written > b.written; });
  for (size_t i = kKeep; i < dumps.size(); ++i) {
    std::error_code removeError;
    fs::remove(dumps[i].path, removeError);
  }
}
