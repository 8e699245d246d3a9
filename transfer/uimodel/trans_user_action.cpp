/*
 * Turns user requests into commands and runs them in order on a pooled task runner. AddActions
 * stores commands in m_waiting and posts an event; Run takes the whole batch and calls Execute on
 * each, which builds task contexts or passes a request to the task manager. Commands that create
 * tasks reserve units in the action counter when constructed, pass them on once the manager
 * accepts the tasks, and release the remainder when destroyed. Close refuses later commands and
 * discards the waiting ones, so destroying a command must be enough to settle its count.
 */
#include "transfer/uimodel/trans_user_action.h"

#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "api/url_download.h"
#include "core/action_counter.h"
#include "core/env.h"
#include "core/pathutil.h"
#include "core/strutil.h"
#include "core/task_runner.h"
#include "core/timeutil.h"
#include "transfer/db_write_actions.h"
#include "transfer/trans_factory.h"
#include "transfer/trans_hash_task.h"
#include "transfer/trans_net_check.h"
#include "transfer/trans_task_manager.h"

namespace {

// Looked up anew for each command and possibly null, so callers test the result.
std::shared_ptr<ITransTaskManager> TaskManager() { return CTransFactory::GetInstance()->GetTaskManager(); }

// symlink_status does not follow links, so a dangling link still counts as taken. A path whose
// status cannot be read reports false.
bool PathTaken(const std::wstring& path) {
  std::error_code ec;
  auto st = std::filesystem::symlink_status(ToFsPath(path), ec);
  return !ec && st.type() != std::filesystem::file_type::not_found;
}

template <class List>
int32_t CountPresent(const std::shared_ptr<List>& list) {
  int32_t n = 0;
  if (list)
    for (const auto& entry : *list) n += entry ? 1 : 0;
  return n;
}

// Applies the same test as the loop in CTransUploadAction::Execute, so the units reserved match
// the tasks built; change both together.
int32_t CountUploadPaths(const std::shared_ptr<UploadPathList>& paths) {
  int32_t n = 0;
  if (paths)
    for (const auto& path : *paths) n += path && !path->empty() ? 1 : 0;
  return n;
}

// Folders are left out because CTransURLDownloadAction::Execute skips them too.
int32_t CountUrlEntries(const std::shared_ptr<DownLoadActionList>& requests) {
  int32_t n = 0;
  if (requests)
    for (const auto& entry : *requests) n += entry && !entry->isFolder ? 1 : 0;
  return n;
}


}  // namespace

// ---- the queue ----

std::shared_ptr<CTransUserAcitonMan> CTransUserAcitonMan::New() {
  std::shared_ptr<CTransUserAcitonMan> queue(new CTransUserAcitonMan());
  queue->SetRunnerPool(GetTaskRunnerPoolTable().GetPool(kRunnerSlot));
  return queue;
}

std::error_code CTransUserAcitonMan::AddActions(const TransUserActionList& actions) {
  // A closed queue drops new commands at once, so their units are given back.
  if (IsClosing()) return TransStoppedResult();
  {
    std::lock_guard<std::mutex> lock(m_listLock);
    for (const auto& action : actions)
      if (action) m_waiting.push_back(action);
  }
  return PostEvent(kRunEvent, 0);
}

std::error_code CTransUserAcitonMan::AddAction(const std::shared_ptr<CTransUserAction>& action) {
  return AddActions(TransUserActionList{action});
}

std::error_code CTransUserAcitonMan::Close() {
  {
    // The flag is set before the list is emptied, so an AddActions call that starts after this
    // point is refused and cannot refill it.
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    m_closing = true;
  }
  // Swapping into a local means the commands are destroyed after m_listLock is released; their
  // destructors call into the action counter and should not run under this lock.
  TransUserActionList dropped;
  {
    std::lock_guard<std::mutex> lock(m_listLock);
    dropped.swap(m_waiting);
  }
  return PostEvent(kCloseEvent, 0);
}

bool CTransUserAcitonMan::IsClosing() {
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  return m_closing;
}

// Commands that Run has already taken are not counted, even if they have yet to execute.
std::size_t CTransUserAcitonMan::GetWaitingCount() {
  std::lock_guard<std::mutex> lock(m_listLock);
  return m_waiting.size();
}

std::error_code CTransUserAcitonMan::Run(uint64_t events) {
  const uint32_t low = LowEvents(events);
  // A close event wins over a run event that arrives in the same wake-up.
  if (!(low & kCloseEvent) && !IsClosing() && (low & kRunEvent)) {
    TransUserActionList taken;
    {
      std::lock_guard<std::mutex> lock(m_listLock);
      // Taking the batch by swap keeps m_listLock free during Execute, so commands can be added
      // meanwhile; they wait for the next run event.
      taken.swap(m_waiting);
    }
    for (auto& action : taken) {
      // Closing is checked again before each command, so the one in progress finishes and the
      // others are destroyed unexecuted with the batch.
      if (IsClosing()) break;
      if (action) action->Execute();
      // Dropping the reference here lets a finished command return its leftover units now, not at
      // the end of the batch.
      action.reset();
    }
  }
  std::error_code result = IsClosing() ? TransStoppedResult() : std::error_code();
  SetResult(result);
  return result;
}

