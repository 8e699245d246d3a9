// Window table, classes, creation and destruction, messages, window data,
// properties and relations.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cwctype>

#include "platform/msgloop_seams.h"
#include "platform/win/display.h"
#include "platform/win/window_table.h"
#include "platform/win/xproc.h"

namespace plat {
namespace win {

// Holds the process's windows and window classes in one shared table, and builds creation,
// teardown, message delivery, window data, properties and searches on it. Code here looks up a
// record under the table lock, copies what it needs, and releases the lock before running window
// procedures or enumeration callbacks, since those may change the table or wait on other threads.
// After such a call the handle is looked up again, because the window may be gone. Functions that
// hold the lock call others that take it, so LockTable has to stay re-entrant. Sends go directly,
// through another thread's queue or to another process, depending on who owns the window.
Table& WinTable() {
  static Table* table = new Table;  // windows may outlive static destructors
  return *table;
}

// Takes no lock itself, so callers hold the table lock. The table owns the record, and the
// returned pointer is good only until that lock is released, as another thread may then free the
// window. Null and unknown handles both give null.
Window* Find(HWND hwnd) {
  if (!hwnd) return nullptr;
  auto& windows = WinTable().windows;
  auto it = windows.find(hwnd);
  return it == windows.end() ? nullptr : it->second.get();
}

Window* FindLive(HWND hwnd) { return Find(hwnd); }

// Creates an empty entry when the thread has none yet. Use FindState to look without adding one.
ThreadState& StateOf(DWORD thread) { return WinTable().threads[thread]; }

const ThreadState* FindState(DWORD thread) {
  auto it = WinTable().threads.find(thread);
  return it == WinTable().threads.end() ? nullptr : &it->second;
}

bool IsTopLevel(const Window* w) { return w && !(w->style & WS_CHILD); }

// Climbs from child to parent until it meets a window without WS_CHILD; a top-level window is its
// own root. If a parent's record is missing, the climb ends at the last window found. An unknown
// handle gives null.
HWND RootOf(HWND hwnd) {
  Window* w = Find(hwnd);
  while (w && (w->style & WS_CHILD) && w->parent) {
    Window* p = Find(w->parent);
    if (!p) break;
    hwnd = w->parent;
    w = p;
  }
  return w ? hwnd : nullptr;
}

// A top-level rect is in screen coordinates, while a child's rect counts from its parent's client
// corner, so this and ClientOrigin call each other up the chain. With a frame at (100,50) whose
// client area starts at (4,24), a child at (10,10) lies at (104+10, 74+10) = (114,84) on screen.
POINT WindowOrigin(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) return POINT{};
  if (IsTopLevel(w)) return POINT{w->rect.left, w->rect.top};
  POINT base = ClientOrigin(w->parent);
  return POINT{base.x + w->rect.left, base.y + w->rect.top};
}

POINT ClientOrigin(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) return POINT{};
  POINT o = WindowOrigin(hwnd);
  return POINT{o.x + w->client.left, o.y + w->client.top};
}

// Position of a window relative to the outer corner of its root window, not the root's client
// corner. A child at screen (114,84) in a frame at (100,50) gives (14,34); the root itself gives
// (0,0).
POINT BufferOffset(HWND hwnd) {
  POINT o = WindowOrigin(hwnd);
  POINT r = WindowOrigin(RootOf(hwnd));
  return POINT{o.x - r.x, o.y - r.y};
}

// A window counts as visible only if it and its ancestors up to the top-level window all have
// WS_VISIBLE. A chain that ends in a missing parent counts as hidden.
bool VisibleLocked(HWND hwnd) {
  Window* w = Find(hwnd);
  while (w) {
    if (!(w->style & WS_VISIBLE)) return false;
    if (!(w->style & WS_CHILD)) return true;
    w = Find(w->parent);
  }
  return false;
}

namespace {

// Folds character by character with towlower, so the result follows the C locale in force. Class
// keys and registered message names are stored in this form; a locale change between storing and
// looking up could make non-ASCII names miss.
std::wstring Lower(const std::wstring& s) {
  std::wstring out = s;
  for (auto& c : out) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return out;
}

bool SameText(const std::wstring& a, const std::wstring& b) { return Lower(a) == Lower(b); }

// One value per thread, so a failure on one thread does not overwrite the error another thread is
// about to read.
thread_local DWORD t_lastError = 0;

}  // namespace

// Accepts either an atom disguised as a pointer, found by scanning the classes, or a name, found
// by its lower-case key. The shared pointer keeps the class record alive after the lock is
// released, even if the class is unregistered meanwhile.
std::shared_ptr<WindowClass> FindClass(LPCWSTR name) {
  if (!name) return nullptr;
  Lock lock = LockTable();
  if (IS_INTRESOURCE(name)) {
    const auto atom = static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name));
    for (auto& [key, cls] : WinTable().classes)
      if (cls->atom == atom) return cls;
    return nullptr;
  }
  auto it = WinTable().classes.find(Lower(name));
  return it == WinTable().classes.end() ? nullptr : it->second;
}

// Copies the procedure under the lock and calls it after the lock is gone. Holding the lock across
// the call would block other threads on the table and could deadlock when the procedure sends to
// one of them. A missing or system window answers 0; a window with a null procedure gets the
// default handling.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = nullptr;
  {
    Lock lock = LockTable();
    Window* w = Find(hwnd);
    if (!w || w->system) return 0;
    proc = w->proc;
  }
  return proc ? proc(hwnd, msg, wParam, lParam) : DefWindowProcW(hwnd, msg, wParam, lParam);
}

namespace {

// A message another thread sent: runs on the window's thread, the sender
// waits for Complete.
class WindowSend : public queue::SentCall {
 public:
  WindowSend(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool wanted)
      : m_hwnd(hwnd), m_msg(msg), m_wParam(wParam), m_lParam(lParam), m_wanted(wanted) {
    // WM_COPYDATA travels with its own copy of the data: a sender that gave
    // up waiting has left, and its buffer with it.
    if (msg == WM_COPYDATA && lParam) {
      const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      const auto* bytes = static_cast<const unsigned char*>(cds->lpData);
      if (bytes) m_copyBytes.assign(bytes, bytes + cds->cbData);
      m_copy = *cds;
      // The copied record still holds the sender's pointer, so it is redirected to the bytes kept
      // in this object. m_lParam then points at a member, so the object must stay at one address;
      // it is made with make_shared and shared by pointer.
      m_copy.lpData = m_copyBytes.empty() ? nullptr : m_copyBytes.data();
      m_lParam = reinterpret_cast<LPARAM>(&m_copy);
    }
  }

  void Run() override;
  // Answers 0 for a call that will not run, so a waiting sender is released instead of waiting on.
  void Abandon() override { Complete(0); }

  // The first answer wins. ReplyMessage may complete the call while the procedure is still
  // running; the later Complete from Run then finds m_done set and changes nothing. The sender is
  // woken after the mutex is released, so it can read Done and Result at once.
  void Complete(LRESULT result) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_done) return;
      m_done = true;
      m_result = result;
    }
    if (m_wanted) queue::WakeThread(senderThread);
  }
  bool Done() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_done;
  }
  LRESULT Result() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_result;
  }

 private:
  const HWND m_hwnd;
  const UINT m_msg;
  const WPARAM m_wParam;
  LPARAM m_lParam;
  const bool m_wanted;  // someone waits for the answer
  COPYDATASTRUCT m_copy{};
  std::vector<unsigned char> m_copyBytes;
  std::mutex m_mutex;
  bool m_done = false;
  LRESULT m_result = 0;
};

