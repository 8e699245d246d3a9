#pragma once
// The registry, as a per-user store of files: the roots HKEY_CLASSES_ROOT,
// HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER each live in one text file
// "<root name>.reg" in $XDG_CONFIG_HOME/lumora-registry (default
// ~/.config/lumora-registry; folder 0700, files 0600). The calls carry the
// names, arguments and results of the Win32 calls the code is written
// against; what differs is noted.
//
// Every call reads the file anew under a shared lock of "<root name>.lock";
// a change is made under the exclusive lock and written to a temporary file
// that is flushed and renamed over the old one, so other processes see the
// file whole or not at all. A file that cannot be read as a registry file
// (damaged, truncated, of another format) is refused: every call on that
// root answers ERROR_BADDB, the file is left exactly as it is, and
// RegLastErrorText() tells which file and line. A file owned by another user
// is refused the same way; one of ours that others could read is narrowed.
//
// Key names compare without regard to ASCII case and keep the case they
// were made with; they are 1 to 255 characters without "\" or control
// characters ("\" separates the levels of a path). Subkeys enumerate in
// name order. Opened keys are handles that name the key by its path: a key
// deleted meanwhile gives ERROR_KEY_DELETED.
//
// Results: 0 on success (ERROR_SUCCESS), 5 when the handle lacks the access
// the call needs or a key to delete has subkeys (ERROR_ACCESS_DENIED), 87
// for bad arguments (ERROR_INVALID_PARAMETER), or one of the codes below.
// REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ data are wchar_t units (counted in
// bytes, with their terminating zero), stored as UTF-8 text.

#include <cstdint>
#include <string>

#include "platform/export.h"
#include "platform/msgloop.h"

namespace plat {

using LSTATUS = long;
using REGSAM = std::uint32_t;
using BYTE = std::uint8_t;  // as the window layer's
struct HKEY__;
using HKEY = HKEY__*;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000u));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u));

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
constexpr LSTATUS ERROR_MORE_DATA = 234;
constexpr LSTATUS ERROR_NO_MORE_ITEMS = 259;
constexpr LSTATUS ERROR_BADDB = 1009;
constexpr LSTATUS ERROR_CANTOPEN = 1011;
constexpr LSTATUS ERROR_CANTWRITE = 1013;
constexpr LSTATUS ERROR_KEY_DELETED = 1018;

// A new key is made with every missing level; an existing one is opened.
// The class, options and security arguments are not used.
LUMORA_API LSTATUS RegCreateKeyExW(HKEY key, const wchar_t* subKey, DWORD reserved, wchar_t* keyClass,
                                   DWORD options, REGSAM access, const void* security, HKEY* result,
                                   DWORD* disposition);
// An empty or null subKey opens the key itself again.
LUMORA_API LSTATUS RegOpenKeyExW(HKEY key, const wchar_t* subKey, DWORD options, REGSAM access, HKEY* result);
// Roots may be closed (nothing happens); other unknown handles: ERROR_INVALID_HANDLE.
LUMORA_API LSTATUS RegCloseKey(HKEY key);
// Null or empty name: the default value.
LUMORA_API LSTATUS RegSetValueExW(HKEY key, const wchar_t* name, DWORD reserved, DWORD type, const BYTE* data,
                                  DWORD bytes);
// With data null, *bytes gets the size; a buffer too small gives
// ERROR_MORE_DATA and the size needed.
LUMORA_API LSTATUS RegQueryValueExW(HKEY key, const wchar_t* name, DWORD* reserved, DWORD* type, BYTE* data,
                                    DWORD* bytes);
LUMORA_API LSTATUS RegDeleteValueW(HKEY key, const wchar_t* name);
// Deletes the subkey (the key itself for an empty name; never a root) when
// it has no subkeys of its own.
LUMORA_API LSTATUS RegDeleteKeyW(HKEY key, const wchar_t* subKey);
// Deletes the subkey with everything below it; a null subKey empties the
// key itself (its subkeys and values go, the key stays).
LUMORA_API LSTATUS RegDeleteTreeW(HKEY key, const wchar_t* subKey);
// The name of subkey number index (in name order) into name (*nameChars
// characters with the terminator; on success the length without it).
// The last four arguments are not used.
LUMORA_API LSTATUS RegEnumKeyExW(HKEY key, DWORD index, wchar_t* name, DWORD* nameChars, DWORD* reserved,
                                 wchar_t* keyClass, DWORD* classChars, void* lastWrite);
// The name, type and data of value number index (in name order, the
// default value named "").
LUMORA_API LSTATUS RegEnumValueW(HKEY key, DWORD index, wchar_t* name, DWORD* nameChars, DWORD* reserved,
                                 DWORD* type, BYTE* data, DWORD* bytes);

// What the last call of this thread that failed on a file found wrong, for
// a clear message ("" when nothing was wrong with the files).
LUMORA_API std::string RegLastErrorText();

// The folder of the registry files (see above); empty when neither
// $XDG_CONFIG_HOME nor $HOME is an absolute path.
LUMORA_API std::string RegistryFolder();

// ---- The file format, for tests and the fuzz target.
// Reads the text of a registry file; false with a message naming the line
// when it is not one. `rewritten` gets the text the store would write for
// what was read.
LUMORA_API bool ParseRegistryFile(const std::string& text, std::string* error, std::string* rewritten = nullptr);

}  // namespace plat
