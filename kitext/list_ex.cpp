/*
 * Shows a long list through a few controls: the body holds the rows of one page, built by a data
 * source on request, and m_nTopIndex is the item index of the first. RefreshListData builds the
 * page anew, while line scrolling, InsetDataAt and DeleteDataAt swap single rows. The selection is
 * kept apart from the rows, as item indices with a parallel list of item keys, and new rows take
 * their marks from it. Rows handle presses on themselves and pass other events to the list, which
 * runs the band, dragging, keys and wheel. Row positions become item indices by adding
 * m_nTopIndex.
 */
#include "kitext/list_ex.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>

#include "kitext/list_element_ex.h"
#include "kitext/list_util.h"
#include "kitext/move_item_wnd.h"
#include "platform/kit/ui_manager.h"
#include "platform/kit/ui_notify.h"
#include "platform/kit/ui_render.h"
#include "platform/kit/ui_scrollbar.h"

namespace DuiLib {

namespace {

// Saturates instead of wrapping: an item count times the row pitch can pass the range of int, and
// the scroll bar takes int.
int ClampToInt(long long v) { return static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(v, INT_MAX))); }
// The index itself is stored in the pointer slot of the array; nothing is pointed to, so these
// values must not be dereferenced or freed.
void* AsPtr(int v) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(v)); }
int AsInt(void* p) { return static_cast<int>(reinterpret_cast<std::intptr_t>(p)); }

int DefaultLine(CPaintManagerUI* pm) { return (pm ? pm->GetDefaultFontInfo()->tm.tmHeight : 12) + 8; }

// True when pt lies in rc.
bool Inside(const RECT& rc, POINT pt) { return PtInRect(&rc, pt) != FALSE; }

// Calls fn with the control and every control inside it.
template <class Fn>
void EachControl(CControlUI* root, Fn fn) {
  // The search serves as a walk: the callback answers null, so no control counts as the one found.
  // fn is passed by address and is used just during this call.
  root->FindControl(
      [](CControlUI* c, LPVOID f) -> CControlUI* {
        (*static_cast<Fn*>(f))(c);
        return nullptr;
      },
      &fn, UIFIND_ALL);
}

using ItemKey = std::weak_ptr<const void>;

// A key counts as none when it is equivalent by owner to a default-made weak_ptr. An expired key
// still has its owner block and is therefore not none, so expired() could not replace this test: a
// deleted item must be told from one that never had a key.
bool IsNoKey(const ItemKey& key) {
  const ItemKey none;
  return !key.owner_before(none) && !none.owner_before(key);
}

}  // namespace

// ---------------------------------------------------------------- source

IListDataSource::IListDataSource() = default;
IListDataSource::~IListDataSource() = default;
// With empty keys FollowSelectedItems gives up and the selection stays tied to indices. A source
// whose items can move returns a key that shares its owner with the item each time.
std::weak_ptr<const void> IListDataSource::GetItemKey(int) { return {}; }

// ---------------------------------------------------------------- body

CListBodyUIEx::CListBodyUIEx(CListUIEx* pOwner) : CVirtualListBodyUI(pOwner) {}

LPCTSTR CListBodyUIEx::GetClass() const { return m_pOwner ? m_pOwner->GetClass() : L"ListUIEx"; }

// Sets how far the rows are drawn above their normal start. Row boundaries lie at a multiple of
// the pitch plus 1, and there the offset is left as it is. Elsewhere it becomes zero, except at
// the end of the range: with a pitch of 20, no header gap and the end at 105 it is 5, which pulls
// the rows up by 5.
void CListBodyUIEx::UpdateOffsetFor(int p) {
  int h = m_pOwner ? m_pOwner->m_nPitch : DefaultLine(m_pManager);
  if (h <= 0) return;
  if ((p - 1) % h == 0) return;
  int range = m_pVerticalScrollBar ? m_pVerticalScrollBar->GetScrollRange() : 0;
  int h0 = m_pOwner ? m_pOwner->m_nToHeaderHeight : 0;
  m_nScrollOffset = (p == range) ? ((p - h0) % h + h) % h : 0;
}

void CListBodyUIEx::SetPos(RECT rc) {
  CControlUI::SetPos(rc);
  rc = InnerRect();
  int h0 = m_pOwner ? m_pOwner->m_nToHeaderHeight : 0;
  SIZE available{rc.right - rc.left, rc.bottom - rc.top};
  int x = rc.left;
  if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible()) {
    available.cx += m_pHorizontalScrollBar->GetScrollRange();
    x -= m_pHorizontalScrollBar->GetScrollPos();
  }
  // The vertical scroll position plays no part here: the body holds just the rows of the current
  // page, so the first one starts at the top, less the offset. The horizontal position does shift
  // x.
  int y = rc.top + h0 - m_nScrollOffset;
  int cxNeeded = 0, cyNeeded = 0, shown = 0;
  PlaceShown([&](int, CControlUI* c) {
    RECT pad = c->GetPadding();
    SIZE sz = c->EstimateSize(available);
    int cy = listutil::Clamp(sz.cy, c->GetMinHeight(), c->GetMaxHeight());
    int cx = c->GetFixedWidth();
    if (cx == 0) cx = std::max(0, static_cast<int>(available.cx - pad.left - pad.right));
    cx = listutil::Clamp(cx, c->GetMinWidth(), c->GetMaxWidth());
    RECT rcRow{x + pad.left, y + pad.top, x + pad.left + cx, y + pad.top + cy};
    c->SetPos(rcRow);
    y += cy + pad.top + pad.bottom + m_iChildPadding;
    cyNeeded += cy + pad.top + pad.bottom;
    cxNeeded = std::max(cxNeeded, static_cast<int>(std::max(sz.cx, static_cast<LONG>(cx)) + pad.left + pad.right));
    ++shown;
  });
  if (shown > 1) cyNeeded += (shown - 1) * m_iChildPadding;
  ProcessScrollBar(rc, m_pHorizontalScrollBar ? cxNeeded : 0, cyNeeded);
}

// Moves the bars and then has the page for the new position built again; the rows are not shifted,
// as they are in SetScrollLinePos.
void CListBodyUIEx::SetScrollPos(SIZE szPos) {
  const SIZE moved = MoveBars(szPos);
  const int dh = moved.cx;
  if (moved.cy == 0 && dh == 0) return;
  int range = m_pVerticalScrollBar ? m_pVerticalScrollBar->GetScrollRange() : 0;
  int p = listutil::Clamp(szPos.cy, 0, range);
  if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) p = m_pVerticalScrollBar->GetScrollPos();
  UpdateOffsetFor(p);
  if (m_pOwner) {
    int h = m_pOwner->m_nPitch;
    // Rounds up to the next row: with a pitch of 20, position 41 gives row 2 and position 45 gives
    // row 3. Positions 0 and 1 are the top.
    int top = (h > 0 && p > 1) ? (p - 1 + h - 1) / h : 0;
    // The refill lays the rows out at the new horizontal position too.
    m_pOwner->RefreshListData(top, true);
  }
  Invalidate();
  if (dh == 0 || !m_pOwner) return;
  CListHeaderUI* header = m_pOwner->GetHeader();
  TListInfoUI* info = m_pOwner->GetListInfo();
  if (!header) return;
  info->nColumns = std::min(header->GetCount(), UILIST_MAX_COLUMNS);
  bool hidden = !header->IsVisible();
  for (int i = 0; i < info->nColumns; ++i) {
    CControlUI* c = header->GetItemAt(i);
    // Items of a hidden header are shown for a moment so that they pass the check below and their
    // rectangles move; rows read the columns from rcColumn even when no header is seen.
    if (hidden) c->SetInternVisible(true);
    if (c->IsVisible()) {
      RECT rc = c->GetPos();
      OffsetRect(&rc, -dh, 0);
      c->SetPos(rc);
    }
    info->rcColumn[i] = c->GetPos();
    if (hidden) c->SetInternVisible(false);
  }
}

// Moves the bar by a line and carries the rows along without a refill. They shift by the distance
// the bar really went, old minus now, which is negative on the way down; a bar that cannot go
// further leaves the rows in place.
void CListBodyUIEx::SetScrollLinePos(SIZE size, bool shiftRows) {
  if (!m_pVerticalScrollBar || !m_pVerticalScrollBar->IsVisible()) return;
  int old = m_pVerticalScrollBar->GetScrollPos();
  m_pVerticalScrollBar->SetScrollPos(size.cy);
  int now = m_pVerticalScrollBar->GetScrollPos();
  if (now == old) return;
  UpdateOffsetFor(now);
  if (shiftRows) {
    for (int i = 0; i < m_items.GetSize(); ++i) {
      CControlUI* c = ItemAt(i);
      if (!c->IsVisible() || c->IsFloat()) continue;
      RECT rc = c->GetPos();
      OffsetRect(&rc, 0, old - now);
      c->SetPos(rc);
    }
  }
  Invalidate();
}

void CListBodyUIEx::LineDown() {
  if (!m_pOwner) {
    CVerticalLayoutUI::LineDown();
    return;
  }
  CListUIEx* list = m_pOwner;
  // This brings the next row in below the page first; the bar then moves and the rows shift up
  // with it.
  bool ok = list->ScrollDownLine();
  // A row that could not be had, with a source that now reports fewer items than the list counted,
  // means that the data shrank: the list starts over from the top. The add-item row is taken off,
  // since the source does not count it, and a negative count is no answer.
  if (!ok && list->m_bFetchFailed && list->m_pSource) {
    int n = list->m_pSource->GetItemCount();
    if (n >= 0 && n < list->m_nCount - (list->m_bAddItemStyle ? 1 : 0)) {
      list->RefreshListData(0, true);
      return;
    }
  }
  int step = list->m_nPitch;
  // Steps by the part of the last row that lies below the body, so that its bottom edge comes to
  // meet the body's.
  if (ok && list->IsHiddenItemInBottom()) step = static_cast<int>(list->GetHiddenItemInBootom());
  SIZE pos = GetScrollPos();
  SetScrollLinePos(SIZE{pos.cx, pos.cy + step}, ok);
}

void CListBodyUIEx::LineUp() {
  if (!m_pOwner) {
    CVerticalLayoutUI::LineUp();
    return;
  }
  m_nScrollOffset = 0;
  bool moved = false;
  int overhang = m_pOwner->ScrollUpLine(moved);
  // ScrollUpLine either reports the hidden part of the first row or moves the top index. With the
  // first item already on top and nothing hidden, the bar is still stepped back, so a position a
  // little below the start returns to it.
  if (!moved && overhang == 0 && m_pOwner->m_nTopIndex != 0) return;
  int step = overhang > 0 ? overhang : m_pOwner->m_nPitch;
  SIZE pos = GetScrollPos();
  SetScrollLinePos(SIZE{pos.cx, pos.cy - step}, true);
}

void CListBodyUIEx::PageUp() {
  SIZE sz = GetScrollPos();
  int page = m_rcItem.bottom - m_rcItem.top - m_rcInset.top - m_rcInset.bottom;
  if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible()) page -= m_pHorizontalScrollBar->GetFixedHeight();
  sz.cy -= page;
  SetScrollPos(sz);
}

void CListBodyUIEx::DoEvent(TEventUI& event) {
  if (m_pOwner) m_pOwner->DoEvent(event);
  else CVerticalLayoutUI::DoEvent(event);
}

