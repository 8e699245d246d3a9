#include "transfer/trans_folder_task.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <set>

#include "core/delay_timer.h"
#include "core/log.h"
#include "core/strutil.h"
#include "core/task_runner.h"
#include "core/timeutil.h"
#include "core/env.h"
#include "folders/report_records.h"
#include "folders/trans_report.h"
#include "transfer/db_read_actions.h"
#include "transfer/db_write_actions.h"
#include "transfer/trans_factory.h"
#include "transfer/trans_net_check.h"

namespace {

std::atomic<uint32_t> g_folderEntryCounter{0};
std::atomic<uint32_t> g_walkRetryDelayMs{CTransFolderWalkTask::kDefaultRetryDelayMs};

std::shared_ptr<TransDBActionMan> FolderReadQueue() { return CTransFactory::GetInstance()->GetReadDBManager(); }

std::error_code NoFolderContextError() { return std::error_code(-1, std::generic_category()); }

// Runs after the rows of one hand-over (or of a resume, its failed files
// waiting again) on the write queue, which keeps the order of its actions:
// until then a read may miss those rows.
class HandOverWrittenAction : public CDBAciton {
 public:
  explicit HandOverWrittenAction(std::shared_ptr<std::atomic<int64_t>> pending) : m_pending(std::move(pending)) {
    ++*m_pending;
  }
  ~HandOverWrittenAction() override {
    if (!m_done) --*m_pending;
  }
  void Execute() override {
    m_done = true;
    --*m_pending;
  }

 private:
  std::shared_ptr<std::atomic<int64_t>> m_pending;
  bool m_done = false;
};

}  // namespace

std::string MakeFolderEntryID(const std::string& topTaskID) {
  const uint32_t counter = g_folderEntryCounter.fetch_add(1);
  const SYSTEMTIME t = UtcSystemTime();
  char text[96];
  std::snprintf(text, sizeof text, "_%u_%u-%02u-%02u %02u:%02u:%02u.%u", counter, t.wYear, t.wMonth, t.wDay, t.wHour,
                t.wMinute, t.wSecond, t.wMilliseconds);
  return topTaskID + text;
}

// ---- the walk ----

CTransFolderWalkTask::CTransFolderWalkTask(std::shared_ptr<TransTaskContext> topContext, std::size_t runnerSlot)
    : m_topContext(std::move(topContext)) {
  SetRunnerPool(GetTaskRunnerPoolTable().GetPool(runnerSlot));
}

CTransFolderWalkTask::~CTransFolderWalkTask() {
  CFileSystemManager::Get().RemoveListener(this);
  std::lock_guard<std::recursive_mutex> lock(m_walkLock);
  if (m_queue) m_queue->clear();
}

void CTransFolderWalkTask::Register() {
  CFileSystemManager::Get().AddListener(this);
}

void CTransFolderWalkTask::SetRetryDelayMs(uint32_t delayMs) { g_walkRetryDelayMs = delayMs; }
uint32_t CTransFolderWalkTask::GetRetryDelayMs() { return g_walkRetryDelayMs; }

void CTransFolderWalkTask::Start() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_walkLock);
    m_stopped = false;
  }
  Register();
  PostEvent(kStartEvent, 0);
}

void CTransFolderWalkTask::Stop() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_walkLock);
    m_stopped = true;
    m_waitingRetry = false;
  }
  // An answer still out is kept when it comes and taken after the next Start.
  PostEvent(kStopEvent, 0);
}

void CTransFolderWalkTask::SetQueue(std::shared_ptr<FolderNodeList> queue,
                                    std::shared_ptr<ITransFolderManager> manager) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_walkLock);
    m_queue = std::move(queue);
    m_manager = manager;
  }
  PostEvent(kStepEvent, 0);
}

void CTransFolderWalkTask::AddFolderNodes(std::shared_ptr<FolderNodeList> nodes,
                                          std::shared_ptr<ITransFolderManager> manager) {
  if (!nodes || !manager) return;
  bool changed = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_walkLock);
    if (m_manager.expired()) m_manager = manager;
    if (!m_queue) {
      m_queue = nodes;
      changed = !m_queue->empty();
    } else if (m_queue != nodes) {
      // A folder already queued is not walked twice.
      std::set<std::wstring> queued;
      for (const auto& node : *m_queue)
        if (node) queued.insert(node->localPath);
      for (const auto& node : *nodes) {
        if (!node || !queued.insert(node->localPath).second) continue;
        m_queue->push_back(node);
        changed = true;
      }
    }
  }
  if (changed) PostEvent(kStepEvent, 0);
}

bool CTransFolderWalkTask::IsWalkStopped() {
  std::lock_guard<std::recursive_mutex> lock(m_walkLock);
  return m_stopped;
}

std::size_t CTransFolderWalkTask::GetQueueLength() {
  std::lock_guard<std::recursive_mutex> lock(m_walkLock);
  return m_queue ? m_queue->size() : 0;
}

bool CTransFolderWalkTask::IsWalkIdle() {
  std::lock_guard<std::recursive_mutex> lock(m_walkLock);
  return !m_inFlight && !m_answerPending && (!m_queue || m_queue->empty());
}

std::shared_ptr<ITransFolderManager> CTransFolderWalkTask::Manager() {
  std::lock_guard<std::recursive_mutex> lock(m_walkLock);
  return m_manager.lock();
}

