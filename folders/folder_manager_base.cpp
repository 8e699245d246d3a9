/*
 * Holds the common state of a folder model (current folder, sort, pending thumbnails) and passes
 * results on to its listeners on the main thread. A finished thumbnail download enters at
 * GetDownloadInfoDidFinished, is matched to an entry under m_folderLock, waits in a queue under
 * m_preparedLock and leaves through ItemThumbnailPrepared. Item queries read the current folder
 * under m_folderLock, while many file operations just return a fixed answer. Register starts the
 * flow of notifications and UnregisterListeners ends it, at the latest from the destructor.
 */
#include "folders/folder_manager_base.h"

#include <chrono>
#include <thread>

#include "core/strutil.h"
#include "folders/thumbnail_tasks.h"
#include "net/file_list_cache.h"

PARAM_THUMBNAILPREPARED::PARAM_THUMBNAILPREPARED() = default;
PARAM_THUMBNAILPREPARED::~PARAM_THUMBNAILPREPARED() = default;
PARAM_PREVIEWFAIL::PARAM_PREVIEWFAIL() = default;
PARAM_PREVIEWFAIL::~PARAM_PREVIEWFAIL() = default;
PARAM_CREATEFOLDELRSUCCEES::PARAM_CREATEFOLDELRSUCCEES() = default;
PARAM_CREATEFOLDELRSUCCEES::~PARAM_CREATEFOLDELRSUCCEES() = default;
// A base destructor needs a body even if it is declared pure, because each derived destructor
// calls it.
IFolderManagerListener::~IFolderManagerListener() = default;
IFolderManager::~IFolderManager() = default;
IReqThumbnailInfoResInterface::~IReqThumbnailInfoResInterface() = default;

namespace {

const wchar_t* const kPreviewFailText = L"预览错误！";

// The request carries the id rather than the row, since rows can move while a download runs;
// GetDownloadInfoDidFinished turns the id back into an index.
std::shared_ptr<_thumbnailContentext> ContextFor(const FILEBASE_INFO& record) {
  auto context = std::make_shared<_thumbnailContentext>();
  context->mediaType = record.mediaType;
  context->fileId = record.id;
  return context;
}

}  // namespace

// SortType_Type is replaced by SortType_Name, and other types are kept. No folder is set here, so
// the methods below have to cope with a null m_currentFolder.
CFolderManagerBase::CFolderManagerBase(const std::string& startFolderId, SortType type, SortOrder order)
    : m_sortType(type == SortType_Type ? SortType_Name : type), m_sortOrder(order), m_startFolderId(startFolderId) {}

// The folder is shared, not copied, so the model and anyone else holding the pointer work on the
// same object. The unnamed string is ignored.
CFolderManagerBase::CFolderManagerBase(std::shared_ptr<FOLDER_INFO> folder, const std::string& startFolderId,
                                       const std::string&, SortType type, SortOrder order)
    : m_sortType(type == SortType_Type ? SortType_Name : type),
      m_sortOrder(order),
      m_currentFolder(std::move(folder)),
      m_startFolderId(startFolderId) {}

// Neither constructor calls this, so a new model hears nothing from the two managers until it has
// run.
void CFolderManagerBase::Register() {
  CFileSystemManager::Get().AddListener(this);
  if (IThumbnailManager* thumbnails = GetThumbnailManager(ThumbnailMode_List)) thumbnails->AddListener(this);
}

// May be called early and again by the destructor: call_once does the removal a single time. The
// flag can't be reset, so Register must not follow. Don't call this while holding m_folderLock,
// because a notification under way may need that lock in GetDownloadInfoDidFinished and both sides
// would wait forever.
void CFolderManagerBase::UnregisterListeners() {
  std::call_once(m_unregistered, [this] {
    // Each waits for a notification of this model that is under way.
    CFileSystemManager::Get().RemoveListener(this);
    if (IThumbnailManager* thumbnails = GetThumbnailManager(ThumbnailMode_List)) thumbnails->RemoveListener(this);
  });
}

