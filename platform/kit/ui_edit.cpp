/*
 * Shows a text field as painted text and, while it has the focus, lays a real Windows edit control
 * over it. Focus or a click leads through OpenNative to a fresh window object, which sizes itself
 * from the field's rectangle, padding and font. Typing travels back as reflected WM_COMMAND
 * messages into the field's m_sText and then out as notifications. The field and the window point
 * at each other, so whichever ends first must clear the other's pointer. Losing the keyboard makes
 * the window post its own close, and the window object deletes itself with its last message.
 */
#include "platform/kit/ui_edit.h"

#include <algorithm>
#include <cwchar>
#include <utility>

#include "platform/kit/native_edit.h"
#include "platform/kit/ui_internal.h"
#include "platform/kit/ui_manager.h"
#include "platform/kit/ui_notify.h"
#include "platform/kit/ui_render.h"

namespace DuiLib {

using namespace internal;

namespace {

// COLORREF keeps red in the lowest byte, so the channels change places and alpha is dropped:
// 0xFF112233 becomes 0x00332211.
COLORREF ToColorRef(DWORD argb) { return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF); }

// A layered window draws none of its child windows: the edit pops up over it.
bool EditsInPopup(CPaintManagerUI* pm) { return pm && (pm->IsLayered() || pm->IsUpdateTransparent()); }

// The close a native edit posts itself when it loses the keyboard.
constexpr WPARAM kCloseUnlessRefocused = 0x4B46;

}  // namespace

// ---------------------------------------------------------------- native edit

LPCTSTR CNativeEditWnd::GetSuperClassName() const { return WC_EDIT; }

// Half the spare height goes above the text: a rectangle from 10 to 40 with a font 16 high gets
// top 10 + (30 - 16) / 2 = 17 and bottom 33. A font as high as the rectangle or higher leaves it
// unchanged. Without a manager the height is taken as 12.
RECT CNativeEditWnd::FitToFont(RECT rc, CPaintManagerUI* pm, int font) {
  int fontHeight = pm ? pm->GetFontInfo(font)->tm.tmHeight : 12;
  if (fontHeight < rc.bottom - rc.top) {
    rc.top += (rc.bottom - rc.top - fontHeight) / 2;
    rc.bottom = rc.top + fontHeight;
  }
  return rc;
}

// The setup's text pointer is only borrowed for this call. The character limit restricts typing
// and pasting, so a longer starting text still goes in whole. On false the caller still owns the
// object.
bool CNativeEditWnd::Open(const TSetup& s) {
  m_hHost = s.parent;
  Create(s.parent, nullptr, s.style | (s.password ? ES_PASSWORD : 0), 0, s.rc);
  if (!m_hWnd) return false;
  SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(s.font), TRUE);
  SendMessageW(m_hWnd, EM_LIMITTEXT, s.maxChar, 0);
  if (s.password) SendMessageW(m_hWnd, EM_SETPASSWORDCHAR, s.passwordChar, 0);
  SetWindowTextW(m_hWnd, s.text);
  SendMessageW(m_hWnd, EM_SETMODIFY, FALSE, 0);
  SendMessageW(m_hWnd, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(0, 0));
  EnableWindow(m_hWnd, s.enabled ? TRUE : FALSE);
  SendMessageW(m_hWnd, EM_SETREADONLY, s.readOnly ? TRUE : FALSE, 0);
  ::plat::ShowWindow(m_hWnd, SW_SHOWNOACTIVATE);
  ::plat::SetFocus(m_hWnd);
  // Filling the window was no typing: changes count from here.
  m_bInit = true;
  return true;
}

// The buffer has one extra place for the terminator GetWindowTextW writes, and the resize drops it
// again. An empty window gives an empty string.
std::wstring CNativeEditWnd::GetEditText() const {
  int n = std::max(0, GetWindowTextLengthW(m_hWnd));
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  GetWindowTextW(m_hWnd, text.data(), n + 1);
  text.resize(static_cast<size_t>(n));
  return text;
}

// Detach has to come first: DestroyWindow delivers its messages before it returns, and their
// handlers must already find no field. The object may delete itself during that call, so nothing
// may touch a member afterwards.
void CNativeEditWnd::Abandon() {
  Detach();
  DestroyWindow(m_hWnd);
}

