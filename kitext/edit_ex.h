#pragma once
// A single-line text field that shows a grey tip text while empty. Like the
// kit's edit it is a painted label that opens a native edit (a superclass
// of "Edit") over itself while it has the focus. The native edit can use
// colours of its own, take digits only, opens as a pop-up over a layered
// window, and turns Enter into the frameless window's Enter hot key.
// Notifications (code 0): "textchanged" after every change of the native
// text, "killfocus" when the native edit loses the focus.
#include "platform/kit/ui_controls.h"
#include "platform/kit/ui_window.h"

namespace DuiLib {

class CEditUIEx;

class UILIB_API CEditWndEx : public CWindowWnd {
 public:
  void Init(CEditUIEx* pOwner);
  // Where the native edit lies: the control less its text padding, cut to
  // the font's height (in client coordinates).
  RECT CalPos();
  LPCTSTR GetWindowClassName() const override;
  LPCTSTR GetSuperClassName() const override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hWnd) override;
  void Detach() { m_pOwner = nullptr; }

 protected:
  CEditUIEx* m_pOwner = nullptr;
  HBRUSH m_hBkBrush = nullptr;
  bool m_bInit = false;
};

// XML tag "EditEx".
class UILIB_API CEditUIEx : public CLabelUI {
  friend class CEditWndEx;

 public:
  CEditUIEx();
  ~CEditUIEx() override;
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;

  void SetTipValue(LPCTSTR text);
  LPCTSTR GetTipValue() const;
  void SetTipValueColor(LPCTSTR colour);
  DWORD GetTipValueColor() const;
  void SetNativeEditTextColor(LPCTSTR colour);
  DWORD GetNativeEditTextColor() const;
  void SetNativeEditBkColor(DWORD c);
  DWORD GetNativeEditBkColor() const;
  void SetNumberOnly(bool b);
  bool IsNumberOnly() const;
  void SetPasswordMode(bool b);
  bool IsPasswordMode() const;
  void SetPasswordChar(TCHAR c);
  TCHAR GetPasswordChar() const;
  void SetReadOnly(bool b);
  bool IsReadOnly() const;
  void SetMaxChar(UINT n);
  UINT GetMaxChar() const;
  int GetWindowStyls() const;
  void SetNormalImage(LPCTSTR p);
  LPCTSTR GetNormalImage() const;
  void SetHotImage(LPCTSTR p);
  LPCTSTR GetHotImage() const;
  void SetFocusedImage(LPCTSTR p);
  LPCTSTR GetFocusedImage() const;
  void SetDisabledImage(LPCTSTR p);
  LPCTSTR GetDisabledImage() const;
  void SetSel(long start, long end);
  void SetSelAll();
  void SetReplaceSel(LPCTSTR text);
  HWND GetNativeWindow() const;

  void SetText(LPCTSTR pstrText) override;
  void SetPos(RECT rc) override;
  void SetVisible(bool bVisible = true) override;
  void SetInternVisible(bool bVisible = true) override;
  void SetEnabled(bool bEnable = true) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  SIZE EstimateSize(SIZE szAvailable) override;
  void PaintStatusImage(HDC hDC) override;
  void PaintText(HDC hDC) override;

 protected:
  void OpenNative();
  void SelectAll();

  CEditWndEx* m_pWindow = nullptr;
  UINT m_uMaxChar = 255;
  bool m_bReadOnly = false;
  bool m_bPasswordMode = false;
  TCHAR m_cPasswordChar = L'*';
  UINT m_uButtonState = 0;
  CStdString m_sNormalImage;
  CStdString m_sHotImage;
  CStdString m_sFocusedImage;
  CStdString m_sDisabledImage;
  CStdString m_sTipValue;
  DWORD m_dwTipValueColor = 0xFFBAC0C5;
  DWORD m_dwEditBkColor = 0xFFFFFFFF;
  DWORD m_dwEditTextColor = 0;
  int m_iWindowStyls = 0;
};

}  // namespace DuiLib
