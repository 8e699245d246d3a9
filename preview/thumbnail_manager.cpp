/*
 * Downloads thumbnails and large pictures into a private cache folder and reports the results to
 * listeners. Callers queue requests by file id; a worker thread picks some of them, from a moving
 * cursor or around the current picture, as far as free slots allow. A picked request is answered
 * from the cache or becomes a handler in a lane, whose scheduler fetches it through GetNextTask
 * and hands it back through OnTaskEnd. Lane B carries large pictures, lane A the other kinds.
 * StopWorker belongs before Shutdown, so that no pass fills a lane that is being emptied.
 */
#include "preview/thumbnail_manager.h"

#include <algorithm>
#include <filesystem>

#include "account/sign_in_engine.h"
#include "core/env.h"
#include "core/log.h"
#include "core/log_mask.h"
#include "core/pathutil.h"
#include "core/private_file.h"
#include "core/regular_file.h"
#include "core/strutil.h"
#include "core/xmlconfig.h"
#include "folders/file_system_manager.h"
#include "net/error.h"
#include "platform/image_codec.h"
#include "transfer/trans_task_context.h"
#include "transfer/trans_thumbnail_handler.h"
#include "transfer/trans_worker_base.h"

namespace {

constexpr std::size_t kCallsKept = 64;
// Kinds are not cache size classes: kind 8 is stored under class 4, or 3 when just the smaller
// large address exists. KeyOf and CreateThumbnailTask do the translation.
constexpr int kKindSmall = 1, kKindMedium = 2, kKindLarge = 8;

IThumbnailManager* ManagerOfMode(int32_t mode) {
  // Unlike ForMode, which falls back to the list manager, an unknown mode gives null here, so a
  // caller can tell that no such manager exists.
  if (mode < ThumbnailMode_List || mode > ThumbnailMode_Large) return nullptr;
  return &CThumbnailManager::ForMode(mode);
}

// The folder models find the managers here; the sign-in facade starts and
// stops them through the hooks.
void StartListThumbnailManager() {
  std::error_code error;
  CThumbnailManager::Get().Start(error, 0, ThumbnailMode_List);
}

void StopEveryThumbnailManager() {
  // The worker of each manager is joined before its lanes are emptied; in the other order a
  // running pass could add a handler to a lane already cleared.
  for (int32_t mode : {ThumbnailMode_List, ThumbnailMode_Strip, ThumbnailMode_Large}) {
    CThumbnailManager::ForMode(mode).StopWorker();
    CThumbnailManager::ForMode(mode).Shutdown();
  }
}

// Connects the managers to the folder models while static objects are constructed and withdraws
// the function pointers when they are destroyed. The managers themselves live on after that.
struct ThumbnailSourceRegistrar {
  ThumbnailSourceRegistrar() {
    SetThumbnailManagerSource(&ManagerOfMode);
    SetThumbnailManagerHooks(&StartListThumbnailManager, &StopEveryThumbnailManager);
  }
  ~ThumbnailSourceRegistrar() {
    SetThumbnailManagerSource(nullptr);
    SetThumbnailManagerHooks(nullptr, nullptr);
  }
};
ThumbnailSourceRegistrar g_registrar;

// The first waiting or retrying handler of the list that makes a worker.
template <class HandlerList>
std::shared_ptr<TransSchedulableTask> TakeWaitingTaskOf(HandlerList& handlers,
                                                        std::shared_ptr<TransTaskExecuteObserver>& observer) {
  for (const auto& handler : handlers) {
    if (!handler || !handler->IsReadyToRun()) continue;
    // A handler that makes no worker is passed over and the search goes on. The observer is set
    // just for the handler whose task is returned, because OnTaskEnd gets it back to find the
    // request.
    if (auto task = handler->CreateTask()) {
      observer = handler;
      return task;
    }
  }
  return nullptr;
}

}  // namespace

bool IsSafeCacheNamePart(const std::string& text) {
  // The text becomes part of a file name, so anything that could leave the folder is refused, such
  // as "../x", and so is "a..b". The limit of 128 counts bytes, not characters.
  if (text.empty() || text.size() > 128 || text == "." || text.find("..") != std::string::npos) return false;
  // The bytes are read as unsigned: as signed values the bytes of UTF-8 letters would be negative
  // and fail the test for control characters.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return false;
    if (std::string_view("/\\:<>\"|?*").find(static_cast<char>(c)) != std::string_view::npos) return false;
  }
  return true;
}

bool IsSafeCacheExtension(const std::string& extension) {
  // A lone dot is accepted because a name such as "photo." ends in one. Otherwise the dot counts
  // towards the 16 bytes and something must follow it.
  if (extension == ".") return true;
  return extension.size() <= 16 && extension.size() > 1 && extension[0] == '.' &&
         IsSafeCacheNamePart(extension.substr(1));
}

std::string CacheExtensionOf(const std::string& name) {
  // Just the last dot counts, so "a.tar.gz" gives ".gz". A name without a dot gives an empty text,
  // which CacheFilePath refuses; such a file is neither looked up nor stored unless the caller
  // asks for ".jpg".
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  std::string extension = name.substr(dot);
  return IsSafeCacheExtension(extension) ? extension : std::string();
}

