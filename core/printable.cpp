#include "core/printable.h"

std::string PrintableLine(const std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7F) out += std::string("\\x") + kDigits[c >> 4] + kDigits[c & 15];
    else out += static_cast<char>(c);
  }
  return out;
}
