/*
 * Runs two polling tasks on one runner pool: one tells listeners when the machine's network is
 * lost or back, the other releases workers once the hosts they wait for answer. Public calls only
 * set flags under the task lock and post events; Run turns the event bits into polls and probes,
 * and each poll schedules the next through the delay timer. Where locks nest, the task lock comes
 * first and the host or waiter lock inside it.
 */
#include "transfer/trans_net_check.h"

#include "core/delay_timer.h"
#include "core/env.h"
#include "core/log.h"
#include "core/log_mask.h"
#include "core/strutil.h"
#include "core/task_runner.h"
#include "net/error.h"
#include "platform/msgloop.h"
#include "platform/net_probe.h"
#include "transfer/trans_scheduler.h"

std::error_code TransStoppedResult() { return MakeTxErrorCode(ND_ERR_CANCELLED); }

// ---- CTransInternetCheck ----

std::shared_ptr<CTransInternetCheck> CTransInternetCheck::New() {
  std::shared_ptr<CTransInternetCheck> check(new CTransInternetCheck());
  check->SetRunnerPool(GetTaskRunnerPoolTable().GetPool(kRunnerSlot));
  return check;
}

// m_stopped is cleared before the event is posted, because Run refuses work while the flag is set.
void CTransInternetCheck::Start() {
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  m_stopped = false;
  PostEvent(kTransStartEvent, 0);
}

void CTransInternetCheck::PostStop() {
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  m_stopped = true;
  PostEvent(kTransStopEvent, 0);
}

bool CTransInternetCheck::IsConnectedState() { return m_connected; }

std::error_code CTransInternetCheck::Run(uint64_t events) {
  const uint32_t low = LowEvents(events);
  bool stopped = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    stopped = m_stopped;
  }
  // The flag is tested as well as the stop bit, since a poll already due can run before the stop
  // event does. Returning here schedules nothing further, which ends the poll cycle.
  if ((low & kTransStopEvent) || stopped) return TransStoppedResult();
  if (low & kTransStartEvent) {
    CDelayTaskTimer::Get().Schedule(shared_from_this(), kPollIntervalMs, kPollEvent, 0);
    std::lock_guard<std::recursive_mutex> lock(m_probeLock);
    m_probeFailed = false;
    m_probeDone = false;
  }
  // Probe comes before Poll, so when both bits arrive in one run the poll already sees the fresh
  // result.
  if (low & kProbeEvent) Probe();
  if (low & kPollEvent) Poll();
  return {};
}

void CTransInternetCheck::Probe() {
  std::wstring url = GetCheckUrl();
  int error = plat::Check(WideToUtf8(url));
  // The lock is taken only after the network call, so a slow check does not hold it.
  std::lock_guard<std::recursive_mutex> lock(m_probeLock);
  m_probeDone = true;
  m_probeFailed = error != 0;
  if (error != 0)
    LogError(L"CTransInternetCheck 检测到网络连接失效，url:%ls, winInetErr:%u\n", LoggedUrl(url).c_str(),
             static_cast<unsigned>(error));
}

// A loss takes at least two polls: the first finds no connection and requests a probe, a later one
// reads its result. A finished result is kept until a poll sees a connection, so the probe is not
// repeated during an outage.
void CTransInternetCheck::Poll() {
  bool usable = true;
  // Forgetting the old result makes the next loss wait for a probe of its own.
  if (plat::IsConnected()) {
    std::lock_guard<std::recursive_mutex> lock(m_probeLock);
    m_probeFailed = false;
    m_probeDone = false;
  } else {
    bool done = false, failed = false;
    {
      std::lock_guard<std::recursive_mutex> lock(m_probeLock);
      done = m_probeDone;
      failed = m_probeFailed;
    }
    // A loss counts only once a probe of the check address failed.
    if (!done)
      PostEvent(kProbeEvent, 0);
    else
      usable = !failed;
  }
  // Only changes are reported. m_connected starts true, so a start with a working network notifies
  // nobody.
  if (usable != m_connected) {
    m_connected = usable;
    m_listenerHelper.Notify(&TransNetCheckVisitor::OnNetStateChanged,
                            std::make_shared<int32_t>(usable ? 1 : 0));
    bool stopped = false;
    {
      std::lock_guard<std::recursive_mutex> lock(m_taskLock);
      stopped = m_stopped;
    }
    // After a change the runner waits one extra period, so the next poll comes about 3000 ms later
    // instead of 1500.
    if (!stopped) plat::SleepTicks(kPollIntervalMs);
  }
  CDelayTaskTimer::Get().Schedule(shared_from_this(), kPollIntervalMs, kPollEvent, 0);
}

// ---- CTransInternetErrChkManager ----

std::shared_ptr<CTransInternetErrChkManager> CTransInternetErrChkManager::New() {
  std::shared_ptr<CTransInternetErrChkManager> manager(new CTransInternetErrChkManager());
  // The same slot as CTransInternetCheck, so both tasks share one pool.
  manager->SetRunnerPool(GetTaskRunnerPoolTable().GetPool(CTransInternetCheck::kRunnerSlot));
  return manager;
}

std::wstring CTransInternetErrChkManager::HostOf(const std::wstring& address) {
  const std::size_t first = address.find(L'/');
  if (first == std::wstring::npos) return address;
  const std::size_t second = address.find(L'/', first + 2);
  if (second == std::wstring::npos) return address;
  return address.substr(0, second + 1);
}

