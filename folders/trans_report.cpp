#include "folders/trans_report.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <limits>

#include "account/sign_in_reports.h"
#include "core/account_info.h"
#include "core/delay_timer.h"
#include "core/env.h"
#include "core/pathutil.h"
#include "core/private_database.h"
#include "core/private_file.h"
#include "core/strutil.h"
#include "core/task_runner.h"
#include "net/error.h"

namespace {

constexpr int kNddbNoDatabase = 1;
constexpr int kNddbNoTransaction = 10021;

std::error_code DbError(int value) { return std::error_code(value, GetNddbErrCategory()); }

std::error_code StatementResult(int rc) { return sq3::rc_is_okay(rc) ? std::error_code() : DbError(rc); }

}  // namespace

// ---- FileTransferReportTable ----

FileTransferReportTable::FileTransferReportTable() = default;
FileTransferReportTable::~FileTransferReportTable() = default;

std::error_code FileTransferReportTable::Create(sq3::database* db) {
  if (!db) return DbError(kNddbNoDatabase);
  const std::string sql = std::string("create table if not exists '") + kTableName +
                          "' ('fileId' text, 'fileSize' integer,'timesPan' integer,'averageRate' integer,"
                          "'relFileTime' integer,'transferResult' integer,'errorCode' integer,"
                          "'transferMode' integer,'opType' integer,'beginTime' datetime);";
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  int rc = db->execute(sql);
  if (!sq3::rc_is_okay(rc)) return DbError(rc);
  m_db = db;
  m_transaction = std::make_unique<sq3::transaction>(*db, false);
  m_inTransaction = false;
  return {};
}

void FileTransferReportTable::SelectAll(TransferRowList& rows) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (!m_db) return;
  rows.clear();
  sq3::statement statement(*m_db, std::string("select * from ") + kTableName);
  sq3::cursor cursor = statement.get_cursor();
  while (cursor.step() == 100) {
    auto row = std::make_shared<CFileTransferReportData>();
    std::string text;
    int64_t value = 0;
    auto number = [&cursor, &value](const char* name) {
      value = 0;
      cursor.get_int64_by_name(name, value);
      return value;
    };
    text.clear();
    cursor.get_text_by_name("fileId", text);
    row->SetFileId(text);
    row->SetFileSize(number("fileSize"));
    row->SetTimesPan(static_cast<int32_t>(number("timesPan")));
    row->SetAverageRate(static_cast<int32_t>(number("averageRate")));
    row->SetRelFileTime(static_cast<int32_t>(number("relFileTime")));
    row->SetTransferResult(static_cast<int32_t>(number("transferResult")));
    row->SetErrorCode(static_cast<int32_t>(number("errorCode")));
    row->SetTransferMode(static_cast<int32_t>(number("transferMode")));
    row->SetOpType(static_cast<int32_t>(number("opType")));
    text.clear();
    cursor.get_text_by_name("beginTime", text);
    row->SetBeginTime(text);
    rows.push_back(std::move(row));
  }
}

std::error_code FileTransferReportTable::Insert(const CFileTransferReportData& row) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (!m_db) return DbError(kNddbNoDatabase);
  const std::string sql = std::string("insert into ") + kTableName + " (" + BuildColumnList(row) + ") values(" +
                          BuildValueList(row) + ")";
  return StatementResult(m_db->execute(sql));
}

std::error_code FileTransferReportTable::DeleteAll() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (!m_db) return DbError(kNddbNoDatabase);
  return StatementResult(m_db->execute(std::string("delete from ") + kTableName));
}

std::error_code FileTransferReportTable::BeginTransaction() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (!m_transaction || m_transaction->in_transaction()) return {};
  int rc = m_transaction->begin();
  if (!sq3::rc_is_okay(rc)) return DbError(rc);
  m_inTransaction = true;
  return {};
}

std::error_code FileTransferReportTable::CommitTransaction() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (!m_transaction) return {};
  if (!m_transaction->in_transaction()) return DbError(kNddbNoTransaction);
  int rc = m_transaction->commit();
  if (!sq3::rc_is_okay(rc)) return DbError(rc);
  m_inTransaction = false;
  return {};
}

void FileTransferReportTable::Release() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_transaction.reset();
  m_inTransaction = false;
  m_db = nullptr;
}

