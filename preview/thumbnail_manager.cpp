#include "preview/thumbnail_manager.h"

#include <sys/stat.h>

#include "core/env.h"
#include "core/pathutil.h"
#include "core/strutil.h"

namespace {

IThumbnailManager* ManagerOfMode(int32_t mode) {
  if (mode < ThumbnailMode_List || mode > ThumbnailMode_Large) return nullptr;
  return &CThumbnailManager::ForMode(mode);
}

// The folder layer finds the managers here.
struct ThumbnailSourceRegistrar {
  ThumbnailSourceRegistrar() { SetThumbnailManagerSource(&ManagerOfMode); }
  ~ThumbnailSourceRegistrar() { SetThumbnailManagerSource(nullptr); }
};
ThumbnailSourceRegistrar g_registrar;

bool FileExists(const std::string& path) {
  struct stat sb {};
  return !path.empty() && ::stat(path.c_str(), &sb) == 0;
}

}  // namespace

CThumbnailManager& CThumbnailManager::Get() { return ForMode(ThumbnailMode_List); }

CThumbnailManager& CThumbnailManager::ForMode(int32_t mode) {
  // Kept until the process ends: models may leave them while static objects
  // are destroyed.
  static CThumbnailManager* list = new CThumbnailManager(ThumbnailMode_List);
  static CThumbnailManager* strip = new CThumbnailManager(ThumbnailMode_Strip);
  static CThumbnailManager* large = new CThumbnailManager(ThumbnailMode_Large);
  if (mode == ThumbnailMode_Strip) return *strip;
  if (mode == ThumbnailMode_Large) return *large;
  return *list;
}

CThumbnailManager::CThumbnailManager(int32_t mode) : m_mode(mode) {}

std::error_code CThumbnailManager::Start(std::error_code& error, int32_t, int32_t) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_started = true;
  error.clear();
  return error;
}

void CThumbnailManager::StopWorker() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_requests.clear();
  m_queuedIds.clear();
  m_started = false;
}

void CThumbnailManager::Shutdown() { StopWorker(); }

bool CThumbnailManager::IsStarted() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_started;
}

void CThumbnailManager::AddListener(CThumbnailManagerListener* listener) { m_listeners.AddListener(listener); }
void CThumbnailManager::RemoveListener(CThumbnailManagerListener* listener) { m_listeners.RemoveListener(listener); }

void CThumbnailManager::AddThumbnailRequest(const FILEBASE_INFO* item, int32_t sizeClass,
                                            std::shared_ptr<_thumbnailContentext> context, int32_t) {
  if (!item) return;
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_queuedIds.insert(item->id).second) return;
  if (context) context->managerMode = m_mode;
  m_requests.push_back({item->id, sizeClass, std::move(context)});
}

std::string CThumbnailManager::ThumbnailFilePath(const std::string& fileId, int32_t sizeClass) const {
  const std::wstring folder = GetLumoraTempFolder(true);
  const std::wstring name = MakeSafeFileName(Utf8ToWide(fileId));
  if (folder.empty() || name.empty()) return {};
  return WideToAnsi(folder + L"thumb_" + std::to_wstring(sizeClass) + L"_" + name + L".jpg");
}

bool CThumbnailManager::GetLocalThumbnailPath(const FILEBASE_INFO* item, int32_t sizeClass, std::string& path,
                                              int32_t) {
  if (!item) return false;
  const int32_t fallback = sizeClass == kThumbnailSizeLarge ? kThumbnailSizeSmall : kThumbnailSizeLarge;
  for (int32_t size : {sizeClass, fallback}) {
    std::string candidate = ThumbnailFilePath(item->id, size);
    if (FileExists(candidate)) {
      path = candidate;
      return true;
    }
  }
  return false;
}

void CThumbnailManager::SetRequestCursor(int32_t index) {
  if (index < 0) return;
  std::lock_guard<std::mutex> lock(m_lock);
  m_cursor = index;
  m_calls.push_back("SetRequestCursor " + std::to_string(index));
}

void CThumbnailManager::ResetRequestQueue(int32_t) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_requests.clear();
  m_queuedIds.clear();
  m_cursor = 0;
  m_calls.push_back("ResetRequestQueue");
}

void CThumbnailManager::ClearPendingRequests() { Note("ClearPendingRequests"); }
void CThumbnailManager::CancelThumbnailTasks(int32_t kind) { Note("CancelThumbnailTasks " + std::to_string(kind)); }
void CThumbnailManager::WakeWorker() { Note("WakeWorker"); }

void CThumbnailManager::Note(const std::string& call) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_calls.push_back(call);
}

void CThumbnailManager::FireFinished(THUMBNAIL_DOWNLOADINFO* info) {
  m_listeners.Notify(&CThumbnailManagerListener::GetDownloadInfoDidFinished, info);
}

void CThumbnailManager::FireFailed(PREVIEWFAIL_INFO* info) {
  m_listeners.Notify(&CThumbnailManagerListener::ThumbnailDownloadFailed, info);
}

std::vector<CThumbnailManager::Request> CThumbnailManager::GetRequests() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_requests;
}

std::vector<std::string> CThumbnailManager::GetCalls() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_calls;
}

int32_t CThumbnailManager::GetRequestCursor() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_cursor;
}

void CThumbnailManager::Reset() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_requests.clear();
  m_queuedIds.clear();
  m_calls.clear();
  m_cursor = 0;
}

// ---- CPicPreviewDownloadManager ----

CPicPreviewDownloadManager& CPicPreviewDownloadManager::Get() {
  static CPicPreviewDownloadManager* manager = new CPicPreviewDownloadManager();
  return *manager;
}

std::error_code CPicPreviewDownloadManager::Start(std::error_code& error) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_started = true;
  error.clear();
  return error;
}

void CPicPreviewDownloadManager::StopWorker() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_started = false;
}

void CPicPreviewDownloadManager::Shutdown() { StopWorker(); }

bool CPicPreviewDownloadManager::IsStarted() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_started;
}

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
