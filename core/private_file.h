#pragma once
// Per-user files are private from their first byte: folders the library
// makes are 0700 and files it writes 0600, whatever the umask, and what an
// earlier version left wider is narrowed. Logs carry request headers and
// setting.xml the proxy password, so nothing is ever written first and
// narrowed after.
#include <filesystem>
#include <string>

#include "core/export.h"

// Makes the folder and every missing folder above it with mode 0700. With
// narrowExisting, a folder of ours that already exists loses group and other
// access. False when the folder cannot be made, or is not a folder of ours.
LUMORA_API bool CreatePrivateDirectory(const std::filesystem::path& folder, bool narrowExisting = true);

// Opens a file for writing (flags such as O_TRUNC or O_APPEND are added to
// O_WRONLY | O_CREAT), created 0600; an existing file of ours that others
// could read is narrowed before the descriptor is handed out. -1 with errno
// on failure.
LUMORA_API int OpenPrivateFile(const std::filesystem::path& path, int flags);

// Takes group and other access away from a folder of ours and from every
// folder and file of ours below it (symbolic links are not followed).
LUMORA_API void NarrowPrivateTree(const std::filesystem::path& folder);
