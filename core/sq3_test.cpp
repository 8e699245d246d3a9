/*
 * Runs the SQLite wrapper against real files and pins the exact result code of its calls. Most
 * tests share a fixture that gives them an open database in a temporary folder of its own. They
 * build a schema through execute, then check statements, cursors, clear and transactions by
 * reading the data back through the same wrapper. Scopes matter throughout: leaving one resets a
 * cursor, finalizes a statement or rolls back a transaction, and the expectations after the brace
 * depend on it.
 */
#include "core/sq3.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class Sq3Test : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "sq3testXXXXXX").string();
    // mkdtemp writes the chosen name over the six X characters in place, so tmpl must be a
    // writable buffer and is read only after the call.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    path_ = (dir_ / "tasks.db").string();
    ASSERT_EQ(db_.open(path_), 0);
  }
  void TearDown() override {
    // The connection goes before its folder, so SQLite is done with the file and its journal when
    // they are removed. A test that already closed db_ just gets an ignored error here.
    db_.close(false);
    fs::remove_all(dir_);
  }

  // Lists the names of one type of schema object in sorted order, so callers can compare with a
  // fixed vector. A failed prepare or step gives an empty list.
  std::vector<std::string> Objects(const char* type) {
    std::vector<std::string> names;
    sq3::statement st(db_, "select name from sqlite_master where type=? order by name");
    st.bind(1, type);
    sq3::cursor cur = st.get_cursor();
    std::string name;
    while (cur.step() == SQLITE_ROW && cur.get_text(0, name) == 0) names.push_back(name);
    return names;
  }

  fs::path dir_;
  std::string path_;
  sq3::database db_;
};

TEST(Sq3Codes, OkayCodes) {
  struct Case {
    int rc;
    bool okay;
  };
  for (auto c : std::vector<Case>{{0, true}, {100, true}, {101, true}, {1, false}, {5, false},
                                  {11, false}, {21, false}, {26, false}, {-1, false}}) {
    EXPECT_EQ(sq3::rc_is_okay(c.rc), c.okay) << c.rc;
  }
}

TEST_F(Sq3Test, ExecuteReportsStepCodes) {
  struct Case {
    const char* sql;
    int rc;
  };
  // The rows run in order on one database: the second create fails only because the first made t,
  // and the select finds a row only because of the insert. Since execute steps just once, a select
  // with a match ends in ROW, not DONE.
  const std::vector<Case> cases = {
      {"create table t(id integer primary key, name text, size integer)", SQLITE_DONE},
      {"insert into t(name, size) values('a', 1)", SQLITE_DONE},
      {"select * from t", SQLITE_ROW},
      {"select * from t where 0", SQLITE_DONE},
      {"create table t(x)", SQLITE_ERROR},  // already exists
      {"selekt * from t", SQLITE_ERROR},
      {"", SQLITE_MISUSE},  // nothing to run
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    int rc = db_.execute(c.sql);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(sq3::rc_is_okay(rc), c.rc == SQLITE_ROW || c.rc == SQLITE_DONE);
  }
  EXPECT_FALSE(sq3::rc_is_okay(db_.execute(nullptr)));
}

