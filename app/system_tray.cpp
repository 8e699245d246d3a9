// The notification icon, its states and its menu (see system_tray.h).
#include "app/system_tray.h"

#include <algorithm>
#include <cwchar>

#include "account/user_info_manager.h"
#include "app/frame_wnd.h"
#include "platform/kit/gdi.h"

using namespace plat;

namespace {

// Turns login, connection and transfer states into the notification icon's picture and tooltip,
// and passes the icon's mouse events on to the program. States enter through CTrayStateTracker,
// which picks a kind for CTrayStatus; that chooses the icon and text and hands them to the
// attached CSystemTray, which calls the shell. Events come back as a callback message to the
// tray's window and are posted to the target window. Attach must come before the tracker's Init,
// since SetState does nothing without a tray.
void CopyField(WCHAR* field, size_t size, const std::wstring& text) {
  // One place is kept for the terminator: with size 64, a text of 70 characters is cut to 63. A
  // size of 0 would wrap around, so size must be at least 1.
  const size_t n = std::min(text.size(), size - 1);
  std::copy_n(text.data(), n, field);
  field[n] = 0;
}

}  // namespace

// ---- Where the icon is.

CTrayIconPosition::CTrayIconPosition() = default;
CTrayIconPosition::~CTrayIconPosition() = default;

void CTrayIconPosition::SetIcon(HWND hwnd, UINT id) {
  m_hwnd = hwnd;
  m_id = id;
}

bool CTrayIconPosition::GetIconRect(RECT* rect) {
  if (!rect) return false;
  NOTIFYICONIDENTIFIER nii;
  nii.hWnd = m_hwnd;
  nii.uID = m_id;
  if (Shell_NotifyIconGetRect(&nii, rect) == S_OK) return true;
  // No toolbar of another process to read here: the notification area itself.
  HWND notify = nullptr;
  if (HWND bar = FindWindowW(L"Shell_TrayWnd", nullptr)) notify = FindWindowExW(bar, nullptr, L"TrayNotifyWnd", nullptr);
  // False although the call worked: the rectangle is the whole area's, not the icon's.
  if (notify && GetWindowRect(notify, rect)) return false;
  // On a 1920 by 1080 screen this gives 1880, 1060, 1920, 1080.
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  *rect = RECT{w - 40, h - 20, w, h};
  return false;
}

// ---- The icon's window.

CSystemTray::CSystemTray() = default;

CSystemTray::~CSystemTray() {
  // The hover timer stops before the position it reads is deleted, and the icon is removed while
  // the window it may be registered with still exists.
  if (m_hWnd) plat::KillTimer(m_hWnd, kTrayHoverTimer);
  delete m_position;
  m_position = nullptr;
  RemoveIcon();
  if (m_hWnd && plat::IsWindow(m_hWnd)) DestroyWindow();
}

bool CSystemTray::Create(HWND target, UINT callbackMessage, const wchar_t* tooltip, HICON icon, UINT id) {
  if (!m_hWnd) CWndBase::Create(nullptr, L"", WS_POPUP, RECT{10, 0, 10, 0}, nullptr, nullptr);
  m_nid = NOTIFYICONDATAW();
  // Without a target the tray's own window receives the callback, which is what lets
  // ProcessWindowMessage see the events.
  m_nid.hWnd = target ? target : m_hWnd;
  m_nid.uID = id;
  m_nid.uCallbackMessage = callbackMessage;
  m_nid.hIcon = icon;
  CopyField(m_nid.szTip, 128, tooltip ? tooltip : L"");
  m_nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  m_added = Shell_NotifyIconW(NIM_ADD, &m_nid) != FALSE;
  m_mainIcon = icon;
  if (!m_position) {
    m_position = new CTrayIconPosition();
    m_position->SetIcon(m_hWnd, id);
  }
  return m_added;
}

void CSystemTray::SetIcon(HICON icon) {
  m_nid.hIcon = icon;
  // Only the flagged field is taken over by the shell, so changing the icon leaves the tooltip as
  // it is.
  m_nid.uFlags = NIF_ICON;
  Shell_NotifyIconW(NIM_MODIFY, &m_nid);
}

void CSystemTray::SetTooltip(const wchar_t* text) {
  CopyField(m_nid.szTip, 128, text ? text : L"");
  m_nid.uFlags = NIF_TIP;
  Shell_NotifyIconW(NIM_MODIFY, &m_nid);
}

