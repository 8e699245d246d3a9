#include "platform/msgloop.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <map>

#include "platform/thread_queue.h"

namespace plat {
namespace detail {
namespace {

// Live queues by thread id. Never destroyed: threads may still post while
// the process's static objects go away.
struct QueueRegistry {
  std::mutex mutex;
  std::map<DWORD, std::shared_ptr<ThreadQueue>> queues;
};

QueueRegistry& Registry() {
  static QueueRegistry* registry = new QueueRegistry;
  return *registry;
}

// Owns the calling thread's queue; unregisters it when the thread ends, so a
// later thread that reuses the id starts without a queue.
struct ThreadQueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  ~ThreadQueueHolder() {
    // The main thread ends with the process: its queue stays, so what is
    // still posted to it stays reachable instead of being dropped.
    if (!queue || queue->ThreadId() == GetMainThreadId()) return;
    queue->Close();
    QueueRegistry& reg = Registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    auto it = reg.queues.find(queue->ThreadId());
    if (it != reg.queues.end() && it->second == queue) reg.queues.erase(it);
  }
};

thread_local ThreadQueueHolder t_holder;

// The hook chain being run on this thread, so CallNextHookEx can find the
// hook that follows the caller's.
struct HookPass {
  const std::vector<std::shared_ptr<HookRecord>>* chain;
  HookPass* outer;
};
thread_local HookPass* t_hookPass = nullptr;

LRESULT CallHookAt(const std::vector<std::shared_ptr<HookRecord>>& chain, size_t index, int code,
                   WPARAM wParam, LPARAM lParam) {
  if (index >= chain.size()) return 0;
  return chain[index]->proc(code, wParam, lParam);
}

}  // namespace

std::shared_ptr<ThreadQueue> ThreadQueue::Current() {
  if (!t_holder.queue) {
    auto queue = std::make_shared<ThreadQueue>(GetCurrentThreadId());
    QueueRegistry& reg = Registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    reg.queues[queue->ThreadId()] = queue;
    t_holder.queue = queue;
  }
  return t_holder.queue;
}

std::shared_ptr<ThreadQueue> ThreadQueue::CurrentIfAny() { return t_holder.queue; }

std::shared_ptr<ThreadQueue> ThreadQueue::ForThread(DWORD threadId) {
  QueueRegistry& reg = Registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  auto it = reg.queues.find(threadId);
  return it == reg.queues.end() ? nullptr : it->second;
}

bool ThreadQueue::Post(const MSG& msg) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed) return false;
    m_posted.push_back(msg);
  }
  m_cv.notify_all();
  return true;
}

bool ThreadQueue::Matches(const MSG& msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (hwnd == kThreadMessagesOnly) {
    if (msg.hwnd != nullptr) return false;
  } else if (hwnd != nullptr && msg.hwnd != hwnd) {
    return false;
  }
  if (filterMin == 0 && filterMax == 0) return true;
  return msg.message >= filterMin && msg.message <= filterMax;
}

std::optional<MSG> ThreadQueue::Take(HWND hwnd, UINT filterMin, UINT filterMax, bool remove,
                                     bool wait) {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    for (auto it = m_posted.begin(); it != m_posted.end(); ++it) {
      if (!Matches(*it, hwnd, filterMin, filterMax)) continue;
      MSG msg = *it;
      if (remove) m_posted.erase(it);
      return msg;
    }
    if (!wait || m_closed) return std::nullopt;
    m_cv.wait(lock);
  }
}

bool ThreadQueue::WaitForMessage(long long timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  auto ready = [this] { return !m_posted.empty() || m_closed; };
  if (timeoutMs < 0) {
    m_cv.wait(lock, ready);
  } else if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
    return false;
  }
  return !m_posted.empty();
}

void ThreadQueue::AddHook(const std::shared_ptr<HookRecord>& hook) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_hooks.insert(m_hooks.begin(), hook);
}