std::error_code CTransFolderWalkTask::Run(uint64_t events) {
  const uint32_t low = LowEvents(events);
  {
    std::lock_guard<std::recursive_mutex> lock(m_walkLock);
    if (m_stopped) {
      // The delayed retry goes too; Start asks for the front node at once.
      CDelayTaskTimer::Get().Cancel(shared_from_this());
      return TransStoppedResult();
    }
    // A stop followed by a start before this run: the start holds.
    if (low & kRetryEvent) m_waitingRetry = false;
  }
  if (low & (kStartEvent | kStepEvent | kAnswerEvent | kRetryEvent)) Step();
  return {};
}

void CTransFolderWalkTask::Step() {
  std::shared_ptr<FolderNodeInfo> node;
  bool answer = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_walkLock);
    if (m_stopped || m_inFlight || m_waitingRetry) return;
    if (!m_queue || m_queue->empty()) {
      m_answerPending = false;
      return;
    }
    node = m_queue->front();
    answer = m_answerPending;
    m_answerPending = false;
    if (!answer) m_inFlight = true;
  }
  if (!node) {
    PopFront(nullptr);
    PostEvent(kStepEvent, 0);
    return;
  }
  if (answer) {
    TakeAnswer(node);
    return;
  }
  if (!SendRequest(node)) {
    {
      std::lock_guard<std::recursive_mutex> lock(m_walkLock);
      m_inFlight = false;
    }
    NodeFailed(node, std::error_code(kTaskErrorRefused, std::generic_category()), kCreateAttempts);
  }
}

void CTransFolderWalkTask::AnswerArrived() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_walkLock);
    m_inFlight = false;
    m_answerPending = true;
  }
  PostEvent(kAnswerEvent, 0);
}

bool CTransFolderWalkTask::IsFront(const std::shared_ptr<FolderNodeInfo>& node) {
  std::lock_guard<std::recursive_mutex> lock(m_walkLock);
  return m_queue && !m_queue->empty() && m_queue->front() == node;
}

void CTransFolderWalkTask::PopFront(const std::shared_ptr<FolderNodeInfo>& node) {
  std::lock_guard<std::recursive_mutex> lock(m_walkLock);
  if (m_queue && !m_queue->empty() && m_queue->front() == node) m_queue->pop_front();
}

void CTransFolderWalkTask::NodeDone(const std::shared_ptr<FolderNodeInfo>& node, const FolderNodeList& subNodes,
                                    bool upload) {
  std::shared_ptr<ITransFolderManager> manager = Manager();
  {
    std::lock_guard<std::recursive_mutex> lock(m_walkLock);
    if (!m_queue) m_queue = std::make_shared<FolderNodeList>();
    if (!m_queue->empty() && m_queue->front() == node) m_queue->pop_front();
    m_queue->insert(m_queue->end(), subNodes.begin(), subNodes.end());
    // The handler learns that the walk has ended from the empty queue.
    if (manager && node && node->folderContext) {
      if (upload)
        manager->AddUploadSubTasks(node->contexts, m_queue, node->folderContext);
      else
        manager->AddDownloadSubTasks(node->contexts, m_queue, node->folderContext);
    }
  }
  PostEvent(kStepEvent, 0);
}

void CTransFolderWalkTask::NodeFailed(const std::shared_ptr<FolderNodeInfo>& node, const std::error_code& error,
                                      int attemptLimit) {
  bool givenUp = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_walkLock);
    if (!m_queue || m_queue->empty() || m_queue->front() != node) return;
    if (++node->attempts >= attemptLimit) {
      m_queue->pop_front();
      givenUp = true;
    } else {
      m_waitingRetry = true;
    }
  }
  if (givenUp) {
    if (auto handler = std::dynamic_pointer_cast<CTransFolderTaskHandler>(Manager()))
      handler->OnFolderGivenUp(node->folderContext, error, IsWalkIdle());
    PostEvent(kStepEvent, 0);
    return;
  }
  // On the timer: the thread that brought the answer returns at once.
  CDelayTaskTimer::Get().Schedule(shared_from_this(), GetRetryDelayMs(), kRetryEvent, 0);
}

// ---- the handler's reactor ----

class CTransFolderTaskHandler::Reactor : public CReactorTask {
 public:
  explicit Reactor(std::weak_ptr<CTransFolderTaskHandler> owner) : m_owner(std::move(owner)) {}

 protected:
  std::error_code Run(uint64_t events) override {
    std::shared_ptr<CTransFolderTaskHandler> owner = m_owner.lock();
    if (!owner) return TransStoppedResult();
    return owner->RunEvents(events);
  }

 private:
  std::weak_ptr<CTransFolderTaskHandler> m_owner;
};

CTransFolderTaskHandler::CTransFolderTaskHandler(std::shared_ptr<TransTaskContext> context, std::size_t runnerSlot)
    : CTransTaskHandler(std::move(context)), m_runnerSlot(runnerSlot) {}

CTransFolderTaskHandler::~CTransFolderTaskHandler() {
  if (m_walk) m_walk->Stop();
  if (m_updater) m_updater->Stop();
  if (m_reactor) CDelayTaskTimer::Get().Cancel(m_reactor);
}

void CTransFolderTaskHandler::Attach(std::shared_ptr<CTransFolderWalkTask> walk) {
  m_walk = std::move(walk);
  auto self = std::static_pointer_cast<CTransFolderTaskHandler>(shared_from_this());
  m_reactor = std::make_shared<Reactor>(self);
  m_reactor->SetRunnerPool(GetTaskRunnerPoolTable().GetPool(m_runnerSlot));
}

std::shared_ptr<ITransFolderManager> CTransFolderTaskHandler::SelfAsManager() {
  return std::static_pointer_cast<CTransFolderTaskHandler>(shared_from_this());
}

void CTransFolderTaskHandler::PostEvent(uint32_t events) {
  if (m_reactor) m_reactor->PostEvent(events, 0);
}

