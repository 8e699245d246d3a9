// A process that installs the crash reports as the program does and then
// fails the way its argument says: segv, bus, ill, fpe or abort. Dump folder
// and reporter come from $XDG_DATA_HOME as in the program.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/minidump.h"
#include "core/env.h"
#include "platform/exception_filter.h"

namespace {
long Other(plat::EXCEPTION_POINTERS*) { return plat::EXCEPTION_EXECUTE_HANDLER; }

// Real faults, not the undefined-behaviour sanitizer's reports of them.
__attribute__((no_sanitize("undefined"), noinline)) int Fail(const std::string& how, int divisorBase) {
  if (how == "segv") {
    volatile int* p = nullptr;
    *p = 1;
  } else if (how == "bus") {
    // A mapping beyond the end of its file.
    char path[] = "/tmp/lumora-crash-XXXXXX";
    const int fd = mkstemp(path);
    unlink(path);
    auto* page = static_cast<volatile char*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    page[0] = 1;
  } else if (how == "ill") {
    __builtin_trap();
  } else if (how == "fpe") {
    // A divisor the compiler cannot know: the argument count, 2 here.
    const int zero = divisorBase - 2;
    const int x = 100 / zero;
    std::printf("%d\n", x);
  } else if (how == "abort") {
    std::abort();
  }
  return 4;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::wstring appData = GetUserAppDataRoot(true);
  CMiniDump* dump = CMiniDump::GetInstance();
  dump->SetDumpFolder((appData + L"lumora/Dump").c_str());
  dump->SetAppName(L"lumora");
  dump->SetReporterPath((appData + L"CrashReport.exe").c_str());
  dump->Install();
  // A later module's filter does not replace ours.
  if (plat::SetUnhandledExceptionFilter(&Other) != nullptr) return 3;

  return Fail(argv[1], argc);
}

