/*
 * Lays down the contracts between a list and its rows, and the control classes that fulfil them. A
 * row knows its owner through IListOwnerUI: it reads its look from the TListInfoUI the owner hands
 * out and asks the owner to select. The owner drives its rows through IListItemUI, telling each
 * its index and owner. CListBaseUI joins body, header and look, and CListUI adds the bookkeeping
 * of selection and indexes. Selection and position are recorded on both sides, in the list and in
 * the row, so inserting, removing or selecting must leave the two in agreement.
 */
#pragma once
// The stock list: a header of column items, a scrolling body of rows, the
// rows' shared look (TListInfoUI), single and multiple selection; and its
// rows: plain, label, text (columns) and container elements.
#include <vector>

#include "platform/kit/ui_container.h"
#include "platform/kit/ui_controls.h"

namespace DuiLib {

// This sizes the fixed array rcColumn, so column indexes run from 0 to 31 and nColumns must not go
// above 32. Code that fills the array from a header has to stop there, whatever number of items
// the header holds.
constexpr int UILIST_MAX_COLUMNS = 32;

// The look of a list's rows, shared by the list (or combo, path bar) and its rows.
struct TListInfoUI {
  int nColumns = 0;
  RECT rcColumn[UILIST_MAX_COLUMNS]{};
  int nFont = -1;
  UINT uTextStyle = DT_VCENTER;
  RECT rcTextPadding{};
  // Colours here are ARGB with alpha in the top byte: 0xFFC1E3FF is alpha FF, red C1, green E3,
  // blue FF. The defaults of 0 for dwBkColor and dwLineColor therefore have zero alpha, while the
  // other defaults are opaque.
  DWORD dwTextColor = 0xFF000000;
  DWORD dwBkColor = 0;
  CStdString sBkImage;
  bool bAlternateBk = false;
  DWORD dwSelectedTextColor = 0xFF000000;
  DWORD dwSelectedBkColor = 0xFFC1E3FF;
  CStdString sSelectedImage;
  DWORD dwHotTextColor = 0xFF000000;
  DWORD dwHotBkColor = 0xFFE9F5FF;
  CStdString sHotImage;
  DWORD dwDisabledTextColor = 0xFFCCCCCC;
  DWORD dwDisabledBkColor = 0xFFFFFFFF;
  CStdString sDisabledImage;
  DWORD dwLineColor = 0;
  bool bShowHtml = false;
  bool bMultiExpandable = false;
};

// Supplies the text of a cell by row and column. The result is a bare pointer that hands over no
// ownership, so the implementation must keep the characters alive until the caller has finished
// with them.
class UILIB_API IListCallbackUI {
 public:
  virtual ~IListCallbackUI() = default;
  virtual LPCTSTR GetItemText(CControlUI* pList, int iItem, int iSubItem) = 0;
};

// The least that a row needs from whatever holds it. Keeping columns and multiple selection out of
// it lets a combo own rows without being a full list.
class UILIB_API IListOwnerUI {
 public:
  virtual ~IListOwnerUI() = default;
  // The pointer is not const and leads to the shared structure, so a write through it changes the
  // look of the other rows of that owner too.
  virtual TListInfoUI* GetListInfo() = 0;
  virtual int GetCurSel() const = 0;
  virtual bool SelectItem(int iIndex, bool bTakeFocus = false) = 0;
  virtual void DoEvent(TEventUI& event) = 0;
};

class CListHeaderUI;

// Adds what only a full list can offer: header, body, text callback, expanding and multiple
// selection. A row that needs these must hold an IListUI, as CListTextElementUI does in
// m_pOwnerList.
class UILIB_API IListUI : public IListOwnerUI {
 public:
  virtual CListHeaderUI* GetHeader() const = 0;
  virtual CContainerUI* GetList() const = 0;
  virtual IListCallbackUI* GetTextCallback() const = 0;
  virtual void SetTextCallback(IListCallbackUI* pCallback) = 0;
  virtual bool ExpandItem(int iIndex, bool bExpand = true) = 0;
  virtual int GetExpandedItem() const = 0;
  virtual bool SelectMultiItem(int iIndex, bool bTakeFocus = false, bool bNotify = true) = 0;
  virtual void SetSingleSelect(bool bSingleSel) = 0;
  virtual bool GetSingleSelect() const = 0;
  virtual bool UnSelectItem(int iIndex, bool bNotify = true) = 0;
  virtual void SelectAllItems() = 0;
  virtual void UnSelectAllItems() = 0;
  virtual int GetSelectItemCount() const = 0;
  virtual int GetNextSelItem(int nItem) const = 0;
};

// The row's side of the contract. The index is stored in the row and not looked up, so it is right
// only as long as the list sets it again after each change of order.
class UILIB_API IListItemUI {
 public:
  virtual ~IListItemUI() = default;
  virtual int GetIndex() const = 0;
  virtual void SetIndex(int iIndex) = 0;
  virtual IListOwnerUI* GetOwner() = 0;
  // Takes a control although GetOwner returns an IListOwnerUI, so the implementation has to get
  // the interface from the control.
  virtual void SetOwner(CControlUI* pOwner) = 0;
  virtual bool IsSelected() const = 0;
  virtual bool Select(bool bSelect = true, bool bInvalidate = true) = 0;
  virtual bool IsExpanded() const = 0;
  virtual bool Expand(bool bExpand = true) = 0;
  virtual void DrawItemText(HDC hDC, const RECT& rcItem) = 0;
};

class CListBodyUI;

// What every list shares whatever its body holds: the rows' look and its
// setters, the text callback, the optional header, and the scrolling and
// child padding, which belong to the body.
class UILIB_API CListBaseUI : public CVerticalLayoutUI, public IListUI {
 public:
  UINT GetControlFlags() const override;
  // "IList" and "IListOwner", else the vertical layout's; each list answers its own name first.
  LPVOID GetInterface(LPCTSTR pstrName) override;

