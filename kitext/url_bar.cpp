#include "kitext/url_bar.h"

#include <algorithm>
#include <cwchar>

#include "kitext/list_util.h"
#include "kitext/small_controls.h"
#include "platform/kit/ui_notify.h"
#include "platform/kit/ui_render.h"
#include "platform/kit/ui_scrollbar.h"

namespace DuiLib {

// ---------------------------------------------------------------- pop-up

void CComboWndEx::Init(CURLBar* pOwner) {
  m_pOwner = pOwner;
  m_iOldSel = pOwner->GetCurSel();
  CPaintManagerUI* pm = pOwner->GetManager();
  HWND paint = pm ? pm->GetPaintWindow() : nullptr;
  if (!paint) return;
  SIZE box = pOwner->GetDropBoxSize();
  RECT bar = pOwner->GetPos();
  int width = box.cx > 0 ? box.cx : bar.right - bar.left;
  int height = 4;
  for (int i = pOwner->GetHidenItems() - 1; i >= 0; --i) {
    CControlUI* c = pOwner->GetItemAt(i);
    if (c && c->IsVisible()) height += c->EstimateSize(SIZE{width, box.cy}).cy;
  }
  height = std::min(height, static_cast<int>(box.cy));
  POINT below{bar.left, bar.bottom};
  POINT above{bar.left, bar.top};
  ClientToScreen(paint, &below);
  ClientToScreen(paint, &above);
  RECT popup{below.x, below.y, below.x + width, below.y + height};
  MONITORINFO mi;
  RECT work{};
  if (GetMonitorInfoW(MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY), &mi)) work = mi.rcWork;
  else SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  if (popup.bottom > work.bottom) popup = RECT{above.x, above.y - height, above.x + width, above.y};
  Create(paint, nullptr, WS_POPUP, WS_EX_TOOLWINDOW, popup);
  if (!m_hWnd) return;
  m_pm.CopyFontsFrom(pm);
  RECT client{};
  GetClientRect(m_hWnd, &client);
  if (m_pLayout) m_pLayout->SetPos(client);
  ::plat::ShowWindow(m_hWnd, SW_SHOW);
  // The main window keeps its active caption while the pop-up is up.
  if (HWND top = GetAncestor(m_hWnd, GA_ROOTOWNER)) SendMessageW(top, WM_NCACTIVATE, TRUE, 0);
}

LPCTSTR CComboWndEx::GetWindowClassName() const { return L"ComboWndEx"; }

void CComboWndEx::EnsureVisible(int iIndex) {
  if (!m_pLayout || !m_pOwner || m_pOwner->GetCurSel() < 0) return;
  int row = m_pOwner->GetHidenItems() - 1 - iIndex;
  if (iIndex < 0 || row < 0 || row >= m_pLayout->GetCount()) return;
  CControlUI* item = m_pLayout->GetItemAt(row);
  if (!item) return;
  RECT rcItem = item->GetPos();
  RECT rcList = m_pLayout->GetPos();
  CScrollBarUI* h = m_pLayout->GetHorizontalScrollBar();
  if (h && h->IsVisible()) rcList.bottom -= h->GetFixedHeight();
  if (rcItem.top < rcList.top) Scroll(0, rcItem.top - rcList.top);
  else if (rcItem.bottom > rcList.bottom) Scroll(0, rcItem.bottom - rcList.bottom);
}

void CComboWndEx::Scroll(int dx, int dy) {
  if (!m_pLayout || (dx == 0 && dy == 0)) return;
  SIZE sz = m_pLayout->GetScrollPos();
  m_pLayout->SetScrollPos(SIZE{sz.cx + dx, sz.cy + dy});
}

