#pragma once
// Windows of other processes and named mutexes, for the user's own
// processes only.
//
// A process that publishes its windows (PublishWindows) listens on a Unix
// socket "<pid>.sock" in a per-user directory: $XDG_RUNTIME_DIR/orvane-windows
// (else $TMPDIR/orvane-windows-<uid>), mode 0700 and owned by the user; when
// that one is not a private folder of ours (another user made it first, a
// link, open to others), $XDG_CACHE_HOME/orvane-windows (default ~/.cache),
// with a line in the log. The socket is 0600; both ends check the peer's credentials (same user, and the
// process the socket is named after). Through it other processes see the
// publisher's top-level windows (handle, thread, class, title, style,
// rectangle, properties) and reach them with the ordinary calls of window.h:
// FindWindowW/FindWindowExW, EnumWindows, GetPropW, IsWindow,
// GetWindowTextW, GetClassNameW, GetWindowThreadProcessId, SendMessageW,
// SendMessageTimeoutW, SendNotifyMessageW and PostMessageW. Windows of this
// process come first, then those of other processes by process id.
//
// Handles carry the creating process's id in their upper 32 bits, so they
// are unique across the user's processes. A message for another process's
// window runs on the thread owning it, as a sent call (posted messages too,
// without waiting). Only the messages the programs exchange travel
// (CrossProcessMessageAllowed): their parameters are plain numbers, but for
// WM_COPYDATA, whose COPYDATASTRUCT and cbData bytes are copied (at most
// kMaxCopyDataBytes). Any other message could carry a pointer into the
// sender: the sender's calls refuse it (ERROR_ACCESS_DENIED) and so does the
// receiver, which logs each refused message number once. Handlers may ask
// InCrossProcessMessage.
//
// No sender waits past its time-out: SendMessageTimeoutW's on the real
// clock, SendMessageW's at most kCrossProcessSendBoundMs; a waiting sender
// runs the calls other threads and processes send to it. A process that has
// died is ignored (and its socket removed); one that does not answer a
// lookup or a post within kLookupTimeoutMs is skipped. That bound is a
// sender's, not a guess at how soon a live process answers: a program busy
// on a loaded machine answers late, and skipping it lost the message (a
// second start's "end" or "show", the file manager's upload) while it ran. The publisher serves up to
// kMaxCrossProcessConnections connections side by side, each of which must
// deliver its request within kCrossProcessRequestMs; when that many are
// waiting, the oldest is dropped for a new one, so a silent peer never holds
// up the others.

#include <string>

#include "platform/win/types.h"

namespace plat {

constexpr UINT kCrossProcessSendBoundMs = 5000;
constexpr UINT kLookupTimeoutMs = kCrossProcessSendBoundMs;
constexpr DWORD kMaxCopyDataBytes = 1u << 20;
constexpr int kMaxCrossProcessConnections = 32;
constexpr UINT kCrossProcessRequestMs = 1000;

// Whether another process may send or post msg to our windows.
ORVANE_API BOOL CrossProcessMessageAllowed(UINT msg);

// Starts answering other processes (idempotent). False when the per-user
// directory is unusable (missing runtime folder, wrong owner or mode).
ORVANE_API bool PublishWindows();
// Stops answering and removes the socket (also done at exit).
ORVANE_API void UnpublishWindows();
// The per-user directory; empty when it cannot be made safe.
ORVANE_API std::string CrossProcessDirectory();
// Whether the message being handled on this thread came from another process.
ORVANE_API BOOL InCrossProcessMessage();
// The process id of a window's creator (ours for our windows).
ORVANE_API DWORD ProcessIdOfHandle(HWND hwnd);

// ---- Named mutexes as per-user lock files "<directory>/<name>.lock"
// (characters outside letters, digits and "_-.{}" become "_"). The first
// holder across the user's processes (and within this one) gets
// ERROR_SUCCESS from GetLastError, every later one ERROR_ALREADY_EXISTS until
// the first closes its handle or ends. An unnamed mutex is a private object.
// Null with ERROR_CANNOT_MAKE when the lock cannot be made at all (no safe
// directory, a lock file that cannot be opened or locked): nobody holds it,
// which is not the same as another process holding it.
struct SECURITY_ATTRIBUTES {
  DWORD nLength = sizeof(SECURITY_ATTRIBUTES);
  LPVOID lpSecurityDescriptor = nullptr;
  BOOL bInheritHandle = FALSE;
};
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_CANNOT_MAKE = 82;
ORVANE_API HANDLE CreateMutexW(const SECURITY_ATTRIBUTES* attributes, BOOL initialOwner, LPCWSTR name);
// Closes a handle made by CreateMutexW. FALSE for anything else.
ORVANE_API BOOL CloseHandle(HANDLE handle);

}  // namespace plat
