#include "kitext/edit_ex.h"

#include <algorithm>

#include "kitext/list_util.h"
#include "kitext/wnd_fram.h"
#include "platform/kit/native_edit.h"
#include "platform/kit/ui_manager.h"
#include "platform/kit/ui_notify.h"
#include "platform/kit/ui_render.h"

namespace DuiLib {

namespace {
bool UsesPopupEdit(CPaintManagerUI* pm) { return pm && (pm->IsLayered() || pm->IsUpdateTransparent()); }
}  // namespace

// ---------------------------------------------------------------- native edit

RECT CEditWndEx::CalPos() {
  RECT rc = listutil::Deflate(m_pOwner->GetPos(), m_pOwner->GetTextPadding());
  CPaintManagerUI* pm = m_pOwner->GetManager();
  int fontHeight = pm ? pm->GetFontInfo(m_pOwner->GetFont())->tm.tmHeight : 12;
  if (fontHeight < rc.bottom - rc.top) {
    rc.top += (rc.bottom - rc.top - fontHeight) / 2;
    rc.bottom = rc.top + fontHeight;
  }
  return rc;
}

void CEditWndEx::Init(CEditUIEx* pOwner) {
  m_pOwner = pOwner;
  CPaintManagerUI* pm = pOwner->GetManager();
  HWND parent = pm->GetPaintWindow();
  RECT rc = CalPos();
  DWORD style = WS_CHILD | ES_AUTOHSCROLL;
  if (UsesPopupEdit(pm)) {
    // A layered window shows none of its child windows: the edit pops up over it.
    style = WS_POPUP | WS_VISIBLE | ES_AUTOHSCROLL;
    RECT wr{};
    GetWindowRect(parent, &wr);
    OffsetRect(&rc, wr.left, wr.top);
  }
  if (pOwner->m_bPasswordMode) style |= ES_PASSWORD;
  Create(parent, nullptr, style, 0, rc);
  if (!m_hWnd) return;
  HFONT font = pm->GetFont(pOwner->GetFont());
  if (!font) font = pm->GetDefaultFontInfo()->hFont;
  SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  SendMessageW(m_hWnd, EM_LIMITTEXT, pOwner->m_uMaxChar, 0);
  if (pOwner->m_bPasswordMode) SendMessageW(m_hWnd, EM_SETPASSWORDCHAR, pOwner->m_cPasswordChar, 0);
  SetWindowTextW(m_hWnd, pOwner->GetText());
  SendMessageW(m_hWnd, EM_SETMODIFY, FALSE, 0);
  SendMessageW(m_hWnd, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(0, 0));
  EnableWindow(m_hWnd, pOwner->IsEnabled() ? TRUE : FALSE);
  SendMessageW(m_hWnd, EM_SETREADONLY, pOwner->m_bReadOnly ? TRUE : FALSE, 0);
  LONG_PTR winStyle = GetWindowLongPtrW(m_hWnd, GWL_STYLE);
  SetWindowLongPtrW(m_hWnd, GWL_STYLE, winStyle | pOwner->m_iWindowStyls);
  ::plat::ShowWindow(m_hWnd, SW_SHOWNOACTIVATE);
  ::plat::SetFocus(m_hWnd);
  m_bInit = true;
}

LPCTSTR CEditWndEx::GetWindowClassName() const { return L"EditWnd"; }
LPCTSTR CEditWndEx::GetSuperClassName() const { return WC_EDIT; }

void CEditWndEx::OnFinalMessage(HWND) {
  if (m_pOwner) {
    m_pOwner->Invalidate();
    m_pOwner->m_pWindow = nullptr;
  }
  if (m_hBkBrush) DeleteObject(m_hBkBrush);
  delete this;
}

LRESULT CEditWndEx::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_KILLFOCUS: {
      LRESULT r = CWindowWnd::HandleMessage(uMsg, wParam, lParam);
      if (m_pOwner && m_pOwner->GetManager())
        m_pOwner->GetManager()->SendNotify(m_pOwner, L"killfocus", UINOTIFY_EDIT_CHANGED);
      PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
      return r;
    }
    case OCM__BASE + WM_COMMAND: {
      WORD code = HIWORD(wParam);
      if (code == EN_CHANGE && m_bInit && m_pOwner) {
        int n = GetWindowTextLengthW(m_hWnd);
        std::wstring text(static_cast<size_t>(std::max(0, n)) + 1, L'\0');
        GetWindowTextW(m_hWnd, text.data(), n + 1);
        text.resize(static_cast<size_t>(std::max(0, n)));
        m_pOwner->m_sText = text;
        if (m_pOwner->GetManager())
          m_pOwner->GetManager()->SendNotify(m_pOwner, L"textchanged", UINOTIFY_EDIT_CHANGED);
      } else if (code == EN_UPDATE) {
        InvalidateRect(m_hWnd, nullptr, FALSE);
      }
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == static_cast<WPARAM>(VK_RETURN)) {
        if (m_pOwner && m_pOwner->GetManager())
          SendMessageW(m_pOwner->GetManager()->GetPaintWindow(), WM_HOTKEY, kHotKeyEnter, 0);
        return 0;
      }
      break;
    case OCM__BASE + WM_CTLCOLOREDIT:
    case OCM__BASE + WM_CTLCOLORSTATIC: {
      if (!m_pOwner || m_pOwner->m_dwEditBkColor == 0xFFFFFFFF) break;
      auto hdc = reinterpret_cast<HDC>(wParam);
      SetBkMode(hdc, TRANSPARENT);
      DWORD text = m_pOwner->m_dwEditTextColor;
      if (text == 0) text = m_pOwner->GetTextColor();
      if (text == 0 && m_pOwner->GetManager()) text = m_pOwner->GetManager()->GetDefaultFontColor();
      SetTextColor(hdc, listutil::ToColorRef(text));
      if (!m_hBkBrush) m_hBkBrush = CreateSolidBrush(listutil::ToColorRef(m_pOwner->m_dwEditBkColor));
      return reinterpret_cast<LRESULT>(m_hBkBrush);
    }
    default:
      break;
  }
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

