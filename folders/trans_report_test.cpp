// Transfer reports: the report database and its table, rows kept across a
// process restart, answers that fail, batches and the periodic sending on
// the delayed-event timer's manual ticks.
#include "folders/trans_report.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <fcntl.h>

#include "core/log_testcapture.h"
#include "core/pathutil.h"
#include "core/test_tempdir.h"
#include "folders/folder_test_support.h"
#include "transfer/db/db_action_queue.h"

// POSIX leaves this array for the program to declare. The restart test walks it to its null end
// and copies the entries for the child process.
extern char** environ;

namespace foldertest {
namespace {

namespace fs = std::filesystem;

// Set for the child process only. Its presence lets the child test run instead of skipping, and
// its value is the account name, so that parent and child work on the same database file.
constexpr const char* kChildVariable = "LUMORA_REPORT_ROWS_CHILD";
// Must spell the suite and test name of the child test exactly. A filter that matches nothing
// makes gtest run no tests and, by default, still exit with 0, which the parent's status check
// would accept.
constexpr const char* kChildTest = "TransferReportRestart.ChildStoresRowsAtShutdown";
constexpr const char* kReportPath = "/family/v2Report/userActionReport.action";

// Gives all numeric fields a value, with the size free so that rows can be told apart. With
// complete set to false the begin time is left unset, and such a row is expected to be dropped
// instead of stored.
std::shared_ptr<CFileTransferReportData> Row(const std::string& fileId, int64_t size, bool complete = true) {
  auto row = std::make_shared<CFileTransferReportData>();
  row->SetFileId(fileId);
  row->SetFileSize(size);
  row->SetTimesPan(2);
  row->SetAverageRate(3);
  row->SetRelFileTime(4);
  row->SetTransferResult(complete ? 1 : 2);
  row->SetErrorCode(0);
  row->SetTransferMode(1);
  row->SetOpType(1);
  if (complete) row->SetBeginTime("2024-05-06 07:08:09.0");
  return row;
}

// The number goes into the file id, so the order of actions and the borders between batches can be
// read from a report body. A file id is also required: the manager refuses an action without one.
std::shared_ptr<FileTransferReportStruct> UserAction(int n) {
  auto action = std::make_shared<FileTransferReportStruct>();
  action->actionKey = "uploadFile";
  action->fileId = "a" + std::to_string(n);
  return action;
}

// The rows stored in a report database file.
std::vector<std::string> StoredRows(const std::wstring& path) {
  // Reads through a connection of its own, so it sees what is in the file and not what a manager
  // holds in memory. The table is given a pointer to the database, so the database is declared
  // first and destroyed last. A failed open returns a marker text, which keeps it distinct from an
  // empty table.
  sq3::database db;
  std::vector<std::string> ids;
  if (db.open(ToFsPath(path).string()) != 0) return {"<no database>"};
  FileTransferReportTable table;
  table.Create(&db);
  TransferRowList rows;
  table.SelectAll(rows);
  for (const auto& row : rows) ids.push_back(row->GetFileId());
  return ids;
}

// Keeps just the nine permission bits. A file that cannot be examined gives -1, which no real mode
// equals, so a missing file fails the comparison with 0600.
int ModeOf(const std::wstring& path) {
  struct stat sb {};
  return ::stat(ToFsPath(path).c_str(), &sb) == 0 ? static_cast<int>(sb.st_mode & 0777) : -1;
}

// Takes the table through its life without a manager: calls before Create, a transaction, reading
// back, clearing, and calls after Release. The error results are truthy when something failed,
// hence EXPECT_FALSE for success.
TEST(FileTransferReportTable, StoresAndReadsRows) {
  TestTempDir dir;
  sq3::database db;
  ASSERT_EQ(db.open((dir.path() / "r.db").string()), 0);
  FileTransferReportTable table;
  EXPECT_EQ(table.Insert(*Row("x", 1)).value(), 1);  // no database yet
  EXPECT_EQ(table.DeleteAll().value(), 1);
  ASSERT_FALSE(table.Create(&db));
  // Create has succeeded here, so this error comes from committing while no transaction has been
  // begun.
  EXPECT_EQ(table.CommitTransaction().value(), 10021);

  // Sets three fields out of the ten. Both lists must leave out the same unset fields and keep the
  // same order, because the values are matched to the columns by position. A quote inside a text
  // is doubled: p'q becomes 'p''q'.
  auto partial = std::make_shared<CFileTransferReportData>();
  partial->SetFileId("p'q");
  partial->SetErrorCode(-7);
  partial->SetBeginTime("b'");
  EXPECT_EQ(FileTransferReportTable::BuildColumnList(*partial), "fileId,errorCode,beginTime");
  EXPECT_EQ(FileTransferReportTable::BuildValueList(*partial), "'p''q',-7,'b'''");
  EXPECT_EQ(FileTransferReportTable::BuildColumnList(*Row("x", 1)),
            "fileId,fileSize,timesPan,averageRate,relFileTime,transferResult,errorCode,transferMode,opType,beginTime");

  ASSERT_FALSE(table.BeginTransaction());
  // The size is above 4294967295, the largest 32-bit value, so a column or getter that narrowed it
  // would show up when the row is read back.
  EXPECT_FALSE(table.Insert(*Row("it's \"quoted\"", 5000000000)));
  EXPECT_FALSE(table.Insert(*partial));
  ASSERT_FALSE(table.CommitTransaction());
  // The list starts with a row that is not in the table. Two rows afterwards, and not three, prove
  // that SelectAll replaces the contents of the list instead of adding to them.
  TransferRowList rows = {Row("stale", 1)};
  table.SelectAll(rows);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.front()->GetFileId(), "it's \"quoted\"");
  EXPECT_EQ(rows.front()->GetFileSize(), 5000000000);
  EXPECT_EQ(rows.front()->GetBeginTime(), "2024-05-06 07:08:09.0");
  EXPECT_TRUE(rows.front()->CheckMask(CFileTransferReportData::kCompleteMask));  // rows read are complete
  EXPECT_EQ(rows.back()->GetErrorCode(), -7);
  EXPECT_FALSE(table.DeleteAll());
  table.SelectAll(rows);
  EXPECT_TRUE(rows.empty());
  // After Release the table is back in its state before Create and refuses an insert with the same
  // value, 1.
  table.Release();
  EXPECT_EQ(table.Insert(*Row("x", 1)).value(), 1);
}

// Rows are keyed by task. A second row for t1 is reported as accepted, yet the first one stays and
// the count remains 1. A null row is refused and leaves no entry for t2.
TEST(FileTransferReportManagerQueue, KeepsFirstRowsAndRefusesActionsWithoutFile) {
  auto manager = CFileTransferReportManager::New();
  EXPECT_TRUE(manager->AddTransferReport("t1", Row("first", 1)));
  EXPECT_TRUE(manager->AddTransferReport("t1", Row("second", 2)));
  EXPECT_FALSE(manager->AddTransferReport("t2", nullptr));
  EXPECT_EQ(manager->GetTransferReport("t1")->GetFileId(), "first");
  EXPECT_EQ(manager->GetTransferReportCount(), 1u);
  EXPECT_FALSE(manager->AddUserAction(nullptr));
  // This action exists but has an empty file id, which is enough for it to be refused.
  EXPECT_FALSE(manager->AddUserAction(std::make_shared<FileTransferReportStruct>()));
  EXPECT_TRUE(manager->AddUserAction(UserAction(1)));
  EXPECT_EQ(manager->GetUserActionCount(), 1u);

  UserActionList actions;
  // A batch starts at size times batch number. With 25 actions and size 10, batch 2 starts at 20
  // and holds the remaining 5, while batch 3 would start at 30 and is empty. A size of 0 or below
  // means one batch: number 0 holds all 25 and number 1 nothing.
  for (int i = 0; i < 25; ++i) actions.push_back(UserAction(i));
  struct Case {
    int64_t size;
    uint64_t batch;
    size_t count;
    std::string first;
  };
  for (const Case& c : {Case{10, 0, 10, "a0"}, Case{10, 2, 5, "a20"}, Case{10, 3, 0, ""}, Case{0, 0, 25, "a0"},
                        Case{-4, 0, 25, "a0"}, Case{-4, 1, 0, ""}, Case{100, 0, 25, "a0"}}) {
    UserActionList range = CFileTransferReportManager::GetUserActionRange(actions, c.size, c.batch);
    EXPECT_EQ(range.size(), c.count) << c.size << "/" << c.batch;
    if (!range.empty()) {
      EXPECT_EQ(range.front()->fileId, c.first);
    }
  }
}

// Queued user actions wait packed; every field comes back as it went in.
TEST(TransferReportPacking, UserActionsComeBackFieldForField) {
  // Fills the fields with awkward text of different lengths: 0, 7, 14 and so on up to 91 colons,
  // then digits with a colon, a zero byte and a multi-byte character. A packing that trusted a
  // separator or stopped at a zero byte would not survive this, and swapped fields would differ in
  // length.
  FileTransferReportStruct full;
  int n = 0;
  for (std::string* field :
       {&full.actionKey, &full.actionTime, &full.fileId, &full.type, &full.mediaType, &full.serverHost,
        &full.statusCode, &full.errorCode, &full.serverErrorCode, &full.networkAccessMode, &full.telecomsOperator,
        &full.opType, &full.fileSize, &full.result})
    *field = std::string(static_cast<size_t>(n++ * 7), ':') + "12:x" + std::string(1, '\0') + "\xe4\xb8\xad";
  // The opposite case: two fields set and the rest empty, so empty fields must keep their place
  // for the result to come back in the right one.
  FileTransferReportStruct sparse;
  sparse.fileId = "a1";
  sparse.result = "1";
  for (const FileTransferReportStruct* action : {&full, &sparse}) {
    auto back = UnpackUserAction(PackUserAction(*action));
    ASSERT_TRUE(back);
    // Comparing the built report bodies checks many fields at once. The server host is compared
    // directly as well, so that check does not depend on what the body contains.
    EXPECT_EQ(BuildActionReportBody({back}), BuildActionReportBody({std::make_shared<FileTransferReportStruct>(*action)}));
    EXPECT_EQ(back->serverHost, action->serverHost);
  }
  // A damaged packing gives what it holds, never more.
  auto cut = UnpackUserAction(PackUserAction(full).substr(0, 40));
  // The result text is 91 colons plus 8 bytes, 99 in all, and cannot fit into the 40 bytes kept.
  // It must come back empty and not as a fragment, in an object that still exists.
  EXPECT_TRUE(cut->result.empty());
}

// A process that gathers rows and shuts down, as the library does at exit.
TEST(TransferReportRestart, ChildStoresRowsAtShutdown) {
  const char* user = std::getenv(kChildVariable);
  if (!user) GTEST_SKIP() << "runs as the child of the restart test";
  accounttest::EnsureRuntime();
  CAccountInfo::Get().SetCurUserName(user);
  CFileTransferReportManager& manager = CFileTransferReportManager::Get();
  // Init returns before the database is open. A non-empty path is the sign that opening has
  // finished, so the rows are added after that.
  manager.Init();
  ASSERT_TRUE(PumpUntil([&] { return !manager.GetDatabasePath().empty(); }));
  manager.AddTransferReport("task-1", Row("kept-1", 5000000000));
  manager.AddTransferReport("task-2", Row("kept'2", 7));
  // Has no begin time. The parent expects to find the two other rows and not this one.
  manager.AddTransferReport("task-3", Row("incomplete", 9, false));
  // Shutdown has to bring the gathered rows into the file before this process exits, because the
  // parent reads the file as soon as it has collected the exit status.
  manager.Uninit();
}

// Gives each test an account of its own and with it a database file of its own. Tests get managers
// from Opened, let the emulated service answer, and then compare its reports with the rows found
// in the file.
class TransferReportTest : public FolderFixture {
 protected:
  void SetUp() override {
    FolderFixture::SetUp();
    // The process id keeps test processes that run at the same time from sharing one database. The
    // restart test hands the same name to its child.
    user_ = "reporter-" + std::to_string(::getpid());
    CAccountInfo::Get().SetCurUserName(user_);
  }
  // A manager of this test, with its database open. Each lives to the end
  // of the test, so no late answer to one finds another at its address.
  std::shared_ptr<CFileTransferReportManager> Opened() {
    auto manager = CFileTransferReportManager::New();
    managers_.push_back(manager);
    manager->Init();
    EXPECT_TRUE(PumpUntil([&] { return !manager->GetDatabasePath().empty(); }));
    return manager;
  }
  // Rows stored by one manager that then shuts down.
  void StoreRows(const std::vector<std::string>& ids) {
    // Rows go in under different task names, since a manager keeps just the first row for a task.
    // The sizes count up from 1 in the order of the ids.
    auto manager = Opened();
    int n = 0;
    for (const auto& id : ids) {
      ++n;
      manager->AddTransferReport("task" + std::to_string(n), Row(id, n));
    }
    manager->Uninit();
  }
  // The service's list keeps growing through a test, so tests note the count beforehand and
  // compare the difference.
  size_t ReportCount() { return emu_->Reports().size(); }
  // Waits until the service's answer whose speed-sample interval is the
  // mark has been handed over, and the report task has run what it posted.
  void WaitForAnswer(const std::shared_ptr<CFileTransferReportManager>& manager, int64_t mark) {
    // The mark must differ from the interval in the manager's current settings, or this first wait
    // ends at once on an older answer. The ASSERT macros here leave this helper and not the
    // calling test, which goes on after a failure.
    ASSERT_TRUE(PumpUntil([&] { return manager->GetReportSettings().speedSampleInterval == mark; }));
    static CFileSystemManagerListener nobody;
    CFileSystemManager::Get().RemoveListener(&nobody);  // the listener pass has ended
    ASSERT_TRUE(WaitForRunnerPool(GetTaskRunnerPoolTable().GetPool(16)));
  }
  // Worked out from the account name and not asked of a manager, so it also serves before a
  // manager is opened and after it is shut down.
  std::wstring DatabasePath() { return CFileTransferReportManager::DatabasePathFor(user_); }

