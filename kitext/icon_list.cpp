/*
 * Shows a large set of tiles as a scrolling grid while holding just the rows in or partly in view.
 * The list asks its data source for tiles by data index and puts them into the body, which places
 * them and moves the scroll bars. A scroll in the body calls back into the list, which swaps rows
 * of tiles and has the body laid out again. m_nTopIndex ties the two together: data index =
 * m_nTopIndex + position in the body. The selection holds data indices, so it outlives the tiles.
 * Init must work out counts and rows before a refill.
 */
#include "kitext/icon_list.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "kitext/controls_util.h"
#include "kitext/list_util.h"
#include "kitext/move_item_wnd.h"
#include "platform/kit/ui_notify.h"
#include "platform/kit/ui_scrollbar.h"

namespace DuiLib {

namespace {

// Text height of the default font plus 8; without a manager 12 stands in for the text height,
// giving 20. SetItemHeight uses it as the lower limit, and a body without an owner scrolls by it.
int IconLineHeight(CPaintManagerUI* pm) { return (pm ? pm->GetDefaultFontInfo()->tm.tmHeight : 12) + 8; }

// Null both for a null control and for one that does not answer to the list item interface, so
// callers test the result before use.
IListItemUI* ItemOf(CControlUI* c) { return c ? static_cast<IListItemUI*>(c->GetInterface(L"ListItem")) : nullptr; }

}  // namespace

// ---------------------------------------------------------------- grid layout

void CGridLayoutUI::SetPos(RECT rc) {
  // Cells as wide as the first tile, the child padding between them.
  if (CControlUI* first = m_items.IsEmpty() ? nullptr : ItemAt(0)) m_szItem.cx = first->GetFixedWidth();
  // The base places the tiles from m_szItem, so the cell width has to be set before this call.
  CTileLayoutUI::SetPos(rc);
}

// ---------------------------------------------------------------- body

CIConListBodyUIEx::CIConListBodyUIEx(CIConListUIEx* owner) : CVirtualListBodyUI(owner) {}

LPCTSTR CIConListBodyUIEx::GetOwnerClass() const { return m_pOwner ? m_pOwner->GetClass() : nullptr; }

// Pixels that one row of scrolling moves: the owner's row pitch, or a text line when there is no
// owner.
int CIConListBodyUIEx::Step() const { return m_pOwner ? m_pOwner->Pitch() : IconLineHeight(m_pManager); }

// Pixels of the first tile that lie above the view: a view top of 100 and a tile top of 70 give
// 30. A hidden, floating or not yet placed tile counts as no overhang. LineUp reveals this rest
// before it loads another row.
int CIConListBodyUIEx::OverhangTop() const {
  if (m_items.IsEmpty()) return 0;
  CControlUI* first = ItemAt(0);
  const RECT& rc = first->GetPos();
  if (!first->IsVisible() || first->IsFloat() || IsRectEmpty(&rc) || rc.top >= m_rcItem.top) return 0;
  return m_rcItem.top - rc.top;
}

// The same for the last tile and the lower edge: a view bottom of 400 and a tile bottom of 430
// give 30. The last tile speaks for its whole row.
int CIConListBodyUIEx::OverhangBottom() const {
  if (m_items.IsEmpty()) return 0;
  CControlUI* last = ItemAt(m_items.GetSize() - 1);
  const RECT& rc = last->GetPos();
  if (!last->IsVisible() || last->IsFloat() || IsRectEmpty(&rc) || rc.bottom <= m_rcItem.bottom) return 0;
  return rc.bottom - m_rcItem.bottom;
}

bool CIConListBodyUIEx::IsHiddenItemInTop() const { return OverhangTop() > 0; }
bool CIConListBodyUIEx::IsHiddenItemInBottom() const { return OverhangBottom() > 0; }

int CIConListBodyUIEx::GetVerticalFixWidth() const {
  return m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible() ? m_pVerticalScrollBar->GetFixedWidth() : 0;
}

// Keeps how much of the last, partly visible row is cut off. A value outside the view's height
// becomes 0 and is not clamped to the nearest end, since a negative one means that the row's tiles
// fit and just the gap below them is cut.
void CIConListBodyUIEx::SetLeavePos(int offset) {
  const int height = m_rcItem.bottom - m_rcItem.top;
  m_nLeaveOffset = (offset < 0 || offset > height) ? 0 : offset;
}

// Slides the tiles already placed without a new layout. Hidden and floating tiles stay where they
// are, as they are not part of the rows.
void CIConListBodyUIEx::ShiftTiles(int dx, int dy) {
  if (dx == 0 && dy == 0) return;
  for (int i = 0; i < m_items.GetSize(); ++i) {
    CControlUI* c = ItemAt(i);
    if (!c->IsVisible() || c->IsFloat()) continue;
    RECT rc = c->GetPos();
    OffsetRect(&rc, dx, dy);
    c->SetPos(rc);
  }
}

// Mouse, wheel and key events go to the list, which keeps the selection and the rubber band; the
// body handles them itself only without an owner.
void CIConListBodyUIEx::DoEvent(TEventUI& event) {
  if (m_pOwner) m_pOwner->DoEvent(event);
  else CControlUI::DoEvent(event);
}

// Places the tiles row by row. The column count comes from the first tile's width plus the
// padding: a width of 450 with tiles of 100 and padding 10 gives 450 / 110 = 4 columns. A view
// narrower than one tile still gets one column.
void CIConListBodyUIEx::SetPos(RECT rc) {
  const int g = m_iChildPadding;
  if (!m_items.IsEmpty()) {
    const int cell = ItemAt(0)->GetFixedWidth() + g;
    m_nColumns = cell > 0 ? std::max(1, static_cast<int>(rc.right - rc.left) / cell) : 1;
  }
  CControlUI::SetPos(rc);
  const RECT inner = InnerRect();
  if (m_items.IsEmpty()) {
    ProcessScrollBar(inner, 0, 0);
    return;
  }
  // The stride from one cell to the next, gap included.
  int W = ItemAt(0)->GetFixedWidth() + g;
  int x = inner.left, y = inner.top;
  // Between the ends of the scroll range the rows may start above the view. After scrolling down
  // they are raised by the leave offset, which shows the last row whole and cuts the first.
  // Otherwise, after FreshDataBySize, its own offset is used. With neither, the first row starts
  // at the top edge.
  if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) {
    const int p = m_pVerticalScrollBar->GetScrollPos(), r = m_pVerticalScrollBar->GetScrollRange();
    if (p > 0 && p <= r) {
      if (m_nLeaveOffset > 0 && !m_bScrolledUp) y -= m_nLeaveOffset;
      else if (m_bFresh) y -= m_nFreshOffset;
    }
  }
  const int columns = std::max(1, m_nColumns);
  int inRow = 0, rowHeight = 0, bottom = inner.top;
  PlaceShown([&](int i, CControlUI* c) {
    if (inRow == 0) {
      // The row is as tall as its tallest tile.
      rowHeight = 0;
      int k = 0;
      // Looks ahead over the tiles of this row, because its height must be known before the first
      // of them is placed. Hidden and floating tiles take no column.
      for (int j = i; j < m_items.GetSize() && k < columns; ++j) {
        CControlUI* t = ItemAt(j);
        if (!t->IsVisible() || t->IsFloat()) continue;
        const RECT pad = t->GetPadding();
        // Tiles in the first and last column give up half the gap, those between them the whole
        // gap.
        const bool edge = k == 0 || k == columns - 1;
        int avail = W - pad.left - pad.right - (edge ? g / 2 : g);
        avail = std::clamp(avail, t->GetMinWidth(), t->GetMaxWidth());
        // The height of 9999 leaves the tile free to ask for what it needs at this width; its own
        // limits then apply.
        const int est = std::clamp(static_cast<int>(t->EstimateSize(SIZE{avail, 9999}).cy), t->GetMinHeight(),
                                   t->GetMaxHeight());
        rowHeight = std::max(rowHeight, static_cast<int>(est + pad.top + pad.bottom));
        ++k;
      }
    }
    const RECT pad = c->GetPadding();
    const RECT cell{x + pad.left, y + pad.top, x + W - pad.right, y + rowHeight};
    SIZE sz = c->EstimateSize(SIZE{cell.right - cell.left, cell.bottom - cell.top});
    // An estimate of zero means the tile has no size of its own in that direction, so it fills the
    // cell.
    if (sz.cx == 0) sz.cx = cell.right - cell.left;
    if (sz.cy == 0) sz.cy = cell.bottom - cell.top;
    sz.cx = std::clamp(static_cast<int>(sz.cx), c->GetMinWidth(), c->GetMaxWidth());
    sz.cy = std::clamp(static_cast<int>(sz.cy), c->GetMinHeight(), c->GetMaxHeight());
    // Centres the tile in the cell, then moves it right by half the gap. With a cell from 0 to
    // 110, a tile of 100 and a gap of 10 this gives 0 + 5 + 5 = 10, so the tile ends at 110.
    // Downwards the whole gap is added.
    const int left = cell.left + (cell.right - cell.left - sz.cx) / 2 + g / 2;
    const int top = cell.top + (cell.bottom - cell.top - sz.cy) / 2 + g;
    c->SetPos(RECT{left, top, left + sz.cx, top + sz.cy});
    bottom = std::max(bottom, static_cast<int>(cell.bottom));
    if (++inRow == columns) {
      inRow = 0;
      x = inner.left;
      y += rowHeight + g;
    } else {
      x += W;
      // A tile narrower than the stride shrinks it for the cells after it: 80 wide with a gap of
      // 10 turns a stride of 110 into 90. The stride does not grow back during this layout.
      W = std::min(W, static_cast<int>(sz.cx + g));
    }
  });
  const int content = std::max(0, bottom - static_cast<int>(inner.top));
  if (content != 0) ProcessScrollBar(inner, 0, content);
}

