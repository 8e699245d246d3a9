#pragma once
// The controller of a cloud file list: it owns the folder model of the
// folder shown, binds it to the detail and icon lists of the current folder
// view, keeps the toolbar, the path label, the loading indicators and the
// tip area of its window in step with the model, and answers the model,
// action-tip, open-cloud-list and document-preview notifications. A
// controller that is never bound (the family main window's) touches no
// control: it only lends its model to the upload.
//
// Timers are set on the bound window, which dispatches WM_TIMER to OnTimer
// (timer 256, the drag images, stays the window's own).

#include <memory>
#include <string>
#include <vector>

#include "app/controller.h"
#include "app/shared/action_tip_area.h"
#include "app/shared/drop_folder_info.h"
#include "app/shared/list_data_source.h"
#include "app/shared/personal_space_model.h"
#include "core/action_tips.h"
#include "core/setting_manager.h"
#include "folders/folder_manager_base.h"
#include "folders/open_cloud_list.h"
#include "platform/kit/UIlib.h"
#include "platform/win/types.h"
#include "preview/document_preview.h"
#include "transfer/uimodel/trans_ui_types.h"

namespace DuiLib {
class CListUIEx;
class CIConListUIEx;
}  // namespace DuiLib

namespace plat {
class CDropTarget;
}

class CListViewController;

// One look of the filter or view-mode button: its text and the nodes of the
// button-image file ("MainButtonBk.xml", root "buttonbkstatus") that hold its
// normal, hot and pushed pictures.
struct FolderButtonLook {
  const wchar_t* text;
  const wchar_t* normal;
  const wchar_t* hot;
  const wchar_t* pushed;
};
// The view-mode button names the view a click switches to.
extern const FolderButtonLook kIconModeButtonLook;
extern const FolderButtonLook kListModeButtonLook;
// The filter button by filter type: 0 all, 1 pictures, 2 music, 3 videos,
// 4 documents.
extern const FolderButtonLook kFilterButtonLooks[5];

// What tells one file page's controller from another's: the kind of model
// it browses, its page of "switchmode", its view stack, its timers and the
// names of its own controls.
struct FolderPageTraits {
  int modelKind;  // GetRootFolderAttribute of the page's models
  int page;       // of "switchmode"
  CListViewController& (*views)();
  plat::UINT_PTR rebindTimer;
  plat::UINT_PTR renameEditTimer;
  const wchar_t* dirLabel;
  const wchar_t* searchEdit;
  const wchar_t* searchBtn;
  const wchar_t* filterBtn;
  const wchar_t* viewModeBtn;
  const wchar_t* saveBtn;
  const wchar_t* downloadBtn;
  const wchar_t* deleteBtn;
  const wchar_t* renameBtn;
  // The page's own loading overlay, then the other pages' two.
  const wchar_t* listLoading;
  const wchar_t* listLoadingGif;
  const wchar_t* otherLoading[2];
  const wchar_t* otherLoadingGif[2];
  // Ordinary members (role 3) get a reduced menu and may not drop files.
  bool memberRoleLimits;
  // A missing download folder is made (and added to the shell library).
  bool makesDownloadFolder;
  // The other pages' overlays go when this one's shows for a new model.
  bool newModelHidesOtherLoading;
  // A started search also hides the other pages' overlays.
  bool searchHidesOtherLoading;
  // The thumbnail of a tile is set only while the detail list is hidden.
  bool thumbnailNeedsHiddenDetail;
  // The path label disables "backbtn" and "corphome" at the root.
  bool pathLabelDisablesAtRoot;
  // The toolbar's "corphome" follows the breadcrumb (and search results).
  bool homeFollowsPath;
};

// The cloud file list of the user's own space.
extern const FolderPageTraits kPersonalFolderPage;

