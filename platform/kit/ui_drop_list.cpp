/*
 * Opens a pop-up window that borrows a control's items, and keeps the control's selection, item
 * indexes and button state in step. Activate creates a CDropListWnd and calls Init, whose Create
 * call runs WM_CREATE, where the items join a temporary vertical layout. Keys typed in the pop-up
 * travel back to the owner's DoEvent, while closing requests end in WM_CLOSE. OnFinalMessage then
 * deletes the layout, returns the items, tells the owner and deletes the window object. Ownership
 * never moves: the items belong to the control throughout, so they must be handed back on each way
 * out.
 */
#include "platform/kit/ui_drop_list.h"

#include <algorithm>
#include <cwchar>

#include "platform/kit/ui_internal.h"
#include "platform/kit/ui_notify.h"
#include "platform/kit/ui_scrollbar.h"

namespace DuiLib {

// Matches the name exactly and writes straight into the record, without repainting. The false
// result lets SetAttribute go on to try its other names.
bool ApplyListItemAttribute(TListInfoUI& info, std::wstring_view n, LPCTSTR v) {
  if (n == L"itemfont") info.nFont = attr::ToInt(v);
  else if (n == L"itemtextpadding") info.rcTextPadding = attr::ToRect(v);
  else if (n == L"itemtextcolor") info.dwTextColor = attr::ToColor(v);
  else if (n == L"itembkcolor") info.dwBkColor = attr::ToColor(v);
  else if (n == L"itembkimage") info.sBkImage = v;
  else if (n == L"itemaltbk") info.bAlternateBk = attr::ParseBool(v);
  else if (n == L"itemselectedtextcolor") info.dwSelectedTextColor = attr::ToColor(v);
  else if (n == L"itemselectedbkcolor") info.dwSelectedBkColor = attr::ToColor(v);
  else if (n == L"itemselectedimage") info.sSelectedImage = v;
  else if (n == L"itemhottextcolor") info.dwHotTextColor = attr::ToColor(v);
  else if (n == L"itemhotbkcolor") info.dwHotBkColor = attr::ToColor(v);
  else if (n == L"itemhotimage") info.sHotImage = v;
  else if (n == L"itemdisabledtextcolor") info.dwDisabledTextColor = attr::ToColor(v);
  else if (n == L"itemdisabledbkcolor") info.dwDisabledBkColor = attr::ToColor(v);
  else if (n == L"itemdisabledimage") info.sDisabledImage = v;
  else if (n == L"itemlinecolor") info.dwLineColor = attr::ToColor(v);
  else if (n == L"itemshowhtml") info.bShowHtml = attr::ParseBool(v);
  else return false;
  return true;
}

// ---------------------------------------------------------------- pop-up

CDropListWnd::CDropListWnd(const TStyle& style) : m_style(style) {}

// Needs an owner that already has a manager with a paint window. Otherwise it returns with no
// window made, which Activate detects through GetHWND. The owner pointer is stored first because
// WM_CREATE, running inside Create, reads it.
void CDropListWnd::Init(IDropListOwnerUI* pOwner) {
  m_pOwner = pOwner;
  m_iOldSel = pOwner->GetCurSel();
  CControlUI* owner = pOwner->GetDropOwner();
  CPaintManagerUI* pm = owner->GetManager();
  HWND paint = pm ? pm->GetPaintWindow() : nullptr;
  if (!paint) return;
  SIZE box = pOwner->GetDropBoxSize();
  RECT rc = owner->GetPos();
  // A box width of 0, the default, means as wide as the owner.
  int width = box.cx > 0 ? box.cx : rc.right - rc.left;
  // The 4 covers the list's inset of 2 above and 2 below. Three visible rows of 20 give 64; ten
  // give 204, which the default box height of 150 then cuts down.
  int height = 4;
  for (int row = 0; row < pOwner->GetDropItemCount(); ++row) {
    CControlUI* c = pOwner->GetDropItem(row);
    if (c && c->IsVisible()) height += c->EstimateSize(SIZE{width, box.cy}).cy;
  }
  height = std::min(height, static_cast<int>(box.cy));
  POINT below{rc.left, rc.bottom};
  POINT above{rc.left, rc.top};
  // Control positions are relative to the paint window, but a WS_POPUP window is placed in screen
  // coordinates.
  ClientToScreen(paint, &below);
  ClientToScreen(paint, &above);
  RECT popup{below.x, below.y, below.x + width, below.y + height};
  MONITORINFO mi;
  RECT work{};
  HWND onMonitorOf = m_style.primaryWorkArea ? nullptr : paint;
  if (GetMonitorInfoW(MonitorFromWindow(onMonitorOf, MONITOR_DEFAULTTOPRIMARY), &mi)) work = mi.rcWork;
  else SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // Flips the list so that its bottom edge meets the owner's top edge. With the owner at 700 to
  // 724, a height of 150 and a work area ending at 800, the range 724 to 874 becomes 550 to 700.
  if (popup.bottom > work.bottom) popup = RECT{above.x, above.y - height, above.x + width, above.y};
  Create(paint, nullptr, WS_POPUP, WS_EX_TOOLWINDOW, popup);
  if (!m_hWnd) return;
  // The layout exists by now, since WM_CREATE ran within Create. It is sized to the client area
  // before the window is shown.
  RECT client{};
  GetClientRect(m_hWnd, &client);
  if (m_pLayout) m_pLayout->SetPos(client);
  ::plat::ShowWindow(m_hWnd, SW_SHOW);
  // A press anywhere else closes it (WM_CANCELMODE), on any desktop.
  ::plat::HoldPointerForPopup(m_hWnd);
  // The window the list drops from keeps its active caption.
  HWND top = m_style.rootOwnerCaption ? GetAncestor(m_hWnd, GA_ROOTOWNER) : GetAncestor(paint, GA_ROOT);
  if (top) SendMessageW(top, WM_NCACTIVATE, TRUE, 0);
}

// The index counts the owner's children, while the list may hold other rows or another order, so
// the control is fetched from the owner and then looked up in the list. Does nothing when nothing
// is selected or the item has no row.
void CDropListWnd::EnsureVisible(int iIndex) {
  if (!m_pLayout || !m_pOwner || m_pOwner->GetCurSel() < 0 || iIndex < 0) return;
  CControlUI* level = m_pOwner->GetDropOwner()->GetItemAt(iIndex);
  int row = level ? m_pLayout->GetItemIndex(level) : -1;
  CControlUI* item = row >= 0 ? m_pLayout->GetItemAt(row) : nullptr;
  if (!item) return;
  RECT rcItem = item->GetPos();
  RECT rcList = m_pLayout->GetPos();
  CScrollBarUI* h = m_pLayout->GetHorizontalScrollBar();
  // A visible horizontal bar covers the bottom of the list, so a row behind it does not count as
  // in view.
  if (h && h->IsVisible()) rcList.bottom -= h->GetFixedHeight();
  // Scrolls just far enough: a row ending at 180 in a list ending at 150 moves the list by 30.
  if (rcItem.top < rcList.top) Scroll(0, rcItem.top - rcList.top);
  else if (rcItem.bottom > rcList.bottom) Scroll(0, rcItem.bottom - rcList.bottom);
}

void CDropListWnd::Scroll(int dx, int dy) {
  if (!m_pLayout || (dx == 0 && dy == 0)) return;
  SIZE sz = m_pLayout->GetScrollPos();
  m_pLayout->SetScrollPos(SIZE{sz.cx + dx, sz.cy + dy});
}

// Sets the owner's own manager and parent once more, which changes nothing for the owner and is
// done for its children. It can run twice in one closing, from WM_CLOSE and again from
// OnFinalMessage. Needs a non-null m_pOwner.
void CDropListWnd::GiveItemsBack() {
  CControlUI* owner = m_pOwner->GetDropOwner();
  owner->SetManager(owner->GetManager(), owner->GetParent(), false);
}

// The pointer is cleared before the window is destroyed so that OnFinalMessage makes no call into
// an owner that is being destructed. Destroying the window ends in that method's delete this, so
// nothing may touch the object afterwards.
void CDropListWnd::DetachOwner() {
  if (m_pOwner) GiveItemsBack();
  m_pOwner = nullptr;
  if (m_hWnd) DestroyWindow(m_hWnd);
}

// Cases that return 0 finish here. Those that break, and all other messages, go on to m_pm and
// then to CWindowWnd if m_pm does not take them.
LRESULT CDropListWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // Runs before the normal dispatch and only posts the closing, so the item under the pointer
  // still receives this mouse message first. Scroll bars are left out so that the list can be
  // scrolled without closing.
  if (uMsg == m_style.closeOn) {
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    CControlUI* c = m_pm.FindControl(pt);
    if (c && std::wcscmp(c->GetClass(), L"ScrollBarUI") != 0) PostMessageW(m_hWnd, WM_KILLFOCUS, 0, 0);
  }
  switch (uMsg) {
    case WM_CREATE: {
      // Init has already made sure that the owner has a manager, so this pointer is used
      // unchecked.
      CPaintManagerUI* ownerPm = m_pOwner->GetDropOwner()->GetManager();
      m_pm.Init(m_hWnd);
      m_pm.CopyFontsFrom(ownerPm);
      m_pLayout = new CVerticalLayoutUI;
      m_pLayout->SetManager(&m_pm, nullptr, true);
      LPCTSTR defaults = ownerPm->GetDefaultAttributeList(m_style.defaultAttributes);
      if (defaults && m_style.defaultsFirst) m_pLayout->ApplyAttributeList(defaults);
      m_pLayout->SetInset(RECT{2, 2, 2, 2});
      m_pLayout->SetBkColor(0xFFFFFFFF);
      m_pLayout->SetBorderColor(m_style.borderColor);
      m_pLayout->SetBorderSize(1);
      // The layout only borrows the items. Without this, deleting it in OnFinalMessage would also
      // delete children that the owner still holds.
      m_pLayout->SetAutoDestroy(false);
      m_pLayout->EnableScrollBar();
      if (defaults && !m_style.defaultsFirst) m_pLayout->ApplyAttributeList(defaults);
      // Applied last, so the owner's own drop box attributes win over both the defaults and the
      // look set above, whatever the style's order.
      m_pLayout->ApplyAttributeList(m_pOwner->GetDropBoxAttributeList());
      for (int row = 0; row < m_pOwner->GetDropItemCount(); ++row)
        if (CControlUI* c = m_pOwner->GetDropItem(row)) m_pLayout->Add(c);
      m_pm.AttachDialog(m_pLayout);
      return 0;
    }
    case WM_CLOSE:
      // The items go home before the window goes.
      if (m_pOwner) {
        GiveItemsBack();
        CControlUI* owner = m_pOwner->GetDropOwner();
        // Sets an unchanged rectangle to have the owner laid out again, because the items still
        // carry the positions they had in the pop-up.
        owner->SetPos(owner->GetPos());
        owner->SetFocus();
      }
      break;
    case WM_KEYDOWN:
      if (!m_pOwner) return 0;
      switch (wParam) {
        case VK_ESCAPE:
          // The old selection may be -1, which clears the choice; EnsureVisible ignores a negative
          // index.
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
          // The owner moves its selection through SelectByKey, so the new index is read back
          // afterwards to scroll its row into view.
          m_pOwner->DoEvent(event);
          EnsureVisible(m_pOwner->GetCurSel());
          return 0;
        }
      }
    case WM_CANCELMODE:
      // A press outside: no choice, as Escape; off the screen at once, so
      // that the next click goes to what the list stood over.
      if (m_pOwner) m_pOwner->SelectItem(m_iOldSel, false);
      ::plat::ShowWindow(m_hWnd, SW_HIDE);
      PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
      break;
    case WM_MOUSEWHEEL:
      if (m_pLayout) {
        // A negative delta means the wheel turned towards the user. Each message moves one line,
        // however large the delta.
        if (GET_WHEEL_DELTA_WPARAM(wParam) < 0) m_pLayout->LineDown();
        else m_pLayout->LineUp();
      }
      return 0;
    case WM_KILLFOCUS:
      // wParam names the window that gains the focus. The messages posted by Enter, Escape and an
      // item click carry 0 and so always pass this test, which makes this the common route to
      // WM_CLOSE.
      if (m_hWnd != reinterpret_cast<HWND>(wParam)) PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
      break;
    default:
      break;
  }
  LRESULT lRes = 0;
  if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

