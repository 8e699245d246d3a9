#pragma once
// The modal settings window: a general page (start at login) and a network
// page (the proxy kind, server, port, user name and password; the system
// proxy shown read-only). OK stores both; Cancel, close and Escape discard.

#include <memory>

#include "app/controller.h"
#include "app/frame_wnd.h"
#include "core/setting_manager.h"

class CSettingWnd;

class CSettingContoller : public CController {
 public:
  explicit CSettingContoller(CSettingWnd* owner) : m_owner(owner) {}
  CSettingWnd* GetOwner() const { return m_owner; }

 private:
  CSettingWnd* m_owner;
};

class CSettingWnd : public DuiLib::CWndFram, public DuiLib::INotifyUI, public CControllerManager {
 public:
  CSettingWnd(int page, plat::HWND owner);
  ~CSettingWnd() override;

  void SelectPage(int page);
  // Combo index <-> stored proxy type (0, 1, 2, 4, 8).
  static int ProxyTypeOfIndex(int index);
  static int IndexOfProxyType(int type);
  // Leading decimal digits after blanks and a sign, as atoi reads them; 0 for none.
  static int ParsePort(const std::wstring& text);

  void CreateWnd() override;
  const wchar_t* GetWindowClassName() const override { return L"SettingWnd"; }
  plat::UINT GetClassStyle() const override { return plat::CS_DBLCLKS; }
  plat::LRESULT HandleMessage(plat::UINT uMsg, plat::WPARAM wParam, plat::LPARAM lParam) override;
  void OnFinalMessage(plat::HWND hWnd) override;
  void Notify(DuiLib::TNotifyUI& msg) override;

 private:
  void OnWindowInit();
  void OnProxyKindSelected(int index);
  void Save();
  void EnableProxyFields(bool enable);
  void Activate(const wchar_t* name);
  bool HaveProxyFields() const { return m_server && m_port && m_user && m_password; }

  std::shared_ptr<CSettingManager> m_settings;
  int m_page;
  bool m_initializing = false;
  DuiLib::COptionUI* m_normalTab = nullptr;
  DuiLib::COptionUI* m_netTab = nullptr;
  DuiLib::CTabLayoutUI* m_switch = nullptr;
  DuiLib::COptionUI* m_autoStart = nullptr;
  DuiLib::CComboUI* m_proxyKind = nullptr;
  DuiLib::CControlUI* m_server = nullptr;
  DuiLib::CControlUI* m_port = nullptr;
  DuiLib::CControlUI* m_user = nullptr;
  DuiLib::CControlUI* m_password = nullptr;
  DuiLib::CControlUI* m_labels[4] = {};
  DuiLib::CControlUI* m_transfer[6] = {};
  DuiLib::CWndShadow m_shadow;
};