// Unregistering comes first, so no download can add to the queue while it is cleared. A derived
// class's members are already gone at this point; if its overrides use them during notifications,
// its own destructor should call UnregisterListeners.
CFolderManagerBase::~CFolderManagerBase() {
  UnregisterListeners();
  std::lock_guard<std::mutex> lock(m_preparedLock);
  m_preparedThumbnails.clear();
}

// ---- sort ----

void CFolderManagerBase::SetSortType(SortType type) {
  // Drops a placeholder row first, so the folder handed to the cache below doesn't contain it.
  CancelCreateFolder();
  // Picking the current type again flips the order; a different type keeps it. From SortType_Name
  // ascending, SortType_Name gives descending, and another type after that stays descending.
  if (type == m_sortType)
    m_sortOrder = m_sortOrder == SortOrder_Ascending ? SortOrder_Descending : SortOrder_Ascending;
  else
    m_sortType = type;
  // A model started on the search folder stops its search and starts it again, and the cache
  // update is skipped.
  if (m_startFolderId == kSearchFolderId) {
    StopSearchingFile(0);
    SearchFile(std::string());
    return;
  }
  {
    // The block ends before UpdateFileList, so this lock isn't held during the reload.
    std::lock_guard<std::recursive_mutex> lock(m_folderLock);
    CFileListCacheManager::Get().UpdateParentFolderInfo(m_currentFolder.get());
  }
  UpdateFileList(0);
}

SortOrder CFolderManagerBase::GetSortOrder() { return m_sortOrder; }
SortType CFolderManagerBase::GetSortType() { return m_sortType; }

// ---- queries ----

std::shared_ptr<FileItem> CFolderManagerBase::GetCurrentFolderItem() {
  std::lock_guard<std::recursive_mutex> lock(m_folderLock);
  if (!m_currentFolder) return nullptr;
  return m_itemHelper.CreateFileItem(m_currentFolder.get(), nullptr, false, false);
}

int CFolderManagerBase::GetItemListSize() {
  std::lock_guard<std::recursive_mutex> lock(m_folderLock);
  // Counts null entries and a placeholder too, so this can exceed the number of items
  // GetItemListInRange returns.
  return m_currentFolder ? static_cast<int>(m_currentFolder->childList.size()) : 0;
}

// Both ends are inclusive and clamped. With 5 entries, -2 to 9 gives positions 0 to 4, while 7 to
// 9 gives an empty vector because from (7) passes to (4). With no folder or no entries the result
// is null instead, so callers must test for it.
std::shared_ptr<FileItemVector> CFolderManagerBase::GetItemListInRange(int first, int last) {
  std::lock_guard<std::recursive_mutex> lock(m_folderLock);
  if (!m_currentFolder || m_currentFolder->childList.empty()) return nullptr;
  auto items = std::make_shared<FileItemVector>();
  const int n = static_cast<int>(m_currentFolder->childList.size());
  const int from = first > 0 ? first : 0;
  const int to = last < n ? last : n - 1;
  if (from > to) return items;
  int position = 0;
  for (const auto& entry : m_currentFolder->childList) {
    if (position > to) break;
    if (position >= from && entry)
      if (auto item = m_itemHelper.CreateFileItem(entry.get(), ContextFor(*entry), true, false))
        items->push_back(std::move(item));
    // Entries that yield no item still use up a position, so an index into the result isn't
    // necessarily first plus that index.
    ++position;
  }
  return items;
}

void CFolderManagerBase::SetCurrentFileTopIndex(int index) {
  // A negative index leaves the request cursor where it was.
  if (index < 0) return;
  if (IThumbnailManager* thumbnails = GetThumbnailManager(ThumbnailMode_List)) thumbnails->SetRequestCursor(index);
}

