#pragma once
// The folder model of the family space and the entry point of every upload:
// DoUpload creates the default upload folder ("来自" + the user's name +
// "的电脑") and, when the service answers, hands the paths to the transfer
// list model. It also computes the action masks of a selection and saves
// enterprise items into the user's own space.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "account/user_info_manager.h"
#include "core/counters_hub.h"
#include "core/export.h"
#include "folders/folder_manager_base.h"
#include "folders/preview_notify.h"

class LUMORA_API CMyFolderManager : public CFolderManagerBase,
                                    public CPreviewNotifyInterfaceListener,
                                    public CUploadCompliteUpdateinterfaceListenr {
 public:
  // 1: by name, ascending.
  explicit CMyFolderManager(const std::string& startFolderId);
  // 2.
  CMyFolderManager(SortType type, SortOrder order, const std::string& startFolderId);
  // 3.
  CMyFolderManager(std::shared_ptr<DirItemList> dirItems, const std::string& startFolderId, SortType type,
                   SortOrder order);
  // 4: over a folder record.
  CMyFolderManager(std::shared_ptr<DirItemList> dirItems, std::shared_ptr<FOLDER_INFO> folder,
                   const std::string& startFolderId, const std::string& otherId, SortType type, SortOrder order);
  ~CMyFolderManager() override;

  void setUserInfoManager(CUserInfoManager* manager);
  const std::shared_ptr<DirItemList>& GetDirectoryItemList() const { return m_dirItemList; }
  void CancelImagePreview();
  int IsAllFilesDir() { return 0; }
  void UpdateSearchFileList(int, bool) {}

  FileAttribute GetFileAtrribute(unsigned int index) override;
  uint64_t GetActions(std::shared_ptr<IndexList> selection, uint64_t mask) override;
  bool IsSyncFolder() override;
  void DoUpload(std::shared_ptr<UploadPathList> paths) override;
  int DoDownload(std::shared_ptr<IndexList> selection, std::shared_ptr<std::wstring> target) override;
  int DoSavetoOrvane(std::shared_ptr<IndexList> selection) override;
  std::shared_ptr<IndexList> GetActionsList(std::shared_ptr<IndexList> selection, FileAction action,
                                            Accelerator_RetType& ret) override;
  int DoAction(std::shared_ptr<IndexList> selection, FileAction action, std::shared_ptr<FoldItem> target) override;
  int DoGetNextPageData(unsigned int page) override;
  int DoNavigationGoBack(bool flag) override;
  int DoSearchFile(std::shared_ptr<std::wstring> text, SearchFileType type, bool flag) override;
  int StopSearchingFile(int value) override;
  void CreateSearchFileManager() override;
  int IsSearchFileClickDirItem(int index) override;
  int IsSearchFileManager() override;
  void UpdateFileList(UpdateFileListType type) override;

  // Creates the default upload folder under the start folder; the result of
  // the folder request, 0 when none was sent.
  virtual int DoCreateDefaultFolder();
  virtual int IsSystemFolder(int index);
  virtual void ReservedOperation(void*) {}

  using CFileSystemManagerListener::LoadFolderResponse;
  void CreateFolderResponse(FSMRESPAR_CREATEFOLDER* result) override;
  void SaveCompanyFileResponse(FSMRESPAR_SAVECORPFILE* result) override;
  void DeleteFileNotify(std::shared_ptr<FSMRESPAR_DELETEFILE> result) override;
  void UpateInterface(std::shared_ptr<TransTaskContext> task) override;

  // Operations nothing in this system calls.
  void HandleAllFilePageDataRet(const FileBaseList& records, int first);
  void HandleCreateFolderDataRet(FSMRESPAR_CREATEFOLDER* result);
  bool GetParentFolderID(const std::string& folderId);
  int TryToLoadFolderFromCache() { return 1; }
  int GetNextPageData() { return 1; }
  int GetNextPageData2() { return 1; }
  int PrepareData(FOLDER_INFO&, int) { return 1; }
  void HandleSearchFileDataRet(const FileBaseList&, int) {}
  void PrepareSearchFileData(const FOLDER_INFO&) {}
  void UpdateDirItemList(const FOLDER_INFO&) {}

  // The paths of the last DoUpload.
  std::shared_ptr<UploadPathList> GetPendingUploadPaths();
  // The folder requests whose answer has not come, each with its own paths.
  std::size_t GetWaitingUploadCount();

 protected:
  using CFolderManagerBase::OpenFile;
  virtual int OpenFile(std::shared_ptr<IndexList>&) { return 0; }
  void SearchFile(const std::string& text) override;

 private:
  void RegisterHubs(bool previewHub);
  void BuildSpecialDirItem(const std::string& specialId);

  std::shared_ptr<DirItemList> m_dirItemList;
  std::string m_corpWqId;
  std::mutex m_uploadLock;  // guards the two members below
  std::shared_ptr<UploadPathList> m_pendingUploadPaths;
  // One entry per folder request on its way, in sending order: lane 6 answers
  // in that order, so each answer takes its own list.
  std::deque<std::shared_ptr<UploadPathList>> m_waitingUploads;
  std::atomic<CUserInfoManager*> m_userInfoManager{nullptr};
  bool m_inPreviewHub = false;
  std::mutex m_syncLock;
  std::list<std::shared_ptr<PARAM_SYNCSTATECHANGED>> m_syncStates;
};
