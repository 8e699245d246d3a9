#pragma once
// The session manager: holds the current session for the whole library,
// hands the default scheduler to requests given none, publishes the session
// in two shared-memory blocks (and adopts one found there at start), and
// keeps the session alive on the service.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/export.h"
#include "core/reactor_task.h"
#include "net/http_scheduler.h"
#include "net/request_future.h"
#include "net/session.h"

class CShareMem;
class CTaskRunnerPool;

namespace eRestAPI {

LUMORA_API extern const wchar_t* const kSessionKeyBlockName;     // "lumorasharemem_sessionkey"
LUMORA_API extern const wchar_t* const kSessionSecretBlockName;  // "lumorasharemem_sessionsecret"

// How the keep-alive task asks for delayed events: the process-wide
// delayed-event timer unless a test puts its own clock in.
struct LUMORA_API KeepAliveTimer {
  std::function<void(const std::shared_ptr<CReactorTask>& task, uint32_t delayMs,
                     uint32_t maskLow, uint32_t maskHigh)>
      schedule;
  std::function<void(const std::shared_ptr<CReactorTask>& task)> cancel;

  static KeepAliveTimer Default();
};

// Sends one keep-alive request with the session on the scheduler (null: the
// default one) and returns its future. The keep-alive is the enterprise list,
// a service operation of the layer above, which hands its sender to
// SetKeepAliveSender before the session managers start.
using KeepAliveSender = std::shared_ptr<FutureObject> (*)(const std::shared_ptr<Session>& session,
                                                          const HttpScheduleManagerPtr& scheduler);
LUMORA_API void SetKeepAliveSender(KeepAliveSender sender);

// Posts its two masks to a reactor task when the future it observes ends.
class LUMORA_API TaskBasedFutureObserver : public FutureObserver {
 public:
  TaskBasedFutureObserver(const std::shared_ptr<CReactorTask>& task, uint32_t maskLow,
                          uint32_t maskHigh);
  ~TaskBasedFutureObserver() override;

  void OnFinishSignal(const std::shared_ptr<FutureObject>& future) override;
  std::shared_ptr<FutureObject> GetFuture() const;

 private:
  std::weak_ptr<CReactorTask> task_;
  uint32_t maskLow_;
  uint32_t maskHigh_;
  mutable std::recursive_mutex mutex_;
  std::shared_ptr<FutureObject> future_;
};

// Sends the enterprise list request 30 s after a sign-in (at once for an
// adopted session) and then getUserInfoSpan seconds after each answer.
class LUMORA_API OVSessionMaintainTask : public CReactorTask {
 public:
  static constexpr uint32_t kEventStart = 1;
  static constexpr uint32_t kEventStop = 2;
  static constexpr uint32_t kEventSend = 4;
  static constexpr uint32_t kEventFinished = 0x10000;
  static constexpr uint32_t kFirstDelayMs = 30000;
  static constexpr int32_t kDefaultSpanSeconds = 600;

  static std::shared_ptr<OVSessionMaintainTask> New(
      const std::shared_ptr<CTaskRunnerPool>& pool,
      const HttpScheduleManagerPtr& scheduler = nullptr,
      KeepAliveTimer timer = KeepAliveTimer::Default());
  ~OVSessionMaintainTask() override;

  void Start(const std::shared_ptr<Session>& session, const USER_SESSION_INFO* info);
  // Posts the stop event; stops at once when the task takes no more events.
  void Stop() override;

  std::shared_ptr<Session> GetSession();
  // How many keep-alive requests this task sent.
  uint32_t GetSentCount();

 protected:
  OVSessionMaintainTask(HttpScheduleManagerPtr scheduler, KeepAliveTimer timer);
  std::error_code Run(uint64_t events) override;

 private:
  void SendKeepAlive();
  std::shared_ptr<OVSessionMaintainTask> Self();

  std::shared_ptr<Session> session_;
  bool started_ = false;
  std::shared_ptr<TaskBasedFutureObserver> pending_;
  USER_SESSION_INFO info_;
  HttpScheduleManagerPtr scheduler_;
  KeepAliveTimer timer_;
  uint32_t sentCount_ = 0;
};

class LUMORA_API SessionManager : public SessionObserver {
 public:
  // The process-wide instance every request uses.
  static std::shared_ptr<SessionManager> Get();

  // Other instances (the sign-in facade keeps one); tests give their own
  // block names.
  explicit SessionManager(std::wstring keyBlockName = kSessionKeyBlockName,
                          std::wstring secretBlockName = kSessionSecretBlockName);
  ~SessionManager() override;

  SessionManager(const SessionManager&) = delete;
  SessionManager& operator=(const SessionManager&) = delete;

  // Stores the default scheduler and adopts a session published in the
  // shared-memory blocks (only while no session is current).
  void Init(const HttpScheduleManagerPtr& scheduler);
  // Clears the session (the blocks keep it for the next start) and forgets
  // the keep-alive task; the default scheduler stays.
  void Uninit();

  std::shared_ptr<Session> GetSession() const;
  HttpScheduleManagerPtr GetHttpScheduleManager() const;

  // Makes the session current, starts its keep-alive and publishes it.
  void SetSession(const std::shared_ptr<Session>& session, const USER_SESSION_INFO* info);
  // Sign-out: stops the keep-alive, empties both blocks and returns the
  // session that was current.
  std::shared_ptr<Session> ClearSession();
  void OnSessionInvalid(const std::shared_ptr<Session>& session) override;

  // Test seams: the pool and clock of the keep-alive tasks made from now on.
  void SetKeepAlivePool(const std::shared_ptr<CTaskRunnerPool>& pool);
  void SetKeepAliveTimer(KeepAliveTimer timer);
  std::shared_ptr<OVSessionMaintainTask> GetKeepAliveTask() const;

 private:
  std::shared_ptr<Session> ClearSessionImpl(bool clearBlocks);
  void PublishLocked(const Session& session);

  std::shared_ptr<Session> session_;
  mutable std::recursive_mutex mutex_;
  HttpScheduleManagerPtr scheduler_;
  std::shared_ptr<OVSessionMaintainTask> task_;
  std::shared_ptr<CShareMem> keyBlock_;
  std::shared_ptr<CShareMem> secretBlock_;
  bool keyOpen_ = false;
  bool secretOpen_ = false;
  bool blocksOpen_ = false;

  std::wstring keyBlockName_;
  std::wstring secretBlockName_;
  std::shared_ptr<CTaskRunnerPool> keepAlivePool_;
  KeepAliveTimer keepAliveTimer_;
};

}  // namespace eRestAPI
