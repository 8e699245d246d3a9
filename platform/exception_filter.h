#pragma once
// The unhandled-exception filter on Linux: the fatal signals (segmentation
// fault, bus error, illegal instruction, arithmetic error, abort) reach one
// process-wide filter, run on an alternate stack on the thread that failed.
// The filter must use async-signal-safe calls only. When it returns
// EXCEPTION_EXECUTE_HANDLER, or there is none, the process ends with the same
// signal (default action).
//
// Locking the filter in (LockUnhandledExceptionFilter) makes every later
// SetUnhandledExceptionFilter return 0 and change nothing, without touching
// any code; UnlockUnhandledExceptionFilter lets replacements through again.

#include <cstdint>

#include "platform/export.h"

namespace plat {

struct EXCEPTION_RECORD {
  int signal = 0;            // SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGABRT
  int code = 0;              // si_code
  const void* address = nullptr;  // faulting address (si_addr), null for abort
};
struct EXCEPTION_POINTERS {
  EXCEPTION_RECORD* ExceptionRecord = nullptr;
  void* ContextRecord = nullptr;  // the ucontext_t of the signal
};

constexpr long EXCEPTION_EXECUTE_HANDLER = 1;
constexpr long EXCEPTION_CONTINUE_SEARCH = 0;

using LPTOP_LEVEL_EXCEPTION_FILTER = long (*)(EXCEPTION_POINTERS* info);

// Installs the signal handlers on first use; returns the previous filter
// (0 while the filter is locked in, and then nothing changes).
LUMORA_API LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);
LUMORA_API void LockUnhandledExceptionFilter();
LUMORA_API void UnlockUnhandledExceptionFilter();
LUMORA_API bool IsUnhandledExceptionFilterLocked();

}  // namespace plat
