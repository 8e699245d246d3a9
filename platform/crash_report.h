#pragma once
// Writing a crash report from inside a fatal-signal filter: a small text
// file (signal, code, address, process, backtrace) named
// "<prefix>_Crash_Dump__Date__Y_M_D__Time_h_m_s_ms.dmp" in the dump folder
// (the temporary folder when none is set; the folder is made when missing,
// with every missing folder above it, each 0700), then the crash reporter,
// when set and executable, started with the arguments "-p" and the report's
// file name, as an argument vector.
//
// Everything the writer reads is prepared beforehand in a CrashReportSetup
// (narrow paths in fixed buffers, the local time zone's offset), so the
// writer itself only makes async-signal-safe calls.

#include <cstddef>
#include <string>

#include "platform/exception_filter.h"
#include "platform/export.h"

namespace plat {

struct CrashReportSetup {
  static constexpr std::size_t kPathBytes = 4096;
  char folder[kPathBytes] = {};
  char tempFolder[kPathBytes] = {};
  char prefix[256] = "Program";
  char reporter[kPathBytes] = {};
  long utcOffset = 0;  // seconds east of UTC
};

// Copies a text into a field of the setup; false (and the field unchanged)
// when it does not fit.
template <std::size_t N>
bool SetCrashReportField(char (&field)[N], const std::string& text) {
  if (text.size() >= N || text.find('\0') != std::string::npos) return false;
  text.copy(field, text.size());
  field[text.size()] = 0;
  return true;
}

// Fills the time-zone offset and the temporary folder ($TMPDIR, else /tmp)
// and loads what the first backtrace needs, outside the handler.
LUMORA_API void PrepareCrashReport(CrashReportSetup* setup);

// In the filter: writes the report and starts the reporter. `nameOut` (when
// given) gets the report's file name.
LUMORA_API void WriteCrashReport(const CrashReportSetup& setup, const EXCEPTION_POINTERS* info, char* nameOut,
                                 std::size_t nameBytes);

// The report's file name for a time counted in local seconds since 1970.
LUMORA_API std::string CrashReportName(const char* prefix, long long localSeconds, unsigned millis);

}  // namespace plat
