#pragma once
// What the family and the enterprise space managers share: the lane their
// list requests go out on, the detail records they keep by id, and sending a
// list request with the current session.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "net/error.h"
#include "net/http_scheduler.h"
#include "net/session.h"
#include "net/session_manager.h"
#include "net/signal_observer.h"

template <class Details>
class SpaceRecords {
 public:
  // Lane 0 of the scheduler registry, followed when the lanes are started
  // again; the last one known while they are stopped.
  HttpScheduleManagerPtr Scheduler() {
    HttpScheduleManagerPtr lane = HttpScheduleManagerRegistry::Get().GetDefaultManager();
    std::lock_guard<std::mutex> lock(m_lock);
    if (lane) m_scheduler = lane;
    return m_scheduler;
  }

  // Keeps the record under the id; an empty record changes nothing.
  void Set(const std::shared_ptr<std::wstring>& id, const std::shared_ptr<Details>& details) {
    if (!details) return;
    std::lock_guard<std::mutex> lock(m_lock);
    m_details[id ? *id : std::wstring()] = details;
  }
  // Empty for an empty or unknown id.
  std::shared_ptr<Details> Get(const std::shared_ptr<std::wstring>& id) const {
    if (!id || id->empty()) return nullptr;
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_details.find(*id);
    return it == m_details.end() ? nullptr : it->second;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_details.clear();
  }

  // Sends the list request with the current session (nothing without a
  // cookie or a session). Its completion hands done(result, response) the
  // result record with the cookie and, for a good answer, the response
  // record; otherwise the result carries the error (the service's, the
  // transport's, or 10009 for no usable answer) and the response is empty.
  template <class Request, class Future, class Result, class Done>
  void SendList(void* cookie, Done done) {
    if (!cookie) return;
    std::shared_ptr<eRestAPI::Session> session = eRestAPI::SessionManager::Get()->GetSession();
    if (!session) return;
    auto result = std::make_unique<Result>();
    result->cookie = cookie;
    auto request = std::make_shared<Request>();
    request->SetSession(session);
    request->SetHttpScheduleManager(Scheduler());
    SignalObserver::Attach(
        request->Execute(), std::move(result),
        [done](const std::shared_ptr<eRestAPI::FutureObject>& future, std::unique_ptr<SignalResultBase> record) {
          auto* typed = static_cast<Result*>(record.get());
          if (!typed) return;
          auto response = std::static_pointer_cast<Future>(future)->GetResult();
          if (!response) {
            typed->error = ErrorWithoutRecord(future);
          } else if (response->errorValue != 0) {
            typed->error = MakeServerErrorCode(response->errorValue);
            response.reset();
          }
          done(*typed, response);
        });
  }

 private:
  mutable std::mutex m_lock;
  HttpScheduleManagerPtr m_scheduler;
  std::map<std::wstring, std::shared_ptr<Details>> m_details;
};