std::string CacheFilePath(int32_t sizeClass, const std::string& id, const std::string& extension, bool create) {
  // An empty result is the one sign of failure for every step here. Class 4, id "p7" and ".jpg"
  // give the folder "4_ID" and in it the file "4_p7.jpg", so sizes of one picture do not overwrite
  // each other.
  if (!IsSafeCacheNamePart(id) || !IsSafeCacheExtension(extension)) return {};
  // Never a folder another user made or can reach: their pictures are not
  // taken as ours and ours are not handed to them.
  const std::wstring base = OpenLumoraTempFolder(false);
  if (base.empty()) return {};
  const std::string prefix = std::to_string(sizeClass) + "_";
  const std::string folder = WideToUtf8(base) + "/" + prefix + "ID";
  // Lookups pass create as false and change nothing on disk; the folder is made just when a
  // download is about to need it.
  if (create && !CreatePrivateDirectory(std::filesystem::path(folder))) return {};
  const std::string path = folder + "/" + prefix + id + extension;
  // The download moves in under a name that nothing else holds.
  if (create && !ClearSpecialFileAt(Utf8ToWide(path))) return {};
  return path;
}

// ---- life cycle ----

CThumbnailManager& CThumbnailManager::Get() { return ForMode(ThumbnailMode_List); }

CThumbnailManager& CThumbnailManager::ForMode(int32_t mode) {
  // Kept until the process ends: models may leave them while static objects
  // are destroyed, and scheduler threads may still end tasks.
  static CThumbnailManager* list = new CThumbnailManager(ThumbnailMode_List);
  static CThumbnailManager* strip = new CThumbnailManager(ThumbnailMode_Strip);
  static CThumbnailManager* large = new CThumbnailManager(ThumbnailMode_Large);
  if (mode == ThumbnailMode_Strip) return *strip;
  if (mode == ThumbnailMode_Large) return *large;
  return *list;
}

CThumbnailManager::CThumbnailManager(int32_t mode) : m_mode(mode) {}

std::shared_ptr<CTransScheduler> CThumbnailManager::CreateScheduler() {
  auto scheduler = std::make_shared<CTransScheduler>();
  scheduler->SetTaskSource(std::make_shared<TransManagerTaskSource<CThumbnailManager>>(this));
  int slots = 1;
  // When the setting is missing, slots keeps the value 1 set above. The same number sizes the
  // scheduler and the slot count, so a pass picks no more than the scheduler has threads for.
  GetXmlConfigInt(slots, L"thumbnaildownloadthread_num", L"transfercfg.xml", L"value", L"id");
  // Below one no download could ever run.
  slots = std::clamp(slots, 1, static_cast<int>(kMaxTransThreadNum));
  m_configuredSlots = slots;
  scheduler->Start(static_cast<uint32_t>(slots));
  {
    std::lock_guard<std::mutex> lock(m_slotLock);
    m_freeSlots = slots;
  }
  int limit = -1;
  if (!GetXmlConfigInt(limit, L"picturepreview_num", L"transfercfg.xml", L"value", L"id")) limit = -1;
  std::lock_guard<std::mutex> lock(m_budgetLock);
  m_budgetLimit = limit;
  m_budget = limit;
  return scheduler;
}

std::error_code CThumbnailManager::Start(std::error_code& error, int32_t window, int32_t mode) {
  std::lock_guard<std::mutex> startLock(m_startLock);
  error.clear();
  // The lane follows the mode passed in. A repeated call for a running lane returns without
  // touching its scheduler, slots or window.
  Lane& lane = mode == ThumbnailMode_Large ? m_laneB : m_laneA;
  if (m_worker.joinable() && lane.scheduler) return error;
  m_window = window;
  m_mode = mode;
  // The scheduler is built before the list lock is taken and is then published under it, because
  // GetNextTask compares against this pointer from scheduler threads.
  auto scheduler = CreateScheduler();
  {
    std::lock_guard<std::mutex> lock(lane.listLock);
    lane.scheduler = scheduler;
  }
  OpenLumoraTempFolder(false);
  // Large pictures may be retried three times, thumbnails not at all. The limit is passed to a
  // handler when it is made and again when it is started.
  m_retryLimit = mode == ThumbnailMode_Large ? 3 : 0;
  // The event and the stop flag are ready before the worker looks at them.
  {
    std::lock_guard<std::mutex> lock(m_wakeLock);
    m_wakeExists = true;
    m_wakeSignalled = false;
  }
  m_stop = false;
  // The codec is started once per manager however often Start runs, and Shutdown ends it once, so
  // the two calls stay balanced.
  if (!m_codecCounted) m_codecCounted = plat::ImageCodecStartup();
  if (!m_worker.joinable()) {
    try {
      m_worker = std::thread(&CThumbnailManager::WorkerMain, this);
    } catch (const std::system_error& e) {
      error = e.code();
    }
  }
  return error;
}

bool CThumbnailManager::IsStarted() {
  std::lock_guard<std::mutex> lock(m_startLock);
  return m_worker.joinable();
}

void CThumbnailManager::StopWorker() {
  {
    std::lock_guard<std::mutex> lock(m_startLock);
    if (!m_worker.joinable()) return;
    // The flag is set before the wake, so the worker sees it as soon as it leaves its wait. The
    // join happens under the start lock, so a listener called on the worker must not call Start,
    // IsStarted or StopWorker.
    m_stop = true;
    WakeWorker();
    m_worker.join();
    std::lock_guard<std::mutex> wake(m_wakeLock);
    m_wakeExists = false;
    m_wakeSignalled = false;
  }
  // The queue is emptied after the join, when no pass can still be reading it.
  ClearRequestQueue();
  CFileSystemManager::Get().CancelPendingListRequests();
}

