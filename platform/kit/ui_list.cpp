/*
 * Implements a list control: a header of columns above a scrolling body, and the rows shown in it,
 * drawn as one text, as a text per column, or as a container of controls. The list keeps one
 * TListInfoUI with fonts, colours, images and column rectangles; rows fetch it through their owner
 * whenever they measure or paint, so a change there reaches them all. Rows hand events they don't
 * use to the owner, which answers keys and the wheel by selecting or scrolling, and selecting
 * comes back to the row as Select. The selection is held twice, as indexes in the list and as a
 * flag in each row, and every row also stores its own index, so adding, moving and removing must
 * keep these in step. Column rectangles are filled when the list is laid out and shifted when the
 * body scrolls sideways.
 */
#include "platform/kit/ui_list.h"

#include <algorithm>
#include <cwchar>

#include "platform/kit/ui_internal.h"
#include "platform/kit/ui_manager.h"
#include "platform/kit/ui_notify.h"
#include "platform/kit/ui_render.h"
#include "platform/kit/ui_scrollbar.h"

namespace DuiLib {

// The tests run from weak to strong and the last that holds wins: disabled beats selected,
// selected beats hot. A selected row under the pointer thus gets dwSelectedTextColor. A state
// colour of 0 is used as it stands, unlike the background colours in DrawListItemBk.
DWORD ListItemTextColor(const TListInfoUI* info, bool selected, UINT state, bool enabled) {
  DWORD color = info->dwTextColor;
  if (state & UISTATE_HOT) color = info->dwHotTextColor;
  if (selected) color = info->dwSelectedTextColor;
  if (!enabled) color = info->dwDisabledTextColor;
  return color;
}

// Paints in layers: first a colour, then at most one image, then the dividing line. An image that
// reports success ends the painting, so the line appears just on rows where no image was drawn.
void DrawListItemBk(HDC hDC, CControlUI* row, TListInfoUI* info, int index, bool selected, UINT state,
                    const RECT& rcItem, CStdString& ownBkImage) {
  if (!info) return;
  DWORD bk = 0;
  // Odd rows start without a colour, so dwBkColor stripes every second row. A state colour of 0
  // means unset and keeps the earlier choice: a hot even row without dwHotBkColor still shows
  // dwBkColor.
  if (index % 2 == 0) bk = info->dwBkColor;
  if ((state & UISTATE_HOT) && info->dwHotBkColor) bk = info->dwHotBkColor;
  if (selected && info->dwSelectedBkColor) bk = info->dwSelectedBkColor;
  if (!row->IsEnabled() && info->dwDisabledBkColor) bk = info->dwDisabledBkColor;
  if (bk != 0) CRenderEngine::DrawColor(hDC, rcItem, bk);
  auto draw = [&](CStdString& image) { return row->DrawStateImage(hDC, image); };
  // One state image at most is tried, the strongest state first. If it isn't drawn, painting goes
  // on with the background images instead of trying a weaker state's image.
  if (!row->IsEnabled()) {
    if (draw(info->sDisabledImage)) return;
  } else if (selected) {
    if (draw(info->sSelectedImage)) return;
  } else if (state & UISTATE_HOT) {
    if (draw(info->sHotImage)) return;
  }
  if (!ownBkImage.IsEmpty()) {
    if (index % 2 == 0 && !info->bAlternateBk) {
      if (draw(ownBkImage)) return;
    }
  }
  if (ownBkImage.IsEmpty() && !info->sBkImage.IsEmpty()) {
    if (draw(info->sBkImage)) return;
  }
  if (info->dwLineColor != 0) {
    // A rectangle's bottom lies just outside it, so the line goes one pixel higher: for a row from
    // 30 to 64 it is drawn at y 63.
    RECT line{rcItem.left, rcItem.bottom - 1, rcItem.right, rcItem.bottom - 1};
    CRenderEngine::DrawLine(hDC, line, 1, info->dwLineColor);
  }
}

namespace {

// A new value of a field that changes the rows' size: they are laid out again.
template <class Field, class Value>
void StoreAndRelayout(CControlUI& control, Field& field, const Value& value) {
  // There is no test for an equal value: setting the same font twice asks for a layout twice.
  field = value;
  control.NeedUpdate();
}

// A container's area inside its inset.
RECT InsideInset(const CContainerUI& container) {
  // For a container at 0,0,200,300 with an inset of 10,5,10,5 this gives 10,5,190,295.
  // EnsureVisible uses it as the visible area and row repaints are clipped to it.
  RECT rc = container.GetPos();
  RECT inset = container.GetInset();
  rc.left += inset.left;
  rc.top += inset.top;
  rc.right -= inset.right;
  rc.bottom -= inset.bottom;
  return rc;
}

// What the plain and the container rows share. Row is the row's own class,
// so its own Invalidate is the one called.

// A hidden row is no longer selected, and its owner drops the selection.
void DeselectHiddenRow(const CControlUI& row, bool& selected, IListOwnerUI* owner) {
  // Must run after the row's visibility has changed. The flag is cleared before the owner is told,
  // so if the owner calls Select(false) on this row in turn, SelectRow finds nothing left to do.
  if (row.IsVisible() || !selected) return;
  selected = false;
  if (owner) owner->SelectItem(-1);
}

// Whether the program may select the row: hidden or disabled itself it may
// not; a row hidden with its page (a tab not shown) takes the choice and
// shows it with the page.
bool RowTakesChoice(const CControlUI* row) { return row && row->IsVisibleItself() && row->IsEnabled(); }

// Answers whether the row is now in the wanted state. A disabled row refuses a change either way,
// and the list's SelectItem and SelectMultiItem rely on that false to leave it out. Asking for the
// state the row already has succeeds without a repaint.
template <class Row>
bool SelectRow(Row& row, bool& selected, bool select, bool invalidate) {
  if (!row.IsEnabled()) return false;
  if (select == selected) return true;
  selected = select;
  if (invalidate) row.Invalidate();
  return true;
}

// A double click or Return activates the row; true when the event is used.
template <class Row>
bool ActivateRowOn(Row& row, const TEventUI& event, const int& index) {
  // A double click is used up even on a disabled row, where it does nothing; it doesn't reach the
  // owner.
  if (event.Type == UIEVENT_DBLCLICK) {
    if (row.IsEnabled()) {
      // Activate sends its own "itemactivate" before "itemdbclick" goes out. The index is a
      // reference to the row's field, so the second message carries the value the row has after
      // the first one's handlers ran.
      row.Activate();
      row.Invalidate();
      if (row.GetManager())
        row.GetManager()->SendNotify(&row, L"itemdbclick", UINOTIFY_ITEMDBCLICK, static_cast<WPARAM>(index));
    }
    return true;
  }
  // Using Return up here keeps the event from the list, whose own Return handling would activate
  // the current row a second time. On a disabled row it isn't used and goes on to the owner.
  if (event.Type == UIEVENT_KEYDOWN && row.IsEnabled() && event.chKey == VK_RETURN) {
    row.Activate();
    row.Invalidate();
    return true;
  }
  return false;
}

// A press tells "itemclick" and selects the row; moves and releases stop at
// the row. True when the event is used. The owner and index are read after
// the notification, whose handler may move the row.
template <class Row>
bool ClickRowOn(Row& row, const TEventUI& event, IListOwnerUI* const& owner, const int& index) {
  switch (event.Type) {
    // The right button selects just as the left one does, so a handler that opens a menu for the
    // click finds the row under the pointer selected afterwards.
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_RBUTTONDOWN:
      if (row.IsEnabled()) {
        if (row.GetManager()) row.GetManager()->SendNotify(&row, L"itemclick", UINOTIFY_ITEMCLICK);
        // In CListUI this goes through SelectItem, which drops the other selected rows unless this
        // row is already the current one.
        if (owner) owner->SelectItem(index, true);
        row.Invalidate();
      }
      return true;
    case UIEVENT_MOUSEMOVE:
    case UIEVENT_BUTTONUP:
      return true;
    default:
      return false;
  }
}

// A row's height by its owner's font and text padding, unless fixed.
SIZE RowTextHeight(SIZE fixed, CPaintManagerUI* manager, const TListInfoUI* info) {
  // With a 12 pixel font and text padding of 2 above and below: 12 + 8 + 4 = 24. The width passes
  // through unchanged, and without a manager there is no font to measure, so a height of 0 stays
  // 0.
  if (fixed.cy == 0 && manager) {
    fixed.cy = manager->GetFontInfo(info->nFont)->tm.tmHeight + 8;
    fixed.cy += info->rcTextPadding.top + info->rcTextPadding.bottom;
  }
  return fixed;
}

// One line of a row's text inside the owner's text padding.
void DrawRowText(HDC hDC, CPaintManagerUI* manager, RECT rc, LPCTSTR text, DWORD color, const TListInfoUI* info) {
  // The rectangle is a copy, so cutting it by the padding leaves the caller's row rectangle alone.
  rc.left += info->rcTextPadding.left;
  rc.right -= info->rcTextPadding.right;
  rc.top += info->rcTextPadding.top;
  rc.bottom -= info->rcTextPadding.bottom;
  if (info->bShowHtml) {
    // No link rectangles or targets are collected: both buffers are null and the count of 0 says
    // there is room for none.
    int links = 0;
    CRenderEngine::DrawHtmlText(hDC, manager, rc, text, color, nullptr, nullptr, links,
                                DT_SINGLELINE | info->uTextStyle, info->nFont);
  } else {
    CRenderEngine::DrawText(hDC, manager, rc, text, color, info->nFont, DT_SINGLELINE | info->uTextStyle);
  }
}

}  // namespace

// ---------------------------------------------------------------- list base

UINT CListBaseUI::GetControlFlags() const { return UIFLAG_TABSTOP; }

// The result travels as a bare pointer that callers cast straight to the interface they named.
// With several base classes these lie at different addresses, so the cast to the exact interface
// has to happen here, before the type is lost.
LPVOID CListBaseUI::GetInterface(LPCTSTR pstrName) {
  if (internal::NameIs(pstrName, L"IList")) return static_cast<IListUI*>(this);
  if (internal::NameIs(pstrName, L"IListOwner")) return static_cast<IListOwnerUI*>(this);
  return CVerticalLayoutUI::GetInterface(pstrName);
}

CListHeaderUI* CListBaseUI::GetHeader() const { return m_pHeader; }
// The body is the container that holds the rows; the header is not among its children.
CContainerUI* CListBaseUI::GetList() const { return m_pBody; }
TListInfoUI* CListBaseUI::GetListInfo() { return &m_ListInfo; }
IListCallbackUI* CListBaseUI::GetTextCallback() const { return m_pCallback; }
void CListBaseUI::SetTextCallback(IListCallbackUI* p) { m_pCallback = p; }
int CListBaseUI::GetExpandedItem() const { return m_iExpandedItem; }

// Items are the body's children, so index 0 is the first row, whatever the header holds. To reach
// the header and the body themselves, call the CVerticalLayoutUI versions by name.
CControlUI* CListBaseUI::GetItemAt(int iIndex) const { return m_pBody->GetItemAt(iIndex); }
int CListBaseUI::GetCount() const { return m_pBody->GetCount(); }
int CListBaseUI::GetChildPadding() const { return m_pBody->GetChildPadding(); }
void CListBaseUI::SetChildPadding(int iPadding) { m_pBody->SetChildPadding(iPadding); }

bool CListBaseUI::GetScrollSelect() const { return m_bScrollSelect; }
void CListBaseUI::SetScrollSelect(bool b) { m_bScrollSelect = b; }
void CListBaseUI::SetMultiExpanding(bool b) { m_ListInfo.bMultiExpandable = b; }

// Font, text style and padding go through StoreAndRelayout because rows derive their height or
// width from them; colours and images further down leave the rows' sizes alone.
void CListBaseUI::SetItemFont(int index) { StoreAndRelayout(*this, m_ListInfo.nFont, index); }
void CListBaseUI::SetItemTextStyle(UINT uStyle) { StoreAndRelayout(*this, m_ListInfo.uTextStyle, uStyle); }
void CListBaseUI::SetItemTextPadding(RECT rc) { StoreAndRelayout(*this, m_ListInfo.rcTextPadding, rc); }
RECT CListBaseUI::GetItemTextPadding() const { return m_ListInfo.rcTextPadding; }
void CListBaseUI::SetItemTextColor(DWORD c) { SetShown(m_ListInfo.dwTextColor, c); }
void CListBaseUI::SetItemBkColor(DWORD c) { SetShown(m_ListInfo.dwBkColor, c); }
void CListBaseUI::SetItemBkImage(LPCTSTR p) { SetShown(m_ListInfo.sBkImage, p); }
void CListBaseUI::SetAlternateBk(bool b) { SetShown(m_ListInfo.bAlternateBk, b); }
DWORD CListBaseUI::GetItemTextColor() const { return m_ListInfo.dwTextColor; }
DWORD CListBaseUI::GetItemBkColor() const { return m_ListInfo.dwBkColor; }
LPCTSTR CListBaseUI::GetItemBkImage() const { return m_ListInfo.sBkImage; }
bool CListBaseUI::IsAlternateBk() const { return m_ListInfo.bAlternateBk; }
void CListBaseUI::SetSelectedItemTextColor(DWORD c) { SetShown(m_ListInfo.dwSelectedTextColor, c); }
void CListBaseUI::SetSelectedItemBkColor(DWORD c) { SetShown(m_ListInfo.dwSelectedBkColor, c); }
void CListBaseUI::SetSelectedItemImage(LPCTSTR p) { SetShown(m_ListInfo.sSelectedImage, p); }
DWORD CListBaseUI::GetSelectedItemTextColor() const { return m_ListInfo.dwSelectedTextColor; }
DWORD CListBaseUI::GetSelectedItemBkColor() const { return m_ListInfo.dwSelectedBkColor; }
LPCTSTR CListBaseUI::GetSelectedItemImage() const { return m_ListInfo.sSelectedImage; }
void CListBaseUI::SetHotItemTextColor(DWORD c) { SetShown(m_ListInfo.dwHotTextColor, c); }
void CListBaseUI::SetHotItemBkColor(DWORD c) { SetShown(m_ListInfo.dwHotBkColor, c); }
void CListBaseUI::SetHotItemImage(LPCTSTR p) { SetShown(m_ListInfo.sHotImage, p); }
DWORD CListBaseUI::GetHotItemTextColor() const { return m_ListInfo.dwHotTextColor; }
DWORD CListBaseUI::GetHotItemBkColor() const { return m_ListInfo.dwHotBkColor; }
LPCTSTR CListBaseUI::GetHotItemImage() const { return m_ListInfo.sHotImage; }
void CListBaseUI::SetDisabledItemTextColor(DWORD c) { SetShown(m_ListInfo.dwDisabledTextColor, c); }
void CListBaseUI::SetDisabledItemBkColor(DWORD c) { SetShown(m_ListInfo.dwDisabledBkColor, c); }
void CListBaseUI::SetDisabledItemImage(LPCTSTR p) { SetShown(m_ListInfo.sDisabledImage, p); }
DWORD CListBaseUI::GetDisabledItemTextColor() const { return m_ListInfo.dwDisabledTextColor; }
DWORD CListBaseUI::GetDisabledItemBkColor() const { return m_ListInfo.dwDisabledBkColor; }
LPCTSTR CListBaseUI::GetDisabledItemImage() const { return m_ListInfo.sDisabledImage; }
void CListBaseUI::SetItemLineColor(DWORD c) { SetShown(m_ListInfo.dwLineColor, c); }
DWORD CListBaseUI::GetItemLineColor() const { return m_ListInfo.dwLineColor; }
bool CListBaseUI::IsItemShowHtml() const { return m_ListInfo.bShowHtml; }
// Text with markup can measure differently from plain text, so a real change needs a layout and
// not just a repaint. The same value again costs nothing.
void CListBaseUI::SetItemShowHtml(bool b) {
  if (m_ListInfo.bShowHtml == b) return;
  m_ListInfo.bShowHtml = b;
  NeedUpdate();
}

// Handles the attributes that end up in the shared row settings, the header or the list's
// switches. False means the name is none of these, and CListUI::SetAttribute then tries its own. A
// null name becomes empty, matches nothing and also gives false.
bool CListBaseUI::SetListAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring_view n(pstrName ? pstrName : L"");
  UINT& style = m_ListInfo.uTextStyle;
  if (n == L"header") {
    // Just the exact word "hidden" hides the header; other values, a null one included, show it.
    if (m_pHeader) m_pHeader->SetVisible(!internal::NameIs(pstrValue, L"hidden"));
  } else if (n == L"headerbkimage") {
    if (m_pHeader) m_pHeader->SetBkImage(pstrValue);
  } else if (n == L"scrollselect") {
    SetScrollSelect(attr::ParseBool(pstrValue));
  } else if (n == L"multiexpanding") {
    SetMultiExpanding(attr::ParseBool(pstrValue));
  } else if (n == L"itemfont") {
    m_ListInfo.nFont = attr::ToInt(pstrValue);
  } else if (n == L"itemalign") {
    // DT_LEFT is 0, so left means that neither of the other two flags is set. The words are tested
    // in turn and each clears its rivals: in a value with several of them, "right" beats "center"
    // and "center" beats "left".
    if (internal::Has(pstrValue, L"left")) style &= ~(DT_CENTER | DT_RIGHT);
    if (internal::Has(pstrValue, L"center")) style = (style & ~DT_RIGHT) | DT_CENTER;
    if (internal::Has(pstrValue, L"right")) style = (style & ~DT_CENTER) | DT_RIGHT;
  } else if (n == L"itemtextpadding") {
    SetItemTextPadding(attr::ToRect(pstrValue));
  } else if (n == L"itemtextcolor") {
    SetItemTextColor(attr::ToColor(pstrValue));
  } else if (n == L"itembkcolor") {
    SetItemBkColor(attr::ToColor(pstrValue));
  } else if (n == L"itembkimage") {
    SetItemBkImage(pstrValue);
  } else if (n == L"itemaltbk") {
    SetAlternateBk(attr::ParseBool(pstrValue));
  } else if (n == L"itemselectedtextcolor") {
    SetSelectedItemTextColor(attr::ToColor(pstrValue));
  } else if (n == L"itemselectedbkcolor") {
    SetSelectedItemBkColor(attr::ToColor(pstrValue));
  } else if (n == L"itemselectedimage") {
    SetSelectedItemImage(pstrValue);
  } else if (n == L"itemhottextcolor") {
    SetHotItemTextColor(attr::ToColor(pstrValue));
  } else if (n == L"itemhotbkcolor") {
    SetHotItemBkColor(attr::ToColor(pstrValue));
  } else if (n == L"itemhotimage") {
    SetHotItemImage(pstrValue);
  } else if (n == L"itemdisabledtextcolor") {
    SetDisabledItemTextColor(attr::ToColor(pstrValue));
  } else if (n == L"itemdisabledbkcolor") {
    SetDisabledItemBkColor(attr::ToColor(pstrValue));
  } else if (n == L"itemdisabledimage") {
    SetDisabledItemImage(pstrValue);
  } else if (n == L"itemlinecolor") {
    SetItemLineColor(attr::ToColor(pstrValue));
  } else if (n == L"itemshowhtml") {
    SetItemShowHtml(attr::ParseBool(pstrValue));
  } else {
    return false;
  }
  return true;
}

