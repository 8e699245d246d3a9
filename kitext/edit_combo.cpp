/*
 * Paints a combo whose face is a text field and lays a native edit window over it while the user
 * types. m_sText is the one store of the text: typing comes back through OnTextChanged, which
 * checks and stores it, while SetText stores first and then pushes the text into an open edit.
 * Combo and edit point at each other, and OnEditClosed and the combo's destructor cut that link
 * from either end. Events are sorted by whether the point lies in the field or on the rest of the
 * combo, and m_bEditHot carries the answer to the painting. Enter sets m_bKeyState, which stops
 * hover changes and DoPostPaint until the host clears it.
 */
#include "kitext/edit_combo.h"

#include <algorithm>
#include <cwchar>
#include <utility>

#include "kitext/list_util.h"
#include "platform/kit/native_edit.h"
#include "platform/kit/ui_manager.h"
#include "platform/kit/ui_notify.h"
#include "platform/kit/ui_render.h"

namespace DuiLib {

namespace {
// True for an empty string too, so a digits-only field can be emptied by deleting its last digit.
bool AllDigits(const std::wstring& s) {
  return std::all_of(s.begin(), s.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}
// The high bit of GetKeyState says the key is down; the low bit is only the toggle state and is
// masked out.
bool LeftCtrlDown() { return (GetKeyState(VK_LCONTROL) & 0x8000) != 0; }
}  // namespace

// ---------------------------------------------------------------- native field

CComboEditWnd::CComboEditWnd(bool keepOpen) : m_bKeepOpen(keepOpen) {}

LPCTSTR CComboEditWnd::GetWindowClassName() const { return L"ComboEditWnd"; }

// Returns without a window when the combo has no manager or paint window, and OpenEdit then sees a
// null handle and drops the object. The edit covers the field less the text padding and starts
// with all its text selected, so the first key typed replaces it.
void CComboEditWnd::Init(CEditComboUI* pOwner) {
  m_pOwner = pOwner;
  CPaintManagerUI* pm = pOwner->GetManager();
  if (!pm || !pm->GetPaintWindow()) return;
  CStdString text = pOwner->GetText();
  TSetup s;
  s.parent = pm->GetPaintWindow();
  s.rc = FitToFont(listutil::Deflate(pOwner->m_rcEdit, pOwner->m_rcTextPadding), pm, pOwner->m_iFont);
  s.style = WS_CHILD | ES_AUTOHSCROLL;
  s.font = pm->GetFont(pOwner->m_iFont);
  pOwner->FillEditSetup(s);
  s.text = text;
  s.enabled = pOwner->IsEnabled();
  if (Open(s)) SendMessageW(m_hWnd, EM_SETSEL, 0, -1);
}

// Setting the window text reports a change at once, and OnTextChanged would store and announce it;
// m_bQuiet makes it return early. The caret is then put behind the last character, as replacing
// the text loses its place.
void CComboEditWnd::SetTextQuietly(const std::wstring& text) {
  m_bQuiet = true;
  SetWindowTextW(m_hWnd, text.c_str());
  m_bQuiet = false;
  int end = static_cast<int>(text.size());
  SendMessageW(m_hWnd, EM_SETSEL, static_cast<WPARAM>(end), end);
}

// Takes over what the native edit now holds. In digits-only mode with "12" stored, a paste that
// makes "12a" is put back to "12" and nothing is notified, while "127" is stored and reported.
void CComboEditWnd::OnTextChanged() {
  if (m_bQuiet || !m_pOwner) return;
  std::wstring text = GetEditText();
  CPaintManagerUI* pm = m_pOwner->GetManager();
  if (m_pOwner->m_bNumberOnly) {
    if (text.size() >= 259) return;
    if (!AllDigits(text)) {
      // What the host set itself stays; typed or pasted text that is not
      // all digits is undone.
      if (text != m_pOwner->m_sText.str()) {
        // Restored quietly, or the correction would come back here as another change.
        SetTextQuietly(m_pOwner->m_sText.str());
        return;
      }
    } else {
      m_pOwner->m_sText = text;
      // A number of zeros alone counts as no number: "0" or "00" empties both the store and the
      // edit, while "007" stays as typed. The host still gets one "textchanged", sent below with
      // the text already empty.
      if (!text.empty() && text.find_first_not_of(L'0') == std::wstring::npos) {
        m_pOwner->m_sText.Empty();
        SetTextQuietly(std::wstring());
      }
    }
  } else {
    m_pOwner->m_sText = text;
  }
  if (pm) pm->SendNotify(m_pOwner, L"textchanged", UINOTIFY_TEXTCHANGED);
}

LRESULT CComboEditWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_KILLFOCUS: {
      // An edit opened by SetEditFocus outlives the loss of the window focus; the combo closes it
      // on its own UIEVENT_KILLFOCUS instead.
      if (m_bKeepOpen) return 0;
      LRESULT r = CNativeEditWnd::HandleMessage(uMsg, wParam, lParam);
      CloseUnlessRefocused();
      return r;
    }
    case WM_KEYDOWN: {
      if (!m_pOwner) return 0;
      CPaintManagerUI* pm = m_pOwner->GetManager();
      if (wParam == static_cast<WPARAM>(VK_RETURN)) {
        // Enter freezes the combo's look before the host hears of it: the post paint is taken off
        // and the key state set first, so a "return" handler that calls SetKeyState(false) has the
        // last word.
        if (pm) pm->RemovePostPaint(m_pOwner);
        m_pOwner->SetKeyState(true);
        m_pOwner->Invalidate();
        if (pm) pm->SendNotify(m_pOwner, L"return", UINOTIFY_RETURN);
      } else {
        PassKeyToHost(wParam, lParam);
      }
      return 0;
    }
    case WM_CHAR: {
      const auto ch = static_cast<wchar_t>(wParam);
      // Filters typing only. Pasted text does not pass through here as characters, so
      // OnTextChanged checks the digits again. Backspace is let through, and so is whatever
      // arrives with the left Ctrl key down, which keeps the clipboard keys below working.
      if (m_pOwner && m_pOwner->m_bNumberOnly && !(ch >= L'0' && ch <= L'9') && ch != static_cast<wchar_t>(VK_BACK) &&
          !LeftCtrlDown())
        return 0;
      // Key-downs go to the host, so the clipboard keys arrive as their
      // control characters here, as the system's edit takes them.
      switch (ch) {
        case 0x03: SendMessageW(m_hWnd, WM_COPY, 0, 0); return 0;
        case 0x16: SendMessageW(m_hWnd, WM_PASTE, 0, 0); return 0;
        case 0x18: SendMessageW(m_hWnd, WM_CUT, 0, 0); return 0;
        case 0x1A: SendMessageW(m_hWnd, WM_UNDO, 0, 0); return 0;
        default: break;
      }
      break;
    }
    case OCM__BASE + WM_CTLCOLOREDIT:
    case OCM__BASE + WM_CTLCOLORSTATIC: {
      if (!m_pOwner) break;
      auto hdc = reinterpret_cast<HDC>(wParam);
      if (m_pOwner->m_dwEditbkColor != 0xFFFFFFFF)
        return ColorReply(hdc, m_pOwner->FaceTextColor(), m_pOwner->GetBkColor());
      // The system's colours, the combo's text colour.
      SetTextColor(hdc, listutil::ToColorRef(m_pOwner->FaceTextColor()));
      return 0;
    }
    case WM_MOUSEMOVE:
      // True means that tracking has still to be requested, not that it is running. The request is
      // made on the first move, and the flag stays false until the pointer leaves.
      if (m_bTracking) {
        TRACKMOUSEEVENT tme;
        tme.dwFlags = TME_HOVER | TME_LEAVE;
        tme.hwndTrack = m_hWnd;
        tme.dwHoverTime = 10;
        TrackMouseEvent(&tme);
        m_bTracking = false;
        return 0;
      }
      break;
    case WM_MOUSEHOVER:
      if (m_pOwner) {
        // The native window covers the field and takes its mouse messages, so the combo learns
        // from here that the pointer is over the field.
        m_pOwner->m_bEditHot = true;
        m_pOwner->Invalidate();
      }
      break;
    case WM_MOUSELEAVE:
      // A leave message uses up the tracking request, so the next move must make a new one.
      m_bTracking = true;
      if (m_pOwner) {
        m_pOwner->m_bEditHot = false;
        m_pOwner->Invalidate();
      }
      break;
    default:
      break;
  }
  return CNativeEditWnd::HandleMessage(uMsg, wParam, lParam);
}

