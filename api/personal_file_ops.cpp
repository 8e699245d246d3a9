/*
 * Sends the copy and move requests for personal files and folders and turns their XML answers into
 * records. Each Execute signs its record, stops if the session is invalid, builds a POST from the
 * record and passes it to Send with a factory for the matching delegate. The delegate's
 * ParseResponse then pairs an answer record with its parser. The parsers report server errors and
 * malformed answers through record.errorValue, and the error_code they return is empty in either
 * case.
 */
#include "api/personal_file_ops.h"

#include "api/upload_records.h"
#include "core/env.h"
#include "core/log.h"
#include "core/strutil.h"
#include "net/error.h"
#include "net/response_parse.h"
#include "net/sign.h"

// The request and answer records of an operation are built with the same operation code, so a
// change to one constructor has to be made in its counterpart below as well.
NDREQPAR_COPYFILE::NDREQPAR_COPYFILE() : NDREQPAR_SIGNED(kOpCopyFile) {}
NDREQPAR_COPYFILE::~NDREQPAR_COPYFILE() = default;
NDREQPAR_MOVEFILE::NDREQPAR_MOVEFILE() : NDREQPAR_SIGNED(kOpMoveFile) {}
NDREQPAR_MOVEFILE::~NDREQPAR_MOVEFILE() = default;
NDREQPAR_MOVEFOLDER::NDREQPAR_MOVEFOLDER() : NDREQPAR_SIGNED(kOpMoveFolder) {}
NDREQPAR_MOVEFOLDER::~NDREQPAR_MOVEFOLDER() = default;
NDREQPAR_BATCHMOVFILE::NDREQPAR_BATCHMOVFILE() : NDREQPAR_SIGNED(kOpBatchMoveFile) {}
NDREQPAR_BATCHMOVFILE::~NDREQPAR_BATCHMOVFILE() = default;
NDRESPAR_COPYFILE::NDRESPAR_COPYFILE() : NDRESPAR_BASE(kOpCopyFile) {}
NDRESPAR_COPYFILE::~NDRESPAR_COPYFILE() = default;
NDRESPAR_MOVEFILE::NDRESPAR_MOVEFILE() : NDRESPAR_BASE(kOpMoveFile) {}
NDRESPAR_MOVEFILE::~NDRESPAR_MOVEFILE() = default;
NDRESPAR_MOVEFOLDER::NDRESPAR_MOVEFOLDER() : NDRESPAR_BASE(kOpMoveFolder) {}
NDRESPAR_MOVEFOLDER::~NDRESPAR_MOVEFOLDER() = default;
NDRESPAR_BATCHMOVEFILE::NDRESPAR_BATCHMOVEFILE() : NDRESPAR_BASE(kOpBatchMoveFile) {}
NDRESPAR_BATCHMOVEFILE::~NDRESPAR_BATCHMOVEFILE() = default;

namespace {

template <class Record>
std::error_code ParseFileAnswer(Record& record, const pugi::xml_document& doc) {
  ParseXmlResponseError(record, doc);
  // Leaves before the fields are read, so that the shape check at the end cannot replace the
  // server's own error code.
  if (record.errorValue != 0) return std::error_code();
  pugi::xml_node file = doc.child("file");
  FILE_INFO& info = record.fileInfo;
  info.id = XmlChildText(file, "id");
  info.name = XmlChildText(file, "name");
  info.size = XmlChildInt64(file, "size");
  info.md5 = XmlChildText(file, "md5");
  info.createDate = XmlChildText(file, "createDate");
  info.lastOpTime = XmlChildText(file, "lastOpTime");
  info.rev = XmlChildInt64(file, "rev");
  // Only these two fields are required. An answer with id "12" and rev 5 but no name passes; id
  // "12" with rev 0 does not.
  if (info.rev == 0 || info.id.empty()) record.errorValue = ND_ERR_BAD_RESPONSE;
  return std::error_code();
}

}  // namespace

std::error_code ParseCopyFileWResponse(NDRESPAR_COPYFILE& record, const pugi::xml_document& doc) {
  return ParseFileAnswer(record, doc);
}

std::error_code ParseSvrMoveFileResponse(NDRESPAR_MOVEFILE& record,
                                         const pugi::xml_document& doc) {
  return ParseFileAnswer(record, doc);
}

