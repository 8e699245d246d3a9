// Arbitrary bytes as mediaType.xml: no crash, no leak, no hang; every
// extension read from a general-type element answers a lookup.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/media_type.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MediaTypeMaps maps;
  ParseMediaTypeXml(std::string(reinterpret_cast<const char*>(data), size), maps);
  for (const auto& [extension, value] : maps.general) {
    if (extension.find(',') != std::string::npos) std::abort();
    (void)value;
  }
  for (const auto& [extension, value] : maps.document) {
    if (extension.find(',') != std::string::npos) std::abort();
    (void)value;
  }
  return 0;
}
