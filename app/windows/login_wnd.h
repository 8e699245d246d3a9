#pragma once
// The sign-in window: account and password (with the keep-password and
// automatic sign-in options) or a QR code, the error tip of a failed
// attempt, a ten-second lock of "Login" after a network time-out, and the
// links to the service's registration and password pages. Its controller
// talks to the sign-in manager.

#include <functional>
#include <memory>
#include <string>

#include "account/login_manager.h"
#include "app/controller.h"
#include "app/frame_wnd.h"

namespace DuiLib {
class CEditComboUI;
class COptionUI;
}  // namespace DuiLib

class CLoginWndFrame;
class CMessageBoxWnd;

class CLoginController : public CController, public ILoginManagerListener {
 public:
  explicit CLoginController(CLoginWndFrame* wnd);
  ~CLoginController() override;

  // The texts stay wide all the way, so any account or password (Chinese
  // among them) reaches the sign-in manager unchanged.
  void StartLogin(const std::wstring& account, const std::wstring& password, bool autoLogin, bool keepPassword);
  // Asks the user, then forgets the remembered account.
  void ConfirmDeleteAccount(const std::wstring& account);
  // Tests answer the question box in place of the user (null: the box runs modally).
  static std::function<int(CMessageBoxWnd&)>& BoxAnswerForTest();
  // The window's controls the deletion acts on.
  void Bind(DuiLib::CEditComboUI* combo, DuiLib::CControlUI* password, DuiLib::COptionUI* autoLogin,
            DuiLib::COptionUI* keepPassword);

  void LoginComplete(void*) override {}
  void LoginFamilyComplete(void*) override;
  void LoginFailed(std::shared_ptr<LoginFailedInfo> info) override;
  void Logout(void*) override {}
  void ShowFamilyList(void*) override;
  void QrCodeImageReady(void*) override {}
  void QrCodeLoginFailed(std::shared_ptr<QrCodeLoginFailedInfo>) override {}

 private:
  void CloseWindow();

  std::shared_ptr<CUserLoginManager> m_login;
  CLoginWndFrame* m_wnd;
  DuiLib::CEditComboUI* m_combo = nullptr;
  DuiLib::CControlUI* m_password = nullptr;
  DuiLib::COptionUI* m_autoLogin = nullptr;
  DuiLib::COptionUI* m_keepPassword = nullptr;
};

class CLoginWndFrame : public DuiLib::CWndFram, public DuiLib::INotifyUI, public CControllerManager {
 public:
  CLoginWndFrame();
  ~CLoginWndFrame() override;

  static constexpr plat::UINT_PTR kCountdownTimer = 1500;
  static constexpr plat::UINT kMsgDeleteAccount = plat::WM_USER + 1;

  const wchar_t* GetWindowClassName() const override { return L"LoginWndFrame"; }
  plat::UINT GetClassStyle() const override { return plat::CS_DBLCLKS; }
  plat::LRESULT HandleMessage(plat::UINT uMsg, plat::WPARAM wParam, plat::LPARAM lParam) override;
  void OnFinalMessage(plat::HWND hWnd) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void CreateWnd() override;

  virtual void OnWindowInit() {}
  virtual void InitWindow();

  // ok with reason 0: a new image was saved; 7: the code expired; another
  // reason: fetching failed; not ok with 0: a new code is on its way.
  void RefreshQrCodeImage(bool ok, int reason);
  // Kept until the account field first gets the focus.
  void SetLoginError(const std::wstring& text, int kind);
  void ShowLoginError(const std::wstring& text, int kind) { ShowErrorTip(text, kind, true); }
  void StartRetryCountdown(const std::wstring& text);
  void ShowErrorTip(const std::wstring& text, int kind, bool show);
  void FillSavedLogin(const std::wstring& account);
  void StartLogin();

  bool CountdownRunning() const { return m_countdown; }
  // The QR picture shown last (tests).
  const std::wstring& QrImagePath() const { return m_qrImage; }
  // The process-wide number the next QR picture gets (tests).
  static int& QrCounter();

 private:
  plat::LRESULT OnCreate();
  void CountdownStep();
  void UpdateLoginButton(DuiLib::CControlUI* sender);
  void SetLoginEnabled(bool enabled);
  std::shared_ptr<CLoginController> Controller() const;

  DuiLib::CControlUI* m_comboControl = nullptr;
  DuiLib::CEditComboUI* m_combo = nullptr;
  DuiLib::CControlUI* m_password = nullptr;
  DuiLib::COptionUI* m_autoLogin = nullptr;
  DuiLib::COptionUI* m_keepPassword = nullptr;
  DuiLib::CControlUI* m_loginBtn = nullptr;
  DuiLib::CControlUI* m_errorTips = nullptr;
  DuiLib::CControlUI* m_errorIcon = nullptr;
  DuiLib::CControlUI* m_errorBtn = nullptr;
  DuiLib::CControlUI* m_createOvBtn = nullptr;
  DuiLib::CControlUI* m_scanImage = nullptr;
  DuiLib::CControlUI* m_noNetwork = nullptr;
  DuiLib::CControlUI* m_scanInvalid = nullptr;
  DuiLib::CControlUI* m_refreshScan = nullptr;

  DuiLib::CWndShadow m_shadow;
  std::wstring m_text;  // the pending error, also the countdown's base text
  int m_errorKind = 0;
  bool m_errorPending = false;
  int m_step = 0;
  bool m_countdown = false;
  std::wstring m_qrImage;
};
