#pragma once
// The transfer engine's registry, as far as the task database needs it: it
// opens the task database at sign-in, owns the write and read queues, starts
// the import of older records and the read of the stored tasks, and at
// sign-out closes the queues (the write queue last, which closes the
// database). The task manager, the hash task and the domain checkers are set
// from outside until the engine's start-up builds them.

#include <memory>
#include <mutex>

#include "core/reactor_task.h"
#include "transfer/db/db_action_queue.h"
#include "transfer/trans_interfaces.h"
#include "transfer/trans_task_context.h"

class CTransHashTask;
class CTransInternetErrChkManager;
class CTransReadDBManager;
class CTransWriteDBManager;

class CTransFactory : public CReactorTask {
 public:
  static constexpr uint32_t kStartEvent = 0x1;
  static constexpr uint32_t kStopEvent = 0x100;

  static std::shared_ptr<CTransFactory> GetInstance();

  // At sign-in: creates the components and posts the start event.
  void Init();
  // Opens the task database, then creates the write and the read queue
  // (each only when missing).
  void CreateComponents();
  // Queues the master read on the read queue.
  void LoadMasterTaskList();
  // At sign-out: closes the read queue, then the write queue (draining it
  // and closing the database), and releases the components. Nothing happens
  // when nothing was created.
  void UnInit();

  std::shared_ptr<TransDBActionMan> GetWriteDBManager();
  std::shared_ptr<TransDBActionMan> GetReadDBManager();
  // Empty before the components exist and after they are released.
  std::shared_ptr<ITransTaskManager> GetTaskManager();
  void SetTaskManager(std::shared_ptr<ITransTaskManager> manager);
  // The engine components the workers reach; empty while nobody is signed
  // in. The setters fill them until the engine's start-up builds them.
  std::shared_ptr<CTransHashTask> GetHashTask();
  void SetHashTask(std::shared_ptr<CTransHashTask> task);
  // The domain checkers of the upload and of the download workers.
  std::shared_ptr<CTransInternetErrChkManager> GetUploadErrChkManager();
  std::shared_ptr<CTransInternetErrChkManager> GetDownloadErrChkManager();
  void SetErrChkManagers(std::shared_ptr<CTransInternetErrChkManager> upload,
                         std::shared_ptr<CTransInternetErrChkManager> download);

 protected:
  std::error_code Run(uint64_t events) override;

 private:
  CTransFactory() = default;

  // Serialises the start event with the sign-out.
  std::recursive_mutex m_lifeLock;
  std::mutex m_componentLock;
  bool m_started = false;
  // The stored tasks of a session are loaded once, even when a start event of
  // an earlier session is still queued when the next one begins.
  bool m_loaded = false;
  std::shared_ptr<CTransWriteDBManager> m_writeQueue;
  std::shared_ptr<CTransReadDBManager> m_readQueue;
  std::shared_ptr<ITransTaskManager> m_taskManager;
  std::shared_ptr<CTransHashTask> m_hashTask;
  std::shared_ptr<CTransInternetErrChkManager> m_uploadErrChk;
  std::shared_ptr<CTransInternetErrChkManager> m_downloadErrChk;
};
