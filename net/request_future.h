#pragma once
// Futures: the completion object of every service call.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "core/export.h"
#include "net/request_records.h"

class HttpRequestHandle;

namespace eRestAPI {

class Session;
class FutureObject;

class LUMORA_API FutureObserver {
 public:
  virtual ~FutureObserver();
  virtual void OnFinishSignal(const std::shared_ptr<FutureObject>& future) = 0;
};

// The error a cancelled request ends with.
LUMORA_API std::error_code CancelledError();

class LUMORA_API FutureObject : public std::enable_shared_from_this<FutureObject> {
 public:
  FutureObject();
  virtual ~FutureObject();

  FutureObject(const FutureObject&) = delete;
  FutureObject& operator=(const FutureObject&) = delete;

  // False when already done; else marks the future cancelled and completes
  // it with CancelledError, so its observer always hears of the outcome.
  virtual bool Cancel();

  // The first completion wins; the observer runs outside the lock in the
  // completing thread.
  void Complete(const std::error_code& error);
  bool IsDone() const;
  bool IsCancelled() const;
  std::error_code GetError() const;

  // Held weakly; called at once (in this thread) when already done.
  void SetObserver(const std::shared_ptr<FutureObserver>& observer);

  // Blocks until done or the timeout passed; returns IsDone().
  bool Wait(std::chrono::milliseconds timeout) const;

  void SetUserData(void* data);
  void* GetUserData() const;

  void SetRetOp(const std::shared_ptr<RetOpBase>& retOp);
  std::shared_ptr<RetOpBase> GetRetOp() const;
  void SetRetOpText(const std::string& text);

  void SetRangeUnsupported(bool unsupported);
  bool IsRangeUnsupported() const;
  void SetResponseUrl(const std::string& url);
  std::string GetResponseUrl() const;

 protected:
  // Sets the cancelled flag unless done; true when it did.
  bool MarkCancelled();

  mutable std::recursive_mutex mutex_;

 private:
  std::error_code error_;
  std::weak_ptr<FutureObserver> observer_;
  std::shared_ptr<RetOpBase> retOp_;
  void* userData_ = nullptr;
  bool done_ = false;
  bool cancelled_ = false;
  bool rangeUnsupported_ = false;
  std::string responseUrl_;
  mutable std::condition_variable_any doneCond_;
};

// The part of RequestFuture that does not depend on the result type.
class LUMORA_API RequestFutureBase : public FutureObject {
 public:
  RequestFutureBase();
  ~RequestFutureBase() override;

  // Cancels the running request too; completes with CancelledError.
  bool Cancel() override;

  void SetHttpHandle(const std::shared_ptr<HttpRequestHandle>& handle);
  std::shared_ptr<HttpRequestHandle> GetHttpHandle() const;
  void SetSession(const std::shared_ptr<Session>& session);
  std::shared_ptr<Session> GetSession() const;

 protected:
  // Cancel without completing: for the destructor, where no observer can
  // take a reference any more.
  bool CancelRequest();

 private:
  // Marks the future cancelled unless it is done; its handle comes out.
  bool MarkCancelledTakingHandle(std::shared_ptr<HttpRequestHandle>& handle);

  std::shared_ptr<HttpRequestHandle> handle_;
  std::shared_ptr<Session> session_;
};

template <class Result>
class RequestFuture : public RequestFutureBase {
 public:
  using ResultType = Result;

  RequestFuture() = default;
  ~RequestFuture() override = default;

  void SetResult(const std::shared_ptr<Result>& result) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    result_ = result;
  }
  std::shared_ptr<Result> GetResult() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return result_;
  }

 private:
  std::shared_ptr<Result> result_;
};

}  // namespace eRestAPI
