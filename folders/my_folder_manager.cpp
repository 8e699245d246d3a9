/*
 * Backs a folder view: it turns selected list positions into an action mask, a filtered list or a
 * save request, and uploads paths into a folder newly created for the user. DoUpload stores the
 * paths, DoCreateDefaultFolder queues them and asks for the folder, and CreateFolderResponse
 * starts the upload task once the folder exists. This needs setUserInfoManager to have been
 * called, since the folder is named after the user. Requests carry this as their cookie, by which
 * the create and save handlers recognise their own answers. Folder contents are read under
 * m_folderLock, the upload lists under m_uploadLock.
 */
#include "folders/my_folder_manager.h"

#include "account/corp_manager.h"
#include "core/action_tips.h"
#include "core/log.h"
#include "core/strutil.h"
#include "net/error.h"
#include "net/file_list_cache.h"

namespace {

constexpr const char* kGroupRootFolderId = "-11";

// The upper half of the default folder's name: "来自" before, "的电脑" after.
const char* const kDefaultFolderPrefix = "\xE6\x9D\xA5\xE8\x87\xAA";
const char* const kDefaultFolderSuffix = "\xE7\x9A\x84\xE7\x94\xB5\xE8\x84\x91";

// The extension of the last path component, with its dot; "" without one.
std::string PathExtension(const std::string& name) {
  // A dot in front of the last slash belongs to a directory: "a.b/c" gives "", "a.b/c.txt" gives
  // ".txt". Both kinds of slash count.
  const size_t slash = name.find_last_of("/\\");
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  return name.substr(dot);
}

// Gives "" both when there is no current corp and when it has no wqId.
std::string CurrentCorpWqId() {
  std::shared_ptr<CorpUIInfo> corp = CCorpManager::Get().GetCurCorpInfo();
  return corp && corp->wqId ? WideToUtf8(*corp->wqId) : std::string();
}

}  // namespace

// Sorts by name, ascending, and stays out of the preview hub. The list gets an entry of its own
// only when the view starts at the current corp's id.
CMyFolderManager::CMyFolderManager(const std::string& startFolderId)
    : CFolderManagerBase(startFolderId, SortType_Name, SortOrder_Ascending),
      m_dirItemList(std::make_shared<DirItemList>()) {
  m_corpWqId = CurrentCorpWqId();
  if (startFolderId == m_corpWqId) BuildSpecialDirItem(startFolderId);
  RegisterHubs(false);
}

// Unlike the other constructors this one does not look up the corp id; its special entry depends
// on the fixed group root id.
CMyFolderManager::CMyFolderManager(SortType type, SortOrder order, const std::string& startFolderId)
    : CFolderManagerBase(startFolderId, type, order), m_dirItemList(std::make_shared<DirItemList>()) {
  if (startFolderId == kGroupRootFolderId) BuildSpecialDirItem(kGroupRootFolderId);
  RegisterHubs(true);
}

// The list is shared with the caller, not copied. A null one is replaced by an empty list, so
// m_dirItemList is set after every constructor.
CMyFolderManager::CMyFolderManager(std::shared_ptr<DirItemList> dirItems, const std::string& startFolderId,
                                   SortType type, SortOrder order)
    : CFolderManagerBase(startFolderId, type, order),
      m_dirItemList(dirItems ? std::move(dirItems) : std::make_shared<DirItemList>()) {
  m_corpWqId = CurrentCorpWqId();
  RegisterHubs(true);
}

CMyFolderManager::CMyFolderManager(std::shared_ptr<DirItemList> dirItems, std::shared_ptr<FOLDER_INFO> folder,
                                   const std::string& startFolderId, const std::string& otherId, SortType type,
                                   SortOrder order)
    : CFolderManagerBase(std::move(folder), startFolderId, otherId, type, order),
      m_dirItemList(dirItems ? std::move(dirItems) : std::make_shared<DirItemList>()) {
  m_corpWqId = CurrentCorpWqId();
  RegisterHubs(true);
}