void CTransFolderTaskHandler::PostDelayed(uint32_t events, uint32_t delayMs) {
  if (m_reactor) CDelayTaskTimer::Get().Schedule(m_reactor, delayMs, events, 0);
}

void CTransFolderTaskHandler::StartHandler() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_lockA);
    m_stopped = false;
  }
  PostEvent(kStartEvent);
}

void CTransFolderTaskHandler::StopHandler() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_lockA);
    m_stopped = true;
  }
  PostEvent(kStopEvent);
}

std::error_code CTransFolderTaskHandler::RunEvents(uint64_t events) {
  const uint32_t low = static_cast<uint32_t>(events);
  bool restartRoot = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lockA);
    if (m_stopped) {
      CDelayTaskTimer::Get().Cancel(m_reactor);
      return TransStoppedResult();
    }
    restartRoot = m_restartRoot;
    if (low & kStartEvent) m_restartRoot = false;
  }
  if ((low & kStartEvent) && m_context && (m_context->GetDBFlag() == kTransDBFlagNew || restartRoot)) StartWalk();
  if (low & kWalkEvent) OnWalkEvent();
  if (low & kNodesEvent) OnFolderNodes();
  if (low & kLoadNodesEvent) LoadFolderNodes();
  if (low & kBatchEvent) OnFileBatch();
  if (low & kRearmEvent) {
    std::lock_guard<std::recursive_mutex> lock(m_lockA);
    m_endSeenWhileBusy = false;
    m_endReached = false;
    m_rereadPending = false;
  }
  if (low & (kLoadBatchEvent | kRearmEvent)) LoadFileBatch();
  if (low & kWakeEvent)
    if (std::shared_ptr<ITransTaskManager> manager = GetTaskManager()) manager->WakeScheduler(m_context);
  return {};
}

bool CTransFolderTaskHandler::HasPendingWork() {
  // Both in one look: a file going back from the running ones to the ready
  // list (a retry, a pause) is never missed between the two.
  std::lock_guard<std::recursive_mutex> lockC(m_lockC);
  if (!m_ready.empty() || !m_handingOut.empty()) return true;
  std::lock_guard<std::recursive_mutex> lockB(m_lockB);
  return !m_running.empty();
}

void CTransFolderTaskHandler::SetCreationDone(bool done) {
  std::lock_guard<std::recursive_mutex> lock(m_lockA);
  m_creationDone = done;
}

bool CTransFolderTaskHandler::IsStoppedState() {
  const int32_t state = GetState();
  return state == TRANS_STATUS_PAUSED || state == TRANS_STATUS_REMOVED;
}

// ---- admission ----

void CTransFolderTaskHandler::TakeOverEntries(const std::shared_ptr<TransTaskContextList>& contexts,
                                              const std::shared_ptr<FolderNodeList>& queue,
                                              const std::shared_ptr<TransTaskContext>& folder) {
  if (queue && queue->empty()) SetCreationDone(true);
  DBActionList actions;
  if (folder) actions.push_back(std::make_shared<CDelSubFolderDBAction>(folder));
  std::shared_ptr<TransDBActionMan> writeQueue = TransWriteQueue();
  if (!contexts || contexts->empty()) {
    {
      std::lock_guard<std::recursive_mutex> lock(m_lockA);
      if (m_creationDone && !HasPendingWork() && !m_loading) {
        m_endSeenWhileBusy = false;
        m_rereadPending = false;
        PostEvent(kLoadBatchEvent);
      }
    }
    if (writeQueue) writeQueue->AddActions(actions);
    return;
  }
  bool anyFile = false;
  int32_t counted = 0;
  for (const std::shared_ptr<TransTaskContext>& context : *contexts) {
    if (!context) continue;
    bool admit = false;
    {
      std::lock_guard<std::recursive_mutex> lock(m_lockA);
      if (!m_cacheFull) {
        if (m_admittedCount >= m_batchSize) {
          m_cacheFull = true;
        } else {
          ++m_admittedCount;
          admit = true;
        }
      }
      counted = m_admittedCount;
    }
    if (context->IsFolderTask()) {
      actions.push_back(std::make_shared<CSubFolderCreateDBAction>(context));
      continue;
    }
    anyFile = true;
    if (admit) {
      bool added = false;
      {
        std::lock_guard<std::recursive_mutex> lock(m_lockC);
        added = m_admitted.emplace(context->GetTaskID(), 1).second;
        if (added) m_ready.push_back(context);
      }
      if (added) OnFileAdmitted(context, false);
    }
    actions.push_back(MakeFileRowAction(context));
  }
  // Counted unwritten before it counts as handed over: a page read going out
  // in between sees one or the other.
  actions.push_back(std::make_shared<HandOverWrittenAction>(m_unwrittenHandOvers));
  {
    std::lock_guard<std::recursive_mutex> lock(m_lockA);
    m_cacheFull = true;
    ++m_handOvers;
    // The rows of a new sub-table are numbered from 1 in the order written:
    // paging starts after those already held.
    if (m_lastRecordID == -1 && counted != 0) m_lastRecordID = counted;
  }
  if (writeQueue) writeQueue->AddActions(actions);
  PostFolderUpdate();
  if (!anyFile) return;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lockA);
    m_endSeenWhileBusy = false;
    m_rereadPending = false;
    // The rows reach the database on the write queue: read them a moment later.
    if (!HasPendingWork() && !m_loading) PostDelayed(kLoadBatchEvent, kIdleDelayMs);
  }
  // Not here: the walk's lock is held, and the scheduler's queue lock is
  // taken before the folder's locks elsewhere.
  PostEvent(kWakeEvent);
}

