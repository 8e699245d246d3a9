/*
 * Turns the transfer engine's reports and the list model's requests into task lists, counts,
 * speeds and an overall state for the listeners. Reports and requests are put into two locked
 * queues and followed by an event; Run takes each queue whole and works it off, progress before
 * requests. Error count and network changes also notify at once on the caller's thread. The lists,
 * running sets and counts behind Run have no lock, so they may be changed only from its handlers.
 * Row numbers hold as of the last rebuilt list, and user commands change nothing here until the
 * engine reports back.
 */
#include "transfer/uimodel/trans_ui_task_manager.h"

#include <algorithm>
#include <cstdint>

#include "core/counters_hub.h"
#include "core/delay_timer.h"
#include "core/task_runner.h"
#include "transfer/trans_factory.h"
#include "transfer/trans_hash_task.h"
#include "transfer/trans_net_check.h"
#include "transfer/uimodel/trans_open_location.h"
#include "transfer/uimodel/trans_user_action.h"

namespace {

// Progress codes, one per kind of report.
enum : int32_t {
  kCodeListInit = 1,
  kCodeCreated = 2,
  kCodeStateChanged = 3,
  kCodePauseChanged = 4,
  kCodeFinished = 5,
  kCodeDeleted = 6,
  kCodeRemoved = 7,
  kCodeRunStart = 8,
  kCodeRunEnd = 9,
  kCodeSubTaskState = 10,
  kCodeSpeed = 11,
  kCodeErrorCount = 12,
  kCodePausedCount = 13,
};

// A negative count becomes 0; cast directly, -1 would turn into a huge unsigned number.
std::shared_ptr<unsigned long> CountOf(int32_t value) {
  return std::make_shared<unsigned long>(static_cast<unsigned long>(value < 0 ? 0 : value));
}

bool HasTasks(const std::shared_ptr<TransTaskContextList>& tasks) { return tasks && !tasks->empty(); }

}  // namespace

// ---- one list with its lookups ----

void CTransUITaskManager::TaskList::Append(const std::shared_ptr<TransTaskContext>& task) {
  // The stored iterator stays valid while other tasks come and go, as std::list guarantees, so a
  // task is found and removed without a search through the list.
  tasks.push_back(task);
  where[task.get()] = std::prev(tasks.end());
  rows[task.get()] = static_cast<int32_t>(tasks.size()) - 1;
}

void CTransUITaskManager::TaskList::PushFront(const std::shared_ptr<TransTaskContext>& task) {
  // The new task has no row until Renumber runs; SendRowChanged reports such a task as row 0,
  // which is where it stands now.
  tasks.push_front(task);
  // Rows stay as published until the next renumbering.
  where[task.get()] = tasks.begin();
}

bool CTransUITaskManager::TaskList::Remove(const std::shared_ptr<TransTaskContext>& task) {
  auto found = where.find(task.get());
  if (found == where.end()) return false;
  // The node is erased while the lookup entry still holds its iterator. The lookups are keyed by
  // raw pointer, so entries must go together with the list's reference, or they could outlive the
  // task.
  tasks.erase(found->second);
  where.erase(found);
  // The other rows keep their old numbers: removing row 0 of three leaves 1 and 2, matching the
  // list the listeners still hold.
  rows.erase(task.get());
  return true;
}

void CTransUITaskManager::TaskList::Clear() {
  tasks.clear();
  where.clear();
  rows.clear();
}

std::shared_ptr<TransTaskContextQueue> CTransUITaskManager::TaskList::Renumber() {
  // A new queue each time, so a list already handed to listeners does not change with later edits.
  // Its positions and the rows stored here are the same numbers.
  auto queue = std::make_shared<TransTaskContextQueue>();
  where.clear();
  rows.clear();
  int32_t row = 0;
  for (auto it = tasks.begin(); it != tasks.end(); ++it) {
    queue->push_back(*it);
    where[it->get()] = it;
    rows[it->get()] = row++;
  }
  return queue;
}

// ---- life ----

