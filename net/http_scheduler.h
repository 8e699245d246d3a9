#pragma once
// Schedulers decide on which thread a request runs: an asynchronous one owns
// a worker thread that performs its queue in order; a synchronous one
// performs in the caller's thread.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/export.h"
#include "net/curl_client.h"
#include "net/http_request_handle.h"

class LUMORA_API HttpScheduleManager {
 public:
  virtual HttpRequestHandlePtr CreateRequestHandle(std::shared_ptr<HttpRequest> request) = 0;
  virtual std::error_code Schedule(HttpRequestHandlePtr handle) = 0;
  virtual ~HttpScheduleManager();
};

using HttpScheduleManagerPtr = std::shared_ptr<HttpScheduleManager>;

class LUMORA_API AsyncHttpScheduleManager : public HttpScheduleManager {
 public:
  AsyncHttpScheduleManager();
  ~AsyncHttpScheduleManager() override;

  HttpRequestHandlePtr CreateRequestHandle(std::shared_ptr<HttpRequest> request) override;
  // Queues the handle; -1 (generic category) when stopped or never started.
  std::error_code Schedule(HttpRequestHandlePtr handle) override;
  // Starts the worker; a stopped scheduler never starts again (-1).
  std::error_code Start();
  // Cancels everything queued, waits for the worker; the handles still
  // queued fail with {42 generic, 410}.
  std::error_code Stop();

 private:
  // What the worker thread uses lives apart from the scheduler, so the last
  // owner may drop the scheduler even from inside one of its own delegates.
  struct Core;
  static void Run(std::shared_ptr<Core> core);
  static void ProcessNext(Core& core);

  std::shared_ptr<Core> core_;
};

class LUMORA_API SyncHttpScheduleManager : public HttpScheduleManager {
 public:
  SyncHttpScheduleManager();
  ~SyncHttpScheduleManager() override;

  HttpRequestHandlePtr CreateRequestHandle(std::shared_ptr<HttpRequest> request) override;
  // Performs in the calling thread. After Stop it refuses with the cancelled
  // error (60000, generic category) and performs nothing.
  std::error_code Schedule(HttpRequestHandlePtr handle) override;
  // Cancels the requests being performed (stopping them first when asked,
  // so their delegates can flush) and refuses every later request.
  std::error_code Stop(bool stopFirst);
  bool IsShutDown() const;

 private:
  mutable std::recursive_mutex mutex_;
  std::vector<std::shared_ptr<CurlHandle>> performing_;
  bool shut_down_ = false;
};

// The nine process-wide lanes.
class LUMORA_API HttpScheduleManagerRegistry {
 public:
  static constexpr size_t kLaneCount = 9;

  static HttpScheduleManagerRegistry& Get();
  ~HttpScheduleManagerRegistry();

  // Fills every empty slot with a started asynchronous scheduler.
  std::error_code StartAll();
  // Stops every scheduler and empties its slot.
  void StopAll();

  HttpScheduleManagerPtr GetManager(size_t slot) const;  // empty when stopped
  HttpScheduleManagerPtr GetDefaultManager() const { return GetManager(0); }
  HttpScheduleManagerPtr GetFolderInfoManager() const { return GetManager(1); }
  HttpScheduleManagerPtr GetFileOperationManager() const { return GetManager(5); }
  HttpScheduleManagerPtr GetCreateFolderManager() const { return GetManager(6); }
  HttpScheduleManagerPtr GetReportManager() const { return GetManager(8); }

 private:
  HttpScheduleManagerRegistry();
  mutable std::recursive_mutex mutex_;
  std::array<std::shared_ptr<AsyncHttpScheduleManager>, kLaneCount> slots_;
};

// Before each request: re-reads setting.xml when it changed and hands its
// proxy to SetGlobalProxyParams. asyncSide picks the remembered file time.
LUMORA_API void RefreshHttpProxySettings(bool asyncSide);
