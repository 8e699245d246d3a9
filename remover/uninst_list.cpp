// The list "uninst" works from and the limits of its removal (see uninst_list.h).
#include "remover/uninst_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/autostart.h"
#include "core/strutil.h"

namespace remover {

namespace {

// The parts of an absolute path (doubled slashes give no part); false when
// the path is not absolute or holds a "." or ".." part or a zero byte.
bool SplitPlainPath(const std::string& path, std::vector<std::string>* parts, std::string* why) {
  // On a refusal midway the parts read so far stay in the vector, so `parts` counts only when the
  // result is true: "/a/../b" returns false with "a" left in it.
  parts->clear();
  if (path.empty() || path[0] != '/') {
    *why = "not an absolute path";
    return false;
  }
  // A std::string can carry a zero byte, but the system calls get c_str() and would stop there, so
  // the path checked and the path acted on would differ.
  if (path.find('\0') != std::string::npos) {
    *why = "holds a zero byte";
    return false;
  }
  size_t start = 0;
  while (start < path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    // An empty stretch between slashes adds nothing: "/opt//x/" gives "opt" and "x".
    if (slash > start) {
      std::string part = path.substr(start, slash - start);
      if (part == "." || part == "..") {
        *why = "holds a \".\" or \"..\" part";
        return false;
      }
      parts->push_back(std::move(part));
    }
    start = slash + 1;
  }
  // "/" and "///" end up here. Locate takes parts.size() - 1 and parts.back(), which need at least
  // one part.
  if (parts->empty()) {
    *why = "names the top folder";
    return false;
  }
  return true;
}

// Joins the first `count` parts. A count of 0 gives "/", which is the parent Locate gets for an
// entry such as "/file".
std::string JoinParts(const std::vector<std::string>& parts, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += "/" + parts[i];
  return out.empty() ? "/" : out;
}

// Empty when the path cannot be resolved, with errno still telling why; Locate reads it right
// after the call. realpath allocates the buffer here, hence the free.
std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return std::string();
  std::string out = real;
  std::free(real);
  return out;
}

// The slash after the prefix matters: with the root "/opt/app", "/opt/app/x" is under it and
// "/opt/app2/x" is not. Both paths must be resolved already.
bool IsUnder(const std::string& path, const std::string& root) {
  return path == root ||
         (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

// Opens the resolved folder by walking down from the resolved root without
// following any link, so a folder swapped for a link meanwhile is refused.
int OpenBelowRoot(const std::string& realRoot, const std::string& realFolder) {
  int fd = ::open(realRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::vector<std::string> parts;
  std::string ignored;
  // The root itself leaves an empty tail, which SplitPlainPath would refuse, so it is left out and
  // the root's own descriptor is returned. Otherwise the tail starts with a slash:
  // "/opt/app/lib/x" under "/opt/app" gives "/lib/x".
  if (realFolder != realRoot) {
    SplitPlainPath(realFolder.substr(realRoot.size()), &parts, &ignored);
  }
  for (const std::string& part : parts) {
    // Each step opens relative to the descriptor of the folder above it, which is then closed. The
    // last descriptor belongs to the caller.
    const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(fd);
    if (next < 0) return -1;
    fd = next;
  }
  return fd;
}

}  // namespace

UninstEntries ParseUninstList(const std::string& text, std::vector<SkippedLine>* skipped) {
  UninstEntries entries;
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    // Empty lines are counted too, so a skipped line is reported with its place in the text.
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::vector<std::string> parts;
    std::string why;
    if (!SplitPlainPath(line, &parts, &why)) {
      if (skipped) skipped->push_back({number, line, why});
      continue;
    }
    const std::string path = JoinParts(parts, parts.size());
    // The line's own last character decides the kind, because JoinParts has dropped the trailing
    // slash from `path`.
    if (line.back() == '/') entries.folders.push_back(path);
    else entries.files.push_back(path);
  }
  return entries;
}

// Folders get their trailing slash back, without which ParseUninstList would read them as files.
std::string UninstListText(const UninstEntries& entries) {
  std::string text;
  for (const std::string& f : entries.files) text += f + "\n";
  for (const std::string& f : entries.folders) text += f + "/\n";
  return text;
}

// "/opt/x/lib/lumora" with "lib/lumora" gives "/opt/x". A folder that is exactly "/lib/lumora" is
// returned whole, as cutting the tail would leave an empty root.
std::string InstallRootOf(const std::string& programFolder, const std::string& programDir) {
  const std::string tail = "/" + programDir;
  if (programFolder.size() > tail.size() &&
      programFolder.compare(programFolder.size() - tail.size(), tail.size(), tail) == 0)
    return programFolder.substr(0, programFolder.size() - tail.size());
  return programFolder;
}

namespace {

// What Locate found; all three fields are filled only when it returns kRemoved.
struct Located {
  std::string realRoot;
  std::string realParent;
  std::string name;
};

// Where the entry at `path` lies: kRemoved here means "found under the root".
RemoveResult Locate(const std::string& root, const std::string& path, Located* at, std::string* why) {
  std::vector<std::string> parts;
  if (!SplitPlainPath(path, &parts, why)) return RemoveResult::kRefused;
  at->realRoot = RealPath(root);
  if (at->realRoot.empty() || at->realRoot == "/") {
    *why = "no usable install folder " + root;
    return RemoveResult::kRefused;
  }
  // Only the parent is resolved. Resolving the whole path would turn an entry that is a link into
  // the link's target.
  const std::string parent = JoinParts(parts, parts.size() - 1);
  at->realParent = RealPath(parent);
  if (at->realParent.empty()) {
    // Whatever the folder's path leads to, nothing is there to remove.
    if (errno == ENOENT || errno == ENOTDIR) return RemoveResult::kAbsent;
    *why = parent + ": " + std::strerror(errno);
    return RemoveResult::kRefused;
  }
  if (!IsUnder(at->realParent, at->realRoot)) {
    *why = "outside " + at->realRoot + (at->realParent == parent ? "" : " (its folder is " + at->realParent + ")");
    return RemoveResult::kRefused;
  }
  at->name = parts.back();
  return RemoveResult::kRemoved;
}

}  // namespace

// `why` may be null; when the result is true it receives an empty text.
bool LiesUnderRoot(const std::string& root, const std::string& path, std::string* why) {
  Located at;
  std::string reason;
  const bool under = Locate(root, path, &at, &reason) != RemoveResult::kRefused;
  if (why) *why = reason;
  return under;
}

RemoveResult RemoveUnderRoot(const std::string& root, const std::string& path, bool folder, std::string* why) {
  Located at;
  std::string reason;
  RemoveResult result = Locate(root, path, &at, &reason);
  if (result != RemoveResult::kRemoved) {
    if (why) *why = reason;
    return result;
  }
  // From here on the entry is reached through this descriptor, so the check and the removal act in
  // the same folder even if its path is renamed meanwhile.
  const int fd = OpenBelowRoot(at.realRoot, at.realParent);
  if (fd < 0) {
    if (why) *why = "its folder changed while it was removed";
    return RemoveResult::kRefused;
  }
  struct stat st{};
  // Without following links, a link to a folder does not count as a folder: it can be removed with
  // `folder` false and is refused with `folder` true.
  if (::fstatat(fd, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    result = errno == ENOENT ? RemoveResult::kAbsent : RemoveResult::kRefused;
    reason = std::strerror(errno);
  } else if (S_ISDIR(st.st_mode) != folder) {
    result = RemoveResult::kRefused;
    reason = folder ? "not a folder" : "a folder, not a file";
  } else if (::unlinkat(fd, at.name.c_str(), folder ? AT_REMOVEDIR : 0) != 0) {
    const int error = errno;
    // Either error can mean that the folder still has entries. That is an expected outcome, so
    // kKept leaves `why` untouched.
    result = folder && (error == ENOTEMPTY || error == EEXIST) ? RemoveResult::kKept : RemoveResult::kRefused;
    reason = std::strerror(error);
  }
  ::close(fd);
  if (result == RemoveResult::kRefused && why) *why = reason;
  return result;
}

// Paths in UninstEntries have one slash per part, so the slash count is the depth: "/a/b/c" (3)
// goes before "/a/b" (2). Folders of equal depth keep their order.
void SortDeepestFirst(std::vector<std::string>& folders) {
  std::stable_sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
    return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
  });
}

bool RemoveAutoStartOf(const std::string& program) {
  const size_t slash = program.rfind('/');
  if (program.empty() || program[0] != '/' || slash == std::string::npos) return false;
  const std::filesystem::path entry = GetAutoStartEntryPath(Utf8ToWide(program.substr(slash + 1)));
  const std::string command = MakeAutoStartExec(Utf8ToWide(program));
  if (entry.empty() || command.empty()) return false;
  struct stat st{};
  // lstat looks at the entry itself, so a link fails the regular-file test and stays.
  if (::lstat(entry.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream in(entry);
  bool inMain = false;
  bool ours = false;
  for (std::string line; std::getline(in, line);) {
    line = TrimBlanks(line);
    if (!line.empty() && line[0] == '[') {
      inMain = line == "[Desktop Entry]";
      continue;
    }
    // Exec lines in other groups are ignored. If the main group has several, the last one decides,
    // since each overwrites `ours`.
    if (inMain && line.rfind("Exec=", 0) == 0) ours = TrimBlanks(line.substr(5)) == command;
  }
  return ours && ::unlink(entry.c_str()) == 0;
}

}  // namespace remover
