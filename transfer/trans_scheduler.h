#pragma once
// The worker-thread scheduler every transfer runs on: six threads per
// scheduler ask one task source for the next worker, run it to the end of one
// run and report the end to the worker's observer and to the source. At most
// a limit of workers (1 to 5) run at once.

#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

class RetOpBase;
class TransTaskContext;
class TransSchedulableTask;
class TransTaskExecuteObserver;

// The most workers of one direction that may run at once: the bound of the
// thread-number settings, the task manager and the scheduler alike.
constexpr uint32_t kMaxTransThreadNum = 5;

struct TransProgressInfo {
  uint64_t completedBytes = 0;
  uint64_t totalBytes = 0;
  int32_t speed = 0;  // bytes per second
};

class TransTaskScheduler {
 public:
  virtual bool Stop() = 0;
  virtual void SetTaskSource(std::shared_ptr<class TransSchedulableTaskSource> source) = 0;
  virtual bool IsTaskRunning(const std::shared_ptr<TransSchedulableTask>& task) = 0;
  virtual uint32_t GetRunningCount() = 0;
  virtual void Notify() = 0;
  virtual bool CancelAll() = 0;
  virtual void Join(uint32_t milliseconds) = 0;
  virtual bool SetMaxConcurrency(uint32_t limit) = 0;

 protected:
  virtual ~TransTaskScheduler() = default;
};

class TransSchedulableTaskSource {
 public:
  // The next worker to run, or empty; sets observer whenever it returns one.
  virtual std::shared_ptr<TransSchedulableTask> GetNextTask(
      const std::shared_ptr<TransTaskScheduler>& scheduler,
      std::shared_ptr<TransTaskExecuteObserver>& observer) = 0;
  virtual void OnTaskStart(const std::shared_ptr<TransTaskExecuteObserver>& observer,
                           const std::shared_ptr<TransSchedulableTask>& task) = 0;
  virtual void OnTaskEnd(const std::shared_ptr<TransTaskExecuteObserver>& observer,
                         const std::shared_ptr<TransSchedulableTask>& task) = 0;
  // A worker handed out while the scheduler was already at its limit: it is
  // not run, and the source takes it back (it counted it as running).
  virtual void OnTaskRefused(const std::shared_ptr<TransTaskExecuteObserver>& observer,
                             const std::shared_ptr<TransSchedulableTask>& task) {
    (void)observer;
    (void)task;
  }

 protected:
  virtual ~TransSchedulableTaskSource() = default;
};

class TransTaskExecuteObserver {
 public:
  // Right after the run returned, on the same thread; the worker still
  // counts as running, so a retry delay spent here keeps its place.
  virtual void OnTaskExecuted(const std::shared_ptr<TransTaskScheduler>& scheduler,
                              const std::shared_ptr<TransSchedulableTask>& task) = 0;

 protected:
  virtual ~TransTaskExecuteObserver() = default;
};

class TransSchedulableTask {
 public:
  // One whole run on the calling thread.
  virtual void Run() = 0;
  virtual std::string GetTaskID() = 0;
  virtual void GetProgress(TransProgressInfo& info) = 0;
  virtual std::error_code GetRunError() = 0;
  virtual std::shared_ptr<RetOpBase> GetResultExtra() = 0;
  virtual std::error_code Stop() = 0;
  // Deleted task: cancel flag, then Stop.
  virtual std::error_code Cancel() = 0;
  // The run ends with its context waiting again (state 1).
  virtual std::error_code Interrupt() = 0;
  virtual std::error_code Requeue() = 0;
  virtual bool IsStopped() = 0;
  virtual std::shared_ptr<TransTaskContext> GetTaskContext() = 0;
  virtual void NotifyHashDone() {}
  virtual void CancelNetworkWait() {}
  // Blocks until the network checker releases the worker.
  virtual void WaitForNetwork() {}
  virtual ~TransSchedulableTask() = default;
};

class CTransScheduler : public TransTaskScheduler, public std::enable_shared_from_this<CTransScheduler> {
 public:
  static constexpr int kThreadCount = 6;

  CTransScheduler();
  ~CTransScheduler() override;
  CTransScheduler(const CTransScheduler&) = delete;
  CTransScheduler& operator=(const CTransScheduler&) = delete;

  // Creates the threads once; every call sets the limit.
  std::error_code Start(uint32_t limit);

  bool Stop() override;
  void SetTaskSource(std::shared_ptr<TransSchedulableTaskSource> source) override;
  bool IsTaskRunning(const std::shared_ptr<TransSchedulableTask>& task) override;
  uint32_t GetRunningCount() override;
  void Notify() override;
  // Interrupts every running worker and forgets them.
  bool CancelAll() override;
  // Waits until every thread ended or the time is up.
  void Join(uint32_t milliseconds) override;
  // 1 to kMaxTransThreadNum; true only when it lowered the limit (the oldest
  // surplus workers are re-queued).
  bool SetMaxConcurrency(uint32_t limit) override;
  uint32_t GetLimit();

 private:
  // What the threads use lives apart from the scheduler, so that the last
  // holder may drop the scheduler on one of its own threads.
  struct Core;
  static void WorkerThread(std::shared_ptr<Core> core, std::weak_ptr<CTransScheduler> self);
  void JoinAll();

  std::shared_ptr<Core> m_core;
};

// A cancellable blocking wait: a worker waiting for the network registers
// itself in StartWait with whatever ends the wait.
class CWaitingThreadHelper {
 public:
  CWaitingThreadHelper() = default;
  virtual ~CWaitingThreadHelper() = default;

  virtual bool StartWait() { return false; }
  // Blocks until CancelWait; false at once when StartWait refused.
  bool Wait();
  void CancelWait();
  bool IsWaiting();

 protected:
  virtual void WaitLoop();

 private:
  std::mutex m_waitLock;
  std::condition_variable m_waitEvent;
  bool m_eventExists = false;
  bool m_waiting = false;
};
