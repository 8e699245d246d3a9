#pragma once
// What the parts of the transfer engine call on the task manager, and what
// the task manager tells its progress listeners (the transfer list model).

#include <cstdint>
#include <memory>
#include <system_error>

#include "transfer/trans_task_context.h"

// Every change the task manager makes, told on the thread that made it with
// the listener list's lock held. Every operation does nothing by default.
class TransProgressVisitor {
 public:
  virtual void OnTaskListInit(std::shared_ptr<TransTaskContextList>) {}
  virtual void OnTasksCreated(std::shared_ptr<TransTaskContextList>) {}
  virtual void OnTaskStateChanged(std::shared_ptr<TransTaskContext>) {}
  virtual void OnTasksPauseChanged(std::shared_ptr<TransTaskContextList>) {}
  virtual void OnTaskRemoved(std::shared_ptr<TransTaskContext>) {}
  virtual void OnTaskFinished(std::shared_ptr<TransTaskContext>) {}
  virtual void OnTasksDeleted(std::shared_ptr<TransTaskContextList>) {}
  virtual void OnSubTaskFinished(std::shared_ptr<TransTaskContext>) {}
  virtual void OnTasksChanged(std::shared_ptr<TransTaskContextList>) {}
  virtual void OnTaskRunStart(std::shared_ptr<TransTaskContext>) {}
  virtual void OnTaskRunEnd(std::shared_ptr<TransTaskContext>) {}
  virtual void OnSubTaskStateChanged(std::shared_ptr<TransTaskContext>) {}
  virtual void OnSpeedChanged(std::shared_ptr<TransTaskContext>) {}
  virtual void OnTaskCountChanged(std::shared_ptr<int32_t>) {}
  virtual void OnPauseStateChanged(std::shared_ptr<int32_t>) {}
  virtual void OnNetConnectStateChange(std::shared_ptr<int32_t>) {}

 protected:
  virtual ~TransProgressVisitor() = default;
};

// The task manager's requests. The stamp is the tick count of the user
// action that made the call; the manager does not use it. The defaults do
// nothing, so a stand-in implements only what it needs.
class ITransTaskManager {
 public:
  // -1 for a missing or empty list.
  virtual std::error_code AddUploadTasks(std::shared_ptr<TransTaskContextList>, uint32_t) { return {}; }
  virtual std::error_code AddDownloadTasks(std::shared_ptr<TransTaskContextList>, uint32_t) { return {}; }
  // Takes the contexts rebuilt from the task database and queues each by its
  // stored state; an empty pointer or list changes nothing. Called on the
  // read queue's thread.
  virtual void AddRestoredTasks(std::shared_ptr<TransTaskContextList> tasks) = 0;
  virtual std::error_code PauseTasks(std::shared_ptr<TransTaskContextList>, uint32_t) { return {}; }
  virtual std::error_code StartTasks(std::shared_ptr<TransTaskContextList>, uint32_t) { return {}; }
  virtual std::error_code DeleteTasks(std::shared_ptr<TransTaskContextList>, uint32_t) { return {}; }
  virtual void SetThreadNum(uint32_t, uint32_t) {}
  virtual void AddListener(TransProgressVisitor*) {}
  virtual void RemoveListener(TransProgressVisitor*) {}
  virtual void WakeScheduler(std::shared_ptr<TransTaskContext>) {}
  virtual void NotifyTaskStateChanged(std::shared_ptr<TransTaskContext>) {}
  virtual void NotifySpeedChanged(std::shared_ptr<TransTaskContext>) {}
  virtual void NotifyTaskFinished(std::shared_ptr<TransTaskContext>) {}
  virtual void NotifySubTaskFinished(std::shared_ptr<TransTaskContext>) {}

 protected:
  virtual ~ITransTaskManager() = default;
};
