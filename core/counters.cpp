/*
 * Keeps the shut-down flags and task counts in two process-wide records, while the manager classes
 * merely forward to them. Any manager object therefore reads and writes the same values, and
 * creating or destroying one changes nothing. Each value is atomic on its own, but no lock ties
 * several together, so a reader may see one changed before another.
 */
#include "core/counters.h"

#include <atomic>

namespace {

struct ShutDownFlags {
  std::atomic<bool> shutDownSwitch{false};
  std::atomic<bool> endTrans{false};
  std::atomic<bool> sycEndTrans{false};
  std::atomic<bool> backupEndTrans{false};
  std::atomic<bool> sycTransComplete{false};
  std::atomic<bool> autoBackupComplete{false};
};

// The record is built on the first call, which the language makes safe even when several threads
// arrive at once.
ShutDownFlags& Flags() {
  static ShutDownFlags flags;
  return flags;
}

// The task counts record: synchronisation and transfer uploads and downloads.
struct TaskCountInfo {
  std::atomic<int> sycUp{0};
  std::atomic<int> sycDown{0};
  std::atomic<int> transUp{0};
  std::atomic<int> transDown{0};
};

TaskCountInfo& Counts() {
  static TaskCountInfo counts;
  return counts;
}

}  // namespace

void CShutDownManager::SetShutDownSwitch(bool on) { Flags().shutDownSwitch = on; }
bool CShutDownManager::GetShutDownSwitch() const { return Flags().shutDownSwitch; }
bool CShutDownManager::GetEndTrans() const { return Flags().endTrans; }
// Copies the backup flag as it is now; a later SetBackupEndTrans shows in GetEndTrans only after
// another call. The load() is needed because one atomic cannot be assigned from another.
void CShutDownManager::SetEndTrans() { Flags().endTrans = Flags().backupEndTrans.load(); }
void CShutDownManager::SetSycEndTrans(bool on) { Flags().sycEndTrans = on; }
bool CShutDownManager::GetSycEndTrans() const { return Flags().sycEndTrans; }
void CShutDownManager::SetBackupEndTrans(bool on) { Flags().backupEndTrans = on; }
bool CShutDownManager::GetBackupEndTrans() const { return Flags().backupEndTrans; }
void CShutDownManager::SetSycTransComplite(bool on) { Flags().sycTransComplete = on; }
bool CShutDownManager::GetSycTransComplite() const { return Flags().sycTransComplete; }
void CShutDownManager::SetAutoBackupComplite(bool on) { Flags().autoBackupComplete = on; }
bool CShutDownManager::GetAutoBackupComplite() const { return Flags().autoBackupComplete; }

// These are three separate stores, so another thread can briefly see only some of them cleared.
void CShutDownManager::Init() {
  Flags().endTrans = false;
  Flags().sycEndTrans = false;
  Flags().backupEndTrans = false;
}

// The count setters replace the value and do not add to it.
void CTaskCountManager::SetSycUpTaskCount(int n) { Counts().sycUp = n; }
int CTaskCountManager::GetSycUpTaskCount() const { return Counts().sycUp; }
void CTaskCountManager::SetSycDownTaskCount(int n) { Counts().sycDown = n; }
int CTaskCountManager::GetSycDownTaskCount() const { return Counts().sycDown; }
void CTaskCountManager::SetTransUpTaskCount(int n) { Counts().transUp = n; }
int CTaskCountManager::GetTransUpTaskCount() const { return Counts().transUp; }
void CTaskCountManager::SetTransDownTaskCount(int n) { Counts().transDown = n; }
int CTaskCountManager::GetTransDownTaskCount() const { return Counts().transDown; }