  std::string user_;
  std::vector<std::shared_ptr<CFileTransferReportManager>> managers_;
};

TEST_F(TransferReportTest, RowsGatheredByOneProcessReachTheServiceFromTheNext) {
  // The strings are all in place before their addresses are taken. Adding to the vector later
  // could move them and leave envp with dangling pointers. Both envp and argv must end in a null
  // pointer.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.push_back(std::string(kChildVariable) + "=" + user_);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // On Linux this link leads to the running program, so the child is the same test binary,
  // narrowed by the filter to one test.
  std::string exe = "/proc/self/exe";
  std::string filter = std::string("--gtest_filter=") + kChildTest;
  char* argv[] = {exe.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 1 is the child's standard output, which would mix a second gtest listing into this
  // one. Its standard error stays visible.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A skipped test also exits with 0, so this shows no more than that nothing failed. The check of
  // the stored rows below proves that the child did its work.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // The file is the user's alone.
  EXPECT_EQ(ModeOf(DatabasePath()), 0600);
  EXPECT_EQ(StoredRows(DatabasePath()), (std::vector<std::string>{"kept-1", "kept'2"}));

  // Opening a manager sends what the table holds without further calls. Two reports are awaited,
  // rows first and user actions second, and also the end of the sending state, so that the table
  // is read after the answer was handled.
  const size_t before = ReportCount();
  auto manager = Opened();
  ASSERT_TRUE(PumpUntil([&] { return ReportCount() >= before + 2 && manager->GetSendingRowCount() == 0; }));
  const auto reports = emu_->Reports();
  const std::string& stats = reports[before];
  EXPECT_NE(stats.find("<entry key=\"fileId\">kept-1</entry>"), std::string::npos) << stats;
  EXPECT_NE(stats.find("<entry key=\"fileSize\">5000000000</entry>"), std::string::npos);
  EXPECT_NE(stats.find("<entry key=\"fileId\">kept'2</entry>"), std::string::npos);
  EXPECT_EQ(stats.find("incomplete"), std::string::npos);
  EXPECT_EQ(reports[before + 1], BuildActionReportBody({}));  // then the empty user-action report
  EXPECT_TRUE(StoredRows(DatabasePath()).empty());
  manager->Uninit();
}

// Covers two ways a report can go wrong: the service answers with a failure, and no request is
// made because the session is gone. Both must leave the table with the same rows in the same
// order.
TEST_F(TransferReportTest, RowsOfAFailedOrUnsentReportGoBackIntoTheTable) {
  StoreRows({"r1", "r2"});
  emu::ReportSettings failing;
  failing.fail = true;
  emu_->SetReportSettings(failing);
  // Opening leads to two requests on this path, so the wait below is for two more than before. The
  // row count then falling to 0 shows that the failure has been handled.
  const int failures = emu_->RequestCount(kReportPath);
  auto manager = Opened();
  ASSERT_TRUE(PumpUntil([&] { return emu_->RequestCount(kReportPath) >= failures + 2; }));
  ASSERT_TRUE(PumpUntil([&] { return manager->GetSendingRowCount() == 0; }));
  EXPECT_EQ(StoredRows(DatabasePath()), (std::vector<std::string>{"r1", "r2"}));
  EXPECT_EQ(manager->GetReportSettings().reportSwitch, 0);  // no settings from a failure
  manager->Uninit();

  // Signed out, the report is not sent: the rows go back at once.
  eRestAPI::SessionManager::Get()->ClearSession();
  // The earlier manager is not destroyed by this assignment, since the fixture keeps a reference
  // to it.
  manager = Opened();
  EXPECT_TRUE(PumpUntil([&] { return manager->GetSendingRowCount() == 0u; }));
  // Lets work already posted to the report's runner pool finish before the file is read.
  ASSERT_TRUE(WaitForRunnerPool(GetTaskRunnerPoolTable().GetPool(16)));
  EXPECT_EQ(StoredRows(DatabasePath()), (std::vector<std::string>{"r1", "r2"}));
  manager->Uninit();
}

// Three rows in three states meet the shutdown: w1 was sent and has no answer, w2 is complete but
// unsent, and w3 is incomplete. The first two must be in the file afterwards and w3 must not.
TEST_F(TransferReportTest, ShutDownStoresRowsStillAwaitingTheirAnswer) {
  StoreRows({"w1"});
  emu::FaultRule held;
  held.path = kReportPath;
  held.hold = true;
  emu_->AddFault(held);
  auto manager = Opened();
  manager->AddTransferReport("late", Row("w2", 2));
  manager->AddTransferReport("partial", Row("w3", 3, false));
  // The service holds its answer, so w1 stays counted as being sent. Shutting down before this
  // point would not test a row on its way.
  ASSERT_TRUE(PumpUntil([&] { return manager->GetSendingRowCount() == 1u; }));
  manager->Uninit();
  // The order shows that gathered rows are written before those taken back from the unanswered
  // report.
  EXPECT_EQ(StoredRows(DatabasePath()), (std::vector<std::string>{"w2", "w1"}));
  // The late success changes nothing stored.
  emu_->ReleaseHeld();
  // The switch is 0 until an answer brings settings, so a 1 proves that the late answer has
  // arrived. Without this wait the last check could pass before the answer had any chance to alter
  // the table.
  ASSERT_TRUE(PumpUntil([&] { return manager->GetReportSettings().reportSwitch == 1; }));
  EXPECT_EQ(StoredRows(DatabasePath()), (std::vector<std::string>{"w2", "w1"}));
}

// A report database damaged on disk is never used as it is: it is kept
// beside under "<name>.corrupt-<time>" as it was found, an ERROR line names
// it, and a fresh file takes the rows from then on.
TEST_F(TransferReportTest, ADamagedDatabaseIsSetAsideNamedAndReplaced) {
  // The long ids make the file large enough to damage in different places: 100 ids of 157 or 158
  // characters come to 15790 bytes of text, above the 12288 asserted below.
  std::vector<std::string> many;
  for (int i = 0; i < 100; ++i) many.push_back("sound-" + std::to_string(i) + std::string(150, 'x'));
  StoreRows(many);
  const fs::path file = ToFsPath(DatabasePath());
  std::string sound;
  {
    std::ifstream in(file, std::ios::binary);
    sound.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(sound.size(), 3 * 4096u);
  // A fixed seed gives the same garbage in each run, so a failure can be repeated.
  std::mt19937 rng(11);
  std::string garbage(8192, '\0');
  for (char& c : garbage) c = static_cast<char>(rng());
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"first bytes overwritten", std::string(100, 'Z') + sound.substr(100)},
      {"truncated", sound.substr(0, sound.size() / 3 + 100)},
      {"garbage", garbage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The stream is a temporary and closes at the end of this statement, so the damaged bytes are
    // in the file before the manager opens it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
    // Capturing has to begin before the manager is opened, since the error line is written during
    // opening.
    ScopedLogCapture log;
    auto manager = Opened();
    // Looks for names that begin with the database's own name plus the suffix; rfind from position
    // 0 is a test for a prefix. Exactly one may exist, which is why the copy is removed at the end
    // of each round.
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
      if (entry.path().filename().string().rfind(file.filename().string() + ".corrupt-", 0) == 0)
        kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    std::ifstream in(kept[0], std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == c.bytes) << "kept as it was found";
    const std::string text = log.Text();
    EXPECT_NE(text.find("[ERROR]"), std::string::npos) << text;
    EXPECT_NE(text.find(file.string()), std::string::npos) << text;
    // The replacement must work like any other database: it takes a row, holds none of the earlier
    // ones and has the same private mode.
    manager->AddTransferReport("after", Row("fresh", 1));
    manager->Uninit();
    EXPECT_EQ(StoredRows(DatabasePath()), std::vector<std::string>{"fresh"});
    EXPECT_EQ(ModeOf(DatabasePath()), 0600);
    fs::remove(kept[0]);
  }

  // A folder in place of the file cannot be opened at all: it is named in an
  // ERROR line and left as it is.
  fs::remove(file);
  // The inner folder makes the outer one non-empty, so a plain remove cannot delete it, and
  // finding it later shows that nothing was cleared away.
  fs::create_directories(file / "inside");
  ScopedLogCapture log;
  // Opened is not used here, because it waits for a database path and this manager never gets one.
  auto manager = CFileTransferReportManager::New();
  managers_.push_back(manager);
  manager->Init();
  EXPECT_TRUE(PumpUntil([&] { return log.Text().find("[ERROR]") != std::string::npos; }));
  const std::string text = log.Text();
  EXPECT_NE(text.find(file.string()), std::string::npos) << text;
  EXPECT_TRUE(manager->GetDatabasePath().empty());
  EXPECT_TRUE(fs::is_directory(file / "inside"));
  manager->Uninit();
  fs::remove_all(file);
}

// Calling Init again under another account name switches databases. The row gathered before the
// switch must end up in the first account's file and not in the second's.
TEST_F(TransferReportTest, AnotherAccountGetsItsOwnDatabase) {
  auto manager = Opened();
  const std::wstring first = manager->GetDatabasePath();
  EXPECT_EQ(first, DatabasePath());
  manager->AddTransferReport("t", Row("of-the-first", 1));
  // Taken as a path, this text would climb out of its folder. The equal parent folders checked
  // below show that it ends up as one plain file name.
  const std::string other = user_ + "/../x";  // an account text is one file name
  CAccountInfo::Get().SetCurUserName(other);
  manager->Init();
  ASSERT_TRUE(PumpUntil([&] { return manager->GetDatabasePath() == CFileTransferReportManager::DatabasePathFor(other); }));
  EXPECT_EQ(ToFsPath(manager->GetDatabasePath()).parent_path(), ToFsPath(first).parent_path());
  EXPECT_EQ(StoredRows(first), std::vector<std::string>{"of-the-first"});
  manager->Uninit();
  EXPECT_TRUE(StoredRows(CFileTransferReportManager::DatabasePathFor(other)).empty());
}

// The answer to the report sent at opening sets a batch size of 10 and an interval of 60 seconds,
// which is 60000 ticks. From then on the timer, moved by hand, triggers the sending.
TEST_F(TransferReportTest, UserActionsGoOutInBatchesAtTheServicesInterval) {
  emu::ReportSettings settings;
  settings.report_switch = 1;
  settings.transfer_error_data_limit = 10;
  settings.data_reporting_interval = 60;
  emu_->SetReportSettings(settings);
  auto manager = Opened();
  auto task = manager->GetTask();
  // The period is armed by the service's answer. Queuing actions after that keeps them out of the
  // report sent at opening.
  ASSERT_TRUE(PumpUntil([&] { return task->IsPeriodPending(); }));
  for (int i = 0; i < 25; ++i) manager->AddUserAction(UserAction(i));
  size_t before = ReportCount();
  accounttest::AdvanceTicks(60000);
  // 25 actions in tens make three reports: 10, 10 and 5. The period must also be pending again, or
  // the next advance of the ticks would find nothing to fire.
  ASSERT_TRUE(PumpUntil([&] { return ReportCount() == before + 3 && task->IsPeriodPending(); }));
  auto reports = emu_->Reports();
  // Builds the body expected for the actions from one number up to, but not including, the other.
  auto batch = [](int from, int to) {
    UserActionList list;
    for (int i = from; i < to; ++i) list.push_back(UserAction(i));
    return BuildActionReportBody(list);
  };
  EXPECT_EQ(reports[before], batch(0, 10));
  EXPECT_EQ(reports[before + 1], batch(10, 20));
  EXPECT_EQ(reports[before + 2], batch(20, 25));
  EXPECT_EQ(manager->GetUserActionCount(), 0u);

  // Twenty go out as two batches of ten.
  before = ReportCount();
  for (int i = 0; i < 20; ++i) manager->AddUserAction(UserAction(i));
  accounttest::AdvanceTicks(60000);
  ASSERT_TRUE(PumpUntil([&] { return ReportCount() == before + 2; }));
  EXPECT_EQ(emu_->Reports()[before + 1], batch(10, 20));

  // A second sign-in in the process reopens nothing and sends one empty report.
  before = ReportCount();
  manager->Init();
  ASSERT_TRUE(PumpUntil([&] { return ReportCount() == before + 1; }));
  EXPECT_EQ(emu_->Reports().back(), BuildActionReportBody({}));
  manager->Uninit();
}

// Each answer carries a new speed-sample interval, 7, 8 and then 9, which serves WaitForAnswer as
// its mark. Settings take effect when the answer arrives, so a report is still cut by the limit of
// the answer before it.
TEST_F(TransferReportTest, OddSettingsOfTheService) {
  emu::ReportSettings settings;
  settings.report_switch = 0;
  settings.transfer_error_data_limit = 0;  // no batch size: one batch
  settings.data_reporting_interval = 0;   // no interval: no period
  settings.speed_sample_interval = 7;
  emu_->SetReportSettings(settings);
  auto manager = Opened();
  auto task = manager->GetTask();
  WaitForAnswer(manager, 7);
  EXPECT_FALSE(task->IsPeriodPending());  // the switch is off

  // Switched on with an interval of 0: armed, but no period waits.
  settings.report_switch = 1;
  settings.transfer_error_data_limit = -3;
  settings.speed_sample_interval = 8;
  emu_->SetReportSettings(settings);
  for (int i = 0; i < 12; ++i) manager->AddUserAction(UserAction(i));
  size_t before = ReportCount();
  // The manager still has the limit of 0 from the first answer, so these 12 go out as one batch.
  // The answer to this report brings the limit of -3, which the next sending uses.
  manager->SendUserActions();
  WaitForAnswer(manager, 8);
  EXPECT_EQ(ReportCount(), before + 1);
  for (int i = 0; i < 12; ++i) manager->AddUserAction(UserAction(i));
  before = ReportCount();
  manager->SendUserActions();  // a batch size below 0: one batch too
  EXPECT_TRUE(PumpUntil([&] { return ReportCount() == before + 1; }));
  EXPECT_FALSE(task->IsPeriodPending());
  // An hour of ticks would fire a period that had been armed by mistake. The pool is drained
  // before looking again.
  accounttest::AdvanceTicks(3600000);
  ASSERT_TRUE(WaitForRunnerPool(GetTaskRunnerPoolTable().GetPool(16)));
  EXPECT_FALSE(task->IsPeriodPending());

  // A positive interval in a later answer starts the periodic sending.
  settings.data_reporting_interval = 30;
  settings.speed_sample_interval = 9;
  emu_->SetReportSettings(settings);
  manager->AddUserAction(UserAction(99));
  manager->SendUserActions();
  WaitForAnswer(manager, 9);
  EXPECT_TRUE(task->IsPeriodPending());
  for (int i = 0; i < 3; ++i) manager->AddUserAction(UserAction(i));
  before = ReportCount();
  // The interval of 30 seconds is 30000 ticks. One report goes out and the period is armed anew.
  accounttest::AdvanceTicks(30000);
  ASSERT_TRUE(PumpUntil([&] { return ReportCount() == before + 1 && task->IsPeriodPending(); }));
  manager->Uninit();
}

}  // namespace
}  // namespace foldertest
