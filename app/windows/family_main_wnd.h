#pragma once
// The family main window: the upload into the family cloud (the picker's
// paths go to the folder model its folder controller lends), the transfer
// page and the program's main menu under the family's name.

#include <functional>
#include <memory>
#include <string>

#include "app/controller.h"
#include "app/frame_wnd.h"
#include "app/shared/upload_pick.h"
#include "app/wnd_interfaces.h"
#include "folders/upload_handoff.h"
#include "transfer/uimodel/trans_ui_manager.h"

class CTopMenu;
class CJsFolderController;
class CJsTransferManController;
class CFMMainWndFrame;

// Holds the window; no behaviour of its own.
class CFMMainController : public CController {
 public:
  explicit CFMMainController(CFMMainWndFrame* wnd) : m_wnd(wnd) {}
  CFMMainWndFrame* Window() const { return m_wnd; }

 private:
  CFMMainWndFrame* m_wnd;
};

class CFMMainWndFrame : public IFamilyMainWnd, public DuiLib::INotifyUI, public CControllerManager {
 public:
  CFMMainWndFrame();
  ~CFMMainWndFrame() override;

  static constexpr plat::UINT kMsgMenuCommand = 9925;
  static constexpr int kWidth = 429;
  static constexpr int kHeight = 609;
  // The menu button's width beyond the family name.
  static constexpr int kMenuButtonExtra = 35;
  // OFN_READONLY | OFN_HIDEREADONLY | OFN_ENABLEHOOK | OFN_NOVALIDATE |
  // OFN_ALLOWMULTISELECT | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_ENABLESIZING
  static constexpr unsigned long kPickerFlags = 0x880B25;

  // The class the shell's walks and journeys look for.
  const wchar_t* GetWindowClassName() const override { return L"CFMMainWndFrame"; }
  plat::UINT GetClassStyle() const override { return plat::CS_DBLCLKS; }
  plat::LRESULT HandleMessage(plat::UINT uMsg, plat::WPARAM wParam, plat::LPARAM lParam) override;
  void OnFinalMessage(plat::HWND hWnd) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void CreateWnd() override;

  virtual void OnWindowInit() {}
  virtual void InitWindow();

  void RefreshTransferCount() override;
  // 0 upload, 1 the transfer list (its upload list), 2 more.
  void SwitchPage(int page);
  // The upload road; true when the user picked something.
  bool UploadPaths(plat::HWND owner) override;
  std::shared_ptr<UploadPathList> PickUploadPaths(plat::HWND owner);

  // The picker the window runs (the upload picker registers itself; without
  // one nothing is picked). An empty function removes it.
  static void SetUploadPicker(UploadPicker picker);

  CTopMenu* OpenMenu() const { return m_menu; }
  CJsFolderController* FolderController() const { return m_folderController; }
  CJsTransferManController* TransferController() const { return m_transferController; }

 private:
  plat::LRESULT OnCreate();
  void ShowMainMenu();

  DuiLib::COptionUI* m_backupOpt = nullptr;
  DuiLib::COptionUI* m_transOpt = nullptr;
  DuiLib::COptionUI* m_moreOpt = nullptr;
  DuiLib::CControlUI* m_uploadBtn = nullptr;
  CTopMenu* m_menu = nullptr;
  DuiLib::CWndShadow m_shadow;
  DuiLib::CTabLayoutUI* m_pages = nullptr;
  CJsFolderController* m_folderController = nullptr;
  CJsTransferManController* m_transferController = nullptr;
  std::shared_ptr<CTransUIManager> m_transModel;
};
