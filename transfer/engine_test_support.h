#pragma once
// What the engine's tests share: a pump that runs the manual tick clock fast
// (so retry delays, network polls and hash windows pass in moments), a
// progress listener that records what the task manager tells, and a fake
// network probe.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/delay_timer.h"
#include "core/reactor_task.h"
#include "core/task_runner.h"
#include "core/test_gate.h"
#include "platform/msgloop.h"
#include "platform/net_probe.h"
#include "net/request_records.h"
#include "transfer/trans_interfaces.h"
#include "transfer/trans_scheduler.h"
#include "transfer/trans_task_handler.h"

namespace enginetest {

// Manual ticks, moved by `stepMs` every `everyMs` of real time while alive.
class TickPump {
 public:
  explicit TickPump(uint32_t stepMs = 250, uint32_t everyMs = 2) : step_(stepMs), every_(everyMs) {
    plat::UseManualTicks(1000000);
    CDelayTaskTimer::Get().Start();
    thread_ = std::thread([this] {
      while (!stop_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(every_));
        if (paused_) continue;
        plat::AdvanceManualTicks(step_);
        CDelayTaskTimer::Get().Wake();
      }
    });
  }
  ~TickPump() {
    stop_ = true;
    thread_.join();
    plat::UseRealTicks();
    CDelayTaskTimer::Get().Wake();
  }
  void Pause(bool paused) { paused_ = paused; }

 private:
  const uint32_t step_;
  const uint32_t every_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> paused_{false};
  std::thread thread_;
};

// A handler that never makes a run: the task stays where the manager put it.
class IdleHandler : public CTransTaskHandler {
 public:
  using CTransTaskHandler::CTransTaskHandler;
  void OnTaskExecuted(const std::shared_ptr<TransTaskScheduler>&, const std::shared_ptr<TransSchedulableTask>&) override {}
  std::shared_ptr<TransSchedulableTask> CreateTask() override { return nullptr; }
  std::error_code Resume() override { return {}; }
  std::error_code SetRetrying() override { return {}; }
  std::error_code Pause() override { return {}; }
  std::error_code Delete() override { return {}; }
};

// Manual ticks moved only by the test.
class ManualClock {
 public:
  ManualClock() {
    plat::UseManualTicks(1000000);
    CDelayTaskTimer::Get().Start();
  }
  ~ManualClock() {
    plat::UseRealTicks();
    CDelayTaskTimer::Get().Wake();
  }
  void Advance(uint64_t ms) {
    plat::AdvanceManualTicks(ms);
    CDelayTaskTimer::Get().Wake();
  }
};

// Waits until pred() holds, for at most a generous bound of real time (the
// bound only matters when something is broken).
inline bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds bound = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Holds the one runner of a pool until opened (or gone): what is posted to
// the pool meanwhile waits.
class RunnerHold {
 public:
  explicit RunnerHold(std::size_t slot) : task_(std::make_shared<Holder>()) {
    task_->SetRunnerPool(GetTaskRunnerPoolTable().GetPool(slot));
    task_->PostEvent(1, 0);
  }
  ~RunnerHold() { Open(); }
  bool Entered() { return WaitFor([&] { return task_->entered.load(); }); }
  void Open() { task_->gate.Open(); }

 private:
  struct Holder : CReactorTask {
    std::atomic<bool> entered{false};
    TestGate gate;
    std::error_code Run(uint64_t) override {
      entered = true;
      gate.Wait(std::chrono::minutes(5));
      return {};
    }
  };
  std::shared_ptr<Holder> task_;
};

// While alive, stands between a scheduler and its task source with the
// scheduler's limit lowered: the first worker the scheduler then refuses (it
// does once its limit is reached) waits for `between` before the source
// hears of the refusal. `between` may run on a scheduler thread after the
// hook is gone: it captures by value.
class RefusalHook {
 public:
  RefusalHook(std::shared_ptr<CTransScheduler> scheduler, const std::shared_ptr<TransSchedulableTaskSource>& source,
              uint32_t limit, std::function<void()> between)
      : scheduler_(std::move(scheduler)),
        source_(source),
        limit_(scheduler_->GetLimit()),
        hook_(std::make_shared<Hook>(source, std::move(between))) {
    scheduler_->SetMaxConcurrency(limit);
    scheduler_->SetTaskSource(hook_);
  }
  ~RefusalHook() { Remove(); }
  // The scheduler's own source and limit back.
  void Remove() {
    if (removed_) return;
    removed_ = true;
    if (std::shared_ptr<TransSchedulableTaskSource> source = source_.lock()) scheduler_->SetTaskSource(source);
    scheduler_->SetMaxConcurrency(limit_);
  }
  int Refusals() const { return hook_->refusals; }

