// Geometry, z-order, showing, activation, focus, capture and enabling.
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/win/display.h"
#include "platform/win/window_table.h"

namespace plat {

using namespace win;

namespace win {
// Not part of the public flags: set on WM_WINDOWPOSCHANGED when the client
// area did not move or change size.
constexpr UINT kNoClientSize = 0x0800;
// SetWindowPos adds these two bits only to its own copy of the flags for WM_WINDOWPOSCHANGED, and
// WindowPosChanged reads them to leave out WM_SIZE or WM_MOVE. They must not overlap any SWP_ flag
// that SetWindowPos tests.
constexpr UINT kNoClientMove = 0x1000;
}  // namespace win

// Gives screen coordinates. A child's stored rect counts from its parent's client area, so only
// its width and height are used here and the corner comes from WindowOrigin.
BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  if (!rect) return FALSE;
  Lock lock = LockTable();
  Window* w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const POINT o = WindowOrigin(hwnd);
  *rect = RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
  return TRUE;
}

// The stored client rect counts from the window's own corner; here it is shifted to start at 0,0,
// so right and bottom are the client width and height.
BOOL GetClientRect(HWND hwnd, RECT* rect) {
  if (!rect) return FALSE;
  Lock lock = LockTable();
  Window* w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *rect = RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
  return TRUE;
}

// On failure the point is left as it was. ClientToScreen adds the same origin back, so the two
// undo each other as long as the window does not move in between.
BOOL ScreenToClient(HWND hwnd, POINT* pt) {
  if (!pt) return FALSE;
  Lock lock = LockTable();
  if (!Find(hwnd)) return FALSE;
  const POINT o = ClientOrigin(hwnd);
  pt->x -= o.x;
  pt->y -= o.y;
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* pt) {
  if (!pt) return FALSE;
  Lock lock = LockTable();
  if (!Find(hwnd)) return FALSE;
  const POINT o = ClientOrigin(hwnd);
  pt->x += o.x;
  pt->y += o.y;
  return TRUE;
}

// Null and the desktop both count as screen coordinates with origin 0,0. With `from` at client
// origin 100,50 and `to` at 30,20 the shift is 70,30, so the point 5,5 becomes 75,35.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
  Lock lock = LockTable();
  const POINT a = from && from != WinTable().desktop ? ClientOrigin(from) : POINT{};
  const POINT b = to && to != WinTable().desktop ? ClientOrigin(to) : POINT{};
  const int dx = a.x - b.x;
  const int dy = a.y - b.y;
  for (UINT i = 0; points && i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  // The shift is packed as two signed 16-bit halves, x in the low word. The result is the same
  // with null points, but 0 can also mean that no shift was needed.
  return MAKELONG(static_cast<WORD>(static_cast<SHORT>(dx)), static_cast<WORD>(static_cast<SHORT>(dy)));
}

// Works outward from a wanted client rect. With a frame of 4, a client edge of 2 and a caption of
// 20, the rect 0,0,200,100 becomes -6,-26,206,106. The menu argument is ignored, so no room is
// made for a menu bar.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL, DWORD exStyle) {
  if (!rect) return FALSE;
  int frame = 0;
  // Only one frame kind counts, the sizing frame before the dialog frame before the thin border;
  // the client edge is then added to whichever was chosen. The horizontal metric serves all four
  // sides.
  if (style & WS_THICKFRAME) frame = GetSystemMetrics(SM_CXFRAME);
  else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) frame = GetSystemMetrics(SM_CXDLGFRAME);
  else if (style & WS_BORDER) frame = GetSystemMetrics(SM_CXBORDER);
  if (exStyle & WS_EX_CLIENTEDGE) frame += 2;
  InflateRect(rect, frame, frame);
  // WS_CAPTION is made of the two bits WS_BORDER and WS_DLGFRAME, so both must be present; a plain
  // non-zero test would give a caption to a window that only has a border.
  if ((style & WS_CAPTION) == WS_CAPTION) rect->top -= GetSystemMetrics(SM_CYCAPTION);
  return TRUE;
}

namespace {

// A handle without a window counts as not topmost.
bool IsTopmost(HWND h) {
  Window* w = Find(h);
  return w && (w->exStyle & WS_EX_TOPMOST);
}

// Moves a top-level window within the z-order; owned windows follow above
// their owner.
void RestackTopLevelLocked(Window* w, HWND after) {
  // The list runs from front to back: index 0 is the window nearest the user. Topmost windows form
  // a band at its start, with the ordinary ones behind them. The caller holds the table lock.
  auto& z = WinTable().topLevels;
  // The window comes out first, so that the band limits below are measured without it and it
  // cannot end up in the list twice.
  z.erase(std::remove(z.begin(), z.end(), w->handle), z.end());
  if (after == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
  else if (after == HWND_NOTOPMOST || after == HWND_BOTTOM) w->exStyle &= ~WS_EX_TOPMOST;
  // Read after the style was updated, because the new state decides the band. When `after` is
  // HWND_TOP or a real window, the topmost bit stays as it was.
  const bool topmost = (w->exStyle & WS_EX_TOPMOST) != 0;
  auto bandStart = z.begin();
  if (!topmost)
    while (bandStart != z.end() && IsTopmost(*bandStart)) ++bandStart;
  auto bandEnd = bandStart;
  while (bandEnd != z.end() && IsTopmost(*bandEnd) == topmost) ++bandEnd;
  std::vector<HWND>::iterator at;
  if (after == HWND_BOTTOM) {
    at = z.end();
  } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
    at = bandStart;
  } else {
    // Placed directly behind `after`, or at the front of its band when `after` is not in the list.
    // With the topmost T followed by A and B, a topmost window asked to go behind A gets position
    // 2, which is pulled back to 1, directly behind T.
    at = std::find(z.begin(), z.end(), after);
    if (at == z.end()) at = bandStart;
    else ++at;
    // Stay in the own band.
    if (at < bandStart) at = bandStart;
    if (at > bandEnd) at = bandEnd;
  }
  z.insert(at, w->handle);
  // An owned window never goes below its owner.
  if (Window* owner = Find(w->owner)) {
    auto self = std::find(z.begin(), z.end(), w->handle);
    auto ownerAt = std::find(z.begin(), z.end(), owner->handle);
    // A smaller position means nearer the front, so here the owner covers the window it owns. With
    // O, X, W and O owning W, the list becomes W, O, X.
    if (ownerAt < self) {
      z.erase(self);
      z.insert(std::find(z.begin(), z.end(), owner->handle), w->handle);
    }
  }
  if (after == HWND_BOTTOM) return;
  // Owned windows go above their owner.
  std::vector<HWND> owned;
  // Handles are gathered first, since moving entries while walking the same vector would
  // invalidate the loop's iterators. Only windows owned directly are gathered.
  for (HWND h : z) {
    Window* o = Find(h);
    if (o && o->owner == w->handle) owned.push_back(h);
  }
  for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
    Window* o = Find(*it);
    if (!o) continue;
    auto cur = std::find(z.begin(), z.end(), *it);
    auto self = std::find(z.begin(), z.end(), w->handle);
    // Owned windows already in front stay where they are. One that lies behind is moved directly
    // in front of its owner, except that a topmost window with an ordinary owner goes to the very
    // front, to keep the topmost band unbroken.
    if (cur > self) {
      z.erase(cur);
      self = std::find(z.begin(), z.end(), w->handle);
      if (!(o->exStyle & WS_EX_TOPMOST) || (w->exStyle & WS_EX_TOPMOST)) z.insert(self, *it);
      else z.insert(z.begin(), *it);
    }
  }
}

