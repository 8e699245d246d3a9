// UTF-16 texts (see utf16.h).
#include "platform/com/utf16.h"

namespace plat {

// Converts wide text, one code point per character, to UTF-16 units and back, splitting and
// joining surrogate pairs.
std::u16string ToUtf16(const std::wstring& text) {
  std::u16string out;
  out.reserve(text.size());
  for (wchar_t w : text) {
    const auto c = static_cast<char32_t>(w);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      // U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give 0xD83D and its lower ten,
      // 0x200, give 0xDE00.
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

bool FromUtf16(const std::u16string& units, std::wstring* out) {
  std::wstring text;
  text.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    const char32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) {
        if (out) out->clear();
        return false;
      }
      text += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      // The low half has been used up here; visited again, it would be refused as unpaired.
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      if (out) out->clear();
      return false;
    } else {
      text += static_cast<wchar_t>(u);
    }
  }
  if (out) *out = std::move(text);
  return true;
}

}  // namespace plat
