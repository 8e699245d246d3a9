/*
 * Fits the transfer block size to the network failures reported to it. Public calls post events
 * and Run handles them, so the failure counts need no lock; samples cross threads under
 * m_sampleLock, and the level and length are published as atomics. Start has to be called once for
 * the evaluations to begin.
 */
#include "transfer/trans_block_length.h"

#include "core/delay_timer.h"
#include "core/setting.h"
#include "core/task_runner.h"
#include "transfer/trans_net_check.h"

std::shared_ptr<CTransDataPackageLenghtManager> CTransDataPackageLenghtManager::GetInstance() {
  static const std::shared_ptr<CTransDataPackageLenghtManager> instance = [] {
    // Plain new, because make_shared cannot reach the private constructor.
    std::shared_ptr<CTransDataPackageLenghtManager> manager(new CTransDataPackageLenghtManager());
    manager->SetRunnerPool(GetTaskRunnerPoolTable().GetPool(kRunnerSlot));
    return manager;
  }();
  return instance;
}

// Level 1 gives 26214 bytes and level 4 gives 104856. Level 5 gives the default 131072, not 5 *
// 26214 = 131070.
int32_t CTransDataPackageLenghtManager::LengthOfLevel(int32_t level) {
  return level >= 5 ? kDefaultBlockLength : level * kLevelStep;
}

void CTransDataPackageLenghtManager::Start() {
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  PostEvent(kTransStartEvent, 0);
}

void CTransDataPackageLenghtManager::AddSample(const std::shared_ptr<TransTaskContext>& context) {
  if (!context) return;
  {
    std::lock_guard<std::mutex> lock(m_sampleLock);
    m_samples.push_back(context);
  }
  PostEvent(kSampleEvent, 0);
}

int32_t CTransDataPackageLenghtManager::GetBlockLength() {
  if (SettingOptionData::Get().Snapshot().UploadLimit) return kDefaultBlockLength;
  return m_blockLength.load();
}

void CTransDataPackageLenghtManager::ResetForTest() { PostEvent(kResetEvent, 0); }

std::error_code CTransDataPackageLenghtManager::Run(uint64_t events) {
  const uint32_t low = LowEvents(events);
  if (low & kResetEvent) {
    std::lock_guard<std::mutex> lock(m_sampleLock);
    m_samples.clear();
    m_failureCounts.clear();
    m_level = 5;
    m_blockLength = kDefaultBlockLength;
    return {};
  }
  // One chain per process: it re-arms itself every period, and a start that
  // arrives together with an evaluation does not cut it.
  if ((low & kTransStartEvent) && !m_armed.exchange(true))
    CDelayTaskTimer::Get().Schedule(shared_from_this(), kPeriodMs, kEvaluateEvent, 0);
  if (low & kEvaluateEvent) {
    Evaluate();
    CDelayTaskTimer::Get().Schedule(shared_from_this(), kPeriodMs, kEvaluateEvent, 0);
  } else if (low & kSampleEvent) {
    // Samples that arrive with an evaluation wait for the next sample event.
    std::list<std::shared_ptr<TransTaskContext>> samples;
    {
      std::lock_guard<std::mutex> lock(m_sampleLock);
      samples.swap(m_samples);
    }
    // A task reported three times is one entry with count 3. The map keeps its context alive until
    // Evaluate clears it.
    for (auto& context : samples) ++m_failureCounts[context];
  }
  return {};
}

// Uses the whole-number average of failures per failing task. Two tasks with 9 failures give 4 and
// the level stays; with 10 they give 5, and level 5 drops to 4.
void CTransDataPackageLenghtManager::Evaluate() {
  const std::size_t tasks = m_failureCounts.size();
  int64_t total = 0;
  for (const auto& entry : m_failureCounts) total += entry.second;
  int32_t level = m_level.load();
  if (tasks < 1) {
    if (level < 5) ++level;
  } else if (total / static_cast<int64_t>(tasks) >= 5 && level > 1) {
    --level;
  }
  m_level = level;
  m_blockLength = LengthOfLevel(level);
  m_failureCounts.clear();
  ++m_evaluations;
}