LRESULT CComboWndEx::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CREATE: {
      CPaintManagerUI* ownerPm = m_pOwner->GetManager();
      m_pm.Init(m_hWnd);
      m_pm.CopyFontsFrom(ownerPm);
      m_pLayout = new CVerticalLayoutUI;
      m_pLayout->SetManager(&m_pm, nullptr, true);
      m_pLayout->SetInset(RECT{2, 2, 2, 2});
      m_pLayout->SetBkColor(0xFFFFFFFF);
      m_pLayout->SetBorderColor(0xFF85E4FF);
      m_pLayout->SetBorderSize(1);
      m_pLayout->SetAutoDestroy(false);
      m_pLayout->EnableScrollBar();
      if (LPCTSTR def = ownerPm->GetDefaultAttributeList(L"Combo_DropDown")) m_pLayout->ApplyAttributeList(def);
      m_pLayout->ApplyAttributeList(m_pOwner->GetDropBoxAttributeList());
      for (int i = m_pOwner->GetHidenItems() - 1; i >= 0; --i)
        if (CControlUI* c = m_pOwner->GetItemAt(i)) m_pLayout->Add(c);
      m_pm.AttachDialog(m_pLayout);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      CControlUI* c = m_pm.FindControl(pt);
      if (c && std::wcscmp(c->GetClass(), L"ScrollBarUI") != 0) PostMessageW(m_hWnd, WM_KILLFOCUS, 0, 0);
      break;
    }
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_ESCAPE:
          m_pOwner->SelectItem(m_iOldSel, false);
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
    case WM_MOUSEWHEEL:
      if (m_pLayout) {
        if (GET_WHEEL_DELTA_WPARAM(wParam) < 0) m_pLayout->LineDown();
        else m_pLayout->LineUp();
      }
      return 0;
    case WM_KILLFOCUS:
      if (m_hWnd != reinterpret_cast<HWND>(wParam)) PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
      break;
    case WM_CLOSE:
      // The levels go home before the window goes.
      m_pOwner->SetManager(m_pOwner->GetManager(), m_pOwner->GetParent(), false);
      m_pOwner->SetPos(m_pOwner->GetPos());
      m_pOwner->SetFocus();
      break;
    default:
      break;
  }
  LRESULT lRes = 0;
  if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void CComboWndEx::OnFinalMessage(HWND) {
  m_pm.DetachRoot();
  delete m_pLayout;
  m_pLayout = nullptr;
  if (m_pOwner) {
    m_pOwner->m_pWindow = nullptr;
    m_pOwner->m_uButtonState &= ~UISTATE_PUSHED;
    m_pOwner->Invalidate();
  }
  delete this;
}

// ---------------------------------------------------------------- bar

CURLBar::CURLBar() = default;

CURLBar::~CURLBar() {
  if (m_pWindow) {
    m_pWindow->GetManager().DetachRoot();
    m_pWindow = nullptr;
  }
}

LPCTSTR CURLBar::GetClass() const { return L"URLBar"; }

LPVOID CURLBar::GetInterface(LPCTSTR pstrName) {
  if (listutil::NameIs(pstrName, L"URLBar")) return static_cast<CURLBar*>(this);
  if (listutil::NameIs(pstrName, L"IListOwner")) return static_cast<IListOwnerUI*>(this);
  return CHorizontalLayoutUI::GetInterface(pstrName);
}

UINT CURLBar::GetControlFlags() const { return UIFLAG_TABSTOP; }

CURLElement* CURLBar::LevelAt(int index) const {
  CControlUI* c = index >= 0 ? GetItemAt(index) : nullptr;
  return c ? static_cast<CURLElement*>(c->GetInterface(L"URLElment")) : nullptr;
}

bool CURLBar::AddItem(CStdString text) {
  auto* level = new CURLElement;
  level->SetText(text);
  level->SetOwner(this);
  level->SetFixedHeight(m_nItemHeight);
  level->SetIndex(GetCount());
  if (CContainerUI::Add(level)) return true;
  delete level;
  return false;
}

int CURLBar::GetItemNeedLen(int index) {
  CURLElement* level = LevelAt(index);
  return level ? level->GetControlNeedLen() : 0;
}

void CURLBar::SetItemNeedLen(int index, int len) {
  if (CURLElement* level = LevelAt(index)) level->SetControlNeedLen(len);
}

int CURLBar::GetHidenItems() const { return m_nHidden; }

void CURLBar::CalHideItems() {
  const int n = GetCount();
  if (n <= 1) {
    if (n == 1) GetItemNeedLen(0);
    m_nHidden = 0;
    m_bHasHidden = false;
    return;
  }
  const int width = m_rcItem.right - m_rcItem.left;
  int free = width - GetItemNeedLen(n - 1);
  int kept = free;
  int overflow = -1;
  for (int i = n - 2; i >= 0; --i) {
    int need = GetItemNeedLen(i);
    if (free <= 0 || free - need <= 0 || free - need - m_nArrowWidth <= 0) {
      overflow = i;
      break;
    }
    free -= need + m_nArrowWidth;
    SetItemNeedLen(i, need + m_nArrowWidth);
    kept = free;
  }
  if (overflow < 0) {
    m_nHidden = 0;
    m_bHasHidden = false;
    return;
  }
  m_bHasHidden = true;
  m_nHidden = overflow + 1;
  if (m_nHidden == n - 2) return;
  // The drop button needs its room: a remainder narrower than it hides one more.
  if (kept >= 0 && kept < m_nDropBtnWidth) ++m_nHidden;
  for (int i = 0; i < m_nHidden; ++i) GetItemNeedLen(i);
}

