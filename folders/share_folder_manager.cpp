/*
 * Keeps the name, root folder id and co-share id of one co-share folder as UTF-8 strings and hands
 * them out as wide strings. The three-argument constructor sets them, and no method here changes
 * them later. The remaining overrides ignore their arguments: they return a constant or do
 * nothing, so calling them leaves the object as it was.
 */
#include "folders/share_folder_manager.h"

#include "core/strutil.h"

CShareFolderManager::CShareFolderManager() : CFolderManagerBase(std::string(), SortType_Name, SortOrder_Ascending) {
  Register();
}

// The strings are set in the initialiser list, so they are already in place when Register() runs
// in the body.
CShareFolderManager::CShareFolderManager(const std::string& shareName, const std::string& rootFolderId,
                                         const std::string& shareId)
    : CFolderManagerBase(std::string(), SortType_Name, SortOrder_Ascending),
      m_shareName(shareName),
      m_shareRootFolderId(rootFolderId),
      m_shareId(shareId) {
  Register();
}

// Unregistering happens here, while the members still exist; they are destroyed only after this
// body returns.
CShareFolderManager::~CShareFolderManager() { UnregisterListeners(); }

std::shared_ptr<std::wstring> CShareFolderManager::GetCurShareID() { return Utf8ToWidePtr(m_shareId); }

std::shared_ptr<std::wstring> CShareFolderManager::GetCurShareRootFolderID() {
  return Utf8ToWidePtr(m_shareRootFolderId);
}

std::shared_ptr<std::wstring> CShareFolderManager::GetCurShareName() { return Utf8ToWidePtr(m_shareName); }

FileAttribute CShareFolderManager::GetFileAtrribute(unsigned int) { return 3; }
uint64_t CShareFolderManager::GetActions(std::shared_ptr<IndexList>, uint64_t) { return 0; }
void CShareFolderManager::DoOpenFolder(std::shared_ptr<std::wstring>) {}
int CShareFolderManager::DoRename(int, std::shared_ptr<std::wstring>) { return 1; }
int CShareFolderManager::DoDownload(std::shared_ptr<IndexList>, std::shared_ptr<std::wstring>) { return 1; }
int CShareFolderManager::DoSavetoOrvane(std::shared_ptr<IndexList>) { return 1; }
int CShareFolderManager::DoPreviewOfficeDocment(std::shared_ptr<IndexList>, std::shared_ptr<std::wstring>) {
  return 1;
}
// The Accelerator_RetType argument is left untouched, so a caller must give it a value beforehand
// and be ready for a null list.
std::shared_ptr<IndexList> CShareFolderManager::GetActionsList(std::shared_ptr<IndexList>, FileAction,
                                                               Accelerator_RetType&) {
  return nullptr;
}
int CShareFolderManager::DoAction(std::shared_ptr<IndexList>, FileAction, std::shared_ptr<FoldItem>) { return 1; }
int CShareFolderManager::DoGetNextPageData(unsigned int) { return 0; }
int CShareFolderManager::IsSrvDataUpdated() { return 0; }
// Differs on purpose of use from GetFileAtrribute: the root answers 2, while an item of whatever
// index answers 3.
FileAttribute CShareFolderManager::GetRootFolderAttribute() { return 2; }
int CShareFolderManager::DoSearchFile(std::shared_ptr<std::wstring>, SearchFileType, bool) { return 1; }
int CShareFolderManager::StopSearchingFile(int) { return 1; }
void CShareFolderManager::CreateSearchFileManager() {}
int CShareFolderManager::IsSearchFileClickDirItem(int) { return 0; }
int CShareFolderManager::IsSearchFileManager() { return 0; }
void CShareFolderManager::UpdateFileList(UpdateFileListType) {}
int CShareFolderManager::DeleteFiles(std::shared_ptr<IndexList>&) { return 1; }
void CShareFolderManager::SearchFile(const std::string&) {}
