#pragma once
// Durable replacement of small per-user files: the new content goes to a
// temporary file that is flushed to disk and then renamed over the old one,
// so a write that fails midway leaves the previous file intact.

#include <filesystem>
#include <string>

#include "core/export.h"

// Flushes tmpPath to disk and renames it over finalPath (one retry after
// 10 ms), then flushes the folder entry. False when the temporary file cannot
// be flushed or the rename fails twice; finalPath is then untouched.
LUMORA_API bool CommitTempFile(const std::filesystem::path& tmpPath,
                               const std::filesystem::path& finalPath);

// The user's home folder: $HOME when it is an absolute path, else the
// password database entry; empty when neither is known.
LUMORA_API std::filesystem::path GetUserHomeFolder();

// $XDG_CONFIG_HOME when it is an absolute path, else the home folder + ".config";
// empty when no home folder is known.
LUMORA_API std::filesystem::path GetUserConfigFolder();

// Writes bytes to finalPath + ".tmp" and commits it over finalPath. The
// temporary file is removed when the write fails.
LUMORA_API bool WriteFileDurably(const std::filesystem::path& finalPath, const std::string& bytes,
                                 std::filesystem::perms mode = std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_write);
