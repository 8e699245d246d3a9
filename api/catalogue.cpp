/*
 * Holds a fixed, read-only table that describes each service operation by its request class,
 * parameter names, operation numbers, HTTP method, host key, path and kind of answer. The public
 * functions all read the same table, which is built on first use and not changed afterwards. One
 * hands out the whole table, one finds a row by request class name, and one tells whether a number
 * belongs to some row. Both searches are linear and run from the top, so row order decides which
 * row is met first when rows share a value.
 */
#include "api/catalogue.h"

namespace {

using A = AnswerKind;

// Gives the functions below one shared instance. Among the text columns, only the request class
// name in the first one identifies a row: UserActionReport and FileTransferReport have the same
// path, and OVGetFileInfo and OVGetDownloadAddr differ from their neighbours only in part. A new
// row therefore needs a request class name not used by another row, or the lookup by name will not
// reach it.
const std::vector<ServiceOperationInfo>& Table() {
  // A function-local static is built on the first call, and the language makes that first build
  // safe when several threads arrive together. It also lets constructors of globals in other
  // source files call in without depending on initialization order. The values in a row are
  // matched to the fields of ServiceOperationInfo by position, so reordering those fields means
  // reordering each row. Being const, the vector does not grow or reallocate, which keeps the
  // addresses of its rows stable.
  static const std::vector<ServiceOperationInfo> table = {
      // Sign-in, account and reports.
      {"OVLogin", "NDREQPAR_LOGIN", "NDRESPAR_LOGIN", 1, 1, "GET", "orvane_api_ssl_host",
       "/userLogin.action", A::Xml, false},
      {"OVLogout", "NDREQPAR_LOGOUT", "NDRESPAR_LOGOUT", 4, 4, "GET", "api_host",
       "/api/userLogout.action", A::NotRead, true},
      {"CloginByOpenKorvAccessToken", "NDREQPAR_LOGINBYOPENKORVACCESSTOKEN",
       "NDRESPAR_LOGINBYOPENKORVACCESSTOKEN", 121, 121, "GET", "orvane_api_host",
       "/family/manage/loginFamily.action", A::Xml, false},
      {"CgetKorvQrCodeUUID", "NDREQPAR_GETQRCODEUUID", "NDRESPAR_GETQRCODEUUID", 97, 97, "POST",
       "api_Korv_host", "/account/getQrCodeUUID.do", A::Json, false},
      {"CgenerateKorvQrcodeImg", "NDREQPAR_GENERATEQRCODEIMG", "NDRESPAR_GENERATEQRCODEIMG", 98, 98,
       "GET", "api_Korv_host", "/account/generateQrcodeImg.do", A::File, false},
      {"CKorvqrcodeLoginResult", "NDREQPAR_QRCODELOGINRESULT", "NDRESPAR_QRCODELOGINRESULT", 99, 99,
       "POST", "api_Korv_host", "/account/qrcodeLoginResult.do", A::Json, false},
      {"GetUserInfoExt", "NDREQPAR_GETUSERINFOEXT", "NDRESPAR_GETUSERINFOEXT", 59, 59, "GET",
       "api_host", "/getUserInfoExt.action", A::Xml, true},
      {"UserActionReport", "NDREQPAR_USERACTIONREPORT", "NDRESPAR_USERACTIONREPORT", 92, 92, "POST",
       "api_host", "/family/v2Report/userActionReport.action", A::Xml, true},
      {"FileTransferReport", "NDREQPAR_FILETRANSFERREPORT", "NDRESPAR_FILETRANSFERREPORT", 93, 93,
       "POST", "api_host", "/family/v2Report/userActionReport.action", A::Json, true},

      // Personal space.
      {"CreateUploadFile", "NDREQPAR_CREATEULFILE", "NDRESPAR_CREATEULFILE", 20, 20, "POST",
       "api_host", "/createUploadFile.action", A::Xml, true},
      {"GetUploadContext", "NDREQPAR_GETULFILESTATE", "NDRESPAR_GETULFILESTATE", 22, 22, "GET",
       "api_host", "/getUploadFileStatus.action", A::Xml, true},
      // The commit goes to the address the service gave, else to this host.
      {"CommitUploadFile", "NDREQPAR_COMMITUPLOADFILE", "NDRESPAR_COMMITUPLOADFILE", 39, 39, "POST",
       "api_transfer_host", "/commitUploadFile.action", A::Xml, true},
      {"UploadFileData", "NDREQPAR_UPLOADFILEDATA", "NDRESPAR_UPLOADFILEDATA", 38, 38, "PUT", "", "",
       A::XmlErrorBody, true},
      {"UploadSmallFile", "NDREQPAR_UPLOADSMALLFILE", "NDRESPAR_COMMITUPLOADFILE", 37, 37, "PUT", "",
       "", A::Xml, true},
      {"CopyFileW", "NDREQPAR_COPYFILE", "NDRESPAR_COPYFILE", 47, 47, "POST", "api_host",
       "/copyFile.action", A::Xml, true},
      {"MoveFolder", "NDREQPAR_MOVEFOLDER", "NDRESPAR_MOVEFOLDER", 48, 48, "POST", "api_host",
       "/moveFolder.action", A::Xml, true},
      {"BatchMoveFile", "NDREQPAR_BATCHMOVFILE", "NDRESPAR_BATCHMOVEFILE", 49, 49, "POST", "api_host",
       "/batchMoveFile.action", A::Xml, true},
      {"SvrMoveFile", "NDREQPAR_MOVEFILE", "NDRESPAR_MOVEFILE", 50, 50, "POST", "api_host",
       "/moveFile.action", A::Xml, true},

      // Family space.
      {"CFMCreateUploadFile", "FM_NDREQPAR_CREATEULFILE", "FM_NDRESPAR_CREATEULFILE", 21, 21, "GET",
       "orvane_api_host", "/family/file/createFamilyFile.action", A::Xml, true},
      {"OVGetUploadContext", "NDREQPAR_GETULFILESTATE", "NDRESPAR_GETULFILESTATE", 22, 22, "GET",
       "orvane_api_host", "/family/file/getFamilyFileStatus.action", A::Xml, true},
      {"OVCommitUploadFile", "NDREQPAR_COMMITUPLOADFILE", "NDRESPAR_COMMITUPLOADFILE", 39, 39, "GET",
       "", "", A::Xml, true},
      {"CFMGetUploadSmallFileUrl", "FM_NDREQPAR_GETUPLOADSMALLFILEURL",
       "NDRESPAR_GETUPLOADSMALLFILEURL", 100, 95, "GET", "orvane_api_host",
       "/family/file/getFamilyPutUploadUrl.action", A::Xml, true},
      {"OVUploadFileData", "NDREQPAR_UPLOADFILEDATA", "NDRESPAR_UPLOADFILEDATA", 38, 38, "PUT", "",
       "", A::JsonErrorBody, true},
      {"CListFamily", "FM_NDREQPAR_LISTFAMILY", "FM_NDRESPAR_LISTFAMILY", 101, 101, "GET",
       "orvane_api_host", "/family/manage/getFamilyList.action", A::Xml, true},
      {"CFMGetFamlyInfo", "FM_NDREQPAR_GETFAMILYINFO", "FM_NDRESPAR_GETFAMILYINFO", 122, 122, "GET",
       "orvane_api_host", "/family/manage/getFamilyInfo.action", A::Xml, true},
      {"GetMemberInfo", "FM_NDREQPAR_GETMEMBERINFO", "FM_NDRESPAR_GETMEMBERINFO", 123, 123, "GET",
       "orvane_api_host", "/family/manage/getMemberInfo.action", A::Xml, true},
      {"CFMCreateFolder", "FM_NDREQPAR_CREATEFOLDER", "FM_NDRESPAR_CREATEFOLDER", 19, 19, "GET",
       "orvane_api_host", "/family/file/createFolder.action", A::Xml, true},

      // Enterprise space, downloads and co-shares.
      {"OVListCorp", "OV_NDREQPAR_LISTCORP", "OV_NDRESPAR_LISTCORP", 102, 102, "GET", "api_host",
       "/api/listCorp.action", A::Json, true},
      {"OVGetCorpInfo", "OV_NDREQPAR_GETCORPINFO", "OV_NDRESPAR_GETCORPINFO", 103, 103, "GET",
       "api_host", "/api/getCorpInfo.action", A::Json, true},
      {"OVListCompanyFiles", "OV_NDREQPAR_LISTCOMPANYFILES", "OV_NDRESPAR_LISTCOMPANYFILES", 104, 104,
       "GET", "api_host", "/api/listCompanyFiles.action", A::Json, true},
      {"OVGetFileInfo", "NDREQPAR_GETFILEINFO", "NDRESPAR_GETFILEINFO", 13, 13, "GET", "api_host",
       "/api/getCompanyFileInfo.action", A::Json, true},
      {"OVGetFolderInfo", "NDREQPAR_GETFOLDERINFO", "NDRESPAR_GETFOLDERINFO", 14, 14, "GET",
       "api_host", "/api/getCompanyFileInfo.action", A::Json, true},
      {"OVRemoveFile", "NDREQPAR_DELETEFILE", "NDRESPAR_DELETEFILE", 28, 28, "GET", "api_host",
       "/api/removeCompanyFile.action", A::Json, true},
      {"OVSaveCompanyFile", "OV_NDREQPAR_SAVECOMPANYFILE", "OV_NDRESPAR_SAVECOMPANYFILE", 105, 105,
       "GET", "api_host", "/api/saveCompanyFile.action", A::Json, true},
      {"OVGetDownloadAddr", "NDREQPAR_GETFILEDOWNLOADURL", "NDRESPAR_GETFILEDOWNLOADURL", 15, 15,
       "GET", "api_host", "/api/getFileDownloadUrl.action", A::Json, true},
      {"OVDownloadFileData", "NDREQPAR_GETFILEDATA", "NDRESPAR_GETFILEDATA", 16, 16, "GET", "", "",
       A::File, true},
      {"OVDownloadURLData", "NDREQPAR_GETURLDATA", "NDRESPAR_GETURLDATA", 17, 17, "GET", "", "",
       A::File, false},
      {"OVListJoinCorpCoshare", "OV_NDREQPAR_LISTJOINCOSHAREFILE", "OV_NDRESPAR_LISTJOINCORSHAREFILE",
       106, 106, "GET", "api_host", "/api/listJoinCorpCoshare.action", A::Json, true},
      {"OVCreateCoShareFolder", "OV_NDREQPAR_CREATECOSHAREFILE", "OV_NDRESPAR_CREATECOSHAREFOLDER",
       114, 114, "GET", "api_host", "/api/createCoshareFile.action", A::Json, true},
      {"OVGetCoShareFileInfo", "OV_NDREQPAR_GETCOSHAREFILEINFO", "NDRESPAR_GETFILEINFO", 119, 119,
       "GET", "api_host", "/api/getCoshareFileInfo.action", A::Json, true},
      {"OVGetCoShareFolderInfo", "OV_NDREQPAR_GETCOSHAREFILEINFO", "NDRESPAR_GETFOLDERINFO", 119, 119,
       "GET", "api_host", "/api/getCoshareFileInfo.action", A::Json, true},
      {"OVRemoveShareFile", "OV_NDREQPAR_DELETESHAREFILE", "NDRESPAR_DELETEFILE", 117, 117, "GET",
       "api_host", "/api/putShareFile2Recycle.action", A::Json, true},
  };
  // Returned by reference, so callers share the rows and no copy is made; the reference stays good
  // until static objects are destroyed at program exit.
  return table;
}

}  // namespace

