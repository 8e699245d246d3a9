/*
 * Fetches a file in two steps: a signed GET asks for a download address, and a GET on that address
 * streams the bytes into an open descriptor. FileWriteDelegateBase holds back the beginning of a
 * body, because an error document can arrive in place of data, and releases it once it outgrows a
 * block, proves to be data or ends without being an error. OVDownloadFileDataDelegate adds
 * resuming and the restart when the whole file comes instead of a range. A local failure is noted
 * in abortError_ and becomes the future's result when the transfer ends.
 */
#include "api/download.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "api/op_support.h"
#include "core/env.h"
#include "core/log.h"
#include "core/log_mask.h"
#include "core/strutil.h"
#include "core/xmlconfig.h"
#include "net/curl_client.h"
#include "net/error.h"
#include "net/response_parse.h"
#include "net/session.h"
#include "net/sign.h"
#include "net/trans_stat.h"

namespace {

// A larger configured buffer would only cost memory.
constexpr int32_t kMaxDownloadBufferSize = 64 * 1024 * 1024;
// Error bodies are read for their code only.
constexpr size_t kMaxErrorBody = 256 * 1024;


// Takes errno as a value, so the caller must pass it straight after the failed call, before
// another call can change it.
std::error_code FileError(int errnum) {
  return MakeTxErrorCode(ErrnoToErrorValue(errnum, ND_ERR_GENERAL));
}

}  // namespace

// dt is 1 for a file outside a co-share and 2 when a co-share id is given. It is derived from the
// parameter and not from the member, so it does not depend on the order in which members are set.
NDREQPAR_GETFILEDOWNLOADURL::NDREQPAR_GETFILEDOWNLOADURL(const std::string& corpIdValue,
                                                         const std::string& coshareIdValue,
                                                         const std::string& fileIdValue,
                                                         int32_t flagValue)
    : NDREQPAR_SIGNED(kOpGetFileDownloadUrl),
      fileId(fileIdValue),
      flag(flagValue),
      corpId(corpIdValue),
      dt(coshareIdValue.empty() ? 1 : 2),
      coshareId(coshareIdValue) {}
NDREQPAR_GETFILEDOWNLOADURL::~NDREQPAR_GETFILEDOWNLOADURL() = default;

NDRESPAR_GETFILEDOWNLOADURL::NDRESPAR_GETFILEDOWNLOADURL() : NDRESPAR_BASE(kOpGetFileDownloadUrl) {}
NDRESPAR_GETFILEDOWNLOADURL::~NDRESPAR_GETFILEDOWNLOADURL() = default;

NDREQPAR_GETFILEDATA::NDREQPAR_GETFILEDATA() : NDREQPAR_SIGNED(kOpGetFileData) {}
NDREQPAR_GETFILEDATA::~NDREQPAR_GETFILEDATA() = default;

NDRESPAR_GETFILEDATA::NDRESPAR_GETFILEDATA() : NDRESPAR_BASE(kOpGetFileData) {}
NDRESPAR_GETFILEDATA::~NDRESPAR_GETFILEDATA() = default;

// Reads errorCode and errorMsg from a JSON body. A body that is not an object, or whose errorCode
// is missing, empty or not a string, counts as no error and sets code to 0. The object test comes
// first because jsoncpp allows lookup by name only on objects and null. message is overwritten
// only by a non-empty text, so a caller's default survives.
std::error_code ParseJsonErrorBody(int32_t& code, std::string& message, const Json::Value& root) {
  if (!root.isObject()) {
    code = 0;
    return std::error_code();
  }
  const Json::Value& errorCode = root["errorCode"];
  std::string name = errorCode.isString() ? errorCode.asString() : std::string();
  if (!name.empty()) {
    code = ServerErrorNameToValue(name);
    const Json::Value& msg = root["errorMsg"];
    if (msg.isString() && !msg.asString().empty()) {
      message = msg.asString();
    }
  } else {
    code = 0;
  }
  return code == 0 ? std::error_code() : MakeServerErrorCode(code);
}

