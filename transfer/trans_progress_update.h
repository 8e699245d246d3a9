#pragma once
// Keeps running transfers visible and stored while they run: a progress
// updater per worker run ticks every 500 ms while data moves (state 5 at the
// first movement, speed changes at most every 1500 ms, the row written at
// every tick), and a folder updater per folder handler refreshes the folder's
// speed every second.

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "core/reactor_task.h"

class TransSchedulableTask;
class TransTaskContext;
struct FolderNodeInfo;

// What the folder updater and the folder walks ask of a folder handler.
class ITransFolderManager {
 public:
  using ContextList = std::list<std::shared_ptr<TransTaskContext>>;
  using NodeList = std::list<std::shared_ptr<FolderNodeInfo>>;
  // The entries of one created (upload) or listed (download) folder, the
  // walk's queue and that folder's own context.
  virtual void AddUploadSubTasks(std::shared_ptr<ContextList>, std::shared_ptr<NodeList>,
                                 std::shared_ptr<TransTaskContext>) {}
  virtual void AddDownloadSubTasks(std::shared_ptr<ContextList>, std::shared_ptr<NodeList>,
                                   std::shared_ptr<TransTaskContext>) {}
  virtual bool IsFolderStopped() { return false; }
  virtual void UpdateFolderProgress() = 0;

 protected:
  virtual ~ITransFolderManager() = default;
};

class CTransTaskProUpdateManager : public CReactorTask {
 public:
  static constexpr uint32_t kProgressEvent = 0x200;
  static constexpr uint32_t kTickEvent = 0x800;
  static constexpr uint32_t kStateEvent = 0x1000;
  static constexpr uint32_t kRowWriteEvent = 0x2000;
  static constexpr uint32_t kTickMs = 500;
  static constexpr std::size_t kRunnerSlot = 12;

  static std::shared_ptr<CTransTaskProUpdateManager> Create(std::shared_ptr<TransSchedulableTask> worker);
  void Start();
  // The worker's completed bytes moved.
  void NotifyProgress();
  // The worker changed its context's state.
  void NotifyStateChanged();
  void RequestRowWrite();
  void Stop() override;

 protected:
  std::error_code Run(uint64_t events) override;

 private:
  explicit CTransTaskProUpdateManager(std::shared_ptr<TransSchedulableTask> worker);

  bool m_stopped = false;                        // under the task lock
  std::shared_ptr<TransSchedulableTask> m_worker;  // under the task lock
  // Touched by Run only.
  bool m_progressPending = false;
  uint32_t m_elapsedMs = 0;
  int64_t m_lastCompletedBytes = 0;
  bool m_firstTick = true;
};

class CTransFolderTaskUpdateManager : public CReactorTask {
 public:
  static constexpr uint32_t kTickEvent = 0x400;
  static constexpr uint32_t kTickMs = 1000;
  static constexpr std::size_t kRunnerSlot = 13;

  static std::shared_ptr<CTransFolderTaskUpdateManager> Create();
  void Start(const std::shared_ptr<ITransFolderManager>& folder);
  void Stop() override;

 protected:
  std::error_code Run(uint64_t events) override;

 private:
  CTransFolderTaskUpdateManager() = default;

  bool m_stopped = false;                       // under the task lock
  std::weak_ptr<ITransFolderManager> m_folder;  // under the task lock
};
