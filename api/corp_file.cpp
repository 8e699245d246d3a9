/*
 * Sends signed GET requests for a company folder listing and for the details of one file or
 * folder, and turns the JSON answers into records. An Execute signs its record, builds the address
 * from it, and gives Send a future together with a way to make the delegate; the delegate's
 * ParseResponse later picks the parser. A parser looks for the service's own error first and then
 * reads fields through JsonObjectReader objects that share one ok flag. Since the helpers go on or
 * stop quietly when that flag falls, it has to be tested before success is returned. Listings are
 * read entry by entry, the other answers as a whole tree.
 */
#include "api/corp_file.h"

#include "api/op_support.h"
#include "core/env.h"
#include "core/log.h"
#include "core/strutil.h"
#include "net/error.h"
#include "net/response_parse.h"
#include "net/sign.h"

// The request record and the answer record of an operation are constructed with the same operation
// id. The pairs below follow this too, so a new operation needs its constant in both places.
OV_NDREQPAR_LISTCOMPANYFILES::OV_NDREQPAR_LISTCOMPANYFILES()
    : NDREQPAR_SIGNED(kOpListCompanyFiles) {}
OV_NDREQPAR_LISTCOMPANYFILES::~OV_NDREQPAR_LISTCOMPANYFILES() = default;

OV_NDRESPAR_LISTCOMPANYFILES::OV_NDRESPAR_LISTCOMPANYFILES()
    : NDRESPAR_BASE(kOpListCompanyFiles) {}
OV_NDRESPAR_LISTCOMPANYFILES::~OV_NDRESPAR_LISTCOMPANYFILES() = default;

NDREQPAR_GETFILEINFO::NDREQPAR_GETFILEINFO() : NDREQPAR_SIGNED(kOpGetFileInfo) {}
NDREQPAR_GETFILEINFO::~NDREQPAR_GETFILEINFO() = default;

NDREQPAR_GETFOLDERINFO::NDREQPAR_GETFOLDERINFO() : NDREQPAR_SIGNED(kOpGetFolderInfo) {}
NDREQPAR_GETFOLDERINFO::~NDREQPAR_GETFOLDERINFO() = default;

NDRESPAR_GETFILEINFO::NDRESPAR_GETFILEINFO() : NDRESPAR_BASE(kOpGetFileInfo) {}
NDRESPAR_GETFILEINFO::~NDRESPAR_GETFILEINFO() = default;

NDRESPAR_GETFOLDERINFO::NDRESPAR_GETFOLDERINFO() : NDRESPAR_BASE(kOpGetFolderInfo) {}
NDRESPAR_GETFOLDERINFO::~NDRESPAR_GETFOLDERINFO() = default;

// Builds the preview addresses from the item's id instead of taking them from the answer, so the
// id must be set before the call.
void FillCorpPreviewUrls(FILEBASE_INFO& item) {
  item.icon.max600 = BuildCorpImageUrl(item.id, "600_600");
  item.icon.largeUrl = BuildCorpImageUrl(item.id, "800_800");
  item.icon.mediumUrl = BuildCorpImageUrl(item.id, "160_160");
  item.icon.smallUrl = BuildCorpImageUrl(item.id, "320_320");
}

// Escapes the ids one by one and leaves the commas between them as separators. Escaping the whole
// list at once would hide those commas. Empty pieces are kept: "1,,2" stays "1,,2", and an empty
// list gives an empty string.
std::string EncodeIdList(const std::string& idList) {
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t comma = idList.find(',', pos);
    out += UrlEncode(idList.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    if (comma == std::string::npos) {
      break;
    }
    out += ',';
    // After a trailing comma pos equals the length of the list. substr allows that and gives an
    // empty last piece, which ends the loop.
    pos = comma + 1;
  }
  return out;
}

