#pragma once
// The files of a corporation's space: one page of a folder's content, and the
// information of one file or folder.

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>

#include <json/value.h>

#include "core/export.h"
#include "net/file_model.h"
#include "net/request_base.h"
#include "net/request_records.h"

constexpr int32_t kOpListCompanyFiles = 104;
constexpr int32_t kOpGetFileInfo = 13;
constexpr int32_t kOpGetFolderInfo = 14;

struct LUMORA_API OV_NDREQPAR_LISTCOMPANYFILES : NDREQPAR_SIGNED {
  OV_NDREQPAR_LISTCOMPANYFILES();
  ~OV_NDREQPAR_LISTCOMPANYFILES() override;

  std::string corpId;
  std::string fileId;
  bool recursive = false;
  std::string fileNameLike;  // already percent-encoded by the caller
  int32_t mediaType = 0;     // 0: sent empty
  int32_t isFolder = 0;      // 0: key left out
  int32_t orderBy = 0;
  std::string order;
  int32_t pageNum = 0;
  int32_t pageSize = -1;  // -1: sent empty
};

struct LUMORA_API OV_NDRESPAR_LISTCOMPANYFILES : NDRESPAR_BASE {
  OV_NDRESPAR_LISTCOMPANYFILES();
  ~OV_NDRESPAR_LISTCOMPANYFILES() override;

  std::shared_ptr<FileBaseList> files;
  std::shared_ptr<PathInfoList> path;
  int32_t pageNum = 0;
  int32_t recordCount = 0;
  int32_t pageSize = 0;
  std::string corpId;
  int32_t rev = 0;
};

struct LUMORA_API NDREQPAR_GETFILEINFO : NDREQPAR_SIGNED {
  NDREQPAR_GETFILEINFO();
  ~NDREQPAR_GETFILEINFO() override;

  std::string fileId;
  std::string corpId;
};

struct LUMORA_API NDREQPAR_GETFOLDERINFO : NDREQPAR_SIGNED {
  NDREQPAR_GETFOLDERINFO();
  ~NDREQPAR_GETFOLDERINFO() override;

  std::string fileId;
  std::string corpId;
};

struct LUMORA_API NDRESPAR_GETFILEINFO : NDRESPAR_BASE {
  NDRESPAR_GETFILEINFO();
  ~NDRESPAR_GETFILEINFO() override;

  int32_t mediaType = 0;
  FILE_INFO info;
};

struct LUMORA_API NDRESPAR_GETFOLDERINFO : NDRESPAR_BASE {
  NDRESPAR_GETFOLDERINFO();
  ~NDRESPAR_GETFOLDERINFO() override;

  FOLDER_INFO info;
};

// Field parsers (record, parsed root): the server-category error of the
// record's error value, or 10009 when the answer has the wrong shape.
LUMORA_API std::error_code ParseListCompanyFilesResponse(OV_NDRESPAR_LISTCOMPANYFILES& record,
                                                         const Json::Value& root);
// The same from the answer's JSON text (JsonAnswerText), without the whole
// tree at once: parsed is false (and nothing is to be kept) when the text is
// no JSON.
LUMORA_API std::error_code ParseListCompanyFilesText(OV_NDRESPAR_LISTCOMPANYFILES& record,
                                                     std::string_view text, bool& parsed);
LUMORA_API std::error_code ParseCorpFileInfoResponse(NDRESPAR_GETFILEINFO& record,
                                                     const Json::Value& root);
LUMORA_API std::error_code ParseCorpFolderInfoResponse(NDRESPAR_GETFOLDERINFO& record,
                                                       const Json::Value& root);

// The four preview addresses of a picture, made from its id.
LUMORA_API void FillCorpPreviewUrls(FILEBASE_INFO& item);

// Ids joined with "," (as the callers join them), each percent-encoded.
LUMORA_API std::string EncodeIdList(const std::string& idList);

// File and folder information answers, alike in the company and the
// co-share spaces. withRev: the answer's "rev" is read into the file too;
// withPathList: the folder's "path" fills its path list besides its crumbs.
LUMORA_API std::error_code ParseCorpFileInfoAnswer(NDRESPAR_GETFILEINFO& record,
                                                   const Json::Value& root, bool withRev);
LUMORA_API std::error_code ParseCorpFolderInfoAnswer(NDRESPAR_GETFOLDERINFO& record,
                                                     const Json::Value& root, bool withPathList);

namespace eRestAPI {

using ListCompanyFilesFuture = RequestFuture<OV_NDRESPAR_LISTCOMPANYFILES>;
using GetFileInfoFuture = RequestFuture<NDRESPAR_GETFILEINFO>;
using GetFolderInfoFuture = RequestFuture<NDRESPAR_GETFOLDERINFO>;

class LUMORA_API OVListCompanyFiles : public SessionRequestBase {
 public:
  static constexpr const char* kPath = "/api/listCompanyFiles.action";

  OVListCompanyFiles(const std::string& corpId, const std::string& fileId, int32_t orderBy,
                     const std::string& order, bool recursive, int32_t pageNum, int32_t pageSize,
                     const std::string& fileNameLike, int32_t isFolder, int32_t mediaType);
  ~OVListCompanyFiles() override;

  std::shared_ptr<ListCompanyFilesFuture> Execute();
  OV_NDREQPAR_LISTCOMPANYFILES& Record() { return record_; }

 private:
  OV_NDREQPAR_LISTCOMPANYFILES record_;
};

class LUMORA_API OVListCompanyFilesDelegate : public RequestDelegateBase {
 public:
  using RequestDelegateBase::RequestDelegateBase;
  std::error_code ParseResponse() override;
};

class LUMORA_API OVGetFileInfo : public SessionRequestBase {
 public:
  static constexpr const char* kPath = "/api/getCompanyFileInfo.action";

  OVGetFileInfo(const std::string& fileId, const std::string& corpId);
  ~OVGetFileInfo() override;

  std::shared_ptr<GetFileInfoFuture> Execute();
  NDREQPAR_GETFILEINFO& Record() { return record_; }

 private:
  NDREQPAR_GETFILEINFO record_;
};

class LUMORA_API COVGetFileInfoDelegate : public HttpCodeRequestDelegateBase {
 public:
  using HttpCodeRequestDelegateBase::HttpCodeRequestDelegateBase;
  std::error_code ParseResponse() override;
};

class LUMORA_API OVGetFolderInfo : public SessionRequestBase {
 public:
  static constexpr const char* kPath = "/api/getCompanyFileInfo.action";

  OVGetFolderInfo(const std::string& folderId, const std::string& corpId);
  ~OVGetFolderInfo() override;

  std::shared_ptr<GetFolderInfoFuture> Execute();
  NDREQPAR_GETFOLDERINFO& Record() { return record_; }

 private:
  NDREQPAR_GETFOLDERINFO record_;
};

class LUMORA_API COVGetFolderInfoDelegate : public RequestDelegateBase {
 public:
  using RequestDelegateBase::RequestDelegateBase;
  std::error_code ParseResponse() override;
};

}  // namespace eRestAPI