// ---- workers ----

std::shared_ptr<TransSchedulableTask> CTransFolderTaskHandler::CreateTask() {
  std::shared_ptr<TransTaskContext> file;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lockC);
    if (m_ready.empty()) return nullptr;
    file = m_ready.front();
    m_ready.pop_front();
    // Until it runs, the file is pending work and on its way: the folder
    // must not end, nor the file be restarted, in between.
    m_handingOut.push_back(file);
  }
  std::shared_ptr<TransSchedulableTask> worker = file ? MakeWorker(file) : nullptr;
  {
    // Running before the folder says so, so that a pause from here on stops it.
    std::lock_guard<std::recursive_mutex> lockC(m_lockC);
    std::lock_guard<std::recursive_mutex> lockB(m_lockB);
    m_handingOut.erase(std::find(m_handingOut.begin(), m_handingOut.end(), file));
    if (worker) m_running[worker] = 1;
  }
  if (!worker) return nullptr;
  if (m_context && !m_context->SetStateUnlessFinal(TRANS_STATUS_TRANSFERRING)) {
    // A pause that came after the scheduler looked keeps the folder paused,
    // and the file waits at the front again.
    GiveBack(file, worker);
    return nullptr;
  }
  file->SetState(TRANS_STATUS_WAITING);
  std::lock_guard<std::recursive_mutex> lock(m_lockA);
  if (!m_updater) {
    m_updater = CTransFolderTaskUpdateManager::Create();
    m_updater->Start(SelfAsManager());
  }
  return worker;
}

void CTransFolderTaskHandler::ReleaseWorker(const std::shared_ptr<TransSchedulableTask>& worker) {
  // As after a pause; otherwise the file would never run and the folder
  // never end.
  if (worker) GiveBack(worker->GetTaskContext(), worker);
}

bool CTransFolderTaskHandler::GiveBack(const std::shared_ptr<TransTaskContext>& file,
                                       const std::shared_ptr<TransSchedulableTask>& worker, bool waiting) {
  // Back in the ready list as it leaves the running ones, under both locks,
  // so that the folder never looks idle in between.
  std::lock_guard<std::recursive_mutex> lockC(m_lockC);
  std::lock_guard<std::recursive_mutex> lockB(m_lockB);
  // The first word of a worker (its end, its refusal) brings its file back.
  if (m_running.erase(worker) == 0 || !file) return false;
  const int32_t state = file->GetState();
  if (GetState() == TRANS_STATUS_REMOVED || state == TRANS_STATUS_COMPLETE || state == TRANS_STATUS_FAILED ||
      state == TRANS_STATUS_REMOVED || IsOnItsWayLocked(file))
    return false;
  if (waiting) file->SetStateUnlessFinal(TRANS_STATUS_WAITING);
  m_ready.push_front(file);
  return true;
}

bool CTransFolderTaskHandler::IsOnItsWayLocked(const std::shared_ptr<TransTaskContext>& file) {
  // By id too: the list of failed files hands in contexts of its own.
  const std::string id = file->GetTaskID();
  auto same = [&](const std::shared_ptr<TransTaskContext>& other) {
    return other == file || (other && !id.empty() && other->GetTaskID() == id);
  };
  for (const TransTaskContextList* list : {&m_ready, &m_handingOut})
    for (const std::shared_ptr<TransTaskContext>& waiting : *list)
      if (same(waiting)) return true;
  for (const auto& entry : m_running)
    if (entry.first && same(entry.first->GetTaskContext())) return true;
  return false;
}

bool CTransFolderTaskHandler::IsReadyToRun() {
  const int32_t state = GetState();
  {
    std::lock_guard<std::recursive_mutex> lock(m_lockC);
    if (!m_ready.empty())
      return state == TRANS_STATUS_WAITING || state == TRANS_STATUS_TRANSFERRING || state == TRANS_STATUS_RETRYING;
  }
  bool kick = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lockA);
    if (!m_pagingStarted && state != TRANS_STATUS_PAUSED && state != TRANS_STATUS_FAILED) {
      if (m_context && m_context->GetDBFlag() == kTransDBFlagRestored) {
        kick = !m_restoreKicked;
        m_restoreKicked = true;
      } else {
        m_pagingStarted = true;
      }
    }
  }
  if (kick) KickRestoredTask();
  return false;
}

void CTransFolderTaskHandler::KickRestoredTask() {
  if (!m_context || m_context->GetDBFlag() != kTransDBFlagRestored) return;
  std::lock_guard<std::recursive_mutex> lock(m_lockA);
  m_creationDone = true;
  m_cacheFull = true;
  const int32_t state = GetState();
  if (state == TRANS_STATUS_WAITING || state == TRANS_STATUS_TRANSFERRING) {
    m_restoredNoRows = true;
    PostEvent(kLoadNodesEvent);
  }
}