// Moves the bars, then has the list load the rows that belong to the new position. Sliding the
// tiles would not do, since a jump can land on rows for which no tiles exist.
void CIConListBodyUIEx::SetScrollPos(SIZE szPos) {
  m_bFresh = false;
  const SIZE moved = MoveBars(szPos);
  const int dx = moved.cx, dy = moved.cy;
  // SetPos reads this direction to decide which edge cuts a row, so it is set before the refill
  // lays the body out.
  if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) m_bScrolledUp = dy < 0;
  if (dx == 0 && dy == 0) return;
  if (m_pOwner) {
    const int range = m_pVerticalScrollBar ? m_pVerticalScrollBar->GetScrollRange() : 0;
    // A position past either end counts as that end, so that the row worked out from it exists.
    const int p = std::clamp(static_cast<int>(szPos.cy), 0, std::max(0, range));
    const int step = Step();
    if (step > 0) {
      // The refill lays the new tiles out where they belong.
      m_pOwner->RefreshListDatabyLine(p / step + (p % step > m_pOwner->m_nItemHeight ? 1 : 0));
      Invalidate();
      return;
    }
  }
  // Reached without an owner or with no usable step: the tiles at hand slide against the scroll
  // direction.
  ShiftTiles(-dx, -dy);
  Invalidate();
}

// Moves the bar and, if asked, the tiles by the distance the bar really went. The position is read
// back because the bar stops at the ends of its range; using the wanted distance would pull the
// tiles away from it.
void CIConListBodyUIEx::SetScrollLinePos(SIZE size, bool shiftTiles) {
  if (!m_pVerticalScrollBar || !m_pVerticalScrollBar->IsVisible()) return;
  const int old = m_pVerticalScrollBar->GetScrollPos();
  m_pVerticalScrollBar->SetScrollPos(size.cy);
  const int now = m_pVerticalScrollBar->GetScrollPos();
  if (now != old && shiftTiles) ShiftTiles(0, old - now);
  Invalidate();
}

// Scrolls in two stages. If the last row is cut off, just its hidden part is brought into view; if
// it is whole, the list drops its first row and loads the next one.
void CIConListBodyUIEx::LineDown() {
  if (!m_pOwner) {
    CContainerUI::LineDown();
    return;
  }
  m_bScrolledUp = false;
  m_bFresh = false;
  const SIZE pos = GetScrollPos();
  if (const int d = OverhangBottom(); d > 0) {
    // The layout at the end raises the rows by this offset, so it has to match the distance the
    // tiles move here. With 30 pixels hidden, bar, tiles and layout all go by 30.
    SetLeavePos(d);
    SetScrollLinePos(SIZE{pos.cx, pos.cy + d}, true);
  } else {
    // False means that no new row came in. If the data also changed, the rows at hand no longer
    // fit the source, so counts and tiles are read anew.
    const bool ok = m_pOwner->ScrollDownLine();
    if (!ok && m_pOwner->IsListDataChanged()) {
      // The source shrank under the list: start again from the top.
      m_pOwner->Init(true);
      m_pOwner->RefreshListDatabyLine(0);
      return;
    }
    // Without a new row the bar still moves, but the tiles stay in place.
    SetScrollLinePos(SIZE{pos.cx, pos.cy + Step()}, ok);
  }
  // Newly loaded tiles have no position until the body is laid out.
  m_pOwner->LayoutBody();
}

// The mirror of LineDown: first the hidden part of the top row, then a new row above it. Positions
// are held at 0 or more.
void CIConListBodyUIEx::LineUp() {
  if (!m_pOwner) {
    CContainerUI::LineUp();
    return;
  }
  m_bScrolledUp = true;
  m_bFresh = false;
  const SIZE pos = GetScrollPos();
  if (const int d = OverhangTop(); d > 0) {
    SetScrollLinePos(SIZE{pos.cx, std::max(0, static_cast<int>(pos.cy) - d)}, true);
  } else {
    const bool ok = m_pOwner->ScrollUpLine();
    SetScrollLinePos(SIZE{pos.cx, std::max(0, static_cast<int>(pos.cy) - Step())}, ok);
  }
  m_pOwner->LayoutBody();
}

// A page is the visible height, less a horizontal bar that covers part of it. SetScrollPos limits
// the result at the top.
void CIConListBodyUIEx::PageUp() {
  SIZE sz = GetScrollPos();
  int page = m_rcItem.bottom - m_rcItem.top;
  if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible()) page -= m_pHorizontalScrollBar->GetFixedHeight();
  sz.cy -= page;
  SetScrollPos(sz);
}

// Puts the list at an absolute position, as SetPos needs after a size change. The bar moves first,
// then the rows are loaded, and last the tiles slide by the part of a row that is left over.
void CIConListBodyUIEx::FreshDataBySize(SIZE size) {
  m_bFresh = true;
  int range = 0;
  if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) {
    m_pVerticalScrollBar->SetScrollPos(size.cy);
    range = m_pVerticalScrollBar->GetScrollRange();
  }
  if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible()) m_pHorizontalScrollBar->SetScrollPos(size.cx);
  if (m_pOwner) {
    const int h = m_pOwner->m_nItemHeight;
    const int step = Step();
    const int p = std::max(0, static_cast<int>(size.cy));
    const int rem = step > 0 ? p % step : 0;
    m_pOwner->RefreshListDatabyLine(step > 0 ? p / step + (rem > h ? 1 : 0) : 0);
    // With more than a tile's height left below, the first row starts at the top edge. Nearer the
    // end the remainder counts: with tiles of 100, a step of 110, a range of 300 and position 290,
    // 10 are left and the remainder is 70.
    const int f = range - p > h ? 0 : (rem > h ? rem - h : rem);
    // Limited to the cut part of the last row, as sliding further would open a blank strip below
    // it. A leave offset of 40 turns the 70 into 40.
    m_nFreshOffset = std::min(m_nLeaveOffset, f);
    if (m_nFreshOffset != 0) ShiftTiles(0, -m_nFreshOffset);
  }
  Invalidate();
}

// ---------------------------------------------------------------- list: data

CIConListUIEx::CIConListUIEx() {
  m_pList = new CIConListBodyUIEx(this);
  m_pBody = m_pList;
  // The base's Add is named here because the list's own Add would put the control into the body as
  // a tile.
  CVerticalLayoutUI::Add(m_pList);
  Init(true);
}

CIConListUIEx::~CIConListUIEx() {
  if (m_pMoveWnd) {
    CMoveItemWnd* ghost = m_pMoveWnd;
    // Cleared before the window goes, so that a call to OnMoveWindowGone finds nothing left to
    // reset.
    m_pMoveWnd = nullptr;
    // Destroying a window sends it messages at once, so the ghost lets go of this list beforehand.
    ghost->DetachSource();
    DestroyWindow(ghost->GetHWND());
  }
}

