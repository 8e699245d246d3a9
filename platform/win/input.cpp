// Input: routing pointer and key events to the threads that own the
// windows, turning them into mouse and key messages when taken, key state,
// mouse tracking, character translation and cursors.
#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "platform/win/backend.h"
#include "platform/win/display.h"
#include "platform/win/tray_internal.h"
#include "platform/win/window_table.h"

namespace plat {

using namespace win;

namespace {

// Layer calls wait in the queues under a number no message uses.
constexpr UINT kLayerCall = 0x1F003;
constexpr UINT_PTR kHoverTimer = 0xFFFF0A11;
constexpr UINT kDefaultHoverMs = 400;
constexpr UINT kDoubleClickMs = 500;

struct Tracking {
  HWND hwnd = nullptr;
  DWORD flags = 0;
  UINT hoverMs = kDefaultHoverMs;
};

struct LastClick {
  HWND hwnd = nullptr;
  int button = 0;
  std::uint64_t time = 0;
  POINT pt;
};

struct InputState {
  std::mutex mutex;
  POINT cursor{0, 0};
  BYTE async[256] = {};
  Tracking tracking;
  LastClick lastClick;
  // What the release of a press that closed the pop-ups does, by button:
  // nothing, or it is the notification icon's the press was on.
  struct Sink {
    HWND icon = nullptr;
    UINT iconId = 0;
  };
  std::map<int, Sink> sinks;
  // Pointer events posted and not yet taken, by thread, the clicks among
  // them; and the thread the latest went to. While a click waits there,
  // the events after it go there too, so whichever thread decides where a
  // press goes, its release and what follows come after it.
  struct Waiting {
    int events = 0;
    int buttons = 0;
  };
  std::map<DWORD, Waiting> waiting;
  DWORD lastThread = 0;
  HCURSOR cursorShape = nullptr;
  // Text of key presses, by cookie (a small ring: a key's text is read when
  // its message is translated, soon after).
  struct Text {
    DWORD cookie = 0;
    std::wstring text;
  };
  Text texts[64];
  DWORD nextCookie = 1;
};

InputState& In() {
  static InputState* state = new InputState;
  return *state;
}

// The standard cursor shapes, one icon record each.
std::vector<HICON__>& StandardCursors() {
  static std::vector<HICON__>* cursors = [] {
    auto* list = new std::vector<HICON__>;
    for (WORD id : {IDC_ARROW_ID, IDC_IBEAM_ID, IDC_WAIT_ID, IDC_CROSS_ID, IDC_UPARROW_ID, IDC_SIZENWSE_ID,
                    IDC_SIZENESW_ID, IDC_SIZEWE_ID, IDC_SIZENS_ID, IDC_SIZEALL_ID, IDC_NO_ID, IDC_HAND_ID,
                    IDC_APPSTARTING_ID}) {
      HICON__ c;
      c.cursorShape = id;
      list->push_back(c);
    }
    return list;
  }();
  return *cursors;
}

bool IsStandardCursor(HCURSOR cursor) {
  auto& list = StandardCursors();
  return cursor >= list.data() && cursor < list.data() + list.size();
}

// Icons made from pixels, so only live ones are read or freed.
struct Icons {
  std::mutex mutex;
  std::set<HICON> live;
};

Icons& IconSet() {
  static Icons* icons = new Icons;
  return *icons;
}

bool AsyncDown(const InputState& s, int vk) { return (s.async[vk & 0xFF] & 0x80) != 0; }

WPARAM MouseKeyFlags(const InputState& s) {
  WPARAM mk = 0;
  if (AsyncDown(s, VK_LBUTTON)) mk |= MK_LBUTTON;
  if (AsyncDown(s, VK_RBUTTON)) mk |= MK_RBUTTON;
  if (AsyncDown(s, VK_MBUTTON)) mk |= MK_MBUTTON;
  if (AsyncDown(s, VK_SHIFT)) mk |= MK_SHIFT;
  if (AsyncDown(s, VK_CONTROL)) mk |= MK_CONTROL;
  return mk;
}

// Raw mouse wParam: kind (4 bits), button (8 bits), key flags (16 bits),
// wheel delta in the upper half.
WPARAM PackMouse(MouseKind kind, int button, WPARAM mk, int delta) {
  return static_cast<WPARAM>(kind) | (static_cast<WPARAM>(button & 0xFF) << 4) | ((mk & 0xFFFF) << 12) |
         (static_cast<WPARAM>(static_cast<std::uint16_t>(static_cast<std::int16_t>(delta))) << 32);
}

LPARAM PackPoint(POINT p) {
  return static_cast<LPARAM>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.y)) << 32) |
                             static_cast<std::uint32_t>(p.x));
}

POINT UnpackPoint(LPARAM lp) {
  const auto v = static_cast<std::uint64_t>(lp);
  return POINT{static_cast<LONG>(static_cast<std::int32_t>(v & 0xFFFFFFFF)),
               static_cast<LONG>(static_cast<std::int32_t>(v >> 32))};
}

void SetKey(BYTE* keys, int vk, bool down, bool toggle) {
  BYTE& k = keys[vk & 0xFF];
  if (down) {
    if (toggle && !(k & 0x80)) k ^= 0x01;
    k |= 0x80;
  } else {
    k &= static_cast<BYTE>(~0x80);
  }
}

// Left and right modifier keys count for the generic ones as well.
int GenericOf(int vk) {
  switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU: return VK_MENU;
    default: return vk;
  }
}

// A generic modifier key counts as the left one of its pair.
int SidedOf(int vk) {
  switch (vk) {
    case VK_SHIFT: return VK_LSHIFT;
    case VK_CONTROL: return VK_LCONTROL;
    case VK_MENU: return VK_LMENU;
    default: return vk;
  }
}

int OtherSideOf(int vk) {
  switch (vk) {
    case VK_LSHIFT: return VK_RSHIFT;
    case VK_RSHIFT: return VK_LSHIFT;
    case VK_LCONTROL: return VK_RCONTROL;
    case VK_RCONTROL: return VK_LCONTROL;
    case VK_LMENU: return VK_RMENU;
    case VK_RMENU: return VK_LMENU;
    default: return vk;
  }
}

// The key and, for a modifier, its generic key, which stays down while
// either side is.
void SetKeyBoth(BYTE* keys, int vk, bool down) {
  SetKey(keys, vk, down, true);
  const int generic = GenericOf(vk);
  if (generic == vk) return;
  const bool otherDown = (keys[OtherSideOf(vk) & 0xFF] & 0x80) != 0;
  SetKey(keys, generic, down || otherDown, false);
}

