#pragma once
// The family-cloud chooser: which family cloud the user works in, the list
// to pick one from when the account has several, a welcome once the family's
// details arrived, the upload button that opens the family main window, and
// the program's main menu in its title bar.

#include <memory>
#include <string>

#include "account/login_manager.h"
#include "account/user_info_manager.h"
#include "app/controller.h"
#include "app/frame_wnd.h"
#include "app/wnd_interfaces.h"
#include "kitext/list_ex.h"

class CTopMenu;
struct FamilyUIInfo;

// Feeds "familylist" with one row per family cloud of the account.
class CJsFamilyListController : public CController, public DuiLib::IListDataSource {
 public:
  explicit CJsFamilyListController(DuiLib::CPaintManagerUI* pm) : m_pm(pm) {}
  ~CJsFamilyListController() override;

  void BindList();
  void RefreshList();
  // The family at the list's selection; empty when there is none.
  std::shared_ptr<FamilyUIInfo> GetSelectedFamily();

  int GetItemCount() override;
  DuiLib::CControlUI* GetItemAt(int index) override;
  DuiLib::CControlUI* GetHeadItem() override { return nullptr; }

 private:
  DuiLib::CPaintManagerUI* m_pm;
  DuiLib::CListUIEx* m_list = nullptr;
};

// The main menu of the family windows: the user, the family and the switch
// item (shown only with two families or more).
void FillFamilyMainMenu(CTopMenu& menu);
// Runs the family menu under the window's "menubtn", modally; `slot` holds
// it meanwhile (a second call while it is open does nothing).
void ShowFamilyMenuUnderButton(void* owner, plat::HWND hwnd, DuiLib::CPaintManagerUI& pm, CTopMenu*& slot);
// Runs a main-menu command code (message 9925); false for a code outside
// the menu's table. The updater starts only when it is installed.
bool RunFamilyMenuCommand(int code);

class CSelecteFamilyWndFrame : public ISelectFamilyWnd,
                               public DuiLib::INotifyUI,
                               public CControllerManager,
                               public ILoginManagerListener,
                               public IUserListener {
 public:
  CSelecteFamilyWndFrame();
  ~CSelecteFamilyWndFrame() override;

  static constexpr plat::UINT kMsgMenuCommand = 9925;
  // The menu button's width beyond its caption.
  static constexpr int kMenuButtonExtra = 35;

  const wchar_t* GetWindowClassName() const override { return L"SelecteFamilyWndFrame"; }
  plat::UINT GetClassStyle() const override { return plat::CS_DBLCLKS; }
  plat::LRESULT HandleMessage(plat::UINT uMsg, plat::WPARAM wParam, plat::LPARAM lParam) override;
  void OnFinalMessage(plat::HWND hWnd) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void CreateWnd() override;

  virtual void OnWindowInit() {}
  virtual void SetFamilyName(const std::wstring* name);
  virtual void InitWindow();

  // 0 no usable family, 1 choose one, 2 one was chosen (details asked), 3 ready.
  void UpdateFamilyInfo(int mode) override;
  void SetUserName(const std::wstring* name);
  int Mode() const { return m_mode; }
  // The open main menu (tests); null when none is open.
  CTopMenu* OpenMenu() const { return m_menu; }
  // The user, the family and the switch item of a shown main menu.
  void FillMainMenu(CTopMenu& menu);

  void LoginComplete(void*) override {}
  void LoginFamilyComplete(void*) override { UpdateFamilyInfo(3); }
  void LoginFailed(std::shared_ptr<LoginFailedInfo>) override {}
  void Logout(void*) override {}
  void ShowFamilyList(void*) override;
  void QrCodeImageReady(void*) override {}
  void QrCodeLoginFailed(std::shared_ptr<QrCodeLoginFailedInfo>) override {}

  void UserDisplayInfoUpdated(std::shared_ptr<UserDisplayInfo> info) override;
  void HeadPortraitDownloaded() override {}

 private:
  plat::LRESULT OnCreate();
  void ShowMainMenu();
  void ChooseSelectedFamily();
  // Whether the code is one of the main menu's; runs it.
  bool RunMenuCommand(int code);

  DuiLib::CTabLayoutUI* m_switchMode = nullptr;
  CJsFamilyListController* m_listController = nullptr;
  DuiLib::CWndShadow m_shadow;
  CTopMenu* m_menu = nullptr;
  int m_mode = -1;
  std::shared_ptr<CUserLoginManager> m_login;
  std::shared_ptr<CUserInfoManager> m_userInfo;
};
