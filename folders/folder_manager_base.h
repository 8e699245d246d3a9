#pragma once
// The folder models the main program holds: the interface IFolderManager,
// the listener IFolderManagerListener (always called on the main thread),
// the payload records, and the base CFolderManagerBase, which keeps the
// sort choice, the current folder record and the start folder id, answers
// the list queries, locates items, starts thumbnail-info requests and turns
// results of the thumbnail manager into reports on the main thread.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/export.h"
#include "core/listener.h"
#include "core/sorttype.h"
#include "core/thread_call.h"
#include "folders/file_item.h"
#include "folders/file_system_manager.h"
#include "folders/open_cloud_list.h"
#include "folders/thumbnail_api.h"
#include "folders/upload_handoff.h"

class IFolderManager;
struct FoldItem;

using FileAttribute = int32_t;
using FileAction = int32_t;
using Accelerator_RetType = int32_t;
using SearchFileType = int32_t;
using FILE_MEDIA_TYPE = int32_t;
using SHARETYPE = int32_t;
using UpdateFileListType = int32_t;
using IndexList = std::vector<int>;


// The start folder id of a folder whose content a search produced.
constexpr const char* kSearchFolderId = "-10002";

// Payloads of the listener. Those that this system never sends carry no
// fields.
struct LUMORA_API PARAM_THUMBNAILPREPARED {
  PARAM_THUMBNAILPREPARED();
  virtual ~PARAM_THUMBNAILPREPARED();
  int32_t thumbKind = 0;  // 0 a listed item's thumbnail, 1 a preview picture
  int32_t itemIndex = -1;
  int32_t itemMediaType = 4;
  std::shared_ptr<std::wstring> localPath;
  std::shared_ptr<IFolderManager> folderManager;
};

struct LUMORA_API PARAM_PREVIEWFAIL {
  PARAM_PREVIEWFAIL();
  virtual ~PARAM_PREVIEWFAIL();
  int32_t failKind = 0;
  std::shared_ptr<std::wstring> failMessage;
};

struct LUMORA_API PARAM_CREATEFOLDELRSUCCEES {
  PARAM_CREATEFOLDELRSUCCEES();
  virtual ~PARAM_CREATEFOLDELRSUCCEES();
  std::string folderId;
  std::string folderName;
  std::string parentFolderId;  // the model's start folder id
};

struct PARAM_SYNCSTATECHANGED {
  virtual ~PARAM_SYNCSTATECHANGED() = default;
  int32_t state = 0;
  int32_t index = -1;
};
// The fields the windows read of the slots that no model of this system
// raises; their senders are elsewhere.
struct PARAM_ACTIONFAIL {
  virtual ~PARAM_ACTIONFAIL() = default;
  int32_t action = 0;    // 0 delete, 2 move, 8 copy, 16777216 save to own cloud
  int32_t failKind = 0;  // 1, 3 name exists, 6 move failed
  int32_t itemKind = 0;  // 1 file, otherwise folder
};
struct PARAM_LOADFOLDER { virtual ~PARAM_LOADFOLDER() = default; };
struct SearchServerFileFailedInfo {
  virtual ~SearchServerFileFailedInfo() = default;
  int32_t result = 0;
};
struct BatchMoveFileFailedInfo {
  virtual ~BatchMoveFileFailedInfo() = default;
  int32_t failedCount = 0;
};
struct PARAM_PASTEDELETESTART {
  virtual ~PARAM_PASTEDELETESTART() = default;
  int32_t kind = 0;  // 0 move, 1 delete
};
struct PARAM_ALLFILEPAGEDATA {
  virtual ~PARAM_ALLFILEPAGEDATA() = default;
  int32_t hasMore = 0;
  int32_t count = 0;
};
struct PARAM_PLAYURLVIDEO { virtual ~PARAM_PLAYURLVIDEO() = default; };
struct PARAM_HEARTACTION {
  virtual ~PARAM_HEARTACTION() = default;
  int32_t action = 0;  // 0 marked, 1 unmarked
};
struct PARAM_MOVESUCCEES { virtual ~PARAM_MOVESUCCEES() = default; };
struct PARAM_BATCHMOVESUCCEES {
  virtual ~PARAM_BATCHMOVESUCCEES() = default;
  int32_t total = 0;
  std::shared_ptr<FileItemVector> movedItems;  // may be empty
};
struct PARAM_DELETEFILESUCCEES { virtual ~PARAM_DELETEFILESUCCEES() = default; };
struct PARAM_BATCHDELETEFILESUCCEES { virtual ~PARAM_BATCHDELETEFILESUCCEES() = default; };
struct PARAM_RENAMEFOLDERSUCCEES { virtual ~PARAM_RENAMEFOLDERSUCCEES() = default; };
struct PARAM_PASTERSUCCEES { virtual ~PARAM_PASTERSUCCEES() = default; };
// The payload of the upload and search-result slots: the search result's
// data index.
struct FolderManagerNotice {
  virtual ~FolderManagerNotice() = default;
  int32_t itemIndex = -1;
};

