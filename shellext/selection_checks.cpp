// Folder, item, sync-root and drop-marker tests (see selection_checks.h).
#include "shellext/selection_checks.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/regular_file.h"
#include "core/sharemem.h"
#include "core/strutil.h"
#include "platform/com/shell_data.h"
#include "platform/com/shell_paths.h"
#include "platform/win/window.h"

namespace shellext {
namespace {

// Answers yes-or-no questions about paths and dropped data from file attributes, the environment
// and a shared block that lists the synchronised folders. IsBadMenuPath combines the attribute,
// special-file and character tests, while IsInSyncRoot reads the list afresh through
// LoadSyncRootList on each call, so no list is cached. The one piece of state kept between calls
// is this lock time-out, atomic so that one thread may set it while another loads the list.
std::atomic<unsigned> g_syncRootLockTimeoutMs{kSyncRootLockTimeoutMs};

// The size test keeps the root from becoming empty: "/usr//" gives "/usr" and "///" gives "/".
std::wstring WithoutTrailingSlashes(std::wstring path) {
  while (path.size() > 1 && path.back() == L'/') path.pop_back();
  return path;
}

bool IsExistingDirectory(const std::wstring& path) {
  const plat::DWORD attributes = plat::GetFileAttributesW(path.c_str());
  return attributes != plat::INVALID_FILE_ATTRIBUTES && (attributes & plat::FILE_ATTRIBUTE_DIRECTORY);
}

bool HasHiddenPart(const std::wstring& path) {
  size_t start = 0;
  while (start < path.size()) {
    size_t slash = path.find(L'/', start);
    if (slash == std::wstring::npos) slash = path.size();
    // Empty parts between doubled slashes are skipped. A part of "." or ".." counts as hidden too,
    // so "/a/../b" gives true.
    if (slash > start && path[start] == L'.') return true;
    start = slash + 1;
  }
  return false;
}

}  // namespace

bool HasControlCharacter(const std::wstring& path) {
  for (wchar_t c : path)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

bool IsDriveRoot(const std::wstring& path) { return path == L"/"; }

bool IsStartMenuPath(const std::wstring& path) {
  if (path.empty()) return true;
  wchar_t startMenu[plat::kShellPathChars];
  if (plat::FAILED(plat::SHGetFolderPathW(nullptr, plat::CSIDL_STARTMENU, nullptr, plat::SHGFP_TYPE_DEFAULT, startMenu)) ||
      !startMenu[0])
    return true;
  // The path is looked for inside the folder's path, not the reverse: with
  // "/home/u/.local/share/applications", "/home/u" gives true but a file below "applications"
  // gives false.
  return !IsDriveRoot(path) && std::wstring(startMenu).find(path) != std::wstring::npos;
}

bool IsWindowsDirPath(const std::wstring& path) {
  const char* windir = std::getenv("WINDIR");
  // An unset or empty WINDIR matches no path.
  if (!windir || !*windir) return false;
  return WithoutTrailingSlashes(path) == WithoutTrailingSlashes(Utf8ToWide(windir));
}

const char* SpecialFileKind(const std::wstring& path) {
  // The kinds are told apart by their text, so rewording "a folder" or "a dangling link" in
  // NonRegularKind would make such items count as special here.
  const char* kind = NonRegularKind(path);
  return kind && std::strcmp(kind, "a folder") != 0 && std::strcmp(kind, "a dangling link") != 0 ? kind : nullptr;
}

bool IsBadMenuPath(const std::wstring& path) {
  const plat::DWORD attributes = plat::GetFileAttributesW(path.c_str());
  if (attributes == plat::INVALID_FILE_ATTRIBUTES) return true;
  // A FIFO, device or socket has no content to send (the program's hash
  // would wait on a FIFO, and /dev/zero never ends).
  if (SpecialFileKind(path)) return true;
  if ((attributes & plat::FILE_ATTRIBUTE_HIDDEN) || HasHiddenPart(path)) return true;
  // The program takes no such names either: "|" separates the paths of a
  // command, and a newline would split a list of them.
  return path.find(L'%') != std::wstring::npos || path.find(L'|') != std::wstring::npos || HasControlCharacter(path);
}

int LoadSyncRootList(std::vector<std::wstring>& list) {
  list.clear();
  CShareMem block;
  block.SetLockTimeout(g_syncRootLockTimeoutMs.load());
  if (block.Open(kSyncRootBlock) < 0) return 0;
  std::string bytes;
  if (!block.Read(bytes, true)) return 0;
  // The list is a C string: whatever follows its end is not part of it.
  bytes.resize(std::strlen(bytes.c_str()));
  std::wstring text = AnsiToWide(bytes);
  if (text.size() > kSyncRootTextChars) text.resize(kSyncRootTextChars);
  size_t start = 0;
  // "/a||/b" gives the pieces "/a", "" and "/b", and the empty one is dropped. After the last
  // piece, start is one past the size, which ends the loop.
  while (start <= text.size()) {
    size_t bar = text.find(L'|', start);
    if (bar == std::wstring::npos) bar = text.size();
    std::wstring piece = text.substr(start, bar - start);
    if (!piece.empty()) {
      // The closing slash makes the prefix test in IsInSyncRoot stop at a folder boundary:
      // "/d/Sync/" does not match "/d/Sync2/".
      if (IsExistingDirectory(piece) && piece.back() != L'/') piece += L'/';
      list.push_back(std::move(piece));
    }
    start = bar + 1;
  }
  return static_cast<int>(list.size());
}

bool IsInSyncRoot(const std::wstring& folderPath) {
  std::wstring folder = folderPath;
  // With its own slash added, the synchronised folder itself matches its entry, not only the
  // folders below it.
  if (IsExistingDirectory(folder) && (folder.empty() || folder.back() != L'/')) folder += L'/';
  std::vector<std::wstring> list;
  LoadSyncRootList(list);
  for (const auto& entry : list)
    if (!entry.empty() && folder.compare(0, entry.size(), entry) == 0) return true;
  return false;
}

bool FindDropMarkerPath(plat::IDataObject* data) {
  if (!data) return false;
  plat::FORMATETC format;
  format.cfFormat = static_cast<plat::CLIPFORMAT>(plat::CF_HDROP);
  plat::STGMEDIUM medium;
  // A failed GetData leaves no medium to release; after a successful one, control always reaches
  // ReleaseStgMedium below.
  if (plat::FAILED(data->GetData(&format, &medium))) return false;
  bool found = false;
  if (medium.tymed == plat::TYMED_HGLOBAL && medium.hGlobal) {
    std::vector<std::wstring> paths;
    if (const void* block = plat::GlobalLock(medium.hGlobal)) {
      plat::ReadDropFiles(block, plat::GlobalSize(medium.hGlobal), &paths);
      plat::GlobalUnlock(medium.hGlobal);
    }
    for (const auto& p : paths)
      if (p.find(kDropMarker) != std::wstring::npos) found = true;
  }
  plat::ReleaseStgMedium(&medium);
  return found;
}

void SetSyncRootLockTimeout(unsigned milliseconds) {
  // The time-out is never stored as zero, since zero selects the default.
  g_syncRootLockTimeoutMs = milliseconds ? milliseconds : kSyncRootLockTimeoutMs;
}

}  // namespace shellext
