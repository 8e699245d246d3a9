#pragma once
// The breadcrumb path bar: one clickable level per folder of a path, from
// the root on the left to the current folder on the right, separated by an
// arrow picture. Leading levels that do not fit are taken out of the bar
// behind a drop button at its left end, whose pop-up lists them with the
// nearest parent on top. Selecting a level sends "itemselect" (32) with the
// new and the previous level index.
#include "platform/kit/ui_list.h"
#include "platform/kit/ui_manager.h"
#include "platform/kit/ui_window.h"

namespace DuiLib {

class CURLBar;
class CURLElement;

// The pop-up of hidden levels; it borrows them from the bar while open.
class UILIB_API CComboWndEx : public CWindowWnd {
 public:
  void Init(CURLBar* pOwner);
  // Scrolls the row that shows the level into view (rows hold the hidden
  // levels nearest first: row r shows level hidden - 1 - r).
  void EnsureVisible(int iIndex);
  void Scroll(int dx, int dy);
  LPCTSTR GetWindowClassName() const override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hWnd) override;

  CPaintManagerUI& GetManager() { return m_pm; }
  CVerticalLayoutUI* GetList() const { return m_pLayout; }
  int GetOldSel() const { return m_iOldSel; }

 protected:
  CURLBar* m_pOwner = nullptr;
  CPaintManagerUI m_pm;
  CVerticalLayoutUI* m_pLayout = nullptr;
  int m_iOldSel = -1;
};

// XML tag "URLBar".
class UILIB_API CURLBar : public CHorizontalLayoutUI, public IListOwnerUI {
  friend class CComboWndEx;

 public:
  CURLBar();
  ~CURLBar() override;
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
  CComboWndEx* GetDropWindow() const { return m_pWindow; }

  CStdString GetText() const override;
  TListInfoUI* GetListInfo() override;
  int GetCurSel() const override;
  bool SelectItem(int iIndex, bool bTakeFocus = false) override;

  void SetTextPadding(RECT rc);
  RECT GetTextPadding() const;
  void SetItemTextPadding(RECT rc);
  RECT GetItemTextPadding() const;
  void SetDropBoxSize(SIZE sz);
  SIZE GetDropBoxSize() const;
  void SetDropBtnSize(SIZE sz);
  SIZE GetDropBtnSize() const;
  void SetArrowBtnSize(SIZE sz);
  SIZE GetArrowBtnSize() const;
  void SetArrowBtnNormalImage(LPCTSTR image);
  LPCTSTR GetArrowBtnNormalImage() const;
  void SetDropBoxAttributeList(LPCTSTR list);
  CStdString GetDropBoxAttributeList() const;
  void SetItemHeight(int h);
  int GetItemHeight() const;
  void SetArrowWidth(int w) { m_nArrowWidth = w; }
  int GetArrowWidth() const { return m_nArrowWidth; }
  int GetDropBtnWidth() const { return m_nDropBtnWidth; }
  void SetNormalImage(LPCTSTR p);
  LPCTSTR GetNormalImage() const;
  void SetHotImage(LPCTSTR p);
  LPCTSTR GetHotImage() const;
  void SetPushedImage(LPCTSTR p);
  LPCTSTR GetPushedImage() const;
  void SetFocusedImage(LPCTSTR p);
  LPCTSTR GetFocusedImage() const;
  void SetDisabledImage(LPCTSTR p);
  LPCTSTR GetDisabledImage() const;

  void SetItemFont(int index);
  void SetItemTextColor(DWORD c);
  DWORD GetItemTextColor() const;
  void SetItemTextStyle(UINT style);
  UINT GetItemTextStyle() const;
  void SetItemShowHtml(bool b = true);
  bool IsItemShowHtml() const;
  void SetItemBkColor(DWORD c);
  DWORD GetItemBkColor() const;
  void SetItemBkImage(LPCTSTR p);
  LPCTSTR GetItemBkImage() const;
  void SetAlternateBk(bool b);
  bool IsAlternateBk() const;
  void SetSelectedItemTextColor(DWORD c);
  DWORD GetSelectedItemTextColor() const;
  void SetSelectedItemBkColor(DWORD c);
  DWORD GetSelectedItemBkColor() const;
  void SetSelectedItemImage(LPCTSTR p);
  LPCTSTR GetSelectedItemImage() const;
  void SetHotItemTextColor(DWORD c);
  DWORD GetHotItemTextColor() const;
  void SetHotItemBkColor(DWORD c);
  DWORD GetHotItemBkColor() const;
  void SetHotItemImage(LPCTSTR p);
  LPCTSTR GetHotItemImage() const;
  void SetDisabledItemTextColor(DWORD c);
  DWORD GetDisabledItemTextColor() const;
  void SetDisabledItemBkColor(DWORD c);
  DWORD GetDisabledItemBkColor() const;
  void SetDisabledItemImage(LPCTSTR p);
  LPCTSTR GetDisabledItemImage() const;
  void SetItemLineColor(DWORD c);
  DWORD GetItemLineColor() const;

  bool Activate() override;
  void SetPos(RECT rc) override;
  void SetEnabled(bool bEnable = true) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  SIZE EstimateSize(SIZE szAvailable) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  void PaintStatusImage(HDC hDC) override;
  void PaintText(HDC hDC) override;

  bool SetItemIndex(CControlUI* pControl, int iIndex) override;
  bool Add(CControlUI* pControl) override;
  bool AddAt(CControlUI* pControl, int iIndex) override;
  bool Remove(CControlUI* pControl) override;
  bool RemoveAt(int iIndex) override;
  void RemoveAll() override;

 protected:
  CURLElement* LevelAt(int index) const;

  CComboWndEx* m_pWindow = nullptr;
  int m_iCurSel = -1;
  RECT m_rcTextPadding{};
  CStdString m_sDropBoxAttributes;
  SIZE m_szDropBox{0, 100};
  UINT m_uButtonState = 0;
  CStdString m_sNormalImage;
  CStdString m_sHotImage;
  CStdString m_sPushedImage;
  CStdString m_sFocusedImage;
  CStdString m_sDisabledImage;
  TListInfoUI m_ListInfo;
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
class UILIB_API CURLElement : public CButtonUI, public IListItemUI {
 public:
  CURLElement();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;

  bool Activate() override;
  void SetText(LPCTSTR pstrText) override;
  void SetPos(RECT rc) override;
  void SetVisible(bool bVisible = true) override;
  void SetEnabled(bool bEnable = true) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  SIZE EstimateSize(SIZE szAvailable) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;

  int GetIndex() const override;
  void SetIndex(int iIndex) override;
  // The owning bar (as the list owner it is).
  CURLBar* GetOwner() override;
  void SetOwner(CControlUI* pOwner) override;
  bool IsSelected() const override;
  bool Select(bool bSelect = true, bool bInvalidate = true) override;
  bool IsExpanded() const override;
  bool Expand(bool bExpand = true) override;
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
  int m_iIndex = -1;
  bool m_bSelected = false;
  CURLBar* m_pOwner = nullptr;
  int m_nNeedLen = 0;
  int m_nControlNeedLen = 0;
  RECT m_rcArrow{};
};

}  // namespace DuiLib
