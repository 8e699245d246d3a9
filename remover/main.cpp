// LumoraRemover, the uninstaller.
#include "remover/remover_app.h"

// Read only by the leak sanitizer's runtime: fontconfig keeps the patterns
// of the fonts pango loads until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// Read only by the thread sanitizer's runtime: fontconfig guards its shared
// caches with its own atomics, which it cannot see in an uninstrumented
// library.
extern "C" const char* __tsan_default_suppressions() { return "race:libfontconfig.so\n"; }

int main(int argc, char** argv) { return remover::RemoverMain(argc, argv); }
