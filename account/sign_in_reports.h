#pragma once
// What the sign-in completion and the library's shut-down ask of the report
// managers, which sit in the folders layer above: the sign-in report and the
// transfer reports. The folders layer registers its implementation here.

#include "core/export.h"

class LUMORA_API ISignInReports {
 public:
  virtual ~ISignInReports();
  // The sign-in user-action report of a completed sign-in.
  virtual void SendLoginActionReport() = 0;
  // After every sign-in: opens the report database the first time and sends
  // what waits.
  virtual void StartTransferReports() = 0;
  // Once, when the library shuts down: stores the gathered rows.
  virtual void StopTransferReports() = 0;
};

LUMORA_API void SetSignInReports(ISignInReports* reports);
// Null while nothing is registered.
LUMORA_API ISignInReports* GetSignInReports();
