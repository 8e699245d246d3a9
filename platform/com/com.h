#pragma once
// The least of COM that the file-manager extension and its host use:
// result codes, GUIDs and their texts, the task allocator, and the
// interfaces a file manager and an extension talk through. Objects are
// plain C++ classes that keep their own reference counts; nothing is
// registered process-wide and there is no apartment: an object is used on
// the thread that made it.

#include <cstdint>
#include <string>

#include "platform/win/constants.h"
#include "platform/win/tray.h"  // HRESULT, S_OK, E_FAIL
#include "platform/win/types.h"

namespace plat {

struct HKEY__;  // the registry's keys (platform/registry.h)
using HKEY = HKEY__*;

using HRESULT = std::int32_t;
using CLIPFORMAT = WORD;
using CHAR = char;
using LPSTR = char*;
using LPCSTR = const char*;
using LPOLESTR = wchar_t*;

constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = static_cast<HRESULT>(0x80040003u);
constexpr HRESULT DV_E_FORMATETC = static_cast<HRESULT>(0x80040064u);
constexpr HRESULT DV_E_TYMED = static_cast<HRESULT>(0x80040069u);
constexpr HRESULT DV_E_DVASPECT = static_cast<HRESULT>(0x8004006Bu);
constexpr HRESULT DATA_S_SAMEFORMATETC = 0x00040130;

constexpr unsigned SEVERITY_SUCCESS = 0;
constexpr unsigned SEVERITY_ERROR = 1;
constexpr unsigned FACILITY_WIN32 = 7;
constexpr HRESULT MAKE_HRESULT(unsigned severity, unsigned facility, unsigned code) {
  return static_cast<HRESULT>((severity << 31) | (facility << 16) | (code & 0xFFFF));
}
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
constexpr unsigned HRESULT_CODE(HRESULT hr) { return static_cast<unsigned>(hr) & 0xFFFF; }
// A system error code as a failure; 0 stays S_OK.
constexpr HRESULT HRESULT_FROM_WIN32(long error) {
  return error <= 0 ? static_cast<HRESULT>(error) : MAKE_HRESULT(SEVERITY_ERROR, FACILITY_WIN32, static_cast<unsigned>(error));
}

// ---- GUIDs.
struct GUID {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0;
  std::uint16_t Data3 = 0;
  std::uint8_t Data4[8] = {};
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using REFGUID = const GUID&;

ORVANE_API bool IsEqualGUID(REFGUID a, REFGUID b);
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
ORVANE_API std::wstring GuidToString(REFGUID guid);
// Writes the text with its terminator; the characters written (39), or 0
// when the buffer is too small.
ORVANE_API int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int chars);
// The text in memory of the task allocator (CoTaskMemFree frees it).
ORVANE_API HRESULT StringFromIID(REFIID iid, LPOLESTR* out);
// Reads "{...}" (either case); E_INVALIDARG for anything else.
ORVANE_API HRESULT IIDFromString(const wchar_t* text, IID* out);
ORVANE_API HRESULT CLSIDFromString(const wchar_t* text, CLSID* out);

// The task allocator: what item lists and texts handed between components
// are made with.
ORVANE_API void* CoTaskMemAlloc(std::size_t bytes);
ORVANE_API void CoTaskMemFree(void* block);

// ---- Interfaces. Objects delete themselves on their last Release, never
// through an interface pointer.
extern ORVANE_API const IID IID_IUnknown;
extern ORVANE_API const IID IID_IClassFactory;
extern ORVANE_API const IID IID_IDataObject;
extern ORVANE_API const IID IID_IEnumFORMATETC;
extern ORVANE_API const IID IID_IShellExtInit;
extern ORVANE_API const IID IID_IContextMenu;
extern ORVANE_API const IID IID_IContextMenu2;
extern ORVANE_API const IID IID_IContextMenu3;
extern ORVANE_API const IID IID_IObjectWithSite;
extern ORVANE_API const IID IID_IShellIconOverlayIdentifier;
extern ORVANE_API const IID IID_IInternetSecurityManager;

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// ---- Data transfer.
// CF_TEXT, CF_UNICODETEXT and CF_HDROP are the window layer's (constants.h).
constexpr DWORD DVASPECT_CONTENT = 1;
constexpr DWORD TYMED_NULL = 0;
constexpr DWORD TYMED_HGLOBAL = 1;
constexpr DWORD DATADIR_GET = 1;
constexpr DWORD DATADIR_SET = 2;

struct FORMATETC {
  CLIPFORMAT cfFormat = 0;
  void* ptd = nullptr;  // no target devices here
  DWORD dwAspect = DVASPECT_CONTENT;
  LONG lindex = -1;
  DWORD tymed = TYMED_HGLOBAL;
};

struct STGMEDIUM {
  DWORD tymed = TYMED_NULL;
  HGLOBAL hGlobal = nullptr;
  IUnknown* pUnkForRelease = nullptr;
};

// Frees the medium's memory (or releases the object that owns it) and
// empties the record.
ORVANE_API void ReleaseStgMedium(STGMEDIUM* medium);

struct IEnumFORMATETC : IUnknown {
  virtual HRESULT Next(ULONG count, FORMATETC* out, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumFORMATETC** out) = 0;