// The order matters: the manager lets go of the layout before it is deleted, and the items return
// home before the owner hears of the closing. The object must come from new, as it deletes itself
// here.
void CDropListWnd::OnFinalMessage(HWND) {
  m_pm.DetachRoot();
  delete m_pLayout;
  m_pLayout = nullptr;
  if (m_pOwner) {
    // Also when the window ended without WM_CLOSE (its owner window went).
    GiveItemsBack();
    m_pOwner->OnDropListClosed();
  }
  delete this;
}

// ---------------------------------------------------------------- owner

template <class T>
CDropListOwnerUI<T>::CDropListOwnerUI() = default;

// Must happen in this destructor: the pop-up still calls the owner's virtual methods, and the
// items must be back before the base class is torn down.
template <class T>
CDropListOwnerUI<T>::~CDropListOwnerUI() {
  if (!m_pWindow) return;
  CDropListWnd* wnd = m_pWindow;
  m_pWindow = nullptr;
  wnd->DetachOwner();
}

// Hands out the record itself, not a copy, so later changes to it show through the same pointer.
template <class T>
TListInfoUI* CDropListOwnerUI<T>::GetListInfo() {
  return &m_ListInfo;
}

template <class T>
int CDropListOwnerUI<T>::GetCurSel() const {
  return m_iCurSel;
}