// The sent call this thread is running at the moment, null when there is none. ReplyMessage uses
// it to find the sender to answer.
thread_local WindowSend* t_currentSend = nullptr;

// The window may have been destroyed between queueing and running, so ownership is checked again
// here; if it no longer belongs to this thread, the answer is 0. Sent calls can nest when a
// procedure itself waits for a reply, so the outer call is saved and put back before completing
// this one.
void WindowSend::Run() {
  bool mine = false;
  {
    Lock lock = LockTable();
    Window* w = Find(m_hwnd);
    mine = w && w->thread == GetCurrentThreadId();
  }
  WindowSend* outer = t_currentSend;
  t_currentSend = this;
  const LRESULT result = mine ? CallProc(m_hwnd, m_msg, m_wParam, m_lParam) : 0;
  t_currentSend = outer;
  Complete(result);
}

}  // namespace

// The owner thread of a window that can take messages; 0 for none.
DWORD OwnerThread(HWND hwnd) {
  Lock lock = LockTable();
  Window* w = Find(hwnd);
  if (!w || w->system) return 0;
  return w->thread;
}

namespace {

// Sends to another thread; false when it could not be delivered or the
// answer did not come in time.
bool SendAcross(DWORD owner, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                std::uint64_t timeoutMs, LRESULT* result) {
  // Shared between the sender and the receiving queue: when the wait times out the sender leaves,
  // and the call object must still exist for the thread that may run it later.
  auto call = std::make_shared<WindowSend>(hwnd, msg, wParam, lParam, true);
  // Must be set before queueing, because the receiver can finish at once and Complete wakes the
  // thread named here.
  call->senderThread = GetCurrentThreadId();
  if (!queue::QueueSentCall(owner, call)) return false;
  // On a timeout *result is left untouched, so callers set it to their failure value beforehand.
  if (!queue::WaitForReply([&] { return call->Done(); }, timeoutMs)) return false;
  *result = call->Result();
  return true;
}

}  // namespace

}  // namespace win

using namespace win;

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }

// ---- Classes.

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
  EnsureInit();
  // A class must have a real, non-empty string name; integer names are refused because atoms are
  // handed out here, not chosen by the caller. The upper bound on cbWndExtra limits the bytes
  // allocated with each window of the class.
  if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) || !*wc->lpszClassName ||
      wc->cbWndExtra < 0 || wc->cbClsExtra < 0 || wc->cbWndExtra > 40000) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto cls = std::make_shared<WindowClass>();
  cls->name = wc->lpszClassName;
  // The copied record still points at the caller's strings. The class name, and a menu name given
  // as text, are redirected to strings owned by the class, so the caller may free its own after
  // registering. An integer menu name needs no storage and stays as it is.
  cls->wc = *wc;
  cls->wc.cbSize = sizeof(WNDCLASSEXW);
  if (wc->lpszMenuName && !IS_INTRESOURCE(wc->lpszMenuName)) {
    cls->menuName = wc->lpszMenuName;
    cls->wc.lpszMenuName = cls->menuName.c_str();
  }
  cls->wc.lpszClassName = cls->name.c_str();
  Lock lock = LockTable();
  const std::wstring key = Lower(cls->name);
  // Names are compared without case, so "Panel" and "PANEL" are the same class. The atom is taken
  // after this check, so a refused duplicate uses none up.
  if (WinTable().classes.count(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  cls->atom = WinTable().nextAtom++;
  WinTable().classes[key] = cls;
  return cls->atom;
}

// Copies the plain record into the base part of the extended one; the small icon stays null and
// cbSize keeps its default.
ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (!wc) return 0;
  WNDCLASSEXW ex;
  static_cast<WNDCLASSW&>(ex) = *wc;
  return RegisterClassExW(&ex);
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
  auto cls = FindClass(className);
  Lock lock = LockTable();
  if (!cls) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // The count is raised in CreateWindowExW and lowered in FreeLocked, so a class can go only after
  // its last window's record is freed.
  if (cls->windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  WinTable().classes.erase(Lower(cls->name));
  return TRUE;
}

// Success is reported as the class atom rather than plain TRUE. The name field gets back the
// pointer the caller passed in, while a textual menu name still points into the class record and
// is good only as long as that record exists.
BOOL GetClassInfoExW(HINSTANCE, LPCWSTR className, WNDCLASSEXW* out) {
  EnsureInit();
  auto cls = FindClass(className);
  if (!cls || !out) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  Lock lock = LockTable();
  *out = cls->wc;
  out->lpszClassName = className;
  return cls->atom;
}

BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, WNDCLASSW* out) {
  WNDCLASSEXW ex;
  if (!out || !GetClassInfoExW(instance, className, &ex)) return FALSE;
  *out = ex;
  return TRUE;
}

// Gives the name as it was spelled at registration, not the lower-case key. For a window of
// another process the name comes from a query, and is empty if that fails.
std::wstring GetClassNameString(HWND hwnd) {
  if (xproc::IsForeign(hwnd)) {
    xproc::RemoteWindow rw;
    return xproc::Query(hwnd, &rw) ? rw.className : std::wstring();
  }
  Lock lock = LockTable();
  Window* w = Find(hwnd);
  return w ? w->cls->name : std::wstring();
}

namespace {
// maxCount includes the terminator. "Button" into a buffer of 4 writes "But" plus the zero and
// returns 3; a buffer of 1 receives just the zero and returns 0.
int CopyOut(const std::wstring& text, LPWSTR buffer, int maxCount) {
  if (!buffer || maxCount <= 0) return 0;
  const int n = std::min<int>(static_cast<int>(text.size()), maxCount - 1);
  std::copy_n(text.data(), n, buffer);
  buffer[n] = 0;
  return n;
}
}  // namespace

int GetClassNameW(HWND hwnd, LPWSTR buffer, int maxCount) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return CopyOut(GetClassNameString(hwnd), buffer, maxCount);
}

ULONG_PTR GetClassLongPtrW(HWND hwnd, int index) {
  Lock lock = LockTable();
  Window* w = Find(hwnd);
  if (!w) return 0;
  const WNDCLASSEXW& wc = w->cls->wc;
  switch (index) {
    case GCL_STYLE: return wc.style;
    case GCLP_WNDPROC: return reinterpret_cast<ULONG_PTR>(wc.lpfnWndProc);
    case GCLP_HBRBACKGROUND: return reinterpret_cast<ULONG_PTR>(wc.hbrBackground);
    case GCLP_HCURSOR: return reinterpret_cast<ULONG_PTR>(wc.hCursor);
    case GCLP_HICON: return reinterpret_cast<ULONG_PTR>(wc.hIcon);
    case GCLP_HICONSM: return reinterpret_cast<ULONG_PTR>(wc.hIconSm);
    case GCLP_HMODULE: return reinterpret_cast<ULONG_PTR>(wc.hInstance);
    case GCL_CBWNDEXTRA: return static_cast<ULONG_PTR>(wc.cbWndExtra);
    case GCL_CBCLSEXTRA: return static_cast<ULONG_PTR>(wc.cbClsExtra);
    case GCW_ATOM: return w->cls->atom;
    default: return 0;
  }
}