void CURLBar::SetPos(RECT rc) {
  CControlUI::SetPos(rc);
  CalHideItems();
  for (int i = 0; i < m_nHidden && i < GetCount(); ++i) GetItemAt(i)->SetPos(RECT{0, 0, 0, 0});
  RECT inner = InnerRect();
  m_rcDropBtn = RECT{inner.left, inner.top, inner.left, inner.bottom};
  if (m_items.IsEmpty()) {
    ProcessScrollBar(inner, 0, 0);
    return;
  }
  if (m_bHasHidden) {
    m_rcDropBtn.right = inner.left + m_nDropBtnWidth + m_rcPadding.left;
    int h = inner.bottom - inner.top;
    if (m_szDropBtn.cy > 0 && m_szDropBtn.cy < h) {
      m_rcDropBtn.top = inner.top + (h - m_szDropBtn.cy) / 2;
      m_rcDropBtn.bottom = m_rcDropBtn.top + m_szDropBtn.cy;
    }
  }
  const int first = m_nHidden;
  SIZE available{inner.right - inner.left - (m_bHasHidden ? m_nDropBtnWidth : 0), inner.bottom - inner.top};
  int adjustables = 0, fixedWidth = 0, estimated = 0;
  for (int i = first; i < m_items.GetSize(); ++i) {
    CControlUI* c = ItemAt(i);
    if (!c->IsVisible() || c->IsFloat()) continue;
    SIZE sz = c->EstimateSize(available);
    if (sz.cx == 0) ++adjustables;
    else fixedWidth += listutil::Clamp(sz.cx, c->GetMinWidth(), c->GetMaxWidth());
    RECT pad = c->GetPadding();
    fixedWidth += pad.left + pad.right;
    ++estimated;
  }
  if (estimated > 1) fixedWidth += (estimated - 1) * m_iChildPadding;
  int share = adjustables > 0 ? std::max(0, (static_cast<int>(available.cx) - fixedWidth) / adjustables) : 0;
  int x = inner.left + (m_bHasHidden ? m_nDropBtnWidth : 0);
  int seen = 0;
  for (int i = first; i < m_items.GetSize(); ++i) {
    CControlUI* c = ItemAt(i);
    if (!c->IsVisible()) continue;
    if (c->IsFloat()) {
      SetFloatPos(i);
      continue;
    }
    RECT pad = c->GetPadding();
    SIZE sz = c->EstimateSize(available);
    int cx = sz.cx;
    if (cx == 0) {
      cx = share;
      // The last stretching level takes what rounding left over.
      if (++seen == adjustables)
        cx = std::max(0, static_cast<int>(available.cx) - fixedWidth - share * (adjustables - 1));
    }
    cx = listutil::Clamp(cx, c->GetMinWidth(), c->GetMaxWidth());
    int cy = c->GetFixedHeight();
    if (cy == 0) cy = std::max(0, static_cast<int>(inner.bottom - inner.top - pad.top - pad.bottom));
    cy = listutil::Clamp(cy, c->GetMinHeight(), c->GetMaxHeight());
    RECT rcChild{x + pad.left, inner.top + pad.top, x + pad.left + cx, inner.top + pad.top + cy};
    RECT clipped{};
    if (!IntersectRect(&clipped, &rcChild, &m_rcItem))
      clipped = RECT{rcChild.left, rcChild.top, rcChild.left, rcChild.top};
    c->SetPos(clipped);
    x += cx + pad.left + pad.right + m_iChildPadding;
  }
  ProcessScrollBar(inner, 0, 0);
}

CStdString CURLBar::GetText() const {
  CControlUI* c = m_iCurSel >= 0 ? GetItemAt(m_iCurSel) : nullptr;
  return c ? c->GetText() : CStdString();
}

TListInfoUI* CURLBar::GetListInfo() { return &m_ListInfo; }
int CURLBar::GetCurSel() const { return m_iCurSel; }

bool CURLBar::SelectItem(int iIndex, bool bTakeFocus) {
  if (iIndex == m_iCurSel) return true;
  const int old = m_iCurSel;
  if (m_iCurSel >= 0) {
    CControlUI* c = GetItemAt(m_iCurSel);
    if (!c) return false;
    if (IListItemUI* item = listutil::AsItem(c)) item->Select(false, true);
    m_iCurSel = -1;
  }
  if (iIndex < 0 || GetCount() == 0) return false;
  if (iIndex >= GetCount()) iIndex = GetCount() - 1;
  CControlUI* c = GetItemAt(iIndex);
  if (!c || !c->IsVisible() || !c->IsEnabled() || !listutil::AsItem(c)) return false;
  m_iCurSel = iIndex;
  if (m_pWindow && bTakeFocus) c->SetFocus();
  if (m_pManager)
    m_pManager->SendNotify(this, L"itemselect", UINOTIFY_ITEMSELECT_COMBO, static_cast<WPARAM>(m_iCurSel), old);
  return true;
}

