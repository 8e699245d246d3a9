#pragma once
// Replacing a small per-user file so that a crash or a full disk never
// leaves it half written: the new content goes to "<path>.tmp" (private, see
// OpenPrivateFile),
// is flushed to disk and renamed over the file, then the folder is flushed.

#include <string>

#include "core/export.h"

// False when the content could not be written in full or the rename failed
// twice (10 ms apart); the old file is then untouched. A temporary file that
// was not written in full is removed; one whose rename failed stays.
LUMORA_API bool ReplaceFileAtomically(const std::wstring& path, const std::string& content);

// Reads a whole regular file; false when it cannot be opened or read. What
// is no regular file (a FIFO, a device, a folder, a dangling link) is never
// opened for reading, so it cannot stall the caller, and is named in an
// error line of the log.
LUMORA_API bool ReadWholeFile(const std::wstring& path, std::string& content);
