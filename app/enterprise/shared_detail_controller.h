#pragma once
// The co-share folder page of the enterprise browser window (page 2 of
// "switchmode"): one co-share folder the user has joined, its sub-folders
// and the page's toolbar and menu. It is the cloud file list's controller
// on a co-share model (kind 2), the page's own "share…" controls and its own
// view stack; what differs from the folder page is said where it is done.
//
// Timers on the browser window: 8192 rebinds the rows after sync-state
// changes, 8193 selects a name edit's text, 256 moves the drag images.

#include <memory>

#include "app/shared/js_folder_controller.h"

class CWndListDropTarget;

class CSharedDetailController final : public CJsFolderController {
 public:
  static constexpr plat::UINT_PTR kShareRebindTimer = 8192;      // 500 ms
  static constexpr plat::UINT_PTR kShareRenameEditTimer = 8193;  // 500 ms
  // Posted to the browser window: go to the path bar's level wParam.
  static constexpr plat::UINT kMsgGoToPathLevel = 3027;

  CSharedDetailController();
  ~CSharedDetailController() override;

  // ---- wiring by the browser window
  // Only kept: the controls are found by BindControls.
  void SetPaintManager(DuiLib::CPaintManagerUI* pm) override;
  // Gives the data sources the paint manager and finds the page's controls.
  void BindControls();
  // The window's drop target, and the drag-and-drop helper (the folder
  // controller's drop target) that takes the current folder name.
  void SetDropTarget(CWndListDropTarget* target) { m_wndDropTarget = target; }
  void SetDropTarget(plat::CDropTarget* dragDrop) { CJsFolderController::SetDropTarget(dragDrop); }
  void SetDragDrop(plat::CDropTarget* dragDrop) { CJsFolderController::SetDropTarget(dragDrop); }
  CWndListDropTarget* GetWndDropTarget() const { return m_wndDropTarget; }
  // A co-share model (an empty one changes nothing): the old models are
  // left, the new one listened to; the page is not reloaded.
  void SetFolderManager(std::shared_ptr<IFolderManager> manager) override;
  // Message 3028: the page starts over at the co-share's root folder.
  void OpenShareRoot();
  // Level 0 is the co-share list; level n the n-th folder down.
  void GoToPathLevel(int level) override;
  bool OnTimer(plat::UINT_PTR id) override;

  // ---- input
  void OnListNotify(DuiLib::TNotifyUI& msg) override;
  int OnHotKey(int id, plat::LPARAM unused) override;
  // "sharebackbtn": up one level; from the co-share's root to the list.
  void GoUpOneLevel() override;
  // "shareuploadbtn": the browser window's picker, then the model.
  void UploadPickedPaths();
  int IsShareSearchResult() { return IsSearchResult(); }

  // ---- listener slots this page answers otherwise
  void OnActionFail(std::shared_ptr<PARAM_ACTIONFAIL> param) override;
  void OnSearchServerFileFail(std::shared_ptr<SearchServerFileFailedInfo> param) override;
  void OnBatchMoveFileFail(std::shared_ptr<BatchMoveFileFailedInfo> param) override;
  void OnBatchPasteDeleteFileBegin(std::shared_ptr<PARAM_PASTEDELETESTART> param) override;
  void OnHeartAction(std::shared_ptr<PARAM_HEARTACTION> param) override;
  void OnMoveFolderSuccees(std::shared_ptr<PARAM_MOVESUCCEES> param) override;
  void OnBatchMoveFolderSuccees(std::shared_ptr<PARAM_BATCHMOVESUCCEES> param) override;
  void OnSetGroupSpace(unsigned long value) override;
  void OnPasterFileSuccees(std::shared_ptr<PARAM_PASTERSUCCEES> param) override;
  void OnOpenCloudListInfo(std::shared_ptr<OpenCloudFolderRetInfo> info) override;
  // Only kept (types 1 to 15, else 0); a failed list load ends the overlay.
  void ShowActionTips(std::shared_ptr<TipsTypeInfo> info) override;
  void StopErrorTips() override {}
  int GetTipType() const { return m_tipType; }
  bool GetTipIsError() const { return m_tipFailed; }

 protected:
  bool IsPageModel(const std::shared_ptr<IFolderManager>& model) override;
  void ModelUpdateFileList(const std::shared_ptr<IFolderManager>& model, UpdateFileListType type) override;
  std::shared_ptr<DirItemList> ModelBreadcrumb(const std::shared_ptr<IFolderManager>& model) override;
  void ModelRequestThumbnails(const std::shared_ptr<IFolderManager>& model, ReqThumbnail_Mode mode) override;
  void RunMenuCommand(const std::wstring& picked) override;
  void OnFolderViewPushed() override;

 private:
  // Back to the co-share list: the browser's "sharemanageropt", or page 1.
  void ShowShareList();
  // The lists of the view stack's current view.
  void TakeCurrentLists();

  CWndListDropTarget* m_wndDropTarget = nullptr;
  DuiLib::CControlUI* m_shareManagerOpt = nullptr;  // "sharemanageropt"
  DuiLib::CControlUI* m_viewTabs = nullptr;         // "sharefilelisttab"
  int m_tipType = 0;
  bool m_tipFailed = false;
};
