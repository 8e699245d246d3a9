#pragma once
// Test helpers for the request framework: a scheduler that records what it is
// given and plays scripted answers to the delegates. Included by tests only.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "net/curl_client.h"
#include "net/http_entity.h"
#include "net/http_request.h"
#include "net/http_request_handle.h"
#include "net/http_scheduler.h"
#include "net/request_future.h"

namespace reqtest {

// One scripted answer.
struct Answer {
  int status = 200;
  std::string body;
};

inline std::shared_ptr<HttpRequestDelegate> DelegateOf(const HttpRequestHandlePtr& handle) {
  auto curl = std::dynamic_pointer_cast<CurlHandle>(handle);
  return curl ? curl->GetDelegate() : nullptr;
}

class RecordingScheduler : public HttpScheduleManager {
 public:
  // Handles never answered fail like those left queued at a scheduler stop,
  // which also lets go of their delegates (and so of their futures).
  ~RecordingScheduler() override {
    for (const HttpRequestHandlePtr& handle : handles_) {
      if (auto delegate = DelegateOf(handle)) {
        delegate->DidFail(handle, HttpResult{std::error_code(42, std::generic_category()), 410});
        handle->SetDelegate(nullptr);
      }
    }
  }

  HttpRequestHandlePtr CreateRequestHandle(std::shared_ptr<HttpRequest> request) override {
    return CurlHandle::Create(std::move(request));
  }

  std::error_code Schedule(HttpRequestHandlePtr handle) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (refuse_) {
      return refuse_;
    }
    handles_.push_back(handle);
    cv_.notify_all();
    return {};
  }

  // Waits until at least n handles were scheduled.
  bool WaitFor(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return handles_.size() >= n; });
  }

  void Refuse(std::error_code error) {
    std::lock_guard<std::mutex> lock(mutex_);
    refuse_ = error;
  }

  std::vector<HttpRequestHandlePtr> Handles() {
    std::lock_guard<std::mutex> lock(mutex_);
    return handles_;
  }

  HttpRequestHandlePtr Last() {
    std::lock_guard<std::mutex> lock(mutex_);
    return handles_.empty() ? nullptr : handles_.back();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::error_code refuse_;
  std::vector<HttpRequestHandlePtr> handles_;
};

// Feeds a delegate the events of a finished exchange, the way the client does.
inline void Play(const std::shared_ptr<HttpRequestDelegate>& delegate,
                 const HttpRequestHandlePtr& handle, const Answer& answer) {
  auto response = std::make_shared<HttpResponse>();
  response->SetStatusCode(answer.status);
  response->SetUrl(handle ? handle->GetRequest()->GetUrl() : std::string("https://test/"));
  delegate->ReceiveResponse(handle, response);
  if (!answer.body.empty()) {
    // Two chunks, so a delegate that keeps only the last one shows.
    size_t half = answer.body.size() / 2;
    auto entity = std::make_shared<TempEntity>();
    entity->SetChunk(answer.body.data(), half);
    delegate->DidReceiveEntityContent(handle, entity);
    entity->SetChunk(answer.body.data() + half, answer.body.size() - half);
    delegate->DidReceiveEntityContent(handle, entity);
  }
  delegate->DidFinishLoading(handle, HttpResult{std::error_code(), answer.status});
}

// Plays an answer to the request behind a recorded handle and drops the
// delegate afterwards (as the client does at clean-up).
inline void Respond(const HttpRequestHandlePtr& handle, const Answer& answer) {
  auto delegate = DelegateOf(handle);
  if (!delegate) {
    return;
  }
  Play(delegate, handle, answer);
  handle->SetDelegate(nullptr);
}

// Records every completion it hears.
class CountingObserver : public eRestAPI::FutureObserver {
 public:
  void OnFinishSignal(const std::shared_ptr<eRestAPI::FutureObject>& future) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++calls_;
    last_ = future;
    error_ = future->GetError();
  }
  int Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  std::error_code Error() {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }

 private:
  std::mutex mutex_;
  int calls_ = 0;
  std::shared_ptr<eRestAPI::FutureObject> last_;
  std::error_code error_;
};

}  // namespace reqtest
