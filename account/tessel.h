#pragma once
// Start-up and shut-down of the library.

#include "core/export.h"
#include "core/skin.h"

class LUMORA_API OVTessel {
 public:
  // Starts the process-wide services: the log, the runner pools, the
  // sign-in facade with the HTTP schedulers and session manager, the timer.
  // Called once by the program at start, before it creates any manager.
  static void Init();
  // Stops them again, the log last. Works without a prior Init.
  static void UnInit();
};