// Has three endings: ShapeError for a malformed answer, the service's own code when it reports an
// error, and success with the address filled in. The address is read only without an error, so an
// error answer that lacks it is not mistaken for a malformed one.
std::error_code ParseOVGetDownloadAddrResponse(NDRESPAR_GETFILEDOWNLOADURL& record,
                                               const Json::Value& root) {
  if (!ParseJsonResponseError(record, root)) {
    return apiops::ShapeError();
  }
  if (record.errorValue == 0) {
    bool ok = true;
    JsonObjectReader reader(root, ok);
    record.fileDownloadUrl = reader.Text("fileDownloadUrl");
    if (!ok) {
      return apiops::ShapeError();
    }
  }
  return record.errorValue == 0 ? std::error_code() : MakeServerErrorCode(record.errorValue);
}

int32_t GetDownloadBufferSize() {
  int value = 0;
  GetXmlConfigInt(value, L"buffer_size", L"transfercfg.xml");
  // Zero and negative settings fall back to the default, and large ones are cut: 100000000 becomes
  // 67108864, which is 64 MiB. The result is therefore usable as a buffer size without another
  // test.
  if (value <= 0) {
    return kDefaultDownloadBufferSize;
  }
  return std::min<int32_t>(value, kMaxDownloadBufferSize);
}

