/*
 * Runs folder and file operations as asynchronous web requests and reports their outcome to
 * listeners. A sending method checks its arguments, takes the current session, starts a request on
 * a scheduler lane and attaches a handler that owns the result record; its return value tells
 * whether something was sent, not whether it succeeded. On completion the handler reads the answer
 * through TakeAnswer, fills the record and notifies the listeners. Copy and cut fill a clipboard
 * that paste later turns into copy or move requests. Listing requests may be kept in slots,
 * guarded by a mutex, so that they can be replaced or cancelled. Media-type and icon lookups go to
 * a table loaded in the background.
 */
#include "folders/file_system_manager.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "api/corp_remove_save.h"
#include "api/coshare.h"
#include "api/family.h"
#include "api/personal_file_ops.h"
#include "core/action_counter.h"
#include "core/action_tips.h"
#include "core/env.h"
#include "core/log.h"
#include "core/strutil.h"
#include "net/error.h"
#include "net/http_scheduler.h"
#include "net/session.h"
#include "net/session_manager.h"
#include "net/signal_observer.h"

// These members are defined out of line. A further record that declares its constructor and
// destructor in the same way needs its pair here too, or linking fails.
FSMRESPAR_PASTERDELETESTART::FSMRESPAR_PASTERDELETESTART() = default;
FSMRESPAR_PASTERDELETESTART::~FSMRESPAR_PASTERDELETESTART() = default;
FSMRESPAR_LOADFOLDER::FSMRESPAR_LOADFOLDER() = default;
FSMRESPAR_LOADFOLDER::~FSMRESPAR_LOADFOLDER() = default;
FSMRESPAR_GETFOLDERLIST::FSMRESPAR_GETFOLDERLIST() = default;
FSMRESPAR_GETFOLDERLIST::~FSMRESPAR_GETFOLDERLIST() = default;
FSMRESPAR_CREATEFOLDER::FSMRESPAR_CREATEFOLDER() = default;
FSMRESPAR_CREATEFOLDER::~FSMRESPAR_CREATEFOLDER() = default;
FSMRESPAR_PASTEFILE::FSMRESPAR_PASTEFILE() = default;
FSMRESPAR_PASTEFILE::~FSMRESPAR_PASTEFILE() = default;
FSMRESPAR_BATCHPASTEFILE::FSMRESPAR_BATCHPASTEFILE() = default;
FSMRESPAR_BATCHPASTEFILE::~FSMRESPAR_BATCHPASTEFILE() = default;
FSMRESPAR_DELETEFILE::FSMRESPAR_DELETEFILE() = default;
FSMRESPAR_DELETEFILE::~FSMRESPAR_DELETEFILE() = default;
FSMRESPAR_BATCHDELETEFILE::FSMRESPAR_BATCHDELETEFILE() = default;
FSMRESPAR_BATCHDELETEFILE::~FSMRESPAR_BATCHDELETEFILE() = default;
UMRESPAR_GETFOLDERINFO::UMRESPAR_GETFOLDERINFO() = default;
UMRESPAR_GETFOLDERINFO::~UMRESPAR_GETFOLDERINFO() = default;
FSMRESPAR_SAVECORPFILE::FSMRESPAR_SAVECORPFILE() = default;
FSMRESPAR_SAVECORPFILE::~FSMRESPAR_SAVECORPFILE() = default;
FSMRESPAR_USERACTIONREPORT::FSMRESPAR_USERACTIONREPORT() = default;
FSMRESPAR_USERACTIONREPORT::~FSMRESPAR_USERACTIONREPORT() = default;
FSMRESPAR_FILETRANSFERREPORT::FSMRESPAR_FILETRANSFERREPORT() = default;
FSMRESPAR_FILETRANSFERREPORT::~FSMRESPAR_FILETRANSFERREPORT() = default;

CFileSystemManagerListener::~CFileSystemManagerListener() = default;
// The default handlers do nothing, so a notification that a listener class leaves alone has no
// effect.
void CFileSystemManagerListener::BatchPasteDeleteFileStart(FSMRESPAR_PASTERDELETESTART*) {}
// This name is overloaded for two record types, so taking its address needs a cast, as the listing
// handler does.
void CFileSystemManagerListener::LoadFolderResponse(FSMRESPAR_LOADFOLDER*) {}
void CFileSystemManagerListener::LoadFolderResponse(FSMRESPAR_GETFOLDERLIST*) {}
void CFileSystemManagerListener::CreateFolderResponse(FSMRESPAR_CREATEFOLDER*) {}
void CFileSystemManagerListener::LoadCacheResponse(FSMRESPAR_LOADCACHE*) {}
void CFileSystemManagerListener::PasteFileResponse(FSMRESPAR_PASTEFILE*) {}
void CFileSystemManagerListener::BatchPasteFileResponse(FSMRESPAR_BATCHPASTEFILE*) {}
void CFileSystemManagerListener::RenameFileResponse(FSMRESPAR_RENAMEFILE*) {}
void CFileSystemManagerListener::DeleteFileResponse(FSMRESPAR_DELETEFILE*) {}
void CFileSystemManagerListener::BatchDeleteFileResponse(FSMRESPAR_BATCHDELETEFILE*) {}
void CFileSystemManagerListener::SearchFileResponse(FSMRESPAR_SEARCHFILE*) {}
void CFileSystemManagerListener::GetFolderInfoDidFinished(UMRESPAR_GETFOLDERINFO*) {}
void CFileSystemManagerListener::MoveOutResponse(FSMRESPAR_PASTEFILE*) {}
void CFileSystemManagerListener::BatchMoveOutResponse(FSMRESPAR_BATCHPASTEFILE*) {}
void CFileSystemManagerListener::GetFileInfoDidFinished(UMRESPAR_GETFILEINFO*) {}
void CFileSystemManagerListener::CopySyncFileListResponse(void*) {}
void CFileSystemManagerListener::UserActionReportResponse(FSMRESPAR_USERACTIONREPORT*) {}
void CFileSystemManagerListener::FileTransferReportResponse(FSMRESPAR_FILETRANSFERREPORT*) {}
void CFileSystemManagerListener::SaveShareFileResponse(FSMRESPAR_SAVESHAREFILE*) {}
void CFileSystemManagerListener::ReservedResponse19(void*) {}
void CFileSystemManagerListener::SaveCompanyFileResponse(FSMRESPAR_SAVECORPFILE*) {}
void CFileSystemManagerListener::ReservedResponse21(void*) {}