// The system goes on painting with the returned brush after this reply, so it cannot be deleted
// here. It stays in the member until OnFinalMessage.
LRESULT CNativeEditWnd::ColorReply(HDC hdc, DWORD textArgb, DWORD bkArgb) {
  SetBkMode(hdc, TRANSPARENT);
  SetTextColor(hdc, ToColorRef(textArgb));
  if (!m_hBkBrush) m_hBkBrush = CreateSolidBrush(ToColorRef(bkArgb));
  return reinterpret_cast<LRESULT>(m_hBkBrush);
}

// Posted rather than sent, so the focus change under way can finish before HandleMessage asks who
// has the keyboard. The marker in wParam sets this close apart from an ordinary WM_CLOSE, which is
// not held back.
void CNativeEditWnd::CloseUnlessRefocused() { PostMessageW(m_hWnd, WM_CLOSE, kCloseUnlessRefocused, 0); }

void CNativeEditWnd::PassKeyToHost(WPARAM key, LPARAM lParam) const {
  if (m_hHost) SendMessageW(m_hHost, WM_KEYDOWN, key, lParam);
}

LRESULT CNativeEditWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // The keyboard came back before the close did: the edit stays.
  if (uMsg == WM_CLOSE && wParam == kCloseUnlessRefocused && ::plat::GetFocus() == m_hWnd) return 0;
  // An edit control reports to its parent; these are the reports handed back to the edit, with the
  // notification code in the high word of wParam.
  if (uMsg == OCM__BASE + WM_COMMAND) {
    WORD code = HIWORD(wParam);
    if (code == EN_CHANGE && m_bInit) OnTextChanged();
    else if (code == EN_UPDATE) InvalidateRect(m_hWnd, nullptr, FALSE);
    return 0;
  }
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

// The subclass is told first, while the object is still whole, so that the field can drop its
// pointer before the delete. Objects of this class must therefore come from new.
void CNativeEditWnd::OnFinalMessage(HWND) {
  OnEditClosed();
  if (m_hBkBrush) DeleteObject(m_hBkBrush);
  delete this;
}

// ---------------------------------------------------------------- field settings

void CNativeEditField::SetMaxChar(UINT uMax) {
  m_uMaxChar = uMax;
  // A lower limit does not cut text already in the open edit; it only governs what is entered from
  // now on.
  if (HWND edit = GetFieldEdit()) SendMessageW(edit, EM_LIMITTEXT, m_uMaxChar, 0);
}
UINT CNativeEditField::GetMaxChar() const { return m_uMaxChar; }

void CNativeEditField::SetReadOnly(bool b) {
  if (m_bReadOnly == b) return;
  m_bReadOnly = b;
  if (HWND edit = GetFieldEdit()) SendMessageW(edit, EM_SETREADONLY, b ? TRUE : FALSE, 0);
  RepaintField();
}
bool CNativeEditField::IsReadOnly() const { return m_bReadOnly; }
bool CNativeEditField::IsPasswordMode() const { return m_bPasswordMode; }
TCHAR CNativeEditField::GetPasswordChar() const { return m_cPasswordChar; }
void CNativeEditField::SetNativeEditBkColor(DWORD c) { m_dwEditbkColor = c; }
DWORD CNativeEditField::GetNativeEditBkColor() const { return m_dwEditbkColor; }

// False tells the caller to try the name elsewhere. A negative "maxchar" becomes 0 before the
// cast, which would otherwise turn -1 into 4294967295; an edit control takes 0 as its own largest
// limit.
bool CNativeEditField::SetFieldAttribute(std::wstring_view n, LPCTSTR v) {
  if (n == L"readonly") SetReadOnly(attr::ParseBool(v));
  else if (n == L"maxchar") SetMaxChar(static_cast<UINT>(std::max(0, attr::ToInt(v))));
  else if (n == L"nativebkcolor") SetNativeEditBkColor(attr::ToColor(v));
  else return false;
  return true;
}

// Parent, rectangle, style, font, text and enabled state are left to the caller.
void CNativeEditField::FillEditSetup(CNativeEditWnd::TSetup& s) const {
  s.maxChar = m_uMaxChar;
  s.password = m_bPasswordMode;
  s.passwordChar = m_cPasswordChar;
  s.readOnly = m_bReadOnly;
}

// ---------------------------------------------------------------- stock edit window

CEditWnd::CEditWnd() : CEditWnd(UINOTIFY_TEXTCHANGED, UINOTIFY_KILLFOCUS) {}

