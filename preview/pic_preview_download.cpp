/*
 * Downloads full-size pictures into a cache and tells listeners the local path, or an empty one
 * when there is none. Requests wait in a queue that a worker thread takes over whole; each is
 * answered at once from the cache or as a failure, or becomes a handler. The transfer scheduler
 * pulls tasks from those handlers, and the end of a task reports the result. Requests, handlers,
 * running and pending entries have separate locks; where two are nested, the handler list comes
 * before running and requests before pending. Stopping takes two steps, the worker first and then
 * the scheduler.
 */
#include "preview/pic_preview_download.h"

#include <algorithm>
#include <filesystem>

#include "account/sign_in_engine.h"
#include "core/env.h"
#include "core/pathutil.h"
#include "core/private_file.h"
#include "core/regular_file.h"
#include "core/strutil.h"
#include "core/xmlconfig.h"
#include "net/error.h"
#include "transfer/trans_task_context.h"
#include "transfer/trans_thumbnail_handler.h"
#include "transfer/trans_worker_base.h"

namespace {

constexpr int32_t kKindFullSize = 16;

void StartPreviewDownloadManager() {
  std::error_code error;
  CPicPreviewDownloadManager::Get().Start(error);  // its error is not examined
}

// The worker goes first, so that it cannot hand new handlers to a scheduler that is shutting down.
void StopPreviewDownloadManager() {
  CPicPreviewDownloadManager::Get().StopWorker();
  CPicPreviewDownloadManager::Get().Shutdown();
}

// The sign-in completion starts and stops the preview downloads through these.
struct PreviewHookRegistrar {
  PreviewHookRegistrar() { SetPreviewDownloadHooks(&StartPreviewDownloadManager, &StopPreviewDownloadManager); }
  ~PreviewHookRegistrar() { SetPreviewDownloadHooks(nullptr, nullptr); }
};
PreviewHookRegistrar g_previewHooks;

}  // namespace

CPicPreviewDownloadManagerListener::~CPicPreviewDownloadManagerListener() = default;

CPicPreviewDownloadManager& CPicPreviewDownloadManager::Get() {
  // Kept until the process ends, like the thumbnail managers.
  static CPicPreviewDownloadManager* manager = new CPicPreviewDownloadManager();
  return *manager;
}

CPicPreviewDownloadManager::CPicPreviewDownloadManager() { CFileSystemManager::Get().AddListener(this); }

// Does nothing when both scheduler and worker exist. The start lock keeps it apart from StopWorker
// and Shutdown. An error comes only from creating the thread, and is both returned and stored in
// the parameter.
std::error_code CPicPreviewDownloadManager::Start(std::error_code& error) {
  std::lock_guard<std::mutex> startLock(m_startLock);
  error.clear();
  {
    std::lock_guard<std::mutex> lock(m_listLock);
    if (m_scheduler && m_worker.joinable()) return error;
  }
  auto scheduler = std::make_shared<CTransScheduler>();
  scheduler->SetTaskSource(std::make_shared<TransManagerTaskSource<CPicPreviewDownloadManager>>(this));
  int threads = 1;
  GetXmlConfigInt(threads, L"thumbnaildownloadthread_num", L"transfercfg.xml", L"value", L"id");
  // Forces the configured number into the range from 1 to kMaxTransThreadNum; a setting of 0 gives
  // one thread.
  scheduler->Start(static_cast<uint32_t>(std::clamp(threads, 1, static_cast<int>(kMaxTransThreadNum))));
  {
    std::lock_guard<std::mutex> lock(m_listLock);
    // The scheduler already runs at this point. Until it is stored here, GetNextTask does not
    // recognise it and gives it no task.
    m_scheduler = scheduler;
  }
  OpenLumoraTempFolder(false);
  m_retryLimit = 2;
  {
    std::lock_guard<std::mutex> lock(m_wakeLock);
    m_wakeSignalled = false;
  }
  // Must be cleared before the thread starts, or a flag left from an earlier stop would end the
  // new worker on its first pass.
  m_stop = false;
  if (!m_worker.joinable()) {
    try {
      m_worker = std::thread(&CPicPreviewDownloadManager::WorkerLoop, this);
    } catch (const std::system_error& e) {
      error = e.code();
    }
  }
  return error;
}

// Tells of the worker thread only, not of the scheduler. It waits while a start or stop is under
// way.
bool CPicPreviewDownloadManager::IsStarted() {
  std::lock_guard<std::mutex> lock(m_startLock);
  return m_worker.joinable();
}

