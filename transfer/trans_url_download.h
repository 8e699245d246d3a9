#pragma once
// Downloads of any web address. One run is one unsigned GET whose answer
// names the file (Content-Disposition); the body goes into a partial file
// created beside the target under a free name, and the finished file is
// moved onto a free name. A URL task is never stored, never continues a
// partial file and never runs again after a failure or a pause.
//
// The same worker serves the thumbnail and picture-preview downloads, whose
// contexts name a file path (no trailing separator) instead of a folder:
//   auto worker = std::make_shared<TransURLDownloadTask>(context);
//   worker->Run();  // on the thread that is to do the transfer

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

class CTransPartialFile;
class CTransTaskProUpdateManager;
class SyncHttpScheduleManager;
namespace eRestAPI {
class OVDownloadURLData;
}

class CTransURLDownloadHandler : public CTransTaskHandler {
 public:
  explicit CTransURLDownloadHandler(std::shared_ptr<TransTaskContext> context);

  void OnTaskExecuted(const std::shared_ptr<TransTaskScheduler>& scheduler,
                      const std::shared_ptr<TransSchedulableTask>& task) override;
  std::shared_ptr<TransSchedulableTask> CreateTask() override;
  // Both make the task failed: a URL download does not run again.
  std::error_code Resume() override;
  std::error_code SetRetrying() override;
  std::error_code Pause() override;
  std::error_code Delete() override;
};

class TransURLDownloadTask : public std::enable_shared_from_this<TransURLDownloadTask>,
                             public TransSchedulableTask,
                             public eRestAPI::TransferProgressObserver,
                             public CWaitingThreadHelper {
 public:
  // Restricts the calling thread (the one that runs the worker) to the
  // processors but the first two and the last.
  explicit TransURLDownloadTask(std::shared_ptr<TransTaskContext> context);
  ~TransURLDownloadTask() override;

  void Run() override;
  std::string GetTaskID() override;
  void GetProgress(TransProgressInfo& info) override;
  std::error_code GetRunError() override;
  std::shared_ptr<RetOpBase> GetResultExtra() override { return nullptr; }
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

  std::error_code DownloadURLData(const std::string& url);
  std::error_code MoveDownloadFile();
  bool DeleteTempFile();

 private:
  // The request's temporary file: the target's name is made free (a folder
  // target gets the announced name) and the partial file created
  // exclusively beside it.
  int OpenTempFile(const std::string& announcedName, std::wstring& tempPath, std::string& fileName,
                   std::error_code& error);
  void StopUpdater();
  // Ends the partial file of a run that did not complete: kept for a
  // failure (unless empty), deleted for a delete.
  void ReleasePartial(bool remove);

  const std::shared_ptr<TransTaskContext> m_context;
  std::shared_ptr<eRestAPI::OVDownloadURLData> m_dataRequest;  // under lock B
  bool m_firstProgress = false;
  std::unique_ptr<CTransPartialFile> m_partial;  // under lock B
  std::recursive_mutex m_lockA;                  // the context in the run's steps
  std::recursive_mutex m_lockB;                  // scheduler, request, run error
  std::shared_ptr<SyncHttpScheduleManager> m_scheduler;
  std::atomic<bool> m_stopped{false};
  bool m_cancel = false;
  bool m_interrupt = false;
  bool m_requeue = false;
  std::error_code m_runError;
  uint64_t m_progressMark = 0;
  CSpeedMeter m_speedMeter;
  std::recursive_mutex m_updaterLock;
  std::shared_ptr<CTransTaskProUpdateManager> m_updater;
  std::list<std::wstring> m_addressList;  // stays empty: no host to wait for
};
