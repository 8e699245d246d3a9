// Feeds one service answer to every parser of the sign-in, QR-code, user
// information, report and family operations, and to the log masks.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "api/account_ops.h"
#include "api/family.h"
#include "core/log_mask.h"
#include "api/qrcode.h"
#include "net/http_entity.h"
#include "net/http_request.h"

namespace {

// Plays one complete exchange into a fresh Delegate, which must be constructible from a shared
// pointer to Future, then checks the outcome left in the future. The transfer itself is reported
// as successful, so only the status and body vary between runs.
template <class Delegate, class Future>
void Deliver(int status, const std::string& body) {
  auto future = std::make_shared<Future>();
  {
    // The inner block drops this function's references to the delegate, response and entity before
    // the check, while the future outlives them.
    auto delegate = std::make_shared<Delegate>(future);
    auto response = std::make_shared<HttpResponse>();
    response->SetStatusCode(status);
    // The query carries credential-like items, so code that handles the response URL meets values
    // of the kind the masks look for.
    response->SetUrl("https://h/p?password=x&eKorvAccessToken=y");
    delegate->ReceiveResponse(nullptr, response);
    auto entity = std::make_shared<TempEntity>();
    entity->SetChunk(body.data(), body.size());
    delegate->DidReceiveEntityContent(nullptr, entity);
    delegate->DidFinishLoading(nullptr, HttpResult{std::error_code(), status});
  }
  // A stored record always comes with success.
  if (future->GetResult() && future->GetError()) {
    // Reached when a future holds a result and an error at once; the trap aborts the process so
    // the fuzzer records the input.
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Copying by length keeps zero bytes inside the input.
  const std::string body(reinterpret_cast<const char*>(data), size);
  using namespace eRestAPI;
  // Each input runs under a success and a failure status: 11 delegates times 2 statuses gives 22
  // deliveries.
  for (int status : {200, 400}) {
    Deliver<OVLoginDelegate, LoginFuture>(status, body);
    Deliver<CloginByOpenKorvAccessTokenDelegate, LoginByAccessTokenFuture>(status, body);
    Deliver<GetUserInfoExtDelegate, GetUserInfoExtFuture>(status, body);
    Deliver<UserActionReportDelegate, UserActionReportFuture>(status, body);
    Deliver<FileTransferReportDelegate, FileTransferReportFuture>(status, body);
    Deliver<CgetKorvQrCodeUUIDDelegate, QrCodeUuidFuture>(status, body);
    Deliver<CKorvqrcodeLoginResultDelegate, QrCodeLoginResultFuture>(status, body);
    Deliver<FMListFamilyDelegate, ListFamilyFuture>(status, body);
    Deliver<CFMGetFamilyInfoDelegate, GetFamilyInfoFuture>(status, body);
    Deliver<GetMemberInfoDelegate, GetMemberInfoFuture>(status, body);
    Deliver<CFMCreateFolderDelegate, CreateFolderFuture>(status, body);
  }
  // The masked output is dropped; these calls only exercise the scanning of arbitrary text.
  MaskQueryItems(body, {"password", "eKorvAccessToken"});
  MaskXmlElements(body, {"sessionSecret", "eAccessToken"});
  MaskJsonMembers(body, {"accessToken"});
  MaskSessionSecretMembers(body);
  return 0;
}