TEST_F(Sq3Test, ChangesInsertIdAndClosedDatabase) {
  ASSERT_EQ(db_.execute("create table t(id integer primary key, name text)"), SQLITE_DONE);
  ASSERT_EQ(db_.execute("insert into t(name) values('a')"), SQLITE_DONE);
  ASSERT_EQ(db_.execute("insert into t(name) values('b')"), SQLITE_DONE);
  EXPECT_EQ(db_.insert_id(), 2);
  ASSERT_EQ(db_.execute("update t set name='c'"), SQLITE_DONE);
  EXPECT_EQ(db_.changes(), 2);
  EXPECT_EQ(db_.filename(), path_);

  // A forced close succeeds only with no statement left alive; execute finalizes its own before
  // returning, so nothing holds the connection here.
  EXPECT_EQ(db_.close(true), SQLITE_OK);
  EXPECT_FALSE(db_.is_open());
  EXPECT_EQ(db_.changes(), -1);
  EXPECT_EQ(db_.insert_id(), -1);
  EXPECT_EQ(db_.close(false), SQLITE_ERROR);
  EXPECT_EQ(db_.clear(), SQLITE_ERROR);
  EXPECT_FALSE(sq3::rc_is_okay(db_.execute("select 1")));
  sq3::statement st(db_);
  // The statement keeps a reference to the database and asks for its handle at prepare time, so it
  // can be constructed on a closed database and fails only now.
  EXPECT_EQ(st.prepare("select 1"), SQLITE_ERROR);
  EXPECT_EQ(db_.open(nullptr), SQLITE_ERROR);

  // Reopening finds the data written before.
  ASSERT_EQ(db_.open(path_), SQLITE_OK);
  EXPECT_EQ(db_.execute("select 1 from t where name='c'"), SQLITE_ROW);
}

TEST_F(Sq3Test, StatementsBindAndCursorsRead) {
  ASSERT_EQ(db_.execute("create table t(id integer primary key, name text, size integer)"),
            SQLITE_DONE);
  sq3::statement ins(db_, "insert into t(name, size) values(?, 7)");
  // An insert yields no columns, so a prepared one counts 0, while -1 means there is no statement
  // at all.
  EXPECT_EQ(ins.column_count(), 0);
  // Texts are copied at binding and may hold quotes and bytes of any kind.
  const std::vector<std::string> names = {"it's", "", "名字", std::string("a\0b", 3)};
  for (const auto& n : names) {
    std::string copy = n;
    ASSERT_EQ(ins.bind(1, copy), SQLITE_OK);
    // Changing the buffer between bind and execute shows that SQLite took its own copy; a kept
    // pointer would store the wrong text and fail the comparison below.
    copy.assign("overwritten");
    ASSERT_EQ(ins.execute(), SQLITE_DONE) << n;  // the cursor resets it for the next run
  }
  EXPECT_EQ(ins.bind(1, "z", 1), SQLITE_OK);
  // The SQL has a single placeholder, so index 2 is out of range. The failure comes from SQLite,
  // as bind does not check the index itself.
  EXPECT_EQ(ins.bind(2, "z"), SQLITE_RANGE);

  sq3::statement sel(db_, "select id, name, size from t order by id");
  ASSERT_EQ(sel.column_count(), 3);
  std::string col;
  EXPECT_TRUE(sel.column_name(1, col));
  EXPECT_EQ(col, "name");
  EXPECT_FALSE(sel.column_name(3, col));
  EXPECT_FALSE(sel.column_name(-1, col));

  for (int pass = 0; pass < 2; ++pass) {  // a second cursor runs the statement again
    sq3::cursor cur = sel.get_cursor();
    std::string text = "untouched";
    int64_t num = -5;
    // Before the first step there is no row to read.
    EXPECT_EQ(cur.get_text(1, text), 1);
    EXPECT_EQ(text, "untouched");
    std::vector<std::string> read;
    while (cur.step() == SQLITE_ROW) {
      ASSERT_EQ(cur.get_text_by_name("name", text), 0);
      read.push_back(text);
      ASSERT_EQ(cur.get_int64_by_name("size", num), 0);
      EXPECT_EQ(num, 7);
      ASSERT_EQ(cur.get_int64(0, num), 0);
      // Ids are assigned from 1 in insertion order and rows come sorted by id, so the id equals
      // the number of rows read so far: 1 after the first, 4 after the last.
      EXPECT_EQ(num, static_cast<int64_t>(read.size()));
    }
    EXPECT_EQ(read, names);
    // After the last row (DONE) the getters fail instead of reading garbage.
    EXPECT_EQ(cur.get_int64(0, num), 1);
  }

  // The cursor of the last pass was destroyed with its loop body, which reset sel, so this step
  // lands on the first row again.
  sq3::cursor cur = sel.get_cursor();
  ASSERT_EQ(cur.step(), SQLITE_ROW);
  std::string text = "kept";
  int64_t num = 99;
  EXPECT_EQ(cur.get_text_by_name("missing", text), 1);
  EXPECT_EQ(text, "kept");
  // The lookup goes through a map of the column names, so case counts here although SQL itself
  // would accept Size for size.
  EXPECT_EQ(cur.get_int64_by_name("Size", num), 1);  // names are exact
  EXPECT_EQ(num, 99);
  EXPECT_EQ(cur.get_text(3, text), 1);
  EXPECT_EQ(cur.get_text(-1, text), 1);
  EXPECT_EQ(text, "kept");

  // A cursor with no statement reports ERROR, unlike one whose statement is empty, which reports
  // MISUSE.
  sq3::cursor none;
  EXPECT_EQ(none.step(), SQLITE_ERROR);
  EXPECT_EQ(none.get_text(0, text), 1);
}

