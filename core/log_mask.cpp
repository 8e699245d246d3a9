#include "core/log_mask.h"

#include <algorithm>
#include <cstring>

#include "core/log.h"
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

namespace {

bool IsXmlNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.' || c == ':' || (static_cast<unsigned char>(c) & 0x80) != 0;
}

// The XML text with the contents of the elements whose name `hide` accepts
// replaced; an element never closed hides everything after it.
template <class Hide>
std::string MaskXmlElementsWhere(const std::string& xml, Hide hide, size_t keep) {
  std::string out;
  out.reserve(xml.size());
  size_t pos = 0;
  for (;;) {
    const size_t open = xml.find('<', pos);
    if (open == std::string::npos) {
      out.append(xml, pos, std::string::npos);
      return out;
    }
    size_t nameEnd = open + 1;
    while (nameEnd < xml.size() && IsXmlNameByte(xml[nameEnd])) ++nameEnd;
    const std::string name = xml.substr(open + 1, nameEnd - open - 1);
    if (name.empty() || !hide(name)) {
      out.append(xml, pos, nameEnd - pos);
      pos = nameEnd;
      continue;
    }
    out.append(xml, pos, nameEnd - pos);
    const size_t tagEnd = xml.find('>', nameEnd);
    if (tagEnd == std::string::npos) {
      out += kMaskedValue;
      return out;
    }
    out.append(xml, nameEnd, tagEnd + 1 - nameEnd);
    pos = tagEnd + 1;
    if (xml[tagEnd - 1] == '/') {
      continue;  // an empty element
    }
    const size_t close = xml.find("</" + name, pos);
    if (close == std::string::npos) {
      out += kMaskedValue;
      return out;
    }
    out += MaskValue(xml.substr(pos, close - pos), keep);
    pos = close;
  }
}

bool IsMaskJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

size_t SkipMaskJsonSpace(const std::string& text, size_t pos) {
  while (pos < text.size() && IsMaskJsonSpace(text[pos])) ++pos;
  return pos;
}

// Just past the string that starts at pos (a quote); npos when unterminated.
size_t MaskJsonStringEnd(const std::string& text, size_t pos) {
  for (size_t i = pos + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return std::string::npos;
}

// A member name as a reader takes it: escapes decoded (\u escapes beyond
// ASCII become '?', no secret name has such characters).
std::string DecodedJsonName(const std::string& raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\' || i + 1 >= raw.size()) {
      out += raw[i];
    } else if (raw[i + 1] == 'u' && i + 5 < raw.size() && HexDigit(raw[i + 2]) >= 0 &&
               HexDigit(raw[i + 3]) >= 0 && HexDigit(raw[i + 4]) >= 0 && HexDigit(raw[i + 5]) >= 0) {
      const int value = ((HexDigit(raw[i + 2]) * 16 + HexDigit(raw[i + 3])) * 16 + HexDigit(raw[i + 4])) * 16 +
                        HexDigit(raw[i + 5]);
      out += value < 0x80 ? static_cast<char>(value) : '?';
      i += 5;
    } else {
      out += raw[++i];
    }
  }
  return out;
}

// The JSON text with the values of the members whose name `hide` accepts
// replaced by a string: strings, numbers and literals (an object or an array
// is looked into member by member). Strings are skipped whole, so a value
// that reads like a member never counts as one.
template <class Hide>
std::string MaskJsonMembersWhere(const std::string& json, Hide hide, size_t keep) {
  std::string out;
  out.reserve(json.size());
  size_t pos = 0;
  while (pos < json.size()) {
    const size_t quote = json.find('"', pos);
    if (quote == std::string::npos) break;
    out.append(json, pos, quote - pos);
    const size_t end = MaskJsonStringEnd(json, quote);
    if (end == std::string::npos) {
      pos = quote;
      break;
    }
    out.append(json, quote, end - quote);
    pos = end;
    const size_t colon = SkipMaskJsonSpace(json, end);
    if (colon >= json.size() || json[colon] != ':' ||
        !hide(DecodedJsonName(json.substr(quote + 1, end - quote - 2)))) {
      continue;
    }
    const size_t value = SkipMaskJsonSpace(json, colon + 1);
    out.append(json, end, value - end);
    pos = value;
    if (value >= json.size() || json[value] == '{' || json[value] == '[') {
      continue;
    }
    std::string text;
    if (json[value] == '"') {
      const size_t valueEnd = MaskJsonStringEnd(json, value);
      pos = valueEnd == std::string::npos ? json.size() : valueEnd;
      text = json.substr(value + 1, (valueEnd == std::string::npos ? json.size() : valueEnd - 1) - value - 1);
    } else {
      while (pos < json.size() && std::strchr(",}] \t\r\n", json[pos]) == nullptr) ++pos;
      text = json.substr(value, pos - value);
    }
    // Kept characters never split an escape.
    out += '"' + MaskValue(text, std::min(keep, text.find('\\'))) + '"';
  }
  out.append(json, pos, std::string::npos);
  return out;
}

bool IsOneOf(const std::string& name, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&name](const char* n) { return name == n; });
}

}  // namespace

std::string MaskXmlElements(const std::string& xml, std::initializer_list<const char*> names,
                            size_t keep) {
  return MaskXmlElementsWhere(xml, [names](const std::string& name) { return IsOneOf(name, names); }, keep);
}

std::string MaskJsonMembers(const std::string& json, std::initializer_list<const char*> names,
                            size_t keep) {
  return MaskJsonMembersWhere(json, [names](const std::string& name) { return IsOneOf(name, names); }, keep);
}

std::string MaskSessionSecretMembers(const std::string& body) {
  const size_t first = body.find_first_not_of(" \t\r\n");
  if (first != std::string::npos && body[first] == '<') {
    return MaskXmlElementsWhere(body, IsSessionSecretName, kKeptSecretChars);
  }
  return MaskJsonMembersWhere(body, IsSessionSecretName, kKeptSecretChars);
}

std::wstring LoggedBody(const std::string& body, int level) {
  if (level < GetLogLevel()) return {};
  // A line keeps kLogMaxText characters, so a listing of megabytes is not
  // turned whole into wide text just to be cut. At most four bytes a
  // character, so the cut (moved back to the start of a character: a broken
  // one would void the whole text) keeps all the line shows.
  size_t cut = kLogMaxText * 4;
  if (body.size() > cut) {
    while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) --cut;
  }
  return Utf8ToWide(MaskSessionSecretMembers(body.size() > cut ? body.substr(0, cut) : body));
}
