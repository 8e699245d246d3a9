/*
 * Builds task contexts in memory, pumps the main thread's messages while waiting for a condition,
 * and logs launches and listener calls for later comparison. UIRecorder turns the listener calls
 * it overrides into CallLog entries; a test can trigger some work, wait in PumpUntil with a
 * predicate that reads the recorder, then check counts, values or order. The recorders read and
 * write under a mutex, so other threads may record while a test reads.
 */
#pragma once
// What the list model's tests share: tasks by id, a pump of the main
// thread's queue, and recorders of what the list model and the collector
// tell their listeners.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/env.h"
#include "platform/msgloop.h"
#include "transfer/trans_task_context.h"
#include "transfer/uimodel/trans_ui_types.h"

namespace uimodeltest {

// The id doubles as the task name, so a row can be recognised by either.
inline std::shared_ptr<TransTaskContext> Task(const std::string& id, int32_t state = TRANS_STATUS_WAITING,
                                              bool upload = true) {
  std::shared_ptr<TransTaskContext> task;
  if (upload)
    task = std::make_shared<CTransFileUpLoadTaskContext>(TRANS_TASK_FILE_UPLOAD);
  else
    task = std::make_shared<CTransFileDownloadTaskContext>(TRANS_TASK_FILE_DOWNLOAD, true);
  task->SetTaskID(id);
  task->SetTaskName(id);
  task->SetState(state);
  return task;
}

// n tasks prefix0, prefix1, ... in one state; no queue for n == 0.
inline std::shared_ptr<TransTaskContextQueue> Contexts(const std::string& prefix, int n, int32_t state) {
  if (n == 0) return nullptr;
  auto queue = std::make_shared<TransTaskContextQueue>();
  // Contexts("a", 3, 0) yields a0, a1 and a2 in state 0, uploads because Task's default is left
  // alone.
  for (int i = 0; i < n; ++i) queue->push_back(Task(prefix + std::to_string(i), state));
  return queue;
}

inline std::shared_ptr<TransTaskContextList> ListOf(std::initializer_list<std::shared_ptr<TransTaskContext>> tasks) {
  return std::make_shared<TransTaskContextList>(tasks);
}

// Runs the main thread's queue until pred holds; false after the bound.
inline bool PumpUntil(const std::function<bool()>& pred, std::chrono::seconds bound = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    // The queue is drained before pred is tested, so pred sees the effect of messages already
    // delivered; it is tested at least once, even with a bound of zero.
    plat::MSG m;
    while (plat::PeekMessageW(&m, nullptr, 0, 0, plat::PM_REMOVE)) plat::DispatchMessageW(&m);
    if (pred()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The wait has a limit because pred may turn true through another thread that posts no message
    // here.
    plat::WaitMessageTimeout(5);
  }
}

// Records what is started through the program launcher; nothing starts.
// The programs named in `failing` fail, every other one works.
class RecordedLauncher {
 public:
  explicit RecordedLauncher(std::set<std::string> failing = {}) {
    // The hook keeps a bare this, so the object must stay at its address and outlive the launches;
    // the destructor installs an empty launcher to drop that pointer.
    SetProgramLauncher([this, failing = std::move(failing)](const std::vector<std::string>& argv) {
      std::lock_guard<std::mutex> lock(mutex_);
      calls_.push_back(argv);
      // An empty argv is recorded and counts as a success, which also keeps argv[0] from being
      // read.
      return argv.empty() || failing.count(argv[0]) == 0;
    });
  }
  ~RecordedLauncher() { SetProgramLauncher({}); }
  RecordedLauncher(const RecordedLauncher&) = delete;
  RecordedLauncher& operator=(const RecordedLauncher&) = delete;
  std::vector<std::vector<std::string>> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::vector<std::string>> calls_;
};

// The bus call that asks the file manager to show the item at `uri`.
inline std::vector<std::string> ShowItemsCall(const std::string& uri) {
  // gdbus parses the method arguments as GVariant text, so the inner quotes belong to them: a uri
  // of x becomes ['x'].
  return {"gdbus", "call", "--session", "--timeout", "10",
          "--dest", "org.freedesktop.FileManager1",
          "--object-path", "/org/freedesktop/FileManager1",
          "--method", "org.freedesktop.FileManager1.ShowItems",
          "['" + uri + "']", "''"};
}

// A log of named calls with their numbers and row records.
class CallLog {
 public:
  // The name is logged whatever else is passed, but a null value adds no number, so Values can be
  // shorter than Count: ErrorChanged noted with 3 and then with null gives Count 2 and Values {3}.
  // A null change leaves the previous one in place.
  void Note(const std::string& name, std::shared_ptr<unsigned long> value = nullptr,
            std::shared_ptr<TRANS_STATECHANGED> change = nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    names_.push_back(name);
    if (value) values_[name].push_back(*value);
    if (change) lastChange_ = change;
    // This is the caller's thread, which lets a test check where notices arrive.
    threads_.insert(std::this_thread::get_id());
  }
  int Count(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const auto& seen : names_) n += seen == name ? 1 : 0;
    return n;
  }
  std::vector<unsigned long> Values(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    // For a name without numbers operator[] makes an empty entry, so the caller gets an empty
    // list.
    return values_[name];
  }
  std::vector<std::string> Names() {
    std::lock_guard<std::mutex> lock(mutex_);
    return names_;
  }
  std::shared_ptr<TRANS_STATECHANGED> LastChange() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastChange_;
  }
  std::set<std::thread::id> Threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    names_.clear();
    values_.clear();
    lastChange_.reset();
    threads_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> names_;
  std::map<std::string, std::vector<unsigned long>> values_;
  std::shared_ptr<TRANS_STATECHANGED> lastChange_;
  std::set<std::thread::id> threads_;
};

