#include "platform/kit/ui_combo.h"

#include <algorithm>
#include <cwchar>

#include "platform/kit/ui_internal.h"
#include "platform/kit/ui_manager.h"
#include "platform/kit/ui_notify.h"
#include "platform/kit/ui_render.h"
#include "platform/kit/ui_scrollbar.h"

namespace DuiLib {

// ---------------------------------------------------------------- pop-up

void CComboWnd::Init(CComboUI* pOwner) {
  m_pOwner = pOwner;
  m_iOldSel = pOwner->GetCurSel();
  CPaintManagerUI* pm = pOwner->GetManager();
  SIZE box = pOwner->GetDropBoxSize();
  RECT rc = pOwner->GetPos();
  int width = box.cx > 0 ? box.cx : rc.right - rc.left;
  int height = 4;
  SIZE avail{width, box.cy};
  for (int i = 0; i < pOwner->GetCount(); ++i) {
    CControlUI* c = pOwner->GetItemAt(i);
    if (!c->IsVisible()) continue;
    height += c->EstimateSize(avail).cy;
  }
  height = std::min(height, static_cast<int>(box.cy));
  POINT topLeft{rc.left, rc.bottom};
  POINT above{rc.left, rc.top};
  HWND paint = pm->GetPaintWindow();
  ClientToScreen(paint, &topLeft);
  ClientToScreen(paint, &above);
  RECT popup{topLeft.x, topLeft.y, topLeft.x + width, topLeft.y + height};
  MONITORINFO mi;
  RECT work{};
  if (GetMonitorInfoW(MonitorFromWindow(paint, MONITOR_DEFAULTTOPRIMARY), &mi)) work = mi.rcWork;
  else SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  if (popup.bottom > work.bottom) popup = RECT{above.x, above.y - height, above.x + width, above.y};
  Create(paint, nullptr, WS_POPUP, WS_EX_TOOLWINDOW, popup);
  if (!m_hWnd) return;
  ::plat::ShowWindow(m_hWnd, SW_SHOW);
  HWND top = GetAncestor(paint, GA_ROOT);
  if (top) SendMessageW(top, WM_NCACTIVATE, TRUE, 0);
}

LPCTSTR CComboWnd::GetWindowClassName() const { return L"ComboWnd"; }

void CComboWnd::OnFinalMessage(HWND) {
  if (m_pOwner) {
    m_pOwner->m_pWindow = nullptr;
    m_pOwner->m_uButtonState &= ~UISTATE_PUSHED;
    m_pOwner->Invalidate();
  }
  delete this;
}

void CComboWnd::EnsureVisible(int iIndex) {
  if (!m_pLayout || !m_pOwner || m_pOwner->GetCurSel() < 0) return;
  CControlUI* item = m_pLayout->GetItemAt(iIndex);
  if (!item) return;
  RECT rcItem = item->GetPos();
  RECT rcList = m_pLayout->GetPos();
  CScrollBarUI* h = m_pLayout->GetHorizontalScrollBar();
  if (h && h->IsVisible()) rcList.bottom -= h->GetFixedHeight();
  int dy = 0;
  if (rcItem.top < rcList.top) dy = rcItem.top - rcList.top;
  if (rcItem.bottom > rcList.bottom) dy = rcItem.bottom - rcList.bottom;
  Scroll(0, dy);
}

void CComboWnd::Scroll(int dx, int dy) {
  if (!m_pLayout || (dx == 0 && dy == 0)) return;
  SIZE sz = m_pLayout->GetScrollPos();
  m_pLayout->SetScrollPos(SIZE{sz.cx + dx, sz.cy + dy});
}

LRESULT CComboWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CREATE: {
      CPaintManagerUI* ownerPm = m_pOwner->GetManager();
      m_pm.Init(m_hWnd);
      m_pm.CopyFontsFrom(ownerPm);
      m_pLayout = new CVerticalLayoutUI;
      m_pLayout->SetManager(&m_pm, nullptr, true);
      LPCTSTR def = ownerPm->GetDefaultAttributeList(L"VerticalLayout");
      if (def) m_pLayout->ApplyAttributeList(def);
      m_pLayout->SetInset(RECT{2, 2, 2, 2});
      m_pLayout->SetBkColor(0xFFFFFFFF);
      m_pLayout->SetBorderColor(0xFFC6C6C6);
      m_pLayout->SetBorderSize(1);
      m_pLayout->SetAutoDestroy(false);
      m_pLayout->EnableScrollBar();
      m_pLayout->ApplyAttributeList(m_pOwner->GetDropBoxAttributeList());
      for (int i = 0; i < m_pOwner->GetCount(); ++i) m_pLayout->Add(m_pOwner->GetItemAt(i));
      m_pm.AttachDialog(m_pLayout);
      return 0;
    }
    case WM_CLOSE:
      // The items go home before the window goes.
      m_pOwner->SetManager(m_pOwner->GetManager(), m_pOwner->GetParent(), false);
      m_pOwner->SetPos(m_pOwner->GetPos());
      m_pOwner->SetFocus();
      break;
    case WM_LBUTTONUP: {
      POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      CControlUI* c = m_pm.FindControl(pt);
      if (c && std::wcscmp(c->GetClass(), L"ScrollBarUI") != 0) PostMessageW(m_hWnd, WM_KILLFOCUS, 0, 0);
      break;
    }
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_ESCAPE:
          m_pOwner->SelectItem(m_iOldSel, true);
          EnsureVisible(m_iOldSel);
          PostMessageW(m_hWnd, WM_KILLFOCUS, 0, 0);
          return 0;
        case VK_RETURN:
          PostMessageW(m_hWnd, WM_KILLFOCUS, 0, 0);
          return 0;
        default: {
          TEventUI event;
          event.Type = UIEVENT_KEYDOWN;
          event.chKey = static_cast<TCHAR>(wParam);
          event.wParam = wParam;
          event.lParam = lParam;
          event.dwTimestamp = GetTickCount();
          m_pOwner->DoEvent(event);
          EnsureVisible(m_pOwner->GetCurSel());
          return 0;
        }
      }
    case WM_MOUSEWHEEL: {
      int delta = GET_WHEEL_DELTA_WPARAM(wParam);
      if (m_pLayout) {
        if (delta < 0) m_pLayout->LineDown();
        else m_pLayout->LineUp();
      }
      return 0;
    }
    case WM_KILLFOCUS:
      if (m_hWnd != reinterpret_cast<HWND>(wParam)) PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
      break;
    default:
      break;
  }
  LRESULT lRes = 0;
  if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

