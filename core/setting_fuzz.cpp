// Arbitrary bytes as the per-user files (setting.xml, sorttypeinfo.xml,
// userinfo.xml, a shell library) and as a crash-dump name: no crash, no
// leak, no hang, and a loaded setting.xml can always be written back.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/account_info.h"
#include "core/dump_clean.h"
#include "core/setting.h"
#include "core/shell_library.h"
#include "core/sorttype.h"

namespace fs = std::filesystem;

namespace {

const fs::path& DataFolder() {
  // Never destroyed, so the exit handler can still use it.
  static const fs::path* dir = [] {
    fs::path root = fs::temp_directory_path() / ("lumora-settingfuzz-" + std::to_string(::getpid()));
    ::setenv("XDG_DATA_HOME", root.c_str(), 1);
    ::setenv("HOME", root.c_str(), 1);
    auto* d = new fs::path(root / "Lumroa");
    fs::create_directories(*d / "Libraries");
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(DataFolder().parent_path(), ec);
    });
    return d;
  }();
  return *dir;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  const fs::path& folder = DataFolder();

  DumpNameToTime(bytes.substr(0, bytes.find('\n')));

  WriteFile(folder / "setting.xml", bytes);
  SettingOptionData store;
  store.Load();
  if (!store.Save()) std::abort();
  SettingOptionData again;
  again.Load();

  WriteFile(folder / "userinfo.xml", bytes);
  CAccountInfo::Get().Load();

  WriteFile(folder / "sorttypeinfo.xml", bytes);
  {
    CSortTypeSettingManager sort;
    sort.SetSortTypeInfo(SortType_Size, SortOrder_Ascending);
  }

  WriteFile(folder / "Libraries" / "L.library-ms", bytes);
  std::shared_ptr<CShellLibrary> library;
  if (LoadShellLibrary(L"L", library) >= 0) {
    IsFolderInShellLibrary(library.get(), L"/x");
    AddFolderToShellLibrary(library.get(), L"/x", true);
  }
  return 0;
}
