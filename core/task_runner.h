#pragma once
// Runner threads, pools of runners and the process-wide table of 42 pools
// that every reactor task class is bound to.

#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/export.h"
#include "core/reactor_task.h"

// One worker thread running the tasks queued on it, first in first out.
class LUMORA_API CTaskRunner : public std::enable_shared_from_this<CTaskRunner> {
 public:
  static std::shared_ptr<CTaskRunner> Create();
  virtual ~CTaskRunner();

  // Starts the worker thread when it is missing; whether it exists.
  bool Start();
  // False once the runner is stopping.
  bool PostTask(std::shared_ptr<CReactorTask> task);
  std::shared_ptr<CReactorTask> PopTask();
  std::size_t GetTaskCount();
  // Refuses further tasks and waits for the worker, which stops the tasks
  // still queued. A stopped runner is not restarted.
  void Stop();

 private:
  CTaskRunner() = default;
  void ThreadMain();
  void SignalWake();

  std::recursive_mutex m_runnerLock;
  bool m_stopping = false;
  std::deque<std::shared_ptr<CReactorTask>> m_queue;
  std::thread m_thread;

  // Stop (manual reset) and wake (auto reset) signals of the worker.
  std::mutex m_signalMutex;
  std::condition_variable m_signalCv;
  bool m_stopSignal = false;
  bool m_wakeSignal = false;
};

class LUMORA_API CTaskRunnerPool : public std::enable_shared_from_this<CTaskRunnerPool> {
 public:
  static std::shared_ptr<CTaskRunnerPool> Create(std::size_t count);

  // The runner with the fewest queued tasks; the earliest among equals.
  // Empty when the pool has none.
  virtual std::shared_ptr<CTaskRunner> GetRunner();
  virtual std::size_t GetRunnerCount();
  // Stops all runners first.
  virtual ~CTaskRunnerPool();

  std::error_code CreateRunners(std::size_t count);
  // Adds a runner made elsewhere (started or not).
  void AddRunner(std::shared_ptr<CTaskRunner> runner);
  // Stops every runner (each waits for its thread) and empties the pool.
  void StopAll();

 protected:
  explicit CTaskRunnerPool(std::size_t count);

 private:
  std::recursive_mutex m_poolLock;
  std::vector<std::shared_ptr<CTaskRunner>> m_runners;
};

class LUMORA_API TaskRunnerPoolTable {
 public:
  static constexpr std::size_t kPoolCount = 42;

  // Builds one pool of one runner per slot. The process-wide table comes
  // from GetTaskRunnerPoolTable; tests may build their own.
  TaskRunnerPoolTable();
  ~TaskRunnerPoolTable();
  TaskRunnerPoolTable(const TaskRunnerPoolTable&) = delete;
  TaskRunnerPoolTable& operator=(const TaskRunnerPoolTable&) = delete;

  std::shared_ptr<CTaskRunnerPool> GetDefaultPool() const { return GetPool(0); }
  // The pool of a slot (0 to 41); empty for other slots.
  std::shared_ptr<CTaskRunnerPool> GetPool(std::size_t slot) const;

  // Stops the pools in this order: 16, 1 to 15, 0, 17 to 41.
  void StopAll();

 private:
  std::array<std::shared_ptr<CTaskRunnerPool>, kPoolCount> m_pools;
};

LUMORA_API TaskRunnerPoolTable& GetTaskRunnerPoolTable();
