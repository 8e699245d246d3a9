#pragma once
// What the folder upload and the folder download share: the node queue of a
// folder walk, the walk's task (one request in flight, its queue and its
// delayed retry), and the handler of a folder task: the files admitted to
// memory up to the batch size, the rest paged in from the folder's
// sub-table, the three counters and the end of the folder.

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "core/reactor_task.h"
#include "folders/file_system_manager.h"
#include "transfer/db/db_action_queue.h"
#include "transfer/trans_progress_update.h"
#include "transfer/trans_task_context.h"
#include "transfer/trans_task_handler.h"

// One folder waiting in a walk's queue.
struct FolderNodeInfo {
  std::string remoteFolderId;  // the download side only
  std::wstring localPath;
  std::shared_ptr<TransTaskContextList> contexts;
  // The top folder task's context for the root, the sub-folder's own otherwise.
  std::shared_ptr<TransTaskContext> folderContext;
  int attempts = 0;
};
using FolderNodeList = std::list<std::shared_ptr<FolderNodeInfo>>;

class ITransFolderNodeInfo {
 public:
  virtual void AddFolderNodes(std::shared_ptr<FolderNodeList>, std::shared_ptr<ITransFolderManager>) {}

 protected:
  virtual ~ITransFolderNodeInfo() = default;
};

// The id of one entry of a folder task: the top task's id, a process-wide
// counter and the UTC time with milliseconds.
std::string MakeFolderEntryID(const std::string& topTaskID);

// The walk of a folder task: one request at a time for the front node of its
// queue. A failed request is asked again after a delay on the timer, so the
// thread that delivered the answer returns at once.
class CTransFolderWalkTask : public CReactorTask,
                             public CFileSystemManagerListener,
                             public ITransFolderNodeInfo {
 public:
  static constexpr uint32_t kStartEvent = 0x1;
  static constexpr uint32_t kStopEvent = 0x100;
  static constexpr uint32_t kStepEvent = 0x200;
  static constexpr uint32_t kAnswerEvent = 0x400;
  static constexpr uint32_t kRetryEvent = 0x800;
  static constexpr uint32_t kDefaultRetryDelayMs = 30000;
  static constexpr int kCreateAttempts = 3;

  ~CTransFolderWalkTask() override;

  void Start();
  void Stop() override;
  void SetQueue(std::shared_ptr<FolderNodeList> queue, std::shared_ptr<ITransFolderManager> manager);
  // Nodes already queued (same local path) are not added again.
  void AddFolderNodes(std::shared_ptr<FolderNodeList> nodes, std::shared_ptr<ITransFolderManager> manager) override;
  bool IsWalkStopped();
  // Nothing queued, asked for or answered and not yet taken.
  bool IsWalkIdle();
  // Nodes still queued (the one in flight included).
  std::size_t GetQueueLength();
  // The wait before a failed request is asked again (tests shorten it).
  static void SetRetryDelayMs(uint32_t delayMs);
  static uint32_t GetRetryDelayMs();

 protected:
  CTransFolderWalkTask(std::shared_ptr<TransTaskContext> topContext, std::size_t runnerSlot);
  std::error_code Run(uint64_t events) override;

  // Sends the request of the front node; false when nothing was sent. The
  // answer's listener call keeps what it needs and calls AnswerArrived.
  virtual bool SendRequest(const std::shared_ptr<FolderNodeInfo>& node) = 0;
  // Takes the kept answer of the front node, on the walk's runner; ends with
  // NodeDone or NodeFailed.
  virtual void TakeAnswer(const std::shared_ptr<FolderNodeInfo>& node) = 0;

  void AnswerArrived();
  // The front node is done: it leaves the queue, its sub-folders join the
  // end, and its entries go to the folder handler with the walk's lock held.
  void NodeDone(const std::shared_ptr<FolderNodeInfo>& node, const FolderNodeList& subNodes, bool upload);
  // One more failed attempt: asked again after the retry delay, on the
  // timer, or given up (with its subtree) at the limit; the folder handler
  // then counts it as an error of the folder task.
  void NodeFailed(const std::shared_ptr<FolderNodeInfo>& node, const std::error_code& error, int attemptLimit);
  bool IsFront(const std::shared_ptr<FolderNodeInfo>& node);
  std::shared_ptr<ITransFolderManager> Manager();
  // Called by the kind once the task is shared; the kind unregisters in its
  // own destructor, before its listener part is gone.
  void Register();

  std::recursive_mutex m_walkLock;  // guards the flags, the queue and the manager
  const std::shared_ptr<TransTaskContext> m_topContext;

 private:
  void Step();
  void PopFront(const std::shared_ptr<FolderNodeInfo>& node);

  bool m_stopped = false;
  bool m_inFlight = false;
  bool m_answerPending = false;
  bool m_waitingRetry = false;
  std::shared_ptr<FolderNodeList> m_queue;
  std::weak_ptr<ITransFolderManager> m_manager;
};

