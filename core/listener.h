#pragma once
// Observer lists. Listeners are kept once each, in ascending address order,
// and notified in that order with the list lock held. The lock is recursive,
// so a listener may add or remove listeners (itself included) from inside a
// notification on the same thread: a removed listener is not reached any
// more, an added one is reached when its address comes later in the pass.

#include <functional>
#include <map>
#include <mutex>

template <class I>
class CListenerHelper {
 public:
  CListenerHelper() = default;
  CListenerHelper(const CListenerHelper&) = delete;
  CListenerHelper& operator=(const CListenerHelper&) = delete;
  virtual ~CListenerHelper() = default;

  bool AddListener(I* listener) {
    if (!listener) return false;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_listeners.emplace(listener, listener);
    return true;
  }

  void RemoveListener(I* listener) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_listeners.erase(listener);
  }

  // Calls `method` on every listener with the same arguments; shared-pointer
  // arguments are shared by all listeners of the pass.
  template <class Method, class... Args>
  void Notify(Method method, const Args&... args) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Walk by key rather than by iterator, so that listeners removed during
    // the pass (the current one included) never leave a dangling position.
    auto it = m_listeners.begin();
    while (it != m_listeners.end()) {
      I* listener = it->second;
      std::invoke(method, listener, args...);
      it = m_listeners.upper_bound(listener);
    }
  }

  // Calls fn(listener) for every listener, in the same way as Notify.
  template <class Fn>
  void ForEach(Fn&& fn) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    auto it = m_listeners.begin();
    while (it != m_listeners.end()) {
      I* listener = it->second;
      fn(listener);
      it = m_listeners.upper_bound(listener);
    }
  }

  std::size_t GetListenerCount() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_listeners.size();
  }

 private:
  std::map<I*, I*, std::less<I*>> m_listeners;
  std::recursive_mutex m_lock;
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

 protected:
  CListenerHelper<I> m_listenerHelper;
};