void CThumbnailManager::StopScheduler(Lane& lane) {
  std::shared_ptr<CTransScheduler> scheduler;
  {
    std::lock_guard<std::mutex> lock(lane.listLock);
    scheduler = lane.scheduler;
  }
  if (scheduler) {
    scheduler->Stop();
    // Tasks that end during the stop take the list lock in OnTaskEnd.
    scheduler->Join(3000);
  }
  // The scheduler pointer stays in the lane until after the join, so threads that are winding down
  // can still be matched to it. Handlers and pointer then go together under one lock.
  std::lock_guard<std::mutex> lock(lane.listLock);
  lane.handlers.clear();
  lane.scheduler.reset();
}

void CThumbnailManager::Shutdown() {
  std::lock_guard<std::mutex> startLock(m_startLock);
  for (Lane* lane : {&m_laneA, &m_laneB}) {
    {
      std::lock_guard<std::mutex> lock(lane->runningLock);
      // The running map is emptied before the scheduler stops. OnTaskEnd copes with that, since it
      // looks its key up and erases just what it finds.
      lane->running.clear();
    }
    StopScheduler(*lane);
  }
  {
    std::lock_guard<std::mutex> lock(m_pendingLock);
    m_pending.clear();
  }
  if (m_codecCounted) {
    plat::ImageCodecShutdown();
    m_codecCounted = false;
  }
}

// ---- the queue ----

void CThumbnailManager::AddListener(CThumbnailManagerListener* listener) { m_listeners.AddListener(listener); }
void CThumbnailManager::RemoveListener(CThumbnailManagerListener* listener) { m_listeners.RemoveListener(listener); }

void CThumbnailManager::AddThumbnailRequest(const FILEBASE_INFO* item, int32_t kind,
                                            std::shared_ptr<_thumbnailContentext> context, int32_t jpg) {
  if (!item) return;
  ThumbnailRequest request;
  // The record is copied, so the caller may change or drop its own afterwards. A FILE_INFO is
  // copied whole; from any other record just the common part is taken.
  if (const auto* file = dynamic_cast<const FILE_INFO*>(item)) {
    request.info = std::make_shared<FILE_INFO>(*file);
  } else {
    request.info = std::make_shared<FILE_INFO>();
    request.info->AssignCommon(*item);
  }
  request.kind = kind;
  request.jpg = jpg ? 1 : 0;
  // The mode is written into the caller's own context object, so listeners can tell which manager
  // an answer came from.
  if (context) context->managerMode = m_mode;
  request.context = std::move(context);
  std::lock_guard<std::mutex> lock(m_requestLock);
  // A second request for a queued id is dropped and the first keeps its kind and context. Map and
  // order list change under the same lock, because the passes look up each id of the list in the
  // map. Queuing does not wake the worker.
  if (m_requests.count(item->id)) return;
  m_requests.emplace(item->id, std::move(request));
  m_order.push_back(item->id);
}

void CThumbnailManager::SetRequestCursor(int32_t index) {
  if (index < 0) return;
  m_cursor = index;
  Note("SetRequestCursor " + std::to_string(index));
}

void CThumbnailManager::SetCurrentPictureIndex(int32_t index) {
  if (index < 0) return;
  m_currentIndex = index;
  std::lock_guard<std::mutex> lock(m_budgetLock);
  // Each move to another picture refills the budget, so PreviewPass may again fetch neighbours
  // around the new position.
  m_budget = m_budgetLimit;
}

void CThumbnailManager::ClearRequestQueue() {
  {
    std::lock_guard<std::mutex> lock(m_requestLock);
    m_requests.clear();
    m_order.clear();
  }
  // The set of dispatched keys is emptied as well: the passes stop once it is as large as the
  // queue, and old keys would hold back new requests. Downloads already running are not touched.
  std::lock_guard<std::mutex> lock(m_dispatchedLock);
  m_dispatched.clear();
}

void CThumbnailManager::ResetRequestQueue(int32_t) {
  ClearRequestQueue();
  {
    std::lock_guard<std::mutex> lock(m_slotLock);
    // All slots count as free again even while earlier downloads still run. When those end, the
    // upper limit in ReleaseSlot keeps the count correct in size.
    m_freeSlots = m_configuredSlots;
  }
  m_cursor = 0;
  // With -1 PreviewPass does nothing until SetCurrentPictureIndex names a picture again.
  m_currentIndex = -1;
  {
    std::lock_guard<std::mutex> lock(m_budgetLock);
    m_budget = m_budgetLimit;
  }
  Note("ResetRequestQueue");
}

void CThumbnailManager::ClearPendingRequests() {
  {
    std::lock_guard<std::mutex> lock(m_dispatchedLock);
    // Forgets which keys were handed out, so that the passes may pick queued entries again. The
    // queue, m_pending and running downloads stay as they are.
    m_dispatched.clear();
  }
  Note("ClearPendingRequests");
}

void CThumbnailManager::WakeWorker() {
  {
    std::lock_guard<std::mutex> lock(m_wakeLock);
    // Before Start and after StopWorker there is no event to signal, so a wake in that time is
    // lost and does not carry over to the next worker.
    if (m_wakeExists) m_wakeSignalled = true;
  }
  m_wakeEvent.notify_all();
  Note("WakeWorker");
}