// Scan codes (set 1) of common keys, for the key messages' lParam.
int ScanCodeOf(int vk) {
  static const char* const letters = "\x1e\x30\x2e\x20\x12\x21\x22\x23\x17\x24\x25\x26\x32\x31\x18\x19\x10\x13\x1f\x14\x16\x2f\x11\x2d\x15\x2c";
  if (vk >= 'A' && vk <= 'Z') return static_cast<unsigned char>(letters[vk - 'A']);
  if (vk >= '1' && vk <= '9') return 0x02 + (vk - '1');
  if (vk >= VK_F1 && vk <= VK_F1 + 9) return 0x3B + (vk - VK_F1);
  switch (vk) {
    case '0': return 0x0B;
    case VK_ESCAPE: return 0x01;
    case VK_BACK: return 0x0E;
    case VK_TAB: return 0x0F;
    case VK_RETURN: return 0x1C;
    case VK_CONTROL:
    case VK_LCONTROL: return 0x1D;
    case VK_SHIFT:
    case VK_LSHIFT: return 0x2A;
    case VK_RSHIFT: return 0x36;
    case VK_MENU:
    case VK_LMENU: return 0x38;
    case VK_SPACE: return 0x39;
    case VK_F11: return 0x57;
    case VK_F12: return 0x58;
    case VK_HOME: return 0x47;
    case VK_UP: return 0x48;
    case VK_PRIOR: return 0x49;
    case VK_LEFT: return 0x4B;
    case VK_RIGHT: return 0x4D;
    case VK_END: return 0x4F;
    case VK_DOWN: return 0x50;
    case VK_NEXT: return 0x51;
    case VK_INSERT: return 0x52;
    case VK_DELETE: return 0x53;
    default: return 0;
  }
}

bool IsExtendedKey(int vk) {
  switch (vk) {
    case VK_HOME:
    case VK_UP:
    case VK_PRIOR:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_END:
    case VK_DOWN:
    case VK_NEXT:
    case VK_INSERT:
    case VK_DELETE:
    case VK_RCONTROL:
    case VK_RMENU:
    case VK_DIVIDE: return true;
    default: return false;
  }
}

// The character a key gives on a US layout with the given state; 0 for none.
wchar_t CharOf(int vk, const BYTE* keys) {
  const bool shift = (keys[VK_SHIFT] & 0x80) != 0;
  const bool ctrl = (keys[VK_CONTROL] & 0x80) != 0;
  const bool alt = (keys[VK_MENU] & 0x80) != 0;
  const bool caps = (keys[VK_CAPITAL] & 0x01) != 0;
  if (vk >= 'A' && vk <= 'Z') {
    if (ctrl && !alt) return static_cast<wchar_t>(vk - 'A' + 1);
    if (ctrl) return 0;
    return static_cast<wchar_t>((shift != caps) ? vk : vk - 'A' + 'a');
  }
  if (ctrl) {
    if (vk == VK_RETURN) return L'\n';
    if (vk == VK_BACK) return 0x7F;
    return 0;
  }
  if (vk >= '0' && vk <= '9') return shift ? L")!@#$%^&*("[vk - '0'] : static_cast<wchar_t>(vk);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return static_cast<wchar_t>('0' + (vk - VK_NUMPAD0));
  switch (vk) {
    case VK_SPACE: return L' ';
    case VK_RETURN: return L'\r';
    case VK_BACK: return 0x08;
    case VK_TAB: return L'\t';
    case VK_ESCAPE: return 0x1B;
    case VK_MULTIPLY: return L'*';
    case VK_ADD: return L'+';
    case VK_SUBTRACT: return L'-';
    case VK_DECIMAL: return L'.';
    case VK_DIVIDE: return L'/';
    case VK_OEM_1: return shift ? L':' : L';';
    case VK_OEM_PLUS: return shift ? L'+' : L'=';
    case VK_OEM_COMMA: return shift ? L'<' : L',';
    case VK_OEM_MINUS: return shift ? L'_' : L'-';
    case VK_OEM_PERIOD: return shift ? L'>' : L'.';
    case VK_OEM_2: return shift ? L'?' : L'/';
    case VK_OEM_3: return shift ? L'~' : L'`';
    case VK_OEM_4: return shift ? L'{' : L'[';
    case VK_OEM_5: return shift ? L'|' : L'\\';
    case VK_OEM_6: return shift ? L'}' : L']';
    case VK_OEM_7: return shift ? L'"' : L'\'';
    default: return 0;
  }
}

DWORD StoreText(const std::wstring& text) {
  if (text.empty()) return 0;
  InputState& s = In();
  std::lock_guard<std::mutex> lock(s.mutex);
  const DWORD cookie = s.nextCookie++;
  if (s.nextCookie == 0) s.nextCookie = 1;
  InputState::Text& slot = s.texts[cookie % 64];
  slot.cookie = cookie;
  slot.text = text;
  return cookie;
}

bool TextOf(DWORD cookie, std::wstring* text) {
  if (!cookie) return false;
  InputState& s = In();
  std::lock_guard<std::mutex> lock(s.mutex);
  const InputState::Text& slot = s.texts[cookie % 64];
  if (slot.cookie != cookie) return false;
  *text = slot.text;
  return true;
}

void PostLeave(HWND hwnd) {
  if (hwnd && IsWindow(hwnd)) PostMessageW(hwnd, WM_MOUSELEAVE, 0, 0);
}

// The pointer is now over `under`: a tracked window it left hears of it.
void CheckLeave(HWND under) {
  HWND left = nullptr;
  {
    InputState& s = In();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.tracking.hwnd && s.tracking.hwnd != under && (s.tracking.flags & TME_LEAVE)) {
      left = s.tracking.hwnd;
      s.tracking = Tracking{};
    }
  }
  PostLeave(left);
}