bool ThreadQueue::RemoveHook(const HookRecord* hook) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto it = m_hooks.begin(); it != m_hooks.end(); ++it) {
    if (it->get() == hook) {
      m_hooks.erase(it);
      return true;
    }
  }
  return false;
}

std::vector<std::shared_ptr<HookRecord>> ThreadQueue::Hooks(int id) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::shared_ptr<HookRecord>> out;
  for (const auto& h : m_hooks)
    if (h->id == id) out.push_back(h);
  return out;
}

void ThreadQueue::Close() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = true;
    m_posted.clear();
    m_hooks.clear();
  }
  m_cv.notify_all();
}

void RunGetMessageHooks(ThreadQueue& queue, UINT removeFlag, MSG* msg) {
  const auto chain = queue.Hooks(WH_GETMESSAGE);
  if (chain.empty()) return;
  HookPass pass{&chain, t_hookPass};
  t_hookPass = &pass;
  struct Restore {
    HookPass* outer;
    ~Restore() { t_hookPass = outer; }
  } restore{pass.outer};
  CallHookAt(chain, 0, HC_ACTION, removeFlag, reinterpret_cast<LPARAM>(msg));
}

}  // namespace detail

using detail::ThreadQueue;

DWORD GetCurrentThreadId() {
  thread_local const DWORD id = static_cast<DWORD>(::gettid());
  return id;
}

DWORD GetMainThreadId() {
  static const DWORD id = GetCurrentThreadId();
  return id;
}

namespace {
// Recorded at load, on the loading thread.
[[maybe_unused]] const DWORD g_mainThreadAtLoad = GetMainThreadId();
}  // namespace

void EnsureMessageQueue() { ThreadQueue::Current(); }

bool HasMessageQueue(DWORD threadId) { return ThreadQueue::ForThread(threadId) != nullptr; }

BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto queue = ThreadQueue::ForThread(threadId);
  if (!queue) return 0;
  MSG m;
  m.hwnd = nullptr;
  m.message = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = GetTickCount();
  return queue->Post(m) ? 1 : 0;
}

void PostQuitMessage(int exitCode) {
  ThreadQueue::Current();
  PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

BOOL GetMessageW(MSG* msg, HWND hwnd, UINT msgFilterMin, UINT msgFilterMax) {
  if (!msg) return -1;
  auto queue = ThreadQueue::Current();
  auto taken = queue->Take(hwnd, msgFilterMin, msgFilterMax, true, true);
  if (!taken) return -1;
  *msg = *taken;
  detail::RunGetMessageHooks(*queue, PM_REMOVE, msg);
  return msg->message == WM_QUIT ? 0 : 1;
}

BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT msgFilterMin, UINT msgFilterMax, UINT removeMsg) {
  if (!msg) return 0;
  auto queue = ThreadQueue::Current();
  const UINT flag = (removeMsg & PM_REMOVE) ? PM_REMOVE : PM_NOREMOVE;
  auto taken = queue->Take(hwnd, msgFilterMin, msgFilterMax, flag == PM_REMOVE, false);
  if (!taken) return 0;
  *msg = *taken;
  detail::RunGetMessageHooks(*queue, flag, msg);
  return 1;
}

BOOL WaitMessage() { return ThreadQueue::Current()->WaitForMessage(-1) ? 1 : 0; }

bool WaitMessageTimeout(DWORD timeoutMs) {
  return ThreadQueue::Current()->WaitForMessage(static_cast<long long>(timeoutMs));
}

BOOL TranslateMessage(const MSG*) { return 0; }

LRESULT DispatchMessageW(const MSG*) { return 0; }