// The header is known by its interface, its items by their class name. The name is searched for,
// not compared, so a class such as "ListHeaderItemUI" matches.
bool CListBaseUI::IsHeaderPart(CControlUI* pControl) {
  return pControl->GetInterface(L"ListHeader") || std::wcsstr(pControl->GetClass(), L"ListHeaderItem");
}

bool CListBaseUI::AddHeaderPart(CControlUI* pControl) {
  if (pControl->GetInterface(L"ListHeader")) {
    // The list is born with an empty header, and a header coming from the layout takes its place.
    // A header that already has columns stays the one in m_pHeader.
    if (m_pHeader != pControl && m_pHeader->GetCount() == 0) {
      CVerticalLayoutUI::Remove(m_pHeader);
      m_pHeader = static_cast<CListHeaderUI*>(pControl);
    }
    // The count is capped because it says how many entries of rcColumn are in use. It is
    // provisional: the next SetPos counts the columns again.
    m_ListInfo.nColumns = std::min(m_pHeader->GetCount(), UILIST_MAX_COLUMNS);
    // Position 0 puts the header before the body, and so above it in this vertical layout.
    return CVerticalLayoutUI::AddAt(pControl, 0);
  }
  bool ret = m_pHeader->Add(pControl);
  m_ListInfo.nColumns = std::min(m_pHeader->GetCount(), UILIST_MAX_COLUMNS);
  return ret;
}

