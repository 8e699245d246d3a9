// The shell's folders and file attributes (see shell_paths.h).
#include "platform/com/shell_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "core/env.h"
#include "core/strutil.h"

namespace plat {

// Maps folder numbers to paths of the user's environment and derives file attributes from the file
// system. A folder is built as a wide string and copied out only when it fits with its terminator,
// while attributes come from stat, access and the last part of the name.
HRESULT SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR path) {
  if (!path) return E_INVALIDARG;
  path[0] = 0;
  std::wstring folder;
  switch (csidl) {
    case CSIDL_APPDATA: folder = GetUserAppDataRoot(false); break;
    case CSIDL_STARTMENU:
      folder = GetUserAppDataRoot(false);
      // An unknown root stays empty and ends in E_FAIL instead of becoming "/applications".
      if (!folder.empty()) folder += L"/applications";
      break;
    case CSIDL_PROFILE:
      if (const char* home = std::getenv("HOME"); home && home[0] == '/') folder = Utf8ToWide(home);
      while (folder.size() > 1 && folder.back() == L'/') folder.pop_back();
      break;
    default: return E_INVALIDARG;
  }
  if (folder.empty() || folder.size() + 1 > kShellPathChars) return E_FAIL;
  std::memcpy(path, folder.c_str(), (folder.size() + 1) * sizeof(wchar_t));
  return S_OK;
}

DWORD GetFileAttributesW(LPCWSTR path) {
  if (!path || !*path) return INVALID_FILE_ATTRIBUTES;
  const std::string narrow = WideToUtf8(path);
  struct stat st{};
  if (narrow.empty() || ::stat(narrow.c_str(), &st) != 0) return INVALID_FILE_ATTRIBUTES;
  DWORD attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  std::string name = narrow;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  // "/home/.cfg/" has lost its slash by now and gives ".cfg". Without any "/", rfind returns npos,
  // and npos + 1 is 0, which keeps the whole name.
  name = name.substr(name.rfind('/') + 1);
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") attributes |= FILE_ATTRIBUTE_HIDDEN;
  if (::access(narrow.c_str(), W_OK) != 0) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

}  // namespace plat