CEditWnd::CEditWnd(int textChangedCode, int killFocusCode)
    : m_nTextChangedCode(textChangedCode), m_nKillFocusCode(killFocusCode) {}

// Gives client coordinates of the paint window. A field at (10, 10, 110, 40) with padding 4, 3, 4,
// 3 leaves (14, 13, 106, 37); a font 16 high then narrows that to top 17 and bottom 33. Needs an
// owner.
RECT CEditWnd::CalPos() {
  RECT pos = m_pOwner->GetPos();
  RECT pad = m_pOwner->GetTextPadding();
  RECT rc{pos.left + pad.left, pos.top + pad.top, pos.right - pad.right, pos.bottom - pad.bottom};
  return FitToFont(rc, m_pOwner->GetManager(), m_pOwner->GetFont());
}

// A popup is placed on the screen, a child within its parent. With the paint window at (300, 200),
// a popup whose CalPos starts at (14, 17) goes to (314, 217).
RECT CEditWnd::PlacedPos() {
  RECT rc = CalPos();
  CPaintManagerUI* pm = m_pOwner->GetManager();
  if (EditsInPopup(pm)) {
    RECT wr{};
    GetWindowRect(pm->GetPaintWindow(), &wr);
    OffsetRect(&rc, wr.left, wr.top);
  }
  return rc;
}

void CEditWnd::Init(CEditUI* pOwner) {
  m_pOwner = pOwner;
  CPaintManagerUI* pm = pOwner->GetManager();
  // This copy keeps the characters alive until Open has used them, since the setup holds a bare
  // pointer.
  CStdString text = pOwner->GetText();
  TSetup s;
  s.parent = pm->GetPaintWindow();
  s.rc = PlacedPos();
  s.style = (EditsInPopup(pm) ? WS_POPUP | WS_VISIBLE : WS_CHILD) | ES_AUTOHSCROLL;
  // Adds the field's own style bits, such as ES_NUMBER. They are read only here, at creation.
  s.style |= static_cast<DWORD>(pOwner->GetWindowStyls());
  s.font = pm->GetFont(pOwner->GetFont());
  pOwner->FillEditSetup(s);
  s.text = text;
  s.enabled = pOwner->IsEnabled();
  Open(s);
}

LPCTSTR CEditWnd::GetWindowClassName() const { return L"EditWnd"; }

// After Abandon there is no owner and the field is left alone. Otherwise the cleared pointer lets
// OpenNative make a new window at the next focus or click.
void CEditWnd::OnEditClosed() {
  if (!m_pOwner) return;
  m_pOwner->Invalidate();
  m_pOwner->m_pWindow = nullptr;
}

// Writes m_sText directly: SetText would fill the window again and so raise another change. The
// text is stored before the notification, so a listener reads the new value.
void CEditWnd::OnTextChanged() {
  if (!m_pOwner) return;
  m_pOwner->m_sText = GetEditText();
  if (m_pOwner->GetManager()) m_pOwner->GetManager()->SendNotify(m_pOwner, L"textchanged", m_nTextChangedCode);
}

bool CEditWnd::OnReturn() {
  if (m_pOwner && m_pOwner->GetManager()) m_pOwner->GetManager()->SendNotify(m_pOwner, L"return", UINOTIFY_RETURN);
  return true;
}

LRESULT CEditWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_KILLFOCUS: {
      // The edit control handles the loss first, then the listeners hear of it, and only then is
      // the close queued.
      LRESULT r = CNativeEditWnd::HandleMessage(uMsg, wParam, lParam);
      if (m_pOwner && m_pOwner->GetManager())
        m_pOwner->GetManager()->SendNotify(m_pOwner, L"killfocus", m_nKillFocusCode);
      CloseUnlessRefocused();
      return r;
    }
    case WM_KEYDOWN: {
      if (wParam != static_cast<WPARAM>(VK_RETURN) && wParam != static_cast<WPARAM>(VK_ESCAPE)) break;
      // A one-line field has no use for Enter and Escape: they go on to its
      // window (Enter after the field has said "return"), unless the field
      // went meanwhile.
      const HWND self = m_hWnd;
      // The handle was copied because a listener to "return" may end the field and with it this
      // object; members are read again only if the window still exists.
      if (wParam == static_cast<WPARAM>(VK_RETURN) && !OnReturn()) return 0;
      if (IsWindow(self)) PassKeyToHost(wParam, lParam);
      return 0;
    }
    // Windows asks with the EDIT message for an editable control and with the STATIC one for a
    // read-only or disabled control, so both get the same colours.
    case OCM__BASE + WM_CTLCOLOREDIT:
    case OCM__BASE + WM_CTLCOLORSTATIC:
      if (!m_pOwner || m_pOwner->GetNativeEditBkColor() == 0xFFFFFFFF) break;
      return ColorReply(reinterpret_cast<HDC>(wParam), m_pOwner->NativeTextColor(), m_pOwner->GetNativeEditBkColor());
    default:
      break;
  }
  return CNativeEditWnd::HandleMessage(uMsg, wParam, lParam);
}

