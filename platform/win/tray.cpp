// The notification area's icon table, balloons and the headless side (see
// tray.h); tray_x11.cpp shows the icons on X11.
#include "platform/win/tray.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include "platform/msgloop_seams.h"
#include "platform/win/backend.h"
#include "platform/win/display.h"
#include "platform/win/tray_internal.h"
#include "platform/win/window.h"
#include "platform/win/window_table.h"

namespace plat {
namespace win::tray {
namespace {

constexpr int kSlot = 24;
constexpr UINT kDefaultBalloonMs = 10000;

// One entry of the table, identified by hwnd and id together. rect means something only while
// placed is true; x11 decides whether later changes and the removal are passed on to the X11 side.
struct Icon {
  HWND hwnd = nullptr;
  UINT id = 0;
  UINT callback = 0;
  HICON icon = nullptr;
  std::wstring tip;
  bool docked = false;
  RECT rect;
  bool placed = false;
  bool x11 = false;
};

// The one mutex guards every field here. Functions copy what they need under it and call the
// presenter, the X11 side and PostMessageW after releasing it: std::mutex is not recursive, so a
// callback that came back into this table would otherwise deadlock. Balloons go from pending to
// current, one at a time: ShowNext takes the oldest, EndBalloon finishes it and calls ShowNext
// again.
struct State {
  std::mutex mutex;
  std::vector<Icon> icons;
  std::deque<TrayBalloon> pending;
  bool showing = false;
  TrayBalloon current;
  DWORD timerThread = 0;
  UINT_PTR timerId = 0;
  // Gets each balloon as it is queued, so it also holds ones dropped before they were shown.
  std::vector<TrayBalloon> log;
  TrayPresenter presenter;
};

// Allocated once and never deleted, so the table stays usable while other static objects are
// destroyed at exit.
State& S() {
  static State* s = new State;
  return *s;
}

// The caller must hold the mutex. The pointer goes into the vector, so an add or a removal can
// invalidate it; it must not be used after the lock is released.
Icon* FindLocked(HWND hwnd, UINT id) {
  for (Icon& i : S().icons)
    if (i.hwnd == hwnd && i.id == id) return &i;
  return nullptr;
}

// A field filled to its last character has no terminator, so the scan also stops at size.
std::wstring FieldText(const WCHAR* field, size_t size) {
  size_t n = 0;
  while (n < size && field[n]) ++n;
  return std::wstring(field, n);
}

IconPixels PixelsOf(HICON icon) {
  IconPixels p;
  if (icon) GetIconArgb(icon, &p.width, &p.height, &p.argb);
  return p;
}

// Headless icons sit in the notification area of the display model, the
// first added at its right end.
RECT SlotRect(size_t index) {
  const DisplayModel model = GetDisplayModel();
  RECT area{1920 - 200, 1080 - 40, 1920, 1080};
  if (model.taskbar) area = model.taskbar->notifyArea;
  const int h = area.bottom - area.top;
  const int top = area.top + std::max(0, (h - kSlot) / 2);
  // With the fallback area (1720,1040)-(1920,1080), top is 1040 + (40 - 24) / 2 = 1048; index 0
  // spans x 1892 to 1916 and index 1 spans 1868 to 1892.
  const int right = area.right - 4 - static_cast<int>(index) * kSlot;
  return RECT{right - kSlot, top, right, top + kSlot};
}

// A function run on another thread when it next takes messages.
class ThreadCall : public queue::SentCall {
 public:
  explicit ThreadCall(std::function<void()> fn) : m_fn(std::move(fn)) {}
  void Run() override {
    if (m_fn) m_fn();
  }
  // Dropping the call is enough, as RunOn never waits for it.
  void Abandon() override {}

