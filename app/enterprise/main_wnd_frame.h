#pragma once
// The enterprise browser window: the files of an enterprise space with their
// breadcrumb, toolbar, search, views and drag and drop; the co-shares; the
// transfer list; a package-expired page; a title bar with the user menu and
// the space switcher. It hosts the controllers that do the work and routes
// window messages, timers, hot keys and kit notifications to them.
//
// No path of the program creates it: the window manager's slot stays empty
// there and every call the shell makes through it is skipped. Tests build it
// with ForTest, which registers the five controllers.

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/controller.h"
#include "app/enterprise/wnd_list_drop_target.h"
#include "app/shared/drop_folder_info.h"
#include "app/wnd_interfaces.h"
#include "folders/upload_handoff.h"
#include "kitext/wnd_fram.h"
#include "platform/com/drag_objects.h"
#include "platform/kit/UIlib.h"
#include "platform/kit/wnd_shadow.h"
#include "transfer/uimodel/trans_ui_manager.h"

class IFolderManager;
struct CorpInfoEx;
struct OpenCloudFolderRetInfo;
class CMainController;
class CJsFolderController;
class CJsTransferManController;
class CSharedListController;
class CSharedDetailController;
class CMainWndFrame;

namespace DuiLib {
class CListUIEx;
class CIConListUIEx;
class CGIFUI;
}  // namespace DuiLib

