#pragma once
// What decides whether the extension offers its entries: the folder and
// item tests, the list of synchronised folders and the drop marker.
//
// On Linux the drive root is "/", the Start-menu folder
// $XDG_DATA_HOME/applications, WINDIR comes from the environment, and an
// item is hidden when its name, or the name of a folder above it, begins
// with "." (the program refuses such paths too). Paths compare exactly:
// Linux tells "Sync" from "sync".

#include <string>
#include <vector>

#include "platform/com/com.h"

namespace shellext {

// The marker in the name of the program's drag-out placeholder file.
inline constexpr const wchar_t* kDropMarker = L"{E7E487E8-833C-465c-8979-D8B0EDB55DDF}";
// The block of synchronised folders and how long its lock is waited for.
inline constexpr const wchar_t* kSyncRootBlock = L"HOME_ROOT_PATH";
constexpr unsigned kSyncRootLockTimeoutMs = 2000;
// Characters taken from the block's text.
constexpr size_t kSyncRootTextChars = 1023;

bool IsDriveRoot(const std::wstring& path);
// True for an empty path, when the Start-menu folder is unknown, or when the
// path (not a drive root) occurs anywhere in the Start-menu folder's path.
bool IsStartMenuPath(const std::wstring& path);
// True when the path names the folder of $WINDIR (trailing "/" aside).
bool IsWindowsDirPath(const std::wstring& path);
// True when the item is missing, hidden, neither a file nor a folder, or
// its path holds "%", "|" or a control character (a newline, for one).
bool IsBadMenuPath(const std::wstring& path);
// "a FIFO", "a device" or "a socket" for such an item (links followed);
// nullptr for a file, a folder or nothing.
const char* SpecialFileKind(const std::wstring& path);
bool HasControlCharacter(const std::wstring& path);

// The synchronised folders of "HOME_ROOT_PATH" (made empty when absent),
// existing folders with a trailing "/"; the number of entries. Empty when
// the block's lock is not had within the time-out.
int LoadSyncRootList(std::vector<std::wstring>& list);
bool IsInSyncRoot(const std::wstring& folderPath);
// Whether any dropped file (CF_HDROP) carries the placeholder's marker.
bool FindDropMarkerPath(plat::IDataObject* data);

// Test seam: the block's lock time-out (0 restores the default).
void SetSyncRootLockTimeout(unsigned milliseconds);

}  // namespace shellext