namespace eRestAPI {

bool ParseContentRangeStart(const std::string& value, uint64_t& start) {
  static const char kPrefix[] = "bytes ";
  if (value.compare(0, sizeof(kPrefix) - 1, kPrefix) != 0) {
    return false;
  }
  const char* begin = value.data() + sizeof(kPrefix) - 1;
  const char* end = value.data() + value.size();
  auto result = std::from_chars(begin, end, start);
  return result.ec == std::errc() && result.ptr != begin && result.ptr < end && *result.ptr == '-';
}

// The record must be signed already, since url, session key, signature and date are all taken from
// it.
std::shared_ptr<HttpRequest> BuildOVGetDownloadAddrRequest(const NDREQPAR_GETFILEDOWNLOADURL& record) {
  std::string url = record.url + "?fileId=" + UrlEncode(record.fileId) +
                    "&dt=" + std::to_string(record.dt) + "&corpId=" + UrlEncode(record.corpId) +
                    "&flag=" + std::to_string(record.flag) +
                    "&coshareId=" + UrlEncode(record.coshareId);
  AppendClientQuery(url);
  auto request = std::make_shared<HttpRequest>(HttpRequest::GET, 0, 0, HttpRequest::kDefaultBufferSize);
  request->SetUrl(url);
  AddSessionHeaders(request->GetHeaders(), record.sessionKey, record.Signature, record.Date);
  return request;
}

std::shared_ptr<HttpRequest> BuildOVDownloadFileDataRequest(const NDREQPAR_GETFILEDATA& record,
                                                            uint64_t totalSize) {
  // The client query is added to a local copy, so record.url stays the text that was signed.
  std::string url = record.url;
  AppendClientQuery(url);
  auto request = std::make_shared<HttpRequest>(
      HttpRequest::GET, IsAboveMinTransferSize(true, totalSize) ? 1 : 0,
      record.transferFlag ? 1 : 0, record.dataLength);
  request->SetUrl(url);
  AddSessionHeaders(request->GetHeaders(), record.sessionKey, record.Signature, record.Date);
  // Without a Range value the header is left out entirely, which asks for the whole file.
  if (!record.Range.empty()) {
    request->SetHeader("Range", record.Range);
  }
  return request;
}

// ---- download address ----

OVGetDownloadAddr::OVGetDownloadAddr(const std::string& corpId, const std::string& coshareId,
                                     const std::string& fileId, int32_t flag)
    : record_(corpId, coshareId, fileId, flag) {}
OVGetDownloadAddr::~OVGetDownloadAddr() = default;

// Signing precedes building because the request takes its url and headers from the signed record.
// With an invalid session the returned future is already complete.
std::shared_ptr<GetDownloadAddrFuture> OVGetDownloadAddr::Execute() {
  SignRecord(record_, GetApiHost(), kPath, "GET");
  auto future = std::make_shared<GetDownloadAddrFuture>();
  if (CompleteIfSessionInvalid(future)) {
    return future;
  }
  auto request = BuildOVGetDownloadAddrRequest(record_);
  LogHttpHeaders(&request->GetHeaders().GetHeaders(), false);
  Send(future, request, [&future] { return std::make_shared<OVGetDownloadAddrDelegate>(future); },
       "OVGetDownloadAddr", LOG_LEVEL_INFO);
  return future;
}

// The record is handed to the future before serverDate is set, so it is complete only once this
// method has returned.
std::error_code OVGetDownloadAddrDelegate::ParseResponse() {
  std::error_code error;
  auto record = std::make_shared<NDRESPAR_GETFILEDOWNLOADURL>();
  Json::Value root;
  if (!ParseJsonText(JsonBody(), root)) {
    error = apiops::ShapeError();
  } else {
    error = ParseOVGetDownloadAddrResponse(*record, root);
    if (!error) {
      if (record->errorValue != 0) {
        error = MakeServerErrorCode(record->errorValue);
      } else {
        FutureAs<NDRESPAR_GETFILEDOWNLOADURL>()->SetResult(record);
      }
    }
  }
  // The data request signs with the service's own clock.
  if (response_) {
    const auto& headers = response_->GetHeaders().GetHeaders();
    auto it = headers.find("Date");
    if (it != headers.end()) {
      record->serverDate = it->second;
    }
    LogHttpHeaders(&headers, false);
  }
  LogResponse("OVGetDownloadAddrDelegate", LOG_LEVEL_INFO);
  return error;
}

// ---- the shared receiving side ----

FileWriteDelegateBase::FileWriteDelegateBase(std::shared_ptr<RequestFutureBase> future, int fd,
                                             std::weak_ptr<TransferRequestBase> request,
                                             uint64_t position, std::vector<char> buffer)
    : TransferDelegateBase(std::move(future), Direction::kReceive, std::move(request),
                           static_cast<int64_t>(position)),
      fd_(fd),
      buffer_(std::move(buffer)),
      bufferSize_(GetDownloadBufferSize()),
      blockSize_(bufferSize_) {}

// Called for each chunk but normally allocates once, since a buffer that has reached bufferSize_
// returns at once. A large enough buffer passed to the constructor is used as it is.
void FileWriteDelegateBase::PrepareBuffer() {
  if (buffer_.size() >= static_cast<size_t>(bufferSize_)) {
    return;
  }
  // What is left of a file shorter than a block is all the buffer it needs:
  // a block for every small file stays behind in the workers' heaps.
  const uint64_t at = GetReceivedPosition();
  // For a 10000 byte file at position 0 and a block of 1048576, the buffer becomes 10000 bytes. An
  // unknown total of 0 fails the first test and leads to a full block.
  if (totalSize_ > at && totalSize_ - at < static_cast<uint64_t>(bufferSize_)) {
    bufferSize_ = static_cast<int32_t>(totalSize_ - at);
  }
  buffer_.resize(static_cast<size_t>(bufferSize_));
}

FileWriteDelegateBase::~FileWriteDelegateBase() = default;

// Keeps the first error, so a later failure that merely follows from it does not hide the cause.
// It only notes the error; DidFinishLoading or DidFail completes the future.
void FileWriteDelegateBase::Abort(const std::error_code& error) {
  if (!abortError_) {
    abortError_ = error;
  }
}

// write may accept fewer bytes than asked. If it takes 6 of 10, the observer is given those 6 and
// the loop goes on with the other 4, so the observer sees just what reached the file, in file
// order. A signal that interrupts the call leads to a retry. After another error the part already
// written stays in the file.
bool FileWriteDelegateBase::WriteBlock(const char* data, size_t n) {
  while (n > 0) {
    ssize_t written = ::write(fd_, data, n);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      Abort(FileError(errno));
      return false;
    }
    if (writeObserver_) {
      writeObserver_->OnFileBytesWritten(data, static_cast<size_t>(written));
    }
    data += written;
    n -= static_cast<size_t>(written);
  }
  return true;
}

bool FileWriteDelegateBase::Flush() {
  if (bufferedCount_ <= 0) {
    return true;
  }
  size_t n = static_cast<size_t>(bufferedCount_);
  // Cleared before writing, so a block that failed is not written a second time by a later Flush.
  bufferedCount_ = 0;
  return WriteBlock(buffer_.data(), n);
}

// The default does not look at the bytes and settles the question at the first chunk: the body may
// be an error and stays held. A subclass that can recognise data from its first bytes can return
// kData to end the holding early.
FileWriteDelegateBase::Start FileWriteDelegateBase::ReadBodyStart(const char*, size_t) const {
  return Start::kMayBeError;
}

