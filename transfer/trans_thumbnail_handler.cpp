#include "transfer/trans_thumbnail_handler.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "core/pathutil.h"
#include "core/picture_save.h"
#include "core/regular_file.h"
#include "core/strutil.h"
#include "core/timeutil.h"
#include "net/error.h"
#include "platform/image_codec.h"
#include "transfer/trans_url_download.h"

namespace {

bool IsShrunkKind(int32_t kind) { return kind == 1 || kind == 2 || kind == 8; }

// Whether the file starts like a picture the codec knows, with a sane size.
bool LooksLikePicture(const std::wstring& path) {
  std::vector<char> head;
  int w = 0, h = 0;
  return ReadRegularFile(path, O_RDONLY | O_NOFOLLOW, 64 * 1024, head) && !head.empty() &&
         plat::ReadImageSize(head.data(), head.size(), w, h) && w > 0 && h > 0;
}

}  // namespace

CTransThumbnailTaskHandler::CTransThumbnailTaskHandler(std::shared_ptr<TransTaskContext> context,
                                                       std::shared_ptr<void> requestItem, int32_t requestKind)
    : CTransWorkerHandler(std::move(context)), m_requestKind(requestKind), m_requestItem(std::move(requestItem)) {}

std::shared_ptr<TransSchedulableTask> CTransThumbnailTaskHandler::CreateTask() {
  return CreateWorker<TransURLDownloadTask>();
}

void CTransThumbnailTaskHandler::DropDownload(const std::error_code& error) {
  const std::wstring path = m_context->GetLocalPath();
  std::error_code ignored;
  if (!path.empty()) std::filesystem::remove(ToFsPath(path), ignored);
  m_context->SetLocalPath(L"");
  if (error) {
    m_error = error;
    m_context->SetErrorCode(error.value());
  }
  m_context->SetState(TRANS_STATUS_FAILED);
}

void CTransThumbnailTaskHandler::OnTaskExecuted(const std::shared_ptr<TransTaskScheduler>& scheduler,
                                                const std::shared_ptr<TransSchedulableTask>& task) {
  if (!scheduler || !task) return;
  uint32_t delayMs = 0;
  bool retry = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_context || !m_worker || m_worker != task) return;
    m_error = task->GetRunError();
    const bool full = m_context->IsFullDownload();
    if (full && m_requestKind != 16) {
      // Without range support the answer is not the picture that was asked for.
      DropDownload({});
      return;
    }
    if (m_error.value() == 50003 || (full && m_requestKind == 16)) {
      m_context->SetState(TRANS_STATUS_COMPLETE);
    } else {
      retry = CheckTaskRetry({m_context, task->GetRunError(), task}, delayMs);
    }
    m_worker.reset();
    if (retry) {
      SetRetrying();
    } else if (m_error) {
      m_context->SetState(TRANS_STATUS_FAILED);
    } else if (IsShrunkKind(m_requestKind)) {
      ShrinkPicture();
    }
  }
  // The wait is outside the lock, so that Pause and Delete can end it.
  if (retry && delayMs != 0) WaitRetryDelay(task, delayMs);
}

