/*
 * Reads stored task rows and rebuilds a task context from each one, in two ways. The master read
 * walks the whole master table and passes the contexts to the task manager in batches. A sub-table
 * read fetches rows of one folder, sorts them into the lists it was given and then posts an event
 * to the waiting task. Both choose the context class by type, load the row's document and then
 * apply the columns, so a field set by both keeps the column's value.
 */
#include "transfer/db_read_actions.h"

#include "core/log.h"
#include "core/strutil.h"
#include "transfer/db/sql_exp.h"
#include "transfer/db/task_db_manager.h"
#include "transfer/trans_factory.h"

namespace {

constexpr uint32_t kAllColumnsLow = 0xffffffffu;
constexpr uint32_t kAllColumnsHigh = 0xffffffffu;

// The context of a stored row by its type; the files of a folder task get
// the folder-file classes. Other types get none.
std::shared_ptr<TransTaskContext> MakeContext(int32_t type, bool insideFolder) {
  switch (type) {
    case TRANS_TASK_FILE_DOWNLOAD:
      if (insideFolder) return std::make_shared<CTransSubFileDownloadContext>(TRANS_TASK_FILE_DOWNLOAD, true);
      return std::make_shared<CTransFileDownloadTaskContext>(TRANS_TASK_FILE_DOWNLOAD, true);
    case TRANS_TASK_FILE_UPLOAD:
      if (insideFolder) return std::make_shared<CTransSubFileUploadContext>(TRANS_TASK_FILE_UPLOAD);
      return std::make_shared<CTransFileUpLoadTaskContext>(TRANS_TASK_FILE_UPLOAD);
    case TRANS_TASK_FOLDER_DOWNLOAD:
      return std::make_shared<CTransFolderDownloadTaskContext>(TRANS_TASK_FOLDER_DOWNLOAD);
    case TRANS_TASK_FOLDER_UPLOAD:
      return std::make_shared<CTransFolderUploadTaskContext>(TRANS_TASK_FOLDER_UPLOAD);
    // Both callers skip a row that gets no context, though the master read still counts it towards
    // its batch.
    default:
      return nullptr;
  }
}

bool IsDownloadType(int32_t type) { return type == TRANS_TASK_FILE_DOWNLOAD || type == TRANS_TASK_FOLDER_DOWNLOAD; }

void HandOver(const std::shared_ptr<ITransTaskManager>& manager, std::shared_ptr<TransTaskContextList>& uploads,
              std::shared_ptr<TransTaskContextList>& downloads) {
  if (!manager) return;
  manager->AddRestoredTasks(uploads);
  manager->AddRestoredTasks(downloads);
  // The manager was given shared pointers to the old lists and may still hold them, so the next
  // batch starts with new lists instead of clearing these.
  uploads = std::make_shared<TransTaskContextList>();
  downloads = std::make_shared<TransTaskContextList>();
}

}  // namespace

// Copies the values without looking at the mask, so a column that was not read arrives as the
// record's default, such as a zero time for a text that did not parse. The type and TxCtxData are
// not copied because the callers have already used them to choose the class and load the document.
void RestoreColumns(TransTaskContext& task, const TaskRecord& row) {
  task.SetRecordID(row.GetRecordID());
  task.SetTaskID(row.GetTxID());
  task.SetCompleteTime(row.GetTxCompleteTime());
  task.SetCompletedBytes(SizeFromColumnText(row.GetTXCompletedBytes()));
  task.SetContentLength(SizeFromColumnText(row.GetTxContentLength()));
  task.SetErrorCode(IntFromColumnText(row.GetTxErrorCode()));
  task.SetFileHash(row.GetTxFileHash());
  task.SetState(row.GetTxStatus());
  task.SetLastWriteTime(row.GetTxLastWriteTime());
  task.SetLocalPath(Utf8ToWide(row.GetTxLocalPath()));
  task.SetCreateTime(row.GetTxCreateTime());
  task.SetTaskName(row.GetTxName());
}

// ---- master read

void CGetMasterTransListDBAction::Execute() {
  const std::string sql = select_exp().from(raw_exp(CTaskDBManager::GetTableName(kMasterTableName))).text();
  auto uploads = std::make_shared<TransTaskContextList>();
  auto downloads = std::make_shared<TransTaskContextList>();
  std::shared_ptr<ITransTaskManager> manager = CTransFactory::GetInstance()->GetTaskManager();
  int counted = 0;
  // One statement over the whole table; each row becomes its context as it
  // is read, so a large table is never held twice in memory.
  const size_t rows = CTaskDBManager::GetInstance().QueryEach(
      sql, kAllColumnsLow, kAllColumnsHigh, [&](const TaskRecord& row) {
        const int32_t type = row.GetTxType();
        if (std::shared_ptr<TransTaskContext> task = MakeContext(type, false)) {
          // A document that cannot be read leaves the context with its columns.
          task->FromCtxData(row.GetTxCtxData());
          (IsDownloadType(type) ? downloads : uploads)->push_back(task);
          // The list already shares this object, so filling it after push_back works as long as it
          // happens before the batch is handed over below.
          RestoreColumns(*task, row);
          task->SetDBFlag(kTransDBFlagRestored);
          task->SetResumeFlag(1);
          // An empty length is only logged; the task is restored all the same, with length 0.
          // Folder tasks are not logged.
          if (row.GetTxContentLength().empty() &&
              (type == TRANS_TASK_FILE_DOWNLOAD || type == TRANS_TASK_FILE_UPLOAD)) {
            LogError(L"CGetMasterTransListDBAction \"%ls\"\n", Utf8ToWide(row.GetTxName()).c_str());
          }
        }
        // Counts rows, not contexts, so the two lists together may hold fewer than kBatchRows
        // tasks.
        if (++counted == kBatchRows) {
          counted = 0;
          HandOver(manager, uploads, downloads);
        }
      });
  // An empty table hands nothing over.
  if (rows > 0) HandOver(manager, uploads, downloads);
}

