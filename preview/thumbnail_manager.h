#pragma once
// The thumbnail managers: three instances (folder list, viewer strip, viewer
// large picture), each with a worker thread that chooses among the queued
// requests and a transfer scheduler of its own that downloads them into the
// picture cache under <temporary folder>/LumoraTemp (or the private folder
// that stands in for it, OpenLumoraTempFolder). Results reach the listeners
// on the worker or a scheduler thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/export.h"
#include "core/listener.h"
#include "folders/thumbnail_api.h"
#include "transfer/trans_scheduler.h"

class CTransThumbnailTaskHandler;
class CTransTaskHandler;

// What a manager keeps of one queued request.
struct ThumbnailRequest {
  std::shared_ptr<FILE_INFO> info;
  int32_t kind = 0;
  int32_t jpg = 0;
  std::shared_ptr<_thumbnailContentext> context;
};

// An id or extension from the service that may become part of a cache file
// name: not empty, at most 128 bytes, no separator, "..", control or
// reserved character.
LUMORA_API bool IsSafeCacheNamePart(const std::string& text);
// Whether an extension may end a cache file name: "." followed by a safe
// part of at most 15 bytes, or a lone ".".
LUMORA_API bool IsSafeCacheExtension(const std::string& extension);
// The extension of a record name from its last "." (".jpg"), or empty when
// there is none or it is not safe.
LUMORA_API std::string CacheExtensionOf(const std::string& name);
// <picture cache>/<n>_ID/<n>_<id><extension>, the cache being
// OpenLumoraTempFolder's; empty for an unsafe id or extension, without a
// private cache folder, or (with create) when the class folder cannot be
// made a private folder of ours. The class folder is created when create is set.
LUMORA_API std::string CacheFilePath(int32_t sizeClass, const std::string& id, const std::string& extension,
                                     bool create);

class LUMORA_API CThumbnailManager : public IThumbnailManager, public TransSchedulableTaskSource {
 public:
  // The test view of a queued request.
  struct Request {
    std::string fileId;
    int32_t sizeClass = 0;
    std::shared_ptr<_thumbnailContentext> context;
  };

  // The folder-list manager (mode 1), made on the first call.
  static CThumbnailManager& Get();
  // The manager of a mode: 1 folder list, 2 viewer strip, 3 large pictures.
  static CThumbnailManager& ForMode(int32_t mode);
  // The position the large-picture selection takes at step j around center
  // c of a list of n with window w; -1 for none.
  static int GetNeighbourIndex(int c, int j, int w, int n);

  // Makes the mode's scheduler, the wake event and the worker; a manager
  // that already runs in that mode is left alone.
  std::error_code Start(std::error_code& error, int32_t window, int32_t mode);
  void StopWorker();
  void Shutdown();
  bool IsStarted();

  void AddListener(CThumbnailManagerListener* listener) override;
  void RemoveListener(CThumbnailManagerListener* listener) override;
  void AddThumbnailRequest(const FILEBASE_INFO* item, int32_t kind, std::shared_ptr<_thumbnailContentext> context,
                           int32_t jpg) override;
  bool GetLocalThumbnailPath(const FILEBASE_INFO* item, int32_t kind, std::string& path, int32_t jpg) override;
  void SetRequestCursor(int32_t index) override;
  void ResetRequestQueue(int32_t unused) override;
  void ClearPendingRequests() override;
  void CancelThumbnailTasks(int32_t kind) override;
  void WakeWorker() override;
  void ResetWakeEvent();
  void SetCurrentPictureIndex(int32_t index);
  void ClearRequestQueue();
  // Mode 3 only: forgets the file's request and cancels its download.
  void CancelFileRequest(const std::string& fileId);

  std::shared_ptr<TransSchedulableTask> GetNextTask(const std::shared_ptr<TransTaskScheduler>& scheduler,
                                                    std::shared_ptr<TransTaskExecuteObserver>& observer) override;
  void OnTaskStart(const std::shared_ptr<TransTaskExecuteObserver>&,
                   const std::shared_ptr<TransSchedulableTask>&) override {}
  void OnTaskEnd(const std::shared_ptr<TransTaskExecuteObserver>& observer,
                 const std::shared_ptr<TransSchedulableTask>& task) override;
  // A worker the scheduler had no room for: its task waits again.
  void OnTaskRefused(const std::shared_ptr<TransTaskExecuteObserver>& observer,
                     const std::shared_ptr<TransSchedulableTask>& task) override;

