// Fatal signals to the process-wide exception filter (see exception_filter.h).
#include "platform/exception_filter.h"

#include <signal.h>

#include <atomic>
#include <mutex>

namespace plat {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};
std::atomic<bool> g_locked{false};
std::atomic<int> g_handling{0};

// The stack the handler runs on for the thread that installed it, so a
// stack overflow there still gets its report.
alignas(16) char g_altStack[128 * 1024];

void EndWith(int sig) {
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

void OnFatalSignal(int sig, siginfo_t* info, void* context) {
  // A second failure (another thread, or the filter itself) ends at once.
  if (g_handling.exchange(1) != 0) {
    EndWith(sig);
    return;
  }
  EXCEPTION_RECORD record;
  record.signal = sig;
  record.code = info ? info->si_code : 0;
  record.address = info && sig != SIGABRT ? info->si_addr : nullptr;
  EXCEPTION_POINTERS pointers;
  pointers.ExceptionRecord = &record;
  pointers.ContextRecord = context;
  if (LPTOP_LEVEL_EXCEPTION_FILTER filter = g_filter.load()) filter(&pointers);
  EndWith(sig);
}

void InstallHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    stack_t ss{};
    ss.ss_sp = g_altStack;
    ss.ss_size = sizeof g_altStack;
    sigaltstack(&ss, nullptr);
    struct sigaction sa{};
    sa.sa_sigaction = &OnFatalSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals) sigaction(sig, &sa, nullptr);
  });
}

}  // namespace

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
  if (g_locked.load()) return nullptr;
  InstallHandlers();
  return g_filter.exchange(filter);
}

void LockUnhandledExceptionFilter() { g_locked = true; }
void UnlockUnhandledExceptionFilter() { g_locked = false; }
bool IsUnhandledExceptionFilterLocked() { return g_locked.load(); }

}  // namespace plat
