#pragma once
// The folder-list cache: per signed-in account, one small XML file per cloud
// folder under <data folder>/FileListCache/<account>/, holding the folder's
// own record and, optionally, its cached listing, item count, last revision
// and a stored sort choice.
//
// Only folder ids of decimal digits (with an optional leading "-") name a
// cache file, and the account text is reduced to one safe file name, so no
// outside text leaves the cache folder. Before an account is set there is no
// cache folder and nothing is read or written.

#include <cstdint>
#include <mutex>
#include <string>

#include "core/export.h"
#include "core/sorttype.h"
#include "net/file_model.h"

class LUMORA_API CFileListCacheManager {
 public:
  static CFileListCacheManager& Get();

  CFileListCacheManager();
  CFileListCacheManager(const CFileListCacheManager& other);
  CFileListCacheManager& operator=(const CFileListCacheManager& other);
  ~CFileListCacheManager();

  // Makes <data folder>/FileListCache/<account>/ the cache folder (creating
  // it); nothing for an empty text or one that is no file name.
  void SetCurrentAccount(const std::wstring& account);
  // The cache folder with its trailing "/"; empty until an account is set.
  std::wstring GetCurCahefileDir() const;
  // The cache file of a folder; empty when there is no cache folder or the
  // id is not a folder id.
  std::wstring GetCacheFilePath(const std::string& folderId) const;

  // Rewrites the folder's record ("folderInfo") and drops its cached
  // listing; the other elements stay. 1 when the file was saved.
  int UpdateParentFolderInfo(const FOLDER_INFO* folder);

  // Appends the item to a cached listing that lacks it; 1 when saved.
  int AddFileToCache(const std::string& folderId, const FILEBASE_INFO* item);
  // Deletes the folder's file; 1 when one was deleted.
  int RemoveCacheFile(const std::string& folderId);
  // Writes "lastRev", "nfileCount" and a new listing from the folder's
  // children whose "count" is the entry limit; 1 when saved.
  int UpdateFilelistCache(const std::string& folderId, const FOLDER_INFO* folder, int64_t lastRev,
                          int32_t entryLimit);
  // Moves the item's entry to the end of the listing, with its new values.
  int UpdateFileToCache(const std::string& folderId, const FILEBASE_INFO* item);
  // Removes the entry with that id and lowers "count" by one.
  int RemoveFileFromCache(const std::string& folderId, const std::string& itemId);
  int IsFileListInCache(const std::string& folderId) const;
  // The cached listing as records (appended); 1 when there was a listing.
  int GetFileListFromCache(const std::string& folderId, FileBaseList& items) const;
  // "lastOpTime" of "folderInfo"; "0" when absent.
  std::string GetstrlastOpTime(const std::string& folderId) const;
  void SetstrlastOpTime(const std::string& folderId, const std::string& time);
  // For a folder whose id is a positive number: 1 when its lastOpTime
  // differs from the stored one.
  int ShouldUpdateFolder(const FOLDER_INFO* folder) const;
  // The stored sort choice; missing values are added ("0", "1") and values
  // out of range read as 1. Without a file: name, descending.
  SortTypeInfo GetSortTypeInfo(const std::string& folderId);
  void SetSortTypeInfo(const std::string& folderId, SortType type, SortOrder order);
  // "nfileCount"; 0 without a file.
  int GetFolderFileCount(const std::string& folderId) const;

 private:
  mutable std::mutex m_lock;
  std::wstring m_cacheDir;
};
