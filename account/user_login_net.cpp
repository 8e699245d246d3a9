/*
 * Watches for the network's return on a runner pool and reports it once per watch. Start posts an
 * event that sets a timer; each Check then finishes the watch when the system is connected or the
 * last probe got through, and otherwise posts a Probe, which sets the timer for the next Check.
 * Finish stops the task and hands over to the owner, which moves to the main thread before it
 * tells its listeners.
 */
#include "account/user_login_net.h"

#include "core/delay_timer.h"
#include "core/env.h"
#include "core/log.h"
#include "core/log_mask.h"
#include "core/strutil.h"
#include "core/task_runner.h"
#include "platform/net_probe.h"

// ---- the watcher

CUserLoginNet::CUserLoginNet() = default;

CUserLoginNet::~CUserLoginNet() {
  if (!m_task) return;
  m_task->Stop();
  m_task.reset();
}

void CUserLoginNet::SetOpenLoginWnd(bool open) { m_loginWndOpen = open; }

void CUserLoginNet::AutoLogin() {
  if (m_loginWndOpen || m_task) return;
  m_task = CRetryLoginTask::New();
  // lock() gives null for a watcher without a shared owner, where shared_from_this would throw;
  // the watch then runs but has nobody to tell.
  m_task->Start(weak_from_this().lock());
}

void CUserLoginNet::StopAutoLogin() {
  if (!m_loginWndOpen || !m_task) return;
  m_task->Stop();
  m_task.reset();
}

void CUserLoginNet::UserRetryLogin() {
  if (OnMainThreadOrPost(&CUserLoginNet::UserRetryLogin)) m_listenerHelper.Notify(&ILoginCheckNetListener::RetryLogin);
}

bool CUserLoginNet::IsWatching() const { return m_task && !m_task->IsFinished(); }

bool CUserLoginNet::CheckAddressAnswered() const {
  return m_task && m_task->IsFinished() && m_task->ProbeAnswered();
}

// ---- the task

std::shared_ptr<CRetryLoginTask> CRetryLoginTask::New() {
  std::shared_ptr<CRetryLoginTask> task(new CRetryLoginTask());
  task->SetRunnerPool(GetTaskRunnerPoolTable().GetPool(kRunnerSlot));
  return task;
}

CRetryLoginTask::CRetryLoginTask() = default;
CRetryLoginTask::~CRetryLoginTask() = default;

std::error_code CRetryLoginTask::Start(const std::shared_ptr<CUserLoginNet>& owner) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    m_stopped = false;
    m_owner = owner;
  }
  return PostEvent(kEventStart, 0);
}

void CRetryLoginTask::Stop() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    m_stopped = true;
  }
  // Without a runner to take the stop, the base ends the task here.
  if (PostEvent(kEventStop, 0)) CReactorTask::Stop();
}

bool CRetryLoginTask::IsFinished() {
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  return m_stopped;
}

bool CRetryLoginTask::ProbeAnswered() {
  std::lock_guard<std::mutex> lock(m_probeLock);
  return m_probeDone && !m_probeFailed;
}

std::error_code CRetryLoginTask::Run(std::uint64_t events) {
  const std::uint32_t low = LowEvents(events);
  // One call may carry several events; a stop wins over the rest, so a start or check that came
  // with it schedules nothing.
  if (low & kEventStop) {
    // Timer items keep the task alive; a stopped watch needs none.
    CDelayTaskTimer::Get().Cancel(shared_from_this());
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    m_stopped = true;
    return {};
  }
  if (low & kEventStart) {
    // A second start replaces the pending check; otherwise two chains of checks would run side by
    // side.
    CDelayTaskTimer::Get().Cancel(shared_from_this());
    CDelayTaskTimer::Get().Schedule(shared_from_this(), kCheckDelayMs, kEventCheck, 0);
    std::lock_guard<std::mutex> lock(m_probeLock);
    m_probeFailed = false;
    m_probeDone = false;
  }
  if (low & kEventProbe) Probe();
  if (low & kEventCheck) Check();
  return {};
}

// Offline with an address that answers: the first check finds no probe done and posts one, which
// gets error 0; the check a second later finds it done and not failed, and finishes, about 2 s
// after the start. With a failing address each check posts another probe.
void CRetryLoginTask::Check() {
  CDelayTaskTimer::Get().Cancel(shared_from_this());
  if (plat::IsConnected()) {
    // Forgets an earlier probe, so a watch ended by the system's own state does not count as
    // answered by the check address.
    std::lock_guard<std::mutex> lock(m_probeLock);
    m_probeFailed = false;
    m_probeDone = false;
  } else {
    bool probeAgain = false;
    {
      std::lock_guard<std::mutex> lock(m_probeLock);
      probeAgain = !m_probeDone || m_probeFailed;
    }
    if (probeAgain) {
      PostEvent(kEventProbe, 0);
      return;
    }
  }
  Finish();
}

void CRetryLoginTask::Probe() {
  // The address is read once for the process; plat::Check bounds its wait,
  // as the pool is shared with other background tasks.
  const std::wstring url = GetCheckUrl();
  // Runs without m_probeLock, so ProbeAnswered need not wait for the connect.
  const int error = plat::Check(WideToUtf8(url));
  {
    std::lock_guard<std::mutex> lock(m_probeLock);
    m_probeFailed = error != 0;
    m_probeDone = true;
  }
  if (error != 0)
    LogError(L"检测到网络连接失效，url:%ls, winInetErr:%u\n", LoggedUrl(url).c_str(), static_cast<unsigned>(error));
  CDelayTaskTimer::Get().Schedule(shared_from_this(), kCheckDelayMs, kEventCheck, 0);
}

void CRetryLoginTask::Finish() {
  std::shared_ptr<CUserLoginNet> owner;
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    owner = m_owner.lock();
  }
  // Ended before the word goes: the main thread may hear it at once, and
  // then asks how the watch ended.
  Stop();
  if (owner) owner->UserRetryLogin();
}
