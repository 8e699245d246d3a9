// The import of the previous version's task records into the current tables.
#include <sys/stat.h>

#include <cstdlib>

#include "core/env.h"
#include "core/log.h"
#include "core/speed_meter.h"
#include "core/sq3.h"
#include "core/strutil.h"
#include "core/task_runner.h"
#include "transfer/db/sql_exp.h"
#include "transfer/db/task_db_manager.h"

namespace {

std::error_code GenericError(int value) { return std::error_code(value, std::generic_category()); }

uint32_t Ticks() { return CSpeedMeter::SystemTicks(); }

// The old documents kept the folder task id in the program's code page.
std::string ConvertFolderTaskId(const std::string& stored) {
  // An empty conversion result falls back to the stored bytes, so a folder task id that isn't
  // empty never turns into an empty one. ImportOldTask depends on that: it takes an empty id to
  // mean that the task belongs to no folder.
  std::string converted = WideToUtf8(AnsiToWide(stored));
  return converted.empty() ? stored : converted;
}

// Text without leading digits gives 0, trailing characters are ignored, and values out of range
// are clamped to the limits of long long. An empty contentLength therefore reads as 0, which
// CommonValid accepts.
int64_t Int64FromText(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

}  // namespace

// ---- old records and documents

void ReadOldTaskRecord(sq3::cursor& cursor, OldTaskRecord& record, uint64_t mask) {
  // Both scratch variables are shared by all columns. A field and its mask bit are set only after
  // the read succeeded, so afterwards record.mask tells which fields hold a stored value. A column
  // that is not requested or cannot be read leaves its field as it was.
  int64_t number = 0;
  std::string text;
  if ((mask & OTC_recordID) && cursor.get_int64_by_name("recordID", number) == 0) {
    record.recordID = number;
    record.mask |= OTC_recordID;
  }
  if ((mask & OTC_taskID) && cursor.get_text_by_name("taskID", text) == 0) {
    record.taskID = text;
    record.mask |= OTC_taskID;
  }
  if ((mask & OTC_txType) && cursor.get_int64_by_name("txType", number) == 0) {
    record.txType = static_cast<int32_t>(number);
    record.mask |= OTC_txType;
  }
  if ((mask & OTC_lastStatus) && cursor.get_int64_by_name("lastStatus", number) == 0) {
    record.lastStatus = static_cast<int32_t>(number);
    record.mask |= OTC_lastStatus;
  }
  // The bit depends on the parse as well: a createTime whose text is no valid time counts as not
  // read.
  if ((mask & OTC_createTime) && cursor.get_text_by_name("createTime", text) == 0 &&
      TimeFromColumnText(text, record.createTime)) {
    record.mask |= OTC_createTime;
  }
  if ((mask & OTC_taskCtxData) && cursor.get_text_by_name("taskCtxData", text) == 0) {
    record.taskCtxData = text;
    record.mask |= OTC_taskCtxData;
  }
  if ((mask & OTC_taskName) && cursor.get_text_by_name("taskName", text) == 0) {
    record.taskName = text;
    record.mask |= OTC_taskName;
  }
}

namespace {

// The elements both old kinds carry, read after the kind's own ones.
const std::vector<const char*>& CommonElements() {
  // ReadCommon addresses these names by position, v[i] to v[i + 11], so a change of order or
  // number here needs the same change there. The spelling "compeleteTime" is the element name in
  // the stored documents and has to stay.
  static const std::vector<const char*> names = {
      "contentLength", "completedBytes", "localPath",  "fileHash",        "lastWriteTime", "lastStatus",
      "createTime",    "compeleteTime",  "folderTaskID", "folderLocalPath", "folderID",      "errorcode"};
  return names;
}

// The kind's own names come first, so the common ones start at the index equal to their number: 2
// for downloads, 4 for uploads. Those are the offsets the two Parse methods pass to ReadCommon.
std::vector<const char*> ElementsOf(std::initializer_list<const char*> own) {
  std::vector<const char*> names(own);
  names.insert(names.end(), CommonElements().begin(), CommonElements().end());
  return names;
}

}  // namespace

// Fills the shared fields from the twelve values starting at v[i] and returns whether createTime
// could be parsed. Only that time decides validity; the last-write and complete times are skipped
// when they don't parse, leaving the task's earlier value.
bool OldTaskContext::ReadCommon(const std::vector<std::string>& v, size_t i) {
  SetContentLength(Int64FromText(v[i]));
  SetCompletedBytes(Int64FromText(v[i + 1]));
  SetLocalPath(Utf8ToWide(v[i + 2]));
  SetFileHash(v[i + 3]);
  SYSTEMTIME t;
  if (!v[i + 4].empty() && TimeFromColumnText(v[i + 4], t)) SetLastWriteTime(t);
  SetLastStatus(std::atoi(v[i + 5].c_str()));
  t = SYSTEMTIME();
  const bool createParsed = TimeFromColumnText(v[i + 6], t);
  if (createParsed) SetCreateTime(t);
  t = SYSTEMTIME();
  if (TimeFromColumnText(v[i + 7], t)) SetCompleteTime(t);
  // Kept exactly as stored. ImportOldTask and BuildFolderRecord convert the id when they need the
  // current form, while m_migratedFolders is keyed by this unconverted one.
  SetFolderTaskID(v[i + 8]);
  SetFolderLocalPath(Utf8ToWide(v[i + 9]));
  SetFolderID(v[i + 10]);
  SetErrorCode(GenericError(std::atoi(v[i + 11].c_str())));
  return createParsed;
}

// A length of zero passes, so empty files are valid; only a negative length or an empty path
// fails.
bool OldTaskContext::CommonValid() const { return !GetLocalPath().empty() && GetContentLength() >= 0; }

std::error_code OldDownloadTaskContext::Parse(std::string text) {
  std::vector<std::string> v;
  std::error_code ec = ReadCtxDocument(text, "download", ElementsOf({"sourceSID", "tmpFilePath"}), v);
  // Returning here leaves the task untouched with its initial values. Past this point the fields
  // are filled even if the checks below fail, which lets RestructureDB import a partly valid
  // document.
  if (ec) return ec;
  m_sourceSID = v[0];
  m_tmpFilePath = Utf8ToWide(v[1]);
  const bool createParsed = ReadCommon(v, 2);
  if (m_sourceSID.empty() || !CommonValid() || GetFileHash().empty() || !createParsed) {
    return GenericError(kCtxDataUnreadable);
  }
  // Progress beyond the file's size can't be right, so the transfer starts over: 80 completed of
  // 50 bytes becomes 0 of 50. Documents that fail the check above keep their number.
  if (GetCompletedBytes() > GetContentLength()) SetCompletedBytes(0);
  return {};
}

std::error_code OldUploadTaskContext::Parse(std::string text) {
  std::vector<std::string> v;
  std::error_code ec =
      ReadCtxDocument(text, "upload", ElementsOf({"uploadID", "parentSID", "fileName", "uploadType"}), v);
  if (ec) return ec;
  m_uploadID = v[0];
  m_parentSID = v[1];
  m_fileName = v[2];
  m_uploadType = std::atoi(v[3].c_str());
  const bool createParsed = ReadCommon(v, 4);
  // Unlike a download, an upload may lack its hash and its uploadID; the parent and the file name
  // are required instead.
  if (m_parentSID.empty() || m_fileName.empty() || !CommonValid() || !createParsed) {
    return GenericError(kCtxDataUnreadable);
  }
  if (GetCompletedBytes() > GetContentLength()) SetCompletedBytes(0);
  return {};
}

// ---- the reactor task

std::shared_ptr<CRestructureDBTask> CRestructureDBTask::New() {
  std::shared_ptr<CRestructureDBTask> task(new CRestructureDBTask());
  task->SetRunnerPool(GetTaskRunnerPoolTable().GetDefaultPool());
  return task;
}

void CRestructureDBTask::RequestStop() {
  {
    // The lock covers just the flag and is released before the event is posted, so Run, which
    // takes the same lock, is not held up by it.
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    m_stopped = true;
  }
  PostEvent(CReactorTask::kStopEvent, 0);
}

std::error_code CRestructureDBTask::Run(uint64_t events) {
  const uint32_t low = LowEvents(events);
  // A stop wins when both events arrive together: the import is then not started. The flag is read
  // again after BackupDB has returned, so a stop requested during an import shows in the result
  // once that import has ended.
  if (low & CReactorTask::kStopEvent) {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    m_stopped = true;
  } else if (low & kStartEvent) {
    CTaskDBManager::GetInstance().BackupDB(L"");
  }
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  return m_stopped ? GenericError(60000) : std::error_code();
}

// ---- the manager's side

void CTaskDBManager::StartRestructure() {
  std::shared_ptr<CRestructureDBTask> task;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The task is created on the first call and reused later. The local copy keeps it alive while
    // the event is posted after the lock is released; the import itself then runs in
    // CRestructureDBTask::Run.
    if (!m_restructureTask) m_restructureTask = CRestructureDBTask::New();
    task = m_restructureTask;
  }
  task->PostEvent(CRestructureDBTask::kStartEvent, 0);
}

