/*
 * Implements how the file and folder records are copied. Assignment keeps the dynamic type of the
 * target and copies a chosen set of fields, while CloneFileRecord picks a new record type from
 * kind and then fills it through AssignCommon. A field added to a record has to be considered in
 * each of these places, because the copies name their fields one by one.
 */
#include "net/file_model.h"

PATH_INFO::PATH_INFO() = default;
PATH_INFO::~PATH_INFO() = default;

FILEBASE_INFO::FILEBASE_INFO(int32_t itemKind) : kind(itemKind) {}
FILEBASE_INFO::~FILEBASE_INFO() = default;

void FILEBASE_INFO::AssignCommon(const FILEBASE_INFO& other) {
  if (this == &other) return;
  kind = other.kind;
  id = other.id;
  parentFolderId = other.parentFolderId;
  name = other.name;
  createDate = other.createDate;
  lastOpTime = other.lastOpTime;
  hasExtraInfo = other.hasExtraInfo;
  path = other.path;
  starLabel = other.starLabel;
  mediaType = other.mediaType;
  isNewItem = other.isNewItem;
  rev = other.rev;
  icon = other.icon;
}

FILE_INFO::FILE_INFO() : FILEBASE_INFO(FileKind_File) {}
// Copies every field, unlike the assignment operator below, which leaves some of the target's
// fields alone.
FILE_INFO::FILE_INFO(const FILE_INFO&) = default;
FILE_INFO::~FILE_INFO() = default;

// Lists the common fields itself instead of calling AssignCommon, which would also overwrite path,
// hasExtraInfo and isNewItem.
FILE_INFO& FILE_INFO::operator=(const FILE_INFO& other) {
  if (this == &other) return *this;
  size = other.size;
  md5 = other.md5;
  kind = other.kind;
  id = other.id;
  parentFolderId = other.parentFolderId;
  name = other.name;
  createDate = other.createDate;
  lastOpTime = other.lastOpTime;
  rev = other.rev;
  icon = other.icon;
  mediaType = other.mediaType;
  starLabel = other.starLabel;
  downloadUrl = other.downloadUrl;
  fileType = other.fileType;
  return *this;
}

FOLDER_INFO::FOLDER_INFO() : FILEBASE_INFO(FileKind_Folder) {}
FOLDER_INFO::FOLDER_INFO(const FOLDER_INFO&) = default;
FOLDER_INFO::~FOLDER_INFO() = default;

FOLDER_INFO& FOLDER_INFO::operator=(const FOLDER_INFO& other) {
  if (this == &other) return *this;
  AssignCommon(other);
  childList = other.childList;
  size = other.size;
  groupSpaceId = other.groupSpaceId;
  nfileCount = other.nfileCount;
  listRev = other.listRev;
  return *this;
}

namespace {

// A record of a kind that is neither file nor folder.
struct BareFileRecord : FILEBASE_INFO {
  // The base constructor is protected, so a plain record can only be made through a derived type.
  explicit BareFileRecord(int32_t itemKind) : FILEBASE_INFO(itemKind) {}
};

}  // namespace

std::shared_ptr<FILEBASE_INFO> CloneFileRecord(const FILEBASE_INFO* record) {
  if (!record) return nullptr;
  std::shared_ptr<FILEBASE_INFO> clone;
  if (record->kind == FileKind_Folder) {
    auto folder = std::make_shared<FOLDER_INFO>();
    // kind is an ordinary writable field and may disagree with the real type. The cast then gives
    // null and groupSpaceId stays empty.
    if (const auto* source = dynamic_cast<const FOLDER_INFO*>(record)) folder->groupSpaceId = source->groupSpaceId;
    clone = folder;
  } else if (record->kind == FileKind_File) {
    auto file = std::make_shared<FILE_INFO>();
    if (const auto* source = dynamic_cast<const FILE_INFO*>(record)) {
      file->size = source->size;
      file->md5 = source->md5;
    }
    clone = file;
  } else {
    clone = std::make_shared<BareFileRecord>(record->kind);
  }
  // Runs for all three branches, so a cloned file gets path, hasExtraInfo and isNewItem too, which
  // FILE_INFO assignment would skip.
  clone->AssignCommon(*record);
  return clone;
}

std::shared_ptr<FileBaseList> CloneFileList(const FileBaseList* list) {
  if (!list || list->empty()) return nullptr;
  auto clones = std::make_shared<FileBaseList>();
  // Null items are skipped, so the result can be shorter than the source; a list of nulls only
  // gives an empty list, not null.
  for (const auto& item : *list)
    if (item) clones->push_back(CloneFileRecord(item.get()));
  return clones;
}