LPCTSTR CIConListUIEx::GetClass() const { return L"IConListUIEx"; }

LPVOID CIConListUIEx::GetInterface(LPCTSTR pstrName) {
  if (listutil::NameIs(pstrName, L"IconListEx")) return static_cast<CIConListUIEx*>(this);
  return CListBaseUI::GetInterface(pstrName);
}

// Without a manager there is nobody to deliver to, and the notification is dropped.
void CIConListUIEx::Notify(LPCTSTR type, int code, WPARAM wParam, LPARAM lParam, bool async) {
  if (m_pManager) m_pManager->SendNotify(this, type, code, wParam, lParam, async);
}

// Works out how many tiles must be loaded to fill the view, counting a partly visible row as a
// whole one. A view of 450 by 250 with tiles of 100 by 100 and padding 10 has 4 columns and 250 /
// 110 = 2 rows with 30 left over. That makes 3 rows, 12 tiles and a leave offset of 100 - 30 = 70.
void CIConListUIEx::CalShowItemNum() {
  if (m_nItemHeight == 0) {
    m_nShown = 0;
    return;
  }
  if (!m_pList) return;
  const RECT& b = m_pList->GetPos();
  const int g = GetChildPadding();
  const int width = b.right - b.left, height = b.bottom - b.top;
  // Before the first layout the body has no size, so no row or column can be counted yet.
  if (width == 0 && height == 0) {
    m_nRows = m_nColumns = m_nShown = 0;
    m_bNeedFresh = true;
    return;
  }
  const int pitch = m_nItemHeight + g;
  // A negative padding can bring the pitch down to zero, which must not reach the division below.
  if (pitch <= 0) {
    m_nRows = m_nColumns = m_nShown = 0;
    return;
  }
  m_nRows = height / pitch;
  if (height % pitch != 0) {
    ++m_nRows;
    // This is negative when the remainder ends in the gap below a row: 100 - 105 = -5. SetLeavePos
    // turns that into 0.
    m_pList->SetLeavePos(m_nItemHeight - height % pitch);
  } else {
    m_pList->SetLeavePos(0);
  }
  const int cell = g + m_nItemWidth;
  m_pList->SetColumnCount(cell > 0 ? std::max(1, width / cell) : 1);
  m_nColumns = m_pList->GetColumns();
  m_nShown = ctlutil::ClampToInt(static_cast<long long>(m_nColumns) * m_nRows);
}

void CIConListUIEx::SetBarRange(long long range) {
  if (CScrollBarUI* bar = m_pList->GetVerticalScrollBar()) bar->SetScrollRange(ctlutil::ClampToInt(std::max(0LL, range)));
}

// Brings the count, the visible grid, the row total and the scroll range up to date, in that
// order, since each rests on the one before. It loads no tiles; callers follow it with a refill.
void CIConListUIEx::Init(bool reread) {
  if (!m_pSource || !m_pList) return;
  if (reread) {
    const int n = m_pSource->GetItemCount();
    // A negative count from the source keeps the old one. With m_bAddItemStyle the list has one
    // entry more than the source reports.
    if (n >= 0) m_nCount = n + (m_bAddItemStyle ? 1 : 0);
  }
  CalShowItemNum();
  // Also keeps a column count of zero out of the division below.
  if (m_nShown == 0) return;
  const long long pitch = m_nItemHeight + GetChildPadding();
  // Rounded up, so that a short last row counts: 10 entries in 4 columns give 13 / 4 = 3 rows.
  const long long rows = (static_cast<long long>(m_nCount) + m_nColumns - 1) / m_nColumns;
  // Kept whatever the count, so that a refill never starts past the last row.
  m_nTotalRows = ctlutil::ClampToInt(rows);
  long long need = 0;
  // More entries than loaded tiles need the height of all rows. If everything is loaded but the
  // last row is cut, the loaded rows count: 3 rows of 110 in a view of 250 need 330 and leave a
  // range of 80. If everything fits, the height and the range are 0.
  if (m_nShown < m_nCount) need = rows * pitch;
  else if (m_rcItem.bottom - m_rcItem.top < pitch * rows - GetChildPadding()) need = m_nRows * pitch;
  m_nNeedHeight = ctlutil::ClampToInt(need);
  m_pList->m_nAllNeedHeight = m_nNeedHeight;
  SetBarRange(need ? m_rcItem.top + need - m_rcItem.bottom : 0);
}

// A tile fresh from the source knows nothing of the list's state, so its edit mark and selection
// are set from the indices kept here.
void CIConListUIEx::PrepareTile(CControlUI* tile, int index) {
  if (auto* t = static_cast<CIConListContainerElementUIEx*>(tile->GetInterface(L"IconListContainerElementEx")))
    t->SetbVisibleEdit(index == m_nEditIndex);
  if (IListItemUI* item = ItemOf(tile)) item->Select(IsIndexSelected(index), true);
}

// Replaces all loaded tiles by those starting at the given row. The row is held to the last full
// page: 10 rows with 3 in view allow row 7 at most. With fewer rows than fit, the limit is
// negative and the list starts at 0.
bool CIConListUIEx::RefreshListDatabyLine(int line) {
  line = std::min(line, m_nTotalRows - m_nRows);
  m_nTopIndex = line < 0 ? 0 : ctlutil::ClampToInt(static_cast<long long>(m_nColumns) * line);
  m_pList->RemoveAllQuiet();
  for (int i = 0; m_pSource && i < m_nShown && static_cast<long long>(m_nTopIndex) + i <= m_nCount - 1; ++i) {
    const int index = m_nTopIndex + i;
    CControlUI* tile = m_pSource->GetItemAt(index);
    if (!tile) continue;
    PrepareTile(tile, index);
    Add(tile);
  }
  LayoutBody();
  return true;
}

// A null source empties the list. With reset the list starts at the top with no selection; without
// it, the selection stays and RefreshPos keeps the top index as far as the new count allows.
void CIConListUIEx::SetListDataSource(IListDataSource* source, bool reset) {
  if (!source) {
    m_pList->RemoveAllQuiet();
    m_nTopIndex = 0;
    m_nCount = 0;
    m_nNeedHeight = 0;
    m_pList->m_nAllNeedHeight = 0;
    m_pSource = nullptr;
    LayoutBody();
    return;
  }
  m_pSource = source;
  m_pList->RemoveAllQuiet();
  if (reset) {
    m_nTopIndex = 0;
    EmptySelItem();
    NotifyUnselect();
    m_bSelectTop = false;
  }
  if (!reset) {
    RefreshPos(m_nTopIndex, true);
    return;
  }
  // Has to come before the loop, which loads as many tiles as this finds room for.
  Init(true);
  if (m_nShown > 0) {
    for (int i = 0; i < std::min(m_nCount, m_nShown); ++i) {
      CControlUI* tile = m_pSource->GetItemAt(i);
      if (!tile) break;
      if (auto* t = static_cast<CIConListContainerElementUIEx*>(tile->GetInterface(L"IconListContainerElementEx")))
        t->SetbVisibleEdit(i == m_nEditIndex);
      Add(tile);
    }
  }
  // With the bar already at 0 this returns early and the tiles just loaded stay; if it moves, the
  // first rows are loaded again.
  m_pList->SetScrollPos(SIZE{0, 0});
  LayoutBody();
}

// Refills so that the given index is in the first row, or the last page is shown if the index lies
// too near the end. With 100 entries, 12 shown and 4 columns, 95 becomes 88 and so row 22.
bool CIConListUIEx::RefreshPos(int top, bool reread) {
  if (!m_pSource) return false;
  if (reread) Init(true);
  long long t = top;
  if (t + m_nShown >= m_nCount) t = static_cast<long long>(m_nCount) - m_nShown;
  if (t < 0) t = 0;
  RefreshListDatabyLine(m_nColumns > 0 ? ctlutil::ClampToInt(t / m_nColumns) : ctlutil::ClampToInt(t));
  const long long line = m_nColumns > 0 ? m_nTopIndex / m_nColumns : m_nTopIndex;
  // Sets the bar directly, since the body's SetScrollPos would start a second refill.
  SetVerticalScrollPos(ctlutil::ClampToInt(line * Pitch()));
  return true;
}

