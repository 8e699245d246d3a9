/*
 * Implements a single-line text edit as a window class registered under WC_EDIT, drawn with cairo
 * and the text engine. Each window owns one heap state, kept in its extra bytes from WM_NCCREATE
 * to WM_NCDESTROY, and the window procedure hands it to the helpers. Keys, characters, clipboard
 * and undo messages change the text, then scroll the caret into view, repaint and tell the parent
 * through WM_COMMAND. Those notifications are synchronous and the parent may destroy the edit
 * inside them, which frees the state, so code must check IsWindow before using the state again.
 * The class has to be registered before an edit can be created.
 */
#include "platform/kit/native_edit.h"

#include <algorithm>
#include <cwctype>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kit/gdi.h"
#include "platform/kit/text_engine.h"

namespace plat {

namespace {

// Counted in wchar_t units and used until EM_LIMITTEXT sets another limit.
constexpr int kDefaultLimit = 30000;

// Positions are indexes between characters, from 0 to text.size(). The anchor may lie after the
// caret, as when dragging leftwards, so code that needs an ordered range goes through Sel.
struct EditState {
  std::wstring text;
  int selStart = 0;  // anchor
  int selEnd = 0;    // caret
  int scroll = 0;    // pixels of text scrolled out at the left
  // Borrowed from whoever sent WM_SETFONT and not deleted with the state; null selects the default
  // face in FontOf.
  HFONT font = nullptr;
  int limit = kDefaultLimit;
  wchar_t passwordChar = L'*';
  bool passwordCharSet = false;
  bool modified = false;
  int leftMargin = 1;
  int rightMargin = 1;
  bool focused = false;
  bool caretOn = false;
  bool dragging = false;
  // One level of undo: the text and caret from before the last undoable change, meaningful only
  // while canUndo is set.
  std::wstring undoText;
  int undoSel = 0;
  bool canUndo = false;
};

// Null before WM_NCCREATE has stored the state and again once WM_NCDESTROY has cleared the slot.
EditState* State(HWND hwnd) { return reinterpret_cast<EditState*>(GetWindowLongPtrW(hwnd, 0)); }

DWORD Style(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }

// Returns a copy of the description, so measuring and drawing agree on the same font whether or
// not one was set.
LOGFONTW FontOf(const EditState* s) {
  if (s->font) return s->font->lf;
  LOGFONTW lf;
  lf.lfHeight = -12;
  std::wcsncpy(lf.lfFaceName, DefaultFontFace(), LF_FACESIZE - 1);
  return lf;
}

bool IsPassword(HWND hwnd) { return (Style(hwnd) & ES_PASSWORD) != 0; }

// What the edit shows: the text, or one password character per character.
std::wstring Shown(HWND hwnd, const EditState* s) {
  if (!IsPassword(hwnd)) return s->text;
  // The masked string has the same length as the text, so a character index means the same in both
  // and measuring needs no translation. A zero password character falls back to an asterisk.
  wchar_t pc = s->passwordChar ? s->passwordChar : L'*';
  return std::wstring(s->text.size(), pc);
}

// x of the caret before character i, in text coordinates.
int XOf(HWND hwnd, const EditState* s, int i) {
  std::wstring shown = Shown(hwnd, s);
  if (i <= 0 || shown.empty()) return 0;
  // Measures the prefix in front of the caret. substr cuts the count at the end of the text, so an
  // index past it gives the full width.
  return MeasureTextWidth(FontOf(s), std::wstring_view(shown).substr(0, static_cast<size_t>(i)));
}

int TextWidth(HWND hwnd, const EditState* s) { return XOf(hwnd, s, static_cast<int>(s->text.size())); }

// Only the sides are inset. In a window narrower than its margins right ends up below left, so
// callers that need a width clamp it.
RECT TextArea(HWND hwnd, const EditState* s) {
  RECT rc{};
  GetClientRect(hwnd, &rc);
  rc.left += s->leftMargin;
  rc.right -= s->rightMargin;
  return rc;
}

// Left of the text in client coordinates (alignment and scrolling applied).
int TextLeft(HWND hwnd, const EditState* s) {
  RECT area = TextArea(hwnd, s);
  int width = area.right - area.left;
  int tw = TextWidth(hwnd, s);
  DWORD style = Style(hwnd);
  // Alignment counts only while the text is narrower than the area. With a width of 100 and text
  // of 40, centring starts 30 pixels in and right alignment 60; longer text is placed by the
  // scroll offset whatever the style.
  if (tw < width) {
    if (style & ES_CENTER) return area.left + (width - tw) / 2;
    if (style & ES_RIGHT) return area.right - tw;
  }
  return area.left - s->scroll;
}

int CharFromX(HWND hwnd, const EditState* s, int x) {
  std::wstring shown = Shown(hwnd, s);
  if (shown.empty()) return 0;
  std::vector<int> adv;
  GetTextEngine().Advances(FontOf(s), shown, adv);
  // The advances are running totals, so adv[i] is the right edge of character i and prev its left
  // edge. A click left of a character's middle lands before it: with edges 10 and 20, x 4 gives 0,
  // x 6 gives 1 and x 16 gives 2, the end.
  int rel = x - TextLeft(hwnd, s);
  int prev = 0;
  for (size_t i = 0; i < adv.size(); ++i) {
    if (rel < (prev + adv[i]) / 2) return static_cast<int>(i);
    prev = adv[i];
  }
  return static_cast<int>(shown.size());
}

void ScrollToCaret(HWND hwnd, EditState* s) {
  RECT area = TextArea(hwnd, s);
  int width = std::max(1, static_cast<int>(area.right - area.left));
  int caret = XOf(hwnd, s, s->selEnd);
  // Leaves a quarter of the width free beyond the caret, so the view does not shift on each key.
  // With width 100, text 300 and the caret at 150, scroll goes from 0 to 75; moving back to 60
  // then makes it 35.
  if (caret - s->scroll > width) s->scroll = caret - width + width / 4;
  if (caret < s->scroll) s->scroll = std::max(0, caret - width / 4);
  int tw = TextWidth(hwnd, s);
  // Leaves no gap at the right after text was deleted or the window widened: text of 150 in a
  // width of 100 scrolls by 50 at most, and text that fits does not scroll.
  if (tw - s->scroll < width) s->scroll = std::max(0, tw - width);
}

// SendMessageW returns only after the parent has handled the code, and the window may be gone by
// then.
void Notify(HWND hwnd, WORD code) {
  HWND parent = GetParent(hwnd);
  if (!parent) return;
  SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(hwnd)), code),
               reinterpret_cast<LPARAM>(hwnd));
}