void CPicPreviewDownloadManager::GetFileInfoDidFinished(UMRESPAR_GETFILEINFO* record) {
  // Answers meant for other requesters are left untouched, including their result, which is moved
  // out only after this test.
  if (!record || record->requester != this || !record->result) return;
  std::unique_ptr<NDRESPAR_GETFILEINFO> answer = std::move(record->result);
  auto context = std::make_shared<_thumbnailContentext>();
  context->mediaType = answer->mediaType;
  context->fileId = answer->info.id;
  if (record->error) {
    Report({}, context);
    return;
  }
  // Media type 1 keeps the extension of the file's name; any other type is cached as ".jpg".
  AddPreviewRequest(answer->info, kKindFullSize, context, answer->mediaType != 1 ? 1 : 0);
}

void CPicPreviewDownloadManager::AddPreviewRequest(const FILE_INFO& info, int32_t kind,
                                                   std::shared_ptr<_thumbnailContentext> context, int32_t jpg) {
  ThumbnailRequest request;
  request.info = std::make_shared<FILE_INFO>(info);
  request.kind = kind;
  request.jpg = jpg ? 1 : 0;
  request.context = std::move(context);
  std::lock_guard<std::mutex> lock(m_requestLock);
  // Only requests the worker has not yet taken count as duplicates here. A repeat of a file
  // already downloading gets into the queue and is dropped later by DispatchRequest.
  if (m_requests.count(info.id)) return;
  m_requests.emplace(info.id, std::move(request));
  m_order.push_back(info.id);
  m_requested.push_back(info.id);
}

bool CPicPreviewDownloadManager::IsRequestQueued(const std::string& fileId) {
  if (fileId.empty()) return false;
  std::lock_guard<std::mutex> lock(m_requestLock);
  // m_requested keeps an id from queueing until its result or cancellation, so this is also true
  // after the worker has emptied m_requests.
  return std::find(m_requested.begin(), m_requested.end(), fileId) != m_requested.end();
}

void CPicPreviewDownloadManager::ForgetRequested(const std::string& fileId) {
  std::lock_guard<std::mutex> lock(m_requestLock);
  m_requested.remove(fileId);
}

void CPicPreviewDownloadManager::ClearRequests() {
  std::lock_guard<std::mutex> lock(m_requestLock);
  m_requests.clear();
  m_order.clear();
  m_requested.clear();
  std::lock_guard<std::mutex> pending(m_pendingLock);
  m_pending.clear();
}

void CPicPreviewDownloadManager::ResetWakeEvent() {
  std::lock_guard<std::mutex> lock(m_wakeLock);
  m_wakeSignalled = false;
}

// The file-information request is cancelled in any case, even when the result is false. True does
// not mean the id was found: with only A requested, cancelling B also gives true.
bool CPicPreviewDownloadManager::CancelRequest(const std::string& fileId) {
  CFileSystemManager::Get().CancelFileRequest(fileId);
  {
    std::lock_guard<std::mutex> lock(m_requestLock);
    if (fileId.empty() || m_requested.empty()) return false;
    m_requests.erase(fileId);
    m_order.remove(fileId);
    m_requested.remove(fileId);
  }
  // The same key DispatchRequest builds: id "42" becomes "0_42".
  const std::string key = "0_" + fileId;
  {
    std::lock_guard<std::mutex> lock(m_pendingLock);
    m_pending.erase(key);
  }
  std::shared_ptr<CTransThumbnailTaskHandler> handler;
  {
    std::lock_guard<std::mutex> lock(m_runningLock);
    auto found = m_running.find(key);
    if (found != m_running.end()) {
      handler = found->second;
      m_running.erase(found);
    }
  }
  // Not cancelled: its download goes on and its end is still reported.
  if (handler) {
    // Taken only after the running lock is released. DispatchRequest takes these two in the order
    // list, then running, so nesting them the other way round could deadlock.
    std::lock_guard<std::mutex> lock(m_listLock);
    m_handlers.remove(handler);
  }
  return true;
}

// ---- the worker ----

void CPicPreviewDownloadManager::WorkerLoop() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(m_wakeLock);
      // Wakes at the latest after one second. Queueing a request sends no signal, so this timeout
      // is what makes the worker notice new entries; the signal serves to stop it quickly.
      m_wakeEvent.wait_for(lock, std::chrono::milliseconds(1000), [this] { return m_wakeSignalled; });
      m_wakeSignalled = false;
    }
    if (m_stop) break;
    std::map<std::string, ThumbnailRequest> requests;
    std::list<std::string> order;
    {
      std::lock_guard<std::mutex> lock(m_requestLock);
      if (m_requests.empty() || m_order.empty()) continue;
      // Takes the whole queue in one short lock, so callers can add requests while this batch is
      // dispatched.
      requests.swap(m_requests);
      order.swap(m_order);
    }
    // Goes by the list because the map is sorted by id and would lose the order of arrival.
    for (const auto& id : order) {
      auto found = requests.find(id);
      if (found != requests.end() && found->second.context) DispatchRequest(found->second);
    }
  }
  m_stop = false;
}

