/*
 * Turns lists of transfer task contexts into handlers, keeps the handlers in one queue for uploads
 * and one for downloads, and hands their workers to the scheduler of that direction. A request
 * goes first into a pending list. An event then makes Run take it in through ProcessTaskList,
 * which creates, queues and stores the tasks and wakes the scheduler. The scheduler pulls work
 * with GetNextTask and reports back through OnTaskStart, then OnTaskEnd, or through OnTaskRefused.
 * Failed, paused and started tasks are tracked in separate sets, each under its own lock. Start
 * must have made the schedulers before work can flow; StopSchedulers empties the queues, and
 * Cleanup clears the other bookkeeping.
 */
#include "transfer/trans_task_manager.h"

#include <cstdio>

#include "core/action_counter.h"
#include "core/counters.h"
#include "core/log.h"
#include "core/strutil.h"
#include "core/task_runner.h"
#include "core/timeutil.h"
#include "core/xmlconfig.h"
#include "folders/trans_report.h"
#include "net/error.h"
#include "transfer/db/task_db_manager.h"
#include "transfer/db_write_actions.h"
#include "transfer/trans_factory.h"
#include "transfer/trans_file_download.h"
#include "transfer/trans_folder_download.h"
#include "transfer/trans_url_download.h"
#include "transfer/trans_file_upload.h"
#include "transfer/trans_folder_upload.h"
#include "transfer/trans_hash_task.h"

namespace {

// Longest wait, in milliseconds, that StopSchedulers allows for each scheduler to join, so
// stopping both directions can take about twice this.
constexpr uint32_t kSchedulerJoinMs = 3000;

// Clamps to 1..kMaxTransThreadNum: 0 becomes 1, so a start leaves each direction able to run at
// least one task. SetThreadNum does not clamp but ignores such values.
uint32_t BoundThreadNum(uint32_t n) {
  if (n < 1) return 1;
  return n > kMaxTransThreadNum ? kMaxTransThreadNum : n;
}

// The factory used until SetHandlerFactory replaces it. The task type and the folder flag must
// agree for plain files and folder downloads: a TRANS_TASK_FILE_UPLOAD context marked as a folder
// task matches no case and gives null, as does a null context. Callers treat null as a task that
// is not queued.
std::shared_ptr<CTransTaskHandler> DefaultHandler(const std::shared_ptr<TransTaskContext>& context) {
  if (context && context->GetTaskType() == TRANS_TASK_FILE_UPLOAD && !context->IsFolderTask())
    return std::make_shared<CTransFileUploadHandler>(context);
  if (context && context->GetTaskType() == TRANS_TASK_FILE_DOWNLOAD && !context->IsFolderTask())
    return std::make_shared<CTransFileDownloadHandler>(context);
  if (context && context->GetTaskType() == TRANS_TASK_URL_DOWNLOAD)
    return std::make_shared<CTransURLDownloadHandler>(context);
  if (context && context->GetTaskType() == TRANS_TASK_FOLDER_UPLOAD) return CTransFolderUploadHandler::New(context);
  if (context && context->GetTaskType() == TRANS_TASK_FOLDER_DOWNLOAD && context->IsFolderTask())
    return CTransFolderDownloadHandler::New(context);
  return nullptr;
}

// Gives null when the observer is null or is not one of this manager's handlers, so the scheduler
// callbacks must test the result before using it.
std::shared_ptr<CTransTaskHandler> AsHandler(const std::shared_ptr<TransTaskExecuteObserver>& observer) {
  return std::dynamic_pointer_cast<CTransTaskHandler>(observer);
}

// Pads month, day and time to two digits, so 7 March 2024, 9:05:02 becomes "2024-03-07 09:05:02".
// The fields are 16 bits wide, at most five digits each, which always fits the buffer.
std::string BeginTimeText(const SYSTEMTIME& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  return text;
}

// Seconds of a calendar time counted from a fixed day, for differences
// between two local times (no time-zone look-up, which is not thread-safe).
int64_t SecondsOf(const SYSTEMTIME& t) {
  // Days from civil (proleptic Gregorian).
  const int64_t y = static_cast<int64_t>(t.wYear) - (t.wMonth <= 2 ? 1 : 0);
  // Division in C++ rounds towards zero, so negative years are shifted by 399 to round down. An
  // all-zero time gives y = -1, era = -1 and yoe = 399, which keeps yoe within 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t m = t.wMonth;
  // Days are counted from 1 March, which puts the leap day at the very end of the counted year.
  // March 1 gives (0 + 2) / 5 + 1 - 1 = 0; January 1 gives (153 * 10 + 2) / 5 = 306, still in the
  // year that began the March before.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + t.wDay - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era in the Gregorian calendar has exactly 146097 days.
  const int64_t days = era * 146097 + doe;
  // Only differences between two results are meaningful here: 23:59:50 and 00:00:10 on the next
  // day differ by 20, across month and year ends too.
  return days * 86400 + t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
}

}  // namespace

// The manager has to live in a shared_ptr, because Start calls shared_from_this to pass itself to
// the schedulers as their task source.
std::shared_ptr<CTransTaskManager> CTransTaskManager::New() {
  std::shared_ptr<CTransTaskManager> manager(new CTransTaskManager());
  manager->SetRunnerPool(GetTaskRunnerPoolTable().GetPool(kRunnerSlot));
  return manager;
}

CTransTaskManager::CTransTaskManager() : m_factory(DefaultHandler) {
  // Starts at 0 so that the value is defined even if the call below stores nothing.
  int batch = 0;
  GetXmlConfigInt(batch, L"foldertask_cache_num", L"transfercfg.xml");
  m_batchSize = batch;
}

CTransTaskManager::~CTransTaskManager() = default;

// Takes effect for the next intake: ProcessTaskList and AddRestoredTasks copy the factory once at
// their beginning and use that copy for the whole list. With an empty factory no handlers are
// made.
void CTransTaskManager::SetHandlerFactory(HandlerFactory factory) {
  std::lock_guard<std::recursive_mutex> lock(m_factoryLock);
  m_factory = std::move(factory);
}

bool CTransTaskManager::IsManagerStopped() {
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  return m_stopped;
}

// ---- life ----