// The result is never null: a missing folder or unusable index gives an empty string, which
// DoOpenFolder ignores.
std::shared_ptr<std::wstring> CFolderManagerBase::GetFileID(int index) {
  auto id = std::make_shared<std::wstring>();
  std::lock_guard<std::recursive_mutex> lock(m_folderLock);
  if (!m_currentFolder || index < 0) return id;
  // GetItemAt returns a plain pointer that owns nothing, so the id is converted while the lock is
  // still held.
  if (const FILEBASE_INFO* entry = m_itemHelper.GetItemAt(index, m_currentFolder->childList))
    *id = Utf8ToWide(entry->id);
  return id;
}

// The lock covers just the copying of the pointer. The folder stays alive for the caller, but its
// childList can still change.
std::shared_ptr<FOLDER_INFO> CFolderManagerBase::GetCurFolderInfoPtr() {
  std::lock_guard<std::recursive_mutex> lock(m_folderLock);
  return m_currentFolder;
}

// Takes no lock, so the caller must hold m_folderLock. Filtering wins over searching when both are
// on, and the result can be null.
std::shared_ptr<FOLDER_INFO> CFolderManagerBase::ChooseFolderLocked() {
  if (m_filtering) return m_filterFolder;
  if (m_searchState == 1) return m_searchFolder;
  return m_currentFolder;
}

// Previews aren't counted, since they bypass this queue.
std::size_t CFolderManagerBase::GetPreparedThumbnailCount() {
  std::lock_guard<std::mutex> lock(m_preparedLock);
  return m_preparedThumbnails.size();
}

// ---- fixed answers of the base ----

uint64_t CFolderManagerBase::GetActions(std::shared_ptr<IndexList>, uint64_t) { return 0; }
bool CFolderManagerBase::IsSyncFolder() { return false; }
void CFolderManagerBase::DoUpload(std::shared_ptr<UploadPathList>) {}
int CFolderManagerBase::PrePareCreateFolder() { return 0; }
int CFolderManagerBase::DoCreateFolder(std::shared_ptr<std::wstring>) { return 0; }
int CFolderManagerBase::DoRename(int, std::shared_ptr<std::wstring>) { return 0; }
int CFolderManagerBase::DoDownload(std::shared_ptr<IndexList>, std::shared_ptr<std::wstring>) { return 0; }
int CFolderManagerBase::DoSavetoOrvane(std::shared_ptr<IndexList>) { return 0; }
int CFolderManagerBase::DoPreviewOfficeDocment(std::shared_ptr<IndexList>, std::shared_ptr<std::wstring>) { return 0; }
int CFolderManagerBase::DoAction(std::shared_ptr<IndexList>, FileAction, std::shared_ptr<FoldItem>) { return 0; }
int CFolderManagerBase::DoGetNextPageData(unsigned int) { return 0; }
int CFolderManagerBase::IsSrvDataUpdated() { return m_dataUpdated; }
int CFolderManagerBase::DoNavigationGoBack(bool) { return 0; }
void CFolderManagerBase::ClickDirItem(int, bool) {}
int CFolderManagerBase::DoMove(std::shared_ptr<IndexList>, std::shared_ptr<std::wstring>) { return 0; }
int CFolderManagerBase::DoMove(std::shared_ptr<IndexList>, int) { return 0; }
FileAttribute CFolderManagerBase::GetRootFolderAttribute() { return 1; }
void CFolderManagerBase::OpenStartFolder(std::shared_ptr<OpenCloudFolderRetInfo>) {}
int CFolderManagerBase::IsStarFile(int) { return 0; }
void CFolderManagerBase::AddListener(IFolderManagerListener* listener) { m_listenerHelper.AddListener(listener); }
void CFolderManagerBase::FiliterFile(FILE_MEDIA_TYPE) {}
bool CFolderManagerBase::IsFiliterFile() { return m_filtering; }
bool CFolderManagerBase::IsLocalSearch() { return m_searchState == 1; }
void CFolderManagerBase::DoCreateShareLink(int, SHARETYPE) {}
void CFolderManagerBase::StartFiliterFile() {}
void CFolderManagerBase::StartSearchLocalData() {}
// SetSortType ends here, so without an override a new sort changes the state and the cache but
// reloads nothing.
void CFolderManagerBase::UpdateFileList(UpdateFileListType) {}
int CFolderManagerBase::CopyFiles(std::shared_ptr<IndexList>&) { return 0; }
int CFolderManagerBase::CutFiles(std::shared_ptr<IndexList>&) { return 0; }
int CFolderManagerBase::PasteFiles(std::shared_ptr<FoldItem>, int) { return 0; }
int CFolderManagerBase::PasteFiles() { return 0; }
int CFolderManagerBase::DeleteFiles(std::shared_ptr<IndexList>&) { return 0; }
int CFolderManagerBase::OpenFile(std::shared_ptr<IndexList>&, std::shared_ptr<IFolderManager>&) { return 0; }

