/*
 * Lets other threads ask about a transfer while it runs. StartTransfer stores the handle and the
 * delegate under the request's mutex and then starts; from there derived delegates count bytes
 * with Advance and pass them on with ReportProgress. Queries on the request copy a shared pointer
 * under the lock and use it after releasing the lock. The delegate holds its request weakly, and
 * its end callbacks remove the statistics entry.
 */
#include "api/transfer_request.h"

#include "net/curl_client.h"
#include "net/trans_stat.h"

namespace eRestAPI {

// ---- TransferRequestBase ----

TransferRequestBase::~TransferRequestBase() = default;

void TransferRequestBase::SetProgressObserver(
    const std::shared_ptr<TransferProgressObserver>& observer) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  observer_ = observer;
}

std::weak_ptr<TransferProgressObserver> TransferRequestBase::GetProgressObserver() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return observer_;
}

uint64_t TransferRequestBase::GetTransferredSize() const {
  // The delegate's position is what was sent, or reached the buffer or the
  // file; libcurl's own count belongs to the performing thread.
  std::shared_ptr<TransferDelegateBase> delegate = GetDelegate<TransferDelegateBase>();
  if (!delegate) return 0;
  int64_t position = delegate->GetPosition();
  // A negative position counts as 0; cast directly, -1 would turn into 18446744073709551615.
  return position > 0 ? static_cast<uint64_t>(position) : 0;
}

void TransferRequestBase::UpdateCurlInfo(uint64_t bytes) {
  std::shared_ptr<TransferDelegateBase> delegate = GetDelegate<TransferDelegateBase>();
  if (delegate) delegate->UpdateStatistics(bytes);
}

bool TransferRequestBase::IsSpeedLimited() const {
  HttpRequestHandlePtr handle;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    handle = handle_;
  }
  // A handle of another kind, or none, gives null here and so counts as not limited.
  auto curl = std::dynamic_pointer_cast<CurlHandle>(handle);
  return curl ? curl->IsSpeedLimited() : false;
}

HttpRequestHandlePtr TransferRequestBase::CreateHandleOrComplete(
    const std::shared_ptr<RequestFutureBase>& future, const std::shared_ptr<HttpRequest>& request) {
  HttpRequestHandlePtr handle = CreateHttpRequest(request);
  // No delegate will ever report for this request, so the future is completed here or its waiters
  // would never be released.
  if (!handle) future->Complete(std::error_code(-1, std::generic_category()));
  return handle;
}

void TransferRequestBase::StartTransfer(const std::shared_ptr<RequestFutureBase>& future,
                                        const HttpRequestHandlePtr& handle,
                                        const std::shared_ptr<TransferDelegateBase>& delegate) {
  future->SetHttpHandle(handle);
  {
    // Stored before Start, because callbacks and queries from other threads can come as soon as
    // the transfer runs.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    handle_ = handle;
    delegate_ = delegate;
  }
  std::error_code error = Start(handle, delegate);
  if (error) {
    future->Complete(error);
    // Nobody will perform the handle: break handle -> delegate -> future -> handle.
    handle->SetDelegate(nullptr);
  }
}

// ---- TransferDelegateBase ----

TransferDelegateBase::TransferDelegateBase(std::shared_ptr<RequestFutureBase> future,
                                           Direction direction,
                                           std::weak_ptr<TransferRequestBase> request,
                                           int64_t position)
    : HttpCodeRequestDelegateBase(std::move(future)),
      direction_(direction),
      request_(std::move(request)),
      position_(position) {}

TransferDelegateBase::~TransferDelegateBase() = default;

int64_t TransferDelegateBase::GetPosition() const {
  std::lock_guard<std::mutex> lock(positionLock_);
  return position_;
}

void TransferDelegateBase::SetPosition(int64_t position) {
  std::lock_guard<std::mutex> lock(positionLock_);
  position_ = position;
}

// Adds under one lock and marks the handle under another, never holding both. The returned copy
// belongs to this step: at position 100, a count of 50 gives 150 even if the position changes
// right afterwards.
int64_t TransferDelegateBase::Advance(const HttpRequestHandlePtr& handle, int64_t count) {
  int64_t position;
  {
    std::lock_guard<std::mutex> lock(positionLock_);
    position_ += count;
    position = position_;
  }
  std::lock_guard<std::mutex> lock(handleLock_);
  // Set by the first bytes only; until then UpdateStatistics has no key and does nothing.
  if (!running_) running_ = handle.get();
  return position;
}

void TransferDelegateBase::ReportProgress(int64_t done, int64_t second) {
  std::shared_ptr<TransferRequestBase> request = request_.lock();
  if (!request) return;
  std::shared_ptr<TransferProgressObserver> observer = request->GetProgressObserver().lock();
  if (observer) observer->OnTransferProgress(request, done, second, 0);
}

void TransferDelegateBase::UpdateStatistics(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(handleLock_);
  if (!running_) return;
  double value = static_cast<double>(bytes);
  if (direction_ == Direction::kSend) {
    CurlInfoCollection::Get().UpdateTransferInfo(running_, value, 0, true);
  } else {
    CurlInfoCollection::Get().UpdateTransferInfo(running_, 0, value, true);
  }
}

void TransferDelegateBase::EndStatistics() {
  std::lock_guard<std::mutex> lock(handleLock_);
  if (running_) {
    CurlInfoCollection::Get().RemoveTransferInfo(running_);
    // Cleared so that a second end finds nothing to remove and later speed updates are ignored. A
    // further Advance would set it again.
    running_ = nullptr;
  }
}

void TransferDelegateBase::DidFail(const HttpRequestHandlePtr& handle, const HttpResult& failure) {
  HttpCodeRequestDelegateBase::DidFail(handle, failure);
  EndStatistics();
}

void TransferDelegateBase::DidFinishLoading(const HttpRequestHandlePtr& handle,
                                            const HttpResult& result) {
  HttpCodeRequestDelegateBase::DidFinishLoading(handle, result);
  EndStatistics();
}

void TransferDelegateBase::DidStop(const HttpRequestHandlePtr& handle, const HttpResult& result) {
  HttpCodeRequestDelegateBase::DidStop(handle, result);
  EndStatistics();
}

}  // namespace eRestAPI
