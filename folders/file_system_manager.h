#pragma once
// The file-operations service: the library's asynchronous gateway for
// server-side file operations (listing, creating folders, deleting, copying,
// moving, saving, folder information, usage reports). Each operation sends
// one request on its HTTP lane and returns at once; the answer fills a result
// record that every registered listener receives, on the lane's worker
// thread. The service also keeps a clipboard for copy/cut and paste and owns
// the media-type table.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "api/corp_file.h"
#include "api/account_ops.h"
#include "core/export.h"
#include "core/listener.h"
#include "folders/report_records.h"
#include "net/file_model.h"
#include "net/media_type.h"
#include "net/request_future.h"
#include "net/request_records.h"

// Result records. Each lives only during the listener call, with everything
// it owns; a listener that keeps a folder's items moves them out.

struct LUMORA_API FSMRESPAR_PASTERDELETESTART : SignalResultBase {
  FSMRESPAR_PASTERDELETESTART();
  ~FSMRESPAR_PASTERDELETESTART() override;
  int32_t operation = 0;  // 0 a multi-item move begins, 1 a delete begins
};

struct LUMORA_API FSMRESPAR_LOADFOLDER : SignalResultBase {
  FSMRESPAR_LOADFOLDER();
  ~FSMRESPAR_LOADFOLDER() override;
  std::string text;  // not filled by the service
  // Its id is the listed folder; on success its childList holds the page,
  // nfileCount the record count and listRev the revision.
  std::shared_ptr<FOLDER_INFO> folder;
};

struct LUMORA_API FSMRESPAR_GETFOLDERLIST : SignalResultBase {
  FSMRESPAR_GETFOLDERLIST();
  ~FSMRESPAR_GETFOLDERLIST() override;
  std::string text;
  std::shared_ptr<FOLDER_INFO> folder;
};

struct LUMORA_API FSMRESPAR_CREATEFOLDER : SignalResultBase {
  FSMRESPAR_CREATEFOLDER();
  ~FSMRESPAR_CREATEFOLDER() override;
  std::shared_ptr<FOLDER_INFO> folder;  // null on failure
};

struct LUMORA_API FSMRESPAR_PASTEFILE : SignalResultBase {
  FSMRESPAR_PASTEFILE();
  ~FSMRESPAR_PASTEFILE() override;
  std::shared_ptr<FILEBASE_INFO> item;  // null on failure
  int32_t itemKind = 0;
  int32_t clipboardMode = 0;
  int32_t tag = 0;
  std::string sourceFolderId;
  std::string destFolderId;
};

struct LUMORA_API FSMRESPAR_BATCHPASTEFILE : SignalResultBase {
  FSMRESPAR_BATCHPASTEFILE();
  ~FSMRESPAR_BATCHPASTEFILE() override;
  int32_t result = 0;
  std::string fileIds;  // joined with ";"
  std::string destFolderId;
  FileBaseList items;
};

struct LUMORA_API FSMRESPAR_DELETEFILE : SignalResultBase {
  FSMRESPAR_DELETEFILE();
  ~FSMRESPAR_DELETEFILE() override;
  std::string fileIds;  // joined with ","
};

struct LUMORA_API FSMRESPAR_BATCHDELETEFILE : SignalResultBase {
  FSMRESPAR_BATCHDELETEFILE();
  ~FSMRESPAR_BATCHDELETEFILE() override;
  std::string fileIds;  // joined with ","
};

struct LUMORA_API UMRESPAR_GETFOLDERINFO : SignalResultBase {
  UMRESPAR_GETFOLDERINFO();
  ~UMRESPAR_GETFOLDERINFO() override;
  std::string coshareId;  // the co-share form only
  // Made empty before sending; filled from a successful answer, its folder
  // carrying the chain of the item's path as its children.
  std::shared_ptr<NDRESPAR_GETFOLDERINFO> answer;
};

struct LUMORA_API FSMRESPAR_SAVECORPFILE : SignalResultBase {
  FSMRESPAR_SAVECORPFILE();
  ~FSMRESPAR_SAVECORPFILE() override;
  int32_t success = 0;
};

struct LUMORA_API FSMRESPAR_USERACTIONREPORT : SignalResultBase {
  FSMRESPAR_USERACTIONREPORT();
  ~FSMRESPAR_USERACTIONREPORT() override;
};

