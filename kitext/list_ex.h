#pragma once
// The virtual detail list. Rows are not stored: a data source the program
// implements tells the number of items and builds a fresh row control for
// any data index. The list keeps only the rows that fit in its body, the
// index of the first shown item, a scroll range as tall as all rows together
// and its selection as data indices, so lists of any length scroll, select
// and rename while the kit lays out one screen of rows.
//
// Data index = top index + position among the shown rows ("visible row").
#include <memory>
#include <vector>

#include "kitext/list_util.h"
#include "platform/kit/ui_list.h"
#include "platform/kit/ui_scrollbar.h"

namespace DuiLib {

class CListUIEx;
class CListElementEx;
class CMoveItemWnd;

// Implemented by the program; outlives its attachment to a list.
class UILIB_API IListDataSource {
 public:
  IListDataSource();
  virtual ~IListDataSource();
  // Number of data items; a negative value means "unchanged".
  virtual int GetItemCount() = 0;
  // A new row control for the data index, owned by the list from then on;
  // null when it cannot be built.
  virtual CControlUI* GetItemAt(int index) = 0;
  // A control added ahead of the rows on every re-read; null for none.
  virtual CControlUI* GetHeadItem() = 0;
  // What the item at the data index is, whatever its place: while items are
  // inserted, removed or reordered, a list's selection stays on the items
  // whose keys it took when they were selected, and leaves those that went.
  // Empty (the default): the selection is kept by data index.
  virtual std::weak_ptr<const void> GetItemKey(int index);
};

// What the bodies of the virtual lists share: an owner list, and rows or
// tiles that come and go without a layout pass (the owner lays the body out
// once it is done). TLayout lays the shown items out.
template <class TLayout, class TOwner>
class UILIB_API CVirtualListBodyUI : public TLayout {
 public:
  explicit CVirtualListBodyUI(TOwner* owner) : m_pOwner(owner) {}

 protected:
  // At index, clamped to the items there are.
  void InsertQuiet(CControlUI* item, int index) {
    index = listutil::Clamp(index, 0, this->m_items.GetSize());
    if (this->m_pManager) this->m_pManager->InitControls(item, this);
    else item->SetManager(nullptr, this, false);
    if (!this->IsVisible()) item->SetInternVisible(false);
    this->m_items.InsertAt(index, item);
    if (this->m_pManager) this->m_pManager->HoverChanged();
  }
  void RemoveQuiet(int index) {
    CControlUI* item = this->ItemAt(index);
    if (!item) return;
    this->m_items.Remove(index);
    Discard(item);
    if (this->m_pManager) this->m_pManager->HoverChanged();
  }
  void RemoveAllQuiet() {
    while (!this->m_items.IsEmpty()) RemoveQuiet(this->m_items.GetSize() - 1);
  }
  // An item taken out may still be handling an event or have reports
  // queued: its owner retires it (deleted at once without one).
  void Discard(CControlUI* item) {
    if (m_pOwner) m_pOwner->Retire(item);
    else delete item;
  }
  // Calls place(index, item) for each shown item in order; floating ones
  // are placed as they float.
  template <class Place>
  void PlaceShown(Place&& place) {
    for (int i = 0; i < this->m_items.GetSize(); ++i) {
      CControlUI* item = this->ItemAt(i);
      if (!item->IsVisible()) continue;
      if (item->IsFloat()) this->SetFloatPos(i);
      else place(i, item);
    }
  }

  // Moves the scroll bars that show to pos; how far each moved.
  SIZE MoveBars(SIZE pos) {
    SIZE moved{};
    if (CScrollBarUI* bar = this->m_pVerticalScrollBar; bar && bar->IsVisible()) {
      const int old = bar->GetScrollPos();
      bar->SetScrollPos(pos.cy);
      moved.cy = bar->GetScrollPos() - old;
    }
    if (CScrollBarUI* bar = this->m_pHorizontalScrollBar; bar && bar->IsVisible()) {
      const int old = bar->GetScrollPos();
      bar->SetScrollPos(pos.cx);
      moved.cx = bar->GetScrollPos() - old;
    }
    return moved;
  }

  TOwner* m_pOwner;
};

// The scrolling body of a CListUIEx: lays out the shown rows from its top
// (less the scroll offset) and turns scroll positions into top indices.
class UILIB_API CListBodyUIEx : public CVirtualListBodyUI<CVerticalLayoutUI, CListUIEx> {
 public:
  explicit CListBodyUIEx(CListUIEx* pOwner);
  LPCTSTR GetClass() const override;