bool CSystemTray::ShowBalloon(const wchar_t* title, const wchar_t* text, DWORD infoFlags, UINT timeoutMs) {
  const std::wstring t = title ? title : L"";
  const std::wstring x = text ? text : L"";
  // Too long a text is refused, not cut as a tooltip is; the limits are the field sizes 64 and 256
  // less the terminator.
  if (t.size() > 63 || x.size() > 255) return false;
  CopyField(m_nid.szInfoTitle, 64, t);
  CopyField(m_nid.szInfo, 256, x);
  m_nid.dwInfoFlags = infoFlags;
  m_nid.uTimeout = timeoutMs;
  m_nid.uFlags = NIF_INFO;
  return Shell_NotifyIconW(NIM_MODIFY, &m_nid) != FALSE;
}

void CSystemTray::RemoveIcon() {
  // Makes a second removal harmless, so the destructor can call this after an explicit one.
  if (!m_added) return;
  NOTIFYICONDATAW nid;
  nid.hWnd = m_nid.hWnd;
  nid.uID = m_nid.uID;
  Shell_NotifyIconW(NIM_DELETE, &nid);
  m_added = false;
}

bool CSystemTray::GetIconAnchor(POINT* point) {
  if (!m_position || !point) return false;
  RECT rc{};
  // The result can be ignored because the fallback fills the rectangle too. The anchor is the
  // middle of its top edge: 1880 to 1920 gives x = 1900.
  m_position->GetIconRect(&rc);
  point->x = (rc.left + rc.right) / 2;
  point->y = rc.top;
  return true;
}

BOOL CSystemTray::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                       DWORD mapId) {
  // The test for a non-zero callback message keeps WM_NULL, which is 0 and is posted to this
  // window below, from passing as a tray event when none is set.
  if (mapId == 0 && m_nid.uCallbackMessage && msg == m_nid.uCallbackMessage) {
    OnTrayNotification(wParam, lParam);
    result = 0;
    return TRUE;
  }
  return CWndBase::ProcessWindowMessage(hwnd, msg, wParam, lParam, result, mapId);
}

LRESULT CSystemTray::OnTrayNotification(WPARAM wParam, LPARAM lParam) {
  if (wParam != m_nid.uID) return 0;
  // The first move over the icon starts a 100 ms poll; m_tracking keeps further moves from
  // starting it again.
  if (lParam == WM_MOUSEMOVE && !m_tracking) {
    m_tracking = true;
    plat::SetTimer(m_hWnd, kTrayHoverTimer, 100, nullptr);
  }
  if (plat::IsWindow(m_target)) {
    // A click brings the tray's window to the foreground first, so that a popup menu opened in
    // answer is dismissed by a click elsewhere.
    if (lParam == WM_RBUTTONUP || lParam == WM_LBUTTONUP) plat::SetForegroundWindow(m_hWnd);
    PostMessageW(m_target, m_nid.uCallbackMessage, wParam, lParam);
    // A menu opened in answer closes properly.
    PostMessageW(m_hWnd, WM_NULL, 0, 0);
  }
  return 1;
}

void CSystemTray::OnTimer(UINT_PTR id) {
  if (id != kTrayHoverTimer) return;
  RECT rc{};
  if (m_position) m_position->GetIconRect(&rc);
  POINT pt{};
  plat::GetCursorPos(&pt);
  // Right and bottom edges are outside: for 1880 to 1920, x = 1919 still counts as over the icon
  // and 1920 does not.
  if (pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom) {
    m_hoverRect = rc;
    return;
  }
  plat::KillTimer(m_hWnd, kTrayHoverTimer);
  // Cleared before the notification goes out, so the next mouse move starts a new poll.
  m_tracking = false;
  m_hoverRect = RECT{};
  OnTrayNotification(m_nid.uID, kTrayPointerLeft);
}

// ---- Icon and tooltip per state.

CTrayStatus& CTrayStatus::GetInstance() {
  static CTrayStatus status;
  return status;
}

void CTrayStatus::Attach(CSystemTray* tray, HWND target) {
  // The tray is borrowed, not owned: it must stay alive until Reset or another Attach replaces it.
  m_tray = tray;
  m_target = target;
  m_frame = 0;
  m_enabled = true;
}

void CTrayStatus::Reset() {
  m_tray = nullptr;
  m_target = nullptr;
  m_frame = 0;
  m_enabled = true;
  m_iconId = 0;
}

void CTrayStatus::ShowIcon(int resource) {
  // The id is noted even when no tray is attached or the id has no slot.
  m_iconId = resource;
  // Loaded once each, kept for the life of the process.
  static HICON icons[8] = {};
  // Maps 133 to slot 0 and 139 to slot 6.
  const int slot = resource - 133;
  if (slot < 0 || slot >= 8) return;
  if (!icons[slot]) icons[slot] = DuiLib::LoadIconById(static_cast<unsigned>(resource));
  if (m_tray) m_tray->SetIcon(icons[slot]);
}

void CTrayStatus::SetTooltip(const std::wstring& text) {
  if (m_tray) m_tray->SetTooltip(text.c_str());
}