void CThumbnailManager::ResetWakeEvent() {
  std::lock_guard<std::mutex> lock(m_wakeLock);
  m_wakeSignalled = false;
}

// ---- the worker ----

bool CThumbnailManager::WaitForWake() {
  std::unique_lock<std::mutex> lock(m_wakeLock);
  // A timeout is treated like a wake, so a pass runs about once a second even if nobody calls
  // WakeWorker. The flag covers a wake that came before the wait began.
  m_wakeEvent.wait_for(lock, std::chrono::milliseconds(1000), [this] { return m_wakeSignalled; });
  m_wakeSignalled = false;
  return !m_stop;
}

void CThumbnailManager::WorkerMain() {
  // The mode is read once, so the kind of pass stays the same for the life of this thread.
  const int32_t mode = m_mode;
  if (mode < ThumbnailMode_List || mode > ThumbnailMode_Large) return;
  while (WaitForWake()) {
    if (mode == ThumbnailMode_Large)
      PreviewPass();
    else
      ListPass();
  }
  m_stop = false;
}

void CThumbnailManager::ListPass() {
  std::vector<ThumbnailRequest> picked;
  {
    std::lock_guard<std::mutex> lock(m_requestLock);
    const int n = static_cast<int>(m_order.size());
    std::size_t dispatched;
    {
      std::lock_guard<std::mutex> d(m_dispatchedLock);
      dispatched = m_dispatched.size();
    }
    // Once as many keys were dispatched as entries are queued there is nothing new to pick, and
    // the pass stays idle until the set is cleared or the queue grows.
    if (m_requests.empty() || dispatched >= static_cast<std::size_t>(n)) return;
    int freeSlots;
    {
      std::lock_guard<std::mutex> s(m_slotLock);
      freeSlots = m_freeSlots;
    }
    if (freeSlots < 1) return;
    auto position = m_order.begin();
    // The pass goes on where the last one ended. With five entries, the cursor at 2 and two free
    // slots it takes entries 2 and 3 and leaves the cursor at 4.
    int skip = m_cursor;
    int i = 0;
    while (position != m_order.end()) {
      while (skip > 0) {
        ++position;
        --skip;
        if (position == m_order.end()) {
          if (m_cursor != n) return;  // a cursor beyond the list selects nothing
          // A cursor equal to n stands just behind the last entry and wraps: with three entries
          // and the cursor at 3 the pass begins again at entry 0.
          m_cursor = 0;
          position = m_order.begin();
          skip = 0;
        }
      }
      ++i;
      {
        std::lock_guard<std::mutex> s(m_slotLock);
        // The slot is taken in the same step as the test, since tasks that end on scheduler
        // threads change the count during the pass.
        if (m_freeSlots <= 0) break;
        --m_freeSlots;
      }
      picked.push_back(m_requests[*position]);
      m_cursor = m_cursor + 1;
      if (m_cursor > n && dispatched <= static_cast<std::size_t>(n)) m_cursor = 0;
      ++position;
      if (position == m_order.end() && dispatched <= static_cast<std::size_t>(n) && n > m_configuredSlots)
        position = m_order.begin();
      // At most n - 1 entries are taken in one pass, or one if there is just one, so a pass that
      // wrapped around cannot pick an entry twice.
      if (i >= n - 1) break;
    }
  }
  // Dispatching waits until the request lock is released: DispatchRequest takes that lock itself
  // and may call listeners.
  for (const auto& request : picked) DispatchRequest(request);
}

// Spreads the window outwards from the current picture c, with odd steps before it and even steps
// after it. For c = 5 the steps 0, 1, 2, 3, 4 give 5, 4, 6, 3, 7. The result -1 means that this
// step has no picture, and the caller goes on with the next one.
int CThumbnailManager::GetNeighbourIndex(int c, int j, int w, int n) {
  if (c < 0 || w <= 0 || n <= 0 || j < 0 || j >= n || j >= w || c >= n) return -1;
  if (j == 0) return c;
  const int offset = j % 2 == 0 ? j / 2 : -(j + 1) / 2;
  const int at = c + offset;
  return at >= 0 && at < n - 1 ? at : -1;
}

void CThumbnailManager::PreviewPass() {
  std::vector<ThumbnailRequest> picked;
  {
    std::lock_guard<std::mutex> lock(m_requestLock);
    const int n = static_cast<int>(m_order.size());
    std::size_t dispatched;
    {
      std::lock_guard<std::mutex> d(m_dispatchedLock);
      dispatched = m_dispatched.size();
    }
    const int center = m_currentIndex;
    const int window = m_window;
    {
      std::lock_guard<std::mutex> b(m_budgetLock);
      // All conditions must hold together: entries not yet dispatched, a current picture, a window
      // and some budget left. The test comes before any slot or budget is used up.
      if (m_requests.empty() || dispatched >= static_cast<std::size_t>(n) || center < 0 || window < 1 ||
          m_budget < 1)
        return;
    }
    {
      std::lock_guard<std::mutex> s(m_slotLock);
      if (m_freeSlots < 1) return;
    }
    // The order list has no access by index, so the ids are copied into a vector for the jumps
    // around the centre.
    std::vector<std::string> order(m_order.begin(), m_order.end());
    int i = 0;
    for (int j = 0; j < window; ++j) {
      {
        std::lock_guard<std::mutex> b(m_budgetLock);
        if (m_budget == 0) break;
        // The budget pays for window steps, not for downloads, so a step that falls outside the
        // list uses up one as well.
        --m_budget;
      }
      const int idx = GetNeighbourIndex(center, j, window, n);
      if (idx < 0) continue;
      ++i;
      {
        std::lock_guard<std::mutex> s(m_slotLock);
        if (m_freeSlots < 1) break;
        --m_freeSlots;
      }
      picked.push_back(m_requests[order[static_cast<std::size_t>(idx)]]);
      if (i >= n) break;
    }
  }
  for (const auto& request : picked)
    if (request.context) DispatchRequest(request);
}

