#pragma once
// A thin stand-in for the thumbnail managers and the picture-preview
// managers until the preview engine exists: it keeps the listeners, records
// the requests and calls it gets, and lets tests fire finished and failed
// downloads through its listeners. Nothing is downloaded.

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "core/export.h"
#include "core/listener.h"
#include "folders/file_item.h"
#include "folders/thumbnail_api.h"
#include "folders/thumbnail_tasks.h"

class LUMORA_API CThumbnailManager : public IThumbnailManager {
 public:
  struct Request {
    std::string fileId;
    int32_t sizeClass = 0;
    std::shared_ptr<_thumbnailContentext> context;
  };

  // The folder-list manager (mode 1), made on the first call.
  static CThumbnailManager& Get();
  // The manager of a mode: 1 folder list, 2 viewer strip, 3 large pictures.
  static CThumbnailManager& ForMode(int32_t mode);

  std::error_code Start(std::error_code& error, int32_t value, int32_t mode);
  void StopWorker();
  void Shutdown();
  bool IsStarted();

  void AddListener(CThumbnailManagerListener* listener) override;
  void RemoveListener(CThumbnailManagerListener* listener) override;
  void AddThumbnailRequest(const FILEBASE_INFO* item, int32_t sizeClass, std::shared_ptr<_thumbnailContentext> context,
                           int32_t flag) override;
  bool GetLocalThumbnailPath(const FILEBASE_INFO* item, int32_t sizeClass, std::string& path,
                             int32_t extensionFlag) override;
  void SetRequestCursor(int32_t index) override;
  void ResetRequestQueue(int32_t unused) override;
  void ClearPendingRequests() override;
  void CancelThumbnailTasks(int32_t kind) override;
  void WakeWorker() override;

  // The local file of an item's thumbnail of a size class (it may not exist).
  std::string ThumbnailFilePath(const std::string& fileId, int32_t sizeClass) const;

  // Tests: hand a result to every listener on the calling thread.
  void FireFinished(THUMBNAIL_DOWNLOADINFO* info);
  void FireFailed(PREVIEWFAIL_INFO* info);
  std::vector<Request> GetRequests();
  // The calls taken so far, by name ("SetRequestCursor 3", "WakeWorker", ...).
  std::vector<std::string> GetCalls();
  int32_t GetRequestCursor();
  std::size_t GetListenerCount() { return m_listeners.GetListenerCount(); }
  void Reset();

 private:
  explicit CThumbnailManager(int32_t mode);
  void Note(const std::string& call);

  const int32_t m_mode;
  CListenerHelper<CThumbnailManagerListener> m_listeners;
  std::mutex m_lock;
  std::vector<Request> m_requests;
  std::set<std::string> m_queuedIds;
  std::vector<std::string> m_calls;
  int32_t m_cursor = 0;
  bool m_started = false;
};

// The picture-preview download manager: started and stopped with the session.
class LUMORA_API CPicPreviewDownloadManager {
 public:
  static CPicPreviewDownloadManager& Get();
  std::error_code Start(std::error_code& error);
  void StopWorker();
  void Shutdown();
  bool IsStarted();

 private:
  CPicPreviewDownloadManager() = default;
  std::mutex m_lock;
  bool m_started = false;
};

// The picture viewer's model: the records it shows, and the thumbnail
// information of its strip and large pictures built by its task.
class LUMORA_API CPicturePreviewManager : public IPreviewThumbnailInfoRes,
                                          public std::enable_shared_from_this<CPicturePreviewManager> {
 public:
  static std::shared_ptr<CPicturePreviewManager> New();
  ~CPicturePreviewManager() override;

  void SetFileList(const FileBaseList& records);
  // Starts the preview thumbnail-info task for the viewer's list (or a page).
  void StartPreviewThumbnail(ReqThumbnail_Mode mode, const FileBaseList* list);
  std::shared_ptr<PictureItemVector> LoopPreviewThumbnailInfo() override;
  std::shared_ptr<PictureItemVector> LoopPreviewThumbnailInfoByPage(const FileBaseList* list) override;
  bool IsRequestRunning() const { return m_requestRunning.load(); }
  int GetWalkCount() const { return m_walks.load(); }

 private:
  CPicturePreviewManager() = default;
  std::shared_ptr<PictureItemVector> Build(const FileBaseList& records);

  std::mutex m_lock;
  FileBaseList m_records;
  CFileItemHelper m_itemHelper;
  std::atomic<bool> m_requestRunning{false};
  std::atomic<int> m_walks{0};
};
