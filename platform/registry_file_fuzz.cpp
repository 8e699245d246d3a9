// Arbitrary bytes as a registry file: no crash, no hang; what is read is
// written back in a form that reads the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error, rewritten;
  if (!plat::ParseRegistryFile(text, &error, &rewritten)) {
    if (error.empty()) std::abort();
    return 0;
  }
  std::string again;
  if (!plat::ParseRegistryFile(rewritten, &error, &again) || again != rewritten) std::abort();
  return 0;
}
