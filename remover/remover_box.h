#pragma once
// The uninstaller's own message box, drawn from "MessageBoxWnd.xml" of its
// skin archive: a title, a message and "okbtn". Result: -1 while open (and
// after "closebtn"), 1 after "okbtn" or Enter, 2 after Escape. The Yes/No
// form (for the restart question) also shows "nobtn", which gives 2, and
// takes Enter as its default answer No.
#include <string>

#include "kitext/wnd_fram.h"
#include "platform/kit/UIlib.h"
#include "platform/kit/wnd_shadow.h"

namespace remover {

// Builds a layout into a frameless window as the uninstaller's windows do;
// false (with the builder's reason logged) when the layout cannot be used.
bool BuildRemoverLayout(plat::HWND hwnd, DuiLib::CPaintManagerUI& pm, const wchar_t* layout,
                        DuiLib::INotifyUI* notifier);
// The drop shadow of the uninstaller's windows (7, 20, 70, (0, 5), black).
void CreateRemoverShadow(plat::HWND hwnd, DuiLib::CWndShadow& shadow);

}  // namespace remover

class CMessageBoxWnd : public DuiLib::CWndFram, public DuiLib::INotifyUI {
 public:
  CMessageBoxWnd(plat::HWND parent, const std::wstring& title, const std::wstring& message, bool yesNo = false);
  ~CMessageBoxWnd() override;

  DuiLib::LPCTSTR GetWindowClassName() const override { return L"MessageBoxWnd"; }
  plat::UINT GetClassStyle() const override { return plat::CS_DBLCLKS; }
  plat::LRESULT HandleMessage(plat::UINT uMsg, plat::WPARAM wParam, plat::LPARAM lParam) override;
  void OnFinalMessage(plat::HWND hWnd) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  virtual void OnWindowInit() {}
  virtual void InitWindow();

  // Shows the box modally until it closes; its result.
  int DoModal();
  int Result() const { return m_result; }

 private:
  void End(int result);

  std::wstring m_title;
  std::wstring m_message;
  bool m_yesNo = false;
  int m_result = -1;
  DuiLib::CControlUI* m_info = nullptr;
  DuiLib::CWndShadow m_shadow;
};

// While it lives, MessageBoxW questions of the uninstaller are asked in its
// own box (Yes/No questions in the Yes/No form).
class CRemoverBoxHandler {
 public:
  CRemoverBoxHandler();
  ~CRemoverBoxHandler();
  CRemoverBoxHandler(const CRemoverBoxHandler&) = delete;
  CRemoverBoxHandler& operator=(const CRemoverBoxHandler&) = delete;
};
