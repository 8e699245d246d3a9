/*
 * Drives the manager against real database files in the fixture's folders and checks the outcome
 * from outside: through a second connection (RawDb), file modes, file names and the captured log.
 * The first group covers creation, reopening, naming, error values and sub-tables. The second
 * group damages a file before InitDB runs and expects it to be set aside unchanged while a fresh
 * database takes its place. Where an error_code is tested with EXPECT_FALSE or ASSERT_FALSE, false
 * means success.
 */
#include "transfer/db/task_db_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <random>

#include "core/log_testcapture.h"
#include "net/error.h"
#include "transfer/db/task_db_test_support.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Keeps only the permission bits, without the file type. If stat fails, the expectation is
// recorded and the zeroed struct gives mode 0.
mode_t ModeOf(const fs::path& p) {
  struct stat sb {};
  EXPECT_EQ(::stat(p.c_str(), &sb), 0) << p;
  return sb.st_mode & 0777;
}

// Sets just the two columns given here. Table and id go in verbatim, so the table must be a
// physical name and the id must hold no single quote.
std::string InsertRowSql(const std::string& table, const std::string& id) {
  return "insert into " + table + " (TxID,TxType) values('" + id + "',1)";
}

using TaskDbManagerTest = TaskDbFixture;

TEST_F(TaskDbManagerTest, FirstStartCreatesAPrivateWalDatabaseAndLogsTheFailedDrop) {
  ScopedLogCapture log;
  // With this umask a file created with the usual 0666 would end up as 0644, so finding 0600 shows
  // that the mode is set deliberately. The umask belongs to the whole process and is restored
  // right after the open.
  const mode_t old = ::umask(022);
  OpenDb();
  ::umask(old);
  EXPECT_TRUE(Db().IsRestructurePending());
  EXPECT_EQ(Db().GetDbPath(), DbFile().wstring());
  EXPECT_EQ(ModeOf(DbFile()), 0600u);
  EXPECT_EQ(Db().GetDamagedFileKeptAt(), L"");
  // The two blanks before "ec" are the trailing blank of the drop statement and the one in the log
  // format. The value 1 is SQLite's error for a table that does not exist yet.
  EXPECT_NE(log.Text().find("CTaskDBManager::InitDB sql = drop table TxTaskDataRepo  ec = 1 \n"), std::string::npos)
      << log.Text();

  ASSERT_FALSE(Db().ExecuteInsert(InsertRowSql(kMasterTableName, "a"), nullptr));
  // The journal beside the file is as private as the file.
  EXPECT_EQ(ModeOf(DbFile().string() + "-wal"), 0600u);
  // Opened while the manager still holds its connection, so the row found below was really
  // committed and is not just visible to its writer.
  RawDb raw(DbFile());
  EXPECT_EQ(raw.One("PRAGMA journal_mode"), "wal");
  EXPECT_TRUE(raw.HasTable(kMasterTableName));
  EXPECT_EQ(raw.One("select TxID from TxTaskDataRepo"), "a");
}

TEST_F(TaskDbManagerTest, SecondStartKeepsTheTasksAndDropsNothing) {
  OpenDb();
  ASSERT_FALSE(Db().ExecuteInsert(InsertRowSql(kMasterTableName, "kept"), nullptr));
  Db().CloseDB();
  // The close checkpoints: the file alone holds everything.
  EXPECT_FALSE(fs::exists(DbFile().string() + "-wal") && fs::file_size(DbFile().string() + "-wal") > 0);
  EXPECT_EQ(RawDb(DbFile()).One("select TxID from TxTaskDataRepo"), "kept");

  // A file left readable by others is made private again.
  fs::permissions(DbFile(), fs::perms(0644));
  ScopedLogCapture log;
  OpenDb();
  EXPECT_EQ(ModeOf(DbFile()), 0600u);
  // The file existed before this open, so no import is due and the master table with its row is
  // left alone.
  EXPECT_FALSE(Db().IsRestructurePending());
  EXPECT_EQ(log.Text().find("drop table"), std::string::npos);
  TaskRecordList rows;
  Db().Query("select * from TxTaskDataRepo", &rows, 0xffffffffu, 0xffffffffu);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].GetTxID(), "kept");
}

