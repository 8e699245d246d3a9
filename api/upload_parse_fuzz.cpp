// Feeds one service answer to every parser of the upload operations (create,
// status, commit, the small-file address and PUT, both spaces) and of the
// personal copy and move operations, through their delegates as the
// transport delivers it; the addresses an answer names then go through the
// URL builders the next request uses.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "api/family_upload.h"
#include "api/personal_file_ops.h"
#include "api/personal_upload.h"
#include "api/upload_records.h"
#include "net/request_test_support.h"
#include "net/response_parse.h"

namespace {

// A stored record always comes with success.
template <class Future>
void Check(const std::shared_ptr<Future>& future) {
  if (future->GetResult() && future->GetError()) __builtin_trap();
}

template <class Delegate, class Future>
void Deliver(int status, const std::string& body) {
  auto future = std::make_shared<Future>();
  reqtest::Play(std::make_shared<Delegate>(future), nullptr, {status, body});
  Check(future);
}

// The next request's addresses, built from what the answer named.
void UseAddresses(const std::string& uploadFileId, const std::string& uploadUrl, const std::string& commitUrl) {
  AddressRequestUri(uploadUrl);
  AddressRequestUri(commitUrl);
  const std::string commit = BuildCommitUploadFileUrl(commitUrl, uploadFileId, 1, true);
  AddressRequestUri(commit);
}

template <class Record, class Parser>
Record Parse(const pugi::xml_document& doc, Parser parse) {
  Record record;
  parse(record, doc);
  return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  using namespace eRestAPI;

  pugi::xml_document doc;
  if (ParseXmlText(body, doc)) {
    const auto familyCreate = Parse<FM_NDRESPAR_CREATEULFILE>(doc, ParseCFMCreateUploadFileResponse);
    UseAddresses(familyCreate.uploadFileId, familyCreate.fileUploadUrl, familyCreate.fileCommitUrl);
    const auto personalCreate = Parse<NDRESPAR_CREATEULFILE>(doc, ParseCreateUploadFileResponse);
    UseAddresses(personalCreate.uploadFileId, personalCreate.fileUploadUrl, personalCreate.fileCommitUrl);
    const auto familyStatus = Parse<NDRESPAR_GETULFILESTATE>(doc, ParseOVGetUploadContextResponse);
    UseAddresses(familyStatus.uploadFileId, familyStatus.fileUploadUrl, familyStatus.fileCommitUrl);
    const auto personalStatus = Parse<NDRESPAR_GETULFILESTATE>(doc, ParseGetUploadContextResponse);
    UseAddresses(personalStatus.uploadFileId, personalStatus.fileUploadUrl, personalStatus.fileCommitUrl);
    const auto small = Parse<NDRESPAR_GETUPLOADSMALLFILEURL>(doc, ParseCFMGetUploadSmallFileUrlResponse);
    AddressRequestUri(small.fileUploadUrl);
    Parse<NDRESPAR_COMMITUPLOADFILE>(doc, ParseOVCommitUploadFileResponse);
    Parse<NDRESPAR_COMMITUPLOADFILE>(doc, ParseCommitUploadFileResponse);
    Parse<NDRESPAR_COMMITUPLOADFILE>(doc, ParseUploadSmallFileResponse);
    Parse<NDRESPAR_COPYFILE>(doc, ParseCopyFileWResponse);
    Parse<NDRESPAR_MOVEFILE>(doc, ParseSvrMoveFileResponse);
    Parse<NDRESPAR_MOVEFOLDER>(doc, ParseMoveFolderResponse);
    Parse<NDRESPAR_BATCHMOVEFILE>(doc, ParseBatchMoveFileResponse);
  }

  // The first byte picks a status besides success; the whole input is the body.
  const int statuses[] = {200, size > 0 ? 300 + data[0] % 300 : 500};
  for (int status : statuses) {
    Deliver<CFMCreateUploadFileDelegate, CFMCreateUploadFileFuture>(status, body);
    Deliver<OVGetUploadContextDelegate, GetUploadContextFuture>(status, body);
    Deliver<OVCommitUploadFileDelegate, CommitUploadFileFuture>(status, body);
    Deliver<CFMGetUploadSmallFileAddrDelegate, GetUploadSmallFileUrlFuture>(status, body);
    Deliver<CreateUploadFileDelegate, CreateUploadFileFuture>(status, body);
    Deliver<GetUploadContextDelegate, GetUploadContextFuture>(status, body);
    Deliver<CommitUploadFileDelegate, CommitUploadFileFuture>(status, body);
    Deliver<CopyFileDelegate, CopyFileFuture>(status, body);
    Deliver<MoveFileDelegate, MoveFileFuture>(status, body);
    Deliver<MoveFolderDelegate, MoveFolderFuture>(status, body);
    Deliver<BatchMoveFileDelegate, BatchMoveFileFuture>(status, body);
    auto future = std::make_shared<CommitUploadFileFuture>();
    reqtest::Play(std::make_shared<UploadSmallFileDelegate>(future, 0, static_cast<int64_t>(size),
                                                            std::weak_ptr<UploadSmallFile>()),
                  nullptr, {status, body});
    Check(future);
  }
  return 0;
}
