#pragma once
// Document preview: a cloud document opens with the desktop's program for its
// type, from a cached copy whose MD5 matches or after one download at a time
// on a scheduler of its own. The engine reports on its own threads; the
// user-interface side carries each outcome to the main thread.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>

#include "core/export.h"
#include "core/listener.h"
#include "core/reactor_task.h"
#include "core/thread_call.h"
#include "transfer/trans_scheduler.h"
#include "transfer/trans_task_context.h"

class CTransTaskHandler;

// The outcome: 0 the document was opened, 1 its download failed.
struct LUMORA_API FSMRESPAR_DOCMENT {
  std::shared_ptr<unsigned long> result;
};

class LUMORA_API IPreviewDocmentListener {
 public:
  virtual ~IPreviewDocmentListener();
  virtual void PreviewDocmentResponse(FSMRESPAR_DOCMENT* record) = 0;
};

class LUMORA_API IPreviewDocmentRetListener {
 public:
  virtual ~IPreviewDocmentRetListener();
  virtual void DocumentPreviewReady(std::shared_ptr<unsigned long> result) = 0;
};

class LUMORA_API IPreviewDocmentManager {
 public:
  virtual ~IPreviewDocmentManager();
  // -1 (generic) for no contexts; otherwise queued for the engine's runner.
  virtual std::error_code RequestPreviewDocment(std::shared_ptr<TransTaskContextList> contexts) = 0;
  virtual void AddListener(IPreviewDocmentListener* listener) = 0;
  virtual void RemoveListener(IPreviewDocmentListener* listener) = 0;
};

class LUMORA_API CPreviewDocmentMan : public TransSchedulableTaskSource,
                                      public CReactorTask,
                                      public IPreviewDocmentManager {
 public:
  static constexpr std::uint32_t kEventCreateScheduler = 1;
  static constexpr std::uint32_t kEventRequests = 0x200;
  static constexpr std::uint32_t kEventIdle = 0x100;
  static constexpr std::size_t kRunnerSlot = 28;

  static std::shared_ptr<IPreviewDocmentManager> GetPreviewDocmentMan();

  std::error_code RequestPreviewDocment(std::shared_ptr<TransTaskContextList> contexts) override;
  void AddListener(IPreviewDocmentListener* listener) override { m_listeners.AddListener(listener); }
  void RemoveListener(IPreviewDocmentListener* listener) override { m_listeners.RemoveListener(listener); }

  std::shared_ptr<TransSchedulableTask> GetNextTask(const std::shared_ptr<TransTaskScheduler>& scheduler,
                                                    std::shared_ptr<TransTaskExecuteObserver>& observer) override;
  void OnTaskStart(const std::shared_ptr<TransTaskExecuteObserver>&,
                   const std::shared_ptr<TransSchedulableTask>&) override {}
  void OnTaskEnd(const std::shared_ptr<TransTaskExecuteObserver>& observer,
                 const std::shared_ptr<TransSchedulableTask>& task) override;
  void OnTaskRefused(const std::shared_ptr<TransTaskExecuteObserver>& observer,
                     const std::shared_ptr<TransSchedulableTask>& task) override;
  // Stops the scheduler and forgets the download in progress.
  void Shutdown();
  // Tests: the handlers of the running list.
  std::size_t GetRunningCount();

  CPreviewDocmentMan();
  ~CPreviewDocmentMan() override;

 protected:
  std::error_code Run(std::uint64_t events) override;

 private:
  void CreateScheduler();
  void StartQueuedRequests(const std::list<std::shared_ptr<TransTaskContextList>>& batch);
  void ReplaceRunningHandlers(const std::shared_ptr<CTransTaskHandler>& handler);
  void Report(unsigned long result);

  CListenerHelper<IPreviewDocmentListener> m_listeners;
  std::atomic<bool> m_cancel{false};
  std::mutex m_runningLock;
  std::shared_ptr<CTransScheduler> m_scheduler;
  std::list<std::shared_ptr<CTransTaskHandler>> m_running;
  std::mutex m_queueLock;
  std::list<std::shared_ptr<TransTaskContextList>> m_queue;
};

class LUMORA_API CPreviewDocmentUIMan : public CThreadExecute<CPreviewDocmentUIMan>, public IPreviewDocmentListener {
 public:
  static std::shared_ptr<CPreviewDocmentUIMan>& GetPreviewDocmentUIMan();

  void AddListener(IPreviewDocmentRetListener* listener) { m_listeners.AddListener(listener); }
  void RemoveListener(IPreviewDocmentRetListener* listener) { m_listeners.RemoveListener(listener); }
  void PreviewDocmentResponse(FSMRESPAR_DOCMENT* record) override;
  // On the main thread: every listener; elsewhere posted there.
  void PtrPreviewDocment(std::shared_ptr<unsigned long> result);

  CPreviewDocmentUIMan();
  ~CPreviewDocmentUIMan() override;

 private:
  CListenerHelper<IPreviewDocmentRetListener> m_listeners;
  std::shared_ptr<IPreviewDocmentManager> m_engine;
};