void HoverProc(HWND hwnd, UINT, UINT_PTR, DWORD) {
  KillTimer(hwnd, kHoverTimer);
  POINT pt;
  bool fire = false;
  {
    InputState& s = In();
    std::lock_guard<std::mutex> lock(s.mutex);
    fire = s.tracking.hwnd == hwnd && (s.tracking.flags & TME_HOVER);
    if (fire) s.tracking.flags &= ~TME_HOVER;
    pt = s.cursor;
  }
  if (!fire) return;
  {
    Lock lock = LockTable();
    const Window* top = Find(RootOf(hwnd));
    if (WindowAtLocked(pt, nullptr) != hwnd || !top || (top->style & WS_DISABLED)) return;
  }
  WPARAM mk;
  {
    InputState& s = In();
    std::lock_guard<std::mutex> lock(s.mutex);
    mk = MouseKeyFlags(s);
  }
  ScreenToClient(hwnd, &pt);
  PostMessageW(hwnd, WM_MOUSEHOVER, mk, MakePointLParam(pt.x, pt.y));
}

UINT ClientNumber(MouseKind kind, int button) {
  const UINT base = button == VK_RBUTTON ? WM_RBUTTONDOWN : button == VK_MBUTTON ? WM_MBUTTONDOWN
                                                                                  : WM_LBUTTONDOWN;
  switch (kind) {
    case MouseKind::Move: return WM_MOUSEMOVE;
    case MouseKind::Down: return base;
    case MouseKind::Up: return base + 1;
    case MouseKind::Wheel: return WM_MOUSEWHEEL;
    case MouseKind::HWheel: return WM_MOUSEHWHEEL;
  }
  return WM_MOUSEMOVE;
}

// ---- Pointer events on their way to the thread that decides them.

// Raw mouse events: no window of ours was under the pointer (the message
// names the window that held it).
constexpr WPARAM kNothingUnder = WPARAM{1} << 28;
// Raw icon events: the icon's id in the low half, the mouse message above
// it, and whether where the event goes has been decided already.
constexpr WPARAM kIconDecided = WPARAM{1} << 48;

WPARAM PackIcon(UINT id, UINT mouseMessage, bool decided) {
  return static_cast<WPARAM>(id) | (static_cast<WPARAM>(mouseMessage & 0xFFFF) << 32) | (decided ? kIconDecided : 0);
}

bool IconClick(UINT mouseMessage) {
  return mouseMessage >= WM_LBUTTONDOWN && mouseMessage <= WM_MBUTTONDBLCLK && mouseMessage != WM_MOUSEMOVE;
}

// Whether a raw event is a press or a release.
bool IsClick(const MSG& m) {
  if (m.message == kRawIcon) return IconClick(static_cast<UINT>((m.wParam >> 32) & 0xFFFF));
  const auto kind = static_cast<MouseKind>(m.wParam & 0x0F);
  return ((m.wParam >> 4) & 0xFF) != 0 && (kind == MouseKind::Down || kind == MouseKind::Up);
}

void CountLocked(InputState& s, DWORD thread, const MSG& m, int step) {
  InputState::Waiting& w = s.waiting[thread];
  w.events += step;
  if (IsClick(m)) w.buttons += step;
  if (w.events <= 0) s.waiting.erase(thread);
}

// Posts a pointer event for the thread that holds the pointer, or, while a
// click waits on the thread the latest event went to, there: that thread
// hands it on in order once it has decided the click.
void PostPointer(DWORD thread, const MSG& m) {
  InputState& s = In();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.lastThread && s.lastThread != thread) {
    const auto it = s.waiting.find(s.lastThread);
    if (it != s.waiting.end() && !HasMessageQueue(s.lastThread)) s.waiting.erase(it);  // ended meanwhile
    else if (it != s.waiting.end() && it->second.buttons > 0) thread = s.lastThread;
  }
  if (!thread || !queue::Post(thread, m)) return;
  CountLocked(s, thread, m, 1);
  s.lastThread = thread;
}

// The calling thread took a pointer event off its queue; `pass`, when `to`
// is set, goes on to that thread, which decides it.
void PointerTaken(const MSG& raw, DWORD to, const MSG& pass) {
  const DWORD self = GetCurrentThreadId();
  InputState& s = In();
  std::lock_guard<std::mutex> lock(s.mutex);
  CountLocked(s, self, raw, -1);
  if (!to || !queue::Post(to, pass)) return;
  CountLocked(s, to, pass, 1);
  // The events after it follow it there once none waits here.
  if (s.lastThread == self && !s.waiting.count(self)) s.lastThread = to;
}

// Where a taken pointer event goes on to when this thread does not keep it.
struct PassOn {
  DWORD to = 0;
  MSG msg;
};

// Closes the pop-ups that held the pointer with no choice: at once for this
// thread's (the click after the press must find them gone).
void CancelHolds(const std::vector<HWND>& cancelled) {
  for (HWND h : cancelled) {
    if (GetWindowThreadProcessId(h, nullptr) == GetCurrentThreadId()) SendMessageW(h, WM_CANCELMODE, 0, 0);
    else PostMessageW(h, WM_CANCELMODE, 0, 0);
  }
  for (int backend : {0, 1})
    if (BackendImpl* b = BackendFor(backend)) b->PointerHoldChanged();
}

// Turns an icon event into the icon's callback message on its window's
// thread, or hands it on to that thread.
bool IconMessage(MSG* msg, PassOn* out) {
  const HWND icon = msg->hwnd;
  const DWORD thread = GetWindowThreadProcessId(icon, nullptr);
  if (!thread) return false;
  if (thread != GetCurrentThreadId()) {
    out->to = thread;
    out->msg = *msg;
    return false;
  }
  const auto id = static_cast<UINT>(msg->wParam & 0xFFFFFFFF);
  const auto mouseMessage = static_cast<UINT>((msg->wParam >> 32) & 0xFFFF);
  const UINT callback = tray::CallbackOf(icon, id);
  if (!callback) return false;
  msg->message = callback;
  msg->wParam = id;
  msg->lParam = static_cast<LPARAM>(mouseMessage);
  return true;
}

// A press or release of `button` at `pt` that goes to a notification icon.
bool ToIcon(MSG* msg, HWND icon, UINT id, int button, bool down, POINT pt, PassOn* out) {
  const UINT base = button == VK_RBUTTON ? WM_RBUTTONDOWN : button == VK_MBUTTON ? WM_MBUTTONDOWN : WM_LBUTTONDOWN;
  msg->hwnd = icon;
  msg->message = kRawIcon;
  msg->wParam = PackIcon(id, down ? base : base + 1, true);
  msg->lParam = PackPoint(pt);
  msg->pt = pt;
  return IconMessage(msg, out);
}