// Call this after the text and selection are final. All work on the state comes before the first
// notification, because s may be deleted once the parent has run.
void Changed(HWND hwnd, EditState* s) {
  s->modified = true;
  ScrollToCaret(hwnd, s);
  InvalidateRect(hwnd, nullptr, FALSE);
  Notify(hwnd, EN_UPDATE);
  // The parent may have destroyed us in the meantime.
  if (IsWindow(hwnd)) Notify(hwnd, EN_CHANGE);
}

// Must run before the text is altered; it overwrites the earlier snapshot, so only the latest
// change can be undone.
void SaveUndo(EditState* s) {
  s->undoText = s->text;
  s->undoSel = s->selEnd;
  s->canUndo = true;
}

std::pair<int, int> Sel(const EditState* s) { return {std::min(s->selStart, s->selEnd), std::max(s->selStart, s->selEnd)}; }

// Replaces the selection with text (cut to the limit and, for ES_NUMBER, refused
// unless all digits). Returns whether anything changed.
bool ReplaceSel(HWND hwnd, EditState* s, const std::wstring& in, bool canUndo, bool user) {
  // Line breaks are dropped, since the edit has one line; pasted lines run together.
  std::wstring text;
  for (wchar_t c : in)
    if (c != L'\r' && c != L'\n') text += c;
  // Only user input is held to digits; EM_REPLACESEL passes user as false. One other character
  // refuses the whole paste rather than being filtered out.
  if (user && (Style(hwnd) & ES_NUMBER)) {
    for (wchar_t c : text)
      if (c < L'0' || c > L'9') return false;
  }
  auto [a, b] = Sel(s);
  // The selected part is about to go, so its length counts as free. With limit 10, 8 characters
  // and 3 selected, room is 5 and an insert of 7 is cut to 5.
  int room = s->limit - (static_cast<int>(s->text.size()) - (b - a));
  if (room < static_cast<int>(text.size())) {
    // Room is negative when the limit was lowered below the current length; the clamp then inserts
    // nothing.
    text.resize(static_cast<size_t>(std::max(0, room)));
    Notify(hwnd, EN_MAXTEXT);
    // The parent may have destroyed the window on EN_MAXTEXT and s with it; returning false keeps
    // callers from going on to Changed.
    if (!IsWindow(hwnd)) return false;
  }
  // Nothing to remove or insert: the undo snapshot survives and no change is reported.
  if (a == b && text.empty()) return false;
  if (canUndo) SaveUndo(s);
  s->text.replace(static_cast<size_t>(a), static_cast<size_t>(b - a), text);
  s->selStart = s->selEnd = a + static_cast<int>(text.size());
  return true;
}