std::shared_ptr<CTransUITaskManager> CTransUITaskManager::New() {
  // The object must be owned by a shared_ptr from the start, since the delayed recheck and the
  // database read use shared_from_this.
  std::shared_ptr<CTransUITaskManager> collector(new CTransUITaskManager());
  collector->SetRunnerPool(GetTaskRunnerPoolTable().GetPool(kRunnerSlot));
  return collector;
}

CTransUITaskManager::~CTransUITaskManager() = default;

std::error_code CTransUITaskManager::Start() {
  {
    // The flag is cleared before the event is posted; a run that still saw it set would skip all
    // its work.
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    m_stopped = false;
  }
  // RunEnded needs this timer for its delayed recheck.
  CDelayTaskTimer::Get().Start();
  // Run has no branch for the start event, so this alone handles no report and sends nothing.
  return PostEvent(kStartEvent, 0);
}

bool CTransUITaskManager::IsStoppedFlag() {
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  return m_stopped;
}

// ---- the task manager's reports ----

void CTransUITaskManager::QueueProgress(int32_t code, std::shared_ptr<TransTaskContextList> tasks,
                                        std::shared_ptr<TransTaskContext> task, std::shared_ptr<int32_t> count) {
  {
    // The item goes in before the event is posted, or Run could take the event and find the queue
    // empty. One run may handle several items; a later event then finds nothing left, which does
    // no harm.
    std::lock_guard<std::mutex> lock(m_progressLock);
    m_progress.push_back(ProgressItem{code, std::move(tasks), std::move(task), std::move(count)});
  }
  PostEvent(kProgressEvent, 0);
}

void CTransUITaskManager::OnTaskListInit(std::shared_ptr<TransTaskContextList> tasks) {
  // Null and empty lists stop here, so the handlers use the list without a check. Single null
  // entries can still be in it and are skipped there.
  if (HasTasks(tasks)) QueueProgress(kCodeListInit, std::move(tasks), nullptr, nullptr);
}

void CTransUITaskManager::OnTasksCreated(std::shared_ptr<TransTaskContextList> tasks) {
  if (HasTasks(tasks)) QueueProgress(kCodeCreated, std::move(tasks), nullptr, nullptr);
}

void CTransUITaskManager::OnTaskStateChanged(std::shared_ptr<TransTaskContext> task) {
  // Null tasks are dropped before queueing, since the handlers dereference the task directly.
  if (task) QueueProgress(kCodeStateChanged, nullptr, std::move(task), nullptr);
}

void CTransUITaskManager::OnTasksPauseChanged(std::shared_ptr<TransTaskContextList> tasks) {
  if (HasTasks(tasks)) QueueProgress(kCodePauseChanged, std::move(tasks), nullptr, nullptr);
}

void CTransUITaskManager::OnTaskRemoved(std::shared_ptr<TransTaskContext> task) {
  // This report is handled by Failed: the task moves from the active to the error list and is not
  // dropped from the lists.
  if (task) QueueProgress(kCodeRemoved, nullptr, std::move(task), nullptr);
}

void CTransUITaskManager::OnTaskFinished(std::shared_ptr<TransTaskContext> task) {
  if (task) QueueProgress(kCodeFinished, nullptr, std::move(task), nullptr);
}

void CTransUITaskManager::OnTasksDeleted(std::shared_ptr<TransTaskContextList> tasks) {
  if (HasTasks(tasks)) QueueProgress(kCodeDeleted, std::move(tasks), nullptr, nullptr);
}

void CTransUITaskManager::OnTaskRunStart(std::shared_ptr<TransTaskContext> task) {
  if (task) QueueProgress(kCodeRunStart, nullptr, std::move(task), nullptr);
}

void CTransUITaskManager::OnTaskRunEnd(std::shared_ptr<TransTaskContext> task) {
  if (task) QueueProgress(kCodeRunEnd, nullptr, std::move(task), nullptr);
}

void CTransUITaskManager::OnSubTaskStateChanged(std::shared_ptr<TransTaskContext> task) {
  if (task) QueueProgress(kCodeSubTaskState, nullptr, std::move(task), nullptr);
}