// ---------------------------------------------------------------- virtual list base

void CVirtualListUI::SetDataSource(IListDataSource* source) { m_pSource = source; }

// A negative count is ignored. The add-item row is included in m_nCount, so code that walks the
// source's items takes one off again.
void CVirtualListUI::SetItemCount(int n) {
  if (n >= 0) m_nCount = n + (m_bAddItemStyle ? 1 : 0);
}

bool CVirtualListUI::IsListDataChanged() const {
  if (!m_bFetchFailed || !m_pSource) return false;
  int n = m_pSource->GetItemCount();
  return n >= 0 && n < m_nCount - (m_bAddItemStyle ? 1 : 0);
}

bool CVirtualListUI::NeedFreshData(bool b) {
  bool old = m_bNeedFresh;
  m_bNeedFresh = b;
  return old;
}

int CVirtualListUI::SelAt(int i) const { return AsInt(m_aSelItems.GetAt(i)); }
bool CVirtualListUI::IsIndexSelected(int index) const { return m_aSelItems.Find(AsPtr(index)) >= 0; }

std::weak_ptr<const void> CVirtualListUI::KeyAt(int index) const {
  return m_pSource ? m_pSource->GetItemKey(index) : ItemKey();
}

// The two lists run in parallel: entry i of the keys belongs to entry i of the indices. The key is
// taken at the moment of selection, since later the index may stand for another item.
void CVirtualListUI::AddSelItem(int index) {
  m_aSelItems.Add(AsPtr(index));
  m_aSelKeys.push_back(KeyAt(index));
}

void CVirtualListUI::EmptySelItem() {
  m_aSelItems.Empty();
  m_aSelKeys.clear();
}

void CVirtualListUI::RemoveSel(int index) {
  int i = m_aSelItems.Find(AsPtr(index));
  if (i < 0) return;
  m_aSelItems.Remove(i);
  if (static_cast<size_t>(i) < m_aSelKeys.size()) m_aSelKeys.erase(m_aSelKeys.begin() + i);
}

// Keys match when neither sorts before the other by owner, which works for an expired key too. The
// search is linear and leaves out the add-item row.
int CVirtualListUI::FindItemKey(const std::weak_ptr<const void>& key) const {
  if (!m_pSource || IsNoKey(key)) return -1;
  const std::owner_less<> same;
  const int count = m_nCount - (m_bAddItemStyle ? 1 : 0);
  for (int index = 0; index < count; ++index) {
    const ItemKey there = m_pSource->GetItemKey(index);
    if (!same(key, there) && !same(there, key)) return index;
  }
  return -1;
}

// Finds where the selected items stand after the data changed and rewrites the selection: 3 and 5
// become 4 and 6 when an item was put before them. Returns false, with nothing changed, if there
// is no source or no selected item has a key; InsetDataAt and DeleteDataAt then adjust the
// selection in their own way.
bool CVirtualListUI::FollowSelectedItems() {
  if (!m_pSource || std::all_of(m_aSelKeys.begin(), m_aSelKeys.end(), IsNoKey)) return false;
  // Where each selected item stands now: one pass over the items.
  std::map<ItemKey, int, std::owner_less<>> now;
  for (const ItemKey& key : m_aSelKeys)
    if (!IsNoKey(key)) now.emplace(key, -1);
  size_t missing = now.size();
  const int count = m_nCount - (m_bAddItemStyle ? 1 : 0);
  for (int index = 0; index < count && missing > 0; ++index) {
    auto found = now.find(m_pSource->GetItemKey(index));
    if (found != now.end() && found->second < 0) {
      found->second = index;
      --missing;
    }
  }
  CStdPtrArray indices;
  std::vector<ItemKey> keys;
  // The new focus, anchor and end are gathered here and stored after the loop. Stored at once, a
  // focus that went from 3 to 4 would be matched again by an entry whose old index was 4.
  int focus = -1, anchor = -1, end = -1;
  for (int i = 0; i < m_aSelItems.GetSize() && static_cast<size_t>(i) < m_aSelKeys.size(); ++i) {
    const ItemKey& key = m_aSelKeys[static_cast<size_t>(i)];
    auto found = IsNoKey(key) ? now.end() : now.find(key);
    // An entry without a key, or whose item is gone, drops out of the selection here.
    if (found == now.end() || found->second < 0) continue;
    const int old = SelAt(i);
    if (old == m_nFocus) focus = found->second;
    if (old == m_nAnchor) anchor = found->second;
    if (old == m_nEnd) end = found->second;
    indices.Add(AsPtr(found->second));
    keys.push_back(key);
    found->second = -1;  // an item selected twice counts once
  }
  m_aSelItems = indices;
  m_aSelKeys = std::move(keys);
  if (focus >= 0) m_nFocus = focus;
  if (anchor >= 0) m_nAnchor = anchor;
  if (end >= 0) m_nEnd = end;
  m_bSelectTop = IsIndexSelected(0);
  return true;
}

// Moves the indices at or after `from`; the keys stay, as they belong to the same items. For a
// removal RefreshData passes the index behind the gone item and -1.
void CVirtualListUI::ShiftSel(int from, int by) {
  for (int i = 0; i < m_aSelItems.GetSize(); ++i) {
    int s = SelAt(i);
    if (s >= from) m_aSelItems.SetAt(i, AsPtr(s + by));
  }
}

// pos counts rows in the body, not items. A hidden or disabled row gives null, as does a control
// that is no list item.
IListItemUI* CVirtualListUI::SelectableAt(int pos) const {
  if (pos < 0) return nullptr;
  CControlUI* c = m_pBody->GetItemAt(pos);
  if (!c || !c->IsVisible() || !c->IsEnabled()) return nullptr;
  return static_cast<IListItemUI*>(c->GetInterface(L"ListItem"));
}

// A row's index is its position in the body, so it must be renewed for the rows behind a change;
// m_nTopIndex is added wherever an item index is wanted.
void CVirtualListUI::RenumberFrom(int position) {
  for (int i = std::max(0, position); i < m_pBody->GetCount(); ++i) {
    if (IListItemUI* item = static_cast<IListItemUI*>(m_pBody->GetItemAt(i)->GetInterface(L"ListItem")))
      item->SetIndex(i);
  }
}

// CListUIEx::SetPos fills rows while m_bInLayout is set and places the body itself right after; a
// layout here would use the body's old rectangle.
void CVirtualListUI::LayoutBody() {
  if (m_bInLayout) return;
  m_pBody->SetPos(m_pBody->GetPos());
  Invalidate();
}

void CVirtualListUI::NotifyUnselect() {
  if (m_pManager) m_pManager->SendNotify(this, L"itemunselect", UINOTIFY_ITEMUNSELECT, 0, 0, false);
}

int CVirtualListUI::GetCurSel() const { return m_aSelItems.IsEmpty() ? -1 : SelAt(0); }

bool CVirtualListUI::SelectMultiItem(int pos, bool bTakeFocus, bool bNotify) {
  // One row at most: the single selection (which turns the add-item row away too).
  if (m_bSingleSel) return SelectItem(pos, bTakeFocus);
  if (pos < 0 || IsAddItemIndex(m_nTopIndex + pos)) return false;
  IListItemUI* item = SelectableAt(pos);
  if (!item) return false;
  const int index = m_nTopIndex + pos;
  // When the focus is not taken, the row becomes the starting point of a later range selection,
  // even if it turns out to be selected already.
  if (!bTakeFocus) m_nFocus = m_nAnchor = m_nEnd = index;
  if (IsIndexSelected(index) || !item->Select(true, true)) return false;
  AddSelItem(index);
  if (index == 0) m_bSelectTop = true;
  if (bTakeFocus) m_pBody->GetItemAt(pos)->SetFocus();
  if (bNotify && m_pManager)
    m_pManager->SendNotify(this, L"itemselect", UINOTIFY_ITEMSELECT, static_cast<WPARAM>(index), 0, false);
  return true;
}

int CVirtualListUI::DeselectAt(int pos) {
  IListItemUI* item = SelectableAt(pos);
  if (!item) return -1;
  const int index = m_nTopIndex + pos;
  if (!IsIndexSelected(index) || !item->Select(false, true)) return -1;
  RemoveSel(index);
  if (index == 0) m_bSelectTop = false;
  return index;
}

void CVirtualListUI::SetSingleSelect(bool b) {
  m_bSingleSel = b;
  UnSelectAllItems();
  NotifyUnselect();
}

void CVirtualListUI::UnSelectAllItems() {
  if (!m_bSingleSel) {
    for (int i = 0; i < m_pBody->GetCount(); ++i)
      if (IListItemUI* item = SelectableAt(i)) item->Select(false, true);
  }
  EmptySelItem();
  m_bSelectTop = false;
}

void CVirtualListUI::UnSelectAllItems(bool notify) {
  UnSelectAllItems();
  if (notify) NotifyUnselect();
}

// Marks the rows in view and lists the indices of the items, the add-item row excepted; rows that
// scroll in later get their mark from PrepareRow. With 100 items and an add-item row m_nCount is
// 101 and last is 100. A key is asked for per item, so the cost grows with the data.
void CVirtualListUI::SelectAllItems() {
  UnSelectAllItems();
  for (int i = 0; i < m_pBody->GetCount(); ++i) {
    if (IsAddItemIndex(m_nTopIndex + i)) continue;
    if (IListItemUI* item = SelectableAt(i)) item->Select(true, true);
  }
  int last = m_nCount - (m_bAddItemStyle ? 1 : 0);
  m_aSelItems.Resize(std::max(0, last));
  m_aSelKeys.resize(static_cast<size_t>(std::max(0, last)));
  for (int i = 0; i < last; ++i) {
    m_aSelItems.SetAt(i, AsPtr(i));
    m_aSelKeys[static_cast<size_t>(i)] = KeyAt(i);
  }
  m_bSelectTop = true;
  m_nFocus = m_nAnchor = m_nEnd = 0;
}

int CVirtualListUI::GetNextSelItem(int after) const {
  if (m_aSelItems.IsEmpty()) return -1;
  if (after < 0) return SelAt(0);
  int i = m_aSelItems.Find(AsPtr(after));
  if (i < 0 || i + 1 >= m_aSelItems.GetSize()) return -1;
  return SelAt(i + 1);
}

// Nothing can wait for a timer any more: the kept items go now, and their queued reports are
// dropped with them.
CVirtualListUI::~CVirtualListUI() { FreeRetired(true); }

// Takes over the item and deletes it now or later. Without a manager there is no timer to wait
// for, so it goes at once.
void CVirtualListUI::Retire(CControlUI* item) {
  if (!m_pManager) {
    delete item;
    return;
  }
  // An item may go while one of its controls is still handling an event: it
  // is deleted on a later turn of the loop. The manager forgets it and all
  // its controls now, and it leaves without asking for a layout. A report it
  // queued (a right click or a double click it took just before the data
  // changed) is still told: the item lives until it has been.
  m_pManager->Invalidate(item->GetPos());
  CPaintManagerUI* pm = m_pManager;
  EachControl(item, [pm](CControlUI* c) { pm->ReapObjects(c, true); });
  item->SetManager(nullptr, nullptr, false);
  m_retired.push_back(item);
  if (!m_pManager->HasTimer(this, kRetireTimer)) m_pManager->SetTimer(this, kRetireTimer, 1);
}