bool CListBaseUI::RemoveHeaderPart(CControlUI* pControl) {
  if (pControl->GetInterface(L"ListHeader")) return CVerticalLayoutUI::Remove(pControl);
  return m_pHeader->Remove(pControl);
}

// The number depends on what is asked about: a header is counted among the list's direct children,
// a header item among the header's columns, and the rest among the body's rows.
int CListBaseUI::ItemIndexWithHeader(CControlUI* pControl) const {
  if (pControl && pControl->GetInterface(L"ListHeader")) return CVerticalLayoutUI::GetItemIndex(pControl);
  if (pControl && std::wcsstr(pControl->GetClass(), L"ListHeaderItem")) return m_pHeader->GetItemIndex(pControl);
  return m_pBody->GetItemIndex(pControl);
}

// The scrolling calls from here on go to the body, since the rows scroll while the header keeps
// its place at the top.
SIZE CListBaseUI::GetScrollPos() const { return m_pBody->GetScrollPos(); }
SIZE CListBaseUI::GetScrollRange() const { return m_pBody->GetScrollRange(); }
void CListBaseUI::SetScrollPos(SIZE szPos) { m_pBody->SetScrollPos(szPos); }
void CListBaseUI::LineUp() { m_pBody->LineUp(); }
void CListBaseUI::LineDown() { m_pBody->LineDown(); }
void CListBaseUI::PageUp() { m_pBody->PageUp(); }
void CListBaseUI::PageDown() { m_pBody->PageDown(); }
void CListBaseUI::HomeUp() { m_pBody->HomeUp(); }
void CListBaseUI::EndDown() { m_pBody->EndDown(); }
void CListBaseUI::LineLeft() { m_pBody->LineLeft(); }
void CListBaseUI::LineRight() { m_pBody->LineRight(); }
void CListBaseUI::PageLeft() { m_pBody->PageLeft(); }
void CListBaseUI::PageRight() { m_pBody->PageRight(); }
void CListBaseUI::HomeLeft() { m_pBody->HomeLeft(); }
void CListBaseUI::EndRight() { m_pBody->EndRight(); }
void CListBaseUI::EnableScrollBar(bool v, bool h) { m_pBody->EnableScrollBar(v, h); }
CScrollBarUI* CListBaseUI::GetVerticalScrollBar() const { return m_pBody->GetVerticalScrollBar(); }
CScrollBarUI* CListBaseUI::GetHorizontalScrollBar() const { return m_pBody->GetHorizontalScrollBar(); }
void CListBaseUI::SetAllNeedHeight(int height) {
  // A negative height is ignored and leaves the earlier one in force; 0 is passed on.
  if (height >= 0) m_pBody->SetAllNeedHeight(height);
}

// ---------------------------------------------------------------- list

CListUI::CListUI() {
  // The body is kept under two names, m_pList with its full type and m_pBody for the base class.
  // Both must be set before the list is used, as the base class goes through m_pBody without a
  // test.
  m_pList = new CListBodyUI(this);
  m_pBody = m_pList;
  m_pHeader = new CListHeaderUI;
  // The base class's Add is named on purpose: the list's own Add would sort the control in as a
  // header part or a row. The header goes first so that it lies on top.
  CVerticalLayoutUI::Add(m_pHeader);
  CVerticalLayoutUI::Add(m_pList);
}

LPCTSTR CListUI::GetClass() const { return L"ListUI"; }

LPVOID CListUI::GetInterface(LPCTSTR pstrName) {
  if (internal::NameIs(pstrName, L"List")) return static_cast<CListUI*>(this);
  return CListBaseUI::GetInterface(pstrName);
}

int CListUI::GetItemIndex(CControlUI* pControl) const { return ItemIndexWithHeader(pControl); }

void CListUI::RenumberFrom(int iIndex) {
  // Rows report their stored index in notifications and pick their stripe colour by it, so it has
  // to follow their real place. Children that aren't list items are skipped but still count as a
  // place.
  for (int i = std::max(0, iIndex); i < m_pList->GetCount(); ++i) {
    IListItemUI* item = internal::AsItem(m_pList->GetItemAt(i));
    if (item) item->SetIndex(i);
  }
}

bool CListUI::SetItemIndex(CControlUI* pControl, int iIndex) {
  int old = m_pList->GetItemIndex(pControl);
  if (old < 0) return false;
  // Has to be noted before the move, after which the old index belongs to another row.
  bool selected = old == m_iCurSel;
  if (!m_pList->SetItemIndex(pControl, iIndex)) return false;
  RenumberFrom(std::min(old, iIndex));
  // The current index follows its row. With row 3 current, moving row 1 to 4 lets it slide to 2,
  // and moving row 4 to 1 pushes it to 4.
  if (selected) m_iCurSel = iIndex;
  else if (m_iCurSel > old && m_iCurSel <= iIndex) --m_iCurSel;
  else if (m_iCurSel < old && m_iCurSel >= iIndex) ++m_iCurSel;
  return true;
}

bool CListUI::Add(CControlUI* pControl) {
  if (!pControl) return false;
  if (IsHeaderPart(pControl)) return AddHeaderPart(pControl);
  IListItemUI* item = internal::AsItem(pControl);
  if (item) {
    item->SetOwner(this);
    // The count before the row joins is the index it will have: the first row gets 0, the fourth
    // 3.
    item->SetIndex(GetCount());
  }
  if (!m_pList->Add(pControl)) return false;
  // A row the layout marked selected joins the selection.
  if (item && item->IsSelected()) {
    // In single mode the newcomer replaces the rows selected before it, so of several rows marked
    // in a layout the last one added stays selected.
    if (m_bSingleSel) {
      for (int s : m_aSelItems)
        if (internal::AsItem(GetItemAt(s))) internal::AsItem(GetItemAt(s))->Select(false);
      m_aSelItems.clear();
    }
    // The indexes are written directly, without SelectItem: the row's flag is already set, and
    // building a list neither scrolls nor sends "itemselect".
    m_aSelItems.push_back(GetCount() - 1);
    m_iCurSel = GetCount() - 1;
  }
  return true;
}

bool CListUI::AddAt(CControlUI* pControl, int iIndex) {
  if (!pControl) return false;
  if (IsHeaderPart(pControl)) return AddHeaderPart(pControl);
  if (!m_pList->AddAt(pControl, iIndex)) return false;
  IListItemUI* item = internal::AsItem(pControl);
  if (item) {
    item->SetOwner(this);
    item->SetIndex(iIndex);
  }
  // The new row has its index already, so numbering resumes with the one behind it.
  RenumberFrom(iIndex + 1);
  // Indexes at or behind the insertion move up by one. With rows 1 and 3 selected, inserting at 2
  // leaves 1 and 4, the same rows as before.
  if (m_iCurSel >= iIndex) ++m_iCurSel;
  for (int& s : m_aSelItems)
    if (s >= iIndex) ++s;
  return true;
}

