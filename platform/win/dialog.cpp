// In-memory dialogs: the "#32770" class, templates, the dialog procedure
// result rules, modal runs and dialog keyboard handling.
#include "platform/win/dialog.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/win/display.h"
#include "platform/win/window_table.h"

namespace plat {

using namespace win;

namespace {

// Pixels per dialog unit.
constexpr int kUnitX = 2;
// With both factors at 2, a template 100 units wide makes a window 200 pixels wide.
constexpr int kUnitY = 2;
// Longest string read from a template (units); templates come from our
// own code, but a missing terminator must not run on through memory.
constexpr size_t kMaxTemplateString = 512;

// For these messages DefDlgProcW returns the procedure's own value and ignores DWLP_MSGRESULT: a
// brush of 0x5150 for WM_CTLCOLORSTATIC comes back as 0x5150 even if the slot holds 9. The
// WM_CTLCOLOR messages have consecutive numbers, so a range test covers them.
bool ReturnsResultItself(UINT msg) {
  return msg == WM_INITDIALOG || (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC) ||
         msg == WM_COMPAREITEM || msg == WM_VKEYTOITEM || msg == WM_CHARTOITEM ||
         msg == WM_QUERYDRAGICON;
}

// The caller holds the table lock and uses the pointer only while it does, because the state
// belongs to the window entry. Null for an unknown handle and for a window that is no dialog.
DialogState* StateLocked(HWND dialog) {
  Window* w = Find(dialog);
  return w ? w->dialog.get() : nullptr;
}

// A template field: 0, 0xFFFF + ordinal, or a string of 16-bit units.
// Returns the units after it; false when the string runs too long.
bool ReadField(const WORD*& p, std::wstring* text, WORD* ordinal) {
  if (*p == 0) {
    ++p;
    return true;
  }
  // The ordinal form is always two units long, so p moves by 2 even when the caller has no use for
  // the value.
  if (*p == 0xFFFF) {
    if (ordinal) *ordinal = p[1];
    p += 2;
    return true;
  }
  std::wstring s;
  while (*p) {
    // Tested before each append, so 512 units still pass and a 513th makes the whole template
    // fail.
    if (s.size() >= kMaxTemplateString) return false;
    s += static_cast<wchar_t>(*p++);
  }
  ++p;
  if (text) *text = s;
  return true;
}

HWND FirstTabStop(HWND dialog) { return GetNextDlgTabItem(dialog, nullptr, FALSE); }

// Falls back to the dialog itself. Its WM_SETFOCUS handler then finds no tab stop either and
// leaves the focus there, so the two do not chase each other.
void FocusFirstControl(HWND dialog) {
  HWND first = FirstTabStop(dialog);
  SetFocus(first ? first : dialog);
}

}  // namespace

LRESULT DefDlgProcW(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(dialog, DWLP_DLGPROC));
  if (proc) {
    // Cleared before each call, so a handled message whose procedure stores nothing answers 0 and
    // not the previous message's value. A message sent to the same dialog from inside the
    // procedure clears the slot as well, so the result has to be stored after such calls.
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
    const INT_PTR handled = proc(dialog, msg, wParam, lParam);
    // WM_INITDIALOG stops here even when the answer is FALSE, since that FALSE is the answer
    // CreateDialogIndirectParamW needs for its focus decision.
    if (handled || msg == WM_INITDIALOG) {
      if (ReturnsResultItself(msg)) return handled;
      return IsWindow(dialog) ? GetWindowLongPtrW(dialog, DWLP_MSGRESULT) : 0;
    }
  }
  // The procedure may have destroyed the dialog and still returned FALSE; the default handling
  // needs a live window.
  if (!IsWindow(dialog)) return 0;
  switch (msg) {
    case WM_CLOSE:
      // Posted, not sent: WM_CLOSE returns first and the procedure sees IDCANCEL on a later turn
      // of the message loop.
      PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0),
                   reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
      return 0;
    case WM_ACTIVATE: {
      // The keyboard comes back to the control that had it when the dialog
      // lost the activation (a box over it went), else to the first one.
      const HWND focus = GetFocus();
      if (LOWORD(wParam) == WA_INACTIVE) {
        Lock lock = LockTable();
        if (DialogState* st = StateLocked(dialog)) st->focusSave = focus && IsChild(dialog, focus) ? focus : nullptr;
        return 0;
      }
      // A non-zero high word means the window is minimized. A focus already inside the dialog is
      // left where it is.
      if (HIWORD(wParam) || (focus && (focus == dialog || IsChild(dialog, focus)))) return 0;
      HWND saved = nullptr;
      {
        Lock lock = LockTable();
        // Taking the handle out means one saved focus serves one reactivation. The inner block
        // drops the lock before the focus moves.
        if (DialogState* st = StateLocked(dialog)) saved = std::exchange(st->focusSave, nullptr);
      }
      // The saved control may have been destroyed, hidden or disabled while the dialog was
      // inactive, so it is checked again here.
      if (saved && IsChild(dialog, saved) && IsWindowVisible(saved) && IsWindowEnabled(saved)) SetFocus(saved);
      else FocusFirstControl(dialog);
      return 0;
    }
    case WM_SETFOCUS: {
      HWND first = FirstTabStop(dialog);
      if (first) SetFocus(first);
      return 0;
    }
    case DM_GETDEFID: {
      Lock lock = LockTable();
      DialogState* st = StateLocked(dialog);
      // The high word marks the id as valid, and the low word carries only its lower 16 bits.
      // IsDialogMessageW takes the pair apart when Enter is pressed.
      return st ? MAKELRESULT(static_cast<WORD>(st->defaultId), DC_HASDEFID) : 0;
    }
    case DM_SETDEFID: {
      Lock lock = LockTable();
      if (DialogState* st = StateLocked(dialog)) st->defaultId = static_cast<int>(wParam);
      return TRUE;
    }
    case WM_NEXTDLGCTL: {
      // A non-zero lParam makes wParam the window to focus; otherwise wParam is the direction,
      // non-zero for the previous tab stop.
      HWND next = lParam ? reinterpret_cast<HWND>(wParam)
                         : GetNextDlgTabItem(dialog, GetFocus(), wParam ? TRUE : FALSE);
      if (next) SetFocus(next);
      return 0;
    }
    case WM_SETFONT: {
      Lock lock = LockTable();
      if (DialogState* st = StateLocked(dialog)) st->font = reinterpret_cast<HFONT>(wParam);
      return 0;
    }
    case WM_GETFONT: {
      Lock lock = LockTable();
      DialogState* st = StateLocked(dialog);
      return st ? reinterpret_cast<LRESULT>(st->font) : 0;
    }
    default:
      return DefWindowProcW(dialog, msg, wParam, lParam);
  }
}

