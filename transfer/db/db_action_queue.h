#pragma once
// Every statement of the task database is wrapped in a database action and
// run by one of two queues on their own runner threads: the write queue
// (pool 3) runs the writes in the order queued, each batch in one
// transaction, and at sign-out is drained on the closing thread before the
// database is closed; the read queue (pool 0, shared with the import of older
// records) runs the readers.

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>

#include "core/reactor_task.h"

class TransTaskContext;
class CTaskRunnerPool;

// A database action: holds the task it acts on and reads it only when it
// runs.
class CDBAciton {
 public:
  CDBAciton() = default;
  // The actions about one task keep it from the start.
  explicit CDBAciton(std::shared_ptr<TransTaskContext> task) : m_taskContext(std::move(task)) {}
  virtual ~CDBAciton() = default;
  virtual void Execute() = 0;

 protected:
  std::shared_ptr<TransTaskContext> m_taskContext;
};

using DBActionList = std::list<std::shared_ptr<CDBAciton>>;

// Event bits of the queues.
constexpr uint32_t kDBQueueStartEvent = 0x1;
constexpr uint32_t kDBQueueCloseEvent = 0x100;
constexpr uint32_t kDBQueueActionsEvent = 0x200;
// The result of a run once a queue is closed (generic category).
constexpr int kDBQueueClosedError = 60000;

class TransDBActionMan {
 public:
  // Append in order under the queue's lock, then post 0x200; the post's
  // error comes back (the actions stay queued when it is refused).
  virtual std::error_code AddActions(const DBActionList& actions) = 0;
  // An empty action is not queued; 0x200 is posted all the same.
  virtual std::error_code AddAction(const std::shared_ptr<CDBAciton>& action) = 0;
  virtual std::error_code Close() = 0;

 protected:
  virtual ~TransDBActionMan() = default;
};

// What both queues share: the list of waiting actions and the closing flag.
class CDBActionQueueBase : public CReactorTask, public TransDBActionMan {
 public:
  std::error_code AddActions(const DBActionList& actions) override;
  std::error_code AddAction(const std::shared_ptr<CDBAciton>& action) override;
  bool IsClosing() const { return m_closing; }

 protected:
  CDBActionQueueBase() = default;
  // Takes the whole list of waiting actions.
  DBActionList TakeActions();

  std::atomic<bool> m_closing{false};
  std::recursive_mutex m_queueLock;
  DBActionList m_actions;
};

class CTransReadDBManager : public CDBActionQueueBase {
 public:
  static std::shared_ptr<CTransReadDBManager> New();
  // Sets the closing flag and posts 0x100: the action in progress ends, the
  // rest of its batch and everything queued is dropped.
  std::error_code Close() override;

 protected:
  std::error_code Run(uint64_t events) override;

 private:
  CTransReadDBManager() = default;
};

class CTransWriteDBManager : public CDBActionQueueBase {
 public:
  static std::shared_ptr<CTransWriteDBManager> New();
  // On the sign-out thread (never a runner of pool 0): stops the runner from
  // taking further batches, runs what is still queued here, waits for a
  // batch in progress, waits for the pool-0 runner to finish a read or an
  // import in progress, and closes the database. Actions queued afterwards
  // never run.
  std::error_code Close() override;
  bool IsBusy() const { return m_busy; }

 protected:
  std::error_code Run(uint64_t events) override;

 private:
  CTransWriteDBManager() = default;
  // Begin, every action in order, commit.
  void ExecuteBatch();

  std::atomic<bool> m_busy{false};
};

// Returns once the runner of the pool has finished what it was running and
// everything queued on it before this call; false when the pool takes no
// task. Never call it on that pool's own runner.
bool WaitForRunnerPool(const std::shared_ptr<CTaskRunnerPool>& pool);