// The hubs were given a raw pointer to this object, so it has to be taken out before it is gone.
// The preview hub is left only if it was joined.
CMyFolderManager::~CMyFolderManager() {
  UnregisterListeners();
  if (m_inPreviewHub) CPreviewNotifyInterfaceManager::Get().RemoveListener(this);
  CUploadCompliteUpdateTipMan::Get().RemoveListener(this);
}

// Each constructor calls this last, because a hub may call back as soon as it knows the object,
// and the members should be filled by then.
void CMyFolderManager::RegisterHubs(bool previewHub) {
  Register();
  m_inPreviewHub = previewHub;
  if (previewHub) CPreviewNotifyInterfaceManager::Get().AddListener(this);
  CUploadCompliteUpdateTipMan::Get().AddListener(this);
}

// Only the id is set; the other fields keep their defaults.
void CMyFolderManager::BuildSpecialDirItem(const std::string& specialId) {
  auto item = std::make_shared<_dirItem>();
  item->folderId = specialId;
  m_dirItemList->push_back(std::move(item));
}

void CMyFolderManager::setUserInfoManager(CUserInfoManager* manager) { m_userInfoManager = manager; }

void CMyFolderManager::CancelImagePreview() {
  if (IThumbnailManager* thumbnails = GetThumbnailManager(ThumbnailMode_List))
    thumbnails->CancelThumbnailTasks(kThumbnailSizeLarge);
}

// ---- upload ----

void CMyFolderManager::DoUpload(std::shared_ptr<UploadPathList> paths) {
  if (!paths) return;
  {
    // The lock ends before DoCreateDefaultFolder, which takes the same mutex again; std::mutex is
    // not recursive, so holding it here would block. A later upload replaces the pending list,
    // while lists already queued keep their own pointers.
    std::lock_guard<std::mutex> lock(m_uploadLock);
    m_pendingUploadPaths = paths;
  }
  DoCreateDefaultFolder();
}

int CMyFolderManager::DoCreateDefaultFolder() {
  // Loaded once, so that the check and the use below see the same pointer.
  CUserInfoManager* userInfo = m_userInfoManager.load();
  if (!userInfo) return 0;
  std::shared_ptr<UserDisplayInfo> display = userInfo->GetUserDisplayInfo();
  if (!display) return 0;
  std::string userName;
  if (display->remarkName) {
    userName = WideToUtf8(*display->remarkName);
  } else if (display->account) {
    const std::string account = WideToUtf8(*display->account);
    userName = account.substr(0, account.find('@'));
  } else {
    return 0;
  }
  const std::string folderName = kDefaultFolderPrefix + userName + kDefaultFolderSuffix;
  // The answer takes the list queued with its request, so the list is queued
  // first: an answer may come before CreateFolder returns.
  {
    std::lock_guard<std::mutex> lock(m_uploadLock);
    m_waitingUploads.push_back(m_pendingUploadPaths);
  }
  const int sent = CFileSystemManager::Get().CreateFolder(GetStartFolderId(), folderName, this);
  // Nothing was sent, so no answer will come to take a list. An entry left behind would give later
  // answers the paths of an earlier upload.
  if (sent == 0) {
    std::lock_guard<std::mutex> lock(m_uploadLock);
    m_waitingUploads.pop_back();
  }
  return sent;
}

