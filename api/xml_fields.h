#pragma once
// Small readers the XML answer parsers of this folder share. Internal.

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <pugixml.hpp>

namespace apiparse {

// The text of a child element; empty when the node or the child is missing.
inline std::string ChildText(const pugi::xml_node& node, const char* name) {
  return node.child(name).text().as_string("");
}

// Optional blanks and sign, then decimal digits; 0 for empty or non-numeric
// text. A number past the 64-bit range saturates.
inline int64_t DecimalInt64(const std::string& text) {
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str()) {
    return 0;
  }
  return static_cast<int64_t>(value);
}

inline int64_t ChildInt64(const pugi::xml_node& node, const char* name) {
  return DecimalInt64(ChildText(node, name));
}

// The low 32 bits of the 64-bit value.
inline int32_t ChildInt32(const pugi::xml_node& node, const char* name) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(ChildInt64(node, name))));
}

}  // namespace apiparse

#include <system_error>

#include "net/error.h"

namespace apiparse {

// A record's error value as the parsers return it: success for 0.
inline std::error_code ServerResult(int32_t value) {
  return value == 0 ? std::error_code() : MakeServerErrorCode(value);
}

}  // namespace apiparse