TEST_F(Sq3Test, PrepareFailureEmptiesTheStatement) {
  sq3::statement st(db_, "select 1, 2");
  ASSERT_EQ(st.column_count(), 2);
  // A failed prepare also drops the statement that was there before. Otherwise the execute below
  // would quietly run the old select and return ROW.
  EXPECT_EQ(st.prepare("select from nowhere"), SQLITE_ERROR);
  EXPECT_EQ(st.column_count(), -1);
  EXPECT_EQ(st.handle(), nullptr);
  EXPECT_EQ(st.execute(), SQLITE_MISUSE);
  EXPECT_EQ(st.bind(1, "x"), SQLITE_ERROR);
  EXPECT_EQ(st.finalize(), SQLITE_ERROR);
  // A length limits the text taken.
  EXPECT_EQ(st.prepare("select 1, 2, garbage", 11), SQLITE_OK);
  // Eleven bytes end just after the 2, so SQLite sees "select 1, 2". The full text would fail, as
  // garbage names no column.
  EXPECT_EQ(st.column_count(), 2);
  EXPECT_EQ(st.finalize(), SQLITE_OK);
}

TEST_F(Sq3Test, ClearDropsViewsTriggersAndTables) {
  // The quote in b's checks that clear doubles quotes when it builds its drops. Trigger tv hangs
  // on a view: clear lists it, then loses it when v is dropped first, so its own drop must
  // tolerate a missing trigger.
  const char* schema[] = {
      "create table a(x)",
      "create table 'b''s'(y)",
      "create view v as select x from a",
      "create trigger tr after insert on a begin insert into 'b''s' values(new.x); end",
      "create trigger tv instead of insert on v begin insert into a values(new.x); end",
      "create table c(id integer primary key autoincrement, z)",  // makes sqlite_sequence
      "insert into c(z) values(1)",
  };
  for (const char* sql : schema) ASSERT_EQ(db_.execute(sql), SQLITE_DONE) << sql;

  EXPECT_EQ(db_.clear(), SQLITE_OK);
  EXPECT_TRUE(Objects("view").empty());
  EXPECT_TRUE(Objects("trigger").empty());
  // SQLite keeps sqlite_sequence for autoincrement and refuses to drop it; clear skips names of
  // that form, so this table is what remains.
  EXPECT_EQ(Objects("table"), std::vector<std::string>{"sqlite_sequence"});
  // A cleared database takes a fresh schema; clearing an empty one is fine.
  EXPECT_EQ(db_.execute("create table a(x)"), SQLITE_DONE);
  EXPECT_EQ(db_.clear(), SQLITE_OK);
  EXPECT_EQ(db_.clear(), SQLITE_OK);
}

