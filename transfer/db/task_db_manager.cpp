/*
 * Opens the SQLite file of the current user and family, runs statements on it and closes it again.
 * InitDB picks the path, may seed the file from a previous database, opens it, publishes the
 * connection and creates the master table together with the transaction guard that batches need.
 * Statements that change data run under the recursive m_lock, while reads take their own shared
 * reference to the connection and do not wait for that lock. CloseDB writes out pending folder
 * tasks first, then drops the guard, checkpoints and releases the connection.
 */
#include "transfer/db/task_db_manager.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "core/account_info.h"
#include "core/digest.h"
#include "core/env.h"
#include "core/log.h"
#include "core/private_database.h"
#include "core/regular_file.h"
#include "core/sq3.h"
#include "core/strutil.h"
#include "net/error.h"
#include "transfer/db/sql_exp.h"

namespace {

// SQLite result codes and the manager's own values share this category, so a value of 1 can mean a
// closed database or SQLite's general error.
std::error_code DbError(int value) { return std::error_code(value, GetNddbErrCategory()); }

std::string Native(const std::wstring& path) { return ToFsPath(path).string(); }

// Anything stat can reach counts, a folder included; an empty path or a failing stat reads as
// absent.
bool FileExists(const std::wstring& path) {
  struct stat sb {};
  return !path.empty() && ::stat(Native(path).c_str(), &sb) == 0;
}

// Copies of the task list are private to the user, as the database is.
constexpr mode_t kPrivateFileMode = 0600;

// Copies a file to a path that must not exist yet; a partial copy is removed.
bool CopyFileNoOverwrite(const std::wstring& from, const std::wstring& to) {
  int openError = 0;
  int in = OpenRegularFile(from, O_RDONLY, openError);
  if (in < 0) return false;
  // O_EXCL makes the open fail when the target already exists, so an existing file is neither
  // overwritten nor reached by the unlink below. The mode is given at creation, so the copy is
  // never readable by others, not even briefly.
  int out = ::open(Native(to).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Zero is the end of the file and means success; a negative count is a read error and fails
      // the copy.
      ok = n == 0;
      break;
    }
    // write may take fewer bytes than offered. If 65536 were read and the first write took 40000,
    // the next one starts at offset 40000 with 25536 left.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  ::close(in);
  // close can report a write error that was held back until then, so its result counts towards the
  // success of the copy.
  if (::close(out) != 0) ok = false;
  if (!ok) ::unlink(Native(to).c_str());
  return ok;
}

}  // namespace

CTaskDBManager& CTaskDBManager::GetInstance() {
  // Kept for the life of the process: runner threads may still reach it while
  // static objects are destroyed.
  static CTaskDBManager* instance = new CTaskDBManager();
  return *instance;
}

CTaskDBManager::CTaskDBManager() : m_restructureTask(CRestructureDBTask::New()) {}

CTaskDBManager::~CTaskDBManager() {
  // CloseDB swaps the task out, so the pointer can be null here.
  if (m_restructureTask) m_restructureTask->RequestStop();
}

void CTaskDBManager::SetPreviousDbPathSource(std::function<std::wstring()> source) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_previousDbPathSource = std::move(source);
}

// Uses only the small pointer lock, so a reader does not wait for a long statement that holds
// m_lock. The returned reference keeps the connection alive after the lock is gone.
std::shared_ptr<sq3::database> CTaskDBManager::Connection() const {
  std::lock_guard<std::mutex> lock(m_connectionLock);
  return m_db;
}

// m_db changes only with both locks held, so holding either one is enough to read it: Execute
// relies on m_lock, Connection on m_connectionLock. The order is m_lock first, then
// m_connectionLock; taking them the other way round elsewhere could deadlock.
void CTaskDBManager::SetConnection(std::shared_ptr<sq3::database> db) {
  std::lock_guard<std::recursive_mutex> statements(m_lock);
  // The transaction guard refers to the connection it was made on.
  m_transaction.reset();
  m_inTransaction = false;
  std::lock_guard<std::mutex> lock(m_connectionLock);
  m_db = std::move(db);
}

bool CTaskDBManager::IsOpen() const { return Connection() != nullptr; }

std::wstring CTaskDBManager::GetDbPath() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_dbPath;
}

bool CTaskDBManager::IsRestructurePending() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_restructurePending;
}