// Implemented by the main program; every call arrives on the main thread.
class LUMORA_API IFolderManagerListener {
 public:
  virtual ~IFolderManagerListener();
  virtual void OnItemListChanged(std::shared_ptr<IFolderManager> manager) = 0;
  virtual void OnItemSyncStateChanged(std::shared_ptr<PARAM_SYNCSTATECHANGED> param) = 0;
  virtual void OnItemThumbnailPrepared(std::shared_ptr<PARAM_THUMBNAILPREPARED> param) = 0;
  virtual void OnThumbnailPreviewFail(std::shared_ptr<PARAM_PREVIEWFAIL> param) = 0;
  virtual void OnNewFolderManager(std::shared_ptr<IFolderManager> manager) = 0;
  virtual void OnActionFail(std::shared_ptr<PARAM_ACTIONFAIL> param) = 0;
  virtual void OnSaveToCloudSuccees(uintptr_t unused) = 0;
  virtual void OnReadyToLoadFolder(std::shared_ptr<PARAM_LOADFOLDER> param) = 0;
  virtual void OnNewUploadItem(std::shared_ptr<FolderManagerNotice> param) = 0;
  virtual void OnReserved9(std::shared_ptr<FolderManagerNotice> param) = 0;
  virtual void OnSearchServerFileFail(std::shared_ptr<SearchServerFileFailedInfo> param) = 0;
  virtual void OnSearchFileItem(std::shared_ptr<FolderManagerNotice> param) = 0;
  virtual void OnBatchMoveFileFail(std::shared_ptr<BatchMoveFileFailedInfo> param) = 0;
  virtual void OnBatchPasteDeleteFileBegin(std::shared_ptr<PARAM_PASTEDELETESTART> param) = 0;
  virtual void OnNextPageFileCount(std::shared_ptr<PARAM_ALLFILEPAGEDATA> param) = 0;
  virtual void OnStartFolderInfo(std::shared_ptr<DirItemList> items) = 0;
  virtual void OnPlayUrl(std::shared_ptr<PARAM_PLAYURLVIDEO> param) = 0;
  virtual void OnHeartAction(std::shared_ptr<PARAM_HEARTACTION> param) = 0;
  virtual void OnMoveFolderSuccees(std::shared_ptr<PARAM_MOVESUCCEES> param) = 0;
  virtual void OnBatchMoveFolderSuccees(std::shared_ptr<PARAM_BATCHMOVESUCCEES> param) = 0;
  virtual void OnCreateFolderSuccees(std::shared_ptr<PARAM_CREATEFOLDELRSUCCEES> param) = 0;
  virtual void OnDeleteFileSuccees(std::shared_ptr<PARAM_DELETEFILESUCCEES> param) = 0;
  virtual void OnBatchDeleteFileSuccees(std::shared_ptr<PARAM_BATCHDELETEFILESUCCEES> param) = 0;
  virtual void OnReNameFolderSuccees(std::shared_ptr<PARAM_RENAMEFOLDERSUCCEES> param) = 0;
  virtual void OnSetGroupSpace(unsigned long value) = 0;
  virtual void OnPasterFileSuccees(std::shared_ptr<PARAM_PASTERSUCCEES> param) = 0;
  virtual void OnCorpInfoExpired(uintptr_t unused) = 0;
};