namespace {

// The fields in table order with their mask bits.
struct RowField {
  uint32_t bit;
  const char* name;
  std::string (*value)(const CFileTransferReportData&);
};

const RowField kRowFields[] = {
    {0x1, "fileId", [](const CFileTransferReportData& r) { return SqlQuote(r.GetFileId(), true); }},
    {0x2, "fileSize", [](const CFileTransferReportData& r) { return std::to_string(r.GetFileSize()); }},
    {0x4, "timesPan", [](const CFileTransferReportData& r) { return std::to_string(r.GetTimesPan()); }},
    {0x8, "averageRate", [](const CFileTransferReportData& r) { return std::to_string(r.GetAverageRate()); }},
    {0x10, "relFileTime", [](const CFileTransferReportData& r) { return std::to_string(r.GetRelFileTime()); }},
    {0x20, "transferResult", [](const CFileTransferReportData& r) { return std::to_string(r.GetTransferResult()); }},
    {0x40, "errorCode", [](const CFileTransferReportData& r) { return std::to_string(r.GetErrorCode()); }},
    {0x80, "transferMode", [](const CFileTransferReportData& r) { return std::to_string(r.GetTransferMode()); }},
    {0x100, "opType", [](const CFileTransferReportData& r) { return std::to_string(r.GetOpType()); }},
    {0x200, "beginTime", [](const CFileTransferReportData& r) { return SqlQuote(r.GetBeginTime(), true); }},
};

std::string JoinSetFields(const CFileTransferReportData& row, bool names) {
  std::string joined;
  for (const RowField& field : kRowFields) {
    if ((row.GetMask() & field.bit) == 0) continue;
    if (!joined.empty()) joined += ",";
    joined += names ? std::string(field.name) : field.value(row);
  }
  return joined;
}

}  // namespace

std::string FileTransferReportTable::BuildColumnList(const CFileTransferReportData& row) {
  return JoinSetFields(row, true);
}

std::string FileTransferReportTable::BuildValueList(const CFileTransferReportData& row) {
  return JoinSetFields(row, false);
}

// ---- CInitLogFileTransferReport ----

std::shared_ptr<CInitLogFileTransferReport> CInitLogFileTransferReport::New(
    std::weak_ptr<CFileTransferReportManager> manager) {
  std::shared_ptr<CInitLogFileTransferReport> task(new CInitLogFileTransferReport(std::move(manager)));
  task->SetRunnerPool(GetTaskRunnerPoolTable().GetPool(16));
  return task;
}

CInitLogFileTransferReport::CInitLogFileTransferReport(std::weak_ptr<CFileTransferReportManager> manager)
    : m_manager(std::move(manager)) {}

CInitLogFileTransferReport::~CInitLogFileTransferReport() = default;

std::error_code CInitLogFileTransferReport::Start() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    m_stopped = false;
    ClearPendingEvents();
  }
  PostEvent(kEventOpen, 0);
  return {};
}

std::error_code CInitLogFileTransferReport::ArmReportTimer() {
  PostEvent(kEventArm, 0);
  return {};
}

void CInitLogFileTransferReport::Stop() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    m_stopped = true;
  }
  PostEvent(kEventStop, 0);
  CDelayTaskTimer::Get().Cancel(shared_from_this());
}

bool CInitLogFileTransferReport::IsPeriodPending() {
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  return m_periodPending;
}

void CInitLogFileTransferReport::SchedulePeriod(const std::shared_ptr<CFileTransferReportManager>& manager) {
  const int64_t interval = manager->GetReportSettings().dataReportingInterval;
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    // An interval of 0 or less waits for an answer with a positive one.
    if (m_periodPending || interval <= 0) return;
    m_periodPending = true;
  }
  const int64_t delayMs = interval > std::numeric_limits<uint32_t>::max() / 1000
                              ? std::numeric_limits<uint32_t>::max()
                              : interval * 1000;
  CDelayTaskTimer::Get().Schedule(shared_from_this(), static_cast<uint32_t>(delayMs), kEventPeriod, 0);
}

std::error_code CInitLogFileTransferReport::Run(std::uint64_t events) {
  const uint32_t low = LowEvents(events);
  std::shared_ptr<CFileTransferReportManager> manager = m_manager.lock();
  if (manager && (low & kEventStop) == 0) {
    // Every event of the call is handled: a period that falls together with
    // another event must not end the periodic sending.
    if (low & kEventOpen) manager->OpenReportDatabase();
    if (low & kEventPeriod) {
      {
        std::lock_guard<std::recursive_mutex> lock(m_taskLock);
        m_periodPending = false;
      }
      SchedulePeriod(manager);
      manager->SendUserActions();
    }
    if (low & kEventArm) SchedulePeriod(manager);
  }
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  if (low & kEventStop) m_stopped = true;
  const std::error_code result =
      m_stopped ? std::error_code(ND_ERR_CANCELLED, std::generic_category()) : std::error_code();
  SetResult(result);
  return result;
}

