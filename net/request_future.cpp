/*
 * Holds the outcome of a request and lets it be completed once, by whichever thread gets there
 * first. Completion, cancelling and a late observer all meet on done_ under one recursive mutex,
 * while observers and the HTTP handle are called after the methods here have released it. The
 * request future adds that handle, so cancelling it also cancels the transfer.
 */
#include "net/request_future.h"

#include "net/error.h"
#include "net/http_request_handle.h"

namespace eRestAPI {

FutureObserver::~FutureObserver() = default;

std::error_code CancelledError() { // The same error the transport gives a cancelled or dropped request.
  return std::error_code(ND_ERR_CANCELLED, std::generic_category()); }

FutureObject::FutureObject() = default;
FutureObject::~FutureObject() = default;

// Only sets the flag and wakes nobody; it fails once the future is done, and succeeds again if
// repeated before that.
bool FutureObject::MarkCancelled() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (done_) {
    return false;
  }
  cancelled_ = true;
  return true;
}

bool FutureObject::Cancel() {
  if (!MarkCancelled()) {
    return false;
  }
  // The mutex is free between the mark and this call, so another thread may complete first; its
  // error then stays.
  Complete(CancelledError());
  return true;
}

void FutureObject::Complete(const std::error_code& error) {
  std::shared_ptr<FutureObserver> observer;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (done_) {
      return;
    }
    done_ = true;
    error_ = error;
    // Read under the lock that sets done_: an observer set earlier is signalled here, a later one
    // by SetObserver, so neither is missed or told twice.
    observer = observer_.lock();
  }
  doneCond_.notify_all();
  if (observer) {
    // A future being destroyed has no owner left to hand out.
    std::shared_ptr<FutureObject> self = weak_from_this().lock();
    if (self) {
      observer->OnFinishSignal(self);
    }
  }
}

bool FutureObject::IsDone() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return done_;
}

bool FutureObject::IsCancelled() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return cancelled_;
}

std::error_code FutureObject::GetError() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return error_;
}

void FutureObject::SetObserver(const std::shared_ptr<FutureObserver>& observer) {
  bool done;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    observer_ = observer;
    done = done_;
  }
  // A future already done signals at once, on the caller's thread.
  if (done && observer) {
    std::shared_ptr<FutureObject> self = weak_from_this().lock();
    if (self) {
      observer->OnFinishSignal(self);
    }
  }
}

bool FutureObject::Wait(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::recursive_mutex> lock(mutex_);
  // The predicate covers a future done beforehand and spurious wake-ups. The wait releases one
  // level of the recursive mutex, so a caller already holding it would block completion.
  return doneCond_.wait_for(lock, timeout, [this] { return done_; });
}

void FutureObject::SetUserData(void* data) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  userData_ = data;
}

void* FutureObject::GetUserData() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return userData_;
}

void FutureObject::SetRetOp(const std::shared_ptr<RetOpBase>& retOp) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  retOp_ = retOp;
}

std::shared_ptr<RetOpBase> FutureObject::GetRetOp() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return retOp_;
}

void FutureObject::SetRetOpText(const std::string& text) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Without an extra result the text is dropped, so SetRetOp has to come first.
  if (retOp_) {
    retOp_->SetText(text);
  }
}

void FutureObject::SetRangeUnsupported(bool unsupported) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  rangeUnsupported_ = unsupported;
}

bool FutureObject::IsRangeUnsupported() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return rangeUnsupported_;
}

void FutureObject::SetResponseUrl(const std::string& url) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  responseUrl_ = url;
}

std::string FutureObject::GetResponseUrl() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return responseUrl_;
}

RequestFutureBase::RequestFutureBase() = default;

// Does not call Complete: no shared owner is left, so an observer could not be handed this future.
RequestFutureBase::~RequestFutureBase() { CancelRequest(); }

// Marks and takes the handle under one lock, so no completion slips in between; MarkCancelled
// locks again, which needs the recursive mutex.
bool RequestFutureBase::MarkCancelledTakingHandle(std::shared_ptr<HttpRequestHandle>& handle) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!MarkCancelled()) {
    return false;
  }
  handle = handle_;
  return true;
}

// Leaves the future pending, so completing it is up to the request's delegate. Having no handle
// yet counts as success.
bool RequestFutureBase::CancelRequest() {
  std::shared_ptr<HttpRequestHandle> handle;
  if (!MarkCancelledTakingHandle(handle)) {
    return false;
  }
  return !handle || handle->Cancel();
}

bool RequestFutureBase::Cancel() {
  std::shared_ptr<HttpRequestHandle> handle;
  if (!MarkCancelledTakingHandle(handle)) {
    return false;
  }
  // Heard here first: the request's own thread, woken by the handle's
  // cancel, would otherwise race this thread to report it.
  Complete(CancelledError());
  return !handle || handle->Cancel();
}

void RequestFutureBase::SetHttpHandle(const std::shared_ptr<HttpRequestHandle>& handle) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  handle_ = handle;
}

std::shared_ptr<HttpRequestHandle> RequestFutureBase::GetHttpHandle() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return handle_;
}

void RequestFutureBase::SetSession(const std::shared_ptr<Session>& session) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  session_ = session;
}

std::shared_ptr<Session> RequestFutureBase::GetSession() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return session_;
}

}  // namespace eRestAPI
