/*
 * Collects event bits under a lock and hands them to the virtual Run outside it. PostEvent queues
 * the task through Schedule and merges its bits; Process takes the bits, calls Run, then queues
 * the task again if the pending bits changed meanwhile. The pool must be set before the first
 * PostEvent, or the post is refused.
 */
#include "core/reactor_task.h"

#include "core/task_runner.h"

CReactorTask::CReactorTask() = default;

CReactorTask::~CReactorTask() = default;

std::error_code CReactorTask::PostEvent(std::uint32_t maskLow, std::uint32_t maskHigh) {
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  if (m_pendingLow & kStopEvent) return TaskRefusedError();
  // The lock stays held until the bits are merged, so a runner thread entering Process waits and
  // finds them. While the task is queued, posts of 1 and 4 add up to one low mask of 5.
  std::error_code ec = Schedule();
  if (!ec) {
    m_pendingLow |= maskLow;
    m_pendingHigh |= maskHigh;
  }
  return ec;
}

std::error_code CReactorTask::SetRunnerPool(std::shared_ptr<CTaskRunnerPool> pool) {
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  if (m_queued) return TaskRefusedError();
  m_pool = std::move(pool);
  return std::error_code(0, std::system_category());
}

bool CReactorTask::IsStopped() {
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  return (m_pendingLow & kStopEvent) != 0;
}

void CReactorTask::Stop() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    m_pendingLow |= kStopEvent;
  }
  // The lock is released first, since Process must call Run without it.
  Process();
}

std::error_code CReactorTask::Run(std::uint64_t events) {
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  if (LowEvents(events) & kStopEvent) m_result = TaskCancelledError();
  return m_result;
}

std::error_code CReactorTask::GetResult() {
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  return m_result;
}

void CReactorTask::SetResult(const std::error_code& result) {
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  m_result = result;
}

void CReactorTask::ClearPendingEvents() {
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  m_pendingLow = 0;
  m_pendingHigh = 0;
}

std::error_code CReactorTask::Schedule() {
  if (m_queued) return std::error_code(0, std::system_category());
  std::shared_ptr<CReactorTask> self = weak_from_this().lock();
  if (!self || !m_pool) return TaskRefusedError();
  m_runner = m_pool->GetRunner();
  if (!m_runner || !m_runner->PostTask(std::move(self))) return TaskRefusedError();
  m_queued = true;
  return std::error_code(0, std::system_category());
}

void CReactorTask::Process() {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  std::uint32_t remembered = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    low = m_pendingLow;
    high = m_pendingHigh;
    if (low == 0 && high == 0) {
      m_queued = false;
      return;
    }
    m_pendingHigh = 0;
    // Ordinary bits are consumed but the stop bit stays: low 3 leaves 2 both pending and
    // remembered, so an unchanged stop does not queue the task again.
    m_pendingLow = low & kStopEvent;
    remembered = m_pendingLow;
  }

  Run((static_cast<std::uint64_t>(high) << 32) | low);

  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  const bool more = m_pendingLow != remembered || m_pendingHigh != 0;
  // Cleared before Schedule, which would otherwise report success without posting.
  m_queued = false;
  if (more) Schedule();
}
