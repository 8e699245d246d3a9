// Lays one input down as a folder's cache file and runs every reader and
// writer of the folder-list cache on it; what a listing yields must survive
// being written back and read again.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "core/pathutil.h"
#include "core/setting_testenv.h"
#include "core/strutil.h"
#include "net/file_list_cache.h"

namespace {

const std::string kFolder = "7";

struct Fixture {
  ScopedUserFolders folders;
  CFileListCacheManager cache;
  std::string path;
  Fixture() {
    cache.SetCurrentAccount(L"fuzz");
    path = WideToUtf8(cache.GetCacheFilePath(kFolder));
  }
  void Lay(const uint8_t* data, size_t size) const {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                  static_cast<std::streamsize>(size));
  }
};

std::vector<std::string> Ids(const FileBaseList& items) {
  std::vector<std::string> ids;
  for (const auto& item : items) ids.push_back(item->id);
  return ids;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Removed with its folder when the process ends.
  static Fixture fixture;
  Fixture* f = &fixture;
  CFileListCacheManager& cache = f->cache;

  f->Lay(data, size);
  FileBaseList items;
  const int listed = cache.GetFileListFromCache(kFolder, items);
  cache.IsFileListInCache(kFolder);
  cache.GetstrlastOpTime(kFolder);
  cache.GetFolderFileCount(kFolder);
  FOLDER_INFO folder;
  folder.id = kFolder;
  folder.lastOpTime = "2024-01-01 00:00:00";
  cache.ShouldUpdateFolder(&folder);
  cache.GetSortTypeInfo(kFolder);

  // Each writer starts from the input again.
  FILE_INFO file;
  file.id = "42";
  file.name = "n";
  f->Lay(data, size);
  cache.AddFileToCache(kFolder, &file);
  f->Lay(data, size);
  cache.UpdateFileToCache(kFolder, items.empty() ? &file : items.front().get());
  f->Lay(data, size);
  cache.RemoveFileFromCache(kFolder, items.empty() ? std::string("42") : items.back()->id);
  f->Lay(data, size);
  cache.SetstrlastOpTime(kFolder, "2024-02-02 00:00:00");
  f->Lay(data, size);
  cache.SetSortTypeInfo(kFolder, SortType_Name, SortOrder_Ascending);
  f->Lay(data, size);
  cache.UpdateParentFolderInfo(&folder);

  // A listing read from the file, written back, reads the same entries.
  if (listed) {
    f->Lay(data, size);
    folder.childList = items;
    folder.nfileCount = static_cast<int32_t>(items.size());
    if (cache.UpdateFilelistCache(kFolder, &folder, 1, static_cast<int32_t>(items.size())) != 1) __builtin_trap();
    FileBaseList again;
    if (cache.GetFileListFromCache(kFolder, again) != 1 || Ids(again) != Ids(items)) __builtin_trap();
  }
  return 0;
}
