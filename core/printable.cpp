/*
 * Lets printable ASCII and UTF-8 sequences that decode pass through, and writes every other byte
 * as an escape.
 */
#include "core/printable.h"

#include "core/strutil.h"

std::string PrintableLine(const std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // A whole UTF-8 sequence stays as it is.
    const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    // The length test refuses a sequence cut off by the end of the text; its bytes are then
    // written one by one.
    if (len > 0 && i + len <= text.size() && !Utf8ToWide(text.substr(i, len)).empty()) {
      out.append(text, i, len);
      i += len;
      continue;
    }
    if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c >= 0x7F) out += std::string("\\x") + kDigits[c >> 4] + kDigits[c & 15];
    else out += static_cast<char>(c);
    ++i;
  }
  return out;
}
