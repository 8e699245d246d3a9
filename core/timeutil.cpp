/*
 * Converts between calendar fields, 100-nanosecond file times, Unix seconds and time texts, and
 * reads a file's size and modification time. Both text parsers go through ParseDateTime and then
 * apply their own rule about the fraction. File checks run from stat through UnixToFileTime and
 * FileTimeToTimeString, so they compare UTC texts, whereas TimeStringToTime takes the same text
 * form as local time. Conversions that depend on the local zone share one mutex.
 */
#include "core/timeutil.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "core/pathutil.h"
#include "core/strutil.h"
#include "platform/wallclock.h"

namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochDelta = 11644473600LL;

// The C library counts years from 1900 and months from 0, so tm_year 114 and tm_mon 2 become 2014
// and 3. The weekday needs no shift, and the milliseconds come separately because tm has no field
// for them.
SYSTEMTIME FromTm(const std::tm& tm, unsigned ms) {
  SYSTEMTIME st;
  st.wYear = static_cast<uint16_t>(tm.tm_year + 1900);
  st.wMonth = static_cast<uint16_t>(tm.tm_mon + 1);
  st.wDayOfWeek = static_cast<uint16_t>(tm.tm_wday);
  st.wDay = static_cast<uint16_t>(tm.tm_mday);
  st.wHour = static_cast<uint16_t>(tm.tm_hour);
  st.wMinute = static_cast<uint16_t>(tm.tm_min);
  st.wSecond = static_cast<uint16_t>(tm.tm_sec);
  st.wMilliseconds = static_cast<uint16_t>(ms);
  return st;
}

// The C library re-reads TZ and swaps its cached copy on every mktime, under
// a lock of its own that the thread sanitizer cannot see; our conversions to
// and from local time take this one as well, so they are ordered visibly.
std::mutex& LocalTimeLock() {
  // Never deleted, so a thread still converting times during exit finds it intact.
  static std::mutex* lock = new std::mutex;
  return *lock;
}

// Through the wall-clock seam, so tests can set the time.
SYSTEMTIME Now(bool local) {
  const int64_t millis = plat::GetWallClockMillis();
  int64_t seconds = millis / 1000;
  int64_t rest = millis % 1000;
  // Division truncates toward zero, so times before 1970 leave a negative remainder. For -1 ms
  // this turns second 0, rest -1 into second -1, rest 999, which prints as 23:59:59.999.
  if (rest < 0) {
    rest += 1000;
    --seconds;
  }
  const time_t t = static_cast<time_t>(seconds);
  std::tm tm{};
  if (local) {
    std::lock_guard<std::mutex> lock(LocalTimeLock());
    localtime_r(&t, &tm);
  } else
    gmtime_r(&t, &tm);
  return FromTm(tm, static_cast<unsigned>(rest));
}