// The handler of a folder task. The reactor side of the folder runs on a
// small task of its own (m_reactor) bound to the runner slot of the kind.
class CTransFolderTaskHandler : public CTransTaskHandler, public ITransFolderManager {
 public:
  static constexpr uint32_t kStartEvent = 0x1;
  static constexpr uint32_t kStopEvent = 0x100;
  static constexpr uint32_t kWalkEvent = 0x200;
  static constexpr uint32_t kLoadBatchEvent = 0x800;
  static constexpr uint32_t kBatchEvent = 0x1000;
  static constexpr uint32_t kNodesEvent = 0x2000;
  static constexpr uint32_t kLoadNodesEvent = 0x4000;
  static constexpr uint32_t kRearmEvent = 0x8000;
  static constexpr uint32_t kWakeEvent = 0x10000;
  static constexpr uint32_t kRearmDelayMs = 1000;
  static constexpr uint32_t kIdleDelayMs = 1000;
  static constexpr uint32_t kUnwrittenRetryMs = 100;

  ~CTransFolderTaskHandler() override;

  // CTransTaskHandler.
  void OnTaskExecuted(const std::shared_ptr<TransTaskScheduler>& scheduler,
                      const std::shared_ptr<TransSchedulableTask>& task) override;
  std::shared_ptr<TransSchedulableTask> CreateTask() override;
  bool IsReadyToRun() override;
  std::error_code Resume() override;
  std::error_code SetRetrying() override;
  std::error_code Pause() override;
  std::error_code Delete() override;
  std::error_code RestartFile(std::shared_ptr<TransTaskContext> file) override;
  // Its file goes back to the front of the ready list, whatever came
  // between the hand-out and the refusal (a pause among them).
  void ReleaseWorker(const std::shared_ptr<TransSchedulableTask>& worker) override;
  void StartHandler() override;
  void StopHandler() override;
  // The walk gave a folder up: an error of the folder task; Resume walks it
  // again from its kept row (the root from the local path).
  void OnFolderGivenUp(const std::shared_ptr<TransTaskContext>& folder, const std::error_code& error, bool walkIdle);
  // The network came back after the folder was paused for its loss: the
  // walk and the paging go on as after Resume, the failed files stay failed.
  void OnNetworkRestored() override;

  // ITransFolderManager.
  void UpdateFolderProgress() override;
  bool IsFolderStopped() override;

  // Inspection for tests and benches.
  std::size_t GetReadyCount();
  std::size_t GetRunningCount();
  std::size_t GetAdmittedCount();
  bool IsCreationDone();
  // A page of rows is being read.
  bool IsReadingRows();
  // Pages of rows read so far.
  uint64_t GetPageReads();
  std::shared_ptr<CTransFolderWalkTask> GetWalkTask() const { return m_walk; }

 protected:
  CTransFolderTaskHandler(std::shared_ptr<TransTaskContext> context, std::size_t runnerSlot);
  // Binds the reactor; call from the owner's New with the walk task made.
  void Attach(std::shared_ptr<CTransFolderWalkTask> walk);

  // Hooks of the kind.
  virtual std::shared_ptr<TransSchedulableTask> MakeWorker(const std::shared_ptr<TransTaskContext>& file) = 0;
  virtual std::shared_ptr<CDBAciton> MakeFileRowAction(const std::shared_ptr<TransTaskContext>& file) = 0;
  // A file entered the ready list (upload: its hashing is queued).
  virtual void OnFileAdmitted(const std::shared_ptr<TransTaskContext>&, bool /*fromPaging*/) {}
  // A row read back by paging, before admission.
  virtual void OnRowRead(const std::shared_ptr<TransTaskContext>&) {}
  // The user-action reports of a file: ended (ok or not) and retried.
  virtual void ReportFile(const std::shared_ptr<TransTaskContext>&, bool /*success*/) {}
  virtual void ReportFileRetry(const std::shared_ptr<TransSchedulableTask>&, const std::error_code&) {}
  // Whether a file that failed with this error left the folder (upload: the
  // local file is gone).
  virtual bool IsFileGone(const std::error_code&) { return false; }
  virtual bool IsFileGone(const std::shared_ptr<TransTaskContext>&, const std::error_code& error) {
    return IsFileGone(error);
  }
  // Event 0x1 of a new folder task, and a restored one that never got a row.
  virtual void StartWalk() = 0;
  // Event 0x200.
  virtual void OnWalkEvent() {}
  // A restored folder whose paging found no rows at all and that never ended
  // a file: the walk starts over. True when the kind did so.
  virtual bool RestartEmptyRestored() { return false; }