// ---- CFileTransferReportManager ----

namespace {

// Registers the report managers with the sign-in side.
class SignInReports : public ISignInReports {
 public:
  SignInReports() { SetSignInReports(this); }
  ~SignInReports() override { SetSignInReports(nullptr); }
  void SendLoginActionReport() override { CUserLoginActionReportManager::Get().SendLoginActionReport(); }
  void StartTransferReports() override { CFileTransferReportManager::Get().Init(); }
  void StopTransferReports() override { CFileTransferReportManager::Get().Uninit(); }
};

SignInReports g_signInReports;

}  // namespace

CFileTransferReportManager& CFileTransferReportManager::Get() {
  // Kept until the process ends: the background task and the report lane
  // may still reach it while static objects are destroyed.
  static auto* instance = new std::shared_ptr<CFileTransferReportManager>(New());
  return **instance;
}

std::shared_ptr<CFileTransferReportManager> CFileTransferReportManager::New() {
  return std::shared_ptr<CFileTransferReportManager>(new CFileTransferReportManager());
}

CFileTransferReportManager::CFileTransferReportManager() { CFileSystemManager::Get().AddListener(this); }

CFileTransferReportManager::~CFileTransferReportManager() {
  // Waits for an answer being handed to the listeners.
  CFileSystemManager::Get().RemoveListener(this);
  if (m_initTask) m_initTask->Stop();
}

void CFileTransferReportManager::Init() {
  std::shared_ptr<CInitLogFileTransferReport> task;
  {
    std::lock_guard<std::recursive_mutex> lock(m_reportLock);
    if (!m_initTask) m_initTask = CInitLogFileTransferReport::New(weak_from_this());
    task = m_initTask;
  }
  task->Start();
}

std::wstring CFileTransferReportManager::DatabasePathFor(const std::string& userName) {
  const std::wstring folder = GetAppDataFolder(false);
  const std::wstring name = MakeSafeFileName(Utf8ToWide(userName));
  if (folder.empty() || name.empty()) return {};
  return folder + L"/LogFileTransfer_" + name + L".db";
}

void CFileTransferReportManager::OpenReportDatabase() {
  const std::string user = CAccountInfo::Get().GetCurUserName();
  std::shared_ptr<FileTransferReportTable> opened;
  TransferRowList stored;
  {
    // Held from the open to the table's first use, so a shut-down in between
    // finds the table and closes nothing under it.
    std::lock_guard<std::recursive_mutex> lock(m_reportLock);
    // Another account signed in: the rows gathered so far belong to the file
    // that is open, and the new account gets its own.
    if (m_database && !user.empty() && user != m_databaseUser) StoreRowsAndCloseLocked();
    if (!m_database) {
      const std::wstring path = DatabasePathFor(user);
      if (!path.empty()) {
        // The data folder is the user's alone from the moment it exists; a
        // damaged file is set aside and replaced, as the task database is.
        CreatePrivateDirectory(ToFsPath(path).parent_path());
        PrivateDatabase database = OpenPrivateDatabase(path, 0, {}, L"CFileTransferReportManager");
        if (database.db) {
          m_database = std::move(database.db);
          m_databaseUser = user;
          m_databasePath = path;
          opened = std::make_shared<FileTransferReportTable>();
          opened->Create(m_database.get());
          stored = TakeStoredRowsLocked(opened);
        }
      }
    }
  }
  if (opened) SendStoredRows(opened, stored);
  CFileSystemManager::Get().SendActionReport(UserActionList(), this);
}

void CFileTransferReportManager::InsertRows(FileTransferReportTable& table, const TransferRowList& rows) {
  if (rows.empty()) return;
  table.BeginTransaction();
  for (const auto& row : rows)
    if (row) table.Insert(*row);
  table.CommitTransaction();
}

void CFileTransferReportManager::LoadStoredReports(const std::shared_ptr<FileTransferReportTable>& table) {
  TransferRowList stored;
  {
    std::lock_guard<std::recursive_mutex> lock(m_reportLock);
    stored = TakeStoredRowsLocked(table);
  }
  SendStoredRows(table, stored);
}

TransferRowList CFileTransferReportManager::TakeStoredRowsLocked(const std::shared_ptr<FileTransferReportTable>& table) {
  m_armTimerPending = true;
  m_table = table;
  m_sendingRows.clear();
  {
    std::lock_guard<std::recursive_mutex> actionsLock(m_actionsLock);
    m_userActions.clear();
  }
  if (!table) return {};
  table->BeginTransaction();
  table->SelectAll(m_sendingRows);
  table->DeleteAll();
  table->CommitTransaction();
  return m_sendingRows;
}