namespace {

// HTTP lanes of the scheduler registry.
constexpr size_t kLaneDefault = 0;
// These are indexes into the scheduler registry and are handed to StartOnLane. Requests on
// different lanes use different scheduler managers.
constexpr size_t kLaneFolderInfo = 1;
constexpr size_t kLaneFileOps = 5;
constexpr size_t kLaneCreateFolder = 6;

// Action-task counter kinds.
constexpr int32_t kCounterMove = 1;
// A kind added when a request starts must be the kind passed to TakeAnswer in its handler;
// otherwise one counter stays up and another is released without having been raised.
constexpr int32_t kCounterDelete = 2;
constexpr int32_t kCounterCopy = 3;
constexpr int32_t kCounterSave = 6;

// Tells TakeAnswer that the operation raised no counter, as with listings, folder creation and
// folder information.
constexpr int32_t kNoCounter = 0;

// The session is looked up anew for each operation. Senders treat an empty pointer as "not
// possible now" and return 0.
std::shared_ptr<eRestAPI::Session> CurrentSession() { return eRestAPI::SessionManager::Get()->GetSession(); }

std::string CurCorpIdUtf8() { return WideToUtf8(GetCurCorpId()); }
std::string CurFamilyIdUtf8() { return WideToUtf8(GetCurFamilyId()); }

// Gives the request its lane (none for the default lane: the request then
// takes the session manager's scheduler) and its session, and starts it.
template <class Request>
auto StartOnLane(const std::shared_ptr<Request>& request, const std::shared_ptr<eRestAPI::Session>& session,
                 size_t lane) {
  // Lane and session are set before Execute, because Execute starts the request with what it has
  // been given by then.
  if (lane != kLaneDefault) request->SetHttpScheduleManager(HttpScheduleManagerRegistry::Get().GetManager(lane));
  request->SetSession(session);
  return request->Execute();
}

// Does nothing for TipsType_None or when there is no tips manager. The local shared pointer keeps
// the manager alive during the call.
void StartTip(TipsType tip) {
  if (tip == TipsType_None) return;
  if (std::shared_ptr<CActionToolTipsManager> tips = CActionToolTipsManager::Get()) tips->StartAction(tip);
}

// Must get the same tip type as the StartTip call of the operation, on success and on failure
// alike, or the tip is left running.
void FinishTip(TipsType tip, bool failed) {
  if (tip == TipsType_None) return;
  if (std::shared_ptr<CActionToolTipsManager> tips = CActionToolTipsManager::Get())
    tips->FinishedAction(tip, failed, true);
}

// How a completion without a response record sets the result's error.
enum class MissingAnswer {
  KeepOr10009,  // the completion error, or 10009 when there is none
  Always10009,  // 10009 in every case
};

// Steps 1 to 3 of every completion: releases the counter, copies the
// completion error into the head and reads the typed response. Returns the
// response when it carries no error; `failed` tells whether the tip ends as
// a failure (a service error or no response).
template <class Response>
std::shared_ptr<Response> TakeAnswer(const std::shared_ptr<eRestAPI::FutureObject>& future, SignalResultBase& result,
                                     int32_t counter, MissingAnswer rule, bool& failed) {
  // The counter is released first and without looking at the outcome, so a failed request gives
  // its count back just as a successful one does.
  if (counter != kNoCounter) CActionTaskRegistry::Get().ReleaseActionTask(counter);
  result.error = future->GetError();
  // The cast is not checked at run time. Response must be the type the request was created with,
  // so a handler and its request have to be changed together.
  std::shared_ptr<Response> response =
      std::static_pointer_cast<eRestAPI::RequestFuture<Response>>(future)->GetResult();
  failed = false;
  // An error from the service replaces the completion error. The response is then withheld, so
  // callers need to test just the returned pointer before using the data.
  if (response && response->errorValue != 0) {
    result.error = MakeServerErrorCode(response->errorValue);
    failed = true;
    return nullptr;
  }
  if (!response) {
    failed = true;
    // With KeepOr10009 a completion error already copied into the result survives, and 10009 fills
    // in when there was none. With Always10009 the copied error is overwritten.
    if (rule == MissingAnswer::Always10009 || !result.error) result.error = MakeServerErrorCode(ND_ERR_BAD_RESPONSE);
  }
  return response;
}

// A null item adds an empty id but keeps its separator: ids 1, null, 3 joined with a comma give
// "1,,3". The flag is used instead of testing for an empty text, so that a leading null still gets
// its separator and null, 3 gives ",3".
std::string JoinIds(const FileBaseList& items, const char* separator) {
  std::string joined;
  bool first = true;
  for (const auto& item : items) {
    if (!first) joined += separator;
    first = false;
    joined += item ? item->id : std::string();
  }
  return joined;
}

// Accepts an id that strtoll reads completely as a number above 0. "12" passes; "0", "-11" and
// "12a" fail, and so does a 20-digit number that overflows.
bool ReadsAsPositiveNumber(const std::string& id) {
  if (id.empty()) return false;
  // On overflow strtoll sets errno but does not clear it on success, so an old value would make a
  // good id look bad.
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(id.c_str(), &end, 10);
  return end && *end == '\0' && errno == 0 && value > 0;
}

// Creates the result record of an operation. The caller's cookie is stored as it is, so a listener
// can tell which call an answer belongs to.
template <class Record>
std::unique_ptr<Record> NewResult(void* cookie) {
  auto record = std::make_unique<Record>();
  record->cookie = cookie;
  return record;
}

// Gives the typed view of a record. The cast is unchecked, so Record must be the type passed to
// NewResult for this request, and the reference is valid only while the pointer still owns the
// record.
template <class Record>
Record& As(const std::unique_ptr<SignalResultBase>& record) {
  return static_cast<Record&>(*record);
}

}  // namespace

