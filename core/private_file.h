#pragma once
// Per-user files are private from their first byte: folders the library
// makes are 0700 and files it writes 0600, whatever the umask, and what an
// earlier version left wider is narrowed. Logs carry request headers and
// setting.xml the proxy password, so nothing is ever written first and
// narrowed after.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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

// Whether the folder is a private folder of ours that no other user can
// reach, fill or swap: a real folder (not a link) owned by us without group
// and other access, holding nothing that belongs to anyone else, every
// folder above it changeable only by us or root (or sticky, as /tmp is)
// and every link on the way ours or root's. An absolute path only.
LUMORA_API bool IsPrivateFolderOfOurs(const std::filesystem::path& folder);

// The first of the places that is, or can be made, a private folder of ours:
// a missing one is made (0700, with the folders above it), one of ours that
// others could use is narrowed first. When the first place is refused, one
// line names it and the folder used instead (once per change, per what).
// When none of them will do, lastResort (when given) makes one; empty when
// that fails too.
LUMORA_API std::filesystem::path ChoosePrivateFolder(
    const std::wstring& what, const std::vector<std::filesystem::path>& places,
    const std::function<std::filesystem::path()>& lastResort = {});

// A new private folder "<parent>/<prefix>XXXXXX" (mkdtemp); empty when it
// cannot be made or the parent is one others could change.
LUMORA_API std::filesystem::path MakeFreshPrivateFolder(const std::filesystem::path& parent,
                                                        const std::string& prefix);

// Takes group and other access away from a folder of ours and from every
// folder and file of ours below it (symbolic links are not followed).
LUMORA_API void NarrowPrivateTree(const std::filesystem::path& folder);