// ---------------------------------------------------------------- combo

CComboUI::CComboUI() {
  m_bMouseChildEnabled = false;  // items are hit in the pop-up, not here
  m_ListInfo.uTextStyle = DT_VCENTER | DT_SINGLELINE;
}

LPCTSTR CComboUI::GetClass() const { return L"ComboUI"; }

LPVOID CComboUI::GetInterface(LPCTSTR pstrName) {
  if (internal::NameIs(pstrName, L"Combo")) return static_cast<CComboUI*>(this);
  if (internal::NameIs(pstrName, L"IListOwner")) return static_cast<IListOwnerUI*>(this);
  return CContainerUI::GetInterface(pstrName);
}

UINT CComboUI::GetControlFlags() const { return IsEnabled() ? UIFLAG_TABSTOP : 0; }

void CComboUI::DoInit() {}

CStdString CComboUI::GetText() const {
  if (m_iCurSel < 0) return CStdString();
  CControlUI* c = GetItemAt(m_iCurSel);
  return c ? c->GetText() : CStdString();
}

void CComboUI::SetEnabled(bool bEnable) {
  CContainerUI::SetEnabled(bEnable);
  if (!IsEnabled()) m_uButtonState = 0;
}

CStdString CComboUI::GetDropBoxAttributeList() { return m_sDropBoxAttributes; }
void CComboUI::SetDropBoxAttributeList(LPCTSTR p) { m_sDropBoxAttributes = p; }
SIZE CComboUI::GetDropBoxSize() const { return m_szDropBox; }
void CComboUI::SetDropBoxSize(SIZE sz) { m_szDropBox = sz; }

int CComboUI::GetCurSel() const { return m_iCurSel; }

