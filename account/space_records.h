#pragma once
// What the family and the enterprise space managers share: the lane their
// list requests go out on, the detail records they keep by id, and sending a
// list request with the current session.

#include <map>
#include <memory>
#include <mutex>
#include <string>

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

  // Sends the list request with the current session; nothing without one.
  template <class Request>
  void SendList(std::unique_ptr<SignalResultBase> result, SignalObserver::Handler handler) {
    std::shared_ptr<eRestAPI::Session> session = eRestAPI::SessionManager::Get()->GetSession();
    if (!session) return;
    auto request = std::make_shared<Request>();
    request->SetSession(session);
    request->SetHttpScheduleManager(Scheduler());
    SignalObserver::Attach(request->Execute(), std::move(result), std::move(handler));
  }

 private:
  mutable std::mutex m_lock;
  HttpScheduleManagerPtr m_scheduler;
  std::map<std::wstring, std::shared_ptr<Details>> m_details;
};