// An event of the notification icon's own connection. A press on the icon
// closes the pop-ups holding the pointer, as one anywhere outside them
// does, and reaches the icon; a release is the icon's whichever connection
// the server gave it to.
bool CookIcon(MSG* msg, PassOn* out) {
  if (!IsWindow(msg->hwnd)) return false;
  if (GetWindowThreadProcessId(msg->hwnd, nullptr) == GetCurrentThreadId() && !(msg->wParam & kIconDecided) &&
      IsClick(*msg)) {
    const auto mouseMessage = static_cast<UINT>((msg->wParam >> 32) & 0xFFFF);
    const int button = mouseMessage <= WM_LBUTTONDBLCLK ? VK_LBUTTON : mouseMessage <= WM_RBUTTONDBLCLK ? VK_RBUTTON
                                                                                                        : VK_MBUTTON;
    std::vector<HWND> cancelled;
    const bool down = mouseMessage != WM_LBUTTONUP && mouseMessage != WM_RBUTTONUP && mouseMessage != WM_MBUTTONUP;
    if (down) {
      Lock lock = LockTable();
      cancelled.swap(WinTable().popupHolds);
    }
    {
      InputState& s = In();
      std::lock_guard<std::mutex> lock(s.mutex);
      s.sinks.erase(button);
    }
    if (!cancelled.empty()) CancelHolds(cancelled);
  }
  return IconMessage(msg, out);
}

// The non-client message for a client mouse message.
constexpr UINT kNonClientOffset = WM_MOUSEMOVE - WM_NCMOUSEMOVE;

// The window under the pointer among the top-level windows, the one the
// back end saw there first. The back end's window may have left the screen
// since (a menu the server still showed while it was closing): then what
// shows there now.
HWND UnderLocked(POINT pt, HWND hint) {
  HWND under = hint ? WindowAtLocked(pt, hint) : nullptr;
  return under ? under : WindowAtLocked(pt, nullptr);
}

// The window an event the back end saw over `hint` is over now: that one
// while it still shows, else what shows at the point now. A click that
// follows at once the key or click that closed a menu was over that menu; it
// belongs to the window the menu stood over.
HWND ShownAtLocked(HWND hint, POINT pt) {
  const Window* w = FindLive(hint);
  if (w && !w->destroying && VisibleLocked(hint)) return hint;
  return WindowAtLocked(pt, nullptr);
}

// A disabled window, or one inside a disabled window, takes no pointer
// input: a press on it brings forward the window that holds its input (the
// modal window it owns), nothing else happens there.
bool RefusedByDisabled(HWND target, MouseKind kind) {
  HWND popup = nullptr;
  {
    Lock lock = LockTable();
    const Window* w = Find(target);
    const Window* top = Find(RootOf(target));
    if (!w || !top || (!(w->style & WS_DISABLED) && !(top->style & WS_DISABLED))) return false;
    if (kind == MouseKind::Down) popup = EnabledPopupLocked(top->handle);
  }
  if (popup) SetForegroundWindow(popup);
  if (kind == MouseKind::Move) SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  return true;
}

