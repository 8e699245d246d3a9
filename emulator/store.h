// The emulator's state: an SQLite database (accounts, sessions, spaces,
// folders and files, uploads in progress, QR codes, reports) and a content
// store of file bodies named by MD5 and size.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace emu {

// One prepared statement; binds by position (1-based), steps, reads columns.
class Stmt {
public:
  Stmt(sqlite3* db, const char* sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& Bind(int i, int64_t v);
  Stmt& Bind(int i, int v) { return Bind(i, static_cast<int64_t>(v)); }
  Stmt& Bind(int i, const std::string& v);
  Stmt& Bind(int i, const char* v) { return Bind(i, std::string(v)); }
  bool Step();      // true while a row is available
  bool Run();       // executes to the end; false on failure
  int64_t Int(int col) const;
  std::string Text(int col) const;
  bool ok() const { return stmt_ != nullptr; }

private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_OK;
};

struct Item {
  int64_t id = 0;
  std::string space;      // "family:<id>", "corp:<id>", "coshare:<id>", "personal:<user id>"
  int64_t parent = 0;     // 0 for the root folder of a space
  std::string name;
  bool is_folder = false;
  int64_t size = 0;
  std::string md5;        // lower-case hex for files
  std::string create_time;
  std::string modify_time;
  int64_t rev = 1;
};

struct UploadRec {
  std::string id;
  std::string kind;       // "family", "personal"
  int64_t user_id = 0;
  std::string space;
  int64_t parent = 0;
  std::string name;
  int64_t size = 0;
  std::string md5;        // lower-case hex as declared
  int64_t received = 0;
  std::string upload_url;
  std::string commit_url;
  bool is_log = false;
};

class Store {
public:
  Store() = default;
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  bool Open(const std::filesystem::path& dir, std::string* error);
  void Close();

  // Every database use runs under this lock; file bodies are streamed
  // outside it.
  std::recursive_mutex& mutex() { return mu_; }
  sqlite3* db() { return db_; }
  bool Exec(const char* sql);
  int64_t LastId() const { return sqlite3_last_insert_rowid(db_); }
  bool Empty();   // no account yet (a fresh database)

  std::string Setting(const std::string& key, const std::string& def = {});
  void SetSetting(const std::string& key, const std::string& value);

  // Items.
  std::optional<Item> GetItem(int64_t id);
  std::vector<Item> Children(int64_t parent);
  // The file of that name in the folder (the last one when several); false when none.
  bool ChildFile(int64_t parent, const std::string& name, Item* out);
  int64_t AddItem(const Item& item);   // returns the new id
  bool DeleteItemTree(int64_t id);
  // Folders from the root of the item's space down to the item itself.
  std::vector<Item> PathTo(int64_t id);
  bool IsUnder(int64_t id, int64_t ancestor);

  // Content store.
  std::filesystem::path ContentPath(const std::string& md5, int64_t size) const;
  bool HasContent(const std::string& md5, int64_t size) const;
  // Stores bytes under their MD5 and size (used by seeding).
  bool PutContent(const std::string& bytes, std::string* md5);
  std::filesystem::path UploadPartPath(const std::string& upload_id) const;

  // Uploads in progress.
  std::optional<UploadRec> GetUpload(const std::string& id);
  bool SaveUpload(const UploadRec& u);
  void DeleteUpload(const std::string& id);

  const std::filesystem::path& dir() const { return dir_; }

private:
  std::recursive_mutex mu_;
  sqlite3* db_ = nullptr;
  std::filesystem::path dir_;
};

}  // namespace emu