// A folder model as the main program uses it, on its main thread.
class LUMORA_API IFolderManager {
 public:
  virtual ~IFolderManager();
  virtual void SetSortType(SortType type) = 0;
  virtual SortOrder GetSortOrder() = 0;
  virtual SortType GetSortType() = 0;
  virtual std::shared_ptr<FileItem> GetCurrentFolderItem() = 0;
  virtual int GetItemListSize() = 0;
  virtual std::shared_ptr<FileItemVector> GetItemListInRange(int first, int last) = 0;
  virtual void SetCurrentFileTopIndex(int index) = 0;
  virtual FileAttribute GetFileAtrribute(unsigned int index) = 0;
  virtual uint64_t GetActions(std::shared_ptr<IndexList> selection, uint64_t mask) = 0;
  virtual bool IsSyncFolder() = 0;
  virtual void DoUpload(std::shared_ptr<UploadPathList> paths) = 0;
  virtual int PrePareCreateFolder() = 0;
  virtual int CancelCreateFolder() = 0;
  virtual int DoCreateFolder(std::shared_ptr<std::wstring> name) = 0;
  virtual void DoOpenFolder(std::shared_ptr<std::wstring> folderId) = 0;
  virtual int DoRename(int index, std::shared_ptr<std::wstring> name) = 0;
  virtual int DoDownload(std::shared_ptr<IndexList> selection, std::shared_ptr<std::wstring> target) = 0;
  virtual int DoSavetoOrvane(std::shared_ptr<IndexList> selection) = 0;
  virtual int DoPreviewOfficeDocment(std::shared_ptr<IndexList> selection, std::shared_ptr<std::wstring> path) = 0;
  virtual std::shared_ptr<std::wstring> GetFileID(int index) = 0;
  virtual std::shared_ptr<IndexList> GetActionsList(std::shared_ptr<IndexList> selection, FileAction action,
                                                    Accelerator_RetType& ret) = 0;
  virtual int DoAction(std::shared_ptr<IndexList> selection, FileAction action, std::shared_ptr<FoldItem> target) = 0;
  virtual int DoGetNextPageData(unsigned int page) = 0;
  virtual int IsSrvDataUpdated() = 0;
  virtual int DoNavigationGoBack(bool flag) = 0;
  virtual void ClickDirItem(int index, bool flag) = 0;
  virtual int DoMove(std::shared_ptr<IndexList> selection, std::shared_ptr<std::wstring> target) = 0;
  virtual int DoMove(std::shared_ptr<IndexList> selection, int target) = 0;
  virtual FileAttribute GetRootFolderAttribute() = 0;
  virtual int DoSearchFile(std::shared_ptr<std::wstring> text, SearchFileType type, bool flag) = 0;
  virtual int StopSearchingFile(int value) = 0;
  virtual void CreateSearchFileManager() = 0;
  virtual int IsSearchFileClickDirItem(int index) = 0;
  virtual void OpenStartFolder(std::shared_ptr<OpenCloudFolderRetInfo> info) = 0;
  virtual int IsStarFile(int index) = 0;
  virtual void AddListener(IFolderManagerListener* listener) = 0;
  virtual void FiliterFile(FILE_MEDIA_TYPE type) = 0;
  virtual bool IsFiliterFile() { return false; }
  virtual bool IsLocalSearch() { return false; }
  virtual int Reserved39(int) { return 1; }
  virtual int IsSearchFileManager() = 0;
  virtual std::shared_ptr<FileItemVector> LoopReqThumbnailInfo() = 0;
  virtual std::shared_ptr<FileItemVector> LoopReqThumbnailInfoByPage(const FileBaseList* list) = 0;
};

// The thumbnail-info task's view of a model (the same two operations).
class LUMORA_API IReqThumbnailInfoResInterface {
 public:
  virtual ~IReqThumbnailInfoResInterface();
  virtual std::shared_ptr<FileItemVector> LoopReqThumbnailInfo() = 0;
  virtual std::shared_ptr<FileItemVector> LoopReqThumbnailInfoByPage(const FileBaseList* list) = 0;
};

