#pragma once
// What the folder models need of the thumbnail managers, which live in the
// preview layer above: the records that travel with a request and come back
// with its result, the listener of the results, and the manager interface
// the preview layer implements and registers here.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include "core/export.h"
#include "net/file_model.h"

// Travels with a thumbnail request and comes back with its result.
struct LUMORA_API _thumbnailContentext {
  _thumbnailContentext();
  virtual ~_thumbnailContentext();

  int32_t mediaType = 0;
  std::string fileId;
  int32_t previewFlag = 0;  // non-zero: a preview picture of the picture viewer
  int32_t managerMode = 0;  // set by the manager that took the request
};

// The result of one finished download; valid only during the call.
struct LUMORA_API THUMBNAIL_DOWNLOADINFO {
  THUMBNAIL_DOWNLOADINFO();
  virtual ~THUMBNAIL_DOWNLOADINFO();

  std::string localPath;  // the picture on disk; empty when nothing was saved
  std::shared_ptr<_thumbnailContentext> context;
};

// The report of one failed download; valid only during the call.
struct LUMORA_API PREVIEWFAIL_INFO {
  PREVIEWFAIL_INFO();
  virtual ~PREVIEWFAIL_INFO();

  int32_t kind = 0;       // the state below, kept for the folder models
  std::string fileId;     // the context's file id
  int32_t state = 0;      // 2 from the thumbnail managers
  int32_t index = 0;      // the reporting manager's mode
  std::shared_ptr<_thumbnailContentext> context;
  std::error_code error;
};

enum ReqThumbnail_Mode : int32_t {
  ReqThumbnail_Folder = 0,  // the whole current folder
  ReqThumbnail_Page = 1,    // the records of a given list
};

// Size classes of the thumbnail files.
constexpr int32_t kThumbnailSizeSmall = 2;
constexpr int32_t kThumbnailSizeLarge = 8;

// The three managers: folder-list thumbnails, the picture viewer's strip
// and its large pictures.
enum ThumbnailManagerMode : int32_t {
  ThumbnailMode_List = 1,
  ThumbnailMode_Strip = 2,
  ThumbnailMode_Large = 3,
};

// Results of every download of a manager, whoever asked for it, on the
// manager's threads.
class LUMORA_API CThumbnailManagerListener {
 public:
  virtual ~CThumbnailManagerListener();
  virtual void GetDownloadInfoDidFinished(THUMBNAIL_DOWNLOADINFO* info);
  virtual void ThumbnailDownloadFailed(PREVIEWFAIL_INFO* info);
};

class LUMORA_API IThumbnailManager {
 public:
  virtual ~IThumbnailManager();
  virtual void AddListener(CThumbnailManagerListener* listener) = 0;
  virtual void RemoveListener(CThumbnailManagerListener* listener) = 0;
  // Queues a download keyed by the item's id; an id already queued is ignored.
  virtual void AddThumbnailRequest(const FILEBASE_INFO* item, int32_t sizeClass,
                                   std::shared_ptr<_thumbnailContentext> context, int32_t flag) = 0;
  // Whether the item's thumbnail of the size class (or its fallback) is on
  // disk; the path is set when it is.
  virtual bool GetLocalThumbnailPath(const FILEBASE_INFO* item, int32_t sizeClass, std::string& path,
                                     int32_t extensionFlag) = 0;
  // A negative index changes nothing.
  virtual void SetRequestCursor(int32_t index) = 0;
  virtual void ResetRequestQueue(int32_t unused) = 0;
  virtual void ClearPendingRequests() = 0;
  virtual void CancelThumbnailTasks(int32_t kind) = 0;
  virtual void WakeWorker() = 0;
};

// The manager of a mode, made on the first call; null while the preview
// layer has registered no source.
using ThumbnailManagerSource = IThumbnailManager* (*)(int32_t mode);
LUMORA_API void SetThumbnailManagerSource(ThumbnailManagerSource source);
LUMORA_API IThumbnailManager* GetThumbnailManager(int32_t mode);