std::error_code CTransTaskManager::Start(uint32_t uploadThreads, uint32_t downloadThreads) {
  // Both limits are clamped before they are stored, so GetNextTask and the schedulers work with
  // the same numbers.
  uploadThreads = BoundThreadNum(uploadThreads);
  downloadThreads = BoundThreadNum(downloadThreads);
  {
    std::lock_guard<std::recursive_mutex> lock(m_threadLock);
    m_uploadThreads = uploadThreads;
    m_downloadThreads = downloadThreads;
  }
  // The schedulers ask this object for work, so they get it as a shared pointer rather than a
  // plain one.
  auto self = std::dynamic_pointer_cast<CTransTaskManager>(shared_from_this());
  for (bool upload : {true, false}) {
    Direction& direction = DirectionOf(upload);
    std::lock_guard<std::recursive_mutex> lock(direction.queueLock);
    // A second start keeps the running schedulers and sets their limits.
    if (!direction.scheduler) {
      direction.scheduler = std::make_shared<CTransScheduler>();
      direction.scheduler->SetTaskSource(self);
    }
    direction.scheduler->Start(upload ? uploadThreads : downloadThreads);
  }
  {
    // Cleared only once both schedulers exist, as ProcessTaskList takes in nothing while the flag
    // is set.
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    m_stopped = false;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_failedLock);
    m_hasFailed = false;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_pausedLock);
    m_hasPaused = false;
  }
  std::lock_guard<std::recursive_mutex> lock(m_checkerLock);
  // Created once and kept by a second start. The listener is added before the check starts, so
  // that its first result is not missed; Cleanup must remove it again because a plain pointer to
  // this object is registered.
  if (!m_checker) {
    m_checker = CTransInternetCheck::New();
    m_checker->AddListener(this);
    m_checker->Start();
  }
  return {};
}

// The flag is cleared before the event goes out, since Run treats any event as a stop while the
// manager is marked as stopped. Run has no work of its own for the start event.
void CTransTaskManager::StartReactor() {
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  m_stopped = false;
  PostEvent(kTransStartEvent, 0);
}

// Works in three steps for each direction: copy the scheduler pointer under the queue lock, stop
// and join it without the lock, then take the lock again to empty the queue and drop the
// scheduler. A later Start then builds new ones.
void CTransTaskManager::StopSchedulers() {
  for (bool upload : {true, false}) {
    Direction& direction = DirectionOf(upload);
    std::shared_ptr<CTransScheduler> scheduler;
    {
      std::lock_guard<std::recursive_mutex> lock(direction.queueLock);
      scheduler = direction.scheduler;
    }
    // Not under the queue lock: the end of each stopped run takes it (the
    // counts, the queue) before its row is written.
    if (scheduler) {
      scheduler->Stop();
      // The wait is bounded, so a run that is slow to end does not block the caller for longer
      // than kSchedulerJoinMs.
      scheduler->Join(kSchedulerJoinMs);
    }
    std::lock_guard<std::recursive_mutex> lock(direction.queueLock);
    // Each handler forgets its place, so none keeps a position in a queue
    // that no longer holds it.
    TransHandlerQueue handlers = direction.queue;
    // Walks a copy of the list, because RemoveFromQueue works on direction.queue itself and would
    // otherwise change the list under the loop.
    for (const auto& handler : handlers)
      if (handler) handler->RemoveFromQueue(direction.queue);
    direction.queue.clear();
    // From here on GetNextTask finds no scheduler to match, so a late call from the old one gets
    // no work.
    direction.scheduler.reset();
  }
}

// Only marks the stop and posts the event; the clearing itself happens in Run, which calls
// Cleanup. The schedulers are not touched here but in StopSchedulers.
void CTransTaskManager::Stop() {
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  m_stopped = true;
  PostEvent(kTransStopEvent, 0);
}

// One pass over the posted events. A stop wins over everything else: if the stop bit is set, or
// the flag was set by then, pending requests are dropped by Cleanup rather than taken in, even
// when upload or download bits arrive in the same pass.
std::error_code CTransTaskManager::Run(uint64_t events) {
  const uint32_t low = LowEvents(events);
  if ((low & kTransStopEvent) || IsManagerStopped()) {
    Cleanup();
    return TransStoppedResult();
  }
  for (bool upload : {true, false}) {
    if (!(low & (upload ? kUploadEvent : kDownloadEvent))) continue;
    Direction& direction = DirectionOf(upload);
    std::list<std::shared_ptr<TransTaskContextList>> requests;
    // Held until the tasks are queued, so that IsLocalPathQueued never looks
    // between the two places.
    std::lock_guard<std::recursive_mutex> lock(direction.pendingLock);
    // The swap takes over all requests that have gathered, so several adds can be served by one
    // pass. A later pass for the same event then finds an empty list and only wakes the scheduler.
    requests.swap(direction.pending);
    ProcessTaskList(upload, std::move(requests));
  }
  return {};
}

// Clears what Start and the requests have built up, except the queues and schedulers, which belong
// to StopSchedulers. The locks are taken one after another and never nested, so the order cannot
// clash with other callers.
void CTransTaskManager::Cleanup() {
  std::shared_ptr<CTransInternetCheck> checker;
  {
    std::lock_guard<std::recursive_mutex> lock(m_checkerLock);
    // Swapping under the lock and stopping outside it keeps m_checkerLock free while the check is
    // shut down, and a second Cleanup finds nothing to stop.
    checker.swap(m_checker);
  }
  if (checker) {
    checker->RemoveListener(this);
    checker->PostStop();
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_idLock);
    m_knownIDs.clear();
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_handlerLock);
    m_handlers.clear();
  }
  for (bool upload : {true, false}) {
    Direction& direction = DirectionOf(upload);
    std::list<std::shared_ptr<TransTaskContextList>> dropped;
    {
      std::lock_guard<std::recursive_mutex> lock(direction.pendingLock);
      dropped.swap(direction.pending);
    }
    // The pending user actions of requests never taken in end here.
    for (const auto& request : dropped)
      for (const auto& context : *request)
        if (context) CActionTaskRegistry::Get().ReleaseActionTask(upload ? kUploadActionKey : kDownloadActionKey);
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_failedLock);
    m_failed.clear();
    m_hasFailed = false;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_pausedLock);
    m_paused.clear();
    m_hasPaused = false;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_startedLock);
    m_started.clear();
  }
  // Reset to connected so that a loss seen before the stop does not hold up the next start:
  // GetNextTask and StartTasks do nothing while this is false.
  m_networkUp = true;
}

// ---- requests ----