// ---------------------------------------------------------------- control

CEditUIEx::CEditUIEx() {
  SetTextPadding(RECT{4, 3, 4, 3});
  SetBkColor(0xFFFFFFFF);
}

CEditUIEx::~CEditUIEx() {
  if (m_pWindow) {
    CEditWndEx* wnd = m_pWindow;
    m_pWindow = nullptr;
    wnd->Detach();
    DestroyWindow(wnd->GetHWND());
  }
}

LPCTSTR CEditUIEx::GetClass() const { return L"EditUIEx"; }

LPVOID CEditUIEx::GetInterface(LPCTSTR pstrName) {
  if (listutil::NameIs(pstrName, L"EditEx")) return static_cast<CEditUIEx*>(this);
  return CLabelUI::GetInterface(pstrName);
}

UINT CEditUIEx::GetControlFlags() const { return IsEnabled() ? (UIFLAG_TABSTOP | UIFLAG_SETCURSOR) : 0; }

HWND CEditUIEx::GetNativeWindow() const { return m_pWindow ? m_pWindow->GetHWND() : nullptr; }

void CEditUIEx::OpenNative() {
  if (m_pWindow || !m_pManager || !m_pManager->GetPaintWindow()) return;
  m_pWindow = new CEditWndEx;
  m_pWindow->Init(this);
  if (!m_pWindow->GetHWND()) {
    delete m_pWindow;
    m_pWindow = nullptr;
  }
}

void CEditUIEx::SelectAll() {
  if (!m_pWindow) return;
  int len = GetWindowTextLengthW(m_pWindow->GetHWND());
  SendMessageW(m_pWindow->GetHWND(), EM_SETSEL, 0, len > 0 ? len : 1);
}

void CEditUIEx::SetTipValue(LPCTSTR text) {
  m_sTipValue = text;
  Invalidate();
}
LPCTSTR CEditUIEx::GetTipValue() const { return m_sTipValue; }
void CEditUIEx::SetTipValueColor(LPCTSTR colour) {
  m_dwTipValueColor = attr::ToColor(colour);
  Invalidate();
}
DWORD CEditUIEx::GetTipValueColor() const { return m_dwTipValueColor; }
void CEditUIEx::SetNativeEditTextColor(LPCTSTR colour) { m_dwEditTextColor = attr::ToColor(colour); }
DWORD CEditUIEx::GetNativeEditTextColor() const { return m_dwEditTextColor; }
void CEditUIEx::SetNativeEditBkColor(DWORD c) { m_dwEditBkColor = c; }
DWORD CEditUIEx::GetNativeEditBkColor() const { return m_dwEditBkColor; }

void CEditUIEx::SetNumberOnly(bool b) {
  if (b) m_iWindowStyls |= static_cast<int>(ES_NUMBER);
  else m_iWindowStyls &= ~static_cast<int>(ES_NUMBER);
}
bool CEditUIEx::IsNumberOnly() const { return (m_iWindowStyls & static_cast<int>(ES_NUMBER)) != 0; }
int CEditUIEx::GetWindowStyls() const { return m_iWindowStyls; }