// zeroAt_ is npos until a zero byte is found, and then the minimum is the buffered count. With 100
// bytes held and a zero at index 30, the text is the first 30 bytes.
std::string FileWriteDelegateBase::HeldText() const {
  const size_t end = std::min(zeroAt_, static_cast<size_t>(bufferedCount_));
  return std::string(buffer_.data(), end);
}

// Ends the holding and lets the subclass prepare the file. It must run before held bytes are
// written, because OnBodyIsData may truncate the file. False means that the preparation failed.
bool FileWriteDelegateBase::ReleaseBody() {
  holding_ = false;
  return OnBodyIsData();
}

// Adds a chunk to the held beginning of the body and tells the caller what to do. kPassOn leaves
// the chunk unread in the entity; the other two results mean that it is already in the buffer and
// must not be read again.
FileWriteDelegateBase::Hold FileWriteDelegateBase::HoldChunk(
    const std::shared_ptr<HttpEntityContent>& entity, size_t n) {
  // With a block of 1000 and 900 bytes received, a chunk of 100 is still held and one of 200 ends
  // the holding.
  if (bodyReceived_ + n > static_cast<uint64_t>(blockSize_)) {
    // Longer than one block: no error answer, whatever its first bytes.
    return Hold::kPassOn;
  }
  const size_t at = static_cast<size_t>(bufferedCount_);
  if (at + n > buffer_.size()) {
    // A file's own small buffer grows only for a body longer than the file.
    buffer_.resize(at + n);
    bufferSize_ = static_cast<int32_t>(buffer_.size());
  }
  entity->Read(buffer_.data() + at, n);
  bufferedCount_ += static_cast<int64_t>(n);
  const size_t held = static_cast<size_t>(bufferedCount_);
  // Only the text before the first zero byte counts, so the verdict may
  // come long before the body's end.
  if (zeroAt_ == std::string::npos) {
    // The search resumes where the last one ended, so each byte is examined once however small the
    // chunks are.
    const void* zero = std::memchr(buffer_.data() + scannedForZero_, 0, held - scannedForZero_);
    scannedForZero_ = held;
    if (zero != nullptr) {
      zeroAt_ = static_cast<size_t>(static_cast<const char*>(zero) - buffer_.data());
      // Text before the first zero cannot change any more, so this check happens once. If it is an
      // error, the body stays held and is judged at its end.
      if (!ErrorOfBody(HeldText())) {
        return Hold::kKeptData;
      }
    }
  }
  // The subclass sees only the bytes it has not seen yet. An answer other than kData or
  // kMayBeError leaves the question open, and the next chunk continues from startRead_.
  if (!startDecided_) {
    const Start start = ReadBodyStart(buffer_.data() + startRead_, held - startRead_);
    startRead_ = held;
    if (start == Start::kData) {
      return Hold::kKeptData;
    }
    startDecided_ = start == Start::kMayBeError;
  }
  return Hold::kStillHeld;
}

// Keeps small chunks together and preserves their order. With bufferSize_ 100 and 60 bytes
// buffered, a chunk of 30 is added; a chunk of 40 would fill the buffer, so the 60 are written and
// the 40 kept; a chunk of 150 is written directly after the 60.
bool FileWriteDelegateBase::BufferChunk(const std::shared_ptr<HttpEntityContent>& entity, size_t n) {
  const int64_t count = static_cast<int64_t>(n);
  if (bufferedCount_ + count < bufferSize_) {
    entity->Read(buffer_.data() + bufferedCount_, n);
    bufferedCount_ += count;
    return true;
  }
  if (!Flush()) {
    return false;
  }
  if (count <= bufferSize_) {
    entity->Read(buffer_.data(), n);
    bufferedCount_ = count;
    return true;
  }
  // Larger than the whole buffer: straight to the file.
  const char* data = entity->GetData();
  std::vector<char> copy;
  // The entity may not offer its bytes as one block of memory; then they are read into a temporary
  // copy, since WriteBlock needs a pointer.
  if (data == nullptr) {
    copy.resize(n);
    entity->Read(copy.data(), n);
    data = copy.data();
  }
  return WriteBlock(data, n);
}