// Changes the class record shared by its windows. A new GCLP_WNDPROC reaches only windows created
// afterwards, since each window copied the procedure at creation. Indexes not listed change
// nothing and return 0.
ULONG_PTR SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  Lock lock = LockTable();
  Window* w = Find(hwnd);
  if (!w) return 0;
  WNDCLASSEXW& wc = w->cls->wc;
  const ULONG_PTR old = GetClassLongPtrW(hwnd, index);
  switch (index) {
    case GCL_STYLE: wc.style = static_cast<UINT>(value); break;
    case GCLP_WNDPROC: wc.lpfnWndProc = reinterpret_cast<WNDPROC>(value); break;
    case GCLP_HBRBACKGROUND: wc.hbrBackground = reinterpret_cast<HBRUSH>(value); break;
    case GCLP_HCURSOR: wc.hCursor = reinterpret_cast<HCURSOR>(value); break;
    case GCLP_HICON: wc.hIcon = reinterpret_cast<HICON>(value); break;
    case GCLP_HICONSM: wc.hIconSm = reinterpret_cast<HICON>(value); break;
    default: return 0;
  }
  return old;
}

// ---- Creation and destruction.

namespace {

// The front of a list is the top of the stacking order. A new child goes to the end of its
// parent's list and so starts at the bottom, while a top-level window goes to the top of its band.
// Message-only windows are in neither list.
void LinkLocked(Window* w) {
  Table& t = WinTable();
  if (w->style & WS_CHILD) {
    if (Window* p = Find(w->parent)) p->children.push_back(w->handle);  // bottom
    return;
  }
  if (w->messageOnly) return;
  auto& z = t.topLevels;
  // A window owned by a topmost one is topmost too, so that it starts above
  // its owner as every owned window does.
  if (Window* o = Find(w->owner); o && (o->exStyle & WS_EX_TOPMOST)) w->exStyle |= WS_EX_TOPMOST;
  // Top of its band: the topmost band comes first.
  auto at = z.begin();
  // Skips the topmost windows at the front. With the order T1, T2, A, B, where the T windows are
  // topmost, a normal window lands between T2 and A, and a topmost one before T1.
  if (!(w->exStyle & WS_EX_TOPMOST)) {
    while (at != z.end()) {
      Window* o = Find(*at);
      if (!o || !(o->exStyle & WS_EX_TOPMOST)) break;
      ++at;
    }
  }
  z.insert(at, w->handle);
}

// WS_CHILD decides which list is searched, so this has to run while the style and parent still
// match the list the window was linked into.
void UnlinkLocked(Window* w) {
  auto drop = [&](std::vector<HWND>& list) {
    list.erase(std::remove(list.begin(), list.end(), w->handle), list.end());
  };
  if (w->style & WS_CHILD) {
    if (Window* p = Find(w->parent)) drop(p->children);
  } else {
    drop(WinTable().topLevels);
  }
}

// Frees the record of a window whose WM_NCDESTROY has been handled (or that
// is dropped without messages).
void FreeLocked(Window* w, std::vector<std::pair<HWND, unsigned long>>* backendGone) {
  Table& t = WinTable();
  // Kept apart because the record is destroyed at the end of this function while the handle is
  // still being compared.
  const HWND h = w->handle;
  // Unlinking a child edits its parent's children list, which is why the recursion below walks a
  // copy of that list.
  UnlinkLocked(w);
  // Children that were not freed already (thread end) lose their parent.
  for (HWND c : std::vector<HWND>(w->children))
    if (Window* cw = Find(c)) FreeLocked(cw, backendGone);
  // Handles are stored by value in several places, so each reference is cleared here; otherwise
  // active, focus, foreground or capture would name a window that no longer exists.
  for (auto& [tid, st] : t.threads) {
    if (st.active == h) st.active = nullptr;
    if (st.focus == h) st.focus = nullptr;
  }
  if (t.foreground == h) t.foreground = nullptr;
  if (t.capture == h) t.capture = nullptr;
  // A pop-up's X window takes its grab along.
  t.popupHolds.erase(std::remove(t.popupHolds.begin(), t.popupHolds.end(), h), t.popupHolds.end());
  // Owned windows of another thread keep living without an owner.
  for (auto& [oh, ow] : t.windows)
    if (ow->owner == h) ow->owner = nullptr;
  DropPaintLocked(w);
  if (w->cls) --w->cls->windows;
  if (!w->system) {
    queue::RemoveMessagesFor(w->thread, h, kRawMouse, kRawIcon);
    queue::KillTimersFor(w->thread, h);
  }
  // The handle and X window are saved for the caller, which tells the backend once the lock is
  // released. Children, message-only and system windows are not reported.
  if (IsTopLevel(w) && !w->messageOnly && !w->system) backendGone->emplace_back(h, w->xwindow);
  FreeWindowResourcesLocked(w);
  // Erasing the entry destroys the record, so w is invalid from here on and this has to be the
  // last step.
  t.windows.erase(h);
}

// Called without the table lock, after the records are gone. One kind applies to the whole list,
// so windows of different backends need separate lists. Input is told even when there is no
// backend.
void NotifyBackendGone(const std::vector<std::pair<HWND, unsigned long>>& gone, int kind) {
  if (BackendImpl* b = BackendFor(kind))
    for (auto& [h, xw] : gone) b->Destroyed(h, xw);
  for (auto& [h, xw] : gone) InputWindowGone(h);
}

// WM_DESTROY goes to the parent before its children, so a parent can still reach them in its
// handler. The children are copied after the parent's handler ran, as it may have added or
// destroyed some.
void SendDestroyTree(HWND hwnd) {
  SendMessageW(hwnd, WM_DESTROY, 0, 0);
  std::vector<HWND> children;
  {
    Lock lock = LockTable();
    if (Window* w = Find(hwnd)) children = w->children;
  }
  for (HWND c : children) {
    {
      Lock lock = LockTable();
      Window* cw = Find(c);
      if (!cw || cw->destroying) continue;
      // Set before the child gets WM_DESTROY: if its handler calls DestroyWindow on itself, that
      // call returns at once instead of starting a second teardown.
      cw->destroying = true;
    }
    SendDestroyTree(c);
  }
}

// Runs from the leaves up, the reverse of SendDestroyTree. Each record is freed right after its
// WM_NCDESTROY, so the handle and window data still work inside that handler, and children are
// gone before their parent.
void NcDestroyTree(HWND hwnd) {
  std::vector<HWND> children;
  {
    Lock lock = LockTable();
    if (Window* w = Find(hwnd)) children = w->children;
  }
  for (HWND c : children) NcDestroyTree(c);
  if (!IsWindow(hwnd)) return;
  SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
  std::vector<std::pair<HWND, unsigned long>> gone;
  int kind = 0;
  {
    Lock lock = LockTable();
    Window* w = Find(hwnd);
    if (!w) return;
    kind = w->backend;
    FreeLocked(w, &gone);
  }
  NotifyBackendGone(gone, kind);
}

// Ends a window whose creation failed at WM_NCCREATE: no WM_DESTROY.
void AbortCreation(HWND hwnd) { NcDestroyTree(hwnd); }

MINMAXINFO DefaultMinMax(HWND hwnd) {
  MINMAXINFO mmi;
  // Stand-by area for a window that has already vanished; normally it is replaced by the area of
  // the monitor the window is on.
  RECT area{0, 0, 1920, 1080};
  {
    Lock lock = LockTable();
    if (Window* w = Find(hwnd)) area = MonitorAreaFor(w->rect);
  }
  // Maximised windows fill the work area (the position counts from its corner).
  const RECT work = MonitorWorkAreaFor(area);
  // A work area from (0,30) to (1920,1080) gives a maximum size of 1920 by 1050 with position
  // (0,0), meaning the corner of the work area and not of the screen.
  mmi.ptMaxSize = POINT{work.right - work.left, work.bottom - work.top};
  mmi.ptMaxPosition = POINT{0, 0};
  mmi.ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
  mmi.ptMaxTrackSize = POINT{GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
  return mmi;
}

}  // namespace

// Makes the record first, then lets the window's procedure take part: WM_GETMINMAXINFO for some
// styles, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, then move, size and show. A handler may destroy
// the window at these points, so the handle is checked again before going on, and null is returned
// if it is gone.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int cx, int cy, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
  EnsureInit();
  auto cls = FindClass(className);
  if (!cls) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  EnsureMessageQueue();
  // The local parent is rewritten below for owned and message-only windows; the creation record
  // must still show the value the caller passed.
  const HWND givenParent = parent;
  const bool messageOnly = parent == HWND_MESSAGE;
  if (messageOnly) parent = nullptr;
  const bool child = (style & WS_CHILD) != 0;
  if (!child && !(style & WS_POPUP)) style |= WS_CLIPSIBLINGS | WS_CAPTION;
  HWND owner = nullptr;
  HWND handle = nullptr;
  int kind = ActiveBackendKind();
  {
    Lock lock = LockTable();
    Table& t = WinTable();
    if (child) {
      Window* p = Find(parent);
      if (!p || parent == t.desktop || messageOnly) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
    } else if (parent) {
      if (parent != t.desktop) {
        if (!Find(parent)) {
          SetLastError(ERROR_INVALID_WINDOW_HANDLE);
          return nullptr;
        }
        // A top-level window is owned by a top-level one, so passing a button as parent makes the
        // frame around that button the owner.
        owner = RootOf(parent);
      }
      parent = nullptr;
    }
    if (!child) {
      const RECT work = PrimaryWorkArea();
      // A default x also replaces y, and a default cx also replaces cy; a default in y or cy alone
      // is not looked at.
      if (x == CW_USEDEFAULT) {
        x = work.left;
        y = work.top;
      }
      if (cx == CW_USEDEFAULT) {
        cx = 320;
        cy = 240;
      }
    } else {
      if (x == CW_USEDEFAULT) x = y = 0;
      if (cx == CW_USEDEFAULT) cx = cy = 0;
    }
    cx = std::max(cx, 0);
    cy = std::max(cy, 0);
    auto w = std::make_unique<Window>();
    handle = reinterpret_cast<HWND>(t.nextHandle);
    // The counter only moves forward, so the handle of a destroyed window is not given to a later
    // one.
    t.nextHandle += 4;
    w->handle = handle;
    w->thread = GetCurrentThreadId();
    w->cls = cls;
    w->proc = cls->wc.lpfnWndProc;
    // The window starts hidden whatever was asked, and ShowWindow makes it visible at the very
    // end, after the creation messages. The creation record still carries the caller's WS_VISIBLE.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->parent = parent;
    w->owner = owner;
    w->messageOnly = messageOnly;
    w->rect = RECT{x, y, x + cx, y + cy};
    w->client = RECT{0, 0, cx, cy};
    w->normal = w->rect;
    w->instance = instance;
    w->extra.assign(static_cast<size_t>(std::max(cls->wc.cbWndExtra, 0)), 0);
    // The menu argument has two meanings: for a child it carries the control id that GetDlgItem
    // looks for, otherwise it is a real menu.
    if (child) w->id = reinterpret_cast<LONG_PTR>(menu);
    else w->menu = menu;
    w->backend = child || messageOnly ? 0 : kind;
    ++cls->windows;
    Window* raw = w.get();
    t.windows[handle] = std::move(w);
    LinkLocked(raw);
  }
  if (!child && !messageOnly)
    if (BackendImpl* b = BackendFor(kind)) b->Created(handle);