// Decides, on the thread that took it and after the input queued before
// it, where a pointer event goes: the pop-ups' hold and the capture as they
// stand now are judged by the thread that made them; what neither holds
// goes to the window under the pointer.
bool CookMouse(MSG* msg, bool removed, PassOn* out) {
  const auto kind = static_cast<MouseKind>(msg->wParam & 0x0F);
  const int button = static_cast<int>((msg->wParam >> 4) & 0xFF);
  const WPARAM mk = (msg->wParam >> 12) & 0xFFFF;
  const auto delta = static_cast<std::int16_t>((msg->wParam >> 32) & 0xFFFF);
  const POINT pt = UnpackPoint(msg->lParam);
  const bool wheel = kind == MouseKind::Wheel || kind == MouseKind::HWheel;
  const HWND hint = (msg->wParam & kNothingUnder) ? nullptr : msg->hwnd;
  const DWORD self = GetCurrentThreadId();
  const auto passOn = [&](DWORD thread) {
    out->to = thread;
    out->msg = *msg;
    return false;
  };
  std::vector<HWND> cancelled;
  HWND target = nullptr;
  DWORD thread = 0;
  {
    Lock lock = LockTable();
    Table& t = WinTable();
    if (!wheel && !t.popupHolds.empty()) {
      const Window* holder = Find(t.popupHolds.back());
      if (holder && holder->thread != self) return passOn(holder->thread);
      if (kind == MouseKind::Down && !InsidePopupHoldLocked(ShownAtLocked(hint, pt))) cancelled.swap(t.popupHolds);
    }
    if (cancelled.empty()) {
      if (wheel) target = hint;
      else target = Find(t.capture) ? t.capture : ShownAtLocked(hint, pt);
      const Window* w = Find(target);
      if (!w || w->system) target = nullptr;
      else thread = w->thread;
    }
  }
  if (!cancelled.empty()) {
    // A press outside the held pop-ups closes them with no choice and goes
    // no further, nor does its release; on the notification icon it is the
    // icon's, so its click acts there.
    HWND icon = nullptr;
    UINT iconId = 0;
    tray::IconAt(pt, &icon, &iconId);
    {
      InputState& s = In();
      std::lock_guard<std::mutex> lock(s.mutex);
      s.sinks[button] = InputState::Sink{icon, iconId};
    }
    CancelHolds(cancelled);
    return icon && ToIcon(msg, icon, iconId, button, true, pt, out);
  }
  if (button && (kind == MouseKind::Down || kind == MouseKind::Up)) {
    // A new press means the last release was given, wherever it went.
    InputState::Sink sink;
    bool sunk = false;
    {
      InputState& s = In();
      std::lock_guard<std::mutex> lock(s.mutex);
      const auto it = s.sinks.find(button);
      if (it != s.sinks.end()) {
        sunk = kind == MouseKind::Up;
        sink = it->second;
        s.sinks.erase(it);
      }
    }
    if (sunk) return sink.icon && IsWindow(sink.icon) && ToIcon(msg, sink.icon, sink.iconId, button, false, pt, out);
  }
  if (!target && button && kind == MouseKind::Down) {
    // Neither a hold nor the capture took it, and nothing of ours lies under
    // it: on the notification icon it is the icon's click (its release too,
    // whichever connection the server gives it to).
    HWND icon = nullptr;
    UINT iconId = 0;
    if (tray::IconAt(pt, &icon, &iconId)) {
      {
        InputState& s = In();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.sinks[button] = InputState::Sink{icon, iconId};
      }
      return ToIcon(msg, icon, iconId, button, true, pt, out);
    }
  }
  if (!target || !IsWindow(target)) return false;
  // Another thread's window or capture: that thread takes it from here.
  if (thread != self) return passOn(thread);
  if (RefusedByDisabled(target, kind)) return false;
  msg->hwnd = target;

  if (wheel) {
    msg->message = ClientNumber(kind, button);
    msg->wParam = MAKEWPARAM(static_cast<WORD>(mk), static_cast<WORD>(delta));
    msg->lParam = MakePointLParam(pt.x, pt.y);
    msg->pt = pt;
    return true;
  }
  const bool captured = GetCapture() == target;
  const LRESULT ht = captured ? HTCLIENT : SendMessageW(target, WM_NCHITTEST, 0, MakePointLParam(pt.x, pt.y));
  if (!IsWindow(target)) return false;
  UINT number = ClientNumber(kind, button);
  if (removed && kind == MouseKind::Move && !captured)
    SendMessageW(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                 MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(ht)), static_cast<WORD>(number)));
  if (removed && kind == MouseKind::Down) {
    const HWND top = GetAncestor(target, GA_ROOT);
    if (top && top != GetActiveWindow()) {
      const LRESULT r = SendMessageW(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top),
                                     MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(ht)), static_cast<WORD>(number)));
      if ((r == MA_ACTIVATE || r == MA_ACTIVATEANDEAT) && IsWindow(top)) {
        SetActiveWindow(top);
        SetForegroundWindow(top);
      }
      if (r == MA_ACTIVATEANDEAT || r == MA_NOACTIVATEANDEAT) return false;
    }
    if (!IsWindow(target)) return false;
  }
  const bool client = ht == HTCLIENT || ht == HTTRANSPARENT;
  if (kind == MouseKind::Down) {
    bool dblclkClass = !client;
    if (client) dblclkClass = (GetClassLongPtrW(target, GCL_STYLE) & CS_DBLCLKS) != 0;
    InputState& s = In();
    std::lock_guard<std::mutex> lock(s.mutex);
    const LastClick& last = s.lastClick;
    const std::uint64_t now = GetTickCount64();
    const bool dbl = dblclkClass && last.hwnd == target && last.button == button &&
                     now - last.time <= kDoubleClickMs &&
                     std::abs(pt.x - last.pt.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                     std::abs(pt.y - last.pt.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
    if (dbl) number += 2;  // xBUTTONDOWN -> xBUTTONDBLCLK
    if (removed) s.lastClick = dbl ? LastClick{} : LastClick{target, button, now, pt};
  }
  if (removed) {
    Lock lock = LockTable();
    ThreadState& st = StateOf(GetCurrentThreadId());
    if (button) SetKey(st.keys, button, kind == MouseKind::Down, true);
  }
  if (client) {
    POINT c = pt;
    ScreenToClient(target, &c);
    msg->message = number;
    msg->wParam = mk;
    msg->lParam = MakePointLParam(c.x, c.y);
  } else {
    msg->message = number - kNonClientOffset;
    msg->wParam = static_cast<WPARAM>(ht);
    msg->lParam = MakePointLParam(pt.x, pt.y);
  }
  msg->pt = pt;
  if (kind == MouseKind::Move) {
    bool hover = false;
    UINT hoverMs = kDefaultHoverMs;
    {
      InputState& s = In();
      std::lock_guard<std::mutex> lock(s.mutex);
      hover = s.tracking.hwnd == target && (s.tracking.flags & TME_HOVER);
      hoverMs = s.tracking.hoverMs;
    }
    if (hover && removed) SetTimer(target, kHoverTimer, hoverMs, HoverProc);
  }
  return true;
}

bool CookKey(MSG* msg, bool removed) {
  const int vk = static_cast<int>(msg->wParam & 0xFF);
  const bool down = (msg->wParam >> 16) & 1;
  const int scan = static_cast<int>((msg->wParam >> 17) & 0xFF);
  const bool extended = (msg->wParam >> 25) & 1;
  const int sided = static_cast<int>((msg->wParam >> 32) & 0xFF);
  HWND target = GetFocus();
  // A focus whose window is gone is none: the key goes to the active window.
  if (target && !IsWindow(target)) target = nullptr;
  const bool noFocus = target == nullptr;
  if (!target) target = GetActiveWindow();
  if (!target) target = msg->hwnd;
  if (!IsWindow(target)) return false;
  BYTE keys[256];
  GetKeyboardState(keys);
  const bool prev = (keys[vk] & 0x80) != 0;
  if (removed) {
    Lock lock = LockTable();
    SetKeyBoth(StateOf(GetCurrentThreadId()).keys, sided ? sided : vk, down);
    GetKeyboardState(keys);
  }
  bool toFocus = !noFocus;
  {
    // Keys meant for a disabled window go to the window that holds its
    // input (the key state above still follows them).
    Lock lock = LockTable();
    const HWND root = RootOf(target);
    const Window* top = Find(root);
    if (top && (top->style & WS_DISABLED)) {
      const HWND popup = EnabledPopupLocked(root);
      if (!popup) return false;
      const HWND focus = StateOf(GetCurrentThreadId()).focus;
      toFocus = focus && RootOf(focus) == popup;
      target = toFocus ? focus : popup;
    }
  }
  const bool alt = (keys[VK_MENU] & 0x80) != 0 || (vk == VK_MENU && down);
  const bool ctrl = (keys[VK_CONTROL] & 0x80) != 0;
  const bool sys = (alt && !ctrl) || vk == VK_F10 || vk == VK_MENU || !toFocus;
  msg->hwnd = target;
  msg->message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  msg->wParam = static_cast<WPARAM>(vk);
  LPARAM lp = 1 | (static_cast<LPARAM>(scan ? scan : ScanCodeOf(vk)) << 16);
  if (extended || IsExtendedKey(vk)) lp |= KF_EXTENDED_BIT;
  if (alt && !ctrl) lp |= KF_ALTDOWN_BIT;
  if (prev || !down) lp |= KF_REPEAT_BIT;
  if (!down) lp |= KF_UP_BIT;
  msg->lParam = lp;
  return true;
}

}  // namespace

