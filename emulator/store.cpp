/*
 * Keeps accounts, spaces and uploads in an SQLite file, and file bodies as plain files beside it.
 * Each query goes through a short-lived Stmt that is prepared, bound, stepped and finalized when
 * its scope ends. The database methods share one connection and one recursive mutex, which lets a
 * method that holds the lock call another that takes it. Open must succeed before the rest is
 * used, since it sets the directory that content paths are built from as well as the connection.
 * Rows refer to bodies only by MD5 and size, so the two halves meet in the path helpers.
 */
#include "emulator/store.h"

#include "emulator/util.h"

#include <fcntl.h>
#include <unistd.h>

#include <functional>

namespace emu {

// A statement that fails to prepare leaves stmt_ null. The other methods test for that, so a bad
// query shows up as false, 0 or an empty string, not as a crash.
Stmt::Stmt(sqlite3* db, const char* sql) {
  if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
}

Stmt::~Stmt() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Stmt& Stmt::Bind(int i, int64_t v) {
  if (stmt_) sqlite3_bind_int64(stmt_, i, v);
  return *this;
}

// SQLITE_TRANSIENT makes SQLite copy the bytes at once; the const char* overload needs this, as
// its temporary string is gone before the statement runs. An empty string binds as empty text, not
// NULL, so NOT NULL columns accept it.
Stmt& Stmt::Bind(int i, const std::string& v) {
  if (stmt_) sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  return *this;
}

// False means either the end of the rows or an error; rc_ keeps which one it was.
bool Stmt::Step() {
  if (!stmt_) return false;
  rc_ = sqlite3_step(stmt_);
  return rc_ == SQLITE_ROW;
}

// Rows are stepped over and dropped, so this suits INSERT and DELETE. Only SQLITE_DONE counts as
// success.
bool Stmt::Run() {
  if (!stmt_) return false;
  do {
    rc_ = sqlite3_step(stmt_);
  } while (rc_ == SQLITE_ROW);
  return rc_ == SQLITE_DONE;
}

// Columns count from 0, while Bind counts from 1. A NULL column reads as 0.
int64_t Stmt::Int(int col) const { return stmt_ ? sqlite3_column_int64(stmt_, col) : 0; }

std::string Stmt::Text(int col) const {
  if (!stmt_) return {};
  // The text must be fetched before its length: sqlite3_column_text may convert the value, and
  // sqlite3_column_bytes then gives the size of the converted form. Using the length keeps
  // embedded zero bytes.
  const auto* p = sqlite3_column_text(stmt_, col);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, col)))
           : std::string();
}

