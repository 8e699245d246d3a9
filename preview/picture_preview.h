#pragma once
// The picture-preview download manager and the picture viewer's model.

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
