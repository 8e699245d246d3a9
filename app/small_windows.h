#pragma once
// The small frame windows of the program: the exit/sign-out confirmation,
// About, the shut-down countdown and the log upload, with their
// controllers. Each is made on the heap by the window manager (or a main
// window), shown, and deleted by its owner; none deletes itself.

#include <memory>

#include "app/controller.h"
#include "app/frame_wnd.h"
#include "transfer/upload_log_manager.h"

// A controller that only keeps its window.
template <class Owner>
class COwnerController : public CController {
 public:
  explicit COwnerController(Owner* owner) : m_owner(owner) {}
  Owner* GetOwner() const { return m_owner; }

 protected:
  Owner* m_owner;
};

class CConfirmWndFrame;
class CAboutWndFrame;
using CConfirmController = COwnerController<CConfirmWndFrame>;
using CAboutController = COwnerController<CAboutWndFrame>;

// Asks, while uploads run, whether to exit (kind 1) or switch account
// (kind 0); on "exitbtn" it closes and does it.
class CConfirmWndFrame : public CLayoutFrameWnd, public CControllerManager {
 public:
  explicit CConfirmWndFrame(plat::HWND owner);
  ~CConfirmWndFrame() override;

  void SetKind(int kind);
  int GetKind() const { return m_kind; }
  static const wchar_t* PromptOfKind(int kind);

  void CreateWnd() override;
  const wchar_t* GetWindowClassName() const override { return L"ConfirmWnd"; }
  void Notify(DuiLib::TNotifyUI& msg) override;

 private:
  void OnLayoutBuilt() override;

  DuiLib::CControlUI* m_closeBtn = nullptr;
  DuiLib::CControlUI* m_container = nullptr;
  plat::HWND m_owner;
  int m_kind = -1;
};

// The program's version and a link to the service's home page.
class CAboutWndFrame : public CLayoutFrameWnd, public CControllerManager {
 public:
  CAboutWndFrame();
  ~CAboutWndFrame() override;

  // "版本号：V" and the version cut before its last ".".
  static std::wstring VersionText(const std::string& version);

  void CreateWnd() override;
  const wchar_t* GetWindowClassName() const override { return L"AboutWnd"; }
  void Notify(DuiLib::TNotifyUI& msg) override;

 private:
  void OnLayoutBuilt() override;

  DuiLib::CControlUI* m_linkBtn = nullptr;
  DuiLib::CControlUI* m_closeBtn = nullptr;
  DuiLib::CControlUI* m_version = nullptr;
  DuiLib::CControlUI* m_container = nullptr;
};

// Counts down (the "Second" label's number of seconds, 10 without it) and
// then asks the system to power off unless the user cancels.
class CShutDownWnd : public CLayoutFrameWnd {
 public:
  static constexpr plat::UINT_PTR kTimerId = 4096;

  explicit CShutDownWnd(plat::HWND owner);
  ~CShutDownWnd() override;

  // Asks for the power-off through the program launcher; true when asked.
  static bool ShutdownSystem();
  int Seconds() const { return m_seconds; }

  const wchar_t* GetWindowClassName() const override { return L"ShutDownWnd"; }
  plat::LRESULT HandleMessage(plat::UINT uMsg, plat::WPARAM wParam, plat::LPARAM lParam) override;
  void Notify(DuiLib::TNotifyUI& msg) override;

 private:
  void OnLayoutBuilt() override;
  void Activate(const wchar_t* name);

  int m_seconds = 10;
  DuiLib::CControlUI* m_second = nullptr;
};

class CUploadLogWndFrame;

// Shows the log upload's progress; listens to the log-upload manager while
// its window lives.
class CUploadLogController : public CController, public IUploadLogManagerListener {
 public:
  explicit CUploadLogController(CUploadLogWndFrame* owner);
  ~CUploadLogController() override;

  void init() override;
  void StartUpload();
  void CancelUpload();
  // Leaves the manager's listeners (the upload goes on).
  void Detach();
  void OnLogUploadParamNotify(std::shared_ptr<LogUploadParam> param) override;

 private:
  CUploadLogWndFrame* m_owner;
  DuiLib::CControlUI* m_percent = nullptr;
  DuiLib::CControlUI* m_tips = nullptr;
  DuiLib::CTabLayoutUI* m_switch = nullptr;
  std::shared_ptr<CUploadLogManager> m_manager;
  bool m_listening = false;
};

class CUploadLogWndFrame : public CLayoutFrameWnd, public CControllerManager {
 public:
  CUploadLogWndFrame();
  ~CUploadLogWndFrame() override;

  void CreateWnd() override;
  const wchar_t* GetWindowClassName() const override { return L"UploadLogWnd"; }
  void OnFinalMessage(plat::HWND hWnd) override;
  void Notify(DuiLib::TNotifyUI& msg) override;

 private:
  void OnLayoutBuilt() override;

  DuiLib::CControlUI* m_container = nullptr;
  CUploadLogController* m_controller = nullptr;
};
