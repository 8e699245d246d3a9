#pragma once
// The extension as an in-process server: its class, its class factory,
// the module's counts of live objects and locks, its registration, and the
// four entry points a host finds by name (C linkage).

#include <string>

#include "platform/com/com.h"

namespace shellext {

// {9A89B6E2-ED51-4001-BB96-B06D7720F7C9}
extern const plat::CLSID CLSID_TesselExt;

void ModuleAddObject();
void ModuleReleaseObject();
void ModuleLock();
void ModuleUnlock();
// Live objects and locks (class factory references and LockServer).
long ModuleLockCount();

// The module's handle (its resources are registered under it) and path.
plat::HINSTANCE ModuleInstance();
std::wstring ModulePath();

}  // namespace shellext

// The class factory: made once, kept by the module; its references lock
// the module.
class CExtCustomClassFactory final : public plat::IClassFactory {
 public:
  static CExtCustomClassFactory& Instance();

  plat::HRESULT QueryInterface(plat::REFIID riid, void** out) override;
  plat::ULONG AddRef() override;
  plat::ULONG Release() override;
  // Sets the crash handler up (again), then makes a CShellExtInit and asks
  // it for riid (IShellExtInit or IContextMenu; others E_UNEXPECTED).
  plat::HRESULT CreateInstance(plat::IUnknown* outer, plat::REFIID riid, void** out) override;
  plat::HRESULT LockServer(plat::BOOL lock) override;

 private:
  CExtCustomClassFactory() = default;
};

// The registered component. The factory makes CShellExtInit objects, never
// one of these; it carries the registration.
class CTesselExtCmpnt {
 public:
  // Runs the registration script (resource "REGISTRY" 102) with DESCRIPTION,
  // CLSID and MODULE; S_OK or the registrar's failure as an HRESULT.
  static plat::HRESULT UpdateRegistry(bool doRegister);
};

#define LUMORA_SHELL_EXPORT extern "C" __attribute__((visibility("default")))
LUMORA_SHELL_EXPORT plat::HRESULT DllCanUnloadNow();
LUMORA_SHELL_EXPORT plat::HRESULT DllGetClassObject(plat::REFCLSID clsid, plat::REFIID riid, void** out);
LUMORA_SHELL_EXPORT plat::HRESULT DllRegisterServer();
LUMORA_SHELL_EXPORT plat::HRESULT DllUnregisterServer();