class LUMORA_API CFolderManagerBase : public IFolderManager,
                                      public CListener<IFolderManagerListener>,
                                      public CFileSystemManagerListener,
                                      public CThumbnailManagerListener,
                                      public CThreadExecute<CFolderManagerBase>,
                                      public IReqThumbnailInfoResInterface {
 public:
  // Registers with the file-operations service and the folder-list
  // thumbnail manager. A sort type of 4 is kept as 1.
  CFolderManagerBase(const std::string& startFolderId, SortType type, SortOrder order);
  // The same over a folder record that becomes the current folder.
  CFolderManagerBase(std::shared_ptr<FOLDER_INFO> folder, const std::string& startFolderId,
                     const std::string& otherId, SortType type, SortOrder order);
  ~CFolderManagerBase() override;

  void SetSortType(SortType type) override;
  SortOrder GetSortOrder() override;
  SortType GetSortType() override;
  std::shared_ptr<FileItem> GetCurrentFolderItem() override;
  int GetItemListSize() override;
  std::shared_ptr<FileItemVector> GetItemListInRange(int first, int last) override;
  void SetCurrentFileTopIndex(int index) override;
  uint64_t GetActions(std::shared_ptr<IndexList> selection, uint64_t mask) override;
  bool IsSyncFolder() override;
  void DoUpload(std::shared_ptr<UploadPathList> paths) override;
  int PrePareCreateFolder() override;
  int CancelCreateFolder() override;
  int DoCreateFolder(std::shared_ptr<std::wstring> name) override;
  void DoOpenFolder(std::shared_ptr<std::wstring> folderId) override;
  int DoRename(int index, std::shared_ptr<std::wstring> name) override;
  int DoDownload(std::shared_ptr<IndexList> selection, std::shared_ptr<std::wstring> target) override;
  int DoSavetoOrvane(std::shared_ptr<IndexList> selection) override;
  int DoPreviewOfficeDocment(std::shared_ptr<IndexList> selection, std::shared_ptr<std::wstring> path) override;
  std::shared_ptr<std::wstring> GetFileID(int index) override;
  int DoAction(std::shared_ptr<IndexList> selection, FileAction action, std::shared_ptr<FoldItem> target) override;
  int DoGetNextPageData(unsigned int page) override;
  int IsSrvDataUpdated() override;
  int DoNavigationGoBack(bool flag) override;
  void ClickDirItem(int index, bool flag) override;
  int DoMove(std::shared_ptr<IndexList> selection, std::shared_ptr<std::wstring> target) override;
  int DoMove(std::shared_ptr<IndexList> selection, int target) override;
  FileAttribute GetRootFolderAttribute() override;
  void OpenStartFolder(std::shared_ptr<OpenCloudFolderRetInfo> info) override;
  int IsStarFile(int index) override;
  void AddListener(IFolderManagerListener* listener) override;
  void FiliterFile(FILE_MEDIA_TYPE type) override;
  bool IsFiliterFile() override;
  bool IsLocalSearch() override;
  std::shared_ptr<FileItemVector> LoopReqThumbnailInfo() override;
  std::shared_ptr<FileItemVector> LoopReqThumbnailInfoByPage(const FileBaseList* list) override;

  virtual void DoCreateShareLink(int index, SHARETYPE type);
  virtual std::shared_ptr<FOLDER_INFO> GetCurFolderInfoPtr();
  virtual void StartFiliterFile();
  virtual void StartSearchLocalData();
  virtual void UpdateFileList(UpdateFileListType type);

  // Starts a thumbnail-info request for this model (main thread).
  void StartReqThumbnail(ReqThumbnail_Mode mode, const FileBaseList* list);
  // Drops a new-folder placeholder at the head of the folder's children.
  int DeleteNewData(FOLDER_INFO& folder, int defaultResult);

  void GetDownloadInfoDidFinished(THUMBNAIL_DOWNLOADINFO* info) override;
  void ThumbnailDownloadFailed(PREVIEWFAIL_INFO* info) override;

  const std::string& GetStartFolderId() const { return m_startFolderId; }
  bool IsThumbnailRequestRunning() const { return m_thumbnailRequestRunning.load(); }
  std::size_t GetPreparedThumbnailCount();

 protected:
  virtual int CopyFiles(std::shared_ptr<IndexList>& selection);
  virtual int CutFiles(std::shared_ptr<IndexList>& selection);
  virtual int PasteFiles(std::shared_ptr<FoldItem> target, int flag);
  virtual int PasteFiles();
  virtual int DeleteFiles(std::shared_ptr<IndexList>& selection);
  virtual int OpenFile(std::shared_ptr<IndexList>& selection, std::shared_ptr<IFolderManager>& opened);
  virtual void SearchFile(const std::string& text) = 0;

  // Reports, on the main thread (posted there from other threads).
  void CreateFolderSuccees(std::shared_ptr<PARAM_CREATEFOLDELRSUCCEES> param);
  void SaveToOrvaneSuccees();
  void CorpInfoExpired();
  void ItemListChanged();
  void ItemThumbnailPrepared();
  void ItemThumbnailPreview(std::shared_ptr<PARAM_THUMBNAILPREPARED> param);
  void ThumbnailPreviewFail(std::shared_ptr<PARAM_PREVIEWFAIL> param);

  // Leaves the file-operations service and the thumbnail manager; each
  // subclass calls it first in its destructor, so no result reaches a
  // half-destroyed model.
  void UnregisterListeners();
  // Joins them; each subclass calls it last in its constructors, so no
  // result reaches a half-built model (results come from worker threads).
  void Register();

  // The folder whose children a selection indexes: the filter result, the
  // search result or the current folder. Called with the folder lock held.
  std::shared_ptr<FOLDER_INFO> ChooseFolderLocked();

  SortType m_sortType;
  SortOrder m_sortOrder;
  std::shared_ptr<FOLDER_INFO> m_currentFolder;
  std::recursive_mutex m_folderLock;
  CFileItemHelper m_itemHelper;
  bool m_filtering = false;
  int m_searchState = 0;
  bool m_busy = false;
  std::string m_startFolderId;
  std::shared_ptr<FOLDER_INFO> m_filterFolder;
  std::shared_ptr<FOLDER_INFO> m_searchFolder;

 private:

  std::mutex m_preparedLock;
  std::list<std::shared_ptr<PARAM_THUMBNAILPREPARED>> m_preparedThumbnails;
  std::atomic<bool> m_thumbnailRequestRunning{false};
  uint8_t m_dataUpdated = 0;
  std::once_flag m_unregistered;
};