  void SetPos(RECT rc) override;
  void SetScrollPos(SIZE szPos) override;
  void LineUp() override;
  void LineDown() override;
  void PageUp() override;
  void DoEvent(TEventUI& event) override;

  // Sets the scroll bar (when shown) and, when it moved, the scroll offset;
  // with shiftRows the shown rows follow the change.
  void SetScrollLinePos(SIZE size, bool shiftRows);
  int GetScrollOffset() const { return m_nScrollOffset; }

 protected:
  friend class CListUIEx;
  void SetRequiredHeight(int height) { m_nAllNeedHeight = height; }
  // The scroll offset for a position (step 2 of a scroll).
  void UpdateOffsetFor(int pos);

  int m_nScrollOffset = 0;
};

// What the rows of the detail list and the tiles of the icon list share:
// index, selected, hot and shade state, the rename flag, the events and
// attributes alike, and the paint order (background, children, shade).
class UILIB_API CVirtualListItemUI : public CContainerUI, public IListItemUI {
 public:
  // The owner list's class name; "ListContainerElementUIEx" without one.
  LPCTSTR GetClass() const override;
  UINT GetControlFlags() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  int GetIndex() const override { return m_iIndex; }
  void SetIndex(int iIndex) override { m_iIndex = iIndex; }
  bool IsSelected() const override { return m_bSelected; }
  // False when disabled or not selectable (which also unselects it).
  bool Select(bool bSelect = true, bool bInvalidate = true) override;
  bool IsExpanded() const override { return false; }
  bool Expand(bool) override { return false; }
  void DrawItemText(HDC, const RECT&) override {}
  // Sends "itemactivate" with the index.
  bool Activate() override;

  bool IsVisibleEdit() const { return m_bRename; }
  void SetCanSel(bool b) { m_bCanSel = b; }
  bool GetCanSel() const { return m_bCanSel; }
  void SetShade(bool b);
  bool GetShade() const { return m_bShade; }
  // 0 keeps the colour there is.
  void SetShadeColor(DWORD color);
  DWORD GetShadeColor() const { return m_dwShadeColor; }
  void SetShadeImage(CStdString image) { m_sShadeImage = image; }
  LPCTSTR GetShadeImage() const { return m_sShadeImage; }
  bool IsHot() const { return (m_uButtonState & UISTATE_HOT) != 0; }
  // The key of the item the row was built for (IListDataSource::GetItemKey):
  // what a click inside the row acts on, also once the rows were built anew.
  void SetItemKey(std::weak_ptr<const void> key) { m_itemKey = std::move(key); }
  const std::weak_ptr<const void>& GetItemKey() const { return m_itemKey; }

  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;

 protected:
  explicit CVirtualListItemUI(DWORD shadeColor) : m_dwShadeColor(shadeColor) {}

  // The owner list as a control; null without one.
  virtual CControlUI* OwnerControl() const = 0;
  // The owner list's class name, or loose without an owner.
  LPCTSTR OwnerClassOr(LPCTSTR loose) const;
  // The background under the children.
  virtual void PaintItemBk(HDC hDC) = 0;
  // Repaints the item after a change of its own state.
  virtual void Repaint() { Invalidate(); }
  // The events that do not differ within a kind of item; true when handled.
  virtual bool CommonEvent(TEventUI& event) = 0;
  // What every event meets first (mouse off, no list, disabled list, the
  // common events); true when it is handled.
  bool Prologue(TEventUI& event);
  // Enter on an enabled item activates it; true when it did.
  bool ActivateOnEnter(const TEventUI& event);
  void SendItemNotify(LPCTSTR type, int code, WPARAM wParam = 0, bool async = false);

  int m_iIndex = -1;
  bool m_bSelected = false;
  UINT m_uButtonState = 0;
  bool m_bShade = false;
  DWORD m_dwShadeColor;
  CStdString m_sShadeImage;
  bool m_bRename = false;
  bool m_bCanSel = true;
  std::weak_ptr<const void> m_itemKey;
};

// A row: XML tag "ListContainerElementEx".
class UILIB_API CListContainerElementUIEx : public CVirtualListItemUI {
 public:
  CListContainerElementUIEx();

  LPVOID GetInterface(LPCTSTR pstrName) override;

  IListOwnerUI* GetOwner() override;
  void SetOwner(CControlUI* pOwner) override;

  CListUIEx* GetOwnerList() const { return m_pOwner; }
  // Rename state: the first child's name label gives way to its edit.
  void SetbVisibleEdit(bool b);
  int GetHoverChildIndex() const { return m_nHoverChild; }
  RECT GetFreeRect() const { return m_rcFree; }