HWND CreateDialogIndirectParamW(HINSTANCE instance, const DLGTEMPLATE* tmpl, HWND parent,
                                DLGPROC proc, LPARAM initParam) {
  EnsureInit();
  if (!tmpl) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  DLGTEMPLATE head;
  std::memcpy(&head, tmpl, sizeof head);
  if (head.cdit != 0) {
    // The dialogs build their controls themselves.
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const WORD* p = reinterpret_cast<const WORD*>(reinterpret_cast<const char*>(tmpl) + sizeof(DLGTEMPLATE));
  std::wstring className;
  WORD classOrdinal = 0;
  std::wstring title;
  // The fields have no offsets, so they must be read in this order. The menu is read only to step
  // past it.
  if (!ReadField(p, nullptr, nullptr) || !ReadField(p, &className, &classOrdinal) ||
      !ReadField(p, &title, nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (classOrdinal) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  const DWORD style = head.style;
  int x = head.x * kUnitX;
  int y = head.y * kUnitY;
  const int cx = head.cx * kUnitX;
  const int cy = head.cy * kUnitY;
  if (parent && !(style & DS_ABSALIGN)) {
    POINT o{0, 0};
    // Popup positions are relative to the parent's client area and need screen coordinates; a
    // child's position is already relative to its parent.
    if (!(style & WS_CHILD)) ClientToScreen(parent, &o);
    if (!(style & WS_CHILD)) {
      x += o.x;
      y += o.y;
    }
  }
  // Centring replaces the position worked out above. In an area from 0 to 1000, a dialog 200 wide
  // gets x = (1000 - 200) / 2 = 400.
  if (style & DS_CENTER) {
    RECT area = win::PrimaryWorkArea();
    if (parent && IsWindowVisible(parent)) GetWindowRect(parent, &area);
    x = area.left + ((area.right - area.left) - cx) / 2;
    y = area.top + ((area.bottom - area.top) - cy) / 2;
  }
  // WS_VISIBLE is held back so that the dialog is not shown before WM_INITDIALOG has run. The DS_
  // bits are used here, not passed on as window style.
  const DWORD createStyle = style & ~(WS_VISIBLE | DS_SETFONT | DS_MODALFRAME | DS_CENTER |
                                      DS_ABSALIGN | DS_SYSMODAL | DS_SETFOREGROUND | DS_CONTROL |
                                      DS_NOIDLEMSG);
  HWND dialog = CreateWindowExW(head.dwExtendedStyle, className.empty() ? WC_DIALOG : className.c_str(),
                                title.c_str(), createStyle, x, y, cx, cy, parent, nullptr, instance,
                                nullptr);
  if (!dialog) return nullptr;
  {
    Lock lock = LockTable();
    Window* w = Find(dialog);
    if (!w) return nullptr;
    // A template may name another class with fewer extra bytes; the DWLP_ slots must exist before
    // the next calls write to them.
    if (w->extra.size() < static_cast<size_t>(DLGWINDOWEXTRA)) w->extra.resize(DLGWINDOWEXTRA, 0);
    w->dialog = std::make_unique<DialogState>();
    w->dialog->proc = proc;
  }
  // Set only after CreateWindowExW, so the messages of creation do not reach the procedure and
  // WM_INITDIALOG is the first it sees.
  SetWindowLongPtrW(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
  const LRESULT focus = SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(FirstTabStop(dialog)), initParam);
  if (!IsWindow(dialog)) return nullptr;
  if (style & WS_VISIBLE) {
    // EndDialog may already have been called in WM_INITDIALOG. The dialog then stays hidden, but
    // its handle is still returned so that a modal caller can read the result.
    bool ended = IsDialogEnded(dialog, nullptr);
    if (!ended) ShowWindow(dialog, SW_SHOWNORMAL);
    // The tab stops are looked up again, so controls built during WM_INITDIALOG count.
    if (focus && IsWindow(dialog)) FocusFirstControl(dialog);
  }
  return IsWindow(dialog) ? dialog : nullptr;
}

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, const DLGTEMPLATE* tmpl, HWND parent, DLGPROC proc,
                                LPARAM initParam) {
  return DialogBoxIndirectParamFilteredW(instance, tmpl, parent, proc, initParam, nullptr);
}

INT_PTR DialogBoxIndirectParamFilteredW(HINSTANCE instance, const DLGTEMPLATE* tmpl, HWND parent, DLGPROC proc,
                                        LPARAM initParam, DialogMessageFilter filter) {
  ModalOwner owner(parent);
  HWND dialog = CreateDialogIndirectParamW(instance, tmpl, owner.Get() ? owner.Get() : parent, proc, initParam);
  // Stays -1 when creation fails or the loop stops without EndDialog, as on WM_QUIT.
  INT_PTR result = -1;
  if (dialog) {
    if (!IsDialogEnded(dialog, nullptr) && !IsWindowVisible(dialog)) ShowWindow(dialog, SW_SHOWNORMAL);
    MSG msg;
    // A dialog ended during WM_INITDIALOG never enters the loop, so it waits for no message.
    while (IsWindow(dialog) && !IsDialogEnded(dialog, nullptr)) {
      const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
      if (got <= 0) {
        // Posted again with the same exit code so that the outer message loop also ends.
        if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
        break;
      }
      if (filter && filter(&msg)) continue;
      // Messages for windows outside the dialog, and thread timers, get FALSE and are dispatched
      // here, so the rest of the program keeps running.
      if (!IsDialogMessageW(dialog, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
    INT_PTR ended = 0;
    // Read before DestroyWindow, because the result is kept in the window's dialog state.
    if (IsDialogEnded(dialog, &ended)) result = ended;
  }
  // The owner takes the input back before the dialog goes, so the
  // activation passes to it.
  owner.Release();
  if (dialog && IsWindow(dialog)) DestroyWindow(dialog);
  return result;
}

// Only marks the dialog, so the procedure can call it and go on using the window until it returns.
// A second call replaces the result.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  {
    Lock lock = LockTable();
    DialogState* st = StateLocked(dialog);
    if (!st) return FALSE;
    st->ended = true;
    st->result = result;
  }
  // Wakes a modal loop that waits for a message.
  PostMessageW(dialog, WM_NULL, 0, 0);
  return TRUE;
}

// When the answer is false, `result` is left untouched.
bool IsDialogEnded(HWND dialog, INT_PTR* result) {
  Lock lock = LockTable();
  DialogState* st = StateLocked(dialog);
  if (!st || !st->ended) return false;
  if (result) *result = st->result;
  return true;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  std::vector<HWND> stops;
  {
    Lock lock = LockTable();
    Window* d = Find(dialog);
    if (!d) return nullptr;
    // Only direct children count, in the order of the list. The test reads each child's own style,
    // so it also works while the dialog is still hidden.
    for (HWND c : d->children) {
      Window* cw = Find(c);
      if (cw && (cw->style & WS_TABSTOP) && (cw->style & WS_VISIBLE) && !(cw->style & WS_DISABLED))
        stops.push_back(c);
    }
  }
  if (stops.empty()) return nullptr;
  auto it = std::find(stops.begin(), stops.end(), control);
  // A null control, or one that is no tab stop, starts from the end: the first stop going forward,
  // the last going back.
  if (it == stops.end()) return previous ? stops.back() : stops.front();
  if (previous) return it == stops.begin() ? stops.back() : *(it - 1);
  // The order wraps round: with stops A, B, C, the next after C is A and the one before A is C.
  return it + 1 == stops.end() ? stops.front() : *(it + 1);
}

BOOL IsDialogMessageW(HWND dialog, MSG* msg) {
  if (!msg || !IsWindow(dialog)) return FALSE;
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
  if (msg->message == WM_KEYDOWN || msg->message == WM_CHAR) {
    // The focused control is asked first, so an edit field, for example, can keep Tab or Enter for
    // itself.
    const LRESULT code = SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
    const auto key = static_cast<int>(msg->wParam);
    if (!(code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE))) {
      if (msg->message == WM_KEYDOWN) {
        if (key == VK_TAB && !(code & DLGC_WANTTAB)) {
          HWND next = GetNextDlgTabItem(dialog, GetFocus(), (GetKeyState(VK_SHIFT) & 0x8000) ? TRUE : FALSE);
          if (next) SetFocus(next);
          // The key counts as handled even when there is no tab stop to go to.
          return TRUE;
        }
        if (key == VK_RETURN) {
          const LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0);
          const int id = HIWORD(static_cast<std::uintptr_t>(def)) == DC_HASDEFID ? LOWORD(static_cast<std::uintptr_t>(def)) : IDOK;
          // Sent, so the dialog may already be ended or destroyed when this returns; nothing after
          // it touches the window.
          SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0),
                       reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
          return TRUE;
        }
        if (key == VK_ESCAPE) {
          SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0),
                       reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
          return TRUE;
        }
      } else if ((key == '\t' && !(code & DLGC_WANTTAB)) || key == '\r' || key == 0x1B) {
        // Swallows the characters that belong to the dialog keys unless the control asks for
        // characters.
        if (!(code & DLGC_WANTCHARS)) return TRUE;
      }
    }
  }
  // TRUE tells the caller that the message was dispatched here; dispatching it again would deliver
  // it twice.
  TranslateMessage(msg);
  DispatchMessageW(msg);
  return TRUE;
}

BOOL MapDialogRect(HWND dialog, RECT* rect) {
  if (!rect || !IsWindow(dialog)) return FALSE;
  rect->left *= kUnitX;
  rect->right *= kUnitX;
  rect->top *= kUnitY;
  rect->bottom *= kUnitY;
  return TRUE;
}

// Gives 8 and 16, which fit the usual formulas: x * 8 / 4 and y * 16 / 8 both come to 2 pixels per
// unit.
LONG GetDialogBaseUnits() { return MAKELONG(4 * kUnitX, 8 * kUnitY); }

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SetWindowTextW(item, text) : FALSE;
}

namespace win {

// Must run before the first dialog whose template names no class, since creation then falls back
// to WC_DIALOG.
void RegisterDialogClass() {
  WNDCLASSEXW wc;
  wc.style = CS_DBLCLKS | CS_SAVEBITS;
  wc.lpfnWndProc = DefDlgProcW;
  wc.cbWndExtra = DLGWINDOWEXTRA;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // A system colour used as a class brush is given as its index plus 1, which keeps index 0 apart
  // from a null brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_BTNFACE + 1));
  wc.lpszClassName = WC_DIALOG;
  RegisterClassExW(&wc);
}

}  // namespace win

}  // namespace plat
