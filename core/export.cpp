#include "core/export.h"

// The library's version, for diagnostics of the program that loads it.
extern "C" LUMORA_API const char* LumoraCoreVersion() { return "1.0.0"; }