// Like RefreshPos, but the scroll bar is left where it is.
bool CIConListUIEx::RefreshListData(int top, bool reread) {
  if (!m_pSource) return false;
  if (reread) Init(true);
  top = std::max(top, 0);
  return RefreshListDatabyLine(m_nColumns > 0 ? top / m_nColumns : top);
}

bool CIConListUIEx::InsetIndexData(int index) {
  if (index < 0) return false;
  // The source must already hold the new item, because the index is checked against the count read
  // here.
  Init(true);
  if (index >= m_nCount) return false;
  // An item added above the view pushes the rest down. The top moves by a whole row, so that rows
  // still start at a multiple of the column count.
  if (index < m_nTopIndex) m_nTopIndex += m_nColumns;
  // Selected indices name data, so they have to move along with the items behind the new one.
  ShiftSel(index, 1);
  RefreshPos(m_nTopIndex, false);
  return true;
}

// The selection is dropped as a whole, because the indices behind a deleted item would now name
// other items. The position passed in is not needed, since the count is read again.
bool CIConListUIEx::DeleteIndexData(int) {
  EmptySelItem();
  m_bSelectTop = false;
  RefreshPos(m_nTopIndex, true);
  return true;
}

// Takes only the index right after the last entry, so items are appended one by one and in order.
bool CIConListUIEx::PushBackData(int index) {
  if (index < 0 || index > m_nCount || !m_pSource || m_nShown == 0 || index != m_nCount) return false;
  // Init replaces this by the source's own count; the increment stands only when the source
  // answers with a negative number.
  ++m_nCount;
  Init(true);
  // A tile is made only while the loaded part has room; otherwise the item appears when the list
  // is scrolled to it.
  if (m_pList->GetCount() < m_nShown) {
    CControlUI* tile = m_pSource->GetItemAt(index);
    if (!tile) return false;
    PrepareTile(tile, index);
    Add(tile);
    LayoutBody();
  }
  return true;
}

CControlUI* CIConListUIEx::GetItemExAt(int index) {
  return m_pSource && index >= 0 && index < m_nCount ? m_pSource->GetItemAt(index) : nullptr;
}

// Scrolled-out tiles are not kept, so there is none to hand back.
CIConListContainerElementUIEx* CIConListUIEx::GetReuseableItem() { return nullptr; }

void CIConListUIEx::SetItemHeight(int h) {
  const int minimum = IconLineHeight(m_pManager);
  m_nItemHeight = h < minimum ? minimum : h;
  CalShowItemNum();
}

// A width of zero or less keeps the old one. The grid is counted again in either case.
void CIConListUIEx::SetItemWidth(int w) {
  if (w > 0) m_nItemWidth = w;
  CalShowItemNum();
}

// ---------------------------------------------------------------- list: scrolling

void CIConListUIEx::Scroll(int dx, int dy) {
  if (dx == 0 && dy == 0) return;
  SIZE pos = m_pList->GetScrollPos();
  m_pList->SetScrollPos(SIZE{pos.cx + dx, pos.cy + dy});
}

// Moves the loaded part down by one row: each step drops the first tile and appends the next one.
// With top 8, 12 shown, 4 columns and 30 entries it fetches 20 to 23 and ends with top 12.
bool CIConListUIEx::ScrollDownLine() {
  m_bFetchFailed = false;
  if (!m_pSource) return false;
  // No row is left to load; true tells the caller that the last one is still partly hidden.
  if (static_cast<long long>(m_nTopIndex) + m_nShown >= m_nCount) return IsHiddenItemInBottom();
  for (int k = 0; k < m_nColumns; ++k) {
    // Tiles that scroll out are destroyed; none is kept for reuse.
    m_pList->RemoveQuiet(0);
    // Past the last entry tiles still leave at the front but none follows, which makes a short
    // last row.
    if (static_cast<long long>(m_nTopIndex) + m_nShown < m_nCount) {
      const int index = m_nTopIndex + m_nShown;
      CControlUI* tile = m_pSource->GetItemAt(index);
      if (!tile) {
        RenumberFrom(0);
        // Marks a missing tile, as reaching the end of the data returns false too.
        m_bFetchFailed = true;
        return false;
      }
      PrepareTile(tile, index);
      Add(tile);
    }
    ++m_nTopIndex;
  }
  // Removing at the front shifts each remaining tile, and Add numbered the new ones while that was
  // still going on.
  RenumberFrom(0);
  return true;
}

bool CIConListUIEx::ScrollUpLine() {
  if (!m_pSource || m_nTopIndex <= 0) return false;
  // The row above is loaded already and just has to slide into view.
  if (IsHiddenItemInTop()) return true;
  if (!m_pList) return false;
  const int columns = m_pList->GetColumns();
  for (int k = 0; k < columns && m_nTopIndex > 0; ++k) {
    // Goes backwards, so that inserting each tile at the front leaves the row in order.
    --m_nTopIndex;
    CControlUI* tile = m_pSource->GetItemAt(m_nTopIndex);
    if (!tile) return false;
    PrepareTile(tile, m_nTopIndex);
    AddAt(tile, 0);
    // A tile leaves at the end only if the loaded part is full. From a short last page, with 30
    // entries, 12 shown and top 20, the first two tiles fill the free places and the next two push
    // out 29 and 28.
    if (static_cast<long long>(m_nTopIndex) + m_nShown < m_nCount) m_pList->RemoveQuiet(m_pList->GetCount() - 1);
  }
  return true;
}

void CIConListUIEx::EnsureVisible(int index) {
  if (index < 0 || index >= m_nCount) return;
  // An index in the last page gives the start of that page: with 30 entries and 12 shown, 25
  // becomes 18.
  const int top = std::max(0, std::min(index, m_nCount - m_nShown));
  if (top == m_nTopIndex) return;
  long long delta = static_cast<long long>(top - m_nTopIndex) * Pitch();
  CScrollBarUI* h = m_pList->GetHorizontalScrollBar();
  if (h && h->IsVisible()) delta -= h->GetFixedHeight();
  Scroll(0, ctlutil::ClampToInt(delta));
}

// Moves just the bar; the caller has to load the matching tiles.
void CIConListUIEx::SetVerticalScrollPos(int pos) {
  CScrollBarUI* bar = m_pList->GetVerticalScrollBar();
  if (pos >= 0 && bar && bar->IsVisible()) bar->SetScrollPos(pos);
}

bool CIConListUIEx::IsHiddenItemInTop() const { return m_pList->IsHiddenItemInTop(); }
bool CIConListUIEx::IsHiddenItemInBottom() const { return m_pList->IsHiddenItemInBottom(); }

// ---------------------------------------------------------------- list: tiles

int CIConListUIEx::GetItemIndex(CControlUI* pControl) const { return m_pList->GetItemIndex(pControl); }

bool CIConListUIEx::SetItemIndex(CControlUI* pControl, int iIndex) {
  const int old = m_pList->GetItemIndex(pControl);
  if (old < 0 || !m_pList->SetItemIndex(pControl, iIndex)) return false;
  // Each tile between the old and the new place has shifted, so numbering restarts at the lower of
  // the two.
  RenumberFrom(std::min(old, iIndex));
  return true;
}

// Appends a loaded tile to the body. The number it gets is its position there, not its data index.
bool CIConListUIEx::Add(CControlUI* pControl) {
  if (!pControl) return false;
  if (IListItemUI* item = ItemOf(pControl)) {
    item->SetOwner(this);
    item->SetIndex(m_pList->GetCount());
  }
  m_pList->InsertQuiet(pControl, m_pList->GetCount());
  // While the list lays itself out, SetPos places the body at its end, so asking for another
  // layout would be wasted.
  if (!m_bInLayout) m_pList->NeedUpdate();
  return true;
}

bool CIConListUIEx::AddAt(CControlUI* pControl, int iIndex) {
  // A position equal to the count is allowed and appends.
  if (!pControl || iIndex < 0 || iIndex > m_pList->GetCount()) return false;
  if (IListItemUI* item = ItemOf(pControl)) item->SetOwner(this);
  m_pList->InsertQuiet(pControl, iIndex);
  RenumberFrom(iIndex);
  if (!m_bInLayout) m_pList->NeedUpdate();
  return true;
}

bool CIConListUIEx::Remove(CControlUI* pControl) {
  const int i = m_pList->GetItemIndex(pControl);
  return i >= 0 && RemoveAt(i);
}

