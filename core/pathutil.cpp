/*
 * Finds the program's folders and handles paths as wide strings with "/" between the parts. The
 * configuration folder comes from the override, else from LUMORA_CONFIG_DIR, else from beside the
 * executable, which is located through /proc. The other functions split paths, replace unfit
 * characters in file names and pick free names, passing through UTF-8 to reach std::filesystem.
 * The override is the one setting kept between calls, and a mutex guards it.
 */
#include "core/pathutil.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <system_error>

#include "core/strutil.h"

namespace {

// "/opt/app/run" gives "/opt/app/" or "/opt/app". A name without a slash, or an empty one, comes
// back unchanged.
std::wstring DirOfFile(const std::string& file, bool trailingSlash) {
  std::wstring w = Utf8ToWide(file);
  size_t slash = w.rfind(L'/');
  if (w.empty() || slash == std::wstring::npos) return w;
  return w.substr(0, trailingSlash ? slash + 1 : slash);
}

std::string ExecutablePath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::mutex& OverrideMutex() {
  static std::mutex m;
  return m;
}

// The reference is bare, so callers hold OverrideMutex while they use it.
std::wstring& OverrideFolder() {
  static std::wstring* const folder = new std::wstring;  // never destroyed: workers read it at exit
  return *folder;
}

// "/a//" becomes "/a/" or "/a", while the root stays "/" either way.
std::wstring WithSlash(std::wstring folder, bool trailingSlash) {
  while (folder.size() > 1 && folder.back() == L'/') folder.pop_back();
  if (trailingSlash && (folder.empty() || folder.back() != L'/')) folder += L'/';
  return folder;
}

}  // namespace

std::wstring GetModuleDirectory(bool trailingSlash) { return DirOfFile(ExecutablePath(), trailingSlash); }

std::wstring GetModuleDirectoryOf(const void* module, bool trailingSlash) {
  if (!module) return GetModuleDirectory(trailingSlash);
  Dl_info info{};
  if (!dladdr(module, &info) || !info.dli_fname) return std::wstring();
  std::string file = info.dli_fname;
  // The main program reports its name as given on the command line.
  if (file.find('/') == std::string::npos) file = ExecutablePath();
  std::error_code ec;
  // Resolves links and ".." so that the folder is where the file really lies; if that fails, the
  // name found above is used as it stands.
  auto abs = std::filesystem::weakly_canonical(file, ec);
  return DirOfFile(ec ? file : abs.string(), trailingSlash);
}

const void* GetThisModuleBase() {
  Dl_info info{};
  // Uses its own address to find the module that holds it. Null, returned on failure, would mean
  // the main program to GetModuleDirectoryOf.
  if (!dladdr(reinterpret_cast<const void*>(&GetThisModuleBase), &info)) return nullptr;
  return info.dli_fbase;
}

std::wstring GetConfigFolderName() { return L"orvane"; }

void SetConfigDirectoryOverride(const std::wstring& folder) {
  std::lock_guard<std::mutex> lock(OverrideMutex());
  OverrideFolder() = folder;
}

std::wstring GetConfigDirectory(bool trailingSlash) {
  {
    std::lock_guard<std::mutex> lock(OverrideMutex());
    if (!OverrideFolder().empty()) return WithSlash(OverrideFolder(), trailingSlash);
  }
  if (const char* env = std::getenv("LUMORA_CONFIG_DIR"); env && *env) return WithSlash(Utf8ToWide(env), trailingSlash);
  std::wstring module = GetModuleDirectory(true);
  if (module.empty()) return std::wstring();
  return WithSlash(module + L"Config/" + GetConfigFolderName(), trailingSlash);
}

std::wstring GetSkinDirectory(bool trailingSlash) {
  std::wstring module = GetModuleDirectory(true);
  // Without this check the result would be "skin", relative to the working directory.
  if (module.empty()) return std::wstring();
  return WithSlash(module + L"skin", trailingSlash);
}

std::wstring GetTempDirectory(bool trailingSlash) {
  const char* env = std::getenv("TMPDIR");
  std::wstring t = Utf8ToWide(env && *env ? env : "/tmp");
  if (t.empty()) return t;
  if (t.back() == L'/' && !trailingSlash && t.size() > 1) t.pop_back();
  else if (t.back() != L'/' && trailingSlash) t += L'/';
  return t;
}

bool IsDriveDFixed() { return false; }

std::filesystem::path ToFsPath(const std::wstring& path) { return std::filesystem::path(WideToUtf8(path)); }

std::wstring FromFsPath(const std::filesystem::path& path) { return Utf8ToWide(path.string()); }

// Adds "/", whatever the name says. An empty path becomes "/", the root, so a caller with a
// relative name must test for empty first, as MakeUniqueFilePath does.
std::wstring AppendBackslash(const std::wstring& path) {
  if (path.empty() || path.back() != L'/') return path + L'/';
  return path;
}

// "/a/b" gives "/a" and "b", and "/b" gives "/" and "b". A bare "b" leaves the folder empty and
// returns -1.
int SplitFilePath(const std::wstring& path, std::wstring& folder, std::wstring& name) {
  if (path == L"/") {
    folder.clear();
    name.clear();
    return 0;
  }
  size_t slash = path.rfind(L'/');
  if (slash == std::wstring::npos) {
    folder.clear();
    name = path;
    return -1;
  }
  folder = slash == 0 ? std::wstring(L"/") : path.substr(0, slash);
  name = path.substr(slash + 1);
  return 0;
}

bool CreateDirectoryTree(const std::wstring& path) {
  if (path.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(ToFsPath(path), ec);  // failures are not reported
  return true;
}

std::wstring MakeSafeFileName(const std::wstring& text) {
  if (text.empty() || text == L"." || text == L"..") {
    return std::wstring();
  }
  std::wstring out = text;
  for (auto& ch : out) {
    if (ch == L'/' || ch == L'\\' || ch == L':' || ch < 0x20 || ch == 0x7f) {
      ch = L'_';
    }
  }
  return out;
}

// If "/d/a.txt" is taken, tries "/d/a(1).txt", then "/d/a(2).txt", each built from the first stem.
// Nothing is created; isTaken, when given, can rule out names that are not on disk.
std::wstring MakeUniqueFilePath(const std::wstring& path, std::wstring& name,
                                const std::function<bool(const std::wstring&)>& isTaken) {
  if (path.empty()) {
    name.clear();
    return std::wstring();
  }
  std::wstring folder, fileName;
  SplitFilePath(path, folder, fileName);
  // A leading dot marks a hidden file, not an extension.
  size_t dot = fileName.rfind(L'.');
  std::wstring stem = fileName, ext;
  if (dot != std::wstring::npos && dot > 0) {
    stem = fileName.substr(0, dot);
    ext = fileName.substr(dot);
  }
  std::wstring current = path;
  std::wstring candidate = fileName;
  for (unsigned long long n = 1;; ++n) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as taken.
    auto st = std::filesystem::symlink_status(ToFsPath(current), ec);
    // A path we cannot even look at is handed back; creating it reports why.
    if ((ec || st.type() == std::filesystem::file_type::not_found) && !(isTaken && isTaken(current))) break;
    candidate = stem + L"(" + std::to_wstring(n) + L")" + ext;
    current = (folder.empty() ? std::wstring() : AppendBackslash(folder)) + candidate;
  }
  name = candidate;
  return current;
}