bool CListUI::Remove(CControlUI* pControl) {
  if (!pControl) return false;
  if (IsHeaderPart(pControl)) return RemoveHeaderPart(pControl);
  int i = m_pList->GetItemIndex(pControl);
  return i >= 0 && RemoveAt(i);
}

bool CListUI::RemoveAt(int iIndex) {
  if (!m_pList->RemoveAt(iIndex)) return false;
  RenumberFrom(iIndex);
  // The removed index goes first and the higher ones then close up: removing 2 from 1, 2, 5 leaves
  // 1, 4. In the other order the shifted indexes could be mistaken for the removed one.
  m_aSelItems.erase(std::remove(m_aSelItems.begin(), m_aSelItems.end(), iIndex), m_aSelItems.end());
  for (int& s : m_aSelItems)
    if (s > iIndex) --s;
  if (iIndex == m_iCurSel && m_iCurSel >= 0) {
    int sel = m_iCurSel;
    // Cleared first, because SelectItem returns at once when asked for the index that is already
    // current. The search starts at the removed row's index, where the following row now stands.
    m_iCurSel = -1;
    SelectItem(FindSelectable(sel, false));
  } else if (iIndex < m_iCurSel) {
    // The same row stays current under a lower index, so no notification is sent.
    --m_iCurSel;
  }
  return true;
}

void CListUI::RemoveAll() {
  // The indexes are reset before the rows go, so at no time do they point to rows that no longer
  // exist.
  m_iCurSel = -1;
  m_iExpandedItem = -1;
  m_aSelItems.clear();
  m_pList->RemoveAll();
}

int CListUI::GetCurSel() const { return m_iCurSel; }

bool CListUI::SelectItem(int iIndex, bool bTakeFocus) {
  // Choosing the current row again succeeds without moving the focus or sending "itemselect". Any
  // other selected rows stay selected in that case.
  if (iIndex == m_iCurSel) return true;
  int old = m_iCurSel;
  // One selected row: every other selected row goes.
  for (int s : std::vector<int>(m_aSelItems)) {
    IListItemUI* item = internal::AsItem(GetItemAt(s));
    if (item) item->Select(false);
  }
  m_aSelItems.clear();
  m_iCurSel = -1;
  // The old selection is gone by now. A negative index is thus the way to clear the list, and it
  // returns false although it did its work; a row refused below likewise leaves nothing selected.
  if (iIndex < 0) return false;
  CControlUI* c = GetItemAt(iIndex);
  if (!RowTakesChoice(c)) return false;
  IListItemUI* item = internal::AsItem(c);
  if (!item) return false;
  // Set before Select so that whatever the row does in response already sees the new current
  // index; a refusal takes it back. EnsureVisible further down also returns at once without a
  // current row.
  m_iCurSel = iIndex;
  if (!item->Select(true)) {
    m_iCurSel = -1;
    return false;
  }
  m_aSelItems.push_back(iIndex);
  EnsureVisible(iIndex);
  if (bTakeFocus) c->SetFocus();
  // Sent last, when selection, scrolling and focus are settled, so a handler sees the finished
  // state. wParam is the new index and lParam the previous one, or -1 if there was none.
  if (m_pManager) m_pManager->SendNotify(this, L"itemselect", UINOTIFY_ITEMSELECT, static_cast<WPARAM>(iIndex), old);
  return true;
}

bool CListUI::SelectMultiItem(int iIndex, bool bTakeFocus, bool bNotify) {
  // A single-selection list treats this as an ordinary choice; bNotify then has no effect, since
  // SelectItem sends its notification itself.
  if (m_bSingleSel) return SelectItem(iIndex, bTakeFocus);
  if (iIndex < 0) return false;
  // A row already selected is left alone and doesn't become the current one.
  if (std::find(m_aSelItems.begin(), m_aSelItems.end(), iIndex) != m_aSelItems.end()) return true;
  CControlUI* c = GetItemAt(iIndex);
  if (!RowTakesChoice(c)) return false;
  IListItemUI* item = internal::AsItem(c);
  if (!item || !item->Select(true)) return false;
  // Appended, so m_aSelItems keeps the order of choosing, not the order of rows. The newest choice
  // becomes the current row.
  m_aSelItems.push_back(iIndex);
  m_iCurSel = iIndex;
  EnsureVisible(iIndex);
  if (bTakeFocus) c->SetFocus();
  if (bNotify && m_pManager) m_pManager->SendNotify(this, L"itemselect", UINOTIFY_ITEMSELECT, static_cast<WPARAM>(iIndex));
  return true;
}

void CListUI::SetSingleSelect(bool b) {
  m_bSingleSel = b;
  // The selection is dropped even when the mode stays the same, which guarantees that a
  // single-selection list doesn't inherit several selected rows. No "itemselect" is sent.
  UnSelectAllItems();
}

bool CListUI::GetSingleSelect() const { return m_bSingleSel; }

bool CListUI::UnSelectItem(int iIndex, bool) {
  auto it = std::find(m_aSelItems.begin(), m_aSelItems.end(), iIndex);
  if (it == m_aSelItems.end()) return false;
  IListItemUI* item = internal::AsItem(GetItemAt(iIndex));
  if (item) item->Select(false);
  m_aSelItems.erase(it);
  // The row chosen earliest among those left becomes current. From the choices 4, 1, 7,
  // unselecting 4 makes 1 current; unselecting the last one left gives -1.
  m_iCurSel = m_aSelItems.empty() ? -1 : m_aSelItems.front();
  return true;
}

void CListUI::SelectAllItems() {
  if (m_bSingleSel) return;
  // Hidden and disabled rows are passed over because SelectMultiItem refuses them. The last row
  // taken ends up current and scrolled into view.
  for (int i = 0; i < GetCount(); ++i) SelectMultiItem(i, false, false);
}

void CListUI::UnSelectAllItems() {
  // Works from the index list and not from m_iCurSel, so it also clears rows when no row is
  // current.
  for (int s : m_aSelItems) {
    IListItemUI* item = internal::AsItem(GetItemAt(s));
    if (item) item->Select(false);
  }
  m_aSelItems.clear();
  m_iCurSel = -1;
}

int CListUI::GetSelectItemCount() const { return static_cast<int>(m_aSelItems.size()); }

int CListUI::GetNextSelItem(int nItem) const {
  // For walking the selection: start with -1 and pass each result back in until -1 returns. The
  // order is that of choosing, so 4, 1, 7 comes out as 4, 1, 7. An index that isn't selected gives
  // -1 too.
  if (m_aSelItems.empty()) return -1;
  if (nItem < 0) return m_aSelItems.front();
  auto it = std::find(m_aSelItems.begin(), m_aSelItems.end(), nItem);
  if (it == m_aSelItems.end() || ++it == m_aSelItems.end()) return -1;
  return *it;
}

void CListUI::EnsureVisible(int iIndex) {
  // Does nothing without a current row, so callers set m_iCurSel before they call.
  if (m_iCurSel < 0) return;
  RECT rcItem = m_pList->GetItemAt(iIndex) ? m_pList->GetItemAt(iIndex)->GetPos() : RECT{};
  RECT rcList = InsideInset(*m_pList);
  CScrollBarUI* h = m_pList->GetHorizontalScrollBar();
  // A horizontal bar in view covers the bottom of the body, and a row behind it doesn't count as
  // visible.
  if (h && h->IsVisible()) rcList.bottom -= h->GetFixedHeight();
  if (rcItem.top >= rcList.top && rcItem.bottom < rcList.bottom) return;
  int dy = 0;
  // Scrolls by the least amount needed. In a view from 30 to 300, a row at 290..324 gives 24 and
  // one at 10..44 gives -20. For a row that sticks out at both ends the bottom decides.
  if (rcItem.top < rcList.top) dy = rcItem.top - rcList.top;
  if (rcItem.bottom > rcList.bottom) dy = rcItem.bottom - rcList.bottom;
  Scroll(0, dy);
}

void CListUI::Scroll(int dx, int dy) {
  if (dx == 0 && dy == 0) return;
  SIZE sz = m_pList->GetScrollPos();
  m_pList->SetScrollPos(SIZE{sz.cx + dx, sz.cy + dy});
}

bool CListUI::ExpandItem(int iIndex, bool bExpand) {
  // Unless several may be open, the open row is closed first, and it stays closed even if the new
  // one then refuses to open.
  if (m_iExpandedItem >= 0 && !m_ListInfo.bMultiExpandable) {
    IListItemUI* item = internal::AsItem(GetItemAt(m_iExpandedItem));
    if (item) item->Expand(false);
    m_iExpandedItem = -1;
  }
  if (bExpand) {
    IListItemUI* item = internal::AsItem(GetItemAt(iIndex));
    // Rows answer for themselves whether they can open. The plain and container rows in this file
    // return false from Expand, so for them this ends here.
    if (!item || !item->Expand(true)) return false;
    m_iExpandedItem = iIndex;
  }
  NeedUpdate();
  return true;
}