bool CComboUI::SelectItem(int iIndex, bool bTakeFocus) {
  if (iIndex == m_iCurSel) return true;
  int old = m_iCurSel;
  if (m_iCurSel >= 0) {
    IListItemUI* item = internal::AsItem(GetItemAt(m_iCurSel));
    if (!item) return false;
    item->Select(false);
    m_iCurSel = -1;
  }
  if (iIndex < 0 || GetCount() == 0) return false;
  if (iIndex >= GetCount()) iIndex = GetCount() - 1;
  CControlUI* c = GetItemAt(iIndex);
  if (!c || !c->IsVisible() || !c->IsEnabled()) return false;
  IListItemUI* item = internal::AsItem(c);
  if (!item) return false;
  m_iCurSel = iIndex;
  if (m_pWindow || bTakeFocus) c->SetFocus();
  item->Select(true);
  if (m_pManager) m_pManager->SendNotify(this, L"itemselect", UINOTIFY_ITEMSELECT_COMBO, static_cast<WPARAM>(m_iCurSel), old);
  Invalidate();
  return true;
}

TListInfoUI* CComboUI::GetListInfo() { return &m_ListInfo; }

bool CComboUI::SetItemIndex(CControlUI* pControl, int iIndex) {
  int old = GetItemIndex(pControl);
  if (old < 0 || !CContainerUI::SetItemIndex(pControl, iIndex)) return false;
  for (int i = std::min(old, iIndex); i <= std::max(old, iIndex); ++i) {
    IListItemUI* item = internal::AsItem(GetItemAt(i));
    if (item) item->SetIndex(i);
  }
  if (m_iCurSel == old) m_iCurSel = iIndex;
  else if (m_iCurSel > old && m_iCurSel <= iIndex) --m_iCurSel;
  else if (m_iCurSel < old && m_iCurSel >= iIndex) ++m_iCurSel;
  return true;
}

bool CComboUI::Add(CControlUI* pControl) {
  IListItemUI* item = internal::AsItem(pControl);
  if (item) {
    item->SetOwner(this);
    item->SetIndex(GetCount());
  }
  if (!CContainerUI::Add(pControl)) return false;
  // An item the layout marked selected is the combo's selection.
  if (item && item->IsSelected()) {
    if (m_iCurSel >= 0 && internal::AsItem(GetItemAt(m_iCurSel))) internal::AsItem(GetItemAt(m_iCurSel))->Select(false);
    m_iCurSel = GetCount() - 1;
  }
  return true;
}

bool CComboUI::AddAt(CControlUI* pControl, int iIndex) {
  if (!CContainerUI::AddAt(pControl, iIndex)) return false;
  IListItemUI* item = internal::AsItem(pControl);
  if (item) {
    item->SetOwner(this);
    item->SetIndex(iIndex);
  }
  for (int i = iIndex + 1; i < GetCount(); ++i) {
    IListItemUI* next = internal::AsItem(GetItemAt(i));
    if (next) next->SetIndex(i);
  }
  if (m_iCurSel >= iIndex) ++m_iCurSel;
  return true;
}

bool CComboUI::Remove(CControlUI* pControl) {
  int i = GetItemIndex(pControl);
  return i >= 0 && RemoveAt(i);
}

bool CComboUI::RemoveAt(int iIndex) {
  if (!CContainerUI::RemoveAt(iIndex)) return false;
  for (int i = iIndex; i < GetCount(); ++i) {
    IListItemUI* item = internal::AsItem(GetItemAt(i));
    if (item) item->SetIndex(i);
  }
  if (iIndex == m_iCurSel && m_iCurSel >= 0) {
    int sel = m_iCurSel;
    m_iCurSel = -1;
    SelectItem(FindSelectable(sel, false));
  } else if (iIndex < m_iCurSel) {
    --m_iCurSel;
  }
  return true;
}

void CComboUI::RemoveAll() {
  m_iCurSel = -1;
  CContainerUI::RemoveAll();
}

bool CComboUI::Activate() {
  if (!CControlUI::Activate()) return false;
  if (m_pWindow) return true;
  m_pWindow = new CComboWnd;
  m_pWindow->Init(this);
  if (!m_pWindow->GetHWND()) {
    delete m_pWindow;
    m_pWindow = nullptr;
    return false;
  }
  if (m_pManager) m_pManager->SendNotify(this, L"dropdown", UINOTIFY_DROPDOWN);
  Invalidate();
  return true;
}