// ---- commands that create tasks ----

CTransCreateAction::CTransCreateAction(int32_t counterKey, int32_t requested) : m_counterKey(counterKey) {
  if (requested > 0) {
    CActionTaskRegistry::Get().AddActionTask(m_counterKey, requested);
    m_reserved = requested;
  }
}

CTransCreateAction::~CTransCreateAction() {
  for (; m_reserved > 0; --m_reserved) CActionTaskRegistry::Get().ReleaseActionTask(m_counterKey);
}

// Handed-over units are no longer released by the destructor. With 3 reserved, handing over 2
// leaves 1 to release; handing over 5 leaves 0, never a negative count.
void CTransCreateAction::NoteHandedOver(std::size_t count) {
  const int32_t handed = static_cast<int32_t>(count);
  m_reserved = handed >= m_reserved ? 0 : m_reserved - handed;
}

// The base class is initialised before the members, so the paths are counted before the pointer is
// moved from. The download commands rely on the same order.
CTransUploadAction::CTransUploadAction(std::shared_ptr<UploadPathList> paths, std::string parentFolderId,
                                       std::string shareFolderId)
    : CTransCreateAction(CTransTaskManager::kUploadActionKey, CountUploadPaths(paths)),
      m_paths(std::move(paths)),
      m_parentFolderId(std::move(parentFolderId)),
      m_shareFolderId(std::move(shareFolderId)) {}

// Tasks reach the manager in one call after the loop, so an early return hands over none and the
// destructor releases the whole reservation.
bool CTransUploadAction::Execute() {
  if (!m_paths || m_paths->empty()) return false;
  std::shared_ptr<CTransHashTask> hashTask = CTransFactory::GetInstance()->GetHashTask();
  auto tasks = std::make_shared<TransTaskContextList>();
  for (const auto& entry : *m_paths) {
    if (!entry || entry->empty()) continue;
    const std::wstring& path = *entry;
    // stat follows links, so a link to a folder becomes a folder task.
    struct stat st {};
    // One unreadable path abandons the whole request.
    if (::stat(ToFsPath(path).c_str(), &st) != 0) return false;
    SYSTEMTIME written;
    FileTimeToSystemTime(UnixToFileTime(st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec)), written);
    std::wstring folder, name;
    SplitDirAndName(path, folder, name);
    const std::string name8 = WideToUtf8(name);
    const std::string taskId =
        "up_" + m_parentFolderId + "_" + name8 + "_" + WideToUtf8(SystemTimeToString(UtcSystemTime()));
    std::shared_ptr<TransTaskContext> context;
    if (S_ISDIR(st.st_mode)) {
      context = std::make_shared<CTransFolderUploadTaskContext>(TRANS_TASK_FOLDER_UPLOAD);
    } else {
      context = std::make_shared<CTransFileUpLoadTaskContext>(TRANS_TASK_FILE_UPLOAD);
      context->SetFileName(name8);
      context->SetContentLength(static_cast<int64_t>(st.st_size));
    }
    context->SetLocalPath(path);
    context->SetTaskName(name8);
    context->SetParentFolderID(m_parentFolderId);
    context->SetShareFolderID(m_shareFolderId);
    context->SetLastWriteTime(written);
    context->SetCreateParam(GetStamp());
    context->SetState(TRANS_STATUS_WAITING);
    context->SetDBFlag(kTransDBFlagNew);
    context->SetTaskID(taskId);
    // Hashing is requested only for files, and only after the context's fields are filled in.
    if (!context->IsFolderTask() && hashTask) hashTask->AddHashTask(context, nullptr);
    tasks->push_back(context);
  }
  if (std::shared_ptr<ITransTaskManager> manager = TaskManager()) {
    // A result that tests true means failure: the units then stay with this command and are
    // released with it.
    if (!manager->AddUploadTasks(tasks, GetStamp())) NoteHandedOver(tasks->size());
  }
  return true;
}

std::wstring ReserveDownloadPath(const std::wstring& folder, const std::string& cloudName,
                                 const std::function<bool(const std::wstring&)>& isTaken) {
  const std::wstring path = AppendBackslash(folder) + Utf8ToWide(SafeDownloadFileName(cloudName));
  std::wstring name;
  // A candidate is refused if its partial file exists, even when the target name itself is free,
  // or if isTaken claims it; isTaken may be empty.
  return MakeUniqueFilePath(path, name, [&](const std::wstring& candidate) {
    return PathTaken(candidate + kPartialFileSuffix) || (isTaken && isTaken(candidate));
  });
}

CTransDownloadAction::CTransDownloadAction(std::shared_ptr<DownLoadActionList> requests)
    : CTransCreateAction(CTransTaskManager::kDownloadActionKey, CountPresent(requests)),
      m_requests(std::move(requests)) {}