  CListHeaderUI* GetHeader() const override;
  CContainerUI* GetList() const override;
  TListInfoUI* GetListInfo() override;
  IListCallbackUI* GetTextCallback() const override;
  void SetTextCallback(IListCallbackUI* pCallback) override;
  int GetExpandedItem() const override;

  // Rows are children of the body, not of the list itself. The inherited versions would work on
  // the list's direct children, the header among them, and give indexes that do not match the
  // rows.
  CControlUI* GetItemAt(int iIndex) const override;
  int GetCount() const override;
  int GetChildPadding() const override;
  void SetChildPadding(int iPadding) override;

  bool GetScrollSelect() const;
  void SetScrollSelect(bool bScrollSelect);
  void SetMultiExpanding(bool bMultiExpandable);

  // The look is kept once per list and not in each row, so one call to any of these setters serves
  // the rows already present as well as those added later.
  void SetItemFont(int index);
  void SetItemTextStyle(UINT uStyle);
  void SetItemTextPadding(RECT rc);
  void SetItemTextColor(DWORD dwTextColor);
  void SetItemBkColor(DWORD dwBkColor);
  void SetItemBkImage(LPCTSTR pStrImage);
  void SetAlternateBk(bool bAlternateBk);
  void SetSelectedItemTextColor(DWORD dwTextColor);
  void SetSelectedItemBkColor(DWORD dwBkColor);
  void SetSelectedItemImage(LPCTSTR pStrImage);
  void SetHotItemTextColor(DWORD dwTextColor);
  void SetHotItemBkColor(DWORD dwBkColor);
  void SetHotItemImage(LPCTSTR pStrImage);
  void SetDisabledItemTextColor(DWORD dwTextColor);
  void SetDisabledItemBkColor(DWORD dwBkColor);
  void SetDisabledItemImage(LPCTSTR pStrImage);
  void SetItemLineColor(DWORD dwLineColor);
  bool IsItemShowHtml() const;
  void SetItemShowHtml(bool bShowHtml = true);
  RECT GetItemTextPadding() const;
  DWORD GetItemTextColor() const;
  DWORD GetItemBkColor() const;
  LPCTSTR GetItemBkImage() const;
  bool IsAlternateBk() const;
  DWORD GetSelectedItemTextColor() const;
  DWORD GetSelectedItemBkColor() const;
  LPCTSTR GetSelectedItemImage() const;
  DWORD GetHotItemTextColor() const;
  DWORD GetHotItemBkColor() const;
  LPCTSTR GetHotItemImage() const;
  DWORD GetDisabledItemTextColor() const;
  DWORD GetDisabledItemBkColor() const;
  LPCTSTR GetDisabledItemImage() const;
  DWORD GetItemLineColor() const;