  // The cache file of an item's kind (it may not exist); ".jpg" by default.
  std::string ThumbnailFilePath(const std::string& fileId, int32_t kind, const std::string& extension = ".jpg") const;

  // Tests: hand a result to every listener on the calling thread.
  void FireFinished(THUMBNAIL_DOWNLOADINFO* info);
  void FireFailed(PREVIEWFAIL_INFO* info);
  std::vector<Request> GetRequests();
  // The latest calls by name ("SetRequestCursor 3", "WakeWorker", ...).
  std::vector<std::string> GetCalls();
  int32_t GetRequestCursor() { return m_cursor.load(); }
  int32_t GetFreeSlots();
  int32_t GetConfiguredSlots() { return m_configuredSlots.load(); }
  int32_t GetPreviewBudget();
  std::size_t GetRunningCount();
  std::size_t GetListenerCount() { return m_listeners.GetListenerCount(); }
  // Tests: the queue and the calls emptied (nothing else).
  void Reset();

 private:
  struct Lane {
    std::shared_ptr<CTransScheduler> scheduler;
    std::mutex listLock;
    std::list<std::shared_ptr<CTransThumbnailTaskHandler>> handlers;
    std::mutex runningLock;
    std::map<std::string, std::shared_ptr<CTransThumbnailTaskHandler>> running;
  };

  explicit CThumbnailManager(int32_t mode);
  void Note(const std::string& call);
  void WorkerMain();
  bool WaitForWake();
  void ListPass();
  void PreviewPass();
  void DispatchRequest(const ThumbnailRequest& request);
  std::error_code ProcessRequest(const ThumbnailRequest& request, const std::string& key, bool& taskMade);
  std::error_code CreateThumbnailTask(const ThumbnailRequest& request, const std::string& key, bool& taskMade);
  std::error_code StartThumbnailTask(const std::string& key);
  void NotifyDownloadFinished(const std::string& path, const std::shared_ptr<_thumbnailContentext>& context);
  void NotifyDownloadFailed(PREVIEWFAIL_INFO* info);
  void ReleaseSlot();
  std::shared_ptr<CTransScheduler> CreateScheduler();
  void StopScheduler(Lane& lane);
  static void RemoveHandler(Lane& lane, const std::shared_ptr<CTransThumbnailTaskHandler>& handler);
  static std::string KeyOf(int32_t kind, const std::string& id);
  bool IsRunningOrPending(const std::string& key);

  std::atomic<int32_t> m_mode;
  std::atomic<int32_t> m_window{0};
  std::atomic<int32_t> m_configuredSlots{1};
  std::atomic<int32_t> m_cursor{-1};
  std::atomic<int32_t> m_currentIndex{-1};
  std::atomic<int32_t> m_currentKind{0};
  std::atomic<int32_t> m_retryLimit{0};
  std::atomic<bool> m_stop{false};
  bool m_codecCounted = false;  // under m_startLock

  CListenerHelper<CThumbnailManagerListener> m_listeners;
  std::mutex m_startLock;  // Start, StopWorker, Shutdown
  std::mutex m_requestLock;
  std::map<std::string, ThumbnailRequest> m_requests;
  std::list<std::string> m_order;
  std::mutex m_slotLock;
  int32_t m_freeSlots = -1;
  std::mutex m_budgetLock;
  int32_t m_budgetLimit = -1;
  int32_t m_budget = -1;
  std::mutex m_dispatchedLock;
  std::set<std::string> m_dispatched;
  std::mutex m_pendingLock;
  std::set<std::string> m_pending;
  Lane m_laneA;  // kinds other than 8
  Lane m_laneB;  // kind 8
  std::thread m_worker;
  std::mutex m_wakeLock;
  std::condition_variable m_wakeEvent;
  bool m_wakeSignalled = false;
  bool m_wakeExists = false;
  std::mutex m_callLock;
  std::deque<std::string> m_calls;
};
