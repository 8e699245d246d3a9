#pragma once
// What the file upload, file download and URL download workers share: the
// context with the two locks of a run, the stop flags, the run's error and
// answer extra, the service addresses the network check probes, the
// progress updater and the network wait; and what their handlers share: the
// making of a worker, resume and retry, and the end of a run.
//
// Lock A (m_contextLock) guards the context in the run's steps; lock B
// (m_workerLock) the flags, the request scheduler, the requests, the run's
// error and the addresses. Where both are taken, B comes first.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "api/transfer_progress.h"
#include "core/speed_meter.h"
#include "net/error.h"
#include "net/http_scheduler.h"
#include "transfer/trans_scheduler.h"
#include "transfer/trans_task_handler.h"

class CTransTaskProUpdateManager;

// Where the workers' shared plumbing differs.
struct TransWorkerTraits {
  // The network checker of the uploads instead of the downloads'.
  bool uploadNetworkCheck = false;
  // The task id read unguarded and the context under lock B, instead of
  // both under lock A.
  bool gettersUnderWorkerLock = false;
  // The updater stops under its lock, so that a Stop returns only once it
  // stopped, whoever stops it; otherwise it is taken out and stopped
  // outside the lock.
  bool stopUpdaterUnderLock = false;
  // The answer's extra is kept also when a stop ended the request.
  bool extraOfStoppedRequest = true;
  // An empty address is listed too.
  bool keepEmptyAddresses = false;
};

class TransWorkerBase : public TransSchedulableTask,
                        public eRestAPI::TransferProgressObserver,
                        public CWaitingThreadHelper,
                        public std::enable_shared_from_this<TransWorkerBase> {
 public:
  ~TransWorkerBase() override;

  std::string GetTaskID() override;
  std::error_code GetRunError() override;
  std::shared_ptr<RetOpBase> GetResultExtra() override;
  bool IsStopped() override;
  std::shared_ptr<TransTaskContext> GetTaskContext() override;
  // Each sets its flag, then stops the run.
  std::error_code Cancel() override;
  std::error_code Interrupt() override;
  std::error_code Requeue() override;
  void CancelNetworkWait() override;
  // State 8, told to the task manager, until the network checker lets go.
  void WaitForNetwork() override;
  // Hands the worker and its addresses to the network checker; false once
  // stopped.
  bool StartWait() override;
  // The context's bytes and the updater; nothing once stopped.
  void OnTransferProgress(const std::shared_ptr<eRestAPI::HttpRequestBase>& request, int64_t done, int64_t total,
                          int32_t extra) override;

  // The service addresses this run used so far.
  std::list<std::wstring> GetAddressList();

 protected:
  TransWorkerBase(std::shared_ptr<TransTaskContext> context, const TransWorkerTraits& traits);

  std::shared_ptr<TransTaskContext> Context() const { return m_context; }
  std::recursive_mutex& ContextLock() { return m_contextLock; }

  // Runs one request on a new synchronous scheduler kept for Stop; 60000
  // (transfer) when stopped before or during it.
  template <class Request>
  auto Execute(const std::shared_ptr<Request>& request, std::error_code& error);
  void AddAddress(const std::string& address);

  void StartUpdater();
  void StopUpdater();
  void UpdaterNotifyState();
  void UpdaterRowWrite();
  // The context's bytes and the updater, whatever the stop flag.
  void ReportProgress(int64_t done);

  // Under lock B and then lock A: the stop flag is set and the request
  // scheduler taken, together with what the worker adds.
  template <class AlsoUnderLocks>
  std::shared_ptr<SyncHttpScheduleManager> MarkStopped(AlsoUnderLocks&& alsoUnderLocks);
  std::shared_ptr<SyncHttpScheduleManager> MarkStopped() {
    return MarkStopped([] {});
  }
  // The rest of a Stop once the request scheduler stopped: the network wait
  // ends, the addresses are forgotten and the updater stops.
  void EndStop();
  // Under lock B: the speed the progress shows for these bytes against the
  // bytes seen last; feeds the speed meter.
  int64_t MeterSpeed(uint64_t completed, uint64_t total);
  // What ended a stopped run, for the log: "已删除", "已暂停", "已重新排队" or
  // "已停止" (the engine stopped: sign-out or exit); null when the run was
  // not stopped and the error is a failure of its own.
  const wchar_t* StopText(const std::error_code& error);
  // At the end of every run: unless finished, a cancelled or stopped run
  // ends with 60000 and its task removed, paused or waiting again (no error
  // for an interrupt or a requeue). The error becomes the run's.
  void EndRun(std::error_code& error, bool finished);

  const std::shared_ptr<TransTaskContext> m_context;
  std::recursive_mutex m_contextLock;  // lock A
  std::recursive_mutex m_workerLock;   // lock B
  bool m_cancel = false;
  bool m_interrupt = false;
  bool m_requeue = false;
  std::atomic<bool> m_stopped{false};
  std::error_code m_runError;
  std::shared_ptr<SyncHttpScheduleManager> m_scheduler;
  std::shared_ptr<RetOpBase> m_resultExtra;
  uint64_t m_bytesSeen = 0;  // under lock B
  CSpeedMeter m_speedMeter;

 private:
  const TransWorkerTraits m_traits;
  std::recursive_mutex m_updaterLock;
  std::shared_ptr<CTransTaskProUpdateManager> m_updater;
  std::list<std::wstring> m_addressList;  // under lock B
};

