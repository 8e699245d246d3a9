#pragma once
// The picture viewer's model: a picture-only copy of one cloud folder, the
// current picture and the strip window around it, navigation, deletes, and
// the thumbnails, large pictures and full-size pictures of the managers,
// reported to the viewer's listeners on the main thread.

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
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
#include "folders/thumbnail_api.h"
#include "folders/thumbnail_tasks.h"
#include "preview/pic_preview_download.h"

struct LUMORA_API PICTURE_LISTSTATE {
  int state = 0;  // 1 the list or strip changed, 0 a listing failed
};

struct LUMORA_API PICTURE_PREVIEWPREPARED {
  int type = 0;    // 1 strip thumbnail, 2 large picture
  int index = -1;  // strip position of a strip thumbnail
  std::shared_ptr<std::wstring> path;
  std::shared_ptr<std::wstring> name;
};

struct LUMORA_API PICTURE_PREVIEWFAIL {
  int type = 0;
  std::shared_ptr<std::wstring> message;
  std::shared_ptr<std::wstring> name;
};

struct LUMORA_API PICTURE_ACTIONFAIL {
  std::string message;
  int action = 0;
};

struct LUMORA_API ORIGINAL_PICTUREPREVIEW {
  int state = 0;  // 0 queued, 1 downloaded, 2 failed, 3 stopped
  bool isCurrent = false;
  std::shared_ptr<std::wstring> path;
};

struct LUMORA_API THUMBLIST_SELECTED {
  std::shared_ptr<std::wstring> name;
};

class LUMORA_API IPicturePreviewManagerListener {
 public:
  virtual ~IPicturePreviewManagerListener();
  virtual void ItemListRefreshed(std::shared_ptr<PICTURE_LISTSTATE>) {}
  virtual void SmallThumbnailReady(std::shared_ptr<PICTURE_PREVIEWPREPARED>) {}
  virtual void BigThumbnailReady(std::shared_ptr<PICTURE_PREVIEWPREPARED>) {}
  virtual void BigThumbnailFailed(std::shared_ptr<PICTURE_PREVIEWFAIL>) {}
  virtual void ActionFailed(std::shared_ptr<PICTURE_ACTIONFAIL>) {}
  virtual void OriginalPictureReady(std::shared_ptr<ORIGINAL_PICTUREPREVIEW>) {}
  virtual void ThumbListSelected(std::shared_ptr<THUMBLIST_SELECTED>) {}
};

enum PicturePreviewAction : int {
  PicturePreview_GoAhead = 1,
  PicturePreview_GoBackward = 2,
  PicturePreview_Delete = 4,
  PicturePreview_Click = 8,
  PicturePreview_PreviousPage = 16,
  PicturePreview_NextPage = 32,
};