// The first call builds the manager and with it starts the media-type loader. Initialization of
// function-local statics is thread-safe, so racing first calls still get one object and one exit
// handler.
CFileSystemManager& CFileSystemManager::Get() {
  // Kept for the life of the process: scheduler threads may still complete
  // requests while static objects are destroyed.
  static CFileSystemManager* service = new CFileSystemManager();
  // Its media-type loader is still waited for before the static objects go.
  static const bool loaderJoinedAtExit = std::atexit([] { service->m_mediaTypes.WaitForLoader(); }) == 0;
  (void)loaderJoinedAtExit;
  return *service;
}

// The loader starts as soon as the manager exists; WaitForMediaTypes is there for callers that
// need the complete table.
CFileSystemManager::CFileSystemManager() { m_mediaTypes.StartLoader(); }

// Get does not delete its object, so this does not run for the shared manager.
CFileSystemManager::~CFileSystemManager() { ClearClipboard(); }

// Polls once a millisecond and blocks the calling thread without a time limit, so it is unsuited
// to a thread that must stay responsive.
void CFileSystemManager::WaitForMediaTypes() const {
  while (!m_mediaTypes.IsLoaded()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Tells listeners that a batch is about to be sent: 1 stands for a delete, 0 for a batch move. The
// record lives on this stack frame, so a listener must not keep the pointer.
void CFileSystemManager::NotifyPasteDeleteStart(int32_t operation) {
  FSMRESPAR_PASTERDELETESTART start;
  start.operation = operation;
  m_listenerHelper.Notify(&CFileSystemManagerListener::BatchPasteDeleteFileStart, &start);
}

// ---- listings ----

int CFileSystemManager::LoadFolder(const std::string& folderId, void* cookie, int32_t orderBy,
                                   const std::string& order, int32_t pageNum, int32_t pageSize, bool recursive,
                                   bool replacePending, int32_t isFolder, const std::string& fileNameLike,
                                   int32_t mediaType, const std::string&) {
  // An empty folder id is let through here, while GetFolderList refuses it.
  return SendListing(false, folderId, cookie, orderBy, order, pageNum, pageSize, recursive, replacePending, isFolder,
                     fileNameLike, mediaType);
}

int CFileSystemManager::GetFolderList(const std::string& folderId, void* cookie, int32_t orderBy,
                                      const std::string& order, int32_t pageNum, int32_t pageSize, bool recursive,
                                      bool replacePending, int32_t isFolder, const std::string& fileNameLike,
                                      int32_t mediaType, const std::string&) {
  if (folderId.empty()) return 0;
  return SendListing(true, folderId, cookie, orderBy, order, pageNum, pageSize, recursive, replacePending, isFolder,
                     fileNameLike, mediaType);
}

// Common path of both listings. The flag selects the slot, the record type and the listener
// overload, and these must agree: a handler that cast the record to the other type would read the
// wrong object.
int CFileSystemManager::SendListing(bool folderList, const std::string& folderId, void* cookie, int32_t orderBy,
                                    const std::string& order, int32_t pageNum, int32_t pageSize, bool recursive,
                                    bool replacePending, int32_t isFolder, const std::string& fileNameLike,
                                    int32_t mediaType) {
  // Pages count from 1. The test comes before the cancellation, so a bad page number leaves a
  // running request alone.
  if (pageNum < 1) return 0;
  // The two listings have separate slots, so replacing one does not cancel the other.
  PendingRequest& slot = folderList ? m_pendingFolderList : m_pendingList;
  if (replacePending) {
    std::shared_ptr<eRestAPI::FutureObject> previous;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      // Just the future is copied under the lock. The slot keeps its old contents until the new
      // request is stored at the end.
      previous = slot.future;
    }
    // Cancelled outside the lock: its listeners hear of it on this thread.
    if (previous) previous->Cancel();
  }
  // This comes after the cancellation, so without a session the earlier listing is cancelled and
  // no new one takes its place.
  std::shared_ptr<eRestAPI::Session> session = CurrentSession();
  if (!session) return 0;

  // The folder is made up front with its id, so listeners can tell which folder an answer or an
  // error is about, even when nothing was loaded.
  auto folder = std::make_shared<FOLDER_INFO>();
  folder->id = folderId;
  std::unique_ptr<SignalResultBase> record;
  if (folderList) {
    auto result = NewResult<FSMRESPAR_GETFOLDERLIST>(cookie);
    result->folder = folder;
    record = std::move(result);
  } else {
    auto result = NewResult<FSMRESPAR_LOADFOLDER>(cookie);
    result->folder = folder;
    record = std::move(result);
  }
  // The name filter is URL-encoded here, before the request receives it.
  auto request = std::make_shared<eRestAPI::OVListCompanyFiles>(CurCorpIdUtf8(), folderId, orderBy, order, recursive,
                                                                pageNum, pageSize,
                                                                UrlEncodeQuery(fileNameLike, false), isFolder,
                                                                mediaType);
  auto future = StartOnLane(request, session, kLaneDefault);
  auto observer = SignalObserver::Attach(
      future, std::move(record),
      [this, folderList](const std::shared_ptr<eRestAPI::FutureObject>& done, std::unique_ptr<SignalResultBase> r) {
        if (!r) return;
        bool failed = false;
        auto response = TakeAnswer<OV_NDRESPAR_LISTCOMPANYFILES>(done, *r, kNoCounter, MissingAnswer::KeepOr10009,
                                                                 failed);
        std::shared_ptr<FOLDER_INFO> target =
            folderList ? As<FSMRESPAR_GETFOLDERLIST>(r).folder : As<FSMRESPAR_LOADFOLDER>(r).folder;
        if (response && target) {
          // The file list is moved out of the response instead of copied. Without a list in the
          // answer the folder keeps its empty child list, while the count and revision are still
          // set.
          if (response->files) target->childList = std::move(*response->files);
          target->nfileCount = response->recordCount;
          // Going through uint32_t keeps the revision from being sign-extended: -1 is stored as
          // 4294967295.
          target->listRev = static_cast<int64_t>(static_cast<uint32_t>(response->rev));
        } else if (!response) {
          LogError(folderList ? L"getfolderlist_signal::OnFinishSignal err:%d, Folder info:%p\n"
                              : L"getfilelist_signal::OnFinishSignal err:%d, Folder info:%p\n",
                   r->error.value(), static_cast<void*>(target.get()));
        }
        if (folderList) {
          // The cast picks the overload for this record type. The record belongs to the handler
          // and goes away when it returns, so listeners must copy what they want to keep.
          m_listenerHelper.Notify(
              static_cast<void (CFileSystemManagerListener::*)(FSMRESPAR_GETFOLDERLIST*)>(
                  &CFileSystemManagerListener::LoadFolderResponse),
              &As<FSMRESPAR_GETFOLDERLIST>(r));
        } else {
          m_listenerHelper.Notify(static_cast<void (CFileSystemManagerListener::*)(FSMRESPAR_LOADFOLDER*)>(
                                      &CFileSystemManagerListener::LoadFolderResponse),
                                  &As<FSMRESPAR_LOADFOLDER>(r));
        }
      });
  // Only requests sent with replacePending are remembered. The others run independently and are
  // out of reach of the cancel methods below.
  if (replacePending) {
    std::lock_guard<std::mutex> lock(m_lock);
    slot.future = future;
    slot.request = request;
    slot.observer = observer;
  }
  return 1;
}

// Cancels the file listing and takes just its future from the slot. CancelLoadFolder then finds
// the slot incomplete and does nothing.
void CFileSystemManager::CancelPendingListRequests() {
  std::shared_ptr<eRestAPI::FutureObject> pending;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    pending = std::move(m_pendingList.future);
    m_pendingList.future.reset();
  }
  // The cancellation runs after the lock is released. Listeners hear of it on this thread and may
  // start a new listing, which would lock the same mutex again and deadlock.
  if (pending) pending->Cancel();
}

