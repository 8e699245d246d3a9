// Takes one input as the kit's resource ZIP (held in memory) and reads every
// entry its central directory names, plus a few names it does not hold.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/strutil.h"
#include "platform/kit/ui_resource.h"

namespace {

// The entry names of the central directory records found in the bytes,
// whatever the rest of the archive says.
std::vector<std::string> CentralNames(const uint8_t* data, size_t size) {
  std::vector<std::string> names;
  for (size_t i = 0; i + 46 <= size && names.size() < 16; ++i) {
    if (data[i] != 'P' || data[i + 1] != 'K' || data[i + 2] != 1 || data[i + 3] != 2) continue;
    const size_t length = data[i + 28] | data[i + 29] << 8;
    if (i + 46 + length > size) continue;
    names.emplace_back(reinterpret_cast<const char*>(data + i + 46), length);
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DuiLib::CResourceStore& store = DuiLib::CResourceStore::Get();
  if (!store.SetResourceZip(data, size)) return 0;
  std::vector<std::string> names = CentralNames(data, size);
  names.insert(names.end(), {"", "/", "missing.xml", "\\A.XML"});
  std::vector<std::uint8_t> out;
  std::wstring reason;
  for (const std::string& name : names) {
    const std::wstring wide = Utf8ToWide(name);
    store.Exists(wide);
    if (!store.Read(wide, out, &reason) && reason.empty()) __builtin_trap();
  }
  store.ClearResourceZip();
  return 0;
}
