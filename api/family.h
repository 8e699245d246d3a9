/*
 * Gives callers four requests on a family space, each with a record of what is sent, a record of
 * what came back and a delegate for the answer. The caller builds a request object, may adjust its
 * record through Record(), then calls Execute() and receives a future typed on the matching
 * response record. The free parsers are the other half: they fill a response record from an XML
 * document that is already parsed. Fields with the same name can differ in type between the
 * answers, so check both sides before copying a value across.
 */
#pragma once
// The family spaces: the list of the user's families, one family's details,
// the user's own member record in a family, and folder creation in a family.

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <system_error>

#include <pugixml.hpp>

#include "core/export.h"
#include "net/file_model.h"
#include "net/request_base.h"
#include "net/request_records.h"

constexpr int32_t kOpCreateFolder = 19;
constexpr int32_t kOpListFamily = 101;
constexpr int32_t kOpGetFamilyInfo = 122;
constexpr int32_t kOpGetMemberInfo = 123;

// One family of the list answer.
struct LUMORA_API FAMILYBASE_INFO {
  FAMILYBASE_INFO();
  // Virtual, so an entry of a derived type is destroyed whole even through a plain base pointer.
  virtual ~FAMILYBASE_INFO();

  std::string familyId;
  std::string remarkName;
  std::string createTime;
  // The numbers are 64-bit in a list entry but 32-bit in FM_NDRESPAR_GETFAMILYINFO; copying
  // userRole, count or type from here to there narrows the value.
  int64_t userRole = 0;
  int64_t count = 0;
  int64_t type = 0;
  int64_t useFlag = 0;
  std::string expireTime;
};

using FamilyBaseList = std::list<std::shared_ptr<FAMILYBASE_INFO>>;

// Adds no field to the signed base, because the list request does not name a family.
struct LUMORA_API FM_NDREQPAR_LISTFAMILY : NDREQPAR_SIGNED {
  FM_NDREQPAR_LISTFAMILY();
  ~FM_NDREQPAR_LISTFAMILY() override;
};

struct LUMORA_API FM_NDRESPAR_LISTFAMILY : NDRESPAR_BASE {
  FM_NDRESPAR_LISTFAMILY();
  ~FM_NDRESPAR_LISTFAMILY() override;

  // A copy of this record shares the same list and the same entries, so a change made through one
  // copy shows in the other.
  std::shared_ptr<FamilyBaseList> list;  // made empty by the constructor
};

struct LUMORA_API FM_NDREQPAR_GETFAMILYINFO : NDREQPAR_SIGNED {
  FM_NDREQPAR_GETFAMILYINFO();
  ~FM_NDREQPAR_GETFAMILYINFO() override;

  std::string familyId;
};

struct LUMORA_API FM_NDREQPAR_GETMEMBERINFO : NDREQPAR_SIGNED {
  FM_NDREQPAR_GETMEMBERINFO();
  ~FM_NDREQPAR_GETMEMBERINFO() override;

  std::string familyId;
};

struct LUMORA_API FM_NDRESPAR_GETFAMILYINFO : NDRESPAR_BASE {
  FM_NDRESPAR_GETFAMILYINFO();
  ~FM_NDRESPAR_GETFAMILYINFO() override;

  std::string familyId;
  // The numbers here start at 0, so a zero alone does not tell whether the answer held 0 or the
  // field was never filled.
  int32_t type = 0;
  std::string createTime;
  std::string expireTime;
  std::string remarkName;
  int32_t userRole = 0;
  int32_t count = 0;
  int32_t space = 0;
  int32_t price = 0;
};

struct LUMORA_API FM_NDRESPAR_GETMEMBERINFO : NDRESPAR_BASE {
  FM_NDRESPAR_GETMEMBERINFO();
  ~FM_NDRESPAR_GETMEMBERINFO() override;

  std::string remarkName;
  std::string account;
  int64_t userId = 0;
  std::string userRole;  // text here
  std::string createTime;
  std::string headPortraitUrl;
};

struct LUMORA_API FM_NDREQPAR_CREATEFOLDER : NDREQPAR_SIGNED {
  FM_NDREQPAR_CREATEFOLDER();
  ~FM_NDREQPAR_CREATEFOLDER() override;

  std::string parentId;
  std::string folderName;
  std::string relativePath;  // sent, but no caller fills it
  std::string familyId;
};

struct LUMORA_API FM_NDRESPAR_CREATEFOLDER : NDRESPAR_BASE {
  FM_NDRESPAR_CREATEFOLDER();
  ~FM_NDRESPAR_CREATEFOLDER() override;