void CTransUITaskManager::OnSpeedChanged(std::shared_ptr<TransTaskContext> task) {
  if (task) QueueProgress(kCodeSpeed, nullptr, std::move(task), nullptr);
}

void CTransUITaskManager::OnTaskCountChanged(std::shared_ptr<int32_t> count) {
  // Listeners hear of the error count at once, null included, while m_errorCount changes only when
  // the runner reaches the queued item.
  m_listenerHelper.Notify(&ITransUITaskListener::TransErrorChanged, count ? CountOf(*count) : nullptr);
  if (count) QueueProgress(kCodeErrorCount, nullptr, nullptr, std::move(count));
}

void CTransUITaskManager::OnPauseStateChanged(std::shared_ptr<int32_t> count) {
  // Unlike the error count, the paused count is announced from the runner only, together with the
  // counts derived from it.
  if (count) QueueProgress(kCodePausedCount, nullptr, nullptr, std::move(count));
}

void CTransUITaskManager::OnNetConnectStateChange(std::shared_ptr<int32_t> up) {
  m_listenerHelper.Notify(&ITransUITaskListener::TransNetConnectStateChange, up ? CountOf(*up) : nullptr);
}

// ---- the list model's requests ----

void CTransUITaskManager::QueueRequest(const std::shared_ptr<Request>& request) {
  std::lock_guard<std::mutex> lock(m_requestLock);
  m_requests.push_back(request);
}

void CTransUITaskManager::DoAction(std::shared_ptr<TransTaskContextList> tasks, int32_t action, int32_t filter) {
  auto request = std::make_shared<Request>();
  request->tasks = std::move(tasks);
  request->action = action;
  request->filter = filter;
  QueueRequest(request);
  // Kept apart from the queue because Deleted asks much later whether the last action was a
  // delete-all. It is written on the caller's thread and read on the runner. Sub-item requests do
  // not touch it.
  m_lastAction.store(action);
  PostEvent(kRequestEvent, 0);
}

void CTransUITaskManager::DisplaySubItem(std::shared_ptr<TransTaskContext> task, int32_t action) {
  auto request = std::make_shared<Request>();
  request->task = std::move(task);
  request->action = action;
  QueueRequest(request);
  PostEvent(kRequestEvent, 0);
}

void CTransUITaskManager::ResumeSubItem(std::shared_ptr<TransTaskContext> task, int32_t row, int32_t action) {
  auto request = std::make_shared<Request>();
  request->task = std::move(task);
  request->row = row;
  request->action = action;
  QueueRequest(request);
  PostEvent(kRequestEvent, 0);
}

// ---- the runner ----

std::error_code CTransUITaskManager::Run(uint64_t events) {
  // One run may carry several event bits at once, so each is tested separately and not as
  // alternatives.
  const uint32_t low = LowEvents(events);
  if (!IsStoppedFlag()) {
    if (low & kProgressEvent) {
      std::list<ProgressItem> taken;
      {
        std::lock_guard<std::mutex> lock(m_progressLock);
        // Swapping keeps the lock short: callers can queue more while these items are handled, and
        // their own event brings Run back for them.
        taken.swap(m_progress);
      }
      for (const ProgressItem& item : taken) {
        // A stop takes effect between items; what is left of the taken list is dropped.
        if (IsStoppedFlag()) break;
        ExecuteProgressAction(item);
      }
    }
    // Requests come after the progress items, so a start-all or delete-all works on lists that
    // already include the reports taken in this run.
    if (low & kRequestEvent) {
      std::list<std::shared_ptr<Request>> taken;
      {
        std::lock_guard<std::mutex> lock(m_requestLock);
        taken.swap(m_requests);
      }
      for (const auto& request : taken) {
        if (IsStoppedFlag()) break;
        if (request) ExecuteTaskAction(*request);
      }
    }
    // The delayed check set by RunEnded. If something runs again, the state stays on. Otherwise it
    // goes off only when failed and paused tasks cover all unfinished ones: 1 failed and 2 paused
    // of 3 end it, 1 and 1 of 3 do not.
    if (low & kRecheckEvent) {
      if (!m_running.empty())
        SetTransState(true);
      else if (m_errorCount + m_pausedCount >= m_unfinishedTotal)
        SetTransState(false);
    }
    if (low & kFailedSubTasksEvent) OnFailedSubTasksLoaded();
  }
  std::error_code result = IsStoppedFlag() ? TransStoppedResult() : std::error_code();
  SetResult(result);
  return result;
}