  CREATESTRUCTW cs;
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = givenParent;
  cs.cy = cy;
  cs.cx = cx;
  cs.y = y;
  cs.x = x;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;

  if (!child && ((style & WS_THICKFRAME) || !(style & WS_POPUP))) {
    MINMAXINFO mmi = DefaultMinMax(handle);
    SendMessageW(handle, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    // std::clamp needs its lower bound not to exceed the upper, which the handler may break, so
    // the lower one is capped. A width of 100 with limits 120 and 800 becomes 120; with limits 900
    // and 800 the bounds become 800 and 800, giving 800.
    const int ncx = std::clamp<int>(cx, std::min(mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x),
                                    mmi.ptMaxTrackSize.x);
    const int ncy = std::clamp<int>(cy, std::min(mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y),
                                    mmi.ptMaxTrackSize.y);
    // Only windows with a sizing frame are resized to the limits; others are asked but keep their
    // size. The creation record is updated too, so WM_NCCREATE and WM_CREATE report the final
    // size.
    if ((style & WS_THICKFRAME) && (ncx != cx || ncy != cy)) {
      Lock lock = LockTable();
      if (Window* w = Find(handle)) {
        w->rect.right = w->rect.left + ncx;
        w->rect.bottom = w->rect.top + ncy;
        w->normal = w->rect;
        cs.cx = ncx;
        cs.cy = ncy;
      }
    }
  }
  // A zero answer refuses the window. It then gets WM_NCDESTROY but no WM_DESTROY, because
  // WM_CREATE never ran.
  if (!SendMessageW(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    AbortCreation(handle);
    return nullptr;
  }
  RECT r;
  {
    Lock lock = LockTable();
    Window* w = Find(handle);
    if (!w) return nullptr;
    w->created = true;
    r = w->rect;
  }
  const RECT windowRect = r;
  SendMessageW(handle, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&r));
  {
    Lock lock = LockTable();
    Window* w = Find(handle);
    if (!w) return nullptr;
    // The handler shrinks the window rect in place; the client rect is stored relative to the
    // window's corner. A window from (100,50) to (500,350) answered with (104,74) to (496,346)
    // gives (4,24) to (396,296). An inverted answer is flattened to zero size just below.
    w->client = RECT{r.left - windowRect.left, r.top - windowRect.top, r.right - windowRect.left,
                     r.bottom - windowRect.top};
    if (w->client.right < w->client.left) w->client.right = w->client.left;
    if (w->client.bottom < w->client.top) w->client.bottom = w->client.top;
  }
  // Unlike a refusal at WM_NCCREATE, -1 here goes through DestroyWindow, so the procedure receives
  // WM_DESTROY and can undo what it had set up.
  if (SendMessageW(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(handle);
    return nullptr;
  }
  if (!IsWindow(handle)) return nullptr;
  if (child && !(exStyle & WS_EX_NOPARENTNOTIFY))
    SendMessageW(parent, WM_PARENTNOTIFY, MAKEWPARAM(static_cast<WORD>(WM_CREATE), static_cast<WORD>(reinterpret_cast<std::uintptr_t>(menu))),
                 reinterpret_cast<LPARAM>(handle));
  if (!IsWindow(handle)) return nullptr;
  SendClientMoveAndSize(handle, true, true, true);
  if ((style & WS_VISIBLE) && IsWindow(handle)) ShowWindow(handle, SW_SHOW);
  return IsWindow(handle) ? handle : nullptr;
}

// Works only on the thread that owns the window. After notifying the parent, destroying owned
// windows, hiding, and giving up focus and activation, it sends WM_DESTROY down the whole tree and
// then WM_NCDESTROY back up it, freeing records in that second pass.
BOOL DestroyWindow(HWND hwnd) {
  HWND parent = nullptr;
  LONG_PTR id = 0;
  bool child = false;
  bool notifyParent = false;
  bool visible = false;
  {
    Lock lock = LockTable();
    Window* w = Find(hwnd);
    if (!w || w->system) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (w->thread != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // A repeated call from a handler during teardown reports success and does nothing. The test
    // and the setting of the flag share one lock, so teardown starts once.
    if (w->destroying) return TRUE;
    w->destroying = true;
    child = (w->style & WS_CHILD) != 0;
    parent = w->parent;
    id = w->id;
    notifyParent = child && !(w->exStyle & WS_EX_NOPARENTNOTIFY);
    visible = (w->style & WS_VISIBLE) != 0;
  }
  if (notifyParent)
    SendMessageW(parent, WM_PARENTNOTIFY, MAKEWPARAM(static_cast<WORD>(WM_DESTROY), static_cast<WORD>(id)),
                 reinterpret_cast<LPARAM>(hwnd));
  // Owned windows of this thread go first.
  std::vector<HWND> owned;
  {
    Lock lock = LockTable();
    // Collected first and destroyed after the lock is released, since destroying sends messages
    // and changes this table. Owned windows of other threads stay alive; FreeLocked clears their
    // owner.
    for (auto& [h, w] : WinTable().windows)
      if (w->owner == hwnd && w->thread == GetCurrentThreadId() && !w->destroying) owned.push_back(h);
  }
  for (HWND o : owned) DestroyWindow(o);
  if (visible && IsWindow(hwnd))
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
  FocusLostByDestroy(hwnd);
  if (!child) ActivateOtherThan(hwnd);
  // The steps above can run handlers, so the window may already be gone; that still counts as
  // success.
  if (!IsWindow(hwnd)) return TRUE;
  SendDestroyTree(hwnd);
  NcDestroyTree(hwnd);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  if (xproc::IsForeign(hwnd)) {
    xproc::RemoteWindow rw;
    return xproc::Query(hwnd, &rw) ? TRUE : FALSE;
  }
  Lock lock = LockTable();
  return Find(hwnd) != nullptr;
}

// Returns 0 for an unknown window and then leaves *processId as it was.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
  if (xproc::IsForeign(hwnd)) {
    xproc::RemoteWindow rw;
    if (!xproc::Query(hwnd, &rw)) return 0;
    if (processId) *processId = rw.process;
    return rw.thread;
  }
  Lock lock = LockTable();
  Window* w = Find(hwnd);
  if (!w) return 0;
  if (processId) *processId = static_cast<DWORD>(::getpid());
  return w->thread;
}

namespace win {

// Windows of an ending thread go without messages.
void ThreadEnding(DWORD thread) {
  // Two lists because NotifyBackendGone takes one backend kind for all the windows it is given.
  std::vector<std::pair<HWND, unsigned long>> goneX11;
  std::vector<std::pair<HWND, unsigned long>> goneHeadless;
  {
    Lock lock = LockTable();
    Table& t = WinTable();
    std::vector<HWND> mine;
    for (auto& [h, w] : t.windows)
      if (w->thread == thread && !w->system) mine.push_back(h);
    for (HWND h : mine) {
      Window* w = Find(h);
      if (!w) continue;  // freed with its parent
      auto& gone = w->backend == 1 ? goneX11 : goneHeadless;
      FreeLocked(w, &gone);
    }
    // Comes after the windows are freed, as FreeLocked still walks the thread states and clears
    // the handles they hold.
    t.threads.erase(thread);
    t.needPaint.erase(thread);
  }
  InputThreadGone(thread);
  NotifyBackendGone(goneHeadless, 0);
  NotifyBackendGone(goneX11, 1);
}

}  // namespace win

// ---- Messages.

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A null procedure answers 0 here, while CallProc falls back to the default handling.
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

// Calls the procedure directly when this thread owns the window, and otherwise waits: without
// limit for another thread, for a bounded time for another process. Failed delivery also returns
// 0, so callers that must tell it apart from a real 0 need SendMessageTimeoutW.
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (xproc::IsForeign(hwnd)) {
    LRESULT result = 0;
    xproc::Send(hwnd, msg, wParam, lParam, kCrossProcessSendBoundMs, &result);
    return result;
  }
  const DWORD owner = OwnerThread(hwnd);
  if (!owner) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (owner == GetCurrentThreadId()) return CallProc(hwnd, msg, wParam, lParam);
  LRESULT result = 0;
  SendAcross(owner, hwnd, msg, wParam, lParam, UINT64_MAX, &result);
  return result;
}

// Returns 1 or 0 for delivery and puts the answer in *result, which is cleared first. The timeout
// applies to other threads and processes; on the owning thread the procedure is called directly
// and takes as long as it takes.
LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT, UINT timeoutMs,
                            DWORD_PTR* result) {
  if (result) *result = 0;
  if (xproc::IsForeign(hwnd)) {
    LRESULT r = 0;
    if (!xproc::Send(hwnd, msg, wParam, lParam, timeoutMs, &r)) return 0;
    if (result) *result = static_cast<DWORD_PTR>(r);
    return 1;
  }
  const DWORD owner = OwnerThread(hwnd);
  if (!owner) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  LRESULT r = 0;
  if (owner == GetCurrentThreadId()) {
    r = CallProc(hwnd, msg, wParam, lParam);
  } else if (!SendAcross(owner, hwnd, msg, wParam, lParam, timeoutMs, &r)) {
    // The send can fail because time ran out or because the window went away meanwhile; looking at
    // the handle again tells which error to report.
    SetLastError(IsWindow(hwnd) ? ERROR_TIMEOUT : ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (result) *result = static_cast<DWORD_PTR>(r);
  return 1;
}

// Does not wait when another thread owns the window: the call is queued as unwanted, so finishing
// it wakes nobody. On the owning thread the procedure runs before this returns.
BOOL SendNotifyMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (xproc::IsForeign(hwnd)) return xproc::Post(hwnd, msg, wParam, lParam) ? TRUE : FALSE;
  const DWORD owner = OwnerThread(hwnd);
  if (!owner) return FALSE;
  if (owner == GetCurrentThreadId()) {
    CallProc(hwnd, msg, wParam, lParam);
    return TRUE;
  }
  auto call = std::make_shared<WindowSend>(hwnd, msg, wParam, lParam, false);
  call->senderThread = GetCurrentThreadId();
  return queue::QueueSentCall(owner, call) ? TRUE : FALSE;
}

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Without a window the message goes to the calling thread's own queue.
  if (!hwnd) return PostThreadMessageW(GetCurrentThreadId(), msg, wParam, lParam);
  if (xproc::IsForeign(hwnd)) return xproc::Post(hwnd, msg, wParam, lParam) ? TRUE : FALSE;
  MSG m;
  m.message = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = GetTickCount();
  GetCursorPos(&m.pt);
  if (hwnd == HWND_BROADCAST) {
    std::vector<std::pair<HWND, DWORD>> targets;
    {
      Lock lock = LockTable();
      // Targets are gathered under the lock and posted to after it is released. The broadcast
      // covers this process's top-level windows and reports TRUE even if a single post fails.
      for (HWND h : WinTable().topLevels) {
        Window* w = Find(h);
        if (w && !w->system) targets.emplace_back(h, w->thread);
      }
    }
    for (auto& [h, tid] : targets) {
      m.hwnd = h;
      queue::Post(tid, m);
    }
    return TRUE;
  }
  DWORD owner = 0;
  {
    Lock lock = LockTable();
    Window* w = Find(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (w->system) return TRUE;  // nobody reads the taskbar's queue
    owner = w->thread;
  }
  m.hwnd = hwnd;
  return queue::Post(owner, m) ? TRUE : FALSE;
}

BOOL InSendMessage() { return queue::CurrentSenderThread() != 0 ? TRUE : FALSE; }

// Lets the waiting sender continue before the procedure has returned; the procedure's own return
// value is then ignored. FALSE means this thread is not running a call sent by another thread.
BOOL ReplyMessage(LRESULT result) {
  if (!t_currentSend) return FALSE;
  t_currentSend->Complete(result);
  return TRUE;
}

UINT RegisterWindowMessageW(LPCWSTR name) {
  if (!name || !*name) return 0;
  static std::mutex mutex;
  static std::map<std::wstring, UINT>* numbers = new std::map<std::wstring, UINT>;
  std::lock_guard<std::mutex> lock(mutex);
  const std::wstring key = Lower(name);
  auto it = numbers->find(key);
  if (it != numbers->end()) return it->second;
  // Entries are never removed, so the map's size gives the next free number: the first name gets
  // 0xC000, the second 0xC001. After 0xFFFF is used, new names get 0 while known ones still
  // resolve. Names differing only in case share a number.
  const UINT n = 0xC000 + static_cast<UINT>(numbers->size());
  if (n > 0xFFFF) return 0;
  (*numbers)[key] = n;
  return n;
}

// ---- Window data.

namespace {

// The sign is tested before the cast, as a negative index would turn into a huge unsigned one.
// With 16 extra bytes, an 8-byte value fits at index 8 (8+8 = 16) but not at 12 (20).
bool ExtraRange(const Window* w, int index, size_t size) {
  return index >= 0 && static_cast<size_t>(index) + size <= w->extra.size();
}

}  // namespace

// Negative indexes name fixed fields; others are byte offsets into the window's extra bytes. A 0
// may be a stored value or a failure.
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
  Lock lock = LockTable();
  Window* w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>((w->style & WS_CHILD) ? w->parent : w->owner);
    case GWLP_ID: return w->id;
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_USERDATA: return w->userData;
    default: break;
  }
  if (!ExtraRange(w, index, sizeof(LONG_PTR))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  LONG_PTR v;
  // Copied bytewise because the offset need not be aligned for a LONG_PTR.
  std::memcpy(&v, w->extra.data() + index, sizeof v);
  return v;
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  if (index == GWL_STYLE || index == GWL_EXSTYLE) {
    STYLESTRUCT ss{};
    {
      Lock lock = LockTable();
      Window* w = Find(hwnd);
      if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
      }
      ss.styleOld = index == GWL_STYLE ? w->style : w->exStyle;
    }
    ss.styleNew = static_cast<DWORD>(value);
    // The handler receives the record by pointer and may alter styleNew; what it leaves there is
    // stored below. The lock is released for the call, which is why the window is looked up again
    // afterwards.
    SendMessageW(hwnd, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
    int kind = 0;
    bool top = false;
    {
      Lock lock = LockTable();
      Window* w = Find(hwnd);
      if (!w) return 0;
      DWORD& field = index == GWL_STYLE ? w->style : w->exStyle;
      field = ss.styleNew;
      kind = w->backend;
      top = IsTopLevel(w);
    }
    SendMessageW(hwnd, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
    if (top)
      if (BackendImpl* b = BackendFor(kind)) b->Configure(hwnd);
    return static_cast<LONG_PTR>(ss.styleOld);
  }
  Lock lock = LockTable();
  Window* w = Find(hwnd);
  if (!w || w->system) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  LONG_PTR old = 0;
  switch (index) {
    case GWLP_WNDPROC:
      // The previous procedure is returned so that the new one can pass messages on to it through
      // CallWindowProcW.
      old = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWLP_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(w->instance);
      w->instance = reinterpret_cast<HINSTANCE>(value);
      return old;
    case GWLP_HWNDPARENT:
      // A child's parent is only reported here; changing it takes SetParent, which also moves the
      // window between lists. For other windows this index sets the owner, reduced to its root and
      // cleared if that is the window itself.
      if (w->style & WS_CHILD) return reinterpret_cast<LONG_PTR>(w->parent);
      old = reinterpret_cast<LONG_PTR>(w->owner);
      w->owner = value ? RootOf(reinterpret_cast<HWND>(value)) : nullptr;
      if (w->owner == hwnd) w->owner = nullptr;
      return old;
    case GWLP_ID:
      old = w->id;
      w->id = value;
      return old;
    case GWLP_USERDATA:
      old = w->userData;
      w->userData = value;
      return old;
    default: break;
  }
  if (!ExtraRange(w, index, sizeof(LONG_PTR))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::memcpy(&old, w->extra.data() + index, sizeof old);
  std::memcpy(w->extra.data() + index, &value, sizeof value);
  return old;
}

// Extra bytes are read with the width of LONG, so a class with just 4 extra bytes works here at
// index 0, where the pointer-sized call would refuse it on a 64-bit build. Negative indexes use
// the pointer-sized call and cut its result down.
LONG GetWindowLongW(HWND hwnd, int index) {
  if (index < 0) return static_cast<LONG>(GetWindowLongPtrW(hwnd, index));
  Lock lock = LockTable();
  Window* w = Find(hwnd);
  if (!w || !ExtraRange(w, index, sizeof(LONG))) return 0;
  LONG v;
  std::memcpy(&v, w->extra.data() + index, sizeof v);
  return v;
}

LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
  if (index < 0) return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, value));
  Lock lock = LockTable();
  Window* w = Find(hwnd);
  if (!w || !ExtraRange(w, index, sizeof(LONG))) return 0;
  LONG old;
  std::memcpy(&old, w->extra.data() + index, sizeof old);
  std::memcpy(w->extra.data() + index, &value, sizeof value);
  return old;
}