std::wstring SelectedText(const EditState* s) {
  auto [a, b] = Sel(s);
  return s->text.substr(static_cast<size_t>(a), static_cast<size_t>(b - a));
}

void CopyToClipboard(HWND hwnd, const std::wstring& text) {
  if (!OpenClipboard(hwnd)) return;
  EmptyClipboard();
  // The extra element holds the terminator that readers of CF_UNICODETEXT expect.
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  if (mem) {
    auto* p = static_cast<wchar_t*>(GlobalLock(mem));
    if (p) {
      std::copy(text.begin(), text.end(), p);
      p[text.size()] = L'\0';
      GlobalUnlock(mem);
      // A successful SetClipboardData hands the block to the clipboard, so it must not be freed
      // here; only the path that could not lock it frees it.
      SetClipboardData(CF_UNICODETEXT, mem);
    } else {
      GlobalFree(mem);
    }
  }
  CloseClipboard();
}

std::wstring PasteFromClipboard(HWND hwnd) {
  std::wstring out;
  if (!OpenClipboard(hwnd)) return out;
  HANDLE mem = GetClipboardData(CF_UNICODETEXT);
  if (mem) {
    auto* p = static_cast<const wchar_t*>(GlobalLock(mem));
    if (p) {
      // The block comes from whichever program filled the clipboard, so the scan stops at its size
      // even if no terminator is found. The block stays the clipboard's and is copied out before
      // closing.
      size_t max = GlobalSize(mem) / sizeof(wchar_t);
      size_t n = 0;
      while (n < max && p[n]) ++n;
      out.assign(p, n);
      GlobalUnlock(mem);
    }
  }
  CloseClipboard();
  return out;
}

// Every code from 0x2E80 up counts as part of a word whatever iswalnum says, so a run of such
// characters is crossed in one word step.
bool IsWordChar(wchar_t c) { return std::iswalnum(static_cast<wint_t>(c)) || c == L'_' || c >= 0x2E80; }

// Skips separators first, then the word before them: in "ab cd" position 5 goes to 3, and 3 goes
// to 0.
int WordLeft(const EditState* s, int pos) {
  while (pos > 0 && !IsWordChar(s->text[static_cast<size_t>(pos - 1)])) --pos;
  while (pos > 0 && IsWordChar(s->text[static_cast<size_t>(pos - 1)])) --pos;
  return pos;
}

// Skips the rest of the word, then the separators after it, so it stops where the next word
// begins: in "ab cd" 0 goes to 3, and 3 goes to 5.
int WordRight(const EditState* s, int pos) {
  int n = static_cast<int>(s->text.size());
  while (pos < n && IsWordChar(s->text[static_cast<size_t>(pos)])) ++pos;
  while (pos < n && !IsWordChar(s->text[static_cast<size_t>(pos)])) ++pos;
  return pos;
}

void MoveCaret(HWND hwnd, EditState* s, int pos, bool extend) {
  // Callers may pass one step beyond either end, such as selEnd - 1 at the start of the text.
  pos = std::clamp(pos, 0, static_cast<int>(s->text.size()));
  s->selEnd = pos;
  if (!extend) s->selStart = pos;
  // Shows the caret at once instead of waiting for the next blink.
  s->caretOn = true;
  ScrollToCaret(hwnd, s);
  InvalidateRect(hwnd, nullptr, FALSE);
}