// Each user and family pair must get its own file, directly in the data folder, whatever
// characters the names hold. Slashes and line breaks turn into underscores, and a name of just
// ".." becomes empty: ".." with "x\ny" gives "transManNew_" + "" + "_" + "x_y".
TEST_F(TaskDbManagerTest, OneFilePerUserAndFamilyWithSafeNames) {
  struct Case {
    const char* user;
    const wchar_t* family;
    const char* file;
  } cases[] = {
      {"alice", L"fam1", "transManNew_alice_fam1.db"},
      {"alice", L"fam2", "transManNew_alice_fam2.db"},
      {"bob", L"fam1", "transManNew_bob_fam1.db"},
      {"张三", L"家庭", "transManNew_张三_家庭.db"},
      {"../../evil", L"a/b", "transManNew_.._.._evil_a_b.db"},
      {"..", L"x\ny", "transManNew__x_y.db"},
      {"", L"", "transManNew__.db"},
  };
  for (const auto& c : cases) {
    CAccountInfo::Get().SetCurUserName(c.user);
    SetCurFamilyId(c.family);
    ASSERT_TRUE(Db().InitDB()) << c.file;
    ASSERT_FALSE(Db().ExecuteInsert(InsertRowSql(kMasterTableName, c.user), nullptr));
    Db().CloseDB();
    EXPECT_TRUE(fs::exists(DataFolder() / c.file)) << c.file;
  }
  size_t files = 0;
  // Searches from the fixture's root rather than the data folder, so a name that climbed out
  // through "../" to another folder below the root would be found. The count then shows that no
  // two cases shared a file.
  for (const auto& entry : fs::recursive_directory_iterator(folders_.root())) {
    if (entry.path().extension() == ".db") {
      ++files;
      EXPECT_EQ(entry.path().parent_path(), DataFolder()) << entry.path();
    }
  }
  EXPECT_EQ(files, std::size(cases));
  // The row's id is the user name, so this also shows that the second family's file got its own
  // row.
  EXPECT_EQ(RawDb(DataFolder() / "transManNew_alice_fam2.db").One("select TxID from TxTaskDataRepo"), "alice");
}

