#pragma once
// The registrar: runs a registration script against the registry of
// registry.h, to register a component or to take the registration away.
//
// A script is a list of roots, each with its keys in braces:
//
//   HKCR
//   {
//     NoRemove CLSID
//     {
//       ForceRemove %CLSID% = s '%DESCRIPTION%'
//       {
//         InprocServer32 = s '%MODULE%'
//         {
//           val ThreadingModel = s 'Apartment'
//         }
//       }
//     }
//   }
//
// Roots: HKCR, HKCU, HKLM (or their long names). A key is an optional flag,
// its name, an optional "= <value>" (its default value) and an optional
// body in braces holding its subkeys and its named values ("val <name> =
// <value>"). Values: s 'text' (REG_SZ), e 'text' (REG_EXPAND_SZ), d 'number'
// (REG_DWORD, decimal or 0x hex), b 'hex bytes' (REG_BINARY). Names are bare
// words or quoted in single quotes; a quote inside quotes is written twice.
// Braces and "=" stand apart from their neighbours. "%NAME%" inside a name
// or a quoted text is replaced by the replacement of that name ("%%" is one
// "%"); the replacement is taken as it is, so a quote or brace in it (a
// module path, say) changes nothing of the script's structure.
//
// Registering writes every key and value; a ForceRemove key is deleted with
// all below it first, a Delete key is deleted and not written. Unregistering
// deletes ForceRemove keys with all below them, never deletes NoRemove keys
// (but looks inside them), and deletes an unflagged key's named values and
// then the key itself when nothing else is left in it.

#include <map>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace plat {

struct RegistrarValue {
  std::wstring name;  // "" for a key's default value
  DWORD type = REG_SZ;
  std::wstring text;   // REG_SZ and REG_EXPAND_SZ
  std::string bytes;   // REG_DWORD (4 bytes, little-endian) and REG_BINARY
};

struct RegistrarKey {
  enum Kind { kNormal, kNoRemove, kForceRemove, kDelete };
  Kind kind = kNormal;
  std::wstring name;
  bool hasDefault = false;
  RegistrarValue defaultValue;
  std::vector<RegistrarValue> values;
  std::vector<RegistrarKey> keys;
};

struct RegistrarRoot {
  HKEY root = nullptr;
  std::vector<RegistrarKey> keys;
};

// False with a message naming the line when the script does not parse or
// names a replacement that was not given.
LUMORA_API bool ParseRegistrarScript(const std::wstring& script,
                                     const std::map<std::wstring, std::wstring>& replacements,
                                     std::vector<RegistrarRoot>& out, std::string* error);

// Parses and runs the script. 0 on success; otherwise the registry's status
// of the first call that failed (ERROR_BADDB, ...) or 87 for a script that
// does not parse, with a message in *error. Unregistering goes on past keys
// that are already gone.
LUMORA_API LSTATUS RunRegistrarScript(const std::wstring& script,
                                      const std::map<std::wstring, std::wstring>& replacements, bool doRegister,
                                      std::string* error);

}  // namespace plat
