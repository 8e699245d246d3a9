// The extension as an in-process server (see ext_module.h).
#include "shellext/ext_module.h"

#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <map>

#include "core/env.h"
#include "core/pathutil.h"
#include "core/strutil.h"
#include "platform/com/resources.h"
#include "platform/registrar.h"
#include "shellext/ext_log.h"
#include "shellext/ext_minidump.h"
#include "shellext/ext_resources.h"
#include "shellext/shell_ext_init.h"

using namespace plat;

namespace shellext {

// Lets a host load the extension, get objects from it, register it and ask whether it may be
// unloaded. DllGetClassObject hands out the single class factory, whose CreateInstance sets up the
// crash handler, makes a CShellExtInit and asks it for the wanted interface. Two counters, one for
// objects and one for locks, are shared by all of this, and DllCanUnloadNow agrees only when their
// sum is 0. Loading the module registers its resources, which UpdateRegistry needs for its script
// and description.
const CLSID CLSID_TesselExt = {0x9A89B6E2, 0xED51, 0x4001, {0xBB, 0x96, 0xB0, 0x6D, 0x77, 0x20, 0xF7, 0xC9}};

namespace {

std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};

// The module's resources are found under its handle while it is loaded.
__attribute__((constructor)) void OnModuleLoaded() {
  // Must come before any resource lookup by module handle, such as the one for the registration
  // script.
  RegisterModuleResources(ModuleInstance(), &ExtResources());
  ExtLog(L"DLL_PROCESS_ATTACH " + ModulePath() + L"\r\n");
}

__attribute__((destructor)) void OnModuleUnloaded() {
  ExtLog(L"DLL_PROCESS_DETACH " + ModulePath() + L"\r\n");
  UnregisterModuleResources(ModuleInstance());
}

}  // namespace

void ModuleAddObject() { ++g_objects; }
void ModuleReleaseObject() { --g_objects; }
void ModuleLock() { ++g_locks; }
void ModuleUnlock() { --g_locks; }
long ModuleLockCount() { return g_objects.load() + g_locks.load(); }

// Any address inside the module identifies it, so the function passes its own.
HINSTANCE ModuleInstance() { return ModuleOfAddress(reinterpret_cast<const void*>(&ModuleInstance)); }

std::wstring ModulePath() {
  Dl_info info{};
  // dladdr finds the file that holds this function, which is the extension and not the host
  // program. Without an answer the path is empty.
  if (!dladdr(reinterpret_cast<const void*>(&ModuleInstance), &info) || !info.dli_fname) return std::wstring();
  std::string file = info.dli_fname;
  std::error_code ec;
  // Gives an absolute path with links resolved, as the registration needs one that does not depend
  // on the current folder. On an error the loader's own name is used.
  const auto absolute = std::filesystem::weakly_canonical(file, ec);
  return Utf8ToWide(ec ? file : absolute.string());
}

}  // namespace shellext

using namespace shellext;

CExtCustomClassFactory& CExtCustomClassFactory::Instance() {
  static CExtCustomClassFactory* factory = new CExtCustomClassFactory;  // lives as long as the module
  return *factory;
}

HRESULT CExtCustomClassFactory::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
  *out = static_cast<IClassFactory*>(this);
  AddRef();
  return S_OK;
}

// The factory is never destroyed, so a reference counts as a module lock instead. The results 2
// and 1 are fixed and say nothing about the real count.
ULONG CExtCustomClassFactory::AddRef() {
  ModuleLock();
  return 2;
}

ULONG CExtCustomClassFactory::Release() {
  ModuleUnlock();
  return 1;
}

HRESULT CExtCustomClassFactory::LockServer(BOOL lock) {
  if (lock) ModuleLock();
  else ModuleUnlock();
  return S_OK;
}

HRESULT CExtCustomClassFactory::CreateInstance(IUnknown*, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Done before riid is looked at, so even a refused request installs the crash filter again.
  const std::wstring appData = GetUserAppDataRoot(true);
  auto* dump = ext_mini_dump::CMiniDump::GetInstance();
  dump->SetDumpFolder(GetCrashDumpFolder(false));
  dump->SetAppName(L"orvaneshell");
  dump->SetReporterPath(appData + L"CrashReport.exe");
  dump->Install();

  if (riid == IID_IShellExtInit) {
    ExtLog(L"CreateInstance riid :: IID_IShellExtInit\r\n");
  } else if (riid == IID_IContextMenu) {
    ExtLog(L"CreateInstance riid :: IID_IContextMenu\r\n");
  } else if (riid == IID_IShellIconOverlayIdentifier) {
    return E_UNEXPECTED;
  } else {
    ExtLog(L"CreateInstance riid :: " + GuidToString(riid) + L"\r\n");
    return E_UNEXPECTED;
  }
  CShellExtInit* object = CShellExtInit::Create();
  if (!object) return E_OUTOFMEMORY;
  // The query takes a reference of its own for the caller, so the one from Create is given up
  // next; if the query fails, that release lets the object go.
  const HRESULT hr = object->QueryInterface(riid, out);
  object->Release();
  return hr;
}

HRESULT CTesselExtCmpnt::UpdateRegistry(bool doRegister) {
  std::string script;
  if (!LoadResourceData(ModuleInstance(), L"REGISTRY", kRegistryScript, &script)) return E_UNEXPECTED;
  wchar_t description[128];
  LoadStringW(ModuleInstance(), kDescriptionString, description, 128);
  // The keys are the names between percent signs in the script, such as %CLSID%.
  const std::map<std::wstring, std::wstring> replacements = {
      {L"DESCRIPTION", description}, {L"CLSID", GuidToString(CLSID_TesselExt)}, {L"MODULE", ModulePath()}};
  std::string error;
  const LSTATUS status = RunRegistrarScript(Utf8ToWide(script), replacements, doRegister, &error);
  if (status != 0) ExtLog(Utf8ToWide((doRegister ? "DllRegisterServer " : "DllUnregisterServer ") + error) + L"\r\n");
  // Maps 0 to S_OK and an error such as 5 to 0x80070005.
  return HRESULT_FROM_WIN32(status);
}

HRESULT DllCanUnloadNow() {
  // Read once, so the logged count and the answer always agree.
  const long count = ModuleLockCount();
  ExtLogF(L"DllCanUnloadNow LockCount %ld\r\n", count);
  const HRESULT hr = count == 0 ? S_OK : S_FALSE;
  ExtLogF(L"DllCanUnloadNow %s\r\n", hr == S_OK ? "S_OK" : "S_FALSE");
  return hr;
}

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (clsid != CLSID_TesselExt) return CLASS_E_CLASSNOTAVAILABLE;
  // The reference handed out here locks the module until the caller releases the factory.
  return CExtCustomClassFactory::Instance().QueryInterface(riid, out);
}

HRESULT DllRegisterServer() { return CTesselExtCmpnt::UpdateRegistry(true); }

HRESULT DllUnregisterServer() { return CTesselExtCmpnt::UpdateRegistry(false); }
