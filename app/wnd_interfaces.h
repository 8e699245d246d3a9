#pragma once
// The windows the window manager makes or holds whose classes live in the
// folders above the shell (app/windows/, app/enterprise/, app/program/),
// each seen through what the shell asks of it. The folder of each window
// registers its maker when the program is loaded; without one, nothing of
// that kind is made.

#include <memory>
#include <string>

#include "kitext/wnd_fram.h"

struct CorpInfoEx;
struct OpenCloudFolderRetInfo;
struct PicturePreviewRequest;
struct PicturePreviewState;

// The family chooser (CSelecteFamilyWndFrame).
class ISelectFamilyWnd : public DuiLib::CWndFram {
 public:
  virtual void UpdateFamilyInfo(int mode) = 0;
};

// The family main window (CFMMainWndFrame).
class IFamilyMainWnd : public DuiLib::CWndFram {
 public:
  // The upload road; true when the user picked something.
  virtual bool UploadPaths(plat::HWND owner) = 0;
  virtual void RefreshTransferCount() = 0;
};

// The enterprise browser window (CMainWndFrame): the calls of the shell and
// of the controllers the windows share.
class IBrowserWnd : public DuiLib::CWndFram {
 public:
  virtual void SetDragging(bool on) = 0;
  virtual void RefreshListPointers() = 0;
  virtual void OpenFolderPath(std::shared_ptr<OpenCloudFolderRetInfo> levels) = 0;
  virtual void ShowPackageExpiredPage(std::shared_ptr<CorpInfoEx> info) = 0;
  virtual void LoadCorpSpace() = 0;
  virtual void SelectCorpSpace() = 0;
  virtual void SetSpeedTexts(const std::wstring& upload, const std::wstring& download) = 0;
  virtual void SetBlinkControlVisible(bool visible) = 0;
  virtual void UpdateTransferTabText(int count) = 0;
  virtual void SetShutDownOption(bool on) = 0;
};

// The hidden main dialog (CMainDlg), which outlives every window.
class IMainDialog {
 public:
  virtual void ExitApp() = 0;
  virtual void ResetLoginState() = 0;
  virtual void RefreshQrCode() = 0;
  virtual void SwitchFamily() = 0;

 protected:
  ~IMainDialog() = default;
};

// Registered by app/windows/.
struct FamilyWndMakers {
  ISelectFamilyWnd* (*selectFamily)() = nullptr;
  IFamilyMainWnd* (*familyMain)() = nullptr;
};
void SetFamilyWndMakers(const FamilyWndMakers& makers);

// Registered by app/enterprise/: the full viewer from the other viewer's
// state or from a file list's request, and the small viewer.
struct PreviewWndMakers {
  DuiLib::CWndFram* (*pictureFromState)(const PicturePreviewState& state) = nullptr;
  DuiLib::CWndFram* (*pictureFromRequest)(const std::shared_ptr<PicturePreviewRequest>& request) = nullptr;
  DuiLib::CWndFram* (*smallPicture)(const PicturePreviewState& state) = nullptr;
};
void SetPreviewWndMakers(const PreviewWndMakers& makers);

// Registered by app/program/: the dialog, made on first use.
using MainDialogSource = IMainDialog& (*)();
void SetMainDialogSource(MainDialogSource source);
// The registered dialog; null when none is.
IMainDialog* MainDialog();
