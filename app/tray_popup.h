#pragma once
// The small pop-ups beside the notification icon: the balloon (title, text
// and an icon by kind; a click on it is the balloon's click) and the
// tooltip. Installed as the notification area's presenter by the program.

#include "app/frame_wnd.h"
#include "platform/win/tray.h"

class CTrayPopupWnd : public DuiLib::CWndFram {
 public:
  // balloon: the balloon's layout (else the tooltip's).
  explicit CTrayPopupWnd(bool balloon);
  ~CTrayPopupWnd() override;

  void ShowBalloon(const plat::TrayBalloon& balloon, const plat::RECT& icon);
  void ShowTooltip(const std::wstring& text, const plat::RECT& icon);
  void Hide();
  DuiLib::CControlUI* Find(const wchar_t* name) { return m_pm.FindControl(name); }

  const wchar_t* GetWindowClassName() const override { return m_balloon ? L"TrayBalloonWnd" : L"TrayTooltipWnd"; }
  plat::LRESULT HandleMessage(plat::UINT uMsg, plat::WPARAM wParam, plat::LPARAM lParam) override;

 private:
  // Puts the window above the icon (below it when there is no room, in the
  // work area's corner without an icon).
  void PlaceBeside(const plat::RECT& icon);

  bool m_balloon;
};

// Makes the pop-ups the notification area's presenter; Uninstall destroys them.
void InstallTrayPresenter();
void UninstallTrayPresenter();
// The pop-ups while they exist (tests look at them).
CTrayPopupWnd* GetTrayBalloonWnd();
CTrayPopupWnd* GetTrayTooltipWnd();