void CTransFolderTaskHandler::OnTaskExecuted(const std::shared_ptr<TransTaskScheduler>&,
                                             const std::shared_ptr<TransSchedulableTask>& task) {
  if (!task) return;
  std::shared_ptr<TransTaskContext> file = task->GetTaskContext();
  if (!file || !m_context) return;
  std::size_t readyCount = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lockC);
    readyCount = m_ready.size();
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_lockA);
    if (readyCount < static_cast<std::size_t>(std::max(m_batchSize, 0) / 2) && !m_loading && !m_endSeenWhileBusy) {
      m_loading = true;
      m_rereadPending = false;
      PostEvent(kLoadBatchEvent);
    }
  }
  auto dropRunning = [&] {
    std::lock_guard<std::recursive_mutex> lock(m_lockB);
    m_running.erase(task);
  };
  const int32_t folderState = GetState();
  if (file->GetState() == TRANS_STATUS_COMPLETE) {
    // Counted and shown done before it leaves the running ones: once none
    // runs, the folder may end at once, ahead of this file's run end, and
    // it ends with every count and no file of its page still running.
    {
      std::lock_guard<std::recursive_mutex> lock(m_lockA);
      const uint32_t finished = m_context->GetFinishedCount() + 1;
      m_context->SetSumCount(std::max(m_context->GetSumCount(), finished));
      m_context->SetFinishedCount(finished);
      NotifyStateChanged(file);
      NotifyStateChanged(m_context);
      PostFolderFileFinish(file);
      ReportFile(file, true);
    }
    if (std::shared_ptr<ITransTaskManager> manager = GetTaskManager()) manager->NotifySubTaskFinished(file);
    dropRunning();
    EndOfWorkTest();
    return;
  }
  if (folderState == TRANS_STATUS_PAUSED || (task->IsStopped() && folderState != TRANS_STATUS_REMOVED)) {
    // Stopped by a pause (or the network's loss): the file waits at the front.
    file->SetRetryCount(0);
    GiveBack(file, task);
    return;
  }
  if (folderState == TRANS_STATUS_REMOVED) {
    dropRunning();
    return;
  }
  const std::error_code error = task->GetRunError();
  uint32_t delayMs = 0;
  const bool retry = CheckTaskRetry({file, error, task}, delayMs);
  if (retry) {
    file->SetState(TRANS_STATUS_RETRYING);
    file->SetResumeFlag(true);
    file->SetErrorCode(0);
    ReportFileRetry(task, error);
    if (delayMs > 0) {
      NotifyStateChanged(file);
      WaitRetryDelay(task, delayMs);
    }
    // Running through the wait: the folder does not end while a file retries.
    // It keeps its retrying state until its next run.
    if (GiveBack(file, task, false))
      if (std::shared_ptr<ITransTaskManager> manager = GetTaskManager()) manager->WakeScheduler(m_context);
    return;
  }
  if (!error) {
    dropRunning();
    return;
  }
  // The code before the state: whoever sees the file failed sees why.
  file->SetErrorCode(error.value());
  file->SetState(TRANS_STATUS_FAILED);
  {
    std::lock_guard<std::recursive_mutex> lock(m_lockC);
    m_failedIds.insert(file->GetTaskID());
  }
  ReportFile(file, false);
  {
    std::lock_guard<std::recursive_mutex> lock(m_lockA);
    if (IsFileGone(file, error)) {
      // Not a failure: the file left the folder.
      const uint32_t sum = m_context->GetSumCount();
      m_context->SetSumCount(std::max(sum > 0 ? sum - 1 : 0, m_context->GetFinishedCount()));
      NotifyStateChanged(m_context);
      PostFolderFileFinish(file);
    } else {
      PostFolderFileError(file);
      m_context->SetErrorCount(m_context->GetErrorCount() + 1);
      NotifyStateChanged(file);
    }
  }
  // Counted first, as a finished file is: a folder never ends complete
  // while one of its files has failed uncounted.
  dropRunning();
  EndOfWorkTest();
}

void CTransFolderTaskHandler::EndOfWorkTest() {
  std::lock_guard<std::recursive_mutex> lock(m_lockA);
  if (HasPendingWork()) return;
  if (m_creationDone) {
    m_rereadPending = false;
    PostDelayed(kLoadBatchEvent, kIdleDelayMs);
  } else if (!IsStoppedState() && m_context->SetStateUnlessFinal(TRANS_STATUS_WAITING)) {
    // The walk still produces files: the folder waits for them.
    NotifyStateChanged(m_context);
  }
}

// ---- paging ----

void CTransFolderTaskHandler::LoadFileBatch() {
  if (!m_context || IsStoppedState()) {
    std::lock_guard<std::recursive_mutex> lock(m_lockA);
    m_loading = false;
    return;
  }
  // A batch is waiting already: the refill comes when it runs low.
  const bool enough = m_batchSize > 0 && GetReadyCount() >= static_cast<std::size_t>(m_batchSize);
  std::shared_ptr<TransDBActionMan> readQueue = FolderReadQueue();
  std::lock_guard<std::recursive_mutex> lock(m_lockA);
  if (enough) {
    m_loading = false;
    return;
  }
  if (m_readOut) {
    // One read at a time: the next goes out when this one is back.
    m_loadAgain = true;
    return;
  }
  if (!readQueue) {
    m_loading = false;
    return;
  }
  m_loading = true;
  m_readOut = true;
  ++m_pageReads;
  m_handOversAtRead = m_handOvers;
  m_readBeforeWrites = *m_unwrittenHandOvers > 0;
  for (auto& list : m_results) list = std::make_shared<TransTaskContextList>();
  readQueue->AddAction(std::make_shared<CGetSubTransListDBAction>(
      m_context, m_reactor, kBatchEvent, m_results[0], m_results[1], m_results[2], std::max(m_batchSize, 0),
      m_lastRecordID));
}