std::error_code CTransTaskManager::AddUploadTasks(std::shared_ptr<TransTaskContextList> tasks, uint32_t) {
  // A null or empty list is refused before listeners hear of it or an event is posted.
  if (!tasks || tasks->empty()) return std::error_code(-1, std::generic_category());
  // Listeners are told first. Once the request is in the pending list, Run may take it in on
  // another thread and send further notices about the same tasks.
  m_listenerHelper.Notify(&TransProgressVisitor::OnTasksCreated, tasks);
  {
    std::lock_guard<std::recursive_mutex> lock(m_upload.pendingLock);
    m_upload.pending.push_back(tasks);
  }
  // Posted only after the push, so the pass that answers the event finds the request in the list.
  PostEvent(kUploadEvent, 0);
  return {};
}

// Same steps in the same order as AddUploadTasks, on the download list and with the download
// event.
std::error_code CTransTaskManager::AddDownloadTasks(std::shared_ptr<TransTaskContextList> tasks, uint32_t) {
  if (!tasks || tasks->empty()) return std::error_code(-1, std::generic_category());
  m_listenerHelper.Notify(&TransProgressVisitor::OnTasksCreated, tasks);
  {
    std::lock_guard<std::recursive_mutex> lock(m_download.pendingLock);
    m_download.pending.push_back(tasks);
  }
  PostEvent(kDownloadEvent, 0);
  return {};
}

// Builds prefix, key, task name and UTC time into one id. The key is the parent folder's id for
// the prefix "up_" and the file's id for anything else.
std::string CTransTaskManager::MakeTaskID(const std::string& prefix, const TransTaskContext& context) {
  const std::string key = prefix == "up_" ? context.GetParentFolderID() : context.GetDownloadFileID();
  const std::string base =
      prefix + key + "_" + context.GetTaskName() + "_" + WideToUtf8(SystemTimeToString(UtcSystemTime()));
  // Held from the look-up to the insert, so two threads cannot both find the same id free and take
  // it.
  std::lock_guard<std::recursive_mutex> lock(m_idLock);
  // Tasks of one request made within one millisecond would share an id.
  std::string id = base;
  // Tries suffixes until one is free: if the base id is known the next task gets base_1, and the
  // one after that base_2.
  for (int n = 1; m_knownIDs.count(id) != 0; ++n) id = base + "_" + std::to_string(n);
  m_knownIDs.insert(id);
  return id;
}

// The caller must hold direction.queueLock. m_handlerLock is taken inside it, so code that already
// holds the handler lock must not go on to take a queue lock.
void CTransTaskManager::QueueAppend(Direction& direction, const std::shared_ptr<CTransTaskHandler>& handler) {
  direction.queue.push_back(handler);
  // The handler keeps its own list position, so it can be taken out later without a search. List
  // iterators stay valid while other entries come and go.
  handler->SetQueuePosition(std::prev(direction.queue.end()));
  if (std::shared_ptr<TransTaskContext> context = handler->GetContext()) {
    std::lock_guard<std::recursive_mutex> lock(m_handlerLock);
    // This map is what FindHandler reads: pause, start, delete and finish requests arrive with a
    // context and need its handler.
    m_handlers[context] = handler;
  }
}

// Called by Run with the pending lock held. For each context it settles the id, makes a handler
// and queues it, and collects one database action; the writes and the wake-up follow once for the
// whole list.
void CTransTaskManager::ProcessTaskList(bool upload, std::list<std::shared_ptr<TransTaskContextList>> requests) {
  Direction& direction = DirectionOf(upload);
  HandlerFactory factory;
  {
    std::lock_guard<std::recursive_mutex> lock(m_factoryLock);
    factory = m_factory;
  }
  DBActionList actions;
  TransTaskContextList failed;
  const int32_t counterKey = upload ? kUploadActionKey : kDownloadActionKey;
  for (const auto& request : requests) {
    for (const std::shared_ptr<TransTaskContext>& context : *request) {
      if (!context) continue;
      // Checked again for each task, so a stop during a long list takes effect at the next task
      // rather than after the last.
      if (IsManagerStopped()) {
        // Not taken in, but no longer pending either.
        CActionTaskRegistry::Get().ReleaseActionTask(counterKey);
        continue;
      }
      std::string id = context->GetTaskID();
      if (id.empty()) {
        id = MakeTaskID(upload ? "up_" : "dn_", *context);
        context->SetTaskID(id);
      }
      {
        // Needed for contexts that came with an id of their own. For an id from MakeTaskID the
        // insert changes nothing, as it is already in the set.
        std::lock_guard<std::recursive_mutex> lock(m_idLock);
        m_knownIDs.insert(id);
      }
      context->SetCreateTime(LocalSystemTime());
      std::shared_ptr<CTransTaskHandler> handler = factory ? factory(context) : nullptr;
      if (handler) {
        {
          // Held only for the append, so the scheduler can pick tasks already queued while the
          // rest of a long list is still being handled.
          std::lock_guard<std::recursive_mutex> lock(direction.queueLock);
          QueueAppend(direction, handler);
        }
        handler->SetBatchSize(m_batchSize);
        // Tested after the handler is queued and mapped, so the failed upload can still be found
        // by StartTasks and tried again. It gets no create action.
        if (upload && FailUploadWithoutDatabase(context)) {
          failed.push_back(context);
        } else if (context->IsFolderTask()) {
          // Folder handlers are started on intake, while plain files wait until the scheduler
          // picks them.
          handler->StartHandler();
          actions.push_back(std::make_shared<CFolderCreateDBAction>(context));
        } else if (upload) {
          actions.push_back(std::make_shared<CFileUploadCreateDBAction>(context));
        } else if (context->GetTaskType() != TRANS_TASK_URL_DOWNLOAD) {
          actions.push_back(std::make_shared<CFileDownlaodCreateDBAction>(context));
        }
      }
      // Reached whether or not a handler was made, so each non-null context gives up its pending
      // user action exactly once.
      CActionTaskRegistry::Get().ReleaseActionTask(counterKey);
    }
  }
  if (!actions.empty()) {
    // Handed over as one batch rather than one call for each task. Without a write queue the tasks
    // still run.
    if (std::shared_ptr<TransDBActionMan> queue = TransWriteQueue()) queue->AddActions(actions);
  }
  AnnounceFailed(failed);
  std::lock_guard<std::recursive_mutex> lock(direction.queueLock);
  // One wake-up is enough for the whole list: GetNextTask wakes the scheduler again while there
  // are free slots.
  if (direction.scheduler) direction.scheduler->Notify();
}