void CFileSystemManager::CancelLoadFolder() {
  PendingRequest pending;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Acts on a completely filled slot only; with nothing stored, or after the future was taken,
    // there is nothing to cancel.
    if (!m_pendingList.future || !m_pendingList.request || !m_pendingList.observer) return;
    // The whole slot moves into a local variable, so the request and its observer stay alive until
    // Cancel has returned.
    pending = std::move(m_pendingList);
    m_pendingList = PendingRequest();
  }
  pending.future->Cancel();
}

void CFileSystemManager::CancelFileRequest(const std::string& fileId) {
  PendingRequest entry;
  {
    // The per-file requests have a lock of their own, separate from the one for the listing slots.
    std::lock_guard<std::mutex> lock(m_fileRequestLock);
    auto it = m_fileRequests.find(fileId);
    if (it == m_fileRequests.end()) return;
    entry = std::move(it->second);
    // The entry leaves the map before the cancellation, so a second call for the same id finds
    // nothing and returns.
    m_fileRequests.erase(it);
  }
  if (entry.future) entry.future->Cancel();
}

// ---- folder creation ----

int CFileSystemManager::CreateFolder(const std::string& parentId, const std::string& folderName, void* cookie) {
  std::shared_ptr<eRestAPI::Session> session = CurrentSession();
  if (!session) return 0;
  // This form creates the folder under the current family id, whereas the co-share form below uses
  // the current company id.
  auto request = std::make_shared<eRestAPI::CFMCreateFolder>(parentId, folderName, CurFamilyIdUtf8());
  // The tip starts before the handler is attached, so the handler cannot finish a tip that has not
  // begun.
  StartTip(TipsType_CreatingFolder);
  SignalObserver::Attach(StartOnLane(request, session, kLaneCreateFolder), NewResult<FSMRESPAR_CREATEFOLDER>(cookie),
                         [this](const std::shared_ptr<eRestAPI::FutureObject>& done,
                                std::unique_ptr<SignalResultBase> r) {
                           if (!r) return;
                           bool failed = false;
                           // The family form reports any missing answer as 10009.
                           auto response = TakeAnswer<FM_NDRESPAR_CREATEFOLDER>(done, *r, kNoCounter,
                                                                                MissingAnswer::Always10009, failed);
                           auto& result = As<FSMRESPAR_CREATEFOLDER>(r);
                           // CloneFileRecord returns the base type, and the unchecked cast back
                           // relies on the copy of a folder record being a folder record. On an
                           // error the pointer is not set, so listeners should look at the error
                           // first.
                           if (response)
                             result.folder = std::static_pointer_cast<FOLDER_INFO>(
                                 ::CloneFileRecord(&response->folder));
                           FinishTip(TipsType_CreatingFolder, failed);
                           m_listenerHelper.Notify(&CFileSystemManagerListener::CreateFolderResponse, &result);
                         });
  return 1;
}

