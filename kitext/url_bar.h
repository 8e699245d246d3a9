#pragma once
// The breadcrumb path bar: one clickable level per folder of a path, from
// the root on the left to the current folder on the right, separated by an
// arrow picture. Leading levels that do not fit are taken out of the bar
// behind a drop button at its left end, whose pop-up lists them with the
// nearest parent on top. Selecting a level sends "itemselect" (32) with the
// new and the previous level index.
#include "kitext/list_item.h"
#include "platform/kit/ui_drop_list.h"

namespace DuiLib {

class CURLBar;
class CURLElement;

// The pop-up of hidden levels; it borrows them from the bar while open, the
// nearest parent on top.
class UILIB_API CComboWndEx : public CDropListWnd {
 public:
  CComboWndEx();
  LPCTSTR GetWindowClassName() const override;
};

// XML tag "URLBar".
class UILIB_API CURLBar : public CDropListOwnerUI<CHorizontalLayoutUI> {
 public:
  CURLBar();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;

  bool AddItem(CStdString text);
  void CalHideItems();
  int GetItemNeedLen(int index);
  void SetItemNeedLen(int index, int len);
  int GetHidenItems() const;
  bool HasHidden() const { return m_bHasHidden; }
  RECT GetDropBtnRect() const { return m_rcDropBtn; }
  CComboWndEx* GetDropWindow() const { return static_cast<CComboWndEx*>(m_pWindow); }

  bool SelectItem(int iIndex, bool bTakeFocus = false) override;
  // The hidden levels, nearest parent first.
  int GetDropItemCount() const override;
  CControlUI* GetDropItem(int row) const override;

  void SetDropBtnSize(SIZE sz);
  SIZE GetDropBtnSize() const;
  void SetArrowBtnSize(SIZE sz);
  SIZE GetArrowBtnSize() const;
  void SetArrowBtnNormalImage(LPCTSTR image);
  LPCTSTR GetArrowBtnNormalImage() const;
  void SetItemHeight(int h);
  int GetItemHeight() const;
  void SetArrowWidth(int w) { m_nArrowWidth = w; }
  int GetArrowWidth() const { return m_nArrowWidth; }
  int GetDropBtnWidth() const { return m_nDropBtnWidth; }

  void SetPos(RECT rc) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  void PaintStatusImage(HDC hDC) override;
  void PaintText(HDC hDC) override;
  bool Add(CControlUI* pControl) override;

 protected:
  CDropListWnd* NewDropList() override;
  // Only the drop button, shown while levels are hidden, opens the pop-up.
  bool HitsDropButton(POINT pt) const override;
  void OnHover(const TEventUI& event) override;
  CURLElement* LevelAt(int index) const;

  int m_nHidden = 0;
  int m_nArrowWidth = 20;
  int m_nDropBtnWidth = 20;
  bool m_bHasHidden = false;
  RECT m_rcDropBtn{};
  SIZE m_szDropBtn{};
  SIZE m_szArrow{};
  CStdString m_sArrowImage;
  int m_nItemHeight = 20;
};

// XML tag "URLElement".
class UILIB_API CURLElement : public CListItemBase<CButtonUI> {
 public:
  CURLElement();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;

  bool Activate() override;
  void SetText(LPCTSTR pstrText) override;
  void SetPos(RECT rc) override;
  void SetEnabled(bool bEnable = true) override;
  void DoEvent(TEventUI& event) override;
  SIZE EstimateSize(SIZE szAvailable) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;

  // The owning bar (as the list owner it is).
  CURLBar* GetOwner() override;
  void SetOwner(CControlUI* pOwner) override;
  void DrawItemText(HDC hDC, const RECT& rcItem) override;

  // Measures the text; sets and returns the need length (text width plus
  // the bar's text padding left and right).
  int GetControlNeedLen();
  void SetControlNeedLen(int len);
  int GetNeedLen() const { return m_nNeedLen; }
  int GetLayoutLen() const { return m_nControlNeedLen; }
  RECT GetArrowRect() const { return m_rcArrow; }
  void DrawItemBk(HDC hDC, const RECT& rcItem);

 protected:
  CURLBar* m_pOwner = nullptr;
  int m_nNeedLen = 0;
  int m_nControlNeedLen = 0;
  RECT m_rcArrow{};
};

}  // namespace DuiLib
