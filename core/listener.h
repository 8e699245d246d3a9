#pragma once
// Observer lists. Listeners are kept once each, in ascending address order,
// and notified in that order. The list lock only guards the list and is
// never held while a listener runs: a listener may notify other lists, or
// this one, from inside a call without any two lists' locks ever nesting.
//
// A pass looks each next listener up again just before calling it, so a
// listener removed meanwhile (by another listener or another thread) is not
// reached, and one added with a later address from inside the pass's own
// calls is. One added by another thread after the pass began is not: it
// would get news that predates it. RemoveListener returns
// only once no other thread is still inside a call of that listener, so the
// caller may destroy it right away; a listener may remove itself, or any
// other, from inside its own call. Calls on different threads may overlap.
// Do not hold across RemoveListener a lock that the removed listener's calls
// take.

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

template <class I>
class CListenerHelper {
 public:
  CListenerHelper() = default;
  CListenerHelper(const CListenerHelper&) = delete;
  CListenerHelper& operator=(const CListenerHelper&) = delete;
  virtual ~CListenerHelper() = default;

  bool AddListener(I* listener) {
    if (!listener) return false;
    std::lock_guard<std::mutex> lock(m_lock);
    m_listeners.try_emplace(listener, Entry{++m_added, std::this_thread::get_id()});
    return true;
  }

  void RemoveListener(I* listener) {
    std::unique_lock<std::mutex> lock(m_lock);
    m_listeners.erase(listener);
    const std::thread::id self = std::this_thread::get_id();
    auto busyElsewhere = [&] {
      return std::any_of(m_calls.begin(), m_calls.end(),
                         [&](const Call& c) { return c.listener == listener && c.thread != self; });
    };
    if (!busyElsewhere()) return;
    ++m_waiters;
    m_callEnded.wait(lock, [&] { return !busyElsewhere(); });
    --m_waiters;
  }

  // Calls `method` on every listener with the same arguments; shared-pointer
  // arguments are shared by all listeners of the pass.
  template <class Method, class... Args>
  void Notify(Method method, const Args&... args) {
    ForEach([&](I* listener) { std::invoke(method, listener, args...); });
  }

  // Calls fn(listener) for every listener, in the same way as Notify.
  template <class Fn>
  void ForEach(Fn&& fn) {
    I* previous = nullptr;
    uint64_t begun = 0;
    uint64_t pass = 0;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      begun = m_added;
      pass = ++m_passesBegun;
      m_passes.emplace(pass, std::this_thread::get_id());
    }
    PassScope passScope(*this, pass);
    for (;;) {
      I* listener = Enter(previous, begun);
      if (!listener) return;
      CallScope scope(*this, listener);
      fn(listener);
      previous = listener;
    }
  }

  // Returns once every pass that had begun on another thread when it was
  // called has reached its last listener; passes begun later are not waited
  // for. A listener call of this list may wait: its own pass goes on after.
  void WaitForPassesUnderWay() {
    std::unique_lock<std::mutex> lock(m_lock);
    const uint64_t upTo = m_passesBegun;
    const std::thread::id self = std::this_thread::get_id();
    auto underWay = [&] {
      return std::any_of(m_passes.begin(), m_passes.upper_bound(upTo),
                         [&](const auto& p) { return p.second != self; });
    };
    if (!underWay()) return;
    ++m_waiters;
    m_callEnded.wait(lock, [&] { return !underWay(); });
    --m_waiters;
  }

  std::size_t GetListenerCount() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_listeners.size();
  }

 private:
  struct Call {
    I* listener;
    std::thread::id thread;
  };
  struct Entry {
    uint64_t added;         // the order of its adding
    std::thread::id adder;  // the thread that added it
  };

  // Ends the call that Enter recorded, also when the listener throws.
  class CallScope {
   public:
    CallScope(CListenerHelper& owner, I* listener) : m_owner(owner), m_listener(listener) {}
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
    ~CallScope() { m_owner.Leave(m_listener); }

   private:
    CListenerHelper& m_owner;
    I* m_listener;
  };

  // Ends the pass that ForEach recorded, also when a listener throws.
  class PassScope {
   public:
    PassScope(CListenerHelper& owner, uint64_t pass) : m_owner(owner), m_pass(pass) {}
    PassScope(const PassScope&) = delete;
    PassScope& operator=(const PassScope&) = delete;
    ~PassScope() {
      std::lock_guard<std::mutex> lock(m_owner.m_lock);
      m_owner.m_passes.erase(m_pass);
      if (m_owner.m_waiters > 0) m_owner.m_callEnded.notify_all();
    }

   private:
    CListenerHelper& m_owner;
    uint64_t m_pass;
  };

  // The listener after `previous` (the first one when null) that the pass
  // begun at `begun` reaches, recorded as being called on this thread; null
  // at the end of the list.
  I* Enter(I* previous, uint64_t begun) {
    std::lock_guard<std::mutex> lock(m_lock);
    const std::thread::id self = std::this_thread::get_id();
    auto it = previous ? m_listeners.upper_bound(previous) : m_listeners.begin();
    while (it != m_listeners.end() && it->second.added > begun && it->second.adder != self) ++it;
    if (it == m_listeners.end()) return nullptr;
    m_calls.push_back({it->first, self});
    return it->first;
  }

  void Leave(I* listener) {
    std::lock_guard<std::mutex> lock(m_lock);
    const std::thread::id self = std::this_thread::get_id();
    // The innermost call of this listener on this thread is the latest one.
    for (auto it = m_calls.rbegin(); it != m_calls.rend(); ++it) {
      if (it->listener == listener && it->thread == self) {
        m_calls.erase(std::next(it).base());
        break;
      }
    }
    if (m_waiters > 0) m_callEnded.notify_all();
  }

  std::map<I*, Entry, std::less<I*>> m_listeners;
  uint64_t m_added = 0;  // listeners ever added
  std::vector<Call> m_calls;  // calls in progress, on any thread
  uint64_t m_passesBegun = 0;
  std::map<uint64_t, std::thread::id> m_passes;  // passes in progress and their threads
  int m_waiters = 0;          // threads waiting for a call or a pass to end
  std::condition_variable m_callEnded;
  std::mutex m_lock;
};

// Base that gives a manager AddListener and RemoveListener for interface I.
template <class I>
class CListener {
 public:
  CListener() = default;
  CListener(const CListener&) = delete;
  CListener& operator=(const CListener&) = delete;
  virtual ~CListener() = default;

  virtual void AddListener(I* listener) { m_listenerHelper.AddListener(listener); }
  virtual void RemoveListener(I* listener) { m_listenerHelper.RemoveListener(listener); }
  // See CListenerHelper::WaitForPassesUnderWay.
  void WaitForPassesUnderWay() { m_listenerHelper.WaitForPassesUnderWay(); }

 protected:
  CListenerHelper<I> m_listenerHelper;
};