int CFileSystemManager::CreateCoShareFolder(const std::string& coshareId, const std::string& parentId,
                                            const std::string& folderName, void* cookie) {
  std::shared_ptr<eRestAPI::Session> session = CurrentSession();
  if (!session) return 0;
  // Here the new folder is addressed by company, co-share and parent id. Apart from the request,
  // the answer type and the rule for a missing answer, the flow is that of CreateFolder.
  auto request = std::make_shared<eRestAPI::OVCreateCoShareFolder>(CurCorpIdUtf8(), coshareId, parentId, folderName);
  StartTip(TipsType_CreatingFolder);
  SignalObserver::Attach(StartOnLane(request, session, kLaneCreateFolder), NewResult<FSMRESPAR_CREATEFOLDER>(cookie),
                         [this](const std::shared_ptr<eRestAPI::FutureObject>& done,
                                std::unique_ptr<SignalResultBase> r) {
                           if (!r) return;
                           bool failed = false;
                           auto response = TakeAnswer<OV_NDRESPAR_CREATECOSHAREFOLDER>(
                               done, *r, kNoCounter, MissingAnswer::KeepOr10009, failed);
                           auto& result = As<FSMRESPAR_CREATEFOLDER>(r);
                           if (response)
                             result.folder =
                                 std::static_pointer_cast<FOLDER_INFO>(::CloneFileRecord(&response->info));
                           FinishTip(TipsType_CreatingFolder, failed);
                           m_listenerHelper.Notify(&CFileSystemManagerListener::CreateFolderResponse, &result);
                         });
  return 1;
}

// ---- delete, save ----

int CFileSystemManager::DeleteFiles(const FileBaseList& items, void* cookie) { return SendDelete("", items, cookie); }

// The co-share id is what selects the share form of the request in SendDelete; DeleteFiles goes
// the same way with an empty one.
int CFileSystemManager::DeleteShareFiles(const std::string& coshareId, const FileBaseList& items, void* cookie) {
  return SendDelete(coshareId, items, cookie);
}

int CFileSystemManager::SendDelete(const std::string& coshareId, const FileBaseList& items, void* cookie) {
  // A single bad id refuses the whole batch: with the ids 5 and -11 nothing is sent and the result
  // is 0. An empty list is refused by the same test.
  if (!AreIdsPositive(items)) return 0;
  std::shared_ptr<eRestAPI::Session> session = CurrentSession();
  if (!session) return 0;
  // Sent after the checks, so a refused delete raises no start notice. A listener that gets the
  // notice can expect a BatchDeleteFileResponse later.
  NotifyPasteDeleteStart(1);
  const std::string ids = JoinIds(items, ",");
  std::shared_ptr<eRestAPI::DeleteFileFuture> future;
  if (coshareId.empty()) {
    future = StartOnLane(std::make_shared<eRestAPI::OVRemoveFile>(CurCorpIdUtf8(), ids), session, kLaneFileOps);
  } else {
    future = StartOnLane(std::make_shared<eRestAPI::OVRemoveShareFile>(CurCorpIdUtf8(), coshareId, ids), session,
                         kLaneFileOps);
  }
  auto result = NewResult<FSMRESPAR_BATCHDELETEFILE>(cookie);
  // The joined ids are stored before the answer is known, so listeners see which items were meant
  // even when the delete failed.
  result->fileIds = ids;
  // The counter goes up by one per request, not per file, which matches the single release in
  // TakeAnswer. It is raised before the handler is attached, so the release cannot come first.
  CActionTaskRegistry::Get().AddActionTask(kCounterDelete, 1);
  StartTip(TipsType_Deleting);
  SignalObserver::Attach(future, std::move(result),
                         [this](const std::shared_ptr<eRestAPI::FutureObject>& done,
                                std::unique_ptr<SignalResultBase> r) {
                           if (!r) return;
                           bool failed = false;
                           // The answer carries nothing that is needed here, so the returned
                           // pointer is dropped; the call still releases the counter and sets the
                           // error and the failure flag.
                           TakeAnswer<NDRESPAR_DELETEFILE>(done, *r, kCounterDelete, MissingAnswer::KeepOr10009,
                                                           failed);
                           FinishTip(TipsType_Deleting, failed);
                           m_listenerHelper.Notify(&CFileSystemManagerListener::BatchDeleteFileResponse,
                                                   &As<FSMRESPAR_BATCHDELETEFILE>(r));
                         });
  return 1;
}