namespace win {

POINT CursorPosition() {
  InputState& s = In();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.cursor;
}

void RouteMouse(MouseKind kind, int button, int delta, POINT screen, HWND topHint) {
  WPARAM mk;
  {
    InputState& s = In();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.cursor = screen;
    if (button && (kind == MouseKind::Down || kind == MouseKind::Up))
      SetKey(s.async, button, kind == MouseKind::Down, false);
    mk = MouseKeyFlags(s);
  }
  const bool wheel = kind == MouseKind::Wheel || kind == MouseKind::HWheel;
  HWND hint = nullptr;
  HWND under = nullptr;
  DWORD thread = 0;
  bool nothingUnder = false;
  {
    Lock lock = LockTable();
    Table& t = WinTable();
    under = UnderLocked(screen, topHint);
    hint = under;
    if (wheel) {
      hint = nullptr;
      Window* fg = Find(t.foreground);
      if (fg && !fg->system) {
        auto it = t.threads.find(fg->thread);
        hint = it != t.threads.end() && it->second.focus ? it->second.focus : t.foreground;
      }
      if (!hint) hint = under;
    }
    const Window* w = Find(hint);
    if (!w || w->system) hint = nullptr;
    // Who holds the pointer decides, when it takes the event after what it
    // was given before: the latest pop-up's thread, else the capture's,
    // else the window's. A key queued there first (the Escape that closes
    // a menu) may end the hold, a release the capture.
    HWND holder = hint;
    if (!wheel && !t.popupHolds.empty()) holder = t.popupHolds.back();
    else if (!wheel && Find(t.capture)) holder = t.capture;
    const Window* h = Find(holder);
    if (h && !h->system) thread = h->thread;
    if (!hint && thread) {
      hint = holder;
      nothingUnder = true;
    }
  }
  if (kind == MouseKind::Move) CheckLeave(under);
  const bool click = button && (kind == MouseKind::Down || kind == MouseKind::Up);
  if (!thread && click && kind == MouseKind::Up) {
    // The release of a press on the notification icon that closed the
    // pop-ups is the icon's.
    InputState& s = In();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto it = s.sinks.find(button);
    if (it != s.sinks.end() && it->second.icon) {
      hint = it->second.icon;
      nothingUnder = true;
    }
  }
  if (!thread && click && kind == MouseKind::Down && !hint) {
    // Nothing of ours under a press that came to us (the server gave it to
    // a window of ours whose hold of the pointer was on its way out: a grab
    // ends when its request reaches the server): on the notification icon
    // it is the icon's, whose own connection never saw it.
    HWND icon = nullptr;
    UINT iconId = 0;
    if (tray::IconAt(screen, &icon, &iconId)) {
      hint = icon;
      nothingUnder = true;
    }
  }
  if (!thread && hint) thread = GetWindowThreadProcessId(hint, nullptr);
  // Nothing of ours: only a click may still belong to one waiting elsewhere.
  if (!thread && !click) return;
  MSG m;
  m.hwnd = hint;
  m.message = kRawMouse;
  m.wParam = PackMouse(kind, button, mk, delta) | (nothingUnder || !hint ? kNothingUnder : 0);
  m.lParam = PackPoint(screen);
  m.time = GetTickCount();
  m.pt = screen;
  PostPointer(thread, m);
}

void RouteIconPointer(HWND icon, UINT id, UINT mouseMessage, POINT screen) {
  const DWORD thread = GetWindowThreadProcessId(icon, nullptr);
  if (!thread) return;
  MSG m;
  m.hwnd = icon;
  m.message = kRawIcon;
  m.wParam = PackIcon(id, mouseMessage, false);
  m.lParam = PackPoint(screen);
  m.time = GetTickCount();
  m.pt = screen;
  PostPointer(thread, m);
}

void InputThreadGone(DWORD thread) {
  InputState& s = In();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.waiting.erase(thread);
  if (s.lastThread == thread) s.lastThread = 0;
}

void RoutePointerLeft() { CheckLeave(nullptr); }

void RouteKeysUpExcept(const std::vector<int>& downVks, HWND topHint) {
  std::vector<int> released;
  {
    InputState& s = In();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (int vk = 8; vk < 256; ++vk) {
      // The generic modifiers follow their sides.
      if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU || !AsyncDown(s, vk)) continue;
      if (std::find(downVks.begin(), downVks.end(), vk) == downVks.end()) released.push_back(vk);
    }
  }
  for (int vk : released) RouteKey(vk, false, std::wstring(), ScanCodeOf(vk), IsExtendedKey(vk), topHint);
}

void RouteKey(int vk, bool down, const std::wstring& text, int scanCode, bool extended, HWND topHint) {
  vk &= 0xFF;
  const int sided = SidedOf(vk);
  {
    InputState& s = In();
    std::lock_guard<std::mutex> lock(s.mutex);
    SetKeyBoth(s.async, sided, down);
  }
  HWND target = nullptr;
  DWORD thread = 0;
  {
    Lock lock = LockTable();
    Table& t = WinTable();
    Window* fg = Find(t.foreground);
    if (!fg || fg->system) fg = Find(topHint);
    if (!fg || fg->system) return;
    thread = fg->thread;
    ThreadState& st = StateOf(thread);
    target = st.focus ? st.focus : st.active ? st.active : fg->handle;
  }
  // Key messages name the generic modifier keys, the key state both and the
  // side that was pressed.
  const bool rightSide = vk == VK_RCONTROL || vk == VK_RMENU;
  vk = GenericOf(vk);
  extended = extended || rightSide;
  MSG m;
  m.hwnd = target;
  m.message = kRawKey;
  m.wParam = static_cast<WPARAM>(vk) | (static_cast<WPARAM>(down) << 16) |
             (static_cast<WPARAM>(scanCode & 0xFF) << 17) | (static_cast<WPARAM>(extended) << 25) |
             (static_cast<WPARAM>(sided) << 32);
  m.time = GetTickCount();
  m.pt = CursorPosition();
  m.lPrivate = down ? StoreText(text) : 0;
  queue::Post(thread, m);
}

