/*
 * Shows a popup menu in its own window and reports which item was chosen. Init creates the window,
 * whose WM_CREATE builds the layout from XML, then sizes it to what the list and its items
 * estimate. Items find the window through their paint manager and pass it mouse entry and clicks;
 * the window handles the arrow keys, Enter and Escape itself. A choice is stored, sent to the
 * parent manager and followed by Dismiss, while DoModal pumps messages until the window is gone.
 * SetParentManager belongs before Init, because the parent's fonts are copied during creation.
 */
#include "kitext/menu_wnd.h"

#include <cwchar>

#include "kitext/register.h"
#include "platform/kit/ui_builder.h"
#include "platform/kit/ui_internal.h"
#include "platform/kit/ui_notify.h"
#include "platform/kit/ui_render.h"

namespace DuiLib {

using namespace internal;

namespace {
constexpr int kIconSize = 16;
}  // namespace

// One observer serves all menus, made on the first call; Init and Receive use it to close one menu
// when another opens.
ContextMenuObserver& GetContextMenuObserver() {
  static ContextMenuObserver observer;
  return observer;
}

// ---------------------------------------------------------------- menu list

CMenuUI::CMenuUI() {
  // The items read the colours, font, padding and text style from this list info when they measure
  // and paint themselves.
  GetHeader()->SetVisible(false);
  m_ListInfo.dwSelectedBkColor = 0;
  m_ListInfo.dwHotBkColor = 0xFFEAF2FD;
  m_ListInfo.dwTextColor = 0xFF1F2329;
  m_ListInfo.dwHotTextColor = 0xFF1F2329;
  m_ListInfo.uTextStyle = DT_VCENTER | DT_SINGLELINE;
}

LPCTSTR CMenuUI::GetClass() const { return L"MenuUI"; }

LPVOID CMenuUI::GetInterface(LPCTSTR pstrName) {
  if (internal::NameIs(pstrName, L"Menu")) return static_cast<CMenuUI*>(this);
  return CListUI::GetInterface(pstrName);
}

bool CMenuUI::Add(CControlUI* pControl) { return CListUI::Add(pControl); }
bool CMenuUI::AddAt(CControlUI* pControl, int iIndex) { return CListUI::AddAt(pControl, iIndex); }

// The width is that of the widest visible item and the height is the sum of them all. A fixed
// width acts as a minimum, and the inset is added last: items 120 and 150 wide, a fixed width of
// 140 and an inset of 4 on each side give 158.
SIZE CMenuUI::EstimateSize(SIZE szAvailable) {
  int width = 0, height = 0;
  for (int i = 0; i < GetCount(); ++i) {
    CControlUI* c = GetItemAt(i);
    if (!c->IsVisible()) continue;
    SIZE sz = c->EstimateSize(szAvailable);
    RECT pad = c->GetPadding();
    width = std::max(width, static_cast<int>(sz.cx + pad.left + pad.right));
    height += sz.cy + pad.top + pad.bottom;
  }
  width = std::max(width, static_cast<int>(m_cxyFixed.cx));
  width += m_rcInset.left + m_rcInset.right;
  height += m_rcInset.top + m_rcInset.bottom;
  return SIZE{width, height};
}

// ---------------------------------------------------------------- items

CMenuElementUI::CMenuElementUI() = default;

LPCTSTR CMenuElementUI::GetClass() const { return L"MenuElementUI"; }

LPVOID CMenuElementUI::GetInterface(LPCTSTR pstrName) {
  if (internal::NameIs(pstrName, L"MenuElement")) return static_cast<CMenuElementUI*>(this);
  return CListContainerElementUI::GetInterface(pstrName);
}

void CMenuElementUI::SetCheck(bool bCheck) {
  if (m_bChecked == bCheck) return;
  m_bChecked = bCheck;
  Invalidate();
}

void CMenuElementUI::SetIcon(LPCTSTR p) {
  m_sIcon = p;
  Invalidate();
}

// The hot flag is a bit of the button state. An unchanged state returns before the repaint, so
// callers can clear every item without redrawing them all.
void CMenuElementUI::SetHot(bool hot) {
  if (hot == IsHot()) return;
  if (hot) m_uButtonState |= UISTATE_HOT;
  else m_uButtonState &= ~UISTATE_HOT;
  Invalidate();
}

SIZE CMenuElementUI::EstimateSize(SIZE) {
  SIZE cxy = m_cxyFixed;
  // A separator reports no width of its own unless one is fixed, so it does not widen the menu.
  if (m_bLine) {
    if (cxy.cy == 0) cxy.cy = 9;
    return cxy;
  }
  TListInfoUI* info = m_pOwner ? m_pOwner->GetListInfo() : nullptr;
  int font = info ? info->nFont : -1;
  if (cxy.cy == 0) cxy.cy = (m_pManager ? m_pManager->GetFontInfo(font)->tm.tmHeight : 12) + 16;
  // DT_CALCRECT shrinks the oversized rectangle to the text. The icon adds nothing to the width,
  // so the left text padding has to leave room for it.
  if (cxy.cx == 0 && m_pManager) {
    RECT rc{0, 0, 9999, cxy.cy};
    CRenderEngine::DrawText(m_pManager->GetPaintDC(), m_pManager, rc, m_sText, 0, font, DT_SINGLELINE | DT_CALCRECT);
    RECT pad = info ? info->rcTextPadding : RECT{};
    cxy.cx = rc.right - rc.left + pad.left + pad.right;
  }
  return cxy;
}

// Mouse entry, leaving, presses and releases stop here and do not reach the base list item. The
// choice is made on release, and only with the pointer still inside the item. Outside a CMenuWnd
// the menu pointer is null: items still turn hot, but nothing is reported.
void CMenuElementUI::DoEvent(TEventUI& event) {
  CMenuWnd* menu = CMenuWnd::FromManager(m_pManager);
  switch (event.Type) {
    case UIEVENT_MOUSEENTER:
      if (IsEnabled() && !m_bLine) {
        SetHot(true);
        if (menu) menu->OnItemEnter(this);
      }
      return;
    case UIEVENT_MOUSELEAVE:
      SetHot(false);
      return;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      return;
    case UIEVENT_BUTTONUP:
      if (IsEnabled() && !m_bLine && PtInRect(&m_rcItem, event.ptMouse) && menu) menu->OnItemClick(this);
      return;
    case UIEVENT_KEYDOWN:
      if (event.chKey == VK_RETURN && IsEnabled() && !m_bLine && menu) {
        menu->OnItemClick(this);
        return;
      }
      break;
    default:
      break;
  }
  CListContainerElementUI::DoEvent(event);
}

void CMenuElementUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (internal::NameIs(pstrName, L"line")) m_bLine = attr::ParseBool(pstrValue);
  else if (internal::NameIs(pstrName, L"icon")) SetIcon(pstrValue);
  else if (internal::NameIs(pstrName, L"checked")) SetCheck(attr::ParseBool(pstrValue));
  else if (internal::NameIs(pstrName, L"checkimage")) m_sCheckImage = pstrValue;
  else if (internal::NameIs(pstrName, L"linecolor")) m_dwLineColor = attr::ToColor(pstrValue);
  else CListContainerElementUI::SetAttribute(pstrName, pstrValue);
}

void CMenuElementUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  if (!IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem)) return;
  if (m_bLine) {
    int y = (m_rcItem.top + m_rcItem.bottom) / 2;
    RECT line{m_rcItem.left + 8, y, m_rcItem.right - 8, y};
    CRenderEngine::DrawLine(hDC, line, 1, m_dwLineColor);
    return;
  }
  TListInfoUI* info = m_pOwner ? m_pOwner->GetListInfo() : nullptr;
  if (info && IsHot() && IsEnabled()) CRenderEngine::DrawColor(hDC, m_rcItem, info->dwHotBkColor);
  int midY = (m_rcItem.top + m_rcItem.bottom) / 2;
  // The icon is centred on the item's height: in an item from 0,0 that is 28 high, midY is 14 and
  // the icon covers 10 to 26 across and 6 to 22 down.
  RECT iconRc{m_rcItem.left + 10, midY - kIconSize / 2, m_rcItem.left + 10 + kIconSize, midY + kIconSize / 2};
  // The check mark takes the icon's place, so a checked item does not show its icon.
  if (m_bChecked) {
    if (!m_sCheckImage.IsEmpty()) {
      // A check image that fails to draw is forgotten, so the next paint falls through to the
      // drawn tick.
      if (!CRenderEngine::DrawImageString(hDC, m_pManager, iconRc, m_rcPaint, m_sCheckImage)) m_sCheckImage.Empty();
    } else if (hDC && hDC->cr) {
      // A plain tick where the icon would be.
      cairo_t* cr = hDC->cr;
      // Save and restore keep the tick's colour and line width from leaking into whatever is
      // painted next.
      cairo_save(cr);
      cairo_set_source_rgb(cr, 0x2F / 255.0, 0x80 / 255.0, 0xED / 255.0);
      cairo_set_line_width(cr, 2);
      cairo_move_to(cr, iconRc.left + 3, midY);
      cairo_line_to(cr, iconRc.left + 7, midY + 4);
      cairo_line_to(cr, iconRc.left + 14, midY - 4);
      cairo_stroke(cr);
      cairo_restore(cr);
    }
  } else if (!m_sIcon.IsEmpty()) {
    if (!CRenderEngine::DrawImageString(hDC, m_pManager, iconRc, m_rcPaint, m_sIcon)) m_sIcon.Empty();
  }
  if (m_sText.IsEmpty() || !info) return;
  RECT rc = m_rcItem;
  rc.left += info->rcTextPadding.left;
  rc.right -= info->rcTextPadding.right;
  DWORD color = IsEnabled() ? (IsHot() ? info->dwHotTextColor : info->dwTextColor) : info->dwDisabledTextColor;
  CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, color, info->nFont, DT_SINGLELINE | info->uTextStyle);
}

