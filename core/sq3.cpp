#include "core/sq3.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <utility>
#include <vector>

namespace sq3 {

bool rc_is_okay(int rc) { return rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE; }

// ---- database ----

database::database() = default;

database::~database() { close(false); }

namespace {

// A database file the library makes is the user's alone from the start;
// SQLite gives its journal files the mode of the database file.
void CreatePrivateDatabaseFile(const char* filename, int flags) {
  if (filename[0] == '\0' || std::strcmp(filename, ":memory:") == 0 || std::strncmp(filename, "file:", 5) == 0)
    return;
  if (flags != 0 && ((flags & SQLITE_OPEN_CREATE) == 0 || (flags & SQLITE_OPEN_MEMORY) != 0)) return;
  int fd = ::open(filename, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

}  // namespace

int database::open(const char* filename, int flags) {
  if (filename == nullptr) return SQLITE_ERROR;
  if (db_ != nullptr) {
    int rc = close(false);
    if (rc != SQLITE_OK) return rc;
  }
  filename_ = filename;
  CreatePrivateDatabaseFile(filename, flags);
  sqlite3* db = nullptr;
  int rc = flags != 0 ? sqlite3_open_v2(filename, &db, flags, nullptr) : sqlite3_open(filename, &db);
  if (rc != SQLITE_OK) {
    // SQLite hands out a handle even when opening fails; it must be closed.
    sqlite3_close(db);
    return rc;
  }
  db_ = db;
  rc = on_open();
  if (rc == SQLITE_OK) return SQLITE_OK;
  close(false);
  return rc;
}

int database::close(bool force) {
  if (db_ == nullptr) return SQLITE_ERROR;
  if (force) {
    int rc = sqlite3_close(db_);
    // A connection that refuses to close (statements still alive) stays
    // ours, so it is not leaked and a later close can finish the job.
    if (rc == SQLITE_OK) db_ = nullptr;
    return rc;
  }
  // close_v2 defers the close until the last statement is finalized.
  sqlite3_close_v2(db_);
  db_ = nullptr;
  return SQLITE_OK;
}

int database::execute(const char* sql) {
  statement st(*this);
  // The prepare code says why (a corrupt file, bad SQL) far better than the
  // misuse code of stepping no statement.
  int rc = st.prepare(sql, -1);
  if (rc != SQLITE_OK) return rc;
  return st.execute();
}

int database::changes() { return db_ ? sqlite3_changes(db_) : -1; }

int64_t database::insert_id() { return db_ ? sqlite3_last_insert_rowid(db_) : -1; }

std::string database::errmsg() const {
  if (db_ == nullptr) return {};
  const char* msg = sqlite3_errmsg(db_);
  return msg ? msg : "";
}

int database::clear() {
  if (db_ == nullptr) return SQLITE_ERROR;
  std::vector<std::string> drops;
  for (const char* type : {"view", "trigger", "table"}) {
    statement st(*this, "select name from sqlite_master where type=? and name not like 'sqlite_%'");
    int rc = st.bind(1, type);
    if (rc != SQLITE_OK) return rc;
    cursor cur = st.get_cursor();
    while ((rc = cur.step()) == SQLITE_ROW) {
      std::string name;
      rc = cur.get_text(0, name);
      if (rc != 0) return rc;
      std::string quoted;
      for (char c : name) {
        quoted += c;
        if (c == '\'') quoted += '\'';
      }
      // "if exists": dropping a view or table also drops its triggers, which
      // are already on the list.
      drops.push_back(std::string("drop ") + type + " if exists '" + quoted + "'");
    }
    if (rc != SQLITE_DONE) return rc;
  }
  // Every drop is tried; the first failure is what the caller hears about.
  int result = SQLITE_OK;
  for (const auto& sql : drops) {
    int rc = execute(sql);
    if (rc_is_okay(result)) result = rc;
  }
  return result == SQLITE_DONE ? SQLITE_OK : result;
}

// ---- statement ----

statement::statement(database& db) : db_(db) {}

statement::statement(database& db, const char* sql) : db_(db) {
  if (sql != nullptr) prepare(sql, -1);
}

statement::~statement() { finalize(); }

int statement::prepare(const char* sql, int length) {
  if (sql == nullptr || db_.handle() == nullptr) {
    finalize();
    return SQLITE_ERROR;
  }
  sqlite3_stmt* fresh = nullptr;
  int rc = sqlite3_prepare_v2(db_.handle(), sql, length, &fresh, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(fresh);
    finalize();
    return rc;
  }
  finalize();
  stmt_ = fresh;
  // Text with nothing to run (blank or a comment) prepares to no statement.
  column_count_ = stmt_ ? sqlite3_column_count(stmt_) : -1;
  return SQLITE_OK;
}

int statement::finalize() {
  column_count_ = -1;
  if (stmt_ == nullptr) return SQLITE_ERROR;
  sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  return SQLITE_OK;
}

int statement::execute() {
  cursor cur(*this);
  return cur.step();
}

int statement::bind(int index, const char* text, int length) {
  if (stmt_ == nullptr) return SQLITE_ERROR;
  if (text == nullptr) return sqlite3_bind_null(stmt_, index);
  return sqlite3_bind_text(stmt_, index, text, length, SQLITE_TRANSIENT);
}

bool statement::column_name(int index, std::string& name) const {
  if (stmt_ == nullptr || index < 0 || index >= column_count_) return false;
  const char* n = sqlite3_column_name(stmt_, index);
  if (n == nullptr) return false;
  name = n;
  return true;
}

cursor statement::get_cursor() { return cursor(*this); }

// ---- cursor ----

cursor::~cursor() { release(); }

cursor::cursor(cursor&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)),
      index_(std::move(other.index_)),
      indexed_(std::exchange(other.indexed_, false)),
      on_row_(std::exchange(other.on_row_, false)) {}

cursor& cursor::operator=(cursor&& other) noexcept {
  if (this != &other) {
    release();
    stmt_ = std::exchange(other.stmt_, nullptr);
    index_ = std::move(other.index_);
    indexed_ = std::exchange(other.indexed_, false);
    on_row_ = std::exchange(other.on_row_, false);
  }
  return *this;
}

void cursor::release() {
  if (stmt_ != nullptr && stmt_->handle() != nullptr) sqlite3_reset(stmt_->handle());
  stmt_ = nullptr;
  index_.clear();
  indexed_ = false;
  on_row_ = false;
}

int cursor::step() {
  on_row_ = false;
  if (stmt_ == nullptr) return SQLITE_ERROR;
  // A statement whose text did not prepare cannot run.
  if (stmt_->handle() == nullptr) return SQLITE_MISUSE;
  int rc = sqlite3_step(stmt_->handle());
  on_row_ = rc == SQLITE_ROW;
  return rc;
}

// Column values exist only while the statement stands on a row; reading
// them at any other time is undefined in SQLite, so it fails here.
int cursor::column_ok(int column) const {
  if (stmt_ == nullptr || stmt_->handle() == nullptr || !on_row_) return 1;
  if (column < 0 || column >= sqlite3_column_count(stmt_->handle())) return 1;
  return 0;
}

int cursor::get_text(int column, std::string& out) {
  if (column_ok(column) != 0) return 1;
  sqlite3_stmt* st = stmt_->handle();
  const unsigned char* text = sqlite3_column_text(st, column);
  int bytes = sqlite3_column_bytes(st, column);
  if (text == nullptr || bytes <= 0) {
    out.clear();
  } else {
    out.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(bytes));
  }
  return 0;
}

int cursor::get_int64(int column, int64_t& out) {
  if (column_ok(column) != 0) return 1;
  out = sqlite3_column_int64(stmt_->handle(), column);
  return 0;
}

int cursor::index_of(const std::string& name, int& column) {
  if (stmt_ == nullptr || stmt_->handle() == nullptr) return 1;
  if (!indexed_) {
    int count = sqlite3_column_count(stmt_->handle());
    if (count <= 0) return 1;
    for (int i = 0; i < count; ++i) {
      const char* n = sqlite3_column_name(stmt_->handle(), i);
      if (n != nullptr) index_.emplace(n, i);
    }
    indexed_ = true;
  }
  auto it = index_.find(name);
  if (it == index_.end()) return 1;
  column = it->second;
  return 0;
}

int cursor::get_text_by_name(const std::string& name, std::string& out) {
  int column = 0;
  if (index_of(name, column) != 0) return 1;
  return get_text(column, out);
}

int cursor::get_int64_by_name(const std::string& name, int64_t& out) {
  int column = 0;
  if (index_of(name, column) != 0) return 1;
  return get_int64(column, out);
}

// ---- transaction ----

transaction::transaction(database& db, bool start_now) : db_(db) {
  if (start_now) begin();
}

transaction::~transaction() {
  if (in_transaction_) rollback();
}

int transaction::begin() {
  if (in_transaction_) return SQLITE_ERROR;
  int rc = db_.execute("begin");
  if (rc == SQLITE_OK || rc == SQLITE_DONE) in_transaction_ = true;
  return rc;
}

int transaction::commit() {
  if (!in_transaction_) return SQLITE_ERROR;
  int rc = db_.execute("commit");
  in_transaction_ = rc == SQLITE_BUSY;
  // A commit that failed for good (a deferred constraint, say) can leave the
  // connection inside the transaction; end it so the next begin works.
  if (!in_transaction_ && !rc_is_okay(rc) && db_.handle() != nullptr &&
      sqlite3_get_autocommit(db_.handle()) == 0) {
    db_.execute("rollback");
  }
  return rc;
}

int transaction::rollback() {
  if (!in_transaction_) return SQLITE_ERROR;
  in_transaction_ = false;
  return db_.execute("rollback");
}

}  // namespace sq3
