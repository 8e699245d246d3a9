#include "core/thread_call.h"

#include <map>
#include <mutex>

namespace {

// Live call targets. Built at load and never destroyed, so targets that
// outlive the library's static objects can still unregister.
struct TargetRegistry {
  std::recursive_mutex lock;
  std::map<CThreadExecuteBase*, CThreadExecuteBase*> targets;
};

TargetRegistry& Registry() {
  static TargetRegistry* registry = new TargetRegistry;
  return *registry;
}

plat::HHOOK g_mainThreadHook = nullptr;

// At load, on the loading thread: install the hook there, then build the
// registry.
struct LoadTimeSetup {
  LoadTimeSetup() {
    g_mainThreadHook = plat::SetWindowsHookExW(plat::WH_GETMESSAGE, MainThreadMsgHookProc,
                                               plat::GetModuleHandleW(nullptr),
                                               plat::GetCurrentThreadId());
    Registry();
  }
};
const LoadTimeSetup g_loadTimeSetup;

}  // namespace

namespace {
// A hidden object of this module: its address lies in this library even when
// the program refers to the library's exported functions through stubs.
const char g_moduleAnchor = 0;
}  // namespace

std::uintptr_t GetThreadCallModuleBase() {
  static const std::uintptr_t base = plat::GetModuleBase(&g_moduleAnchor);
  return base;
}

plat::HHOOK GetMainThreadHook() { return g_mainThreadHook; }

std::uint32_t FindMainThreadId() { return plat::GetMainThreadId(); }

void RegisterThreadExecutor(CThreadExecuteBase* target) {
  TargetRegistry& reg = Registry();
  std::lock_guard<std::recursive_mutex> lock(reg.lock);
  reg.targets[target] = target;
}

void UnregisterThreadExecutor(CThreadExecuteBase* target) {
  TargetRegistry& reg = Registry();
  std::lock_guard<std::recursive_mutex> lock(reg.lock);
  reg.targets.erase(target);
}

bool ExecuteThreadCallIfAlive(IThreadCall* call) {
  if (!call) return false;
  TargetRegistry& reg = Registry();
  std::lock_guard<std::recursive_mutex> lock(reg.lock);
  if (reg.targets.find(call->GetTarget()) == reg.targets.end()) return false;
  call->Execute();
  return true;
}

plat::LRESULT MainThreadMsgHookProc(int code, plat::WPARAM wParam, plat::LPARAM lParam) {
  if (code >= 0 && code == plat::HC_ACTION && wParam == plat::PM_REMOVE) {
    auto* msg = reinterpret_cast<plat::MSG*>(lParam);
    if (msg && msg->message == kThreadCallMessage && msg->wParam == GetThreadCallModuleBase()) {
      // Destroyed whether or not it ran; the message itself is left as it is.
      std::unique_ptr<IThreadCall> call(reinterpret_cast<IThreadCall*>(msg->lParam));
      ExecuteThreadCallIfAlive(call.get());
    }
  }
  return plat::CallNextHookEx(g_mainThreadHook, code, wParam, lParam);
}

// ---- CThreadExecuteBase

CThreadExecuteBase::CThreadExecuteBase() : m_mainThreadId(FindMainThreadId()) {
  RegisterThreadExecutor(this);
}

CThreadExecuteBase::CThreadExecuteBase(const CThreadExecuteBase& other)
    : m_mainThreadId(other.m_mainThreadId.load()) {}

CThreadExecuteBase& CThreadExecuteBase::operator=(const CThreadExecuteBase& other) {
  m_mainThreadId = other.m_mainThreadId.load();
  return *this;
}

CThreadExecuteBase::~CThreadExecuteBase() { UnregisterThreadExecutor(this); }

std::uint32_t CThreadExecuteBase::ResolveMainThreadId() {
  std::uint32_t id = m_mainThreadId.load();
  if (id == 0) {
    id = FindMainThreadId();
    m_mainThreadId = id;
  }
  return id;
}

bool CThreadExecuteBase::IsMainThread() { return ResolveMainThreadId() == plat::GetCurrentThreadId(); }

bool CThreadExecuteBase::PostToMainThread(IThreadCall* call) {
  if (!call) return false;
  const std::uint32_t mainThread = ResolveMainThreadId();
  if (mainThread != 0 &&
      plat::PostThreadMessageW(mainThread, kThreadCallMessage, GetThreadCallModuleBase(),
                               reinterpret_cast<plat::LPARAM>(call)))
    return true;
  // Nobody else will ever own it.
  delete call;
  return false;
}