std::string CThumbnailManager::KeyOf(int32_t kind, const std::string& id) {
  // The prefix keeps sizes of one file apart: id "p7" is "1_p7" as a small and "4_p7" as a large
  // picture, and both may run at once. CancelFileRequest writes the "4_" prefix itself, so the two
  // must stay alike.
  return (kind == kKindSmall ? "1_" : kind == kKindLarge ? "4_" : "2_") + id;
}

bool CThumbnailManager::IsRunningOrPending(const std::string& key) {
  // The locks are taken one after another and not together, so the answer can be out of date on
  // return. ProcessRequest therefore looks at the running maps again.
  for (Lane* lane : {&m_laneA, &m_laneB}) {
    std::lock_guard<std::mutex> lock(lane->runningLock);
    if (lane->running.count(key)) return true;
  }
  std::lock_guard<std::mutex> lock(m_pendingLock);
  return m_pending.count(key) != 0;
}

void CThumbnailManager::DispatchRequest(const ThumbnailRequest& request) {
  if (!request.info) return;
  const std::string key = KeyOf(request.kind, request.info->id);
  if (!IsRunningOrPending(key) && request.context) {
    if (request.kind == kKindMedium || request.kind == kKindLarge) {
      std::size_t queued;
      {
        std::lock_guard<std::mutex> lock(m_requestLock);
        queued = m_order.size();
      }
      std::lock_guard<std::mutex> lock(m_dispatchedLock);
      // The set is kept no larger than the queue, because the passes compare the two sizes to
      // decide whether work is left.
      if (!m_dispatched.count(key) && m_dispatched.size() < queued) m_dispatched.insert(key);
    }
    // ReleaseSlot decides by this kind, so it has to be set before ProcessRequest, which may give
    // the slot back.
    m_currentKind = request.kind;
    bool taskMade = false;
    std::error_code result = ProcessRequest(request, key, taskMade);
    if (!result && taskMade) {
      // The key stays in m_pending from here until OnTaskEnd or a cancel removes it, so that
      // another dispatch of the same key does not make a second task.
      StartThumbnailTask(key);
    } else if (!result && !taskMade) {
      // Answered from the cache, or nothing can be made (no extension, an
      // unsafe id): the slot goes back either way.
      std::lock_guard<std::mutex> lock(m_pendingLock);
      m_pending.erase(key);
    }
    // A large picture reports its failure separately, so a listener that got an empty path also
    // learns the error code.
    if (result && request.kind == kKindLarge) {
      PREVIEWFAIL_INFO fail;
      fail.state = fail.kind = 2;
      fail.index = m_mode;
      fail.context = request.context;
      fail.fileId = request.context ? request.context->fileId : std::string();
      fail.error = result;
      NotifyDownloadFailed(&fail);
    }
    return;
  }
  if (request.kind == kKindLarge) {
    std::shared_ptr<CTransThumbnailTaskHandler> handler;
    {
      std::lock_guard<std::mutex> lock(m_laneB.runningLock);
      auto found = m_laneB.running.find(key);
      if (found != m_laneB.running.end()) handler = found->second;
    }
    // The key is already running or pending, so no second task is made. A large picture whose
    // handler is not simply waiting is restarted, and the scheduler is told just if the restart
    // succeeded.
    if (handler && !(handler->IsReadyToRun() && !handler->GetErrorCode()) && !handler->Restart()) {
      std::shared_ptr<CTransScheduler> scheduler;
      {
        std::lock_guard<std::mutex> lock(m_laneB.listLock);
        scheduler = m_laneB.scheduler;
      }
      if (scheduler) scheduler->Notify();
    }
  }
  ReleaseSlot();
}

std::error_code CThumbnailManager::ProcessRequest(const ThumbnailRequest& request, const std::string& key,
                                                  bool& taskMade) {
  taskMade = false;
  const FILE_INFO& info = *request.info;
  if (request.kind == kKindLarge)
    LogInfo(L"largurl:%ls, 600maxurl:%ls\n", LoggedUrl(info.icon.largeUrl).c_str(),
            LoggedUrl(info.icon.max600).c_str());
  // A kind is satisfied by either of its two addresses; CreateThumbnailTask later picks the better
  // one. With neither, listeners get an empty path and the caller an error.
  const bool noAddress = request.kind == kKindLarge ? info.icon.max600.empty() && info.icon.largeUrl.empty()
                                                    : info.icon.smallUrl.empty() && info.icon.mediumUrl.empty();
  if (noAddress) {
    NotifyDownloadFinished({}, request.context);
    return MakeTxErrorCode(10017);
  }
  std::string path;
  // A cached file ends the request here: the path is reported, the slot is released, and no task
  // is made.
  if (GetLocalThumbnailPath(request.info.get(), request.kind, path, 0)) {
    NotifyDownloadFinished(path, request.context);
    return {};
  }
  {
    std::lock_guard<std::mutex> lock(m_pendingLock);
    // The key is marked before the task exists, so that another dispatch of it in the meantime
    // finds it and takes the other branch.
    m_pending.insert(key);
  }
  for (Lane* lane : {&m_laneA, &m_laneB}) {
    std::lock_guard<std::mutex> lock(lane->runningLock);
    if (lane->running.count(key)) {
      ReleaseSlot();
      return MakeTxErrorCode(50003);
    }
  }
  std::error_code result = CreateThumbnailTask(request, key, taskMade);
  // No task means that OnTaskEnd will not come for this request, so the slot has to be returned
  // here.
  if (!taskMade) ReleaseSlot();
  return result;
}

