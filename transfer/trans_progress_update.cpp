/*
 * Turns events posted by a running transfer, and timer ticks, into notifications to the task
 * manager and queued row writes, and refreshes a folder's progress on a timer of its own. The
 * public calls mostly set a flag under the task lock or post an event, and the work happens in
 * Run. Ticks are single shots that Run arms again, so ticking ends as soon as one Run declines to
 * do so.
 */
#include "transfer/trans_progress_update.h"

#include "core/delay_timer.h"
#include "core/task_runner.h"
#include "transfer/db_write_actions.h"
#include "transfer/trans_factory.h"
#include "transfer/trans_net_check.h"
#include "transfer/trans_scheduler.h"

// ---- CTransTaskProUpdateManager ----

CTransTaskProUpdateManager::CTransTaskProUpdateManager(std::shared_ptr<TransSchedulableTask> worker)
    : m_worker(std::move(worker)) {}

// The constructor is private, so make_shared cannot reach it and the object is built with new.
std::shared_ptr<CTransTaskProUpdateManager> CTransTaskProUpdateManager::Create(
    std::shared_ptr<TransSchedulableTask> worker) {
  std::shared_ptr<CTransTaskProUpdateManager> updater(new CTransTaskProUpdateManager(std::move(worker)));
  updater->SetRunnerPool(GetTaskRunnerPoolTable().GetPool(kRunnerSlot));
  return updater;
}

void CTransTaskProUpdateManager::Start() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    m_stopped = false;
  }
  PostEvent(kTransStartEvent, 0);
}

void CTransTaskProUpdateManager::NotifyProgress() { PostEvent(kProgressEvent, 0); }
void CTransTaskProUpdateManager::NotifyStateChanged() { PostEvent(kStateEvent, 0); }
// Run has no branch for this event; it simply falls through to the row write at the end.
void CTransTaskProUpdateManager::RequestRowWrite() { PostEvent(kRowWriteEvent, 0); }
// Only posts the event. The flag is set and the worker released later, in Run.
void CTransTaskProUpdateManager::Stop() { PostEvent(kTransStopEvent, 0); }

std::error_code CTransTaskProUpdateManager::Run(uint64_t events) {
  const uint32_t low = LowEvents(events);
  // Stop is tested first, so a tick or progress event arriving in the same call is dropped and no
  // further row is queued.
  if (low & kTransStopEvent) {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    m_stopped = true;
    m_worker.reset();
    return TransStoppedResult();
  }
  // Copies taken under the lock keep the worker alive for this run and let the calls below go
  // ahead without holding the lock.
  std::shared_ptr<TransSchedulableTask> worker;
  bool stopped = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    worker = m_worker;
    stopped = m_stopped;
  }
  std::shared_ptr<TransTaskContext> context = worker ? worker->GetTaskContext() : nullptr;
  std::shared_ptr<ITransTaskManager> manager = CTransFactory::GetInstance()->GetTaskManager();
  if ((low & kTickEvent) && worker && context) {
    m_elapsedMs += kTickMs;
    const int64_t completed = context->GetCompletedBytes();
    if (completed != m_lastCompletedBytes) {
      m_lastCompletedBytes = completed;
      // Ticks add 500 ms each, so 500 and 1000 do not pass and 1500 does. The first movement
      // passes at once. Time also adds up while no bytes move, so movement after a long pause is
      // reported on its first tick.
      if (m_elapsedMs > 1000 || m_firstTick) {
        if (m_firstTick) {
          // In one step: a run that completed meanwhile keeps its end.
          context->SetStateUnlessFinal(TRANS_STATUS_TRANSFERRING);
          m_firstTick = false;
        }
        TransProgressInfo progress;
        worker->GetProgress(progress);
        if (context->GetSpeed() != static_cast<uint32_t>(progress.speed)) {
          context->SetSpeed(static_cast<uint32_t>(progress.speed));
          if (manager) manager->NotifySpeedChanged(context);
        } else if (m_progressPending && manager) {
          manager->NotifyTaskStateChanged(context);
        }
        m_elapsedMs = 0;
        // Too early for a new speed, but progress announced since the last report still goes out
        // as a state change.
        m_progressPending = false;
      } else if (m_progressPending) {
        if (manager) manager->NotifyTaskStateChanged(context);
        m_progressPending = false;
      }
    }
    // Arms the next tick even when no bytes moved, so a stalled transfer keeps being watched.
    if (!stopped) CDelayTaskTimer::Get().Schedule(shared_from_this(), kTickMs, kTickEvent, 0);
  }
  if (low & kProgressEvent) {
    // The first progress starts the ticking, which then re-arms itself.
    if (m_firstTick && !m_progressPending) CDelayTaskTimer::Get().Schedule(shared_from_this(), kTickMs, kTickEvent, 0);
    m_progressPending = true;
  }
  if ((low & kStateEvent) && worker && context && manager) manager->NotifyTaskStateChanged(context);
  // Reached for every event except stop, so progress and state events queue a row write as well as
  // ticks.
  if (worker && context) {
    if (std::shared_ptr<TransDBActionMan> queue = CTransFactory::GetInstance()->GetWriteDBManager())
      queue->AddActions(DBActionList{std::make_shared<CFileUPdateDBAction>(context)});
  }
  return {};
}

// ---- CTransFolderTaskUpdateManager ----

std::shared_ptr<CTransFolderTaskUpdateManager> CTransFolderTaskUpdateManager::Create() {
  std::shared_ptr<CTransFolderTaskUpdateManager> updater(new CTransFolderTaskUpdateManager());
  updater->SetRunnerPool(GetTaskRunnerPoolTable().GetPool(kRunnerSlot));
  return updater;
}

// The handler is held weakly, so the updater does not keep it alive. A null folder arms no tick.
void CTransFolderTaskUpdateManager::Start(const std::shared_ptr<ITransFolderManager>& folder) {
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  m_stopped = false;
  m_folder = folder;
  if (folder) CDelayTaskTimer::Get().Schedule(shared_from_this(), kTickMs, kTickEvent, 0);
}

void CTransFolderTaskUpdateManager::Stop() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    m_stopped = true;
    m_folder.reset();
  }
  // A Run already past its stop check may still arm one more tick after this cancel; that tick
  // finds m_stopped set and ends.
  CDelayTaskTimer::Get().Cancel(shared_from_this());
  PostEvent(kTransStopEvent, 0);
}

std::error_code CTransFolderTaskUpdateManager::Run(uint64_t events) {
  const uint32_t low = LowEvents(events);
  std::shared_ptr<ITransFolderManager> folder;
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    if (m_stopped) return TransStoppedResult();
    folder = m_folder.lock();
  }
  // A handler that is gone or reports itself stopped gets no update and no new tick, so only
  // another Start resumes the ticking.
  if ((low & kTickEvent) && !(low & kTransStopEvent) && folder && !folder->IsFolderStopped()) {
    folder->UpdateFolderProgress();
    CDelayTaskTimer::Get().Schedule(shared_from_this(), kTickMs, kTickEvent, 0);
  }
  return {};
}