// Runs on each Open, so the statements have to be repeatable. IF NOT EXISTS leaves an existing
// table as it is: a column added here does not reach a database that already has the table.
// Neither index on items is unique, so a folder may hold several entries of one name.
static const char* kSchema = R"SQL(
PRAGMA journal_mode=WAL;
PRAGMA synchronous=NORMAL;
CREATE TABLE IF NOT EXISTS users(id INTEGER PRIMARY KEY AUTOINCREMENT, login TEXT UNIQUE NOT NULL,
  password TEXT NOT NULL, access_token TEXT NOT NULL, nickname TEXT NOT NULL DEFAULT '',
  mobile TEXT NOT NULL DEFAULT '', email TEXT NOT NULL DEFAULT '', personal_root INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS sessions(key TEXT PRIMARY KEY, secret TEXT NOT NULL, user_id INTEGER NOT NULL,
  valid INTEGER NOT NULL, created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS tokens(token TEXT PRIMARY KEY, user_id INTEGER NOT NULL, kind TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS families(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, type INTEGER NOT NULL,
  create_time TEXT NOT NULL, expire_time TEXT NOT NULL, root INTEGER NOT NULL, space INTEGER NOT NULL,
  price INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS family_members(family_id INTEGER NOT NULL, user_id INTEGER NOT NULL, role INTEGER NOT NULL,
  remark_name TEXT NOT NULL, create_time TEXT NOT NULL, use_flag INTEGER NOT NULL, PRIMARY KEY(family_id, user_id));
CREATE TABLE IF NOT EXISTS corps(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, manager_name TEXT NOT NULL,
  wq_id TEXT NOT NULL, create_time TEXT NOT NULL, modify_time TEXT NOT NULL, max_file_size INTEGER NOT NULL,
  root INTEGER NOT NULL, share_root INTEGER NOT NULL, is_pro INTEGER NOT NULL, is_expire INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS corp_members(corp_id INTEGER NOT NULL, user_id INTEGER NOT NULL, corp_user_id TEXT NOT NULL,
  role INTEGER NOT NULL, is_creator INTEGER NOT NULL, PRIMARY KEY(corp_id, user_id));
CREATE TABLE IF NOT EXISTS coshares(id INTEGER PRIMARY KEY AUTOINCREMENT, corp_id INTEGER NOT NULL, name TEXT NOT NULL,
  creator_id TEXT NOT NULL, creator_name TEXT NOT NULL, create_time TEXT NOT NULL, modify_time TEXT NOT NULL,
  root INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS coshare_members(coshare_id INTEGER NOT NULL, user_id INTEGER NOT NULL,
  oper_role INTEGER NOT NULL, PRIMARY KEY(coshare_id, user_id));
CREATE TABLE IF NOT EXISTS items(id INTEGER PRIMARY KEY AUTOINCREMENT, space TEXT NOT NULL, parent INTEGER NOT NULL,
  name TEXT NOT NULL, is_folder INTEGER NOT NULL, size INTEGER NOT NULL DEFAULT 0, md5 TEXT NOT NULL DEFAULT '',
  create_time TEXT NOT NULL, modify_time TEXT NOT NULL, rev INTEGER NOT NULL DEFAULT 1);
CREATE INDEX IF NOT EXISTS items_parent ON items(parent);
CREATE INDEX IF NOT EXISTS items_parent_name ON items(parent, name);
CREATE TABLE IF NOT EXISTS uploads(id TEXT PRIMARY KEY, kind TEXT NOT NULL, user_id INTEGER NOT NULL, space TEXT NOT NULL,
  parent INTEGER NOT NULL, name TEXT NOT NULL, size INTEGER NOT NULL, md5 TEXT NOT NULL, received INTEGER NOT NULL,
  upload_url TEXT NOT NULL, commit_url TEXT NOT NULL, is_log INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS downloads(token TEXT PRIMARY KEY, item_id INTEGER NOT NULL, user_id INTEGER NOT NULL,
  url TEXT NOT NULL, created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS put_urls(token TEXT PRIMARY KEY, family_id INTEGER NOT NULL, user_id INTEGER NOT NULL,
  url TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS qr(uuid TEXT PRIMARY KEY, state INTEGER NOT NULL, user_id INTEGER NOT NULL,
  token TEXT NOT NULL, created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS reports(id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, body TEXT NOT NULL,
  created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);
)SQL";

Store::~Store() { Close(); }

// On failure *error is set and no connection stays open. The directories come first, then the
// database file, the schema and the id ranges, each step relying on the one before.
bool Store::Open(const std::filesystem::path& dir, std::string* error) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  dir_ = dir;
  // Demo passwords, session secrets and file bodies: the owner's alone.
  for (const auto& d : {dir, dir / "content", dir / "uploads"}) {
    // dir is first in the list because the other two lie inside it.
    if (!MakePrivateDir(d)) {
      *error = "cannot create " + d.string();
      return false;
    }
  }
  NarrowTree(dir);
  // The file is created here with mode 0600 before SQLite sees it; SQLite takes an empty file as a
  // new database. O_NOFOLLOW turns a symbolic link at this name into an error.
  std::string path = (dir / "state.db").string();
  // SQLite gives its journal files the mode of the database file.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    *error = "cannot open " + path;
    return false;
  }
  ::close(fd);
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    *error = "cannot open " + path;
    // sqlite3_open_v2 usually hands back a handle even when it fails, and that handle still has to
    // be closed.
    Close();
    return false;
  }
  // Waits up to 5 seconds for another connection's lock instead of failing at once. Set before the
  // schema runs so that it covers those statements too.
  sqlite3_busy_timeout(db_, 5000);
  char* msg = nullptr;
  if (sqlite3_exec(db_, kSchema, nullptr, nullptr, &msg) != SQLITE_OK) {
    *error = std::string("database ") + path + " is not usable: " + (msg ? msg : "?");
    sqlite3_free(msg);
    Close();
    return false;
  }
  // Numeric ids in recognisable ranges.
  Exec("INSERT OR IGNORE INTO sqlite_sequence(name, seq) SELECT 'items', 100000 "
       "WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name='items')");
  // AUTOINCREMENT continues from the stored seq, so the first family gets id 300001. The NOT
  // EXISTS test is what protects a used counter on later starts: sqlite_sequence has no unique key
  // for OR IGNORE to act on.
  Exec("INSERT OR IGNORE INTO sqlite_sequence(name, seq) SELECT 'families', 300000 "
       "WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name='families')");
  Exec("INSERT OR IGNORE INTO sqlite_sequence(name, seq) SELECT 'corps', 500000 "
       "WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name='corps')");
  Exec("INSERT OR IGNORE INTO sqlite_sequence(name, seq) SELECT 'coshares', 700000 "
       "WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name='coshares')");
  Exec("INSERT OR IGNORE INTO sqlite_sequence(name, seq) SELECT 'users', 900000 "
       "WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name='users')");
  return true;
}

// May be called repeatedly, as the destructor does after an explicit Close. sqlite3_close refuses
// while statements are still open, so each Stmt has to be destroyed first.
void Store::Close() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
}

// Takes no lock of its own; a caller outside the class holds mutex() around it. Several statements
// may be given, separated by semicolons, and the first error stops the run.
bool Store::Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// COUNT(*) gives one row even for an empty table, so a missing row means the query failed; that
// also reads as empty.
bool Store::Empty() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  Stmt s(db_, "SELECT COUNT(*) FROM users");
  return !s.Step() || s.Int(0) == 0;
}

// def stands in only when no row is found. A value stored as an empty string comes back empty.
std::string Store::Setting(const std::string& key, const std::string& def) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  Stmt s(db_, "SELECT value FROM settings WHERE key=?");
  s.Bind(1, key);
  return s.Step() ? s.Text(0) : def;
}

void Store::SetSetting(const std::string& key, const std::string& value) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  Stmt s(db_, "INSERT OR REPLACE INTO settings(key, value) VALUES(?, ?)");
  s.Bind(1, key).Bind(2, value).Run();
}

// ReadItem picks these columns by number, so a change of order or a new column must be made in
// both places.
static const char* kItemCols = "id, space, parent, name, is_folder, size, md5, create_time, modify_time, rev";

// The statement must be standing on a row, that is, its last Step returned true.
static Item ReadItem(const Stmt& s) {
  Item it;
  it.id = s.Int(0);
  it.space = s.Text(1);
  it.parent = s.Int(2);
  it.name = s.Text(3);
  it.is_folder = s.Int(4) != 0;
  it.size = s.Int(5);
  it.md5 = s.Text(6);
  it.create_time = s.Text(7);
  it.modify_time = s.Text(8);
  it.rev = s.Int(9);
  return it;
}

std::optional<Item> Store::GetItem(int64_t id) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  std::string sql = std::string("SELECT ") + kItemCols + " FROM items WHERE id=?";
  Stmt s(db_, sql.c_str());
  s.Bind(1, id);
  if (!s.Step()) return std::nullopt;
  return ReadItem(s);
}

// Returns copies in order of id, which is the order of insertion. The statement is finished by
// then, so callers may change the table while looping.
std::vector<Item> Store::Children(int64_t parent) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  std::string sql = std::string("SELECT ") + kItemCols + " FROM items WHERE parent=? ORDER BY id";
  Stmt s(db_, sql.c_str());
  s.Bind(1, parent);
  std::vector<Item> out;
  while (s.Step()) out.push_back(ReadItem(s));
  return out;
}