void CListUI::SetPos(RECT rc) {
  // Places the header and the body first; the columns below are read from the results.
  CVerticalLayoutUI::SetPos(rc);
  if (!m_pHeader) return;
  // Columns come from the header's items, laid out even while it is hidden.
  int n = std::min(m_pHeader->GetCount(), UILIST_MAX_COLUMNS);
  m_ListInfo.nColumns = 0;
  if (n == 0) return;
  if (!m_pHeader->IsVisible()) {
    RECT body = m_pList->GetPos();
    // A hidden header is left out of the layout, so its items would keep old places. It is shown
    // internally for a moment and laid out at no height across the body's width, which gives the
    // items their left and right edges.
    RECT hdr{body.left, body.top, body.right, body.top};
    m_pHeader->SetInternVisible(true);
    m_pHeader->CHorizontalLayoutUI::SetPos(hdr);
    m_pHeader->SetInternVisible(false);
  }
  for (int i = 0; i < n; ++i) {
    CControlUI* c = m_pHeader->GetItemAt(i);
    // A column hidden in a visible header is left out and the next ones close up: with the middle
    // of three hidden, rcColumn[1] belongs to the third item. With a hidden header this test is
    // skipped and all its columns are kept.
    if (!c->IsVisible() && m_pHeader->IsVisible()) continue;
    m_ListInfo.rcColumn[m_ListInfo.nColumns++] = c->GetPos();
  }
}

void CListUI::DoEvent(TEventUI& event) {
  // With its mouse input switched off the list hands mouse events to its parent, or without one to
  // the base class.
  if (internal::PassOnUnwantedMouse(*this, event, m_pParent, [&] { CVerticalLayoutUI::DoEvent(event); })) return;
  switch (event.Type) {
    case UIEVENT_SETFOCUS:
      m_bFocused = true;
      return;
    case UIEVENT_KILLFOCUS:
      m_bFocused = false;
      return;
    case UIEVENT_KEYDOWN:
      switch (event.chKey) {
        // The second argument gives the direction of the search, false for upwards. It starts one
        // row beyond the current one, so rows that can't be selected don't stop the arrow keys.
        case VK_UP: SelectItem(FindSelectable(m_iCurSel - 1, false), true); return;
        case VK_DOWN: SelectItem(FindSelectable(m_iCurSel + 1, true), true); return;
        case VK_PRIOR: PageUp(); return;
        case VK_NEXT: PageDown(); return;
        // Home looks downwards from the first row and End upwards from the last, so both land on
        // the nearest row that can be chosen.
        case VK_HOME: SelectItem(FindSelectable(0, true), true); return;
        case VK_END: SelectItem(FindSelectable(GetCount() - 1, false), true); return;
        case VK_RETURN:
          if (m_iCurSel != -1 && GetItemAt(m_iCurSel)) GetItemAt(m_iCurSel)->Activate();
          return;
        default: break;
      }
      break;
    case UIEVENT_SCROLLWHEEL:
      if (m_bScrollSelect) {
        bool up = LOWORD(event.wParam) == SB_LINEUP;
        // The wheel moves the selection by a row instead of the view, and the view follows through
        // EnsureVisible.
        SelectItem(FindSelectable(m_iCurSel + (up ? -1 : 1), !up), true);
      } else {
        if (LOWORD(event.wParam) == SB_LINEUP) LineUp();
        else LineDown();
      }
      return;
    default:
      break;
  }
  CVerticalLayoutUI::DoEvent(event);
}

void CListUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring_view n(pstrName ? pstrName : L"");
  // The shared row settings come first; a name they take doesn't get to the tests below or to the
  // layout's own attributes.
  if (SetListAttribute(pstrName, pstrValue)) return;
  if (n == L"multipleitem" || n == L"multiselect") {
    // The attribute asks for several rows while the setter takes the opposite, hence the negation.
    // It also clears the selection.
    SetSingleSelect(!attr::ParseBool(pstrValue));
  } else if (n == L"itemendellipsis") {
    if (attr::ParseBool(pstrValue)) m_ListInfo.uTextStyle |= DT_END_ELLIPSIS;
    else m_ListInfo.uTextStyle &= ~DT_END_ELLIPSIS;
  } else if (n == L"vscrollbar" || n == L"hscrollbar" || n == L"vscrollbarstyle" || n == L"hscrollbarstyle" ||
             n == L"childpadding" || n == L"allneedheight") {
    // The rows lie in the body, so scroll bars and the gap between rows must be set there; on the
    // list itself they would act on the header and the body.
    m_pList->SetAttribute(pstrName, pstrValue);
  } else {
    CVerticalLayoutUI::SetAttribute(pstrName, pstrValue);
  }
}

// ---------------------------------------------------------------- body

CListBodyUI::CListBodyUI(CListUI* pOwner) : m_pOwner(pOwner) {}

void CListBodyUI::SetScrollPos(SIZE szPos) {
  int cx = 0;
  if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible()) {
    int old = m_pHorizontalScrollBar->GetScrollPos();
    CVerticalLayoutUI::SetScrollPos(szPos);
    // The real movement is read back from the bar, because the position asked for may have been
    // cut to the range. Asked to go from 0 to 500 with a range of 140, the header must move by
    // 140.
    cx = m_pHorizontalScrollBar->GetScrollPos() - old;
  } else {
    CVerticalLayoutUI::SetScrollPos(szPos);
  }
  if (cx == 0 || !m_pOwner) return;
  // The header follows the rows sideways.
  CListHeaderUI* header = m_pOwner->GetHeader();
  if (!header) return;
  for (int i = 0; i < header->GetCount(); ++i) {
    CControlUI* c = header->GetItemAt(i);
    RECT rc = c->GetPos();
    // Scrolling to the right moves the content to the left, hence the minus sign.
    OffsetRect(&rc, -cx, 0);
    c->SetPos(rc);
  }
  TListInfoUI* info = m_pOwner->GetListInfo();
  // The column rectangles move with the header so that cell texts stay below their titles until
  // the next layout reads them anew. A column at 100..160 scrolled by 30 lies at 70..130.
  for (int i = 0; i < info->nColumns; ++i) OffsetRect(&info->rcColumn[i], -cx, 0);
}

void CListBodyUI::SetPos(RECT rc) { CVerticalLayoutUI::SetPos(rc); }

// Keys and wheel turns that arrive at the body are thus answered by the same code as those at the
// list, which calls back into the body to scroll.
void CListBodyUI::DoEvent(TEventUI& event) {
  // The list handles its body's events, mouse or not.
  internal::PassOn(m_pOwner, event, [&] { CVerticalLayoutUI::DoEvent(event); });
}

// ---------------------------------------------------------------- header

CListHeaderUI::CListHeaderUI() = default;

LPCTSTR CListHeaderUI::GetClass() const { return L"ListHeaderUI"; }

LPVOID CListHeaderUI::GetInterface(LPCTSTR pstrName) {
  if (internal::NameIs(pstrName, L"ListHeader")) return this;
  return CHorizontalLayoutUI::GetInterface(pstrName);
}

SIZE CListHeaderUI::EstimateSize(SIZE) {
  SIZE cxy{0, m_cxyFixed.cy};
  if (cxy.cy == 0 && m_pManager) {
    for (int i = 0; i < m_items.GetSize(); ++i)
      cxy.cy = std::max(cxy.cy, GetItemAt(i)->EstimateSize(SIZE{0, 0}).cy);
    // Keeps an empty header, or one with very low items, at least a text line plus 6 high: with a
    // 12 pixel font 18. A fixed height skips all this.
    int fallback = m_pManager->GetDefaultFontInfo()->tm.tmHeight + 6;
    cxy.cy = std::max(static_cast<int>(cxy.cy), fallback);
  }
  // The width is the sum of the items' widths, so dragging a column wider widens the header as a
  // whole.
  for (int i = 0; i < m_items.GetSize(); ++i) cxy.cx += GetItemAt(i)->EstimateSize(SIZE{0, 0}).cx;
  return cxy;
}

CListHeaderItemUI::CListHeaderItemUI() { SetTextPadding(RECT{2, 0, 2, 0}); }

LPCTSTR CListHeaderItemUI::GetClass() const { return L"ListHeaderItemUI"; }

LPVOID CListHeaderItemUI::GetInterface(LPCTSTR pstrName) {
  if (internal::NameIs(pstrName, L"ListHeaderItem")) return this;
  return CControlUI::GetInterface(pstrName);
}

UINT CListHeaderItemUI::GetControlFlags() const { return (IsEnabled() && m_iSepWidth != 0) ? UIFLAG_SETCURSOR : 0; }

void CListHeaderItemUI::SetEnabled(bool bEnable) {
  CControlUI::SetEnabled(bEnable);
  // Ends a press or a column drag that was under way; otherwise the item would still be pushed or
  // captured when enabled again.
  if (!IsEnabled()) m_uButtonState = 0;
}

