// The uninstaller's finishing actions (see finish_actions.h).
#include "remover/finish_actions.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "core/env.h"
#include "core/log.h"
#include "core/strutil.h"
#include "platform/registry.h"
#include "platform/win/win.h"
#include "remover/uninst_list.h"

// Carries out the closing steps of an uninstall: deleting the user's data and temporary folders,
// offering a restart, and removing the program itself. Root folders come from the environment or a
// fallback and pass through UsableRoot, whose empty result makes the deleting functions do
// nothing. RemoveUserData sends its folders through DeleteUserEntry, which tries the trash first
// and falls back to RemoveOwnTree. RemoveSelf takes another path: it writes a shell script that
// deletes the executable and the emptied folders after a short delay, and starts that script in a
// separate session.
extern char** environ;

#ifndef LUMORA_PROGRAM_DIR
#define LUMORA_PROGRAM_DIR "lib/lumora"
#endif

namespace remover {

namespace {

// Deeper trees than this are left where they are rather than risk the stack.
constexpr int kMaxTreeDepth = 256;
// registry.dll0 ... registry.dll999
constexpr int kMaxLibraryNames = 1000;

std::mutex g_trashLock;
TrashRunner g_trash;

// Needs at least one string in argv, because args[0] names the program looked up in PATH. The
// result is true only for a normal exit with status 0; a child ended by a signal counts as failed.
bool RunAndWait(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // A signal can interrupt the wait while the child still runs, so only other errors give up.
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A relative or missing HOME falls through to the password database; an empty result means no
// absolute home was found.
std::string HomeOfUser() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') return pw->pw_dir;
  return std::string();
}

bool OwnedByUser(const struct stat& st) { return st.st_uid == geteuid(); }

// Removes what the user owns inside the folder `name` of dirFd, then the
// folder itself when it is empty.
bool RemoveTreeAt(int dirFd, const char* name, int depth) {
  // The top folder has depth 0. A refused subtree stays in place, so the folders above it stay
  // too, as they are not empty.
  if (depth > kMaxTreeDepth) return false;
  // O_NOFOLLOW together with O_DIRECTORY makes the open fail if the name was swapped for a link
  // after the caller examined it.
  const int fd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    // fdopendir takes over the descriptor only when it succeeds; after that closedir closes it, so
    // fd must not be closed separately.
    close(fd);
    return false;
  }
  // One failed entry doesn't stop the loop: the rest is still removed, and the failure only shows
  // in the result.
  bool whole = true;
  while (dirent* e = readdir(dir)) {
    const std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    struct stat st{};
    if (fstatat(fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      whole = false;
      continue;
    }
    if (!OwnedByUser(st)) {
      whole = false;
      continue;
    }
    // A link is never followed: S_ISDIR is false for it and it is unlinked.
    const bool gone = S_ISDIR(st.st_mode) ? RemoveTreeAt(fd, entry.c_str(), depth + 1)
                                          : unlinkat(fd, entry.c_str(), 0) == 0;
    if (!gone) whole = false;
  }
  closedir(dir);
  return unlinkat(dirFd, name, AT_REMOVEDIR) == 0 && whole;
}

// The fixed names the uninstaller removes: one path level, no tricks.
bool PlainName(const std::string& name) {
  // The name is appended to a root folder, so a slash or ".." would reach outside that root.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// "LumoraTemp-" and the six letters or digits mkdtemp puts after it.
bool FreshTempFolderName(const std::string& name) {
  const std::string prefix = "LumoraTemp-";
  // The prefix has 11 characters, so only names of 17 get through: "LumoraTemp-a1B2c3" passes and
  // "LumoraTemp-a1B2c" does not.
  if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (size_t i = prefix.size(); i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// The picture caches the client made in the temporary folder when the
// shared LumoraTemp there was not its own: the user's own real folders.
std::vector<std::string> FreshTempFolders(const std::string& root) {
  // Names are collected here and deleted by the caller afterwards, so the folder isn't changed by
  // it while readdir walks through it.
  std::vector<std::string> names;
  DIR* dir = root.empty() ? nullptr : opendir(root.c_str());
  if (!dir) return names;
  while (dirent* e = readdir(dir)) {
    struct stat st{};
    if (FreshTempFolderName(e->d_name) && fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode) && OwnedByUser(st))
      names.emplace_back(e->d_name);
  }
  closedir(dir);
  return names;
}

// The fallback serves only unset, empty or relative values. An absolute value that names no
// existing folder gives an empty root instead, so nothing is deleted in a place the user did not
// configure.
std::string ConfiguredRoot(const char* variable, const std::string& fallback) {
  const char* value = std::getenv(variable);
  // Unset, empty or relative values are not usable, as everywhere else.
  if (value && value[0] == '/') return UsableRoot(value);
  return fallback.empty() ? std::string() : UsableRoot(fallback);
}

}  // namespace

// Returns the folder without trailing slashes, so "/home/u//" becomes "/home/u", or an empty
// string when it is relative, the file system root, or not an existing folder.
std::string UsableRoot(const std::string& folder) {
  if (folder.empty() || folder[0] != '/') return std::string();
  std::string f = folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  if (f.find_first_not_of('/') == std::string::npos) return std::string();  // "/" and "//"
  struct stat st{};
  // stat follows links, so a root that is itself a link to a folder is accepted, unlike the
  // entries beneath it.
  if (stat(f.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string();
  return f;
}

std::string ResolveDataRoot() {
  const std::string home = HomeOfUser();
  return ConfiguredRoot("XDG_DATA_HOME", home.empty() ? std::string() : home + "/.local/share");
}

std::string ResolveTempRoot() { return ConfiguredRoot("TMPDIR", "/tmp"); }

std::string ResolveCacheRoot() {
  const std::string home = HomeOfUser();
  return ConfiguredRoot("XDG_CACHE_HOME", home.empty() ? std::string() : home + "/.cache");
}

bool RemoveOwnTree(const std::string& root, const std::string& name) {
  const std::string base = UsableRoot(root);
  if (base.empty() || !PlainName(name)) return false;
  const int rootFd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0) return false;
  bool gone = false;
  struct stat st{};
  if (fstatat(rootFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    // An entry that is already missing counts as removed, so a repeated uninstall still succeeds.
    gone = errno == ENOENT;
  } else if (OwnedByUser(st)) {
    gone = S_ISDIR(st.st_mode) ? RemoveTreeAt(rootFd, name.c_str(), 0) : unlinkat(rootFd, name.c_str(), 0) == 0;
  }
  close(rootFd);
  return gone;
}

bool DeleteUserEntry(const std::string& root, const std::string& name) {
  const std::string base = UsableRoot(root);
  if (base.empty() || !PlainName(name)) return false;
  const std::string path = base + "/" + name;
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!OwnedByUser(st)) {
    LogInfo(L"uninstall: %ls belongs to another user and stays\n", Utf8ToWide(path).c_str());
    return false;
  }
  // Only a real folder of ours goes to the trash; links and files are
  // removed where they are.
  if (S_ISDIR(st.st_mode) && MoveToTrash(path)) {
    // A reported success is checked against the disk; if the folder is still there, it is deleted
    // for good below.
    struct stat after{};
    if (lstat(path.c_str(), &after) != 0 && errno == ENOENT) return true;
  }
  return RemoveOwnTree(base, name);
}

void SetTrashRunner(TrashRunner runner) {
  std::lock_guard<std::mutex> lock(g_trashLock);
  g_trash = std::move(runner);
}

bool MoveToTrash(const std::string& path) {
  TrashRunner runner;
  {
    std::lock_guard<std::mutex> lock(g_trashLock);
    runner = g_trash;
  }
  if (runner) return runner(path);
  return RunAndWait({"gio", "trash", "--", path});
}

// Results are ignored on purpose of independence: a folder that can't be removed, or an empty
// root, doesn't keep the later steps from running.
void RemoveUserData() {
  const std::string temp = ResolveTempRoot();
  DeleteUserEntry(temp, "LumoraTemp");
  for (const std::string& name : FreshTempFolders(temp)) DeleteUserEntry(temp, name);
  DeleteUserEntry(ResolveCacheRoot(), "LumoraTemp");
  DeleteUserEntry(ResolveDataRoot(), WideToUtf8(GetAppFolderName()));
  plat::HKEY software = nullptr;
  if (plat::RegOpenKeyExW(plat::HKEY_CURRENT_USER, L"Software", 0, plat::KEY_SET_VALUE, &software) == 0) {
    // A key with subkeys stays.
    plat::RegDeleteKeyW(software, L"home_orvane");
    plat::RegCloseKey(software);
  }
}

void UnpinFromTaskbar() { LogInfo(L"uninstall: no taskbar pin to remove on this system\n"); }

std::wstring RestartPromptText(const std::wstring& versionText) {
  return L"你的系统需要重启，以便卸载“Lumora " + versionText + L"”。现在要重新启动吗？";
}

bool RequestReboot() { return LaunchProgram({"systemctl", "reboot"}); }

bool ShowRestartPrompt(const std::wstring& versionText) {
  const std::wstring text = RestartPromptText(versionText);
  // The second button, No, is the default, so pressing Enter by habit doesn't restart the machine.
  const int answer = plat::MessageBoxW(nullptr, text.c_str(), L"",
                                       plat::MB_YESNO | plat::MB_ICONINFORMATION | plat::MB_DEFBUTTON2);
  return answer == plat::IDYES && RequestReboot();
}

void RemoveSiblingLibrary(const std::string& folder) {
  const std::string base = UsableRoot(folder);
  if (base.empty()) return;
  const std::string library = base + "/registry.dll";
  struct stat st{};
  if (lstat(library.c_str(), &st) != 0) return;  // our build ships none
  for (int i = 0; i < kMaxLibraryNames; ++i) {
    const std::string moved = library + std::to_string(i);
    struct stat other{};
    // Only a name known to be free is used, since rename would replace an existing file. With
    // registry.dll0 present and registry.dll1 missing, the library becomes registry.dll1 and is
    // then unlinked.
    if (lstat(moved.c_str(), &other) == 0 || errno != ENOENT) continue;
    if (rename(library.c_str(), moved.c_str()) == 0) unlink(moved.c_str());
    return;
  }
}

// Inside single quotes the shell takes everything literally except the quote itself, which is
// closed, escaped and reopened: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// The order matters: the sleep gives the uninstaller time to exit, and the files, including the
// script itself, go before the folders, because rmdir needs them empty. The folders must arrive
// deepest first.
std::string UninstScriptText(const std::string& program, const std::string& script,
                             const std::vector<std::string>& folders) {
  std::string text = "#!/bin/sh\n"
                     "sleep 2\n"
                     "rm -f -- " + ShellQuote(program) + "\n";
  if (!folders.empty()) {
    // Keeps the slash, so "/a/b/prog" gives "/a/b/uninst.list". Without folders to remove, the
    // list file is left alone.
    const std::string list = program.substr(0, program.rfind('/') + 1) + "uninst.list";
    text += "rm -f -- " + ShellQuote(list) + "\n";
  }
  text += "rm -f -- " + ShellQuote(script) + "\n";
  // Only empty folders go: rmdir leaves anything else, and a link, alone.
  for (const std::string& f : folders) text += "rmdir -- " + ShellQuote(f) + " 2>/dev/null || true\n";
  return text;
}

std::vector<std::string> FoldersLeftByUninst(const std::string& folder) {
  std::ifstream in(folder + "/uninst.list", std::ios::binary);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::string> folders;
  const std::string root = InstallRootOf(folder, LUMORA_PROGRAM_DIR);
  for (const std::string& f : ParseUninstList(text.str(), nullptr).folders) {
    std::string why;
    if (LiesUnderRoot(root, f, &why)) folders.push_back(f);
    else LogInfo(L"uninstall: %ls stays: %ls\n", Utf8ToWide(f).c_str(), Utf8ToWide(why).c_str());
  }
  // A parent can be empty only once its children are gone, so "/a/b/c" has to come before "/a/b".
  SortDeepestFirst(folders);
  return folders;
}

std::string WriteUninstScript(const std::string& folder, const std::string& program,
                              const std::vector<std::string>& folders) {
  const std::string base = UsableRoot(folder);
  if (base.empty() || program.empty() || program[0] != '/') return std::string();
  const std::string script = base + "/Uninst.sh";
  unlink(script.c_str());  // an old one (or a link put there) goes first
  // O_EXCL refuses any file that appears between the unlink and this call, so the script is always
  // written to a newly created file; 0700 keeps it to its owner.
  const int fd = open(script.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return std::string();
  const std::string text = UninstScriptText(program, script, folders);
  size_t done = 0;
  // write may accept only part of the text, so the loop continues from the count done so far.
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // Some write errors surface only at close. An incomplete script is deleted and an empty path
  // returned, so RemoveSelf never starts it.
  const bool ok = close(fd) == 0 && done == text.size();
  if (!ok) {
    unlink(script.c_str());
    return std::string();
  }
  return script;
}

void RemoveSelf(const std::string& program) {
  const size_t slash = program.rfind('/');
  if (program.empty() || program[0] != '/' || slash == std::string::npos) return;
  // For "/prog" the folder is "/", which UsableRoot rejects, so no script is written and nothing
  // is launched.
  const std::string folder = slash == 0 ? std::string("/") : program.substr(0, slash);
  RemoveSiblingLibrary(folder);
  // The folder list is read now and its paths are written into the script, which later deletes the
  // list file itself.
  const std::string script = WriteUninstScript(folder, program, FoldersLeftByUninst(folder));
  if (script.empty()) return;
  // A session of its own, so the script outlives the uninstaller.
  LaunchProgram({"setsid", "/bin/sh", script});
}

}  // namespace remover
