/*
 * Keeps a record per folder task of the files that run or have failed, and tells the listeners
 * about the folder on display. Run starts and state reports change the record of any folder, shown
 * or not; sending happens only for the displayed one, as a rebuilt list when membership changed or
 * as a single row otherwise. A failed folder gets its files from a queued database read, whose end
 * comes back through kFailedSubTasksEvent to OnFailedSubTasksLoaded. The collector's methods here
 * take no lock and are reached from its Run.
 */
#include "transfer/uimodel/trans_ui_sub_tasks.h"

#include <algorithm>

#include "transfer/db_read_actions.h"
#include "transfer/trans_factory.h"
#include "transfer/uimodel/trans_ui_task_manager.h"

namespace {

// The service's "file to upload not found": such a file is no failure the
// user can resume.
constexpr int32_t kSubFileNotFound = 50010;

bool ListHolds(const std::shared_ptr<TransTaskContextList>& list, const std::shared_ptr<TransTaskContext>& task) {
  return list && std::find(list->begin(), list->end(), task) != list->end();
}

// Tells whether the list really changed, which UpdateSubTaskState uses to choose between a full
// list and a single row. A null list counts as empty.
bool ListRemove(const std::shared_ptr<TransTaskContextList>& list, const std::shared_ptr<TransTaskContext>& task) {
  if (!list) return false;
  auto found = std::find(list->begin(), list->end(), task);
  if (found == list->end()) return false;
  list->erase(found);
  return true;
}

}  // namespace

TransUISubTaskInfo::TransUISubTaskInfo()
    : files(std::make_shared<TransTaskContextList>()),
      second(std::make_shared<TransTaskContextList>()),
      failed(std::make_shared<TransTaskContextList>()) {}

TransUISubTaskInfo::~TransUISubTaskInfo() { Clear(); }

// Empties the lists in place, so anyone else holding one of these shared lists sees it emptied
// too.
void TransUISubTaskInfo::Clear() {
  runningIds.clear();
  rows.clear();
  if (files) files->clear();
  if (second) second->clear();
  if (failed) failed->clear();
}

std::shared_ptr<TransUISubTaskInfo> CTransUITaskManager::MakeSubTaskInfo(
    const std::shared_ptr<TransTaskContext>& folder) {
  // The reference points into the map, so filling a new, null slot stores the record there.
  // Records go by task id, while the display check compares context objects.
  std::shared_ptr<TransUISubTaskInfo>& record = m_subTaskInfos[folder->GetTaskID()];
  if (!record) record = std::make_shared<TransUISubTaskInfo>();
  return record;
}

bool CTransUITaskManager::IsDisplayed(const std::shared_ptr<TransTaskContext>& folder) const {
  return folder && m_displayedFolder == folder;
}

void CTransUITaskManager::SubTaskRunStarted(const std::shared_ptr<TransTaskContext>& file) {
  std::shared_ptr<TransTaskContext> folder = file ? file->GetParentTask() : nullptr;
  if (!folder) return;
  // The id has to be recorded before the update below publishes: only files with a running id
  // count as current in a folder that is not paused.
  MakeSubTaskInfo(folder)->runningIds[file->GetTaskID()] = 1;
  UpdateSubTaskOnRunStart(file);
}

void CTransUITaskManager::UpdateSubTaskOnRunStart(const std::shared_ptr<TransTaskContext>& file) {
  std::shared_ptr<TransTaskContext> folder = file ? file->GetParentTask() : nullptr;
  if (!folder) return;
  std::shared_ptr<TransUISubTaskInfo> record = MakeSubTaskInfo(folder);
  if (!record->files) record->files = std::make_shared<TransTaskContextList>();
  // Reports are queued, so a file may already have failed when its run start is handled. It must
  // not join the running files then.
  const bool failed = file->GetState() == TRANS_STATUS_FAILED;
  // Files are known by their context object: one already listed stays as it is.
  if (ListHolds(record->files, file)) {
    if (failed) ListRemove(record->files, file);
  } else if (!failed) {
    record->files->push_back(file);
  }
  // A file that runs again leaves the failed files. One still failed stays there, unless its local
  // file is gone.
  if (record->failed && (!failed || file->GetErrorCode() == kSubFileNotFound)) ListRemove(record->failed, file);
  if (IsDisplayed(folder)) PublishSubItemList(record);
}