void CVirtualListUI::FreeRetired(bool all) {
  std::vector<CControlUI*> doomed;
  // The waiting list is emptied first, so that items still reporting can be put back into it
  // during the loop.
  doomed.swap(m_retired);
  CPaintManagerUI* pm = m_pManager;
  for (CControlUI* item : doomed) {
    bool reporting = false;
    // The controls inside the item are asked as well, because a queued report may come from a
    // child.
    if (pm) EachControl(item, [pm, &reporting](CControlUI* c) { reporting = reporting || pm->HasNotificationsFrom(c); });
    if (reporting && !all) {
      m_retired.push_back(item);
      continue;
    }
    if (reporting) EachControl(item, [pm](CControlUI* c) { pm->DropNotifications(c); });
    delete item;
  }
  // Those kept are looked at again a little later (a handler told of them
  // may run a loop of its own for a while).
  if (!m_retired.empty() && pm) pm->SetTimer(this, kRetireTimer, 50);
}

bool CVirtualListUI::FreeRetiredOn(const TEventUI& event) {
  if (event.Type != UIEVENT_TIMER || event.wParam != kRetireTimer) return false;
  // Stopped before the sweep: FreeRetired starts the same timer again when items are kept, and a
  // stop afterwards would cancel that.
  if (m_pManager) m_pManager->KillTimer(this, kRetireTimer);
  FreeRetired();
  return true;
}

void CVirtualListUI::CloseMoveWindow() {
  if (!m_pMoveWnd) return;
  HWND ghost = m_pMoveWnd->GetHWND();
  // Cleared before the window is destroyed, so that code running during the destruction no longer
  // finds the ghost through the list.
  m_pMoveWnd = nullptr;
  if (ghost && IsWindow(ghost)) DestroyWindow(ghost);
}

// Returns whether the name was taken, so that the list can offer the rest to its layout.
// endellipsis and pathellipsis change the style of the items, while align, font and the colours
// below belong to the text of an empty list.
bool CVirtualListUI::SetVirtualListAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring_view n(pstrName ? pstrName : L"");
  UINT& itemStyle = m_ListInfo.uTextStyle;
  if (SetListAttribute(pstrName, pstrValue)) return true;
  if (n == L"moveselectimage") SetMoveSelectImage(pstrValue);
  else if (n == L"endellipsis")
    itemStyle = listutil::ApplyEllipsis(itemStyle, attr::ParseBool(pstrValue), DT_END_ELLIPSIS, DT_PATH_ELLIPSIS);
  else if (n == L"pathellipsis")
    itemStyle = listutil::ApplyEllipsis(itemStyle, attr::ParseBool(pstrValue), DT_PATH_ELLIPSIS, DT_END_ELLIPSIS);
  else if (n == L"moveitem") SetMoveItemEffect(attr::ParseBool(pstrValue));
  else if (n == L"additemstyle") SetAddItemStyle(attr::ParseBool(pstrValue));
  // The empty-list text's.
  else if (n == L"align") m_uEmptyTextStyle = listutil::ApplyAlignWords(pstrValue, m_uEmptyTextStyle);
  else if (n == L"font") m_iEmptyFont = attr::ToInt(pstrValue);
  else if (n == L"textcolor") m_dwEmptyTextColor = attr::ToColor(pstrValue);
  else if (n == L"disabledtextcolor") m_dwEmptyDisabledColor = attr::ToColor(pstrValue);
  else if (n == L"textpadding") m_rcEmptyTextPadding = attr::ToRect(pstrValue);
  else if (n == L"showhtml") m_bEmptyHtml = attr::ParseBool(pstrValue);
  else return false;
  return true;
}

void CVirtualListUI::PaintBand(HDC hDC, const RECT& rcPaint, POINT end) {
  const SIZE scroll = GetScrollPos();
  POINT start = m_ptStart;
  // The start was taken at an earlier scroll position, so it moves with the content: after
  // scrolling down by 40, a start at 100 is drawn from 60.
  start.y -= scroll.cy - m_szStartScroll.cy;
  RECT band{std::min(start.x, end.x), std::min(start.y, end.y), std::max(start.x, end.x), std::max(start.y, end.y)};
  RECT clip = m_pBody->GetPos();
  CScrollBarUI* v = m_pBody->GetVerticalScrollBar();
  if (v && v->IsVisible()) clip.right -= v->GetFixedWidth();
  if (!IntersectRect(&band, &band, &clip)) return;
  if (!m_sMoveSelectImage.IsEmpty()) {
    if (CRenderEngine::DrawImageString(hDC, m_pManager, band, rcPaint, m_sMoveSelectImage)) return;
    // An image that cannot be drawn is forgotten, and the plain frame takes its place until
    // another is set.
    m_sMoveSelectImage.Empty();
  }
  CRenderEngine::DrawRect(hDC, band, 1, 0xFFFF00FF);
}

void CVirtualListUI::PaintEmptyText(HDC hDC) {
  if (m_sText.IsEmpty()) return;
  // The top padding is set anew at each paint to two fifths of the height, 120 for a list 300
  // high, so a top value given by the textpadding attribute has no effect here.
  m_rcEmptyTextPadding.top = (m_rcItem.bottom - m_rcItem.top) * 2 / 5;
  const RECT rc = listutil::Deflate(m_rcItem, m_rcEmptyTextPadding);
  DWORD color = m_dwEmptyTextColor;
  DWORD disabled = m_dwEmptyDisabledColor;
  if (color == 0 && m_pManager) color = m_pManager->GetDefaultFontColor();
  if (disabled == 0 && m_pManager) disabled = m_pManager->GetDefaultDisabledColor();
  listutil::DrawLineText(hDC, m_pManager, rc, m_sText, IsEnabled() ? color : disabled, m_iEmptyFont,
                         m_uEmptyTextStyle, m_bEmptyHtml);
}

// ---------------------------------------------------------------- list: data

CListUIEx::CListUIEx() {
  // m_pList and m_pBody are the same control. The header goes in first and so stands above the
  // rows. Both are added through the layout's own Add, because the list's Add sends controls on to
  // the header or the rows.
  m_pList = new CListBodyUIEx(this);
  m_pBody = m_pList;
  m_pHeader = new CListHeaderUI;
  CVerticalLayoutUI::Add(m_pHeader);
  CVerticalLayoutUI::Add(m_pList);
}

CListUIEx::~CListUIEx() {
  if (CMoveItemWnd* ghost = m_pMoveWnd) {
    // The ghost must not come back to a list that is gone.
    m_pMoveWnd = nullptr;
    ghost->DetachSource();
    if (IsWindow(ghost->GetHWND())) DestroyWindow(ghost->GetHWND());
  }
}

LPCTSTR CListUIEx::GetClass() const { return L"ListUIEx"; }

LPVOID CListUIEx::GetInterface(LPCTSTR pstrName) {
  if (listutil::NameIs(pstrName, L"ListEx")) return static_cast<CListUIEx*>(this);
  return CListBaseUI::GetInterface(pstrName);
}

void CListUIEx::Init() {
  CVerticalLayoutUI::Init();
  if (m_pSource) ReRead();
}

void CListUIEx::Notify(LPCTSTR type, int code, WPARAM wParam, bool async) {
  if (m_pManager) m_pManager->SendNotify(this, type, code, wParam, 0, async);
}

// Counts the rows that cover the body, the last perhaps in part: with a pitch of 20, a height of
// 100 needs 5 and one of 102 needs 6. The height used is kept so that SetPos can notice when the
// count is out of date.
void CListUIEx::CountShown() {
  const RECT& b = m_pList->GetPos();
  m_nCountedBodyHeight = b.bottom - b.top;
  if (m_nPitch <= 0) {
    m_nShown = 0;
  } else if (b.bottom == b.top) {
    m_nShown = 0;
    m_bNeedFresh = true;
  } else {
    m_nShown = std::max(0, (static_cast<int>(b.bottom - b.top) - 1 + m_nPitch - 1) / m_nPitch);
  }
}

void CListUIEx::UpdateRequiredHeight() {
  // Zero when the items fit, so no scrolling is asked for. Otherwise 1000 rows of 20 need 20001
  // plus the header gap; the extra 1 matches PitchPos. The product is taken in long long and
  // limited afterwards.
  long long need = m_nCount > m_nShown ? m_nToHeaderHeight + static_cast<long long>(m_nCount) * m_nPitch + 1 : 0;
  m_pList->SetRequiredHeight(ClampToInt(std::max(0LL, need)));
}

// Brings the counts up to date with the source, in this order because the required height depends
// on both the item count and the rows shown. A negative count from the source keeps the old one.
void CListUIEx::ReRead() {
  if (!m_pSource) return;
  if (CControlUI* head = m_pSource->GetHeadItem()) Add(head);
  int n = m_pSource->GetItemCount();
  if (n >= 0) m_nCount = n + (m_bAddItemStyle ? 1 : 0);
  CountShown();
  UpdateRequiredHeight();
}

// Keeps the last page full: with 50 items and 6 shown, a wish for 48 gives 44. With fewer items
// than rows the top is 0.
int CListUIEx::ClampTop(int t) const {
  if (static_cast<long long>(t) + m_nShown >= m_nCount) t = m_nCount - m_nShown;
  return std::max(0, t);
}

// Undone by the rounding in SetScrollPos: with a pitch of 20, row 3 stands at 61, and 61 leads
// back to row 3.
long long CListUIEx::PitchPos(int top) const { return static_cast<long long>(top) * m_nPitch + 1; }

void CListUIEx::SetBarPos(long long pos) {
  CScrollBarUI* bar = m_pList->GetVerticalScrollBar();
  if (bar && bar->IsVisible()) bar->SetScrollPos(ClampToInt(pos));
}

// Used after single rows were swapped, when the rows left in place still carry their old marks.
// False means that the selection could not be followed and is for the caller to adjust.
bool CListUIEx::FollowSelectionOnRows() {
  if (!FollowSelectedItems()) return false;
  for (int pos = 0; pos < m_pList->GetCount(); ++pos) {
    auto* item = static_cast<IListItemUI*>(m_pList->GetItemAt(pos)->GetInterface(L"ListItem"));
    if (item && item->IsSelected() != IsIndexSelected(m_nTopIndex + pos)) item->Select(!item->IsSelected(), true);
  }
  return true;
}

void CListUIEx::KeyRow(CControlUI* row, int index) {
  if (auto* r = static_cast<CListContainerElementUIEx*>(row->GetInterface(L"ListContainerElementEx")))
    r->SetItemKey(KeyAt(index));
}

// Gives a fresh row the state the list holds for its item, since the selection and the choice of
// the row being edited outlive the controls.
void CListUIEx::PrepareRow(CControlUI* row, int index) {
  KeyRow(row, index);
  auto* r = static_cast<CListContainerElementUIEx*>(row->GetInterface(L"ListContainerElementEx"));
  if (r) r->SetbVisibleEdit(index == m_nEditIndex);
  if (IListItemUI* item = static_cast<IListItemUI*>(row->GetInterface(L"ListItem")))
    item->Select(IsIndexSelected(index), true);
}

