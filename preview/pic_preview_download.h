#pragma once
// The picture-preview download manager: full-size pictures (request kind 16,
// the record's download address) into <temporary folder>/LumoraTemp/0_ID,
// one worker that takes the whole queue each pass and a transfer scheduler of
// its own. Runs from sign-in to sign-out.

#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "api/corp_file.h"
#include "core/export.h"
#include "core/listener.h"
#include "folders/file_system_manager.h"
#include "folders/thumbnail_api.h"
#include "preview/thumbnail_manager.h"
#include "transfer/trans_scheduler.h"

// The answer of a file-information request made for a requester.
struct UMRESPAR_GETFILEINFO {
  void* requester = nullptr;
  std::error_code error;
  std::unique_ptr<NDRESPAR_GETFILEINFO> result;  // taken over by the receiver
};

class LUMORA_API CPicPreviewDownloadManagerListener {
 public:
  virtual ~CPicPreviewDownloadManagerListener();
  // A full-size picture: its local path, empty when there is none.
  virtual void PicPreviewDownloadInfoFinished(THUMBNAIL_DOWNLOADINFO* info) = 0;
};

class LUMORA_API CPicPreviewDownloadManager : public CFileSystemManagerListener, public TransSchedulableTaskSource {
 public:
  static CPicPreviewDownloadManager& Get();

  std::error_code Start(std::error_code& error);
  void StopWorker();
  void Shutdown();
  bool IsStarted();

  void AddListener(CPicPreviewDownloadManagerListener* listener) { m_listeners.AddListener(listener); }
  void RemoveListener(CPicPreviewDownloadManagerListener* listener) { m_listeners.RemoveListener(listener); }

  void GetFileInfoDidFinished(UMRESPAR_GETFILEINFO* record) override;
  // Queues a request; an id already queued is dropped.
  void AddPreviewRequest(const FILE_INFO& info, int32_t kind, std::shared_ptr<_thumbnailContentext> context,
                         int32_t jpg);
  // Queued and neither finished nor cancelled.
  bool IsRequestQueued(const std::string& fileId);
  // Forgets the file's request and its running download (which still ends
  // and is reported); false for an empty id or while nothing is requested.
  bool CancelRequest(const std::string& fileId);
  void ClearRequests();
  void ResetWakeEvent();
  // Kind 16 only: "0_ID/0_" + id + extension (".jpg" with jpg set).
  static bool GetLocalPreviewPath(const FILE_INFO& record, int32_t kind, std::string& path, bool jpg);

  std::shared_ptr<TransSchedulableTask> GetNextTask(const std::shared_ptr<TransTaskScheduler>& scheduler,
                                                    std::shared_ptr<TransTaskExecuteObserver>& observer) override;
  void OnTaskStart(const std::shared_ptr<TransTaskExecuteObserver>&,
                   const std::shared_ptr<TransSchedulableTask>&) override {}
  void OnTaskEnd(const std::shared_ptr<TransTaskExecuteObserver>& observer,
                 const std::shared_ptr<TransSchedulableTask>& task) override;
  void OnTaskRefused(const std::shared_ptr<TransTaskExecuteObserver>& observer,
                     const std::shared_ptr<TransSchedulableTask>& task) override;

 private:
  CPicPreviewDownloadManager();
  void WorkerLoop();
  void DispatchRequest(const ThumbnailRequest& request);
  void Report(const std::string& path, const std::shared_ptr<_thumbnailContentext>& context);
  void ForgetRequested(const std::string& fileId);
  void CancelAllHandlers();

  CListenerHelper<CPicPreviewDownloadManagerListener> m_listeners;
  std::mutex m_startLock;
  std::mutex m_requestLock;
  std::map<std::string, ThumbnailRequest> m_requests;
  std::list<std::string> m_order;
  std::list<std::string> m_requested;
  std::mutex m_listLock;
  std::shared_ptr<CTransScheduler> m_scheduler;  // under m_listLock
  std::list<std::shared_ptr<CTransThumbnailTaskHandler>> m_handlers;
  std::mutex m_runningLock;
  std::map<std::string, std::shared_ptr<CTransThumbnailTaskHandler>> m_running;
  std::mutex m_pendingLock;
  std::set<std::string> m_pending;
  int32_t m_retryLimit = 0;
  std::thread m_worker;
  std::mutex m_wakeLock;
  std::condition_variable m_wakeEvent;
  bool m_wakeSignalled = false;
  std::atomic<bool> m_stop{false};
};
