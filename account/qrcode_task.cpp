#include "account/qrcode_task.h"

#include "account/user_manager.h"
#include "core/delay_timer.h"
#include "core/task_runner.h"
#include "net/error.h"

std::shared_ptr<QrCodeLoginResultTask> QrCodeLoginResultTask::New() {
  std::shared_ptr<QrCodeLoginResultTask> task(new QrCodeLoginResultTask());
  task->SetRunnerPool(GetTaskRunnerPoolTable().GetDefaultPool());
  std::lock_guard<std::recursive_mutex> lock(task->m_taskLock);
  task->m_stopped = false;
  return task;
}

QrCodeLoginResultTask::QrCodeLoginResultTask() = default;
QrCodeLoginResultTask::~QrCodeLoginResultTask() = default;

std::error_code QrCodeLoginResultTask::StartPolling(const std::string& uuid, const std::string& timeStamp) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    m_stopped = false;
    m_uuid = uuid;
    m_timeStamp = timeStamp;
  }
  return PostEvent(kEventStart, 0);
}

std::error_code QrCodeLoginResultTask::StopPolling() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    m_stopped = true;
    m_uuid.clear();
    m_timeStamp.clear();
  }
  return PostEvent(kEventStop, 0);
}

std::error_code QrCodeLoginResultTask::Run(std::uint64_t events) {
  const std::uint32_t low = LowEvents(events);
  if (low & (kEventStart | kEventPoll)) {
    std::string uuid, timeStamp;
    {
      std::lock_guard<std::recursive_mutex> lock(m_taskLock);
      uuid = m_uuid;
      timeStamp = m_timeStamp;
    }
    // The request goes out without the task's lock: its answer may come
    // back on this thread and stop the task. The next poll is planned first,
    // so that whoever hears this answer finds the next second already counted
    // (a stop cancels it).
    if (!uuid.empty() && !timeStamp.empty()) {
      CDelayTaskTimer::Get().Schedule(shared_from_this(), kPollIntervalMs, kEventPoll, 0);
      CUserManager::Get().QrCodeLoginResult(timeStamp, uuid);
    }
  } else if (low & kEventStop) {
    CDelayTaskTimer::Get().Cancel(shared_from_this());
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    m_stopped = true;
  }
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  m_lastResult = m_stopped ? MakeServerErrorCode(ND_ERR_CANCELLED) : std::error_code();
  return m_lastResult;
}
