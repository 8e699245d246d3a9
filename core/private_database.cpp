#include "core/private_database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "core/log.h"
#include "core/pathutil.h"
#include "core/regular_file.h"
#include "core/sq3.h"
#include "core/strutil.h"
#include "core/timeutil.h"

namespace {

const wchar_t* const kDatabaseCompanions[] = {L"-wal", L"-shm", L"-journal"};

std::string NativePath(const std::wstring& path) { return ToFsPath(path).string(); }

bool PathExists(const std::wstring& path) {
  struct stat sb {};
  return !path.empty() && ::stat(NativePath(path).c_str(), &sb) == 0;
}

void NarrowRegularFile(const std::wstring& path) {
  struct stat sb {};
  const std::string native = NativePath(path);
  if (::stat(native.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) && (sb.st_mode & 077) != 0) ::chmod(native.c_str(), 0600);
}

// Creates the file empty and private when it is missing (an empty file is a
// new database to SQLite, which gives its journal files the same mode), and
// takes group and other rights from an existing one and its companions.
void PrepareFile(const std::wstring& path) {
  const int fd = ::open(NativePath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  NarrowRegularFile(path);
  for (const wchar_t* suffix : kDatabaseCompanions) NarrowRegularFile(path + suffix);
}

bool IsDamageCode(int rc) { return (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB; }

std::wstring TimeSuffix() {
  SYSTEMTIME t = LocalSystemTime();
  wchar_t buf[32];
  std::swprintf(buf, 32, L"%04u%02u%02u-%02u%02u%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  return buf;
}

struct Attempt {
  std::shared_ptr<sq3::database> db;
  bool damaged = false;
  int rc = SQLITE_OK;
  std::string why;
};

// Opens the file and checks it before the pragmas run, so that a damaged
// file is kept as it was found.
Attempt OpenChecked(const std::wstring& path, int flags, std::initializer_list<const char*> pragmas) {
  Attempt a;
  auto db = std::make_shared<sq3::database>();
  auto failed = [&](int rc) {
    a.rc = rc;
    a.damaged = IsDamageCode(rc);
    a.why = db->errmsg();
    if (a.why.empty()) a.why = sqlite3_errstr(rc);
    return a;
  };
  int rc = db->open(NativePath(path), flags);
  if (rc != SQLITE_OK) return failed(rc);
  {
    sq3::statement check(*db);
    rc = check.prepare("PRAGMA quick_check");
    std::string verdict;
    if (rc == SQLITE_OK) {
      sq3::cursor cur = check.get_cursor();
      rc = cur.step();
      if (rc == SQLITE_ROW) cur.get_text(0, verdict);
    }
    if (rc == SQLITE_ROW && verdict != "ok") rc = SQLITE_CORRUPT;
    if (!sq3::rc_is_okay(rc)) return failed(rc);
  }
  for (const char* pragma : pragmas) {
    rc = db->execute(pragma);
    if (!sq3::rc_is_okay(rc)) return failed(rc);
  }
  a.db = std::move(db);
  return a;
}

// Renames the file and its companions to "<name>.corrupt-<time>"; the path
// kept, or "" when the file could not be moved.
std::wstring SetAside(const std::wstring& path) {
  std::wstring aside = path + L".corrupt-" + TimeSuffix();
  for (int n = 1; PathExists(aside); ++n) aside = path + L".corrupt-" + TimeSuffix() + L"-" + std::to_wstring(n);
  if (std::rename(NativePath(path).c_str(), NativePath(aside).c_str()) != 0) return L"";
  // A journal left beside a fresh file would be replayed into it.
  for (const wchar_t* suffix : kDatabaseCompanions) {
    if (PathExists(path + suffix)) std::rename(NativePath(path + suffix).c_str(), NativePath(aside + suffix).c_str());
  }
  return aside;
}

void LogCannotOpen(const wchar_t* who, const std::wstring& path, const Attempt& a) {
  LogError(L"%ls database %ls cannot be opened: %ls (%d)\n", who, path.c_str(), Utf8ToWide(a.why).c_str(), a.rc);
}

// Why the file cannot serve as a database; "" when it is a regular file.
std::string WhyNotDatabaseFile(const std::wstring& file) {
  int error = 0;
  const int fd = OpenRegularFile(file, O_RDONLY, error);
  if (fd >= 0) {
    ::close(fd);
    return std::string();
  }
  if (const char* kind = NonRegularKind(file)) return std::string("it is ") + kind + ", not a regular file";
  return error == kNotRegularFile ? "not a regular file" : std::strerror(error);
}

// The file and any companion of it must be regular files: SQLite would block
// on a FIFO, read /dev/zero as an empty database that never keeps a write,
// and follow a dangling link to make a file elsewhere. The file is opened
// here without blocking and looked at; SQLite opens it again by name, so a
// swap in between is not caught, but the data folder is the user's own.
bool IsUsableDatabaseFile(const wchar_t* who, const std::wstring& path) {
  std::wstring file = path;
  std::string why = WhyNotDatabaseFile(path);
  for (const wchar_t* suffix : kDatabaseCompanions) {
    if (!why.empty()) break;
    file = path + suffix;
    if (NonRegularKind(file)) why = WhyNotDatabaseFile(file);
  }
  if (why.empty()) return true;
  LogError(L"%ls database %ls cannot be opened: %ls\n", who, file.c_str(), Utf8ToWide(why).c_str());
  return false;
}

}  // namespace

PrivateDatabase OpenPrivateDatabase(const std::wstring& path, int flags, std::initializer_list<const char*> pragmas,
                                    const wchar_t* who) {
  PrivateDatabase result;
  PrepareFile(path);
  if (!IsUsableDatabaseFile(who, path)) return result;
  Attempt a = OpenChecked(path, flags, pragmas);
  if (!a.db && a.damaged) {
    const std::wstring aside = SetAside(path);
    if (aside.empty()) {
      LogError(L"%ls damaged database %ls could not be moved aside\n", who, path.c_str());
      return result;
    }
    LogError(L"%ls damaged database %ls kept as %ls, a new one is created\n", who, path.c_str(), aside.c_str());
    result.damagedKeptAt = aside;
    PrepareFile(path);
    if (!IsUsableDatabaseFile(who, path)) return result;
    a = OpenChecked(path, flags, pragmas);
  }
  if (!a.db) {
    LogCannotOpen(who, path, a);
    return result;
  }
  result.db = std::move(a.db);
  return result;
}