namespace {
// The taskbar and the desktop have no thread to answer WM_GETTEXT.
bool SystemText(HWND hwnd, std::wstring* text) {
  // Windows of other processes: the stored text, nothing is sent.
  if (xproc::IsForeign(hwnd)) {
    xproc::RemoteWindow rw;
    *text = xproc::Query(hwnd, &rw) ? rw.title : std::wstring();
    return true;
  }
  Lock lock = LockTable();
  Window* w = Find(hwnd);
  if (!w || !w->system) return false;
  *text = w->text;
  return true;
}
}  // namespace

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  if (!IsWindow(hwnd)) return FALSE;
  return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : L"")) ? TRUE : FALSE;
}

int GetWindowTextLengthW(HWND hwnd) {
  std::wstring text;
  if (SystemText(hwnd, &text)) return static_cast<int>(text.size());
  return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int maxCount) {
  if (!buffer || maxCount <= 0) return 0;
  // Leaves a valid empty string in the buffer should the window not answer WM_GETTEXT.
  buffer[0] = 0;
  std::wstring text;
  if (SystemText(hwnd, &text)) return CopyOut(text, buffer, maxCount);
  return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount),
                                       reinterpret_cast<LPARAM>(buffer)));
}

// The text can change between asking for its length and fetching it, so the count returned is
// clamped to the length asked for. The extra character in the buffer holds the terminator.
std::wstring GetWindowTextString(HWND hwnd) {
  std::wstring text;
  if (SystemText(hwnd, &text)) return text;
  const int n = GetWindowTextLengthW(hwnd);
  if (n <= 0) return std::wstring();
  std::wstring buf(static_cast<size_t>(n) + 1, L'\0');
  const int got = GetWindowTextW(hwnd, buf.data(), n + 1);
  buf.resize(static_cast<size_t>(std::clamp(got, 0, n)));
  return buf;
}

