// The log file writer and the set-up and end of the log.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>

#include "core/env.h"
#include "core/log.h"
#include "core/private_file.h"
#include "core/strutil.h"
#include "core/xmlconfig.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kMegabyte = 1 << 20;
constexpr int32_t kDefaultMaxSize = 8 * kMegabyte;
constexpr int32_t kOpenFileDefaultMax = 16 * kMegabyte;
// Largest megabyte count whose byte count fits a signed 32-bit value.
constexpr int kMaxConfigMegabytes = 2047;
constexpr int kPurgeDays = 30;

const wchar_t kLogConfigFile[] = L"logconfig.xml";

// 0 means not read yet; a computed limit is at least 1 MB, so it never collides with that mark.
// Threads that find 0 at the same time each read the configuration and store their own result,
// without a lock.
std::atomic<int32_t> g_cachedMaxSize{0};

// Log lines carry request headers: the file is the user's alone.
FILE* OpenPrivateAppend(const fs::path& path) {
  int fd = OpenPrivateFile(path, O_APPEND);
  if (fd < 0) return nullptr;
  FILE* file = ::fdopen(fd, "ab");
  if (!file) ::close(fd);
  return file;
}

void WriteHeader(FILE* file, const SYSTEMTIME& t) {
  std::fprintf(file, "#LOGVER=1.0\n");
  std::fflush(file);
  std::fprintf(file, "#Create Date: %04d-%02d-%02d %02d:%02d:%02d\n", t.wYear, t.wMonth, t.wDay, t.wHour,
               t.wMinute, t.wSecond);
  std::fflush(file);
}

bool SameDay(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay;
}

// A minute is the resolution of the stamp in MakeLogFileName, so two times that match here produce
// the same name for the same prefix.
bool SameMinute(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return SameDay(a, b) && a.wHour == b.wHour && a.wMinute == b.wMinute;
}

}  // namespace

// ---------------------------------------------------------------------------
// CFileLogger

std::shared_ptr<CFileLogger> CFileLogger::Create(const std::wstring& path, const SYSTEMTIME* created) {
  auto writer = std::make_shared<CFileLogger>();
  if (!path.empty() && !writer->OpenFile(path, GetMaxFileSize(), created)) return nullptr;
  return writer;
}

int32_t CFileLogger::MaxFileSizeFromConfig(bool present, int megabytes) {
  // 3 gives 3 * 1048576 = 3145728 bytes; 5000 is lowered to 2047 and gives 2146435072, while 2048
  // would already be one past the largest int32_t.
  if (!present || megabytes < 1) return kDefaultMaxSize;
  // Beyond 2047 MB the byte count would overflow; keep the largest that fits.
  if (megabytes > kMaxConfigMegabytes) megabytes = kMaxConfigMegabytes;
  return megabytes * kMegabyte;
}

int32_t CFileLogger::GetMaxFileSize() {
  int32_t cached = g_cachedMaxSize.load();
  if (cached >= 1) return cached;
  int megabytes = 0;
  bool present = GetXmlConfigInt(megabytes, L"maxsize", kLogConfigFile);
  int32_t size = MaxFileSizeFromConfig(present, megabytes);
  g_cachedMaxSize.store(size);
  return size;
}

void CFileLogger::ResetMaxFileSizeCache() { g_cachedMaxSize.store(0); }

CFileLogger::~CFileLogger() { Close(); }

void CFileLogger::Close() {
  if (m_file) {
    std::fclose(m_file);
    m_file = nullptr;
  }
}

bool CFileLogger::OpenFile(const std::wstring& path, int32_t maximum, const SYSTEMTIME* created) {
  // The old file is closed first, so a failed open leaves the writer without a file: m_path,
  // m_maxSize and m_openDate keep their former values and Write drops lines until an OpenFile
  // succeeds.
  Close();
  // Binary append: the text is UTF-8 already and "\n" stays "\n".
  FILE* file = OpenPrivateAppend(ToFsPath(path));
  if (!file) return false;
  m_file = file;
  m_reopenedFull = false;
  m_openDate = created ? *created : LogLocalTime();
  m_path = path;
  m_maxSize = maximum < 1 ? kOpenFileDefaultMax : maximum;
  return true;
}

void CFileLogger::Write(const LogLine& line) {
  if (!m_file) return;
  SYSTEMTIME now = LogLocalTime();
  // The day is checked before writing so that the first line of a new day lands in the new file.
  // RollOver may leave the old file open, when the path lacks two underscores, or none at all,
  // when opening fails.
  if (!SameDay(now, m_openDate)) {
    RollOver(now);
    if (!m_file) return;
  }
  std::string bytes = WideToUtf8(line.text);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), m_file);
  std::fflush(m_file);
  // The size is measured after the write, so a line is never split between files and a file can
  // pass the limit by part of its last line. If ftell fails, the current file stays in use.
  long position = std::ftell(m_file);
  if (position < 0 || position < static_cast<long>(m_maxSize)) return;
  // A file full within the minute of its name is reopened under the same
  // name once; after that it grows until the minute changes instead of
  // repeating the header after every line.
  if (m_reopenedFull && SameMinute(now, m_openDate)) return;
  std::wstring before = m_path;
  RollOver(now);
  // Set after RollOver because OpenFile clears the flag. When a file named ..._0915 fills at
  // 09:15, the new name is equal and the flag becomes true; further lines at 09:15 return above,
  // and the first one at 09:16 moves on to ..._0916.
  m_reopenedFull = m_file != nullptr && m_path == before;
}