void CTransUITaskManager::UpdateSubTaskState(const std::shared_ptr<TransTaskContext>& file) {
  std::shared_ptr<TransTaskContext> folder = file ? file->GetParentTask() : nullptr;
  if (!folder) return;
  std::shared_ptr<TransUISubTaskInfo> record = MakeSubTaskInfo(folder);
  const std::string id = file->GetTaskID();
  const bool displayed = IsDisplayed(folder);
  const int32_t state = file->GetState();
  if (state == TRANS_STATUS_COMPLETE || state == TRANS_STATUS_FAILED) {
    if (state == TRANS_STATUS_FAILED && file->GetErrorCode() != kSubFileNotFound) {
      if (!record->failed) record->failed = std::make_shared<TransTaskContextList>();
      // Newest failure first, and a failure reported twice is listed once: a, then b, then b again
      // gives b, a.
      if (!ListHolds(record->failed, file)) record->failed->push_front(file);
    }
    // A finished file runs no more, also when its run start was seen after
    // it had already failed and it never joined the file list.
    ListRemove(record->files, file);
    // This can be reached from a plain state report without RunEnded, so the file is taken out of
    // the collector's running set here as well.
    m_running.erase(file);
    record->runningIds.erase(id);
    if (displayed) PublishSubItemList(record);
    return;
  }
  bool joined = false;
  // Any state but complete or failed gets here, so a file whose run start was not seen is taken in
  // as running by its first report.
  if (!ListHolds(record->files, file)) {
    m_running[file] = 1;
    record->runningIds[id] = 1;
    if (!record->files) record->files = std::make_shared<TransTaskContextList>();
    record->files->push_back(file);
    joined = true;
  }
  const bool leftFailed = ListRemove(record->failed, file);
  if (!displayed) return;
  // When a file joins or leaves a list, rows may shift and the listeners need the whole list.
  // Otherwise one row is enough.
  if (joined || leftFailed) {
    PublishSubItemList(record);
    return;
  }
  auto change = std::make_shared<TRANS_STATECHANGED>();
  change->type = TransRowChange_InPlace;
  auto row = record->rows.find(id);
  // Rows are those of the last list built: with f3 and f4 current, a report for f4 sends row 1. A
  // file that was not among them gets -1.
  change->row = row == record->rows.end() ? -1 : row->second;
  change->context = file;
  m_listenerHelper.Notify(&ITransUITaskListener::TransSubItemStateChanged, change);
}

void CTransUITaskManager::ShowSubTasks(const std::shared_ptr<TransTaskContext>& task) {
  // Set before anything is published, because BuildSubItemListMix reads the displayed folder's
  // state. A null task just ends the display.
  m_displayedFolder = task;
  if (!task) return;
  if (task->GetState() == TRANS_STATUS_FAILED) {
    LoadFailedSubTasks(task);
    return;
  }
  // Looked up without creating a record: a folder with no report so far sends nothing.
  auto found = m_subTaskInfos.find(task->GetTaskID());
  if (found != m_subTaskInfos.end()) PublishSubItemList(found->second);
}

void CTransUITaskManager::LoadFailedSubTasks(const std::shared_ptr<TransTaskContext>& task) {
  if (!task) return;
  // The event that ends the read names no folder, so it is remembered here for
  // OnFailedSubTasksLoaded and for the check in ResumeFailedSubTask.
  m_failedSubTasksFolder = task;
  // A read still under way fills its own list, which nobody looks at any more.
  m_failedSubTasks = std::make_shared<TransTaskContextList>();
  // The whole failed part of the sub-table: limit 0 with the first row reads every row.
  auto read = std::make_shared<CGetSubTransListErrorDBAction>(task, shared_from_this(), kFailedSubTasksEvent,
                                                              m_failedSubTasks, 0, -1);
  if (std::shared_ptr<TransDBActionMan> queue = CTransFactory::GetInstance()->GetReadDBManager())
    queue->AddAction(read);
}