// Clears the combo's pointer so that the next click or focus can open a new edit. After Detach the
// owner is null and there is nothing left to tell.
void CComboEditWnd::OnEditClosed() {
  if (!m_pOwner) return;
  m_pOwner->m_pEditWnd = nullptr;
  m_pOwner->Invalidate();
}

// ---------------------------------------------------------------- combo

CEditComboUI::CEditComboUI() {
  SetBkColor(0xFFFFFFFF);
  m_rcTextPadding = RECT{4, 3, 4, 3};
}

CEditComboUI::~CEditComboUI() {
  // The member is emptied before Abandon runs, so anything called during it finds no edit on the
  // combo.
  if (CComboEditWnd* wnd = std::exchange(m_pEditWnd, nullptr)) wnd->Abandon();
}

LPCTSTR CEditComboUI::GetClass() const { return L"EditComboUI"; }

LPVOID CEditComboUI::GetInterface(LPCTSTR pstrName) {
  if (listutil::NameIs(pstrName, L"EditComboUI")) return static_cast<CEditComboUI*>(this);
  return CComboExBase::GetInterface(pstrName);
}

UINT CEditComboUI::GetControlFlags() const { return UIFLAG_TABSTOP | UIFLAG_SETCURSOR; }

CStdString CEditComboUI::GetText() const { return m_sText; }
// May differ from GetText: typing changes m_sText and leaves the selected item as it is.
CStdString CEditComboUI::GetSelText() const { return CComboUI::GetText(); }
HWND CEditComboUI::GetEditWindow() const { return m_pEditWnd ? m_pEditWnd->GetHWND() : nullptr; }
HWND CEditComboUI::GetFieldEdit() const { return GetEditWindow(); }
void CEditComboUI::RepaintField() { Invalidate(); }

