#pragma once
// The windows the window manager makes or holds whose classes live in the
// folders above the shell (app/windows/, app/enterprise/, app/program/),
// each seen through what the shell asks of it. The folder of each window
// registers its maker when the program is loaded; without one, nothing of
// that kind is made. The other way round, the windows the manager makes and
// the manager holder see the manager through IWndManagerCalls, so none of
// them includes it.

#include <memory>
#include <string>

#include "folders/upload_handoff.h"
#include "kitext/wnd_fram.h"

class IFolderManager;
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
  // The space drop-down's pick; answers 1.
  virtual int OnCorpPicked(const std::wstring& id, const std::wstring& name) = 0;
  // The upload picker over the window; null or empty when nothing was picked.
  virtual std::shared_ptr<UploadPathList> PickUploadPaths() = 0;
  virtual void OpenSharedSpace(std::shared_ptr<IFolderManager> model) = 0;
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

// What the shell's own windows and the manager holder ask of the window
// manager (CWndManager).
class IWndManagerCalls {
 public:
  virtual void ShowFamilyMainWnd(int ignored, bool create, bool replaceSelect, bool skipPicker) = 0;
  virtual void ExitApp() = 0;
  virtual void Logout() = 0;
  virtual void StopTrayBlink() = 0;
  // The object of the full (or the small) picture viewer; null when none is held.
  virtual DuiLib::CWindowWnd* PreviewWndObject(bool small) const = 0;

 protected:
  ~IWndManagerCalls() = default;
};
// The window manager; defined beside it.
IWndManagerCalls& WndManagerCalls();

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

// Calls of the shell and the controllers into the browser window; each is
// skipped while the window manager's slot holds no live window.
namespace browser {
IBrowserWnd* LiveWindow();
void RefreshListPointers();
void OpenFolderPath(std::shared_ptr<OpenCloudFolderRetInfo> levels);
void ShowPackageExpiredPage(std::shared_ptr<CorpInfoEx> info);
void LoadCorpSpace();
void SelectCorpSpace();
void SetSpeedTexts(const std::wstring& upload, const std::wstring& download);
void SetBlinkControlVisible(bool visible);
void UpdateTransferTabText(int count);
void SetShutDownOption(bool on);
}  // namespace browser
