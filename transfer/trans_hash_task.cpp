/*
 * Computes the MD5 of local files for uploads, one file at a time and at a limited read rate.
 * AddHashTask queues a request and posts a run event; Run takes one request per event, passes it
 * to HashFile and posts again while the queue holds more. HashFile puts the hash into the task
 * context, then wakes the worker waiting for it or, with no worker, queues a database update. The
 * queue is shared between callers and the runner under m_taskLock, while m_halted tells a read in
 * progress to break off. The read budget depends on the disks that sysfs shows beneath the user's
 * home folder.
 */
#include "transfer/trans_hash_task.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <vector>

#include "core/digest.h"
#include "core/pathutil.h"
#include "core/regular_file.h"
#include "core/strutil.h"
#include "core/task_runner.h"
#include "core/xmlconfig.h"
#include "net/error.h"
#include "platform/msgloop.h"
#include "transfer/db_write_actions.h"
#include "transfer/trans_factory.h"
#include "transfer/trans_scheduler.h"
#include "transfer/trans_task_context.h"

namespace {

std::mutex g_diskReaderMutex;
CTransHashTask::DiskNameReader g_diskReader;

// A file that cannot be opened gives an empty string, so a missing attribute reads as no value.
std::string ReadFirstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string text;
  std::getline(in, text);
  return text;
}

// The whole disks beneath a block device of sysfs: a partition's disk, the
// members of a device-mapper or RAID device (their partitions' disks).
void CollectDisks(const std::filesystem::path& device, std::set<std::filesystem::path>& disks, int depth) {
  std::error_code ec;
  // Bounds the recursion through stacked devices, such as an encrypted volume on LVM on RAID.
  if (depth > 8) return;
  bool layered = false;
  for (std::filesystem::directory_iterator it(device / "slaves", ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path member = std::filesystem::canonical(it->path(), ec);
    // A member that does not resolve is skipped; the increment sets ec anew, so the loop goes on
    // with the next one.
    if (ec) continue;
    layered = true;
    CollectDisks(member, disks, depth + 1);
  }
  if (layered) return;
  // In sysfs a partition's directory lies inside its disk's: .../sda/sda1 gives .../sda. The set
  // keeps a disk once even when several members are partitions of it.
  disks.insert(std::filesystem::exists(device / "partition", ec) ? device.parent_path() : device);
}

}  // namespace

// Returns 0 when the question was answered, even with no drive found, and 1 when a path could not
// be examined. Names are appended; the list is not cleared first.
int ReadDataDriveNames(const std::filesystem::path& data, const std::filesystem::path& sysfs,
                       std::list<std::wstring>& names) {
  struct stat st {};
  if (::stat(data.c_str(), &st) != 0) return 1;
  // A file system on device 8:1 is looked up as dev/block/8:1 below sysfs.
  const std::filesystem::path link =
      sysfs / "dev" / "block" / (std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)));
  std::error_code ec;
  // No block device beneath (tmpfs, network and overlay mounts): no drive.
  if (!std::filesystem::exists(link, ec)) return 0;
  // The link must be resolved first: CollectDisks takes a partition's disk from the parent
  // directory, and the link's own parent is only dev/block.
  const std::filesystem::path device = std::filesystem::canonical(link, ec);
  if (ec) return 1;
  std::set<std::filesystem::path> disks;
  CollectDisks(device, disks, 0);
  for (const auto& disk : disks) {
    // The name is the kernel's, so a solid-state sda becomes "sda SSD"; LoadHashLimitSize looks
    // for that suffix.
    std::wstring name = Utf8ToWide(disk.filename().string());
    // What the kernel knows of the disk, not its marketing name, decides.
    if (ReadFirstLine(disk / "queue" / "rotational") == "0") name += L" SSD";
    names.push_back(name);
  }
  return 0;
}