template <class T>
CContainerUI* CDropListOwnerUI<T>::GetDropOwner() {
  return this;
}

template <class T>
SIZE CDropListOwnerUI<T>::GetDropBoxSize() const {
  return m_szDropBox;
}

template <class T>
CStdString CDropListOwnerUI<T>::GetDropBoxAttributeList() const {
  return m_sDropBoxAttributes;
}

template <class T>
int CDropListOwnerUI<T>::GetDropItemCount() const {
  return this->GetCount();
}

template <class T>
CControlUI* CDropListOwnerUI<T>::GetDropItem(int row) const {
  return this->GetItemAt(row);
}

// Only forgets the pointer, because the window deletes itself right after this call. The pushed
// state ends here and not at the button's release, so the face stays pressed while the list is
// open.
template <class T>
void CDropListOwnerUI<T>::OnDropListClosed() {
  m_pWindow = nullptr;
  m_uButtonState &= ~UISTATE_PUSHED;
  this->Invalidate();
}

template <class T>
CStdString CDropListOwnerUI<T>::GetText() const {
  CControlUI* c = m_iCurSel >= 0 ? this->GetItemAt(m_iCurSel) : nullptr;
  return c ? c->GetText() : CStdString();
}

// Disabling drops the hot, pushed and captured bits together, so a button release that arrives
// later finds no capture and does nothing.
template <class T>
void CDropListOwnerUI<T>::SetEnabled(bool bEnable) {
  CContainerUI::SetEnabled(bEnable);
  if (!this->IsEnabled()) m_uButtonState = 0;
}