namespace {

// The fields of a listing before its entries; pathText gets the breadcrumb.
std::error_code ReadListHeader(OV_NDRESPAR_LISTCOMPANYFILES& record, const Json::Value& root, bool& ok,
                               std::string& pathText) {
  // The service's error is looked for first. An error answer need not have the listing fields, and
  // checking those first would report a wrong shape instead of the real cause.
  if (std::error_code error = JsonResponseErrorCode(record, root)) {
    return error;
  }
  JsonObjectReader reader(root, ok);
  record.rev = static_cast<int32_t>(reader.Int64("rev"));
  // A listing must have a revision other than 0. Reading stops here otherwise, before anything
  // else of the record is filled.
  if (!ok || record.rev == 0) {
    return apiops::ShapeError();
  }
  record.pageNum = reader.Int("pageNum");
  record.pageSize = reader.Int("pageSize");
  record.recordCount = reader.Int("recordCount");
  record.corpId = reader.Text("corpId");
  // The lists are created only if the record has none; existing ones are kept and appended to.
  if (!record.files) {
    record.files = std::make_shared<FileBaseList>();
  }
  if (!record.path) {
    record.path = std::make_shared<PathInfoList>();
  }
  const Json::Value& path = reader.Array("path");
  // Builds the folder's path as text while the breadcrumb is read. The names "Docs" and "Plans"
  // give "\Docs\Plans", with no separator at the end; an empty breadcrumb gives an empty text.
  pathText = path.empty() ? std::string() : "\\";
  for (Json::ArrayIndex i = 0; ok && i < path.size(); ++i) {
    JsonObjectReader p(path[i], ok);
    auto info = std::make_shared<PATH_INFO>();
    info->fileName = p.Text("fileName");
    info->fileId = p.Text("fileId");
    pathText += info->fileName;
    if (i + 1 < path.size()) {
      pathText += "\\";
    }
    record.path->push_back(std::move(info));
  }
  // This is returned even if a breadcrumb element has cleared ok and ended the loop, so callers
  // have to test ok as well as the returned error.
  return std::error_code();
}

// One entry of a listing into the record's files; a shape error for an
// entry without id or name.
std::error_code ReadListEntry(OV_NDRESPAR_LISTCOMPANYFILES& record, const Json::Value& entry,
                              const std::string& pathText, bool& ok) {
  JsonObjectReader e(entry, ok);
  std::shared_ptr<FILEBASE_INFO> item;
  // Decides which record type is made. Folders and files end up in the same list through a pointer
  // to their common base, in the order of the answer.
  if (e.Int("isFolder") != 0) {
    auto folder = std::make_shared<FOLDER_INFO>();
    // The company comes from the header, not from the entry, so the header has to be read before
    // the entries.
    folder->corpId = record.corpId;
    folder->isFolder = true;
    folder->id = e.Text("fileId");
    folder->name = e.Text("fileName");
    folder->createDate = e.Text("createTime");
    folder->lastOpTime = e.Text("modifyTime");
    folder->size = e.Int64("fileSize");
    folder->mediaType = e.Int("mediaType");
    folder->parentFolderId = e.Text("parentId");
    // The icon is optional for a folder, and its absence is no error. A folder's icon addresses
    // come from the answer, while those of a picture file are built from its id.
    const Json::Value& iconValue = e.Object("icon");
    if (!iconValue.isNull()) {
      JsonObjectReader icon(iconValue, ok);
      folder->icon.smallUrl = icon.Text("smallUrl");
      folder->icon.largeUrl = icon.Text("largeUrl");
    }
    folder->path = pathText;
    folder->editable = e.Bool("editable");
    item = std::move(folder);
  } else {
    auto file = std::make_shared<FILE_INFO>();
    file->corpId = record.corpId;
    file->id = e.Text("fileId");
    file->name = e.Text("fileName");
    file->createDate = e.Text("createTime");
    file->lastOpTime = e.Text("modifyTime");
    file->md5 = e.Text("md5");
    file->fileType = e.Text("fileType");
    file->parentFolderId = e.Text("parentId");
    file->size = e.Int64("fileSize");
    file->mediaType = e.Int("mediaType");
    file->downloadUrl = e.Text("downloadUrl");
    // Only media type 1 gets preview addresses. The id they need was read above.
    if (file->mediaType == 1) {
      FillCorpPreviewUrls(*file);
    }
    file->editable = e.Bool("editable");
    file->path = pathText;
    item = std::move(file);
  }
  // An entry without id or name is refused before it is added. Entries accepted earlier stay in
  // the record, so its files are meaningful only when parsing succeeds.
  if (item->id.empty() || item->name.empty()) {
    return apiops::ShapeError();
  }
  record.files->push_back(std::move(item));
  return std::error_code();
}

}  // namespace

// Reads a listing from a complete tree. ParseListCompanyFilesText falls back on it when the
// entries cannot be split off.
std::error_code ParseListCompanyFilesResponse(OV_NDRESPAR_LISTCOMPANYFILES& record,
                                              const Json::Value& root) {
  bool ok = true;
  std::string pathText;
  if (std::error_code error = ReadListHeader(record, root, ok, pathText)) {
    return error;
  }
  const Json::Value& data = JsonObjectReader(root, ok).Array("data");
  for (Json::ArrayIndex i = 0; ok && i < data.size(); ++i) {
    if (std::error_code error = ReadListEntry(record, data[i], pathText, ok)) {
      return error;
    }
  }
  // An entry that clears ok has still been added and ends the loop. This test turns that into an
  // error, also when it was the last entry.
  return ok ? std::error_code() : apiops::ShapeError();
}

