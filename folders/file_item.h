#pragma once
// Display items built from the server records of a cloud folder: FileItem
// for a row or tile of the file list, PictureFileItem for the picture
// viewer's strip, _dirItem for one element of a breadcrumb. CFileItemHelper
// builds them, searches and edits record lists, and sorts a folder's
// records (folders first, then by name, size, time or type).

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/export.h"
#include "core/sorttype.h"
#include "folders/thumbnail_api.h"
#include "net/file_model.h"

struct LUMORA_API FileItem {
  FileItem();
  virtual ~FileItem();

  std::shared_ptr<std::wstring> name;
  std::shared_ptr<std::wstring> id;
  uint64_t size = 0;
  int32_t modifyTime = 0;
  std::shared_ptr<std::wstring> iconPath;
  std::shared_ptr<std::wstring> previewPath;
  std::shared_ptr<std::wstring> path;
  std::shared_ptr<std::wstring> parentFolderId;
  int32_t starLabel = 0;
  int32_t isFolder = 0;
  int32_t reserved1 = 0;
  int32_t isDir = 0;
  int32_t mediaType = 4;
  int32_t reserved2 = 0;
  int32_t extraState = 0;
  uint64_t stateFlags = 0;
  bool isNewItem = false;
  int32_t reserved3 = 0;
  int32_t reserved4 = 0;
  int32_t editable = 1;
};

struct LUMORA_API PictureFileItem {
  PictureFileItem();
  virtual ~PictureFileItem();

  std::shared_ptr<std::wstring> name;
  uint64_t size = 0;
  int32_t modifyTime = 0;
  std::shared_ptr<std::wstring> thumbnailPath;
  std::shared_ptr<std::wstring> largePicturePath;
};

struct LUMORA_API _dirItem {
  std::string folderId;
  std::wstring folderName;
};

using FileItemVector = std::vector<std::shared_ptr<FileItem>>;
using PictureItemVector = std::vector<std::shared_ptr<PictureFileItem>>;
using DirItemList = std::list<std::shared_ptr<_dirItem>>;

// The natural order of names: runs of ASCII digits compare by their value
// whatever their length, letters compare without case, everything else by
// code point; below 0, 0 or above 0.
LUMORA_API int StrCmpLogicalW(const std::wstring& a, const std::wstring& b);
// Byte comparison with ASCII letters folded to lower case.
LUMORA_API int AsciiCaseCompare(const std::string& a, const std::string& b);

// Whether record a goes before record b.
struct LUMORA_API FileItemComparer {
  FileItemComparer(SortType type, SortOrder order) : sortType(type), sortOrder(order) {}
  bool operator()(const FILEBASE_INFO* a, const FILEBASE_INFO* b) const;
  bool operator()(const std::shared_ptr<FILEBASE_INFO>& a, const std::shared_ptr<FILEBASE_INFO>& b) const {
    return (*this)(a.get(), b.get());
  }

  SortType sortType;
  SortOrder sortOrder;
};

class LUMORA_API CFileItemHelper {
 public:
  // Empty for a null record or one that is neither folder nor file.
  std::shared_ptr<FileItem> CreateFileItem(const FILEBASE_INFO* record,
                                           const std::shared_ptr<_thumbnailContentext>& context, bool useThumbnail,
                                           bool requestThumbnail) const;
  // Empty unless the record is a file.
  std::shared_ptr<PictureFileItem> CreatePictureFileItem(const FILEBASE_INFO* record,
                                                         const std::shared_ptr<_thumbnailContentext>& largeContext,
                                                         const std::shared_ptr<_thumbnailContentext>& stripContext,
                                                         bool useThumbnail, bool requestThumbnail) const;
  // The "_l" variant of an icon when that file exists; empty otherwise.
  std::shared_ptr<std::wstring> GetLargeIconPath(const std::wstring& iconPath) const;

  // Stable sort; a null list changes nothing.
  void SortFileList(FileBaseList* list, SortType type, SortOrder order) const;
  int CollectSelectedItems(FileBaseList& out, const std::vector<int>& indexes, const FileBaseList& list) const;
  int CollectMappedItems(FileBaseList& out, const std::map<int, std::shared_ptr<FILEBASE_INFO>>& a,
                         const std::map<int, std::shared_ptr<FILEBASE_INFO>>& b) const;
  FILEBASE_INFO* GetItemAt(int position, const FileBaseList& list) const;
  FILEBASE_INFO* GetFileAt(const FileBaseList& list, int position) const { return GetItemAt(position, list); }
  int AppendItem(const std::shared_ptr<FILEBASE_INFO>& record, FileBaseList& list) const;
  // -1 when no record has the id; null entries are counted.
  int FindItemIndexById(const std::string& id, const FileBaseList& list) const;
  FILEBASE_INFO* FindItemById(const FileBaseList& list, const std::string& id) const;
  // 1 and the former position when a record was removed, else 0.
  int RemoveItemById(const std::string& id, FileBaseList& list, int& position) const;
  int RemoveItemsInMap(FileBaseList& list, const std::shared_ptr<std::map<std::string, int>>& ids) const;
};

// Seconds since 1970 of the record's lastOpTime, or of its createDate when
// lastOpTime is empty (low 32 bits).
LUMORA_API int32_t RecordModifyTime(const FILEBASE_INFO& record);