// The window pointer is set before Init. If Init made no window, OnFinalMessage will not run for
// it, so the object is deleted here. The notification goes out only once the list is open.
template <class T>
bool CDropListOwnerUI<T>::Activate() {
  if (!CControlUI::Activate()) return false;
  if (m_pWindow) return true;
  m_pWindow = NewDropList();
  m_pWindow->Init(this);
  if (!m_pWindow->GetHWND()) {
    delete m_pWindow;
    m_pWindow = nullptr;
    return false;
  }
  if (this->m_pManager) this->m_pManager->SendNotify(this, L"dropdown", UINOTIFY_DROPDOWN);
  this->Invalidate();
  return true;
}

// Without a fixed height, the control takes the default font's height plus 12: a font of 16 gives
// 28.
template <class T>
SIZE CDropListOwnerUI<T>::EstimateSize(SIZE szAvailable) {
  if (this->m_cxyFixed.cy == 0 && this->m_pManager)
    return SIZE{this->m_cxyFixed.cx, this->m_pManager->GetDefaultFontInfo()->tm.tmHeight + 12};
  return CControlUI::EstimateSize(szAvailable);
}

template <class T>
bool CDropListOwnerUI<T>::HitsDropButton(POINT) const {
  return true;
}

template <class T>
void CDropListOwnerUI<T>::OnWheel(bool down) {
  if (down) this->LineDown();
  else this->LineUp();
}

// Returns early when the hot bit would not change, which saves a repaint.
template <class T>
void CDropListOwnerUI<T>::OnHover(const TEventUI& event) {
  if (event.Type == UIEVENT_MOUSEENTER) {
    if (!PtInRect(&this->m_rcItem, event.ptMouse) || !this->IsEnabled() || (m_uButtonState & UISTATE_HOT)) return;
    m_uButtonState |= UISTATE_HOT;
  } else {
    if (!(m_uButtonState & UISTATE_HOT)) return;
    m_uButtonState &= ~UISTATE_HOT;
  }
  this->Invalidate();
}

