// A host that loads the extension as a file manager does, lets it set up its
// crash handler, then dies of SIGSEGV while the extension's filter is the
// process's.
#include <dlfcn.h>

#include <cstdio>

#include "platform/com/com.h"

namespace {

// A plain invalid store (not caught early by the undefined-behaviour checks).
__attribute__((noinline, no_sanitize("undefined"))) void StoreToNowhere() {
  // The pointer's value is unknown to the compiler, so the store stays.
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 3;
  }
  auto getClassObject = reinterpret_cast<plat::DllGetClassObjectFn>(dlsym(module, "DllGetClassObject"));
  plat::CLSID clsid;
  if (!getClassObject || plat::FAILED(plat::CLSIDFromString(L"{9A89B6E2-ED51-4001-BB96-B06D7720F7C9}", &clsid)))
    return 3;
  void* p = nullptr;
  if (plat::FAILED(getClassObject(clsid, plat::IID_IClassFactory, &p))) return 3;
  auto* factory = static_cast<plat::IClassFactory*>(p);
  if (plat::FAILED(factory->CreateInstance(nullptr, plat::IID_IShellExtInit, &p))) return 3;
  StoreToNowhere();
  return 0;
}
