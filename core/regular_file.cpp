/*
 * Opens, reads, classifies and unlinks paths by the file type that the stat calls report.
 * OpenRegularFile checks the type on the open descriptor, and ReadRegularFile builds on it. The
 * other functions look only at the path with lstat, so a link is seen as itself until
 * NonRegularKind follows it.
 */
#include "core/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/pathutil.h"

int OpenRegularFile(const std::wstring& path, int flags, int& error) {
  error = 0;
  const int fd = ::open(ToFsPath(path).c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // Saved before the stat below can overwrite errno; a dangling link fails that stat and keeps
    // the error of the open.
    error = errno;
    // A socket is refused by the open itself, a folder opened for writing.
    struct stat st {};
    if (::stat(ToFsPath(path).c_str(), &st) == 0 && !S_ISREG(st.st_mode)) error = kNotRegularFile;
    return -1;
  }
  struct stat st {};
  // Judges the opened file itself, so a path replaced since the open cannot change the answer.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = kNotRegularFile;
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

const char* NonRegularKind(const std::wstring& path) {
  const std::string native = ToFsPath(path).string();
  struct stat st {};
  if (::lstat(native.c_str(), &st) != 0) return nullptr;
  // On success stat refills st with the link's target, which the tests below then judge.
  if (S_ISLNK(st.st_mode) && ::stat(native.c_str(), &st) != 0) return "a dangling link";
  if (S_ISREG(st.st_mode)) return nullptr;
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return "a device";
}

bool ReadRegularFile(const std::wstring& path, int flags, std::size_t maxBytes, std::vector<char>& bytes) {
  bytes.clear();
  int error = 0;
  const int fd = OpenRegularFile(path, flags, error);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) == 0) bytes.reserve(std::min(static_cast<std::size_t>(st.st_size), maxBytes));
  bool ok = true;
  char block[65536];
  while (bytes.size() < maxBytes) {
    // With maxBytes 100000 and full reads, the first asks for 65536 bytes and the second for
    // 34464.
    const ssize_t n = ::read(fd, block, std::min(sizeof block, maxBytes - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    bytes.insert(bytes.end(), block, block + n);
  }
  ::close(fd);
  if (!ok) bytes.clear();
  return ok;
}

bool IsRegularFileAt(const std::wstring& path) {
  struct stat st {};
  return !path.empty() && ::lstat(ToFsPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ClearSpecialFileAt(const std::wstring& path) {
  const std::string native = ToFsPath(path).string();
  struct stat st {};
  if (::lstat(native.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return true;
  if (S_ISDIR(st.st_mode)) return false;
  // A name that vanished since the lstat counts as freed.
  return ::unlink(native.c_str()) == 0 || errno == ENOENT;
}
