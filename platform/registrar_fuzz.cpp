// Arbitrary bytes as a registration script (read as UTF-8, each byte a
// character when it is not): no crash, no hang, a message for every refusal.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/registrar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::wstring script;
  for (size_t i = 0; i < size; ++i) script += static_cast<wchar_t>(data[i]);
  const std::map<std::wstring, std::wstring> replacements = {
      {L"CLSID", L"{9A89B6E2-ED51-4001-BB96-B06D7720F7C9}"}, {L"MODULE", L"/opt/it's {here}/lib.so"}, {L"X", L""}};
  std::vector<plat::RegistrarRoot> roots;
  std::string error;
  if (!plat::ParseRegistrarScript(script, replacements, roots, &error) && error.empty()) std::abort();
  return 0;
}
