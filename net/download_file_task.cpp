/*
 * Downloads one URL into a temporary file and renames it onto the target path once the request has
 * succeeded. The task runs by events: starting it posts a download event, which opens the file and
 * schedules a request whose delegate writes the body. When the request ends, the delegate posts a
 * finished event back, and the task then renames the file, arranges a delayed retry or tells its
 * caller. Fields shared between threads are guarded by one recursive mutex, which is released
 * before a scheduler is stopped or the caller is notified.
 */
#include "net/download_file_task.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "core/delay_timer.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "core/task_runner.h"
#include "net/error.h"
#include "net/http_scheduler.h"

namespace {
std::error_code Cancelled() { return std::error_code(ND_ERR_CANCELLED, std::generic_category()); }
}  // namespace

// ---- DownloadFilePackageDelegate ----

DownloadFilePackageDelegate::DownloadFilePackageDelegate(std::shared_ptr<CReactorTask> task, int file)
    : file_(file), task_(std::move(task)) {
  if (file_ >= 0) ::lseek(file_, 0, SEEK_END);
}

// Keeps an error that is already set. A rejected status or a failed write makes the body callback
// return 0, which ends the transfer with a generic transport error, and that must not hide the
// real cause.
void DownloadFilePackageDelegate::DidFail(const HttpRequestHandlePtr&, const HttpResult& failure) {
  if (!error_) error_ = MapCurlErrorCode(failure.error);
  Finish();
}

void DownloadFilePackageDelegate::ReceiveResponse(const HttpRequestHandlePtr&,
                                                  const std::shared_ptr<HttpResponse>& response) {
  response_ = response;
  int32_t status = response->GetStatusCode();
  // Accepts 100 and 200 to 310 inclusive. A 404 falls through and becomes
  // ND_ERR_UNEXPECTED_STATUS, while 500 gets its own code.
  if (status == 100 || (status >= 200 && status <= 310)) return;
  error_ = MakeServerErrorCode(status == 500 ? ND_ERR_INTERNAL : ND_ERR_UNEXPECTED_STATUS);
}

int64_t DownloadFilePackageDelegate::DidReceiveEntityContent(const HttpRequestHandlePtr&,
                                                             const std::shared_ptr<HttpEntityContent>& entity) {
  // Taking no bytes of a rejected response keeps an error page out of the file and aborts the
  // transfer.
  if (error_) return 0;
  int64_t written = 0;
  char buffer[65536];
  for (;;) {
    size_t n = entity->Read(buffer, sizeof buffer);
    if (n == 0) break;
    size_t off = 0;
    // write may take only part of the buffer: with n = 65536 and w = 4096, the next pass writes
    // the remaining 61440 bytes from offset 4096. An interrupted call is simply repeated.
    while (off < n) {
      ssize_t w = ::write(file_, buffer + off, n - off);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        // A write that returns 0 sets no errno, so it is reported as a full disk.
        error_ = MakeTxErrorCode(ErrnoToErrorValue(w < 0 ? errno : ENOSPC, ND_ERR_GENERAL));
        return 0;
      }
      off += static_cast<size_t>(w);
    }
    written += static_cast<int64_t>(n);
  }
  return written;
}

void DownloadFilePackageDelegate::DidFinishLoading(const HttpRequestHandlePtr&, const HttpResult&) { Finish(); }

void DownloadFilePackageDelegate::Finish() {
  // Dropping task_ makes a second call do nothing, so the finished event is posted once. It also
  // breaks the ownership cycle, as the task holds this delegate and the delegate holds the task.
  if (!task_) return;
  task_->PostEvent(0, CDownLoadFileTask::kEventFinished);
  task_.reset();
}

// ---- CDownLoadFileTask ----

std::shared_ptr<CReactorTask> CDownLoadFileTask::New() {
  std::shared_ptr<CDownLoadFileTask> task(new CDownLoadFileTask());
  task->SetRunnerPool(GetTaskRunnerPoolTable().GetPool(0));
  return task;
}

CDownLoadFileTask::CDownLoadFileTask() = default;

CDownLoadFileTask::~CDownLoadFileTask() {
  std::shared_ptr<AsyncHttpScheduleManager> scheduler;
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    url_.clear();
    target_path_.clear();
    temp_path_.clear();
    scheduler = std::move(scheduler_);
    CloseTempFile();
  }
  if (scheduler) scheduler->Stop();
}

