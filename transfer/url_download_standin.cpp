/*
 * Runs one download from start to finish and reports the outcome through the task context and a
 * stored run error. Run calls Download, which performs the request and renames the temporary file
 * onto the target, then Run settles the final state or error. Stop and Cancel may arrive from
 * another thread meanwhile; they set atomic flags and reach the active transfer through the
 * scheduler pointer shared under m_lock.
 */
#include "transfer/url_download_standin.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "api/url_download.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "core/strutil.h"
#include "net/error.h"
#include "net/http_scheduler.h"
#include "net/session_manager.h"
#include "transfer/trans_task_context.h"

std::shared_ptr<TransSchedulableTask> NewURLDownloadWorker(std::shared_ptr<TransTaskContext> context) {
  return std::make_shared<TransThinURLDownloadTask>(std::move(context));
}

TransThinURLDownloadTask::TransThinURLDownloadTask(std::shared_ptr<TransTaskContext> context)
    : m_context(std::move(context)) {}

TransThinURLDownloadTask::~TransThinURLDownloadTask() = default;

std::string TransThinURLDownloadTask::GetTaskID() { return m_context ? m_context->GetTaskID() : std::string(); }

void TransThinURLDownloadTask::GetProgress(TransProgressInfo& info) {
  info.completedBytes = m_received.load();
  // A negative length is clamped first, since casting -1 straight to uint64_t would report
  // 18446744073709551615 bytes.
  info.totalBytes = m_context ? static_cast<uint64_t>(std::max<int64_t>(0, m_context->GetContentLength())) : 0;
  info.speed = 0;
}

std::error_code TransThinURLDownloadTask::GetRunError() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_runError;
}

std::error_code TransThinURLDownloadTask::Stop() {
  std::shared_ptr<SyncHttpScheduleManager> scheduler;
  {
    // Setting the flag and copying the pointer under one lock pairs with the check in Download: a
    // stop is either seen there before the request starts, or finds the scheduler here.
    std::lock_guard<std::mutex> lock(m_lock);
    m_stopped = true;
    scheduler = m_scheduler;
  }
  if (scheduler) scheduler->Stop(true);
  return {};
}

std::error_code TransThinURLDownloadTask::Cancel() {
  // Set before Stop, so a Run that sees the stop caused by this call also sees the cancel and
  // removes the partial file.
  m_cancel = true;
  return Stop();
}

void TransThinURLDownloadTask::Run() {
  if (!m_context) return;
  std::error_code error = Download();
  if (m_stopped) error = MakeTxErrorCode(ND_ERR_CANCELLED);
  const std::wstring temp = m_context->GetTmpFilePath();
  if (m_cancel) {
    std::error_code ignored;
    if (!temp.empty()) std::filesystem::remove(ToFsPath(temp), ignored);
    // A download that had already completed keeps its state despite a late cancel.
    if (m_context->GetState() != TRANS_STATUS_COMPLETE) m_context->SetState(TRANS_STATUS_REMOVED);
  } else if (error) {
    m_context->SetErrorCode(error.value());
  }
  std::lock_guard<std::mutex> lock(m_lock);
  m_runError = error;
}

std::error_code TransThinURLDownloadTask::Download() {
  const std::string url = m_context->GetDownloadURL();
  const std::wstring target = m_context->GetLocalPath();
  if (url.empty() || target.empty()) return MakeTxErrorCode(10017);
  auto request = std::make_shared<eRestAPI::OVDownloadURLData>(url, target);
  request->SetSession(eRestAPI::SessionManager::Get()->GetSession());
  auto scheduler = std::make_shared<SyncHttpScheduleManager>();
  request->SetHttpScheduleManager(scheduler);
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_stopped) return MakeTxErrorCode(ND_ERR_CANCELLED);
    m_scheduler = scheduler;
  }
  auto future = request->Execute();
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_scheduler.reset();
  }
  const int fd = request->GetFileHandle();
  if (fd >= 0) ::close(fd);
  const std::wstring temp = request->GetTempFilePath();
  // Recorded before the error checks, so that Run can find and delete the partial file even after
  // a failed transfer.
  if (!temp.empty()) m_context->SetTmpFilePath(temp);
  m_received = request->GetTransferredSize();
  m_context->SetFullDownload(future->IsRangeUnsupported());
  if (std::error_code error = future->GetError()) return error;
  // A stop that lands after the transfer succeeded still keeps the file from being moved into
  // place.
  if (m_stopped) return MakeTxErrorCode(ND_ERR_CANCELLED);
  if (temp.empty()) return MakeTxErrorCode(10000);
  if (std::rename(ToFsPath(temp).c_str(), ToFsPath(target).c_str()) != 0) {
    // Saved at once, because logging may overwrite errno.
    const int err = errno;
    LogError(L"move of the download \"%ls\" to \"%ls\" failed: %d\n", temp.c_str(), target.c_str(), err);
    return std::error_code(Win32ErrorToErrorValue(ErrnoToWin32Error(err), 10000), GetFssyncErrCategory());
  }
  m_context->SetCompletedBytes(static_cast<int64_t>(m_received.load()));
  m_context->SetState(TRANS_STATUS_COMPLETE);
  m_context->SetErrorCode(0);
  return {};
}