HHOOK SetWindowsHookExW(int idHook, HOOKPROC proc, HINSTANCE, DWORD threadId) {
  if (idHook != WH_GETMESSAGE || !proc || threadId == 0) return nullptr;
  std::shared_ptr<ThreadQueue> queue = threadId == GetCurrentThreadId()
                                           ? ThreadQueue::Current()
                                           : ThreadQueue::ForThread(threadId);
  if (!queue) return nullptr;
  auto hook = std::make_shared<detail::HookRecord>();
  hook->id = idHook;
  hook->proc = proc;
  hook->threadId = threadId;
  queue->AddHook(hook);
  return reinterpret_cast<HHOOK>(hook.get());
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  if (!hook) return 0;
  // The handle is only compared, never followed: it may be stale.
  detail::QueueRegistry& reg = detail::Registry();
  std::vector<std::shared_ptr<ThreadQueue>> queues;
  {
    std::lock_guard<std::mutex> lock(reg.mutex);
    for (auto& [id, q] : reg.queues) queues.push_back(q);
  }
  const auto* record = reinterpret_cast<const detail::HookRecord*>(hook);
  for (auto& q : queues)
    if (q->RemoveHook(record)) return 1;
  return 0;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
  const auto* record = reinterpret_cast<const detail::HookRecord*>(hook);
  if (detail::t_hookPass) {
    const auto& chain = *detail::t_hookPass->chain;
    for (size_t i = 0; i < chain.size(); ++i)
      if (chain[i].get() == record) return detail::CallHookAt(chain, i + 1, code, wParam, lParam);
    return 0;
  }
  // Outside a hook pass: continue along the calling thread's live chain.
  auto queue = ThreadQueue::CurrentIfAny();
  if (!queue) return 0;
  const auto chain = queue->Hooks(WH_GETMESSAGE);
  for (size_t i = 0; i < chain.size(); ++i)
    if (chain[i].get() == record) return detail::CallHookAt(chain, i + 1, code, wParam, lParam);
  return 0;
}

namespace {
int FindExecutableBase(dl_phdr_info* info, size_t, void* data) {
  // The first object reported is the executable.
  std::uintptr_t lowest = UINTPTR_MAX;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type == PT_LOAD && ph.p_vaddr < lowest) lowest = ph.p_vaddr;
  }
  if (lowest != UINTPTR_MAX) *static_cast<std::uintptr_t*>(data) = info->dlpi_addr + lowest;
  return 1;
}
}  // namespace

HMODULE GetModuleHandleW(const wchar_t* name) {
  if (name) return nullptr;
  static const std::uintptr_t base = [] {
    std::uintptr_t b = 0;
    dl_iterate_phdr(FindExecutableBase, &b);
    return b;
  }();
  return reinterpret_cast<HMODULE>(base);
}

std::uintptr_t GetModuleBase(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info)) return 0;
  return reinterpret_cast<std::uintptr_t>(info.dli_fbase);
}

namespace {
std::atomic<bool> g_manualTicks{false};
std::atomic<std::uint64_t> g_manualTickValue{0};
// Wakes SleepTicks sleepers when the manual clock moves or is switched off.
std::mutex g_tickSleepMutex;
std::condition_variable g_tickSleepCv;

void WakeTickSleepers() {
  { std::lock_guard<std::mutex> lock(g_tickSleepMutex); }
  g_tickSleepCv.notify_all();
}
}  // namespace

std::uint64_t GetTickCount64() {
  if (g_manualTicks.load(std::memory_order_acquire))
    return g_manualTickValue.load(std::memory_order_acquire);
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

void UseManualTicks(std::uint64_t start) {
  g_manualTickValue.store(start, std::memory_order_release);
  g_manualTicks.store(true, std::memory_order_release);
}

void AdvanceManualTicks(std::uint64_t ms) {
  g_manualTickValue.fetch_add(ms, std::memory_order_acq_rel);
  WakeTickSleepers();
}

void UseRealTicks() {
  g_manualTicks.store(false, std::memory_order_release);
  WakeTickSleepers();
}

bool ManualTicksInUse() { return g_manualTicks.load(std::memory_order_acquire); }

void SleepTicks(std::uint32_t ms) {
  if (ms == 0) return;
  if (!ManualTicksInUse()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  const std::uint64_t due = GetTickCount64() + ms;
  std::unique_lock<std::mutex> lock(g_tickSleepMutex);
  g_tickSleepCv.wait(lock, [due] { return !ManualTicksInUse() || GetTickCount64() >= due; });
}

}  // namespace plat