namespace {

std::string ToUpper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::shared_ptr<CTransHashTask> CTransHashTask::New() {
  std::shared_ptr<CTransHashTask> task(new CTransHashTask());
  task->SetRunnerPool(GetTaskRunnerPoolTable().GetPool(kRunnerSlot));
  return task;
}

// An empty reader brings back the reading of sysfs.
void CTransHashTask::SetDiskNameReaderForTest(DiskNameReader reader) {
  std::lock_guard<std::mutex> lock(g_diskReaderMutex);
  g_diskReader = std::move(reader);
}

int CTransHashTask::GetDiskDriveNames(std::list<std::wstring>& names) {
  DiskNameReader reader;
  {
    std::lock_guard<std::mutex> lock(g_diskReaderMutex);
    // Copied under the lock and called outside it, so a slow reader does not block the setter.
    reader = g_diskReader;
  }
  if (reader) return reader(names);
  // The files to hash are the user's, under the home folder.
  const char* home = std::getenv("HOME");
  return ReadDataDriveNames(home && *home ? home : "/", "/sys", names);
}

// Sets how many bytes HashFile may read per second. A configured value of zero or less means the
// default, and a single solid-state disk doubles either: 1000 becomes 2000. When the disks cannot
// be read the list stays empty and nothing is doubled.
void CTransHashTask::LoadHashLimitSize() {
  std::list<std::wstring> names;
  GetDiskDriveNames(names);
  m_singleSsd = names.size() == 1 && names.front().find(L"SSD") != std::wstring::npos;
  int configured = 0;
  GetXmlConfigInt(configured, L"hash_limit_size", L"transfercfg.xml");
  uint32_t budget = configured > 0 ? static_cast<uint32_t>(configured) : kDefaultBudget;
  if (m_singleSsd) budget *= 2;
  m_budget = budget;
}

// Keeps hashing off the first two processors and the last one. With 8 processors and active 0xFF
// the result is 0x7C; with 4 only processor 2 is left, and with 3 nothing. With two processors it
// is the second one, if active.
uint64_t CTransHashTask::HashAffinityMask(unsigned processors, uint64_t active) {
  if (processors <= 1 || processors > 64) return active;
  if (processors == 2) return active & (uint64_t{1} << 1);
  return active & ~(uint64_t{1} | uint64_t{2} | (uint64_t{1} << (processors - 1)));
}

void CTransHashTask::SetAffinity() {
  // Set before anything can fail, so the affinity is tried once only.
  m_affinitySet = true;
  cpu_set_t set;
  CPU_ZERO(&set);
  // Pid 0 means the calling thread, so this has to run on the hash runner, where Run calls it.
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return;
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (online <= 1 || online > 64) return;
  uint64_t active = 0;
  for (int i = 0; i < 64; ++i)
    if (CPU_ISSET(i, &set)) active |= uint64_t{1} << i;
  const uint64_t mask = HashAffinityMask(static_cast<unsigned>(online), active);
  if (mask == 0) return;  // three processors: the affinity stays as it was
  CPU_ZERO(&set);
  for (int i = 0; i < 64; ++i)
    if (mask & (uint64_t{1} << i)) CPU_SET(i, &set);
  // Refused or not, hashing goes on.
  (void)::sched_setaffinity(0, sizeof set, &set);
}

std::error_code CTransHashTask::AddHashTask(const std::shared_ptr<TransTaskContext>& context,
                                            const std::shared_ptr<TransSchedulableTask>& worker) {
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  auto request = std::make_shared<HashTaskInfo>();
  request->context = context;
  request->waitingWorker = worker;
  // A request with a worker holds up an upload, so it goes ahead of those queued in advance.
  if (worker)
    m_queue.push_front(request);
  else
    m_queue.push_back(request);
  m_halted = false;
  PostEvent(kRunEvent, 0);
  return {};
}

std::error_code CTransHashTask::Pause() {
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  if (m_paused) return {};
  m_halted = true;
  m_paused = true;
  m_resumed = false;
  return {};
}

// Run drops run events while halted without posting new ones, so a queue that outlived the pause
// needs a fresh event here.
void CTransHashTask::Resume() {
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  if (m_resumed) return;
  m_halted = false;
  if (!m_queue.empty()) PostEvent(kRunEvent, 0);
  m_resumed = true;
  m_paused = false;
}

void CTransHashTask::StopHashing() {
  Pause();
  PostEvent(kStopEvent, 0);
}

std::size_t CTransHashTask::GetQueueLength() {
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  return m_queue.size();
}

std::error_code CTransHashTask::Run(uint64_t events) {
  const uint32_t low = LowEvents(events);
  if (low & kStopEvent) {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    m_queue.clear();
    return std::error_code(ND_ERR_CANCELLED, std::generic_category());
  }
  if (!(low & kRunEvent)) return {};
  if (!m_affinitySet) SetAffinity();
  if (m_halted) return {};
  std::shared_ptr<HashTaskInfo> request;
  {
    // The lock covers only the taking of the request; callers can queue or pause while the file is
    // read.
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    if (!m_queue.empty()) {
      request = m_queue.front();
      m_queue.pop_front();
    }
  }
  if (request && request->context) {
    const std::shared_ptr<TransTaskContext>& context = request->context;
    // The hash may be there already when the same file was queued twice; a waiting worker is then
    // woken without a second read.
    const bool hashed = !context->GetFileHash().empty();
    if (!hashed && context->GetState() != TRANS_STATUS_REMOVED)
      HashFile(request);
    else if (request->waitingWorker && hashed)
      request->waitingWorker->NotifyHashDone();
  }
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  // One file per event lets a stop event in between two files.
  if (!m_queue.empty()) PostEvent(kRunEvent, 0);
  return {};
}

std::error_code CTransHashTask::HashFile(const std::shared_ptr<HashTaskInfo>& request) {
  std::wstring path;
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    path = request->context->GetLocalPath();
    request->startTick = plat::GetTickCount();
  }
  std::string hash;
  uint32_t error = 0;
  // Only a regular file is read: a FIFO would hold this one thread (and
  // every upload behind it) in the open, a device such as /dev/zero in reads
  // that never end.
  int openError = 0;
  int fd = OpenRegularFile(path, O_RDONLY, openError);
  if (fd < 0) {
    error = openError == kNotRegularFile ? static_cast<uint32_t>(ND_ERR_FILE_ACCESS) : ErrnoToWin32Error(openError);
  } else {
    std::vector<char> buffer(kReadBlock);
    CMd5Hash md5;
    uint32_t windowStart = plat::GetTickCount();
    uint64_t inWindow = 0;
    for (;;) {
      // Checked before each block. Breaking off here leaves the hash empty and the error 0.
      if (m_halted || request->context->GetState() == TRANS_STATUS_REMOVED) break;
      ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        error = ErrnoToWin32Error(errno);
        break;
      }
      // Only the end of the file yields a hash, and an empty file has one too, so an empty string
      // means the read did not finish.
      if (n == 0) {
        md5.Final();
        hash = ToUpper(md5.HexDigest());
        break;
      }
      inWindow += static_cast<uint64_t>(n);
      md5.Update(buffer.data(), static_cast<size_t>(n));
      const uint32_t elapsed = plat::GetTickCount() - windowStart;
      // When the budget is used up after 300 ms, the thread sleeps the other 700; a window that
      // lasted a full second starts over without a sleep. The unsigned tick difference stays right
      // when the counter wraps.
      if (inWindow >= m_budget || elapsed >= 1000) {
        inWindow = 0;
        if (elapsed < 1000) plat::SleepTicks(1000 - elapsed);
        windowStart = plat::GetTickCount();
      }
    }
    ::close(fd);
  }
  const uint32_t spent = plat::GetTickCount() - request->startTick;
  if (request->waitingWorker) {
    // The context is filled before NotifyHashDone, so the woken worker finds the result or the
    // error in it.
    if (std::shared_ptr<TransTaskContext> context = request->waitingWorker->GetTaskContext()) {
      if (hash.empty()) context->SetErrorCode(static_cast<int32_t>(error));
      context->SetFileHash(hash);
      context->SetHashTime(spent);
    }
    request->waitingWorker->NotifyHashDone();
  } else if (!hash.empty() && request->context->GetState() != TRANS_STATUS_REMOVED) {
    // With no worker waiting, only a finished hash is kept; a failure leaves the context
    // untouched.
    request->context->SetFileHash(hash);
    request->context->SetHashTime(spent);
    if (std::shared_ptr<TransDBActionMan> queue = CTransFactory::GetInstance()->GetWriteDBManager())
      queue->AddAction(std::make_shared<CFileUPdateDBAction>(request->context));
  }
  return std::error_code(static_cast<int>(error), std::generic_category());
}
