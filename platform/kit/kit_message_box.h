#pragma once
// MessageBoxW as a small modal kit window: the caption, an icon by the
// MB_ICON* bits, the text and the buttons of the MB_* kind (the default
// button by MB_DEFBUTTON*). Enter presses the default button; Esc and the
// close button answer IDCANCEL when the box has Cancel, else IDOK for an
// OK-only box and IDNO for Yes/No. On the X11 back end MessageBoxW asks
// through it when no handler and no queued answer decide.

#include <functional>
#include <string>
#include <vector>

#include "platform/kit/ui_manager.h"
#include "platform/kit/ui_window.h"

namespace DuiLib {

// The hit test of a frameless kit box: the layout's caption strip drags
// the window, except over its buttons.
LRESULT CaptionHitTest(HWND hwnd, CPaintManagerUI& pm, LPARAM lParam);

class UILIB_API CKitMessageBox : public CWindowWnd, public INotifyUI {
 public:
  CKitMessageBox(std::wstring text, std::wstring caption, UINT type);
  ~CKitMessageBox() override;

  // Creates the box centred over the owner (else the work area) and shows
  // it; null when the window cannot be made.
  HWND Open(HWND owner);
  // Open, then a modal loop until a button answers; the answer (the
  // kind's cancelling answer when the box could not be shown).
  int DoModal(HWND owner);
  // Answers as pressing the button with this id would.
  void Press(int id);
  // The ids of the buttons, left to right, and the default one.
  const std::vector<int>& Buttons() const { return m_buttons; }
  int DefaultButton() const;
  int CancelAnswer() const;
  CPaintManagerUI& GetPaintManager() { return m_pm; }

  // Test seam: runs (posted) once a modal box is up.
  static std::function<void(CKitMessageBox&)>& OnShownForTest();

  void Notify(TNotifyUI& msg) override;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"LumoraMessageBox"; }
  UINT GetClassStyle() const override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  std::wstring Layout() const;

  std::wstring m_text;
  std::wstring m_caption;
  UINT m_type;
  std::vector<int> m_buttons;
  CPaintManagerUI m_pm;
  bool m_answered = false;
};

}  // namespace DuiLib
