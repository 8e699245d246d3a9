/*
 * Gives each folder-model callback listed here an empty body, so a class built on it compiles with
 * just the overrides it needs. Notifications come in through the IFolderManagerListener interface,
 * so virtual dispatch runs a derived override where there is one and otherwise ends in the empty
 * body, dropping the argument.
 */
#pragma once
// A folder-model listener that ignores every slot; listeners that care for a
// few slots derive from it and override only those.

#include "folders/folder_manager_base.h"

// When a slot changes its signature in the interface, the override keyword makes this class fail
// to compile until it follows. Derived listeners should write override too, or a mistyped slot
// becomes a new function and the empty body keeps running.
class CFolderManagerListenerIgnore : public IFolderManagerListener {
 public:
  // An override must test the pointer: CFolderManagerBase passes null when no shared pointer owns
  // the model.
  void OnItemListChanged(std::shared_ptr<IFolderManager>) override {}
  void OnItemSyncStateChanged(std::shared_ptr<PARAM_SYNCSTATECHANGED>) override {}
  void OnItemThumbnailPrepared(std::shared_ptr<PARAM_THUMBNAILPREPARED>) override {}
  void OnThumbnailPreviewFail(std::shared_ptr<PARAM_PREVIEWFAIL>) override {}
  void OnNewFolderManager(std::shared_ptr<IFolderManager>) override {}
  void OnActionFail(std::shared_ptr<PARAM_ACTIONFAIL>) override {}
  void OnSaveToCloudSuccees(uintptr_t) override {}
  void OnReadyToLoadFolder(std::shared_ptr<PARAM_LOADFOLDER>) override {}
  void OnNewUploadItem(std::shared_ptr<FolderManagerNotice>) override {}
  void OnReserved9(std::shared_ptr<FolderManagerNotice>) override {}
  void OnSearchServerFileFail(std::shared_ptr<SearchServerFileFailedInfo>) override {}
  void OnSearchFileItem(std::shared_ptr<FolderManagerNotice>) override {}
  void OnBatchMoveFileFail(std::shared_ptr<BatchMoveFileFailedInfo>) override {}
  void OnBatchPasteDeleteFileBegin(std::shared_ptr<PARAM_PASTEDELETESTART>) override {}
  void OnNextPageFileCount(std::shared_ptr<PARAM_ALLFILEPAGEDATA>) override {}
  void OnStartFolderInfo(std::shared_ptr<DirItemList>) override {}
  void OnPlayUrl(std::shared_ptr<PARAM_PLAYURLVIDEO>) override {}
  void OnHeartAction(std::shared_ptr<PARAM_HEARTACTION>) override {}
  void OnMoveFolderSuccees(std::shared_ptr<PARAM_MOVESUCCEES>) override {}
  void OnBatchMoveFolderSuccees(std::shared_ptr<PARAM_BATCHMOVESUCCEES>) override {}
  void OnCreateFolderSuccees(std::shared_ptr<PARAM_CREATEFOLDELRSUCCEES>) override {}
  void OnDeleteFileSuccees(std::shared_ptr<PARAM_DELETEFILESUCCEES>) override {}
  void OnBatchDeleteFileSuccees(std::shared_ptr<PARAM_BATCHDELETEFILESUCCEES>) override {}
  void OnReNameFolderSuccees(std::shared_ptr<PARAM_RENAMEFOLDERSUCCEES>) override {}
  void OnSetGroupSpace(unsigned long) override {}
  void OnPasterFileSuccees(std::shared_ptr<PARAM_PASTERSUCCEES>) override {}
  void OnCorpInfoExpired(uintptr_t) override {}
};