void CURLBar::SetTextPadding(RECT rc) {
  m_rcTextPadding = rc;
  Invalidate();
}
RECT CURLBar::GetTextPadding() const { return m_rcTextPadding; }
void CURLBar::SetItemTextPadding(RECT rc) {
  m_ListInfo.rcTextPadding = rc;
  Invalidate();
}
RECT CURLBar::GetItemTextPadding() const { return m_ListInfo.rcTextPadding; }
void CURLBar::SetDropBoxSize(SIZE sz) { m_szDropBox = sz; }
SIZE CURLBar::GetDropBoxSize() const { return m_szDropBox; }
void CURLBar::SetDropBtnSize(SIZE sz) {
  m_szDropBtn = sz;
  m_nDropBtnWidth = sz.cx;
}
SIZE CURLBar::GetDropBtnSize() const { return m_szDropBtn; }
void CURLBar::SetArrowBtnSize(SIZE sz) { m_szArrow = sz; }
SIZE CURLBar::GetArrowBtnSize() const { return m_szArrow; }
void CURLBar::SetArrowBtnNormalImage(LPCTSTR image) { m_sArrowImage = image; }
LPCTSTR CURLBar::GetArrowBtnNormalImage() const { return m_sArrowImage; }
void CURLBar::SetDropBoxAttributeList(LPCTSTR list) { m_sDropBoxAttributes = list; }
CStdString CURLBar::GetDropBoxAttributeList() const { return m_sDropBoxAttributes; }

void CURLBar::SetItemHeight(int h) {
  if (h <= 0) return;
  m_nItemHeight = h;
  for (int i = 0; i < GetCount(); ++i) GetItemAt(i)->SetFixedHeight(h);
}
int CURLBar::GetItemHeight() const { return m_nItemHeight; }

void CURLBar::SetNormalImage(LPCTSTR p) {
  m_sNormalImage = p;
  Invalidate();
}
LPCTSTR CURLBar::GetNormalImage() const { return m_sNormalImage; }
void CURLBar::SetHotImage(LPCTSTR p) {
  m_sHotImage = p;
  Invalidate();
}
LPCTSTR CURLBar::GetHotImage() const { return m_sHotImage; }
void CURLBar::SetPushedImage(LPCTSTR p) {
  m_sPushedImage = p;
  Invalidate();
}
LPCTSTR CURLBar::GetPushedImage() const { return m_sPushedImage; }
void CURLBar::SetFocusedImage(LPCTSTR p) {
  m_sFocusedImage = p;
  Invalidate();
}
LPCTSTR CURLBar::GetFocusedImage() const { return m_sFocusedImage; }
void CURLBar::SetDisabledImage(LPCTSTR p) {
  m_sDisabledImage = p;
  Invalidate();
}
LPCTSTR CURLBar::GetDisabledImage() const { return m_sDisabledImage; }

void CURLBar::SetItemFont(int index) { m_ListInfo.nFont = index; }
void CURLBar::SetItemTextColor(DWORD c) {
  m_ListInfo.dwTextColor = c;
  Invalidate();
}
DWORD CURLBar::GetItemTextColor() const { return m_ListInfo.dwTextColor; }
void CURLBar::SetItemTextStyle(UINT style) {
  m_ListInfo.uTextStyle = style;
  Invalidate();
}
UINT CURLBar::GetItemTextStyle() const { return m_ListInfo.uTextStyle; }
void CURLBar::SetItemShowHtml(bool b) {
  if (m_ListInfo.bShowHtml == b) return;
  m_ListInfo.bShowHtml = b;
  Invalidate();
}
bool CURLBar::IsItemShowHtml() const { return m_ListInfo.bShowHtml; }
void CURLBar::SetItemBkColor(DWORD c) { m_ListInfo.dwBkColor = c; }
DWORD CURLBar::GetItemBkColor() const { return m_ListInfo.dwBkColor; }
void CURLBar::SetItemBkImage(LPCTSTR p) { m_ListInfo.sBkImage = p; }
LPCTSTR CURLBar::GetItemBkImage() const { return m_ListInfo.sBkImage; }
void CURLBar::SetAlternateBk(bool b) { m_ListInfo.bAlternateBk = b; }
bool CURLBar::IsAlternateBk() const { return m_ListInfo.bAlternateBk; }
void CURLBar::SetSelectedItemTextColor(DWORD c) { m_ListInfo.dwSelectedTextColor = c; }
DWORD CURLBar::GetSelectedItemTextColor() const { return m_ListInfo.dwSelectedTextColor; }
void CURLBar::SetSelectedItemBkColor(DWORD c) { m_ListInfo.dwSelectedBkColor = c; }
DWORD CURLBar::GetSelectedItemBkColor() const { return m_ListInfo.dwSelectedBkColor; }
void CURLBar::SetSelectedItemImage(LPCTSTR p) { m_ListInfo.sSelectedImage = p; }
LPCTSTR CURLBar::GetSelectedItemImage() const { return m_ListInfo.sSelectedImage; }
void CURLBar::SetHotItemTextColor(DWORD c) { m_ListInfo.dwHotTextColor = c; }
DWORD CURLBar::GetHotItemTextColor() const { return m_ListInfo.dwHotTextColor; }
void CURLBar::SetHotItemBkColor(DWORD c) { m_ListInfo.dwHotBkColor = c; }
DWORD CURLBar::GetHotItemBkColor() const { return m_ListInfo.dwHotBkColor; }
void CURLBar::SetHotItemImage(LPCTSTR p) { m_ListInfo.sHotImage = p; }
LPCTSTR CURLBar::GetHotItemImage() const { return m_ListInfo.sHotImage; }
void CURLBar::SetDisabledItemTextColor(DWORD c) { m_ListInfo.dwDisabledTextColor = c; }
DWORD CURLBar::GetDisabledItemTextColor() const { return m_ListInfo.dwDisabledTextColor; }
void CURLBar::SetDisabledItemBkColor(DWORD c) { m_ListInfo.dwDisabledBkColor = c; }
DWORD CURLBar::GetDisabledItemBkColor() const { return m_ListInfo.dwDisabledBkColor; }
void CURLBar::SetDisabledItemImage(LPCTSTR p) { m_ListInfo.sDisabledImage = p; }
LPCTSTR CURLBar::GetDisabledItemImage() const { return m_ListInfo.sDisabledImage; }
void CURLBar::SetItemLineColor(DWORD c) { m_ListInfo.dwLineColor = c; }
DWORD CURLBar::GetItemLineColor() const { return m_ListInfo.dwLineColor; }

