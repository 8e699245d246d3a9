#pragma once
// Program folders and path helpers. Paths use "/" as separator.
#include <filesystem>
#include <functional>
#include <string>

#include "core/export.h"

// Folder of the running executable (/proc/self/exe).
LUMORA_API std::wstring GetModuleDirectory(bool trailingSlash);
// Folder of the module (executable or shared library) that holds the given
// address; nullptr means the running executable.
LUMORA_API std::wstring GetModuleDirectoryOf(const void* module, bool trailingSlash);
// Load address of the module holding this code.
LUMORA_API const void* GetThisModuleBase();
LUMORA_API std::wstring GetConfigFolderName();  // "orvane"
// <program folder>/Config/orvane
LUMORA_API std::wstring GetConfigDirectory(bool trailingSlash);
// <program folder>/skin
LUMORA_API std::wstring GetSkinDirectory(bool trailingSlash);
// $TMPDIR, else /tmp
LUMORA_API std::wstring GetTempDirectory(bool trailingSlash);
// There is no drive D: on Linux.
LUMORA_API bool IsDriveDFixed();

// Replaces the configuration folder for this process (tests, the emulator run);
// an empty path restores the default. LUMORA_CONFIG_DIR in the environment does
// the same for a whole process.
LUMORA_API void SetConfigDirectoryOverride(const std::wstring& folder);

// A wide path as a filesystem path (UTF-8 on disk).
LUMORA_API std::filesystem::path ToFsPath(const std::wstring& path);
LUMORA_API std::wstring FromFsPath(const std::filesystem::path& path);

// Appends "/" when the path is empty or does not end in one.
LUMORA_API std::wstring AppendBackslash(const std::wstring& path);
// 0 and folder/name, or -1 (folder "", name = path) when there is no "/".
LUMORA_API int SplitFilePath(const std::wstring& path, std::wstring& folder, std::wstring& name);
// Creates every missing folder of the path; false only for an empty path.
LUMORA_API bool CreateDirectoryTree(const std::wstring& path);
// One file name made from an outside text (an account, a user name, an id
// from the service) that stays a single component of a folder: "/", "\", ":"
// and control characters become "_". "" (refused) for an empty text, "." and
// "..". Ordinary names come back unchanged.
LUMORA_API std::wstring MakeSafeFileName(const std::wstring& text);
// A path that does not exist yet: "name(n).ext" for n = 1, 2, ... ; name gets
// its file name. Empty path: empty result. A candidate for which isTaken
// holds counts as existing too.
LUMORA_API std::wstring MakeUniqueFilePath(const std::wstring& path, std::wstring& name,
                                           const std::function<bool(const std::wstring&)>& isTaken = {});
