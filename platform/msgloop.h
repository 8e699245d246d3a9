#pragma once
// In-process message loop: one queue per thread carrying (window, message,
// wParam, lParam) messages, thread ids, per-thread WH_GETMESSAGE hooks and a
// millisecond tick. The names follow the Win32 calls the library's code is
// written against, so that code reads the same on Linux.
//
// A thread gets its queue when it first takes messages (GetMessageW,
// PeekMessageW, WaitMessage*), installs a hook on itself, or calls
// EnsureMessageQueue. Posting to a thread without a queue fails. The queue
// goes away when its thread ends; messages still in it are discarded.

#include <cstdint>

#include "platform/export.h"

namespace plat {

using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using BOOL = int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT_PTR = std::uintptr_t;

struct HWND__;
using HWND = HWND__*;
struct HHOOK__;
using HHOOK = HHOOK__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;

// Filter value for "thread messages only" (messages without a window).
inline HWND const kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));

struct POINT {
  LONG x = 0;
  LONG y = 0;
};

struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;  // GetTickCount() when the message was posted
  POINT pt;        // cursor position (screen) when the message was posted
  DWORD lPrivate = 0;  // window layer's own tag (input text of a key press)
};

// Message numbers.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_COPYDATA = 0x004A;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// PeekMessageW flags; the same values reach WH_GETMESSAGE hooks as wParam.
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// Hooks.
constexpr int WH_GETMESSAGE = 3;
constexpr int HC_ACTION = 0;
// code: HC_ACTION; wParam: PM_REMOVE or PM_NOREMOVE; lParam: MSG* (may be changed).
using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);

// Thread ids are the kernel's thread ids; never 0 for a live thread.
LUMORA_API DWORD GetCurrentThreadId();
// The process's first thread, recorded when the library is loaded (which
// happens on that thread, before main).
LUMORA_API DWORD GetMainThreadId();

// Creates the calling thread's queue if it has none.
LUMORA_API void EnsureMessageQueue();
// Whether the thread currently has a queue.
LUMORA_API bool HasMessageQueue(DWORD threadId);

// Appends a thread message (no window) to the thread's queue. FALSE when the
// thread has no queue (unknown or ended thread, or one that never took messages).
LUMORA_API BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
// Posts WM_QUIT (wParam = exitCode) to the calling thread.
LUMORA_API void PostQuitMessage(int exitCode);

// Blocks until a message matching the filter is in the calling thread's
// queue, removes it, runs the WH_GETMESSAGE hooks (PM_REMOVE) and copies it
// out. Returns 0 for WM_QUIT, -1 when msg is null, nonzero otherwise.
// Filter: hwnd null = every message, kThreadMessagesOnly = messages without a
// window, otherwise that window's; min = max = 0 means every number.
LUMORA_API BOOL GetMessageW(MSG* msg, HWND hwnd, UINT msgFilterMin, UINT msgFilterMax);
// Like GetMessageW but never blocks; removes the message only with PM_REMOVE.
// Hooks run with the flag as wParam. FALSE when no message matches.
LUMORA_API BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT msgFilterMin, UINT msgFilterMax,
                             UINT removeMsg);
// Blocks until the calling thread's queue holds a message.
LUMORA_API BOOL WaitMessage();
// Waits at most timeoutMs for the calling thread's queue to hold a message.
LUMORA_API bool WaitMessageTimeout(DWORD timeoutMs);
// Key messages become character messages when the window layer is loaded;
// without it nothing is translated (FALSE).
LUMORA_API BOOL TranslateMessage(const MSG* msg);
// Hands a message with a window to its procedure (window layer) and runs the
// procedure of a WM_TIMER with one; other thread messages give 0.
LUMORA_API LRESULT DispatchMessageW(const MSG* msg);

// Installs a hook procedure at the head of a thread's chain. Only
// WH_GETMESSAGE and one thread (threadId != 0) are supported; installing on
// the calling thread creates its queue, another thread must already have one.
// Null on failure.
LUMORA_API HHOOK SetWindowsHookExW(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId);
LUMORA_API BOOL UnhookWindowsHookEx(HHOOK hook);
// Calls the hook after `hook` in the chain being run; 0 at the end of the chain.
LUMORA_API LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);

// Handle of the process's executable for name == nullptr (its load address);
// names of other modules are not supported (null).
LUMORA_API HMODULE GetModuleHandleW(const wchar_t* name);
// Load address of the module (executable or shared library) holding `address`.
LUMORA_API std::uintptr_t GetModuleBase(const void* address);

// Milliseconds on a monotonic clock; the 32-bit form wraps after 49.7 days.
LUMORA_API DWORD GetTickCount();
LUMORA_API std::uint64_t GetTickCount64();

// Clock seam: while manual ticks are in use, GetTickCount64 returns a value
// that only moves through AdvanceManualTicks.
LUMORA_API void UseManualTicks(std::uint64_t start);
LUMORA_API void AdvanceManualTicks(std::uint64_t ms);
LUMORA_API void UseRealTicks();
LUMORA_API bool ManualTicksInUse();
// Blocks the calling thread for ms milliseconds of the tick clock: a real
// sleep normally; while manual ticks are in use, until AdvanceManualTicks has
// moved the clock by ms (or real ticks are switched back on).
LUMORA_API void SleepTicks(std::uint32_t ms);

}  // namespace plat