bool CIConListUIEx::RemoveAt(int iIndex) {
  if (!m_pList->GetItemAt(iIndex)) return false;
  m_pList->RemoveQuiet(iIndex);
  RenumberFrom(iIndex);
  if (!m_bInLayout) m_pList->NeedUpdate();
  return true;
}

// Removes the loaded tiles only; the count and the selection stay. The expanded item is a position
// in the body, so it means nothing afterwards.
void CIConListUIEx::RemoveAll() {
  m_iExpandedItem = -1;
  m_pList->RemoveAllQuiet();
  if (!m_bInLayout) m_pList->NeedUpdate();
}

// Unless several items may be open, the one open so far is closed first, even when the call itself
// closes an item. If the new item refuses to open, none is recorded as expanded.
bool CIConListUIEx::ExpandItem(int iIndex, bool bExpand) {
  if (m_iExpandedItem >= 0 && !m_ListInfo.bMultiExpandable) {
    if (IListItemUI* item = ItemOf(m_pList->GetItemAt(m_iExpandedItem))) item->Expand(false);
    m_iExpandedItem = -1;
  }
  if (bExpand) {
    CControlUI* c = m_pList->GetItemAt(iIndex);
    IListItemUI* item = ItemOf(c);
    if (!c || !c->IsVisible() || !item) return false;
    m_iExpandedItem = iIndex;
    if (!item->Expand(true)) {
      m_iExpandedItem = -1;
      return false;
    }
  }
  NeedUpdate();
  return true;
}

// ---------------------------------------------------------------- list: selection

int CIConListUIEx::MinSel() const {
  // The selection is not assumed to be sorted, so the lowest index is searched for. An empty
  // selection gives -1.
  if (m_aSelItems.IsEmpty()) return -1;
  int m = SelAt(0);
  for (int i = 1; i < m_aSelItems.GetSize(); ++i) m = std::min(m, SelAt(i));
  return m;
}

int CIConListUIEx::MaxSel() const {
  if (m_aSelItems.IsEmpty()) return -1;
  int m = SelAt(0);
  for (int i = 1; i < m_aSelItems.GetSize(); ++i) m = std::max(m, SelAt(i));
  return m;
}

// Makes the tile at a body position the sole selection. Tiles out of view have no position, so
// callers scroll first.
bool CIConListUIEx::SelectItem(int pos, bool bTakeFocus) {
  if (pos < 0) return false;
  const int index = m_nTopIndex + pos;
  if (IsAddItemIndex(index)) return false;
  IListItemUI* item = SelectableAt(pos);
  if (!item) return false;
  // The range marks move only when bTakeFocus is false; with true the earlier anchor stays.
  if (!bTakeFocus) m_nFocus = m_nAnchor = m_nEnd = index;
  if (m_bSingleSel && !m_aSelItems.IsEmpty())
    if (IListItemUI* old = SelectableAt(SelAt(0) - m_nTopIndex)) old->Select(false, true);
  UnSelectAllItems();
  // The old selection is gone by now, so a tile that refuses leaves nothing selected, and that is
  // reported.
  if (!item->Select(true, true)) {
    NotifyUnselect();
    return false;
  }
  AddSelItem(index);
  if (index == 0) m_bSelectTop = true;
  if (bTakeFocus) SetFocus();
  Notify(L"itemselect", UINOTIFY_ITEMSELECT, static_cast<WPARAM>(index));
  return true;
}

bool CIConListUIEx::UnSelectItem(int pos, bool bNotify) {
  const int index = DeselectAt(pos);
  if (index < 0) return false;
  // The index is sent plus one, unlike in the select notification: entry 4 arrives as 5.
  if (bNotify) Notify(L"itemunselect", UINOTIFY_ITEMUNSELECT, static_cast<WPARAM>(index + 1));
  return true;
}

// Selects a range of data indices given in either order. Entries without a loaded tile are
// recorded as well, and their tiles are marked by PrepareTile when they come into view.
bool CIConListUIEx::SetItemSelect(int from, int to, bool focus) {
  if (m_bSingleSel) return false;
  const int lo = std::min(from, to), hi = std::max(from, to);
  if (lo < 0 || hi >= m_nCount) return false;
  UnSelectAllItems();
  for (int i = lo; i <= hi; ++i) {
    if (IsAddItemIndex(i)) continue;
    AddSelItem(i);
    if (i == 0) m_bSelectTop = true;
  }
  if (focus) {
    m_nFocus = to;
    SetFocus();
  }
  // Just the loaded part of the range has tiles to mark. Indices 5 to 14 with top 8 and 12 shown
  // give positions 0 to 6.
  const int first = std::max(lo - m_nTopIndex, 0), last = std::min(hi - m_nTopIndex, m_nShown);
  for (int pos = first; pos <= last; ++pos) {
    const int index = m_nTopIndex + pos;
    if (IsAddItemIndex(index) || index < lo || index > hi) continue;
    IListItemUI* item = SelectableAt(pos);
    // The index was recorded before the tile was asked, so a refusal takes it out again.
    if (item && !item->Select(true, false)) RemoveSel(index);
  }
  Invalidate();
  // Sends the first recorded index, or -1 if no entry was accepted, and the number of entries.
  Notify(L"itemselect", UINOTIFY_ITEMSELECT, static_cast<WPARAM>(m_aSelItems.IsEmpty() ? -1 : SelAt(0)),
         static_cast<LPARAM>(m_aSelItems.GetSize()));
  return true;
}

// Stretches the selection from the anchor to the tile at this position and returns the former end
// index, or -1 for a position without a tile.
int CIConListUIEx::SetEndItem(int pos, bool moveFocus) {
  if (pos < 0 || pos >= m_pList->GetCount()) {
    NotifyUnselect();
    return -1;
  }
  const int old = m_nEnd;
  m_nEnd = m_nTopIndex + pos;
  if (moveFocus) m_nFocus = m_nEnd;
  SetItemSelect(m_nAnchor, m_nEnd, true);
  return old;
}

// Moves the focus index and returns the former one. Unless focusOnly is set, the selection is
// stretched from the anchor to it.
int CIConListUIEx::SetFocusItem(int pos, bool focusOnly) {
  if (pos < 0 || pos >= m_pList->GetCount()) return -1;
  const int old = m_nFocus;
  m_nFocus = m_nTopIndex + pos;
  if (!focusOnly) {
    m_nEnd = m_nFocus;
    SetItemSelect(m_nAnchor, m_nFocus, true);
  }
  return old;
}

// ---------------------------------------------------------------- list: rubber band

int CIConListUIEx::Lane(int distance, int size) const {
  // Lanes alternate between size pixels and the child padding: lane k ends
  // at size * (k / 2 + 1) + padding * ((k + 1) / 2); the first lane whose end
  // the distance does not pass wins.
  const long long g = GetChildPadding();
  const long long pitch = size + g;
  if (pitch <= 0 || size <= 0) return 0;
  // For tiles of 100 and padding 10 the lanes end at 100, 110, 210 and 220, so a distance of 205
  // is in lane 2. Even lanes are tiles, odd ones gaps.
  auto bound = [&](long long k) { return (k / 2 + 1) * size + ((k + 1) / 2) * g; };
  // Starts just below the answer, so the loop takes a few steps however far the distance is. A
  // negative distance gives lane 0.
  long long k = std::max<long long>(0, 2 * (distance / pitch) - 2);
  while (distance > bound(k)) ++k;
  return ctlutil::ClampToInt(k);
}

int CIConListUIEx::ColumnLaneAt(int x) const {
  const int g = GetChildPadding();
  const int d = x - m_rcItem.left;
  // The left half gap is lane 0, which makes tile lanes odd here. With tiles of 100 and padding
  // 10, 50 pixels in is lane 1 and 120 pixels in is lane 3, the second tile.
  if (d <= g / 2) return 0;
  // Lane 1 while on the first tile, 2 in the gap after it, 3 on the second tile, ...
  return std::min(1 + Lane(d - g / 2, m_nItemWidth), 2 * m_nColumns);
}

