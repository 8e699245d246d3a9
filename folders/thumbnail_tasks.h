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

// What both tasks share: event 1 runs the request, event 2 stops the task,
// and a run ends with error 60000 while the task is stopped.
class LUMORA_API CThumbnailInfoTaskBase : public CReactorTask {
 public:
  static constexpr uint32_t kEventRequest = 0x1;
  static constexpr uint32_t kEventStop = 0x2;

  // Marks the task stopped and posts the stop event; the next request takes
  // events again.
  void Stop() override;
  std::error_code GetLastResult() { return GetResult(); }

 protected:
  // A new request: not stopped, and a stop posted earlier no longer blocks
  // events.
  void ResetForRequest();
  // The end of a run: notes a stop event and stores the run's result.
  std::error_code FinishRun(uint32_t events);

  int32_t m_stopped = 0;  // under the task lock
};

class LUMORA_API CReqThumbnailInfoTask : public CThumbnailInfoTaskBase {
 public:
  static std::shared_ptr<CReqThumbnailInfoTask> Get();
  ~CReqThumbnailInfoTask() override;

  // Takes the latest request (a list with page mode, the whole folder
  // otherwise) and posts it; always success.
  std::error_code StartRequest(std::shared_ptr<IFolderManager> owner, const FileBaseList* list,
                               ReqThumbnail_Mode mode);
  std::shared_ptr<IFolderManager> GetOwner();

 protected:
  std::error_code Run(std::uint64_t events) override;

 private:
  CReqThumbnailInfoTask();

  std::shared_ptr<IFolderManager> m_owner;
  std::mutex m_requestLock;
  int32_t m_requestMode = ReqThumbnail_Folder;
  FileBaseList m_requestList;
};

class LUMORA_API CPreviewThumbnailInfoTask : public CThumbnailInfoTaskBase {
 public:
  static std::shared_ptr<CPreviewThumbnailInfoTask> Get();
  ~CPreviewThumbnailInfoTask() override;

  // The model is held weakly: a model gone before its walk runs is not called.
  std::error_code StartRequest(std::weak_ptr<IPreviewThumbnailInfoRes> model, const FileBaseList* list,
                               ReqThumbnail_Mode mode);

 protected:
  std::error_code Run(std::uint64_t events) override;

 private:
  CPreviewThumbnailInfoTask();

  std::weak_ptr<IPreviewThumbnailInfoRes> m_previewManager;
  std::unique_ptr<ThumbnailInfoRequest> m_request;
  std::mutex m_requestLock;
};
