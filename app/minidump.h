#pragma once
// Crash reports of the program: on a fatal signal a small report (signal,
// address, backtrace) is written under the dump name into the dump folder and
// the crash reporter, when set and present, is started with "-p" and the
// dump's file name. Everything the handler needs (narrow paths, the local
// time zone's offset) is prepared when the settings change, so the handler
// itself only uses async-signal-safe calls.

#include <string>

#include "core/timeutil.h"

class CMiniDump {
 public:
  static CMiniDump* GetInstance();
  virtual ~CMiniDump();

  // Each copies the text and replaces an earlier value; null is ignored.
  void SetDumpFolder(const wchar_t* path);
  void SetAppName(const wchar_t* prefix);
  void SetReporterPath(const wchar_t* path);
  // Installs the filter and locks it in against later replacement.
  void Install();

  // The file name a crash at the given local time gets:
  // prefix "_Crash_Dump__Date__Y_M_D__Time_h_m_s_ms" ".dmp".
  static std::wstring DumpFileName(const std::wstring& prefix, const SYSTEMTIME& time);
  // The same from seconds since 1970 counted in local time, as the handler
  // computes it.
  static std::wstring DumpFileNameAt(const std::wstring& prefix, long long localSeconds, unsigned millis);

 private:
  CMiniDump() = default;
};
