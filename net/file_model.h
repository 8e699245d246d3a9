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

// The thumbnail addresses of one item.
struct LUMORA_API FILE_ICON_INFO {
  std::string smallUrl;
  std::string mediumUrl;
  std::string largeUrl;
  std::string max600;  // picture preview, at most 600 pixels
};

// The common record of one item of a cloud folder.
struct LUMORA_API FILEBASE_INFO {
  virtual ~FILEBASE_INFO();

  // Copies the common part; editable, corpId, isFolder and pathList of
  // this record stay as they are.
  void AssignCommon(const FILEBASE_INFO& other);

  int32_t kind = 0;  // FileKind, set by the derived record
  std::string id;    // an id that reads as 0 or less is a special folder
  std::string parentFolderId;
  std::string name;
  std::string createDate;
  std::string lastOpTime;
  bool hasExtraInfo = false;  // a derived kind with further fields
  std::string path;           // breadcrumb text such as \A\B
  int32_t starLabel = 0;
  int32_t mediaType = 0;  // 1 picture, 2 music, 3 video, 4 document, 6 archive
  int64_t rev = 0;
  FILE_ICON_INFO icon;
  bool isNewItem = false;  // put at the head of a listing locally
  bool editable = true;
  std::string corpId;
  bool isFolder = false;
  PathInfoList pathList;  // the folder chain of an enterprise answer

 protected:
  explicit FILEBASE_INFO(int32_t itemKind);
  FILEBASE_INFO(const FILEBASE_INFO&) = default;
  FILEBASE_INFO& operator=(const FILEBASE_INFO&) = default;
};

struct LUMORA_API FILE_INFO : FILEBASE_INFO {
  FILE_INFO();
  FILE_INFO(const FILE_INFO&);
  ~FILE_INFO() override;
  // Copies the file's own fields and the common part except path,
  // hasExtraInfo, isNewItem, editable, corpId, isFolder and pathList.
  FILE_INFO& operator=(const FILE_INFO& other);

  std::string fileType;
  int64_t size = 0;
  std::string md5;
  std::string downloadUrl;
};

struct LUMORA_API FOLDER_INFO : FILEBASE_INFO {
  FOLDER_INFO();
  FOLDER_INFO(const FOLDER_INFO&);
  ~FOLDER_INFO() override;
  // The common part, then the child list (the same item records, shared),
  // size, groupSpaceId, nfileCount and listRev.
  FOLDER_INFO& operator=(const FOLDER_INFO& other);

  FileBaseList childList;
  int64_t size = 0;  // "fileSize" of the enterprise answers
  std::string groupSpaceId;
  int32_t nfileCount = 0;  // entries of the folder as its last listing reported
  int64_t listRev = 0;     // revision of the last listing
};

// A new record of the same kind: a folder keeps groupSpaceId, a file size
// and md5, both the common part; everything else keeps its default. Null for
// null. A record of another kind clones into a bare one of that kind.
LUMORA_API std::shared_ptr<FILEBASE_INFO> CloneFileRecord(const FILEBASE_INFO* record);
// Clones of every record, in order; null for a null or empty list.
LUMORA_API std::shared_ptr<FileBaseList> CloneFileList(const FileBaseList* list);