  // The whole scrolling interface has to be overridden together: a method left to the inherited
  // layout would act on the outer control and leave the rows where they are.
  SIZE GetScrollPos() const override;
  SIZE GetScrollRange() const override;
  void SetScrollPos(SIZE szPos) override;
  void LineUp() override;
  void LineDown() override;
  void PageUp() override;
  void PageDown() override;
  void HomeUp() override;
  void EndDown() override;
  void LineLeft() override;
  void LineRight() override;
  void PageLeft() override;
  void PageRight() override;
  void HomeLeft() override;
  void EndRight() override;
  void EnableScrollBar(bool bEnableVertical = true, bool bEnableHorizontal = false) override;
  CScrollBarUI* GetVerticalScrollBar() const override;
  CScrollBarUI* GetHorizontalScrollBar() const override;
  void SetAllNeedHeight(int height) override;

 protected:
  // Leaves m_pBody null, so the derived constructor must set it before anything uses the body. The
  // selection methods and ExpandItem are still pure here, which makes this class a base only.
  CListBaseUI() = default;

  // The attributes of the rows' look, the scroll selection and the header;
  // false for any other name. A list without a header takes the header's
  // attributes and does nothing with them.
  bool SetListAttribute(LPCTSTR pstrName, LPCTSTR pstrValue);
  // A header control, or one of the header's items, takes the header's place
  // or joins it; false for anything else.
  static bool IsHeaderPart(CControlUI* pControl);
  // An Add or Remove override can use the result to tell whether the control still has to be
  // handled as a row of the body.
  bool AddHeaderPart(CControlUI* pControl);
  bool RemoveHeaderPart(CControlUI* pControl);
  // A header part's index (the header's among the list's children, an item's
  // in the header), else the row's in the body.
  int ItemIndexWithHeader(CControlUI* pControl) const;

  CContainerUI* m_pBody = nullptr;  // set by each list to its own body
  // Null while the list has no header, so test it before use.
  CListHeaderUI* m_pHeader = nullptr;
  // Held by value: a pointer to it, such as a row gets through its owner, is good only while the
  // list lives.
  TListInfoUI m_ListInfo;
  IListCallbackUI* m_pCallback = nullptr;
  // An index, with -1 for no expanded row. It holds just one row, even when bMultiExpandable
  // allows several to be open.
  int m_iExpandedItem = -1;
  bool m_bScrollSelect = false;
};

// Completes the base with selection, expanding and the upkeep of row indexes. Indexes taken by its
// selection methods are those of rows in the body.
class UILIB_API CListUI : public CListBaseUI {
 public:
  CListUI();
  LPCTSTR GetClass() const override;
  // The result is a void pointer, so it must be cast to the requested type before it is returned.
  // With several base classes the control and its IListUI part lie at different addresses, and a
  // plain this would be misread by the receiver.
  LPVOID GetInterface(LPCTSTR pstrName) override;

  int GetCurSel() const override;
  bool SelectItem(int iIndex, bool bTakeFocus = false) override;
  bool SelectMultiItem(int iIndex, bool bTakeFocus = false, bool bNotify = true) override;
  void SetSingleSelect(bool bSingleSel) override;
  bool GetSingleSelect() const override;
  bool UnSelectItem(int iIndex, bool bNotify = true) override;
  void SelectAllItems() override;
  void UnSelectAllItems() override;
  int GetSelectItemCount() const override;
  int GetNextSelItem(int nItem) const override;

  int GetItemIndex(CControlUI* pControl) const override;
  bool SetItemIndex(CControlUI* pControl, int iIndex) override;
  bool Add(CControlUI* pControl) override;
  bool AddAt(CControlUI* pControl, int iIndex) override;
  bool Remove(CControlUI* pControl) override;
  bool RemoveAt(int iIndex) override;
  void RemoveAll() override;

  void EnsureVisible(int iIndex);
  // Takes distances, whereas SetScrollPos takes a position.
  void Scroll(int dx, int dy);

  bool ExpandItem(int iIndex, bool bExpand = true) override;

  void SetPos(RECT rc) override;
  // This one override serves two bases, the control's event handling and IListOwnerUI::DoEvent, so
  // events a row passes to its owner arrive here as well.
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

 protected:
  // Rows store their own index, which goes stale behind a change. Removing row 2 of five leaves
  // the rows marked 3 and 4 at places 2 and 3, so renumbering has to start at 2.
  void RenumberFrom(int iIndex);