// The flag given to FindSelectable is the search direction, true for forward. Page keys move like
// the arrows, and End searches backwards from the last item so that it can pass over items that
// cannot be selected.
template <class T>
bool CDropListOwnerUI<T>::SelectByKey(TCHAR key) {
  switch (key) {
    case VK_F4: Activate(); return true;
    case VK_UP:
    case VK_PRIOR: this->SelectItem(this->FindSelectable(m_iCurSel - 1, false), false); return true;
    case VK_DOWN:
    case VK_NEXT: this->SelectItem(this->FindSelectable(m_iCurSel + 1, true), false); return true;
    case VK_HOME: this->SelectItem(this->FindSelectable(0, true), false); return true;
    case VK_END: this->SelectItem(this->FindSelectable(this->GetCount() - 1, false), false); return true;
    default: return false;
  }
}

// Two bits are set because they end at different times: captured on button release, pushed when
// the list closes.
template <class T>
void CDropListOwnerUI<T>::PushDropButton() {
  if (!this->IsEnabled()) return;
  Activate();
  m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
}

template <class T>
void CDropListOwnerUI<T>::ReleaseDropButton() {
  if (!(m_uButtonState & UISTATE_CAPTURED)) return;
  m_uButtonState &= ~UISTATE_CAPTURED;
  this->Invalidate();
}

// With the mouse disabled, mouse events go to the parent instead. Button, move, context menu,
// wheel and hover events stop here; keys that SelectByKey refuses go to CControlUI, passing over
// the container's own handling.
template <class T>
void CDropListOwnerUI<T>::DoEvent(TEventUI& event) {
  if (!this->IsMouseEnabled() && internal::IsMouse(event)) {
    if (this->m_pParent) this->m_pParent->DoEvent(event);
    else CContainerUI::DoEvent(event);
    return;
  }
  switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
      if (HitsDropButton(event.ptMouse)) PushDropButton();
      return;
    case UIEVENT_BUTTONUP:
      ReleaseDropButton();
      return;
    case UIEVENT_MOUSEMOVE:
    case UIEVENT_CONTEXTMENU:
      return;
    case UIEVENT_KEYDOWN:
      if (SelectByKey(event.chKey)) return;
      break;
    case UIEVENT_SCROLLWHEEL:
      OnWheel(LOWORD(event.wParam) == SB_LINEDOWN);
      return;
    case UIEVENT_MOUSEENTER:
    case UIEVENT_MOUSELEAVE:
      OnHover(event);
      return;
    default:
      break;
  }
  // Focus gained and lost repaint there.
  CControlUI::DoEvent(event);
}

// The old item is deselected before the new one is checked, so a negative or unusable index still
// leaves the selection at -1. The index is changed for the caller: 7 among 3 items becomes 2. The
// caller has to store the new selection itself.
template <class T>
CControlUI* CDropListOwnerUI<T>::LeaveSelectionFor(int& iIndex) {
  if (m_iCurSel >= 0) {
    CControlUI* c = this->GetItemAt(m_iCurSel);
    if (!c) return nullptr;
    if (IListItemUI* item = internal::AsItem(c)) item->Select(false, true);
    m_iCurSel = -1;
  }
  const int count = this->GetCount();
  if (iIndex < 0 || count == 0) return nullptr;
  if (iIndex >= count) iIndex = count - 1;
  CControlUI* c = this->GetItemAt(iIndex);
  // The items show in the drop-down list, not in the face: a face hidden
  // with its page (a tab not shown) leaves them to be chosen.
  if (!c || !c->IsVisibleItself() || !c->IsEnabled() || !internal::AsItem(c)) return nullptr;
  return c;
}

// Sends the current m_iCurSel with the previous index, so the new selection must be stored before
// the call.
template <class T>
void CDropListOwnerUI<T>::SendItemSelect(int old) {
  if (this->m_pManager)
    this->m_pManager->SendNotify(this, L"itemselect", UINOTIFY_ITEMSELECT_COMBO, static_cast<WPARAM>(m_iCurSel), old);
}

// Refreshes the focus and enabled bits first, as they may have changed since the last call. The
// order of the tests is the priority: a pushed control that is also hot shows the pushed picture.
template <class T>
CStdString* CDropListOwnerUI<T>::StateImage() {
  this->SyncFocusAndEnabled(m_uButtonState);
  if (m_uButtonState & UISTATE_DISABLED) return &m_sDisabledImage;
  if (m_uButtonState & UISTATE_PUSHED) return &m_sPushedImage;
  if (m_uButtonState & UISTATE_HOT) return &m_sHotImage;
  if (m_uButtonState & UISTATE_FOCUSED) return &m_sFocusedImage;
  return nullptr;
}