int CIConListUIEx::RowLaneAt(int y) const {
  if (m_nColumns <= 0) return 0;
  // Limits the distance to the view's height, so a pointer far outside counts as being at the
  // edge.
  const int full = m_rcItem.bottom - m_rcItem.top;
  if (m_pList->IsHiddenItemInTop()) {
    // Counted up from the bottom, where the last shown row ends.
    const int l = std::min(full, static_cast<int>(m_rcItem.bottom) - y);
    // The result counts from the first row of the data, so a band keeps its start while the list
    // scrolls. With top row 5 and 3 rows, a point in the last row gives 2 * 8 - 1 - 0 = 15, and 15
    // / 2 is row 7.
    return 2 * (m_nTopIndex / m_nColumns + m_nRows) - 1 - Lane(l, m_nItemHeight);
  }
  const int l = std::min(full, y - static_cast<int>(m_rcItem.top));
  return 2 * (m_nTopIndex / m_nColumns) + Lane(l, m_nItemHeight);
}

void CIConListUIEx::SetStartPoint(POINT pt) {
  m_ptStart = m_ptEnd = m_ptLast = pt;
  m_szStartScroll = GetScrollPos();
  // The point 0, 0 stands for no start; DoPaint draws no band for it.
  if (pt.x == 0 && pt.y == 0) m_ptStartCell = POINT{0, 0};
  else m_ptStartCell = POINT{ColumnLaneAt(pt.x), RowLaneAt(pt.y)};
}

// Builds the selection anew from the two corner lanes on each call, so a band that shrinks lets go
// of tiles it covered before.
void CIConListUIEx::SelectbyDrag(bool focus) {
  if (m_bSingleSel || m_pList->GetCount() == 0) return;
  m_ptEndCell = POINT{ColumnLaneAt(m_ptEnd.x), RowLaneAt(m_ptEnd.y)};
  UnSelectAllItems();
  const int r0 = std::min(m_ptStartCell.y, m_ptEndCell.y), r1 = std::max(m_ptStartCell.y, m_ptEndCell.y);
  const int c0 = std::min(m_ptStartCell.x, m_ptEndCell.x);
  const int c1 = std::min(static_cast<int>(std::max(m_ptStartCell.x, m_ptEndCell.x)), 2 * m_nColumns);
  // Column lanes of tiles are odd, so a band starting in gap lane 2 goes on at 3. Row lane 11 and
  // column lane 3 with 4 columns give 5 * 4 + 1 = 21. Two row lanes lead to the same row, and the
  // second finds its entries selected already.
  for (int r = r0; r <= r1; ++r)
    for (int c = c0 | 1; c <= c1; c += 2)
      SelectMultiItembyDrag(ctlutil::ClampToInt(static_cast<long long>(r / 2) * m_nColumns + c / 2), focus);
  if (m_aSelItems.IsEmpty()) NotifyUnselect();
}

bool CIConListUIEx::SelectMultiItembyDrag(int index, bool focus) {
  if (index < 0 || index >= m_nCount || IsIndexSelected(index) || IsAddItemIndex(index)) return false;
  // Recorded before looking for a tile: an entry scrolled out of view stays selected although the
  // call returns false and sends no notification.
  AddSelItem(index);
  if (index == 0) m_bSelectTop = true;
  const int pos = index - m_nTopIndex;
  IListItemUI* item = pos < m_nShown ? SelectableAt(pos) : nullptr;
  if (!item) return false;
  if (!focus) m_nFocus = m_nAnchor = m_nEnd = index;
  if (!item->Select(true, true)) {
    RemoveSel(index);
    return false;
  }
  if (focus) m_pList->GetItemAt(pos)->SetFocus();
  Notify(L"itemselect", UINOTIFY_ITEMSELECT, static_cast<WPARAM>(index), static_cast<LPARAM>(m_aSelItems.GetSize()));
  return true;
}

// ---------------------------------------------------------------- list: drag-move

bool CIConListUIEx::SelectMoveTemp(int pos) {
  if (m_bSingleSel) return SelectItem(pos, false);
  // The former drop target loses its highlight first, so one tile at most is lit.
  if (pos != m_nMoveTarget) UnSelectMoveTemp();
  IListItemUI* item = SelectableAt(pos);
  // An entry that is really selected is part of what is being dragged, so it cannot be the target.
  if (!item || IsIndexSelected(m_nTopIndex + pos)) return false;
  if (pos == m_nMoveTarget) return true;
  // Lights the tile without adding it to the selection, which keeps the dragged entries apart from
  // the target.
  if (!item->Select(true, true)) return false;
  m_nMoveTarget = pos;
  Notify(L"itemmove", UINOTIFY_ITEMMOVE, static_cast<WPARAM>(m_nTopIndex + pos));
  return true;
}

bool CIConListUIEx::UnSelectMoveTemp() {
  if (m_nMoveTarget < 0) return false;
  IListItemUI* item = SelectableAt(m_nMoveTarget);
  // A tile whose entry is really selected keeps its look. The target itself stays recorded; the
  // callers change it.
  if (!item || IsIndexSelected(m_nTopIndex + m_nMoveTarget)) return false;
  return item->Select(false, true);
}

// Returns the body position of the first visible tile under the point, or -1. It also acts on the
// tile: it selects it in a single-selection list and lights it as drop target otherwise.
int CIConListUIEx::FindIndexbyPoint(POINT& pt) {
  int found = -1;
  for (int i = 0; i < m_pList->GetCount(); ++i) {
    CControlUI* c = m_pList->GetItemAt(i);
    if (c->IsVisible() && ctlutil::InRect(c->GetPos(), pt)) {
      found = i;
      break;
    }
  }
  if (found < 0) return -1;
  if (m_bSingleSel) {
    SelectItem(found, false);
    return found;
  }
  if (found != m_nMoveTarget) UnSelectMoveTemp();
  CControlUI* c = m_pList->GetItemAt(found);
  if (c->IsVisible() && c->IsEnabled() && !IsIndexSelected(m_nTopIndex + found) && found != m_nMoveTarget)
    SelectMoveTemp(found);
  return found;
}

bool CIConListUIEx::SetLButtonState(bool b) {
  const bool old = m_bButtonState;
  m_bButtonState = b;
  if (!b) {
    CloseMoveWindow();
    m_bMoved = false;
    // Finds the tile through m_nMoveTarget, so it has to run before that is reset.
    UnSelectMoveTemp();
    // The next drag starts without a drop target, so the same tile lights up again.
    m_nMoveTarget = -1;
    m_bPressed = false;
  }
  return old;
}

void CIConListUIEx::OnMoveWindowGone(CMoveItemWnd* ghost) {
  m_bButtonState = false;
  // The comparison keeps a newer ghost in place when an older one reports its end.
  if (m_pMoveWnd == ghost) m_pMoveWnd = nullptr;
}

int CIConListUIEx::MoveToPoint(POINT& pt) {
  if (m_pMoveWnd) m_pMoveWnd->MoveWindowFollowPoint(pt);
  return 0;
}

void CIConListUIEx::PaintSelectItem(HDC hDC) {
  for (int i = 0; i < m_pList->GetCount(); ++i) {
    CControlUI* c = m_pList->GetItemAt(i);
    IListItemUI* item = ItemOf(c);
    if (item && item->IsSelected() && c->IsVisible()) c->DoPaint(hDC, c->GetPos());
  }
}

// ---------------------------------------------------------------- list: attributes

void CIConListUIEx::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  // The icon list has no header: the header's attributes act on nothing.
  if (!SetVirtualListAttribute(pstrName, pstrValue)) CVerticalLayoutUI::SetAttribute(pstrName, pstrValue);
}

// ---------------------------------------------------------------- list: layout, events, painting

