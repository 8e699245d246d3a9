/*
 * Runs transfer workers on a fixed pool of threads that sleep until signalled. One signal wakes
 * one thread, which asks the source for a worker, books it under the limit, runs it, takes it off
 * the books and signals again, so that a freed place leads to the next request. Lock A guards the
 * stopping flag, source and threads, lock B the booked workers and the limit; where both are held,
 * A is taken first. A stop is final, because nothing resets its flag. CWaitingThreadHelper is a
 * separate blocking wait that another thread can cancel.
 */
#include "transfer/trans_scheduler.h"

#include <chrono>

struct CTransScheduler::Core {
  // Lock A: the stopping flag, the task source and the threads.
  std::recursive_mutex lockA;
  bool stopping = false;
  std::shared_ptr<TransSchedulableTaskSource> source;
  std::vector<std::thread> threads;

  // The two events: work (auto reset, one waiter per signal) and stop
  // (manual reset, every waiter).
  std::mutex eventMutex;
  std::condition_variable eventCv;
  // A flag, not a counter: signals that arrive before a thread wakes merge into one, so a source
  // with more workers to give has to call Notify again itself.
  bool workSignal = false;
  bool stopSignal = false;
  // Threads that have not ended yet, for Join.
  int liveThreads = 0;
  std::condition_variable endedCv;

  // Lock B: the running set, its order and the limit.
  std::recursive_mutex lockB;
  std::map<std::shared_ptr<TransSchedulableTask>, std::list<std::shared_ptr<TransSchedulableTask>>::iterator>
      running;
  std::list<std::shared_ptr<TransSchedulableTask>> order;  // oldest first
  uint32_t limit = 0;

  void SignalWork() {
    {
      std::lock_guard<std::mutex> lock(eventMutex);
      workSignal = true;
    }
    eventCv.notify_one();
  }
  void SignalStop() {
    {
      std::lock_guard<std::mutex> lock(eventMutex);
      stopSignal = true;
    }
    eventCv.notify_all();
  }
  void WaitForEvent() {
    std::unique_lock<std::mutex> lock(eventMutex);
    eventCv.wait(lock, [this] { return workSignal || stopSignal; });
    // A stop stays set, so a thread that waits later also returns at once; a work signal is used
    // up by the one thread that takes it.
    if (!stopSignal) workSignal = false;
  }
  // Interrupts and forgets every running worker; lock B held by the caller.
  void CancelAllLocked() {
    for (auto& entry : running) entry.first->Interrupt();
    running.clear();
    order.clear();
  }
};

CTransScheduler::CTransScheduler() : m_core(std::make_shared<Core>()) {}

CTransScheduler::~CTransScheduler() {
  Stop();
  JoinAll();
}

std::error_code CTransScheduler::Start(uint32_t limit) {
  Core& core = *m_core;
  // Held to the end, so a thread woken by an earlier Notify waits at lock A until the limit is
  // set; under the initial limit of 0 its worker would be refused.
  std::lock_guard<std::recursive_mutex> a(core.lockA);
  if (core.threads.empty()) {
    {
      std::lock_guard<std::mutex> lock(core.eventMutex);
      core.liveThreads = kThreadCount;
    }
    // Weak, so that idle threads do not keep the scheduler alive. The scheduler must be owned by a
    // shared_ptr, or this pointer is empty and no worker is ever requested.
    std::weak_ptr<CTransScheduler> self = weak_from_this();
    for (int i = 0; i < kThreadCount; ++i) core.threads.emplace_back(&CTransScheduler::WorkerThread, m_core, self);
  }
  std::lock_guard<std::recursive_mutex> b(core.lockB);
  core.limit = limit;
  return {};
}

void CTransScheduler::WorkerThread(std::shared_ptr<Core> corePtr, std::weak_ptr<CTransScheduler> self) {
  Core& core = *corePtr;
  for (;;) {
    core.WaitForEvent();
    std::shared_ptr<TransSchedulableTaskSource> source;
    {
      std::lock_guard<std::recursive_mutex> a(core.lockA);
      if (core.stopping) break;
      // Copied out so that the source is called without lock A and stays alive if SetTaskSource
      // replaces it during the run.
      source = core.source;
    }
    if (!source) continue;
    std::shared_ptr<CTransScheduler> scheduler = self.lock();
    if (!scheduler) break;
    std::shared_ptr<TransTaskExecuteObserver> observer;
    std::shared_ptr<TransSchedulableTask> task = source->GetNextTask(scheduler, observer);
    if (!task) continue;
    bool refused = false;
    {
      std::lock_guard<std::recursive_mutex> b(core.lockB);
      // Check and booking share one hold of lock B; otherwise two threads could both take the last
      // place.
      if (core.running.size() >= core.limit) {
        refused = true;
      } else {
        core.order.push_back(task);
        core.running[task] = std::prev(core.order.end());
      }
    }
    if (refused) {
      // The source counted it as running: it takes it back.
      source->OnTaskRefused(observer, task);
      continue;
    }
    source->OnTaskStart(observer, task);
    task->Run();
    observer->OnTaskExecuted(scheduler, task);
    {
      std::lock_guard<std::recursive_mutex> b(core.lockB);
      // CancelAll or SetMaxConcurrency may have dropped the worker already, so a missing entry is
      // normal.
      auto it = core.running.find(task);
      if (it != core.running.end()) {
        core.order.erase(it->second);
        core.running.erase(it);
      }
    }
    source->OnTaskEnd(observer, task);
    task.reset();
    observer.reset();
    source.reset();
    core.SignalWork();
    // Dropping the last holder here runs the destructor on this thread; it
    // leaves this thread to end by itself.
    scheduler.reset();
  }
  std::lock_guard<std::mutex> lock(core.eventMutex);
  --core.liveThreads;
  core.endedCv.notify_all();
}

