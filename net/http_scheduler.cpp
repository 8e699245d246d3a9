/*
 * Runs HTTP requests either on a worker thread that takes its queue one handle at a time, or
 * directly in the calling thread, and keeps a fixed set of the worker-backed kind for the whole
 * process. Both paths end alike: the proxy settings are refreshed, then a CurlClient performs the
 * handle. A handle stays listed under its scheduler's mutex while it runs, which is how a Stop
 * from another thread reaches it, but the mutex is free during the transfer itself. Stopping is
 * final for a scheduler; the registry gets going again by creating new ones.
 */
#include "net/http_scheduler.h"

#include <climits>
#include <condition_variable>
#include <deque>

#include "core/setting.h"
#include "core/strutil.h"
#include "net/error.h"

namespace {

std::error_code Refused() { return std::error_code(-1, std::generic_category()); }

// What the proxy refresh needs from the settings store.
struct ProxySnapshot {
  int32_t type = 0;
  std::string host;
  int32_t port = 0;
  std::string user;
  std::string password;
};

// Re-reads setting.xml when it changed since this side last looked and copies
// its proxy fields; false when nothing changed.
// Both kinds of scheduler share the settings' writer-side memory: the proxy
// they set is process-wide, so one re-read serves every scheduler.
bool ReadProxySettingsIfChanged(bool /*asyncSide*/, ProxySnapshot& out) {
  SettingOptionData& data = SettingOptionData::Get();
  if (data.IsFileUnchanged(true)) return false;
  data.Load();
  // The resolved proxy is written back into the shared settings, so from here on the stored type
  // is kHttp and no longer kProxyTypeSystem.
  data.Update([](SettingOptions& options) {
    if (options.proxy_type != kProxyTypeSystem) return;
    options.proxy_type = ProxyParams::kHttp;
    // Host and port from the file do not count for the system type; they are reset so that none of
    // it survives if GetIEProxy leaves them alone.
    options.proxy_host.clear();
    options.proxy_port = -1;
    GetIEProxy(options.proxy_host, options.proxy_port);
  });
  SettingOptions options = data.Snapshot();
  out.type = options.proxy_type;
  out.host = WideToUtf8(options.proxy_host);
  out.port = options.proxy_port;
  out.user = WideToUtf8(options.proxy_user);
  out.password = WideToUtf8(options.proxy_password);
  return true;
}

}  // namespace

void RefreshHttpProxySettings(bool asyncSide) {
  // One refresh at a time: the settings record is shared by every scheduler.
  static std::mutex refresh_mutex;
  std::lock_guard<std::mutex> lock(refresh_mutex);
  ProxySnapshot proxy;
  if (!ReadProxySettingsIfChanged(asyncSide, proxy)) return;
  // Ports outside 1 to 65535 become 0. 8080 passes through, while a bare cast would turn -1 into
  // 65535 and 70000 into 4464.
  uint16_t port = (proxy.port > 0 && proxy.port <= 65535) ? static_cast<uint16_t>(proxy.port) : 0;
  SetGlobalProxyParams(proxy.type, proxy.host, port, proxy.user, proxy.password);
}

HttpScheduleManager::~HttpScheduleManager() = default;

// ---- AsyncHttpScheduleManager ----

struct AsyncHttpScheduleManager::Core {
  // While a request runs it is the front element. Only the worker removes elements.
  std::deque<std::shared_ptr<CurlHandle>> queue;
  CurlClient client;
  std::recursive_mutex mutex;
  // The _any variant is needed because std::condition_variable accepts a lock on std::mutex only,
  // not on a recursive one.
  std::condition_variable_any wake;
  bool wake_pending = false;
  bool stop = false;
  bool stopped_for_good = false;
  std::thread worker;
};

AsyncHttpScheduleManager::AsyncHttpScheduleManager() : core_(std::make_shared<Core>()) {}

AsyncHttpScheduleManager::~AsyncHttpScheduleManager() { Stop(); }

HttpRequestHandlePtr AsyncHttpScheduleManager::CreateRequestHandle(std::shared_ptr<HttpRequest> request) {
  return CurlHandle::Create(std::move(request));
}

std::error_code AsyncHttpScheduleManager::Schedule(HttpRequestHandlePtr handle) {
  auto curl = std::dynamic_pointer_cast<CurlHandle>(handle);
  if (!curl) return std::error_code(EINVAL, std::generic_category());
  {
    std::lock_guard<std::recursive_mutex> lock(core_->mutex);
    // A joinable worker means that Start has run and Stop has not yet taken the thread away, so no
    // handle is queued that nobody would perform or fail.
    if (core_->stop || !core_->worker.joinable()) return Refused();
    core_->queue.push_back(std::move(curl));
    // Set under the mutex, so a worker that is just about to wait sees it even when the notify
    // comes too early.
    core_->wake_pending = true;
  }
  core_->wake.notify_one();
  return {};
}

std::error_code AsyncHttpScheduleManager::Start() {
  std::lock_guard<std::recursive_mutex> lock(core_->mutex);
  if (core_->stopped_for_good) return Refused();
  if (core_->worker.joinable()) return {};
  core_->stop = false;
  // The worker gets its own reference to Core, which keeps queue, client and mutex alive if it
  // outlasts the scheduler.
  core_->worker = std::thread(&AsyncHttpScheduleManager::Run, core_);
  return {};
}

