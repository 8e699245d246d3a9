#pragma once
// Downloads one URL to one local file outside the transfer engine: the body
// goes to "<target>.tmp", which replaces the target once the request ended
// without error. Failed attempts are repeated after a delay; the caller is
// told once per final outcome.

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include "core/export.h"
#include "core/reactor_task.h"
#include "net/http_request_handle.h"

class AsyncHttpScheduleManager;

class LUMORA_API IDownLoadFileDelegate {
 public:
  // On the task's runner thread, once per final outcome (success, or failure
  // after the last retry).
  virtual void DidDownLoadFinished() = 0;

 protected:
  virtual ~IDownLoadFileDelegate() = default;
};

class DownloadFilePackageDelegate;

class LUMORA_API CDownLoadFileTask : public CReactorTask {
 public:
  static constexpr uint32_t kEventDownload = 1;  // low mask
  static constexpr uint32_t kEventRetry = 1;     // high mask
  static constexpr uint32_t kEventFinished = 2;  // high mask

  static std::shared_ptr<CReactorTask> New();
  ~CDownLoadFileTask() override;

  std::error_code Start(const std::string& url, const std::wstring& targetPath, IDownLoadFileDelegate* delegate,
                        uint32_t retryCount, uint32_t retryDelayMs);
  // Stops the scheduler (its request is cancelled) and the task; no final
  // DidDownLoadFinished follows.
  void Stop() override;

  // The outcome of the last attempt that ended (0 for success).
  std::error_code GetLastError();
  // Inactivity limit of each attempt's request (60000 ms unless changed).
  void SetInactivityTimeout(int32_t ms);

 protected:
  CDownLoadFileTask();
  std::error_code Run(std::uint64_t events) override;

 private:
  std::error_code ProcessDownLoadFile();
  std::error_code ResumDownLoadFile();
  void OnFinished();
  // Retries when attempts are left, else tells the caller.
  void AttemptFailed(const std::error_code& error);
  void NotifyCaller();
  void CloseTempFile();
  bool IsStoppedFlag();
  std::shared_ptr<AsyncHttpScheduleManager> TakeScheduler();

  std::error_code last_error_;
  std::string url_;
  std::wstring target_path_;
  std::wstring temp_path_;
  int file_ = -1;
  std::shared_ptr<AsyncHttpScheduleManager> scheduler_;
  std::shared_ptr<DownloadFilePackageDelegate> delegate_;
  bool stopped_ = false;
  IDownLoadFileDelegate* caller_ = nullptr;
  uint32_t retry_limit_ = 0;
  uint32_t retries_done_ = 0;
  uint32_t retry_delay_ms_ = 0;
  int32_t inactivity_ms_ = 60000;
};

// Writes one attempt's body into the task's temporary file.
class DownloadFilePackageDelegate : public HttpRequestDelegate {
 public:
  DownloadFilePackageDelegate(std::shared_ptr<CReactorTask> task, int file);

  void DidFail(const HttpRequestHandlePtr& handle, const HttpResult& failure) override;
  void ReceiveResponse(const HttpRequestHandlePtr& handle, const std::shared_ptr<HttpResponse>& response) override;
  int64_t DidReceiveEntityContent(const HttpRequestHandlePtr& handle,
                                  const std::shared_ptr<HttpEntityContent>& entity) override;
  void DidFinishLoading(const HttpRequestHandlePtr& handle, const HttpResult& result) override;

  void SetHandle(const HttpRequestHandlePtr& handle) { handle_ = handle; }
  std::error_code GetError() const { return error_; }

 private:
  void Finish();

  int file_;
  std::shared_ptr<HttpResponse> response_;
  std::weak_ptr<HttpRequestHandle> handle_;
  std::error_code error_;
  std::shared_ptr<CReactorTask> task_;
};