// Runs on the caller's thread, which may be the worker or the one ending a task. The record lives
// on this stack frame, so a listener must copy what it wants to keep.
void CPicPreviewDownloadManager::Report(const std::string& path,
                                        const std::shared_ptr<_thumbnailContentext>& context) {
  THUMBNAIL_DOWNLOADINFO info;
  info.localPath = path;
  info.context = context;
  m_listeners.Notify(&CPicPreviewDownloadManagerListener::PicPreviewDownloadInfoFinished, &info);
}

// Looks only for a regular file under the cache name; neither size nor MD5 is compared. The path
// is written only on success.
bool CPicPreviewDownloadManager::GetLocalPreviewPath(const FILE_INFO& record, int32_t kind, std::string& path,
                                                     bool jpg) {
  if (kind != kKindFullSize) return false;
  const std::string extension = jpg ? std::string(".jpg") : CacheExtensionOf(record.name);
  const std::string candidate = CacheFilePath(0, record.id, extension, false);
  if (!IsRegularFileAt(Utf8ToWide(candidate))) return false;
  path = candidate;
  return true;
}

// A file that is running or pending is dropped without a report, since the download under way will
// report. Otherwise the request fails, is served from the cache or becomes a handler. The early
// answers forget the id before reporting, so a listener asking IsRequestQueued from its callback
// already gets false.
void CPicPreviewDownloadManager::DispatchRequest(const ThumbnailRequest& request) {
  if (!request.info || !request.context) return;
  const FILE_INFO& info = *request.info;
  const std::string key = "0_" + info.id;
  {
    std::lock_guard<std::mutex> lock(m_runningLock);
    if (m_running.count(key)) return;
  }
  {
    std::lock_guard<std::mutex> lock(m_pendingLock);
    if (m_pending.count(key)) return;
  }
  std::string path;
  if (request.kind != kKindFullSize || info.downloadUrl.empty()) {
    ForgetRequested(info.id);
    Report({}, request.context);
    return;
  }
  if (GetLocalPreviewPath(info, request.kind, path, request.jpg != 0)) {
    ForgetRequested(info.id);
    Report(path, request.context);
    return;
  }
  // Must follow the same rule as GetLocalPreviewPath, or a finished download would not be found at
  // the next request.
  const std::string extension = request.jpg ? std::string(".jpg") : CacheExtensionOf(info.name);
  path = CacheFilePath(0, info.id, extension, true);
  if (path.empty()) {
    // No extension or an id that cannot name a file: nothing to download into.
    ForgetRequested(info.id);
    Report({}, request.context);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_pendingLock);
    m_pending.insert(key);
  }
  auto context = std::make_shared<CTransFileDownloadTaskContext>(TRANS_TASK_FILE_DOWNLOAD, false);
  context->SetTaskID(key);
  context->SetTaskName(info.name);
  context->SetContentLength(info.size);
  context->SetFileHash(info.md5);
  context->SetDownloadFileID(info.id);
  context->SetState(TRANS_STATUS_WAITING);
  context->SetDownloadURL(info.downloadUrl);
  context->SetLocalPath(Utf8ToWide(path));
  auto handler =
      std::make_shared<CTransThumbnailTaskHandler>(context, std::make_shared<ThumbnailRequest>(request), kKindFullSize);
  handler->SetRetryLimit(m_retryLimit);
  std::shared_ptr<CTransScheduler> scheduler;
  {
    // The handler is listed before the scheduler is notified, because GetNextTask searches
    // m_handlers. Notify is called with the lock released, since GetNextTask takes the same one.
    std::lock_guard<std::mutex> list(m_listLock);
    m_handlers.push_back(handler);
    scheduler = m_scheduler;
    std::lock_guard<std::mutex> running(m_runningLock);
    m_running[key] = handler;
  }
  if (!handler->Restart() && scheduler) scheduler->Notify();
}

// ---- the scheduler's side ----

std::shared_ptr<TransSchedulableTask> CPicPreviewDownloadManager::GetNextTask(
    const std::shared_ptr<TransTaskScheduler>& scheduler, std::shared_ptr<TransTaskExecuteObserver>& observer) {
  std::lock_guard<std::mutex> lock(m_listLock);
  // A scheduler that has been replaced or reset gets no more work.
  if (!m_scheduler || m_scheduler.get() != scheduler.get()) return nullptr;
  for (const auto& handler : m_handlers) {
    if (!handler->IsReadyToRun()) continue;
    if (auto task = handler->CreateTask()) {
      // The handler doubles as observer, which lets OnTaskEnd find its way back from the task to
      // the request.
      observer = handler;
      return task;
    }
  }
  return nullptr;
}

