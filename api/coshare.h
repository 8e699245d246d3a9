/*
 * Declares, for each co-share operation, a request record with the query values, a request class
 * whose Execute returns a typed future, and a delegate that parses the answer. The records are
 * plain data and the Parse functions are free functions, so an answer can be parsed without a
 * session or a connection. Where the answer has the same form as one for corporation files, the
 * existing response record is used instead of a new one. A caller constructs the request, may
 * adjust it through Record(), and then calls Execute.
 */
#pragma once
// Co-shares: shared spaces inside a corporation. The joined list, folder
// creation, file and folder information, and moving items to the recycle bin.

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include <json/value.h>

#include "api/corp_file.h"
#include "api/corp_remove_save.h"
#include "core/export.h"
#include "net/file_model.h"
#include "net/request_base.h"
#include "net/request_records.h"
#include "net/response_parse.h"

// Each id is stored in the records of its operation. Folder information has no id of its own and
// goes out under kOpGetCoshareFileInfo.
constexpr int32_t kOpListJoinCoshare = 106;
constexpr int32_t kOpCreateCoshareFolder = 114;
constexpr int32_t kOpDeleteShareFile = 117;
constexpr int32_t kOpGetCoshareFileInfo = 119;

// Query values for OVListJoinCorpCoshare. The signing data comes from NDREQPAR_SIGNED and is
// filled in during Execute, not by the constructor.
struct LUMORA_API OV_NDREQPAR_LISTJOINCOSHAREFILE : NDREQPAR_SIGNED {
  OV_NDREQPAR_LISTJOINCOSHAREFILE(const std::string& corpId, int32_t pageNum, int32_t pageSize,
                                  bool getUserName, bool getIconUrl, bool getTotalNum,
                                  bool getTotalSize);
  ~OV_NDREQPAR_LISTJOINCOSHAREFILE() override;

  std::string corpId;
  int32_t pageNum = 0;
  int32_t pageSize = -1;  // -1: no paging, neither page field is sent
  bool getUserName = false;
  bool getIconUrl = false;
  bool getTotalNum = false;
  bool getTotalSize = false;
};

// One page of the joined list. The three numbers are read from the answer and not taken over from
// the request. Parsing appends to items, so use a new record for each answer.
struct LUMORA_API OV_NDRESPAR_LISTJOINCORSHAREFILE : NDRESPAR_BASE {
  OV_NDRESPAR_LISTJOINCORSHAREFILE();
  ~OV_NDRESPAR_LISTJOINCORSHAREFILE() override;

  std::list<std::shared_ptr<CoshareFolderItem>> items;
  int32_t pageNum = 0;
  int32_t recordCount = 0;
  int32_t pageSize = 0;
};

// Request record of OVCreateCoShareFolder, in spite of the FILE in its name; the fileName it
// carries becomes the name of the folder.
struct LUMORA_API OV_NDREQPAR_CREATECOSHAREFILE : NDREQPAR_SIGNED {
  OV_NDREQPAR_CREATECOSHAREFILE(const std::string& corpId, const std::string& coshareId,
                                const std::string& parentId, const std::string& fileName);
  ~OV_NDREQPAR_CREATECOSHAREFILE() override;

  std::string corpId;
  std::string coshareId;
  std::string parentId;
  std::string fileName;
};

// Parsing sets the id, the name and the two times of info; its other members keep what FOLDER_INFO
// gives them. Check errorValue too, since an empty id or name is reported there.
struct LUMORA_API OV_NDRESPAR_CREATECOSHAREFOLDER : NDRESPAR_BASE {
  OV_NDRESPAR_CREATECOSHAREFOLDER();
  ~OV_NDRESPAR_CREATECOSHAREFOLDER() override;

  FOLDER_INFO info;
};

// Shared by OVGetCoShareFileInfo and OVGetCoShareFolderInfo, so a field added here affects both
// queries.
struct LUMORA_API OV_NDREQPAR_GETCOSHAREFILEINFO : NDREQPAR_SIGNED {
  OV_NDREQPAR_GETCOSHAREFILEINFO(const std::string& corpId, const std::string& coshareId,
                                 const std::string& fileId);
  ~OV_NDREQPAR_GETCOSHAREFILEINFO() override;

  std::string corpId;
  std::string coshareId;
  std::string fileId;
};

// The constructor takes corpId before coshareId, the reverse of the member order below; both are
// strings, so a mix-up compiles.
struct LUMORA_API OV_NDREQPAR_DELETESHAREFILE : NDREQPAR_SIGNED {
  OV_NDREQPAR_DELETESHAREFILE(const std::string& corpId, const std::string& coshareId,
                              const std::string& fileIdList);
  ~OV_NDREQPAR_DELETESHAREFILE() override;

  std::string coshareId;
  std::string corpId;
  std::string fileIdList;  // joined with ","
};

// The Parse functions return an empty code on success. On an error the record may already hold
// some of the values.
LUMORA_API std::error_code ParseListJoinCoshareResponse(OV_NDRESPAR_LISTJOINCORSHAREFILE& record,
                                                        const Json::Value& root);
LUMORA_API std::error_code ParseCreateCoshareFolderResponse(
    OV_NDRESPAR_CREATECOSHAREFOLDER& record, const Json::Value& root);
LUMORA_API std::error_code ParseCoshareFileInfoResponse(NDRESPAR_GETFILEINFO& record,
                                                        const Json::Value& root);
