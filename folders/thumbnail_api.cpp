/*
 * Holds the single function pointer through which GetThumbnailManager reaches the managers, so
 * callers depend only on the interface. The listener callbacks are empty by default, so a listener
 * overrides just the results it needs.
 */
#include "folders/thumbnail_api.h"

_thumbnailContentext::_thumbnailContentext() = default;
_thumbnailContentext::~_thumbnailContentext() = default;
THUMBNAIL_DOWNLOADINFO::THUMBNAIL_DOWNLOADINFO() = default;
THUMBNAIL_DOWNLOADINFO::~THUMBNAIL_DOWNLOADINFO() = default;
PREVIEWFAIL_INFO::PREVIEWFAIL_INFO() = default;
PREVIEWFAIL_INFO::~PREVIEWFAIL_INFO() = default;

CThumbnailManagerListener::~CThumbnailManagerListener() = default;
void CThumbnailManagerListener::GetDownloadInfoDidFinished(THUMBNAIL_DOWNLOADINFO*) {}
void CThumbnailManagerListener::ThumbnailDownloadFailed(PREVIEWFAIL_INFO*) {}

IThumbnailManager::~IThumbnailManager() = default;

namespace {
// Constant-initialised, so a source registered while static objects are
// built is never overwritten.
std::atomic<ThumbnailManagerSource> g_thumbnailSource{nullptr};
}  // namespace

void SetThumbnailManagerSource(ThumbnailManagerSource source) { g_thumbnailSource.store(source); }

// Loads the pointer once, so the null test and the call use the same source even if another thread
// changes it.
IThumbnailManager* GetThumbnailManager(int32_t mode) {
  ThumbnailManagerSource source = g_thumbnailSource.load();
  return source ? source(mode) : nullptr;
}