void CIConListUIEx::SetPos(RECT rc) {
  if (!m_pList) return;
  if (EqualRect(&rc, &m_rcItem) && m_pList->GetCount() > 0) {
    // The kit lays the whole window out again for any change; at the same
    // size the tiles stay as they are (focus, hover and presses with them).
    m_bInLayout = true;
    CVerticalLayoutUI::SetPos(rc);
    m_pList->SetPos(m_rcItem);
    m_bInLayout = false;
    return;
  }
  // Height, scroll position and view height are saved first, because the layout and Init below
  // overwrite them.
  const int needBefore = m_nNeedHeight;
  const SIZE before = m_pList->GetScrollPos();
  const int oldHeight = m_rcItem.bottom - m_rcItem.top;
  m_bInLayout = true;
  CVerticalLayoutUI::SetPos(rc);
  m_pList->SetPos(m_rcItem);
  // Follows the body's layout, since the visible grid is counted from the body's new size.
  Init(true);
  if (before.cy != 0 && needBefore != 0) {
    // Keep the share of the content above the view's bottom edge.
    const int newHeight = m_rcItem.bottom - m_rcItem.top;
    // With an old height of 250, position 200 and content 900, the share is 450 / 900 = 0.5. If
    // the content is now 600 and the view 150 high, the new position is 300 - 150 = 150.
    const float ratio = static_cast<float>(oldHeight + before.cy) / static_cast<float>(needBefore);
    const int y = static_cast<int>(ratio * static_cast<float>(m_nNeedHeight) + 0.5f) - newHeight;
    m_pList->FreshDataBySize(SIZE{before.cx, y});
  } else if (m_pSource) {
    Init(true);
    // The column count may have changed with the width, so the top is aligned anew: top 8 with 3
    // columns gives row 2 and then top 6.
    RefreshListDatabyLine(m_nColumns > 0 ? std::max(m_nTopIndex, 0) / m_nColumns : 0);
  }
  // Places the tiles that the refill above has just put into the body.
  m_pList->SetPos(m_rcItem);
  m_bInLayout = false;
}

void CIConListUIEx::DoPaint(HDC hDC, const RECT& rcPaint) {
  // The tiles are painted first, so that the band lies over them.
  CVerticalLayoutUI::DoPaint(hDC, rcPaint);
  if (!m_bPressed) return;
  PaintText(hDC);
  if (m_ptStart.x == 0 && m_ptStart.y == 0) return;
  PaintBand(hDC, rcPaint, m_ptEnd);
}

void CIConListUIEx::PaintText(HDC hDC) {
  if (m_nCount == 0) PaintEmptyText(hDC);
}

// Scrolls while the band is pulled out of the view: each 6 pixels or more further away, measured
// from m_ptLast, count as one step. Without focus only that reference point moves on.
void CIConListUIEx::DragPastEdges(const TEventUI& event, bool moveEndDown) {
  const int y = event.ptMouse.y;
  const bool live = IsFocused() && IsVisible();
  if (y - m_ptLast.y >= 6 && y > m_rcItem.bottom) {
    if (live) {
      // Scrolls only once the end item is in the last loaded row, or in the last two if the lowest
      // is cut off. With 12 shown and 4 columns that is from position 8, or from 4.
      const int reach = m_pList->IsHiddenItemInBottom() ? m_nShown - 2 * m_nColumns : m_nShown - m_nColumns;
      if (m_nEnd - m_nTopIndex >= reach) LineDown();
      if (moveEndDown && m_nEnd <= m_nCount - m_nColumns) m_nEnd += m_nColumns;
    }
    m_ptLast = event.ptMouse;
  } else if (m_ptLast.y - y >= 6 && y < m_rcItem.top) {
    if (live) {
      const int reach = m_pList->IsHiddenItemInTop() ? 2 * m_nColumns : m_nColumns;
      if (m_nEnd - m_nTopIndex < reach) LineUp();
      if (m_nEnd >= m_nColumns) m_nEnd -= m_nColumns;
    }
    m_ptLast = event.ptMouse;
  }
}

bool CIConListUIEx::BandMouseMove(const TEventUI& event, bool iconList) {
  // Reported once per press; SetLButtonState clears the mark on release. The message carries the
  // address of the list's own selection, so its content changes with the list.
  if (m_bButtonState && m_bMoveEffect && !m_bMoved) {
    m_bMoved = true;
    Notify(L"startmoveitem", UINOTIFY_STARTMOVEITEM, reinterpret_cast<WPARAM>(&m_aSelItems));
  }
  if (!m_bPressed) return false;
  m_ptEnd = event.ptMouse;
  // No start point has been set yet, so this move supplies it and selects nothing.
  if (m_ptStart.y == 0) {
    m_ptStart = m_ptLast = event.ptMouse;
    m_szStartScroll = GetScrollPos();
    return true;
  }
  const bool inside = event.ptMouse.y > m_rcItem.top && event.ptMouse.y < m_rcItem.bottom;
  // The photo-backup list keeps no dragged mark and leaves the end item below the list.
  if (inside && iconList) m_bDragged = true;
  else if (!inside) DragPastEdges(event, iconList);
  SelectbyDrag(true);
  Invalidate();
  return true;
}

// Scrolls by a line or, in a single-selection list with m_bScrollSelect, moves the selection to
// the next selectable tile. Without a selection, first is -1, so a step down begins at position 0.
void CIConListUIEx::WheelEvent(TEventUI& event, bool takeFocus) {
  const int code = LOWORD(event.wParam);
  const bool selectByWheel = m_bScrollSelect && m_bSingleSel;
  const int first = m_aSelItems.IsEmpty() ? -1 : SelAt(0) - m_nTopIndex;
  if (code == SB_LINEUP) {
    if (selectByWheel) {
      const int pos = m_pList->FindSelectable(first - 1, false);
      if (pos >= 0) SelectItem(pos, false);
      return;
    }
    LineUp();
    if (takeFocus && !IsFocused()) SetFocus();
  } else if (code == SB_LINEDOWN) {
    if (!selectByWheel) {
      LineDown();
      if (takeFocus && !IsFocused()) SetFocus();
      return;
    }
    const int pos = m_pList->FindSelectable(first + 1, true);
    if (pos >= 0) SelectItem(pos, false);
  } else {
    CVerticalLayoutUI::DoEvent(event);
  }
}

void CIConListUIEx::IconKeyDown(TEventUI& event) {
  const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  const bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  const bool multi = !m_bSingleSel;
  // These are taken before any scrolling; T in particular keeps the old top while LineUp and
  // LineDown move m_nTopIndex.
  const int T = m_nTopIndex, C = std::max(1, m_nColumns), S = m_nShown;
  const int lines = Pitch() > 0 ? (m_pList->GetPos().bottom - m_pList->GetPos().top) / Pitch() : 0;
  switch (event.chKey) {
    case VK_PRIOR: {
      // The position relative to the old top is selected again after scrolling, which moves the
      // selection by a page: with top 20 and entry 22 it is position 2, and if the top becomes 8,
      // entry 10 is selected.
      const int m = MinSel();
      for (int i = 0; i < lines; ++i) LineUp();
      if (m - T < 1) SelectItem(0, true);
      else SelectItem(m - T, true);
      return;
    }
    case VK_NEXT: {
      const int M = MaxSel();
      for (int i = 0; i < lines; ++i) LineDown();
      // The last page may hold fewer tiles, in which case the last one is taken.
      if (m_pList->GetCount() < M - T + 1) SelectItem(m_pList->GetCount() - 1, true);
      else SelectItem(M - T, true);
      return;
    }
    case VK_END:
      m_pList->EndDown();
      if (m_pList->GetCount() > 0) SelectItem(m_pList->GetCount() - 1, true);
      return;
    case VK_HOME:
      m_pList->HomeUp();
      if (m_pList->GetCount() > 0) SelectItem(0, true);
      return;
    case VK_LEFT:
      if (multi && shift) {
        // Left and right stay within the row: in the first column the key does nothing.
        if ((m_nEnd - T) % C < 1) return;
        m_nEnd = --m_nFocus;
        SetItemSelect(m_nAnchor, m_nFocus, true);
      } else if (!(multi && ctrl)) {
        const int M = MaxSel();
        // With top 8, 4 columns and entry 14 the column is 6 % 4 = 2, so position 5, entry 13, is
        // selected.
        if (M >= 0 && (M - T) % C > 0) SelectItem(M - T - 1, false);
      }
      return;
    case VK_RIGHT:
      if (multi && shift) {
        if ((m_nEnd - T) % C >= C - 1) return;
        m_nEnd = ++m_nFocus;
        SetItemSelect(m_nAnchor, m_nFocus, true);
      } else if (!(multi && ctrl)) {
        const int M = MaxSel();
        if (M >= 0 && (M - T) % C < C - 1) SelectItem(M - T + 1, false);
      }
      return;
    case VK_UP: {
      if (m_aSelItems.IsEmpty()) return;
      if (multi && shift) {
        if (!IsFocused() || !IsVisible()) return;
        // Scrolls before the end item moves up, so that its row is in view; a cut top row counts
        // as one more row.
        if (m_nEnd - T < (m_pList->IsHiddenItemInTop() ? 2 * C : C)) LineUp();
        if (m_nFocus >= C) m_nFocus -= C;
        m_nEnd = m_nFocus;
        SetItemSelect(m_nAnchor, m_nFocus, true);
        return;
      }
      if (multi && ctrl) return;
      int m = MinSel() - T;
      // Revealing a cut row leaves the positions unchanged. Loading a new row shifts each tile by
      // one row, which the branch below makes up for by adding C. At the very top nothing is
      // loaded, and the same entry is selected again.
      if (m_pList->IsHiddenItemInTop() && m < 2 * C) {
        LineUp();
      } else if (m < C) {
        LineUp();
        m += C;
      }
      if (m - C < 1) SelectItem(0, true);
      else SelectItem(m - C, true);
      return;
    }
    case VK_DOWN: {
      if (m_aSelItems.IsEmpty()) return;
      if (multi && shift) {
        if (m_nEnd - T >= (m_pList->IsHiddenItemInBottom() ? S - 2 * C : S - C)) LineDown();
        if (IsFocused() && IsVisible()) {
          if (m_nFocus <= m_nCount - C) m_nFocus += C;
          m_nEnd = m_nFocus;
          SetItemSelect(m_nAnchor, m_nFocus, true);
        }
        Invalidate();
        return;
      }
      if (multi && (event.wKeyState & MK_CONTROL)) {
        Invalidate();
        return;
      }
      const int M = MaxSel();
      // No entry lies straight below: with 10 entries in 4 columns, entry 6 stays and entry 5
      // moves on to 9.
      if (M >= m_nCount - C) return;
      int m = M - T;
      // As for the up key, a cut row is just revealed, while a newly loaded one moves the tiles up
      // and C is taken off.
      if (m_pList->IsHiddenItemInBottom() && m >= S - 2 * C) {
        LineDown();
      } else if (m >= S - C) {
        LineDown();
        m -= C;
      }
      if (m_pList->GetCount() < m + C + 1) SelectItem(m_pList->GetCount() - 1, true);
      else SelectItem(m + C, true);
      Invalidate();
      return;
    }
    default:
      CVerticalLayoutUI::DoEvent(event);
      return;
  }
}

