/*
 * Carries what task handlers share: answering queries from the task's context, holding the worker
 * of the current run, posting database actions, and deciding whether a failed run is repeated.
 * Progress comes from the worker while there is one and from the context otherwise. The worker and
 * the queue position are guarded by one recursive lock, which is released before a worker is asked
 * for anything. CheckTaskRetry classifies an error through the TransRetryPolicy tables, may wait
 * for the network, and then either takes one retry on the context's counter or marks the task
 * failed.
 */
#include "transfer/trans_task_handler.h"

#include <cstdio>
#include <filesystem>
#include <set>

#include "core/pathutil.h"
#include "core/xmlconfig.h"
#include "net/error.h"
#include "net/request_records.h"
#include "platform/msgloop.h"
#include "transfer/db_write_actions.h"
#include "transfer/trans_block_length.h"
#include "transfer/trans_factory.h"

CTransTaskHandler::CTransTaskHandler(std::shared_ptr<TransTaskContext> context) : m_context(std::move(context)) {
  if (m_context) {
    // The context keeps only the number, so a restored error carries the generic category; code
    // that looks at it can rely on the value, not on the category.
    m_error = std::error_code(m_context->GetErrorCode(), std::generic_category());
    if (m_context->GetState() != TRANS_STATUS_FAILED) m_error.clear();
  }
}

CTransTaskHandler::~CTransTaskHandler() = default;

std::string CTransTaskHandler::GetTaskID() { return m_context ? m_context->GetTaskID() : std::string(); }

std::string CTransTaskHandler::GetExtraText() { return std::string(); }

int32_t CTransTaskHandler::GetState() { return m_context ? m_context->GetState() : -1; }

std::string CTransTaskHandler::GetTaskName() { return m_context ? m_context->GetTaskName() : std::string(); }

int32_t CTransTaskHandler::GetTaskType() { return m_context ? m_context->GetTaskType() : -1; }

std::wstring CTransTaskHandler::GetLocalPath() { return m_context ? m_context->GetLocalPath() : std::wstring(); }

int32_t CTransTaskHandler::GetCompleteTime(SYSTEMTIME& time) {
  if (!m_context) return -1;
  m_context->GetCompleteTime(time);
  return 0;
}

int32_t CTransTaskHandler::GetProgress(TransProgressInfo& info) {
  // GetWorker copies the pointer under the lock, so the worker stays alive for this call even if a
  // pause lets go of it meanwhile.
  std::shared_ptr<TransSchedulableTask> worker = GetWorker();
  if (worker) {
    worker->GetProgress(info);
    return 0;
  }
  if (!m_context) return -1;
  info.completedBytes = static_cast<uint64_t>(m_context->GetCompletedBytes());
  info.totalBytes = static_cast<uint64_t>(m_context->GetContentLength());
  // Without a worker nothing is moving, so the stored byte counts are given with speed zero.
  info.speed = 0;
  return 0;
}

bool CTransTaskHandler::IsWaiting() { return GetState() == TRANS_STATUS_WAITING; }
bool CTransTaskHandler::IsRemoved() { return GetState() == TRANS_STATUS_REMOVED; }
bool CTransTaskHandler::IsFinished() { return GetState() == TRANS_STATUS_COMPLETE; }
bool CTransTaskHandler::IsReadingFile() { return GetState() == TRANS_STATUS_READING_FILE; }
bool CTransTaskHandler::IsFolderTask() { return m_context && m_context->IsFolderTask(); }

bool CTransTaskHandler::IsReadyToRun() {
  const int32_t state = GetState();
  return state == TRANS_STATUS_WAITING || state == TRANS_STATUS_RETRYING;
}

std::error_code CTransTaskHandler::RestartFile(std::shared_ptr<TransTaskContext>) { return {}; }

std::error_code CTransTaskHandler::SuspendForNetwork() { return {}; }

void CTransTaskHandler::SetQueuePosition(TransHandlerQueue::iterator position) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_queuePosition = position;
}

// The lock guards the stored position, not the list, so the caller must keep others off the queue.
// The position has to belong to this very queue, and the caller needs its own reference to the
// handler, since the erase drops the one the queue held.
bool CTransTaskHandler::RemoveFromQueue(TransHandlerQueue& queue) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (queue.empty() || !m_queuePosition) return false;
  queue.erase(*m_queuePosition);
  // An erased list iterator must not be used again; clearing it makes a second call return false.
  m_queuePosition.reset();
  return true;
}

