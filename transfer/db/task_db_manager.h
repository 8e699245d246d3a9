#pragma once
// The task database: one SQLite file per account and family cloud in the
// data folder, "transManNew_<user>_<family>.db", with the master table of
// top-level tasks and one sub-table per folder task. The manager owns the only
// connection, which the write queue's runner (pool 3) and the read queue's
// runner (pool 0) share; SQLite runs in serialized mode and every statement
// that changes the file holds m_lock, so changes() and insert_id() belong to
// their statement.
//
// The file is opened in WAL mode with synchronous=NORMAL: a commit returns
// once its batch is in the WAL, so a killed process loses no committed batch
// and a half-written one is ignored at the next open, without an fsync per
// commit. CloseDB checkpoints, so after sign-out the file alone holds
// everything. A file that SQLite finds damaged at open is renamed aside to
// "<name>.corrupt-<time>" and a fresh database takes its place.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "transfer/db/old_task_context.h"
#include "transfer/db/task_record.h"

namespace sq3 {
class database;
class transaction;
}  // namespace sq3

// Error values of the database category.
constexpr int kDBErrNotOpen = 1;
constexpr int kDBErrNoRowChanged = 10014;
constexpr int kDBErrNoTransaction = 10021;

class CTaskDBManager {
 public:
  static CTaskDBManager& GetInstance();
  virtual ~CTaskDBManager();
  CTaskDBManager(const CTaskDBManager&) = delete;
  CTaskDBManager& operator=(const CTaskDBManager&) = delete;

  // Names, opens and prepares the database of the current user and family;
  // false when it cannot be opened (the manager then stays closed).
  bool InitDB();
  // Writes pending imported folder tasks, checkpoints and closes. The caller
  // makes sure no read or restructure still runs on pool 0.
  void CloseDB();

  // "" for "", the two fixed tables unchanged, otherwise the first three
  // characters and the MD5 of the whole name in lower-case hex.
  static std::string GetTableName(const std::string& logicalName);
  std::error_code CreateMasterTable(sq3::database& db);
  std::error_code CreateSubTable(const std::string& physicalName);
  // A statement without rows; an update that changed no row gives 10014.
  std::error_code Execute(std::string sql);
  std::error_code ExecuteInsert(std::string sql, int64_t* recordId);
  // Clears the list and appends one record per row (nothing when closed).
  void Query(std::string sql, TaskRecordList* records, uint32_t maskLow, uint32_t maskHigh);
  // The same select, each row handed over as soon as it is read, so a large
  // table is never held in memory at once; the number of rows read.
  size_t QueryEach(const std::string& sql, uint32_t maskLow, uint32_t maskHigh,
                   const std::function<void(const TaskRecord&)>& visit);
  std::error_code BeginTransaction();
  std::error_code CommitTransaction();

  // The import of older task records.
  void StartRestructure();
  void BackupDB(std::wstring dbPath);
  void RestructureDB();
  void DeleteOldType4Rows();
  void SelectOldRecords(OldTaskRecordList* records);
  void ImportOldTask(const std::shared_ptr<OldTaskContext>& task, const std::string& taskName);
  void BuildRecordFromOld(TaskRecord& record, const std::string& taskName, const std::shared_ptr<OldTaskContext>& task,
                          int32_t type);
  void CollectFolderTask(const std::shared_ptr<OldTaskContext>& task, bool firstOfFolder);
  void BuildFolderRecord(MigratedFolderTask& folder, const std::shared_ptr<OldTaskContext>& task);
  void UpdateFolderState(MigratedFolderTask& folder, int32_t fileState);
  void WriteMigratedFolderTasks();

  // Where the previous version's database lies; empty (the default) means
  // there is nothing to import.
  void SetPreviousDbPathSource(std::function<std::wstring()> source);

  bool IsOpen() const;
  std::wstring GetDbPath() const;
  bool IsRestructurePending() const;
  // Where the last InitDB kept a damaged file it set aside; "" when the file
  // was sound.
  std::wstring GetDamagedFileKeptAt() const;
  // Whether the last InitDB could not open its file at all (a folder in its
  // place, no data folder, a data folder that is a file); CloseDB clears it.
  bool IsUnusable() const;

 private:
  CTaskDBManager();

  std::shared_ptr<sq3::database> Connection() const;
  void SetConnection(std::shared_ptr<sq3::database> db);

  std::wstring m_fileName;
  std::wstring m_dbPath;
  std::wstring m_backupDbPath;
  std::wstring m_previousDbPath;
  std::map<std::string, int> m_importedFolders;
  std::map<std::string, MigratedFolderTask> m_migratedFolders;
  mutable std::recursive_mutex m_lock;
  std::shared_ptr<sq3::database> m_db;
  std::unique_ptr<sq3::transaction> m_transaction;
  bool m_inTransaction = false;
  bool m_restructurePending = false;
  std::shared_ptr<CRestructureDBTask> m_restructureTask;

  // Guards the connection pointer for readers that do not take m_lock.
  mutable std::mutex m_connectionLock;
  std::function<std::wstring()> m_previousDbPathSource;
  std::wstring m_damagedFileKeptAt;
  bool m_unusable = false;
};