bool CTaskDBManager::IsUnusable() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_unusable;
}

std::wstring CTaskDBManager::GetDamagedFileKeptAt() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_damagedFileKeptAt;
}

// Expects a logical name: a sub-table name that was already converted would be hashed a second
// time. A name shorter than three characters is kept whole in front of the hash.
std::string CTaskDBManager::GetTableName(const std::string& logicalName) {
  if (logicalName.empty() || logicalName == kMasterTableName || logicalName == kOldTaskTableName) return logicalName;
  std::string md5;
  CalcStringMd5(logicalName, md5);
  return logicalName.substr(0, 3) + md5;
}

// Takes m_lock only in short stretches, so other threads can see intermediate state, such as the
// path set before the connection exists. A false result leaves m_unusable set, and a later
// successful open clears it.
bool CTaskDBManager::InitDB() {
  const std::wstring user = Utf8ToWide(CAccountInfo::Get().GetCurUserName());
  const std::wstring fileName =
      L"transManNew_" + MakeSafeFileName(user) + L"_" + MakeSafeFileName(GetCurFamilyId()) + L".db";
  const std::wstring folder = GetAppDataFolder(false);
  auto unusable = [this] {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_unusable = true;
    return false;
  };
  // Without a data folder there is no place for the file.
  if (folder.empty()) {
    LogError(L"CTaskDBManager::InitDB no data folder for the database %ls\n", fileName.c_str());
    return unusable();
  }
  const std::wstring fullPath = folder + L"/" + fileName;

  // The callback is copied under the lock but called after its release, so foreign code does not
  // run while m_lock is held.
  std::function<std::wstring()> previousSource;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_fileName = fileName;
    m_damagedFileKeptAt.clear();
    previousSource = m_previousDbPathSource;
  }
  const std::wstring previous = previousSource ? previousSource() : std::wstring();
  bool pending = false;
  // Must come before the open, which creates a missing file and would hide that this is a first
  // start. If the copy fails, the open simply starts with an empty file.
  if (!FileExists(fullPath)) {
    pending = true;
    if (!previous.empty()) CopyFileNoOverwrite(previous, fullPath);
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_previousDbPath = previous;
    // An import reads the copy of the previous file, which must still exist.
    m_backupDbPath = previous;
    m_restructurePending = pending;
    m_dbPath = fullPath;
  }

  // Serialized mode: the two queues' runners share the connection. WAL with
  // synchronous=NORMAL: a killed process loses no committed batch.
  PrivateDatabase opened =
      OpenPrivateDatabase(fullPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                          {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL"}, L"CTaskDBManager::InitDB");
  if (!opened.damagedKeptAt.empty()) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_damagedFileKeptAt = opened.damagedKeptAt;
    // A fresh file has replaced the damaged one, so the import is due again even though a file
    // existed at the start.
    m_restructurePending = pending = true;
  }
  if (!opened.db) return unusable();
  SetConnection(std::move(opened.db));
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_unusable = false;
  }

  // A file copied from the previous database may bring its own master table, which has to go
  // before the new one is created. On a brand-new file the drop fails because there is no such
  // table; the result is only logged.
  if (pending) {
    std::string sql = droptable_exp(raw_exp(GetTableName(kMasterTableName))).text();
    std::error_code ec = Execute(sql);
    LogInfo(L"CTaskDBManager::InitDB sql = %ls ec = %d \n", Utf8ToWide(sql).c_str(), ec.value());
  }
  CreateMasterTable(*Connection());
  return true;
}

std::error_code CTaskDBManager::CreateMasterTable(sq3::database& db) {
  int rc = db.execute(MakeCreateTaskTableSql(kMasterTableName));
  if (!sq3::rc_is_okay(rc)) return DbError(rc);
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // The old guard is destroyed before the new one is built; a plain assignment would build the new
  // one first. The new guard starts outside a transaction, so the flag is cleared with it.
  m_transaction.reset();
  m_transaction = std::make_unique<sq3::transaction>(db, false);
  m_inTransaction = false;
  return {};
}

std::error_code CTaskDBManager::CreateSubTable(const std::string& physicalName) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (!m_db) return DbError(kDBErrNotOpen);
  int rc = m_db->execute(MakeCreateTaskTableSql(physicalName));
  return sq3::rc_is_okay(rc) ? std::error_code() : DbError(rc);
}