int CFileSystemManager::SaveCompanyFiles(const FileBaseList& items, void* cookie) {
  // Unlike a delete, a save tests just for an empty list and does not look at the ids.
  if (items.empty()) return 0;
  std::shared_ptr<eRestAPI::Session> session = CurrentSession();
  if (!session) return 0;
  auto request = std::make_shared<eRestAPI::OVSaveCompanyFile>(CurCorpIdUtf8(), JoinIds(items, ","), 1, "");
  auto future = StartOnLane(request, session, kLaneFileOps);
  CActionTaskRegistry::Get().AddActionTask(kCounterSave, 1);
  StartTip(TipsType_SavingCorpFiles);
  SignalObserver::Attach(future, NewResult<FSMRESPAR_SAVECORPFILE>(cookie),
                         [this](const std::shared_ptr<eRestAPI::FutureObject>& done,
                                std::unique_ptr<SignalResultBase> r) {
                           if (!r) return;
                           bool failed = false;
                           auto response = TakeAnswer<OV_NDRESPAR_SAVECOMPANYFILE>(
                               done, *r, kCounterSave, MissingAnswer::KeepOr10009, failed);
                           auto& result = As<FSMRESPAR_SAVECORPFILE>(r);
                           // Reports whether the service says the files were saved. The tip below
                           // goes by the error value alone, so an answer without an error but with
                           // success false does not end it as failed.
                           if (response) result.success = response->success ? 1 : 0;
                           FinishTip(TipsType_SavingCorpFiles, failed);
                           m_listenerHelper.Notify(&CFileSystemManagerListener::SaveCompanyFileResponse, &result);
                         });
  return 1;
}

// ---- folder information ----

int CFileSystemManager::GetFolderInfo(const std::string& folderId, void* cookie) {
  if (folderId.empty()) return 0;
  return SendFolderInfo("", folderId, cookie);
}

int CFileSystemManager::GetCoShareFolderInfo(const std::string& coshareId, const std::string& folderId,
                                             void* cookie) {
  // Both ids are needed. An empty co-share id would make SendFolderInfo take the company form of
  // the request.
  if (coshareId.empty() || folderId.empty()) return 0;
  return SendFolderInfo(coshareId, folderId, cookie);
}

int CFileSystemManager::SendFolderInfo(const std::string& coshareId, const std::string& folderId, void* cookie) {
  std::shared_ptr<eRestAPI::Session> session = CurrentSession();
  if (!session) return 0;
  auto result = NewResult<UMRESPAR_GETFOLDERINFO>(cookie);
  result->coshareId = coshareId;
  // The answer object exists from the start, so listeners can follow the pointer after a failure
  // too and find default values there.
  result->answer = std::make_shared<NDRESPAR_GETFOLDERINFO>();
  std::shared_ptr<eRestAPI::GetFolderInfoFuture> future;
  if (coshareId.empty()) {
    future = StartOnLane(std::make_shared<eRestAPI::OVGetFolderInfo>(folderId, CurCorpIdUtf8()), session,
                         kLaneFolderInfo);
  } else {
    future = StartOnLane(std::make_shared<eRestAPI::OVGetCoShareFolderInfo>(CurCorpIdUtf8(), coshareId, folderId),
                         session, kLaneFolderInfo);
  }
  SignalObserver::Attach(future, std::move(result),
                         [this](const std::shared_ptr<eRestAPI::FutureObject>& done,
                                std::unique_ptr<SignalResultBase> r) {
                           if (!r) return;
                           bool failed = false;
                           auto response = TakeAnswer<NDRESPAR_GETFOLDERINFO>(done, *r, kNoCounter,
                                                                              MissingAnswer::KeepOr10009, failed);
                           auto& result = As<UMRESPAR_GETFOLDERINFO>(r);
                           if (response) {
                             // The lock covers just the copying and ends with this block, before
                             // the listeners are notified, so a listener may call back into
                             // methods that take the same mutex.
                             std::lock_guard<std::mutex> lock(m_lock);
                             result.answer->errorValue = response->errorValue;
                             result.answer->message = response->message;
                             result.answer->opId = response->opId;
                             result.answer->info = response->info;
                             // The assignment above has already copied the child list along with
                             // the rest. The move replaces that copy with the original list, and
                             // clearing the source leaves it in a known state.
                             result.answer->info.childList = std::move(response->info.childList);
                             response->info.childList.clear();
                           }
                           m_listenerHelper.Notify(&CFileSystemManagerListener::GetFolderInfoDidFinished, &result);
                         });
  // Locked only after the handler is attached, because the handler takes the same mutex. Just the
  // latest request is remembered here, and an earlier one is not cancelled.
  std::lock_guard<std::mutex> lock(m_lock);
  m_pendingFolderInfo = future;
  return 1;
}

// ---- clipboard ----

bool CFileSystemManager::IsIdPositive(const FILEBASE_INFO* item) { return item && ReadsAsPositiveNumber(item->id); }

// An empty list counts as not valid, so callers need no separate test before sending. A null entry
// fails as well.
bool CFileSystemManager::AreIdsPositive(const FileBaseList& items) {
  if (items.empty()) return false;
  for (const auto& item : items)
    if (!IsIdPositive(item.get())) return false;
  return true;
}

// Puts files on the clipboard for copying. Ids are not checked here, but a folder or a null entry
// refuses the whole selection.
int CFileSystemManager::CopyFiles(const FileBaseList& items, const std::string& sourceFolderId) {
  // The mode is emptied before the checks, so a refused copy also disables what was on the
  // clipboard before. The old items may remain in the list, but CanPaste goes by the mode.
  m_clipboardMode = ClipboardMode_Empty;
  m_clipboardSourceFolder.clear();
  if (items.empty()) return 0;
  for (const auto& item : items)
    if (!item || item->kind == FileKind_Folder) return 0;
  // The clones are built in a local list and then moved in, so the clipboard holds its own records
  // instead of sharing the caller's.
  FileBaseList clones;
  for (const auto& item : items) clones.push_back(::CloneFileRecord(item.get()));
  m_clipboardItems = std::move(clones);
  m_clipboardMode = ClipboardMode_Copy;
  m_clipboardSourceFolder = sourceFolderId;
  return 1;
}

