/*
 * Declares, for each of four operations, a request record, an answer record, a parser, a request
 * class and a delegate. A caller constructs the request class, may adjust its record through
 * Record(), and calls Execute, which returns a future typed for the answer record. The delegate
 * parses the answer into that record. The parsers are free functions that take a parsed document,
 * so they can be used without a request.
 */
#pragma once
// Copy and move of personal-space items: one file copied, one file or folder
// moved, several files moved with one request.

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include <pugixml.hpp>

#include "core/export.h"
#include "net/file_model.h"
#include "net/request_base.h"

// Each code is given to both the request and the answer record of its operation. The numbers do
// not follow the order of the declarations below: the single-file move is 50, after the batch
// move.
constexpr int32_t kOpCopyFile = 47;
constexpr int32_t kOpMoveFolder = 48;
constexpr int32_t kOpBatchMoveFile = 49;
constexpr int32_t kOpMoveFile = 50;

// Adds the copy parameters to the signed base; the url, session key, signature and date used for
// sending are inherited.
struct LUMORA_API NDREQPAR_COPYFILE : NDREQPAR_SIGNED {
  NDREQPAR_COPYFILE();
  ~NDREQPAR_COPYFILE() override;
  std::string fileId;
  // Held unencoded; Execute encodes it while building the URL, so an encoded name set here would
  // be encoded twice.
  std::string destFileName;
  std::string destParentFolderId;
};

// Has the fields of the copy record but is a type of its own, because the constructor fixes the
// operation code.
struct LUMORA_API NDREQPAR_MOVEFILE : NDREQPAR_SIGNED {
  NDREQPAR_MOVEFILE();
  ~NDREQPAR_MOVEFILE() override;
  std::string fileId;
  std::string destFileName;
  std::string destParentFolderId;
};

struct LUMORA_API NDREQPAR_MOVEFOLDER : NDREQPAR_SIGNED {
  NDREQPAR_MOVEFOLDER();
  ~NDREQPAR_MOVEFOLDER() override;
  std::string folderId;
  std::string destFolderName;
  std::string destParentFolderId;
};

struct LUMORA_API NDREQPAR_BATCHMOVFILE : NDREQPAR_SIGNED {
  NDREQPAR_BATCHMOVFILE();
  ~NDREQPAR_BATCHMOVFILE() override;
  std::string fileIdList;  // ids separated by ";"
  std::string destParentFolderId;
};

// fileInfo is filled only if the answer carried no server error, so check errorValue before using
// it.
struct LUMORA_API NDRESPAR_COPYFILE : NDRESPAR_BASE {
  NDRESPAR_COPYFILE();
  ~NDRESPAR_COPYFILE() override;
  FILE_INFO fileInfo;
};

struct LUMORA_API NDRESPAR_MOVEFILE : NDRESPAR_BASE {
  NDRESPAR_MOVEFILE();
  ~NDRESPAR_MOVEFILE() override;
  FILE_INFO fileInfo;
};

// Unlike a file record it has no size or md5, as the parser reads neither for a folder.
struct LUMORA_API NDRESPAR_MOVEFOLDER : NDRESPAR_BASE {
  NDRESPAR_MOVEFOLDER();
  ~NDRESPAR_MOVEFOLDER() override;
  FOLDER_INFO folderInfo;
};

struct LUMORA_API NDRESPAR_BATCHMOVEFILE : NDRESPAR_BASE {
  NDRESPAR_BATCHMOVEFILE();
  ~NDRESPAR_BATCHMOVEFILE() override;
  // The server's figure, kept apart from the list; use the list's own size to walk it.
  int32_t count = 0;
  // Stays null when the answer is a server error, since the parser returns before creating it.
  std::shared_ptr<FileBaseList> list;  // made by the parser
};

// <file>: id, name, size, md5, createDate, lastOpTime, rev; a missing id or a
// revision of 0 sets 10009 (an empty md5 is accepted).
LUMORA_API std::error_code ParseCopyFileWResponse(NDRESPAR_COPYFILE& record,
                                                  const pugi::xml_document& doc);
// Applies the same rule for id and revision as the copy parser; both run the same code.
LUMORA_API std::error_code ParseSvrMoveFileResponse(NDRESPAR_MOVEFILE& record,
                                                    const pugi::xml_document& doc);