std::error_code ParseListCompanyFilesText(OV_NDRESPAR_LISTCOMPANYFILES& record, std::string_view text,
                                          bool& parsed) {
  // rest receives the answer without its entries, and entries the offset and length of each one
  // within text. parsed tells the caller whether the text was JSON at all; when it is false, the
  // empty error code returned with it does not mean success.
  std::string rest;
  std::vector<std::pair<std::size_t, std::size_t>> entries;
  Json::Value root;
  // Without a "data" array that can be split off, the whole text is parsed in one go and the plain
  // parser judges it.
  if (!SplitJsonArrayMember(text, "data", rest, entries)) {
    parsed = ParseJsonText(text, root);
    return parsed ? ParseListCompanyFilesResponse(record, root) : std::error_code();
  }
  parsed = ParseJsonText(rest, root);
  if (!parsed) {
    return std::error_code();
  }
  rest = std::string();
  bool ok = true;
  std::string pathText;
  // A header the records refuse still leaves every entry to be read as JSON:
  // a malformed entry makes the whole answer malformed, whatever the header.
  std::error_code result = ReadListHeader(record, root, ok, pathText);
  const bool readEntries = !result;
  // Each entry's tree lives only while its record is made.
  std::string piece;
  for (const auto& [offset, length] : entries) {
    // The offsets count from the start of text, not of rest. The one string is used again for
    // every entry, so its buffer can be reused.
    piece.assign(text, offset, length);
    Json::Value entry;
    if (!ParseJsonText(piece, entry)) {
      parsed = false;
      return std::error_code();
    }
    // After the first refused entry the later ones are no longer recorded, but the loop goes on
    // parsing them. If entry 2 lacks a name and entry 5 is broken JSON, the outcome is parsed ==
    // false and not the shape error of entry 2.
    if (readEntries && !result && ok) result = ReadListEntry(record, entry, pathText, ok);
  }
  // The header's or an entry's error goes before the general shape error, which would hide a code
  // sent by the service.
  if (result) return result;
  return ok ? std::error_code() : apiops::ShapeError();
}

namespace {

// withRev decides whether the revision is taken from the answer. Without it info.rev keeps the
// value it had.
void ReadCorpFileInfo(JsonObjectReader& reader, NDRESPAR_GETFILEINFO& record, bool withRev) {
  FILE_INFO& info = record.info;
  info.id = reader.Text("fileId");
  info.name = reader.Text("fileName");
  info.createDate = reader.Text("createTime");
  info.lastOpTime = reader.Text("modifyTime");
  info.size = static_cast<int64_t>(reader.UInt64("fileSize"));
  if (withRev) {
    info.rev = reader.Int64("rev");
  }
  info.isFolder = reader.Bool("isFolder");
  info.md5 = reader.Text("md5");
  info.mediaType = reader.Int("mediaType");
  // The media type is kept twice, in the record itself and in its info, and both must agree.
  record.mediaType = info.mediaType;
  info.corpId = reader.Text("corpId");
  // An item marked as a folder gets no file type, download address or previews, even if the answer
  // contains them. isFolder is therefore read before this point.
  if (!info.isFolder) {
    info.fileType = reader.Text("fileType");
    info.downloadUrl = reader.Text("downloadUrl");
    if (info.mediaType == 1) {
      FillCorpPreviewUrls(info);
    }
  }
}

// Unlike the file version, this one takes the revision without being asked and reads the parent's
// id as well.
void ReadCorpFolderInfo(JsonObjectReader& reader, FOLDER_INFO& info) {
  info.id = reader.Text("fileId");
  info.name = reader.Text("fileName");
  info.createDate = reader.Text("createTime");
  info.lastOpTime = reader.Text("modifyTime");
  info.size = static_cast<int64_t>(reader.UInt64("fileSize"));
  info.isFolder = reader.Bool("isFolder");
  info.mediaType = reader.Int("mediaType");
  info.corpId = reader.Text("corpId");
  info.rev = reader.Int64("rev");
  info.parentFolderId = reader.Text("parentId");
}

// Reads the breadcrumb into one or both of two lists, where a null pointer means that list is not
// wanted. A broken element ends the loop through ok, which the caller tests.
void ReadCorpPathList(JsonObjectReader& reader, bool& ok, PathInfoList* list,
                      FileBaseList* crumbs) {
  const Json::Value& path = reader.Array("path");
  for (Json::ArrayIndex i = 0; ok && i < path.size(); ++i) {
    JsonObjectReader p(path[i], ok);
    std::string name = p.Text("fileName");
    std::string id = p.Text("fileId");
    // The crumb copies name and id, and the block after it moves them away. The order matters:
    // with the blocks swapped, the crumb would be made from strings already moved from.
    if (crumbs != nullptr) {
      auto crumb = std::make_shared<FOLDER_INFO>();
      crumb->name = name;
      crumb->id = id;
      crumbs->push_back(std::move(crumb));
    }
    if (list != nullptr) {
      auto element = std::make_shared<PATH_INFO>();
      element->fileName = std::move(name);
      element->fileId = std::move(id);
      list->push_back(std::move(element));
    }
  }
}

}  // namespace