RECT CComboUI::GetTextPadding() const { return m_rcTextPadding; }
void CComboUI::SetTextPadding(RECT rc) {
  m_rcTextPadding = rc;
  Invalidate();
}
LPCTSTR CComboUI::GetNormalImage() const { return m_sNormalImage; }
void CComboUI::SetNormalImage(LPCTSTR p) {
  m_sNormalImage = p;
  Invalidate();
}
LPCTSTR CComboUI::GetHotImage() const { return m_sHotImage; }
void CComboUI::SetHotImage(LPCTSTR p) {
  m_sHotImage = p;
  Invalidate();
}
LPCTSTR CComboUI::GetPushedImage() const { return m_sPushedImage; }
void CComboUI::SetPushedImage(LPCTSTR p) {
  m_sPushedImage = p;
  Invalidate();
}
LPCTSTR CComboUI::GetFocusedImage() const { return m_sFocusedImage; }
void CComboUI::SetFocusedImage(LPCTSTR p) {
  m_sFocusedImage = p;
  Invalidate();
}
LPCTSTR CComboUI::GetDisabledImage() const { return m_sDisabledImage; }
void CComboUI::SetDisabledImage(LPCTSTR p) {
  m_sDisabledImage = p;
  Invalidate();
}

void CComboUI::SetItemFont(int index) { m_ListInfo.nFont = index; }
void CComboUI::SetItemTextStyle(UINT u) { m_ListInfo.uTextStyle = u; }
RECT CComboUI::GetItemTextPadding() const { return m_ListInfo.rcTextPadding; }
void CComboUI::SetItemTextPadding(RECT rc) { m_ListInfo.rcTextPadding = rc; }
DWORD CComboUI::GetItemTextColor() const { return m_ListInfo.dwTextColor; }
void CComboUI::SetItemTextColor(DWORD c) { m_ListInfo.dwTextColor = c; }
DWORD CComboUI::GetItemBkColor() const { return m_ListInfo.dwBkColor; }
void CComboUI::SetItemBkColor(DWORD c) { m_ListInfo.dwBkColor = c; }
LPCTSTR CComboUI::GetItemBkImage() const { return m_ListInfo.sBkImage; }
void CComboUI::SetItemBkImage(LPCTSTR p) { m_ListInfo.sBkImage = p; }
bool CComboUI::IsAlternateBk() const { return m_ListInfo.bAlternateBk; }
void CComboUI::SetAlternateBk(bool b) { m_ListInfo.bAlternateBk = b; }
DWORD CComboUI::GetSelectedItemTextColor() const { return m_ListInfo.dwSelectedTextColor; }
void CComboUI::SetSelectedItemTextColor(DWORD c) { m_ListInfo.dwSelectedTextColor = c; }
DWORD CComboUI::GetSelectedItemBkColor() const { return m_ListInfo.dwSelectedBkColor; }
void CComboUI::SetSelectedItemBkColor(DWORD c) { m_ListInfo.dwSelectedBkColor = c; }
LPCTSTR CComboUI::GetSelectedItemImage() const { return m_ListInfo.sSelectedImage; }
void CComboUI::SetSelectedItemImage(LPCTSTR p) { m_ListInfo.sSelectedImage = p; }
DWORD CComboUI::GetHotItemTextColor() const { return m_ListInfo.dwHotTextColor; }
void CComboUI::SetHotItemTextColor(DWORD c) { m_ListInfo.dwHotTextColor = c; }
DWORD CComboUI::GetHotItemBkColor() const { return m_ListInfo.dwHotBkColor; }
void CComboUI::SetHotItemBkColor(DWORD c) { m_ListInfo.dwHotBkColor = c; }
LPCTSTR CComboUI::GetHotItemImage() const { return m_ListInfo.sHotImage; }
void CComboUI::SetHotItemImage(LPCTSTR p) { m_ListInfo.sHotImage = p; }
DWORD CComboUI::GetDisabledItemTextColor() const { return m_ListInfo.dwDisabledTextColor; }
void CComboUI::SetDisabledItemTextColor(DWORD c) { m_ListInfo.dwDisabledTextColor = c; }
DWORD CComboUI::GetDisabledItemBkColor() const { return m_ListInfo.dwDisabledBkColor; }
void CComboUI::SetDisabledItemBkColor(DWORD c) { m_ListInfo.dwDisabledBkColor = c; }
LPCTSTR CComboUI::GetDisabledItemImage() const { return m_ListInfo.sDisabledImage; }
void CComboUI::SetDisabledItemImage(LPCTSTR p) { m_ListInfo.sDisabledImage = p; }
DWORD CComboUI::GetItemLineColor() const { return m_ListInfo.dwLineColor; }
void CComboUI::SetItemLineColor(DWORD c) { m_ListInfo.dwLineColor = c; }
bool CComboUI::IsItemShowHtml() { return m_ListInfo.bShowHtml; }
void CComboUI::SetItemShowHtml(bool b) {
  if (m_ListInfo.bShowHtml == b) return;
  m_ListInfo.bShowHtml = b;
  Invalidate();
}