// Returns true only for an upload whose task database cannot be used, and then has already put the
// context in the failed state. Downloads always get false and carry on.
bool CTransTaskManager::FailUploadWithoutDatabase(const std::shared_ptr<TransTaskContext>& context) {
  CTaskDBManager& db = CTaskDBManager::GetInstance();
  if (!context || !context->IsUploadTask() || !db.IsUnusable()) return false;
  LogError(L"CTransTaskManager upload of %ls failed: the task database %ls is not open\n",
           context->GetLocalPath().c_str(), db.GetDbPath().c_str());
  // The error code is set before the state, so that code which sees the failed state also finds
  // the reason.
  context->SetErrorCode(ND_ERR_DB_EXCEPTION);
  context->SetState(TRANS_STATUS_FAILED);
  return true;
}

// Puts uploads refused by FailUploadWithoutDatabase through the same two steps as a failed run in
// OnTaskEnd: into the failed set, then the OnTaskRemoved notice.
void CTransTaskManager::AnnounceFailed(const TransTaskContextList& failed) {
  for (const std::shared_ptr<TransTaskContext>& context : failed) {
    MarkFailed(context);
    m_listenerHelper.Notify(&TransProgressVisitor::OnTaskRemoved, context);
  }
}

// Takes in rows read back from storage. With five new file rows in one direction, in the states
// complete, failed, paused, running and removed, the queue gets three handlers, the handler map
// four, the failed and paused sets one each, and the removed row only a delete action.
void CTransTaskManager::AddRestoredTasks(std::shared_ptr<TransTaskContextList> tasks) {
  if (!tasks || tasks->empty()) return;
  std::shared_ptr<CTransHashTask> hashTask = CTransFactory::GetInstance()->GetHashTask();
  HandlerFactory factory;
  {
    std::lock_guard<std::recursive_mutex> lock(m_factoryLock);
    factory = m_factory;
  }
  bool wakeUpload = false, wakeDownload = false;
  // A row read back while its task is already here (an upload added as the
  // stored rows were being read) is that same task: the listeners hear of it
  // once, or it would be shown and counted twice.
  auto reported = std::make_shared<TransTaskContextList>();
  for (const std::shared_ptr<TransTaskContext>& context : *tasks) {
    if (context) {
      const std::string id = context->GetTaskID();
      std::lock_guard<std::recursive_mutex> lock(m_idLock);
      if (!id.empty() && m_knownIDs.count(id) != 0) continue;
    }
    reported->push_back(context);
    if (!context) continue;
    const int32_t state = context->GetState();
    if (state == TRANS_STATUS_REMOVED) {
      // A task left in the removed state still has a row; it is deleted now and gets no handler.
      if (std::shared_ptr<TransDBActionMan> queue = TransWriteQueue())
        queue->AddAction(std::make_shared<CMasterDeleteDBAction>(context));
      continue;
    }
    const std::string id = context->GetTaskID();
    {
      std::lock_guard<std::recursive_mutex> lock(m_idLock);
      // This insert claims the id and can still fail if another thread added the same one since
      // the check above. A row without an id is reported to listeners but gets no handler.
      if (id.empty() || !m_knownIDs.insert(id).second) continue;
    }
    std::shared_ptr<CTransTaskHandler> handler = factory ? factory(context) : nullptr;
    // Only plain file uploads without a stored hash need this, whatever their state.
    if (handler && hashTask && context->GetTaskType() == TRANS_TASK_FILE_UPLOAD && !context->IsFolderTask() &&
        context->GetFileHash().empty())
      hashTask->AddHashTask(context, nullptr);
    if (state == TRANS_STATUS_COMPLETE) {
      if (handler) {
        std::lock_guard<std::recursive_mutex> lock(m_handlerLock);
        // Kept in the map but not in the queue, so DeleteTasks can still find the handler of a
        // finished task.
        m_handlers[context] = handler;
      }
      continue;
    }
    if (state == TRANS_STATUS_FAILED) {
      std::lock_guard<std::recursive_mutex> lock(m_failedLock);
      m_failed[context] = true;
    } else if (state == TRANS_STATUS_PAUSED) {
      std::lock_guard<std::recursive_mutex> lock(m_pausedLock);
      m_paused[context] = true;
    } else {
      // Other states, such as running, describe a run that no longer exists, so the task goes back
      // to waiting.
      context->SetState(TRANS_STATUS_WAITING);
    }
    // Failed and paused tasks are queued as well and keep their place, so that StartTasks only has
    // to resume the handler.
    if (handler) {
      handler->SetBatchSize(m_batchSize);
      Direction& direction = DirectionOf(context);
      {
        std::lock_guard<std::recursive_mutex> lock(direction.queueLock);
        QueueAppend(direction, handler);
      }
      if (context->IsFolderTask()) handler->StartHandler();
      (context->IsUploadTask() ? wakeUpload : wakeDownload) = true;
    }
  }
  // Both counts go out before the list itself, and after the loop so that listeners get one total
  // rather than one for each row.
  RecomputeFailedCount();
  RecomputePausedCount();
  if (!reported->empty()) m_listenerHelper.Notify(&TransProgressVisitor::OnTaskListInit, reported);
  for (bool upload : {true, false}) {
    if (!(upload ? wakeUpload : wakeDownload)) continue;
    Direction& direction = DirectionOf(upload);
    std::lock_guard<std::recursive_mutex> lock(direction.queueLock);
    if (direction.scheduler) direction.scheduler->Notify();
  }
}

// Works in two passes: first all states and the paused count change and listeners hear of it, then
// the handlers are told to stop. The display therefore need not wait for running transfers to end.
std::error_code CTransTaskManager::PauseTasks(std::shared_ptr<TransTaskContextList> tasks, uint32_t) {
  if (!tasks) return {};
  for (const auto& context : *tasks) {
    if (!context) continue;
    const int32_t state = context->GetState();
    if (state == TRANS_STATUS_COMPLETE || state == TRANS_STATUS_FAILED) continue;
    context->SetState(TRANS_STATUS_PAUSED);
    std::lock_guard<std::recursive_mutex> lock(m_pausedLock);
    m_paused[context] = true;
  }
  RecomputePausedCount();
  m_listenerHelper.Notify(&TransProgressVisitor::OnTasksPauseChanged, tasks);
  for (const auto& context : *tasks) {
    std::shared_ptr<CTransTaskHandler> handler = FindHandler(context);
    if (!handler) continue;
    // Taken out so that a return of the network does not restart what the user paused:
    // OnNetStateChanged walks only the started set.
    EraseStarted(handler);
    // Read again, because a run may have completed or failed since the first pass, and such a task
    // must not be paused.
    const int32_t state = context->GetState();
    if (state != TRANS_STATUS_COMPLETE && state != TRANS_STATUS_FAILED) handler->Pause();
  }
  return {};
}

