#pragma once
// The main menu of the family windows, built from "Menu\mainMenu\topMenu.xml";
// it lives for one Popup, which returns the chosen item's name. The browser
// window's user menu shares the layout with items of its own.

#include <string>

#include "kitext/menu_wnd.h"
#include "platform/kit/wnd_shadow.h"

class CTopMenu : public DuiLib::CMenuWnd {
 public:
  CTopMenu(void* owner, plat::HWND parent);
  ~CTopMenu() override;

  // The browser window's items instead of the family windows' ones; call
  // before Init.
  void UseBrowserItems() { m_browserItems = true; }
  DuiLib::CStdString Init(DuiLib::CMenuElementUI* anchor, int x, int y);
  DuiLib::CStdString DoModal();
  DuiLib::CStdString Popup(DuiLib::CMenuElementUI* anchor, int x, int y);

  // The command code an owner posts itself (message 9925) for an item of
  // the menu; 0 for any other name.
  static int CommandCodeOf(const std::wstring& item);

 private:
  bool m_browserItems = false;
  std::wstring m_path = L"Menu\\mainMenu\\topMenu.xml";
  DuiLib::CWndShadow m_shadow;
};