void Paint(HWND hwnd, EditState* s) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  if (!hdc) return;
  RECT client{};
  GetClientRect(hwnd, &client);
  // A disabled edit takes the read-only colours too, though its style bit is unset.
  bool readOnly = (Style(hwnd) & ES_READONLY) || !IsWindowEnabled(hwnd);
  HWND parent = GetParent(hwnd);
  // Defaults go in before the parent is asked, so a parent that leaves the colours alone gets
  // black on white.
  hdc->textColor = RGB(0, 0, 0);
  hdc->bkColor = RGB(255, 255, 255);
  HBRUSH brush = nullptr;
  if (parent) {
    LRESULT r = SendMessageW(parent, readOnly ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(hdc),
                             reinterpret_cast<LPARAM>(hwnd));
    brush = GdiCast<HBRUSH__>(reinterpret_cast<HGDIOBJ>(r), OBJ_BRUSH);
  }
  // The parent's colour handler may have destroyed the window. The state is gone then, but
  // BeginPaint still needs its EndPaint.
  if (!IsWindow(hwnd)) {
    EndPaint(hwnd, &ps);
    return;
  }
  // The parent's brush remains its own and is not deleted; only the fallback brush made here is.
  if (brush) {
    FillRect(hdc, &client, brush);
  } else {
    HBRUSH white = CreateSolidBrush(readOnly ? RGB(240, 240, 240) : RGB(255, 255, 255));
    FillRect(hdc, &client, white);
    DeleteObject(white);
  }
  LOGFONTW lf = FontOf(s);
  FontMetrics m = GetTextEngine().Metrics(lf);
  RECT area = TextArea(hwnd, s);
  // Centres the line vertically: a client height of 30 and a line height of 16 put the top at 7.
  int top = client.top + ((client.bottom - client.top) - m.height) / 2;
  int left = TextLeft(hwnd, s);
  std::wstring shown = Shown(hwnd, s);
  // Read after the parent's answer so that its colour counts. COLORREF keeps red in the low byte,
  // while the text engine is given alpha, red, green and blue from the top: RGB(255, 0, 0) becomes
  // 0xFFFF0000.
  COLORREF tc = hdc->textColor;
  std::uint32_t argb = 0xFF000000u | (static_cast<std::uint32_t>(GetRValue(tc)) << 16) |
                       (static_cast<std::uint32_t>(GetGValue(tc)) << 8) | GetBValue(tc);
  cairo_t* cr = hdc->cr;
  cairo_save(cr);
  // Clipping to the text area keeps scrolled text out of the margins.
  cairo_rectangle(cr, area.left, client.top, std::max(0, static_cast<int>(area.right - area.left)),
                  client.bottom - client.top);
  cairo_clip(cr);
  auto [a, b] = Sel(s);
  if (s->focused && a != b) {
    int x0 = left + XOf(hwnd, s, a), x1 = left + XOf(hwnd, s, b);
    cairo_set_source_rgb(cr, 0x33 / 255.0, 0x99 / 255.0, 0xFF / 255.0);
    cairo_rectangle(cr, x0, top, x1 - x0, m.height);
    cairo_fill(cr);
  }
  GetTextEngine().DrawRun(cr, lf, shown, left, top, argb);
  if (s->focused && a != b) {
    // The selected part again in white over its highlight.
    int x0 = left + XOf(hwnd, s, a), x1 = left + XOf(hwnd, s, b);
    // The whole run is drawn again from the same origin and only the clip limits it, so the
    // selected letters land exactly on the first pass.
    cairo_save(cr);
    cairo_rectangle(cr, x0, top, x1 - x0, m.height);
    cairo_clip(cr);
    GetTextEngine().DrawRun(cr, lf, shown, left, top, 0xFFFFFFFFu);
    cairo_restore(cr);
  }
  if (s->focused && s->caretOn && !(Style(hwnd) & ES_READONLY)) {
    int x = left + XOf(hwnd, s, s->selEnd);
    cairo_set_source_rgb(cr, GetRValue(tc) / 255.0, GetGValue(tc) / 255.0, GetBValue(tc) / 255.0);
    cairo_rectangle(cr, x, top, 1, m.height);
    cairo_fill(cr);
  }
  cairo_restore(cr);
  EndPaint(hwnd, &ps);
}