void CTransUITaskManager::ExecuteProgressAction(const ProgressItem& item) {
  switch (item.code) {
    case kCodeListInit:
    case kCodeCreated:
      TakeInList(item.tasks, item.code == kCodeListInit);
      break;
    case kCodeStateChanged:
      StateChanged(item.task);
      break;
    case kCodePauseChanged:
      // All tasks are moved first and the list is published once, not once per task.
      for (const auto& task : *item.tasks)
        if (task) Reposition(task);
      PublishItemList();
      UpdateCounts();
      break;
    case kCodeRemoved:
      Failed(item.task);
      break;
    case kCodeFinished:
      Finished(item.task);
      break;
    case kCodeDeleted:
      Deleted(item.tasks);
      break;
    case kCodeRunStart:
      RunStarted(item.task);
      break;
    case kCodeRunEnd:
      RunEnded(item.task);
      break;
    case kCodeSpeed:
      SpeedChanged(item.task);
      break;
    case kCodeErrorCount:
      // Must be set before UpdateCounts, which derives the transferring number from it.
      m_errorCount = *item.count;
      UpdateCounts();
      break;
    case kCodePausedCount:
      m_pausedCount = *item.count;
      m_listenerHelper.Notify(&ITransUITaskListener::TransPauseChanged, CountOf(*item.count));
      UpdateCounts();
      break;
    case kCodeSubTaskState:
      UpdateSubTaskState(item.task);
      break;
    default:
      break;
  }
}

// Sorts tasks into the three lists in the order given. Failed tasks also count as unfinished for
// their direction; completed ones do not.
void CTransUITaskManager::TakeInList(const std::shared_ptr<TransTaskContextList>& tasks, bool atStartUp) {
  bool any = false;
  for (const auto& task : *tasks) {
    if (!task) continue;
    any = true;
    const int32_t state = task->GetState();
    if (state == TRANS_STATUS_COMPLETE) {
      m_completed.Append(task);
      continue;
    }
    (task->IsUploadTask() ? m_unfinishedUploads : m_unfinishedDownloads)[task] = 1;
    if (state == TRANS_STATUS_FAILED)
      m_error.Append(task);
    else
      m_active.Append(task);
  }
  // A list of null entries only announces no tasks, but the counts are still brought up to date.
  if (any) {
    if (atStartUp)
      m_listenerHelper.Notify(&ITransUITaskListener::TransItemListInit, tasks);
    else
      m_listenerHelper.Notify(&ITransUITaskListener::TransItemCreate, tasks);
  }
  UpdateCounts();
}

void CTransUITaskManager::SendRowChanged(const std::shared_ptr<TransTaskContext>& task) {
  auto row = m_active.rows.find(task.get());
  auto change = std::make_shared<TRANS_STATECHANGED>();
  change->type = TransRowChange_InPlace;
  // A task without a row was put in front since the last published list, hence 0. Rows past the
  // cap are sent as the cap itself.
  change->row = row == m_active.rows.end() ? 0 : std::min(row->second, kTransActiveRowCap);
  change->context = task;
  m_listenerHelper.Notify(&ITransUITaskListener::TransItemStateChanged, change);
}

void CTransUITaskManager::ForgetUnfinished(const std::shared_ptr<TransTaskContext>& task) {
  m_unfinishedUploads.erase(task);
  m_unfinishedDownloads.erase(task);
}

// May run more than once for a task, for instance from RunEnded and then Finished: the check keeps
// one entry in its first place. Publishing and counting are left to the callers, so several moves
// can share one list.
void CTransUITaskManager::Complete(const std::shared_ptr<TransTaskContext>& task) {
  m_active.Remove(task);
  m_error.Remove(task);
  if (!m_completed.Has(task)) m_completed.PushFront(task);
  ForgetUnfinished(task);
}

