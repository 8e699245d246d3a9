/*
 * Downloads one URL into a partial file and moves it to its final name once its size has been
 * checked. The handler changes the task's state and stops or cancels the worker; the worker's Run
 * drives DownloadURLData, the size check and MoveDownloadFile in that order. During the request,
 * OpenTempFile is called back with the announced name, creates the partial file and writes the
 * chosen paths into the shared context, where the later steps read them. m_workerLock guards the
 * request, scheduler and partial file, and m_contextLock guards the context's fields; where both
 * are held, the worker lock is taken first.
 */
#include "transfer/trans_url_download.h"

#include <sys/stat.h>
#include <unistd.h>

#include "api/url_download.h"
#include "core/log.h"
#include "core/log_mask.h"
#include "core/pathutil.h"
#include "core/strutil.h"
#include "net/error.h"
#include "net/http_scheduler.h"
#include "transfer/trans_partial_file.h"

namespace {

// The error for a run ended by a stop. Run passes errors through StopText to tell such an end from
// a real failure.
std::error_code UrlStopped() { return MakeTxErrorCode(ND_ERR_CANCELLED); }

// The trailing separator is the sole sign that a path means a folder; an empty path counts as a
// file path.
bool EndsWithSeparator(const std::wstring& path) {
  return !path.empty() && (path.back() == L'/' || path.back() == L'\\');
}

// Gives 0 for an empty path, a failed stat and anything but a regular file, so a caller testing
// for a size above 0 rejects all of these together with an empty file.
uint64_t UrlFileSize(const std::wstring& path) {
  struct stat st {};
  if (path.empty() || ::stat(ToFsPath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<uint64_t>(st.st_size);
}

}  // namespace

// ---- CTransURLDownloadHandler ----

CTransURLDownloadHandler::CTransURLDownloadHandler(std::shared_ptr<TransTaskContext> context)
    : CTransWorkerHandler(std::move(context)) {}

std::shared_ptr<TransSchedulableTask> CTransURLDownloadHandler::CreateTask() {
  return CreateWorker<TransURLDownloadTask>();
}

std::error_code CTransURLDownloadHandler::Resume() {
  if (!m_context) return std::error_code(-1, std::generic_category());
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // Changes just the state. An error code stored beforehand by OnTaskExecuted stays and is what
  // the failed task shows.
  m_context->SetState(TRANS_STATUS_FAILED);
  return {};
}

// The qualified call bypasses virtual dispatch, so a subclass overriding Resume does not change
// what happens here.
std::error_code CTransURLDownloadHandler::SetRetrying() { return CTransURLDownloadHandler::Resume(); }

std::error_code CTransURLDownloadHandler::Pause() {
  std::shared_ptr<TransSchedulableTask> worker;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Taking the worker out of m_worker under the lock leaves the handler without one, and Stop
    // can then run with m_lock released.
    worker.swap(m_worker);
  }
  if (worker) worker->Stop();
  if (m_context) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_flag = false;
    // Set after Stop has returned. Clearing both errors keeps the stopped run from leaving a
    // failure on a paused task.
    m_context->SetState(TRANS_STATUS_PAUSED);
    m_error.clear();
    m_context->SetErrorCode(0);
  }
  return {};
}

std::error_code CTransURLDownloadHandler::Delete() {
  std::shared_ptr<TransSchedulableTask> worker;
  if (m_context) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    worker = m_worker;
    // The removed state is set before Cancel, so it is already in place while the worker winds
    // down. A completed task keeps its state.
    if (m_context->GetState() != TRANS_STATUS_COMPLETE) m_context->SetState(TRANS_STATUS_REMOVED);
  }
  if (worker) worker->Cancel();
  return {};
}

void CTransURLDownloadHandler::OnTaskExecuted(const std::shared_ptr<TransTaskScheduler>& scheduler,
                                              const std::shared_ptr<TransSchedulableTask>& task) {
  const std::optional<RunEnd> end = TakeRunEnd(scheduler, task);
  // Goes on only for a run that asks for a retry; for the others there is nothing to do here.
  if (!end || !end->retry) return;
  // The retry ends as a failure, which shows the run's error.
  m_context->SetErrorCode(end->error.value());
  SetRetrying();
  WaitBeforeRetry(task, end->delayMs);
}