template <class T>
bool CDropListOwnerUI<T>::SetItemIndex(CControlUI* pControl, int iIndex) {
  int old = this->GetItemIndex(pControl);
  if (old < 0 || !CContainerUI::SetItemIndex(pControl, iIndex)) return false;
  // Only items between the two positions have shifted, so only they are renumbered.
  for (int i = std::min(old, iIndex); i <= std::max(old, iIndex); ++i)
    if (IListItemUI* item = internal::AsItem(this->GetItemAt(i))) item->SetIndex(i);
  // The selection follows its item, not its number. Moving item 1 to 4 turns a selection of 3 into
  // 2; moving item 4 to 1 turns 2 into 3.
  if (m_iCurSel == old) m_iCurSel = iIndex;
  else if (m_iCurSel > old && m_iCurSel <= iIndex) --m_iCurSel;
  else if (m_iCurSel < old && m_iCurSel >= iIndex) ++m_iCurSel;
  return true;
}

template <class T>
bool CDropListOwnerUI<T>::Add(CControlUI* pControl) {
  if (IListItemUI* item = internal::AsItem(pControl)) {
    item->SetOwner(this);
    // The count before adding is the index the item is about to get.
    item->SetIndex(this->GetCount());
  }
  return CContainerUI::Add(pControl);
}

// The container inserts first, so a refused insertion leaves indexes and selection alone. Later
// items are renumbered, and a selection at or after the new item moves up by one.
template <class T>
bool CDropListOwnerUI<T>::AddAt(CControlUI* pControl, int iIndex) {
  if (!CContainerUI::AddAt(pControl, iIndex)) return false;
  if (IListItemUI* item = internal::AsItem(pControl)) {
    item->SetOwner(this);
    item->SetIndex(iIndex);
  }
  for (int i = iIndex + 1; i < this->GetCount(); ++i)
    if (IListItemUI* item = internal::AsItem(this->GetItemAt(i))) item->SetIndex(i);
  if (m_iCurSel >= iIndex) ++m_iCurSel;
  return true;
}

template <class T>
bool CDropListOwnerUI<T>::Remove(CControlUI* pControl) {
  int i = this->GetItemIndex(pControl);
  return i >= 0 && RemoveAt(i);
}

template <class T>
bool CDropListOwnerUI<T>::RemoveAt(int iIndex) {
  if (!CContainerUI::RemoveAt(iIndex)) return false;
  for (int i = iIndex; i < this->GetCount(); ++i)
    if (IListItemUI* item = internal::AsItem(this->GetItemAt(i))) item->SetIndex(i);
  if (iIndex == m_iCurSel && m_iCurSel >= 0) {
    int sel = m_iCurSel;
    // The selected item is already gone. Without this reset, SelectItem could deselect the item
    // that slid into its place.
    m_iCurSel = -1;
    this->SelectItem(this->FindSelectable(sel, false), false);
  } else if (iIndex < m_iCurSel) {
    --m_iCurSel;
  }
  return true;
}

// Clears the selection directly, without going through SelectItem or SendItemSelect.
template <class T>
void CDropListOwnerUI<T>::RemoveAll() {
  m_iCurSel = -1;
  CContainerUI::RemoveAll();
}

// Item attributes are tried first, and one repaint covers them all. Names not known here go to the
// container unchanged.
template <class T>
void CDropListOwnerUI<T>::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring_view n(pstrName ? pstrName : L"");
  if (ApplyListItemAttribute(m_ListInfo, n, pstrValue)) this->Invalidate();
  else if (n == L"textpadding") SetTextPadding(attr::ToRect(pstrValue));
  else if (n == L"normalimage") SetNormalImage(pstrValue);
  else if (n == L"hotimage") SetHotImage(pstrValue);
  else if (n == L"pushedimage") SetPushedImage(pstrValue);
  else if (n == L"focusedimage") SetFocusedImage(pstrValue);
  else if (n == L"disabledimage") SetDisabledImage(pstrValue);
  else if (n == L"dropbox") SetDropBoxAttributeList(pstrValue);
  else if (n == L"dropboxsize") SetDropBoxSize(attr::ToSize(pstrValue));
  else CContainerUI::SetAttribute(pstrName, pstrValue);
}

// The template's bodies live in this source file, so another container type needs its own line
// here and a matching extern template in the header.
template class CDropListOwnerUI<CContainerUI>;
template class CDropListOwnerUI<CHorizontalLayoutUI>;

}  // namespace DuiLib
