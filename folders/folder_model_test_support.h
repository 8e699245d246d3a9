/*
 * Lets a test watch a folder model from outside and from within. ModelRecorder stands on the
 * listener side: each report becomes a named log entry, and the payloads of prepared thumbnails,
 * failed previews and created folders are also kept for inspection. ProbeFolderManager is the
 * model itself, with some virtual hooks replaced by a recorded line and the two thumbnail walks
 * counted before the base code runs. FixedUserInfo and the record functions supply the input. The
 * recorder does not register itself, so the test must add it to the model.
 */
#pragma once
// Test support of the folder models: a recorder of what a model tells the
// main program, a family model whose hidden hooks are visible, a user
// information manager with a display record of the test's choosing, and
// folder records.

#include <memory>
#include <string>
#include <vector>

#include "account/user_info_manager.h"
#include "folders/folder_test_support.h"
#include "folders/my_folder_manager.h"

namespace foldertest {

// Every report of a model, by name, with the thread it came on.
class ModelRecorder : public IFolderManagerListener {
 public:
  void OnItemListChanged(std::shared_ptr<IFolderManager>) override { log.Add("ItemListChanged"); }
  void OnItemSyncStateChanged(std::shared_ptr<PARAM_SYNCSTATECHANGED>) override { log.Add("SyncState"); }
  void OnItemThumbnailPrepared(std::shared_ptr<PARAM_THUMBNAILPREPARED> p) override {
    // Kept before the event is logged, so a test that waits for the log entry finds the payload
    // already in the list.
    Keep(prepared, p);
    log.Add("ThumbnailPrepared");
  }
  void OnThumbnailPreviewFail(std::shared_ptr<PARAM_PREVIEWFAIL> p) override {
    Keep(failures, p);
    log.Add("PreviewFail");
  }
  void OnNewFolderManager(std::shared_ptr<IFolderManager>) override { log.Add("NewFolderManager"); }
  void OnActionFail(std::shared_ptr<PARAM_ACTIONFAIL>) override { log.Add("ActionFail"); }
  // The value is narrowed to int for the log, so only values that fit an int can be compared
  // exactly.
  void OnSaveToCloudSuccees(uintptr_t value) override { log.Add("SaveToCloud", {}, static_cast<int>(value)); }
  void OnReadyToLoadFolder(std::shared_ptr<PARAM_LOADFOLDER>) override { log.Add("ReadyToLoad"); }
  void OnNewUploadItem(std::shared_ptr<FolderManagerNotice>) override { log.Add("NewUploadItem"); }
  void OnReserved9(std::shared_ptr<FolderManagerNotice>) override { log.Add("Reserved9"); }
  void OnSearchServerFileFail(std::shared_ptr<SearchServerFileFailedInfo>) override { log.Add("SearchFail"); }
  void OnSearchFileItem(std::shared_ptr<FolderManagerNotice>) override { log.Add("SearchItem"); }
  void OnBatchMoveFileFail(std::shared_ptr<BatchMoveFileFailedInfo>) override { log.Add("BatchMoveFail"); }
  void OnBatchPasteDeleteFileBegin(std::shared_ptr<PARAM_PASTEDELETESTART>) override { log.Add("PasteDelete"); }
  void OnNextPageFileCount(std::shared_ptr<PARAM_ALLFILEPAGEDATA>) override { log.Add("NextPage"); }
  void OnStartFolderInfo(std::shared_ptr<DirItemList>) override { log.Add("StartFolderInfo"); }
  void OnPlayUrl(std::shared_ptr<PARAM_PLAYURLVIDEO>) override { log.Add("PlayUrl"); }
  void OnHeartAction(std::shared_ptr<PARAM_HEARTACTION>) override { log.Add("Heart"); }
  void OnMoveFolderSuccees(std::shared_ptr<PARAM_MOVESUCCEES>) override { log.Add("MoveFolder"); }
  void OnBatchMoveFolderSuccees(std::shared_ptr<PARAM_BATCHMOVESUCCEES>) override { log.Add("BatchMoveFolder"); }
  void OnCreateFolderSuccees(std::shared_ptr<PARAM_CREATEFOLDELRSUCCEES> p) override {
    Keep(created, p);
    log.Add("CreateFolder");
  }
  void OnDeleteFileSuccees(std::shared_ptr<PARAM_DELETEFILESUCCEES>) override { log.Add("DeleteFile"); }
  void OnBatchDeleteFileSuccees(std::shared_ptr<PARAM_BATCHDELETEFILESUCCEES>) override { log.Add("BatchDelete"); }
  void OnReNameFolderSuccees(std::shared_ptr<PARAM_RENAMEFOLDERSUCCEES>) override { log.Add("Rename"); }
  void OnSetGroupSpace(unsigned long) override { log.Add("GroupSpace"); }
  void OnPasterFileSuccees(std::shared_ptr<PARAM_PASTERSUCCEES>) override { log.Add("Paste"); }
  void OnCorpInfoExpired(uintptr_t value) override { log.Add("CorpInfoExpired", {}, static_cast<int>(value)); }