void CMyFolderManager::CreateFolderResponse(FSMRESPAR_CREATEFOLDER* result) {
  // Answers to other callers' requests arrive here too; taking a list for one of them would upsets
  // the pairing of answers and lists.
  if (!result || result->cookie != this) return;
  std::shared_ptr<UploadPathList> paths;
  {
    // The list is taken off before the error check, so a failed answer uses up its own entry as
    // well. The pairing is by position: the first answer takes the first list, which relies on
    // answers coming in the order of the requests.
    std::lock_guard<std::mutex> lock(m_uploadLock);
    if (!m_waitingUploads.empty()) {
      paths = std::move(m_waitingUploads.front());
      m_waitingUploads.pop_front();
    }
  }
  // An answer without its folder gives nothing to upload into.
  if (result->error || !result->folder) {
    if (std::shared_ptr<CActionToolTipsManager> tips = CActionToolTipsManager::Get())
      tips->StartAction__(TipsType_UploadFolderFailed, false, 0);
    return;
  }
  auto param = std::make_shared<PARAM_CREATEFOLDELRSUCCEES>();
  param->folderId = result->folder->id;
  param->folderName = result->folder->name;
  param->parentFolderId = GetStartFolderId();
  // The new folder is announced before the upload task for it is created.
  CreateFolderSuccees(param);
  if (std::shared_ptr<ITransUploadTaskCreator> transfers = GetTransUploadCreator())
    transfers->CreateUploadTask(paths, result->folder->id, std::string());
}

// The list stays available after its upload has started, until the next DoUpload replaces it. The
// caller shares it and does not get a copy.
std::shared_ptr<UploadPathList> CMyFolderManager::GetPendingUploadPaths() {
  std::lock_guard<std::mutex> lock(m_uploadLock);
  return m_pendingUploadPaths;
}

std::size_t CMyFolderManager::GetWaitingUploadCount() {
  std::lock_guard<std::mutex> lock(m_uploadLock);
  return m_waitingUploads.size();
}

// ---- actions ----

uint64_t CMyFolderManager::GetActions(std::shared_ptr<IndexList> selection, uint64_t mask) {
  // Works on the mask the caller passes in, setting some bits and clearing others. A selection
  // that matches items, or any selection in the search folder, returns early; otherwise the bits
  // for search state and sorting are added.
  const bool searchFolder = GetStartFolderId() == kSearchFolderId;
  bool selectionCase = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_folderLock);
    std::shared_ptr<FOLDER_INFO> folder = ChooseFolderLocked();
    if (folder && selection) {
      FileBaseList picked;
      m_itemHelper.CollectSelectedItems(picked, *selection, folder->childList);
      // The 0x400 set here lasts only if nothing was picked outside the search folder; the
      // selection case below clears it again.
      mask |= 0x400 | 0x800;
      if (!picked.empty()) mask |= 0x1000000;
      if (picked.size() == 1) {
        const FILEBASE_INFO* record = picked.front().get();
        if (CFileSystemManager::IsIdPositive(record)) mask |= 0x10;
        if (record && record->kind == FileKind_Folder) {
          mask |= 0x80;
        } else if (record && !searchFolder) {
          const CFileSystemManager& service = CFileSystemManager::Get();
          // The type found from the name is tested first. The document test is reached only if
          // that type is not 1 and the record's own mediaType is 4, and it accepts document types
          // 1 to 3.
          if (service.GetMediaType(record->name) == 1) {
            mask |= 0x2000;
          } else if (record->mediaType == 4) {
            const int32_t documentType = service.GetDocumentType(PathExtension(record->name));
            if (documentType >= 1 && documentType <= 3) mask |= 0x20000000;
          }
        }
      }
      if (CFileSystemManager::AreIdsPositive(picked)) mask |= 0x4;
      if (CFileSystemManager::HasItems(picked)) mask |= 0x40;
      // One folder among the picked items is enough to take away 0x8, which is never set here and
      // so can only come from the caller.
      for (const auto& record : picked)
        if (record && record->kind == FileKind_Folder) mask &= ~uint64_t{0x8};
      if (!picked.empty() || searchFolder) {
        mask &= ~uint64_t{0x400};
        selectionCase = true;
      }
    }
  }
  if (selectionCase) {
    mask &= ~uint64_t{0x800000};
    return mask;
  }
  // Reached without a folder, without a selection, or with an empty pick outside the search
  // folder. With a null selection, an initial mask of 0, a search state other than 2 and sorting
  // by name ascending, the result is 0xD10000.
  mask |= 0x800000;
  if (m_searchState == 2)
    mask &= ~uint64_t{0x400000};
  else
    mask |= 0x400000;
  const SortType type = GetSortType();
  if (type == SortType_Name || type == SortType_Type) mask |= 0x10000;
  if (type == SortType_Size) mask |= 0x20000;
  if (type == SortType_Time) mask |= 0x40000;
  mask |= GetSortOrder() == SortOrder_Ascending ? 0x100000 : 0x200000;
  return mask;
}

