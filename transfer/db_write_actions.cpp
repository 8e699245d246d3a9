/*
 * Turns changes of a transfer task into SQL statements, runs them at once and logs each with its
 * error value. An action picks the table first: the master table for a top-level task, or the
 * sub-table named after the parent folder's task ID. It then fills a record from the context and
 * composes the statement through the shared helpers. Inserts store the new RecordID in the
 * context, and later updates and deletes find the row by it, so a task's create action has to run
 * before its others. An action without a context does nothing.
 */
#include "transfer/db_write_actions.h"

#include <sys/stat.h>
#include <unistd.h>

#include "core/log.h"
#include "core/strutil.h"
#include "transfer/db/sql_exp.h"
#include "transfer/db/task_db_manager.h"
#include "transfer/db/task_record.h"

// A const at namespace scope is normally private to its source file; the extern declaration in the
// included header is what makes it visible to others. Deleting partial files depends on this
// value, so changing it leaves files with the old suffix on disk.
const wchar_t* const kPartialFileSuffix = L".ovdl";

namespace {

CTaskDBManager& Db() { return CTaskDBManager::GetInstance(); }

std::string MasterTable() { return CTaskDBManager::GetTableName(kMasterTableName); }

// The name depends on the task ID alone, so a folder must keep its ID for as long as its sub-table
// exists. Several actions return early when the ID is empty, as it names no folder.
std::string SubTableOf(const TransTaskContext& folder) { return CTaskDBManager::GetTableName(folder.GetTaskID()); }

// (RecordID = n)
sqle RowCondition(int64_t recordId) {
  // RecordIDs are counted per table, so this condition identifies a row only together with the
  // right table.
  sqle condition{raw_exp("RecordID")};
  condition.eq(num_exp<int64_t>(recordId));
  return condition;
}

void LogStatement(int level, const wchar_t* format, const std::string& sql, const std::error_code& ec) {
  // The format must take a wide string first and an int second. The converted text is a temporary
  // that lives until the call ends, so its pointer must not be kept beyond it.
  LogPrint(level, format, Utf8ToWide(sql).c_str(), ec.value());
}

SYSTEMTIME CreateTimeOf(const TransTaskContext& task) {
  SYSTEMTIME t;
  task.GetCreateTime(t);
  return t;
}

// TxCreateTime, TxID, TxName, TxType, TxStatus, TxLocalPath and, when asked,
// TxContentLength.
void FillNewRow(TaskRecord& record, const TransTaskContext& task, bool withContentLength) {
  record.SetTxCreateTime(CreateTimeOf(task));
  record.SetTxID(task.GetTaskID());
  record.SetTxName(task.GetTaskName());
  record.SetTxType(task.GetTaskType());
  record.SetTxStatus(task.GetState());
  // Paths are wide in the context but UTF-8 in the database, so they are converted here and have
  // to be converted back on reading.
  record.SetTxLocalPath(WideToUtf8(task.GetLocalPath()));
  if (withContentLength) record.SetTxContentLength(SizeToColumnText(task.GetContentLength()));
}

// TxStatus, TXCompletedBytes, TxCompleteTime, TxContentLength, TxErrorCode,
// TxFileHash, TxLastWriteTime.
void FillProgress(TaskRecord& record, const TransTaskContext& task) {
  SYSTEMTIME t;
  record.SetTxStatus(task.GetState());
  // Byte counts are stored as text, and so is the error code below. The reading side has to parse
  // them.
  record.SetTXCompletedBytes(SizeToColumnText(task.GetCompletedBytes()));
  // One variable serves both times, so each value has to be put into the record before the next
  // one is fetched.
  task.GetCompleteTime(t);
  record.SetTxCompleteTime(t);
  record.SetTxContentLength(SizeToColumnText(task.GetContentLength()));
  record.SetTxErrorCode(std::to_string(task.GetErrorCode()));
  record.SetTxFileHash(task.GetFileHash());
  task.GetLastWriteTime(t);
  record.SetTxLastWriteTime(t);
}

// Decides whether a context's document is written or its sub-table dropped. A type that is neither
// file nor folder counts as neither here, and the callers then leave the document out.
bool IsFileType(int32_t type) { return type == TRANS_TASK_FILE_DOWNLOAD || type == TRANS_TASK_FILE_UPLOAD; }
bool IsFolderType(int32_t type) { return type == TRANS_TASK_FOLDER_DOWNLOAD || type == TRANS_TASK_FOLDER_UPLOAD; }

std::string InsertSql(const std::string& table, const TaskRecord& record) {
  // Columns and values are built from the same record, because the two lists have to agree in
  // number and order.
  return insert_exp(raw_exp(table), raw_exp(BuildColumnList(record)), raw_exp(BuildValueList(record))).text();
}

std::string UpdateRowSql(const std::string& table, const TaskRecord& record, int64_t recordId) {
  return update_exp(raw_exp(table), raw_exp(BuildSetList(record)), RowCondition(recordId)).text();
}

std::string DeleteRowSql(const std::string& table, int64_t recordId) {
  return delete_exp(raw_exp(table), RowCondition(recordId)).text();
}

// Inserts the row and hands the context its new id (-1 when the insert
// failed).
std::error_code InsertRow(TransTaskContext& task, const std::string& sql) {
  // The start value stays in place if the insert fails, so the context ends up with -1 instead of
  // an ID that belongs to some other row.
  int64_t recordId = -1;
  std::error_code ec = Db().ExecuteInsert(sql, &recordId);
  task.SetRecordID(recordId);
  return ec;
}

// The row of a new file task of the given type; any other type gets no table
// and its statement fails.
void CreateFileRow(TransTaskContext& task, int32_t fileType, const wchar_t* format) {
  // A context rebuilt from the master table is flagged as restored and already has its row, so it
  // must not be inserted again.
  if (task.GetDBFlag() != kTransDBFlagNew) return;
  TaskRecord record;
  FillNewRow(record, task, true);
  std::string table;
  if (task.GetTaskType() == fileType) {
    // A file inside a folder task goes to that folder's sub-table, a file without a parent to the
    // master table. The local pointer keeps the parent alive while its ID is read.
    std::shared_ptr<TransTaskContext> parent = task.GetParentTask();
    table = parent ? SubTableOf(*parent) : MasterTable();
    record.SetTxCtxData(task.ToCtxData());
  }
  std::string sql = InsertSql(table, record);
  // The insert runs while the arguments are evaluated, so it takes place whatever the log level
  // is. Removing the log call would remove the insert too; the same holds for the other statements
  // run inside LogStatement calls.
  LogStatement(LOG_LEVEL_DEBUG, format, sql, InsertRow(task, sql));
}

// The folder's progress columns (and its document) on its master row,
// logged with the action's format.
void UpdateFolderMasterRow(const TransTaskContext& folder, int level, const wchar_t* format) {
  TaskRecord record;
  FillProgress(record, folder);
  if (IsFolderType(folder.GetTaskType())) record.SetTxCtxData(folder.ToCtxData());
  // The folder's own RecordID belongs to the master table, so this is meant for top-level folders
  // and not for a folder inside another task.
  std::string sql = UpdateRowSql(MasterTable(), record, folder.GetRecordID());
  LogStatement(level, format, sql, Db().Execute(sql));
}

// A download's partial file goes only when it is one: a regular file (not a
// link) named with the partial-file suffix. Anything else stays.
void DeletePartialFile(const std::wstring& path) {
  const std::wstring suffix = kPartialFileSuffix;
  struct stat sb {};
  std::string native = ToFsPath(path).string();
  // The length test comes first, since the subtraction would wrap around for a shorter path. It
  // also rejects a path that is nothing but the suffix. For "a.ovdl", six characters against five,
  // the comparison starts at position 1 and matches.
  const bool named = path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
  // lstat looks at the link itself and not at its target, so a symbolic link with the right name
  // is kept. A file that is already gone fails here too and gets the same log line.
  if (!named || ::lstat(native.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) {
    LogInfo(L"CMasterDeleteDBAction keeps %ls: not a partial download file\n", path.c_str());
    return;
  }
  ::unlink(native.c_str());
}

// The partial files of the unfinished downloads listed in a folder
// download's sub-table.
void DeleteUnfinishedPartialFiles(const std::string& subTable) {
  TaskRecordList rows;
  Db().Query(select_exp().from(raw_exp(subTable)).text(), &rows, 0xffffffffu, 0xffffffffu);
  for (const TaskRecord& row : rows) {
    // Uploads and folders have no partial file to remove, and without a document there is no path
    // to read.
    if (row.GetTxType() != TRANS_TASK_FILE_DOWNLOAD || row.GetTxCtxData().empty()) continue;
    std::vector<std::string> values;
    // A true result is an error: the document could not be read, so the row is skipped and the
    // loop goes on. Otherwise values[0] is the temporary path, the one field asked for.
    if (ReadCtxDocument(row.GetTxCtxData(), "download", {"tmpFilePath"}, values)) continue;
    std::wstring path = Utf8ToWide(values[0]);
    if (!path.empty()) DeletePartialFile(path);
  }
}

}  // namespace

// Passes the type that this action accepts; the shared helper compares it with the context's own
// type before it chooses a table.
void CFileUploadCreateDBAction::Execute() {
  if (!m_taskContext) return;
  CreateFileRow(*m_taskContext, TRANS_TASK_FILE_UPLOAD, L"CFileUploadCreateDBAction sql = %ls ec = %d\n");
}

void CFileDownlaodCreateDBAction::Execute() {
  if (!m_taskContext) return;
  CreateFileRow(*m_taskContext, TRANS_TASK_FILE_DOWNLOAD, L"CFileDownlaodCreateDBAction sql = %ls ec = %d\n");
}

void CFolderCreateDBAction::Execute() {
  // The flag guards both steps: a folder that is not new gets neither a second master row nor
  // another attempt to create its sub-table.
  if (!m_taskContext || m_taskContext->GetDBFlag() != kTransDBFlagNew) return;
  TransTaskContext& task = *m_taskContext;
  TaskRecord record;
  // The size is left out of a new folder's row; the progress updates write that column later.
  FillNewRow(record, task, false);
  if (IsFolderType(task.GetTaskType())) record.SetTxCtxData(task.ToCtxData());
  std::string sql = InsertSql(MasterTable(), record);
  LogStatement(LOG_LEVEL_INFO, L"CFolderCreateDBAction master sql = %ls ec = %d\n", sql, InsertRow(task, sql));
  // The name comes from the task ID and not from the RecordID, so it does not depend on the result
  // of the insert above.
  std::string subTable = SubTableOf(task);
  LogStatement(LOG_LEVEL_INFO, L"CFolderCreateDBAction sub sRepoName = %ls ec = %d\n", subTable,
               Db().CreateSubTable(subTable));
}

void CSubFolderCreateDBAction::Execute() {
  if (!m_taskContext) return;
  std::shared_ptr<TransTaskContext> parent = m_taskContext->GetParentTask();
  // The row can live in the parent's sub-table alone, so without a parent there is nowhere to put
  // it.
  if (!parent) return;
  TransTaskContext& task = *m_taskContext;
  TaskRecord record;
  FillNewRow(record, task, true);
  if (IsFolderType(task.GetTaskType())) record.SetTxCtxData(task.ToCtxData());
  std::string sql = InsertSql(SubTableOf(*parent), record);
  LogStatement(LOG_LEVEL_INFO, L"CSubFolderCreateDBAction sql = %ls ec = %d\n", sql, InsertRow(task, sql));
}

void CFileUPdateDBAction::Execute() {
  if (!m_taskContext) return;
  const TransTaskContext& task = *m_taskContext;
  std::shared_ptr<TransTaskContext> parent = task.GetParentTask();
  TaskRecord record;
  FillProgress(record, task);
  if (IsFileType(task.GetTaskType())) record.SetTxCtxData(task.ToCtxData());
  // Table and RecordID have to belong together. With a parent, RecordID 5 means row 5 of the
  // folder's sub-table; in the master table the same number would be an unrelated task.
  std::string sql = UpdateRowSql(parent ? SubTableOf(*parent) : MasterTable(), record, task.GetRecordID());
  LogStatement(LOG_LEVEL_DEBUG, L"CFileUPdateDBAction sql = %ls ec = %d\n", sql, Db().Execute(sql));
}

void CFolderUpdateDBAction::Execute() {
  if (!m_taskContext) return;
  UpdateFolderMasterRow(*m_taskContext, LOG_LEVEL_DEBUG, L"CFolderUpdateDBAction sql = %ls ec = %d\n");
}

void CResumeFolderErrorDBAction::Execute() {
  if (!m_taskContext) return;
  UpdateFolderMasterRow(*m_taskContext, LOG_LEVEL_INFO, L"CResumeFolderErrorDBAction sql = %ls ec = %d\n");
  if (m_taskContext->GetTaskID().empty()) return;
  TaskRecord record;
  record.SetTxStatus(TRANS_STATUS_WAITING);
  record.SetTxErrorCode("0");
  // There is no row condition, so the statement covers the whole sub-table: a row with error
  // "10013" goes back to waiting with error "0".
  std::string sql = update_exp(raw_exp(SubTableOf(*m_taskContext)), raw_exp(BuildSetList(record))).text();
  LogStatement(LOG_LEVEL_INFO, L"CResumeFolderErrorDBAction sub sql = %ls err = %d\n", sql, Db().Execute(sql));
}

// The file may be null. The derived actions then still write the folder's master row and leave the
// sub-table alone.
CFolderFileDBAction::CFolderFileDBAction(std::shared_ptr<TransTaskContext> folder, std::shared_ptr<TransTaskContext> file)
    : CDBAciton(std::move(folder)), m_fileContext(std::move(file)) {}

// The folder's progress is saved first and does not depend on the file. Deleting the finished
// file's row keeps the sub-table down to files that still need work, which the clean-up of partial
// files relies on.
void CFolderFileFinishDBAction::Execute() {
  if (!m_taskContext) return;
  UpdateFolderMasterRow(*m_taskContext, LOG_LEVEL_DEBUG, L"CFolderFileFinishDBAction master sql = %ls ec = %d\n");
  if (!m_fileContext || m_taskContext->GetTaskID().empty()) return;
  std::string sql = DeleteRowSql(SubTableOf(*m_taskContext), m_fileContext->GetRecordID());
  LogStatement(LOG_LEVEL_INFO, L"CFolderFileFinishDBAction sub sql = %ls ec = %d\n", sql, Db().Execute(sql));
}

void CFolderFileErrorDBAction::Execute() {
  if (!m_taskContext) return;
  UpdateFolderMasterRow(*m_taskContext, LOG_LEVEL_DEBUG, L"CFolderFileErrorDBAction master sql = %ls ec = %d\n");
  if (!m_fileContext || m_taskContext->GetTaskID().empty()) return;
  TaskRecord record;
  // A second record is used for the file, so its values do not mix with the folder's. The table is
  // taken from m_taskContext, so the file's RecordID must come from that folder's sub-table.
  FillProgress(record, *m_fileContext);
  if (IsFileType(m_fileContext->GetTaskType())) record.SetTxCtxData(m_fileContext->ToCtxData());
  std::string sql = UpdateRowSql(SubTableOf(*m_taskContext), record, m_fileContext->GetRecordID());
  LogStatement(LOG_LEVEL_DEBUG, L"CFolderFileErrorDBAction sub sql = %ls ec = %d\n", sql, Db().Execute(sql));
}

// Removes just the one row that describes the folder. The RecordID is looked up in the parent's
// sub-table, so nothing happens without a parent that has an ID.
void CDelSubFolderDBAction::Execute() {
  if (!m_taskContext) return;
  std::shared_ptr<TransTaskContext> parent = m_taskContext->GetParentTask();
  if (!parent || parent->GetTaskID().empty()) return;
  std::string sql = DeleteRowSql(SubTableOf(*parent), m_taskContext->GetRecordID());
  LogStatement(LOG_LEVEL_INFO, L"CDelSubFolderDBAction sub sql = %ls ec = %d\n", sql, Db().Execute(sql));
}

// Leaves the folder's master row in place; CMasterDeleteDBAction is the action that removes both.
void CDelSubTableDBAction::Execute() {
  if (!m_taskContext) return;
  std::string sql = droptable_exp(raw_exp(SubTableOf(*m_taskContext))).text();
  LogStatement(LOG_LEVEL_INFO, L"CDelSubTableDBAction sql = %ls ec = %d\n", sql, Db().Execute(sql));
}

void CMasterDeleteDBAction::Execute() {
  if (!m_taskContext) return;
  const TransTaskContext& task = *m_taskContext;
  if (std::shared_ptr<TransTaskContext> parent = task.GetParentTask()) {
    // Its id belongs to the folder's sub-table: the master table must never
    // see it, and a folder inside a folder task has no sub-table of its own.
    if (parent->GetTaskID().empty()) return;
    std::string sql = DeleteRowSql(SubTableOf(*parent), task.GetRecordID());
    LogStatement(LOG_LEVEL_INFO, L"CMasterDeleteDBAction sub row sql = %ls ec = %d\n", sql, Db().Execute(sql));
    return;
  }
  const int32_t type = task.GetTaskType();
  std::string sql = DeleteRowSql(MasterTable(), task.GetRecordID());
  // A file task has no sub-table, so its work ends with the master row. Any other type goes on to
  // the folder steps below.
  if (IsFileType(type)) {
    LogStatement(LOG_LEVEL_DEBUG, L"CMasterDeleteDBAction master sql = %ls ec = %d\n", sql, Db().Execute(sql));
    return;
  }
  LogStatement(LOG_LEVEL_INFO, L"CMasterDeleteDBAction master1 sql = %ls ec = %d\n", sql, Db().Execute(sql));
  const std::string subTable = SubTableOf(task);
  // This has to come before the drop, because the paths of the partial files are read from the
  // documents in the sub-table's rows. Folder uploads skip it, as they have no partial downloads.
  if (type == TRANS_TASK_FOLDER_DOWNLOAD) DeleteUnfinishedPartialFiles(subTable);
  sql = droptable_exp(raw_exp(subTable)).text();
  LogStatement(LOG_LEVEL_INFO, L"CMasterDeleteDBAction sub sql = %ls ec = %d\n", sql, Db().Execute(sql));
}
