#pragma once
// Containers and layouts: the plain container (children over its whole
// area), vertical and horizontal layouts, tiles, tab pages; with scroll bars.
#include "platform/kit/ui_control.h"

namespace DuiLib {

class CScrollBarUI;

class UILIB_API IContainerUI {
 public:
  virtual ~IContainerUI() = default;
  virtual CControlUI* GetItemAt(int iIndex) const = 0;
  virtual int GetItemIndex(CControlUI* pControl) const = 0;
  virtual bool SetItemIndex(CControlUI* pControl, int iIndex) = 0;
  virtual int GetCount() const = 0;
  virtual bool Add(CControlUI* pControl) = 0;
  virtual bool AddAt(CControlUI* pControl, int iIndex) = 0;
  virtual bool Remove(CControlUI* pControl) = 0;
  virtual bool RemoveAt(int iIndex) = 0;
  virtual void RemoveAll() = 0;
};

class UILIB_API CContainerUI : public CControlUI, public IContainerUI {
 public:
  CContainerUI();
  ~CContainerUI() override;

  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  CControlUI* GetItemAt(int iIndex) const override;
  int GetItemIndex(CControlUI* pControl) const override;
  bool SetItemIndex(CControlUI* pControl, int iIndex) override;
  int GetCount() const override;
  bool Add(CControlUI* pControl) override;
  bool AddAt(CControlUI* pControl, int iIndex) override;
  bool Remove(CControlUI* pControl) override;
  bool RemoveAt(int iIndex) override;
  void RemoveAll() override;

  void DoEvent(TEventUI& event) override;
  void SetVisible(bool bVisible = true) override;
  void SetInternVisible(bool bVisible = true) override;
  void SetMouseEnabled(bool bEnable = true) override;

  virtual RECT GetInset() const;
  virtual void SetInset(RECT rcInset);
  virtual int GetChildPadding() const;
  virtual void SetChildPadding(int iPadding);
  virtual bool IsAutoDestroy() const;
  virtual void SetAutoDestroy(bool bAuto);
  virtual bool IsDelayedDestroy() const;
  virtual void SetDelayedDestroy(bool bDelayed);
  virtual bool IsMouseChildEnabled() const;
  virtual void SetMouseChildEnabled(bool bEnable = true);

  // The first selectable (visible, enabled, list item) child from iIndex on,
  // searching forwards or backwards; -1 when none.
  virtual int FindSelectable(int iIndex, bool bForward = true) const;

  void SetPos(RECT rc) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true) override;
  CControlUI* FindControl(CControlUI* (*Proc)(CControlUI*, LPVOID), LPVOID pData, UINT uFlags) override;

  bool SetSubControlText(LPCTSTR pstrSubControlName, LPCTSTR pstrText);
  bool SetSubControlFixedHeight(LPCTSTR pstrSubControlName, int cy);
  bool SetSubControlFixedWdith(LPCTSTR pstrSubControlName, int cx);
  bool SetSubControlUserData(LPCTSTR pstrSubControlName, LPCTSTR pstrText);
  CStdString GetSubControlText(LPCTSTR pstrSubControlName);
  CControlUI* FindSubControl(LPCTSTR pstrSubControlName);

  virtual SIZE GetScrollPos() const;
  virtual SIZE GetScrollRange() const;
  virtual void SetScrollPos(SIZE szPos);
  virtual void LineUp();
  virtual void LineDown();
  virtual void PageUp();
  virtual void PageDown();
  virtual void HomeUp();
  virtual void EndDown();
  virtual void LineLeft();
  virtual void LineRight();
  virtual void PageLeft();
  virtual void PageRight();
  virtual void HomeLeft();
  virtual void EndRight();
  virtual void EnableScrollBar(bool bEnableVertical = true, bool bEnableHorizontal = false);
  virtual CScrollBarUI* GetVerticalScrollBar() const;
  virtual CScrollBarUI* GetHorizontalScrollBar() const;

  // The content height the vertical scroll range comes from instead of the
  // laid-out children; a negative value goes back to the children.
  void SetAllNeedHeight(int height) override;
  int GetAllNeedHeight() const;

  // The container's own children (lists and combos answer GetItemAt and
  // GetCount with their rows).
  int GetOwnCount() const { return m_items.GetSize(); }
  CControlUI* ItemAt(int i) const { return static_cast<CControlUI*>(m_items.GetAt(i)); }

