#pragma once
// Start-up and shut-down of the library, and the skin the library takes its
// own images from.
#include <string>

#include "core/export.h"

class LUMORA_API OVTessel {
 public:
  // Starts the process-wide services: the log, the runner pools, the
  // sign-in facade with the HTTP schedulers and session manager, the timer.
  // Called once by the program at start, before it creates any manager.
  static void Init();
  // Stops them again, the log last. Works without a prior Init.
  static void UnInit();
};

// The skin name is "quillbox" when the library loads; Init sets "orvanebck".
LUMORA_API void SetSkinName(const std::wstring& name);
LUMORA_API std::wstring GetSkinName();
// <program folder>/skin/<skin name>, with a final "/" when asked.
LUMORA_API std::wstring GetSkinFolder(bool trailingSlash);