// ---- folder open, placeholder ----

void CFolderManagerBase::DoOpenFolder(std::shared_ptr<std::wstring> folderId) {
  // A null or empty id sends no request. Ids are UTF-8 in the records and wide strings at this
  // interface, hence the conversions here and in GetFileID.
  if (!folderId || folderId->empty()) return;
  auto param = std::make_shared<OpenCloudListParam>();
  param->fileID = WideToUtf8(*folderId);
  COpenCloudListManager::Get()->DoOpenCloudList(param);
}

// Returns 1 if a placeholder was removed, otherwise 0. Listeners aren't told, so a caller that
// shows the list must refresh it.
int CFolderManagerBase::CancelCreateFolder() {
  std::lock_guard<std::recursive_mutex> lock(m_folderLock);
  if (!m_currentFolder) return 0;
  return DeleteNewData(*m_currentFolder, 0);
}

// Looks at the first entry alone, so a placeholder has to sit at the front. The caller must hold
// m_folderLock.
int CFolderManagerBase::DeleteNewData(FOLDER_INFO& folder, int defaultResult) {
  if (folder.childList.empty() || !folder.childList.front() || !folder.childList.front()->isNewItem)
    return defaultResult;
  folder.childList.pop_front();
  return 1;
}

// ---- thumbnails ----

void CFolderManagerBase::StartReqThumbnail(ReqThumbnail_Mode mode, const FileBaseList* list) {
  std::shared_ptr<CReqThumbnailInfoTask> task = CReqThumbnailInfoTask::Get();
  if (!task) return;
  std::shared_ptr<CFolderManagerBase> self = weak_from_this().lock();
  // A model no shared pointer owns starts nothing.
  if (!self) return;
  // The exchange reads and clears the flag in one step. It is set again before StartRequest
  // because the loops clear it when they finish; set afterwards, a quick loop could leave it stuck
  // at true.
  if (m_thumbnailRequestRunning.exchange(false)) task->Stop();
  m_thumbnailRequestRunning = true;
  task->StartRequest(std::static_pointer_cast<IFolderManager>(self), list, mode);
}

