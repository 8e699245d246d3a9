#pragma once
// The program's notification icon: the hidden window that owns it and
// forwards its events to the main dialog (CSystemTray), where the icon is
// on screen (CTrayIconPosition), which icon and tooltip each state shows
// (CTrayStatus, with a four-frame transfer animation), the tracker that
// turns login, connection and transfer states into tray states
// (CTrayStateTracker), and the right-click menu (CTrayMenu).

#include <string>

#include "app/wnd_base.h"
#include "kitext/menu_wnd.h"
#include "platform/kit/wnd_shadow.h"
#include "platform/win/tray.h"

class IUser;

constexpr plat::UINT kTrayCallbackMessage = 2254;
constexpr plat::UINT kTrayIconId = 12345;
constexpr plat::UINT kTrayPointerLeft = 675;
constexpr plat::UINT_PTR kTrayHoverTimer = 2001;

class CTrayIconPosition {
 public:
  CTrayIconPosition();
  virtual ~CTrayIconPosition();
  void SetIcon(plat::HWND hwnd, plat::UINT id);
  // The icon's screen rectangle (true); else the notification area's (or
  // the 40 by 20 pixels at the bottom-right corner) and false.
  bool GetIconRect(plat::RECT* rect);

 private:
  plat::HWND m_hwnd = nullptr;
  plat::UINT m_id = 0;
};

class CSystemTray : public CWndBase {
 public:
  CSystemTray();
  ~CSystemTray() override;

  plat::BOOL ProcessWindowMessage(plat::HWND hwnd, plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam,
                                  plat::LRESULT& result, plat::DWORD mapId) override;
  void OnTimer(plat::UINT_PTR id) override;
  virtual plat::LRESULT OnTrayNotification(plat::WPARAM wParam, plat::LPARAM lParam);

  bool Create(plat::HWND target, plat::UINT callbackMessage, const wchar_t* tooltip, plat::HICON icon, plat::UINT id);
  void SetTargetWnd(plat::HWND target) { m_target = target; }
  plat::HWND GetTargetWnd() const { return m_target; }
  void SetIcon(plat::HICON icon);
  void SetTooltip(const wchar_t* text);
  bool ShowBalloon(const wchar_t* title, const wchar_t* text, plat::DWORD infoFlags, plat::UINT timeoutMs);
  void RemoveIcon();
  bool GetIconAnchor(plat::POINT* point);
  bool IsIconAdded() const { return m_added; }
  plat::UINT IconId() const { return m_nid.uID; }

 private:
  plat::NOTIFYICONDATAW m_nid;
  bool m_added = false;
  plat::HICON m_mainIcon = nullptr;
  plat::HWND m_target = nullptr;
  bool m_tracking = false;
  plat::RECT m_hoverRect{};
  CTrayIconPosition* m_position = nullptr;
};

class CTrayStatus {
 public:
  static CTrayStatus& GetInstance();
  void Attach(CSystemTray* tray, plat::HWND target);
  void SetEnabled(bool enabled) { m_enabled = enabled; }
  bool IsEnabled() const { return m_enabled; }
  // 0 create, 1 signed in and idle, 2 transferring (next frame), 3 error,
  // 4 status text.
  void SetState(int kind, const std::wstring& text);
  void SetTooltip(const std::wstring& text);
  // The icon resource shown last (133-139) and the frame index.
  int CurrentIconId() const { return m_iconId; }
  int FrameIndex() const { return m_frame; }
  CSystemTray* GetTray() const { return m_tray; }
  // Tests: forget the tray.
  void Reset();

 private:
  CTrayStatus() = default;
  void ShowIcon(int resource);

  CSystemTray* m_tray = nullptr;
  plat::HWND m_target = nullptr;
  int m_frame = 0;
  bool m_enabled = true;
  int m_iconId = 0;
};

class CTrayStateTracker {
 public:
  static CTrayStateTracker& GetInstance();
  void Init();
  void EnableTransfer();
  void OnConnectionChanged(bool connected);
  // 0 idle, 1 transferring, 2 error.
  void SetTransferState(int state);
  void Tick(int kind);
  void OnLoginState(int state, int previous);
  bool IsConnected() const { return m_connected; }

 private:
  CTrayStateTracker() = default;
  bool m_connected = false;
};

class CTrayMenu : public DuiLib::CMenuWnd {
 public:
  CTrayMenu(IUser* user, plat::HWND owner);
  void Init(DuiLib::CMenuElementUI* element, int x, int y);
  void Show();
  // The layout for a login state.
  static const wchar_t* LayoutOf(int loginState);

 private:
  IUser* m_user;
  DuiLib::CWndShadow m_shadow;
  std::wstring m_signedInLayout = L"Menu\\trayMenu\\loginedmenu.xml";
  std::wstring m_startLayout = L"Menu\\trayMenu\\startmenu.xml";
};