// What the list model tells the user interface.
class UIRecorder : public ITransUIListener, public CallLog {
 public:
  // A null list logs 0, just as an empty one does.
  void ItemListInit(std::shared_ptr<TransTaskContextList> tasks) override {
    Note("ItemListInit", std::make_shared<unsigned long>(tasks ? tasks->size() : 0));
  }
  void ItemListChanged() override { Note("ItemListChanged"); }
  void UIListChanged() override { Note("UIListChanged"); }
  void ItemStateChanged(std::shared_ptr<TRANS_STATECHANGED> change) override {
    Note("ItemStateChanged", nullptr, change);
  }
  void ErrorChanged(std::shared_ptr<unsigned long> value) override { Note("ErrorChanged", value); }
  void TransingCountChanged(std::shared_ptr<unsigned long> value) override { Note("TransingCountChanged", value); }
  void TaskCountChanged(std::shared_ptr<unsigned long> value) override { Note("TaskCountChanged", value); }
  void UploadCountChanged(std::shared_ptr<unsigned long> value) override { Note("UploadCountChanged", value); }
  void DownloadCountChanged(std::shared_ptr<unsigned long> value) override { Note("DownloadCountChanged", value); }
  void TransStateChanged(std::shared_ptr<TransState> state) override {
    Note("TransStateChanged", std::make_shared<unsigned long>(state && state->transferring ? 1 : 0));
  }
  void SubItemListChanged() override { Note("SubItemListChanged"); }
  // Rows and file rows share one LastChange; Names tells which kind came last.
  void SubItemStateChanged(std::shared_ptr<TRANS_STATECHANGED> change) override {
    Note("SubItemStateChanged", nullptr, change);
  }
  void SpeedChanged() override { Note("SpeedChanged"); }
  void ShowMenu(std::shared_ptr<unsigned long> mask) override { Note("ShowMenu", mask); }
  void NetConnectStateChanged(std::shared_ptr<unsigned long> value) override { Note("NetConnectStateChanged", value); }
  void OpenFailed(std::shared_ptr<TransOpenFailure>) override { Note("OpenFailed"); }
};

}  // namespace uimodeltest