bool CListUIEx::AddRowQuiet(CControlUI* row, int position) {
  position = listutil::Clamp(position, 0, m_pList->GetCount());
  // The owner is set before the row goes in, because a row without one ignores SetPos. The rows
  // behind it are renumbered below, as their positions moved by one.
  if (IListItemUI* item = static_cast<IListItemUI*>(row->GetInterface(L"ListItem"))) {
    item->SetOwner(this);
    item->SetIndex(position);
  }
  m_pList->InsertQuiet(row, position);
  RenumberFrom(position + 1);
  return true;
}

// With reset the list starts at the top with nothing selected. Without it the top index is kept as
// far as the new data allows, and the bar is put to match.
void CListUIEx::SetListDataSource(IListDataSource* source, bool reset) {
  m_pSource = source;
  if (!source) {
    m_iCurSel = -1;
    m_pList->RemoveAllQuiet();
    m_nTopIndex = 0;
    m_nCount = 0;
    m_pList->SetRequiredHeight(0);
    LayoutBody();
    return;
  }
  if (reset) {
    m_nTopIndex = 0;
    EmptySelItem();
    NotifyUnselect();
    m_bSelectTop = false;
    RefreshListData(0, true);
    SetScrollPos(SIZE{0, 0});
  } else {
    RefreshListData(m_nTopIndex, true);
    SetBarPos(PitchPos(m_nTopIndex));
  }
}

// The central refill. The selection follows its items before the rows are built, as PrepareRow
// marks them by it. A source that returns null ends the page early: the rows had so far are laid
// out and the result is false. Without reread the counts are used as they stand.
bool CListUIEx::RefreshListData(int top, bool reread) {
  if (!m_pSource) return false;
  if (reread) {
    ReRead();
    FollowSelectedItems();
  }
  m_nTopIndex = ClampTop(top);
  m_iCurSel = -1;
  m_pList->RemoveAllQuiet();
  bool ok = true;
  for (int i = 0; i < m_nShown && static_cast<long long>(m_nTopIndex) + i < m_nCount; ++i) {
    int index = m_nTopIndex + i;
    CControlUI* row = m_pSource->GetItemAt(index);
    if (!row) {
      ok = false;
      break;
    }
    PrepareRow(row, index);
    AddRowQuiet(row, i);
  }
  LayoutBody();
  return ok;
}

bool CListUIEx::RefreshPos(int top, bool reread) {
  if (!m_pSource) return false;
  if (reread) ReRead();
  RefreshListData(ClampTop(top), false);
  SetBarPos(PitchPos(m_nTopIndex));
  return true;
}

// The source must already hold the new item at a, since its row is asked for here. With items 10
// to 14 in view, an insertion at 12 puts a row in third place and drops the last; one before 10
// moves the top index along, so the same items stay in view.
bool CListUIEx::InsetDataAt(int a) {
  if (a < 0 || a > m_nCount || !m_pSource || m_nShown == 0) return false;
  ++m_nCount;
  UpdateRequiredHeight();
  const int held = m_pList->GetCount();
  bool ok = true;
  if (a < m_nTopIndex) {
    ++m_nTopIndex;
  } else {
    int at = a - m_nTopIndex;
    if (held >= m_nShown && at >= m_nShown) {
      // Below the page: nothing shown changes.
    } else if (CControlUI* row = m_pSource->GetItemAt(a)) {
      KeyRow(row, a);
      AddRowQuiet(row, std::min(at, held));
      if (held >= m_nShown) {
        m_pList->RemoveQuiet(m_pList->GetCount() - 1);
      }
    } else {
      ok = false;
    }
  }
  if (!ok) return false;
  // Without keys, the selected indices from a on are moved by one instead.
  if (!FollowSelectionOnRows()) ShiftSel(a, 1);
  m_pList->SetPos(m_pList->GetPos());
  SetBarPos(m_nToHeaderHeight + PitchPos(m_nTopIndex));
  Invalidate();
  return true;
}

// The counterpart of InsetDataAt, for a source that has already lost the item: m_nCount and the
// indices asked for below are those after the removal.
bool CListUIEx::DeleteDataAt(int a) {
  if (a < 0 || a >= m_nCount || m_nShown == 0 || !m_pSource) return false;
  --m_nCount;
  UpdateRequiredHeight();
  const int held = m_pList->GetCount();
  // After a shown row went: the row that now ends the page, or the page
  // pulled down by one when the last page lost a row.
  auto refillEnd = [&]() -> bool {
    // When one of 20 items goes with 15 at the top and 5 shown, last is 19 and equals the new
    // count: the page moves up to 14 and that row is put in front. If an item still follows, its
    // row is added at the end; with the top at 0 the page just gets shorter.
    long long last = static_cast<long long>(m_nTopIndex) + m_nShown - 1;
    if (last < m_nCount) {
      CControlUI* row = m_pSource->GetItemAt(static_cast<int>(last));
      if (!row) return false;
      PrepareRow(row, static_cast<int>(last));
      AddRowQuiet(row, m_pList->GetCount());
    } else if (last == m_nCount && m_nTopIndex > 0) {
      --m_nTopIndex;
      CControlUI* row = m_pSource->GetItemAt(m_nTopIndex);
      if (!row) return false;
      PrepareRow(row, m_nTopIndex);
      AddRowQuiet(row, 0);
    }
    return true;
  };
  if (a < m_nTopIndex) {
    if (m_nTopIndex > 0) --m_nTopIndex;
  } else {
    int r = a - m_nTopIndex;
    if (held < m_nShown) {
      if (r < held) {
        m_pList->RemoveQuiet(r);
        RenumberFrom(r);
      }
    } else if (r < m_nShown) {
      m_pList->RemoveQuiet(r);
      RenumberFrom(r);
      if (!refillEnd()) return false;
    }
  }
  m_pList->SetPos(m_pList->GetPos());
  SetBarPos(m_nToHeaderHeight + PitchPos(m_nTopIndex));
  // Without keys the selection is dropped, not shifted.
  if (!FollowSelectionOnRows()) {
    EmptySelItem();
    m_bSelectTop = false;
  }
  Invalidate();
  return true;
}

// Takes the count from the source instead of adding one. The selection is shifted before the page
// is built again, so that the new rows get the right marks.
bool CListUIEx::InsetIndexData(int index) {
  ReRead();
  if (index < 0 || index > m_nCount) return false;
  if (index < m_nTopIndex) ++m_nTopIndex;
  ShiftSel(index, 1);
  if (!m_pSource) return true;
  RefreshListData(ClampTop(m_nTopIndex), false);
  SetBarPos(PitchPos(m_nTopIndex));
  return true;
}

bool CListUIEx::DeleteIndexData(int) {
  EmptySelItem();
  m_bSelectTop = false;
  return RefreshPos(m_nTopIndex, true);
}

// Each entry is applied to the indices as the entries before it left them. A selected 5 becomes 4
// and then 3 when 2 and again 2 are removed, and an insertion at 0 makes it 4. The refill then
// follows the keys where the source has them.
bool CListUIEx::RefreshData(CStdPtrArray& removed, CStdPtrArray& inserted) {
  if (!m_aSelItems.IsEmpty()) {
    for (int r = 0; r < removed.GetSize(); ++r) {
      int gone = AsInt(removed.GetAt(r));
      RemoveSel(gone);
      // INT_MAX has no index behind it, and adding one would overflow.
      if (gone < INT_MAX) ShiftSel(gone + 1, -1);
    }
    for (int n = 0; n < inserted.GetSize(); ++n) ShiftSel(AsInt(inserted.GetAt(n)), 1);
  }
  return RefreshListData(m_nTopIndex, true);
}

int CListUIEx::GetListDataSize() const { return m_pSource ? std::max(0, m_pSource->GetItemCount()) : 0; }
CControlUI* CListUIEx::GetItemExAt(int index) { return m_pSource ? m_pSource->GetItemAt(index) : nullptr; }

void CListUIEx::SetItemHeight(int h) {
  int minimum = DefaultLine(m_pManager);
  // Rows are stepped by one pixel less than the height asked for, 29 for 30, but a height below
  // the default line gives that line.
  m_nPitch = h < minimum ? minimum : h - 1;
  CountShown();
}

// ---------------------------------------------------------------- list: rows

int CListUIEx::GetItemIndex(CControlUI* pControl) const { return ItemIndexWithHeader(pControl); }

bool CListUIEx::SetItemIndex(CControlUI* pControl, int iIndex) {
  int old = m_pList->GetItemIndex(pControl);
  if (old < 0 || !m_pList->SetItemIndex(pControl, iIndex)) return false;
  // The rows between the old and the new position have moved too, so numbering starts at the lower
  // of the two.
  RenumberFrom(std::min(old, iIndex));
  return true;
}

bool CListUIEx::Add(CControlUI* pControl) {
  if (!pControl) return false;
  if (IsHeaderPart(pControl)) return AddHeaderPart(pControl);
  if (IListItemUI* item = static_cast<IListItemUI*>(pControl->GetInterface(L"ListItem"))) {
    item->SetOwner(this);
    item->SetIndex(GetCount());
  }
  return m_pList->Add(pControl);
}

bool CListUIEx::AddAt(CControlUI* pControl, int iIndex) {
  if (!pControl) return false;
  if (IsHeaderPart(pControl)) return AddHeaderPart(pControl);
  if (!m_pList->AddAt(pControl, iIndex)) return false;
  if (IListItemUI* item = static_cast<IListItemUI*>(pControl->GetInterface(L"ListItem"))) {
    item->SetOwner(this);
    item->SetIndex(iIndex);
  }
  RenumberFrom(iIndex + 1);
  return true;
}

bool CListUIEx::Remove(CControlUI* pControl) {
  if (!pControl) return false;
  if (IsHeaderPart(pControl)) return RemoveHeaderPart(pControl);
  int i = m_pList->GetItemIndex(pControl);
  return i >= 0 && RemoveAt(i);
}

bool CListUIEx::RemoveAt(int iIndex) {
  if (!m_pList->RemoveAt(iIndex)) return false;
  RenumberFrom(iIndex);
  return true;
}

void CListUIEx::RemoveAll() {
  m_iCurSel = -1;
  m_pList->RemoveAll();
}

void CListUIEx::SetToHeaderHeight(int h) { m_nToHeaderHeight = h; }
int CListUIEx::GetToHeaderHeight() const { return m_nToHeaderHeight; }
void CListUIEx::SetVerticalScrollPos(int pos) { SetBarPos(pos); }
void CListUIEx::PaintEmptyImage(bool show) {
  m_bShowEmptyImage = show;
  Invalidate();
}
void CListUIEx::SetEmptyImage(LPCTSTR image) {
  m_sEmptyImage = image;
  Invalidate();
}
LPCTSTR CListUIEx::GetEmptyImage() const { return m_sEmptyImage; }

// ---------------------------------------------------------------- list: selection

CListContainerElementUIEx* CListUIEx::RowAt(int row) const {
  if (row < 0) return nullptr;
  CControlUI* c = m_pList->GetItemAt(row);
  if (!c || !c->IsVisible() || !c->IsEnabled()) return nullptr;
  return static_cast<CListContainerElementUIEx*>(c->GetInterface(L"ListContainerElementEx"));
}