  bool m_bSingleSel = true;
  // -1 means no current row. Like the other stored indexes it must follow insertions and removals:
  // with row 5 current, a row inserted at 2 makes it 6.
  int m_iCurSel = -1;
  // Selecting rows 7, 2 and 5 gives 7, 2, 5, so the vector is not sorted and a binary search would
  // fail. Its entries are indexes and need shifting when rows above them come or go.
  std::vector<int> m_aSelItems;  // in the order of selecting
  // Refers to the same object as m_pBody in the base, so the two must be set together.
  CListBodyUI* m_pList = nullptr;  // the body, as its own class
};

// Holds the rows and keeps a plain pointer back to its list, through which its scrolling, layout
// and event overrides can reach the header and the list's state. That pointer must not be used
// once the list is gone.
class UILIB_API CListBodyUI : public CVerticalLayoutUI {
 public:
  explicit CListBodyUI(CListUI* pOwner);
  void SetScrollPos(SIZE szPos) override;
  void SetPos(RECT rc) override;
  void DoEvent(TEventUI& event) override;

 protected:
  CListUI* m_pOwner;
};

// A horizontal layout, so the column items lie side by side. Rows draw their texts by rcColumn in
// the list information, so a change of the items' widths must reach that array or texts and
// headings drift apart.
class UILIB_API CListHeaderUI : public CHorizontalLayoutUI {
 public:
  CListHeaderUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  SIZE EstimateSize(SIZE szAvailable) override;
};

// Derives from the bare control and not from a label, which is why it carries its own font, text
// style, padding and HTML flag.
class UILIB_API CListHeaderItemUI : public CControlUI {
 public:
  CListHeaderItemUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;

  void SetEnabled(bool bEnable = true) override;
  bool IsDragable() const;
  void SetDragable(bool bDragable);
  DWORD GetSepWidth() const;
  void SetSepWidth(int iWidth);
  DWORD GetTextStyle() const;
  void SetTextStyle(UINT uStyle);
  DWORD GetTextColor() const;
  void SetTextColor(DWORD dwTextColor);
  void SetTextPadding(RECT rc);
  RECT GetTextPadding() const;
  void SetFont(int index);
  bool IsShowHtml();
  void SetShowHtml(bool bShowHtml = true);
  LPCTSTR GetNormalImage() const;
  void SetNormalImage(LPCTSTR pStrImage);
  LPCTSTR GetHotImage() const;
  void SetHotImage(LPCTSTR pStrImage);
  LPCTSTR GetPushedImage() const;
  void SetPushedImage(LPCTSTR pStrImage);
  LPCTSTR GetFocusedImage() const;
  void SetFocusedImage(LPCTSTR pStrImage);
  LPCTSTR GetSepImage() const;
  void SetSepImage(LPCTSTR pStrImage);
  // The sort icon (ascending picture, or the descending one) at the right end.
  void SetShowIcon(bool bShow, bool bAscending = true);
  bool IsShowIcon() const;
  // The selected (sorted-by) state, drawn with the selected picture and text colour.
  void SetSelected(bool bSelected, bool bRepaint = true);
  bool IsSelected() const;

  void DoEvent(TEventUI& event) override;
  SIZE EstimateSize(SIZE szAvailable) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  RECT GetThumbRect() const;
  void PaintText(HDC hDC) override;
  void PaintStatusImage(HDC hDC) override;

 protected:
  POINT m_ptLastMouse{};
  bool m_bDragable = true;
  // A mask of UISTATE_ bits, several of which may be set at once, so set and clear single bits and
  // do not assign or compare the whole value.
  UINT m_uButtonState = 0;
  int m_iSepWidth = 4;
  DWORD m_dwTextColor = 0;
  // Has no setter of its own, nor have m_sSelectedImage, m_sIconImage, m_sDescIconImage and
  // m_szIcon, so from outside they are reached by SetAttribute.
  DWORD m_dwSelectedTextColor = 0;
  int m_iFont = -1;
  // DrawText honours DT_VCENTER only together with DT_SINGLELINE, so a style without the latter
  // also loses the vertical centring.
  UINT m_uTextStyle = DT_VCENTER | DT_CENTER | DT_SINGLELINE;
  bool m_bShowHtml = false;
  RECT m_rcTextPadding{};
  CStdString m_sNormalImage;
  CStdString m_sHotImage;
  CStdString m_sPushedImage;
  CStdString m_sFocusedImage;
  CStdString m_sSepImage;
  CStdString m_sSelectedImage;
  CStdString m_sIconImage;
  CStdString m_sDescIconImage;
  SIZE m_szIcon{8, 8};
  bool m_bShowIcon = false;
  // SetShowIcon(true) passes true for the direction by default, so a caller that wants the
  // descending picture must pass false explicitly.
  bool m_bAscending = true;
  // Kept per item, and the header class has no record of which item is selected. Whoever moves the
  // sort to another column has to clear the earlier item.
  bool m_bSelected = false;
};

// Base of the rows that are single controls. Its selected flag is a second record beside the
// list's own, so changing a selection should go through a path that updates both.
class UILIB_API CListElementUI : public CControlUI, public IListItemUI {
 public:
  CListElementUI();
  LPCTSTR GetClass() const override;
  UINT GetControlFlags() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  void SetEnabled(bool bEnable = true) override;
  int GetIndex() const override;
  void SetIndex(int iIndex) override;
  IListOwnerUI* GetOwner() override;
  void SetOwner(CControlUI* pOwner) override;
  void SetVisible(bool bVisible = true) override;
  bool IsSelected() const override;
  bool Select(bool bSelect = true, bool bInvalidate = true) override;
  bool IsExpanded() const override;
  bool Expand(bool bExpand = true) override;