// Kinds 1 to 3 are dropped while disabled; 0 and 4 pass regardless, so a failed connection can
// still be shown.
void CTrayStatus::SetState(int kind, const std::wstring& text) {
  if (!m_tray) return;
  switch (kind) {
    case 0: {
      m_iconId = 134;
      HICON icon = DuiLib::LoadIconById(134);
      m_tray->Create(nullptr, kTrayCallbackMessage, L"", icon, kTrayIconId);
      // Create was given no target, so events reach the tray's own window first; this is where it
      // then forwards them.
      m_tray->SetTargetWnd(m_target);
      ShowIcon(134);
      break;
    }
    case 1:
      if (!m_enabled) break;
      ShowIcon(135);
      SetTooltip(text);
      break;
    case 2: {
      if (!m_enabled) break;
      static const int frames[4] = {136, 137, 138, 139};
      ShowIcon(frames[m_frame]);
      // Each call moves one frame, 136 to 139 and back to 136, so the caller's pace sets the
      // animation speed.
      m_frame = (m_frame + 1) % 4;
      SetTooltip(L"正在传输");
      break;
    }
    case 3:
      if (!m_enabled) break;
      ShowIcon(133);
      SetTooltip(L"传输出错");
      break;
    case 4:
      ShowIcon(134);
      SetTooltip(text);
      break;
    default:
      break;
  }
}

// ---- Tray state tracking.

CTrayStateTracker& CTrayStateTracker::GetInstance() {
  static CTrayStateTracker tracker;
  return tracker;
}

void CTrayStateTracker::Init() {
  CTrayStatus::GetInstance().SetState(0, std::wstring());
  EnableTransfer();
}

void CTrayStateTracker::EnableTransfer() {
  m_connected = true;
  CTrayStatus::GetInstance().SetEnabled(true);
}

void CTrayStateTracker::OnConnectionChanged(bool connected) {
  // Must come before SetState: kind 1 would be dropped while the status is still disabled.
  CTrayStatus::GetInstance().SetEnabled(connected);
  m_connected = connected;
  if (connected) CTrayStatus::GetInstance().SetState(1, L"与服务器连接成功");
  else CTrayStatus::GetInstance().SetState(4, L"与服务器连接失败");
}

void CTrayStateTracker::SetTransferState(int state) {
  // Transfer states are ignored while disconnected, so they cannot cover the connection failure
  // text.
  if (!m_connected) return;
  if (state == 0) CTrayStatus::GetInstance().SetState(1, std::wstring());
  else if (state == 1) CTrayStatus::GetInstance().SetState(2, std::wstring());
  else if (state == 2) CTrayStatus::GetInstance().SetState(3, std::wstring());
}

// Skips the m_connected check and relies on SetState's own gate; with kind 2 each call steps the
// animation.
void CTrayStateTracker::Tick(int kind) { CTrayStatus::GetInstance().SetState(kind, std::wstring()); }

void CTrayStateTracker::OnLoginState(int state, int previous) {
  CTrayStatus& status = CTrayStatus::GetInstance();
  switch (state) {
    case 3: status.SetState(4, L"正在注销，请稍后"); break;
    case 1: status.SetState(4, L"正在登录及初始化用户信息"); break;
    case 0:
    case 4:
    case 5: status.SetState(4, L"未登录"); break;
    case 2:
      // A repeated report of the signed-in state leaves the present icon and tooltip alone.
      if (previous != 2) status.SetState(1, L"登录成功");
      break;
    default: break;
  }
}

// ---- The menu.

CTrayMenu::CTrayMenu(IUser* user, HWND owner) : CMenuWnd(owner), m_user(user) {}

const wchar_t* CTrayMenu::LayoutOf(int loginState) {
  return loginState == 2 ? L"Menu\\trayMenu\\loginedmenu.xml" : L"Menu\\trayMenu\\startmenu.xml";
}

void CTrayMenu::Init(DuiLib::CMenuElementUI* element, int x, int y) {
  if (!m_user) return;
  const int state = static_cast<int>(m_user->GetLoginState());
  CMenuWnd::Init(element, LayoutOf(state), L"xml", POINT{x, y});
  // Amounts to state 1, signing in: the start layout is used with its login and settings items and
  // two lines hidden.
  if (state != 2 && state == 1) {
    for (const wchar_t* name : {L"menu_login", L"line1", L"menu_setting", L"line2"}) SetItemVisible(name, false);
  }
  // Comes after the hiding, so that the menu is sized for the items left.
  ResizeMenu();
  if (GetHWND()) CreateFrameShadow(GetHWND(), m_shadow);
}

void CTrayMenu::Show() {
  if (m_user && GetHWND()) ShowWindow(true, true);
}