// ---------------------------------------------------------------- stock edit

CEditUI::CEditUI() {
  SetTextPadding(RECT{4, 3, 4, 3});
  SetBkColor(0xFFFFFFFF);
}

CEditUI::~CEditUI() {
  // The member is cleared before the window ends, and Abandon cuts the way back, so closing
  // messages cannot reach a field that is half destroyed.
  if (CEditWnd* wnd = std::exchange(m_pWindow, nullptr)) wnd->Abandon();
}

LPCTSTR CEditUI::GetClass() const { return L"EditUI"; }

LPVOID CEditUI::GetInterface(LPCTSTR pstrName) {
  if (internal::NameIs(pstrName, L"Edit")) return static_cast<CEditUI*>(this);
  return CLabelUI::GetInterface(pstrName);
}

// A disabled field gives no flags, so it is no tab stop.
UINT CEditUI::GetControlFlags() const { return IsEnabled() ? (UIFLAG_TABSTOP | UIFLAG_SETCURSOR) : 0; }

HWND CEditUI::GetNativeWindow() const { return m_pWindow ? m_pWindow->GetHWND() : nullptr; }
HWND CEditUI::GetFieldEdit() const { return GetNativeWindow(); }
void CEditUI::RepaintField() { Invalidate(); }

CEditWnd* CEditUI::NewNativeWindow() { return new CEditWnd; }

// Does nothing if an edit is already open or there is no window to host it. The pointer is set
// before Init because creating and focusing the window raises messages that may lead back here.
void CEditUI::OpenNative() {
  if (m_pWindow || !m_pManager || !m_pManager->GetPaintWindow()) return;
  m_pWindow = NewNativeWindow();
  m_pWindow->Init(this);
  // With no window made, the object is deleted here and the field counts as closed, so a later
  // focus or click can try again.
  if (!m_pWindow->GetHWND()) {
    delete m_pWindow;
    m_pWindow = nullptr;
    return;
  }
  Invalidate();
}

void CEditUI::OnNativeClick(const TEventUI& event, bool) {
  // The caret goes where the click lands.
  POINT pt = event.ptMouse;
  // CalPos rather than PlacedPos, because the mouse point is also relative to the paint window.
  // With the edit at (14, 17), a click at (50, 20) becomes (36, 3) inside it. A click in the
  // padding leaves the caret where it was.
  RECT rc = m_pWindow->CalPos();
  if (!PtInRect(&rc, pt)) return;
  LPARAM lp = MakePointLParam(pt.x - rc.left, pt.y - rc.top);
  SendMessageW(m_pWindow->GetHWND(), event.Type == UIEVENT_DBLCLICK ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, MK_LBUTTON,
               lp);
  // Completes the click; without the release the edit would go on selecting as if the button were
  // held.
  SendMessageW(m_pWindow->GetHWND(), WM_LBUTTONUP, 0, lp);
}

// A text colour of 0 counts as not set and gives way to the manager's default.
DWORD CEditUI::NativeTextColor() const {
  DWORD text = GetTextColor();
  if (text == 0 && m_pManager) text = m_pManager->GetDefaultFontColor();
  return text;
}