void CTransFolderTaskHandler::OnFileBatch() {
  std::shared_ptr<TransTaskContextList> rows;
  bool mayHaveMissedRows = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lockA);
    rows = m_results[0];
    for (auto& list : m_results) list.reset();
    m_readOut = false;
    m_loading = false;
    m_pagingStarted = true;
    // Rows written only after the read found none are written by now.
    mayHaveMissedRows = m_readBeforeWrites || m_handOvers != m_handOversAtRead || *m_unwrittenHandOvers > 0;
  }
  if (rows && !rows->empty()) {
    {
      std::lock_guard<std::recursive_mutex> lock(m_lockA);
      m_restoredNoRows = false;
      m_endSeenWhileBusy = false;
    }
    int64_t last = -1;
    for (const std::shared_ptr<TransTaskContext>& row : *rows) {
      if (!row) continue;
      last = std::max(last, row->GetRecordID());
      const int32_t state = row->GetState();
      if (row->IsFolderTask() || state == TRANS_STATUS_COMPLETE || state == TRANS_STATUS_REMOVED ||
          state == TRANS_STATUS_FAILED)
        continue;
      OnRowRead(row);
      bool added = false;
      {
        std::lock_guard<std::recursive_mutex> lock(m_lockC);
        added = m_admitted.emplace(row->GetTaskID(), 1).second;
        if (added) m_ready.push_back(row);
      }
      if (added) OnFileAdmitted(row, true);
    }
    bool wake = false;
    {
      std::lock_guard<std::recursive_mutex> lock(m_lockA);
      if (last != -1) m_lastRecordID = last;
      if (!HasPendingWork()) {
        // Nothing runnable in this batch (folder rows only). While the walk
        // goes on, no file's end asks for the next one, and a walk waiting
        // on the service hands nothing over that would.
        const bool fullPage = m_batchSize > 0 && rows->size() >= static_cast<std::size_t>(m_batchSize);
        if (m_creationDone || fullPage)
          PostEvent(kLoadBatchEvent);
        else if (mayHaveMissedRows)
          PostDelayed(kLoadBatchEvent, kUnwrittenRetryMs);
      } else {
        std::lock_guard<std::recursive_mutex> lockC(m_lockC);
        wake = !m_ready.empty();
      }
    }
    if (wake)
      if (std::shared_ptr<ITransTaskManager> manager = GetTaskManager()) manager->WakeScheduler(m_context);
  } else if (mayHaveMissedRows) {
    // Rows handed over were on their way to the database: read again
    // shortly rather than take the missing rows for the end.
    PostDelayed(kLoadBatchEvent, kUnwrittenRetryMs);
  } else {
    bool restart = false;
    {
      std::lock_guard<std::recursive_mutex> lock(m_lockA);
      restart = m_restoredNoRows && m_context->GetFinishedCount() == 0 && m_context->GetErrorCount() == 0;
      if (restart) m_restoredNoRows = false;
    }
    bool finish = false;
    if (restart && RestartEmptyRestored()) {
    } else {
      std::lock_guard<std::recursive_mutex> lock(m_lockA);
      if (!m_rereadPending) {
        if (!HasPendingWork() && m_creationDone) {
          // Rows may have been written behind the reading position: once
          // more from the first row.
          m_lastRecordID = -1;
          m_rereadPending = true;
          m_loadAgain = false;
          LoadFileBatch();
        } else {
          m_endSeenWhileBusy = true;
        }
      } else {
        m_endReached = true;
        finish = true;
      }
    }
    if (finish) FinishIfDone();
  }
  bool again = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lockA);
    again = m_loadAgain && !m_readOut;
    m_loadAgain = false;
  }
  if (again) LoadFileBatch();
}

void CTransFolderTaskHandler::LoadFolderNodes() {
  if (!m_context || IsStoppedState()) return;
  std::shared_ptr<TransDBActionMan> readQueue = FolderReadQueue();
  if (!readQueue) return;
  std::lock_guard<std::recursive_mutex> lock(m_lockA);
  m_loading = true;
  for (auto& list : m_nodeResults) list = std::make_shared<TransTaskContextList>();
  readQueue->AddAction(std::make_shared<CGetSubTransListFolderNodeDBAction>(
      m_context, m_reactor, kNodesEvent, m_nodeResults[0], m_nodeResults[1], m_nodeResults[2], 0, -1));
}

void CTransFolderTaskHandler::OnFolderNodes() {
  std::shared_ptr<TransTaskContextList> rows;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lockA);
    rows = m_nodeResults[0];
    for (auto& list : m_nodeResults) list.reset();
    m_loading = false;
    m_rereadPending = false;
  }
  if (!rows) LogInfo(L"%ls::DoGetDBNodeResponse 任务名：%ls\n", LogName(), Utf8ToWide(GetTaskName()).c_str());
  auto nodes = std::make_shared<FolderNodeList>();
  if (rows) {
    for (const std::shared_ptr<TransTaskContext>& row : *rows) {
      if (!row) continue;
      {
        std::lock_guard<std::recursive_mutex> lock(m_lockA);
        m_restoredNoRows = false;
      }
      if (!row->IsFolderTask()) continue;
      auto node = std::make_shared<FolderNodeInfo>();
      node->remoteFolderId = row->GetDownloadFileID();
      node->localPath = row->GetLocalPath();
      node->folderContext = row;
      nodes->push_back(node);
    }
  }
  SetCreationDone(nodes->empty());
  if (!nodes->empty() && m_walk) m_walk->AddFolderNodes(nodes, SelfAsManager());
  {
    std::lock_guard<std::recursive_mutex> lock(m_lockA);
    m_rereadPending = false;
    m_endSeenWhileBusy = false;
  }
  PostEvent(kLoadBatchEvent);
}

void CTransFolderTaskHandler::FinishIfDone() {
  // The walk's lock is never taken under mutex A.
  const bool walkIdle = !m_walk || m_walk->IsWalkIdle();
  bool finish = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lockA);
    finish = walkIdle && m_endReached && m_creationDone && !HasPendingWork() && *m_unwrittenHandOvers == 0;
  }
  if (finish) FinishFolder();
}