void CFileTransferReportManager::SendStoredRows(const std::shared_ptr<FileTransferReportTable>& table,
                                                const TransferRowList& rows) {
  // Sent outside the locks: an answer may be handed over on this thread.
  if (rows.empty() || CFileSystemManager::Get().SendFileTransferReport(rows, RowsCookie()) != 0) return;
  // Nothing was sent, so no answer will come: the rows go back at once.
  std::lock_guard<std::recursive_mutex> lock(m_reportLock);
  if (m_table == table) {
    InsertRows(*table, m_sendingRows);
    m_sendingRows.clear();
  }
}

void CFileTransferReportManager::FileTransferReportResponse(FSMRESPAR_FILETRANSFERREPORT* result) {
  if (!result) return;
  const bool rowsReport = result->cookie == RowsCookie();
  if (!rowsReport && result->cookie != this) return;
  std::shared_ptr<CInitLogFileTransferReport> arm;
  {
    std::lock_guard<std::recursive_mutex> lock(m_reportLock);
    if (!result->error) {
      if (rowsReport) m_sendingRows.clear();
      m_reportSettings = *result;
      if (m_armTimerPending && m_reportSettings.reportSwitch == 1) {
        m_armTimerPending = false;
        m_periodicArmed = true;
        arm = m_initTask;
      } else if (m_periodicArmed) {
        // A period that found an interval of 0 or less waits for this.
        arm = m_initTask;
      }
    } else if (rowsReport && m_table) {
      InsertRows(*m_table, m_sendingRows);
      m_sendingRows.clear();
    }
  }
  if (arm) arm->ArmReportTimer();
}

namespace {

// The fields of a user action in a fixed order, for packing.
std::string FileTransferReportStruct::* const kActionFields[] = {
    &FileTransferReportStruct::actionKey,         &FileTransferReportStruct::actionTime,
    &FileTransferReportStruct::fileId,            &FileTransferReportStruct::type,
    &FileTransferReportStruct::mediaType,         &FileTransferReportStruct::serverHost,
    &FileTransferReportStruct::statusCode,        &FileTransferReportStruct::errorCode,
    &FileTransferReportStruct::serverErrorCode,   &FileTransferReportStruct::networkAccessMode,
    &FileTransferReportStruct::telecomsOperator,  &FileTransferReportStruct::opType,
    &FileTransferReportStruct::fileSize,          &FileTransferReportStruct::result};

}  // namespace

// Each field as its length in decimal, ':' and its bytes.
std::string PackUserAction(const FileTransferReportStruct& action) {
  std::string packed;
  for (auto field : kActionFields) {
    const std::string& value = action.*field;
    packed += std::to_string(value.size());
    packed += ':';
    packed += value;
  }
  return packed;
}

std::shared_ptr<FileTransferReportStruct> UnpackUserAction(const std::string& packed) {
  auto action = std::make_shared<FileTransferReportStruct>();
  std::size_t at = 0;
  for (auto field : kActionFields) {
    const std::size_t colon = packed.find(':', at);
    if (colon == std::string::npos) break;
    const std::size_t length = static_cast<std::size_t>(std::strtoull(packed.c_str() + at, nullptr, 10));
    if (length > packed.size() - colon - 1) break;
    (*action).*field = packed.substr(colon + 1, length);
    at = colon + 1 + length;
  }
  return action;
}

UserActionList CFileTransferReportManager::GetUserActionRange(const UserActionList& actions, int64_t batchSize,
                                                               uint64_t batch) {
  if (batchSize <= 0) return batch == 0 ? actions : UserActionList();
  const uint64_t size = static_cast<uint64_t>(batchSize);
  const uint64_t first = batch * size;
  UserActionList range;
  uint64_t position = 0;
  for (const auto& action : actions) {
    if (position >= first && position < first + size) range.push_back(action);
    ++position;
  }
  return range;
}

void CFileTransferReportManager::SendUserActions() {
  std::list<UserActionList> batches;
  {
    std::lock_guard<std::recursive_mutex> lock(m_reportLock);
    std::lock_guard<std::recursive_mutex> actionsLock(m_actionsLock);
    if (m_userActions.empty()) return;
    // A batch size of 0 or less sends the whole queue as one batch.
    const int64_t size = m_reportSettings.transferErrorDataLimit;
    UserActionList batch;
    for (const std::string& packed : m_userActions) {
      batch.push_back(UnpackUserAction(packed));
      if (size > 0 && batch.size() == static_cast<uint64_t>(size)) batches.push_back(std::move(batch)), batch.clear();
    }
    if (!batch.empty()) batches.push_back(std::move(batch));
    // Sent once, whatever the answers: user actions are not kept for a retry.
    m_userActions.clear();
  }
  for (const auto& batch : batches) CFileSystemManager::Get().SendActionReport(batch, this);
}

