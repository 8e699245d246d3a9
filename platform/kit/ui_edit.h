#pragma once
// The stock edit: a painted label that opens a native "Edit" window over
// itself while it has the focus. Notifications: "textchanged" (129) after
// every change of the native text, "return" (128) on Enter. Enter (after
// "return") and Escape then go on to the window as its own key-downs, so a
// frameless window acts on them as on any Enter and Escape; the field's own
// keys (typing, arrows, Delete, Backspace, the clipboard's) stay in it.
#include <string>
#include <string_view>

#include "platform/kit/ui_controls.h"
#include "platform/kit/ui_window.h"

namespace DuiLib {

class CEditUI;

// A native "Edit" window that a kit control opens over its text while the
// text is edited. The window fills itself from a setup, reports typing once
// it is open, and answers the colour messages with a brush it keeps; what
// typing, Enter and the focus mean is the subclass's.
class UILIB_API CNativeEditWnd : public CWindowWnd {
 public:
  LPCTSTR GetSuperClassName() const override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hWnd) override;

  // The window's text as it stands.
  std::wstring GetEditText() const;
  // The field is going: the window forgets it and ends.
  void Abandon();
  // The window forgets its field.
  virtual void Detach() = 0;
  // rc cut to the height of the font's text and centred in it, when the
  // text is lower than rc.
  static RECT FitToFont(RECT rc, CPaintManagerUI* pm, int font);

 public:
  struct TSetup {
    HWND parent = nullptr;
    RECT rc{};
    DWORD style = 0;
    HFONT font = nullptr;
    UINT maxChar = 0;
    bool password = false;
    TCHAR passwordChar = L'*';
    LPCTSTR text = L"";
    bool enabled = true;
    bool readOnly = false;
  };

 protected:
  // Creates the window, gives it font, limit, password character, text,
  // margins and state, shows it without activation and gives it the focus.
  // False when no window could be made.
  bool Open(const TSetup& setup);
  // The text changed (typed, pasted or set) once the window was open.
  virtual void OnTextChanged() {}
  // The window has ended; the object is deleted right after.
  virtual void OnEditClosed() {}
  // The answer to a colour message: transparent background, the text in
  // textArgb, and a solid brush of bkArgb (made on first use).
  LRESULT ColorReply(HDC hdc, DWORD textArgb, DWORD bkArgb);
  // The window lost the keyboard: it ends soon, unless the keyboard has
  // come back by then (the window it went to gave it straight back).
  void CloseUnlessRefocused();
  // Hands a key-down to the window that hosts the field, as if that window
  // had it. The host may end the field meanwhile: the caller touches
  // nothing of this object after.
  void PassKeyToHost(WPARAM key, LPARAM lParam) const;

  HBRUSH m_hBkBrush = nullptr;
  bool m_bInit = false;
  HWND m_hHost = nullptr;
};

// The settings of a field whose text is edited in a native edit: the
// character limit, read-only, the password character, the native edit's
// background colour (0xFFFFFFFF: the system's). An open edit follows the
// changes.
class UILIB_API CNativeEditField {
 public:
  virtual ~CNativeEditField() = default;
  void SetMaxChar(UINT uMax);
  UINT GetMaxChar() const;
  void SetReadOnly(bool bReadOnly);
  bool IsReadOnly() const;
  bool IsPasswordMode() const;
  TCHAR GetPasswordChar() const;
  void SetNativeEditBkColor(DWORD dwBkColor);
  DWORD GetNativeEditBkColor() const;

 protected:
  // The open native edit, or null.
  virtual HWND GetFieldEdit() const = 0;
  // The field shows a change of its settings.
  virtual void RepaintField() = 0;
  // "readonly", "maxchar" and "nativebkcolor"; false for other names.
  bool SetFieldAttribute(std::wstring_view name, LPCTSTR value);
  // The limit, password and read-only settings of a native edit to open.
  void FillEditSetup(CNativeEditWnd::TSetup& setup) const;

  UINT m_uMaxChar = 255;
  bool m_bReadOnly = false;
  bool m_bPasswordMode = false;
  TCHAR m_cPasswordChar = L'*';
  DWORD m_dwEditbkColor = 0xFFFFFFFF;
};

class UILIB_API CEditWnd : public CNativeEditWnd {
 public:
  CEditWnd();
  void Init(CEditUI* pOwner);
  RECT CalPos();
  // CalPos, in screen coordinates when the edit pops up over a layered window.
  RECT PlacedPos();
  void Detach() override { m_pOwner = nullptr; }

  LPCTSTR GetWindowClassName() const override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 protected:
  // The codes of the "textchanged" and "killfocus" notifications.
  CEditWnd(int textChangedCode, int killFocusCode);
  void OnTextChanged() override;
  void OnEditClosed() override;
  // Enter in the field: "return" to the host. True: Enter then goes on to
  // the host window as its key-down.
  virtual bool OnReturn();

  CEditUI* m_pOwner = nullptr;
  int m_nTextChangedCode;
  int m_nKillFocusCode;
};

class UILIB_API CEditUI : public CLabelUI, public CNativeEditField {
  friend class CEditWnd;

 public:
  CEditUI();
  ~CEditUI() override;
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;

  void SetEnabled(bool bEnable = true) override;
  void SetText(LPCTSTR pstrText) override;
  void SetPasswordMode(bool bPasswordMode);
  void SetPasswordChar(TCHAR cPasswordChar);
  void SetNumberOnly(bool bNumberOnly);
  bool IsNumberOnly() const;
  int GetWindowStyls() const;

  LPCTSTR GetNormalImage() const;
  void SetNormalImage(LPCTSTR pStrImage);
  LPCTSTR GetHotImage() const;
  void SetHotImage(LPCTSTR pStrImage);
  LPCTSTR GetFocusedImage() const;
  void SetFocusedImage(LPCTSTR pStrImage);
  LPCTSTR GetDisabledImage() const;
  void SetDisabledImage(LPCTSTR pStrImage);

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
  HWND GetFieldEdit() const override;
  void RepaintField() override;
  void OpenNative();
  // The native window this edit opens (not yet created).
  virtual CEditWnd* NewNativeWindow();
  // A click on the control while the native edit is open (opened: by this
  // click): the caret goes where the click landed.
  virtual void OnNativeClick(const TEventUI& event, bool opened);
  // The colour of the native edit's text on its own background.
  virtual DWORD NativeTextColor() const;
  // The text as the closed edit shows it: one password character a
  // character in password mode.
  CStdString ShownText() const;
  // Draws a single line of text in the control less its text padding.
  void DrawFieldText(HDC hDC, LPCTSTR text, DWORD color);

  CEditWnd* m_pWindow = nullptr;
  UINT m_uButtonState = 0;
  CStdString m_sNormalImage;
  CStdString m_sHotImage;
  CStdString m_sFocusedImage;
  CStdString m_sDisabledImage;
  int m_iWindowStyls = 0;
};

}  // namespace DuiLib
