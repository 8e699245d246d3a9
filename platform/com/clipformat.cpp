// Registered data formats (see clipformat.h). The user's processes share one
// table: the file "clipboard-formats" in the per-user directory of the
// cross-process windows, one UTF-8 name per line, the n-th line (from 0)
// being format 0xC000 + n. It is read and extended under an exclusive lock;
// lines are only ever added. Without that directory the numbers are this
// process's own.
#include "platform/com/clipformat.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "core/strutil.h"
#include "platform/win/xproc.h"

namespace plat {
namespace {

constexpr UINT kFirstFormat = 0xC000;
constexpr UINT kLastFormat = 0xFFFF;

std::string FoldAscii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

struct FormatTable {
  std::mutex mutex;
  std::map<std::string, UINT> byName;  // folded
  std::map<UINT, std::wstring> names;
  std::vector<std::string> local;      // without a shared table
};

FormatTable& Table() {
  static FormatTable* table = new FormatTable;  // used until the process ends
  return *table;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) break;  // a line being written is not counted
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

// The shared number of a name; 0 when the shared table cannot be used.
UINT SharedFormat(const std::string& name) {
  const std::string folder = CrossProcessDirectory();
  if (folder.empty()) return 0;
  const std::string path = folder + "/clipboard-formats";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return 0;
  UINT result = 0;
  struct stat st{};
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_size < (1 << 22)) {
    std::string text(static_cast<size_t>(st.st_size), '\0');
    if (::pread(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size())) {
      const std::vector<std::string> lines = SplitLines(text);
      const std::string folded = FoldAscii(name);
      for (size_t i = 0; i < lines.size() && !result; ++i)
        if (FoldAscii(lines[i]) == folded) result = kFirstFormat + static_cast<UINT>(i);
      // A cut last line (a writer that died) is completed before ours goes on.
      const size_t whole = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
      if (!result && kFirstFormat + lines.size() <= kLastFormat) {
        const std::string line = (whole < text.size() ? std::string("\n") : std::string()) + name + "\n";
        if (::pwrite(fd, line.data(), line.size(), static_cast<off_t>(text.size())) == static_cast<ssize_t>(line.size()))
          result = kFirstFormat + static_cast<UINT>(lines.size() + (whole < text.size() ? 1 : 0));
      }
    }
  }
  ::close(fd);
  return result;
}

}  // namespace

UINT RegisterClipboardFormatW(LPCWSTR name) {
  if (!name || !*name) return 0;
  for (const wchar_t* p = name; *p; ++p)
    if (*p < 0x20 || *p == 0x7F) return 0;
  const std::string narrow = WideToUtf8(name);
  if (narrow.empty()) return 0;
  FormatTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  const std::string folded = FoldAscii(narrow);
  if (auto it = t.byName.find(folded); it != t.byName.end()) return it->second;
  UINT format = SharedFormat(narrow);
  if (!format) {
    if (t.local.size() > kLastFormat - kFirstFormat) return 0;
    // Numbers of our own count down from the top, away from the shared ones.
    t.local.push_back(narrow);
    format = kLastFormat - static_cast<UINT>(t.local.size() - 1);
  }
  t.byName[folded] = format;
  t.names[format] = name;
  return format;
}

int GetClipboardFormatNameW(UINT format, LPWSTR buffer, int chars) {
  if (!buffer || chars <= 0) return 0;
  buffer[0] = 0;
  FormatTable& t = Table();
  std::wstring name;
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.names.find(format);
    if (it != t.names.end()) name = it->second;
  }
  if (name.empty() && format >= kFirstFormat) {
    // Registered by another process: the shared table knows it.
    const std::string folder = CrossProcessDirectory();
    std::string text;
    if (!folder.empty()) {
      // Without blocking, and only a regular file: a FIFO in its place would
      // hold the open until a writer came.
      const int fd =
          ::open((folder + "/clipboard-formats").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      struct stat st{};
      if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0 && text.size() < (1u << 22)) text.append(buf, static_cast<size_t>(n));
      }
      if (fd >= 0) ::close(fd);
    }
    const std::vector<std::string> lines = SplitLines(text);
    if (format - kFirstFormat < lines.size()) name = Utf8ToWide(lines[format - kFirstFormat]);
  }
  if (name.empty()) return 0;
  const int n = std::min(static_cast<int>(name.size()), chars - 1);
  std::memcpy(buffer, name.data(), static_cast<size_t>(n) * sizeof(wchar_t));
  buffer[n] = 0;
  return n;
}

}  // namespace plat