// <folder>: id, name, createDate, lastOpTime, rev; same rule.
LUMORA_API std::error_code ParseMoveFolderResponse(NDRESPAR_MOVEFOLDER& record,
                                                   const pugi::xml_document& doc);
// <fileList>: count and the moved items; an invalid item sets 10009.
LUMORA_API std::error_code ParseBatchMoveFileResponse(NDRESPAR_BATCHMOVEFILE& record,
                                                      const pugi::xml_document& doc);

namespace eRestAPI {

using CopyFileFuture = RequestFuture<NDRESPAR_COPYFILE>;
using MoveFileFuture = RequestFuture<NDRESPAR_MOVEFILE>;
using MoveFolderFuture = RequestFuture<NDRESPAR_MOVEFOLDER>;
using BatchMoveFileFuture = RequestFuture<NDRESPAR_BATCHMOVEFILE>;

// Copies one file. The record is a member, so the object can be given its parameters first and
// sent later.
class LUMORA_API CopyFileW : public SessionRequestBase {
 public:
  static constexpr const char* kPath = "/copyFile.action";
  CopyFileW(const std::string& fileId, const std::string& destFileName,
            const std::string& destParentFolderId);
  ~CopyFileW() override;
  // Returns a future even when the session is invalid; in that case nothing is sent.
  std::shared_ptr<CopyFileFuture> Execute();
  // Gives direct access to the stored record: changes made before Execute go into the signing and
  // the URL.
  NDREQPAR_COPYFILE& Record() { return record_; }

 private:
  NDREQPAR_COPYFILE record_;
};

// Turns the answer of CopyFileW into an NDRESPAR_COPYFILE.
class LUMORA_API CopyFileDelegate : public RequestDelegateBase {
 public:
  using RequestDelegateBase::RequestDelegateBase;
  std::error_code ParseResponse() override;
};

// Moves one file, with a new name and a new parent folder in the same request.
class LUMORA_API SvrMoveFile : public SessionRequestBase {
 public:
  static constexpr const char* kPath = "/moveFile.action";
  SvrMoveFile(const std::string& fileId, const std::string& destFileName,
              const std::string& destParentFolderId);
  ~SvrMoveFile() override;
  std::shared_ptr<MoveFileFuture> Execute();
  NDREQPAR_MOVEFILE& Record() { return record_; }

 private:
  NDREQPAR_MOVEFILE record_;
};

class LUMORA_API MoveFileDelegate : public RequestDelegateBase {
 public:
  using RequestDelegateBase::RequestDelegateBase;
  std::error_code ParseResponse() override;
};

// Moves one folder; the parameters match those of a file move, but under folder names.
class LUMORA_API MoveFolder : public SessionRequestBase {
 public:
  static constexpr const char* kPath = "/moveFolder.action";
  MoveFolder(const std::string& folderId, const std::string& destFolderName,
             const std::string& destParentFolderId);
  ~MoveFolder() override;
  std::shared_ptr<MoveFolderFuture> Execute();
  NDREQPAR_MOVEFOLDER& Record() { return record_; }

 private:
  NDREQPAR_MOVEFOLDER record_;
};

class LUMORA_API MoveFolderDelegate : public RequestDelegateBase {
 public:
  using RequestDelegateBase::RequestDelegateBase;
  std::error_code ParseResponse() override;
};

// Moves several files into one folder. There is no target name, unlike in the other three
// requests.
class LUMORA_API BatchMoveFile : public SessionRequestBase {
 public:
  static constexpr const char* kPath = "/batchMoveFile.action";
  BatchMoveFile(const std::string& fileIdList, const std::string& destParentFolderId);
  ~BatchMoveFile() override;
  std::shared_ptr<BatchMoveFileFuture> Execute();
  NDREQPAR_BATCHMOVFILE& Record() { return record_; }

 private:
  NDREQPAR_BATCHMOVFILE record_;
};

// Yields a record with a list of items, where the other delegates yield a single file or folder.
class LUMORA_API BatchMoveFileDelegate : public RequestDelegateBase {
 public:
  using RequestDelegateBase::RequestDelegateBase;
  std::error_code ParseResponse() override;
};

}  // namespace eRestAPI