  // Shared steps.
  // The take-over of one created or listed folder (both kinds).
  void TakeOverEntries(const std::shared_ptr<TransTaskContextList>& contexts,
                       const std::shared_ptr<FolderNodeList>& queue, const std::shared_ptr<TransTaskContext>& folder);
  void PostEvent(uint32_t events);
  void PostDelayed(uint32_t events, uint32_t delayMs);
  bool HasPendingWork();
  bool IsStoppedState();
  void SetCreationDone(bool done);
  // The handler's name in the log.
  virtual const wchar_t* LogName() const = 0;
  std::shared_ptr<ITransFolderManager> SelfAsManager();

  // Nested in the order A, C, B.
  // Mutex A: flags and counters.
  std::recursive_mutex m_lockA;
  // Mutex B: running workers.
  std::recursive_mutex m_lockB;
  // Mutex C: the ready list and the admitted ids.
  std::recursive_mutex m_lockC;

  bool m_stopped = false;
  // Workers handed out whose files have not come back: a stopped one stays
  // until its end (or the scheduler's refusal) gives its file back.
  std::map<std::shared_ptr<TransSchedulableTask>, int> m_running;
  TransTaskContextList m_ready;
  std::map<std::string, int> m_admitted;
  // Failed in this run: kept admitted, so that a reread which finds the row
  // before its failure reaches the database does not run it again; let go
  // when the user resumes.
  std::set<std::string> m_failedIds;
  // Files whose workers are being made: taken from the ready list, not yet
  // running.
  TransTaskContextList m_handingOut;
  std::shared_ptr<CTransFolderWalkTask> m_walk;
  std::shared_ptr<CTransFolderTaskUpdateManager> m_updater;
  std::shared_ptr<TransTaskContextList> m_results[3];
  std::shared_ptr<TransTaskContextList> m_nodeResults[3];
  bool m_readOut = false;   // a page read is out
  uint64_t m_pageReads = 0;
  bool m_loadAgain = false;  // another read was asked for meanwhile
  bool m_restartRoot = false;
  int64_t m_lastRecordID = -1;
  int32_t m_admittedCount = 0;

  bool m_pagingStarted = false;
  bool m_loading = false;
  bool m_endSeenWhileBusy = false;
  bool m_cacheFull = false;
  bool m_creationDone = false;
  bool m_endReached = false;
  bool m_rereadPending = false;
  bool m_restoredNoRows = false;
  bool m_restoreKicked = false;
  // Hand-overs whose rows the write queue has not written yet.
  const std::shared_ptr<std::atomic<int64_t>> m_unwrittenHandOvers = std::make_shared<std::atomic<int64_t>>(0);
  // Hand-overs so far (mutex A), and what the page read out may have missed:
  // rows still unwritten when it went out, or handed over since.
  uint64_t m_handOvers = 0;
  uint64_t m_handOversAtRead = 0;
  bool m_readBeforeWrites = false;
  // Folders the walk gave up in this run (their rows stay for Resume).
  uint32_t m_givenUp = 0;

 private:
  class Reactor;
  friend class Reactor;
  std::error_code RunEvents(uint64_t events);
  void LoadFileBatch();
  void OnFileBatch();
  void LoadFolderNodes();
  void OnFolderNodes();
  void KickRestoredTask();
  void EndOfWorkTest();
  void FinishIfDone();
  void FinishFolder();
  void RearmPaging();
  // What a restart of the walk and the paging has to post.
  struct RestartPlan {
    bool reloadNodes = false;
    bool restartRoot = false;
    bool rearm = false;
  };
  // Under mutex A: the end flags go back so nothing finishes the folder
  // before the restart has run.
  RestartPlan ResetForRestartLocked();
  void PostRestart(const RestartPlan& plan);
  void RestartWalkAndPaging();
  void StopRunning(bool cancel);
  // A worker leaves the running ones and its file goes back to the front of
  // the ready list (waiting, unless told otherwise), once: not for a second
  // word of the same worker, a file already waiting or running again, done,
  // failed or removed, or a deleted folder. True when it went back.
  bool GiveBack(const std::shared_ptr<TransTaskContext>& file, const std::shared_ptr<TransSchedulableTask>& worker,
                bool waiting = true);
  // The file (or one of its id) is in the ready list, being handed out or
  // has a worker; under mutexes C and B.
  bool IsOnItsWayLocked(const std::shared_ptr<TransTaskContext>& file);

  const std::size_t m_runnerSlot;
  std::shared_ptr<Reactor> m_reactor;
};

// The user actions of one file of a folder task: `actionKey` ("uploadFile",
// "downloadFile") with its result, or its "…Error" twin after a failed run;
// `folderFileId` names the folder task.
void SendFolderFileReport(const std::shared_ptr<TransTaskContext>& file, const char* actionKey,
                          const std::string& folderFileId, bool success);
void SendFolderFileErrorReport(const std::shared_ptr<TransTaskContext>& file,
                               const std::shared_ptr<TransSchedulableTask>& worker, const char* actionKey,
                               const std::string& folderFileId, const std::error_code& error);