std::error_code CThumbnailManager::CreateThumbnailTask(const ThumbnailRequest& request, const std::string& key,
                                                       bool& taskMade) {
  const FILE_INFO& info = *request.info;
  auto context = std::make_shared<CTransFileDownloadTaskContext>(TRANS_TASK_FILE_DOWNLOAD, false);
  context->SetTaskID(key);
  context->SetTaskName(info.name);
  context->SetContentLength(info.size);
  context->SetFileHash(info.md5);
  context->SetDownloadFileID(info.id);
  context->SetState(TRANS_STATUS_WAITING);
  std::string url;
  int32_t sizeClass = 0;
  if (request.kind == kKindLarge) {
    // The size class follows the address really used, so the file name tells what the file holds.
    // A large picture with just largeUrl is stored under class 3, where GetLocalThumbnailPath
    // looks after class 4.
    url = !info.icon.max600.empty() ? info.icon.max600 : info.icon.largeUrl;
    sizeClass = !info.icon.max600.empty() ? 4 : 3;
  } else if (request.kind == kKindSmall) {
    url = !info.icon.smallUrl.empty() ? info.icon.smallUrl : info.icon.mediumUrl;
    sizeClass = !info.icon.smallUrl.empty() ? 1 : 2;
  } else {
    url = !info.icon.mediumUrl.empty() ? info.icon.mediumUrl : info.icon.smallUrl;
    sizeClass = !info.icon.mediumUrl.empty() ? 2 : 1;
  }
  if (url.empty()) return {};
  context->SetDownloadURL(url);
  const std::string extension = request.jpg ? std::string(".jpg") : CacheExtensionOf(info.name);
  const std::string path = CacheFilePath(sizeClass, info.id, extension, true);
  // This is no error: with taskMade still false the caller returns the slot and removes the key
  // from m_pending.
  if (path.empty()) return {};
  context->SetLocalPath(Utf8ToWide(path));
  // The handler owns its own copy of the request. OnTaskEnd casts it back without a check, so it
  // must remain a ThumbnailRequest.
  auto item = std::make_shared<ThumbnailRequest>(request);
  auto handler = std::make_shared<CTransThumbnailTaskHandler>(context, item, request.kind);
  handler->SetRetryLimit(m_retryLimit);
  Lane& lane = request.kind == kKindLarge ? m_laneB : m_laneA;
  {
    // The list lock is taken before the running lock. Code that needs both at once has to keep
    // this order, or two threads can block each other.
    std::lock_guard<std::mutex> list(lane.listLock);
    lane.handlers.push_back(handler);
    std::lock_guard<std::mutex> running(lane.runningLock);
    lane.running[key] = handler;
  }
  taskMade = true;
  return {};
}

std::error_code CThumbnailManager::StartThumbnailTask(const std::string& key) {
  for (Lane* lane : {&m_laneA, &m_laneB}) {
    std::shared_ptr<CTransThumbnailTaskHandler> handler;
    {
      std::lock_guard<std::mutex> lock(lane->runningLock);
      auto found = lane->running.find(key);
      if (found == lane->running.end()) continue;
      handler = found->second;
    }
    handler->SetRetryLimit(m_retryLimit);
    // Restart and Notify run with no lane lock held, because the scheduler then calls GetNextTask,
    // which takes the list lock. A failed restart is returned without a notification.
    std::error_code result = handler->Restart();
    std::shared_ptr<CTransScheduler> scheduler;
    {
      std::lock_guard<std::mutex> lock(lane->listLock);
      scheduler = lane->scheduler;
    }
    if (!result && scheduler) scheduler->Notify();
    return result;
  }
  // An unknown key is not an error; the task may have been cancelled between its creation and this
  // call.
  return {};
}

// ---- the schedulers' side ----

std::shared_ptr<TransSchedulableTask> CThumbnailManager::GetNextTask(
    const std::shared_ptr<TransTaskScheduler>& scheduler, std::shared_ptr<TransTaskExecuteObserver>& observer) {
  for (Lane* lane : {&m_laneA, &m_laneB}) {
    std::lock_guard<std::mutex> lock(lane->listLock);
    // The lane is found by the scheduler that asks, so the threads of one lane do not take
    // handlers of the other. A scheduler that has been removed from its lane gets no task.
    if (lane->scheduler && lane->scheduler.get() == scheduler.get()) return TakeWaitingTaskOf(lane->handlers, observer);
  }
  return nullptr;
}

void CThumbnailManager::RemoveHandler(Lane& lane, const std::shared_ptr<CTransThumbnailTaskHandler>& handler) {
  std::lock_guard<std::mutex> lock(lane.listLock);
  lane.handlers.remove(handler);
}

