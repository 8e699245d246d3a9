#include "core/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Group and other bits off; a folder keeps owner rwx.
void Narrow(const char* path, const struct stat& st) {
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) == 0) return;
  mode_t mode = S_ISDIR(st.st_mode) ? 0700 : (st.st_mode & 0700);
  ::chmod(path, mode);
}

}  // namespace

bool CreatePrivateDirectory(const fs::path& folder, bool narrowExisting) {
  if (folder.empty()) return false;
  std::vector<fs::path> missing;
  std::error_code ec;
  for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) == 0) {
      // mkdir's mode went through the umask; an empty folder is set exactly.
      ::chmod(it->c_str(), 0700);
    } else if (errno != EEXIST) {
      return false;
    }
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if (narrowExisting) Narrow(folder.c_str(), st);
  return true;
}

int OpenPrivateFile(const fs::path& path, int flags) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0 &&
      ::fchmod(fd, st.st_mode & 0700) != 0) {
    int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

void NarrowPrivateTree(const fs::path& folder) {
  struct stat st {};
  // The top folder may be a link the user made; what lies below is walked
  // without following links.
  if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return;
  Narrow(folder.c_str(), st);
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    struct stat entry {};
    if (::lstat(it->path().c_str(), &entry) != 0 || S_ISLNK(entry.st_mode)) continue;
    if (S_ISDIR(entry.st_mode) || S_ISREG(entry.st_mode)) Narrow(it->path().c_str(), entry);
  }
}