 private:
  class Hook : public TransSchedulableTaskSource {
   public:
    Hook(const std::shared_ptr<TransSchedulableTaskSource>& source, std::function<void()> between)
        : source_(source), between_(std::move(between)) {}
    std::shared_ptr<TransSchedulableTask> GetNextTask(const std::shared_ptr<TransTaskScheduler>& scheduler,
                                                      std::shared_ptr<TransTaskExecuteObserver>& observer) override {
      std::shared_ptr<TransSchedulableTaskSource> source = source_.lock();
      return source ? source->GetNextTask(scheduler, observer) : nullptr;
    }
    void OnTaskStart(const std::shared_ptr<TransTaskExecuteObserver>& observer,
                     const std::shared_ptr<TransSchedulableTask>& task) override {
      if (std::shared_ptr<TransSchedulableTaskSource> source = source_.lock()) source->OnTaskStart(observer, task);
    }
    void OnTaskEnd(const std::shared_ptr<TransTaskExecuteObserver>& observer,
                   const std::shared_ptr<TransSchedulableTask>& task) override {
      if (std::shared_ptr<TransSchedulableTaskSource> source = source_.lock()) source->OnTaskEnd(observer, task);
    }
    void OnTaskRefused(const std::shared_ptr<TransTaskExecuteObserver>& observer,
                       const std::shared_ptr<TransSchedulableTask>& task) override {
      if (!fired_.exchange(true)) between_();
      if (std::shared_ptr<TransSchedulableTaskSource> source = source_.lock()) source->OnTaskRefused(observer, task);
      ++refusals;
    }
    std::atomic<int> refusals{0};

   private:
    // Not owned: the source owns the scheduler that holds this.
    const std::weak_ptr<TransSchedulableTaskSource> source_;
    const std::function<void()> between_;
    std::atomic<bool> fired_{false};
  };

  const std::shared_ptr<CTransScheduler> scheduler_;
  const std::weak_ptr<TransSchedulableTaskSource> source_;
  const uint32_t limit_;
  const std::shared_ptr<Hook> hook_;
  bool removed_ = false;
};

// The network as the tests want it: whether the machine is connected, and
// which addresses answer a probe.
class FakeNetwork {
 public:
  // The probe holds the state by value: the network watch may still call a
  // copy of it after this object is gone.
  FakeNetwork() : state_(std::make_shared<State>()) {
    plat::SetNetworkProbeForTest({[state = state_] {
                                    ++state->connectedReads;
                                    return state->connected.load();
                                  },
                                  [state = state_](const std::string& url) {
                                    std::lock_guard<std::mutex> lock(state->mutex);
                                    state->probes.push_back(url);
                                    return state->down.count(url) != 0 || !state->reachable ? 111 : 0;
                                  }});
  }
  ~FakeNetwork() { plat::SetNetworkProbeForTest({}); }
  void SetConnected(bool connected) { state_->connected = connected; }
  void SetReachable(bool reachable) { state_->reachable = reachable; }
  // How often the connection state was read: a test waits for a read that
  // follows its change.
  int ConnectedReads() const { return state_->connectedReads.load(); }
  void SetDown(const std::string& url, bool down) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (down)
      state_->down.insert(url);
    else
      state_->down.erase(url);
  }
  std::vector<std::string> Probes() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->probes;
  }

 private:
  struct State {
    std::atomic<bool> connected{true};
    std::atomic<bool> reachable{true};
    std::atomic<int> connectedReads{0};
    std::mutex mutex;
    std::set<std::string> down;
    std::vector<std::string> probes;
  };
  std::shared_ptr<State> state_;
};

