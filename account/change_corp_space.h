#pragma once
// The enterprise space switch: leaving the old space (the sign-in
// completion's engine stops) and starting the new one (it starts again),
// each half on a runner thread of its own pool, each announced to the main
// program on the main thread. Between the halves the main program picks the
// new current enterprise.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <system_error>

#include "core/export.h"
#include "core/listener.h"
#include "core/reactor_task.h"
#include "core/thread_call.h"

class LUMORA_API IChangeCorpSpaceListener {
 public:
  virtual ~IChangeCorpSpaceListener() = default;
  // The old space has been left.
  virtual void StopLastCorpSpaceComplete() = 0;
  // The new space has been started.
  virtual void InitNewCorpSpaceComplete() = 0;
};

class CChangeCorpspaceTask;

// Owned by a shared pointer, or its listeners are never told.
class LUMORA_API CChangeCorpSpaceManager : public CListener<IChangeCorpSpaceListener>,
                                           public CThreadExecute<CChangeCorpSpaceManager> {
 public:
  CChangeCorpSpaceManager();
  ~CChangeCorpSpaceManager() override;

  // Starts leaving the old space; false while an earlier leave is under way.
  bool StopLastCorpSpaceInfo();
  // Starts the new space, but only once the old one has been left.
  void InitNewCoprSpaceInfo();
  // Stops and drops the switch task; the next leave makes a new one.
  void InitChangeCorpspaceTask();

  // Tell every listener, on the main thread (posted there from elsewhere).
  void StopLastCorpSpaceComplete();
  void InitNewCorpSpaceComplete();

 private:
  std::shared_ptr<CChangeCorpspaceTask> m_task;
};

class LUMORA_API CChangeCorpspaceTask : public CReactorTask {
 public:
  static constexpr std::uint32_t kEventLeave = 1;
  static constexpr std::uint32_t kEventStop = kStopEvent;
  static constexpr std::uint32_t kEventStart = 0x40;
  // The runner pool that serves this task alone.
  static constexpr std::size_t kRunnerSlot = 18;
  // Error of a leave asked for while one is under way (invalid argument).
  static constexpr int kErrorLeaving = 22;

  static std::shared_ptr<CChangeCorpspaceTask> New();
  ~CChangeCorpspaceTask() override;

  // Posts the leave; kErrorLeaving (generic) while leaving.
  std::error_code StopLastSpace(const std::shared_ptr<CChangeCorpSpaceManager>& manager);
  // Posts the start when the old space has been left; always succeeds.
  std::error_code InitNewSpace(const std::shared_ptr<CChangeCorpSpaceManager>& manager);
  // Back to idle and stopped for good: a half that has not run yet never runs.
  void Stop() override;

  bool IsLeaving() const { return m_leaving; }
  bool IsLeft() const { return m_left; }

 protected:
  CChangeCorpspaceTask();
  std::error_code Run(std::uint64_t events) override;

 private:
  std::shared_ptr<CChangeCorpSpaceManager> Target();

  bool m_stopped = false;
  // Written by the main thread and the runner.
  std::atomic<bool> m_leaving{false};
  std::atomic<bool> m_left{false};
  // Held weakly: a manager that is gone is never called.
  std::weak_ptr<CChangeCorpSpaceManager> m_target;
};
