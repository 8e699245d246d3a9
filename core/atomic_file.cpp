/*
 * Replaces and reads small files as a whole. A replacement is written to a temporary file beside
 * the target, flushed, renamed over it, and followed by a flush of the folder. Reading gathers the
 * bytes in a local string and hands them over only after the end of the file is reached, so a
 * failed read leaves the caller's string unchanged.
 */
#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "core/log.h"
#include "core/pathutil.h"
#include "core/private_file.h"
#include "core/regular_file.h"

namespace {

bool WriteAll(int fd, const std::string& content) {
  size_t done = 0;
  while (done < content.size()) {
    // A write may take only part of the data: if 4 of 10 bytes go out, the next round offers the 6
    // from offset 4.
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 counts as failure too, since retrying it could loop forever.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void SyncFolderOf(const std::string& path) {
  std::string folder = path;
  size_t slash = folder.rfind('/');
  // "a" gives ".", "/a" gives "/" and "/x/a" gives "/x".
  folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : folder.substr(0, slash));
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The rename has already happened by now, so a folder that cannot be flushed does not turn the
  // result into a failure.
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool ReplaceFileAtomically(const std::wstring& path, const std::string& content) {
  if (path.empty()) return false;
  const std::string target = ToFsPath(path).string();
  const std::string temp = target + ".tmp";
  // Something else left at the temporary name (a FIFO would block the open,
  // a link would refuse it) goes first; the open never waits either way.
  struct stat st {};
  if (::lstat(temp.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) ::unlink(temp.c_str());
  int fd = OpenPrivateFile(temp, O_TRUNC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  // Checks the opened file itself, because the name may have come to mean something else since
  // lstat.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the final name
  // on incomplete content.
  bool ok = WriteAll(fd, content) && ::fsync(fd) == 0;
  // The close stands first so that it also runs after a failed write; its own error counts as
  // well.
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (::rename(temp.c_str(), target.c_str()) == 0) {
      SyncFolderOf(target);
      return true;
    }
  }
  return false;
}

bool ReadWholeFile(const std::wstring& path, std::string& content) {
  int error = 0;
  const int fd = OpenRegularFile(path, O_RDONLY, error);
  if (fd < 0) {
    // A missing file is no news; anything else in its place is.
    if (const char* kind = NonRegularKind(path))
      LogError(L"ReadWholeFile %ls is %hs, not a regular file; it is not read\n", path.c_str(), kind);
    return false;
  }
  std::string data;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  content.swap(data);
  return true;
}