// Children have no topmost band, so HWND_TOPMOST and HWND_NOTOPMOST simply mean the front. Front
// is index 0 here too, which is the order in which ChildAtLocked looks for a hit.
void RestackChildLocked(Window* w, HWND after) {
  Window* p = Find(w->parent);
  if (!p) return;
  auto& list = p->children;
  list.erase(std::remove(list.begin(), list.end(), w->handle), list.end());
  if (after == HWND_BOTTOM) {
    list.push_back(w->handle);
  } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
    list.insert(list.begin(), w->handle);
  } else {
    // An `after` that is not a sibling puts the window at the front.
    auto at = std::find(list.begin(), list.end(), after);
    list.insert(at == list.end() ? list.begin() : at + 1, w->handle);
  }
}

// The client area's size kind for WM_SIZE.
WPARAM SizeKind(DWORD style) {
  // Minimised is tested first, so it wins if both bits are set.
  if (style & WS_MINIMIZE) return SIZE_MINIMIZED;
  if (style & WS_MAXIMIZE) return SIZE_MAXIMIZED;
  return SIZE_RESTORED;
}

}  // namespace

// Runs in steps: tell the window what is planned, store the result, recalculate the client area,
// repaint, tell the back end, report the change, then settle activation and focus. The table lock
// is released before each message, because handlers may call back in here or destroy the window;
// that is why the window is looked up again after each one.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  WINDOWPOS wp;
  bool child = false;
  bool wasVisible = false;
  RECT oldRect;
  RECT oldClient;
  POINT oldOrigin;
  {
    Lock lock = LockTable();
    Window* w = Find(hwnd);
    if (!w || w->system) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    child = (w->style & WS_CHILD) != 0;
    wasVisible = (w->style & WS_VISIBLE) != 0;
    // The state before the change is kept for the whole call. The later tests for moved, sized,
    // shown and client change all compare against it.
    oldRect = w->rect;
    oldClient = w->client;
    oldOrigin = WindowOrigin(hwnd);
  }
  // Values that the flags tell us to ignore are replaced by the current ones, so that a
  // WM_WINDOWPOSCHANGING handler sees the real position and size and not the caller's filler
  // zeros.
  if (flags & SWP_NOMOVE) {
    x = oldRect.left;
    y = oldRect.top;
  }
  if (flags & SWP_NOSIZE) {
    cx = oldRect.right - oldRect.left;
    cy = oldRect.bottom - oldRect.top;
  }
  // Showing a visible window or hiding a hidden one is no change, so the flag is dropped before
  // the handler sees it.
  if (wasVisible) flags &= ~SWP_SHOWWINDOW;
  if (!wasVisible) flags &= ~SWP_HIDEWINDOW;
  wp.hwnd = hwnd;
  wp.hwndInsertAfter = insertAfter;
  wp.x = x;
  wp.y = y;
  wp.cx = std::max(cx, 0);
  wp.cy = std::max(cy, 0);
  wp.flags = flags;
  if (!(flags & SWP_NOSENDCHANGING))
    SendMessageW(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
  // The handler may have written a negative size into the structure, so the limit is applied a
  // second time. From here on only `wp` counts, not the arguments.
  wp.cx = std::max(wp.cx, 0);
  wp.cy = std::max(wp.cy, 0);
  const bool moved = !(wp.flags & SWP_NOMOVE) && (wp.x != oldRect.left || wp.y != oldRect.top);
  const bool sized = !(wp.flags & SWP_NOSIZE) &&
                     (wp.cx != oldRect.right - oldRect.left || wp.cy != oldRect.bottom - oldRect.top);
  int kind = 0;
  {
    Lock lock = LockTable();
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    kind = w->backend;
    // The move keeps the old width and height; the size step after it then counts from the new
    // corner. The order matters, since right and bottom are derived from left and top.
    if (!(wp.flags & SWP_NOMOVE)) {
      const int width = w->rect.right - w->rect.left;
      const int height = w->rect.bottom - w->rect.top;
      w->rect = RECT{wp.x, wp.y, wp.x + width, wp.y + height};
    }
    if (!(wp.flags & SWP_NOSIZE)) {
      w->rect.right = w->rect.left + wp.cx;
      w->rect.bottom = w->rect.top + wp.cy;
    }
    if (!(wp.flags & SWP_NOZORDER)) {
      if (child) RestackChildLocked(w, wp.hwndInsertAfter);
      else if (!w->messageOnly) RestackTopLevelLocked(w, wp.hwndInsertAfter);
    }
    if (wp.flags & SWP_SHOWWINDOW) {
      w->style |= WS_VISIBLE;
      // Remembers that this showing should not take the activation, whether the caller asked for
      // that or the window's own style does.
      w->shownInactive = (wp.flags & SWP_NOACTIVATE) || (w->exStyle & WS_EX_NOACTIVATE);
    }
    if (wp.flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
    if (w->messageOnly) w->style &= ~WS_VISIBLE;
    // The place to restore to follows the window only while it is neither minimised nor maximised;
    // otherwise maximising would overwrite the rectangle that SW_RESTORE needs.
    if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE))) w->normal = w->rect;
  }
  // WM_NCCALCSIZE gets the new window rect and answers with the client rect in the same slot.
  // SWP_FRAMECHANGED forces the question even at an unchanged size, as when the style changed the
  // frame.
  if (sized || (wp.flags & SWP_FRAMECHANGED)) {
    NCCALCSIZE_PARAMS p;
    RECT wr;
    {
      Lock lock = LockTable();
      Window* w = Find(hwnd);
      if (!w) return FALSE;
      wr = w->rect;
    }
    p.rgrc[0] = wr;
    p.rgrc[1] = oldRect;
    p.rgrc[2] = RECT{oldRect.left + oldClient.left, oldRect.top + oldClient.top,
                     oldRect.left + oldClient.right, oldRect.top + oldClient.bottom};
    // The handler gets a copy, so writing through lppos cannot alter the flags and sizes that the
    // rest of this function relies on.
    WINDOWPOS copy = wp;
    p.lppos = &copy;
    SendMessageW(hwnd, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&p));
    Lock lock = LockTable();
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    RECT c = p.rgrc[0];
    // Stored relative to the window's corner. For a window at 100,100 to 500,400 and an answer of
    // 104,130 to 496,396 this gives 4,30,396,296, a client area of 392 by 266. An inverted answer
    // becomes an empty area and not a negative one.
    w->client = RECT{c.left - wr.left, c.top - wr.top, std::max(c.right, c.left) - wr.left,
                     std::max(c.bottom, c.top) - wr.top};
  }
  bool clientMoved = false;
  bool clientSized = false;
  bool nowVisible = false;
  bool top = false;
  {
    Lock lock = LockTable();
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    top = IsTopLevel(w);
    nowVisible = (w->style & WS_VISIBLE) != 0;
    const POINT origin = WindowOrigin(hwnd);
    // Compared on screen, not within the window: a thicker left frame moves the client area even
    // when the window stays put, and a window move takes it along.
    clientMoved = origin.x + w->client.left != oldOrigin.x + oldClient.left ||
                  origin.y + w->client.top != oldOrigin.y + oldClient.top;
    clientSized = w->client.right - w->client.left != oldClient.right - oldClient.left ||
                  w->client.bottom - w->client.top != oldClient.bottom - oldClient.top;
    if (sized || (wp.flags & SWP_FRAMECHANGED)) w->frameDirty = true;
    const bool shownNow = nowVisible && !wasVisible;
    if (!(wp.flags & SWP_NOREDRAW)) {
      if (shownNow || sized || (wp.flags & SWP_FRAMECHANGED)) {
        w->frameDirty = true;
        InvalidateLocked(w, nullptr, true, true);
      }
      // What the window uncovered in its parent is painted again.
      if (child && (moved || sized || (wasVisible != nowVisible))) {
        if (Window* p = Find(w->parent)) {
          RECT was = oldRect;
          OffsetRect(&was, -p->client.left, -p->client.top);
          InvalidateLocked(p, &was, true, true);
          if (nowVisible && (moved || sized)) InvalidateLocked(w, nullptr, true, true);
        }
      }
    }
    if (top && sized) BufferLocked(w);
  }
  // A top-level window is passed to its back end by itself. A child has no Configure call here;
  // its change becomes visible by presenting the root window that contains it.
  if (top)
    if (BackendImpl* b = BackendFor(kind)) b->Configure(hwnd);
  if (!top && (moved || sized || wasVisible != nowVisible)) PresentWindow(RootOf(hwnd), nullptr);

  // The report tells what really happened, not what was asked: a requested move to the same place
  // is marked SWP_NOMOVE. A pure move of the window carries kNoClientSize, so WindowPosChanged
  // sends WM_MOVE alone.
  WINDOWPOS done = wp;
  done.flags = wp.flags;
  if (!moved) done.flags |= SWP_NOMOVE;
  if (!sized) done.flags |= SWP_NOSIZE;
  if (!clientMoved) done.flags |= kNoClientMove;
  if (!clientSized) done.flags |= kNoClientSize;
  {
    Lock lock = LockTable();
    Window* w = Find(hwnd);
    // The change was carried out and the window went afterwards, hence TRUE, while the earlier
    // exits report FALSE.
    if (!w) return TRUE;
    // Read again from the table, so the message carries the stored rectangle even if a handler
    // moved the window in the meantime.
    done.x = w->rect.left;
    done.y = w->rect.top;
    done.cx = w->rect.right - w->rect.left;
    done.cy = w->rect.bottom - w->rect.top;
  }
  SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&done));

  if (top && nowVisible && !(wp.flags & SWP_NOACTIVATE)) {
    bool noActivate = false;
    bool nobodysKeyboard = false;
    {
      Lock lock = LockTable();
      Window* w = Find(hwnd);
      // SetActiveWindow only accepts windows of the calling thread, so a window of another thread
      // is left alone here.
      noActivate = !w || (w->exStyle & WS_EX_NOACTIVATE) || w->thread != GetCurrentThreadId();
      // Must be read before SetActiveWindow, which makes the window the foreground one and would
      // hide that nobody had the keyboard.
      nobodysKeyboard = !WinTable().foreground;
    }
    if (!noActivate) SetActiveWindow(hwnd);
    // Shown with the activation while no window of ours had the keyboard (a
    // menu that closed over none of ours): nothing hands it on, so the
    // window takes it, unless another program has it.
    if (!noActivate && nobodysKeyboard && !wasVisible && !FromBackend() && GetActiveWindow() == hwnd) {
      {
        Lock lock = LockTable();
        ++WinTable().foregroundRequests;
      }
      if (BackendImpl* b = BackendFor(kind)) b->TakeFreeKeyboard(hwnd);
    }
  }
  // A hidden top-level window's keyboard leaves with its activation.
  if (!top && wasVisible && !nowVisible) MoveFocusOutOf(hwnd);
  if (top && wasVisible && !nowVisible) {
    EndPopupHold(hwnd);
    ActivateOtherThan(hwnd);
  }
  return TRUE;
}

