/*
 * Keeps a named list of folder paths and one default save folder in memory and mirrors them to an
 * XML file under the data folder. The free functions turn a name into a file path and drive the
 * class from there: creating commits an empty object, loading fills a new one, and the add and
 * remove-all helpers change an object and commit it at once. The class's own changing methods
 * touch memory only, so a direct caller has to finish with Commit.
 */
#include "core/shell_library.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "core/env.h"
#include "core/private_file.h"
#include "core/setting_file.h"
#include "core/strutil.h"
#include "core/xmlconfig.h"

namespace fs = std::filesystem;

namespace {

void Report(const char* format, int32_t hr) {
  // Going through uint32_t keeps eight hex digits: with a 64-bit unsigned long, a direct cast
  // would sign-extend 0x80070057 to 0xffffffff80070057.
  std::printf(format, static_cast<unsigned long>(static_cast<uint32_t>(hr)));
}

}  // namespace

CShellLibrary::CShellLibrary(fs::path file) : m_file(std::move(file)) {}

int32_t CShellLibrary::Load() {
  std::error_code ec;
  if (!fs::is_regular_file(m_file, ec)) return kShellNotFound;
  CMsXmlDoc doc;
  if (!doc.Open(FromFsPath(m_file), true, L"libraryDescription")) return kShellFail;
  // The old contents go only once the document is open, so a failed Load leaves the lists as they
  // were.
  m_folders.clear();
  m_defaultSaveFolder.clear();
  doc.GetAttrText(L"defaultSaveFolder", m_defaultSaveFolder);
  if (doc.ToFirstChild()) {
    do {
      std::wstring path;
      // Children without a path, with an empty one or repeating an earlier one are skipped, which
      // keeps the list unique and in file order.
      if (doc.GetAttrText(L"path", path) && !path.empty() &&
          std::find(m_folders.begin(), m_folders.end(), path) == m_folders.end())
        m_folders.push_back(path);
    } while (doc.ToNextSibling());
  }
  return kShellOk;
}

int32_t CShellLibrary::AddFolder(const std::wstring& path) {
  if (path.empty()) return kShellInvalidArg;
  // A path already listed counts as success and keeps its place.
  if (std::find(m_folders.begin(), m_folders.end(), path) == m_folders.end()) m_folders.push_back(path);
  return kShellOk;
}

int32_t CShellLibrary::RemoveFolder(const std::wstring& path) {
  auto it = std::find(m_folders.begin(), m_folders.end(), path);
  if (it == m_folders.end()) return kShellNotFound;
  m_folders.erase(it);
  // SetDefaultSaveFolder accepts only listed folders, so the default has to go when its folder
  // does.
  if (m_defaultSaveFolder == path) m_defaultSaveFolder.clear();
  return kShellOk;
}

int32_t CShellLibrary::SetDefaultSaveFolder(const std::wstring& path) {
  if (std::find(m_folders.begin(), m_folders.end(), path) == m_folders.end()) return kShellInvalidArg;
  m_defaultSaveFolder = path;
  return kShellOk;
}

int32_t CShellLibrary::Commit() {
  std::error_code ec;
  CreatePrivateDirectory(m_file.parent_path());
  fs::path tmp = m_file;
  tmp += ".tmp";
  // The whole state is written afresh, so entries from a leftover temporary file must not get in.
  fs::remove(tmp, ec);
  CMsXmlDoc doc;
  if (!doc.Open(FromFsPath(tmp), false, L"libraryDescription")) return kShellFail;
  if (!m_defaultSaveFolder.empty()) doc.SetAttrText(L"defaultSaveFolder", m_defaultSaveFolder);
  for (const std::wstring& folder : m_folders) {
    // The new element becomes current and takes the path; without ToParent the next folder would
    // nest inside it.
    doc.SetChildText(L"folder", L"", false);
    doc.SetAttrText(L"path", folder);
    doc.ToParent();
  }
  bool ok = doc.Save();
  doc.Close();
  // The library file is replaced only after a complete save, so a failed write leaves the previous
  // one in place.
  if (ok) ok = CommitTempFile(tmp, m_file);
  if (!ok) {
    fs::remove(tmp, ec);
    return kShellFail;
  }
  return kShellOk;
}