void CFileLogger::RollOver(const SYSTEMTIME& now) {
  // Keep everything up to and including the second-last "_": the logs folder
  // and the prefix of a name made by InitLog.
  size_t last = m_path.rfind(L'_');
  if (last == std::wstring::npos || last == 0) return;
  size_t secondLast = m_path.rfind(L'_', last - 1);
  if (secondLast == std::wstring::npos) return;
  // logs/app_20240305_0915.log keeps logs/app_ and, at midnight, is followed by
  // logs/app_20240306_0000.log.
  std::wstring next = MakeLogFileName(m_path.substr(0, secondLast + 1), now);
  if (OpenFile(next, GetMaxFileSize(), &now)) WriteHeader(m_file, now);
}

// ---------------------------------------------------------------------------
// Set-up and end

std::wstring MakeLogFileName(const std::wstring& prefix, const SYSTEMTIME& t) {
  wchar_t stamp[64];
  std::swprintf(stamp, sizeof stamp / sizeof stamp[0], L"%04d%02d%02d_%02d%02d", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute);
  return prefix + stamp + L".log";
}

bool OpenLogFile(const std::wstring& path, const SYSTEMTIME& created) {
  std::error_code ec;
  fs::path fsPath = ToFsPath(path);
  auto size = fs::file_size(fsPath, ec);
  // A missing file reports an error here and gets the header just as an empty one does; a file
  // with content is appended to without a second header. This handle is closed before the writer
  // opens the path itself.
  if (ec || size == 0) {
    FILE* file = OpenPrivateAppend(fsPath);
    if (file) {
      WriteHeader(file, created);
      std::fclose(file);
    }
  }

  int level = 0;
  GetXmlConfigInt(level, L"level", kLogConfigFile);
  SetLogLevel(level);

  std::shared_ptr<CFileLogger> writer = CFileLogger::Create(path, &created);
  if (!writer) return false;
  CLogDispatcher& dispatcher = CLogDispatcher::Get();
  dispatcher.AddLogger(kLogChannel, writer);
  dispatcher.SetChannelTimeFormat(kLogChannel, nullptr);
  dispatcher.SetChannelFlags(kLogChannel, LOG_PREFIX_TIME | LOG_PREFIX_THREAD | LOG_PREFIX_LEVEL);
  return true;
}

int PurgeOldLogs(const std::wstring& folder, const std::wstring& prefix, const SYSTEMTIME& today) {
  using namespace std::chrono;
  // Counted in whole days, so month lengths need no care: for 2024-03-31 the limit is 2024-03-01,
  // a file dated 20240301 goes and one dated 20240302 stays.
  const sys_days limit =
      sys_days(year_month_day(year(today.wYear), month(today.wMonth), day(today.wDay))) - days(kPurgeDays);
  int deleted = 0;
  std::error_code ec;
  for (fs::directory_iterator it(ToFsPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
    std::wstring name = FromFsPath(it->path().filename());
    // The length test keeps the unsigned name.size() - 4 from wrapping and stops the prefix and
    // ".log" from sharing characters.
    if (name.size() < prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, L".log") != 0) {
      continue;
    }
    std::wstring rest = name.substr(prefix.size());
    std::wstring token = rest.substr(0, rest.find_first_of(L"_."));
    if (token.size() != 8 || !IsAllDigits(token)) continue;
    int y = std::stoi(token.substr(0, 4));
    unsigned m = static_cast<unsigned>(std::stoi(token.substr(4, 2)));
    unsigned d = static_cast<unsigned>(std::stoi(token.substr(6, 2)));
    year_month_day date{year(y), month(m), day(d)};
    if (!date.ok() || sys_days(date) > limit) continue;
    std::error_code removeError;
    if (fs::remove(it->path(), removeError)) ++deleted;
  }
  return deleted;
}

void InitLog() {
  CLogDispatcher::Get();  // starts the writer thread

  std::wstring dataFolder = GetDataFolder(true);
  if (!dataFolder.empty()) {
    std::wstring logs = dataFolder + L"logs";
    CreatePrivateDirectory(ToFsPath(logs));
    logs = AppendBackslash(logs);

    const std::wstring prefix = GetLogFilePrefix();
    SYSTEMTIME now = LogLocalTime();
    PurgeOldLogs(logs, prefix, now);
    OpenLogFile(logs + MakeLogFileName(prefix, now), now);
  }

  CleanDumpFolder();
}

void CloseLog() {
  CLogDispatcher& dispatcher = CLogDispatcher::Get();
  // Discards the channel's queued lines along with its writers; a caller that wants them written
  // calls WaitIdle first.
  dispatcher.RemoveLogger(kLogChannel, nullptr, true);
  dispatcher.Stop();
}
