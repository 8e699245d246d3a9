#pragma once
// Per kind of user action, how many actions are in flight. An entry exists
// only while its count is above 0.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "core/export.h"

class LUMORA_API ActionTaskInfo {
 public:
  explicit ActionTaskInfo(std::int32_t key);
  virtual ~ActionTaskInfo();

  // Adds n when n > 0 and returns the new count; otherwise 0, unchanged.
  virtual std::int32_t Add(std::int32_t n);
  // Subtracts 1; the new count.
  virtual std::int32_t Release();

  std::int32_t GetKey() const { return m_key; }
  std::int32_t GetCount();

 private:
  const std::int32_t m_key;
  std::int32_t m_count = 0;
  std::recursive_mutex m_lock;
};

class LUMORA_API CActionTaskRegistry {
 public:
  static CActionTaskRegistry& Get();

  // The process-wide registry comes from Get; tests may build their own.
  CActionTaskRegistry();
  ~CActionTaskRegistry();
  CActionTaskRegistry(const CActionTaskRegistry&) = delete;
  CActionTaskRegistry& operator=(const CActionTaskRegistry&) = delete;

  // Ignored when n < 1.
  void AddActionTask(std::int32_t key, std::int32_t n);
  // Removes the entry when its count reaches 0; ignored for a key without entry.
  void ReleaseActionTask(std::int32_t key);

  // The count of a key; 0 when it has no entry.
  std::int32_t GetActionTaskCount(std::int32_t key);
  bool HasEntry(std::int32_t key);

 private:
  std::map<std::int32_t, std::shared_ptr<ActionTaskInfo>> m_entries;
  std::recursive_mutex m_lock;
};