  void SetPos(RECT rc) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  SIZE EstimateSize(SIZE szAvailable) override;

 protected:
  CControlUI* OwnerControl() const override;
  void PaintItemBk(HDC hDC) override;
  bool CommonEvent(TEventUI& event) override;
  // A press in single-select mode; false in multi-select mode.
  bool SingleSelectDown(CListUIEx* list);
  // After a press: a rubber band from the free area, else a drag armed.
  void BandOrDrag(CListUIEx* list, POINT pt, bool inFree);
  // The first child's cell strip, or null.
  CListElementEx* Cells() const;
  // The cell strip shown while hovered: the hover child itself, or the
  // first strip among its children when the child is a layout around it.
  CListElementEx* HoverCells() const;

  CListUIEx* m_pOwner = nullptr;
  RECT m_rcFree{};
  int m_nHoverChild = -1;
  bool m_bPendingSelect = false;
};

// A row whose check box (the first item of its first child) follows the
// selection: XML tag "IgnoreListContainerElement".
class UILIB_API CIgnoreListContainerElementUI : public CListContainerElementUIEx {
 public:
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void DoEvent(TEventUI& event) override;
  bool Select(bool bSelect = true, bool bInvalidate = true) override;

 protected:
  COptionUI* CheckBox() const;
};

// What the virtual lists (detail and icon) share: a data source, the index
// of the first shown item, the count, and the selection as data indices with
// its focus, anchor and end; the add-item row, the rename row, the drag-move
// state and the empty-list text. Positions passed in are among the shown
// rows; the data index of a shown row is the top index plus its position.
class UILIB_API CVirtualListUI : public CListBaseUI {
  template <class, class>
  friend class CVirtualListBodyUI;

 public:
  ~CVirtualListUI() override;

  void SetDataSource(IListDataSource* source);
  IListDataSource* GetDataSource() const { return m_pSource; }
  void SetItemCount(int n);
  int GetAllCount() const { return m_nCount; }
  int GetItemCount() const { return m_nCount; }
  int GetShowItems() const { return m_nShown; }
  int GetTopIndex() const { return m_nTopIndex; }
  bool IsListDataChanged() const;
  bool NeedFreshData(bool b);
  void SetAddItemStyle(bool b) { m_bAddItemStyle = b; }
  bool IsAddItemStyle() const { return m_bAddItemStyle; }
  void SetEditIndex(int index) { m_nEditIndex = index; }
  int GetEditiIndex() const { return m_nEditIndex; }

  int GetCurSel() const override;
  bool SelectMultiItem(int iIndex, bool bTakeFocus = false, bool bNotify = true) override;
  void SetSingleSelect(bool bSingleSel) override;
  bool GetSingleSelect() const override { return m_bSingleSel; }
  void SelectAllItems() override;
  void UnSelectAllItems() override;
  void UnSelectAllItems(bool notify);
  int GetSelectItemCount() const override { return m_aSelItems.GetSize(); }
  int GetNextSelItem(int nItem) const override;
  CStdPtrArray GetSelArray() const { return m_aSelItems; }
  void AddSelItem(int index);
  void EmptySelItem();
  bool IsSelectTopIndex() const { return m_bSelectTop; }
  bool IsIndexSelected(int index) const;
  // The data index of the item with that key now; -1 when it is gone (or
  // the key is empty).
  int FindItemKey(const std::weak_ptr<const void>& key) const;
  int GetFocusIndex() const { return m_nFocus; }
  int GetAnchorIndex() const { return m_nAnchor; }

  void SetMoveItemEffect(bool b) { m_bMoveEffect = b; }
  bool IsMoveItemEffect() const { return m_bMoveEffect; }
  void SetMoveSelectImage(LPCTSTR image) { m_sMoveSelectImage = image; }
  LPCTSTR GetMoveSelectImage() const { return m_sMoveSelectImage; }
  int GetMoveTarget() const { return m_nMoveTarget; }
  bool IsMovedItem() const { return m_bMoved; }
  // The ghost window a host attached for the current drag (Init it for this
  // list first).
  void SetMoveWindow(CMoveItemWnd* ghost) { m_pMoveWnd = ghost; }
  CMoveItemWnd* GetMoveWindow() const { return m_pMoveWnd; }
  void CloseMoveWindow();

 protected:
  CVirtualListUI() = default;

