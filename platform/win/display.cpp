// The display model: monitors, work areas, the desktop window and the
// taskbar windows, metrics.
#include "platform/win/display.h"

#include <algorithm>
#include <climits>
#include <cwctype>

#include "platform/win/window_table.h"

namespace plat {

using namespace win;

namespace {

// The starting model already has exactly one primary monitor; later values pass through Normalised
// in SetDisplayModel.
struct ModelHolder {
  std::mutex mutex;
  DisplayModel model = DefaultDisplayModel();
};

// Allocated once and never destroyed, so calls made while static objects are torn down at exit
// still find a live mutex and model.
ModelHolder& Holder() {
  static ModelHolder* holder = new ModelHolder;
  return *holder;
}

// The model with its rules applied: at least one monitor, exactly one primary.
DisplayModel Normalised(DisplayModel m) {
  // Only the monitor list is filled in: a model without a taskbar stays without one.
  if (m.monitors.empty()) m.monitors = DefaultDisplayModel().monitors;
  bool seen = false;
  for (MonitorModel& mon : m.monitors) {
    // The first primary mark wins: flags {false, true, true} become {false, true, false}.
    if (mon.primary && !seen) seen = true;
    else mon.primary = false;
  }
  if (!seen) m.monitors.front().primary = true;
  return m;
}

// Returns a copy taken under the mutex, so callers work on one consistent snapshot without holding
// the lock. The mutex is not recursive: code that holds it must not call this.
DisplayModel Current() {
  ModelHolder& h = Holder();
  std::lock_guard<std::mutex> lock(h.mutex);
  return h.model;
}

// The result refers into m and must not outlive it. The fallback needs a non-empty list, which
// Normalised guarantees for the stored model.
const MonitorModel& Primary(const DisplayModel& m) {
  for (const MonitorModel& mon : m.monitors)
    if (mon.primary) return mon;
  return m.monitors.front();
}

RECT VirtualScreen(const DisplayModel& m) {
  // Needs at least one monitor. {0, 0, 1920, 1080} and {1920, 0, 3200, 1024} give {0, 0, 3200,
  // 1080}, so the box can include areas that no monitor covers.
  RECT box = m.monitors.front().monitor;
  for (const MonitorModel& mon : m.monitors) UnionRect(&box, &box, &mon.monitor);
  return box;
}

long Overlap(const RECT& a, const RECT& b) {
  RECT i;
  if (!IntersectRect(&i, &a, &b)) return 0;
  return static_cast<long>(i.right - i.left) * (i.bottom - i.top);
}

// Squared distance from p to the nearest pixel of r, 0 inside. Right and bottom are exclusive,
// hence the + 1: with right at 1920 the last column is 1919, so x = 1920 is 1 away.
long long DistanceSq(const RECT& r, POINT p) {
  const long long dx = p.x < r.left ? r.left - p.x : p.x >= r.right ? p.x - r.right + 1 : 0;
  const long long dy = p.y < r.top ? r.top - p.y : p.y >= r.bottom ? p.y - r.bottom + 1 : 0;
  return dx * dx + dy * dy;
}

// Index of the monitor for a rectangle; -1 when none matches the flags.
int MonitorIndexFor(const DisplayModel& m, const RECT& r, DWORD flags) {
  int best = -1;
  long bestArea = 0;
  for (size_t i = 0; i < m.monitors.size(); ++i) {
    const long area = Overlap(m.monitors[i].monitor, r);
    // Strictly greater, so on equal areas the lower index wins, and without any overlap best stays
    // -1 and the flags decide.
    if (area > bestArea) {
      bestArea = area;
      best = static_cast<int>(i);
    }
  }
  if (best >= 0) return best;
  if (flags == MONITOR_DEFAULTTONULL) return -1;
  if (flags == MONITOR_DEFAULTTONEAREST) {
    // Nearness is measured from the rectangle's centre, not its edges, so a large rectangle can be
    // nearest to a monitor other than the one its edge is closest to.
    const POINT center{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    long long bestDistance = LLONG_MAX;
    for (size_t i = 0; i < m.monitors.size(); ++i) {
      const long long d = DistanceSq(m.monitors[i].monitor, center);
      if (d < bestDistance) {
        bestDistance = d;
        best = static_cast<int>(i);
      }
    }
    return best;
  }
  // Reached for MONITOR_DEFAULTTOPRIMARY and for any flag value not handled above.
  for (size_t i = 0; i < m.monitors.size(); ++i)
    if (m.monitors[i].primary) return static_cast<int>(i);
  return 0;
}

// A handle is the monitor's position plus one, so index 0 does not become null while -1 does.
// After a model change an old handle names whichever monitor then has that position.
HMONITOR HandleOf(int index) {
  return index < 0 ? nullptr : reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(index + 1));
}

// A window that belongs to no thread, kept in step with the model.
HWND SystemWindowLocked(HWND existing, const wchar_t* cls, HWND parent, const RECT& rect,
                        bool visible, bool topmost) {
  Table& t = WinTable();
  // A window that is found is updated in place and keeps its handle; otherwise a new record is
  // made. The caller holds the table lock.
  Window* w = Find(existing);
  if (!w) {
    auto klass = FindClass(cls);
    if (!klass) {
      auto c = std::make_shared<WindowClass>();
      c->name = cls;
      // Points into c->name, so that string must not change while the class is registered.
      c->wc.lpszClassName = c->name.c_str();
      c->atom = t.nextAtom++;
      // Classes are keyed by lower-case name: Shell_TrayWnd is stored under shell_traywnd.
      std::wstring key;
      for (wchar_t ch : c->name) key += static_cast<wchar_t>(std::towlower(static_cast<wint_t>(ch)));
      t.classes[key] = c;
      klass = c;
    }
    auto rec = std::make_unique<Window>();
    rec->handle = reinterpret_cast<HWND>(t.nextHandle);
    t.nextHandle += 4;
    rec->system = true;
    rec->cls = klass;
    ++klass->windows;
    rec->created = true;
    rec->parent = parent;
    rec->style = parent ? WS_CHILD : WS_POPUP;
    // Taken before the move below; the map then owns the record, whose address stays the same.
    w = rec.get();
    t.windows[rec->handle] = std::move(rec);
    // A child is listed by its parent, other windows at the front of the top-level list, and the
    // desktop in neither. The std::wstring makes the test compare characters instead of pointers.
    if (parent) {
      if (Window* p = Find(parent)) p->children.push_back(w->handle);
    } else if (cls != std::wstring(L"#32769")) {
      t.topLevels.insert(t.topLevels.begin(), w->handle);
    }
  }
  // Runs for new and existing windows alike, which is how a model change moves, shows or hides
  // them. A child's rect is relative to its parent.
  w->rect = rect;
  w->client = RECT{0, 0, rect.right - rect.left, rect.bottom - rect.top};
  w->normal = rect;
  if (visible) w->style |= WS_VISIBLE;
  else w->style &= ~WS_VISIBLE;
  if (topmost) w->exStyle |= WS_EX_TOPMOST;
  return w->handle;
}

// Clears the caller's handle even when the window is already gone, so a second call does nothing.
void DropSystemWindowLocked(HWND* handle) {
  Window* w = Find(*handle);
  *handle = nullptr;
  if (!w) return;
  Table& t = WinTable();
  // The list can still name a child that was dropped on its own before; the check skips it, so its
  // class count is not lowered twice.
  for (HWND c : std::vector<HWND>(w->children)) {
    if (Window* cw = Find(c)) {
      --cw->cls->windows;
      t.windows.erase(c);
    }
  }
  t.topLevels.erase(std::remove(t.topLevels.begin(), t.topLevels.end(), w->handle), t.topLevels.end());
  --w->cls->windows;
  t.windows.erase(w->handle);
}

// Null while the window does not exist. These change only during SyncSystemWindowsLocked, under
// the table lock; the desktop's handle lives in the table.
HWND g_taskbar = nullptr;
HWND g_notify = nullptr;
HWND g_overflow = nullptr;

}  // namespace

namespace win {

// The caller holds the table lock, and Current then takes the model's mutex. Reading the model
// here instead of receiving it lets the last of several syncs apply the newest one.
void SyncSystemWindowsLocked() {
  const DisplayModel m = Current();
  Table& t = WinTable();
  if (m.hasDesktop) t.desktop = SystemWindowLocked(t.desktop, L"#32769", nullptr, VirtualScreen(m), true, false);
  else DropSystemWindowLocked(&t.desktop);
  if (m.taskbar) {
    const TaskbarModel& bar = *m.taskbar;
    g_taskbar = SystemWindowLocked(g_taskbar, L"Shell_TrayWnd", nullptr, bar.taskbar, true, true);
    RECT inner = bar.notifyArea;
    // A child's rect is relative to its parent: {1720, 1040, 1920, 1080} in a taskbar at (0, 1040)
    // becomes {1720, 0, 1920, 40}.
    OffsetRect(&inner, -bar.taskbar.left, -bar.taskbar.top);
    g_notify = SystemWindowLocked(g_notify, L"TrayNotifyWnd", g_taskbar, inner, true, false);
    if (bar.overflow) {
      g_overflow = SystemWindowLocked(g_overflow, L"NotifyIconOverflowWindow", nullptr, *bar.overflow,
                                      bar.overflowVisible, true);
    } else {
      DropSystemWindowLocked(&g_overflow);
    }
  } else {
    // Dropping the taskbar would erase this child too, but only this call clears g_notify.
    DropSystemWindowLocked(&g_notify);
    DropSystemWindowLocked(&g_taskbar);
    DropSystemWindowLocked(&g_overflow);
  }
}

RECT PrimaryWorkArea() { return Primary(Current()).work; }

RECT MonitorWorkAreaFor(const RECT& windowRect) {
  const DisplayModel m = Current();
  // With this flag and at least one monitor the index is never -1, so the cast cannot wrap.
  return m.monitors[static_cast<size_t>(MonitorIndexFor(m, windowRect, MONITOR_DEFAULTTONEAREST))].work;
}

RECT MonitorAreaFor(const RECT& windowRect) {
  const DisplayModel m = Current();
  return m.monitors[static_cast<size_t>(MonitorIndexFor(m, windowRect, MONITOR_DEFAULTTONEAREST))].monitor;
}

}  // namespace win

DisplayModel DefaultDisplayModel() {
  DisplayModel m;
  MonitorModel mon;
  mon.monitor = RECT{0, 0, 1920, 1080};
  // The bottom edge must match the taskbar's top, 1040, by hand; neither is computed from the
  // other.
  mon.work = RECT{0, 0, 1920, 1040};
  mon.primary = true;
  m.monitors.push_back(mon);
  TaskbarModel bar;
  bar.taskbar = RECT{0, 1040, 1920, 1080};
  bar.notifyArea = RECT{1720, 1040, 1920, 1080};
  m.taskbar = bar;
  return m;
}

void SetDisplayModel(const DisplayModel& model) {
  {
    // The mutex is released before the table lock is taken. SyncSystemWindowsLocked takes them in
    // the opposite order, so holding both here could deadlock two threads.
    ModelHolder& h = Holder();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.model = Normalised(model);
  }
  EnsureInit();
  Lock lock = LockTable();
  SyncSystemWindowsLocked();
}

DisplayModel GetDisplayModel() { return Current(); }

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) {
  if (!rect) return nullptr;
  return HandleOf(MonitorIndexFor(Current(), *rect, flags));
}