TEST_F(Sq3Test, TransactionsCommitRollBackAndSurviveBusy) {
  ASSERT_EQ(db_.execute("create table t(x)"), SQLITE_DONE);
  {
    sq3::transaction tx(db_);
    EXPECT_TRUE(tx.in_transaction());
    EXPECT_EQ(tx.begin(), SQLITE_ERROR);  // already open
    db_.execute("insert into t values(1)");
    EXPECT_EQ(tx.commit(), SQLITE_DONE);
    EXPECT_FALSE(tx.in_transaction());
    EXPECT_EQ(tx.commit(), SQLITE_ERROR);
    EXPECT_EQ(tx.rollback(), SQLITE_ERROR);
  }
  {
    sq3::transaction tx(db_);
    db_.execute("insert into t values(2)");
    EXPECT_EQ(tx.rollback(), SQLITE_DONE);
  }
  {
    sq3::transaction tx(db_, false);
    EXPECT_FALSE(tx.in_transaction());
    EXPECT_EQ(tx.begin(), SQLITE_DONE);
    db_.execute("insert into t values(3)");
  }  // rolled back on destruction
  // One query covers both discarded rows: 2 went by explicit rollback, 3 by the guard's
  // destructor.
  EXPECT_EQ(db_.execute("select 1 from t where x<>1"), SQLITE_DONE);
  EXPECT_EQ(db_.execute("select 1 from t where x=1"), SQLITE_ROW);

  // A reader on another connection holds the file: the commit meets BUSY,
  // stays open, and succeeds once the reader is done.
  sq3::database other;
  ASSERT_EQ(other.open(path_), SQLITE_OK);
  auto reader = std::make_unique<sq3::statement>(other, "select x from t");
  sq3::cursor rc = reader->get_cursor();
  // Standing on a row keeps a shared lock on the file. The writer can still insert under it, but
  // its commit needs the file exclusively and so meets BUSY.
  ASSERT_EQ(rc.step(), SQLITE_ROW);
  {
    sq3::transaction tx(db_);
    ASSERT_EQ(db_.execute("insert into t values(4)"), SQLITE_DONE);
    EXPECT_EQ(tx.commit(), SQLITE_BUSY);
    EXPECT_TRUE(tx.in_transaction());
    rc = sq3::cursor();  // lets go of (resets) the reader
    EXPECT_EQ(tx.commit(), SQLITE_DONE);
  }
  // Reading through the other connection proves the row reached the file. The temporary cursor
  // inside execute resets at once, so no read lock lingers from this check.
  EXPECT_EQ(other.execute("select 1 from t where x=4"), SQLITE_ROW);

  // After a commit that stays BUSY, the guard's destruction rolls back.
  sq3::cursor rc2 = reader->get_cursor();
  ASSERT_EQ(rc2.step(), SQLITE_ROW);
  {
    sq3::transaction tx(db_);
    ASSERT_EQ(db_.execute("insert into t values(5)"), SQLITE_DONE);
    // The guard still counts itself open after BUSY, so the closing brace rolls back, even while
    // the reader holds its lock.
    EXPECT_EQ(tx.commit(), SQLITE_BUSY);
  }
  rc2 = sq3::cursor();
  EXPECT_EQ(other.execute("select 1 from t where x=5"), SQLITE_DONE);
  // The connection is usable for a new transaction.
  sq3::transaction tx(db_);
  // SQLite rejects a begin inside a transaction, so this also shows that the rollback above really
  // ended the last one.
  EXPECT_TRUE(tx.in_transaction());
}

TEST_F(Sq3Test, FailedCommitLeavesNoOpenTransaction) {
  ASSERT_EQ(db_.execute("pragma foreign_keys=on"), SQLITE_DONE);
  ASSERT_EQ(db_.execute("create table p(id integer primary key)"), SQLITE_DONE);
  ASSERT_EQ(db_.execute("create table c(pid integer references p(id) deferrable initially deferred)"),
            SQLITE_DONE);
  {
    sq3::transaction tx(db_);
    // No parent row 42 exists, but the deferred constraint lets the insert pass and is checked
    // only at commit.
    ASSERT_EQ(db_.execute("insert into c values(42)"), SQLITE_DONE);
    EXPECT_EQ(tx.commit(), SQLITE_CONSTRAINT);
    EXPECT_FALSE(tx.in_transaction());
  }
  // Nonzero means autocommit is back on. The guard's own flag could not show this: SQLite leaves
  // the transaction open after such a failure, and commit has to roll it back itself.
  EXPECT_NE(sqlite3_get_autocommit(db_.handle()), 0);
  EXPECT_EQ(db_.execute("select 1 from c"), SQLITE_DONE);
  sq3::transaction tx(db_);
  EXPECT_TRUE(tx.in_transaction());
}