 private:
  std::function<void()> m_fn;
};

// Runs fn at once when already on that thread, otherwise queues it and returns without waiting, so
// fn must own what it uses. Thread 0 drops the call.
void RunOn(DWORD thread, std::function<void()> fn) {
  if (!thread) return;
  if (thread == GetCurrentThreadId()) {
    fn();
    return;
  }
  queue::QueueSentCall(thread, std::make_shared<ThreadCall>(std::move(fn)));
}

void ShowNext();
void EndBalloon(UINT event, bool tell);

void BalloonTimerProc(HWND, UINT, UINT_PTR id, DWORD) {
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    // A tick can arrive after its balloon has ended and another has begun. Only the current
    // balloon's timer, matched by id and thread, may end it; a stale one is just killed. The
    // lock's scope closes before EndBalloon, which takes the same mutex.
    if (!S().showing || S().timerId != id || S().timerThread != GetCurrentThreadId()) {
      queue::KillTimer(GetCurrentThreadId(), nullptr, id);
      return;
    }
  }
  EndBalloon(NIN_BALLOONTIMEOUT, true);
}

// Does nothing while a balloon is showing or none waits, so it can be called after every queueing
// and every ending. The timer is set on the calling thread, and the tick is accepted only there.
void ShowNext() {
  TrayBalloon next;
  RECT anchor{};
  TrayPresenter presenter;
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    State& s = S();
    if (s.showing || s.pending.empty()) return;
    next = s.pending.front();
    s.pending.pop_front();
    s.current = next;
    s.showing = true;
    // An icon that is gone or has no place leaves the anchor an empty rectangle at 0,0.
    if (Icon* icon = FindLocked(next.hwnd, next.id); icon && icon->placed) anchor = icon->rect;
    s.timerThread = GetCurrentThreadId();
    s.timerId = queue::SetTimer(s.timerThread, nullptr, 0, next.timeoutMs ? next.timeoutMs : kDefaultBalloonMs,
                                &BalloonTimerProc);
    presenter = s.presenter;
  }
  if (presenter.showBalloon) presenter.showBalloon(next, anchor);
}

// Clearing showing under the lock lets only one of several callers, say a click and the timer,
// finish a given balloon; the others return early. With tell set, the icon's window gets event in
// lParam and the icon's id in wParam.
void EndBalloon(UINT event, bool tell) {
  TrayBalloon ended;
  UINT callback = 0;
  TrayPresenter presenter;
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    State& s = S();
    if (!s.showing) return;
    s.showing = false;
    ended = s.current;
    // Uses the stored thread, since the balloon may be ended from a thread other than the one that
    // set the timer.
    if (s.timerId) queue::KillTimer(s.timerThread, nullptr, s.timerId);
    s.timerId = 0;
    // Stays 0 when the icon has been removed, and then no message is posted.
    if (Icon* icon = FindLocked(ended.hwnd, ended.id)) callback = icon->callback;
    presenter = s.presenter;
  }
  if (presenter.hideBalloon) presenter.hideBalloon();
  if (tell && callback) PostMessageW(ended.hwnd, callback, ended.id, static_cast<LPARAM>(event));
  ShowNext();
}

}  // namespace

void Placed(HWND hwnd, UINT id, const RECT& rect, bool docked) {
  std::lock_guard<std::mutex> lock(S().mutex);
  if (Icon* icon = FindLocked(hwnd, id)) {
    icon->rect = rect;
    icon->placed = true;
    icon->docked = docked;
  }
}

void Unplaced(HWND hwnd, UINT id) {
  std::lock_guard<std::mutex> lock(S().mutex);
  if (Icon* icon = FindLocked(hwnd, id)) {
    // The old rect is kept, so readers must check placed first.
    icon->placed = false;
    icon->docked = false;
  }
}

void Pointer(HWND hwnd, UINT id, UINT mouseMessage, POINT screen) {
  // The layer's pointer follows the icon, so a hover check sees it leave.
  RouteMouse(MouseKind::Move, 0, 0, screen, nullptr);
  if (mouseMessage != WM_MOUSELEAVE) RouteIconPointer(hwnd, id, mouseMessage, screen);
}

bool IconAt(POINT screen, HWND* hwnd, UINT* id) {
  std::lock_guard<std::mutex> lock(S().mutex);
  for (const Icon& i : S().icons)
    if (i.placed && PtInRect(&i.rect, screen)) {
      *hwnd = i.hwnd;
      *id = i.id;
      return true;
    }
  return false;
}

