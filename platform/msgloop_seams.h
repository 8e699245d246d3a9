#pragma once
// What the window layer (OrvaneDuilib) builds on in the per-thread queue of
// msgloop.h, kept apart from the calls ordinary code uses. The queue knows
// nothing of windows: it carries messages with a window handle, runs calls
// that other threads queue for this thread (sent messages) whenever the
// thread takes messages or waits for a reply, fires timers from the tick
// clock, and lets the layer hook in where a window is needed.
//
// Order in which GetMessageW/PeekMessageW look for work on a thread: calls
// queued by other threads (run, never returned), posted messages, the
// layer's synthesised messages (WM_PAINT), then due timers (WM_TIMER).

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/msgloop.h"

namespace plat {

// Hooks of the window layer, registered once per process.
struct WindowSeams {
  // DispatchMessageW for a message with a window.
  LRESULT (*dispatch)(const MSG* msg) = nullptr;
  // TranslateMessage.
  BOOL (*translate)(const MSG* msg) = nullptr;
  // A message has been found on the calling thread's queue (posted or
  // synthesised) and is about to be returned; `removed` says whether it left
  // the queue. The hook may rewrite it (raw input becomes mouse or key
  // messages); returning false drops it and the search goes on.
  bool (*retrieved)(MSG* msg, bool removed) = nullptr;
  // Whether a message for `msgHwnd` passes the window filter `filter` of
  // GetMessageW/PeekMessageW (the window itself or one of its children).
  bool (*windowMatches)(HWND filter, HWND msgHwnd) = nullptr;
  // The calling thread's next WM_PAINT passing the filter, if any window of
  // the thread needs painting.
  bool (*nextPaint)(HWND filter, MSG* out) = nullptr;
  // The thread is ending (its queue is about to close): its windows go away
  // without messages.
  void (*threadEnding)(DWORD threadId) = nullptr;
};
LUMORA_API void SetWindowSeams(const WindowSeams& seams);

namespace queue {

// A call another thread queued for a thread (a sent message). Run() executes
// it on the target thread; Abandon() is called instead when the target's
// queue closes (its thread ended) so the sender stops waiting at once.
class SentCall {
 public:
  DWORD senderThread = 0;  // set by the sender
  virtual ~SentCall() = default;
  virtual void Run() = 0;
  virtual void Abandon() = 0;
};

// Queues a call for the thread; false when the thread has no open queue.
LUMORA_API bool QueueSentCall(DWORD threadId, std::shared_ptr<SentCall> call);
// Runs the calls queued for the calling thread (none pending: nothing).
LUMORA_API void RunSentCalls();
// Waits on the calling thread until done() holds, running calls queued for
// this thread meanwhile (so two threads sending to each other never lock).
// timeoutMs counts on the tick clock; UINT64_MAX waits without limit.
// Returns done() at the end. done() is checked after every wake-up; whoever
// makes it true must call WakeThread for the waiting thread.
LUMORA_API bool WaitForReply(const std::function<bool()>& done, std::uint64_t timeoutMs);
// Wakes the thread's waits (no effect without a queue).
LUMORA_API void WakeThread(DWORD threadId);
// Whether the calling thread is running a call queued by another thread, and
// that thread's id (0 otherwise).
LUMORA_API DWORD CurrentSenderThread();

// Appends a message (with or without a window) to a thread's queue.
LUMORA_API bool Post(DWORD threadId, const MSG& msg);
// Puts a message ahead of everything posted (characters of a key just taken).
LUMORA_API bool PostFirst(DWORD threadId, const MSG& msg);
// Drops every message queued for the window on the thread (window destroyed)
// but those numbered in [keepFirst, keepLast], when keepFirst is set.
LUMORA_API void RemoveMessagesFor(DWORD threadId, HWND hwnd, UINT keepFirst = 0, UINT keepLast = 0);
// Whether the thread's queue holds a posted message for the window with a
// number in [first, last] (0, 0 = any).
LUMORA_API bool HasPosted(DWORD threadId, HWND hwnd, UINT first, UINT last);

// Timers. A timer of (hwnd, id) lives on one thread and yields a WM_TIMER
// (wParam id, lParam the procedure) once due on the tick clock; at most one
// is pending per timer, and the next is due `elapse` after it was taken.
// Setting an existing (hwnd, id) again restarts it. Thread timers (hwnd null)
// are numbered by the queue when id is 0. Returns the id (0 on failure).
using TimerProc = void (*)(HWND, UINT, UINT_PTR, DWORD);
LUMORA_API UINT_PTR SetTimer(DWORD threadId, HWND hwnd, UINT_PTR id, UINT elapseMs, TimerProc proc);
LUMORA_API bool KillTimer(DWORD threadId, HWND hwnd, UINT_PTR id);
LUMORA_API void KillTimersFor(DWORD threadId, HWND hwnd);

// Makes the calling thread wait on `fd` as well as on its queue: before each
// wait and whenever fd is readable, pump(ctx) runs on the thread (it posts
// what it read). fd < 0 removes the source.
LUMORA_API void SetWaitSource(int fd, void (*pump)(void* ctx), void* ctx);

}  // namespace queue
}  // namespace plat