bool CListUIEx::SelectItem(int row, bool bTakeFocus) {
  if (row < 0 || IsAddItemIndex(m_nTopIndex + row)) return false;
  IListItemUI* item = SelectableAt(row);
  if (!item) return false;
  const int index = m_nTopIndex + row;
  if (!bTakeFocus) m_nFocus = m_nAnchor = m_nEnd = index;
  if (m_bSingleSel && !m_aSelItems.IsEmpty()) {
    // In single selection UnSelectAllItems clears the stored indices but leaves the rows alone, so
    // the mark is taken off here, while the old index is still known. If that item is out of view,
    // SelectableAt gives null and there is no mark to remove.
    int shown = SelAt(0) - m_nTopIndex;
    if (IListItemUI* old = SelectableAt(shown)) old->Select(false, true);
  }
  UnSelectAllItems();
  // The former selection is already gone when the row refuses, so that is told before giving up.
  if (!item->Select(true, true)) {
    NotifyUnselect();
    return false;
  }
  AddSelItem(index);
  if (index == 0) m_bSelectTop = true;
  if (bTakeFocus) m_pList->GetItemAt(row)->SetFocus();
  Notify(L"itemselect", UINOTIFY_ITEMSELECT, static_cast<WPARAM>(row));
  return true;
}

bool CListUIEx::UnSelectItem(int row, bool bNotify) {
  if (DeselectAt(row) < 0) return false;
  if (bNotify) NotifyUnselect();
  return true;
}

// from and to are item indices in either order. The indices are stored for the whole range, in
// view or not; the rows in view are marked without a repaint of their own, as one follows at the
// end.
bool CListUIEx::SetItemSelect(int from, int to, bool focus) {
  if (m_bSingleSel) return false;
  int lo = std::min(from, to), hi = std::max(from, to);
  if (lo < 0) return false;
  UnSelectAllItems();
  // Cut to the last item, which a band started below the rows needs, because its anchor can lie
  // past them. A range wholly past the end is drawn back: of 10 items, 12 to 15 selects item 9.
  int last = std::min(hi, m_nCount - 1);
  for (int i = std::min(lo, m_nCount - 1); i <= last && i >= 0; ++i) {
    if (IsAddItemIndex(i)) continue;
    AddSelItem(i);
    if (i == 0) m_bSelectTop = true;
  }
  int first = std::max(0, lo - m_nTopIndex);
  int end = std::min(hi - m_nTopIndex, m_nShown);
  for (int p = first; p <= end; ++p) {
    if (IsAddItemIndex(m_nTopIndex + p)) continue;
    if (IListItemUI* item = SelectableAt(p)) item->Select(true, false);
  }
  Notify(L"itemselect", UINOTIFY_ITEMSELECT, static_cast<WPARAM>(m_aSelItems.IsEmpty() ? -1 : SelAt(0)));
  if (focus) {
    m_nFocus = to;
    CControlUI* row = to - m_nTopIndex >= 0 ? m_pList->GetItemAt(to - m_nTopIndex) : nullptr;
    if (!row || !row->IsVisible() || !row->IsEnabled()) return false;
    row->SetFocus();
  }
  Invalidate();
  return true;
}

// Extends the selection from the anchor to this row and returns the former end, or -1 for a
// position that has no row.
int CListUIEx::SetEndItem(int row, bool focus) {
  if (row < 0 || row >= m_pList->GetCount()) {
    if (m_pList->GetCount() - 1 < m_nAnchor) {
      UnSelectAllItems();
      NotifyUnselect();
    }
    return -1;
  }
  int old = m_nEnd;
  m_nEnd = m_nTopIndex + row;
  if (focus) m_nFocus = m_nEnd;
  else if (IsHiddenItemInTop() && row != 0) m_nEnd = m_nTopIndex + row + 1;
  SetItemSelect(m_nAnchor, m_nEnd, true);
  return old;
}

int CListUIEx::SetFocusItem(int row, bool focusOnly) {
  if (row < 0 || row >= m_pList->GetCount()) return -1;
  int old = m_nFocus;
  m_nFocus = m_nTopIndex + row;
  if (!focusOnly) {
    m_nEnd = m_nFocus;
    SetItemSelect(m_nAnchor, m_nFocus, true);
  }
  return old;
}

// Marks the row under a drag as the place to drop on, without entering it in the stored selection;
// a row selected already is refused. With single selection the row is really selected instead.
// itemmove is sent when the target changes, not on each call.
bool CListUIEx::SelectMoveTemp(int row) {
  if (m_bSingleSel) return SelectItem(row, false);
  if (row != m_nMoveTarget && m_nMoveTarget >= 0) UnSelectMoveTemp();
  if (row < 0) return false;
  IListItemUI* item = SelectableAt(row);
  if (!item || IsIndexSelected(m_nTopIndex + row) || !item->Select(true, true)) return false;
  if (row == m_nMoveTarget) return true;
  m_nMoveTarget = row;
  Notify(L"itemmove", UINOTIFY_ITEMMOVE, static_cast<WPARAM>(m_nTopIndex + row));
  return true;
}

bool CListUIEx::UnSelectMoveTemp() {
  IListItemUI* item = SelectableAt(m_nMoveTarget);
  if (!item || IsIndexSelected(m_nTopIndex + m_nMoveTarget)) return false;
  return item->Select(false, true);
}

void CListUIEx::SetStartPoint(POINT pt) {
  m_ptStart = m_ptCurrent = m_ptLast = pt;
  m_szStartScroll = GetScrollPos();
  m_bBandStarted = true;
}

bool CListUIEx::SetLButtonState(bool b) {
  bool old = m_bButtonDown;
  m_bButtonDown = b;
  return old;
}

bool CListUIEx::SetLButton_ClickData(bool b) {
  bool old = m_bDragArmed;
  m_bDragArmed = b;
  // Ends a drag completely. The mark is taken off before m_nMoveTarget is reset, as
  // UnSelectMoveTemp finds the row through it.
  if (!b) {
    m_bButtonDown = false;
    CloseMoveWindow();
    UnSelectMoveTemp();
    m_nMoveTarget = -1;
    m_bMoved = false;
  }
  return old;
}

bool CListUIEx::GetLButtonClickData() const { return m_bDragArmed; }

void CListUIEx::OnMoveWindowGone(CMoveItemWnd* ghost) {
  m_bDragArmed = false;
  // By now the list may have let go of this ghost or hold another one, which must stay.
  if (m_pMoveWnd == ghost) m_pMoveWnd = nullptr;
}

