#pragma once
// Shell libraries: small named per-user collections of folders with a
// default save folder, kept as "<data folder>/Libraries/<name>.library-ms".
// Results follow the COM convention: 0 success, negative values failures.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/export.h"

constexpr int32_t kShellOk = 0;
constexpr int32_t kShellFail = static_cast<int32_t>(0x80004005);
constexpr int32_t kShellInvalidArg = static_cast<int32_t>(0x80070057);
constexpr int32_t kShellNotFound = static_cast<int32_t>(0x80070002);

// One loaded library; changes reach the file with Commit.
class LUMORA_API CShellLibrary {
 public:
  explicit CShellLibrary(std::filesystem::path file);

  const std::filesystem::path& GetFile() const { return m_file; }
  const std::vector<std::wstring>& GetFolders() const { return m_folders; }
  const std::wstring& GetDefaultSaveFolder() const { return m_defaultSaveFolder; }

  int32_t Load();
  int32_t AddFolder(const std::wstring& path);
  int32_t RemoveFolder(const std::wstring& path);
  int32_t SetDefaultSaveFolder(const std::wstring& path);
  int32_t Commit();

 private:
  std::filesystem::path m_file;
  std::vector<std::wstring> m_folders;
  std::wstring m_defaultSaveFolder;
};

// The file of the named library; empty when the name cannot be one file name.
LUMORA_API std::filesystem::path GetShellLibraryFile(const std::wstring& name);

// Creates the named library empty, replacing one of that name.
LUMORA_API int32_t CreateShellLibrary(const std::wstring& name);
// Loads the named library for reading and changing.
LUMORA_API int32_t LoadShellLibrary(const std::wstring& name, std::shared_ptr<CShellLibrary>& library);
// 1 when the library holds exactly that path, 0 when not, -1 when its folders
// cannot be listed.
LUMORA_API int IsFolderInShellLibrary(const CShellLibrary* library, const std::wstring& path);
LUMORA_API int32_t RemoveAllFoldersFromShellLibrary(CShellLibrary* library);
LUMORA_API int32_t AddFolderToShellLibrary(CShellLibrary* library, const std::wstring& path,
                                           bool makeDefaultSaveFolder);