  bool IsAddItemIndex(int index) const { return m_bAddItemStyle && index == m_nCount - 1; }
  // A shown row that can take part in selecting: it exists, is shown and enabled.
  IListItemUI* SelectableAt(int pos) const;
  int SelAt(int i) const;
  void RemoveSel(int index);
  // The source's key of the item at a data index (empty without a source).
  std::weak_ptr<const void> KeyAt(int index) const;
  // After the source's items changed under the selection: every selected
  // item with a key is looked up again and keeps its selection at its new
  // index (focus, anchor and end move with the selected item they were on);
  // selected items that went, and those without a key, leave the selection.
  // False, with nothing changed, when no selected item has a key.
  bool FollowSelectedItems();
  // Unselects the shown row at pos and drops its data index from the
  // selection: the data index, or -1 when it was not selected.
  int DeselectAt(int pos);
  // Selected data indices at or after from move by the given amount.
  void ShiftSel(int from, int by);
  void RenumberFrom(int position);
  // Lays the body out again unless the list is in its own layout pass.
  void LayoutBody();
  void NotifyUnselect();
  // The attributes both lists take: the list base's, the drag-move ones,
  // the item text's ellipsis and the empty-list text's; false for any other name.
  bool SetVirtualListAttribute(LPCTSTR pstrName, LPCTSTR pstrValue);
  // The empty-list text, two fifths down (its top padding follows the height).
  void PaintEmptyText(HDC hDC);
  // The rubber band from the start point (as scrolled since) to end, inside
  // the body less its vertical bar.
  void PaintBand(HDC hDC, const RECT& rcPaint, POINT end);

  // Rows or tiles taken out: the manager forgets them at once, and they are
  // deleted on a later turn of the loop (by a timer), once the reports they
  // queued have been told.
  void Retire(CControlUI* item);
  // Deletes the retired items but those whose reports are still queued or
  // being told (all of them with `all`, their reports dropped).
  void FreeRetired(bool all = false);
  // True when the event is the timer that frees the retired items.
  bool FreeRetiredOn(const TEventUI& event);

  int m_nTopIndex = 0;
  int m_nCount = 0;
  int m_nShown = 0;
  IListDataSource* m_pSource = nullptr;
  bool m_bSingleSel = false;
  // The selected data indices and, in the same order, the items' keys.
  // Both change only through AddSelItem, RemoveSel, EmptySelItem, ShiftSel,
  // SelectAllItems and FollowSelectedItems.
  CStdPtrArray m_aSelItems;
  std::vector<std::weak_ptr<const void>> m_aSelKeys;
  int m_nFocus = -1;
  int m_nAnchor = 0;
  int m_nEnd = -1;
  POINT m_ptStart{};
  POINT m_ptLast{};
  SIZE m_szStartScroll{};
  bool m_bMoveEffect = true;
  bool m_bNeedFresh = false;
  int m_nMoveTarget = -1;
  bool m_bMoved = false;
  CStdString m_sMoveSelectImage;
  DWORD m_dwEmptyTextColor = 0x00000001;
  DWORD m_dwEmptyDisabledColor = 0x00000001;
  int m_iEmptyFont = -1;
  UINT m_uEmptyTextStyle = DT_VCENTER;
  RECT m_rcEmptyTextPadding{};
  bool m_bEmptyHtml = false;
  bool m_bSelectTop = false;
  bool m_bFetchFailed = false;
  int m_nEditIndex = -1;
  bool m_bAddItemStyle = false;
  bool m_bInLayout = false;
  // A drag ghost window attached by the program, if any.
  CMoveItemWnd* m_pMoveWnd = nullptr;

 private:
  static constexpr UINT kRetireTimer = 0x7E51;
  std::vector<CControlUI*> m_retired;
};

// XML tag "ListEx".
class UILIB_API CListUIEx : public CVirtualListUI {
  friend class CListBodyUIEx;
  friend class CListContainerElementUIEx;
  friend class CIgnoreListContainerElementUI;

 public:
  CListUIEx();
  ~CListUIEx() override;

  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void Init() override;

  // ---- data source and refilling
  void SetListDataSource(IListDataSource* source, bool reset);
  bool RefreshListData(int top, bool reread);
  bool RefreshPos(int top, bool reread);
  bool InsetDataAt(int index);
  bool DeleteDataAt(int index);
  bool InsetIndexData(int index);
  bool DeleteIndexData(int index);
  bool RefreshData(CStdPtrArray& removed, CStdPtrArray& inserted);
  int GetListDataSize() const;
  CControlUI* GetItemExAt(int index);
  void SetItemHeight(int h);
  int GetItemPitch() const { return m_nPitch; }

