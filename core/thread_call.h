#pragma once
// Calls carried to the main thread. A manager derived from CThreadExecute
// packs a member function (and at most one argument) into a call object and
// posts it to the main thread as a thread message; the message hook that the
// library installs on that thread when it loads runs the call there, provided
// the manager is still registered as a live target.

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "core/export.h"
#include "platform/msgloop.h"

class CThreadExecuteBase;

// Thread message of a main-thread call: wParam is the library's module base,
// lParam the IThreadCall, which the receiver owns from the moment it is posted.
constexpr plat::UINT kThreadCallMessage = 0x103FF;

class IThreadCall {
 public:
  virtual ~IThreadCall() = default;
  virtual void Execute() = 0;
  // The target the call is for; null when there is none.
  virtual CThreadExecuteBase* GetTarget() = 0;
};

class LUMORA_API CThreadExecuteBase {
 public:
  // Registers the object as a live call target.
  CThreadExecuteBase();
  // Copies carry the main-thread id only and are never registered.
  CThreadExecuteBase(const CThreadExecuteBase& other);
  CThreadExecuteBase& operator=(const CThreadExecuteBase& other);
  virtual ~CThreadExecuteBase();

  bool IsMainThread();
  // Posts the call to the main thread. When the post fails the call is
  // destroyed here and false returned.
  bool PostToMainThread(IThreadCall* call);

 protected:
  // Aims this target's calls at another thread's message loop.
  void OverrideMainThreadId(std::uint32_t threadId) { m_mainThreadId = threadId; }

 private:
  std::uint32_t ResolveMainThreadId();

  std::atomic<std::uint32_t> m_mainThreadId{0};
};

template <class T, class Base = CThreadExecuteBase>
class CTemplateThreadCall : public IThreadCall {
 public:
  using Method = void (T::*)();
  CTemplateThreadCall(std::shared_ptr<T> target, Method method)
      : m_target(std::move(target)), m_method(method) {}
  void Execute() override {
    if (m_target && m_method) ((*m_target).*m_method)();
  }
  CThreadExecuteBase* GetTarget() override {
    return m_target ? static_cast<Base*>(m_target.get()) : nullptr;
  }

 private:
  std::shared_ptr<T> m_target;  // keeps the target alive while the call is pending
  Method m_method;
};

template <class T, class Base, class A, class P = A>
class CTemplateThreadCall_1 : public IThreadCall {
 public:
  using Method = void (T::*)(P);
  CTemplateThreadCall_1(std::shared_ptr<T> target, Method method, A arg)
      : m_target(std::move(target)), m_method(method), m_arg(std::move(arg)) {}
  void Execute() override {
    if (!m_target || !m_method) return;
    A copy = m_arg;
    ((*m_target).*m_method)(copy);
  }
  CThreadExecuteBase* GetTarget() override {
    return m_target ? static_cast<Base*>(m_target.get()) : nullptr;
  }

 private:
  std::shared_ptr<T> m_target;
  Method m_method;
  A m_arg;
};

template <class T>
class CThreadExecute : public CThreadExecuteBase, public std::enable_shared_from_this<T> {
 public:
  // True on the main thread; elsewhere posts the method there and returns
  // false. A sender to the main program reads:
  //   if (OnMainThreadOrPost(&T::Send)) ...notify...
  bool OnMainThreadOrPost(void (T::*method)()) {
    if (IsMainThread()) return true;
    ExecuteOnMainThread(method);
    return false;
  }

  // 1 when the call was posted; 0 when it could not be built (the object is
  // not owned by a shared pointer, or memory ran out) or not posted.
  int ExecuteOnMainThread(void (T::*method)()) {
    std::shared_ptr<T> self = this->weak_from_this().lock();
    if (!self) return 0;
    IThreadCall* call = new (std::nothrow) CTemplateThreadCall<T>(std::move(self), method);
    if (!call) return 0;
    return PostToMainThread(call) ? 1 : 0;
  }

  template <class P, class A>
  int ExecuteOnMainThread(void (T::*method)(P), A&& value) {
    using Arg = std::decay_t<A>;
    std::shared_ptr<T> self = this->weak_from_this().lock();
    if (!self) return 0;
    IThreadCall* call = new (std::nothrow)
        CTemplateThreadCall_1<T, CThreadExecuteBase, Arg, P>(std::move(self), method,
                                                              std::forward<A>(value));
    if (!call) return 0;
    return PostToMainThread(call) ? 1 : 0;
  }
};

// The process's first thread, on which the library was loaded; 0 when unknown.
LUMORA_API std::uint32_t FindMainThreadId();
LUMORA_API void RegisterThreadExecutor(CThreadExecuteBase* target);
LUMORA_API void UnregisterThreadExecutor(CThreadExecuteBase* target);
// Runs the call when its target is registered, holding the registry lock
// while it runs; whether it ran. Does not destroy the call.
LUMORA_API bool ExecuteThreadCallIfAlive(IThreadCall* call);
// The WH_GETMESSAGE hook procedure installed on the loading thread.
LUMORA_API plat::LRESULT MainThreadMsgHookProc(int code, plat::WPARAM wParam, plat::LPARAM lParam);
// This library's module base address, carried as wParam of the call message.
LUMORA_API std::uintptr_t GetThreadCallModuleBase();
// The hook handle stored at load (null when installation failed).
LUMORA_API plat::HHOOK GetMainThreadHook();
