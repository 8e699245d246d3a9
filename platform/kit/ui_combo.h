#pragma once
// The stock combo box: its items are list elements kept as its children; the
// face shows the selected one; a pop-up window lends the items a list while
// it is open. Notifications: "dropdown" (33) when the list opens,
// "itemselect" (32; wParam new, lParam previous index) when the selection moves.
#include "platform/kit/ui_list.h"
#include "platform/kit/ui_manager.h"
#include "platform/kit/ui_window.h"

namespace DuiLib {

class CComboUI;

class UILIB_API CComboWnd : public CWindowWnd {
 public:
  void Init(CComboUI* pOwner);
  LPCTSTR GetWindowClassName() const override;
  void OnFinalMessage(HWND hWnd) override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void EnsureVisible(int iIndex);
  void Scroll(int dx, int dy);
  CPaintManagerUI& GetManager() { return m_pm; }

 protected:
  CPaintManagerUI m_pm;
  CComboUI* m_pOwner = nullptr;
  CVerticalLayoutUI* m_pLayout = nullptr;
  int m_iOldSel = -1;
};

class UILIB_API CComboUI : public CContainerUI, public IListOwnerUI {
  friend class CComboWnd;

 public:
  CComboUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  void DoInit() override;
  UINT GetControlFlags() const override;

  CStdString GetText() const override;
  void SetEnabled(bool bEnable = true) override;

  CStdString GetDropBoxAttributeList();
  void SetDropBoxAttributeList(LPCTSTR pstrList);
  SIZE GetDropBoxSize() const;
  void SetDropBoxSize(SIZE szDropBox);

  int GetCurSel() const override;
  bool SelectItem(int iIndex, bool bTakeFocus = false) override;
  TListInfoUI* GetListInfo() override;

  bool SetItemIndex(CControlUI* pControl, int iIndex) override;
  bool Add(CControlUI* pControl) override;
  bool AddAt(CControlUI* pControl, int iIndex) override;
  bool Remove(CControlUI* pControl) override;
  bool RemoveAt(int iIndex) override;
  void RemoveAll() override;

  bool Activate() override;
  // The open pop-up, or null.
  CComboWnd* GetDropWindow() const { return m_pWindow; }

  RECT GetTextPadding() const;
  void SetTextPadding(RECT rc);
  LPCTSTR GetNormalImage() const;
  void SetNormalImage(LPCTSTR pStrImage);
  LPCTSTR GetHotImage() const;
  void SetHotImage(LPCTSTR pStrImage);
  LPCTSTR GetPushedImage() const;
  void SetPushedImage(LPCTSTR pStrImage);
  LPCTSTR GetFocusedImage() const;
  void SetFocusedImage(LPCTSTR pStrImage);
  LPCTSTR GetDisabledImage() const;
  void SetDisabledImage(LPCTSTR pStrImage);

  void SetItemFont(int index);
  void SetItemTextStyle(UINT uStyle);
  RECT GetItemTextPadding() const;
  void SetItemTextPadding(RECT rc);
  DWORD GetItemTextColor() const;
  void SetItemTextColor(DWORD dwTextColor);
  DWORD GetItemBkColor() const;
  void SetItemBkColor(DWORD dwBkColor);
  LPCTSTR GetItemBkImage() const;
  void SetItemBkImage(LPCTSTR pStrImage);
  bool IsAlternateBk() const;
  void SetAlternateBk(bool bAlternateBk);
  DWORD GetSelectedItemTextColor() const;
  void SetSelectedItemTextColor(DWORD dwTextColor);
  DWORD GetSelectedItemBkColor() const;
  void SetSelectedItemBkColor(DWORD dwBkColor);
  LPCTSTR GetSelectedItemImage() const;
  void SetSelectedItemImage(LPCTSTR pStrImage);
  DWORD GetHotItemTextColor() const;
  void SetHotItemTextColor(DWORD dwTextColor);
  DWORD GetHotItemBkColor() const;
  void SetHotItemBkColor(DWORD dwBkColor);
  LPCTSTR GetHotItemImage() const;
  void SetHotItemImage(LPCTSTR pStrImage);
  DWORD GetDisabledItemTextColor() const;
  void SetDisabledItemTextColor(DWORD dwTextColor);
  DWORD GetDisabledItemBkColor() const;
  void SetDisabledItemBkColor(DWORD dwBkColor);
  LPCTSTR GetDisabledItemImage() const;
  void SetDisabledItemImage(LPCTSTR pStrImage);
  DWORD GetItemLineColor() const;
  void SetItemLineColor(DWORD dwLineColor);
  bool IsItemShowHtml();
  void SetItemShowHtml(bool bShowHtml = true);

  SIZE EstimateSize(SIZE szAvailable) override;
  void SetPos(RECT rc) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  void PaintText(HDC hDC) override;
  void PaintStatusImage(HDC hDC) override;

 protected:
  CComboWnd* m_pWindow = nullptr;
  int m_iCurSel = -1;
  RECT m_rcTextPadding{};
  CStdString m_sDropBoxAttributes;
  SIZE m_szDropBox{0, 150};
  UINT m_uButtonState = 0;
  CStdString m_sNormalImage;
  CStdString m_sHotImage;
  CStdString m_sPushedImage;
  CStdString m_sFocusedImage;
  CStdString m_sDisabledImage;
  TListInfoUI m_ListInfo;
};

}  // namespace DuiLib
