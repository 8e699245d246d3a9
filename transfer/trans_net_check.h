#pragma once
// The network watch. The network checker polls the machine's connection
// every 1500 ms, confirms a loss with a probe of the service's check address
// and tells its listeners (the task manager) when the network becomes usable
// or unusable. The domain checkers keep the workers that wait after a network
// error and release each one as soon as every host it used answers again.

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "core/listener.h"
#include "core/reactor_task.h"

class TransSchedulableTask;

// Event bits and the runner slot of the engine's reactor tasks.
constexpr uint32_t kTransStartEvent = 0x1;
constexpr uint32_t kTransStopEvent = 0x100;
// What a run of a stopped engine task returns.
std::error_code TransStoppedResult();

class TransNetCheckVisitor {
 public:
  // 1 when the network is usable, 0 when not.
  virtual void OnNetStateChanged(std::shared_ptr<int32_t> state) = 0;

 protected:
  virtual ~TransNetCheckVisitor() = default;
};

class CTransInternetCheck : public CReactorTask, public CListener<TransNetCheckVisitor> {
 public:
  static constexpr uint32_t kPollEvent = 0x200;
  static constexpr uint32_t kProbeEvent = 0x400;
  static constexpr uint32_t kPollIntervalMs = 1500;
  static constexpr std::size_t kRunnerSlot = 24;

  static std::shared_ptr<CTransInternetCheck> New();
  void Start();
  void PostStop();
  bool IsConnectedState();

 protected:
  std::error_code Run(uint64_t events) override;

 private:
  CTransInternetCheck() = default;
  void Poll();
  void Probe();

  bool m_stopped = false;  // under the task lock
  std::recursive_mutex m_probeLock;
  bool m_probeFailed = false;
  bool m_probeDone = false;
  bool m_connected = true;  // touched by the runner only
};

class CTransInternetErrChkManager : public CReactorTask {
 public:
  static constexpr uint32_t kPollEvent = 0x200;
  static constexpr uint32_t kProbeEvent = 0x400;
  static constexpr uint32_t kPollIntervalMs = 5000;

  static std::shared_ptr<CTransInternetErrChkManager> New();
  // Registers the worker with the hosts of the addresses; false (and nothing
  // registered for the worker) for a missing worker or list, an empty list,
  // only empty addresses or an address without a host part.
  bool AddWaiter(const std::shared_ptr<TransSchedulableTask>& worker,
                 const std::shared_ptr<std::list<std::wstring>>& addresses);
  void PostStop();
  std::size_t GetWaiterCount();
  std::size_t GetHostCount();

  // The part of an address up to the slash after its host ("https://h:1/");
  // the whole text when there is no such slash.
  static std::wstring HostOf(const std::wstring& address);

 protected:
  std::error_code Run(uint64_t events) override;

 private:
  CTransInternetErrChkManager() = default;
  void Poll();
  void ProbeOne();
  void Clear();

  // 1 once the host answered a probe; shared by every waiter of the host.
  using HostState = std::shared_ptr<std::atomic<int32_t>>;
  bool m_stopped = false;      // under the task lock
  bool m_pollPending = false;  // under the task lock: one poll cycle at a time
  std::recursive_mutex m_waiterLock;
  std::map<std::shared_ptr<TransSchedulableTask>, std::shared_ptr<std::list<HostState>>> m_waiters;
  std::recursive_mutex m_hostLock;
  std::map<std::wstring, HostState> m_hosts;
  int32_t m_probePos = -1;
};
