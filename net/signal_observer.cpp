/*
 * Carries a result record from the start of a request to its completion handler through the
 * future's user data. Attach stores the context there; completion clears the slot and frees the
 * context before the handler runs, so the record is delivered once. The slot must hold a
 * SignalContext or null.
 */
#include "net/signal_observer.h"

#include "net/error.h"

SignalObserver::SignalObserver(Handler handler) : handler_(std::move(handler)) {}
SignalObserver::~SignalObserver() = default;

void SignalObserver::OnFinishSignal(const std::shared_ptr<eRestAPI::FutureObject>& future) {
  if (!future) return;
  // The context holds the last reference to this observer: keep it for the
  // length of the call.
  std::shared_ptr<eRestAPI::FutureObserver> self;
  std::unique_ptr<SignalResultBase> record;
  if (auto* context = static_cast<SignalContext*>(future->GetUserData())) {
    future->SetUserData(nullptr);
    self = context->observer;
    record.reset(context->result);
    delete context;
  }
  if (handler_) handler_(future, std::move(record));
}

std::shared_ptr<SignalObserver> SignalObserver::Attach(const std::shared_ptr<eRestAPI::FutureObject>& future,
                                                       std::unique_ptr<SignalResultBase> record, Handler handler) {
  auto observer = std::make_shared<SignalObserver>(std::move(handler));
  if (!future) return observer;
  // Set before the observer: SetObserver may run the handler at once, which would then find no
  // record.
  future->SetUserData(new SignalContext(observer, record.release()));
  future->SetObserver(observer);
  return observer;
}

std::error_code ErrorWithoutRecord(const std::shared_ptr<eRestAPI::FutureObject>& future) {
  // Without an error of its own, a completion lacking a record still yields a failure, never
  // success.
  std::error_code error = future ? future->GetError() : std::error_code();
  return error ? error : MakeServerErrorCode(ND_ERR_BAD_RESPONSE);
}