// The text is stored before the edit is touched. The edit's change report then finds it equal to
// m_sText, so a digits-only field keeps a host text such as "n/a" instead of undoing it. With an
// open edit that report sends "textchanged"; without one it is sent here.
void CEditComboUI::SetText(LPCTSTR pstrText) {
  m_sText = pstrText;
  if (m_pEditWnd && m_pEditWnd->GetHWND()) {
    SetWindowTextW(m_pEditWnd->GetHWND(), m_sText);
  } else if (m_pManager) {
    m_pManager->SendNotify(this, L"textchanged", UINOTIFY_TEXTCHANGED);
  }
  Invalidate();
}

// Does nothing when an edit is already open, so keepOpen counts only for a new one. If no window
// came into being the object is deleted here, which keeps the rule that a non-null m_pEditWnd has
// been through a successful Init.
void CEditComboUI::OpenEdit(bool keepOpen) {
  if (m_pEditWnd || !m_pManager || !m_pManager->GetPaintWindow()) return;
  m_pEditWnd = new CComboEditWnd(keepOpen);
  m_pEditWnd->Init(this);
  if (!m_pEditWnd->GetHWND()) {
    delete m_pEditWnd;
    m_pEditWnd = nullptr;
  }
}

// For a text of five characters the range is 0 to 5 with all set, and 5 to 5 otherwise, which is a
// bare caret at the end.
void CEditComboUI::SelectEditText(bool all) {
  if (!m_pEditWnd) return;
  int len = std::max(1, GetWindowTextLengthW(m_pEditWnd->GetHWND()));
  SendMessageW(m_pEditWnd->GetHWND(), EM_SETSEL, all ? 0 : static_cast<WPARAM>(len), len);
}

