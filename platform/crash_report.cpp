// Crash reports written from a fatal-signal filter (see crash_report.h).
#include "platform/crash_report.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

// Names and writes a crash file using fixed buffers and direct system calls, then starts the
// reporter with the environment declared here. PrepareCrashReport has to run earlier, outside any
// handler, because it does the work that may allocate or take locks. WriteCrashReport then runs
// inside the handler and only reads the prepared setup. CrashReportName shares the naming code, so
// the same prefix and local time give the same name.
extern char** environ;

namespace plat {
namespace {

// A text built without allocation.
struct SafeText {
  // Room for a full folder path plus the file name, whose prefix alone can take 255 characters.
  char data[CrashReportSetup::kPathBytes + 512];
  std::size_t len = 0;

  SafeText() { data[0] = 0; }
  // Text that does not fit is cut. The last byte is kept free, so data is a terminated string
  // after every call.
  void Put(const char* s) {
    while (*s && len + 1 < sizeof data) data[len++] = *s++;
    data[len] = 0;
  }
  void Dec(unsigned long long v) {
    char digits[24];
    int n = 0;
    // Digits come out lowest first and are written in reverse; do-while makes 0 print as "0".
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v && n < 24);
    while (n > 0 && len + 1 < sizeof data) data[len++] = digits[--n];
    data[len] = 0;
  }
  void Hex(unsigned long long v) {
    Put("0x");
    for (int shift = 60; shift >= 0 && len + 1 < sizeof data; shift -= 4) data[len++] = "0123456789abcdef"[(v >> shift) & 15];
    data[len] = 0;
  }
};

struct LocalTime {
  long long year;
  unsigned month, day, hour, minute, second, millis;
};

// Days since 1970 to a Gregorian date (the era arithmetic needs no tables).
LocalTime ToLocalTime(long long seconds, unsigned millis) {
  long long days = seconds / 86400;
  long long secondsOfDay = seconds % 86400;
  // Division truncates toward zero, so -1 second gives day 0 with remainder -1; this turns it into
  // day -1, second 86399.
  if (secondsOfDay < 0) {
    secondsOfDay += 86400;
    --days;
  }
  // Counts from 1 March of year 0 instead, which puts the leap day at the end of each counted
  // year.
  days += 719468;
  // An era is 400 years or 146097 days; the adjustment makes the division round down for negative
  // days too.
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Months count from March, in a pattern of 153 days per five months. For 1 January 1970
  // dayOfYear is 306, which gives shifted month 10, so month 1 and day 1; yearOfEra 369 in era 4
  // plus one makes 1970.
  const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
  LocalTime t;
  t.day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  t.month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  t.year = static_cast<long long>(yearOfEra) + era * 400 + (t.month <= 2 ? 1 : 0);
  t.hour = static_cast<unsigned>(secondsOfDay / 3600);
  t.minute = static_cast<unsigned>(secondsOfDay / 60 % 60);
  t.second = static_cast<unsigned>(secondsOfDay % 60);
  t.millis = millis;
  return t;
}

void PutName(SafeText& out, const char* prefix, const LocalTime& t) {
  out.Put(prefix);
  out.Put("_Crash_Dump__Date__");
  out.Dec(static_cast<unsigned long long>(t.year));
  const unsigned rest[] = {t.month, t.day, t.hour, t.minute, t.second, t.millis};
  // Each separator goes before its number, and numbers are not padded: midnight on 1 January ends
  // in "_1_1__Time_0_0_0_0".
  const char* separators[] = {"_", "_", "__Time_", "_", "_", "_"};
  for (int i = 0; i < 6; ++i) {
    out.Put(separators[i]);
    out.Dec(rest[i]);
  }
  out.Put(".dmp");
}

const char* NameOfSignal(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

void WriteAll(int fd, const SafeText& text) {
  std::size_t done = 0;
  while (done < text.len) {
    const ssize_t n = ::write(fd, text.data + done, text.len - done);
    // A partial write continues where it stopped; an error or 0 gives up, so the handler cannot
    // loop here forever.
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Makes the folder and every missing folder above it, each 0700 (a fresh
// profile has none of them). Only mkdir: safe in a signal handler.
void MakeFolderPath(const char* folder) {
  char path[CrashReportSetup::kPathBytes];
  std::size_t len = 0;
  while (folder[len] && len + 1 < sizeof path) {
    path[len] = folder[len];
    ++len;
  }
  path[len] = 0;
  // Starts at 1 to pass over a leading "/", and i == len handles the last part: "/a/b" makes "/a",
  // then "/a/b". Folders that already exist just make mkdir fail, which is ignored.
  for (std::size_t i = 1; i <= len; ++i) {
    if (i < len && path[i] != '/') continue;
    const char kept = path[i];
    path[i] = 0;
    ::mkdir(path, 0700);
    path[i] = kept;
  }
}

}  // namespace

void PrepareCrashReport(CrashReportSetup* setup) {
  if (!setup) return;
  const std::time_t now = std::time(nullptr);
  struct tm local{};
  if (localtime_r(&now, &local)) setup->utcOffset = local.tm_gmtoff;
  const char* tmp = std::getenv("TMPDIR");
  SetCrashReportField(setup->tempFolder, std::string(tmp && tmp[0] == '/' ? tmp : "/tmp"));
  void* frames[4];
  // The first backtrace may load a library and allocate, which could deadlock in a handler that
  // interrupted malloc.
  backtrace(frames, 4);
}

std::string CrashReportName(const char* prefix, long long localSeconds, unsigned millis) {
  SafeText name;
  PutName(name, prefix ? prefix : "Program", ToLocalTime(localSeconds, millis));
  return std::string(name.data, name.len);
}

void WriteCrashReport(const CrashReportSetup& setup, const EXCEPTION_POINTERS* info, char* nameOut,
                      std::size_t nameBytes) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  SafeText name;
  PutName(name, setup.prefix[0] ? setup.prefix : "Program",
          ToLocalTime(static_cast<long long>(now.tv_sec) + setup.utcOffset, static_cast<unsigned>(now.tv_nsec / 1000000)));
  if (nameOut && nameBytes) {
    std::size_t i = 0;
    for (; i + 1 < nameBytes && i < name.len; ++i) nameOut[i] = name.data[i];
    nameOut[i] = 0;
  }

  const char* folder = setup.folder[0] ? setup.folder : setup.tempFolder;
  struct stat st{};
  if (::stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) MakeFolderPath(folder);
  SafeText path;
  path.Put(folder);
  if (path.len && path.data[path.len - 1] != '/') path.Put("/");
  path.Put(name.data);
  // O_NOFOLLOW makes the open fail when the file name is already a symbolic link; 0600 keeps the
  // report to its owner.
  const int fd = ::open(path.data, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    const EXCEPTION_RECORD* record = info ? info->ExceptionRecord : nullptr;
    SafeText text;
    text.Put("crash report\nsignal: ");
    text.Dec(record ? static_cast<unsigned>(record->signal) : 0);
    text.Put(" (");
    text.Put(NameOfSignal(record ? record->signal : 0));
    text.Put(")\ncode: ");
    const long long code = record ? record->code : 0;
    // Dec takes unsigned values, so the sign is written separately: -6 becomes "-" and "6".
    if (code < 0) text.Put("-");
    text.Dec(static_cast<unsigned long long>(code < 0 ? -code : code));
    text.Put("\naddress: ");
    text.Hex(record ? reinterpret_cast<unsigned long long>(record->address) : 0);
    text.Put("\npid: ");
    text.Dec(static_cast<unsigned long long>(::getpid()));
    text.Put("\nbacktrace:\n");
    // Written out first because backtrace_symbols_fd writes straight to fd; the header also
    // survives if the backtrace itself fails.
    WriteAll(fd, text);
    void* frames[64];
    const int n = backtrace(frames, 64);
    backtrace_symbols_fd(frames, n, fd);
    ::close(fd);
  }
  // The reporter hears of the crash even when no report could be written.
  if (setup.reporter[0] && ::access(setup.reporter, X_OK) == 0) {
    static char flag[] = "-p";
    char* argv[] = {const_cast<char*>(setup.reporter), flag, name.data, nullptr};
    // _Fork runs no fork handlers and is safe in a signal handler; vfork on
    // the alternate stack breaks under the address sanitizer's interceptor.
    const pid_t child = _Fork();
    // The parent does not wait for the child, and a failed fork is passed over.
    if (child == 0) {
      ::execve(setup.reporter, argv, environ);
      // Reached only when execve fails; _exit skips the exit handlers and stream flushing copied
      // from the crashed process.
      _exit(127);
    }
  }
}

}  // namespace plat