// Does nothing while the network is down. Whole tasks are resumed through their own handler, a
// single file of a folder through the handler of the folder.
std::error_code CTransTaskManager::StartTasks(std::shared_ptr<TransTaskContextList> tasks, uint32_t) {
  if (!m_networkUp || !tasks) return {};
  TransTaskContextList failed;
  for (const auto& context : *tasks) {
    if (!context) continue;
    std::shared_ptr<TransTaskContext> parent = context->GetParentTask();
    // The failed and paused entries cleared here belong to the top-level task, so restarting one
    // file clears its folder's entry.
    const std::shared_ptr<TransTaskContext>& owner = parent ? parent : context;
    {
      std::lock_guard<std::recursive_mutex> lock(m_failedLock);
      m_failed.erase(owner);
    }
    {
      std::lock_guard<std::recursive_mutex> lock(m_pausedLock);
      m_paused.erase(owner);
    }
    if (!parent) {
      std::shared_ptr<CTransTaskHandler> handler = FindHandler(context);
      // The database is checked again on each restart. The task was just taken out of the failed
      // set, and AnnounceFailed below puts it back, so the count ends where it began.
      if (handler && FailUploadWithoutDatabase(context)) {
        failed.push_back(context);
      } else if (handler) {
        handler->Resume();
      }
    } else {
      // One file of a folder is put back by its folder's handler.
      if (std::shared_ptr<CTransTaskHandler> handler = FindHandler(parent)) handler->RestartFile(context);
      RecomputeFailedCount();
      m_listenerHelper.Notify(&TransProgressVisitor::OnTaskStateChanged, parent);
      m_listenerHelper.Notify(&TransProgressVisitor::OnTaskStateChanged, context);
      WakeScheduler(parent);
    }
  }
  RecomputeFailedCount();
  RecomputePausedCount();
  m_listenerHelper.Notify(&TransProgressVisitor::OnTasksPauseChanged, tasks);
  AnnounceFailed(failed);
  // The list may mix uploads and downloads, so both schedulers are woken, once for the whole list.
  WakeBoth();
  return {};
}

std::error_code CTransTaskManager::DeleteTasks(std::shared_ptr<TransTaskContextList> tasks, uint32_t) {
  if (!tasks) return {};
  for (const auto& context : *tasks) {
    // A finished task keeps its complete state; its handler is still removed by the second loop.
    if (!context || context->GetState() == TRANS_STATUS_COMPLETE) continue;
    context->SetState(TRANS_STATUS_REMOVED);
    std::lock_guard<std::recursive_mutex> lock(m_pausedLock);
    m_paused.erase(context);
  }
  RecomputePausedCount();
  // Sent before the handlers are deleted, while the contexts already carry the removed state.
  m_listenerHelper.Notify(&TransProgressVisitor::OnTasksDeleted, tasks);
  for (const auto& context : *tasks) {
    if (!context) continue;
    {
      std::lock_guard<std::recursive_mutex> lock(m_failedLock);
      m_failed.erase(context);
    }
    std::shared_ptr<CTransTaskHandler> handler;
    {
      std::lock_guard<std::recursive_mutex> lock(m_handlerLock);
      auto it = m_handlers.find(context);
      if (it != m_handlers.end()) {
        handler = it->second;
        // Out of the map before the handler is deleted, so a late NotifyTaskFinished finds no
        // handler and returns. The local pointer keeps the object alive until the end of this
        // step.
        m_handlers.erase(it);
      }
    }
    if (!handler) continue;
    EraseStarted(handler);
    // Finished tasks left the queue when they completed, or were never put in it when restored.
    if (handler->GetState() != TRANS_STATUS_COMPLETE) RemoveFromQueue(handler);
    handler->Delete();
  }
  RecomputeFailedCount();
  return {};
}

// A value out of range leaves that direction as it is, so passing 0 for uploads changes only the
// download limit. Before Start or after StopSchedulers there is no scheduler and the new value is
// not stored.
void CTransTaskManager::SetThreadNum(uint32_t uploadThreads, uint32_t downloadThreads) {
  for (bool upload : {true, false}) {
    const uint32_t n = upload ? uploadThreads : downloadThreads;
    if (n < 1 || n > kMaxTransThreadNum) continue;
    Direction& direction = DirectionOf(upload);
    std::shared_ptr<CTransScheduler> scheduler;
    {
      std::lock_guard<std::recursive_mutex> lock(direction.queueLock);
      scheduler = direction.scheduler;
    }
    if (!scheduler) continue;
    bool changed = false;
    {
      std::lock_guard<std::recursive_mutex> lock(m_threadLock);
      uint32_t& current = upload ? m_uploadThreads : m_downloadThreads;
      changed = current != n;
      current = n;
    }
    // Called with neither lock held, and only for a real change.
    if (changed) scheduler->SetMaxConcurrency(n);
  }
}

void CTransTaskManager::AddListener(TransProgressVisitor* listener) { m_listenerHelper.AddListener(listener); }

void CTransTaskManager::RemoveListener(TransProgressVisitor* listener) { m_listenerHelper.RemoveListener(listener); }

// Wakes only the direction the context belongs to, and does nothing when there is no scheduler.
void CTransTaskManager::WakeScheduler(std::shared_ptr<TransTaskContext> context) {
  if (!context) return;
  Direction& direction = DirectionOf(context);
  std::lock_guard<std::recursive_mutex> lock(direction.queueLock);
  if (direction.scheduler) direction.scheduler->Notify();
}

void CTransTaskManager::WakeBoth() {
  for (bool upload : {true, false}) {
    Direction& direction = DirectionOf(upload);
    std::lock_guard<std::recursive_mutex> lock(direction.queueLock);
    if (direction.scheduler) direction.scheduler->Notify();
  }
}

// Files inside a folder are reported as sub-tasks, all others as tasks of their own, so a listener
// never gets a folder's file as a top-level change.
void CTransTaskManager::NotifyTaskStateChanged(std::shared_ptr<TransTaskContext> context) {
  if (!context) return;
  if (context->GetParentTask())
    m_listenerHelper.Notify(&TransProgressVisitor::OnSubTaskStateChanged, context);
  else
    m_listenerHelper.Notify(&TransProgressVisitor::OnTaskStateChanged, context);
}

void CTransTaskManager::NotifySpeedChanged(std::shared_ptr<TransTaskContext> context) {
  m_listenerHelper.Notify(&TransProgressVisitor::OnSpeedChanged, context);
}