// ---------------------------------------------------------------- window

CMenuWnd::CMenuWnd(HWND hParent, CStdString*) : m_hParent(hParent) {
  // FromManager depends on this link to get from an item's manager back to the menu.
  m_pm.SetOwnerWindow(this);
  RegisterKitextControls();
}

CMenuWnd::~CMenuWnd() {
  // Leaves the observer first, so no broadcast reaches a menu being destroyed. The window goes
  // next, while the members its messages use still exist.
  GetContextMenuObserver().RemoveReceiver(this);
  if (m_hWnd && IsWindow(m_hWnd)) {
    HWND h = m_hWnd;
    DestroyWindow(h);
  }
}

CMenuWnd* CMenuWnd::FromManager(CPaintManagerUI* pm) {
  if (!pm) return nullptr;
  return dynamic_cast<CMenuWnd*>(pm->GetOwnerWindow());
}

void CMenuWnd::SetParentManager(CPaintManagerUI* pManager) { m_pParentManager = pManager; }

LPCTSTR CMenuWnd::GetWindowClassName() const { return L"MenuWnd"; }

// Does nothing while a window exists. The chosen name and the dismissed flag are cleared because
// OnItemClick and Dismiss each act once per opening.
void CMenuWnd::Init(CMenuElementUI*, STRINGorID xml, LPCTSTR pSkinType, POINT point) {
  if (m_hWnd) return;
  m_sXml = xml.IsId() ? L"" : xml.m_lpstr;
  m_sSkinType = pSkinType;
  m_ptBase = point;
  m_sChosen.Empty();
  m_bDismissed = false;
  // Only one menu is open at a time.
  ContextMenuParam param;
  // The value 1 tells every open menu to close. It is sent before this menu joins the observer,
  // and Receive ignores it without a window anyway.
  param.wParam = 1;
  GetContextMenuObserver().Broadcast(param);
  AddObserver(&GetContextMenuObserver());
  // The real size is unknown until WM_CREATE has built the layout inside this call, so the window
  // starts at one pixel and ResizeMenu places it before it is shown.
  Create(m_hParent, L"MenuWnd", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, point.x, point.y, 1, 1);
  if (!m_hWnd) return;
  ResizeMenu();
  ::plat::ShowWindow(m_hWnd, SW_SHOW);
  // The menu needs the focus for its keys, and losing activation or focus is also what closes it.
  SetForegroundWindow(m_hWnd);
  ::plat::SetFocus(m_hWnd);
  // A press anywhere else closes it (WM_CANCELMODE), on any desktop.
  ::plat::HoldPointerForPopup(m_hWnd);
}