// Copies the entries under m_folderLock and builds the items from the copies without it, so the
// slow pass doesn't block users of the list. Returns null when there is nothing to copy.
std::shared_ptr<FileItemVector> CFolderManagerBase::LoopReqThumbnailInfo() {
  FileBaseList copies;
  {
    std::lock_guard<std::recursive_mutex> lock(m_folderLock);
    if (m_currentFolder) {
      for (const auto& entry : m_currentFolder->childList) {
        if (!entry) continue;
        if (entry->kind == FileKind_Folder) {
          // An entry whose real type doesn't match its kind fails the cast and is left out.
          if (const auto* folder = dynamic_cast<const FOLDER_INFO*>(entry.get())) {
            auto copy = std::make_shared<FOLDER_INFO>(*folder);
            // Only the folder's own record is needed; clearing the copy's list leaves the original
            // children in place.
            copy->childList.clear();
            copies.push_back(std::move(copy));
          }
        } else if (entry->kind == FileKind_File) {
          if (const auto* file = dynamic_cast<const FILE_INFO*>(entry.get()))
            copies.push_back(std::make_shared<FILE_INFO>(*file));
        }
      }
    }
  }
  if (copies.empty()) {
    // The early exit must clear the flag too, or the next StartReqThumbnail would stop a request
    // that has already ended.
    m_thumbnailRequestRunning = false;
    return nullptr;
  }
  auto items = std::make_shared<FileItemVector>();
  IThumbnailManager* thumbnails = GetThumbnailManager(ThumbnailMode_List);
  // Keep the reset ahead of the loop: done later, it could drop requests made while the items are
  // built.
  if (thumbnails) thumbnails->ResetRequestQueue(0);
  for (const auto& entry : copies) {
    if (entry)
      if (auto item = m_itemHelper.CreateFileItem(entry.get(), ContextFor(*entry), true, true))
        items->push_back(std::move(item));
    // Pauses at least 1 ms per entry, so 500 entries take at least half a second; keep this off
    // the main thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (thumbnails) thumbnails->WakeWorker();
  copies.clear();
  m_thumbnailRequestRunning = false;
  return items;
}

// Unlike LoopReqThumbnailInfo, this reads the caller's list directly, with no copy, lock, queue
// reset or pause, so the list must not change meanwhile. A null or empty list gives an empty
// vector, not null.
std::shared_ptr<FileItemVector> CFolderManagerBase::LoopReqThumbnailInfoByPage(const FileBaseList* list) {
  auto items = std::make_shared<FileItemVector>();
  if (list)
    for (const auto& entry : *list)
      if (entry)
        if (auto item = m_itemHelper.CreateFileItem(entry.get(), ContextFor(*entry), true, true))
          items->push_back(std::move(item));
  if (IThumbnailManager* thumbnails = GetThumbnailManager(ThumbnailMode_List)) thumbnails->WakeWorker();
  m_thumbnailRequestRunning = false;
  return items;
}

// A nonzero previewFlag marks a preview, which carries its path straight to the listeners; other
// results are queued as list thumbnails. Both kinds are dropped if the path is empty or the folder
// is missing or has no entries.
void CFolderManagerBase::GetDownloadInfoDidFinished(THUMBNAIL_DOWNLOADINFO* info) {
  if (!info) return;
  std::shared_ptr<PARAM_THUMBNAILPREPARED> preview;
  bool queued = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_folderLock);
    if (!m_currentFolder || m_currentFolder->childList.empty()) return;
    const std::shared_ptr<_thumbnailContentext>& context = info->context;
    if (context && context->previewFlag != 0) {
      if (!info->localPath.empty()) {
        preview = std::make_shared<PARAM_THUMBNAILPREPARED>();
        preview->thumbKind = 1;
        preview->localPath = std::make_shared<std::wstring>(AnsiToWide(info->localPath));
      }
    } else if (context && !info->localPath.empty()) {
      const int index = m_itemHelper.FindItemIndexById(context->fileId, m_currentFolder->childList);
      // No match means the file is no longer in this folder, and its thumbnail is dropped.
      if (index >= 0) {
        auto prepared = std::make_shared<PARAM_THUMBNAILPREPARED>();
        prepared->itemMediaType = context->mediaType;
        prepared->itemIndex = index;
        prepared->localPath = std::make_shared<std::wstring>(AnsiToWide(info->localPath));
        prepared->folderManager = std::static_pointer_cast<IFolderManager>(weak_from_this().lock());
        // Taken inside m_folderLock, so code holding m_preparedLock must never go on to take
        // m_folderLock, or two threads could deadlock.
        std::lock_guard<std::mutex> preparedLock(m_preparedLock);
        m_preparedThumbnails.push_back(std::move(prepared));
        queued = true;
      }
    }
  }
  // Reported after the locks are released, because on the main thread these calls run the
  // listeners at once.
  if (preview)
    ItemThumbnailPreview(preview);
  else if (queued)
    ItemThumbnailPrepared();
}

