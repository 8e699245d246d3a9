#pragma once
// The shell's folders and file attributes, as a file manager and its
// extensions see them on Linux: the application data folder is
// $XDG_DATA_HOME (default ~/.local/share), the Start menu its
// "applications" folder, the profile $HOME; an item is hidden when its name
// begins with ".".

#include "platform/com/pidl.h"

namespace plat {

constexpr int CSIDL_STARTMENU = 0x000B;
constexpr int CSIDL_APPDATA = 0x001A;
constexpr int CSIDL_PROFILE = 0x0028;
constexpr DWORD SHGFP_TYPE_CURRENT = 0;
constexpr DWORD SHGFP_TYPE_DEFAULT = 1;

// The folder into path (kShellPathChars characters), without a trailing
// "/"; E_FAIL (and an empty text) when it is unknown or does not fit.
ORVANE_API HRESULT SHGetFolderPathW(HWND owner, int csidl, HANDLE token, DWORD flags, LPWSTR path);

constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x0001;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x0002;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x0010;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x0080;

// Of the item itself (a link is followed); INVALID_FILE_ATTRIBUTES when it
// cannot be read.
ORVANE_API DWORD GetFileAttributesW(LPCWSTR path);

}  // namespace plat