int CListUIEx::MoveToPoint(POINT& pt) {
  HWND ghost = m_pMoveWnd ? m_pMoveWnd->GetHWND() : nullptr;
  if (ghost && IsWindow(ghost)) SetWindowPos(ghost, nullptr, pt.x, pt.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return 0;
}

int CListUIEx::FindIndexbyPoint(POINT& pt) {
  for (int i = 0; i < m_pList->GetCount(); ++i) {
    CControlUI* c = m_pList->GetItemAt(i);
    if (c->IsVisible() && Inside(c->GetPos(), pt)) return i;
  }
  return -1;
}

void CListUIEx::EnsureVisible(int index) {
  if (index < 0 || index >= m_nCount) return;
  // The item is brought to the top of the page, even if it can be seen already, except near the
  // end: of 50 items with 6 shown, 48 leads to a top of 44.
  int top = std::min(index, m_nCount - m_nShown);
  top = std::max(0, top);
  if (top == m_nTopIndex) return;
  int delta = (top - m_nTopIndex) * m_nPitch;
  CScrollBarUI* h = m_pList->GetHorizontalScrollBar();
  if (h && h->IsVisible()) delta -= h->GetFixedHeight();
  SIZE pos = GetScrollPos();
  SetScrollPos(SIZE{pos.cx, pos.cy + delta});
}

bool CListUIEx::IsHiddenItemInTop() { return GetHiddenItemInTop() > 0; }
bool CListUIEx::IsHiddenItemInBottom() { return GetHiddenItemInBootom() > 0; }

// Gives the pixels of the first row that lie above the body, or 0 if there is no such row. A row
// from -5 to 15 in a body that starts at 0 gives 5.
unsigned CListUIEx::GetHiddenItemInTop() {
  if (m_pList->GetCount() == 0) return 0;
  CControlUI* first = m_pList->GetItemAt(0);
  const RECT& rc = first->GetPos();
  const RECT& b = m_pList->GetPos();
  if (!first->IsVisible() || first->IsFloat() || IsRectEmpty(&rc) || rc.top >= b.top) return 0;
  return static_cast<unsigned>(b.top - rc.top);
}

unsigned CListUIEx::GetHiddenItemInBootom() {
  if (m_pList->GetCount() == 0) return 0;
  CControlUI* last = m_pList->GetItemAt(m_pList->GetCount() - 1);
  const RECT& rc = last->GetPos();
  const RECT& b = m_pList->GetPos();
  if (!last->IsVisible() || last->IsFloat() || IsRectEmpty(&rc) || rc.bottom <= b.bottom) return 0;
  return static_cast<unsigned>(rc.bottom - b.bottom);
}

void CListUIEx::SetScrollLinePos(SIZE size, bool shiftRows) { m_pList->SetScrollLinePos(size, shiftRows); }

// ---------------------------------------------------------------- list: line scrolling

namespace {
// Places a row built outside a layout pass next to a neighbour row.
void PlaceBeside(CControlUI* row, CControlUI* neighbour, bool below, int padding) {
  // SetScrollLinePos afterwards shifts the rows from where they stand, so a new row first needs a
  // rectangle in line with its neighbour.
  RECT n = neighbour->GetPos();
  SIZE sz = row->EstimateSize(SIZE{n.right - n.left, 0});
  int h = listutil::Clamp(sz.cy, row->GetMinHeight(), row->GetMaxHeight());
  RECT rc{n.left, 0, n.right, 0};
  if (below) {
    rc.top = n.bottom + padding;
    rc.bottom = rc.top + h;
  } else {
    rc.bottom = n.top - padding;
    rc.top = rc.bottom - h;
  }
  row->SetPos(rc);
}
}  // namespace

bool CListUIEx::ScrollDownLine() {
  m_bFetchFailed = false;
  if (!m_pSource) return false;
  // No item is left below the page. A last row that is cut off still allows a scroll, which
  // LineDown then limits to the hidden part.
  if (static_cast<long long>(m_nTopIndex) + m_nShown + 1 > m_nCount) return IsHiddenItemInBottom();
  int index = m_nTopIndex + m_nShown;
  CControlUI* row = m_pSource->GetItemAt(index);
  if (!row) {
    // LineDown reads this to find out whether the data has shrunk.
    m_bFetchFailed = true;
    return false;
  }
  PrepareRow(row, index);
  int count = m_pList->GetCount();
  AddRowQuiet(row, count);
  if (count > 0) PlaceBeside(row, m_pList->GetItemAt(count - 1), true, m_pList->GetChildPadding());
  // The top row goes after the new one has been placed beside the old last row. The remaining
  // positions then drop by one, hence the numbering from 0.
  m_pList->RemoveQuiet(0);
  RenumberFrom(0);
  ++m_nTopIndex;
  return true;
}

// While the first row is cut off, returns its hidden part and changes nothing; once it stands
// clear, the row above is brought in. moved tells whether the top index changed.
int CListUIEx::ScrollUpLine(bool& moved) {
  moved = false;
  if (!m_pSource || m_nTopIndex == 0) return 0;
  if (IsHiddenItemInTop()) return static_cast<int>(GetHiddenItemInTop());
  --m_nTopIndex;
  moved = true;
  CControlUI* row = m_pSource->GetItemAt(m_nTopIndex);
  if (!row) return 0;
  PrepareRow(row, m_nTopIndex);
  AddRowQuiet(row, 0);
  if (m_pList->GetCount() > 1) PlaceBeside(row, m_pList->GetItemAt(1), false, m_pList->GetChildPadding());
  m_pList->RemoveQuiet(m_pList->GetCount() - 1);
  return 0;
}

// Tells whether item end closes the page, so that going one further needs a scroll. With the top
// at 10 and 6 shown that is item 15, and item 14 too while the last row is cut off.
bool CListUIEx::LastRowFits(int end) {
  int pos = end - m_nTopIndex;
  return m_nShown == pos + 1 || (IsHiddenItemInBottom() && m_nShown == pos + 2);
}

bool CListUIEx::FirstRowIs(int index) {
  int pos = index - m_nTopIndex;
  return pos == 0 || (IsHiddenItemInTop() && pos == 1);
}

// ---------------------------------------------------------------- list: interface, scrolling

bool CListUIEx::ExpandItem(int, bool) { return false; }

// ---------------------------------------------------------------- list: layout, events, painting

void CListUIEx::SetPos(RECT rc) {
  // The kit lays the whole window out again whenever any control asks for
  // it; the rows are built again only when the list itself is laid out anew:
  // it moved, or it, its body or its header asked.
  const bool refill = !EqualRect(&rc, &m_rcItem) || IsUpdateNeeded() || m_pList->IsUpdateNeeded() ||
                      m_pHeader->IsUpdateNeeded();
  // This overwrites m_rcItem, so the need for a refill had to be worked out before.
  CControlUI::SetPos(rc);
  RECT inner = listutil::Deflate(m_rcItem, m_rcInset);
  int headerHeight = 0;
  if (m_pHeader->IsVisible()) {
    SIZE sz = m_pHeader->EstimateSize(SIZE{inner.right - inner.left, inner.bottom - inner.top});
    headerHeight = listutil::Clamp(sz.cy, m_pHeader->GetMinHeight(), m_pHeader->GetMaxHeight());
    headerHeight = std::min(headerHeight, static_cast<int>(std::max<LONG>(0, inner.bottom - inner.top)));
    m_pHeader->SetPos(RECT{inner.left, inner.top, inner.right, inner.top + headerHeight});
  }
  // Columns come from the header's items, measured even while it is hidden.
  int n = std::min(m_pHeader->GetCount(), UILIST_MAX_COLUMNS);
  m_ListInfo.nColumns = 0;
  if (n > 0 && !m_pHeader->IsVisible()) {
    // A hidden header still gives the columns: its items are shown for the measuring.
    for (int i = 0; i < m_pHeader->GetCount(); ++i) m_pHeader->GetItemAt(i)->SetInternVisible(true);
    // Calls the layout's own SetPos with no height, just to give the items their left and right
    // edges.
    m_pHeader->CHorizontalLayoutUI::SetPos(RECT{inner.left, inner.top, inner.right, inner.top});
    for (int i = 0; i < m_pHeader->GetCount(); ++i) m_pHeader->GetItemAt(i)->SetInternVisible(false);
  }
  for (int i = 0; i < n; ++i) {
    CControlUI* c = m_pHeader->GetItemAt(i);
    if (!c->IsVisible() && m_pHeader->IsVisible()) continue;
    m_ListInfo.rcColumn[m_ListInfo.nColumns++] = c->GetPos();
  }
  RECT body{inner.left, inner.top + headerHeight, inner.right, std::max(inner.top + headerHeight, inner.bottom)};
  // While this is set LayoutBody does nothing: the refill must not place the rows by the old body
  // rectangle, as the body gets its new one right after.
  m_bInLayout = true;
  if (m_pSource && refill) RefreshListData(m_nTopIndex, true);
  m_pList->SetPos(body);
  // The rows were counted on the body's previous size: count and fill again.
  if (m_pSource && refill && m_nCountedBodyHeight != body.bottom - body.top) {
    CountShown();
    UpdateRequiredHeight();
    RefreshListData(m_nTopIndex, false);
    m_pList->SetPos(body);
  }
  m_bInLayout = false;
  for (int i = 0; i < m_items.GetSize(); ++i)
    if (CControlUI* c = CContainerUI::ItemAt(i); c->IsVisible() && c->IsFloat()) SetFloatPos(i);
}

void CListUIEx::DoEvent(TEventUI& event) {
  if (!IsMouseEnabled() && listutil::IsMouse(event)) {
    if (m_pParent) m_pParent->DoEvent(event);
    else CVerticalLayoutUI::DoEvent(event);
    return;
  }
  // Comes before the check for a disabled list, so that retired rows are freed there too.
  if (FreeRetiredOn(event)) return;
  if (!IsEnabled()) {
    CVerticalLayoutUI::DoEvent(event);
    return;
  }
  if (internal::TrackFocus(event, m_bFocused)) return;
  switch (event.Type) {
    case UIEVENT_RBUTTONDOWN:
      UnSelectAllItems(true);
      Notify(L"itemrbuttonclick", UINOTIFY_ITEMRBUTTONCLICK, static_cast<WPARAM>(-1), true);
      return;
    case UIEVENT_DBLCLICK:
      UnSelectAllItems(true);
      Notify(L"itemdbclick", UINOTIFY_ITEMDBCLICK, static_cast<WPARAM>(-1));
      break;
    case UIEVENT_BUTTONDOWN:
      m_bButtonDown = true;
      UnSelectAllItems(true);
      // A band begun on empty space is anchored past the rows shown, so pulling it up selects from
      // the bottom. The capture keeps the moves coming when the pointer leaves the list.
      m_nAnchor = std::max(0, m_nTopIndex + m_nShown);
      if (m_pManager) m_pManager->SetCapture();
      SetStartPoint(event.ptMouse);
      Notify(L"itemclick", UINOTIFY_ITEMCLICK, static_cast<WPARAM>(-1));
      break;
    case UIEVENT_BUTTONUP:
      m_bButtonDown = false;
      m_bDragArmed = false;
      m_bBandStarted = false;
      if (m_pManager) m_pManager->ReleaseCapture();
      Invalidate();
      break;
    case UIEVENT_MOUSEMOVE:
      if (m_bDragArmed) {
        if (m_bMoveEffect && !m_bMoved) {
          // Told once per drag; SetLButton_ClickData(false) clears the flag. The report carries
          // the address of the live selection, not a copy.
          m_bMoved = true;
          Notify(L"startmoveitem", UINOTIFY_STARTMOVEITEM, reinterpret_cast<WPARAM>(&m_aSelItems));
        }
        return;
      }
      if (m_bButtonDown) {
        m_ptCurrent = event.ptMouse;
        const RECT& b = m_pList->GetPos();
        const int y = event.ptMouse.y;
        if (y > b.top && y < m_rcItem.bottom) {
          int d = y - b.top;
          // Finds the row by distance from the body's top: 41 pixels down with a pitch of 20 is
          // row 1.
          int row = (d == 0 || m_nPitch <= 0) ? 0 : (d - 2) / m_nPitch;
          SetEndItem(row, false);
        } else if (m_ptStart.y == 0) {
          m_ptStart = m_ptLast = m_ptCurrent;
          m_szStartScroll = GetScrollPos();
        } else if (y - m_ptLast.y >= 6 && y >= m_rcItem.bottom && m_bFocused && IsVisible()) {
          // Below the list the band grows by one item when the pointer has gone at least 6 pixels
          // further down; m_ptLast is moved on each time, so a resting pointer does not scroll.
          if (LastRowFits(m_nEnd)) LineDown();
          m_nEnd = std::min(m_nEnd + 1, m_nCount - 1);
          SetItemSelect(m_nAnchor, m_nEnd, true);
          m_ptLast = m_ptCurrent;
        } else if (m_ptLast.y - y >= 6 && y <= b.top && m_bFocused && IsVisible()) {
          if (FirstRowIs(m_nEnd)) LineUp();
          if (m_nEnd >= 1) --m_nEnd;
          SetItemSelect(m_nAnchor, m_nEnd, true);
          m_ptLast = m_ptCurrent;
        }
        Invalidate();
        return;
      }
      break;
    case UIEVENT_KEYDOWN: {
      const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
      const bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
      switch (event.chKey) {
        case VK_PRIOR: PageUp(); return;
        case VK_NEXT: PageDown(); return;
        case VK_END:
          EndDown();
          if (m_pList->GetCount() > 0) SelectItem(m_pList->GetCount() - 1, true);
          return;
        case VK_HOME:
          HomeUp();
          if (m_pList->GetCount() > 0) SelectItem(0, true);
          return;
        case VK_UP: {
          if (m_aSelItems.IsEmpty()) return;
          if (!m_bSingleSel && shift) {
            if (!m_bFocused || !IsVisible()) return;
            if (FirstRowIs(m_nEnd)) LineUp();
            if (m_nFocus > 0) --m_nFocus;
            m_nEnd = m_nFocus;
            SetItemSelect(m_nAnchor, m_nFocus, true);
            return;
          }
          if (!m_bSingleSel && ctrl) return;
          int m = SelAt(0);
          for (int i = 1; i < m_aSelItems.GetSize(); ++i) m = std::min(m, SelAt(i));
          // The top before the scroll is needed: with item 10 selected at the top, LineUp makes
          // the top 9, and max(0, 10 - 10 - 1) is row 0, item 9. Without a scroll, item 12 leads
          // to row 1, item 11.
          int oldTop = m_nTopIndex;
          if (FirstRowIs(m)) LineUp();
          SelectItem(std::max(0, m - oldTop - 1), true);
          return;
        }
        case VK_DOWN: {
          if (m_aSelItems.IsEmpty()) return;
          if (!m_bSingleSel && shift) {
            if (LastRowFits(m_nEnd)) LineDown();
            if (m_bFocused && IsVisible()) {
              if (m_nFocus + 1 < m_nCount) ++m_nFocus;
              m_nEnd = m_nFocus;
              SetItemSelect(m_nAnchor, m_nFocus, true);
            }
            Invalidate();
            return;
          }
          if (!m_bSingleSel && (event.wKeyState & MK_CONTROL)) {
            Invalidate();
            return;
          }
          int top = SelAt(0);
          for (int i = 1; i < m_aSelItems.GetSize(); ++i) top = std::max(top, SelAt(i));
          int pos = top - m_nTopIndex;
          bool sticks = IsHiddenItemInBottom();
          if (pos + 1 == m_nShown) {
            LineDown();
          } else if (sticks && pos + 2 == m_nShown) {
            // The last row is cut off and the selected one is just above it. If another item
            // follows, LineDown moves the top by one and the position goes down with it: with top
            // 10 and 6 shown, item 14 at 4 becomes 3, and row 4 of the new page is item 15. At the
            // end of the data the top stays, and so does the position.
            if (static_cast<long long>(m_nTopIndex) + m_nShown + 1 <= m_nCount) --pos;
            LineDown();
          }
          // After a scroll from the last row the next item is in the last row again: top 10 with 6
          // shown and item 15 selected becomes top 11, where row 5 is item 16.
          if (m_pList->GetCount() < pos + 2) SelectItem(m_pList->GetCount() - 1, true);
          else SelectItem(pos + 1, true);
          Invalidate();
          return;
        }
        default:
          break;
      }
      break;
    }
    case UIEVENT_SCROLLWHEEL: {
      const bool up = LOWORD(event.wParam) == SB_LINEUP;
      // The wheel moves the selection if that was asked for and one row at most can be selected;
      // otherwise it scrolls by a line.
      const bool selectByWheel = m_bScrollSelect && m_bSingleSel;
      if (!selectByWheel) {
        if (up) LineUp();
        else LineDown();
        SetFocus();
        return;
      }
      int first = m_aSelItems.IsEmpty() ? -1 : SelAt(0) - m_nTopIndex;
      int row = m_pList->FindSelectable(first + (up ? -1 : 1), !up);
      if (row >= 0) SelectItem(row, false);
      return;
    }
    default:
      break;
  }
  CVerticalLayoutUI::DoEvent(event);
}

void CListUIEx::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring_view n(pstrName ? pstrName : L"");
  if (SetVirtualListAttribute(pstrName, pstrValue)) return;
  if (n == L"toheaderheight") SetToHeaderHeight(attr::ToInt(pstrValue));
  else if (n == L"emptyimage") SetEmptyImage(pstrValue);
  else if (n == L"vscrollbarstyle" || n == L"hscrollbarstyle") m_pList->SetAttribute(pstrName, pstrValue);
  else CVerticalLayoutUI::SetAttribute(pstrName, pstrValue);
}

