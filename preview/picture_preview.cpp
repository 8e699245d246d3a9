/*
 * Holds the state behind a picture viewer: a pictures-only copy of a folder, the index of the
 * current picture and its slot in the thumbnail strip. User actions change that state and ask the
 * strip, large-picture and original-picture managers for files. Their answers come back through
 * the callbacks, are matched against the current index, and leave as notices that the notifiers
 * deliver on the main thread. m_folderLock guards the list, index, slot and queue of strip
 * results, and it is released before a notice is sent. A working viewer comes from Create, which
 * registers with the managers before it loads the list.
 */
#include "preview/picture_preview.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/log.h"
#include "core/regular_file.h"
#include "core/strutil.h"
#include "core/xmlconfig.h"
#include "folders/preview_notify.h"
#include "preview/thumbnail_manager.h"

namespace {

// These values select a manager through ForMode, and the callbacks compare them with managerMode
// or the failure's index to tell which manager an answer came from.
constexpr int kModeStrip = 2, kModeLarge = 3;

std::shared_ptr<std::wstring> WideText(const std::wstring& text) { return std::make_shared<std::wstring>(text); }

// The start of a notifier with a payload: nothing for an empty payload, and
// off the main thread the notifier is posted there. False when the caller
// is to call its listeners now.
template <class Manager, class Payload>
bool PreviewNotifierDone(Manager& manager, void (Manager::*notifier)(std::shared_ptr<Payload>),
                         std::shared_ptr<Payload>& payload) {
  if (!payload) return true;
  if (manager.IsMainThread()) return false;
  // The payload is moved away here, so a caller that gets true must return without touching it.
  // The notifier then runs a second time on the main thread, where the test above lets it go on to
  // its listeners.
  manager.ExecuteOnMainThread(notifier, std::move(payload));
  return true;
}

// A failed delete, as the listeners hear of it.
std::shared_ptr<PICTURE_ACTIONFAIL> PreviewDeleteFail() {
  auto fail = std::make_shared<PICTURE_ACTIONFAIL>();
  fail->action = PicturePreview_Delete;
  return fail;
}

}  // namespace

IPicturePreviewManagerListener::~IPicturePreviewManagerListener() = default;

// ---- construction ----

CPicturePreviewManager::CPicturePreviewManager(int stripSize, int sortType, int sortOrder, const std::string& folderId,
                                               const std::string& startFileId, const std::string& shareId)
    : m_sortType(sortType == 4 ? 1 : sortType),
      m_sortOrder(sortOrder),
      m_stripSize(stripSize),
      m_folderId(folderId),
      m_startFileId(startFileId),
      m_shareId(shareId) {
  // m_pageSize keeps its earlier value when the setting is missing or below one.
  int pageSize = 0;
  // Below one the loaded-pages count would divide by nothing.
  if (GetXmlConfigInt(pageSize, L"picturepreview_pagesize", L"transfercfg.xml", L"value", L"id") && pageSize >= 1)
    m_pageSize = pageSize;
}

// Attaching and loading wait until make_shared has returned, because the thumbnail run started by
// loading uses weak_from_this, which is still empty inside a constructor. A null folder still
// gives an attached model, but one without a list.
std::shared_ptr<CPicturePreviewManager> CPicturePreviewManager::Create(const std::shared_ptr<FOLDER_INFO>& folder,
                                                                       const std::string& startFileId, int stripSize,
                                                                       int sortType, int sortOrder,
                                                                       const std::string& folderId,
                                                                       const std::shared_ptr<std::wstring>& shareId) {
  auto model = std::make_shared<CPicturePreviewManager>(stripSize, sortType, sortOrder, folderId, startFileId,
                                                        shareId ? WideToUtf8(*shareId) : std::string());
  model->Attach();
  model->InitFolderInfoByPicture(folder);
  CPicPreviewDownloadManager::Get().AddListener(model.get());
  // The download manager is shared, so requests still queued there are dropped when a viewer
  // opens. The destructor does the same when it closes.
  CPicPreviewDownloadManager::Get().ClearRequests();
  return model;
}

// Gives a model with no strip slots and no list. It does not go through Attach, so it is
// registered with no manager here.
std::shared_ptr<CPicturePreviewManager> CPicturePreviewManager::New() {
  return std::make_shared<CPicturePreviewManager>(0, 1, 0, std::string(), std::string(), std::string());
}

void CPicturePreviewManager::Attach() {
  std::error_code error;
  CThumbnailManager& strip = CThumbnailManager::ForMode(kModeStrip);
  CThumbnailManager& large = CThumbnailManager::ForMode(kModeLarge);
  strip.Start(error, 0, kModeStrip);
  large.Start(error, m_stripSize, kModeLarge);
  strip.AddListener(this);
  large.AddListener(this);
  CFileSystemManager::Get().AddListener(this);
  // Tells the destructor that there are registrations to undo. The managers were given a plain
  // pointer, which does not keep this object alive.
  m_attached = true;
}

