#pragma once
// Start at login: an XDG autostart entry per value name,
// $XDG_CONFIG_HOME/autostart/<name>.desktop, whose Exec line starts the
// program with "-startup".

#include <filesystem>
#include <string>

#include "core/export.h"

// The entry file for a value name; empty when the name cannot be a single
// file name (empty, ".", "..", holds a "/" or a control character) or when no
// configuration folder can be found.
LUMORA_API std::filesystem::path GetAutoStartEntryPath(const std::wstring& valueName);

// True when an enabled entry of that name exists (its command is not compared).
LUMORA_API bool IsAutoStartSet(const std::wstring& valueName);

// Writes the entry so that exePath is started with "-startup" at login.
// False when the name or path cannot be used or the file cannot be written;
// a failed write leaves a previous entry as it was.
LUMORA_API bool SetAutoStart(const std::wstring& valueName, const std::wstring& exePath);

// Deletes the entry; a missing entry is fine. Always true.
LUMORA_API bool RemoveAutoStart(const std::wstring& valueName);

// The Exec value written for a program path: the path quoted and escaped as
// desktop entries require, then " -startup". Empty for a path that cannot be
// carried (empty, or holding a control character).
LUMORA_API std::string MakeAutoStartExec(const std::wstring& exePath);
