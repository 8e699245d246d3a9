#pragma once
// Download of one cloud file. Each run of a task is one TransFileDownloadTask
// on a download scheduler thread: it learns the file's size when the context
// lacks it, checks the free space of the target's file system, asks for the
// download address and streams the rest of the file into the partial file
// beside the target (continued from its size), checks size and MD5 and moves
// the result into place. Every request runs on the run's own thread through
// a synchronous scheduler the worker keeps, so that Stop can abort it.

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include "transfer/trans_worker_base.h"

class CTransPartialFile;
namespace eRestAPI {
class OVDownloadFileData;
}

class CTransFileDownloadHandler : public CTransWorkerHandler {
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

class TransFileDownloadTask : public TransDownloadWorkerBase {
 public:
  explicit TransFileDownloadTask(std::shared_ptr<TransTaskContext> context);
  ~TransFileDownloadTask() override;

  void Run() override;
  void GetProgress(TransProgressInfo& info) override;
  std::error_code Stop() override;
  void NotifyHashDone() override {}

  std::error_code GetFileSize(const std::string& fileId, int64_t& size);
  std::error_code CheckDiskSpace(uint64_t& freeBytes);
  std::error_code GetDownloadUrl(const std::string& fileId, std::string& url, std::string& date);
  std::error_code DownloadData(const std::string& url, int64_t size, const std::string& date);
  std::error_code MoveDownloadFile();
  std::error_code CreateEmptyFile();

 private:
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

  std::shared_ptr<eRestAPI::OVDownloadFileData> m_dataRequest;  // under lock B
  // Only this run's thread touches the partial file.
  std::shared_ptr<CTransPartialFile> m_partial;
};