// ---- TransURLDownloadTask ----

TransURLDownloadTask::TransURLDownloadTask(std::shared_ptr<TransTaskContext> context)
    : TransDownloadWorkerBase(std::move(context), TransWorkerTraits()) {
  RestrictReceiveThreadAffinity();
}

TransURLDownloadTask::~TransURLDownloadTask() = default;

std::error_code TransURLDownloadTask::Stop() {
  // The mark comes before the scheduler is stopped, so the IsStopped checks in the run can report
  // a cancel instead of the broken transfer's own error.
  std::shared_ptr<SyncHttpScheduleManager> scheduler = MarkStopped();
  // Nothing received is ever used again: no flush.
  if (scheduler) scheduler->Stop(false);
  EndStop();
  return {};
}

// Returns the descriptor the request writes to, or -1 with error set. The descriptor belongs to
// the partial file kept in m_partial, so it must not be used after that object is closed. For a
// target "/d/" and the announced name "report.pdf", the result is "/d/report.pdf", or
// "/d/report(1).pdf" if that name is taken.
int TransURLDownloadTask::OpenTempFile(const std::string& announcedName, std::wstring& tempPath,
                                       std::string& fileName, std::error_code& error) {
  if (!m_context || IsStopped()) {
    error = UrlStopped();
    return -1;
  }
  std::wstring local;
  {
    std::lock_guard<std::recursive_mutex> lock(m_contextLock);
    local = m_context->GetLocalPath();
  }
  std::wstring target;
  std::wstring name;
  if (EndsWithSeparator(local)) {
    // A folder: the announced name (one name, reduced by the request) made
    // free there, so that no file of the folder is replaced.
    target = MakeUniqueFilePath(local + Utf8ToWide(announcedName), name);
  } else {
    target = local;
    std::wstring folder;
    SplitFilePath(local, folder, name);
  }
  auto partial = std::make_unique<CTransPartialFile>();
  error = partial->Open(L"", target);
  if (error) {
    tempPath = target;
    return -1;
  }
  tempPath = partial->GetPath();
  fileName = WideToUtf8(name);
  const int fd = partial->GetFd();
  {
    std::lock_guard<std::recursive_mutex> lock(m_contextLock);
    // Replaces the folder by the full file path. MoveDownloadFile reads this value as its target,
    // so it has to be stored before the transfer ends.
    m_context->SetLocalPath(target);
    m_context->SetTaskName(fileName);
    m_context->SetTmpFilePath(tempPath);
  }
  std::lock_guard<std::recursive_mutex> lock(m_workerLock);
  m_partial = std::move(partial);
  return fd;
}

// Does nothing if there is no partial file, for example when the run failed before the opener was
// called. The swap makes sure that one caller alone disposes of the file.
void TransURLDownloadTask::ReleasePartial(bool remove) {
  std::unique_ptr<CTransPartialFile> partial;
  {
    std::lock_guard<std::recursive_mutex> lock(m_workerLock);
    partial.swap(m_partial);
  }
  if (!partial) return;
  // An empty file is deleted even after a plain failure, and the context then stops naming it. A
  // kept file stays named in the context.
  if (remove || partial->GetSize() == 0) {
    partial->Delete();
    std::lock_guard<std::recursive_mutex> lock(m_contextLock);
    m_context->SetTmpFilePath(L"");
  } else {
    partial->SyncAndClose();
  }
}