std::error_code CTaskDBManager::Execute(std::string sql) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (!m_db) return DbError(kDBErrNotOpen);
  int rc = m_db->execute(sql);
  if (!sq3::rc_is_okay(rc)) return DbError(rc);
  // Relies on statements starting with lower-case "update", as update_exp writes them. Deletes
  // that match nothing still succeed. changes() is read under the same lock as the statement, so
  // no other write through the manager can alter the count in between.
  if (sql.compare(0, 6, "update") == 0 && m_db->changes() == 0) return DbError(kDBErrNoRowChanged);
  return {};
}

std::error_code CTaskDBManager::ExecuteInsert(std::string sql, int64_t* recordId) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (!m_db) return DbError(kDBErrNotOpen);
  int rc = m_db->execute(sql);
  if (!sq3::rc_is_okay(rc)) return DbError(rc);
  // Written only on success, so the caller's value survives a failed insert.
  if (recordId != nullptr) *recordId = m_db->insert_id();
  return {};
}

void CTaskDBManager::Query(std::string sql, TaskRecordList* records, uint32_t maskLow, uint32_t maskHigh) {
  // The check comes before the clear, so a closed database leaves the caller's list as it was.
  if (records == nullptr || !Connection()) return;
  records->clear();
  QueryEach(sql, maskLow, maskHigh, [records](const TaskRecord& record) { records->push_back(record); });
}

// Holds no manager lock while visit runs, so the callback may itself call statements of the
// manager. A failed prepare gives 0, the same as an empty result.
size_t CTaskDBManager::QueryEach(const std::string& sql, uint32_t maskLow, uint32_t maskHigh,
                                 const std::function<void(const TaskRecord&)>& visit) {
  // Reads run beside the other queue's writes; the connection stays alive
  // for this read even when the database is closed meanwhile.
  std::shared_ptr<sq3::database> db = Connection();
  if (!db) return 0;
  sq3::statement st(*db);
  if (st.prepare(sql) != SQLITE_OK) return 0;
  sq3::cursor cur = st.get_cursor();
  size_t rows = 0;
  // Any result other than a row ends the loop, an error as well as the end of the data; the count
  // covers the rows visited until then.
  while (cur.step() == SQLITE_ROW) {
    TaskRecord record;
    ReadTaskRecord(cur, record, maskLow, maskHigh);
    visit(record);
    ++rows;
  }
  return rows;
}

std::error_code CTaskDBManager::BeginTransaction() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // A begin inside an open transaction joins it and is not counted, so the first commit ends the
  // whole batch. Without a guard this succeeds and does nothing.
  if (!m_transaction || m_inTransaction) return {};
  int rc = m_transaction->begin();
  if (!sq3::rc_is_okay(rc)) return DbError(rc);
  m_inTransaction = true;
  return {};
}

std::error_code CTaskDBManager::CommitTransaction() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (!m_transaction) return {};
  if (!m_inTransaction) return DbError(kDBErrNoTransaction);
  int rc = m_transaction->commit();
  // A busy commit stays open for the next try; any other failure already
  // ended the transaction, so the next batch begins a new one.
  m_inTransaction = !sq3::rc_is_okay(rc) && m_transaction->in_transaction();
  return sq3::rc_is_okay(rc) ? std::error_code() : DbError(rc);
}

void CTaskDBManager::CloseDB() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_importedFolders.clear();
  }
  // Has to run while the connection and paths are still in place, as everything after it takes
  // them down.
  WriteMigratedFolderTasks();

  // Declared before the lock on purpose of order: locals are destroyed in reverse, so m_lock is
  // released before this reference to the task is dropped.
  std::shared_ptr<CRestructureDBTask> restructure;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_fileName.clear();
  m_dbPath.clear();
  m_backupDbPath.clear();
  m_previousDbPath.clear();
  m_inTransaction = false;
  m_restructurePending = false;
  m_unusable = false;
  restructure.swap(m_restructureTask);
  if (restructure) restructure->RequestStop();
  // A guard still inside a transaction rolls it back.
  m_transaction.reset();
  // The guard is gone by now, which matters because SQLite refuses a checkpoint on a connection
  // that is inside a write transaction.
  if (m_db) {
    // Everything goes back into the main file, which alone then holds the
    // tasks.
    m_db->execute("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  // A read that still holds the connection closes it when it ends.
  SetConnection(nullptr);
}
