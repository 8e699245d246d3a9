#pragma once
// The process-wide length of transfer data blocks. It keeps a level from 1
// (smallest blocks) to 5 and re-evaluates it every five minutes from the
// network failures the retry policy reported in that period: one step down
// when they were frequent, one step up when there were none.

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>

#include "core/reactor_task.h"

class TransTaskContext;

class CTransDataPackageLenghtManager : public CReactorTask {
 public:
  static constexpr uint32_t kEvaluateEvent = 0x20;
  static constexpr uint32_t kSampleEvent = 0x40;
  static constexpr uint32_t kResetEvent = 0x80;
  static constexpr uint32_t kPeriodMs = 300000;
  static constexpr int32_t kDefaultBlockLength = 0x20000;
  static constexpr int32_t kLevelStep = 26214;
  static constexpr std::size_t kRunnerSlot = 16;

  static std::shared_ptr<CTransDataPackageLenghtManager> GetInstance();

  // Arms the evaluation chain; a chain already armed is kept, so any number
  // of sign-ins keep one evaluation every period.
  void Start();
  // One run of the task ended with a network failure.
  void AddSample(const std::shared_ptr<TransTaskContext>& context);
  // The block length; 0x20000 whenever the user limits the upload speed.
  int32_t GetBlockLength();

  int32_t GetLevel() const { return m_level.load(); }
  uint32_t GetEvaluationCount() const { return m_evaluations.load(); }
  // The length a level gives.
  static int32_t LengthOfLevel(int32_t level);
  // Back to level 5 with no samples, on the runner (tests).
  void ResetForTest();

 protected:
  std::error_code Run(uint64_t events) override;

 private:
  CTransDataPackageLenghtManager() = default;
  void Evaluate();

  std::atomic<int32_t> m_blockLength{kDefaultBlockLength};
  std::atomic<int32_t> m_level{5};
  std::map<std::shared_ptr<TransTaskContext>, int32_t> m_failureCounts;  // runner only
  std::mutex m_sampleLock;
  std::list<std::shared_ptr<TransTaskContext>> m_samples;
  std::atomic<bool> m_armed{false};
  std::atomic<uint32_t> m_evaluations{0};
};
