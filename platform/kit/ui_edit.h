#pragma once
// The stock edit: a painted label that opens a native "Edit" window over
// itself while it has the focus. Notifications: "textchanged" (129) after
// every change of the native text, "return" (128) on Enter.
#include "platform/kit/ui_controls.h"
#include "platform/kit/ui_window.h"

namespace DuiLib {

class CEditUI;

class UILIB_API CEditWnd : public CWindowWnd {
 public:
  CEditWnd();
  void Init(CEditUI* pOwner);
  RECT CalPos();

  LPCTSTR GetWindowClassName() const override;
  LPCTSTR GetSuperClassName() const override;
  void OnFinalMessage(HWND hWnd) override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 protected:
  CEditUI* m_pOwner = nullptr;
  HBRUSH m_hBkBrush = nullptr;
  bool m_bInit = false;
};

class UILIB_API CEditUI : public CLabelUI {
  friend class CEditWnd;

 public:
  CEditUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;

  void SetEnabled(bool bEnable = true) override;
  void SetText(LPCTSTR pstrText) override;
  void SetMaxChar(UINT uMax);
  UINT GetMaxChar();
  void SetReadOnly(bool bReadOnly);
  bool IsReadOnly() const;
  void SetPasswordMode(bool bPasswordMode);
  bool IsPasswordMode() const;
  void SetPasswordChar(TCHAR cPasswordChar);
  TCHAR GetPasswordChar() const;
  void SetNumberOnly(bool bNumberOnly);
  bool IsNumberOnly() const;
  int GetWindowStyls() const;

  LPCTSTR GetNormalImage();
  void SetNormalImage(LPCTSTR pStrImage);
  LPCTSTR GetHotImage();
  void SetHotImage(LPCTSTR pStrImage);
  LPCTSTR GetFocusedImage();
  void SetFocusedImage(LPCTSTR pStrImage);
  LPCTSTR GetDisabledImage();
  void SetDisabledImage(LPCTSTR pStrImage);
  void SetNativeEditBkColor(DWORD dwBkColor);
  DWORD GetNativeEditBkColor() const;

  void SetSel(long nStartChar, long nEndChar);
  void SetSelAll();
  void SetReplaceSel(LPCTSTR lpszReplace);

  void SetPos(RECT rc) override;
  void SetVisible(bool bVisible = true) override;
  void SetInternVisible(bool bVisible = true) override;
  SIZE EstimateSize(SIZE szAvailable) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintStatusImage(HDC hDC) override;
  void PaintText(HDC hDC) override;

  // The open native edit, or null.
  HWND GetNativeWindow() const;

 protected:
  void OpenNative();

  CEditWnd* m_pWindow = nullptr;
  UINT m_uMaxChar = 255;
  bool m_bReadOnly = false;
  bool m_bPasswordMode = false;
  TCHAR m_cPasswordChar = L'*';
  UINT m_uButtonState = 0;
  CStdString m_sNormalImage;
  CStdString m_sHotImage;
  CStdString m_sFocusedImage;
  CStdString m_sDisabledImage;
  DWORD m_dwEditbkColor = 0xFFFFFFFF;
  int m_iWindowStyls = 0;
};

}  // namespace DuiLib
