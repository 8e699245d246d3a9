/*
 * Declares a folder manager whose state is three strings and a directory list pointer. Callers
 * reach it through the base class interface or read the co-share's identity from the GetCur
 * methods, while two listener bases let it be registered for notifications. The inline methods
 * accept their arguments without reading them, so no index, list or pointer passed to them is
 * checked.
 */
#pragma once
// The folder model of one co-share folder of an enterprise space. Almost
// every operation is a fixed answer; it carries the co-share's id and the id
// of its root folder.

#include <list>
#include <memory>
#include <string>

#include "core/counters_hub.h"
#include "core/export.h"
#include "folders/folder_manager_base.h"
#include "folders/preview_notify.h"

class LUMORA_API CShareFolderManager : public CFolderManagerBase,
                                       public CPreviewNotifyInterfaceListener,
                                       public CUploadCompliteUpdateinterfaceListenr {
 public:
  // Leaves all three strings empty, so the GetCur methods then convert empty text.
  CShareFolderManager();
  // Over one co-share folder: its name, root folder id and co-share id.
  CShareFolderManager(const std::string& shareName, const std::string& rootFolderId, const std::string& shareId);
  ~CShareFolderManager() override;

  // This getter and the next two convert the stored UTF-8 on each call; keep the result instead of
  // calling repeatedly in a loop.
  std::shared_ptr<std::wstring> GetCurShareID();
  std::shared_ptr<std::wstring> GetCurShareRootFolderID();
  std::shared_ptr<std::wstring> GetCurShareName();
  // Hands out a reference to the member, valid only as long as this manager; copy the pointer to
  // keep the list longer. The pointer starts out null, so test it before use.
  const std::shared_ptr<DirItemList>& GetDirectoryItemList() const { return m_dirItemList; }
  int IsAllFilesDir() { return 0; }
  void CancelImagePreview() {}
  // Returns 1 without writing to the FOLDER_INFO, although it is taken by non-const reference.
  int PrepareData(FOLDER_INFO&, int) { return 1; }
  int TryToLoadFolderFromCache() { return 0; }
  // Answers 1, whereas the override DoGetNextPageData answers 0; the two are not interchangeable.
  int GetNextPageData() { return 1; }
  int GetNextPageData2() { return 1; }
  void UpdateSearchFileList(int, bool) {}
  void HandleAllFilePageDataRet(const FileBaseList&, int) {}
  void HandleSearchFileDataRet(const FileBaseList&, int) {}
  // The raw pointer is neither read nor freed, so ownership stays with the caller.
  void HandleCreateFolderDataRet(FSMRESPAR_CREATEFOLDER*) {}
  void PrepareSearchFileData(const FOLDER_INFO&) {}
  void UpdateDirItemList(const FOLDER_INFO&) {}

  FileAttribute GetFileAtrribute(unsigned int index) override;
  uint64_t GetActions(std::shared_ptr<IndexList> selection, uint64_t mask) override;
  void DoOpenFolder(std::shared_ptr<std::wstring> folderId) override;
  int DoRename(int index, std::shared_ptr<std::wstring> name) override;
  int DoDownload(std::shared_ptr<IndexList> selection, std::shared_ptr<std::wstring> target) override;
  int DoSavetoOrvane(std::shared_ptr<IndexList> selection) override;
  int DoPreviewOfficeDocment(std::shared_ptr<IndexList> selection, std::shared_ptr<std::wstring> path) override;
  std::shared_ptr<IndexList> GetActionsList(std::shared_ptr<IndexList> selection, FileAction action,
                                            Accelerator_RetType& ret) override;
  int DoAction(std::shared_ptr<IndexList> selection, FileAction action, std::shared_ptr<FoldItem> target) override;
  int DoGetNextPageData(unsigned int page) override;
  int IsSrvDataUpdated() override;
  FileAttribute GetRootFolderAttribute() override;
  int DoSearchFile(std::shared_ptr<std::wstring> text, SearchFileType type, bool flag) override;
  int StopSearchingFile(int value) override;
  void CreateSearchFileManager() override;
  int IsSearchFileClickDirItem(int index) override;
  int IsSearchFileManager() override;
  void UpdateFileList(UpdateFileListType type) override;

  virtual int IsSystemFolder(int) { return 1; }
  virtual void ReservedOperation(void*) {}

  void DeleteFileNotify(std::shared_ptr<FSMRESPAR_DELETEFILE>) override {}
  void UpateInterface(std::shared_ptr<TransTaskContext>) override {}

 protected:
  int DeleteFiles(std::shared_ptr<IndexList>& selection) override;
  using CFolderManagerBase::OpenFile;
  // The using declaration above keeps the base class overloads of OpenFile visible; without it
  // this declaration would hide them by name.
  virtual int OpenFile(std::shared_ptr<IndexList>&) { return 1; }
  void SearchFile(const std::string& text) override;
  bool GetParentFolderID(const std::string&) { return false; }

 private:
  std::shared_ptr<DirItemList> m_dirItemList;
  std::string m_shareName;
  // Filled from the fileId of a share list entry when CShareListManager opens the folder.
  std::string m_shareRootFolderId;
  std::string m_shareId;
};