namespace win {

// WM_MOVE and WM_SIZE telling the client area's place and size.
void SendClientMoveAndSize(HWND hwnd, bool move, bool size, bool sizeFirst) {
  RECT client;
  POINT at;
  DWORD style;
  {
    Lock lock = LockTable();
    Window* w = Find(hwnd);
    if (!w) return;
    // Everything is copied under the lock, so WM_MOVE and WM_SIZE describe the same moment even if
    // the handler of the first changes the window.
    client = w->client;
    at = POINT{w->rect.left + w->client.left, w->rect.top + w->client.top};
    style = w->style;
  }
  auto sendSize = [&] {
    SendMessageW(hwnd, WM_SIZE, SizeKind(style),
                 MAKELPARAM(static_cast<WORD>(client.right - client.left),
                            static_cast<WORD>(client.bottom - client.top)));
  };
  if (size && sizeFirst) sendSize();
  if (move) SendMessageW(hwnd, WM_MOVE, 0, MakePointLParam(at.x, at.y));
  if (size && !sizeFirst) sendSize();
}

// DefWindowProcW's WM_WINDOWPOSCHANGED.
void WindowPosChanged(HWND hwnd, const WINDOWPOS* wp) {
  // A missing structure sends nothing. Both tests are negative: a flag that is absent means that
  // the client area did change.
  if (wp) SendClientMoveAndSize(hwnd, !(wp->flags & kNoClientMove), !(wp->flags & kNoClientSize));
}

}  // namespace win