// The report settings are set from a successful answer only (0 otherwise).
struct LUMORA_API FSMRESPAR_FILETRANSFERREPORT : SignalResultBase, ReportSettingsFields {
  FSMRESPAR_FILETRANSFERREPORT();
  ~FSMRESPAR_FILETRANSFERREPORT() override;
};

// Records of operations this system never sends.
struct UMRESPAR_GETFILEINFO;
struct FSMRESPAR_LOADCACHE;
struct FSMRESPAR_SEARCHFILE;
struct FSMRESPAR_RENAMEFILE;
struct FSMRESPAR_SAVESHAREFILE;

// Results of the service. Every operation has an empty default; only
// classes of the library implement it.
class LUMORA_API CFileSystemManagerListener {
 public:
  virtual ~CFileSystemManagerListener();
  virtual void BatchPasteDeleteFileStart(FSMRESPAR_PASTERDELETESTART* result);
  virtual void LoadFolderResponse(FSMRESPAR_LOADFOLDER* result);
  virtual void LoadFolderResponse(FSMRESPAR_GETFOLDERLIST* result);
  virtual void CreateFolderResponse(FSMRESPAR_CREATEFOLDER* result);
  virtual void LoadCacheResponse(FSMRESPAR_LOADCACHE* result);
  virtual void PasteFileResponse(FSMRESPAR_PASTEFILE* result);
  virtual void BatchPasteFileResponse(FSMRESPAR_BATCHPASTEFILE* result);
  virtual void RenameFileResponse(FSMRESPAR_RENAMEFILE* result);
  virtual void DeleteFileResponse(FSMRESPAR_DELETEFILE* result);
  virtual void BatchDeleteFileResponse(FSMRESPAR_BATCHDELETEFILE* result);
  virtual void SearchFileResponse(FSMRESPAR_SEARCHFILE* result);
  virtual void GetFolderInfoDidFinished(UMRESPAR_GETFOLDERINFO* result);
  virtual void MoveOutResponse(FSMRESPAR_PASTEFILE* result);
  virtual void BatchMoveOutResponse(FSMRESPAR_BATCHPASTEFILE* result);
  virtual void GetFileInfoDidFinished(UMRESPAR_GETFILEINFO* result);
  virtual void CopySyncFileListResponse(void* result);
  virtual void UserActionReportResponse(FSMRESPAR_USERACTIONREPORT* result);
  virtual void FileTransferReportResponse(FSMRESPAR_FILETRANSFERREPORT* result);
  virtual void SaveShareFileResponse(FSMRESPAR_SAVESHAREFILE* result);
  virtual void ReservedResponse19(void* result);
  virtual void SaveCompanyFileResponse(FSMRESPAR_SAVECORPFILE* result);
  virtual void ReservedResponse21(void* result);
};

enum ClipboardMode : int32_t {
  ClipboardMode_Empty = 0,
  ClipboardMode_Copy = 1,
  ClipboardMode_Cut = 2,
};

class LUMORA_API CFileSystemManager : public CListener<CFileSystemManagerListener> {
 public:
  // The process-wide service; the first call builds it and starts the
  // media-type loader.
  static CFileSystemManager& Get();

  // The operations below return 0 when nothing was sent (no session, an
  // invalid argument) and no listener will be called; otherwise 1, or the
  // number of requests sent.

  int LoadFolder(const std::string& folderId, void* cookie, int32_t orderBy, const std::string& order,
                 int32_t pageNum, int32_t pageSize, bool recursive, bool replacePending, int32_t isFolder,
                 const std::string& fileNameLike, int32_t mediaType, const std::string& extra);
  int GetFolderList(const std::string& folderId, void* cookie, int32_t orderBy, const std::string& order,
                    int32_t pageNum, int32_t pageSize, bool recursive, bool replacePending, int32_t isFolder,
                    const std::string& fileNameLike, int32_t mediaType, const std::string& extra);
  int CreateFolder(const std::string& parentId, const std::string& folderName, void* cookie);
  int CreateCoShareFolder(const std::string& coshareId, const std::string& parentId,
                          const std::string& folderName, void* cookie);
  int DeleteFiles(const FileBaseList& items, void* cookie);
  int DeleteShareFiles(const std::string& coshareId, const FileBaseList& items, void* cookie);
  int SaveCompanyFiles(const FileBaseList& items, void* cookie);
  int GetFolderInfo(const std::string& folderId, void* cookie);
  int GetCoShareFolderInfo(const std::string& coshareId, const std::string& folderId, void* cookie);
  int PasteFiles(const std::string& destFolderId, int32_t reserved, void* cookie, int32_t tag);

