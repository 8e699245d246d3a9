#include "platform/kit/ui_edit.h"

#include <algorithm>
#include <cwchar>

#include "platform/kit/native_edit.h"
#include "platform/kit/ui_internal.h"
#include "platform/kit/ui_manager.h"
#include "platform/kit/ui_notify.h"
#include "platform/kit/ui_render.h"

namespace DuiLib {

using namespace internal;

namespace {

COLORREF ToColorRef(DWORD argb) { return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF); }
}  // namespace

CEditWnd::CEditWnd() = default;

RECT CEditWnd::CalPos() {
  RECT pos = m_pOwner->GetPos();
  RECT pad = m_pOwner->GetTextPadding();
  RECT rc{pos.left + pad.left, pos.top + pad.top, pos.right - pad.right, pos.bottom - pad.bottom};
  CPaintManagerUI* pm = m_pOwner->GetManager();
  int fontHeight = pm ? pm->GetFontInfo(m_pOwner->GetFont())->tm.tmHeight : 12;
  if (fontHeight < rc.bottom - rc.top) {
    rc.top += (rc.bottom - rc.top - fontHeight) / 2;
    rc.bottom = rc.top + fontHeight;
  }
  return rc;
}

void CEditWnd::Init(CEditUI* pOwner) {
  m_pOwner = pOwner;
  CPaintManagerUI* pm = pOwner->GetManager();
  RECT rc = CalPos();
  DWORD style = WS_CHILD | ES_AUTOHSCROLL;
  HWND parent = pm->GetPaintWindow();
  if (pm->IsLayered() || pm->IsUpdateTransparent()) {
    // A layered window draws nothing of its children: the edit pops up over it.
    style = WS_POPUP | WS_VISIBLE | ES_AUTOHSCROLL;
    RECT wr{};
    GetWindowRect(parent, &wr);
    OffsetRect(&rc, wr.left, wr.top);
  }
  if (m_pOwner->IsPasswordMode()) style |= ES_PASSWORD;
  style |= static_cast<DWORD>(m_pOwner->GetWindowStyls());
  Create(parent, nullptr, style, 0, rc);
  if (!m_hWnd) return;
  HFONT font = pm->GetFont(m_pOwner->GetFont());
  SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  SendMessageW(m_hWnd, EM_LIMITTEXT, m_pOwner->GetMaxChar(), 0);
  if (m_pOwner->IsPasswordMode()) SendMessageW(m_hWnd, EM_SETPASSWORDCHAR, m_pOwner->GetPasswordChar(), 0);
  SetWindowTextW(m_hWnd, m_pOwner->GetText());
  SendMessageW(m_hWnd, EM_SETMODIFY, FALSE, 0);
  SendMessageW(m_hWnd, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(0, 0));
  EnableWindow(m_hWnd, m_pOwner->IsEnabled() ? TRUE : FALSE);
  SendMessageW(m_hWnd, EM_SETREADONLY, m_pOwner->IsReadOnly() ? TRUE : FALSE, 0);
  ::plat::ShowWindow(m_hWnd, SW_SHOWNOACTIVATE);
  ::plat::SetFocus(m_hWnd);
  m_bInit = true;
}

LPCTSTR CEditWnd::GetWindowClassName() const { return L"EditWnd"; }
LPCTSTR CEditWnd::GetSuperClassName() const { return WC_EDIT; }

void CEditWnd::OnFinalMessage(HWND) {
  if (m_pOwner) {
    m_pOwner->Invalidate();
    m_pOwner->m_pWindow = nullptr;
  }
  if (m_hBkBrush) DeleteObject(m_hBkBrush);
  delete this;
}

LRESULT CEditWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_KILLFOCUS: {
      LRESULT r = CWindowWnd::HandleMessage(uMsg, wParam, lParam);
      if (m_pOwner && m_pOwner->GetManager())
        m_pOwner->GetManager()->SendNotify(m_pOwner, L"killfocus", UINOTIFY_KILLFOCUS);
      PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
      return r;
    }
    case OCM__BASE + WM_COMMAND: {
      WORD code = HIWORD(wParam);
      if (code == EN_CHANGE && m_bInit && m_pOwner) {
        int n = GetWindowTextLengthW(m_hWnd);
        std::wstring text(static_cast<size_t>(n) + 1, L'\0');
        GetWindowTextW(m_hWnd, text.data(), n + 1);
        text.resize(static_cast<size_t>(n));
        m_pOwner->m_sText = text;
        if (m_pOwner->GetManager())
          m_pOwner->GetManager()->SendNotify(m_pOwner, L"textchanged", UINOTIFY_TEXTCHANGED);
      } else if (code == EN_UPDATE) {
        InvalidateRect(m_hWnd, nullptr, FALSE);
      }
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == static_cast<WPARAM>(VK_RETURN) && m_pOwner && m_pOwner->GetManager()) {
        m_pOwner->GetManager()->SendNotify(m_pOwner, L"return", UINOTIFY_RETURN);
        return 0;
      }
      break;
    case OCM__BASE + WM_CTLCOLOREDIT:
    case OCM__BASE + WM_CTLCOLORSTATIC: {
      if (!m_pOwner || m_pOwner->GetNativeEditBkColor() == 0xFFFFFFFF) break;
      auto hdc = reinterpret_cast<HDC>(wParam);
      SetBkMode(hdc, TRANSPARENT);
      DWORD text = m_pOwner->GetTextColor();
      if (text == 0 && m_pOwner->GetManager()) text = m_pOwner->GetManager()->GetDefaultFontColor();
      SetTextColor(hdc, ToColorRef(text));
      if (!m_hBkBrush) m_hBkBrush = CreateSolidBrush(ToColorRef(m_pOwner->GetNativeEditBkColor()));
      return reinterpret_cast<LRESULT>(m_hBkBrush);
    }
    default:
      break;
  }
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