bool IsLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table.
unsigned DaysInMonth(unsigned y, unsigned m) {
  static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Day of week (0 = Sunday) of a proleptic Gregorian date.
unsigned DayOfWeek(unsigned y, unsigned m, unsigned d) {
  static const unsigned t[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count with the previous year, which puts the leap day at the end of the
  // counted year.
  if (m < 3) y -= 1;
  // For 2014-03-05 the sum is 2014 + 503 - 20 + 5 + 2 + 5 = 2509, and 2509 % 7 = 3, a Wednesday.
  return (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7;
}

struct DateTime {
  unsigned year, month, day, hour, minute, second;
  bool hasFraction;
  // Not scaled by its length: ".5" and ".005" both give 5. hasFraction tells ".0" from no fraction
  // at all.
  unsigned long fraction;  // digits after the dot, as written
};

// Reads 1..maxDigits decimal digits.
bool ReadNumber(const std::string& s, size_t& i, size_t minDigits, size_t maxDigits, unsigned long& v) {
  // Stops after maxDigits even when more digits follow, so the caller's next Expect refuses the
  // surplus: in "2014-003-05" the month reads "00" and the "3" is no dash. On failure i and v may
  // already have changed.
  size_t start = i;
  v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < maxDigits) v = v * 10 + static_cast<unsigned>(s[i++] - '0');
  return i - start >= minDigits;
}

// Moves i on a match alone, so ParseDateTime can probe for the optional dot.
bool Expect(const std::string& s, size_t& i, char c) {
  if (i < s.size() && s[i] == c) {
    ++i;
    return true;
  }
  return false;
}

// "YYYY-MM-DD HH:MM:SS[.fraction]" with a valid calendar date and time.
bool ParseDateTime(const std::string& s, DateTime& dt) {
  size_t i = 0;
  unsigned long y, mo, d, h, mi, se, frac = 0;
  // Fields after the year may have one digit, so "2014-3-5 8:7:9" parses too.
  if (!ReadNumber(s, i, 4, 4, y) || !Expect(s, i, '-') || !ReadNumber(s, i, 1, 2, mo) || !Expect(s, i, '-') ||
      !ReadNumber(s, i, 1, 2, d) || !Expect(s, i, ' ') || !ReadNumber(s, i, 1, 2, h) || !Expect(s, i, ':') ||
      !ReadNumber(s, i, 1, 2, mi) || !Expect(s, i, ':') || !ReadNumber(s, i, 1, 2, se))
    return false;
  bool hasFraction = false;
  if (Expect(s, i, '.')) {
    if (!ReadNumber(s, i, 1, 9, frac)) return false;
    hasFraction = true;
  }
  if (i != s.size()) return false;
  // The month is checked before DaysInMonth uses it as an index. Seconds end at 59, so a leap
  // second is refused.
  if (y < 1400 || mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(static_cast<unsigned>(y), static_cast<unsigned>(mo)) ||
      h > 23 || mi > 59 || se > 59)
    return false;
  dt = DateTime{static_cast<unsigned>(y), static_cast<unsigned>(mo), static_cast<unsigned>(d),
                static_cast<unsigned>(h), static_cast<unsigned>(mi), static_cast<unsigned>(se), hasFraction, frac};
  return true;
}

int64_t LocalToUnix(unsigned y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s) {
  std::tm tm{};
  tm.tm_year = static_cast<int>(y) - 1900;
  tm.tm_mon = static_cast<int>(mo) - 1;
  tm.tm_mday = static_cast<int>(d);
  tm.tm_hour = static_cast<int>(h);
  tm.tm_min = static_cast<int>(mi);
  tm.tm_sec = static_cast<int>(s);
  // Lets mktime decide whether daylight saving time was in force on that date.
  tm.tm_isdst = -1;
  std::lock_guard<std::mutex> lock(LocalTimeLock());
  return static_cast<int64_t>(std::mktime(&tm));
}

}  // namespace

SYSTEMTIME LocalSystemTime() { return Now(true); }
SYSTEMTIME UtcSystemTime() { return Now(false); }

FILETIME UnixToFileTime(int64_t seconds, uint32_t nanoseconds) {
  // Second 0 of 1970 becomes 116444736000000000 ticks, and 5000000 ns adds 50000. What is left
  // below 100 ns is dropped.
  uint64_t ticks = static_cast<uint64_t>(seconds + kEpochDelta) * 10000000ULL + nanoseconds / 100;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<uint32_t>(ticks);
  ft.dwHighDateTime = static_cast<uint32_t>(ticks >> 32);
  return ft;
}

bool FileTimeToSystemTime(const FILETIME& ft, SYSTEMTIME& st) {
  uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  // Same range as the Windows conversion: the high bit must be clear.
  if (ticks >> 63) return false;
  // Splitting the unsigned ticks before the epoch shift keeps the remainder non-negative for times
  // before 1970 as well.
  int64_t secs = static_cast<int64_t>(ticks / 10000000ULL) - kEpochDelta;
  unsigned ms = static_cast<unsigned>((ticks % 10000000ULL) / 10000ULL);
  time_t t = static_cast<time_t>(secs);
  std::tm tm{};
  if (!gmtime_r(&t, &tm)) return false;
  // The largest tick count with a clear top bit falls in year 30828, so the year needs a test of
  // its own.
  if (tm.tm_year + 1900 > 30827) return false;
  st = FromTm(tm, ms);
  return true;
}

std::wstring SystemTimeToString(const SYSTEMTIME& st) {
  char buf[64];
  // Seven fields of at most five digits and six separators need 41 characters, so buf is large
  // enough. IsLocalFileChanged compares these texts as they are, so a format change makes texts in
  // the old form count as changed.
  std::snprintf(buf, sizeof buf, "%u-%02u-%02u %02u:%02u:%02u.%u", st.wYear, st.wMonth, st.wDay, st.wHour,
                st.wMinute, st.wSecond, st.wMilliseconds);
  return Utf8ToWide(buf);
}

std::wstring SystemTimeToFileNameString(const SYSTEMTIME& st) {
  char buf[64];
  // Dashes replace the colons, which Windows does not allow in file names. Two times within the
  // same second give the same text.
  std::snprintf(buf, sizeof buf, "%u-%02u-%02u %02u-%02u-%02u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                st.wSecond);
  return Utf8ToWide(buf);
}

std::wstring FileTimeToTimeString(const FILETIME& ft) {
  SYSTEMTIME st;
  if (!FileTimeToSystemTime(ft, st)) return std::wstring();
  return SystemTimeToString(st);
}

bool ParseTimeString(const std::wstring& text, SYSTEMTIME& st) {
  if (text.empty()) return false;
  std::string s = WideToUtf8(text);
  DateTime dt;
  // The milliseconds part is required here, and must fit the field.
  if (!ParseDateTime(s, dt) || !dt.hasFraction || dt.fraction > 999) return false;
  SYSTEMTIME out;
  out.wYear = static_cast<uint16_t>(dt.year);
  out.wMonth = static_cast<uint16_t>(dt.month);
  out.wDay = static_cast<uint16_t>(dt.day);
  out.wHour = static_cast<uint16_t>(dt.hour);
  out.wMinute = static_cast<uint16_t>(dt.minute);
  out.wSecond = static_cast<uint16_t>(dt.second);
  out.wMilliseconds = static_cast<uint16_t>(dt.fraction);
  // The text carries no weekday, so it is worked out from the date.
  out.wDayOfWeek = static_cast<uint16_t>(DayOfWeek(dt.year, dt.month, dt.day));
  st = out;
  return true;
}

int64_t TimeStringToTime(const std::string& text) {
  if (text.empty()) return 0;
  DateTime dt;
  if (!ParseDateTime(text, dt)) return 0;
  int64_t t = LocalToUnix(dt.year, dt.month, dt.day, dt.hour, dt.minute, dt.second);
  // mktime reports failure as -1. The 0 returned instead is also the value of 1970-01-01 00:00:00
  // UTC, so callers cannot tell the two apart.
  return t == -1 ? 0 : t;
}

int64_t TimeStringToTime(const std::wstring& text) { return TimeStringToTime(WideToUtf8(text)); }

std::string SystemTimeToMillisString(const SYSTEMTIME& st) {
  // The fields are read as local time, so a UTC SYSTEMTIME comes out shifted by the zone's offset.
  int64_t secs = LocalToUnix(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(secs * 1000 + st.wMilliseconds));
  return buf;
}

bool GetFileSizeAndTimeEx(const std::wstring& path, std::wstring& timeText, uint64_t& size, int& systemError) {
  struct stat sb {};
  std::string native = ToFsPath(path).string();
  if (native.empty()) {
    // An empty path gets the same error code as a missing file, and the other outputs stay
    // untouched on either failure.
    systemError = ENOENT;
    return false;
  }
  if (::stat(native.c_str(), &sb) != 0) {
    systemError = errno;
    return false;
  }
  size = static_cast<uint64_t>(sb.st_size);
  timeText = FileTimeToTimeString(UnixToFileTime(sb.st_mtim.tv_sec, static_cast<uint32_t>(sb.st_mtim.tv_nsec)));
  systemError = 0;
  return true;
}

bool GetFileSizeAndTime(const std::wstring& path, std::wstring& timeText, uint64_t& size) {
  int err = 0;
  return GetFileSizeAndTimeEx(path, timeText, size, err);
}

std::wstring GetFileLastWriteTimeString(const std::wstring& path) {
  std::wstring t;
  uint64_t size = 0;
  if (!GetFileSizeAndTime(path, t, size)) return std::wstring();
  return t;
}

bool IsLocalFileChanged(const std::wstring& path, int64_t size, const std::wstring& timeText) {
  std::wstring t;
  uint64_t fileSize = 0;
  if (!GetFileSizeAndTime(path, t, fileSize)) return true;
  // The sign is tested first, so a negative size skips the comparison and never reaches the
  // unsigned cast.
  if (size >= 0 && static_cast<uint64_t>(size) != fileSize) return true;
  // Texts stop at milliseconds, so a smaller difference in time goes unnoticed.
  return t != timeText;
}