class CJsFolderController : public CController,
                            public IFolderManagerListener,
                            public ITransUIListener,
                            public IActionToolTipsListener,
                            public IPreviewDocmentRetListener,
                            public IOpenCloudListListener {
 public:
  // Timers on the host window.
  static constexpr plat::UINT_PTR kSearchFailTimer = 5632;     // 6000 ms
  static constexpr plat::UINT_PTR kRebindTimer = 5888;         // 500 ms
  static constexpr plat::UINT_PTR kErrorTipTimer = CActionTipArea::kErrorTipTimer;      // 3000 ms
  static constexpr plat::UINT_PTR kHeartTimer = 6145;          // 6000 ms
  static constexpr plat::UINT_PTR kOneShotTipTimer = CActionTipArea::kOneShotTipTimer;  // 3000 ms
  static constexpr plat::UINT_PTR kRenameEditTimer = 6405;     // 500 ms
  static constexpr plat::UINT_PTR kDragImageTimer = 256;       // 10 ms

  CJsFolderController();
  ~CJsFolderController() override;
  CJsFolderController(const CJsFolderController&) = delete;
  CJsFolderController& operator=(const CJsFolderController&) = delete;

  // ---- set-up and wiring
  std::shared_ptr<IFolderManager>& GetFolderManager() { return m_folderManager; }
  virtual void SetPaintManager(DuiLib::CPaintManagerUI* pm);
  virtual void SetFolderManager(std::shared_ptr<IFolderManager> manager);
  void UpdateListControls();
  void BindListDataSources();
  void ResetViewModeButton();
  void ResetFilterButton();
  void SetSortIcon(int sortType, int sortOrder);
  void FilterByMediaType(FILE_MEDIA_TYPE type);
  void SaveSelectionToCloud();
  void OnToolButtonClick() {}
  // The host's WM_TIMER: true for a timer of this controller (256 excluded).
  virtual bool OnTimer(plat::UINT_PTR id);

  // ---- IFolderManagerListener
  void OnItemListChanged(std::shared_ptr<IFolderManager> manager) override;
  void OnItemSyncStateChanged(std::shared_ptr<PARAM_SYNCSTATECHANGED> param) override;
  void OnItemThumbnailPrepared(std::shared_ptr<PARAM_THUMBNAILPREPARED> param) override;
  void OnThumbnailPreviewFail(std::shared_ptr<PARAM_PREVIEWFAIL> param) override;
  void OnNewFolderManager(std::shared_ptr<IFolderManager> manager) override;
  void OnActionFail(std::shared_ptr<PARAM_ACTIONFAIL> param) override;
  void OnSaveToCloudSuccees(uintptr_t unused) override;
  void OnReadyToLoadFolder(std::shared_ptr<PARAM_LOADFOLDER> param) override;
  void OnNewUploadItem(std::shared_ptr<FolderManagerNotice> param) override;
  void OnReserved9(std::shared_ptr<FolderManagerNotice> param) override;
  void OnSearchServerFileFail(std::shared_ptr<SearchServerFileFailedInfo> param) override;
  void OnSearchFileItem(std::shared_ptr<FolderManagerNotice> param) override;
  void OnBatchMoveFileFail(std::shared_ptr<BatchMoveFileFailedInfo> param) override;
  void OnBatchPasteDeleteFileBegin(std::shared_ptr<PARAM_PASTEDELETESTART> param) override;
  void OnNextPageFileCount(std::shared_ptr<PARAM_ALLFILEPAGEDATA> param) override;
  void OnStartFolderInfo(std::shared_ptr<DirItemList> items) override;
  void OnPlayUrl(std::shared_ptr<PARAM_PLAYURLVIDEO> param) override;
  void OnHeartAction(std::shared_ptr<PARAM_HEARTACTION> param) override;
  void OnMoveFolderSuccees(std::shared_ptr<PARAM_MOVESUCCEES> param) override;
  void OnBatchMoveFolderSuccees(std::shared_ptr<PARAM_BATCHMOVESUCCEES> param) override;
  void OnCreateFolderSuccees(std::shared_ptr<PARAM_CREATEFOLDELRSUCCEES> param) override;
  void OnDeleteFileSuccees(std::shared_ptr<PARAM_DELETEFILESUCCEES> param) override;
  void OnBatchDeleteFileSuccees(std::shared_ptr<PARAM_BATCHDELETEFILESUCCEES> param) override;
  void OnReNameFolderSuccees(std::shared_ptr<PARAM_RENAMEFOLDERSUCCEES> param) override;
  void OnSetGroupSpace(unsigned long value) override;
  void OnPasterFileSuccees(std::shared_ptr<PARAM_PASTERSUCCEES> param) override;
  void OnCorpInfoExpired(uintptr_t unused) override;

  // ---- IOpenCloudListListener
  void OnOpenCloudListInfo(std::shared_ptr<OpenCloudFolderRetInfo> info) override;

  // ---- IActionToolTipsListener and the tip area
  void ShowActionTips(std::shared_ptr<TipsTypeInfo> info) override;
  void StopErrorTips() override;
  void UpdateSelectedCount();
  void ShowSelectedCount(int count);
  void HideSelectedCount();
  void ShowMovingPanel(int kind);
  void HideMovingPanel();
  void CenterTipsPanel();

  // ---- navigation, toolbar state, search and filter
  virtual void GoToPathLevel(int level);
  void SetFolderPath(std::shared_ptr<OpenCloudFolderRetInfo> info);
  void RefreshPathLabel();
  void EnableBrowsing(bool enable, int mode);
  void UpdateNavigationButtons();
  void StartLoading(bool checkRoot);
  void FinishLoading();
  void HideSpaceLoading();
  void UpdateSelectionButtons();
  // trigger 1: the search edit's text changed; 2: the search button or Enter.
  void StartSearch(int trigger);
  void CancelSearch();
  void ClearSearchEdit();
  void ShowFilterEmptyImage();

  // ---- list notifications and context-menu commands
  virtual void OnListNotify(DuiLib::TNotifyUI& msg);
  void ShowContextMenu();
  void SortByType(int sortType);
  // 0 ascending, 1 descending.
  void SortInOrder(int sortOrder);
  void ShowTypeMenu();
  void SwitchViewMode();
  virtual void GoUpOneLevel();

  // ---- rename and new folder
  void BeginRename();
  void StartNewFolder();
  void ConfirmRename();
  void ConfirmDetailRename();
  void ConfirmIconRename();
  void EndItemEdit();
  void SelectRenameEditText();

  // ---- selection operations
  // Empty pointer when a list is missing.
  std::shared_ptr<IndexList> GetSelectedIndices();
  bool CanOperateOnSelection();
  void DeleteSelection();
  void ConfirmDeleteSelection();
  void DownloadSelection();
  void DownloadItems();
  void CopySelection();
  void CutSelection();
  void PasteSelection();
  void SetSelectionAsGroupSpace();
  void OnSetStart() {}
  void OnCancelStart() {}
  void ShowSaveFileTip();

  // ---- drag and drop
  void BeginDragSelection(const std::vector<int>& indices, plat::POINT point);
  DropFolderInfo GetDropTargetAt(plat::POINT screenPoint);
  void OnFilesDropped(const std::vector<std::wstring>* paths);
  void OnDragNotify() {}
  void SetDropTarget(plat::CDropTarget* target) { m_dropTarget = target; }
  std::wstring GetCurrentFolderName() const { return m_currentFolderName; }
  int IsSearchResult();

  // ---- opening and previewing items
  void OpenFocusedItem();
  void DoOpenFocusedItem();
  void PreviewSelectedPictures();
  void DownloadDocumentForPreview();
  void DocumentPreviewReady(std::shared_ptr<unsigned long> result) override;
  void CancelImagePreview();
  void PreviewFocusedItem();
  void ShowItemPreview(const std::wstring& path, const std::wstring& name, const std::wstring& id, int kind);

  // ---- hot keys
  virtual int OnHotKey(int id, plat::LPARAM unused);
  std::wstring GetAcceleratorTip(int reason);

  // ---- state the window and the tests read
  DuiLib::CPaintManagerUI* GetPaintManager() const { return m_pm; }
  plat::HWND GetHostWindow() const { return m_host; }
  DuiLib::CListUIEx* GetDetailList() const { return m_detailList; }
  DuiLib::CIConListUIEx* GetIconList() const { return m_iconList; }
  int GetViewMode() const { return m_viewMode; }
  const std::shared_ptr<IFolderManager>& GetPreviousFolderManager() const { return m_prevFolderManager; }
  CListDataSource& GetDetailSource() { return m_detailSource; }
  CIconListDataSource& GetIconSource() { return m_iconSource; }
  int GetTipType() const { return m_tips.TipType(); }
  bool GetTipIsError() const { return m_tips.TipIsError(); }
  int GetSelectionCountShown() const { return m_tips.SelectionCountShown(); }
  bool IsRebindPending() const { return m_rebindPending; }
  bool IsSearching() const { return m_searching; }
  int GetEditedRow() const { return m_editedRow; }
  bool IsDragging() const { return m_dragging != 0; }
  const std::wstring& GetButtonImageFile() const { return m_buttonImageFile; }

 protected:
  // A page of its own kind; the default folder model is made only when asked.
  CJsFolderController(const FolderPageTraits& traits, bool makeDefaultModel);
  const FolderPageTraits& Traits() const { return m_traits; }
  CListViewController& Views() const { return m_traits.views(); }
  // Finds the controls of the traits' names and those every page shares.
  void BindPageControls(DuiLib::CPaintManagerUI* pm);
  // "switchmode" is missing or shows the page.
  bool PageShown() const;
  // A located folder is about to open: back from the transfer page, search
  // and buttons reset, the family window shown.
  void ShowPageForLocatedFolder();
  // What differs between the kinds of model, asked of a model of the page's
  // kind only.
  virtual bool IsPageModel(const std::shared_ptr<IFolderManager>& model);
  virtual void ModelUpdateFileList(const std::shared_ptr<IFolderManager>& model, UpdateFileListType type);
  virtual std::shared_ptr<DirItemList> ModelBreadcrumb(const std::shared_ptr<IFolderManager>& model);
  virtual void ModelRequestThumbnails(const std::shared_ptr<IFolderManager>& model, ReqThumbnail_Mode mode);
  // The context menu's command picked.
  virtual void RunMenuCommand(const std::wstring& picked);
  // A view was pushed for a folder being opened.
  virtual void OnFolderViewPushed() {}
  // The view at `level` of the breadcrumb is current (shown: its own model,
  // if any): the model is told and the page follows.
  void ShowPathLevel(int level, std::shared_ptr<IFolderManager> shown);
  void OnHeaderClick(DuiLib::TNotifyUI& msg);
  // Backspace: the search edit's last character brings the whole list
  // back; outside the edit, one level up.
  void BackspaceKey();

  // A box of title and text owned by the host window (none while unbound),
  // shown after the current call has returned.
  void PostBox(const std::wstring& title, const std::wstring& text, int buttonKind = 2);
  // Lets a model go: removes the listener, then releases it.
  void ReleaseModel(std::shared_ptr<IFolderManager>& model);
  // Adds the listener to a model and remembers it for the destructor.
  void ListenTo(const std::shared_ptr<IFolderManager>& model);
  // Sets the text and the three images of a button from the button-image file.
  void SetButtonLook(DuiLib::CControlUI* button, const FolderButtonLook& look);
  DuiLib::CControlUI* FindByName(const wchar_t* name) const;
  void SetHostTimer(plat::UINT_PTR id, unsigned ms);
  void KillHostTimer(plat::UINT_PTR id);
  bool HostIsWindow() const;
  bool IsSearchModel();
  // The page's own overlay shown with its animation for a model with no
  // items yet (SetFolderManager, OnNewFolderManager).
  void ShowListLoadingForEmptyModel(bool emptyDetailText, bool hideOthers);

  FolderPageTraits m_traits;
  std::wstring m_buttonImageFile;
  DuiLib::CControlUI* m_filterBtn = nullptr;
  DuiLib::CButtonUI* m_viewModeBtn = nullptr;
  std::shared_ptr<CPreviewDocmentUIMan> m_previewDocMan;
  std::shared_ptr<IFolderManager> m_folderManager;
  std::shared_ptr<IFolderManager> m_prevFolderManager;
  std::shared_ptr<CSettingManager> m_settingManager;
  CIconListDataSource m_iconSource;
  CListDataSource m_detailSource;
  DuiLib::CPaintManagerUI* m_pm = nullptr;
  DuiLib::CListUIEx* m_detailList = nullptr;
  DuiLib::CIConListUIEx* m_iconList = nullptr;
  int m_viewMode = 0;
  DuiLib::CControlUI* m_headerName = nullptr;
  DuiLib::CControlUI* m_headerSize = nullptr;
  DuiLib::CControlUI* m_headerDate = nullptr;
  DuiLib::CControlUI* m_saveBtn = nullptr;
  DuiLib::CControlUI* m_downloadBtn = nullptr;
  DuiLib::CControlUI* m_deleteBtn = nullptr;
  DuiLib::CControlUI* m_renameBtn = nullptr;
  plat::HWND m_host = nullptr;
  DuiLib::CControlUI* m_docTips = nullptr;        // "downdocmenttips"
  DuiLib::CControlUI* m_toolTips = nullptr;       // "tooltips"
  DuiLib::CControlUI* m_dirLabel = nullptr;       // "dirlab"
  DuiLib::CControlUI* m_guidePage = nullptr;      // "guide_page"
  DuiLib::CControlUI* m_switchMode = nullptr;     // "switchmode"
  DuiLib::CControlUI* m_transferOpt = nullptr;    // "transfermanageropt"
  DuiLib::CControlUI* m_shareSpaceOpt = nullptr;  // "sharespacemanageropt"
  DuiLib::CControlUI* m_searchEdit = nullptr;     // "searchedit"
  DuiLib::CControlUI* m_searchBtn = nullptr;      // "searchbtn"
  // The tip area: "action_tips_page", "tips_normal", "tips_failed",
  // "tips_select", with the tip type, its error flag and the count shown.
  CActionTipArea m_tips;
  DuiLib::CControlUI* m_retryBtn = nullptr;       // "ActionRetryBtn"
  bool m_rebindPending = false;
  plat::CDropTarget* m_dropTarget = nullptr;
  bool m_searching = false;
  std::wstring m_currentFolderName;
  int m_editedRow = -1;
  int m_dragging = 0;
  int m_dropRow = -1;
  std::string m_dropText;
  DuiLib::CControlUI* m_listLoading = nullptr;  // the page's own overlay
  DuiLib::CControlUI* m_listLoadingGif = nullptr;
  DuiLib::CControlUI* m_otherLoading[2] = {};  // the other pages' overlays
  DuiLib::CControlUI* m_otherLoadingGif[2] = {};
  DuiLib::CControlUI* m_moveLoading = nullptr;          // "movebkloading"
  DuiLib::CControlUI* m_moveText = nullptr;             // "showTextLabel"
  DuiLib::CControlUI* m_transBtn = nullptr;             // "transbtn"
  DuiLib::CControlUI* m_exitTransBtn = nullptr;         // "exittransbtn"
  DuiLib::CControlUI* m_transUiBtn = nullptr;           // "transuibtn"
  // Every model the listener was added to: older models stay listened to,
  // and the destructor leaves them too so none keeps calling a dead object.
  std::vector<std::weak_ptr<IFolderManager>> m_heardModels;
};