std::error_code ParseMoveFolderResponse(NDRESPAR_MOVEFOLDER& record,
                                        const pugi::xml_document& doc) {
  ParseXmlResponseError(record, doc);
  // As for files, a server error ends the parsing here and leaves folderInfo untouched.
  if (record.errorValue != 0) return std::error_code();
  pugi::xml_node folder = doc.child("folder");
  FOLDER_INFO& info = record.folderInfo;
  info.id = XmlChildText(folder, "id");
  info.name = XmlChildText(folder, "name");
  info.createDate = XmlChildText(folder, "createDate");
  info.lastOpTime = XmlChildText(folder, "lastOpTime");
  info.rev = XmlChildInt64(folder, "rev");
  if (info.rev == 0 || info.id.empty()) record.errorValue = ND_ERR_BAD_RESPONSE;
  return std::error_code();
}

std::error_code ParseBatchMoveFileResponse(NDRESPAR_BATCHMOVEFILE& record,
                                           const pugi::xml_document& doc) {
  ParseXmlResponseError(record, doc);
  if (record.errorValue != 0) return std::error_code();
  pugi::xml_node list = doc.child("fileList");
  // The count is the number the server announced, narrowed to 32 bits. It is stored separately
  // from the list and not compared with its length.
  record.count = static_cast<int32_t>(XmlChildInt64(list, "count"));
  // A list already set on the record is used as it is; one is created only when there is none,
  // because ParseFileNode takes a reference.
  if (!record.list) record.list = std::make_shared<FileBaseList>();
  // One failed parse marks the whole answer as bad, although the count stays set.
  if (!ParseFileNode(*record.list, list)) record.errorValue = ND_ERR_BAD_RESPONSE;
  return std::error_code();
}