// Fields are written into the record as they are read, so after a shape error it may be partly
// filled. The test of ok comes after both readers because either can clear it.
std::error_code ParseCorpFileInfoAnswer(NDRESPAR_GETFILEINFO& record, const Json::Value& root,
                                        bool withRev) {
  if (std::error_code error = JsonResponseErrorCode(record, root)) {
    return error;
  }
  bool ok = true;
  JsonObjectReader reader(root, ok);
  ReadCorpFileInfo(reader, record, withRev);
  ReadCorpPathList(reader, ok, &record.info.pathList, nullptr);
  return ok ? std::error_code() : apiops::ShapeError();
}

std::error_code ParseCorpFolderInfoAnswer(NDRESPAR_GETFOLDERINFO& record, const Json::Value& root,
                                          bool withPathList) {
  if (std::error_code error = JsonResponseErrorCode(record, root)) {
    return error;
  }
  bool ok = true;
  JsonObjectReader reader(root, ok);
  ReadCorpFolderInfo(reader, record.info);
  // The folder's childList gets the breadcrumb elements as folder records in any case; pathList
  // gets them only on request.
  ReadCorpPathList(reader, ok, withPathList ? &record.info.pathList : nullptr,
                   &record.info.childList);
  return ok ? std::error_code() : apiops::ShapeError();
}

// The plain file answer is read without its revision, so info.rev is left alone.
std::error_code ParseCorpFileInfoResponse(NDRESPAR_GETFILEINFO& record, const Json::Value& root) {
  return ParseCorpFileInfoAnswer(record, root, false);
}

// The plain folder answer leaves pathList as it is, and the breadcrumb is found in childList.
std::error_code ParseCorpFolderInfoResponse(NDRESPAR_GETFOLDERINFO& record,
                                            const Json::Value& root) {
  return ParseCorpFolderInfoAnswer(record, root, false);
}

