#pragma once
// Task handlers: one per task the engine keeps. A handler holds its task's
// context for the task's life and, while a run is active, the worker of that
// run; it tells the task manager about its task and is told by the scheduler
// when a run ended, where the retry policy decides whether, and after how
// long, the task runs again.

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "core/timeutil.h"
#include "transfer/trans_interfaces.h"
#include "transfer/trans_scheduler.h"
#include "transfer/trans_task_context.h"

class CTransTaskHandler;
using TransHandlerQueue = std::list<std::shared_ptr<CTransTaskHandler>>;

// The modes of PostTaskDBActions.
enum TransDBPostMode : int32_t {
  TRANS_DB_RESUME = 0,   // after Resume and SetRetrying: the row
  TRANS_DB_PAUSE = 1,    // after Pause: the row
  TRANS_DB_DELETE = 2,   // after Delete: the master row goes
  TRANS_DB_RUN_END = 3,  // at the end of every run: the row
};

class CTransTaskHandler : public TransTaskExecuteObserver, public std::enable_shared_from_this<CTransTaskHandler> {
 public:
  // The handler's error starts as the context's stored error value and is
  // cleared when the context is not in state 0.
  explicit CTransTaskHandler(std::shared_ptr<TransTaskContext> context);
  ~CTransTaskHandler() override;
  CTransTaskHandler(const CTransTaskHandler&) = delete;
  CTransTaskHandler& operator=(const CTransTaskHandler&) = delete;

  void OnTaskExecuted(const std::shared_ptr<TransTaskScheduler>& scheduler,
                      const std::shared_ptr<TransSchedulableTask>& task) override = 0;

  virtual std::string GetTaskID();
  virtual std::string GetExtraText();
  virtual int32_t GetState();  // -1 without context
  virtual std::string GetTaskName();
  virtual int32_t GetTaskType();  // -1 without context
  virtual std::wstring GetLocalPath();
  // Builds the worker of the next run and keeps it as the handler's worker.
  virtual std::shared_ptr<TransSchedulableTask> CreateTask() = 0;
  virtual int32_t GetCompleteTime(SYSTEMTIME& time);  // -1 without context
  virtual int32_t GetProgress(TransProgressInfo& info);  // -1 without worker and context
  virtual bool IsWaiting();
  virtual bool IsRemoved();
  virtual bool IsFinished();
  virtual bool IsReadingFile();
  virtual bool IsFolderTask();
  // State 1 or 11: the task manager hands out only such tasks.
  virtual bool IsReadyToRun();
  virtual std::error_code Resume() = 0;
  virtual std::error_code SetRetrying() = 0;
  virtual std::error_code Pause() = 0;
  virtual std::error_code Delete() = 0;
  virtual std::error_code RestartFile(std::shared_ptr<TransTaskContext> file);
  virtual std::error_code SuspendForNetwork();
  // The folder handlers start their walk here; nothing for a file.
  virtual void StartHandler() {}
  virtual void StopHandler() {}
  // The network came back: a folder handler goes on with its walk.
  virtual void OnNetworkRestored() {}
  virtual void SetQueuePosition(TransHandlerQueue::iterator position);
  // Erases the handler from the queue at its stored position; false when it
  // has none (or the queue is empty).
  virtual bool RemoveFromQueue(TransHandlerQueue& queue);
  virtual void SetBatchSize(int32_t size);
  virtual int32_t GetBatchSize();
  virtual std::shared_ptr<ITransTaskManager> GetTaskManager();
  virtual void NotifyStateChanged(std::shared_ptr<TransTaskContext> context);
  // Waits delay / 1000 one-second steps on the tick clock; ends early when
  // the worker was stopped or the task paused or deleted.
  virtual void WaitRetryDelay(const std::shared_ptr<TransSchedulableTask>& worker, uint32_t delayMs);

  // A worker the scheduler did not run: it stops being the handler's and the
  // task waits again.
  virtual void ReleaseWorker(const std::shared_ptr<TransSchedulableTask>& worker);

  std::error_code GetErrorCode();
  void SetRetryLimit(int32_t limit);
  std::shared_ptr<TransTaskContext> GetContext() const { return m_context; }
  std::shared_ptr<TransSchedulableTask> GetWorker();

  void PostTaskDBActions(int32_t mode);
  void PostFolderUpdate();
  void PostResumeFolderError();
  void PostMasterDelete();
  void PostFolderFileError(const std::shared_ptr<TransTaskContext>& file);
  void PostFolderFileFinish(const std::shared_ptr<TransTaskContext>& file);

 protected:
  // The pause of a file task, upload or download alike: the worker is let
  // go and stopped outside the lock; a task that completed stays complete.
  std::error_code PauseFileTask();

  int32_t m_retryCounter = 0;
  int32_t m_retryLimit = 3;
  bool m_flag = false;
  std::error_code m_error;
  const std::shared_ptr<TransTaskContext> m_context;
  std::shared_ptr<TransSchedulableTask> m_worker;
  std::recursive_mutex m_lock;
  std::optional<TransHandlerQueue::iterator> m_queuePosition;
  int32_t m_batchSize = 0;
};

// The retry policy's view of the errors, its tables held as data.
namespace TransRetryPolicy {
// Unlimited retries.
constexpr int32_t kUnlimited = -1;
// False for every HTTP-category error and for the values that no retry can
// mend; a service answer that the upload is gone (server category) is
// retryable, since a retry creates a new upload.
bool IsRetryableError(const std::error_code& error);
// HTTP 600, 601 and 602.
bool IsHttpThrottle(const std::error_code& error);
// Transport failures, whatever the category that carries the value.
bool IsNetworkError(const std::error_code& error);
// transfercfg.xml transfer_retry_num (0 when missing) unless the table says
// otherwise; kUnlimited for the connection failures.
int32_t RetryLimitFor(const std::error_code& error);
uint32_t RetryDelayFor(const std::error_code& error);
}  // namespace TransRetryPolicy

// Local time now as the user-action reports carry it.
std::string ReportActionTime();

struct TransRetryRequest {
  std::shared_ptr<TransTaskContext> context;
  std::error_code error;
  std::shared_ptr<TransSchedulableTask> worker;  // may be empty
};

// Whether the ended run is to be repeated, and after how many milliseconds
// (delayMs; the caller sets it to 0). A task that is not retried after an
// error is left in state 0 with that error's value (unless it completed).
bool CheckTaskRetry(const TransRetryRequest& request, uint32_t& delayMs);
