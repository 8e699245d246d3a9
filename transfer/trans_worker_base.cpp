/*
 * Carries one transfer run from its first progress report to its final task state, and lets the
 * handler act on how it ended. Progress goes from OnTransferProgress into the context's bytes and
 * on to the updater, if StartUpdater has made one. Cancel, Interrupt and Requeue record why the
 * run stops before they call Stop, and EndRun later turns that reason into the task's state and
 * the stored run error. TakeRunEnd reads that error for the retry decision, so EndRun has to come
 * first.
 */
#include "transfer/trans_worker_base.h"

#include <unistd.h>

#include "core/pathutil.h"
#include "core/strutil.h"
#include "folders/trans_report.h"
#include "transfer/trans_factory.h"
#include "transfer/trans_net_check.h"
#include "transfer/trans_progress_update.h"

// ---- TransWorkerBase ----

TransWorkerBase::TransWorkerBase(std::shared_ptr<TransTaskContext> context, const TransWorkerTraits& traits)
    : m_context(std::move(context)), m_traits(traits) {
  // Uses the member, as the parameter has been moved from by now. A speed left in the context by
  // an earlier run goes back to 0.
  if (m_context) m_context->SetSpeed(0);
  m_speedMeter.Reset(10);
}

TransWorkerBase::~TransWorkerBase() = default;

std::string TransWorkerBase::GetTaskID() {
  // The pointer itself needs no lock: m_context is const and set in the constructor.
  if (m_traits.gettersUnderWorkerLock) return m_context ? m_context->GetTaskID() : std::string();
  std::lock_guard<std::recursive_mutex> lock(m_contextLock);
  return m_context ? m_context->GetTaskID() : std::string();
}

std::shared_ptr<TransTaskContext> TransWorkerBase::GetTaskContext() {
  std::lock_guard<std::recursive_mutex> lock(m_traits.gettersUnderWorkerLock ? m_workerLock : m_contextLock);
  return m_context;
}

std::error_code TransWorkerBase::GetRunError() {
  std::lock_guard<std::recursive_mutex> lock(m_workerLock);
  return m_runError;
}

std::shared_ptr<RetOpBase> TransWorkerBase::GetResultExtra() {
  std::lock_guard<std::recursive_mutex> lock(m_workerLock);
  return m_resultExtra;
}

bool TransWorkerBase::IsStopped() { return m_stopped.load(); }

std::list<std::wstring> TransWorkerBase::GetAddressList() {
  std::lock_guard<std::recursive_mutex> lock(m_workerLock);
  return m_addressList;
}

void TransWorkerBase::AddAddress(const std::string& address) {
  if (address.empty() && !m_traits.keepEmptyAddresses) return;
  std::lock_guard<std::recursive_mutex> lock(m_workerLock);
  m_addressList.push_back(Utf8ToWide(address));
}

// shared_from_this needs a worker already owned by a shared_ptr, so this cannot run from a
// constructor. A call while an updater exists changes nothing; after StopUpdater it makes a new
// one.
void TransWorkerBase::StartUpdater() {
  std::lock_guard<std::recursive_mutex> lock(m_updaterLock);
  if (m_updater) return;
  m_updater = CTransTaskProUpdateManager::Create(shared_from_this());
  m_updater->Start();
}

void TransWorkerBase::StopUpdater() {
  std::shared_ptr<CTransTaskProUpdateManager> updater;
  {
    std::lock_guard<std::recursive_mutex> lock(m_updaterLock);
    if (m_traits.stopUpdaterUnderLock) {
      if (!m_updater) return;
      m_updater->Stop();
      m_updater.reset();
      return;
    }
    // Of two callers only one gets the updater; the other finds null and returns without waiting
    // for the first one's Stop. The notify methods can take the lock while Stop runs.
    updater.swap(m_updater);
  }
  if (updater) updater->Stop();
}

void TransWorkerBase::UpdaterNotifyState() {
  std::lock_guard<std::recursive_mutex> lock(m_updaterLock);
  if (m_updater) m_updater->NotifyStateChanged();
}

void TransWorkerBase::UpdaterRowWrite() {
  std::lock_guard<std::recursive_mutex> lock(m_updaterLock);
  if (m_updater) m_updater->RequestRowWrite();
}

// The context lock is released before the updater lock is taken, so this method does not nest the
// two. Without an updater the bytes still reach the context.
void TransWorkerBase::ReportProgress(int64_t done) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_contextLock);
    m_context->UpdateParentProgress(done);
    m_context->SetCompletedBytes(done);
  }
  std::lock_guard<std::recursive_mutex> lock(m_updaterLock);
  if (m_updater) m_updater->NotifyProgress();
}