void CTransThumbnailTaskHandler::ShrinkPicture() {
  const std::wstring local = m_context->GetLocalPath();
  std::wstring timeText;
  uint64_t size = 0;
  if (!GetFileSizeAndTime(local, timeText, size)) {
    DropDownload(MakeTxErrorCode(10006));
    return;
  }
  if (size <= static_cast<uint64_t>(kThumbnailKeepSize)) {
    // Kept as downloaded, but only when it is a picture at all.
    if (!LooksLikePicture(local)) DropDownload(MakeTxErrorCode(10006));
    return;
  }
  // Written beside the download, in the cache's private folder: never under
  // a name others can guess in the shared temporary folder. The download's
  // own path is the task's alone, so no two tasks share the output.
  const std::wstring output = local + L".small";
  const int box = m_requestKind == 8 ? 0 : kThumbnailBox;
  std::error_code ignored;
  std::filesystem::remove(ToFsPath(output), ignored);
  CPictrueSaveManager::ResizePicture(local, output, box, box, false);
  uint64_t outputSize = 0;
  // A folder that held the name is no picture either.
  if (!IsRegularFileAt(output) || !GetFileSizeAndTime(output, timeText, outputSize) || outputSize == 0) {
    // Not a picture the codec can read: nothing of it stays in the cache.
    std::filesystem::remove(ToFsPath(output), ignored);
    DropDownload(MakeTxErrorCode(10006));
    return;
  }
  if (std::rename(ToFsPath(output).c_str(), ToFsPath(local).c_str()) != 0) {
    const int err = errno;
    std::filesystem::remove(ToFsPath(output), ignored);
    m_error = std::error_code(Win32ErrorToErrorValue(ErrnoToWin32Error(err), 10000), GetFssyncErrCategory());
  }
}

std::error_code CTransThumbnailTaskHandler::Resume() {
  if (!m_context) return std::error_code(-1, std::generic_category());
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  const int32_t state = m_context->GetState();
  if (state == TRANS_STATUS_PAUSED || state == TRANS_STATUS_FAILED) {
    m_error.clear();
    m_context->SetState(TRANS_STATUS_WAITING);
    m_context->SetRetryCount(0);
    m_context->SetErrorCode(0);
  }
  return {};
}

std::error_code CTransThumbnailTaskHandler::SetRetrying() {
  if (!m_context) return std::error_code(-1, std::generic_category());
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  const int32_t state = m_context->GetState();
  // A run that just ended (state 5, or 16 after its network wait) must reach
  // the retry state too, or the scheduler would never take it again.
  if (state == TRANS_STATUS_PAUSED || state == TRANS_STATUS_FAILED || state == TRANS_STATUS_RESERVED_RUNNING ||
      state == TRANS_STATUS_QUERYING || state == TRANS_STATUS_TRANSFERRING || state == TRANS_STATUS_CHECK_NETWORK) {
    m_error.clear();
    m_context->SetState(TRANS_STATUS_RETRYING);
    m_context->SetErrorCode(0);
  }
  return {};
}

std::error_code CTransThumbnailTaskHandler::Pause() {
  std::shared_ptr<TransSchedulableTask> worker;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_worker || !m_context) return {};
    worker.swap(m_worker);
  }
  worker->Stop();
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_flag = false;
  m_context->SetState(TRANS_STATUS_PAUSED);
  m_error.clear();
  m_context->SetErrorCode(0);
  return {};
}

std::error_code CTransThumbnailTaskHandler::Delete() {
  std::shared_ptr<TransSchedulableTask> worker;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_worker || !m_context) return {};
    worker = m_worker;
    if (m_context->GetState() != TRANS_STATUS_COMPLETE) m_context->SetState(TRANS_STATUS_REMOVED);
  }
  worker->Cancel();
  return {};
}

// ---- document preview ----

CPreviewDocmentDownloadHandler::CPreviewDocmentDownloadHandler(std::shared_ptr<TransTaskContext> context)
    : CTransFileDownloadHandler(std::move(context)) {}

void CPreviewDocmentDownloadHandler::OnTaskExecuted(const std::shared_ptr<TransTaskScheduler>&,
                                                    const std::shared_ptr<TransSchedulableTask>& task) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (!task || !m_worker || m_worker != task) return;
  m_worker.reset();
  if (!m_context) return;
  const int32_t state = m_context->GetState();
  if (state != TRANS_STATUS_WAITING && state != TRANS_STATUS_REMOVED) m_error = task->GetRunError();
}

std::error_code CPreviewDocmentDownloadHandler::Delete() {
  std::shared_ptr<TransSchedulableTask> worker;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_worker || !m_context) return {};
    worker = m_worker;
    if (m_context->GetState() != TRANS_STATUS_COMPLETE) m_context->SetState(TRANS_STATUS_REMOVED);
  }
  worker->Cancel();
  return {};
}
