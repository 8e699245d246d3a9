#pragma once
// The centre of the engine for user transfers: one queue of task handlers
// per direction and the two schedulers that run them, whose task source it
// is. It takes the user's requests and the tasks restored at sign-in, keeps
// the failed and paused sets, writes a task's row after each run, reports
// each finished or failed file, waits while the network is gone and tells
// its progress listeners everything that changes.

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/listener.h"
#include "core/reactor_task.h"
#include "transfer/trans_interfaces.h"
#include "transfer/trans_net_check.h"
#include "transfer/trans_scheduler.h"
#include "transfer/trans_task_handler.h"

class CTransTaskManager : public TransSchedulableTaskSource,
                          public CListener<TransProgressVisitor>,
                          public CReactorTask,
                          public ITransTaskManager,
                          public TransNetCheckVisitor {
 public:
  static constexpr uint32_t kUploadEvent = 0x200;
  static constexpr uint32_t kDownloadEvent = 0x400;
  static constexpr std::size_t kRunnerSlot = 1;
  // The pending-request counter keys the list model takes per requested item.
  static constexpr int32_t kUploadActionKey = 0;
  static constexpr int32_t kDownloadActionKey = 4;

  // Builds the handler of a context; empty for kinds without a handler.
  using HandlerFactory = std::function<std::shared_ptr<CTransTaskHandler>(const std::shared_ptr<TransTaskContext>&)>;

  static std::shared_ptr<CTransTaskManager> New();
  ~CTransTaskManager() override;

  // Creates and starts both schedulers and the network checker. Thread
  // numbers outside 1 to kMaxTransThreadNum are brought into that range.
  std::error_code Start(uint32_t uploadThreads, uint32_t downloadThreads);
  void StartReactor();
  // Stops both schedulers (waiting up to 3000 ms each) and empties the queues.
  void StopSchedulers();
  void Stop() override;

  // ITransTaskManager.
  std::error_code AddUploadTasks(std::shared_ptr<TransTaskContextList> tasks, uint32_t stamp) override;
  std::error_code AddDownloadTasks(std::shared_ptr<TransTaskContextList> tasks, uint32_t stamp) override;
  void AddRestoredTasks(std::shared_ptr<TransTaskContextList> tasks) override;
  std::error_code PauseTasks(std::shared_ptr<TransTaskContextList> tasks, uint32_t stamp) override;
  std::error_code StartTasks(std::shared_ptr<TransTaskContextList> tasks, uint32_t stamp) override;
  std::error_code DeleteTasks(std::shared_ptr<TransTaskContextList> tasks, uint32_t stamp) override;
  void SetThreadNum(uint32_t uploadThreads, uint32_t downloadThreads) override;
  void AddListener(TransProgressVisitor* listener) override;
  void RemoveListener(TransProgressVisitor* listener) override;
  void WakeScheduler(std::shared_ptr<TransTaskContext> context) override;
  void NotifyTaskStateChanged(std::shared_ptr<TransTaskContext> context) override;
  void NotifySpeedChanged(std::shared_ptr<TransTaskContext> context) override;
  void NotifyTaskFinished(std::shared_ptr<TransTaskContext> context) override;
  void NotifySubTaskFinished(std::shared_ptr<TransTaskContext> context) override;

  // TransSchedulableTaskSource.
  std::shared_ptr<TransSchedulableTask> GetNextTask(const std::shared_ptr<TransTaskScheduler>& scheduler,
                                                    std::shared_ptr<TransTaskExecuteObserver>& observer) override;
  void OnTaskStart(const std::shared_ptr<TransTaskExecuteObserver>& observer,
                   const std::shared_ptr<TransSchedulableTask>& task) override;
  void OnTaskEnd(const std::shared_ptr<TransTaskExecuteObserver>& observer,
                 const std::shared_ptr<TransSchedulableTask>& task) override;
  void OnTaskRefused(const std::shared_ptr<TransTaskExecuteObserver>& observer,
                     const std::shared_ptr<TransSchedulableTask>& task) override;

  // TransNetCheckVisitor.
  void OnNetStateChanged(std::shared_ptr<int32_t> state) override;

  // Inspection and seams.
  void SetHandlerFactory(HandlerFactory factory);
  std::shared_ptr<CTransTaskHandler> FindHandler(const std::shared_ptr<TransTaskContext>& context);
  std::shared_ptr<CTransScheduler> GetScheduler(bool upload);
  std::shared_ptr<CTransInternetCheck> GetNetworkChecker();
  uint32_t GetThreadNum(bool upload);
  uint32_t GetRunningCount(bool upload);
  std::size_t GetQueueLength(bool upload);
  // The queue's task ids, front first.
  std::list<std::string> GetQueueTaskIDs(bool upload);
  // Whether a download waiting in the queue, or handed in and not yet
  // taken in, has this local path.
  bool IsLocalPathQueued(const std::wstring& path);
  std::size_t GetFailedCount();
  std::size_t GetPausedCount();
  bool IsNetworkUp() const { return m_networkUp.load(); }

 protected:
  std::error_code Run(uint64_t events) override;

 private:
  CTransTaskManager();

  struct Direction {
    std::recursive_mutex queueLock;
    TransHandlerQueue queue;
    std::shared_ptr<CTransScheduler> scheduler;  // under the queue lock
    std::recursive_mutex countLock;
    uint32_t running = 0;
    std::recursive_mutex pendingLock;
    std::list<std::shared_ptr<TransTaskContextList>> pending;
  };
  Direction& DirectionOf(bool upload) { return upload ? m_upload : m_download; }
  Direction& DirectionOf(const std::shared_ptr<TransTaskContext>& context) {
    return DirectionOf(!context || context->IsUploadTask());
  }

  void ProcessTaskList(bool upload, std::list<std::shared_ptr<TransTaskContextList>> requests);
  // An upload lives in the task database (its row, a folder's sub-table):
  // while the file could not be opened, a new or restarted upload fails at
  // once with the database error, which the transfer list shows. True when
  // it failed.
  bool FailUploadWithoutDatabase(const std::shared_ptr<TransTaskContext>& context);
  // Tells the listeners of uploads failed that way, outside the queue locks.
  void AnnounceFailed(const TransTaskContextList& failed);
  // A unique id for a new task, registered as known; a repeated one gets a
  // counter suffix.
  std::string MakeTaskID(const std::string& prefix, const TransTaskContext& context);
  // Caller holds the queue lock.
  void QueueAppend(Direction& direction, const std::shared_ptr<CTransTaskHandler>& handler);
  std::shared_ptr<TransSchedulableTask> PickFromQueue(Direction& direction,
                                                      std::shared_ptr<TransTaskExecuteObserver>& observer);
  void PublishRunningCounts();
  void RecomputeFailedCount();
  void RecomputePausedCount();
  void SendTransferReport(const std::shared_ptr<TransSchedulableTask>& worker, bool success);
  void WriteStatistics(const std::shared_ptr<TransSchedulableTask>& worker);
  void RemoveFromQueue(const std::shared_ptr<CTransTaskHandler>& handler);
  void EraseStarted(const std::shared_ptr<CTransTaskHandler>& handler);
  void MarkFailed(const std::shared_ptr<TransTaskContext>& context);
  void WakeBoth();
  void Cleanup();
  bool IsManagerStopped();

  bool m_stopped = false;  // under the task lock
  std::recursive_mutex m_threadLock;
  uint32_t m_uploadThreads = kMaxTransThreadNum;
  uint32_t m_downloadThreads = kMaxTransThreadNum;
  Direction m_upload;
  Direction m_download;
  std::recursive_mutex m_handlerLock;
  std::unordered_map<std::shared_ptr<TransTaskContext>, std::shared_ptr<CTransTaskHandler>> m_handlers;
  std::recursive_mutex m_idLock;
  std::unordered_set<std::string> m_knownIDs;
  std::recursive_mutex m_failedLock;
  std::unordered_map<std::shared_ptr<TransTaskContext>, bool> m_failed;
  bool m_hasFailed = false;
  std::recursive_mutex m_pausedLock;
  std::unordered_map<std::shared_ptr<TransTaskContext>, bool> m_paused;
  bool m_hasPaused = false;
  int32_t m_batchSize = 0;
  std::recursive_mutex m_checkerLock;
  std::shared_ptr<CTransInternetCheck> m_checker;
  std::recursive_mutex m_startedLock;
  std::map<std::shared_ptr<CTransTaskHandler>, bool> m_started;
  std::atomic<bool> m_networkUp{true};
  std::recursive_mutex m_factoryLock;
  HandlerFactory m_factory;
};