// Exposes the same object the searches use, in the order written above. A pointer from
// FindServiceOperation is thus the address of an element of this vector.
const std::vector<ServiceOperationInfo>& ServiceOperationCatalogue() { return Table(); }

// Looks up a row by its exact, case-sensitive request class name and returns a pointer into the
// static table. The caller must not delete it, and may keep it while the program runs. For
// example, "OVLogout" passes over the OVLogin row and returns the second one, whose numbers are
// both 4, while "ovlogout" matches nothing.
const ServiceOperationInfo* FindServiceOperation(const std::string& requestClass) {
  // Iterating by reference matters here: with a copy, the address returned below would point to a
  // loop variable that is gone after the return.
  for (const ServiceOperationInfo& info : Table()) {
    if (requestClass == info.requestClass) {
      return &info;
    }
  }
  // An unknown name is an ordinary outcome and is reported as null, so callers have to test the
  // pointer before reading through it.
  return nullptr;
}

// Tells whether a number is used by at least one row, without saying which. It cannot serve as a
// reverse lookup, because numbers repeat: 22 belongs to both GetUploadContext and
// OVGetUploadContext, and 119 to both OVGetCoShareFileInfo and OVGetCoShareFolderInfo.
bool IsKnownOperationId(int32_t id) {
  for (const ServiceOperationInfo& info : Table()) {
    // Both numbers are tested because they can differ within a row: CFMGetUploadSmallFileUrl has
    // 100 and 95, and each is found only through that row. In the other rows the two are equal.
    if (info.paramOpId == id || info.resultOpId == id) {
      return true;
    }
  }
  // Numbers inside the overall range can still be unknown, since the table has gaps: 17 and 19 are
  // found, but 18 ends up here.
  return false;
}
