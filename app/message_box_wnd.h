#pragma once
// The program's own message box: a text, one of four button rows, and a
// result (1 OK or Enter, 2 Cancel, close or Escape, -1 closed otherwise).
// The caller makes it on the heap, runs DoModal and deletes it.

#include "app/frame_wnd.h"

class CMessageBoxWnd : public DuiLib::CWndFram, public DuiLib::INotifyUI {
 public:
  CMessageBoxWnd(plat::HWND owner, const wchar_t* title, const wchar_t* message, int unused, int buttonKind);
  ~CMessageBoxWnd() override;

  int DoModal();
  int Result() const { return m_result; }
  // The page of "message_btn_page" a button kind shows.
  static int PageOfKind(int buttonKind);

  const wchar_t* GetWindowClassName() const override { return L"MessageBoxWnd"; }
  plat::UINT GetClassStyle() const override { return plat::CS_DBLCLKS; }
  plat::LRESULT HandleMessage(plat::UINT uMsg, plat::WPARAM wParam, plat::LPARAM lParam) override;
  void OnFinalMessage(plat::HWND hWnd) override;
  void Notify(DuiLib::TNotifyUI& msg) override;

 private:
  DuiLib::CStdString m_title;
  DuiLib::CStdString m_message;
  int m_buttonKind;
  int m_result = -1;
  DuiLib::CControlUI* m_info = nullptr;
  DuiLib::CTabLayoutUI* m_buttonPage = nullptr;
  DuiLib::CWndShadow m_shadow;
};
