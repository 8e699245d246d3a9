#pragma once
// What the data requests share (the family and personal upload PUTs, the
// small-file PUT, the file and URL downloads): the transfer task's progress
// observer, the position reached, the speed-limit mark and the entry of the
// running transfer in the statistics hub. The transfer task asks for these
// from other threads while the transfer runs.

#include <cstdint>
#include <memory>
#include <mutex>

#include "api/transfer_progress.h"
#include "core/export.h"
#include "net/request_base.h"

namespace eRestAPI {

class TransferDelegateBase;

// A weak reference to a request for its delegate; empty (no progress
// reports) when the request is not held by a shared pointer.
template <class Derived>
std::weak_ptr<Derived> SelfOf(RequestBase* request) {
  return std::static_pointer_cast<Derived>(request->weak_from_this().lock());
}

class LUMORA_API TransferRequestBase : public SessionRequestBase {
 public:
  ~TransferRequestBase() override;

  // Kept weakly; set before Execute.
  void SetProgressObserver(const std::shared_ptr<TransferProgressObserver>& observer);
  std::weak_ptr<TransferProgressObserver> GetProgressObserver() const;
  // The delegate's position (the bytes of the file done, what the transfer
  // resumed from included); 0 before Execute.
  uint64_t GetTransferredSize() const;
  // Records the transfer's current speed in the statistics hub, as bytes
  // sent for an upload and received for a download, while it runs.
  void UpdateCurlInfo(uint64_t bytes);
  // The handle's speed-limit mark; false without a handle.
  bool IsSpeedLimited() const;

 protected:
  // The handle of the request; empty, and the future completed, when there
  // is no scheduler.
  HttpRequestHandlePtr CreateHandleOrComplete(const std::shared_ptr<RequestFutureBase>& future,
                                              const std::shared_ptr<HttpRequest>& request);
  // The last step of Execute: keeps the handle and the delegate for the
  // queries above and starts; a failure completes the future.
  void StartTransfer(const std::shared_ptr<RequestFutureBase>& future,
                     const HttpRequestHandlePtr& handle,
                     const std::shared_ptr<TransferDelegateBase>& delegate);
  template <class Delegate>
  std::shared_ptr<Delegate> GetDelegate() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return std::static_pointer_cast<Delegate>(delegate_);
  }

 private:
  mutable std::recursive_mutex mutex_;
  std::weak_ptr<TransferProgressObserver> observer_;
  HttpRequestHandlePtr handle_;
  std::shared_ptr<TransferDelegateBase> delegate_;
};

class LUMORA_API TransferDelegateBase : public HttpCodeRequestDelegateBase {
 public:
  enum class Direction { kSend, kReceive };

  TransferDelegateBase(std::shared_ptr<RequestFutureBase> future, Direction direction,
                       std::weak_ptr<TransferRequestBase> request, int64_t position);
  ~TransferDelegateBase() override;

  // The transfer's end, whichever way it came, ends its statistics entry.
  void DidFail(const HttpRequestHandlePtr& handle, const HttpResult& failure) override;
  void DidFinishLoading(const HttpRequestHandlePtr& handle, const HttpResult& result) override;
  void DidStop(const HttpRequestHandlePtr& handle, const HttpResult& result) override;

  int64_t GetPosition() const;
  // The statistics entry of the running transfer; nothing before the first
  // bytes moved or after the end.
  void UpdateStatistics(uint64_t bytes);

 protected:
  // Moves the position by count and marks the handle as running; returns the
  // new position.
  int64_t Advance(const HttpRequestHandlePtr& handle, int64_t count);
  void SetPosition(int64_t position);
  // Tells the request's observer, when both still exist, (done, second, 0)
  // on the calling thread, no lock held.
  void ReportProgress(int64_t done, int64_t second);
  // Removes the running transfer's statistics entry.
  void EndStatistics();

 private:
  Direction direction_;
  std::weak_ptr<TransferRequestBase> request_;
  mutable std::mutex positionLock_;
  int64_t position_;
  std::mutex handleLock_;
  // Only the key of the statistics entry: holding the handle itself would
  // keep it alive through its own delegate.
  const HttpRequestHandle* running_ = nullptr;
};

}  // namespace eRestAPI