// A subclass that sets up its schema when opened.
class SchemaDb : public sq3::database {
 protected:
  int on_open() override {
    int rc = execute("create table if not exists tasks(id integer primary key)");
    // open takes any nonzero result as failure and closes again, so the DONE of a successful
    // create must be turned into 0.
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
  }
};

TEST_F(Sq3Test, CorruptOrForeignFilesGiveClearCodes) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The zero byte is added separately because a string built from a literal stops at its
  // terminator. The magic is then 16 bytes, and the filler after it makes the rest of the header
  // invalid.
  std::string header_only = std::string("SQLite format 3") + '\0' + std::string(200, '\x7f');
  const std::vector<Case> cases = {
      {"text.db", "this is not a database at all, only some text in a file\n"},
      {"header.db", header_only},
      {"zeros.db", std::string(4096, '\0') + "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = (dir_ / c.name).string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before SQLite opens it.
    std::ofstream(path, std::ios::binary) << c.bytes;

    SchemaDb db;
    // Creating the table in on_open forces the first real read of the file, so the bad content
    // surfaces as the result of open.
    int rc = db.open(path);
    EXPECT_TRUE(rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT) << rc;
    EXPECT_FALSE(db.is_open());  // a failed on_open closes again

    sq3::database plain;
    ASSERT_EQ(plain.open(path), SQLITE_OK);  // SQLite reads the file lazily
    rc = plain.execute("select * from sqlite_master");
    EXPECT_FALSE(sq3::rc_is_okay(rc));
    EXPECT_FALSE(plain.errmsg().empty());
    // The listing statement in clear cannot be prepared on such a file, so its bind fails and
    // clear returns before dropping anything.
    EXPECT_FALSE(sq3::rc_is_okay(plain.clear()));
    plain.close(false);

    // The file is left as it was.
    std::ifstream in(path, std::ios::binary);
    std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(back, c.bytes);
  }
}

TEST_F(Sq3Test, OpenWithFlagsAndReopen) {
  std::string missing = (dir_ / "missing.db").string();
  sq3::database db;
  EXPECT_EQ(db.open(missing, SQLITE_OPEN_READWRITE), SQLITE_CANTOPEN);
  EXPECT_FALSE(db.is_open());
  // Without the create flag, neither SQLite nor the wrapper's step that makes the file in advance
  // may leave one behind.
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_EQ(db.open(missing, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE), SQLITE_OK);
  EXPECT_EQ(db.execute("create table t(x)"), SQLITE_DONE);
  // Opening another file closes the first connection.
  EXPECT_EQ(db.open(path_), SQLITE_OK);
  EXPECT_EQ(db.filename(), path_);
  // Table t was made in missing.db, so its absence proves that queries now go to the other file.
  EXPECT_EQ(db.execute("select * from t"), SQLITE_ERROR);

  // A forced close while a statement is alive is refused; the connection
  // stays usable, and a plain close lets it go once the statement ends.
  auto st = std::make_unique<sq3::statement>(db, "select 1");
  EXPECT_EQ(db.close(true), SQLITE_BUSY);
  EXPECT_TRUE(db.is_open());
  EXPECT_EQ(db.close(false), SQLITE_OK);
  EXPECT_FALSE(db.is_open());
  // The connection outlived close(false) for this statement's sake. Finalizing it needs only its
  // own handle, not the database's, which is already null, and lets SQLite complete the close.
  st.reset();
}

}  // namespace
