#include "core/private_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/strutil.h"

namespace fs = std::filesystem;

namespace {

// Group and other bits off; a folder keeps owner rwx.
void Narrow(const char* path, const struct stat& st) {
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) == 0) return;
  mode_t mode = S_ISDIR(st.st_mode) ? 0700 : (st.st_mode & 0700);
  ::chmod(path, mode);
}

bool TrustedOwner(uid_t uid) { return uid == 0 || uid == ::geteuid(); }

// A folder on the way to ours: only we or root may rename or replace what is
// in it, or it is sticky, so that only the owner of an entry may.
bool SafeAncestor(const struct stat& st) {
  return S_ISDIR(st.st_mode) && TrustedOwner(st.st_uid) && ((st.st_mode & 022) == 0 || (st.st_mode & S_ISVTX) != 0);
}

fs::path WithoutTrailingSlash(fs::path folder) {
  while (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
  return folder;
}

bool AncestorsAreSafe(const fs::path& folder) {
  const fs::path parent = folder.parent_path();
  if (parent.empty() || !parent.is_absolute()) return false;
  fs::path prefix;
  bool linked = false;
  for (const fs::path& part : parent) {
    prefix /= part;
    struct stat st {};
    if (::lstat(prefix.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) {
      if (!TrustedOwner(st.st_uid)) return false;
      linked = true;
    } else if (!SafeAncestor(st)) {
      return false;
    }
  }
  if (!linked) return true;
  // Where the links lead must be as safe as the path written.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(parent.c_str(), nullptr), &std::free);
  if (!real) return false;
  prefix.clear();
  for (const fs::path& part : fs::path(real.get())) {
    prefix /= part;
    struct stat st {};
    if (::lstat(prefix.c_str(), &st) != 0 || !SafeAncestor(st)) return false;
  }
  return true;
}

// The folder itself is a real folder of ours without group and other access
// (with narrow, taken away when it had some) and nothing in it belongs to
// anyone else. Opened without following a link, so what is judged is what is
// narrowed.
bool OwnFolderAndContents(const fs::path& folder, bool narrow, struct stat& st) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      ((st.st_mode & 077) != 0 && (!narrow || ::fchmod(fd, 0700) != 0 || ::fstat(fd, &st) != 0))) {
    ::close(fd);
    return false;
  }
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  bool ours = true;
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat entry {};
    // An entry our own processes removed meanwhile is no one else's.
    if (::fstatat(::dirfd(dir), e->d_name, &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      ours = false;
      break;
    }
    if (!TrustedOwner(entry.st_uid)) {
      ours = false;
      break;
    }
  }
  ::closedir(dir);
  return ours;
}

struct FolderChoices {
  std::mutex mu;
  // Folders found private, by identity: one still the same folder of ours,
  // closed to others, cannot have been filled by anyone else since.
  std::map<std::string, std::pair<dev_t, ino_t>> verified;
  std::map<std::wstring, std::string> logged;  // the last choice logged, per what
};

FolderChoices& Choices() {
  static auto* choices = new FolderChoices;
  return *choices;
}

bool StillVerified(FolderChoices& choices, const fs::path& folder) {
  const auto it = choices.verified.find(folder.string());
  if (it == choices.verified.end()) return false;
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0 && st.st_dev == it->second.first && st.st_ino == it->second.second;
}

bool UsablePrivateFolder(FolderChoices& choices, const fs::path& folder) {
  if (!folder.is_absolute()) return false;
  if (StillVerified(choices, folder)) return true;
  // Made when missing; whether what is there will do is judged below.
  CreatePrivateDirectory(folder, false);
  struct stat st {};
  if (!AncestorsAreSafe(folder) || !OwnFolderAndContents(folder, true, st)) {
    choices.verified.erase(folder.string());
    return false;
  }
  choices.verified[folder.string()] = {st.st_dev, st.st_ino};
  return true;
}

}  // namespace

bool IsPrivateFolderOfOurs(const fs::path& folder) {
  const fs::path f = WithoutTrailingSlash(folder);
  struct stat st {};
  return f.is_absolute() && AncestorsAreSafe(f) && OwnFolderAndContents(f, false, st);
}

fs::path ChoosePrivateFolder(const std::wstring& what, const std::vector<fs::path>& places,
                             const std::function<fs::path()>& lastResort) {
  if (places.empty()) return {};
  FolderChoices& choices = Choices();
  std::lock_guard<std::mutex> lock(choices.mu);
  fs::path chosen;
  for (const fs::path& place : places) {
    const fs::path folder = WithoutTrailingSlash(place);
    if (UsablePrivateFolder(choices, folder)) {
      chosen = folder;
      break;
    }
  }
  if (chosen.empty() && lastResort) chosen = WithoutTrailingSlash(lastResort());
  const fs::path first = WithoutTrailingSlash(places.front());
  if (chosen != first) {
    const auto it = choices.logged.find(what);
    // A choice made before the log is open is told once it is.
    if ((it == choices.logged.end() || it->second != chosen.string()) &&
        CLogDispatcher::Get().HasChannel(kLogChannel)) {
      choices.logged[what] = chosen.string();
      LogError(L"%ls: %ls is not a private folder of ours (another user's, a link, open to others or not to be made); "
               L"using %ls\n",
               what.c_str(), Utf8ToWide(first.string()).c_str(),
               chosen.empty() ? L"none" : Utf8ToWide(chosen.string()).c_str());
    }
  } else {
    choices.logged.erase(what);
  }
  return chosen;
}

fs::path MakeFreshPrivateFolder(const fs::path& parent, const std::string& prefix) {
  const fs::path base = WithoutTrailingSlash(parent);
  if (!base.is_absolute() || prefix.find('/') != std::string::npos || !AncestorsAreSafe(base / "x")) return {};
  std::string pattern = (base / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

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
