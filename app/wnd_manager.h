#pragma once
// The one owner of the program's top-level windows: it makes each kind on
// demand, keeps at most one object per kind, brings an existing window to
// the front instead of making a second, remembers where one main window
// stood so the next opens there, closes groups of windows at sign-out, exit
// and family switch, and carries the hidden main dialog's handle so any
// window can post it commands. User-interface thread only.
//
// The windows of the folders above the shell are made through the makers
// those folders register (wnd_interfaces.h) and held as what the manager
// asks of them; the getters give them back as their own class to the
// callers that include it. The windows it makes reach it back through
// IWndManagerCalls.

#include <memory>
#include <string>

#include "app/wnd_interfaces.h"
#include "platform/win/types.h"

class CSelecteFamilyWndFrame;
class CSettingWnd;
class CAboutWndFrame;
class CConfirmWndFrame;
class CPicturePreviewWndFrame;
class CSmallPicPreviewWndFrame;
class CUploadLogWndFrame;
class CMainWndFrame;
class CFMMainWndFrame;
class CEToolTipWndFrame;
class CTransferTipWnd;
class CShutDownWnd;
class CPicturePreviewManager;

// Messages of the hidden main dialog.
constexpr plat::UINT kMsgRefreshQrCode = 2351;
constexpr plat::UINT kMsgStopTrayBlink = 2255;
constexpr plat::UINT kMsgMenuCommand = 9925;

class CWndManager : public IWndManagerCalls {
 public:
  static CWndManager& GetInstance();

  // ---- Showing.
  void ShowSelectFamilyWnd(int mode);
  void ShowFamilyMainWnd(int ignored, bool create, bool replaceSelect, bool skipPicker) override;
  int ShowSettingWnd(int page);
  void ShowAboutWnd();
  void ShowUploadLogWnd();
  void ShowShutDownWnd();
  void ShowToolTipWnd(bool show, int kind, int state, const std::wstring& text);
  void ShowTransferTip();
  // The viewers: nothing for strip index -1 or an empty request.
  void ShowPicturePreview(const PicturePreviewState& state);
  void ShowSmallPicPreview(const PicturePreviewState& state);
  // The full viewer for a file list's request; closes the small one first.
  void SwitchToPicturePreview(const std::shared_ptr<PicturePreviewRequest>& request);

  // ---- Closing.
  void CloseAllWnds();
  void CloseAllWndsKeepPos();
  void CloseFamilyMainWnd();
  void CloseOtherWnds(bool forgetMainDialog);

  // ---- Exit and sign-out. kind: 1 exit, 0 sign out.
  void ConfirmExit(int kind);
  void ExitApp() override;
  void Logout() override;
  void PostLogout();
  // The family windows' menu command 22.
  void SwitchFamily();

  // ---- The main dialog and small accessors.
  void SetMainDlgHwnd(plat::HWND hwnd) { m_mainDlg = hwnd; }
  plat::HWND GetMainDlgHwnd() const { return m_mainDlg; }
  void RequestQrCodeRefresh();
  // Written by the family chooser, read by the family main window's menu.
  void SetUserShowName(const std::wstring& name) { m_userShowName = name; }
  const std::wstring& GetUserShowName() const { return m_userShowName; }
  void SetFamilyShowName(const std::wstring& name) { m_familyShowName = name; }
  const std::wstring& GetFamilyShowName() const { return m_familyShowName; }
  void StopTrayBlink() override;
  void RefreshTransferCount(int count);
  void SetLoginJson(const std::wstring& json) { m_loginJson = json; }
  std::wstring GetLoginJson() const { return m_loginJson; }
  template <class W = CMainWndFrame>
  W* GetMainWnd() const {
    return static_cast<W*>(m_browser);
  }
  // Tests only: fills the browser slot (the manager then owns the object).
  void SetMainWndForTest(IBrowserWnd* wnd);
  template <class W = CPicturePreviewWndFrame>
  W* GetPicturePreviewWnd() const {
    return static_cast<W*>(m_picturePreview);
  }
  template <class W = CSmallPicPreviewWndFrame>
  W* GetSmallPicPreviewWnd() const {
    return static_cast<W*>(m_smallPreview);
  }
  DuiLib::CWindowWnd* PreviewWndObject(bool small) const override;
  CTransferTipWnd* GetTransferTipWnd() const { return m_transferTip; }
  void OpenUserFeedback();
  void OpenFeedbackWebPage();
  void OnTaskAdded(int) {}

  // Speed texts the main dialog keeps current for the windows that show them.
  void SetSpeedTexts(const std::wstring& upload, const std::wstring& download);
  const std::wstring& GetUploadSpeedText() const { return m_uploadSpeed; }
  const std::wstring& GetDownloadSpeedText() const { return m_downloadSpeed; }

  // What tests look at.
  template <class W = CSelecteFamilyWndFrame>
  W* GetSelectFamilyWnd() const {
    return static_cast<W*>(m_selectFamily);
  }
  template <class W = CFMMainWndFrame>
  W* GetFamilyMainWnd() const {
    return static_cast<W*>(m_familyMain);
  }
  CSettingWnd* GetSettingWnd() const { return m_setting; }
  CAboutWndFrame* GetAboutWnd() const { return m_about; }
  CConfirmWndFrame* GetConfirmWnd() const { return m_confirm; }
  CUploadLogWndFrame* GetUploadLogWnd() const { return m_uploadLog; }
  CShutDownWnd* GetShutDownWnd() const { return m_shutDown; }
  CEToolTipWndFrame* GetToolTipWnd(int kind) const { return kind >= 0 && kind < 3 ? m_toolTips[kind] : nullptr; }
  bool HasSavedPosition() const { return m_positionSaved; }
  plat::RECT SavedPosition() const;
  // Deletes every window object and forgets the handle and texts.
  void ResetForTest();
  // Deletes every window object; the program's end calls it while the
  // services the windows' models leave are still there.
  void DeleteAll();

 private:
  CWndManager() = default;
  ~CWndManager();
  // Closes the windows; keepFamilyMain keeps the family main window and
  // remembers where it stands, and closes the transfer tip as well.
  void CloseShown(bool keepFamilyMain);
  void SavePosition(const DuiLib::CWindowWnd* w);

  std::wstring m_userShowName;
  std::wstring m_familyShowName;
  ISelectFamilyWnd* m_selectFamily = nullptr;
  CSettingWnd* m_setting = nullptr;
  CAboutWndFrame* m_about = nullptr;
  CConfirmWndFrame* m_confirm = nullptr;
  DuiLib::CWndFram* m_picturePreview = nullptr;
  DuiLib::CWndFram* m_smallPreview = nullptr;
  CUploadLogWndFrame* m_uploadLog = nullptr;
  IBrowserWnd* m_browser = nullptr;  // never filled in this program
  IFamilyMainWnd* m_familyMain = nullptr;
  CEToolTipWndFrame* m_toolTips[3] = {};
  CTransferTipWnd* m_transferTip = nullptr;
  CShutDownWnd* m_shutDown = nullptr;
  plat::HWND m_mainDlg = nullptr;
  std::wstring m_loginJson;
  int m_savedX = 0, m_savedY = 0, m_savedW = 0, m_savedH = 0;
  bool m_positionSaved = false;
  std::wstring m_uploadSpeed = L"0KB/s";
  std::wstring m_downloadSpeed = L"0KB/s";
};

// The signed-in user's display name; without one, the account name cut
// before its first "@".
std::wstring GetCurUserShowName();
// A pixel estimate of a text's width at a font size, per UTF-16 unit.
int CalcTextPixelWidth(const std::wstring& text, int fontSize);
