#pragma once
// The log-archive upload queue: one archive at a time goes into the user's
// personal cloud through a scheduler of its own (one run at a time), apart
// from the task manager and its database. The log-upload controller listens
// for the start and end of each run.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "core/listener.h"
#include "core/reactor_task.h"
#include "transfer/trans_file_upload.h"
#include "transfer/trans_scheduler.h"

// The task type and state of the log task's context at a run's start or end.
struct LOGTRANSFER_BASE {
  int32_t taskType = 0;
  int32_t taskState = 0;
};

class LogTransferProgressVisitor {
 public:
  virtual void OnLogTaskStart(LOGTRANSFER_BASE* info) = 0;
  virtual void OnLogTaskEnd(LOGTRANSFER_BASE* info) = 0;
  // The queue was (re)started; the argument is always null.
  virtual void OnLogTaskInit(void* unused) = 0;
  virtual ~LogTransferProgressVisitor() = default;
};

// What GetLogTaskProgress fills; callers preset the state to 2.
struct LogTaskProgress {
  int64_t completedBytes = 0;
  int64_t totalBytes = 0;
  int32_t speed = 0;
  int32_t taskState = 2;
};

// The personal upload of one log archive: the file-upload run with the
// personal service steps and the log marker.
class TransLogFileUploadTask : public TransFileUploadTask {
 public:
  using TransFileUploadTask::TransFileUploadTask;

  std::error_code RequestCreateUploadFile(const std::string& parentId, const std::string& fileName, int64_t size,
                                          const std::wstring& lastWriteTime, const std::string& hash,
                                          const std::wstring& localPath, std::string& uploadFileId) override;
  std::error_code GetUploadUrl(const std::string& uploadFileId, std::string& uploadUrl, std::string& commitUrl,
                               int64_t& offset, bool& dataExists) override;
  std::error_code ProcessUpload(const std::string& uploadFileId, const std::string& uploadUrl, int64_t offset,
                                int fd) override;
  std::error_code CommitUpload(const std::string& uploadFileId, const std::string& commitUrl,
                               std::string& finalFileId, int64_t& revision) override;

 protected:
  // The archive was just written: no existence or size check before hashing.
  std::error_code CheckLocalFile(const std::wstring& path) override;
  std::string ServiceHost() const override;
  // Without a signed-in engine there is no hash task: the run hashes itself.
  void WaitForFileHash() override;
};

class LogTransferHandler : public CTransFileUploadHandler {
 public:
  using CTransFileUploadHandler::CTransFileUploadHandler;
  ~LogTransferHandler() override;
  std::shared_ptr<TransSchedulableTask> CreateTask() override;
};

class CLogTransferManager : public CListener<LogTransferProgressVisitor>,
                            public std::enable_shared_from_this<CLogTransferManager> {
 public:
  static std::shared_ptr<CLogTransferManager> GetInstance();

  CLogTransferManager();
  ~CLogTransferManager() override;

  // On the queue's runner: deletes the stale queue file, makes a new
  // scheduler and tells every listener's OnLogTaskInit.
  std::error_code Start();
  // 60001 (transfer) when the file cannot be read.
  std::error_code AddLogFile(const std::string& parentFolderId, const std::string& fileName,
                             const std::wstring& localPath, std::string& taskId);
  // 50014 without a current task.
  std::error_code GetLogTaskProgress(LogTaskProgress& progress);
  std::error_code CancelCurrentTask();
  void Stop();

  // The stale queue file of the current user ("logupload_<user>.db").
  static std::wstring StaleQueueFilePath();

  std::shared_ptr<TransSchedulableTask> GetNextTask(const std::shared_ptr<TransTaskScheduler>& scheduler,
                                                    std::shared_ptr<TransTaskExecuteObserver>& observer);
  void OnTaskStart(const std::shared_ptr<TransTaskExecuteObserver>& observer,
                   const std::shared_ptr<TransSchedulableTask>& task);
  void OnTaskEnd(const std::shared_ptr<TransTaskExecuteObserver>& observer,
                 const std::shared_ptr<TransSchedulableTask>& task);

 private:
  class Source;
  class Starter;
  static constexpr int32_t kRetryLimit = 3;

  void Init();
  std::error_code AddTask(const std::shared_ptr<TransTaskContext>& context);
  std::error_code StartCurrentTask();
  void NotifyRun(const std::shared_ptr<TransTaskExecuteObserver>& observer, bool start);

  std::recursive_mutex m_lockA;  // the current handler
  std::shared_ptr<LogTransferHandler> m_handler;
  int32_t m_retryLimit = kRetryLimit;
  std::recursive_mutex m_lockB;  // the scheduler
  std::shared_ptr<CTransScheduler> m_scheduler;
  std::shared_ptr<Starter> m_starter;  // runs Init on the default pool
};