void CThumbnailManager::OnTaskEnd(const std::shared_ptr<TransTaskExecuteObserver>& observer,
                                  const std::shared_ptr<TransSchedulableTask>&) {
  auto handler = std::dynamic_pointer_cast<CTransThumbnailTaskHandler>(observer);
  if (!handler) return;
  const int32_t state = handler->GetState();
  // Other states are not an end: the handler stays in its lane, where GetNextTask can offer it
  // again once it is ready to run.
  if (state != TRANS_STATUS_COMPLETE && state != TRANS_STATUS_FAILED) return;
  auto request = std::static_pointer_cast<ThumbnailRequest>(handler->GetRequestItem());
  std::shared_ptr<_thumbnailContentext> context = request ? request->context : nullptr;
  std::string path = WideToUtf8(handler->GetLocalPath());
  if (state == TRANS_STATUS_FAILED) {
    // A failed download leaves no partial file and reports no path.
    std::error_code ignored;
    if (auto taskContext = handler->GetContext()) {
      const std::wstring partial = taskContext->GetTmpFilePath();
      if (!partial.empty()) std::filesystem::remove(ToFsPath(partial), ignored);
    }
    path.clear();
  }
  // Listeners are told while the key still counts as running, so a new dispatch of it during the
  // call does not start a second download.
  NotifyDownloadFinished(path, context);
  const std::string key = handler->GetTaskID();
  Lane& lane = handler->GetRequestKind() == kKindLarge ? m_laneB : m_laneA;
  RemoveHandler(lane, handler);
  {
    std::lock_guard<std::mutex> lock(lane.runningLock);
    auto found = lane.running.find(key);
    // After a cancel a newer handler may stand under the same key, so the entry is erased just if
    // it is this very handler.
    if (found != lane.running.end() && found->second == handler) lane.running.erase(found);
  }
  // A failed large picture makes two reports: the empty path above, sent for every kind, and this
  // failure.
  if (handler->GetRequestKind() == kKindLarge && state == TRANS_STATUS_FAILED) {
    PREVIEWFAIL_INFO fail;
    fail.state = fail.kind = 2;
    fail.index = m_mode;
    fail.context = context;
    fail.fileId = context ? context->fileId : std::string();
    fail.error = MakeTxErrorCode(10000);
    NotifyDownloadFailed(&fail);
  }
  std::lock_guard<std::mutex> lock(m_pendingLock);
  m_pending.erase(key);
}

void CThumbnailManager::OnTaskRefused(const std::shared_ptr<TransTaskExecuteObserver>& observer,
                                      const std::shared_ptr<TransSchedulableTask>& task) {
  // A refused task has not ended. The handler gives up its worker but stays in the lane, and
  // listeners hear nothing.
  if (auto handler = std::dynamic_pointer_cast<CTransTaskHandler>(observer)) handler->ReleaseWorker(task);
}

// ---- reports ----

void CThumbnailManager::NotifyDownloadFinished(const std::string& path,
                                               const std::shared_ptr<_thumbnailContentext>& context) {
  // The slot is returned before the listeners run, so a listener that wakes the worker finds it
  // free. The info object is local, so its pointer must not be kept after the call.
  ReleaseSlot();
  THUMBNAIL_DOWNLOADINFO info;
  info.localPath = path;
  info.context = context;
  m_listeners.Notify(&CThumbnailManagerListener::GetDownloadInfoDidFinished, &info);
}

void CThumbnailManager::NotifyDownloadFailed(PREVIEWFAIL_INFO* info) {
  ReleaseSlot();
  if (info) m_listeners.Notify(&CThumbnailManagerListener::ThumbnailDownloadFailed, info);
}

void CThumbnailManager::ReleaseSlot() {
  const int32_t kind = m_currentKind;
  if (kind != kKindMedium && kind != kKindLarge) return;
  std::lock_guard<std::mutex> lock(m_slotLock);
  // A request can pass through more than one report, so the count stops at the configured number
  // instead of growing with each release.
  if (m_freeSlots < m_configuredSlots) ++m_freeSlots;
}

// ---- the cache ----

bool CThumbnailManager::GetLocalThumbnailPath(const FILEBASE_INFO* item, int32_t kind, std::string& path,
                                              int32_t jpg) {
  if (!item) return false;
  const std::string extension = jpg ? std::string(".jpg") : CacheExtensionOf(item->name);
  if (extension.empty()) return false;
  // Each kind looks for its own size first and then for the next best: large tries 4 then 3, small
  // 1 then 2, medium 2 then 1. A small request can so be answered by a stored medium picture.
  int32_t classes[2] = {4, 3};
  if (kind == kKindSmall) {
    classes[0] = 1;
    classes[1] = 2;
  } else if (kind == kKindMedium) {
    classes[0] = 2;
    classes[1] = 1;
  }
  for (int32_t sizeClass : classes) {
    const std::string candidate = CacheFilePath(sizeClass, item->id, extension, false);
    if (IsRegularFileAt(Utf8ToWide(candidate))) {
      path = candidate;
      return true;
    }
  }
  return false;
}

std::string CThumbnailManager::ThumbnailFilePath(const std::string& fileId, int32_t kind,
                                                 const std::string& extension) const {
  const int32_t sizeClass = kind == kKindSmall ? 1 : kind == kKindLarge ? 4 : 2;
  // This call prepares the place as well: it creates the folder and clears a special file at the
  // path. The result is empty if that fails.
  return CacheFilePath(sizeClass, fileId, extension, true);
}