// A worker that does nothing by itself and counts what is asked of it.
class StubWorker : public TransSchedulableTask {
 public:
  explicit StubWorker(std::shared_ptr<TransTaskContext> context = nullptr) : context_(std::move(context)) {}
  void Run() override {}
  std::string GetTaskID() override { return ""; }
  void GetProgress(TransProgressInfo&) override {}
  std::error_code GetRunError() override { return {}; }
  std::shared_ptr<RetOpBase> GetResultExtra() override { return extra; }
  std::error_code Stop() override { return {}; }
  std::error_code Cancel() override { return {}; }
  std::error_code Interrupt() override { return {}; }
  std::error_code Requeue() override { return {}; }
  bool IsStopped() override { return false; }
  std::shared_ptr<TransTaskContext> GetTaskContext() override { return context_; }
  void NotifyHashDone() override { ++hashDone; }
  void CancelNetworkWait() override { ++released; }
  void WaitForNetwork() override {
    ++networkWaits;
    if (duringNetworkWait) duringNetworkWait();
  }

  std::shared_ptr<RetOpBase> extra;
  // What happens on another thread while the run waits for the network.
  std::function<void()> duringNetworkWait;
  std::atomic<int> hashDone{0};
  std::atomic<int> released{0};
  std::atomic<int> networkWaits{0};

 private:
  std::shared_ptr<TransTaskContext> context_;
};

// Records the task manager's notifications.
class ProgressRecorder : public TransProgressVisitor {
 public:
  void OnTaskListInit(std::shared_ptr<TransTaskContextList> list) override {
    Note("listInit", list ? list->size() : 0);
    std::lock_guard<std::mutex> lock(mutex_);
    restored_ = list;
  }
  // The list of the last OnTaskListInit.
  std::shared_ptr<TransTaskContextList> Restored() {
    std::lock_guard<std::mutex> lock(mutex_);
    return restored_;
  }
  void OnTasksCreated(std::shared_ptr<TransTaskContextList> list) override { Note("created", list ? list->size() : 0); }
  void OnTaskStateChanged(std::shared_ptr<TransTaskContext> context) override { Note("state", 1, context); }
  void OnTasksPauseChanged(std::shared_ptr<TransTaskContextList> list) override { Note("pause", list ? list->size() : 0); }
  void OnTaskRemoved(std::shared_ptr<TransTaskContext> context) override { Note("removed", 1, context); }
  void OnTaskFinished(std::shared_ptr<TransTaskContext> context) override { Note("finished", 1, context); }
  void OnTasksDeleted(std::shared_ptr<TransTaskContextList> list) override { Note("deleted", list ? list->size() : 0); }
  void OnTaskRunStart(std::shared_ptr<TransTaskContext> context) override { Note("runStart", 1, context); }
  void OnTaskRunEnd(std::shared_ptr<TransTaskContext> context) override { Note("runEnd", 1, context); }
  void OnTaskCountChanged(std::shared_ptr<int32_t> n) override { Note("failedCount", n ? *n : -1); }
  void OnPauseStateChanged(std::shared_ptr<int32_t> n) override { Note("pausedCount", n ? *n : -1); }
  void OnNetConnectStateChange(std::shared_ptr<int32_t> n) override { Note("net", n ? *n : -1); }

  int Count(const std::string& what, const std::shared_ptr<TransTaskContext>& context = nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const auto& e : events_)
      if (e.what == what && (!context || e.context == context.get())) ++n;
    return n;
  }
  int64_t Last(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = events_.rbegin(); it != events_.rend(); ++it)
      if (it->what == what) return it->value;
    return -1;
  }
  // Waits for the task to end its last run in state 0 or 7 (finished or removed).
  bool WaitEnded(const std::shared_ptr<TransTaskContext>& context, int ends = 1) {
    return WaitFor([&] { return Count("finished", context) + Count("removed", context) >= ends && Count("runEnd", context) >= 1; });
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
    restored_.reset();
  }

 private:
  struct Event {
    std::string what;
    int64_t value;
    const TransTaskContext* context;
  };
  void Note(const char* what, int64_t value, const std::shared_ptr<TransTaskContext>& context = nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({what, value, context.get()});
  }
  std::mutex mutex_;
  std::vector<Event> events_;
  std::shared_ptr<TransTaskContextList> restored_;
};

}  // namespace enginetest
