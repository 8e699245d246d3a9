// Drives the SQLite wrapper on in-memory databases, so that every input
// reaches the wrapper rather than the file system. An input that begins
// like a database file is loaded as one and read; any other input is a
// script of wrapper calls, one a line (first byte: the call, the rest: its
// text), which walks the wrapper's error paths: bad SQL, stepping a
// finalized or closed statement, columns out of range, unknown names,
// nested and failed transactions, closing with statements alive. Every call
// must end in a result code, never a crash.
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "core/sq3.h"

namespace {

// Nothing the SQL asks for reaches the disk, and nothing runs long.
class MemoryDatabase : public sq3::database {
 protected:
  int on_open() override {
    sqlite3* db = handle();
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1 << 20);
    sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, 1 << 16);
    sqlite3_progress_handler(
        db, 1000, [](void* steps) { return ++*static_cast<int*>(steps) > 200 ? 1 : 0; }, &steps_);
    return 0;
  }

 public:
  void ResetBudget() { steps_ = 0; }

 private:
  int steps_ = 0;
};

bool Harmless(const std::string& sql) {
  std::string lower;
  for (char c : sql) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  // ATTACH and VACUUM INTO name files.
  return lower.find("attach") == std::string::npos && lower.find("vacuum") == std::string::npos;
}

void ReadImage(const uint8_t* data, size_t size) {
  MemoryDatabase db;
  if (db.open(":memory:") != 0) return;
  auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(size));
  if (copy == nullptr) return;
  std::memcpy(copy, data, size);
  if (sqlite3_deserialize(db.handle(), "main", copy, static_cast<sqlite3_int64>(size),
                          static_cast<sqlite3_int64>(size),
                          SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE) != SQLITE_OK) {
    return;
  }
  {
    sq3::statement st(db, "select type, name, sql from sqlite_master");
    sq3::cursor cur = st.get_cursor();
    std::string text;
    int64_t n = 0;
    for (int rows = 0; rows < 1000 && cur.step() == SQLITE_ROW; ++rows) {
      cur.get_text_by_name("name", text);
      cur.get_text(2, text);
      cur.get_int64(0, n);
    }
  }
  db.execute("select count(*) from sqlite_master");
  db.clear();
}

void RunScript(const std::string& script) {
  MemoryDatabase db;
  std::unique_ptr<sq3::statement> st;
  sq3::cursor cur;
  std::unique_ptr<sq3::transaction> tx;
  std::string text;
  int64_t number = 0;
  size_t pos = 0;
  for (int calls = 0; calls < 256 && pos < script.size(); ++calls) {
    size_t end = script.find('\n', pos);
    if (end == std::string::npos) end = script.size();
    const char op = script[pos];
    const std::string arg = script.substr(pos + 1, end - pos - 1);
    pos = end + 1;
    const int index = arg.empty() ? 0 : static_cast<unsigned char>(arg[0]) - '0';
    db.ResetBudget();
    switch (op) {
      case 'o': db.open(":memory:", arg.empty() ? 0 : SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY); break;
      case 'k': db.close(arg == "force"); break;
      case 'e':
        if (Harmless(arg)) db.execute(arg);
        break;
      case 'c': db.clear(); break;
      case 'h':
        db.changes();
        db.insert_id();
        db.errmsg();
        break;
      case 'n':
        // The cursor points at the statement about to be replaced.
        cur = sq3::cursor();
        if (Harmless(arg)) st = std::make_unique<sq3::statement>(db, arg);
        break;
      case 'p':
        if (st && Harmless(arg)) st->prepare(arg);
        break;
      case 'b':
        if (st) st->bind(index, arg.size() > 1 ? arg.c_str() + 1 : nullptr);
        break;
      case 'x':
        if (st) st->execute();
        break;
      case 'f':
        if (st) st->finalize();
        break;
      case 'm':
        if (st) st->column_name(index, text);
        break;
      case 's':
        if (st) cur = st->get_cursor();
        break;
      case 'r': cur.step(); break;
      case 't': cur.get_text(index, text); break;
      case 'i': cur.get_int64(index, number); break;
      case 'T': cur.get_text_by_name(arg, text); break;
      case 'I': cur.get_int64_by_name(arg, number); break;
      case 'B':
        if (!tx) tx = std::make_unique<sq3::transaction>(db, arg.empty());
        else tx->begin();
        break;
      case 'C':
        if (tx) tx->commit();
        break;
      case 'R':
        if (tx) tx->rollback();
        break;
      case 'X': tx.reset(); break;
      default: break;
    }
  }
  // Made from the database, so gone before it.
  cur = sq3::cursor();
  tx.reset();
  st.reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char kMagic[] = "SQLite format 3";
  if (size >= sizeof kMagic && std::memcmp(data, kMagic, sizeof kMagic) == 0) {
    ReadImage(data, size);
  } else {
    RunScript(std::string(reinterpret_cast<const char*>(data), size));
  }
  return 0;
}