HMONITOR MonitorFromPoint(POINT pt, DWORD flags) {
  // One pixel in size, since an empty rectangle would overlap no monitor and leave every answer to
  // the flags.
  const RECT r{pt.x, pt.y, pt.x + 1, pt.y + 1};
  return MonitorFromRect(&r, flags);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
  RECT r;
  {
    Lock lock = LockTable();
    Window* w = Find(hwnd);
    if (!w) {
      // An unknown window has no rectangle to measure from, so the nearest flag also gives the
      // primary monitor.
      if (flags == MONITOR_DEFAULTTONULL) return nullptr;
      const DisplayModel m = Current();
      for (size_t i = 0; i < m.monitors.size(); ++i)
        if (m.monitors[i].primary) return HandleOf(static_cast<int>(i));
      return HandleOf(0);
    }
    // A minimised window is judged by its restored rectangle. For a child the next step replaces
    // this with screen coordinates.
    r = (w->style & WS_MINIMIZE) ? w->normal : w->rect;
    if (w->style & WS_CHILD) GetWindowRect(hwnd, &r);
  }
  return MonitorFromRect(&r, flags);
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info) {
  if (!monitor || !info) return FALSE;
  const DisplayModel m = Current();
  // Undoes the shift in HandleOf. The range check refuses a handle kept from a model with more
  // monitors.
  const auto index = reinterpret_cast<std::uintptr_t>(monitor) - 1;
  if (index >= m.monitors.size()) return FALSE;
  const MonitorModel& mon = m.monitors[index];
  // The last check before anything is written, so a failed call leaves info untouched.
  if (info->cbSize < sizeof(MONITORINFO)) return FALSE;
  info->rcMonitor = mon.monitor;
  info->rcWork = mon.work;
  info->dwFlags = mon.primary ? MONITORINFOF_PRIMARY : 0;
  if (info->cbSize >= sizeof(MONITORINFOEXW)) {
    auto* ex = static_cast<MONITORINFOEXW*>(info);
    const size_t n = std::min<size_t>(mon.device.size(), 31);
    std::copy_n(mon.device.data(), n, ex->szDevice);
    ex->szDevice[n] = 0;
  }
  return TRUE;
}