void TransWorkerBase::OnTransferProgress(const std::shared_ptr<eRestAPI::HttpRequestBase>&, int64_t done, int64_t,
                                         int32_t) {
  if (IsStopped()) return;
  ReportProgress(done);
}

// Leaves m_bytesSeen as it is, so the caller has to move it on, or the same bytes are fed twice.
// With 100 bytes seen and a total of 1000, 150 completed feeds 50 to the meter and returns its
// speed, 100 returns the speed without feeding, and 80 returns 0.
int64_t TransWorkerBase::MeterSpeed(uint64_t completed, uint64_t total) {
  // Also true for a total of 0 with nothing seen yet.
  if (m_bytesSeen == total) return 0;
  if (completed > m_bytesSeen) {
    m_speedMeter.AddBytes(completed - m_bytesSeen);
    return static_cast<int64_t>(m_speedMeter.GetSpeed());
  }
  if (completed == m_bytesSeen) return static_cast<int64_t>(m_speedMeter.GetSpeed());
  return 0;
}

void TransWorkerBase::CancelNetworkWait() { CancelWait(); }

bool TransWorkerBase::StartWait() {
  if (IsStopped()) return false;
  std::shared_ptr<CTransInternetErrChkManager> checker = m_traits.uploadNetworkCheck
                                                             ? CTransFactory::GetInstance()->GetUploadErrChkManager()
                                                             : CTransFactory::GetInstance()->GetDownloadErrChkManager();
  if (!checker) return false;
  // The checker gets a copy of the addresses, so EndStop can clear the worker's list without
  // changing what is being probed.
  return checker->AddWaiter(shared_from_this(), std::make_shared<std::list<std::wstring>>(GetAddressList()));
}

void TransWorkerBase::WaitForNetwork() {
  // A task paused or deleted meanwhile stays so and does not wait.
  if (!m_context || !m_context->SetStateUnlessFinal(TRANS_STATUS_CHECK_NETWORK)) return;
  if (std::shared_ptr<ITransTaskManager> manager = CTransFactory::GetInstance()->GetTaskManager())
    manager->NotifyTaskStateChanged(m_context);
  Wait();
}

// The flag is set before Stop because the run may end as soon as Stop takes effect, and EndRun
// must find it by then. Otherwise the task would end up paused instead of removed.
std::error_code TransWorkerBase::Cancel() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_workerLock);
    m_cancel = true;
  }
  return Stop();
}

std::error_code TransWorkerBase::Interrupt() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_workerLock);
    m_interrupt = true;
  }
  return Stop();
}

// Leads to the same waiting state as Interrupt; the separate flag lets StopText name the reason.
std::error_code TransWorkerBase::Requeue() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_workerLock);
    m_requeue = true;
  }
  return Stop();
}

void TransWorkerBase::EndStop() {
  CancelWait();
  {
    std::lock_guard<std::recursive_mutex> lock(m_workerLock);
    m_addressList.clear();
  }
  StopUpdater();
}

// Cancel is tested first, as in EndRun, so a run both cancelled and requeued is logged as deleted.
// An interrupt has no text of its own and gets the paused or stopped one.
const wchar_t* TransWorkerBase::StopText(const std::error_code& error) {
  if (!IsStopped() && error.value() != ND_ERR_CANCELLED) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(m_workerLock);
  if (m_cancel) return L"已删除";
  if (m_requeue) return L"已重新排队";
  if (m_context && m_context->GetState() == TRANS_STATUS_PAUSED) return L"已暂停";
  return L"已停止";
}

// A finished run keeps its error and state even when a stop came in late. The run's error is
// stored either way, under the lock that GetRunError takes.
void TransWorkerBase::EndRun(std::error_code& error, bool finished) {
  std::lock_guard<std::recursive_mutex> lock(m_workerLock);
  if (!finished && (m_cancel || IsStopped())) {
    error = MakeTxErrorCode(ND_ERR_CANCELLED);
    int32_t next = -1;
    // A task already complete keeps its state: next stays -1 and only the error code is written.
    // Otherwise a cancel beats an interrupt or requeue, and a plain stop counts as a pause. So a
    // pause stores the cancelled code with PAUSED, while an interrupt clears the error first and
    // stores 0 with WAITING.
    if (m_context->GetState() != TRANS_STATUS_COMPLETE) {
      if (m_cancel) {
        next = TRANS_STATUS_REMOVED;
      } else if (m_interrupt || m_requeue) {
        next = TRANS_STATUS_WAITING;
        error.clear();
      } else {
        next = TRANS_STATUS_PAUSED;
      }
    }
    // The code before the state, as for a failure.
    m_context->SetErrorCode(error.value());
    if (next != -1) m_context->SetState(next);
  }
  m_runError = error;
}