void CTaskDBManager::BackupDB(std::wstring dbPath) {
  std::wstring backup;
  bool pending = false;
  {
    // Takes a snapshot of the shared state so that the file check below runs without the lock.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (dbPath.empty()) dbPath = m_dbPath;
    backup = m_backupDbPath;
    pending = m_restructurePending;
  }
  struct stat sb {};
  // Without a previous database file there is nothing to import, and the function ends before it
  // logs or clears the pending flag.
  if (backup.empty() || ::stat(ToFsPath(backup).string().c_str(), &sb) != 0) return;
  const uint32_t start = Ticks();
  if (!dbPath.empty() && pending) {
    RestructureDB();
    // At most once per opening.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_restructurePending = false;
  }
  // The unsigned subtraction stays correct if the tick counter wraps once in between: from
  // 0xFFFFFFF0 to 0x10 gives 32.
  LogInfo(L"CTaskDBManager::BackupDB take time = %d\n", static_cast<int>(Ticks() - start));
}

void CTaskDBManager::RestructureDB() {
  if (!Connection()) return;
  LogInfo(L"CTaskDBManager::RestructureDB  重构数据库 Starttime = %d\n", static_cast<int>(Ticks()));
  // Everything from the deletion to the folder rows is done between this call and
  // CommitTransaction. The order matters: the folder rows hold counters that are complete only
  // after the last old record has been imported.
  BeginTransaction();
  DeleteOldType4Rows();
  OldTaskRecordList records;
  // The records are read into memory first, so the cursor on the old table is closed before the
  // loop creates tables and inserts rows.
  SelectOldRecords(&records);
  for (const OldTaskRecord& record : records) {
    const int32_t type = record.txType;
    if (type < 0 || type > 3) continue;
    std::shared_ptr<OldTaskContext> task;
    // Types 0 and 2 carry download documents, 1 and 3 upload documents; 2 and 3 are the records of
    // folders themselves, 0 and 1 those of files. Other types, such as 6, were skipped above and
    // stay in the old table.
    if (type == 0 || type == 2) {
      task = std::make_shared<OldDownloadTaskContext>(record.taskID, type);
    } else {
      task = std::make_shared<OldUploadTaskContext>(record.taskID, type);
    }
    // Imported with whatever the document gave, valid or not.
    task->Parse(record.taskCtxData);
    // Status and create time come from the parsed document, not from the old lastStatus and
    // createTime columns. If the document can't be read, the row gets the task's initial values.
    ImportOldTask(task, record.taskName);
  }
  WriteMigratedFolderTasks();
  CommitTransaction();
  LogInfo(L"CTaskDBManager::RestructureDB  重构数据库完成 Endtime = %d\n", static_cast<int>(Ticks()));
}

