// Feeds one service answer to every shared parsing routine: the XML error
// body and file lists, the checked JSON reading of the enterprise answers (an
// answer read whole and split into pieces alike), and the status and
// error-body rules of both delegate kinds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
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

// A copy of a text that ends where readable memory does (a page that cannot
// be read follows it), so that a reader looking past the end faults: the
// JSON reader is a system library, which no sanitizer watches. A view need
// not end at a zero byte.
class TextAtPageEnd {
 public:
  explicit TextAtPageEnd(std::string_view text) : text_(text) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    size_ = (text.size() / page + 2) * page;
    void* pages = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) return;
    pages_ = static_cast<char*>(pages);
    char* const guard = pages_ + size_ - page;
    if (::mprotect(guard, page, PROT_NONE) != 0) return;
    std::memcpy(guard - text.size(), text.data(), text.size());
    text_ = std::string_view(guard - text.size(), text.size());
  }
  ~TextAtPageEnd() {
    if (pages_) ::munmap(pages_, size_);
  }
  TextAtPageEnd(const TextAtPageEnd&) = delete;
  TextAtPageEnd& operator=(const TextAtPageEnd&) = delete;
  std::string_view text() const { return text_; }

 private:
  std::string_view text_;
  char* pages_ = nullptr;
  size_t size_ = 0;
};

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
  const std::string_view text = JsonAnswerText(body);
  const TextAtPageEnd placed(text);
  std::string rest;
  std::vector<std::pair<std::size_t, std::size_t>> elements;
  Json::Value root;
  const bool whole = ParseJsonText(placed.text(), root);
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