 protected:
  ~IEnumFORMATETC() = default;
};

struct IDataObject : IUnknown {
  // The caller owns the medium it gets (ReleaseStgMedium).
  virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT QueryGetData(FORMATETC* format) = 0;
  virtual HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) = 0;
  // With release, the object takes the medium over.
  virtual HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
  virtual HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) = 0;
  virtual HRESULT DAdvise(FORMATETC* format, DWORD flags, IUnknown* sink, DWORD* connection) = 0;
  virtual HRESULT DUnadvise(DWORD connection) = 0;
  virtual HRESULT EnumDAdvise(IUnknown** out) = 0;

 protected:
  ~IDataObject() = default;
};

// ---- Shell extensions.
struct ITEMIDLIST;  // pidl.h
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;

struct IShellExtInit : IUnknown {
  // folder: the folder of the menu (may be null); data: the selection (may
  // be null); progId: the key of the item's type (not used here).
  virtual HRESULT Initialize(PCIDLIST_ABSOLUTE folder, IDataObject* data, HKEY progId) = 0;

 protected:
  ~IShellExtInit() = default;
};

// cbSize counts as in the shell's 32-bit layout, which callers and menus
// agree on: 36 for the plain structure; the extended one is at least 56
// (64 with ptInvoke). The fields here are wider than that layout.
constexpr DWORD kInvokeCommandInfoSize = 36;
constexpr DWORD kInvokeCommandInfoExMinSize = 56;
constexpr DWORD kInvokeCommandInfoExSize = 64;

struct CMINVOKECOMMANDINFO {
  DWORD cbSize = kInvokeCommandInfoSize;
  DWORD fMask = 0;
  HWND hwnd = nullptr;
  LPCSTR lpVerb = nullptr;  // a command offset in the low word, or a verb text
  LPCSTR lpParameters = nullptr;
  LPCSTR lpDirectory = nullptr;
  int nShow = 0;
  DWORD dwHotKey = 0;
  HANDLE hIcon = nullptr;
};

struct CMINVOKECOMMANDINFOEX : CMINVOKECOMMANDINFO {
  CMINVOKECOMMANDINFOEX() { cbSize = kInvokeCommandInfoExSize; }
  LPCSTR lpTitle = nullptr;
  const wchar_t* lpVerbW = nullptr;
  const wchar_t* lpParametersW = nullptr;
  const wchar_t* lpDirectoryW = nullptr;
  const wchar_t* lpTitleW = nullptr;
  POINT ptInvoke;
};

constexpr DWORD CMIC_MASK_UNICODE = 0x00004000;
constexpr UINT CMF_NORMAL = 0x0000;
constexpr UINT CMF_DEFAULTONLY = 0x0001;
constexpr UINT CMF_VERBSONLY = 0x0002;
constexpr UINT CMF_EXPLORE = 0x0004;
constexpr UINT GCS_VERBA = 0x0000;
constexpr UINT GCS_HELPTEXTA = 0x0001;
constexpr UINT GCS_VALIDATEA = 0x0002;
constexpr UINT GCS_VERBW = 0x0004;
constexpr UINT GCS_HELPTEXTW = 0x0005;
constexpr UINT GCS_VALIDATEW = 0x0006;

// A command offset passed where a verb text is expected.
inline LPCSTR MAKEINTRESOURCEA(WORD id) { return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(id)); }

struct IContextMenu : IUnknown {
  // Adds the entries at indexMenu with identifiers from idCmdFirst; the
  // result's code field is the number of identifiers used.
  virtual HRESULT QueryContextMenu(HMENU menu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast, UINT flags) = 0;
  virtual HRESULT InvokeCommand(CMINVOKECOMMANDINFO* info) = 0;
  // For GCS_HELPTEXTW and GCS_VERBW, name is a wchar_t buffer of cchMax.
  virtual HRESULT GetCommandString(UINT_PTR idCmd, UINT type, UINT* reserved, CHAR* name, UINT cchMax) = 0;

 protected:
  ~IContextMenu() = default;
};

struct IObjectWithSite : IUnknown {
  virtual HRESULT SetSite(IUnknown* site) = 0;
  virtual HRESULT GetSite(REFIID riid, void** out) = 0;

 protected:
  ~IObjectWithSite() = default;
};

// The four entry points of an in-process server, as a host finds them.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID clsid, REFIID riid, void** out);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();

}  // namespace plat