// Covers folder tasks in particular, whose final state OnTaskEnd leaves alone. The state is read
// from the handler; a context that was deleted meanwhile has none and is ignored.
void CTransTaskManager::NotifyTaskFinished(std::shared_ptr<TransTaskContext> context) {
  std::shared_ptr<CTransTaskHandler> handler = FindHandler(context);
  if (!handler) return;
  const int32_t state = handler->GetState();
  if (state == TRANS_STATUS_COMPLETE) {
    RemoveFromQueue(handler);
    m_listenerHelper.Notify(&TransProgressVisitor::OnTaskFinished, context);
  } else if (state == TRANS_STATUS_FAILED) {
    // The handler stays in the queue, unlike that of a completed task, so that StartTasks can
    // resume it in place.
    MarkFailed(handler->GetContext());
    m_listenerHelper.Notify(&TransProgressVisitor::OnTaskRemoved, handler->GetContext());
  }
  EraseStarted(handler);
}

void CTransTaskManager::NotifySubTaskFinished(std::shared_ptr<TransTaskContext> context) {
  if (context && context->GetParentTask()) m_listenerHelper.Notify(&TransProgressVisitor::OnSubTaskFinished, context);
}

// ---- the scheduler's source ----

std::shared_ptr<TransSchedulableTask> CTransTaskManager::PickFromQueue(
    Direction& direction, std::shared_ptr<TransTaskExecuteObserver>& observer) {
  // The caller must hold the queue lock. The first handler that is ready and also yields a worker
  // wins; those that are paused, running or otherwise not ready are passed over and keep their
  // order.
  for (auto it = direction.queue.begin(); it != direction.queue.end(); ++it) {
    std::shared_ptr<CTransTaskHandler> handler = *it;
    if (!handler || !handler->IsReadyToRun()) continue;
    std::shared_ptr<TransSchedulableTask> worker = handler->CreateTask();
    if (!worker) continue;
    // Handed-out handlers sit at the front: a retry is picked before the
    // tasks behind it.
    handler->RemoveFromQueue(direction.queue);
    // With A, B, C in the queue and only C ready, the result is C, A, B. The loop is left right
    // after this move, so the iterator of the removed entry is never advanced.
    direction.queue.push_front(handler);
    handler->SetQueuePosition(direction.queue.begin());
    observer = handler;
    return worker;
  }
  return nullptr;
}

// The scheduler calls this to get work; null means nothing to run now. Each worker handed out
// takes one slot in running, which OnTaskEnd or OnTaskRefused must give back exactly once, or the
// direction slowly loses capacity.
std::shared_ptr<TransSchedulableTask> CTransTaskManager::GetNextTask(
    const std::shared_ptr<TransTaskScheduler>& scheduler, std::shared_ptr<TransTaskExecuteObserver>& observer) {
  if (!m_networkUp || !scheduler) return nullptr;
  uint32_t uploadThreads = 0, downloadThreads = 0;
  {
    // The limits are copied before the queue lock is taken, so m_threadLock is never held together
    // with it here.
    std::lock_guard<std::recursive_mutex> lock(m_threadLock);
    uploadThreads = m_uploadThreads;
    downloadThreads = m_downloadThreads;
  }
  for (bool upload : {true, false}) {
    Direction& direction = DirectionOf(upload);
    std::lock_guard<std::recursive_mutex> queueLock(direction.queueLock);
    // The direction is found by comparing scheduler objects, so one that was dropped or replaced
    // matches neither side.
    if (!direction.scheduler || static_cast<TransTaskScheduler*>(direction.scheduler.get()) != scheduler.get())
      continue;
    const uint32_t limit = upload ? uploadThreads : downloadThreads;
    // Held from the limit test to the increment, so two calls at once cannot both take the last
    // slot. The order is queue lock, then count lock.
    std::lock_guard<std::recursive_mutex> countLock(direction.countLock);
    std::shared_ptr<TransSchedulableTask> worker;
    if (direction.running < limit) worker = PickFromQueue(direction, observer);
    if (worker) {
      ++direction.running;
      // Each hand-out wakes the scheduler for the next one. With a limit of 3, going from 1 to 2
      // running wakes it again, while going from 2 to 3 does not.
      if (!direction.queue.empty() && direction.running < limit) direction.scheduler->Notify();
    }
    return worker;
  }
  return nullptr;
}

// Copies both scheduler pointers, one lock at a time, and reads their counts unlocked. Nothing is
// published unless both exist. The figures come from the schedulers, not from the slots counted in
// running.
void CTransTaskManager::PublishRunningCounts() {
  std::shared_ptr<CTransScheduler> up, down;
  {
    std::lock_guard<std::recursive_mutex> lock(m_upload.queueLock);
    up = m_upload.scheduler;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_download.queueLock);
    down = m_download.scheduler;
  }
  if (!up || !down) return;
  CTaskCountManager counts;
  counts.SetTransUpTaskCount(static_cast<int>(up->GetRunningCount()));
  counts.SetTransDownTaskCount(static_cast<int>(down->GetRunningCount()));
}

void CTransTaskManager::OnTaskStart(const std::shared_ptr<TransTaskExecuteObserver>& observer,
                                    const std::shared_ptr<TransSchedulableTask>& task) {
  PublishRunningCounts();
  if (std::shared_ptr<CTransTaskHandler> handler = AsHandler(observer)) {
    std::lock_guard<std::recursive_mutex> lock(m_startedLock);
    // Remembered so that a network loss can pause the task and the return can set it back to
    // waiting.
    m_started[handler] = true;
  }
  if (task) {
    std::shared_ptr<TransTaskContext> context = task->GetTaskContext();
    m_listenerHelper.Notify(&TransProgressVisitor::OnTaskRunStart, context);
    if (context) context->SetStartTime(LocalSystemTime());
  }
}

