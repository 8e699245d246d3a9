/*
 * Replaces small files as a whole and finds the user's base folders. New bytes go to a ".tmp" file
 * beside the target, which is closed, flushed and renamed over it, and then the folder is flushed.
 * That order means a crash leaves either the old or the new content under the final name.
 */
#include "core/setting_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace {

bool SyncPath(const fs::path& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  ::close(fd);
  return rc == 0;
}

// write may take fewer bytes than asked: if 60 of 100 go out, the next round starts at data + 60
// with 40 left. An interrupted call is repeated with nothing skipped.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool CommitTempFile(const fs::path& tmpPath, const fs::path& finalPath) {
  if (!SyncPath(tmpPath, O_RDONLY)) return false;
  std::error_code ec;
  fs::rename(tmpPath, finalPath, ec);
  if (ec) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ec.clear();
    fs::rename(tmpPath, finalPath, ec);
    if (ec) return false;
  }
  // The rename itself must survive a crash too.
  fs::path folder = finalPath.parent_path();
  // A bare file name has no parent path, so "." stands for its folder. The result is ignored
  // because the rename is already done, and false would promise an untouched finalPath.
  SyncPath(folder.empty() ? fs::path(".") : folder, O_RDONLY | O_DIRECTORY);
  return true;
}

bool WriteFileDurably(const fs::path& finalPath, const std::string& bytes, fs::perms mode) {
  fs::path tmp = finalPath;
  tmp += ".tmp";
  const mode_t bits = static_cast<mode_t>(mode & fs::perms::mask);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, bits);
  if (fd < 0) return false;
  // The mode exactly, before the first byte: the umask, or a temporary file
  // left by an earlier run, could make it wider.
  bool ok = ::fchmod(fd, bits) == 0 && WriteAll(fd, bytes.data(), bytes.size());
  // close can report a delayed write error, so it counts as a failure before anything is renamed.
  if (::close(fd) != 0) ok = false;
  if (ok) ok = CommitTempFile(tmp, finalPath);
  if (!ok) {
    std::error_code ec;
    fs::remove(tmp, ec);
  }
  return ok;
}

fs::path GetUserHomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return fs::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  // A user without an entry gives return value 0 and a null found, hence both checks.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/')
    return fs::path(found->pw_dir);
  return {};
}

fs::path GetUserConfigFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return fs::path(config);
  fs::path home = GetUserHomeFolder();
  if (home.empty()) return {};
  return home / ".config";
}
