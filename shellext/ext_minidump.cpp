// The extension's crash handler (see ext_minidump.h).
#include "shellext/ext_minidump.h"

#include <mutex>

#include "core/strutil.h"
#include "platform/crash_report.h"
#include "platform/exception_filter.h"

namespace ext_mini_dump {
namespace {

// Read by the filter; written only outside it, under the mutex.
plat::CrashReportSetup g_setup;
std::mutex g_setupMutex;

// Takes no lock: the crash may have struck a thread that holds g_setupMutex, and waiting for it
// would hang the dying process.
long ExtCrashFilter(plat::EXCEPTION_POINTERS* info) {
  plat::WriteCrashReport(g_setup, info, nullptr, 0);
  return plat::EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

// Never deleted, so the instance outlasts the static destructors.
CMiniDump* CMiniDump::GetInstance() {
  static CMiniDump* instance = new CMiniDump;
  return instance;
}

void CMiniDump::SetDumpFolder(const std::wstring& folder) {
  std::lock_guard<std::mutex> lock(g_setupMutex);
  plat::SetCrashReportField(g_setup.folder, WideToUtf8(folder));
}

void CMiniDump::SetAppName(const std::wstring& name) {
  std::lock_guard<std::mutex> lock(g_setupMutex);
  plat::SetCrashReportField(g_setup.prefix, WideToUtf8(name));
}

void CMiniDump::SetReporterPath(const std::wstring& path) {
  std::lock_guard<std::mutex> lock(g_setupMutex);
  plat::SetCrashReportField(g_setup.reporter, WideToUtf8(path));
}

// Expects the setters to have run. The setup is prepared before the filter goes in, so a crash
// right after the installation finds it ready; the lock covers only the shared setup.
void CMiniDump::Install() {
  {
    std::lock_guard<std::mutex> lock(g_setupMutex);
    plat::PrepareCrashReport(&g_setup);
  }
  plat::SetUnhandledExceptionFilter(&ExtCrashFilter);
}

}  // namespace ext_mini_dump
