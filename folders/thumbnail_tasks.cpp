/*
 * Runs thumbnail walks on a runner pool, with one task for the folder models and one for the
 * picture viewer. StartRequest stores the model, mode and list and then posts an event; Run takes
 * them up and calls the model's loop method. m_taskLock guards the stop flag and m_requestLock the
 * stored request, and no method here locks one while holding the other. The folder task owns its
 * model, while the viewer task holds its model weakly.
 */
#include "folders/thumbnail_tasks.h"

#include "core/task_runner.h"
#include "folders/folder_manager_base.h"
#include "net/error.h"

IPreviewThumbnailInfoRes::~IPreviewThumbnailInfoRes() = default;

namespace {

constexpr size_t kBackgroundPool = 16;

std::error_code StoppedOrSuccess(int32_t stopped) {
  return stopped == 1 ? std::error_code(ND_ERR_CANCELLED, std::generic_category()) : std::error_code();
}

// A copy of the caller's list when it asks for a page, else nothing.
bool TakePage(const FileBaseList* list, ReqThumbnail_Mode mode, FileBaseList& out) {
  // A page request with a null list falls back to a folder walk. An empty but non-null list stays
  // a page request with no records. When this returns false, out keeps its former content.
  if (mode != ReqThumbnail_Page || !list) return false;
  out = *list;
  return true;
}

}  // namespace

// ---- folder models ----

std::shared_ptr<CReqThumbnailInfoTask> CReqThumbnailInfoTask::Get() {
  // Kept until the process ends, with the model it served last.
  static auto* task = [] {
    std::shared_ptr<CReqThumbnailInfoTask> made(new CReqThumbnailInfoTask());
    // The pool is set before the static is initialised, so no caller can post an event to a task
    // without one.
    made->SetRunnerPool(GetTaskRunnerPoolTable().GetPool(kBackgroundPool));
    return new std::shared_ptr<CReqThumbnailInfoTask>(std::move(made));
  }();
  return *task;
}

CReqThumbnailInfoTask::CReqThumbnailInfoTask() = default;
CReqThumbnailInfoTask::~CReqThumbnailInfoTask() = default;

std::error_code CReqThumbnailInfoTask::StartRequest(std::shared_ptr<IFolderManager> owner, const FileBaseList* list,
                                                    ReqThumbnail_Mode mode) {
  {
    // Old events are cleared before the new one is posted; clearing afterwards would drop the new
    // request too.
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    m_stopped = 0;
    ClearPendingEvents();
  }
  std::shared_ptr<IFolderManager> previous;
  {
    std::lock_guard<std::mutex> lock(m_requestLock);
    previous = std::move(m_owner);
    m_owner = std::move(owner);
    // On a folder request the previous page list stays in m_requestList, but Run does not use it
    // because the mode is stored with it under the same lock.
    m_requestMode = TakePage(list, mode, m_requestList) ? ReqThumbnail_Page : ReqThumbnail_Folder;
  }
  // The model the task held may go here, outside the lock.
  previous.reset();
  PostEvent(kEventRequest, 0);
  return {};
}

void CReqThumbnailInfoTask::Stop() {
  {
    // The flag is set before the event is posted, so a walk already running reports the stop when
    // it ends.
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    m_stopped = 1;
  }
  PostEvent(kEventStop, 0);
}

std::shared_ptr<IFolderManager> CReqThumbnailInfoTask::GetOwner() {
  std::lock_guard<std::mutex> lock(m_requestLock);
  return m_owner;
}

std::error_code CReqThumbnailInfoTask::Run(std::uint64_t events) {
  const uint32_t low = LowEvents(events);
  if (low & kEventRequest) {
    // The walk works on copies, so a new request can be stored meanwhile;
    // the copy of the owner keeps the model alive for the walk.
    std::shared_ptr<IFolderManager> owner;
    int32_t mode = ReqThumbnail_Folder;
    FileBaseList list;
    {
      std::lock_guard<std::mutex> lock(m_requestLock);
      owner = m_owner;
      mode = m_requestMode;
      list = m_requestList;
    }
    if (owner) {
      if (mode == ReqThumbnail_Folder)
        owner->LoopReqThumbnailInfo();
      else
        owner->LoopReqThumbnailInfoByPage(&list);
    }
  } else if (low & kEventStop) {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    m_stopped = 1;
  }
  // The flag is read after the walk: a Stop during it gives ND_ERR_CANCELLED, while a StartRequest
  // after that Stop sets the flag back to 0 and gives success.
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  const std::error_code result = StoppedOrSuccess(m_stopped);
  SetResult(result);
  return result;
}

// ---- the picture viewer ----

std::shared_ptr<CPreviewThumbnailInfoTask> CPreviewThumbnailInfoTask::Get() {
  static auto* task = [] {
    std::shared_ptr<CPreviewThumbnailInfoTask> made(new CPreviewThumbnailInfoTask());
    made->SetRunnerPool(GetTaskRunnerPoolTable().GetPool(kBackgroundPool));
    return new std::shared_ptr<CPreviewThumbnailInfoTask>(std::move(made));
  }();
  return *task;
}

CPreviewThumbnailInfoTask::CPreviewThumbnailInfoTask() = default;
CPreviewThumbnailInfoTask::~CPreviewThumbnailInfoTask() = default;

std::error_code CPreviewThumbnailInfoTask::StartRequest(std::weak_ptr<IPreviewThumbnailInfoRes> model,
                                                        const FileBaseList* list, ReqThumbnail_Mode mode) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    m_stopped = 0;
    ClearPendingEvents();
  }
  {
    std::lock_guard<std::mutex> lock(m_requestLock);
    m_previewManager = std::move(model);
    // A fresh request replaces one that has not run yet, so two calls before Run lead to one walk,
    // with the later list.
    auto request = std::make_unique<ThumbnailInfoRequest>();
    request->mode = TakePage(list, mode, request->list) ? ReqThumbnail_Page : ReqThumbnail_Folder;
    m_request = std::move(request);
  }
  PostEvent(kEventRequest, 0);
  return {};
}

void CPreviewThumbnailInfoTask::Stop() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    m_stopped = 1;
  }
  PostEvent(kEventStop, 0);
}

std::error_code CPreviewThumbnailInfoTask::Run(std::uint64_t events) {
  const uint32_t low = LowEvents(events);
  if (low & kEventRequest) {
    // The model is called with the request lock held: a new preview
    // request waits until this walk has finished.
    std::lock_guard<std::mutex> lock(m_requestLock);
    // A loop method must not call StartRequest on this task from the same thread, since
    // m_requestLock is not recursive. If the model is already gone, the walk is skipped.
    if (std::shared_ptr<IPreviewThumbnailInfoRes> model = m_previewManager.lock()) {
      if (m_request) {
        if (m_request->mode != ReqThumbnail_Folder)
          model->LoopPreviewThumbnailInfoByPage(&m_request->list);
        else
          model->LoopPreviewThumbnailInfo();
      }
    }
    // The request is used up even when no model was left, which frees its list; a further request
    // event without a new StartRequest finds nothing to walk.
    m_request.reset();
  } else if (low & kEventStop) {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    m_stopped = 1;
  }
  // Taken only after the request lock has gone out of scope, which keeps the two locks from
  // nesting.
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  const std::error_code result = StoppedOrSuccess(m_stopped);
  SetResult(result);
  return result;
}
