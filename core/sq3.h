#pragma once
// A thin object layer over SQLite 3. Every operation returns an SQLite result
// code (0 OK, 1 ERROR, 5 BUSY, 21 MISUSE, 100 ROW, 101 DONE, ...); nothing
// throws and nothing logs. One thread at a time per database and everything
// made from it.

#include <cstdint>
#include <map>
#include <string>

#include "core/export.h"

struct sqlite3;
struct sqlite3_stmt;

namespace sq3 {

// True for 0 (OK), 100 (ROW) and 101 (DONE).
LUMORA_API bool rc_is_okay(int rc);

class statement;

class LUMORA_API database {
 public:
  database();
  virtual ~database();
  database(const database&) = delete;
  database& operator=(const database&) = delete;

  // Opens (after closing a connection already open). flags 0 uses
  // sqlite3_open, anything else sqlite3_open_v2 with those flags.
  virtual int open(const char* filename, int flags = 0);
  int open(const std::string& filename, int flags = 0) { return open(filename.c_str(), flags); }

  // Drops every view, trigger and table (names beginning "sqlite_" stay).
  virtual int clear();

  // force: sqlite3_close at once and its code; otherwise the connection is
  // let go (closed once its last statement is finalized) and 0.
  int close(bool force = false);

  // Prepares the text and steps it once: 100 for a row, 101 when done.
  int execute(const std::string& sql) { return execute(sql.c_str()); }
  int execute(const char* sql);

  int changes();       // -1 when not open
  int64_t insert_id();  // -1 when not open

  bool is_open() const { return db_ != nullptr; }
  const std::string& filename() const { return filename_; }
  // SQLite's text for the connection's last failure ("" when not open).
  std::string errmsg() const;
  sqlite3* handle() const { return db_; }

 protected:
  // Run after every successful open; a non-zero result closes the database
  // again and becomes the result of open.
  virtual int on_open() { return 0; }

 private:
  sqlite3* db_ = nullptr;
  std::string filename_;
};

class cursor;

class LUMORA_API statement {
 public:
  explicit statement(database& db);
  statement(database& db, const char* sql);
  statement(database& db, const std::string& sql) : statement(db, sql.c_str()) {}
  ~statement();
  statement(const statement&) = delete;
  statement& operator=(const statement&) = delete;

  // A negative length reads up to the terminating zero.
  int prepare(const char* sql, int length = -1);
  int prepare(const std::string& sql) { return prepare(sql.c_str(), static_cast<int>(sql.size())); }
  int finalize();
  // Steps once through a temporary cursor (the statement is reset after).
  int execute();
  // 1-based index; the text is copied. A negative length reads up to the zero.
  int bind(int index, const char* text, int length = -1);
  int bind(int index, const std::string& text) {
    return bind(index, text.data(), static_cast<int>(text.size()));
  }
  int column_count() const { return column_count_; }  // -1 without a statement
  bool column_name(int index, std::string& name) const;
  cursor get_cursor();

  database& db() const { return db_; }
  sqlite3_stmt* handle() const { return stmt_; }

 private:
  database& db_;
  sqlite3_stmt* stmt_ = nullptr;
  int column_count_ = -1;
};

// Steps a statement and reads the current row. Letting go of the statement
// (destruction, or pointing the cursor elsewhere) resets it so it can run
// again. Getters return 0 on success and 1 on failure (no statement, column
// out of range, no current row, unknown column name).
class LUMORA_API cursor {
 public:
  cursor() = default;
  explicit cursor(statement& st) : stmt_(&st) {}
  ~cursor();
  cursor(const cursor&) = delete;
  cursor& operator=(const cursor&) = delete;
  cursor(cursor&& other) noexcept;
  cursor& operator=(cursor&& other) noexcept;

  int step();
  int get_text(int column, std::string& out);
  int get_int64(int column, int64_t& out);
  int get_text_by_name(const std::string& name, std::string& out);
  int get_int64_by_name(const std::string& name, int64_t& out);

 private:
  void release();
  int column_ok(int column) const;
  int index_of(const std::string& name, int& column);

  statement* stmt_ = nullptr;
  std::map<std::string, int> index_;  // built on first use by name
  bool indexed_ = false;
  bool on_row_ = false;
};

// Guards a transaction; one still open at destruction is rolled back.
class LUMORA_API transaction {
 public:
  explicit transaction(database& db, bool start_now = true);
  ~transaction();
  transaction(const transaction&) = delete;
  transaction& operator=(const transaction&) = delete;

  int begin();
  // Stays open when the commit meets BUSY, so the caller may commit again.
  int commit();
  int rollback();
  bool in_transaction() const { return in_transaction_; }

 private:
  database& db_;
  bool in_transaction_ = false;
};

}  // namespace sq3