CPicturePreviewManager::~CPicturePreviewManager() {
  if (!m_attached) return;
  // The registrations go first, then the map is cleared, and only after that are the managers'
  // events reset and the original-picture requests dropped.
  CFileSystemManager::Get().RemoveListener(this);
  CThumbnailManager::ForMode(kModeStrip).RemoveListener(this);
  CThumbnailManager::ForMode(kModeLarge).RemoveListener(this);
  CPicPreviewDownloadManager::Get().RemoveListener(this);
  {
    std::lock_guard<std::mutex> lock(m_idLock);
    m_idMap.clear();
  }
  CThumbnailManager::ForMode(kModeStrip).ResetWakeEvent();
  CThumbnailManager::ForMode(kModeLarge).ResetWakeEvent();
  CPicPreviewDownloadManager::Get().ResetWakeEvent();
  CPicPreviewDownloadManager::Get().ClearRequests();
}

// The caller must hold m_folderLock. Call it after each change to childList, since the keys are
// positions: when item 1 of 0, 1, 2 is removed, the former item 2 must be found under 1, or
// DeleteFiles would pick the wrong record.
void CPicturePreviewManager::RebuildIndexMap() {
  m_indexMap.clear();
  if (!m_folder) return;
  int index = 0;
  for (const auto& item : m_folder->childList) m_indexMap[index++] = item;
}

// Replaces the list with copies of the folder's pictures, meaning files of media type 1 with an
// id. Returns 0 and keeps the old list when folder is null, otherwise 1, even if no picture was
// found.
int CPicturePreviewManager::InitFolderInfoByPicture(const std::shared_ptr<FOLDER_INFO>& folder) {
  if (!folder) return 0;
  auto copy = std::make_shared<FOLDER_INFO>();
  copy->AssignCommon(*folder);
  CFileSystemManager& service = CFileSystemManager::Get();
  for (const auto& item : folder->childList) {
    if (!item) continue;
    int32_t media = item->mediaType;
    if (media == 0) {
      media = service.GetMediaType(item->name);
      // The type found from the name is written back into the caller's record, but only up to 4. A
      // result of 5 leaves the record at 0, and the item is not copied.
      if (media <= 4) item->mediaType = media;
    }
    const auto* file = dynamic_cast<const FILE_INFO*>(item.get());
    if (media == 1 && !item->id.empty() && item->kind == FileKind_File && file)
      copy->childList.push_back(std::make_shared<FILE_INFO>(*file));
  }
  // This count comes from the source folder and may exceed the number of pictures kept, which is
  // why the methods below use childList.size() instead.
  copy->nfileCount = folder->nfileCount;
  copy->groupSpaceId = folder->groupSpaceId;
  copy->size = folder->size;
  copy->listRev = folder->listRev;
  {
    // This lock has to end before InitDataInfo, which takes the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(m_folderLock);
    m_folder = copy;
    RebuildIndexMap();
  }
  InitDataInfo();
  std::lock_guard<std::mutex> lock(m_idLock);
  m_idMap.clear();
  int index = 0;
  // emplace keeps the first entry, so a repeated id maps to its earliest position, while index
  // still advances for the later one.
  for (const auto& item : copy->childList) m_idMap.emplace(item->id, index++);
  return 1;
}

// Wraps loose records in a temporary folder so that they pass through the same picture filter.
// Null records are dropped. The records themselves are shared, so a media type found by the filter
// shows up in the caller's records too.
void CPicturePreviewManager::SetFileList(const FileBaseList& records) {
  auto folder = std::make_shared<FOLDER_INFO>();
  for (const auto& record : records)
    if (record) folder->childList.push_back(record);
  InitFolderInfoByPicture(folder);
}

void CPicturePreviewManager::InitDataInfo() {
  {
    std::lock_guard<std::mutex> lock(m_folderLock);
    // Without a start picture or without pictures, the index stays as it was and no thumbnail run
    // starts.
    if (!m_folder || m_startFileId.empty() || m_folder->childList.empty()) return;
    m_currentIndex = m_itemHelper.FindItemIndexById(m_startFileId, m_folder->childList);
    m_loadedCount = static_cast<int>(m_folder->childList.size());
    // Whole pages only, but at least one: with a page size of 20, 45 pictures give 2 and 7
    // pictures give 1.
    m_loadedPages = std::max(1, m_loadedCount / m_pageSize);
    m_stripPosition = m_stripSize / 2 + 1;
  }
  // Started after the lock is released, because LoopPreviewThumbnailInfo takes m_folderLock
  // itself.
  StartPreviewThumbnail(ReqThumbnail_Folder, nullptr);
}

// ---- thumbnail-information runs ----

void CPicturePreviewManager::StartPreviewThumbnail(ReqThumbnail_Mode mode, const FileBaseList* list) {
  std::shared_ptr<CPreviewThumbnailInfoTask> task = CPreviewThumbnailInfoTask::Get();
  if (!task) return;
  // exchange reads and clears the flag in one step, so a run still marked as active is stopped
  // once before the next begins.
  if (m_requestRunning.exchange(false)) task->Stop();
  // Set before the request starts, because a run clears the flag when it ends. Setting it
  // afterwards could mark a run that is already over as active.
  m_requestRunning = true;
  // Held weakly: a viewer closed during the run is not called.
  task->StartRequest(weak_from_this(), list, mode);
}