void CTransUITaskManager::StateChanged(const std::shared_ptr<TransTaskContext>& task) {
  // Only active tasks have a row to update; late reports for failed, completed or deleted tasks
  // end here.
  if (!task || !m_active.Has(task)) return;
  // Completion moves the task to another list, so the whole list is sent instead of one row.
  if (task->GetState() == TRANS_STATUS_COMPLETE) {
    Complete(task);
    PublishItemList();
    UpdateCounts();
    return;
  }
  SendRowChanged(task);
}

void CTransUITaskManager::Reposition(const std::shared_ptr<TransTaskContext>& started) {
  // A folder's file started again (its retry) moves its folder's row: the
  // file has no row of its own in the list.
  const std::shared_ptr<TransTaskContext> parent = started->GetParentTask();
  const std::shared_ptr<TransTaskContext>& task = parent ? parent : started;
  // The state at handling time decides, not the one at reporting time. A task already in the right
  // list keeps its place; one that changes lists goes to the front.
  const int32_t state = task->GetState();
  if (state == TRANS_STATUS_FAILED) {
    m_active.Remove(task);
    if (!m_error.Has(task)) m_error.PushFront(task);
  } else if (state == TRANS_STATUS_COMPLETE) {
    Complete(task);
  } else {
    m_error.Remove(task);
    if (!m_active.Has(task)) m_active.PushFront(task);
  }
}

void CTransUITaskManager::Failed(const std::shared_ptr<TransTaskContext>& task) {
  // Counted even when the task is not in the active list. The map is keyed by task, so a repeated
  // failure counts once in the summary SetTransState sends at the end.
  m_failedSinceStart[task] = 1;
  if (!m_active.Remove(task)) return;
  if (!m_error.Has(task)) m_error.PushFront(task);
  // The move leaves the sum of active and error tasks unchanged, and the error count comes as a
  // report of its own, so no counts are updated here.
  PublishItemList();
}

void CTransUITaskManager::Finished(const std::shared_ptr<TransTaskContext>& task) {
  if (task->IsUploadTask()) CUploadCompliteUpdateTipMan::Get().NotifyUpateInterface(task);
  // Only the number of keys is used, for the closing summary; the value means nothing.
  m_completedSinceStart[task] = 0;
  Complete(task);
  // Only the lists that show completions at once are published now.
  if (m_filter == 1 || m_filter == 7) PublishItemList();
  // The counts go out under every filter, also when the list itself is not published.
  UpdateCounts();
}

void CTransUITaskManager::Deleted(const std::shared_ptr<TransTaskContextList>& tasks) {
  // Only the tasks reported go, also after a delete-all request: a task
  // created since that request is still the engine's and keeps its row.
  for (const auto& task : *tasks) {
    if (!task) continue;
    m_active.Remove(task);
    m_error.Remove(task);
    m_completed.Remove(task);
    ForgetUnfinished(task);
  }
  // Rebuilt once after all removals, so the remaining rows are numbered without gaps.
  std::shared_ptr<TransUIItemListMix> record = RebuildItemListMix();
  // After a delete-all that left nothing, the list model drops its lists.
  const bool empty = m_active.tasks.empty() && m_error.tasks.empty() && m_completed.tasks.empty();
  // Listeners get a null record only for this case; lists emptied by single deletes still arrive
  // as a record with empty queues.
  if (empty && m_lastAction.load() == TransUIAction_DeleteAll) record.reset();
  UpdateCounts();
  m_listenerHelper.Notify(&ITransUITaskListener::TransItemListChanged, record);
}

