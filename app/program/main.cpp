// The Lumora program.
#include "app/program/lumora_main.h"

// Read only by the thread sanitizer's runtime: fontconfig guards its shared
// caches with its own atomics, which it cannot see in an uninstrumented
// library.
extern "C" const char* __tsan_default_suppressions() { return "race:libfontconfig.so\n"; }

int main(int argc, char** argv) { return LumoraMain(argc, argv); }
