/*
 * Fetches the resource behind a URL into a temporary file whose name and place are settled only
 * when the first response's headers arrive. Execute builds the GET, creates the delegate and
 * starts the transfer. The delegate's ReceiveResponse then decodes and cleans the announced name
 * and, for an accepted status, opens the file through OpenTempFile, so that the base class has a
 * descriptor for the body. Length, name, path and descriptor are stored under infoLock_, and the
 * request's getters read them through the delegate. ErrorOfBody and ReadBodyStart tell a JSON
 * error answer from file data.
 */
#include "api/url_download.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>

#include "core/env.h"
#include "core/log.h"
#include "core/log_mask.h"
#include "core/pathutil.h"
#include "core/private_file.h"
#include "core/strutil.h"
#include "net/curl_client.h"
#include "net/error.h"
#include "net/response_parse.h"
#include "net/session.h"

namespace {

constexpr const char kDefaultFileName[] = "test.data";
// With this suffix a name cut to kMaxNameBytes comes to at most 200 + 5 = 205 bytes.
constexpr const char kTempSuffix[] = ".ovdl";
// Room for the suffix within a file name's 255 bytes.
constexpr size_t kMaxNameBytes = 200;

// Letters land on 10 to 15: 'A' is 65, less 55, and 'a' is 97, less 87. Other characters count as
// 0, so UrlDecode turns "%4G" into 0x40 and "%zz" into a zero byte, which SafeDownloadFileName
// drops later.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - 48;
  if (c >= 'A' && c <= 'Z') return c - 55;
  if (c >= 'a' && c <= 'z') return c - 87;
  return 0;
}

}  // namespace

NDREQPAR_GETURLDATA::NDREQPAR_GETURLDATA() : NDREQPAR_BASE(kOpGetUrlData) {}
NDREQPAR_GETURLDATA::~NDREQPAR_GETURLDATA() = default;

NDRESPAR_GETURLDATA::NDRESPAR_GETURLDATA() : NDRESPAR_BASE(kOpGetUrlData) {}
NDRESPAR_GETURLDATA::~NDRESPAR_GETURLDATA() = default;

// A single pass that does not look at its own output again: "%2541" becomes "%41", not "A".
std::string UrlDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size()) {
      out += static_cast<char>((16 * HexValue(text[i + 1]) + HexValue(text[i + 2])) & 0xff);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string FileNameFromContentDisposition(const std::string& value) {
  static const char kKey[] = "filename=";
  size_t at = value.find(kKey);
  if (at == std::string::npos) {
    return kDefaultFileName;
  }
  // sizeof counts the terminating zero of kKey, hence the - 1: the name starts 9 characters after
  // the match.
  std::string name = value.substr(at + sizeof(kKey) - 1);
  if (!name.empty() && name.front() == '"') {
    // A quoted name ends at its closing quote, not at the end of the header.
    size_t close = name.find('"', 1);
    // For "a;b.txt" in quotes the closing quote is at index 8, so 7 characters are taken and the
    // semicolon stays. Without a closing quote the rest of the header is the name.
    name = close == std::string::npos ? name.substr(1) : name.substr(1, close - 1);
  } else {
    // An unquoted name stops at the next parameter: "a.txt; size=5" gives "a.txt". With no
    // semicolon, find returns npos and the whole text is kept.
    name = name.substr(0, name.find(';'));
  }
  return UrlDecode(name);
}

// Expects a name that is already decoded: "a%2Fb.txt" has to arrive as "a/b.txt" for the cut at
// the separator to leave "b.txt".
std::string SafeDownloadFileName(const std::string& name) {
  // Only the last path element, so the file stays inside the target folder.
  size_t cut = name.find_last_of("/\\");
  std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
  std::string out;
  for (char c : base) {
    // Compared as unsigned, since bytes from 0x80 up are negative where char is signed and would
    // be dropped as control characters, ruining UTF-8 names.
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      continue;
    }
    out += c;
  }
  while (!out.empty() && (out.back() == ' ')) {
    out.pop_back();
  }
  size_t lead = out.find_first_not_of(' ');
  out = lead == std::string::npos ? std::string() : out.substr(lead);
  if (out.size() > kMaxNameBytes) {
    size_t end = kMaxNameBytes;
    // Never cut a UTF-8 sequence in two.
    while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xc0) == 0x80) {
      --end;
    }
    // A three-byte character at bytes 199 to 201 makes end step back from 200 to its first byte,
    // 199, so the whole character goes.
    out.resize(end);
  }
  // Checked last because the steps above can produce these names: "a/.." and " .. " both come down
  // to "..", and a name of spaces or control characters becomes empty.
  if (out.empty() || out == "." || out == "..") {
    return kDefaultFileName;
  }
  return out;
}

