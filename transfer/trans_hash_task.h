#pragma once
// The one MD5 hasher of the engine: a reactor task on a runner of its own
// that hashes one queued file at a time, at most a byte budget per one-second
// window of the tick clock, and hands the 32 upper-case hex digits to the
// worker that waits for them, or stores them in the task's row ahead of its
// run.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <system_error>

#include "core/reactor_task.h"

class TransSchedulableTask;
class TransTaskContext;

struct HashTaskInfo {
  std::shared_ptr<TransTaskContext> context;
  std::shared_ptr<TransSchedulableTask> waitingWorker;  // empty when nobody waits
  uint32_t startTick = 0;
};

// The whole disks a path lives on, as sysfs (mounted at sysfs) shows them:
// the disk of its partition, or every member disk of a device-mapper or RAID
// device; a non-rotational disk's name ends in " SSD". None for a path on no
// block device (tmpfs, network file systems). 0 on success, 1 when the path
// cannot be read.
int ReadDataDriveNames(const std::filesystem::path& data, const std::filesystem::path& sysfs,
                       std::list<std::wstring>& names);

class CTransHashTask : public CReactorTask {
 public:
  static constexpr uint32_t kRunEvent = 0x1;
  static constexpr uint32_t kDefaultBudget = 0x3200000;  // 50 MiB per second
  static constexpr uint32_t kReadBlock = 0x8000;
  static constexpr std::size_t kRunnerSlot = 15;

  static std::shared_ptr<CTransHashTask> New();
  // The budget from transfercfg.xml hash_limit_size (0 or missing: the
  // default), doubled when the data lives on exactly one drive and that
  // drive is an SSD.
  void LoadHashLimitSize();
  // The friendly names of the disk drives: 0 on success, 1 when they cannot
  // be listed.
  static int GetDiskDriveNames(std::list<std::wstring>& names);
  // A request with a waiting worker goes before every request without one.
  std::error_code AddHashTask(const std::shared_ptr<TransTaskContext>& context,
                              const std::shared_ptr<TransSchedulableTask>& worker);
  std::error_code Pause();
  void Resume();
  // Pause, then the reactor's final stop: the queue is dropped.
  void StopHashing();

  uint32_t GetByteBudget() const { return m_budget; }
  bool IsSingleSsd() const { return m_singleSsd; }
  std::size_t GetQueueLength();

  // Where the drive names come from: the drives under the home folder
  // (ReadDataDriveNames) unless a test puts its own list in (an empty
  // function restores it).
  using DiskNameReader = std::function<int(std::list<std::wstring>& names)>;
  static void SetDiskNameReaderForTest(DiskNameReader reader);
  // The processors the hash thread may use: processor 1 alone with two,
  // none of 0, 1 and the last with three or more (empty with three).
  static uint64_t HashAffinityMask(unsigned processors, uint64_t active);

 protected:
  std::error_code Run(uint64_t events) override;

 private:
  CTransHashTask() = default;
  std::error_code HashFile(const std::shared_ptr<HashTaskInfo>& request);
  void SetAffinity();

  std::list<std::shared_ptr<HashTaskInfo>> m_queue;  // under the task lock
  std::atomic<bool> m_halted{false};
  bool m_paused = false;   // under the task lock
  bool m_resumed = false;  // under the task lock
  bool m_affinitySet = false;
  uint32_t m_budget = kDefaultBudget;
  bool m_singleSsd = false;
};