void CTransUITaskManager::RunStarted(const std::shared_ptr<TransTaskContext>& task) {
  // The running sets are filled before SetTransState, which reads the directions from them.
  m_running[task] = 1;
  (task->IsUploadTask() ? m_runningUploads : m_runningDownloads)[task] = 1;
  SetTransState(true);
  // Hashing goes along with transfers: RunEnded pauses it when the last one ends, and the next
  // start resumes it here.
  if (std::shared_ptr<CTransHashTask> hashing = CTransFactory::GetInstance()->GetHashTask()) hashing->Resume();
  if (task->GetParentTask()) {  // a folder's file: its folder's row shows it
    SubTaskRunStarted(task);
    return;
  }
  if (m_active.Has(task)) {
    auto row = m_active.rows.find(task.get());
    // A start beyond the row cap sends nothing, whereas other row changes out there are sent with
    // the capped row.
    if (row == m_active.rows.end() || row->second < kTransActiveRowCap) SendRowChanged(task);
  } else if (m_error.Remove(task)) {
    // A failed task that runs again returns to the front of the active list. Two lists changed, so
    // everything is published.
    m_active.PushFront(task);
    PublishItemList();
  }
}

void CTransUITaskManager::RunEnded(const std::shared_ptr<TransTaskContext>& task) {
  // Removed first, because the test for remaining transfers further down must not see this task
  // any more.
  m_running.erase(task);
  m_runningUploads.erase(task);
  m_runningDownloads.erase(task);
  // For a folder's file the row to update is the folder's; a task without a parent stands for
  // itself.
  std::shared_ptr<TransTaskContext> subject = task->GetParentTask();
  if (subject)
    UpdateSubTaskState(task);
  else
    subject = task;
  if (m_active.Has(subject)) {
    if (subject->GetState() == TRANS_STATUS_COMPLETE) {
      Complete(subject);
      PublishItemList();
      UpdateCounts();
    } else {
      SendRowChanged(subject);
    }
  }
  if (!m_running.empty()) {
    // Others still run, but a direction may have ended: when the last upload stops while a
    // download goes on, this sends uploading as false.
    SetTransState(true);
    return;
  }
  if (std::shared_ptr<CTransHashTask> hashing = CTransFactory::GetInstance()->GetHashTask()) hashing->Pause();
  // The state is not switched off directly here. The next task may start within the delay, and
  // Run's recheck then finds it running and leaves the state on.
  CDelayTaskTimer::Get().Schedule(shared_from_this(), kRecheckDelayMs, kRecheckEvent, 0);
}

void CTransUITaskManager::SpeedChanged(const std::shared_ptr<TransTaskContext>& task) {
  double upload = 0, download = 0;
  // Has to come first: it also writes the displayed folder's total speed, which the folder's row
  // change below then carries.
  ComputeSpeeds(upload, download);
  std::shared_ptr<TransTaskContext> parent = task->GetParentTask();
  StateChanged(parent ? parent : task);
  // A file's row exists only in the displayed folder, so speed reports of other folders' files
  // skip the file update.
  if (parent && IsDisplayed(parent)) UpdateSubTaskState(task);
  auto speeds = std::make_shared<TransSpeedInfo>();
  speeds->upload = upload;
  speeds->download = download;
  m_listenerHelper.Notify(&ITransUITaskListener::TransSpeedChanged, speeds);
}

// ---- lists, counts, state ----

std::shared_ptr<TransUIItemListMix> CTransUITaskManager::RebuildItemListMix() {
  auto record = std::make_shared<TransUIItemListMix>();
  // Renumbering all three lists makes the stored rows agree with the queues about to be sent.
  // Later single-row changes rely on that.
  record->completed = m_completed.Renumber();
  record->active = m_active.Renumber();
  record->error = m_error.Renumber();
  m_completedCount.store(static_cast<int32_t>(m_completed.tasks.size()));
  return record;
}

void CTransUITaskManager::PublishItemList() {
  m_listenerHelper.Notify(&ITransUITaskListener::TransItemListChanged, RebuildItemListMix());
}

