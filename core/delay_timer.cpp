#include "core/delay_timer.h"

#include <chrono>
#include <cstdlib>

#include "platform/msgloop.h"

CDelayTaskTimer& CDelayTaskTimer::Get() {
  // Never destroyed: a runner thread that outlives the process's shut-down
  // may still schedule (its item then never runs). Its thread ends at exit,
  // after the runner pools' table, which is made later.
  static CDelayTaskTimer* timer = [] {
    auto* made = new CDelayTaskTimer;
    std::atexit([] { Get().Stop(); });
    return made;
  }();
  return *timer;
}

CDelayTaskTimer::CDelayTaskTimer() = default;

CDelayTaskTimer::~CDelayTaskTimer() { Stop(); }

void CDelayTaskTimer::Start() {
  std::lock_guard<std::mutex> guard(m_threadMutex);
  if (m_thread.joinable()) return;
  m_stop = false;
  {
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    m_wakeExists = true;
    m_wakeSignal = false;
  }
  m_thread = std::thread([this] { ThreadMain(); });
}

void CDelayTaskTimer::Stop() {
  std::lock_guard<std::mutex> guard(m_threadMutex);
  m_stop = true;
  if (m_thread.joinable()) {
    SignalWake();
    if (m_thread.get_id() == std::this_thread::get_id())
      m_thread.detach();
    else
      m_thread.join();
  }
  std::lock_guard<std::mutex> lock(m_wakeMutex);
  m_wakeExists = false;
  m_wakeSignal = false;
}

void CDelayTaskTimer::Schedule(std::shared_ptr<CReactorTask> task, std::uint32_t delayMs,
                               std::uint32_t maskLow, std::uint32_t maskHigh) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_listLock);
    const std::uint64_t due = plat::GetTickCount64() + delayMs;
    // multimap::insert places the item after all items with an equal key.
    m_pending.insert({due, Item{std::move(task), maskLow, maskHigh}});
  }
  SignalWake();
}

bool CDelayTaskTimer::Cancel(const std::shared_ptr<CReactorTask>& task) {
  std::lock_guard<std::recursive_mutex> lock(m_listLock);
  bool removed = false;
  for (auto it = m_pending.begin(); it != m_pending.end();) {
    if (it->second.task == task) {
      it = m_pending.erase(it);
      removed = true;
    } else {
      ++it;
    }
  }
  return removed;
}

void CDelayTaskTimer::Wake() { SignalWake(); }

std::size_t CDelayTaskTimer::GetPendingCount() {
  std::lock_guard<std::recursive_mutex> lock(m_listLock);
  return m_pending.size();
}

void CDelayTaskTimer::SignalWake() {
  {
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    if (!m_wakeExists) return;  // stopped: the signal is lost
    m_wakeSignal = true;
  }
  m_wakeCv.notify_all();
}

void CDelayTaskTimer::ThreadMain() {
  // The first pass looks at the list at once: items scheduled while the timer
  // was not running would otherwise wait for an unrelated wake.
  bool infinite = false;
  std::uint64_t waitMs = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(m_wakeMutex);
      auto signalled = [this] { return m_wakeSignal; };
      if (infinite)
        m_wakeCv.wait(lock, signalled);
      else
        m_wakeCv.wait_for(lock, std::chrono::milliseconds(waitMs), signalled);
      m_wakeSignal = false;
    }
    if (m_stop) return;

    const std::uint64_t now = plat::GetTickCount64();
    infinite = true;
    std::unique_lock<std::recursive_mutex> lock(m_listLock);
    while (!m_pending.empty()) {
      auto first = m_pending.begin();
      if (first->first > now) {
        infinite = false;
        waitMs = first->first - now;
        break;
      }
      Item item = std::move(first->second);
      m_pending.erase(first);
      // Never post under the list lock: the task may schedule or cancel.
      lock.unlock();
      item.task->PostEvent(item.maskLow, item.maskHigh);
      item.task.reset();
      lock.lock();
    }
  }
}
