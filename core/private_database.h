#pragma once
// Opening a per-user SQLite file. The file and its journal companions are
// private (0600) from their first byte, and the file is checked before use:
// one SQLite finds damaged (no database, or failing its quick check) is
// renamed aside to "<name>.corrupt-<time>" with its companions, kept as it
// was found, and a fresh file takes its place. Either way, and when the file
// cannot be opened at all (a folder in its place, a data folder that is a
// file), an ERROR line names the file.

#include <initializer_list>
#include <memory>
#include <string>

#include "core/export.h"

namespace sq3 {
class database;
}  // namespace sq3

struct PrivateDatabase {
  std::shared_ptr<sq3::database> db;  // null when the file could not be opened
  std::wstring damagedKeptAt;         // where a damaged file was set aside; "" when none was
};

// flags: as sq3::database::open takes them; pragmas run once the file passed
// its check (they may write its header). who names the caller in the log.
LUMORA_API PrivateDatabase OpenPrivateDatabase(const std::wstring& path, int flags,
                                               std::initializer_list<const char*> pragmas, const wchar_t* who);