void CTransUITaskManager::UpdateCounts() {
  // Failed tasks are part of this total, so they are subtracted again for the transferring number:
  // 10 unfinished, 2 failed and 3 paused leave 5.
  m_unfinishedTotal = static_cast<int32_t>(m_active.tasks.size() + m_error.tasks.size());
  m_unfinishedAndFailed.store(m_unfinishedTotal + m_errorCount);
  m_completedCount.store(static_cast<int32_t>(m_completed.tasks.size()));
  const int32_t transferring = m_unfinishedTotal - m_errorCount - m_pausedCount;
  // The lists and the reported counts change at different moments, so the difference can be
  // negative for a while; nothing is sent then, nor when the number is unchanged.
  if (transferring >= 0 && transferring != m_transferringSent) {
    m_transferringSent = transferring;
    m_listenerHelper.Notify(&ITransUITaskListener::TransingTaskNumChanged, CountOf(transferring));
  }
  UpdateDirectionCounts();
  EndTest();
}

void CTransUITaskManager::UpdateDirectionCounts() {
  // Failed and paused tasks stay in these numbers; only completion or deletion takes a task out.
  const auto uploads = static_cast<int32_t>(m_unfinishedUploads.size());
  if (uploads != m_uploadCountSent) {
    m_uploadCountSent = uploads;
    m_listenerHelper.Notify(&ITransUITaskListener::TransUploadTaskNumChanged, CountOf(uploads));
  }
  const auto downloads = static_cast<int32_t>(m_unfinishedDownloads.size());
  if (downloads != m_downloadCountSent) {
    m_downloadCountSent = downloads;
    m_listenerHelper.Notify(&ITransUITaskListener::TransDownloadTaskNumChanged, CountOf(downloads));
  }
}

void CTransUITaskManager::EndTest() {
  // With no tasks at all, 0 >= 0 holds, so deleting the last one ends the transferring state too.
  // Waiting tasks that are neither failed nor paused keep it on.
  if (m_errorCount + m_pausedCount >= m_unfinishedTotal && m_running.empty()) SetTransState(false);
}

void CTransUITaskManager::SetTransState(bool on) {
  if (on) {
    const bool uploading = !m_runningUploads.empty();
    const bool downloading = !m_runningDownloads.empty();
    // Called on each run start and on many run ends, so it sends only when the state or a
    // direction differs from what was last sent.
    if (m_transferring && uploading == m_uploading && downloading == m_downloading) return;
    m_transferring = true;
    m_uploading = uploading;
    m_downloading = downloading;
    auto state = std::make_shared<TransState>();
    state->transferring = true;
    state->uploading = uploading;
    state->downloading = downloading;
    m_listenerHelper.Notify(&ITransUITaskListener::TransStateChanged, state);
    return;
  }
  // Switching off twice sends one summary, so the completed and failed numbers are reported once
  // per round.
  if (!m_transferring) return;
  m_transferring = m_uploading = m_downloading = false;
  auto state = std::make_shared<TransState>();
  // The sizes are read before the sets are cleared for the next round.
  state->completed = static_cast<int32_t>(m_completedSinceStart.size());
  state->failed = static_cast<int32_t>(m_failedSinceStart.size());
  m_completedSinceStart.clear();
  m_failedSinceStart.clear();
  m_listenerHelper.Notify(&ITransUITaskListener::TransStateChanged, state);
}

void CTransUITaskManager::ComputeSpeeds(double& upload, double& download) {
  upload = download = 0;
  uint64_t displayedTotal = 0;
  std::map<std::shared_ptr<TransTaskContext>, int32_t> uploadParents, downloadParents;
  // A file inside a folder adds nothing to the total directly; it only marks its folder, and the
  // map keeps each folder once. Files of the displayed folder are summed separately.
  auto sum = [&](const TaskSet& running, double& total, std::map<std::shared_ptr<TransTaskContext>, int32_t>& parents) {
    for (const auto& [task, unused] : running) {
      std::shared_ptr<TransTaskContext> parent = task->GetParentTask();
      if (parent && parent == m_displayedFolder) displayedTotal += task->GetSpeed();
      if (parent)
        parents[parent] = 1;
      else
        total += task->GetSpeed();
    }
  };
  // Both directions must be summed before the displayed folder gets its speed, and the folders are
  // added only after that. Two uploads of 1000 and 500 in it set its speed to 1500, and the upload
  // total becomes 1500, not 3000.
  sum(m_runningUploads, upload, uploadParents);
  sum(m_runningDownloads, download, downloadParents);
  // The folder on display shows the total of its running files.
  if (m_displayedFolder)
    m_displayedFolder->SetSpeed(static_cast<uint32_t>(std::min<uint64_t>(displayedTotal, UINT32_MAX)));
  // A folder counts once, with its own speed, however many files run.
  for (const auto& [parent, unused] : uploadParents) upload += parent->GetSpeed();
  for (const auto& [parent, unused] : downloadParents) download += parent->GetSpeed();
}

