#pragma once
// A single-line text field that shows a grey tip text while empty: the
// kit's edit (a painted label that opens a native edit over itself while it
// has the focus) whose native edit can use colours of its own and turns
// Enter into the frameless window's Enter hot key (Escape goes on to the
// window as from the stock edit), and where a click selects the whole text. Notifications (code 0): "textchanged" after every
// change of the native text, "killfocus" when the native edit loses the focus.
#include "platform/kit/ui_edit.h"

namespace DuiLib {

class CEditUIEx;

class UILIB_API CEditWndEx : public CEditWnd {
 public:
  CEditWndEx();

 protected:
  // The host's Enter hot key, and no more.
  bool OnReturn() override;
};

// XML tag "EditEx".
class UILIB_API CEditUIEx : public CEditUI {
 public:
  CEditUIEx();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  void SetTipValue(LPCTSTR text);
  LPCTSTR GetTipValue() const;
  void SetTipValueColor(LPCTSTR colour);
  DWORD GetTipValueColor() const;
  void SetNativeEditTextColor(LPCTSTR colour);
  DWORD GetNativeEditTextColor() const;

  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintText(HDC hDC) override;

 protected:
  CEditWnd* NewNativeWindow() override;
  // The whole text is selected; a click that opened the edit outside the
  // control leaves the caret.
  void OnNativeClick(const TEventUI& event, bool opened) override;
  DWORD NativeTextColor() const override;
  void SelectAll();

  CStdString m_sTipValue;
  DWORD m_dwTipValueColor = 0xFFBAC0C5;
  DWORD m_dwEditTextColor = 0;
};

}  // namespace DuiLib