UINT CallbackOf(HWND hwnd, UINT id) {
  std::lock_guard<std::mutex> lock(S().mutex);
  const Icon* icon = FindLocked(hwnd, id);
  return icon ? icon->callback : 0;
}

void Hover(HWND hwnd, UINT id, bool resting) {
  std::wstring tip;
  RECT rect{};
  TrayPresenter presenter;
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    presenter = S().presenter;
    Icon* icon = FindLocked(hwnd, id);
    // Only showing needs the icon; a hide goes on without it, so the tooltip of a removed icon can
    // still be taken down.
    if (!icon && resting) return;
    if (icon) {
      tip = icon->tip;
      if (icon->placed) rect = icon->rect;
    }
  }
  // The presenter's tooltip functions run on the window's own thread, perhaps later, so the
  // lambdas capture copies.
  const DWORD owner = GetWindowThreadProcessId(hwnd, nullptr);
  if (resting && presenter.showTooltip && !tip.empty())
    RunOn(owner, [presenter, tip, rect] { presenter.showTooltip(tip, rect); });
  else if (!resting && presenter.hideTooltip)
    RunOn(owner, [presenter] { presenter.hideTooltip(); });
}

}  // namespace win::tray

using namespace win::tray;

BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data) {
  if (!data) return FALSE;
  State& s = S();
  if (message == NIM_ADD) {
    Icon icon;
    bool useX11 = false;
    IconPixels pixels;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      if (FindLocked(data->hWnd, data->uID)) return FALSE;
      icon.hwnd = data->hWnd;
      icon.id = data->uID;
      if (data->uFlags & NIF_MESSAGE) icon.callback = data->uCallbackMessage;
      if (data->uFlags & NIF_ICON) icon.icon = data->hIcon;
      if (data->uFlags & NIF_TIP) icon.tip = FieldText(data->szTip, 128);
      useX11 = CurrentBackend() == Backend::X11;
      if (!useX11) {
        // The size before the push is the new icon's index, so the first gets slot 0. An X11 icon
        // instead stays unplaced until Placed reports its rectangle.
        icon.rect = SlotRect(s.icons.size());
        icon.placed = true;
      }
      icon.x11 = useX11;
      // Entered before X11Add runs, so that a Placed call for the new icon finds its entry.
      s.icons.push_back(icon);
    }
    if (useX11) {
      pixels = PixelsOf(icon.icon);
      if (!X11Add(icon.hwnd, icon.id, pixels, icon.tip)) {
        std::lock_guard<std::mutex> lock(s.mutex);
        // The add still succeeds: the icon stays in the table without a place, and later changes
        // are no longer passed to X11.
        if (Icon* i = FindLocked(icon.hwnd, icon.id)) i->x11 = false;
      }
    }
    return TRUE;
  }
  if (message == NIM_MODIFY) {
    bool x11 = false;
    bool showBalloon = false;
    bool hideBalloon = false;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      Icon* icon = FindLocked(data->hWnd, data->uID);
      if (!icon) return FALSE;
      // Copied because the icon pointer cannot be used once the lock is released.
      x11 = icon->x11;
      if (data->uFlags & NIF_MESSAGE) icon->callback = data->uCallbackMessage;
      if (data->uFlags & NIF_ICON) icon->icon = data->hIcon;
      if (data->uFlags & NIF_TIP) icon->tip = FieldText(data->szTip, 128);
      if (data->uFlags & NIF_INFO) {
        TrayBalloon b;
        b.hwnd = data->hWnd;
        b.id = data->uID;
        b.title = FieldText(data->szInfoTitle, 64);
        b.text = FieldText(data->szInfo, 256);
        b.flags = data->dwInfoFlags;
        b.timeoutMs = data->uTimeout;
        if (b.text.empty()) {
          // An empty text takes the icon's balloon away.
          hideBalloon = s.showing && s.current.hwnd == b.hwnd && s.current.id == b.id;
        } else {
          s.pending.push_back(b);
          s.log.push_back(b);
          showBalloon = true;
        }
      }
    }
    if (x11 && (data->uFlags & NIF_ICON)) X11SetPixels(data->hWnd, data->uID, PixelsOf(data->hIcon));
    if (x11 && (data->uFlags & NIF_TIP)) X11SetTip(data->hWnd, data->uID, FieldText(data->szTip, 128));
    if (hideBalloon) EndBalloon(NIN_BALLOONHIDE, false);
    // If another balloon is up, this one waits in pending until EndBalloon reaches it.
    if (showBalloon) ShowNext();
    return TRUE;
  }
  if (message == NIM_DELETE) {
    bool x11 = false;
    bool endCurrent = false;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      auto it = std::find_if(s.icons.begin(), s.icons.end(),
                             [&](const Icon& i) { return i.hwnd == data->hWnd && i.id == data->uID; });
      if (it == s.icons.end()) return FALSE;
      x11 = it->x11;
      s.icons.erase(it);
      // Waiting balloons must go before EndBalloon below, whose ShowNext could otherwise show one
      // for the removed icon.
      s.pending.erase(std::remove_if(s.pending.begin(), s.pending.end(),
                                     [&](const TrayBalloon& b) { return b.hwnd == data->hWnd && b.id == data->uID; }),
                      s.pending.end());
      endCurrent = s.showing && s.current.hwnd == data->hWnd && s.current.id == data->uID;
    }
    if (x11) X11Remove(data->hWnd, data->uID);
    if (endCurrent) EndBalloon(NIN_BALLOONHIDE, false);
    return TRUE;
  }
  return FALSE;
}