bool CURLBar::Activate() {
  if (!CControlUI::Activate()) return false;
  if (m_pWindow) return true;
  m_pWindow = new CComboWndEx;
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

void CURLBar::SetEnabled(bool bEnable) {
  CContainerUI::SetEnabled(bEnable);
  if (!IsEnabled()) m_uButtonState = 0;
}

void CURLBar::DoEvent(TEventUI& event) {
  if (!IsMouseEnabled() && listutil::IsMouse(event)) {
    if (m_pParent) m_pParent->DoEvent(event);
    else CContainerUI::DoEvent(event);
    return;
  }
  switch (event.Type) {
    case UIEVENT_SETFOCUS:
    case UIEVENT_KILLFOCUS:
      CControlUI::DoEvent(event);
      return;
    case UIEVENT_BUTTONDOWN:
      if (IsEnabled() && m_bHasHidden && PtInRect(&m_rcDropBtn, event.ptMouse)) {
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
    case UIEVENT_CONTEXTMENU:
      return;
    case UIEVENT_KEYDOWN:
      switch (event.chKey) {
        case VK_F4: Activate(); return;
        case VK_UP:
        case VK_PRIOR: SelectItem(FindSelectable(m_iCurSel - 1, false), false); return;
        case VK_DOWN:
        case VK_NEXT: SelectItem(FindSelectable(m_iCurSel + 1, true), false); return;
        case VK_HOME: SelectItem(FindSelectable(0, true), false); return;
        case VK_END: SelectItem(FindSelectable(GetCount() - 1, false), false); return;
        default: break;
      }
      break;
    case UIEVENT_SCROLLWHEEL:
      if (LOWORD(event.wParam) == SB_LINEDOWN) LineDown();
      else LineUp();
      return;
    case UIEVENT_MOUSEENTER:
      if (PtInRect(&m_rcItem, event.ptMouse)) {
        m_uButtonState |= UISTATE_HOT;
        Invalidate();
      }
      return;
    case UIEVENT_MOUSELEAVE:
      m_uButtonState &= ~UISTATE_HOT;
      Invalidate();
      return;
    default:
      break;
  }
  CControlUI::DoEvent(event);
}

void CURLBar::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring_view n(pstrName ? pstrName : L"");
  UINT& style = m_ListInfo.uTextStyle;
  if (n == L"textpadding") SetTextPadding(attr::ToRect(pstrValue));
  else if (n == L"dropboxsize") SetDropBoxSize(attr::ToSize(pstrValue));
  else if (n == L"arrowbtnsize") SetArrowBtnSize(attr::ToSize(pstrValue));
  else if (n == L"dropbtnsize") SetDropBtnSize(attr::ToSize(pstrValue));
  else if (n == L"arrow_normalimage") SetArrowBtnNormalImage(pstrValue);
  else if (n == L"arrow_width") m_nArrowWidth = attr::ToInt(pstrValue);
  else if (n == L"itemheight") SetItemHeight(attr::ToInt(pstrValue));
  else if (n == L"normalimage") SetNormalImage(pstrValue);
  else if (n == L"hotimage") SetHotImage(pstrValue);
  else if (n == L"pushedimage") SetPushedImage(pstrValue);
  else if (n == L"focusedimage") SetFocusedImage(pstrValue);
  else if (n == L"disabledimage") SetDisabledImage(pstrValue);
  else if (n == L"dropbox") SetDropBoxAttributeList(pstrValue);
  else if (n == L"itemfont") m_ListInfo.nFont = attr::ToInt(pstrValue);
  else if (n == L"itemalign") {
    if (listutil::Has(pstrValue, L"left")) style &= ~(DT_CENTER | DT_RIGHT);
    if (listutil::Has(pstrValue, L"center")) style = (style & ~DT_RIGHT) | DT_CENTER;
    if (listutil::Has(pstrValue, L"right")) style = (style & ~DT_CENTER) | DT_RIGHT;
    if (listutil::Has(pstrValue, L"top")) style &= ~(DT_VCENTER | DT_BOTTOM);
    if (listutil::Has(pstrValue, L"bottom")) style = (style & ~DT_VCENTER) | DT_BOTTOM;
  } else if (n == L"itemendellipsis") {
    style = listutil::ApplyEllipsis(style, attr::ParseBool(pstrValue), DT_END_ELLIPSIS, DT_PATH_ELLIPSIS);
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

SIZE CURLBar::EstimateSize(SIZE szAvailable) {
  if (m_cxyFixed.cy == 0 && m_pManager)
    return SIZE{m_cxyFixed.cx, m_pManager->GetDefaultFontInfo()->tm.tmHeight + 12};
  return CControlUI::EstimateSize(szAvailable);
}

void CURLBar::DoPaint(HDC hDC, const RECT& rcPaint) {
  if (!IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem)) return;
  CRenderClip clip;
  CRenderClip::GenerateClip(hDC, m_rcPaint, clip);
  CControlUI::DoPaint(hDC, rcPaint);
  RECT rcTemp;
  for (int i = m_nHidden; i < m_items.GetSize(); ++i) {
    CControlUI* c = ItemAt(i);
    if (!c->IsVisible() || c->IsFloat()) continue;
    const RECT& pos = c->GetPos();
    if (!IntersectRect(&rcTemp, &rcPaint, &pos)) continue;
    c->DoPaint(hDC, rcPaint);
  }
}

void CURLBar::PaintStatusImage(HDC hDC) {
  if (m_dwBackColor != 0) CRenderEngine::DrawColor(hDC, m_rcItem, GetAdjustColor(m_dwBackColor));
  listutil::DrawOrForget(this, hDC, m_sBkImage);
  if (!m_bHasHidden) return;
  if (IsFocused()) m_uButtonState |= UISTATE_FOCUSED;
  else m_uButtonState &= ~UISTATE_FOCUSED;
  if (!IsEnabled()) m_uButtonState |= UISTATE_DISABLED;
  else m_uButtonState &= ~UISTATE_DISABLED;
  CStdString* chosen = nullptr;
  if (m_uButtonState & UISTATE_DISABLED) chosen = &m_sDisabledImage;
  else if (m_uButtonState & UISTATE_PUSHED) chosen = &m_sPushedImage;
  else if (m_uButtonState & UISTATE_HOT) chosen = &m_sHotImage;
  else if (m_uButtonState & UISTATE_FOCUSED) chosen = &m_sFocusedImage;
  auto draw = [&](CStdString& image) {
    if (image.IsEmpty()) return false;
    if (CRenderEngine::DrawImageString(hDC, m_pManager, m_rcDropBtn, m_rcPaint, image)) return true;
    image.Empty();
    return false;
  };
  if (chosen && draw(*chosen)) return;
  draw(m_sNormalImage);
}

void CURLBar::PaintText(HDC) {}

bool CURLBar::SetItemIndex(CControlUI* pControl, int iIndex) {
  int old = GetItemIndex(pControl);
  if (old < 0 || !CContainerUI::SetItemIndex(pControl, iIndex)) return false;
  for (int i = std::min(old, iIndex); i <= std::max(old, iIndex); ++i)
    if (IListItemUI* item = listutil::AsItem(GetItemAt(i))) item->SetIndex(i);
  if (m_iCurSel == old) m_iCurSel = iIndex;
  else if (m_iCurSel > old && m_iCurSel <= iIndex) --m_iCurSel;
  else if (m_iCurSel < old && m_iCurSel >= iIndex) ++m_iCurSel;
  return true;
}

bool CURLBar::Add(CControlUI* pControl) {
  if (IListItemUI* item = listutil::AsItem(pControl)) {
    item->SetOwner(this);
    item->SetIndex(GetCount());
    pControl->SetFixedHeight(m_nItemHeight);
  }
  return CContainerUI::Add(pControl);
}

bool CURLBar::AddAt(CControlUI* pControl, int iIndex) {
  if (!CContainerUI::AddAt(pControl, iIndex)) return false;
  if (IListItemUI* item = listutil::AsItem(pControl)) {
    item->SetOwner(this);
    item->SetIndex(iIndex);
  }
  for (int i = iIndex + 1; i < GetCount(); ++i)
    if (IListItemUI* item = listutil::AsItem(GetItemAt(i))) item->SetIndex(i);
  if (m_iCurSel >= iIndex) ++m_iCurSel;
  return true;
}

bool CURLBar::Remove(CControlUI* pControl) {
  int i = GetItemIndex(pControl);
  return i >= 0 && RemoveAt(i);
}

bool CURLBar::RemoveAt(int iIndex) {
  if (!CContainerUI::RemoveAt(iIndex)) return false;
  for (int i = iIndex; i < GetCount(); ++i)
    if (IListItemUI* item = listutil::AsItem(GetItemAt(i))) item->SetIndex(i);
  if (iIndex == m_iCurSel && m_iCurSel >= 0) {
    int sel = m_iCurSel;
    m_iCurSel = -1;
    SelectItem(FindSelectable(sel, false), false);
  } else if (iIndex < m_iCurSel) {
    --m_iCurSel;
  }
  return true;
}

void CURLBar::RemoveAll() {
  m_iCurSel = -1;
  CContainerUI::RemoveAll();
}

// ---------------------------------------------------------------- level

CURLElement::CURLElement() = default;

LPCTSTR CURLElement::GetClass() const { return L"URLBar"; }

LPVOID CURLElement::GetInterface(LPCTSTR pstrName) {
  if (listutil::NameIs(pstrName, L"URLElment")) return static_cast<CURLElement*>(this);
  if (listutil::NameIs(pstrName, L"ListItem")) return static_cast<IListItemUI*>(this);
  return CButtonUI::GetInterface(pstrName);
}

UINT CURLElement::GetControlFlags() const { return UIFLAG_TABSTOP; }

int CURLElement::GetIndex() const { return m_iIndex; }
void CURLElement::SetIndex(int iIndex) { m_iIndex = iIndex; }
CURLBar* CURLElement::GetOwner() { return m_pOwner; }

void CURLElement::SetOwner(CControlUI* pOwner) {
  m_pOwner = pOwner ? static_cast<CURLBar*>(pOwner->GetInterface(L"URLBar")) : nullptr;
}

bool CURLElement::IsSelected() const { return m_bSelected; }

bool CURLElement::Select(bool bSelect, bool bInvalidate) {
  if (!IsEnabled()) return false;
  if (m_bSelected != bSelect) {
    m_bSelected = bSelect;
    if (bInvalidate) Invalidate();
  }
  return true;
}

bool CURLElement::IsExpanded() const { return false; }
bool CURLElement::Expand(bool) { return false; }

bool CURLElement::Activate() {
  if (!CControlUI::Activate()) return false;
  if (m_pOwner) m_pOwner->SelectItem(m_iIndex, false);
  if (m_pManager) m_pManager->SendNotify(this, L"itemactivate", UINOTIFY_ITEMACTIVATE);
  return true;
}

void CURLElement::SetText(LPCTSTR pstrText) {
  if (m_sText == (pstrText ? pstrText : L"")) return;
  m_sText = pstrText;
  Invalidate();
}

int CURLElement::GetControlNeedLen() {
  if (!m_pOwner || !m_pOwner->GetListInfo()) return m_nNeedLen;
  TListInfoUI* info = m_pOwner->GetListInfo();
  SIZE measured = MeasureTextOnDesktop(m_pManager, m_sText, info->nFont, info->uTextStyle, 9999);
  RECT pad = m_pOwner->GetTextPadding();
  m_nNeedLen = measured.cx + pad.left + pad.right;
  m_nControlNeedLen = m_nNeedLen;
  return m_nNeedLen;
}

void CURLElement::SetControlNeedLen(int len) {
  if (len > 0) m_nControlNeedLen = len;
}

SIZE CURLElement::EstimateSize(SIZE szAvailable) {
  if (!m_pOwner || !m_pOwner->GetListInfo()) return SIZE{0, 0};
  TListInfoUI* info = m_pOwner->GetListInfo();
  int width = std::max(static_cast<int>(szAvailable.cx), static_cast<int>(m_cxyFixed.cx));
  SIZE measured = MeasureTextOnDesktop(m_pManager, m_sText, info->nFont, info->uTextStyle, width);
  RECT pad = m_pOwner->GetTextPadding();
  m_nNeedLen = measured.cx + pad.left + pad.right;
  m_nControlNeedLen = std::max(m_nControlNeedLen, m_nNeedLen);
  SIZE out{m_nControlNeedLen, measured.cy + pad.top + pad.bottom};
  if (m_cxyFixed.cy != 0) out.cy = m_cxyFixed.cy;
  return out;
}

void CURLElement::SetPos(RECT rc) {
  CControlUI::SetPos(rc);
  m_rcArrow = RECT{};
  if (m_nControlNeedLen == m_nNeedLen || !m_pOwner || m_rcItem.right >= m_pOwner->GetPos().right) return;
  RECT gap{m_rcItem.left + m_nNeedLen, m_rcItem.top, m_rcItem.right, m_rcItem.bottom};
  if (gap.right <= gap.left) return;
  SIZE arrow = m_pOwner->GetArrowBtnSize();
  int gw = gap.right - gap.left, gh = gap.bottom - gap.top;
  if (arrow.cx > 0 && gw > arrow.cx) {
    gap.left += (gw - arrow.cx) / 2;
    gap.right = gap.left + arrow.cx;
  }
  if (arrow.cy > 0 && gh > arrow.cy) {
    gap.top += (gh - arrow.cy) / 2;
    gap.bottom = gap.top + arrow.cy;
  }
  m_rcArrow = gap;
}

void CURLElement::SetVisible(bool bVisible) {
  CControlUI::SetVisible(bVisible);
  if (!IsVisible() && m_bSelected) {
    m_bSelected = false;
    if (m_pOwner) m_pOwner->SelectItem(-1, false);
  }
}

void CURLElement::SetEnabled(bool bEnable) {
  CControlUI::SetEnabled(bEnable);
  if (!IsEnabled()) m_uButtonState = 0;
}

void CURLElement::DoEvent(TEventUI& event) {
  if (!IsMouseEnabled() && listutil::IsMouse(event)) {
    if (m_pOwner) m_pOwner->DoEvent(event);
    else CControlUI::DoEvent(event);
    return;
  }
  switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      if (IsEnabled() && PtInRect(&m_rcItem, event.ptMouse) && m_pOwner) m_pOwner->SelectItem(m_iIndex, false);
      return;
    case UIEVENT_KEYDOWN:
      if (event.chKey == VK_RETURN && IsEnabled()) {
        Activate();
        Invalidate();
        return;
      }
      break;
    case UIEVENT_BUTTONUP:
      if (m_uButtonState & UISTATE_CAPTURED) {
        m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
        Invalidate();
      }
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
    case UIEVENT_MOUSEMOVE:
      return;
    default:
      break;
  }
  if (m_pOwner) m_pOwner->DoEvent(event);
  else CControlUI::DoEvent(event);
}

void CURLElement::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (listutil::NameIs(pstrName, L"selected")) Select(true, true);
  else CControlUI::SetAttribute(pstrName, pstrValue);
}