// ---- cancels ----

void CThumbnailManager::CancelThumbnailTasks(int32_t kind) {
  Note("CancelThumbnailTasks " + std::to_string(kind));
  if (kind == 0) {
    {
      std::lock_guard<std::mutex> lock(m_laneA.runningLock);
      m_laneA.running.clear();
    }
    std::list<std::shared_ptr<CTransThumbnailTaskHandler>> handlers;
    {
      std::lock_guard<std::mutex> lock(m_laneA.listLock);
      // The list is swapped out under the lock, so that Delete runs on the handlers without it.
      // Kind 0 empties lane A and leaves the large downloads of lane B alone.
      handlers.swap(m_laneA.handlers);
    }
    for (const auto& handler : handlers) handler->Delete();
    std::lock_guard<std::mutex> lock(m_pendingLock);
    m_pending.clear();
    return;
  }
  Lane& lane = kind == kKindLarge ? m_laneB : m_laneA;
  std::shared_ptr<CTransThumbnailTaskHandler> handler;
  {
    std::lock_guard<std::mutex> lock(lane.listLock);
    // Any other kind cancels one handler per call, the first of that kind in the lane; a caller
    // that wants all of them gone has to repeat the call.
    for (const auto& h : lane.handlers)
      if (h->GetRequestKind() == kind) {
        handler = h;
        break;
      }
    if (handler) lane.handlers.remove(handler);
  }
  if (!handler) return;
  const std::string key = handler->GetTaskID();
  {
    std::lock_guard<std::mutex> lock(lane.runningLock);
    lane.running.erase(key);
  }
  if (kind != kKindLarge) handler->Delete();
  std::lock_guard<std::mutex> lock(m_pendingLock);
  m_pending.erase(key);
}

void CThumbnailManager::CancelFileRequest(const std::string& fileId) {
  // Just the manager of large pictures acts on this, which is why the key has the large prefix and
  // lane B alone is searched.
  if (fileId.empty() || m_mode != ThumbnailMode_Large) return;
  const std::string key = "4_" + fileId;
  {
    // The map and the order list change together.
    std::lock_guard<std::mutex> lock(m_requestLock);
    if (m_requests.erase(fileId)) m_order.remove(fileId);
  }
  {
    std::lock_guard<std::mutex> lock(m_pendingLock);
    m_pending.erase(key);
  }
  std::shared_ptr<CTransThumbnailTaskHandler> handler;
  {
    std::lock_guard<std::mutex> lock(m_laneB.runningLock);
    auto found = m_laneB.running.find(key);
    // The file may have been merely queued and not started. The queue entry is already gone by
    // then, and there is no download to end.
    if (found == m_laneB.running.end()) return;
    handler = found->second;
    m_laneB.running.erase(found);
  }
  handler->Delete();
  RemoveHandler(m_laneB, handler);
}

// ---- test seams ----

void CThumbnailManager::Note(const std::string& call) {
  std::lock_guard<std::mutex> lock(m_callLock);
  m_calls.push_back(call);
  // The oldest note is dropped beyond 64, so the record stays small in a long session and GetCalls
  // shows the latest calls.
  if (m_calls.size() > kCallsKept) m_calls.pop_front();
}

void CThumbnailManager::FireFinished(THUMBNAIL_DOWNLOADINFO* info) {
  // Reaches the listeners directly, without releasing a slot as NotifyDownloadFinished does, so a
  // test can send an answer for a download that was not made.
  m_listeners.Notify(&CThumbnailManagerListener::GetDownloadInfoDidFinished, info);
}

void CThumbnailManager::FireFailed(PREVIEWFAIL_INFO* info) {
  m_listeners.Notify(&CThumbnailManagerListener::ThumbnailDownloadFailed, info);
}

std::vector<CThumbnailManager::Request> CThumbnailManager::GetRequests() {
  std::lock_guard<std::mutex> lock(m_requestLock);
  std::vector<Request> out;
  for (const auto& id : m_order) {
    // The lookup finds an entry for each id, because the map and the order list are changed
    // together under this lock.
    const ThumbnailRequest& r = m_requests[id];
    out.push_back({id, r.kind, r.context});
  }
  return out;
}

std::vector<std::string> CThumbnailManager::GetCalls() {
  std::lock_guard<std::mutex> lock(m_callLock);
  return {m_calls.begin(), m_calls.end()};
}

int32_t CThumbnailManager::GetFreeSlots() {
  std::lock_guard<std::mutex> lock(m_slotLock);
  return m_freeSlots;
}

int32_t CThumbnailManager::GetPreviewBudget() {
  std::lock_guard<std::mutex> lock(m_budgetLock);
  return m_budget;
}

std::size_t CThumbnailManager::GetRunningCount() {
  std::size_t count = 0;
  // The lanes are counted one after the other, so the sum is not a single moment's value while
  // tasks start or end.
  for (Lane* lane : {&m_laneA, &m_laneB}) {
    std::lock_guard<std::mutex> lock(lane->runningLock);
    count += lane->running.size();
  }
  return count;
}

void CThumbnailManager::Reset() {
  // Empties the queue, the cursor and the notes. Slots, budget, current picture and running tasks
  // keep their values, so a test that depends on them has to set them itself.
  ClearRequestQueue();
  m_cursor = 0;
  std::lock_guard<std::mutex> lock(m_callLock);
  m_calls.clear();
}