void CEditUI::DoEvent(TEventUI& event) {
  if (internal::PassOnUnwantedMouse(*this, event, m_pParent, [&] { CLabelUI::DoEvent(event); })) return;
  switch (event.Type) {
    case UIEVENT_SETCURSOR:
      if (IsEnabled()) {
        SetCursor(LoadCursorW(nullptr, IDC_IBEAM));
        return;
      }
      break;
    case UIEVENT_WINDOWSIZE:
      if (m_pWindow && m_pManager) m_pManager->SetFocusNeeded(this);
      break;
    case UIEVENT_SCROLLWHEEL:
      // While the edit is open the wheel stops here and does not reach the label's handling.
      if (m_pWindow) return;
      break;
    case UIEVENT_SETFOCUS:
      if (IsEnabled()) {
        if (!m_pWindow) OpenNative();
        else if (::plat::GetFocus() != m_pWindow->GetHWND()) ::plat::SetFocus(m_pWindow->GetHWND());
        // Reached by Tab: the whole text, so that typing replaces it.
        if (event.wParam == UIFOCUS_TAB) SetSelAll();
        Invalidate();
      }
      break;
    case UIEVENT_KILLFOCUS:
      // Only a repaint: the native edit closes through its own WM_KILLFOCUS, not through this
      // event.
      if (IsEnabled()) Invalidate();
      break;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
    case UIEVENT_RBUTTONDOWN:
      if (IsEnabled()) {
        if (m_pManager) m_pManager->ReleaseCapture();
        bool opened = false;
        // The field can still hold the kit's focus after its native edit has closed, so a click
        // has to be able to reopen it.
        if (IsFocused() && !m_pWindow) {
          OpenNative();
          opened = true;
        }
        if (m_pWindow) OnNativeClick(event, opened);
      }
      return;
    case UIEVENT_MOUSEMOVE:
    case UIEVENT_BUTTONUP:
    case UIEVENT_CONTEXTMENU:
      return;
    case UIEVENT_MOUSEENTER:
    case UIEVENT_MOUSELEAVE:
      TrackHot(event, m_uButtonState);
      return;
    default:
      break;
  }
  CLabelUI::DoEvent(event);
}

void CEditUI::SetEnabled(bool bEnable) {
  CControlUI::SetEnabled(bEnable);
  if (!IsEnabled()) m_uButtonState = 0;
}

// With an open edit, setting the window text counts as a change and sends "textchanged"; with a
// closed one no notification goes out.
void CEditUI::SetText(LPCTSTR pstrText) {
  m_sText = pstrText;
  if (m_pWindow) SetWindowTextW(m_pWindow->GetHWND(), m_sText);
  Invalidate();
}

void CEditUI::SetPasswordMode(bool b) {
  if (m_bPasswordMode == b) return;
  m_bPasswordMode = b;
  // Character 0 makes the edit show its text plainly again.
  if (m_pWindow) SendMessageW(m_pWindow->GetHWND(), EM_SETPASSWORDCHAR, b ? m_cPasswordChar : 0, 0);
  Invalidate();
}

void CEditUI::SetPasswordChar(TCHAR c) {
  if (m_cPasswordChar == c) return;
  m_cPasswordChar = c;
  // Outside password mode the character is only stored, because sending it would mask plain text.
  if (m_pWindow && m_bPasswordMode) SendMessageW(m_pWindow->GetHWND(), EM_SETPASSWORDCHAR, c, 0);
  Invalidate();
}

// Init reads the style, so the change shows in the next native edit to open.
void CEditUI::SetNumberOnly(bool b) {
  if (b) m_iWindowStyls |= static_cast<int>(ES_NUMBER);
  else m_iWindowStyls &= ~static_cast<int>(ES_NUMBER);
}
bool CEditUI::IsNumberOnly() const { return (m_iWindowStyls & static_cast<int>(ES_NUMBER)) != 0; }
int CEditUI::GetWindowStyls() const { return m_iWindowStyls; }

LPCTSTR CEditUI::GetNormalImage() const { return m_sNormalImage; }
void CEditUI::SetNormalImage(LPCTSTR p) { SetShown(m_sNormalImage, p); }
LPCTSTR CEditUI::GetHotImage() const { return m_sHotImage; }
void CEditUI::SetHotImage(LPCTSTR p) { SetShown(m_sHotImage, p); }
LPCTSTR CEditUI::GetFocusedImage() const { return m_sFocusedImage; }
void CEditUI::SetFocusedImage(LPCTSTR p) { SetShown(m_sFocusedImage, p); }
LPCTSTR CEditUI::GetDisabledImage() const { return m_sDisabledImage; }
void CEditUI::SetDisabledImage(LPCTSTR p) { SetShown(m_sDisabledImage, p); }

// Without an open edit there is no selection and the call does nothing. From 0 to -1 selects
// everything.
void CEditUI::SetSel(long nStartChar, long nEndChar) {
  if (m_pWindow) SendMessageW(m_pWindow->GetHWND(), EM_SETSEL, static_cast<WPARAM>(nStartChar), nEndChar);
}