int CFileSystemManager::CutFiles(const FileBaseList& items, const std::string& sourceFolderId) {
  m_clipboardMode = ClipboardMode_Empty;
  m_clipboardSourceFolder.clear();
  // A cut accepts folders, which a copy does not, but it needs positive ids: a selection
  // containing the id "0" is refused as a whole.
  if (!AreIdsPositive(items)) return 0;
  FileBaseList clones;
  for (const auto& item : items) clones.push_back(::CloneFileRecord(item.get()));
  m_clipboardItems = std::move(clones);
  m_clipboardMode = ClipboardMode_Cut;
  m_clipboardSourceFolder = sourceFolderId;
  return 1;
}

// The destination plays no part in the answer; only the mode and the kinds of the items count.
int CFileSystemManager::CanPaste(const std::string&) const {
  if (m_clipboardMode == ClipboardMode_Empty) return 0;
  // Folders block a paste in copy mode only. After a cut they can be pasted, as moves.
  if (m_clipboardMode == ClipboardMode_Copy)
    for (const auto& item : m_clipboardItems)
      if (item && item->kind == FileKind_Folder) return 0;
  return 1;
}

// The source folder id stays until the next copy or cut replaces it; with the mode empty, no paste
// uses it.
int CFileSystemManager::ClearClipboard() {
  m_clipboardItems.clear();
  m_clipboardMode = ClipboardMode_Empty;
  return 1;
}

// Chooses the request by mode and count. Three copied files give three requests and the result 3,
// one cut item gives a single move, and three cut items give one batch request and the result 1.
// None of these paths empties the clipboard, so the same items can be pasted again.
int CFileSystemManager::PasteFiles(const std::string& destFolderId, int32_t, void* cookie, int32_t tag) {
  if (!CanPaste(destFolderId)) return 0;
  if (m_clipboardMode == ClipboardMode_Copy) return PasteCopies(destFolderId, cookie, tag);
  if (m_clipboardItems.empty()) return 0;
  if (m_clipboardItems.size() == 1) return PasteOneMove(destFolderId, cookie, tag);
  return PasteBatchMove(destFolderId, cookie);
}

int CFileSystemManager::PasteCopies(const std::string& destFolderId, void* cookie, int32_t tag) {
  std::shared_ptr<eRestAPI::Session> session = CurrentSession();
  if (!session) return 0;
  // Counts the requests that were started. Each has its own result record, so listeners get one
  // PasteFileResponse per file and not one for the whole paste.
  int sent = 0;
  for (const auto& item : m_clipboardItems) {
    if (!item) continue;
    auto result = NewResult<FSMRESPAR_PASTEFILE>(cookie);
    // The clipboard details are stored in the record now, because the clipboard may hold something
    // else by the time the answer arrives.
    result->itemKind = item->kind;
    result->clipboardMode = m_clipboardMode;
    result->sourceFolderId = m_clipboardSourceFolder;
    result->destFolderId = destFolderId;
    result->tag = tag;
    auto request = std::make_shared<eRestAPI::CopyFileW>(item->id, item->name, destFolderId);
    auto future = StartOnLane(request, session, kLaneFileOps);
    // Raised once per file, inside the loop, because each handler releases one: three copies raise
    // the counter by 3 and their answers bring it back down.
    CActionTaskRegistry::Get().AddActionTask(kCounterCopy, 1);
    StartTip(TipsType_Copying);
    SignalObserver::Attach(future, std::move(result),
                           [this](const std::shared_ptr<eRestAPI::FutureObject>& done,
                                  std::unique_ptr<SignalResultBase> r) {
                             if (!r) return;
                             bool failed = false;
                             auto response = TakeAnswer<NDRESPAR_COPYFILE>(done, *r, kCounterCopy,
                                                                           MissingAnswer::KeepOr10009, failed);
                             auto& result = As<FSMRESPAR_PASTEFILE>(r);
                             // The listener receives a clone of the file record in the answer,
                             // which describes the new copy and not the clipboard item.
                             if (response) result.item = ::CloneFileRecord(&response->fileInfo);
                             FinishTip(TipsType_Copying, failed);
                             m_listenerHelper.Notify(&CFileSystemManagerListener::PasteFileResponse, &result);
                           });
    ++sent;
  }
  return sent;
}

