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
#include <memory>
#include <string>
#include <system_error>

#include "transfer/trans_worker_base.h"

class CTransPartialFile;
namespace eRestAPI {
class OVDownloadURLData;
}

class CTransURLDownloadHandler : public CTransWorkerHandler {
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

class TransURLDownloadTask : public TransDownloadWorkerBase {
 public:
  // Restricts the calling thread (the one that runs the worker) to the
  // processors but the first two and the last.
  explicit TransURLDownloadTask(std::shared_ptr<TransTaskContext> context);
  ~TransURLDownloadTask() override;

  void Run() override;
  void GetProgress(TransProgressInfo& info) override;
  std::shared_ptr<RetOpBase> GetResultExtra() override { return nullptr; }
  std::error_code Stop() override;
  void NotifyHashDone() override {}
  void OnTransferProgress(const std::shared_ptr<eRestAPI::HttpRequestBase>& request, int64_t done, int64_t total,
                          int32_t extra) override;

  std::error_code DownloadURLData(const std::string& url);
  std::error_code MoveDownloadFile();

 private:
  // The request's temporary file: the target's name is made free (a folder
  // target gets the announced name) and the partial file created
  // exclusively beside it.
  int OpenTempFile(const std::string& announcedName, std::wstring& tempPath, std::string& fileName,
                   std::error_code& error);
  // Ends the partial file of a run that did not complete: kept for a
  // failure (unless empty), deleted for a delete.
  void ReleasePartial(bool remove);

  std::shared_ptr<eRestAPI::OVDownloadURLData> m_dataRequest;  // under lock B
  bool m_firstProgress = false;
  std::unique_ptr<CTransPartialFile> m_partial;  // under lock B
  // The address list stays empty: no host to wait for.
};