void RestrictReceiveThreadAffinity() {
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  // Also covers sysconf's -1 on failure; the upper bound keeps the CPU_SET indexes inside the set.
  if (n <= 2 || n > CPU_SETSIZE) {
    return;
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  for (long i = 0; i < n; ++i) {
    CPU_SET(i, &set);
  }
  CPU_CLR(0, &set);
  CPU_CLR(1, &set);
  CPU_CLR(n - 1, &set);
  // With three processors, 0, 1 and the last one are all there are, so nothing remains and the
  // thread keeps its affinity. With eight, 2 to 6 remain.
  if (CPU_COUNT(&set) == 0) {
    return;
  }
  pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
}

namespace eRestAPI {

std::shared_ptr<HttpRequest> BuildOVDownloadURLDataRequest(const NDREQPAR_GETURLDATA& record) {
  auto request = std::make_shared<HttpRequest>(HttpRequest::GET, 0, 0,
                                               HttpRequest::kDefaultBufferSize);
  request->AssignUrl(record.url);
  if (!record.range.empty()) {
    // Sent exactly as given, so the caller supplies the unit too, as in "bytes=0-99".
    request->SetHeader("range", record.range);
  }
  return request;
}

OVDownloadURLData::OVDownloadURLData(const std::string& url, const std::wstring& targetPath)
    : targetPath_(targetPath) {
  record_.url = url;
}

OVDownloadURLData::~OVDownloadURLData() = default;

// Gives 0 without a delegate, before the first response, and when the server announced no usable
// length, so 0 does not mean an empty file.
int64_t OVDownloadURLData::GetContentLength() const {
  auto delegate = GetDelegate<OVDownloadURLDataDelegate>();
  return delegate ? delegate->GetContentLength() : 0;
}

std::string OVDownloadURLData::GetFileName() const {
  auto delegate = GetDelegate<OVDownloadURLDataDelegate>();
  return delegate ? delegate->GetFileName() : std::string();
}

std::wstring OVDownloadURLData::GetTempFilePath() const {
  auto delegate = GetDelegate<OVDownloadURLDataDelegate>();
  return delegate ? delegate->GetTempFilePath() : std::wstring();
}

int OVDownloadURLData::GetFileHandle() const {
  auto delegate = GetDelegate<OVDownloadURLDataDelegate>();
  return delegate ? delegate->GetFileHandle() : -1;
}

std::shared_ptr<UrlDataFuture> OVDownloadURLData::Execute() {
  auto future = std::make_shared<UrlDataFuture>();
  // Not signed, but only for a signed-in user.
  if (CompleteIfSessionInvalid(future)) {
    return future;
  }
  auto request = BuildOVDownloadURLDataRequest(record_);
  HttpRequestHandlePtr handle = CreateHandleOrComplete(future, request);
  if (!handle) return future;
  LogInfo(L"OVDownloadURLData Request Url:%ls\n",
          LoggedUrl(record_.url).c_str());
  LogHttpHeaders(&request->GetHeaders().GetHeaders(), false);
  // The opener is copied into the delegate here, which is why one set after Execute has no effect
  // on this transfer.
  auto delegate =
      std::make_shared<OVDownloadURLDataDelegate>(future, targetPath_, SelfOf<OVDownloadURLData>(this), opener_);
  StartTransfer(future, handle, delegate);
  future->SetRangeUnsupported(delegate->IsRangeUnsupported());
  return future;
}

// The base class starts with descriptor -1, as no file exists until a response has been accepted.
OVDownloadURLDataDelegate::OVDownloadURLDataDelegate(std::shared_ptr<RequestFutureBase> future,
                                                     const std::wstring& targetPath,
                                                     std::weak_ptr<OVDownloadURLData> request,
                                                     UrlTempFileOpener opener)
    : FileWriteDelegateBase(std::move(future), -1, std::move(request), 0),
      targetPath_(targetPath),
      opener_(std::move(opener)) {}

OVDownloadURLDataDelegate::~OVDownloadURLDataDelegate() = default;

int64_t OVDownloadURLDataDelegate::GetContentLength() const {
  std::lock_guard<std::mutex> lock(infoLock_);
  return contentLength_;
}

std::string OVDownloadURLDataDelegate::GetFileName() const {
  std::lock_guard<std::mutex> lock(infoLock_);
  return fileName_;
}

std::wstring OVDownloadURLDataDelegate::GetTempFilePath() const {
  std::lock_guard<std::mutex> lock(infoLock_);
  return tempPath_;
}

int OVDownloadURLDataDelegate::GetFileHandle() const {
  std::lock_guard<std::mutex> lock(infoLock_);
  return openedFd_;
}

// Needs fileName_, which ReceiveResponse sets just before the call. infoLock_ is taken only in
// short blocks and never held while the opener runs, so an opener that calls the getters does not
// deadlock on this non-recursive mutex.
std::error_code OVDownloadURLDataDelegate::OpenTempFile() {
  std::wstring base;
  std::string name;
  {
    std::lock_guard<std::mutex> lock(infoLock_);
    name = fileName_;
  }
  if (opener_) {
    std::wstring temp;
    // Starts as the announced name, so an opener that leaves it alone keeps that name.
    std::string finalName = name;
    std::error_code error;
    const int fd = opener_(name, temp, finalName, error);
    {
      std::lock_guard<std::mutex> lock(infoLock_);
      fileName_ = finalName;
      tempPath_ = temp;
      openedFd_ = fd;
    }
    if (fd < 0) {
      LogError(L"文件\"%ls\"打开失败！ %ls\n", temp.c_str(), ErrorCodeToString(error).c_str());
      // An opener that returns a negative descriptor without setting an error still ends in a
      // failure, not in an empty error code that would read as success.
      return error ? error : MakeTxErrorCode(ND_ERR_DOWNLOAD_FILE_ACCESS);
    }
    fd_ = fd;
    return std::error_code();
  }
  // A folder: an existing one, or a path without a dot in its last element
  // (dots in the folders above, such as ~/.local, say nothing).
  size_t lastSeparator = targetPath_.find_last_of(L"\\/");
  // A path ending in a separator gives an empty last element and so counts as a folder.
  // "/data/out" does too, even if it does not exist, while "/data/out/a.png" is a file unless a
  // folder of that name exists.
  std::wstring lastElement =
      lastSeparator == std::wstring::npos ? targetPath_ : targetPath_.substr(lastSeparator + 1);
  std::error_code ignored;
  if (std::filesystem::is_directory(std::filesystem::path(WideToUtf8(targetPath_)), ignored) ||
      lastElement.find(L'.') == std::wstring::npos) {
    base = AppendBackslash(targetPath_) + Utf8ToWide(SafeDownloadFileName(name));
  } else {
    base = targetPath_;
    size_t cut = targetPath_.find_last_of(L"\\/");
    if (cut != std::wstring::npos) {
      // The caller's file name replaces the announced one, so GetFileName matches the path in use.
      name = WideToUtf8(targetPath_.substr(cut + 1));
    }
  }
  std::wstring temp = base + Utf8ToWide(kTempSuffix);
  std::string tempUtf8 = WideToUtf8(temp);
  // Pictures and previews fetched this way are the user's alone from their
  // first byte (0600).
  int fd = OpenPrivateFile(ToFsPath(temp), O_TRUNC | O_NOFOLLOW);
  // Read at once, before locking and string work can overwrite errno.
  int err = errno;
  {
    std::lock_guard<std::mutex> lock(infoLock_);
    fileName_ = name;
    tempPath_ = temp;
    openedFd_ = fd;
  }
  if (fd < 0) {
    LogError(L"文件\"%ls\"打开失败！ WinErr:%d\n", temp.c_str(), err);
    return MakeTxErrorCode(ND_ERR_DOWNLOAD_FILE_ACCESS);
  }
  // Set only on success: fd_ is what the base class works with, while openedFd_ is the copy
  // GetFileHandle reads under the lock.
  fd_ = fd;
  return std::error_code();
}

void OVDownloadURLDataDelegate::ReceiveResponse(const HttpRequestHandlePtr& handle,
                                                const std::shared_ptr<HttpResponse>& response) {
  if (!response) {
    HttpCodeRequestDelegateBase::ReceiveResponse(handle, response);
    return;
  }
  int32_t status = response->GetStatusCode();
  bool accepted = !HttpCodeRequestDelegateBase::StatusToError(status);
  // Runs once per delegate: a later response neither reopens the file nor changes the stored name
  // and length.
  if (!firstResponse_) {
    RestrictReceiveThreadAffinity();
    firstResponse_ = true;
    int64_t length = 0;
    std::string lengthText = response->GetHeader("Content-Length");
    auto parsed = std::from_chars(lengthText.data(), lengthText.data() + lengthText.size(), length);
    // A missing, non-numeric or overflowing header gives 0. Negative values must go too, because
    // the cast to uint64_t below would turn -1 into a huge total.
    if (parsed.ec != std::errc() || length < 0) {
      length = 0;
    }
    {
      std::lock_guard<std::mutex> lock(infoLock_);
      contentLength_ = length;
      std::string disposition = response->GetHeader("Content-Disposition");
      fileName_ = SafeDownloadFileName(FileNameFromContentDisposition(disposition));
    }
    totalSize_ = static_cast<uint64_t>(length);
    // A refused answer creates no file: its body is never data.
    if (accepted) {
      std::error_code error = OpenTempFile();
      if (error) {
        // Does not leave the method: the response address is still recorded and the base class
        // still sees the response.
        Abort(error);
      }
    }
  }
  if (future_) {
    future_->SetResponseUrl(response->GetUrl());
  }
  LogInfo(L"OVDownloadURLDataDelegate ReceiveResponse,url:\"%ls\", Status Code:%d\n",
          LoggedUrl(response->GetUrl()).c_str(), status);
  LogHttpHeaders(&response->GetHeaders().GetHeaders(), false);
  rangeUnsupported_ = IsFullDownloadRequired(&response->GetHeaders().GetHeaders());
  if (future_) {
    future_->SetRangeUnsupported(rangeUnsupported_);
  }
  HttpCodeRequestDelegateBase::ReceiveResponse(handle, response);
}

std::error_code OVDownloadURLDataDelegate::ErrorOfBody(const std::string& text) const {
  Json::Value root;
  // A body that does not parse as JSON is no error answer, so it yields success here; for JSON,
  // ParseJsonErrorBody decides. Only its result is used, code and message are dropped.
  if (!ParseJsonText(text, root)) {
    return std::error_code();
  }
  int32_t code = 0;
  std::string message;
  return ParseJsonErrorBody(code, message, root);
}

FileWriteDelegateBase::Start OVDownloadURLDataDelegate::ReadBodyStart(const char* data,
                                                                      size_t count) const {
  // Only an object can carry "errorCode"; before it the reader takes spaces,
  // a byte-order mark and comments.
  for (size_t i = 0; i < count; ++i) {
    const char c = data[i];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
      // The first non-blank byte decides: "  {" may be an error, while "[" or a PNG's first byte
      // is data. 0xef is the first byte of the UTF-8 byte-order mark.
      return c == '{' || c == '/' || c == '\xef' ? Start::kMayBeError : Start::kData;
    }
  }
  // Reached for an empty or all-blank start, which settles nothing yet.
  return Start::kUndecided;
}

}  // namespace eRestAPI