  // ---- container operations on the shown rows
  int GetItemIndex(CControlUI* pControl) const override;
  bool SetItemIndex(CControlUI* pControl, int iIndex) override;
  bool Add(CControlUI* pControl) override;
  bool AddAt(CControlUI* pControl, int iIndex) override;
  bool Remove(CControlUI* pControl) override;
  bool RemoveAt(int iIndex) override;
  void RemoveAll() override;

  void SetToHeaderHeight(int h);
  int GetToHeaderHeight() const;
  void SetVerticalScrollPos(int pos);
  void PaintEmptyImage(bool show);
  bool IsPaintEmptyImage() const { return m_bShowEmptyImage; }
  void SetEmptyImage(LPCTSTR image);
  LPCTSTR GetEmptyImage() const;

  // Empty-list text.
  void SetTextColor(DWORD c) { m_dwEmptyTextColor = c; }
  DWORD GetTextColor() const { return m_dwEmptyTextColor; }
  void SetDisabledTextColor(DWORD c) { m_dwEmptyDisabledColor = c; }
  void SetFont(int f) { m_iEmptyFont = f; }
  void SetTextStyle(UINT s) { m_uEmptyTextStyle = s; }
  UINT GetTextStyle() const { return m_uEmptyTextStyle; }
  void SetTextPadding(RECT rc) { m_rcEmptyTextPadding = rc; }
  RECT GetTextPadding() const { return m_rcEmptyTextPadding; }
  void SetShowHtml(bool b) { m_bEmptyHtml = b; }

  // ---- selection (rows are visible row indices)
  bool SelectItem(int iIndex, bool bTakeFocus = false) override;
  bool UnSelectItem(int iIndex, bool bNotify = true) override;
  int GetEndIndex() const { return m_nEnd; }

  bool SetItemSelect(int from, int to, bool focus);
  int SetFocusItem(int row, bool focusOnly);
  int SetEndItem(int row, bool focus);
  bool SelectMoveTemp(int row);
  bool UnSelectMoveTemp();

  void SetStartPoint(POINT pt);
  bool SetLButtonState(bool b);
  bool IsLButtonDown() const { return m_bButtonDown; }
  bool SetLButton_ClickData(bool b);
  bool GetLButtonClickData() const;
  // The attached ghost is going away: the drag is no longer armed and the
  // list forgets it.
  void OnMoveWindowGone(CMoveItemWnd* ghost);
  int MoveToPoint(POINT& pt);
  int FindIndexbyPoint(POINT& pt);
  void EnsureVisible(int index);

  bool IsHiddenItemInTop();
  bool IsHiddenItemInBottom();
  unsigned GetHiddenItemInTop();
  unsigned GetHiddenItemInBootom();
  void SetScrollLinePos(SIZE size, bool shiftRows);

  // ---- list interface (the rest, and the scrolling, are the list base's)
  bool ExpandItem(int iIndex, bool bExpand = true) override;

  void SetPos(RECT rc) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  void PaintText(HDC hDC) override;

 protected:
  void ReRead();
  void CountShown();
  void UpdateRequiredHeight();
  int ClampTop(int top) const;
  // Rename and selection state of a row built for a data index.
  void PrepareRow(CControlUI* row, int index);
  // The row remembers the key of the item at the data index.
  void KeyRow(CControlUI* row, int index);
  // The selection as the source's keys have it after an insert or a removal
  // (false when no selected item has a key), shown on the rows there are.
  bool FollowSelectionOnRows();
  bool AddRowQuiet(CControlUI* row, int position);
  void SetBarPos(long long pos);
  long long PitchPos(int top) const;
  // A shown row that can take part in selecting: exists, shown, enabled.
  CListContainerElementUIEx* RowAt(int row) const;
  bool ScrollDownLine();
  // Overhang in pixels when the first row sticks out, else 0; moved: T changed.
  int ScrollUpLine(bool& moved);
  bool LastRowFits(int end);
  bool FirstRowIs(int index);
  void Notify(LPCTSTR type, int code, WPARAM wParam = 0, bool async = false);
  int SelectedCount() const { return m_aSelItems.GetSize(); }

  CListBodyUIEx* m_pList = nullptr;  // the body, as its own class
  int m_iCurSel = -1;

  int m_nPitch = 20;
  bool m_bButtonDown = false;
  bool m_bDragArmed = false;
  bool m_bBandStarted = false;
  POINT m_ptCurrent{};
  CStdString m_sEmptyImage;
  bool m_bShowEmptyImage = true;
  int m_nToHeaderHeight = 0;

  int m_nCountedBodyHeight = -1;
};

}  // namespace DuiLib