std::error_code TransURLDownloadTask::DownloadURLData(const std::string& url) {
  if (!m_context) return {};
  std::error_code error;
  if (!IsStopped()) {
    std::wstring target;
    {
      std::lock_guard<std::recursive_mutex> lock(m_contextLock);
      m_context->SetStartOffset(0);
      m_context->SetCompletedBytes(0);
      target = m_context->GetLocalPath();
    }
    auto request = std::make_shared<eRestAPI::OVDownloadURLData>(url, target);
    // shared_from_this requires the worker to be owned by a shared_ptr; a worker on the stack
    // would throw here.
    request->SetProgressObserver(shared_from_this());
    // Weak, because m_dataRequest holds the request: a strong pointer in the callback would make
    // the two keep each other alive.
    std::weak_ptr<TransWorkerBase> self = weak_from_this();
    request->SetTempFileOpener([self](const std::string& name, std::wstring& tempPath, std::string& fileName,
                                      std::error_code& openError) {
      auto worker = std::static_pointer_cast<TransURLDownloadTask>(self.lock());
      return worker ? worker->OpenTempFile(name, tempPath, fileName, openError) : -1;
    });
    auto scheduler = std::make_shared<SyncHttpScheduleManager>();
    request->SetHttpScheduleManager(scheduler);
    {
      std::lock_guard<std::recursive_mutex> lock(m_workerLock);
      // Published before the IsStopped check below. A stop made earlier is caught by that check,
      // and a later one can find the scheduler.
      m_scheduler = scheduler;
      m_bytesSeen = 0;
      m_dataRequest = request;
    }
    if (IsStopped()) {
      error = UrlStopped();
    } else {
      auto future = request->Execute();
      // A stop wins over whatever the request returned, so an aborted transfer is not reported as
      // a network failure.
      if (IsStopped()) {
        error = UrlStopped();
      } else {
        error = future->GetError();
        m_context->SetFullDownload(future->IsRangeUnsupported());
      }
    }
    std::lock_guard<std::recursive_mutex> lock(m_workerLock);
    if (m_scheduler == scheduler) m_scheduler.reset();
  } else {
    error = UrlStopped();
  }
  bool cancel = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_workerLock);
    cancel = m_cancel;
  }
  // A cancel deletes the file even if the body arrived whole. On success the file stays open in
  // m_partial for MoveDownloadFile.
  if (cancel || error) ReleasePartial(cancel);
  return error;
}

void TransURLDownloadTask::OnTransferProgress(const std::shared_ptr<eRestAPI::HttpRequestBase>&, int64_t done,
                                              int64_t, int32_t) {
  if (IsStopped() || !m_context) return;
  ReportProgress(done);
  std::shared_ptr<eRestAPI::OVDownloadURLData> request;
  {
    std::lock_guard<std::recursive_mutex> lock(m_workerLock);
    // The flag is never reset, so the content length is recorded once in a worker's life, at its
    // first progress call.
    if (m_firstProgress) return;
    m_firstProgress = true;
    request = m_dataRequest;
  }
  // The name and the paths came with the file's creation.
  if (request) {
    std::lock_guard<std::recursive_mutex> lock(m_contextLock);
    m_context->SetContentLength(request->GetContentLength());
  }
}

// Takes the partial file out of m_partial, so a later ReleasePartial finds nothing. If the move
// fails, the file is closed but not deleted, and the context still names it.
std::error_code TransURLDownloadTask::MoveDownloadFile() {
  if (!m_context) return {};
  std::wstring target;
  {
    std::lock_guard<std::recursive_mutex> lock(m_contextLock);
    if (IsStopped()) return UrlStopped();
    target = m_context->GetLocalPath();
  }
  std::unique_ptr<CTransPartialFile> partial;
  {
    std::lock_guard<std::recursive_mutex> lock(m_workerLock);
    partial.swap(m_partial);
  }
  if (!partial) return MakeTxErrorCode(ND_ERR_DOWNLOAD_FILE_ACCESS);
  std::wstring finalPath;
  const std::wstring temp = partial->GetPath();
  if (std::error_code error = partial->MoveInto(target, finalPath)) {
    LogError(L"移动下载文件\"%ls\"到\"%ls\"失败！ %ls\n", temp.c_str(), target.c_str(), ErrorCodeToString(error).c_str());
    partial->Close();
    return error;
  }
  std::lock_guard<std::recursive_mutex> lock(m_contextLock);
  // The path reported by the move is stored rather than the target, since the file may have landed
  // under another free name.
  m_context->SetLocalPath(finalPath);
  m_context->SetTmpFilePath(L"");
  return {};
}