TEST_F(TaskDbManagerTest, ErrorValuesOfTheStatements) {
  // Closed: every statement gives 1, a query leaves the list alone.
  EXPECT_EQ(Db().Execute("delete from TxTaskDataRepo"), std::error_code(1, GetNddbErrCategory()));
  // A recognisable start value, to show that a failed insert leaves the output untouched.
  int64_t id = 99;
  EXPECT_EQ(Db().ExecuteInsert(InsertRowSql(kMasterTableName, "x"), &id).value(), 1);
  EXPECT_EQ(id, 99);
  EXPECT_EQ(Db().CreateSubTable("up_x").value(), 1);
  // Two records placed beforehand show that a query on a closed database returns before it clears
  // the list.
  TaskRecordList untouched(2);
  Db().Query("select * from TxTaskDataRepo", &untouched, 0xffffffffu, 0xffffffffu);
  EXPECT_EQ(untouched.size(), 2u);
  // Differs from the commit after OpenDb below: once the guard exists, a commit without a begin
  // gives 10021.
  EXPECT_FALSE(Db().CommitTransaction()) << "no guard: nothing to commit";

  OpenDb();
  ASSERT_FALSE(Db().ExecuteInsert(InsertRowSql(kMasterTableName, "a"), &id));
  EXPECT_EQ(id, 1);
  ASSERT_FALSE(Db().ExecuteInsert(InsertRowSql(kMasterTableName, "b"), nullptr));
  EXPECT_EQ(RawDb(DbFile()).One("select count(*) from TxTaskDataRepo"), "2");

  EXPECT_EQ(Db().Execute("update TxTaskDataRepo set TxStatus=1 where (RecordID = 42)"),
            std::error_code(10014, GetNddbErrCategory()));
  EXPECT_FALSE(Db().Execute("update TxTaskDataRepo set TxStatus=1 where (RecordID = 1)"));
  // No row has this id, yet the delete succeeds; only updates are checked for changed rows.
  EXPECT_FALSE(Db().Execute("delete from TxTaskDataRepo where (RecordID = 42)"));
  std::error_code bad = Db().Execute("delete from NoSuchTable");
  EXPECT_EQ(bad, std::error_code(1, GetNddbErrCategory())) << "SQLite's own code";
  // 19 is SQLite's constraint error, raised because the row has no TxID.
  EXPECT_EQ(Db().Execute("insert into TxTaskDataRepo (TxName) values('no id')").value(), 19) << "NOT NULL";

  EXPECT_EQ(Db().CommitTransaction(), std::error_code(10021, GetNddbErrCategory()));
  EXPECT_FALSE(Db().BeginTransaction());
  EXPECT_FALSE(Db().BeginTransaction()) << "a second begin does nothing";
  ASSERT_FALSE(Db().ExecuteInsert(InsertRowSql(kMasterTableName, "c"), nullptr));
  EXPECT_FALSE(Db().CommitTransaction());
  // Two begins were made but one commit was enough to end the transaction, so this one finds none
  // open.
  EXPECT_EQ(Db().CommitTransaction().value(), 10021);
  // Rows a, b and c; the rejected insert left nothing behind.
  EXPECT_EQ(RawDb(DbFile()).One("select count(*) from TxTaskDataRepo"), "3");
}

TEST_F(TaskDbManagerTest, SubTablesAndTheirNames) {
  struct Case {
    std::string logical;
    std::string physical;
  } cases[] = {
      {"", ""},
      {"TxTaskDataRepo", "TxTaskDataRepo"},
      {"TransferTaskDataRepo", "TransferTaskDataRepo"},
      // md5("up_abc"), md5("ab")
      {"up_abc", "up_27d11afef132f98cbbc6862b5dddb960"},
      {"ab", "ab187ef4436122d1cc2f40dc2b92f0eba0"},
  };
  for (const auto& c : cases) EXPECT_EQ(CTaskDBManager::GetTableName(c.logical), c.physical) << c.logical;

  OpenDb();
  // The quote sits after the first three characters, so it is only in the hashed part and the
  // physical name can be put into statements as it is.
  const std::string table = CTaskDBManager::GetTableName("dn_folder'1");
  EXPECT_FALSE(Db().CreateSubTable(table));
  EXPECT_FALSE(Db().CreateSubTable(table)) << "create if not exists";
  ASSERT_FALSE(Db().ExecuteInsert(InsertRowSql(table, "f"), nullptr));
  RawDb raw(DbFile());
  EXPECT_TRUE(raw.HasTable(table));
  // table_info gives one row per column, so this fixes the column count of a sub-table at 14.
  EXPECT_EQ(raw.Rows("PRAGMA table_info('" + table + "')").size(), 14u);
}

TEST_F(TaskDbManagerTest, NoDataFolderLeavesTheManagerClosed) {
  fs::remove_all(DataFolder());
  // InitDB may fail at the folder lookup or at the open; both return before a connection is set,
  // so later statements report 1.
  EXPECT_FALSE(Db().InitDB());
  EXPECT_FALSE(Db().IsOpen());
  EXPECT_EQ(Db().Execute("delete from TxTaskDataRepo").value(), 1);
}