BOOL EnumDisplayMonitors(HDC, const RECT* clip, MONITORENUMPROC proc, LPARAM lParam) {
  if (!proc) return FALSE;
  // The loop runs on a snapshot and takes no lock around the callback, so a model change made by
  // proc does not affect the running enumeration.
  const DisplayModel m = Current();
  for (size_t i = 0; i < m.monitors.size(); ++i) {
    RECT r = m.monitors[i].monitor;
    if (clip && !IntersectRect(&r, &r, clip)) continue;
    if (!proc(HandleOf(static_cast<int>(i)), nullptr, &r, lParam)) return FALSE;
  }
  return TRUE;
}

BOOL SystemParametersInfoW(UINT action, UINT, void* param, UINT) {
  if (action == SPI_GETWORKAREA) {
    if (!param) return FALSE;
    *static_cast<RECT*>(param) = PrimaryWorkArea();
    return TRUE;
  }
  if (action == SPI_SETWORKAREA) {
    if (!param) return FALSE;
    DisplayModel m = Current();
    for (MonitorModel& mon : m.monitors)
      if (mon.primary) mon.work = *static_cast<const RECT*>(param);
    SetDisplayModel(m);
    return TRUE;
  }
  return FALSE;
}

int GetSystemMetrics(int index) {
  const DisplayModel m = Current();
  const MonitorModel& primary = Primary(m);
  const RECT virt = VirtualScreen(m);
  switch (index) {
    case SM_CXSCREEN: return primary.monitor.right - primary.monitor.left;
    case SM_CYSCREEN: return primary.monitor.bottom - primary.monitor.top;
    case SM_CXVSCROLL:
    case SM_CXHSCROLL: return 17;
    case SM_CYHSCROLL:
    case SM_CYVSCROLL: return 17;
    case SM_CYCAPTION: return 23;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXFRAME:
    case SM_CYFRAME: return 4;
    case SM_CXPADDEDBORDER: return 0;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CYMENU: return 20;
    case SM_CXFULLSCREEN: return primary.work.right - primary.work.left;
    // The 23 is the SM_CYCAPTION height: a work area 1040 high gives 1017.
    case SM_CYFULLSCREEN: return primary.work.bottom - primary.work.top - 23;
    case SM_MOUSEPRESENT: return 1;
    case SM_SWAPBUTTON: return 0;
    case SM_CXMIN:
    case SM_CXMINTRACK: return 136;
    case SM_CYMIN:
    case SM_CYMINTRACK: return 39;
    case SM_CXSIZE: return 36;
    case SM_CYSIZE: return 22;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
    case SM_CXDRAG:
    case SM_CYDRAG: return 4;
    // Adds the SM_CXFRAME value, 4, on both sides: a width of 1920 gives 1928.
    case SM_CXMAXTRACK: return virt.right - virt.left + 2 * 4;
    case SM_CYMAXTRACK: return virt.bottom - virt.top + 2 * 4;
    case SM_CXMAXIMIZED: return primary.work.right - primary.work.left;
    case SM_CYMAXIMIZED: return primary.work.bottom - primary.work.top;
    case SM_CXMENUCHECK:
    case SM_CYMENUCHECK: return 15;
    case SM_XVIRTUALSCREEN: return virt.left;
    case SM_YVIRTUALSCREEN: return virt.top;
    case SM_CXVIRTUALSCREEN: return virt.right - virt.left;
    case SM_CYVIRTUALSCREEN: return virt.bottom - virt.top;
    case SM_CMONITORS: return static_cast<int>(m.monitors.size());
    default: return 0;
  }
}

}  // namespace plat
