// The browser window's title bar (see main_controller.h).
#include "app/enterprise/main_controller.h"

#include <filesystem>

#include "account/sso_login.h"
#include "app/app_util.h"
#include "app/manager_holder.h"
#include "app/top_menu.h"
#include "app/wnd_manager.h"
#include "core/env.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "core/setting_manager.h"

using namespace DuiLib;
using namespace plat;

// Prefers the sign-in manager kept by the holder and falls back to the global one when the holder
// has none. The number is cast without a range check, so callers must pass an SSO_Type value.
void OpenServicePage(int ssoType) {
  const auto type = static_cast<SSO_Type>(ssoType);
  if (std::shared_ptr<CSSOLoginManager>& sso = CManagerHolder::GetInstance().GetSSOLoginManager()) sso->OpenSSOPage(type);
  else CSSOLoginManager::Get().OpenSSOPage(type);
}

CMainController::~CMainController() = default;

void CMainController::Notify(TNotifyUI& msg) {
  if (msg.sType != L"click" || !msg.pSender || !m_wnd) return;
  const CStdString name = msg.pSender->GetName();
  const HWND hwnd = m_wnd->GetHWND();
  // Closing hides the window directly. The other three buttons go through WM_SYSCOMMAND, the same
  // way as the system menu's commands.
  if (name == L"closebtn") m_wnd->ShowWindow(false, false);
  else if (name == L"minbtn") SendMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  else if (name == L"maxbtn") SendMessageW(hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  else if (name == L"restorebtn") SendMessageW(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
  else if (name == L"menubtn") ShowUserMenu();
}

void CMainController::ShowUserMenu() {
  // A set m_menu means that a menu is still open, so a second request during Popup is ignored.
  if (m_menu || !m_wnd || !CManagerHolder::GetInstance().GetUserInfoManager()) return;
  CControlUI* button = m_wnd->GetPaintManager().FindControl(L"menubtn");
  if (!button) return;
  // Disabled until Popup returns; each path after this point must enable it again.
  button->SetEnabled(false);
  const RECT rc = button->GetPos();
  POINT pt{rc.left, rc.bottom};
  ClientToScreen(m_wnd->GetHWND(), &pt);
  m_menu = new CTopMenu(CManagerHolder::GetInstance().GetUserInfoManager().get(), m_wnd->GetHWND());
  m_menu->SetParentManager(&m_wnd->GetPaintManager());
  m_menu->UseBrowserItems();
  // The chosen name is copied out before the menu is deleted. Its action runs last, with m_menu
  // cleared and the button enabled, so it may take its time or open windows.
  const std::wstring chosen = m_menu->Popup(nullptr, pt.x, pt.y).str();
  delete m_menu;
  m_menu = nullptr;
  button->SetEnabled(true);
  RunMenuItem(chosen);
}

void CMainController::RunMenuItem(const std::wstring& item) {
  CWndManager& wm = CWndManager::GetInstance();
  if (item == L"menu_open_ov_web") {
    OpenServicePage(SSO_Type_MainPage);
  } else if (item == L"menu_open_downloadpath") {
    std::shared_ptr<CSettingManager>& settings = CManagerHolder::GetInstance().GetSettingManager();
    std::shared_ptr<TransSetItem> set = settings ? settings->GetTransSetItem() : nullptr;
    if (!set || !set->downloadPath || set->downloadPath->empty()) return;
    std::error_code ec;
    const std::filesystem::path folder = ToFsPath(*set->downloadPath);
    // The existence test comes first because create_directories also returns false for a folder
    // that is already there. The error code overloads report failure through ec instead of
    // throwing, and after a logged failure the open is still tried.
    if (!std::filesystem::exists(folder, ec) && !std::filesystem::create_directories(folder, ec))
      LogError(L"download folder %ls cannot be made: %ls\n", set->downloadPath->c_str(), ErrorCodeToString(ec).c_str());
    ShellOpenFile(*set->downloadPath);
  } else if (item == L"menu_about") {
    wm.ShowAboutWnd();
  } else if (item == L"menu_upgrade") {
    StartUpdater(L"notauto_start");
  } else if (item == L"menu_setting") {
    wm.ShowSettingWnd(0);
  } else if (item == L"menu_help_ov") {
    OpenPageLink(L"help");
  } else if (item == L"menu_advicefeedback_ov") {
    OpenServicePage(SSO_Type_Feedback);
  } else if (item == L"menu_uploadlogs") {
    wm.ShowUploadLogWnd();
  } else if (item == L"menu_safe_logout") {
    wm.PostLogout();
  }
}