std::shared_ptr<IndexList> CMyFolderManager::GetActionsList(std::shared_ptr<IndexList> selection, FileAction action,
                                                            Accelerator_RetType& ret) {
  // Filters the selection for actions 1, 2 and 4; other actions give null. Action 1 leaves out
  // folders, the other two leave out records whose id is not positive. The result can be an empty
  // list, which is not the same as null.
  std::lock_guard<std::recursive_mutex> lock(m_folderLock);
  std::shared_ptr<FOLDER_INFO> folder = ChooseFolderLocked();
  if (!folder || !selection) return nullptr;
  if (action != 1 && action != 2 && action != 4) return nullptr;
  auto positions = std::make_shared<IndexList>();
  bool leftOut = false;
  const size_t n = folder->childList.size();
  for (int index : *selection) {
    // The cast turns a negative position into a huge one, -1 into 4294967295, so one comparison
    // covers both ends. Such positions are skipped without counting as left out.
    if (static_cast<unsigned int>(index) >= n) continue;
    const FILEBASE_INFO* record = m_itemHelper.GetItemAt(index, folder->childList);
    const bool drop = action == 1 ? (record && record->kind == FileKind_Folder)
                                  : !CFileSystemManager::IsIdPositive(record);
    if (drop) {
      leftOut = true;
      continue;
    }
    positions->push_back(index);
  }
  // ret is written only if something was left out, so the caller has to initialise it. Action 1 on
  // a folder at 0 and a file at 1 returns the list {1} and sets ret to 2.
  if (leftOut) ret = action == 1 ? 2 : 4;
  return positions;
}

int CMyFolderManager::IsSystemFolder(int index) {
  std::lock_guard<std::recursive_mutex> lock(m_folderLock);
  std::shared_ptr<FOLDER_INFO> folder = ChooseFolderLocked();
  if (!folder || index < 0) return 0;
  const FILEBASE_INFO* record = m_itemHelper.GetItemAt(index, folder->childList);
  // The answer rests on the id alone: 1 for a record whose id is not positive, whatever its kind.
  return CFileSystemManager::IsIdPositive(record) ? 0 : 1;
}

// ---- save to the own space ----

int CMyFolderManager::DoSavetoOrvane(std::shared_ptr<IndexList> selection) {
  // The 0 returned while busy looks the same to the caller as a missing folder or selection.
  if (m_busy) return 0;
  LogInfo(L"CMyFolderManager::DoSavetoOrvane:the selected items count = %d\n",
          selection ? static_cast<int>(selection->size()) : 0);
  std::lock_guard<std::recursive_mutex> lock(m_folderLock);
  std::shared_ptr<FOLDER_INFO> folder = ChooseFolderLocked();
  if (!folder || !selection) return 0;
  FileBaseList picked;
  m_itemHelper.CollectSelectedItems(picked, *selection, folder->childList);
  LogInfo(L"CMyFolderManager::DoSavetoOrvane:the matched items that will be deleted count = %d\n",
          static_cast<int>(picked.size()));
  // The matched items are only handed over for saving; nothing is deleted here. The outcome comes
  // to SaveCompanyFileResponse through the cookie.
  return CFileSystemManager::Get().SaveCompanyFiles(picked, this);
}

