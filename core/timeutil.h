#pragma once
// Calendar times and the system's time texts.
#include <cstdint>
#include <string>

#include "core/export.h"

// Broken-down time with the Windows field layout the rest of the library uses.
struct SYSTEMTIME {
  uint16_t wYear = 0;
  uint16_t wMonth = 0;
  uint16_t wDayOfWeek = 0;
  uint16_t wDay = 0;
  uint16_t wHour = 0;
  uint16_t wMinute = 0;
  uint16_t wSecond = 0;
  uint16_t wMilliseconds = 0;
};

// 100-nanosecond intervals since 1601-01-01 UTC.
struct FILETIME {
  uint32_t dwLowDateTime = 0;
  uint32_t dwHighDateTime = 0;
};

LUMORA_API SYSTEMTIME LocalSystemTime();  // now, local time
LUMORA_API SYSTEMTIME UtcSystemTime();    // now, UTC

// FILETIME <-> Unix time (seconds, nanoseconds), UTC.
LUMORA_API FILETIME UnixToFileTime(int64_t seconds, uint32_t nanoseconds);
LUMORA_API bool FileTimeToSystemTime(const FILETIME& ft, SYSTEMTIME& st);

// "%u-%02u-%02u %02u:%02u:%02u.%u" (milliseconds unpadded).
LUMORA_API std::wstring SystemTimeToString(const SYSTEMTIME& st);
// "%u-%02u-%02u %02u-%02u-%02u".
LUMORA_API std::wstring SystemTimeToFileNameString(const SYSTEMTIME& st);
// Time text of a file time (UTC, no zone change); "" when it cannot be converted.
LUMORA_API std::wstring FileTimeToTimeString(const FILETIME& ft);
// Parses the time text; the output is untouched on failure.
LUMORA_API bool ParseTimeString(const std::wstring& text, SYSTEMTIME& st);
// "YYYY-MM-DD HH:MM:SS[.fff]" as local time, seconds since 1970; 0 for an
// empty or unparsable text.
LUMORA_API int64_t TimeStringToTime(const std::string& text);
LUMORA_API int64_t TimeStringToTime(const std::wstring& text);
// Calendar fields as local time, milliseconds since 1970, "%lld".
LUMORA_API std::string SystemTimeToMillisString(const SYSTEMTIME& st);

// Size and last-write time text of a file. The Ex form also gives errno.
LUMORA_API bool GetFileSizeAndTime(const std::wstring& path, std::wstring& timeText, uint64_t& size);
LUMORA_API bool GetFileSizeAndTimeEx(const std::wstring& path, std::wstring& timeText, uint64_t& size,
                                     int& systemError);
LUMORA_API std::wstring GetFileLastWriteTimeString(const std::wstring& path);
// True when the file cannot be read, its size differs (size >= 0) or its time
// text differs from the given one.
LUMORA_API bool IsLocalFileChanged(const std::wstring& path, int64_t size, const std::wstring& timeText);
