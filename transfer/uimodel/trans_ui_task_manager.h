#pragma once
// The progress collector between the task manager and the list model. The
// task manager's reports arrive on engine threads and are only queued there;
// on the collector's own runner it keeps the top-level tasks in three lists
// (active, failed, completed), counts them, follows the running tasks, the
// speeds and the transfer state, and hands the list model snapshots and
// changes. It also carries out the list model's requests (start, pause,
// delete, open, filter) on that runner.
//
// Tasks are known by their context object, not by id: new tasks reach it
// before the task manager has given them their ids.

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "core/listener.h"
#include "core/reactor_task.h"
#include "transfer/trans_interfaces.h"
#include "transfer/trans_list_link.h"
#include "transfer/uimodel/trans_ui_sub_tasks.h"
#include "transfer/uimodel/trans_ui_types.h"

class CTransUITaskManager : public CReactorTask,
                            public CListener<ITransUITaskListener>,
                            public TransProgressVisitor,
                            public TransUITaskManager {
 public:
  static constexpr uint32_t kStartEvent = 0x1;
  static constexpr uint32_t kRequestEvent = 0x200;
  static constexpr uint32_t kProgressEvent = 0x400;
  static constexpr uint32_t kRecheckEvent = 0x800;
  static constexpr uint32_t kFailedSubTasksEvent = 0x1000;
  static constexpr std::size_t kRunnerSlot = 4;
  // After the last run ended, the transfer state is looked at again then.
  static constexpr uint32_t kRecheckDelayMs = 1000;

  static std::shared_ptr<CTransUITaskManager> New();
  ~CTransUITaskManager() override;

  std::error_code Start();

  // TransProgressVisitor: any thread; each report is queued for the runner.
  void OnTaskListInit(std::shared_ptr<TransTaskContextList> tasks) override;
  void OnTasksCreated(std::shared_ptr<TransTaskContextList> tasks) override;
  void OnTaskStateChanged(std::shared_ptr<TransTaskContext> task) override;
  void OnTasksPauseChanged(std::shared_ptr<TransTaskContextList> tasks) override;
  void OnTaskRemoved(std::shared_ptr<TransTaskContext> task) override;
  void OnTaskFinished(std::shared_ptr<TransTaskContext> task) override;
  void OnTasksDeleted(std::shared_ptr<TransTaskContextList> tasks) override;
  void OnTaskRunStart(std::shared_ptr<TransTaskContext> task) override;
  void OnTaskRunEnd(std::shared_ptr<TransTaskContext> task) override;
  void OnSubTaskStateChanged(std::shared_ptr<TransTaskContext> task) override;
  void OnSpeedChanged(std::shared_ptr<TransTaskContext> task) override;
  // Also tells the listeners the failed count at once, on the calling thread.
  void OnTaskCountChanged(std::shared_ptr<int32_t> count) override;
  void OnPauseStateChanged(std::shared_ptr<int32_t> count) override;
  // Only tells the listeners, on the calling thread.
  void OnNetConnectStateChange(std::shared_ptr<int32_t> up) override;

  // TransUITaskManager: the list model's requests, queued for the runner.
  void DoAction(std::shared_ptr<TransTaskContextList> tasks, int32_t action, int32_t filter) override;
  void DisplaySubItem(std::shared_ptr<TransTaskContext> task, int32_t action) override;
  void ResumeSubItem(std::shared_ptr<TransTaskContext> task, int32_t row, int32_t action) override;

  // Read from any thread.
  int32_t GetCompletedCount() const { return m_completedCount.load(); }
  int32_t GetUnfinishedAndFailedCount() const { return m_unfinishedAndFailed.load(); }
  int32_t GetLastRequestedAction() const { return m_lastAction.load(); }

 protected:
  std::error_code Run(uint64_t events) override;

 private:
  struct ProgressItem {
    int32_t code = 0;
    std::shared_ptr<TransTaskContextList> tasks;
    std::shared_ptr<TransTaskContext> task;
    std::shared_ptr<int32_t> count;
  };
  struct Request {
    std::shared_ptr<TransTaskContextList> tasks;
    int32_t action = 0;
    int32_t filter = -1;
    std::shared_ptr<TransTaskContext> task;
    int32_t row = 0;
  };
  // One of the three lists with its lookups, keyed by the context object.
  struct TaskList {
    std::list<std::shared_ptr<TransTaskContext>> tasks;
    std::unordered_map<const TransTaskContext*, std::list<std::shared_ptr<TransTaskContext>>::iterator> where;
    std::unordered_map<const TransTaskContext*, int32_t> rows;  // as of the last publication

    bool Has(const std::shared_ptr<TransTaskContext>& task) const { return where.count(task.get()) != 0; }
    void Append(const std::shared_ptr<TransTaskContext>& task);
    void PushFront(const std::shared_ptr<TransTaskContext>& task);
    bool Remove(const std::shared_ptr<TransTaskContext>& task);
    void Clear();
    std::shared_ptr<TransTaskContextQueue> Renumber();
  };
  using TaskSet = std::map<std::shared_ptr<TransTaskContext>, int32_t>;

  CTransUITaskManager() = default;
  bool IsStoppedFlag();
  void QueueProgress(int32_t code, std::shared_ptr<TransTaskContextList> tasks,
                     std::shared_ptr<TransTaskContext> task, std::shared_ptr<int32_t> count);
  void QueueRequest(const std::shared_ptr<Request>& request);

  void ExecuteProgressAction(const ProgressItem& item);
  void ExecuteTaskAction(const Request& request);
  void TakeInList(const std::shared_ptr<TransTaskContextList>& tasks, bool atStartUp);
  void StateChanged(const std::shared_ptr<TransTaskContext>& task);
  void Reposition(const std::shared_ptr<TransTaskContext>& task);
  void Failed(const std::shared_ptr<TransTaskContext>& task);
  void Finished(const std::shared_ptr<TransTaskContext>& task);
  void Deleted(const std::shared_ptr<TransTaskContextList>& tasks);
  void RunStarted(const std::shared_ptr<TransTaskContext>& task);
  void RunEnded(const std::shared_ptr<TransTaskContext>& task);
  void SpeedChanged(const std::shared_ptr<TransTaskContext>& task);
  // Moves a task into the completed list, at its front.
  void Complete(const std::shared_ptr<TransTaskContext>& task);
  void ForgetUnfinished(const std::shared_ptr<TransTaskContext>& task);
  void SendRowChanged(const std::shared_ptr<TransTaskContext>& task);

  std::shared_ptr<TransUIItemListMix> RebuildItemListMix();
  void PublishItemList();
  void UpdateCounts();
  void UpdateDirectionCounts();
  void EndTest();
  void SetTransState(bool on);
  void ComputeSpeeds(double& upload, double& download);

  void RequestList(int32_t action, std::shared_ptr<TransTaskContextList> tasks);

  // A folder task's files (trans_ui_sub_tasks.cpp).
  std::shared_ptr<TransUISubTaskInfo> MakeSubTaskInfo(const std::shared_ptr<TransTaskContext>& folder);
  bool IsDisplayed(const std::shared_ptr<TransTaskContext>& folder) const;
  void SubTaskRunStarted(const std::shared_ptr<TransTaskContext>& file);
  void ShowSubTasks(const std::shared_ptr<TransTaskContext>& task);
  void LoadFailedSubTasks(const std::shared_ptr<TransTaskContext>& task);
  void OnFailedSubTasksLoaded();
  void ResumeFailedSubTask(const std::shared_ptr<TransTaskContext>& file);
  void UpdateSubTaskOnRunStart(const std::shared_ptr<TransTaskContext>& file);
  void UpdateSubTaskState(const std::shared_ptr<TransTaskContext>& file);
  std::shared_ptr<TransUISubItemListMix> BuildSubItemListMix(const std::shared_ptr<TransUISubTaskInfo>& record);
  void PublishSubItemList(const std::shared_ptr<TransUISubTaskInfo>& record);

  bool m_stopped = false;  // under the task lock
  std::mutex m_progressLock;
  std::list<ProgressItem> m_progress;
  std::mutex m_requestLock;
  std::list<std::shared_ptr<Request>> m_requests;

  // The rest lives on the runner.
  TaskList m_active;
  TaskList m_error;
  TaskList m_completed;
  TaskSet m_running;
  TaskSet m_runningUploads;
  TaskSet m_runningDownloads;
  TaskSet m_completedSinceStart;
  TaskSet m_failedSinceStart;
  TaskSet m_unfinishedUploads;
  TaskSet m_unfinishedDownloads;
  bool m_transferring = false;
  bool m_uploading = false;
  bool m_downloading = false;
  int32_t m_unfinishedTotal = 0;
  int32_t m_transferringSent = 0;
  int32_t m_uploadCountSent = 0;
  int32_t m_downloadCountSent = 0;
  int32_t m_errorCount = 0;
  int32_t m_pausedCount = 0;
  int32_t m_filter = -1;
  std::shared_ptr<TransTaskContext> m_displayedFolder;
  std::map<std::string, std::shared_ptr<TransUISubTaskInfo>> m_subTaskInfos;
  std::shared_ptr<TransTaskContext> m_failedSubTasksFolder;
  std::shared_ptr<TransTaskContextList> m_failedSubTasks;  // filled by the read queue until its event

  std::atomic<int32_t> m_lastAction{0};
  std::atomic<int32_t> m_completedCount{0};
  std::atomic<int32_t> m_unfinishedAndFailed{0};
};
