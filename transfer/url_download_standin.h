#pragma once
// The worker of one URL download run, as far as the thumbnail and preview
// downloads need it: one unsigned GET of the context's download address into
// the context's local path (through a hidden ".ovdl" file beside it, moved
// into place when complete), the full-download flag set when the answer did
// not allow byte ranges. NewURLDownloadWorker is the one place that chooses
// the worker, so a fuller URL download worker replaces this one there.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "transfer/trans_scheduler.h"

class SyncHttpScheduleManager;

std::shared_ptr<TransSchedulableTask> NewURLDownloadWorker(std::shared_ptr<TransTaskContext> context);

class TransThinURLDownloadTask : public TransSchedulableTask {
 public:
  explicit TransThinURLDownloadTask(std::shared_ptr<TransTaskContext> context);
  ~TransThinURLDownloadTask() override;

  // Ends with the context in state 7 and the file at its local path, or with
  // the run's error (the partial file kept beside it, named by the context's
  // temporary path), or, when cancelled, in state 3 with the partial file gone.
  void Run() override;
  std::string GetTaskID() override;
  void GetProgress(TransProgressInfo& info) override;
  std::error_code GetRunError() override;
  std::shared_ptr<RetOpBase> GetResultExtra() override { return nullptr; }
  std::error_code Stop() override;
  std::error_code Cancel() override;
  std::error_code Interrupt() override { return Stop(); }
  std::error_code Requeue() override { return Stop(); }
  bool IsStopped() override { return m_stopped.load(); }
  std::shared_ptr<TransTaskContext> GetTaskContext() override { return m_context; }

 private:
  std::error_code Download();

  const std::shared_ptr<TransTaskContext> m_context;
  std::mutex m_lock;
  std::shared_ptr<SyncHttpScheduleManager> m_scheduler;  // under m_lock
  std::error_code m_runError;                            // under m_lock
  std::atomic<bool> m_stopped{false};
  std::atomic<bool> m_cancel{false};
  std::atomic<uint64_t> m_received{0};
};
