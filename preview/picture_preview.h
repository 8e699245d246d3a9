#pragma once
// The picture viewer's model (a stand-in until the model is built).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/export.h"
#include "folders/file_item.h"
#include "folders/thumbnail_api.h"
#include "folders/thumbnail_tasks.h"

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