void CFolderManagerBase::ThumbnailDownloadFailed(PREVIEWFAIL_INFO* info) {
  if (!info) return;
  auto fail = std::make_shared<PARAM_PREVIEWFAIL>();
  // Kind 1 stays 1 and anything else becomes 2, so both 0 and 7 arrive as 2.
  fail->failKind = info->kind == 1 ? 1 : 2;
  fail->failMessage = std::make_shared<std::wstring>(kPreviewFailText);
  ThumbnailPreviewFail(fail);
}

// ---- reports on the main thread ----

void CFolderManagerBase::CreateFolderSuccees(std::shared_ptr<PARAM_CREATEFOLDELRSUCCEES> param) {
  // Off the main thread the method posts itself with its argument and returns; the posted run
  // passes this test and notifies.
  if (!IsMainThread()) {
    ExecuteOnMainThread(&CFolderManagerBase::CreateFolderSuccees, std::move(param));
    return;
  }
  if (param) m_listenerHelper.Notify(&IFolderManagerListener::OnCreateFolderSuccees, param);
}

void CFolderManagerBase::SaveToOrvaneSuccees() {
  // The form for reports without an argument: true means carry on here, false means this method
  // has been posted to the main thread instead.
  if (OnMainThreadOrPost(&CFolderManagerBase::SaveToOrvaneSuccees))
    m_listenerHelper.Notify(&IFolderManagerListener::OnSaveToCloudSuccees, uintptr_t{0});
}

void CFolderManagerBase::CorpInfoExpired() {
  if (OnMainThreadOrPost(&CFolderManagerBase::CorpInfoExpired))
    m_listenerHelper.Notify(&IFolderManagerListener::OnCorpInfoExpired, uintptr_t{0});
}

void CFolderManagerBase::ItemListChanged() {
  if (!OnMainThreadOrPost(&CFolderManagerBase::ItemListChanged)) return;
  // Null if no shared pointer owns the model or its destruction has begun; listeners then receive
  // null.
  std::shared_ptr<IFolderManager> self = weak_from_this().lock();
  m_listenerHelper.Notify(&IFolderManagerListener::OnItemListChanged, self);
}

void CFolderManagerBase::ItemThumbnailPrepared() {
  // Delivers at most one record per call, oldest first. Each queued download makes its own call,
  // so three downloads need three calls, and a surplus call finds the queue empty and returns.
  if (!OnMainThreadOrPost(&CFolderManagerBase::ItemThumbnailPrepared)) return;
  std::shared_ptr<PARAM_THUMBNAILPREPARED> head;
  {
    std::lock_guard<std::mutex> lock(m_preparedLock);
    if (m_preparedThumbnails.empty()) return;
    head = std::move(m_preparedThumbnails.front());
    m_preparedThumbnails.pop_front();
  }
  // Notified outside the lock: m_preparedLock isn't recursive, so a listener calling
  // GetPreparedThumbnailCount would otherwise deadlock.
  m_listenerHelper.Notify(&IFolderManagerListener::OnItemThumbnailPrepared, head);
}

void CFolderManagerBase::ItemThumbnailPreview(std::shared_ptr<PARAM_THUMBNAILPREPARED> param) {
  if (!IsMainThread()) {
    ExecuteOnMainThread(&CFolderManagerBase::ItemThumbnailPreview, std::move(param));
    return;
  }
  // Previews share this slot with list thumbnails; they have thumbKind 1 and no item index or
  // folder manager filled in.
  if (param) m_listenerHelper.Notify(&IFolderManagerListener::OnItemThumbnailPrepared, param);
}

void CFolderManagerBase::ThumbnailPreviewFail(std::shared_ptr<PARAM_PREVIEWFAIL> param) {
  if (!IsMainThread()) {
    ExecuteOnMainThread(&CFolderManagerBase::ThumbnailPreviewFail, std::move(param));
    return;
  }
  if (param) m_listenerHelper.Notify(&IFolderManagerListener::OnThumbnailPreviewFail, param);
}