// ---- Properties.

namespace {
// A property is keyed either by atom or by text, and the two kinds never match each other. Text is
// compared without case.
bool SameProp(const Property& p, LPCWSTR name) {
  if (IS_INTRESOURCE(name))
    return p.atom == static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name));
  return p.atom == 0 && SameText(p.name, name);
}
}  // namespace

// An existing property is overwritten in place, so a window holds one entry per name. The handle
// is just stored; replacing or removing the entry does not free what it refers to.
BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data) {
  if (!name || (!IS_INTRESOURCE(name) && !*name)) return FALSE;
  Lock lock = LockTable();
  Window* w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  for (Property& p : w->props) {
    if (SameProp(p, name)) {
      p.value = data;
      return TRUE;
    }
  }
  Property p;
  if (IS_INTRESOURCE(name)) p.atom = static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name));
  else p.name = name;
  p.value = data;
  w->props.push_back(std::move(p));
  return TRUE;
}

HANDLE GetPropW(HWND hwnd, LPCWSTR name) {
  if (!name) return nullptr;
  if (xproc::IsForeign(hwnd)) {
    xproc::RemoteWindow rw;
    if (!xproc::Query(hwnd, &rw)) return nullptr;
    // Properties of other processes are listed by text, with an atom written as a number sign and
    // its decimal value: atom 49152 is looked up as "#49152".
    const std::wstring key = IS_INTRESOURCE(name)
                                 ? L"#" + std::to_wstring(reinterpret_cast<std::uintptr_t>(name))
                                 : std::wstring(name);
    for (auto& [n, v] : rw.props)
      if (SameText(n, key)) return reinterpret_cast<HANDLE>(v);
    return nullptr;
  }
  Lock lock = LockTable();
  Window* w = Find(hwnd);
  if (!w) return nullptr;
  for (const Property& p : w->props)
    if (SameProp(p, name)) return p.value;
  return nullptr;
}

