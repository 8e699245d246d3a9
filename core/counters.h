#pragma once
// Process-wide switches and counts shared by the transfer engine, the
// transfer list model and the main program. Each value is written by one
// thread and read by others, so every value is atomic.

#include "core/export.h"

// The shut-down-after-transfers switch and the end-of-transfer flags.
class LUMORA_API CShutDownManager {
 public:
  void SetShutDownSwitch(bool on);
  bool GetShutDownSwitch() const;

  bool GetEndTrans() const;
  // The end of transfers follows the end of backup transfers.
  void SetEndTrans();

  void SetSycEndTrans(bool on);
  bool GetSycEndTrans() const;

  void SetBackupEndTrans(bool on);
  bool GetBackupEndTrans() const;

  void SetSycTransComplite(bool on);
  bool GetSycTransComplite() const;

  void SetAutoBackupComplite(bool on);
  bool GetAutoBackupComplite() const;

  // Clears the three end-of-transfer flags; the switch and the two
  // completion flags keep their values.
  void Init();
};

// Counts of running transfer tasks.
class LUMORA_API CTaskCountManager {
 public:
  void SetSycUpTaskCount(int n);
  int GetSycUpTaskCount() const;
  void SetSycDownTaskCount(int n);
  int GetSycDownTaskCount() const;
  void SetTransUpTaskCount(int n);
  int GetTransUpTaskCount() const;
  void SetTransDownTaskCount(int n);
  int GetTransDownTaskCount() const;
};
