#pragma once
// The transfer engine's registry. It exists for the life of the process; at
// each sign-in it builds the engine's components (the user-action queue, the
// task database and its two queues, the domain checkers, the hash task, the
// task manager, the progress collector), wires them to each other and to the
// list model, starts them and reads the stored tasks back; at sign-out it
// stops them in a fixed order, the write queue last, and lets them go. Every
// part of the engine reaches its peers through the getters, so all of them
// see the components of the current sign-in.

#include <memory>
#include <mutex>

#include "core/reactor_task.h"
#include "transfer/db/db_action_queue.h"
#include "transfer/trans_interfaces.h"
#include "transfer/trans_list_link.h"
#include "transfer/trans_task_context.h"

class CTransHashTask;
class CTransInternetErrChkManager;
class CTransReadDBManager;
class CTransWriteDBManager;

class CTransFactory : public CReactorTask {
 public:
  static constexpr uint32_t kStartEvent = 0x1;
  static constexpr uint32_t kStopEvent = 0x100;
  static constexpr std::size_t kRunnerSlot = 5;

  static std::shared_ptr<CTransFactory> GetInstance();

  // At sign-in: binds the list model, creates and starts the components and
  // posts the start event (the stored tasks are read there); returns without
  // waiting for it.
  void Init();
  // Opens the task database, then creates every missing component, starts
  // the task manager with the thread numbers of the settings and wires the
  // progress collector between the task manager and the list model.
  void CreateComponents();
  // Queues the master read on the read queue.
  void LoadMasterTaskList();
  // At sign-out: detaches the list model, closes the queues, stops the task
  // manager, hashing and the domain checkers, closes the write queue last
  // (its queued rows are written first) and releases the components. Nothing
  // happens for what was never created.
  void UnInit();

  // Copies of the slots; empty before Init and after UnInit.
  std::shared_ptr<TransUserActionMan> GetUserActionMan();
  std::shared_ptr<TransDBActionMan> GetWriteDBManager();
  std::shared_ptr<TransDBActionMan> GetReadDBManager();
  std::shared_ptr<ITransTaskManager> GetTaskManager();
  std::shared_ptr<TransUITaskManager> GetUITaskManager();
  std::shared_ptr<CTransHashTask> GetHashTask();
  // The domain checkers of the upload and of the download workers.
  std::shared_ptr<CTransInternetErrChkManager> GetUploadErrChkManager();
  std::shared_ptr<CTransInternetErrChkManager> GetDownloadErrChkManager();

  // Tests put components of their own in before Init; Init then keeps them.
  void SetTaskManager(std::shared_ptr<ITransTaskManager> manager);
  void SetHashTask(std::shared_ptr<CTransHashTask> task);
  void SetErrChkManagers(std::shared_ptr<CTransInternetErrChkManager> upload,
                         std::shared_ptr<CTransInternetErrChkManager> download);

 protected:
  std::error_code Run(uint64_t events) override;

 private:
  CTransFactory() = default;
  void ReleaseComponents();

  // Serialises the start event with the sign-out.
  std::recursive_mutex m_lifeLock;
  // Guards the slots: the getters are called from every engine thread.
  std::mutex m_componentLock;
  bool m_started = false;
  // The stored tasks of a session are loaded once, even when a start event of
  // an earlier session is still queued when the next one begins.
  bool m_loaded = false;
  std::shared_ptr<TransUserActionMan> m_userActionMan;
  std::shared_ptr<CTransWriteDBManager> m_writeQueue;
  std::shared_ptr<CTransReadDBManager> m_readQueue;
  std::shared_ptr<ITransTaskManager> m_taskManager;
  std::shared_ptr<TransUITaskManager> m_uiTaskManager;
  std::shared_ptr<CTransHashTask> m_hashTask;
  // The list model is a singleton of its own; the slot records that it is
  // bound to this sign-in.
  bool m_listModelBound = false;
  std::shared_ptr<CTransInternetErrChkManager> m_uploadErrChk;
  std::shared_ptr<CTransInternetErrChkManager> m_downloadErrChk;
};

// The write queue of the engine running now; null while none runs.
inline std::shared_ptr<TransDBActionMan> TransWriteQueue() {
  return CTransFactory::GetInstance()->GetWriteDBManager();
}
