#include "core/log_mask.h"

#include <algorithm>
#include <cstring>

#include "core/strutil.h"

const char* const kMaskedValue = "***";

std::string MaskValue(const std::string& value, size_t keep) {
  if (keep > 0 && value.size() <= keep) {
    // Too short to keep a part of: all of it goes.
    return kMaskedValue;
  }
  // The kept part never ends inside a UTF-8 sequence.
  while (keep > 0 && keep < value.size() && (static_cast<unsigned char>(value[keep]) & 0xC0) == 0x80) --keep;
  return value.substr(0, keep) + kMaskedValue;
}

namespace {

std::string LowerAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A query item's name as the service reads it: escapes decoded, lower case.
std::string ItemNameKey(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '%' && i + 2 < name.size() && HexDigit(name[i + 1]) >= 0 && HexDigit(name[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(name[i + 1]) * 16 + HexDigit(name[i + 2]));
      i += 2;
    } else {
      out += name[i] == '+' ? ' ' : name[i];
    }
  }
  return LowerAscii(out);
}

// The URL with the values of the items whose name key `hide` accepts
// replaced; separators and everything else stay as they were.
template <class Hide>
std::string MaskItemsWhere(const std::string& url, Hide hide, size_t keep) {
  size_t pos = url.find_first_of("?#");
  if (pos == std::string::npos) return url;
  std::string out = url.substr(0, ++pos);
  for (;;) {
    size_t end = url.find_first_of("&;?#", pos);
    if (end == std::string::npos) end = url.size();
    std::string item = url.substr(pos, end - pos);
    const size_t eq = item.find('=');
    if (eq != std::string::npos && hide(ItemNameKey(item.substr(0, eq))))
      item = item.substr(0, eq + 1) + MaskValue(item.substr(eq + 1), keep);
    out += item;
    if (end == url.size()) return out;
    out += url[end];
    pos = end + 1;
  }
}

}  // namespace

bool IsSessionSecretName(const std::string& name) {
  static const char* const kNames[] = {"sessionkey",       "signature", "appsignature", "accesstoken", "eaccesstoken",
                                       "ekorvaccesstoken", "token",     "uuid",         "paras",       "sign"};
  const std::string lower = LowerAscii(name);
  for (const char* n : kNames) {
    if (lower == n) {
      return true;
    }
  }
  return false;
}

std::string MaskSessionSecrets(const std::string& url) {
  return MaskItemsWhere(url, [](const std::string& key) { return IsSessionSecretName(key); }, kKeptSecretChars);
}

std::wstring LoggedUrl(const std::string& url) { return Utf8ToWide(MaskSessionSecrets(url)); }

std::wstring LoggedUrl(const std::wstring& url) { return LoggedUrl(WideToUtf8(url)); }

std::string MaskQueryItems(const std::string& url, std::initializer_list<const char*> names, size_t keep) {
  return MaskItemsWhere(
      url,
      [names](const std::string& key) {
        return std::any_of(names.begin(), names.end(), [&key](const char* n) { return LowerAscii(n) == key; });
      },
      keep);
}

std::string MaskXmlElements(const std::string& xml, std::initializer_list<const char*> names,
                            size_t keep) {
  std::string out = xml;
  for (const char* n : names) {
    const std::string open = std::string("<") + n;
    const std::string close = std::string("</") + n;
    size_t pos = 0;
    while ((pos = out.find(open, pos)) != std::string::npos) {
      size_t after = pos + open.size();
      if (after >= out.size() || std::strchr("> \t\r\n/", out[after]) == nullptr) {
        pos = after;  // a longer name that starts the same way
        continue;
      }
      size_t tagEnd = out.find('>', after);
      if (tagEnd == std::string::npos) {
        out.replace(after, std::string::npos, kMaskedValue);
        break;
      }
      if (out[tagEnd - 1] == '/') {
        pos = tagEnd;  // empty element
        continue;
      }
      size_t start = tagEnd + 1;
      size_t end = out.find(close, start);
      if (end == std::string::npos) {
        // Never closed: hide everything after it.
        out.replace(start, std::string::npos, kMaskedValue);
        break;
      }
      const std::string masked = MaskValue(out.substr(start, end - start), keep);
      out.replace(start, end - start, masked);
      pos = start + masked.size() + close.size();
    }
  }
  return out;
}

namespace {

// End of the JSON value that starts at pos (a string, or a bare token).
size_t JsonValueEnd(const std::string& text, size_t pos) {
  if (pos < text.size() && text[pos] == '"') {
    size_t i = pos + 1;
    while (i < text.size() && text[i] != '"') {
      i += text[i] == '\\' ? 2 : 1;
    }
    return i < text.size() ? i + 1 : text.size();
  }
  size_t i = pos;
  while (i < text.size() && std::strchr(",}] \t\r\n", text[i]) == nullptr) {
    ++i;
  }
  return i;
}

}  // namespace

std::string MaskJsonMembers(const std::string& json, std::initializer_list<const char*> names,
                            size_t keep) {
  std::string out = json;
  for (const char* n : names) {
    const std::string key = std::string("\"") + n + "\"";
    size_t pos = 0;
    while ((pos = out.find(key, pos)) != std::string::npos) {
      size_t i = pos + key.size();
      while (i < out.size() && std::strchr(" \t\r\n", out[i]) != nullptr) {
        ++i;
      }
      if (i >= out.size() || out[i] != ':') {
        pos += key.size();  // a value that merely reads like the name
        continue;
      }
      ++i;
      while (i < out.size() && std::strchr(" \t\r\n", out[i]) != nullptr) {
        ++i;
      }
      size_t end = JsonValueEnd(out, i);
      std::string value = out.substr(i, end - i);
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      // Kept characters never split an escape.
      size_t kept = std::min(keep, value.find('\\'));
      const std::string masked = "\"" + MaskValue(value, kept) + "\"";
      out.replace(i, end - i, masked);
      pos = i + masked.size();
    }
  }
  return out;
}