void CTransUITaskManager::OnFailedSubTasksLoaded() {
  if (!m_failedSubTasksFolder) return;
  std::shared_ptr<TransUISubTaskInfo> record = MakeSubTaskInfo(m_failedSubTasksFolder);
  // An empty result keeps the failed files collected from reports and sends nothing.
  if (!m_failedSubTasks || m_failedSubTasks->empty()) return;
  if (!record->failed) record->failed = std::make_shared<TransTaskContextList>();
  // The rows read replace the collected ones instead of being added, so no file is listed twice.
  record->failed->assign(m_failedSubTasks->begin(), m_failedSubTasks->end());
  PublishSubItemList(record);
}

void CTransUITaskManager::ResumeFailedSubTask(const std::shared_ptr<TransTaskContext>& file) {
  if (!file || !m_failedSubTasksFolder) return;
  std::shared_ptr<TransTaskContext> folder = file->GetParentTask();
  // Only files of the folder whose failed files were last requested can be resumed.
  if (folder != m_failedSubTasksFolder) return;
  RequestList(TransUIAction_Start, std::make_shared<TransTaskContextList>(TransTaskContextList{file}));
}

std::shared_ptr<TransUISubItemListMix> CTransUITaskManager::BuildSubItemListMix(
    const std::shared_ptr<TransUISubTaskInfo>& record) {
  auto lists = std::make_shared<TransUISubItemListMix>();
  lists->all = std::make_shared<TransTaskContextQueue>();
  lists->failed = std::make_shared<TransTaskContextQueue>();
  lists->current = std::make_shared<TransTaskContextQueue>();
  if (!record || !m_displayedFolder) return lists;
  const int32_t state = m_displayedFolder->GetState();
  // A failed folder shows its failed files only; the other queues stay empty, but not null.
  if (state == TRANS_STATUS_FAILED) {
    if (record->failed)
      for (const auto& task : *record->failed)
        if (task && !task->IsFolderTask()) lists->failed->push_back(task);
    return lists;
  }
  if (state != TRANS_STATUS_COMPLETE) {
    // With 10 files, 3 finished, none failed and 2 running, 5 wait. The counts and the running ids
    // are updated separately, so the difference can drop below zero and is then sent as 0.
    const int64_t waiting = static_cast<int64_t>(m_displayedFolder->GetSumCount()) -
                            m_displayedFolder->GetFinishedCount() - m_displayedFolder->GetErrorCount() -
                            static_cast<int64_t>(record->runningIds.size());
    lists->waiting = waiting < 1 ? 0 : static_cast<int32_t>(std::min<int64_t>(waiting, INT32_MAX));
  }
  // Rows are rebuilt together with the current queue, so a file that left it keeps no old row.
  record->rows.clear();
  if (!record->files) return lists;
  for (const auto& task : *record->files) {
    if (!task || task->IsFolderTask()) continue;
    lists->all->push_back(task);
    std::shared_ptr<TransTaskContext> folder = task->GetParentTask();
    // In a paused folder every listed file counts as current, even though its running id may be
    // gone.
    if (record->runningIds.count(task->GetTaskID()) != 0 || (folder && folder->GetState() == TRANS_STATUS_PAUSED)) {
      lists->current->push_back(task);
      record->rows[task->GetTaskID()] = static_cast<int32_t>(lists->current->size()) - 1;
    }
  }
  return lists;
}

void CTransUITaskManager::PublishSubItemList(const std::shared_ptr<TransUISubTaskInfo>& record) {
  m_listenerHelper.Notify(&ITransUITaskListener::TransSubItemListChanged, BuildSubItemListMix(record));
}
