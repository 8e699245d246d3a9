// Feeds one answer to every parser of the enterprise file, co-share and
// download operations, to the announced-name reduction of URL downloads, and
// to the receiving side of a file download (written to /dev/null).
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/corp_file.h"
#include "api/corp_remove_save.h"
#include "api/coshare.h"
#include "api/download.h"
#include "api/url_download.h"
#include "net/response_parse.h"

namespace {

template <class Record, class Parser>
void Feed(const Json::Value& root, Parser parse) {
  Record record;
  parse(record, root);
}

void PlayData(const std::string& body, int status) {
  static int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  // The write buffer (4 MiB) is made once: filling a fresh one for every
  // input was nearly all the time spent.
  static std::vector<char> buffer;
  auto future = std::make_shared<eRestAPI::FileDataFuture>();
  auto delegate = std::make_shared<eRestAPI::OVDownloadFileDataDelegate>(
      future, body.size(), sink, std::weak_ptr<eRestAPI::OVDownloadFileData>(), 0,
      std::move(buffer));
  auto response = std::make_shared<HttpResponse>();
  response->SetStatusCode(status);
  delegate->ReceiveResponse(nullptr, response);
  auto entity = std::make_shared<TempEntity>();
  // Uneven chunks, so the buffering paths all run.
  size_t pos = 0, step = 1;
  while (pos < body.size()) {
    size_t n = std::min(step, body.size() - pos);
    entity->SetChunk(body.data() + pos, n);
    if (delegate->DidReceiveEntityContent(nullptr, entity) != static_cast<int64_t>(n)) break;
    pos += n;
    step = step * 3 + 1;
  }
  delegate->DidFinishLoading(nullptr, HttpResult{std::error_code(), status});
  buffer = delegate->TakeBuffer();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string body(reinterpret_cast<const char*>(data), size);
  std::string name = SafeDownloadFileName(FileNameFromContentDisposition(body));
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    __builtin_trap();
  }
  // The answer as the JSON readers get it.
  const std::string_view text = JsonAnswerText(body);
  Json::Value root;
  const bool whole = ParseJsonText(text, root);
  // The listing read an entry at a time answers as the whole tree does.
  OV_NDRESPAR_LISTCOMPANYFILES streamed;
  bool parsed = false;
  const std::error_code streamedError = ParseListCompanyFilesText(streamed, text, parsed);
  if (parsed != whole) __builtin_trap();
  if (whole) {
    OV_NDRESPAR_LISTCOMPANYFILES tree;
    const std::error_code treeError = ParseListCompanyFilesResponse(tree, root);
    const size_t treeFiles = tree.files ? tree.files->size() : 0, streamedFiles = streamed.files ? streamed.files->size() : 0;
    if (treeError != streamedError || treeFiles != streamedFiles || tree.rev != streamed.rev) __builtin_trap();
  }
  if (whole) {
    Feed<NDRESPAR_GETFILEINFO>(root, ParseCorpFileInfoResponse);
    Feed<NDRESPAR_GETFOLDERINFO>(root, ParseCorpFolderInfoResponse);
    Feed<NDRESPAR_GETFILEINFO>(root, ParseCoshareFileInfoResponse);
    Feed<NDRESPAR_GETFOLDERINFO>(root, ParseCoshareFolderInfoResponse);
    Feed<NDRESPAR_DELETEFILE>(root, ParseDeleteFileResponse);
    Feed<OV_NDRESPAR_SAVECOMPANYFILE>(root, ParseSaveCompanyFileResponse);
    Feed<OV_NDRESPAR_LISTJOINCORSHAREFILE>(root, ParseListJoinCoshareResponse);
    Feed<OV_NDRESPAR_CREATECOSHAREFOLDER>(root, ParseCreateCoshareFolderResponse);
    Feed<NDRESPAR_GETFILEDOWNLOADURL>(root, ParseOVGetDownloadAddrResponse);
    int32_t code = 0;
    std::string message;
    ParseJsonErrorBody(code, message, root);
  }
  PlayData(body, size > 0 && data[0] == '<' ? 404 : 200);
  return 0;
}