// Gives the slot back, settles the outcome of the run, then writes the statistics and the stored
// row. Only plain files are settled here, except after a network loss, when a folder may be set to
// waiting too.
void CTransTaskManager::OnTaskEnd(const std::shared_ptr<TransTaskExecuteObserver>& observer,
                                  const std::shared_ptr<TransSchedulableTask>& task) {
  PublishRunningCounts();
  std::shared_ptr<CTransTaskHandler> handler = AsHandler(observer);
  std::shared_ptr<TransTaskContext> context = handler ? handler->GetContext() : nullptr;
  {
    Direction& direction = DirectionOf(context);
    std::lock_guard<std::recursive_mutex> lock(direction.countLock);
    // The count is unsigned, so the test keeps it from wrapping round to a huge value that would
    // block all further picks.
    if (direction.running > 0) --direction.running;
  }
  if (context) {
    if (context->GetState() != TRANS_STATUS_COMPLETE && !m_networkUp) {
      // Not a failure: the task waits for the network to come back.
      std::shared_ptr<TransTaskContext> parent = context->GetParentTask();
      // For a file inside a folder it is the folder that is shown as waiting, not the single file.
      const std::shared_ptr<TransTaskContext>& target = parent ? parent : context;
      if (target->GetState() != TRANS_STATUS_COMPLETE) target->SetState(TRANS_STATUS_WAIT_NETWORK);
      NotifyTaskStateChanged(target);
    } else if (!handler->IsFolderTask()) {
      const int32_t state = handler->GetState();
      if (state == TRANS_STATUS_COMPLETE) {
        SendTransferReport(task, true);
        // Out of the queue before listeners hear of it, so a listener that asks for the queue no
        // longer finds the task.
        RemoveFromQueue(handler);
        m_listenerHelper.Notify(&TransProgressVisitor::OnTaskFinished, context);
        EraseStarted(handler);
      } else if (state == TRANS_STATUS_FAILED) {
        SendTransferReport(task, false);
        MarkFailed(context);
        m_listenerHelper.Notify(&TransProgressVisitor::OnTaskRemoved, context);
        EraseStarted(handler);
      } else {
        // Neither complete nor failed, for example paused: the task stays in the queue and
        // listeners only hear of the new state.
        NotifyTaskStateChanged(context);
      }
    }
  }
  if (task) m_listenerHelper.Notify(&TransProgressVisitor::OnTaskRunEnd, task->GetTaskContext());
  WriteStatistics(task);
  // Comes last so that the row gets the state settled above, including waiting for the network.
  // The handler needs no test of its own, since the context came from it.
  if (context && !handler->IsFolderTask()) {
    if (std::shared_ptr<TransDBActionMan> queue = TransWriteQueue())
      queue->AddAction(std::make_shared<CFileUPdateDBAction>(context));
  }
}

// Undoes GetNextTask for a worker the scheduler did not accept: the slot is freed and the handler
// lets go of the worker. No run took place, so listeners get no notice and no report is written.
void CTransTaskManager::OnTaskRefused(const std::shared_ptr<TransTaskExecuteObserver>& observer,
                                      const std::shared_ptr<TransSchedulableTask>& task) {
  std::shared_ptr<CTransTaskHandler> handler = AsHandler(observer);
  std::shared_ptr<TransTaskContext> context = handler ? handler->GetContext() : nullptr;
  {
    Direction& direction = DirectionOf(context);
    std::lock_guard<std::recursive_mutex> lock(direction.countLock);
    if (direction.running > 0) --direction.running;
  }
  if (handler) handler->ReleaseWorker(task);
}

// Finds the queue from the handler's context and lets the handler remove itself by its stored
// position. Takes the queue lock itself.
void CTransTaskManager::RemoveFromQueue(const std::shared_ptr<CTransTaskHandler>& handler) {
  Direction& direction = DirectionOf(handler->GetContext());
  std::lock_guard<std::recursive_mutex> lock(direction.queueLock);
  handler->RemoveFromQueue(direction.queue);
}

void CTransTaskManager::EraseStarted(const std::shared_ptr<CTransTaskHandler>& handler) {
  std::lock_guard<std::recursive_mutex> lock(m_startedLock);
  m_started.erase(handler);
}

// The set is keyed by context, so marking the same task twice still counts it once.
void CTransTaskManager::MarkFailed(const std::shared_ptr<TransTaskContext>& context) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_failedLock);
    m_failed[context] = true;
  }
  RecomputeFailedCount();
}

// The size is taken under the lock but sent after it is released, so listeners run without
// m_failedLock held. They are told even if the number did not change.
void CTransTaskManager::RecomputeFailedCount() {
  int32_t size = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_failedLock);
    size = static_cast<int32_t>(m_failed.size());
    m_hasFailed = size != 0;
  }
  m_listenerHelper.Notify(&TransProgressVisitor::OnTaskCountChanged, std::make_shared<int32_t>(size));
}

// Works like RecomputeFailedCount, for the paused set and with its own notice.
void CTransTaskManager::RecomputePausedCount() {
  int32_t size = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_pausedLock);
    size = static_cast<int32_t>(m_paused.size());
    m_hasPaused = size != 0;
  }
  m_listenerHelper.Notify(&TransProgressVisitor::OnPauseStateChanged, std::make_shared<int32_t>(size));
}

void CTransTaskManager::SendTransferReport(const std::shared_ptr<TransSchedulableTask>& worker, bool success) {
  std::shared_ptr<TransTaskContext> context = worker ? worker->GetTaskContext() : nullptr;
  // Folders are left out; only single files are reported.
  if (!context || context->IsFolderTask()) return;
  const bool upload = context->IsUploadTask();
  auto report = std::make_shared<FileTransferReportStruct>();
  report->actionKey = upload ? "uploadFile" : "downloadFile";
  report->actionTime = ReportActionTime();
  report->fileId = upload ? context->GetUploadFileID() : context->GetDownloadFileID();
  // A single character that depends only on whether the context has a share folder id.
  report->type.assign(1, context->GetShareFolderID().empty() ? '1' : '2');
  report->networkAccessMode = "LAN";
  report->opType = "1";
  report->fileSize = std::to_string(context->GetContentLength());
  report->result = success ? "1" : "0";
  CFileTransferReportManager::Get().AddUserAction(report);
}