void CTaskDBManager::DeleteOldType4Rows() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  Execute(std::string("delete from ") + kOldTaskTableName + " where " + "txType" + "=" + "4");
}

void CTaskDBManager::SelectOldRecords(OldTaskRecordList* records) {
  std::shared_ptr<sq3::database> db = Connection();
  // Without a connection the caller's list is left as it is; if the statement can't be prepared,
  // the list is empty.
  if (!db || records == nullptr) return;
  records->clear();
  sq3::statement st(*db);
  if (st.prepare(std::string("select * from ") + kOldTaskTableName) != 0) return;
  sq3::cursor cur = st.get_cursor();
  // 100 is SQLITE_ROW. Any other result, the normal end as well as an error, ends the loop and
  // keeps the records read so far.
  while (cur.step() == 100) {
    OldTaskRecord record;
    ReadOldTaskRecord(cur, record, ~uint64_t{0});
    records->push_back(std::move(record));
  }
}

void CTaskDBManager::ImportOldTask(const std::shared_ptr<OldTaskContext>& task, const std::string& taskName) {
  if (!task || !Connection()) return;
  const std::string folderTaskId = ConvertFolderTaskId(task->GetFolderTaskID());
  const int32_t type = task->GetType();
  // A task outside any folder becomes one row of the master table and takes no part in the folder
  // counting.
  if (folderTaskId.empty()) {
    TaskRecord record;
    BuildRecordFromOld(record, taskName, task, type);
    ExecuteInsert(insert_exp(raw_exp(kMasterTableName), raw_exp(BuildColumnList(record)),
                             raw_exp(BuildValueList(record)))
                      .text(),
                  nullptr);
    return;
  }
  const std::string subTable = GetTableName(folderTaskId);
  bool first = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // emplace reports true only for an id not seen before, so the sub-table is created once per
    // folder, whichever of its records comes first.
    first = m_importedFolders.emplace(folderTaskId, 0).second;
  }
  if (first) CreateSubTable(subTable);
  // Only unfinished files get a sub-table row. A folder's own record (types 2 and 3) and files in
  // state 7 are left out, but CollectFolderTask still takes them into account.
  if (type != 2 && type != 3 && task->GetLastStatus() != 7) {
    TaskRecord record;
    BuildRecordFromOld(record, taskName, task, type);
    ExecuteInsert(
        insert_exp(raw_exp(subTable), raw_exp(BuildColumnList(record)), raw_exp(BuildValueList(record))).text(),
        nullptr);
  }
  CollectFolderTask(task, first);
}