HANDLE RemovePropW(HWND hwnd, LPCWSTR name) {
  if (!name) return nullptr;
  Lock lock = LockTable();
  Window* w = Find(hwnd);
  if (!w) return nullptr;
  for (auto it = w->props.begin(); it != w->props.end(); ++it) {
    if (SameProp(*it, name)) {
      HANDLE v = it->value;
      w->props.erase(it);
      return v;
    }
  }
  return nullptr;
}

// Works on a copy, so the callback may add or remove properties. The name it receives points into
// that copy and is good only for the duration of the enumeration. Returns the callback's last
// answer, or -1 if there was nothing to list.
int EnumPropsExW(HWND hwnd, PROPENUMPROCEXW proc, LPARAM lParam) {
  if (!proc) return -1;
  std::vector<Property> props;
  {
    Lock lock = LockTable();
    Window* w = Find(hwnd);
    if (!w) return -1;
    props = w->props;
  }
  int last = -1;
  for (Property& p : props) {
    LPWSTR name = p.atom ? const_cast<LPWSTR>(MAKEINTATOM(p.atom)) : p.name.data();
    last = proc(hwnd, name, p.value, static_cast<ULONG_PTR>(lParam));
    if (!last) break;
  }
  return last;
}

// ---- Relations.

HWND GetParent(HWND hwnd) {
  Lock lock = LockTable();
  Window* w = Find(hwnd);
  if (!w) return nullptr;
  if (w->style & WS_CHILD) return w->parent;
  // Owners are reported for pop-ups only; GetWindow with GW_OWNER also gives the owner of a plain
  // top-level window.
  return (w->style & WS_POPUP) ? w->owner : nullptr;
}

HWND SetParent(HWND child, HWND newParent) {
  HWND old = nullptr;
  {
    Lock lock = LockTable();
    Window* w = Find(child);
    if (!w || w->system) return nullptr;
    if (newParent == WinTable().desktop) newParent = nullptr;
    // Refuses the window itself and its own descendants, since a loop in the parent chain would
    // make RootOf and the other climbs run forever.
    if (newParent && (!Find(newParent) || newParent == child || IsChild(child, newParent)))
      return nullptr;
    old = (w->style & WS_CHILD) ? w->parent : WinTable().desktop;
    // Unlinking needs the old style and parent, and linking below needs the new ones, so the
    // fields are changed between the two.
    UnlinkLocked(w);
    if (newParent) {
      w->style |= WS_CHILD;
      w->style &= ~WS_POPUP;
      w->parent = newParent;
      w->owner = nullptr;
    } else {
      w->style &= ~WS_CHILD;
      w->parent = nullptr;
    }
    LinkLocked(w);
  }
  InvalidateRect(child, nullptr, TRUE);
  return old;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
  Lock lock = LockTable();
  Window* w = Find(hwnd);
  if (!w || hwnd == WinTable().desktop) return nullptr;
  switch (flags) {
    case GA_PARENT:
      return (w->style & WS_CHILD) ? w->parent : WinTable().desktop;
    case GA_ROOT:
      return RootOf(hwnd);
    case GA_ROOTOWNER: {
      HWND h = RootOf(hwnd);
      // Alternates between owner and root until there is no owner. From a button in a pop-up
      // dialog owned by a frame: the root is the dialog, its owner is the frame, and the frame has
      // none, so the frame is returned.
      for (;;) {
        HWND up = GetParent(h);
        if (!up) return h;
        h = RootOf(up);
      }
    }
    default:
      return nullptr;
  }
}

namespace {
const std::vector<HWND>* SiblingsLocked(Window* w) {
  if (w->style & WS_CHILD) {
    Window* p = Find(w->parent);
    return p ? &p->children : nullptr;
  }
  return w->messageOnly ? nullptr : &WinTable().topLevels;
}
}  // namespace

HWND GetWindow(HWND hwnd, UINT cmd) {
  Lock lock = LockTable();
  Window* w = Find(hwnd);
  if (!w) return nullptr;
  if (cmd == GW_OWNER) return (w->style & WS_CHILD) ? nullptr : w->owner;
  if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  if (cmd == GW_ENABLEDPOPUP) return nullptr;
  const std::vector<HWND>* list = SiblingsLocked(w);
  if (!list || list->empty()) return nullptr;
  auto it = std::find(list->begin(), list->end(), hwnd);
  switch (cmd) {
    case GW_HWNDFIRST: return list->front();
    case GW_HWNDLAST: return list->back();
    case GW_HWNDNEXT: return it == list->end() || it + 1 == list->end() ? nullptr : *(it + 1);
    case GW_HWNDPREV: return it == list->end() || it == list->begin() ? nullptr : *(it - 1);
    default: return nullptr;
  }
}