// Returns n when the chunk was taken and 0 when it was not, which happens without an entity or
// after a local failure. While an answer is still in doubt its bytes are counted as received but
// not written.
int64_t FileWriteDelegateBase::DidReceiveEntityContent(
    const HttpRequestHandlePtr& handle, const std::shared_ptr<HttpEntityContent>& entity) {
  if (!entity || abortError_) {
    return 0;
  }
  int64_t n = entity->GetAvailableLength();
  if (error_) {
    // A refused answer: its body is read for the error, never stored as data.
    std::vector<char> chunk(static_cast<size_t>(std::max<int64_t>(n, 0)));
    size_t got = chunk.empty() ? 0 : entity->Read(chunk.data(), chunk.size());
    // Collects at most 262144 bytes: with 262000 stored, 144 more are kept. n is still returned in
    // full, so the rest of the body is read and dropped without failing the transfer.
    size_t room = body_.size() < kMaxErrorBody ? kMaxErrorBody - body_.size() : 0;
    body_.append(chunk.data(), std::min(got, room));
    return n;
  }
  if (fd_ < 0) {
    Abort(MakeTxErrorCode(ND_ERR_DOWNLOAD_FILE_ACCESS));
    return 0;
  }
  if (n > 0) {
    PrepareBuffer();
    const size_t count = static_cast<size_t>(n);
    bool kept = false;
    if (holding_) {
      const Hold hold = HoldChunk(entity, count);
      kept = hold != Hold::kPassOn;
      // With kKeptData the chunk is in the buffer already and BufferChunk is skipped. With kPassOn
      // it follows now, after the held bytes, which keeps the order.
      if (hold != Hold::kStillHeld && !ReleaseBody()) {
        return 0;
      }
    }
    if (!kept && !BufferChunk(entity, count)) {
      return 0;
    }
    // Increased only now because HoldChunk adds n itself; counting earlier would count this chunk
    // twice against the block limit.
    bodyReceived_ += static_cast<uint64_t>(n);
  }
  uint64_t position = n > 0 ? static_cast<uint64_t>(Advance(handle, n)) : GetReceivedPosition();
  // A complete file is written at once; a body still held is judged at its end.
  if (!holding_ && bufferedCount_ > 0 && totalSize_ > 0 && position == totalSize_) {
    if (!Flush()) {
      return 0;
    }
  }
  // Progress is reported after the flush, so for a released body the report of the last byte comes
  // when the file is already written.
  if (n > 0) {
    ReportProgress(static_cast<int64_t>(position), n);
  }
  return n;
}

void FileWriteDelegateBase::DidFinishLoading(const HttpRequestHandlePtr& handle,
                                             const HttpResult& result) {
  if (!error_ && !abortError_) {
    if (holding_ && bufferedCount_ > 0) {
      // The whole body is here and no longer than a block.
      std::string text = HeldText();
      // A body that brings the file to its expected size is the file, even if its text looks like
      // an error document; without this test an XML file with such content could not be
      // downloaded.
      bodyError_ = HeldBodyIsTheRest() ? std::error_code() : ErrorOfBody(text);
      if (bodyError_) {
        errorBody_ = std::move(text);
        // Discards the held bytes, so the Flush below does not put the error text into the file.
        bufferedCount_ = 0;
      } else {
        ReleaseBody();
      }
    }
    // An empty body changes nothing in the file.
    holding_ = false;
    if (!abortError_) {
      Flush();
    }
  }
  // Tested after the flush, since ReleaseBody and Flush can set abortError_ themselves. The base
  // class is left out here so that a download whose file could not be written is not finished as a
  // success.
  if (abortError_) {
    if (future_) {
      future_->SetRetOp(std::make_shared<RetOpBase>(result.status));
    }
    Finish(abortError_);
    EndStatistics();
  } else {
    TransferDelegateBase::DidFinishLoading(handle, result);
  }
}

// The data is in the file already, so nothing is left to parse; the method passes on the verdict
// that DidFinishLoading reached about the held body.
std::error_code FileWriteDelegateBase::ParseResponse() {
  if (bodyError_) {
    LogInfo(L"%hs Response body:%ls\n", LogName(), LoggedBody(errorBody_, LOG_LEVEL_INFO).c_str());
  }
  return bodyError_;
}

