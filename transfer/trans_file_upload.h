#pragma once
// File upload into the current family cloud. Each run of a task is one
// TransFileUploadTask on a scheduler thread: it checks the local file, waits
// for its MD5, creates the upload at the service unless one is kept, asks
// for the offset the service holds, sends the rest in one streaming request
// and commits. Every request runs on the run's own thread through a
// synchronous scheduler the worker keeps, so that Stop can abort it.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "transfer/trans_worker_base.h"

namespace eRestAPI {
class TransferRequestBase;
}

class CTransFileUploadHandler : public CTransWorkerHandler {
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

class TransFileUploadTask : public TransWorkerBase {
 public:
  explicit TransFileUploadTask(std::shared_ptr<TransTaskContext> context);
  ~TransFileUploadTask() override;

  void Run() override;
  void GetProgress(TransProgressInfo& info) override;
  std::error_code Stop() override;
  void NotifyHashDone() override;
  // Waits until NotifyHashDone or Stop.
  virtual void WaitForHash();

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

 protected:
  // The file's existence and size limit before hashing; an error ends the run.
  virtual std::error_code CheckLocalFile(const std::wstring& path);
  // The host the network check probes for this run's service steps.
  virtual std::string ServiceHost() const;
  // Has the file hashed and waits for the result.
  virtual void WaitForFileHash();
  // The data request in flight (for the progress and the stop).
  void SetDataRequest(std::shared_ptr<eRestAPI::TransferRequestBase> request);

 private:
  std::string FamilyId() const;
  bool IsLogUpload() const;

  std::shared_ptr<eRestAPI::TransferRequestBase> m_dataRequest;  // under lock B
  std::mutex m_hashWaitLock;
  std::condition_variable m_hashWaitEvent;
  bool m_hashWaitEventExists = false;
  bool m_hashWaiting = false;
  // The commit succeeded: the task is complete whatever stop arrives.
  bool m_committed = false;
};