void CURLElement::DoPaint(HDC hDC, const RECT& rcPaint) {
  if (!IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem)) return;
  DrawItemBk(hDC, m_rcItem);
  DrawItemText(hDC, m_rcItem);
  if (!IsRectEmpty(&m_rcArrow) && m_pOwner && m_iIndex >= m_pOwner->GetHidenItems()) {
    CStdString image = m_pOwner->GetArrowBtnNormalImage();
    if (!image.IsEmpty() && !CRenderEngine::DrawImageString(hDC, m_pManager, m_rcArrow, m_rcPaint, image))
      m_pOwner->SetArrowBtnNormalImage(L"");
  }
}

void CURLElement::DrawItemBk(HDC hDC, const RECT& rcItem) {
  if (!m_pOwner) return;
  TListInfoUI* info = m_pOwner->GetListInfo();
  const bool hot = (m_uButtonState & UISTATE_HOT) != 0;
  DWORD bk = m_iIndex % 2 == 0 ? info->dwBkColor : 0;
  if (hot) bk = info->dwHotBkColor;
  if (m_bSelected) bk = info->dwSelectedBkColor;
  if (!IsEnabled()) bk = info->dwDisabledBkColor;
  if (bk != 0) CRenderEngine::DrawColor(hDC, rcItem, GetAdjustColor(bk));
  if (!IsEnabled() && listutil::DrawOrForget(this, hDC, info->sDisabledImage)) return;
  if (m_bSelected && listutil::DrawOrForget(this, hDC, info->sSelectedImage)) return;
  if (hot && listutil::DrawOrForget(this, hDC, info->sHotImage)) return;
  if (!m_sBkImage.IsEmpty()) {
    if (listutil::DrawOrForget(this, hDC, m_sBkImage)) return;
  } else if (listutil::DrawOrForget(this, hDC, info->sBkImage)) {
    return;
  }
  if (info->dwLineColor != 0) {
    RECT line{rcItem.left, rcItem.bottom - 1, rcItem.right, rcItem.bottom - 1};
    CRenderEngine::DrawLine(hDC, line, 1, GetAdjustColor(info->dwLineColor));
  }
}

void CURLElement::DrawItemText(HDC hDC, const RECT& rcItem) {
  if (m_sText.IsEmpty() || !m_pOwner) return;
  TListInfoUI* info = m_pOwner->GetListInfo();
  DWORD color = info->dwTextColor;
  if (m_uButtonState & UISTATE_HOT) color = info->dwHotTextColor;
  if (m_bSelected) color = info->dwSelectedTextColor;
  if (!IsEnabled()) color = info->dwDisabledTextColor;
  const bool inPopup = m_iIndex < m_pOwner->GetHidenItems();
  RECT rc = listutil::Deflate(rcItem, inPopup ? info->rcTextPadding : m_pOwner->GetTextPadding());
  UINT style = info->uTextStyle | DT_SINGLELINE;
  if (info->bShowHtml) {
    int links = 0;
    CRenderEngine::DrawHtmlText(hDC, m_pManager, rc, m_sText, color, nullptr, nullptr, links, style, info->nFont);
  } else {
    CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, color, info->nFont, style);
  }
}

}  // namespace DuiLib