void CMyFolderManager::SaveCompanyFileResponse(FSMRESPAR_SAVECORPFILE* result) {
  if (!result || result->cookie != this) return;
  // Success needs both no error and a non-zero success field. Apart from the expired corp
  // authorisation, failures end here without a notification.
  if (!result->error && result->success != 0)
    SaveToOrvaneSuccees();
  else if (result->error == MakeServerErrorCode(ND_ERR_CORP_AUTH_EXPIRED))
    CorpInfoExpired();
}

// ---- fixed answers ----

FileAttribute CMyFolderManager::GetFileAtrribute(unsigned int) { return 3; }
bool CMyFolderManager::IsSyncFolder() { return false; }
// Returns 1 without starting anything, so the value is no sign of a running download.
int CMyFolderManager::DoDownload(std::shared_ptr<IndexList>, std::shared_ptr<std::wstring>) { return 1; }
int CMyFolderManager::DoAction(std::shared_ptr<IndexList>, FileAction, std::shared_ptr<FoldItem>) { return 0; }
int CMyFolderManager::DoGetNextPageData(unsigned int) { return 1; }
int CMyFolderManager::DoNavigationGoBack(bool) { return 0; }
int CMyFolderManager::DoSearchFile(std::shared_ptr<std::wstring>, SearchFileType, bool) { return 0; }
int CMyFolderManager::StopSearchingFile(int) { return 0; }
void CMyFolderManager::CreateSearchFileManager() {}
int CMyFolderManager::IsSearchFileClickDirItem(int) { return 1; }
int CMyFolderManager::IsSearchFileManager() { return 1; }
void CMyFolderManager::UpdateFileList(UpdateFileListType) {}
void CMyFolderManager::SearchFile(const std::string&) {}
void CMyFolderManager::DeleteFileNotify(std::shared_ptr<FSMRESPAR_DELETEFILE>) {}
void CMyFolderManager::UpateInterface(std::shared_ptr<TransTaskContext>) {}

// ---- operations nothing in this system calls ----

void CMyFolderManager::HandleAllFilePageDataRet(const FileBaseList& records, int first) {
  // Queues one state per record under m_syncLock, and nothing for an empty page, a first below 1
  // or a missing current folder.
  if (records.empty() || first < 1 || !GetCurFolderInfoPtr()) return;
  std::lock_guard<std::mutex> lock(m_syncLock);
  int n = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    auto state = std::make_shared<PARAM_SYNCSTATECHANGED>();
    state->state = 1;
    // n is raised before it is added, so the numbering starts one above first: three records with
    // first 1 get the indexes 2, 3 and 4.
    state->index = first + ++n;
    m_syncStates.push_back(std::move(state));
  }
}

void CMyFolderManager::HandleCreateFolderDataRet(FSMRESPAR_CREATEFOLDER* result) {
  // Only folders created directly under the start folder concern this list.
  if (!result || !result->folder || result->folder->parentFolderId != GetStartFolderId()) return;
  CFileListCacheManager& cache = CFileListCacheManager::Get();
  // Whatever is cached under the new folder's id goes first; then the record joins the cached list
  // of its parent. The visible list is changed only if the cache reports 1.
  cache.RemoveCacheFile(result->folder->id);
  if (cache.AddFileToCache(GetStartFolderId(), result->folder.get()) != 1) return;
  std::lock_guard<std::recursive_mutex> lock(m_folderLock);
  if (!m_currentFolder) return;
  // The record moves into the child list, so the caller finds result->folder empty afterwards. The
  // cache call above needs the record and therefore has to come before this.
  m_itemHelper.AppendItem(std::move(result->folder), m_currentFolder->childList);
  result->folder.reset();
  ItemListChanged();
}

bool CMyFolderManager::GetParentFolderID(const std::string& folderId) {
  // Despite the name no id is returned. True says that the folder query was issued, which happens
  // only in the search folder and for a non-empty id.
  if (folderId.empty() || GetStartFolderId() != kSearchFolderId) return false;
  CFileSystemManager::Get().GetFolderInfo(folderId, this);
  return true;
}