// Lets the host start typing without a click. The edit is opened to stay, and the focused bit is
// set by hand because nothing here moves the kit's focus to the combo. A disabled combo only gets
// the hot mark.
void CEditComboUI::SetEditFocus() {
  m_bEditHot = true;
  if (!IsEnabled()) return;
  if (m_pManager) m_pManager->ReleaseCapture();
  if (!m_pEditWnd) OpenEdit(true);
  SelectEditText(false);
  if (m_bHoverRepaint && m_pManager) m_pManager->AddPostPaint(this);
  m_uButtonState |= UISTATE_FOCUSED;
}

void CEditComboUI::SetKeyState(bool b) { m_bKeyState = b; }

void CEditComboUI::SetDefaultText(LPCTSTR text) { SetShown(m_sTipText, text); }
LPCTSTR CEditComboUI::GetDefaultText() const { return m_sTipText; }
void CEditComboUI::SetEditHotImage(LPCTSTR p) { SetShown(m_sEditHotImage, p); }
LPCTSTR CEditComboUI::GetEditHotImage() const { return m_sEditHotImage; }
void CEditComboUI::SetEditFocusedImage(LPCTSTR p) { SetShown(m_sEditFocusedImage, p); }
LPCTSTR CEditComboUI::GetEditFocusedImage() const { return m_sEditFocusedImage; }
// Takes effect at the next SetPos, where the field's rectangle is worked out.
void CEditComboUI::SetEditOffSet(RECT rc) { m_rcEditOffset = rc; }
RECT CEditComboUI::GetEditRect() const { return m_rcEdit; }

void CEditComboUI::SetPasswordMode(bool b) {
  if (m_bPasswordMode == b) return;
  m_bPasswordMode = b;
  Invalidate();
}
void CEditComboUI::SetPasswordChar(TCHAR c) {
  if (m_cPasswordChar == c) return;
  m_cPasswordChar = c;
  if (m_pEditWnd) SendMessageW(m_pEditWnd->GetHWND(), EM_SETPASSWORDCHAR, c, 0);
  Invalidate();
}
void CEditComboUI::SetNumberOnly(bool b) { m_bNumberOnly = b; }
bool CEditComboUI::IsNumberOnly() const { return m_bNumberOnly; }

// The item's text is copied into the field even if SelectItem returns false, so text typed over an
// item is replaced when that item is clicked again. Without an item at the index the text stays.
bool CEditComboUI::ClickItem(int index, bool flag) {
  NoteClick(index);
  if (GetCount() == 0) return false;
  bool ok = CComboUI::SelectItem(index, flag);
  if (CControlUI* item = GetItemAt(index)) SetText(item->GetText());
  MoveIcon(index);
  return ok;
}

// The field is set to the text of whatever is selected after the removal, so typed text is lost
// here.
bool CEditComboUI::RemoveAt(int iIndex) {
  if (!CComboUI::RemoveAt(iIndex)) return false;
  SetText(CComboUI::GetText());
  return true;
}

void CEditComboUI::SetPos(RECT rc) {
  CComboUI::SetPos(rc);
  const RECT& r = m_rcItem;
  const RECT& o = m_rcEditOffset;
  // An item of 10, 5, 210, 35 with an offset of 2, 2, 24, 2 gives a field of 12, 7, 186, 33,
  // leaving 24 pixels at the right for the drop button. The left edge is held at the item's right
  // edge at most.
  m_rcEdit = RECT{std::min(r.left + o.left, r.right), r.top + o.top, r.right - o.right, r.bottom - o.bottom};
}