void CEditUIEx::SetPasswordMode(bool b) {
  if (m_bPasswordMode == b) return;
  m_bPasswordMode = b;
  if (m_pWindow) SendMessageW(m_pWindow->GetHWND(), EM_SETPASSWORDCHAR, b ? m_cPasswordChar : 0, 0);
  Invalidate();
}
bool CEditUIEx::IsPasswordMode() const { return m_bPasswordMode; }
void CEditUIEx::SetPasswordChar(TCHAR c) {
  if (m_cPasswordChar == c) return;
  m_cPasswordChar = c;
  if (m_pWindow && m_bPasswordMode) SendMessageW(m_pWindow->GetHWND(), EM_SETPASSWORDCHAR, c, 0);
  Invalidate();
}
TCHAR CEditUIEx::GetPasswordChar() const { return m_cPasswordChar; }
void CEditUIEx::SetReadOnly(bool b) {
  if (m_bReadOnly == b) return;
  m_bReadOnly = b;
  if (m_pWindow) SendMessageW(m_pWindow->GetHWND(), EM_SETREADONLY, b ? TRUE : FALSE, 0);
  Invalidate();
}
bool CEditUIEx::IsReadOnly() const { return m_bReadOnly; }
void CEditUIEx::SetMaxChar(UINT n) {
  m_uMaxChar = n;
  if (m_pWindow) SendMessageW(m_pWindow->GetHWND(), EM_LIMITTEXT, m_uMaxChar, 0);
}
UINT CEditUIEx::GetMaxChar() const { return m_uMaxChar; }

void CEditUIEx::SetNormalImage(LPCTSTR p) {
  m_sNormalImage = p;
  Invalidate();
}
LPCTSTR CEditUIEx::GetNormalImage() const { return m_sNormalImage; }
void CEditUIEx::SetHotImage(LPCTSTR p) {
  m_sHotImage = p;
  Invalidate();
}
LPCTSTR CEditUIEx::GetHotImage() const { return m_sHotImage; }
void CEditUIEx::SetFocusedImage(LPCTSTR p) {
  m_sFocusedImage = p;
  Invalidate();
}
LPCTSTR CEditUIEx::GetFocusedImage() const { return m_sFocusedImage; }
void CEditUIEx::SetDisabledImage(LPCTSTR p) {
  m_sDisabledImage = p;
  Invalidate();
}
LPCTSTR CEditUIEx::GetDisabledImage() const { return m_sDisabledImage; }

void CEditUIEx::SetSel(long start, long end) {
  if (m_pWindow) SendMessageW(m_pWindow->GetHWND(), EM_SETSEL, static_cast<WPARAM>(start), end);
}
void CEditUIEx::SetSelAll() { SetSel(0, -1); }
void CEditUIEx::SetReplaceSel(LPCTSTR text) {
  if (m_pWindow) SendMessageW(m_pWindow->GetHWND(), EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text));
}

void CEditUIEx::SetText(LPCTSTR pstrText) {
  m_sText = pstrText;
  if (m_pWindow) SetWindowTextW(m_pWindow->GetHWND(), m_sText);
  Invalidate();
}

