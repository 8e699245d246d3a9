#pragma once
// The stock combo box: its items are list elements kept as its children; the
// face shows the selected one; a pop-up window lends the items a list while
// it is open. Notifications: "dropdown" (33) when the list opens,
// "itemselect" (32; wParam new, lParam previous index) when the selection moves.
#include "platform/kit/ui_drop_list.h"

namespace DuiLib {

class CComboUI;

class UILIB_API CComboWnd : public CDropListWnd {
 public:
  CComboWnd();
  LPCTSTR GetWindowClassName() const override;
};

class UILIB_API CComboUI : public CDropListOwnerUI<CContainerUI> {
 public:
  CComboUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  void DoInit() override;
  UINT GetControlFlags() const override;

  bool SelectItem(int iIndex, bool bTakeFocus = false) override;
  bool Add(CControlUI* pControl) override;

  // The open pop-up, or null.
  CComboWnd* GetDropWindow() const { return static_cast<CComboWnd*>(m_pWindow); }

  void SetPos(RECT rc) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  void PaintText(HDC hDC) override;
  void PaintStatusImage(HDC hDC) override;

 protected:
  CDropListWnd* NewDropList() override;
  // The wheel moves the selection.
  void OnWheel(bool down) override;
};

}  // namespace DuiLib