class LUMORA_API CPicturePreviewManager : public CThreadExecute<CPicturePreviewManager>,
                                          public IPreviewThumbnailInfoRes,
                                          public CFileSystemManagerListener,
                                          public CThumbnailManagerListener,
                                          public CPicPreviewDownloadManagerListener {
 public:
  // A viewer of one folder, opened on one picture.
  static std::shared_ptr<CPicturePreviewManager> Create(const std::shared_ptr<FOLDER_INFO>& folder,
                                                        const std::string& startFileId, int stripSize,
                                                        int sortType = 1, int sortOrder = 0,
                                                        const std::string& folderId = {},
                                                        const std::shared_ptr<std::wstring>& shareId = nullptr);
  // A viewer without a folder yet (SetFileList gives it its records).
  static std::shared_ptr<CPicturePreviewManager> New();
  ~CPicturePreviewManager() override;

  // Replaces the picture list by the pictures of these records.
  void SetFileList(const FileBaseList& records);

  void AddListener(IPicturePreviewManagerListener* listener) { m_listeners.AddListener(listener); }
  void RemoveListener(IPicturePreviewManagerListener* listener) { m_listeners.RemoveListener(listener); }

  int DoDownload(std::shared_ptr<std::wstring>, int) { return 1; }
  std::shared_ptr<std::vector<std::shared_ptr<PictureFileItem>>> GetItemListDataByIndex(int position);
  std::shared_ptr<std::wstring> GetFileID();
  int DoAction(int newPosition, int action, int oldPosition);
  uint32_t GetPictureListState();
  int DoGetNextPageData() { return 1; }
  int IsSrvDataUpdated() { return 1; }
  std::shared_ptr<PictureFileItem> GetCurrentPictureItem();
  void SetCurrentFileTopIndex(int) {}
  int DeleteFiles(int position);
  int GoAhead(int newPosition, int oldPosition);
  int GoBackward(int newPosition, int oldPosition);
  int ClickPicture(int newPosition, int oldPosition);
  int GoPreviousPage();
  int GoNextPage();
  int GetInitCurIndex();
  void UpdateFileList();
  int GetListDataSize();
  int StopOriPictureDownload();
  // The sort choice as a listing request names it: "filename", "filesize",
  // "lastOpTime" (empty for any other type); "ASC" or "DESC".
  std::string GetSortTypeString() const;
  std::string GetSortOrderString() const;

  // Thumbnail-information runs.
  void StartPreviewThumbnail(ReqThumbnail_Mode mode, const FileBaseList* list);
  std::shared_ptr<PictureItemVector> LoopPreviewThumbnailInfo() override;
  std::shared_ptr<PictureItemVector> LoopPreviewThumbnailInfoByPage(const FileBaseList* list) override;
  bool IsRequestRunning() const { return m_requestRunning.load(); }
  int GetWalkCount() const { return m_walks.load(); }

  // The services' answers.
  void DeleteFileResponse(FSMRESPAR_DELETEFILE* result) override;
  void BatchDeleteFileResponse(FSMRESPAR_BATCHDELETEFILE* result) override;
  void GetDownloadInfoDidFinished(THUMBNAIL_DOWNLOADINFO* info) override;
  void ThumbnailDownloadFailed(PREVIEWFAIL_INFO* info) override;
  void PicPreviewDownloadInfoFinished(THUMBNAIL_DOWNLOADINFO* info) override;

  // Tests: the current index and the strip position.
  int GetCurrentIndex();
  int GetStripPosition();

  // Notifiers: on the main thread they call the listeners, elsewhere they post.
  void ItemListRefreshed(std::shared_ptr<PICTURE_LISTSTATE> state);
  void SmallThumbnailPrepared();
  void BigThumbnailPrepared(std::shared_ptr<PICTURE_PREVIEWPREPARED> prepared);
  void BigThumbnailPreviewFail(std::shared_ptr<PICTURE_PREVIEWFAIL> fail);
  void ActionFail(std::shared_ptr<PICTURE_ACTIONFAIL> fail);
  void OriginalPicturePrepared(std::shared_ptr<ORIGINAL_PICTUREPREVIEW> original);
  void RefreshThumbListSelected(std::shared_ptr<THUMBLIST_SELECTED> selected);

  CPicturePreviewManager(int stripSize, int sortType, int sortOrder, const std::string& folderId,
                         const std::string& startFileId, const std::string& shareId);

 private:
  void Attach();
  int InitFolderInfoByPicture(const std::shared_ptr<FOLDER_INFO>& folder);
  void InitDataInfo();
  void RebuildIndexMap();  // under the folder lock
  std::shared_ptr<PictureItemVector> Register(const FileBaseList& records, bool whole);
  // The large picture of the new current picture; the name is filled in.
  void HandleLargePicture(bool report, std::wstring& name);
  void SetCurDownloadIndexForPageChanged();
  void NotifyUiOriginalPicPrepared();
  void RefreshList();
  void ApplyDelete(const std::string& fileId, bool adjustIndex);
  std::string CurrentId();  // under the folder lock

  CListenerHelper<IPicturePreviewManagerListener> m_listeners;
  const int m_sortType;
  const int m_sortOrder;
  const int m_stripSize;
  const std::string m_folderId;
  const std::string m_startFileId;
  const std::string m_shareId;
  std::mutex m_folderLock;
  std::shared_ptr<FOLDER_INFO> m_folder;
  std::map<int, std::shared_ptr<FILEBASE_INFO>> m_indexMap;
  int m_currentIndex = -1;
  int m_stripPosition = -1;
  std::deque<std::shared_ptr<PICTURE_PREVIEWPREPARED>> m_stripQueue;
  std::mutex m_idLock;
  std::map<std::string, int> m_idMap;
  int m_pageSize = 100;
  int m_loadedCount = 0;
  int m_loadedPages = 0;
  CFileItemHelper m_itemHelper;
  std::atomic<bool> m_requestRunning{false};
  std::atomic<int> m_walks{0};
  bool m_attached = false;
};