// A noted local error takes precedence over the transfer failure, because it is the more precise
// cause. A cancelled handle goes to the base class even if an error was noted.
void FileWriteDelegateBase::DidFail(const HttpRequestHandlePtr& handle, const HttpResult& failure) {
  if (abortError_ && !(handle && handle->IsCancelled())) {
    if (future_) {
      future_->SetRetOp(std::make_shared<RetOpBase>(failure.status));
    }
    Finish(abortError_);
    EndStatistics();
  } else {
    TransferDelegateBase::DidFail(handle, failure);
  }
}

// ---- file data ----

OVDownloadFileData::OVDownloadFileData(int fd, const std::string& url, const std::string&,
                                       uint64_t totalSize, std::string givenDate,
                                       uint64_t startOffset, bool transferFlag,
                                       int32_t dataLength)
    : fd_(fd), totalSize_(totalSize), startOffset_(startOffset), givenDate_(std::move(givenDate)) {
  record_.url = url;
  record_.transferFlag = transferFlag;
  record_.dataLength = dataLength;
  // An offset of 4096 gives "bytes=4096-", that is, everything from byte 4096 on. At offset 0 no
  // Range is set.
  if (startOffset_ > 0) {
    record_.Range = "bytes=" + std::to_string(startOffset_) + "-";
  }
}

OVDownloadFileData::~OVDownloadFileData() = default;

std::shared_ptr<FileDataFuture> OVDownloadFileData::Execute() {
  std::shared_ptr<Session> session = GetSession();
  record_.sessionKey = session ? session->GetSessionKey() : std::string();
  // The same date goes into the signature and the request, so it is fixed once here. A given date
  // takes precedence over the local clock, which may differ from the service's.
  record_.Date = givenDate_.empty() ? FormatHttpDate() : givenDate_;
  record_.Signature = SignSessionRequest(session, "GET", record_.url, record_.Date);
  auto future = std::make_shared<FileDataFuture>();
  if (CompleteIfSessionInvalid(future)) {
    return future;
  }
  auto request = BuildOVDownloadFileDataRequest(record_, totalSize_);
  HttpRequestHandlePtr handle = CreateHandleOrComplete(future, request);
  if (!handle) return future;
  LogInfo(L"OVDownloadFileData Request Url:%ls,Data length:%d\n",
          LoggedUrl(request->GetUrl()).c_str(), record_.dataLength);
  LogHttpHeaders(&request->GetHeaders().GetHeaders(), false);
  auto delegate = std::make_shared<OVDownloadFileDataDelegate>(
      future, totalSize_, fd_, SelfOf<OVDownloadFileData>(this), startOffset_);
  // Must precede StartTransfer, or the first written bytes could miss the observer.
  delegate->SetWriteObserver(writeObserver_);
  StartTransfer(future, handle, delegate);
  future->SetRangeUnsupported(delegate->IsRangeUnsupported());
  return future;
}

OVDownloadFileDataDelegate::OVDownloadFileDataDelegate(std::shared_ptr<RequestFutureBase> future,
                                                       uint64_t totalSize, int fd,
                                                       std::weak_ptr<OVDownloadFileData> request,
                                                       uint64_t startOffset,
                                                       std::vector<char> buffer)
    : FileWriteDelegateBase(std::move(future), fd, std::move(request), 0, std::move(buffer)),
      startOffset_(startOffset) {
  totalSize_ = totalSize;
  // A seek by 0 only asks where the descriptor stands. If 4096 bytes are already in the file and
  // it stands at their end, counting starts at 4096 and can be compared with the size of the whole
  // file. A failed seek counts as 0.
  off_t position = fd >= 0 ? ::lseek(fd, 0, SEEK_CUR) : -1;
  SetReceivedPosition(position > 0 ? static_cast<uint64_t>(position) : 0);
}

OVDownloadFileDataDelegate::~OVDownloadFileDataDelegate() = default;

