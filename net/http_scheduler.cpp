#include "net/http_scheduler.h"

#include <climits>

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
  data.Update([](SettingOptions& options) {
    if (options.proxy_type != kProxyTypeSystem) return;
    options.proxy_type = ProxyParams::kHttp;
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
  uint16_t port = (proxy.port > 0 && proxy.port <= 65535) ? static_cast<uint16_t>(proxy.port) : 0;
  SetGlobalProxyParams(proxy.type, proxy.host, port, proxy.user, proxy.password);
}

HttpScheduleManager::~HttpScheduleManager() = default;

// ---- AsyncHttpScheduleManager ----

AsyncHttpScheduleManager::AsyncHttpScheduleManager() : client_(std::make_shared<CurlClient>()) {}

AsyncHttpScheduleManager::~AsyncHttpScheduleManager() {
  bool stopped;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    stopped = stop_;
  }
  if (!stopped || worker_.joinable()) Stop();
}

HttpRequestHandlePtr AsyncHttpScheduleManager::CreateRequestHandle(std::shared_ptr<HttpRequest> request) {
  return CurlHandle::Create(std::move(request));
}

std::error_code AsyncHttpScheduleManager::Schedule(HttpRequestHandlePtr handle) {
  auto curl = std::dynamic_pointer_cast<CurlHandle>(handle);
  if (!curl) return std::error_code(EINVAL, std::generic_category());
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (stop_ || !worker_.joinable()) return Refused();
    queue_.push_back(std::move(curl));
    wake_pending_ = true;
  }
  wake_.notify_one();
  return {};
}

std::error_code AsyncHttpScheduleManager::Start() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (stopped_for_good_) return Refused();
  if (worker_.joinable()) return {};
  stop_ = false;
  worker_ = std::thread(&AsyncHttpScheduleManager::Run, this);
  return {};
}

std::error_code AsyncHttpScheduleManager::Stop() {
  std::thread worker;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    stop_ = true;
    stopped_for_good_ = true;
    wake_pending_ = true;
    for (auto& handle : queue_) handle->Cancel();
    worker = std::move(worker_);
  }
  wake_.notify_all();
  if (worker.joinable() && worker.get_id() != std::this_thread::get_id())
    worker.join();
  else if (worker.joinable())
    worker.detach();  // stopped from inside one of its own delegates
  return {};
}

void AsyncHttpScheduleManager::Run() {
  for (;;) {
    {
      std::unique_lock<std::recursive_mutex> lock(mutex_);
      if (stop_) break;
      if (queue_.empty()) {
        wake_.wait(lock, [this] { return wake_pending_ || stop_; });
        wake_pending_ = false;
        continue;
      }
    }
    ProcessNext();
  }

  std::deque<std::shared_ptr<CurlHandle>> left;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    left.swap(queue_);
  }
  for (auto& handle : left) {
    auto delegate = handle->GetDelegate();
    if (delegate) delegate->DidFail(handle, {std::error_code(42, std::generic_category()), 410});
    handle->SetDelegate(nullptr);
  }
}

std::error_code AsyncHttpScheduleManager::ProcessNext() {
  std::shared_ptr<CurlHandle> handle;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (queue_.empty()) return {};
    handle = queue_.front();  // stays queued while it runs, so Stop cancels it
  }
  RefreshHttpProxySettings(true);
  client_->Perform(handle);
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!queue_.empty() && queue_.front() == handle) queue_.pop_front();
  }
  return {};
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
  CurlClient client;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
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