// Folders of the same name are passed over. With files 100005 and 100009 both called a.txt, the
// descending order picks 100009. *out is left alone when nothing matches.
bool Store::ChildFile(int64_t parent, const std::string& name, Item* out) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  std::string sql = std::string("SELECT ") + kItemCols +
                    " FROM items WHERE parent=? AND name=? AND is_folder=0 ORDER BY id DESC LIMIT 1";
  Stmt s(db_, sql.c_str());
  s.Bind(1, parent).Bind(2, name);
  if (!s.Step()) return false;
  *out = ReadItem(s);
  return true;
}

// The id in the argument is ignored, since the database assigns it. A rev below 1 is stored as 1,
// and 0 is returned on failure.
int64_t Store::AddItem(const Item& it) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  Stmt s(db_,
         "INSERT INTO items(space, parent, name, is_folder, size, md5, create_time, modify_time, rev) "
         "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
  s.Bind(1, it.space).Bind(2, it.parent).Bind(3, it.name).Bind(4, it.is_folder ? 1 : 0).Bind(5, it.size);
  s.Bind(6, it.md5).Bind(7, it.create_time).Bind(8, it.modify_time).Bind(9, it.rev < 1 ? 1 : it.rev);
  if (!s.Run()) return 0;
  // The last row id belongs to the connection, so it is read under the same lock as the insert;
  // another thread's insert could otherwise replace it.
  return LastId();
}