// Damaged files are kept beside under a new name and a fresh database opens
// in their place.
class DamagedDbTest : public TaskDbFixture {
 protected:
  // A sound database of several pages, written through the C API.
  void WriteSoundDatabase() {
    RawDb raw(DbFile());
    ASSERT_EQ(raw.Exec(MakeCreateTaskTableSql(kMasterTableName)), SQLITE_OK);
    ASSERT_EQ(raw.Exec("create table filler(x text)"), SQLITE_OK);
    // 200 rows of 400 hex characters make about 80000 bytes, or some twenty pages of 4096, enough
    // to cut or overwrite the file beyond its first page.
    ASSERT_EQ(raw.Exec("insert into filler select hex(randomblob(200)) from (with recursive n(i) as (select 1 union "
                       "all select i + 1 from n where i < 200) select i from n)"),
              SQLITE_OK);
  }
  // The caller puts the damaged file in place first and passes its bytes, since InitDB moves the
  // file to another name.
  void ExpectSetAsideAndFresh(const std::string& damagedBytes) {
    ScopedLogCapture log;
    ASSERT_TRUE(Db().InitDB());
    const std::wstring kept = Db().GetDamagedFileKeptAt();
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(fs::path(kept).parent_path(), DataFolder());
    // rfind with position 0 matches only at the start, so this is a prefix check that leaves the
    // time suffix open.
    EXPECT_EQ(fs::path(kept).filename().string().rfind("transManNew_alice_fam1.db.corrupt-", 0), 0u);
    // Compared inside EXPECT_TRUE so that a failure does not print thousands of binary bytes.
    EXPECT_TRUE(ReadFile(kept) == damagedBytes) << "the damaged file is kept as it was";
    const std::string text = log.Text();
    EXPECT_NE(text.find("ERROR"), std::string::npos) << text;
    EXPECT_NE(text.find(DbFile().string()), std::string::npos) << text;
    EXPECT_NE(text.find(fs::path(kept).string()), std::string::npos) << text;
    EXPECT_TRUE(Db().IsRestructurePending());
    EXPECT_FALSE(Db().ExecuteInsert(InsertRowSql(kMasterTableName, "new"), nullptr));
    RawDb raw(DbFile());
    EXPECT_EQ(raw.One("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(raw.One("select TxID from TxTaskDataRepo"), "new");
    EXPECT_EQ(ModeOf(DbFile()), 0600u);
  }
};

TEST_F(DamagedDbTest, RandomBytes) {
  // The fixed seed gives the same bytes on every run.
  std::mt19937 rng(7);
  std::string bytes(8192, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  std::ofstream(DbFile(), std::ios::binary) << bytes;
  ExpectSetAsideAndFresh(bytes);
}

TEST_F(DamagedDbTest, TruncatedFile) {
  WriteSoundDatabase();
  // Cuts inside a page: a third of a multiple of 4096 plus 100 is never itself a multiple of 4096.
  // The header survives and still describes the longer file.
  fs::resize_file(DbFile(), fs::file_size(DbFile()) / 3 + 100);
  ExpectSetAsideAndFresh(ReadFile(DbFile()));
}

TEST_F(DamagedDbTest, GoodHeaderOverADamagedPage) {
  WriteSoundDatabase();
  std::string bytes = ReadFile(DbFile());
  // Makes sure that page 2, overwritten next, lies well inside the file.
  ASSERT_GT(bytes.size(), 4096u * 3);
  // Page 2 holds the start of a table's b-tree.
  for (size_t i = 4096; i < 4096 + 64; ++i) bytes[i] = static_cast<char>(0xA5);
  // Page 1 with the file header stays intact, so the damage shows only when the open looks further
  // than the header.
  std::ofstream(DbFile(), std::ios::binary | std::ios::trunc) << bytes;
  ExpectSetAsideAndFresh(bytes);
}

// The counterpart to the damage cases: the same database, left whole, must open in place with no
// import pending and no extra file beside it.
TEST_F(DamagedDbTest, ASoundFileIsNotSetAside) {
  WriteSoundDatabase();
  OpenDb();
  EXPECT_EQ(Db().GetDamagedFileKeptAt(), L"");
  EXPECT_FALSE(Db().IsRestructurePending());
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(DataFolder())) {
    files += entry.path().string().find("corrupt") != std::string::npos;
  }
  EXPECT_EQ(files, 0u);
}

}  // namespace