bool CTransScheduler::Stop() {
  Core& core = *m_core;
  std::lock_guard<std::recursive_mutex> a(core.lockA);
  core.stopping = true;
  CancelAll();
  core.SignalStop();
  return true;
}

void CTransScheduler::SetTaskSource(std::shared_ptr<TransSchedulableTaskSource> source) {
  std::lock_guard<std::recursive_mutex> a(m_core->lockA);
  m_core->source = std::move(source);
}

bool CTransScheduler::IsTaskRunning(const std::shared_ptr<TransSchedulableTask>& task) {
  if (!task) return false;
  std::lock_guard<std::recursive_mutex> b(m_core->lockB);
  return m_core->running.count(task) != 0;
}

uint32_t CTransScheduler::GetRunningCount() {
  std::lock_guard<std::recursive_mutex> b(m_core->lockB);
  return static_cast<uint32_t>(m_core->running.size());
}

uint32_t CTransScheduler::GetLimit() {
  std::lock_guard<std::recursive_mutex> b(m_core->lockB);
  return m_core->limit;
}

void CTransScheduler::Notify() {
  std::lock_guard<std::recursive_mutex> a(m_core->lockA);
  if (!m_core->stopping) m_core->SignalWork();
}

bool CTransScheduler::CancelAll() {
  std::lock_guard<std::recursive_mutex> b(m_core->lockB);
  m_core->CancelAllLocked();
  return true;
}

void CTransScheduler::Join(uint32_t milliseconds) {
  Core& core = *m_core;
  {
    std::lock_guard<std::recursive_mutex> a(core.lockA);
    if (core.threads.empty()) return;
  }
  std::unique_lock<std::mutex> lock(core.eventMutex);
  // Only waits: it neither stops nor joins the threads. The count is checked first, so 0
  // milliseconds is a plain poll, and a timeout is not reported.
  core.endedCv.wait_for(lock, std::chrono::milliseconds(milliseconds), [&core] { return core.liveThreads == 0; });
}

bool CTransScheduler::SetMaxConcurrency(uint32_t limit) {
  if (limit == 0 || limit > kMaxTransThreadNum) return false;
  Core& core = *m_core;
  {
    std::lock_guard<std::recursive_mutex> b(core.lockB);
    if (limit < core.limit) {
      // Signed, so that having fewer workers than the new limit skips the loop: 1 running and
      // limit 3 give -2, while 4 running and limit 2 give 2 to requeue.
      int64_t surplus = static_cast<int64_t>(GetRunningCount()) - static_cast<int64_t>(limit);
      core.limit = limit;
      for (int64_t i = 0; i < surplus; ++i) {
        if (core.order.size() <= limit) break;
        std::shared_ptr<TransSchedulableTask> oldest = core.order.front();
        core.order.pop_front();
        core.running.erase(oldest);
        oldest->Requeue();
      }
      return true;
    }
    core.limit = limit;
  }
  // Called after lock B is released, since Notify takes lock A and the order is A before B.
  Notify();
  return false;
}

void CTransScheduler::JoinAll() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::recursive_mutex> a(m_core->lockA);
    // Swapped out so that joining happens without lock A, which the ending threads need to read
    // the stopping flag.
    threads.swap(m_core->threads);
  }
  for (auto& t : threads) {
    if (t.get_id() == std::this_thread::get_id())
      t.detach();  // the destructor runs on this very thread; it ends by itself
    else if (t.joinable())
      t.join();
  }
}

// ---- CWaitingThreadHelper ----

bool CWaitingThreadHelper::Wait() {
  {
    std::lock_guard<std::mutex> lock(m_waitLock);
    // Both flags are set before StartWait, so a CancelWait that arrives while the wait is being
    // registered still counts and WaitLoop returns at once.
    m_eventExists = true;
    m_waiting = true;
  }
  if (!StartWait()) {
    std::lock_guard<std::mutex> lock(m_waitLock);
    m_eventExists = false;
    m_waiting = false;
    return false;
  }
  WaitLoop();
  std::lock_guard<std::mutex> lock(m_waitLock);
  m_eventExists = false;
  return true;
}

void CWaitingThreadHelper::WaitLoop() {
  std::unique_lock<std::mutex> lock(m_waitLock);
  m_waitEvent.wait(lock, [this] { return !m_waiting; });
}

void CWaitingThreadHelper::CancelWait() {
  {
    std::lock_guard<std::mutex> lock(m_waitLock);
    m_waiting = false;
    if (!m_eventExists) return;
  }
  m_waitEvent.notify_all();
}

bool CWaitingThreadHelper::IsWaiting() {
  std::lock_guard<std::mutex> lock(m_waitLock);
  return m_waiting;
}