LUMORA_API std::error_code ParseCoshareFolderInfoResponse(NDRESPAR_GETFOLDERINFO& record,
                                                          const Json::Value& root);

namespace eRestAPI {

using ListJoinCoshareFuture = RequestFuture<OV_NDRESPAR_LISTJOINCORSHAREFILE>;
using CreateCoshareFolderFuture = RequestFuture<OV_NDRESPAR_CREATECOSHAREFOLDER>;

// The one request here that does not test its session before sending, so a missing login shows up
// in the answer and not in an already completed future.
class LUMORA_API OVListJoinCorpCoshare : public SessionRequestBase {
 public:
  static constexpr const char* kPath = "/api/listJoinCorpCoshare.action";

  OVListJoinCorpCoshare(const std::string& corpId, int32_t pageNum, int32_t pageSize,
                        bool getUserName, bool getIconUrl, bool getTotalNum, bool getTotalSize);
  ~OVListJoinCorpCoshare() override;

  std::shared_ptr<ListJoinCoshareFuture> Execute();
  // The reference is mutable. Changes made before Execute go into the query; later ones do not
  // reach a request already built.
  OV_NDREQPAR_LISTJOINCOSHAREFILE& Record() { return record_; }

 private:
  OV_NDREQPAR_LISTJOINCOSHAREFILE record_;
};

// Turns the answer into an OV_NDRESPAR_LISTJOINCORSHAREFILE; it expects the future type that
// OVListJoinCorpCoshare creates.
class LUMORA_API COVListJoinCorpCoshareDelegate : public RequestDelegateBase {
 public:
  using RequestDelegateBase::RequestDelegateBase;
  std::error_code ParseResponse() override;
};

// Creates a folder below parentId in a co-share. An invalid session completes the future at once,
// without a request.
class LUMORA_API OVCreateCoShareFolder : public SessionRequestBase {
 public:
  static constexpr const char* kPath = "/api/createCoshareFile.action";

  OVCreateCoShareFolder(const std::string& corpId, const std::string& coshareId,
                        const std::string& parentId, const std::string& fileName);
  ~OVCreateCoShareFolder() override;

  std::shared_ptr<CreateCoshareFolderFuture> Execute();
  OV_NDREQPAR_CREATECOSHAREFILE& Record() { return record_; }

 private:
  OV_NDREQPAR_CREATECOSHAREFILE record_;
};

class LUMORA_API COVCreateCoShareFolderDelegate : public RequestDelegateBase {
 public:
  using RequestDelegateBase::RequestDelegateBase;
  std::error_code ParseResponse() override;
};

// Asks about a single file; the answer fills the general file record, so its result can be used
// like that of a corporation file.
class LUMORA_API OVGetCoShareFileInfo : public SessionRequestBase {
 public:
  static constexpr const char* kPath = "/api/getCoshareFileInfo.action";

  OVGetCoShareFileInfo(const std::string& corpId, const std::string& coshareId,
                       const std::string& fileId);
  ~OVGetCoShareFileInfo() override;

  std::shared_ptr<GetFileInfoFuture> Execute();
  OV_NDREQPAR_GETCOSHAREFILEINFO& Record() { return record_; }

 private:
  OV_NDREQPAR_GETCOSHAREFILEINFO record_;
};

class LUMORA_API OVGetCoShareFileInfoDelegate : public RequestDelegateBase {
 public:
  using RequestDelegateBase::RequestDelegateBase;
  std::error_code ParseResponse() override;
};

class LUMORA_API OVGetCoShareFolderInfo : public SessionRequestBase {
 public:
  // The same path as for file information. The service is not told which kind is wanted; the
  // delegate reads the answer as a folder.
  static constexpr const char* kPath = "/api/getCoshareFileInfo.action";

  OVGetCoShareFolderInfo(const std::string& corpId, const std::string& coshareId,
                         const std::string& fileId);
  ~OVGetCoShareFolderInfo() override;

  std::shared_ptr<GetFolderInfoFuture> Execute();
  OV_NDREQPAR_GETCOSHAREFILEINFO& Record() { return record_; }

 private:
  OV_NDREQPAR_GETCOSHAREFILEINFO record_;
};

class LUMORA_API OVGetCoShareFolderInfoDelegate : public RequestDelegateBase {
 public:
  using RequestDelegateBase::RequestDelegateBase;
  std::error_code ParseResponse() override;
};

// Moves items to the recycle bin. The result type is that of a general deletion.
class LUMORA_API OVRemoveShareFile : public SessionRequestBase {
 public:
  static constexpr const char* kPath = "/api/putShareFile2Recycle.action";

  // fileIdList is one string of ids that the caller has already joined; the class does not take a
  // container.
  OVRemoveShareFile(const std::string& corpId, const std::string& coshareId,
                    const std::string& fileIdList);
  ~OVRemoveShareFile() override;

  std::shared_ptr<DeleteFileFuture> Execute();
  OV_NDREQPAR_DELETESHAREFILE& Record() { return record_; }

 private:
  OV_NDREQPAR_DELETESHAREFILE record_;
};

// Uses the general deletion parser, so it has no Parse function of its own among those above.
class LUMORA_API COVRemoveShareFileDelegate : public RequestDelegateBase {
 public:
  using RequestDelegateBase::RequestDelegateBase;
  std::error_code ParseResponse() override;
};

}  // namespace eRestAPI