// Returns true when the key is used up; false lets EditProc pass it to DefWindowProcW.
bool KeyDown(HWND hwnd, EditState* s, int vk) {
  bool shift = GetKeyState(VK_SHIFT) < 0;
  bool ctrl = GetKeyState(VK_CONTROL) < 0;
  bool readOnly = (Style(hwnd) & ES_READONLY) != 0;
  switch (vk) {
    case VK_LEFT:
      // Without Shift an existing selection collapses to its near end instead of moving the caret:
      // with 2 to 5 selected, Left goes to 2 and Right to 5.
      if (!shift && s->selStart != s->selEnd) MoveCaret(hwnd, s, Sel(s).first, false);
      else MoveCaret(hwnd, s, ctrl ? WordLeft(s, s->selEnd) : s->selEnd - 1, shift);
      return true;
    case VK_RIGHT:
      if (!shift && s->selStart != s->selEnd) MoveCaret(hwnd, s, Sel(s).second, false);
      else MoveCaret(hwnd, s, ctrl ? WordRight(s, s->selEnd) : s->selEnd + 1, shift);
      return true;
    case VK_HOME:
      MoveCaret(hwnd, s, 0, shift);
      return true;
    case VK_END:
      MoveCaret(hwnd, s, static_cast<int>(s->text.size()), shift);
      return true;
    case VK_DELETE:
      if (readOnly) return true;
      if (shift) {
        // Sent as a message so that Shift+Delete follows the same password and read-only checks as
        // any other cut.
        SendMessageW(hwnd, WM_CUT, 0, 0);
        return true;
      }
      if (s->selStart == s->selEnd) {
        if (s->selEnd >= static_cast<int>(s->text.size())) return true;
        // Deleting without a selection first selects the next character or word, then removes it
        // like any selection. The anchor moves and the caret stays, so the undo snapshot keeps the
        // right caret.
        s->selStart = ctrl ? WordRight(s, s->selEnd) : s->selEnd + 1;
      }
      if (ReplaceSel(hwnd, s, L"", true, false)) Changed(hwnd, s);
      return true;
    case VK_INSERT:
      if (ctrl) SendMessageW(hwnd, WM_COPY, 0, 0);
      else if (shift) SendMessageW(hwnd, WM_PASTE, 0, 0);
      return true;
    default:
      break;
  }
  return false;
}

void Char(HWND hwnd, EditState* s, wchar_t ch) {
  // Ctrl+A, C, V, X and Z come as their control characters, so a window
  // that keeps the key-downs to itself (an editable combo's field) still
  // gets the clipboard, and a key press acts once.
  switch (ch) {
    case 0x01:
      s->selStart = 0;
      s->selEnd = static_cast<int>(s->text.size());
      InvalidateRect(hwnd, nullptr, FALSE);
      return;
    case 0x03:
      SendMessageW(hwnd, WM_COPY, 0, 0);
      return;
    case 0x16:
      SendMessageW(hwnd, WM_PASTE, 0, 0);
      return;
    case 0x18:
      SendMessageW(hwnd, WM_CUT, 0, 0);
      return;
    case 0x1A:
      SendMessageW(hwnd, WM_UNDO, 0, 0);
      return;
    default:
      break;
  }
  // Comes after the control characters so that select all and copy work in a read-only edit; the
  // cut, paste and undo handlers check the style themselves.
  if (Style(hwnd) & ES_READONLY) return;
  if (ch == static_cast<wchar_t>(VK_BACK)) {
    if (s->selStart == s->selEnd) {
      if (s->selEnd == 0) return;
      // Selects the character before the caret for ReplaceSel to remove; the caret itself is left
      // in place for the undo snapshot.
      s->selStart = s->selEnd - 1;
    }
    if (ReplaceSel(hwnd, s, L"", true, false)) Changed(hwnd, s);
    return;
  }
  // Control characters (Ctrl+letters, Enter, Esc, Tab) type nothing.
  if (ch < 0x20 || ch == 0x7F) return;
  if (ReplaceSel(hwnd, s, std::wstring(1, ch), true, true)) Changed(hwnd, s);
}

LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  EditState* s = State(hwnd);
  // The state has to exist before any other message is handled; the window's creation name becomes
  // the first text.
  if (msg == WM_NCCREATE) {
    s = new EditState;
    SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(s));
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    if (cs && cs->lpszName) s->text = cs->lpszName;
    s->selStart = s->selEnd = 0;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
  if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_NCDESTROY:
      // The slot is cleared before the state is freed, so any later message finds null and goes to
      // DefWindowProcW.
      SetWindowLongPtrW(hwnd, 0, 0);
      delete s;
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_GETDLGCODE:
      // Asks the dialog for arrows and characters but not for Tab, which still moves between
      // controls.
      return DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_HASSETSEL;
    case WM_SETTEXT: {
      s->text = lParam ? reinterpret_cast<const wchar_t*>(lParam) : L"";
      if (static_cast<int>(s->text.size()) > s->limit) s->text.resize(static_cast<size_t>(s->limit));
      s->selStart = s->selEnd = 0;
      s->scroll = 0;
      // Text set by the program is not a user's edit, so it starts unmodified and cannot be
      // undone.
      s->modified = false;
      s->canUndo = false;
      // Passes the text after the limit was applied, so the default handler sees the same string
      // as the edit.
      DefWindowProcW(hwnd, msg, wParam, reinterpret_cast<LPARAM>(s->text.c_str()));
      InvalidateRect(hwnd, nullptr, FALSE);
      Notify(hwnd, EN_UPDATE);
      if (IsWindow(hwnd)) Notify(hwnd, EN_CHANGE);
      return TRUE;
    }
    case WM_GETTEXT: {
      auto* buf = reinterpret_cast<wchar_t*>(lParam);
      // The caller's size includes the terminator: with 5 and the text "abcdef", 4 characters are
      // copied and 4 is returned.
      int max = static_cast<int>(wParam);
      if (!buf || max <= 0) return 0;
      int n = std::min(max - 1, static_cast<int>(s->text.size()));
      std::copy(s->text.begin(), s->text.begin() + n, buf);
      buf[n] = L'\0';
      return n;
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(s->text.size());
    case WM_SETFONT:
      s->font = GdiCast<HFONT__>(reinterpret_cast<HGDIOBJ>(wParam), OBJ_FONT);
      if (lParam) InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case WM_PAINT:
      Paint(hwnd, s);
      return 0;
    case WM_ERASEBKGND:
      // Reports the background as erased, because Paint fills the whole client area and a separate
      // erase would flicker.
      return 1;
    case WM_SETFOCUS:
      s->focused = true;
      s->caretOn = true;
      SetTimer(hwnd, kEditCaretTimer, kEditCaretBlinkMs, nullptr);
      InvalidateRect(hwnd, nullptr, FALSE);
      Notify(hwnd, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      s->focused = false;
      // Ends a drag with the focus, so later mouse moves do not extend the selection.
      s->dragging = false;
      KillTimer(hwnd, kEditCaretTimer);
      InvalidateRect(hwnd, nullptr, FALSE);
      Notify(hwnd, EN_KILLFOCUS);
      return 0;
    case WM_TIMER:
      if (wParam == kEditCaretTimer) {
        s->caretOn = !s->caretOn;
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
      }
      break;
    case WM_SETCURSOR:
      SetCursor(LoadCursorW(nullptr, IDC_IBEAM));
      return TRUE;
    case WM_LBUTTONDOWN: {
      if (GetFocus() != hwnd) SetFocus(hwnd);
      int pos = CharFromX(hwnd, s, GET_X_LPARAM(lParam));
      // Shift keeps the old anchor, so a click extends the selection.
      MoveCaret(hwnd, s, pos, (wParam & MK_SHIFT) != 0);
      s->dragging = true;
      // Capture keeps the moves and the release coming when the pointer leaves the window;
      // dragging past an edge scrolls through MoveCaret.
      SetCapture(hwnd);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (s->dragging) MoveCaret(hwnd, s, CharFromX(hwnd, s, GET_X_LPARAM(lParam)), true);
      return 0;
    case WM_LBUTTONUP:
      if (s->dragging) {
        s->dragging = false;
        ReleaseCapture();
      }
      return 0;
    case WM_LBUTTONDBLCLK: {
      int pos = CharFromX(hwnd, s, GET_X_LPARAM(lParam));
      // Starting one character further makes a click at the start of a word pick that word, not
      // the one before. In "ab cd" position 0 gives start 0 and WordRight gives 3; the loop below
      // then drops the space and leaves 0 to 2.
      s->selStart = WordLeft(s, std::min(pos + 1, static_cast<int>(s->text.size())));
      s->selEnd = WordRight(s, s->selStart);
      while (s->selEnd > s->selStart && !IsWordChar(s->text[static_cast<size_t>(s->selEnd - 1)])) --s->selEnd;
      ScrollToCaret(hwnd, s);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case WM_KEYDOWN:
      if (KeyDown(hwnd, s, static_cast<int>(wParam))) return 0;
      break;
    case WM_CHAR:
      Char(hwnd, s, static_cast<wchar_t>(wParam));
      return 0;
    case WM_COPY:
      // A password is never put on the clipboard, here or by a cut.
      if (!IsPassword(hwnd) && s->selStart != s->selEnd) CopyToClipboard(hwnd, SelectedText(s));
      return 0;
    case WM_CUT:
      if (IsPassword(hwnd) || (Style(hwnd) & ES_READONLY) || s->selStart == s->selEnd) return 0;
      CopyToClipboard(hwnd, SelectedText(s));
      if (ReplaceSel(hwnd, s, L"", true, false)) Changed(hwnd, s);
      return 0;
    case WM_CLEAR:
      // Clearing is allowed for passwords, since nothing reaches the clipboard.
      if ((Style(hwnd) & ES_READONLY) || s->selStart == s->selEnd) return 0;
      if (ReplaceSel(hwnd, s, L"", true, false)) Changed(hwnd, s);
      return 0;
    case WM_PASTE: {
      if (Style(hwnd) & ES_READONLY) return 0;
      std::wstring text = PasteFromClipboard(hwnd);
      // Pasting counts as user input, so ES_NUMBER applies to it.
      if (ReplaceSel(hwnd, s, text, true, true)) Changed(hwnd, s);
      return 0;
    }
    case WM_UNDO:
    case EM_UNDO: {
      if (!s->canUndo || (Style(hwnd) & ES_READONLY)) return FALSE;
      // Swapping makes a second undo a redo. After typing d behind "abc", the first undo gives
      // "abc" with the caret at 3 and keeps "abcd" with 4; the next one brings those back.
      std::swap(s->text, s->undoText);
      int sel = s->undoSel;
      s->undoSel = s->selEnd;
      s->selStart = s->selEnd = std::min(sel, static_cast<int>(s->text.size()));
      Changed(hwnd, s);
      return TRUE;
    }
    case EM_CANUNDO:
      return s->canUndo ? TRUE : FALSE;
    case EM_EMPTYUNDOBUFFER:
      s->canUndo = false;
      return 0;
    case EM_GETSEL: {
      auto [a, b] = Sel(s);
      // The pointers receive the full positions; the return value has 16 bits for each and caps
      // them at 0xFFFF.
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(a);
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(b);
      return MAKELONG(static_cast<WORD>(std::min(a, 0xFFFF)), static_cast<WORD>(std::min(b, 0xFFFF)));
    }
    case EM_SETSEL: {
      int n = static_cast<int>(s->text.size());
      int a = static_cast<int>(static_cast<std::intptr_t>(wParam));
      int b = static_cast<int>(lParam);
      if (a < 0) {
        s->selStart = s->selEnd;  // -1: no selection, the caret stays
      } else {
        // A negative or too large end means the end of the text, so 0 and -1 select everything. An
        // end below the start is kept as given and puts the caret before the anchor.
        if (b < 0 || b > n) b = n;
        s->selStart = std::min(a, n);
        s->selEnd = b;
      }
      ScrollToCaret(hwnd, s);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case EM_REPLACESEL: {
      const auto* text = reinterpret_cast<const wchar_t*>(lParam);
      // Works on a read-only edit too and skips the digit rule, but the length limit still holds.
      // Null text deletes the selection.
      if (ReplaceSel(hwnd, s, text ? text : L"", wParam != 0, false)) Changed(hwnd, s);
      return 0;
    }
    case EM_LIMITTEXT:
      // Zero lifts the limit to the largest value used here, which still fits an int. Text already
      // longer is not cut.
      s->limit = wParam == 0 ? 0x7FFFFFFE : static_cast<int>(std::min<WPARAM>(wParam, 0x7FFFFFFE));
      return 0;
    case EM_GETLIMITTEXT:
      return s->limit;
    case EM_SETPASSWORDCHAR: {
      s->passwordChar = static_cast<wchar_t>(wParam);
      LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
      // The style bit is what IsPassword tests, so it is changed along with the character; zero
      // shows the plain text again.
      style = wParam ? (style | ES_PASSWORD) : (style & ~static_cast<LONG_PTR>(ES_PASSWORD));
      SetWindowLongPtrW(hwnd, GWL_STYLE, style);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case EM_GETPASSWORDCHAR:
      return IsPassword(hwnd) ? static_cast<LRESULT>(s->passwordChar) : 0;
    case EM_SETREADONLY: {
      LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
      style = wParam ? (style | ES_READONLY) : (style & ~static_cast<LONG_PTR>(ES_READONLY));
      SetWindowLongPtrW(hwnd, GWL_STYLE, style);
      InvalidateRect(hwnd, nullptr, FALSE);
      return TRUE;
    }
    case EM_GETMODIFY:
      return s->modified ? TRUE : FALSE;
    case EM_SETMODIFY:
      s->modified = wParam != 0;
      return 0;
    case EM_SETMARGINS:
      // The flags in wParam choose which side changes: the low word of lParam is the left margin,
      // the high word the right.
      if (wParam & EC_LEFTMARGIN) s->leftMargin = std::max(0, static_cast<int>(LOWORD(static_cast<std::uintptr_t>(lParam))));
      if (wParam & EC_RIGHTMARGIN) s->rightMargin = std::max(0, static_cast<int>(HIWORD(static_cast<std::uintptr_t>(lParam))));
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case EM_GETMARGINS:
      return MAKELONG(static_cast<WORD>(s->leftMargin), static_cast<WORD>(s->rightMargin));
    case EM_SCROLLCARET:
      ScrollToCaret(hwnd, s);
      InvalidateRect(hwnd, nullptr, FALSE);
      return TRUE;
    case EM_POSFROMCHAR: {
      // An index at or past the end gives the position after the last character. The vertical part
      // is always 0.
      int i = std::clamp(static_cast<int>(wParam), 0, static_cast<int>(s->text.size()));
      return MAKELONG(static_cast<WORD>(TextLeft(hwnd, s) + XOf(hwnd, s, i)), 0);
    }
    case EM_CHARFROMPOS:
      // The high word, the line number, is 0 because there is only one line.
      return MAKELONG(static_cast<WORD>(CharFromX(hwnd, s, GET_X_LPARAM(lParam))), 0);
    case EM_GETRECT:
      if (lParam) *reinterpret_cast<RECT*>(lParam) = TextArea(hwnd, s);
      return 0;
    case WM_ENABLE:
    case WM_STYLECHANGED:
      // The colours and the caret depend on the enabled state and the style bits, so both changes
      // need a repaint.
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_SIZE:
      // A new width can push the caret out of view or open a gap behind the text.
      ScrollToCaret(hwnd, s);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Guards g_registered, so threads that register at the same time do not both create the class.
std::mutex g_registerMutex;
bool g_registered = false;

}  // namespace

bool RegisterNativeEditClass() {
  std::lock_guard<std::mutex> lock(g_registerMutex);
  if (g_registered) return true;
  WNDCLASSEXW wc;
  // A class already present under this name is accepted as it is, and edits then run its procedure
  // instead of EditProc.
  if (GetClassInfoExW(nullptr, WC_EDIT, &wc)) {
    g_registered = true;
    return true;
  }
  wc = WNDCLASSEXW();
  // Without CS_DBLCLKS no WM_LBUTTONDBLCLK arrives and word selection by double click stops
  // working.
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = EditProc;
  // Room for the state pointer that State reads at offset 0.
  wc.cbWndExtra = sizeof(void*);
  wc.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
  wc.lpszClassName = WC_EDIT;
  // A failure leaves the flag false, so the next call tries again.
  g_registered = RegisterClassExW(&wc) != 0;
  return g_registered;
}

}  // namespace plat