void CEditUI::SetSelAll() { SetSel(0, -1); }

void CEditUI::SetReplaceSel(LPCTSTR text) {
  // The 0 means the user cannot undo the replacement.
  if (m_pWindow) SendMessageW(m_pWindow->GetHWND(), EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text));
}

// The base class stores the new rectangle first, because PlacedPos computes from it.
void CEditUI::SetPos(RECT rc) {
  CControlUI::SetPos(rc);
  if (!m_pWindow || !m_pWindow->GetHWND()) return;
  RECT pos = m_pWindow->PlacedPos();
  SetWindowPos(m_pWindow->GetHWND(), nullptr, pos.left, pos.top, pos.right - pos.left, pos.bottom - pos.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void CEditUI::SetVisible(bool bVisible) {
  CControlUI::SetVisible(bVisible);
  // Taking the focus away makes the native edit lose the keyboard and close, so it does not stay
  // on screen over a hidden field.
  if (!IsVisible() && m_pWindow && m_pManager) m_pManager->SetFocus(nullptr);
}

void CEditUI::SetInternVisible(bool bVisible) {
  if (!IsVisible() && m_pWindow && m_pManager) m_pManager->SetFocus(nullptr);
  CControlUI::SetInternVisible(bVisible);
}

// With no fixed height the field is sized from its font: a font 16 high gives 22. The width stays
// the fixed one, even if that is 0.
SIZE CEditUI::EstimateSize(SIZE szAvailable) {
  if (m_cxyFixed.cy == 0 && m_pManager)
    return SIZE{m_cxyFixed.cx, m_pManager->GetFontInfo(m_iFont)->tm.tmHeight + 6};
  return CControlUI::EstimateSize(szAvailable);
}

// Shared field settings are tried first, then the names below, and the rest go to the label. An
// empty or null "passwordchar" falls back to an asterisk.
void CEditUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring_view n(pstrName ? pstrName : L"");
  if (SetFieldAttribute(n, pstrValue)) return;
  if (n == L"numberonly") SetNumberOnly(attr::ParseBool(pstrValue));
  else if (n == L"password") SetPasswordMode(attr::ParseBool(pstrValue));
  else if (n == L"passwordchar") SetPasswordChar(pstrValue && *pstrValue ? pstrValue[0] : L'*');
  else if (n == L"normalimage") SetNormalImage(pstrValue);
  else if (n == L"hotimage") SetHotImage(pstrValue);
  else if (n == L"focusedimage") SetFocusedImage(pstrValue);
  else if (n == L"disabledimage") SetDisabledImage(pstrValue);
  else CLabelUI::SetAttribute(pstrName, pstrValue);
}

// Disabled outranks focused, and focused outranks hot. A state whose image does not draw falls
// through to the next, so a disabled field without its own image ends at the normal one.
void CEditUI::PaintStatusImage(HDC hDC) {
  SyncFocusAndEnabled(m_uButtonState);
  auto draw = [&](CStdString& image) { return DrawStateImage(hDC, image); };
  if ((m_uButtonState & UISTATE_DISABLED) && draw(m_sDisabledImage)) return;
  if ((m_uButtonState & UISTATE_FOCUSED) && draw(m_sFocusedImage)) return;
  if ((m_uButtonState & UISTATE_HOT) && draw(m_sHotImage)) return;
  draw(m_sNormalImage);
}

void CEditUI::PaintText(HDC hDC) {
  if (m_sText.IsEmpty()) return;
  DrawFieldText(hDC, ShownText(), StateTextColor());
}

// The mask has the text's length: "abc" is shown as "***".
CStdString CEditUI::ShownText() const {
  if (!m_bPasswordMode) return m_sText;
  return std::wstring(static_cast<size_t>(m_sText.GetLength()), m_cPasswordChar);
}

// Uses the same padding as CalPos, so the painted text and the native edit share their left and
// right bounds.
void CEditUI::DrawFieldText(HDC hDC, LPCTSTR text, DWORD color) {
  RECT rc = internal::Deflate(m_rcItem, m_rcTextPadding);
  CRenderEngine::DrawText(hDC, m_pManager, rc, text, color, m_iFont, DT_SINGLELINE | m_uTextStyle);
}

}  // namespace DuiLib