std::error_code AsyncHttpScheduleManager::Stop() {
  std::thread worker;
  {
    std::lock_guard<std::recursive_mutex> lock(core_->mutex);
    core_->stop = true;
    core_->stopped_for_good = true;
    core_->wake_pending = true;
    // The running handle is still at the front, so this reaches the transfer in progress as well
    // as the waiting ones.
    for (auto& handle : core_->queue) handle->Cancel();
    // With the thread moved out, a second Stop finds nothing to join, and the join below happens
    // without the mutex, which the worker needs in order to end.
    worker = std::move(core_->worker);
  }
  core_->wake.notify_all();
  if (!worker.joinable()) return {};
  if (worker.get_id() != std::this_thread::get_id())
    worker.join();
  else
    worker.detach();  // stopped from one of its own delegates; the worker ends on its own
  return {};
}

void AsyncHttpScheduleManager::Run(std::shared_ptr<Core> core) {
  for (;;) {
    {
      std::unique_lock<std::recursive_mutex> lock(core->mutex);
      if (core->stop) break;
      if (core->queue.empty()) {
        // The flag may be left over from handles already done. Then the wait returns at once, the
        // flag is cleared and the next round really sleeps.
        core->wake.wait(lock, [&] { return core->wake_pending || core->stop; });
        core->wake_pending = false;
        continue;
      }
    }
    ProcessNext(*core);
  }

  std::deque<std::shared_ptr<CurlHandle>> left;
  {
    std::lock_guard<std::recursive_mutex> lock(core->mutex);
    // Taken out under the mutex but failed after it is released, so a slow delegate does not block
    // other callers.
    left.swap(core->queue);
  }
  for (auto& handle : left) {
    auto delegate = handle->GetDelegate();
    if (delegate) delegate->DidFail(handle, {std::error_code(42, std::generic_category()), 410});
    handle->SetDelegate(nullptr);
  }
}

void AsyncHttpScheduleManager::ProcessNext(Core& core) {
  std::shared_ptr<CurlHandle> handle;
  {
    std::lock_guard<std::recursive_mutex> lock(core.mutex);
    if (core.queue.empty()) return;
    handle = core.queue.front();  // stays queued while it runs, so Stop cancels it
  }
  RefreshHttpProxySettings(true);
  core.client.Perform(handle);
  std::lock_guard<std::recursive_mutex> lock(core.mutex);
  if (!core.queue.empty() && core.queue.front() == handle) core.queue.pop_front();
}

// ---- SyncHttpScheduleManager ----

SyncHttpScheduleManager::SyncHttpScheduleManager() = default;
SyncHttpScheduleManager::~SyncHttpScheduleManager() = default;

HttpRequestHandlePtr SyncHttpScheduleManager::CreateRequestHandle(std::shared_ptr<HttpRequest> request) {
  return CurlHandle::Create(std::move(request));
}

std::error_code SyncHttpScheduleManager::Schedule(HttpRequestHandlePtr handle) {
  auto curl = std::dynamic_pointer_cast<CurlHandle>(handle);
  if (!curl) return std::error_code(EINVAL, std::generic_category());
  // One client per thread: the requests a thread makes one after the other
  // (a file's create, status, PUT and commit) share its connection, TLS
  // session, name cache and loaded CA store.
  thread_local CurlClient client;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Check and registration share one lock, so a concurrent Stop either finds this handle in the
    // list or makes this call refuse.
    if (shut_down_) return std::error_code(ND_ERR_CANCELLED, std::generic_category());
    performing_.push_back(curl);
  }
  RefreshHttpProxySettings(false);
  std::error_code result = client.Perform(curl);
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (auto it = performing_.begin(); it != performing_.end(); ++it) {
      if (*it == curl) {
        performing_.erase(it);
        break;
      }
    }
  }
  return result;
}

// Signals the handles and returns; it does not wait for the Schedule calls on other threads to
// come back.
std::error_code SyncHttpScheduleManager::Stop(bool stopFirst) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (auto& handle : performing_) {
    if (stopFirst) handle->Stop();
    handle->Cancel();
  }
  shut_down_ = true;
  return {};
}

bool SyncHttpScheduleManager::IsShutDown() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return shut_down_;
}

// ---- HttpScheduleManagerRegistry ----

HttpScheduleManagerRegistry& HttpScheduleManagerRegistry::Get() {
  static HttpScheduleManagerRegistry registry;
  return registry;
}

HttpScheduleManagerRegistry::HttpScheduleManagerRegistry() = default;
HttpScheduleManagerRegistry::~HttpScheduleManagerRegistry() { StopAll(); }

std::error_code HttpScheduleManagerRegistry::StartAll() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (auto& slot : slots_) {
    if (slot) continue;
    slot = std::make_shared<AsyncHttpScheduleManager>();
    slot->Start();
  }
  return {};
}

void HttpScheduleManagerRegistry::StopAll() {
  for (size_t i = 0; i < kLaneCount; ++i) {
    std::shared_ptr<AsyncHttpScheduleManager> manager;
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      // The manager leaves its slot under the lock but is stopped outside it. Stop joins the
      // worker, and a delegate running there may call GetManager, which would otherwise wait for
      // this mutex forever.
      manager = std::move(slots_[i]);
      slots_[i].reset();
    }
    if (manager) manager->Stop();
  }
}

HttpScheduleManagerPtr HttpScheduleManagerRegistry::GetManager(size_t slot) const {
  if (slot >= kLaneCount) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return slots_[slot];
}