 protected:
  virtual void SetFloatPos(int iIndex);
  virtual void ProcessScrollBar(RECT rc, int cxRequired, int cyRequired);
  // The inner rectangle: the item less the inset and the shown scroll bars.
  RECT InnerRect() const;
  // Each visible child a layout places itself: floating ones are placed by
  // SetFloatPos here, the others go to place(index, child).
  template <class Place>
  void PlaceChildren(Place&& place);
  // Scroll steps: by a distance, and the length of a page.
  void ScrollBy(int dx, int dy);
  int PageHeight() const;
  int PageWidth() const;

  CStdPtrArray m_items;
  RECT m_rcInset{};
  int m_iChildPadding = 0;
  bool m_bAutoDestroy = true;
  bool m_bDelayedDestroy = true;
  bool m_bMouseChildEnabled = true;
  bool m_bScrollProcess = false;
  int m_nAllNeedHeight = -1;
  CScrollBarUI* m_pVerticalScrollBar = nullptr;
  CScrollBarUI* m_pHorizontalScrollBar = nullptr;
};

template <class Place>
void CContainerUI::PlaceChildren(Place&& place) {
  for (int i = 0; i < m_items.GetSize(); ++i) {
    CControlUI* c = ItemAt(i);
    if (!c->IsVisible()) continue;
    if (c->IsFloat()) {
      SetFloatPos(i);
      continue;
    }
    place(i, c);
  }
}

// The vertical and horizontal layouts: children one after another along one
// axis, and a separator at the layout's trailing edge (leading with a
// negative thickness) that the user drags to resize the layout, at once in
// immediate mode or with the new edge drawn over the window until the release.
class UILIB_API CLineLayoutUI : public CContainerUI {
 public:
  UINT GetControlFlags() const override;

  void SetSepImmMode(bool bImmediately);
  bool IsSepImmMode() const;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void DoEvent(TEventUI& event) override;

  void SetPos(RECT rc) override;
  void DoPostPaint(HDC hDC, const RECT& rcPaint) override;
  // The separator; with bUseNew during a drag, at the dragged rectangle.
  RECT GetThumbRect(bool bUseNew = false) const;

 protected:
  explicit CLineLayoutUI(bool bVertical);
  // Turns rc by the pointer's move of delta along the axis during a drag;
  // false when this move changes nothing.
  virtual bool DragResize(RECT& rc, LONG delta, POINT ptMouse) const = 0;
  // Lays the children out along the axis.
  void LayOutLine();

  bool Dragging() const;

  const bool m_bVertical;
  // The separator's thickness; 0: none.
  int m_iSepSize = 0;
  UINT m_uButtonState = 0;
  POINT m_ptLastMouse{};
  RECT m_rcNewPos{};
  bool m_bImmMode = false;

 private:
  // The separator drag; true when the event belonged to it.
  bool DragSeparator(const TEventUI& event);
};

class UILIB_API CVerticalLayoutUI : public CLineLayoutUI {
 public:
  CVerticalLayoutUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  void SetSepHeight(int iHeight);
  int GetSepHeight() const;

 protected:
  bool DragResize(RECT& rc, LONG cy, POINT ptMouse) const override;
};

class UILIB_API CHorizontalLayoutUI : public CLineLayoutUI {
 public:
  CHorizontalLayoutUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  void SetSepWidth(int iWidth);
  int GetSepWidth() const;

 protected:
  bool DragResize(RECT& rc, LONG cx, POINT ptMouse) const override;
};

class UILIB_API CTileLayoutUI : public CContainerUI {
 public:
  CTileLayoutUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  void SetPos(RECT rc) override;
  SIZE GetItemSize() const;
  void SetItemSize(SIZE szItem);
  int GetColumns() const;
  void SetColumns(int nCols);
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

 protected:
  SIZE m_szItem{};
  int m_nColumns = 1;
};

class UILIB_API CTabLayoutUI : public CContainerUI {
 public:
  CTabLayoutUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  bool Add(CControlUI* pControl) override;
  bool AddAt(CControlUI* pControl, int iIndex) override;
  bool Remove(CControlUI* pControl) override;
  void RemoveAll() override;
  int GetCurSel() const;
  // Shows page iIndex; with bFocus the page takes the keyboard focus and the
  // tab order moves into it. Sends "tabselect" (wParam new, lParam old page).
  virtual bool SelectItem(int iIndex, bool bFocus = true);
  virtual bool SelectItem(CControlUI* pControl, bool bFocus = true);

  void SetPos(RECT rc) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

 protected:
  int m_iCurSel = -1;
};

}  // namespace DuiLib