SIZE CComboUI::EstimateSize(SIZE szAvailable) {
  if (m_cxyFixed.cy == 0 && m_pManager)
    return SIZE{m_cxyFixed.cx, m_pManager->GetDefaultFontInfo()->tm.tmHeight + 12};
  return CControlUI::EstimateSize(szAvailable);
}

void CComboUI::SetPos(RECT rc) { CControlUI::SetPos(rc); }

void CComboUI::DoEvent(TEventUI& event) {
  if (!IsMouseEnabled() && internal::IsMouse(event)) {
    if (m_pParent) m_pParent->DoEvent(event);
    else CContainerUI::DoEvent(event);
    return;
  }
  switch (event.Type) {
    case UIEVENT_SETFOCUS:
    case UIEVENT_KILLFOCUS:
      Invalidate();
      break;
    case UIEVENT_BUTTONDOWN:
      if (IsEnabled()) {
        Activate();
        m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
      }
      return;
    case UIEVENT_BUTTONUP:
      if (m_uButtonState & UISTATE_CAPTURED) {
        m_uButtonState &= ~UISTATE_CAPTURED;
        Invalidate();
      }
      return;
    case UIEVENT_MOUSEMOVE:
      return;
    case UIEVENT_KEYDOWN:
      switch (event.chKey) {
        case VK_F4: Activate(); return;
        case VK_UP: SelectItem(FindSelectable(m_iCurSel - 1, false)); return;
        case VK_DOWN: SelectItem(FindSelectable(m_iCurSel + 1, true)); return;
        case VK_PRIOR: SelectItem(FindSelectable(m_iCurSel - 1, false)); return;
        case VK_NEXT: SelectItem(FindSelectable(m_iCurSel + 1, true)); return;
        case VK_HOME: SelectItem(FindSelectable(0, true)); return;
        case VK_END: SelectItem(FindSelectable(GetCount() - 1, false)); return;
        default: break;
      }
      break;
    case UIEVENT_SCROLLWHEEL: {
      bool down = LOWORD(event.wParam) == SB_LINEDOWN;
      SelectItem(FindSelectable(m_iCurSel + (down ? 1 : -1), down));
      return;
    }
    case UIEVENT_CONTEXTMENU:
      return;
    case UIEVENT_MOUSEENTER:
      if (PtInRect(&m_rcItem, event.ptMouse) && IsEnabled() && !(m_uButtonState & UISTATE_HOT)) {
        m_uButtonState |= UISTATE_HOT;
        Invalidate();
      }
      return;
    case UIEVENT_MOUSELEAVE:
      if (m_uButtonState & UISTATE_HOT) {
        m_uButtonState &= ~UISTATE_HOT;
        Invalidate();
      }
      return;
    default:
      break;
  }
  CControlUI::DoEvent(event);
}

void CComboUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring_view n(pstrName ? pstrName : L"");
  if (n == L"textpadding") SetTextPadding(attr::ToRect(pstrValue));
  else if (n == L"normalimage") SetNormalImage(pstrValue);
  else if (n == L"hotimage") SetHotImage(pstrValue);
  else if (n == L"pushedimage") SetPushedImage(pstrValue);
  else if (n == L"focusedimage") SetFocusedImage(pstrValue);
  else if (n == L"disabledimage") SetDisabledImage(pstrValue);
  else if (n == L"dropbox") SetDropBoxAttributeList(pstrValue);
  else if (n == L"dropboxsize") SetDropBoxSize(attr::ToSize(pstrValue));
  else if (n == L"itemfont") m_ListInfo.nFont = attr::ToInt(pstrValue);
  else if (n == L"itemalign") {
    if (internal::Has(pstrValue, L"left")) m_ListInfo.uTextStyle &= ~(DT_CENTER | DT_RIGHT);
    if (internal::Has(pstrValue, L"center")) m_ListInfo.uTextStyle = (m_ListInfo.uTextStyle & ~DT_RIGHT) | DT_CENTER;
    if (internal::Has(pstrValue, L"right")) m_ListInfo.uTextStyle = (m_ListInfo.uTextStyle & ~DT_CENTER) | DT_RIGHT;
  } else if (n == L"itemendellipsis") {
    if (attr::ParseBool(pstrValue)) m_ListInfo.uTextStyle |= DT_END_ELLIPSIS;
    else m_ListInfo.uTextStyle &= ~DT_END_ELLIPSIS;
  } else if (n == L"itemtextpadding") SetItemTextPadding(attr::ToRect(pstrValue));
  else if (n == L"itemtextcolor") SetItemTextColor(attr::ToColor(pstrValue));
  else if (n == L"itembkcolor") SetItemBkColor(attr::ToColor(pstrValue));
  else if (n == L"itembkimage") SetItemBkImage(pstrValue);
  else if (n == L"itemaltbk") SetAlternateBk(attr::ParseBool(pstrValue));
  else if (n == L"itemselectedtextcolor") SetSelectedItemTextColor(attr::ToColor(pstrValue));
  else if (n == L"itemselectedbkcolor") SetSelectedItemBkColor(attr::ToColor(pstrValue));
  else if (n == L"itemselectedimage") SetSelectedItemImage(pstrValue);
  else if (n == L"itemhottextcolor") SetHotItemTextColor(attr::ToColor(pstrValue));
  else if (n == L"itemhotbkcolor") SetHotItemBkColor(attr::ToColor(pstrValue));
  else if (n == L"itemhotimage") SetHotItemImage(pstrValue);
  else if (n == L"itemdisabledtextcolor") SetDisabledItemTextColor(attr::ToColor(pstrValue));
  else if (n == L"itemdisabledbkcolor") SetDisabledItemBkColor(attr::ToColor(pstrValue));
  else if (n == L"itemdisabledimage") SetDisabledItemImage(pstrValue);
  else if (n == L"itemlinecolor") SetItemLineColor(attr::ToColor(pstrValue));
  else if (n == L"itemshowhtml") SetItemShowHtml(attr::ParseBool(pstrValue));
  else CContainerUI::SetAttribute(pstrName, pstrValue);
}

void CComboUI::DoPaint(HDC hDC, const RECT& rcPaint) { CControlUI::DoPaint(hDC, rcPaint); }

void CComboUI::PaintStatusImage(HDC hDC) {
  SyncFocusAndEnabled(m_uButtonState);
  auto draw = [&](CStdString& image) { return DrawStateImage(hDC, image); };
  if ((m_uButtonState & UISTATE_DISABLED) && draw(m_sDisabledImage)) return;
  if ((m_uButtonState & UISTATE_PUSHED) && draw(m_sPushedImage)) return;
  if ((m_uButtonState & UISTATE_HOT) && draw(m_sHotImage)) return;
  if ((m_uButtonState & UISTATE_FOCUSED) && draw(m_sFocusedImage)) return;
  draw(m_sNormalImage);
}

void CComboUI::PaintText(HDC hDC) {
  RECT rc = m_rcItem;
  rc.left += m_rcTextPadding.left;
  rc.right -= m_rcTextPadding.right;
  rc.top += m_rcTextPadding.top;
  rc.bottom -= m_rcTextPadding.bottom;
  if (m_iCurSel < 0) return;
  CControlUI* c = GetItemAt(m_iCurSel);
  if (!c) return;
  if (c->GetInterface(L"ListLabelElement") || c->GetInterface(L"ListElement")) {
    DWORD color = IsEnabled() ? m_ListInfo.dwTextColor : m_ListInfo.dwDisabledTextColor;
    if (m_ListInfo.bShowHtml) {
      int links = 0;
      CRenderEngine::DrawHtmlText(hDC, m_pManager, rc, c->GetText(), color, nullptr, nullptr, links,
                                  DT_SINGLELINE | m_ListInfo.uTextStyle, m_ListInfo.nFont);
    } else {
      CRenderEngine::DrawText(hDC, m_pManager, rc, c->GetText(), color, m_ListInfo.nFont,
                              DT_SINGLELINE | m_ListInfo.uTextStyle);
    }
    return;
  }
  // Any other item paints itself in the face and goes back to its place.
  RECT old = c->GetPos();
  c->SetPos(rc);
  c->DoPaint(hDC, rc);
  c->SetPos(old);
}

}  // namespace DuiLib
