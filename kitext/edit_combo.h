#pragma once
// The editable combo: a combo whose face is a text field. A native edit
// (a superclass of "Edit") is opened over the field when it is clicked or
// when the host asks for it and reports typing back; without one the combo
// paints its text, or its tip text while empty. Read-only, password,
// digits-only and a character limit; Enter sends "return" (128) and freezes
// the hover effects until the host clears the key state. Typing sends
// "textchanged" (129).
#include "kitext/combo_ex.h"
#include "platform/kit/ui_edit.h"

namespace DuiLib {

class CEditComboUI;

class UILIB_API CComboEditWnd : public CNativeEditWnd {
 public:
  // keepOpen: the edit stays when it loses the window focus (it closes when
  // the combo loses the kit's focus); otherwise it closes with the focus.
  explicit CComboEditWnd(bool keepOpen);
  void Init(CEditComboUI* pOwner);
  LPCTSTR GetWindowClassName() const override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  bool IsKeepOpen() const { return m_bKeepOpen; }
  void Detach() override { m_pOwner = nullptr; }

 protected:
  void OnTextChanged() override;
  void OnEditClosed() override;
  // Sets the edit's text without reporting it as typing.
  void SetTextQuietly(const std::wstring& text);

  CEditComboUI* m_pOwner = nullptr;
  bool m_bTracking = true;
  bool m_bKeepOpen = false;
  bool m_bQuiet = false;
};

// XML tag "EditComboUI".
class UILIB_API CEditComboUI : public CComboExBase, public CNativeEditField {
  friend class CComboEditWnd;

 public:
  CEditComboUI();
  ~CEditComboUI() override;
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;

  // The field's text (the control's own).
  CStdString GetText() const override;
  void SetText(LPCTSTR pstrText) override;
  // The selected item's text.
  CStdString GetSelText() const;
  void SetEditFocus();
  void SetKeyState(bool b);
  bool GetKeyState() const { return m_bKeyState; }
  HWND GetEditWindow() const;

  void SetDefaultText(LPCTSTR text);
  LPCTSTR GetDefaultText() const;
  void SetDefaultTextColor(DWORD c) { m_dwTipColor = c; }
  void SetDefaultTextFont(int f) { m_iTipFont = f; }
  void SetEditHotImage(LPCTSTR p);
  LPCTSTR GetEditHotImage() const;
  void SetEditFocusedImage(LPCTSTR p);
  LPCTSTR GetEditFocusedImage() const;
  void SetEditOffSet(RECT rc);
  RECT GetEditRect() const;
  bool IsEditHot() const { return m_bEditHot; }

  // An open edit keeps its style.
  void SetPasswordMode(bool b);
  void SetPasswordChar(TCHAR c);
  void SetNumberOnly(bool b);
  bool IsNumberOnly() const;

  bool ClickItem(int index, bool flag) override;
  bool RemoveAt(int iIndex) override;

  void SetPos(RECT rc) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintStatusImage(HDC hDC) override;
  void PaintText(HDC hDC) override;
  void DoPostPaint(HDC hDC, const RECT& rcPaint) override;

 protected:
  HWND GetFieldEdit() const override;
  void RepaintField() override;
  void OpenEdit(bool keepOpen);
  void SelectEditText(bool all);

  CComboEditWnd* m_pEditWnd = nullptr;
  bool m_bNumberOnly = false;
  RECT m_rcEditOffset{};
  RECT m_rcEdit{};
  CStdString m_sTipText;
  DWORD m_dwTipColor = 0;
  int m_iTipFont = -1;
  bool m_bEditHot = false;
  CStdString m_sEditHotImage;
  CStdString m_sEditFocusedImage;
  bool m_bKeyState = false;
};

}  // namespace DuiLib