void CTaskDBManager::BuildRecordFromOld(TaskRecord& record, const std::string& taskName,
                                        const std::shared_ptr<OldTaskContext>& task, int32_t type) {
  if (!task) return;
  record.SetTxID(task->GetTaskID());
  record.SetTxName(taskName);
  record.SetTxType(type);
  record.SetTxStatus(task->GetLastStatus());
  record.SetTxCreateTime(task->GetCreateTime());
  record.SetTxContentLength(std::to_string(task->GetContentLength()));
  record.SetTXCompletedBytes(std::to_string(task->GetCompletedBytes()));
  record.SetTxFileHash(task->GetFileHash());
  record.SetTxLocalPath(WideToUtf8(task->GetLocalPath()));
  record.SetTxLastWriteTime(task->GetLastWriteTime());
  // The complete time repeats the last-write time; the parsed compeleteTime is not used here.
  record.SetTxCompleteTime(task->GetLastWriteTime());
  record.SetTxErrorCode(std::to_string(task->GetErrorCode().value()));
  // Only files get a document here, with the element names of the current format: sourceSID
  // becomes downloadFileID, uploadID uploadFileID, parentSID parentFolderID and uploadType
  // completeType.
  if (type == 0) {
    if (auto download = std::dynamic_pointer_cast<OldDownloadTaskContext>(task)) {
      record.SetTxCtxData(WriteCtxDocument(
          "download", {{"downloadFileID", download->GetSourceSID()},
                       {"tmpFilePath", WideToUtf8(download->GetTmpFilePath())}}));
    }
  } else if (type == 1) {
    if (auto upload = std::dynamic_pointer_cast<OldUploadTaskContext>(task)) {
      record.SetTxCtxData(WriteCtxDocument("upload", {{"uploadFileID", upload->GetUploadID()},
                                                      {"parentFolderID", upload->GetParentSID()},
                                                      {"fileName", upload->GetFileName()},
                                                      {"completeType", std::to_string(upload->GetUploadType())}}));
    }
  }
}

