#pragma once
// Handlers of the picture downloads of the thumbnail and preview managers:
// transient download contexts (never stored), no reports to the task
// manager or the transfer list. The manager owns its scheduler, builds the
// handlers, hands out their workers and reads the outcome from the handler's
// error and the context's local path.

#include <cstdint>
#include <memory>
#include <system_error>

#include "transfer/trans_file_download.h"
#include "transfer/trans_worker_base.h"

// Request kinds whose download is shrunk after it arrived: 1 and 2 into a
// 90 x 90 box, 8 at its own size. Kind 16 may come without range support.
constexpr int32_t kThumbnailBox = 90;
constexpr int32_t kThumbnailKeepSize = 10240;  // bytes; smaller files stay as downloaded

class CTransThumbnailTaskHandler : public CTransWorkerHandler {
 public:
  // requestItem: the manager's own request record, kept for the handler's life.
  CTransThumbnailTaskHandler(std::shared_ptr<TransTaskContext> context, std::shared_ptr<void> requestItem,
                             int32_t requestKind);

  // Retry decision, shrink, final state; the downloaded file stays in the
  // cache only when it is a whole picture of the asked size.
  void OnTaskExecuted(const std::shared_ptr<TransTaskScheduler>& scheduler,
                      const std::shared_ptr<TransSchedulableTask>& task) override;
  // A URL download worker, made on the scheduler thread that will run it.
  std::shared_ptr<TransSchedulableTask> CreateTask() override;
  std::error_code Resume() override;
  std::error_code SetRetrying() override;
  std::error_code Pause() override;
  std::error_code Delete() override;
  // A failed or paused task waits again; a new one stays waiting.
  std::error_code Restart() { return Resume(); }

  int32_t GetRequestKind() const { return m_requestKind; }
  std::shared_ptr<void> GetRequestItem() const { return m_requestItem; }

 private:
  // The shrink of kinds 1, 2 and 8; under the handler's lock.
  void ShrinkPicture();
  void DropDownload(const std::error_code& error);

  const int32_t m_requestKind;
  const std::shared_ptr<void> m_requestItem;
};

// The document preview's download: a file download run that never retries
// and only keeps the run's error for its manager.
class CPreviewDocmentDownloadHandler : public CTransFileDownloadHandler {
 public:
  explicit CPreviewDocmentDownloadHandler(std::shared_ptr<TransTaskContext> context);

  void OnTaskExecuted(const std::shared_ptr<TransTaskScheduler>& scheduler,
                      const std::shared_ptr<TransSchedulableTask>& task) override;
  std::error_code Resume() override { return {}; }
  std::error_code SetRetrying() override { return {}; }
  std::error_code Pause() override { return {}; }
  // State 3 and the running worker cancelled; nothing without a worker.
  std::error_code Delete() override;
};