  EventLog log;
  // Held by Keep while it appends to the three lists below. A test that reads them while reports
  // may still arrive must hold it too.
  std::mutex mutex_;
  std::vector<std::shared_ptr<PARAM_THUMBNAILPREPARED>> prepared;
  std::vector<std::shared_ptr<PARAM_PREVIEWFAIL>> failures;
  std::vector<std::shared_ptr<PARAM_CREATEFOLDELRSUCCEES>> created;

 private:
  template <class T>
  void Keep(std::vector<std::shared_ptr<T>>& list, const std::shared_ptr<T>& p) {
    std::lock_guard<std::mutex> lock(mutex_);
    list.push_back(p);
  }
};

// A family model that records the calls the base makes into it, with the
// search state within reach.
class ProbeFolderManager : public CMyFolderManager {
 public:
  using CMyFolderManager::CMyFolderManager;
  // Unregisters in this body, while the overrides and counters still exist. Once it ends, the
  // members are destroyed and virtual calls go to the base versions.
  ~ProbeFolderManager() override { UnregisterListeners(); }
  // Replaces the base version, which does not run. The argument becomes part of the text: a call
  // with 2 is recorded as "StopSearchingFile 2".
  int StopSearchingFile(int value) override {
    calls.push_back("StopSearchingFile " + std::to_string(value));
    return 0;
  }
  // The type is recorded as its number, not its enumerator name, so expected strings depend on the
  // enum's values.
  void UpdateFileList(UpdateFileListType type) override { calls.push_back("UpdateFileList " + std::to_string(type)); }
  // Writes the field directly, so a test can start from any state without going through a search
  // and without adding to the recorded calls.
  void SetSearchState(int state) { m_searchState = state; }
  std::shared_ptr<FileItemVector> LoopReqThumbnailInfo() override {
    // Counted before the base walk starts: a count of 1 means that a walk has begun, not that it
    // has finished.
    ++walks;
    return CMyFolderManager::LoopReqThumbnailInfo();
  }
  std::shared_ptr<FileItemVector> LoopReqThumbnailInfoByPage(const FileBaseList* list) override {
    ++pageWalks;
    return CMyFolderManager::LoopReqThumbnailInfoByPage(list);
  }
  using CFolderManagerBase::ItemThumbnailPrepared;

  // A plain vector without a lock: the hooks that append and the test that reads must not run at
  // the same time. The counters below are atomic and have no such limit.
  std::vector<std::string> calls;
  std::atomic<int> walks{0};
  std::atomic<int> pageWalks{0};

 protected:
  // The quotes make an empty search visible, as SearchFile ''.
  void SearchFile(const std::string& text) override { calls.push_back("SearchFile '" + text + "'"); }
};

// A user information manager whose display record the test sets.
class FixedUserInfo : public CUserInfoManager {
 public:
  // Hands out the test's own object, not a copy, so later changes to it show through pointers
  // already given out. It is null until the test sets it.
  std::shared_ptr<UserDisplayInfo> GetUserDisplayInfo() override { return display; }
  std::shared_ptr<UserDisplayInfo> display;
};

// Only these three fields are set; the rest, including the kind, stay as the FILE_INFO constructor
// leaves them. The base pointer type lets the result go straight into a FileBaseList.
inline std::shared_ptr<FILEBASE_INFO> FileRecord(const std::string& id, const std::string& name,
                                                 int32_t mediaType = 0) {
  auto file = std::make_shared<FILE_INFO>();
  file->id = id;
  file->name = name;
  file->mediaType = mediaType;
  return file;
}

inline std::shared_ptr<FILEBASE_INFO> FolderRecord(const std::string& id, const std::string& name) {
  auto folder = std::make_shared<FOLDER_INFO>();
  folder->id = id;
  folder->name = name;
  return folder;
}

// Copies the list but shares the child records, so adding to the caller's list later does not
// change the folder, while editing a child does.
inline std::shared_ptr<FOLDER_INFO> FolderWith(const std::string& id, const FileBaseList& children) {
  auto folder = std::make_shared<FOLDER_INFO>();
  folder->id = id;
  folder->name = "current";
  folder->childList = children;
  return folder;
}

}  // namespace foldertest