// Gives each record two separate contexts, one for the large picture and one for the strip, and
// builds an item with them. Null records and records the helper makes no item for are skipped, so
// the result can be shorter than the input.
std::shared_ptr<PictureItemVector> CPicturePreviewManager::Register(const FileBaseList& records, bool whole) {
  auto items = std::make_shared<PictureItemVector>();
  for (const auto& record : records) {
    if (!record) continue;
    auto large = std::make_shared<_thumbnailContentext>();
    large->mediaType = record->mediaType;
    large->fileId = record->id;
    auto strip = std::make_shared<_thumbnailContentext>(*large);
    if (auto item = m_itemHelper.CreatePictureFileItem(record.get(), large, strip, true, true))
      items->push_back(std::move(item));
    // A run over the whole folder pauses after each record, so 500 pictures take at least half a
    // second. Page runs do not pause.
    if (whole) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return items;
}

// Walks the whole list for a folder run. The records are cloned under the lock and registered
// without it, so navigation is not blocked during the pauses in Register. An empty list gives null
// and leaves the managers' queues alone.
std::shared_ptr<PictureItemVector> CPicturePreviewManager::LoopPreviewThumbnailInfo() {
  FileBaseList copies;
  int current;
  {
    std::lock_guard<std::mutex> lock(m_folderLock);
    if (m_folder)
      for (const auto& item : m_folder->childList)
        if (auto copy = item ? CloneFileRecord(item.get()) : nullptr) copies.push_back(copy);
    current = m_currentIndex;
  }
  ++m_walks;
  if (copies.empty()) {
    m_requestRunning = false;
    return nullptr;
  }
  CThumbnailManager& strip = CThumbnailManager::ForMode(kModeStrip);
  CThumbnailManager& large = CThumbnailManager::ForMode(kModeLarge);
  // The queues are reset before Register, since a reset afterwards would throw away whatever
  // registering had put into them.
  strip.ResetRequestQueue(0);
  large.ResetRequestQueue(0);
  auto items = Register(copies, true);
  // The large manager learns the current index before its worker is woken, so that the worker does
  // not start out with an old one.
  large.SetCurrentPictureIndex(current);
  large.WakeWorker();
  strip.WakeWorker();
  m_requestRunning = false;
  return items;
}

// Registers only the records it is given. Unlike the folder run, it neither resets the queues nor
// wakes the workers, and a null list gives an empty vector rather than null.
std::shared_ptr<PictureItemVector> CPicturePreviewManager::LoopPreviewThumbnailInfoByPage(const FileBaseList* list) {
  FileBaseList copies;
  if (list)
    for (const auto& item : *list)
      if (auto copy = item ? CloneFileRecord(item.get()) : nullptr) copies.push_back(copy);
  ++m_walks;
  auto items = Register(copies, false);
  m_requestRunning = false;
  return items;
}

// ---- the strip and the current picture ----

std::shared_ptr<PictureItemVector> CPicturePreviewManager::GetItemListDataByIndex(int position) {
  std::lock_guard<std::mutex> lock(m_folderLock);
  // The slot is stored before the range check, so even a call that returns null changes it.
  m_stripPosition = position;
  if (!m_folder || position < 0 || position >= m_stripSize || m_folder->childList.empty()) return nullptr;
  const int count = static_cast<int>(m_folder->childList.size());
  if (m_stripPosition >= count - 1) m_stripPosition = count - 1;
  // Works out which pictures the strip shows when the current one sits at position. With 7 slots,
  // 50 pictures, index 10 and position 3, this gives 7 to 13. At index 1 the start is cut off at
  // 0, which leaves the five pictures 0 to 4.
  const int first = std::max(0, m_currentIndex - position);
  const int last = std::min(count - 1, m_stripSize + m_currentIndex - position - 1);
  auto items = std::make_shared<PictureItemVector>();
  // Null contexts are passed here, in contrast to Register, which hands over a pair for each
  // record.
  for (int i = first; i <= last; ++i)
    if (auto item = m_itemHelper.CreatePictureFileItem(m_itemHelper.GetFileAt(m_folder->childList, i), nullptr,
                                                       nullptr, true, false))
      items->push_back(std::move(item));
  return items;
}

std::shared_ptr<PictureFileItem> CPicturePreviewManager::GetCurrentPictureItem() {
  std::lock_guard<std::mutex> lock(m_folderLock);
  if (!m_folder) return nullptr;
  FILEBASE_INFO* item = m_itemHelper.GetFileAt(m_folder->childList, m_currentIndex);
  return item ? m_itemHelper.CreatePictureFileItem(item, nullptr, nullptr, true, false) : nullptr;
}

// The caller must hold m_folderLock. It is not taken here because the callers already have it and
// std::mutex cannot be locked twice by one thread. The result is empty when there is no current
// file.
std::string CPicturePreviewManager::CurrentId() {
  if (!m_folder) return {};
  FILEBASE_INFO* item = m_itemHelper.GetFileAt(m_folder->childList, m_currentIndex);
  return item ? item->id : std::string();
}

std::shared_ptr<std::wstring> CPicturePreviewManager::GetFileID() {
  std::lock_guard<std::mutex> lock(m_folderLock);
  // The pointer is never null; a missing current picture shows as empty text.
  return WideText(Utf8ToWide(CurrentId()));
}

// Returns bits: 1 when the current picture is the first, 2 when it is the last, 4 when the strip
// reaches the start of the list and 8 when it reaches the end. With 20 pictures, 7 slots, index 16
// and slot 3, the strip covers 13 to 19, so the result is 8. Without a folder it is 0.
uint32_t CPicturePreviewManager::GetPictureListState() {
  std::lock_guard<std::mutex> lock(m_folderLock);
  if (!m_folder) return 0;
  const int count = static_cast<int>(m_folder->childList.size());
  uint32_t flags = 0;
  if (count <= m_stripSize) {
    // A list that fits into the strip touches both ends at once.
    flags |= 4 | 8;
  } else if (m_currentIndex >= 0 && m_currentIndex <= count - 1) {
    const int first = m_currentIndex - m_stripPosition;
    const int last = m_stripSize - 1 - m_stripPosition + m_currentIndex;
    if (first == 0) flags |= 4;
    if (last == count - 1) flags |= 8;
  }
  if (m_currentIndex <= 0) flags |= 1;
  if (m_currentIndex >= count - 1) flags |= 2;
  return flags;
}

// Chooses the slot for the current picture, or -1 if there is none to place. With 7 slots, indexes
// up to 6 are their own slot. Further on the middle slot 3 is used, except near the end: index 18
// of 20 goes to slot 5, so that picture 19 fills the last slot.
int CPicturePreviewManager::GetInitCurIndex() {
  std::lock_guard<std::mutex> lock(m_folderLock);
  if (m_currentIndex < 0 || m_stripSize == 0 || !m_folder) return -1;
  const int count = static_cast<int>(m_folder->childList.size());
  const int c = m_stripSize - 1;
  if (m_currentIndex <= c) return m_currentIndex;
  if (m_stripSize < count && count - m_currentIndex - 1 < c / 2)
    m_stripPosition = m_stripSize + m_currentIndex - count;
  else
    m_stripPosition = c / 2;
  return m_stripPosition;
}

void CPicturePreviewManager::UpdateFileList() { RefreshList(); }

void CPicturePreviewManager::RefreshList() {
  auto state = std::make_shared<PICTURE_LISTSTATE>();
  // The notice carries no items, only this state.
  state->state = 1;
  ItemListRefreshed(state);
}

int CPicturePreviewManager::GetListDataSize() {
  std::lock_guard<std::mutex> lock(m_folderLock);
  // -1 means no list was loaded, which differs from 0 for a list without pictures.
  return m_folder ? static_cast<int>(m_folder->childList.size()) : -1;
}

std::string CPicturePreviewManager::GetSortTypeString() const {
  switch (m_sortType) {
    case 1:
    // The constructor already stores 4 as 1, and both give the same key.
    case 4: return "filename";
    case 2: return "filesize";
    case 3: return "lastOpTime";
    default: return {};
  }
}

std::string CPicturePreviewManager::GetSortOrderString() const {
  switch (m_sortOrder) {
    case 0: return "ASC";
    case 1: return "DESC";
    // An unknown order gives an empty string, as an unknown sort type does above.
    default: return {};
  }
}

int CPicturePreviewManager::GetCurrentIndex() {
  std::lock_guard<std::mutex> lock(m_folderLock);
  return m_currentIndex;
}

int CPicturePreviewManager::GetStripPosition() {
  std::lock_guard<std::mutex> lock(m_folderLock);
  return m_stripPosition;
}

// ---- navigation ----

void CPicturePreviewManager::HandleLargePicture(bool report, std::wstring& name) {
  // The record is copied under the lock so that the path lookup can run without it. If there is no
  // current file, the method returns and the caller's name stays empty.
  std::shared_ptr<FILE_INFO> item;
  int current;
  {
    std::lock_guard<std::mutex> lock(m_folderLock);
    current = m_currentIndex;
    if (m_folder)
      if (FILEBASE_INFO* found = m_itemHelper.GetFileAt(m_folder->childList, current))
        if (auto* file = dynamic_cast<FILE_INFO*>(found)) item = std::make_shared<FILE_INFO>(*file);
  }
  if (!item) return;
  name = Utf8ToWide(item->name);
  std::string path;
  if (CThumbnailManager::ForMode(kModeLarge).GetLocalThumbnailPath(item.get(), 8, path, 0)) {
    // When report is false, a picture that is already on disk is not announced. GoAhead and
    // GoBackward ask for this when they refresh the whole list instead of the selection.
    if (!report) return;
    auto prepared = std::make_shared<PICTURE_PREVIEWPREPARED>();
    prepared->type = 2;
    // The index is a strip slot, so the large picture carries -1.
    prepared->index = -1;
    prepared->path = WideText(AnsiToWide(path));
    prepared->name = WideText(name);
    BigThumbnailPrepared(prepared);
    NotifyUiOriginalPicPrepared();
  } else {
    // Not on disk yet: the large manager is told the new index, and a result that comes later is
    // announced by GetDownloadInfoDidFinished.
    CThumbnailManager::ForMode(kModeLarge).SetCurrentPictureIndex(current);
  }
}

// Moves one picture towards the start of the list. From index 5, slots 3 to 2 give index 4 and a
// selection notice. When both slots are 0 the marker cannot move any further, so the strip's
// contents shift and the whole list is refreshed. Returns 0 at the first picture.
int CPicturePreviewManager::GoAhead(int newPosition, int oldPosition) {
  std::wstring name;
  if (GetCurrentIndex() >= 0 && newPosition >= 0) {
    bool undone = false;
    {
      std::lock_guard<std::mutex> lock(m_folderLock);
      m_currentIndex -= 1;
      m_stripPosition = newPosition;
      // Stepping before index 0 is taken back, and so is a step in an empty list.
      if (m_folder && (m_currentIndex == -1 || m_folder->childList.empty())) {
        m_currentIndex += 1;
        undone = true;
      }
    }
    if (undone) return 0;
    HandleLargePicture(newPosition != 0 || oldPosition != 0, name);
  }
  if (newPosition != 0 || oldPosition != 0) {
    auto selected = std::make_shared<THUMBLIST_SELECTED>();
    selected->name = WideText(name);
    RefreshThumbListSelected(selected);
  } else {
    {
      std::lock_guard<std::mutex> lock(m_folderLock);
      m_stripPosition = 0;
    }
    RefreshList();
  }
  return 1;
}

// The counterpart of GoAhead, one picture towards the end. With 7 slots, the list is refreshed
// when both positions are 6; other moves only change the selection. Returns 0 at the last picture.
int CPicturePreviewManager::GoBackward(int newPosition, int oldPosition) {
  std::wstring name;
  const bool atEnd = newPosition == m_stripSize - 1 && oldPosition == m_stripSize - 1;
  if (GetCurrentIndex() >= 0 && newPosition >= 0 && newPosition < m_stripSize) {
    bool undone = false;
    {
      std::lock_guard<std::mutex> lock(m_folderLock);
      m_currentIndex += 1;
      m_stripPosition = newPosition;
      if (m_folder && m_currentIndex >= static_cast<int>(m_folder->childList.size())) {
        m_currentIndex -= 1;
        undone = true;
      }
    }
    if (undone) return 0;
    HandleLargePicture(!atEnd, name);
  }
  if (newPosition >= 0 && oldPosition >= 0) {
    if (atEnd) {
      {
        std::lock_guard<std::mutex> lock(m_folderLock);
        m_stripPosition = oldPosition;
      }
      RefreshList();
    } else {
      auto selected = std::make_shared<THUMBLIST_SELECTED>();
      selected->name = WideText(name);
      RefreshThumbListSelected(selected);
    }
  }
  return 1;
}

// Moves by the distance between the slots: at index 10, a click on slot 5 with slot 3 selected
// gives index 12. The selection notice goes out in every case, with an empty name when no picture
// was found.
int CPicturePreviewManager::ClickPicture(int newPosition, int oldPosition) {
  std::wstring name;
  if (newPosition >= 0) {
    bool inList;
    {
      std::lock_guard<std::mutex> lock(m_folderLock);
      m_currentIndex += newPosition - oldPosition;
      m_stripPosition = newPosition;
      inList = m_folder && m_currentIndex >= 0 && m_currentIndex < static_cast<int>(m_folder->childList.size());
    }
    if (inList) HandleLargePicture(true, name);
  }
  auto selected = std::make_shared<THUMBLIST_SELECTED>();
  selected->name = WideText(name);
  RefreshThumbListSelected(selected);
  return 1;
}

// Shows the strip before the current one and selects its middle slot. With 7 slots, index 20 and
// slot 3, the strip starts at 17, so the new index is 13 and pictures 10 to 16 show. If fewer than
// 7 pictures come before it, the strip moves to 0 to 6 with index 3. Returns 0 when none do.
int CPicturePreviewManager::GoPreviousPage() {
  {
    std::lock_guard<std::mutex> lock(m_folderLock);
    const int count = m_folder ? static_cast<int>(m_folder->childList.size()) : 0;
    const int half = (m_stripSize - 1) / 2;
    const int first = m_currentIndex - m_stripPosition;
    if (m_stripSize >= count) return 0;
    if (first < m_stripSize) {
      if (first < 1) return 0;
      m_currentIndex = half;
    } else {
      m_currentIndex = first - half - 1;
    }
    m_stripPosition = half;
  }
  SetCurDownloadIndexForPageChanged();
  RefreshList();
  NotifyUiOriginalPicPrepared();
  return 1;
}

// rest counts the pictures after the strip. With 50 pictures, 7 slots, index 20 and slot 3 it is
// 26, and the index moves to 27, showing 24 to 30. At index 42 only 4 remain, so the index becomes
// 46 and the strip ends on picture 49.
int CPicturePreviewManager::GoNextPage() {
  {
    std::lock_guard<std::mutex> lock(m_folderLock);
    const int count = m_folder ? static_cast<int>(m_folder->childList.size()) : 0;
    const int half = (m_stripSize - 1) / 2;
    const int rest = count + m_stripPosition - m_stripSize - m_currentIndex;
    if (m_stripSize >= count) return 0;
    if (rest < m_stripSize) {
      if (rest < 1) return 0;
      m_currentIndex = count - half - 1;
    } else {
      m_currentIndex += m_stripSize + half - m_stripPosition;
    }
    m_stripPosition = half;
  }
  // The three calls below take m_folderLock or notify listeners, so they come after the block that
  // holds it.
  SetCurDownloadIndexForPageChanged();
  RefreshList();
  NotifyUiOriginalPicPrepared();
  return 1;
}

// Returns what the chosen action returns, and 0 for an unknown action. The action sits between the
// two positions in the parameter list, so take care with the order when calling.
int CPicturePreviewManager::DoAction(int newPosition, int action, int oldPosition) {
  switch (action) {
    case PicturePreview_GoAhead: return GoAhead(newPosition, oldPosition);
    case PicturePreview_GoBackward: return GoBackward(newPosition, oldPosition);
    case PicturePreview_Delete: return DeleteFiles(newPosition);
    case PicturePreview_Click: return ClickPicture(newPosition, oldPosition);
    case PicturePreview_PreviousPage: return GoPreviousPage();
    case PicturePreview_NextPage: return GoNextPage();
    default: return 0;
  }
}

void CPicturePreviewManager::SetCurDownloadIndexForPageChanged() {
  std::shared_ptr<FILE_INFO> item;
  int current;
  {
    std::lock_guard<std::mutex> lock(m_folderLock);
    current = m_currentIndex;
    if (m_folder && current != -1)
      if (auto* file = dynamic_cast<FILE_INFO*>(m_itemHelper.GetFileAt(m_folder->childList, current)))
        item = std::make_shared<FILE_INFO>(*file);
  }
  std::string path;
  // Only a picture missing from disk needs the large manager. Unlike HandleLargePicture, this
  // sends no notice when the file is already there.
  if (item && !CThumbnailManager::ForMode(kModeLarge).GetLocalThumbnailPath(item.get(), 8, path, 0))
    CThumbnailManager::ForMode(kModeLarge).SetCurrentPictureIndex(current);
}

void CPicturePreviewManager::NotifyUiOriginalPicPrepared() {
  std::string id;
  {
    std::lock_guard<std::mutex> lock(m_folderLock);
    id = CurrentId();
  }
  // The id is copied out first, so the download manager is asked without m_folderLock held.
  // Nothing is sent unless the current picture's original is still queued.
  if (id.empty() || !CPicPreviewDownloadManager::Get().IsRequestQueued(id)) return;
  auto original = std::make_shared<ORIGINAL_PICTUREPREVIEW>();
  original->state = 0;
  original->isCurrent = true;
  OriginalPicturePrepared(original);
}

int CPicturePreviewManager::StopOriPictureDownload() {
  std::string id;
  {
    std::lock_guard<std::mutex> lock(m_folderLock);
    id = CurrentId();
  }
  if (id.empty() || !CPicPreviewDownloadManager::Get().CancelRequest(id)) return 0;
  auto original = std::make_shared<ORIGINAL_PICTUREPREVIEW>();
  // State 3 reports the cancel. A transfer already under way may still finish and reach
  // PicPreviewDownloadInfoFinished, so listeners can hear state 1 after this.
  original->state = 3;
  original->isCurrent = true;
  OriginalPicturePrepared(original);
  return 1;
}

// ---- deletes ----

int CPicturePreviewManager::DeleteFiles(int position) {
  // The position is only checked for being negative. The picture to delete is looked up by
  // m_currentIndex.
  if (position < 0) return 0;
  FileBaseList items;
  {
    std::lock_guard<std::mutex> lock(m_folderLock);
    if (!m_folder || m_folder->childList.empty()) return 0;
    auto found = m_indexMap.find(m_currentIndex);
    if (found != m_indexMap.end() && found->second) items.push_back(found->second);
    LogInfo(L"CPicturePreviewManager::DeleteFiles:the matched items that will be deleted count = %d\n",
            static_cast<int>(items.size()));
  }
  // The service is called without the folder lock: its answer may come on
  // this thread before the call returns.
  if (items.empty()) return 0;
  return m_shareId.empty() ? CFileSystemManager::Get().DeleteFiles(items, this)
                           : CFileSystemManager::Get().DeleteShareFiles(m_shareId, items, this);
}

void CPicturePreviewManager::ApplyDelete(const std::string& fileIds, bool adjustIndex) {
  std::vector<std::string> ids;
  std::size_t start = 0;
  // Splits the comma-separated ids and skips empty pieces, so "a,,b" gives a and b. After the last
  // piece, start is one past the length, which ends the loop.
  while (start <= fileIds.size()) {
    std::size_t comma = fileIds.find(',', start);
    if (comma == std::string::npos) comma = fileIds.size();
    if (comma > start) ids.push_back(fileIds.substr(start, comma - start));
    start = comma + 1;
  }
  for (const auto& id : ids) {
    int former = -1;
    bool removed = false;
    int current = -1;
    {
      std::lock_guard<std::mutex> lock(m_folderLock);
      if (!m_folder) return;
      removed = m_itemHelper.RemoveItemById(id, m_folder->childList, former) == 1;
      const int count = static_cast<int>(m_folder->childList.size());
      // Brings the index back into the list: when the last of 5 pictures goes, index 4 becomes 3.
      // Only the batch answer asks for this.
      if (adjustIndex && count > 0 && (m_currentIndex < 0 || m_currentIndex >= count)) m_currentIndex = count - 1;
      RebuildIndexMap();
      current = m_currentIndex;
    }
    // The request is cancelled and the index passed on even when the id was not in this list. The
    // refresh and the delete notice below need an actual removal.
    CThumbnailManager::ForMode(kModeLarge).CancelFileRequest(id);
    CThumbnailManager::ForMode(kModeLarge).SetCurrentPictureIndex(current);
    if (!removed) continue;
    // Refreshes only when the removed picture was within a strip's length of the current one. With
    // 7 slots and index 10, a removal at 17 refreshes and one at 18 does not.
    if (std::abs(former - current) <= m_stripSize) RefreshList();
    if (!id.empty()) CPreviewNotifyInterfaceManager::Get().NotifyFileDeleted(id);
  }
}

void CPicturePreviewManager::BatchDeleteFileResponse(FSMRESPAR_BATCHDELETEFILE* result) {
  // DeleteFiles passes this object as the cookie, so answers to deletes started elsewhere are
  // ignored.
  if (!result || result->cookie != this) return;
  if (result->error)
    ActionFail(PreviewDeleteFail());
  else
    ApplyDelete(result->fileIds, true);
}

void CPicturePreviewManager::DeleteFileResponse(FSMRESPAR_DELETEFILE* result) {
  if (!result || result->cookie != this) return;
  if (result->error)
    ActionFail(PreviewDeleteFail());
  else
    ApplyDelete(result->fileIds, false);
}

// ---- results of the managers ----

void CPicturePreviewManager::GetDownloadInfoDidFinished(THUMBNAIL_DOWNLOADINFO* info) {
  if (!info || !info->context) return;
  std::shared_ptr<PICTURE_PREVIEWPREPARED> large;
  std::shared_ptr<PICTURE_PREVIEWFAIL> fail;
  // The notices are only prepared under the lock and sent after it. The large and strip branches
  // exclude each other, so at most one of the three results is set.
  bool stripQueued = false;
  {
    std::lock_guard<std::mutex> lock(m_folderLock);
    if (!m_folder || m_folder->childList.empty()) return;
    const auto& context = info->context;
    const int index = context->fileId.empty() ? -1 : m_itemHelper.FindItemIndexById(context->fileId, m_folder->childList);
    FILEBASE_INFO* item = m_itemHelper.FindItemById(m_folder->childList, context->fileId);
    if (context->previewFlag != 0 && context->managerMode == kModeLarge) {
      // The user may have moved on while the file was loading, and a late result must not replace
      // the picture now shown.
      if (index != m_currentIndex) return;  // no longer the current picture
      const std::wstring name = item ? Utf8ToWide(item->name) : std::wstring();
      if (info->localPath.empty() || !IsRegularFileAt(Utf8ToWide(info->localPath))) {
        // A path that is not a regular file is a failure, and so is an empty path for a listed
        // picture. An empty path for an unknown picture is dropped silently.
        if (!info->localPath.empty() || item) {
          fail = std::make_shared<PICTURE_PREVIEWFAIL>();
          fail->type = 2;
          fail->message = WideText(L"缩略图路径不存在！");
          fail->name = WideText(name);
        }
      } else {
        large = std::make_shared<PICTURE_PREVIEWPREPARED>();
        large->type = 2;
        large->index = -1;
        large->path = WideText(AnsiToWide(info->localPath));
        large->name = WideText(name);
      }
    } else if (context->managerMode == kModeStrip && !info->localPath.empty()) {
      const int t = index;
      const int first = m_currentIndex - m_stripPosition;
      const int last = m_currentIndex + m_stripSize - m_stripPosition - 1;
      // Accepts only pictures the strip shows now, using the same window as
      // GetItemListDataByIndex. With 7 slots, index 10 and slot 3 that is 7 to 13, and picture 12
      // gets slot 3 + 12 - 10 = 5.
      if (t >= 0 && t >= first && t <= last && std::abs(t - m_currentIndex) <= m_stripSize - 1) {
        auto prepared = std::make_shared<PICTURE_PREVIEWPREPARED>();
        prepared->type = 1;
        prepared->index = m_stripPosition + t - m_currentIndex;
        prepared->path = WideText(AnsiToWide(info->localPath));
        prepared->name = WideText(L"");
        m_stripQueue.push_back(prepared);
        stripQueued = true;
      }
    }
  }
  if (fail) BigThumbnailPreviewFail(fail);
  if (large)
    BigThumbnailPrepared(large);
  else if (stripQueued)
    SmallThumbnailPrepared();
}

void CPicturePreviewManager::ThumbnailDownloadFailed(PREVIEWFAIL_INFO* info) {
  // The failure's index holds the manager's mode here, so strip failures are ignored.
  if (!info || info->index != kModeLarge || !info->context || info->context->fileId.empty()) return;
  std::shared_ptr<PICTURE_PREVIEWFAIL> fail;
  {
    std::lock_guard<std::mutex> lock(m_folderLock);
    if (!m_folder) return;
    if (m_itemHelper.FindItemIndexById(info->context->fileId, m_folder->childList) != m_currentIndex) return;
    FILEBASE_INFO* item = m_itemHelper.FindItemById(m_folder->childList, info->context->fileId);
    fail = std::make_shared<PICTURE_PREVIEWFAIL>();
    // Only state 1 keeps its own type; other states are reported as type 2, as a missing file is
    // above.
    fail->type = info->state == 1 ? 1 : 2;
    fail->message = WideText(L"预览错误！");
    fail->name = WideText(item ? Utf8ToWide(item->name) : std::wstring());
  }
  BigThumbnailPreviewFail(fail);
}

void CPicturePreviewManager::PicPreviewDownloadInfoFinished(THUMBNAIL_DOWNLOADINFO* info) {
  if (!info || !info->context) return;
  std::shared_ptr<ORIGINAL_PICTUREPREVIEW> original;
  {
    std::lock_guard<std::mutex> lock(m_folderLock);
    if (!m_folder) return;
    original = std::make_shared<ORIGINAL_PICTUREPREVIEW>();
    // State 1 means the original has arrived and 2 that it failed. The other methods send 0 for
    // still queued and 3 for cancelled.
    original->state = info->localPath.empty() ? 2 : 1;
    // A result for another picture is still reported, only marked as not current, whereas a late
    // large thumbnail is dropped.
    original->isCurrent = m_itemHelper.FindItemIndexById(info->context->fileId, m_folder->childList) == m_currentIndex;
    original->path = WideText(AnsiToWide(info->localPath));
  }
  OriginalPicturePrepared(original);
}

// ---- notifiers ----

void CPicturePreviewManager::ItemListRefreshed(std::shared_ptr<PICTURE_LISTSTATE> state) {
  if (PreviewNotifierDone(*this, &CPicturePreviewManager::ItemListRefreshed, state)) return;
  m_listeners.Notify(&IPicturePreviewManagerListener::ItemListRefreshed, state);
}

// Carries no payload: each call takes the oldest entry from m_stripQueue, and
// GetDownloadInfoDidFinished makes one call for each entry it adds. Off the main thread the call
// is posted first, so the queue is emptied only there.
void CPicturePreviewManager::SmallThumbnailPrepared() {
  if (!IsMainThread()) {
    ExecuteOnMainThread(&CPicturePreviewManager::SmallThumbnailPrepared);
    return;
  }
  std::shared_ptr<PICTURE_PREVIEWPREPARED> prepared;
  {
    std::lock_guard<std::mutex> lock(m_folderLock);
    if (m_stripQueue.empty()) return;
    prepared = m_stripQueue.front();
    m_stripQueue.pop_front();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The listeners are called after the lock is released, so they may call methods of this class
  // that take it.
  m_listeners.Notify(&IPicturePreviewManagerListener::SmallThumbnailReady, prepared);
}

void CPicturePreviewManager::BigThumbnailPrepared(std::shared_ptr<PICTURE_PREVIEWPREPARED> prepared) {
  if (PreviewNotifierDone(*this, &CPicturePreviewManager::BigThumbnailPrepared, prepared)) return;
  m_listeners.Notify(&IPicturePreviewManagerListener::BigThumbnailReady, prepared);
}

void CPicturePreviewManager::BigThumbnailPreviewFail(std::shared_ptr<PICTURE_PREVIEWFAIL> fail) {
  if (PreviewNotifierDone(*this, &CPicturePreviewManager::BigThumbnailPreviewFail, fail)) return;
  m_listeners.Notify(&IPicturePreviewManagerListener::BigThumbnailFailed, fail);
}

void CPicturePreviewManager::ActionFail(std::shared_ptr<PICTURE_ACTIONFAIL> fail) {
  if (PreviewNotifierDone(*this, &CPicturePreviewManager::ActionFail, fail)) return;
  m_listeners.Notify(&IPicturePreviewManagerListener::ActionFailed, fail);
}

void CPicturePreviewManager::OriginalPicturePrepared(std::shared_ptr<ORIGINAL_PICTUREPREVIEW> original) {
  if (PreviewNotifierDone(*this, &CPicturePreviewManager::OriginalPicturePrepared, original)) return;
  m_listeners.Notify(&IPicturePreviewManagerListener::OriginalPictureReady, original);
}

// The name in the payload can be empty, for example when a move found no file, so listeners must
// not rely on it.
void CPicturePreviewManager::RefreshThumbListSelected(std::shared_ptr<THUMBLIST_SELECTED> selected) {
  if (PreviewNotifierDone(*this, &CPicturePreviewManager::RefreshThumbListSelected, selected)) return;
  m_listeners.Notify(&IPicturePreviewManagerListener::ThumbListSelected, selected);
}
