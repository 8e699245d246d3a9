#pragma once
// Download of one cloud file. Each run of a task is one TransFileDownloadTask
// on a download scheduler thread: it learns the file's size when the context
// lacks it, checks the free space of the target's file system, asks for the
// download address and streams the rest of the file into the partial file
// beside the target (continued from its size), checks size and MD5 and moves
// the result into place. Every request runs on the run's own thread through
// a synchronous scheduler the worker keeps, so that Stop can abort it.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "api/transfer_progress.h"
#include "core/speed_meter.h"
#include "transfer/trans_scheduler.h"
#include "transfer/trans_task_handler.h"

class CTransTaskProUpdateManager;
class CTransPartialFile;
class SyncHttpScheduleManager;
namespace eRestAPI {
class OVDownloadFileData;
}

class CTransFileDownloadHandler : public CTransTaskHandler {
 public:
  explicit CTransFileDownloadHandler(std::shared_ptr<TransTaskContext> context);

  void OnTaskExecuted(const std::shared_ptr<TransTaskScheduler>& scheduler,
                      const std::shared_ptr<TransSchedulableTask>& task) override;
  std::shared_ptr<TransSchedulableTask> CreateTask() override;
  std::error_code Resume() override;
  std::error_code SetRetrying() override;
  // Shared with the file uploads: stops the worker, state 2.
  std::error_code Pause() override;
  std::error_code Delete() override;

  // The "downloadFileError" user action of a retried run.
  void SendErrorReport(const std::shared_ptr<RetOpBase>& extra, const std::error_code& error);
  // Deletes the context's partial file; whether there was one.
  bool DeleteTempFile();
};

class TransFileDownloadTask : public TransSchedulableTask,
                              public eRestAPI::TransferProgressObserver,
                              public CWaitingThreadHelper,
                              public std::enable_shared_from_this<TransFileDownloadTask> {
 public:
  explicit TransFileDownloadTask(std::shared_ptr<TransTaskContext> context);
  ~TransFileDownloadTask() override;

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
  void NotifyHashDone() override {}
  void CancelNetworkWait() override;
  void WaitForNetwork() override;

  bool StartWait() override;
  void OnTransferProgress(const std::shared_ptr<eRestAPI::HttpRequestBase>& request, int64_t done, int64_t total,
                          int32_t extra) override;

  std::error_code GetFileSize(const std::string& fileId, int64_t& size);
  std::error_code CheckDiskSpace(uint64_t& freeBytes);
  std::error_code GetDownloadUrl(const std::string& fileId, std::string& url, std::string& date);
  std::error_code DownloadData(const std::string& url, int64_t size, const std::string& date);
  std::error_code MoveDownloadFile();
  std::error_code CreateEmptyFile();
  bool DeleteTempFile();

  // The service addresses this run used so far.
  std::list<std::wstring> GetAddressList();

 private:
  template <class Request>
  auto Execute(const std::shared_ptr<Request>& request, std::error_code& error);
  void AddAddress(const std::string& address);
  void StartUpdater();
  void StopUpdater();
  void UpdaterNotifyState();
  void UpdaterRowWrite();
  // The target path and the task name follow a file that had to take
  // another name.
  void FollowFinalPath(const std::wstring& finalPath);
  // Opens the partial file and, when the cloud MD5 is known, hashes what it
  // holds.
  std::error_code OpenPartial(const std::string& md5);
  // The hash of the complete partial against the cloud MD5: a mismatch
  // deletes the partial and gives 10006.
  std::error_code VerifyPartial(const std::string& md5);
  // Whether a finished state stands (the run completed).
  bool IsComplete();

  const std::shared_ptr<TransTaskContext> m_context;
  std::recursive_mutex m_contextLock;  // lock A
  std::recursive_mutex m_workerLock;   // lock B
  bool m_cancel = false;
  bool m_interrupt = false;
  bool m_requeue = false;
  std::atomic<bool> m_stopped{false};
  std::error_code m_runError;
  std::shared_ptr<SyncHttpScheduleManager> m_scheduler;
  std::shared_ptr<eRestAPI::OVDownloadFileData> m_dataRequest;
  std::recursive_mutex m_updaterLock;
  std::shared_ptr<CTransTaskProUpdateManager> m_updater;
  uint64_t m_bytesSeen = 0;
  CSpeedMeter m_speedMeter;
  std::list<std::wstring> m_addressList;  // under the worker lock
  std::shared_ptr<RetOpBase> m_resultExtra;
  // Only this run's thread touches the partial file.
  std::shared_ptr<CTransPartialFile> m_partial;
};