namespace eRestAPI {

namespace {

// The shared builder: POST with the parameters in the query and no body.
std::shared_ptr<HttpRequest> BuildPost(const NDREQPAR_SIGNED& record, std::string url) {
  auto request = std::make_shared<HttpRequest>(HttpRequest::POST);
  // Changes the string in place, so it must run before SetUrl. The url parameter is a copy, and
  // the record's own url does not change.
  AppendClientQuery(url);
  request->SetUrl(url);
  // Uses the signature and date already in the record, so the caller must have signed it before
  // building the request.
  AddSessionHeaders(request->GetHeaders(), record.sessionKey, record.Signature, record.Date);
  LogHttpHeaders(&request->GetHeaders().GetHeaders(), false);
  return request;
}

}  // namespace

// Only stores the parameters; nothing is signed or sent until Execute.
CopyFileW::CopyFileW(const std::string& fileId, const std::string& destFileName,
                     const std::string& destParentFolderId) {
  record_.fileId = fileId;
  record_.destFileName = destFileName;
  record_.destParentFolderId = destParentFolderId;
}
CopyFileW::~CopyFileW() = default;

std::shared_ptr<CopyFileFuture> CopyFileW::Execute() {
  // Must come first, as BuildPost reads the url, signature and date from the record. The verb
  // given here has to stay the one BuildPost uses.
  SignRecord(record_, GetApiHost(), kPath, "POST");
  auto future = std::make_shared<CopyFileFuture>();
  // The caller gets a future on this path too, and no request is built.
  if (CompleteIfSessionInvalid(future)) return future;
  // The name is encoded because a "&" or "#" in it would end the query item early. The ids are
  // inserted as they stand.
  auto request = BuildPost(record_, record_.url + "?fileId=" + record_.fileId +
                                        "&destFileName=" + UrlEncode(record_.destFileName) +
                                        "&destParentFolderId=" + record_.destParentFolderId);
  // The factory captures the local future by reference, so it may be called only while Execute is
  // still running.
  Send(future, request, [&future] { return std::make_shared<CopyFileDelegate>(future); },
       "CopyFile", LOG_LEVEL_INFO);
  return future;
}

// The record type made here must be the one CopyFileFuture is declared with.
std::error_code CopyFileDelegate::ParseResponse() {
  return ParseXmlResult(std::make_shared<NDRESPAR_COPYFILE>(), ParseCopyFileWResponse,
                        "CopyFileDelegate", LOG_LEVEL_INFO);
}

SvrMoveFile::SvrMoveFile(const std::string& fileId, const std::string& destFileName,
                         const std::string& destParentFolderId) {
  record_.fileId = fileId;
  record_.destFileName = destFileName;
  record_.destParentFolderId = destParentFolderId;
}
SvrMoveFile::~SvrMoveFile() = default;

std::shared_ptr<MoveFileFuture> SvrMoveFile::Execute() {
  // Same sequence as CopyFileW::Execute; the path, the record and the delegate are what make it a
  // move.
  SignRecord(record_, GetApiHost(), kPath, "POST");
  auto future = std::make_shared<MoveFileFuture>();
  if (CompleteIfSessionInvalid(future)) return future;
  auto request = BuildPost(record_, record_.url + "?fileId=" + record_.fileId +
                                        "&destFileName=" + UrlEncode(record_.destFileName) +
                                        "&destParentFolderId=" + record_.destParentFolderId);
  Send(future, request, [&future] { return std::make_shared<MoveFileDelegate>(future); },
       "SvrMoveFile", LOG_LEVEL_INFO);
  return future;
}

std::error_code MoveFileDelegate::ParseResponse() {
  return ParseXmlResult(std::make_shared<NDRESPAR_MOVEFILE>(), ParseSvrMoveFileResponse,
                        "MoveFileDelegate", LOG_LEVEL_INFO);
}

MoveFolder::MoveFolder(const std::string& folderId, const std::string& destFolderName,
                       const std::string& destParentFolderId) {
  record_.folderId = folderId;
  record_.destFolderName = destFolderName;
  record_.destParentFolderId = destParentFolderId;
}
MoveFolder::~MoveFolder() = default;

std::shared_ptr<MoveFolderFuture> MoveFolder::Execute() {
  SignRecord(record_, GetApiHost(), kPath, "POST");
  auto future = std::make_shared<MoveFolderFuture>();
  if (CompleteIfSessionInvalid(future)) return future;
  // Folders use their own parameter names, folderId and destFolderName, but the same
  // destParentFolderId as files.
  auto request = BuildPost(record_, record_.url + "?folderId=" + record_.folderId +
                                        "&destFolderName=" + UrlEncode(record_.destFolderName) +
                                        "&destParentFolderId=" + record_.destParentFolderId);
  Send(future, request, [&future] { return std::make_shared<MoveFolderDelegate>(future); },
       "MoveFolder", LOG_LEVEL_INFO);
  return future;
}

std::error_code MoveFolderDelegate::ParseResponse() {
  return ParseXmlResult(std::make_shared<NDRESPAR_MOVEFOLDER>(), ParseMoveFolderResponse,
                        "MoveFolderDelegate", LOG_LEVEL_INFO);
}

BatchMoveFile::BatchMoveFile(const std::string& fileIdList,
                             const std::string& destParentFolderId) {
  record_.fileIdList = fileIdList;
  record_.destParentFolderId = destParentFolderId;
}
BatchMoveFile::~BatchMoveFile() = default;

std::shared_ptr<BatchMoveFileFuture> BatchMoveFile::Execute() {
  SignRecord(record_, GetApiHost(), kPath, "POST");
  auto future = std::make_shared<BatchMoveFileFuture>();
  if (CompleteIfSessionInvalid(future)) return future;
  // The list goes into a single query item as the caller joined it, for example "12;15", without
  // encoding. No name is sent, so this request cannot rename.
  auto request = BuildPost(record_, record_.url + "?fileIdList=" + record_.fileIdList +
                                        "&destParentFolderId=" + record_.destParentFolderId);
  Send(future, request, [&future] { return std::make_shared<BatchMoveFileDelegate>(future); },
       "BatchMoveFile", LOG_LEVEL_INFO);
  return future;
}

std::error_code BatchMoveFileDelegate::ParseResponse() {
  // The fresh record has no list yet, so ParseBatchMoveFileResponse creates it.
  return ParseXmlResult(std::make_shared<NDRESPAR_BATCHMOVEFILE>(), ParseBatchMoveFileResponse,
                        "BatchMoveFileDelegate", LOG_LEVEL_INFO);
}

}  // namespace eRestAPI
