#pragma once
// The two process-wide thumbnail-info tasks. A folder model or the picture
// viewer's model hands its request to its task, which calls back into the
// model on the background runner to build the display items; building an
// item of a picture queues its thumbnail download. A new request replaces
// the one a task holds, so only the latest request is served.

#include <cstdint>
#include <memory>
#include <mutex>

#include "core/export.h"
#include "core/reactor_task.h"
#include "folders/file_item.h"
#include "folders/thumbnail_api.h"

class IFolderManager;

// The picture viewer's model, as its task calls it.
class LUMORA_API IPreviewThumbnailInfoRes {
 public:
  virtual ~IPreviewThumbnailInfoRes();
  virtual std::shared_ptr<PictureItemVector> LoopPreviewThumbnailInfo() = 0;
  virtual std::shared_ptr<PictureItemVector> LoopPreviewThumbnailInfoByPage(const FileBaseList* list) = 0;
};

struct LUMORA_API ThumbnailInfoRequest {
  int32_t mode = ReqThumbnail_Folder;
  FileBaseList list;  // the caller's records, shared
};

class LUMORA_API CReqThumbnailInfoTask : public CReactorTask {
 public:
  static constexpr uint32_t kEventRequest = 0x1;
  static constexpr uint32_t kEventStop = 0x2;

  static std::shared_ptr<CReqThumbnailInfoTask> Get();
  ~CReqThumbnailInfoTask() override;

  // Takes the latest request (a list with page mode, the whole folder
  // otherwise) and posts it; always success.
  std::error_code StartRequest(std::shared_ptr<IFolderManager> owner, const FileBaseList* list,
                               ReqThumbnail_Mode mode);
  // Marks the task stopped and posts the stop event; the next StartRequest
  // takes events again.
  void Stop() override;
  std::shared_ptr<IFolderManager> GetOwner();
  std::error_code GetLastResult() { return GetResult(); }

 protected:
  std::error_code Run(std::uint64_t events) override;

 private:
  CReqThumbnailInfoTask();

  int32_t m_stopped = 0;
  std::shared_ptr<IFolderManager> m_owner;
  std::mutex m_requestLock;
  int32_t m_requestMode = ReqThumbnail_Folder;
  FileBaseList m_requestList;
};

class LUMORA_API CPreviewThumbnailInfoTask : public CReactorTask {
 public:
  static constexpr uint32_t kEventRequest = 0x1;
  static constexpr uint32_t kEventStop = 0x2;

  static std::shared_ptr<CPreviewThumbnailInfoTask> Get();
  ~CPreviewThumbnailInfoTask() override;

  // The model is held weakly: a model gone before its walk runs is not called.
  std::error_code StartRequest(std::weak_ptr<IPreviewThumbnailInfoRes> model, const FileBaseList* list,
                               ReqThumbnail_Mode mode);
  void Stop() override;
  std::error_code GetLastResult() { return GetResult(); }

 protected:
  std::error_code Run(std::uint64_t events) override;

 private:
  CPreviewThumbnailInfoTask();

  int32_t m_stopped = 0;
  std::weak_ptr<IPreviewThumbnailInfoRes> m_previewManager;
  std::unique_ptr<ThumbnailInfoRequest> m_request;
  std::mutex m_requestLock;
};
