#pragma once
// The completion observer of a manager's request: the manager attaches a
// SignalContext (this observer and the result record it fills) to the
// future; the observer takes the context back when the future completes and
// hands the record to the manager's handler, on the completing thread.

#include <functional>
#include <memory>

#include "core/export.h"
#include "net/request_future.h"
#include "net/request_records.h"

class LUMORA_API SignalObserver : public eRestAPI::FutureObserver {
 public:
  // The record may be null for requests without one.
  using Handler =
      std::function<void(const std::shared_ptr<eRestAPI::FutureObject>& future, std::unique_ptr<SignalResultBase> record)>;

  explicit SignalObserver(Handler handler);
  ~SignalObserver() override;

  void OnFinishSignal(const std::shared_ptr<eRestAPI::FutureObject>& future) override;

  // Attaches a new context (observer and record) to the future and sets the
  // observer; the handler runs at once, on this thread, when the future has
  // already completed. Returns the observer.
  static std::shared_ptr<SignalObserver> Attach(const std::shared_ptr<eRestAPI::FutureObject>& future,
                                                std::unique_ptr<SignalResultBase> record, Handler handler);

 private:
  Handler handler_;
};

// The error of a completion that brought no response record: the future's
// own error, or 10009 when it reports none.
LUMORA_API std::error_code ErrorWithoutRecord(const std::shared_ptr<eRestAPI::FutureObject>& future);