bool CTransDownloadAction::Execute() {
  if (!m_requests || m_requests->empty()) return false;
  std::shared_ptr<ITransTaskManager> manager = TaskManager();
  // IsLocalPathQueued is called on the concrete manager; with another kind of manager only the
  // names in reserved are checked.
  auto engine = std::dynamic_pointer_cast<CTransTaskManager>(manager);
  std::set<std::wstring> reserved;
  // Names chosen earlier in this request are neither on disk nor queued yet. If two entries are
  // both a.txt in one folder, the second finds the first path in reserved and has to take another
  // name.
  auto isTaken = [&](const std::wstring& candidate) {
    return reserved.count(candidate) != 0 || (engine && engine->IsLocalPathQueued(candidate));
  };
  auto tasks = std::make_shared<TransTaskContextList>();
  for (const auto& entry : *m_requests) {
    if (!entry) continue;
    const DownLoadActionInfo& info = *entry;
    std::shared_ptr<TransTaskContext> context;
    if (info.isFolder) {
      // A folder keeps its cleaned cloud name and is not passed through ReserveDownloadPath.
      const std::wstring path = AppendBackslash(info.localFolder) + Utf8ToWide(SafeDownloadFileName(info.name));
      context = std::make_shared<CTransFolderDownloadTaskContext>(TRANS_TASK_FOLDER_DOWNLOAD);
      context->SetTaskName(info.name);
      context->SetDownloadFileID(info.id);
      context->SetShareFolderID(info.shareFolderId);
      context->SetLocalPath(path);
      context->SetLastWriteTime(UtcSystemTime());
    } else {
      const std::wstring path = ReserveDownloadPath(info.localFolder, info.name, isTaken);
      reserved.insert(path);
      std::wstring folder, name;
      SplitDirAndName(path, folder, name);
      context = std::make_shared<CTransFileDownloadTaskContext>(TRANS_TASK_FILE_DOWNLOAD, true);
      context->SetDownloadFileID(info.id);
      context->SetShareFolderID(info.shareFolderId);
      context->SetContentLength(info.size);
      context->SetFileHash(info.md5);
      context->SetDownloadURL(info.downloadUrl);
      // The task shows the name chosen on disk, which may differ from info.name.
      context->SetTaskName(WideToUtf8(name));
      context->SetLocalPath(path);
      // The partial file's name is reserved with the target, and stored with
      // the task's first row.
      context->SetTmpFilePath(path + kPartialFileSuffix);
    }
    context->SetCreateParam(GetStamp());
    context->SetState(TRANS_STATUS_WAITING);
    context->SetDBFlag(kTransDBFlagNew);
    tasks->push_back(context);
  }
  if (manager && !manager->AddDownloadTasks(tasks, GetStamp())) NoteHandedOver(tasks->size());
  return true;
}

CTransURLDownloadAction::CTransURLDownloadAction(std::shared_ptr<DownLoadActionList> requests)
    : CTransCreateAction(CTransTaskManager::kDownloadActionKey, CountUrlEntries(requests)),
      m_requests(std::move(requests)) {}

// No local name is reserved here, unlike in CTransDownloadAction, since only the target folder is
// known.
bool CTransURLDownloadAction::Execute() {
  if (!m_requests || m_requests->empty()) return false;
  auto tasks = std::make_shared<TransTaskContextList>();
  for (const auto& entry : *m_requests) {
    if (!entry || entry->isFolder) continue;
    auto context = std::make_shared<CTransURLDownloadTaskContext>(TRANS_TASK_URL_DOWNLOAD, true);
    context->SetDownloadURL(entry->downloadUrl);
    // The file name is decided when the download starts.
    context->SetLocalPath(AppendBackslash(entry->localFolder));
    context->SetCreateParam(GetStamp());
    context->SetState(TRANS_STATUS_WAITING);
    context->SetDBFlag(kTransDBFlagNew);
    tasks->push_back(context);
  }
  if (std::shared_ptr<ITransTaskManager> manager = TaskManager()) {
    if (!manager->AddDownloadTasks(tasks, GetStamp())) NoteHandedOver(tasks->size());
  }
  return true;
}

// ---- other commands ----

CTransThreadCountAction::CTransThreadCountAction(int32_t uploadThreads, int32_t downloadThreads)
    : m_first(uploadThreads), m_second(downloadThreads) {}

// Returns true even without a manager, in which case the thread counts are not applied.
bool CTransThreadCountAction::Execute() {
  if (std::shared_ptr<ITransTaskManager> manager = TaskManager())
    manager->SetThreadNum(static_cast<uint32_t>(m_first), static_cast<uint32_t>(m_second));
  return true;
}

CTransTaskListAction::CTransTaskListAction(Kind kind, std::shared_ptr<TransTaskContextList> tasks)
    : m_kind(kind), m_tasks(std::move(tasks)) {}

// False means only that there was no list; the manager's own results are not passed on.
bool CTransTaskListAction::Execute() {
  if (!m_tasks) return false;
  std::shared_ptr<ITransTaskManager> manager = TaskManager();
  if (!manager) return true;
  switch (m_kind) {
    case kPause:
      manager->PauseTasks(m_tasks, GetStamp());
      break;
    case kStart:
      manager->StartTasks(m_tasks, GetStamp());
      break;
    case kDelete:
      manager->DeleteTasks(m_tasks, GetStamp());
      break;
  }
  return true;
}
