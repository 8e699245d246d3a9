#pragma once
// Records of the cloud-folder file model: what the response parsers fill and
// the folder managers show. They sit with the parsers, below every layer that
// reads them.

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "core/export.h"

// One element of the path of an enterprise folder (JSON array "path").
struct LUMORA_API PATH_INFO {
  PATH_INFO();
  virtual ~PATH_INFO();

  std::string fileId;
  std::string fileName;
};

struct FILEBASE_INFO;

// Items are shared so that a caller may keep one after the list is gone;
// each is destroyed through its virtual destructor with the last holder.
using FileBaseList = std::list<std::shared_ptr<FILEBASE_INFO>>;
using PathInfoList = std::list<std::shared_ptr<PATH_INFO>>;

enum FileKind : int32_t {
  FileKind_Folder = 1,
  FileKind_File = 2,
};

// The common record of one item of a cloud folder.
struct LUMORA_API FILEBASE_INFO {
  virtual ~FILEBASE_INFO();

  int32_t kind = 0;  // FileKind, set by the derived record
  std::string id;
  std::string parentFolderId;
  std::string path;  // breadcrumb text such as \A\B
  std::string name;
  std::string createDate;
  std::string lastOpTime;
  int32_t starLabel = 0;
  int32_t mediaType = 0;  // 1 = picture
  int64_t rev = 0;
  std::string max600;
  std::string largeUrl;
  std::string mediumUrl;
  std::string smallUrl;
  bool editable = true;
  std::string corpId;
  bool isFolder = false;
  PathInfoList pathList;

 protected:
  explicit FILEBASE_INFO(int32_t itemKind);
};

struct LUMORA_API FILE_INFO : FILEBASE_INFO {
  FILE_INFO();
  ~FILE_INFO() override;

  std::string fileType;
  int64_t size = 0;
  std::string md5;
  std::string downloadUrl;
};

struct LUMORA_API FOLDER_INFO : FILEBASE_INFO {
  FOLDER_INFO();
  ~FOLDER_INFO() override;

  FileBaseList childList;
  int64_t size = 0;  // "fileSize" of the enterprise answers
  std::string groupSpaceId;
  int32_t fileCount = 0;
};