void CTransFolderTaskHandler::FinishFolder() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_lockA);
    const int32_t state = GetState();
    if (IsStoppedState() || state == TRANS_STATUS_COMPLETE || state == TRANS_STATUS_FAILED) return;
    if (m_context->GetErrorCount() != 0) {
      if (m_error) m_context->SetErrorCode(m_error.value());
      m_context->SetState(TRANS_STATUS_FAILED);
      PostFolderUpdate();
    } else {
      m_context->SetErrorCode(0);
      m_context->SetState(TRANS_STATUS_COMPLETE);
      m_context->SetCompleteTime(LocalSystemTime());
      PostFolderFileFinish(m_context);
    }
  }
  // Outside mutex A: the task manager takes its queue lock, under which it
  // asks the folder's IsReadyToRun.
  if (std::shared_ptr<ITransTaskManager> manager = GetTaskManager()) manager->NotifyTaskFinished(m_context);
}

void CTransFolderTaskHandler::OnFolderGivenUp(const std::shared_ptr<TransTaskContext>& folder,
                                              const std::error_code& error, bool walkIdle) {
  if (!m_context) return;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lockA);
    ++m_givenUp;
    if (!folder || folder == m_context) m_restartRoot = true;
    m_error = error ? error : std::error_code(kTaskErrorRefused, std::generic_category());
    m_context->SetErrorCount(m_context->GetErrorCount() + 1);
    if (walkIdle) m_creationDone = true;
  }
  LogInfo(L"%ls gives up the folder %ls: %d\n", LogName(), folder ? folder->GetLocalPath().c_str() : L"",
          error.value());
  NotifyStateChanged(m_context);
  PostFolderUpdate();
  // The walk may have ended with this folder.
  std::lock_guard<std::recursive_mutex> lock(m_lockA);
  if (m_creationDone && !HasPendingWork() && !m_loading) {
    m_endSeenWhileBusy = false;
    m_rereadPending = false;
    PostEvent(kLoadBatchEvent);
  }
}

// ---- user requests ----

void CTransFolderTaskHandler::StopRunning(bool cancel) {
  // They stay running until their end or their refusal, which brings their
  // files back: a file leaves the running ones only to where it goes next.
  std::map<std::shared_ptr<TransSchedulableTask>, int> running;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lockB);
    running = m_running;
  }
  for (auto& entry : running) {
    if (!entry.first) continue;
    if (cancel)
      entry.first->Cancel();
    else
      entry.first->Stop();
  }
}

std::error_code CTransFolderTaskHandler::Pause() {
  if (!m_context) return {};
  if (m_walk) m_walk->Stop();
  {
    std::lock_guard<std::recursive_mutex> lock(m_lockA);
    m_flag = false;
    if (m_context->GetState() != TRANS_STATUS_COMPLETE) m_context->SetState(TRANS_STATUS_PAUSED);
    m_error.clear();
    m_context->SetErrorCode(0);
  }
  StopRunning(false);
  PostFolderUpdate();
  return {};
}

std::error_code CTransFolderTaskHandler::Delete() {
  if (!m_context) return {};
  if (m_walk) m_walk->Stop();
  {
    std::lock_guard<std::recursive_mutex> lock(m_lockA);
    m_context->SetState(TRANS_STATUS_REMOVED);
    m_error.clear();
    m_context->SetErrorCode(0);
  }
  StopRunning(true);
  PostMasterDelete();
  StopHandler();
  return {};
}

CTransFolderTaskHandler::RestartPlan CTransFolderTaskHandler::ResetForRestartLocked() {
  RestartPlan plan;
  if (m_givenUp != 0) {
    // The folders given up keep their rows: walk them again.
    m_givenUp = 0;
    m_creationDone = false;
    plan.restartRoot = m_restartRoot;
    plan.reloadNodes = !plan.restartRoot;
  }
  plan.rearm = m_pagingStarted;
  if (plan.rearm) {
    m_endSeenWhileBusy = false;
    m_endReached = false;
    m_rereadPending = false;
  }
  return plan;
}

void CTransFolderTaskHandler::PostRestart(const RestartPlan& plan) {
  if (plan.restartRoot) PostEvent(kStartEvent);
  if (plan.reloadNodes) PostEvent(kLoadNodesEvent);
  if (plan.rearm) PostDelayed(kRearmEvent, kRearmDelayMs);
}

void CTransFolderTaskHandler::RestartWalkAndPaging() {
  if (m_walk) m_walk->Start();
  RestartPlan plan;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lockA);
    plan = ResetForRestartLocked();
  }
  PostRestart(plan);
}

std::error_code CTransFolderTaskHandler::Resume() {
  if (!m_context) return NoFolderContextError();
  RestartPlan plan;
  std::shared_ptr<CDBAciton> written;
  {
    // One step: a late end of the last run (a reread that finds no more
    // rows) must not finish the folder again between the two.
    std::lock_guard<std::recursive_mutex> lock(m_lockA);
    const int32_t state = m_context->GetState();
    if (state == TRANS_STATUS_PAUSED || state == TRANS_STATUS_FAILED) {
      m_error.clear();
      m_context->SetState(TRANS_STATUS_WAITING);
      m_context->SetErrorCode(0);
    }
    plan = ResetForRestartLocked();
    // The failed files come back from the database as waiting rows: a page
    // read before that write must not end the folder without them.
    written = std::make_shared<HandOverWrittenAction>(m_unwrittenHandOvers);
    ++m_handOvers;
    std::lock_guard<std::recursive_mutex> lockC(m_lockC);
    for (const std::string& id : m_failedIds) m_admitted.erase(id);
    m_failedIds.clear();
  }
  PostResumeFolderError();
  if (std::shared_ptr<TransDBActionMan> writeQueue = TransWriteQueue()) writeQueue->AddAction(written);
  PostFolderUpdate();
  if (m_walk) m_walk->Start();
  PostRestart(plan);
  return {};
}

