#pragma once
// Start-up clean-up of old crash dumps in the shared Dump folder.

#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "core/export.h"
#include "core/reactor_task.h"

// The creation time a crash handler put into a dump's name
// ("..._Crash_Dump__Date__Y_M_D__Time_h_m_s_ms.dmp"), read as local time.
// Empty when the name carries no readable date.
LUMORA_API std::optional<std::time_t> DumpNameToTime(const std::string& name);

// Deletes the "*.dmp" files of folder whose name says they were written at
// least three days before now. Names without a readable date are skipped and
// the clean-up goes on. True when every dump name could be read.
LUMORA_API bool ClearOutDumpFilesBefore(const std::wstring& folder, std::time_t now);

// The reactor task that runs the clean-up on runner pool 0: event 1 cleans
// the "Dump" folder of the application-data root.
class LUMORA_API CDumpFileManager : public CReactorTask {
 public:
  static constexpr std::uint32_t kCleanEvent = 1;

  static std::shared_ptr<CReactorTask> New();

  // <application-data root>/Dump
  static std::wstring GetDumpFolder();

  // Clean-up against the task's clock.
  bool ClearOutDataDumpFile(const std::wstring& folder);

  // Test seam: the clock the clean-up compares with; empty restores time().
  void SetClock(std::function<std::time_t()> clock);

 protected:
  std::error_code Run(std::uint64_t events) override;

 private:
  std::time_t Now();

  std::function<std::time_t()> m_clock;
};