bool CListHeaderItemUI::IsDragable() const { return m_bDragable; }
void CListHeaderItemUI::SetDragable(bool b) {
  m_bDragable = b;
  // Switching dragging off in the middle of a drag ends it, and later moves no longer change the
  // width.
  if (!m_bDragable) m_uButtonState &= ~UISTATE_CAPTURED;
}
// A separator on the left edge has a negative width, which comes out of this unsigned type as a
// huge number; cast it back to int to get the sign.
DWORD CListHeaderItemUI::GetSepWidth() const { return static_cast<DWORD>(m_iSepWidth); }
void CListHeaderItemUI::SetSepWidth(int w) { m_iSepWidth = w; }
DWORD CListHeaderItemUI::GetTextStyle() const { return m_uTextStyle; }
void CListHeaderItemUI::SetTextStyle(UINT u) { SetShown(m_uTextStyle, u); }
DWORD CListHeaderItemUI::GetTextColor() const { return m_dwTextColor; }
void CListHeaderItemUI::SetTextColor(DWORD c) { m_dwTextColor = c; }
void CListHeaderItemUI::SetTextPadding(RECT rc) { SetShown(m_rcTextPadding, rc); }
RECT CListHeaderItemUI::GetTextPadding() const { return m_rcTextPadding; }
void CListHeaderItemUI::SetFont(int index) { m_iFont = index; }
bool CListHeaderItemUI::IsShowHtml() { return m_bShowHtml; }
void CListHeaderItemUI::SetShowHtml(bool b) {
  if (m_bShowHtml == b) return;
  m_bShowHtml = b;
  Invalidate();
}
LPCTSTR CListHeaderItemUI::GetNormalImage() const { return m_sNormalImage; }
void CListHeaderItemUI::SetNormalImage(LPCTSTR p) { SetShown(m_sNormalImage, p); }
LPCTSTR CListHeaderItemUI::GetHotImage() const { return m_sHotImage; }
void CListHeaderItemUI::SetHotImage(LPCTSTR p) { SetShown(m_sHotImage, p); }
LPCTSTR CListHeaderItemUI::GetPushedImage() const { return m_sPushedImage; }
void CListHeaderItemUI::SetPushedImage(LPCTSTR p) { SetShown(m_sPushedImage, p); }
LPCTSTR CListHeaderItemUI::GetFocusedImage() const { return m_sFocusedImage; }
void CListHeaderItemUI::SetFocusedImage(LPCTSTR p) { SetShown(m_sFocusedImage, p); }
LPCTSTR CListHeaderItemUI::GetSepImage() const { return m_sSepImage; }
void CListHeaderItemUI::SetSepImage(LPCTSTR p) { SetShown(m_sSepImage, p); }
void CListHeaderItemUI::SetShowIcon(bool bShow, bool bAscending) {
  m_bShowIcon = bShow;
  m_bAscending = bAscending;
  Invalidate();
}
bool CListHeaderItemUI::IsShowIcon() const { return m_bShowIcon; }
void CListHeaderItemUI::SetSelected(bool bSelected, bool bRepaint) {
  m_bSelected = bSelected;
  if (bRepaint) Invalidate();
}
bool CListHeaderItemUI::IsSelected() const { return m_bSelected; }

void CListHeaderItemUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring_view n(pstrName ? pstrName : L"");
  if (n == L"dragable") SetDragable(attr::ParseBool(pstrValue));
  else if (n == L"sepwidth") SetSepWidth(attr::ToInt(pstrValue));
  else if (n == L"align") {
    // As for the rows' alignment, left is the absence of both other flags, and of several words in
    // the value the later test wins.
    if (internal::Has(pstrValue, L"left")) m_uTextStyle &= ~(DT_CENTER | DT_RIGHT);
    if (internal::Has(pstrValue, L"center")) m_uTextStyle = (m_uTextStyle & ~DT_RIGHT) | DT_CENTER;
    if (internal::Has(pstrValue, L"right")) m_uTextStyle = (m_uTextStyle & ~DT_CENTER) | DT_RIGHT;
  } else if (n == L"endellipsis") {
    if (attr::ParseBool(pstrValue)) m_uTextStyle |= DT_END_ELLIPSIS;
    else m_uTextStyle &= ~DT_END_ELLIPSIS;
  } else if (n == L"font") SetFont(attr::ToInt(pstrValue));
  else if (n == L"textcolor") SetTextColor(attr::ToColor(pstrValue));
  else if (n == L"selectedtextcolor") m_dwSelectedTextColor = attr::ToColor(pstrValue);
  else if (n == L"textpadding") SetTextPadding(attr::ToRect(pstrValue));
  else if (n == L"showhtml") SetShowHtml(attr::ParseBool(pstrValue));
  else if (n == L"normalimage") SetNormalImage(pstrValue);
  else if (n == L"hotimage") SetHotImage(pstrValue);
  else if (n == L"pushedimage") SetPushedImage(pstrValue);
  else if (n == L"focusedimage") SetFocusedImage(pstrValue);
  else if (n == L"sepimage") SetSepImage(pstrValue);
  else if (n == L"selectedimage") m_sSelectedImage = pstrValue;
  else if (n == L"iconimage") m_sIconImage = pstrValue;
  else if (n == L"showicon") m_bShowIcon = attr::ParseBool(pstrValue);
  else if (n == L"desciconimage") m_sDescIconImage = pstrValue;
  else if (n == L"iconsize") m_szIcon = attr::ToSize(pstrValue);
  else CControlUI::SetAttribute(pstrName, pstrValue);
}

RECT CListHeaderItemUI::GetThumbRect() const {
  // The sign of the width picks the edge. For an item at 100..160, a width of 4 gives the strip
  // 156..160 and -4 gives 100..104, as subtracting the negative width adds to the left edge.
  if (m_iSepWidth >= 0) return RECT{m_rcItem.right - m_iSepWidth, m_rcItem.top, m_rcItem.right, m_rcItem.bottom};
  return RECT{m_rcItem.left, m_rcItem.top, m_rcItem.left - m_iSepWidth, m_rcItem.bottom};
}

void CListHeaderItemUI::DoEvent(TEventUI& event) {
  if (internal::PassOnUnwantedMouse(*this, event, m_pParent, [&] { CControlUI::DoEvent(event); })) return;
  switch (event.Type) {
    case UIEVENT_SETFOCUS:
    case UIEVENT_KILLFOCUS:
      Invalidate();
      break;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK: {
      if (!IsEnabled()) return;
      RECT sep = GetThumbRect();
      // The strip that can be gripped reaches 4 pixels further into the item than the one drawn: a
      // separator of 4 answers to a press on 8 pixels.
      if (m_iSepWidth >= 0) sep.left -= 4;
      else sep.right += 4;
      if (PtInRect(&sep, event.ptMouse)) {
        // A press on the separator doesn't push the item, even where dragging is off, so it can't
        // end in a "headerclick".
        if (m_bDragable) {
          m_uButtonState |= UISTATE_CAPTURED;
          m_ptLastMouse = event.ptMouse;
        }
      } else {
        m_uButtonState |= UISTATE_PUSHED;
        Invalidate();
      }
      return;
    }
    case UIEVENT_BUTTONUP:
      if (m_uButtonState & UISTATE_CAPTURED) {
        m_uButtonState &= ~UISTATE_CAPTURED;
        // The drag stored new widths step by step; this asks for the layout that settles the
        // columns and the rows below them.
        if (GetParent()) GetParent()->NeedParentUpdate();
      } else if (m_uButtonState & UISTATE_PUSHED) {
        m_uButtonState &= ~UISTATE_PUSHED;
        Invalidate();
        // It counts as a click if the button goes up over the item; pulling the pointer away
        // before letting go cancels it.
        if (PtInRect(&m_rcItem, event.ptMouse) && m_pManager)
          m_pManager->SendNotify(this, L"headerclick", UINOTIFY_HEADERCLICK);
      }
      return;
    case UIEVENT_MOUSEMOVE:
      if (m_uButtonState & UISTATE_CAPTURED) {
        RECT rc = m_rcItem;
        // The edge follows the pointer. From 158 to 178 the difference is -20, so the right edge
        // moves 20 to the right; a leading separator moves the left edge in the same way.
        if (m_iSepWidth >= 0) rc.right -= m_ptLastMouse.x - event.ptMouse.x;
        else rc.left -= m_ptLastMouse.x - event.ptMouse.x;
        // A width at or below the minimum is not taken, and m_ptLastMouse stays where the last
        // accepted move left it. The pointer therefore has to come back that far before the column
        // changes again.
        if (rc.right - rc.left > GetMinWidth()) {
          m_cxyFixed.cx = rc.right - rc.left;
          m_ptLastMouse = event.ptMouse;
          if (GetParent()) GetParent()->NeedParentUpdate();
        }
      }
      return;
    case UIEVENT_SETCURSOR: {
      RECT sep = GetThumbRect();
      // The same widened strip as for a press, so the sizing cursor shows where a drag would
      // start.
      if (m_iSepWidth >= 0) sep.left -= 4;
      else sep.right += 4;
      if (IsEnabled() && m_bDragable && PtInRect(&sep, event.ptMouse)) {
        SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
        return;
      }
      break;
    }
    case UIEVENT_MOUSEENTER:
    case UIEVENT_MOUSELEAVE:
      TrackHot(event, m_uButtonState);
      return;
    default:
      break;
  }
  CControlUI::DoEvent(event);
}

SIZE CListHeaderItemUI::EstimateSize(SIZE) {
  if (m_cxyFixed.cy == 0 && m_pManager)
    return SIZE{m_cxyFixed.cx, m_pManager->GetFontInfo(m_iFont)->tm.tmHeight + 14};
  return m_cxyFixed;
}