std::vector<CMenuElementUI*> CMenuWnd::Items() {
  std::vector<CMenuElementUI*> out;
  CStdPtrArray* all = m_pm.FindSubControlsByClass(nullptr, L"MenuElementUI");
  // Copied into a vector so that callers loop over their own list, not the manager's array.
  for (int i = 0; all && i < all->GetSize(); ++i) out.push_back(static_cast<CMenuElementUI*>(all->GetAt(i)));
  return out;
}

// Looks the name up in the built layout, so it has an effect only after Init; an unknown name is
// ignored. The window keeps its size until ResizeMenu runs again.
void CMenuWnd::SetItemVisible(const CStdString& strName, bool bVisible) {
  CControlUI* c = m_pm.FindControl(strName);
  if (c) c->SetVisible(bVisible);
}

void CMenuWnd::CheckMenuItem(const CStdString& strName, bool bCheck) {
  CControlUI* c = m_pm.FindControl(strName);
  // A control of that name that is not a menu item yields null and is left alone.
  auto* item = c ? static_cast<CMenuElementUI*>(c->GetInterface(L"MenuElement")) : nullptr;
  if (item) item->SetCheck(bCheck);
}

void CMenuWnd::ResizeMenu() {
  CControlUI* root = m_pm.GetRoot();
  if (!root || !m_hWnd) return;
  SIZE sz = root->EstimateSize(SIZE{9999, 9999});
  SIZE init = m_pm.GetInitSize();
  // An empty estimate falls back to the layout's initial size, then to 160 by 40.
  if (sz.cx <= 0) sz.cx = init.cx > 0 ? init.cx : 160;
  if (sz.cy <= 0) sz.cy = init.cy > 0 ? init.cy : 40;
  MONITORINFO mi;
  RECT work{};
  if (GetMonitorInfoW(MonitorFromPoint(m_ptBase, MONITOR_DEFAULTTONEAREST), &mi)) work = mi.rcWork;
  else SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // Opens right and down from the point, or left and up where the screen ends.
  int x = m_ptBase.x, y = m_ptBase.y;
  // With the work area ending at 1920, a 200 wide menu opened at 1850 would reach 2050, so it
  // moves to 1650. The left and top edges of the work area are the limit.
  if (x + sz.cx > work.right) x = std::max(static_cast<int>(work.left), static_cast<int>(m_ptBase.x - sz.cx));
  if (y + sz.cy > work.bottom) y = std::max(static_cast<int>(work.top), static_cast<int>(m_ptBase.y - sz.cy));
  SetWindowPos(m_hWnd, HWND_TOPMOST, x, y, sz.cx, sz.cy, SWP_NOACTIVATE);
  m_pm.NeedUpdate();
  InvalidateRect(m_hWnd, nullptr, FALSE);
}

// Returns the chosen name, or an empty string when the menu closed without a choice. The handle is
// kept in a local so the loop tests the same window throughout, and the object must outlive that
// window because the result is read afterwards.
CStdString CMenuWnd::DoModal() {
  HWND hwnd = m_hWnd;
  MSG msg;
  bool quit = false;
  while (hwnd && IsWindow(hwnd)) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      quit = true;
      break;
    }
    if (got < 0) break;
    if (!CPaintManagerUI::TranslateMessage(&msg)) {
      ::plat::TranslateMessage(&msg);
      ::plat::DispatchMessageW(&msg);
    }
  }
  // This loop has consumed WM_QUIT, so it is posted again with its exit code for the outer loop to
  // end too.
  if (quit) PostQuitMessage(static_cast<int>(msg.wParam));
  return m_sChosen;
}

void CMenuWnd::OnItemEnter(CMenuElementUI* item) {
  // An item made hot by the arrow keys may not be under the mouse and so gets no leave event; it
  // is cleared here.
  for (CMenuElementUI* other : Items())
    if (other != item) other->SetHot(false);
  if (!m_pParentManager) return;
  CStdString name = item->GetName();
  m_pParentManager->SendNotify(item, L"item_mouseenter", UINOTIFY_ITEM_MOUSEENTER,
                               reinterpret_cast<WPARAM>(name.GetData()), 0, false);
}