  // Usage reports, on the reports lane; answers reach
  // FileTransferReportResponse (action and statistics reports) and
  // UserActionReportResponse (the sign-in report).
  int SendActionReport(const UserActionList& actions, void* cookie);
  int SendUserLoginActionReport(void* cookie);
  int SendFileTransferReport(const TransferRowList& rows, void* cookie);

  // Clipboard; used from one thread.
  int CopyFiles(const FileBaseList& items, const std::string& sourceFolderId);
  int CutFiles(const FileBaseList& items, const std::string& sourceFolderId);
  int CanPaste(const std::string& destFolderId) const;
  int ClearClipboard();
  int32_t GetClipboardMode() const { return m_clipboardMode; }
  std::size_t GetClipboardItemCount() const { return m_clipboardItems.size(); }

  static bool HasItems(const FileBaseList& items) { return !items.empty(); }
  // The record exists and its id reads as a decimal number above 0.
  static bool IsIdPositive(const FILEBASE_INFO* item);
  static bool AreIdsPositive(const FileBaseList& items);

  void CancelPendingListRequests();
  void CancelLoadFolder();
  // No operation of the service adds entries, so this finds nothing.
  void CancelFileRequest(const std::string& fileId);

  // The media-type table's lookups (0 until the table is loaded).
  int32_t GetMediaType(const std::string& name) const;
  int32_t GetDocumentType(const std::string& extension) const;
  std::wstring GetDocumentIconName(const std::string& extension) const;
  std::wstring GetIconFileName(const FILEBASE_INFO* record, bool groupSpace, bool disabled, bool notBound) const;
  std::wstring GetMiddleIconFileName(const std::string& name, bool isFolder, bool disabled, int32_t folderType) const;
  static std::shared_ptr<FILEBASE_INFO> CloneFileRecord(const FILEBASE_INFO* record);
  const MediaTypeTable& GetMediaTypeTable() const { return m_mediaTypes; }
  // Waits until the media-type table is loaded (tests, start-up checks).
  void WaitForMediaTypes() const;

 private:
  CFileSystemManager();
  ~CFileSystemManager() override;

  struct PendingRequest {
    std::shared_ptr<eRestAPI::FutureObject> future;
    std::shared_ptr<void> request;
    std::shared_ptr<void> observer;
  };

  int SendListing(bool folderList, const std::string& folderId, void* cookie, int32_t orderBy,
                  const std::string& order, int32_t pageNum, int32_t pageSize, bool recursive, bool replacePending,
                  int32_t isFolder, const std::string& fileNameLike, int32_t mediaType);
  int SendFolderInfo(const std::string& coshareId, const std::string& folderId, void* cookie);
  int SendDelete(const std::string& coshareId, const FileBaseList& items, void* cookie);
  int PasteCopies(const std::string& destFolderId, void* cookie, int32_t tag);
  int PasteOneMove(const std::string& destFolderId, void* cookie, int32_t tag);
  int PasteBatchMove(const std::string& destFolderId, void* cookie);

  int SendTransferReportBody(const std::string& body, void* cookie);
  void NotifyPasteDeleteStart(int32_t operation);

  std::mutex m_lock;  // guards the pending slots and the copy of a folder-information answer
  PendingRequest m_pendingList;
  int32_t m_clipboardMode = ClipboardMode_Empty;
  std::string m_clipboardSourceFolder;
  FileBaseList m_clipboardItems;
  MediaTypeTable m_mediaTypes;
  std::shared_ptr<eRestAPI::FutureObject> m_pendingFolderInfo;
  PendingRequest m_pendingFolderList;
  std::mutex m_fileRequestLock;
  std::map<std::string, PendingRequest> m_fileRequests;
};

// Report bodies as the service receives them.
// The user-action report of queued actions (JSON).
LUMORA_API std::string BuildActionReportBody(const UserActionList& actions);
// The sign-in report (JSON) for a user name at a local time text
// "%04d-%02d-%02d %02d:%02d:%02d".
LUMORA_API std::string BuildLoginReportBody(const std::string& userName, const std::string& actionTime);
// The transfer-statistics report (XML).
LUMORA_API std::string BuildTransferStatsBody(const TransferRowList& rows);
