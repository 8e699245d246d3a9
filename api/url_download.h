#pragma once
// Download of the resource behind any URL into a temporary file ending in
// ".ovdl", named after the server's Content-Disposition (in a target folder)
// or after a given target file path, created private (0600) unless an
// opener of the caller's creates it.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "api/download.h"
#include "core/export.h"
#include "net/request_base.h"
#include "net/request_records.h"

constexpr int32_t kOpGetUrlData = 17;

struct LUMORA_API NDREQPAR_GETURLDATA : NDREQPAR_BASE {
  NDREQPAR_GETURLDATA();
  ~NDREQPAR_GETURLDATA() override;

  std::string range;  // sent as "range" when not empty (never filled)
};

// Only the result type of the future; never filled.
struct LUMORA_API NDRESPAR_GETURLDATA : NDRESPAR_BASE {
  NDRESPAR_GETURLDATA();
  ~NDRESPAR_GETURLDATA() override;
};

// "+" to a space, "%xy" to one byte; a "%" without two characters after it
// is kept as it is.
LUMORA_API std::string UrlDecode(const std::string& text);
// The file name announced by a Content-Disposition value, decoded ("test.data"
// without "filename=").
LUMORA_API std::string FileNameFromContentDisposition(const std::string& value);
// Reduces an announced name to one safe file name: no separators, no control
// characters, not "." or ".."; "test.data" when nothing is left.
LUMORA_API std::string SafeDownloadFileName(const std::string& name);
// Restricts the calling thread to the active processors but 0, 1 and the last
// one, when there are more than two.
LUMORA_API void RestrictReceiveThreadAffinity();

namespace eRestAPI {

using UrlDataFuture = RequestFuture<NDRESPAR_GETURLDATA>;

// Creates the temporary file of an accepted answer in place of the request's
// own naming: gets the reduced announced name, fills the temporary path and
// the file's name, and returns the descriptor the body goes to (-1 with the
// error on failure). The caller keeps the descriptor.
using UrlTempFileOpener = std::function<int(const std::string& announcedName, std::wstring& tempPath,
                                            std::string& fileName, std::error_code& error)>;

LUMORA_API std::shared_ptr<HttpRequest> BuildOVDownloadURLDataRequest(
    const NDREQPAR_GETURLDATA& record);

class OVDownloadURLDataDelegate;

class LUMORA_API OVDownloadURLData : public TransferRequestBase {
 public:
  // target: a folder (an existing one, or no "." in its last element) or
  // the full path of the file.
  OVDownloadURLData(const std::string& url, const std::wstring& targetPath);
  ~OVDownloadURLData() override;

  std::shared_ptr<UrlDataFuture> Execute();
  NDREQPAR_GETURLDATA& Record() { return record_; }
  // Set before Execute.
  void SetTempFileOpener(UrlTempFileOpener opener) { opener_ = std::move(opener); }

  int64_t GetContentLength() const;
  std::string GetFileName() const;
  std::wstring GetTempFilePath() const;
  // The temporary file's descriptor (-1 when none); the caller closes it.
  int GetFileHandle() const;

 private:
  NDREQPAR_GETURLDATA record_;
  std::wstring targetPath_;
  UrlTempFileOpener opener_;
};

class LUMORA_API OVDownloadURLDataDelegate : public FileWriteDelegateBase {
 public:
  OVDownloadURLDataDelegate(std::shared_ptr<RequestFutureBase> future,
                            const std::wstring& targetPath,
                            std::weak_ptr<OVDownloadURLData> request, UrlTempFileOpener opener = {});
  ~OVDownloadURLDataDelegate() override;

  void ReceiveResponse(const HttpRequestHandlePtr& handle,
                       const std::shared_ptr<HttpResponse>& response) override;

  int64_t GetContentLength() const;
  std::string GetFileName() const;
  std::wstring GetTempFilePath() const;
  int GetFileHandle() const;

  // Picks the temporary path and creates the file.
  std::error_code OpenTempFile();

 protected:
  std::error_code ErrorOfBody(const std::string& text) const override;
  Start ReadBodyStart(const char* data, size_t count) const override;
  const char* LogName() const override { return "OVDownloadURLDataDelegate"; }

 private:
  mutable std::mutex infoLock_;  // guards what the task reads from other threads
  int64_t contentLength_ = 0;
  bool firstResponse_ = false;
  std::string fileName_;
  std::wstring targetPath_;
  std::wstring tempPath_;
  int openedFd_ = -1;
  UrlTempFileOpener opener_;
};

}  // namespace eRestAPI