void CPicPreviewDownloadManager::OnTaskEnd(const std::shared_ptr<TransTaskExecuteObserver>& observer,
                                           const std::shared_ptr<TransSchedulableTask>&) {
  auto handler = std::dynamic_pointer_cast<CTransThumbnailTaskHandler>(observer);
  if (!handler) return;
  const int32_t state = handler->GetState();
  // In any other state the handler stays listed, and GetNextTask can offer it again once it is
  // ready.
  if (state != TRANS_STATUS_COMPLETE && state != TRANS_STATUS_FAILED) return;
  auto request = std::static_pointer_cast<ThumbnailRequest>(handler->GetRequestItem());
  std::shared_ptr<_thumbnailContentext> context = request ? request->context : nullptr;
  if (context) ForgetRequested(context->fileId);
  std::string path = WideToUtf8(handler->GetLocalPath());
  // An error code counts as failure even in the complete state. The path is emptied and the
  // partial file removed; an error in removing it is ignored.
  if (handler->GetErrorCode() || state == TRANS_STATUS_FAILED) {
    path.clear();
    std::error_code ignored;
    if (auto taskContext = handler->GetContext()) {
      const std::wstring partial = taskContext->GetTmpFilePath();
      if (!partial.empty()) std::filesystem::remove(ToFsPath(partial), ignored);
    }
  }
  Report(path, context);
  const std::string key = handler->GetTaskID();
  {
    std::lock_guard<std::mutex> lock(m_runningLock);
    auto found = m_running.find(key);
    // After a cancel and a new request, the key can belong to a newer handler, which must stay.
    if (found != m_running.end() && found->second == handler) m_running.erase(found);
  }
  {
    std::lock_guard<std::mutex> lock(m_listLock);
    m_handlers.remove(handler);
  }
  std::lock_guard<std::mutex> lock(m_pendingLock);
  m_pending.erase(key);
}

void CPicPreviewDownloadManager::OnTaskRefused(const std::shared_ptr<TransTaskExecuteObserver>& observer,
                                               const std::shared_ptr<TransSchedulableTask>& task) {
  // The scheduler had no room: the task waits for the next free place.
  if (auto handler = std::dynamic_pointer_cast<CTransTaskHandler>(observer)) handler->ReleaseWorker(task);
}

// ---- stop ----

void CPicPreviewDownloadManager::CancelAllHandlers() {
  {
    std::lock_guard<std::mutex> lock(m_runningLock);
    m_running.clear();
  }
  {
    std::lock_guard<std::mutex> lock(m_pendingLock);
    m_pending.clear();
  }
  std::list<std::shared_ptr<CTransThumbnailTaskHandler>> handlers;
  {
    std::lock_guard<std::mutex> lock(m_listLock);
    // Swapped out so that Delete runs without the list lock.
    handlers.swap(m_handlers);
  }
  for (const auto& handler : handlers) handler->Delete();
}

void CPicPreviewDownloadManager::StopWorker() {
  {
    // Held until the worker has ended. A listener called from the worker must therefore not call
    // Start, StopWorker, Shutdown or IsStarted, as it could wait for a lock whose holder waits for
    // it.
    std::lock_guard<std::mutex> startLock(m_startLock);
    if (!m_worker.joinable()) return;
    // Set before the signal, so the woken worker sees it. It leaves before taking the queue, and
    // what is still queued is cleared below.
    m_stop = true;
    {
      std::lock_guard<std::mutex> lock(m_wakeLock);
      m_wakeSignalled = true;
    }
    m_wakeEvent.notify_all();
    m_worker.join();
  }
  ClearRequests();
  CFileSystemManager::Get().CancelPendingListRequests();
  // Comes after the join, as a live worker could still add handlers.
  CancelAllHandlers();
}

void CPicPreviewDownloadManager::Shutdown() {
  std::lock_guard<std::mutex> startLock(m_startLock);
  {
    std::lock_guard<std::mutex> lock(m_runningLock);
    m_running.clear();
  }
  std::shared_ptr<CTransScheduler> scheduler;
  std::list<std::shared_ptr<CTransThumbnailTaskHandler>> handlers;
  {
    std::lock_guard<std::mutex> lock(m_listLock);
    scheduler = m_scheduler;
    // Copied, not swapped, so tasks that end during the join can still remove their own handler
    // from the list.
    handlers = m_handlers;
  }
  if (scheduler) {
    scheduler->Stop();
    for (const auto& handler : handlers) handler->Delete();
    scheduler->Join(3000);  // no lock held: ending tasks take the list lock
  }
  {
    std::lock_guard<std::mutex> lock(m_listLock);
    m_handlers.clear();
    // With the scheduler gone, the next Start builds a new one.
    m_scheduler.reset();
  }
  std::lock_guard<std::mutex> lock(m_pendingLock);
  m_pending.clear();
}
