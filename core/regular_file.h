#pragma once
// Opening a local file whose bytes are read or extended as data (a file to
// upload or hash, a partial download, a task database) so that something
// else in its place cannot stall the caller: a FIFO would block the open
// until a writer comes, a device such as /dev/zero never ends, and a socket
// cannot be read at all. The open never blocks, and only a regular file
// (links followed unless O_NOFOLLOW is given) is handed out.

#include <cstddef>
#include <string>
#include <vector>

#include "core/export.h"

// The error OpenRegularFile gives for a path that names a FIFO, device,
// socket or folder; not an errno value.
constexpr int kNotRegularFile = -1;

// Opens the path with flags (O_RDONLY, O_RDWR, O_NOFOLLOW ...; O_CLOEXEC is
// added) and returns the descriptor, in blocking mode again. -1 on failure,
// with error set to kNotRegularFile when something else is at the path,
// else to the errno value of the open.
LUMORA_API int OpenRegularFile(const std::wstring& path, int flags, int& error);

// What lies at the path when it is there and is no regular file (links
// followed): "a folder", "a FIFO", "a device", "a socket", "a dangling link";
// nullptr when it is a regular file or nothing is there (a folder above it
// missing too). Never opens the path.
LUMORA_API const char* NonRegularKind(const std::wstring& path);

// Reads up to maxBytes from the start of the file, opened as OpenRegularFile
// opens it with flags (O_RDONLY | O_NOFOLLOW ...); false when it is no
// regular file or cannot be read.
LUMORA_API bool ReadRegularFile(const std::wstring& path, int flags, std::size_t maxBytes,
                                std::vector<char>& bytes);

// Whether a regular file itself is at the path: a link, even to one, is not.
LUMORA_API bool IsRegularFileAt(const std::wstring& path);

// Frees a name that a new file is to take in a folder of ours: a FIFO, a
// device, a socket or a link there is unlinked (never opened or followed).
// False when a folder holds the name; a regular file stays.
LUMORA_API bool ClearSpecialFileAt(const std::wstring& path);
