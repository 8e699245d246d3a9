#pragma once
// The virtual icon list: data items as a grid of equal tiles of which only
// the ones that fit on screen exist. A data source (IListDataSource) tells
// the number of items and builds a fresh tile for any data index; the list
// keeps the data index of the first shown tile (a multiple of the column
// count after a refill), a scroll range as tall as all rows of tiles, and
// the selection as data indices, so folders of any size scroll, select and
// rename while the kit lays out one screen of tiles.
//
// Data index = top index + position of the tile among the body's tiles.
//
// The list has no header: "header" and "headerbkimage" are ignored, and its
// reuse pool stays empty (GetReuseableItem answers null), because every
// tile that scrolls out is destroyed by the kit.
#include <vector>

#include "kitext/list_ex.h"
#include "platform/kit/UIlib.h"

namespace DuiLib {

class CIConListUIEx;
class CIConListContainerElementUIEx;
class CMoveItemWnd;

// A tile layout whose cells are as wide as the first tile plus the child padding.
class UILIB_API CGridLayoutUI : public CTileLayoutUI {
 public:
  void SetPos(RECT rc) override;
};

// The scrolling body of an icon list.
class UILIB_API CIConListBodyUIEx : public CVirtualListBodyUI<CGridLayoutUI, CIConListUIEx> {
 public:
  explicit CIConListBodyUIEx(CIConListUIEx* owner);
  // The owning list's class name, null without owner (the virtual GetClass is the tile layout's).
  LPCTSTR GetOwnerClass() const;

  void SetPos(RECT rc) override;
  void DoEvent(TEventUI& event) override;
  void SetScrollPos(SIZE szPos) override;
  void LineUp() override;
  void LineDown() override;
  void PageUp() override;

  void FreshDataBySize(SIZE size);
  void SetScrollLinePos(SIZE size, bool shiftTiles);
  // Below 0 or above the body's height gives 0.
  void SetLeavePos(int offset);
  int GetLeavePos() const { return m_nLeaveOffset; }
  int GetFreshOffset() const { return m_nFreshOffset; }
  bool IsScrolledUp() const { return m_bScrolledUp; }
  bool IsHiddenItemInTop() const;
  bool IsHiddenItemInBottom() const;
  int GetVerticalFixWidth() const;
  void SetColumnCount(int columns) { m_nColumns = columns; }

 protected:
  friend class CIConListUIEx;
  // Pixels the first tile reaches above the body / the last below it (0 when none).
  int OverhangTop() const;
  int OverhangBottom() const;
  void ShiftTiles(int dx, int dy);
  int Step() const;

  int m_nLeaveOffset = 0;
  bool m_bScrolledUp = false;
  bool m_bFresh = false;
  int m_nFreshOffset = 0;
};

// XML tag "IconListEx".
class UILIB_API CIConListUIEx : public CVirtualListUI {
  friend class CIConListBodyUIEx;
  friend class CIConListContainerElementUIEx;
  friend class CIConPhotoBackupListContainerElementUI;

 public:
  CIConListUIEx();
  ~CIConListUIEx() override;

  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  // ---- data source and refilling (data indices)
  void SetListDataSource(IListDataSource* source, bool reset);
  bool RefreshPos(int top, bool reread);
  bool RefreshListData(int top, bool reread);
  bool RefreshListDatabyLine(int line);
  bool InsetIndexData(int index);
  bool DeleteIndexData(int index);
  bool PushBackData(int index);
  CControlUI* GetItemExAt(int index);
  int GetEndItem() const { return m_nEnd; }
  CIConListContainerElementUIEx* GetReuseableItem();
  void SetItemHeight(int h);
  int GetItemHeight() const { return m_nItemHeight; }
  void SetItemWidth(int w);
  int GetItemWidth() const { return m_nItemWidth; }
  int GetColumns() const { return m_nColumns; }
  int GetVisibleRows() const { return m_nRows; }
  int GetTotalRows() const { return m_nTotalRows; }
  int GetNeedHeight() const { return m_nNeedHeight; }
  void CalShowItemNum();

  // ---- scrolling
  void Scroll(int dx, int dy);
  bool ScrollDownLine();
  bool ScrollUpLine();
  void EnsureVisible(int index);
  void SetVerticalScrollPos(int pos);
  bool IsHiddenItemInTop() const;
  bool IsHiddenItemInBottom() const;
  CIConListBodyUIEx* GetBody() const { return m_pList; }

  // ---- container operations on the shown tiles (tile positions)
  int GetItemIndex(CControlUI* pControl) const override;
  bool SetItemIndex(CControlUI* pControl, int iIndex) override;
  bool Add(CControlUI* pControl) override;
  bool AddAt(CControlUI* pControl, int iIndex) override;
  bool Remove(CControlUI* pControl) override;
  bool RemoveAt(int iIndex) override;
  void RemoveAll() override;

  // ---- selection (tile positions; the selection holds data indices)
  bool SelectItem(int iIndex, bool bTakeFocus = false) override;
  bool UnSelectItem(int iIndex, bool bNotify = true) override;
  bool SetItemSelect(int from, int to, bool focus);
  int SetEndItem(int pos, bool moveFocus);
  int SetFocusItem(int pos, bool focusOnly);