// The downloads keep a partial file that a delete takes away.
class TransDownloadWorkerBase : public TransWorkerBase {
 public:
  // The run deletes the partial file at its end; a worker that never ran
  // has nobody else to do it.
  std::error_code Cancel() override;
  // Deletes the context's partial file; whether there was one.
  bool DeleteTempFile();

 protected:
  using TransWorkerBase::TransWorkerBase;
};

template <class Request>
auto TransWorkerBase::Execute(const std::shared_ptr<Request>& request, std::error_code& error) {
  auto scheduler = std::make_shared<SyncHttpScheduleManager>();
  request->SetHttpScheduleManager(scheduler);
  {
    std::lock_guard<std::recursive_mutex> lock(m_workerLock);
    m_scheduler = scheduler;
  }
  decltype(request->Execute()) future;
  if (IsStopped()) {
    error = MakeTxErrorCode(ND_ERR_CANCELLED);
    return future;
  }
  future = request->Execute();
  const bool stopped = IsStopped();
  if (stopped)
    error = MakeTxErrorCode(ND_ERR_CANCELLED);
  else
    error = future->GetError();
  std::lock_guard<std::recursive_mutex> lock(m_workerLock);
  if (!stopped || m_traits.extraOfStoppedRequest) m_resultExtra = future->GetRetOp();
  if (m_scheduler == scheduler) m_scheduler.reset();
  return future;
}

template <class AlsoUnderLocks>
std::shared_ptr<SyncHttpScheduleManager> TransWorkerBase::MarkStopped(AlsoUnderLocks&& alsoUnderLocks) {
  std::shared_ptr<SyncHttpScheduleManager> scheduler;
  std::lock_guard<std::recursive_mutex> lock(m_workerLock);
  std::lock_guard<std::recursive_mutex> contextLock(m_contextLock);
  alsoUnderLocks();
  m_stopped = true;
  scheduler.swap(m_scheduler);
  return scheduler;
}

// What the handlers of the three workers share.
class CTransWorkerHandler : public CTransTaskHandler {
 protected:
  using CTransTaskHandler::CTransTaskHandler;

  // The end of a run the scheduler reported.
  struct RunEnd {
    std::error_code error;
    uint32_t delayMs = 0;
    bool retry = false;
  };

  // Makes the worker of the next run, keeps it and marks the task
  // transferring; nothing without a context.
  template <class Worker>
  std::shared_ptr<TransSchedulableTask> CreateWorker();
  // A paused or failed task waits again with its retries and error cleared;
  // markResumed also sets the resume flag.
  std::error_code ResumeFileTask(bool markResumed);
  // A task not yet final is retrying with its error cleared.
  std::error_code RetryFileTask(bool markResumed);
  // The retry policy's verdict on the ended run, which stops being the
  // handler's; nothing for a late end of a run already let go of.
  std::optional<RunEnd> TakeRunEnd(const std::shared_ptr<TransTaskScheduler>& scheduler,
                                   const std::shared_ptr<TransSchedulableTask>& task);
  // The retrying state is shown, then the delay is waited.
  void WaitBeforeRetry(const std::shared_ptr<TransSchedulableTask>& task, uint32_t delayMs);
  // The user action of a retried run of this cloud file, with the service's
  // answer when there was one.
  void SendRunErrorReport(const char* actionKey, const std::string& fileId, const std::shared_ptr<RetOpBase>& extra,
                          const std::error_code& error);
};

template <class Worker>
std::shared_ptr<TransSchedulableTask> CTransWorkerHandler::CreateWorker() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (!m_context) return nullptr;
  auto worker = std::make_shared<Worker>(m_context);
  m_worker = worker;
  m_context->SetState(TRANS_STATUS_TRANSFERRING);
  return worker;
}

// The task source of a scheduler that a manager owns: every call goes to
// the manager, which outlives it.
template <class Manager>
class TransManagerTaskSource : public TransSchedulableTaskSource {
 public:
  explicit TransManagerTaskSource(Manager* manager) : m_manager(manager) {}
  std::shared_ptr<TransSchedulableTask> GetNextTask(const std::shared_ptr<TransTaskScheduler>& scheduler,
                                                    std::shared_ptr<TransTaskExecuteObserver>& observer) override {
    return m_manager->GetNextTask(scheduler, observer);
  }
  void OnTaskStart(const std::shared_ptr<TransTaskExecuteObserver>& observer,
                   const std::shared_ptr<TransSchedulableTask>& task) override {
    m_manager->OnTaskStart(observer, task);
  }
  void OnTaskEnd(const std::shared_ptr<TransTaskExecuteObserver>& observer,
                 const std::shared_ptr<TransSchedulableTask>& task) override {
    m_manager->OnTaskEnd(observer, task);
  }
  void OnTaskRefused(const std::shared_ptr<TransTaskExecuteObserver>& observer,
                     const std::shared_ptr<TransSchedulableTask>& task) override {
    m_manager->OnTaskRefused(observer, task);
  }

 private:
  Manager* const m_manager;
};
