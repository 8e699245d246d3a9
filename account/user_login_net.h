#pragma once
// Automatic re-sign-in: after a sign-in failed for want of a network, a task
// watches the network once a second (the interface state, then a connect to
// the check address) and, as soon as the machine is online again, tells the
// main program once, on the main thread, to sign in again.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>

#include "core/export.h"
#include "core/listener.h"
#include "core/reactor_task.h"
#include "core/thread_call.h"

class LUMORA_API ILoginCheckNetListener {
 public:
  virtual ~ILoginCheckNetListener() = default;
  // The network is back: sign in again.
  virtual void RetryLogin() = 0;
};

class CRetryLoginTask;

// Used on the main thread; owned by a shared pointer, or its listeners are
// never told.
class LUMORA_API CUserLoginNet : public CListener<ILoginCheckNetListener>, public CThreadExecute<CUserLoginNet> {
 public:
  CUserLoginNet();
  ~CUserLoginNet() override;

  // Whether the sign-in window is open (the user signs in by hand then).
  void SetOpenLoginWnd(bool open);
  // Starts a watch, unless the sign-in window is open or a watch (running
  // or finished) is held.
  void AutoLogin();
  // Only while the sign-in window is open: stops and drops the watch.
  void StopAutoLogin();
  // Tells every listener RetryLogin, on the main thread.
  void UserRetryLogin();

  // A watch is held and has not told its listeners yet.
  bool IsWatching() const;
  // The held watch has told its listeners because the check address
  // answered while the system reported no network: its word then means
  // online, whatever the system says.
  bool CheckAddressAnswered() const;

 private:
  bool m_loginWndOpen = false;
  std::shared_ptr<CRetryLoginTask> m_task;
};

class LUMORA_API CRetryLoginTask : public CReactorTask {
 public:
  static constexpr std::uint32_t kEventStart = 1;
  static constexpr std::uint32_t kEventStop = kStopEvent;
  static constexpr std::uint32_t kEventCheck = 0x800;
  static constexpr std::uint32_t kEventProbe = 0x2000;
  static constexpr std::uint32_t kCheckDelayMs = 1000;
  // Shared with the thumbnail-information and report tasks.
  static constexpr std::size_t kRunnerSlot = 16;

  static std::shared_ptr<CRetryLoginTask> New();
  ~CRetryLoginTask() override;

  // Watches for this owner from now on.
  std::error_code Start(const std::shared_ptr<CUserLoginNet>& owner);
  // Ends the watch for good.
  void Stop() override;
  // Set by the stop (the watch told its owner or was stopped).
  bool IsFinished();
  // The last probe since the start reached the check address (cleared when
  // the system reported a network).
  bool ProbeAnswered();

 protected:
  CRetryLoginTask();
  std::error_code Run(std::uint64_t events) override;

 private:
  void Probe();
  void Check();
  // Stops, then tells the owner.
  void Finish();

  bool m_stopped = false;
  // Held weakly: an owner that is gone is never called.
  std::weak_ptr<CUserLoginNet> m_owner;

  std::mutex m_probeLock;
  bool m_probeFailed = false;
  bool m_probeDone = false;
};