HRESULT Shell_NotifyIconGetRect(const NOTIFYICONIDENTIFIER* id, RECT* rect) {
  if (!id || !rect) return E_FAIL;
  std::lock_guard<std::mutex> lock(S().mutex);
  Icon* icon = FindLocked(id->hWnd, id->uID);
  if (!icon || !icon->placed) return E_FAIL;
  *rect = icon->rect;
  return S_OK;
}

std::vector<TrayIconState> GetTrayIcons() {
  std::lock_guard<std::mutex> lock(S().mutex);
  std::vector<TrayIconState> out;
  for (const Icon& i : S().icons) {
    TrayIconState t;
    t.hwnd = i.hwnd;
    t.id = i.id;
    t.callback = i.callback;
    t.icon = i.icon;
    t.tip = i.tip;
    t.docked = i.docked;
    t.rect = i.rect;
    t.placed = i.placed;
    out.push_back(t);
  }
  return out;
}

std::vector<TrayBalloon> GetTrayBalloonLog() {
  std::lock_guard<std::mutex> lock(S().mutex);
  return S().log;
}

void ClearTrayBalloonLog() {
  std::lock_guard<std::mutex> lock(S().mutex);
  S().log.clear();
}

bool GetShownTrayBalloon(TrayBalloon* out) {
  std::lock_guard<std::mutex> lock(S().mutex);
  if (!S().showing) return false;
  if (out) *out = S().current;
  return true;
}

// Does nothing when no balloon is showing; otherwise the next waiting one follows at once.
void ClickTrayBalloon() { EndBalloon(NIN_BALLOONUSERCLICK, true); }

void SetTrayIconRect(HWND hwnd, UINT id, const RECT& rect) { Placed(hwnd, id, rect, false); }

void ReportTrayMouse(HWND hwnd, UINT id, UINT mouseMessage) {
  POINT center{};
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    Icon* icon = FindLocked(hwnd, id);
    if (!icon) return;
    // A rectangle (1892,1048)-(1916,1072) gives 1904,1060; an icon without a place reports 0,0.
    if (icon->placed) center = POINT{(icon->rect.left + icon->rect.right) / 2, (icon->rect.top + icon->rect.bottom) / 2};
  }
  Pointer(hwnd, id, mouseMessage, center);
}

// Applies from the next call that copies the presenter; a balloon already up is not shown again
// through the new one.
void SetTrayPresenter(TrayPresenter presenter) {
  std::lock_guard<std::mutex> lock(S().mutex);
  S().presenter = std::move(presenter);
}

}  // namespace plat