void CListHeaderItemUI::PaintStatusImage(HDC hDC) {
  // Focus isn't tracked by the events, which merely ask for a repaint; the flag is brought up to
  // date here before the image is chosen.
  if (IsFocused()) m_uButtonState |= UISTATE_FOCUSED;
  else m_uButtonState &= ~UISTATE_FOCUSED;
  auto draw = [&](CStdString& image) { return DrawStateImage(hDC, image); };
  bool done = false;
  // Pushed beats hot and hot beats focused, and one of the three at most is tried. If it isn't
  // drawn, the selected image follows for a selected item, and then the normal one.
  if (m_uButtonState & UISTATE_PUSHED) done = draw(m_sPushedImage);
  else if (m_uButtonState & UISTATE_HOT) done = draw(m_sHotImage);
  else if (m_uButtonState & UISTATE_FOCUSED) done = draw(m_sFocusedImage);
  if (!done && m_bSelected) done = draw(m_sSelectedImage);
  if (!done) draw(m_sNormalImage);
  if (!m_sSepImage.IsEmpty()) {
    RECT thumb = GetThumbRect();
    CStdString modify;
    // The target is given relative to the item's own corner. For an item at 100..160 with a
    // separator of 4 this is 56 to 60 across.
    modify.Format(L"dest='%d,%d,%d,%d'", thumb.left - m_rcItem.left, thumb.top - m_rcItem.top,
                  thumb.right - m_rcItem.left, thumb.bottom - m_rcItem.top);
    // An image that can't be drawn is forgotten, so later paints don't try it again.
    if (!DrawImage(hDC, m_sSepImage, modify)) m_sSepImage.Empty();
  }
  if (m_bShowIcon) {
    // Without a descending image of its own the item shows the same icon for both directions.
    CStdString& icon = (!m_bAscending && !m_sDescIconImage.IsEmpty()) ? m_sDescIconImage : m_sIconImage;
    if (!icon.IsEmpty()) {
      int w = m_rcItem.right - m_rcItem.left, h = m_rcItem.bottom - m_rcItem.top;
      // The icon ends 8 pixels before the right edge, or before the separator if that lies there.
      // In an item 100 wide with a separator of 4, an icon 16 wide covers 72..88. A separator on
      // the left has a negative width and takes no room here.
      int right = w - 8 - std::max(0, m_iSepWidth);
      int top = (h - m_szIcon.cy) / 2;
      CStdString modify;
      modify.Format(L"dest='%d,%d,%d,%d'", right - m_szIcon.cx, top, right, top + m_szIcon.cy);
      if (!DrawImage(hDC, icon, modify)) icon.Empty();
    }
  }
}

void CListHeaderItemUI::PaintText(HDC hDC) {
  if (m_sText.IsEmpty()) return;
  DWORD color = m_dwTextColor;
  // A colour of 0 means unset: the selected colour falls back to the item's own, and that to the
  // manager's default.
  if (m_bSelected && m_dwSelectedTextColor) color = m_dwSelectedTextColor;
  if (color == 0 && m_pManager) color = m_pManager->GetDefaultFontColor();
  RECT rc = internal::Deflate(m_rcItem, m_rcTextPadding);
  if (m_bShowHtml) {
    int links = 0;
    CRenderEngine::DrawHtmlText(hDC, m_pManager, rc, m_sText, color, nullptr, nullptr, links, m_uTextStyle, m_iFont);
  } else {
    CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, color, m_iFont, m_uTextStyle);
  }
}

// ---------------------------------------------------------------- elements

CListElementUI::CListElementUI() = default;

LPCTSTR CListElementUI::GetClass() const { return L"ListElementUI"; }
UINT CListElementUI::GetControlFlags() const { return UIFLAG_WANTRETURN; }

LPVOID CListElementUI::GetInterface(LPCTSTR pstrName) {
  if (internal::NameIs(pstrName, L"ListItem")) return static_cast<IListItemUI*>(this);
  if (internal::NameIs(pstrName, L"ListElement")) return static_cast<CListElementUI*>(this);
  return CControlUI::GetInterface(pstrName);
}

IListOwnerUI* CListElementUI::GetOwner() { return m_pOwner; }

void CListElementUI::SetOwner(CControlUI* pOwner) {
  // A null owner is ignored and the old one kept. An owner that isn't a list leaves m_pOwner null,
  // which the measuring and painting methods check for.
  if (pOwner) m_pOwner = static_cast<IListOwnerUI*>(pOwner->GetInterface(L"IListOwner"));
}

void CListElementUI::SetVisible(bool bVisible) {
  CControlUI::SetVisible(bVisible);
  // Comes after the base call because it looks at the visibility the row has now.
  DeselectHiddenRow(*this, m_bSelected, m_pOwner);
}

void CListElementUI::SetEnabled(bool bEnable) {
  CControlUI::SetEnabled(bEnable);
  if (!IsEnabled()) m_uButtonState = 0;
}

int CListElementUI::GetIndex() const { return m_iIndex; }
void CListElementUI::SetIndex(int iIndex) { m_iIndex = iIndex; }

void CListElementUI::Invalidate() {
  if (!IsVisible()) return;
  if (GetParent()) {
    auto* parent = static_cast<CContainerUI*>(GetParent()->GetInterface(L"Container"));
    if (parent) {
      // Scrolled rows can lie partly or wholly outside the body, so the area to repaint is cut to
      // the part the body shows. A row entirely out of view repaints nothing.
      RECT rc = InsideInset(*parent);
      RECT inv;
      if (!IntersectRect(&inv, &m_rcItem, &rc)) return;
      if (m_pManager) m_pManager->Invalidate(inv);
      return;
    }
  }
  CControlUI::Invalidate();
}

bool CListElementUI::Activate() {
  // When the base class refuses to activate the row, nobody is told.
  if (!CControlUI::Activate()) return false;
  if (m_pManager) m_pManager->SendNotify(this, L"itemactivate", UINOTIFY_ITEMACTIVATE);
  return true;
}

bool CListElementUI::IsSelected() const { return m_bSelected; }

bool CListElementUI::Select(bool bSelect, bool bInvalidate) {
  return SelectRow(*this, m_bSelected, bSelect, bInvalidate);
}

bool CListElementUI::IsExpanded() const { return false; }
bool CListElementUI::Expand(bool) { return false; }

void CListElementUI::DoEvent(TEventUI& event) {
  auto base = [&] { CControlUI::DoEvent(event); };
  if (internal::PassOnUnwantedMouse(*this, event, m_pOwner, base)) return;
  // Activation is tried before the owner sees the event. What is left, such as arrow keys and the
  // wheel, goes to the list; the base class gets it just for a row without an owner.
  if (ActivateRowOn(*this, event, m_iIndex)) return;
  internal::PassOn(m_pOwner, event, base);
}

void CListElementUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  // The value isn't read: the name alone selects the row. There may be no owner yet, and
  // CListUI::Add picks the flag up when the row joins.
  if (internal::NameIs(pstrName, L"selected")) Select();
  else CControlUI::SetAttribute(pstrName, pstrValue);
}

void CListElementUI::DrawItemBk(HDC hDC, const RECT& rcItem) {
  if (!m_pOwner) return;
  DrawListItemBk(hDC, this, m_pOwner->GetListInfo(), m_iIndex, m_bSelected, m_uButtonState, rcItem, m_sBkImage);
}

void CListElementUI::DrawItemText(HDC, const RECT&) {}

LPCTSTR CListLabelElementUI::GetClass() const { return L"ListLabelElementUI"; }

LPVOID CListLabelElementUI::GetInterface(LPCTSTR pstrName) {
  if (internal::NameIs(pstrName, L"ListLabelElement")) return static_cast<CListLabelElementUI*>(this);
  return CListElementUI::GetInterface(pstrName);
}

void CListLabelElementUI::DoEvent(TEventUI& event) {
  if (internal::PassOnUnwantedMouse(*this, event, m_pOwner, [&] { CListElementUI::DoEvent(event); })) return;
  // Clicks come before the base class, which would otherwise pass the press to the owner without
  // selecting this row. Double clicks and Return aren't used here and reach ActivateRowOn through
  // the base class.
  if (ClickRowOn(*this, event, m_pOwner, m_iIndex)) return;
  if (event.Type == UIEVENT_MOUSEENTER || event.Type == UIEVENT_MOUSELEAVE) {
    // Sets or clears the hot state that picks the row's colours and image, and stops there: the
    // list has no use for it.
    TrackHot(event, m_uButtonState);
    return;
  }
  CListElementUI::DoEvent(event);
}

SIZE CListLabelElementUI::EstimateSize(SIZE) {
  if (!m_pOwner) return SIZE{0, 0};
  TListInfoUI* info = m_pOwner->GetListInfo();
  SIZE cxy = RowTextHeight(m_cxyFixed, m_pManager, info);
  if (cxy.cx == 0 && m_pManager) {
    // Wide enough that the text isn't limited; DT_CALCRECT then shrinks the rectangle to the text
    // without drawing.
    RECT rc{0, 0, 9999, cxy.cy};
    if (info->bShowHtml) {
      int links = 0;
      CRenderEngine::DrawHtmlText(m_pManager->GetPaintDC(), m_pManager, rc, m_sText, 0, nullptr, nullptr, links,
                                  DT_SINGLELINE | DT_CALCRECT | (info->uTextStyle & ~(DT_RIGHT | DT_CENTER)),
                                  info->nFont);
    } else {
      CRenderEngine::DrawText(m_pManager->GetPaintDC(), m_pManager, rc, m_sText, 0, info->nFont,
                              DT_SINGLELINE | DT_CALCRECT | (info->uTextStyle & ~(DT_RIGHT | DT_CENTER)));
    }
    // Measured text plus padding: 18 pixels of text with 5 on each side ask for 28. A fixed width
    // skips the measuring.
    cxy.cx = rc.right - rc.left + info->rcTextPadding.left + info->rcTextPadding.right;
  }
  return cxy;
}

void CListLabelElementUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  // Nothing is drawn for a row outside the area to repaint; otherwise m_rcPaint keeps the shared
  // part.
  if (!IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem)) return;
  DrawItemBk(hDC, m_rcItem);
  DrawItemText(hDC, m_rcItem);
}

void CListLabelElementUI::DrawItemText(HDC hDC, const RECT& rcItem) {
  if (m_sText.IsEmpty() || !m_pOwner) return;
  TListInfoUI* info = m_pOwner->GetListInfo();
  DWORD color = ListItemTextColor(info, m_bSelected, m_uButtonState, IsEnabled());
  DrawRowText(hDC, m_pManager, rcItem, m_sText, color, info);
}

LPCTSTR CListTextElementUI::GetClass() const { return L"ListTextElementUI"; }

LPVOID CListTextElementUI::GetInterface(LPCTSTR pstrName) {
  if (internal::NameIs(pstrName, L"ListTextElement")) return static_cast<CListTextElementUI*>(this);
  return CListLabelElementUI::GetInterface(pstrName);
}

UINT CListTextElementUI::GetControlFlags() const { return UIFLAG_WANTRETURN; }

LPCTSTR CListTextElementUI::GetText(int iIndex) const {
  // Null stands for a column without a text, and DrawItemText passes over it.
  if (iIndex < 0 || iIndex >= static_cast<int>(m_aTexts.size())) return nullptr;
  return m_aTexts[static_cast<size_t>(iIndex)];
}

void CListTextElementUI::SetText(int iIndex, LPCTSTR pstrText) {
  if (iIndex < 0 || iIndex >= UILIST_MAX_COLUMNS) return;
  // The texts grow up to the column asked for: setting column 2 of a fresh row makes three
  // entries, the first two empty. Columns beyond UILIST_MAX_COLUMNS are ignored, matching the
  // limit on column rectangles.
  if (static_cast<int>(m_aTexts.size()) <= iIndex) m_aTexts.resize(static_cast<size_t>(iIndex) + 1);
  m_aTexts[static_cast<size_t>(iIndex)] = pstrText;
  Invalidate();
}

void CListTextElementUI::SetOwner(CControlUI* pOwner) {
  CListElementUI::SetOwner(pOwner);
  // The second interface is needed to reach the text callback. Unlike m_pOwner it is cleared for a
  // null owner.
  m_pOwnerList = pOwner ? static_cast<IListUI*>(pOwner->GetInterface(L"IList")) : nullptr;
}

SIZE CListTextElementUI::EstimateSize(SIZE) {
  if (!m_pOwner) return SIZE{0, 0};
  // The width isn't measured, unlike in the label row: the header's columns decide how much room
  // each text has.
  return RowTextHeight(m_cxyFixed, m_pManager, m_pOwner->GetListInfo());
}

void CListTextElementUI::DrawItemText(HDC hDC, const RECT& rcItem) {
  if (!m_pOwner) return;
  TListInfoUI* info = m_pOwner->GetListInfo();
  DWORD color = ListItemTextColor(info, m_bSelected, m_uButtonState, IsEnabled());
  IListCallbackUI* callback = m_pOwnerList ? m_pOwnerList->GetTextCallback() : nullptr;
  // Without columns the loop still runs once, and the first text gets the whole row.
  int columns = std::max(1, info->nColumns);
  for (int i = 0; i < columns; ++i) {
    // Left and right come from the column, top and bottom from the row.
    RECT rc = info->nColumns > 0 ? RECT{info->rcColumn[i].left, rcItem.top, info->rcColumn[i].right, rcItem.bottom}
                                 : rcItem;
    // With a callback set, the row's own texts aren't looked at, not even when the callback gives
    // none for this column.
    LPCTSTR text = callback ? callback->GetItemText(this, m_iIndex, i) : GetText(i);
    if (!text || !*text) continue;
    DrawRowText(hDC, m_pManager, rc, text, color, info);
  }
}

// ---------------------------------------------------------------- container element

CListContainerElementUI::CListContainerElementUI() = default;

LPCTSTR CListContainerElementUI::GetClass() const { return L"ListContainerElementUI"; }
UINT CListContainerElementUI::GetControlFlags() const { return UIFLAG_WANTRETURN; }

LPVOID CListContainerElementUI::GetInterface(LPCTSTR pstrName) {
  if (internal::NameIs(pstrName, L"ListItem")) return static_cast<IListItemUI*>(this);
  if (internal::NameIs(pstrName, L"ListContainerElement")) return static_cast<CListContainerElementUI*>(this);
  return CContainerUI::GetInterface(pstrName);
}

IListOwnerUI* CListContainerElementUI::GetOwner() { return m_pOwner; }

void CListContainerElementUI::SetOwner(CControlUI* pOwner) {
  if (pOwner) m_pOwner = static_cast<IListOwnerUI*>(pOwner->GetInterface(L"IListOwner"));
}

void CListContainerElementUI::SetVisible(bool bVisible) {
  CContainerUI::SetVisible(bVisible);
  DeselectHiddenRow(*this, m_bSelected, m_pOwner);
}

void CListContainerElementUI::SetEnabled(bool bEnable) {
  CControlUI::SetEnabled(bEnable);
  if (!IsEnabled()) m_uButtonState = 0;
}

int CListContainerElementUI::GetIndex() const { return m_iIndex; }
void CListContainerElementUI::SetIndex(int iIndex) { m_iIndex = iIndex; }

void CListContainerElementUI::Invalidate() { CContainerUI::Invalidate(); }

bool CListContainerElementUI::Activate() {
  if (!CContainerUI::Activate()) return false;
  if (m_pManager) m_pManager->SendNotify(this, L"itemactivate", UINOTIFY_ITEMACTIVATE);
  return true;
}

bool CListContainerElementUI::IsSelected() const { return m_bSelected; }

bool CListContainerElementUI::Select(bool bSelect, bool bInvalidate) {
  return SelectRow(*this, m_bSelected, bSelect, bInvalidate);
}

bool CListContainerElementUI::IsExpanded() const { return false; }
bool CListContainerElementUI::Expand(bool) { return false; }

void CListContainerElementUI::DoEvent(TEventUI& event) {
  auto base = [&] { CContainerUI::DoEvent(event); };
  if (internal::PassOnUnwantedMouse(*this, event, m_pOwner, base)) return;
  // Neither helper uses what the other does, apart from sharing the row: double clicks and Return
  // activate, presses select. This container row needs both here, as its base class knows nothing
  // of list rows.
  if (ActivateRowOn(*this, event, m_iIndex) || ClickRowOn(*this, event, m_pOwner, m_iIndex)) return;
  if (event.Type == UIEVENT_MOUSEENTER || event.Type == UIEVENT_MOUSELEAVE) {
    TrackHot(event, m_uButtonState);
    return;
  }
  internal::PassOn(m_pOwner, event, base);
}

void CListContainerElementUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (internal::NameIs(pstrName, L"selected")) Select();
  else CContainerUI::SetAttribute(pstrName, pstrValue);
}

void CListContainerElementUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  if (!IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem)) return;
  // The background goes first because the container then draws the child controls over it.
  DrawItemBk(hDC, m_rcItem);
  CContainerUI::DoPaint(hDC, rcPaint);
}

// Empty because the content of such a row is its child controls, which the container paints.
void CListContainerElementUI::DrawItemText(HDC, const RECT&) {}

void CListContainerElementUI::DrawItemBk(HDC hDC, const RECT& rcItem) {
  if (!m_pOwner) return;
  DrawListItemBk(hDC, this, m_pOwner->GetListInfo(), m_iIndex, m_bSelected, m_uButtonState, rcItem, m_sBkImage);
}

SIZE CListContainerElementUI::EstimateSize(SIZE szAvailable) {
  SIZE cxy = m_cxyFixed;
  if (cxy.cy == 0) {
    // As tall as its tallest child, at least a text line.
    int h = m_pManager ? m_pManager->GetDefaultFontInfo()->tm.tmHeight + 8 : 20;
    for (int i = 0; i < GetCount(); ++i) {
      CControlUI* c = GetItemAt(i);
      if (!c->IsVisible()) continue;
      RECT pad = c->GetPadding();
      // The tallest child counts, not the sum. A child 20 high with padding 2 + 2 in a row with
      // inset 3 + 3 asks for 30, which beats a text line of 12 + 8 = 20. Hidden children ask for
      // nothing.
      h = std::max(h, static_cast<int>(c->EstimateSize(szAvailable).cy + pad.top + pad.bottom + m_rcInset.top +
                                       m_rcInset.bottom));
    }
    cxy.cy = h;
  }
  return cxy;
}

}  // namespace DuiLib