void CFileTransferReportManager::StoreRowsAndCloseLocked() {
  std::lock_guard<std::recursive_mutex> rowsLock(m_rowsLock);
  if (m_table) {
    TransferRowList rows;
    for (const auto& entry : m_pendingRows)
      if (entry.second && entry.second->CheckMask(CFileTransferReportData::kCompleteMask)) rows.push_back(entry.second);
    // Rows taken out for a report whose answer has not come stay stored.
    rows.insert(rows.end(), m_sendingRows.begin(), m_sendingRows.end());
    InsertRows(*m_table, rows);
    m_pendingRows.clear();
    m_sendingRows.clear();
    m_table->Release();
    m_table.reset();
  }
  if (m_database) {
    m_database->close(false);
    m_database.reset();
  }
  m_databaseUser.clear();
  m_databasePath.clear();
}

void CFileTransferReportManager::Uninit() {
  std::lock_guard<std::recursive_mutex> lock(m_reportLock);
  StoreRowsAndCloseLocked();
}

bool CFileTransferReportManager::AddTransferReport(const std::string& key,
                                                   const std::shared_ptr<CFileTransferReportData>& row) {
  if (!row) return false;
  std::lock_guard<std::recursive_mutex> lock(m_rowsLock);
  m_pendingRows.emplace(key, row);
  return true;
}

bool CFileTransferReportManager::AddUserAction(const std::shared_ptr<FileTransferReportStruct>& action) {
  if (!action || action->fileId.empty()) return false;
  std::string packed = PackUserAction(*action);
  std::lock_guard<std::recursive_mutex> lock(m_actionsLock);
  m_userActions.push_back(std::move(packed));
  return true;
}

UserActionList CFileTransferReportManager::TakeUserActions() {
  std::list<std::string> taken;
  {
    std::lock_guard<std::recursive_mutex> lock(m_actionsLock);
    taken.swap(m_userActions);
  }
  UserActionList out;
  for (const std::string& packed : taken) out.push_back(UnpackUserAction(packed));
  return out;
}

std::shared_ptr<CFileTransferReportData> CFileTransferReportManager::GetTransferReport(const std::string& key) {
  std::lock_guard<std::recursive_mutex> lock(m_rowsLock);
  auto it = m_pendingRows.find(key);
  return it == m_pendingRows.end() ? nullptr : it->second;
}

std::size_t CFileTransferReportManager::GetTransferReportCount() {
  std::lock_guard<std::recursive_mutex> lock(m_rowsLock);
  return m_pendingRows.size();
}

void CFileTransferReportManager::Clear() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_rowsLock);
    m_pendingRows.clear();
  }
  std::lock_guard<std::recursive_mutex> lock(m_actionsLock);
  m_userActions.clear();
}

ReportSettingsFields CFileTransferReportManager::GetReportSettings() {
  std::lock_guard<std::recursive_mutex> lock(m_reportLock);
  return m_reportSettings;
}

std::size_t CFileTransferReportManager::GetSendingRowCount() {
  std::lock_guard<std::recursive_mutex> lock(m_reportLock);
  return m_sendingRows.size();
}

std::size_t CFileTransferReportManager::GetUserActionCount() {
  std::lock_guard<std::recursive_mutex> lock(m_actionsLock);
  return m_userActions.size();
}

std::wstring CFileTransferReportManager::GetDatabasePath() {
  std::lock_guard<std::recursive_mutex> lock(m_reportLock);
  return m_databasePath;
}

std::shared_ptr<CInitLogFileTransferReport> CFileTransferReportManager::GetTask() {
  std::lock_guard<std::recursive_mutex> lock(m_reportLock);
  return m_initTask;
}

// ---- CUserLoginActionReportManager ----

CUserLoginActionReportManager& CUserLoginActionReportManager::Get() {
  static CUserLoginActionReportManager manager;
  return manager;
}

CUserLoginActionReportManager::CUserLoginActionReportManager() { CFileSystemManager::Get().AddListener(this); }

CUserLoginActionReportManager::~CUserLoginActionReportManager() { CFileSystemManager::Get().RemoveListener(this); }

int CUserLoginActionReportManager::SendLoginActionReport() {
  return CFileSystemManager::Get().SendUserLoginActionReport(this);
}
