// Feeds one service answer to every shared parsing routine: the XML error
// body and file lists, the checked JSON reading of the enterprise answers (an
// answer read whole and split into pieces alike), and the status and
// error-body rules of both delegate kinds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/corp_space.h"
#include "net/request_base.h"
#include "net/response_parse.h"

namespace {

class FuzzTransferDelegate : public eRestAPI::HttpCodeRequestDelegateBase {
 public:
  using HttpCodeRequestDelegateBase::HttpCodeRequestDelegateBase;
  std::error_code ParseResponse() override {
    return ParseXmlResult(std::make_shared<NDRESPAR_BASE>(1),
                          [](NDRESPAR_BASE& record, const pugi::xml_document& doc) {
                            ParseXmlResponseError(record, doc);
                            return MakeServerErrorCode(record.errorValue);
                          },
                          "FuzzTransferDelegate", 0);
  }
};

void Deliver(const std::shared_ptr<HttpRequestDelegate>& delegate, int status,
             const std::string& body) {
  auto response = std::make_shared<HttpResponse>();
  response->SetStatusCode(status);
  delegate->ReceiveResponse(nullptr, response);
  auto entity = std::make_shared<TempEntity>();
  entity->SetChunk(body.data(), body.size());
  delegate->DidReceiveEntityContent(nullptr, entity);
  delegate->DidFinishLoading(nullptr, HttpResult{std::error_code(), status});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);

  pugi::xml_document doc;
  if (ParseXmlText(body, doc)) {
    NDRESPAR_BASE record(1);
    ParseXmlResponseError(record, doc);
    FileBaseList list;
    ParseFileListNode(list, doc.document_element(), "root");
    FileBaseList shortList;
    ParseFileNode(shortList, doc.document_element());
  }

  // The answer as the JSON readers get it. Read in pieces (the array member
  // split off, its elements one by one) it parses exactly when it parses
  // whole.
  // The whole is read from a copy of its own size, so that a reader looking
  // past the text's end is caught: a view need not end at a zero byte.
  const std::string_view text = JsonAnswerText(body);
  const std::unique_ptr<char[]> exact(new char[text.size() + (text.empty() ? 1 : 0)]);
  std::copy(text.begin(), text.end(), exact.get());
  std::string rest;
  std::vector<std::pair<std::size_t, std::size_t>> elements;
  Json::Value root;
  const bool whole = ParseJsonText(std::string_view(exact.get(), text.size()), root);
  if (SplitJsonArrayMember(text, "data", rest, elements)) {
    Json::Value piece;
    bool pieces = ParseJsonText(rest, piece);
    for (const auto& [offset, length] : elements) pieces = pieces && ParseJsonText(text.substr(offset, length), piece);
    if (pieces != whole) __builtin_trap();
  }
  if (whole) {
    OV_NDRESPAR_LISTCORP list;
    ParseListCorpResponse(list, root);
    OV_NDRESPAR_GETCORPINFO info;
    ParseGetCorpInfoResponse(info, root);
  }

  // The first two bytes pick a status; the whole input is the body.
  int status = size >= 2 ? (data[0] << 8 | data[1]) % 700 : 200;
  auto listFuture = std::make_shared<eRestAPI::ListCorpFuture>();
  Deliver(std::make_shared<eRestAPI::OVListCorpDelegate>(listFuture), status, body);
  auto transferFuture = std::make_shared<eRestAPI::RequestFuture<NDRESPAR_BASE>>();
  Deliver(std::make_shared<FuzzTransferDelegate>(transferFuture), status, body);
  return 0;
}