namespace {
// The file an image string names ("name.png" or "file='name.png' ...").
CStdString ImageFileOf(const CStdString& image) {
  const std::wstring& s = image.str();
  size_t at = s.find(L"file='");
  if (at == std::wstring::npos) return image;
  at += 6;
  size_t end = s.find(L'\'', at);
  return CStdString(s.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at));
}
}  // namespace

void CListUIEx::DoPaint(HDC hDC, const RECT& rcPaint) {
  CVerticalLayoutUI::DoPaint(hDC, rcPaint);
  if (!m_bButtonDown) return;
  PaintText(hDC);
  if (!m_bBandStarted || m_bDragArmed) return;
  PaintBand(hDC, rcPaint, m_ptCurrent);
}

void CListUIEx::PaintText(HDC hDC) {
  // The add-item row is part of m_nCount, so a list that has one does not count as empty.
  if (!m_pSource || m_nCount != 0) return;
  if (m_bShowEmptyImage && !m_sEmptyImage.IsEmpty()) {
    const TImageInfo* info = m_pManager ? m_pManager->GetImageEx(ImageFileOf(m_sEmptyImage)) : nullptr;
    if (!info) {
      // An image the manager does not know is dropped, so later paints do not look for it again.
      m_sEmptyImage.Empty();
    } else {
      int w = m_rcItem.right - m_rcItem.left, h = m_rcItem.bottom - m_rcItem.top;
      int x = (w - info->nX) / 2, y = (h - info->nY) / 2;
      CStdString modify;
      modify.Format(L"dest='%d,%d,%d,%d'", x, y, x + info->nX, y + info->nY);
      if (!DrawImage(hDC, m_sEmptyImage, modify)) m_sEmptyImage.Empty();
    }
  }
  PaintEmptyText(hDC);
}

// ---------------------------------------------------------------- rows

// ---------------------------------------------------------------- rows and tiles alike

LPCTSTR CVirtualListItemUI::OwnerClassOr(LPCTSTR loose) const {
  CControlUI* list = OwnerControl();
  return list ? list->GetClass() : loose;
}

LPCTSTR CVirtualListItemUI::GetClass() const { return OwnerClassOr(L"ListContainerElementUIEx"); }

UINT CVirtualListItemUI::GetControlFlags() const { return UIFLAG_WANTRETURN; }

LPVOID CVirtualListItemUI::GetInterface(LPCTSTR pstrName) {
  if (listutil::NameIs(pstrName, L"ListItem")) return static_cast<IListItemUI*>(this);
  return CContainerUI::GetInterface(pstrName);
}

// True means that the row now is in the state asked for, changed or not; the list stores an index
// after that answer. A row that cannot be selected loses any mark and answers false, even to a
// request to deselect.
bool CVirtualListItemUI::Select(bool bSelect, bool bInvalidate) {
  if (!IsEnabled()) return false;
  if (!m_bCanSel) {
    m_bSelected = false;
    return false;
  }
  if (m_bSelected != bSelect) {
    m_bSelected = bSelect;
    if (bInvalidate) Repaint();
  }
  return true;
}

bool CVirtualListItemUI::Activate() {
  if (!CContainerUI::Activate()) return false;
  SendItemNotify(L"itemactivate", UINOTIFY_ITEMACTIVATE, static_cast<WPARAM>(m_iIndex));
  return true;
}

void CVirtualListItemUI::SetShade(bool b) {
  if (m_bShade == b) return;
  m_bShade = b;
  Repaint();
}

void CVirtualListItemUI::SetShadeColor(DWORD color) {
  if (color != 0) m_dwShadeColor = color;
}

void CVirtualListItemUI::SendItemNotify(LPCTSTR type, int code, WPARAM wParam, bool async) {
  if (m_pManager) m_pManager->SendNotify(this, type, code, wParam, 0, async);
}

void CVirtualListItemUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring_view n(pstrName ? pstrName : L"");
  if (n == L"selected") Select(true, true);
  else if (n == L"shadecolor") SetShadeColor(attr::ToColor(pstrValue));
  else if (n == L"shadeimage") SetShadeImage(pstrValue);
  else if (n == L"shade") SetShade(attr::ParseBool(pstrValue));
  else CContainerUI::SetAttribute(pstrName, pstrValue);
}

void CVirtualListItemUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  // The background's pictures are clipped to this paint's rectangle.
  if (!IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem)) return;
  // Painted in layers: background, then the children, then the shade over both. The shade colour
  // is used when no shade image could be drawn.
  PaintItemBk(hDC);
  CContainerUI::DoPaint(hDC, rcPaint);
  if (!m_bShade) return;
  if (listutil::DrawOrForget(this, hDC, m_sShadeImage)) return;
  CRenderEngine::DrawColor(hDC, m_rcItem, m_dwShadeColor);
}

// The common head of the rows' DoEvent. True means that the event is done with; after false the
// list is there and enabled, so the callers use it without a check. Mouse events of a row with the
// mouse switched off go to the list.
bool CVirtualListItemUI::Prologue(TEventUI& event) {
  CControlUI* list = OwnerControl();
  if (!IsMouseEnabled() && listutil::IsMouse(event)) {
    if (list) list->DoEvent(event);
    else CContainerUI::DoEvent(event);
    return true;
  }
  if (!list) {
    CContainerUI::DoEvent(event);
    return true;
  }
  return !list->IsEnabled() || CommonEvent(event);
}

bool CVirtualListItemUI::ActivateOnEnter(const TEventUI& event) {
  if (event.chKey != VK_RETURN || !IsEnabled()) return false;
  Activate();
  Repaint();
  return true;
}

// ---------------------------------------------------------------- rows

CListContainerElementUIEx::CListContainerElementUIEx() : CVirtualListItemUI(0x78535353) {}

LPVOID CListContainerElementUIEx::GetInterface(LPCTSTR pstrName) {
  if (listutil::NameIs(pstrName, L"ListContainerElementEx")) return static_cast<CListContainerElementUIEx*>(this);
  return CVirtualListItemUI::GetInterface(pstrName);
}

IListOwnerUI* CListContainerElementUIEx::GetOwner() { return m_pOwner; }

void CListContainerElementUIEx::SetOwner(CControlUI* pOwner) {
  // A control that is not a ListEx leaves the row without an owner, and SetPos then does nothing.
  m_pOwner = pOwner ? static_cast<CListUIEx*>(pOwner->GetInterface(L"ListEx")) : nullptr;
}

CListElementEx* CListContainerElementUIEx::Cells() const {
  CControlUI* first = GetCount() > 0 ? CContainerUI::ItemAt(0) : nullptr;
  return first ? static_cast<CListElementEx*>(first->GetInterface(L"ListElementEx")) : nullptr;
}

// The child chosen by scrollShowControl may be the strip itself or a container with a strip among
// its direct children; the first one found is taken.
CListElementEx* CListContainerElementUIEx::HoverCells() const {
  CControlUI* hover = m_nHoverChild >= 0 && m_nHoverChild < GetCount() ? CContainerUI::ItemAt(m_nHoverChild) : nullptr;
  if (!hover) return nullptr;
  if (auto* cells = static_cast<CListElementEx*>(hover->GetInterface(L"ListElementEx"))) return cells;
  auto* layout = static_cast<CContainerUI*>(hover->GetInterface(L"Container"));
  for (int i = 0; layout && i < layout->GetCount(); ++i)
    if (auto* cells = static_cast<CListElementEx*>(layout->GetItemAt(i)->GetInterface(L"ListElementEx"))) return cells;
  return nullptr;
}

void CListContainerElementUIEx::SetbVisibleEdit(bool b) {
  // A repeated call must not fill the edit with the label's text again and undo what was typed.
  if (m_bRename == b) return;
  m_bRename = b;
  CListElementEx* cells = Cells();
  if (!cells) return;
  if (b) {
    for (int n = 10; n <= 15; ++n) {
      // The hover bit goes as well as the visibility, or the next ChildVisible(true) would bring
      // air items back during the edit.
      cells->SetChildAirItemVisible(n, false);
      cells->SetChildItemVisible(n, false);
    }
    CStdString name;
    if (CControlUI* label = cells->GetChildItemControl(4)) {
      name = label->GetText();
      label->SetVisible(false);
    }
    // The edit gets the name without its last extension: a.tar.gz becomes a.tar, and .txt becomes
    // empty.
    int dot = name.ReverseFind(L'.');
    if (dot >= 0) name = name.Left(dot);
    if (CControlUI* edit = cells->GetChildItemControl(5)) {
      edit->SetVisible(true);
      edit->SetText(name);
    }
    for (int n = 6; n <= 9; ++n) cells->SetChildItemVisible(n, true);
  } else {
    cells->SetChildItemVisible(4, true);
    for (int n = 5; n <= 9; ++n) cells->SetChildItemVisible(n, false);
  }
}

void CListContainerElementUIEx::SetPos(RECT rc) {
  if (!m_pOwner) return;
  CControlUI::SetPos(rc);
  // m_rcFree is the part to the right of the columns, where a press starts a band and not a drag.
  // It begins as the whole row and shrinks from the left: columns ending at 80 and 200 in a row of
  // 300 leave 200 to 300.
  m_rcFree = m_rcItem;
  TListInfoUI* info = m_pOwner->GetListInfo();
  RECT inner = listutil::Deflate(m_rcItem, m_rcInset);
  for (int i = 0; i < m_items.GetSize(); ++i) {
    CControlUI* c = CContainerUI::ItemAt(i);
    if (!c->IsVisible()) continue;
    if (c->IsFloat()) {
      SetFloatPos(i);
      continue;
    }
    if (info->nColumns == 0) {
      c->SetPos(inner);
    } else if (i < info->nColumns) {
      const RECT& col = info->rcColumn[i];
      c->SetPos(RECT{col.left, inner.top, col.right, inner.bottom});
      m_rcFree.left = std::max(m_rcFree.left, col.right);
    } else {
      c->SetPos(RECT{m_rcFree.left, inner.top, m_rcFree.left, inner.bottom});
    }
  }
}

