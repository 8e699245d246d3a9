#pragma once
// Stand-ins for the main windows until they are built: small kit windows
// that honour what the shell asks of them. The sign-in window signs in by
// password; the family chooser enters the current family (or the one
// clicked); the family main window shows the family, the transfer count and
// the speeds; the tray-side pop-ups show their texts. The family windows
// turn their top menu's items into command codes posted to themselves
// (message 9925) and carry them out.

#include <memory>
#include <string>

#include "account/login_manager.h"
#include "app/frame_wnd.h"
#include "app/windows/list_view_controller.h"

// The common frame of the stand-ins.
class CStandInWnd : public DuiLib::CWndFram, public DuiLib::INotifyUI {
 public:
  CStandInWnd(const wchar_t* layout, const wchar_t* className);
  ~CStandInWnd() override;

  const wchar_t* GetWindowClassName() const override { return m_className; }
  plat::UINT GetClassStyle() const override { return plat::CS_DBLCLKS; }
  plat::LRESULT HandleMessage(plat::UINT uMsg, plat::WPARAM wParam, plat::LPARAM lParam) override;
  void OnFinalMessage(plat::HWND hWnd) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  DuiLib::CControlUI* Find(const wchar_t* name) { return m_pm.FindControl(name); }

 protected:
  virtual void OnCreated() {}
  virtual void OnNotify(DuiLib::TNotifyUI&) {}
  // Whether the window answers the top menu's codes (message 9925).
  virtual bool HasTopMenu() const { return false; }
  void SetText(const wchar_t* name, const std::wstring& text);

  const wchar_t* m_layout;
  const wchar_t* m_className;
  DuiLib::CWndShadow m_shadow;
};

// Carries out a family window's top-menu command.
void RunFamilyMenuCommand(int code);

class CLoginWndFrame : public CStandInWnd {
 public:
  CLoginWndFrame();
  // The error of a failed sign-in (its tip kind and text).
  void SetLoginError(int kind, const std::wstring& text);
  // The QR-code state: image ready, or the reason of the last failure.
  void SetQrCodeState(int ready, int reason);

 protected:
  void OnCreated() override;
  void OnNotify(DuiLib::TNotifyUI& msg) override;

 private:
  void SignIn();
};

class CSelecteFamilyWndFrame : public CStandInWnd, public ILoginManagerListener {
 public:
  CSelecteFamilyWndFrame();
  ~CSelecteFamilyWndFrame() override;
  // 0: no usable family, 1: every family was left, 2: the current one is entered.
  void UpdateFamilyInfo(int mode);
  int Mode() const { return m_mode; }

  // The family it entered is ready: the family main window takes its place.
  void LoginFamilyComplete(void*) override;
  void LoginComplete(void*) override {}
  void LoginFailed(std::shared_ptr<LoginFailedInfo>) override {}
  void Logout(void*) override {}
  void ShowFamilyList(void*) override {}
  void QrCodeImageReady(void*) override {}
  void QrCodeLoginFailed(std::shared_ptr<QrCodeLoginFailedInfo>) override {}

 protected:
  void OnNotify(DuiLib::TNotifyUI& msg) override;
  bool HasTopMenu() const override { return true; }

 private:
  int m_mode = -1;
  bool m_entering = false;
  std::shared_ptr<CUserLoginManager> m_login;
};

class CFMMainWndFrame : public CStandInWnd {
 public:
  CFMMainWndFrame();
  // No picker yet: nothing to choose, the switch goes on (unless a test
  // makes the user cancel).
  bool UploadPaths(plat::HWND owner);
  static void SetPickerAnswer(bool picks) { s_pickerAnswer = picks; }
  void RefreshTransferCount(int count);
  void RefreshSpeeds(const std::wstring& upload, const std::wstring& download);
  int UploadPickerCalls() const { return m_pickerCalls; }

 protected:
  void OnCreated() override;
  bool HasTopMenu() const override { return true; }

 private:
  int m_pickerCalls = 0;
  static inline bool s_pickerAnswer = true;
};

// Tray-side pop-up of kind 0, 1 or 2.
class CEToolTipWndFrame : public CStandInWnd {
 public:
  explicit CEToolTipWndFrame(int kind);
  void SetTransferTip(int state, const std::wstring& fileName);
  void SetTipText(const std::wstring& text);
  void ShowPopup(bool show, bool takeFocus);
  std::wstring TipText();
  int Kind() const { return m_kind; }

 private:
  int m_kind;
};

// The transfer message pop-up beside the notification area.
class CTransferTipWnd : public CStandInWnd {
 public:
  CTransferTipWnd();
  // kind: 0 network lost, 1 errors, 2 network back, 3 all complete.
  void ShowAt(int x, int y, int kind);
  int LastKind() const { return m_kind; }
  static const wchar_t* TextOfKind(int kind);

 private:
  int m_kind = -1;
};