void CTransTaskHandler::SetBatchSize(int32_t size) { m_batchSize = size; }

int32_t CTransTaskHandler::GetBatchSize() { return m_batchSize; }

std::shared_ptr<ITransTaskManager> CTransTaskHandler::GetTaskManager() {
  return CTransFactory::GetInstance()->GetTaskManager();
}

void CTransTaskHandler::NotifyStateChanged(std::shared_ptr<TransTaskContext> context) {
  if (std::shared_ptr<ITransTaskManager> manager = GetTaskManager()) manager->NotifyTaskStateChanged(context);
}

void CTransTaskHandler::WaitRetryDelay(const std::shared_ptr<TransSchedulableTask>& worker, uint32_t delayMs) {
  // Only whole seconds count: 90000 gives 90 steps, 1500 gives one, and anything under 1000
  // returns at once. The checks come before each sleep, so a stop or pause is noticed after at
  // most one step, but one that lands in the last step is left for the caller to find.
  for (uint32_t i = 0; i < delayMs / 1000; ++i) {
    if (worker && worker->IsStopped()) return;
    const int32_t state = GetState();
    if (state == TRANS_STATUS_PAUSED || state == TRANS_STATUS_REMOVED) return;
    plat::SleepTicks(1000);
  }
}

void CTransTaskHandler::ReleaseWorker(const std::shared_ptr<TransSchedulableTask>& worker) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // Compared by identity: a late release of an earlier worker must not detach the one that has
  // since taken its place, nor put its task back to waiting.
  if (!worker || worker != m_worker) return;
  m_worker.reset();
  if (m_context) m_context->SetStateUnlessFinal(TRANS_STATUS_WAITING);
}

std::error_code CTransTaskHandler::PauseFileTask() {
  std::shared_ptr<TransSchedulableTask> worker;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Swapping under the lock hands the worker to exactly one caller; a second pause finds none
    // and stops nothing.
    worker.swap(m_worker);
    if (m_context) {
      m_flag = false;
      // The state comes before the stop, so that the end of the stopped run
      // (which may park the task for the network) has the last word.
      if (m_context->GetState() != TRANS_STATUS_COMPLETE) m_context->SetState(TRANS_STATUS_PAUSED);
      // The error is cleared in both places, the handler and the context, so that a paused task no
      // longer shows the failure of an earlier run. This happens for a completed task too.
      m_error.clear();
      m_context->SetErrorCode(0);
    }
  }
  // Never under the handler's lock: the run's end takes it.
  if (worker) worker->Stop();
  PostTaskDBActions(TRANS_DB_PAUSE);
  return {};
}

std::error_code CTransTaskHandler::GetErrorCode() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_error;
}

void CTransTaskHandler::SetRetryLimit(int32_t limit) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_retryLimit = limit;
  m_retryCounter = 0;
}

std::shared_ptr<TransSchedulableTask> CTransTaskHandler::GetWorker() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_worker;
}

// ---- database posting ----

void CTransTaskHandler::PostTaskDBActions(int32_t mode) {
  if (!m_context) return;
  // URL downloads and log archives never have a row.
  const int32_t type = m_context->GetTaskType();
  if (type == TRANS_TASK_URL_DOWNLOAD || type == TRANS_TASK_LOG_UPLOAD) return;
  std::shared_ptr<TransDBActionMan> queue = TransWriteQueue();
  if (!queue) return;
  DBActionList actions;
  switch (mode) {
    case TRANS_DB_RESUME:
    case TRANS_DB_PAUSE:
    case TRANS_DB_RUN_END:
      // The three modes differ only in when they are posted; each one writes the same row from the
      // context.
      actions.push_back(std::make_shared<CFileUPdateDBAction>(m_context));
      break;
    case TRANS_DB_DELETE:
      actions.push_back(std::make_shared<CMasterDeleteDBAction>(m_context));
      break;
    default:
      break;
  }
  queue->AddActions(actions);
}

void CTransTaskHandler::PostFolderUpdate() {
  if (!m_context) return;
  if (std::shared_ptr<TransDBActionMan> queue = TransWriteQueue())
    queue->AddAction(std::make_shared<CFolderUpdateDBAction>(m_context));
}

void CTransTaskHandler::PostResumeFolderError() {
  if (!m_context) return;
  // The count in memory goes to zero before the action is built, and does so even when there is no
  // write queue.
  m_context->SetErrorCount(0);
  if (std::shared_ptr<TransDBActionMan> queue = TransWriteQueue())
    queue->AddAction(std::make_shared<CResumeFolderErrorDBAction>(m_context));
}