void CTransFolderTaskHandler::OnNetworkRestored() {
  if (!m_context || m_context->IsStateFinal()) return;
  RestartWalkAndPaging();
}

std::error_code CTransFolderTaskHandler::SetRetrying() {
  if (!m_context) return NoFolderContextError();
  if (m_walk) m_walk->Start();
  {
    std::lock_guard<std::recursive_mutex> lock(m_lockA);
    if (m_context->GetState() != TRANS_STATUS_COMPLETE) {
      m_error.clear();
      m_context->SetState(TRANS_STATUS_RETRYING);
      m_context->SetErrorCode(0);
    }
  }
  PostFolderUpdate();
  return {};
}

std::error_code CTransFolderTaskHandler::RestartFile(std::shared_ptr<TransTaskContext> file) {
  if (!file) return {};
  if (!m_context) return NoFolderContextError();
  OnRowRead(file);
  {
    std::lock_guard<std::recursive_mutex> lockA(m_lockA);
    {
      std::lock_guard<std::recursive_mutex> lockC(m_lockC);
      std::lock_guard<std::recursive_mutex> lockB(m_lockB);
      // Already waiting or running again (a second restart, the folder's
      // resume): it neither runs twice nor leaves the error count twice.
      if (IsOnItsWayLocked(file)) return {};
      file->SetState(TRANS_STATUS_WAITING);
      file->SetErrorCode(0);
      m_ready.push_back(file);
      m_admitted[file->GetTaskID()] = 1;
      m_failedIds.erase(file->GetTaskID());
    }
    const uint32_t errors = m_context->GetErrorCount();
    m_context->SetErrorCount(errors > 0 ? errors - 1 : 0);
    const int32_t state = m_context->GetState();
    if (state == TRANS_STATUS_PAUSED || state == TRANS_STATUS_FAILED) {
      m_error.clear();
      m_context->SetState(TRANS_STATUS_WAITING);
      m_context->SetErrorCode(0);
    }
  }
  PostFolderUpdate();
  return {};
}

// ---- progress ----

void CTransFolderTaskHandler::UpdateFolderProgress() {
  if (!m_context) return;
  const uint32_t before = m_context->GetSpeed();
  if (m_context->ComputeSpeed() != before)
    if (std::shared_ptr<ITransTaskManager> manager = GetTaskManager()) manager->NotifySpeedChanged(m_context);
}

bool CTransFolderTaskHandler::IsFolderStopped() {
  if (!m_context) return true;
  const int32_t state = m_context->GetState();
  return state == TRANS_STATUS_FAILED || state == TRANS_STATUS_PAUSED || state == TRANS_STATUS_REMOVED ||
         state == TRANS_STATUS_COMPLETE;
}

// ---- inspection ----

std::size_t CTransFolderTaskHandler::GetReadyCount() {
  std::lock_guard<std::recursive_mutex> lock(m_lockC);
  return m_ready.size();
}

std::size_t CTransFolderTaskHandler::GetRunningCount() {
  std::lock_guard<std::recursive_mutex> lock(m_lockB);
  return m_running.size();
}

std::size_t CTransFolderTaskHandler::GetAdmittedCount() {
  std::lock_guard<std::recursive_mutex> lock(m_lockC);
  return m_admitted.size();
}

bool CTransFolderTaskHandler::IsCreationDone() {
  std::lock_guard<std::recursive_mutex> lock(m_lockA);
  return m_creationDone;
}

bool CTransFolderTaskHandler::IsReadingRows() {
  std::lock_guard<std::recursive_mutex> lock(m_lockA);
  return m_readOut;
}

uint64_t CTransFolderTaskHandler::GetPageReads() {
  std::lock_guard<std::recursive_mutex> lock(m_lockA);
  return m_pageReads;
}

void SendFolderFileReport(const std::shared_ptr<TransTaskContext>& file, const char* actionKey,
                          const std::string& folderFileId, bool success) {
  auto report = std::make_shared<FileTransferReportStruct>();
  report->actionKey = actionKey;
  report->actionTime = ReportActionTime();
  report->fileId = folderFileId;
  report->type.assign(1, file->GetShareFolderID().empty() ? '1' : '2');
  report->networkAccessMode = "LAN";
  report->opType = "1";
  report->fileSize = std::to_string(file->GetContentLength());
  report->result = success ? "1" : "0";
  CFileTransferReportManager::Get().AddUserAction(report);
}

void SendFolderFileErrorReport(const std::shared_ptr<TransTaskContext>& file,
                               const std::shared_ptr<TransSchedulableTask>& worker, const char* actionKey,
                               const std::string& folderFileId, const std::error_code& error) {
  auto report = std::make_shared<FileTransferReportStruct>();
  report->actionKey = actionKey;
  report->actionTime = ReportActionTime();
  report->fileId = folderFileId;
  report->type.assign(1, file && !file->GetShareFolderID().empty() ? '2' : '1');
  report->serverHost = GetApiHost();
  report->errorCode = std::to_string(error.value());
  if (std::shared_ptr<RetOpBase> extra = worker ? worker->GetResultExtra() : nullptr) {
    report->statusCode = std::to_string(extra->GetHttpStatus());
    report->serverErrorCode = extra->GetText();
  }
  report->networkAccessMode = "LAN";
  CFileTransferReportManager::Get().AddUserAction(report);
}