// Returns once the download event is posted; the outcome arrives later through the delegate. That
// pointer is kept raw, so it must stay valid until the task can no longer notify it. retryCount
// excludes the first attempt: 2 allows up to three attempts.
std::error_code CDownLoadFileTask::Start(const std::string& url, const std::wstring& targetPath,
                                         IDownLoadFileDelegate* delegate, uint32_t retryCount,
                                         uint32_t retryDelayMs) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    stopped_ = false;
    url_ = url;
    target_path_ = targetPath;
    retry_limit_ = retryCount;
    retry_delay_ms_ = retryDelayMs;
    retries_done_ = 0;
    if (!scheduler_) {
      scheduler_ = std::make_shared<AsyncHttpScheduleManager>();
      scheduler_->Start();
    }
    caller_ = delegate;
  }
  return PostEvent(kEventDownload, 0);
}

void CDownLoadFileTask::Stop() {
  std::shared_ptr<AsyncHttpScheduleManager> scheduler;
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    // Set before the scheduler stops, so that a finished event posted by the ending request is
    // ignored in Run and starts no retry.
    stopped_ = true;
    scheduler = scheduler_;
  }
  // Outside the lock: the worker may be posting to this task right now.
  if (scheduler) scheduler->Stop();
  CReactorTask::Stop();
}

std::error_code CDownLoadFileTask::GetLastError() {
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  return last_error_;
}

// Read when a request is built, so a change affects the next attempt and not the one in flight.
void CDownLoadFileTask::SetInactivityTimeout(int32_t ms) {
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  inactivity_ms_ = ms;
}

// Leaves scheduler_ null; a download event handled after that ends as cancelled unless Start has
// created a new scheduler.
std::shared_ptr<AsyncHttpScheduleManager> CDownLoadFileTask::TakeScheduler() {
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  return std::move(scheduler_);
}

void CDownLoadFileTask::CloseTempFile() {
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  if (file_ >= 0) ::close(file_);
  file_ = -1;
}

bool CDownLoadFileTask::IsStoppedFlag() {
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  return stopped_;
}

std::error_code CDownLoadFileTask::Run(std::uint64_t events) {
  uint32_t low = LowEvents(events);
  uint32_t high = HighEvents(events);
  std::error_code result;
  if (low & kEventDownload) {
    // No error here means only that the request was scheduled. The real outcome comes with
    // kEventFinished.
    result = ProcessDownLoadFile();
    if (result) AttemptFailed(result);
  } else if (low & kStopEvent) {
    std::shared_ptr<AsyncHttpScheduleManager> scheduler;
    {
      std::lock_guard<std::recursive_mutex> lock(m_taskLock);
      url_.clear();
      target_path_.clear();
      temp_path_.clear();
      scheduler = std::move(scheduler_);
      delegate_.reset();
      CloseTempFile();
    }
    if (scheduler) scheduler->Stop();
    result = Cancelled();
  } else if ((high & kEventRetry) && !IsStoppedFlag()) {
    result = ResumDownLoadFile();
    if (result) AttemptFailed(result);
  } else if ((high & kEventFinished) && !IsStoppedFlag()) {
    OnFinished();
    result = GetLastError();
  }
  if (IsStoppedFlag()) result = Cancelled();
  SetResult(result);
  return result;
}