namespace {
thread_local bool t_fromBackend = false;

void RunLayerCall(const MSG& msg) {
  const auto call = static_cast<LayerCall>(msg.wParam & 0xFF);
  const auto v = static_cast<std::uint64_t>(msg.lParam);
  const auto a = static_cast<std::int16_t>(v & 0xFFFF);
  const auto b = static_cast<std::int16_t>((v >> 16) & 0xFFFF);
  const auto c = static_cast<std::int16_t>((v >> 32) & 0xFFFF);
  const auto d = static_cast<std::int16_t>((v >> 48) & 0xFFFF);
  if (!IsWindow(msg.hwnd)) return;
  // A map is the program's own showing: what its first paint changes is
  // the program's too, and goes to the server.
  t_fromBackend = call != LayerCall::Map;
  switch (call) {
    case LayerCall::Activate:
    case LayerCall::Deactivate:
      // The program has moved the focus since the back end saw this: its
      // own request is what the user sees last.
      if (static_cast<std::uint16_t>(a) != static_cast<std::uint16_t>(ForegroundRequests())) break;
      if (call == LayerCall::Deactivate) {
        if (GetActiveWindow() == msg.hwnd) SetActiveWindow(nullptr);
      } else if (IsWindowVisible(msg.hwnd) && IsWindowEnabled(msg.hwnd)) {
        SetActiveWindow(msg.hwnd);
      } else if (IsWindowVisible(msg.hwnd) && GetEnabledPopup(msg.hwnd)) {
        // A window manager gave the keyboard to a disabled window: it goes
        // on to the window that holds its input.
        SetForegroundWindow(msg.hwnd);
      }
      break;
    case LayerCall::Geometry: {
      // The program has placed the window since the server said this.
      if (!X11GeometryCurrent(msg.hwnd, static_cast<unsigned long>(msg.wParam >> 8))) break;
      RECT r;
      GetWindowRect(msg.hwnd, &r);
      if (r.left != a || r.top != b || r.right - r.left != c || r.bottom - r.top != d)
        SetWindowPos(msg.hwnd, nullptr, a, b, c, d, SWP_NOZORDER | SWP_NOACTIVATE);
      break;
    }
    case LayerCall::Present:
      PresentWindow(msg.hwnd, nullptr);
      break;
    case LayerCall::Map:
      X11MapPending(msg.hwnd);
      break;
    case LayerCall::Close:
      // A window whose input a modal run holds gets no close from the
      // desktop: as a click on it, it brings that run's window forward.
      if (!IsWindowEnabled(msg.hwnd)) {
        if (HWND popup = GetEnabledPopup(msg.hwnd)) SetForegroundWindow(popup);
      } else {
        PostMessageW(msg.hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      break;
    case LayerCall::DesktopState: {
      // Later news may have overtaken this call: what the back end knows
      // now counts.
      const int iconic = X11DesktopIconic(msg.hwnd);
      if (iconic == 1 && IsWindowVisible(msg.hwnd) && !IsIconic(msg.hwnd)) ShowWindow(msg.hwnd, SW_MINIMIZE);
      else if (iconic == 0 && IsIconic(msg.hwnd)) ShowWindow(msg.hwnd, SW_RESTORE);
      X11DesktopStateTaken(msg.hwnd);
      break;
    }
  }
  t_fromBackend = false;
}
}  // namespace

bool FromBackend() { return t_fromBackend; }

void PostLayerCall(HWND hwnd, LayerCall call, int a, int b, int c, int d, unsigned long serial) {
  const DWORD thread = GetWindowThreadProcessId(hwnd, nullptr);
  if (!thread) return;
  auto pack = [](int x) { return static_cast<std::uint64_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(x))); };
  MSG m;
  m.hwnd = hwnd;
  m.message = kLayerCall;
  m.wParam = static_cast<WPARAM>(call) | (static_cast<WPARAM>(serial) << 8);
  m.lParam = static_cast<LPARAM>(pack(a) | (pack(b) << 16) | (pack(c) << 32) | (pack(d) << 48));
  m.time = GetTickCount();
  queue::Post(thread, m);
}

bool RetrieveInput(MSG* msg, bool removed) {
  if (msg->message == kLayerCall) {
    // Run once, whoever looks first; never handed out.
    RunLayerCall(*msg);
    return false;
  }
  if (msg->message == kRawMouse || msg->message == kRawIcon) {
    const MSG raw = *msg;
    PassOn out;
    const bool kept = msg->message == kRawMouse ? CookMouse(msg, removed, &out) : CookIcon(msg, &out);
    // A peeked event handed out stays where it is.
    if (!kept || removed) PointerTaken(raw, kept ? 0 : out.to, out.msg);
    return kept;
  }
  if (msg->message == kRawKey) return CookKey(msg, removed);
  // Messages of windows destroyed meanwhile go nowhere.
  return !msg->hwnd || IsWindow(msg->hwnd);
}

BOOL TranslateInput(const MSG* msg) {
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return FALSE;
  std::wstring text;
  if (!TextOf(msg->lPrivate, &text)) {
    BYTE keys[256];
    GetKeyboardState(keys);
    const wchar_t c = CharOf(static_cast<int>(msg->wParam), keys);
    if (c) text.assign(1, c);
  }
  if (text.empty()) return TRUE;
  const UINT number = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  DWORD thread = GetWindowThreadProcessId(msg->hwnd, nullptr);
  if (!thread) return TRUE;
  // Characters come before anything queued after their key.
  for (auto it = text.rbegin(); it != text.rend(); ++it) {
    MSG c;
    c.hwnd = msg->hwnd;
    c.message = number;
    c.wParam = static_cast<WPARAM>(static_cast<std::uint32_t>(*it));
    c.lParam = msg->lParam;
    c.time = msg->time;
    c.pt = msg->pt;
    queue::PostFirst(thread, c);
  }
  return TRUE;
}

void InputWindowGone(HWND hwnd) {
  InputState& s = In();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.tracking.hwnd == hwnd) s.tracking = Tracking{};
  if (s.lastClick.hwnd == hwnd) s.lastClick = LastClick{};
}

int CursorShapeOf(HCURSOR cursor) {
  return cursor && IsStandardCursor(cursor) ? cursor->cursorShape : 0;
}

}  // namespace win

SHORT GetKeyState(int vk) {
  Lock lock = LockTable();
  const ThreadState* st = FindState(GetCurrentThreadId());
  const BYTE k = st ? st->keys[vk & 0xFF] : 0;
  return static_cast<SHORT>(((k & 0x80) ? 0xFF80 : 0) | (k & 0x01));
}

SHORT GetAsyncKeyState(int vk) {
  InputState& s = In();
  std::lock_guard<std::mutex> lock(s.mutex);
  return static_cast<SHORT>(AsyncDown(s, vk) ? 0x8000 : 0);
}

BOOL GetKeyboardState(BYTE* keys) {
  if (!keys) return FALSE;
  Lock lock = LockTable();
  const ThreadState* st = FindState(GetCurrentThreadId());
  if (st) std::copy_n(st->keys, 256, keys);
  else std::fill_n(keys, 256, BYTE{0});
  return TRUE;
}

