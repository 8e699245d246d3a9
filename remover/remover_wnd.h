#pragma once
// The uninstall wizard: a frameless window with four pages (preparing,
// confirm, progress, finished). It makes sure the client is not running,
// lets the user confirm and choose whether the account data goes, starts
// "uninst" beside the uninstaller, shows the progress that program posts
// (10026, 10027) and runs the finishing actions.
#include <string>

#include "kitext/wnd_fram.h"
#include "platform/kit/UIlib.h"
#include "platform/kit/wnd_shadow.h"

namespace remover {

constexpr plat::UINT kMsgUninstProgress = 10026;  // (0, N): N steps; (step, 0): progress
constexpr plat::UINT kMsgUninstDone = 10027;
constexpr plat::UINT kMsgRelayout = 0x8000 + 0x128;  // WM_APP + 0x128, to itself

// "3.2.1.45" -> "3.2.1": the product version without its last part.
std::wstring VersionTextOf(const std::wstring& productVersion);
// The build's product version, four numbers.
std::wstring ProductVersion();
// HKEY_LOCAL_MACHINE\SOFTWARE\Lumora "InstallDir" in full; empty when missing.
std::wstring ReadInstallDir();
// The label text and bar value of a progress step (clamped to 100 %).
struct ProgressView {
  std::wstring label;
  int value = 0;
};
ProgressView ProgressOf(int step, int maximum);

}  // namespace remover

class CLumoraRemoverWndFrame : public DuiLib::CWndFram, public DuiLib::INotifyUI {
 public:
  // program: the uninstaller's own file; uninstPath: the uninstall program.
  CLumoraRemoverWndFrame(plat::HWND hostDialog, std::wstring uninstPath, std::wstring program);
  ~CLumoraRemoverWndFrame() override;

  DuiLib::LPCTSTR GetWindowClassName() const override { return L"LumoraLumoraRemoverWnd"; }
  plat::UINT GetClassStyle() const override { return plat::CS_DBLCLKS; }
  plat::LRESULT HandleMessage(plat::UINT uMsg, plat::WPARAM wParam, plat::LPARAM lParam) override;
  void OnFinalMessage(plat::HWND hWnd) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  virtual void OnWindowInit();
  virtual void InitWindow();
  // Not used: makes the window at 800 x 300 and centres it.
  void CreateCentered();
  DuiLib::LPCTSTR GetClassName() const { return GetWindowClassName(); }

  // Shows the window and runs its messages until it is gone; the result
  // (-1 while open, 1 after "finish", 2 after a close).
  int RunModalLoop();
  int Result() const { return m_result; }
  // Whether "uninst" reported its end: the product is gone.
  bool UninstallFinished() const { return m_uninstallFinished; }
  const std::wstring& VersionText() const { return m_version; }
  const std::wstring& InstallFolder() const { return m_installDir; }
  int CurrentPage() const;

 private:
  void OnClientChecked(bool gone);
  void OnProgress(plat::WPARAM wParam, plat::LPARAM lParam);
  void OnUninstDone();
  void StartUninst();
  void ShowConfirmPage();
  void FinishActions();
  void CloseWizard();
  void SetPageBackground(int page);
  void EnableClose(bool enable);

  plat::HWND m_hostDialog = nullptr;
  std::wstring m_uninstPath;
  std::wstring m_program;
  std::wstring m_productName = L"Lumora";
  std::wstring m_version;
  std::wstring m_installDir;
  bool m_installDirRead = false;
  int m_maxSteps = 0;
  int m_result = -1;
  bool m_uninstallFinished = false;
  DuiLib::CControlUI* m_titleLayout = nullptr;
  DuiLib::CTabLayoutUI* m_switch = nullptr;
  DuiLib::CControlUI* m_closeBtn = nullptr;
  DuiLib::COptionUI* m_delAccount = nullptr;
  DuiLib::CProgressUI* m_progressBar = nullptr;
  DuiLib::CControlUI* m_bk = nullptr;
  DuiLib::CWndShadow m_shadow;
};