fs::path GetShellLibraryFile(const std::wstring& name) {
  if (name.empty() || name == L"." || name == L".." || name.find(L'/') != std::wstring::npos) return {};
  for (wchar_t c : name)
    if (c < 0x20 || c == 0x7f) return {};
  std::wstring folder = GetDataFolder(true);
  // Without this check the result would be a path relative to the working directory.
  if (folder.empty()) return {};
  return ToFsPath(folder + L"Libraries/" + name + L".library-ms");
}

int32_t CreateShellLibrary(const std::wstring& name) {
  fs::path file = GetShellLibraryFile(name);
  if (file.empty()) {
    Report("SHCreateLibrary failed to create the shell library COM object w/err 0x%08lx\n", kShellInvalidArg);
    return kShellInvalidArg;
  }
  CShellLibrary library(file);
  // Nothing was loaded into the object, so this writes a library with no folders over any existing
  // one.
  int32_t hr = library.Commit();
  if (hr < 0) Report("IShellLibrary::SaveInKnownFolder failed to save the library w/err 0x%08lx\n", hr);
  return hr;
}

int32_t LoadShellLibrary(const std::wstring& name, std::shared_ptr<CShellLibrary>& library) {
  library.reset();
  fs::path file = GetShellLibraryFile(name);
  int32_t hr = file.empty() ? kShellInvalidArg : kShellOk;
  if (hr >= 0) {
    auto loaded = std::make_shared<CShellLibrary>(file);
    hr = loaded->Load();
    // The caller's pointer was cleared above and is set only here, so after a failure it is empty
    // rather than half loaded.
    if (hr >= 0) library = std::move(loaded);
  }
  if (hr < 0) Report("SHLoadLibraryFromItem failed to get the shell library from shell item w/err 0x%08lx\n", hr);
  return hr;
}

int IsFolderInShellLibrary(const CShellLibrary* library, const std::wstring& path) {
  if (!library) {
    Report("IShellLibrary::GetFolders failed to get the folders of the shell library w/err 0x%08lx\n",
           kShellInvalidArg);
    return -1;
  }
  const auto& folders = library->GetFolders();
  return std::find(folders.begin(), folders.end(), path) != folders.end() ? 1 : 0;
}

int32_t RemoveAllFoldersFromShellLibrary(CShellLibrary* library) {
  if (!library) {
    Report("IShellLibrary::GetFolders failed to get the folders of the shell library w/err 0x%08lx\n",
           kShellInvalidArg);
    return kShellInvalidArg;
  }
  // This must be a copy: RemoveFolder erases from the very vector GetFolders refers to, which
  // would invalidate the loop.
  std::vector<std::wstring> folders = library->GetFolders();
  for (const std::wstring& folder : folders) library->RemoveFolder(folder);
  return library->Commit();
}

int32_t AddFolderToShellLibrary(CShellLibrary* library, const std::wstring& path, bool makeDefaultSaveFolder) {
  if (!library || path.empty()) {
    Report("SHCreateItemFromParsingName failed w/err 0x%08lx\n", kShellInvalidArg);
    return kShellInvalidArg;
  }
  int32_t hr = library->AddFolder(path);
  if (hr < 0) {
    Report("SHAddFolderPathToLibrary failed to add a folder to the shell library w/err 0x%08lx\n", hr);
    return hr;
  }
  if (makeDefaultSaveFolder) {
    // This has to follow AddFolder, since a path not yet in the list is refused.
    hr = library->SetDefaultSaveFolder(path);
    if (hr < 0) {
      Report("IShellLibrary::SetDefaultSaveFolder failed w/err 0x%08lx\n", hr);
      return hr;
    }
  }
  return library->Commit();
}