BOOL SetKeyboardState(const BYTE* keys) {
  if (!keys) return FALSE;
  // The state goes with the thread's queue when the thread ends.
  EnsureMessageQueue();
  Lock lock = LockTable();
  std::copy_n(keys, 256, StateOf(GetCurrentThreadId()).keys);
  return TRUE;
}

BOOL GetCursorPos(POINT* pt) {
  if (!pt) return FALSE;
  *pt = CursorPosition();
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  if (ActiveBackendKind() == 1) {
    if (BackendImpl* b = BackendFor(1)) b->WarpPointer(x, y);
    InputState& s = In();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.cursor = POINT{x, y};
    return TRUE;
  }
  RouteMouse(MouseKind::Move, 0, 0, POINT{x, y}, nullptr);
  return TRUE;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme) {
  if (!tme || tme->cbSize < sizeof(TRACKMOUSEEVENT)) return FALSE;
  InputState& s = In();
  if (tme->dwFlags & TME_QUERY) {
    std::lock_guard<std::mutex> lock(s.mutex);
    tme->dwFlags = s.tracking.flags;
    tme->hwndTrack = s.tracking.hwnd;
    tme->dwHoverTime = s.tracking.hoverMs;
    return TRUE;
  }
  if (!IsWindow(tme->hwndTrack)) return FALSE;
  const DWORD wanted = tme->dwFlags & (TME_LEAVE | TME_HOVER);
  if (tme->dwFlags & TME_CANCEL) {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.tracking.hwnd == tme->hwndTrack) {
      s.tracking.flags &= ~wanted;
      if (!s.tracking.flags) s.tracking = Tracking{};
    }
    return TRUE;
  }
  POINT cursor = CursorPosition();
  HWND under;
  {
    Lock lock = LockTable();
    under = WindowAtLocked(cursor, nullptr);
  }
  HWND leaveNow = nullptr;
  HWND previousLeft = nullptr;
  UINT hoverMs = kDefaultHoverMs;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.tracking.hwnd && s.tracking.hwnd != tme->hwndTrack && (s.tracking.flags & TME_LEAVE))
      previousLeft = s.tracking.hwnd;
    if (s.tracking.hwnd != tme->hwndTrack) s.tracking = Tracking{};
    s.tracking.hwnd = tme->hwndTrack;
    s.tracking.flags |= wanted;
    if (wanted & TME_HOVER)
      s.tracking.hoverMs = tme->dwHoverTime == HOVER_DEFAULT || tme->dwHoverTime == 0 ? kDefaultHoverMs
                                                                                       : tme->dwHoverTime;
    hoverMs = s.tracking.hoverMs;
    if ((wanted & TME_LEAVE) && under != tme->hwndTrack) {
      // Already outside: the leave comes at once.
      leaveNow = tme->hwndTrack;
      s.tracking.flags &= ~TME_LEAVE;
      if (!s.tracking.flags) s.tracking = Tracking{};
    }
  }
  PostLeave(previousLeft);
  PostLeave(leaveNow);
  if (wanted & TME_HOVER) SetTimer(tme->hwndTrack, kHoverTimer, hoverMs, HoverProc);
  return TRUE;
}

UINT GetDoubleClickTime() { return kDoubleClickMs; }

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
  if (instance || !IS_INTRESOURCE(name)) return nullptr;
  const auto id = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name));
  for (HICON__& c : StandardCursors())
    if (c.cursorShape == id) return &c;
  return nullptr;
}

HICON CreateIconFromArgb(int width, int height, const std::uint32_t* argb) {
  if (width <= 0 || height <= 0 || width > 1024 || height > 1024 || !argb) return nullptr;
  auto* icon = new HICON__;
  icon->width = width;
  icon->height = height;
  icon->argb.assign(argb, argb + static_cast<size_t>(width) * static_cast<size_t>(height));
  Icons& icons = IconSet();
  std::lock_guard<std::mutex> lock(icons.mutex);
  icons.live.insert(icon);
  return icon;
}

bool GetIconArgb(HICON icon, int* width, int* height, std::vector<std::uint32_t>* argb) {
  Icons& icons = IconSet();
  std::lock_guard<std::mutex> lock(icons.mutex);
  if (!icons.live.count(icon)) return false;
  if (width) *width = icon->width;
  if (height) *height = icon->height;
  if (argb) *argb = icon->argb;
  return true;
}

BOOL DestroyIcon(HICON icon) {
  Icons& icons = IconSet();
  std::lock_guard<std::mutex> lock(icons.mutex);
  if (!icons.live.erase(icon)) return FALSE;
  delete icon;
  return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR old;
  {
    InputState& s = In();
    std::lock_guard<std::mutex> lock(s.mutex);
    old = s.cursorShape;
    s.cursorShape = cursor;
  }
  if (old != cursor)
    if (BackendImpl* b = BackendFor(1)) b->SetCursorShape(cursor);
  return old;
}

HCURSOR GetCursor() {
  InputState& s = In();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.cursorShape;
}

UINT MapVirtualKeyW(UINT code, UINT mapType) {
  switch (mapType) {
    case 0:  // virtual key to scan code
      return static_cast<UINT>(ScanCodeOf(static_cast<int>(code)));
    case 1:  // scan code to virtual key
      for (int vk = 1; vk < 256; ++vk)
        if (ScanCodeOf(vk) == static_cast<int>(code)) return static_cast<UINT>(GenericOf(vk));
      return 0;
    case 2: {  // virtual key to character
      BYTE none[256] = {};
      const wchar_t c = CharOf(static_cast<int>(code), none);
      return code >= 'A' && code <= 'Z' ? code : static_cast<UINT>(c);
    }
    default:
      return 0;
  }
}

// ---- Injection for tests.

void InjectMouseMove(int x, int y) { RouteMouse(MouseKind::Move, 0, 0, POINT{x, y}, nullptr); }

void InjectMouseButton(int button, bool down, int x, int y) {
  RouteMouse(down ? MouseKind::Down : MouseKind::Up, button, 0, POINT{x, y}, nullptr);
}

void InjectMouseWheel(int delta, int x, int y) {
  RouteMouse(MouseKind::Wheel, 0, delta, POINT{x, y}, nullptr);
}

void InjectKey(int vk, bool down, const std::wstring& text) { RouteKey(vk, down, text, 0, false); }

}  // namespace plat
