#include "account/change_corp_space.h"

#include "account/user_manager.h"
#include "core/task_runner.h"

// ---- the manager

CChangeCorpSpaceManager::CChangeCorpSpaceManager() = default;

CChangeCorpSpaceManager::~CChangeCorpSpaceManager() { InitChangeCorpspaceTask(); }

bool CChangeCorpSpaceManager::StopLastCorpSpaceInfo() {
  if (!m_task) m_task = CChangeCorpspaceTask::New();
  return m_task->StopLastSpace(weak_from_this().lock()).value() != CChangeCorpspaceTask::kErrorLeaving;
}

void CChangeCorpSpaceManager::InitNewCoprSpaceInfo() {
  if (m_task) m_task->InitNewSpace(weak_from_this().lock());
}

void CChangeCorpSpaceManager::InitChangeCorpspaceTask() {
  if (!m_task) return;
  m_task->Stop();
  m_task.reset();
}

void CChangeCorpSpaceManager::StopLastCorpSpaceComplete() {
  if (OnMainThreadOrPost(&CChangeCorpSpaceManager::StopLastCorpSpaceComplete))
    m_listenerHelper.Notify(&IChangeCorpSpaceListener::StopLastCorpSpaceComplete);
}

void CChangeCorpSpaceManager::InitNewCorpSpaceComplete() {
  if (OnMainThreadOrPost(&CChangeCorpSpaceManager::InitNewCorpSpaceComplete))
    m_listenerHelper.Notify(&IChangeCorpSpaceListener::InitNewCorpSpaceComplete);
}

// ---- the task

std::shared_ptr<CChangeCorpspaceTask> CChangeCorpspaceTask::New() {
  std::shared_ptr<CChangeCorpspaceTask> task(new CChangeCorpspaceTask());
  task->SetRunnerPool(GetTaskRunnerPoolTable().GetPool(kRunnerSlot));
  return task;
}

CChangeCorpspaceTask::CChangeCorpspaceTask() = default;
CChangeCorpspaceTask::~CChangeCorpspaceTask() = default;

std::error_code CChangeCorpspaceTask::StopLastSpace(const std::shared_ptr<CChangeCorpSpaceManager>& manager) {
  if (m_leaving.exchange(true)) return std::error_code(kErrorLeaving, std::generic_category());
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    m_stopped = false;
    m_target = manager;
  }
  const std::error_code posted = PostEvent(kEventLeave, 0);
  // A leave that no runner took is not under way.
  if (posted) m_leaving = false;
  return posted;
}

std::error_code CChangeCorpspaceTask::InitNewSpace(const std::shared_ptr<CChangeCorpSpaceManager>& manager) {
  if (!m_left) return {};
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    m_stopped = false;
    m_target = manager;
  }
  PostEvent(kEventStart, 0);
  return {};
}

void CChangeCorpspaceTask::Stop() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    m_stopped = true;
    m_leaving = false;
    m_left = false;
  }
  // Without a runner to take the stop, the base ends the task here.
  if (PostEvent(kEventStop, 0)) CReactorTask::Stop();
}

std::shared_ptr<CChangeCorpSpaceManager> CChangeCorpspaceTask::Target() {
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  return m_target.lock();
}

std::error_code CChangeCorpspaceTask::Run(std::uint64_t events) {
  const std::uint32_t low = LowEvents(events);
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    // A stop that came with a half wins: that half never runs.
    if (low & kEventStop) {
      m_stopped = true;
      return {};
    }
  }
  // The manager is held only while it is told, never across a half: one
  // the program drops meanwhile is gone and hears nothing.
  if ((low & kEventLeave) && Target()) {
    CUserManagerDelegate::Get().ProcessLogout();
    // The state moves before the listeners hear of it: their answer is the
    // start of the new space, which is refused outside the left state.
    m_leaving = false;
    m_left = true;
    if (auto target = Target()) target->StopLastCorpSpaceComplete();
  }
  if ((low & kEventStart) && Target()) {
    CUserManagerDelegate::Get().ProcessLoginComplete();
    m_left = false;
    if (auto target = Target()) target->InitNewCorpSpaceComplete();
  }
  return {};
}