bool CTransInternetErrChkManager::AddWaiter(const std::shared_ptr<TransSchedulableTask>& worker,
                                            const std::shared_ptr<std::list<std::wstring>>& addresses) {
  // Held for the whole call, so Poll cannot end the cycle between the new entry and the
  // m_pollPending test.
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  if (!worker || !addresses || addresses->empty()) return false;
  auto states = std::make_shared<std::list<HostState>>();
  std::size_t empty = 0;
  for (const std::wstring& address : *addresses) {
    if (address.empty()) {
      ++empty;
      continue;
    }
    std::wstring host = HostOf(address);
    if (host.empty()) return false;
    std::lock_guard<std::recursive_mutex> hostLock(m_hostLock);
    // Waiters of one host share one state. A new registration sets it back to 0, so the host must
    // answer again even if it did so for an earlier waiter.
    HostState& state = m_hosts[host];
    if (!state) state = std::make_shared<std::atomic<int32_t>>(0);
    *state = 0;
    states->push_back(state);
  }
  if (empty == addresses->size()) return false;
  {
    std::lock_guard<std::recursive_mutex> waiterLock(m_waiterLock);
    // A worker that registers again has its former host list replaced.
    m_waiters[worker] = states;
  }
  m_stopped = false;
  if (!m_pollPending) {
    m_pollPending = true;
    PostEvent(kTransStartEvent, 0);
  }
  return true;
}

void CTransInternetErrChkManager::PostStop() {
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  m_stopped = true;
  PostEvent(kTransStopEvent, 0);
}

std::size_t CTransInternetErrChkManager::GetWaiterCount() {
  std::lock_guard<std::recursive_mutex> lock(m_waiterLock);
  return m_waiters.size();
}

std::size_t CTransInternetErrChkManager::GetHostCount() {
  std::lock_guard<std::recursive_mutex> lock(m_hostLock);
  return m_hosts.size();
}

std::error_code CTransInternetErrChkManager::Run(uint64_t events) {
  const uint32_t low = LowEvents(events);
  if (low & kTransStopEvent) {
    Clear();
    return TransStoppedResult();
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    if (m_stopped) {
      m_pollPending = false;
      return TransStoppedResult();
    }
  }
  if (low & kTransStartEvent) CDelayTaskTimer::Get().Schedule(shared_from_this(), kPollIntervalMs, kPollEvent, 0);
  if (low & kProbeEvent) ProbeOne();
  if (low & kPollEvent) Poll();
  return {};
}

// Empties everything and rewinds the probe position. It does not call CancelNetworkWait; only
// ProbeOne does that.
void CTransInternetErrChkManager::Clear() {
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  {
    std::lock_guard<std::recursive_mutex> hostLock(m_hostLock);
    m_hosts.clear();
    m_probePos = -1;
  }
  std::lock_guard<std::recursive_mutex> waiterLock(m_waiterLock);
  for (auto& entry : m_waiters) entry.second->clear();
  m_waiters.clear();
  m_pollPending = false;
}

void CTransInternetErrChkManager::Poll() {
  std::size_t waiters = GetWaiterCount();
  if (waiters == 0) {
    // Nobody waits: the cycle ends here and the next waiter starts one.
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    // Counted again under the task lock, which AddWaiter also holds: a waiter added since the
    // first count keeps the cycle going.
    if (GetWaiterCount() == 0) {
      m_pollPending = false;
      return;
    }
  }
  if (plat::IsConnected()) {
    bool probe = false;
    {
      std::lock_guard<std::recursive_mutex> hostLock(m_hostLock);
      if (!m_hosts.empty()) {
        // Each poll advances by one host. With two hosts the position goes from -1 to 0, then 1,
        // and ProbeOne sets it back to -1, so each host has its turn every 10 seconds.
        if (m_probePos < static_cast<int32_t>(m_hosts.size())) ++m_probePos;
        probe = true;
      }
    }
    // Posted outside the host lock: AddWaiter takes the task lock first.
    if (probe) PostEvent(kProbeEvent, 0);
  }
  CDelayTaskTimer::Get().Schedule(shared_from_this(), kPollIntervalMs, kPollEvent, 0);
}

void CTransInternetErrChkManager::ProbeOne() {
  std::wstring host;
  HostState state;
  {
    std::lock_guard<std::recursive_mutex> hostLock(m_hostLock);
    const int32_t count = static_cast<int32_t>(m_hosts.size());
    // A position outside the map restarts the round without probing.
    if (m_probePos < 0 || m_probePos + 1 > count) {
      m_probePos = -1;
      return;
    }
    auto it = m_hosts.begin();
    std::advance(it, m_probePos);
    host = it->first;
    state = it->second;
    if (m_probePos + 1 == count) m_probePos = -1;
  }
  // A host that has already answered uses up its turn without a network call.
  if (*state == 1) return;
  int error = plat::Check(WideToUtf8(host));
  if (error != 0) {
    LogError(L"CTransInternetErrChkManager 检测域名URL失效，url:%ls, winInetErr:%u\n", LoggedUrl(host).c_str(),
             static_cast<unsigned>(error));
    return;
  }
  *state = 1;
  std::list<std::shared_ptr<TransSchedulableTask>> released;
  {
    std::lock_guard<std::recursive_mutex> waiterLock(m_waiterLock);
    for (auto it = m_waiters.begin(); it != m_waiters.end();) {
      // Two addresses on one host put the same state in the list twice; both go together.
      it->second->remove_if([](const HostState& s) { return *s == 1; });
      if (it->second->empty()) {
        released.push_back(it->first);
        it = m_waiters.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Called after the waiter lock is released, so the workers' code runs with none of this class's
  // locks held.
  for (auto& worker : released) worker->CancelNetworkWait();
}
