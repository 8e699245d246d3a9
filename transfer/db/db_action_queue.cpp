#include "transfer/db/db_action_queue.h"

#include <chrono>
#include <condition_variable>
#include <thread>

#include "core/task_runner.h"
#include "transfer/db/task_db_manager.h"

namespace {

constexpr std::size_t kReadQueuePool = 0;
constexpr std::size_t kWriteQueuePool = 3;
constexpr auto kBusyPollInterval = std::chrono::milliseconds(1000);

std::error_code ClosedError() { return std::error_code(kDBQueueClosedError, std::generic_category()); }

class CPoolBarrierTask : public CReactorTask {
 public:
  void Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [this] { return m_done; });
  }

 protected:
  // Also reached when the runner stops with the task still queued.
  std::error_code Run(uint64_t) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_done = true;
    m_cv.notify_all();
    return {};
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_done = false;
};

}  // namespace

bool WaitForRunnerPool(const std::shared_ptr<CTaskRunnerPool>& pool) {
  auto barrier = std::make_shared<CPoolBarrierTask>();
  barrier->SetRunnerPool(pool);
  if (barrier->PostEvent(kDBQueueStartEvent, 0)) return false;
  barrier->Wait();
  return true;
}

// ---- shared queue

std::error_code CDBActionQueueBase::AddActions(const DBActionList& actions) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_queueLock);
    m_actions.insert(m_actions.end(), actions.begin(), actions.end());
  }
  return PostEvent(kDBQueueActionsEvent, 0);
}

std::error_code CDBActionQueueBase::AddAction(const std::shared_ptr<CDBAciton>& action) {
  if (action) {
    std::lock_guard<std::recursive_mutex> lock(m_queueLock);
    m_actions.push_back(action);
  }
  return PostEvent(kDBQueueActionsEvent, 0);
}

DBActionList CDBActionQueueBase::TakeActions() {
  DBActionList batch;
  std::lock_guard<std::recursive_mutex> lock(m_queueLock);
  batch.swap(m_actions);
  return batch;
}

// ---- read queue

std::shared_ptr<CTransReadDBManager> CTransReadDBManager::New() {
  std::shared_ptr<CTransReadDBManager> queue(new CTransReadDBManager());
  queue->SetRunnerPool(GetTaskRunnerPoolTable().GetPool(kReadQueuePool));
  return queue;
}

std::error_code CTransReadDBManager::Run(uint64_t events) {
  const uint32_t low = LowEvents(events);
  if ((low & kDBQueueCloseEvent) == 0 && !m_closing && (low & kDBQueueActionsEvent) != 0) {
    DBActionList batch = TakeActions();
    for (const auto& action : batch) {
      if (m_closing) break;
      if (action) action->Execute();
    }
  }
  return m_closing ? ClosedError() : std::error_code();
}

std::error_code CTransReadDBManager::Close() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    m_closing = true;
  }
  return PostEvent(kDBQueueCloseEvent, 0);
}

// ---- write queue

std::shared_ptr<CTransWriteDBManager> CTransWriteDBManager::New() {
  std::shared_ptr<CTransWriteDBManager> queue(new CTransWriteDBManager());
  queue->SetRunnerPool(GetTaskRunnerPoolTable().GetPool(kWriteQueuePool));
  return queue;
}

std::error_code CTransWriteDBManager::Run(uint64_t events) {
  const uint32_t low = LowEvents(events);
  bool run = false;
  {
    // Deciding to run and marking the batch happen under the queue's lock,
    // so a close either sees the batch as busy or stops it from starting.
    std::lock_guard<std::recursive_mutex> lock(m_queueLock);
    if ((low & kDBQueueCloseEvent) != 0 || m_closing) {
      m_closing = true;
    } else if ((low & kDBQueueActionsEvent) != 0) {
      m_busy = true;
      run = true;
    }
  }
  if (run) {
    ExecuteBatch();
    std::lock_guard<std::recursive_mutex> lock(m_queueLock);
    m_busy = false;
  }
  return m_closing ? ClosedError() : std::error_code();
}

void CTransWriteDBManager::ExecuteBatch() {
  DBActionList batch = TakeActions();
  if (batch.empty()) return;
  CTaskDBManager& db = CTaskDBManager::GetInstance();
  db.BeginTransaction();
  // A batch once taken runs to its end.
  for (const auto& action : batch) {
    if (action) action->Execute();
  }
  db.CommitTransaction();
}

std::error_code CTransWriteDBManager::Close() {
  std::size_t queued = 0;
  bool busy = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_queueLock);
    m_closing = true;
    queued = m_actions.size();
    busy = m_busy;
  }
  while (queued > 0 || busy) {
    // What was queued meanwhile runs after the runner's batch has ended, in
    // its own transaction, so a batch is never committed half-way.
    if (busy) {
      std::this_thread::sleep_for(kBusyPollInterval);
    } else {
      ExecuteBatch();
    }
    std::lock_guard<std::recursive_mutex> lock(m_queueLock);
    queued = m_actions.size();
    busy = m_busy;
  }
  // Nothing may use the connection once it is closed: a read action or an
  // import still running on pool 0 finishes first.
  WaitForRunnerPool(GetTaskRunnerPoolTable().GetPool(kReadQueuePool));
  CTaskDBManager::GetInstance().CloseDB();
  return {};
}
