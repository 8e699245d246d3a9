// Crash reports (see minidump.h).
#include "app/minidump.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <mutex>

#include "core/pathutil.h"
#include "core/strutil.h"
#include "platform/exception_filter.h"

extern char** environ;

namespace {

constexpr size_t kPathMax = 4096;

// What the handler reads; written only outside it.
char g_folder[kPathMax];
char g_tempFolder[kPathMax];
char g_prefix[256] = "Program";
char g_reporter[kPathMax];
long g_utcOffset = 0;  // seconds east of UTC at the last settings change
std::mutex g_settingsMutex;

void CopyNarrow(char* out, size_t size, const std::wstring& text) {
  const std::string narrow = WideToUtf8(text);
  if (narrow.size() >= size) return;  // too long to use: keep the old value
  std::memcpy(out, narrow.c_str(), narrow.size() + 1);
}

void PrepareTimeZone() {
  const time_t now = std::time(nullptr);
  struct tm local{};
  if (localtime_r(&now, &local)) g_utcOffset = local.tm_gmtoff;
}

// ---- Async-signal-safe text building.

struct Buf {
  char data[kPathMax + 512];
  size_t len = 0;
  void Add(const char* s) {
    while (*s && len + 1 < sizeof data) data[len++] = *s++;
    data[len] = 0;
  }
  void Num(unsigned long long v) {
    char tmp[24];
    int n = 0;
    do {
      tmp[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v && n < 24);
    while (n > 0 && len + 1 < sizeof data) data[len++] = tmp[--n];
    data[len] = 0;
  }
  void Hex(unsigned long long v) {
    Add("0x");
    for (int shift = 60; shift >= 0; shift -= 4) {
      if (len + 1 >= sizeof data) break;
      data[len++] = "0123456789abcdef"[(v >> shift) & 0xF];
    }
    data[len] = 0;
  }
};

struct Civil {
  long long year;
  unsigned month, day, hour, minute, second, millis;
};

// Calendar fields of seconds since 1970 (proleptic Gregorian).
Civil CivilFrom(long long seconds, unsigned millis) {
  long long days = seconds / 86400;
  long long rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  Civil c;
  c.day = doy - (153 * mp + 2) / 5 + 1;
  c.month = mp < 10 ? mp + 3 : mp - 9;
  c.year = static_cast<long long>(yoe) + era * 400 + (c.month <= 2 ? 1 : 0);
  c.hour = static_cast<unsigned>(rest / 3600);
  c.minute = static_cast<unsigned>(rest / 60 % 60);
  c.second = static_cast<unsigned>(rest % 60);
  c.millis = millis;
  return c;
}

void AddName(Buf& b, const char* prefix, const Civil& c) {
  b.Add(prefix);
  b.Add("_Crash_Dump__Date__");
  b.Num(static_cast<unsigned long long>(c.year));
  b.Add("_");
  b.Num(c.month);
  b.Add("_");
  b.Num(c.day);
  b.Add("__Time_");
  b.Num(c.hour);
  b.Add("_");
  b.Num(c.minute);
  b.Add("_");
  b.Num(c.second);
  b.Add("_");
  b.Num(c.millis);
  b.Add(".dmp");
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

void WriteText(int fd, const Buf& b) {
  size_t done = 0;
  while (done < b.len) {
    const ssize_t n = ::write(fd, b.data + done, b.len - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

char* g_reporterArgv[4];
char g_pFlag[] = "-p";
Buf g_nameBuf;

long Filter(plat::EXCEPTION_POINTERS* info) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const Civil now = CivilFrom(static_cast<long long>(ts.tv_sec) + g_utcOffset,
                              static_cast<unsigned>(ts.tv_nsec / 1000000));
  g_nameBuf.len = 0;
  g_nameBuf.data[0] = 0;
  AddName(g_nameBuf, g_prefix, now);

  const char* folder = g_folder[0] ? g_folder : g_tempFolder;
  struct stat st{};
  if (::stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) ::mkdir(folder, 0700);
  Buf path;
  path.Add(folder);
  if (path.len && path.data[path.len - 1] != '/') path.Add("/");
  path.Add(g_nameBuf.data);
  const int fd = ::open(path.data, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    const plat::EXCEPTION_RECORD* rec = info ? info->ExceptionRecord : nullptr;
    Buf text;
    text.Add("crash report\nsignal: ");
    text.Num(rec ? static_cast<unsigned>(rec->signal) : 0);
    text.Add(" (");
    text.Add(SignalName(rec ? rec->signal : 0));
    text.Add(")\ncode: ");
    const int code = rec ? rec->code : 0;
    if (code < 0) text.Add("-");
    text.Num(static_cast<unsigned>(code < 0 ? -static_cast<long long>(code) : code));
    text.Add("\naddress: ");
    text.Hex(rec ? reinterpret_cast<unsigned long long>(rec->address) : 0);
    text.Add("\npid: ");
    text.Num(static_cast<unsigned long long>(::getpid()));
    text.Add("\nbacktrace:\n");
    WriteText(fd, text);
    void* frames[64];
    const int n = backtrace(frames, 64);
    backtrace_symbols_fd(frames, n, fd);
    ::close(fd);
  }
  // The reporter gets the name even when no file could be written.
  if (g_reporter[0] && ::access(g_reporter, X_OK) == 0) {
    g_reporterArgv[0] = g_reporter;
    g_reporterArgv[1] = g_pFlag;
    g_reporterArgv[2] = g_nameBuf.data;
    g_reporterArgv[3] = nullptr;
    // _Fork runs no fork handlers and is safe in a signal handler; vfork on
    // the alternate stack breaks under the address sanitizer's interceptor.
    const pid_t child = _Fork();
    if (child == 0) {
      ::execve(g_reporter, g_reporterArgv, environ);
      _exit(127);
    }
  }
  plat::UnlockUnhandledExceptionFilter();
  return plat::EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

CMiniDump* CMiniDump::GetInstance() {
  static CMiniDump* instance = new CMiniDump;  // lives for the whole process
  return instance;
}

CMiniDump::~CMiniDump() = default;

void CMiniDump::SetDumpFolder(const wchar_t* path) {
  if (!path) return;
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  CopyNarrow(g_folder, sizeof g_folder, path);
}

void CMiniDump::SetAppName(const wchar_t* prefix) {
  if (!prefix) return;
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  CopyNarrow(g_prefix, sizeof g_prefix, prefix);
}

void CMiniDump::SetReporterPath(const wchar_t* path) {
  if (!path) return;
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  CopyNarrow(g_reporter, sizeof g_reporter, path);
}

void CMiniDump::Install() {
  {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    CopyNarrow(g_tempFolder, sizeof g_tempFolder, GetTempDirectory(false));
    PrepareTimeZone();
  }
  // The first backtrace loads what it needs; the handler's must not.
  void* frames[4];
  backtrace(frames, 4);
  plat::SetUnhandledExceptionFilter(&Filter);
  plat::LockUnhandledExceptionFilter();
}

std::wstring CMiniDump::DumpFileName(const std::wstring& prefix, const SYSTEMTIME& time) {
  Buf b;
  Civil c{time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond, time.wMilliseconds};
  AddName(b, WideToUtf8(prefix).c_str(), c);
  return Utf8ToWide(b.data);
}

std::wstring CMiniDump::DumpFileNameAt(const std::wstring& prefix, long long localSeconds, unsigned millis) {
  Buf b;
  AddName(b, WideToUtf8(prefix).c_str(), CivilFrom(localSeconds, millis));
  return Utf8ToWide(b.data);
}