// ---- sub-table reads

void CDBDataBase::BuildSubTaskContexts(const std::shared_ptr<TaskRecordList>& rows, bool splitCompletePending,
                                       bool splitFailed) {
  if (!m_taskList || !rows || rows->empty()) return;
  for (const TaskRecord& row : *rows) {
    const int32_t type = row.GetTxType();
    std::shared_ptr<TransTaskContext> task = MakeContext(type, true);
    if (!task) continue;
    task->FromCtxData(row.GetTxCtxData());
    std::shared_ptr<TransTaskContextList> target = m_taskList;
    // Only file uploads are split. With the matching flag set, a completed one goes to the pending
    // list and a failed one to the failed list; downloads and folders stay in the main list
    // whatever their status.
    if (type == TRANS_TASK_FILE_UPLOAD) {
      if (splitCompletePending && row.GetTxStatus() == TRANS_STATUS_COMPLETE) {
        target = m_completePendingList;
      } else if (splitFailed && row.GetTxStatus() == TRANS_STATUS_FAILED) {
        target = m_failedList;
      }
    }
    // A split asked for without its list keeps the row in the main list.
    (target ? target : m_taskList)->push_back(task);
    RestoreColumns(*task, row);
    task->SetParentTask(m_taskContext);
    task->SetResumeFlag(1);
  }
}

void CDBDataBase::BuildSubTaskContexts(const std::shared_ptr<TaskRecordList>& rows) {
  BuildSubTaskContexts(rows, false, false);
}

CSubTableReadAction::CSubTableReadAction(std::shared_ptr<TransTaskContext> folder,
                                         std::shared_ptr<CReactorTask> notifyTask, uint64_t eventMask,
                                         std::shared_ptr<TransTaskContextList> taskList,
                                         std::shared_ptr<TransTaskContextList> completePendingList,
                                         std::shared_ptr<TransTaskContextList> failedList, int64_t limit,
                                         int64_t afterRecordId)
    : m_limit(limit), m_afterRecordId(afterRecordId) {
  m_taskContext = std::move(folder);
  m_notifyTask = std::move(notifyTask);
  m_eventMask = eventMask;
  m_taskList = std::move(taskList);
  m_completePendingList = std::move(completePendingList);
  m_failedList = std::move(failedList);
}

void CSubTableReadAction::ReadPage(const std::string& ownCondition, bool needsAllLists, bool splitCompletePending,
                                   bool splitFailed) {
  // A read with a missing argument or an out-of-range number ends in these checks, without a query
  // and without an event. Limit 0 means no limit and id -1 means from the start, so both pass.
  if (!m_taskContext || !m_notifyTask || !m_taskList) return;
  if (needsAllLists && (!m_completePendingList || !m_failedList)) return;
  if (m_limit < 0 || m_afterRecordId < -1) return;

  select_exp select;
  select.from(raw_exp(CTaskDBManager::GetTableName(m_taskContext->GetTaskID())));
  // Paging by id needs both numbers. Limit 50 after id 120 selects RecordID greater than 120,
  // joined with the caller's own condition, and at most 50 rows. With limit 0 the start id is
  // ignored.
  if (m_limit == 0 || m_afterRecordId == -1) {
    select.where(raw_exp(ownCondition));
  } else {
    sqle condition{raw_exp("RecordID")};
    condition.gt(num_exp<int64_t>(m_afterRecordId));
    if (!ownCondition.empty()) condition.and_with(raw_exp(ownCondition));
    select.where(condition);
  }
  if (m_limit > 0) select.limit(num_exp<int64_t>(m_limit));

  auto rows = std::make_shared<TaskRecordList>();
  CTaskDBManager::GetInstance().Query(select.text(), rows.get(), kAllColumnsLow, kAllColumnsHigh);
  // The lists must be filled before the event is posted, as the notified task may start reading
  // them at once. An empty result leaves them unchanged and still posts the event.
  BuildSubTaskContexts(rows, splitCompletePending, splitFailed);
  m_notifyTask->PostEvent(static_cast<uint32_t>(m_eventMask), static_cast<uint32_t>(m_eventMask >> 32));
}

void CGetSubTransListDBAction::Execute() { ReadPage("", true, true, true); }

void CGetSubTransListFolderNodeDBAction::Execute() {
  // Takes the rows with TxType above 1. The failed list must be given although nothing is put in
  // it: with that split off, failed uploads stay in the main list.
  ReadPage(sqle(raw_exp("TxType")).gt(num_exp<int>(1)).text(), true, true, false);
}

// Passes null for the other two lists, so Execute must tell ReadPage that they are not needed;
// otherwise the read would end before its query.
CGetSubTransListErrorDBAction::CGetSubTransListErrorDBAction(std::shared_ptr<TransTaskContext> folder,
                                                             std::shared_ptr<CReactorTask> notifyTask,
                                                             uint64_t eventMask,
                                                             std::shared_ptr<TransTaskContextList> taskList,
                                                             int64_t limit, int64_t afterRecordId)
    : CSubTableReadAction(std::move(folder), std::move(notifyTask), eventMask, std::move(taskList), nullptr, nullptr,
                          limit, afterRecordId) {}

void CGetSubTransListErrorDBAction::Execute() {
  // Selects the rows with TxStatus 0. With both splits off, each row that gets a context goes to
  // the main list.
  ReadPage(sqle(raw_exp("TxStatus")).eq(num_exp<int>(0)).text(), false, false, false);
}