namespace {

// Counts each file in exactly one of three groups, so errorCount + finishedCount + otherCount
// equals sumCount, which the default case of UpdateFolderState builds on.
void CountFolderFile(MigratedFolderTask& folder, int32_t state) {
  if (state == 0) {
    ++folder.errorCount;
  } else if (state == 7) {
    ++folder.finishedCount;
  } else {
    ++folder.otherCount;
  }
  ++folder.sumCount;
}

}  // namespace

// The first record seen of a folder creates its entry, later ones only update it. A folder's own
// record is not counted when it comes first but is counted like a file when it comes later.
void CTaskDBManager::CollectFolderTask(const std::shared_ptr<OldTaskContext>& task, bool firstOfFolder) {
  if (!task) return;
  const int32_t type = task->GetType();
  const int32_t state = task->GetLastStatus();
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (firstOfFolder) {
    MigratedFolderTask folder;
    BuildFolderRecord(folder, task);
    // Counting has to precede UpdateFolderState, whose default case compares the counters
    // including the current file.
    if (type != 2 && type != 3) CountFolderFile(folder, state);
    UpdateFolderState(folder, state);
    m_migratedFolders.emplace(task->GetFolderTaskID(), std::move(folder));
    return;
  }
  auto it = m_migratedFolders.find(task->GetFolderTaskID());
  if (it == m_migratedFolders.end()) return;
  CountFolderFile(it->second, state);
  UpdateFolderState(it->second, state);
}

// Derives the folder's state step by step, so it depends on the order of the files. With a
// finished own record and then files in states 5 and 2, it goes from 7 to 1 (one active, none
// paused) and then to 2 (one each). If no condition holds, the previous state stays.
void CTaskDBManager::UpdateFolderState(MigratedFolderTask& folder, int32_t fileState) {
  switch (fileState) {
    case 9:
      folder.state = 0;
      break;
    case 2:
      ++folder.pausedCount;
      if (folder.pausedCount >= folder.activeCount) folder.state = 2;
      break;
    case 1:
    case 4:
    case 5:
    case 6:
    case 8:
      ++folder.activeCount;
      if (folder.activeCount > folder.pausedCount) {
        folder.state = 1;
      } else if (folder.activeCount == folder.pausedCount) {
        folder.state = 2;
      }
      break;
    default:
      if (folder.finishedCount + folder.errorCount == folder.sumCount && folder.otherCount == 0 &&
          folder.errorCount > 0) {
        folder.state = 0;
      } else if (folder.sumCount == folder.finishedCount && folder.errorCount == 0 && folder.otherCount == 0) {
        folder.state = 7;
      }
      break;
  }
}