void CMenuWnd::OnItemClick(CMenuElementUI* item) {
  if (!m_sChosen.IsEmpty()) return;  // one choice per menu
  // Stored before the notification, so a second click arriving while the handler runs is refused.
  // An item without a name is known by its text.
  m_sChosen = item->GetName();
  if (m_sChosen.IsEmpty()) m_sChosen = item->GetText();
  // The handler gets a pointer into this local copy, valid only until this method returns.
  CStdString name = m_sChosen;
  if (m_pParentManager)
    m_pParentManager->SendNotify(item, L"menuclick", UINOTIFY_MENUCLICK, reinterpret_cast<WPARAM>(name.GetData()),
                                 0, false);
  Dismiss();
}

void CMenuWnd::Dismiss() {
  if (m_bDismissed || !m_hWnd || !IsWindow(m_hWnd)) return;
  // Set before hiding, because hiding can bring focus and activation messages that call Dismiss
  // again.
  m_bDismissed = true;
  // Off the screen at once, not when the close message comes: the click a
  // person gives right after the key or click that closed the menu goes to
  // what the menu stood over.
  ::plat::ShowWindow(m_hWnd, SW_HIDE);
  Close(0);
}

void CMenuWnd::MoveHot(int step) {
  std::vector<CMenuElementUI*> items;
  for (CMenuElementUI* i : Items())
    if (i->IsVisible() && i->IsEnabled() && !i->IsLine()) items.push_back(i);
  if (items.empty()) return;
  int hot = -1;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i]->IsHot()) hot = static_cast<int>(i);
  int n = static_cast<int>(items.size());
  // Wraps at both ends: with four items, down from 3 gives (3+1+4)%4 = 0 and up from 0 gives 3.
  // With none hot, down starts at the first and up at the last.
  int next = hot < 0 ? (step > 0 ? 0 : n - 1) : (hot + step + n) % n;
  for (CMenuElementUI* i : items) i->SetHot(false);
  items[static_cast<size_t>(next)]->SetHot(true);
}

int CMenuWnd::Receive(ContextMenuParam param) {
  if (!m_hWnd) return 0;
  // The value 1 closes any menu, while 2 closes only those opened for the given parent window.
  if (param.wParam == 1 || (param.wParam == 2 && param.hWnd == m_hParent)) Dismiss();
  return 0;
}

LRESULT CMenuWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CREATE: {
      m_pm.Init(m_hWnd);
      // The fonts must be in place before the layout is built and ResizeMenu measures its text.
      if (m_pParentManager) m_pm.CopyFontsFrom(m_pParentManager);
      CDialogBuilder builder;
      CControlUI* root = builder.Create(m_sXml.GetData(), m_sSkinType, nullptr, &m_pm);
      if (!root) return -1;  // the creation fails with the layout
      m_pm.AttachDialog(root);
      m_bCreated = true;
      return 0;
    }
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_ESCAPE:
          Dismiss();
          return 0;
        case VK_UP:
          MoveHot(-1);
          return 0;
        case VK_DOWN:
          MoveHot(1);
          return 0;
        case VK_RETURN:
          for (CMenuElementUI* i : Items())
            if (i->IsHot() && i->IsVisible()) {
              OnItemClick(i);
              break;
            }
          return 0;
        default:
          break;
      }
      break;
    case WM_CANCELMODE:  // a press outside the menu
      Dismiss();
      break;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == 0) Dismiss();  // WA_INACTIVE: the user went elsewhere
      break;
    case WM_KILLFOCUS:
      // For this message wParam is the window gaining the focus; a move to the menu's own child
      // window does not close it.
      if (reinterpret_cast<HWND>(wParam) != m_hWnd && !IsChild(m_hWnd, reinterpret_cast<HWND>(wParam))) Dismiss();
      break;
    default:
      break;
  }
  LRESULT lRes = 0;
  // The paint manager sees the message first, and the base window handles only what it leaves.
  if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

// Only the registration ends with the window. The object is not deleted here, which lets DoModal
// still read the choice.
void CMenuWnd::OnFinalMessage(HWND) { RemoveObserver(); }

}  // namespace DuiLib