namespace eRestAPI {

namespace {

// The query of a file or folder information request.
template <class Record>
std::string FileIdQuery(const Record& record) {
  // Starts from record.url, so SignRecord, which is given the host and the path, has to run before
  // this.
  return record.url + "?fileId=" + UrlEncode(record.fileId) + "&corpId=" + UrlEncode(record.corpId);
}

}  // namespace

// Some values mean "not given" when the address is built: 0 for mediaType and isFolder, and -1 for
// pageSize.
OVListCompanyFiles::OVListCompanyFiles(const std::string& corpId, const std::string& fileId,
                                       int32_t orderBy, const std::string& order, bool recursive,
                                       int32_t pageNum, int32_t pageSize,
                                       const std::string& fileNameLike, int32_t isFolder,
                                       int32_t mediaType) {
  record_.corpId = corpId;
  record_.fileId = fileId;
  record_.orderBy = orderBy;
  record_.order = order;
  record_.recursive = recursive;
  record_.pageNum = pageNum;
  record_.pageSize = pageSize;
  record_.fileNameLike = fileNameLike;
  record_.isFolder = isFolder;
  record_.mediaType = mediaType;
}
OVListCompanyFiles::~OVListCompanyFiles() = default;

std::shared_ptr<ListCompanyFilesFuture> OVListCompanyFiles::Execute() {
  // No session test here: the listing is always sent and fails at the service.
  SignRecord(record_, GetApiHost(), kPath, "GET");
  auto future = std::make_shared<ListCompanyFilesFuture>();
  // An unset media type is sent as an item with an empty value, "&mediaType=", not as 0 and not
  // left out.
  std::string url = record_.url + "?corpId=" + UrlEncode(record_.corpId) +
                    "&fileId=" + UrlEncode(record_.fileId) + "&mediaType=" +
                    (record_.mediaType != 0 ? std::to_string(record_.mediaType) : std::string()) +
                    "&fileNameLike=" + record_.fileNameLike +
                    "&recursive=" + (record_.recursive ? "1" : "0");
  // This item, by contrast, is missing from the address altogether when it is 0.
  if (record_.isFolder != 0) {
    url += "&isFolder=" + std::to_string(record_.isFolder);
  }
  // A page size of 50 gives "&pageSize=50", while -1 gives "&pageSize=" with nothing after it.
  url += "&orderBy=" + std::to_string(record_.orderBy) + "&order=" + UrlEncode(record_.order) +
         "&pageNum=" + std::to_string(record_.pageNum) + "&pageSize=" +
         (record_.pageSize != -1 ? std::to_string(record_.pageSize) : std::string());
  auto request = BuildSignedGet(record_, url);
  // The lambda refers to the local variable future, so it may be called only until Execute
  // returns. The delegate it makes is handed the future itself.
  Send(future, request,
       [&future] { return std::make_shared<OVListCompanyFilesDelegate>(future); },
       "OVListCompanyFiles", LOG_LEVEL_DEBUG);
  return future;
}

std::error_code OVListCompanyFilesDelegate::ParseResponse() {
  // A folder of tens of thousands of entries: its whole tree would take ten
  // times the answer, so the entries are read one at a time, and the answer
  // goes once read.
  return ParseJsonStreamResult(std::make_shared<OV_NDRESPAR_LISTCOMPANYFILES>(),
                               ParseListCompanyFilesText, "OVListCompanyFilesDelegate",
                               LOG_LEVEL_DEBUG);
}

OVGetFileInfo::OVGetFileInfo(const std::string& fileId, const std::string& corpId) {
  record_.fileId = fileId;
  record_.corpId = corpId;
}
OVGetFileInfo::~OVGetFileInfo() = default;

std::shared_ptr<GetFileInfoFuture> OVGetFileInfo::Execute() {
  SignRecord(record_, GetApiHost(), kPath, "GET");
  auto future = std::make_shared<GetFileInfoFuture>();
  // With an invalid session the future is completed here and returned, and nothing is sent. The
  // caller gets the failure through the future, the same way as a failure of the service.
  if (CompleteIfSessionInvalid(future)) {
    return future;
  }
  auto request = BuildSignedGet(record_, FileIdQuery(record_));
  LogHttpHeaders(&request->GetHeaders().GetHeaders(), false);
  Send(future, request, [&future] { return std::make_shared<COVGetFileInfoDelegate>(future); },
       "OVGetFileInfo", LOG_LEVEL_INFO);
  return future;
}

// The parser gets a new record for each answer, so the breadcrumb is appended to an empty list. A
// single item is small enough to be read as a whole tree.
std::error_code COVGetFileInfoDelegate::ParseResponse() {
  return ParseJsonResult(std::make_shared<NDRESPAR_GETFILEINFO>(), ParseCorpFileInfoResponse,
                         "COVGetFileInfoDelegate", LOG_LEVEL_INFO);
}

OVGetFolderInfo::OVGetFolderInfo(const std::string& folderId, const std::string& corpId) {
  // The folder's id is kept and sent as fileId, which lets files and folders share FileIdQuery.
  record_.fileId = folderId;
  record_.corpId = corpId;
}
OVGetFolderInfo::~OVGetFolderInfo() = default;

// Takes the same steps as OVGetFileInfo::Execute with its own path, future and delegate. A change
// to the order of signing, session test and sending belongs in both.
std::shared_ptr<GetFolderInfoFuture> OVGetFolderInfo::Execute() {
  SignRecord(record_, GetApiHost(), kPath, "GET");
  auto future = std::make_shared<GetFolderInfoFuture>();
  if (CompleteIfSessionInvalid(future)) {
    return future;
  }
  auto request = BuildSignedGet(record_, FileIdQuery(record_));
  LogHttpHeaders(&request->GetHeaders().GetHeaders(), false);
  Send(future, request, [&future] { return std::make_shared<COVGetFolderInfoDelegate>(future); },
       "OVGetFolderInfo", LOG_LEVEL_INFO);
  return future;
}

std::error_code COVGetFolderInfoDelegate::ParseResponse() {
  return ParseJsonResult(std::make_shared<NDRESPAR_GETFOLDERINFO>(), ParseCorpFolderInfoResponse,
                         "COVGetFolderInfoDelegate", LOG_LEVEL_INFO);
}

}  // namespace eRestAPI