void CTransTaskHandler::PostMasterDelete() {
  if (!m_context) return;
  if (std::shared_ptr<TransDBActionMan> queue = TransWriteQueue())
    queue->AddActions(DBActionList{std::make_shared<CMasterDeleteDBAction>(m_context)});
}

void CTransTaskHandler::PostFolderFileError(const std::shared_ptr<TransTaskContext>& file) {
  if (!m_context || !file) return;
  if (std::shared_ptr<TransDBActionMan> queue = TransWriteQueue())
    queue->AddAction(std::make_shared<CFolderFileErrorDBAction>(m_context, file));
}

void CTransTaskHandler::PostFolderFileFinish(const std::shared_ptr<TransTaskContext>& file) {
  if (!m_context || !file) return;
  std::shared_ptr<TransDBActionMan> queue = TransWriteQueue();
  if (!queue) return;
  DBActionList actions{std::make_shared<CFolderFileFinishDBAction>(m_context, file)};
  // The folder's own state decides this, so a caller that finishes the last file must set the
  // folder complete before calling. The finish action stands ahead of the sub-table's removal, and
  // both go to the queue in one call.
  if (m_context->GetState() == TRANS_STATUS_COMPLETE) actions.push_back(std::make_shared<CDelSubTableDBAction>(m_context));
  queue->AddActions(actions);
}

std::string ReportActionTime() {
  const SYSTEMTIME now = LocalSystemTime();
  char text[64];
  // Fields are padded with zeros, so month 3 prints as 03 and the texts sort in order of time.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", now.wYear, now.wMonth, now.wDay, now.wHour,
                now.wMinute, now.wSecond);
  return text;
}

// ---- retry policy ----

namespace TransRetryPolicy {

namespace {

// Values no retry can mend, whatever their category.
const std::set<int32_t>& NotRetryable() {
  static const std::set<int32_t> values = {
      10002, 10003, 10011, 10013, 10014, 10016, 10018,  // local: not found, denied, disk full, ...
      10028,                                            // a program or account file that cannot be read
      20012,
      50000,                    // InvalidArgument
      50003, 50004, 50005,      // FileAlreadyExists, FileTooLarge, InsufficientStorageSpace
      50007, 50008,             // InvalidSessionKey, InvalidSignature
      50010,                    // UploadFileNotFound; also a missing local file
      50012,                    // InvalidParentFolder
      50021, 50022, 50023, 50024,  // the download file is gone or the request is wrong
      50029, 50030,             // information-security checks
      50039,                    // CorpUserNotBelongCorp
      60000,                    // stopped
      60001, 60002,             // local read or write failure, out of memory
      60004,
  };
  return values;
}

bool IsNetworkValue(int32_t value) {
  // Both ranges include their ends, and 60004 is left out on purpose of the first one, as it
  // stands in NotRetryable. No value here is in that set, so a network failure is retryable in
  // each category except HTTP.
  return value == 11000 || value == 51000 || value == 51001 || value == 60003 || (value >= 60005 && value <= 60009) ||
         (value >= 61000 && value <= 61006);
}

struct LimitRule {
  int32_t value;
  int32_t limit;
};
// Values not listed, such as 61001 or 61003, fall back to the configured number.
constexpr LimitRule kLimits[] = {
    {61000, 5},
    {61002, kUnlimited},
    {61004, kUnlimited},
    {61006, kUnlimited},
};

struct DelayRule {
  int32_t value;
  uint32_t delayMs;
};
constexpr DelayRule kDelays[] = {
    {61000, 60000}, {61002, 60000}, {61004, 60000}, {61006, 60000},
    {10029, 90000},  // the file changed size: give the writer time
    {50013, 60000},  // UploadFileAccessViolation
    {50038, 60000},  // ClientUploadThreadNumber
};

}  // namespace

bool IsRetryableError(const std::error_code& error) {
  if (!error || error.category() == GetHttpErrCategory()) return false;
  // Unknown values count as retryable; an error is final only if it is listed.
  if (NotRetryable().count(error.value()) == 0) return true;
  // The one exception to the set: 50010 from the server category passes, while the same number in
  // the transfer category means a local file and stays final.
  return error.value() == ND_ERR_UPLOAD_FILE_NOT_FOUND && error.category() == GetServerErrCategory();
}

bool IsHttpThrottle(const std::error_code& error) {
  return error.category() == GetHttpErrCategory() && error.value() >= 600 && error.value() <= 602;
}

bool IsNetworkError(const std::error_code& error) { return IsNetworkValue(error.value()); }

int32_t RetryLimitFor(const std::error_code& error) {
  for (const LimitRule& rule : kLimits)
    if (rule.value == error.value()) return rule.limit;
  // Starting from zero matters: if the setting is missing, TakeRetry refuses even the first retry.
  int configured = 0;
  GetXmlConfigInt(configured, L"transfer_retry_num", L"transfercfg.xml");
  return configured;
}

uint32_t RetryDelayFor(const std::error_code& error) {
  for (const DelayRule& rule : kDelays)
    if (rule.value == error.value()) return rule.delayMs;
  return 0;
}

}  // namespace TransRetryPolicy

