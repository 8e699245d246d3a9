/*
 * Collects what a request reports to its delegate so that a test can check it afterwards. The
 * callbacks come on the thread that performs the request and store their data under one mutex; the
 * accessors take the same mutex and return copies of the stored values. Two wait methods block the
 * test until body bytes or the final event arrive. Failure and finish both go through Final, which
 * marks the request as done and wakes the waiters.
 */
#pragma once
// Test-only: a delegate that records every event of a request.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/error.h"
#include "net/http_request_handle.h"

namespace httptest {

class RecordingDelegate : public HttpRequestDelegate {
 public:
  // Bytes the delegate takes per chunk; -1 takes everything.
  explicit RecordingDelegate(int64_t takeLimit = -1) : take_limit_(takeLimit) {}

  void DidFail(const HttpRequestHandlePtr&, const HttpResult& failure) override {
    Final("fail", failure);
  }
  void ReceiveResponse(const HttpRequestHandlePtr&, const std::shared_ptr<HttpResponse>& response) override {
    std::lock_guard<std::mutex> lock(mutex_);
    response_ = response;
    events_.push_back("response:" + std::to_string(response->GetStatusCode()));
    // Taken when the response arrives, so a request that fails before that leaves a default id,
    // which matches no running thread.
    thread_ = std::this_thread::get_id();
  }
  int64_t DidReceiveEntityContent(const HttpRequestHandlePtr&,
                                  const std::shared_ptr<HttpEntityContent>& entity) override {
    std::lock_guard<std::mutex> lock(mutex_);
    int64_t n = entity->GetAvailableLength();
    // With a limit of 4 and 10 bytes available, 4 are read and 4 are reported as taken.
    if (take_limit_ >= 0 && n > take_limit_) n = take_limit_;
    std::string chunk(static_cast<size_t>(n), '\0');
    size_t got = n > 0 ? entity->Read(chunk.data(), chunk.size()) : 0;
    body_.append(chunk.data(), got);
    // Chunks in a row count as one "body" event, because the way a body is split may differ from
    // run to run.
    if (events_.empty() || events_.back() != "body") events_.push_back("body");
    cv_.notify_all();
    return static_cast<int64_t>(got);
  }
  void DidSendEntityContent(const HttpRequestHandlePtr&, const std::shared_ptr<HttpEntityContent>&,
                            int64_t count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    sent_ += count;
  }
  void DidFinishLoading(const HttpRequestHandlePtr&, const HttpResult& result) override {
    Final("finish", result);
  }
  void WillRedirect(const HttpRequestHandlePtr&, const std::shared_ptr<HttpResponse>& response) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back("redirect:" + std::to_string(response->GetStatusCode()));
  }
  void DidStop(const HttpRequestHandlePtr&, const HttpResult& result) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(result.error ? "stop:error" : "stop");
  }

  bool WaitDone(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> lock(mutex_);
    // False when the limit runs out, so a missing final event fails a test instead of hanging it.
    return cv_.wait_for(lock, limit, [this] { return done_; });
  }
  bool WaitBody(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The end of the request also ends the wait, so a failure without a body returns early. True
    // is therefore no proof that bytes arrived.
    return cv_.wait_for(lock, limit, [this] { return !body_.empty() || done_; });
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  HttpResult Result() {
    std::lock_guard<std::mutex> lock(mutex_);
    return result_;
  }
  std::string Body() {
    std::lock_guard<std::mutex> lock(mutex_);
    return body_;
  }
  int64_t Sent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
  }
  std::shared_ptr<HttpResponse> Response() {
    std::lock_guard<std::mutex> lock(mutex_);
    return response_;
  }
  int FinalCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return finals_;
  }
  std::thread::id Thread() {
    std::lock_guard<std::mutex> lock(mutex_);
    return thread_;
  }

 private:
  void Final(const char* what, const HttpResult& result) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A cancelled request that was still queued reads "fail:generic:42:410".
    events_.push_back(std::string(what) + ":" + result.error.category().name() + ":" +
                      std::to_string(result.error.value()) + ":" + std::to_string(result.status));
    result_ = result;
    // A count and not a flag, so a test can tell whether a request ended more than once.
    ++finals_;
    done_ = true;
    cv_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  int64_t take_limit_;
  std::vector<std::string> events_;
  std::string body_;
  std::shared_ptr<HttpResponse> response_;
  HttpResult result_;
  int64_t sent_ = 0;
  int finals_ = 0;
  bool done_ = false;
  std::thread::id thread_;
};

}  // namespace httptest
