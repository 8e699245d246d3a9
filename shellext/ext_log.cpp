// The extension's debug log (see ext_log.h).
#include "shellext/ext_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

#include "core/pathutil.h"
#include "core/strutil.h"
#include "core/xmlconfig.h"
#include "platform/com/resources.h"
#include "platform/com/utf16.h"
#include "platform/win/win.h"
#include "platform/win/xproc.h"

namespace shellext {
namespace {

// Writes each message as one prefixed line to a log file and sends the same line to a viewer
// window when one is found. ExtLogF formats its text and ExtTrace adds an object's address; both
// end in ExtLog. ExtLog holds the LogState mutex while it appends to the file and picks the
// window, and sends after letting it go. The file is looked for once, while the window is searched
// for whenever none is cached or the cached one is gone.
struct LogState {
  std::mutex mutex;
  plat::HWND window = nullptr;
  plat::HWND unresponsive = nullptr;  // a window that let a send time out
  int fileExisted = -1;               // -1: not asked yet
  int fd = -1;
};

// Never deleted, so a line logged by a destructor late in the process still finds a live mutex.
LogState& State() {
  static LogState* state = new LogState;  // lines may come until the process ends
  return *state;
}

// Runs inside ExtLog's EnumWindows call with the mutex already held, so it must not lock it again.
// Returning FALSE ends the enumeration at the first match.
plat::BOOL FindLogWndProc(plat::HWND hwnd, plat::LPARAM lParam) {
  auto* state = reinterpret_cast<LogState*>(lParam);
  if (hwnd == state->unresponsive) return TRUE;
  if (plat::GetPropW(hwnd, L"LOGWND_PROP") != reinterpret_cast<plat::HANDLE>(hwnd)) return TRUE;
  state->window = hwnd;
  return FALSE;
}

std::string LogFilePath() {
  const std::wstring folder = GetModuleDirectoryOf(reinterpret_cast<const void*>(&ExtLog), true);
  return folder.empty() ? std::string() : WideToUtf8(folder + L"Tessel.log");
}

void AppendLogFile(LogState& state, const std::string& line) {
  // Decided by the first line alone: if the file is missing then, fd stays -1 and later lines skip
  // the file even if it appears.
  if (state.fileExisted < 0) {
    const std::string path = LogFilePath();
    struct stat st{};
    state.fileExisted = !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (state.fileExisted) state.fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  }
  if (state.fd < 0) return;
  // One write per line, so lines of other processes never mix into it.
  const ssize_t written = ::write(state.fd, line.data(), line.size());
  (void)written;
}

}  // namespace

std::wstring LogLinePrefix(int hour, int minute, int second, int millis, long thread) {
  wchar_t buf[96];
  std::swprintf(buf, 96, L"[DirUruvu][%02d:%02d:%02d:%03d][%ld]", hour, minute, second, millis, thread);
  return buf;
}

void ExtLog(const std::wstring& message) {
  timeval tv{};
  ::gettimeofday(&tv, nullptr);
  struct tm local{};
  const std::time_t seconds = tv.tv_sec;
  localtime_r(&seconds, &local);
  std::wstring line = LogLinePrefix(local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(tv.tv_usec / 1000),
                                    static_cast<long>(::syscall(SYS_gettid))) +
                      message;
  // Changes the shared line before both uses, so the viewer window gets "\n" as well.
  if (line.size() >= 2 && line.compare(line.size() - 2, 2, L"\r\n") == 0) line.replace(line.size() - 2, 2, L"\n");

  LogState& state = State();
  plat::HWND window = nullptr;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    AppendLogFile(state, WideToUtf8(line));
    if (!state.window || !plat::IsWindow(state.window)) {
      state.window = nullptr;
      plat::EnumWindows(&FindLogWndProc, reinterpret_cast<plat::LPARAM>(&state));
    }
    window = state.window;
  }
  if (!window) return;
  // Sent outside the lock: a slow viewer holds up only this thread.
  std::u16string units = plat::ToUtf16(line);
  units.push_back(u'\0');
  plat::COPYDATASTRUCT cds;
  cds.dwData = reinterpret_cast<plat::ULONG_PTR>(window);
  // Counted in bytes with the closing zero: a line of 10 units gives (10 + 1) * 2 = 22.
  cds.cbData = static_cast<plat::DWORD>(units.size() * sizeof(char16_t));
  cds.lpData = units.data();
  plat::DWORD_PTR result = 0;
  if (!plat::SendMessageTimeoutW(window, plat::WM_COPYDATA, 0, reinterpret_cast<plat::LPARAM>(&cds),
                                 plat::SMTO_ABORTIFHUNG, kLogSendTimeoutMs, &result) &&
      plat::GetLastError() == plat::ERROR_TIMEOUT) {
    // The lock was free during the send, so another thread may have cached a different window by
    // now; only the one that timed out is dropped.
    std::lock_guard<std::mutex> lock(state.mutex);
    state.unresponsive = window;
    if (state.window == window) state.window = nullptr;
  }
}

void ExtLogF(const wchar_t* format, ...) {
  std::vector<wchar_t> buf(1024);
  // vswprintf reports a short buffer only as a negative result, without the size needed, so the
  // buffer grows fourfold: 1024, 4096 and so on up to 1048576, after which the line is dropped.
  // The argument list is started anew for each try because a try uses it up.
  while (true) {
    va_list args;
    va_start(args, format);
    const int n = std::vswprintf(buf.data(), buf.size(), format, args);
    va_end(args);
    if (n >= 0) {
      ExtLog(std::wstring(buf.data(), static_cast<size_t>(n)));
      return;
    }
    if (buf.size() >= (1u << 20)) return;  // not a text this format can make
    buf.resize(buf.size() * 4);
  }
}

void ExtTrace(const char* cls, const void* object, const char* method) {
  if (!IsObjFuncTraceOn()) return;
  // In a wide format %s takes a narrow string, which is what cls and method are.
  ExtLogF(L"%s(0x%08lx) %s\r\n", cls, static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(object)), method);
}

bool IsObjFuncTraceOn() {
  int value = 0;
  // A value that cannot be read counts as trace off.
  return GetXmlConfigInt(value, L"objfunc", L"logcfg.xml") && value != 0;
}

void ResetExtLogForTest() {
  LogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.window = nullptr;
  state.unresponsive = nullptr;
  // Back to "not asked yet", so the next line looks for the file again.
  state.fileExisted = -1;
  if (state.fd >= 0) ::close(state.fd);
  state.fd = -1;
}

}  // namespace shellext