// Works in two phases. With a task it fills the record from the first one seen of the folder; with
// a null task it completes that record with the final state and a document holding the counters,
// so the null call must come last.
void CTaskDBManager::BuildFolderRecord(MigratedFolderTask& folder, const std::shared_ptr<OldTaskContext>& task) {
  TaskRecord& record = folder.record;
  if (!task) {
    const int32_t type = record.GetTxType();
    if (type == 2) {
      record.SetTxCtxData(WriteCtxDocument("downloadFolder", {{"folderID", folder.folderID},
                                                              {"nFinishedCount", std::to_string(folder.finishedCount)},
                                                              {"nErrorCount", std::to_string(folder.errorCount)},
                                                              {"nSumCount", std::to_string(folder.sumCount)}}));
    } else if (type == 3) {
      record.SetTxCtxData(WriteCtxDocument("uploadFolder", {{"folderID", folder.folderID},
                                                            {"parentFolderID", folder.parentFolderID},
                                                            {"nFinishedCount", std::to_string(folder.finishedCount)},
                                                            {"nErrorCount", std::to_string(folder.errorCount)},
                                                            {"nSumCount", std::to_string(folder.sumCount)}}));
    }
    record.SetTxStatus(folder.state);
    return;
  }

  std::wstring localPath;
  // Uploads, types 1 and 3, lead to a folder of type 3, downloads to one of type 2. A file
  // describes its folder through folderID and folderLocalPath, whereas a folder's own record gives
  // its own path.
  int32_t folderType = 3;
  switch (task->GetType()) {
    case 1:
      folder.folderID = folder.parentFolderID = task->GetFolderID();
      localPath = task->GetFolderLocalPath();
      break;
    case 3:
      if (auto upload = std::dynamic_pointer_cast<OldUploadTaskContext>(task)) {
        folder.parentFolderID = upload->GetParentSID();
      }
      localPath = task->GetLocalPath();
      break;
    case 2:
      if (auto download = std::dynamic_pointer_cast<OldDownloadTaskContext>(task)) {
        folder.folderID = download->GetSourceSID();
      }
      localPath = task->GetLocalPath();
      folderType = 2;
      break;
    default:
      folder.folderID = task->GetFolderID();
      localPath = task->GetFolderLocalPath();
      folderType = 2;
      break;
  }
  std::wstring parent;
  std::wstring name;
  // A path that can't be split serves as the name in full.
  if (SplitParentAndName(localPath, parent, name) != 0) name = localPath;

  SYSTEMTIME lastWrite = task->GetLastWriteTime();
  // Year and month both zero mean that the document gave no usable time; the time of the import is
  // used instead.
  if (lastWrite.wYear == 0 && lastWrite.wMonth == 0) lastWrite = LocalSystemTime();
  record.SetTxID(ConvertFolderTaskId(task->GetFolderTaskID()));
  record.SetTxName(WideToUtf8(name));
  record.SetTxType(folderType);
  record.SetTxStatus(task->GetLastStatus());
  record.SetTxLastWriteTime(lastWrite);
  record.SetTxCompleteTime(lastWrite);
  record.SetTxCreateTime(task->GetCreateTime());
  record.SetTxContentLength("");
  record.SetTXCompletedBytes("");
  record.SetTxFileHash("");
  record.SetTxLocalPath(WideToUtf8(localPath));
  record.SetTxErrorCode("");
}

void CTaskDBManager::WriteMigratedFolderTasks() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (m_migratedFolders.empty()) return;
  for (const auto& entry : m_migratedFolders) {
    // Works on a copy because the map's entries are const in this loop; the null task makes
    // BuildFolderRecord finish the copy.
    MigratedFolderTask folder = entry.second;
    BuildFolderRecord(folder, nullptr);
    const TaskRecord& record = folder.record;
    ExecuteInsert(insert_exp(raw_exp(kMasterTableName), raw_exp(BuildColumnList(record)),
                             raw_exp(BuildValueList(record)))
                      .text(),
                  nullptr);
    // A folder that ended in state 7 keeps only its master row. TxID already holds the converted
    // id, so the name matches the sub-table ImportOldTask created.
    if (folder.state == 7) Execute(droptable_exp(raw_exp(GetTableName(record.GetTxID()))).text());
  }
  m_migratedFolders.clear();
}