// Goes depth first, so children are deleted before their folder. File bodies stay in the content
// store, because other items may share the same MD5 and size. The result is that of the final
// DELETE, which is true even if no row had this id.
bool Store::DeleteItemTree(int64_t id) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  for (const auto& child : Children(id)) DeleteItemTree(child.id);
  Stmt s(db_, "DELETE FROM items WHERE id=?");
  return s.Bind(1, id).Run();
}

// Climbs the parent links, putting each item in front: for 100003 inside 100002 inside root 100001
// the result is 100001, 100002, 100003. An unknown id gives an empty list, and a missing parent
// ends the chain there.
std::vector<Item> Store::PathTo(int64_t id) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  std::vector<Item> chain;
  // The limit of 256 levels ends the walk even if parent links form a loop.
  for (int guard = 0; id != 0 && guard < 256; ++guard) {
    auto it = GetItem(id);
    if (!it) break;
    chain.insert(chain.begin(), *it);
    id = it->parent;
  }
  return chain;
}

// An item counts as being under itself, because PathTo includes it. PathTo does the locking and
// returns a copy, so none is needed here.
bool Store::IsUnder(int64_t id, int64_t ancestor) {
  for (const auto& it : PathTo(id))
    if (it.id == ancestor) return true;
  return false;
}

// Lower-casing makes both spellings of a hash lead to one file. A five-byte body is stored as its
// MD5 followed by _5.
std::filesystem::path Store::ContentPath(const std::string& md5, int64_t size) const {
  return dir_ / "content" / (ToLower(md5) + "_" + std::to_string(size));
}

// Compares the size on disk too, so a body cut short does not pass; the bytes are not hashed
// again. The error_code overloads turn file system errors into false instead of exceptions.
bool Store::HasContent(const std::string& md5, int64_t size) const {
  if (md5.size() != 32) return false;
  std::error_code ec;
  auto p = ContentPath(md5, size);
  return std::filesystem::is_regular_file(p, ec) &&
         static_cast<int64_t>(std::filesystem::file_size(p, ec)) == size;
}

// Identical bytes are stored once. *md5 is set before the write, so it is filled even when the
// result is false.
bool Store::PutContent(const std::string& bytes, std::string* md5) {
  *md5 = Md5Hex(bytes);
  if (HasContent(*md5, static_cast<int64_t>(bytes.size()))) return true;
  return WriteFileText(ContentPath(*md5, static_cast<int64_t>(bytes.size())).string(), bytes);
}

std::filesystem::path Store::UploadPartPath(const std::string& upload_id) const {
  return dir_ / "uploads" / (upload_id + ".part");
}

// The column numbers below follow the SELECT list, so both must change together.
std::optional<UploadRec> Store::GetUpload(const std::string& id) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  Stmt s(db_,
         "SELECT id, kind, user_id, space, parent, name, size, md5, received, upload_url, commit_url, is_log "
         "FROM uploads WHERE id=?");
  s.Bind(1, id);
  if (!s.Step()) return std::nullopt;
  UploadRec u;
  u.id = s.Text(0);
  u.kind = s.Text(1);
  u.user_id = s.Int(2);
  u.space = s.Text(3);
  u.parent = s.Int(4);
  u.name = s.Text(5);
  u.size = s.Int(6);
  u.md5 = s.Text(7);
  u.received = s.Int(8);
  u.upload_url = s.Text(9);
  u.commit_url = s.Text(10);
  u.is_log = s.Int(11) != 0;
  return u;
}

// Replaces the whole row when the id exists, so the caller passes a complete record even to update
// just received.
bool Store::SaveUpload(const UploadRec& u) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  Stmt s(db_,
         "INSERT OR REPLACE INTO uploads(id, kind, user_id, space, parent, name, size, md5, received, upload_url, "
         "commit_url, is_log) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  s.Bind(1, u.id).Bind(2, u.kind).Bind(3, u.user_id).Bind(4, u.space).Bind(5, u.parent).Bind(6, u.name);
  s.Bind(7, u.size).Bind(8, u.md5).Bind(9, u.received).Bind(10, u.upload_url).Bind(11, u.commit_url);
  s.Bind(12, u.is_log ? 1 : 0);
  return s.Run();
}

// Removes the row and the partial file. The error_code keeps a file that was never created from
// raising an exception.
void Store::DeleteUpload(const std::string& id) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  Stmt s(db_, "DELETE FROM uploads WHERE id=?");
  s.Bind(1, id).Run();
  std::error_code ec;
  std::filesystem::remove(UploadPartPath(id), ec);
}

}  // namespace emu
