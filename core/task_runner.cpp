#include "core/task_runner.h"

#include <limits>

#include "core/delay_timer.h"

// ---- CTaskRunner

std::shared_ptr<CTaskRunner> CTaskRunner::Create() {
  return std::shared_ptr<CTaskRunner>(new CTaskRunner());
}

CTaskRunner::~CTaskRunner() { Stop(); }

bool CTaskRunner::Start() {
  std::lock_guard<std::recursive_mutex> lock(m_runnerLock);
  if (!m_thread.joinable() && !m_stopping) {
    // The worker keeps its runner alive until it ends.
    std::shared_ptr<CTaskRunner> self = shared_from_this();
    try {
      m_thread = std::thread([self] { self->ThreadMain(); });
    } catch (const std::system_error&) {
      return false;
    }
  }
  return m_thread.joinable();
}

bool CTaskRunner::PostTask(std::shared_ptr<CReactorTask> task) {
  std::lock_guard<std::recursive_mutex> lock(m_runnerLock);
  if (m_stopping) return false;
  m_queue.push_back(std::move(task));
  SignalWake();
  return true;
}

std::shared_ptr<CReactorTask> CTaskRunner::PopTask() {
  std::lock_guard<std::recursive_mutex> lock(m_runnerLock);
  if (m_queue.empty()) return nullptr;
  std::shared_ptr<CReactorTask> task = std::move(m_queue.front());
  m_queue.pop_front();
  return task;
}

std::size_t CTaskRunner::GetTaskCount() {
  std::lock_guard<std::recursive_mutex> lock(m_runnerLock);
  return m_queue.size();
}

void CTaskRunner::Stop() {
  std::thread worker;
  {
    std::lock_guard<std::recursive_mutex> lock(m_runnerLock);
    m_stopping = true;
    worker = std::move(m_thread);
  }
  if (!worker.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(m_signalMutex);
    m_stopSignal = true;
  }
  m_signalCv.notify_all();
  if (worker.get_id() == std::this_thread::get_id()) {
    // Stopped from one of its own tasks: the worker sees the stop signal
    // once that task returns, and holds its own reference until it ends.
    worker.detach();
    return;
  }
  worker.join();
}

void CTaskRunner::SignalWake() {
  {
    std::lock_guard<std::mutex> lock(m_signalMutex);
    m_wakeSignal = true;
  }
  m_signalCv.notify_all();
}

void CTaskRunner::ThreadMain() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(m_signalMutex);
      m_signalCv.wait(lock, [this] { return m_stopSignal || m_wakeSignal; });
      if (m_stopSignal) break;
      m_wakeSignal = false;
    }
    while (std::shared_ptr<CReactorTask> task = PopTask()) task->Process();
  }
  // Tasks still queued receive the stop bit here.
  while (std::shared_ptr<CReactorTask> task = PopTask()) task->Stop();
}

// ---- CTaskRunnerPool

std::shared_ptr<CTaskRunnerPool> CTaskRunnerPool::Create(std::size_t count) {
  return std::shared_ptr<CTaskRunnerPool>(new CTaskRunnerPool(count));
}

CTaskRunnerPool::CTaskRunnerPool(std::size_t count) { CreateRunners(count); }

CTaskRunnerPool::~CTaskRunnerPool() { StopAll(); }

std::error_code CTaskRunnerPool::CreateRunners(std::size_t count) {
  std::lock_guard<std::recursive_mutex> lock(m_poolLock);
  m_runners.reserve(m_runners.size() + count);
  for (std::size_t i = 0; i < count; ++i) {
    std::shared_ptr<CTaskRunner> runner = CTaskRunner::Create();
    runner->Start();  // a runner without a thread still takes tasks; they wait
    m_runners.push_back(std::move(runner));
  }
  return std::error_code(0, std::system_category());
}

void CTaskRunnerPool::AddRunner(std::shared_ptr<CTaskRunner> runner) {
  if (!runner) return;
  std::lock_guard<std::recursive_mutex> lock(m_poolLock);
  m_runners.push_back(std::move(runner));
}

std::shared_ptr<CTaskRunner> CTaskRunnerPool::GetRunner() {
  std::lock_guard<std::recursive_mutex> lock(m_poolLock);
  std::shared_ptr<CTaskRunner> best;
  std::size_t bestCount = std::numeric_limits<std::uint32_t>::max();
  for (const auto& runner : m_runners) {
    const std::size_t count = runner->GetTaskCount();
    if (!best || count < bestCount) {
      best = runner;
      bestCount = count;
    }
  }
  return best;
}

std::size_t CTaskRunnerPool::GetRunnerCount() {
  std::lock_guard<std::recursive_mutex> lock(m_poolLock);
  return m_runners.size();
}

void CTaskRunnerPool::StopAll() {
  std::vector<std::shared_ptr<CTaskRunner>> runners;
  {
    std::lock_guard<std::recursive_mutex> lock(m_poolLock);
    runners = m_runners;
  }
  for (const auto& runner : runners) runner->Stop();
  std::lock_guard<std::recursive_mutex> lock(m_poolLock);
  m_runners.clear();
}

// ---- TaskRunnerPoolTable

TaskRunnerPoolTable::TaskRunnerPoolTable() {
  for (auto& pool : m_pools) pool = CTaskRunnerPool::Create(1);
}

TaskRunnerPoolTable::~TaskRunnerPoolTable() = default;

std::shared_ptr<CTaskRunnerPool> TaskRunnerPoolTable::GetPool(std::size_t slot) const {
  return slot < kPoolCount ? m_pools[slot] : nullptr;
}

void TaskRunnerPoolTable::StopAll() {
  m_pools[16]->StopAll();
  for (std::size_t slot = 1; slot <= 15; ++slot) m_pools[slot]->StopAll();
  m_pools[0]->StopAll();
  for (std::size_t slot = 17; slot < kPoolCount; ++slot) m_pools[slot]->StopAll();
}

TaskRunnerPoolTable& GetTaskRunnerPoolTable() {
  // Built before the table so it is destroyed after it: tasks may schedule
  // timer items until the runner threads have ended.
  CDelayTaskTimer::Get();
  static TaskRunnerPoolTable table;
  return table;
}