// Leaves z-order and activation untouched; without `repaint` the window and the area it uncovers
// are not invalidated.
BOOL MoveWindow(HWND hwnd, int x, int y, int cx, int cy, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, cx, cy,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// SWP_NOACTIVATE is left out on purpose of the flags, so raising a visible top-level window also
// activates it.
BOOL BringWindowToTop(HWND hwnd) {
  return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// Returns whether the window was visible before, not whether the call worked. Style changes for
// minimising and maximising are stored here, while SetWindowPos does the showing, moving and
// activating.
BOOL ShowWindow(HWND hwnd, int cmd) {
  DWORD style = 0;
  bool child = false;
  RECT normal;
  {
    Lock lock = LockTable();
    Window* w = Find(hwnd);
    if (!w || w->system) return FALSE;
    style = w->style;
    child = (w->style & WS_CHILD) != 0;
    normal = w->normal;
  }
  const bool wasVisible = (style & WS_VISIBLE) != 0;
  if (cmd == SW_HIDE) {
    if (!wasVisible) return FALSE;
    SendMessageW(hwnd, WM_SHOWWINDOW, FALSE, 0);
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
  }
  // Children are never activated by showing them. Without activation the z-order is kept as well,
  // so a window shown quietly does not cover the one in use.
  bool activate = !child;
  if (cmd == SW_SHOWNA || cmd == SW_SHOWNOACTIVATE || cmd == SW_SHOWMINNOACTIVE ||
      cmd == SW_MINIMIZE || cmd == SW_FORCEMINIMIZE)
    activate = false;
  UINT flags = SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | (activate ? 0 : SWP_NOACTIVATE);
  if (!activate) flags |= SWP_NOZORDER;
  // Stays all zero when only visibility changes; SWP_NOMOVE and SWP_NOSIZE are then still set and
  // SetWindowPos puts the current values in its place.
  RECT target{};
  DWORD newStyle = style;
  switch (cmd) {
    case SW_SHOWMAXIMIZED: {
      if (!(style & WS_MAXIMIZE)) {
        MINMAXINFO mmi;
        const RECT work = MonitorWorkAreaFor(normal);
        // The structure is filled with defaults first, so a window that ignores WM_GETMINMAXINFO
        // gets the whole work area. With a work area of 0,40 to 1920,1080 the size is 1920 by 1040
        // and the target is that same rectangle.
        mmi.ptMaxPosition = POINT{0, 0};
        mmi.ptMaxSize = POINT{work.right - work.left, work.bottom - work.top};
        mmi.ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
        mmi.ptMaxTrackSize = POINT{GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
        SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
        // The maximised position counts from the work area's corner.
        const int x = work.left + mmi.ptMaxPosition.x;
        const int y = work.top + mmi.ptMaxPosition.y;
        target = RECT{x, y, x + mmi.ptMaxSize.x, y + mmi.ptMaxSize.y};
        newStyle = (style & ~WS_MINIMIZE) | WS_MAXIMIZE;
        flags &= ~(SWP_NOMOVE | SWP_NOSIZE);
      }
      break;
    }
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE:
      // Minimising keeps the rectangle, so the frame is recalculated through SWP_FRAMECHANGED.
      // WS_MAXIMIZE is cleared, which means that a later SW_RESTORE goes to the normal rectangle
      // and not back to maximised.
      if (!(style & WS_MINIMIZE)) {
        newStyle = (style & ~WS_MAXIMIZE) | WS_MINIMIZE;
        flags |= SWP_FRAMECHANGED;
      }
      break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
    case SW_SHOWDEFAULT:
      if (style & (WS_MINIMIZE | WS_MAXIMIZE)) {
        newStyle = style & ~(WS_MINIMIZE | WS_MAXIMIZE);
        target = normal;
        flags &= ~(SWP_NOMOVE | SWP_NOSIZE);
        flags |= SWP_FRAMECHANGED;
      }
      break;
    default:
      break;
  }
  if (!wasVisible) SendMessageW(hwnd, WM_SHOWWINDOW, TRUE, 0);
  if (newStyle != style) {
    Lock lock = LockTable();
    Window* w = Find(hwnd);
    if (!w) return wasVisible;
    // Saved only on leaving the normal state. Going from maximised to minimised must not save, or
    // the maximised rectangle would become the one to restore.
    if ((newStyle & (WS_MINIMIZE | WS_MAXIMIZE)) && !(style & (WS_MINIMIZE | WS_MAXIMIZE)))
      w->normal = w->rect;
    // The visible bit comes from the live window and not from the new style. SetWindowPos has to
    // find the window still hidden, or it would drop SWP_SHOWWINDOW and skip the steps that belong
    // to showing.
    w->style = (newStyle & ~WS_VISIBLE) | (w->style & WS_VISIBLE);
  }
  // The WM_SHOWWINDOW handler may have destroyed the window.
  if (!IsWindow(hwnd)) return wasVisible;
  SetWindowPos(hwnd, HWND_TOP, target.left, target.top, target.right - target.left,
               target.bottom - target.top, flags);
  // Minimising changes no rectangle; the client still hears of it.
  if (newStyle != style && (flags & SWP_NOSIZE)) SendClientMoveAndSize(hwnd, false, true);
  // A minimised window gives up the activation. ActivateOtherThan does nothing if this window was
  // not the active one.
  if ((newStyle & WS_MINIMIZE) && !(style & WS_MINIMIZE)) ActivateOtherThan(hwnd);
  return wasVisible;
}

BOOL IsWindowVisible(HWND hwnd) {
  Lock lock = LockTable();
  return VisibleLocked(hwnd) ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd) {
  Lock lock = LockTable();
  Window* w = Find(hwnd);
  // The && binds tighter than the ?:, so an unknown handle gives FALSE.
  return w && (w->style & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd) {
  Lock lock = LockTable();
  Window* w = Find(hwnd);
  return w && (w->style & WS_MAXIMIZE) ? TRUE : FALSE;
}

// Minimises, despite the name; the window is not destroyed. The comma drops ShowWindow's result,
// which tells of the earlier visibility, and returns whether the handle still names a window.
BOOL CloseWindow(HWND hwnd) { return ShowWindow(hwnd, SW_MINIMIZE), IsWindow(hwnd); }

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement) {
  if (!placement) return FALSE;
  Lock lock = LockTable();
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  placement->flags = 0;
  // Tested in order: a hidden window reports SW_HIDE even when it is also minimised or maximised,
  // so that state is not part of the answer.
  placement->showCmd = !(w->style & WS_VISIBLE) ? SW_HIDE
                       : (w->style & WS_MINIMIZE) ? SW_SHOWMINIMIZED
                       : (w->style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                                                  : SW_SHOWNORMAL;
  placement->ptMinPosition = POINT{-1, -1};
  placement->ptMaxPosition = POINT{-1, -1};
  // The rectangle to restore to, which differs from the current one while the window is maximised.
  placement->rcNormalPosition = w->normal;
  return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement) {
  if (!placement || !IsWindow(hwnd)) return FALSE;
  const RECT r = placement->rcNormalPosition;
  {
    Lock lock = LockTable();
    // Stored before ShowWindow, which reads it as the target when it restores. A minimised or
    // maximised window keeps its present rectangle and uses the new one only on its next return to
    // normal.
    if (Window* w = Find(hwnd)) w->normal = r;
  }
  if (!IsIconic(hwnd) && !IsZoomed(hwnd))
    SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(hwnd, static_cast<int>(placement->showCmd));
  return TRUE;
}

namespace {
// Returns the deepest match, or null when no child is hit. The first child from the front that
// contains the point decides; siblings behind it are not tried. Disabled and hidden children are
// passed over together with everything inside them, so the point falls through to what lies
// behind.
HWND ChildAtLocked(HWND parent, POINT clientPt, bool skipTransparent) {
  Window* p = Find(parent);
  if (!p) return nullptr;
  for (HWND c : p->children) {
    Window* cw = Find(c);
    if (!cw || !(cw->style & WS_VISIBLE) || (cw->style & WS_DISABLED)) continue;
    if (skipTransparent && (cw->exStyle & WS_EX_TRANSPARENT)) continue;
    if (!PtInRect(&cw->rect, clientPt)) continue;
    // Converts to the child's own client coordinates for the next level. For a child at 10,10 with
    // its client area 2,2 inside, the point 30,25 becomes 18,13.
    POINT inner{clientPt.x - cw->rect.left - cw->client.left, clientPt.y - cw->rect.top - cw->client.top};
    HWND deeper = ChildAtLocked(c, inner, skipTransparent);
    return deeper ? deeper : c;
  }
  return nullptr;
}
}  // namespace

// Takes client coordinates of the parent. A point outside the client area gives null, one that
// hits no child gives the parent itself. Children with WS_EX_TRANSPARENT are found here, unlike in
// WindowAtLocked.
HWND ChildWindowFromPoint(HWND parent, POINT pt) {
  Lock lock = LockTable();
  Window* p = Find(parent);
  if (!p) return nullptr;
  RECT c{0, 0, p->client.right - p->client.left, p->client.bottom - p->client.top};
  if (!PtInRect(&c, pt)) return nullptr;
  HWND child = ChildAtLocked(parent, pt, false);
  return child ? child : parent;
}

namespace win {

// The window input at a screen point goes to: top-level windows in
// z-order (click-through layered windows skipped, shapes and colour keys
// honoured), then the deepest child.
HWND WindowAtLocked(POINT pt, HWND onlyTop) {
  for (HWND h : WinTable().topLevels) {
    // With `onlyTop` set the other windows are ignored, even those in front of it; null searches
    // them all.
    if (onlyTop && h != onlyTop) continue;
    Window* w = Find(h);
    if (!w || w->system || !(w->style & WS_VISIBLE) || (w->style & WS_MINIMIZE)) continue;
    if ((w->exStyle & WS_EX_TRANSPARENT) && (w->exStyle & WS_EX_LAYERED)) continue;
    if (!PtInRect(&w->rect, pt)) continue;
    // Shape and colour key are tested in window coordinates. A point in a cut-out part goes on to
    // the next window behind, so clicks pass through the hole.
    if (w->shape) {
      auto* rgn = static_cast<HRGN__*>(w->shape);
      if (!RectsContain(rgn->rects, pt.x - w->rect.left, pt.y - w->rect.top)) continue;
    }
    if (KeyedOutLocked(w, pt.x - w->rect.left, pt.y - w->rect.top)) continue;
    POINT inner{pt.x - w->rect.left - w->client.left, pt.y - w->rect.top - w->client.top};
    HWND child = ChildAtLocked(h, inner, true);
    return child ? child : h;
  }
  return nullptr;
}

}  // namespace win

HWND WindowFromPoint(POINT pt) {
  Lock lock = LockTable();
  return WindowAtLocked(pt, nullptr);
}

// ---- Enabling.

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  // The result is the earlier state: TRUE if the window was disabled before the call, not a sign
  // of success. An unknown handle gives FALSE as well.
  bool wasDisabled = false;
  std::vector<std::pair<HWND, int>> owned;
  {
    Lock lock = LockTable();
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    wasDisabled = (w->style & WS_DISABLED) != 0;
    // Nothing changed, so no message is sent and focus and capture stay. Disabling a disabled
    // window returns TRUE here, enabling an enabled one FALSE.
    if (wasDisabled == !enable) return wasDisabled;
    if (enable) w->style &= ~WS_DISABLED;
    else w->style |= WS_DISABLED;
    // The windows it owns show the window manager whether they are modal.
    for (HWND h : WinTable().topLevels)
      if (Window* o = Find(h); o && o->owner == hwnd) owned.emplace_back(h, o->backend);
  }
  if (!enable) {
    // A disabled window must not keep receiving keys or mouse input, and neither must its
    // children. GetFocus and GetCapture answer for the calling thread only, so input held by
    // another thread is not taken away here.
    HWND focus = GetFocus();
    if (focus && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(nullptr);
    HWND capture = GetCapture();
    if (capture && (capture == hwnd || IsChild(hwnd, capture))) ReleaseCapture();
  }
  for (const auto& [h, kind] : owned)
    if (BackendImpl* b = BackendFor(kind)) b->Configure(h);
  SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
  Lock lock = LockTable();
  Window* w = Find(hwnd);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

namespace win {

// True for indirect ownership too: if A owns B and B owns C, then C is owned by A. A window does
// not count as owned by itself.
bool OwnedByLocked(const Window* w, HWND owner) {
  // Owner chains are short; the bound only guards against a loop.
  for (int depth = 0; w && w->owner && depth < 64; ++depth) {
    if (w->owner == owner) return true;
    w = Find(w->owner);
  }
  return false;
}

// Walks from the front, so among several candidates the one nearest the user is returned.
// Candidates must belong to the owner's thread and be able to take the activation at once:
// visible, enabled, not minimised and not being destroyed.
HWND EnabledPopupLocked(HWND owner) {
  const Window* ow = Find(owner);
  if (!ow) return nullptr;
  for (HWND h : WinTable().topLevels) {
    Window* o = Find(h);
    if (!o || o->system || o->destroying || o->thread != ow->thread || !(o->style & WS_VISIBLE) ||
        (o->style & (WS_DISABLED | WS_MINIMIZE)) || (o->exStyle & WS_EX_NOACTIVATE))
      continue;
    if (OwnedByLocked(o, owner)) return h;
  }
  return nullptr;
}

// A disabled top-level window passes activation to the window that holds
// its input, as a press on it does; without one it takes none (null): it
// could not take the keyboard that comes with it.
HWND ActivationTargetLocked(HWND root) {
  Window* w = Find(root);
  // An enabled root is returned as it is, and so is an unknown handle, so callers still have to
  // look up the result.
  if (!w || !(w->style & WS_DISABLED)) return root;
  return EnabledPopupLocked(root);
}

}  // namespace win

HWND GetEnabledPopup(HWND owner) {
  Lock lock = LockTable();
  return EnabledPopupLocked(owner);
}

// Disables the root window that contains `owner` for as long as a modal window is up. An earlier
// owner is released first, so one object holds one window at a time.
void ModalOwner::Take(HWND owner) {
  Release();
  m_owner = nullptr;
  HWND root = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
  if (!root || root == GetDesktopWindow() || !IsWindow(root)) return;
  m_owner = root;
  // Only a window that was enabled is noted for re-enabling. With two nested modal boxes over one
  // owner the inner one finds it disabled already, and its Release leaves it so until the outer
  // one ends.
  m_reEnable = IsWindowEnabled(root) != FALSE;
  if (m_reEnable) EnableWindow(root, FALSE);
}

bool ModalOwner::Release() {
  if (!m_reEnable) return false;
  // Cleared before EnableWindow, which sends WM_ENABLE; a second Release from a handler, or later,
  // then does nothing and returns false.
  m_reEnable = false;
  if (!IsWindow(m_owner)) return false;
  EnableWindow(m_owner, TRUE);
  return true;
}

// ---- Activation and focus.

HWND GetActiveWindow() {
  Lock lock = LockTable();
  const ThreadState* st = FindState(GetCurrentThreadId());
  return st ? st->active : nullptr;
}

HWND GetFocus() {
  Lock lock = LockTable();
  const ThreadState* st = FindState(GetCurrentThreadId());
  return st ? st->focus : nullptr;
}

// Kept once for the whole table, unlike the active window, so each thread gets the same answer.
HWND GetForegroundWindow() {
  Lock lock = LockTable();
  return WinTable().foreground;
}

namespace {
// Set while SetForegroundWindow activates: it tells the back end itself.
thread_local bool t_foregroundRequest = false;
}  // namespace

// Moves the calling thread's activation and returns the window that had it. The old window is told
// first and may refuse; then the table is changed, the focus dropped if it lay elsewhere, and the
// new window told last. Null takes the activation away from all windows of the thread.
HWND SetActiveWindow(HWND hwnd) {
  const DWORD self = GetCurrentThreadId();
  HWND old = nullptr;
  {
    Lock lock = LockTable();
    if (hwnd) {
      Window* w = Find(hwnd);
      if (!w || w->system || w->thread != self) return nullptr;
      // A child stands for its top-level window, and a disabled one for its enabled pop-up. The
      // result may be null, which ends the call below without any change.
      hwnd = ActivationTargetLocked(RootOf(hwnd));
      w = Find(hwnd);
      if (!w || w->messageOnly) return nullptr;
    }
    old = StateOf(self).active;
    if (old == hwnd) return old;
  }
  if (old && IsWindow(old)) {
    // A window may refuse to be deactivated.
    if (!SendMessageW(old, WM_NCACTIVATE, FALSE, reinterpret_cast<LPARAM>(hwnd)) && hwnd) return old;
    SendMessageW(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsIconic(old) ? 1 : 0),
                 reinterpret_cast<LPARAM>(hwnd));
  }
  int kind = 0;
  // The program moves the activation on from the window that had the
  // keyboard (a box that closes hands it to the window below): the server's
  // keyboard goes along, or it would fall to no window until a window
  // manager, if any, picked one.
  bool carryKeyboard = false;
  {
    Lock lock = LockTable();
    ThreadState& st = StateOf(self);
    // Has to be worked out before the foreground window is replaced a few lines below. Changes
    // that come from the back end are not sent back to it.
    carryKeyboard = old && WinTable().foreground == old && hwnd && !FromBackend() && !t_foregroundRequest;
    // Looked up again, because the handlers of the deactivation messages may have destroyed the
    // window.
    st.active = hwnd && Find(hwnd) ? hwnd : nullptr;
    if (st.active) {
      Window* w = Find(st.active);
      kind = w->backend;
      WinTable().foreground = st.active;
      RestackTopLevelLocked(w, HWND_TOP);
    } else if (WinTable().foreground == old) {
      WinTable().foreground = nullptr;
    }
    // The focus left with the active window.
    if (st.focus && (!hwnd || RootOf(st.focus) != hwnd)) {
      HWND lost = st.focus;
      st.focus = nullptr;
      // The lock's scope has not ended yet, so it is released by hand before the message goes out.
      lock.unlock();
      if (IsWindow(lost)) SendMessageW(lost, WM_KILLFOCUS, 0, 0);
    }
  }
  if (hwnd && IsWindow(hwnd)) {
    BackendImpl* b = BackendFor(kind);
    if (b) b->Configure(hwnd);
    if (b && carryKeyboard) {
      {
        Lock lock = LockTable();
        // Counted before the back end is called, so the request is already visible in
        // ForegroundRequests while the call runs.
        ++WinTable().foregroundRequests;
      }
      b->SetForeground(hwnd, old);
    }
    SendMessageW(hwnd, WM_NCACTIVATE, TRUE, reinterpret_cast<LPARAM>(old));
    SendMessageW(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, IsIconic(hwnd) ? 1 : 0),
                 reinterpret_cast<LPARAM>(old));
  }
  return old;
}

namespace {
// Brings the window forward with the keyboard; `from` is the window the
// activation leaves by itself (one that hid or went), else null.
BOOL BringForward(HWND hwnd, HWND from) {
  int kind = 0;
  DWORD owner = 0;
  {
    Lock lock = LockTable();
    Window* w = Find(hwnd);
    if (!w || w->system) return FALSE;
    hwnd = ActivationTargetLocked(RootOf(hwnd));
    w = Find(hwnd);
    if (!w) return FALSE;
    kind = w->backend;
    // The owning thread decides how far this goes: SetActiveWindow refuses windows of other
    // threads, so for those only the foreground entry and the back end are updated.
    owner = w->thread;
    WinTable().foreground = hwnd;
    ++WinTable().foregroundRequests;
  }
  if (owner == GetCurrentThreadId()) {
    // Keeps SetActiveWindow from handing the keyboard on by itself, so the back end hears of this
    // change only through the SetForeground call below, with the right `from`.
    t_foregroundRequest = true;
    SetActiveWindow(hwnd);
    t_foregroundRequest = false;
  }
  if (BackendImpl* b = BackendFor(kind)) b->SetForeground(hwnd, from);
  return TRUE;
}
}  // namespace

BOOL SetForegroundWindow(HWND hwnd) { return BringForward(hwnd, nullptr); }

// Returns the earlier focus window, or null when the request is refused. The window's root is
// activated first, then the focus is stored, and only then are both windows told. Null clears the
// focus without touching the activation.
HWND SetFocus(HWND hwnd) {
  const DWORD self = GetCurrentThreadId();
  HWND old = nullptr;
  if (hwnd) {
    HWND root = nullptr;
    {
      Lock lock = LockTable();
      Window* w = Find(hwnd);
      if (!w || w->system || w->thread != self) return nullptr;
      // Neither a disabled window nor one inside a disabled window takes the keyboard.
      for (Window* up = w; up; up = IsTopLevel(up) ? nullptr : Find(up->parent))
        if (up->style & WS_DISABLED) return nullptr;
      root = RootOf(hwnd);
      old = StateOf(self).focus;
      if (old == hwnd) return old;
    }
    // Activation comes first, since SetActiveWindow clears a focus outside the new active window.
    // Its messages can run any handler, so the window is checked again afterwards.
    if (GetActiveWindow() != root) {
      SetActiveWindow(root);
      if (!IsWindow(hwnd)) return nullptr;
    }
  }
  {
    Lock lock = LockTable();
    ThreadState& st = StateOf(self);
    // Read a second time, because activating may have cleared or moved the focus since the first
    // look.
    old = st.focus;
    if (old == hwnd) return old;
    st.focus = hwnd;
  }
  // The focus is already stored when the old window is told. Its handler may set the focus
  // elsewhere, and then the GetFocus test below spares the new window a WM_SETFOCUS that is no
  // longer true.
  if (old && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (hwnd && IsWindow(hwnd) && GetFocus() == hwnd)
    SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

namespace win {

// The keyboard leaves a window that is destroyed or hidden, or holds a
// window that is: for a child to its parent (as when the person would
// click there), else to no window; a key then goes to the active window.
void MoveFocusOutOf(HWND hwnd) {
  HWND parent = nullptr;
  {
    Lock lock = LockTable();
    const HWND focus = StateOf(GetCurrentThreadId()).focus;
    // Nothing to do unless the focus is on the window itself or inside it.
    if (!focus || (focus != hwnd && !IsChild(hwnd, focus))) return;
    const Window* w = Find(hwnd);
    const Window* p = w && (w->style & WS_CHILD) ? Find(w->parent) : nullptr;
    if (p && !p->destroying && (p->style & WS_VISIBLE)) parent = p->handle;
  }
  if (parent) SetFocus(parent);
  // SetFocus refuses a parent that is disabled or lies inside a disabled window. The focus would
  // then still be in the window that is going, so it is cleared instead.
  const HWND focus = GetFocus();
  if (focus && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(nullptr);
}

// The capture has to go as well, or mouse input would stay bound to a window that is about to
// vanish.
void FocusLostByDestroy(HWND hwnd) {
  MoveFocusOutOf(hwnd);
  HWND capture = GetCapture();
  if (capture && (capture == hwnd || IsChild(hwnd, capture))) ReleaseCapture();
}

// Activates the next visible top-level window of the thread (the owner
// first) when `hwnd` was the active one.
unsigned ForegroundRequests() {
  // Raised each time this code asks the back end for the keyboard. Comparing two readings shows
  // whether a request was made in between.
  Lock lock = LockTable();
  return WinTable().foregroundRequests;
}

HWND NextActiveLocked(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) return nullptr;
  // A disabled owner is still accepted if an enabled pop-up can stand in for it. The owner itself
  // is returned; BringForward and SetActiveWindow make the switch to the pop-up.
  if (w->owner && VisibleLocked(w->owner) && ActivationTargetLocked(w->owner)) return w->owner;
  // Otherwise the frontmost window of the same thread that can be activated. The window itself is
  // skipped, as it may still be in the list and visible when this is called.
  for (HWND h : WinTable().topLevels) {
    Window* o = Find(h);
    if (h == hwnd || !o || o->system || o->thread != w->thread || !(o->style & WS_VISIBLE) ||
        (o->style & (WS_DISABLED | WS_MINIMIZE)) || (o->exStyle & WS_EX_NOACTIVATE) || o->destroying)
      continue;
    return h;
  }
  return nullptr;
}

void ActivateOtherThan(HWND hwnd) {
  HWND next = nullptr;
  bool foreground = false;
  {
    Lock lock = LockTable();
    const DWORD self = GetCurrentThreadId();
    // Only the calling thread's active window hands anything on; hiding or minimising another
    // window leaves the activation alone.
    if (StateOf(self).active != hwnd) return;
    // Read before the switch, because SetActiveWindow replaces or clears the foreground entry.
    foreground = WinTable().foreground == hwnd;
    next = NextActiveLocked(hwnd);
  }
  // The keyboard goes with the activation, as when the user picks the
  // window: a closing menu or box hands both back to the window below.
  if (next && foreground) BringForward(next, hwnd);
  else SetActiveWindow(next);
}

}  // namespace win

// ---- Capture.

HWND SetCapture(HWND hwnd) {
  HWND old = nullptr;
  int kind = 0;
  {
    Lock lock = LockTable();
    Window* w = Find(hwnd);
    if (!w || w->system) return nullptr;
    old = WinTable().capture;
    WinTable().capture = hwnd;
    kind = Find(RootOf(hwnd)) ? Find(RootOf(hwnd))->backend : 0;
  }
  if (old && old != hwnd && IsWindow(old))
    SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  if (BackendImpl* b = BackendFor(kind)) b->PointerHoldChanged();
  // Looked up only now, since the WM_CAPTURECHANGED handler may have destroyed the old window. A
  // window of another thread is not reported to the caller.
  Lock lock = LockTable();
  Window* o = Find(old);
  return o && o->thread == GetCurrentThreadId() ? old : nullptr;
}

BOOL ReleaseCapture() {
  HWND old = nullptr;
  {
    Lock lock = LockTable();
    old = WinTable().capture;
    // Cleared before the message, so a handler that calls GetCapture finds none.
    WinTable().capture = nullptr;
  }
  if (old && IsWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
  // The released window may already be gone and its kind with it, so both back ends are told and
  // each missing one is skipped.
  for (int kind : {0, 1})
    if (BackendImpl* b = BackendFor(kind)) b->PointerHoldChanged();
  return TRUE;
}

// A capture held by another thread's window, or by a window that no longer exists, reads as null.
HWND GetCapture() {
  Lock lock = LockTable();
  Window* w = Find(WinTable().capture);
  return w && w->thread == GetCurrentThreadId() ? WinTable().capture : nullptr;
}

// ---- Pop-up holds.

BOOL HoldPointerForPopup(HWND popup) {
  int kind = 0;
  {
    Lock lock = LockTable();
    Window* w = FindLive(popup);
    if (!w || w->system || w->destroying || !IsTopLevel(w) || w->messageOnly || !VisibleLocked(popup)) return FALSE;
    std::vector<HWND>& holds = WinTable().popupHolds;
    // Removed and added again, so a pop-up is listed once and the latest hold is last: with A and
    // B held, holding A again gives B, A.
    holds.erase(std::remove(holds.begin(), holds.end(), popup), holds.end());
    holds.push_back(popup);
    kind = w->backend;
  }
  if (BackendImpl* b = BackendFor(kind)) b->PointerHoldChanged();
  return TRUE;
}

namespace win {

// A window without a hold returns early and the back ends hear nothing, so this can be called for
// any top-level window that is hidden.
void EndPopupHold(HWND hwnd) {
  {
    Lock lock = LockTable();
    std::vector<HWND>& holds = WinTable().popupHolds;
    const auto it = std::find(holds.begin(), holds.end(), hwnd);
    if (it == holds.end()) return;
    holds.erase(it);
  }
  for (int kind : {0, 1})
    if (BackendImpl* b = BackendFor(kind)) b->PointerHoldChanged();
}

// A submenu counts as inside when its chain of owners leads to a held pop-up, even if it has no
// hold of its own. A child is judged by its top-level window.
bool InsidePopupHoldLocked(HWND under) {
  const Window* top = Find(RootOf(under));
  if (!top) return false;
  for (HWND h : WinTable().popupHolds)
    if (top->handle == h || OwnedByLocked(top, h)) return true;
  return false;
}

}  // namespace win

}  // namespace plat
