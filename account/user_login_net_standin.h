#pragma once
// Stand-in for the automatic re-sign-in until it is built: it keeps the
// switches the main program sets and, while its retry runs, lets a caller
// (a test) report that the network came back, which it passes on as
// RetryLogin to its listeners on the calling thread.

#include <atomic>

#include "core/export.h"
#include "core/listener.h"

class LUMORA_API ILoginCheckNetListener {
 public:
  virtual ~ILoginCheckNetListener() = default;
  virtual void RetryLogin() = 0;
};

class LUMORA_API CUserLoginNet : public CListener<ILoginCheckNetListener> {
 public:
  CUserLoginNet();
  ~CUserLoginNet() override;

  // The re-sign-in is skipped while the sign-in window is open.
  void SetOpenLoginWnd(bool open);
  void StopAutoLogin();
  // Starts waiting for the network.
  void AutoLogin();

  bool IsLoginWndOpen() const { return m_loginWndOpen; }
  bool IsAutoLoginRunning() const { return m_running; }
  int AutoLoginCount() const { return m_starts; }
  // The network is back: a running retry ends and tells the listeners.
  void NetworkReturned();

 private:
  std::atomic<bool> m_loginWndOpen{false};
  std::atomic<bool> m_running{false};
  std::atomic<int> m_starts{0};
};