// ---- TransDownloadWorkerBase ----

std::error_code TransDownloadWorkerBase::Cancel() {
  // The stop comes before the unlink. Neither result is passed on, so a missing partial file does
  // not make the cancel fail.
  TransWorkerBase::Cancel();
  DeleteTempFile();
  return {};
}

bool TransDownloadWorkerBase::DeleteTempFile() {
  if (!m_context) return false;
  std::wstring path;
  {
    // Only the path is read under the lock; the unlink runs after it is released, so disk access
    // does not hold up the run's steps.
    std::lock_guard<std::recursive_mutex> lock(m_contextLock);
    path = m_context->GetTmpFilePath();
  }
  return !path.empty() && ::unlink(ToFsPath(path).c_str()) == 0;
}

// ---- CTransWorkerHandler ----

std::error_code CTransWorkerHandler::ResumeFileTask(bool markResumed) {
  if (!m_context) return std::error_code(-1, std::generic_category());
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const int32_t state = m_context->GetState();
    // Any other state stays, so resuming a running task does not send it back to waiting. The
    // resume flag and the database action below apply regardless.
    if (state == TRANS_STATUS_PAUSED || state == TRANS_STATUS_FAILED) {
      m_error.clear();
      m_context->SetState(TRANS_STATUS_WAITING);
      m_context->SetRetryCount(0);
      m_context->SetErrorCode(0);
    }
    if (markResumed) m_context->SetResumeFlag(1);
  }
  PostTaskDBActions(TRANS_DB_RESUME);
  return {};
}

// Unlike ResumeFileTask, this leaves the retry count alone.
std::error_code CTransWorkerHandler::RetryFileTask(bool markResumed) {
  if (!m_context) return std::error_code(-1, std::generic_category());
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // In one step: a run that completes meanwhile keeps its end.
    if (m_context->SetStateUnlessFinal(TRANS_STATUS_RETRYING)) {
      m_error.clear();
      m_context->SetErrorCode(0);
    }
    if (markResumed) m_context->SetResumeFlag(1);
  }
  PostTaskDBActions(TRANS_DB_RESUME);
  return {};
}

std::optional<CTransWorkerHandler::RunEnd> CTransWorkerHandler::TakeRunEnd(
    const std::shared_ptr<TransTaskScheduler>& scheduler, const std::shared_ptr<TransSchedulableTask>& task) {
  if (!m_context || !scheduler || !task) return std::nullopt;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // If the handler has since made another worker, a late end of the old one must not clear it.
    if (!m_worker || m_worker != task) return std::nullopt;
  }
  RunEnd end;
  end.error = task->GetRunError();
  end.retry = CheckTaskRetry({m_context, end.error, task}, end.delayMs);
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_worker.reset();
  }
  return end;
}

void CTransWorkerHandler::WaitBeforeRetry(const std::shared_ptr<TransSchedulableTask>& task, uint32_t delayMs) {
  // Without a delay the state change is not announced here either.
  if (delayMs == 0) return;
  NotifyStateChanged(m_context);
  WaitRetryDelay(task, delayMs);
}

void CTransWorkerHandler::SendRunErrorReport(const char* actionKey, const std::string& fileId,
                                             const std::shared_ptr<RetOpBase>& extra, const std::error_code& error) {
  auto report = std::make_shared<FileTransferReportStruct>();
  report->actionKey = actionKey;
  report->actionTime = ReportActionTime();
  report->fileId = fileId;
  // The reverse of the finished-transfer report's rule.
  report->type.assign(1, m_context->GetShareFolderID().empty() ? '2' : '1');
  // Without an answer the status and server code stay unset, and only the run's own error code
  // tells what happened.
  if (extra) {
    report->statusCode = std::to_string(extra->GetHttpStatus());
    report->serverErrorCode = extra->GetText();
  }
  report->errorCode = std::to_string(error.value());
  report->networkAccessMode = "LAN";
  CFileTransferReportManager::Get().AddUserAction(report);
}