// ---- requests ----

void CTransUITaskManager::RequestList(int32_t action, std::shared_ptr<TransTaskContextList> tasks) {
  // Whatever is neither start nor pause becomes a delete command, so callers must pass only one of
  // these three actions.
  std::shared_ptr<CTransUserAction> command;
  if (action == TransUIAction_Start)
    command = std::make_shared<CTransStartAction>(std::move(tasks));
  else if (action == TransUIAction_Pause)
    command = std::make_shared<CTrasnPauseAction>(std::move(tasks));
  else
    command = std::make_shared<CTrasnDeleteAction>(std::move(tasks));
  // The command is only queued, and the lists here stay as they are until the engine's reports
  // arrive. Without a queue the request is dropped.
  if (std::shared_ptr<TransUserActionMan> queue = CTransFactory::GetInstance()->GetUserActionMan())
    queue->AddAction(command);
}

void CTransUITaskManager::ExecuteTaskAction(const Request& request) {
  // Copies the tasks into a new list, so moves made here while the command waits do not change
  // what it acts on.
  auto collect = [](std::initializer_list<const TaskList*> lists) {
    auto tasks = std::make_shared<TransTaskContextList>();
    for (const TaskList* list : lists) tasks->insert(tasks->end(), list->tasks.begin(), list->tasks.end());
    return tasks;
  };
  std::shared_ptr<TransTaskContextList> all;
  switch (request.action) {
    case TransUIAction_Start:
    case TransUIAction_Pause:
    case TransUIAction_Delete:
      RequestList(request.action, request.tasks);
      break;
    case TransUIAction_OpenFile:
    case TransUIAction_OpenFolder: {
      // The opener ends later, on its own thread: the list hears of a
      // failure while it still exists.
      std::weak_ptr<CReactorTask> self = weak_from_this();
      OpenTaskLocation(request.tasks, request.action, [self](std::shared_ptr<TransOpenFailure> failure) {
        // If the collector is gone by then, lock gives null and the failure goes nowhere. The cast
        // is needed because the weak pointer is of the base type.
        if (auto me = std::static_pointer_cast<CTransUITaskManager>(self.lock()))
          me->m_listenerHelper.Notify(&ITransUITaskListener::TransOpenFailed, failure);
      });
      break;
    }
    case TransUIAction_StartAll:
      // Failed tasks are included, so start-all retries them as well, after the active ones.
      all = collect({&m_active, &m_error});
      if (!all->empty()) RequestList(TransUIAction_Start, all);
      break;
    case TransUIAction_PauseAll:
      // Only active tasks can be paused; failed ones are left out.
      all = collect({&m_active});
      if (!all->empty()) RequestList(TransUIAction_Pause, all);
      break;
    case TransUIAction_DeleteAll:
      all = collect({&m_active, &m_error, &m_completed});
      // With nothing listed no command is sent, so no deletion report follows from this request
      // either.
      if (!all->empty()) RequestList(TransUIAction_Delete, all);
      break;
    case TransUIAction_SetFilter:
      // Changing the filter ends the folder display. Reports of its files still update its record,
      // but nothing about them is sent until the folder is shown again.
      m_displayedFolder.reset();
      m_filter = request.filter;
      PublishItemList();
      break;
    case TransUIAction_ShowSubTasks:
      ShowSubTasks(request.task);
      break;
    case TransUIAction_LoadFailedSubTasks:
      LoadFailedSubTasks(request.task);
      break;
    case TransUIAction_ResumeSubTask:
      ResumeFailedSubTask(request.task);
      break;
    default:
      break;
  }
}