HWND GetTopWindow(HWND hwnd) {
  Lock lock = LockTable();
  if (!hwnd || hwnd == WinTable().desktop) return WinTable().topLevels.empty() ? nullptr : WinTable().topLevels.front();
  Window* w = Find(hwnd);
  return w && !w->children.empty() ? w->children.front() : nullptr;
}

// Climbs from hwnd, so a window is not its own child. Ownership does not count, since the climb
// ends at the first window without WS_CHILD.
BOOL IsChild(HWND parent, HWND hwnd) {
  Lock lock = LockTable();
  Window* w = Find(hwnd);
  while (w && (w->style & WS_CHILD)) {
    if (w->parent == parent) return TRUE;
    w = Find(w->parent);
  }
  return FALSE;
}

HWND GetDesktopWindow() {
  EnsureInit();
  Lock lock = LockTable();
  return WinTable().desktop;
}

// Looks at direct children only; if several share an id, the first in stacking order is returned.
HWND GetDlgItem(HWND dialog, int id) {
  Lock lock = LockTable();
  Window* w = Find(dialog);
  if (!w) return nullptr;
  for (HWND c : w->children) {
    Window* cw = Find(c);
    if (cw && cw->id == id) return c;
  }
  return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
  Lock lock = LockTable();
  Window* w = Find(hwnd);
  return w && (w->style & WS_CHILD) ? static_cast<int>(w->id) : 0;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SendMessageW(item, msg, wParam, lParam) : 0;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
  if (!proc) return FALSE;
  EnsureInit();
  std::vector<HWND> list;
  {
    // The handles are copied so that the callback runs without the lock. It may destroy windows
    // still to come, hence the IsWindow test before each call. Windows of other processes follow
    // the local ones.
    Lock lock = LockTable();
    list = WinTable().topLevels;
  }
  for (HWND h : list)
    if (IsWindow(h) && !proc(h, lParam)) return FALSE;
  for (const xproc::RemoteWindow& rw : xproc::ListOthers())
    if (!proc(rw.handle, lParam)) return FALSE;
  return TRUE;
}

namespace {
// Lists each child directly before its own descendants. The caller holds the lock.
void Descendants(HWND hwnd, std::vector<HWND>* out) {
  Window* w = Find(hwnd);
  if (!w) return;
  for (HWND c : w->children) {
    out->push_back(c);
    Descendants(c, out);
  }
}
}  // namespace

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
  if (!proc) return FALSE;
  if (!parent) return EnumWindows(proc, lParam);
  std::vector<HWND> list;
  {
    Lock lock = LockTable();
    Descendants(parent, &list);
  }
  for (HWND h : list)
    if (IsWindow(h) && !proc(h, lParam)) return FALSE;
  return TRUE;
}

BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam) {
  if (!proc) return FALSE;
  std::vector<HWND> list;
  {
    Lock lock = LockTable();
    for (HWND h : WinTable().topLevels) {
      Window* w = Find(h);
      if (w && w->thread == threadId && !w->system) list.push_back(h);
    }
  }
  for (HWND h : list)
    if (IsWindow(h) && !proc(h, lParam)) return FALSE;
  return TRUE;
}

namespace {
// The class name is compared without case but the title exactly. A null filter accepts anything,
// while an empty title matches only windows without text.
bool Matches(Window* w, LPCWSTR className, LPCWSTR windowName) {
  if (className) {
    if (IS_INTRESOURCE(className)) {
      if (w->cls->atom != static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(className))) return false;
    } else if (!SameText(w->cls->name, className)) {
      return false;
    }
  }
  return !windowName || w->text == windowName;
}
}  // namespace

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
  return FindWindowExW(nullptr, nullptr, className, windowName);
}

namespace {
HWND FindLocalWindow(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName) {
  Lock lock = LockTable();
  Table& t = WinTable();
  std::vector<HWND> list;
  if (parent == HWND_MESSAGE) {
    for (auto& [h, w] : t.windows)
      if (w->messageOnly) list.push_back(h);
    // Sorting by handle gives message-only windows a fixed order, so continuing after childAfter
    // neither repeats nor skips a window.
    std::sort(list.begin(), list.end());
  } else if (!parent || parent == t.desktop) {
    list = t.topLevels;
  } else if (Window* p = Find(parent)) {
    list = p->children;
  } else {
    return nullptr;
  }
  auto it = list.begin();
  if (childAfter) {
    it = std::find(list.begin(), list.end(), childAfter);
    if (it == list.end()) return nullptr;
    ++it;
  }
  for (; it != list.end(); ++it) {
    Window* w = Find(*it);
    if (w && Matches(w, className, windowName)) return *it;
  }
  return nullptr;
}

}  // namespace

namespace {
bool RemoteMatches(const xproc::RemoteWindow& rw, LPCWSTR className, LPCWSTR windowName) {
  if (className) {
    // Atoms are numbers from this process's own table, so they cannot identify a class of another
    // process.
    if (IS_INTRESOURCE(className) || !SameText(rw.className, className)) return false;
  }
  return !windowName || rw.title == windowName;
}

// Top-level windows of other processes after `childAfter` (from the first
// when it is not one of theirs).
HWND FindForeignWindow(HWND childAfter, LPCWSTR className, LPCWSTR windowName) {
  const std::vector<xproc::RemoteWindow> all = xproc::ListOthers();
  auto it = all.begin();
  if (childAfter && xproc::IsForeign(childAfter)) {
    it = std::find_if(all.begin(), all.end(), [&](const xproc::RemoteWindow& rw) { return rw.handle == childAfter; });
    if (it == all.end()) return nullptr;
    ++it;
  }
  for (; it != all.end(); ++it)
    if (RemoteMatches(*it, className, windowName)) return it->handle;
  return nullptr;
}
}  // namespace

// Searches local windows first, then those of other processes. Passing the last result back as
// childAfter walks on through both: after the last local match the search moves to the first
// foreign one, and a foreign childAfter skips the local part.
HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName) {
  EnsureInit();
  const bool topLevel = !parent || parent == GetDesktopWindow();
  if (topLevel && childAfter && xproc::IsForeign(childAfter))
    return FindForeignWindow(childAfter, className, windowName);
  {
    HWND local = FindLocalWindow(parent, childAfter, className, windowName);
    if (local || !topLevel) return local;
  }
  return FindForeignWindow(nullptr, className, windowName);
}

}  // namespace plat

namespace plat {

// ---- Timers.

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  // A timer without a window belongs to the calling thread. One with a window is placed on the
  // thread that owns it, even if another thread sets it; KillTimer picks the thread in the same
  // way.
  if (!hwnd) return queue::SetTimer(GetCurrentThreadId(), nullptr, id, elapseMs, proc);
  const DWORD owner = win::OwnerThread(hwnd);
  if (!owner) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return queue::SetTimer(owner, hwnd, id, elapseMs, proc);
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  if (!hwnd) return queue::KillTimer(GetCurrentThreadId(), nullptr, id) ? TRUE : FALSE;
  const DWORD owner = win::OwnerThread(hwnd);
  return owner && queue::KillTimer(owner, hwnd, id) ? TRUE : FALSE;
}

}  // namespace plat