class CMainWndFrame : public IBrowserWnd,
                      public DuiLib::INotifyUI,
                      public CControllerManager,
                      public plat::CDragDropListener,
                      public CDropFolderWindow {
 public:
  // Private messages.
  static constexpr plat::UINT kMsgDeleteSelection = 1536;
  static constexpr plat::UINT kMsgRestoreFile = 1537;  // posted, not handled
  static constexpr plat::UINT kMsgSaveSelection = 1538;
  static constexpr plat::UINT kMsgShareFile = 1539;    // posted, not handled
  static constexpr plat::UINT kMsgBackToFiles = 1540;
  static constexpr plat::UINT kMsgCancelTransfers = 2112;
  static constexpr plat::UINT kMsgStartDrag = 2237;
  static constexpr plat::UINT kMsgUpload = 3024;
  static constexpr plat::UINT kMsgFolderLevel = 3025;
  static constexpr plat::UINT kMsgShareLevel = 3027;
  static constexpr plat::UINT kMsgShowShareFiles = 3028;
  // Timers.
  static constexpr plat::UINT_PTR kTimerDragImages = 256;
  static constexpr plat::UINT_PTR kTimerDownloadButton = 1500;
  static constexpr plat::UINT_PTR kTimerVolumeHover = 1502;
  static constexpr plat::UINT_PTR kTimerSelectionButtons = 1509;
  static constexpr int kWidth = 930;
  static constexpr int kHeight = 650;
  // OFN_READONLY | OFN_HIDEREADONLY | OFN_ENABLEHOOK | OFN_ALLOWMULTISELECT |
  // OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_ENABLESIZING
  static constexpr unsigned long kPickerFlags = 8915749;
  static constexpr const wchar_t* kSyncFolderHint =
      L"请将需要上传的文件拷贝到本地同步盘文件夹中，同步盘将自动为您上传文件。";

  // A bare object: no controllers and no native window (tests of its callers).
  CMainWndFrame();
  // Registers the five controllers and creates the window. The transfer
  // model is the process-wide one unless the test gives its own.
  struct ForTest {
    std::shared_ptr<CTransUIManager> transferModel = CTransUIManager::GetTransUIManager();
  };
  explicit CMainWndFrame(ForTest test);
  ~CMainWndFrame() override;
  CMainWndFrame(const CMainWndFrame&) = delete;
  CMainWndFrame& operator=(const CMainWndFrame&) = delete;

  // ---- the window
  const wchar_t* GetWindowClassName() const override { return L"MainWndForm"; }
  plat::UINT GetClassStyle() const override { return plat::CS_DBLCLKS; }
  plat::LRESULT HandleMessage(plat::UINT uMsg, plat::WPARAM wParam, plat::LPARAM lParam) override;
  void OnFinalMessage(plat::HWND hWnd) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void CreateWnd() override;
  virtual void OnWindowInit() {}
  virtual void InitWindow();

  // The top-left corner of the window in a work area.
  static plat::POINT StartPosition(const plat::RECT& workArea);
  // The transfer badge: its text and background image for a count (an
  // empty text when the badge is hidden).
  struct Badge {
    std::wstring text;
    std::wstring image;
    int rightPadding = 0;
  };
  static Badge BadgeFor(int count);

  // ---- calls of the controllers and the shell
  void SetDragging(bool on) override { m_dragging = on; }
  bool IsDragging() const override { return m_dragging; }
  DropFolderInfo HitTestDropFolder(int x, int y);
  void RefreshListPointers() override;
  void OpenFolderPath(std::shared_ptr<OpenCloudFolderRetInfo> levels) override;
  void SetSpeedTexts(const std::wstring& upload, const std::wstring& download) override;
  void SetShutDownOption(bool on) override;
  void SetBlinkControlVisible(bool visible) override;
  void UpdateTransferTabText(int /*count*/) override {}
  void OpenSharedSpace(std::shared_ptr<IFolderManager> model) override;
  void ShowSharedTab();
  std::shared_ptr<UploadPathList> PickUploadPaths() override;
  void StartUpload();
  void UpdateTransferCount(int count);

  // ---- spaces and the package-expired page
  void UpdateCorpButtons();
  void UpdateRoleButtons();
  void LoadCorpSpace() override;
  void SelectCorpSpace() override;
  int OnCorpPicked(const std::wstring& id, const std::wstring& name) override;
  const std::pair<std::wstring, std::wstring>& PickedCorp() const { return m_pickedCorp; }
  void ShowPackageExpiredPage(std::shared_ptr<CorpInfoEx> info) override;
  void SetTransferButtons(bool enabled);
  // The texts of the expired page for a package and a role.
  struct ExpiredTexts {
    bool admin = false;  // the "root" part shows, else the "user" part
    std::wstring user;   // "usertips"
    std::wstring root1;  // "roottips1"
    std::wstring root2;  // "roottips2"
  };
  static ExpiredTexts ExpiredTextsFor(bool premium, int role);

  // ---- CDragDropListener
  void OnDropFiles(const std::vector<std::wstring>& paths) override;
  void OnDragState(int* state) override;
  void OnDragOver(plat::DragOverInfo) override {}

  // ---- what tests look at
  CMainController* MainController() const { return m_mainController; }
  CJsFolderController* FolderController() const { return m_folderController; }
  CJsTransferManController* TransferController() const { return m_transferController; }
  CSharedListController* SharedListController() const { return m_sharedList; }
  CSharedDetailController* SharedDetailController() const { return m_sharedDetail; }
  CWndListDropTarget* DropTarget() const { return m_dropTarget; }
  DuiLib::CControlUI* Find(const wchar_t* name) { return m_pm.FindControl(name); }
  int LastTransferCount() const { return m_lastCount; }
  int TransferCountGrowth() const { return m_countGrowth; }
  bool VolumeHovered() const { return m_volumeHover; }
  int SwitchModePage() const;
  int SwitchMainPage() const;
  // Controls the window binds with the others but does not use further.
  static constexpr std::array<const wchar_t*, 7> kIdleControlNames = {
      L"refreshbtn2", L"cloudphoto", L"more", L"groupspaceprog", L"advertisementbtn", L"limitspeed", L"dynamicLoading"};
  const std::array<DuiLib::CControlUI*, 7>& IdleControls() const { return m_idleControls; }

 private:
  // CDropFolderWindow
  int HitTestDropFolder(int x, int y, std::wstring* folder) override;
  plat::CDragDropListener* GetDragDropListener() override { return this; }

  plat::LRESULT OnCreate();
  void BindControls();
  void SetUpControllers();
  void OnTimer(plat::UINT_PTR id);
  plat::LRESULT OnHotKey(plat::WPARAM id, plat::LPARAM lParam);
  void OnMouseMove();
  void OnGifStep(DuiLib::TNotifyUI& msg);
  void OnClick(DuiLib::TNotifyUI& msg);
  void OnRowButton(DuiLib::TNotifyUI& msg);
  void OpenTransferPage(bool fromCountButton);
  void LeaveTransferPage();
  void ShowCorpList();
  void FollowSizes();
  bool OnFilePage() const { return SwitchModePage() == 0; }
  bool OnShareFilePage() const { return SwitchModePage() == 2; }
  bool SwitchModeShows(int page) const;
  void ShowSwitchMode(int page);
  void ClearBreadcrumbs();
  void TakeCurrentLists();
  void StopCorpChanging();

  // The co-share controllers' side (main_wnd_frame_share.cpp).
  void AddShareControllers();
  void ShareSetUp();
  void ShareNotify(DuiLib::TNotifyUI& msg);
  DropFolderInfo ShareDropTargetAt(plat::POINT screenPoint);
  void ShareFilesDropped(const std::vector<std::wstring>& paths);
  void ShareDelete();
  void ShareSave();
  void ShareDownload();
  void ShareStartDrag();
  void ShareGoToLevel(int level);
  void ShareRefresh();
  void ShareSelectionButtons();
  bool ShareTimer(plat::UINT_PTR id);
  void ShareHotKey(int id, plat::LPARAM lParam);
  void ShareReloadList();
  void ShareOpen(std::shared_ptr<IFolderManager> model);
  std::shared_ptr<IFolderManager> ShareFolderManager();

  // Controllers (owned by the controller map).
  CMainController* m_mainController = nullptr;
  CJsFolderController* m_folderController = nullptr;
  CJsTransferManController* m_transferController = nullptr;
  CSharedListController* m_sharedList = nullptr;
  CSharedDetailController* m_sharedDetail = nullptr;

  CWndListDropTarget* m_dropTarget = nullptr;  // one reference held
  bool m_oleStarted = false;
  DuiLib::CWndShadow m_shadow;
  std::shared_ptr<CTransUIManager> m_transModel;
  int m_lastCount = 0;
  int m_countGrowth = 0;
  bool m_dragging = false;
  bool m_volumeHover = false;
  bool m_volumeHoverPending = false;
  std::wstring m_leftPanelUrl;  // nothing sets it
  std::pair<std::wstring, std::wstring> m_pickedCorp;
  // The rows and the point of the last "startmoveitem", copied when it
  // arrives: the drag starts from the posted message, after the list's own
  // selection array may have changed.
  struct DragStart {
    std::vector<int> indices;
    plat::POINT point{};
  } m_dragStart;

  // Controls.
  DuiLib::CGIFUI* m_gifUp = nullptr;
  DuiLib::COptionUI* m_nearUploadOpt = nullptr;
  DuiLib::COptionUI* m_heartSignOpt = nullptr;
  DuiLib::CControlUI* m_transBtn = nullptr;
  DuiLib::CControlUI* m_transNumBtn = nullptr;
  DuiLib::CControlUI* m_exitTransBtn = nullptr;
  DuiLib::CControlUI* m_transUiBtn = nullptr;
  DuiLib::CControlUI* m_transNum = nullptr;
  DuiLib::CGIFUI* m_transNum9 = nullptr;
  DuiLib::CControlUI* m_backBtn = nullptr;
  DuiLib::CControlUI* m_uploadBtn = nullptr;
  DuiLib::CControlUI* m_downloadBtn = nullptr;
  DuiLib::CControlUI* m_createFolderBtn = nullptr;
  DuiLib::CControlUI* m_renameBtn = nullptr;
  DuiLib::CControlUI* m_deleteBtn = nullptr;
  DuiLib::CControlUI* m_refreshBtn = nullptr;
  DuiLib::CControlUI* m_transUpStatic = nullptr;
  DuiLib::CControlUI* m_transUpStatic2 = nullptr;
  DuiLib::CControlUI* m_dirLab = nullptr;
  DuiLib::CControlUI* m_userVolume = nullptr;
  DuiLib::CControlUI* m_userNameText = nullptr;
  DuiLib::COptionUI* m_shareOpt = nullptr;
  DuiLib::COptionUI* m_corpOpt = nullptr;
  DuiLib::CTabLayoutUI* m_switchMode = nullptr;
  DuiLib::CTabLayoutUI* m_switchMain = nullptr;
  DuiLib::CControlUI* m_cloudMainPage = nullptr;
  DuiLib::CControlUI* m_menuBtn = nullptr;
  DuiLib::CControlUI* m_uploadSpeed = nullptr;
  DuiLib::CControlUI* m_downloadSpeed = nullptr;
  DuiLib::CTabLayoutUI* m_fileListTab = nullptr;
  DuiLib::CListUIEx* m_shareList = nullptr;  // "heartsignmanagerlistui"
  DuiLib::CControlUI* m_cefBrowser = nullptr;
  DuiLib::CControlUI* m_searchBtn = nullptr;
  DuiLib::CControlUI* m_searchEdit = nullptr;
  DuiLib::CControlUI* m_singleSpaceBtn = nullptr;
  DuiLib::CControlUI* m_multiSpaceBtn = nullptr;
  DuiLib::CControlUI* m_signLoading = nullptr;
  DuiLib::CControlUI* m_fileListLoading = nullptr;
  DuiLib::CControlUI* m_shareFileLoadingGif = nullptr;
  DuiLib::CControlUI* m_moveLoading = nullptr;
  DuiLib::CControlUI* m_corpChanging = nullptr;
  DuiLib::CGIFUI* m_corpChangingGif = nullptr;
  DuiLib::CControlUI* m_mainArea = nullptr;
  DuiLib::CControlUI* m_userTips = nullptr;
  DuiLib::CControlUI* m_rootTips1 = nullptr;
  DuiLib::CControlUI* m_corpWeb = nullptr;
  DuiLib::CControlUI* m_rootTips2 = nullptr;
  DuiLib::CControlUI* m_checkCorpInfo = nullptr;
  DuiLib::CControlUI* m_userPart = nullptr;
  DuiLib::CControlUI* m_rootPart = nullptr;
  DuiLib::CControlUI* m_blinkControl = nullptr;  // no layout has one
  std::array<DuiLib::CControlUI*, 7> m_idleControls{};
  // The current lists of the file page's view stack.
  DuiLib::CListUIEx* m_detailList = nullptr;
  DuiLib::CIConListUIEx* m_iconList = nullptr;
};
