#pragma once
// File upload into the current family cloud. Each run of a task is one
// TransFileUploadTask on a scheduler thread: it checks the local file, waits
// for its MD5, creates the upload at the service unless one is kept, asks
// for the offset the service holds, sends the rest in one streaming request
// and commits. Every request runs on the run's own thread through a
// synchronous scheduler the worker keeps, so that Stop can abort it.

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "api/transfer_progress.h"
#include "core/speed_meter.h"
#include "net/error.h"
#include "net/http_scheduler.h"
#include "transfer/trans_scheduler.h"
#include "transfer/trans_task_handler.h"

class CTransTaskProUpdateManager;
namespace eRestAPI {
class TransferRequestBase;
}

class CTransFileUploadHandler : public CTransTaskHandler {
 public:
  explicit CTransFileUploadHandler(std::shared_ptr<TransTaskContext> context);

  void OnTaskExecuted(const std::shared_ptr<TransTaskScheduler>& scheduler,
                      const std::shared_ptr<TransSchedulableTask>& task) override;
  std::shared_ptr<TransSchedulableTask> CreateTask() override;
  std::error_code Resume() override;
  std::error_code SetRetrying() override;
  std::error_code Pause() override;
  std::error_code Delete() override;

  // The "uploadFileError" user action of a retried run.
  void SendErrorReport(const std::shared_ptr<RetOpBase>& extra, const std::error_code& error);
};

class TransFileUploadTask : public TransSchedulableTask,
                            public eRestAPI::TransferProgressObserver,
                            public CWaitingThreadHelper,
                            public std::enable_shared_from_this<TransFileUploadTask> {
 public:
  explicit TransFileUploadTask(std::shared_ptr<TransTaskContext> context);
  ~TransFileUploadTask() override;

  void Run() override;
  std::string GetTaskID() override;
  void GetProgress(TransProgressInfo& info) override;
  std::error_code GetRunError() override;
  std::shared_ptr<RetOpBase> GetResultExtra() override;
  std::error_code Stop() override;
  std::error_code Cancel() override;
  std::error_code Interrupt() override;
  std::error_code Requeue() override;
  bool IsStopped() override;
  std::shared_ptr<TransTaskContext> GetTaskContext() override;
  void NotifyHashDone() override;
  void CancelNetworkWait() override;
  void WaitForNetwork() override;
  // Waits until NotifyHashDone or Stop.
  virtual void WaitForHash();

  bool StartWait() override;
  void OnTransferProgress(const std::shared_ptr<eRestAPI::HttpRequestBase>& request, int64_t done, int64_t total,
                          int32_t extra) override;

  // The service steps of a run; the log-archive worker sends them to the
  // personal space instead.
  virtual std::error_code RequestCreateUploadFile(const std::string& parentId, const std::string& fileName, int64_t size,
                                          const std::wstring& lastWriteTime, const std::string& hash,
                                          const std::wstring& localPath, std::string& uploadFileId);
  virtual std::error_code GetUploadUrl(const std::string& uploadFileId, std::string& uploadUrl, std::string& commitUrl,
                               int64_t& offset, bool& dataExists);
  virtual std::error_code ProcessUpload(const std::string& uploadFileId, const std::string& uploadUrl, int64_t offset,
                                int fd);
  virtual std::error_code CommitUpload(const std::string& uploadFileId, const std::string& commitUrl,
                               std::string& finalFileId, int64_t& revision);
  void LogUploadError(const std::wstring& localPath, const std::error_code& error, int step);

  // The service addresses this run used so far.
  std::list<std::wstring> GetAddressList();

 protected:
  // Runs one request on a new synchronous scheduler kept for Stop; 60000
  // (transfer) when stopped before or during it.
  template <class Request>
  auto Execute(const std::shared_ptr<Request>& request, std::error_code& error);
  void AddAddress(const std::string& address);
  // The file's existence and size limit before hashing; an error ends the run.
  virtual std::error_code CheckLocalFile(const std::wstring& path);
  // The host the network check probes for this run's service steps.
  virtual std::string ServiceHost() const;
  // Has the file hashed and waits for the result.
  virtual void WaitForFileHash();
  // The data request in flight (for the progress and the stop).
  void SetDataRequest(std::shared_ptr<eRestAPI::TransferRequestBase> request);
  std::shared_ptr<TransTaskContext> Context() const { return m_context; }
  std::recursive_mutex& ContextLock() { return m_contextLock; }

 private:

  void StartUpdater();
  void StopUpdater();
  void UpdaterNotifyState();
  void UpdaterRowWrite();
  std::string FamilyId() const;
  bool IsLogUpload() const;

  const std::shared_ptr<TransTaskContext> m_context;
  std::recursive_mutex m_contextLock;
  std::recursive_mutex m_workerLock;
  bool m_cancel = false;
  bool m_interrupt = false;
  bool m_requeue = false;
  std::atomic<bool> m_stopped{false};
  std::error_code m_runError;
  std::shared_ptr<SyncHttpScheduleManager> m_scheduler;
  std::shared_ptr<eRestAPI::TransferRequestBase> m_dataRequest;
  std::recursive_mutex m_updaterLock;
  std::shared_ptr<CTransTaskProUpdateManager> m_updater;
  uint64_t m_bytesSeen = 0;
  CSpeedMeter m_speedMeter;
  std::mutex m_hashWaitLock;
  std::condition_variable m_hashWaitEvent;
  bool m_hashWaitEventExists = false;
  bool m_hashWaiting = false;
  std::list<std::wstring> m_addressList;  // under the worker lock
  std::shared_ptr<RetOpBase> m_resultExtra;
  // The commit succeeded: the task is complete whatever stop arrives.
  bool m_committed = false;
};

template <class Request>
inline auto TransFileUploadTask::Execute(const std::shared_ptr<Request>& request, std::error_code& error) {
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
  if (IsStopped()) {
    error = MakeTxErrorCode(ND_ERR_CANCELLED);
  } else {
    error = future->GetError();
    std::lock_guard<std::recursive_mutex> lock(m_workerLock);
    m_resultExtra = future->GetRetOp();
  }
  std::lock_guard<std::recursive_mutex> lock(m_workerLock);
  if (m_scheduler == scheduler) m_scheduler.reset();
  return future;
}
