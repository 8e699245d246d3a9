#pragma once
// The browser window's title bar: close (hides), minimise, maximise and
// restore, and the user menu with its actions.

#include <string>

#include "app/controller.h"
#include "platform/kit/UIlib.h"

class IBrowserWnd;
class CTopMenu;

class CMainController : public CController {
 public:
  explicit CMainController(IBrowserWnd* wnd) : m_wnd(wnd) {}
  ~CMainController() override;
  CMainController(const CMainController&) = delete;
  CMainController& operator=(const CMainController&) = delete;

  void init() override {}
  // Every notification of the window; acts on clicks only.
  void Notify(DuiLib::TNotifyUI& msg);
  // Opens the user menu under "menubtn" and acts on the item chosen.
  void ShowUserMenu();
  // The action of a user-menu item; nothing for an empty or unknown name.
  void RunMenuItem(const std::wstring& item);
  CTopMenu* OpenMenu() const { return m_menu; }

 private:
  IBrowserWnd* m_wnd;
  CTopMenu* m_menu = nullptr;
};

// The service's web page of a kind, through the sign-in holder's manager.
void OpenServicePage(int ssoType);