CEditUI::CEditUI() {
  SetTextPadding(RECT{4, 3, 4, 3});
  SetBkColor(0xFFFFFFFF);
}

LPCTSTR CEditUI::GetClass() const { return L"EditUI"; }

LPVOID CEditUI::GetInterface(LPCTSTR pstrName) {
  if (internal::NameIs(pstrName, L"Edit")) return static_cast<CEditUI*>(this);
  return CLabelUI::GetInterface(pstrName);
}

UINT CEditUI::GetControlFlags() const { return IsEnabled() ? (UIFLAG_TABSTOP | UIFLAG_SETCURSOR) : 0; }

HWND CEditUI::GetNativeWindow() const { return m_pWindow ? m_pWindow->GetHWND() : nullptr; }

void CEditUI::OpenNative() {
  if (m_pWindow || !m_pManager || !m_pManager->GetPaintWindow()) return;
  m_pWindow = new CEditWnd;
  m_pWindow->Init(this);
  if (!m_pWindow->GetHWND()) {
    delete m_pWindow;
    m_pWindow = nullptr;
    return;
  }
  Invalidate();
}

void CEditUI::DoEvent(TEventUI& event) {
  if (!IsMouseEnabled() && internal::IsMouse(event)) {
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
      if (IsEnabled()) {
        if (!m_pWindow) OpenNative();
        Invalidate();
      }
      break;
    case UIEVENT_KILLFOCUS:
      if (IsEnabled()) Invalidate();
      break;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
    case UIEVENT_RBUTTONDOWN:
      if (IsEnabled()) {
        if (m_pManager) m_pManager->ReleaseCapture();
        if (IsFocused() && !m_pWindow) OpenNative();
        if (m_pWindow) {
          // Clicks inside put the caret where they land.
          POINT pt = event.ptMouse;
          RECT rc = m_pWindow->CalPos();
          if (PtInRect(&rc, pt)) {
            LPARAM lp = MakePointLParam(pt.x - rc.left, pt.y - rc.top);
            SendMessageW(m_pWindow->GetHWND(), event.Type == UIEVENT_DBLCLICK ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN,
                         MK_LBUTTON, lp);
            SendMessageW(m_pWindow->GetHWND(), WM_LBUTTONUP, 0, lp);
          }
        }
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

void CEditUI::SetText(LPCTSTR pstrText) {
  m_sText = pstrText;
  if (m_pWindow) SetWindowTextW(m_pWindow->GetHWND(), m_sText);
  Invalidate();
}

void CEditUI::SetMaxChar(UINT uMax) {
  m_uMaxChar = uMax;
  if (m_pWindow) SendMessageW(m_pWindow->GetHWND(), EM_LIMITTEXT, m_uMaxChar, 0);
}
UINT CEditUI::GetMaxChar() { return m_uMaxChar; }

void CEditUI::SetReadOnly(bool b) {
  if (m_bReadOnly == b) return;
  m_bReadOnly = b;
  if (m_pWindow) SendMessageW(m_pWindow->GetHWND(), EM_SETREADONLY, b ? TRUE : FALSE, 0);
  Invalidate();
}
bool CEditUI::IsReadOnly() const { return m_bReadOnly; }

void CEditUI::SetPasswordMode(bool b) {
  if (m_bPasswordMode == b) return;
  m_bPasswordMode = b;
  if (m_pWindow) SendMessageW(m_pWindow->GetHWND(), EM_SETPASSWORDCHAR, b ? m_cPasswordChar : 0, 0);
  Invalidate();
}
bool CEditUI::IsPasswordMode() const { return m_bPasswordMode; }

void CEditUI::SetPasswordChar(TCHAR c) {
  if (m_cPasswordChar == c) return;
  m_cPasswordChar = c;
  if (m_pWindow && m_bPasswordMode) SendMessageW(m_pWindow->GetHWND(), EM_SETPASSWORDCHAR, c, 0);
  Invalidate();
}
TCHAR CEditUI::GetPasswordChar() const { return m_cPasswordChar; }

void CEditUI::SetNumberOnly(bool b) {
  if (b) m_iWindowStyls |= static_cast<int>(ES_NUMBER);
  else m_iWindowStyls &= ~static_cast<int>(ES_NUMBER);
}
bool CEditUI::IsNumberOnly() const { return (m_iWindowStyls & static_cast<int>(ES_NUMBER)) != 0; }
int CEditUI::GetWindowStyls() const { return m_iWindowStyls; }

LPCTSTR CEditUI::GetNormalImage() { return m_sNormalImage; }
void CEditUI::SetNormalImage(LPCTSTR p) {
  m_sNormalImage = p;
  Invalidate();
}
LPCTSTR CEditUI::GetHotImage() { return m_sHotImage; }
void CEditUI::SetHotImage(LPCTSTR p) {
  m_sHotImage = p;
  Invalidate();
}
LPCTSTR CEditUI::GetFocusedImage() { return m_sFocusedImage; }
void CEditUI::SetFocusedImage(LPCTSTR p) {
  m_sFocusedImage = p;
  Invalidate();
}
LPCTSTR CEditUI::GetDisabledImage() { return m_sDisabledImage; }
void CEditUI::SetDisabledImage(LPCTSTR p) {
  m_sDisabledImage = p;
  Invalidate();
}
void CEditUI::SetNativeEditBkColor(DWORD c) { m_dwEditbkColor = c; }
DWORD CEditUI::GetNativeEditBkColor() const { return m_dwEditbkColor; }

void CEditUI::SetSel(long nStartChar, long nEndChar) {
  if (m_pWindow) SendMessageW(m_pWindow->GetHWND(), EM_SETSEL, static_cast<WPARAM>(nStartChar), nEndChar);
}

void CEditUI::SetSelAll() { SetSel(0, -1); }

void CEditUI::SetReplaceSel(LPCTSTR text) {
  if (m_pWindow) SendMessageW(m_pWindow->GetHWND(), EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text));
}

void CEditUI::SetPos(RECT rc) {
  CControlUI::SetPos(rc);
  if (!m_pWindow || !m_pWindow->GetHWND()) return;
  RECT pos = m_pWindow->CalPos();
  if (m_pManager && (m_pManager->IsLayered() || m_pManager->IsUpdateTransparent())) {
    RECT wr{};
    GetWindowRect(m_pManager->GetPaintWindow(), &wr);
    OffsetRect(&pos, wr.left, wr.top);
  }
  SetWindowPos(m_pWindow->GetHWND(), nullptr, pos.left, pos.top, pos.right - pos.left, pos.bottom - pos.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void CEditUI::SetVisible(bool bVisible) {
  CControlUI::SetVisible(bVisible);
  if (!IsVisible() && m_pWindow && m_pManager) m_pManager->SetFocus(nullptr);
}

void CEditUI::SetInternVisible(bool bVisible) {
  if (!IsVisible() && m_pWindow && m_pManager) m_pManager->SetFocus(nullptr);
  CControlUI::SetInternVisible(bVisible);
}

SIZE CEditUI::EstimateSize(SIZE szAvailable) {
  if (m_cxyFixed.cy == 0 && m_pManager)
    return SIZE{m_cxyFixed.cx, m_pManager->GetFontInfo(m_iFont)->tm.tmHeight + 6};
  return CControlUI::EstimateSize(szAvailable);
}

void CEditUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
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
  else if (n == L"nativebkcolor") SetNativeEditBkColor(attr::ToColor(pstrValue));
  else CLabelUI::SetAttribute(pstrName, pstrValue);
}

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
  DWORD color = m_dwTextColor;
  if (color == 0 && m_pManager) color = m_pManager->GetDefaultFontColor();
  DWORD disabled = m_dwDisabledTextColor;
  if (disabled == 0 && m_pManager) disabled = m_pManager->GetDefaultDisabledColor();
  CStdString text = m_sText;
  if (m_bPasswordMode) text = std::wstring(static_cast<size_t>(m_sText.GetLength()), m_cPasswordChar);
  RECT rc = m_rcItem;
  rc.left += m_rcTextPadding.left;
  rc.right -= m_rcTextPadding.right;
  rc.top += m_rcTextPadding.top;
  rc.bottom -= m_rcTextPadding.bottom;
  CRenderEngine::DrawText(hDC, m_pManager, rc, text, IsEnabled() ? color : disabled, m_iFont,
                          DT_SINGLELINE | m_uTextStyle);
}

}  // namespace DuiLib