  // ---- rubber band
  void SetStartPoint(POINT pt);
  void SelectbyDrag(bool focus);
  bool SelectMultiItembyDrag(int index, bool focus);
  // Grid lanes of a point: odd column lanes lie on tiles, row lane r is data row r / 2.
  int ColumnLaneAt(int x) const;
  int RowLaneAt(int y) const;
  POINT GetStartLanes() const { return m_ptStartCell; }
  POINT GetEndLanes() const { return m_ptEndCell; }
  bool IsPressed() const { return m_bPressed; }

  // ---- drag-move
  bool SelectMoveTemp(int pos);
  bool UnSelectMoveTemp();
  int FindIndexbyPoint(POINT& pt);
  bool SetLButtonState(bool b);
  bool GetLButtonState() const { return m_bButtonState; }
  // The attached ghost is going away: the button state is cleared and the
  // list forgets it.
  void OnMoveWindowGone(CMoveItemWnd* ghost);
  int MoveToPoint(POINT& pt);
  // Paints every selected tile at its place (the ghost window's picture).
  void PaintSelectItem(HDC hDC);

  // ---- list interface (the rest, the rows' look and the scrolling are the
  // list base's; the header stays null)
  bool ExpandItem(int iIndex, bool bExpand = true) override;

  void SetPos(RECT rc) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  void PaintText(HDC hDC) override;

 protected:
  using CVirtualListUI::Init;
  void Init(bool reread);
  void PrepareTile(CControlUI* tile, int index);
  void Notify(LPCTSTR type, int code, WPARAM wParam = 0, LPARAM lParam = 0, bool async = false);
  int MinSel() const;
  int MaxSel() const;
  int Pitch() const { return m_nItemHeight + GetChildPadding(); }
  int Lane(int distance, int count) const;
  void SetBarRange(long long range);
  // Key handling of the icon list; the photo-backup list scrolls only.
  void IconKeyDown(TEventUI& event);
  void WheelEvent(TEventUI& event, bool takeFocus);
  // Rubber band past the list's edges: scrolls a row and moves the end item.
  void DragPastEdges(const TEventUI& event, bool moveEndDown);
  // The drag-move start and the rubber band of a mouse move; false when the band is not pressed.
  bool BandMouseMove(const TEventUI& event, bool iconList);

  CIConListBodyUIEx* m_pList = nullptr;  // the body, as its own class

  int m_nItemHeight = 20;
  int m_nItemWidth = 20;
  int m_nRows = 0;
  int m_nColumns = 0;
  int m_nTotalRows = 0;
  int m_nNeedHeight = 0;
  bool m_bPressed = false;
  bool m_bButtonState = false;
  POINT m_ptEnd{};
  POINT m_ptStartCell{};  // x: column lane, y: row lane
  POINT m_ptEndCell{};
  bool m_bDragged = false;
};

// A tile: XML tag "IconListContainerElementEx".
class UILIB_API CIConListContainerElementUIEx : public CVirtualListItemUI {
 public:
  CIConListContainerElementUIEx();

  LPVOID GetInterface(LPCTSTR pstrName) override;
  void SetVisible(bool bVisible = true) override;
  void SetEnabled(bool bEnable = true) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  // The tile's background belongs to DrawItemBk.
  void PaintBkColor(HDC) override {}
  void PaintBkImage(HDC) override {}

  IListOwnerUI* GetOwner() override { return m_pOwner; }
  // Only an icon list (its "IconListEx" interface) can own a tile.
  void SetOwner(CControlUI* pOwner) override;

  CIConListUIEx* GetOwnerList() const { return m_pOwner; }
  // Rename state: the name label (second child) gives way to the rename
  // panel (third child), whose fifth child is the edit.
  void SetbVisibleEdit(bool on);
  void SetNormalImage(CStdString image) { m_sNormalImage = image; }
  LPCTSTR GetNormalImage() const { return m_sNormalImage; }
  void SetHotImage(CStdString image) { m_sHotImage = image; }
  LPCTSTR GetHotImage() const { return m_sHotImage; }
  void SetSelectImage(CStdString image) { m_sSelectImage = image; }
  LPCTSTR GetSelectImage() const { return m_sSelectImage; }
  bool IsPending() const { return m_bPending; }

  void DrawItemBk(HDC hDC, const RECT& rcItem);
  void PaintSelect(HDC hDC, const RECT& rc);
  // Repaints only the part inside every ancestor's client area (hides the
  // control's own, which clips by the ancestors' whole rectangles).
  void Invalidate();

 protected:
  CControlUI* OwnerControl() const override { return m_pOwner; }
  void PaintItemBk(HDC hDC) override { DrawItemBk(hDC, m_rcItem); }
  void Repaint() override { Invalidate(); }
  // The events both kinds of tiles share; true when handled.
  bool CommonEvent(TEventUI& event) override;

  CIConListUIEx* m_pOwner = nullptr;
  bool m_bPending = false;
  CStdString m_sNormalImage;
  CStdString m_sHotImage;
  CStdString m_sSelectImage;
};

// A photo-backup tile: clicks toggle it in and out of the selection.
// XML tag "IConPhotoBackupListContainerElement".
class UILIB_API CIConPhotoBackupListContainerElementUI : public CIConListContainerElementUIEx {
 public:
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void DoEvent(TEventUI& event) override;
};

// The photo-backup list: keys only scroll. XML tag "IConPhotoBackupList".
class UILIB_API CIConPhotoBackupListUI : public CIConListUIEx {
 public:
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void DoEvent(TEventUI& event) override;
  // Raw changes of the selection array; the tiles are not touched.
  void AddSelItemIndex(int index);
  void ReMoveSelItemIndex(int index);
};

}  // namespace DuiLib