void CEditUIEx::SetPos(RECT rc) {
  CControlUI::SetPos(rc);
  if (!m_pWindow || !m_pWindow->GetHWND()) return;
  RECT pos = m_pWindow->CalPos();
  if (UsesPopupEdit(m_pManager)) {
    RECT wr{};
    GetWindowRect(m_pManager->GetPaintWindow(), &wr);
    OffsetRect(&pos, wr.left, wr.top);
  }
  SetWindowPos(m_pWindow->GetHWND(), nullptr, pos.left, pos.top, pos.right - pos.left, pos.bottom - pos.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void CEditUIEx::SetVisible(bool bVisible) {
  CControlUI::SetVisible(bVisible);
  if (!IsVisible() && m_pWindow && m_pManager) m_pManager->SetFocus(nullptr);
}

void CEditUIEx::SetInternVisible(bool bVisible) {
  if (!IsVisible() && m_pWindow && m_pManager) m_pManager->SetFocus(nullptr);
  CControlUI::SetInternVisible(bVisible);
}

void CEditUIEx::SetEnabled(bool bEnable) {
  CControlUI::SetEnabled(bEnable);
  if (!IsEnabled()) m_uButtonState = 0;
}

void CEditUIEx::DoEvent(TEventUI& event) {
  if (!IsMouseEnabled() && listutil::IsMouse(event)) {
    if (m_pParent) m_pParent->DoEvent(event);
    else CLabelUI::DoEvent(event);
    return;
  }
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
      if (m_pWindow) return;
      break;
    case UIEVENT_SETFOCUS:
      if (IsEnabled() && !m_pWindow) {
        OpenNative();
        Invalidate();
      }
      break;
    case UIEVENT_KILLFOCUS:
      if (IsEnabled()) Invalidate();
      break;
    case UIEVENT_MOUSEMOVE:
    case UIEVENT_BUTTONUP:
    case UIEVENT_CONTEXTMENU:
      return;
    case UIEVENT_MOUSEENTER:
      if (IsEnabled()) {
        m_uButtonState |= UISTATE_HOT;
        Invalidate();
      }
      return;
    case UIEVENT_MOUSELEAVE:
      if (IsEnabled()) {
        m_uButtonState &= ~UISTATE_HOT;
        Invalidate();
      }
      return;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_RBUTTONDOWN:
    case UIEVENT_DBLCLICK:
      if (IsEnabled()) {
        if (m_pManager) m_pManager->ReleaseCapture();
        if (IsFocused() && !m_pWindow) {
          OpenNative();
          if (PtInRect(&m_rcItem, event.ptMouse)) SelectAll();
        } else if (m_pWindow) {
          SelectAll();
        }
      }
      return;
    default:
      break;
  }
  CLabelUI::DoEvent(event);
}

void CEditUIEx::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring_view n(pstrName ? pstrName : L"");
  if (n == L"readonly") SetReadOnly(attr::ParseBool(pstrValue));
  else if (n == L"numberonly") SetNumberOnly(attr::ParseBool(pstrValue));
  else if (n == L"password") SetPasswordMode(attr::ParseBool(pstrValue));
  else if (n == L"passwordchar") SetPasswordChar(pstrValue && *pstrValue ? pstrValue[0] : L'*');
  else if (n == L"maxchar") SetMaxChar(static_cast<UINT>(std::max(0, attr::ToInt(pstrValue))));
  else if (n == L"normalimage") SetNormalImage(pstrValue);
  else if (n == L"hotimage") SetHotImage(pstrValue);
  else if (n == L"focusedimage") SetFocusedImage(pstrValue);
  else if (n == L"disabledimage") SetDisabledImage(pstrValue);
  else if (n == L"tipvalue") SetTipValue(pstrValue);
  else if (n == L"tipvaluecolor") SetTipValueColor(pstrValue);
  else if (n == L"nativetextcolor") SetNativeEditTextColor(pstrValue);
  else if (n == L"nativebkcolor") SetNativeEditBkColor(attr::ToColor(pstrValue));
  else CLabelUI::SetAttribute(pstrName, pstrValue);
}

SIZE CEditUIEx::EstimateSize(SIZE szAvailable) {
  if (m_cxyFixed.cy == 0 && m_pManager)
    return SIZE{m_cxyFixed.cx, m_pManager->GetFontInfo(m_iFont)->tm.tmHeight + 6};
  return CControlUI::EstimateSize(szAvailable);
}

void CEditUIEx::PaintStatusImage(HDC hDC) {
  if (IsFocused()) m_uButtonState |= UISTATE_FOCUSED;
  else m_uButtonState &= ~UISTATE_FOCUSED;
  if (!IsEnabled()) m_uButtonState |= UISTATE_DISABLED;
  else m_uButtonState &= ~UISTATE_DISABLED;
  if ((m_uButtonState & UISTATE_DISABLED) && listutil::DrawOrForget(this, hDC, m_sDisabledImage)) return;
  if ((m_uButtonState & UISTATE_FOCUSED) && listutil::DrawOrForget(this, hDC, m_sFocusedImage)) return;
  if ((m_uButtonState & UISTATE_HOT) && listutil::DrawOrForget(this, hDC, m_sHotImage)) return;
  listutil::DrawOrForget(this, hDC, m_sNormalImage);
}

void CEditUIEx::PaintText(HDC hDC) {
  DWORD color = m_dwTextColor;
  if (color == 0 && m_pManager) color = m_pManager->GetDefaultFontColor();
  DWORD disabled = m_dwDisabledTextColor;
  if (disabled == 0 && m_pManager) disabled = m_pManager->GetDefaultDisabledColor();
  CStdString text;
  if (m_sText.IsEmpty() || m_sText == m_sTipValue) {
    text = m_sTipValue;
    color = m_dwTipValueColor;
  } else if (m_bPasswordMode) {
    text = std::wstring(static_cast<size_t>(m_sText.GetLength()), m_cPasswordChar);
  } else {
    text = m_sText;
  }
  if (text.IsEmpty()) return;
  if (!IsEnabled()) color = disabled;
  RECT rc = listutil::Deflate(m_rcItem, m_rcTextPadding);
  CRenderEngine::DrawText(hDC, m_pManager, rc, text, color, m_iFont, DT_SINGLELINE | m_uTextStyle);
}

}  // namespace DuiLib