void TransURLDownloadTask::GetProgress(TransProgressInfo& info) {
  // Worker lock first, then context lock, as in Run. Nesting them the other way round could
  // deadlock the two threads.
  std::lock_guard<std::recursive_mutex> workerLock(m_workerLock);
  uint64_t completed = 0;
  uint64_t total = 0;
  {
    std::lock_guard<std::recursive_mutex> contextLock(m_contextLock);
    // Without a request, before the transfer and after the run, the count comes from the context
    // and the speed stays 0.
    completed = m_dataRequest ? m_dataRequest->GetTransferredSize()
                              : static_cast<uint64_t>(m_context ? m_context->GetCompletedBytes() : 0);
    total = static_cast<uint64_t>(m_context ? m_context->GetContentLength() : 0);
  }
  int64_t speed = 0;
  if (m_dataRequest) {
    speed = MeterSpeed(completed, total);
    m_dataRequest->UpdateCurlInfo(static_cast<uint64_t>(speed));
  }
  info.completedBytes = completed;
  info.totalBytes = total;
  info.speed = static_cast<int32_t>(speed);
  m_bytesSeen = completed;
}

void TransURLDownloadTask::Run() {
  if (!m_context) return;
  if (m_context->IsUserDownload()) StartUpdater();
  std::error_code error;
  std::wstring local;
  std::string url;
  bool stopped = false;
  {
    std::lock_guard<std::recursive_mutex> workerLock(m_workerLock);
    std::lock_guard<std::recursive_mutex> contextLock(m_contextLock);
    stopped = IsStopped();
    local = m_context->GetLocalPath();
    url = m_context->GetDownloadURL();
  }
  if (!stopped && url.empty()) {
    // Nothing to fetch: the task fails rather than stay running for ever.
    error = MakeTxErrorCode(ND_ERR_GENERAL);
    LogError(L"文件下载%ls失败,没有下载地址\n", local.c_str());
  } else if (!stopped) {
    error = DownloadURLData(url);
    if (const wchar_t* stop = error ? StopText(error) : nullptr) {
      // A pause, a delete or the engine's stop is not a failure.
      LogInfo(L"文件下载%ls%ls\n", local.c_str(), stop);
    } else if (error) {
      LogError(L"文件下载%ls失败,%ls,url:%ls\n", local.c_str(), ErrorCodeToString(error).c_str(),
               LoggedUrl(url).c_str());
    } else {
      std::wstring temp;
      int64_t contentLength = 0;
      bool user = false;
      {
        std::lock_guard<std::recursive_mutex> lock(m_contextLock);
        stopped = IsStopped();
        temp = m_context->GetTmpFilePath();
        contentLength = m_context->GetContentLength();
        user = m_context->IsUserDownload();
      }
      if (!stopped) {
        // A user download with a Content-Length of 5000 and 4999 bytes on disk fails here. Other
        // downloads need only a file that is not empty.
        const uint64_t size = UrlFileSize(temp);
        // Without Content-Length the body counts as whole once its transfer
        // ended cleanly, which the request has just said.
        const bool sizeOk =
            size > 0 && (!user || contentLength == 0 || size == static_cast<uint64_t>(contentLength));
        if (!sizeOk) {
          error = MakeTxErrorCode(ND_ERR_FILE_MODIFIED);
          LogError(L"下载文件\"%ls\"大小不一致！ %ls\n", temp.c_str(), ErrorCodeToString(error).c_str());
          // DownloadURLData succeeded and left the partial file open, so it has to be released
          // here.
          ReleasePartial(false);
        } else {
          error = MoveDownloadFile();
          // A stop arriving during the move must not have its paused or removed state overwritten
          // by the completed one.
          if (!error && !IsStopped()) {
            m_context->SetState(TRANS_STATUS_COMPLETE);
            m_context->SetErrorCode(0);
          }
        }
      }
    }
  }

  // End of every run.
  StopUpdater();
  const wchar_t* stop = error ? StopText(error) : nullptr;
  EndRun(error, false);
  {
    std::lock_guard<std::recursive_mutex> lock(m_workerLock);
    // From here GetProgress falls back to the context's byte count.
    m_dataRequest.reset();
  }
  LogInfo(L"文件下载%ls结束,%ls\n", local.c_str(), stop ? stop : ErrorCodeToString(error).c_str());
}
