#pragma once
// Transfer reports. The transfer engine hands in one statistics row per
// ended task and one user action per finished or failed file transfer. The
// rows are stored in the account's report database when the library shuts
// down and sent as one statistics report the next time that database is
// opened; the user actions are sent in batches at the interval the
// service's report answers set. The database work and the periodic sending
// run on a background task of the background runner pool.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "core/export.h"
#include "core/reactor_task.h"
#include "core/sq3.h"
#include "folders/file_system_manager.h"
#include "folders/report_records.h"

// The table "FileTransNormalDataRepo" of the report database: rows are only
// inserted, selected all at once and deleted all at once.
class LUMORA_API FileTransferReportTable {
 public:
  static constexpr const char* kTableName = "FileTransNormalDataRepo";

  FileTransferReportTable();
  ~FileTransferReportTable();
  FileTransferReportTable(const FileTransferReportTable&) = delete;
  FileTransferReportTable& operator=(const FileTransferReportTable&) = delete;

  // Creates the table when missing; on success works on that database
  // (not owned) with a new transaction guard.
  std::error_code Create(sq3::database* db);
  // Replaces the list's content by every stored row.
  void SelectAll(TransferRowList& rows);
  std::error_code Insert(const CFileTransferReportData& row);
  std::error_code DeleteAll();
  std::error_code BeginTransaction();
  std::error_code CommitTransaction();
  // Forgets the database and frees the transaction guard.
  void Release();

  // The set fields' names and values, in field order, joined by ",".
  static std::string BuildColumnList(const CFileTransferReportData& row);
  static std::string BuildValueList(const CFileTransferReportData& row);

 private:
  std::recursive_mutex m_lock;
  sq3::database* m_db = nullptr;
  std::unique_ptr<sq3::transaction> m_transaction;
  bool m_inTransaction = false;
};

class CFileTransferReportManager;

// A user action as one string, and back (the queue's own form).
LUMORA_API std::string PackUserAction(const FileTransferReportStruct& action);
LUMORA_API std::shared_ptr<FileTransferReportStruct> UnpackUserAction(const std::string& packed);

// The background task: event 0x1 opens the report database, 0x400 arms the
// periodic sending, 0x200 is one period, 0x2 stops the task.
class LUMORA_API CInitLogFileTransferReport : public CReactorTask {
 public:
  static constexpr uint32_t kEventOpen = 0x1;
  static constexpr uint32_t kEventStop = 0x2;
  static constexpr uint32_t kEventPeriod = 0x200;
  static constexpr uint32_t kEventArm = 0x400;

  static std::shared_ptr<CInitLogFileTransferReport> New(std::weak_ptr<CFileTransferReportManager> manager);
  ~CInitLogFileTransferReport() override;

  std::error_code Start();
  std::error_code ArmReportTimer();
  void Stop() override;
  // Whether a period is waiting on the delayed-event timer.
  bool IsPeriodPending();

 protected:
  std::error_code Run(std::uint64_t events) override;

 private:
  explicit CInitLogFileTransferReport(std::weak_ptr<CFileTransferReportManager> manager);
  // Schedules one period when none waits and the interval is positive.
  void SchedulePeriod(const std::shared_ptr<CFileTransferReportManager>& manager);

  std::weak_ptr<CFileTransferReportManager> m_manager;
  bool m_stopped = false;
  bool m_periodPending = false;  // runner thread only, read by tests under the task lock
};

class LUMORA_API CFileTransferReportManager : public CFileSystemManagerListener,
                                              public std::enable_shared_from_this<CFileTransferReportManager> {
 public:
  // The process-wide manager, kept until the process ends.
  static CFileTransferReportManager& Get();
  // A manager of its own (tests); registered with the file-operations
  // service like the process-wide one.
  static std::shared_ptr<CFileTransferReportManager> New();
  ~CFileTransferReportManager() override;

  // After every sign-in: creates the background task once and starts it.
  void Init();
  // At shut-down: stores the complete rows and closes the database.
  void Uninit();

  // Keeps the row under the task id; a key already present keeps its row.
  bool AddTransferReport(const std::string& key, const std::shared_ptr<CFileTransferReportData>& row);
  // Queues an action; an empty record or one without a file id is refused.
  bool AddUserAction(const std::shared_ptr<FileTransferReportStruct>& action);

  void FileTransferReportResponse(FSMRESPAR_FILETRANSFERREPORT* result) override;

  // Work of the background task.
  void OpenReportDatabase();
  void LoadStoredReports(const std::shared_ptr<FileTransferReportTable>& table);
  void SendUserActions();
  // Batch i of the queue for a batch size; the whole queue for a size of 0
  // or less.
  static UserActionList GetUserActionRange(const UserActionList& actions, int64_t batchSize, uint64_t batch);

  // What was handed in and not yet sent (the queued actions are taken out).
  UserActionList TakeUserActions();
  std::shared_ptr<CFileTransferReportData> GetTransferReport(const std::string& key);
  std::size_t GetTransferReportCount();
  void Clear();

  ReportSettingsFields GetReportSettings();
  std::size_t GetSendingRowCount();
  std::size_t GetUserActionCount();
  // The open database's file; empty when none is open.
  std::wstring GetDatabasePath();
  std::shared_ptr<CInitLogFileTransferReport> GetTask();
  // The report database's file of a user name.
  static std::wstring DatabasePathFor(const std::string& userName);

 private:
  CFileTransferReportManager();

  // The cookie of the statistics report: its answer alone decides about the
  // rows it carried; every answer to the manager carries the settings.
  void* RowsCookie() { return &m_sendingRows; }
  // With m_reportLock held: makes the table current and moves its rows out
  // for sending (the queued actions are dropped).
  TransferRowList TakeStoredRowsLocked(const std::shared_ptr<FileTransferReportTable>& table);
  // Sends the rows taken out; rows that could not be sent go back at once.
  void SendStoredRows(const std::shared_ptr<FileTransferReportTable>& table, const TransferRowList& rows);
  // With m_reportLock held: writes the complete pending rows and the rows
  // still awaiting an answer into the open table, then closes it.
  void StoreRowsAndCloseLocked();
  // Inserts the rows in one transaction of the table.
  static void InsertRows(FileTransferReportTable& table, const TransferRowList& rows);

  bool m_armTimerPending = false;
  bool m_periodicArmed = false;  // the periodic sending was armed since the database opened
  std::shared_ptr<sq3::database> m_database;
  std::string m_databaseUser;
  std::wstring m_databasePath;
  std::shared_ptr<CInitLogFileTransferReport> m_initTask;
  std::recursive_mutex m_rowsLock;
  std::map<std::string, std::shared_ptr<CFileTransferReportData>> m_pendingRows;
  std::recursive_mutex m_reportLock;
  std::shared_ptr<FileTransferReportTable> m_table;
  TransferRowList m_sendingRows;
  std::recursive_mutex m_actionsLock;
  // User actions wait packed (PackUserAction): between two reports a busy
  // engine queues tens of thousands, and a record of fourteen strings is
  // several times what they hold.
  std::list<std::string> m_userActions;
  ReportSettingsFields m_reportSettings;  // of the last successful answer
};

// The sign-in report, sent when a sign-in completes; its answer is dropped.
class LUMORA_API CUserLoginActionReportManager : public CFileSystemManagerListener {
 public:
  static CUserLoginActionReportManager& Get();
  // 1 when the report was sent, 0 without a session.
  int SendLoginActionReport();

 private:
  CUserLoginActionReportManager();
  ~CUserLoginActionReportManager() override;
};