void CIConListUIEx::DoEvent(TEventUI& event) {
  // Comes before everything else, as the event may be used up here.
  if (FreeRetiredOn(event)) return;
  // With the mouse switched off the list lets mouse events through to its parent.
  if (!IsMouseEnabled() && listutil::IsMouse(event)) {
    if (m_pParent) m_pParent->DoEvent(event);
    else CVerticalLayoutUI::DoEvent(event);
    return;
  }
  if (internal::TrackFocus(event, m_bFocused)) return;
  switch (event.Type) {
    case UIEVENT_RBUTTONDOWN:
      if (!IsEnabled()) break;
      // A right click that reaches the list itself belongs to no tile, so the selection is cleared
      // and -1 is sent as the index.
      UnSelectAllItems(true);
      Notify(L"itemrbuttonclick", UINOTIFY_ITEMRBUTTONCLICK, static_cast<WPARAM>(-1), 0, true);
      return;
    case UIEVENT_BUTTONDOWN:
      if (!IsEnabled()) break;
      m_bPressed = true;
      m_nAnchor = std::max(m_nTopIndex - 1, 0);
      // Keeps mouse moves coming while the band is pulled outside the window.
      if (m_pManager) m_pManager->SetCapture();
      SetStartPoint(event.ptMouse);
      break;
    case UIEVENT_BUTTONUP:
      if (!IsEnabled()) break;
      m_bPressed = false;
      // Letting go after a band keeps what it selected; a plain click on the list clears the
      // selection.
      if (m_bDragged) m_bDragged = false;
      else UnSelectAllItems(true);
      if (m_pManager) m_pManager->ReleaseCapture();
      Invalidate();
      break;
    case UIEVENT_MOUSEMOVE:
      if (!IsEnabled()) break;
      if (BandMouseMove(event, true)) return;
      break;
    case UIEVENT_KEYDOWN:
      if (!IsEnabled()) break;
      IconKeyDown(event);
      return;
    case UIEVENT_SCROLLWHEEL:
      if (!IsEnabled()) break;
      WheelEvent(event, true);
      return;
    default:
      break;
  }
  CVerticalLayoutUI::DoEvent(event);
}

// ---------------------------------------------------------------- photo-backup list

LPCTSTR CIConPhotoBackupListUI::GetClass() const { return L"IConPhotoBackupListUI"; }

LPVOID CIConPhotoBackupListUI::GetInterface(LPCTSTR pstrName) {
  if (listutil::NameIs(pstrName, L"IConPhotoBackupList")) return static_cast<CIConPhotoBackupListUI*>(this);
  return CIConListUIEx::GetInterface(pstrName);
}

// Changes just the recorded indices; a loaded tile does not alter its look through this call. An
// index already present is not added twice.
void CIConPhotoBackupListUI::AddSelItemIndex(int index) {
  if (!IsIndexSelected(index)) AddSelItem(index);
}

void CIConPhotoBackupListUI::ReMoveSelItemIndex(int index) { RemoveSel(index); }

// Handles input so that clicks and keys leave the selection alone: the arrow and page keys scroll
// and no more. When the list or its mouse input is disabled, the base list decides.
void CIConPhotoBackupListUI::DoEvent(TEventUI& event) {
  if (!IsMouseEnabled() && listutil::IsMouse(event)) {
    CIConListUIEx::DoEvent(event);
    return;
  }
  if (!IsEnabled()) {
    CIConListUIEx::DoEvent(event);
    return;
  }
  const int T = m_nTopIndex, C = std::max(1, m_nColumns), S = m_nShown;
  switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
      m_bPressed = true;
      if (m_pManager) m_pManager->SetCapture();
      SetStartPoint(event.ptMouse);
      // Goes past the icon list's own handler, which would set the anchor.
      CVerticalLayoutUI::DoEvent(event);
      return;
    // Returns without clearing the selection, so a plain click keeps it.
    case UIEVENT_BUTTONUP:
      m_bPressed = false;
      if (m_pManager) m_pManager->ReleaseCapture();
      Invalidate();
      return;
    // Swallowed: the selection stays and no right-click notification is sent.
    case UIEVENT_RBUTTONDOWN:
      return;
    case UIEVENT_MOUSEMOVE:
      if (BandMouseMove(event, false)) return;
      break;
    case UIEVENT_SCROLLWHEEL:
      WheelEvent(event, false);
      return;
    case UIEVENT_KEYDOWN: {
      const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
      const bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
      const int lines = Pitch() > 0 ? (m_pList->GetPos().bottom - m_pList->GetPos().top) / Pitch() : 0;
      switch (event.chKey) {
        case VK_PRIOR:
          for (int i = 0; i < lines; ++i) LineUp();
          return;
        case VK_NEXT:
          for (int i = 0; i < lines; ++i) LineDown();
          return;
        case VK_END:
          m_pList->EndDown();
          return;
        case VK_HOME:
          m_pList->HomeUp();
          return;
        case VK_UP: {
          if (m_aSelItems.IsEmpty() || ctrl) return;
          // A cut top row counts as one more row. With 4 columns the list scrolls while the lowest
          // selected entry is below position 4, or below 8 if the top row is cut.
          const int rows = m_pList->IsHiddenItemInTop() ? 2 : 1;
          if (shift) {
            if (IsFocused() && IsVisible() && m_nEnd - T < rows * C) LineUp();
          } else if (MinSel() - T < rows * C) {
            LineUp();
          }
          return;
        }
        case VK_DOWN: {
          if (m_aSelItems.IsEmpty()) return;
          if (event.wKeyState & MK_CONTROL) {
            Invalidate();
            return;
          }
          const int M = MaxSel();
          if (M >= m_nCount - C) return;
          const int rows = m_pList->IsHiddenItemInBottom() ? 2 : 1;
          // With Shift the end of the range decides, otherwise the highest selected entry. With 12
          // shown and 4 columns, position 8 or later scrolls.
          const int at = (shift ? m_nEnd : M) - T;
          if (at >= S - rows * C) LineDown();
          return;
        }
        case VK_LEFT:
        case VK_RIGHT:
          return;
        default:
          break;
      }
      break;
    }
    default:
      break;
  }
  // Other keys and events, and moves without a band, take the icon list's way.
  CIConListUIEx::DoEvent(event);
}

}  // namespace DuiLib
