// Crash reports (see minidump.h). The report itself is written by the
// platform's crash-report writer, shared with the file-manager extension.
#include "app/minidump.h"

#include <ctime>
#include <mutex>

#include "core/pathutil.h"
#include "core/strutil.h"
#include "platform/crash_report.h"
#include "platform/exception_filter.h"

namespace {

// What the handler reads; written only outside it.
plat::CrashReportSetup g_setup;
std::mutex g_settingsMutex;

long Filter(plat::EXCEPTION_POINTERS* info) {
  plat::WriteCrashReport(g_setup, info, nullptr, 0);
  plat::UnlockUnhandledExceptionFilter();
  return plat::EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

CMiniDump* CMiniDump::GetInstance() {
  static CMiniDump* instance = new CMiniDump;  // lives for the whole process
  return instance;
}

CMiniDump::~CMiniDump() = default;

// A text too long to use keeps the old value.
void CMiniDump::SetDumpFolder(const wchar_t* path) {
  if (!path) return;
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  plat::SetCrashReportField(g_setup.folder, WideToUtf8(path));
}

void CMiniDump::SetAppName(const wchar_t* prefix) {
  if (!prefix) return;
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  plat::SetCrashReportField(g_setup.prefix, WideToUtf8(prefix));
}

void CMiniDump::SetReporterPath(const wchar_t* path) {
  if (!path) return;
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  plat::SetCrashReportField(g_setup.reporter, WideToUtf8(path));
}

void CMiniDump::Install() {
  {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    plat::PrepareCrashReport(&g_setup);
    plat::SetCrashReportField(g_setup.tempFolder, WideToUtf8(GetTempDirectory(false)));
  }
  plat::SetUnhandledExceptionFilter(&Filter);
  plat::LockUnhandledExceptionFilter();
}

std::wstring CMiniDump::DumpFileName(const std::wstring& prefix, const SYSTEMTIME& time) {
  struct tm fields{};
  fields.tm_year = time.wYear - 1900;
  fields.tm_mon = time.wMonth - 1;
  fields.tm_mday = time.wDay;
  fields.tm_hour = time.wHour;
  fields.tm_min = time.wMinute;
  fields.tm_sec = time.wSecond;
  return DumpFileNameAt(prefix, static_cast<long long>(timegm(&fields)), time.wMilliseconds);
}

std::wstring CMiniDump::DumpFileNameAt(const std::wstring& prefix, long long localSeconds, unsigned millis) {
  return Utf8ToWide(plat::CrashReportName(WideToUtf8(prefix).c_str(), localSeconds, millis));
}
