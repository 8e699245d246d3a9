/*
 * Turns folder listings into sub-folder lists for the listeners of a picker. The selector is
 * registered with CFileSystemManager from construction to destruction; a listing that carries its
 * cookie is sorted in place and queued under m_queueLock, on whichever thread it arrives. The
 * delivery methods then run on the main thread, where each call takes at most one entry from the
 * head of its queue and notifies the listeners outside the lock.
 */
#include "folders/folder_selector.h"

#include "core/sorttype.h"
#include "core/strutil.h"

// Only reservedText4 starts as an empty string; the other five pointers are null until someone
// fills them.
FoldItem::FoldItem() : reservedText4(std::make_shared<std::wstring>()) {}
FoldItem::~FoldItem() = default;
PARAM_FOLDERLIST::PARAM_FOLDERLIST() = default;
PARAM_FOLDERLIST::~PARAM_FOLDERLIST() = default;
PARAM_SUBFOLDERCREATED::~PARAM_SUBFOLDERCREATED() = default;
IFolderSelectorListener::~IFolderSelectorListener() = default;
IFolderSelector::~IFolderSelector() = default;

namespace {

const wchar_t* const kRootName = L"全部文件";

}  // namespace

CMyFolderSelector::CMyFolderSelector() { CFileSystemManager::Get().AddListener(this); }

CMyFolderSelector::~CMyFolderSelector() {
  // Comes first, so that no new listing is queued while the members are being cleared and
  // destroyed.
  CFileSystemManager::Get().RemoveListener(this);
  m_groupSpaceList.clear();
  std::lock_guard<std::mutex> lock(m_queueLock);
  m_subFolderListQueue.clear();
  m_createdFolderQueue.clear();
}

std::shared_ptr<FoldItem> CMyFolderSelector::RootFolder() {
  auto root = std::make_shared<FoldItem>();
  root->id = std::make_shared<std::wstring>(AnsiToWide(""));
  root->name = std::make_shared<std::wstring>(kRootName);
  return root;
}

int CMyFolderSelector::GetSubFolderList(std::shared_ptr<FoldItem>) { return 0; }
int CMyFolderSelector::DoCreateFolder(std::shared_ptr<FoldItem>, std::shared_ptr<std::wstring>) { return 0; }
int CMyFolderSelector::DoUpload(std::shared_ptr<FoldItem>, std::shared_ptr<std::list<std::shared_ptr<std::wstring>>>) {
  return 0;
}
void CMyFolderSelector::AddListener(IFolderSelectorListener* listener) { m_listenerHelper.AddListener(listener); }
void CMyFolderSelector::GetGroupSpaceList() {}
bool CMyFolderSelector::GetSubGroupSpaceFolderList(std::shared_ptr<FoldItem>) { return true; }

std::shared_ptr<FoldItem> CMyFolderSelector::CreateFolderItem(const FOLDER_INFO&) { return nullptr; }

void CMyFolderSelector::SortListWithCurType(FOLDER_INFO* folder) {
  if (!folder) return;
  const SortTypeInfo choice = CSortTypeSettingManager::Get().GetSortTypeInfo();
  if (!folder->id.empty()) {
    m_itemHelper.SortFileList(&folder->childList, choice.sortType, choice.sortOrder);
    return;
  }
  // The root: the leading special entries (null or without a positive id)
  // stay first, in their order; the rest is sorted.
  FileBaseList& children = folder->childList;
  // Stops at the first regular entry. If entries 1 and 2 are special, 3 is regular and 4 is
  // special, only 1 and 2 keep their places and 4 is sorted with the rest.
  auto firstRegular = children.begin();
  while (firstRegular != children.end() && !CFileSystemManager::IsIdPositive(firstRegular->get())) ++firstRegular;
  FileBaseList rest;
  // Moves the nodes without copying, leaving only the leading entries in children. If there are no
  // regular entries, rest stays empty and the order is unchanged.
  rest.splice(rest.begin(), children, firstRegular, children.end());
  m_itemHelper.SortFileList(&rest, choice.sortType, choice.sortOrder);
  children.splice(children.end(), rest);
}

void CMyFolderSelector::LoadFolderResponse(FSMRESPAR_LOADFOLDER* result) {
  // The cookie must be the CMyFolderSelector pointer itself: the listener base lies at another
  // address within the object and would not compare equal.
  if (!result || result->cookie != this || !result->folder) return;
  SortListWithCurType(result->folder.get());
  auto list = std::make_shared<PARAM_FOLDERLIST>();
  list->parentItem = CreateFolderItem(*result->folder);
  list->subFolders = std::make_shared<FoldItemVector>();
  // Null children and plain files are skipped; the kind test is also what makes the downcast
  // valid.
  for (const auto& child : result->folder->childList)
    if (child && child->kind == FileKind_Folder)
      list->subFolders->push_back(CreateFolderItem(static_cast<const FOLDER_INFO&>(*child)));
  {
    // Released before SubFolderListReceived, which on the main thread goes straight on to TakeHead
    // and locks the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_subFolderListQueue.push_back(std::move(list));
  }
  SubFolderListReceived();
}

template <class Entry>
std::shared_ptr<Entry> CMyFolderSelector::TakeHead(std::list<std::shared_ptr<Entry>>& queue) {
  std::lock_guard<std::mutex> lock(m_queueLock);
  if (queue.empty()) return nullptr;
  std::shared_ptr<Entry> head = std::move(queue.front());
  queue.pop_front();
  return head;
}

// Each queued entry has its own posted call: one entry per call, in order.
void CMyFolderSelector::SubFolderListReceived() {
  // Must come before TakeHead: an entry taken on another thread would be lost when this call
  // returns and the posted one runs.
  if (!OnMainThreadOrPost(&CMyFolderSelector::SubFolderListReceived)) return;
  if (auto head = TakeHead(m_subFolderListQueue))
    m_listenerHelper.Notify(&IFolderSelectorListener::OnSubFolderListReceived, head);
}

void CMyFolderSelector::GroupSpaceLiseReceived() {
  if (!OnMainThreadOrPost(&CMyFolderSelector::GroupSpaceLiseReceived)) return;
  // Reads the same queue as SubFolderListReceived, so whichever runs first takes the entry and
  // decides which callback the listeners get.
  if (auto head = TakeHead(m_subFolderListQueue))
    m_listenerHelper.Notify(&IFolderSelectorListener::OnGroupSpaceListReceived, head);
}

void CMyFolderSelector::SubFolderCreated() {
  if (!OnMainThreadOrPost(&CMyFolderSelector::SubFolderCreated)) return;
  if (auto head = TakeHead(m_createdFolderQueue))
    m_listenerHelper.Notify(&IFolderSelectorListener::OnSubFolderCreated, head);
}