std::error_code CDownLoadFileTask::ProcessDownLoadFile() {
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  if (target_path_.empty()) return MakeTxErrorCode(ND_ERR_PATH_NOT_EXISTS);
  if (url_.empty()) return MakeTxErrorCode(10014);
  // The temporary file sits beside the target, for example "a.xml.tmp" for "a.xml", so the final
  // rename stays within one directory.
  temp_path_ = target_path_ + L".tmp";
  CloseTempFile();
  // O_TRUNC makes each attempt begin with an empty file; bytes from a failed attempt are not
  // reused.
  int fd = ::open(ToFsPath(temp_path_).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    int err = errno;
    LogError(L"CDownLoadFileTask::ProcessDownLoadFile 无法创建临时配置文件 '%ls'！ WinLastErr:%d\n", temp_path_.c_str(),
             err);
    return MakeTxErrorCode(ND_ERR_DOWNLOAD_FILE_ACCESS);
  }
  file_ = fd;
  if (!scheduler_) return Cancelled();
  auto request = std::make_shared<HttpRequest>(HttpRequest::GET, 0, 0, HttpRequest::kDefaultBufferSize);
  request->SetUrl(url_);
  auto handle = scheduler_->CreateRequestHandle(request);
  SetHttpParams(handle->GetParams(), std::make_shared<ConnectionParams>(60000, inactivity_ms_));
  // The delegate borrows the descriptor; the task owns it and closes it in CloseTempFile.
  delegate_ = std::make_shared<DownloadFilePackageDelegate>(shared_from_this(), file_);
  handle->SetDelegate(delegate_);
  delegate_->SetHandle(handle);
  return scheduler_->Schedule(handle);
}

std::error_code CDownLoadFileTask::ResumDownLoadFile() {
  std::shared_ptr<AsyncHttpScheduleManager> old;
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    old = std::move(scheduler_);
    delegate_.reset();
  }
  if (old) old->Stop();
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    // Checked again because Stop may have run while the lock was released; a new scheduler created
    // then would escape that Stop.
    if (stopped_) return Cancelled();
    scheduler_ = std::make_shared<AsyncHttpScheduleManager>();
    scheduler_->Start();
  }
  return ProcessDownLoadFile();
}

void CDownLoadFileTask::OnFinished() {
  std::error_code error;
  std::wstring temp, target;
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    if (delegate_) error = delegate_->GetError();
    delegate_.reset();
    CloseTempFile();
    temp = temp_path_;
    target = target_path_;
  }
  // Comes before the failure paths below, since AttemptFailed may schedule a new retry timer for
  // this same task.
  CDelayTaskTimer::Get().Cancel(shared_from_this());

  if (!error) {
    std::error_code ec;
    // On POSIX this replaces an existing target in one step, so readers see either the old file or
    // the complete new one.
    std::filesystem::rename(ToFsPath(temp), ToFsPath(target), ec);
    if (!ec) {
      {
        std::lock_guard<std::recursive_mutex> lock(m_taskLock);
        last_error_ = {};
      }
      LogInfo(L"CDownLoadFileTask::Run 下载文件:\"%ls\"成功\n", target.c_str());
      NotifyCaller();
      return;
    }
    LogError(L"CDownLoadFileTask::Run MoveFileEx 无法移动文件 '%ls' 到 '%ls'！ WinLastErr:%d\n", temp.c_str(),
             target.c_str(), ec.value());
    AttemptFailed(std::error_code(ec.value(), std::generic_category()));
    return;
  }
  AttemptFailed(error);
}

// Records the error, then retries or gives up. With retry_limit_ 2, the first two failures raise
// retries_done_ to 1 and 2 and schedule a retry; the third notifies the caller. A stopped task
// does neither.
void CDownLoadFileTask::AttemptFailed(const std::error_code& error) {
  bool retry = false;
  uint32_t delay = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    last_error_ = error;
    // A missing URL or target will not appear by waiting.
    bool permanent = error == MakeTxErrorCode(ND_ERR_PATH_NOT_EXISTS) || error == MakeTxErrorCode(10014);
    if (!stopped_ && !permanent && retries_done_ < retry_limit_) {
      ++retries_done_;
      retry = true;
      delay = retry_delay_ms_;
    }
  }
  if (retry) {
    LogError(L"CDownLoadFileTask::Run 下载文件失败 %ls, 重新尝试下载\n", ErrorCodeToString(error).c_str());
    CDelayTaskTimer::Get().Schedule(shared_from_this(), delay, 0, kEventRetry);
    return;
  }
  LogError(L"CDownLoadFileTask::Run 下载文件失败 %ls\n", ErrorCodeToString(error).c_str());
  if (!IsStoppedFlag()) NotifyCaller();
}

// The callback carries no result, so last_error_ is set beforehand for the caller to read through
// GetLastError. It runs without the lock, so a slow callback does not block other threads using
// the task.
void CDownLoadFileTask::NotifyCaller() {
  IDownLoadFileDelegate* caller;
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    caller = caller_;
  }
  if (caller) caller->DidDownLoadFinished();
}