SIZE CListContainerElementUIEx::EstimateSize(SIZE szAvailable) {
  SIZE cxy = m_cxyFixed;
  int width = 0;
  int height = (m_pManager ? m_pManager->GetDefaultFontInfo()->tm.tmHeight : 12) + 8;
  for (int i = 0; i < GetCount(); ++i) {
    CControlUI* c = CContainerUI::ItemAt(i);
    if (!c->IsVisible()) continue;
    SIZE sz = c->EstimateSize(szAvailable);
    RECT pad = c->GetPadding();
    width += sz.cx;
    height = std::max(height, static_cast<int>(sz.cy + pad.top + pad.bottom + m_rcInset.top + m_rcInset.bottom));
  }
  if (cxy.cy == 0) cxy.cy = height;
  if (cxy.cx == 0) cxy.cx = width;
  return cxy;
}

void CListContainerElementUIEx::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (listutil::NameIs(pstrName, L"scrollShowControl")) m_nHoverChild = attr::ToInt(pstrValue);
  else CVirtualListItemUI::SetAttribute(pstrName, pstrValue);
}

CControlUI* CListContainerElementUIEx::OwnerControl() const { return m_pOwner; }

void CListContainerElementUIEx::PaintItemBk(HDC hDC) {
  if (m_pOwner)
    DrawListItemBk(hDC, this, m_pOwner->GetListInfo(), m_iIndex, m_bSelected, m_uButtonState, m_rcItem, m_sBkImage);
}

bool CListContainerElementUIEx::CommonEvent(TEventUI& event) {
  CListUIEx* list = m_pOwner;
  switch (event.Type) {
    case UIEVENT_KEYDOWN:
      return ActivateOnEnter(event);
    case UIEVENT_MOUSELEAVE: {
      // During a drag the hover items and the hot state are left alone; the row just serves as a
      // place to drop on.
      if (list && list->m_bDragArmed) {
        list->UnSelectMoveTemp();
        return true;
      }
      // The pointer went onto one of the row's own controls (its hover
      // buttons among them): the row stays hot.
      if (Inside(m_rcItem, event.ptMouse)) return true;
      if (CListElementEx* cells = HoverCells()) cells->ChildVisible(false);
      if (m_uButtonState & UISTATE_HOT) {
        m_uButtonState &= ~UISTATE_HOT;
        Invalidate();
        SendItemNotify(L"item_mouseleave", UINOTIFY_ITEM_MOUSELEAVE);
      }
      return true;
    }
    case UIEVENT_MOUSEENTER: {
      if (list && list->m_bDragArmed) {
        list->SelectMoveTemp(m_iIndex);
        return true;
      }
      if (CListElementEx* cells = HoverCells()) cells->ChildVisible(true);
      bool buttonUp = (GetKeyState(VK_LBUTTON) & 0x8000) == 0;
      // The button may have been let go where neither row nor list heard of it; entering with it
      // up ends the pressed state, so no band goes on.
      if (list && (buttonUp || (!IsFocused() && !list->IsFocused()))) list->m_bButtonDown = false;
      if (IsEnabled()) {
        m_uButtonState |= UISTATE_HOT;
        SendItemNotify(L"item_mouseenter", UINOTIFY_ITEM_MOUSEENTER);
        Invalidate();
      }
      return true;
    }
    default:
      return false;
  }
}

// Deals with a press while one row at most can be selected, and tells by true that nothing is left
// to do. A press on the selected row just repaints; one that has to select the row also arms a
// drag.
bool CListContainerElementUIEx::SingleSelectDown(CListUIEx* list) {
  if (!list->m_bSingleSel) return false;
  if (m_bSelected) {
    Invalidate();
  } else {
    list->SelectItem(m_iIndex, false);
    list->m_bDragArmed = true;
  }
  return true;
}

// Beside the columns a press starts a band, with the mouse captured so that moves outside still
// arrive; on a column it arms a drag, which the list may begin at the next move.
void CListContainerElementUIEx::BandOrDrag(CListUIEx* list, POINT pt, bool inFree) {
  if (inFree) {
    list->SetStartPoint(pt);
    list->m_bButtonDown = true;
    if (m_pManager) m_pManager->SetCapture();
  } else {
    list->m_bDragArmed = true;
  }
}

void CListContainerElementUIEx::DoEvent(TEventUI& event) {
  if (Prologue(event)) return;
  CListUIEx* list = m_pOwner;
  const bool inFree = Inside(m_rcFree, event.ptMouse);
  switch (event.Type) {
    case UIEVENT_DBLCLICK:
      if (IsEnabled()) {
        if (!m_bSelected) list->SelectItem(m_iIndex, false);
        // Queued, so the selection above is in place when it is told, and Retire keeps the row
        // alive until then if the data changes.
        SendItemNotify(L"itemdbclick", UINOTIFY_ITEMDBCLICK, static_cast<WPARAM>(m_iIndex), true);
      }
      return;
    case UIEVENT_BUTTONDOWN: {
      if (!IsEnabled() || !Inside(m_rcItem, event.ptMouse)) break;
      if (event.wParam == 2) {
        list->SelectItem(m_iIndex, false);
        return;
      }
      SendItemNotify(L"itemclick", UINOTIFY_ITEMCLICK, 0);
      if (SingleSelectDown(list)) return;
      if (event.wKeyState & MK_CONTROL) {
        if (m_bSelected) list->UnSelectItem(m_iIndex, true);
        else list->SelectMultiItem(m_iIndex, false, true);
      } else if (event.wKeyState & MK_SHIFT) {
        list->SetEndItem(m_iIndex, true);
      } else {
        // A plain press on one of several selected rows must not break up the selection yet, as
        // the whole may be about to be dragged; choosing this row alone waits for the button to
        // come up.
        bool onlySelected = m_bSelected && list->GetSelectItemCount() == 1;
        if (!onlySelected) {
          if (!m_bSelected || inFree) list->SelectItem(m_iIndex, false);
          else m_bPendingSelect = true;
        }
      }
      BandOrDrag(list, event.ptMouse, inFree);
      return;
    }
    case UIEVENT_BUTTONUP:
      // Has to come before SetLButton_ClickData, which clears m_bMoved. After a drag the selection
      // stays as it was.
      if (m_bPendingSelect && Inside(m_rcItem, event.ptMouse) && !list->m_bMoved) list->SelectItem(m_iIndex, false);
      m_bPendingSelect = false;
      list->m_bButtonDown = false;
      if (list->m_bDragArmed) list->SetLButton_ClickData(false);
      return;
    case UIEVENT_RBUTTONDOWN:
      SendItemNotify(L"itemrbuttonclick", UINOTIFY_ITEMRBUTTONCLICK, static_cast<WPARAM>(m_iIndex), true);
      if (!m_bSelected) list->SelectItem(m_iIndex, false);
      return;
    default:
      break;
  }
  // What is left, such as the moves that pull a band, is the list's work.
  list->DoEvent(event);
}

// ---------------------------------------------------------------- check-box rows

LPCTSTR CIgnoreListContainerElementUI::GetClass() const { return OwnerClassOr(L"IgnoreListContainerElementUI"); }

LPVOID CIgnoreListContainerElementUI::GetInterface(LPCTSTR pstrName) {
  if (listutil::NameIs(pstrName, L"IgnoreListContainerElement")) return static_cast<CIgnoreListContainerElementUI*>(this);
  return CListContainerElementUIEx::GetInterface(pstrName);
}

// The check box is expected as the first child of the first child; any other build gives null, and
// the row works without a box.
COptionUI* CIgnoreListContainerElementUI::CheckBox() const {
  CControlUI* first = GetCount() > 0 ? CContainerUI::ItemAt(0) : nullptr;
  auto* holder = first ? static_cast<CContainerUI*>(first->GetInterface(L"Container")) : nullptr;
  CControlUI* item = holder && holder->GetCount() > 0 ? holder->GetItemAt(0) : nullptr;
  return item ? static_cast<COptionUI*>(item->GetInterface(L"Option")) : nullptr;
}

bool CIgnoreListContainerElementUI::Select(bool bSelect, bool bInvalidate) {
  if (!IsEnabled()) return false;
  // Done even when the row's own state does not change, since the box may have been switched on
  // its own.
  if (COptionUI* box = CheckBox()) box->Selected(bSelect, false);
  if (m_bSelected == bSelect) return true;
  m_bSelected = bSelect;
  if (bInvalidate) Invalidate();
  return true;
}

// Differs from the plain row in that a click adds or removes this row and leaves the others
// selected.
void CIgnoreListContainerElementUI::DoEvent(TEventUI& event) {
  if (Prologue(event)) return;
  CListUIEx* list = m_pOwner;
  const bool inFree = Inside(m_rcFree, event.ptMouse);
  switch (event.Type) {
    case UIEVENT_DBLCLICK:
      if (IsEnabled()) SendItemNotify(L"itemdbclick", UINOTIFY_ITEMDBCLICK, static_cast<WPARAM>(m_iIndex), true);
      return;
    case UIEVENT_BUTTONDOWN: {
      if (!IsEnabled() || !Inside(m_rcItem, event.ptMouse)) break;
      if (event.wParam == 2) return;
      SendItemNotify(L"itemclick", UINOTIFY_ITEMCLICK, 0);
      if (SingleSelectDown(list)) return;
      if (event.wKeyState & MK_CONTROL) {
        if (m_bSelected) list->UnSelectItem(m_iIndex, true);
        else list->SelectMultiItem(m_iIndex, false, true);
      } else if (event.wKeyState & MK_SHIFT) {
        list->SetEndItem(m_iIndex, true);
      } else if (m_bSelected && (list->GetSelectItemCount() == 1 || !inFree)) {
        // Removal waits for the button to come up, so that a press on a selected row can still
        // become a drag of the selection.
        m_bPendingSelect = true;
      } else {
        list->SelectMultiItem(m_iIndex, false, true);
      }
      BandOrDrag(list, event.ptMouse, inFree);
      return;
    }
    case UIEVENT_BUTTONUP:
      if (event.wParam == 2) {
        // Here the row is brought into line with the box as it now stands, where Select works the
        // other way round.
        COptionUI* box = CheckBox();
        if (box && box->IsSelected()) list->SelectMultiItem(m_iIndex, false, true);
        else list->UnSelectItem(m_iIndex, true);
        Invalidate();
        return;
      }
      if (m_bPendingSelect && Inside(m_rcItem, event.ptMouse) && !list->m_bMoved) {
        if (m_bSelected) list->UnSelectItem(m_iIndex, true);
        else list->SelectMultiItem(m_iIndex, false, true);
      }
      m_bPendingSelect = false;
      list->m_bButtonDown = false;
      if (list->m_bDragArmed) list->SetLButton_ClickData(false);
      return;
    case UIEVENT_RBUTTONDOWN:
      // Unlike in the plain row, a right press leaves the selection alone.
      SendItemNotify(L"itemrbuttonclick", UINOTIFY_ITEMRBUTTONCLICK, static_cast<WPARAM>(m_iIndex), true);
      return;
    default:
      break;
  }
  list->DoEvent(event);
}

}  // namespace DuiLib
