/*
 * Counts running actions per key. The registry creates a counter object on the first add for a key
 * and erases it when a release brings the count to exactly 0. Its lock is held across both the
 * lookup and the call on the counter, so the two act as one step, and the counter's own lock is
 * taken second.
 */
#include "core/action_counter.h"

ActionTaskInfo::ActionTaskInfo(std::int32_t key) : m_key(key) {}

ActionTaskInfo::~ActionTaskInfo() = default;

std::int32_t ActionTaskInfo::Add(std::int32_t n) {
  if (n <= 0) return 0;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_count += n;
  return m_count;
}

std::int32_t ActionTaskInfo::Release() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_count -= 1;
  return m_count;
}

std::int32_t ActionTaskInfo::GetCount() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_count;
}

CActionTaskRegistry& CActionTaskRegistry::Get() {
  static CActionTaskRegistry registry;
  return registry;
}

CActionTaskRegistry::CActionTaskRegistry() = default;

CActionTaskRegistry::~CActionTaskRegistry() = default;

void CActionTaskRegistry::AddActionTask(std::int32_t key, std::int32_t n) {
  // Add would leave the count at 0 for such n, so going on could create an entry that counts
  // nothing.
  if (n < 1) return;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  auto it = m_entries.find(key);
  if (it != m_entries.end()) {
    it->second->Add(n);
    return;
  }
  auto info = std::make_shared<ActionTaskInfo>(key);
  info->Add(n);
  m_entries.emplace(key, std::move(info));
}

void CActionTaskRegistry::ReleaseActionTask(std::int32_t key) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  auto it = m_entries.find(key);
  if (it == m_entries.end()) return;
  // After adds of 1 and 2 the count is 3, so the third release erases the entry.
  if (it->second->Release() == 0) m_entries.erase(it);
}

std::int32_t CActionTaskRegistry::GetActionTaskCount(std::int32_t key) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  auto it = m_entries.find(key);
  return it == m_entries.end() ? 0 : it->second->GetCount();
}

bool CActionTaskRegistry::HasEntry(std::int32_t key) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_entries.count(key) != 0;
}