  void Invalidate();
  bool Activate() override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void DrawItemBk(HDC hDC, const RECT& rcItem);
  void DrawItemText(HDC hDC, const RECT& rcItem) override;

 protected:
  // -1 until a list assigns a place.
  int m_iIndex = -1;
  bool m_bSelected = false;
  UINT m_uButtonState = 0;
  // Null until SetOwner is called, so a row that stands outside a list has no shared look to read.
  IListOwnerUI* m_pOwner = nullptr;
};

class UILIB_API CListLabelElementUI : public CListElementUI {
 public:
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void DoEvent(TEventUI& event) override;
  SIZE EstimateSize(SIZE szAvailable) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  void DrawItemText(HDC hDC, const RECT& rcItem) override;
};

// A row of texts in the list's columns (from its callback when it has one).
class UILIB_API CListTextElementUI : public CListLabelElementUI {
 public:
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;
  using CListLabelElementUI::GetText;
  using CListLabelElementUI::SetText;
  // Declaring the indexed overloads would hide the inherited GetText and SetText of the same name;
  // the using declarations above keep both forms callable.
  LPCTSTR GetText(int iIndex) const;
  void SetText(int iIndex, LPCTSTR pstrText);
  // Overridden because this class keeps a second owner pointer, which must change together with
  // m_pOwner.
  void SetOwner(CControlUI* pOwner) override;
  SIZE EstimateSize(SIZE szAvailable) override;
  void DrawItemText(HDC hDC, const RECT& rcItem) override;

 protected:
  // Starts empty and is indexed by column from 0. It may be shorter than the number of columns, so
  // compare an index with its size before reading.
  std::vector<CStdString> m_aTexts;
  // The same owner as m_pOwner, seen as a full list for its columns and text callback. An owner
  // that offers only IListOwnerUI has nothing to give here, so allow for null.
  IListUI* m_pOwnerList = nullptr;
};

// A row that can hold other controls. It repeats the index, owner and selection members of
// CListElementUI because deriving from both would bring in a second CControlUI base. A change to
// row behaviour in one class therefore usually has to be made in the other.
class UILIB_API CListContainerElementUI : public CContainerUI, public IListItemUI {
 public:
  CListContainerElementUI();
  LPCTSTR GetClass() const override;
  UINT GetControlFlags() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  int GetIndex() const override;
  void SetIndex(int iIndex) override;
  IListOwnerUI* GetOwner() override;
  void SetOwner(CControlUI* pOwner) override;
  void SetVisible(bool bVisible = true) override;
  void SetEnabled(bool bEnable = true) override;
  bool IsSelected() const override;
  bool Select(bool bSelect = true, bool bInvalidate = true) override;
  bool IsExpanded() const override;
  bool Expand(bool bExpand = true) override;

  void Invalidate();
  bool Activate() override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  void DrawItemText(HDC hDC, const RECT& rcItem) override;
  void DrawItemBk(HDC hDC, const RECT& rcItem);
  SIZE EstimateSize(SIZE szAvailable) override;

 protected:
  int m_iIndex = -1;
  bool m_bSelected = false;
  UINT m_uButtonState = 0;
  IListOwnerUI* m_pOwner = nullptr;
};

// Background of a row by the owner's list information and the row's state
// (shared by every kind of row).
UILIB_API void DrawListItemBk(HDC hDC, CControlUI* row, TListInfoUI* info, int index, bool selected, UINT state,
                              const RECT& rcItem, CStdString& ownBkImage);
// Text colour of a row by state: text, then hot, selected, disabled (the later wins).
UILIB_API DWORD ListItemTextColor(const TListInfoUI* info, bool selected, UINT state, bool enabled);

}  // namespace DuiLib
