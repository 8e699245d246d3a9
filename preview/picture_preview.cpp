#include "preview/picture_preview.h"


// ---- CPicturePreviewManager ----

std::shared_ptr<CPicturePreviewManager> CPicturePreviewManager::New() {
  return std::shared_ptr<CPicturePreviewManager>(new CPicturePreviewManager());
}

CPicturePreviewManager::~CPicturePreviewManager() = default;

void CPicturePreviewManager::SetFileList(const FileBaseList& records) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_records = records;
}

void CPicturePreviewManager::StartPreviewThumbnail(ReqThumbnail_Mode mode, const FileBaseList* list) {
  std::shared_ptr<CPreviewThumbnailInfoTask> task = CPreviewThumbnailInfoTask::Get();
  if (!task) return;
  if (m_requestRunning.exchange(false)) task->Stop();
  m_requestRunning = true;
  task->StartRequest(weak_from_this(), list, mode);
}

std::shared_ptr<PictureItemVector> CPicturePreviewManager::Build(const FileBaseList& records) {
  auto items = std::make_shared<PictureItemVector>();
  for (const auto& record : records) {
    if (!record) continue;
    auto large = std::make_shared<_thumbnailContentext>();
    large->mediaType = record->mediaType;
    large->fileId = record->id;
    auto strip = std::make_shared<_thumbnailContentext>(*large);
    if (auto item = m_itemHelper.CreatePictureFileItem(record.get(), large, strip, true, true))
      items->push_back(std::move(item));
  }
  ++m_walks;
  m_requestRunning = false;
  return items;
}

std::shared_ptr<PictureItemVector> CPicturePreviewManager::LoopPreviewThumbnailInfo() {
  FileBaseList records;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    records = m_records;
  }
  return Build(records);
}

std::shared_ptr<PictureItemVector> CPicturePreviewManager::LoopPreviewThumbnailInfoByPage(const FileBaseList* list) {
  return Build(list ? *list : FileBaseList());
}