namespace {

// Takes one retry when the limit allows it.
bool TakeRetry(TransTaskContext& context, int32_t limit) {
  const int32_t count = context.GetRetryCount();
  // The count is that of retries already taken. With limit 5, a count of 4 is granted and becomes
  // 5, and a count of 5 is refused and left as it is. In the unsigned comparison a negative count
  // is larger than an ordinary limit and is refused.
  if (limit != TransRetryPolicy::kUnlimited && static_cast<uint32_t>(count) >= static_cast<uint32_t>(limit))
    return false;
  context.SetRetryCount(count + 1);
  return true;
}

}  // namespace

bool CheckTaskRetry(const TransRetryRequest& request, uint32_t& delayMs) {
  using namespace TransRetryPolicy;
  const std::shared_ptr<TransTaskContext>& context = request.context;
  if (!context) return false;
  const int32_t state = context->GetState();
  // A task that was paused, removed or already set waiting belongs to whoever set that state, so
  // neither its counter nor its error is touched.
  if (state == TRANS_STATUS_WAITING || state == TRANS_STATUS_PAUSED || state == TRANS_STATUS_REMOVED) return false;
  std::shared_ptr<RetOpBase> extra = request.worker ? request.worker->GetResultExtra() : nullptr;
  const std::error_code& error = request.error;
  bool retry = false;
  if (error && IsHttpThrottle(error)) {
    if (error.value() == 601) {
      // The kind is tested first because the cast below is unchecked. Without such a record the
      // delay stays as the caller set it.
      if (extra && extra->GetKind() == RetOpKind_HttpCode601)
        delayMs = static_cast<uint32_t>(static_cast<const HttpCode601Ret&>(*extra).waitingTime);
    } else if (error.value() == 602) {
      if (context->IsUploadTask()) {
        // Dropping the identifier makes the next run create a new upload rather than go on with
        // the old one.
        context->SetUploadFileID("");
      } else {
        std::wstring partial = context->GetTmpFilePath();
        if (!partial.empty()) {
          std::error_code ignored;
          // A failed removal is ignored, and the path is forgotten either way. This is done before
          // the limit is checked, so the partial file goes even when no retry is left.
          std::filesystem::remove(ToFsPath(partial), ignored);
          context->SetTmpFilePath(L"");
        }
      }
    }
    retry = TakeRetry(*context, RetryLimitFor(error));
    // A 601 may already have written its waiting time; a refused retry must not hand it back.
    if (!retry) delayMs = 0;
  } else if (error && IsRetryableError(error)) {
    if (IsNetworkError(error) && request.worker) {
      CTransDataPackageLenghtManager::GetInstance()->AddSample(context);
      // The wait comes before the limit is checked, so a task with no retry left waits too. The
      // state read at the top is out of date afterwards and has to be read again.
      request.worker->WaitForNetwork();
      // A pause or delete that landed during the wait has the last word.
      const int32_t after = context->GetState();
      if (after == TRANS_STATUS_WAITING || after == TRANS_STATUS_PAUSED || after == TRANS_STATUS_REMOVED) return false;
    }
    if (TakeRetry(*context, RetryLimitFor(error))) {
      delayMs = RetryDelayFor(error);
      retry = true;
    }
  }
  // Reached by errors that are final and by those whose retries are used up. A run without error
  // falls through and returns false with the task unchanged.
  if (error && !retry) {
    // Not over a state a pause or delete set meanwhile either.
    context->FailUnlessFinal(error.value());
    return false;
  }
  return retry;
}