  FOLDER_INFO folder;
};

// Field parsers: the record's error value as a server-category error;
// 10009 for a folder answer without id or name.
LUMORA_API std::error_code ParseCListFamilyResponse(FM_NDRESPAR_LISTFAMILY& record,
                                                    const pugi::xml_document& doc);
// Needs only a record and a parsed document, so it can be run without a request object or a
// future.
LUMORA_API std::error_code ParseCFMGetFamlyInfoResponse(FM_NDRESPAR_GETFAMILYINFO& record,
                                                        const pugi::xml_document& doc);
LUMORA_API std::error_code ParseGetMemberInfoResponse(FM_NDRESPAR_GETMEMBERINFO& record,
                                                      const pugi::xml_document& doc);
LUMORA_API std::error_code ParseCFMCreateFolderResponse(FM_NDRESPAR_CREATEFOLDER& record,
                                                        const pugi::xml_document& doc);

namespace eRestAPI {

using ListFamilyFuture = RequestFuture<FM_NDRESPAR_LISTFAMILY>;
using GetFamilyInfoFuture = RequestFuture<FM_NDRESPAR_GETFAMILYINFO>;
using GetMemberInfoFuture = RequestFuture<FM_NDRESPAR_GETMEMBERINFO>;
using CreateFolderFuture = RequestFuture<FM_NDRESPAR_CREATEFOLDER>;

class LUMORA_API CListFamily : public SessionRequestBase {
 public:
  // A static constant, so the path can be read without building a request.
  static constexpr const char* kPath = "/family/manage/getFamilyList.action";

  CListFamily();
  ~CListFamily() override;

  std::shared_ptr<ListFamilyFuture> Execute();
  // The reference points into this object: it must not be used once the request is destroyed.
  FM_NDREQPAR_LISTFAMILY& Record() { return record_; }

 private:
  FM_NDREQPAR_LISTFAMILY record_;
};

class LUMORA_API FMListFamilyDelegate : public RequestDelegateBase {
 public:
  using RequestDelegateBase::RequestDelegateBase;
  std::error_code ParseResponse() override;
};

class LUMORA_API CFMGetFamlyInfo : public SessionRequestBase {
 public:
  static constexpr const char* kPath = "/family/manage/getFamilyInfo.action";

  // Takes the id by value, so a caller that no longer needs its string can move it in.
  explicit CFMGetFamlyInfo(std::string familyId);
  ~CFMGetFamlyInfo() override;

  std::shared_ptr<GetFamilyInfoFuture> Execute();
  FM_NDREQPAR_GETFAMILYINFO& Record() { return record_; }

 private:
  FM_NDREQPAR_GETFAMILYINFO record_;
};

class LUMORA_API CFMGetFamilyInfoDelegate : public RequestDelegateBase {
 public:
  using RequestDelegateBase::RequestDelegateBase;
  std::error_code ParseResponse() override;
};

class LUMORA_API GetMemberInfo : public SessionRequestBase {
 public:
  static constexpr const char* kPath = "/family/manage/getMemberInfo.action";

  explicit GetMemberInfo(const std::string& familyId);
  ~GetMemberInfo() override;

  std::shared_ptr<GetMemberInfoFuture> Execute();
  FM_NDREQPAR_GETMEMBERINFO& Record() { return record_; }

 private:
  FM_NDREQPAR_GETMEMBERINFO record_;
};

class LUMORA_API GetMemberInfoDelegate : public RequestDelegateBase {
 public:
  using RequestDelegateBase::RequestDelegateBase;
  std::error_code ParseResponse() override;
};

class LUMORA_API CFMCreateFolder : public SessionRequestBase {
 public:
  static constexpr const char* kPath = "/family/file/createFolder.action";

  // Three strings of one type in the order parent, folder name, family. CFMCreateUploadFile takes
  // the family id first, so a call written from habit compiles with the ids swapped.
  CFMCreateFolder(const std::string& parentId, const std::string& folderName,
                  const std::string& familyId);
  ~CFMCreateFolder() override;

  std::shared_ptr<CreateFolderFuture> Execute();
  // The constructor takes no relativePath, so this is the way to set one, before Execute().
  FM_NDREQPAR_CREATEFOLDER& Record() { return record_; }

 private:
  FM_NDREQPAR_CREATEFOLDER record_;
};

class LUMORA_API CFMCreateFolderDelegate : public RequestDelegateBase {
 public:
  using RequestDelegateBase::RequestDelegateBase;
  std::error_code ParseResponse() override;
};

}  // namespace eRestAPI