// Decides from status and headers whether the coming bytes fit the file. The base class runs first
// and may set error_, in which case the body is only collected as an error text.
void OVDownloadFileDataDelegate::ReceiveResponse(const HttpRequestHandlePtr& handle,
                                                 const std::shared_ptr<HttpResponse>& response) {
  if (!response) {
    HttpCodeRequestDelegateBase::ReceiveResponse(handle, response);
    return;
  }
  if (future_) {
    future_->SetResponseUrl(response->GetUrl());
  }
  int32_t status = response->GetStatusCode();
  LogInfo(L"OVDownloadFileDataDelegate ReceiveResponse,url:\"%ls\", Status Code:%d\n",
          LoggedUrl(response->GetUrl()).c_str(), status);
  LogHttpHeaders(&response->GetHeaders().GetHeaders(), false);
  rangeUnsupported_ = IsFullDownloadRequired(&response->GetHeaders().GetHeaders());
  HttpCodeRequestDelegateBase::ReceiveResponse(handle, response);
  if (error_ || abortError_) {
    return;
  }
  if (fd_ < 0) {
    Abort(MakeTxErrorCode(ND_ERR_DOWNLOAD_FILE_ACCESS));
    return;
  }
  if (status == 206) {
    // Only the asked-for rest of the file may be appended.
    uint64_t start = 0;
    // At offset 4096, "bytes 4096-8191/8192" is accepted, while "bytes 0-8191/8192" or an
    // unreadable header aborts; appending such a body would corrupt the file.
    if (!ParseContentRangeStart(response->GetHeader("Content-Range"), start) ||
        start != startOffset_) {
      LogError(L"OVDownloadFileDataDelegate Content-Range \"%ls\" does not start at %llu\n",
               Utf8ToWide(response->GetHeader("Content-Range")).c_str(),
               static_cast<unsigned long long>(startOffset_));
      Abort(MakeTxErrorCode(ND_ERR_BAD_RESUME));
    }
  } else if (status == 200 && startOffset_ > 0) {
    // The whole file came back: it starts again from its first byte, once
    // the body is known to be the file.
    SetReceivedPosition(0);
    // Only noted here; the file keeps its old bytes until OnBodyIsData runs, so an error document
    // sent with status 200 does not cost what was already downloaded.
    restartPending_ = true;
    rangeUnsupported_ = true;
  }
  if (future_) {
    future_->SetRangeUnsupported(rangeUnsupported_);
  }
}

bool OVDownloadFileDataDelegate::OnBodyIsData() {
  if (!restartPending_) {
    return true;
  }
  restartPending_ = false;
  // Both calls are needed: ftruncate does not move the offset, and a write at the old offset of,
  // say, 4096 would leave a gap of zeros before it. The observer hears of the restart before it is
  // given bytes of the new body.
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
    Abort(FileError(errno));
    return false;
  }
  if (writeObserver_) {
    writeObserver_->OnFileRestarted();
  }
  return true;
}

// For a file of 5000 bytes resumed at 4096, a held body of 904 bytes makes this true. With an
// unknown size of 0 it stays false and the text has to decide.
bool OVDownloadFileDataDelegate::HeldBodyIsTheRest() const {
  // The received position counts from the file's start (from 0 again when
  // the whole file came in place of a range).
  return totalSize_ > 0 && GetReceivedPosition() == totalSize_;
}

void OVDownloadFileDataDelegate::DidStop(const HttpRequestHandlePtr& handle,
                                         const HttpResult& result) {
  // A stopped download keeps every byte received so far that is known to be
  // data; a body still held comes again with the next request.
  if (!error_ && !abortError_ && !IsHoldingBody()) {
    Flush();
  }
  // Comes after the flush, so the bytes are in the file before the base class handles the stop.
  FileWriteDelegateBase::DidStop(handle, result);
}

// The cheap text search spares most bodies the XML parser. Text that contains "<error" but does
// not parse, such as a document cut off in the middle, counts as data; otherwise ParseXmlErrorBody
// decides. The value and message it extracts are dropped, as only the code is needed here.
std::error_code OVDownloadFileDataDelegate::ErrorOfBody(const std::string& text) const {
  // An element named "error" must be at the top of the document; nothing
  // else parses into one.
  if (text.find("<error") == std::string::npos) {
    return std::error_code();
  }
  pugi::xml_document doc;
  if (!ParseXmlText(text, doc)) {
    return std::error_code();
  }
  int32_t value = 0;
  std::string message;
  return ParseXmlErrorBody(doc, value, message);
}

}  // namespace eRestAPI
