#pragma once
// Stand-ins for the main windows until they are built: small kit windows
// that honour what the shell asks of them. The family main window shows the
// family, the transfer count and the speeds, and turns its top menu's items
// into command codes posted to itself (message 9925) and carries them out.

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