// Works in two stages. The first switch depends on where the point lies, and a return there ends
// the event; a break goes on to the second switch, which treats focus and hover alike for the
// whole combo. What neither takes ends in CControlUI::DoEvent.
void CEditComboUI::DoEvent(TEventUI& event) {
  if (internal::PassOnUnwantedMouse(*this, event, m_pParent, [&] { CContainerUI::DoEvent(event); })) return;
  const POINT pt = event.ptMouse;
  if (PtInRect(&m_rcEdit, pt)) {
    switch (event.Type) {
      case UIEVENT_SETCURSOR:
        if (IsEnabled()) {
          SetCursor(LoadCursorW(nullptr, IDC_IBEAM));
          return;
        }
        break;
      case UIEVENT_WINDOWSIZE:
        if (m_pEditWnd && m_pManager) {
          m_pManager->SetFocusNeeded(this);
          return;
        }
        break;
      case UIEVENT_SCROLLWHEEL:
        // With an edit open the wheel is swallowed over the field, so it cannot reach the line
        // steps used on the rest of the combo.
        if (m_pEditWnd) return;
        break;
      case UIEVENT_SETFOCUS:
      case UIEVENT_KILLFOCUS:
        if (IsEnabled()) Invalidate();
        break;
      case UIEVENT_BUTTONDOWN:
      case UIEVENT_RBUTTONDOWN:
      case UIEVENT_DBLCLICK:
        m_bEditHot = true;
        if (IsEnabled()) {
          if (m_pManager) m_pManager->ReleaseCapture();
          if (!m_pEditWnd) {
            // A new edit is opened only when the combo already has the kit's focus. If an edit is
            // open, the click just selects its text.
            if (!IsFocused()) return;
            OpenEdit(false);
          }
          SelectEditText(true);
        }
        return;
      case UIEVENT_MOUSEMOVE:
        m_bEditHot = true;
        Invalidate();
        return;
      default:
        break;
    }
  } else if (PtInRect(&m_rcItem, pt)) {
    switch (event.Type) {
      case UIEVENT_SETFOCUS:
      case UIEVENT_KILLFOCUS:
        Invalidate();
        break;
      case UIEVENT_BUTTONDOWN:
        m_bEditHot = false;
        PushDropButton();
        return;
      case UIEVENT_BUTTONUP:
        m_bEditHot = false;
        ReleaseDropButton();
        return;
      case UIEVENT_MOUSEMOVE:
        m_bEditHot = false;
        Invalidate();
        return;
      case UIEVENT_KEYDOWN:
        if (SelectByKey(event.chKey)) return;
        break;
      case UIEVENT_SCROLLWHEEL:
        if (LOWORD(event.wParam) == SB_LINEDOWN) LineDown();
        else LineUp();
        return;
      case UIEVENT_CONTEXTMENU:
        return;
      default:
        break;
    }
  }
  switch (event.Type) {
    case UIEVENT_SETFOCUS:
      // The keyboard itself (Tab, or the window taking it back) goes into
      // the field, as into a drop-down combo's edit; by Tab with the whole
      // text ready to be typed over.
      if (IsEnabled() && event.wParam != UIFOCUS_DIRECT) {
        if (!m_pEditWnd) OpenEdit(false);
        else if (::plat::GetFocus() != m_pEditWnd->GetHWND()) ::plat::SetFocus(m_pEditWnd->GetHWND());
        if (event.wParam == UIFOCUS_TAB) SelectEditText(true);
        else SelectEditText(false);
      }
      Invalidate();
      CControlUI::DoEvent(event);
      return;
    case UIEVENT_KILLFOCUS:
      // Such an edit ignores WM_KILLFOCUS, so it must be told to close. The message is posted, not
      // sent, so the window is not destroyed in the middle of the focus change.
      if (m_pEditWnd && m_pEditWnd->IsKeepOpen()) PostMessageW(m_pEditWnd->GetHWND(), WM_CLOSE, 0, 0);
      Invalidate();
      CControlUI::DoEvent(event);
      return;
    case UIEVENT_MOUSEENTER:
      if (m_bKeyState) return;
      if (PtInRect(&m_rcItem, pt)) {
        if (!(m_uButtonState & UISTATE_HOT) && m_bHoverRepaint && m_pManager) m_pManager->AddPostPaint(this);
        m_uButtonState |= UISTATE_HOT;
        Invalidate();
      }
      return;
    case UIEVENT_MOUSELEAVE:
      if (m_bKeyState) return;
      if (m_uButtonState & UISTATE_HOT) {
        // The post paint stays registered while the combo is focused or being edited, because
        // DoPostPaint draws the focused picture too.
        if (m_bHoverRepaint && !m_pEditWnd && !IsFocused() && m_pManager) m_pManager->RemovePostPaint(this);
        m_uButtonState &= ~UISTATE_HOT;
        Invalidate();
      }
      return;
    default:
      break;
  }
  CControlUI::DoEvent(event);
}

void CEditComboUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring_view n(pstrName ? pstrName : L"");
  if (SetFieldAttribute(n, pstrValue)) return;
  if (n == L"numberonly") SetNumberOnly(attr::ParseBool(pstrValue));
  else if (n == L"password") SetPasswordMode(attr::ParseBool(pstrValue));
  else if (n == L"passwordChar") SetPasswordChar(pstrValue && *pstrValue ? pstrValue[0] : L'*');
  else if (n == L"editoffset") SetEditOffSet(attr::ToRect(pstrValue));
  else if (n == L"defaulttextfont") m_iTipFont = attr::ToInt(pstrValue);
  else if (n == L"defaulttextcolor") m_dwTipColor = attr::ToColor(pstrValue);
  else if (n == L"defaulttext") SetDefaultText(pstrValue);
  else if (n == L"edithotimage") SetEditHotImage(pstrValue);
  else if (n == L"editfocusedimage") SetEditFocusedImage(pstrValue);
  else CComboExBase::SetAttribute(pstrName, pstrValue);
}

void CEditComboUI::PaintStatusImage(HDC hDC) {
  // StateImage returns the address of one of the combo's picture members, so comparing addresses
  // tells which state was chosen, even if two states use the same picture.
  CStdString* chosen = StateImage();
  // Over the field, hot and focused have pictures of their own.
  if (m_bEditHot && chosen == &m_sHotImage) chosen = &m_sEditHotImage;
  else if (m_bEditHot && chosen == &m_sFocusedImage) chosen = &m_sEditFocusedImage;
  // A state without a picture, or one that could not be drawn, falls back to the normal picture.
  if (chosen && DrawStateImage(hDC, *chosen)) return;
  DrawStateImage(hDC, m_sNormalImage);
}

void CEditComboUI::PaintText(HDC hDC) {
  RECT rc = listutil::Deflate(m_rcItem, m_rcTextPadding);
  // The tip needs both an empty field and no selected item. A colour of 0 stands for the manager's
  // default font colour.
  if (m_iCurSel < 0 && m_sText.IsEmpty()) {
    if (m_sTipText.IsEmpty()) return;
    DWORD tip = m_dwTipColor;
    if (tip == 0 && m_pManager) tip = m_pManager->GetDefaultFontColor();
    CRenderEngine::DrawText(hDC, m_pManager, rc, m_sTipText, tip, m_iTipFont, m_uTextStyle | DT_SINGLELINE);
    return;
  }
  TakeShownIndex();
  // A password never shows in clear, not even while the field is closed.
  CStdString text = m_bPasswordMode ? CStdString(std::wstring(static_cast<size_t>(m_sText.GetLength()), m_cPasswordChar))
                                    : m_sText;
  listutil::DrawLineText(hDC, m_pManager, rc, text, FaceTextColor(), m_iFont, m_uTextStyle, m_bShowHtml);
}

// Draws the hot or focused picture again over the finished window. m_rcPaint is narrowed to the
// part of the combo being repainted before the picture is drawn, and rounded borders add a clip so
// the corners stay free.
void CEditComboUI::DoPostPaint(HDC hDC, const RECT& rcPaint) {
  if (m_bKeyState) return;
  if (!IsFocused() && !(m_uButtonState & UISTATE_HOT)) return;
  RECT rcTemp;
  if (!IntersectRect(&rcTemp, &m_rcItem, &rcPaint)) return;
  CRenderClip clip;
  if (m_cxyBorderRound.cx > 0 || m_cxyBorderRound.cy > 0)
    CRenderClip::GenerateRoundClip(hDC, rcTemp, m_rcItem, m_cxyBorderRound.cx, m_cxyBorderRound.cy, clip);
  m_rcPaint = rcTemp;
  PaintStatusImage(hDC);
}

}  // namespace DuiLib