// Writes one row for a run that completed or failed. Runs that ended paused or waiting leave none,
// so a transfer done in several parts is recorded only at its end.
void CTransTaskManager::WriteStatistics(const std::shared_ptr<TransSchedulableTask>& worker) {
  std::shared_ptr<TransTaskContext> context = worker ? worker->GetTaskContext() : nullptr;
  if (!context) return;
  const int32_t state = context->GetState();
  if (state != TRANS_STATUS_COMPLETE && state != TRANS_STATUS_FAILED) return;
  const bool upload = context->IsUploadTask();
  SYSTEMTIME started, completed;
  context->GetStartTime(started);
  context->GetCompleteTime(completed);
  // A task that ended without a completion time ended now.
  if (completed.wYear == 0) completed = LocalSystemTime();
  int64_t span = SecondsOf(completed) - SecondsOf(started);
  // Both are local times, so a clock set back during the transfer could give a negative span.
  if (span < 0) span = 0;
  // Counts only the bytes of this run: 1000 completed after a start at offset 400 gives 600.
  const int64_t moved = context->GetCompletedBytes() - context->GetStartOffset();
  auto row = std::make_shared<CFileTransferReportData>();
  row->SetBeginTime(BeginTimeText(started));
  row->SetFileId(upload ? context->GetUploadFileID() : context->GetDownloadFileID());
  row->SetTransferMode(upload ? 1 : 2);
  row->SetFileSize(context->GetContentLength());
  row->SetRelFileTime(static_cast<int32_t>(context->GetHashTime()));
  row->SetErrorCode(context->GetErrorCode());
  row->SetOpType(1);
  row->SetTransferResult(state == TRANS_STATUS_COMPLETE ? 1 : 2);
  row->SetTimesPan(static_cast<int32_t>(span));
  // 600 bytes in 3 seconds give 200. A span of 0 would divide by zero, so a transfer within one
  // second reports all its bytes as the rate.
  row->SetAverageRate(static_cast<int32_t>(span >= 1 ? moved / span : moved));
  CFileTransferReportManager::Get().AddTransferReport(context->GetTaskID(), row);
}

// ---- network ----

void CTransTaskManager::OnNetStateChanged(std::shared_ptr<int32_t> state) {
  if (!state) return;
  // Only the value 1 means connected; any other counts as a loss.
  const bool connected = *state == 1;
  // A repeated report of the same state is dropped, so tasks are not paused or put back twice.
  if (connected == m_networkUp.load()) return;
  m_listenerHelper.Notify(&TransProgressVisitor::OnNetConnectStateChange, state);
  // Changed before tasks are paused, so that the runs that end see the loss in OnTaskEnd and
  // GetNextTask hands out nothing new.
  m_networkUp = connected;
  std::lock_guard<std::recursive_mutex> lock(m_startedLock);
  if (connected) {
    for (auto& entry : m_started) {
      std::shared_ptr<TransTaskContext> context = entry.first->GetContext();
      if (!context) continue;
      // A folder with no file running at the loss stays in the state 2 that
      // the loss's pause gave it (a user's pause leaves the started set).
      const bool pausedByLoss = context->IsFolderTask() && context->GetState() == TRANS_STATUS_PAUSED;
      if (!context->IsStateFinal() || pausedByLoss) {
        context->SetState(TRANS_STATUS_WAITING);
        // A file starts with fresh retries, so attempts used up while the network failed do not
        // count against it.
        if (!context->IsFolderTask()) context->SetRetryCount(0);
      }
      // A folder paused by the loss goes on with its walk and paging.
      if (context->IsFolderTask()) entry.first->OnNetworkRestored();
      NotifyTaskStateChanged(context);
    }
    // The tasks are waiting again and come back into the set through OnTaskStart when they next
    // run.
    m_started.clear();
    WakeBoth();
  } else {
    // Running tasks end and wait in state 4; they stay in the started set,
    // so the network's return puts them back to waiting.
    for (auto& entry : m_started) entry.first->Pause();
  }
}

// ---- inspection ----

std::shared_ptr<CTransTaskHandler> CTransTaskManager::FindHandler(const std::shared_ptr<TransTaskContext>& context) {
  // Contexts are compared by pointer, so another object for the same task finds nothing. Null
  // contexts are never stored, so a null argument gives null.
  std::lock_guard<std::recursive_mutex> lock(m_handlerLock);
  auto it = m_handlers.find(context);
  return it == m_handlers.end() ? nullptr : it->second;
}

// Null before Start and after StopSchedulers.
std::shared_ptr<CTransScheduler> CTransTaskManager::GetScheduler(bool upload) {
  Direction& direction = DirectionOf(upload);
  std::lock_guard<std::recursive_mutex> lock(direction.queueLock);
  return direction.scheduler;
}

// Null before the first Start and after Cleanup.
std::shared_ptr<CTransInternetCheck> CTransTaskManager::GetNetworkChecker() {
  std::lock_guard<std::recursive_mutex> lock(m_checkerLock);
  return m_checker;
}

// The configured limit, not the number of tasks running now.
uint32_t CTransTaskManager::GetThreadNum(bool upload) {
  std::lock_guard<std::recursive_mutex> lock(m_threadLock);
  return upload ? m_uploadThreads : m_downloadThreads;
}

// Slots taken by handed-out workers, including those the scheduler has not started yet.
uint32_t CTransTaskManager::GetRunningCount(bool upload) {
  Direction& direction = DirectionOf(upload);
  std::lock_guard<std::recursive_mutex> lock(direction.countLock);
  return direction.running;
}

// Running, paused and failed tasks keep their place in the queue, so this is not the number still
// waiting for a first run.
std::size_t CTransTaskManager::GetQueueLength(bool upload) {
  Direction& direction = DirectionOf(upload);
  std::lock_guard<std::recursive_mutex> lock(direction.queueLock);
  return direction.queue.size();
}

std::list<std::string> CTransTaskManager::GetQueueTaskIDs(bool upload) {
  Direction& direction = DirectionOf(upload);
  std::lock_guard<std::recursive_mutex> lock(direction.queueLock);
  std::list<std::string> ids;
  // An empty entry gives an empty string, so the list has as many ids as the queue has entries.
  for (const auto& handler : direction.queue) ids.push_back(handler ? handler->GetTaskID() : std::string());
  return ids;
}

// Looks at downloads only and compares the path exactly, including case. Paused and failed
// downloads count as queued; completed ones do not, as they have left the queue.
bool CTransTaskManager::IsLocalPathQueued(const std::wstring& path) {
  // Pending first: a request being taken in holds the pending lock until its
  // tasks are in the queue.
  {
    std::lock_guard<std::recursive_mutex> lock(m_download.pendingLock);
    for (const auto& request : m_download.pending)
      for (const auto& context : *request)
        if (context && context->GetLocalPath() == path) return true;
  }
  // Taken after the pending lock is released, so the two are never held together here.
  std::lock_guard<std::recursive_mutex> lock(m_download.queueLock);
  for (const auto& handler : m_download.queue)
    if (handler && handler->GetLocalPath() == path) return true;
  return false;
}

// Number of top-level tasks in the failed set, read fresh rather than from the last notice sent to
// listeners.
std::size_t CTransTaskManager::GetFailedCount() {
  std::lock_guard<std::recursive_mutex> lock(m_failedLock);
  return m_failed.size();
}

std::size_t CTransTaskManager::GetPausedCount() {
  std::lock_guard<std::recursive_mutex> lock(m_pausedLock);
  return m_paused.size();
}