int CFileSystemManager::PasteOneMove(const std::string& destFolderId, void* cookie, int32_t tag) {
  // Holding a pointer of its own keeps the item alive even if the clipboard is replaced while this
  // method runs.
  const std::shared_ptr<FILEBASE_INFO> item = m_clipboardItems.front();
  if (!item) return 0;
  std::shared_ptr<eRestAPI::Session> session = CurrentSession();
  if (!session) return 0;
  auto result = NewResult<FSMRESPAR_PASTEFILE>(cookie);
  result->itemKind = item->kind;
  result->clipboardMode = m_clipboardMode;
  result->sourceFolderId = m_clipboardSourceFolder;
  result->destFolderId = destFolderId;
  result->tag = tag;
  // The common end of both handlers below. It takes over the record, so the pointer in the calling
  // handler is empty afterwards and must not be used again.
  auto finish = [this](std::unique_ptr<SignalResultBase> r, std::shared_ptr<FILEBASE_INFO> moved, bool failed) {
    auto& result = As<FSMRESPAR_PASTEFILE>(r);
    result.item = std::move(moved);
    FinishTip(TipsType_Moving, failed);
    m_listenerHelper.Notify(&CFileSystemManagerListener::MoveOutResponse, &result);
  };
  // Files and folders use different request and answer types, so the future and the handler are
  // kept in general types and chosen together in the branches.
  std::shared_ptr<eRestAPI::FutureObject> future;
  SignalObserver::Handler handler;
  if (item->kind == FileKind_Folder) {
    future = StartOnLane(std::make_shared<eRestAPI::MoveFolder>(item->id, item->name, destFolderId), session,
                         kLaneFileOps);
    // The error and the failure flag are read from the answer before the record is handed to
    // finish. On a failure the moved item is null, and the listener still hears of it.
    handler = [finish](const std::shared_ptr<eRestAPI::FutureObject>& done, std::unique_ptr<SignalResultBase> r) {
      if (!r) return;
      bool failed = false;
      auto response = TakeAnswer<NDRESPAR_MOVEFOLDER>(done, *r, kCounterMove, MissingAnswer::KeepOr10009, failed);
      finish(std::move(r), response ? ::CloneFileRecord(&response->folderInfo) : nullptr, failed);
    };
  } else {
    future = StartOnLane(std::make_shared<eRestAPI::SvrMoveFile>(item->id, item->name, destFolderId), session,
                         kLaneFileOps);
    handler = [finish](const std::shared_ptr<eRestAPI::FutureObject>& done, std::unique_ptr<SignalResultBase> r) {
      if (!r) return;
      bool failed = false;
      auto response = TakeAnswer<NDRESPAR_MOVEFILE>(done, *r, kCounterMove, MissingAnswer::KeepOr10009, failed);
      finish(std::move(r), response ? ::CloneFileRecord(&response->fileInfo) : nullptr, failed);
    };
  }
  // Raised after the request has started but before the handler is attached. The handler alone
  // releases the counter and ends the tip, so it cannot get ahead of these two lines.
  CActionTaskRegistry::Get().AddActionTask(kCounterMove, 1);
  StartTip(TipsType_Moving);
  SignalObserver::Attach(future, std::move(result), std::move(handler));
  return 1;
}

int CFileSystemManager::PasteBatchMove(const std::string& destFolderId, void* cookie) {
  std::shared_ptr<eRestAPI::Session> session = CurrentSession();
  if (!session) return 0;
  // The batch form announces itself with operation 0. A single move sends no such notice, so
  // listeners must not wait for one before a MoveOutResponse.
  NotifyPasteDeleteStart(0);
  auto result = NewResult<FSMRESPAR_BATCHPASTEFILE>(cookie);
  // The batch move joins its ids with a semicolon, where delete and save use a comma. The same
  // text goes to the request and to the listeners.
  result->fileIds = JoinIds(m_clipboardItems, ";");
  result->destFolderId = destFolderId;
  auto future =
      StartOnLane(std::make_shared<eRestAPI::BatchMoveFile>(result->fileIds, destFolderId), session, kLaneFileOps);
  CActionTaskRegistry::Get().AddActionTask(kCounterMove, 1);
  StartTip(TipsType_Moving);
  SignalObserver::Attach(future, std::move(result),
                         [this](const std::shared_ptr<eRestAPI::FutureObject>& done,
                                std::unique_ptr<SignalResultBase> r) {
                           if (!r) return;
                           bool failed = false;
                           auto response = TakeAnswer<NDRESPAR_BATCHMOVEFILE>(done, *r, kCounterMove,
                                                                              MissingAnswer::KeepOr10009, failed);
                           auto& result = As<FSMRESPAR_BATCHPASTEFILE>(r);
                           if (response) {
                             // The count comes from the service and is passed on unchanged; it is
                             // not compared with the number of records cloned below.
                             result.result = response->count;
                             // CloneFileList can give back an empty pointer, and then the item
                             // list stays empty while the count is still reported.
                             if (auto clones = CloneFileList(response->list.get())) result.items = std::move(*clones);
                           }
                           FinishTip(TipsType_Moving, failed);
                           m_listenerHelper.Notify(&CFileSystemManagerListener::BatchMoveOutResponse, &result);
                         });
  return 1;
}

// ---- media types ----

int32_t CFileSystemManager::GetMediaType(const std::string& name) const { return m_mediaTypes.GetMediaType(name); }

// This lookup and those below pass straight to the media-type table, which a background loader
// fills. A caller that needs the complete table at startup should call WaitForMediaTypes first.
int32_t CFileSystemManager::GetDocumentType(const std::string& extension) const {
  return m_mediaTypes.GetDocumentType(extension);
}

std::wstring CFileSystemManager::GetDocumentIconName(const std::string& extension) const {
  return m_mediaTypes.GetDocumentIconName(extension);
}

std::wstring CFileSystemManager::GetIconFileName(const FILEBASE_INFO* record, bool groupSpace, bool disabled,
                                                 bool notBound) const {
  return m_mediaTypes.GetIconFileName(record, groupSpace, disabled, notBound);
}

std::wstring CFileSystemManager::GetMiddleIconFileName(const std::string& name, bool isFolder, bool disabled,
                                                       int32_t folderType) const {
  return m_mediaTypes.GetMiddleIconFileName(name, isFolder, disabled, folderType);
}

// The leading colons select the free function. Without them the name would mean this member, and
// the call would recurse without end.
std::shared_ptr<FILEBASE_INFO> CFileSystemManager::CloneFileRecord(const FILEBASE_INFO* record) {
  return ::CloneFileRecord(record);
}
